// CAspect: one placed part of an entity (hull, body, renderable, light, sound or vibration
// source), in a tree of aspects with relative and absolute placements.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;

// Bits of CAspect::as_ulFlags.
enum AspectFlags : ULONG {
  ASF_INITIALIZED = 1,    // Initialize ran: moves are reported and movement checks reach it
  ASF_ACTIVE = 2,         // in its domain's active set (the derived classes set and clear it)
  ASF_ADDEDTODOMAIN = 4,  // registered in its world domain (the domains set and clear it)
};

// The contract derived classes keep: Initialize first calls CAspect::Initialize, then registers
// with the domain; OnMoved tells the domain and calls CAspect::OnMoved; Activate returns when
// ASF_ACTIVE is set already, else sets it, joins the active set and calls CAspect::Activate
// (Deactivate mirrors it).
class CAspect {
  MD_DECLARE_CLASS_TYPE(CAspect)
 public:
  CAspect() = default;
  CAspect(const CAspect&) = delete;
  CAspect& operator=(const CAspect&) = delete;

  virtual CDataType* mdGetDataType() const = 0;
  // A meta-data copy is in no domain yet: it forgets ASF_ADDEDTODOMAIN and initialises.
  virtual void mdPostCopy(CMetaPointer mp);
  // A read aspect recomputes its absolute placement (it is not initialised).
  virtual void mdPostRead(CMetaPointer mp);
  // Detaches from the parent; the children survive as roots at their absolute placements.
  virtual ~CAspect();
  // Keeps the absolute placement. A parent inside this aspect's own subtree (or the aspect
  // itself) would make a cycle: it is refused with an error and the aspect stays a root.
  virtual void SetParent(CAspect* pasParent);
  virtual void Initialize();
  virtual void OnParentChanged(CAspect* pasOld, CAspect* pasNew);
  virtual void OnMoved(const QuatVect& qvOld, const QuatVect& qvNew);
  virtual void CheckMove(const QuatVect& qvFrom, const QuatVect& qvTo, FLOAT& fFraction, CAspect*& pasHit);
  virtual Vector3f GetVelocity();
  virtual Vector3f GetAngVelocity();
  virtual void Activate();
  virtual void Deactivate();
  virtual void ActivatePhysicsInRange();

  CAspect* GetParent() const { return as_pasParent; }
  CAspect* GetFirstChild() const { return as_pasFirstChild; }
  CAspect* GetNextSibling() const { return as_pasNextSibling; }
  CAspect* GetLastChild() const;
  CAspect* GetPreviousSibling() const;
  CEntity* GetOwner() const { return as_penOwner; }
  void SetOwner(CEntity* pen) { as_penOwner = pen; }
  BOOL IsActive() const { return (as_ulFlags & ASF_ACTIVE) != 0; }
  QuatVect GetRelPlacement() const { return as_qvRelPlacement; }
  QuatVect GetAbsPlacement() const { return as_qvAbsPlacement; }
  void SetRelPlacement(const QuatVect& qvRel);
  void SetAbsPlacement(const QuatVect& qvAbs);
  // From the parents' relative placements up to the root; the cached ones are not used.
  QuatVect CalculateAbsPlacement() const;
  // Deletes the aspect and its descendants.
  void DeleteTree();
  // Deletes the aspect and the descendants of the same owner; detaches the others.
  void DeleteOwnedTree();
  // TRUE when the aspect is pasAncestor or lies below it.
  BOOL IsInSubtreeOf(const CAspect* pasAncestor) const;

  CAspect* as_pasParent = nullptr;                    // null at a root
  CAspect* as_pasFirstChild = nullptr;                // newest child first
  CAspect* as_pasNextSibling = nullptr;               // null at the end of the parent's list
  QuatVect as_qvRelPlacement = QuatVect::Identity();  // absolute at a root
  QuatVect as_qvAbsPlacement = QuatVect::Identity();  // parent's absolute ∘ relative
  CEntity* as_penOwner = nullptr;                     // not owned
  ULONG as_ulFlags = 0;                               // AspectFlags

 private:
  void DetachFromParent();
  void DeleteSelf();
};

}  // namespace DrovaneEngine
