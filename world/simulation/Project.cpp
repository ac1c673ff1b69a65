// The project, the current project instance and the messages sent to it; the declarations of
// the game start parameters, the project and the project instance.
#include "world/simulation/Project.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "world/WorldDeclarationUnits.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {
// Messages, session requests and project changes all go through these two variables. A non-null
// instance must stay alive while it is set here, because priSendMessage and priSetCurrent call
// straight through the pointer.
CProjectInstance* _ppriCurrent = nullptr;  // not owned
Ptr<CProject> _pprjProject;
// Clears the pointer directly, so the old instance gets no OnUnsetCurrent on a reset.
CResetHook _rhProject([] {
  _ppriCurrent = nullptr;
  _pprjProject = nullptr;
});
}  // namespace

CDataType* CProject::mdGetDataType() const { return md_pdtDataType; }
CDataType* CProjectInstance::mdGetDataType() const { return md_pdtDataType; }

CProjectInstance::~CProjectInstance() {
  CSimulation* psim = pri_psimSimulation;
  // Detached before Stop, so code reached from there no longer finds the simulation through this
  // instance.
  pri_psimSimulation = nullptr;
  if (psim != nullptr) {
    psim->Stop();
    try {
      // Throws when psim is still the current simulation. An exception leaving a destructor would
      // terminate the process, so it is logged and deletion goes on.
      simRemoveSimulation_t(psim);
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
    }
    // Mirrors simAddNewSimulation, which creates through the metadata when the type is registered
    // and with plain new otherwise.
    if (CSimulation::md_pdtDataType != nullptr && CSimulation::md_pdtDataType->IsRegistered()) {
      mdDelete(CMetaPointer(CSimulation::md_pdtDataType, psim));
    } else {
      delete psim;
    }
  }
  pri_pprjProject = nullptr;
}

CProjectInstance* priGetCurrent() { return _ppriCurrent; }

// During OnUnsetCurrent priGetCurrent still gives the old instance; during OnSetCurrent it gives
// the new one. Passing the instance that is already current runs both calls on it.
void priSetCurrent(CProjectInstance* ppri) {
  if (_ppriCurrent != nullptr) {
    _ppriCurrent->OnUnsetCurrent();
  }
  _ppriCurrent = ppri;
  if (ppri != nullptr) {
    ppri->OnSetCurrent();
  }
}

void priSendMessage(const CString& strMessage, const CVariantList* pvlArgs) {
  if (_ppriCurrent != nullptr) {
    _ppriCurrent->HandleMessage(strMessage, pvlArgs);
  }
}

CEnumeratedSession* priGetEnumeratedSession() {
  CEnumeratedSession* pes = _ppriCurrent != nullptr ? _ppriCurrent->GetEnumeratedSession() : nullptr;
  if (pes == nullptr) {
    // Nothing to describe: the enumeration answers nobody rather than send an empty record.
    conErrorF("The game gives no session description; the enumeration request is not answered.\n");
  }
  return pes;
}

void wldSetProject(CProject* pprj) { _pprjProject = pprj; }
void wldUnsetProject() { _pprjProject = nullptr; }
CProject* wldGetProject() { return _pprjProject.Get(); }

void mdDeclareProject() {
  // This one type stands for all three: once it is registered, CProject and CProjectInstance are
  // skipped too.
  if (CBaseGameParams::md_pdtDataType != nullptr && CBaseGameParams::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  {
    MD_BEGIN_CLASS(CBaseGameParams, "CBaseGameParams", 3, "", 0);
    _md_decl.SetExtraIdentifier("CBaseTestRunParams");
    MD_MEMBER(bgp_strWorld, "CString", "World filename", "", SMF_BROWSE);
    MD_MEMBER(bgp_qvStartPos, "QuatVect", "Start pos", "", 0);
    MD_MEMBER(bgp_strCommands, "CString", "Commands", "", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CProject, "CProject", 1, "CResource", DTF_ABSTRACT);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CProjectInstance, "CProjectInstance", 1, "", DTF_ABSTRACT);
    MD_END_CLASS();
  }
}

}  // namespace DrovaneEngine
