// Tests of the value opcodes: integer, float and double arithmetic, conversions, comparisons,
// logic and bits, strings and identifiers, print, stack and block moves, arrays and pointers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "VMTestSupport.h"

using namespace DrovaneEngine;
using namespace vmtest;

namespace {

class OpcodeValuesTest : public CVMFixture {};

// One line of code and the value it must leave. Eval reads its result from the top of the result
// area, so the code has to write at [bp+RESULT-n], where n is the size of T: 4 for ULONG, 2 for
// UWORD, 1 for UBYTE and 8 for DOUBLE.
template <class T>
struct CCase {
  const char* strCode;
  T expected;
};

// The machine must give a defined number where the processor would trap or C++ leaves the result
// undefined: division by zero gives 0, and the lowest number divided by -1 wraps to itself with
// remainder 0.
TEST_F(OpcodeValuesTest, IntegerArithmeticWrapsAndNeverTraps) {
  // Signed and unsigned forms differ for the same bits: 0xFFFFFFFF / 2 is 0x7FFFFFFF, but -1 / 2
  // is 0. Signed division cuts toward zero, so -7 / 2 is -3 with remainder -1. Products keep their
  // low 32 bits: 0x10000 * 0x10001 is 0x100010000, which leaves 0x10000.
  const CCase<ULONG> acases[] = {
      {"OP_DIV_L [bp+RESULT-4], #0xFFFFFFFF, #2", 0x7FFFFFFFu},
      {"OP_DIV_LS [bp+RESULT-4], #-1, #2", 0u},
      {"OP_DIV_LS [bp+RESULT-4], #-7, #2", ULONG(-3)},
      {"OP_MOD_LS [bp+RESULT-4], #-7, #2", ULONG(-1)},
      {"OP_MOD_L [bp+RESULT-4], #0xFFFFFFF9, #2", 1u},
      {"OP_DIV_L [bp+RESULT-4], #7, #0", 0u},
      {"OP_MOD_L [bp+RESULT-4], #7, #0", 0u},
      {"OP_DIV_LS [bp+RESULT-4], #-7, #0", 0u},
      {"OP_MOD_LS [bp+RESULT-4], #-7, #0", 0u},
      {"OP_DIV_LS [bp+RESULT-4], #-2147483648, #-1", 0x80000000u},
      {"OP_MOD_LS [bp+RESULT-4], #-2147483648, #-1", 0u},
      {"OP_MUL_L [bp+RESULT-4], #0x10000, #0x10001", 0x10000u},
      {"OP_MUL_LS [bp+RESULT-4], #-3, #5", ULONG(-15)},
      {"OP_ADD_L [bp+RESULT-4], #0xFFFFFFFF, #2", 1u},
      {"OP_SUB_L [bp+RESULT-4], #0, #1", 0xFFFFFFFFu},
      {"OP_NEG_L [bp+RESULT-4], #5", ULONG(-5)},
      {"OP_NEG_L [bp+RESULT-4], #-2147483648", 0x80000000u},
      {"OP_MOV_L2L [bp+RESULT-4], #10\n OP_INC_L [bp+RESULT-4], #5", 15u},
      {"OP_MOV_L2L [bp+RESULT-4], #10\n OP_DEC_LS [bp+RESULT-4], #15", ULONG(-5)},
  };
  for (const CCase<ULONG>& c : acases) {
    EXPECT_EQ(Eval<ULONG>(c.strCode), c.expected) << c.strCode;
  }
}

TEST_F(OpcodeValuesTest, NarrowIntegerArithmeticKeepsItsWidth) {
  // Results are cut to 16 bits: 300 * 300 is 90000, or 0x15F90, and 0x5F90 remains. The word
  // -32768 divided by -1 wraps to 0x8000 just as the 32-bit case does.
  const CCase<UWORD> acasesW[] = {
      {"OP_DIV_W [bp+RESULT-2], #0xFFFF, #2", 0x7FFF},
      {"OP_DIV_WS [bp+RESULT-2], #-1, #2", 0},
      {"OP_DIV_WS [bp+RESULT-2], #-32768, #-1", 0x8000},
      {"OP_MOD_WS [bp+RESULT-2], #-32768, #-1", 0},
      {"OP_MOD_WS [bp+RESULT-2], #-7, #2", 0xFFFF},
      {"OP_MOD_W [bp+RESULT-2], #5, #0", 0},
      {"OP_DIV_WS [bp+RESULT-2], #5, #0", 0},
      {"OP_MUL_W [bp+RESULT-2], #300, #300", UWORD(90000)},
      {"OP_MUL_WS [bp+RESULT-2], #-300, #300", UWORD(-90000)},
      {"OP_ADD_W [bp+RESULT-2], #65535, #1", 0},
      {"OP_SUB_W [bp+RESULT-2], #0, #1", 0xFFFF},
      {"OP_NEG_W [bp+RESULT-2], #1", 0xFFFF},
      {"OP_MOV_W2W [bp+RESULT-2], #3\n OP_INC_WS [bp+RESULT-2], #-4", 0xFFFF},
  };
  for (const CCase<UWORD>& c : acasesW) {
    EXPECT_EQ(Eval<UWORD>(c.strCode), c.expected) << c.strCode;
  }
  // The same rules in 8 bits: 16 * 17 is 272, which leaves 16, and 250 + 10 is 260, which leaves
  // 4.
  const CCase<UBYTE> acasesB[] = {
      {"OP_DIV_BS [bp+RESULT-1], #-128, #-1", 0x80},
      {"OP_MOD_BS [bp+RESULT-1], #-128, #-1", 0},
      {"OP_DIV_B [bp+RESULT-1], #255, #2", 127},
      {"OP_DIV_BS [bp+RESULT-1], #-1, #2", 0},
      {"OP_DIV_B [bp+RESULT-1], #200, #0", 0},
      {"OP_MOD_BS [bp+RESULT-1], #9, #0", 0},
      {"OP_SUB_B [bp+RESULT-1], #0, #1", 255},
      {"OP_MUL_B [bp+RESULT-1], #16, #17", 16},
      {"OP_NEG_B [bp+RESULT-1], #1", 255},
      {"OP_MOV_B2B [bp+RESULT-1], #250\n OP_INC_B [bp+RESULT-1], #10", 4},
  };
  for (const CCase<UBYTE>& c : acasesB) {
    EXPECT_EQ(Eval<UBYTE>(c.strCode), c.expected) << c.strCode;
  }
  // A narrow result leaves the bytes behind it alone.
  EXPECT_EQ(Eval<ULONG>("OP_MOV_L2L [bp+RESULT-4], #0xAAAAAAAA\n OP_ADD_W [bp+RESULT-4], #1, #2"),
            0xAAAA0003u);
  // The slot is filled with 0xAA bytes first, so a sum written wider than one byte would clear
  // some of them. The lowest byte comes first in memory, so only the 03 changes.
  EXPECT_EQ(Eval<ULONG>("OP_MOV_L2L [bp+RESULT-4], #0xAAAAAAAA\n OP_ADD_B [bp+RESULT-4], #1, #2"),
            0xAAAAAA03u);
}

// Floating-point operations have no error cases: division by zero and overflow give infinity, and
// 0 / 0 gives NaN.
TEST_F(OpcodeValuesTest, FloatingPointArithmeticFollowsIEEE) {
  EXPECT_EQ(Eval<FLOAT>("OP_ADD_F [bp+RESULT-4], #1.5, #2.25"), 3.75f);
  EXPECT_EQ(Eval<FLOAT>("OP_SUB_F [bp+RESULT-4], #1.5, #2.25"), -0.75f);
  EXPECT_EQ(Eval<FLOAT>("OP_MUL_F [bp+RESULT-4], #1.5, #-4"), -6.0f);
  EXPECT_EQ(Eval<FLOAT>("OP_DIV_F [bp+RESULT-4], #1, #0"), INFINITY);
  // Minus zero compares equal to zero, so only the sign bit can show that the negation happened.
  EXPECT_TRUE(std::signbit(Eval<FLOAT>("OP_NEG_F [bp+RESULT-4], #0")));
  // NaN is not equal to itself, so it needs isnan in place of a comparison.
  EXPECT_TRUE(std::isnan(Eval<FLOAT>("OP_DIV_F [bp+RESULT-4], #0, #0")));
  EXPECT_EQ(Eval<DOUBLE>("OP_DIV_D [bp+RESULT-8], #1, #3"), 1.0 / 3.0);
  // The expected value is the same double sum done by the host, so the match must be exact to the
  // last bit, including the rounding that makes it differ from 0.3.
  EXPECT_EQ(Eval<DOUBLE>("OP_ADD_D [bp+RESULT-8], #0.1, #0.2"), 0.1 + 0.2);
  EXPECT_EQ(Eval<DOUBLE>("OP_MUL_D [bp+RESULT-8], #1e300, #1e300"), INFINITY);
  EXPECT_EQ(Eval<DOUBLE>("OP_NEG_D [bp+RESULT-8], #2.5"), -2.5);
  EXPECT_EQ(Eval<DOUBLE>("OP_SUB_D [bp+RESULT-8], #2.5, #-inf"), INFINITY);
}

TEST_F(OpcodeValuesTest, ConversionsFollowTheirTable) {
  // A floating-point number goes through a 64-bit integer, cut toward zero, and its low bits are
  // kept. So 4294967297.9 becomes 4294967297, which is 0x100000001, and leaves 1. The BS and WS
  // forms extend the sign of a narrow source and the B and W forms fill with zeros.
  const CCase<ULONG> acasesL[] = {
      {"OP_MOV_D2L [bp+RESULT-4], #-1.5", 0xFFFFFFFFu},
      {"OP_MOV_D2L [bp+RESULT-4], #4294967297.9", 1u},
      {"OP_MOV_D2L [bp+RESULT-4], #nan", 0u},  // no integer: 0x8000000000000000, low bits 0
      {"OP_MOV_D2L [bp+RESULT-4], #1e30", 0u},
      {"OP_MOV_F2L [bp+RESULT-4], #-2.75", ULONG(-2)},
      {"OP_MOV_BS2L [bp+RESULT-4], #0x80", 0xFFFFFF80u},
      {"OP_MOV_B2L [bp+RESULT-4], #0x80", 0x80u},
      {"OP_MOV_W2L [bp+RESULT-4], #0xFFFF", 0xFFFFu},
      {"OP_MOV_WS2L [bp+RESULT-4], #0xFFFF", 0xFFFFFFFFu},
      {"OP_MOV_L2L [bp+RESULT-4], #0x12345678", 0x12345678u},
  };
  for (const CCase<ULONG>& c : acasesL) {
    EXPECT_EQ(Eval<ULONG>(c.strCode), c.expected) << c.strCode;
  }
  // 65537.9 is cut to 65537, or 0x10001, and keeps 1. The byte 0xFF becomes 0x00FF or 0xFFFF,
  // depending on whether it is read as unsigned or signed.
  const CCase<UWORD> acasesW[] = {
      {"OP_MOV_D2W [bp+RESULT-2], #65537.9", 1},         {"OP_MOV_F2W [bp+RESULT-2], #-1", 0xFFFF},
      {"OP_MOV_L2W [bp+RESULT-2], #0x12345678", 0x5678}, {"OP_MOV_B2W [bp+RESULT-2], #0xFF", 0x00FF},
      {"OP_MOV_BS2W [bp+RESULT-2], #0xFF", 0xFFFF},      {"OP_MOV_W2W [bp+RESULT-2], #0xBEEF", 0xBEEF},
  };
  for (const CCase<UWORD>& c : acasesW) {
    EXPECT_EQ(Eval<UWORD>(c.strCode), c.expected) << c.strCode;
  }
  // 257.5 is cut to 257, or 0x101, so the low byte is 1.
  const CCase<UBYTE> acasesB[] = {
      {"OP_MOV_F2B [bp+RESULT-1], #257.5", 1},
      {"OP_MOV_D2B [bp+RESULT-1], #-1", 0xFF},
      {"OP_MOV_L2B [bp+RESULT-1], #0x12345678", 0x78},
      {"OP_MOV_W2B [bp+RESULT-1], #0x1234", 0x34},
  };
  for (const CCase<UBYTE>& c : acasesB) {
    EXPECT_EQ(Eval<UBYTE>(c.strCode), c.expected) << c.strCode;
  }
  // A double holds each 32-bit integer exactly, so 0xFFFFFFFF arrives as it is. The byte 200 read
  // as signed is 200 - 256 = -56. Widening the float 0.1 keeps the float's rounding error, hence
  // the cast in the expected value.
  const CCase<DOUBLE> acasesD[] = {
      {"OP_MOV_L2D [bp+RESULT-8], #0xFFFFFFFF", 4294967295.0},
      {"OP_MOV_LS2D [bp+RESULT-8], #-5", -5.0},
      {"OP_MOV_W2D [bp+RESULT-8], #0xFFFF", 65535.0},
      {"OP_MOV_WS2D [bp+RESULT-8], #0xFFFF", -1.0},
      {"OP_MOV_B2D [bp+RESULT-8], #200", 200.0},
      {"OP_MOV_BS2D [bp+RESULT-8], #200", -56.0},
      {"OP_MOV_F2D [bp+RESULT-8], #0.1", DOUBLE(0.1f)},
  };
  for (const CCase<DOUBLE>& c : acasesD) {
    EXPECT_EQ(Eval<DOUBLE>(c.strCode), c.expected) << c.strCode;
  }
  // A float has 24 bits of precision, so 4294967295 cannot be held and rounds up to 4294967296.
  const CCase<FLOAT> acasesF[] = {
      {"OP_MOV_L2F [bp+RESULT-4], #0xFFFFFFFF", 4294967296.0f},
      {"OP_MOV_LS2F [bp+RESULT-4], #-3", -3.0f},
      {"OP_MOV_W2F [bp+RESULT-4], #0xFFFF", 65535.0f},
      {"OP_MOV_WS2F [bp+RESULT-4], #0xFFFF", -1.0f},
      {"OP_MOV_B2F [bp+RESULT-4], #0x80", 128.0f},
      {"OP_MOV_BS2F [bp+RESULT-4], #0x80", -128.0f},
      {"OP_MOV_D2F [bp+RESULT-4], #0.1", 0.1f},
      {"OP_MOV_F2F [bp+RESULT-4], #-0.5", -0.5f},
  };
  for (const CCase<FLOAT>& c : acasesF) {
    EXPECT_EQ(Eval<FLOAT>(c.strCode), c.expected) << c.strCode;
  }
  // The 8-byte move copies bits: a signalling NaN (or a pointer) arrives unchanged.
  EXPECT_EQ(Eval<UQUAD>(
                "OP_MOV_L2L [bp+0], #1\n OP_MOV_L2L [bp+4], #0x7FF40000\n OP_MOV_D2D [bp+RESULT-8], [bp+0]"),
            0x7FF4000000000001ull);
}

// The result is a 4-byte 1 or 0 whatever the width of the operands, so even the byte and word
// forms write to [bp+RESULT-4].
TEST_F(OpcodeValuesTest, ComparisonsGiveOneOrZero) {
  // NaN equals nothing, itself included, so only NE holds for it. The bits 0xFFFFFFFF are greater
  // than 1 when unsigned but are -1 when signed. EQ and NE need no signed form, since -5 and
  // 0xFFFFFFFB are the same bits.
  const CCase<SLONG> acases[] = {
      {"OP_CMP_EQ_D [bp+RESULT-4], #nan, #nan", 0},       {"OP_CMP_NE_D [bp+RESULT-4], #nan, #nan", 1},
      {"OP_CMP_GE_D [bp+RESULT-4], #2, #2", 1},           {"OP_CMP_LT_F [bp+RESULT-4], #1, #2", 1},
      {"OP_CMP_LE_F [bp+RESULT-4], #3, #2", 0},           {"OP_CMP_GT_L [bp+RESULT-4], #0xFFFFFFFF, #1", 1},
      {"OP_CMP_GT_LS [bp+RESULT-4], #-1, #1", 0},         {"OP_CMP_LE_LS [bp+RESULT-4], #-3, #-3", 1},
      {"OP_CMP_EQ_L [bp+RESULT-4], #-5, #0xFFFFFFFB", 1}, {"OP_CMP_NE_L [bp+RESULT-4], #5, #5", 0},
      {"OP_CMP_GE_W [bp+RESULT-4], #0xFFFF, #1", 1},      {"OP_CMP_GE_WS [bp+RESULT-4], #0xFFFF, #1", 0},
      {"OP_CMP_LT_B [bp+RESULT-4], #255, #1", 0},         {"OP_CMP_LT_BS [bp+RESULT-4], #255, #1", 1},
      {"OP_CMP_EQ_B [bp+RESULT-4], #7, #7", 1},           {"OP_CMP_NE_W [bp+RESULT-4], #7, #8", 1},
      {"OP_CMP_EQ_ID [bp+RESULT-4], 'a', 'a'", 1},        {"OP_CMP_NE_ID [bp+RESULT-4], 'a', 'b'", 1},
      {"OP_CMP_GT_ID [bp+RESULT-4], 'b', 'a'", 1},        {"OP_CMP_LT_ID [bp+RESULT-4], 'b', 'a'", 0},
      {"OP_CMP_GE_ID [bp+RESULT-4], 'b', ''", 1},         {"OP_CMP_LE_ID [bp+RESULT-4], '', ''", 1},
      {"OP_CMP_LT_S [bp+RESULT-4], \"abc\", \"abd\"", 1}, {"OP_CMP_GE_S [bp+RESULT-4], \"abc\", \"abd\"", 0},
      {"OP_CMP_EQ_S [bp+RESULT-4], \"abc\", \"abc\"", 1}, {"OP_CMP_EQ_S [bp+RESULT-4], \"\", \"\"", 1},
  };
  for (const CCase<SLONG>& c : acases) {
    EXPECT_EQ(Eval<SLONG>(c.strCode), c.expected) << c.strCode;
  }
}

// A string that holds none is the engine's empty string: it compares as "".
TEST_F(OpcodeValuesTest, StringThatHoldsNoneComparesAsTheEmptyString) {
  // Pushed before any code is assembled, so this entry gets index 0 and the literals of the code
  // below do not take its place.
  Code().scm_astrStrings.Push();  // str[0] holds no string
  // Both orders are needed, since an opcode might handle a missing string on one side only. An
  // empty string sorts before "x", so LT holds with it first and GT with it last.
  const struct {
    const char* strOp;
    SLONG slNoneFirst;  // str[0] op "x"
    SLONG slNoneLast;   // "x" op str[0]
  } acases[] = {{"EQ", 0, 0}, {"NE", 1, 1}, {"GT", 0, 1}, {"GE", 0, 1}, {"LT", 1, 0}, {"LE", 1, 0}};
  for (const auto& c : acases) {
    // The result is set to 7 first, a value no comparison gives, so an opcode that skipped its
    // write for a missing string would be caught.
    EXPECT_EQ(Eval<SLONG>(std::string("OP_MOV_L2L [bp+RESULT-4], #7\n OP_CMP_") + c.strOp +
                          "_S [bp+RESULT-4], str[0], \"x\""),
              c.slNoneFirst)
        << c.strOp;
    EXPECT_EQ(Eval<SLONG>(std::string("OP_MOV_L2L [bp+RESULT-4], #7\n OP_CMP_") + c.strOp +
                          "_S [bp+RESULT-4], \"x\", str[0]"),
              c.slNoneLast)
        << c.strOp;
  }
  EXPECT_EQ(Eval<SLONG>("OP_CMP_EQ_S [bp+RESULT-4], str[0], \"\""), 1);
}

TEST_F(OpcodeValuesTest, LogicAndBitOperations) {
  // Logical operations turn their result into 0 or 1, so 2 and 3 give 1. A 32-bit shift uses its
  // count modulo 32: a shift by 33 moves one place, and a shift by 32 leaves the value as it was.
  const CCase<ULONG> acases[] = {
      {"OP_LOG_AND_L [bp+RESULT-4], #2, #3", 1},
      {"OP_LOG_AND_L [bp+RESULT-4], #2, #0", 0},
      {"OP_LOG_OR_L [bp+RESULT-4], #0, #0", 0},
      {"OP_LOG_OR_L [bp+RESULT-4], #0, #9", 1},
      {"OP_LOG_NOT_L [bp+RESULT-4], #0", 1},
      {"OP_LOG_NOT_L [bp+RESULT-4], #7", 0},
      {"OP_BIT_SHL_L [bp+RESULT-4], #1, #33", 2},
      {"OP_BIT_SHR_L [bp+RESULT-4], #0x80000000, #31", 1},
      {"OP_BIT_SHR_L [bp+RESULT-4], #0x80000000, #32", 0x80000000u},
      {"OP_BIT_AND_L [bp+RESULT-4], #0xF0F0, #0xFF00", 0xF000},
      {"OP_BIT_OR_L [bp+RESULT-4], #0xF0, #0x0F", 0xFF},
      {"OP_BIT_XOR_L [bp+RESULT-4], #0xFF, #0x0F", 0xF0},
      {"OP_BIT_NOT_L [bp+RESULT-4], #0", 0xFFFFFFFFu},
  };
  for (const CCase<ULONG>& c : acases) {
    EXPECT_EQ(Eval<ULONG>(c.strCode), c.expected) << c.strCode;
  }
  // The operands have no bit in common and one has its bit in the high byte, so a bitwise AND, or
  // a test of the low byte alone, would give 0.
  EXPECT_EQ(Eval<UWORD>("OP_LOG_AND_W [bp+RESULT-2], #2, #0x100"), 1);
  EXPECT_EQ(Eval<UWORD>("OP_LOG_NOT_W [bp+RESULT-2], #0"), 1);
  // 0x8001 shifted left by one is 0x10002; the bit that leaves the word is dropped and 2 remains.
  EXPECT_EQ(Eval<UWORD>("OP_BIT_SHL_W [bp+RESULT-2], #0x8001, #1"), 2);
  EXPECT_EQ(Eval<UWORD>("OP_BIT_SHR_W [bp+RESULT-2], #0x8000, #15"), 1);
  EXPECT_EQ(Eval<UWORD>("OP_BIT_NOT_W [bp+RESULT-2], #0x00FF"), 0xFF00);
  EXPECT_EQ(Eval<UBYTE>("OP_LOG_OR_B [bp+RESULT-1], #0, #0x80"), 1);
  // The byte form does not reduce its count modulo 8: shifting by 8 pushes the bit out and gives
  // 0, where a count of 0 would have left 1.
  EXPECT_EQ(Eval<UBYTE>("OP_BIT_SHL_B [bp+RESULT-1], #1, #8"), 0);
  EXPECT_EQ(Eval<UBYTE>("OP_BIT_SHR_B [bp+RESULT-1], #0x80, #7"), 1);
  EXPECT_EQ(Eval<UBYTE>("OP_BIT_XOR_B [bp+RESULT-1], #0xFF, #0x0F"), 0xF0);
}

// ---- Print ----

TEST_F(OpcodeValuesTest, PrintFormatsEachTypeBetweenBlanks) {
  Code().scm_astrStrings.Push();  // str[0] holds no string
  // OP_PRINT_L shows its number as signed, like OP_PRINT_LS, while the word and byte forms without
  // S print unsigned. A missing string prints an error text instead of stopping the run, and an
  // identifier gets a label in front in place of the leading blank.
  const CCase<const char*> acases[] = {
      {"OP_PRINT_L #5, #1", " 5 "},
      {"OP_PRINT_L #0xFFFFFFFF, #1", " -1 "},
      {"OP_PRINT_LS #-7, #1", " -7 "},
      {"OP_PRINT_W #65535, #1", " 65535 "},
      {"OP_PRINT_WS #65535, #1", " -1 "},
      {"OP_PRINT_B #255, #1", " 255 "},
      {"OP_PRINT_BS #255, #1", " -1 "},
      {"OP_PRINT_F #1.5, #1", " 1.5 "},
      {"OP_PRINT_D #-0.25, #1", " -0.25 "},
      {"OP_PRINT_S \"abc\", #1", " abc "},
      {"OP_PRINT_S str[0], #1", " error: NULL string "},
      {"OP_PRINT_ID 'Name', #1", "ID: Name "},
  };
  for (const CCase<const char*>& c : acases) {
    // OP_PRINT_LN ends the line, so each case gives exactly one captured line to compare.
    const std::vector<std::string> astr =
        Capture([&]() { Eval<SLONG>(std::string(c.strCode) + "\n OP_PRINT_LN #1"); });
    ASSERT_EQ(astr.size(), 1u) << c.strCode;
    EXPECT_EQ(astr[0], c.expected) << c.strCode;
  }
}

TEST_F(OpcodeValuesTest, PrintChannelSelectsTheMessageType) {
  // The position in this array is the channel number, so its order is the mapping under test.
  const ConsoleMessageType aeTypes[] = {CMT_LOG, CMT_INFO, CMT_TRACE, CMT_DEBUG, CMT_WARNING, CMT_ERROR};
  for (INDEX iChannel = 0; iChannel < 6; iChannel++) {
    const std::string strChannel = std::to_string(iChannel);
    Capture([&]() {
      // The channel number is also the printed text, so the line read back below cannot be
      // mistaken for one from an earlier channel.
      Eval<SLONG>("OP_PRINT_L #" + strChannel + ", #" + strChannel + "\n OP_PRINT_LN #" + strChannel);
    });
    ConsoleMessageType eType = CMT_NONE;
    EXPECT_STREQ(conGetLine(0, &eType).c_str(), (" " + strChannel + " ").c_str());
    EXPECT_EQ(eType, aeTypes[iChannel]);
  }
  // The channels stop at 5. Numbers on either side of the range, 6 and -1, print nothing.
  EXPECT_TRUE(
      Capture([&]() { Eval<SLONG>("OP_PRINT_L #1, #6\n OP_PRINT_LN #6\n OP_PRINT_L #1, #-1"); }).empty());
}

// Only channel 3 switches printing. Turning trace on for channel 1 leaves print 1 visible, and
// turning it off for channel 1 does not bring print 3 back, so prints 1 and 4 are the ones that
// appear.
TEST_F(OpcodeValuesTest, TraceOnChannelThreeSilencesPrintsUntilTraceOff) {
  const std::vector<std::string> astr = Capture([&]() {
    Eval<SLONG>(
        "OP_TRACE_ON #1\n OP_PRINT_L #1, #1\n OP_PRINT_LN #1\n"
        " OP_TRACE_ON #3\n OP_PRINT_L #2, #1\n OP_PRINT_LN #1\n OP_TRACE_OFF #1\n OP_PRINT_L #3, #1\n "
        "OP_PRINT_LN #1\n"
        " OP_TRACE_OFF #3\n OP_PRINT_L #4, #1\n OP_PRINT_LN #1");
  });
  ASSERT_EQ(astr.size(), 2u);
  EXPECT_EQ(astr[0], " 1 ");
  EXPECT_EQ(astr[1], " 4 ");
}

// ---- Strings and identifiers ----

TEST_F(OpcodeValuesTest, StringOperationsOnStackSlots) {
  // The pushed strings are at [bp+64], [bp+64+P] and [bp+64+P+P]. The third is the target of each
  // conversion, so every step overwrites a slot that already holds text. The three pops at the end
  // remove the strings again; the last one has its own slot as destination.
  const std::vector<std::string> astr = Capture([&]() {
    Eval<SLONG>(
        // [bp+0] holds no string (locals start zeroed); three strings are pushed at [bp+64].
        "OP_PUSH_S \"foo\"\n OP_PUSH_S \"bar\"\n OP_PUSH_S \"\"\n"
        " OP_ADD_S [bp+64+P+P], [bp+64], [bp+64+P]\n OP_PRINT_S [bp+64+P+P], #1\n OP_PRINT_LN #1\n"
        " OP_MOV_LS2S [bp+64+P+P], #-42\n OP_PRINT_S [bp+64+P+P], #1\n OP_PRINT_LN #1\n"
        " OP_MOV_F2S [bp+64+P+P], #0.5\n OP_PRINT_S [bp+64+P+P], #1\n OP_PRINT_LN #1\n"
        " OP_MOV_W2S [bp+64+P+P], #65535\n OP_PRINT_S [bp+64+P+P], #1\n OP_PRINT_LN #1\n"
        " OP_MOV_ID2S [bp+64+P+P], 'Alpha'\n OP_PRINT_S [bp+64+P+P], #1\n OP_PRINT_LN #1\n"
        " OP_MOV_S [bp+64+P+P], \"copy\"\n OP_PRINT_S [bp+64+P+P], #1\n OP_PRINT_LN #1\n"
        // A destination that holds no string (the empty string) takes the value too.
        " OP_MOV_D2S [bp+0], #1.0\n OP_MOV_S [bp+0], \"x\"\n OP_PRINT_S [bp+0], #1\n OP_PRINT_LN #1\n"
        // The invalid identifier empties [bp+0] again; the last pop overlaps its destination.
        " OP_MOV_ID2S [bp+0], ''\n OP_POP_S [bp+64]\n OP_POP_S [bp+64]\n OP_POP_S [bp+64]");
  });
  // Comparing the whole list also checks that no step printed anything extra.
  const std::vector<std::string> astrExpected = {" foobar ", " -42 ",  " 0.5 ", " 65535 ",
                                                 " Alpha ",  " copy ", " x "};
  EXPECT_EQ(astr, astrExpected);
}

TEST_F(OpcodeValuesTest, PopIntoAStringAssignsAndDestroysThePoppedOne) {
  const std::vector<std::string> astr = Capture([&]() {
    // "value" is on top of "dst", at [bp+64]. The first pop moves the text down into that slot and
    // removes the upper string; the second removes the one that is left, so no string stays on the
    // stack.
    Eval<SLONG>(
        "OP_PUSH_S \"dst\"\n OP_PUSH_S \"value\"\n OP_POP_S [bp+64]\n OP_PRINT_S [bp+64], #1\n OP_PRINT_LN "
        "#1\n"
        " OP_POP_S [bp+64]");
  });
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0], " value ");
}

// The invalid identifier (a fresh slot) is an ordinary destination.
TEST_F(OpcodeValuesTest, IdentifierMovesWriteEveryDestination) {
  // The expected identifier is made by the engine's own conversion, so the opcodes must yield the
  // same value for the same text.
  const IDENT idHello = strConvertStringToID("hello");
  // [bp+8] holds an identifier by its raw bytes; [bp+12] holds the invalid one.
  EXPECT_EQ(
      Eval<IDENT>(
          "OP_MOV_L2L [bp+8], 'seed'\n OP_MOV_S2ID [bp+8], \"hello\"\n OP_MOV_L2L [bp+RESULT-4], [bp+8]"),
      idHello);
  EXPECT_EQ(Eval<IDENT>("OP_MOV_S2ID [bp+12], \"hello\"\n OP_MOV_L2L [bp+RESULT-4], [bp+12]"), idHello);
  EXPECT_EQ(Eval<IDENT>("OP_MOV_ID2ID [bp+RESULT-4], 'hello'"), idHello);
  EXPECT_EQ(Eval<IDENT>("OP_PUSH_ID 'hello'\n OP_POP_ID [bp+RESULT-4]"), idHello);
  // The target is seeded with a valid identifier first, so the test would notice if moving the
  // invalid one were skipped.
  EXPECT_EQ(Eval<IDENT>("OP_MOV_L2L [bp+RESULT-4], 'seed'\n OP_MOV_ID2ID [bp+RESULT-4], ''"), IDENT());
}

TEST_F(OpcodeValuesTest, StringOperandInThePoolIsAScriptError) {
  INDEX iStop = VSR_NONE;
  // A plain number is an operand in the constant pool, which holds no string, so reading one from
  // there must stop the run.
  const std::vector<std::string> astr = Capture([&]() { Eval<SLONG>("OP_PRINT_S #0, #1", &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
  EXPECT_TRUE(Contains(astr, "cannot be used in the constant pool"));
}

// ---- Stack and blocks ----

TEST_F(OpcodeValuesTest, PushesAndPopsMoveTheirWidth) {
  EXPECT_EQ(Eval<DOUBLE>("OP_PUSH_D #2.5\n OP_POP_D [bp+RESULT-8]"), 2.5);
  EXPECT_EQ(Eval<FLOAT>("OP_PUSH_F #1.25\n OP_POP_F [bp+RESULT-4]"), 1.25f);
  // Pops come in reverse order, the byte first. It goes to the lowest byte of the result and the
  // word to the two bytes above it, at an odd address, which together read 0xBEEF7A.
  EXPECT_EQ(
      Eval<ULONG>("OP_PUSH_W #0xBEEF\n OP_PUSH_B #0x7A\n OP_POP_B [bp+RESULT-4]\n OP_POP_W [bp+RESULT-3]"),
      0xBEEF7Au);
  // Two halves are written separately and moved as one block of 8 bytes. The low half is first in
  // memory, so 0x11223344 ends up as the lower part of the number.
  EXPECT_EQ(Eval<UQUAD>("OP_MOV_L2L [bp+0], #0x11223344\n OP_MOV_L2L [bp+4], #0x55667788\n"
                        " OP_PUSH_N [bp+0], #8\n OP_POP_N [bp+RESULT-8], #8"),
            0x5566778811223344ull);
  // The pops leave the stack pointer where the frame put it: the result comes back intact.
  EXPECT_EQ(Eval<SLONG>("OP_PUSH_L #1\n OP_PUSH_L #2\n OP_CALL_EXIT #8\n OP_MOV_L2L [bp+RESULT-4], #9"), 9);
}

TEST_F(OpcodeValuesTest, BlockMovesAndFills) {
  // Source and target overlap. The bytes 01 to 08 are moved up by two as if through a buffer,
  // giving 01 02 01 02 03 04 05 06; a simple copy from the front would have repeated 01 02 all the
  // way.
  EXPECT_EQ(Eval<UQUAD>("OP_MOV_L2L [bp+0], #0x04030201\n OP_MOV_L2L [bp+4], #0x08070605\n"
                        " OP_MOVN [bp+2], [bp+0], #6\n OP_MOV_D2D [bp+RESULT-8], [bp+0]"),
            0x0605040302010201ull);
  // The operands are count, offset and value: three bytes of 0xAB starting at byte 2, with the
  // bytes around them left at zero.
  EXPECT_EQ(Eval<UQUAD>("OP_STOSB [bp+RESULT-8], #3, #2, #0xAB"), 0x000000ABABAB0000ull);
  // Each block leaves its memory area: the value stack past its end, the scratch cells behind a
  // null pointer, the string table as a target, or the stack below its start. A byte count of -1
  // has its own message and must not be taken as a huge size.
  const struct {
    const char* strCode;
    const char* strExpected;
  } acases[] = {
      {"OP_MOVN [bp+0], [bp+8], #20000", "an access leaves the value stack"},
      {"OP_MOVN [bp+0], [bp+8], #-1", "a negative byte count"},
      {"OP_MOVN [bp+0], *[bp+8], #2000", "an access leaves the scratch cells"},
      {"OP_STOSB [bp+0], #4, #16380, #0", "an access leaves the value stack"},
      {"OP_PUSH_N [bp+0], #20000", "an access leaves the value stack"},
      {"OP_MOVN \"text\", [bp+0], #4", "an access leaves the string table"},
      {"OP_CALL_EXIT #65535", "pop below the start of the value stack"},
  };
  for (const auto& c : acases) {
    INDEX iStop = VSR_NONE;
    const std::vector<std::string> astr = Capture([&]() { Eval<SLONG>(c.strCode, &iStop); });
    EXPECT_EQ(iStop, VSR_ERROR) << c.strCode;
    EXPECT_TRUE(Contains(astr, c.strExpected)) << c.strCode;
  }
}

TEST_F(OpcodeValuesTest, PushPastTheStackEndIsAScriptError) {
  INDEX iStop = VSR_NONE;
  // The loop has no exit of its own, so only the check in the push can end it.
  const std::vector<std::string> astr =
      Capture([&]() { Eval<SLONG>("loop: OP_PUSH_D #1.0\n OP_JUMP @loop", &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
  EXPECT_TRUE(Contains(astr, "stack overflow"));
}

// ---- Arrays and pointers ----

TEST_F(OpcodeValuesTest, ArrayCheckRejectsTheIndexEqualToTheCount) {
  std::vector<std::string> astr = Capture([&]() {
    // The first operand is the count and the second the index, and the third receives the checked
    // index. With 4 elements the index 4 gives -1 and a message, while 3 comes back unchanged and
    // silent.
    EXPECT_EQ(Eval<SLONG>("OP_MOV_L2L [bp+0], #4\n OP_MOV_L2L [bp+RESULT-4], #4\n"
                          " OP_ARRAY_CHECK [bp+0], [bp+RESULT-4], [bp+RESULT-4]"),
              -1);
  });
  EXPECT_TRUE(Contains(astr, "OP_ARRAY tried to access an aray with an out of bounds index."));
  astr = Capture([&]() {
    EXPECT_EQ(Eval<SLONG>("OP_MOV_L2L [bp+0], #4\n OP_MOV_L2L [bp+RESULT-4], #3\n"
                          " OP_ARRAY_CHECK [bp+0], [bp+RESULT-4], [bp+RESULT-4]"),
              3);
  });
  EXPECT_TRUE(astr.empty());
}

TEST_F(OpcodeValuesTest, ArrayAddressesElementsAndANegativeIndexGivesAnInvalidPointer) {
  // Element 2 of the array at [bp+16] is at 16 + 2 * 4 = [bp+24], the very slot that holds the
  // computed pointer. Writing 77 through the pointer thus overwrites its own low half, and the
  // code may not use it after that.
  EXPECT_EQ(Eval<SLONG>("OP_LADDR [bp+8], [bp+16]\n OP_ARRAY [bp+24], #2, #4, [bp+8]\n"
                        " OP_MOV_L2L *[bp+24], #77\n OP_MOV_L2L [bp+RESULT-4], [bp+24]\n"
                        " OP_MOV_L2L [bp+RESULT-4], [bp+16+8]"),
            77);
  INDEX iStop = VSR_NONE;
  const std::vector<std::string> astr = Capture([&]() {
    Eval<SLONG>("OP_LADDR [bp+8], [bp+16]\n OP_ARRAY [bp+24], #-1, #4, [bp+8]\n OP_MOV_L2L *[bp+24], #1",
                &iStop);
  });
  // The bad index itself does not end the run. It yields an invalid pointer, and the write through
  // that pointer is reported and passed over.
  EXPECT_EQ(iStop, VSR_HALTED);
  EXPECT_TRUE(Contains(astr, "Write access on an invalid pointer detected."));
}

TEST_F(OpcodeValuesTest, PointerArithmeticOnNullIsReported) {
  const std::vector<std::string> astr = Capture([&]() {
    // The low half of the target is set to 5 first, so the 0 shows that the opcode wrote a null
    // pointer. Adding 4 to null must not give an address of 4, which would no longer be recognized
    // as null.
    EXPECT_EQ(Eval<UQUAD>("OP_MOV_L2L [bp+RESULT-8], #5\n OP_ADD_L2PTR [bp+RESULT-8], [bp+0], #4"), 0u);
  });
  EXPECT_TRUE(Contains(astr, "OP_ADD_L2PTR tried to access an invalid pointer."));
  // A valid pointer moves by the offset.
  EXPECT_EQ(
      Eval<SLONG>("OP_MOV_L2L [bp+20], #31\n OP_LADDR [bp+0], [bp+16]\n OP_ADD_L2PTR [bp+8], [bp+0], #4\n"
                  " OP_MOV_L2L [bp+RESULT-4], *[bp+8]"),
      31);
}

TEST_F(OpcodeValuesTest, PointerLocalsReachTheirTargetsAndNullOnesTheScratchCells) {
  // The pointer leads back into the result slot of the same frame, so 12 is stored and then raised
  // to 13 in place.
  EXPECT_EQ(Eval<SLONG>("OP_LADDR [bp+8], [bp+RESULT-4]\n OP_MOV_L2L *[bp+8], #12\n OP_INC_L *[bp+8]:32, #1"),
            13);
  INDEX iStop = VSR_NONE;
  const std::vector<std::string> astr = Capture([&]() {
    // [bp+8] is a zeroed local and so a null pointer. The read gives 0, the write goes nowhere
    // that matters, and the run still halts normally with one message for each access.
    EXPECT_EQ(Eval<SLONG>("OP_MOV_L2L [bp+RESULT-4], *[bp+8]\n OP_MOV_L2L *[bp+8], #5", &iStop), 0);
  });
  EXPECT_EQ(iStop, VSR_HALTED);
  EXPECT_TRUE(Contains(astr, "Read access on an invalid pointer detected."));
  EXPECT_TRUE(Contains(astr, "Write access on an invalid pointer detected."));
}

TEST_F(OpcodeValuesTest, ThisMembersAddressTheCurrentObject) {
  struct {
    SLONG a = 5;
    SLONG b = 9;
  } obj;
  // Eval passes m_pObject as the current object. It has to be set back to null before obj goes out
  // of scope.
  m_pObject = &obj;
  // [this+4] is the second field, 9, and the write to [this+0] must change obj itself and not a
  // copy.
  EXPECT_EQ(Eval<SLONG>("OP_MOV_L2L [bp+RESULT-4], [this+4]\n OP_MOV_L2L [this+0], #3"), 9);
  EXPECT_EQ(obj.a, 3);
  // Global code has no object: its members are invalid addresses, not a crash.
  m_pObject = nullptr;
  const std::vector<std::string> astr = Capture([&]() { Eval<SLONG>("OP_MOV_L2L [bp+RESULT-4], [this+4]"); });
  EXPECT_TRUE(Contains(astr, "Read access on an invalid pointer detected."));
}

// Local objects of script code live in the value stack: their members are reached as 'this'
// members and through pointers, and a member past the stack's end is a script error.
TEST_F(OpcodeValuesTest, MembersOfAnObjectInTheValueStackStayInsideIt) {
  // The object takes the last 8 bytes of the stack: offsets 0 and 4 are valid 4-byte members, and
  // offset 8 is the stack's end.
  UBYTE* pObject = vm_aubStackRAM.sa_Array + VM_STACK_SIZE - 8;
  m_pObject = pObject;
  EXPECT_EQ(Eval<SLONG>("OP_MOV_L2L [this+4], #21\n OP_ADD_L [bp+RESULT-4], [this+4], [this+4]"), 42);
  SLONG slMember = 0;
  // The object is only raw bytes here, so the member is copied out instead of being read through a
  // cast pointer.
  memcpy(&slMember, pObject + 4, sizeof(slMember));
  EXPECT_EQ(slMember, 21);
  // The accesses cross the end in different ways: one begins at it, two start at byte 6 and reach
  // byte 10 of 8, directly or through a pointer, and the last pushes 12 bytes of an 8-byte object.
  // None may change the object, since the check after the loop expects the 21 (0x15) still in its
  // upper half.
  const char* const astrCode[] = {
      "OP_MOV_L2L [bp+RESULT-4], [this+8]",
      "OP_MOV_L2L [this+6], #1",
      "OP_LADDR [bp+0], [this+0]\n OP_ADD_L2PTR [bp+8], [bp+0], #6\n OP_MOV_L2L [bp+RESULT-4], *[bp+8]:32",
      "OP_LADDR [bp+0], [this+0]\n OP_PUSH_N *[bp+0], #12",
  };
  for (const char* strCode : astrCode) {
    INDEX iStop = VSR_NONE;
    const std::vector<std::string> astr = Capture([&]() { Eval<SLONG>(strCode, &iStop); });
    EXPECT_EQ(iStop, VSR_ERROR) << strCode;
    EXPECT_TRUE(Contains(astr, "an access leaves the value stack")) << strCode;
  }
  // A whole object pushed by value, as a structure argument is.
  EXPECT_EQ(Eval<UQUAD>("OP_MOV_L2L [this+0], #7\n OP_LADDR [bp+0], [this+0]\n OP_PUSH_N *[bp+0], #8\n"
                        " OP_POP_N [bp+RESULT-8], #8"),
            0x0000001500000007ull);
  // The pointer belongs to this test's layout of the stack, so it is not left behind for later
  // code.
  m_pObject = nullptr;
}

// An operand through a pointer remembers where its last block passed the section checks: the
// elements of an array outside the machine pass, and the same instruction reaching into the
// string table next time is still refused.
TEST_F(OpcodeValuesTest, PointerOperandThatPassedOnceIsCheckedAgainWhenItMoves) {
  // Ordinary memory outside the machine's own areas, to which the machine's section limits do not
  // apply.
  SLONG aslElements[4] = {};
  m_pObject = aslElements;
  INDEX iStop = VSR_NONE;
  const std::vector<std::string> astr = Capture([&]() {
    // The loop writes 7 through the same instruction for indices 0 to 3. Then [bp+8] is pointed at
    // a string literal, the index is reset to 0, and the always-true comparison 0 < 1 jumps back
    // to "step". The write is now the same instruction with a new target, so a remembered check
    // from the earlier rounds would let it through.
    Eval<SLONG>(
        "OP_MOV_L2L [bp+0], #0\n"
        "OP_LADDR [bp+8], [this+0]\n"
        "step:\n"
        " OP_ARRAY [bp+16], [bp+0], #4, [bp+8]\n"
        " OP_MOV_L2L *[bp+16]:32, #7\n"
        " OP_ADD_L [bp+0], [bp+0], #1\n"
        " OP_CMP_LT_LS [bp+4], [bp+0], #4\n"
        " OP_BRA_EQ [bp+4], @step\n"
        "OP_LADDR [bp+8], \"text\"\n"
        "OP_MOV_L2L [bp+0], #0\n"
        "OP_CMP_LT_LS [bp+4], [bp+0], #1\n"
        "OP_BRA_EQ [bp+4], @step",
        &iStop);
  });
  // Cleared before the checks because the array is local to this test.
  m_pObject = nullptr;
  for (SLONG sl : aslElements) {
    EXPECT_EQ(sl, 7);
  }
  EXPECT_EQ(iStop, VSR_ERROR);
  EXPECT_TRUE(Contains(astr, "an access leaves the string table"));
}

TEST_F(OpcodeValuesTest, BranchesFollowTheirCondition) {
  // Each path adds its own power of ten, so the sum tells which instructions ran. The 100 stands
  // behind an unconditional jump and must not appear in any result.
  const char* strBranches =
      " OP_MOV_L2L [bp+RESULT-4], #0\n"
      " OP_BRA_EQ [bp+0], @skip1\n"
      " OP_ADD_L [bp+RESULT-4], [bp+RESULT-4], #1\n"
      "skip1%:\n"
      " OP_BRA_NE [bp+0], @skip2\n"
      " OP_ADD_L [bp+RESULT-4], [bp+RESULT-4], #10\n"
      "skip2%:\n"
      " OP_JUMP @end%\n"
      " OP_ADD_L [bp+RESULT-4], [bp+RESULT-4], #100\n"
      "end%:";
  for (SLONG slCondition : {0, 7}) {
    std::string str = "OP_MOV_L2L [bp+0], #" + std::to_string(slCondition) + "\n" + strBranches;
    const std::string strSuffix = std::to_string(slCondition);
    // Each percent sign becomes the condition's digit, so the labels are skip10 and skip20 in the
    // first round and skip17 and skip27 in the second. The two pieces of code then share no label
    // names.
    for (size_t i; (i = str.find('%')) != std::string::npos;) {
      str.replace(i, 1, strSuffix);
    }
    // The references to the skip labels are written without a percent sign, so they get the same
    // suffix here. Each occurs once in the code, so finding the first one is enough.
    for (const char* strLabel : {"@skip1", "@skip2"}) {
      const size_t i = str.find(strLabel);
      str.insert(i + strlen(strLabel), strSuffix);
    }
    // Condition 0: BRA_EQ falls through (+1), BRA_NE jumps. Nonzero: the other way (+10).
    EXPECT_EQ(Eval<SLONG>(str), slCondition == 0 ? 1 : 10);
  }
}

}  // namespace
