// CBillboardRenderable: one flat textured rectangle in its own XY plane. CCubeRenderable: a
// textured sky cube whose side walls may end at or below the horizon. Both are collected
// through one opaque object command and draw immediately. renObtainTexture_t obtains a texture
// resource by file name (the texture bakers use it too).
#pragma once

#include "Core/Math.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "materials/Texture.h"
#include "renderer/domain/Renderable.h"

namespace DrovaneEngine {

// A counted reference to the texture resource of a file, through the resource stock; the
// loader's CException passes to the caller.
Ptr<CTexture> renObtainTexture_t(const CString& strFileName);

class CBillboardRenderable : public CRenderable {
  MD_DECLARE_CLASS(CBillboardRenderable)
 public:
  CBillboardRenderable() = default;
  ~CBillboardRenderable() override = default;

  // From (-x/2, -y/2, 0) to (x/2, y/2, 0).
  Box3f GetBoundingBox() override;
  void AddToRendering() override;
  // The quad, both sides; no blending, depth or alpha-test state of its own.
  void RenderObject(CObjRenCmd* porc) override;
  BOOL CheckRay() override;

  Ptr<CTexture> re_ptxTexture;
  COLOR re_colColor = 0x00C87878u;  // all four corners
  FLOAT re_fSizeX = 1.0f;
  FLOAT re_fSizeY = 1.0f;
};

class CCubeRenderable : public CRenderable {
  MD_DECLARE_CLASS(CCubeRenderable)
 public:
  CCubeRenderable() = default;
  // Releases the faces ceiling first, north last.
  ~CCubeRenderable() override;

  void SetSize(FLOAT fSize) { re_fSize = fSize; }
  // The six faces from the file names that txuMakeCubeFileNames derives from the texture's
  // file; a face whose file is missing stays empty, one that fails to load is reported.
  void AutoSetTextures(CTexture* ptex);

  // The cube of its edge length; the below-horizon setting leaves it whole.
  Box3f GetBoundingBox() override;
  void AddToRendering() override;
  // Six quads with depth test and writes on; missing faces white, no floor under a ceiling.
  void RenderObject(CObjRenCmd* porc) override;
  // The exit distance: a ray from inside hits the far wall.
  BOOL CheckRay() override;

  FLOAT re_fSize = 1.0f;
  FLOAT re_fBelowHorizon = 1.0f;      // walls' reach below the centre, in half edges
  COLOR re_colModulate = 0x00FFFFFFu;  // its alpha byte is ignored
  Ptr<CTexture> re_ptxN;  // local -Z wall
  Ptr<CTexture> re_ptxW;  // local -X wall
  Ptr<CTexture> re_ptxS;  // local +Z wall
  Ptr<CTexture> re_ptxE;  // local +X wall
  Ptr<CTexture> re_ptxF;  // floor
  Ptr<CTexture> re_ptxC;  // ceiling
};

}  // namespace DrovaneEngine
