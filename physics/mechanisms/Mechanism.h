// CMechanism: the physical skeleton of one model renderable, a flat array of parts built from a
// mechanism template, each part following one bone and owning its body, joint and hulls; the
// mass distribution, placement, animation drive, control, attachment and ignore lists.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "physics/mechanisms/MechanismTemplate.h"

namespace DrovaneEngine {

class CAspect;
class CBody;
class CEntity;
class CHull;
class CJoint;
class CMaterialAttributes;
class CMechanismMotionHandler;
class CModelRenderable;

// Read by CreateParts: nonzero makes every part's inertia the shapes' own.
extern BOOL phy_bDisableSphereInertiaForcing;

// One part of a built mechanism. The mechanism deletes what a part owns.
struct CMechanismPart {
  MD_DECLARE_CLASS(CMechanismPart)
 public:
  // The aspect's absolute placement with the aspect offset taken off, rotation normalised.
  QuatVect GetAbsPlacement() const;
  // Puts the aspect where the part at that placement has it; nothing without an aspect.
  void SetAbsPlacement(const QuatVect& qvPlacement);
  // The free fraction of the aspect's move to the part placement (1 without an aspect).
  FLOAT CheckMove(const QuatVect& qvPlacement) const;
  // The body, else the main hull; null without either.
  CAspect* GetAspect() const;

  IDENT mp_idPartName = _st_idInvalid;  // the bone's name
  CJoint* mp_pjoJoint = nullptr;        // owned; to the parent part's body
  CBody* mp_pboBody = nullptr;          // owned
  INDEX mp_iParent = -1;                // index of the parent part, -1 for the root
  CHull* mp_phuHull = nullptr;          // owned; a bodiless part's first hull or its dummy hull
  QuatVect mp_qvAspectOffset = QuatVect::Identity();  // the aspect relative to the part's placement
  CMechanismPartParameters* mp_pmppParameters = nullptr;  // owned copy of the template's
  BOOL mp_bDisableMotionHandler = FALSE;  // the motion handler leaves this bone to the animation
};

// The mass, centre of mass and inertia of one part while it is built.
struct CMechanismPartMassProperties {
  MD_DECLARE_CLASS(CMechanismPartMassProperties)
 public:
  CMechanismPartMassProperties() { mpmp_afShapeMass.SetAllocationStep(16); }
  void Initialize(CMechanismPartTemplate* ppt);
  void CalculateProperties(const Vector3f& vStretch, FLOAT fMassPerSize, FLOAT fDensityFactor);

  CStaticStackArray<FLOAT> mpmp_afShapeMass;  // by shape index
  FLOAT mpmp_fMass = 0.0f;
  Vector3f mpmp_vInertia{0.0f, 0.0f, 0.0f};
  QuatVect mpmp_qvOffset = QuatVect::Identity();  // position: the centre of mass in the part's frame
  CMechanismPartTemplate* mpmp_pmpTemplate = nullptr;  // not owned
};

class CMechanism {
  MD_DECLARE_CLASS(CMechanism)
 public:
  CMechanism();
  // Copies are made through the meta-data only, which copies every owned object.
  CMechanism(const CMechanism&) = delete;
  CMechanism& operator=(const CMechanism&) = delete;
  // Unparents the renderable, deletes the parts' objects and the handler, leaves every ignore list.
  ~CMechanism();
  // A copy's handler is attached to the copy's renderable.
  void mdPostCopy();

  // ---- Construction ----
  void CreateMechanism(IDENT idName, CModelRenderable* pmr);
  void CreateMeshMechanism(CModelRenderable* pmr);
  INDEX GetMechanismIndexToCreate(IDENT idName, CModelRenderable* pmr);
  void InitializeMechanism(INDEX iTemplate, CModelRenderable* pmr, CMechanismPartTemplate*& pptRoot);
  BOOL CreateParts(CMechanismPartTemplate* ppt, const QuatVect& qvParent, CBody* pboParent, INDEX iParent,
                   INDEX iDepth = 0);
  BOOL CreatePartBody(CMechanismPartTemplate* ppt, CMechanismPart& mp, CBody* pboParent, const QuatVect& qvPlacement,
                      FLOAT fMass, const Vector3f& vInertia);
  BOOL CreatePartHulls(CMechanismPartTemplate* ppt, CMechanismPart& mp, const QuatVect& qvPlacement,
                       CBody* pboParent, const CStaticStackArray<FLOAT>& afShapeMass, const Vector3f& vStretch);
  BOOL CreatePartJoint(CMechanismPartTemplate* ppt, CMechanismPart& mp, const QuatVect& qvPlacement,
                       CBody* pboParent);
  void CopyPartParams(CMechanismPartTemplate* ppt, CMechanismPart& mp);
  void AdjustParts();
  void SetupMotionHandler();
  void CreateMechanismMotionHandler(CModelRenderable* pmr);
  void SetMechanismFlags();
  // Unparents the renderable, then deletes every part's objects, last part first; the parts
  // array keeps its entries.
  void DeleteParts();
  QuatVect GetPartAbsPlacementFromTemplate(CMechanismPartTemplate* ppt, const QuatVect& qvParent);

  // ---- Mass distribution ----
  void DistributeMassOverParts(CMechanismPartTemplate* pptRoot);
  FLOAT GetMechanismVirtualMass(CMechanismPartTemplate* ppt, INDEX iDepth = 0);
  void CalculateRealPartInertia(CMechanismPartTemplate* ppt, const Vector3f& vStretch,
                                CMechanismPartMassProperties& mpmp);

  // ---- Accessors ----
  IDENT GetName() const { return mch_idMechanismName; }
  FLOAT GetMass() const { return mch_fMass; }
  INDEX GetPartsCount() const { return mch_aptMechanismParts.Count(); }
  CMechanismPart* GetPart(INDEX iPart);
  CBody* GetRootBody();
  CJoint* GetRootJoint();
  CBody* GetBody(IDENT idPart);
  CJoint* GetJoint(IDENT idPart);
  CAspect* GetRelevantPartAspect(INDEX iPart);
  CMechanism* GetParentMechanism() const { return mch_hmchParentMechanism.Get(); }
  CModelRenderable* GetRenderable() const { return mch_hre.Get(); }
  Vector3f GetStretch();
  QuatVect GetAbsPlacement();

  // ---- Placement and animation drive ----
  BOOL SetAbsPlacement(const QuatVect& qvPlacement, ULONG ulFlags);
  void TeleportKinematicParts();
  void StopKinematicParts();
  void EvaluateAnimation();

  // ---- Control ----
  Vector3f GetVelocity();
  void SetVelocity(const Vector3f& v);
  BOOL IsActive();
  void Activate();
  void Deactivate();
  void ActivatePhysicsInRange();
  void EnableQuickSleeping();
  void EnableDamping();
  void DisableDamping();
  void SetGravityOff();
  void SetGravityOn();
  void SetFrictionMultiplier(FLOAT f);
  void SetBuoyancyMultiplier(FLOAT fFactor);
  void SetCategory(IDENT idCategory);
  void Attach(CMechanism* pmchOther, IDENT idPart);
  void AddToIgnoreList(CMechanism* pmchOther);
  void AddIgnoreList(CDynamicContainer<CMechanism>& cmch);
  void RemoveFromIgnoreList(CMechanism* pmchOther);
  void ClearIgnoreList();
  CDynamicContainer<CMechanism> GetIgnoreList() const { return mch_cmechIgnoreList; }
  BOOL IsIgnored(CMechanism* pmchOther);
  void AddAspects(CDynamicContainer<CAspect>& cas);
  void CollectHullsRecursivelly(CAspect* pas, CEntity* pen, CDynamicContainer<CHull>& chu);
  Box3f GetRelBoundingBox();

  CStaticStackArray<CMechanismPart> mch_aptMechanismParts;  // pre-order of the template tree
  QuatVect mch_qvRenderableOrg = QuatVect::Identity();       // the renderable's placement when built
  CMechanismMotionHandler* mch_pmmhMotionHandler = nullptr;   // owned; null when none
  FLOAT mch_fMass = 0.0f;
  Handle<CMechanism> mch_hmchParentMechanism;  // the mechanism this one is attached to
  Handle<CModelRenderable> mch_hre;
  Ptr<CMaterialAttributes> mch_pma;  // for hulls whose shape and part give none
  CStaticStackArray<UBYTE> mch_aubIntercollisionTable;
  IDENT mch_idMechanismName = _st_idInvalid;
  Vector3f mch_vVelocity{0.0f, 0.0f, 0.0f};  // last given to SetVelocity
  FLOAT mch_fDensityFactor = 0.0f;
  FLOAT mch_fShapeSizeSum = 0.0f;
  FLOAT mch_fMassPerSize = 0.0f;
  CMechanismTemplate* mch_pmtTemplate = nullptr;  // not owned (the holder owns it)
  CEntity* mch_penOwner = nullptr;                // the renderable's owner, given to every body and hull
  CDynamicContainer<CMechanism> mch_cmechIgnoreList;
};

}  // namespace DrovaneEngine
