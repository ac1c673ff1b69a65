// Terrain layers and their evaluation, the terrain texture and height gradient bakers, the
// slope-by-height chart, the height buffer rendered from above a model, and the declarations.
#include "materials/TerrainSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "materials/BakerHooks.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// A seed in 0..1 from the C runtime's generator (its range is RAND_MAX, not 32767 here).
FLOAT RandomSeed() { return FLOAT(std::rand()) / FLOAT(RAND_MAX); }

// NaN fails the first comparison and comes out as 0, whereas std::min alone would hand it on;
// noise and divided values can therefore be passed in without a separate check.
FLOAT Clamp01(FLOAT f) { return f > 0.0f ? std::min(f, 1.0f) : 0.0f; }

// The byte nearest to f x 255 for f in 0..1 (NaN counts as 0).
SLONG NearestByte(FLOAT f) { return SLONG(std::nearbyint(Clamp01(f) * 255.0f)); }

// Floats of w x h, or null for a shape that one block cannot hold.
FLOAT* AllocFloats(PIX w, PIX h) {
  // The product is taken in 64 bits because a 32-bit one can wrap: 32768 x 32768 floats are 2^32
  // bytes, which would wrap to 0 and pass the test. The limit is what the SLONG argument of
  // memMAlloc can hold.
  const SQUAD sqBytes = SQUAD(w) * SQUAD(h) * SQUAD(sizeof(FLOAT));
  if (w <= 0 || h <= 0 || sqBytes > 0x7FFFFFFF) return nullptr;
  return static_cast<FLOAT*>(memMAlloc(SLONG(sqBytes)));
}

// Paints one layer and then recurses into its children. On entry the alpha of colP is the coverage
// inherited from the parent and its colour is what has been painted so far; on return the colour
// is updated and the alpha is what it was on entry. FALSE means that some subtree was cut at the
// depth limit.
BOOL EvaluateLayer(const CTerrainLayer& tl, FLOAT h, FLOAT s, FLOAT u, FLOAT v, COLOR& colP, BOOL bChart,
                   INDEX iDepth) {
  const COLOR colAlpha = colP & 0xFF000000;
  // With no inherited coverage nothing in this subtree can show, so it counts as whole, and a cut
  // deeper inside it goes unreported for this texel.
  if (colAlpha == 0) return TRUE;
  const FLOAT c = FLOAT(colP >> 24) / 255.0f;
  FLOAT k = 1.0f;
  if (!bChart) {
    const FLOAT r = rtGetTextureRandom(u, v, tl.tl_fRandom, tl.tl_fNoiseStretch, tl.tl_ptxNoise.Get());
    // A noise sample of 0.25 gives exactly tl_fCoverage whatever tl_fNoise is, and a tl_fNoise of
    // 0 gives it for every sample. With coverage 0.5, noise 0.5 and a sample of 0.5 the sum is 0.5
    // + 0.25 = 0.75.
    k = Clamp01(r * 4.0f * tl.tl_fNoise * tl.tl_fCoverage + (1.0f - tl.tl_fNoise) * tl.tl_fCoverage);
  }
  // Each constraint returns k unchanged, scaled down or 0, so the limits multiply and one that
  // fails outright hides the layer and, through the coverage passed on, its children.
  k = tl.tl_tlcMinHeight.ApplyMin(k, h, u, v);
  k = tl.tl_tlcMaxHeight.ApplyMax(k, h, u, v);
  k = tl.tl_tlcMinSlope.ApplyMin(k, s, u, v);
  k = tl.tl_tlcMaxSlope.ApplyMax(k, s, u, v);
  // Multiplying by the inherited coverage keeps a layer inside its parent: a parent at 0.5 and a k
  // of 0.5 paint at 0.25.
  const FLOAT o = Clamp01(k * c);
  colP = colLerpL(colP, tl.tl_colColor, NearestByte(o));
  BOOL bWhole = TRUE;
  if (tl.tl_aChildren.Count() > 0) {
    // The root has depth 0, so with a limit of 32 the deepest layer painted has depth 31; its
    // children are dropped and the result turns FALSE. The limit also bounds the recursion.
    if (iDepth + 1 >= TRS_MAX_LAYER_DEPTH) {
      bWhole = FALSE;
    } else {
      // The blend above rounds to the nearest byte, while the coverage for the children truncates:
      // 0.5 blends with 128 but is passed on as 127. Below 1/255 the children get 0 and return at
      // once.
      const COLOR colCoverage = COLOR(SLONG(o * 255.0f)) << 24;
      for (INDEX i = 0; i < tl.tl_aChildren.Count(); i++) {
        // Every child starts from this layer's coverage, not from that of its sibling, but on the
        // colour the siblings before it left. Later children therefore paint over earlier ones,
        // and their order matters.
        COLOR colChild = colCoverage | (colP & 0x00FFFFFF);
        bWhole &= EvaluateLayer(tl.tl_aChildren[i], h, s, u, v, colChild, bChart, iDepth + 1);
        colP = (colP & 0xFF000000) | (colChild & 0x00FFFFFF);
      }
    }
  }
  // The blend and the children work on the colour; the inherited alpha is put back so that the
  // caller sees only the colour change.
  colP = colAlpha | (colP & 0x00FFFFFF);
  return bWhole;
}

void WarnCutTree(const CTerrainSurface* pts) {
  conWarningF("Terrain surface \"%1\" has layers nested deeper than %2; the deeper ones are not baked.\n",
              pts->ts_strSurfaceName.c_str(), TRS_MAX_LAYER_DEPTH);
}

}  // namespace

// ---- Constraints and layers ----

CTerrainLayerConstraint::CTerrainLayerConstraint() : tlc_fRandom(RandomSeed()) {}

// Scales f by how far the noisy value lies above the minimum. With a limit of 0.3 and a fade of
// 0.1, a value of 0.35 gives half of f, 0.4 and more gives f, and 0.3 and less gives 0. With a
// fade of 0 the two tests cover every finite value, so the division is not reached.
FLOAT CTerrainLayerConstraint::ApplyMin(FLOAT f, FLOAT x, FLOAT u, FLOAT v) const {
  if (!tlc_bApply) return f;
  const FLOAT n = (rtGetTextureRandom(u, v, tlc_fRandom, tlc_fStretch, nullptr) - 0.5f) * tlc_fNoise;
  const FLOAT y = x + n;
  if (y <= tlc_fValue) return 0.0f;
  if (y >= tlc_fValue + tlc_fFade) return f;
  return f * (y - tlc_fValue) / tlc_fFade;
}

FLOAT CTerrainLayerConstraint::ApplyMax(FLOAT f, FLOAT x, FLOAT u, FLOAT v) const {
  if (!tlc_bApply) return f;
  const FLOAT n = (rtGetTextureRandom(u, v, tlc_fRandom, tlc_fStretch, nullptr) - 0.5f) * tlc_fNoise;
  const FLOAT y = x - n;
  if (y <= tlc_fValue - tlc_fFade) return f;
  if (y >= tlc_fValue) return 0.0f;
  return f * (tlc_fValue - y) / tlc_fFade;
}

CTerrainLayer::CTerrainLayer() : tl_fRandom(RandomSeed()) {}

BOOL trsEvaluateLayer(const CTerrainLayer& tl, FLOAT h, FLOAT s, FLOAT u, FLOAT v, COLOR& colP, BOOL bChart) {
  return EvaluateLayer(tl, h, s, u, v, colP, bChart, 0);
}

// ---- Surface ----

CTerrainSurface::CTerrainSurface() {
  // Full coverage without noise makes k equal to 1 everywhere, so the base colour fills the
  // picture and the root layers inherit full coverage. RebuildMainLayer does not set these two
  // again.
  ts_tlMainTerrainLayer.tl_fCoverage = 1.0f;
  ts_tlMainTerrainLayer.tl_fNoise = 0.0f;
  ts_tlMainTerrainLayer.tl_colColor = 0xFFFFFFFF;
}

// Overwrites the name, children and colour of the main layer, so edits made there directly are
// lost; its coverage, noise, seed and constraints are left as they are. The bakers read only the
// main layer, so a change to the editable members shows only after this has run.
void CTerrainSurface::RebuildMainLayer() {
  ts_tlMainTerrainLayer.tl_strName = ts_strSurfaceName;
  ts_tlMainTerrainLayer.tl_aChildren = ts_atlRootTerrainLayers;
  ts_tlMainTerrainLayer.tl_colColor = ts_colColor;
}

// Rebuilds first because the importer starts from a copy of the main layer. A successful import
// then writes both the main layer and the editable members, so no second rebuild is needed.
BOOL CTerrainSurface::mdPostChange(CMetaPointer /*mpMember*/) {
  RebuildMainLayer();
  if (ps_strImportSrf != ps_strLastImportSrf) {
    trsImportSurfaceMap(*this, ps_strImportSrf.c_str());
    // The name is remembered whether or not the import succeeded, so a file that fails is not read
    // again, with its warning, at every later edit.
    ps_strLastImportSrf = ps_strImportSrf;
  }
  return TRUE;
}

// ---- Height buffer and flatness ----

constinit CBakerHooks mat_bkhBakers = {};

namespace {
// Without the hook the box has no extent, which GetRegionHeightBuffer turns into flat ground at
// depth 1 instead of failing the bake.
Box3f BakedModelBox(CModelInstance* pmi) {
  if (mat_bkhBakers.bkh_pfnModelBoundingBox == nullptr) {
    return Box3f{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  }
  return mat_bkhBakers.bkh_pfnModelBoundingBox(pmi);
}
}  // namespace

void GetRegionHeightBuffer(const Matrix34f& mPlacement, PIX pixWidth, PIX pixHeight, const Box3f& box,
                           FLOAT* pfOutput) {
  if (pfOutput == nullptr || pixWidth <= 0 || pixHeight <= 0) return;
  const SQUAD ct = SQUAD(pixWidth) * pixHeight;
  const FLOAT fSizeX = box.x1 - box.x0, fSizeY = box.y1 - box.y0, fSizeZ = box.z1 - box.z0;
  // A box without volume (or not finite) has no depth range to project: flat ground at its
  // bottom, rather than a projection divided by zero.
  if (!(fSizeX > 0.0f && fSizeY > 0.0f && fSizeZ > 0.0f) || !std::isfinite(fSizeX) ||
      !std::isfinite(fSizeY) || !std::isfinite(fSizeZ)) {
    // Depth 1 is the bottom of the box, which the bakers read as height 0.
    std::fill_n(pfOutput, size_t(ct), 1.0f);
    return;
  }
  // Centre the box horizontally and put its top at 0.
  const FLOAT cx = (box.x0 + box.x1) * 0.5f, cz = (box.z0 + box.z1) * 0.5f;
  // The extents become symmetric about the camera: a box from 2 to 6 in x has its centre at 4 and
  // spans -2 to 2 here.
  const FLOAT x0 = box.x0 - cx, x1 = box.x1 - cx, z0 = box.z0 - cz, z1 = box.z1 - cz;
  // The top is the origin, so a box from 2 to 10 gives y0 = -8 and a far plane of 8. Depth 0 is
  // then the top and depth 1 the bottom, on which the bakers' 1 - depth relies.
  const FLOAT y0 = box.y0 - box.y1;
  const Matrix44f mProjection = mthOrtho(x0, x1, -z0, -z1, 0.0f, -y0);
  // A camera looking straight down from the middle of the box's top.
  const Matrix33f mRot = mthEulerToMatrix(Vector3f{0.0f, -std::numbers::pi_v<FLOAT> / 2.0f, 0.0f});
  // The camera is set up in the model's space and then carried into the world by the placement, so
  // the view follows a model that is moved or turned.
  const Matrix34f mCamera = mPlacement * Matrix34f::Make(mRot, Vector3f{cx, box.y1, cz});
  const Matrix34f mView = mthInvertRTM34f(mCamera);
  if (mat_bkhBakers.bkh_pfnRenderDepth == nullptr ||
      !mat_bkhBakers.bkh_pfnRenderDepth(mView, mProjection, pixWidth, pixHeight, pfOutput)) {
    std::fill_n(pfOutput, size_t(ct), 1.0f);  // no buffer could be had: nothing drawn
  }
}

// Averages the unit normals of four triangles that share the texel. On a plane they agree, so
// level ground gives 1 and a tilt of 45 degrees gives 0.707; the callers' slope, 1 - flatness, is
// then 0.293 and not an angle.
FLOAT trsFlatness(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight, const Vector3f& vSize, PIX x, PIX y) {
  // Turns a neighbour into a position in model units. The sizes in vSize matter, since the same
  // depth step is steep on a small box and gentle on a wide one.
  auto Point = [&](PIX dx, PIX dy) {
    const PIX col = std::clamp<PIX>(x + dx, 0, pixWidth - 1);
    const PIX row = std::clamp<PIX>(y + dy, 0, pixHeight - 1);
    return Vector3f{FLOAT(col) / FLOAT(pixWidth) * vSize.x, pfDepths[SQUAD(row) * pixWidth + col] * vSize.y,
                    FLOAT(row) / FLOAT(pixHeight) * vSize.z};
  };
  auto Normal = [](const Vector3f& a, const Vector3f& b) {
    const Vector3f n = Cross(a, b);
    const FLOAT fLength = Length(n);
    // A triangle without area yields a zero vector, which adds nothing to the sum, instead of a
    // division by zero.
    return fLength > 0.0f ? n * (1.0f / fLength) : Vector3f{0.0f, 0.0f, 0.0f};
  };
  const Vector3f vC = Point(0, 0), vUp = Point(0, -1), vRight = Point(1, 0), vDown = Point(0, 1),
                 vLeft = Point(-1, 0);
  const Vector3f vSum = Normal(vC - vUp, vC - vLeft) + Normal(vC - vRight, vC - vUp) +
                        Normal(vC - vDown, vC - vRight) + Normal(vC - vLeft, vC - vDown);
  return Clamp01(vSum.y * 0.25f);
}

// ---- Terrain texture ----

void CalculateTerrainTexture(CBakingInterface& bi, CTerrainSurface* pts,
                             BakeDestinationChannel eDestination) {
  // Precedes the pixel loops because both layers and constraints sample the random texture through
  // rtGetTextureRandom.
  rtAssureRandomTextureAccess();
  if (pts == nullptr || bi.bi_pulPixels == nullptr || bi.bi_pixWidth <= 0 || bi.bi_pixHeight <= 0) return;
  const PIX w = bi.bi_pixWidth, h = bi.bi_pixHeight;
  const Box3f box = BakedModelBox(bi.bi_pmiModel);
  const Vector3f vSize{box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0};
  FLOAT* pfDepths = AllocFloats(w, h);
  if (pfDepths == nullptr) {
    conWarningF("Cannot bake a terrain texture of %1x%2: out of memory.\n", w, h);
    return;
  }
  // The whole depth field has to be ready before the first texel, since trsFlatness also reads the
  // row below the current one.
  GetRegionHeightBuffer(bi.bi_mPlacement, w, h, box, pfDepths);
  BOOL bWhole = TRUE;
  for (PIX y = 0; y < h; y++) {
    const FLOAT v = FLOAT(y) / FLOAT(h);
    for (PIX x = 0; x < w; x++) {
      const FLOAT u = FLOAT(x) / FLOAT(w);
      const FLOAT fHeight = 1.0f - pfDepths[SQUAD(y) * w + x];
      const FLOAT fSlope = 1.0f - trsFlatness(pfDepths, w, h, vSize, x, y);
      COLOR colP = 0xFFFFFFFF;
      // The &= evaluates its right side even when bWhole is already FALSE; a short-circuiting &&
      // would leave the rest of the picture unpainted after the first cut.
      bWhole &= trsEvaluateLayer(pts->ts_tlMainTerrainLayer, fHeight, fSlope, u, v, colP, FALSE);
      ULONG& ulTexel = bi.bi_pulPixels[SQUAD(y) * w + x];
      // The single-channel modes store the red byte of the result and keep the other three
      // channels, so several bakes can fill one picture with separate masks. With BDC_G, a texel
      // of 0x11223344 and a red of 0xAB become 0x1122AB44.
      const ULONG ulRed = (colP >> 16) & 0xFF;
      switch (eDestination) {
        case BDC_RGB:
          ulTexel = colP | 0xFF000000;
          break;
        case BDC_R:
          ulTexel = (ulTexel & 0xFF00FFFF) | (ulRed << 16);
          break;
        case BDC_G:
          ulTexel = (ulTexel & 0xFFFF00FF) | (ulRed << 8);
          break;
        case BDC_B:
          ulTexel = (ulTexel & 0xFFFFFF00) | ulRed;
          break;
        case BDC_A:
          ulTexel = (ulTexel & 0x00FFFFFF) | (ulRed << 24);
          break;
        default:
          break;
      }
    }
    tbReportBakeRows(y + 1, h);
  }
  memFree(pfDepths);
  if (!bWhole) WarnCutTree(pts);
}

// Evaluates the same layers without a model: the column stands for slope and the row for height,
// so in a 256 x 256 chart texel (64, 128) shows slope 0.25 and height 0.5. Chart mode leaves out
// the coverage noise, but constraints still sample theirs, hence the random texture.
void CalculateHeightSlopeLookupTable(CBakingInterface& bi, CTerrainSurface* pts) {
  rtAssureRandomTextureAccess();
  if (pts == nullptr || bi.bi_pulPixels == nullptr || bi.bi_pixWidth <= 0 || bi.bi_pixHeight <= 0) return;
  const PIX w = bi.bi_pixWidth, h = bi.bi_pixHeight;
  BOOL bWhole = TRUE;
  for (PIX y = 0; y < h; y++) {
    const FLOAT v = FLOAT(y) / FLOAT(h);
    for (PIX x = 0; x < w; x++) {
      const FLOAT u = FLOAT(x) / FLOAT(w);
      COLOR colP = 0xFFFFFFFF;
      bWhole &= trsEvaluateLayer(pts->ts_tlMainTerrainLayer, v, u, u, v, colP, TRUE);
      bi.bi_pulPixels[SQUAD(y) * w + x] = colP;
    }
    tbReportBakeRows(y + 1, h);
  }
  if (!bWhole) WarnCutTree(pts);
}

CString CTextureBakerTerrainTexture::mdGetName() const {
  switch (tb_bdcDestination) {
    case BDC_RGB:
      return CString("RGB distribution");
    case BDC_R:
      return CString("'R' distribution");
    case BDC_G:
      return CString("'G' distribution");
    case BDC_B:
      return CString("'B' distribution");
    case BDC_A:
      return CString("'A' distribution");
    default:
      return CString("Distribution");
  }
}

// A source of another type, or null, leaves this baker unchanged.
void CTextureBakerTerrainTexture::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CTextureBakerTerrainTexture*>(pobjSource)) *this = *p;
}
CObject* CTextureBakerTerrainTexture::Clone() const {
  auto* p = tbNewBaker<CTextureBakerTerrainTexture>();
  p->Copy(this);
  return p;
}
void CTextureBakerTerrainTexture::Bake(CBakingInterface& bi) {
  // Without a surface the pixels stay as they were.
  if (tb_ptsTerrainSurface.Get() != nullptr) {
    CalculateTerrainTexture(bi, tb_ptsTerrainSurface.Get(), tb_bdcDestination);
  }
}

// ---- Height gradient ----

void CHeightGradientBaker::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CHeightGradientBaker*>(pobjSource)) *this = *p;
}
CObject* CHeightGradientBaker::Clone() const {
  auto* p = tbNewBaker<CHeightGradientBaker>();
  p->Copy(this);
  return p;
}

void CHeightGradientBaker::Bake(CBakingInterface& bi) {
  rtAssureRandomTextureAccess();
  if (bi.bi_pulPixels == nullptr || bi.bi_pixWidth <= 0 || bi.bi_pixHeight <= 0) return;
  const PIX w = bi.bi_pixWidth, h = bi.bi_pixHeight;
  FLOAT* pfDepths = AllocFloats(w, h);
  if (pfDepths == nullptr) {
    conWarningF("Cannot bake a height gradient of %1x%2: out of memory.\n", w, h);
    return;
  }
  GetRegionHeightBuffer(bi.bi_mPlacement, w, h, BakedModelBox(bi.bi_pmiModel), pfDepths);
  CTexture* ptxNoise = tb_ptxNoiseTexture.Get();
  for (PIX y = 0; y < h; y++) {
    for (PIX x = 0; x < w; x++) {
      // The seed is a constant 0, so the displacement pattern depends only on the stretch and the
      // noise texture.
      const FLOAT n =
          rtGetTextureRandom(FLOAT(x) / FLOAT(w), FLOAT(y) / FLOAT(h), 0.0f, tb_fDisplaceStretch, ptxNoise);
      // A sample of 0.5 leaves the height alone. With depth 0.4, a sample of 0.75 and a
      // displacement of 0.2 the ratio is 0.6 + 0.05 = 0.65; the clamp keeps strong noise within
      // the gradient.
      const FLOAT fRatio = Clamp01((1.0f - pfDepths[SQUAD(y) * w + x]) + (n - 0.5f) * tb_fDisplace);
      bi.bi_pulPixels[SQUAD(y) * w + x] = tb_grGradient.GetColor(fRatio);
    }
    tbReportBakeRows(y + 1, h);
  }
  memFree(pfDepths);
}

// ---- Declarations ----

namespace {

// Shared by two declaration functions, so each type is guarded on its own and repeated calls do
// nothing. The constraint comes first because the layer names it as the type of four members.
void DeclareLayerTypes() {
  if (!mdIsDeclared(CTerrainLayerConstraint::md_pdtDataType)) {
    MD_BEGIN_CLASS(CTerrainLayerConstraint, "CTerrainLayerConstraint", 2, "", 0);
    MD_MEMBER(tlc_bApply, "BOOL", "Apply", "1", 0);
    MD_MEMBER(tlc_fValue, "FLOAT", "Value", "2", 0);
    MD_MEMBER(tlc_fFade, "FLOAT", "Fade", "3", 0);
    MD_MEMBER(tlc_fNoise, "FLOAT", "Noise", "4", 0);
    MD_MEMBER(tlc_fStretch, "FLOAT", "Noise stretch", "6", 0);
    MD_MEMBER(tlc_fRandom, "FLOAT", "", "5", 0);
    MD_END_CLASS();
  }
  if (!mdIsDeclared(CTerrainLayer::md_pdtDataType)) {
    MD_BEGIN_CLASS(CTerrainLayer, "CTerrainLayer", 3, "", 0);
    MD_MEMBER(tl_strName, "CString", "Name", "8", 0);
    MD_MEMBER(tl_colColor, "COLOR", "Color", "2", 0);
    MD_MEMBER(tl_fCoverage, "FLOAT", "Coverage", "10", 0);
    MD_MEMBER(tl_fNoise, "FLOAT", "Noise", "11", 0);
    MD_MEMBER(tl_fNoiseStretch, "FLOAT", "Noise stretch", "12", 0);
    MD_MEMBER(tl_ptxNoise, "Ptr<CTexture>", "Noise texture", "13", 0xB);
    MD_MEMBER(tl_tlcMinHeight, "CTerrainLayerConstraint", "Min height", "3", 0);
    MD_MEMBER(tl_tlcMaxHeight, "CTerrainLayerConstraint", "Max height", "4", 0);
    MD_MEMBER(tl_tlcMinSlope, "CTerrainLayerConstraint", "Min slope", "5", 0);
    MD_MEMBER(tl_tlcMaxSlope, "CTerrainLayerConstraint", "Max slope", "6", 0);
    MD_MEMBER(tl_aChildren, "CStaticStackArray<CTerrainLayer>", "Child layers", "1", 0x35);
    MD_MEMBER(tl_fRandom, "FLOAT", "", "14", 0);
    MD_END_CLASS();
  }
}
}  // namespace

void mdDeclareTerrainLayer() { DeclareLayerTypes(); }

void mdDeclareTerrainSurface() {
  if (mdIsDeclared(CTerrainSurface::md_pdtDataType)) return;
  // The surface has members of the layer type, so that has to be declared before them.
  DeclareLayerTypes();
  MD_BEGIN_CLASS(CTerrainSurface, "CTerrainSurface", 4, "CResource", 0);
  MD_MEMBER(ts_tlMainTerrainLayer, "CTerrainLayer", "", "1", 0);
  MD_MEMBER(ts_strSurfaceName, "CString", "Surface name", "4", 0);
  MD_MEMBER(ts_colColor, "COLOR", "Base color", "3", 0);
  MD_MEMBER(ts_atlRootTerrainLayers, "CStaticStackArray<CTerrainLayer>", "Child layers", "2", 0x35);
  MD_MEMBER(ps_strImportSrf, "CString", "Import .srf", "5", 0x8);
  MD_MEMBER(ps_strLastImportSrf, "CString", "", "6", 0);
  MD_HOOK(MD_POSTCHANGE, &CTerrainSurface::mdPostChange);
  MD_END_CLASS();
}

void mdDeclareTextureBakerTerrainTexture() {
  if (mdIsDeclared(CTextureBakerTerrainTexture::md_pdtDataType)) return;
  mdDeclareTextureBaker();
  mdDeclareTerrainSurface();
  // The enumeration has no class whose data type could be tested, so it is looked up by name to
  // avoid declaring it twice.
  if (mdFindByName("BakeDestinationChannel") == nullptr) {
    MD_ENUM("BakeDestinationChannel", MD_PLAIN,
            {{BDC_RGB, "BDC_RGB", "RGB channels"},
             {BDC_R, "BDC_R", "R channel"},
             {BDC_G, "BDC_G", "G channel"},
             {BDC_B, "BDC_B", "B channel"},
             {BDC_A, "BDC_A", "A channel"}});
  }
  MD_BEGIN_CLASS(CTextureBakerTerrainTexture, "CTextureBakerTerrainTexture", 2, "CTextureBaker", 0);
  MD_DISPLAY_NAME("Distribution");
  MD_MEMBER(tb_bdcDestination, "BakeDestinationChannel", "Destination channel", "2", 0);
  MD_MEMBER(tb_ptsTerrainSurface, "Ptr<CTerrainSurface>", "Terrain surface", "1", 0xD);
  MD_HOOK(MD_GETNAME, &CTextureBakerTerrainTexture::mdGetName);
  MD_END_CLASS();
}

void mdDeclareHeightGradientBaker() {
  if (mdIsDeclared(CHeightGradientBaker::md_pdtDataType)) return;
  mdDeclareTextureBaker();
  MD_BEGIN_CLASS(CHeightGradientBaker, "CHeightGradientBaker", 1, "CTextureBaker", 0);
  MD_DISPLAY_NAME("Height gradient");
  MD_MEMBER(tb_grGradient, "CGradient", "Height gradient", "1", 0);
  MD_MEMBER(tb_fDisplace, "FLOAT", "Displace", "2", 0);
  MD_MEMBER(tb_fDisplaceStretch, "FLOAT", "Displace stretch", "3", 0);
  MD_MEMBER(tb_ptxNoiseTexture, "Ptr<CTexture>", "Noise texture", "4", 0xB);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
