// Hinge and slider joints: their rows at hand-computed values, angles, stops and motors, the
// templates, and scenes stepped by the physics domain (a flap swinging onto its stop, a
// slider running into its stop).
#include <algorithm>
#include <cmath>

#include "JointsTestSupport.h"

namespace phytest {
namespace {

const Vector3f X_AXIS{1.0f, 0.0f, 0.0f};
const Vector3f Y_AXIS{0.0f, 1.0f, 0.0f};
const Vector3f Z_AXIS{0.0f, 0.0f, 1.0f};

using PhyHinge = CJointsTest;

TEST_F(PhyHinge, CoincidingFramesGiveAngleZeroAndZeroAxisRows) {
  CBody* pboS = BodyAt(At({0, 0, 0}));
  CBody* pboD = BodyAt(At({1, 0, 0}, Turn(Z_AXIS, 0.3f)));
  CHingeJoint* pjo = Make<CHingeJoint>(pboS, pboD, At({0.5f, 0.2f, 0}, Turn(X_AXIS, 0.4f)));
  CClusterData cd;
  Data(cd, {pboS, pboD}, 8);
  EXPECT_EQ(pjo->GetJik(cd), 5);  // the ±185° of construction give no stop row
  EXPECT_EQ(pjo->jo_uwActiveEquation, 0x1F);
  EXPECT_NEAR(pjo->GetHingeAngle(cd.cl_mPlacements), 0.0f, 1e-5f);
  for (INDEX r = 0; r < 5; r++) EXPECT_NEAR(cd.cl_vRhs[r], 0.0f, 1e-4f) << r;
  // The axis rows act on the angular columns only, oppositely on the two bodies.
  for (INDEX r = 3; r < 5; r++) {
    for (INDEX c = 0; c < 3; c++) EXPECT_EQ(cd.cl_mJ1(r, c), 0.0f);
    for (INDEX c = 3; c < 6; c++) EXPECT_EQ(cd.cl_mJ2(r, c), -cd.cl_mJ1(r, c));
  }
  // Without a source body nothing is written.
  CHingeJoint joLone;
  EXPECT_EQ(joLone.GetJik(cd), 0);
}

TEST_F(PhyHinge, SmallTurnsOfTheDestinationGiveAnglesNearBothEndsOfTheTurn) {
  CHingeJoint jo;
  jo.jo_qvPosInSrc = At({0, 0, 0}, Turn(Z_AXIS, 0.5f));  // the hinge axis is the frame's Y
  jo.jo_qvPosInDst = jo.jo_qvPosInSrc;
  const Vector3f vAxis = Rotate(jo.jo_qvPosInSrc.q, Y_AXIS);
  const FLOAT fPlus = jo.GetHingeAngleInternal(Turn(vAxis, 0.01f));
  const FLOAT fMinus = jo.GetHingeAngleInternal(Turn(vAxis, -0.01f));
  EXPECT_NEAR(fPlus, JT_TWO_PI - 0.01f, 1e-4f);
  EXPECT_LT(fPlus, JT_TWO_PI);
  EXPECT_NEAR(fMinus, 0.01f, 1e-4f);
  EXPECT_NEAR(jo.GetHingeAngleInternal(Quaternion4f::Identity()), 0.0f, 1e-6f);
}

TEST_F(PhyHinge, StopsAtThirtyDegreesPushBackTheShorterWay) {
  struct CCase {
    FLOAT fTurn;   // of the destination relative to the source, about the axis
    FLOAT fTheta;  // the hinge angle that gives
    FLOAT fLow, fHigh, fRhs;
  };
  // With dt 0.01 and phy_fLimitSp 0.2 the gain is 20 per radian past the stop.
  const FLOAT fPast = 0.6f - 30.0f * JT_DEG;
  const CCase acs[] = {
      {0.6f, JT_TWO_PI - 0.6f, 0.0f, PHY_NOHIGHBOUND, 20.0f * fPast},
      {-0.6f, 0.6f, PHY_NOLOWBOUND, 0.0f, -20.0f * fPast},
  };
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fTurn);
    CBody* pboS = BodyAt(At({0, 0, 0}));
    CBody* pboD = BodyAt(At({0, 0, 0}));
    CHingeJoint* pjo = Make<CHingeJoint>(pboS, pboD);
    pjo->SetLimits(-30.0f, 30.0f);
    pboD->SetAbsPlacement(At({0, 0, 0}, Turn(Y_AXIS, c.fTurn)));
    CClusterData cd;
    Data(cd, {pboS, pboD}, 8);
    EXPECT_NEAR(pjo->GetHingeAngle(cd.cl_mPlacements), c.fTheta, 1e-4f);
    ASSERT_EQ(pjo->GetJik(cd), 6);
    EXPECT_EQ(pjo->jo_uwActiveEquation, 0x1F | 0x40);  // the stop's bit 6, no friction, no motor
    EXPECT_EQ(cd.cl_vLow[5], c.fLow);
    EXPECT_EQ(cd.cl_vHigh[5], c.fHigh);
    EXPECT_NEAR(cd.cl_vRhs[5], c.fRhs, 1e-3f);
    EXPECT_NEAR(std::fabs(cd.cl_vRhs[5]), 1.528f, 2e-3f);
  }
}

TEST_F(PhyHinge, LimitsAreDegreesOutsideAndRadiansInside) {
  CHingeJoint jo;
  jo.SetLimits(-30.0f, 30.0f);
  EXPECT_NEAR(jo.jo_jolAxisLimit.jol_fLoStop, -0.5235988f, 1e-6f);
  FLOAT fLo = 0, fHi = 0;
  jo.GetLimits(fLo, fHi);
  EXPECT_NEAR(fLo, -30.0f, 1e-5f);
  EXPECT_NEAR(fHi, 30.0f, 1e-5f);
  // The template converts its degrees and copies nothing else of the limit.
  CHingeJointTemplate jt;
  EXPECT_STREQ(jt.mdGetName().c_str(), "Hinge joint");
  jt.jt_fLoLimit = -45.0f;
  jt.jt_fHiLimit = 10.0f;
  std::unique_ptr<CJoint> pjo(jt.CreateJoint());
  CHingeJoint* phj = dynamic_cast<CHingeJoint*>(pjo.get());
  ASSERT_NE(phj, nullptr);
  EXPECT_NEAR(phj->jo_jolAxisLimit.jol_fLoStop, -45.0f * JT_DEG, 1e-6f);
  EXPECT_NEAR(phj->jo_jolAxisLimit.jol_fHiStop, 10.0f * JT_DEG, 1e-6f);
  EXPECT_EQ(phj->jo_jolAxisLimit.jol_fFmax, CJointLimit().jol_fFmax);
  EXPECT_EQ(phj->GetMaxm(), 8);
  EXPECT_EQ(phj->GetNuc(), 5);
}

TEST_F(PhyHinge, DesiredPositionDrivesTheMotorAndWakesUntilItIsTheSame) {
  CBody* pboS = BodyAt(At({0, 0, 0}));
  CBody* pboD = BodyAt(At({1, 0, 0}));
  CHingeJoint* pjo = Make<CHingeJoint>(pboS, pboD, At({0.5f, 0, 0}));
  const QuatVect qvRel = At({0, 0, 0}, Turn(Y_AXIS, -0.5f));
  SleepAll();
  pjo->SetDesiredPosition(qvRel);
  EXPECT_TRUE(pboS->IsActive());
  EXPECT_TRUE(pboD->IsActive());
  const CJointLimit& jol = pjo->jo_jolAxisLimit;
  EXPECT_EQ(jol.jol_fVelocity, 300.0f);
  EXPECT_EQ(jol.jol_fFmax, 100000.0f);
  EXPECT_NEAR(jol.jol_fDesiredPosition, 0.5f, 1e-5f);
  EXPECT_FALSE(jol.IsSetSameAngPosition());
  // While the target is new, the bodies are woken and stamped as moving.
  SleepAll();
  m_psim->si_tmNow = Time::FromSeconds(7.0f);
  pjo->ActivateBodiesIfNeeded();
  EXPECT_TRUE(pboS->IsActive());
  EXPECT_EQ(pboD->bo_tmLastMove, Time::FromSeconds(7.0f));
  // The same target again: nothing more to do.
  pjo->SetDesiredPosition(qvRel);
  EXPECT_TRUE(jol.IsSetSameAngPosition());
  SleepAll();
  pjo->ActivateBodiesIfNeeded();
  EXPECT_FALSE(pboS->IsActive());
  EXPECT_FALSE(pboD->IsActive());
}

// The hinge angle of a flap hinged to the world at the origin, lying along +X when level and
// turning about world Z: positive as it swings down.
FLOAT FlapDrop(CBody* pbo) {
  const Vector3f v = pbo->GetAbsPlacement().v;
  return FLOAT(std::atan2(-v.y, v.x));
}

TEST_F(PhyHinge, AFlapReleasedLevelSwingsDownOntoItsStop) {
  // A flap of 1 by 0.1 by 0.5 m on a horizontal hinge along world Z (the frame's Y turned onto
  // Z) with stops at ±30°.
  CDynamicBody* pbo = BodyAt(At({0.5f, 0, 0}), 2.0f);
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = 1.0f;
  pd.pd_fSizeY = 0.1f;
  pd.pd_fSizeZ = 0.5f;
  pbo->SetMassProperties(pd, 2.0f);
  CHingeJoint* pjo = Make<CHingeJoint>(pbo, nullptr, At({0, 0, 0}, Turn(X_AXIS, JT_TWO_PI / 4.0f)));
  pjo->SetLimits(-30.0f, 30.0f);
  FLOAT fDeepest = 0.0f;
  FLOAT fGap = 0.0f;
  for (INDEX i = 0; i < 300; i++) {
    Run(1);
    fDeepest = std::max(fDeepest, FlapDrop(pbo));
    fGap = std::max(
        fGap, Length(Rotate(pbo->GetAbsPlacement().q, pjo->jo_qvPosInSrc.v) + pbo->GetAbsPlacement().v));
  }
  EXPECT_GT(fDeepest, 28.0f * JT_DEG);  // it swung down to the stop...
  EXPECT_LT(fDeepest, 32.0f * JT_DEG);  // ...and passed it by less than 2°
  EXPECT_NEAR(FlapDrop(pbo), 30.0f * JT_DEG, 2.0f * JT_DEG);
  EXPECT_LT(fGap, 0.05f);  // the hinge point stays on the world's
  EXPECT_NEAR(pbo->GetAbsPlacement().v.z, 0.0f, 1e-3f);
}

TEST_F(PhyHinge, ADoorDrivenToADesiredPositionTurnsThereAndStops) {
  // A door hinged to the world about world Y, without gravity; the desired relative rotation is
  // the world's relative to the door, so the door turns the other way round.
  CBody* pbo = BodyAt(At({0.5f, 0, 0}), 20.0f);
  pbo->SetGravityOff();
  CHingeJoint* pjo = Make<CHingeJoint>(pbo, nullptr, At({0, 0, 0}));
  pjo->SetDesiredPosition(At({0, 0, 0}, Turn(Y_AXIS, -1.0f)));
  for (INDEX i = 0; i < 150; i++) {
    pjo->ActivateBodiesIfNeeded();
    Run(1);
  }
  const Vector3f vX = Rotate(pbo->GetAbsPlacement().q, X_AXIS);
  EXPECT_NEAR(FLOAT(-std::atan2(vX.z, vX.x)), 1.0f, 0.02f);
  EXPECT_NEAR(Length(pbo->bo_vAngVelocity), 0.0f, 0.05f);
  EXPECT_NEAR(Length(pbo->GetAbsPlacement().v), 0.5f, 0.01f);  // still on its hinge
}

// ---- Slider ----

using PhySlider = CJointsTest;

TEST_F(PhySlider, ASourcePointPastTheHighStopPushesBack) {
  CBody* pboS = BodyAt(At({0, 0, 0}));
  CBody* pboD = BodyAt(At({0, 0, 0}));
  CSliderJoint* pjo = Make<CSliderJoint>(pboS, pboD);
  pjo->SetLimits(-1.0f, 1.0f);
  // The source point 1.2 along the slide axis (the frame's X) beyond the destination point.
  pboS->SetAbsPlacement(At({1.2f, 0, 0}));
  CClusterData cd;
  Data(cd, {pboS, pboD}, 7);
  ASSERT_EQ(pjo->GetJik(cd), 6);
  EXPECT_EQ(pjo->jo_uwActiveEquation, 0x1F | 0x20);
  EXPECT_NEAR(cd.cl_vRhs[5], (1.0f - 1.2f) * 0.2f / 0.01f, 1e-4f);
  EXPECT_EQ(cd.cl_vLow[5], PHY_NOLOWBOUND);
  EXPECT_EQ(cd.cl_vHigh[5], 0.0f);
  EXPECT_EQ(cd.cl_mJ1(5, 0), 1.0f);
  // The orientation rows are absolutely soft, the cross rows only linear on the source.
  for (INDEX r = 0; r < 3; r++) EXPECT_EQ(cd.cl_vAbsSoftness[r], 0.00001f);
  for (INDEX r = 3; r < 5; r++) {
    EXPECT_NEAR(cd.cl_vRhs[r], 0.0f, 1e-5f);
    EXPECT_NEAR(cd.cl_mJ1(r, 0), 0.0f, 1e-6f);
    for (INDEX c = 3; c < 6; c++) EXPECT_EQ(cd.cl_mJ1(r, c), 0.0f);
  }
  // Within the stops: the five fixed rows only.
  pboS->SetAbsPlacement(At({0.5f, 0, 0}));
  Data(cd, {pboS, pboD}, 7);
  EXPECT_EQ(pjo->GetJik(cd), 5);
  EXPECT_EQ(pjo->GetMaxm(), 7);
}

TEST_F(PhySlider, BodiesAreKeptAwakeWheneverAsked) {
  CBody* pboS = BodyAt(At({0, 0, 0}));
  CBody* pboD = BodyAt(At({1, 0, 0}));
  CSliderJoint* pjo = Make<CSliderJoint>(pboS, pboD);
  for (INDEX i = 0; i < 3; i++) {
    SleepAll();
    m_psim->si_tmNow = Time::FromSeconds(2.0f + FLOAT(i));
    pjo->ActivateBodiesIfNeeded();
    EXPECT_TRUE(pboS->IsActive());
    EXPECT_TRUE(pboD->IsActive());
    EXPECT_EQ(pboS->bo_tmLastMove, Time::FromSeconds(2.0f + FLOAT(i)));
  }
  FLOAT fLo = 0, fHi = 0;
  pjo->SetLimits(-0.25f, 2.5f);
  pjo->GetLimits(fLo, fHi);
  EXPECT_EQ(fLo, -0.25f);
  EXPECT_EQ(fHi, 2.5f);
  CSliderJointTemplate jt;
  EXPECT_STREQ(jt.mdGetName().c_str(), "Slider joint");
  std::unique_ptr<CJoint> pjoT(jt.CreateJoint());
  EXPECT_EQ(static_cast<CSliderJoint*>(pjoT.get())->jo_jolAxisLimit.jol_fLoStop, -1.0f);
  EXPECT_EQ(static_cast<CSliderJoint*>(pjoT.get())->jo_jolAxisLimit.jol_fHiStop, 1.0f);
}

TEST_F(PhySlider, ABodySlidingAlongTheWorldStopsAtTheStopAndKeepsItsLine) {
  // A slider to the world along world X; gravity pulls across the axis.
  CBody* pbo = BodyAt(At({0, 0, 0}));
  CSliderJoint* pjo = Make<CSliderJoint>(pbo, nullptr);
  pjo->SetLimits(-1.0f, 1.0f);
  pbo->bo_vVelocity = Vector3f{4.0f, 0.0f, 0.0f};
  Run(200);
  const QuatVect qv = pbo->GetAbsPlacement();
  EXPECT_NEAR(qv.v.x, 1.0f, 0.05f);
  EXPECT_NEAR(qv.v.y, 0.0f, 0.02f);
  EXPECT_NEAR(qv.v.z, 0.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(qv.q.w), 1.0f, 1e-3f);
}

}  // namespace
}  // namespace phytest
