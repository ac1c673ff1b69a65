// Fuzz-style test of the parser: random token soups and mutations of the test snippets must
// give errors or trees, never a crash, a hang, a leak or a parser left in a bad state.
#include <random>
#include <string>

#include "ParserTestSupport.h"
#include "compiler/Tokens.h"

namespace DrovaneEngine {

class ParserFuzzTest : public CParserTest {
 protected:
  void SetUp() override {
    CParserTest::SetUp();
    for (const auto* patc :
         {&sccTestDeclarationTrees(), &sccTestStatementTrees(), &sccTestExpressionTrees()}) {
      for (const CTreeCase& tc : *patc) m_astrSeeds.push_back(tc.tc_strSource);
    }
    for (const auto* paec :
         {&sccTestDeclarationErrors(), &sccTestStatementErrors(), &sccTestExpressionErrors()}) {
      for (const CErrorCase& ec : *paec) m_astrSeeds.push_back(ec.ec_strSource);
    }
    // Every token of the language, and some that are none of it.
    for (INDEX i = 0; i < SCC_OPERATOR_TOKEN_COUNT; i++)
      m_astrVocabulary.push_back(scc_aotOperatorTokens[i].ot_strText);
    for (INDEX i = 0; i < SCC_KEYWORD_TOKEN_COUNT; i++)
      m_astrVocabulary.push_back(scc_aktKeywordTokens[i].kt_strText);
    for (const char* str :
         {"a", "b", "_", "Begin", "Run", "Abort", "0",  "7",  "0x1F",  "1.5",      "\"s\"", "\"",
          "?", "#", "@", "\\",    "/*",  "*/",    "//", "\n", "12abc", "\xC3\xA9", "'"}) {
      m_astrVocabulary.push_back(str);
    }
  }

  // Parses and checks what must hold for any input.
  void ParseAndCheck(const std::string& strSource) {
    const INDEX ctBreaches = corGetGuardBreachCount();
    const CParseOutcome po = sccTestParse(strSource.c_str());
    // The parser never asks the lexer for what it cannot do (a rollback past its commit point).
    EXPECT_EQ(corGetGuardBreachCount(), ctBreaches) << strSource;
    // A parse fails exactly when it printed something.
    EXPECT_EQ(po.po_bOK, po.po_astrLines.empty()) << strSource;
    EXPECT_EQ(scc_pscCompiler->sc_ctNesting, 0) << strSource;
    EXPECT_EQ(scc_ctTemplateNesting, 0) << strSource;
    EXPECT_FALSE(scc_pscCompiler->sc_bInStateCode) << strSource;
    EXPECT_EQ(scc_pscCompiler->sc_strCurrentState, "") << strSource;
  }

  std::string RandomToken() { return m_astrVocabulary[Pick(m_astrVocabulary.size())]; }
  size_t Pick(size_t ct) { return std::uniform_int_distribution<size_t>(0, ct - 1)(m_rng); }

  std::string Mutate(std::string str) {
    const size_t ctEdits = 1 + Pick(4);
    for (size_t iEdit = 0; iEdit < ctEdits; iEdit++) {
      const size_t iPos = str.empty() ? 0 : Pick(str.size() + 1);
      const size_t ctLen =
          str.empty() ? 0 : Pick(std::min<size_t>(8, str.size() - std::min(iPos, str.size())) + 1);
      switch (Pick(6)) {
        case 0:  // delete a few bytes
          str.erase(std::min(iPos, str.size()), ctLen);
          break;
        case 1:  // duplicate a few bytes
          str.insert(std::min(iPos, str.size()), str.substr(std::min(iPos, str.size()), ctLen));
          break;
        case 2:  // insert a token
          str.insert(std::min(iPos, str.size()), " " + RandomToken() + " ");
          break;
        case 3:  // cut the tail
          str.resize(std::min(iPos, str.size()));
          break;
        case 4:  // splice in part of another seed
        {
          const std::string& strOther = m_astrSeeds[Pick(m_astrSeeds.size())];
          const size_t iFrom = Pick(strOther.size() + 1);
          str.insert(std::min(iPos, str.size()), strOther.substr(iFrom, 1 + Pick(24)));
          break;
        }
        default:  // replace a byte
          if (!str.empty()) str[std::min(iPos, str.size() - 1)] = char(Pick(256));
          break;
      }
    }
    return str;
  }

  std::mt19937 m_rng{20240607u};
  std::vector<std::string> m_astrSeeds;
  std::vector<std::string> m_astrVocabulary;
};

TEST_F(ParserFuzzTest, MutatedSnippetsGiveErrorsNeverCrashes) {
  for (INDEX i = 0; i < 20000; i++) {
    ParseAndCheck(Mutate(m_astrSeeds[Pick(m_astrSeeds.size())]));
    if (HasFailure()) return;
  }
}

TEST_F(ParserFuzzTest, RandomTokenSoupsGiveErrorsNeverCrashes) {
  for (INDEX i = 0; i < 10000; i++) {
    std::string str;
    const size_t ctTokens = 1 + Pick(80);
    for (size_t iToken = 0; iToken < ctTokens; iToken++) str += RandomToken() + (Pick(4) == 0 ? "\n" : " ");
    ParseAndCheck(str);
    if (HasFailure()) return;
  }
}

TEST_F(ParserFuzzTest, RandomDeepNestingGivesErrorsNeverCrashes) {
  static const char* const _astrOpen[] = {"(",  "{",        "-",        "!",           "clone ",       "f(",
                                          "a[", "if (a) {", "cast(T, ", "while (a) {", "else if (a) {"};
  for (INDEX i = 0; i < 200; i++) {
    std::string str = Pick(2) ? "x = " : "function void f() { ";
    const size_t ctDepth = 200 + Pick(1500);
    for (size_t iLevel = 0; iLevel < ctDepth; iLevel++) str += _astrOpen[Pick(std::size(_astrOpen))];
    str += "a";
    for (size_t iLevel = 0; iLevel < ctDepth; iLevel++) str += Pick(2) ? ")" : "}";
    str += Pick(2) ? ";" : "";
    ParseAndCheck(str);
    if (HasFailure()) return;
  }
}

}  // namespace DrovaneEngine
