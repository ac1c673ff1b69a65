// Force-field hulls: their declaration, the fade of the push from rest to the target speed and
// against the field, the damping and the fixed angular damping per collision step, fields that
// rays and range queries never report, the mended target speeds and unset members, and an
// entity script told of the force.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FluidTestSupport.h"
#include "collision/CollisionDomain.h"

namespace cldtest {

namespace {

using CldForceFieldHull = CFluidTest;
using CldForceFieldInteraction = CFluidTest;

const Box3f _boxRoom{-20.0f, -20.0f, -20.0f, 20.0f, 20.0f, 20.0f};

}  // namespace

TEST_F(CldForceFieldHull, DeclaredWithItsTemplateDefaultsAndOutOfOrderIds) {
  // Declared in member order; the ids of the damping and the box come before the others'.
  const struct {
    const char* strName;
    const char* strID;
  } amb[] = {{"hu_fForce", "52"},
             {"hu_fVelocity", "53"},
             {"hu_vDirection", "54"},
             {"hu_fDampingFactor", "50"},
             {"hu_boxField", "51"}};
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(CForceFieldHull::md_pdtDataType);
  INDEX iPrevious = -1;
  for (const auto& mb : amb) {
    const CDataType_StructMember* pdtsm = pdts->FindMemberByName(mb.strName);
    ASSERT_NE(pdtsm, nullptr) << mb.strName;
    EXPECT_STREQ(pdtsm->GetID(), mb.strID);
    INDEX iAt = -1;
    for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
      if (pdts->GetMember(i) == pdtsm) iAt = i;
    }
    EXPECT_GT(iAt, iPrevious) << mb.strName;
    iPrevious = iAt;
  }
  EXPECT_STREQ(strConvertIDToString(CForceFieldHullTemplate::md_pdtDataType->GetDisplayName()),
               "Force field hull");
  CForceFieldHullTemplate ht;
  CHull* phu = Keep(ht.CreateHull(nullptr, 3.0f, Vector3f{1, 1, 1}));
  ASSERT_EQ(phu->mdGetDataType(), CForceFieldHull::md_pdtDataType);
  CForceFieldHull* phuH = static_cast<CForceFieldHull*>(phu);
  EXPECT_EQ(phuH->GetFieldForce(), 1.0f);
  EXPECT_EQ(phuH->GetFieldVelocity(), 5.0f);
  ExpectVec(phuH->GetFieldDirection(), 0, 0, -1, 0.0f);
  EXPECT_EQ(phuH->hu_fDampingFactor, 0.0f);
  EXPECT_TRUE(phuH->GetRelBoundingBox().IsEmpty());
  // A field placed before its box is set pushes nothing.
  CDynamicBody* pbo = nullptr;
  CPrimitiveHull* phuP = NewFloater(Prim(PRT_SPHERE, 1), At(0, 0, 0), &pbo);
  phu->Initialize();
  cldApplyForceFieldToPrimitive(phuP, phuH);
  Domain()->FindCollisions();
  ExpectVec(pbo->bo_vForce, 0, 0, 0, 0.0f);
}

TEST_F(CldForceFieldInteraction, ThePushFadesFromRestToTheTargetSpeed) {
  // A field turned a quarter about y: its (0, 0, -1) blows along world -x.
  CForceFieldHull* phuH = NewField(_boxRoom, Turned(90, {0, 1, 0}, {0, 0, 0}));
  const struct {
    FLOAT fAlong;  // the body's speed along the field
    FLOAT fPush;   // share of the force
  } acase[] = {{0.0f, 1.0f}, {2.5f, 0.5f},  {4.0f, 0.2f},  {5.0f, 0.0f},
               {9.0f, 0.0f}, {-3.0f, 1.0f}, {-50.0f, 1.0f}};
  CDynamicBody* pbo = nullptr;
  CPrimitiveHull* phu = NewFloater(Prim(PRT_BOX, 1, 1, 1), At(0, 0, 0), &pbo);
  for (const auto& c : acase) {
    SCOPED_TRACE(c.fAlong);
    ClearForces(pbo);
    // A sideways speed does not count.
    pbo->bo_vVelocity = Vector3f{-c.fAlong, 0.0f, 7.0f};
    cldApplyForceFieldToPrimitive(phu, phuH);
    ExpectVec(pbo->bo_vForce, -c.fPush, 0, 0, 1e-6f);
    ExpectVec(pbo->bo_vTorque, 0, 0, 0, 0.0f);
    ExpectVec(pbo->bo_vVelocity, -c.fAlong, 0, 7, 0.0f);  // no damping set
  }
  // Against the field the push is exactly the force, never more.
  phuH->hu_fForce = 3.5f;
  phuH->hu_vDirection = Vector3f{0, 0, -8};  // any length
  ClearForces(pbo);
  pbo->bo_vVelocity = Vector3f{20, 0, 0};
  cldApplyForceFieldToPrimitive(phu, phuH);
  ExpectVec(pbo->bo_vForce, -3.5f, 0, 0, 1e-6f);
}

TEST_F(CldForceFieldInteraction, AngularVelocityShrinksOnePercentPerStepWhateverTheDamping) {
  CForceFieldHull* phuH = NewField(_boxRoom, At(0, 0, 0), 3.0f);
  CDynamicBody* pbo = nullptr;
  CPrimitiveHull* phu = NewFloater(Prim(PRT_CAPSULE, 1, 3), At(0, 0, 0), &pbo);
  pbo->bo_vVelocity = Vector3f{4, 0, 0};
  pbo->bo_vAngVelocity = Vector3f{0, 10, 0};
  for (INDEX i = 0; i < 3; i++) cldApplyForceFieldToPrimitive(phu, phuH);
  ExpectVec(pbo->bo_vAngVelocity, 0, 10 * 0.99f * 0.99f * 0.99f, 0, 1e-4f);
  const FLOAT k = std::exp(-0.02f * 3.0f);
  ExpectVec(pbo->bo_vVelocity, 4 * k * k * k, 0, 0, 1e-4f);
  // A longer step damps the speed more, the spin by the same 1 %.
  m_sim.si_fStep = 0.1f;
  phuH->hu_fDampingFactor = 0.0f;
  cldApplyForceFieldToPrimitive(phu, phuH);
  ExpectVec(pbo->bo_vAngVelocity, 0, 10 * 0.99f * 0.99f * 0.99f * 0.99f, 0, 1e-4f);
}

TEST_F(CldForceFieldInteraction, TouchingTheBoxIsEnoughAndNothingHappensWithoutBodyGravityOrSimulation) {
  CForceFieldHull* phuH = NewField(Box3f{-1, -1, -1, 1, 1, 1});
  CDynamicBody* pbo = nullptr;
  // The ball's box just touches the field's face.
  CPrimitiveHull* phu = NewFloater(Prim(PRT_SPHERE, 1), At(1.5f, 0, 0), &pbo);
  cldApplyForceFieldToPrimitive(phu, phuH);
  ExpectVec(pbo->bo_vForce, 0, 0, -1, 1e-6f);
  ClearForces(pbo);
  phu->SetAbsPlacement(At(1.6f, 0, 0));
  cldApplyForceFieldToPrimitive(phu, phuH);
  pbo->SetAbsPlacement(At(0, 0, 0));
  pbo->SetGravityOff();
  cldApplyForceFieldToPrimitive(phu, phuH);
  pbo->SetGravityOn();
  simSetCurrent(nullptr);
  wldSetCurrent(m_pwo);
  cldApplyForceFieldToPrimitive(phu, phuH);
  simSetCurrent(&m_sim);
  wldSetCurrent(m_pwo);
  ExpectVec(pbo->bo_vForce, 0, 0, 0, 0.0f);
  cldApplyForceFieldToPrimitive(NewPrimitive(Prim(PRT_BOX, 1, 1, 1), At(0, 0, 0)), phuH);  // no body
}

TEST_F(CldForceFieldInteraction, TargetSpeedsThatAreNotPositiveAndHostileMembersPushNothing) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  const struct {
    FLOAT fForce, fVelocity;
    Vector3f vDirection;
    FLOAT fDamping;
    FLOAT fPushZ;  // the push along z
  } acase[] = {
      {1.0f, 0.0f, {0, 0, -1}, 0.0f, 0.0f},
      {1.0f, -5.0f, {0, 0, -1}, 0.0f, 0.0f},
      {1.0f, fNaN, {0, 0, -1}, 0.0f, 0.0f},
      {1.0f, 5.0f, {0, 0, 0}, 0.0f, 0.0f},
      {1.0f, 5.0f, {fNaN, 0, 1}, 0.0f, 0.0f},
      {1.0f, 5.0f, {fInf, 0, 0}, 0.0f, 0.0f},
      {fNaN, 5.0f, {0, 0, -1}, 0.0f, 0.0f},
      {fInf, 5.0f, {0, 0, -1}, 0.0f, 0.0f},
      // A damping rate that is not a number damps nothing; the push is as usual.
      {1.0f, 5.0f, {0, 0, -1}, fNaN, -1.0f},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(::testing::Message() << c.fForce << " " << c.fVelocity << " " << c.vDirection.x);
    CForceFieldHull* phuH = NewField(_boxRoom, At(0, 0, 0), c.fDamping);
    phuH->hu_fForce = c.fForce;
    phuH->hu_fVelocity = c.fVelocity;
    phuH->hu_vDirection = c.vDirection;
    CDynamicBody* pbo = nullptr;
    CPrimitiveHull* phu = NewFloater(Prim(PRT_SPHERE, 1), At(0, 0, 0), &pbo);
    pbo->bo_vVelocity = Vector3f{0, 0, 1};
    pbo->bo_vAngVelocity = Vector3f{0, 5, 0};
    cldApplyForceFieldToPrimitive(phu, phuH);
    ExpectVec(pbo->bo_vForce, 0, 0, c.fPushZ, 0.0f);
    EXPECT_TRUE(IsBodyFinite(pbo));
    ExpectVec(pbo->bo_vVelocity, 0, 0, 1, 0.0f);
    ExpectVec(pbo->bo_vAngVelocity, 0, 5 * 0.99f, 0, 1e-6f);  // the field still damps the spin
  }
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(CldForceFieldInteraction, RaysAndRangeQueriesNeverReportAField) {
  CForceFieldHull* phuH = NewField(Box3f{-1, -1, -1, 1, 1, 1}, At(10, 0, 0));
  for (FLOAT fRadius : {0.0f, 0.5f}) {
    StartRay({0, 0, 0}, {1, 0, 0}, 1000.0f, fRadius);
    cldSetRayTestsFluids(1);
    EXPECT_FALSE(cldCheckRay());
    rayInit();
  }
  CDynamicContainer<CHull> dc;
  cldGetHullsInRange(Vector3f{10, 0, 0}, 3.0f, dc);
  EXPECT_FALSE(dc.IsMember(phuH));
  EXPECT_EQ(dc.Count(), 0);
}

// ---- Entity scripts ----

using CldForceFieldScript = CFluidScriptTest;

TEST_F(CldForceFieldScript, AnEntityScriptHearsTheForceJustApplied) {
  CEntity* pen = MakeSwimmer();
  ASSERT_NE(pen, nullptr);
  CBody* pbo = nullptr;
  CPrimitiveHull* phu = NewBall(pen, At(0, 0, 0), &pbo);
  CForceFieldHull* phuH = new CForceFieldHull;
  phuH->hu_boxField = _boxRoom;  // before it joins the grid: a field has no box setter
  Place(phuH, At(0, 0, 0));
  phuH->hu_vDirection = Vector3f{0, 3, 0};
  phuH->hu_fForce = 8.0f;
  phuH->hu_fVelocity = 4.0f;
  pbo->SetVelocity(Vector3f{0, 1, 0});
  Domain()->FindCollisions();
  EXPECT_EQ(Get<SLONG>(pen, "sw_ctField"), 1);
  EXPECT_EQ(Get<CHull*>(pen, "sw_phuThis"), phu);
  EXPECT_EQ(Get<CHull*>(pen, "sw_phuField"), phuH);
  ExpectVec(Get<Vector3f>(pen, "sw_vForce"), 0, 6, 0, 1e-6f);  // (1 - 1/4) x 8 upward
  ExpectVec(pbo->bo_vForce, 0, 6, 0, 1e-6f);
  EXPECT_EQ(Get<SLONG>(pen, "sw_ctFluid"), 0);
}

}  // namespace cldtest
