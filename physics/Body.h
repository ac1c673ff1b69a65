// CBody: the physical state of a moving part of an entity (mass, inertia, velocities and the
// forces gathered for the next step), an aspect registered with its world's physics domain;
// the three kinds (dynamic, hybrid, kinematic) and the templates that create them.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "collision/PhysicsHooks.h"
#include "world/entities/Aspect.h"

namespace DrovaneEngine {

class CJoint;
class CPhysicsDomain;

// Bits of as_ulFlags above CAspect's own (ASF_ACTIVE means awake).
enum BodyAspectFlags : ULONG {
  ASF_NOGRAVITY = 0x10000,
  ASF_CLUSTERACTIVATED = 0x20000,  // ran its activation in this step
  ASF_QUICKSLEEP = 0x40000,
  // ASF_KINEMATIC (0x80000, infinite mass for the solver) is collision/PhysicsHooks.h's, which
  // collision reads too.
  ASF_DAMPING = 0x100000,
  ASF_JUSTSLEPT = 0x200000,        // set on deactivation; cleared by RemoveSleptFlag and the hulls' drawing
  ASF_RANDOMFRICTION = 0x400000,
};

class CBody : public CAspect {
  MD_DECLARE_CLASS_TYPE(CBody)
 public:
  CBody();
  CBody(const CBody&) = delete;
  CBody& operator=(const CBody&) = delete;
  // Unlinks its joints, detaches its hulls, leaves its domain's lists.
  ~CBody() override;

  // A copy keeps its sleep state and its place in the wake order of the current world.
  void mdPostCopy(CMetaPointer mp) override;
  // Replaces a mass or inertia that is not positive and finite, and cuts a damaged joint list.
  void mdPostRead(CMetaPointer mp) override;
  // The joint list being read is not trusted until the post-read hook has checked it.
  void mdRead_t(CMetaFrame& mf);
  // Joins the current world's physics domain (once), then wakes.
  void Initialize() override;
  void OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) override;
  // Wakes the body and, once per step, every body jointed to it.
  void Activate() override;
  void Deactivate() override;

  virtual void SetMassProperties(CPrimitiveDesc& pd, FLOAT fMass) = 0;
  virtual Matrix33f GetI() = 0;
  virtual Matrix33f GetInvI() = 0;
  virtual FLOAT GetMass() { return bo_fMass; }
  virtual Matrix33f GetInvMass() = 0;
  // A change of at most 0.00316 is ignored; a larger one sets the velocity and wakes.
  virtual void SetVelocity(const Vector3f& v);
  virtual void SetAngVelocity(const Vector3f& v);
  virtual Vector3f GetTorque() { return bo_vTorque; }
  virtual Vector3f GetForce() { return bo_vForce; }
  virtual void SetTorque(const Vector3f& v);
  virtual void SetForce(const Vector3f& v);
  virtual BOOL CanHaveTorque() { return TRUE; }
  virtual BOOL CanHaveForce() { return TRUE; }
  virtual void AddTorque(const Vector3f& v);
  virtual void AddForce(const Vector3f& v);

  // SetMassProperties as scripts call it (the primitive by value).
  void SetMassPropertiesOf(CPrimitiveDesc pd, FLOAT fMass) { SetMassProperties(pd, fMass); }
  // An impulse at a point, spread over the current step as a force and its torque; wakes.
  void AddImpulse(const Vector3f& vPoint, const Vector3f& vImpulse);
  void SetFrictionMultiplier(FLOAT f) { bo_fFrictionMultiplier = f; }
  void SetBounceMultiplier(FLOAT f) { bo_fBounceMultiplier = f; }
  CJoint* GetFirstJoint() const { return bo_pjoFirst; }
  INDEX GetDynamicDOF() const { return bo_iDof; }
  BOOL IsAffectedByGravity() const { return !(as_ulFlags & ASF_NOGRAVITY); }
  void SetGravityOff() { as_ulFlags |= ASF_NOGRAVITY; }
  void SetGravityOn() { as_ulFlags &= ~ULONG(ASF_NOGRAVITY); }
  void EnableQuickSleep() { as_ulFlags |= ASF_QUICKSLEEP; }
  void DisableQuickSleep() { as_ulFlags &= ~ULONG(ASF_QUICKSLEEP); }
  BOOL IsQuickSleep() const { return (as_ulFlags & ASF_QUICKSLEEP) != 0; }
  void EnableDamping() { as_ulFlags |= ASF_DAMPING; }
  void DisableDamping() { as_ulFlags &= ~ULONG(ASF_DAMPING); }
  BOOL IsDamping() const { return (as_ulFlags & ASF_DAMPING) != 0; }
  void SetSleptFlag() { as_ulFlags |= ASF_JUSTSLEPT; }
  void RemoveSleptFlag() { as_ulFlags &= ~ULONG(ASF_JUSTSLEPT); }
  BOOL IsSleptFlagSet() const { return (as_ulFlags & ASF_JUSTSLEPT) != 0; }
  void SetRandomFriction() { as_ulFlags |= ASF_RANDOMFRICTION; }
  void RemoveRandomFriction() { as_ulFlags &= ~ULONG(ASF_RANDOMFRICTION); }
  BOOL IsUsingRandomFriction() const { return (as_ulFlags & ASF_RANDOMFRICTION) != 0; }
  BOOL IsKinematic() const { return (as_ulFlags & ASF_KINEMATIC) != 0; }
  BOOL IsHybrid() const { return bo_iDof == 3; }
  BOOL IsDynamic() const { return bo_iDof == 6 && !IsKinematic(); }
  // KeepMassPositive for the templates, which create bodies outside any world.
  void KeepMassPositiveForTemplate(BOOL bInertia) { KeepMassPositive(bInertia); }
  // The domain the body joined, whatever world is current; null outside one.
  CPhysicsDomain* GetDomain() const { return bo_ppdDomain; }

  CJoint* bo_pjoFirst = nullptr;  // head of the joint list (linked through the joints); not owned
  FLOAT bo_fMass = 1.0f;
  Vector3f bo_vI{1.0f, 1.0f, 1.0f};  // principal moments, body frame
  Vector3f bo_vVelocity{0.0f, 0.0f, 0.0f};     // world space
  Vector3f bo_vAngVelocity{0.0f, 0.0f, 0.0f};  // world space
  Vector3f bo_vForce{0.0f, 0.0f, 0.0f};        // gathered for the next step, world space
  Vector3f bo_vTorque{0.0f, 0.0f, 0.0f};
  INDEX bo_iDof = 6;                           // 6, or 3 for a hybrid body
  Time bo_tmLastMove{0};                       // simulation time of the last move
  FLOAT bo_fFrictionMultiplier = 1.0f;
  FLOAT bo_fBounceMultiplier = 1.0f;
  INDEX bo_iClusterIndex = -1;                 // index in the island being solved; not declared
  INDEX bo_iWorkIndex = -1;                    // place in the step's island working list; not declared
  CPhysicsDomain* bo_ppdDomain = nullptr;      // the domain joined; not owned, not declared
  BOOL bo_bJointsChecked = TRUE;               // FALSE while a read's joint list is unchecked; not declared

 protected:
  // The mass and inertia that are not positive and finite become 1, with a warning.
  void KeepMassPositive(BOOL bInertia);

 private:
  void ActivateOne();
  void CutDamagedJointList();
  friend class CPhysicsDomain;
};

class CDynamicBody : public CBody {
  MD_DECLARE_CLASS(CDynamicBody)
 public:
  Vector3f GetVelocity() override { return bo_vVelocity; }
  Vector3f GetAngVelocity() override { return bo_vAngVelocity; }
  void SetMassProperties(CPrimitiveDesc& pd, FLOAT fMass) override;
  Matrix33f GetI() override { return Matrix33f::Diagonal(bo_vI.x, bo_vI.y, bo_vI.z); }
  Matrix33f GetInvI() override { return Matrix33f::Diagonal(1.0f / bo_vI.x, 1.0f / bo_vI.y, 1.0f / bo_vI.z); }
  Matrix33f GetInvMass() override;
};

class CHybridBody : public CBody {
  MD_DECLARE_CLASS(CHybridBody)
 public:
  CHybridBody() { bo_iDof = 3; }
  Vector3f GetVelocity() override { return bo_vVelocity; }
  Vector3f GetAngVelocity() override { return Vector3f{0.0f, 0.0f, 0.0f}; }
  void SetMassProperties(CPrimitiveDesc& pd, FLOAT fMass) override;
  Matrix33f GetI() override { return Matrix33f{}; }
  Matrix33f GetInvI() override { return Matrix33f{}; }
  Matrix33f GetInvMass() override;
  void SetAngVelocity(const Vector3f&) override {}
  BOOL CanHaveTorque() override { return FALSE; }
};

class CKinematicBody : public CBody {
  MD_DECLARE_CLASS(CKinematicBody)
 public:
  CKinematicBody() {
    bo_vI = Vector3f{0.0f, 0.0f, 0.0f};
    as_ulFlags |= ASF_NOGRAVITY | ASF_KINEMATIC;
  }
  Vector3f GetVelocity() override { return bo_vVelocity; }
  Vector3f GetAngVelocity() override { return bo_vAngVelocity; }
  void SetMassProperties(CPrimitiveDesc& pd, FLOAT fMass) override;
  Matrix33f GetI() override { return Matrix33f::Identity(); }
  Matrix33f GetInvI() override { return Matrix33f{}; }
  Matrix33f GetInvMass() override { return Matrix33f{}; }
};

class CBodyTemplate {
  MD_DECLARE_CLASS_TYPE(CBodyTemplate)
 public:
  CBodyTemplate() = default;
  CBodyTemplate(const CBodyTemplate&) = default;
  CBodyTemplate& operator=(const CBodyTemplate&) = default;
  virtual ~CBodyTemplate() = default;
  virtual CDataType* mdGetDataType() const = 0;
  virtual BOOL IsHybrid() = 0;
  virtual BOOL IsDynamic() = 0;
  virtual BOOL IsKinematic() = 0;
  // A new body of the kind (not placed, owned or initialized: its creator does that).
  virtual CBody* CreateBody(const Vector3f& vI, FLOAT fMass) = 0;
  virtual void RenderBody(const QuatVect& qvPlacement, ULONG colBody);
  virtual BOOL BodyCheckRay(const QuatVect& qvPlacement, const Ray3f& ray);
  virtual Box3f GetBodyBoundingBox();

  BOOL bot_bUseRandomizedFriction = 1;  // "Random friction"
  FLOAT bot_fBounceMultiplier = 1.0f;   // "Bounce multiplier"
  FLOAT bot_fFrictionMultiplier = 1.0f;  // "Friction multiplier"

 protected:
  // The kind's marker: drawn by RenderBody and tested by BodyCheckRay.
  void RenderMarker(const QuatVect& qvPlacement, ULONG colBody, const CPrimitiveDesc& pd);
  BOOL CheckRayMarker(const QuatVect& qvPlacement, const Ray3f& ray, const CPrimitiveDesc& pd);
  void ApplyTo(CBody* pbo, BOOL bMultipliers) const;
};

class CDynamicBodyTemplate : public CBodyTemplate {
  MD_DECLARE_CLASS(CDynamicBodyTemplate)
 public:
  CString mdGetName() const { return CString("Dynamic body"); }
  BOOL IsHybrid() override { return FALSE; }
  BOOL IsDynamic() override { return TRUE; }
  BOOL IsKinematic() override { return FALSE; }
  CBody* CreateBody(const Vector3f& vI, FLOAT fMass) override;
  void RenderBody(const QuatVect& qvPlacement, ULONG colBody) override;
  BOOL BodyCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) override;
  Box3f GetBodyBoundingBox() override;
};

class CHibridBodyTemplate : public CBodyTemplate {
  MD_DECLARE_CLASS(CHibridBodyTemplate)
 public:
  CString mdGetName() const { return CString("Hibrid body"); }
  BOOL IsHybrid() override { return TRUE; }
  BOOL IsDynamic() override { return FALSE; }
  BOOL IsKinematic() override { return FALSE; }
  CBody* CreateBody(const Vector3f& vI, FLOAT fMass) override;
  void RenderBody(const QuatVect& qvPlacement, ULONG colBody) override;
  BOOL BodyCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) override;
  Box3f GetBodyBoundingBox() override;
};

class CKinematicBodyTemplate : public CBodyTemplate {
  MD_DECLARE_CLASS(CKinematicBodyTemplate)
 public:
  CString mdGetName() const { return CString("Kinematic body"); }
  BOOL IsHybrid() override { return FALSE; }
  BOOL IsDynamic() override { return FALSE; }
  BOOL IsKinematic() override { return TRUE; }
  CBody* CreateBody(const Vector3f& vI, FLOAT fMass) override;
  void RenderBody(const QuatVect& qvPlacement, ULONG colBody) override;
  BOOL BodyCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) override;
};

// The templates' declarations, made with the dynamic body's.
void phyDeclareBodyTemplates();

}  // namespace DrovaneEngine
