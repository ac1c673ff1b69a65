// The compiler under a failing allocator: a module and a console line compiled with the N-th raw
// allocation (a string's) failing, for every N the compile reaches. Each failure must end in a
// failed compile with a message, leave nothing registered or bound, leak nothing (LeakSanitizer
// checks that in the sanitizer build, where the switch works the same), and let the next compile
// of the same text succeed with the same result as one that never failed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "compiler/CompileState.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "compiler/ModuleDump.h"
#include "world/machine/Checkpoints.h"
#include "world/console/ConsoleCommands.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {
namespace {

void ThrowOnFatal(const char* strMessage) { throw CSimpleException(strMessage); }

// A small module that reaches most of the compiler: an enumeration, a class with members and
// methods, functions with locals, string temporaries, a 'for' and a 'while' loop.
const char* const _strModuleSource =
    "enum ELampMode { LM_OFF, LM_ON = 3 };\n"
    "ver(1) class CLamp {\n"
    "  var SLONG m_iMode;\n"
    "  var CString m_strLabel;\n"
    "  function void SetLabel(CString strLabel) { m_strLabel = strLabel + \"!\"; }\n"
    "  function SLONG Count(SLONG ct) {\n"
    "    var SLONG i;\n"
    "    var SLONG iSum = 0;\n"
    "    for (i = 0; i < ct; i += 1) { iSum += m_iMode; }\n"
    "    return iSum;\n"
    "  }\n"
    "};\n"
    "function CString Repeat(CString str, SLONG ct) {\n"
    "  var CString strOut = \"\";\n"
    "  var SLONG i = 0;\n"
    "  while (i < ct) { strOut = strOut + str; i += 1; }\n"
    "  return strOut;\n"
    "}\n"
    "function void Main() { var CLamp lamp; lamp.SetLabel(Repeat(\"ab\", 3)); conInfo(lamp.Count(2)); }\n";

// What one compile under the switch gave.
struct CAllocOutcome {
  bool ao_bOK = false;      // the compile's result; false when it threw
  bool ao_bFailed = false;  // the switch failed an allocation during the compile
  std::string ao_strError;  // the thrown description, or the first printed error line
  std::string ao_strDump;   // types with addresses, then the code bytes
  std::unique_ptr<CScriptModule> ao_pmod;
};

class CompilerAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    vmGetVirtualMachine();
    conSetFatalErrorHook(&ThrowOnFatal);
    sccStartCompilerService();
    std::string strTemplate = (std::filesystem::temp_directory_path() / "scc_alloc_XXXXXX").string();
    ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
    m_strFolder = strTemplate;
    std::ofstream(m_strFolder + "/lamp.ssc", std::ios::binary) << _strModuleSource;
    m_strSource = "$" + m_strFolder + "/lamp.ssc";  // a file outside the application root
  }
  void TearDown() override {
    memSetFailAfter(-1);
    sccStopCompilerService();
    std::error_code ec;
    std::filesystem::remove_all(m_strFolder, ec);
    conSetFatalErrorHook(nullptr);
    corResetForTests();
  }

  // Compiles the module source into a fresh module, the ctFailAt-th raw allocation failing
  // (0: none).
  CAllocOutcome CompileModule(SQUAD ctFailAt) {
    CAllocOutcome ao;
    ao.ao_pmod = std::make_unique<CScriptModule>();
    CScriptModule* pmod = ao.ao_pmod.get();
    pmod->AttachSourceFile(m_strSource.c_str());
    conBeginCapture();
    const SQUAD sqFailed = memGetFailedAllocationCount();
    memSetFailAfter(ctFailAt > 0 ? ctFailAt : -1);
    try {
      ao.ao_bOK = sccCompile(pmod) != FALSE;
    } catch (const CException& ex) {
      ao.ao_strError = ex.GetDescription();
    }
    memSetFailAfter(-1);
    ao.ao_bFailed = memGetFailedAllocationCount() != sqFailed;
    const CStringArray astrLines = conEndCapture();
    for (INDEX i = 0; i < astrLines.Count() && ao.ao_strError.empty(); i++) {
      if (strstr(astrLines[i].c_str(), ": error : ") != nullptr) ao.ao_strError = astrLines[i].c_str();
    }
    if (ao.ao_bOK) {
      ao.ao_strDump = sccDumpModuleTypes(*pmod, TRUE).c_str();
      for (INDEX i = 0; i < pmod->scm_aubCode.Count(); i++) ao.ao_strDump += char(pmod->scm_aubCode[i]);
    }
    EXPECT_EQ(ao.ao_bOK, pmod->scm_bCompiled != FALSE);
    cdc_pmodCurrentModule = nullptr;
    return ao;
  }

  std::string m_strFolder;
  std::string m_strSource;
};

TEST_F(CompilerAllocationTest, ModuleCompileFailsCleanlyAtEveryAllocation) {
  CAllocOutcome aoClean = CompileModule(0);
  const std::string strDump = aoClean.ao_strDump;
  ASSERT_NE(strDump, "") << aoClean.ao_strError;
  ASSERT_NE(mdFindByName("CLamp"), nullptr);
  ASSERT_NE(vmFindFileInfo(m_strSource.c_str()), nullptr);
  aoClean.ao_pmod.reset();
  ASSERT_EQ(mdFindByName("CLamp"), nullptr);
  CSymbolTable& st = scc_pscCompiler->sc_symSymbols;
  const CSymbolTable::Mark mk = st.GetMark();
  SQUAD ctFailAt = 1;
  for (;; ctFailAt++) {
    ASSERT_LT(ctFailAt, 100000) << "the compile never ends";
    CAllocOutcome ao = CompileModule(ctFailAt);
    if (!ao.ao_bFailed) {
      // The compile needs fewer allocations: it ran as one without the switch does.
      EXPECT_TRUE(ao.ao_bOK) << ao.ao_strError;
      EXPECT_EQ(ao.ao_strDump, strDump);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(ctFailAt));
    EXPECT_FALSE(ao.ao_bOK);
    EXPECT_NE(ao.ao_strError, "");
    // The failed module, still alive, has nothing registered and no compiled-file entry; the
    // symbol table's global level is as it was.
    EXPECT_EQ(mdFindByName("CLamp"), nullptr);
    EXPECT_EQ(mdFindByName("ELampMode"), nullptr);
    EXPECT_EQ(mdFindDataByName("Repeat"), nullptr);
    EXPECT_EQ(mdFindDataByName("CLamp::Count"), nullptr);
    EXPECT_EQ(vmFindFileInfo(m_strSource.c_str()), nullptr);
    EXPECT_EQ(st.GetMark().m_ctBindings, mk.m_ctBindings);
    EXPECT_EQ(st.GetMark().m_ctOperands, mk.m_ctOperands);
    EXPECT_EQ(st.GetScopeDepth(), -1);
    ao.ao_pmod.reset();
    // The next compile is not disturbed by the failed one.
    const CAllocOutcome aoAgain = CompileModule(0);
    EXPECT_TRUE(aoAgain.ao_bOK) << aoAgain.ao_strError;
    EXPECT_EQ(aoAgain.ao_strDump, strDump);
    if (HasFailure()) break;
  }
  // The switch reached well into the compile.
  EXPECT_GT(ctFailAt, 100);
}

// A console line with locals and a loop, run through the machine's command path. Its run makes
// no raw allocation, so every failure falls into the command's compile; the result lands in a
// global that the fixture registers.
const char* const _strConsoleLine =
    "{ var SLONG i; var SLONG k = 0; for (i = 0; i < 4; i += 1) { k += i; } alc_slResult = k + 1; }";

class CompilerAllocationConsoleTest : public CompilerAllocationTest {
 protected:
  void SetUp() override {
    CompilerAllocationTest::SetUp();
    _slResult = 0;
    m_pdiResult = std::make_unique<CDataInstance>("alc_slResult", &_slResult, CTypeID("SLONG"), DIF_CONSOLE);
    ASSERT_TRUE(mdRegisterData(m_pdiResult.get()));
  }
  void TearDown() override {
    CompilerAllocationTest::TearDown();
    m_pdiResult.reset();
  }

  // Runs the console line, the ctFailAt-th raw allocation failing (0: none); the thrown
  // description, "" when the line ran.
  std::string RunLine(SQUAD ctFailAt, bool& bFailed) {
    std::string strThrown;
    CString strLine(_strConsoleLine);
    _slResult = 0;
    conBeginCapture();
    const SQUAD sqFailed = memGetFailedAllocationCount();
    memSetFailAfter(ctFailAt > 0 ? ctFailAt : -1);
    try {
      vmGetVirtualMachine()->RunCommand_t(strLine, FALSE);
    } catch (const CException& ex) {
      strThrown = ex.GetDescription();
    }
    memSetFailAfter(-1);
    bFailed = memGetFailedAllocationCount() != sqFailed;
    conEndCapture();
    return strThrown;
  }

  static SLONG _slResult;
  std::unique_ptr<CDataInstance> m_pdiResult;
};
SLONG CompilerAllocationConsoleTest::_slResult = 0;

TEST_F(CompilerAllocationConsoleTest, ConsoleLineFailsCleanlyAtEveryAllocation) {
  bool bFailed = false;
  ASSERT_EQ(RunLine(0, bFailed), "");
  ASSERT_EQ(_slResult, 7);
  CSymbolTable& st = scc_pscCompiler->sc_symSymbols;
  const CSymbolTable::Mark mk = st.GetMark();
  SQUAD ctFailAt = 1;
  for (;; ctFailAt++) {
    ASSERT_LT(ctFailAt, 100000) << "the command never ends";
    const std::string strThrown = RunLine(ctFailAt, bFailed);
    if (!bFailed) {
      EXPECT_EQ(strThrown, "");
      EXPECT_EQ(_slResult, 7);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(ctFailAt));
    // The line failed with a message; it did not run on with what it lost.
    EXPECT_NE(strThrown, "");
    EXPECT_EQ(_slResult, 0);
    EXPECT_EQ(st.GetMark().m_ctBindings, mk.m_ctBindings);
    EXPECT_EQ(st.GetScopeDepth(), -1);
    EXPECT_EQ(vmGetCommandDepth(), 0);
    // The next line compiles and runs.
    EXPECT_EQ(RunLine(0, bFailed), "");
    EXPECT_EQ(_slResult, 7);
    if (HasFailure()) break;
  }
  EXPECT_GT(ctFailAt, 10);
}

}  // namespace
}  // namespace DrovaneEngine
