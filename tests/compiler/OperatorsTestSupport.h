// Shared helpers of the conversion and operator tests: the compiler tests' fixture with a running
// compiler and a module to emit into, operands made directly, the emitted opcodes, the text of a
// raised compile error, and the compile of a console-style text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "compiler/CodeGen.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "compiler/SymbolTable.h"
#include "compiler/TypeModel.h"
#include "tests/compiler/CompilerTestFixture.h"
#include "tests/support/ScriptAssembler.h"
#include "world/machine/Bytecode.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

// What a text compile gave.
struct COperatorsOutcome {
  bool oo_bOK = false;
  std::vector<std::string> oo_astrLines;  // printed lines
  std::vector<std::string> oo_astrCode;   // disassembled instructions (labels dropped)
};

class COperatorsTest : public CCompilerTest {
 protected:
  void SetUp() override {
    CCompilerTest::SetUp();
    Begin();
    StartEmitting();
  }

  // Direct calls emit into the test module from address 0, with errors raised silently.
  void StartEmitting() {
    cdc_pmodCurrentModule = m_pmod.get();
    sccInitSimpleTypes();
    vmInitStack();
    vm_slStackPointer = 0;
    vm_slBasePointer = 0;
    scc_iCurrentLine = -1;
    scc_iCurrentFile = -1;
    sccSuppressErrorReports();
  }

  INDEX Temp(CDataType* pdt) { return sccAddTemporary(pdt); }
  INDEX Local(CDataType* pdt) {
    const INDEX i = sccAddTemporary(pdt);
    sccGetOperand(i).cod_slKind = SOK_LOCAL;
    return i;
  }
  INDEX Const(SLONG sl) { return sccMakeSLONGConstant(sl); }

  // The instruction lines of the code from slBegin on.
  std::vector<std::string> Code(SLONG slBegin = 0) const {
    std::vector<std::string> astr;
    std::istringstream iss(vmDisassemble(*m_pmod, slBegin, -1).c_str());
    std::string strLine;
    while (std::getline(iss, strLine)) {
      const size_t iStart = strLine.find_first_not_of(" \t");
      if (iStart == std::string::npos) continue;
      strLine = strLine.substr(iStart);
      if (strLine.back() == ':') continue;
      astr.push_back(strLine);
    }
    return astr;
  }
  // The opcode names of those lines.
  std::vector<std::string> Opcodes(SLONG slBegin = 0) const {
    std::vector<std::string> astr;
    for (const std::string& str : Code(slBegin)) astr.push_back(str.substr(0, str.find(' ')));
    return astr;
  }

  // The message of the compile error that the call raises ("" when none).
  static std::string ErrorOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const CException& ex) {
      std::string str = ex.GetDescription();
      const std::string strPrefix = " : error : ";
      const size_t i = str.find(strPrefix);
      if (i != std::string::npos) str = str.substr(i + strPrefix.size());
      while (!str.empty() && str.back() == '\n') str.pop_back();
      return str;
    }
    return "";
  }

  // Compiles a text into a fresh module the way a console line is compiled (without printing
  // its values); the text's code starts at address 4.
  COperatorsOutcome CompileText(const std::string& strText) {
    COperatorsOutcome oo;
    m_pmod = std::make_unique<CScriptModule>();
    sccAllowErrorReports();
    conBeginCapture();
    try {
      oo.oo_bOK = sccCompile(m_pmod.get(), CString(strText.c_str())) != FALSE;
    } catch (const CException& ex) {
      oo.oo_astrLines.push_back(ex.GetDescription());
    }
    const CStringArray astrLines = conEndCapture();
    for (INDEX i = 0; i < astrLines.Count(); i++) {
      std::string str = astrLines[i].c_str();
      while (!str.empty() && str.back() == '\n') str.pop_back();
      oo.oo_astrLines.push_back(str);
    }
    oo.oo_astrCode = Code(0);
    sccSuppressErrorReports();
    if (cdc_pmodCurrentModule == m_pmod.get()) cdc_pmodCurrentModule = nullptr;
    return oo;
  }

  // The opcode names of a compiled text's code.
  static std::vector<std::string> OpcodesOf(const COperatorsOutcome& oo) {
    std::vector<std::string> astr;
    for (const std::string& str : oo.oo_astrCode) astr.push_back(str.substr(0, str.find(' ')));
    return astr;
  }
  static bool Contains(const std::vector<std::string>& astr, const std::string& strWanted) {
    for (const std::string& str : astr) {
      if (str.find(strWanted) != std::string::npos) return true;
    }
    return false;
  }

  // Registers a class (raw data when asked) of the given size; unregistered at the end.
  CDataType_Struct* RegisterClass(const char* strName, const char* strBase, ULONG ulFlags, SLONG slSize) {
    CDataType_Struct* pdt = new CDataType_Struct(strName, 1, nullptr, CTypeID(strBase), ulFlags, slSize);
    mdRegister(pdt);
    m_apdtRegistered.push_back(pdt);
    return pdt;
  }
  CDataType* RegisterType(CDataType* pdt) {
    mdRegister(pdt);
    m_apdtRegistered.push_back(pdt);
    return pdt;
  }
  CDataInstance* RegisterInstance(CDataInstance* pdi) {
    mdRegisterData(pdi);
    m_apdiRegistered.push_back(pdi);
    return pdi;
  }
};

}  // namespace DrovaneEngine
