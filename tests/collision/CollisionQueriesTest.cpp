// Tests of the collision queries: rays through the grid hit by hit with the avatar, mechanism
// and category filters, rays starting inside and outside the world square, thick rays, and the
// box, range and triangle queries.
#include <cmath>

#include "tests/collision/CollisionTestSupport.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

class CldRayTest : public CCollisionTest {};
class CldRangeTest : public CCollisionTest {};

TEST_F(CldRayTest, ContinuedRayVisitsSpheresInOrderWithNormalsThenEnds) {
  CPrimitiveHull* phuFar = NewSphere(0.5f, At(10, 0, 0));
  CPrimitiveHull* phuNear = NewSphere(0.5f, At(5, 0, 0));
  CPrimitiveHull* phuAside = NewSphere(0.5f, At(7, 0, 3));
  (void)phuAside;
  StartRay({0, 0, 0}, {1, 0, 0});
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuNear);
  EXPECT_NEAR(rayGetHitDistance(), 4.5f, 1e-5f);
  ExpectVec(cldGetHitNormal(), -1, 0, 0);
  EXPECT_EQ(cldGetHitMaterial(), nullptr);
  ASSERT_TRUE(cldContinueRay());
  EXPECT_EQ(cldGetHitAspect(), phuFar);
  EXPECT_NEAR(rayGetHitDistance(), 9.5f, 1e-5f);
  // The far sphere is skipped although the ray passes through it again.
  EXPECT_FALSE(cldContinueRay());
  EXPECT_EQ(cldGetHitAspect(), nullptr);
  // Every tested mark is cleared after each walk.
  for (CHull* phu : m_ahu) EXPECT_FALSE(phu->hu_bHullTested);
  EXPECT_EQ(cld_chuTestedHulls.Count(), 0);
  // The next query starts from a clean state.
  rayInit();
  EXPECT_EQ(cld_phuSkipHull, nullptr);
  ExpectVec(cld_vHitNormal, 0, 1, 0);
}

BOOL IgnoresSecond(CMechanism* pmchA, CMechanism* pmchB) {
  return pmchA == reinterpret_cast<CMechanism*>(0x10) && pmchB == reinterpret_cast<CMechanism*>(0x20);
}

TEST_F(CldRayTest, AvatarAndIgnoredMechanismsAreNeverHit) {
  wldtest::CTstEntity enAvatar;
  CPrimitiveHull* phuOwn = NewSphere(0.5f, At(2, 0, 0));
  phuOwn->SetOwner(&enAvatar);
  CPrimitiveHull* phuSameMech = NewSphere(0.5f, At(4, 0, 0));
  phuSameMech->SetMechanism(reinterpret_cast<CMechanism*>(0x10));
  CPrimitiveHull* phuIgnored = NewSphere(0.5f, At(6, 0, 0));
  phuIgnored->SetMechanism(reinterpret_cast<CMechanism*>(0x20));
  CPrimitiveHull* phuOther = NewSphere(0.5f, At(8, 0, 0));
  phuOther->SetMechanism(reinterpret_cast<CMechanism*>(0x30));
  cld_cphPhysics.cph_pfnIsIgnored = &IgnoresSecond;
  StartRay({0, 0, 0}, {1, 0, 0});
  cldSetAvatar(&enAvatar);
  cldSetAvatarMechanism(reinterpret_cast<CMechanism*>(0x10));
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuOther);
  // Without the filters the first sphere is hit, and the next rayInit dropped them.
  StartRay({0, 0, 0}, {1, 0, 0});
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuOwn);
  phuOwn->SetOwner(nullptr);
}

TEST_F(CldRayTest, CategoriesHideHullsAndThickRaysFallBackToThin) {
  const IDENT idRay = strConvertStringToID("CldRayCat");
  const IDENT idThick = strConvertStringToID("CldThickCat");
  const IDENT idGhost = strConvertStringToID("CldGhostCat");
  const IDENT idWall = strConvertStringToID("CldWallCat");
  cldSetHullCategoryDefaultFlags(idRay, HCF_COLLIDE);
  cldSetHullCategoryDefaultFlags(idThick, HCF_COLLIDE);
  cldSetHullCategoryDefaultFlags(idGhost, HCF_COLLIDE);
  cldSetHullCategoryDefaultFlags(idWall, HCF_COLLIDE);
  cldSetHullCategoryPairFlags(idGhost, idRay, HCF_PASS | HCF_REGISTERED);
  cldSetHullCategoryPairFlags(idWall, idThick, HCF_IGNORE | HCF_REGISTERED);
  CPrimitiveHull* phuGhost = NewSphere(0.5f, At(3, 0, 0));
  phuGhost->SetCategory(idGhost);
  CPrimitiveHull* phuWall = NewSphere(0.5f, At(6, 0, 0));
  phuWall->SetCategory(idWall);
  // The ghost passes thin rays of the category, and with only the thin category set the thick
  // rays use it too.
  StartRay({0, 0, 0}, {1, 0, 0}, 1000.0f, 0.25f);
  cldSetRayCategory(idRay);
  EXPECT_EQ(cld_idThickRayCategory, idRay);
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuWall);
  EXPECT_NEAR(rayGetHitDistance(), 5.25f, 1e-5f);  // thick: the radius reaches the wall first
  // The wall ignores the thick category but not the thin one: hit as a thin ray.
  StartRay({0, 0, 0}, {1, 0, 0}, 1000.0f, 0.25f);
  cldSetRayCategory(idRay);
  cldSetThickRayCategory(idThick);
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuGhost);  // thick rays of idThick see the ghost
  EXPECT_NEAR(rayGetHitDistance(), 2.25f, 1e-5f);
  ASSERT_TRUE(cldContinueRay());
  EXPECT_EQ(cldGetHitAspect(), phuWall);
  EXPECT_NEAR(rayGetHitDistance(), 5.5f, 1e-5f);
}

TEST_F(CldRayTest, ThickRayReachesHullsWithinItsRadiusOfACellAfterAThinTestedHull) {
  // The ray runs just below z = 0, the root's split. A hull tested thin first (its category
  // refuses the thick ray) must not narrow the cells for the sphere above the split.
  const IDENT idThick = strConvertStringToID("CldThickOnly");
  const IDENT idThinOnly = strConvertStringToID("CldThinOnly");
  cldSetHullCategoryDefaultFlags(idThick, HCF_COLLIDE);
  cldSetHullCategoryDefaultFlags(idThinOnly, HCF_COLLIDE);
  cldSetHullCategoryPairFlags(idThinOnly, idThick, HCF_IGNORE | HCF_REGISTERED);
  CPrimitiveHull* phuThin = NewSphere(0.1f, At(2.5f, 0, -0.5f));
  phuThin->SetCategory(idThinOnly);
  CPrimitiveHull* phuAbove = NewSphere(0.1f, At(10, 0, 0.2f));
  StartRay({0, 0, -0.05f}, {1, 0, 0}, 1000.0f, 0.2f);
  cldSetThickRayCategory(idThick);
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuAbove);
}

TEST_F(CldRayTest, RaysFromInsideAndOutsideTheWorldSquareAndFromInsideAHull) {
  Domain()->ResetGrid(12, 64.0f);
  CPrimitiveHull* phuOutside = NewSphere(1.0f, At(100, 0, 5));  // clamped into a border cell
  CPrimitiveHull* phuInside = NewSphere(1.0f, At(10, 0, 5));
  // From outside the square, running outside it all the way.
  StartRay({200, 0, 5}, {-1, 0, 0});
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuOutside);
  EXPECT_NEAR(rayGetHitDistance(), 99.0f, 1e-4f);
  ASSERT_TRUE(cldContinueRay());
  EXPECT_EQ(cldGetHitAspect(), phuInside);
  // From inside the square out to the hull beyond it.
  StartRay({0, 0, 5}, {1, 0, 0});
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuInside);
  ASSERT_TRUE(cldContinueRay());
  EXPECT_EQ(cldGetHitAspect(), phuOutside);
  // A thick ray starting within its radius of a hull (entry -0.2) reports distance 0; a thin
  // ray starting inside one does not count the hull it leaves.
  StartRay({10, 0, 3.7f}, {0, 0, 1}, 1000.0f, 0.5f);
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuInside);
  EXPECT_EQ(rayGetHitDistance(), 0.0f);
  StartRay({10, 0, 5}, {0, 0, 1});
  EXPECT_FALSE(cldCheckRay());
}

TEST_F(CldRayTest, HullsMovedOrResizedInPlaceAreHitWhereTheyAreNow) {
  // Moves and resizes that stay in the hull's cells: rays meet the hull as it is now, not as it
  // was first linked.
  CPrimitiveHull* phu = NewSphere(0.5f, At(5, 0, 0));
  StartRay({0, 2, 0}, {1, 0, 0});
  EXPECT_FALSE(cldCheckRay());
  phu->SetAbsPlacement(At(5, 2, 0));
  StartRay({0, 2, 0}, {1, 0, 0});
  ASSERT_TRUE(cldCheckRay());
  EXPECT_NEAR(rayGetHitDistance(), 4.5f, 1e-5f);
  phu->SetAbsPlacement(At(5, 0, 0));
  phu->SetPrimitive(Prim(PRT_SPHERE, 6.0f));
  StartRay({0, 2, 0}, {1, 0, 0});
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phu);
  EXPECT_NEAR(rayGetHitDistance(), 5.0f - std::sqrt(5.0f), 1e-5f);
  // A ray from far away that grazes the sphere within its rounding.
  StartRay({-20000, 2.999f, 0}, {1, 0, 0}, 1e5f);
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phu);
  // A thick ray passing 3.4 from the centre reaches the radius-3 sphere with its 0.5.
  StartRay({0, 3.4f, 0}, {1, 0, 0}, 1000.0f, 0.5f);
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phu);
  StartRay({0, 3.6f, 0}, {1, 0, 0}, 1000.0f, 0.5f);
  EXPECT_FALSE(cldCheckRay());
}

TEST_F(CldRayTest, NoWorldTestsNothingAndBoxQueriesFindBorderHulls) {
  CPrimitiveHull* phu = NewSphere(1.0f, At(5000, 0, 0));
  CDynamicContainer<CHull> dc;
  cldGetHullsInBox(dc, Box3f{9000, -1, -1, 9001, 1, 1});
  ASSERT_EQ(dc.Count(), 1);
  EXPECT_EQ(dc[0], phu);
  EXPECT_FALSE(phu->hu_bHullTested);
  wldSetCurrent(nullptr);
  StartRay({0, 0, 0}, {1, 0, 0});
  EXPECT_FALSE(cldCheckRay());
  EXPECT_FALSE(cldContinueRay());
  CDynamicContainer<CHull> dcNone;
  cldGetHullsInBox(dcNone, Box3f{-1e4f, -1, -1e4f, 1e4f, 1, 1e4f});
  cldGetHullsInRange(Vector3f{0, 0, 0}, 1e4f, dcNone);
  EXPECT_EQ(dcNone.Count(), 0);
  wldSetCurrent(m_pwo);
}

TEST_F(CldRangeTest, RangeKeepsHullsItsSphereTouchesAndNeverDummies) {
  CPrimitiveHull* phuTouching = NewSphere(1.0f, At(1, 0, 0));  // surface through the centre
  CPrimitiveHull* phuBox = NewPrimitive(Prim(PRT_BOX, 1, 1, 1), At(0, 0, 2.2f));
  CPrimitiveHull* phuFar = NewSphere(1.0f, At(3.0f, 0, 0));
  CDummyHull* phuDummy = Keep(new CDummyHull);
  phuDummy->SetAbsPlacement(At(0, 0, 0));
  phuDummy->Initialize();
  (void)phuFar;
  CDynamicContainer<CHull> dc;
  cldGetHullsInRange(Vector3f{0, 0, 0}, 0.0f, dc);
  ASSERT_EQ(dc.Count(), 1);
  EXPECT_EQ(dc[0], phuTouching);
  dc.Clear();
  cldGetHullsInRange(Vector3f{0, 0, 0}, 1.75f, dc);
  ASSERT_EQ(dc.Count(), 2);
  EXPECT_TRUE(dc.IsMember(phuTouching));
  EXPECT_TRUE(dc.IsMember(phuBox));
  // No contact was made, the temporary hull is gone and contacts are made again afterwards.
  EXPECT_TRUE(Contacts().empty());
  EXPECT_FALSE(cld_bDoNotGenerateContacts);
  EXPECT_EQ(Domain()->cd_chuHulls.Count(), 4);
  EXPECT_EQ(Domain()->cd_chuActiveHulls.Count(), 0);
}

}  // namespace
