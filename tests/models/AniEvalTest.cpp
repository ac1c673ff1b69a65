// The evaluation cycle with values worked out by hand: strengths, list fades, future and
// hidden lists, the loop gap, pos-lengths, slerp, colours, missing animations and hosts, the
// key search at and beyond the keys, motion handlers in attach order, and no allocation in a
// steady cycle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AniPlaySupport.h"
#include "Core/Memory.h"

namespace anitest {
namespace {

// Tests that need animations add them before Ready(), then open a list with aniNewClearState, play
// into it, set the clock, build a query and evaluate. At speed 1 one clock unit is one frame: a
// ramp from 0 to 8 over frames 0 to 8 reads 4 at clock 4.
class AniEval : public CAniPlayFixture {
 protected:
  // An animation that holds one value on "Bone": position (v, v, v), strength v.
  void AddConstant(const char* strName, FLOAT v, INDEX iLast = 10) {
    // Both keys hold the same v, so interpolation returns v at whatever frame the clock falls on.
    // An expected value then depends on strengths and fades alone, not on timing within the
    // animation.
    CAnimation* pan = Add(strName, 0, iLast);
    pan->an_caeAnimEnvelopes.Add(
        KeyedEnvelope<CVec3AnimEnvelope, Vector3f>("Bone", {{0, {v, v, v}}, {iLast, {v, v, v}}}));
    pan->an_caeAnimEnvelopes.Add(KeyedEnvelope<CFloatAnimEnvelope, FLOAT>("Bone", {{0, v}, {iLast, v}}));
  }
  // A query for the names, defaults 0 (positions, strengths) and identity rotations.
  static void Query(CEvaluationQuery& eq, std::vector<const char*> astrNames, bool bLengths = false) {
    // The arrays of the query are parallel: index j names the same envelope in each of them, so
    // every identifier must push exactly one entry to each. The lengths are the exception: they
    // are filled for all identifiers or left empty.
    eq.Reset();
    std::vector<IDENT> aid;
    for (const char* str : astrNames) aid.push_back(Id(str));
    // Identifiers go in by ascending value, not in the order the caller named them. With more than
    // one name, look the index up through Entry() instead of assuming it.
    std::sort(aid.begin(), aid.end(), [](IDENT a, IDENT b) { return a.id_ulValue < b.id_ulValue; });
    for (IDENT id : aid) {
      eq.eq_aidEnvelopes.Push() = id;
      eq.eq_apePositions.Push();
      eq.eq_areRotations.Push();
      eq.eq_aseStrengths.Push();
      CColorEval& ce = eq.eq_aceColors.Push();
      // Colour slots start at a recognisable value instead of 0, so a test can tell a colour that
      // was left alone from one that was overwritten.
      ce.er_vDefault = ce.er_vTemporary = ce.er_vResult = 0x11223344;
      // Having lengths at all switches the query from plain position envelopes to pos-length
      // envelopes; the 4 is the factor the expected positions are worked out from.
      if (bLengths) eq.eq_afPosLengths.Push() = 4.0f;
    }
  }
  // Gives -1 for a name that is not in the query, so use the result as an index only for names
  // that were passed to Query().
  static INDEX Entry(const CEvaluationQuery& eq, const char* strName) {
    for (INDEX j = 0; j < eq.eq_aidEnvelopes.Count(); j++) {
      if (eq.eq_aidEnvelopes[j] == Id(strName)) return j;
    }
    return -1;
  }
  // The query is closed even when begin returned FALSE, so a following begin does not find it
  // still open. The result is that of begin, and says nothing about whether a value was changed.
  BOOL Evaluate(CEvaluationQuery& eq) {
    const BOOL b = aniBeginAnimationQuery(&ap_aq);
    aniEvaluate(eq);
    aniEndAnimationQuery(&ap_aq);
    return b;
  }
};

TEST_F(AniEval, StrengthAndFadeBlendTowardsTheAnimatedValue) {
  AddConstant("Ten", 10.0f);
  AddConstant("Four", 4.0f);
  AddConstant("Eight", 8.0f);
  Ready();
  CEvaluationQuery eq;
  {
    SCOPED_TRACE("strength 0.5 from 0 toward 10");
    aniNewClearState(&ap_aq, 0.0f);
    // The blend starts from the default 0: 0 + (10 - 0) * 0.5 = 5, for the position and the
    // strength alike.
    aniPlayAnimation(&ap_aq, Id("Ten"), 0, 1, 0.5f, 0);
    Query(eq, {"Bone"});
    EXPECT_TRUE(Evaluate(eq));
    EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vTemporary.x, 5.0f);
    EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vResult.y, 5.0f);
    EXPECT_FLOAT_EQ(eq.eq_aseStrengths[0].er_vResult, 5.0f);
  }
  {
    SCOPED_TRACE("a later animation of strength 1 replaces");
    // No new list is opened here, so this animation joins the list of "Ten" and is applied after
    // it: 5 + (4 - 5) * 1 = 4.
    aniPlayAnimation(&ap_aq, Id("Four"), 0, 1, 1.0f, 0);
    Query(eq, {"Bone"});
    Evaluate(eq);
    EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vResult.z, 4.0f);
  }
  {
    SCOPED_TRACE("two lists, the newer one a quarter into its fade");
    aniClearAnimationQueue(&ap_aq);
    SetClock(0.0);
    aniNewClearState(&ap_aq, 0.0f);
    aniPlayAnimation(&ap_aq, Id("Four"), 0, 1, 1.0f, 0);
    SetClock(10.0);
    // The second list fades in over 1 from clock 10, so at 10.25 its weight is 0.25. Its own
    // value, 8, stays in er_vTemporary, and the result is 4 + (8 - 4) * 0.25 = 5.
    aniNewClearState(&ap_aq, 1.0f);
    aniPlayAnimation(&ap_aq, Id("Eight"), 0, 1, 1.0f, 0);
    SetClock(10.25);
    Query(eq, {"Bone"});
    Evaluate(eq);
    EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vTemporary.x, 8.0f);
    EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vResult.x, 5.0f);
    EXPECT_FLOAT_EQ(eq.eq_aseStrengths[0].er_vResult, 5.0f);
  }
  {
    SCOPED_TRACE("one list half-way through its fade");
    aniClearAnimationQueue(&ap_aq);
    SetClock(0.0);
    // With no older list beneath it, a list fades in from the default: half-way, 0 + (10 - 0) *
    // 0.5 = 5.
    aniNewClearState(&ap_aq, 1.0f);
    aniPlayAnimation(&ap_aq, Id("Ten"), 0, 1, 1.0f, 0);
    SetClock(0.5);
    Query(eq, {"Bone"});
    Evaluate(eq);
    EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vResult.x, 5.0f);
    EXPECT_FLOAT_EQ(eq.eq_aseStrengths[0].er_vResult, 5.0f);
  }
}

TEST_F(AniEval, FutureListsAreSkippedAndHiddenListsAreNotVisited) {
  AddConstant("Four", 4.0f);
  AddConstant("Eight", 8.0f);
  Ready();
  CEvaluationQuery eq;
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Four"), 0, 1, 1.0f, 0);
  SetClock(20.0);
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Eight"), 0, 1, 1.0f, 0);
  // The clock goes back behind the start of the "Eight" list at 20, which puts that list in the
  // future, so the older "Four" list answers with 4.
  SetClock(10.0);
  Query(eq, {"Bone"});
  Evaluate(eq);
  EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vResult.x, 4.0f);

  // A fully faded-in newest list hides an older list with a missing animation: no warning.
  aniClearAnimationQueue(&ap_aq);
  aniNewClearState(&ap_aq, 1.0f);
  aniPlayAnimation(&ap_aq, Id("NoSuchAnimation"), 0, 1, 1.0f, 0);
  aniNewClearState(&ap_aq, 0.5f);
  aniPlayAnimation(&ap_aq, Id("Eight"), 0, 1, 1.0f, 0);
  // The newer list began at 10 with a fade of 0.5, so at 11 it is fully in. Its weight of 1 would
  // cover the older list's value anyway; the silent capture is what shows that the older list was
  // not even looked at.
  SetClock(11.0);
  conBeginCapture();
  Query(eq, {"Bone"});
  Evaluate(eq);
  EXPECT_EQ(EndCapture(), "");
  EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vResult.x, 8.0f);
}

// Missing names must not disturb the rest of the list: "Lost" is skipped and "Four" still gives
// its 4. The warnings are counted over all five evaluations, so repeating one per frame would fail
// the test.
TEST_F(AniEval, MissingAnimationsAndHostsAreWarnedOnceAndContributeNothing) {
  AddConstant("Four", 4.0f);
  Ready();
  CEvaluationQuery eq;
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Lost"), 0, 1, 1.0f, 0);
  aniPlayAnimation(&ap_aq, Id("Four"), 0, 1, 1.0f, 0);
  conBeginCapture();
  for (INDEX i = 0; i < 3; i++) {
    Query(eq, {"Bone"});
    EXPECT_TRUE(Evaluate(eq));
    EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vResult.x, 4.0f);
  }
  // Without a host even "Four" cannot be found, so it now gets its own single warning and the
  // position stays at the default 0. Begin still returns TRUE, because it goes by what is played
  // and not by what can be found.
  ap_aq.taq_pah = nullptr;
  for (INDEX i = 0; i < 2; i++) {
    Query(eq, {"Bone"});
    EXPECT_TRUE(Evaluate(eq));
    EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vResult.x, 0.0f);
  }
  const std::string str = EndCapture();
  EXPECT_EQ(CountOf(str, "Can't find animation 'Lost' in anim host ."), 1) << str;
  EXPECT_EQ(CountOf(str, "Can't find animation 'Four' in anim host ."), 1) << str;
  // A played animation not yet started or silent contributes nothing, yet begin says nonzero.
  ap_aq.taq_pah = &ap_ah;
  aniClearAnimationQueue(&ap_aq);
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Four"), 0, 1, 0.0f, 0);
  aniPlayAnimation(&ap_aq, Id("Four"), 0, 1, 1.0f, 0);
  // The handle refers to the animation played last, the one of strength 1, so the offset moves
  // only that one. The other is silent through its strength of 0.
  PlayedAnim pa = aniGetLastPlayedAnim(&ap_aq);
  aniSetOffset(&pa, -1.0f);
  Query(eq, {"Bone"});
  EXPECT_TRUE(Evaluate(eq));
  EXPECT_FLOAT_EQ(eq.eq_apePositions[0].er_vResult.x, 0.0f);
}

TEST_F(AniEval, TheLoopGapInterpolatesTowardsTheFirstKey) {
  // Frames 0 to 9 make a loop of 10, while the last key is at 8. The two frames from 8 to the wrap
  // have no key of their own at the end and must blend back to the first key.
  CAnimation* pan = Add("Loop", 0, 9);
  pan->an_caeAnimEnvelopes.Add(KeyedEnvelope<CFloatAnimEnvelope, FLOAT>("Bone", {{0, 0.0f}, {8, 8.0f}}));
  Ready();
  CEvaluationQuery eq;
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Loop"), PAF_LOOPING, 1, 1.0f, 0);
  struct Case {
    DOUBLE c_dTime;
    FLOAT c_fValue;
  };
  // Keys at 0 and 8 of a 10-frame loop: from 8 the pair (8, 0) spans 0 + 10 - 8 frames.
  for (const Case& c : {Case{4.0, 4.0f}, Case{8.0, 8.0f}, Case{9.0, 4.0f}, Case{9.5, 2.0f}, Case{10.0, 0.0f}}) {
    SCOPED_TRACE(c.c_dTime);
    // At 9 the blend is (9 - 8) / 2 = 0.5, giving 8 + (0 - 8) * 0.5 = 4; at 9.5 it is 0.75, giving
    // 2; at 10 the loop is back at frame 0 and gives 0.
    SetClock(c.c_dTime);
    // No case expects -1, so an evaluation that leaves the target unwritten fails instead of
    // passing by chance.
    FLOAT f = -1.0f;
    ASSERT_TRUE(aniBeginAnimationQuery(&ap_aq));
    aniEvaluateStrength(0.0f, Id("Bone"), f);
    aniEndAnimationQuery(&ap_aq);
    EXPECT_FLOAT_EQ(f, c.c_fValue);
  }
}

TEST_F(AniEval, PosLengthsComeOnlyFromPosLengthEnvelopesAndColoursPassThrough) {
  CAnimation* pan = Add("Walk", 0, 10);
  pan->an_caeAnimEnvelopes.Add(
      KeyedEnvelope<CVec3AnimEnvelope, Vector3f>("Hand", {{0, {9, 9, 9}}, {10, {9, 9, 9}}}));
  auto* paeLen = KeyedEnvelope<CVec3LenAnimEnvelope, Vector3f>("Foot", {{0, {1, 2, 3}}, {10, {1, 2, 3}}});
  // A pos-length value is scaled by this factor and by the length asked for. With length 4 that is
  // 0.5 * 4 = 2, so (1, 2, 3) becomes (2, 4, 6).
  paeLen->ae_fOneOverLength = 0.5f;
  pan->an_caeAnimEnvelopes.Add(paeLen);
  pan->an_caeAnimEnvelopes.Add(KeyedEnvelope<CColorAnimEnvelope, COLOR>("Foot", {{0, 0xFFFFFFFF}, {10, 0}}));
  Ready();
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Walk"), 0, 1, 1.0f, 0);
  SetClock(5.0);
  CEvaluationQuery eq;
  Query(eq, {"Hand", "Foot"}, true);
  Evaluate(eq);
  const INDEX iHand = Entry(eq, "Hand");
  const INDEX iFoot = Entry(eq, "Foot");
  // "Hand" has just a plain position envelope, which a query with lengths ignores, so its 9 must
  // not show up here.
  EXPECT_EQ(eq.eq_apePositions[iHand].er_vResult.x, 0.0f);
  EXPECT_FLOAT_EQ(eq.eq_apePositions[iFoot].er_vResult.x, 2.0f);
  EXPECT_FLOAT_EQ(eq.eq_apePositions[iFoot].er_vResult.y, 4.0f);
  EXPECT_FLOAT_EQ(eq.eq_apePositions[iFoot].er_vResult.z, 6.0f);
  EXPECT_EQ(eq.eq_aceColors[iFoot].er_vResult, 0x11223344u);
  // Without lengths the position envelope answers, and the pos-length one does not.
  Query(eq, {"Hand", "Foot"}, false);
  Evaluate(eq);
  EXPECT_FLOAT_EQ(eq.eq_apePositions[Entry(eq, "Hand")].er_vResult.x, 9.0f);
  EXPECT_EQ(eq.eq_apePositions[Entry(eq, "Foot")].er_vResult.x, 0.0f);
  // The single-target form of pos-lengths.
  Vector3f v{7, 7, 7};
  ASSERT_TRUE(aniBeginAnimationQuery(&ap_aq));
  // Length 2 times the factor 0.5 is 1, so the key value comes back unscaled and z is 3. The
  // starting 7 shows that the target was written.
  aniEvaluatePosLength(Vector3f{0, 0, 0}, 2.0f, Id("Foot"), v);
  COLOR col = 0;
  aniEvaluateColor(0xABCDEF01, Id("Foot"), col);
  aniEndAnimationQuery(&ap_aq);
  EXPECT_FLOAT_EQ(v.z, 3.0f);
  EXPECT_EQ(col, 0xABCDEF01u);
}

TEST_F(AniEval, SlerpTakesTheShorterArcAndIsLinearWhenClose) {
  // h is both the sine and cosine of 45 degrees, so (0, 0, h, h) is a quarter turn about z. Half
  // of it is an eighth turn: sin 22.5° = 0.38268 and cos 22.5° = 0.92388. Negating all four
  // components describes the same rotation, so both signs of b must give that result.
  const FLOAT h = std::sqrt(0.5f);
  struct Case {
    const char* c_strName;
    Quaternion4f c_qA, c_qB;
    FLOAT c_fW;
    Quaternion4f c_qExpected;
  };
  const std::vector<Case> acase = {
      {"negative dot: b negated", {0, 0, 0, 1}, {0, 0, -h, -h}, 0.5f, {0, 0, 0.38268343f, 0.92387953f}},
      {"positive dot", {0, 0, 0, 1}, {0, 0, h, h}, 0.5f, {0, 0, 0.38268343f, 0.92387953f}},
      {"dot 0.995: linear, not normalised", {0, 0, 0, 1}, {0, 0, 0.1f, 0.995f}, 0.5f, {0, 0, 0.05f, 0.9975f}},
      {"weight 0 keeps a", {0, 1, 0, 0}, {1, 0, 0, 0}, 0.0f, {0, 1, 0, 0}},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.c_strName);
    const Quaternion4f q = aniSlerp(c.c_qA, c.c_qB, c.c_fW);
    EXPECT_NEAR(q.x, c.c_qExpected.x, 1e-6f);
    EXPECT_NEAR(q.y, c.c_qExpected.y, 1e-6f);
    EXPECT_NEAR(q.z, c.c_qExpected.z, 1e-6f);
    EXPECT_NEAR(q.w, c.c_qExpected.w, 1e-6f);
  }
  // Through an animation: a rotation half-way between keys on opposite hemispheres.
  CAnimation* pan = Add("Turn", 0, 10);
  pan->an_caeAnimEnvelopes.Add(
      KeyedEnvelope<CQuatAnimEnvelope, Quaternion4f>("Bone", {{0, {0, 0, 0, 1}}, {10, {0, 0, -h, -h}}}));
  Ready();
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Turn"), 0, 1, 1.0f, 0);
  SetClock(5.0);
  Quaternion4f q{9, 9, 9, 9};
  ASSERT_TRUE(aniBeginAnimationQuery(&ap_aq));
  aniEvaluateRotation(Quaternion4f{0, 0, 0, 1}, Id("Bone"), q);
  aniEndAnimationQuery(&ap_aq);
  EXPECT_NEAR(q.z, 0.38268343f, 1e-5f);
  EXPECT_NEAR(q.w, 0.92387953f, 1e-5f);
}

// A full blend (weight 1) gives exactly what the general blend formula gives, sign of zero
// included, on both hemispheres.
TEST_F(AniEval, AFullWeightSlerpMatchesTheGeneralFormulaBitForBit) {
  // With weight 1 the factor of a is 0, but its products still take part in the sum and settle the
  // sign of zeros. In the last pair y is 0 * 0 + (-0) * fb = +0, whereas simply returning b would
  // give -0.
  const std::vector<std::pair<Quaternion4f, Quaternion4f>> aqq = {
      {{0, 0, 0, 1}, {0, 0.6f, 0, 0.8f}},
      {{-0.5f, 0.5f, -0.5f, 0.5f}, {0, 0, 0.6f, 0.8f}},
      {{0, -0.28f, 0, 0.96f}, {-0.1f, 0.7f, 0.1f, -0.7f}},  // negative dot: b negated
      {{-0.0f, 0.0f, -1.0f, 0.0f}, {0.0f, -0.0f, 0.0f, 1.0f}},  // a half turn apart
  };
  for (const auto& [a, bIn] : aqq) {
    Quaternion4f b = bIn;
    FLOAT d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0.0f) {
      b = Quaternion4f{-b.x, -b.y, -b.z, -b.w};
      d = -d;
    }
    // The sine formula holds only away from the linear case for close rotations, where sin(theta)
    // nears 0 and k grows without bound. A pair added to the table must keep its dot product below
    // this limit.
    ASSERT_LT(d, 0.99f);
    const FLOAT theta = std::acos(d);
    const FLOAT k = 1.0f / std::sin(theta);
    const FLOAT fa = std::sin((1.0f - 1.0f) * theta) * k;
    const FLOAT fb = std::sin(1.0f * theta) * k;
    const Quaternion4f qExpected{a.x * fa + b.x * fb, a.y * fa + b.y * fb, a.z * fa + b.z * fb, a.w * fa + b.w * fb};
    const Quaternion4f q = aniSlerp(a, bIn, 1.0f);
    // The bytes are compared because == treats 0 and -0 as equal and would miss a wrong sign.
    EXPECT_EQ(std::memcmp(&q, &qExpected, sizeof(q)), 0)
        << q.x << " " << q.y << " " << q.z << " " << q.w << " / " << qExpected.x << " " << qExpected.y << " "
        << qExpected.z << " " << qExpected.w;
  }
}

TEST_F(AniEval, TheKeySearchStaysInsideTheKeys) {
  auto* pae = KeyedEnvelope<CFloatAnimEnvelope, FLOAT>("Bone", {{5, 0}, {6, 0}, {7, 0}, {10, 0}, {40, 0}});
  pae->PrecacheData();
  struct Case {
    INDEX c_iFrame, c_iKey;
  };
  // The answer is the index of the last key at or before the frame, held at 0 before the first
  // key. Frame 9 lies between the keys 7 and 10 and gives 2; from frame 40 on it stays at 4, the
  // last index.
  for (const Case& c : {Case{-100, 0}, Case{0, 0}, Case{5, 0}, Case{6, 1}, Case{9, 2}, Case{10, 3}, Case{39, 3},
                        Case{40, 4}, Case{41, 4}, Case{100000, 4}}) {
    EXPECT_EQ(aniFindKeyFrame(*pae, c.c_iFrame), c.c_iKey) << "frame " << c.c_iFrame;
  }
  // This envelope was never added to an animation, so the test has to delete it itself.
  aniDeleteEnvelope(pae);
  // An animation that plays beyond its envelope's keys holds the nearest key's value.
  CAnimation* pan = Add("Short", 0, 20);
  pan->an_caeAnimEnvelopes.Add(KeyedEnvelope<CFloatAnimEnvelope, FLOAT>("Bone", {{5, 1.0f}, {10, 2.0f}}));
  Ready();
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Short"), 0, 1, 1.0f, 0);
  for (DOUBLE d : {0.0, 15.0, 20.0}) {
    SetClock(d);
    FLOAT f = -1.0f;
    ASSERT_TRUE(aniBeginAnimationQuery(&ap_aq));
    aniEvaluateStrength(0.0f, Id("Bone"), f);
    aniEndAnimationQuery(&ap_aq);
    EXPECT_TRUE(std::isfinite(f)) << d;
  }
}

// Records the calls of the cycle into a shared log.
class COrderHandler : public CMotionHandler {
 public:
  // The log is held by reference and shared by the handlers, which is what makes their relative
  // order visible. It must outlive them.
  COrderHandler(std::vector<std::string>& astr, const char* strName) : oh_astr(astr), oh_strName(strName) {}
  void BeginQuery() override { oh_astr.push_back(oh_strName + " begin"); }
  void EndQuery() override { oh_astr.push_back(oh_strName + " end"); }
  BOOL Evaluate(CEvaluationQuery&) override {
    oh_astr.push_back(oh_strName + " evaluate");
    // Returning FALSE does not end the round: the expected log shows the handlers after this one
    // evaluated as well.
    return FALSE;
  }
  std::vector<std::string>& oh_astr;
  std::string oh_strName;
};

TEST_F(AniEval, NothingPlayingKeepsDefaultsAndHandlersRunInAttachOrder) {
  CEvaluationQuery eq;
  Query(eq, {"Bone"});
  eq.eq_apePositions[0].er_vResult = eq.eq_apePositions[0].er_vDefault = Vector3f{1, 2, 3};
  // Nothing is played and no handler is attached, so begin returns FALSE. Further down the
  // handlers alone are enough to make it return TRUE.
  EXPECT_FALSE(Evaluate(eq));
  EXPECT_EQ(eq.eq_apePositions[0].er_vResult.y, 2.0f);
  EXPECT_EQ(aniGetEvaluatedAnimQueue(), nullptr);

  std::vector<std::string> astr;
  COrderHandler ohA(astr, "A"), ohB(astr, "B"), ohC(astr, "C");
  aniAttachMotionHandler(&ap_aq, &ohA, 5);
  aniAttachMotionHandler(&ap_aq, &ohB, 0);
  aniAttachMotionHandler(&ap_aq, &ohC, 0);
  // Detaching and attaching again moves B behind C, so the order follows the latest attachment and
  // not the first one.
  aniDetachMotionHandler(&ap_aq, &ohB);
  aniAttachMotionHandler(&ap_aq, &ohB, 0);
  ASSERT_TRUE(aniBeginAnimationQuery(&ap_aq));
  EXPECT_EQ(aniGetEvaluatedAnimQueue(), &ap_aq);
  aniEvaluate(eq);
  FLOAT f;
  // The single-target call runs the handlers too, which is why the three evaluate entries appear
  // twice in the log between one begin and one end.
  aniEvaluateStrength(0.0f, Id("Bone"), f);
  aniEndAnimationQuery(&ap_aq);
  EXPECT_EQ(astr, (std::vector<std::string>{"A begin", "C begin", "B begin", "A evaluate", "C evaluate",
                                            "B evaluate", "A evaluate", "C evaluate", "B evaluate", "A end",
                                            "C end", "B end"}));
  // The queue belongs to the fixture and outlives these local handlers, so they must be detached
  // before they go out of scope.
  aniDetachMotionHandler(&ap_aq, &ohA);
  aniDetachMotionHandler(&ap_aq, &ohB);
  aniDetachMotionHandler(&ap_aq, &ohC);
}

TEST_F(AniEval, ABeginWhileAQueryIsOpenIsRefused) {
  CTestAnimQueue aqOther;
  aqOther.taq_pah = &ap_ah;
  aniNewClearState(&aqOther, 0.0f);
  // The second queue has something playing, so the FALSE it gets below comes from the query
  // already open and not from an empty queue.
  aniPlayAnimation(&aqOther, Id("X"), 0, 1, 1, 0);
  conBeginCapture();
  aniBeginAnimationQuery(&ap_aq);
  const INDEX ctBreaches = corGetGuardBreachCount();
  EXPECT_FALSE(aniBeginAnimationQuery(&aqOther));
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  // The refused begin leaves the first query in place, and that one still needs its own end.
  EXPECT_EQ(aniGetEvaluatedAnimQueue(), &ap_aq);
  aniEndAnimationQuery(&ap_aq);
  EXPECT_EQ(aniGetEvaluatedAnimQueue(), nullptr);
  EXPECT_FALSE(aniBeginAnimationQuery(nullptr));
  EndCapture();
}

TEST_F(AniEval, ASteadyCycleAllocatesNothing) {
  AddConstant("Four", 4.0f, 30);
  AddConstant("Eight", 8.0f, 30);
  Ready();
  aniNewClearState(&ap_aq, 0.0f);
  aniPlayAnimation(&ap_aq, Id("Four"), PAF_LOOPING, 1, 1.0f, 0);
  aniNewClearState(&ap_aq, 1.0f);
  // The newer list fades in over 1 while the cycles run only to 0.99, so it never hides the older
  // one and both lists are blended in every measured cycle.
  aniPlayAnimation(&ap_aq, Id("Eight"), PAF_LOOPING, 1, 0.5f, 0);
  aniPlayAnimation(&ap_aq, Id("Four"), PAF_LOOPING, 1, 0.5f, 1);
  CEvaluationQuery eq;
  // The query and the identifier are made once, outside the cycle, so that filling arrays and
  // looking up names do not count as allocations of the evaluation.
  Query(eq, {"Bone", "Other", "Third"});
  const IDENT idBone = Id("Bone");
  auto Cycle = [&](INDEX i) {
    SetClock(0.01 * DOUBLE(i));
    Evaluate(eq);
    FLOAT f;
    aniBeginAnimationQuery(&ap_aq);
    aniEvaluateStrength(0.0f, idBone, f);
    aniEndAnimationQuery(&ap_aq);
  };
  // The first cycle gives the context's stacks and the single-target query their storage.
  Cycle(0);
  const SQUAD ctBefore = memGetAllocationCount();
  for (INDEX i = 1; i < 100; i++) Cycle(i);
  EXPECT_EQ(memGetAllocationCount(), ctBefore);
}

}  // namespace
}  // namespace anitest
