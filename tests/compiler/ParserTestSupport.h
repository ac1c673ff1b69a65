// Shared helpers of the parser tests: a fixture with a running compiler, parsing a text into a
// tree dump and its error lines, and the snippet tables that the fuzz test mutates.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Reset.h"
#include "compiler/Compiler.h"
#include "compiler/OperatorTable.h"
#include "compiler/Tokens.h"
#include "compiler/TreeDump.h"

namespace DrovaneEngine {

// What one parse gave: the result, the dump of the root's children and the printed lines.
struct CParseOutcome {
  bool po_bOK = false;
  std::string po_strTree;
  std::vector<std::string> po_astrLines;
};

// Parses one source as the file "test.ssc" with the running compiler.
inline CParseOutcome sccTestParse(const char* strSource) {
  CScriptCompiler& sc = *scc_pscCompiler;
  sc.Reset();
  sc.sc_pLexer->PrepareInputText("test.ssc", strSource);
  sc.SetLexerTables();
  conBeginCapture();
  const BOOL bOK = sc.ParseSource();
  const CStringArray astrLines = conEndCapture();
  CParseOutcome po;
  po.po_bOK = bOK != FALSE;
  po.po_strTree = sccDumpSyntaxChildren(sc.sc_apsnRoots[sc.sc_apsnRoots.Count() - 1]).c_str();
  for (INDEX i = 0; i < astrLines.Count(); i++) po.po_astrLines.push_back(astrLines[i].c_str());
  return po;
}

// A source and the dump of its tree; it parses without an error.
struct CTreeCase {
  const char* tc_strSource;
  const char* tc_strTree;
};

// A source and the error lines it prints (file "test.ssc"), in order.
struct CErrorCase {
  const char* ec_strSource;
  std::vector<std::string> ec_astrLines;
};

// The tables of the parser tests, also the seeds of the fuzz test.
const std::vector<CTreeCase>& sccTestDeclarationTrees();
const std::vector<CTreeCase>& sccTestStatementTrees();
const std::vector<CTreeCase>& sccTestExpressionTrees();
const std::vector<CErrorCase>& sccTestDeclarationErrors();
const std::vector<CErrorCase>& sccTestStatementErrors();
const std::vector<CErrorCase>& sccTestExpressionErrors();

class CParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    sccStartCompilerService();
  }
  void TearDown() override {
    sccStopCompilerService();
    corResetForTests();
  }

  // Checks every case of a table; a failure names the source.
  static void CheckTrees(const std::vector<CTreeCase>& atc) {
    for (const CTreeCase& tc : atc) {
      const CParseOutcome po = sccTestParse(tc.tc_strSource);
      EXPECT_TRUE(po.po_bOK) << tc.tc_strSource;
      EXPECT_EQ(po.po_strTree, tc.tc_strTree) << tc.tc_strSource;
      EXPECT_TRUE(po.po_astrLines.empty()) << tc.tc_strSource << "\n"
                                           << (po.po_astrLines.empty() ? "" : po.po_astrLines[0]);
    }
  }
  static void CheckErrors(const std::vector<CErrorCase>& aec) {
    for (const CErrorCase& ec : aec) {
      const CParseOutcome po = sccTestParse(ec.ec_strSource);
      EXPECT_FALSE(po.po_bOK) << ec.ec_strSource;
      EXPECT_EQ(po.po_astrLines, ec.ec_astrLines) << ec.ec_strSource;
    }
  }
};

// "test.ssc(<line>) : error : <message>"
inline std::string sccTestErrorLine(INDEX iLine, const char* strMessage) {
  return "test.ssc(" + std::to_string(iLine) + ") : error : " + strMessage;
}

}  // namespace DrovaneEngine
