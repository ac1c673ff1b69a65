// Object and effect commands: culling when prepared (frozen visibility, distance with the LOD
// bias, the frustum), the LOD and sort distances, and drawing with an occlusion test whose
// answer is read one frame late.
#include "renderer/commands/ObjRenCmd.h"

#include <algorithm>
#include <cmath>

#include "Core/CRC.h"
#include "Core/Geometry.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "materials/ShadingState.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/domain/RenderingDomain.h"

namespace DrovaneEngine {

CTestRenCmd* ren_ptrcCurrent = nullptr;

namespace {

constexpr SLONG OCC_NOANSWER = 0x7FFFFFFF;  // the count while no query of the key exists
constexpr UBYTE OCC_CROSSED = 1;            // the box crossed the frustum when the query was issued
constexpr UBYTE OCC_PASSED = 2;             // the query before it had passed

void ResetObjectCommands() { ren_ptrcCurrent = nullptr; }
CResetHook _rhObjectCommands(&ResetObjectCommands);

void AddULong(ULONG& ulCRC, ULONG ul) {
  CRC_AddByte(ulCRC, UBYTE(ul >> 24));
  CRC_AddByte(ulCRC, UBYTE(ul >> 16));
  CRC_AddByte(ulCRC, UBYTE(ul >> 8));
  CRC_AddByte(ulCRC, UBYTE(ul));
}

void SetModelMatrix(const Matrix34f& m) {
  _gfx_mCurrentModel = m;
  _gfx_vCurrentModelPos = m.GetTranslation();
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

// The point in the frame of a placement.
Vector3f ToLocal(const QuatVect& qv, const Vector3f& v) { return Rotate(Conj(qv.q), v - qv.v); }

FLOAT LengthSquared(const Vector3f& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// The box of the renderable's frame placed by the placement and then by the view.
OBox3f ViewBox(const Box3f& box, const QuatVect& qv, const Matrix34f& mView) {
  const Matrix34f mPlaced = mView * mthQuatVectToMatrix(qv);
  const Vector3f vCentre{(box.x0 + box.x1) * 0.5f, (box.y0 + box.y1) * 0.5f, (box.z0 + box.z1) * 0.5f};
  const Vector3f vHalf{(box.x1 - box.x0) * 0.5f, (box.y1 - box.y0) * 0.5f, (box.z1 - box.z0) * 0.5f};
  return OBox3f{Matrix34f::Make(mPlaced.GetRotation(), mPlaced * vCentre), vHalf};
}

// Whether a query is worth issuing for a box of the view: not when the viewer is inside the
// box's bounding sphere, nor when the box covers much of the screen.
BOOL ShouldIssueQuery(const OBox3f& box, const Matrix44f& mProjection, BOOL bProfile) {
  const Vector3f vCentre = box.m.GetTranslation();
  const Vector3f& vHalf = box.vHalfSize;
  if (LengthSquared(vCentre) <= LengthSquared(vHalf)) return FALSE;
  const FLOAT fThreshold = ren_fOcclusionSizeTreshold;
  if (!(fThreshold < 1.0f)) return TRUE;
  if (bProfile) _prfStartProfile("OcclusionSizeTreshold");
  BOOL bIssue = FALSE;
  // The bounding sphere's projected half size: two points r to either side of its centre's
  // depth (view space looks along -z, so the centre's own z is the depth in front).
  const FLOAT fR = 0.5f * std::sqrt(LengthSquared(vHalf));
  const FLOAT fZ = vCentre.z;
  const Matrix44f& P = mProjection;
  const FLOAT fX1 = -P.m00 * fR + P.m02 * fZ + P.m03;
  const FLOAT fW1 = -P.m30 * fR + P.m32 * fZ + P.m33;
  const FLOAT fX2 = P.m00 * fR + P.m02 * fZ + P.m03;
  const FLOAT fS = fW1 > 0.0f ? std::fabs(fX2 - fX1) / fW1 * 0.5f : MTH_NOLIMIT;
  const FLOAT fMinHalf = std::min({vHalf.x, vHalf.y, vHalf.z});
  if (fS < fThreshold) {
    bIssue = TRUE;
  } else if (fMinHalf > 0.0f && fS >= fThreshold * fR / fMinHalf) {
    bIssue = FALSE;
  } else {
    if (bProfile) _prfIncCounter(1.0f, nullptr, 1);
    // The bounding rectangle of the projected corners, in clip units.
    FLOAT fMinX = MTH_NOLIMIT, fMinY = MTH_NOLIMIT, fMaxX = -MTH_NOLIMIT, fMaxY = -MTH_NOLIMIT;
    BOOL bBehind = FALSE;
    for (INDEX i = 0; i < 8; i++) {
      const Vector3f vCorner{(i & 1) ? vHalf.x : -vHalf.x, (i & 2) ? vHalf.y : -vHalf.y,
                             (i & 4) ? vHalf.z : -vHalf.z};
      const Vector3f v = box.m * vCorner;
      const Vector4f vClip = P * Vector4f{v.x, v.y, v.z, 1.0f};
      if (!(vClip.w > 0.0f)) {
        bBehind = TRUE;
        break;
      }
      const FLOAT fX = vClip.x / vClip.w;
      const FLOAT fY = vClip.y / vClip.w;
      fMinX = std::min(fMinX, fX);
      fMaxX = std::max(fMaxX, fX);
      fMinY = std::min(fMinY, fY);
      fMaxY = std::max(fMaxY, fY);
    }
    // A corner behind the viewer makes the box large on the screen: no query.
    bIssue = !bBehind && (fMaxX - fMinX) * (fMaxY - fMinY) < fThreshold;
  }
  if (bProfile) _prfStopProfile();
  return bIssue;
}

}  // namespace

CObjRenCmd* CRenderable::AddObjRenCmd(FLOAT fCullDistance, BOOL bBoxDistance) {
  CObjRenCmd* porc = new CObjRenCmd;
  if (!porc->Prepare(this, fCullDistance, bBoxDistance)) {
    porc->Cancel();
    return nullptr;
  }
  return porc;
}

CEffectRenCmd* CRenderable::AddEffectRenCmd() {
  CEffectRenCmd* perc = new CEffectRenCmd;
  if (!perc->Prepare(this)) {
    perc->Cancel();
    return nullptr;
  }
  return perc;
}

BOOL CObjRenCmd::Prepare(CRenderable* pre, FLOAT fCullDistance, BOOL bBoxDistance) {
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) _prfStartProfile("ObjectCulling");
  auto Reject = [bProfile]() {
    if (bProfile) {
      _prfIncCounter(1.0f, nullptr, 1);
      _prfStopProfile();
    }
    return FALSE;
  };
  BOOL bFrozen = FALSE;
  if (ren_bFreezeVisibility == 2) {
    if (!(pre->as_ulFlags & ASF_FROZENVISIBLE)) return Reject();
    bFrozen = TRUE;
  }
  orc_boxLocal = pre->GetBoundingBox();
  orc_qvPlacement = pre->as_qvAbsPlacement;
  const Box3f& box = orc_boxLocal;

  FLOAT fDistance2;
  if (bBoxDistance) {
    const Vector3f v = ToLocal(orc_qvPlacement, ren_vViewer);
    auto Outside = [](FLOAT f, FLOAT fMin, FLOAT fMax) {
      return f < fMin ? fMin - f : f > fMax ? f - fMax : 0.0f;
    };
    const FLOAT fX = Outside(v.x, box.x0, box.x1);
    const FLOAT fY = Outside(v.y, box.y0, box.y1);
    const FLOAT fZ = Outside(v.z, box.z0, box.z1);
    fDistance2 = fX * fX + fY * fY + fZ * fZ;
  } else {
    fDistance2 = LengthSquared(orc_qvPlacement.v - ren_vViewer);
  }

  const BOOL bNoCull = bFrozen || (pre->as_ulFlags & ASF_INEDITMODE);
  FLOAT fBias = _ren_f1oCullBias;
  FLOAT fCullBias = _ren_fCullBias;
  const BOOL bForced = _ren_fForcedDistance != -3e38f;
  if (bForced) {
    fCullDistance = _ren_fForcedDistance;
  } else if (fBias < 1.0f) {
    // Large objects do not pop out early when the LOD bias is below 1.
    const FLOAT fVolume = (box.x1 - box.x0) * (box.y1 - box.y0) * (box.z1 - box.z0);
    if (fVolume > _ren_fCullTresholdVol) {
      fBias = 1.0f;
      fCullBias = 1.0f;
    }
  }
  const FLOAT fCullFactor = rc_pvrcView != nullptr ? rc_pvrcView->vrc_fCullFactor : 1.0f;
  const FLOAT fLODFactor = rc_pvrcView != nullptr ? rc_pvrcView->vrc_fLODFactor : 1.0f;
  const FLOAT fLimit = fCullDistance * fBias * fCullFactor;
  if (fDistance2 >= fLimit * fLimit && !bNoCull) return Reject();

  orc_boxView = ViewBox(box, orc_qvPlacement, ren_mView);
  const SLONG slCulled = renIsBoxCulled(orc_boxView);
  if (slCulled < 0 && ren_bFrustumCulling && !bNoCull) return Reject();

  orc_preRenderable = pre;
  orc_bCrossesFrustum = slCulled == 0;
  FLOAT fFactor = 1.0f;
  if (bFrozen) {
    orc_fLODDistance = pre->re_fFrozenDistance;
    orc_fLODBias = 1.0f;
    orc_fCullBias = 1.0f;
  } else if (bForced) {
    orc_fLODDistance = _ren_fForcedDistance;
    orc_fLODBias = 1.0f;
    orc_fCullBias = 1.0f;
  } else {
    orc_fLODDistance = std::sqrt(fDistance2) * fLODFactor;
    orc_fLODBias = ren_fLODBias;
    orc_fCullBias = fCullBias;
    // A viewer inside the box of a renderable it is near: sorted as if nearly at it.
    const FLOAT fDiagonal2 = LengthSquared(Vector3f{box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0});
    if (fDistance2 < 0.25f * fDiagonal2 && mthOBBoxTouchesPoint(orc_boxView, Vector3f{0.0f, 0.0f, 0.0f})) {
      fFactor = 0.001f;
    }
  }
  if (ren_bFreezeVisibility == 1) {
    pre->re_fFrozenDistance = orc_fLODDistance;
    fFactor = 1.0f;
  }
  rc_fDistance = fFactor * orc_fLODDistance;
  orc_ptrcTest = ren_ptrcCurrent;
  if (orc_ptrcTest != nullptr) orc_ptrcTest->rc_ulKey |= RCF_TESTPREPARED;
  if (bProfile) _prfStopProfile();
  return TRUE;
}

ULONG CObjRenCmd::GetUniqueID() const {
  // The renderable's serial id, not its address: the same renderable keeps its key for life,
  // and a new one at a freed address does not inherit another's answer.
  ULONG ulCRC = CRC_Start();
  AddULong(ulCRC, orc_preRenderable != nullptr ? orc_preRenderable->re_ulSerial : 0);
  AddULong(ulCRC, rc_pvrcView != nullptr ? rc_pvrcView->vrc_ulID : 0);
  return CRC_Finish(ulCRC);
}

void CObjRenCmd::Execute() {
  if (ren_bOpaqueOnly && rc_fDistance < 0.0f) return;
  const BOOL bProfile = prf_bShowProfiler;
  if (ren_ctOcclusionPassThreshold < 1) ren_ctOcclusionPassThreshold = 1;
  const SLONG slID = SLONG(GetUniqueID());
  BOOL bDraw = TRUE;
  BOOL bOccluded = FALSE;
  BOOL bPassed = FALSE;
  BOOL bQueryIssued = FALSE;
  UBYTE ubStatus = 0;

  if (!(rc_ulKey & RCF_OCCLUSIONTEST)) {
    // A leftover query of this key (the object was tested before) is dropped.
    gfxPullOcclusionQuery(slID, nullptr, nullptr, FALSE);
  } else {
    if (bProfile) _prfStartProfile("GetOcclusionCullingResult");
    SLONG ctPixels = OCC_NOANSWER;
    gfxPullOcclusionQuery(slID, &ctPixels, &ubStatus, FALSE);
    bPassed = ctPixels >= ren_ctOcclusionPassThreshold;
    bOccluded = !bPassed;
    bDraw = bPassed || ubStatus == (OCC_CROSSED | OCC_PASSED);
    if (bProfile) {
      _prfStopProfile();
      _prfStartProfile("TestOcclusionCulling");
    }
    const Matrix44f& mProjection =
        rc_pvrcView != nullptr ? rc_pvrcView->vrc_mProjection : Matrix44f::Identity();
    const BOOL bIssue = ShouldIssueQuery(orc_boxView, mProjection, bProfile);
    if (bProfile) _prfStopProfile();
    BOOL bBegun = FALSE;
    if (bIssue) {
      ubStatus = UBYTE((bPassed ? OCC_PASSED : 0) | (orc_bCrossesFrustum ? OCC_CROSSED : 0));
      bBegun = gfxBeginOcclusionTest(slID, 0.0f, ubStatus);
    }
    if (!bBegun) {
      bDraw = TRUE;
      bOccluded = FALSE;
      bPassed = FALSE;
    } else {
      bQueryIssued = TRUE;
      if (bOccluded) {
        // Only the box, invisible, into the query: its answer decides the next frame.
        if (bProfile) _prfStartProfile("RenderBoundingBox");
        _gfxEnableDepthBuffer();
        _gfxDisableDepthWrite();
        _gfxDisableAlphaTest();
        _gfxDisableBlend();
        _gfxMaskColorChannel(FALSE, FALSE, FALSE, FALSE);
        gfuDrawBoxFast(mthQuatVectToMatrix(orc_qvPlacement), orc_boxLocal, 0);
        _gfxMaskColorChannel(TRUE, TRUE, TRUE, TRUE);
        gfxEndOcclusionTest();
        if (bProfile) _prfStopProfile();
      }
    }
  }

  if (bDraw) {
    if (orc_ptrcTest != nullptr) orc_ptrcTest->rc_ulKey |= RCF_TESTDRAWN;
    CRenderable* preOld = renGetCurrentRenderable();
    renSetCurrentRenderable(orc_preRenderable);
    orc_preRenderable->RenderObject(this);
    renSetCurrentRenderable(preOld);
    if (ren_bFreezeVisibility == 1) orc_preRenderable->as_ulFlags |= ASF_FROZENVISIBLE;
    // The query stayed open around the object's own drawing.
    if (bPassed && bQueryIssued) gfxEndOcclusionTest();
  }

  if (ren_bShowOccludees) {
    COLOR col = !bQueryIssued ? 0x003F3FFFu : bDraw ? 0x0000BF00u : 0x00FF0000u;
    if (ubStatus & OCC_CROSSED) col = (col >> 1) & 0x7F7F7F7Fu;
    CSuspendFog sf;
    FLOAT afDepthRange[2] = {0.0f, 1.0f};
    gfxGetState(GFX_DEPTH_RANGE, afDepthRange);
    _gfxDepthRange(0.0f, 0.0f);
    _gfxDisableBlend();
    _gfxDisableAlphaTest();
    _gfxEnableDepthBuffer();
    _gfxEnableDepthWrite();
    SetModelMatrix(mthQuatVectToMatrix(orc_qvPlacement));
    gfuDrawBox(orc_boxLocal, 0, col);
    _gfxDepthRange(afDepthRange[0], afDepthRange[1]);
  }
}

BOOL CEffectRenCmd::Prepare(CRenderable* pre) {
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) _prfStartProfile("EffectCulling");
  erc_qvPlacement = pre->as_qvAbsPlacement;
  erc_boxLocal = pre->GetBoundingBox();
  const Vector3f v = ToLocal(erc_qvPlacement, ren_vViewer);
  const Box3f& box = erc_boxLocal;
  const BOOL bInside =
      v.x >= box.x0 && v.x <= box.x1 && v.y >= box.y0 && v.y <= box.y1 && v.z >= box.z0 && v.z <= box.z1;
  if (bInside) {
    rc_fDistance = 0.0f;
    erc_preRenderable = pre;
  } else if (bProfile) {
    _prfIncCounter(1.0f, nullptr, 1);
  }
  if (bProfile) _prfStopProfile();
  return bInside;
}

void CEffectRenCmd::Execute() {
  if (ren_bOpaqueOnly && rc_fDistance < 0.0f) return;
  erc_preRenderable->RenderEffect(this);
}

}  // namespace DrovaneEngine
