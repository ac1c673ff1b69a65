// drovane_netsample_world: writes the network sample world from its script module, in the
// generic text form: two static lamps, two dynamic crates (each sliding towards one lamp) and a
// predicted ball, each already on its way (its Start has run). Avatars are not in the world:
// the host makes one for each client that joins.
//   drovane_netsample_world content/NetSample/NetSample.scm content/NetSample/NetSample.wld
// Run it from the repository root: the world names its script module by that path.
#include <cstdio>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Handles.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "startup/Engine.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"
#include "world/machine/ScriptModule.h"
#include "world/entities/World.h"

using namespace DrovaneEngine;

namespace {

template <class T>
void SetMember(CEntity* pen, const char* strMember, const T& v) {
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pen->mdGetDataType());
  const CDataType_StructMember* pdtsm = pdts->FindMemberByName(strMember);
  if (pdtsm == nullptr) ThrowF_t("A sample entity of %1 has no member %2.", pdts->GetNameText(), strMember);
  *reinterpret_cast<T*>(reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset()) = v;
}

CEntity* AddEntity(CResourceFile* prfModule, SLONG slClassID, const char* strName) {
  CEntityClass* pec = dynamic_cast<CEntityClass*>(prfModule->FindResourceByID(slClassID));
  if (pec == nullptr) ThrowF_t("The sample module declares no entity class %1.", slClassID);
  CEntityProperties* pep = pec->CreateEntityProperties();
  pep->ep_strName = strName;
  wldAddEntityProperties(pep, TRUE);
  pep->CreateEntity();
  CEntity* pen = pep->ep_penEntity;
  // A level keeps its entities apart from the properties they were made from.
  pep->ep_penEntity = nullptr;
  return pen;
}

void Start(CEntity* pen) {
  vmGenericFunctionCall_t(CMetaPointer(pen->mdGetDataType(), pen), "Start", nullptr, TRUE);
}

void MakeWorld(const char* strModule, const char* strWorld) {
  scc_bAllowCompile = TRUE;
  Ptr<CResource> pres = resObtainResource_t(CScriptModule::md_pdtDataType, strModule);
  resRegisterClassesInModule_t(static_cast<CScriptModule*>(pres.Get()));
  CResourceFile* prfModule = pres->GetResourceFile();

  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  CEntity* apenLamps[2];
  const char* const astrLamps[2] = {"Lamp A", "Lamp B"};
  for (INDEX i = 0; i < 2; i++) {
    apenLamps[i] = AddEntity(prfModule, 1, astrLamps[i]);
    SetMember(apenLamps[i], "nl_strName", CString(astrLamps[i]));
    SetMember(apenLamps[i], "nl_fBrightness", FLOAT(i) * 0.5f);
  }
  const struct {
    const char* strName;
    FLOAT fStep;
  } acrate[] = {{"Crate A", 0.5f}, {"Crate B", -0.25f}};
  CEntity* apenCrates[2];
  for (INDEX i = 0; i < 2; i++) {
    apenCrates[i] = AddEntity(prfModule, 2, acrate[i].strName);
    SetMember(apenCrates[i], "nc_strName", CString(acrate[i].strName));
    SetMember(apenCrates[i], "nc_fStep", acrate[i].fStep);
    SetMember(apenCrates[i], "nc_fX", FLOAT(i) * 4.0f);
    SetMember(apenCrates[i], "nc_hLamp", Handle<CEntity>(apenLamps[i]));
  }
  CEntity* penBall = AddEntity(prfModule, 3, "Ball");
  SetMember(penBall, "nb_strName", CString("Ball"));
  for (CEntity* pen : {apenLamps[0], apenLamps[1], apenCrates[0], apenCrates[1], penBall}) Start(pen);

  CResourceFile* prf = pwo->GetResourceFile();
  prf->SetTextForm(TRUE);
  prf->SaveFileAs_t(strWorld);
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
  conInfoF("Wrote %1.\n", strWorld);
}

void ToolMain() {
  if (corGetArgC() != 3) {
    fputs("Usage: drovane_netsample_world MODULE.scm WORLD.wld\n", stderr);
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

int main(int argc, char** argv) { return engRun(&ToolMain, argc, argv, "drovane_netsample_world"); }
