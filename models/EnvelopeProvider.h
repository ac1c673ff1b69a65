// Envelope providers: the interface through which the animation editor and the evaluation
// reach an object's animatable targets, with its default operations and its two records.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CAnimHost;
class CAnimQueue;

// One animatable target: its name (also the envelope name of its channels) and its parent's.
struct CEnvelopeTarget {
  MD_DECLARE_CLASS(CEnvelopeTarget)
 public:
  IDENT et_idTargetName;
  IDENT et_idParentTargetName;  // invalid for a root
};

// The rest value of one scalar channel of a target.
struct CChannelDefault {
  MD_DECLARE_CLASS(CChannelDefault)
 public:
  IDENT cd_idName;
  FLOAT cd_fValue = 0.0f;
};

class CEnvelopeProvider {
  MD_DECLARE_ROOT_CLASS(CEnvelopeProvider)
 public:
  virtual ~CEnvelopeProvider() = default;
  virtual void EnableEditMode(BOOL bEnable) { (void)bEnable; }
  // The host whose envelopes drive the targets, and the queue evaluated for them.
  virtual CAnimHost* GetAnimHost() = 0;
  virtual CAnimQueue* GetAnimQueue() = 0;
  virtual void GetEnvelopeTargets(CStaticStackArray<CEnvelopeTarget>& aetTargets) { (void)aetTargets; }
  virtual void GetEnvelopeDefaults(IDENT idTarget, CStaticStackArray<CChannelDefault>& acdDefaults) {
    (void)idTarget;
    (void)acdDefaults;
  }
  virtual void UpdateEnvelopeTarget() {}
  // All twelve elements 0.
  virtual Matrix34f GetTargetAbsPlacement(IDENT idTarget);
  virtual Matrix34f TargetAbsoluteToRelative(IDENT idTarget, Matrix34f mAbsolute);
  virtual Matrix34f GetProviderAbsPlacement();
  // The empty box.
  virtual Box3f GetTargetBBox(IDENT idTarget);
  // The parent of the first listed target of that name; invalid when none is listed.
  virtual IDENT GetTargetParent(IDENT idTarget);
  // A wireframe box around the target for the editor, placed with m; nothing when bShow is 0
  // or the box is empty. The last argument is not used.
  virtual void RenderTarget(const Matrix34f& m, IDENT idTarget, BOOL bShow, BOOL bUnused);
  // A pick of the target's box inside the current ray query; 1 when it became the nearest hit.
  virtual BOOL TargetCheckRay(const Matrix34f& m, IDENT idTarget, const Ray3f& ray);
};

}  // namespace DrovaneEngine
