// Tests of the cylinder colliders: the cylinder reading and its octagons; cylinders under,
// beside and touching boxes; capsules across caps, against sides and on rims; stacked, turned,
// side-by-side, crossed and rim-to-rim cylinders; the flags and the test-only mode of each; and
// degenerate cylinders, which must never crash or hand on a contact with a NaN.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/Console.h"
#include "collision/colliders/CylinderColliders.h"
#include "collision/colliders/SphereColliders.h"
#include "tests/collision/CcdJudge.h"
#include "tests/collision/CollisionTestSupport.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

constexpr FLOAT PI = 3.14159265f;
const FLOAT CORNER = 1.0f / std::cos(PI / 8);  // octagon corner over radius, 1.0824

QuatVect Turned(FLOAT x, FLOAT y, FLOAT z, const Vector3f& vAxis, FLOAT fAngle) {
  return QuatVect{mthAxisAngleToQuaternion({vAxis.x, vAxis.y, vAxis.z, fAngle}), Vector3f{x, y, z}};
}

FLOAT Radial(const Vector3f& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

class CldCylinderTest : public CCollisionTest {
 protected:
  void SetUp() override {
    CCollisionTest::SetUp();
    cldRegisterAllColliders();
  }
  void Collide(CHull* phuA, CHull* phuB) {
    Contacts().clear();
    cldSetCurrentPair(phuA, phuB);
    cld_bHullsIntersect = FALSE;
    cldCollidePrimitivePrimitive(phuA, phuB);
  }
  void ExpectOnlyTested(CPrimitiveHull* phuA, CPrimitiveHull* phuB) {
    cld_bDoNotGenerateContacts = TRUE;
    Collide(phuA, phuB);
    cld_bDoNotGenerateContacts = FALSE;
    EXPECT_TRUE(cld_bHullsIntersect);
    EXPECT_TRUE(Contacts().empty());
    EXPECT_FALSE(phuA->as_ulFlags & ASF_WASTESTED);
    EXPECT_FALSE(phuB->as_ulFlags & ASF_WASTESTED);
    cld_bHullsIntersect = FALSE;
  }
  // Every contact lies on both shapes (octagon corners up to 8.3 % of a cylinder's radius out)
  // with a depth of at least 0 and at most fMaxDepth.
  void ExpectContactsOnBoth(CPrimitiveHull* phuA, CPrimitiveHull* phuB, FLOAT fMaxDepth) {
    const cldjudge::CShape shA = cldjudge::MakeShape(phuA->hu_pdPrimitive, phuA->as_qvAbsPlacement);
    const cldjudge::CShape shB = cldjudge::MakeShape(phuB->hu_pdPrimitive, phuB->as_qvAbsPlacement);
    for (const CContact& c : Contacts()) {
      EXPECT_LE(cldjudge::DistanceTo(shA, c.vPoint), cldjudge::PointTolerance(shA));
      EXPECT_LE(cldjudge::DistanceTo(shB, c.vPoint), cldjudge::PointTolerance(shB));
      EXPECT_GE(c.fDepth, 0.0f);
      EXPECT_LE(c.fDepth, fMaxDepth + 1e-4f);
    }
  }
  FLOAT MaxDepth() const {
    FLOAT f = 0.0f;
    for (const CContact& c : Contacts()) f = std::fmax(f, c.fDepth);
    return f;
  }
  CPrimitiveHull* Cylinder(FLOAT fRadius, FLOAT fHeight, const QuatVect& qv) {
    return NewPrimitive(Prim(PRT_CYLINDER, 2 * fRadius, fHeight), qv);
  }
  CPrimitiveHull* Box(FLOAT x, FLOAT y, FLOAT z, const QuatVect& qv) { return NewPrimitive(Prim(PRT_BOX, x, y, z), qv); }
  CPrimitiveHull* Capsule(FLOAT fRadius, FLOAT fLength, const QuatVect& qv) {
    return NewPrimitive(Prim(PRT_CAPSULE, 2 * fRadius, fLength), qv);
  }
};

// ---------------------------------------------------------------------------------------------

class CldCylinderConventionsTest : public CldCylinderTest {};

TEST_F(CldCylinderConventionsTest, TheOctagonIsCircumscribedAboutTheRim) {
  const Vector3f* avN = cldRimOctagonNormals();
  const Vector3f* avC = cldRimOctagonCorners();
  ExpectVec(avN[0], -std::sin(PI / 8), 0, -std::cos(PI / 8), 1e-6f);
  for (INDEX k = 0; k < 8; k++) {
    EXPECT_NEAR(Dot(avN[k], avN[k]), 1.0f, 1e-6f);
    EXPECT_NEAR(std::sqrt(Dot(avC[k], avC[k])), CORNER, 1e-5f);
    // Corner k lies where the side planes k and k + 1 meet (at unit radius).
    EXPECT_NEAR(Dot(avN[k], avC[k]) + 1.0f, 0.0f, 1e-5f) << k;
    EXPECT_NEAR(Dot(avN[(k + 1) % 8], avC[k]) + 1.0f, 0.0f, 1e-5f) << k;
  }
}

TEST_F(CldCylinderConventionsTest, ExtentsAndANonUnitQuaternion) {
  // A quaternion scaled by 3 reads as its rotation: the axis stays unit, so the extents, which
  // assume a unit axis, are those of the turned cylinder.
  const Quaternion4f q = mthAxisAngleToQuaternion({0, 0, 1, PI / 2});
  CPrimitiveHull* phu = Cylinder(0.5f, -2.0f, QuatVect{Quaternion4f{3 * q.x, 3 * q.y, 3 * q.z, 3 * q.w}, {1, 2, 3}});
  CCylinder C;
  C.SetUp(phu);
  ExpectVec(C.cy_vAxis, -1, 0, 0, 1e-6f);
  EXPECT_EQ(C.cy_fHeight, 2.0f);  // a negative size acts like a positive one
  struct {
    Vector3f n;
    FLOAT fExtent;
  } aCase[] = {
      {{1, 0, 0}, 1.0f},
      {{0, 1, 0}, 0.5f},
      {{0, 0, -1}, 0.5f},
      {{std::sqrt(0.5f), std::sqrt(0.5f), 0}, std::sqrt(0.5f) * 1.5f},
  };
  for (const auto& c : aCase) {
    EXPECT_NEAR(C.Extent(c.n), c.fExtent, 1e-6f);
  }
  // The same cylinder on a box through its scaled quaternion and through the unit one: the
  // same contacts.
  CPrimitiveHull* phuBox = Box(4, 1, 4, At(1, 2 + 0.49f + 0.5f, 3));
  Collide(phu, phuBox);
  const std::vector<CContact> acScaled = Contacts();
  phu->SetAbsPlacement(QuatVect{q, {1, 2, 3}});
  Collide(phu, phuBox);
  ASSERT_EQ(acScaled.size(), Contacts().size());
  ASSERT_EQ(acScaled.size(), 2u);
  for (size_t i = 0; i < acScaled.size(); i++) {
    ExpectVec(acScaled[i].vPoint, Contacts()[i].vPoint.x, Contacts()[i].vPoint.y, Contacts()[i].vPoint.z);
    EXPECT_NEAR(acScaled[i].fDepth, 0.01f, 1e-5f);
  }
}

// ---------------------------------------------------------------------------------------------

class CldCylinderBoxTest : public CldCylinderTest {};

TEST_F(CldCylinderBoxTest, AStandingCylinderUnderALargeBoxGetsTheOctagonsCorners) {
  CPrimitiveHull* phuCyl = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  CPrimitiveHull* phuBox = Box(4, 1, 4, At(0, 0.99f, 0));
  for (const BOOL bBoxFirst : {FALSE, TRUE}) {
    bBoxFirst ? Collide(phuBox, phuCyl) : Collide(phuCyl, phuBox);
    EXPECT_TRUE(cld_bHullsIntersect);
    ASSERT_EQ(Contacts().size(), 8u);
    for (const CContact& c : Contacts()) {
      ExpectVec(c.vNormal, 0, 1, 0, 1e-6f);  // from the cylinder toward the box, either order
      EXPECT_NEAR(c.vPoint.y, 0.49f, 1e-5f);
      EXPECT_NEAR(Radial(c.vPoint), 0.5f * CORNER, 1e-5f);
      EXPECT_NEAR(c.fDepth, 0.01f, 1e-5f);
      EXPECT_EQ(c.ulFlags, 0u);
    }
  }
  EXPECT_TRUE(phuCyl->as_ulFlags & ASF_WASTESTED);
  EXPECT_TRUE(phuBox->as_ulFlags & ASF_WASTESTED);
  // Under a small box the face's own corners stay: the square fits inside the octagon.
  CPrimitiveHull* phuSmall = Box(0.4f, 1, 0.4f, At(0, 0.99f, 0));
  Collide(phuCyl, phuSmall);
  ASSERT_EQ(Contacts().size(), 4u);
  for (const CContact& c : Contacts()) {
    EXPECT_NEAR(std::fabs(c.vPoint.x), 0.2f, 1e-5f);
    EXPECT_NEAR(std::fabs(c.vPoint.z), 0.2f, 1e-5f);
  }
}

TEST_F(CldCylinderBoxTest, ABoxAgainstTheSideGetsTwoContactsClippedToItsHeight) {
  // Plain, and turned about the vertical so one box axis is the cylinder's (its cross-product
  // axis is skipped): the same two contacts.
  for (const FLOAT fTurn : {0.0f, PI / 2}) {
    CPrimitiveHull* phuCyl = Cylinder(0.5f, 2.0f, At(0, 0, 0));
    const FLOAT fHalfX = 0.5f * (std::cos(fTurn) + std::sin(fTurn));  // the turned box's reach in x
    CPrimitiveHull* phuBox = Box(1, 0.5f, 1, Turned(0.48f + fHalfX, 0.3f, 0, {0, 1, 0}, fTurn));
    Collide(phuCyl, phuBox);
    ASSERT_EQ(Contacts().size(), 2u) << fTurn;
    ExpectVec(Contacts()[0].vPoint, 0.5f, 0.55f, 0, 1e-5f);
    ExpectVec(Contacts()[1].vPoint, 0.5f, 0.05f, 0, 1e-5f);
    for (const CContact& c : Contacts()) {
      ExpectVec(c.vNormal, 1, 0, 0, 1e-5f);
      EXPECT_NEAR(c.fDepth, 0.02f, 1e-5f);
    }
  }
}

TEST_F(CldCylinderBoxTest, TouchingIntersectsAndEqualOverlapsKeepTheEarlierAxis) {
  // Exactly touching the side: intersecting with overlap 0.
  CPrimitiveHull* phuCyl = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  Collide(phuCyl, Box(1, 1, 1, At(1, 0, 0)));
  EXPECT_TRUE(cld_bHullsIntersect);
  ASSERT_EQ(Contacts().size(), 2u);
  for (const CContact& c : Contacts()) EXPECT_EQ(c.fDepth, 0.0f);
  // A box over the rim, 0.1 into the cylinder along x and along y: the box's x axis (number
  // 1) ties with the cylinder's axis (number 4) and wins, so the contacts are side contacts.
  Collide(phuCyl, Box(1, 1, 1, At(0.9f, 0.9f, 0)));
  ASSERT_EQ(Contacts().size(), 2u);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 1, 0, 0, 0);
    EXPECT_NEAR(c.fDepth, 0.1f, 1e-5f);
    EXPECT_NEAR(c.vPoint.x, 0.5f, 1e-6f);
  }
  EXPECT_NEAR(Contacts()[0].vPoint.y, 0.5f, 1e-6f);
  EXPECT_NEAR(Contacts()[1].vPoint.y, 0.4f, 1e-6f);
  // Apart by 0.001: nothing, and the flag stays down.
  Collide(phuCyl, Box(1, 1, 1, At(1.001f, 0, 0)));
  EXPECT_FALSE(cld_bHullsIntersect);
  EXPECT_TRUE(Contacts().empty());
}

TEST_F(CldCylinderBoxTest, SideContactsLieInTheBoxAndNeverSink) {
  // Boxes turned every way around and over a cylinder's side and rim, 0.02 into it: each
  // intersecting pair gets a contact, and every contact lies on both shapes with a depth that
  // is not made up (an end outside the box is no contact; a side line the box's faces cut away
  // entirely gives its point nearest the box).
  CPrimitiveHull* phuCyl = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  std::mt19937 rng(7);
  INDEX ctIntersecting = 0;
  for (INDEX i = 0; i < 300; i++) {
    const Quaternion4f qBox = cldjudge::RandomRotation(rng);
    const FLOAT fAngle = 2 * PI * FLOAT(i) / 300;
    const FLOAT fHeight = -0.7f + 1.4f * FLOAT(i % 17) / 16;  // beside the side and over the rims
    const Vector3f vDir = cldjudge::cldjudgeUnit({std::cos(fAngle), fHeight, std::sin(fAngle)});
    const CPrimitiveDesc pdBox = Prim(PRT_BOX, 0.6f, 0.3f, 0.9f);
    const FLOAT fTouch = cldjudge::TouchDistance(phuCyl->hu_pdPrimitive, phuCyl->as_qvAbsPlacement, pdBox, qBox, vDir);
    CPrimitiveHull* phuBox = NewPrimitive(pdBox, QuatVect{qBox, vDir * (fTouch - 0.02f)});
    Collide(phuCyl, phuBox);
    if (cld_bHullsIntersect) {
      ctIntersecting++;
      EXPECT_FALSE(Contacts().empty()) << i;
      ExpectContactsOnBoth(phuCyl, phuBox, 0.1f);
    }
  }
  EXPECT_GT(ctIntersecting, 290);
}

TEST_F(CldCylinderBoxTest, FlagsAreTheCylindersAndTestOnlyModeEmitsNothing) {
  CPrimitiveHull* phuCyl = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  CPrimitiveHull* phuBox = Box(4, 1, 4, At(0, 0.99f, 0));
  phuBox->hu_bUseRollingFriction = TRUE;
  Collide(phuCyl, phuBox);
  ASSERT_FALSE(Contacts().empty());
  for (const CContact& c : Contacts()) EXPECT_EQ(c.ulFlags, 0u);
  phuBox->hu_bUseRollingFriction = FALSE;
  phuCyl->hu_bUseRollingFriction = TRUE;
  Collide(phuBox, phuCyl);
  ASSERT_FALSE(Contacts().empty());
  for (const CContact& c : Contacts()) EXPECT_EQ(c.ulFlags, 1u);
  phuCyl->RemoveTested();
  phuBox->RemoveTested();
  ExpectOnlyTested(phuCyl, phuBox);
}

// ---------------------------------------------------------------------------------------------

class CldCylinderCapsuleTest : public CldCylinderTest {
 protected:
  // A capsule lying along x.
  CPrimitiveHull* Lying(FLOAT fRadius, FLOAT fLength, FLOAT x, FLOAT y, FLOAT z) {
    return Capsule(fRadius, fLength, Turned(x, y, z, {0, 0, 1}, PI / 2));
  }
};

TEST_F(CldCylinderCapsuleTest, ACapsuleAcrossTheTopCapTouchesAtTheRimCrossings) {
  CPrimitiveHull* phuCyl = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  CPrimitiveHull* phuCap = Lying(0.1f, 2.0f, 0, 0.58f, 0);
  for (const BOOL bCapsuleFirst : {FALSE, TRUE}) {
    bCapsuleFirst ? Collide(phuCap, phuCyl) : Collide(phuCyl, phuCap);
    ASSERT_EQ(Contacts().size(), 2u);
    for (const CContact& c : Contacts()) {
      ExpectVec(c.vNormal, 0, 1, 0, 1e-6f);
      EXPECT_NEAR(std::fabs(c.vPoint.x), 0.5f, 1e-5f);
      EXPECT_NEAR(c.vPoint.y, 0.48f, 1e-5f);
      EXPECT_NEAR(c.fDepth, 0.02f, 1e-5f);
    }
  }
  // Off the centre and tilted 8°, sinking deeper at one end: the contacts stay where the line
  // crosses the rim (z = 0.3, so x = ±0.4), measured across the axis.
  CPrimitiveHull* phuTilted = Capsule(0.1f, 2.0f, Turned(0, 0.53f, 0.3f, {0, 0, 1}, PI / 2 - 8 * PI / 180));
  Collide(phuCyl, phuTilted);
  ASSERT_EQ(Contacts().size(), 2u);
  for (const CContact& c : Contacts()) {
    EXPECT_NEAR(Radial(c.vPoint), 0.5f, 0.002f);
    EXPECT_NEAR(c.vPoint.z, 0.3f, 0.03f);
    EXPECT_LE(c.vPoint.y, 0.5f);
  }
  EXPECT_NEAR(std::fabs(Contacts()[0].vPoint.x), 0.4f, 0.03f);
  EXPECT_NEAR(std::fabs(Contacts()[1].vPoint.x), 0.4f, 0.03f);
  ExpectContactsOnBoth(phuCyl, phuTilted, 0.2f);
}

TEST_F(CldCylinderCapsuleTest, AShortCapsuleAgainstTheSideTouchesAtItsLinesEnds) {
  CPrimitiveHull* phuCyl = Cylinder(0.5f, 2.0f, At(0, 0, 0));
  CPrimitiveHull* phuCap = Capsule(0.2f, 1.0f, At(0.67f, 0, 0));
  Collide(phuCyl, phuCap);
  ASSERT_EQ(Contacts().size(), 2u);
  ExpectVec(Contacts()[0].vPoint, 0.47f, 0.3f, 0, 1e-5f);
  ExpectVec(Contacts()[1].vPoint, 0.47f, -0.3f, 0, 1e-5f);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 1, 0, 0, 1e-6f);
    EXPECT_NEAR(c.fDepth, 0.03f, 1e-5f);
  }
}

TEST_F(CldCylinderCapsuleTest, AnEndWithinAHundredthOfTheCircleCountsAsInside) {
  CPrimitiveHull* phuCyl = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  // The capsule's inner segment spans 0.6 along x; its right end lies fOut beyond the rim.
  struct {
    FLOAT fOut;
    FLOAT fContactX;
  } aCase[] = {{0.005f, 0.505f}, {0.009f, 0.509f}, {0.03f, 0.5f}};
  for (const auto& c : aCase) {
    CPrimitiveHull* phuCap = Lying(0.1f, 0.8f, 0.2f + c.fOut, 0.58f, 0);
    Collide(phuCyl, phuCap);
    ASSERT_EQ(Contacts().size(), 2u) << c.fOut;
    EXPECT_NEAR(Contacts()[0].vPoint.x, c.fOut - 0.1f, 1e-5f) << c.fOut;
    EXPECT_NEAR(Contacts()[1].vPoint.x, c.fContactX, 1e-5f) << c.fOut;
    for (const CContact& k : Contacts()) EXPECT_NEAR(k.fDepth, 0.02f, 1e-5f);
  }
}

TEST_F(CldCylinderCapsuleTest, ACapsuleOnTheRimAloneStillGetsContacts) {
  // A standing capsule whose lower end sits on the rim from outside, 0.0293 deep along the
  // diagonal: none of the candidate axes runs that way and the near line of the best one
  // passes the circle by. The walk from the best candidate finds the diagonal, and the
  // contacts carry its depth, so the capsule neither sinks nor jumps.
  CPrimitiveHull* phuCyl = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  CPrimitiveHull* phuCap = Capsule(0.1f, 0.8f, At(0.55f, 0.85f, 0));
  Collide(phuCyl, phuCap);
  EXPECT_TRUE(cld_bHullsIntersect);
  ASSERT_FALSE(Contacts().empty());
  const FLOAT fDepth = 0.1f - 0.05f * std::sqrt(2.0f);
  EXPECT_NEAR(MaxDepth(), fDepth, 0.002f);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, std::sqrt(0.5f), std::sqrt(0.5f), 0, 0.01f);
  }
  ExpectContactsOnBoth(phuCyl, phuCap, fDepth);
}

TEST_F(CldCylinderCapsuleTest, FlagsAreEitherHullsAndTestOnlyModeEmitsNothing) {
  CPrimitiveHull* phuCyl = Cylinder(0.5f, 2.0f, At(0, 0, 0));
  CPrimitiveHull* phuCap = Capsule(0.2f, 1.0f, At(0.67f, 0, 0));
  for (const BOOL bCylinder : {FALSE, TRUE}) {
    phuCyl->hu_bUseRollingFriction = bCylinder;
    phuCap->hu_bUseRollingFriction = !bCylinder;
    Collide(phuCap, phuCyl);
    ASSERT_EQ(Contacts().size(), 2u);
    for (const CContact& c : Contacts()) EXPECT_EQ(c.ulFlags, 1u);
  }
  phuCyl->hu_bUseRollingFriction = phuCap->hu_bUseRollingFriction = FALSE;
  Collide(phuCyl, phuCap);
  for (const CContact& c : Contacts()) EXPECT_EQ(c.ulFlags, 0u);
  phuCyl->RemoveTested();
  phuCap->RemoveTested();
  ExpectOnlyTested(phuCyl, phuCap);
}

// ---------------------------------------------------------------------------------------------

class CldCylinderCylinderTest : public CldCylinderTest {};

TEST_F(CldCylinderCylinderTest, StackedCylindersMeetCapToCap) {
  CPrimitiveHull* phuLow = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  CPrimitiveHull* phuHigh = Cylinder(0.5f, 1.0f, At(0, 0.99f, 0));
  phuLow->hu_bUseRollingFriction = phuHigh->hu_bUseRollingFriction = TRUE;  // caps carry flags 0
  Collide(phuLow, phuHigh);
  ASSERT_EQ(Contacts().size(), 8u);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 0, 1, 0, 1e-6f);
    EXPECT_NEAR(Radial(c.vPoint), 0.5f * CORNER, 1e-5f);
    EXPECT_NEAR(c.vPoint.y, 0.49f, 1e-5f);  // the incident (upper) octagon's corners
    EXPECT_NEAR(c.fDepth, 0.01f, 1e-5f);
    EXPECT_EQ(c.ulFlags, 0u);
  }
  // Turned a little about the vertical: the two octagons cut each other, 16 corners.
  phuHigh->SetAbsPlacement(Turned(0, 0.99f, 0, {0, 1, 0}, 0.2f));
  Collide(phuLow, phuHigh);
  EXPECT_EQ(Contacts().size(), 16u);
  for (const CContact& c : Contacts()) {
    EXPECT_LE(Radial(c.vPoint), 0.5f * CORNER + 1e-5f);
    EXPECT_NEAR(c.fDepth, 0.01f, 1e-5f);
  }
  // Stacked off centre: still the caps (the caps are parallel: no rim-rim axis), the lens of
  // the two octagons.
  phuHigh->SetAbsPlacement(At(0.6f, 0.99f, 0));
  Collide(phuLow, phuHigh);
  EXPECT_GT(Contacts().size(), 2u);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 0, 1, 0, 1e-6f);
    EXPECT_GE(c.vPoint.x, 0.6f - 0.5f * CORNER - 1e-5f);
    EXPECT_LE(c.vPoint.x, 0.5f * CORNER + 1e-5f);
  }
}

TEST_F(CldCylinderCylinderTest, TiltedCapsClipToAtMostSeventeenPoints) {
  // An octagon cut by the cap plane and all eight side planes can keep 17 corners; none of
  // these tilts and turns may write past them (the sanitizer build watches).
  size_t ctMost = 0;
  CPrimitiveHull* phuLow = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  for (INDEX iTilt = 0; iTilt < 12; iTilt++) {
    for (INDEX iTurn = 0; iTurn < 12; iTurn++) {
      const Quaternion4f qTurn = mthAxisAngleToQuaternion({0, 1, 0, 0.07f * iTurn});
      const Quaternion4f qTilt = mthAxisAngleToQuaternion({1, 0, 0, 0.02f * iTilt});
      CPrimitiveHull* phuHigh =
          NewPrimitive(Prim(PRT_CYLINDER, 1.0f + 0.02f * iTurn, 1.0f), QuatVect{qTilt * qTurn, {0.01f * iTilt, 0.97f, 0}});
      Collide(phuLow, phuHigh);
      ctMost = std::max(ctMost, Contacts().size());
      EXPECT_LE(Contacts().size(), 17u);
    }
  }
  EXPECT_GE(ctMost, 16u);
}

TEST_F(CldCylinderCylinderTest, SideBySideAndCrossedCylindersTouchAlongTheirSides) {
  // Parallel, side by side: the cross axis is skipped, a radial axis wins; cylinder 1's side
  // line clipped to cylinder 2's length.
  CPrimitiveHull* phuA = Cylinder(0.5f, 2.0f, At(0, 0, 0));
  CPrimitiveHull* phuB = Cylinder(0.5f, 1.0f, At(0.98f, 0.2f, 0));
  phuB->hu_bUseRollingFriction = TRUE;
  Collide(phuA, phuB);
  ASSERT_EQ(Contacts().size(), 2u);
  ExpectVec(Contacts()[0].vPoint, 0.5f, 0.7f, 0, 1e-5f);
  ExpectVec(Contacts()[1].vPoint, 0.5f, -0.3f, 0, 1e-5f);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 1, 0, 0, 1e-5f);
    EXPECT_NEAR(c.fDepth, 0.02f, 1e-5f);
    EXPECT_EQ(c.ulFlags, 1u);  // side contacts: either hull's rolling friction
  }
  // Crossed at right angles, side to side: the chord of cylinder 1's side line in cylinder 2.
  CPrimitiveHull* phuCross = Cylinder(0.5f, 2.0f, Turned(0.98f, 0, 0, {1, 0, 0}, PI / 2));
  Collide(phuA, phuCross);
  ASSERT_EQ(Contacts().size(), 2u);
  const FLOAT fChord = std::sqrt(0.25f - 0.48f * 0.48f);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 1, 0, 0, 1e-5f);
    EXPECT_NEAR(c.vPoint.x, 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(c.vPoint.y), fChord, 1e-4f);
    EXPECT_NEAR(c.fDepth, 0.02f, 1e-5f);
  }
  // Crossed, one lying on the other's cap: the cap axis wins, but crossed axes make side
  // contacts (cylinder 1's axis line clipped into cylinder 2).
  CPrimitiveHull* phuOnTop = Cylinder(0.5f, 2.0f, Turned(0, 1.48f, 0, {1, 0, 0}, PI / 2));
  Collide(phuA, phuOnTop);
  ASSERT_EQ(Contacts().size(), 2u);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 0, 1, 0, 1e-5f);
    EXPECT_NEAR(c.vPoint.x, 0.0f, 1e-5f);
  }
  EXPECT_NEAR(MaxDepth(), 0.02f, 1e-5f);
}

TEST_F(CldCylinderCylinderTest, RimsCrossingMakeOneContactBetweenThem) {
  // Cylinder 2 tilted 0.9 about x, the point of its lower rim nearest cylinder 1 pressed 0.01
  // onto cylinder 1's upper rim from outside and above.
  CPrimitiveHull* phuA = Cylinder(0.5f, 1.0f, At(0, 0, 0));
  phuA->hu_bUseRollingFriction = TRUE;
  const Vector3f vRim{0.5f, 0.5f, 0};
  const Vector3f vOut = cldjudge::cldjudgeUnit({1.0f, 0.8f, 0});
  const Quaternion4f q = mthAxisAngleToQuaternion({1, 0, 0, 0.9f});
  const Matrix33f m = mthQuaternionToMatrix(q);
  const Vector3f a2{m.m01, m.m11, m.m21};
  const Vector3f vAcross = cldjudge::cldjudgeUnit(vOut - a2 * Dot(a2, vOut));
  CPrimitiveHull* phuB = Cylinder(0.5f, 1.0f, QuatVect{q, vRim + vAcross * 0.5f + a2 * 0.5f - vOut * 0.01f});
  Collide(phuA, phuB);
  EXPECT_TRUE(cld_bHullsIntersect);
  ASSERT_EQ(Contacts().size(), 1u);
  const CContact& c = Contacts()[0];
  EXPECT_EQ(c.ulFlags, 0u);
  EXPECT_NEAR(c.fDepth, 0.01f, 0.001f);
  EXPECT_GT(Dot(c.vNormal, vOut), 0.99f);
  EXPECT_LT(std::sqrt(Dot(c.vPoint - vRim, c.vPoint - vRim)), 0.05f);
  ExpectContactsOnBoth(phuA, phuB, 0.02f);
}

TEST_F(CldCylinderCylinderTest, TestOnlyModeEmitsNothing) {
  ExpectOnlyTested(Cylinder(0.5f, 1.0f, At(0, 0, 0)), Cylinder(0.5f, 1.0f, At(0, 0.9f, 0)));
}

// ---------------------------------------------------------------------------------------------

class CldCylinderDegenerateTest : public CldCylinderTest {};

TEST_F(CldCylinderDegenerateTest, DegenerateCylindersNeverHandOnANaN) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  const struct {
    FLOAT fDiameter, fHeight;
  } aSize[] = {{0, 1}, {1, 0}, {0, 0}, {1e6f, 1}, {1, 1e6f}, {1e6f, 1e6f}, {-1, -1}, {1e-30f, 1e-30f}, {1e7f, 1},
               {fNaN, 1}, {1, fInf}};
  const Quaternion4f aq[] = {Quaternion4f::Identity(), Quaternion4f{0, 0, 0, 0}, Quaternion4f{1e-30f, 0, 0, 1e-30f},
                             Quaternion4f{fNaN, 0, 0, 1}, Quaternion4f{3e38f, 3e38f, 0, 0},
                             mthAxisAngleToQuaternion({0, 0, 1, PI / 2})};
  const CPrimitiveDesc apdOther[] = {Prim(PRT_SPHERE, 1), Prim(PRT_BOX, 1, 1, 1), Prim(PRT_CAPSULE, 0.5f, 1.5f),
                                     Prim(PRT_CYLINDER, 1, 1), Prim(PRT_CYLINDER, 0, 0), Prim(PRT_BOX, 0, 0, 0)};
  // Placing damaged hulls may report on its own; only the colliders' breaches count here.
  INDEX ctBreaches = 0;
  for (const auto& s : aSize) {
    for (const Quaternion4f& q : aq) {
      for (const CPrimitiveDesc& pd : apdOther) {
        for (const Vector3f& v : {Vector3f{0, 0, 0}, Vector3f{0.3f, 0.2f, 0.1f}, Vector3f{0, 0.5f, 0}}) {
          CPrimitiveHull* phuCyl = NewPrimitive(Prim(PRT_CYLINDER, s.fDiameter, s.fHeight), QuatVect{q, {0, 0, 0}});
          CPrimitiveHull* phuOther = NewPrimitive(pd, QuatVect{aq[5], v});
          for (const BOOL bFirst : {FALSE, TRUE}) {
            const INDEX ctBefore = corGetGuardBreachCount();
            bFirst ? Collide(phuOther, phuCyl) : Collide(phuCyl, phuOther);
            ctBreaches += corGetGuardBreachCount() - ctBefore;
            for (const CContact& c : Contacts()) {
              EXPECT_TRUE(std::isfinite(c.fDepth) && std::isfinite(c.vPoint.x) && std::isfinite(c.vPoint.y) &&
                          std::isfinite(c.vPoint.z) && std::isfinite(c.vNormal.x) && std::isfinite(c.vNormal.y) &&
                          std::isfinite(c.vNormal.z));
            }
          }
        }
      }
    }
  }
  // The emission guard refuses non-finite contacts with a breach: none reached it.
  EXPECT_EQ(ctBreaches, 0);
  corResetGuardBreaches();
}

}  // namespace
