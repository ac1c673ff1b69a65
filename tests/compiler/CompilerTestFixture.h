// The one fixture of the compiler tests: a reset engine with the machine made and fatal errors
// thrown instead of ending the process, a folder of the test's own in the temporary directory for
// source files (removed after every test, a failed one too), the compiler service, a compile of
// a source or a text into a fresh module with its printed lines, the disassembly of the module's
// functions and runs of them. The fixtures of the single test groups add their own helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "compiler/CompileState.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptAssembler.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

// Keeps the process alive on a fatal error (a stack overflow of a runaway script).
inline void sccTestThrowOnFatal(const char* strMessage) { throw CSimpleException(strMessage); }

// Every line of a capture.
inline std::vector<std::string> sccTestLines(const CStringArray& astr) {
  std::vector<std::string> astrOut;
  for (INDEX i = 0; i < astr.Count(); i++) astrOut.push_back(astr[i].c_str());
  return astrOut;
}

// The lines of a text, without empty ones.
inline std::vector<std::string> sccTestSplitLines(const std::string& str) {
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

// Lines joined, each with its "\n" (a script's print statement writes " value " per argument).
inline std::string sccTestJoin(const std::vector<std::string>& astr) {
  std::string str;
  for (const std::string& strLine : astr) str += strLine + "\n";
  return str;
}

// "(<line>) : error : <message>": an error line of a compiled text (no file name).
inline std::string sccTestTextError(INDEX iLine, const std::string& strMessage) {
  return "(" + std::to_string(iLine) + ") : error : " + strMessage;
}

// What compiling (and running) one program gave.
struct CScriptOutcome {
  bool so_bCompiled = false;
  std::vector<std::string> so_astrErrors;  // lines printed while compiling
  std::string so_strOutput;                // text printed while running, lines joined by "\n"
  INDEX so_iStop = VSR_NONE;               // how the run ended; VSR_NONE when nothing ran
};

class CCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    vmGetVirtualMachine();
    conSetFatalErrorHook(&sccTestThrowOnFatal);
    ASSERT_FALSE(m_sfFolder.GetPath().empty()) << "no folder in the temporary directory";
    m_strFolder = m_sfFolder.GetSoftPath();
  }
  void TearDown() override {
    Finish();
    sccAllowErrorReports();
    for (CDataType* pdt : m_apdtRegistered) {
      if (pdt->IsRegistered()) mdUnregister(pdt);
      delete pdt;
    }
    m_apdtRegistered.clear();
    for (CDataInstance* pdi : m_apdiRegistered) {
      if (pdi->IsRegistered()) mdUnregisterData(pdi);
      delete pdi;
    }
    m_apdiRegistered.clear();
    conSetFatalErrorHook(nullptr);
    corResetForTests();
  }

  void StartService() {
    if (m_bService) return;
    sccStartCompilerService();
    m_bService = true;
  }
  void StopService() {
    if (!m_bService) return;
    sccStopCompilerService();
    m_bService = false;
  }

  // Ends the current program: the compiler first (its symbol table refers to the module's
  // types), then the module; the code cursor must not stay on it.
  void Finish() {
    StopService();
    if (m_pmod != nullptr && cdc_pmodCurrentModule == m_pmod.get()) cdc_pmodCurrentModule = nullptr;
    m_pmod.reset();
  }

  // A compiler and a module of the program's own, so that no name or binding of one program
  // reaches the next.
  void Begin() {
    Finish();
    StartService();
    m_pmod = std::make_unique<CScriptModule>();
  }

  // The path by which the compiler opens a source file of the folder.
  std::string SourcePath(const std::string& strName = "test.ssc") const {
    return m_strFolder + "/" + strName;
  }
  // Writes a source file into the folder; returns its path.
  std::string WriteSource(const std::string& strName, const std::string& strText) {
    EXPECT_TRUE(m_sfFolder.Write(strName, strText)) << strName;
    return SourcePath(strName);
  }

  // Compiles the source into a fresh module as its one source file "test.ssc". The printed lines
  // go to m_astrErrors (and *pastrErrors); an exception out of the compile fails it.
  bool CompileSource(const std::string& strSource, std::vector<std::string>* pastrErrors = nullptr) {
    Begin();
    m_pmod->AttachSourceFile(WriteSource("test.ssc", strSource).c_str());
    return Captured([&] { return sccCompile(m_pmod.get()); }, pastrErrors);
  }
  bool Compile(const std::string& strSource) { return CompileSource(strSource); }

  // Compiles a text (a console line when bConsole) into a fresh module.
  bool CompileText(const std::string& strText, BOOL bConsole,
                   std::vector<std::string>* pastrErrors = nullptr) {
    Begin();
    const BOOL bWasConsole = scc_bConsoleCommand;
    scc_bConsoleCommand = bConsole;
    const bool bOK =
        Captured([&] { return sccCompile(m_pmod.get(), CString(strText.c_str())); }, pastrErrors);
    scc_bConsoleCommand = bWasConsole;
    return bOK;
  }

  // "<file>(<line>) : error : <message>" of the compiled source.
  std::string ErrorLine(INDEX iLine, const std::string& strMessage) const {
    return SourcePath() + "(" + std::to_string(iLine) + ") : error : " + strMessage;
  }

  // The first printed line that holds an error, or "" when none does.
  std::string FirstError() const {
    for (const std::string& str : m_astrErrors) {
      if (str.find(": error :") != std::string::npos) return str;
    }
    return "";
  }

  // The module's function of that name; null when it has none.
  CDataInstance* Function(const char* strName) const {
    for (INDEX i = 0; i < m_pmod->scm_apdiInstances.Count(); i++) {
      CDataInstance* pdi = m_pmod->scm_apdiInstances[i];
      if (pdi != nullptr && std::string(pdi->GetNameText()) == strName) return pdi;
    }
    return nullptr;
  }
  // The address of the module's function; -1 when it has none of that name.
  SLONG Address(const char* strName) const {
    CDataInstance* pdi = Function(strName);
    return pdi != nullptr ? pdi->di_slValue : -1;
  }
  SLONG FunctionAddress(const char* strName) const { return Address(strName); }

  // The code of a function: from its address to the next function's address or the end.
  std::string DisassembleFunction(const char* strName) const {
    const SLONG slBegin = Address(strName);
    if (slBegin < 0) return "";
    return vmDisassemble(*m_pmod, slBegin, NextAddress(slBegin)).c_str();
  }
  // The same, where the last body ends before the code-generation pass's closing OP_END.
  std::string Disassemble(const char* strName) const {
    const SLONG slBegin = Address(strName);
    if (slBegin < 0) return "";
    const SLONG slEnd = NextAddress(slBegin);
    std::string str = vmDisassemble(*m_pmod, slBegin, slEnd).c_str();
    if (slEnd < 0) {
      const size_t iEnd = str.find("OP_END");
      if (iEnd != std::string::npos) str = str.substr(0, str.rfind('\n', iEnd) + 1);
    }
    return str;
  }

  // The opcode names of a disassembly, in order (labels and operands left out).
  static std::vector<std::string> Opcodes(const std::string& strDisassembly) {
    std::vector<std::string> astr;
    for (const std::string& strLine : sccTestSplitLines(strDisassembly)) {
      const size_t iOp = strLine.find("OP_");
      if (iOp == std::string::npos) continue;
      const size_t iSpace = strLine.find(' ', iOp);
      astr.push_back(strLine.substr(iOp, iSpace == std::string::npos ? std::string::npos : iSpace - iOp));
    }
    return astr;
  }

  // The instruction lines (labels left out) that start with the opcode.
  static std::vector<std::string> InstructionsOf(const std::string& strDisassembly,
                                                 const std::string& strOpcode) {
    std::vector<std::string> astr;
    for (const std::string& strLine : sccTestSplitLines(strDisassembly)) {
      const size_t iOp = strLine.find(strOpcode);
      if (iOp == std::string::npos) continue;
      const size_t iAfter = iOp + strOpcode.size();
      if (iAfter < strLine.size() && strLine[iAfter] != ' ') continue;
      astr.push_back(strLine.substr(iOp));
    }
    return astr;
  }

  // Runs the function from its address with no arguments; the printed text, or the exception.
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
    return sccTestJoin(sccTestLines(conEndCapture()));
  }

  // Runs the module from its entry address; the printed text and how the run ended.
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
    if (so.so_bCompiled && m_pmod->scm_slEntryAddress >= 0) so.so_strOutput = Run(&so.so_iStop);
    return so;
  }

  // A class registered for the test (unregistered and deleted after it).
  CDataType* RegisterClass(const char* strName, const char* strBase, ULONG ulFlags = 0, SLONG slSize = 16) {
    CDataType* pdt = new CDataType_Struct(strName, 1, nullptr, CTypeID(strBase), ulFlags, slSize);
    mdRegister(pdt);
    m_apdtRegistered.push_back(pdt);
    return pdt;
  }

  CScratchFolder m_sfFolder{"scc_test_"};  // removed with the fixture, whatever the test did
  std::string m_strFolder;                 // the folder as the compiler opens its files
  std::unique_ptr<CScriptModule> m_pmod;
  std::vector<std::string> m_astrErrors;         // lines printed by the last compile
  std::vector<CDataType*> m_apdtRegistered;      // owned; unregistered after the test
  std::vector<CDataInstance*> m_apdiRegistered;  // owned; unregistered after the test
  bool m_bService = false;

 private:
  template <class F>
  bool Captured(F fnCompile, std::vector<std::string>* pastrErrors) {
    conBeginCapture();
    BOOL bOK = FALSE;
    try {
      bOK = fnCompile();
    } catch (const CException&) {
      bOK = FALSE;
    }
    conFlushLogs();
    m_astrErrors = sccTestLines(conEndCapture());
    if (pastrErrors != nullptr) *pastrErrors = m_astrErrors;
    return bOK != FALSE;
  }

  SLONG NextAddress(SLONG slBegin) const {
    SLONG slEnd = -1;
    for (INDEX i = 0; i < m_pmod->scm_apdiInstances.Count(); i++) {
      CDataInstance* pdi = m_pmod->scm_apdiInstances[i];
      if (pdi != nullptr && pdi->di_slValue > slBegin && (slEnd < 0 || pdi->di_slValue < slEnd)) {
        slEnd = pdi->di_slValue;
      }
    }
    return slEnd;
  }
};

}  // namespace DrovaneEngine
