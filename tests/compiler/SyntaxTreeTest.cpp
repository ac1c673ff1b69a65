// Tests of syntax-tree nodes: children order, ownership, deletion and the tree dump.
#include <gtest/gtest.h>

#include "Core/Reset.h"
#include "compiler/OperatorTable.h"
#include "compiler/SyntaxTree.h"
#include "compiler/Tokens.h"
#include "compiler/TreeDump.h"

namespace DrovaneEngine {

// Checks the nodes that make up a syntax tree and the text dump made from them. A node points to a
// token, may carry an operator, and hangs in its parent's list through its own link
// stn_lnInParent, so it has one parent at a time. Deleting a node unlinks it and frees its
// children, while its token is freed with it when stn_bOwnsToken is set. Most trees here are built
// on the heap for that reason and freed from the root.
class SyntaxTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }

  static CToken MakeToken(SLONG slKind, const char* strText, UBYTE ubFlags = 0) {
    CToken tok;
    tok.tk_iKind = slKind;
    tok.tk_strText = strText;
    tok.tk_ubFlags = ubFlags;
    return tok;
  }
};

TEST_F(SyntaxTreeTest, NewNodeHasNoChildrenNoLinkAndNoOperator) {
  CToken tok = MakeToken(TOKEN_IDENTIFIER, "a");
  CSyntaxNode sn(SNK_IDENTIFIER, &tok);
  EXPECT_EQ(sn.stn_eKind, SNK_IDENTIFIER);
  EXPECT_EQ(sn.stn_ptokToken, &tok);
  EXPECT_EQ(sn.stn_popOperator, nullptr);
  EXPECT_EQ(sn.GetChildCount(), 0);
  EXPECT_EQ(sn.GetFirstChild(), nullptr);
  EXPECT_FALSE(sn.stn_lnInParent.IsLinked());
  EXPECT_EQ(sn.GetTokenID(), TOKEN_IDENTIFIER);
  CSyntaxNode snRoot(SNK_PLAIN, nullptr);
  // Without a token there is no id and no line, and both calls answer -1 instead of reading
  // through the null pointer.
  EXPECT_EQ(snRoot.GetTokenID(), -1);
  EXPECT_EQ(snRoot.GetLine(), -1);
}

TEST_F(SyntaxTreeTest, ChildrenKeepTheirOrderAndCanBePutFirst) {
  CSyntaxNode* psnRoot = new CSyntaxNode(SNK_PLAIN, nullptr);
  CSyntaxNode* psnB = new CSyntaxNode(SNK_BLOCK, nullptr);
  CSyntaxNode* psnC = new CSyntaxNode(SNK_CONSTANT, nullptr);
  CSyntaxNode* psnA = new CSyntaxNode(SNK_ARGUMENT, nullptr);
  psnRoot->AddChild(psnB);
  psnRoot->AddChild(psnC);
  // Added last but put in front, so the order A, B, C differs from the order of the calls.
  psnRoot->AddChildAtFront(psnA);
  ASSERT_EQ(psnRoot->GetChildCount(), 3);
  EXPECT_EQ(psnRoot->GetChild(0), psnA);
  EXPECT_EQ(psnRoot->GetChild(1), psnB);
  EXPECT_EQ(psnRoot->GetChild(2), psnC);
  // An index outside 0 to 2 gives null, so a caller may ask for an optional child without counting
  // first.
  EXPECT_EQ(psnRoot->GetChild(3), nullptr);
  EXPECT_EQ(psnRoot->GetChild(-1), nullptr);
  EXPECT_EQ(psnRoot->GetFirstChild(), psnA);
  EXPECT_EQ(psnRoot->GetLastChild(), psnC);
  INDEX i = 0;
  // The macro visits the children in the same order as GetChild numbers them.
  FOREACHCHILD(psnRoot, itsn) { EXPECT_EQ(itsn, psnRoot->GetChild(i++)); }
  EXPECT_EQ(i, 3);
  delete psnRoot;
}

TEST_F(SyntaxTreeTest, DeletingALinkedNodeRemovesItFromItsParent) {
  CSyntaxNode* psnRoot = new CSyntaxNode(SNK_PLAIN, nullptr);
  CSyntaxNode* psnA = new CSyntaxNode(SNK_IDENTIFIER, nullptr);
  CSyntaxNode* psnB = new CSyntaxNode(SNK_BLOCK, nullptr);
  psnB->AddChild(new CSyntaxNode(SNK_CONSTANT, nullptr));
  psnRoot->AddChild(psnA);
  psnRoot->AddChild(psnB);
  // The node takes itself out of the parent's list as it goes; otherwise the root would keep a
  // link to freed memory and free it a second time.
  delete psnA;
  ASSERT_EQ(psnRoot->GetChildCount(), 1);
  EXPECT_EQ(psnRoot->GetFirstChild(), psnB);
  delete psnB;  // with its own child
  EXPECT_EQ(psnRoot->GetChildCount(), 0);
  delete psnRoot;
}

TEST_F(SyntaxTreeTest, DeletingARootFreesTheWholeTreeAndOwnedTokens) {
  // The sanitizer build checks that nothing leaks and nothing is freed twice.
  CToken tok = MakeToken(TOKEN_IDENTIFIER, "x");
  CSyntaxNode* psnRoot = new CSyntaxNode(SNK_PLAIN, nullptr);
  CSyntaxNode* psnNode = psnRoot;
  // Builds a chain 100 operators deep with a constant beside each link, so freeing has to go down
  // as well as across. The nodes share one token on the stack, which none of them may free.
  for (INDEX i = 0; i < 100; i++) {
    CSyntaxNode* psnChild = new CSyntaxNode(SNK_OPERATOR, &tok);
    psnNode->AddChild(psnChild);
    psnNode->AddChild(new CSyntaxNode(SNK_CONSTANT, &tok));
    psnNode = psnChild;
  }
  CSyntaxNode* psnCopy = new CSyntaxNode(SNK_IDENTIFIER, new CToken(tok));
  // The flag hands the copied token over to the node, which frees it with itself; without the flag
  // the copy would leak.
  psnCopy->stn_bOwnsToken = TRUE;
  psnNode->AddChild(psnCopy);
  delete psnRoot;
  EXPECT_EQ(tok.tk_strText, "x");  // borrowed tokens are left alone
}

TEST_F(SyntaxTreeTest, AddingALinkedNodeMovesIt) {
  CSyntaxNode* psnA = new CSyntaxNode(SNK_PLAIN, nullptr);
  CSyntaxNode* psnB = new CSyntaxNode(SNK_PLAIN, nullptr);
  CSyntaxNode* psnChild = new CSyntaxNode(SNK_CONSTANT, nullptr);
  psnA->AddChild(psnChild);
  // Adding takes the child out of its old parent first. It is then freed once, with psnB, and not
  // again with psnA.
  psnB->AddChild(psnChild);
  EXPECT_EQ(psnA->GetChildCount(), 0);
  EXPECT_EQ(psnB->GetChildCount(), 1);
  delete psnA;
  delete psnB;
}

TEST_F(SyntaxTreeTest, KindValuesAndNamesAreTheFixedOnes) {
  const struct {
    ESyntaxNodeKind eKind;
    SLONG slValue;
    const char* strName;
  } acases[] = {
      {SNK_PLAIN, -1, "SNK_PLAIN"},
      {SNK_BLOCK, 1, "SNK_BLOCK"},
      {SNK_CALL, 15, "SNK_CALL"},
      {SNK_ENUM, 18, "SNK_ENUM"},
      {SNK_EDITOR_NAME, 44, "SNK_EDITOR_NAME"},
      {SNK_HINT, 46, "SNK_HINT"},
      {SNK_ENTITY_CLASS, 40, "SNK_ENTITY_CLASS"},
      {SNK_CONTEXT, 53, "SNK_CONTEXT"},
  };
  for (const auto& c : acases) {
    // The numbers are pinned along with the names, so a new kind slipped in between the others
    // would fail here.
    EXPECT_EQ(SLONG(c.eKind), c.slValue);
    EXPECT_STREQ(sccGetSyntaxNodeKindName(c.eKind), c.strName);
  }
  // Numbers that have no kind name give an empty string and not null, so the result can be printed
  // or compared as it is.
  for (SLONG sl : {0, 16, 17, 45, 54, -2})
    EXPECT_STREQ(sccGetSyntaxNodeKindName(ESyntaxNodeKind(sl)), "") << sl;
}

TEST_F(SyntaxTreeTest, DumpShowsKindsTokensOperatorsAndChildren) {
  CToken tokPlus = MakeToken(TID_OP_ADD, "+", CToken::TKF_OPERATOR);
  CToken tokName = MakeToken(TOKEN_IDENTIFIER, "a");
  CToken tokString = MakeToken(TOKEN_STRING, "say \"hi\"\n");
  CToken tokNumber = MakeToken(TOKEN_INTEGER, "0x10");
  CToken tokKeyword = MakeToken(TID_KWD_CLONE, "clone", CToken::TKF_KEYWORD);
  CToken tokEnd = MakeToken(TOKEN_ENDOFINPUT, "");
  CSyntaxNode* psnRoot = new CSyntaxNode(SNK_PLAIN, nullptr);
  CSyntaxNode* psnPlus = new CSyntaxNode(SNK_OPERATOR, &tokPlus);
  // The operator is looked up by token id in the infix table; the dump prints it as <ADD> behind
  // the quoted token text.
  psnPlus->stn_popOperator = COperatorPrecedence::FindInfix(TID_OP_ADD, scc_aopOperators);
  psnPlus->AddChild(new CSyntaxNode(SNK_IDENTIFIER, &tokName));
  psnPlus->AddChild(new CSyntaxNode(SNK_CONSTANT, &tokString));
  psnRoot->AddChild(psnPlus);
  psnRoot->AddChild(new CSyntaxNode(SNK_CONSTANT, &tokNumber));
  psnRoot->AddChild(new CSyntaxNode(SNK_OPERATOR, &tokKeyword));
  psnRoot->AddChild(new CSyntaxNode(SNK_TYPE, &tokEnd));
  // The token decides the form: operators are quoted, strings are escaped between double quotes, a
  // number keeps its source text 0x10, keywords stand bare and the end of input shows as <end>.
  EXPECT_EQ(sccDumpSyntaxTree(psnRoot),
            "(PLAIN (OPERATOR '+' <ADD> (IDENTIFIER a) (CONSTANT \"say \\\"hi\\\"\\n\")) (CONSTANT 0x10) "
            "(OPERATOR clone) (TYPE <end>))");
  // The same text without the node itself; the children are joined by one space.
  EXPECT_EQ(sccDumpSyntaxChildren(psnPlus), "(IDENTIFIER a) (CONSTANT \"say \\\"hi\\\"\\n\")");
  EXPECT_EQ(sccDumpSyntaxTree(nullptr), "");
  EXPECT_EQ(sccDumpSyntaxChildren(nullptr), "");
  delete psnRoot;
}

}  // namespace DrovaneEngine
