// The primitive-fluid interaction per call, for a sphere (a cap), a box (6 faces clipped) and a
// capsule (the 10 faces of its prism clipped), each turned and half under the surface of a
// still pool: the submerged volume and centre, the buoyancy, the damping of both velocities,
// the torque, on a real dynamic body with a simulation current. No library computes the same
// volumes to compare with; the figures are kept in docs/DESIGN.md.
#include <benchmark/benchmark.h>

#include "Core/MetaDeclare.h"
#include "collision/hulls/FluidHull.h"
#include "collision/hulls/PrimitiveHull.h"
#include "physics/Body.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {
void mdDeclareHull();
void mdDeclarePrimitiveHull();
void mdDeclareFluidHull();
}  // namespace DrovaneEngine

using namespace DrovaneEngine;

namespace {

struct CPool {
  CPool() {
    DeclareWorldTypes();
    mdDeclareBody();
    mdDeclareDynamicBody();
    mdDeclarePhysicsDomain();
    mdDeclareHull();
    mdDeclarePrimitiveHull();
    mdDeclareFluidHull();
    po_pwo = wldCreateWorld();
    wldSetCurrent(po_pwo);
    po_sim.si_fStep = 0.02f;
    simSetCurrent(&po_sim);
    wldSetCurrent(po_pwo);
    po_phuFluid = new CFluidHull;
    po_phuFluid->SetFluidDensity(1000.0f);
    po_phuFluid->hu_fDampingFactor = 0.5f;
    po_phuFluid->SetBox(Box3f{-50.0f, -20.0f, -50.0f, 50.0f, 0.0f, 50.0f});
    po_phuFluid->Initialize();
  }
  ~CPool() {
    delete po_phuFluid;
    simSetCurrent(nullptr);
    wldSetCurrent(nullptr);
    wldDestroyWorld(po_pwo);
  }
  CWorld* po_pwo = nullptr;
  CSimulation po_sim;
  CFluidHull* po_phuFluid = nullptr;
};

CPool& Pool() {
  static CPool _po;
  return _po;
}

void BM_CldApplyFluidToPrimitive(benchmark::State& state) {
  CPool& po = Pool();
  CPrimitiveDesc pd;
  pd.pd_prtType = PrimitiveType(state.range(0));
  pd.pd_fSizeX = 1.0f;
  pd.pd_fSizeY = pd.pd_prtType == PRT_CAPSULE ? 2.0f : 1.0f;
  pd.pd_fSizeZ = 1.0f;
  // Turned about a slanted axis, its centre on the surface.
  const QuatVect qv{mthAxisAngleToQuaternion(Vector4f{0.6f, 0.0f, 0.8f, 0.7f}), Vector3f{0.0f, 0.0f, 0.0f}};
  CDynamicBody* pbo = static_cast<CDynamicBody*>(mdNew_t(CDynamicBody::md_pdtDataType).mp_pObject);
  pbo->SetAbsPlacement(qv);
  pbo->Initialize();
  CPrimitiveHull* phu = new CPrimitiveHull;
  phu->SetPrimitive(pd);
  phu->SetAbsPlacement(qv);
  phu->SetParent(pbo);
  phu->SetBody(pbo);
  phu->hu_fBuoyancyAdjustment = 0.001f;
  phu->Initialize();
  for (auto _ : state) {
    pbo->bo_vVelocity = Vector3f{1.0f, -2.0f, 0.5f};
    pbo->bo_vAngVelocity = Vector3f{0.0f, 3.0f, 1.0f};
    cldApplyFluidToPrimitive(phu, po.po_phuFluid);
    benchmark::DoNotOptimize(pbo->bo_vForce);
  }
  state.SetItemsProcessed(state.iterations());
  delete phu;
  mdDelete(CMetaPointer(pbo->mdGetDataType(), static_cast<void*>(pbo)));
}
BENCHMARK(BM_CldApplyFluidToPrimitive)->Arg(PRT_SPHERE)->Arg(PRT_BOX)->Arg(PRT_CAPSULE)->ArgName("primitive");

}  // namespace
