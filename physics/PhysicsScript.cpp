// The game-facing operations of bodies, joints and joint limits, declared to the script
// language as functions of their classes.
#include "physics/PhysicsScript.h"

#include <initializer_list>

#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"
#include "startup/NativeCall.h"

namespace DrovaneEngine {

namespace {

// A member function of a declared class: a function type in the class's function list and its
// named instance, whose address is the adapter.
void DeclareOperation(CDataType* pdt, const char* strName, const char* strResult,
                      std::initializer_list<CMetaArgumentDeclaration> aArguments, void* pAdapter) {
  // The cast is unchecked: pdt must already point to the type of a declared class or struct. Its
  // function list and its name are both used below, so a null pointer or another kind of type is
  // not caught here.
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
  // The type carries the owning class, the bare function name and the result type, each type given
  // as a CTypeID. Nothing compares these strings with the C++ method behind pAdapter, which
  // arrives as a plain void pointer, so they must be kept in step by hand.
  CDataType_Function* pdtf = new CDataType_Function(CTypeID(pdts), strName, CTypeID(strResult), 0);
  // Stored last argument first.
  for (auto it = aArguments.end(); it != aArguments.begin();) {
    // The iterator starts one past the last argument, so it steps back before it is read. An empty
    // list ends the loop at once and leaves a function without arguments.
    --it;
    pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(it->mad_strType), it->mad_strName));
  }
  // There is no check for an earlier function of the same name: a repeated call would go through
  // Add and mdRegisterData again. The pointer is used once more below as the type of the named
  // instance, so both refer to the same object.
  pdts->dts_cdtFunctions.Add(pdtf);
  // The class prefix keeps equal method names apart: "SetForce" is declared for two classes and
  // becomes "CBody::SetForce" and "CJointLimit::SetForce".
  const CString strFull = strPrintF("%1::%2", pdts->GetName(), strName);
  mdRegisterData(new CDataInstance(strFull.c_str(), pAdapter, CTypeID(pdtf), 0));
}

}  // namespace

// Gives other source files the same path as the file-local helper, so their operations get the
// same argument order and instance names.
void phyDeclareOperation(CDataType* pdt, const char* strName, const char* strResult,
                         std::initializer_list<CMetaArgumentDeclaration> aArguments, void* pAdapter) {
  DeclareOperation(pdt, strName, strResult, aArguments, pAdapter);
}

// Runs after the declaration of CBody, because the class's type pointer is read here and used at
// once. To add an operation, give its result and argument types exactly as the C++ method has
// them.
void phyDeclareBodyScriptOperations() {
  CDataType* pdt = CBody::md_pdtDataType;
  // Shared by the six setters and adders that take one vector; each braced list holds its own
  // copy.
  const CMetaArgumentDeclaration v = {"Vector3f", "v"};
  // The method is a template argument, so renaming or removing it in CBody stops the build,
  // whereas a wrong type string still compiles.
  DeclareOperation(pdt, "AddForce", "void", {v}, vmNativeStubAddress<&CBody::AddForce>());
  DeclareOperation(pdt, "AddTorque", "void", {v}, vmNativeStubAddress<&CBody::AddTorque>());
  DeclareOperation(pdt, "SetForce", "void", {v}, vmNativeStubAddress<&CBody::SetForce>());
  DeclareOperation(pdt, "SetTorque", "void", {v}, vmNativeStubAddress<&CBody::SetTorque>());
  DeclareOperation(pdt, "GetForce", "Vector3f", {}, vmNativeStubAddress<&CBody::GetForce>());
  DeclareOperation(pdt, "GetTorque", "Vector3f", {}, vmNativeStubAddress<&CBody::GetTorque>());
  // Both arguments are Vector3f, so only the names tell them apart. They are listed in call order
  // and stored reversed: vImpulse is added first, then vPoint.
  DeclareOperation(pdt, "AddImpulse", "void", {{"Vector3f", "vPoint"}, {"Vector3f", "vImpulse"}},
                   vmNativeStubAddress<&CBody::AddImpulse>());
  DeclareOperation(pdt, "SetVelocity", "void", {v}, vmNativeStubAddress<&CBody::SetVelocity>());
  DeclareOperation(pdt, "SetAngVelocity", "void", {v}, vmNativeStubAddress<&CBody::SetAngVelocity>());
  DeclareOperation(pdt, "GetVelocity", "Vector3f", {}, vmNativeStubAddress<&CBody::GetVelocity>());
  DeclareOperation(pdt, "GetAngVelocity", "Vector3f", {}, vmNativeStubAddress<&CBody::GetAngVelocity>());
  DeclareOperation(pdt, "GetMass", "FLOAT", {}, vmNativeStubAddress<&CBody::GetMass>());
  // The script name differs from the C++ one: scripts see SetMassProperties, and the adapter calls
  // SetMassPropertiesOf.
  DeclareOperation(pdt, "SetMassProperties", "void", {{"CPrimitiveDesc", "pd"}, {"FLOAT", "fMass"}},
                   vmNativeStubAddress<&CBody::SetMassPropertiesOf>());
  DeclareOperation(pdt, "CanHaveTorque", "BOOL", {}, vmNativeStubAddress<&CBody::CanHaveTorque>());
  DeclareOperation(pdt, "CanHaveForce", "BOOL", {}, vmNativeStubAddress<&CBody::CanHaveForce>());
  DeclareOperation(pdt, "SetFrictionMultiplier", "void", {{"FLOAT", "f"}},
                   vmNativeStubAddress<&CBody::SetFrictionMultiplier>());
  DeclareOperation(pdt, "SetBounceMultiplier", "void", {{"FLOAT", "f"}},
                   vmNativeStubAddress<&CBody::SetBounceMultiplier>());
  DeclareOperation(pdt, "GetDynamicDOF", "INDEX", {}, vmNativeStubAddress<&CBody::GetDynamicDOF>());
  DeclareOperation(pdt, "IsAffectedByGravity", "BOOL", {}, vmNativeStubAddress<&CBody::IsAffectedByGravity>());
  DeclareOperation(pdt, "SetGravityOff", "void", {}, vmNativeStubAddress<&CBody::SetGravityOff>());
  DeclareOperation(pdt, "SetGravityOn", "void", {}, vmNativeStubAddress<&CBody::SetGravityOn>());
  DeclareOperation(pdt, "EnableQuickSleep", "void", {}, vmNativeStubAddress<&CBody::EnableQuickSleep>());
  DeclareOperation(pdt, "DisableQuickSleep", "void", {}, vmNativeStubAddress<&CBody::DisableQuickSleep>());
  DeclareOperation(pdt, "IsQuickSleep", "BOOL", {}, vmNativeStubAddress<&CBody::IsQuickSleep>());
  DeclareOperation(pdt, "EnableDamping", "void", {}, vmNativeStubAddress<&CBody::EnableDamping>());
  DeclareOperation(pdt, "DisableDamping", "void", {}, vmNativeStubAddress<&CBody::DisableDamping>());
  DeclareOperation(pdt, "IsDamping", "BOOL", {}, vmNativeStubAddress<&CBody::IsDamping>());
  DeclareOperation(pdt, "SetSleptFlag", "void", {}, vmNativeStubAddress<&CBody::SetSleptFlag>());
  DeclareOperation(pdt, "RemoveSleptFlag", "void", {}, vmNativeStubAddress<&CBody::RemoveSleptFlag>());
  DeclareOperation(pdt, "IsSleptFlagSet", "BOOL", {}, vmNativeStubAddress<&CBody::IsSleptFlagSet>());
  DeclareOperation(pdt, "SetRandomFriction", "void", {}, vmNativeStubAddress<&CBody::SetRandomFriction>());
  DeclareOperation(pdt, "RemoveRandomFriction", "void", {}, vmNativeStubAddress<&CBody::RemoveRandomFriction>());
  DeclareOperation(pdt, "IsUsingRandomFriction", "BOOL", {},
                   vmNativeStubAddress<&CBody::IsUsingRandomFriction>());
  DeclareOperation(pdt, "IsKinematic", "BOOL", {}, vmNativeStubAddress<&CBody::IsKinematic>());
  DeclareOperation(pdt, "IsHybrid", "BOOL", {}, vmNativeStubAddress<&CBody::IsHybrid>());
  DeclareOperation(pdt, "IsDynamic", "BOOL", {}, vmNativeStubAddress<&CBody::IsDynamic>());
  DeclareOperation(pdt, "IsActive", "BOOL", {}, vmNativeStubAddress<&CBody::IsActive>());
}

// Needs CJoint declared first, as the body operations need CBody. The functions go into the list
// of CJoint itself, not of a particular joint type.
void phyDeclareJointScriptOperations() {
  CDataType* pdt = CJoint::md_pdtDataType;
  DeclareOperation(pdt, "SetEnabled", "void", {{"BOOL", "b"}}, vmNativeStubAddress<&CJoint::SetEnabled>());
  DeclareOperation(pdt, "IsEnabled", "BOOL", {}, vmNativeStubAddress<&CJoint::IsEnabled>());
  DeclareOperation(pdt, "SetBreakForce", "void", {{"FLOAT", "f"}}, vmNativeStubAddress<&CJoint::SetBreakForce>());
  DeclareOperation(pdt, "GetBreakForce", "FLOAT", {}, vmNativeStubAddress<&CJoint::GetBreakForce>());
  DeclareOperation(pdt, "ActivateBodies", "void", {}, vmNativeStubAddress<&CJoint::ActivateBodies>());
  DeclareOperation(pdt, "SetDesiredPosition", "void", {{"QuatVect", "qvRel"}},
                   vmNativeStubAddress<&CJoint::SetDesiredPosition>());
}

// Needs CJointLimit declared first. The stops, their softness and the bounce get no function here;
// the operations cover the motor and its state.
void phyDeclareJointLimitScriptOperations() {
  CDataType* pdt = CJointLimit::md_pdtDataType;
  const CMetaArgumentDeclaration f = {"FLOAT", "f"};
  // Stores the motor's force limit in jol_fFmax; it does not itself apply a force.
  DeclareOperation(pdt, "SetForce", "void", {f}, vmNativeStubAddress<&CJointLimit::SetForce>());
  DeclareOperation(pdt, "SetAngVelocity", "void", {f}, vmNativeStubAddress<&CJointLimit::SetAngVelocity>());
  DeclareOperation(pdt, "SetDesiredAngPosition", "void", {f},
                   vmNativeStubAddress<&CJointLimit::SetDesiredAngPosition>());
  // The two linear setters only store their value, in jol_fVelocity and jol_fDesiredPosition, and
  // leave both angular flags as they were.
  DeclareOperation(pdt, "SetLinVelocity", "void", {f}, vmNativeStubAddress<&CJointLimit::SetLinVelocity>());
  DeclareOperation(pdt, "SetDesiredLinPosition", "void", {f},
                   vmNativeStubAddress<&CJointLimit::SetDesiredLinPosition>());
  // Only the angular queries are declared; their linear counterparts in CJointLimit return a
  // constant FALSE. A newly made limit answers TRUE here and FALSE to IsAngVelocitySet, from the
  // defaults of the two fields.
  DeclareOperation(pdt, "IsSetSameAngPosition", "BOOL", {},
                   vmNativeStubAddress<&CJointLimit::IsSetSameAngPosition>());
  DeclareOperation(pdt, "IsAngVelocitySet", "BOOL", {}, vmNativeStubAddress<&CJointLimit::IsAngVelocitySet>());
}

}  // namespace DrovaneEngine
