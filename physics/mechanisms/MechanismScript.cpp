// The mechanism operations declared to the script language.
#include "physics/mechanisms/MechanismScript.h"

#include "Core/MetaDeclare.h"
#include "physics/PhysicsScript.h"
#include "physics/mechanisms/Mechanism.h"
#include "scriptabi/NativeCall.h"

namespace DrovaneEngine {

void phyDeclareMechanismScriptOperations() {
  if (mdFindDataByName("CMechanism::EvaluateAnimation") != nullptr) return;
  CDataType* pdt = CMechanism::md_pdtDataType;
  const CMetaArgumentDeclaration v = {"Vector3f", "v"};
  phyDeclareOperation(pdt, "EvaluateAnimation", "void", {}, vmNativeStubAddress<&CMechanism::EvaluateAnimation>());
  phyDeclareOperation(pdt, "TeleportKinematicParts", "void", {},
                      vmNativeStubAddress<&CMechanism::TeleportKinematicParts>());
  phyDeclareOperation(pdt, "StopKinematicParts", "void", {}, vmNativeStubAddress<&CMechanism::StopKinematicParts>());
  phyDeclareOperation(pdt, "SetAbsPlacement", "BOOL", {{"QuatVect", "qvPlacement"}, {"ULONG", "ulFlags"}},
                      vmNativeStubAddress<&CMechanism::SetAbsPlacement>());
  phyDeclareOperation(pdt, "GetVelocity", "Vector3f", {}, vmNativeStubAddress<&CMechanism::GetVelocity>());
  phyDeclareOperation(pdt, "SetVelocity", "void", {v}, vmNativeStubAddress<&CMechanism::SetVelocity>());
  phyDeclareOperation(pdt, "IsActive", "BOOL", {}, vmNativeStubAddress<&CMechanism::IsActive>());
  phyDeclareOperation(pdt, "Activate", "void", {}, vmNativeStubAddress<&CMechanism::Activate>());
  phyDeclareOperation(pdt, "Deactivate", "void", {}, vmNativeStubAddress<&CMechanism::Deactivate>());
  phyDeclareOperation(pdt, "EnableQuickSleeping", "void", {}, vmNativeStubAddress<&CMechanism::EnableQuickSleeping>());
  phyDeclareOperation(pdt, "EnableDamping", "void", {}, vmNativeStubAddress<&CMechanism::EnableDamping>());
  phyDeclareOperation(pdt, "DisableDamping", "void", {}, vmNativeStubAddress<&CMechanism::DisableDamping>());
  phyDeclareOperation(pdt, "SetGravityOff", "void", {}, vmNativeStubAddress<&CMechanism::SetGravityOff>());
  phyDeclareOperation(pdt, "SetGravityOn", "void", {}, vmNativeStubAddress<&CMechanism::SetGravityOn>());
  phyDeclareOperation(pdt, "SetFrictionMultiplier", "void", {{"FLOAT", "f"}},
                      vmNativeStubAddress<&CMechanism::SetFrictionMultiplier>());
  phyDeclareOperation(pdt, "SetBuoyancyMultiplier", "void", {{"FLOAT", "f"}},
                      vmNativeStubAddress<&CMechanism::SetBuoyancyMultiplier>());
  phyDeclareOperation(pdt, "SetCategory", "void", {{"IDENT", "id"}}, vmNativeStubAddress<&CMechanism::SetCategory>());
  phyDeclareOperation(pdt, "GetMass", "FLOAT", {}, vmNativeStubAddress<&CMechanism::GetMass>());
  phyDeclareOperation(pdt, "GetPartsCount", "INDEX", {}, vmNativeStubAddress<&CMechanism::GetPartsCount>());
  phyDeclareOperation(pdt, "GetRootBody", "CBody*", {}, vmNativeStubAddress<&CMechanism::GetRootBody>());
  phyDeclareOperation(pdt, "GetBody", "CBody*", {{"IDENT", "idPart"}}, vmNativeStubAddress<&CMechanism::GetBody>());
  phyDeclareOperation(pdt, "GetJoint", "CJoint*", {{"IDENT", "idPart"}}, vmNativeStubAddress<&CMechanism::GetJoint>());
}

}  // namespace DrovaneEngine
