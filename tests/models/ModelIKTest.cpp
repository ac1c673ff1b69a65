// Inverse kinematics: the chain's set-up from the skeleton, the solver's limits (uncontrolled
// axes, the per-call step, the alignment threshold), a two-bone chain bending to reach a target, and
// the evaluation handing the chain's placements out.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "MdlDrawSupport.h"
#include "models/ModelIK.h"
#include "models/ModelQueries.h"

namespace mdldraw {
namespace {

class MdlIK : public CMdlPrecacheFixture {
 protected:
  // Root at the origin, Upper on it, Lower one unit down -z from Upper, each bone one long,
  // every axis of the chain controlled within the given limits.
  CModelInstance* NewArm(FLOAT fLimit = 3.1415927f, ULONG ulFlags = 7) {
    ik_pskl = NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Upper", "Root", {0, 0, 0}}, {"Lower", "Upper", {0, 0, -1}}});
    for (INDEX b = 0; b < 3; b++) {
      SkeletonBone& sb = ik_pskl->skl_aslodSkeletonLODs[0].slod_asbBones[b];
      sb.sb_fLength = 1.0f;
      sb.sb_ulIKFlags = ulFlags;
      sb.sb_vMinLimit = {-fLimit, -fLimit, -fLimit};
      sb.sb_vMaxLimit = {fLimit, fLimit, fLimit};
    }
    ik_pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
    ik_pmc = NewConfig({ik_pmsh.Get()}, ik_pskl.Get());
    return NewInstance(ik_pmc.Get());
  }
  // The chain's end (the tip bone's (0, 0, -length)) in the instance's space.
  static Vector3f ChainEnd(const CIKMotionHandler& ik, const QuatVect& qvWorld) {
    Vector3f p{0, 0, -ik.ikmh_aikeEnvelopeData[0].ike_fBoneLength};
    for (INDEX i = 0; i < ik.ikmh_aikeEnvelopeData.Count(); i++) {
      const QuatVect& qv = ik.ikmh_aikeEnvelopeData[i].ike_qvEnvelope;
      p = Rotate(qv.q, p) + qv.v;
    }
    return Rotate(qvWorld.q, p) + qvWorld.v;
  }
  Ptr<CSkeleton> ik_pskl;
  Ptr<CMesh> ik_pmsh;
  Ptr<CModelConfiguration> ik_pmc;
};

TEST_F(MdlIK, SetsUpTheChainFromTheTipToTheRootRelativeToEachParent) {
  CModelInstance* pmi = NewArm(1.0f, 5);
  CIKMotionHandler ik;
  ik.SetupIKMotionHandler(pmi, Id("Upper"), Id("Lower"));
  ASSERT_EQ(ik.ikmh_aikeEnvelopeData.Count(), 2);
  EXPECT_EQ(ik.ikmh_aikeEnvelopeData[0].ike_idEnvelope, Id("Lower"));
  EXPECT_EQ(ik.ikmh_aikeEnvelopeData[1].ike_idEnvelope, Id("Upper"));
  EXPECT_EQ(ik.ikmh_idWorldEnvelope, Id("Root"));
  EXPECT_EQ(ik.ikmh_pmi, pmi);
  EXPECT_NEAR(ik.ikmh_aikeEnvelopeData[0].ike_qvEnvelope.v.z, -1.0f, 1e-6f);  // relative to Upper
  EXPECT_TRUE(ik.ikmh_aikeEnvelopeData[0].ike_abIKControlledAxis[0]);
  EXPECT_FALSE(ik.ikmh_aikeEnvelopeData[0].ike_abIKControlledAxis[1]);
  EXPECT_TRUE(ik.ikmh_aikeEnvelopeData[0].ike_abIKControlledAxis[2]);
  EXPECT_EQ(ik.ikmh_aikeEnvelopeData[1].ike_vMaxLimit.x, 1.0f);
  // A second set-up replaces the chain; a root that is no ancestor walks to the top.
  ik.SetupIKMotionHandler(pmi, Id("Nowhere"), Id("Lower"));
  ASSERT_EQ(ik.ikmh_aikeEnvelopeData.Count(), 3);
  EXPECT_FALSE(ik.ikmh_idWorldEnvelope.IsValid());
  EXPECT_NEAR(ik.ikmh_aikeEnvelopeData[2].ike_qvEnvelope.v.z, 0.0f, 1e-6f);
  // Nothing without an instance, skeleton or tip.
  CIKMotionHandler ikNone;
  ikNone.SetupIKMotionHandler(nullptr, Id("Upper"), Id("Lower"));
  ikNone.SetupIKMotionHandler(pmi, Id("Upper"), Id("Missing"));
  EXPECT_EQ(ikNone.ikmh_aikeEnvelopeData.Count(), 0);
  EXPECT_EQ(ikNone.ikmh_pmi, nullptr);
  ikNone.ApplyIK(QuatVect{Quaternion4f::Identity(), {0, 1, 0}}, 1.0f);  // never set up: nothing
  EXPECT_EQ(ikNone.ikmh_aikeEnvelopeData.Count(), 0);
}

TEST_F(MdlIK, ABoneTurnsItsLengthTowardTheTargetWithinItsLimitsAndStep) {
  // The lower bone alone: its frame sits at (0, 0, -1), its length points down -z.
  struct {
    const char* strWhat;
    ULONG ulFlags;
    FLOAT fLimit, s, fStartHeading;
    Vector3f vTarget;
    BOOL bTurns;
  } acases[] = {
      {"free", 7, 3.1415927f, 10.0f, 0.0f, {0.0f, -1.0f, -1.0f}, TRUE},
      {"one step of 3 s", 7, 3.1415927f, 0.1f, 0.0f, {0.0f, -1.0f, -1.0f}, TRUE},
      {"heading only", 1, 3.1415927f, 10.0f, 0.0f, {-0.7f, -0.7f, -1.5f}, TRUE},
      {"within limits", 7, 0.2f, 10.0f, 0.0f, {0.0f, -1.0f, -1.0f}, TRUE},
      {"s = 0 keeps the start angle", 7, 3.1415927f, 0.0f, 0.0f, {0.0f, -1.0f, -1.0f}, TRUE},
      {"s = 0 brings it into the limits", 7, 0.5f, 0.0f, 1.0f, {0.0f, -1.0f, -1.0f}, TRUE},
      {"just inside the threshold", 7, 3.1415927f, 10.0f, 0.0f, {0.0f, 0.0316f, -2.0f}, FALSE},
      {"just outside it", 7, 3.1415927f, 10.0f, 0.0f, {0.0f, 0.0317f, -2.0f}, TRUE},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strWhat);
    CModelInstance* pmiCase = NewArm(c.fLimit, c.ulFlags);
    CIKMotionHandler ik;
    ik.SetupIKMotionHandler(pmiCase, Id("Lower"), Id("Lower"));
    ASSERT_EQ(ik.ikmh_aikeEnvelopeData.Count(), 1);
    CIKEnvelopeData& ike = ik.ikmh_aikeEnvelopeData[0];
    ike.ike_qvEnvelope.q = mthEulerToQuaternion({c.fStartHeading, 0, 0});
    const Vector3f aStart = mthQuaternionToEuler(ike.ike_qvEnvelope.q);
    const Quaternion4f qStart = ike.ike_qvEnvelope.q;
    ik.ApplyIK(QuatVect{Quaternion4f::Identity(), c.vTarget}, c.s);
    const Vector3f a = mthQuaternionToEuler(ike.ike_qvEnvelope.q);
    EXPECT_EQ(ike.ike_qOld.w, qStart.w);
    if (!c.bTurns) {
      EXPECT_EQ(std::memcmp(&ike.ike_qvEnvelope.q, &qStart, sizeof(qStart)), 0);
      continue;
    }
    const FLOAT afStart[3] = {aStart.x, aStart.y, aStart.z}, afNow[3] = {a.x, a.y, a.z};
    for (INDEX k = 0; k < 3; k++) {
      SCOPED_TRACE(testing::Message() << "axis " << k);
      const BOOL bControlled = (c.ulFlags & (1u << k)) != 0;
      const FLOAT fClampedStart = std::clamp(afStart[k], -c.fLimit, c.fLimit);
      if (!bControlled) {
        EXPECT_NEAR(afNow[k], afStart[k], 1e-5f);
      } else if (c.s == 0.0f) {
        EXPECT_NEAR(afNow[k], fClampedStart, 1e-5f);
      } else {
        EXPECT_LE(std::fabs(afNow[k] - fClampedStart), 3.0f * c.s + 1e-5f);
        EXPECT_LE(std::fabs(afNow[k]), c.fLimit + 1e-5f);
      }
    }
    if (c.ulFlags == 7 && c.s == 10.0f && c.fLimit > 3.0f) {
      // Free: the bone's length points at the target from its frame.
      const Vector3f vDir = Rotate(ike.ike_qvEnvelope.q, Vector3f{0, 0, -1});
      const Vector3f vWant = Normalize(c.vTarget - Vector3f{0, 0, -1});
      EXPECT_NEAR(Length(vDir - vWant), 0.0f, 1e-3f);
    }
  }
}

TEST_F(MdlIK, ATwoBoneChainBendsToReachATargetWithinItsLength) {
  // Both bones one long, hanging straight down from the origin: every target nearer than 2 is
  // reachable, and the chain must bend at its middle joint to reach it.
  const struct {
    const char* strWhat;
    Vector3f vTarget;
  } acases[] = {
      {"to the side and up", {0.0f, 1.2f, -1.0f}},
      {"near the shoulder", {0.3f, 0.4f, -0.5f}},
      {"almost straight", {0.0f, 0.1f, -1.95f}},
      {"off every axis", {0.8f, -0.6f, -0.9f}},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strWhat);
    CModelInstance* pmi = NewArm();
    CIKMotionHandler ik;
    ik.SetupIKMotionHandler(pmi, Id("Upper"), Id("Lower"));
    ASSERT_EQ(ik.ikmh_aikeEnvelopeData.Count(), 2);
    const QuatVect qvWorld{Quaternion4f::Identity(), {0, 0, 0}};
    // A bone stops turning once the chain's end lies within the alignment distance of the
    // target (the square root of 0.00099982438); a game calls ApplyIK every frame, and ten
    // frames bring the end there from the straight start.
    for (INDEX iCall = 0; iCall < 10; iCall++) ik.ApplyIK(QuatVect{Quaternion4f::Identity(), c.vTarget}, 10.0f);
    EXPECT_LE(Length(ChainEnd(ik, qvWorld) - c.vTarget), 0.03162f);
    // The lower bone bent against the upper one.
    const Vector3f vUpper = Rotate(ik.ikmh_aikeEnvelopeData[1].ike_qvEnvelope.q, Vector3f{0, 0, -1});
    const Vector3f vLower = Rotate(ik.ikmh_aikeEnvelopeData[1].ike_qvEnvelope.q * ik.ikmh_aikeEnvelopeData[0].ike_qvEnvelope.q, Vector3f{0, 0, -1});
    EXPECT_LT(Dot(vUpper, vLower), 0.9999f);
  }
}

TEST_F(MdlIK, EvaluationHandsOutTheChainsPlacementsForItsBonesOnly) {
  CModelInstance* pmi = NewArm();
  CIKMotionHandler ik;
  ik.SetupIKMotionHandler(pmi, Id("Upper"), Id("Lower"));
  ik.ApplyIK(QuatVect{Quaternion4f::Identity(), {0, -1, -1}}, 10.0f);
  CEvaluationQuery eq;
  eq.eq_aidEnvelopes.Push() = Id("Lower");
  eq.eq_aidEnvelopes.Push() = Id("Other");
  eq.eq_apePositions.Push(2);
  eq.eq_areRotations.Push(2);
  eq.eq_apePositions[1].er_vResult = {7, 7, 7};
  EXPECT_TRUE(ik.Evaluate(eq));
  EXPECT_EQ(eq.eq_apePositions[0].er_vResult.z, ik.ikmh_aikeEnvelopeData[0].ike_qvEnvelope.v.z);
  EXPECT_EQ(eq.eq_areRotations[0].er_vResult.x, ik.ikmh_aikeEnvelopeData[0].ike_qvEnvelope.q.x);
  EXPECT_EQ(eq.eq_apePositions[1].er_vResult.x, 7.0f);
  CEvaluationQuery eqNone;
  eqNone.eq_aidEnvelopes.Push() = Id("Other");
  eqNone.eq_apePositions.Push(1);
  EXPECT_FALSE(ik.Evaluate(eqNone));
  // Attached to the queue, the chain's placements replace the bones' rest in the precache.
  aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ik, 0);
  Matrix34f m;
  ASSERT_TRUE(mdlGetBoneAbsolutePlacement(pmi, Id("Lower"), m));
  const Vector3f vDir = Normalize(Vector3f{-m.m02, -m.m12, -m.m22});  // the bone's -z
  const Vector3f vExpected = Rotate(ik.ikmh_aikeEnvelopeData[1].ike_qvEnvelope.q * ik.ikmh_aikeEnvelopeData[0].ike_qvEnvelope.q, Vector3f{0, 0, -1});
  EXPECT_NEAR(Length(vDir - vExpected), 0.0f, 1e-4f);
  aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ik);
}

}  // namespace
}  // namespace mdldraw
