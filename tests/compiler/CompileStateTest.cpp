// Tests of the compile state, the reporting of compile errors, the Compiler service and the
// parse stage of a compile over files and texts.
#include <gtest/gtest.h>

#include <string>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "compiler/Compiler.h"
#include "compiler/TreeDump.h"
#include "tests/compiler/CompilerTestFixture.h"

namespace DrovaneEngine {

// Drives the compiler's state, its error reporting and its parse stage through a service started
// for each test. A test sets the scc_ globals directly or writes small source files, calls one
// entry point, and then compares the thrown text, the captured console lines, scc_bCompileOK and
// the parsed roots. The same error can be seen in two forms: an exception whose text ends in a
// newline, and a console line without that newline. Several expected strings differ only in this.
class CompileStateTest : public CCompilerTest {
 protected:
  void SetUp() override {
    CCompilerTest::SetUp();
    StartService();
  }

  // Runs a function that must raise a compile error; gives the thrown text and the printed lines.
  template <class F>
  static std::string Raised(F f, CStringArray* pastrPrinted = nullptr) {
    conBeginCapture();
    // This text survives only if f returns normally, so a missing error shows up in the failed
    // comparison as a readable value.
    std::string strThrown = "(nothing thrown)";
    try {
      f();
    } catch (const CSimpleException& ex) {
      strThrown = ex.GetDescription();
    }
    // The capture ends on both the normal and the caught path, before the result is compared, so
    // the next Raised call starts with a new one.
    CStringArray astr = conEndCapture();
    if (pastrPrinted != nullptr) *pastrPrinted = astr;
    return strThrown;
  }

  // The fixture's folder for source files, as the compiler opens them.
  std::string MakeFolder() const { return m_strFolder; }
  // Writes a file of that folder, named by its path as the compiler opens it.
  void WriteFile(const std::string& strPath, const char* strText) {
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // substr below depends on it, because it cuts by length without looking at the characters.
    ASSERT_EQ(strPath.rfind(m_strFolder + "/", 0), 0u) << strPath;
    // The extra 1 drops the slash: "<folder>/a.ssc" is passed on as "a.ssc".
    WriteSource(strPath.substr(m_strFolder.size() + 1), strText);
  }
};

TEST_F(CompileStateTest, StateStartsAtItsInitialValues) {
  EXPECT_TRUE(scc_bCompileOK);
  EXPECT_TRUE(scc_bReportErrors);
  EXPECT_EQ(scc_iCurrentFile, -1);
  // File and line both at -1 is the state in which an error is reported as "unknown file(0)", as
  // the next test shows.
  EXPECT_EQ(scc_iCurrentLine, -1);
  EXPECT_FALSE(scc_bConsoleCommand);
  EXPECT_FALSE(scc_bRunningCommand);
  EXPECT_EQ(scc_pdtCurrentClass, nullptr);
  EXPECT_EQ(scc_strCurrentFunction, "");
  EXPECT_EQ(scc_iReturnValue, -1);
  EXPECT_EQ(scc_iFunctionScope, -1);
  EXPECT_FALSE(scc_bReturnInPrimaryScope);
  EXPECT_EQ(scc_strReturnValue, "#ReturnValue");
  EXPECT_EQ(scc_strLabelStateStart, "#LabelStateStart");
  EXPECT_EQ(scc_apfbPendingBodies.Count(), 0);
  const PendingFunctionBody pfb;
  EXPECT_EQ(pfb.pfb_pdinFunction, nullptr);
  EXPECT_EQ(pfb.pfb_pnBody, nullptr);
  EXPECT_EQ(pfb.pfb_iKind, -1);
  EXPECT_EQ(pfb.pfb_iSourceFile, -1);
}

TEST_F(CompileStateTest, RaisedErrorWithoutALineNamesAnUnknownFile) {
  CStringArray astr;
  // The line is still -1 here, yet the text shows 0 and the words "unknown file" in place of a
  // name.
  EXPECT_EQ(Raised([] { sccRaiseError("cannot open it"); }, &astr),
            "unknown file(0) : error : cannot open it\n");
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(astr[0], "unknown file(0) : error : cannot open it");
  EXPECT_FALSE(scc_bCompileOK);
}

TEST_F(CompileStateTest, RaisedErrorNamesTheSourceFileAndLine) {
  scc_astrSourceFiles.Push() = "Scripts/a.ssc";
  scc_astrSourceFiles.Push() = "Scripts/b.ssc";
  // Index 1 selects the second name pushed, so the error must name b.ssc and not a.ssc.
  scc_iCurrentFile = 1;
  scc_iCurrentLine = 12;
  EXPECT_EQ(Raised([] { sccRaiseError("bad thing."); }), "Scripts/b.ssc(12) : error : bad thing.\n");
  // A compiled text has no file: the name is empty.
  scc_iCurrentFile = -1;
  // The file is -1 as in the previous test, but the line is now set. That alone changes the prefix
  // from "unknown file(0)" to "(3)", so the line decides which form is used.
  scc_iCurrentLine = 3;
  EXPECT_EQ(Raised([] { sccRaiseError("bad thing."); }), "(3) : error : bad thing.\n");
}

TEST_F(CompileStateTest, ReportFormatsQuotedNamesAndKeepsPercentSignsOfTheText) {
  scc_iCurrentLine = 5;
  // The "q" format puts the quotes around CFoo; the message pattern itself has none.
  EXPECT_EQ(Raised([] { sccReportError("type %1 not found.", strArg("CFoo", "q")); }),
            "(5) : error : type \"CFoo\" not found.\n");
  // The message is finished text after formatting: a "%1" inside a name stays as it is.
  EXPECT_EQ(Raised([] { sccReportError("%1", "100%1 sure"); }), "(5) : error : 100%1 sure\n");
}

TEST_F(CompileStateTest, SuppressedReportsAreStillRaisedButNotPrinted) {
  sccSuppressErrorReports();
  CStringArray astr;
  EXPECT_EQ(Raised([] { sccRaiseError("quiet"); }, &astr), "unknown file(0) : error : quiet\n");
  EXPECT_EQ(astr.Count(), 0);
  EXPECT_FALSE(scc_bCompileOK);
  sccAllowErrorReports();
  // Raised overwrites astr, so the count of 1 below covers this second error alone and not the
  // suppressed one.
  Raised([] { sccRaiseError("loud"); }, &astr);
  EXPECT_EQ(astr.Count(), 1);
}

TEST_F(CompileStateTest, SimpleTypesAreInTheirIndexOrder) {
  sccInitSimpleTypes();
  // The order is part of the contract, since the table is read by index: floating types first,
  // then integers from wide to narrow with unsigned before signed, then the string and the
  // identifier.
  CDataType* const apdtExpected[SCC_SIMPLE_TYPES] = {md_pdtDOUBLE,  md_pdtFLOAT, md_pdtULONG, md_pdtSLONG,
                                                     md_pdtUWORD,   md_pdtSWORD, md_pdtUBYTE, md_pdtSBYTE,
                                                     md_pdtCString, md_pdtIDENT};
  for (INDEX i = 0; i < SCC_SIMPLE_TYPES; i++) {
    // Without this check two null pointers would compare equal below, and an unset type would
    // pass.
    EXPECT_NE(scc_apdtSimpleTypes[i], nullptr) << i;
    EXPECT_EQ(scc_apdtSimpleTypes[i], apdtExpected[i]) << i;
  }
}

TEST_F(CompileStateTest, ServiceRecordAndCallbacksOwnTheCompiler) {
  EXPECT_STREQ(strConvertIDToString(_svc_Compiler.svc_idName), "Service.Compiler");
  EXPECT_STREQ(strConvertIDToString(_svc_Compiler.svc_idGroup), "Group.Application");
  EXPECT_EQ(_svc_Compiler.svc_iRunLevel, 10);
  EXPECT_EQ(_svc_Compiler.svc_iPriority, 100);
  EXPECT_EQ(_svc_Compiler.svc_sstType, SST_AUTOMATIC);
  EXPECT_EQ(_svc_Compiler.svc_ulFlags, 0u);
  ASSERT_NE(scc_pscCompiler, nullptr);
  EXPECT_NE(scc_pscCompiler->sc_pLexer, nullptr);
  EXPECT_EQ(scc_pscCompiler->sc_apsnRoots.Count(), 0);
  // Stopping and starting go through the record's own callbacks, so the test also proves that the
  // record is wired to the functions that delete and create the compiler.
  _svc_Compiler.svc_pfnStop();
  EXPECT_EQ(scc_pscCompiler, nullptr);
  _svc_Compiler.svc_pfnStart();
  EXPECT_NE(scc_pscCompiler, nullptr);
}

TEST_F(CompileStateTest, ParseStageNeedsTheService) {
  sccStopCompilerService();
  conBeginCapture();
  // The list stays empty, so no unreadable file can be the cause of the FALSE result.
  CStringArray astrFiles;
  EXPECT_FALSE(sccParseSourceFiles(astrFiles));
  EXPECT_FALSE(sccParseSourceText(CString("a;")));
  conEndCapture();
}

TEST_F(CompileStateTest, EveryFileIsParsedAndEachFailureSkipsCodeGeneration) {
  const std::string strFolder = MakeFolder();
  WriteFile(strFolder + "/first.ssc", "function void f() {\n  a b;\n}\n");
  WriteFile(strFolder + "/second.ssc", "function void g() {}\n");
  WriteFile(strFolder + "/third.ssc", "var SLONG 3;\n");
  CStringArray astrFiles;
  for (const char* str : {"/first.ssc", "/second.ssc", "/third.ssc"})
    astrFiles.Push() = (strFolder + str).c_str();
  conBeginCapture();
  const BOOL bOK = sccParseSourceFiles(astrFiles);
  const CStringArray astr = conEndCapture();
  EXPECT_FALSE(bOK);
  EXPECT_FALSE(scc_bCompileOK);
  // A file that fails still leaves a root, so the root index equals the file index and root 1 is
  // second.ssc.
  ASSERT_EQ(scc_pscCompiler->sc_apsnRoots.Count(), 3);
  EXPECT_EQ(sccDumpSyntaxChildren(scc_pscCompiler->sc_apsnRoots[1]),
            "(FUNCTION g (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))");
  INDEX ctSkipped = 0;
  std::vector<std::string> astrErrors;
  for (INDEX i = 0; i < astr.Count(); i++) {
    if (astr[i] == "Code generation skipped: errors in parsing") ctSkipped++;
    if (strFindSubstrS(astr[i], " : error : ") >= 0) astrErrors.push_back(astr[i].c_str());
  }
  // The message comes once for each failing file, here the first and the third, and not once for
  // the whole call.
  EXPECT_EQ(ctSkipped, 2);
  ASSERT_EQ(astrErrors.size(), 2u);
  EXPECT_EQ(astrErrors[0], strFolder + "/first.ssc(2) : error : operator expected in expression.");
  EXPECT_EQ(astrErrors[1], strFolder + "/third.ssc(1) : error : Identifier expected in declaration list.");
}

TEST_F(CompileStateTest, GoodFilesParseAndTheirTreesLiveUntilReset) {
  const std::string strFolder = MakeFolder();
  WriteFile(strFolder + "/a.ssc", "function void f() {}\n");
  WriteFile(strFolder + "/b.ssc", "enum E { A };\n");
  CStringArray astrFiles;
  astrFiles.Push() = (strFolder + "/a.ssc").c_str();
  astrFiles.Push() = (strFolder + "/b.ssc").c_str();
  conBeginCapture();
  EXPECT_TRUE(sccParseSourceFiles(astrFiles));
  EXPECT_EQ(conEndCapture().Count(), 0);
  // The roots and the source names are read after the parse call has returned, so both must
  // outlive it.
  ASSERT_EQ(scc_pscCompiler->sc_apsnRoots.Count(), 2);
  EXPECT_EQ(sccDumpSyntaxChildren(scc_pscCompiler->sc_apsnRoots[0]),
            "(FUNCTION f (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))");
  EXPECT_EQ(sccDumpSyntaxChildren(scc_pscCompiler->sc_apsnRoots[1]),
            "(ENUM E (ENUM_BITFIELD) (ENUM_ENTRY A))");
  EXPECT_EQ(scc_astrSourceFiles.Count(), 2);
}

TEST_F(CompileStateTest, MissingFileIsRaisedAsAnErrorOfAnUnknownFile) {
  CStringArray astrFiles;
  astrFiles.Push() = "NoSuchFolder/missing.ssc";
  CStringArray astr;
  const std::string strThrown = Raised([&] { sccParseSourceFiles(astrFiles); }, &astr);
  // Only the prefix and the final newline are fixed here; the words between them come from the
  // failed open.
  EXPECT_EQ(strThrown.rfind("unknown file(0) : error : ", 0), 0u) << strThrown;
  EXPECT_EQ(strThrown.back(), '\n');
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(std::string(astr[0]) + "\n", strThrown);
  EXPECT_FALSE(scc_bCompileOK);
  // Suppressed: the same error is thrown, nothing is printed.
  sccSuppressErrorReports();
  // Comparing with the earlier text shows that suppression changes the printing and leaves the
  // exception as it was.
  EXPECT_EQ(Raised([&] { sccParseSourceFiles(astrFiles); }, &astr), strThrown);
  EXPECT_EQ(astr.Count(), 0);
}

TEST_F(CompileStateTest, TextIsParsedAsOneSource) {
  conBeginCapture();
  EXPECT_TRUE(sccParseSourceText(CString("{ a = 1; conInfo(a); };")));
  EXPECT_EQ(conEndCapture().Count(), 0);
  EXPECT_TRUE(scc_bCompileOK);
  ASSERT_EQ(scc_pscCompiler->sc_apsnRoots.Count(), 1);
  EXPECT_EQ(sccDumpSyntaxChildren(scc_pscCompiler->sc_apsnRoots[0]),
            "(BLOCK a (OPERATOR '=' <ASSIGN> (IDENTIFIER a) (CONSTANT 1)) (PRINT conInfo (IDENTIFIER a)))");
  // A text that fails: the result and the compile state say so.
  conBeginCapture();
  // scc_bCompileOK was still TRUE after the first text, so the FALSE checked below comes from this
  // one.
  EXPECT_FALSE(sccParseSourceText(CString("a b;")));
  const CStringArray astr = conEndCapture();
  EXPECT_FALSE(scc_bCompileOK);
  ASSERT_EQ(astr.Count(), 1);
  const std::string strLine = astr[0].c_str();
  const std::string strTail = "(1) : error : operator expected in expression.";
  // Only the end of the line is compared, leaving open what precedes "(1)". The size test must
  // come first, because the subtraction is unsigned and would wrap on a shorter line, and compare
  // would then throw.
  EXPECT_TRUE(strLine.size() >= strTail.size() &&
              strLine.compare(strLine.size() - strTail.size(), strTail.size(), strTail) == 0)
      << strLine;
}

}  // namespace DrovaneEngine
