// Bodies: registration with the physics domain, waking and sleeping along joints, the forces
// and velocities a game sets, the three kinds and their declarations.
#include "physics/Body.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "collision/Hull.h"
#include "physics/Inertia.h"
#include "physics/Joint.h"
#include "physics/PhysicsDomain.h"
#include "physics/PhysicsScript.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "startup/Engine.h"
#include "world/entities/Entity.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {

// The squared change below which a new velocity is ignored (a change of at most 0.00316).
constexpr FLOAT VELOCITY_CHANGE_EPSILON2 = 9.9856e-6f;

BOOL IsFinite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
BOOL IsPositive(FLOAT f) { return std::isfinite(f) && f > 0.0f; }

CPhysicsDomain* CurrentDomain() {
  CWorld* pwo = wldGetCurrent();
  return pwo != nullptr ? pwo->wo_ppdPhysics : nullptr;
}

// The owner as a warning names it.
CString OwnerName(CEntity* pen) {
  if (pen == nullptr) return CString("a body without owner");
  return strPrintF("entity %1 (%2)", pen->en_ulEntityID, pen->mdGetName());
}

// The joint list's walk past joint pjo for body pbo.
CJoint* NextOf(CJoint* pjo, CBody* pbo) { return pjo->GetNextInBody(pbo); }

}  // namespace

CBody::CBody() { as_ulFlags &= ~ULONG(ASF_DAMPING); }

CBody::~CBody() {
  if (!bo_bJointsChecked) {
    bo_pjoFirst = nullptr;  // a read that failed: the list may name joints already gone
  }
  // Unlink takes the joint off the head of the list (a joint that does not list this body as
  // an end cannot be removed that way, so the list is cut there instead).
  while (bo_pjoFirst != nullptr) {
    CJoint* pjo = bo_pjoFirst;
    if (pjo->jo_pboSrc != this && pjo->jo_pboDst != this) {
      bo_pjoFirst = nullptr;
      break;
    }
    pjo->Unlink();
    if (bo_pjoFirst == pjo) {
      bo_pjoFirst = nullptr;  // not reachable through its own ends: cut
    }
  }
  for (CAspect* pas = GetFirstChild(); pas != nullptr; pas = pas->GetNextSibling()) {
    if (CHull* phu = dynamic_cast<CHull*>(pas)) {
      phu->SetBody(nullptr);
    }
  }
  if (bo_ppdDomain != nullptr) {
    bo_ppdDomain->RemBody(this);
  }
  if (as_ulFlags & ASF_ACTIVE) {
    Deactivate();
  }
  bo_ppdDomain = nullptr;
  hvDismissPointer(this);
}

void CBody::KeepMassPositive(BOOL bInertia) {
  if (!IsPositive(bo_fMass)) {
    conWarningF("Body of %1 had mass %2; it becomes 1.\n", OwnerName(as_penOwner), bo_fMass);
    bo_fMass = 1.0f;
  }
  if (bInertia && !(IsPositive(bo_vI.x) && IsPositive(bo_vI.y) && IsPositive(bo_vI.z))) {
    conWarningF("Body of %1 had inertia (%2, %3, %4); what is not positive becomes 1.\n", OwnerName(as_penOwner),
                bo_vI.x, bo_vI.y, bo_vI.z);
    if (!IsPositive(bo_vI.x)) bo_vI.x = 1.0f;
    if (!IsPositive(bo_vI.y)) bo_vI.y = 1.0f;
    if (!IsPositive(bo_vI.z)) bo_vI.z = 1.0f;
  }
}

void CBody::CutDamagedJointList() {
  // Every joint of the list must have this body as an end, and the list must end.
  std::unordered_set<CJoint*> setSeen;
  CJoint* pjoPrev = nullptr;
  for (CJoint* pjo = bo_pjoFirst; pjo != nullptr; pjo = NextOf(pjo, this)) {
    const BOOL bMine = pjo->jo_pboSrc == this || pjo->jo_pboDst == this;
    if (!bMine || setSeen.count(pjo) != 0) {
      conErrorF("The joint list of the body of %1 is damaged; it was cut.\n", OwnerName(as_penOwner));
      if (pjoPrev == nullptr) {
        bo_pjoFirst = nullptr;
      } else if (pjoPrev->jo_pboSrc == this) {
        pjoPrev->jo_pjoNextInSrc = nullptr;
      } else {
        pjoPrev->jo_pjoNextInDst = nullptr;
      }
      return;
    }
    setSeen.insert(pjo);
    pjoPrev = pjo;
  }
}

void CBody::mdPostRead(CMetaPointer mp) {
  CAspect::mdPostRead(mp);
  bo_iClusterIndex = -1;
  as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED);  // the mark of a step, never of a file
  KeepMassPositive(!IsKinematic() && !IsHybrid());
  auto keep = [this](Vector3f& v, const char* strWhat) {
    if (!IsFinite(v)) {
      conErrorF("The %1 of the body of %2 is not finite; it becomes 0.\n", strWhat, OwnerName(as_penOwner));
      v = Vector3f{0.0f, 0.0f, 0.0f};
    }
  };
  keep(bo_vVelocity, "velocity");
  keep(bo_vAngVelocity, "angular velocity");
  keep(bo_vForce, "force");
  keep(bo_vTorque, "torque");
  if (bo_iDof != 3 && bo_iDof != 6) {
    conErrorF("The body of %1 had %2 degrees of freedom; it gets those of its kind.\n", OwnerName(as_penOwner),
              bo_iDof);
    bo_iDof = dynamic_cast<CHybridBody*>(this) != nullptr ? 3 : 6;
  }
  CutDamagedJointList();
  bo_bJointsChecked = TRUE;
}

void CBody::mdRead_t(CMetaFrame& mf) {
  bo_bJointsChecked = FALSE;
  mdReadObjectDefault_t(mf);
}

void CBody::mdPostCopy(CMetaPointer) {
  // The copy keeps the sleep state and the place in the wake order that the copied domain's
  // list gives it; it does not wake merely because it was copied.
  bo_iClusterIndex = -1;
  const BOOL bWasActive = (as_ulFlags & ASF_ACTIVE) != 0;
  as_ulFlags &= ~(ULONG(ASF_CLUSTERACTIVATED) | ULONG(ASF_ACTIVE) | ULONG(ASF_ADDEDTODOMAIN));
  bo_ppdDomain = nullptr;
  CutDamagedJointList();
  CPhysicsDomain* ppd = CurrentDomain();
  if (ppd == nullptr) {
    return;
  }
  CAspect::Initialize();
  ppd->AddCopiedBody(this);
  if (ppd->pd_cboActiveBodies.IsMember(this)) {
    as_ulFlags |= ASF_ACTIVE;
  } else if (bWasActive) {
    ActivateOne();  // copied alone into a world: awake as its original was, last in the order
  }
}

void CBody::Initialize() {
  CAspect::Initialize();
  CPhysicsDomain* ppd = bo_ppdDomain != nullptr ? bo_ppdDomain : CurrentDomain();
  if (ppd == nullptr) {
    return;
  }
  ppd->AddBody(this);
  Activate();
}

void CBody::OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) {
  CAspect::OnMoved(qvOld, qvNew);
  Activate();
}

// The body's own part of a wake: into the active list and its hulls awake.
void CBody::ActivateOne() {
  if (as_ulFlags & ASF_ACTIVE) {
    return;
  }
  as_ulFlags |= ASF_ACTIVE;
  bo_ppdDomain->AddActiveBody(this);
  CAspect::Activate();
}

void CBody::Activate() {
  // Depth first along the joints, as a recursion would go: a body's jointed bodies (each
  // joint's destination, then its source) wake before the body itself joins the active list.
  // ASF_CLUSTERACTIVATED, set on the way in, makes every body of the group run once. The walk
  // keeps its own stack, so a chain of any length wakes. A body outside any domain is never
  // awake and ends the walk.
  if ((as_ulFlags & ASF_CLUSTERACTIVATED) || bo_ppdDomain == nullptr) {
    return;
  }
  struct CFrame {
    CBody* fr_pbo;
    CJoint* fr_pjo;   // the joint being visited
    INDEX fr_iEnd;    // 0: its destination next, 1: its source next, 2: go on to the next joint
  };
  thread_local std::vector<CFrame> _afrStack;
  const size_t ctBase = _afrStack.size();  // a hull's wake may wake bodies again
  as_ulFlags |= ASF_CLUSTERACTIVATED;
  _afrStack.push_back({this, bo_pjoFirst, 0});
  while (_afrStack.size() > ctBase) {
    CFrame& fr = _afrStack.back();
    if (fr.fr_pjo == nullptr) {
      CBody* pbo = fr.fr_pbo;
      _afrStack.pop_back();
      pbo->ActivateOne();
      continue;
    }
    CBody* pboNext = nullptr;
    if (fr.fr_iEnd == 0) {
      pboNext = fr.fr_pjo->jo_pboDst;
      fr.fr_iEnd = 1;
    } else if (fr.fr_iEnd == 1) {
      pboNext = fr.fr_pjo->jo_pboSrc;
      fr.fr_iEnd = 2;
    } else {
      fr.fr_pjo = NextOf(fr.fr_pjo, fr.fr_pbo);
      fr.fr_iEnd = 0;
      continue;
    }
    if (pboNext == nullptr || pboNext == fr.fr_pbo || (pboNext->as_ulFlags & ASF_CLUSTERACTIVATED) ||
        pboNext->bo_ppdDomain == nullptr) {
      continue;
    }
    pboNext->as_ulFlags |= ASF_CLUSTERACTIVATED;
    _afrStack.push_back({pboNext, pboNext->bo_pjoFirst, 0});  // may move fr: not used after this
  }
}

void CBody::Deactivate() {
  if (!(as_ulFlags & ASF_ACTIVE)) {
    return;
  }
  as_ulFlags &= ~(ULONG(ASF_ACTIVE) | ULONG(ASF_CLUSTERACTIVATED));
  as_ulFlags |= ASF_JUSTSLEPT;
  if (bo_ppdDomain != nullptr) {
    bo_ppdDomain->RemoveActiveBody(this);
  }
  CAspect::Deactivate();
}

void CBody::SetVelocity(const Vector3f& v) {
  if (!IsFinite(v)) {
    corLogGuardBreach();
    return;
  }
  const Vector3f d = v - bo_vVelocity;
  if (Dot(d, d) <= VELOCITY_CHANGE_EPSILON2) {
    return;
  }
  bo_vVelocity = v;
  Activate();
}

void CBody::SetAngVelocity(const Vector3f& v) {
  if (!IsFinite(v)) {
    corLogGuardBreach();
    return;
  }
  const Vector3f d = v - bo_vAngVelocity;
  if (Dot(d, d) <= VELOCITY_CHANGE_EPSILON2) {
    return;
  }
  bo_vAngVelocity = v;
  Activate();
}

void CBody::SetTorque(const Vector3f& v) {
  if (!IsFinite(v)) {
    corLogGuardBreach();
    return;
  }
  bo_vTorque = v;
  Activate();
}

void CBody::SetForce(const Vector3f& v) {
  if (!IsFinite(v)) {
    corLogGuardBreach();
    return;
  }
  bo_vForce = v;
  Activate();
}

void CBody::AddTorque(const Vector3f& v) {
  if (!IsFinite(v)) {
    corLogGuardBreach();
    return;
  }
  bo_vTorque += v;
  Activate();
}

void CBody::AddForce(const Vector3f& v) {
  if (!IsFinite(v)) {
    corLogGuardBreach();
    return;
  }
  bo_vForce += v;
  Activate();
}

void CBody::AddImpulse(const Vector3f& vPoint, const Vector3f& vImpulse) {
  const FLOAT fStep = simGetStep();
  // The impulse is spread over the step: without one there is nothing to spread it over.
  if (!(fStep > 0.0f) || !IsFinite(vPoint) || !IsFinite(vImpulse)) {
    corLogGuardBreach();
    return;
  }
  const Vector3f vForce = vImpulse / fStep;
  if (!IsFinite(vForce)) {
    corLogGuardBreach();
    return;
  }
  bo_vForce += vForce;
  bo_vTorque += Cross(vPoint - as_qvAbsPlacement.v, vForce);
  Activate();
}

void CDynamicBody::SetMassProperties(CPrimitiveDesc& pd, FLOAT fMass) {
  bo_fMass = fMass;
  switch (pd.pd_prtType) {
    case PRT_SPHERE:
      bo_vI = phyGetSphereInertia(fMass, pd.pd_fSizeX / 2.0f);
      break;
    case PRT_BOX:
      bo_vI = phyGetBoxInertia(fMass, pd.pd_fSizeX, pd.pd_fSizeY, pd.pd_fSizeZ);
      break;
    case PRT_CAPSULE:
    case PRT_CYLINDER:
      bo_vI = phyGetCylinderInertia(fMass, pd.pd_fSizeX / 2.0f, pd.pd_fSizeY);
      break;
    default:
      break;  // cones and ellipsoids keep the inertia they had
  }
  KeepMassPositive(TRUE);
}

Matrix33f CDynamicBody::GetInvMass() {
  const FLOAT f = 1.0f / bo_fMass;
  return Matrix33f::Diagonal(f, f, f);
}

void CHybridBody::SetMassProperties(CPrimitiveDesc&, FLOAT fMass) {
  bo_fMass = fMass;
  KeepMassPositive(FALSE);
}

Matrix33f CHybridBody::GetInvMass() {
  const FLOAT f = 1.0f / bo_fMass;
  return Matrix33f::Diagonal(f, f, f);
}

void CKinematicBody::SetMassProperties(CPrimitiveDesc&, FLOAT fMass) {
  bo_fMass = fMass;
  bo_vI = Vector3f{0.0f, 0.0f, 0.0f};
  KeepMassPositive(FALSE);
}

void mdDeclareBody() {
  if (CBody::md_pdtDataType != nullptr && CBody::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_ENUM("BodyAspectFlags", MD_FLAGSET,
          {{ASF_NOGRAVITY, "ASF_NOGRAVITY", "No gravity"},
           {ASF_CLUSTERACTIVATED, "ASF_CLUSTERACTIVATED", "Cluster activated"},
           {ASF_QUICKSLEEP, "ASF_QUICKSLEEP", "Quick sleep"},
           {ASF_KINEMATIC, "ASF_KINEMATIC", "Kinematic"},
           {ASF_DAMPING, "ASF_DAMPING", "Damping"},
           {ASF_JUSTSLEPT, "ASF_JUSTSLEPT", "Just slept"},
           {ASF_RANDOMFRICTION, "ASF_RANDOMFRICTION", "Random friction"}});
  MD_BEGIN_CLASS(CBody, "CBody", 1, "CAspect", DTF_ABSTRACT);
  MD_MEMBER(bo_pjoFirst, "CJoint*", "", "1", 0);
  MD_MEMBER(bo_fMass, "FLOAT", "", "5", 0);
  MD_MEMBER(bo_vI, "Vector3f", "", "6", 0);
  MD_MEMBER(bo_vVelocity, "Vector3f", "", "7", 0);
  MD_MEMBER(bo_vAngVelocity, "Vector3f", "", "8", 0);
  MD_MEMBER(bo_vForce, "Vector3f", "", "9", 0);
  MD_MEMBER(bo_vTorque, "Vector3f", "", "10", 0);
  MD_MEMBER(bo_iDof, "INDEX", "", "11", 0);
  MD_MEMBER(bo_tmLastMove, "Time", "", "12", 0);
  MD_MEMBER(bo_fFrictionMultiplier, "FLOAT", "", "13", 0);
  MD_MEMBER(bo_fBounceMultiplier, "FLOAT", "", "14", 0);
  MD_HOOK(MD_READ, &CBody::mdRead_t);
  MD_END_CLASS();
  phyDeclareBodyScriptOperations();
}

void mdDeclareDynamicBody() {
  if (CDynamicBody::md_pdtDataType != nullptr && CDynamicBody::md_pdtDataType->IsRegistered()) {
    return;
  }
  {
    MD_BEGIN_CLASS(CDynamicBody, "CDynamicBody", 1, "CBody", 0);
    MD_END_CLASS();
  }
  phyDeclareBodyTemplates();
}

void mdDeclareHybridBody() {
  if (CHybridBody::md_pdtDataType != nullptr && CHybridBody::md_pdtDataType->IsRegistered()) {
    return;
  }
  MD_BEGIN_CLASS(CHybridBody, "CHybridBody", 1, "CBody", 0);
  MD_END_CLASS();
}

void mdDeclareKinematicBody() {
  if (CKinematicBody::md_pdtDataType != nullptr && CKinematicBody::md_pdtDataType->IsRegistered()) {
    return;
  }
  MD_BEGIN_CLASS(CKinematicBody, "CKinematicBody", 1, "CBody", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
