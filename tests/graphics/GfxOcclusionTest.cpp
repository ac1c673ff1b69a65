// Tests of occlusion queries over the recording back-end: issuing and pulling, fake answers
// with and without query support, the limit and its take-over, mixed keys per draw port and
// frame parity, the upkeep's ages, and the pool's life with the display mode.
#include <string>
#include <vector>

#include "GfxTestSupport.h"

namespace gfxtest {
namespace {

class GfxOcclusionTest : public CGfxFixture {
 protected:
  // A display mode on the recorder, with or without query support, at a limit.
  void Start(BOOL bSupport, INDEX ctLimit = 1024) {
    rgfxConfig().rgc_ulFlags = bSupport ? GFXF_OCCLUSIONQUERIES : 0;
    gfx_ctMaxOcclusionQueries = ctLimit;
    gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
    _gfx_ulCurrentDrawPortID = 0;
    gfx_iFrameNumber = 1;
    rgfxClearCalls();
  }
  // A real query for a key, begun and ended.
  static BOOL Issue(SLONG slKey, FLOAT fImportance = 0.5f, UBYTE ubUser = 0) {
    if (!gfxBeginOcclusionTest(slKey, fImportance, ubUser)) {
      return FALSE;
    }
    gfxEndOcclusionTest();
    return TRUE;
  }
  static INDEX CountCalls(const std::string& strCall) {
    INDEX ct = 0;
    for (const std::string& str : rgfxCallTexts()) {
      ct += str == strCall ? 1 : 0;
    }
    return ct;
  }
};

TEST_F(GfxOcclusionTest, PullsAnswerIssuedFakeAndMissingKeys) {
  Start(TRUE);
  struct Case {
    const char* strName;
    int iIssue;  // 0 none, 1 real, 2 fake visible, 3 fake hidden
    BOOL bReady;
    BOOL bResult;
    SLONG slPixels;  // expected output; 77 untouched
    UBYTE ubUser;    // expected output; 0xEE untouched
    BOOL bReleased;  // a second pull finds nothing
  };
  const Case aCases[] = {
      {"never issued", 0, FALSE, TRUE, 77, 0xEE, TRUE},
      {"real, not ready", 1, FALSE, FALSE, 77, 42, FALSE},
      {"real, ready", 1, TRUE, TRUE, 1234, 42, TRUE},
      {"fake visible", 2, FALSE, TRUE, 2147483647, 42, TRUE},
      {"fake hidden", 3, FALSE, TRUE, 0, 42, TRUE},
  };
  SLONG slKey = 1000;
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    slKey++;
    rgfxConfig().rgc_bQueriesReady = c.bReady;
    rgfxConfig().rgc_slQueryPixels = 1234;
    if (c.iIssue == 1) {
      ASSERT_TRUE(Issue(slKey, 0.5f, 42));
    } else if (c.iIssue >= 2) {
      ASSERT_TRUE(gfxFakeOcclusionTest(slKey, c.iIssue == 2, 0.5f, 42));
    }
    SLONG slPixels = 77;
    UBYTE ubUser = 0xEE;
    EXPECT_EQ(gfxPullOcclusionQuery(slKey, &slPixels, &ubUser, FALSE), c.bResult);
    EXPECT_EQ(slPixels, c.slPixels);
    EXPECT_EQ(ubUser, c.ubUser);
    // Pulling with null outputs releases whatever is left without asking.
    rgfxClearCalls();
    EXPECT_TRUE(gfxPullOcclusionQuery(slKey, nullptr, nullptr, FALSE));
    EXPECT_TRUE(rgfxCallsOf("_gfxGetQueryResult").empty());
    slPixels = 77;
    EXPECT_TRUE(gfxPullOcclusionQuery(slKey, &slPixels, nullptr, FALSE));
    EXPECT_EQ(slPixels, 77);
  }
}

TEST_F(GfxOcclusionTest, RealQueriesUseTheSlotAsTheBackEndId) {
  Start(TRUE);
  ASSERT_TRUE(gfxBeginOcclusionTest(5, 0.5f, 0));
  // A query is open: the back-end cannot nest another.
  EXPECT_FALSE(gfxBeginOcclusionTest(6, 1.0f, 0));
  gfxEndOcclusionTest();
  gfxEndOcclusionTest();  // nothing open: nothing ended
  ASSERT_TRUE(gfxBeginOcclusionTest(6, 0.5f, 0));
  gfxEndOcclusionTest();
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxIssueQueryBegin(0)", "_gfxIssueQueryEnd(0)",
                                                       "_gfxIssueQueryBegin(1)", "_gfxIssueQueryEnd(1)"}));
  // A pull asks the slot's query; the released slot is the next one handed out.
  rgfxClearCalls();
  SLONG slPixels = 0;
  rgfxConfig().rgc_bQueriesReady = TRUE;
  EXPECT_TRUE(gfxPullOcclusionQuery(5, &slPixels, nullptr, TRUE));
  ASSERT_TRUE(Issue(7));
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxGetQueryResult(0, 1)", "_gfxIssueQueryBegin(0)",
                                                       "_gfxIssueQueryEnd(0)"}));
}

TEST_F(GfxOcclusionTest, AtTheLimitOnlyFullImportanceTakesOverASlot) {
  struct Case {
    const char* strName;
    FLOAT fFillImportance;  // of the 64 that fill the pool
    FLOAT fImportance;      // of the one past the limit
    BOOL bGranted;
  };
  const Case aCases[] = {
      {"half importance fails", 0.5f, 0.5f, FALSE},
      {"almost full importance fails", 0.5f, 0.998f, FALSE},
      {"full importance takes over", 0.5f, 1.0f, TRUE},
      {"nothing to take over", 1.0f, 1.0f, FALSE},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    Start(TRUE, 64);
    for (SLONG i = 0; i < 64; i++) {
      ASSERT_TRUE(Issue(100 + i, c.fFillImportance, UBYTE(i)));
    }
    rgfxClearCalls();
    EXPECT_EQ(Issue(999, c.fImportance, 200), c.bGranted);
    EXPECT_EQ(gfxFakeOcclusionTest(998, TRUE, c.fImportance, 201), c.bGranted);
    if (c.bGranted) {
      // Slots 0 and 1, the first ones below importance 255, lost their answers.
      EXPECT_EQ(rgfxCallTexts(),
                (std::vector<std::string>{"_gfxIssueQueryBegin(0)", "_gfxIssueQueryEnd(0)"}));
      SLONG slPixels = 77;
      UBYTE ubUser = 0xEE;
      EXPECT_TRUE(gfxPullOcclusionQuery(100, &slPixels, &ubUser, FALSE));
      EXPECT_EQ(slPixels, 77);
      EXPECT_EQ(ubUser, 0xEE);
      EXPECT_TRUE(gfxPullOcclusionQuery(998, &slPixels, &ubUser, FALSE));
      EXPECT_EQ(slPixels, 2147483647);
      EXPECT_EQ(ubUser, 201);
    } else {
      EXPECT_TRUE(rgfxCalls().empty());
    }
  }
}

TEST_F(GfxOcclusionTest, KeysAreMixedWithTheDrawPortAndTheRelaxedFrameParity) {
  Start(TRUE);
  CDrawPort dpLeft(_gfx_pwcCommon, Box2l{0, 0, 320, 480});
  CDrawPort dpRight(_gfx_pwcCommon, Box2l{320, 0, 640, 480});
  ASSERT_NE(dpLeft.GetID(), dpRight.GetID());
  _gfxCurrentDrawPort(&dpLeft);
  ASSERT_TRUE(gfxFakeOcclusionTest(55, TRUE, 0.5f, 1));
  _gfxCurrentDrawPort(&dpRight);
  ASSERT_TRUE(gfxFakeOcclusionTest(55, FALSE, 0.5f, 2));
  // The same key from two draw ports keeps two answers.
  SLONG slPixels = 77;
  UBYTE ubUser = 0;
  EXPECT_TRUE(gfxPullOcclusionQuery(55, &slPixels, &ubUser, FALSE));
  EXPECT_EQ(slPixels, 0);
  EXPECT_EQ(ubUser, 2);
  _gfxCurrentDrawPort(&dpLeft);
  EXPECT_TRUE(gfxPullOcclusionQuery(55, &slPixels, &ubUser, FALSE));
  EXPECT_EQ(slPixels, 2147483647);
  EXPECT_EQ(ubUser, 1);
  _gfxCurrentDrawPort(nullptr);

  // Relaxed: issued in frame 10, found in frame 12, not in frame 11.
  _gfx_ulCurrentDrawPortID = 0;
  gfx_bRelaxedOcclusionTest = TRUE;
  gfx_iFrameNumber = 10;
  ASSERT_TRUE(gfxFakeOcclusionTest(77, TRUE, 0.5f, 3));
  gfx_iFrameNumber = 11;
  slPixels = 5;
  EXPECT_TRUE(gfxPullOcclusionQuery(77, &slPixels, nullptr, FALSE));
  EXPECT_EQ(slPixels, 5);  // nothing found
  gfx_iFrameNumber = 12;
  EXPECT_TRUE(gfxPullOcclusionQuery(77, &slPixels, nullptr, FALSE));
  EXPECT_EQ(slPixels, 2147483647);
  // Without relaxed testing the next frame finds it.
  gfx_bRelaxedOcclusionTest = FALSE;
  ASSERT_TRUE(gfxFakeOcclusionTest(78, TRUE, 0.5f, 3));
  gfx_iFrameNumber = 13;
  slPixels = 5;
  EXPECT_TRUE(gfxPullOcclusionQuery(78, &slPixels, nullptr, FALSE));
  EXPECT_EQ(slPixels, 2147483647);
}

TEST_F(GfxOcclusionTest, KeyIssuedTwiceHoldsTwoSlotsAndThePullFindsTheNewest) {
  Start(TRUE);
  ASSERT_TRUE(gfxFakeOcclusionTest(9, FALSE, 0.5f, 1));
  ASSERT_TRUE(gfxFakeOcclusionTest(9, TRUE, 0.5f, 2));
  UBYTE ubUser = 0;
  EXPECT_TRUE(gfxPullOcclusionQuery(9, nullptr, &ubUser, FALSE));
  EXPECT_EQ(ubUser, 2);
  EXPECT_TRUE(gfxPullOcclusionQuery(9, nullptr, &ubUser, FALSE));
  EXPECT_EQ(ubUser, 1);
  ubUser = 0;
  EXPECT_TRUE(gfxPullOcclusionQuery(9, nullptr, &ubUser, FALSE));
  EXPECT_EQ(ubUser, 0);
}

TEST_F(GfxOcclusionTest, FakesArePulledAndReleasedWithAndWithoutQuerySupport) {
  for (BOOL bSupport : {FALSE, TRUE}) {
    SCOPED_TRACE(bSupport ? "with support" : "without support");
    Start(bSupport, 64);
    EXPECT_EQ(gfxBeginOcclusionTest(1, 0.5f, 0), bSupport);
    gfxEndOcclusionTest();
    gfxPullOcclusionQuery(1, nullptr, nullptr, FALSE);
    // Far more fakes than the limit, each collected: none is refused.
    for (SLONG i = 1; i <= 1000; i++) {
      ASSERT_TRUE(gfxFakeOcclusionTest(i, i % 2 == 0, 0.5f, UBYTE(i))) << i;
      SLONG slPixels = -1;
      UBYTE ubUser = 0;
      ASSERT_TRUE(gfxPullOcclusionQuery(i, &slPixels, &ubUser, FALSE)) << i;
      ASSERT_EQ(slPixels, i % 2 == 0 ? 2147483647 : 0);
      ASSERT_EQ(ubUser, UBYTE(i));
    }
    // Without support a pull of a key with nothing pending says "not ready".
    EXPECT_EQ(gfxPullOcclusionQuery(5000, nullptr, nullptr, FALSE), bSupport);
    EXPECT_TRUE(rgfxCallsOf("_gfxIssueQueryBegin").size() == (bSupport ? 1u : 0u));
  }
}

TEST_F(GfxOcclusionTest, NothingWorksWithoutADisplayMode) {
  gfx_ulFlags = GFXF_OCCLUSIONQUERIES;
  EXPECT_FALSE(gfxBeginOcclusionTest(1, 1.0f, 0));
  EXPECT_FALSE(gfxFakeOcclusionTest(1, TRUE, 1.0f, 0));
  EXPECT_FALSE(gfxPullOcclusionQuery(1, nullptr, nullptr, TRUE));
  gfxEndOcclusionTest();
  EXPECT_TRUE(rgfxCalls().empty());
  // After a stop, the same.
  Start(TRUE);
  ASSERT_TRUE(gfxFakeOcclusionTest(1, TRUE, 1.0f, 0));
  gfxStopDisplayMode();
  gfx_ulFlags = GFXF_OCCLUSIONQUERIES;
  EXPECT_FALSE(gfxFakeOcclusionTest(1, TRUE, 1.0f, 0));
  EXPECT_FALSE(gfxPullOcclusionQuery(1, nullptr, nullptr, TRUE));
}

TEST_F(GfxOcclusionTest, LimitSettingIsClampedAndAChangeResetsThePool) {
  const INDEX aaiCases[][2] = {{10, 64}, {64, 64}, {1024, 1024}, {4096, 4096}, {100000, 4096}, {-5, 64}};
  for (const auto& ai : aaiCases) {
    SCOPED_TRACE(ai[0]);
    Start(TRUE, ai[0]);
    EXPECT_EQ(gfx_ctMaxOcclusionQueries, ai[1]);
    // The limit holds: exactly that many queries fit.
    INDEX ctIssued = 0;
    while (ctIssued <= ai[1] && Issue(ctIssued + 1)) {
      ctIssued++;
    }
    EXPECT_EQ(ctIssued, ai[1]);
  }
  // A change while running resets the pool at the next upkeep: every back-end query is
  // released and the pending answers are gone.
  Start(TRUE, 64);
  ASSERT_TRUE(Issue(1));
  rgfxClearCalls();
  gfx_ctMaxOcclusionQueries = 100;
  gfxUpdateOcclusionQueries();
  EXPECT_EQ(gfx_ctMaxOcclusionQueries, 100);
  EXPECT_EQ(CountCalls("_gfxReleaseQuery(0)"), 1);
  EXPECT_EQ(INDEX(rgfxCallsOf("_gfxReleaseQuery").size()), 256);  // the whole grown array
  rgfxConfig().rgc_bQueriesReady = TRUE;
  SLONG slPixels = 77;
  EXPECT_TRUE(gfxPullOcclusionQuery(1, &slPixels, nullptr, FALSE));
  EXPECT_EQ(slPixels, 77);
  for (SLONG i = 0; i < 100; i++) {
    ASSERT_TRUE(Issue(i + 10)) << i;
  }
  EXPECT_FALSE(Issue(500));
  // An out-of-range value is clamped and stored back by the upkeep too.
  gfx_ctMaxOcclusionQueries = 100000;
  gfxUpdateOcclusionQueries();
  EXPECT_EQ(gfx_ctMaxOcclusionQueries, 4096);
}

TEST_F(GfxOcclusionTest, DisplayModeStopReleasesEveryBackEndQuery) {
  Start(TRUE);
  for (SLONG i = 1; i <= 300; i++) {
    ASSERT_TRUE(Issue(i));
  }
  rgfxClearCalls();
  gfxStopDisplayMode();
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxReleaseQuery");
  ASSERT_EQ(agc.size(), 512u);  // two blocks of 256
  EXPECT_EQ(agc.front().gc_strArgs, "0");
  EXPECT_EQ(agc.back().gc_strArgs, "511");
}

// With 1023 queries in use an unpulled answer lives 79 frames and an idle back-end query 318.
TEST_F(GfxOcclusionTest, UpkeepDropsStaleAnswersAndReleasesIdleQueriesByAge) {
  Start(TRUE, 1024);
  // Every other slot is issued again in each checked frame, so only slot 0 ages.
  auto Refresh = [](INDEX iFrame) {
    gfx_iFrameNumber = iFrame;
    for (SLONG i = 1; i < 1024; i++) {
      gfxPullOcclusionQuery(i, nullptr, nullptr, FALSE);
      ASSERT_TRUE(Issue(i));
    }
  };
  // A full cycle of the cursor visits every block of 32 at least once.
  auto FullPass = []() {
    for (INDEX i = 0; i < 33; i++) {
      gfxUpdateOcclusionQueries();
    }
  };
  const SLONG slKey = 5000;
  gfx_iFrameNumber = 1000;
  ASSERT_TRUE(Issue(slKey, 0.5f, 9));  // slot 0
  Refresh(1000);
  // 1024 in use: the answer of slot 0 is stale after 79 frames.
  Refresh(1079);
  FullPass();
  SLONG slPixels = 77;
  UBYTE ubUser = 0;
  EXPECT_FALSE(gfxPullOcclusionQuery(slKey, &slPixels, &ubUser, FALSE));  // still pending, not ready
  EXPECT_EQ(ubUser, 9);
  Refresh(1080);
  FullPass();
  ubUser = 0;
  EXPECT_TRUE(gfxPullOcclusionQuery(slKey, &slPixels, &ubUser, FALSE));  // dropped: nothing found
  EXPECT_EQ(slPixels, 77);
  EXPECT_EQ(ubUser, 0);
  // 1023 in use now; slot 0 holds an idle query object, released after 318 idle frames.
  rgfxClearCalls();
  Refresh(1318);
  FullPass();
  EXPECT_EQ(CountCalls("_gfxReleaseQuery(0)"), 0);
  Refresh(1319);
  FullPass();
  EXPECT_EQ(CountCalls("_gfxReleaseQuery(0)"), 1);
  EXPECT_TRUE(rgfxCallsOf("_gfxReleaseQuery").size() == 1u);
}

// A key that mixes to 0 still holds a pending answer: the upkeep drops it as stale rather than
// taking its live query for an idle one.
TEST_F(GfxOcclusionTest, AKeyThatMixesToZeroAgesLikeAnyOther) {
  Start(TRUE, 64);
  CDrawPort dp(_gfx_pwcCommon);
  _gfxCurrentDrawPort(&dp);
  const SLONG slKey = SLONG(_gfx_ulCurrentDrawPortID);  // mixes to 0 in this draw port
  gfx_iFrameNumber = 100;
  ASSERT_TRUE(Issue(slKey, 0.5f, 7));
  // One query in use: answers go stale after 7 frames, query objects idle after 31.
  gfx_iFrameNumber = 120;
  rgfxClearCalls();
  gfxUpdateOcclusionQueries();
  EXPECT_TRUE(rgfxCallsOf("_gfxReleaseQuery").empty());
  SLONG slPixels = 77;
  UBYTE ubUser = 0;
  EXPECT_TRUE(gfxPullOcclusionQuery(slKey, &slPixels, &ubUser, FALSE));  // dropped: nothing found
  EXPECT_EQ(slPixels, 77);
  EXPECT_EQ(ubUser, 0);
  EXPECT_TRUE(rgfxCallsOf("_gfxGetQueryResult").empty());
  // Nothing is in use now, so the idle query object goes at the next visit.
  gfxUpdateOcclusionQueries();
  EXPECT_EQ(rgfxCallTexts({"_gfxReleaseQuery"}), (std::vector<std::string>{"_gfxReleaseQuery(0)"}));
  _gfxCurrentDrawPort(nullptr);
}

TEST_F(GfxOcclusionTest, UpkeepOfAQuietPoolLowersTheHighWaterMarkAndKeepsLowSlotsFirst) {
  Start(TRUE, 64);
  gfx_iFrameNumber = 100;
  for (SLONG i = 1; i <= 40; i++) {
    ASSERT_TRUE(Issue(i));
  }
  // Nobody pulls: after enough frames every answer goes, then every query object.
  gfx_iFrameNumber = 2000;
  for (INDEX i = 0; i < 10; i++) {
    gfxUpdateOcclusionQueries();
  }
  EXPECT_EQ(INDEX(rgfxCallsOf("_gfxReleaseQuery").size()), 40);
  for (SLONG i = 1; i <= 40; i++) {
    SLONG slPixels = 77;
    EXPECT_TRUE(gfxPullOcclusionQuery(i, &slPixels, nullptr, FALSE));
    EXPECT_EQ(slPixels, 77);
  }
  // The free list was sorted: the next issues take slots 0, 1, 2 again.
  rgfxClearCalls();
  ASSERT_TRUE(Issue(500));
  ASSERT_TRUE(Issue(501));
  ASSERT_TRUE(Issue(502));
  EXPECT_EQ(rgfxCallTexts({"_gfxIssueQueryBegin"}),
            (std::vector<std::string>{"_gfxIssueQueryBegin(0)", "_gfxIssueQueryBegin(1)",
                                      "_gfxIssueQueryBegin(2)"}));
}

}  // namespace
}  // namespace gfxtest
