// Writes a world for the host's physics trace tests: props of a script entity class, each
// owning a body and a hull on it, made in an order that is not their names' order: a ball that
// falls onto a crate and tumbles off it, a crate that settles on the floor and sleeps, a ball
// that drifts without gravity and stays awake, and a ball whose entity has no name. The floor is
// a box hull that an entity of the same class owns without a body.
//   drovane_trace_world MODULE.scm WORLD.wld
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
#include "physics/Body.h"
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
  if (pdtsm == nullptr) ThrowF_t("The prop class has no member %1.", strMember);
  *reinterpret_cast<T*>(reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset()) = v;
}

// An entity named strName ("" for none).
CEntity* NewEntity(CEntityClass* pec, const char* strName) {
  CEntityProperties* pep = pec->CreateEntityProperties();
  pep->ep_strName = strName;
  wldAddEntityProperties(pep, TRUE);
  pep->CreateEntity();
  CEntity* pen = pep->ep_penEntity;
  // A level keeps its entities apart from the properties they were made from.
  pep->ep_penEntity = nullptr;
  return pen;
}

// A hull on a body rides on it as the body's child aspect; one without a body stands at vAt.
CPrimitiveHull* NewHull(CEntity* pen, PrimitiveType prt, const Vector3f& vSize, const Vector3f& vAt,
                        CBody* pbo) {
  CPrimitiveHull* phu = new CPrimitiveHull;
  CPrimitiveDesc pd;
  pd.pd_prtType = prt;
  pd.pd_fSizeX = vSize.x;
  pd.pd_fSizeY = vSize.y;
  pd.pd_fSizeZ = vSize.z;
  phu->SetPrimitive(pd);
  phu->SetOwner(pen);
  if (pbo != nullptr) {
    phu->SetParent(pbo);
    phu->SetRelPlacement(QuatVect::Identity());
    phu->SetBody(pbo);
  } else {
    phu->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), vAt});
  }
  phu->Initialize();
  if (pbo != nullptr) phu->Activate();
  return phu;
}

// A prop with a dynamic body of mass 1 at vAt and a hull of the kind on it.
CBody* NewProp(CEntityClass* pec, const char* strName, PrimitiveType prt, const Vector3f& vAt) {
  CEntity* pen = NewEntity(pec, strName);
  CBody* pbo = new CDynamicBody;
  pbo->SetOwner(pen);
  pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), vAt});
  pbo->Initialize();
  SetMember(pen, "tp_pbo", pbo);
  SetMember(pen, "tp_phu", NewHull(pen, prt, {1.0f, 1.0f, 1.0f}, vAt, pbo));
  return pbo;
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
  SetMember(penFloor, "tp_phuOwned",
            NewHull(penFloor, PRT_BOX, {40.0f, 1.0f, 40.0f}, {0.0f, -0.5f, 0.0f}, nullptr));
  // The ball lands off the crate's centre, so both tumble before they settle.
  NewProp(pec, "Zed", PRT_SPHERE, {0.3f, 2.5f, 0.2f});
  NewProp(pec, "Crate", PRT_BOX, {0.0f, 0.6f, 0.0f});
  CBody* pboDrifter = NewProp(pec, "Drifter", PRT_SPHERE, {-10.0f, 5.0f, 0.0f});
  pboDrifter->SetGravityOff();
  pboDrifter->bo_vVelocity = Vector3f{1.0f, 0.0f, -0.5f};
  NewProp(pec, "Amy", PRT_SPHERE, {5.0f, 0.5f, 5.0f});
  NewProp(pec, "", PRT_SPHERE, {-5.0f, 1.5f, -5.0f});
  CResourceFile* prf = pwo->GetResourceFile();
  prf->SetTextForm(TRUE);
  prf->SaveFileAs_t(strWorld);
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
  conInfoF("Wrote %1.\n", strWorld);
}

void ToolMain() {
  if (corGetArgC() != 3) {
    fputs("Usage: drovane_trace_world MODULE.scm WORLD.wld\n", stderr);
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

int main(int argc, char** argv) { return engRun(&ToolMain, argc, argv, "drovane_trace_world"); }
