// The model renderable, its editor twin and its envelope provider: collection with the pass
// choice, the draw with the per-renderable fade and cull, depth, baking, rays and the game's
// model operations.
#include "renderer/renderables/ModelRenderable.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "models/AnimHost.h"
#include "models/AnimSet.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelPrecache.h"
#include "models/ModelQueries.h"
#include "models/ModelRender.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/domain/RenderState.h"
#include "renderer/renderables/EntityRenderables.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {
// The 32-bit float nearest 3e38: a distance that never culls.
constexpr FLOAT NEVER_CULLED = 3e38f;

// Sort keys of the frame's passes: opaque models, opaque models that cast a dynamic shadow,
// and the fading pass drawn back to front; the flag asks for an occlusion test.
constexpr ULONG KEY_OPAQUE = RCK_OPAQUE;
constexpr ULONG KEY_DYNAMIC_SHADOW = RCK_SHADOWED;
constexpr ULONG KEY_FADING = RCK_TRANSLUCENT;
constexpr ULONG KEY_OCCLUSION_TEST = RCF_OCCLUSIONTEST;
}  // namespace

// ---- CModelRenderable ----

CModelRenderable::CModelRenderable() { mr_pmiModelInstance = mdlCreateModelInstance(); }

// A provider handed out by GetEnvelopeProvider dies here too, so nobody may keep it longer than
// the renderable.
CModelRenderable::~CModelRenderable() {
  if (mr_pmiModelInstance != nullptr) mdlDeleteModelInstance(mr_pmiModelInstance);
  mr_pmiModelInstance = nullptr;
  delete mr_pmrepEnvelopeProvider;
  mr_pmrepEnvelopeProvider = nullptr;
}

void CModelRenderable::mdPostRead(CMetaPointer mp) {
  CRenderable::mdPostRead(mp);
  // The instance is a declared member, so reading can leave it null; a fresh one restores what the
  // constructor set up.
  if (mr_pmiModelInstance == nullptr) mr_pmiModelInstance = mdlCreateModelInstance();
}

// The configuration is kept in the instance alone and GetModel reads it back from there, so there
// is no second pointer to keep in step.
void CModelRenderable::SetModel(CModelConfiguration* pmc) {
  if (mr_pmiModelInstance == nullptr) return;
  mdlModelInstanceSetConfiguration(mr_pmiModelInstance, pmc);
}

CModelConfiguration* CModelRenderable::GetModel() {
  return mr_pmiModelInstance != nullptr ? mdlModelInstanceGetConfiguration(mr_pmiModelInstance) : nullptr;
}

void CModelRenderable::SetStretch(const Vector3f& vStretch) { mdlModelInstanceSetStretch(mr_pmiModelInstance, vStretch); }

Vector3f CModelRenderable::GetStretch() { return mdlModelInstanceGetStretch(mr_pmiModelInstance); }

// Returns the number of instances added.
SLONG CModelRenderable::GetAllModelInstances(CDynamicContainer<CModelInstance>& cmi) {
  cmi.Add(mr_pmiModelInstance);
  return 1;
}

// The largest stretch of the three axes by absolute value, so mirroring does not shrink it: (-2,
// 1, 1) gives 2. It turns the configuration's distances into world units, and without an instance
// it is 1.
FLOAT CModelRenderable::GetMaxStretch() {
  if (mr_pmiModelInstance == nullptr) return 1.0f;
  const Vector3f& v = mdlModelInstanceGetStretch(mr_pmiModelInstance);
  return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
}

Matrix34f CModelRenderable::GetPlacementMatrix() const { return mthQuatVectToMatrix(as_qvAbsPlacement); }

// With a configuration distance of 100 and a stretch of 2 the limit is 200. An own distance of 150
// lowers it to 150, while 300 or -1 leaves 200. Without a configuration the own distance is
// returned as it is.
FLOAT CModelRenderable::GetEffectiveCullDistance() {
  CModelConfiguration* pmc = GetModel();
  if (pmc == nullptr) return mr_fCullDistance;
  const FLOAT fDistance = GetMaxStretch() * pmc->mc_fMaxDistance;
  // The own distance can only shorten the configuration's; a negative one is none.
  if (mr_fCullDistance >= 0.0f && fDistance > mr_fCullDistance) return mr_fCullDistance;
  return fDistance;
}

// Created on first use and owned by the renderable; later calls return the same object. The owner
// pointer is set before it is handed out, because the provider answers everything through it.
CEnvelopeProvider* CModelRenderable::GetEnvelopeProvider() {
  if (mr_pmrepEnvelopeProvider == nullptr) {
    mr_pmrepEnvelopeProvider = new CModelRenderableEnvelopeProvider;
    mr_pmrepEnvelopeProvider->mrep_pmrOwner = this;
  }
  return mr_pmrepEnvelopeProvider;
}

// The queue belongs to the instance and is fetched again on each call of the methods below, so no
// pointer to it is held here.
CAnimQueue* CModelRenderable::GetAnimQueue() { return mdlModelInstanceGetAnimQueue(mr_pmiModelInstance); }
void CModelRenderable::NewClonedState(FLOAT fFadeTime) { aniNewClonedState(GetAnimQueue(), fFadeTime); }
void CModelRenderable::NewClearState(FLOAT fFadeTime) { aniNewClearState(GetAnimQueue(), fFadeTime); }
void CModelRenderable::RemovePassedLists() { aniRemovePassedLists(GetAnimQueue()); }
void CModelRenderable::PlayAnimation(IDENT idAnimation, ULONG ulFlags, FLOAT fSpeed, FLOAT fStrength, SLONG slGroup) {
  aniPlayAnimation(GetAnimQueue(), idAnimation, ulFlags, fSpeed, fStrength, slGroup);
}
PlayedAnim CModelRenderable::GetLastPlayedAnim() { return aniGetLastPlayedAnim(GetAnimQueue()); }
void CModelRenderable::RemoveAnimation(IDENT idAnimation) { aniRemoveAnimation(GetAnimQueue(), idAnimation); }
void CModelRenderable::RemoveAnimationGroup(SLONG slGroup) { aniRemoveAnimationGroup(GetAnimQueue(), slGroup); }
void CModelRenderable::ClearAnimationQueue() { aniClearAnimationQueue(GetAnimQueue()); }
void CModelRenderable::AttachMotionHandler(CMotionHandler* pmh, SLONG slPosition) {
  aniAttachMotionHandler(GetAnimQueue(), pmh, slPosition);
}
void CModelRenderable::DetachMotionHandler(CMotionHandler* pmh) { aniDetachMotionHandler(GetAnimQueue(), pmh); }

FLOAT CModelRenderable::GetAnimationLength(IDENT idAnimation, BOOL bExtraFrame) {
  CModelConfiguration* pmc = GetModel();
  // Tested before the configuration, so an invalid identifier is reported even when no model is
  // set; the name is then "Unknown".
  if (idAnimation == _st_idInvalid) {
    const CString strName = pmc != nullptr ? pmc->GetFileName() : CString("Unknown");
    conWarningF("GetAnimLength() called for invalid animation on model: %1\n", strArg(strName, "q"));
    return 0.0f;
  }
  // The instance answers from its configuration's animations; without one there is nothing to
  // measure (a missing configuration is not an error of the caller's animation name).
  if (pmc == nullptr) {
    conWarningF("Can't find animation %1 in model\n", idAnimation);
    return 0.0f;
  }
  return mdlModelInstanceGetAnimationLength(mr_pmiModelInstance, idAnimation, bExtraFrame);
}

// Time from the animation's first frame to the given one. The animation's speed serves as the time
// per frame: speed 0.04, first frame 10 and frame 35 give 0.04 * 25 = 1. The frame is not clamped,
// so one before the first gives a negative time.
FLOAT CModelRenderable::GetFrameStartTime(IDENT idAnimation, SLONG slFrame) {
  CModelConfiguration* pmc = GetModel();
  CModelAnimHost* pmah = pmc != nullptr ? mdlModelConfigGetAnimHost(pmc) : nullptr;
  // A missing configuration, host or animation ends in the same null, so one warning covers all
  // three.
  const CAnimation* pan = pmah != nullptr ? aniFindAnimationInAnimHost(*pmah, idAnimation) : nullptr;
  if (pan == nullptr) {
    conWarningF("Can't find animation %1 in model\n", idAnimation);
    return 0.0f;
  }
  return aniAnimationGetSpeed(*pan) * FLOAT(slFrame - aniAnimationGetFirstFrame(*pan));
}

// The instance's "absolute" placement is relative to the model's origin, as it is never told where
// the renderable stands.
Matrix34f CModelRenderable::GetBoneRelativePlacement(IDENT idBone) {
  Matrix34f m = Matrix34f::Identity();
  if (mr_pmiModelInstance == nullptr || !mdlGetBoneAbsolutePlacement(mr_pmiModelInstance, idBone, m)) {
    // A fresh identity, not m, which a failed query may have changed.
    return Matrix34f::Identity();
  }
  return m;
}

Matrix34f CModelRenderable::GetAttachmentRelativePlacement(IDENT idAttachment) {
  Matrix34f m = Matrix34f::Identity();
  if (mr_pmiModelInstance == nullptr || !mdlGetAttachmentAbsolutePlacement(mr_pmiModelInstance, idAttachment, m)) {
    return Matrix34f::Identity();
  }
  return m;
}

// The bone's placement in the model is applied first and the renderable's placement second, so the
// order of the product matters. With no rotation, a model at x = 10 and a bone at x = 1 give x =
// 11. An unknown bone gives the model's own placement.
Matrix34f CModelRenderable::GetBoneAbsolutePlacement(IDENT idBone) {
  return GetPlacementMatrix() * GetBoneRelativePlacement(idBone);
}

// As with bones, an attachment that is not found falls back to the model's own placement.
Matrix34f CModelRenderable::GetAttachmentAbsolutePlacement(IDENT idAttachment) {
  return GetPlacementMatrix() * GetAttachmentRelativePlacement(idAttachment);
}

BOOL CModelRenderable::DoesHaveMechanism(IDENT idMechanism) {
  CModelConfiguration* pmc = GetModel();
  return pmc != nullptr ? mdlModelConfigurationDoesHaveMechanism(pmc, idMechanism) : FALSE;
}

// Without a configuration the answer is -1.
SLONG CModelRenderable::FindMechanism(IDENT idMechanism) {
  CModelConfiguration* pmc = GetModel();
  return pmc != nullptr ? SLONG(mdlFindMechanismInModelConfiguration(pmc, idMechanism)) : -1;
}

Box3f CModelRenderable::GetBoundingBox() {
  if (GetModel() != nullptr) return mdlModelInstanceGetBoundingBox(mr_pmiModelInstance);
  // Without a configuration a cube 1.1 wide around the origin stands in, so the object still has
  // an extent.
  return Box3f{-0.55f, -0.55f, -0.55f, 0.55f, 0.55f, 0.55f};
}

void CModelRenderable::AddToRendering() {
  CModelConfiguration* pmc = GetModel();
  if (pmc == nullptr) {
    // With no configuration there are no fade distances to choose a pass by, so the command keeps
    // the key it was created with.
    AddObjRenCmd(NEVER_CULLED, TRUE);
    return;
  }
  const FLOAT fCull = GetEffectiveCullDistance();
  CObjRenCmd* porc = AddObjRenCmd(fCull, mr_bBoxDistance);
  // No command means there is nothing to sort, so the key choice is skipped.
  if (porc == nullptr) return;
  // Scaled by the stretch like the cull distance, so a model twice as large also starts to fade
  // twice as far away.
  FLOAT fFadeStart = GetMaxStretch() * pmc->mc_fFadeOutStart;
  // The own fade length counts back from the cull distance and can only bring the start nearer:
  // cull 200 and length 30 start the fade at 170, unless the configuration starts it sooner. A
  // negative length leaves the configuration's start.
  if (mr_fFadeLength >= 0.0f) fFadeStart = std::min(fFadeStart, fCull - mr_fFadeLength);
  // The same product that RenderObject forces as the fade distance, so the chosen pass and the
  // fade drawn in it agree.
  const FLOAT fView = porc->orc_fLODDistance * porc->orc_fCullBias;
  // A value that is not a number compares false and lands in the fading pass.
  if (fView < fFadeStart) {
    porc->rc_ulKey = (as_ulFlags & ASF_DYNAMICSHADOW) ? KEY_DYNAMIC_SHADOW : KEY_OPAQUE;
    // Negating the distance reverses the order of the opaque models among themselves.
    if (ren_bInverseDepthSort) porc->rc_fDistance = -porc->rc_fDistance;
  } else {
    porc->rc_ulKey = KEY_FADING;
    // Distances of 10 and 50 become -10 and -50, which puts the farther model first; blending
    // needs that order.
    porc->rc_fDistance = -porc->rc_fDistance;
  }
  // Added last, because the assignments above replace the whole key and would lose the flag.
  if ((gfx_ulFlags & GFXF_OCCLUSIONQUERIES) && ren_bOcclusionCulling) porc->rc_ulKey |= KEY_OCCLUSION_TEST;
}

// The fade and cull values reach the meshes through global settings, so they are set just before
// mdlRenderModel and taken back right after it. An early return between the two would leak them
// into other draws.
void CModelRenderable::RenderObject(CObjRenCmd* porc) {
  if (mr_pmiModelInstance == nullptr || porc == nullptr) return;
  // World units become model units. A zero stretch has no model units: the meshes keep their
  // own values then rather than dividing by zero.
  const FLOAT fMaxStretch = GetMaxStretch();
  // With a stretch of 2 the factor is 0.5, so a fade length of 30 world units becomes 15 model
  // units. A factor of 0 marks a stretch that is zero, infinite or not a number.
  const FLOAT fK = fMaxStretch > 0.0f && std::isfinite(fMaxStretch) ? 1.0f / fMaxStretch : 0.0f;
  // A negative own length stays negative after scaling, so it still means that nothing is forced.
  mdlForceMeshFadeLength(fK > 0.0f ? fK * mr_fFadeLength : -1.0f);
  mdlForceMeshCullDistance(fK > 0.0f ? fK * mr_fCullDistance : -1.0f);
  mdl_fForcedFadeDistance = porc->orc_fCullBias * porc->orc_fLODDistance;
  // The placement comes from the command, not from the renderable. The detail distance uses the
  // LOD bias while the fade distance above uses the cull bias, so the two can be tuned apart.
  mdlRenderModel(mr_pmiModelInstance, mthQuatVectToMatrix(porc->orc_qvPlacement),
                 porc->orc_fLODBias * porc->orc_fLODDistance, (as_ulFlags & ASF_DYNAMICSHADOW) != 0 ? BOOL(ASF_DYNAMICSHADOW) : BOOL(0));
  mdl_fForcedFadeDistance = -1.0f;
  // The forced values belong to this draw: depth rendering, bakes and other callers of
  // mdlRenderModel draw each mesh with its own values.
  mdlForceMeshFadeLength(-1.0f);
  mdlForceMeshCullDistance(-1.0f);
}

void CModelRenderable::RenderDepth() {
  if (mr_pmiModelInstance == nullptr) return;
  // Only models that cast a static shadow and no dynamic one take part; with both flags set the
  // model is left out here.
  if ((as_ulFlags & ASF_STATICSHADOW) && !(as_ulFlags & ASF_DYNAMICSHADOW)) {
    // Distance 0 keeps the viewer's position out of the choice of detail.
    mdlRenderModel(mr_pmiModelInstance, GetPlacementMatrix(), 0.0f, FALSE);
  }
}

void CModelRenderable::Bake() {
  if (mr_pmiModelInstance == nullptr) return;
  mdlBakeModel(mr_pmiModelInstance, GetPlacementMatrix());
}

BOOL CModelRenderable::CheckRay() {
  if (mr_pmiModelInstance == nullptr) return FALSE;
  // The edit mode flag is the one that the envelope provider's EnableEditMode sets on this
  // renderable.
  return mdlModelCheckRay(mr_pmiModelInstance, GetPlacementMatrix(), (as_ulFlags & ASF_INEDITMODE) != 0);
}

CString CModelRenderable::GetDescription() {
  CModelConfiguration* pmc = GetModel();
  return pmc != nullptr ? pmc->GetFileName() : CRenderable::GetDescription();
}

// ---- CEditorModelRenderable ----

void CEditorModelRenderable::AddToRendering() {
  if (ren_rs.rs_ulFlags & RSF_EDITORMODELS) CModelRenderable::AddToRendering();
}

BOOL CEditorModelRenderable::CheckRay() {
  // The same flag as for drawing, so a hidden editor model cannot be picked.
  return (ren_rs.rs_ulFlags & RSF_EDITORMODELS) ? CModelRenderable::CheckRay() : FALSE;
}

// ---- CModelRenderableEnvelopeProvider ----

CEnvelopeProvider* CModelRenderableEnvelopeProvider::InstanceProvider() {
  // Null when there is no owner or the owner has no instance. The methods below test for it, then
  // return null, do nothing or use the base class's answer.
  if (mrep_pmrOwner == nullptr || mrep_pmrOwner->mr_pmiModelInstance == nullptr) return nullptr;
  return mdlGetEnvelopeProvider(mrep_pmrOwner->mr_pmiModelInstance);
}

// The flag is kept on the owner, not on the provider, because the owner's CheckRay reads it.
void CModelRenderableEnvelopeProvider::EnableEditMode(BOOL bEnable) {
  if (mrep_pmrOwner == nullptr) return;
  if (bEnable) {
    mrep_pmrOwner->as_ulFlags |= ASF_INEDITMODE;
  } else {
    mrep_pmrOwner->as_ulFlags &= ~ULONG(ASF_INEDITMODE);
  }
}

CAnimHost* CModelRenderableEnvelopeProvider::GetAnimHost() {
  CEnvelopeProvider* pep = InstanceProvider();
  return pep != nullptr ? pep->GetAnimHost() : nullptr;
}

CAnimQueue* CModelRenderableEnvelopeProvider::GetAnimQueue() {
  CEnvelopeProvider* pep = InstanceProvider();
  return pep != nullptr ? pep->GetAnimQueue() : nullptr;
}

void CModelRenderableEnvelopeProvider::GetEnvelopeTargets(CStaticStackArray<CEnvelopeTarget>& aetTargets) {
  CEnvelopeProvider* pep = InstanceProvider();
  if (pep != nullptr) pep->GetEnvelopeTargets(aetTargets);
}

void CModelRenderableEnvelopeProvider::GetEnvelopeDefaults(IDENT idTarget,
                                                           CStaticStackArray<CChannelDefault>& acdDefaults) {
  CEnvelopeProvider* pep = InstanceProvider();
  if (pep != nullptr) pep->GetEnvelopeDefaults(idTarget, acdDefaults);
}

Matrix34f CModelRenderableEnvelopeProvider::GetTargetAbsPlacement(IDENT idTarget) {
  CEnvelopeProvider* pep = InstanceProvider();
  if (pep == nullptr) return CEnvelopeProvider::GetTargetAbsPlacement(idTarget);
  // The instance's provider knows only the model's space, so the owner's placement carries its
  // answer into the world. The owner needs no test here: a provider was found, so there is one.
  return mrep_pmrOwner->GetPlacementMatrix() * pep->GetTargetAbsPlacement(idTarget);
}

Matrix34f CModelRenderableEnvelopeProvider::TargetAbsoluteToRelative(IDENT idTarget, Matrix34f mAbsolute) {
  CEnvelopeProvider* pep = InstanceProvider();
  if (pep == nullptr) return CEnvelopeProvider::TargetAbsoluteToRelative(idTarget, mAbsolute);
  // The reverse of GetTargetAbsPlacement: the owner's placement is taken off before the instance's
  // provider sees the matrix. With no rotation, an owner at x = 10 and an absolute x of 12 pass on
  // x = 2. The rigid inverse is enough, since the placement is built from a rotation and a
  // position without stretch.
  return pep->TargetAbsoluteToRelative(idTarget, mthInvertRTM34f(mrep_pmrOwner->GetPlacementMatrix()) * mAbsolute);
}

// Needs the owner only, so it answers even while the owner has no instance.
Matrix34f CModelRenderableEnvelopeProvider::GetProviderAbsPlacement() {
  if (mrep_pmrOwner == nullptr) return CEnvelopeProvider::GetProviderAbsPlacement();
  return mrep_pmrOwner->GetPlacementMatrix();
}

// The box is handed on as the instance's provider gives it, without the owner's placement.
Box3f CModelRenderableEnvelopeProvider::GetTargetBBox(IDENT idTarget) {
  CEnvelopeProvider* pep = InstanceProvider();
  return pep != nullptr ? pep->GetTargetBBox(idTarget) : CEnvelopeProvider::GetTargetBBox(idTarget);
}

void CModelRenderableEnvelopeProvider::RenderTarget(const Matrix34f& m, IDENT idTarget, BOOL bShow, BOOL bUnused) {
  CEnvelopeProvider* pep = InstanceProvider();
  if (pep != nullptr) pep->RenderTarget(m, idTarget, bShow, bUnused);
}

// ---- Declarations ----

void mdDeclareModelRenderableEnvelopeProvider() {
  if (mdIsDeclared(CModelRenderableEnvelopeProvider::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CModelRenderableEnvelopeProvider, "CModelRenderableEnvelopeProvider", 1, "CEnvelopeProvider", 0);
  // Declared without SMF_OWNED: the renderable owns the provider, and this pointer only leads back
  // to it.
  MD_MEMBER(mrep_pmrOwner, "CModelRenderable*", "", "1", 0);
  MD_END_CLASS();
}

void mdDeclareModelRenderable() {
  if (mdIsDeclared(CModelRenderable::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CModelRenderable, "CModelRenderable", 1, "CRenderable", 0);
  // SMF_OWNED marks the instance as the renderable's own, matching the delete in the destructor.
  // The envelope provider is not declared; it is made again on demand.
  MD_MEMBER(mr_pmiModelInstance, "CModelInstance*", "", "1", SMF_OWNED);
  MD_MEMBER(mr_fCullDistance, "FLOAT", "", "2", 0);
  MD_MEMBER(mr_fFadeLength, "FLOAT", "", "3", 0);
  MD_MEMBER(mr_bBoxDistance, "BOOL", "", "4", 0);
  MD_END_CLASS();
  // Declared after CModelRenderable, which it names as its base.
  MD_BEGIN_CLASS(CEditorModelRenderable, "CEditorModelRenderable", 1, "CModelRenderable", 0);
  MD_END_CLASS();
  // Entity scripts reach their models and lights through these functions.
  renDeclareEntityFunctions();
}

}  // namespace DrovaneEngine
