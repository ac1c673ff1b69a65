// Destruction placement distributions: the draws of each rule in their order against the
// generator's formula, the shapes the rules give, the normal rules, the declared defaults and
// the centre placed against a model renderable's bone.
#include <cmath>

#include "MdlDrawSupport.h"
#include "models/DfxDistribution.h"
#include "renderer/renderables/ModelRenderable.h"

namespace {

using namespace DrovaneEngine;

// The generator's step, written out: the numbers every rule must consume in order.
struct CRandomModel {
  ULONG rm_ul1, rm_ul2;
  FLOAT Next() {
    // The low bit XORed with bit 3 becomes the new top bit and the rest moves down by one, so 1
    // becomes 0x80000000. The shift by 31 counts on a 32-bit ULONG to drop the other bits.
    rm_ul2 = ((rm_ul2 ^ (rm_ul2 >> 3)) << 31) | (rm_ul2 >> 1);
    rm_ul1 = rm_ul1 * 1220703125u;
    // The product is taken in double and rounded to FLOAT last. The largest XOR, 4294967295, then
    // rounds up to exactly 1.0, so the range includes 1.
    return FLOAT(double(rm_ul1 ^ rm_ul2) * (1.0 / 4294967296.0));
  }
};

class DfxDistributionTest : public mdldraw::CMdlPrecacheFixture {
 protected:
  void SetUp() override {
    CMdlPrecacheFixture::SetUp();
    mdModuleDeclareBeg("Engine");
    mdDeclareDFXDistributionBox();
    mdDeclareDFXDistributionLine();
    mdDeclareDFXDistributionSphere();
    mdModuleDeclareEnd();
    Seed(0x12345678u, 0x9ABCDEF1u);
  }
  // The engine's generator and the model start from the same two numbers. From then on both must
  // take the same count of draws, or later comparisons fail.
  void Seed(ULONG ul1, ULONG ul2) {
    mth_ulRandom1 = ul1;
    mth_ulRandom2 = ul2;
    dt_rm = {ul1, ul2};
  }
  CRandomModel dt_rm{1, 1};
};

Vector3f OutwardAxis(const Quaternion4f& q) { return Rotate(q, {0.0f, 0.0f, -1.0f}); }

void ExpectNear(const Vector3f& a, const Vector3f& b, FLOAT fTolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, fTolerance);
  EXPECT_NEAR(a.y, b.y, fTolerance);
  EXPECT_NEAR(a.z, b.z, fTolerance);
}
void ExpectSameRotation(const Quaternion4f& a, const Quaternion4f& b) {
  // q and -q are the same rotation, so the sign of the dot product is dropped and 1 means equal.
  const FLOAT fDot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  EXPECT_NEAR(std::fabs(fDot), 1.0f, 1e-5f);
}

TEST_F(DfxDistributionTest, TheGeneratorFollowsItsFormulaFromAFixedSeed) {
  // A golden sequence: the first values from the seed, and the same ones by the formula.
  const FLOAT afGolden[] = {dt_rm.Next(), dt_rm.Next(), dt_rm.Next(), dt_rm.Next(), dt_rm.Next()};
  for (FLOAT fExpected : afGolden) {
    EXPECT_EQ(mthRndF(), fExpected);
    EXPECT_GE(fExpected, 0.0f);
    EXPECT_LE(fExpected, 1.0f);
  }
  Seed(1, 1);
  // From 1 and 1 the first state becomes 1220703125 and the second 0x80000000, which gives about
  // 0.784.
  EXPECT_EQ(mthRndF(), FLOAT(double(1220703125u ^ 0x80000000u) / 4294967296.0));
}

TEST_F(DfxDistributionTest, TheDisturbanceDrawsHeadingPitchBankingInOrder) {
  CDisturbOrientation d;
  d.do_fHMin = 10.0f;
  d.do_fHMax = 50.0f;
  d.do_fPMin = -20.0f;
  d.do_fPMax = 20.0f;
  d.do_fBMin = 5.0f;
  d.do_fBMax = 6.0f;
  // Declarators in one statement run from left to right, so the draws are in a fixed order; as
  // arguments of one function call they would not be.
  const FLOAT u1 = dt_rm.Next(), u2 = dt_rm.Next(), u3 = dt_rm.Next();
  // Each angle is minimum + draw * (maximum - minimum) in degrees: a draw of 0.5 gives heading 30,
  // pitch 0 and banking 5.5.
  const Quaternion4f qExpected = mthEulerToQuaternion(
      {(10.0f + u1 * 40.0f) * DFX_DEG2RAD, (-20.0f + u2 * 40.0f) * DFX_DEG2RAD, (5.0f + u3 * 1.0f) * DFX_DEG2RAD});
  ExpectSameRotation(d.GetDisturbedOrientation(), qExpected);
  // All-zero ranges leave a rule's rotation as it is (and still take three numbers).
  CDFXDistributionSphere dfx;
  dfx.dfxds_bResetOrientation = FALSE;
  Seed(7, 9);
  const FLOAT h = dt_rm.Next() * 360.0f, p = -90.0f + dt_rm.Next() * 180.0f;
  dt_rm.Next();
  const QuatVect qv = dfx.GetRelPlacementFromDistributionCenter(0);
  ExpectSameRotation(qv.q, mthEulerToQuaternion({h * DFX_DEG2RAD, p * DFX_DEG2RAD, 0.0f}));
  for (INDEX i = 0; i < 3; i++) dt_rm.Next();
  // Six numbers are used up by now, so a disturbance that skipped its draws would leave the engine
  // three behind the model.
  EXPECT_EQ(mthRndF(), dt_rm.Next());
}

TEST_F(DfxDistributionTest, LinePlacementsAlongTheAxis) {
  // With several placements x is length * (i / (count - 1) - 0.5), so three on a length of 10 lie
  // at -5, 0 and 5. A single placement has no spacing: it takes no jitter number, hence two draws
  // in place of three, and its x is 0.5 at either length.
  struct {
    INDEX ctPlacements;
    FLOAT fLength;
    INDEX iPlacement;
    FLOAT fExpectedX;
    INDEX ctDraws;  // numbers one placement takes (jitter, angle, radius)
  } aCases[] = {
      {1, 10.0f, 0, 0.5f, 2}, {1, 100.0f, 0, 0.5f, 2}, {3, 10.0f, 0, -5.0f, 3},
      {3, 10.0f, 1, 0.0f, 3}, {3, 10.0f, 2, 5.0f, 3},
  };
  for (const auto& c : aCases) {
    Seed(0xCAFEu, 0xBEEFu);
    CDFXDistributionLine dfx;
    dfx.dfxdl_ctPlacements = c.ctPlacements;
    dfx.dfxdl_fLength = c.fLength;
    EXPECT_EQ(dfx.CountPlacements(), c.ctPlacements);
    const QuatVect qv = dfx.GetRelPlacementFromDistributionCenter(c.iPlacement);
    EXPECT_FLOAT_EQ(qv.v.x, c.fExpectedX) << c.ctPlacements << " " << c.iPlacement;
    EXPECT_EQ(qv.v.y, 0.0f);
    EXPECT_EQ(qv.v.z, 0.0f);
    // After the rule's own numbers come the disturbance's three.
    for (INDEX i = 0; i < c.ctDraws + 3; i++) dt_rm.Next();
    EXPECT_EQ(mthRndF(), dt_rm.Next()) << c.ctPlacements;
  }
}

TEST_F(DfxDistributionTest, LineJitterRadiusAngleAndNormal) {
  CDFXDistributionLine dfx;
  dfx.dfxdl_ctPlacements = 5;
  dfx.dfxdl_fLength = 8.0f;
  dfx.dfxdl_fRadius = 2.0f;
  dfx.dfxdl_fAngleMin = 30.0f;
  dfx.dfxdl_fAngleMax = 90.0f;
  dfx.dfxdl_fRndOffsetRatio = 0.5f;
  dfx.dfxdl_bResetOrientation = FALSE;
  const FLOAT uJitter = dt_rm.Next(), uAngle = dt_rm.Next(), uRadius = dt_rm.Next();
  // Placement 3 of 5 lies at 8 * (3/4 - 1/2) = 2, with 8 / 4 = 2 between neighbours. The jitter
  // reaches half the ratio times that spacing to each side, 0.25 * 2 = 0.5, so x stays between 1.5
  // and 2.5.
  const FLOAT a = 8.0f * (3.0f / 4.0f - 0.5f) + 2.0f * (uJitter - 0.5f) * 0.5f;
  const FLOAT fAngle = (30.0f + uAngle * 60.0f) * DFX_DEG2RAD;
  const FLOAT r = uRadius * 2.0f;
  const QuatVect qv = dfx.GetRelPlacementFromDistributionCenter(3);
  // The piece sits at the radius from the X axis, pitched by the drawn angle.
  ExpectNear(qv.v, {a, std::sin(fAngle) * r, -std::cos(fAngle) * r});
  ExpectSameRotation(qv.q, mthEulerToQuaternion({0.0f, fAngle, 0.0f}));
  // The disturbance's three draws lie between the placement and the normal and have to be skipped
  // in the model.
  for (INDEX i = 0; i < 3; i++) dt_rm.Next();
  // The normal takes a fresh angle, whatever it is asked about.
  const FLOAT fNormalAngle = (30.0f + dt_rm.Next() * 60.0f) * DFX_DEG2RAD;
  ExpectNear(dfx.GetNormalDirection({100, 100, 100}, QuatVect::Identity()),
             {0.0f, std::sin(fNormalAngle), -std::cos(fNormalAngle)});
}

TEST_F(DfxDistributionTest, BoxStaysInsideAndTurnsPiecesOutward) {
  CDFXDistributionBox dfx;
  dfx.dfxdb_vSize = {4.0f, 2.0f, 6.0f};
  for (BOOL bReset : {TRUE, FALSE}) {
    dfx.dfxdl_bResetOrientation = bReset;
    for (INDEX i = 0; i < 200; i++) {
      const QuatVect qv = dfx.GetRelPlacementFromDistributionCenter(i);
      // The size is the full edge, so each coordinate stays within half of it: 2, 1 and 3.
      EXPECT_LE(std::fabs(qv.v.x), 2.0f);
      EXPECT_LE(std::fabs(qv.v.y), 1.0f);
      EXPECT_LE(std::fabs(qv.v.z), 3.0f);
      if (bReset) {
        ExpectSameRotation(qv.q, Quaternion4f::Identity());
        continue;
      }
      const Vector3f d = Normalize(qv.v);
      if (std::fabs(d.y) > 0.99f) continue;  // straight up or down: heading 0
      ExpectNear(OutwardAxis(qv.q), d, 1e-4f);
    }
  }
  // A point at the centre keeps the identity even without the reset.
  dfx.dfxdb_vSize = {0.0f, 0.0f, 0.0f};
  // The last pass of the loop left the reset off. With no size the point has no direction from the
  // centre to turn to.
  const QuatVect qv = dfx.GetRelPlacementFromDistributionCenter(0);
  ExpectSameRotation(qv.q, Quaternion4f::Identity());
  ExpectNear(qv.v, {0.0f, 0.0f, 0.0f});
}

TEST_F(DfxDistributionTest, SphereDefaultsStayInTheirRanges) {
  CDFXDistributionSphere dfx;
  EXPECT_EQ(dfx.CountPlacements(), 5);
  for (INDEX i = 0; i < 200; i++) {
    const FLOAT h = dt_rm.Next() * 360.0f, p = -90.0f + dt_rm.Next() * 180.0f, r = dt_rm.Next() * 5.0f;
    // The model skips the disturbance's draws in each pass; without this it would drift three
    // numbers further from the engine with each one.
    for (INDEX j = 0; j < 3; j++) dt_rm.Next();
    const QuatVect qv = dfx.GetRelPlacementFromDistributionCenter(i);
    EXPECT_NEAR(Length(qv.v), r, 1e-4f);
    EXPECT_LE(Length(qv.v), 5.0f + 1e-4f);
    ExpectNear(qv.v, OutwardAxis(mthEulerToQuaternion({h * DFX_DEG2RAD, p * DFX_DEG2RAD, 0.0f})) * r, 1e-4f);
  }
}

TEST_F(DfxDistributionTest, BaseNormalAndPlacement) {
  CDFXDistribution dfx;
  EXPECT_EQ(dfx.CountPlacements(), 1);
  // Index 3 is past the one placement, and the base still answers with the identity.
  const QuatVect qvId = dfx.GetRelPlacementFromDistributionCenter(3);
  EXPECT_EQ(qvId.q.w, 1.0f);
  // Coincident point: the placement's outward axis; (0, 0, -1) for the identity.
  ExpectNear(dfx.GetNormalDirection({1, 2, 3}, QuatVect{Quaternion4f::Identity(), {1, 2, 3}}), {0, 0, -1});
  const Quaternion4f q = mthEulerToQuaternion({0.7f, 0.3f, 0.2f});
  ExpectNear(dfx.GetNormalDirection({0, 0, 0}, QuatVect{q, {0, 0, 0}}), OutwardAxis(q));
  // The normal points from the given point towards the placement, here (0, 0, 4) scaled to (0, 0,
  // 1), and the rotation q plays no part while the two differ.
  ExpectNear(dfx.GetNormalDirection({1, 0, 0}, QuatVect{q, {1, 0, 4}}), {0, 0, 1});
  // Nothing of the base draws a number.
  EXPECT_EQ(mthRndF(), dt_rm.Next());
}

TEST_F(DfxDistributionTest, DeclaredDefaultsAndDisplayNames) {
  struct {
    const char* strClass;
    const char* strDisplay;
  } aCases[] = {{"CDFXDistribution", "Normal distribution"},
                {"CDFXDistributionBox", "Box distribution"},
                {"CDFXDistributionLine", "Line distribution"},
                {"CDFXDistributionSphere", "Sphere distribution"}};
  for (const auto& c : aCases) {
    CDataType* pdt = mdFindByName(c.strClass);
    ASSERT_NE(pdt, nullptr) << c.strClass;
    EXPECT_STREQ(strConvertIDToString(pdt->GetDisplayName()), c.strDisplay);
  }
  CDFXDistributionLine dfxl;
  EXPECT_EQ(dfxl.dfxdl_fLength, 10.0f);
  EXPECT_EQ(dfxl.dfxdl_fAngleMax, 360.0f);
  EXPECT_EQ(dfxl.dfxd_idBoneName, _st_idInvalid);
  CDFXDistributionBox dfxb;
  EXPECT_EQ(dfxb.dfxdb_vSize.y, 10.0f);
  EXPECT_TRUE(dfxb.dfxdl_bResetOrientation);
  // Copies are member-wise.
  dfxl.dfxdl_fRadius = 3.0f;
  CDFXDistributionLine dfxlCopy(dfxl);
  EXPECT_EQ(dfxlCopy.dfxdl_fRadius, 3.0f);
}

TEST_F(DfxDistributionTest, CentreAgainstTheRenderablesBone) {
  Ptr<CSkeleton> pskl = mdldraw::NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Arm", "Root", {1, 2, 3}}});
  Ptr<CModelConfiguration> pmc = mdldraw::NewConfig({}, pskl.Get());
  CModelRenderable mr;
  mr.SetModel(pmc.Get());
  CDFXDistribution dfx;
  dfx.dfxd_qvRelPlacement = QuatVect{mthEulerToQuaternion({0.4f, 0.0f, 0.0f}), {0.25f, -1.0f, 0.5f}};
  // Without a bone, or without a renderable, the stored placement comes back bit for bit.
  for (CModelRenderable* pmr : {&mr, static_cast<CModelRenderable*>(nullptr)}) {
    const QuatVect qv = dfx.GetDistributionRelPlacement(pmr);
    // The bone name is still invalid here. Comparing bytes also catches a pass through an identity
    // transform, which could change rounding or the sign of a zero.
    EXPECT_EQ(std::memcmp(&qv, &dfx.dfxd_qvRelPlacement, sizeof(qv)), 0);
  }
  dfx.dfxd_idBoneName = anitest::Id("Arm");
  for (const Vector3f& vStretch : {Vector3f{1, 1, 1}, Vector3f{2, 2, 2}}) {
    mr.SetStretch(vStretch);
    const Matrix34f mBone = mr.GetBoneRelativePlacement(anitest::Id("Arm"));
    // The bone matrix carries the stretch in its translation, so that is divided out per axis
    // before the stored offset is added unstretched.
    const Vector3f vBone = {mBone.m03 / vStretch.x, mBone.m13 / vStretch.y, mBone.m23 / vStretch.z};
    const QuatVect qv = dfx.GetDistributionRelPlacement(&mr);
    ExpectNear(qv.v, vBone + Rotate(mthMatrixToQuatVect(mBone).q, dfx.dfxd_qvRelPlacement.v), 1e-4f);
    ExpectSameRotation(qv.q, dfx.dfxd_qvRelPlacement.q);
  }
  // With a unit stretch, Set is Get's inverse.
  mr.SetStretch({1, 1, 1});
  const QuatVect qvModel = {mthEulerToQuaternion({-0.3f, 0.2f, 0.1f}), {4.0f, 5.0f, -6.0f}};
  dfx.SetDistributionRelPlacement(qvModel, &mr);
  // Set turns a model-space placement into one relative to the bone and stores it; reading it back
  // through Get checks both without knowing the stored values.
  const QuatVect qvBack = dfx.GetDistributionRelPlacement(&mr);
  ExpectNear(qvBack.v, qvModel.v, 1e-4f);
  ExpectSameRotation(qvBack.q, qvModel.q);
}

}  // namespace
