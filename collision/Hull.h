// CHull: the base of every collision shape, an aspect that lives in its world's collision
// domain and grid. The subclasses add the shape.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/Types.h"
#include "world/entities/Aspect.h"

namespace DrovaneEngine {

class CBody;
class CCollisionDomain;
class CMaterialAttributes;
class CMechanism;

// Bits of as_ulFlags beside CAspect's own.
enum HullAspectFlags : ULONG {
  ASF_WASTESTED = 0x10000,  // a collider generated contacts for the hull in this pass
};

class CHull : public CAspect {
  MD_DECLARE_CLASS_TYPE(CHull)
 public:
  CHull() { as_ulFlags &= ~ULONG(ASF_WASTESTED); }
  // Leaves the domain it joined (whatever world is current), then deactivates.
  ~CHull() override;

  // Registration with the collision domain: a hull joins the current world's domain when it is
  // initialised (or copied) and keeps to that domain until it is destroyed.
  void mdPostCopy(CMetaPointer mp) override;
  void Initialize() override;
  void OnParentChanged(CAspect* pasOld, CAspect* pasNew) override;
  void OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) override;
  void Activate() override;
  void Deactivate() override;
  // Wakes the bodies of the hulls whose boxes overlap this one's.
  void ActivatePhysicsInRange() override;

  // The hull's box in world space; the grid links the hull by its x and z spans.
  virtual Box3f GetAbsBoundingBox() = 0;
  virtual void GetTrianglesNearBox(const Matrix34f& mPlacement, const Box3f& box,
                                   CStaticStackArray<Vector3f>& avTriangles);
  virtual BOOL CheckRay() = 0;
  virtual void Render() = 0;
  virtual Box3f GetRelBoundingBox();

  void SetCategory(IDENT id) { hu_idCategory = id; }
  // The hull subtree below gets the body first.
  void SetBody(CBody* pbo);
  CBody* GetBody() const { return hu_pboBody; }
  // FALSE for two hulls of one body (or both without one), for two hulls neither of which a
  // solver moves, for parts of one mechanism that do not collide and for ignored mechanisms.
  BOOL CanCollideWith(CHull* phuOther) const;
  void SetMechanism(CMechanism* pmch) { hu_pmchMechanism = pmch; }
  CMechanism* GetMechanism() const { return hu_pmchMechanism; }
  void StoreCollisionGridData(SLONG ix0, SLONG ix1, SLONG iy0, SLONG iy1, SLONG iSubLevel) {
    hu_ix0 = ix0;
    hu_ix1 = ix1;
    hu_iy0 = iy0;
    hu_iy1 = iy1;
    hu_iSubLevel = iSubLevel;
  }
  BOOL IsTested() const { return (as_ulFlags & ASF_WASTESTED) != 0; }
  void SetTested() { as_ulFlags |= ASF_WASTESTED; }
  void RemoveTested() { as_ulFlags &= ~ULONG(ASF_WASTESTED); }

  CBody* hu_pboBody = nullptr;             // rigid body the hull belongs to
  IDENT hu_idCategory = _st_idInvalid;     // hull category for the combination flags
  INDEX hu_ix0 = 0;                        // grid cell range: columns (x) ...
  INDEX hu_ix1 = -1;
  INDEX hu_iy0 = 0;                        // ... and rows (z); 0, -1 while not in a grid
  INDEX hu_iy1 = -1;
  INDEX hu_iSubLevel = -1;                 // grid level of the cells, -1 while not in a grid
  BOOL hu_bHullTested = 0;                 // mark of grid queries and ray walks
  CMechanism* hu_pmchMechanism = nullptr;  // mechanism the hull belongs to
  INDEX hu_iPartIndex = -1;                // mechanism part, -1 for none
  ULONG hu_ulSerial = 0;                   // orders the broad phase's pairs; 0 until a domain gives one
  CCollisionDomain* hu_pcdDomain = nullptr;  // the domain the hull joined; not owned
  ULONG hu_ulTurnPass = 0;                   // the broad-phase pass of the hull's last turn
};

// The saved definition a hull is created from; the subclasses add the shape.
class CHullTemplate {
 public:
  CHullTemplate() = default;
  CHullTemplate(const CHullTemplate&) = default;
  CHullTemplate& operator=(const CHullTemplate&) = default;
  virtual ~CHullTemplate() = default;
  virtual CDataType* mdGetDataType() const = 0;
  virtual CHull* CreateHull(CMaterialAttributes* pma, FLOAT fStretch, const Vector3f& vStretch) = 0;
  virtual void OnStretch(const Vector3f& vStretch) = 0;
  virtual void GetMassProperties(FLOAT fDensity, FLOAT& fMass, Vector3f& vCentre) = 0;
  virtual void RenderHull(const QuatVect& qvPlacement, ULONG ulColor);
  virtual BOOL HullCheckRay(const QuatVect& qvPlacement, const Ray3f& ray);
  virtual Box3f GetHullBoundingBox();

  QuatVect hut_qvRelPlacement = QuatVect::Identity();  // "Rel. placement"
  INDEX hut_iPartIndex = -1;                            // mechanism part; -1 until a definition sets it
};

}  // namespace DrovaneEngine
