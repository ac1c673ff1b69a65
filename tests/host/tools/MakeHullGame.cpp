// Writes a world for the host's save-and-load test: balls of a script entity class, each
// owning a dynamic body and a sphere hull on it, dropped in a heap onto a floor box that an
// entity of the same class owns without a body, so that hulls touch each other and the floor
// at every step once they land.
//   drovane_hull_game MODULE.scm WORLD.wld
// Run it from the game's root: the world names its script module by that path.
#include <cstdio>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaData.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "collision/hulls/PrimitiveHull.h"
#include "host/HostProject.h"
#include "startup/Engine.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/entities/World.h"
#include "world/machine/ScriptModule.h"

using namespace DrovaneEngine;

namespace {

template <class T>
void SetMember(CEntity* pen, const char* strMember, const T& v) {
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pen->mdGetDataType());
  const CDataType_StructMember* pdtsm = pdts->FindMemberByName(strMember);
  if (pdtsm == nullptr) ThrowF_t("The ball class has no member %1.", strMember);
  *reinterpret_cast<T*>(reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset()) = v;
}

CEntity* NewEntity(CEntityClass* pec, const char* strName) {
  CEntityProperties* pep = pec->CreateEntityProperties();
  pep->ep_strName = strName;
  wldAddEntityProperties(pep, TRUE);
  pep->CreateEntity();
  CEntity* pen = pep->ep_penEntity;
  // A level keeps its entities apart from the properties they were made from.
  pep->ep_penEntity = nullptr;
  SetMember(pen, "hb_strName", CString(strName));
  return pen;
}

// A hull on a body rides on it as the body's child aspect.
CPrimitiveHull* NewHull(CEntity* pen, PrimitiveType prt, const Vector3f& vSize, const Vector3f& vAt, CAspect* pasBody) {
  CPrimitiveHull* phu = new CPrimitiveHull;
  CPrimitiveDesc pd;
  pd.pd_prtType = prt;
  pd.pd_fSizeX = vSize.x;
  pd.pd_fSizeY = vSize.y;
  pd.pd_fSizeZ = vSize.z;
  phu->SetPrimitive(pd);
  phu->SetOwner(pen);
  if (pasBody != nullptr) {
    phu->SetParent(pasBody);
    phu->SetRelPlacement(QuatVect::Identity());
    phu->SetBody(reinterpret_cast<CBody*>(pasBody));
  } else {
    phu->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), vAt});
  }
  phu->Initialize();
  if (pasBody != nullptr) phu->Activate();
  return phu;
}

void MakeWorld(const char* strModule, const char* strWorld) {
  scc_bAllowCompile = TRUE;
  drovane_host::hpDeclareGameFunctions();
  Ptr<CResource> pres = resObtainResource_t(CScriptModule::md_pdtDataType, strModule);
  resRegisterClassesInModule_t(static_cast<CScriptModule*>(pres.Get()));
  CEntityClass* pec = dynamic_cast<CEntityClass*>(pres->GetResourceFile()->FindResourceByID(1));
  if (pec == nullptr) ThrowF_t("%1 declares no entity class 1.", strModule);

  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  CEntity* penFloor = NewEntity(pec, "Floor");
  SetMember(penFloor, "hb_phuOwned", NewHull(penFloor, PRT_BOX, {40.0f, 1.0f, 40.0f}, {0.0f, -0.5f, 0.0f}, nullptr));
  // A heap of balls a little apart, each column a little aside, so they roll off each other.
  static const char* const astrNames[] = {"Ann", "Bob", "Cid", "Dee", "Eve", "Fay"};
  for (INDEX i = 0; i < 6; i++) {
    CEntity* pen = NewEntity(pec, astrNames[i]);
    const Vector3f vAt{0.3f * FLOAT(i % 2) - 0.1f * FLOAT(i / 2), 1.0f + 1.1f * FLOAT(i), 0.2f * FLOAT(i % 3)};
    // The body by its declared type: this tool sees physics only through the meta-data (a
    // CDynamicBody is a CBody is a CAspect, one object at one address).
    CDataType* pdtBody = mdFindByName("CDynamicBody");
    if (pdtBody == nullptr) ThrowF_t("CDynamicBody is not declared.");
    CAspect* pasBody = static_cast<CAspect*>(mdNew_t(pdtBody).mp_pObject);
    pasBody->SetOwner(pen);
    pasBody->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), vAt});
    pasBody->Initialize();
    CBody* pbo = reinterpret_cast<CBody*>(pasBody);
    SetMember(pen, "hb_pbo", pbo);
    SetMember(pen, "hb_phu", NewHull(pen, PRT_SPHERE, {1.0f, 1.0f, 1.0f}, vAt, pasBody));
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
    fputs("Usage: drovane_hull_game MODULE.scm WORLD.wld\n", stderr);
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

int main(int argc, char** argv) { return engRun(&ToolMain, argc, argv, "drovane_hull_game"); }
