// Terrain surfaces: trees of layers with coverage, noise and height and slope limits, baked into
// a terrain texture from the ground measured under a model, and drawn as a slope-by-height
// chart for the editor.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Resource.h"
#include "Core/String.h"
#include "materials/Bakers.h"

namespace DrovaneEngine {

// A limit on height or slope that fades in (a minimum) or out (a maximum), shifted by noise.
class CTerrainLayerConstraint {
  MD_DECLARE_CLASS(CTerrainLayerConstraint)
 public:
  BOOL tlc_bApply = FALSE;
  FLOAT tlc_fValue = 0.0f;
  FLOAT tlc_fFade = 0.1f;
  FLOAT tlc_fNoise = 0.1f;
  FLOAT tlc_fStretch = 1.0f;
  FLOAT tlc_fRandom;  // seed argument of the noise sampler, drawn at construction
  CTerrainLayerConstraint();
  // f scaled for the tested value x at (u, v).
  FLOAT ApplyMin(FLOAT f, FLOAT x, FLOAT u, FLOAT v) const;
  FLOAT ApplyMax(FLOAT f, FLOAT x, FLOAT u, FLOAT v) const;
};

// A layer: its colour painted by its coverage, then its children over it within that coverage.
class CTerrainLayer {
  MD_DECLARE_CLASS(CTerrainLayer)
 public:
  CString tl_strName;
  COLOR tl_colColor = 0xFFFFFFFF;
  FLOAT tl_fCoverage = 0.5f;
  FLOAT tl_fNoise = 0.5f;
  FLOAT tl_fNoiseStretch = 1.0f;
  Ptr<CTexture> tl_ptxNoise;  // none: the default random texture
  CTerrainLayerConstraint tl_tlcMinHeight;
  CTerrainLayerConstraint tl_tlcMaxHeight;
  CTerrainLayerConstraint tl_tlcMinSlope;
  CTerrainLayerConstraint tl_tlcMaxSlope;
  CStaticStackArray<CTerrainLayer> tl_aChildren;
  FLOAT tl_fRandom;  // seed argument of the layer's noise, drawn at construction
  CTerrainLayer();
};

// Layers nested deeper than this are not evaluated (a warning says so once per bake).
constexpr INDEX TRS_MAX_LAYER_DEPTH = 32;

// The colour a layer tree gives a texel of height h and slope s at (u, v), starting from P
// (alpha: the coverage inherited, red, green, blue: the colour so far). With bChart the
// coverage step is skipped (k = 1). Returns FALSE when the tree was cut at the depth limit.
BOOL trsEvaluateLayer(const CTerrainLayer& tl, FLOAT h, FLOAT s, FLOAT u, FLOAT v, COLOR& colP, BOOL bChart);

// A terrain surface resource: the editable layers, rebuilt into the main layer after each edit.
class CTerrainSurface : public CResource {
  MD_DECLARE_CLASS(CTerrainSurface)
 public:
  CTerrainLayer ts_tlMainTerrainLayer;
  CString ts_strSurfaceName;
  COLOR ts_colColor = 0xFFFFFFFF;
  CStaticStackArray<CTerrainLayer> ts_atlRootTerrainLayers;
  CString ps_strImportSrf;
  CString ps_strLastImportSrf;
  CTerrainSurface();
  // Rebuilds the main layer from the editable members.
  void RebuildMainLayer();
  // The edit hook: rebuilds the main layer and runs a pending import.
  BOOL mdPostChange(CMetaPointer mpMember);
};

// Reads a surface map (".srf") into the surface: its layer tree, base colour and name. Failures
// are warnings and leave the surface as it was (FALSE); nothing is thrown.
BOOL trsImportSurfaceMap(CTerrainSurface& ts, const char* strFileName);
// The depth limit of nested layers in a surface map.
constexpr INDEX TRS_MAX_SURFACE_MAP_NESTING = 32;

enum BakeDestinationChannel : SLONG {
  BDC_RGB = 0,
  BDC_R = 1,
  BDC_G = 2,
  BDC_B = 3,
  BDC_A = 4,
};

// Bakes a terrain surface into the colour channels or into one channel.
class CTextureBakerTerrainTexture : public CTextureBaker {
  MD_DECLARE_CLASS(CTextureBakerTerrainTexture)
 public:
  BakeDestinationChannel tb_bdcDestination = BDC_RGB;
  Ptr<CTerrainSurface> tb_ptsTerrainSurface;
  CString mdGetName() const;
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
  void Bake(CBakingInterface& bi) override;
};

// Bakes a surface for the interface's model instance, placement and size.
void CalculateTerrainTexture(CBakingInterface& bi, CTerrainSurface* pts, BakeDestinationChannel eDestination);
// The slope-by-height chart of a surface: slope grows to the right, height downward.
void CalculateHeightSlopeLookupTable(CBakingInterface& bi, CTerrainSurface* pts);
// Renders the world's depth from straight above a model-space box into W x H floats (0 at the
// top of the box, 1 at its bottom and where nothing is drawn). A box of no extent, or not
// finite, gives 1 everywhere.
void GetRegionHeightBuffer(const Matrix34f& mPlacement, PIX pixWidth, PIX pixHeight, const Box3f& box,
                           FLOAT* pfOutput);
// Flatness (0..1) of a depth field at a texel: the up component of the averaged normals of the
// four triangles around it, with neighbours clamped to the field.
FLOAT trsFlatness(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight, const Vector3f& vSize, PIX x, PIX y);

// The height gradient: a gradient over the height of what lies under the model.
class CHeightGradientBaker : public CTextureBaker {
  MD_DECLARE_CLASS(CHeightGradientBaker)
 public:
  CGradient tb_grGradient;
  FLOAT tb_fDisplace = 0.0f;
  FLOAT tb_fDisplaceStretch = 0.25f;
  Ptr<CTexture> tb_ptxNoiseTexture;  // none: the default random texture
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
  void Bake(CBakingInterface& bi) override;
};

}  // namespace DrovaneEngine
