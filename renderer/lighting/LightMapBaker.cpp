// The light-map baker, its ambient-occlusion mask cache and their declarations.
#include "renderer/lighting/LightMapBaker.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "renderer/lighting/ShadowBuffer.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

FLOAT bkr_fLowLightMapCoverageReportThreshold = 0.2f;

namespace {
void ResetLightMapSettings() { bkr_fLowLightMapCoverageReportThreshold = 0.2f; }
CResetHook _rhLightMapSettings(&ResetLightMapSettings);

// A new empty mask cache, made through the allocator of declared objects.
CAmbientMaskCache* NewMaskCache() {
  void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CAmbientMaskCache)), CAmbientMaskCache::md_pdtDataType);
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

BOOL CAmbientMaskCache::HasMask() const {
  return amc_pixSizeX > 0 && amc_pixSizeY > 0 &&
         SQUAD(amc_aubMask.Count()) == SQUAD(amc_pixSizeX) * SQUAD(amc_pixSizeY);
}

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
  if (const auto* p = dynamic_cast<const CTextureBakerLightMap*>(pobjSource)) *this = *p;
}

CObject* CTextureBakerLightMap::Clone() const {
  CTextureBakerLightMap* p = tbNewBaker<CTextureBakerLightMap>();
  p->Copy(this);
  return p;
}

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

BOOL CTextureBakerLightMap::mdPostChange(CMetaPointer, CMetaPointer mpMember) {
  ClampMembers();
  const void* pvChanged = mpMember.mp_pObject;
  if (pvChanged == &tb_iOcclusionBlurRadius || pvChanged == &tb_fOcclusionRadius ||
      pvChanged == &tb_ctNumSamples || pvChanged == &tb_fFillBrightness) {
    tb_pamcDirectionalAmbientMask = nullptr;
  }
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
  if (!tb_bAmbientOcclusion) return;
  if (tb_pamcDirectionalAmbientMask.Get() == nullptr) {
    tb_pamcDirectionalAmbientMask = NewMaskCache();
  }
  // Bakes of version 12 and older lit occluded models with a fixed ambient share.
  const SLONG slVersion = mdGetReadVersion();
  if (slVersion >= 0 && slVersion < 13 && tb_fAmbientBrightness == 0.0f) {
    tb_fAmbientBrightness = 0.4f;
  }
}

void CTextureBakerLightMap::Bake(CBakingInterface&) {}

void CTextureBakerLightMap::CacheDirectionalAmbientMask(CBakingInterface&) {}

// ---- Declarations ----

void mdDeclareTextureBakerLightMap() {
  if (mdIsDeclared(CTextureBakerLightMap::md_pdtDataType)) return;
  mdDeclareTextureBaker();
  MD_BEGIN_CLASS(CAmbientMaskCache, "CAmbientMaskCache", 2, "CResource", 0);
  MD_MEMBER(amc_pixSizeX, "INDEX", "", "1", 0);
  MD_MEMBER(amc_pixSizeY, "INDEX", "", "2", 0);
  MD_MEMBER(amc_aubMask, "CStaticArray<UBYTE>", "", "3", 0);
  MD_MEMBER(amc_mPlacement, "Matrix34f", "", "4", 0);
  MD_MEMBER(amc_strConfiguration, "CString", "", "5", 0);
  MD_HOOK(MD_POSTREAD, &CAmbientMaskCache::mdPostRead);
  MD_END_CLASS();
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
  MD_HOOK(MD_POSTREAD, &CTextureBakerLightMap::mdPostRead);
  MD_HOOK(MD_POSTCHANGE, &CTextureBakerLightMap::mdPostChange);
  MD_END_CLASS();
  if (mdFindDataByName("bkr_fLowLightMapCoverageReportThreshold") == nullptr) {
    MD_SETTING(bkr_fLowLightMapCoverageReportThreshold, "FLOAT", DIF_CONSOLE, "");
  }
  if (mdFindDataByName("bkr_iMaxOcclusionMapSize") == nullptr) {
    MD_SETTING(bkr_iMaxOcclusionMapSize, "INDEX", DIF_CONSOLE | DIF_PERSISTENT, "");
  }
}

}  // namespace DrovaneEngine
