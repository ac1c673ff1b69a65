// The script-callable math functions called through their declared adapters on the value stack:
// exact results (rounding, NaN, signed zero, crossed limits) and the random sequence.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/Math.h"
#include "CoreDeclTestSupport.h"

namespace coredecltest {
namespace {

using MathAdaptersTest = CCoreDeclFixture;

// Calls script-callable math functions the way a script does, through their adapters and the value
// stack, and compares the results bit for bit. CallF and CallL push the arguments on a CStackCall
// of their own, run the adapter looked up by name, check where the stack pointer ends and return
// the result. ExpectSameFloat then compares it with a table entry or with the native function
// called directly. The random test works on generator words that carry over from call to call, so
// its order matters. The last two tests cover reference arguments, null references and a stack
// that holds too little.
const FLOAT NaN = std::numeric_limits<FLOAT>::quiet_NaN();
// Unary minus flips the sign bit, so this NaN and the one above differ in their sign;
// ExpectSameFloat tells them apart with signbit.
const FLOAT NegNaN = -std::numeric_limits<FLOAT>::quiet_NaN();
const FLOAT Inf = std::numeric_limits<FLOAT>::infinity();
// A NaN whose sign is left to the processor (IEEE domain errors).
const FLOAT AnyNaN = FromBits(0x7FC00001);

// Calls a FLOAT function of FLOAT arguments through its adapter and checks the stack contract:
// the result lies right below the object slot and the stack pointer drops the object slot.
FLOAT CallF(const char* strName, std::vector<FLOAT> afArgs) {
  CStackCall sc;
  for (FLOAT f : afArgs) {
    sc.Arg(f);
  }
  // The 4 goes with a four-byte result, which is then looked for at Top() - VM_OBJECT_SLOT - 4.
  // mthSinCosF has no result and is called with 0, and there the pointer is expected at Top()
  // itself.
  const SLONG slAfter = sc.Call(AdapterOf(strName), 4);
  EXPECT_EQ(slAfter, sc.Top() - VM_OBJECT_SLOT) << strName;
  EXPECT_EQ(sc.ResultOffset(), sc.Top() - VM_OBJECT_SLOT - 4) << strName;
  return sc.Result<FLOAT>();
}

SLONG CallL(const char* strName, std::vector<SLONG> aslArgs) {
  CStackCall sc;
  for (SLONG sl : aslArgs) {
    sc.Arg(sl);
  }
  const SLONG slAfter = sc.Call(AdapterOf(strName), 4);
  EXPECT_EQ(slAfter, sc.Top() - VM_OBJECT_SLOT) << strName;
  return sc.Result<SLONG>();
}

struct FloatCase {
  const char* strName;
  std::vector<FLOAT> afArgs;
  // AnyNaN is the exception to the sign rule: ExpectSameFloat knows it by its bit pattern and then
  // accepts either sign.
  FLOAT fExpected;  // compared by bit pattern; a NaN matches any NaN of the same sign
};

std::string Describe(const FloatCase& fc) {
  std::string str = fc.strName;
  str += "(";
  for (size_t i = 0; i < fc.afArgs.size(); i++) {
    // to_string prints six decimals, so 1e-40f reads 0.000000 in a trace; the mark after the
    // number shows the sign bit, which is what sets -0.0f and NegNaN apart from their positive
    // twins.
    str += (i ? ", " : "") + std::to_string(fc.afArgs[i]) + (std::signbit(fc.afArgs[i]) ? "[-]" : "");
  }
  return str + ")";
}

void ExpectSameFloat(FLOAT fGot, FLOAT fExpected) {
  if (std::isnan(fExpected)) {
    EXPECT_TRUE(std::isnan(fGot)) << fGot;
    // Compared as bits because a NaN is unequal to everything, itself included, so fExpected !=
    // AnyNaN would hold even for AnyNaN.
    if (Bits(fExpected) != Bits(AnyNaN)) {
      EXPECT_EQ(std::signbit(fGot), std::signbit(fExpected));
    }
  } else {
    // With == a result of 0.0f would pass for an expected -0.0f; the bit patterns keep the two
    // zeros apart.
    EXPECT_EQ(Bits(fGot), Bits(fExpected)) << fGot << " expected " << fExpected;
  }
}

TEST_F(MathAdaptersTest, FloatFunctionsGiveTheExactValuesForSignedZeroNaNRoundingAndLimits) {
  // The float nearest to pi. The table expects mthWrapAngle to turn it into -fPi and to leave -fPi
  // as it is, so the wrapped range holds its lower end and not its upper one.
  const FLOAT fPi = 3.1415927f;
  const FloatCase aCases[] = {
      {"mthAbsF", {-0.0f}, 0.0f},
      {"mthAbsF", {-3.5f}, 3.5f},
      {"mthAbsF", {NegNaN}, NaN},
      {"mthSgnF", {-0.0f}, -0.0f},
      {"mthSgnF", {0.0f}, 0.0f},
      {"mthSgnF", {1e-40f}, 1.0f},
      {"mthSgnF", {-7.0f}, -1.0f},
      {"mthSgnF", {NaN}, 1.0f},
      {"mthSgnF", {NegNaN}, -1.0f},
      {"mthSgnNZF", {-0.0f}, -1.0f},
      {"mthSgnNZF", {0.0f}, 1.0f},
      {"mthSgnNZF", {NegNaN}, -1.0f},
      {"mthSgnNZF", {NaN}, 1.0f},
      {"mthStepF", {-0.0f}, 1.0f},
      {"mthStepF", {-1e-30f}, 0.0f},
      {"mthStepF", {NaN}, 0.0f},
      {"mthFloorF", {-1.5f}, -2.0f},
      {"mthCeilF", {-1.5f}, -1.0f},
      {"mthRoundF", {-0.5f}, 0.0f},
      {"mthRoundF", {0.5f}, 1.0f},
      {"mthRoundF", {-1.5f}, -1.0f},
      {"mthRoundF", {2.5f}, 3.0f},
      {"mthRoundF", {-2.5f}, -2.0f},
      {"mthTruncF", {-0.0f}, 0.0f},
      {"mthTruncF", {-0.7f}, 0.0f},
      {"mthTruncF", {-2.9f}, -2.0f},
      {"mthTruncF", {3.0e9f}, FLOAT(SLONG(-1294967296))},  // 3e9 - 2^32
      {"mthMaxF", {0.0f, -0.0f}, -0.0f},                   // equal: the second
      {"mthMaxF", {NaN, 1.0f}, NaN},                       // unordered: the first
      {"mthMaxF", {1.0f, NaN}, 1.0f},
      {"mthMaxF", {2.0f, 3.0f}, 3.0f},
      {"mthMinF", {0.0f, -0.0f}, 0.0f},  // equal: the first
      {"mthMinF", {NaN, 1.0f}, 1.0f},    // unordered: the second
      {"mthMinF", {2.0f, 3.0f}, 2.0f},
      {"mthFmodF", {-7.0f, 3.0f}, -1.0f},
      {"mthFmodF", {5.0f, 0.0f}, AnyNaN},
      {"mthWrapAngle", {fPi}, -fPi},
      {"mthWrapAngle", {-fPi}, -fPi},
      {"mthWrapAngle", {0.0f}, 0.0f},
      {"mthClampDnF", {NaN, 5.0f}, NaN},
      {"mthClampDnF", {2.0f, 5.0f}, 5.0f},
      {"mthClampDnF", {0.0f, -0.0f}, -0.0f},
      {"mthClampUpF", {NaN, 5.0f}, 5.0f},
      {"mthClampUpF", {7.0f, 5.0f}, 5.0f},
      {"mthClampF", {5.0f, 10.0f, 0.0f}, 0.0f},  // crossed limits: the upper wins
      {"mthClampF", {NaN, -1.0f, 1.0f}, -1.0f},
      {"mthClampF", {0.25f, -1.0f, 1.0f}, 0.25f},
      {"mthASinF", {NaN}, -1.5707964f},
      {"mthASinF", {2.0f}, 1.5707964f},
      {"mthACosF", {NaN}, fPi},
      {"mthACosF", {1.0f}, 0.0f},
      {"mthATan2F", {1.0f, -1.0f}, 2.3561945f},
      {"mthSqrtF", {-0.0f}, -0.0f},
      {"mthSqrtF", {-1.0f}, AnyNaN},
      {"mthSqrtF", {16.0f}, 4.0f},
      {"mthSafeSqrtF", {-0.0f}, 0.0f},
      {"mthSafeSqrtF", {-4.0f}, 0.0f},
      {"mthSafeSqrtF", {NaN}, 0.0f},
      {"mthSafeSqrtF", {9.0f}, 3.0f},
      {"mthLogEF", {0.0f}, -Inf},
      {"mthLog10F", {-0.0f}, -Inf},
      {"mthLog10F", {1000.0f}, 3.0f},
      {"mthLogAF", {2.0f, 1.0f}, 0.0f},
      {"mthPow2F", {10.0f}, 1024.0f},
      {"mthPow10F", {-1.0f}, 0.1f},
      {"mthPowEF", {1.0f}, 2.7182817f},
      {"mthPowAF", {-8.0f, 1.0f / 3.0f}, AnyNaN},
      {"mthRadToDeg", {1.0f}, FromBits(0x42652EE0)},
      {"mthDegToRad", {1.0f}, 0.017453292f},
      {"mthStepUpF", {1.0f, 1.0f, 1.0f}, 0.0f},
      {"mthStepUpF", {1.5f, 1.0f, 1.0f}, 1.0f},
      {"mthStepUpF", {1.5f, 1.0f, 2.0f}, 0.5f},
      {"mthStepUpF", {NaN, 1.0f, 2.0f}, NaN},
      {"mthStepDownF", {1.0f, 1.0f, 1.0f}, 1.0f},
      {"mthStepDownF", {1.25f, 1.0f, 2.0f}, 0.75f},
      {"mthStepDownF", {3.0f, 1.0f, 2.0f}, 0.0f},
      {"mthCalcRatio", {0.5f, 0.0f, 1.0f, 0.5f, 0.5f}, 1.0f},
      {"mthCalcRatio", {0.25f, 0.0f, 1.0f, 0.5f, 0.5f}, 0.5f},
      {"mthCalcRatio", {0.9f, 0.0f, 1.0f, 0.0f, 0.0f}, 1.0f},
      {"mthCalcRatio", {1.5f, 0.0f, 1.0f, 0.5f, 0.5f}, 0.0f},
      {"mthCalcRatio", {NaN, 0.0f, 1.0f, 0.5f, 0.5f}, 1.0f},
  };
  // In the table halves round upwards, as floor(f + 0.5) does: 2.5 gives 3, -2.5 gives floor(-2.0)
  // = -2 and -0.5 gives 0. A step between two limits is linear: mthStepUpF of 1.5 from 1 to 2 is
  // (1.5 - 1) / (2 - 1) = 0.5.
  for (const FloatCase& fc : aCases) {
    SCOPED_TRACE(Describe(fc));
    ExpectSameFloat(CallF(fc.strName, fc.afArgs), fc.fExpected);
  }
}

TEST_F(MathAdaptersTest, TrigonometryThroughAdaptersMatchesTheNativeFunctions) {
  // The native call is the reference here, so no constant depends on the maths library. Negative
  // input to mthLog2F is included: where the native result is a NaN, the adapter's has to be one
  // of the same sign.
  for (FLOAT f : {0.0f, -0.0f, 0.5f, -2.0f, 100.0f}) {
    SCOPED_TRACE(f);
    ExpectSameFloat(CallF("mthSinF", {f}), mthSinF(f));
    ExpectSameFloat(CallF("mthCosF", {f}), mthCosF(f));
    ExpectSameFloat(CallF("mthTanF", {f}), mthTanF(f));
    ExpectSameFloat(CallF("mthATanF", {f}), mthATanF(f));
    ExpectSameFloat(CallF("mthLog2F", {f}), mthLog2F(f));
  }
}

TEST_F(MathAdaptersTest, IntegerFunctionsHandleTheExtremesAndCrossedLimits) {
  struct Case {
    const char* strName;
    std::vector<SLONG> aslArgs;
    SLONG slExpected;
  };
  // -2147483648 has no positive counterpart in 32 bits, so mthAbsL is expected to hand it back
  // unchanged. Crossed limits go to the upper one: 5 clamped to 10..0 is first raised to 10 and
  // then lowered to 0.
  const SLONG slMin = std::numeric_limits<SLONG>::min();
  const Case aCases[] = {
      {"mthAbsL", {slMin}, slMin},  {"mthAbsL", {-5}, 5},         {"mthSgnL", {-9}, -1},
      {"mthSgnL", {0}, 0},          {"mthSgnL", {slMin}, -1},     {"mthSgnNZL", {0}, 1},
      {"mthSgnNZL", {-1}, -1},      {"mthStepL", {0}, 1},         {"mthStepL", {-1}, 0},
      {"mthMaxL", {3, 8}, 8},       {"mthMinL", {3, 8}, 3},       {"mthClampDnL", {2, 5}, 5},
      {"mthClampUpL", {7, 5}, 5},   {"mthClampL", {5, 10, 0}, 0}, {"mthClampL", {-3, 0, 10}, 0},
      {"mthClampL", {4, 0, 10}, 4},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    EXPECT_EQ(CallL(c.strName, c.aslArgs), c.slExpected);
  }
}

TEST_F(MathAdaptersTest, RandomAdaptersFollowTheGeneratorFromItsResetSeeds) {
  // corResetForTests sets both words to 1.
  CStackCall sc;
  // Three successive words of one sequence: a number drawn before this loop would shift them all.
  // The same CStackCall serves the three calls, so the pointer has to come back to the same place
  // each time.
  for (ULONG ulExpected : {0xC8C27395u, 0x720334B9u, 0xA8BECAADu}) {
    const SLONG slAfter = sc.Call(AdapterOf("mthRndL"), 4);
    EXPECT_EQ(slAfter, sc.Top() - VM_OBJECT_SLOT);
    EXPECT_EQ(sc.Result<ULONG>(), ulExpected);
  }
  // The float form shares the state: r = 0xFFFFFFFF rounds to exactly 1.0.
  mth_ulRandom1 = 0;            // stays 0
  mth_ulRandom2 = 0xFFFFFFFEu;  // bit 0 XOR bit 3 is 1: the next word is 0xFFFFFFFF
  // A FLOAT holds 24 significant bits, so 0xFFFFFFFF becomes 2^32 on conversion and the scaled
  // result is 1.0 itself. Code using mthRndF as an index factor has to reckon with that upper end.
  EXPECT_EQ(CallF("mthRndF", {}), 1.0f);
  // With both words 0 the generator yields the word 0; the bits are compared so that only +0.0
  // passes.
  mth_ulRandom1 = 0;
  mth_ulRandom2 = 0;
  EXPECT_EQ(Bits(CallF("mthRndF", {})), 0u);
}

TEST_F(MathAdaptersTest, SinCosStoresThroughItsTwoReferencesAndLeavesTheStackPointer) {
  // -9 is no possible sine or cosine, so a reference the adapter leaves unwritten shows up below.
  FLOAT fSin = -9.0f;
  FLOAT fCos = -9.0f;
  CStackCall sc;
  sc.Arg(0.5f).Arg(&fSin).Arg(&fCos);
  const SLONG slAfter = sc.Call(AdapterOf("mthSinCosF"), 0);
  EXPECT_EQ(slAfter, sc.Top());
  FLOAT fSinExpected, fCosExpected;
  mthSinCosF(0.5f, fSinExpected, fCosExpected);
  EXPECT_EQ(Bits(fSin), Bits(fSinExpected));
  EXPECT_EQ(Bits(fCos), Bits(fCosExpected));
  // Damaged code passing null references gets nothing stored, not a crash.
  CStackCall scNull;
  // The casts give Arg the same pointer type as &fSin does; the pointer checked afterwards has to
  // end where it does with real references.
  scNull.Arg(0.5f).Arg(static_cast<FLOAT*>(nullptr)).Arg(static_cast<FLOAT*>(nullptr));
  const SLONG slAfterNull = scNull.Call(AdapterOf("mthSinCosF"), 0);
  EXPECT_EQ(slAfterNull, scNull.Top());
}

TEST_F(MathAdaptersTest, AnAdapterCalledWithoutItsArgumentsOnTheStackIsAScriptErrorNotACrash) {
  vmGetVirtualMachine();
  vm_slStackPointer = 4;  // less than the object, the result and three arguments
  // Called directly, without a CStackCall, so that nothing puts the missing arguments on the stack
  // first.
  EXPECT_THROW(AdapterOf("mthClampF")(), CException);
  EXPECT_THROW(AdapterOf("mthSinCosF")(), CException);
  // No CStackCall tidies up here, so the pointer is put back by hand for the tests that follow.
  vm_slStackPointer = 0;
}

}  // namespace
}  // namespace coredecltest
