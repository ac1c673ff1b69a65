// Envelope providers: the default operations of the interface, among them the editor's target
// box drawing and ray picking.
#include "models/EnvelopeProvider.h"

#include "Core/Geometry.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxBackEnd.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

namespace {

constexpr COLOR TARGET_BOX_COLOR = 0x50FFFFC0;

BOOL IsEmptyBox(const Box3f& box) {
  const Box3f boxEmpty = Box3f::Empty();
  return box.x0 == boxEmpty.x0 && box.y0 == boxEmpty.y0 && box.z0 == boxEmpty.z0 && box.x1 == boxEmpty.x1 &&
         box.y1 == boxEmpty.y1 && box.z1 == boxEmpty.z1;
}

// Rᵀ·v for the rotation part R of m.
Vector3f RotateBack(const Matrix34f& m, const Vector3f& v) {
  return {m.m00 * v.x + m.m10 * v.y + m.m20 * v.z, m.m01 * v.x + m.m11 * v.y + m.m21 * v.z,
          m.m02 * v.x + m.m12 * v.y + m.m22 * v.z};
}

}  // namespace

Matrix34f CEnvelopeProvider::GetTargetAbsPlacement(IDENT) { return Matrix34f{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

Matrix34f CEnvelopeProvider::TargetAbsoluteToRelative(IDENT, Matrix34f mAbsolute) { return mAbsolute; }

Matrix34f CEnvelopeProvider::GetProviderAbsPlacement() { return Matrix34f::Identity(); }

Box3f CEnvelopeProvider::GetTargetBBox(IDENT) { return Box3f::Empty(); }

IDENT CEnvelopeProvider::GetTargetParent(IDENT idTarget) {
  CStaticStackArray<CEnvelopeTarget> aet;
  GetEnvelopeTargets(aet);
  for (INDEX i = 0; i < aet.Count(); i++) {
    if (aet[i].et_idTargetName == idTarget) return aet[i].et_idParentTargetName;
  }
  return IDENT();
}

void CEnvelopeProvider::RenderTarget(const Matrix34f& m, IDENT idTarget, BOOL bShow, BOOL) {
  if (!bShow) return;
  const Box3f box = GetTargetBBox(idTarget);
  if (IsEmptyBox(box)) return;
  _gfx_mCurrentModel = m;
  _gfx_vCurrentModelPos = m.GetTranslation();
  // The model matrix changed: the model-view, model-view-projection and model-bound words go.
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
  // Corner k has the maximum x for bit 0, y for bit 1 and z for bit 2; an edge joins two
  // corners that differ in one bit.
  Vector3f av[8];
  for (INDEX k = 0; k < 8; k++) {
    av[k] = {(k & 1) ? box.x1 : box.x0, (k & 2) ? box.y1 : box.y0, (k & 4) ? box.z1 : box.z0};
  }
  for (INDEX k = 0; k < 8; k++) {
    for (INDEX iBit = 1; iBit < 8; iBit <<= 1) {
      if ((k & iBit) == 0) gfuDrawLine3f(av[k], av[k | iBit], TARGET_BOX_COLOR, GFU_LINE_SOLID);
    }
  }
}

BOOL CEnvelopeProvider::TargetCheckRay(const Matrix34f& m, IDENT idTarget, const Ray3f& ray) {
  const Box3f box = GetTargetBBox(idTarget);
  if (IsEmptyBox(box)) return FALSE;
  // The inverse of the rigid placement brings the ray into the target's frame.
  const Vector3f vRel{ray.pos.x - m.m03, ray.pos.y - m.m13, ray.pos.z - m.m23};
  const Ray3f rayLocal{RotateBack(m, vRel), RotateBack(m, ray.dir)};
  const Box1f hit = mthIntersectRayBox(rayLocal, box);
  return rayUpdateHitDistanceIfValid(hit.x0) != 0 ? TRUE : FALSE;
}

}  // namespace DrovaneEngine
