// Animation queues: the timing rule over flags and times, playing by group, states that fade
// in and discard hidden lists, cloning, removal, handles that stop resolving, speed changes
// that keep the frame, copies and the clock.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AniPlaySupport.h"
#include "tests/support/CountingMotionHandler.h"

namespace anitest {
namespace {

// Plays animations on the fixture's queue at chosen clock times and checks what the queue stores
// and what frame and strength follow from it. A queue holds lists, one per state, and a list holds
// the played animations in group order; handles name both by number and are looked up again at
// each use. A state must exist before anything is played, and the clock must be set before the
// state or the play whose start time matters. Animations have to be added and Ready() called where
// a result depends on their length, while tests of order and removal can play names that the set
// does not hold.
class AniQueueTiming : public CAniPlayFixture {};

TEST_F(AniQueueTiming, FlagsAndTimesGiveFrameWholeFrameAndStrength) {
  // At one frame per second and speed 1, seconds and frames are the same number, so the times in
  // the table can be read as frames.
  Add("Run", 0, 30);
  Ready();
  struct Case {
    const char* c_strName;
    ULONG c_ulFlags;
    FLOAT c_fSpeed, c_fFade, c_fOffset;
    DOUBLE c_dTime;
    FLOAT c_fFrame;
    INDEX c_iFrame;
    FLOAT c_fStrength;
  };
  // At speed 2 the last frame, 30, is reached at 15 s, and a fade of 1 s leaves strength 1 - 0.5 =
  // 0.5 at 15.5 s. A loop lasts 31 frames, as frames 0 to 30 all count: 100 s is three loops (93)
  // and 7 more. With speed 0 the frame is 0 despite the offset of 3, whereas a manual step takes
  // its frame from the offset alone.
  const std::vector<Case> acase = {
      {"forward inside", 0, 1, 1, 0, 10.5, 10.5f, 10, 1.0f},
      {"forward exactly on the last frame is not past the end", PAF_REMOVEONEND, 1, 1, 0, 30.0, 30.0f, 30, 1.0f},
      {"forward past the end holds the last frame", 0, 1, 1, 0, 40.0, 30.0f, 30, 1.0f},
      {"speed 2 reaches the end at 15 s", PAF_REMOVEONEND, 2, 1, 0, 15.0, 30.0f, 30, 1.0f},
      {"speed 2 half faded out at 15.5 s", PAF_REMOVEONEND, 2, 1, 0, 15.5, 30.0f, 30, 0.5f},
      {"speed 2 faded out at 16 s", PAF_REMOVEONEND, 2, 1, 0, 16.0, 30.0f, 30, 0.0f},
      {"speed 2 stays out at 20 s", PAF_REMOVEONEND, 2, 1, 0, 20.0, 30.0f, 30, 0.0f},
      {"fade 0 drops the strength at once", PAF_REMOVEONEND, 1, 0, 0, 30.5, 30.0f, 30, 0.0f},
      {"reversed looping at 0 stands at the last frame", PAF_LOOPING | PAF_REVERSE, 1, 1, 0, 0.0, 30.0f, 30, 1.0f},
      {"reversed at 0 stands at the last frame", PAF_REVERSE, 1, 1, 0, 0.0, 30.0f, 30, 1.0f},
      {"reversed past the start holds the first frame", PAF_REVERSE | PAF_REMOVEONEND, 1, 1, 0, 30.5, 0.0f, 0, 0.5f},
      {"looping wraps after 31 frames", PAF_LOOPING, 1, 1, 0, 31.5, 0.5f, 0, 1.0f},
      {"looping between last frame and wrap", PAF_LOOPING, 1, 1, 0, 30.5, 30.5f, 30, 1.0f},
      {"looping never passes its end", PAF_LOOPING | PAF_REMOVEONEND, 1, 1, 0, 100.0, 7.0f, 7, 1.0f},
      {"offset adds seconds", 0, 1, 1, 2.5f, 3.0, 5.5f, 5, 1.0f},
      {"manual step ignores the clock", PAF_MANUAL_STEP, 1, 1, 7.25f, 1000.0, 7.25f, 7, 1.0f},
      {"speed 0 holds the frame", PAF_REMOVEONEND, 0, 1, 3.0f, 500.0, 0.0f, 0, 1.0f},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.c_strName);
    // Each case starts from an empty queue, so that the newest list holds one animation and index
    // 0 is the one under test.
    aniClearAnimationQueue(&ap_aq);
    // The state and the animation take their start from the clock, so setting it to 0 first makes
    // the case's time equal to the time played.
    SetClock(0.0);
    aniNewClearState(&ap_aq, c.c_fFade);
    aniPlayAnimation(&ap_aq, Id("Run"), c.c_ulFlags, c.c_fSpeed, 1.0f, 0);
    PlayedAnim pa = aniGetLastPlayedAnim(&ap_aq);
    aniSetOffset(&pa, c.c_fOffset);
    PlayedAnimState pas;
    // The time is passed in, so the clock can stay at 0 while the state is worked out for any
    // moment.
    aniCalcPlayedAnimState(pas, T(c.c_dTime), Newest(), Newest().pli_apaPlayedAnims[0],
                           *ap_pas->as_canAnimations[0]);
    EXPECT_FLOAT_EQ(pas.pas_fFrame, c.c_fFrame);
    EXPECT_EQ(pas.pas_iFrame, c.c_iFrame);
    EXPECT_FLOAT_EQ(pas.pas_fStrength, c.c_fStrength);
    // The handle route must give exactly the same frame as the direct calculation, hence no
    // tolerance.
    EXPECT_EQ(aniCalcAnimFrame(&pa, T(c.c_dTime)), pas.pas_fFrame);
  }
}

TEST_F(AniQueueTiming, TheClockIsTheEngineClock) {
  aniSetTime(T(12.5));
  EXPECT_EQ(_tmCurrentTime, T(12.5));
  aniResetTime();
  EXPECT_EQ(_tmCurrentTime, Time{0});
}

class AniQueuePlay : public CAniPlayFixture {};

std::vector<std::string> Names(CAnimQueue* paq) {
  // The newest list stands last. The queue needs at least one list here, because the index is the
  // count minus one.
  PlayedList pl = aniGetPlayedList(paq, aniCountPlayedLists(paq) - 1);
  std::vector<std::string> astr;
  for (INDEX i = 0; i < aniCountPlayedAnims(&pl); i++) {
    PlayedAnim pa = aniGetPlayedAnim(&pl, i);
    astr.push_back(Str(aniGetName(&pa)));
  }
  return astr;
}

TEST_F(AniQueuePlay, GroupsStayAscendingAndEqualGroupsKeepPlayOrder) {
  // Guard breaches are counted for the whole program, so the test compares with the count before
  // the call and not with zero.
  const INDEX ctBreaches = corGetGuardBreachCount();
  aniPlayAnimation(&ap_aq, Id("Refused"), 0, 1, 1, 0);  // no list yet
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  aniNewClearState(&ap_aq, 0.0f);
  const ULONG ulAge = aniGetAnimQueueAge(&ap_aq);
  // A enters group 2, B in group 1 goes in front of it, and C in group 2 goes behind A, which
  // gives B, A, C.
  aniPlayAnimation(&ap_aq, Id("A"), 0, 1, 1, 2);
  aniPlayAnimation(&ap_aq, Id("B"), 0, 1, 1, 1);
  aniPlayAnimation(&ap_aq, Id("C"), 0, 1, 1, 2);
  EXPECT_EQ(Names(&ap_aq), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(aniGetAnimQueueAge(&ap_aq), ulAge + 3);
  PlayedAnim pa = aniGetLastPlayedAnim(&ap_aq);
  EXPECT_EQ(Str(aniGetName(&pa)), "C");
  // Animations are numbered from 1 in the order of play, not by place in the list, and the refused
  // play used up no number.
  EXPECT_EQ(pa.pa_ulAnim, 3u);
  EXPECT_EQ(pa.pa_ulList, 1u);
}

TEST_F(AniQueuePlay, RemovalTakesTheLastOfANameOrAWholeGroupFromTheNewestList) {
  aniNewClearState(&ap_aq, 0.0f);
  // The strengths differ between animations of the same name, so that a check can tell which of
  // the two was found or removed.
  aniPlayAnimation(&ap_aq, Id("Wave"), 0, 1, 1, 3);
  aniPlayAnimation(&ap_aq, Id("Wave"), 0, 1, 0.5f, 1);
  aniPlayAnimation(&ap_aq, Id("Nod"), 0, 1, 1, 1);
  aniPlayAnimation(&ap_aq, Id("Nod"), 0, 1, 0.25f, 1);
  // The one standing last: group 3's Wave; of the two Nods, the one added later.
  PlayedAnim pa = aniFindPlayedAnim(&ap_aq, Id("Nod"));
  EXPECT_EQ(aniGetStrength(&pa), 0.25f);
  // The search runs from the end of the list, so the Wave of group 3 goes and the one in group 1
  // stays, though it was played later.
  aniRemoveAnimation(&ap_aq, Id("Wave"));
  aniRemoveAnimation(&ap_aq, Id("Nod"));
  EXPECT_EQ(Names(&ap_aq), (std::vector<std::string>{"Wave", "Nod"}));
  pa = aniFindPlayedAnim(&ap_aq, Id("Nod"));
  EXPECT_EQ(aniGetStrength(&pa), 1.0f);
  // A removal that finds nothing must leave the age alone, since nothing in the queue changed.
  const ULONG ulAge = aniGetAnimQueueAge(&ap_aq);
  aniRemoveAnimation(&ap_aq, Id("Missing"));
  EXPECT_EQ(aniGetAnimQueueAge(&ap_aq), ulAge);
  aniPlayAnimation(&ap_aq, Id("Blink"), 0, 1, 1, 2);
  aniRemoveAnimationGroup(&ap_aq, 1);
  EXPECT_EQ(Names(&ap_aq), (std::vector<std::string>{"Blink"}));
  // Playing Blink adds one, and removing group 1 adds two, matching the Wave and the Nod that were
  // left in it.
  EXPECT_EQ(aniGetAnimQueueAge(&ap_aq), ulAge + 3);
  // Older lists are not searched.
  aniNewClearState(&ap_aq, 1.0f);
  EXPECT_FALSE(aniFindPlayedAnim(&ap_aq, Id("Blink")).IsValid());
}

TEST_F(AniQueuePlay, AFullyFadedInStateDiscardsOlderListsAndTheirHandles) {
  aniNewClearState(&ap_aq, 1.0f);
  aniPlayAnimation(&ap_aq, Id("Old"), 0, 1, 1, 0);
  PlayedList plOld = aniGetLastPlayedList(&ap_aq);
  PlayedAnim paOld = aniGetLastPlayedAnim(&ap_aq);
  SetClock(0.25);
  aniNewClearState(&ap_aq, 0.0f);
  // A fade time of 0 has no reciprocal, so 1 is stored in its place; the fade of 2 s below gives
  // 0.5.
  EXPECT_EQ(Newest().pli_fOoFadeTime, 1.0f);
  EXPECT_EQ(aniCountPlayedLists(&ap_aq), 2);
  // The fade-0 list has been fully in from its first moment: the next state drops the lists
  // below it.
  aniNewClearState(&ap_aq, 2.0f);
  EXPECT_EQ(Newest().pli_fOoFadeTime, 0.5f);
  // Still two: the oldest list went as the new one came.
  EXPECT_EQ(aniCountPlayedLists(&ap_aq), 2);
  CStaticStackArray<PlayedList> apl;
  aniEnumeratePlayedLists(&ap_aq, apl);
  ASSERT_EQ(apl.Count(), 2);
  // List numbers are not reused, and so the handle to list 1 cannot end up naming a newer list.
  EXPECT_EQ(apl[0].pl_ulList, 2u);
  EXPECT_EQ(apl[1].pl_ulList, 3u);
  EXPECT_EQ(aniGetListStartTime(&apl[1]), T(0.25));
  EXPECT_EQ(aniGetListFadeTime(&apl[1]), 2.0f);
  // The old handles hold numbers of a list that is gone. Using them must yield zeros and an empty
  // name, and be reported as guard breaches.
  const INDEX ctBreaches = corGetGuardBreachCount();
  EXPECT_EQ(aniGetListFadeTime(&plOld), 0.0f);
  EXPECT_EQ(aniCountPlayedAnims(&plOld), 0);
  EXPECT_EQ(aniGetName(&paOld), IDENT());
  EXPECT_EQ(aniGetStrength(&paOld), 0.0f);
  EXPECT_GT(corGetGuardBreachCount(), ctBreaches);
  // Out-of-range indices and null queues give neutral values.
  EXPECT_FALSE(aniGetPlayedList(&ap_aq, 2).IsValid());
  EXPECT_FALSE(aniGetPlayedList(nullptr, 0).IsValid());
  // The newest list has no animations yet, so even index 0 is out of range.
  EXPECT_FALSE(aniGetPlayedAnim(&apl[1], 0).IsValid());
  EXPECT_EQ(aniCountPlayedLists(nullptr), 0);
  // Clearing keeps the handlers.
  CCountingMotionHandler cmh;
  aniAttachMotionHandler(&ap_aq, &cmh, 7);
  aniClearAnimationQueue(&ap_aq);
  EXPECT_EQ(aniCountPlayedLists(&ap_aq), 0);
  EXPECT_EQ(ap_aq.aq_paqi->aq_amhMotionHandlers.Count(), 1);
  // The handler is a local that ends with this test, while the queue lives on into TearDown, so it
  // must be detached here.
  aniDetachMotionHandler(&ap_aq, &cmh);
}

TEST_F(AniQueuePlay, ACloneCopiesWhatStillPlays) {
  Add("Shot", 0, 4);
  Add("Loop", 0, 4);
  Add("Plain", 0, 4);
  Ready();
  aniNewClearState(&ap_aq, 1.0f);
  // The clone drops an animation with PAF_REMOVEONEND once its strength is 0 or its name is not in
  // the set; without that flag it is kept in both cases. So the second Loop and Gone are left out,
  // while Plain and GoneToo are copied. Shot ends at 4 s and fades over 1 s, which leaves 0.5 at
  // 4.5 s.
  aniPlayAnimation(&ap_aq, Id("Shot"), PAF_REMOVEONEND, 1, 1, 0);
  aniPlayAnimation(&ap_aq, Id("Loop"), PAF_LOOPING | PAF_REMOVEONEND, 1, 1, 0);
  aniPlayAnimation(&ap_aq, Id("Loop"), PAF_LOOPING | PAF_REMOVEONEND, 1, 0, 0);
  aniPlayAnimation(&ap_aq, Id("Plain"), 0, 1, 0, 0);
  aniPlayAnimation(&ap_aq, Id("Gone"), PAF_REMOVEONEND, 1, 1, 0);
  aniPlayAnimation(&ap_aq, Id("GoneToo"), 0, 1, 1, 0);
  // At 4.5 s the shot is half faded out and copied; at 6 s (over a second past) it is not.
  SetClock(4.5);
  aniNewClonedState(&ap_aq, 1.0f);
  EXPECT_EQ(Names(&ap_aq), (std::vector<std::string>{"Shot", "Loop", "Plain", "GoneToo"}));
  // The copy keeps the number and start time of its source, so the animation carries on in the new
  // state instead of starting over.
  EXPECT_EQ(Newest().pli_apaPlayedAnims[0].pai_ulIdent, 1u);
  EXPECT_EQ(Newest().pli_apaPlayedAnims[0].pai_tmStartTime, Time{0});
  SetClock(6.0);
  aniNewClonedState(&ap_aq, 1.0f);
  EXPECT_EQ(Names(&ap_aq), (std::vector<std::string>{"Loop", "Plain", "GoneToo"}));
  // Without a host nothing changes.
  ap_aq.taq_pah = nullptr;
  const INDEX ctLists = aniCountPlayedLists(&ap_aq);
  aniNewClonedState(&ap_aq, 1.0f);
  EXPECT_EQ(aniCountPlayedLists(&ap_aq), ctLists);
}

TEST_F(AniQueuePlay, LengthsAndOffsetsByRatio) {
  CAnimation* pan = Add("Ten", 0, 9);
  pan->an_fSecPerFrame = 0.1f;
  Ready();
  // All ten frames count towards the length: 10 * 0.1 s = 1 s.
  EXPECT_FLOAT_EQ(aniGetAnimationLength(&ap_aq, Id("Ten")), 1.0f);
  EXPECT_EQ(aniGetAnimationLength(&ap_aq, Id("Missing")), 0.0f);
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Ten"), PAF_LOOPING, 1, 1, 0);
  PlayedAnim pa = aniGetLastPlayedAnim(&ap_aq);
  // A looping animation takes its ratio of all ten frames, 0.5 * 10 * 0.1 = 0.5 s, because the
  // step from the last frame back to the first is part of the loop. The one that does not loop
  // spans nine steps, 0.5 * 9 * 0.1 = 0.45 s, so a ratio of 1 would land on its last frame.
  aniSetOffsetR(&pa, 0.5f);
  EXPECT_FLOAT_EQ(aniGetOffset(&pa), 0.5f);
  aniPlayAnimation(&ap_aq, Id("Ten"), 0, 1, 1, 0);
  pa = aniGetLastPlayedAnim(&ap_aq);
  aniSetOffsetR(&pa, 0.5f);
  EXPECT_FLOAT_EQ(aniGetOffset(&pa), 0.45f);
}

class AniQueueSpeed : public CAniPlayFixture {};

TEST_F(AniQueueSpeed, AdjustingKeepsTheFrameReachedAtThatTime) {
  // A hundred frames keep the times used here clear of the end, where the held last frame would
  // hide a wrong result.
  Add("Run", 0, 100);
  Ready();
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Run"), 0, 1, 1, 0);
  PlayedAnim pa = aniGetLastPlayedAnim(&ap_aq);
  aniSetOffset(&pa, 1.5f);
  EXPECT_FLOAT_EQ(aniCalcAnimFrame(&pa, T(10.0)), 11.5f);
  aniAdjustSpeed(&pa, T(10.0), 2.0f);
  EXPECT_EQ(aniGetSpeed(&pa), 2.0f);
  EXPECT_NEAR(aniCalcAnimFrame(&pa, T(10.0)), 11.5f, 1e-4f);
  // One second later at speed 2 the animation is two frames further on, which shows that the new
  // speed applies from the adjusted moment.
  EXPECT_NEAR(aniCalcAnimFrame(&pa, T(11.0)), 13.5f, 1e-4f);
}

TEST_F(AniQueueSpeed, ManualStepAndStandstillsKeepTheStartTime) {
  Add("Run", 0, 100);
  Ready();
  aniNewClearState(&ap_aq, 0.0f);
  // A start time other than 0 lets the checks tell a kept start time from one that was reset.
  SetClock(2.0);
  aniPlayAnimation(&ap_aq, Id("Manual"), PAF_MANUAL_STEP, 1, 1, 0);
  PlayedAnim paManual = aniGetLastPlayedAnim(&ap_aq);
  aniAdjustSpeed(&paManual, T(10.0), 3.0f);
  EXPECT_EQ(aniGetSpeed(&paManual), 1.0f);
  EXPECT_EQ(aniGetStartTime(&paManual), T(2.0));

  aniPlayAnimation(&ap_aq, Id("Run"), 0, 1, 1, 0);
  PlayedAnim pa = aniGetLastPlayedAnim(&ap_aq);
  // The speeds are applied one after another to the same animation, so each change starts from
  // what the previous one left, including the steps into and out of 0 and the values that are not
  // finite.
  for (FLOAT fSpeed : {0.0f, 1.0f, std::numeric_limits<FLOAT>::infinity(), 0.5f,
                       std::numeric_limits<FLOAT>::quiet_NaN()}) {
    SCOPED_TRACE(fSpeed);
    aniAdjustSpeed(&pa, T(10.0), fSpeed);
    // The check reads the stored speed and not the requested one, so it holds for any request that
    // ends in a standstill.
    if (aniGetSpeed(&pa) == 0.0f) {
      EXPECT_EQ(aniGetStartTime(&pa), T(2.0));
      EXPECT_EQ(aniCalcAnimFrame(&pa, T(50.0)), aniCalcAnimFrame(&pa, T(10.0)));
    }
    // A start time that is not finite would spoil every frame calculated from it afterwards.
    EXPECT_TRUE(std::isfinite(aniGetStartTime(&pa).GetSeconds()));
  }
  // From 0 to 1 the start time stays; from 1 to 0.5 it moves to keep the frame.
  aniSetSpeed(&pa, 0.0f);
  aniAdjustSpeed(&pa, T(10.0), 1.0f);
  // Leaving a standstill does not keep the frame: at 10 s it goes from 0 to 10 - 2 = 8.
  EXPECT_EQ(aniGetStartTime(&pa), T(2.0));
  aniAdjustSpeed(&pa, T(10.0), 0.5f);
  // Frame 8 at half speed takes 16 s, so the start time has to move from 2 s back to -6 s.
  EXPECT_NEAR(aniCalcAnimFrame(&pa, T(10.0)), 8.0f, 1e-4f);
}

class AniQueueCopy : public CAniPlayFixture {};

TEST_F(AniQueueCopy, ACopyHasItsOwnImplementationAndHandlersAreNotOwned) {
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("A"), 0, 1, 1, 0);
  CCountingMotionHandler cmh;
  aniAttachMotionHandler(&ap_aq, &cmh, 0);
  {
    // The copies end with this block while the handler is still attached to the source queue, so
    // the test also covers their destruction.
    CTestAnimQueue aqCopy(ap_aq);
    EXPECT_NE(aqCopy.aq_paqi, ap_aq.aq_paqi);
    // Playing on the copy alone shows whether the lists are shared: B must not turn up in the
    // source.
    aniPlayAnimation(&aqCopy, Id("B"), 0, 1, 1, 0);
    EXPECT_EQ(Names(&aqCopy), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Names(&ap_aq), (std::vector<std::string>{"A"}));
    CTestAnimQueue aqAssigned;
    aqAssigned = aqCopy;
    EXPECT_EQ(Names(&aqAssigned), (std::vector<std::string>{"A", "B"}));
  }
  // The generic delete of an implementation leaves the handlers alone too.
  CAnimQueueImp* paqi = aniNewObject<CAnimQueueImp>();
  // The handler lives on the stack, so an implementation that deleted its handlers would fail at
  // the delete below.
  paqi->aq_amhMotionHandlers.Add(&cmh);
  aniDeleteObject(paqi);
  aniDetachMotionHandler(&ap_aq, &cmh);
  EXPECT_EQ(ap_aq.aq_paqi->aq_amhMotionHandlers.Count(), 0);
  // The handler must still answer after the copies and the implementation are gone, and this is
  // the first query it has been told of.
  cmh.BeginQuery();
  EXPECT_EQ(cmh.cmh_ctBegin, 1);
}

}  // namespace
}  // namespace anitest
