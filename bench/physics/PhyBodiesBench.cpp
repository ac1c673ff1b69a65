// Physics hot paths outside the solver: waking a jointed chain of bodies (each step's
// activation pass) against a bare depth-first walk of the same chain, and the rows of one
// angular limit (per joint axis and substep).
#include <benchmark/benchmark.h>

#include <vector>

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"
#include "physics/PhysicsDomain.h"
#include "physics/PhysicsSettings.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"

namespace {

using namespace DrovaneEngine;

class CBenchJoint : public CJoint {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
  SLONG GetMaxm() override { return 0; }
  SLONG GetNuc() override { return 0; }
  SLONG GetJik(CClusterData&) override { return 0; }
};

void DeclareOnce() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  DeclareWorldTypes();
  mdDeclareBody();
  mdDeclareDynamicBody();
  mdDeclareJoint();
  mdDeclareJointLimit();
  mdDeclarePhysicsDomain();
  mdDeclareClusterSolverSettings();
}

// A world with a chain of ct bodies, each jointed to the next, all asleep.
struct CChain {
  explicit CChain(INDEX ct) : ch_ajo(size_t(ct > 0 ? ct - 1 : 0)) {
    DeclareOnce();
    ch_pwo = wldCreateWorld();
    wldSetCurrent(ch_pwo);
    for (INDEX i = 0; i < ct; i++) {
      CDynamicBody* pbo = static_cast<CDynamicBody*>(mdNew_t(CDynamicBody::md_pdtDataType).mp_pObject);
      pbo->Initialize();
      ch_apbo.push_back(pbo);
    }
    for (size_t i = 0; i < ch_ajo.size(); i++) {
      ch_ajo[i].Initialize(nullptr, ch_apbo[i], ch_apbo[i + 1], QuatVect::Identity());
    }
    Sleep();
  }
  ~CChain() {
    for (CBenchJoint& jo : ch_ajo) jo.UnlinkInternal();
    CPhysicsDomain* ppd = ch_pwo->wo_ppdPhysics;
    ppd->pd_cboActiveBodies.PopAll();
    ppd->pd_cboBodies.PopAll();
    for (CDynamicBody* pbo : ch_apbo) {
      pbo->as_ulFlags &= ~ULONG(ASF_ACTIVE);
      pbo->bo_ppdDomain = nullptr;
      mdDelete(CMetaPointer(pbo->mdGetDataType(), static_cast<void*>(pbo)));
    }
    wldSetCurrent(nullptr);
    wldDestroyWorld(ch_pwo);
  }
  // As the solver leaves a quiet island: asleep, the step's marks cleared.
  void Sleep() {
    ch_pwo->wo_ppdPhysics->pd_cboActiveBodies.PopAll();
    for (CDynamicBody* pbo : ch_apbo) pbo->as_ulFlags &= ~(ULONG(ASF_ACTIVE) | ULONG(ASF_CLUSTERACTIVATED));
  }
  CWorld* ch_pwo = nullptr;
  std::vector<CDynamicBody*> ch_apbo;
  std::vector<CBenchJoint> ch_ajo;
};

void BM_PhyWakeChain(benchmark::State& state) {
  CChain ch(INDEX(state.range(0)));
  for (auto _ : state) {
    ch.ch_apbo[0]->Activate();
    benchmark::DoNotOptimize(ch.ch_pwo->wo_ppdPhysics->pd_cboActiveBodies.Count());
    state.PauseTiming();
    ch.Sleep();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PhyWakeChain)->Arg(10000);

// The floor: the same depth-first order over a plain adjacency list, with marks and an output
// list, and nothing of bodies, joints or hulls.
void BM_PhyWakeChainFloor(benchmark::State& state) {
  const INDEX ct = INDEX(state.range(0));
  std::vector<std::vector<INDEX>> aaiNext(static_cast<size_t>(ct));
  for (INDEX i = 0; i + 1 < ct; i++) {
    aaiNext[size_t(i)].push_back(i + 1);
    aaiNext[size_t(i) + 1].push_back(i);
  }
  std::vector<char> abMark(static_cast<size_t>(ct));
  std::vector<INDEX> aiOut;
  std::vector<std::pair<INDEX, size_t>> aStack;
  for (auto _ : state) {
    std::fill(abMark.begin(), abMark.end(), 0);
    aiOut.clear();
    abMark[0] = 1;
    aStack.push_back({0, 0});
    while (!aStack.empty()) {
      auto& fr = aStack.back();
      if (fr.second == aaiNext[size_t(fr.first)].size()) {
        aiOut.push_back(fr.first);
        aStack.pop_back();
        continue;
      }
      const INDEX iNext = aaiNext[size_t(fr.first)][fr.second++];
      if (!abMark[size_t(iNext)]) {
        abMark[size_t(iNext)] = 1;
        aStack.push_back({iNext, 0});
      }
    }
    benchmark::DoNotOptimize(aiOut.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PhyWakeChainFloor)->Arg(10000);

// One hinge-like axis per call: stops ±30° passed, a motor towards a desired angle, joint
// friction on, so all three rows are written.
void BM_PhyAddAngularLimit(benchmark::State& state) {
  DeclareOnce();
  corResetForTests();
  phy_fJointFriction = 0.1f;
  CClusterData cd;
  cd.SetSize(3 * 64, 2);
  cd.cl_fStepTime = 0.01f;
  CJointLimit jl;
  jl.jol_fLoStop = -0.5235988f;
  jl.jol_fHiStop = 0.5235988f;
  jl.SetForce(100.0f);
  jl.SetAngVelocity(2.0f);
  jl.SetDesiredAngPosition(0.25f);
  CDynamicBody boSrc;
  CDynamicBody boDst;
  const Vector3f vAxis{0.0f, 1.0f, 0.0f};
  FLOAT fAngle = 0.6f;
  for (auto _ : state) {
    SLONG iRow = 0;
    UWORD uwActive = 0;
    for (INDEX i = 0; i < 64; i++) {
      jl.AddAngularLimit(cd, vAxis, fAngle, &boSrc, &boDst, iRow, uwActive, 0);
    }
    fAngle = fAngle < 3.0f ? fAngle + 0.001f : 0.6f;
    benchmark::DoNotOptimize(iRow);
  }
  corResetForTests();
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PhyAddAngularLimit);

}  // namespace
