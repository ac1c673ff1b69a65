// The script-callable math functions: exact results (bit patterns) for NaN, signed zeros,
// rounding, limits and constants, the trap-free integer division, and the random generator.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "Core/Math.h"
#include "Core/Reset.h"

using namespace DrovaneEngine;

namespace {

// Checks the script-callable math functions against exact expected results, mostly through tables.
// Rows of the one-, two- and three-argument tables hold a function pointer, its arguments and the
// wanted value; a loop makes the call and passes both values to one bitwise comparison, so a
// failing row is reported by name and the loop goes on. The integer table stores finished results
// instead. The generator tests read, overwrite and restore two global state words directly, so
// their fixture resets the state around each test.
ULONG Bits(FLOAT f) { return std::bit_cast<ULONG>(f); }
// Builds values that have no handy decimal literal: FromBits(1) is the smallest positive denormal,
// 2^-149.
FLOAT FromBits(ULONG ul) { return std::bit_cast<FLOAT>(ul); }

const FLOAT NaN = std::numeric_limits<FLOAT>::quiet_NaN();
// Negation flips the sign bit and leaves a NaN a NaN. The sign functions must read that bit: SgnF
// gives 1 for NaN and −1 for this one.
const FLOAT NEG_NAN = -std::numeric_limits<FLOAT>::quiet_NaN();
const FLOAT INF = std::numeric_limits<FLOAT>::infinity();
constexpr ULONG POS_ZERO = 0x00000000u;
constexpr ULONG NEG_ZERO = 0x80000000u;
// Written as a subtraction because 0x80000000 is an unsigned literal; both steps here stay inside
// the signed range.
constexpr SLONG SLONG_MIN = -0x7FFFFFFF - 1;
constexpr SLONG SLONG_MAX = 0x7FFFFFFF;

// A NaN compares by being a NaN; every other result compares bit for bit, so that +0 and −0
// are told apart.
::testing::AssertionResult SameFloat(FLOAT fGot, FLOAT fWant) {
  // Plain == would accept −0 where +0 is wanted and reject NaN where NaN is wanted. Only fWant
  // picks the branch, so a NaN result against a wanted number still fails by its bits.
  if (std::isnan(fWant) ? std::isnan(fGot) : Bits(fGot) == Bits(fWant)) return ::testing::AssertionSuccess();
  // std::hex stays set on the stream, so the second bit pattern is printed in hex too; it does not
  // affect the FLOAT values.
  return ::testing::AssertionFailure() << "got " << fGot << " (0x" << std::hex << Bits(fGot) << "), want "
                                       << fWant << " (0x" << Bits(fWant) << ")";
}

struct Case1 {
  const char* strName;
  FLOAT (*pfn)(FLOAT);
  FLOAT fIn;
  FLOAT fWant;
};

// The argument order matters: MaxF and MinF treat a NaN or an equal zero differently in first and
// second place.
struct Case2 {
  const char* strName;
  FLOAT (*pfn)(FLOAT, FLOAT);
  FLOAT fA, fB;
  FLOAT fWant;
};

// fA is the value, fB the lower and fC the upper limit.
struct Case3 {
  const char* strName;
  FLOAT (*pfn)(FLOAT, FLOAT, FLOAT);
  FLOAT fA, fB, fC;
  FLOAT fWant;
};

}  // namespace

TEST(MathFunctions, OneArgumentTable) {
  // The FLOAT nearest to pi, slightly above it. WrapAngle has its edge at this rounded value, and
  // 6.2831855 is exactly twice it, so that row can demand an exact 0.
  const FLOAT fPi = FromBits(0x40490FDBu);  // 3.1415927
  // RoundF rounds halves upwards: −2.5 goes to −2 and 2.5 to 3. The row 0.49999997 rules out
  // adding 0.5 in FLOAT, since that sum rounds to 1.0. TruncF keeps the low 32 bits of the integer
  // part as a signed number: 3e9 − 4294967296 = −1294967296, and 5e9 − 4294967296 = 705032704.
  const Case1 acases[] = {
      {"AbsF -0", mthAbsF, -0.0f, 0.0f},
      {"AbsF -3", mthAbsF, -3.0f, 3.0f},
      {"AbsF -inf", mthAbsF, -INF, INF},
      {"SgnF -0 stays -0", mthSgnF, -0.0f, -0.0f},
      {"SgnF +0 stays +0", mthSgnF, 0.0f, 0.0f},
      {"SgnF -3", mthSgnF, -3.0f, -1.0f},
      {"SgnF denormal", mthSgnF, FromBits(1), 1.0f},
      {"SgnF NaN follows sign +", mthSgnF, NaN, 1.0f},
      {"SgnF NaN follows sign -", mthSgnF, NEG_NAN, -1.0f},
      {"SgnNZF -0", mthSgnNZF, -0.0f, -1.0f},
      {"SgnNZF +0", mthSgnNZF, 0.0f, 1.0f},
      {"SgnNZF -NaN", mthSgnNZF, NEG_NAN, -1.0f},
      {"StepF -0", mthStepF, -0.0f, 1.0f},
      {"StepF NaN", mthStepF, NaN, 0.0f},
      {"StepF -denormal", mthStepF, -FromBits(1), 0.0f},
      {"FloorF -1.5", mthFloorF, -1.5f, -2.0f},
      {"CeilF -1.5", mthCeilF, -1.5f, -1.0f},
      {"CeilF -0.5 gives -0", mthCeilF, -0.5f, -0.0f},
      {"RoundF -0.5", mthRoundF, -0.5f, 0.0f},
      {"RoundF 0.5", mthRoundF, 0.5f, 1.0f},
      {"RoundF -1.5", mthRoundF, -1.5f, -1.0f},
      {"RoundF 2.5", mthRoundF, 2.5f, 3.0f},
      {"RoundF -2.5", mthRoundF, -2.5f, -2.0f},
      {"RoundF just below a half", mthRoundF, 0.49999997f, 0.0f},
      {"RoundF NaN", mthRoundF, NaN, NaN},
      {"TruncF -0.7", mthTruncF, -0.7f, 0.0f},
      {"TruncF -0", mthTruncF, -0.0f, 0.0f},
      {"TruncF -2.9", mthTruncF, -2.9f, -2.0f},
      {"TruncF 3e9 wraps", mthTruncF, 3.0e9f, -1294967296.0f},
      {"TruncF 5e9 low word", mthTruncF, 5.0e9f, 705032704.0f},
      {"TruncF NaN", mthTruncF, NaN, 0.0f},
      {"TruncF inf", mthTruncF, INF, 0.0f},
      {"TruncF -inf", mthTruncF, -INF, 0.0f},
      {"TruncF beyond 2^63", mthTruncF, 1.0e19f, 0.0f},
      {"WrapAngle pi gives -pi", mthWrapAngle, fPi, -fPi},
      {"WrapAngle -pi", mthWrapAngle, -fPi, -fPi},
      {"WrapAngle 0", mthWrapAngle, 0.0f, 0.0f},
      {"WrapAngle 2pi", mthWrapAngle, 6.2831855f, 0.0f},
      {"WrapAngle NaN", mthWrapAngle, NaN, NaN},
      {"SinF -0", mthSinF, -0.0f, -0.0f},
      {"CosF 0", mthCosF, 0.0f, 1.0f},
      {"TanF 0", mthTanF, 0.0f, 0.0f},
      {"ASinF NaN clamps to -1", mthASinF, NaN, FromBits(0xBFC90FDBu)},
      {"ASinF 2 clamps to 1", mthASinF, 2.0f, FromBits(0x3FC90FDBu)},
      {"ACosF NaN clamps to -1", mthACosF, NaN, fPi},
      {"ACosF -5", mthACosF, -5.0f, fPi},
      {"ATanF inf", mthATanF, INF, FromBits(0x3FC90FDBu)},
      {"SqrtF 4", mthSqrtF, 4.0f, 2.0f},
      {"SqrtF -0 keeps sign", mthSqrtF, -0.0f, -0.0f},
      {"SqrtF -1", mthSqrtF, -1.0f, NaN},
      {"SafeSqrtF -0", mthSafeSqrtF, -0.0f, 0.0f},
      {"SafeSqrtF -4", mthSafeSqrtF, -4.0f, 0.0f},
      {"SafeSqrtF NaN", mthSafeSqrtF, NaN, 0.0f},
      {"SafeSqrtF 2.25", mthSafeSqrtF, 2.25f, 1.5f},
      {"LogEF -1", mthLogEF, -1.0f, NaN},
      {"LogEF 0", mthLogEF, 0.0f, -INF},
      {"Log10F 1000", mthLog10F, 1000.0f, 3.0f},
      {"Log10F -0", mthLog10F, -0.0f, -INF},
      {"Log2F 8", mthLog2F, 8.0f, 3.0f},
      {"Log2F 1024", mthLog2F, 1024.0f, 10.0f},
      {"Pow2F 10", mthPow2F, 10.0f, 1024.0f},
      {"Pow2F -1", mthPow2F, -1.0f, 0.5f},
      {"Pow10F 2", mthPow10F, 2.0f, 100.0f},
      {"PowEF 1 is the FLOAT e", mthPowEF, 1.0f, 2.7182817f},
      {"PowEF 0", mthPowEF, 0.0f, 1.0f},
      {"RadToDeg 1", mthRadToDeg, 1.0f, FromBits(0x42652EE0u)},
      {"DegToRad 180", mthDegToRad, 180.0f, fPi},
      {"DegToRad -0", mthDegToRad, -0.0f, -0.0f},
  };
  for (const Case1& c : acases) EXPECT_TRUE(SameFloat(c.pfn(c.fIn), c.fWant)) << c.strName;
}

TEST(MathFunctions, TwoArgumentTable) {
  // The zero and NaN rows fit one test, a <= b: the maximum returns b when it holds and a
  // otherwise, the minimum the reverse. A NaN makes the test false, so MaxF(NaN, 1) is NaN but
  // MinF(NaN, 1) is 1. Using < instead would change which zero comes back. LogAF with base 1
  // behaves as a quotient over log 1 = 0, hence the infinities and the NaN for 0/0.
  const Case2 acases[] = {
      // Equal zeros of different sign: the maximum returns the second, the minimum the first.
      {"MaxF +0,-0", mthMaxF, 0.0f, -0.0f, -0.0f},
      {"MaxF -0,+0", mthMaxF, -0.0f, 0.0f, 0.0f},
      {"MinF +0,-0", mthMinF, 0.0f, -0.0f, 0.0f},
      {"MinF -0,+0", mthMinF, -0.0f, 0.0f, -0.0f},
      {"MaxF NaN first", mthMaxF, NaN, 1.0f, NaN},
      {"MaxF NaN second", mthMaxF, 1.0f, NaN, 1.0f},
      {"MinF NaN first", mthMinF, NaN, 1.0f, 1.0f},
      {"MinF NaN second", mthMinF, 1.0f, NaN, NaN},
      {"MaxF 2,3", mthMaxF, 2.0f, 3.0f, 3.0f},
      {"MinF 2,3", mthMinF, 2.0f, 3.0f, 2.0f},
      {"ClampUpF NaN takes the limit", mthClampUpF, NaN, 5.0f, 5.0f},
      {"ClampDnF NaN passes", mthClampDnF, NaN, 5.0f, NaN},
      {"ClampUpF 7,5", mthClampUpF, 7.0f, 5.0f, 5.0f},
      {"ClampDnF 3,5", mthClampDnF, 3.0f, 5.0f, 5.0f},
      {"FmodF -7,3", mthFmodF, -7.0f, 3.0f, -1.0f},
      {"FmodF 7,-3", mthFmodF, 7.0f, -3.0f, 1.0f},
      {"FmodF by 0", mthFmodF, 5.0f, 0.0f, NaN},
      {"ATan2F -0,-1", mthATan2F, -0.0f, -1.0f, -FromBits(0x40490FDBu)},
      {"ATan2F 1,0", mthATan2F, 1.0f, 0.0f, FromBits(0x3FC90FDBu)},
      {"LogAF 2,8", mthLogAF, 2.0f, 8.0f, 3.0f},
      {"LogAF base 1 divides by zero", mthLogAF, 1.0f, 8.0f, INF},
      {"LogAF base 1 below 1", mthLogAF, 1.0f, 0.5f, -INF},
      {"LogAF base 1 of 1", mthLogAF, 1.0f, 1.0f, NaN},
      {"PowAF 2,0.5", mthPowAF, 2.0f, 0.5f, 1.4142135f},
      {"PowAF -8,1/3", mthPowAF, -8.0f, 1.0f / 3.0f, NaN},
  };
  for (const Case2& c : acases) EXPECT_TRUE(SameFloat(c.pfn(c.fA, c.fB), c.fWant)) << c.strName;
}

TEST(MathFunctions, ThreeAndFiveArgumentTable) {
  // ClampF cannot be replaced by ClampDnF followed by ClampUpF: on NaN that chain would pass the
  // NaN and then give the upper limit 1, while ClampF must give −1. With equal limits the ramps
  // become a hard step: at the limit itself StepUpF is still 0 and StepDownF still 1.
  const Case3 acases[] = {
      {"ClampF crossed limits give the upper", mthClampF, 5.0f, 10.0f, 0.0f, 0.0f},
      {"ClampF NaN takes the lower", mthClampF, NaN, -1.0f, 1.0f, -1.0f},
      {"ClampF above", mthClampF, 2.0f, -1.0f, 1.0f, 1.0f},
      {"ClampF inside", mthClampF, 0.25f, -1.0f, 1.0f, 0.25f},
      {"ClampF -0 against +0 stays", mthClampF, -0.0f, 0.0f, 1.0f, -0.0f},
      {"StepUpF equal limits at them", mthStepUpF, 1.0f, 1.0f, 1.0f, 0.0f},
      {"StepUpF equal limits below", mthStepUpF, 0.5f, 1.0f, 1.0f, 0.0f},
      {"StepUpF equal limits above", mthStepUpF, 1.5f, 1.0f, 1.0f, 1.0f},
      {"StepUpF ramp", mthStepUpF, 0.25f, 0.0f, 1.0f, 0.25f},
      {"StepUpF crossed", mthStepUpF, 0.5f, 1.0f, 0.0f, 0.0f},
      {"StepUpF NaN", mthStepUpF, NaN, 0.0f, 1.0f, NaN},
      {"StepDownF ramp", mthStepDownF, 0.25f, 0.0f, 1.0f, 0.75f},
      {"StepDownF equal limits at them", mthStepDownF, 1.0f, 1.0f, 1.0f, 1.0f},
      {"StepDownF equal limits above", mthStepDownF, 2.0f, 1.0f, 1.0f, 0.0f},
      {"StepDownF NaN", mthStepDownF, NaN, 0.0f, 1.0f, NaN},
  };
  for (const Case3& c : acases) EXPECT_TRUE(SameFloat(c.pfn(c.fA, c.fB, c.fC), c.fWant)) << c.strName;

  // The first five fields are the arguments of mthCalcRatio in call order: position, start, end,
  // fade-in and fade-out.
  struct Ratio {
    FLOAT fRatio, fStart, fEnd, fIn, fOut, fWant;
  };
  // At 0.6 with both fades 0.75, the fade-in is still running and gives 0.6 / 0.75 = 0.8, although
  // the fade-out began at 0.25. At 0.875 the fade-in is over and the fade-out gives (1 − 0.875) /
  // 0.75.
  const Ratio aratios[] = {
      {0.5f, 0, 1, 0.5f, 0.5f, 1.0f},   // the seam of the two fades
      {0.25f, 0, 1, 0.5f, 0.5f, 0.5f},  // inside the fade-in
      {0.75f, 0, 1, 0.5f, 0.5f, 0.5f},  // inside the fade-out
      {-0.1f, 0, 1, 0.5f, 0.5f, 0.0f},  // before the start
      {1.1f, 0, 1, 0.5f, 0.5f, 0.0f},   // after the end
      {NaN, 0, 1, 0.5f, 0.5f, 1.0f},    // NaN passes every test
      {0.0f, 0, 1, 0.0f, 0.0f, 1.0f},   // zero fades never divide
      {1.0f, 0, 1, 0.0f, 0.0f, 1.0f},
      {0.6f, 0, 1, 0.75f, 0.75f, 0.8f},  // overlapping fades: the fade-in wins
      {0.875f, 0, 1, 0.75f, 0.75f, FLOAT(0.125 / 0.75)},
      {3.0f, 2, 4, 0.25f, 0.25f, 1.0f},
  };
  for (const Ratio& r : aratios) {
    EXPECT_TRUE(SameFloat(mthCalcRatio(r.fRatio, r.fStart, r.fEnd, r.fIn, r.fOut), r.fWant)) << r.fRatio;
  }
}

TEST(MathFunctions, WrapAngleStaysInHalfOpenRange) {
  const FLOAT fPi = 3.1415927f;
  for (FLOAT f = -20.0f; f <= 20.0f; f += 0.37f) {
    FLOAT fW = mthWrapAngle(f);
    EXPECT_GE(fW, -fPi) << f;
    EXPECT_LT(fW, fPi) << f;
    // The wrap may only add whole turns. For f = 4 the result is about −2.283, the difference
    // −6.283 and the remainder about 0. std::fmod would not do, as a difference slightly short of
    // a turn would leave almost 6.283.
    EXPECT_NEAR(std::remainder(DOUBLE(fW) - f, 2.0 * 3.14159265358979), 0.0, 1e-5) << f;
  }
}

TEST(MathFunctions, SinCosStoresBoth) {
  // −7 lies outside the range of sine and cosine, so an output that is not written fails the
  // checks.
  FLOAT fS = -7, fC = -7;
  mthSinCosF(0.0f, fS, fC);
  EXPECT_TRUE(SameFloat(fS, 0.0f));
  EXPECT_TRUE(SameFloat(fC, 1.0f));
  mthSinCosF(1.0f, fS, fC);
  EXPECT_TRUE(SameFloat(fS, mthSinF(1.0f)));
  EXPECT_TRUE(SameFloat(fC, mthCosF(1.0f)));
}

TEST(MathFunctions, IntegerTable) {
  // The calls run while the table is built, so functions with one, two and three arguments share
  // it, and a trapping division would stop the test before the loop.
  struct CaseL {
    const char* strName;
    SLONG slGot, slWant;
  };
  // The quotient of SLONG_MIN / −1 is 2147483648, which does not fit, so the wrapped SLONG_MIN is
  // wanted and its remainder is 0. Division truncates towards zero and the remainder keeps the
  // dividend's sign: SLONG_MIN = 3 · −715827882 − 2.
  const CaseL acases[] = {
      {"AbsL INT_MIN stays", mthAbsL(SLONG_MIN), SLONG_MIN},
      {"AbsL -5", mthAbsL(-5), 5},
      {"SgnL -9", mthSgnL(-9), -1},
      {"SgnL 0", mthSgnL(0), 0},
      {"SgnL INT_MAX", mthSgnL(SLONG_MAX), 1},
      {"SgnNZL 0", mthSgnNZL(0), 1},
      {"SgnNZL INT_MIN", mthSgnNZL(SLONG_MIN), -1},
      {"StepL 0", mthStepL(0), 1},
      {"StepL -1", mthStepL(-1), 0},
      {"MaxL", mthMaxL(-3, 2), 2},
      {"MinL", mthMinL(-3, 2), -3},
      {"ClampDnL", mthClampDnL(1, 4), 4},
      {"ClampUpL", mthClampUpL(9, 4), 4},
      {"ClampL crossed limits give the upper", mthClampL(5, 10, 0), 0},
      {"ClampL extremes", mthClampL(SLONG_MIN, -10, 10), -10},
      {"DivL 7/2", mthDivL(7, 2), 3},
      {"DivL -7/2 truncates", mthDivL(-7, 2), -3},
      {"DivL by 0", mthDivL(7, 0), 0},
      {"DivL INT_MIN/-1", mthDivL(SLONG_MIN, -1), SLONG_MIN},
      {"DivL INT_MIN/1", mthDivL(SLONG_MIN, 1), SLONG_MIN},
      {"DivL INT_MIN/2", mthDivL(SLONG_MIN, 2), -1073741824},
      {"DivL 9/-1", mthDivL(9, -1), -9},
      {"ModL -7%2", mthModL(-7, 2), -1},
      {"ModL by 0", mthModL(5, 0), 0},
      {"ModL INT_MIN%-1", mthModL(SLONG_MIN, -1), 0},
      {"ModL INT_MIN%3", mthModL(SLONG_MIN, 3), -2},
  };
  for (const CaseL& c : acases) EXPECT_EQ(c.slGot, c.slWant) << c.strName;
}

// Resetting before a test gives it the known seeds; resetting afterwards keeps the seeds it wrote
// from reaching later tests.
class MathRandom : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

// 5^13 is odd, so it has an inverse modulo 2^32 (Newton's iteration doubles the good bits).
static ULONG InverseOfMultiplier() {
  ULONG a = 1220703125u, x = a;
  // For odd a, a·a is 1 modulo 8, so the start value is right in 3 bits. The rounds give 6, 12, 24
  // and 48 bits; once all 32 are right, a further round multiplies by 1 and changes nothing.
  for (INDEX i = 0; i < 5; i++) x *= 2u - a * x;
  return x;
}

TEST_F(MathRandom, SeedsOneGiveTheKnownSequence) {
  EXPECT_EQ(mth_ulRandom1, 1u);
  EXPECT_EQ(mth_ulRandom2, 1u);
  // 5^13 is 0x48C27395, so from seed 1 the multiplied word differs from this result only in the
  // top bit, which comes from the shift register.
  EXPECT_EQ(mthRndL(), 0xC8C27395u);
  EXPECT_EQ(mthRndL(), 0x720334B9u);
  EXPECT_EQ(mthRndL(), 0xA8BECAADu);
}

TEST_F(MathRandom, ResetRestoresTheSeeds) {
  mthRndL();
  mthRndF();
  // The state is disturbed by draws and by a direct write, so the reset has to undo both.
  mth_ulRandom1 = 77;
  corResetForTests();
  EXPECT_EQ(mth_ulRandom1, 1u);
  EXPECT_EQ(mth_ulRandom2, 1u);
  EXPECT_EQ(mthRndL(), 0xC8C27395u);
}

TEST_F(MathRandom, RndFScalesOnceAndCanReachOne) {
  // The table below sets seeds through this inverse, so a wrong inverse must end the test here.
  ASSERT_EQ(1220703125u * InverseOfMultiplier(), 1u);
  struct Case {
    ULONG ulResult;
    FLOAT fWant;
  };
  const Case acases[] = {
      {0xFFFFFFFFu, 1.0f},
      {0xFFFFFF80u, 1.0f},                   // the half-way case rounds to the even 1.0
      {0xFFFFFF7Fu, FromBits(0x3F7FFFFFu)},  // just below it: the FLOAT before 1
      {0x80000000u, 0.5f},
      {0x00000000u, 0.0f},
      {0x00000001u, FromBits(0x2F800000u)},  // 2^-32 exactly
  };
  for (const Case& c : acases) {
    // With r2 = 0 the shift register stays 0, so the result is the new r1.
    mth_ulRandom2 = 0;
    // The next draw multiplies r1 by 5^13, which cancels the inverse and leaves ulResult. Since a
    // draw can give exactly 1.0, code that scales it to an index must allow for the upper end.
    mth_ulRandom1 = c.ulResult * InverseOfMultiplier();
    EXPECT_TRUE(SameFloat(mthRndF(), c.fWant)) << std::hex << c.ulResult;
  }
}

TEST_F(MathRandom, RndFMatchesRndLFromTheSameState) {
  for (INDEX i = 0; i < 100; i++) {
    ULONG ul1 = mth_ulRandom1, ul2 = mth_ulRandom2;
    ULONG ul = mthRndL();
    // mthRndL has advanced both words, so both go back before mthRndF draws from the same state.
    // The pass ends one step further on, which gives the next pass a new state.
    mth_ulRandom1 = ul1, mth_ulRandom2 = ul2;
    // A 32-bit integer and its division by 2^32 are exact in DOUBLE, so the conversion to FLOAT is
    // the only rounding.
    EXPECT_TRUE(SameFloat(mthRndF(), FLOAT(DOUBLE(ul) / 4294967296.0)));
  }
}

TEST(MathRandomIndex, DependsOnlyOnTheIndexAndStaysBelowOne) {
  // This test has no fixture and may start from any seeds; it compares them with these copies at
  // the end.
  ULONG ul1 = mth_ulRandom1, ul2 = mth_ulRandom2;
  EXPECT_TRUE(SameFloat(rtGetRandomF(0), 0.0f));
  DOUBLE dSum = 0.0;
  INDEX ctEqualNeighbours = 0;
  const INDEX ct = 20000;
  for (INDEX k = -ct / 2; k < ct / 2; k++) {
    FLOAT f = rtGetRandomF(k);
    ASSERT_GE(f, 0.0f) << k;
    ASSERT_LT(f, 1.0f) << k;
    EXPECT_TRUE(SameFloat(f, rtGetRandomF(k)));
    // Two different indices may give the same value by chance, so up to two equal neighbours are
    // allowed.
    if (f == rtGetRandomF(k + 1)) ctEqualNeighbours++;
    dSum += f;
  }
  // The mean of 20000 uniform values has a standard error of about 0.002, so 0.01 leaves room for
  // five of them.
  EXPECT_NEAR(dSum / ct, 0.5, 0.01);
  EXPECT_LT(ctEqualNeighbours, 3);
  EXPECT_GE(rtGetRandomF(SLONG_MAX), 0.0f);
  EXPECT_LT(rtGetRandomF(SLONG_MIN), 1.0f);
  // The shared generator is not touched.
  EXPECT_EQ(mth_ulRandom1, ul1);
  EXPECT_EQ(mth_ulRandom2, ul2);
}
