// The light-map baker: a 256 x 256 light map of a 10 x 10 m floor under 10 point lights (each
// light's own bake, then the fill, edge expansion, 2 x 2 anti-aliasing, blur and contrast), and
// its directional ambient-occlusion mask at 36 directions over a world of 50 boxes, made anew
// each time and, with a warm cache, reused. Counter: Mtexel (light-map texels per second).
#include <benchmark/benchmark.h>

#include <vector>

#include "Core/MetaDeclare.h"
#include "materials/Bakers.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "renderer/RendererDeclarationUnits.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelsDeclarationUnits.h"
#include "renderer/domain/Renderable.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/lighting/LightMapBaker.h"
#include "renderer/lighting/LightSource.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"

namespace {

using namespace DrovaneEngine;

constexpr PIX SIDE = 256;

class CBenchBlock : public CRenderable {
  MD_DECLARE_CLASS(CBenchBlock)
 public:
  Box3f GetBoundingBox() override { return Box3f{-0.5f, 0.0f, -0.5f, 0.5f, 1.0f, 0.5f}; }
  BOOL CheckRay() override { return FALSE; }
};

void DeclareOnce() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareWorldTypes();
  mdModuleDeclareBeg("Engine");
  mdDeclareLightGrid();
  mdDeclareLightSource();
  mdDeclarePointLightSource();
  mdDeclareRenderableGrid();
  mdDeclareRenderable();
  mdDeclareModelConfiguration();
  mdDeclareMechanismTemplate();
  mdDeclareTextureBakerLightMap();
  {
    MD_BEGIN_CLASS(CBenchBlock, "CBenchBlock", 1, "CRenderable", 0);
    MD_END_CLASS();
  }
  mdModuleDeclareEnd();
}

// A world of 10 point lights over a floor scattered with boxes, and the floor's model instance.
struct CBakeScene {
  CWorld* bs_pwo = nullptr;
  std::vector<CPointLightSource*> bs_apls;
  std::vector<CBenchBlock*> bs_apbb;
  Ptr<CModelConfiguration> bs_pmc;
  CModelInstance bs_mi;
  std::vector<ULONG> bs_aul;
  CBakeScene() {
    DeclareOnce();
    bs_pwo = wldCreateWorld();
    wldSetCurrent(bs_pwo);
    for (INDEX i = 0; i < 10; i++) {
      CPointLightSource* pls = new CPointLightSource;
      pls->ls_colDiffuse = 0x202020 * ULONG(1 + i % 4);
      pls->ls_fFallOff = 6.0f;
      pls->SetAbsPlacement(QuatVect{Quaternion4f::Identity(),
                                    Vector3f{FLOAT(i % 5) * 2.0f - 4.0f, 2.0f, FLOAT(i / 5) * 4.0f - 2.0f}});
      pls->Initialize();
      bs_apls.push_back(pls);
    }
    for (INDEX i = 0; i < 50; i++) {
      CBenchBlock* pbb = new CBenchBlock;
      pbb->SetAbsPlacement(QuatVect{Quaternion4f::Identity(),
                                    Vector3f{FLOAT(i % 10) - 4.5f, 0.0f, FLOAT(i / 10) * 2.0f - 4.0f}});
      pbb->Initialize();
      bs_apbb.push_back(pbb);
    }
    bs_pmc = mdlCreateModelConfiguration();
    mdlModelConfigurationSetBoundingBox(bs_pmc.Get(), Box3f{-5.0f, 0.0f, -5.0f, 5.0f, 0.0f, 5.0f});
    mdlModelInstanceSetConfiguration(&bs_mi, bs_pmc.Get());
    bs_aul.assign(size_t(SIDE) * SIDE, 0);
    // The floor has no UV map for the lights to cover: no coverage warning in every run.
    bkr_fLowLightMapCoverageReportThreshold = 1.0f;
  }
  ~CBakeScene() {
    for (CPointLightSource* pls : bs_apls) delete pls;
    for (CBenchBlock* pbb : bs_apbb) delete pbb;
    mdlModelInstanceSetConfiguration(&bs_mi, nullptr);
    wldSetCurrent(nullptr);
    wldDestroyWorld(bs_pwo);
  }
  CBakingInterface Interface(PIX pixSide) {
    CBakingInterface bi;
    bi.bi_pixWidth = pixSide;
    bi.bi_pixHeight = pixSide;
    bi.bi_pulPixels = bs_aul.data();
    bi.bi_pmiModel = &bs_mi;
    bi.bi_mPlacement = Matrix34f::Identity();
    return bi;
  }
};

void Report(benchmark::State& state) {
  state.counters["Mtexel"] =
      benchmark::Counter(DOUBLE(SIDE) * SIDE * DOUBLE(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_LightMap256Under10Lights(benchmark::State& state) {
  CBakeScene bs;
  CTextureBakerLightMap* ptb = tbNewBaker<CTextureBakerLightMap>();
  ptb->tb_fContrast = 1.2f;
  for (auto _ : state) {
    CBakingInterface bi = bs.Interface(SIDE);
    ptb->Bake(bi);
    benchmark::DoNotOptimize(bs.bs_aul[0]);
  }
  Report(state);
  tbDeleteBaker(ptb);
}
BENCHMARK(BM_LightMap256Under10Lights)->Unit(benchmark::kMillisecond);

// The occlusion mask of an anti-aliased 256 x 256 bake (its interface is 512 x 512): made anew
// (range 0) or reused from a warm cache (range 1).
void BM_AmbientMask256(benchmark::State& state) {
  CBakeScene bs;
  bs.bs_aul.assign(size_t(SIDE) * SIDE * 4, 0);
  CTextureBakerLightMap* ptb = tbNewBaker<CTextureBakerLightMap>();
  const bool bWarm = state.range(0) != 0;
  CBakingInterface bi = bs.Interface(2 * SIDE);
  ptb->CacheDirectionalAmbientMask(bi);
  for (auto _ : state) {
    if (!bWarm) ptb->tb_pamcDirectionalAmbientMask->Clear();
    ptb->CacheDirectionalAmbientMask(bi);
    benchmark::DoNotOptimize(ptb->tb_pamcDirectionalAmbientMask.Get());
  }
  Report(state);
  tbDeleteBaker(ptb);
  drnFreeDepthRenderingBuffer();
}
BENCHMARK(BM_AmbientMask256)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
