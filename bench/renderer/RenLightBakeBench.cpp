// Light-map baking on the software rasteriser: a 256² light map of a 16 m floor (8 x 8 quads)
// under 10 lights (five omnidirectional point lights, some inside six-face cubes, three spots
// and two directional lights), each with its depth pass over a few square occluders and its
// inverse pass over every texel. One iteration is the whole light map; the counter texels_per_s
// counts texels times lights.
#include <benchmark/benchmark.h>

#include <vector>

#include "Core/MetaDeclare.h"
#include "Core/Service.h"
#include "bench/models/AniPlaySupport.h"
#include "graphics/Graphics.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "materials/Shader.h"
#include "models/ModelsDeclarationUnits.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/domain/Renderable.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/lighting/InverseRendering.h"
#include "renderer/lighting/LightMapBaker.h"
#include "renderer/lighting/ShadowBuffer.h"
#include "tests/renderer/RenFloorModel.h"
#include "tests/support/RecordingGfx.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"

using namespace DrovaneEngine;

namespace {

// Serves as both width and height, so the pixel vector, the baking interface, the centre check and
// the texel counter all follow from it.
constexpr PIX MAP = 256;
constexpr FLOAT HALF = 8.0f;

// A horizontal square that casts depth.
class CBenchOccluder : public CRenderable {
  MD_DECLARE_CLASS(CBenchOccluder)
 public:
  std::vector<Vector3f> bo_av{{-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}, {1, 0, 1}};
  // Both triangles share the edge 1-2 and wind the same way: the cross product of their edges
  // points to +y for each.
  std::vector<UWORD> bo_auw{0, 2, 1, 1, 2, 3};
  Box3f GetBoundingBox() override { return Box3f{-1, -0.01f, -1, 1, 0.01f, 1}; }
  void AddToRendering() override {}
  BOOL CheckRay() override { return FALSE; }
  void RenderDepth() override {
    // The 2 and 4 are the triangle and vertex counts of the arrays above and must change with
    // them. The matrix carries the local square to its placement in the world.
    drnRenderDepth(mthQuatVectToMatrix(as_qvAbsPlacement), 2, 4, bo_auw.data(), TRUE, FALSE, bo_av.data(), nullptr,
                   nullptr);
  }
};

QuatVect Place(const Vector3f& vAngles, const Vector3f& vPos) {
  return mthMatrixToQuatVect(Matrix34f::Make(mthEulerToMatrix(vAngles), vPos));
}

// The constructor builds everything once, and Bake then only reuses it. bs_bi keeps a raw pointer
// into bs_aulMap, so that vector must not be resized afterwards.
struct CBakeScene {
  CWorld* bs_pwo = nullptr;
  Ptr<CMesh> bs_pmsh;
  Ptr<CModelConfiguration> bs_pmc;
  CModelInstance* bs_pmi = nullptr;
  std::vector<CBenchOccluder*> bs_apbo;
  std::vector<CLightSource*> bs_apls;
  CTextureBakerLightMap bs_tblm;
  std::vector<ULONG> bs_aulMap = std::vector<ULONG>(size_t(MAP) * MAP, 0);
  CBakingInterface bs_bi;

  CBakeScene() {
    DeclareWorldTypes();
    anibench::DeclareAnimationOnce();
    mdModuleDeclareBeg("Engine");
    mdDeclareModelConfiguration();
    mdDeclareModelInstanceCache();
    mdDeclareModelCacheSettings();
    mdDeclareModelSettings();
    mdDeclareShadowBuffer();
    mdDeclareDepthRendering();
    mdDeclareInverseRendering();
    MD_BEGIN_CLASS(CBenchOccluder, "CBenchOccluder", 1, "CRenderable", 0);
    MD_END_CLASS();
    mdModuleDeclareEnd();
    svcStartService(_svc_ModelCache.svc_idName);
    rgfxReset();
    rgfxRegister("Bin/GfxSoftware.module");
    gfxStartDisplayMode_t(GFX_API_SWR, 64, 64, 0, 0, 0);
    // Each start is skipped when its shader already exists, so a renderer that is already running
    // is not started twice.
    if (irn_pshInverseShaderSWR.Get() == nullptr) irnStartInverseRendering();
    if (drn_pshDepthShaderSWR.Get() == nullptr) drnStartDepthRendering();
    bs_pwo = wldCreateWorld();
    wldSetCurrent(bs_pwo);
    // The UV map name given here must match the one turned into an ID for bi_idUVMap below.
    bs_pmsh = lbtest::NewFloorMesh(HALF, 8, "LightMap");
    bs_pmc = mdlCreateModelConfiguration();
    mdlModelConfigAddMesh(bs_pmc.Get(), bs_pmsh.Get());
    mdlModelConfigurationSetBoundingBox(bs_pmc.Get(), Box3f{-HALF, 0, -HALF, HALF, 0, HALF});
    bs_pmi = mdlCreateModelInstance();
    mdlModelInstanceSetConfiguration(bs_pmi, bs_pmc.Get());
    for (const Vector3f& v : {Vector3f{-3, 1.5f, -2}, Vector3f{2, 2.5f, 3}, Vector3f{4, 1, -4}}) {
      CBenchOccluder* pbo = new CBenchOccluder;
      pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), v});
      pbo->Initialize();
      bs_apbo.push_back(pbo);
    }
    // The first light stands right above the floor's centre, and no occluder covers that vertical
    // line, so the centre texel can serve as the check that baking worked.
    const Vector3f avPoints[5] = {{0, 3, 0}, {-5, 2, -5}, {5, 0.5f, 5}, {-2, 4, 6}, {6, 1, -6}};
    for (const Vector3f& v : avPoints) {
      CPointLightSource* ppl = new CPointLightSource;
      ppl->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), v});
      ppl->ls_fFallOff = 12.0f;
      ppl->ls_colAmbient = 0x080808;
      bs_apls.push_back(ppl);
    }
    // Spots use the same class as the point lights; the cone and soft angles set them apart.
    for (FLOAT x : {-4.0f, 0.0f, 4.0f}) {
      CPointLightSource* ppl = new CPointLightSource;
      ppl->SetAbsPlacement(Place(Vector3f{0, -1.3f, 0}, Vector3f{x, 5, 0}));
      ppl->ls_fFallOff = 15.0f;
      ppl->ls_fConeAngle = 1.0f;
      ppl->ls_fSoftAngle = 1.4f;
      bs_apls.push_back(ppl);
    }
    for (FLOAT h : {0.3f, 2.2f}) {
      CDirectionalLightSource* pdl = new CDirectionalLightSource;
      pdl->SetAbsPlacement(Place(Vector3f{h, -1.0f, 0}, Vector3f{0, 20, 0}));
      // The box is lopsided on purpose of direction: x and y reach 30 both ways, while z runs only
      // from -60 to 0.
      pdl->ls_boxInfluence = Box3f{-30, -30, -60, 30, 30, 0};
      bs_apls.push_back(pdl);
    }
    bs_tblm.tb_bAmbientOcclusion = FALSE;
    bs_bi.bi_pixWidth = MAP;
    bs_bi.bi_pixHeight = MAP;
    bs_bi.bi_pulPixels = bs_aulMap.data();
    bs_bi.bi_pmiModel = bs_pmi;
    bs_bi.bi_mPlacement = Matrix34f::Identity();
    bs_bi.bi_idUVMap = strConvertStringToID("LightMap");
  }
  void Bake() {
    // All the lights write into this one map, so it is cleared once per bake and not between
    // lights. Every iteration thus starts from the same state.
    std::fill(bs_aulMap.begin(), bs_aulMap.end(), 0);
    for (CLightSource* pls : bs_apls) pls->BakeLightMap(bs_bi, bs_tblm);
    drnFreeDepthRenderingBuffer();
    rgfxClearCalls();
  }
};

void RenLightBake256Under10Lights(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; being
  // static, the scene is built only on the first call.
  static CBakeScene bs;
  bs.Bake();
  // With MAP at 256 the index is 128 * 256 + 128 = 32,896. The mask drops the top byte, so only
  // the low 24 bits decide whether the texel is dark.
  if ((bs.bs_aulMap[size_t(MAP / 2) * MAP + MAP / 2] & 0xFFFFFF) == 0) {
    state.SkipWithError("the floor's centre stayed dark");
    return;
  }
  for (auto _ : state) {
    bs.Bake();
    benchmark::DoNotOptimize(bs.bs_aulMap.data());
  }
  // One iteration counts 256 * 256 * 10 = 655,360; the flag multiplies this by the iterations and
  // divides by the elapsed time. At 100 ms a bake that gives 6,553,600 per second.
  state.counters["texels_per_s"] = benchmark::Counter(double(MAP) * MAP * double(bs.bs_apls.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(RenLightBake256Under10Lights)->Unit(benchmark::kMillisecond);

}  // namespace
