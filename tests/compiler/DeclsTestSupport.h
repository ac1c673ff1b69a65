// Shared helpers of the declaration and module-compile tests: the compiler tests' fixture with a
// running compiler and resource classes for components, and a compile of sources into a fresh
// module that captures its result, printed lines, thrown error and type dump.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "compiler/ModuleDump.h"
#include "tests/compiler/CompilerTestFixture.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

// What one module compile gave.
struct CModuleOutcome {
  bool mo_bOK = false;                    // sccCompile's result (false when it threw)
  bool mo_bThrown = false;                // an error left sccCompile
  std::string mo_strThrown;               // its description, folder removed
  std::vector<std::string> mo_astrLines;  // printed lines, folder removed, body stubs' lines dropped
  std::string mo_strDump;                 // sccDumpModuleTypes of the module afterwards
  std::unique_ptr<CScriptModule> mo_pmod;
};

// The line a compile error prints for the test source "test.ssc".
inline std::string sccDeclsErrorLine(INDEX iLine, const std::string& strMessage) {
  return "test.ssc(" + std::to_string(iLine) + ") : error : " + strMessage;
}

class CDeclsTest : public CCompilerTest {
 protected:
  void SetUp() override {
    CCompilerTest::SetUp();
    StartService();
    // Two resource classes and a plain class for components.
    m_pdtModel = RegisterClass("CDeclsTestModel", "CResource");
    m_pdtSound = RegisterClass("CDeclsTestSound", "CResource");
  }

  // The text without the private folder's prefix.
  std::string Unfolder(std::string str) const {
    const std::string strPrefix = m_strFolder + "/";
    for (size_t i = str.find(strPrefix); i != std::string::npos; i = str.find(strPrefix))
      str.erase(i, strPrefix.size());
    while (!str.empty() && str.back() == '\n') str.pop_back();
    return str;
  }

  // Compiles the files (paths as given) into a new module.
  CModuleOutcome CompileFiles(const std::vector<std::string>& astrPaths) {
    CModuleOutcome mo;
    mo.mo_pmod = std::make_unique<CScriptModule>();
    for (const std::string& str : astrPaths) mo.mo_pmod->AttachSourceFile(str.c_str());
    conBeginCapture();
    try {
      mo.mo_bOK = sccCompile(mo.mo_pmod.get()) != FALSE;
    } catch (const CException& ex) {
      mo.mo_bThrown = true;
      mo.mo_strThrown = Unfolder(ex.GetDescription());
    }
    const CStringArray astrLines = conEndCapture();
    for (INDEX i = 0; i < astrLines.Count(); i++) {
      const std::string str = Unfolder(astrLines[i].c_str());
      if (str.find("is not available in this build.") != std::string::npos) continue;
      mo.mo_astrLines.push_back(str);
    }
    mo.mo_strDump = sccDumpModuleTypes(*mo.mo_pmod).c_str();
    // The cursor must not stay on a module the test deletes.
    if (cdc_pmodCurrentModule == mo.mo_pmod.get()) cdc_pmodCurrentModule = nullptr;
    return mo;
  }

  // Compiles one source, written as "test.ssc".
  CModuleOutcome CompileSource(const std::string& strText) {
    return CompileFiles({WriteSource("test.ssc", strText)});
  }

  CDataType* m_pdtModel = nullptr;
  CDataType* m_pdtSound = nullptr;
};

// The module's printed error lines only (the parse-skip trace and empty lines dropped).
inline std::vector<std::string> sccDeclsErrorLines(const CModuleOutcome& mo) {
  std::vector<std::string> astr;
  for (const std::string& str : mo.mo_astrLines) {
    if (str.find(" : error : ") != std::string::npos) astr.push_back(str);
  }
  return astr;
}

}  // namespace DrovaneEngine
