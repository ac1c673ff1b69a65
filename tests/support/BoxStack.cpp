// The box stack's bodies and steps (its hulls are made in BoxStackHulls.cpp).
#include "tests/support/BoxStack.h"

#include <algorithm>
#include <cmath>

#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsDomain.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"

namespace tstsupport {

// Builds a column of boxes on a floor in a world of its own, steps it and measures how well it
// stands. The constructor makes the simulation and the world current before it creates any hull or
// body, and the other methods work on the world and body list it filled. Step moves the clock on
// before it runs the physics, and the measurements read the bodies' present placements.
CBoxStack::CBoxStack(INDEX ct, FLOAT fGravity) {
  DeclareWorldTypes();
  // A declarer called again returns at once, so the tests' own declarations may come first.
  mdDeclareBody();
  mdDeclareDynamicBody();
  mdDeclareJoint();
  mdDeclarePhysicsDomain();
  mdDeclareClusterSolverSettings();
  mdDeclareContactJoint();
  tstDeclareHullTypes();
  simSetCurrent(&bs_sim);
  bs_pwo = wldCreateWorld();
  wldSetCurrent(bs_pwo);
  bs_pwo->SetGravity(Vector3f{0.0f, fGravity, 0.0f});
  bs_sim.si_tmNow = Time::FromSeconds(1.0f);
  // A slab 1 high centred at y = -0.5 has its top at 0.
  bs_phuFloor = tstNewBoxHull(100.0f, 1.0f, 100.0f, QuatVect{Quaternion4f::Identity(), Vector3f{0.0f, -0.5f, 0.0f}});
  tstAttachHull(bs_phuFloor, nullptr, nullptr);
  for (INDEX i = 0; i < ct; i++) {
    CBody* pbo = static_cast<CBody*>(mdNew_t(CDynamicBody::md_pdtDataType).mp_pObject);
    // Box 2 is centred at 2.5 and spans 2 to 3, so neighbours start touching without overlap.
    const QuatVect qv{Quaternion4f::Identity(), Vector3f{0.0f, FLOAT(i) + 0.5f, 0.0f}};
    pbo->SetAbsPlacement(qv);
    CPrimitiveDesc pd;
    pd.pd_prtType = PRT_BOX;
    pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 1.0f;
    pbo->SetMassProperties(pd, 1.0f);
    pbo->Initialize();
    CHull* phu = tstNewBoxHull(1.0f, 1.0f, 1.0f, qv);
    tstAttachHull(phu, pbo, pbo);
    bs_apbo.push_back(pbo);
    bs_aphu.push_back(phu);
  }
}

CBoxStack::~CBoxStack() {
  {
    // Hulls go before the bodies they are attached to, and the block ends this guard before the
    // world is destroyed.
    CSetCurrentWorld scw(bs_pwo);
    for (CHull* phu : bs_aphu) tstDeleteHull(phu);
    tstDeleteHull(bs_phuFloor);
    for (CBody* pbo : bs_apbo) mdDelete(CMetaPointer(pbo->mdGetDataType(), static_cast<void*>(pbo)));
  }
  wldSetCurrent(nullptr);
  wldDestroyWorld(bs_pwo);
  simSetCurrent(nullptr);
}

void CBoxStack::Step(FLOAT fStep) {
  CSetCurrentWorld scw(bs_pwo);
  bs_sim.si_fStep = fStep;
  bs_sim.si_tmNow += Time::FromSeconds(fStep);
  bs_pwo->wo_ppdPhysics->Step();
}

BOOL CBoxStack::AllAsleep() const { return bs_pwo->wo_ppdPhysics->pd_cboActiveBodies.Count() == 0; }

BOOL CBoxStack::Standing() const {
  for (CBody* pbo : bs_apbo) {
    const Vector3f v = pbo->GetAbsPlacement().v;
    // Written as a negated test so that a NaN position fails too.
    if (!(std::sqrt(v.x * v.x + v.z * v.z) <= 0.1f)) return FALSE;
  }
  // Five resting boxes have their top centre at 4.5, which must stay above 4.
  return bs_apbo.empty() || TopHeight() > FLOAT(bs_apbo.size()) - 1.0f;
}

FLOAT CBoxStack::Penetration() const {
  FLOAT fDeepest = 0.0f;
  FLOAT fBelow = 0.0f;  // the floor's top, then each box's top
  for (CBody* pbo : bs_apbo) {
    const FLOAT y = pbo->GetAbsPlacement().v.y;
    // Gaps give negative values and are dropped by the max. Centres at 0.49 and 1.47 give overlaps
    // of 0.01 and 0.02, so the result is 0.02.
    fDeepest = std::max(fDeepest, fBelow - (y - 0.5f));
    fBelow = y + 0.5f;
  }
  return fDeepest;
}

Vector3f CBoxStack::BodyPosition(CBody* pbo) { return pbo->GetAbsPlacement().v; }

FLOAT CBoxStack::TopHeight() const { return bs_apbo.empty() ? 0.0f : bs_apbo.back()->GetAbsPlacement().v.y; }

}  // namespace tstsupport
