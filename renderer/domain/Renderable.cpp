/*
 * Ties a renderable's life to one rendering domain and answers whether it is to be collected and
 * where its box lies in the world. Initialize registers it with the current world's domain, which
 * records itself in re_prdDomain; from then on moves and destruction go through that pointer, not
 * through the current world. The grid entry and visibility group are the domain's bookkeeping, so
 * a copy has to drop them before it registers itself.
 */
#include "renderer/domain/Renderable.h"

#include <atomic>
#include <cmath>

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/RenderingDomain.h"
#include "startup/Engine.h"
#include "world/entities/Entity.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {
// Renderables may be made on the resource loader's thread while a world loads.
std::atomic<ULONG> _re_ulLastSerial{0};
}  // namespace

// fetch_add returns the value before the addition, so the first renderable gets 0 + 1 = 1. Relaxed
// order is enough because only the uniqueness of the number matters.
CRenderable::CRenderable() : re_ulSerial(_re_ulLastSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}

CDataType* CRenderable::mdGetDataType() const { return md_pdtDataType; }

void CRenderable::mdPostCopy(CMetaPointer mp) {
  // The copied entry and group belong to the original (the domain is never copied, so a copy
  // has none until it registers; a second call of the hook finds it registered and keeps all).
  if (re_prdDomain == nullptr) {
    re_iEntry = -1;
    re_preVisGroup = nullptr;
  }
  CAspect::mdPostCopy(mp);
}

CRenderable::~CRenderable() {
  // The domain it registered in, not the current world's: a renderable destroyed while another
  // world (or none) is current must not stay behind in its own domain.
  if (re_prdDomain != nullptr) {
    // The derived part is already destroyed here, so virtual calls the domain makes on this object
    // reach CRenderable's own bodies.
    re_prdDomain->RemRenderable(this);
  }
}

void CRenderable::Initialize() {
  CAspect::Initialize();
  CWorld* pwo = wldGetCurrent();
  // Without a world or domain re_prdDomain stays null, and later moves and the destructor skip the
  // domain. Registering may ask for GetBoundingBox, so a derived class needs its box ready by now.
  if (pwo != nullptr && pwo->wo_prdRendering != nullptr) {
    pwo->wo_prdRendering->AddRenderable(this);
  }
}

void CRenderable::OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) {
  if (re_prdDomain != nullptr) {
    // The domain places the box from as_qvAbsPlacement and ignores both arguments, so the new
    // absolute placement must be stored before this call.
    re_prdDomain->MoveRenderable(this, qvOld, qvNew);
  }
  CAspect::OnMoved(qvOld, qvNew);
}

BOOL CRenderable::IsOwnerVisible() { return as_penOwner->IsRenderableVisible(this); }

BOOL CRenderable::IsCollected() {
  CEntity* penAvatar = renGetAvatar();
  // Without the null test, a renderable with no owner would match a missing avatar and be dropped.
  if (penAvatar != nullptr && as_penOwner == penAvatar) return FALSE;
  if (as_ulFlags & ASF_INVISIBLE) return FALSE;
  if ((as_ulFlags & ASF_CONDITIONAL_VISIBILITY) && as_penOwner != nullptr && !IsOwnerVisible()) return FALSE;
  return TRUE;
}

void CRenderable::MaybeAddToRendering() {
  if (IsCollected()) AddToRendering();
}

Box3f CRenderable::GetWorldBox() {
  return mthTransformBoxM34f(mthQuatVectToMatrix(as_qvAbsPlacement), GetBoundingBox());
}

OBox3f CRenderable::GetWorldOBox() {
  const Box3f box = GetBoundingBox();
  const Matrix34f m = mthQuatVectToMatrix(as_qvAbsPlacement);
  const Matrix33f mRot = m.GetRotation();
  // The box need not be centred on the origin: unrotated at (10, 0, 0), a box from (0, 0, 0) to
  // (2, 4, 6) gets centre (11, 2, 3) and half sizes (1, 2, 3).
  const Vector3f vCentre = mRot * box.Centre() + as_qvAbsPlacement.v;
  const Vector3f vSize = box.Size();
  return OBox3f{Matrix34f::Make(mRot, vCentre), Vector3f{vSize.x * 0.5f, vSize.y * 0.5f, vSize.z * 0.5f}};
}

BOOL CRenderable::IsPlacementFinite() {
  const QuatVect& qv = as_qvAbsPlacement;
  if (!std::isfinite(qv.q.x) || !std::isfinite(qv.q.y) || !std::isfinite(qv.q.z) || !std::isfinite(qv.q.w)) {
    return FALSE;
  }
  if (!mthIsFiniteV3f(qv.v)) return FALSE;
  const Box3f box = GetBoundingBox();
  // An empty box is refused even when its bounds are finite.
  if (box.IsEmpty()) return FALSE;
  return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.z0) && std::isfinite(box.x1) &&
         std::isfinite(box.y1) && std::isfinite(box.z1);
}

void mdDeclareRenderable() {
  if (mdIsDeclared(CRenderable::md_pdtDataType)) return;
  MD_ENUM("RenderableAspectFlags", MD_FLAGSET,
          {{SLONG(ASF_INVISIBLE), "ASF_INVISIBLE", ""},
           {SLONG(ASF_INEDITMODE), "ASF_INEDITMODE", ""},
           {SLONG(ASF_DYNAMICSHADOW), "ASF_DYNAMICSHADOW", ""},
           {SLONG(ASF_VISGROUP), "ASF_VISGROUP", ""},
           {SLONG(ASF_HIGHPRIORITY), "ASF_HIGHPRIORITY", ""},
           {SLONG(ASF_FROZENVISIBLE), "ASF_FROZENVISIBLE", ""},
           {SLONG(ASF_CONDITIONAL_VISIBILITY), "ASF_CONDITIONAL_VISIBILITY", ""},
           {SLONG(ASF_STATICSHADOW), "ASF_STATICSHADOW", ""}});
  MD_ENUM("RenderingEffectFamily", MD_PLAIN, {{SLONG(REF_DUMMY), "REF_DUMMY", ""}});
  MD_BEGIN_CLASS(CRenderable, "CRenderable", 1, "CAspect", DTF_ABSTRACT);
  // Being declared, the entry and group travel with a copy, which is why the post-copy hook below
  // resets them.
  MD_MEMBER(re_iEntry, "INDEX", "", "1", 0);
  MD_MEMBER(re_preVisGroup, "CRenderable*", "", "2", 0);
  MD_MEMBER(re_fFrozenDistance, "FLOAT", "", "3", SMF_TEMPORARY);
  MD_HOOK(MD_POSTCOPY, &CRenderable::mdPostCopy);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CRenderingEffect, "CRenderingEffect", 1, "CAspect", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
