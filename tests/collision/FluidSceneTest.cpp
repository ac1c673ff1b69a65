// Fluids and force fields in scenes that the physics step solves, with gravity, contacts and
// the cluster solver: a box floats by its material, a ballasted box rights itself, and a ball
// rolls along the floor in a wind up to the wind's speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "FluidTestSupport.h"
#include "materials/Material.h"

namespace cldtest {

namespace {

class CldFluidScene : public CFluidTest {
 protected:
  void SetUp() override {
    CFluidTest::SetUp();
    cld_cphPhysics = m_cphKept;  // contacts go to the physics domain
    m_sim.si_pwoWorld = m_pwo;
  }
  void TearDown() override {
    m_sim.si_pwoWorld = nullptr;
    CFluidTest::TearDown();
  }
  // One step of the world's physics: collisions, fluids and fields, the solver.
  void Step() {
    m_sim.si_tmNow += Time::FromSeconds(m_sim.si_fStep);
    m_pwo->wo_ppdPhysics->Step();
  }
  // A dynamic body of the mass with the primitive's inertia, and the primitive hull on it at
  // the placement relative to the body, of a material with the buoyancy density.
  CPrimitiveHull* NewSolid(const CPrimitiveDesc& pd, const QuatVect& qvBody, const QuatVect& qvHullInBody,
                           FLOAT fMass, FLOAT fBuoyancyDensity, CDynamicBody** ppbo) {
    CDynamicBody* pbo = NewBody(qvBody);
    CPrimitiveDesc pdMass = pd;
    pbo->SetMassPropertiesOf(pdMass, fMass);
    CPrimitiveHull* phu = NewPrimitive(pd, qvBody * qvHullInBody, FALSE);
    phu->SetParent(pbo);
    phu->SetBody(pbo);
    Ptr<CMaterialAttributes> pma = new CMaterialAttributes;
    pma->ma_fBuoyancyDensity = fBuoyancyDensity;
    phu->SetMaterial(pma, fMass);
    phu->Initialize();
    phu->Activate();
    *ppbo = pbo;
    return phu;
  }
};

}  // namespace

TEST_F(CldFluidScene, ABoxOfHalfTheLiquidsDensityFloatsHalfUnder) {
  CFluidHull* phuF = NewFluid(Box3f{-50, -20, -50, 50, 0, 50}, At(0, 0, 0), 1000.0f, 8.0f);
  CDynamicBody* pbo = nullptr;
  // A flat box (stable upright), dropped from just above the surface.
  CPrimitiveHull* phu =
      NewSolid(Prim(PRT_BOX, 2, 1, 2), At(0, 1.0f, 0), QuatVect::Identity(), 1.0f, 500.0f, &pbo);
  EXPECT_NEAR(phu->hu_fBuoyancyAdjustment, 1.0f / 4.0f / 500.0f, 1e-9f);
  FLOAT fLowest = 1.0f;
  for (INDEX i = 0; i < 500; i++) {  // 10 s
    Step();
    fLowest = std::min(fLowest, pbo->GetAbsPlacement().v.y);
    ASSERT_TRUE(IsBodyFinite(pbo)) << i;
  }
  EXPECT_LT(fLowest, -0.02f) << "it fell in and came back up";
  // Half of its height of 1 under the surface, within 2 %.
  const FLOAT fUnder = 0.5f - pbo->GetAbsPlacement().v.y;
  EXPECT_NEAR(fUnder, 0.5f, 0.01f);
  EXPECT_NEAR(cldGetSubmergedFraction(phu, phuF), 0.5f, 0.01f);
}

TEST_F(CldFluidScene, AHullOffsetFromItsBodyTurnsUntilTheCentreOfMassHangsUnderTheCentreOfBuoyancy) {
  CFluidHull* phuF = NewFluid(Box3f{-50, -20, -50, 50, 0, 50}, At(0, 0, 0), 1000.0f, 8.0f);
  CDynamicBody* pbo = nullptr;
  // The body's centre of mass sits 0.4 under the middle of its box, as ballast; the box starts
  // turned past its side, where a box's own shape would roll it on upside down.
  CPrimitiveHull* phu =
      NewSolid(Prim(PRT_BOX, 2, 1, 2), Turned(100, {0, 0, 1}, {0, 0, 0}), At(0, 0.4f, 0), 1.0f, 500.0f, &pbo);
  for (INDEX i = 0; i < 750; i++) {  // 15 s
    Step();
    ASSERT_TRUE(IsBodyFinite(pbo)) << i;
  }
  const Vector3f vUp = Rotate(pbo->GetAbsPlacement().q, Vector3f{0, 1, 0});
  EXPECT_GT(vUp.y, 0.995f) << "upright: the box above its centre of mass";
  FLOAT fV = 0;
  Vector3f vC{0, 0, 0};
  cldGetSubmergedPart(phu, phuF, fV, vC);
  const Vector3f vMass = pbo->GetAbsPlacement().v;
  EXPECT_NEAR(vC.x, vMass.x, 0.02f);
  EXPECT_NEAR(vC.z, vMass.z, 0.02f);
  EXPECT_LT(vMass.y, vC.y);
  EXPECT_NEAR(fV, 2.0f, 0.05f);  // still floating by half its volume
}

TEST_F(CldFluidScene, ABallOnTheFloorInAFieldComesUpToItsSpeedAndNeverPassesIt) {
  // The floor's top at y = 0, a field blowing along +x over all of it.
  NewPrimitive(Prim(PRT_BOX, 400, 1, 40), At(100, -0.5f, 0));
  CForceFieldHull* phuH = NewField(Box3f{-200, -1, -20, 200, 9, 20}, At(100, 0, 0));
  phuH->hu_vDirection = Vector3f{1, 0, 0};
  phuH->hu_fVelocity = 5.0f;
  phuH->hu_fForce = 50.0f;
  CDynamicBody* pbo = nullptr;
  NewSolid(Prim(PRT_SPHERE, 1), At(0, 0.5f, 0), QuatVect::Identity(), 1.0f, 1000.0f, &pbo);
  FLOAT fFastest = 0.0f;
  for (INDEX i = 0; i < 500; i++) {  // 10 s
    Step();
    ASSERT_TRUE(IsBodyFinite(pbo)) << i;
    fFastest = std::max(fFastest, pbo->bo_vVelocity.x);
  }
  EXPECT_LE(fFastest, 5.0f * 1.0001f);
  EXPECT_GE(pbo->bo_vVelocity.x, 5.0f * 0.95f);
  EXPECT_NEAR(pbo->GetAbsPlacement().v.y, 0.5f, 0.05f) << "on the floor all the way";
  EXPECT_GT(pbo->GetAbsPlacement().v.x, 30.0f);
}

}  // namespace cldtest
