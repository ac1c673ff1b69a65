// The light-map baker: the light that the current world's lights cast on every texel of a model
// instance's light map, seen through one UV map. It picks the lights that touch the model, lets
// each add its light into the texel buffer (dark lights last), then anti-aliases, fills the
// texels no triangle covers, warns of low coverage, blurs and sets the contrast. For directional
// lights it provides the model's directional ambient-occlusion mask, rendered on the CPU from
// many directions around the model and kept in a mask cache that later bakes reuse.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "materials/Bakers.h"

namespace DrovaneEngine {

// Fraction of texels left uncovered above which a bake warns; kept within 0..1 (every bake
// stores the corrected value back).
extern FLOAT bkr_fLowLightMapCoverageReportThreshold;

// The directional ambient-occlusion mask of one baker: width x height bytes, rows top to bottom,
// higher meaning more open.
class CEntity;

class CAmbientMaskCache : public CResource {
  MD_DECLARE_CLASS(CAmbientMaskCache)
 public:
  INDEX amc_pixSizeX = 0;
  INDEX amc_pixSizeY = 0;
  CStaticArray<UBYTE> amc_aubMask;
  // What the mask was made for besides its size: the model's placement and the file of its
  // model configuration. A mask made for another placement or model is made again.
  Matrix34f amc_mPlacement{};
  CString amc_strConfiguration;

  CAmbientMaskCache() = default;
  CAmbientMaskCache(const CAmbientMaskCache& amc);
  CAmbientMaskCache& operator=(const CAmbientMaskCache& amc);
  ~CAmbientMaskCache() override = default;

  // TRUE when the mask holds exactly sizeX x sizeY bytes, at least one.
  BOOL HasMask() const;
  // No size, no mask, no key.
  void Clear();
  // A mask whose bytes do not match its size (a damaged file) is cleared.
  void mdPostRead();
};

class CTextureBakerLightMap : public CTextureBaker {
  MD_DECLARE_CLASS(CTextureBakerLightMap)
 public:
  FLOAT tb_fBlurStrength = 0.5f;  // 0..1
  BOOL tb_bAntiAliasing = TRUE;
  FLOAT tb_fDepthPrecision = 0.5f;     // 0.1..2: depth-buffer texels per light-map texel
  FLOAT tb_fAmbientBrightness = 0.0f;  // -1..1
  BOOL tb_bAmbientOcclusion = TRUE;
  FLOAT tb_fOcclusionRadius = 25.0f;                     // whole metres, at least 0
  INDEX tb_iOcclusionBlurRadius = 12;                    // 0..16 passes
  INDEX tb_ctNumSamples = 36;                            // 6..256 directions
  FLOAT tb_fFillBrightness = 0.3f;                       // 0..1
  FLOAT tb_fMaskPrecision = 0.5f;                        // 0.1..1: mask texels per light-map texel
  FLOAT tb_fContrast = 1.0f;                             // 0.1..10
  Ptr<CAmbientMaskCache> tb_pamcDirectionalAmbientMask;  // shared by copies

  CTextureBakerLightMap() = default;
  CTextureBakerLightMap(const CTextureBakerLightMap&) = default;
  CTextureBakerLightMap& operator=(const CTextureBakerLightMap&) = default;
  ~CTextureBakerLightMap() override = default;

  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
  // Bakes the light map of the interface's model from the current world's lights.
  void Bake(CBakingInterface& bi) override;
  // Makes sure the mask cache holds the occlusion mask of the interface's model at the mask size
  // of the interface (whose size is doubled while anti-aliasing).
  void CacheDirectionalAmbientMask(CBakingInterface& bi);

  // Clamps the members to their ranges and drops a mask that the edit made stale; 0.
  BOOL mdPostChange(CMetaPointer mpObject, CMetaPointer mpMember);
  // Makes the cache while ambient occlusion is on; older files gain the ambient brightness
  // that their bakes showed.
  void mdPostRead();
  // The ranges of mdPostChange.
  void ClampMembers();
};

// The texture-space pass of one occlusion direction: draws the model instance, placed by mModel,
// at the coordinates of the UV map into the rasteriser's current canvas under the forced
// inverse-rendering shader (irnRenderModelInUVSpace; tests put a recorder in its place).
extern void (*lm_pfnRenderInTextureSpace)(CModelInstance* pmi, const Matrix34f& mModel, IDENT idUVMap);

// Entity scripts: renEntityAddLightMap(this, "Floor.tex", "UVMap") gives the entity's model (set
// before) a texture oven that bakes a light map of the world's lights into the texture file, laid
// out by the model's UV map of that name, whenever the world is baked.
void renEntityAddLightMap(Handle<CEntity> hen, CString strTexture, CString strUVMap);

// The 3 x 3 filter a blur strength uses (1..6), or 0 for no blur.
INDEX lmGetBlurFilter(FLOAT fBlurStrength);
// The contrast of a texel with k = trunc(contrast x 1024): each colour channel becomes
// clamp((((c - 128) x k) >> 10) + 128, 0, 255), the alpha 0.
ULONG lmApplyContrast(ULONG ulPixel, SLONG k);
// Direction g (1..N) of the occlusion spiral as polar angle theta and azimuth phi; phi carries the
// previous direction's azimuth in (0 before the first) and the new one out.
void lmSpiralDirection(INDEX g, INDEX ctDirections, FLOAT& fTheta, FLOAT& fPhi);
// The depth-buffer side of an occlusion direction: w0 = trunc(ceil(sqrt(count)) x precision),
// width = clamp(w0, 64, 4096), height = clamp(trunc(boxHeight x w0 / boxWidth), 64, 4096); a box
// of no width (or not finite) gives a square buffer.
void lmOcclusionDepthSize(SLONG ctMaskTexels, FLOAT fDepthPrecision, FLOAT fBoxWidth, FLOAT fBoxHeight,
                          PIX& pixWidth, PIX& pixHeight);

}  // namespace DrovaneEngine
