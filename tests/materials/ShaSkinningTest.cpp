// The default shader's program texts and the GPU-skinning generator: texts byte for byte, free
// temporaries, whole-word renaming of inputs, the insertion point, the bone-fetch texts for 1 to
// 4 weights and the limits of registers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Reset.h"
#include "graphics/GfxBackEnd.h"
#include "materials/DefaultShader.h"

namespace {

using namespace DrovaneEngine;

// Checks the skinning generator by text alone: no program is created on a device, the strings are
// only searched and compared. The tests call the generator mostly through one helper, passing a
// program text, a weight count and a table of six register numbers, and look for the prologue, its
// place in the text and the renamed inputs. The generator also reads the global count of vertex
// constants, so the fixture pins that count to 96 for each test. An empty result is how the
// generator says that it can make no program.
class ShaSkinning : public ::testing::Test {
 protected:
  // The reset comes first, so the count saved is the one in force after it; TearDown undoes the
  // two steps in reverse. With 96 constants the last register is c95, the name that the expected
  // texts below spell out.
  void SetUp() override {
    corResetForTests();
    m_ctSaved = gfx_ctMaxVertexProgramConstants;
    gfx_ctMaxVertexProgramConstants = 96;
  }
  // Puts the global count back, since a test may have changed it again and later tests in the same
  // process read it too.
  void TearDown() override {
    gfx_ctMaxVertexProgramConstants = m_ctSaved;
    corResetForTests();
  }
  // Copies the result into a std::string while the returned temporary is still alive. The text
  // goes in through c_str(), so anything after an embedded NUL never reaches the generator.
  static std::string Skin(const std::string& str, INDEX ctWeights,
                          const INDEX* ai = sha_aiDefaultSkinningRegisters) {
    return shaMakeSkinningProgram(str.c_str(), ctWeights, ai).c_str();
  }
  // Searches again one character after each hit, so overlapping matches are counted too. The
  // pattern is plain text: "c20" would also be counted inside "c200".
  static size_t Count(const std::string& str, const std::string& strWhat) {
    size_t ct = 0;
    for (size_t i = str.find(strWhat); i != std::string::npos; i = str.find(strWhat, i + 1)) ct++;
    return ct;
  }
  INDEX m_ctSaved = 0;
};

// The texts as written out by hand, line by line.
const char* const _strUnlit =
    "QZvs.1.1 \n"
    "def    c0, 0.0, 0.5, 1.0, 3.0 \n"
    "col    v2 \n"
    "mad    r0, v2, c6.x, c6.y \n"
    "mul    r0, r0, c5 \n"
    "mov   oD0, r0 \n"
    "m4x4 oPos, v0, c1 \n"
    "mov  oFog, c0.x \n"
    "mad   oT0.xy, v3, c7.xy, c7.zw \n";

// The prologue for one weight, the default registers and 96 constants. r0 to r4 are scratch: r0
// takes the index and r2 to r4 the three bone rows at c17 to c19. The results stay in r5
// (position, w set to 1.0 from c95.x) and r6 (normal, scaled back to unit length through rsq).
// Both the D3D and the OGL index line are in the text, one reading v4.z and the other v4.x.
const char* const _strBoneOne96 =
    "def  c95, 1.0, 0.5, 0.0, 765.01 \n"
    "D3D: mul  r0.x, v4.z, c95.w \n"
    "OGL: mul  r0.x, v4.x, c95.w \n"
    "mov  a0.x, r0.x \n"
    "mov  r2, c[a0.x +17] \n"
    "mov  r3, c[a0.x +18] \n"
    "mov  r4, c[a0.x +19] \n"
    "dp4  r5.x, v0, r2 \n"
    "dp4  r5.y, v0, r3 \n"
    "dp4  r5.z, v0, r4 \n"
    "mov  r5.w, c95.x \n"
    "dp3  r6.x, v1, r2 \n"
    "dp3  r6.y, v1, r3 \n"
    "dp3  r6.z, v1, r4 \n"
    "dp3  r6.w, r6, r6 \n"
    "rsq  r6.w, r6.w \n"
    "mul  r6.xyz, r6, r6.w \n";

TEST_F(ShaSkinning, ProgramTextsAreExact) {
  EXPECT_STREQ(sha_strDefaultUnlitVertexProgram, _strUnlit);
  // The lit text sums c8 to c16 weighted by products of the normal v1. r2 = v1 * v1.zxyw gives
  // (xz, xy, yz), hence the order r2.x, r2.z, r2.y against c12, c13, c14. With c0.w = 3 and c0.z =
  // 1 the next r2 is 3zz - 1, and it must be computed before the sub overwrites r1, which holds
  // the squares.
  EXPECT_STREQ(sha_strDefaultLitVertexProgram,
               "QZvs.1.1 \n"
               "def    c0, 0.0, 0.5, 1.0, 3.0 \n"
               "col    v2 \n"
               "mov    r0, c8 \n"
               "mul    r1, v1, v1 \n"
               "mul    r2, v1, v1.zxyw \n"
               "mad    r0, v1.x, c9,  r0 \n"
               "mad    r0, v1.y, c10,  r0 \n"
               "mad    r0, v1.z, c11, r0 \n"
               "mad    r0, r2.x, c12, r0 \n"
               "mad    r0, r2.z, c13, r0 \n"
               "mad    r0, r2.y, c14, r0 \n"
               "mad    r2, r1.z, c0.w, -c0.z \n"
               "sub    r1, r1.x, r1.y \n"
               "mad    r0, r2, c15, r0 \n"
               "mad    r0, r1, c16, r0 \n"
               "mul    r0.xyz, r0, c5 \n"
               "mov    r0.w, c5.w \n"
               "mad    r1, v2, c6.x, c6.y \n"
               "mul    r0, r0, r1 \n"
               "mov   oD0, r0 \n"
               "m4x4 oPos, v0, c1 \n"
               "mov  oFog, c0.x \n"
               "mad   oT0.xy, v3, c7.xy, c7.zw \n");
  EXPECT_STREQ(sha_strDefaultPixelProgram,
               "QZps.1.1  \n"
               "tex    t0 \n"
               "mul_x2 r0.rgb, t0, v0 \n"
               "+mul   r0.a,   t0, v0 \n");
  // The six entries are, in order: first bone constant, index input, weight input, position,
  // normal and tangent input, with -1 for an input that is absent. The loop runs to SSR_COUNT, so
  // a longer table needs more values here or the loop reads past this array.
  const INDEX aiExpected[6] = {17, 4, -1, 0, 1, -1};
  for (INDEX i = 0; i < SSR_COUNT; i++) EXPECT_EQ(sha_aiDefaultSkinningRegisters[i], aiExpected[i]) << i;
}

// The unlit text never reads the normal, yet its prologue still transforms one: the register table
// decides this, not the body. In the body only v0 changes, to r5 in the m4x4 line.
TEST_F(ShaSkinning, DefaultTextsGetTheirPrologueBeforeTheColourLine) {
  const std::string strExpected = std::string(
                                      "QZvs.1.1 \n"
                                      "def    c0, 0.0, 0.5, 1.0, 3.0 \n") +
                                  _strBoneOne96 +
                                  "col    v2 \n"
                                  "mad    r0, v2, c6.x, c6.y \n"
                                  "mul    r0, r0, c5 \n"
                                  "mov   oD0, r0 \n"
                                  "m4x4 oPos, r5, c1 \n"
                                  "mov  oFog, c0.x \n"
                                  "mad   oT0.xy, v3, c7.xy, c7.zw \n";
  EXPECT_EQ(Skin(sha_strDefaultUnlitVertexProgram, 1), strExpected);

  // The lit text reads the skinned normal wherever it read v1.
  const std::string strLit = Skin(sha_strDefaultLitVertexProgram, 1);
  // Splits the result at the first body line, so that the prologue, which must go on reading v1,
  // is compared apart from the body, where v1 has to be gone.
  const size_t iCol = strLit.find("col    v2 \n");
  ASSERT_NE(iCol, std::string::npos);
  EXPECT_EQ(strLit.substr(0, iCol),
            std::string("QZvs.1.1 \ndef    c0, 0.0, 0.5, 1.0, 3.0 \n") + _strBoneOne96);
  // The body may overwrite r0 to r2 although the prologue used them, because only r5 and r6 carry
  // values across. This is why the skinned results need registers that the body does not touch.
  EXPECT_EQ(strLit.substr(iCol),
            "col    v2 \n"
            "mov    r0, c8 \n"
            "mul    r1, r6, r6 \n"
            "mul    r2, r6, r6.zxyw \n"
            "mad    r0, r6.x, c9,  r0 \n"
            "mad    r0, r6.y, c10,  r0 \n"
            "mad    r0, r6.z, c11, r0 \n"
            "mad    r0, r2.x, c12, r0 \n"
            "mad    r0, r2.z, c13, r0 \n"
            "mad    r0, r2.y, c14, r0 \n"
            "mad    r2, r1.z, c0.w, -c0.z \n"
            "sub    r1, r1.x, r1.y \n"
            "mad    r0, r2, c15, r0 \n"
            "mad    r0, r1, c16, r0 \n"
            "mul    r0.xyz, r0, c5 \n"
            "mov    r0.w, c5.w \n"
            "mad    r1, v2, c6.x, c6.y \n"
            "mul    r0, r0, r1 \n"
            "mov   oD0, r0 \n"
            "m4x4 oPos, r5, c1 \n"
            "mov  oFog, c0.x \n"
            "mad   oT0.xy, v3, c7.xy, c7.zw \n");
}

// The last constant must lie above the three bone rows. With the rows at c17 to c19, 21 constants
// leave c20 free and a text is made; with 20 the last one would be c19, which is the third row, so
// there is none.
TEST_F(ShaSkinning, LastConstantIsTheBackEndsLastRegister) {
  struct Case {
    INDEX ctConstants;
    const char* strLast;  // "" when no text can be made
  } acase[] = {{96, "c95"}, {256, "c255"}, {21, "c20"}, {20, ""}, {0, ""}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.ctConstants);
    gfx_ctMaxVertexProgramConstants = c.ctConstants;
    const std::string str = Skin(_strUnlit, 1);
    if (c.strLast[0] == 0) {
      EXPECT_EQ(str, "");
      continue;
    }
    EXPECT_NE(str.find(std::string("def  ") + c.strLast + ", 1.0, 0.5, 0.0, 765.01 \n"), std::string::npos)
        << str;
    EXPECT_EQ(Count(str, c.strLast), 4u) << str;  // def, two index lines, the position's w
  }
}

// The two ends differ: a count below one means no skinning and gives the text back unchanged,
// while a count above four cannot be served and gives an empty text.
TEST_F(ShaSkinning, WeightsBelowOneKeepTheTextAndAboveFourMakeNone) {
  EXPECT_EQ(Skin(_strUnlit, 0), _strUnlit);
  EXPECT_EQ(Skin(_strUnlit, -3), _strUnlit);
  EXPECT_EQ(Skin(_strUnlit, 5), "");
  EXPECT_EQ(Skin(_strUnlit, 64), "");
}

TEST_F(ShaSkinning, BoneFetchReadsOneRowTripleAWeight) {
  // Registers unlike the defaults, so a number fixed in the generator would show: rows from c30,
  // indices in v7, weights in v6, and neither normal nor tangent.
  const INDEX aiRegisters[6] = {30, 7, 6, 0, -1, -1};
  struct Case {
    INDEX ctWeights;
    const char* strIndexOGL;
    const char* strIndexD3D;
    const char* strWeightOGL;  // "" for one weight
    const char* strRemainder;
  } acase[] = {
      {1, "OGL: mul  r0.x, v7.x, c95.w \n", "D3D: mul  r0.x, v7.z, c95.w \n", "", ""},
      {2, "OGL: mul  r0.xy, v7.xy, c95.w \n", "D3D: mul  r0.xy, v7.zy, c95.w \n", "OGL: mov  r1.x, v6.x \n",
       "add  r1.y, -r1.x, c95.x \n"},
      {3, "OGL: mul  r0.xyz, v7.xyz, c95.w \n", "D3D: mul  r0.xyz, v7.zyx, c95.w \n",
       "OGL: mov  r1.xy, v6.xy \n", "add  r1.z,  r1.x,  r1.y \nadd  r1.z, -r1.z, c95.x \n"},
      {4, "OGL: mul  r0, v7.xyzw, c95.w \n", "D3D: mul  r0, v7.zyxw, c95.w \n", "OGL: mov  r1.xyz, v6.xyz \n",
       "dp3  r1.w,  r1,   c95.x \nadd  r1.w, -r1.w, c95.x \n"},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.ctWeights);
    const std::string str = Skin(_strUnlit, c.ctWeights, aiRegisters);
    EXPECT_NE(str.find(c.strIndexOGL), std::string::npos) << str;
    EXPECT_NE(str.find(c.strIndexD3D), std::string::npos) << str;
    EXPECT_NE(str.find(c.strWeightOGL), std::string::npos) << str;
    // The last weight is not read from the vertex but computed as 1 minus the others, c95.x being
    // 1.0. For three weights of which two are 0.5 and 0.3, r1.z becomes 0.8 and then 0.2. For
    // four, the dp3 with c95.x adds up the first three.
    EXPECT_NE(str.find(c.strRemainder), std::string::npos) << str;
    // One block per weight, each reading the three rows from c30.
    EXPECT_EQ(Count(str, "mov  a0.x, r0."), size_t(c.ctWeights));
    EXPECT_EQ(Count(str, "c[a0.x +30]"), size_t(c.ctWeights));
    EXPECT_EQ(Count(str, "c[a0.x +31]"), size_t(c.ctWeights));
    EXPECT_EQ(Count(str, "c[a0.x +32]"), size_t(c.ctWeights));
    const char* const astrRow[3] = {"r2", "r3", "r4"};
    for (const char* strRow : astrRow) {
      // The first weight's block writes the rows without a mad and each later block adds to them,
      // which makes one mad per row fewer than there are weights: none for one weight, three for
      // four.
      EXPECT_EQ(Count(str, std::string("mad  ") + strRow + ", r1."), size_t(c.ctWeights - 1)) << strRow;
    }
    // Nothing of the placeholders is left.
    for (const char* strPlaceholder : {"cLast", "cOfs", "vIn", "rOut"}) {
      EXPECT_EQ(str.find(strPlaceholder), std::string::npos) << strPlaceholder;
    }
  }
}

// The search for free registers starts at r5, above the prologue's scratch, and ends at r11.
// Position, normal and tangent take the next free ones in that order: with r5 and r7 in use they
// get r6, r8 and r9. If one of them finds no register the whole text is refused, not just that
// input.
TEST_F(ShaSkinning, FreeTemporariesSkipRegistersTheTextUses) {
  const std::string strHead = "QZvs.1.1 \ndef    c0, 0.0, 0.5, 1.0, 3.0 \n";
  struct Case {
    const char* strName;
    std::string strBody;
    INDEX aiRegisters[6];
    const char* strPosition;  // the skinned position's register, "" for no text
    const char* strNormal;
    const char* strTangent;
  } acase[] = {
      {"r5 in use", "mov    r5, v0 \nm4x4 oPos, v0, c1 \n", {17, 4, -1, 0, 1, -1}, "r6", "r7", ""},
      {"r5 and r7 in use", "add r7, r5, v1 \nm4x4 oPos, v0, c1 \n", {17, 4, -1, 0, 1, 2}, "r6", "r8", "r9"},
      {"r5 to r10 in use: one left for the position",
       "mov r5, r6 \nmov r7, r8 \nmov r9, r10 \n",
       {17, 4, -1, 0, -1, -1},
       "r11",
       "",
       ""},
      {"r5 to r11 in use",
       "mov r5, r6 \nmov r7, r8 \nmov r9, r10 \nmov r11, v0 \n",
       {17, 4, -1, 0, -1, -1},
       "",
       "",
       ""},
      {"no register left for the normal",
       "mov r5, r6 \nmov r7, r8 \nmov r9, r10 \n",
       {17, 4, -1, 0, 1, -1},
       "",
       "",
       ""},
      {"r50 and ar5 are not r5", "mov r50, v0 \nmov ar5, v0 \n", {17, 4, -1, 0, -1, -1}, "r5", "", ""},
      {"a tangent without a normal is not skinned", "mov oT1, v2 \n", {17, 4, -1, 0, -1, 2}, "r5", "", ""},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    const std::string str = Skin(strHead + c.strBody, 1, c.aiRegisters);
    if (c.strPosition[0] == 0) {
      EXPECT_EQ(str, "");
      continue;
    }
    EXPECT_NE(str.find(std::string("mov  ") + c.strPosition + ".w, c95.x \n"), std::string::npos) << str;
    if (c.strNormal[0] != 0) {
      EXPECT_NE(str.find(std::string("mul  ") + c.strNormal + ".xyz, " + c.strNormal + ", " + c.strNormal +
                         ".w \n"),
                std::string::npos)
          << str;
    } else {
      // With no normal transform both searches give npos and so agree. A line such as "rsq  r6.w"
      // would be found by the first search only, and the check would fail.
      EXPECT_EQ(str.find("rsq  r"), str.find("rsq  r0.w")) << str;  // no normal transform
    }
    if (c.strTangent[0] != 0) {
      // The tangent's w is copied from the input unchanged, unlike the position's, which is set to
      // 1.0. That copy also serves as the mark that a tangent was skinned at all.
      EXPECT_NE(str.find(std::string("mov  ") + c.strTangent + ".w, v2.w \n"), std::string::npos) << str;
    } else {
      EXPECT_EQ(str.find(".w, v2.w"), std::string::npos) << str;
    }
  }
}

TEST_F(ShaSkinning, InputsAreRenamedAsWholeWords) {
  // Position v1: v1 becomes the temporary, v10 and v11 stay what they are.
  const INDEX aiRegisters[6] = {17, 4, -1, 1, -1, -1};
  const std::string str = Skin(
      "QZvs.1.1 \ndef    c0, 0.0, 0.5, 1.0, 3.0 \n"
      "add    r0, v1, v10 \n"
      "mad    r1, v11, v1.x, v1 \n"
      "m4x4 oPos, v1, c1 \n",
      1, aiRegisters);
  // Four spaces follow "add" here while the generator's own lines use two, so the search finds the
  // body and not the prologue.
  const size_t iBody = str.find("add    r0");
  ASSERT_NE(iBody, std::string::npos) << str;
  EXPECT_EQ(str.substr(iBody),
            "add    r0, r5, v10 \n"
            "mad    r1, v11, r5.x, r5 \n"
            "m4x4 oPos, r5, c1 \n");
  // Renaming must spare the prologue: there v1 is still the raw input, and reading r5 instead
  // would use the register before it is written.
  EXPECT_NE(str.find("dp4  r5.x, v1, r2 \n"), std::string::npos) << str;
}

TEST_F(ShaSkinning, PrologueFollowsTheFirstRunOfDefinitions) {
  // Without a normal or tangent, the line that sets r5.w is the last of the prologue. The end
  // position computed below relies on this.
  const INDEX aiRegisters[6] = {17, 4, -1, 0, -1, -1};
  struct Case {
    const char* strName;
    const char* strText;
    const char* strBefore;  // the text the prologue must directly precede ("" : the end)
  } acase[] = {
      {"after two definitions", "QZvs.1.1 \ndef c0, 1, 1, 1, 1 \ndef c1, 0, 0, 0, 0 \nmov oPos, v0 \n",
       "mov oPos, r5 \n"},
      {"comments and empty lines between definitions",
       "QZvs.1.1 \n  def c0, 1, 1, 1, 1 \n\n// note\n   def c1, 0, 0, 0, 0\nmov oPos, v0 \n",
       "mov oPos, r5 \n"},
      {"a later definition does not move it",
       "QZvs.1.1 \ndef c0, 1, 1, 1, 1 \nmov r0, v0 \ndef c2, 0, 0, 0, 0 \n", "mov r0, r5 \ndef c2"},
      {"a word beginning with def is no definition",
       "QZvs.1.1 \ndefine c0 \ndef c0, 1, 1, 1, 1 \nmov oPos, v0 \n", "mov oPos, r5 \n"},
      {"only definitions: the end", "QZvs.1.1 \ndef c0, 1, 1, 1, 1 \n", ""},
      {"no definition: the end", "QZvs.1.1 \nmov oPos, v0 \n", ""},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    const std::string str = Skin(c.strText, 1, aiRegisters);
    // The two spaces tell the prologue's definition from those in the case texts, which have one.
    const size_t iPrologue = str.find("def  c95");
    ASSERT_NE(iPrologue, std::string::npos) << str;
    const size_t iEnd = str.find("mov  r5.w, c95.x \n") + std::string("mov  r5.w, c95.x \n").size();
    if (c.strBefore[0] == 0) {
      EXPECT_EQ(iEnd, str.size()) << str;
    } else {
      EXPECT_EQ(str.compare(iEnd, std::strlen(c.strBefore), c.strBefore), 0) << str;
    }
  }
}

// A text with a NUL inside: the generator reads it up to there.
const char _achWithNul[] = "def c0\n\0mov r0, v0\n";

TEST_F(ShaSkinning, DamagedTextsAndRegisterTablesGiveATextOrNone) {
  // Texts as a damaged file or a careless caller leaves them, and register tables with
  // registers out of every range: each call answers a text (or ""), never reads past its input.
  const std::string astrTexts[] = {
      "",
      "QZvs.1.1",
      "def",
      "def\n",
      "defc0\n",
      "\n\n\n",
      "// def c0\n",
      "def c0, 1\nv0v0 v0,v0\n",
      std::string(4096, 'v'),
      "QZvs.1.1 \ndef c0, 1, 1, 1, 1 \n" + std::string(300, '\n') + "mov oPos, v0",
      std::string(_achWithNul, sizeof(_achWithNul) - 1),
  };
  // The tables mix negative, missing and huge registers with usable ones: a base of 90 still fits,
  // its rows being c90 to c92 below c95. For 2147483647, adding the offsets of the further rows
  // would pass the largest signed 32-bit value.
  const INDEX aaiRegisters[][6] = {
      {17, 4, -1, 0, 1, -1},
      {-5, 4, 4, 0, 1, 2},
      {1000000, 4, 5, 0, 1, 2},
      {17, -1, -1, -1, -1, -1},
      {17, 99999, 99999, 99999, 99999, 99999},
      {90, 4, 5, 0, 1, 2},
      {2147483647, 2147483647, 2147483647, 0, 1, 2},
  };
  for (const std::string& str : astrTexts) {
    for (const INDEX* ai : aaiRegisters) {
      for (INDEX ctWeights : {-1, 0, 1, 2, 3, 4, 5}) {
        const std::string strOut = Skin(str, ctWeights, ai);
        if (ctWeights < 1) {
          // Compared through c_str() because of the text with the NUL: what comes back is its
          // first line only, not the whole std::string.
          EXPECT_EQ(strOut, str.c_str());
        } else if (!strOut.empty()) {
          // A text that is made must carry the constant definition that its prologue reads, so a
          // result is either empty or has c95 defined.
          EXPECT_NE(strOut.find("def  c95, 1.0, 0.5, 0.0, 765.01"), std::string::npos);
        }
      }
    }
  }
  // Null arguments are guard breaches.
  EXPECT_STREQ(shaMakeSkinningProgram(nullptr, 1, sha_aiDefaultSkinningRegisters).c_str(), "");
  EXPECT_STREQ(shaMakeSkinningProgram(_strUnlit, 1, nullptr).c_str(), "");
}

}  // namespace
