// Ray checks against a skinned model's animated surface: mdlModelCheckRay on a 70 x 70 grid of
// quads (5,041 vertices, 9,800 triangles) whose right half is weighted to a second bone posed
// 2 m up, rays straight down onto scattered points of both halves (a figure, no reference:
// rays a second and the share that hit).
#include <benchmark/benchmark.h>

#include <vector>

#include "AniPlaySupport.h"
#include "Core/Service.h"
#include "models/ModelCache.h"
#include "models/ModelInstance.h"
#include "models/ModelQueries.h"
#include "tests/models/MdlMeshBuilder.h"
#include "world/entities/RayQueries.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX GRID = 70;

// The grid over x, y in 0..70 at z = 0, facing +z; vertices right of x = 35 follow bone "Tip".
mdldraw::SurfaceSpec SkinnedGrid() {
  mdldraw::SurfaceSpec ss;
  for (INDEX y = 0; y <= GRID; y++) {
    for (INDEX x = 0; x <= GRID; x++) {
      ss.ss_avPositions.push_back({FLOAT(x), FLOAT(y), 0.0f});
      ss.ss_avNormals.push_back({0.0f, 0.0f, 1.0f});
      ss.ss_aubWeights.insert(ss.ss_aubWeights.end(), {255, 0, 0, 0});
      ss.ss_aubBoneIndices.insert(ss.ss_aubBoneIndices.end(), {UBYTE(x > GRID / 2 ? 1 : 0), 0, 0, 0});
    }
  }
  for (INDEX y = 0; y < GRID; y++) {
    for (INDEX x = 0; x < GRID; x++) {
      const UWORD uw = UWORD(y * (GRID + 1) + x), uwUp = UWORD(uw + GRID + 1);
      ss.ss_auwIndices.insert(ss.ss_auwIndices.end(), {uw, UWORD(uw + 1), UWORD(uwUp + 1), uw, UWORD(uwUp + 1), uwUp});
    }
  }
  ss.ss_astrWeightMaps = {"Root", "Tip"};
  return ss;
}

// The ray of turn i: straight down from z = 10 onto a scattered point of the grid.
Ray3f DownRay(INDEX i) {
  const FLOAT fX = FLOAT((i * 37) % 691) * 0.1f + 0.05f, fY = FLOAT((i * 53) % 689) * 0.1f + 0.05f;
  return Ray3f{{fX, fY, 10.0f}, {0.0f, 0.0f, -1.0f}};
}

void BM_MdlSkinnedModelCheckRay(benchmark::State& state) {
  anibench::DeclareModelInstances();
  svcStartService(_svc_ModelCache.svc_idName);
  aniSetTime(Time::FromSeconds(1.0f));
  {
    Ptr<CSkeleton> pskl = mdldraw::NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Tip", "Root", {35, 0, 0}}});
    Ptr<CMesh> pmsh = mdldraw::NewMesh({{SkinnedGrid()}});
    Ptr<CModelConfiguration> pmc = mdldraw::NewConfig({pmsh.Get()}, pskl.Get());
    pmc->mc_boxBoundingBox = Box3f{-1, -1, -1, FLOAT(GRID) + 1, FLOAT(GRID) + 1, 3};
    CModelInstance* pmi = mdlCreateModelInstance();
    mdlModelInstanceSetConfiguration(pmi, pmc.Get());
    mdldraw::CPoseHandler ph;
    ph.ph_mapPositions[strConvertStringToID("Tip").id_ulValue] = {35, 0, 2};
    aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
    INDEX i = 0, ctHits = 0, ctRaised = 0;
    for (auto _ : state) {
      rayInit();
      raySetRay(DownRay(i++));
      raySetMaxDistance(100.0f);
      if (mdlModelCheckRay(pmi, Matrix34f::Identity(), FALSE)) {
        ctHits++;
        ctRaised += rayGetHitDistance() < 9.0f;
      }
    }
    state.counters["rays_per_s"] = benchmark::Counter(double(i), benchmark::Counter::kIsRate);
    state.counters["hit_ratio"] = double(ctHits) / double(std::max<INDEX>(i, 1));
    state.counters["raised_ratio"] = double(ctRaised) / double(std::max<INDEX>(ctHits, 1));
    aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
    mdlDeleteModelInstance(pmi);
  }
  aniResetTime();
  svcStopService(_svc_ModelCache.svc_idName);
}
BENCHMARK(BM_MdlSkinnedModelCheckRay);

}  // namespace
