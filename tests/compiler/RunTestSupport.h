// Shared helpers of the expression and end-to-end script tests: compiling a program from a
// temporary source file or a text into a fresh module, running it on the machine, its printed
// lines, its error lines and the disassembly of its functions.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
#include "world/VirtualMachine.h"

namespace scctest {

using namespace DrovaneEngine;

// Keeps the process alive on a fatal error (a stack overflow of a runaway script).
inline void ThrowOnFatal(const char* strMessage) { throw CSimpleException(strMessage); }

// What compiling (and running) one program gave.
struct CScriptOutcome {
  bool so_bCompiled = false;
  std::vector<std::string> so_astrErrors;  // lines printed while compiling
  std::string so_strOutput;                // text printed while running, lines joined by "\n"
  INDEX so_iStop = VSR_NONE;               // how the run ended; VSR_NONE when nothing ran
};

// Every line of a capture.
inline std::vector<std::string> sccTestLines(const CStringArray& astr) {
  std::vector<std::string> astrOut;
  for (INDEX i = 0; i < astr.Count(); i++) astrOut.push_back(astr[i].c_str());
  return astrOut;
}

// The printed value of a script's print statement: the machine writes " value " per argument.
inline std::string sccTestJoin(const std::vector<std::string>& astr) {
  std::string str;
  for (const std::string& strLine : astr) str += strLine + "\n";
  return str;
}

// A fixture whose every program compiles with a compiler of its own: the compiler service is
// started for each compile and stopped (with the module deleted) before the next, so that no
// name or binding of one program reaches another.
class CScriptRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    vmGetVirtualMachine();
    conSetFatalErrorHook(&ThrowOnFatal);
    char achTemplate[] = "scc_run_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strFolder = achTemplate;
  }
  void TearDown() override {
    Finish();
    std::remove((m_strFolder + "/test.ssc").c_str());
    rmdir(m_strFolder.c_str());
    conSetFatalErrorHook(nullptr);
    corResetForTests();
  }

  // Ends the current program: the compiler first (its symbol table refers to the module's
  // types), then the module.
  void Finish() {
    if (m_bServiceRunning) {
      sccStopCompilerService();
      m_bServiceRunning = false;
    }
    m_pmod.reset();
    cdc_pmodCurrentModule = nullptr;
  }

  void Begin() {
    Finish();
    sccStartCompilerService();
    m_bServiceRunning = true;
    m_pmod = std::make_unique<CScriptModule>();
  }

  std::string SourcePath() const { return m_strFolder + "/test.ssc"; }

  // Compiles the source as the module's one source file "<folder>/test.ssc".
  bool CompileSource(const std::string& strSource, std::vector<std::string>* pastrErrors = nullptr) {
    Begin();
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
    const std::vector<std::string> astrLines = sccTestLines(conEndCapture());
    if (pastrErrors != nullptr) *pastrErrors = astrLines;
    return bOK != FALSE;
  }

  // Compiles a text (a console line) into a fresh module.
  bool CompileText(const std::string& strText, BOOL bConsole,
                   std::vector<std::string>* pastrErrors = nullptr) {
    Begin();
    conBeginCapture();
    BOOL bOK = FALSE;
    const BOOL bWasConsole = scc_bConsoleCommand;
    scc_bConsoleCommand = bConsole;
    try {
      bOK = sccCompile(m_pmod.get(), CString(strText.c_str()));
    } catch (const CException&) {
      bOK = FALSE;
    }
    scc_bConsoleCommand = bWasConsole;
    conFlushLogs();
    const std::vector<std::string> astrLines = sccTestLines(conEndCapture());
    if (pastrErrors != nullptr) *pastrErrors = astrLines;
    return bOK != FALSE;
  }

  // Runs the module from its entry address; the printed text.
  std::string Run(INDEX* piStop = nullptr) {
    conBeginCapture();
    {
      CVMScriptCall sc;
      sc.Call_t(m_pmod.get(), m_pmod->scm_slEntryAddress, nullptr);
    }
    conFlushLogs();
    if (piStop != nullptr) *piStop = vm_iStopReason;
    return sccTestJoin(sccTestLines(conEndCapture()));
  }

  // Compiles the program from a source file and runs its "Main".
  CScriptOutcome CompileAndRun(const std::string& strSource) {
    CScriptOutcome so;
    so.so_bCompiled = CompileSource(strSource, &so.so_astrErrors);
    if (so.so_bCompiled && m_pmod->scm_slEntryAddress >= 0) {
      so.so_strOutput = Run(&so.so_iStop);
    }
    return so;
  }

  // The address of a function of the module; -1 when it has none of that name.
  SLONG FunctionAddress(const char* strName) const {
    for (INDEX i = 0; i < m_pmod->scm_apdiInstances.Count(); i++) {
      CDataInstance* pdi = m_pmod->scm_apdiInstances[i];
      if (pdi != nullptr && std::string(pdi->GetNameText()) == strName) return pdi->di_slValue;
    }
    return -1;
  }

  // The disassembly of a function: from its address to the next function's address or the end.
  std::string DisassembleFunction(const char* strName) const {
    const SLONG slBegin = FunctionAddress(strName);
    if (slBegin < 0) return "";
    SLONG slEnd = -1;
    for (INDEX i = 0; i < m_pmod->scm_apdiInstances.Count(); i++) {
      CDataInstance* pdi = m_pmod->scm_apdiInstances[i];
      if (pdi != nullptr && pdi->di_slValue > slBegin && (slEnd < 0 || pdi->di_slValue < slEnd)) {
        slEnd = pdi->di_slValue;
      }
    }
    return vmDisassemble(*m_pmod, slBegin, slEnd).c_str();
  }

  // The opcode names of a disassembly, in order (labels and operands left out).
  static std::vector<std::string> Opcodes(const std::string& strDisassembly) {
    std::vector<std::string> astr;
    size_t iStart = 0;
    while (iStart < strDisassembly.size()) {
      size_t iEnd = strDisassembly.find('\n', iStart);
      if (iEnd == std::string::npos) iEnd = strDisassembly.size();
      const std::string strLine = strDisassembly.substr(iStart, iEnd - iStart);
      const size_t iOp = strLine.find("OP_");
      if (iOp != std::string::npos) {
        const size_t iSpace = strLine.find(' ', iOp);
        astr.push_back(strLine.substr(iOp, iSpace == std::string::npos ? std::string::npos : iSpace - iOp));
      }
      iStart = iEnd + 1;
    }
    return astr;
  }

  std::unique_ptr<CScriptModule> m_pmod;
  std::string m_strFolder;
  bool m_bServiceRunning = false;
};

// "(<line>) : error : <message>": an error line of a compiled text (no file name).
inline std::string sccTestTextError(INDEX iLine, const std::string& strMessage) {
  return "(" + std::to_string(iLine) + ") : error : " + strMessage;
}

}  // namespace scctest
