// The mechanism operations declared to the script language, and the mechanisms entity scripts
// give their entities, kept per entity by handle.
#include "physics/mechanisms/MechanismScript.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "collision/Hull.h"
#include "physics/Joint.h"
#include "physics/PhysicsDomain.h"
#include "physics/PhysicsScript.h"
#include "physics/joints/HingeJoint.h"
#include "physics/joints/SliderJoint.h"
#include "physics/joints/WheelJoint.h"
#include "physics/mechanisms/Mechanism.h"
#include "renderer/renderables/EntityRenderables.h"
#include "renderer/renderables/ModelRenderable.h"
#include "startup/NativeCall.h"
#include "world/entities/Entity.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

// Radians per degree: scripts pass degrees and the physics takes radians, so 90 becomes about
// 1.5708.
constexpr FLOAT DEGREES = 3.14159265f / 180.0f;

// One entry for each entity given a mechanism by mchEntityCreateMechanism. Mechanisms from
// mchEntityBuildMechanism are not entered here; their caller owns them.
struct CEntityMechanism {
  Handle<CEntity> em_hen;
  CMechanism* em_pmch = nullptr;         // owned
  // Lets mchDeleteEntityMechanismsOf pick out the mechanisms of one domain. Null when there was no
  // current world at the time of the build.
  CPhysicsDomain* em_ppd = nullptr;       // the domain of the world it was built in; not owned
};
// Adding or erasing an entry can move the others, so a pointer returned by Find must not be kept
// across either.
std::vector<CEntityMechanism> _mch_aemEntities;

// The mechanisms are made with mdNew, so they are released through the meta-data as well and not
// with a plain delete.
void DeleteMechanism(CMechanism* pmch) {
  if (pmch != nullptr) mdDelete(CMetaPointer(CMechanism::md_pdtDataType, pmch));
}

// Callers must rule out a null entity first: an entry whose entity is gone also yields null from
// its handle and would match it.
CEntityMechanism* Find(CEntity* pen) {
  for (CEntityMechanism& em : _mch_aemEntities) {
    if (em.em_hen.Get() == pen) return &em;
  }
  return nullptr;
}

// The mechanism the entity holds itself (built with mchEntityBuildMechanism into a member of
// its own, which a saved game keeps): found through its parts' hulls in the current world,
// which know their mechanism and ride on bodies of the entity.
CMechanism* HeldMechanism(CEntity* pen) {
  CWorld* pwo = wldGetCurrent();
  CPhysicsDomain* ppd = pwo != nullptr ? pwo->wo_ppdPhysics : nullptr;
  if (ppd == nullptr) return nullptr;
  // Goes through the bodies of the whole domain on each call, so the cost grows with the world and
  // not with the entity. If the entity has several such mechanisms, the one met first in body
  // order is returned. A mechanism whose hulls ride on no body is not found this way.
  for (INDEX i = 0; i < ppd->pd_cboBodies.Count(); i++) {
    CBody* pbo = ppd->pd_cboBodies.Pointer(i);
    if (pbo == nullptr || pbo->GetOwner() != pen) continue;
    // Looks only at the direct children of the body, and skips aspects that are not hulls and
    // hulls that belong to no mechanism.
    for (CAspect* pas = pbo->GetFirstChild(); pas != nullptr; pas = pas->GetNextSibling()) {
      const CHull* phu = dynamic_cast<const CHull*>(pas);
      if (phu != nullptr && phu->GetMechanism() != nullptr) return phu->GetMechanism();
    }
  }
  return nullptr;
}

// The entity's mechanism; null (after the sweep) for an entity that is gone or has none.
CMechanism* Mechanism(Handle<CEntity> hen) {
  // The sweep has to come before the lookup, because it erases entries and would leave a pointer
  // found earlier pointing at the wrong one.
  mchSweepEntityMechanisms();
  CEntity* pen = hen.Get();
  if (pen == nullptr) return nullptr;
  return mchGetEntityMechanism(pen);
}

// Mechanism and part names are compared as identifiers, so each name coming from a script passes
// through here first.
IDENT NameID(const CString& str) { return strConvertStringToID(str.c_str()); }

// FALSE as soon as one value is NaN or infinite. The setters below use it to turn down a script's
// numbers before they reach the bodies and joints, where a NaN would spread through later
// arithmetic.
BOOL AllFinite(std::initializer_list<FLOAT> af) {
  return std::all_of(af.begin(), af.end(), [](FLOAT f) { return std::isfinite(f); });
}

}  // namespace

// Asks the table first and searches the world's bodies only when the entity has no entry. An entry
// wins even if its build produced no parts, so the result can be a mechanism with a parts count of
// 0. This function does not sweep.
CMechanism* mchGetEntityMechanism(CEntity* pen) {
  if (pen == nullptr) return nullptr;
  CEntityMechanism* pem = Find(pen);
  return pem != nullptr ? pem->em_pmch : HeldMechanism(pen);
}

// Deletes the mechanisms whose entity no longer exists. Nothing here is told when an entity goes
// away, so the script functions call this on entry.
void mchSweepEntityMechanisms() {
  for (size_t i = 0; i < _mch_aemEntities.size();) {
    if (_mch_aemEntities[i].em_hen.Get() == nullptr) {
      CMechanism* pmch = _mch_aemEntities[i].em_pmch;
      // The entry goes before the mechanism is deleted, so nothing run by the deletion can find an
      // entry pointing at a half-destroyed object. The index stays put after an erase because the
      // next entry slides into its place: with entries A, B, C and B gone, C moves to index 1 and
      // is tested next.
      _mch_aemEntities.erase(_mch_aemEntities.begin() + std::ptrdiff_t(i));
      DeleteMechanism(pmch);
    } else {
      i++;
    }
  }
}

void mchDeleteEntityMechanismsOf(CPhysicsDomain* ppd) {
  // Needed because entries built without a world hold a null domain, and a null argument would
  // match all of those.
  if (ppd == nullptr) return;
  for (size_t i = 0; i < _mch_aemEntities.size();) {
    // The domain is only compared by address and never read here.
    if (_mch_aemEntities[i].em_ppd == ppd) {
      CMechanism* pmch = _mch_aemEntities[i].em_pmch;
      _mch_aemEntities.erase(_mch_aemEntities.begin() + std::ptrdiff_t(i));
      DeleteMechanism(pmch);
    } else {
      i++;
    }
  }
}

// Builds the named mechanism on the entity's model and keeps it in the table. A second call for
// the same entity runs CreateMechanism again on the same object, so there is never a second entry.
// When the build gives no parts the result is FALSE but the entry stays, ready for another
// attempt.
BOOL mchEntityCreateMechanism(Handle<CEntity> hen, CString strMechanism) {
  mchSweepEntityMechanisms();
  CEntity* pen = hen.Get();
  if (pen == nullptr) return FALSE;
  CModelRenderable* pmr = renGetEntityModel(pen);
  if (pmr == nullptr || pmr->GetModel() == nullptr) {
    conErrorF("mchEntityCreateMechanism: the entity has no model; give it one with renEntitySetModel first.\n");
    return FALSE;
  }
  CWorld* pwo = wldGetCurrent();
  CEntityMechanism* pem = Find(pen);
  // A new object is made only for an entity without an entry. The reference from emplace_back
  // stays valid to the end of this function because nothing is added or erased after it.
  if (pem == nullptr) {
    CMechanism* pmch = static_cast<CMechanism*>(mdNew(CMechanism::md_pdtDataType).mp_pObject);
    if (pmch == nullptr) return FALSE;
    CEntityMechanism& em = _mch_aemEntities.emplace_back();
    em.em_hen = hen;
    em.em_pmch = pmch;
    pem = &em;
  }
  // Set on each call, not just the first, since the entity may be rebuilt while another world is
  // current.
  pem->em_ppd = pwo != nullptr ? pwo->wo_ppdPhysics : nullptr;
  pem->em_pmch->CreateMechanism(NameID(strMechanism), pmr);
  // CreateMechanism returns nothing, so success is read from the number of parts.
  return pem->em_pmch->GetPartsCount() > 0;
}

// Like mchEntityCreateMechanism, but the mechanism is handed to the caller, who owns it and must
// delete it; neither the sweep nor mchEntityDeleteMechanism touches it. The other entity functions
// still reach it through HeldMechanism, as long as its hulls ride on the entity's bodies in the
// current world.
CMechanism* mchEntityBuildMechanism(Handle<CEntity> hen, CString strMechanism) {
  mchSweepEntityMechanisms();
  CEntity* pen = hen.Get();
  if (pen == nullptr) return nullptr;
  CModelRenderable* pmr = renGetEntityModel(pen);
  if (pmr == nullptr || pmr->GetModel() == nullptr) {
    conErrorF("mchEntityBuildMechanism: the entity has no model; give it one with renEntitySetModel first.\n");
    return nullptr;
  }
  CMechanism* pmch = static_cast<CMechanism*>(mdNew(CMechanism::md_pdtDataType).mp_pObject);
  if (pmch == nullptr) return nullptr;
  pmch->CreateMechanism(NameID(strMechanism), pmr);
  if (pmch->GetPartsCount() == 0) {
    // The build said why; nothing of it is left.
    DeleteMechanism(pmch);
    return nullptr;
  }
  return pmch;
}

// Deletes only a mechanism kept in the table; one held by the entity itself is left alone. Nothing
// happens for an entity that is gone or has no entry.
void mchEntityDeleteMechanism(Handle<CEntity> hen) {
  mchSweepEntityMechanisms();
  CEntity* pen = hen.Get();
  // The null test sits in the loop condition, so a dead handle runs no iteration. Returning after
  // the first match is enough, because creation adds an entry only when Find gives none.
  for (size_t i = 0; pen != nullptr && i < _mch_aemEntities.size(); i++) {
    if (_mch_aemEntities[i].em_hen.Get() != pen) continue;
    CMechanism* pmch = _mch_aemEntities[i].em_pmch;
    _mch_aemEntities.erase(_mch_aemEntities.begin() + std::ptrdiff_t(i));
    DeleteMechanism(pmch);
    return;
  }
}

// Position in world units and angles in degrees. FALSE means no mechanism, a value that is not
// finite, or a refusal by SetAbsPlacement itself; only the second prints a message here.
BOOL mchEntitySetPlacement(Handle<CEntity> hen, FLOAT fX, FLOAT fY, FLOAT fZ, FLOAT fHeading, FLOAT fPitch,
                           FLOAT fBanking) {
  CMechanism* pmch = Mechanism(hen);
  if (pmch == nullptr) return FALSE;
  if (!AllFinite({fX, fY, fZ, fHeading, fPitch, fBanking})) {
    conErrorF("mchEntitySetPlacement: a value is not a finite number; the mechanism stays where it is.\n");
    return FALSE;
  }
  // The Euler vector is ordered heading, pitch, banking. A heading of 90 with the other two at 0
  // goes in as (1.5708, 0, 0).
  const QuatVect qv{mthEulerToQuaternion(Vector3f{fHeading * DEGREES, fPitch * DEGREES, fBanking * DEGREES}),
                    Vector3f{fX, fY, fZ}};
  return pmch->SetAbsPlacement(qv, 0);
}

void mchEntityEvaluateAnimation(Handle<CEntity> hen) {
  if (CMechanism* pmch = Mechanism(hen)) pmch->EvaluateAnimation();
}

void mchEntitySetVelocity(Handle<CEntity> hen, Vector3f vVelocity) {
  CMechanism* pmch = Mechanism(hen);
  if (pmch == nullptr) return;
  // The mechanism remembers the velocity in mch_vVelocity, and the motion handler multiplies it by
  // the elapsed time to place the root bone while blending, so a NaN let in here would also show
  // in the model.
  if (!AllFinite({vVelocity.x, vVelocity.y, vVelocity.z})) {
    conErrorF("mchEntitySetVelocity: a value is not a finite number; the velocity is kept.\n");
    return;
  }
  pmch->SetVelocity(vVelocity);
}

// FALSE covers both a mechanism at rest and an entity without one; a script that must tell them
// apart can check that mchEntityGetMass is not 0.
BOOL mchEntityIsActive(Handle<CEntity> hen) {
  CMechanism* pmch = Mechanism(hen);
  return pmch != nullptr && pmch->IsActive();
}

FLOAT mchEntityGetMass(Handle<CEntity> hen) {
  CMechanism* pmch = Mechanism(hen);
  return pmch != nullptr ? pmch->GetMass() : 0.0f;
}

// Falls back without a message to the entity's own position when there is no mechanism or no part
// of that name, and to the origin when the entity is gone. A misspelt part name therefore looks
// like a part sitting exactly at the entity.
Vector3f mchEntityGetPartPosition(Handle<CEntity> hen, CString strPart) {
  CMechanism* pmch = Mechanism(hen);
  CEntity* pen = hen.Get();
  const Vector3f vEntity = pen != nullptr ? pen->GetAbsPlacement().v : Vector3f{0.0f, 0.0f, 0.0f};
  if (pmch == nullptr) return vEntity;
  const IDENT id = NameID(strPart);
  for (INDEX i = 0; i < pmch->GetPartsCount(); i++) {
    // The first part with the name wins. The position is that of the part itself, with the aspect
    // offset taken off, and not the centre of its body.
    if (pmch->mch_aptMechanismParts[i].mp_idPartName == id) return pmch->mch_aptMechanismParts[i].GetAbsPlacement().v;
  }
  return vEntity;
}

namespace {

// The joint of the part, reported when the mechanism has none there.
CJoint* PartJoint(Handle<CEntity> hen, const CString& strPart, const char* strFunction) {
  CMechanism* pmch = Mechanism(hen);
  // A missing mechanism gives null without a message, while a missing joint is reported under the
  // calling function's name. Callers just return on null in both cases.
  if (pmch == nullptr) return nullptr;
  CJoint* pjo = pmch->GetJoint(NameID(strPart));
  if (pjo == nullptr) conErrorF("%1: the mechanism has no joint at part %2.\n", strFunction, strArg(strPart, "q"));
  return pjo;
}

}  // namespace

// Sets the motor of a hinge, a slider or a wheel's drive. For hinge and wheel fSpeed is in degrees
// a second, for a slider it is a linear speed and is not converted. Other joint types are reported
// and left unchanged.
void mchEntitySetJointMotor(Handle<CEntity> hen, CString strPart, FLOAT fSpeed, FLOAT fForce) {
  CJoint* pjo = PartJoint(hen, strPart, "mchEntitySetJointMotor");
  if (pjo == nullptr) return;
  if (!AllFinite({fSpeed, fForce})) {
    conErrorF("mchEntitySetJointMotor: a value is not a finite number; the motor is kept.\n");
    return;
  }
  if (CHingeJoint* pjh = dynamic_cast<CHingeJoint*>(pjo)) {
    // Overwrites the target angle that mchEntitySetJointAngle may have left, since for a hinge
    // both functions work on this same limit. The speed follows in radians: 180 becomes about
    // 3.1416 a second.
    pjh->jo_jolAxisLimit.jol_fDesiredPosition = -3e38f;
    pjh->jo_jolAxisLimit.SetAngVelocity(fSpeed * DEGREES);
    pjh->jo_jolAxisLimit.SetForce(fForce);
  } else if (CSliderJoint* pjs = dynamic_cast<CSliderJoint*>(pjo)) {
    pjs->jo_jolAxisLimit.SetDesiredLinPosition(-3e38f);
    pjs->jo_jolAxisLimit.SetLinVelocity(fSpeed);
    pjs->jo_jolAxisLimit.SetForce(fForce);
  } else if (CWheelJoint* pjw = dynamic_cast<CWheelJoint*>(pjo)) {
    // A wheel's motor works on the drive limit while its angle is set on the steer limit, so
    // driving and steering do not overwrite each other.
    pjw->jo_jolDriveLimit.jol_fDesiredPosition = -3e38f;
    pjw->jo_jolDriveLimit.SetAngVelocity(fSpeed * DEGREES);
    pjw->jo_jolDriveLimit.SetForce(fForce);
  } else {
    conErrorF("mchEntitySetJointMotor: the joint at part %1 has no motor.\n", strArg(strPart, "q"));
    return;
  }
  // Reached only after a limit was changed. The bodies are activated so that a mechanism at rest
  // takes up the new motor setting.
  pjo->ActivateBodies();
}

// Turns a hinge about its axis, or a wheel about its steering axis, towards an angle in degrees. A
// slider has no angle and ends in the error message.
void mchEntitySetJointAngle(Handle<CEntity> hen, CString strPart, FLOAT fDegrees, FLOAT fForce) {
  CJoint* pjo = PartJoint(hen, strPart, "mchEntitySetJointAngle");
  if (pjo == nullptr) return;
  if (!AllFinite({fDegrees, fForce})) {
    conErrorF("mchEntitySetJointAngle: a value is not a finite number; the joint is kept.\n");
    return;
  }
  CJointLimit* pjol = nullptr;
  // Two separate tests, not an else chain: pjol stays null if neither cast succeeds, and the
  // wheel's choice would stand if both did.
  if (CHingeJoint* pjh = dynamic_cast<CHingeJoint*>(pjo)) pjol = &pjh->jo_jolAxisLimit;
  if (CWheelJoint* pjw = dynamic_cast<CWheelJoint*>(pjo)) pjol = &pjw->jo_jolSteerLimit;
  if (pjol == nullptr) {
    conErrorF("mchEntitySetJointAngle: the joint at part %1 turns to no angle.\n", strArg(strPart, "q"));
    return;
  }
  // A speed limit on the way there of one turn a second unless one was set.
  if (pjol->jol_fVelocity == 0.0f) pjol->jol_fVelocity = 360.0f * DEGREES;
  // A target of 30 degrees is stored as about 0.5236 radians. A speed already present in the limit
  // is kept, so the joint moves there at that speed and not at the default of one turn a second.
  pjol->SetDesiredAngPosition(fDegrees * DEGREES);
  pjol->SetForce(fForce);
  pjo->ActivateBodies();
}

// Called at the end of mdDeclareMechanism. The guard looks up the first operation declared below,
// so that one must stay in the list under this exact name, or a repeated call would declare
// everything again.
void phyDeclareMechanismScriptOperations() {
  if (mdFindDataByName("CMechanism::EvaluateAnimation") != nullptr) return;
  CDataType* pdt = CMechanism::md_pdtDataType;
  const CMetaArgumentDeclaration v = {"Vector3f", "v"};
  // The return and argument types are plain strings that the compiler does not compare with the
  // C++ signature. Whoever changes a method's parameters must change its line here too, or a
  // script will pass arguments the native stub does not expect.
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

  // The entity functions take a handle, not a pointer, so a script can still call them after the
  // entity is gone; they then find null and do nothing or return their fallback value.
  const char* HEN = "Handle<CEntity>";
  mdDeclareFunction("mchEntityCreateMechanism", "BOOL", {{HEN, "hen"}, {"CString", "strMechanism"}}, 0, 0, "",
                    vmNativeStubAddress<&mchEntityCreateMechanism>());
  // The raw CMechanism pointer lets a script store the result in a member of its entity and call
  // the operations declared above on it directly.
  mdDeclareFunction("mchEntityBuildMechanism", "CMechanism*", {{HEN, "hen"}, {"CString", "strMechanism"}}, 0, 0, "",
                    vmNativeStubAddress<&mchEntityBuildMechanism>());
  mdDeclareFunction("mchEntityDeleteMechanism", "void", {{HEN, "hen"}}, 0, 0, "",
                    vmNativeStubAddress<&mchEntityDeleteMechanism>());
  // The names must keep the order of the C++ parameters: position first, then heading, pitch and
  // banking.
  mdDeclareFunction("mchEntitySetPlacement", "BOOL",
                    {{HEN, "hen"},
                     {"FLOAT", "fX"},
                     {"FLOAT", "fY"},
                     {"FLOAT", "fZ"},
                     {"FLOAT", "fHeading"},
                     {"FLOAT", "fPitch"},
                     {"FLOAT", "fBanking"}},
                    0, 0, "", vmNativeStubAddress<&mchEntitySetPlacement>());
  mdDeclareFunction("mchEntityEvaluateAnimation", "void", {{HEN, "hen"}}, 0, 0, "",
                    vmNativeStubAddress<&mchEntityEvaluateAnimation>());
  mdDeclareFunction("mchEntitySetVelocity", "void", {{HEN, "hen"}, {"Vector3f", "vVelocity"}}, 0, 0, "",
                    vmNativeStubAddress<&mchEntitySetVelocity>());
  mdDeclareFunction("mchEntityIsActive", "BOOL", {{HEN, "hen"}}, 0, 0, "", vmNativeStubAddress<&mchEntityIsActive>());
  mdDeclareFunction("mchEntityGetMass", "FLOAT", {{HEN, "hen"}}, 0, 0, "", vmNativeStubAddress<&mchEntityGetMass>());
  mdDeclareFunction("mchEntityGetPartPosition", "Vector3f", {{HEN, "hen"}, {"CString", "strPart"}}, 0, 0, "",
                    vmNativeStubAddress<&mchEntityGetPartPosition>());
  mdDeclareFunction("mchEntitySetJointMotor", "void",
                    {{HEN, "hen"}, {"CString", "strPart"}, {"FLOAT", "fSpeed"}, {"FLOAT", "fForce"}}, 0, 0, "",
                    vmNativeStubAddress<&mchEntitySetJointMotor>());
  mdDeclareFunction("mchEntitySetJointAngle", "void",
                    {{HEN, "hen"}, {"CString", "strPart"}, {"FLOAT", "fDegrees"}, {"FLOAT", "fForce"}}, 0, 0, "",
                    vmNativeStubAddress<&mchEntitySetJointAngle>());
}

}  // namespace DrovaneEngine
