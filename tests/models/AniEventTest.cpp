// Animation events as the queue passes them: the firing window, the last frame, the loop wrap,
// direction and first-loop rules, termination exactly once, lost and replaced events, events
// from damaged files, the counts, and passes that allocate nothing.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AniPlaySupport.h"
#include "Core/Memory.h"
#include "tests/support/RecordingAnimEventHandler.h"

namespace anitest {
namespace {

using Calls = std::vector<std::string>;

// Usual order in a test: AddWithEvents, Ready, Play, then Pass over time windows. At speed 1 one
// second plays one frame, so a pass from 9.5 to 10.5 covers frame 10. In an expected call, the
// number after # is the queue's event counter at firing, which runs on across Play; the number
// after @ goes up with each animation played.
class AniEvent : public CAniPlayFixture {
 protected:
  CRecordingAnimEventHandler ae_raeh;

  struct Ev {
    FLOAT ev_fFrame;
    ULONG ev_ulFlags;
    INDEX ev_iTag;
    BOOL ev_bStaysActive;
  };
  // Events keep the order of the list, so an event's index is its position in aev. ev_bStaysActive
  // decides whether an event stays active after Execute and gets a Terminate later.
  CAnimation* AddWithEvents(const char* strName, std::initializer_list<Ev> aev, INDEX iLast = 30) {
    CAnimation* pan = Add(strName, 0, iLast);
    pan->an_paehHolder = aniNewObject<CAnimEventHolder>();
    for (const Ev& ev : aev) {
      CTestAnimEvent* pae = NewEvent(ev.ev_fFrame, ev.ev_ulFlags, ev.ev_iTag, "");
      pae->tae_bStaysActive = ev.ev_bStaysActive;
      pan->an_paehHolder->aeh_caeEvents.Add(pae);
    }
    return pan;
  }
  // Clears the queue and zeroes the clock before the new state is made, so the animation starts at
  // second 0 and the times given to Pass count from there.
  void Play(const char* strName, ULONG ulFlags, FLOAT fSpeed = 1.0f, FLOAT fFade = 0.0f) {
    aniClearAnimationQueue(&ap_aq);
    SetClock(0.0);
    aniNewClearState(&ap_aq, fFade);
    aniPlayAnimation(&ap_aq, Id(strName), ulFlags, fSpeed, 1.0f, 0);
  }
  Calls Pass(DOUBLE dEarlier, DOUBLE dLater) {
    // aniEvaluateEvents takes the later time first, the reverse of Pass. Take returns the calls
    // recorded since the last Take, so a result holds this pass alone.
    aniEvaluateEvents(&ap_aq, &ae_raeh, T(dLater), T(dEarlier));
    return ae_raeh.Take();
  }
};

TEST_F(AniEvent, TheWindowIsClosedBelowAndOpenAbove) {
  AddWithEvents("Walk", {{10.0f, 0, 100, FALSE}, {10.5f, 0, 105, FALSE}, {30.0f, 0, 300, FALSE}});
  Ready();
  Play("Walk", 0);
  // 10.5 ends this window and starts the next, so event 105 waits for the next pass. Passes that
  // join up fire an event once, neither twice nor not at all.
  EXPECT_EQ(Pass(9.5, 10.5), (Calls{"Execute 100 #0 @1"}));
  EXPECT_EQ(Pass(10.5, 11.5), (Calls{"Execute 105 #1 @1"}));
  EXPECT_EQ(Pass(11.5, 12.5), Calls{});
  // The last frame fires as the animation reaches its end, and only then.
  EXPECT_EQ(Pass(29.5, 31.0), (Calls{"Execute 300 #2 @1"}));
  EXPECT_EQ(Pass(31.0, 32.0), Calls{});
  EXPECT_EQ(ap_aq.aq_paqi->aq_ulEventCounter, 3u);
}

TEST_F(AniEvent, TheLoopWrap) {
  AddWithEvents("Loop", {{0.0f, 0, 0, FALSE}, {15.0f, 0, 15, FALSE}, {30.0f, 0, 30, FALSE}});
  Ready();
  Play("Loop", PAF_LOOPING);
  struct Case {
    const char* c_strName;
    DOUBLE c_dEarlier, c_dLater;
    std::vector<INDEX> c_aiTags;
  };
  // Frames 0 to 30 make a loop of 31 seconds. Third case: 30.5 and 31.5 less 31 give -0.5 to 0.5,
  // which holds frame 0. Fourth: 45.5 and 46.5 give 14.5 to 15.5, which holds frame 15.
  const std::vector<Case> acase = {
      {"up to the last frame", 29.2, 30.6, {30}},
      {"a pass across the wrap fires nothing", 29.5, 31.2, {}},
      {"a pass from beyond the last frame is shifted back one loop", 30.5, 31.5, {0}},
      {"the second loop fires again", 45.5, 46.5, {15}},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.c_strName);
    Calls astr = Pass(c.c_dEarlier, c.c_dLater);
    ASSERT_EQ(astr.size(), c.c_aiTags.size());
    for (size_t i = 0; i < astr.size(); i++) EXPECT_EQ(astr[i].rfind("Execute " + std::to_string(c.c_aiTags[i]) + " ", 0), 0u);
  }
}

TEST_F(AniEvent, DirectionAndFirstLoopRules) {
  AddWithEvents("Turn", {{29.0f, 0, 1, FALSE}, {29.0f, AEF_ONLY_FORWARD, 2, FALSE}, {29.0f, AEF_ONLY_REVERSE, 3, FALSE}});
  AddWithEvents("Loop", {{5.0f, AEF_ONLY_FIRST_LOOP, 1, FALSE}, {5.0f, 0, 2, FALSE}});
  Ready();
  Play("Turn", 0);
  EXPECT_EQ(Pass(28.5, 29.5), (Calls{"Execute 1 #0 @1", "Execute 2 #1 @1"}));
  Play("Turn", PAF_REVERSE);  // frames 28.5..29.5 lie between 0.5 s and 1.5 s
  EXPECT_EQ(Pass(0.5, 1.5), (Calls{"Execute 1 #2 @2", "Execute 3 #3 @2"}));

  Play("Loop", PAF_LOOPING);
  EXPECT_EQ(Pass(4.5, 5.5), (Calls{"Execute 1 #4 @3", "Execute 2 #5 @3"}));
  // 35.5 and 36.5 less one loop of 31 give 4.5 to 5.5: the second loop crosses frame 5 again, now
  // without the first-loop event.
  EXPECT_EQ(Pass(35.5, 36.5), (Calls{"Execute 2 #6 @3"}));
  // The first loop is measured in seconds at speed 1: at speed 2 the second loop (frames
  // 36..37 at 18 s) still counts as the first.
  Play("Loop", PAF_LOOPING, 2.0f);
  EXPECT_EQ(Pass(18.0, 18.5), (Calls{"Execute 1 #7 @4", "Execute 2 #8 @4"}));
}

TEST_F(AniEvent, AnActiveEventTerminatesExactlyOnce) {
  AddWithEvents("Shot", {{10.0f, 0, 7, TRUE}, {12.0f, 0, 8, FALSE}});
  Ready();
  // The fade of 1 second spreads the removal over seconds 30 to 31. Event 7 stays active while
  // some strength is left and gets its Terminate in the pass that ends at 31.
  Play("Shot", PAF_REMOVEONEND, 1.0f, 1.0f);
  EXPECT_EQ(Pass(9.5, 10.5), (Calls{"Execute 7 #0 @1"}));
  PlayedAnim pa = aniGetLastPlayedAnim(&ap_aq);
  EXPECT_EQ(aniCountActiveEvents(&ap_aq), 1);
  EXPECT_EQ(aniCountActiveEvents(&pa), 1);
  EXPECT_EQ(Pass(10.5, 20.0), (Calls{"Execute 8 #1 @1"}));
  EXPECT_EQ(Pass(20.0, 30.5), Calls{});  // fading out, strength 0.5: still active
  EXPECT_EQ(Pass(30.5, 31.0), (Calls{"Terminate 7 #0"}));
  EXPECT_EQ(Pass(31.0, 32.0), Calls{});
  EXPECT_EQ(aniCountActiveEvents(&ap_aq), 0);

  // A list that is no longer the newest fires nothing and ends its active events.
  Play("Shot", 0);
  EXPECT_EQ(Pass(9.5, 10.5), (Calls{"Execute 7 #2 @2"}));
  aniNewClonedState(&ap_aq, 1.0f);
  aniNewClearState(&ap_aq, 1.0f);
  // The window covers frame 12, so an old list that still fired would add Execute 8 here.
  EXPECT_EQ(Pass(11.5, 12.5), (Calls{"Terminate 7 #2"}));

  // Discarded events are never terminated.
  Play("Shot", 0);
  EXPECT_EQ(Pass(9.5, 10.5), (Calls{"Execute 7 #3 @3"}));
  // Discarding comes before clearing: clearing alone would leave event 7 to be terminated by the
  // next pass.
  aniDiscardActiveEvents(&ap_aq);
  aniClearAnimationQueue(&ap_aq);
  EXPECT_EQ(Pass(10.5, 11.5), Calls{});
}

TEST_F(AniEvent, LostAndReplacedEventsAreFoundAgainByNameAndIndex) {
  AddWithEvents("Shot", {{1.0f, 0, 8, FALSE}, {10.0f, 0, 7, TRUE}});
  Ready();
  Play("Shot", 0);
  EXPECT_EQ(Pass(9.5, 10.5), (Calls{"Execute 7 #0 @1"}));
  conBeginCapture();
  // Without the pointer, the animation's name and the index 1 are what is left to find the event
  // by.
  ap_aq.aq_paqi->aq_aaaeActiveEvents[0].aae_paeEvent = nullptr;
  aniClearAnimationQueue(&ap_aq);
  EXPECT_EQ(Pass(10.5, 11.5), (Calls{"Terminate 7 #0"}));
  // One that cannot be found again is reported and forgotten without Terminate.
  Play("Shot", 0);
  // This pass fires event #1 and its calls are dropped, which is why the next Execute below
  // carries #2.
  Pass(9.5, 10.5);
  ap_aq.aq_paqi->aq_aaaeActiveEvents[0].aae_paeEvent = nullptr;
  ap_aq.aq_paqi->aq_aaaeActiveEvents[0].aae_iEventIndex = 99;
  aniClearAnimationQueue(&ap_aq);
  EXPECT_EQ(Pass(10.5, 11.5), Calls{});
  EXPECT_EQ(aniCountActiveEvents(&ap_aq), 0);
  const std::string str = EndCapture();
  EXPECT_EQ(CountOf(str, "Trying to restore lost active anim event 1 from 'Shot' animation."), 1) << str;
  EXPECT_EQ(CountOf(str, "Trying to restore lost active anim event 99 from 'Shot' animation."), 1) << str;
  EXPECT_EQ(CountOf(str, "Can't find terminate active animation event 99 from 'Shot' animation."), 1) << str;

  // The set is replaced (a reload) after the event fired: the old event object is gone and
  // the replacement's event terminates.
  Play("Shot", 0);
  EXPECT_EQ(Pass(9.5, 10.5), (Calls{"Execute 7 #2 @3"}));
  Ptr<CAnimSet> pasNew(aniNewObject<CAnimSet>());
  CAnimation* pan = NewAnimation("Shot", 0, 30);
  pan->an_paehHolder = aniNewObject<CAnimEventHolder>();
  pan->an_paehHolder->aeh_caeEvents.Add(NewEvent(1.0f, 0, 80, ""));
  // Same index as the old event 7 but tag 70, so Terminate 70 shows that the replacement was
  // called. The number #2 still comes from the old event's firing.
  pan->an_paehHolder->aeh_caeEvents.Add(NewEvent(10.0f, 0, 70, ""));
  pasNew->as_canAnimations.Add(pan);
  aniUpdateLookupTable(pasNew.Get());
  // The host's slot and ap_pas both have to move to the new set before resFreeUnusedStock, or the
  // old set would still be in use.
  ap_ah.ah_aasiAnimSets[0].asi_pasAnimSet = pasNew.Get();
  ap_pas = pasNew;
  resFreeUnusedStock();
  aniClearAnimationQueue(&ap_aq);
  EXPECT_EQ(Pass(10.5, 11.5), (Calls{"Terminate 70 #2"}));
}

TEST_F(AniEvent, EventsFromDamagedFilesNeverFire) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  for (ULONG ulFlags : {ULONG(0), ULONG(PAF_LOOPING), ULONG(PAF_REVERSE), ULONG(PAF_LOOPING | PAF_REVERSE)}) {
    SCOPED_TRACE(ulFlags);
    aniClearAnimationQueue(&ap_aq);
    // The bad frames lie below 0, above 30, between the last frame and the loop end at 31, or are
    // not finite. They would stay active if fired, so a wrong one would show in the active count
    // too.
    CAnimation* pan = AddWithEvents("Bad", {{-1.0f, 0, 1, TRUE},
                                            {31.0f, 0, 2, TRUE},
                                            {30.5f, 0, 3, TRUE},
                                            {fNaN, 0, 4, TRUE},
                                            {fInf, 0, 5, TRUE},
                                            {-fInf, 0, 6, TRUE},
                                            {1e30f, 0xFFFFFFFF, 7, TRUE},
                                            {15.0f, 0, 15, FALSE}});
    pan->an_paehHolder->aeh_caeEvents.Add(nullptr);
    Ready();
    Play("Bad", ulFlags);
    Calls astrAll;
    // 0.75 has an exact binary form, so each pass starts where the last ended. The passes run from
    // -5 to 70, past the second loop's end at 62.
    for (DOUBLE d = -5.0; d < 70.0; d += 0.75) {
      for (const std::string& str : Pass(d, d + 0.75)) astrAll.push_back(str);
    }
    ASSERT_FALSE(astrAll.empty());
    for (const std::string& str : astrAll) EXPECT_EQ(str.rfind("Execute 15 ", 0), 0u) << str;
    EXPECT_EQ(aniCountActiveEvents(&ap_aq), 0);
    // Empties the set for the next flags; a leftover Bad would come first in the set and answer
    // the search by name.
    for (INDEX i = 0; i < ap_pas->as_canAnimations.Count(); i++) aniDeleteObject(ap_pas->as_canAnimations[i]);
    ap_pas->as_canAnimations.Clear();
  }
}

TEST_F(AniEvent, CountsAndFinding) {
  CAnimation* pan = AddWithEvents("Walk", {{1.0f, 0, 1, TRUE}, {2.0f, 0, 2, FALSE}, {3.0f, 0, 3, TRUE}});
  CAnimEvent* paeBase = aniNewObject<CAnimEvent>();
  pan->an_paehHolder->aeh_caeEvents.Add(paeBase);
  Add("Still");
  Ready();
  // The search goes by exact type: the plain event comes last, behind three CTestAnimEvents.
  EXPECT_EQ(aniFindAnimEvent(pan, CAnimEvent::md_pdtDataType), paeBase);
  EXPECT_EQ(aniFindAnimEvent(pan, CTestAnimEvent::md_pdtDataType), pan->an_paehHolder->aeh_caeEvents[0]);
  EXPECT_EQ(aniFindAnimEvent(nullptr, CAnimEvent::md_pdtDataType), nullptr);
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Walk"), 0, 1, 1, 0);
  PlayedAnim paWalk = aniGetLastPlayedAnim(&ap_aq);
  aniPlayAnimation(&ap_aq, Id("Still"), 0, 1, 1, 0);
  aniPlayAnimation(&ap_aq, Id("Missing"), 0, 1, 1, 0);
  aniNewClonedState(&ap_aq, 1.0f);
  aniPlayAnimation(&ap_aq, Id("Walk"), 0, 1, 1, 0);
  // Walk has 4 events; Still and Missing add none. The first state counts 4, its clone those 4
  // again plus 4 for the second Walk: 12 in all.
  EXPECT_EQ(aniCountEvents(&ap_aq), 12);
  EXPECT_EQ(aniCountEvents(&paWalk), 4);
  Pass(0.5, 3.5);
  // Just the newest list fires. It holds two Walks with two lasting events each, which makes 4.
  EXPECT_EQ(aniCountActiveEvents(&ap_aq), 4);
  PlayedAnim paLast = aniGetLastPlayedAnim(&ap_aq);
  EXPECT_EQ(aniCountActiveEvents(&paLast), 2);
  const INDEX ctBreaches = corGetGuardBreachCount();
  EXPECT_EQ(aniCountEvents(static_cast<const CAnimQueue*>(nullptr)), 0);
  EXPECT_EQ(aniCountActiveEvents(static_cast<const CAnimQueue*>(nullptr)), 0);
  aniEvaluateEvents(nullptr, &ae_raeh, T(1), T(0));
  PlayedAnim paNone;
  EXPECT_EQ(aniCountEvents(&paNone), 0);
  EXPECT_GE(corGetGuardBreachCount(), ctBreaches + 4);
  ap_aq.taq_pah = nullptr;
  EXPECT_EQ(aniCountEvents(&ap_aq), 0);
  ap_aq.taq_pah = &ap_ah;
}

TEST_F(AniEvent, SteadyPassesAllocateNothing) {
  for (const char* str : {"A", "B", "C", "D"}) {
    CAnimation* pan = Add(str, 0, 30);
    pan->an_paehHolder = aniNewObject<CAnimEventHolder>();
    for (INDEX k = 0; k < 10; k++) pan->an_paehHolder->aeh_caeEvents.Add(NewEvent(FLOAT(k * 3), 0, k, ""));
  }
  Ready();
  aniNewClearState(&ap_aq, 0.0f);
  for (const char* str : {"A", "B", "C", "D"}) aniPlayAnimation(&ap_aq, Id(str), PAF_LOOPING, 1, 1, 0);
  // A plain handler, since the recording one builds strings and would allocate by itself.
  CAnimEventHandler aeh;
  // The first 40 passes, 20 seconds, let buffers reach their size before the count is taken. The
  // 360 measured passes run on to second 200, past six loop wraps.
  for (INDEX i = 0; i < 40; i++) aniEvaluateEvents(&ap_aq, &aeh, T(0.5 * (i + 1)), T(0.5 * i));
  const ULONG ulFired = ap_aq.aq_paqi->aq_ulEventCounter;
  const SQUAD ctBefore = memGetAllocationCount();
  for (INDEX i = 40; i < 400; i++) aniEvaluateEvents(&ap_aq, &aeh, T(0.5 * (i + 1)), T(0.5 * i));
  EXPECT_EQ(memGetAllocationCount(), ctBefore);
  // Shows that the measured passes did fire events and were not free of allocations by doing
  // nothing.
  EXPECT_GT(ap_aq.aq_paqi->aq_ulEventCounter, ulFired);
}

}  // namespace
}  // namespace anitest
