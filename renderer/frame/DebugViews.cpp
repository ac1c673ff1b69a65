// The debug-drawing pass: the views that ren_rs switches on, in a fixed order, and the frozen
// view's frustum.
#include "renderer/frame/DebugViews.h"

#include "Core/Math.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxBackEnd.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/RenderingDomain.h"
#include "world/entities/EntityLinkRegistry.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

// Draws the debug views whose bits are set in ren_rs.rs_ulFlags, as a callback command that runs
// while the frame's tree executes. The light grid and the entity links come straight from the
// current world's own objects; the other views go through the hook record, so an entry nobody
// filled is skipped. The frozen frustum comes last, built from the matrices that renFinishRender
// stores when it moves ren_bFreezeVisibility from 1 to 2.
CRenDebugViewHooks ren_dvhDebugViews;

namespace {

void CallWorldView(void (*pfn)(CWorld*), CWorld* pwo) {
  if (pfn != nullptr) pfn(pwo);
}

}  // namespace

void renRenderDebugViews(void*) {
  const ULONG ulFlags = ren_rs.rs_ulFlags;
  CWorld* pwo = wldGetCurrent();
  if (pwo != nullptr) {
    const CRenDebugViewHooks& dvh = ren_dvhDebugViews;
    if ((ulFlags & RSF_LIGHTGRID) && pwo->wo_prdRendering != nullptr) pwo->wo_prdRendering->RenderLightGrid();
    if (ulFlags & RSF_COLLISIONGRID) CallWorldView(dvh.dvh_pfnRenderCollisionGrid, pwo);
    if (ulFlags & RSF_COLLISIONPRIM) CallWorldView(dvh.dvh_pfnRenderPrimitiveHulls, pwo);
    if (ulFlags & RSF_COLLISIONMESH) CallWorldView(dvh.dvh_pfnRenderModelHullTrees, pwo);
    if (ulFlags & RSF_BODIES) CallWorldView(dvh.dvh_pfnRenderBodies, pwo);
    if (ulFlags & RSF_JOINTS) CallWorldView(dvh.dvh_pfnRenderJoints, pwo);
    if (ulFlags & RSF_CONTACTS) CallWorldView(dvh.dvh_pfnRenderContacts, pwo);
    if (ulFlags & RSF_VELOCITIES) CallWorldView(dvh.dvh_pfnRenderVelocities, pwo);
    if ((ulFlags & RSF_TARGETS) && pwo->wo_pelrLinks != nullptr) pwo->wo_pelrLinks->RenderLinks();
  }
  // This hook takes no world, so it stands outside the null check above.
  if ((ulFlags & RSF_NETWORK) && ren_dvhDebugViews.dvh_pfnRenderNetworkInfo != nullptr) {
    ren_dvhDebugViews.dvh_pfnRenderNetworkInfo();
  }
  if (ren_bFreezeVisibility == 2) renRenderFrozenFrustum();
}

void renRenderFrozenFrustum() {
  const Matrix34f& V = ren_mFrozenView;
  // The 3x4 view gets the row 0 0 0 1 so that it can be multiplied by the 4x4 projection; the
  // inverse of the product takes clip-space corners back to world space.
  const Matrix44f mView{V.m00, V.m01, V.m02, V.m03, V.m10, V.m11, V.m12, V.m13,
                        V.m20, V.m21, V.m22, V.m23, 0.0f,  0.0f,  0.0f,  1.0f};
  const Matrix44f mInverse = mthInvertM44f(ren_mFrozenProjection * mView);
  // Corner i has x = ±1 by bit 0, y by bit 1 and clip z by bit 2.
  Vector3f avCorners[8];
  for (INDEX i = 0; i < 8; i++) {
    const Vector4f v =
        mInverse * Vector4f{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f, 1.0f};
    // A w of zero gives the factor 0 and puts the corner at the origin instead of dividing by
    // zero.
    const FLOAT f1oW = v.w != 0.0f ? 1.0f / v.w : 0.0f;
    avCorners[i] = Vector3f{v.x * f1oW, v.y * f1oW, v.z * f1oW};
  }
  // The corners are already in world space, so a model matrix left over from an earlier draw would
  // move them a second time.
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_vCurrentModelPos = Vector3f{0.0f, 0.0f, 0.0f};
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
  _gfxEnableDepthWrite();
  _gfxEnableDepthBuffer();
  _gfxDisableBlend();
  _gfxDisableAlphaTest();
  // The four edges of each clip-z face, then the four that join the faces.
  static const INDEX aiEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                       {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // The two corners of an edge differ in one bit of their index: 1 and 3 differ only in y, 2 and 6
  // only in clip z.
  for (const auto& ai : aiEdges) {
    gfuDrawLine3f(avCorners[ai[0]], avCorners[ai[1]], 0xFFFF7F7Fu, 0xFFFFFFFFu);
  }
}

}  // namespace DrovaneEngine
