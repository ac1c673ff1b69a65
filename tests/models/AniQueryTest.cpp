// Evaluation queries and motion handlers: which kinds take part, the base dispatch, reset
// without allocating, and copies that stand alone.
#include <string>
#include <vector>

#include "AniTestSupport.h"
#include "Core/Memory.h"
#include "models/EvaluationQuery.h"
#include "tests/support/CountingMotionHandler.h"

namespace anitest {
namespace {

// Fills evaluation queries by hand and runs motion handlers over them to pin down which arrays
// take part and what a handler may change. A query is a list of envelope names beside arrays for
// positions, rotations, strengths, colors and lengths, where entry i belongs to name i. Fill
// builds such queries with known values, and the counting handler logs the calls it gets, so a
// test can compare the log and then the three values kept per entry. The last tests turn to
// storage: reuse after Reset, and copies.
class AniQuery : public CAniFixture {};

// A query for the names with ct entries in each of the kinds' arrays (the names' count when
// -1), every value set to its default.
void Fill(CEvaluationQuery& eq, std::initializer_list<const char*> astrNames, INDEX ctPositions, INDEX ctRotations,
          INDEX ctStrengths, INDEX ctColors, INDEX ctLengths) {
  const INDEX ct = INDEX(astrNames.size());
  for (const char* str : astrNames) eq.eq_aidEnvelopes.Push() = Id(str);
  // A negative count asks for one entry per name, while 0 leaves the array empty and any other
  // number gives a deliberate mismatch.
  auto Count = [ct](INDEX i) { return i < 0 ? ct : i; };
  for (INDEX i = 0; i < Count(ctPositions); i++) {
    CPositionEval& pe = eq.eq_apePositions.Push();
    // All three values start equal, so a later difference between them shows which one a handler
    // wrote. Entry 1 gets x = 1.
    pe.er_vDefault = pe.er_vTemporary = pe.er_vResult = Vector3f{FLOAT(i), 0, 0};
  }
  for (INDEX i = 0; i < Count(ctRotations); i++) eq.eq_areRotations.Push();
  for (INDEX i = 0; i < Count(ctStrengths); i++) {
    CStrengthEval& se = eq.eq_aseStrengths.Push();
    se.er_vDefault = se.er_vTemporary = se.er_vResult = 1.0f;
  }
  for (INDEX i = 0; i < Count(ctColors); i++) eq.eq_aceColors.Push();
  // Lengths start at 2, so with two names they are 2 and 3 and cannot be mistaken for the position
  // x values 0 and 1.
  for (INDEX i = 0; i < Count(ctLengths); i++) eq.eq_afPosLengths.Push() = 2.0f + FLOAT(i);
}

TEST_F(AniQuery, TheBaseHandlerIsAskedForTheKindsWhoseCountsMatch) {
  struct Case {
    const char* c_strName;
    INDEX c_ctPositions, c_ctRotations, c_ctStrengths, c_ctColors, c_ctLengths;
    std::vector<std::string> c_astrCalls;
  };
  // With two names, an array takes part when it holds exactly two entries. In the last case
  // positions, rotations, colors and lengths hold 1, 3, 1 and 1, so strengths alone are asked for.
  // The expected calls run name by name, and within a name by kind, not kind by kind.
  const std::vector<Case> acase = {
      {"every kind", -1, -1, -1, -1, 0,
       {"Position(QA)", "Rotation(QA)", "Strength(QA)", "Color(QA)", "Position(QB)", "Rotation(QB)", "Strength(QB)",
        "Color(QB)"}},
      {"rotations empty, positions full", -1, 0, 0, 0, 0, {"Position(QA)", "Position(QB)"}},
      {"lengths turn positions into pos-lengths", -1, -1, 0, 0, -1,
       {"PosLength(QA)", "Rotation(QA)", "PosLength(QB)", "Rotation(QB)"}},
      {"lengths without positions ask nothing", 0, 0, 0, 0, -1, {}},
      {"arrays of other counts are ignored", 1, 3, -1, 1, 1, {"Strength(QA)", "Strength(QB)"}},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.c_strName);
    CEvaluationQuery eq;
    Fill(eq, {"QA", "QB"}, c.c_ctPositions, c.c_ctRotations, c.c_ctStrengths, c.c_ctColors, c.c_ctLengths);
    CCountingMotionHandler cmh;
    EXPECT_FALSE(cmh.Evaluate(eq));
    EXPECT_EQ(cmh.cmh_astrCalls, c.c_astrCalls);
  }
}

TEST_F(AniQuery, AHandlerChangesResultsOnlyAndSaysSo) {
  CEvaluationQuery eq;
  Fill(eq, {"QA", "QB"}, -1, -1, -1, -1, -1);
  CCountingMotionHandler cmh;
  // With QB as the name to change, QA's entries serve as the untouched control.
  cmh.cmh_idChange = Id("QB");
  EXPECT_TRUE(cmh.Evaluate(eq));
  // The lengths array matches the names, so both positions go through the pos-length call and the
  // plain position call is not made.
  EXPECT_EQ(cmh.cmh_ctPosLengths, 2);
  EXPECT_EQ(cmh.cmh_ctPositions, 0);
  // Name 0 untouched, name 1 changed in its results; defaults and temporaries stay.
  EXPECT_EQ(eq.eq_apePositions[0].er_vResult.x, 0.0f);
  EXPECT_EQ(eq.eq_apePositions[1].er_vResult.x, 3.0f);  // the length given for QB
  EXPECT_EQ(eq.eq_apePositions[1].er_vDefault.x, 1.0f);
  EXPECT_EQ(eq.eq_apePositions[1].er_vTemporary.x, 1.0f);
  EXPECT_EQ(eq.eq_aseStrengths[1].er_vResult, 0.25f);
  EXPECT_EQ(eq.eq_aseStrengths[1].er_vTemporary, 1.0f);
  EXPECT_EQ(eq.eq_aceColors[1].er_vResult, 0xFF00FF00u);
  EXPECT_EQ(eq.eq_areRotations[1].er_vResult.y, 1.0f);
  EXPECT_EQ(eq.eq_areRotations[0].er_vResult.w, 1.0f);
}

TEST_F(AniQuery, ABaseHandlerChangesNothing) {
  CEvaluationQuery eq;
  Fill(eq, {"QA"}, -1, -1, -1, -1, -1);
  // The copy is taken before the handler runs and serves as the reference for the byte comparison,
  // which covers the default and temporary values as well as the result.
  CEvaluationQuery eqBefore(eq);
  CMotionHandler mh;
  mh.BeginQuery();
  EXPECT_FALSE(mh.Evaluate(eq));
  mh.EndQuery();
  EXPECT_EQ(0, memcmp(&eq.eq_apePositions[0], &eqBefore.eq_apePositions[0], sizeof(CPositionEval)));
  EXPECT_EQ(0, memcmp(&eq.eq_areRotations[0], &eqBefore.eq_areRotations[0], sizeof(CRotationEval)));
  EXPECT_EQ(eq.eq_aseStrengths[0].er_vResult, 1.0f);
  EXPECT_EQ(mh.mdGetDataType(), CMotionHandler::md_pdtDataType);
}

TEST_F(AniQuery, ARefillAfterResetAllocatesNothing) {
  CEvaluationQuery eq;
  std::vector<std::string> astrNames;
  // The strings are built up front, so that the counted refills below do not have to build them.
  for (INDEX i = 0; i < 64; i++) astrNames.push_back("Bone" + std::to_string(i));
  auto Refill = [&](INDEX ct) {
    for (INDEX i = 0; i < ct; i++) {
      eq.eq_aidEnvelopes.Push() = Id(astrNames[size_t(i)].c_str());
      eq.eq_apePositions.Push();
      eq.eq_areRotations.Push();
      eq.eq_aseStrengths.Push();
      eq.eq_aceColors.Push();
      eq.eq_afPosLengths.Push() = 1.0f;
    }
  };
  Refill(40);
  const INDEX ctAllocated = eq.eq_apePositions.GetAllocatedCount();
  // Forty entries need three steps: 16, 32, 48. The refills below push 48, which fills the array
  // to its limit without passing it.
  EXPECT_EQ(ctAllocated, 48);  // grown in steps of 16
  // Refill indexes the names up to this count, so a larger growth step must stop the test here
  // instead of reading past the 64 names.
  ASSERT_LE(size_t(ctAllocated), astrNames.size());
  eq.Reset();
  // Counts are not negative, so a sum of zero means that all six arrays are empty.
  EXPECT_EQ(eq.eq_aidEnvelopes.Count() + eq.eq_apePositions.Count() + eq.eq_areRotations.Count() +
                eq.eq_aseStrengths.Count() + eq.eq_aceColors.Count() + eq.eq_afPosLengths.Count(),
            0);
  const SQUAD ctBefore = memGetAllocationCount();
  for (INDEX iFrame = 0; iFrame < 3; iFrame++) {
    eq.Reset();
    Refill(ctAllocated);
  }
  EXPECT_EQ(memGetAllocationCount(), ctBefore);
  EXPECT_EQ(eq.eq_apePositions.GetAllocatedCount(), ctAllocated);
}

TEST_F(AniQuery, ACopyStandsAlone) {
  CEvaluationQuery eq;
  Fill(eq, {"QA", "QB"}, -1, -1, -1, -1, -1);
  CEvaluationQuery eqCopy(eq);
  CEvaluationQuery eqAssigned;
  eqAssigned = eq;
  for (CEvaluationQuery* peq : {&eqCopy, &eqAssigned}) {
    ASSERT_EQ(peq->eq_aidEnvelopes.Count(), 2);
    // Different array addresses prove that the copy did not merely take over the pointer, which
    // equal contents alone would not show.
    EXPECT_NE(peq->eq_apePositions.sa_Array, eq.eq_apePositions.sa_Array);
    peq->eq_apePositions[1].er_vResult.x = 99.0f;
    peq->eq_afPosLengths[0] = -1.0f;
    EXPECT_EQ(peq->eq_aseStrengths[1].er_vResult, 1.0f);
  }
  // The writes of 99 and -1 through both copies must not show here; the source keeps the 1 and 2
  // that Fill gave it.
  EXPECT_EQ(eq.eq_apePositions[1].er_vResult.x, 1.0f);
  EXPECT_EQ(eq.eq_afPosLengths[0], 2.0f);
}

}  // namespace
}  // namespace anitest
