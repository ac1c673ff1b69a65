// Tests of the lexicon: token ids and names, the lexer reading the script language, the
// operator table and its three lookups.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Reset.h"
#include "compiler/OperatorTable.h"
#include "compiler/Tokens.h"

namespace DrovaneEngine {

// Checks the compiler's fixed vocabulary: the token tables and their name tables, the lexer fed
// with them, and the operator table with its prefix, infix and postfix lookups. The token tables
// give a spelling its id, the lexer hands that id out as the token's kind, and the lookups turn
// the id and a position into an operator entry. The tables end in a terminator entry of -1 values,
// which the scans depend on. Global state is reset before and after each test, so logged lines and
// other leftovers don't carry over.
class LexiconTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

TEST_F(LexiconTest, TokenTablesEndWithTheTerminatorAndMatchTheirNameTables) {
  // The count leaves out the terminator, so indexing with the count itself reads the terminator
  // and stays inside the array.
  EXPECT_STREQ(scc_aotOperatorTokens[SCC_OPERATOR_TOKEN_COUNT].ot_strText, "");
  EXPECT_EQ(scc_aotOperatorTokens[SCC_OPERATOR_TOKEN_COUNT].ot_iToken, -1);
  EXPECT_STREQ(scc_aktKeywordTokens[SCC_KEYWORD_TOKEN_COUNT].kt_strText, "");
  EXPECT_EQ(scc_aktKeywordTokens[SCC_KEYWORD_TOKEN_COUNT].kt_iToken, -1);
  EXPECT_EQ(scc_etOperatorTokenNames.et_ctEntries, 46);
  EXPECT_EQ(scc_etKeywordTokenNames.et_ctEntries, 80);
  // One name entry per table entry, with the same id; name and description agree.
  for (INDEX i = 0; i < SCC_OPERATOR_TOKEN_COUNT; i++) {
    const ErrorTableEntry& ete = scc_etOperatorTokenNames.et_aEntries[i];
    // The name table has to follow the order of the token table, since both are read with the same
    // index.
    EXPECT_EQ(ete.ete_slID, scc_aotOperatorTokens[i].ot_iToken);
    EXPECT_STREQ(ete.ete_strName, ete.ete_strDescription);
    EXPECT_TRUE(strHasHeadS(ete.ete_strName, "TID_OP_")) << ete.ete_strName;
  }
  // Keywords are numbered 512 to 591 in table order.
  for (INDEX i = 0; i < SCC_KEYWORD_TOKEN_COUNT; i++) {
    EXPECT_EQ(scc_aktKeywordTokens[i].kt_iToken, 512 + i);
    const ErrorTableEntry& ete = scc_etKeywordTokenNames.et_aEntries[i];
    EXPECT_EQ(ete.ete_slID, 512 + i);
    EXPECT_STREQ(ete.ete_strName, ete.ete_strDescription);
  }
}

TEST_F(LexiconTest, TokenIdsAndNamesAreTheFixedOnes) {
  const struct {
    SLONG slID;
    const char* strText;
    const char* strName;
  } acases[] = {
      {46, ".", "TID_OP_DOT"},
      {44, ",", "TID_OP_COMMA"},
      {59, ";", "TID_OP_SEMICOLON"},
      {123, "{", "TID_OP_BR_CURLY_OPEN"},
      {33, "!", "TID_OP_LOG_NOT"},
      {61, "=", "TID_OP_ASSIGN"},
      {256, "+=", "TID_OP_ADD_ASSIGN"},
      {261, "++", "TID_OP_INC"},
      {264, "||", "TID_OP_LOG_OR"},
      {274, "->", "TID_OP_ARROW"},
      {275, "::", "TID_OP_SCOPE"},
      {276, "<<=", "TID_OP_BIT_SHL_ASSIGN"},
      {278, "...", "TID_OP_ELIPSIS"},
      {512, "break", "TID_KWD_BREAK"},
      {522, "memNew", "TID_KWD_MEMNEW"},
      {560, "macro_latent", "TID_KWD_MACRO_LATENT"},
      {568, "cross", "TID_KWD_CROSS"},
      {583, "Ptr", "TID_KWD_SMARTPOINTER"},
      {585, "vm_traceon", "TID_KWD_VM_TRACEON"},
      {591, "vm_execute", "TID_KWD_VM_EXECUTE"},
  };
  for (const auto& c : acases) {
    // The id alone picks the name table: below 512 it is an operator, from there on a keyword.
    const ErrorTable* pet = c.slID < 512 ? &scc_etOperatorTokenNames : &scc_etKeywordTokenNames;
    // The spelling only labels a failure here. That it really yields the id is checked by the
    // lexer test.
    EXPECT_STREQ(ErrorName(pet, c.slID), c.strName) << c.strText;
    EXPECT_STREQ(ErrorDescription(pet, c.slID), c.strName) << c.strText;
  }
}

TEST_F(LexiconTest, LexerReadsEveryOperatorAndKeywordAsItsId) {
  CLexer lex;
  lex.SetOperatorTable(scc_aotOperatorTokens, &scc_etOperatorTokenNames);
  lex.SetKeywordTable(scc_aktKeywordTokens, &scc_etKeywordTokenNames);
  std::string strText;
  std::vector<std::pair<SLONG, const char*>> aExpected;
  for (INDEX i = 0; i < SCC_OPERATOR_TOKEN_COUNT; i++) {
    // The space keeps neighbours apart: "+" followed directly by "+=" would be read as "++" and
    // "=".
    strText += std::string(scc_aotOperatorTokens[i].ot_strText) + " ";
    aExpected.emplace_back(scc_aotOperatorTokens[i].ot_iToken, scc_aotOperatorTokens[i].ot_strText);
  }
  for (INDEX i = 0; i < SCC_KEYWORD_TOKEN_COUNT; i++) {
    strText += std::string(scc_aktKeywordTokens[i].kt_strText) + " ";
    aExpected.emplace_back(scc_aktKeywordTokens[i].kt_iToken, scc_aktKeywordTokens[i].kt_strText);
  }
  // The tail holds near misses and literals: a name that only begins like a keyword, "ptr" in a
  // different case from "Ptr", then an integer, a float and a string.
  strText += "Handle_ ptr 12 1.5 \"s\"";
  lex.PrepareInputText("lexicon.ssc", strText.c_str());
  for (const auto& [slID, strExpected] : aExpected) {
    const CToken* ptok = lex.GetNextToken_t();
    EXPECT_EQ(ptok->tk_iKind, slID) << strExpected;
    // Comparing with FALSE turns the BOOL into a bool, so that another non-zero value would count
    // as true as well.
    EXPECT_EQ(ptok->IsOperator() != FALSE, slID < 512) << strExpected;
    EXPECT_EQ(ptok->IsKeyword() != FALSE, slID >= 512) << strExpected;
  }
  // Keywords are matched with case; other names are identifiers.
  EXPECT_EQ(lex.GetNextToken_t()->tk_iKind, TOKEN_IDENTIFIER);
  EXPECT_EQ(lex.GetNextToken_t()->tk_iKind, TOKEN_IDENTIFIER);
  EXPECT_EQ(lex.GetNextToken_t()->tk_iKind, TOKEN_INTEGER);
  EXPECT_EQ(lex.GetNextToken_t()->tk_iKind, TOKEN_FLOAT);
  EXPECT_EQ(lex.GetNextToken_t()->tk_iKind, TOKEN_STRING);
  // The end of input right after the string shows that no text was split into more tokens than
  // expected.
  EXPECT_EQ(lex.GetNextToken_t()->tk_iKind, TOKEN_ENDOFINPUT);
}

TEST_F(LexiconTest, OperatorTableHoldsItsEntriesInOrderWithTheTerminator) {
  // The entry just past the counted ones is the terminator, with -1 in each field.
  const COperatorPrecedence& opEnd = scc_aopOperators[SCC_OPERATOR_ENTRIES];
  EXPECT_EQ(opEnd.op_slToken, -1);
  EXPECT_EQ(opEnd.op_eOperator, -1);
  EXPECT_EQ(opEnd.op_slPrecedence, -1);
  EXPECT_EQ(opEnd.op_ePosition, -1);
  EXPECT_EQ(opEnd.op_ctOperands, -1);
  EXPECT_EQ(opEnd.op_bRightToLeft, -1);
  std::set<std::pair<SLONG, SLONG>> setTokenPositions;
  std::set<SLONG> setMeanings;
  for (INDEX i = 0; i < SCC_OPERATOR_ENTRIES; i++) {
    const COperatorPrecedence& op = scc_aopOperators[i];
    // One-operand entries group from the right, two-operand ones from the left.
    EXPECT_EQ(op.op_bRightToLeft, op.op_ctOperands == 1 ? 1 : 0) << i;
    EXPECT_EQ(op.IsUnary() != FALSE, op.op_ctOperands == 1) << i;
    EXPECT_EQ(op.IsBinary() != FALSE, op.op_ctOperands == 2) << i;
    EXPECT_EQ(op.IsInfix() != FALSE, op.op_ctOperands == 2) << i;
    EXPECT_EQ(op.IsRightToLeft() != FALSE, op.IsLeftToRight() == FALSE) << i;
    // A token may occur twice, as "-" does for subtraction and negation, but not twice in one
    // position; otherwise a lookup would find just the first of the two entries.
    EXPECT_TRUE(setTokenPositions.emplace(op.op_slToken, op.op_ePosition).second)
        << "token and position twice: " << i;
    setMeanings.insert(op.op_eOperator);
  }
  // 42 meanings over 43 entries: "." and "->" share one.
  EXPECT_EQ(setMeanings.size(), 42u);
  EXPECT_EQ(scc_aopOperators[0].op_eOperator, SOP_ADD);
  // Entries 37 and 38 are the pair that shares a meaning, which is why 43 entries give 42 distinct
  // ones.
  EXPECT_EQ(scc_aopOperators[37].op_eOperator, SOP_MEMBER);
  EXPECT_EQ(scc_aopOperators[38].op_eOperator, SOP_MEMBER);
  EXPECT_EQ(scc_aopOperators[42].op_eOperator, SOP_DOT);
}

TEST_F(LexiconTest, LookupsFindTheEntryOfTheWantedPosition) {
  enum { PRE, IN, POST };
  const struct {
    SLONG slToken;
    int iLookup;
    EScriptOperator eExpected;  // -1: none
    // For a row without an expected entry the 0 is a filler and is not compared.
    SLONG slPrecedence;
  } acases[] = {
      {TID_OP_SUB, IN, SOP_SUB, 6000},
      {TID_OP_SUB, PRE, SOP_NEGATE, 9000},
      {TID_OP_SUB, POST, EScriptOperator(-1), 0},
      {TID_OP_INC, PRE, SOP_PRE_INC, 1000},
      {TID_OP_INC, POST, SOP_POST_INC, 1000},
      {TID_OP_INC, IN, EScriptOperator(-1), 0},
      {TID_OP_DEC, PRE, SOP_PRE_DEC, 1000},
      {TID_OP_DEC, POST, SOP_POST_DEC, 1000},
      {TID_OP_DOT, IN, SOP_MEMBER, 10000},
      {TID_OP_ARROW, IN, SOP_MEMBER, 10000},
      {TID_KWD_CROSS, IN, SOP_CROSS, 7000},
      {TID_KWD_DOT, IN, SOP_DOT, 7000},
      {TID_OP_MUL, PRE, SOP_DEREFERENCE, 9000},
      {TID_OP_MUL, IN, SOP_MUL, 7000},
      {TID_OP_BIT_AND, PRE, SOP_ADDRESS_OF, 9000},
      {TID_OP_BIT_AND, IN, SOP_BIT_AND, 4600},
      {TID_OP_BIT_XOR, IN, SOP_BIT_XOR, 4300},
      {TID_OP_BIT_OR, IN, SOP_BIT_OR, 4000},
      {TID_OP_CMP_LE, IN, SOP_CMP_LE, 3500},
      {TID_OP_CMP_NE, IN, SOP_CMP_NE, 3000},
      {TID_OP_LOG_AND, IN, SOP_LOG_AND, 2500},
      {TID_OP_LOG_OR, IN, SOP_LOG_OR, 2000},
      {TID_OP_BIT_SHL, IN, SOP_BIT_SHL, 5000},
      {TID_OP_BIT_SHR_ASSIGN, IN, SOP_BIT_SHR_ASSIGN, 1000},
      {TID_OP_LOG_NOT, PRE, SOP_LOG_NOT, 9000},
      {TID_OP_BIT_NOT, PRE, SOP_BIT_NOT, 9000},
      {TID_OP_ADD, PRE, SOP_PLUS, 9000},
  };
  for (const auto& c : acases) {
    const COperatorPrecedence* pop =
        c.iLookup == PRE  ? COperatorPrecedence::FindPrefix(c.slToken, scc_aopOperators)
        : c.iLookup == IN ? COperatorPrecedence::FindInfix(c.slToken, scc_aopOperators)
                          : COperatorPrecedence::FindPostfix(c.slToken, scc_aopOperators);
    // A missing entry must come back as null, and the loop moves on before the pointer is read.
    if (c.eExpected == -1) {
      EXPECT_EQ(pop, nullptr) << c.slToken << " " << c.iLookup;
      continue;
    }
    ASSERT_NE(pop, nullptr) << c.slToken << " " << c.iLookup;
    EXPECT_EQ(pop->op_eOperator, c.eExpected) << c.slToken;
    EXPECT_EQ(pop->op_slPrecedence, c.slPrecedence) << c.slToken;
  }
}

TEST_F(LexiconTest, BracketsScopeEllipsisAndOtherKeywordsHaveNoEntry) {
  // The -1 at the end is the terminator's own token: asking for it must give null and not the
  // terminator entry.
  std::vector<SLONG> aslTokens = {TID_OP_BR_ROUND_OPEN, TID_OP_BR_SQUARE_OPEN, TID_OP_SCOPE,  TID_OP_ELIPSIS,
                                  TID_OP_SEMICOLON,     TOKEN_IDENTIFIER,      TOKEN_INTEGER, -1};
  for (INDEX i = 0; i < SCC_KEYWORD_TOKEN_COUNT; i++) {
    const SLONG sl = scc_aktKeywordTokens[i].kt_iToken;
    // cross and dot are the two keywords that act as infix operators, so they are left out of the
    // list.
    if (sl != TID_KWD_CROSS && sl != TID_KWD_DOT) aslTokens.push_back(sl);
  }
  for (const SLONG sl : aslTokens) {
    EXPECT_EQ(COperatorPrecedence::FindPrefix(sl, scc_aopOperators), nullptr) << sl;
    EXPECT_EQ(COperatorPrecedence::FindInfix(sl, scc_aopOperators), nullptr) << sl;
    EXPECT_EQ(COperatorPrecedence::FindPostfix(sl, scc_aopOperators), nullptr) << sl;
  }
}

TEST_F(LexiconTest, NullTableLogsAGuardBreachOncePerLookup) {
  conBeginCapture();
  // The second round repeats the three calls and still gets null, but must add no lines: six calls
  // leave three.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(COperatorPrecedence::FindPrefix(TID_OP_SUB, nullptr), nullptr);
    EXPECT_EQ(COperatorPrecedence::FindInfix(TID_OP_SUB, nullptr), nullptr);
    EXPECT_EQ(COperatorPrecedence::FindPostfix(TID_OP_SUB, nullptr), nullptr);
  }
  const CStringArray astr = conEndCapture();
  // An ASSERT, because the three lines are read by index below.
  ASSERT_EQ(astr.Count(), 3);
  EXPECT_TRUE(strHasHeadS(astr[0], "Guard breach in FindPrefix")) << astr[0];
  EXPECT_TRUE(strHasHeadS(astr[1], "Guard breach in FindInfix")) << astr[1];
  EXPECT_TRUE(strHasHeadS(astr[2], "Guard breach in FindPostfix")) << astr[2];
}

TEST_F(LexiconTest, LookupsServeAnyTableOfTheSameForm) {
  // The table is much smaller than the real one and has no count, so a lookup can only know its
  // end by the -1 token.
  static const COperatorPrecedence _aop[] = {
      COperatorPrecedence('+', SOP_ADD, 10, OPP_INFIX, 2, 0),
      COperatorPrecedence('+', SOP_PLUS, 20, OPP_PREFIX, 1, 1),
      COperatorPrecedence(-1, EScriptOperator(-1), -1, -1, -1, -1),
      COperatorPrecedence('-', SOP_SUB, 30, OPP_INFIX, 2, 0),  // after the terminator: never found
  };
  // The result is a pointer into the table that was passed in, so addresses are compared, not
  // contents.
  EXPECT_EQ(COperatorPrecedence::FindInfix('+', _aop), &_aop[0]);
  EXPECT_EQ(COperatorPrecedence::FindPrefix('+', _aop), &_aop[1]);
  EXPECT_EQ(COperatorPrecedence::FindInfix('-', _aop), nullptr);
}

TEST_F(LexiconTest, OperatorNamesCoverEveryMeaning) {
  EXPECT_STREQ(sccGetOperatorName(SOP_ADD), "ADD");
  EXPECT_STREQ(sccGetOperatorName(SOP_BIT_SHR_ASSIGN), "BIT_SHR_ASSIGN");
  EXPECT_STREQ(sccGetOperatorName(SOP_DOT), "DOT");
  EXPECT_STREQ(sccGetOperatorName(EScriptOperator(-1)), "");
  // The meanings run from 0 to 41, so 42 is the first value past the end; like -1 it gives an
  // empty name and not null.
  EXPECT_STREQ(sccGetOperatorName(EScriptOperator(42)), "");
  std::set<std::string> setNames;
  for (INDEX i = 0; i < SCC_OPERATOR_MEANINGS; i++) setNames.insert(sccGetOperatorName(EScriptOperator(i)));
  // The set drops repeats, so its size matches only if no two meanings share a name, which also
  // rules out two empty ones.
  EXPECT_EQ(setNames.size(), size_t(SCC_OPERATOR_MEANINGS));
}

}  // namespace DrovaneEngine
