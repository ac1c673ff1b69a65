// Writes the sample world: two walkers of the sample script module, which set out by themselves
// when the world starts, as a world file in the generic text form.
//   drovane_sample_world content/Sample.scm content/Sample.wld
// Run it from the repository root: the world names its script module by that path.
#include <cstdio>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "host/HostProject.h"
#include "startup/Engine.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/ScriptModule.h"
#include "world/entities/World.h"

using namespace DrovaneEngine;

namespace {

template <class T>
void SetMember(CEntity* pen, const char* strMember, const T& v) {
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pen->mdGetDataType());
  const CDataType_StructMember* pdtsm = pdts->FindMemberByName(strMember);
  if (pdtsm == nullptr) ThrowF_t("The sample entity has no member %1.", strMember);
  *reinterpret_cast<T*>(reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset()) = v;
}

void MakeWorld(const char* strModule, const char* strWorld) {
  scc_bAllowCompile = TRUE;
  // The sample's scripts call the game's functions.
  drovane_host::hpDeclareGameFunctions();
  Ptr<CResource> pres = resObtainResource_t(CScriptModule::md_pdtDataType, strModule);
  resRegisterClassesInModule_t(static_cast<CScriptModule*>(pres.Get()));
  CEntityClass* pec = dynamic_cast<CEntityClass*>(pres->GetResourceFile()->FindResourceByID(1));
  if (pec == nullptr) ThrowF_t("%1 declares no entity class 1.", strModule);

  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  const struct {
    const char* strName;
    FLOAT fPace;
  } awalker[] = {{"Ann", 0.75f}, {"Bob", 1.25f}};
  for (const auto& w : awalker) {
    CEntityProperties* pep = pec->CreateEntityProperties();
    pep->ep_strName = w.strName;
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    CEntity* pen = pep->ep_penEntity;
    SetMember(pen, "sw_strName", CString(w.strName));
    SetMember(pen, "sw_fPace", w.fPace);
    // A level keeps its entities apart from the properties they were made from.
    pep->ep_penEntity = nullptr;
  }
  CResourceFile* prf = pwo->GetResourceFile();
  prf->SetTextForm(TRUE);
  prf->SaveFileAs_t(strWorld);
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
  conInfoF("Wrote %1.\n", strWorld);
}

void ToolMain() {
  if (corGetArgC() != 3) {
    fputs("Usage: drovane_sample_world MODULE.scm WORLD.wld\n", stderr);
    corSetExitCode(2);
    return;
  }
  try {
    MakeWorld(corGetArgV(1), corGetArgV(2));
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    corSetExitCode(1);
  }
}

}  // namespace

int main(int argc, char** argv) { return engRun(&ToolMain, argc, argv, "drovane_sample_world"); }
