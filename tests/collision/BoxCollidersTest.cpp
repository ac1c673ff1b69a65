// Tests of the box and capsule colliders through the primitive dispatch: stacked, turned,
// touching and crossed boxes and the up-normal snap; capsules parallel, crossed and end to end;
// spheres on caps and on the axis; capsules on boxes; and the test-only mode of each.
#include <cmath>
#include <vector>

#include "Core/Geometry.h"
#include "collision/colliders/BoxColliders.h"
#include "collision/colliders/SphereColliders.h"
#include "tests/collision/CollisionTestSupport.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

constexpr FLOAT PI = 3.14159265f;

QuatVect Turned(FLOAT x, FLOAT y, FLOAT z, const Vector3f& vAxis, FLOAT fAngle) {
  return QuatVect{mthAxisAngleToQuaternion({vAxis.x, vAxis.y, vAxis.z, fAngle}), Vector3f{x, y, z}};
}

class CldPairTest : public CCollisionTest {
 protected:
  void Collide(CHull* phuA, CHull* phuB) {
    cldSetCurrentPair(phuA, phuB);
    cld_bHullsIntersect = FALSE;
    cldCollidePrimitivePrimitive(phuA, phuB);
  }
  // Runs the pair in test-only mode: the hulls intersect, nothing is emitted or marked.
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
  CPrimitiveHull* Box(FLOAT fSize, const QuatVect& qv) { return NewPrimitive(Prim(PRT_BOX, fSize, fSize, fSize), qv); }
  CPrimitiveHull* Capsule(FLOAT fRadius, FLOAT fLength, const QuatVect& qv) {
    return NewPrimitive(Prim(PRT_CAPSULE, 2 * fRadius, fLength), qv);
  }
};

class CldBoxBoxTest : public CldPairTest {};

TEST_F(CldBoxBoxTest, StackedBoxesMakeFourEqualContactsAtTheSquaresCorners) {
  CPrimitiveHull* phuLow = Box(1, At(0, 0, 0));
  CPrimitiveHull* phuHigh = Box(1, At(0, 0.99f, 0));
  cldSetCurrentPair(phuLow, phuHigh);
  cldCollideBoxBox(phuLow, phuHigh);
  ASSERT_EQ(Contacts().size(), 4u);
  INDEX ctCorner[4] = {0, 0, 0, 0};
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 0, 1, 0, 0);
    EXPECT_NEAR(c.fDepth, 0.01f, 1e-5f);
    EXPECT_NEAR(c.vPoint.y, 0.495f, 1e-5f);
    EXPECT_NEAR(std::fabs(c.vPoint.x), 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(c.vPoint.z), 0.5f, 1e-5f);
    ctCorner[(c.vPoint.x > 0 ? 1 : 0) + (c.vPoint.z > 0 ? 2 : 0)]++;
    EXPECT_EQ(c.ulFlags, 0u);
  }
  EXPECT_EQ(ctCorner[0] + ctCorner[1] + ctCorner[2] + ctCorner[3], 4);
  EXPECT_TRUE(ctCorner[0] == 1 && ctCorner[1] == 1 && ctCorner[2] == 1 && ctCorner[3] == 1);
  EXPECT_TRUE(phuLow->as_ulFlags & ASF_WASTESTED);
  // The dispatch hands box-box its second hull first: the normal points from the upper box.
  Contacts().clear();
  Collide(phuLow, phuHigh);
  ASSERT_EQ(Contacts().size(), 4u);
  ExpectVec(Contacts()[0].vNormal, 0, -1, 0, 0);
}

TEST_F(CldBoxBoxTest, TurnedTouchingAndTiltedStacks) {
  // Turned 45° about y: the clipped square is an octagon, of which the four points reaching
  // furthest toward the reference face's corners are kept, one toward each corner.
  CPrimitiveHull* phuLow = Box(1, At(0, 0, 0));
  CPrimitiveHull* phuTurned = Box(1, Turned(0, 0.99f, 0, {0, 1, 0}, PI / 4));
  cldSetCurrentPair(phuLow, phuTurned);
  cldCollideBoxBox(phuLow, phuTurned);
  ASSERT_EQ(Contacts().size(), 4u);
  INDEX ctQuadrant[4] = {0, 0, 0, 0};
  for (const CContact& c : Contacts()) {
    EXPECT_NEAR(c.fDepth, 0.01f, 1e-4f);
    EXPECT_LE(std::fabs(c.vPoint.x), 0.5f + 1e-5f);
    EXPECT_LE(std::fabs(c.vPoint.z), 0.5f + 1e-5f);
    ctQuadrant[(c.vPoint.x > 0 ? 1 : 0) + (c.vPoint.z > 0 ? 2 : 0)]++;
  }
  EXPECT_TRUE(ctQuadrant[0] == 1 && ctQuadrant[1] == 1 && ctQuadrant[2] == 1 && ctQuadrant[3] == 1);
  // Exactly touching: contacts of depth 0.
  Contacts().clear();
  CPrimitiveHull* phuTouch = Box(1, At(3, 1, 0));
  CPrimitiveHull* phuBase = Box(1, At(3, 0, 0));
  cldSetCurrentPair(phuBase, phuTouch);
  cldCollideBoxBox(phuBase, phuTouch);
  ASSERT_EQ(Contacts().size(), 4u);
  for (const CContact& c : Contacts()) EXPECT_EQ(c.fDepth, 0.0f);
  // A stack tilted 3° (under the snap's 5.7°) reports exactly up; tilted 10°, its own axis.
  for (const FLOAT fDeg : {3.0f, 10.0f}) {
    Contacts().clear();
    const FLOAT fRad = fDeg * PI / 180;
    CPrimitiveHull* phuTiltLow = Box(1, Turned(10, 0, 0, {1, 0, 0}, fRad));
    CPrimitiveHull* phuTiltHigh =
        Box(1, Turned(10, 0.99f * std::cos(fRad), 0.99f * std::sin(fRad), {1, 0, 0}, fRad));
    cldSetCurrentPair(phuTiltLow, phuTiltHigh);
    cldCollideBoxBox(phuTiltLow, phuTiltHigh);
    ASSERT_EQ(Contacts().size(), 4u) << fDeg;
    for (const CContact& c : Contacts()) {
      if (fDeg < 5) {
        ExpectVec(c.vNormal, 0, 1, 0, 0);
      } else {
        ExpectVec(c.vNormal, 0, std::cos(fRad), std::sin(fRad), 1e-5f);
      }
      EXPECT_NEAR(c.fDepth, 0.01f, 1e-4f);
    }
  }
}

// A box resting square on another, turned by a hair either way about the vertical, cuts the
// other's corners into edge crossings; the contacts stay at the same four corners whichever way
// it turns, so a resting box's contacts are found again from step to step.
TEST_F(CldBoxBoxTest, AHairTurnEitherWayKeepsTheFourCorners) {
  std::vector<Vector3f> avFirst;
  for (const FLOAT fDeg : {0.5f, -0.5f, 2.0f, -2.0f}) {
    SCOPED_TRACE(fDeg);
    Contacts().clear();
    CPrimitiveHull* phuLow = Box(1, At(0, 0, 0));
    CPrimitiveHull* phuHigh = Box(1, Turned(0.003f, 0.995f, -0.002f, {0, 1, 0}, fDeg * PI / 180));
    cldSetCurrentPair(phuLow, phuHigh);
    cldCollideBoxBox(phuLow, phuHigh);
    ASSERT_EQ(Contacts().size(), 4u);
    for (const CContact& c : Contacts()) {
      ExpectVec(c.vNormal, 0, 1, 0, 0);
      EXPECT_NEAR(c.fDepth, 0.005f, 1e-4f);
      // Near a corner of the lower box's face, and on both boxes.
      EXPECT_NEAR(std::fabs(c.vPoint.x), 0.5f, 0.03f);
      EXPECT_NEAR(std::fabs(c.vPoint.z), 0.5f, 0.03f);
      EXPECT_LE(std::fabs(c.vPoint.x), 0.5f + 1e-5f);
      EXPECT_LE(std::fabs(c.vPoint.z), 0.5f + 1e-5f);
      if (avFirst.size() < 4) {
        avFirst.push_back(c.vPoint);
      } else {
        FLOAT fNearest = 1e9f;
        for (const Vector3f& v : avFirst) fNearest = std::fmin(fNearest, Length(c.vPoint - v));
        EXPECT_LT(fNearest, 0.05f) << "a contact moved away from the corners found before";
      }
    }
  }
}

// Boxes lying square on each other high above the origin, overlapping by a hair: an edge pair
// whose cross product is the faces' normal ties with the face, and float rounding of the
// positions must not turn four face contacts into one edge contact.
TEST_F(CldBoxBoxTest, SquareBoxesKeepTheirFaceContactsAtShallowOverlaps) {
  // Poses as a settling stack leaves them: turned and shifted by hairs, overlapping by less
  // than 0.00001, from a fixed-seed generator.
  ULONG ulSeed = 12345;
  auto Hair = [&](FLOAT fRange) {
    ulSeed = ulSeed * 1664525u + 1013904223u;
    return fRange * (FLOAT(ulSeed >> 8) / FLOAT(1u << 24) * 2.0f - 1.0f);
  };
  INDEX ctEdge = 0;
  for (INDEX i = 0; i < 500; i++) {
    Contacts().clear();
    const FLOAT x = 10.0f * FLOAT(i % 50);
    const FLOAT y = 0.5f + FLOAT(i % 40);
    const Quaternion4f q = mthAxisAngleToQuaternion({1, 0, 0, Hair(1e-5f)}) *
                           mthAxisAngleToQuaternion({0, 0, 1, Hair(1e-5f)}) *
                           mthAxisAngleToQuaternion({0, 1, 0, Hair(1e-5f)});
    const FLOAT fOverlap = 5e-6f + Hair(5e-6f);
    CPrimitiveHull* phuLow = Box(1, At(x, y, 0));
    CPrimitiveHull* phuHigh = Box(1, QuatVect{q, Vector3f{x + Hair(1e-4f), y + 1.0f - fOverlap, Hair(1e-4f)}});
    cldSetCurrentPair(phuLow, phuHigh);
    cldCollideBoxBox(phuLow, phuHigh);
    if (Contacts().size() < 3) ctEdge++;
    for (const CContact& c : Contacts()) ExpectVec(c.vNormal, 0, 1, 0, 0);
  }
  EXPECT_EQ(ctEdge, 0) << "poses that made one edge contact instead of the face's corners";
}

TEST_F(CldBoxBoxTest, CrossedEdgesMakeOneContactAlongTheirCrossProduct) {
  // An edge along z on top of A, an edge along x under B, 0.02 into each other.
  CPrimitiveHull* phuA = Box(1, Turned(0, 0, 0, {0, 0, 1}, PI / 4));
  CPrimitiveHull* phuB = Box(1, Turned(0, 2 * std::sqrt(0.5f) - 0.02f, 0, {1, 0, 0}, PI / 4));
  cldSetCurrentPair(phuA, phuB);
  cldCollideBoxBox(phuA, phuB);
  ASSERT_EQ(Contacts().size(), 1u);
  const CContact& c = Contacts()[0];
  ExpectVec(c.vNormal, 0, 1, 0, 1e-5f);
  EXPECT_NEAR(c.fDepth, 0.02f, 1e-4f);
  EXPECT_NEAR(c.vPoint.x, 0.0f, 1e-4f);
  EXPECT_NEAR(c.vPoint.z, 0.0f, 1e-4f);
  EXPECT_EQ(c.ulFlags, 0u);
  // Apart by 0.01: nothing, and the pair is not marked intersecting.
  Contacts().clear();
  CPrimitiveHull* phuC = Box(1, Turned(5, 0, 0, {0, 0, 1}, PI / 4));
  CPrimitiveHull* phuD = Box(1, Turned(5, 2 * std::sqrt(0.5f) + 0.01f, 0, {1, 0, 0}, PI / 4));
  cld_bHullsIntersect = FALSE;
  Collide(phuC, phuD);
  EXPECT_TRUE(Contacts().empty());
  EXPECT_FALSE(cld_bHullsIntersect);
}

TEST_F(CldBoxBoxTest, AnEdgeAxisMustBeatTheFacesByTwoPercent) {
  // A's top edge runs along z; B lies across it, turned by phi about x, so B's bottom face
  // normal and the cross product of A's ridge and B's lowest edge (straight up) part by phi. With the edges 0.02 into
  // each other, the face's overlap is 0.7071 cos(phi) + 0.5 sin(phi) + 0.5 - Dy cos(phi):
  // 0.75 % over the edge's at 1 degree (the face is kept), 6.9 % over it at 3 degrees.
  struct CCase {
    FLOAT fDeg;
    BOOL bEdge;
  };
  for (const CCase& k : {CCase{1.0f, FALSE}, CCase{3.0f, TRUE}}) {
    Contacts().clear();
    const FLOAT fRad = k.fDeg * PI / 180;
    const FLOAT fY = std::sqrt(0.5f) + 0.5f * (std::cos(fRad) + std::sin(fRad)) - 0.02f;
    CPrimitiveHull* phuA = Box(1, Turned(20 * k.fDeg, 0, 0, {0, 0, 1}, PI / 4));
    CPrimitiveHull* phuB = Box(1, Turned(20 * k.fDeg, fY, 0, {1, 0, 0}, fRad));
    cldSetCurrentPair(phuA, phuB);
    cldCollideBoxBox(phuA, phuB);
    if (k.bEdge) {
      ASSERT_EQ(Contacts().size(), 1u) << k.fDeg;
      EXPECT_NEAR(Contacts()[0].fDepth, 0.02f, 1e-4f);
      EXPECT_NEAR(Contacts()[0].vPoint.x, 20 * k.fDeg, 1e-4f);
      // Where B's lowest edge crosses A's ridge.
      EXPECT_NEAR(Contacts()[0].vPoint.z, 0.5f * (std::cos(fRad) - std::sin(fRad)), 1e-4f);
    } else {
      ASSERT_GE(Contacts().size(), 2u) << k.fDeg;
    }
    for (const CContact& c : Contacts()) {
      ExpectVec(c.vNormal, 0, 1, 0, 1e-5f);  // the face normal snaps to straight up
      EXPECT_LE(c.fDepth, 0.0202f) << k.fDeg;
    }
  }
}

TEST_F(CldBoxBoxTest, TestOnlyModeRaisesTheFlagAndEmitsNothing) {
  ExpectOnlyTested(Box(1, At(0, 0, 0)), Box(1, At(0, 0.9f, 0)));
}

class CldCapsuleTest : public CldPairTest {};

TEST_F(CldCapsuleTest, ParallelCapsulesMakeOneContactBesideTheirLowerEnds) {
  CPrimitiveHull* phuA = Capsule(0.5f, 3, At(0, 0, 0));
  CPrimitiveHull* phuB = Capsule(0.5f, 3, At(0.9f, 0, 0));
  phuA->hu_bUseRollingFriction = TRUE;
  Collide(phuA, phuB);
  ASSERT_EQ(Contacts().size(), 1u);
  const CContact& c = Contacts()[0];
  ExpectVec(c.vPoint, 0.45f, -1, 0);
  ExpectVec(c.vNormal, 1, 0, 0);
  EXPECT_NEAR(c.fDepth, 0.1f, 1e-5f);
  EXPECT_EQ(c.ulFlags, 0u);
}

TEST_F(CldCapsuleTest, CrossedCapsulesClipTheLowerSurfaceLine) {
  // A along x, B along z lying across it, 0.1 deep.
  CPrimitiveHull* phuA = Capsule(0.5f, 3, Turned(0, 0, 0, {0, 0, 1}, PI / 2));
  CPrimitiveHull* phuB = Capsule(0.5f, 3, Turned(0, 0.9f, 0, {1, 0, 0}, PI / 2));
  phuB->hu_bUseRollingFriction = TRUE;
  Collide(phuA, phuB);
  ASSERT_FALSE(Contacts().empty());
  ASSERT_LE(Contacts().size(), 2u);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 0, 1, 0);
    EXPECT_NEAR(c.vPoint.y, 0.5f, 1e-5f);
    EXPECT_LE(std::fabs(c.vPoint.x), 0.5f + 1e-5f);  // within B's cylinder
    EXPECT_NEAR(c.vPoint.z, 0.0f, 1e-5f);
    EXPECT_GE(c.fDepth, 0.0f);
    EXPECT_LE(c.fDepth, 0.1f + 1e-5f);
    EXPECT_EQ(c.ulFlags, 1u);
  }
}

TEST_F(CldCapsuleTest, CapsulesEndToEndMeetBetweenTheirCaps) {
  CPrimitiveHull* phuA = Capsule(0.5f, 3, At(0, 0, 0));
  CPrimitiveHull* phuB = Capsule(0.5f, 3, At(0, 2.9f, 0));
  Collide(phuA, phuB);
  ASSERT_EQ(Contacts().size(), 1u);
  ExpectVec(Contacts()[0].vPoint, 0, 1.45f, 0);
  ExpectVec(Contacts()[0].vNormal, 0, 1, 0);
  EXPECT_NEAR(Contacts()[0].fDepth, 0.1f, 1e-5f);
}

struct CCapsuleSphereCase {
  const char* strName;
  FLOAT fLength;
  QuatVect qvCapsule;
  Vector3f vSphere;
  BOOL bContact;
  Vector3f vPoint, vNormal;
  FLOAT fDepth;
};

TEST_F(CldCapsuleTest, SpheresOnCapsAndSidesAndOnTheAxis) {
  const CCapsuleSphereCase acs[] = {
      {"on the top cap", 3, At(0, 0, 0), {0, 1.9f, 0}, TRUE, {0, 1.45f, 0}, {0, 1, 0}, 0.1f},
      {"touching a cap off the axis", 3, At(0, 0, 0), {0.6f, 1.8f, 0}, TRUE, {0.3f, 1.4f, 0}, {0.6f, 0.8f, 0}, 0.0f},
      {"beside the side", 3, At(0, 0, 0), {0, 0.2f, -0.8f}, TRUE, {0, 0.2f, -0.4f}, {0, 0, -1}, 0.2f},
      {"apart", 3, At(0, 0, 0), {0, 2.01f, 0}, FALSE, {}, {}, 0},
      // The centre on the axis segment: pushed along the capsule's own X.
      {"centre on the axis", 3, At(0, 0, 0), {0, 0.3f, 0}, TRUE, {0.0f, 0.3f, 0}, {1, 0, 0}, 1.0f},
      {"centre on a turned axis", 3, Turned(0, 0, 0, {0, 1, 0}, PI / 2), {0, -0.5f, 0}, TRUE, {0, -0.5f, 0},
       {0, 0, -1}, 1.0f},
      // Shorter than its diameter: a ball of radius 0.5.
      {"short capsule is a ball", 0.6f, At(0, 0, 0), {0, 0.95f, 0}, TRUE, {0, 0.475f, 0}, {0, 1, 0}, 0.05f},
  };
  for (const CCapsuleSphereCase& c : acs) {
    SCOPED_TRACE(c.strName);
    Contacts().clear();
    CPrimitiveHull* phuC = Capsule(0.5f, c.fLength, c.qvCapsule);
    CPrimitiveHull* phuS = NewSphere(0.5f, At(c.vSphere.x, c.vSphere.y, c.vSphere.z));
    // Both orders of the dispatch reach the same routine.
    Collide(phuS, phuC);
    ASSERT_EQ(Contacts().size(), c.bContact ? 1u : 0u);
    if (c.bContact) {
      ExpectVec(Contacts()[0].vPoint, c.vPoint.x, c.vPoint.y, c.vPoint.z);
      ExpectVec(Contacts()[0].vNormal, c.vNormal.x, c.vNormal.y, c.vNormal.z);
      EXPECT_NEAR(Contacts()[0].fDepth, c.fDepth, 1e-5f);
    }
    Forget(phuS);
    Forget(phuC);
    delete phuS;
    delete phuC;
  }
}

TEST_F(CldCapsuleTest, ShortCapsulesCollideAsBalls) {
  // Two capsules 0.6 long of radius 0.5 are balls: centres 0.95 apart overlap by 0.05.
  CPrimitiveHull* phuA = Capsule(0.5f, 0.6f, At(0, 0, 0));
  CPrimitiveHull* phuB = Capsule(0.5f, 0.6f, At(0, 0.95f, 0));
  Collide(phuA, phuB);
  ASSERT_EQ(Contacts().size(), 1u);
  EXPECT_NEAR(Contacts()[0].fDepth, 0.05f, 1e-5f);
  ExpectVec(Contacts()[0].vPoint, 0, 0.475f, 0);
}

TEST_F(CldCapsuleTest, CapsuleLyingOnABoxTouchesAlongItsBottomLine) {
  CPrimitiveHull* phuBox = Box(2, At(0, 0, 0));
  CPrimitiveHull* phuC = Capsule(0.25f, 1.5f, Turned(0, 1.2f, 0, {0, 0, 1}, PI / 2));
  phuBox->hu_bUseRollingFriction = TRUE;  // only the capsule's setting counts
  Collide(phuBox, phuC);
  ASSERT_EQ(Contacts().size(), 2u);
  for (const CContact& c : Contacts()) {
    ExpectVec(c.vNormal, 0, -1, 0);
    EXPECT_NEAR(c.vPoint.y, 0.95f, 1e-5f);
    EXPECT_NEAR(std::fabs(c.vPoint.x), 0.5f, 1e-5f);
    EXPECT_NEAR(c.fDepth, 0.05f, 1e-5f);
    EXPECT_EQ(c.ulFlags, 0u);
  }
  EXPECT_NE(Contacts()[0].vPoint.x, Contacts()[1].vPoint.x);
  // Hanging over the box's edge: the part over the box is clipped to the face.
  Contacts().clear();
  CPrimitiveHull* phuOver = Capsule(0.25f, 1.5f, Turned(1.2f, 1.2f, 5, {0, 0, 1}, PI / 2));
  CPrimitiveHull* phuBox2 = Box(2, At(0, 0, 5));
  phuOver->hu_bUseRollingFriction = TRUE;
  Collide(phuOver, phuBox2);
  ASSERT_EQ(Contacts().size(), 2u);
  FLOAT fMaxX = -10;
  for (const CContact& c : Contacts()) {
    fMaxX = std::fmax(fMaxX, c.vPoint.x);
    EXPECT_EQ(c.ulFlags, 1u);
  }
  EXPECT_NEAR(fMaxX, 1.0f, 1e-5f);
}

TEST_F(CldCapsuleTest, UprightCapsuleOnABoxTouchesWithItsLowestPointOnly) {
  CPrimitiveHull* phuC = Capsule(0.25f, 1.5f, At(0, 1.7f, 0));
  CPrimitiveHull* phuBox = Box(2, At(0, 0, 0));
  Collide(phuC, phuBox);
  // The lowest point with the depth, and where the moved segment leaves the box, depth 0.
  ASSERT_EQ(Contacts().size(), 2u);
  ExpectVec(Contacts()[0].vPoint, 0, 1, 0);
  EXPECT_NEAR(Contacts()[0].fDepth, 0.0f, 1e-5f);
  ExpectVec(Contacts()[1].vPoint, 0, 0.95f, 0);
  EXPECT_NEAR(Contacts()[1].fDepth, 0.05f, 1e-5f);
  for (const CContact& c : Contacts()) ExpectVec(c.vNormal, 0, -1, 0);
  // Lifted clear of the box: nothing.
  Contacts().clear();
  CPrimitiveHull* phuHigh = Capsule(0.25f, 1.5f, At(0, 1.76f, 4));
  CPrimitiveHull* phuBox2 = Box(2, At(0, 0, 4));
  Collide(phuHigh, phuBox2);
  EXPECT_TRUE(Contacts().empty());
  EXPECT_FALSE(cld_bHullsIntersect);
}

TEST_F(CldCapsuleTest, TestOnlyModeOfEveryCapsulePair) {
  ExpectOnlyTested(Capsule(0.5f, 3, At(0, 0, 0)), Capsule(0.5f, 3, At(0.9f, 0, 0)));
  ExpectOnlyTested(Capsule(0.5f, 3, At(10, 0, 0)), NewSphere(0.5f, At(10, 1.9f, 0)));
  ExpectOnlyTested(Capsule(0.25f, 1.5f, At(20, 1.7f, 0)), Box(2, At(20, 0, 0)));
}

}  // namespace
