// Tests of the software back-end's GPU-program interpreter: each instruction, modifier, register
// and relative-address form of vertex and pixel programs in the engine's text run on registers
// set by hand; the lines OpenGL takes and those it skips; texts it refuses; and random and
// damaged texts with random bone indices, which are refused or run, never crash.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "graphics/SoftwareProgram.h"

namespace swptest {
namespace {

using namespace DrovaneEngine;

::testing::AssertionResult Near4(const Vector4f& a, const Vector4f& e, FLOAT fTol = 1e-5f) {
  // The loop reads y, z and w through a pointer to x, so it relies on Vector4f holding its four
  // floats side by side in the order x, y, z, w.
  const FLOAT* pa = &a.x;
  const FLOAT* pe = &e.x;
  for (int k = 0; k < 4; k++) {
    // The comparison is written as a negated "within tolerance" so that a NaN fails. Any
    // comparison with NaN is false, so a plain "greater than" test would let a NaN result pass as
    // equal.
    if (!(std::fabs(pa[k] - pe[k]) <= fTol)) {
      return ::testing::AssertionFailure()
             << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") is not (" << e.x << ", " << e.y
             << ", " << e.z << ", " << e.w << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// A refusal is recorded as a non-fatal failure with the reason and the text, and the program is
// still returned. The calling test therefore runs on to its own checks after a failed parse.
SwpProgram Parse(const std::string& str, bool bVertex) {
  SwpProgram sp;
  CString strReason;
  EXPECT_TRUE(swpParse(str.c_str(), bVertex, sp, strReason)) << strReason.c_str() << "\n" << str;
  return sp;
}

// The registers of the vertex cases.
struct VertexFile {
  // Sixteen inputs serve v0 to v15; the refusal cases show that v16 does not parse.
  Vector4f av[16];
  // Constants not set below stay zero, which is also what an address outside the file reads. A
  // case that must tell the two apart has to aim at a register with a non-zero value, as the one
  // for c255 does.
  Vector4f ac[SWP_CONSTANTS] = {};
  VertexFile() {
    // Inputs not set by hand hold 0, 0, 0, 1, so a case reading one of them gets a w of 1 rather
    // than 0.
    for (Vector4f& v : av) v = {0, 0, 0, 1};
    av[0] = {1, 2, 3, 4};
    av[1] = {0.5f, -1, 2, -3};
    // A colour as its bytes lie in memory (blue, green, red, alpha), read as OpenGL reads them.
    av[3] = {0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f};
    // The values are picked so that expected results can be worked out by hand and differ between
    // components. With v0 = (1, 2, 3, 4), dp3 against c0 is 2 + 6 + 12 = 20 and dp4 adds 4 * 5 to
    // give 40.
    ac[0] = {2, 3, 4, 5};
    ac[1] = {-1, 0.5f, 0.25f, 8};
    ac[2] = {0.5f, 0.25f, 0, 2};
    ac[3] = {-0.5f, 0.25f, 0, 2};
    ac[4] = {9, 3, 5, 7};
    ac[5] = {9, 0.5f, 11, 0.25f};
    ac[6] = {1.25f, -0.25f, 3, -2.5f};
    // c8 to c11 are the matrix rows of the macro cases. For v0 = (1, 2, 3, 4) the four-component
    // products are 1, 4, 9 and 10. The three-component form m3x4 leaves out v0.w, so its last row
    // gives 1 + 2 + 3 = 6.
    ac[8] = {1, 0, 0, 0};
    ac[9] = {0, 2, 0, 0};
    ac[10] = {0, 0, 3, 0};
    ac[11] = {1, 1, 1, 1};
    // The last constant is non-zero so that the edge of the file can be seen: address 247 plus 8
    // reads 7 here, while 248 plus 8 lies one past the end and reads 0.
    ac[255] = {7, 7, 7, 7};
  }
};

// The header line is put in front here, so a body holds instructions only and starts on the second
// line of the text. The run gets pointers into the caller's registers, which are const, so one
// VertexFile can serve many cases.
SwpVertexOutput RunVertex(const std::string& strBody, const VertexFile& vf) {
  const SwpProgram sp = Parse("QZvs.1.1 \n" + strBody, true);
  SwpVertexOutput svo;
  swpRunVertex(sp, vf.ac, vf.av, svo);
  return svo;
}

TEST(GfxSoftwareProgramTest, VertexInstructionsComputeTheirArbForms) {
  struct Case {
    // The result must end up in oT0, since the loop below compares that output alone. Components a
    // body leaves unwritten are expected as 0, as in the masked "mov oT0.xz" case.
    const char* strBody;  // writes oT0
    Vector4f vExpected;
  };
  // For 5, logp gives the whole part of the logarithm (2), the mantissa 5 / 4 = 1.25, the full
  // logarithm and 1. For 0.5, expp gives 2 to the whole part (1), the fraction 0.5, the full power
  // 1.414 and 1.
  const FLOAT fLog5 = std::log2(5.0f);
  // Some rows need working out. "lit" on c2 gives diffuse 0.5 and specular 0.25 squared = 0.0625;
  // on c3 the negative x turns both to 0. "dst" gives 1, 3 * 0.5 = 1.5, then z of the first source
  // and w of the second. "frc" subtracts the floor, so -0.25 becomes 0.75 and not -0.25. "slt" and
  // "sge" are complementary on the same operands, which the two rows show component by component.
  const Case acase[] = {
      {"mov oT0, v0", {1, 2, 3, 4}},
      {"add oT0, v0, c0", {3, 5, 7, 9}},
      {"sub oT0, v0, c0", {-1, -1, -1, -1}},
      {"mul oT0, v0, c0", {2, 6, 12, 20}},
      {"mad oT0, v0, c0, v1", {2.5f, 5, 14, 17}},
      {"dp3 oT0, v0, c0", {20, 20, 20, 20}},
      {"dp4 oT0, v0, c0", {40, 40, 40, 40}},
      {"min oT0, v0, v1", {0.5f, -1, 2, -3}},
      {"max oT0, v0, v1", {1, 2, 3, 4}},
      {"slt oT0, v1, c1", {0, 1, 0, 1}},
      {"sge oT0, v1, c1", {1, 0, 1, 0}},
      {"rcp oT0, c0.y", {1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f}},
      {"rsq oT0, c1.w", {0.35355339f, 0.35355339f, 0.35355339f, 0.35355339f}},
      // exp and log are the full-precision scalar forms, expp and logp the partial ones.
      {"exp oT0, c0.x", {4, 4, 4, 4}},
      {"expp oT0, c1.y", {1, 0.5f, 1.41421356f, 1}},
      {"log oT0, c0.w", {fLog5, fLog5, fLog5, fLog5}},
      {"logp oT0, c0.w", {2, 1.25f, fLog5, 1}},
      {"log_sat oT0, c0.w", {1, 1, 1, 1}},  // with a modifier: the partial form, saturated
      {"lit oT0, c2", {1, 0.5f, 0.0625f, 1}},
      {"lit oT0, c3", {1, 0, 0, 1}},
      {"dst oT0, c4, c5", {1, 1.5f, 5, 0.25f}},
      {"frc oT0, c6", {0.25f, 0.75f, 0, 0.5f}},
      // Matrix macros: rows of dot products over consecutive constants.
      {"m4x4 oT0, v0, c8", {1, 4, 9, 10}},
      {"m4x3 oT0, v0, c8", {1, 4, 9, 0}},
      {"m3x4 oT0, v0, c8", {1, 4, 9, 6}},
      {"m3x3 oT0, v0, c8", {1, 4, 9, 0}},
      {"m3x2 oT0, v0, c8", {1, 4, 0, 0}},
      // Swizzles: one component replicated, two or three padded with the last.
      {"mov oT0, v0.y", {2, 2, 2, 2}},
      {"mov oT0, v0.xy", {1, 2, 2, 2}},
      {"mov oT0, v0.wzx", {4, 3, 1, 1}},
      {"mov oT0, v0.wzyx", {4, 3, 2, 1}},
      {"mov oT0, -v0.zw", {-3, -4, -4, -4}},
      {"mov oT0.xz, v0", {1, 0, 3, 0}},
      {"mov oT0.xz, v0 \nmov oT0.yw, c0", {1, 3, 3, 5}},
      {"mov r0, v0 \nadd r63, r0, r0 \nmov oT0, r63", {2, 4, 6, 8}},
      {"mov_sat oT0, v1", {0.5f, 0, 1, 0}},
      {"MUL_SAT oT0, v0, c1", {0, 1, 0.75f, 1}},
      // Constants from "def" come before those bound.
      {"def c0, 1.5, -2, 0.25, 1e2 \nmov oT0, c0", {1.5f, -2, 0.25f, 100}},
      {"def  c12,  0.0, 0.5, 1.0, 0.25 \nmov oT0, c12.zyxw", {1, 0.5f, 0, 0.25f}},
      {"mov oT0, c255", {7, 7, 7, 7}},
  };
  // The file is shared and const, so a "def" in one case cannot change what a later case reads
  // from c0.
  const VertexFile vf;
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strBody);
    EXPECT_TRUE(Near4(RunVertex(c.strBody, vf).svo_avTex[0], c.vExpected));
  }
}

// Relative constant addresses: a0 takes the floor, the constant number may stand on either side
// with spaces inside, and an address outside the constant file reads 0 (bone indices come from
// mesh files).
TEST(GfxSoftwareProgramTest, RelativeAddressesReadTheConstantFileAndZeroOutsideIt) {
  struct Case {
    // The address reaches the program through c7.x, from which the program text loads a0.
    FLOAT fAddress;
    const char* strSource;
    Vector4f vExpected;
  };
  // NaN and 1e30 have no integer value, and converting them straight to an integer is undefined in
  // C++. These rows expect such an address to read 0, like other numbers outside the file.
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  // Worked rows: 1.7 floors to 1, and 1 + 8 reads c9 = (0, 2, 0, 0). For -0.5 the floor is -1, so
  // base 9 reads c8; rounding towards zero would read c9 instead. An address of -9 with base 8
  // gives -1, just below the file, and reads 0.
  const Case acase[] = {
      {1.7f, "c[a0.x+8]", {0, 2, 0, 0}},    {1.0f, "c[ 8 + a0.x ]", {0, 2, 0, 0}},
      {-0.5f, "c[a0.x + 9]", {1, 0, 0, 0}},  // floor: -1
      {3.0f, "c[a0.x+8].y", {1, 1, 1, 1}},  {-9.0f, "c[a0.x+8]", {0, 0, 0, 0}},
      {247.0f, "c[a0.x+8]", {7, 7, 7, 7}},  {248.0f, "c[a0.x+8]", {0, 0, 0, 0}},
      {1e30f, "c[a0.x+8]", {0, 0, 0, 0}},   {-1e30f, "c[a0.x+8]", {0, 0, 0, 0}},
      {fNaN, "c[a0.x+8]", {0, 0, 0, 0}},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(std::string(c.strSource) + " at " + std::to_string(c.fAddress));
    // Each address gets a file of its own, because c7 is overwritten for it.
    VertexFile vf;
    vf.ac[7] = {c.fAddress, 0, 0, 0};
    // The move into a0 comes first, since the second instruction takes its constant number from
    // it. The table's source text is appended as the last operand, so a trailing swizzle such as
    // ".y" works as well.
    EXPECT_TRUE(Near4(RunVertex(std::string("mov a0.x, c7.x \nmov oT0, ") + c.strSource, vf).svo_avTex[0],
                      c.vExpected));
  }
  // Bones as the skinning programs address them: an index byte times 255 times 3 rows.
  VertexFile vf;
  // Input bytes arrive divided by 255, so bone 2 is 2 / 255. Multiplied by 765 it becomes 6, the
  // first of that bone's three rows.
  vf.av[4] = {2 / 255.0f, 0, 0, 0};
  vf.ac[20] = {765, 0, 0, 0};
  // The base 30 stands in the program text and the row offset 6 comes from a0. Because a0 takes
  // the floor, the product has to come out as at least 6; slightly less would read c35, which is
  // zero.
  vf.ac[30 + 6] = {0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_TRUE(Near4(RunVertex("mul r0, v4, c20.x \nmov a0.x, r0.x \nmov oT0, c[a0.x+30]", vf).svo_avTex[0],
                    {0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(GfxSoftwareProgramTest, VertexOutputsAndTheColourInput) {
  VertexFile vf;
  // "col" turns an unswizzled read from the colour's byte order into red, green, blue, alpha.
  SwpVertexOutput svo = RunVertex("col v3 \nmov oD0, v3 \nmov oD1, v3.xyzw", vf);
  // v3 holds the bytes 0x10, 0x20, 0x30, 0x40 in that order, so the unswizzled read after "col"
  // swaps the first and third components.
  EXPECT_TRUE(Near4(svo.svo_avColor[0], {0x30 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x40 / 255.0f}));
  // Writing ".xyzw" counts as a swizzle even though it names the natural order, so this read keeps
  // the order in which the values lie in v3.
  EXPECT_TRUE(Near4(svo.svo_avColor[1], vf.av[3]));
  // Colours leave the program clamped; the position and fog coordinate as written.
  svo = RunVertex("mov oD0, c1 \nmov oPos, v0 \nmov oFog, c0.y \nmov oT7, v1", vf);
  // c1 is (-1, 0.5, 0.25, 8): the first and last components show the clamp at both ends, the
  // middle two pass through.
  EXPECT_TRUE(Near4(svo.svo_avColor[0], {0, 0.5f, 0.25f, 1}));
  EXPECT_TRUE(Near4(svo.svo_vPos, {1, 2, 3, 4}));
  // An exact comparison holds because 3 is only copied, not computed.
  EXPECT_EQ(svo.svo_fFog, 3.0f);
  // oT7 is the last texture output the parser takes, and the -1 and -3 in v1 show that these
  // outputs are not clamped as colours are.
  EXPECT_TRUE(Near4(svo.svo_avTex[7], vf.av[1]));
  // What the program reads and writes.
  const SwpProgram sp = Parse("QZvs.1.1\ncol v3\nm4x4 oPos, v0, c1\nmov oD0, v3\nmul oT1, v2, c5\n", true);
  // One bit stands for each input read: 0xD is bits 0, 2 and 3, for v0, v2 and v3.
  EXPECT_EQ(sp.sp_ulInputs, 0xDu);
  // The same scheme for texture outputs: bit 1 alone, since only oT1 is written.
  EXPECT_EQ(sp.sp_ulTexOutputs, 0x2u);
  EXPECT_TRUE(sp.sp_bColor[0]);
  EXPECT_FALSE(sp.sp_bColor[1]);
  EXPECT_FALSE(sp.sp_bFog);
}

// The lines OpenGL takes: OGL, PP2 and XB- lines and blocks; D3D, PP1 and XB+ ones are skipped,
// "#" lines are comments, spaces around lines and tokens do not count.
TEST(GfxSoftwareProgramTest, SelectorsBlocksAndCommentsChooseTheOpenGlLines) {
  struct Case {
    const char* strBody;
    Vector4f vExpected;
  };
  // Many rows mask the final write so that a line taken by mistake would show. In the XB+ row, a
  // c0 written by the first line would leave 3, 4, 5 in y, z, w, where 0 is expected. The row with
  // an OGL line inside a D3D block proves that the outer block wins: otherwise x would be 2.
  const Case acase[] = {
      {"D3D: mov oT0, c0 \nOGL: mov oT0, v0", {1, 2, 3, 4}},
      {"OGL:   mov oT0, v0 \nD3D: mov oT0, c0", {1, 2, 3, 4}},
      {"XB+: mov oT0, c0 \nmov oT0.x, v1", {0.5f, 0, 0, 0}},
      {"XB-: mov oT0, c0", {2, 3, 4, 5}},
      {"PP1: mov oT0, c0 \nPP2: mov oT0, v1", {0.5f, -1, 2, -3}},
      {"D3D {\nmov oT0, c0\n}\nOGL {\nmov oT0, v0\n}", {1, 2, 3, 4}},
      {"OGL {\nD3D: mov oT0, c0\nmov oT0.x, v1\n}", {0.5f, 0, 0, 0}},
      {"D3D {\nOGL: mov oT0, c0\n}\nmov oT0.y, v0", {0, 2, 0, 0}},
      {"PP1 {\nmov oT0, c0\n}\nPP2 {\nmov oT0, c1\n}", {-1, 0.5f, 0.25f, 8}},
      {"# mov oT0, c0\n\n   \n  mov   oT0 ,  v0  \n", {1, 2, 3, 4}},
  };
  const VertexFile vf;
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strBody);
    EXPECT_TRUE(Near4(RunVertex(c.strBody, vf).svo_avTex[0], c.vExpected));
  }
}

// A sampler that tells what it was asked: stage / 10, the coordinates and whether they are an
// interpolated set (+1) or computed (0) in w; the calls are counted.
struct SamplerLog {
  INDEX ctCalls = 0;
  // The set starts at -2 because -1 is a real answer, passed for computed coordinates. A log still
  // holding -2 was not written by the sampler.
  INDEX iStage = -1, iSet = -2;
  bool bProjected = false, bRect = false;
};
// The parameters follow the callback that swpRunPixel takes; the pointer it was given last comes
// back here as pv.
Vector4f LogSampler(void* pv, INDEX iStage, const Vector4f& vCoord, INDEX iSet, bool bProjected, bool bRect) {
  // The cast has no check, so whoever passes LogSampler must pass a SamplerLog with it, and not
  // null.
  SamplerLog& sl = *static_cast<SamplerLog*>(pv);
  // The count adds up over calls while the other fields keep just the latest one, so the field
  // checks suit programs that sample once.
  sl.ctCalls++;
  sl.iStage = iStage;
  sl.iSet = iSet;
  sl.bProjected = bProjected;
  sl.bRect = bRect;
  // Example: stage 1 at (0.5, 0.25) from set 0 returns (0.1, 0.5, 0.25, 1). Set 0 counts as
  // interpolated; only a negative set gives 0 in w. The coordinates are returned as received, with
  // no division by w.
  return {FLOAT(iStage) / 10.0f, vCoord.x, vCoord.y, iSet >= 0 ? 1.0f : 0.0f};
}

struct PixelFile {
  // Two colours serve v0 and v1; v2 is among the refused registers.
  Vector4f av[2] = {{0.25f, 0.5f, 0.75f, 1}, {1, 0, 0.5f, 0.25f}};
  Vector4f at[SWP_TEXCOORDS] = {};
  Vector4f ac[SWP_CONSTANTS] = {};
  PixelFile() {
    // t1 is the set with a w other than 1. In the projected cases its x and y still come back as 1
    // and 0.5, which shows that the division is left to the sampler.
    at[0] = {0.5f, 0.25f, 0, 1};
    at[1] = {1, 0.5f, 0, 2};
    at[2] = {0.125f, 0.75f, 0, 1};
    ac[0] = {0.5f, 0.5f, 0.5f, 0.5f};
    ac[1] = {0.2f, 0.4f, 0.6f, 0.8f};
    // A negative, a zero and a positive component let "cmp" show its choice on both sides of 0 and
    // at 0 itself.
    ac[2] = {-1, 0, 1, -0.5f};
  }
};

// Runs one body behind the pixel header and returns the program's colour. Callers that don't care
// about sampling may leave out the log.
Vector4f RunPixel(const std::string& strBody, const PixelFile& pf, SamplerLog* psl = nullptr) {
  const SwpProgram sp = Parse("QZps.1.1 \n" + strBody, false);
  SamplerLog sl;
  // The local log stands in for a null one because LogSampler writes through the pointer on each
  // call.
  return swpRunPixel(sp, pf.ac, pf.av, pf.at, &LogSampler, psl != nullptr ? psl : &sl);
}

TEST(GfxSoftwareProgramTest, PixelInstructionsAndModifiers) {
  struct Case {
    const char* strBody;
    Vector4f vExpected;
  };
  // Worked rows: "lrp" with c0 = 0.5 mixes 0.25 and 1 into 0.625. "cmp" tests c2 = (-1, 0, 1,
  // -0.5), so x and w come from v1 and y and z from v0. "_bias" subtracts 0.5, and "_bx2" doubles
  // that: 0.25 becomes -0.5. A selector may stand before or after the modifier, so "v0_bx2.b" and
  // "v0.b_bx2" both turn 0.75 into 0.5. In "mov_x4_sat" the saturation follows the scale, so 0.25
  // ends as 1.
  const Case acase[] = {
      {"mov r0, v0", {0.25f, 0.5f, 0.75f, 1}},
      {"add r0, v0, v1", {1.25f, 0.5f, 1.25f, 1.25f}},  // not clamped inside the program
      {"sub r0, v0, c0", {-0.25f, 0, 0.25f, 0.5f}},
      {"mul r0, v0, c1", {0.05f, 0.2f, 0.45f, 0.8f}},
      {"mad r0, v0, c1, v1", {1.05f, 0.2f, 0.95f, 1.05f}},
      {"dp3 r0, v0, c1", {0.7f, 0.7f, 0.7f, 0.7f}},
      {"dp4 r0, v0, c1", {1.5f, 1.5f, 1.5f, 1.5f}},
      {"lrp r0, c0, v0, v1", {0.625f, 0.25f, 0.625f, 0.625f}},
      {"cmp r0, c2, v0, v1", {1, 0.5f, 0.75f, 0.25f}},  // the second source where the first is at least 0
      {"min r0, v0, v1", {0.25f, 0, 0.5f, 0.25f}},
      {"max r0, v0, v1", {1, 0.5f, 0.75f, 1}},
      {"rcp r0, c0.r", {2, 2, 2, 2}},
      {"frc r0, c2", {0, 0, 0, 0.5f}},
      // Source modifiers.
      {"mov r0, 1-v0", {0.75f, 0.5f, 0.25f, 0}},
      {"mov r0, v0_x2", {0.5f, 1, 1.5f, 2}},
      {"mov r0, v0_bias", {-0.25f, 0, 0.25f, 0.5f}},
      {"mov r0, v0_bx2", {-0.5f, 0, 0.5f, 1}},
      {"mov r0, v0_bx2.b", {0.5f, 0.5f, 0.5f, 0.5f}},
      {"mov r0, v0.b_bx2", {0.5f, 0.5f, 0.5f, 0.5f}},
      {"mov r0, -v0_bias", {0.25f, 0, -0.25f, -0.5f}},
      {"mov r0, v0.a", {1, 1, 1, 1}},
      {"mov r0, 1-v1.r", {0, 0, 0, 0}},
      // Destination modifiers: the scale in the first part, saturation after it.
      {"mul_x2 r0, v0, c0", {0.25f, 0.5f, 0.75f, 1}},
      {"mul_x4 r0, v0, c0", {0.5f, 1, 1.5f, 2}},
      {"mov_x8 r0, c1", {1.6f, 3.2f, 4.8f, 6.4f}},
      {"mov_d2 r0, v0", {0.125f, 0.25f, 0.375f, 0.5f}},
      {"mov_d4 r0, v0", {0.0625f, 0.125f, 0.1875f, 0.25f}},
      {"mov_d8 r0, c1", {0.025f, 0.05f, 0.075f, 0.1f}},
      {"mov_x4_sat r0, v0", {1, 1, 1, 1}},
      {"mov_sat r0, v1_bx2", {1, 0, 0, 0}},
      {"mov_pp r0, v1", {1, 0, 0.5f, 0.25f}},
      // Masks and co-issue.
      {"mov r0, c0 \nmov r0.rgb, v0", {0.25f, 0.5f, 0.75f, 0.5f}},
      {"mov r0.rgb, v0 \n+mov r0.a, v1", {0.25f, 0.5f, 0.75f, 0.25f}},
      // The colour: the register last written, or oC0 once written.
      {"mov r1, v1 \nmov r0, v0 \nmov r2, c0", {0.5f, 0.5f, 0.5f, 0.5f}},
      {"mov r2.a, v0", {0, 0, 0, 1}},
      {"mov oC0, v1 \nmov r0, v0", {1, 0, 0.5f, 0.25f}},
      {"def c0, 0.1, 0.2, 0.3, 0.4 \nmov r0, c0", {0.1f, 0.2f, 0.3f, 0.4f}},
      {"phase \ndcl t0 \ndcl_2d s0 \nmov r0, v1", {1, 0, 0.5f, 0.25f}},
  };
  const PixelFile pf;
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strBody);
    EXPECT_TRUE(Near4(RunPixel(c.strBody, pf), c.vExpected));
  }
}

TEST(GfxSoftwareProgramTest, PixelSamplingAndTextureCoordinates) {
  struct Case {
    const char* strBody;
    Vector4f vExpected;
    INDEX ctCalls, iStage, iSet;
    bool bProjected, bRect;
  };
  // With no sampler named, the stage is the number of the destination register: "texld r1, t2"
  // samples stage 1 with set 2. Naming "s5" overrides this, giving 0.5 in x. The plain coordinate
  // copies, "texcoord" and "texcrd", make no call. In the last row r1 holds c1, so the sampler
  // gets (0.2, 0.4) with set -1 and answers 0 in w.
  const Case acase[] = {
      {"tex t0 \nmov r0, t0", {0, 0.5f, 0.25f, 1}, 1, 0, 0, false, false},
      {"tex t0", {0, 0.5f, 0.25f, 1}, 1, 0, 0, false, false},  // the sampled register is the colour
      {"tex t1 \nmul r0, t1, c0", {0.05f, 0.5f, 0.25f, 0.5f}, 1, 1, 1, false, false},
      {"txp t1 \nmov r0, t1", {0.1f, 0.5f, 0.25f, 1}, 1, 1, 1, true, false},
      {"tex t0, rect \nmov r0, t0", {0, 0.5f, 0.25f, 1}, 1, 0, 0, false, true},
      {"tex t2, 2D \nmov r0, t2", {0.2f, 0.125f, 0.75f, 1}, 1, 2, 2, false, false},
      {"texcoord t1 \nmov r0, t1", {1, 0.5f, 0, 2}, 0, -1, -2, false, false},
      {"texld r1, t2 \nmov r0, r1", {0.1f, 0.125f, 0.75f, 1}, 1, 1, 2, false, false},
      {"texld r0, t1_dw", {0, 0.5f, 0.25f, 1}, 1, 0, 1, true, false},
      {"texld r3, t0, s5 \nmov r0, r3", {0.5f, 0.5f, 0.25f, 1}, 1, 5, 0, false, false},
      {"texcrd r0, t2", {0.125f, 0.75f, 0, 1}, 0, -1, -2, false, false},
      // A read at computed coordinates has no interpolated set.
      {"mov r1, c1 \nphase \ntexld r2, r1 \nmov r0, r2", {0.2f, 0.2f, 0.4f, 0}, 1, 2, -1, false, false},
  };
  const PixelFile pf;
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strBody);
    // A fresh log for each case, so the count starts from 0.
    SamplerLog sl;
    EXPECT_TRUE(Near4(RunPixel(c.strBody, pf, &sl), c.vExpected));
    EXPECT_EQ(sl.ctCalls, c.ctCalls);
    // Without a call the log holds its starting values, which say nothing about the program, so
    // they are not compared.
    if (c.ctCalls > 0) {
      EXPECT_EQ(sl.iStage, c.iStage);
      EXPECT_EQ(sl.iSet, c.iSet);
      EXPECT_EQ(sl.bProjected, c.bProjected);
      EXPECT_EQ(sl.bRect, c.bRect);
    }
  }
  // Both instructions read a coordinate set, but just "tex" samples: bits 0 and 2 are set for the
  // coordinates (0x5) and bit 0 alone for the stages.
  const SwpProgram sp = Parse("QZps.1.1\ntex t0\ntexcoord t2\nmul r0, t0, v1\n", false);
  EXPECT_EQ(sp.sp_ulTexCoords, 0x5u);
  EXPECT_EQ(sp.sp_ulStages, 0x1u);
  EXPECT_FALSE(sp.sp_bColor[0]);
  EXPECT_TRUE(sp.sp_bColor[1]);
}

TEST(GfxSoftwareProgramTest, TextsItCannotRunAreRefusedWithAReason) {
  struct Case {
    const char* strText;
    bool bVertex;
  };
  // Several rows sit one past a limit: v16, r64, oT8, c256 and t8. The matrix row with c253 is
  // refused because its four rows would run to c256. Others are well formed for one kind of
  // program and refused for the other, such as "_bx2" in a vertex program or "expp" in a pixel
  // program.
  const Case acase[] = {
      {"", true},
      {"QZvs.1", true},
      {"vs.1.1\nmov oPos, v0", true},
      {"!!ARBvp1.0\nMOV result.position, vertex.position;\nEND", true},
      {"QZvs.2.0\nmov oPos, v0", true},
      {"QZps.1.1\nmov r0, v0", true},
      {"QZvs.1.1\nmov oPos, v0", false},
      {"QZvs.1.1\nNKD: MOV result.position, vertex.position", true},
      {"QZvs.1.1\nNKD {\nMOV result.position, vertex.position\n}", true},
      {"QZvs.1.1\n// a comment only Direct3D knows", true},
      {"QZvs.1.1\nfoo r0, v0", true},
      {"QZvs.1.1\nmov oPos, v16", true},
      {"QZvs.1.1\nmov oPos, v99999", true},
      {"QZvs.1.1\nmov r64, v0", true},
      {"QZvs.1.1\nmov oT8, v0", true},
      {"QZvs.1.1\nmov oPts, v0", true},
      {"QZvs.1.1\nmov v0, r0", true},
      {"QZvs.1.1\nmov c0, r0", true},
      {"QZvs.1.1\nmov oPos, c256", true},
      {"QZvs.1.1\nmov oPos, c[a0.x]", true},
      {"QZvs.1.1\nmov oPos, c[a0.y+1]", true},
      {"QZvs.1.1\nmov oPos, c[a0.x+256]", true},
      {"QZvs.1.1\nmov oPos, c[a0.x+1", true},
      {"QZvs.1.1\nmov oPos, c[a0.x+-1]", true},
      {"QZvs.1.1\nmov oPos, a0", true},
      {"QZvs.1.1\ndef c0, 1, 2, 3", true},
      {"QZvs.1.1\ndef c0, 1, 2, x, 4", true},
      {"QZvs.1.1\ndef c0, 1, 2, 1e99, 4", true},
      {"QZvs.1.1\ndef r0, 1, 2, 3, 4", true},
      {"QZvs.1.1\nm4x4 oPos, v0, c253", true},
      {"QZvs.1.1\nm4x4 oPos, v0, v1", true},
      {"QZvs.1.1\nmov r0.yx, v0", true},
      {"QZvs.1.1\nmov r0, v0.q", true},
      {"QZvs.1.1\nmov r0, v0.xyzwx", true},
      {"QZvs.1.1\nadd r0, v0", true},
      {"QZvs.1.1\nmov r0, v0, v1", true},
      {"QZvs.1.1\nmov r0, v0_bx2", true},
      {"QZvs.1.1\nmov r0, -", true},
      {"QZvs.1.1\nmov", true},
      {"QZvs.1.1\nlrp r0, v0, v1, v2", true},
      {"QZps.1.1\nmov r0, c0_bx2", false},
      {"QZps.1.1\nmov r0, v2", false},
      {"QZps.1.1\nmov r0, 1-", false},
      {"QZps.1.1\nmov r0, v0_x3", false},
      {"QZps.1.1\nmov_x3 r0, v0", false},
      {"QZps.1.1\ntex t0, 3d", false},
      {"QZps.1.1\ntex t8", false},
      {"QZps.1.1\ntex r0", false},
      {"QZps.1.1\ncnd r0, r0.a, v0, v1", false},
      {"QZps.1.1\ntexkill t0", false},
      {"QZps.1.1\nmov oPos, v0", false},
      {"QZps.1.1\nexpp r0, v0", false},
      {"QZps.1.1\nmov r0, c[a0.x+1]", false},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strText);
    SwpProgram sp;
    // The program is filled beforehand so that the emptiness check below means something: a
    // refusal must clear what the caller passed in, not just leave an empty list empty.
    sp.sp_asi.resize(3);
    CString strReason;
    EXPECT_FALSE(swpParse(c.strText, c.bVertex, sp, strReason));
    EXPECT_FALSE(strReason.Length() == 0);
    EXPECT_TRUE(sp.sp_asi.empty());
  }
  // A null text is refused like an unreadable one.
  SwpProgram sp;
  CString strReason;
  EXPECT_FALSE(swpParse(nullptr, true, sp, strReason));
}

// Random texts from the programs' own words and damaged copies of real programs, run with random
// inputs, constants and bone indices: each is refused with a reason or runs, and what leaves a
// program as a colour is within 0..1.
TEST(GfxSoftwareProgramTest, RandomAndDamagedTextsAreRefusedOrRunNeverCrash) {
  // The texts mix vertex and pixel programs, and the pick below draws from exactly five entries; a
  // text added here needs that number raised.
  const char* const astrReal[] = {
      "QZvs.1.1 \ncol v3 \ndef c0, 0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmul oT0, v2, c5 \nmov oD0, v3 \n"
      "mov oFog, c0.x \n",
      "QZvs.1.1 \nmul r0, v4, c20.x \nmov a0.x, r0.x \nm4x3 r1.xyz, v0, c[a0.x+21] \nmov r1.w, c0.z \n"
      "m4x4 oPos, r1, c1 \ndp3 r2, v1, c[ 21 + a0.x ] \nmax r2, r2, c0.x \nmov oD0, r2 \n",
      "QZps.1.1 \ntex t0 \ntex t1 \nmul r0, t0, t1 \nmad_x2_sat r0.rgb, r0, v0_bx2, 1-v1 \n+mov r0.a, c0.a "
      "\n",
      "QZps.1.4 \ntexcrd r0, t0 \ntexld r1, t1_dw \nphase \ntexld r2, r0 \nlrp r0, c1, r1, r2 \n",
      "QZvs.1.1 \nOGL {\nexpp r0, c1.x\nlogp r1, c1.y\n}\nD3D: nop\nlit oT0, r0\nrcp oT1, r1.z\nrsq oT2, "
      "c2.w\n"
      "dst oT3, r0, r1\nslt r3, r0, r1\nsge r4, r0, r1\nfrc oT4, r3\nmin oT5, r4, c3\nexp oT6, c4.x\n",
  };
  // Words are joined with no separator of their own, so spaces, commas and line feeds are words
  // too. The list also holds tokens out of range or not numbers, such as r64, "nan" and "inf".
  const char* const astrWords[] = {
      "mov",      "add",  "mad",  "dp4",  "m4x4", "m3x2",  "tex", "txp",  "texld",     "texcrd",
      "texcoord", "def",  "col",  "lit",  "expp", "logp",  "rcp", "cmp",  "lrp",       "phase",
      "r0",       "r63",  "r64",  "v0",   "v3",   "v15",   "c0",  "c255", "c[a0.x+8]", "c[8+a0.x]",
      "a0.x",     "oPos", "oD0",  "oT0",  "oT7",  "oFog",  "oC0", "t0",   "t7",        "s3",
      ".xyzw",    ".w",   "_sat", "_x2",  "_bx2", "_bias", "1-",  "-",    ",",         ", ",
      " ",        "\n",   "OGL:", "D3D:", "NKD:", "OGL {", "}",   "#",    "1.5",       "-1e9",
      "nan",      "inf",  "2d",   "rect", "cube", "_dw",   "+",
  };
  // The fixed seed gives the same cases on each run, so a failure can be repeated. Adding or
  // removing a draw shifts the cases after it.
  std::mt19937 rng(42);
  // n must be above 0, since the remainder by 0 is undefined.
  auto uniform = [&](INDEX n) { return INDEX(rng() % ULONG(n)); };
  // Three of eight outcomes are NaN, infinity and a huge negative number, one is a byte scaled to
  // 0..1, and the other four give tenths from -100 to 100.
  auto randomFloat = [&]() -> FLOAT {
    switch (uniform(8)) {
      case 0:
        return std::numeric_limits<FLOAT>::quiet_NaN();
      case 1:
        return std::numeric_limits<FLOAT>::infinity();
      case 2:
        return -1e30f;
      case 3:
        return FLOAT(uniform(256)) / 255.0f;  // a byte as a bone index
      default:
        // The remainder is cast to the signed INDEX before 1000 is taken off; the generator's type
        // is unsigned and would wrap below 0.
        return FLOAT(INDEX(rng() % 2001) - 1000) / 10.0f;
    }
  };
  // Counted so that the test cannot pass by refusing or running the whole lot.
  INDEX ctRun = 0, ctRefused = 0;
  for (INDEX iCase = 0; iCase < 4000; iCase++) {
    std::string str;
    // The kind is drawn apart from the text, so a real program is often parsed as the other kind,
    // whose header check then has to refuse it.
    const bool bVertex = uniform(2) == 0;
    if (iCase % 2 == 0) {
      str = astrReal[uniform(5)];
      const INDEX ctEdits = 1 + uniform(4);
      // An edit can leave the text empty. The loop then ends, as there is no position left to
      // draw.
      for (INDEX e = 0; e < ctEdits && !str.empty(); e++) {
        const size_t i = size_t(uniform(INDEX(str.size())));
        switch (uniform(4)) {
          case 0:
            // The byte may be 0, in which case the parser, which gets a C string, sees the text
            // end there.
            str[i] = char(uniform(256));
            break;
          case 1:
            str.insert(i, astrWords[uniform(INDEX(std::size(astrWords)))]);
            break;
          case 2:
            // The count may reach past the end; std::string::erase then stops at the end.
            str.erase(i, size_t(1 + uniform(6)));
            break;
          default:
            str.resize(i);
            break;
        }
      }
    } else {
      // A valid header gets the random words past the first check and into the instruction parser.
      str = bVertex ? "QZvs.1.1\n" : "QZps.1.1\n";
      const INDEX ctWords = uniform(40);
      for (INDEX w = 0; w < ctWords; w++) str += astrWords[uniform(INDEX(std::size(astrWords)))];
    }
    SCOPED_TRACE(str);
    SwpProgram sp;
    CString strReason;
    if (!swpParse(str.c_str(), bVertex, sp, strReason)) {
      // ASSERT stops at the first bad case, whose text the trace prints, rather than repeating a
      // failure through the remaining cases.
      ASSERT_FALSE(strReason.Length() == 0);
      ASSERT_TRUE(sp.sp_asi.empty());
      ctRefused++;
      continue;
    }
    ctRun++;
    // The interpreter gets a bare pointer without a count, so the array must have the full
    // SWP_CONSTANTS entries.
    std::vector<Vector4f> avConstants(SWP_CONSTANTS);
    for (Vector4f& v : avConstants) v = {randomFloat(), randomFloat(), randomFloat(), randomFloat()};
    Vector4f avIn[16];
    for (Vector4f& v : avIn) v = {randomFloat(), randomFloat(), randomFloat(), randomFloat()};
    if (bVertex) {
      SwpVertexOutput svo;
      swpRunVertex(sp, avConstants.data(), avIn, svo);
      for (const Vector4f& v : svo.svo_avColor) {
        // NaN fails both comparisons, so this also demands that the clamp turns a NaN into a
        // number within the range.
        for (FLOAT f : {v.x, v.y, v.z, v.w}) ASSERT_TRUE(f >= 0.0f && f <= 1.0f);
      }
    } else {
      SamplerLog sl;
      // The same sixteen inputs are split here: the first two are the colours and the rest the
      // texture coordinates. As t8 is refused, at most eight of the remaining fourteen are read.
      // The returned colour is not checked; the run merely has to finish.
      swpRunPixel(sp, avConstants.data(), avIn, avIn + 2, &LogSampler, &sl);
    }
  }
  // Both kinds of outcome were met.
  EXPECT_GT(ctRun, 0);
  EXPECT_GT(ctRefused, 0);
}

}  // namespace
}  // namespace swptest
