// Collision-mesh queries of a model over a 20,000-triangle grid whose tree the importer's
// builder makes: MdlCollisionBox lists the triangles near a box holding 1 % of them, beside a
// loop testing every triangle by the same rule (speedup_vs_scan, the goal at least 20), and
// MdlCollisionRay casts thin rays down onto the grid beside Embree's rtcIntersect1 on the same
// placed triangles, one thread, the scene built once (vs_embree, our time a ray over Embree's,
// the goal at most 5; agree, the share of rays where both hit at the same distance).
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "AniPlaySupport.h"
#include "Core/Service.h"
#include "models/CollisionTreeBuilder.h"
#include "models/CollisionMesh.h"
#include "models/Mesh.h"
#include "models/ModelCache.h"
#include "models/ModelCollision.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/RenderMesh.h"
#include "world/entities/RayQueries.h"

using namespace DrovaneEngine;

namespace {

// 100 × 100 quads over x, z in 0..100 with small bumps in y: 20,000 triangles.
constexpr INDEX GRID = 100;

struct CGridModel {
  Ptr<CMesh> gm_pmsh;
  Ptr<CModelConfiguration> gm_pmc;
  CModelInstance* gm_pmi = nullptr;
};

CGridModel& GridModel() {
  static CGridModel gm;
  if (gm.gm_pmi != nullptr) return gm;
  anibench::DeclareModelInstances();
  CCollisionMesh* pcm = mdlCreateCollisionMesh();
  pcm->cm_avPositions.New((GRID + 1) * (GRID + 1));
  for (INDEX z = 0; z <= GRID; z++) {
    for (INDEX x = 0; x <= GRID; x++) {
      pcm->cm_avPositions[z * (GRID + 1) + x] = {FLOAT(x), FLOAT((x * 7 + z * 3) % 5) * 0.1f, FLOAT(z)};
    }
  }
  pcm->cm_auwIndices.New(GRID * GRID * 6);
  INDEX i = 0;
  for (INDEX z = 0; z < GRID; z++) {
    for (INDEX x = 0; x < GRID; x++) {
      const UWORD uw = UWORD(z * (GRID + 1) + x), uwNext = UWORD(uw + GRID + 1);
      for (UWORD uwI : {uw, uwNext, UWORD(uw + 1), UWORD(uw + 1), uwNext, UWORD(uwNext + 1)}) pcm->cm_auwIndices[i++] = uwI;
    }
  }
  pcm->cm_aubSurfaceIndices.New(GRID * GRID * 2);
  for (INDEX t = 0; t < GRID * GRID * 2; t++) pcm->cm_aubSurfaceIndices[t] = 0;
  pcm->cm_acmsSurfaces.New(1);
  pcm->cm_boxMesh = Box3f{0, 0, 0, FLOAT(GRID), 0.4f, FLOAT(GRID)};
  pcm->cm_ctVertices = pcm->cm_avPositions.Count();
  BuildCollisionTreeFromPositions(*pcm);
  gm.gm_pmsh = mshCreateMesh();
  CRenderMesh* prm = mshCreateRenderMesh(*gm.gm_pmsh);
  mdlCreateMeshLODs(prm, 1);
  gm.gm_pmsh->msh_pcmCollision = pcm;
  gm.gm_pmc = mdlCreateModelConfiguration();
  mdlModelConfigAddMesh(gm.gm_pmc.Get(), gm.gm_pmsh.Get());
  gm.gm_pmi = mdlCreateModelInstance();
  mdlModelInstanceSetConfiguration(gm.gm_pmi, gm.gm_pmc.Get());
  return gm;
}

const Matrix34f PLACEMENT{1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, -2};
// 10 × 10 quads: 200 triangles, 1 % of the grid.
const Box3f BOX{PLACEMENT.m03 + 45.1f, -1.0f, PLACEMENT.m23 + 45.1f, PLACEMENT.m03 + 54.9f, 1.0f, PLACEMENT.m23 + 54.9f};

void Count(const Vector3f&, const Vector3f&, const Vector3f&, SLONG, SLONG, SLONG, BOOL, CMaterialAttributes*, UBYTE,
           void* pUser) {
  (*static_cast<INDEX*>(pUser))++;
}

// Every triangle placed and tested against the box by the query's rule.
INDEX ScanAll(const CCollisionMesh& cm) {
  INDEX ct = 0;
  const INDEX ctTriangles = cm.cm_auwIndices.Count() / 3;
  for (INDEX t = 0; t < ctTriangles; t++) {
    Vector3f av[3];
    for (INDEX k = 0; k < 3; k++) av[k] = PLACEMENT * cm.cm_avPositions[cm.cm_auwIndices[t * 3 + k]];
    const FLOAT afBoxMin[3] = {BOX.x0, BOX.y0, BOX.z0}, afBoxMax[3] = {BOX.x1, BOX.y1, BOX.z1};
    BOOL bOverlaps = TRUE;
    for (INDEX a = 0; a < 3 && bOverlaps; a++) {
      const FLOAT f0 = (&av[0].x)[a], f1 = (&av[1].x)[a], f2 = (&av[2].x)[a];
      const FLOAT fMin = std::min({f0, f1, f2}), fMax = std::max({f0, f1, f2});
      bOverlaps = !std::signbit(fMax - afBoxMin[a]) && std::signbit(fMin - afBoxMax[a]);
    }
    if (bOverlaps) ct++;
  }
  return ct;
}

template <class F>
double SecondsPerCall(F fn, INDEX ctCalls) {
  const auto t0 = std::chrono::steady_clock::now();
  for (INDEX i = 0; i < ctCalls; i++) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(ctCalls);
}

void BM_MdlCollisionBox(benchmark::State& state) {
  CGridModel& gm = GridModel();
  INDEX ctFound = 0;
  for (auto _ : state) {
    ctFound = 0;
    mdlForEachCollisionTriangleNearBox(gm.gm_pmi, PLACEMENT, BOX, &Count, &ctFound);
    benchmark::DoNotOptimize(ctFound);
  }
  const CCollisionMesh& cm = *gm.gm_pmsh->msh_pcmCollision;
  INDEX ctScanned = 0;
  const double dScan = SecondsPerCall([&] { ctScanned = ScanAll(cm); benchmark::DoNotOptimize(ctScanned); }, 200);
  const double dTree = SecondsPerCall(
      [&] {
        INDEX ct = 0;
        mdlForEachCollisionTriangleNearBox(gm.gm_pmi, PLACEMENT, BOX, &Count, &ct);
        benchmark::DoNotOptimize(ct);
      },
      2000);
  if (ctScanned != ctFound) state.SkipWithError("the tree and the scan disagree");
  state.counters["triangles"] = double(ctFound);
  state.counters["speedup_vs_scan"] = dScan / dTree;
}
BENCHMARK(BM_MdlCollisionBox);

// The ray of turn i: straight down onto a scattered point of the placed grid.
Ray3f DownRay(INDEX i) {
  const FLOAT fX = PLACEMENT.m03 + FLOAT((i * 37) % 997) * 0.1f + 0.05f;
  const FLOAT fZ = PLACEMENT.m23 + FLOAT((i * 53) % 991) * 0.1f + 0.05f;
  return Ray3f{{fX, 10.0f, fZ}, {0.0f, -1.0f, 0.0f}};
}
constexpr FLOAT RAY_LENGTH = 100.0f;

// Our hit distance of a ray, or a negative one for a miss.
FLOAT OurHit(CModelInstance* pmi, const Ray3f& ray) {
  rayInit();
  raySetRay(ray);
  raySetMaxDistance(RAY_LENGTH);
  return mdlModelCollisionCheckRay(pmi, PLACEMENT) ? rayGetHitDistance() : -1.0f;
}

// The grid's triangles, placed, in one Embree scene on a device of one thread.
struct CEmbreeGrid {
  RTCDevice eg_dev = nullptr;
  RTCScene eg_scene = nullptr;
  explicit CEmbreeGrid(const CCollisionMesh& cm) {
    eg_dev = rtcNewDevice("threads=1");
    eg_scene = rtcNewScene(eg_dev);
    RTCGeometry geom = rtcNewGeometry(eg_dev, RTC_GEOMETRY_TYPE_TRIANGLE);
    const INDEX ctVertices = cm.cm_avPositions.Count(), ctTriangles = cm.cm_auwIndices.Count() / 3;
    auto* pfVertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), size_t(ctVertices)));
    for (INDEX v = 0; v < ctVertices; v++) {
      const Vector3f vPlaced = PLACEMENT * cm.cm_avPositions[v];
      pfVertices[3 * v] = vPlaced.x;
      pfVertices[3 * v + 1] = vPlaced.y;
      pfVertices[3 * v + 2] = vPlaced.z;
    }
    auto* puIndices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), size_t(ctTriangles)));
    for (INDEX i = 0; i < ctTriangles * 3; i++) puIndices[i] = cm.cm_auwIndices[i];
    rtcCommitGeometry(geom);
    rtcAttachGeometry(eg_scene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(eg_scene);
  }
  ~CEmbreeGrid() {
    rtcReleaseScene(eg_scene);
    rtcReleaseDevice(eg_dev);
  }
  FLOAT Hit(const Ray3f& ray) const {
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit rh{};
    rh.ray.org_x = ray.pos.x;
    rh.ray.org_y = ray.pos.y;
    rh.ray.org_z = ray.pos.z;
    rh.ray.dir_x = ray.dir.x;
    rh.ray.dir_y = ray.dir.y;
    rh.ray.dir_z = ray.dir.z;
    rh.ray.tnear = 0.0f;
    rh.ray.tfar = RAY_LENGTH;
    rh.ray.mask = ~0u;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(eg_scene, &ctx, &rh);
    return rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1.0f : rh.ray.tfar;
  }
};

void BM_MdlCollisionRay(benchmark::State& state) {
  CGridModel& gm = GridModel();
  const CEmbreeGrid eg(*gm.gm_pmsh->msh_pcmCollision);
  INDEX i = 0, ctHits = 0;
  for (auto _ : state) {
    const FLOAT f = OurHit(gm.gm_pmi, DownRay(i++));
    ctHits += f >= 0.0f;
    benchmark::DoNotOptimize(f);
  }
  // Both over the same rays, in alternating turns, the fastest turn of each kept.
  constexpr INDEX RAYS = 20000;
  double dOurs = 1e30, dEmbree = 1e30;
  for (INDEX iTurn = 0; iTurn < 5; iTurn++) {
    dOurs = std::min(dOurs, SecondsPerCall([&, r = INDEX(0)]() mutable { benchmark::DoNotOptimize(OurHit(gm.gm_pmi, DownRay(r++))); }, RAYS));
    dEmbree = std::min(dEmbree, SecondsPerCall([&, r = INDEX(0)]() mutable { benchmark::DoNotOptimize(eg.Hit(DownRay(r++))); }, RAYS));
  }
  INDEX ctAgree = 0;
  for (INDEX r = 0; r < RAYS; r++) {
    const FLOAT fOurs = OurHit(gm.gm_pmi, DownRay(r)), fEmbree = eg.Hit(DownRay(r));
    ctAgree += (fOurs < 0.0f) == (fEmbree < 0.0f) && std::fabs(fOurs - fEmbree) <= 1e-4f;
  }
  state.counters["hit_ratio"] = double(ctHits) / double(std::max<INDEX>(i, 1));
  state.counters["vs_embree"] = dOurs / dEmbree;
  state.counters["agree"] = double(ctAgree) / double(RAYS);
}
BENCHMARK(BM_MdlCollisionRay);

}  // namespace
