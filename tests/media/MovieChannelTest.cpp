// Movie channels and the per-world movie list over a scripted decoder: playing, pausing,
// stopping and the end, the list's pass, a list that went with its world, initialising twice,
// and what a channel leaves behind when it goes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "media/Movie.h"

namespace DrovaneEngine {
namespace {

std::vector<std::string> _astrCalls;  // "Initialize A", "Update A" ... of every scripted feeder
INDEX _ctLiveFeeders = 0;

// A decoder that produces a given number of frames, one per update, then reports the end.
class CScriptedFeeder : public CMovieFeeder {
 public:
  CScriptedFeeder(std::string strName, INDEX ctFrames)
      : sf_strName(std::move(strName)), sf_ctFrames(ctFrames) {
    _ctLiveFeeders++;
  }
  ~CScriptedFeeder() override { _ctLiveFeeders--; }
  CDataType* mdGetDataType() const override { return nullptr; }
  void Initialize(CMovieChannel* pmc) override {
    _astrCalls.push_back("Initialize " + sf_strName);
    sf_pmc = pmc;
  }
  BOOL Update(CMovieChannel* pmc) override {
    _astrCalls.push_back("Update " + sf_strName + (pmc->IsMoviePaused() ? " paused" : ""));
    if (pmc->IsMoviePaused()) return TRUE;
    if (sf_iFrame + 1 >= sf_ctFrames) return FALSE;
    sf_iFrame++;
    return TRUE;
  }
  INDEX GetFrameIndex() override { return sf_iFrame; }
  Vector2l GetFrameSize() override { return {64, 48}; }

  std::string sf_strName;
  INDEX sf_ctFrames;
  INDEX sf_iFrame = -1;
  CMovieChannel* sf_pmc = nullptr;
};

class CScriptedMovie : public CBaseMovie {
 public:
  CScriptedMovie(std::string strName, INDEX ctFrames)
      : sm_strName(std::move(strName)), sm_ctFrames(ctFrames) {}
  CMovieFeeder* CreateFeeder(CMovieChannel*) override { return new CScriptedFeeder(sm_strName, sm_ctFrames); }
  std::string sm_strName;
  INDEX sm_ctFrames;
};

class MovieChannel : public ::testing::Test {
 protected:
  Ptr<CScriptedMovie> pA = new CScriptedMovie("A", 3);
  Ptr<CScriptedMovie> pOver = new CScriptedMovie("Over", 0);  // ends at its first update
  Ptr<CMovieTexture> pTex = new CMovieTexture;
  CMovieSyncList list;
  void SetUp() override {
    _astrCalls.clear();
    corResetGuardBreaches();
  }
  void TearDown() override {
    _astrCalls.clear();
    corResetForTests();
  }
  // Warnings "Guard breach in ..." among captured console lines.
  static INDEX BreachLines(const CStringArray& astr) {
    INDEX ct = 0;
    for (INDEX i = 0; i < astr.Count(); i++) ct += strstr(astr[i].c_str(), "Guard breach in") != nullptr;
    return ct;
  }
  INDEX Count(const std::string& str) const {
    INDEX ct = 0;
    for (const std::string& s : _astrCalls) ct += s == str;
    return ct;
  }
};

TEST_F(MovieChannel, ChannelWithoutMovieAnswersNeutrally) {
  CMovieChannel mc;
  EXPECT_EQ(mc.GetFrameIndex(), -1);
  EXPECT_EQ(mc.GetFrameSize().x, 0);
  EXPECT_EQ(mc.GetFrameSize().y, 0);
  EXPECT_FALSE(mc.UpdateMovie());
  EXPECT_TRUE(mc.IsMovieStoped());
  // Initialised with a list but no movie: playing lists it, but nothing is decoded.
  mc.InitializeChannel(&list, nullptr, nullptr, nullptr, FALSE);
  mc.PlayMovie(0);
  EXPECT_FALSE(mc.IsMovieStoped());
  EXPECT_EQ(list.msl_cmcMovies.Count(), 1);
  EXPECT_TRUE(_astrCalls.empty());
}

TEST_F(MovieChannel, InitializingMakesTheFeederAndStoresTheTargets) {
  CMovieChannel mc;
  Ptr<CMovieSound> pms = new CMovieSound;
  mc.InitializeChannel(&list, pA, pTex, pms, TRUE);
  EXPECT_EQ(_astrCalls, std::vector<std::string>({"Initialize A"}));
  EXPECT_EQ(mc.GetSourceMovie(), pA.Get());
  EXPECT_EQ(mc.GetTargetTexture(), pTex.Get());
  EXPECT_EQ(mc.GetTargetSound(), pms.Get());
  EXPECT_TRUE(mc.IsStreamingEnabled());
  EXPECT_TRUE(mc.IsMovieStoped());
  EXPECT_EQ(mc.GetFrameSize().x, 64);
  mc.InitializeChannel(&list, pA, pTex, pms, FALSE);
  EXPECT_FALSE(mc.IsStreamingEnabled());
  // The second initialisation replaced the first feeder: one is alive.
  EXPECT_EQ(_ctLiveFeeders, 1);
  // A channel read back prepares its feeder again.
  mc.mdPostRead(CMetaPointer());
  EXPECT_EQ(Count("Initialize A"), 3);
}

TEST_F(MovieChannel, InitializingWithoutListIsRefusedOnce) {
  CMovieChannel mc;
  conBeginCapture();
  mc.InitializeChannel(nullptr, pA, pTex, nullptr, TRUE);
  mc.InitializeChannel(nullptr, pA, pTex, nullptr, TRUE);
  EXPECT_EQ(BreachLines(conEndCapture()), 1);
  EXPECT_EQ(corGetGuardBreachCount(), 2);
  EXPECT_TRUE(_astrCalls.empty());
  EXPECT_EQ(mc.GetSourceMovie(), nullptr);
  EXPECT_FALSE(mc.IsStreamingEnabled());
}

TEST_F(MovieChannel, PlayingProducesTheFirstFrameAtOnceAndRunsToTheEnd) {
  CMovieChannel mc;
  mc.InitializeChannel(&list, pA, pTex, nullptr, FALSE);
  mc.PlayMovie(0);
  EXPECT_EQ(mc.GetFrameIndex(), 0);
  EXPECT_EQ(Count("Update A"), 1);
  mc.PlayMovie(0);  // already playing: nothing
  EXPECT_EQ(Count("Update A"), 1);
  EXPECT_EQ(list.msl_cmcMovies.Count(), 1);
  list.UpdateList();
  list.UpdateList();
  EXPECT_EQ(mc.GetFrameIndex(), 2);
  EXPECT_FALSE(mc.IsMovieStoped());
  list.UpdateList();  // the feeder reports the end
  EXPECT_TRUE(mc.IsMovieStoped());
  EXPECT_EQ(list.msl_cmcMovies.Count(), 0);
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(MovieChannel, MovieOverAtOnceLeavesTheChannelStoppedAndUnlisted) {
  CMovieChannel mc;
  mc.InitializeChannel(&list, pOver, pTex, nullptr, FALSE);
  mc.PlayMovie(0);
  EXPECT_TRUE(mc.IsMovieStoped());
  EXPECT_EQ(list.msl_cmcMovies.Count(), 0);
  EXPECT_EQ(Count("Update Over"), 1);
}

TEST_F(MovieChannel, PauseAndResumeActOnlyWhereTheyMeanSomething) {
  struct Case {
    const char* strSteps;  // p play, s stop, z pause, r resume
    BOOL bStopped;
    BOOL bPaused;
  };
  const Case acase[] = {
      {"z", TRUE, FALSE},     // pausing a stopped channel does nothing
      {"pr", FALSE, FALSE},   // resuming an unpaused one does nothing
      {"pz", FALSE, TRUE},    //
      {"pzr", FALSE, FALSE},  //
      {"pzs", TRUE, TRUE},    // the pause survives stopping
      {"pzsr", TRUE, TRUE},   // and resuming a stopped channel does nothing
      {"pzsp", FALSE, TRUE},  // so it plays paused again
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strSteps);
    CMovieChannel mc;
    mc.InitializeChannel(&list, pA, pTex, nullptr, FALSE);
    for (const char* pch = c.strSteps; *pch != 0; pch++) {
      if (*pch == 'p') mc.PlayMovie(0);
      if (*pch == 's') mc.StopMovie();
      if (*pch == 'z') mc.PauseMovie();
      if (*pch == 'r') mc.ResumeMovie();
    }
    EXPECT_EQ(mc.IsMovieStoped(), c.bStopped);
    EXPECT_EQ(mc.IsMoviePaused(), c.bPaused);
    EXPECT_EQ(list.msl_cmcMovies.IsMember(&mc), !c.bStopped);
    mc.StopMovie();
  }
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(MovieChannel, PausedChannelIsStillUpdatedAndHoldsItsFrame) {
  CMovieChannel mc;
  mc.InitializeChannel(&list, pA, pTex, nullptr, FALSE);
  mc.PlayMovie(0);
  mc.PauseMovie();
  for (INDEX i = 0; i < 5; i++) list.UpdateList();
  EXPECT_EQ(Count("Update A paused"), 5);
  EXPECT_EQ(mc.GetFrameIndex(), 0);
  mc.ResumeMovie();
  list.UpdateList();
  EXPECT_EQ(mc.GetFrameIndex(), 1);
}

TEST_F(MovieChannel, PassUpdatesEveryListedChannelOnceWhileOnesThatEndLeave) {
  Ptr<CScriptedMovie> pB = new CScriptedMovie("B", 10);
  Ptr<CScriptedMovie> pC = new CScriptedMovie("C", 10);
  Ptr<CScriptedMovie> pEnd = new CScriptedMovie("End", 1);  // its second update ends it
  struct Case {
    const char* strTitle;
    INDEX iEnding;  // which of the three ends in the pass
  };
  const Case acase[] = {{"first ends", 0}, {"middle ends", 1}, {"last ends", 2}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strTitle);
    _astrCalls.clear();
    CMovieChannel amc[3];
    const char* astrNames[3] = {"B", "C", "End"};
    std::vector<std::string> astrExpected;
    CBaseMovie* apbm[3] = {pB, pC, pEnd};
    // Put the ending movie at the chosen place.
    std::swap(apbm[2], apbm[c.iEnding]);
    std::swap(astrNames[2], astrNames[c.iEnding]);
    for (INDEX i = 0; i < 3; i++) {
      amc[i].InitializeChannel(&list, apbm[i], nullptr, nullptr, FALSE);
      amc[i].PlayMovie(0);
    }
    _astrCalls.clear();
    list.UpdateList();
    for (INDEX i = 0; i < 3; i++) astrExpected.push_back(std::string("Update ") + astrNames[i]);
    EXPECT_EQ(_astrCalls, astrExpected);
    EXPECT_EQ(list.msl_cmcMovies.Count(), 2);
    EXPECT_FALSE(list.msl_cmcMovies.IsMember(&amc[c.iEnding]));
    // The others keep their order.
    INDEX iSeen = 0;
    for (INDEX i = 0; i < 3; i++) {
      if (i == c.iEnding) continue;
      EXPECT_EQ(list.msl_cmcMovies[iSeen++], &amc[i]);
    }
  }
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(MovieChannel, ProfiledPassCountsTheChannels) {
  CMovieChannel mc;
  mc.InitializeChannel(&list, pA, pTex, nullptr, FALSE);
  mc.PlayMovie(0);
  prf_bShowProfiler = TRUE;
  list.UpdateList();
  prf_bShowProfiler = FALSE;
  EXPECT_EQ(mc.GetFrameIndex(), 1);
  EXPECT_EQ(corGetGuardBreachCount(), 0);  // the profile was opened and closed in pairs
}

TEST_F(MovieChannel, ListGoneWithItsWorldBreachesOnceAndTheChannelCanPlayAgain) {
  CMovieChannel mc;
  {
    CMovieSyncList* pmsl = new CMovieSyncList;
    mc.InitializeChannel(pmsl, pA, pTex, nullptr, FALSE);
    mc.PlayMovie(0);
    delete pmsl;  // the world went; the channel is left alone
  }
  EXPECT_FALSE(mc.IsMovieStoped());
  mc.StopMovie();
  EXPECT_EQ(corGetGuardBreachCount(), 1);
  EXPECT_TRUE(mc.IsMovieStoped());
  mc.PlayMovie(0);  // no list to play in
  EXPECT_EQ(corGetGuardBreachCount(), 2);
  EXPECT_TRUE(mc.IsMovieStoped());
  // Initialised into a new world's list, it plays there with a new feeder.
  mc.InitializeChannel(&list, pA, pTex, nullptr, FALSE);
  EXPECT_EQ(_ctLiveFeeders, 1);
  mc.PlayMovie(0);
  EXPECT_FALSE(mc.IsMovieStoped());
  EXPECT_EQ(mc.GetFrameIndex(), 0);
  EXPECT_EQ(list.msl_cmcMovies.Count(), 1);
}

TEST_F(MovieChannel, RemovingAChannelThatIsNotListedBreachesOnce) {
  CMovieChannel mc1, mc2;
  list.AddMovieChannel(&mc1);
  list.AddMovieChannel(&mc2);
  list.AddMovieChannel(&mc1);
  list.RemoveMovieChannel(&mc1);  // the first entry
  ASSERT_EQ(list.msl_cmcMovies.Count(), 2);
  EXPECT_EQ(list.msl_cmcMovies[0], &mc2);
  EXPECT_EQ(list.msl_cmcMovies[1], &mc1);
  conBeginCapture();
  list.RemoveMovieChannel(&mc1);
  list.RemoveMovieChannel(&mc1);
  list.RemoveMovieChannel(&mc1);
  EXPECT_EQ(BreachLines(conEndCapture()), 1);
  EXPECT_EQ(corGetGuardBreachCount(), 2);
  EXPECT_EQ(list.msl_cmcMovies.Count(), 1);
  list.msl_cmcMovies.Clear();
}

TEST_F(MovieChannel, DestroyedChannelLeavesItsListDeletesItsFeederAndClearsItsTexture) {
  Ptr<CMovieSound> pms = new CMovieSound;
  {
    CMovieChannel mc;
    mc.InitializeChannel(&list, pA, pTex, pms, FALSE);
    mc.PlayMovie(0);
    pTex->Prepare(64, 48);
    EXPECT_EQ(pTex->GetReferencesCount(), 2);
    EXPECT_EQ(pms->GetReferencesCount(), 2);
  }
  EXPECT_EQ(list.msl_cmcMovies.Count(), 0);
  EXPECT_EQ(_ctLiveFeeders, 0);
  EXPECT_EQ(pTex->GetWidth(), 0);
  EXPECT_EQ(pTex->GetReferencesCount(), 1);
  EXPECT_EQ(pms->GetReferencesCount(), 1);
  EXPECT_EQ(pA->GetReferencesCount(), 1);
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(MovieChannel, CopiedListHoldsTheSameChannelsAndDestroyingItStopsNone) {
  CMovieChannel mc;
  mc.InitializeChannel(&list, pA, pTex, nullptr, FALSE);
  mc.PlayMovie(0);
  {
    CMovieSyncList copy(list);
    ASSERT_EQ(copy.msl_cmcMovies.Count(), 1);
    EXPECT_EQ(copy.msl_cmcMovies[0], &mc);
    copy.SuspendList();  // movies go on while the world's lists are suspended
  }
  EXPECT_FALSE(mc.IsMovieStoped());
  list.UpdateList();
  EXPECT_EQ(mc.GetFrameIndex(), 1);
}

}  // namespace
}  // namespace DrovaneEngine
