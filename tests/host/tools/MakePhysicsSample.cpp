// drovane_physicssample_world: writes the physics sample's generated files in the generic text
// form: the models that name the sample's hand-written mechanism holder, and the world.
//   Box.mdl    the unit cube (Cube.bmf, imported from Cube.obj), with the holder
//              PhysicsSample.mch (the boxes, the floor and the door stretch it)
//   Car.mdl    no mesh of its own: the cube stretched to the chassis and four wheels
//              (Wheel.mdl, imported from Wheel.obj) as children, with the same holder
//   PhysicsSample.wld  a floor 100 x 1 x 100 (top at y = 0), Box01 .. Box20 stacked at x = -5,
//              z = 0, the car at x = 5 facing +z, the door hinged at x = 15, the camera
//   drovane_physicssample_world content/PhysicsSample/PhysicsSample.scm content/PhysicsSample
// Run it from the repository root: the files name each other by those paths.
#include <cstdio>
#include <string>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaData.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "physics/mechanisms/MechanismTemplate.h"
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

void SaveText_t(CResource* pres, const std::string& strFile) {
  Ptr<CResourceFile> prf(new CResourceFile);
  prf->RegisterResource(pres, -1);
  prf->SetTextForm(TRUE);
  try {
    prf->SaveFileAs_t(strFile.c_str());
  } catch (const CException&) {
    prf->RemoveResource(pres);
    throw;
  }
  prf->RemoveResource(pres);
  conInfoF("Wrote %1.\n", strFile.c_str());
}

template <class T>
Ptr<T> Obtain_t(const std::string& strFile) {
  Ptr<CResource> pres = resObtainResource_t(T::md_pdtDataType, strFile.c_str());
  return Ptr<T>(static_cast<T*>(pres.Get()));
}

CModelConfigChild* NewChild(const char* strName, CModelConfiguration* pmc, const Vector3f& vAt,
                            const Vector3f& vStretch) {
  CModelConfigChild* pmcc = mdlCreateChild();
  mdlSetChildName(pmcc, strConvertStringToID(strName));
  mdlSetChildModel(pmcc, pmc);
  mdlSetChildOffset(pmcc, QuatVect{Quaternion4f::Identity(), vAt});
  mdlSetChildStretch(pmcc, vStretch);
  return pmcc;
}

void WriteModels_t(const std::string& strFolder) {
  Ptr<CMechanismTemplateHolder> pmth = Obtain_t<CMechanismTemplateHolder>(strFolder + "/PhysicsSample.mch");
  Ptr<CMesh> pmsh = Obtain_t<CMesh>(strFolder + "/Cube.bmf");

  Ptr<CModelConfiguration> pmcBox(mdlCreateModelConfiguration());
  mdlModelConfigAddMesh(pmcBox.Get(), pmsh.Get());
  mdlSetMechanismHolder(pmcBox.Get(), pmth.Get());
  mdlModelConfigurationSetBoundingBox(pmcBox.Get(), Box3f{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f});
  SaveText_t(pmcBox.Get(), strFolder + "/Box.mdl");

  // The children as the mechanism's parts stand when it is built: the wheels' centres 0.3 m
  // below the chassis's, 1.15 m to its sides and 1.4 m to its ends.
  Ptr<CModelConfiguration> pmcCube = Obtain_t<CModelConfiguration>(strFolder + "/Box.mdl");
  Ptr<CModelConfiguration> pmcWheel = Obtain_t<CModelConfiguration>(strFolder + "/Wheel.mdl");
  Ptr<CModelConfiguration> pmcCar(mdlCreateModelConfiguration());
  mdlSetMechanismHolder(pmcCar.Get(), pmth.Get());
  mdlModelConfigurationAddChild(pmcCar.Get(), NewChild("Chassis", pmcCube.Get(), {0.0f, 0.0f, 0.0f}, {2.0f, 0.5f, 4.0f}));
  const struct {
    const char* strName;
    FLOAT fX, fZ;
  } aWheels[] = {{"WheelFL", 1.15f, 1.4f}, {"WheelFR", -1.15f, 1.4f}, {"WheelRL", 1.15f, -1.4f}, {"WheelRR", -1.15f, -1.4f}};
  for (const auto& w : aWheels) {
    mdlModelConfigurationAddChild(pmcCar.Get(), NewChild(w.strName, pmcWheel.Get(), {w.fX, -0.3f, w.fZ}, {1.0f, 1.0f, 1.0f}));
  }
  mdlModelConfigurationSetBoundingBox(pmcCar.Get(), Box3f{-1.3f, -0.7f, -2.0f, 1.3f, 0.25f, 2.0f});
  SaveText_t(pmcCar.Get(), strFolder + "/Car.mdl");
}

CEntity* AddProp(CResourceFile* prfModule, const char* strName, const char* strModel, const char* strMechanism,
                 const Vector3f& vAt, const Vector3f& vStretch) {
  CEntity* pen = AddEntity(prfModule, 1, strName);
  SetMember(pen, "psp_strModel", CString(strModel));
  SetMember(pen, "psp_strMechanism", CString(strMechanism));
  SetMember(pen, "psp_fX", vAt.x);
  SetMember(pen, "psp_fY", vAt.y);
  SetMember(pen, "psp_fZ", vAt.z);
  SetMember(pen, "psp_fStretchX", vStretch.x);
  SetMember(pen, "psp_fStretchY", vStretch.y);
  SetMember(pen, "psp_fStretchZ", vStretch.z);
  return pen;
}

void WriteWorld_t(const std::string& strModule, const std::string& strFolder) {
  scc_bAllowCompile = TRUE;
  Ptr<CResource> pres = resObtainResource_t(CScriptModule::md_pdtDataType, strModule.c_str());
  resRegisterClassesInModule_t(static_cast<CScriptModule*>(pres.Get()));
  CResourceFile* prfModule = pres->GetResourceFile();
  const std::string strBox = strFolder + "/Box.mdl";

  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  AddProp(prfModule, "Floor", strBox.c_str(), "Floor", {0.0f, -0.5f, 0.0f}, {100.0f, 1.0f, 100.0f});
  for (INDEX i = 0; i < 20; i++) {
    char achName[16];
    snprintf(achName, sizeof(achName), "Box%02d", int(i + 1));
    AddProp(prfModule, achName, strBox.c_str(), "Box", {-5.0f, 0.5f + FLOAT(i), 0.0f}, {1.0f, 1.0f, 1.0f});
  }
  // The chassis's centre 0.7 m up: the wheels' centres (0.3 m below it) at their radius.
  CEntity* penCar = AddEntity(prfModule, 2, "Car");
  SetMember(penCar, "psc_fX", 5.0f);
  SetMember(penCar, "psc_fY", 0.7f);
  SetMember(penCar, "psc_fZ", 0.0f);
  SetMember(penCar, "psc_fWheelSpeed", 286.478897f);  // 5 radians a second
  SetMember(penCar, "psc_fWheelForce", 2000.0f);
  SetMember(penCar, "psc_fDriveFrom", 1.0f);
  SetMember(penCar, "psc_fDriveTo", 9.0f);
  // The door stands a centimetre over the floor, its hinge at x = 15.
  CEntity* penDoor = AddEntity(prfModule, 3, "Door");
  SetMember(penDoor, "psd_fX", 15.5f);
  SetMember(penDoor, "psd_fY", 1.01f);
  SetMember(penDoor, "psd_fZ", 0.0f);
  SetMember(penDoor, "psd_fOpenAt", 2.0f);
  SetMember(penDoor, "psd_fAngle", 90.0f);
  SetMember(penDoor, "psd_fForce", 500.0f);
  CEntity* penCamera = AddEntity(prfModule, 4, "Camera");
  SetMember(penCamera, "pscm_fX", 5.0f);
  SetMember(penCamera, "pscm_fY", 7.0f);
  SetMember(penCamera, "pscm_fZ", 24.0f);
  SetMember(penCamera, "pscm_fHeading", 0.0f);
  SetMember(penCamera, "pscm_fPitch", -12.0f);

  const std::string strWorld = strFolder + "/PhysicsSample.wld";
  CResourceFile* prf = pwo->GetResourceFile();
  prf->SetTextForm(TRUE);
  prf->SaveFileAs_t(strWorld.c_str());
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
  conInfoF("Wrote %1.\n", strWorld.c_str());
}

void ToolMain() {
  if (corGetArgC() != 3) {
    fputs("Usage: drovane_physicssample_world MODULE.scm FOLDER\n", stderr);
    corSetExitCode(2);
    return;
  }
  try {
    WriteModels_t(corGetArgV(2));
    WriteWorld_t(corGetArgV(1), corGetArgV(2));
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    corSetExitCode(1);
  }
}

}  // namespace

int main(int argc, char** argv) { return engRun(&ToolMain, argc, argv, "drovane_physicssample_world"); }
