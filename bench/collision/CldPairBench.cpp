// The pair colliders on 10,000 fixed poses per pair kind (apart, touching, shallow, deep,
// rotated), timed through cldInvokeCollider into a recording physics domain and, beside them,
// through ODE's dCollide on its own geoms of the same shapes (cylinders on its cylinder geoms). Counters: vs_ode, our time per
// pair over ODE's; agree, the share of poses that pass against libccd.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "collision/ColliderRegistry.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "collision/hulls/PrimitiveHull.h"
#include "tests/collision/CcdJudge.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"

namespace DrovaneEngine {
void mdDeclarePrimitiveHull();
}

using namespace DrovaneEngine;

namespace {

// CLD_POSES=N runs N poses instead (a small N keeps every hull in the cache, which tells the
// colliders' own cost from the memory's).
const int CT_POSES = std::getenv("CLD_POSES") != nullptr ? std::max(std::atoi(std::getenv("CLD_POSES")), 5) : 10000;

// Only the addresses of these two ints matter: cast to CBody* they serve as two distinct body
// pointers, which RecordContact compares but does not dereference.
int _iBodyA, _iBodyB;
// Null outside the agreement pass, so during timing RecordContact only counts and stores nothing.
std::vector<cldjudge::CJudgedContact>* _pajc = nullptr;
INDEX _ctContacts = 0;

void RecordContact(CBody* pboA, CBody*, CMaterialAttributes*, CMaterialAttributes*, const Vector3f& vPoint,
                   const Vector3f& vNormal, FLOAT fDepth, ULONG) {
  _ctContacts++;
  if (_pajc != nullptr) {
    // The contact may arrive with pose B's body first. Negating the normal then puts every stored
    // contact in A-to-B order, as if A had been passed first.
    const BOOL bFlip = pboA == reinterpret_cast<CBody*>(&_iBodyB);
    _pajc->push_back({vPoint, bFlip ? -vNormal : vNormal, fDepth});
  }
}

void World() {
  // The static pointer makes the set-up run once per process; later pair kinds reuse the same
  // world and ODE initialisation.
  static CWorld* _pwo = nullptr;
  if (_pwo == nullptr) {
    DeclareWorldTypes();
    mdDeclarePrimitiveHull();
    _pwo = wldCreateWorld();
    wldSetCurrent(_pwo);
    dInitODE2(0);
  }
}

// Builds an ODE geom from a primitive's full sizes, whose signs are ignored. It belongs to no
// space (nullptr), so the caller must destroy it.
dGeomID OdeGeom(const CPrimitiveDesc& pd, const QuatVect& qv) {
  dGeomID g;
  const Matrix33f m = mthQuaternionToMatrix(qv.q);
  dMatrix3 R;
  const dReal r = std::fabs(pd.pd_fSizeX) * 0.5;
  if (pd.pd_prtType == PRT_BOX) {
    g = dCreateBox(nullptr, std::fabs(pd.pd_fSizeX), std::fabs(pd.pd_fSizeY), std::fabs(pd.pd_fSizeZ));
  } else if (pd.pd_prtType == PRT_CAPSULE) {
    // ODE's capsule length leaves out the caps, while pd_fSizeY includes them: sizes X = 1 and Y =
    // 3 give r = 0.5 and length 2. A capsule no taller than its diameter gets length 0.
    g = dCreateCapsule(nullptr, r, std::fmax(std::fabs(pd.pd_fSizeY) - 2 * r, 0.0));
  } else if (pd.pd_prtType == PRT_CYLINDER) {
    g = dCreateCylinder(nullptr, r, std::fabs(pd.pd_fSizeY));
  } else {
    g = dCreateSphere(nullptr, r);
  }
  // ODE's capsules and cylinders run along their local z, ours along y: their columns are our
  // z, x and y.
  const BOOL bAlongZ = pd.pd_prtType == PRT_CAPSULE || pd.pd_prtType == PRT_CYLINDER;
  const Vector3f c0{m.m00, m.m10, m.m20}, c1{m.m01, m.m11, m.m21}, c2{m.m02, m.m12, m.m22};
  // The columns are permuted cyclically, which keeps the determinant at +1, so R stays a proper
  // rotation and not a mirror image.
  const Vector3f x = bAlongZ ? c2 : c0, y = bAlongZ ? c0 : c1, z = bAlongZ ? c1 : c2;
  // dMatrix3 stores three rows of four values; the fourth in each row is padding.
  R[0] = x.x, R[1] = y.x, R[2] = z.x, R[3] = 0;
  R[4] = x.y, R[5] = y.y, R[6] = z.y, R[7] = 0;
  R[8] = x.z, R[9] = y.z, R[10] = z.z, R[11] = 0;
  dGeomSetRotation(g, R);
  dGeomSetPosition(g, qv.v.x, qv.v.y, qv.v.z);
  return g;
}

// Builds each pose once as a hull pair and once as a geom pair, judges our results against libccd
// in an untimed pass, then times both libraries over the same arrays. The fixed seed keeps the
// poses the same from run to run.
void RunPairKind(benchmark::State& state, PrimitiveType prtA, PrimitiveType prtB, unsigned uSeed) {
  World();
  cldRegisterAllColliders();
  cld_cphPhysics.cph_pfnAddContact = &RecordContact;
  const std::vector<cldjudge::CPose> apose = cldjudge::MakePoses(prtA, prtB, CT_POSES, uSeed);
  std::vector<std::unique_ptr<CPrimitiveHull>> aphuA, aphuB;
  std::vector<dGeomID> agA, agB;
  for (const cldjudge::CPose& p : apose) {
    aphuA.emplace_back(new CPrimitiveHull);
    aphuB.emplace_back(new CPrimitiveHull);
    aphuA.back()->SetPrimitive(p.pdA);
    aphuA.back()->SetAbsPlacement(p.qvA);
    aphuA.back()->Initialize();
    aphuB.back()->SetPrimitive(p.pdB);
    aphuB.back()->SetAbsPlacement(p.qvB);
    aphuB.back()->Initialize();
    agA.push_back(OdeGeom(p.pdA, p.qvA));
    agB.push_back(OdeGeom(p.pdB, p.qvB));
  }
  // Agreement with libccd, once, outside the timing.
  int ctAgree = 0;
  std::vector<cldjudge::CJudgedContact> ajc;
  for (size_t i = 0; i < apose.size(); i++) {
    ajc.clear();
    _pajc = &ajc;
    // RecordContact needs the bodies to tell which hull was reported first, so they are set for
    // this pass only and cleared again below, before the timed loop.
    aphuA[i]->hu_pboBody = reinterpret_cast<CBody*>(&_iBodyA);
    aphuB[i]->hu_pboBody = reinterpret_cast<CBody*>(&_iBodyB);
    // Cleared for each pair, or an intersection flagged by an earlier pair would count for this
    // one.
    cld_bHullsIntersect = FALSE;
    cldSetCurrentPair(aphuA[i].get(), aphuB[i].get());
    cldInvokeCollider(aphuA[i].get(), aphuB[i].get());
    // A pose counts as touching if the flag was set or a contact was recorded. An empty verdict
    // from Judge is a pass.
    ctAgree += cldjudge::Judge(apose[i], cld_bHullsIntersect || !ajc.empty(), ajc).empty() ? 1 : 0;
    aphuA[i]->hu_pboBody = nullptr;
    aphuB[i]->hu_pboBody = nullptr;
  }
  _pajc = nullptr;
  double tmOurs = 0, tmOde = 0;
  dContactGeom adc[16];
  INDEX ctOde = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < apose.size(); i++) {
      cldSetCurrentPair(aphuA[i].get(), aphuB[i].get());
      cldInvokeCollider(aphuA[i].get(), aphuB[i].get());
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < apose.size(); i++) {
      // 16 caps the contacts per pair and must not exceed the size of adc.
      ctOde += dCollide(agA[i], agB[i], 16, adc, sizeof(dContactGeom));
    }
    const auto t2 = std::chrono::steady_clock::now();
    const double fOurs = std::chrono::duration<double>(t1 - t0).count();
    const double fOde = std::chrono::duration<double>(t2 - t1).count();
    tmOurs += fOurs;
    tmOde += fOde;
    // Only our loop is reported as the iteration's time; ODE's runs in the same iteration but goes
    // into tmOde alone.
    state.SetIterationTime(fOurs);
  }
  benchmark::DoNotOptimize(ctOde);
  // Below 1 means ours is faster: 2 ms against ODE's 4 ms gives 0.5.
  state.counters["vs_ode"] = benchmark::Counter(tmOde > 0 ? tmOurs / tmOde : 0);
  state.counters["agree"] = benchmark::Counter(double(ctAgree) / double(apose.size()));
  // For example, 0.05 s in total over 10 iterations of 10,000 poses gives 500 ns.
  state.counters["ns_per_pair"] =
      benchmark::Counter(state.iterations() > 0 ? 1e9 * tmOurs / (double(state.iterations()) * apose.size()) : 0);
  state.counters["ode_pairs_touching"] = benchmark::Counter(
      state.iterations() > 0 ? double(ctOde) / double(state.iterations()) : 0);
  // With no space to own them, the geoms must be destroyed by hand; the hulls go with their
  // unique_ptrs on return.
  for (dGeomID g : agA) dGeomDestroy(g);
  for (dGeomID g : agB) dGeomDestroy(g);
  cld_cphPhysics.cph_pfnAddContact = nullptr;
  cld_bHullsIntersect = FALSE;
}

void BM_CldPair_SphereSphere(benchmark::State& state) { RunPairKind(state, PRT_SPHERE, PRT_SPHERE, 21); }
void BM_CldPair_SphereBox(benchmark::State& state) { RunPairKind(state, PRT_SPHERE, PRT_BOX, 22); }
void BM_CldPair_BoxBox(benchmark::State& state) { RunPairKind(state, PRT_BOX, PRT_BOX, 23); }
void BM_CldPair_CapsuleCapsule(benchmark::State& state) { RunPairKind(state, PRT_CAPSULE, PRT_CAPSULE, 24); }
void BM_CldPair_CapsuleSphere(benchmark::State& state) { RunPairKind(state, PRT_CAPSULE, PRT_SPHERE, 25); }
void BM_CldPair_CapsuleBox(benchmark::State& state) { RunPairKind(state, PRT_CAPSULE, PRT_BOX, 26); }
void BM_CldPair_CylinderSphere(benchmark::State& state) { RunPairKind(state, PRT_CYLINDER, PRT_SPHERE, 31); }
void BM_CldPair_CylinderBox(benchmark::State& state) { RunPairKind(state, PRT_CYLINDER, PRT_BOX, 32); }
void BM_CldPair_CylinderCapsule(benchmark::State& state) { RunPairKind(state, PRT_CYLINDER, PRT_CAPSULE, 33); }
void BM_CldPair_CylinderCylinder(benchmark::State& state) { RunPairKind(state, PRT_CYLINDER, PRT_CYLINDER, 34); }

}  // namespace

// UseManualTime makes the library take the time from SetIterationTime. The time shown covers one
// pass over all poses, not one pair.
BENCHMARK(BM_CldPair_SphereSphere)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldPair_SphereBox)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldPair_BoxBox)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldPair_CapsuleCapsule)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldPair_CapsuleSphere)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldPair_CapsuleBox)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldPair_CylinderSphere)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldPair_CylinderBox)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldPair_CylinderCapsule)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldPair_CylinderCylinder)->Unit(benchmark::kMicrosecond)->UseManualTime();
