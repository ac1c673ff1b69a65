// The ray query record: hit acceptance, continuation and clean-ups.
#include <gtest/gtest.h>

#include "Core/Reset.h"
#include "world/entities/RayQueries.h"

namespace {

using namespace DrovaneEngine;

// Exercises a global ray record through free functions: a ray and its limits are set, candidate
// distances are offered to rayUpdateHitDistanceIfValid, and the accepted hit is read back or
// passed over with rayContinue. Because the record is shared, the fixture resets the core around
// each test, and the cases call rayInit before setting limits, since it puts the defaults back.
class RayQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

TEST_F(RayQueriesTest, InitResetsTheRecord) {
  raySetRay(Ray3f{{1, 2, 3}, {0, 1, 0}});
  raySetMinDistance(4.0f);
  raySetRayRadius(1.0f);
  rayInit();
  EXPECT_EQ(rayGetRay().dir.z, -1.0f);
  EXPECT_EQ(rayGetRay().pos.x, 0.0f);
  EXPECT_EQ(rayGetMinDistance(), 0.0f);
  EXPECT_EQ(rayGetRayRadius(), 0.0f);
  EXPECT_EQ(rayGetMaxDistance(), 3e38f);
  EXPECT_EQ(rayGetHitType(), nullptr);
  raySetMaxDistance(10.0f);
  EXPECT_FALSE(rayIsHit());
  EXPECT_EQ(rayGetHitDistance(), 10.0f);
}

TEST_F(RayQueriesTest, CandidatesAreAcceptedBetweenMinimumLessRadiusAndTheHit) {
  // Both ends of the range are exclusive. Minimum 1 less radius 0.25 gives 0.75, so 0.8 passes and
  // 0.75 itself fails, as does 10 at the far end.
  struct {
    FLOAT fCandidate;
    INDEX iAccepted;
  } aCases[] = {{0.8f, 1}, {0.7f, 0}, {0.75f, 0}, {9.99f, 1}, {10.0f, 0}, {11.0f, 0}};
  for (const auto& c : aCases) {
    rayInit();
    raySetMaxDistance(10.0f);
    raySetMinDistance(1.0f);
    raySetRayRadius(0.25f);
    EXPECT_EQ(rayUpdateHitDistanceIfValid(c.fCandidate), c.iAccepted) << c.fCandidate;
    EXPECT_EQ(rayIsHit(), c.iAccepted != 0);
  }
  rayInit();
  raySetRay(Ray3f{{1, 0, 0}, {0, 0, -1}});
  raySetMaxDistance(10.0f);
  rayUpdateHitDistanceIfValid(4.0f);
  rayUpdateHitDistanceIfValid(6.0f);  // behind the hit: refused
  EXPECT_EQ(rayGetHitDistance(), 4.0f);
  EXPECT_EQ(rayGetHitPosition().z, -4.0f);
  EXPECT_EQ(rayGetHitPosition().x, 1.0f);
}

TEST_F(RayQueriesTest, ContinueSearchesBehindTheHit) {
  rayInit();
  raySetMaxDistance(1000.0f);
  rayUpdateHitDistanceIfValid(100.0f);
  ray_pvHitType = &ray_ray;
  rayContinue();
  // The step scales with the distance, as a tiny fixed one would be lost in rounding at 100. It
  // keeps the same hit from being accepted again.
  EXPECT_EQ(rayGetMinDistance(), 100.0f + 100.0f * 1.2e-7f);
  EXPECT_EQ(rayGetHitDistance(), 1000.0f);
  EXPECT_EQ(rayGetHitType(), nullptr);
  rayInit();
  raySetMaxDistance(5.0f);
  raySetRayRadius(0.5f);  // a thick ray accepts a hit at its origin
  ASSERT_EQ(rayUpdateHitDistanceIfValid(0.0f), 1);
  rayContinue();
  // At distance 0 a scaled step would be 0, so the minimum becomes the bare 1.2e-7.
  EXPECT_EQ(rayGetMinDistance(), 1.2e-7f);
}

class CCountingCleanup : public CRayCleanup {
 public:
  void Cleanup() override { cc_ct++; }
  INDEX cc_ct = 0;
};

TEST_F(RayQueriesTest, ACleanupRunsOnceAtTheNextInit) {
  CCountingCleanup ccA, ccB;
  ccA.Add();
  ccA.Add();
  rayAddCleanup(&ccB);
  rayInit();
  EXPECT_EQ(ccA.cc_ct, 1);
  EXPECT_EQ(ccB.cc_ct, 1);
  EXPECT_FALSE(ccA.IsAdded());
  rayInit();
  EXPECT_EQ(ccA.cc_ct, 1);
  {
    CCountingCleanup ccGone;
    ccGone.Add();
  }  // destroyed while registered: it unlinks itself
  // This would call into a destroyed object if ccGone were still linked.
  rayInit();
}

}  // namespace
