// Inverse rendering: a model drawn in the space of its light-map UVs on the software rasteriser,
// so that every rasterised pixel is one light-map texel, with its model-space position and
// normal interpolated for the light bakes' pixel programs. The light bakes force the inverse
// shader on the model's draws; the service "InverseRendering" makes it with the GFX group.
// The texel arithmetic and the shared steps of the point and directional bakes live here too.
#pragma once

#include "Core/Math.h"
#include "Core/Service.h"
#include "Core/Types.h"
#include "materials/ShaderArgs.h"

namespace DrovaneEngine {

class CModelInstance;
class CShader;
struct CShaderState;
struct CBakingInterface;
class CTextureBakerLightMap;

// The inverse shader's arguments: the name of the vertex channel that holds the light-map UVs
// (the invalid IDENT while no bake runs).
class CInverseShaderArgsSWR : public CShaderArgs {
  MD_DECLARE_CLASS(CInverseShaderArgsSWR)
 public:
  CShaderArgValUVMap sp_idUVMap;

  CInverseShaderArgsSWR() = default;
  CInverseShaderArgsSWR(const CInverseShaderArgsSWR&) = default;
  // The UV name; the modifier list stays as it was.
  CInverseShaderArgsSWR& operator=(const CInverseShaderArgsSWR& isa);
  ~CInverseShaderArgsSWR() override = default;
  void Copy(const CObject* pobj) override;
  CObject* Clone() const override;
};

// The inverse shader and the block the bakes force it with; both null while the service is
// stopped.
extern Ptr<CShader> irn_pshInverseShaderSWR;
extern CInverseShaderArgsSWR* irn_psaInverseShaderArgs;

void irnDeclareInverseShader(CShader* psh);
void irnStartupInverseShader(CShader* psh);
void irnGetInverseShaderState(CShaderArgs* psa, CShaderState* pss);
// One draw in light-map space: 1 when its buffers were locked (drawn when it has positions,
// normals and UVs), -1 when it cannot be drawn (other arguments, a UV channel that is missing or
// no texture-coordinate channel, an index channel neither 16- nor 32-bit).
INDEX irnExecuteInverseShader(CShaderArgs* psa);

// "InverseRendering" (group "GFX", level 2).
extern CService _svc_InverseRendering;
void irnStartInverseRendering();
void irnStopInverseRendering();

// ---- Shared by the light bakes ----

// The baker's shadow precision brought into 0.1..2 (and stored back by the caller).
FLOAT irnClampDepthPrecision(FLOAT fPrecision);
// trunc(ceil(sqrt(width x height))) of the light map: the side a square of its texels would have.
INDEX irnLightMapSide(const CBakingInterface& bi);
// The depth-buffer side of a point-light bake: trunc(side x precision x s) within 32..2048, s =
// min(1, the frustum's extent at the far plane / the model's largest side in light space); the
// baker's precision is brought into 0.1..2 and stored back.
PIX irnPointLightDepthSide(const CBakingInterface& bi, CTextureBakerLightMap& tblm, FLOAT fExtent,
                           FLOAT fModelSide);
// The depth buffer of a directional bake over a box of the light's space: width trunc(side x
// precision), height from the box's aspect, both within 64..4096; the precision is stored back.
// FALSE for a box of no width or height (or not finite).
BOOL irnDirectionalLightDepthSize(const CBakingInterface& bi, CTextureBakerLightMap& tblm, FLOAT fBoxWidth,
                                  FLOAT fBoxHeight, PIX& pixWidth, PIX& pixHeight);
// TRUE when every element of the depth view and projection and of the model-to-light matrix is
// finite: a light whose values (from a file or the console) are not gives the rasteriser
// nothing it cannot place.
BOOL irnAreBakeMatricesFinite(const Matrix34f& mModelToLight);
// Points the rasteriser at the light map for the inverse pass: UV space projected onto the
// whole map, the given pixel program, texture unit 0 the depth buffer of one face.
void irnBeginInversePass(CBakingInterface& bi, void (*pfnProgram)());
// Draws the model at M at the coordinates of the UV map, both faces, through the forced inverse
// shader into the rasteriser's current canvas, then restores the forced shader, the UV name and
// face culling (nothing while the service is stopped).
void irnRenderModelInUVSpace(CModelInstance* pmi, const Matrix34f& mModel, IDENT idUVMap);
// The light bakes' inverse pass: the model at M (model to light view) as above, then the
// rasteriser's canvas and textures unbound.
void irnDrawInversePass(CBakingInterface& bi, const Matrix34f& mModelToLight);

}  // namespace DrovaneEngine
