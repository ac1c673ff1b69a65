// Console lines that call the script functions of other modules: the call runs the function's
// code in its own module and the line goes on with its result.
#include "ConsoleTestSupport.h"

namespace contest {
namespace {

const char* const _strModuleText =
    "function SLONG ModFn(SLONG i) { return i * 10; }\n"
    "function SLONG GuardSum(SLONG a, SLONG b) { return a + b; }\n"
    "function FLOAT Half(FLOAT f) { return f / 2.0; }\n"
    "function CString Shout(CString str) { return str + \"!\"; }\n"
    "function void Store(SLONG i) { tst_iValue = i; }\n"
    "function SLONG Chained(SLONG i) { return GuardSum(ModFn(i), 1); }\n"
    "function SLONG Broken(SLONG i) { tst_iValue = 99; tstFail(); return i; }\n";

// A console function that fails, as an engine function given bad input does.
void tstFail() { ThrowF_t("tstFail refused"); }

class ModuleCallTest : public CConsoleFixture {
 protected:
  void SetUp() override {
    CConsoleFixture::SetUp();
    static bool _bDeclared = false;
    if (!_bDeclared) {
      _bDeclared = true;
      mdModuleDeclareBeg("ModuleCallTest");
      mdDeclareFunction("tstFail", "void", {}, 0, DIF_CONSOLE, "", vmNativeStubAddress<&tstFail>());
      mdModuleDeclareEnd();
    }
    if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
  }
  // A module compiled from text and kept, as a game's script module is.
  static CScriptModule* CompileModule(const char* strText) {
    CScriptModule* psm = new CScriptModule;
    if (!sccCompile(psm, CString(strText)) || !psm->scm_bCompiled) {
      delete psm;
      return nullptr;
    }
    return psm;
  }
  void ExpectCallsWork() {
    struct Case {
      const char* strLine;
      std::vector<std::string> astrOut;
      INDEX iValue;
      FLOAT fValue;
      const char* strName;
    };
    const Case acase[] = {
        {"{ tst_iValue = ModFn(2); }", {}, 20, 0.0f, ""},
        {"{ tst_iValue = GuardSum(2, 3); }", {}, 5, 0.0f, ""},
        {"GuardSum(2,3)", {" 5 "}, 5, 0.0f, ""},
        {"{ tst_fValue = Half(5.0); }", {}, 5, 2.5f, ""},
        {"{ tst_strName = Shout(\"go\"); }", {}, 5, 2.5f, "go!"},
        {"Shout(tst_strName)", {" go!! "}, 5, 2.5f, "go!"},
        {"Store(7)", {}, 7, 2.5f, "go!"},
        // The called function calls its own module's functions.
        {"{ tst_iValue = Chained(4) + 1; }", {}, 42, 2.5f, "go!"},
        // A function the line declares calls the other module's function.
        {"function SLONG Twice(SLONG i) { return ModFn(i) * 2; }", {}, 42, 2.5f, "go!"},
        {"{ tst_iValue = Twice(3); }", {}, 60, 2.5f, "go!"},
    };
    for (const Case& c : acase) {
      SCOPED_TRACE(c.strLine);
      EXPECT_EQ(Run(c.strLine), c.astrOut);
      EXPECT_EQ(Settings().tst_iValue, c.iValue);
      EXPECT_EQ(Settings().tst_fValue, c.fValue);
      EXPECT_STREQ(Settings().tst_strName.c_str(), c.strName);
    }
  }
};

TEST_F(ModuleCallTest, ALineCallsTheFunctionsOfAModuleLoadedBeforeIt) {
  CScriptModule* psm = CompileModule(_strModuleText);
  ASSERT_NE(psm, nullptr);
  ExpectCallsWork();
  delete psm;
}

TEST_F(ModuleCallTest, AModuleLoadedAfterEarlierLinesIsReachableFromLaterOnes) {
  EXPECT_EQ(Run("{ tst_iValue = 1; }"), std::vector<std::string>{});
  EXPECT_EQ(Run("function SLONG Early() { return 3; }"), std::vector<std::string>{});
  CScriptModule* psm = CompileModule(_strModuleText);
  ASSERT_NE(psm, nullptr);
  ExpectCallsWork();
  // The earlier lines' names stay as they were.
  EXPECT_EQ(Run("{ tst_iValue = Early() + tst_iValue; }"), std::vector<std::string>{});
  EXPECT_EQ(Settings().tst_iValue, 63);
  delete psm;
}

TEST_F(ModuleCallTest, AModuleLoadedFromItsFilesIsCalledFromTheConsole) {
  UseTempRoot();
  WriteFile("Guard.ssc", _strModuleText);
  WriteFile("Guard.scm", "Guard.ssc\n");
  EXPECT_EQ(Run("{ tst_iValue = 1; }"), std::vector<std::string>{});
  const BOOL bAllow = scc_bAllowCompile;
  const BOOL bForce = scc_bForceCompile;
  const BOOL bSave = scc_bSaveBinary;
  scc_bAllowCompile = TRUE;
  scc_bForceCompile = TRUE;
  scc_bSaveBinary = FALSE;
  CScriptModuleFileType smft;
  CScriptModuleFile* psmf = nullptr;
  {
    CStream strm;
    strm.OpenFile_t("Guard.scm", "r");
    psmf = static_cast<CScriptModuleFile*>(smft.Load_t(strm));
  }
  scc_bAllowCompile = bAllow;
  scc_bForceCompile = bForce;
  scc_bSaveBinary = bSave;
  ASSERT_NE(psmf, nullptr);
  CScriptModule* psm = psmf->smf_psmModule;
  ASSERT_TRUE(psm != nullptr && psm->scm_bCompiled);
  ExpectCallsWork();
  const BOOL bOwned = psmf->GetResourcesCount() > 0;
  delete psmf;
  if (!bOwned) delete psm;
  EXPECT_EQ(Run("{ tst_iValue = GuardSum(1, 1); }"),
            (std::vector<std::string>{"(1) : error : Unknown identifier: 'GuardSum'.",
                                      "Syntax error in command."}));
}

// A script error inside the called function stops the line where it is: the line's code after
// the call does not run, the error is printed once, and the console goes on.
TEST_F(ModuleCallTest, AnErrorInTheCalledFunctionStopsTheLine) {
  CScriptModule* psm = CompileModule(_strModuleText);
  ASSERT_NE(psm, nullptr);
  Settings().tst_iValue = 5;
  Settings().tst_fValue = 1.0f;
  CScriptCode* pcodeBefore = cdcGetCurrentModule();
  const std::vector<std::string> astrOut = Run("{ tst_iValue = Broken(1); tst_fValue = 8.0; }");
  ASSERT_FALSE(astrOut.empty());
  EXPECT_NE(astrOut[0].find("tstFail refused"), std::string::npos) << astrOut[0];
  INDEX ctErrors = 0;
  for (const std::string& str : astrOut) {
    ctErrors +=
        str.find("tstFail refused") != std::string::npos || str.find("error") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(ctErrors, 1) << ::testing::PrintToString(astrOut);
  EXPECT_EQ(Settings().tst_iValue, 99);  // written by the function before its error
  EXPECT_EQ(Settings().tst_fValue, 1.0f);
  EXPECT_FALSE(vmExecuteConsoleLine("{ tst_iValue = Broken(2); }"));
  // The machine is at rest again and the console goes on with the module's functions.
  EXPECT_EQ(vm_slStackPointer, 0);
  EXPECT_EQ(vm_slBasePointer, 0);
  EXPECT_EQ(cdcGetCurrentModule(), pcodeBefore);
  EXPECT_EQ(Run("{ tst_iValue = GuardSum(ModFn(1), 2); }"), std::vector<std::string>{});
  EXPECT_EQ(Settings().tst_iValue, 12);
  delete psm;
}

}  // namespace
}  // namespace contest
