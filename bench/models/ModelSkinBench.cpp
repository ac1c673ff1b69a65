// CPU skinning of a 10,000-vertex surface with normals and tangents for 1 to 4 weights a
// vertex, beside the same blend as a plain loop over Eigen (the reference), both timed in turns
// and the fastest turn of each kept; and the precache of a 60-bone model, cache hit and miss.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "AniPlaySupport.h"
#include "Core/Ident.h"
#include "Core/Memory.h"
#include "Core/Service.h"
#include "models/EvaluationQuery.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelPrecache.h"
#include "models/ModelRender.h"
#include "models/Skeleton.h"

namespace anibench {
namespace {

constexpr INDEX ctVertices = 10000;
constexpr INDEX ctLinks = 16;

struct CSkinData {
  std::vector<Vector3f> sd_avP, sd_avN, sd_avOutP, sd_avOutN;
  std::vector<Vector4f> sd_avT, sd_avOutT;
  std::vector<UBYTE> sd_aubWeights, sd_aubIndices;
  std::vector<Matrix34f> sd_amLinks;
  // The reference's copy.
  std::vector<Eigen::Vector3f> sd_aevP, sd_aevN, sd_aevT, sd_aevOutP, sd_aevOutN, sd_aevOutT;
  std::vector<Eigen::Matrix<float, 3, 4>> sd_aemLinks;
  FLOAT sd_afWeight[256];
};

void MakeSkin(CSkinData& sd) {
  for (INDEX i = 0; i < ctVertices; i++) {
    const FLOAT f = FLOAT(i) * 0.001f;
    sd.sd_avP.push_back({std::sin(f), std::cos(f * 3.0f), f});
    sd.sd_avN.push_back({0.0f, std::sin(f), std::cos(f)});
    sd.sd_avT.push_back({std::cos(f), 0.0f, std::sin(f), (i & 1) ? 1.0f : -1.0f});
    // Four weights summing to 255 and four links, as the importer writes them.
    const UBYTE ub0 = UBYTE(100 + i % 100), ub1 = UBYTE((255 - ub0) / 2), ub2 = UBYTE((255 - ub0 - ub1) / 2);
    sd.sd_aubWeights.insert(sd.sd_aubWeights.end(), {ub0, ub1, ub2, UBYTE(255 - ub0 - ub1 - ub2)});
    sd.sd_aubIndices.insert(sd.sd_aubIndices.end(), {UBYTE(i % ctLinks), UBYTE((i + 3) % ctLinks),
                                                     UBYTE((i + 7) % ctLinks), UBYTE((i + 11) % ctLinks)});
  }
  for (INDEX l = 0; l < ctLinks; l++) {
    const FLOAT a = 0.1f * FLOAT(l), c = std::cos(a), s = std::sin(a);
    sd.sd_amLinks.push_back({c, -s, 0, FLOAT(l), s, c, 0, 0.5f, 0, 0, 1, -FLOAT(l)});
  }
  for (INDEX i = 0; i < ctVertices; i++) {
    sd.sd_aevP.emplace_back(sd.sd_avP[i].x, sd.sd_avP[i].y, sd.sd_avP[i].z);
    sd.sd_aevN.emplace_back(sd.sd_avN[i].x, sd.sd_avN[i].y, sd.sd_avN[i].z);
    sd.sd_aevT.emplace_back(sd.sd_avT[i].x, sd.sd_avT[i].y, sd.sd_avT[i].z);
  }
  for (const Matrix34f& m : sd.sd_amLinks) {
    Eigen::Matrix<float, 3, 4> em;
    em << m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13, m.m20, m.m21, m.m22, m.m23;
    sd.sd_aemLinks.push_back(em);
  }
  sd.sd_avOutP.resize(ctVertices);
  sd.sd_avOutN.resize(ctVertices);
  sd.sd_avOutT.resize(ctVertices);
  sd.sd_aevOutP.resize(ctVertices);
  sd.sd_aevOutN.resize(ctVertices);
  sd.sd_aevOutT.resize(ctVertices);
  for (INDEX i = 0; i < 256; i++) sd.sd_afWeight[i] = FLOAT(i) / 255.0f;
}

void SkinOurs(CSkinData& sd, INDEX k) {
  mdlSkinVertices(ctVertices, k, sd.sd_amLinks.data(), ctLinks, sd.sd_aubWeights.data(), sd.sd_aubIndices.data(),
                  sd.sd_avP.data(), sd.sd_avN.data(), sd.sd_avT.data(), sd.sd_avOutP.data(), sd.sd_avOutN.data(),
                  sd.sd_avOutT.data());
}

// The same blend: k matrices a vertex, the last weight the remainder to 1; positions placed,
// normals and tangents turned.
void SkinEigen(CSkinData& sd, INDEX k) {
  for (INDEX i = 0; i < ctVertices; i++) {
    const UBYTE* pubW = &sd.sd_aubWeights[4 * i];
    const UBYTE* pubI = &sd.sd_aubIndices[4 * i];
    FLOAT afW[4];
    FLOAT fRest = 1.0f;
    for (INDEX j = 0; j + 1 < k; j++) {
      afW[j] = sd.sd_afWeight[pubW[j]];
      fRest -= afW[j];
    }
    afW[k - 1] = fRest;
    Eigen::Vector3f vP = Eigen::Vector3f::Zero(), vN = Eigen::Vector3f::Zero(), vT = Eigen::Vector3f::Zero();
    for (INDEX j = 0; j < k; j++) {
      const Eigen::Matrix<float, 3, 4>& m = sd.sd_aemLinks[pubI[j]];
      vP += afW[j] * (m.leftCols<3>() * sd.sd_aevP[i] + m.col(3));
      vN += afW[j] * (m.leftCols<3>() * sd.sd_aevN[i]);
      vT += afW[j] * (m.leftCols<3>() * sd.sd_aevT[i]);
    }
    sd.sd_aevOutP[i] = vP;
    sd.sd_aevOutN[i] = vN;
    sd.sd_aevOutT[i] = vT;
  }
}

void BM_MdlSkinSurface(benchmark::State& state) {
  const INDEX k = INDEX(state.range(0));
  CSkinData sd;
  MakeSkin(sd);
  auto TimeTurn = [&](auto fn) {
    const auto t0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < 20; i++) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  auto Ours = [&]() {
    SkinOurs(sd, k);
    benchmark::DoNotOptimize(sd.sd_avOutP[ctVertices - 1]);
  };
  auto Reference = [&]() {
    SkinEigen(sd, k);
    benchmark::DoNotOptimize(sd.sd_aevOutP[ctVertices - 1]);
  };
  double dOurs = 1e30, dEigen = 1e30;
  for (INDEX iTurn = 0; iTurn < 15; iTurn++) {
    dEigen = std::min(dEigen, TimeTurn(Reference));
    dOurs = std::min(dOurs, TimeTurn(Ours));
  }
  for (auto _ : state) Ours();
  state.SetItemsProcessed(state.iterations() * ctVertices);
  // Our time over the plain Eigen loop's; the goal is at most 1.25.
  state.counters["vs_eigen"] = dOurs / dEigen;
}
BENCHMARK(BM_MdlSkinSurface)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

void BM_MdlSkinEigen(benchmark::State& state) {
  const INDEX k = INDEX(state.range(0));
  CSkinData sd;
  MakeSkin(sd);
  for (auto _ : state) {
    SkinEigen(sd, k);
    benchmark::DoNotOptimize(sd.sd_aevOutP[ctVertices - 1]);
  }
  state.SetItemsProcessed(state.iterations() * ctVertices);
}
BENCHMARK(BM_MdlSkinEigen)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

// A 60-bone model (a chain of five limbs of twelve bones) playing through a motion handler that
// turns every bone, precached once per engine time (a miss) or twice at one time (the second a
// hit of the instance cache).
class CTurnHandler : public CMotionHandler {
 public:
  BOOL EvaluateRotation(IDENT, const Quaternion4f&, Quaternion4f& qResult) override {
    qResult = Quaternion4f{0.0f, 0.0f, 0.0998334f, 0.9950042f};
    return TRUE;
  }
};

void BM_MdlPrecache(benchmark::State& state) {
  const BOOL bHit = state.range(0) != 0;
  DeclareModelInstances();
  svcStartService(_svc_ModelCache.svc_idName);
  {
    Ptr<CSkeleton> pskl = sklCreateSkeleton();
    pskl->skl_aslodSkeletonLODs.New(1);
    CSkeletonLOD& slod = pskl->skl_aslodSkeletonLODs[0];
    for (INDEX b = 0; b < 60; b++) {
      SkeletonBone& sb = slod.slod_asbBones.Push();
      sb.sb_idName = strConvertStringToID(("PrecacheBone" + std::to_string(b)).c_str());
      if (b > 0) {
        sb.sb_idParent = b % 12 == 0 ? slod.slod_asbBones[0].sb_idName : slod.slod_asbBones[b - 1].sb_idName;
      }
      sb.sb_qvRelPlacement.v = {0.0f, 0.1f, 0.0f};
    }
    sklUpdateLookupTable(pskl.Get());
    Ptr<CModelConfiguration> pmc = mdlCreateModelConfiguration();
    mdlModelConfigurationSetSkeleton(pmc.Get(), pskl.Get());
    CModelInstance* pmi = mdlCreateModelInstance();
    mdlModelInstanceSetConfiguration(pmi, pmc.Get());
    CTurnHandler th;
    aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &th, 0);
    INDEX i = 0;
    SQUAD ctAllocations = 0;
    auto One = [&]() {
      aniSetTime(Time::FromSecondsD(DOUBLE(i++) / 30.0));
      PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
      ResetModelData();
      if (bHit) {
        PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
        ResetModelData();
      }
    };
    for (INDEX j = 0; j < 10; j++) One();
    for (auto _ : state) {
      const SQUAD ctBefore = memGetAllocationCount();
      One();
      ctAllocations += memGetAllocationCount() - ctBefore;
    }
    state.counters["allocations"] = DOUBLE(ctAllocations);
    aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &th);
    mdlDeleteModelInstance(pmi);
  }
  svcStopService(_svc_ModelCache.svc_idName);
  aniSetTime(Time{0});
}
// 0: one precache per frame (a miss each); 1: the same plus a second at the same time (a hit).
BENCHMARK(BM_MdlPrecache)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace anibench
