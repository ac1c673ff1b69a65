// Variables outside functions: a module has no storage for them, so a source's top-level
// variable is an error; a compiled text's top-level variable lives in the text's own frame and
// no function reaches it.
#include "tests/compiler/CompilerTestFixture.h"

namespace scctest {

using namespace DrovaneEngine;

namespace {

class TopLevelVariablesTest : public CCompilerTest {};

bool AnyLineHas(const std::vector<std::string>& astr, const std::string& strPart) {
  for (const std::string& str : astr) {
    if (str.find(strPart) != std::string::npos) return true;
  }
  return false;
}

TEST_F(TopLevelVariablesTest, VariableAtASourcesTopLevelIsRefused) {
  const CScriptOutcome so = CompileAndRun(
      "var SLONG g_iCount = 3;\n"
      "function void Bump() { g_iCount += 1; }\n"
      "function void Main() { var SLONG i = 7; Bump(); conInfo(i); }\n");
  EXPECT_FALSE(so.so_bCompiled);
  EXPECT_TRUE(
      AnyLineHas(so.so_astrErrors, "test.ssc(1) : error : variable \"g_iCount\" declared outside a function"))
      << sccTestJoin(so.so_astrErrors);
  EXPECT_EQ(so.so_iStop, VSR_NONE);
}

TEST_F(TopLevelVariablesTest, TextsTopLevelVariableIsNotSeenByItsFunctions) {
  std::vector<std::string> astrErrors;
  EXPECT_FALSE(CompileText("var SLONG x = 4; function SLONG UseX() { return x; }", TRUE, &astrErrors));
  EXPECT_TRUE(AnyLineHas(astrErrors, "Unknown identifier: 'x'.")) << sccTestJoin(astrErrors);
}

TEST_F(TopLevelVariablesTest, TextsTopLevelVariableLivesInItsFrame) {
  std::vector<std::string> astrErrors;
  ASSERT_TRUE(CompileText("var SLONG x = 4 + 5; x;", TRUE, &astrErrors)) << sccTestJoin(astrErrors);
  EXPECT_EQ(Run(), " 9 \n");
}

}  // namespace
}  // namespace scctest
