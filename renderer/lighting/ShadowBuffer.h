// Directional lights and their baked shadow buffers: a directional light lights a box of its own
// space from one direction; a shadow buffer is the 16-bit depth of that box seen along the light,
// baked by a shadow-buffer baker (a renderable child of the light) through depth rendering, and
// sampled as the light illuminates a target to dim it to between 10 % and 100 %. A cube GI record
// holds the harmonics of the light's global-illumination cube map, added as an SH light.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "renderer/domain/Renderable.h"
#include "renderer/lighting/LightSource.h"

namespace DrovaneEngine {

class CTexture;

// The largest side of loaded occlusion maps and shadow buffers; kept within 128..2048 by its
// readers, which store the corrected value back.
extern INDEX bkr_iMaxOcclusionMapSize;
// bkr_iMaxOcclusionMapSize brought into 128..2048 (and stored back).
INDEX bkrClampMaxOcclusionMapSize();

class CShadowBuffer : public CResource {
  MD_DECLARE_CLASS(CShadowBuffer)
 public:
  INDEX sb_pixWidth = 0;
  INDEX sb_pixHeight = 0;
  // World to buffer: clip coordinates -w..w map onto the image and onto depth 0..65535.
  Matrix44f sb_mLightProjection{};
  // Row-major depths (rasteriser depth x 65535, truncated); empty: no shadow data. Holds either
  // nothing or exactly width x height values (a file that breaks this is cleared as it is read).
  CStaticArray<UWORD> sb_auwContent;

  CShadowBuffer();
  CShadowBuffer(const CShadowBuffer& sb);
  CShadowBuffer& operator=(const CShadowBuffer& sb);
  ~CShadowBuffer() override;

  // No size, a zero matrix and no content.
  void Clear();
  // Shrinks the image, nearest texel, so that neither side exceeds the maximum (at least 1).
  void LimitSize(INDEX iMax);
  // Outside the editor, a loaded buffer larger than bkr_iMaxOcclusionMapSize is shrunk to it.
  void mdPostRead();
  // For every platform but the PC, a side above 256 is shrunk to 256.
  void Finalize(EPlatform ePlatform, const char* strFileName) override;
  // TRUE when the content can be sampled: width x height values, at least one.
  BOOL HasShadow() const;
  // The lit share of a world point, 0..1: the bilinear weights of the four nearest texels whose
  // stored depth lies beyond the point's. FALSE (no attenuation) when the point lies outside the
  // buffer's volume or there is no content.
  BOOL GetLitShare(const Vector3f& vPoint, FLOAT& fLit) const;
};

class CCubeGISHC : public CResource {
  MD_DECLARE_CLASS(CCubeGISHC)
 public:
  Vector4f gi_avSHC[9];
  CCubeGISHC();
  CCubeGISHC(const CCubeGISHC& gi);
  CCubeGISHC& operator=(const CCubeGISHC& gi);
  ~CCubeGISHC() override;
};

class CDirectionalLightSource : public CLightSource {
  MD_DECLARE_CLASS(CDirectionalLightSource)
 public:
  Box3f ls_boxInfluence{3e38f, 3e38f, 3e38f, -3e38f, -3e38f, -3e38f};
  FLOAT ls_fDiffuseBias = 1.0f;
  Ptr<CTexture> ls_ptxGICube;
  FLOAT ls_fGIScale = 1.0f;
  SQUAD ls_sqCubeChanges = -1;
  FLOAT ls_fGINormalSkew = 1.0f;
  Ptr<CShadowBuffer> ls_psbDepth;
  Ptr<CCubeGISHC> ls_pcgiSHC;

  CDirectionalLightSource();
  ~CDirectionalLightSource() override;
  Box3f GetBoundingBox() override { return ls_boxInfluence; }
  // Adds the light, its shadows, harmonics and ambient occlusion into the light map of the model
  // (renderer/lighting/DirectionalLightBake.cpp).
  void BakeLightMap(CBakingInterface& bi, CTextureBakerLightMap& tblm) override;
  void Illuminate() override;
  // The diffuse and ambient colours for the current lighting target: scaled by the dynamic
  // factor and dimmed by the shadow buffer.
  void GetShadedColors(COLOR& colDiffuse, COLOR& colAmbient);
};

// A renderable child of a directional light that bakes the light's shadow buffer; it draws and
// is found by nothing.
class CShadowBufferBaker : public CRenderable {
  MD_DECLARE_CLASS(CShadowBufferBaker)
 public:
  CShadowBufferBaker() = default;
  ~CShadowBufferBaker() override = default;
  Box3f GetBoundingBox() override { return Box3f{-1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f}; }
  void AddToRendering() override {}
  void RenderDepth() override {}
  BOOL CheckRay() override { return FALSE; }
  void Bake() override;
  INDEX GetBakePriority() const override { return 0; }
};

}  // namespace DrovaneEngine
