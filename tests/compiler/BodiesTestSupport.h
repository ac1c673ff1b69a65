// Shared helpers of the body and statement tests: compiling a source into a fresh module (as the
// file "<folder>/test.ssc"), its error lines, the disassembly of its functions, and running it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "compiler/CompileState.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "world/ScriptAssembler.h"
#include "world/ScriptModule.h"
#include "world/VMABI.h"
#include "world/VirtualMachine.h"

namespace bodiestest {

using namespace DrovaneEngine;

inline void ThrowOnFatal(const char* strMessage) { throw CSimpleException(strMessage); }

inline std::vector<std::string> Lines(const CStringArray& astr) {
  std::vector<std::string> astrOut;
  for (INDEX i = 0; i < astr.Count(); i++) astrOut.push_back(astr[i].c_str());
  return astrOut;
}

// The lines of a text, without empty ones.
inline std::vector<std::string> SplitLines(const std::string& str) {
  std::vector<std::string> astr;
  size_t iStart = 0;
  while (iStart < str.size()) {
    size_t iEnd = str.find('\n', iStart);
    if (iEnd == std::string::npos) iEnd = str.size();
    if (iEnd > iStart) astr.push_back(str.substr(iStart, iEnd - iStart));
    iStart = iEnd + 1;
  }
  return astr;
}

// Every compile gets a compiler service and a module of its own, so no name of one program
// reaches the next.
class CBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    vmGetVirtualMachine();
    conSetFatalErrorHook(&ThrowOnFatal);
    char achTemplate[] = "scc_bodies_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strFolder = achTemplate;
  }
  void TearDown() override {
    Finish();
    std::remove(SourcePath().c_str());
    rmdir(m_strFolder.c_str());
    conSetFatalErrorHook(nullptr);
    corResetForTests();
  }

  void Finish() {
    if (m_bService) {
      sccStopCompilerService();
      m_bService = false;
    }
    m_pmod.reset();
    cdc_pmodCurrentModule = nullptr;
  }

  std::string SourcePath() const { return m_strFolder + "/test.ssc"; }

  // Compiles the source; the printed lines go to m_astrErrors.
  bool Compile(const std::string& strSource) {
    Finish();
    sccStartCompilerService();
    m_bService = true;
    m_pmod = std::make_unique<CScriptModule>();
    {
      std::ofstream ofs(SourcePath(), std::ios::binary);
      ofs << strSource;
    }
    m_pmod->AttachSourceFile(SourcePath().c_str());
    conBeginCapture();
    BOOL bOK = FALSE;
    try {
      bOK = sccCompile(m_pmod.get());
    } catch (const CException&) {
      bOK = FALSE;
    }
    conFlushLogs();
    m_astrErrors = Lines(conEndCapture());
    return bOK != FALSE;
  }

  // "<file>(<line>) : error : <message>" of the compiled source.
  std::string ErrorLine(INDEX iLine, const std::string& strMessage) const {
    return SourcePath() + "(" + std::to_string(iLine) + ") : error : " + strMessage;
  }

  // The first printed line that holds "error", or "" when none does.
  std::string FirstError() const {
    for (const std::string& str : m_astrErrors) {
      if (str.find(": error :") != std::string::npos) return str;
    }
    return "";
  }

  CDataInstance* Function(const char* strName) const {
    for (INDEX i = 0; i < m_pmod->scm_apdiInstances.Count(); i++) {
      CDataInstance* pdi = m_pmod->scm_apdiInstances[i];
      if (pdi != nullptr && std::string(pdi->GetNameText()) == strName) return pdi;
    }
    return nullptr;
  }

  SLONG Address(const char* strName) const {
    CDataInstance* pdi = Function(strName);
    return pdi != nullptr ? pdi->di_slValue : -1;
  }

  // The code of a body: from its address to the next body's address (or the closing OP_END).
  std::string Disassemble(const char* strName) const {
    const SLONG slBegin = Address(strName);
    if (slBegin < 0) return "";
    SLONG slEnd = -1;
    for (INDEX i = 0; i < m_pmod->scm_apdiInstances.Count(); i++) {
      CDataInstance* pdi = m_pmod->scm_apdiInstances[i];
      if (pdi != nullptr && pdi->di_slValue > slBegin && (slEnd < 0 || pdi->di_slValue < slEnd)) {
        slEnd = pdi->di_slValue;
      }
    }
    std::string str = vmDisassemble(*m_pmod, slBegin, slEnd).c_str();
    // The last body runs up to the pass's closing OP_END; nothing behind it belongs to it.
    if (slEnd < 0) {
      const size_t iEnd = str.find("OP_END");
      if (iEnd != std::string::npos) str = str.substr(0, str.rfind('\n', iEnd) + 1);
    }
    return str;
  }

  // The opcode names of a disassembly, in order.
  static std::vector<std::string> Opcodes(const std::string& strDisassembly) {
    std::vector<std::string> astr;
    for (const std::string& strLine : SplitLines(strDisassembly)) {
      const size_t iOp = strLine.find("OP_");
      if (iOp == std::string::npos) continue;
      const size_t iSpace = strLine.find(' ', iOp);
      astr.push_back(strLine.substr(iOp, iSpace == std::string::npos ? std::string::npos : iSpace - iOp));
    }
    return astr;
  }

  // The instruction lines (labels left out) that start with the opcode.
  static std::vector<std::string> InstructionsOf(const std::string& strDisassembly, const std::string& strOpcode) {
    std::vector<std::string> astr;
    for (const std::string& strLine : SplitLines(strDisassembly)) {
      const size_t iOp = strLine.find(strOpcode);
      if (iOp == std::string::npos) continue;
      const size_t iAfter = iOp + strOpcode.size();
      if (iAfter < strLine.size() && strLine[iAfter] != ' ') continue;
      astr.push_back(strLine.substr(iOp));
    }
    return astr;
  }

  // Runs the function from its address with no arguments; the printed text.
  std::string Run(const char* strFunction) {
    conBeginCapture();
    try {
      CVMScriptCall sc;
      sc.Call_t(m_pmod.get(), Address(strFunction), nullptr);
    } catch (const CException& e) {
      conEndCapture();
      return std::string("exception: ") + e.GetDescription();
    }
    conFlushLogs();
    std::string str;
    for (const std::string& strLine : Lines(conEndCapture())) str += strLine + "\n";
    return str;
  }

  std::unique_ptr<CScriptModule> m_pmod;
  std::vector<std::string> m_astrErrors;
  std::string m_strFolder;
  bool m_bService = false;
};

}  // namespace bodiestest
