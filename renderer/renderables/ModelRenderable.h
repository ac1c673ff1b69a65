// CModelRenderable: the renderable that shows one model instance at its placement, chooses its
// pass (opaque, opaque with a dynamic shadow, fading), draws it with its own fade length and cull
// distance, and is the game's handle on the model's animation, bones and mechanisms.
// CEditorModelRenderable: the same, collected and hit only while editor models are shown.
// CModelRenderableEnvelopeProvider: the instance's targets in the renderable's world frame.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/String.h"
#include "models/AnimQueue.h"
#include "models/EnvelopeProvider.h"
#include "renderer/domain/Renderable.h"

namespace DrovaneEngine {

class CModelConfiguration;
class CModelInstance;
class CModelRenderableEnvelopeProvider;
class CMotionHandler;

class CModelRenderable : public CRenderable {
  MD_DECLARE_CLASS(CModelRenderable)
 public:
  CModelRenderable();
  // Deletes the instance, then the envelope provider.
  ~CModelRenderable() override;
  // A file that holds no instance (null) gets a new empty one, so the operations that rely on
  // the instance never meet a null one.
  void mdPostRead(CMetaPointer mp) override;

  // Nothing without an instance.
  void SetModel(CModelConfiguration* pmc);
  CModelConfiguration* GetModel();
  void SetStretch(const Vector3f& vStretch);
  Vector3f GetStretch();
  void SetCullDistance(FLOAT fDistance) { mr_fCullDistance = fDistance; }
  void SetFadeLength(FLOAT fLength) { mr_fFadeLength = fLength; }
  CModelInstance* GetModelInstance() { return mr_pmiModelInstance; }
  SLONG GetAllModelInstances(CDynamicContainer<CModelInstance>& cmi);
  // The configuration's distance times the largest stretch, shortened by a non-negative own
  // cull distance; the own distance alone without a configuration.
  FLOAT GetEffectiveCullDistance();
  // Made on the first call, kept until the renderable goes.
  CEnvelopeProvider* GetEnvelopeProvider();

  // The instance's anim queue and the queue operations on it.
  CAnimQueue* GetAnimQueue();
  void NewClonedState(FLOAT fFadeTime);
  void NewClearState(FLOAT fFadeTime);
  void RemovePassedLists();
  void PlayAnimation(IDENT idAnimation, ULONG ulFlags, FLOAT fSpeed, FLOAT fStrength, SLONG slGroup);
  PlayedAnim GetLastPlayedAnim();
  void RemoveAnimation(IDENT idAnimation);
  void RemoveAnimationGroup(SLONG slGroup);
  void ClearAnimationQueue();
  void AttachMotionHandler(CMotionHandler* pmh, SLONG slPosition);
  void DetachMotionHandler(CMotionHandler* pmh);
  // Seconds of the animation (one more frame when bExtraFrame); 0 with a warning for the invalid
  // identifier or without a configuration.
  FLOAT GetAnimationLength(IDENT idAnimation, BOOL bExtraFrame);
  // Seconds from the animation's first frame to slFrame; 0 with a warning when it is missing.
  FLOAT GetFrameStartTime(IDENT idAnimation, SLONG slFrame);

  // In the instance's frame; the identity for a bone or attachment the model lacks.
  Matrix34f GetBoneRelativePlacement(IDENT idBone);
  Matrix34f GetAttachmentRelativePlacement(IDENT idAttachment);
  // The same in world space: the renderable's placement times the relative one.
  Matrix34f GetBoneAbsolutePlacement(IDENT idBone);
  Matrix34f GetAttachmentAbsolutePlacement(IDENT idAttachment);

  BOOL DoesHaveMechanism(IDENT idMechanism);
  SLONG FindMechanism(IDENT idMechanism);

  Box3f GetBoundingBox() override;
  void AddToRendering() override;
  void RenderObject(CObjRenCmd* porc) override;
  BOOL CheckRay() override;
  void RenderDepth() override;
  void Bake() override;
  CString GetDescription() override;

  // The largest absolute stretch component of the instance; 1 without an instance.
  FLOAT GetMaxStretch();
  // The renderable's absolute placement as a rotation and translation.
  Matrix34f GetPlacementMatrix() const;

  CModelInstance* mr_pmiModelInstance = nullptr;  // owned; exists from construction to destruction
  FLOAT mr_fCullDistance = -1.0f;                 // world units; negative: none
  FLOAT mr_fFadeLength = -1.0f;                   // world units; negative: none
  BOOL mr_bBoxDistance = TRUE;                    // collect by the distance to the box, not the origin
  CModelRenderableEnvelopeProvider* mr_pmrepEnvelopeProvider = nullptr;  // owned; null until asked for
};

class CEditorModelRenderable : public CModelRenderable {
  MD_DECLARE_CLASS(CEditorModelRenderable)
 public:
  CEditorModelRenderable() = default;
  ~CEditorModelRenderable() override = default;
  // As the model renderable's while RSF_EDITORMODELS is set; otherwise nothing and no hit.
  void AddToRendering() override;
  BOOL CheckRay() override;
};

class CModelRenderableEnvelopeProvider : public CEnvelopeProvider {
  MD_DECLARE_CLASS(CModelRenderableEnvelopeProvider)
 public:
  CModelRenderableEnvelopeProvider() = default;
  ~CModelRenderableEnvelopeProvider() override = default;
  // Switches ASF_INEDITMODE of the owner; the instance's provider is not told.
  void EnableEditMode(BOOL bEnable) override;
  CAnimHost* GetAnimHost() override;
  CAnimQueue* GetAnimQueue() override;
  void GetEnvelopeTargets(CStaticStackArray<CEnvelopeTarget>& aetTargets) override;
  void GetEnvelopeDefaults(IDENT idTarget, CStaticStackArray<CChannelDefault>& acdDefaults) override;
  Matrix34f GetTargetAbsPlacement(IDENT idTarget) override;
  Matrix34f TargetAbsoluteToRelative(IDENT idTarget, Matrix34f mAbsolute) override;
  Matrix34f GetProviderAbsPlacement() override;
  Box3f GetTargetBBox(IDENT idTarget) override;
  void RenderTarget(const Matrix34f& m, IDENT idTarget, BOOL bShow, BOOL bUnused) override;

  CModelRenderable* mrep_pmrOwner = nullptr;  // not owned; outlives the provider

 private:
  // The owner's instance's own provider; null without an owner or an instance.
  CEnvelopeProvider* InstanceProvider();
};

}  // namespace DrovaneEngine
