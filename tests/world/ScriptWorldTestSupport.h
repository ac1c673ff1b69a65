// A world test whose entity classes come from script text: the compiler's service runs while the
// test compiles, and each compiled module is held by a resource file of the test's own.
#pragma once

#include <vector>

#include "WorldTestSupport.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace wldtest {

class CScriptWorldTest : public CWorldTest {
 protected:
  void SetUp() override {
    CWorldTest::SetUp();
    vmGetVirtualMachine();
  }
  void TearDown() override {
    // The world's script objects go first, then the compiler, then the modules' files.
    wldSetCurrent(nullptr);
    wldDestroyWorld(m_pwo);
    m_pwo = wldCreateWorld();
    if (m_bCompilerRunning) sccStopCompilerService();
    if (m_prf != nullptr) m_prf->RemRef();
    m_prf = nullptr;
    for (auto it = m_aprfEarlier.rbegin(); it != m_aprfEarlier.rend(); ++it) (*it)->RemRef();
    m_aprfEarlier.clear();
    cdc_pmodCurrentModule = nullptr;
    CWorldTest::TearDown();
  }
  // Compiles the text into a new module held by m_prf (named strFileName when given); every
  // message the compile prints fails the test.
  CScriptModule* Compile(const char* strSource, const char* strFileName = nullptr) {
    sccStartCompilerService();
    m_bCompilerRunning = true;
    CScriptModule* psm = new CScriptModule;
    if (m_prf != nullptr) m_aprfEarlier.push_back(m_prf);
    m_prf = new CResourceFile;
    m_prf->AddRef();
    if (strFileName != nullptr) m_prf->SetFileName(strFileName);
    m_prf->RegisterResource(psm, -1);
    conBeginCapture();
    const BOOL bOK = sccCompile(psm, CString(strSource));
    conFlushLogs();
    const CStringArray astr = conEndCapture();
    for (INDEX i = 0; i < astr.Count(); i++) ADD_FAILURE() << astr[i].c_str();
    EXPECT_TRUE(bOK);
    return psm;
  }

  CResourceFile* m_prf = nullptr;  // holds the module compiled last
  std::vector<CResourceFile*> m_aprfEarlier;  // the modules compiled before it, released with it
  bool m_bCompilerRunning = false;
};

}  // namespace wldtest
