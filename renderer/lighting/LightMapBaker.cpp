// The light-map baker, its ambient-occlusion mask cache and their declarations.
#include "renderer/lighting/LightMapBaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Geometry.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "graphics/Bitmap.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/BakersOven.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/Shader.h"
#include "materials/Texture.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/domain/RenderingDomain.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/lighting/InverseRendering.h"
#include "renderer/lighting/LightSource.h"
#include "renderer/lighting/ShadowBuffer.h"
#include "renderer/renderables/EntityRenderables.h"
#include "renderer/renderables/ModelRenderable.h"
#include "startup/Engine.h"
#include "startup/NativeCall.h"
#include "world/entities/Entity.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

// Bakes a light map by letting each light near the model add into one texel buffer, then finishes
// it with edge expansion, grey fill, downsampling, blur and contrast. A second path renders depth
// from many directions around the model and accumulates the results in a mask, cached under its
// size, placement and model configuration file. Both paths use global state of the rasteriser and
// the depth renderer, so two bakes cannot run side by side. Hooks keep the settings in range and
// the cache current after edits and reads. A script function attaches the baker to an entity's
// model.
FLOAT bkr_fLowLightMapCoverageReportThreshold = 0.2f;

namespace {
// Repeats the initial value of the threshold; change both together, or a reset gives another value
// than a fresh start.
void ResetLightMapSettings() { bkr_fLowLightMapCoverageReportThreshold = 0.2f; }
CResetHook _rhLightMapSettings(&ResetLightMapSettings);

// A new empty mask cache, made through the allocator of declared objects.
CAmbientMaskCache* NewMaskCache() {
  void* pv =
      memNewRC_internal(static_cast<SLONG>(sizeof(CAmbientMaskCache)), CAmbientMaskCache::md_pdtDataType);
  return ::new (pv) CAmbientMaskCache();
}
}  // namespace

// ---- CAmbientMaskCache ----

CAmbientMaskCache::CAmbientMaskCache(const CAmbientMaskCache& amc)
    : CResource(amc),
      amc_pixSizeX(amc.amc_pixSizeX),
      amc_pixSizeY(amc.amc_pixSizeY),
      amc_aubMask(amc.amc_aubMask),
      amc_mPlacement(amc.amc_mPlacement),
      amc_strConfiguration(amc.amc_strConfiguration) {}

// The key (placement and configuration file) travels with the bytes, so the copy fits the same
// model as its source.
CAmbientMaskCache& CAmbientMaskCache::operator=(const CAmbientMaskCache& amc) {
  if (this != &amc) {
    CResource::operator=(amc);
    amc_pixSizeX = amc.amc_pixSizeX;
    amc_pixSizeY = amc.amc_pixSizeY;
    amc_aubMask = amc.amc_aubMask;
    amc_mPlacement = amc.amc_mPlacement;
    amc_strConfiguration = amc.amc_strConfiguration;
  }
  return *this;
}

// The product is taken in 64 bits: in 32 bits, 65536 x 65536 would wrap to 0 and match an empty
// array.
BOOL CAmbientMaskCache::HasMask() const {
  return amc_pixSizeX > 0 && amc_pixSizeY > 0 &&
         SQUAD(amc_aubMask.Count()) == SQUAD(amc_pixSizeX) * SQUAD(amc_pixSizeY);
}

// With both sizes at 0, HasMask is FALSE, so CacheDirectionalAmbientMask cannot take this cache
// for a match whatever key it compares.
void CAmbientMaskCache::Clear() {
  amc_pixSizeX = 0;
  amc_pixSizeY = 0;
  amc_aubMask.Delete();
  amc_mPlacement = Matrix34f{};
  amc_strConfiguration = "";
}

void CAmbientMaskCache::mdPostRead() {
  // A mask that does not hold exactly its size in bytes (a damaged or edited file) cannot be
  // reused: cleared, it is made again at the next bake.
  if (!HasMask()) Clear();
}

// ---- CTextureBakerLightMap ----

void CTextureBakerLightMap::Copy(const CObject* pobjSource) {
  // The cast gives null for a null source or one of another type, and the call then changes
  // nothing.
  if (const auto* p = dynamic_cast<const CTextureBakerLightMap*>(pobjSource)) *this = *p;
}

// Copy assigns the mask pointer as well, so the clone and the original refer to one cache until
// one of them drops it.
CObject* CTextureBakerLightMap::Clone() const {
  CTextureBakerLightMap* p = tbNewBaker<CTextureBakerLightMap>();
  p->Copy(this);
  return p;
}

// Brings each setting into its range without touching the cached mask. A blur radius of 40 becomes
// 16, a contrast of 0 becomes 0.1, and an occlusion radius of 12.7 becomes 12.
void CTextureBakerLightMap::ClampMembers() {
  // A value that is not a number falls to the lower end of its range.
  auto clampf = [](FLOAT f, FLOAT fMin, FLOAT fMax) { return f >= fMin ? (f <= fMax ? f : fMax) : fMin; };
  tb_fBlurStrength = clampf(tb_fBlurStrength, 0.0f, 1.0f);
  tb_fDepthPrecision = clampf(tb_fDepthPrecision, 0.1f, 2.0f);
  tb_fFillBrightness = clampf(tb_fFillBrightness, 0.0f, 1.0f);
  tb_ctNumSamples = std::clamp<INDEX>(tb_ctNumSamples, 6, 256);
  tb_fAmbientBrightness = clampf(tb_fAmbientBrightness, -1.0f, 1.0f);
  tb_iOcclusionBlurRadius = std::clamp<INDEX>(tb_iOcclusionBlurRadius, 0, 16);
  // Whole metres, no upper bound (a value past 3e38 stays as it is).
  tb_fOcclusionRadius = std::isnan(tb_fOcclusionRadius) ? 0.0f : std::trunc(tb_fOcclusionRadius);
  if (tb_fOcclusionRadius < 0.0f) tb_fOcclusionRadius = 0.0f;
  tb_fMaskPrecision = clampf(tb_fMaskPrecision, 0.1f, 1.0f);
  tb_fContrast = clampf(tb_fContrast, 0.1f, 10.0f);
}

// Clamps first, then drops the mask if the changed member shapes its content, then makes the cache
// pointer agree with the occlusion switch. The mask precision is not in the list because it acts
// through the mask size, which CacheDirectionalAmbientMask compares itself.
BOOL CTextureBakerLightMap::mdPostChange(CMetaPointer, CMetaPointer mpMember) {
  ClampMembers();
  const void* pvChanged = mpMember.mp_pObject;
  // The edited member is recognised by its address inside this object, so mpMember has to point at
  // the live field and not at a copy of the value.
  if (pvChanged == &tb_iOcclusionBlurRadius || pvChanged == &tb_fOcclusionRadius ||
      pvChanged == &tb_ctNumSamples || pvChanged == &tb_fFillBrightness) {
    // Letting go of the pointer, instead of clearing the cache, leaves the mask intact for a copy
    // that shares it.
    tb_pamcDirectionalAmbientMask = nullptr;
  }
  // Runs after the drop above, so a dropped mask is replaced by a new empty cache while occlusion
  // is on.
  if (tb_bAmbientOcclusion) {
    if (tb_pamcDirectionalAmbientMask.Get() == nullptr) {
      tb_pamcDirectionalAmbientMask = NewMaskCache();
    }
  } else {
    tb_pamcDirectionalAmbientMask = nullptr;
  }
  return FALSE;
}

void CTextureBakerLightMap::mdPostRead() {
  // Values no edit could leave (a damaged or hand-made file) are brought into their ranges
  // before a bake or a light reads them.
  ClampMembers();
  // A baker without occlusion needs no cache and keeps its ambient brightness, whatever version it
  // was saved with.
  if (!tb_bAmbientOcclusion) return;
  if (tb_pamcDirectionalAmbientMask.Get() == nullptr) {
    tb_pamcDirectionalAmbientMask = NewMaskCache();
  }
  // Bakes of version 12 and older lit occluded models with a fixed ambient share.
  const SLONG slVersion = mdGetReadVersion();
  // Only a brightness of exactly 0 is replaced. A version 12 file with 0 gets 0.4, one with 0.2
  // keeps it, and a version 13 file with 0 stays at 0.
  if (slVersion >= 0 && slVersion < 13 && tb_fAmbientBrightness == 0.0f) {
    tb_fAmbientBrightness = 0.4f;
  }
}

// ---- Bake ----

INDEX lmGetBlurFilter(FLOAT fBlurStrength) {
  // Written as a negated test so that a value that is not a number also means no blur. Above 0 the
  // strength picks a filter in steps of 0.2: 0.1 gives 1, 0.5 gives 1 + trunc(2.5) = 3, and 1.0
  // gives 6.
  if (!(fBlurStrength > 0.0f)) return 0;
  return 1 + INDEX(std::min(5.0f * fBlurStrength, 5.0f));
}

// With k = 2048 a channel of 200 becomes 72 x 2 + 128 = 272 and is cut to 255, while 100 becomes
// -56 + 128 = 72; 128 stays where it is. The product needs 64 bits, since Bake allows k up to
// about a thousand million.
ULONG lmApplyContrast(ULONG ulPixel, SLONG k) {
  ULONG ulResult = 0;
  for (INDEX iShift = 0; iShift <= 16; iShift += 8) {
    const SLONG c = SLONG((ulPixel >> iShift) & 0xFF);
    // An arithmetic shift floors, also below zero.
    const SQUAD sq = (SQUAD(c - 128) * SQUAD(k)) >> 10;
    const SLONG cNew = SLONG(std::clamp<SQUAD>(sq + 128, 0, 255));
    ulResult |= ULONG(cNew) << iShift;
  }
  return ulResult;
}

namespace {

// Boxes that merely touch count as overlapping. A bound that is not a number fails its comparison,
// so such a box overlaps nothing.
BOOL BoxesOverlap(const Box3f& a, const Box3f& b) {
  return a.x1 >= b.x0 && a.x0 <= b.x1 && a.y1 >= b.y0 && a.y0 <= b.y1 && a.z1 >= b.z0 && a.z0 <= b.z1;
}

// Each word of the uncovered texels (alpha 0) becomes mid grey; the number of them.
SQUAD FillUncovered(ULONG* pul, SQUAD ct) {
  SQUAD ctUncovered = 0;
  for (SQUAD i = 0; i < ct; i++) {
    // Alpha is the coverage mark. The grey is written with alpha 0 too, so a second call on the
    // same buffer would count these texels again.
    if ((pul[i] & 0xFF000000) == 0) {
      pul[i] = 0x007F7F7F;
      ctUncovered++;
    }
  }
  return ctUncovered;
}

// A whole buffer of ct words, or null when one block cannot hold it.
ULONG* AllocWords(SQUAD ct) {
  const SQUAD sqBytes = ct * SQUAD(sizeof(ULONG));
  // The byte count goes to memMAlloc as an SLONG, so a larger one would be mangled by the cast.
  // Callers must handle the null.
  if (ct <= 0 || sqBytes > 0x7FFFFFFF) return nullptr;
  return static_cast<ULONG*>(memMAlloc(SLONG(sqBytes)));
}

}  // namespace

// Without a world or a usable pixel buffer it returns before changing anything. While
// anti-aliasing, the interface itself carries the doubled size and the large buffer, so the lights
// work at that size unaware of it; buffer and size are put back before the blur.
void CTextureBakerLightMap::Bake(CBakingInterface& bi) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) return;
  if (bi.bi_pulPixels == nullptr || bi.bi_pixWidth <= 0 || bi.bi_pixHeight <= 0) return;
  SQUAD n = SQUAD(bi.bi_pixWidth) * SQUAD(bi.bi_pixHeight);
  // A map of 1024 x 1024 has exactly 0x100000 texels and still qualifies, one of 2048 x 1024 does
  // not. The member is changed, not a local copy, so later bakes of this baker see it off too.
  if (n > 0x100000) tb_bAntiAliasing = FALSE;

  ULONG* pulFinal = nullptr;
  if (tb_bAntiAliasing) {
    // Twice the width and twice the height make four times the texels.
    ULONG* pulLarge = AllocWords(4 * n);
    if (pulLarge == nullptr) {
      // Without room for the doubled buffer this bake goes without anti-aliasing.
      conWarningF("Cannot anti-alias the light map %1x%2: out of memory.\n", bi.bi_pixWidth, bi.bi_pixHeight);
    } else {
      // The caller's buffer is set aside here. A pulFinal that is not null also tells the end of
      // the bake that the sizes were doubled and must be reduced again.
      pulFinal = bi.bi_pulPixels;
      bi.bi_pulPixels = pulLarge;
      bi.bi_pixWidth *= 2;
      bi.bi_pixHeight *= 2;
      n *= 4;
    }
  }
  // Zero includes the alpha, which marks every texel as uncovered. Old content left in the buffer
  // would be taken for covered texels and would add to the light.
  std::fill(bi.bi_pulPixels, bi.bi_pulPixels + n, 0u);

  // The lights whose own boxes, placed, overlap the model's box in the world; dark lights last,
  // so that they act on the sum of all the others.
  CDynamicContainer<CLightSource> clsBaking;
  if (bi.bi_pmiModel != nullptr && pwo->wo_prdRendering != nullptr) {
    const Box3f boxModel =
        mthTransformBoxM34f(bi.bi_mPlacement, mdlModelInstanceGetBoundingBox(bi.bi_pmiModel));
    CDynamicContainer<CLightSource> clsNear;
    pwo->wo_prdRendering->CollectLightsInBox(clsNear, boxModel);
    CDynamicContainer<CLightSource> clsDark;
    for (INDEX i = 0; i < clsNear.Count(); i++) {
      CLightSource* pls = clsNear[i];
      if (pls == nullptr) continue;
      const Box3f boxLight =
          mthTransformBoxM34f(mthQuatVectToMatrix(pls->GetAbsPlacement()), pls->GetBoundingBox());
      // The grid behind CollectLightsInBox looks at x and z only, so it can return a light far
      // above or below the model. This test on all three axes removes it.
      if (!BoxesOverlap(boxLight, boxModel)) continue;
      if (pls->IsDarkLight()) {
        clsDark.Add(pls);
      } else {
        clsBaking.Add(pls);
      }
    }
    for (INDEX i = 0; i < clsDark.Count(); i++) clsBaking.Add(clsDark[i]);
  }
  // The lights share the progress evenly; the finish after them is quick.
  {
    CBakeProgressPart bppLights(0.0f, 0.95f);
    const INDEX ctLights = clsBaking.Count();
    for (INDEX i = 0; i < ctLights; i++) {
      {
        // With 4 lights the second one gets the part from 0.25 to 0.5. With no lights the loop
        // does not run, so nothing is divided by 0.
        CBakeProgressPart bpp(FLOAT(i) / FLOAT(ctLights), FLOAT(i + 1) / FLOAT(ctLights));
        clsBaking[i]->BakeLightMap(bi, *this);
      }
      // The light's own progress part has ended with the block above, so this report counts whole
      // lights within the outer part.
      tbReportBakeRows(i + 1, ctLights);
    }
  }
  // The depth buffer is global, so one release after the last light is enough.
  drnFreeDepthRenderingBuffer();

  // Edges are spread before the fill, so the grey goes only to texels that still have alpha 0, and
  // only those count as uncovered.
  bmpExpandEdges(bi.bi_pulPixels, bi.bi_pixWidth, bi.bi_pixHeight);
  const SQUAD ctUncovered = FillUncovered(bi.bi_pulPixels, n);
  // std::clamp would let a value that is not a number through, so that case is tested first. At 0
  // a single uncovered texel is enough for the warning; at 1 the warning cannot appear.
  bkr_fLowLightMapCoverageReportThreshold =
      std::isnan(bkr_fLowLightMapCoverageReportThreshold)
          ? 0.0f
          : std::clamp(bkr_fLowLightMapCoverageReportThreshold, 0.0f, 1.0f);
  const DOUBLE dUncovered = DOUBLE(ctUncovered) / DOUBLE(n);
  // Both counts belong to the same buffer, doubled or not, so the fraction is comparable. In a 256
  // x 256 buffer 20000 uncovered texels are about 0.31, above the default of 0.2.
  if (dUncovered > DOUBLE(bkr_fLowLightMapCoverageReportThreshold) && bi.bi_pmiModel != nullptr) {
    CModelConfiguration* pmc = mdlModelInstanceGetConfiguration(bi.bi_pmiModel);
    if (pmc != nullptr) {
      conWarningF("\"%1\" UV-map has too low lightmap texture coverage in model \"%2\".\n",
                  strConvertIDToString(bi.bi_idUVMap), pmc->GetFileName());
    }
  }

  if (pulFinal != nullptr) {
    // The call takes the large size and the factor, so the sizes may be halved only after it, and
    // the large buffer freed only once it has been read.
    bmpDownSample(bi.bi_pulPixels, pulFinal, bi.bi_pixWidth, bi.bi_pixHeight, 2);
    memFree(bi.bi_pulPixels);
    bi.bi_pixWidth /= 2;
    bi.bi_pixHeight /= 2;
    bi.bi_pulPixels = pulFinal;
    n /= 4;
  }
  // Blur and contrast work on the final size, so a given strength reaches equally far with and
  // without anti-aliasing.
  const INDEX iFilter = lmGetBlurFilter(tb_fBlurStrength);
  if (iFilter > 0) {
    bmpApplyFilter(iFilter, bi.bi_pulPixels, bi.bi_pulPixels, bi.bi_pixWidth, bi.bi_pixHeight, 0, 0);
  }
  // Fixed point with 10 fraction bits: a contrast of 1.5 gives 1536. The limits of a million keep
  // the product within 32 bits, and a contrast that is not a number counts as 1.
  const SLONG k = std::isnan(tb_fContrast) ? 1024 : SLONG(std::clamp(tb_fContrast, -1e6f, 1e6f) * 1024.0f);
  // At 1024 the colours would come out unchanged, so the pass is skipped and the alpha survives;
  // any other value sets the alpha to 0.
  if (k != 1024) {
    for (SQUAD i = 0; i < n; i++) bi.bi_pulPixels[i] = lmApplyContrast(bi.bi_pulPixels[i], k);
  }
  if (bi.bi_ptexTarget != nullptr) bi.bi_ptexTarget->tx_ulFlags |= TXF_LIGHTMAP;
}

// ---- Directional ambient-occlusion mask ----

void (*lm_pfnRenderInTextureSpace)(CModelInstance* pmi, const Matrix34f& mModel,
                                   IDENT idUVMap) = &irnRenderModelInUVSpace;

// Spreads the directions from pole to pole at evenly spaced heights h, each turned further around
// the axis than the last. With N = 6, g = 2 has h = -0.6, theta = 2.21 and phi grows by 3.6 /
// sqrt(6 x 0.64) = 1.84. Because phi accumulates, the calls must run from 1 to N without gaps.
void lmSpiralDirection(INDEX g, INDEX ctDirections, FLOAT& fTheta, FLOAT& fPhi) {
  const INDEX N = ctDirections;
  // A single direction has no spacing to divide by and takes the lower pole.
  FLOAT h = N > 1 ? 2.0f * FLOAT(g - 1) / FLOAT(N - 1) - 1.0f : -1.0f;
  h = std::clamp(h, -1.0f, 1.0f);
  fTheta = std::acos(h);
  // At the poles 1 - h x h is 0 and the step would divide by it; the azimuth means nothing there,
  // so 0 serves.
  if (g <= 1 || g >= N) {
    fPhi = 0.0f;
  } else {
    fPhi = std::fmod(fPhi + 3.6f / std::sqrt(FLOAT(N) * (1.0f - h * h)), 6.2831855f);
  }
}

void lmOcclusionDepthSize(SLONG ctMaskTexels, FLOAT fDepthPrecision, FLOAT fBoxWidth, FLOAT fBoxHeight,
                          PIX& pixWidth, PIX& pixHeight) {
  // For a mask of 65536 texels the root is 256, and a precision of 0.5 gives w0 = 128. A box 2
  // wide and 4 high then gets a buffer of 128 x 256.
  const DOUBLE q = std::ceil(std::sqrt(DOUBLE(std::max<SLONG>(ctMaskTexels, 0))));
  const DOUBLE w0 = std::trunc(q * DOUBLE(fDepthPrecision));
  pixWidth = PIX(std::clamp(w0, 64.0, 4096.0));
  // A box of no width (or not finite) has no aspect ratio: the buffer is square.
  DOUBLE dHeight = w0;
  if (fBoxWidth > 0.0f && std::isfinite(fBoxWidth) && std::isfinite(fBoxHeight)) {
    // Uses w0 before its clamping: with w0 = 32 and a square box both sides start from 32 and are
    // raised to 64 separately.
    dHeight = std::trunc(DOUBLE(fBoxHeight) * w0 / DOUBLE(fBoxWidth));
  }
  if (std::isnan(dHeight)) dHeight = w0;
  pixHeight = PIX(std::clamp(dHeight, 64.0, 4096.0));
}

namespace {

// v / |v|, a zero length scaled by about 3e38 instead of divided by.
Vector3f NormalisedOrHuge(const Vector3f& v) {
  const FLOAT fLen = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const FLOAT fScale = fLen > 0.0f ? 1.0f / fLen : 3e38f;
  return Vector3f{v.x * fScale, v.y * fScale, v.z * fScale};
}

// The result is never 0, so multiplying by it cannot wipe out an axis; a negative zero counts as
// negative.
FLOAT SignOf(FLOAT f) { return std::signbit(f) ? -1.0f : 1.0f; }

// The file of the instance's model configuration, which keys the mask beside its placement.
CString ConfigurationKey(CModelInstance* pmi) {
  // Instances of one configuration file get the same key, so size and placement have to tell them
  // apart.
  CModelConfiguration* pmc = pmi != nullptr ? mdlModelInstanceGetConfiguration(pmi) : nullptr;
  return pmc != nullptr ? pmc->GetFileName() : CString("");
}

BOOL SamePlacement(const Matrix34f& a, const Matrix34f& b) {
  // Compares bits, not values: 0.0 and -0.0 count as different, which costs only a mask made
  // again.
  return std::memcmp(&a, &b, sizeof(Matrix34f)) == 0;
}

}  // namespace

// Returns early if the cached mask still fits. Otherwise it renders a depth image per direction,
// adds each direction's result into pulAccum, turns the sums into grey levels, then spreads, fills
// and blurs them and stores one byte per texel. It must be called with occlusion on; otherwise it
// logs and leaves the cache alone.
void CTextureBakerLightMap::CacheDirectionalAmbientMask(CBakingInterface& bi) {
  if (!tb_bAmbientOcclusion) {
    corLogGuardBreach();
    return;
  }
  // A baker made in code has occlusion on by default but no cache until an edit or a read makes
  // one, so it may be missing here.
  if (tb_pamcDirectionalAmbientMask.Get() == nullptr) tb_pamcDirectionalAmbientMask = NewMaskCache();
  CAmbientMaskCache& amc = *tb_pamcDirectionalAmbientMask;
  ClampMembers();
  // The mask follows the final light-map size. For a 256-wide map, anti-aliasing makes the
  // interface 512 wide; a precision of 0.5 gives 256, and the halving below gives 128, the same as
  // without anti-aliasing.
  SLONG X = SLONG(FLOAT(bi.bi_pixWidth) * tb_fMaskPrecision);
  SLONG Y = SLONG(FLOAT(bi.bi_pixHeight) * tb_fMaskPrecision);
  if (tb_bAntiAliasing) {
    X /= 2;
    Y /= 2;
  }
  const CString strConfiguration = ConfigurationKey(bi.bi_pmiModel);
  // The cached mask stands while it was made at this size for this model at this placement.
  if (amc.amc_pixSizeX == X && amc.amc_pixSizeY == Y && amc.HasMask() &&
      SamePlacement(amc.amc_mPlacement, bi.bi_mPlacement) && amc.amc_strConfiguration == strConfiguration) {
    return;
  }
  // Cleared before the work starts, so an early return leaves an empty cache and not a mask of
  // another model.
  amc.Clear();
  if (X <= 0 || Y <= 0 || bi.bi_pmiModel == nullptr) return;
  const SQUAD count = SQUAD(X) * SQUAD(Y);
  ULONG* pulAccum = AllocWords(count);
  if (pulAccum == nullptr) {
    conWarningF("Cannot make the occlusion mask %1x%2: out of memory.\n", X, Y);
    return;
  }
  std::fill(pulAccum, pulAccum + count, 0u);

  const Box3f boxModel = mdlModelInstanceGetBoundingBox(bi.bi_pmiModel);
  const Vector3f c = bi.bi_mPlacement * boxModel.Centre();
  const Vector3f vDiag = boxModel.Size();
  // The cameras stand on a sphere around the centre of the box: half its diagonal plus the
  // occlusion radius. A box of 6 x 8 x 0 has a diagonal of 10, so a radius of 25 puts them 30
  // away.
  const FLOAT r =
      0.5f * std::sqrt(vDiag.x * vDiag.x + vDiag.y * vDiag.y + vDiag.z * vDiag.z) + tb_fOcclusionRadius;
  const Vector3f& vStretch = mdlModelInstanceGetStretch(bi.bi_pmiModel);
  // Only the signs of the stretch matter here; they turn the light direction along with a mirrored
  // axis further down.
  const Vector3f s{SignOf(vStretch.x), SignOf(vStretch.y), SignOf(vStretch.z)};
  const INDEX N = tb_ctNumSamples;
  // Declared outside the loop because lmSpiralDirection builds each azimuth on the previous one.
  FLOAT fPhi = 0.0f;
  {
    CBakeProgressPart bpp(0.0f, 0.9f);
    for (INDEX g = 1; g <= N; g++) {
      FLOAT fTheta = 0.0f;
      lmSpiralDirection(g, N, fTheta, fPhi);
      const Vector3f d{std::sin(fTheta) * std::cos(fPhi), std::sin(fTheta) * std::sin(fPhi),
                       std::cos(fTheta)};
      const Vector3f p{c.x + r * d.x, c.y + r * d.y, c.z + r * d.z};
      // The camera's z axis points from the model outwards, so the camera looks along its negative
      // z towards the centre.
      const Matrix34f mCamera = Matrix34f::Make(mthZAxisToMatrix33f(NormalisedOrHuge(d)), p);
      const Matrix34f mView = mthInvertRTM34f(mCamera);
      const Matrix34f M = mView * bi.bi_mPlacement;
      const Box3f b = mthTransformBoxM34f(M, boxModel);
      // The box lies at negative z in the view, so its far side b.z0 = -35 gives a far distance of
      // 35. The near plane is at the camera, which lets things between camera and model occlude
      // it.
      drn_mDepthProjection = mthOrtho(b.x0, b.x1, b.y1, b.y0, 0.0f, -b.z0);
      drn_mDepthView = mView;
      PIX w = 0, h = 0;
      lmOcclusionDepthSize(SLONG(count), tb_fDepthPrecision, b.x1 - b.x0, b.y1 - b.y0, w, h);
      // Whether this worked is read from the globals below: the buffer must exist and have the
      // requested size before anything is drawn into it.
      drnSetDepthRenderingBuffer(w, h, 1);
      if (drn_pfDepthBuffer == nullptr || drn_pixDepthBufferWidth != w || drn_pixDepthBufferHeight != h) {
        conWarningF("Cannot render the occlusion depth %1x%2: out of memory.\n", w, h);
        break;
      }
      drnClearDepthRenderingBuffer();
      // A canvas without colour: this pass leaves only depth in drn_pfDepthBuffer, which the next
      // pass reads.
      swlCurrentCanvas(nullptr, reinterpret_cast<ULONG*>(drn_pfDepthBuffer), w, h);
      swlCurrentDrawPort(0, 0, w, h);
      renRenderDepth();

      // Texture space: the model's triangles at their UVs over the mask. The pass has no depth
      // buffer of its own (the depth image can hold fewer texels than the mask).
      _swr_mCurrentProjection = mthOrtho(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f);
      // View and model stay the identity because the placement goes to the texture-space pass as
      // its argument M.
      _swr_mCurrentView = Matrix34f::Identity();
      _swr_mCurrentModel = Matrix34f::Identity();
      _swr_fDepthNear = 0.0f;
      _swr_fDepthFar = 1.0f;
      // The same pulAccum is bound for each direction and not cleared in between, so the
      // contributions add up.
      swlCurrentCanvas(pulAccum, nullptr, X, Y);
      swlCurrentDrawPort(0, 0, X, Y);
      // The third row of M is the camera's z axis expressed in the model's axes.
      const Vector3f v = NormalisedOrHuge(Vector3f{M.m20 * s.x, M.m21 * s.y, M.m22 * s.z});
      swlPixelProgram(&swlPixDirectionalAmbientMask);
      // The depth image just drawn becomes texture 0, so the canvas had to move off it first.
      swlBindTexture(0, reinterpret_cast<ULONG*>(drn_pfDepthBuffer), w, h);
      const Vector4f vConst{v.x, v.y, v.z, 1.0f};
      swlPixelProgramConstants(11, 1, &vConst);
      // Triangles laid out by their UVs can wind either way, for example in mirrored layouts, so
      // culling would lose some of them.
      _swr_eCullFace = GFX_NONE;
      lm_pfnRenderInTextureSpace(bi.bi_pmiModel, M, bi.bi_idUVMap);
      _swr_eCullFace = GFX_BACK;
      // Texture and canvas are released here so that the rasteriser holds no pointer to the depth
      // buffer, which the next round may replace, or to pulAccum, which is freed at the end.
      swlBindTexture(0, nullptr, 0, 0);
      swlCurrentCanvas(nullptr, nullptr, 0, 0);
      tbReportBakeRows(g, N);
    }
  }
  drnFreeDepthRenderingBuffer();

  const FLOAT f = tb_fFillBrightness;
  for (SQUAD i = 0; i < count; i++) {
    const ULONG a = pulAccum[i] & 0x00FFFFFF;
    // The average over N directions is scaled by 4 and blended towards white by the fill
    // brightness. With N = 36 and f = 0.2, a sum of 1800 gives 50 x 4 x 0.8 + 51 = 211, and a sum
    // of 0 gives 51.
    const FLOAT fg = std::round(FLOAT(a) / FLOAT(N) * 4.0f * (1.0f - f) + f * 255.0f);
    const ULONG ulG = ULONG(std::min(255.0f, fg));
    // The alpha is kept, because the edge expansion and the fill below still need to know which
    // texels were covered.
    pulAccum[i] = (pulAccum[i] & 0xFF000000) | (ulG * 0x010101u);
  }
  bmpExpandEdges(pulAccum, X, Y);
  FillUncovered(pulAccum, count);
  // Blurring comes after the fill, so neighbours of uncovered texels mix with grey and not with
  // leftover values. A radius of 0 skips it.
  for (INDEX i = 0; i < tb_iOcclusionBlurRadius; i++) bmpApplyFilter(6, pulAccum, pulAccum, X, Y, 0, 0);
  amc.amc_aubMask.New(INDEX(count));
  // The three colour channels hold the same grey, so the lowest one is enough.
  for (SQUAD i = 0; i < count; i++) amc.amc_aubMask[INDEX(i)] = UBYTE(pulAccum[i] & 0xFF);
  // Size and key are stored with the finished bytes; the next call compares exactly these to
  // decide on reuse.
  amc.amc_pixSizeX = X;
  amc.amc_pixSizeY = Y;
  amc.amc_mPlacement = bi.bi_mPlacement;
  amc.amc_strConfiguration = strConfiguration;
  memFree(pulAccum);
  tbReportBakeRows(1, 1);
}

// ---- Entity scripts ----

void renEntityAddLightMap(Handle<CEntity> hen, CString strTexture, CString strUVMap) {
  // Each failure below prints to the console and returns before the model is changed, since the
  // modifier is added last.
  CEntity* pen = hen.Get();
  CModelRenderable* pmr = pen != nullptr ? renGetEntityModel(pen) : nullptr;
  CModelInstance* pmi = pmr != nullptr ? pmr->GetModelInstance() : nullptr;
  if (pmi == nullptr) {
    conErrorF("renEntityAddLightMap: the entity shows no model; give it one first.\n");
    return;
  }
  if (strUVMap.Length() == 0) {
    conErrorF("renEntityAddLightMap: name the UV map that the light map is laid out by.\n");
    return;
  }
  Ptr<CResource> pres;
  // The loader may throw; catching here turns that into a console message instead of an exception
  // passing into the calling script.
  try {
    pres = resObtainResource_t(CTexture::md_pdtDataType, strTexture.c_str());
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
    return;
  }
  CTexture* ptex = dynamic_cast<CTexture*>(pres.Get());
  if (ptex == nullptr) {
    conErrorF("renEntityAddLightMap: %1 holds no texture.\n", strArg(strTexture, "q"));
    return;
  }
  // Texture, UV map and baker are set before the modifier joins the list, so the instance never
  // holds a half-filled one.
  CTextureOvenShaderModifier* psm = shaNewObject<CTextureOvenShaderModifier>();
  psm->sm_valTex.value = ptex;
  psm->sm_valMap.value = strConvertStringToID(strUVMap.c_str());
  psm->sm_ptbBaker = tbNewBaker<CTextureBakerLightMap>();
  mdlModelInstanceGetModifiers(pmi)->sml_csmModifiers.Add(psm);
}

// ---- Declarations ----

void mdDeclareTextureBakerLightMap() {
  if (mdIsDeclared(CTextureBakerLightMap::md_pdtDataType)) return;
  // The base class is declared before the classes that name it.
  mdDeclareTextureBaker();
  // Declared ahead of the baker, whose mask member names this type.
  MD_BEGIN_CLASS(CAmbientMaskCache, "CAmbientMaskCache", 2, "CResource", 0);
  MD_MEMBER(amc_pixSizeX, "INDEX", "", "1", 0);
  MD_MEMBER(amc_pixSizeY, "INDEX", "", "2", 0);
  MD_MEMBER(amc_aubMask, "CStaticArray<UBYTE>", "", "3", 0);
  MD_MEMBER(amc_mPlacement, "Matrix34f", "", "4", 0);
  MD_MEMBER(amc_strConfiguration, "CString", "", "5", 0);
  MD_HOOK(MD_POSTREAD, &CAmbientMaskCache::mdPostRead);
  MD_END_CLASS();
  // The version 13 here belongs with the test in mdPostRead, which adjusts files older than that.
  MD_BEGIN_CLASS(CTextureBakerLightMap, "CTextureBakerLightMap", 13, "CTextureBaker", 0);
  MD_DISPLAY_NAME("Light map");
  MD_MEMBER(tb_fBlurStrength, "FLOAT", "blur amount", "2", 0);
  MD_MEMBER(tb_bAntiAliasing, "BOOL", "anti-aliasing", "6", 0);
  MD_MEMBER(tb_fDepthPrecision, "FLOAT", "shadow precision", "7", 0);
  MD_MEMBER(tb_fAmbientBrightness, "FLOAT", "ambient brightness", "20", 0);
  MD_MEMBER(tb_bAmbientOcclusion, "BOOL", "directional ambient occlusion", "8", 0);
  MD_MEMBER(tb_fOcclusionRadius, "FLOAT", "occlusion radius [m]", "10", 0);
  MD_MEMBER(tb_iOcclusionBlurRadius, "INDEX", "occlusion blur radius [pix]", "11", 0);
  MD_MEMBER(tb_ctNumSamples, "INDEX", "occlusion samples", "12", 0);
  MD_MEMBER(tb_fFillBrightness, "FLOAT", "occlusion fill brightness", "13", 0);
  MD_MEMBER(tb_fMaskPrecision, "FLOAT", "occlusion mask precision", "14", 0);
  MD_MEMBER(tb_fContrast, "FLOAT", "contrast", "16", 0);
  MD_MEMBER(tb_pamcDirectionalAmbientMask, "Ptr<CAmbientMaskCache>", "", "9", 0x100);
  // Without these two hooks nothing would clamp the settings or renew the cache after a read or an
  // edit.
  MD_HOOK(MD_POSTREAD, &CTextureBakerLightMap::mdPostRead);
  MD_HOOK(MD_POSTCHANGE, &CTextureBakerLightMap::mdPostChange);
  MD_END_CLASS();
  // Settings and functions are looked up by name first, so one that already exists is not declared
  // twice.
  if (mdFindDataByName("bkr_fLowLightMapCoverageReportThreshold") == nullptr) {
    MD_SETTING(bkr_fLowLightMapCoverageReportThreshold, "FLOAT", DIF_CONSOLE, "");
  }
  if (mdFindDataByName("bkr_iMaxOcclusionMapSize") == nullptr) {
    MD_SETTING(bkr_iMaxOcclusionMapSize, "INDEX", DIF_CONSOLE | DIF_PERSISTENT, "");
  }
  if (mdFindDataByName("renEntityAddLightMap") == nullptr) {
    mdDeclareFunction("renEntityAddLightMap", "void",
                      {{"Handle<CEntity>", "hen"}, {"CString", "strTexture"}, {"CString", "strUVMap"}}, 0, 0,
                      "", vmNativeStubAddress<&renEntityAddLightMap>());
  }
}

}  // namespace DrovaneEngine
