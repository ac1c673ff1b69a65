// Shared fixture of the console, settings and completion tests: a machine with the compiler
// service, a test module of settings and functions, captured console output, and a temporary
// application root for files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "compiler/CompileState.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "core/src/Path_local.h"
#include "coredecl/CoreDeclarations.h"
#include "tests/support/ScriptAssembler.h"
#include "world/console/ConsoleCommands.h"
#include "world/console/ConsoleInput.h"
#include "startup/NativeCall.h"
#include "world/machine/ScriptModule.h"
#include "world/console/Settings.h"
#include "world/machine/VirtualMachine.h"

namespace contest {

using namespace DrovaneEngine;

inline void ThrowOnFatal(const char* strMessage) { throw CSimpleException(strMessage); }

// A class whose instance is a setting: members of several kinds, one temporary.
struct TestVector {
  FLOAT tv_fX;
  FLOAT tv_fY;
  INDEX tv_iHidden;
};
struct TestHolder {
  TestVector th_vPos;
  INDEX th_iCount;
};

// The settings of the test module "ConsoleTest".
struct CTestSettings {
  INDEX tst_iValue = 0;
  FLOAT tst_fValue = 0.0f;
  // Starts holding "" as a declared string setting should: the machine's string assignment
  // leaves a CString that holds no string unchanged.
  CString tst_strName = "";
  UWORD tst_uwWord = 0;
  UBYTE tst_ubByte = 0;
  SBYTE tst_sbByte = 0;
  ULONG tst_ulMask = 0;
  BOOL tst_bTemp = FALSE;  // console-visible, not persistent
  INDEX tst_aiTable[3] = {0, 0, 0};
  TestVector tst_vPoint = {0.0f, 0.0f, 0};
  TestHolder tst_hHolder = {{0.0f, 0.0f, 0}, 0};
  SLONG tst_eMode = 0;
};
inline CTestSettings& Settings() {
  static CTestSettings ts;
  return ts;
}

inline std::vector<std::string> Lines(const CStringArray& astr) {
  std::vector<std::string> astrOut;
  for (INDEX i = 0; i < astr.Count(); i++) astrOut.push_back(astr[i].c_str());
  return astrOut;
}

inline std::string Joined(const std::vector<std::string>& astr) {
  std::string str;
  for (const std::string& s : astr) str += s + "\n";
  return str;
}

// A console function that runs console commands itself: the command it runs, and what the
// nested run left in the machine's registers.
inline std::string& NestedCommand() {
  static std::string str;
  return str;
}
inline void tstRunNested() {
  CString strCommand(NestedCommand().c_str());
  try {
    vmGetVirtualMachine()->RunCommand_t(strCommand, FALSE);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
}
// Runs the queue from inside a command (as a console function that loads a file would).
inline void tstRunQueue() { vmExecuteBatchedCommands(); }

// Declares the module once per process: declarations stay registered across the test reset.
inline void DeclareTestModule() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdDeclareModuleCore();
  CTestSettings& ts = Settings();
  {
    CDataType_Struct* pdts = mdBeginClassDeclaration("TestVector", 1, "", 0, SLONG(sizeof(TestVector)));
    mdAddMemberDeclaration(pdts, "FLOAT", "X", "tv_fX", "1", SLONG(offsetof(TestVector, tv_fX)), 0);
    mdAddMemberDeclaration(pdts, "FLOAT", "Y", "tv_fY", "2", SLONG(offsetof(TestVector, tv_fY)), 0);
    mdAddMemberDeclaration(pdts, "INDEX", "Hidden", "tv_iHidden", "3",
                           SLONG(offsetof(TestVector, tv_iHidden)), SMF_TEMPORARY);
    // A member function, so that completion has one to offer.
    CDataType_Function* pdtf =
        new CDataType_Function(CTypeID("TestVector"), "TestVector::tv_Length", CTypeID("FLOAT"), 0);
    pdts->dts_cdtFunctions.Add(pdtf);
    static CDataType* _pdt = nullptr;
    mdEndClassDeclaration(pdts, &_pdt);
  }
  {
    CDataType_Struct* pdts = mdBeginClassDeclaration("TestHolder", 1, "", 0, SLONG(sizeof(TestHolder)));
    mdAddMemberDeclaration(pdts, "TestVector", "Pos", "th_vPos", "1", SLONG(offsetof(TestHolder, th_vPos)),
                           0);
    mdAddMemberDeclaration(pdts, "INDEX", "Count", "th_iCount", "2", SLONG(offsetof(TestHolder, th_iCount)),
                           0);
    static CDataType* _pdt = nullptr;
    mdEndClassDeclaration(pdts, &_pdt);
  }
  mdModuleDeclareBeg("ConsoleTest");
  mdDeclareEnum("TestMode", MD_PLAIN, {{0, "TM_NONE", "None"}, {-3, "TM_BACK", "Back"}});
  mdDeclareSetting("tst_iValue", &ts.tst_iValue, "INDEX", DIF_CONSOLE | DIF_PERSISTENT, "tstval");
  mdDeclareSetting("tst_fValue", &ts.tst_fValue, "FLOAT", DIF_CONSOLE | DIF_PERSISTENT, "");
  mdDeclareSetting("tst_strName", &ts.tst_strName, "CString", DIF_CONSOLE | DIF_PERSISTENT, "tstname");
  mdDeclareSetting("tst_uwWord", &ts.tst_uwWord, "UWORD", DIF_CONSOLE | DIF_PERSISTENT, "");
  mdDeclareSetting("tst_ubByte", &ts.tst_ubByte, "UBYTE", DIF_CONSOLE | DIF_PERSISTENT, "");
  mdDeclareSetting("tst_sbByte", &ts.tst_sbByte, "SBYTE", DIF_CONSOLE | DIF_PERSISTENT, "");
  mdDeclareSetting("tst_ulMask", &ts.tst_ulMask, "ULONG", DIF_CONSOLE | DIF_PERSISTENT, "");
  mdDeclareSetting("tst_bTemp", &ts.tst_bTemp, "BOOL", DIF_CONSOLE, "Test temporary flag");
  mdDeclareSetting("tst_aiTable", &ts.tst_aiTable, "INDEX[3]", DIF_CONSOLE | DIF_PERSISTENT, "");
  mdDeclareSetting("tst_vPoint", &ts.tst_vPoint, "TestVector", DIF_CONSOLE | DIF_PERSISTENT, "");
  mdDeclareSetting("tst_hHolder", &ts.tst_hHolder, "TestHolder", DIF_CONSOLE, "");
  mdDeclareSetting("tst_eMode", &ts.tst_eMode, "TestMode", DIF_CONSOLE | DIF_PERSISTENT, "");
  mdDeclareFunction("tstRunNested", "void", {}, 0, DIF_CONSOLE, "", vmNativeStubAddress<&tstRunNested>());
  mdDeclareFunction("tstRunQueue", "void", {}, 0, DIF_CONSOLE, "", vmNativeStubAddress<&tstRunQueue>());
  mdModuleDeclareEnd();
}

class CConsoleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    conSetFatalErrorHook(&ThrowOnFatal);
    DeclareTestModule();
    Settings() = CTestSettings();
    vmGetVirtualMachine();
    sccStartCompilerService();
    m_strOldRoot = corGetApplicationRootPath();
  }
  void TearDown() override {
    if (!m_strRoot.empty()) {
      corSetApplicationRoot(m_strOldRoot.c_str());
      std::error_code ec;
      std::filesystem::remove_all(m_strRoot, ec);
    }
    sccStopCompilerService();
    conSetFatalErrorHook(nullptr);
    corResetForTests();
  }

  // A fresh application root for the test's files.
  void UseTempRoot() {
    char achTemplate[] = "/tmp/drovane_console_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    corSetApplicationRoot(m_strRoot.c_str());
  }
  void WriteFile(const char* strName, const std::string& strText) {
    std::ofstream f(m_strRoot + "/" + strName, std::ios::binary);
    f << strText;
  }
  std::string ReadFile(const char* strName) {
    std::ifstream f(m_strRoot + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  // Runs a console line as the console does; its output lines.
  std::vector<std::string> Run(const char* strLine) {
    conBeginCapture();
    vmExecuteConsoleLine(strLine);
    return Lines(conEndCapture());
  }

  // TRUE when the compiler compiles console lines in this build.
  static bool CompilerWorks() {
    CScriptModule sm;
    try {
      return sccCompile(&sm, CString("tst_iValue = tst_iValue;")) && sm.scm_bCompiled;
    } catch (const CException&) {
      return false;
    }
  }

  std::string m_strRoot;
  std::string m_strOldRoot;
};

}  // namespace contest
