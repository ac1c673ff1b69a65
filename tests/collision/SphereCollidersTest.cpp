// Tests of the sphere colliders with exact values: spheres against spheres, the three cases of
// spheres against boxes, the side, disc and rim cases of cylinders and a centre on a cap plane,
// through the primitive dispatch in both argument orders, and hostile primitive values.
#include <cmath>

#include "Core/Geometry.h"
#include "collision/colliders/SphereColliders.h"
#include "tests/collision/CollisionTestSupport.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

// Builds pairs of primitive hulls, sends them through the primitive dispatch and compares the
// emitted contacts with values worked out by hand. Each test goes through Collide, which makes the
// pair current before it dispatches. Contacts gather in the list returned by Contacts() until a
// test clears it, so each exact check starts from an empty list. The switches for test-only
// queries are globals, which the test that uses them has to set back.
class CldSphereTest : public CCollisionTest {
 protected:
  // Runs the dispatch on the pair as the broad phase hands it over.
  void Collide(CHull* phuA, CHull* phuB) {
    cldSetCurrentPair(phuA, phuB);
    cldCollidePrimitivePrimitive(phuA, phuB);
  }
};

// One row of the table: two primitives with their placements and the contact expected for the
// order A, B. The point, normal and depth are not looked at when bContact is FALSE. The normal
// points the way B is pushed out of A.
struct CSphereCase {
  const char* strName;
  CPrimitiveDesc pdA;
  QuatVect qvA;
  CPrimitiveDesc pdB;
  QuatVect qvB;
  BOOL bContact;
  Vector3f vPoint, vNormal;
  FLOAT fDepth;
};

TEST_F(CldSphereTest, ContactsOfSpheresBoxesAndCylindersHaveExactValues) {
  // Rotated a quarter turn about z: the box's local +x is the world's +y.
  const Quaternion4f qZ90{0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
  // Sizes are full extents, so a sphere of 2 has radius 1. Concentric spheres of radius 1 and 0.5
  // overlap by 1.5 and fall back to a +y normal, with the point midway between y = 2 and y = 0.5,
  // at 1.25. Inside the turned box the centre is 0.1 from the face, which with radius 0.2 gives
  // depth 0.3. Spheres that just touch give a contact of depth 0, while a sphere just touching a
  // cylinder's cap from above gives none.
  const CSphereCase acs[] = {
      {"spheres at distance 2", Prim(PRT_SPHERE, 2), At(0, 0, 0), Prim(PRT_SPHERE, 2), At(2, 0, 0), TRUE,
       {1, 0, 0}, {1, 0, 0}, 0.0f},
      {"concentric spheres", Prim(PRT_SPHERE, 2), At(1, 1, 1), Prim(PRT_SPHERE, 1), At(1, 1, 1), TRUE,
       {1, 1.25f, 1}, {0, 1, 0}, 1.5f},
      {"spheres apart", Prim(PRT_SPHERE, 2), At(0, 0, 0), Prim(PRT_SPHERE, 2), At(2.001f, 0, 0), FALSE, {}, {}, 0},
      {"sphere near the +x face inside a box", Prim(PRT_SPHERE, 0.4f), QuatVect{Quaternion4f::Identity(), {0, 0.4f, 0}},
       Prim(PRT_BOX, 1, 1, 1), QuatVect{qZ90, {0, 0, 0}}, TRUE, {0, 0.5f, 0}, {0, -1, 0}, 0.3f},
      {"sphere in a thin slab", Prim(PRT_SPHERE, 2), At(0, 0, 0), Prim(PRT_BOX, 10, 0.5f, 10), At(0, 0, 0), TRUE,
       {0, -0.25f, 0}, {0, 1, 0}, 1.25f},
      {"sphere outside a box corner", Prim(PRT_SPHERE, 2), At(1.5f, 1.5f, 0), Prim(PRT_BOX, 2, 2, 2), At(0, 0, 0), TRUE,
       {1, 1, 0}, {-std::sqrt(0.5f), -std::sqrt(0.5f), 0}, 1.0f - std::sqrt(0.5f)},
      {"sphere over a cylinder's disc", Prim(PRT_CYLINDER, 2, 2), At(0, 0, 0), Prim(PRT_SPHERE, 1), At(0, 1.3f, 0),
       TRUE, {0, 1, 0}, {0, 1, 0}, 0.2f},
      {"sphere beside a cylinder's rim", Prim(PRT_CYLINDER, 2, 2), At(0, 0, 0), Prim(PRT_SPHERE, 1), At(1.2f, 1.2f, 0),
       TRUE, {1, 1, 0}, {std::sqrt(0.5f), std::sqrt(0.5f), 0}, 0.5f - std::sqrt(0.08f)},
      {"sphere at a cylinder's side", Prim(PRT_CYLINDER, 2, 2), At(0, 0, 0), Prim(PRT_SPHERE, 1), At(0, 0, 1.3f), TRUE,
       {0, 0, 1}, {0, 0, 1}, 0.2f},
      {"sphere centred on the top cap plane", Prim(PRT_CYLINDER, 2, 2), At(0, 0, 0), Prim(PRT_SPHERE, 1), At(0.3f, 1, 0),
       TRUE, {0.3f, 1, 0}, {0, 1, 0}, 0.5f},
      {"sphere centred on the bottom cap plane", Prim(PRT_CYLINDER, 2, 2), At(0, 0, 0), Prim(PRT_SPHERE, 1),
       At(0, -1, 0), TRUE, {0, -1, 0}, {0, -1, 0}, 0.5f},
      {"sphere above a cylinder", Prim(PRT_CYLINDER, 2, 2), At(0, 0, 0), Prim(PRT_SPHERE, 1), At(0, 1.5f, 0), FALSE,
       {}, {}, 0},
  };
  for (const CSphereCase& cs : acs) {
    SCOPED_TRACE(cs.strName);
    Contacts().clear();
    CPrimitiveHull* phuA = NewPrimitive(cs.pdA, cs.qvA, FALSE);
    CPrimitiveHull* phuB = NewPrimitive(cs.pdB, cs.qvB, FALSE);
    // Set on the second hull alone, so the flag check below can tell whose rolling friction was
    // used.
    phuB->hu_bUseRollingFriction = TRUE;
    Collide(phuA, phuB);
    ASSERT_EQ(Contacts().size(), cs.bContact ? 1u : 0u);
    if (!cs.bContact) continue;
    const CContact& c = Contacts()[0];
    ExpectVec(c.vPoint, cs.vPoint.x, cs.vPoint.y, cs.vPoint.z);
    ExpectVec(c.vNormal, cs.vNormal.x, cs.vNormal.y, cs.vNormal.z);
    EXPECT_NEAR(c.fDepth, cs.fDepth, 1e-5f);
    // Sphere pairs and the cylinder's caps carry the second sphere's rolling friction; a sphere
    // against a box only its own.
    EXPECT_EQ(c.ulFlags, cs.pdB.pd_prtType == PRT_BOX ? 0u : 1u);
    EXPECT_TRUE(phuA->IsTested());
    EXPECT_TRUE(phuB->IsTested());
    // The other argument order gives the same contact seen from the other side.
    Contacts().clear();
    Collide(phuB, phuA);
    // A mixed pair keeps the very same normal in both orders, since its direction follows the
    // shapes: sphere to box, or cylinder to sphere. For two spheres only the depth is compared.
    if (cs.pdA.pd_prtType == PRT_SPHERE && cs.pdB.pd_prtType == PRT_SPHERE) {
      ASSERT_EQ(Contacts().size(), 1u);
      EXPECT_NEAR(Contacts()[0].fDepth, cs.fDepth, 1e-5f);
    } else {
      ASSERT_EQ(Contacts().size(), 1u);
      ExpectVec(Contacts()[0].vNormal, cs.vNormal.x, cs.vNormal.y, cs.vNormal.z);
    }
  }
}

TEST_F(CldSphereTest, TestingOnlySetsTheIntersectionAndEmitsNothing) {
  CPrimitiveHull* phuA = NewPrimitive(Prim(PRT_SPHERE, 2), At(0, 0, 0), FALSE);
  // The cylinder's lower cap is at y = 0.9 and the top of the sphere at y = 1, so they overlap by
  // 0.1.
  CPrimitiveHull* phuB = NewPrimitive(Prim(PRT_CYLINDER, 2, 2), At(0, 1.9f, 0), FALSE);
  cld_bDoNotGenerateContacts = 1;
  cld_bHullsIntersect = 0;
  Collide(phuA, phuB);
  // Reset before the checks, as the switch is global and would stop later tests from getting
  // contacts.
  cld_bDoNotGenerateContacts = 0;
  EXPECT_TRUE(cld_bHullsIntersect);
  cld_bHullsIntersect = 0;
  EXPECT_TRUE(Contacts().empty());
  EXPECT_FALSE(phuA->IsTested());
}

TEST_F(CldSphereTest, HostilePrimitiveValuesNeverGiveNaNOrReadTablesWithUnknownTypes) {
  const FLOAT fNaN = std::nanf("");
  // The sizes cover NaN, negative, zero and values whose squares overflow a FLOAT, along with type
  // numbers 7 and -3. Every pairing is tried at four offsets and in both orders, which makes 11 *
  // 11 * 4 * 2 = 968 calls.
  const CPrimitiveDesc apd[] = {Prim(PRT_SPHERE, fNaN),          Prim(PRT_SPHERE, -2),
                                Prim(PRT_SPHERE, 0),             Prim(PRT_SPHERE, 3e38f),
                                Prim(PRT_BOX, 1, fNaN, 1),       Prim(PRT_BOX, -1, -1, -1),
                                Prim(PRT_CYLINDER, 0, 0),        Prim(PRT_CYLINDER, 1e30f, 1e30f),
                                Prim(PrimitiveType(7), 1, 1, 1), Prim(PrimitiveType(-3), 1, 1, 1),
                                Prim(PRT_CONE, 1, 1, 1)};
  const QuatVect aqv[] = {At(0, 0, 0), At(0.3f, 0.2f, 0), At(fNaN, 0, 0), At(1e30f, 0, 0)};
  for (const CPrimitiveDesc& pdA : apd) {
    for (const CPrimitiveDesc& pdB : apd) {
      for (const QuatVect& qv : aqv) {
        CPrimitiveHull* phuA = NewPrimitive(pdA, At(0, 0, 0), FALSE);
        CPrimitiveHull* phuB = NewPrimitive(pdB, qv, FALSE);
        Collide(phuA, phuB);
        Collide(phuB, phuA);
      }
    }
  }
  // The loop above never clears the list, so this one pass covers the contacts of all the pairs.
  for (const CContact& c : Contacts()) {
    EXPECT_TRUE(mthIsFiniteV3f(c.vPoint) && mthIsFiniteV3f(c.vNormal) && std::isfinite(c.fDepth));
  }
  // A usable pair still collides.
  Contacts().clear();
  // Only the count is checked, which leaves open how the negative size is read.
  Collide(NewPrimitive(Prim(PRT_SPHERE, -2), At(0, 0, 0), FALSE), NewPrimitive(Prim(PRT_SPHERE, 2), At(1, 0, 0), FALSE));
  EXPECT_EQ(Contacts().size(), 1u);
}

}  // namespace
