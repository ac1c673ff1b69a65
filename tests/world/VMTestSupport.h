// Shared fixture of the script machine tests: a machine at rest, fatal errors as exceptions,
// assembled programs and their console output.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "tests/support/ScriptAssembler.h"
#include "startup/VMABI.h"
#include "world/machine/VirtualMachine.h"

namespace vmtest {

using namespace DrovaneEngine;

inline std::string& LastFatalMessage() {
  static std::string str;
  return str;
}

// Keeps the process alive on a fatal error: the machine sees it as an exception.
inline void ThrowOnFatal(const char* strMessage) {
  LastFatalMessage() = strMessage;
  throw CSimpleException(strMessage);
}

// The type of the native function instances the tests link (a function type: the machine
// calls only functions).
inline CTypeID NativeType() {
  static CDataType_Function* _pdtf = new CDataType_Function;
  return CTypeID(_pdtf);
}

class CVMFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    vmGetVirtualMachine();
    LastFatalMessage().clear();
    conSetFatalErrorHook(&ThrowOnFatal);
    m_pcode = std::make_unique<CAssembledCode>();
  }
  void TearDown() override {
    m_pcode.reset();
    conSetFatalErrorHook(nullptr);
    corResetForTests();
  }

  CAssembledCode& Code() { return *m_pcode; }

  // Assembles the text; a fresh code first gets OP_END at address 0, where a function entered
  // from native code returns to.
  void Assemble(const std::string& strSource) {
    if (Code().scm_aubCode.Count() == 0) {
      vmAssemble_t(Code(), "OP_END");
    }
    vmAssemble_t(Code(), strSource.c_str());
  }

  SLONG Label(const char* strLabel) {
    const SLONG sl = Code().GetLabel(strLabel);
    EXPECT_GE(sl, 0) << "no label " << strLabel;
    return sl;
  }

  // Calls the code at the label without arguments and result; the stop reason.
  INDEX Call(const char* strLabel, void* pObject = nullptr) {
    CVMScriptCall sc;
    sc.Call_t(&Code(), Label(strLabel), pObject);
    return vm_iStopReason;
  }

  // Runs instructions in a function of 64 bytes of locals appended to Code() and gives its
  // result slot of T; the instructions write it at [bp+RESULT-sizeof(T)].
  template <class T>
  T Eval(const std::string& strInstructions, INDEX* piStop = nullptr) {
    const std::string strLabel = "eval" + std::to_string(m_ctEvals++);
    Assemble(strLabel + ":\n OP_CALL_ENTER #64, #0\n " + strInstructions + "\n OP_RET");
    CVMScriptCall sc;
    sc.ReserveResult(SLONG(sizeof(T)));
    sc.Call_t(&Code(), Code().GetLabel(strLabel.c_str()), m_pObject);
    if (piStop != nullptr) {
      *piStop = vm_iStopReason;
    } else {
      EXPECT_EQ(vm_iStopReason, VSR_HALTED) << strInstructions;
    }
    return sc.GetResult<T>();
  }

  // The complete console lines printed while fn runs.
  template <class F>
  std::vector<std::string> Capture(F fn) {
    conBeginCapture();
    fn();
    conFlushLogs();
    CStringArray astr = conEndCapture();
    std::vector<std::string> astrOut;
    for (INDEX i = 0; i < astr.Count(); i++) {
      astrOut.push_back(astr[i].c_str());
    }
    return astrOut;
  }

  static BOOL Contains(const std::vector<std::string>& astr, const std::string& strPart) {
    for (const std::string& str : astr) {
      if (str.find(strPart) != std::string::npos) {
        return TRUE;
      }
    }
    return FALSE;
  }

  std::unique_ptr<CAssembledCode> m_pcode;
  INDEX m_ctEvals = 0;
  void* m_pObject = nullptr;  // 'this' of Eval
};

}  // namespace vmtest
