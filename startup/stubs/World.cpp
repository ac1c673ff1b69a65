// Do-nothing stand-ins for the start-up calls into the parts of the world subsystem that are not
// built yet (simulation, projects, state manager, scripting domain, saved games), until that code exists.
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "startup/EngineDeclarations.h"
#include "startup/stubs/World.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareProject() {}
void mdDeclareSimulation() {}
void mdDeclareSimulationSettings() {}

Time _tmCurrentTime{0};

namespace {
CStateManager* _pstmCurrent = nullptr;  // not owned
CResetHook _rhStateManager([] {
  _pstmCurrent = nullptr;
  _tmCurrentTime = Time{0};
});
}  // namespace

CStateManager* stmGetStateManager() { return _pstmCurrent; }
void stmSetStateManager(CStateManager* pstm) { _pstmCurrent = pstm; }

CScriptingDomain::CScriptingDomain() : sd_pstmStateManager(new CStateManager) {}
CScriptingDomain::~CScriptingDomain() {
  if (_pstmCurrent == sd_pstmStateManager) {
    _pstmCurrent = nullptr;
  }
  delete sd_pstmStateManager;
}
void CScriptingDomain::Activate() { stmSetStateManager(sd_pstmStateManager); }
void CScriptingDomain::Deactivate() { stmSetStateManager(nullptr); }

void mdDeclareStateManager() {
  if (CStateManager::md_pdtDataType != nullptr && CStateManager::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CStateManager, "CStateManager", 1, "", 0);
  MD_END_CLASS();
}
void mdDeclareScriptingDomain() {
  if (CScriptingDomain::md_pdtDataType != nullptr && CScriptingDomain::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CScriptingDomain, "CScriptingDomain", 1, "", 0);
  MD_END_CLASS();
}
void mdDeclareWorldSaveData() {
  if (CWorldSaveData::md_pdtDataType != nullptr && CWorldSaveData::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CWorldSaveData, "CWorldSaveData", 1, "", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
