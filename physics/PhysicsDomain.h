// CPhysicsDomain: a world's physics manager: the registry of the world's bodies and of the
// awake ones in the order they woke, the contacts of the current step, and the step that turns
// them into contact joints and solves the islands of awake bodies.
#pragma once

#include <memory>
#include <vector>

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CBody;
class CContactJoint;
class CJoint;
class CMaterialAttributes;

// One contact reported during a step. Valid while both handles still resolve to the pointers.
struct ContactRecord {
  HANDLE cr_hBody1 = 0;
  HANDLE cr_hBody2 = 0;
  CBody* cr_pboBody1 = nullptr;  // never null
  CBody* cr_pboBody2 = nullptr;  // null against static geometry
  CMaterialAttributes* cr_pmaMaterial1 = nullptr;
  CMaterialAttributes* cr_pmaMaterial2 = nullptr;
  Vector3f cr_vPoint{0.0f, 0.0f, 0.0f};
  Vector3f cr_vNormal{0.0f, 0.0f, 0.0f};
  FLOAT cr_fDepth = 0.0f;
  BOOL cr_bUseRollingFriction = FALSE;
};

// One contact's forces at the end of a step, for the warm start of the next.
class CKeptContact {
  MD_DECLARE_CLASS(CKeptContact)
 public:
  CBody* kc_pboBody1 = nullptr;  // the contact's first body; not owned
  CBody* kc_pboBody2 = nullptr;  // null against static geometry; not owned
  Vector3f kc_vInBody1{0.0f, 0.0f, 0.0f};  // the point in the first body's frame
  Vector3f kc_vNormal{0.0f, 0.0f, 0.0f};
  FLOAT kc_fNormalForce = 0.0f;
  Vector3f kc_vFrictionForce{0.0f, 0.0f, 0.0f};  // world space, in the contact plane
};

class CPhysicsDomain {
  MD_DECLARE_ROOT_CLASS(CPhysicsDomain)
 public:
  CPhysicsDomain();
  CPhysicsDomain(const CPhysicsDomain&) = delete;
  CPhysicsDomain& operator=(const CPhysicsDomain&) = delete;
  // The bodies still listed forget the domain (they are the entities', not deleted here).
  virtual ~CPhysicsDomain();

  // A copied domain keeps the bodies that joined it, in their order; a read one drops empty,
  // repeated and foreign entries and claims the bodies it lists.
  void mdPostCopy(CMetaPointer mp);
  void mdPostRead(CMetaPointer mp);
  // The lists being read are not trusted until the post-read hook has checked them.
  void mdRead_t(CMetaFrame& mf);

  // Appends without a duplicate check (Activate calls it only when it sets ASF_ACTIVE).
  void AddActiveBody(CBody* pbo);
  void RemoveActiveBody(CBody* pbo);
  // Registers the body once.
  void AddBody(CBody* pbo);
  // The same for a body copied with the domain, which the copied list may hold already.
  void AddCopiedBody(CBody* pbo);
  void RemBody(CBody* pbo);

  // A contact for this step: the body first (a null first body swaps with the second and the
  // normal turns), the depth at least 0; wakes both bodies unless the contacts view runs.
  void AddContact(CBody* pbo1, CBody* pbo2, CMaterialAttributes* pma1, CMaterialAttributes* pma2,
                  const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth, BOOL bUseRollingFriction);
  // The physics step: wake along joints, find contacts, reduce them, make contact joints,
  // solve each island of awake bodies, unlink the contact joints.
  void Step();
  // Keeps at most five records per normal cluster of each pair of bodies and materials.
  void ReduceContacts();
  // The debug views for the renderer's debug pass.
  void RenderContacts();
  void RenderVelocities();
  void RenderBodies();
  void RenderJoints();
  // The valid records of the step (tests and the contacts view).
  BOOL IsRecordValid(const ContactRecord& cr) const;

  std::vector<ContactRecord> pd_aContactRecords;  // this step's contacts; not declared
  // This step's contact joints; each keeps its address while linked. Not declared.
  std::vector<std::unique_ptr<CContactJoint>> pd_apcjContactJoints;
  INDEX pd_ctContactJoints = 0;
  // Last step's contact forces, grouped by first body in the order the contacts were made:
  // a contact found again in the next step starts from them (see WarmStartContact). Declared,
  // so a copied or saved world steps on as the original would.
  CStaticStackArray<CKeptContact> pd_akcKept;
  BOOL pd_bActivateOnContact = TRUE;

  CDynamicContainer<CBody> pd_cboBodies;        // every initialized body of the world; not owned
  CDynamicContainer<CBody> pd_cboActiveBodies;  // the awake bodies, in the order they woke; not owned
  // FALSE from the start of a read until its lists are checked: a read that fails is torn down
  // without touching what they name. Not declared.
  BOOL pd_bListsChecked = TRUE;

 private:
  void KeepOwnBodies(BOOL bClaim);
  // Drops kept contacts whose bodies are not this domain's or whose values are not finite.
  void CheckKeptContacts(BOOL bReport);
  void ClusterContactGroup(INDEX iFirst, INDEX ct);
  void KeepContacts();
  void WarmStartContact(CContactJoint& cj);
};

}  // namespace DrovaneEngine
