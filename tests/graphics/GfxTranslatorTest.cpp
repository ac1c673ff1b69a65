// Tests of the GPU-program translator as the back-end modules use it: the entry rules, golden
// translations for Direct3D (kept and raised to 2.0) and OpenGL (every simple shader, matrix
// macros, modifiers, NRM, selectors and blocks, relative addressing), the refusal of registers
// beyond the tables, and a fuzz over random and mutated program texts.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "GfxTestSupport.h"
#include "graphics/GfxSettings.h"
#include "tests/support/FuzzGuard.h"

namespace gfxtest {
namespace {

// Holds what one call of the translator yields, so that a test can compare the returned text, the
// flag word and the console output side by side. Translate fills it, and nearly every check below
// reads it.
struct CResult {
  std::string strText;
  // Starts at a value no test expects, so a translation that leaves the flag word unwritten fails
  // the comparison instead of passing on a lucky zero.
  ULONG ulFlags = 0xDEADBEEF;
  std::string strConsole;
};

// Runs one program text through the translator with the console captured. The capture has to open
// before the call and close right after it, so that strConsole holds the messages of this
// translation alone. The text is copied into a std::string because str ends with this function.
CResult Translate(GfxAPI eAPI, const char* strProgram) {
  CResult r;
  conBeginCapture();
  const CString str = gfuParseShaderProgram(eAPI, strProgram, r.ulFlags);
  r.strConsole = EndCapture();
  r.strText = str.c_str();
  return r;
}

using GfxTranslatorTest = CGfxFixture;

TEST_F(GfxTranslatorTest, EntryPassesNativeAndForeignTextsAndRefusesTheOtherAPIs) {
  // A text in the translator's own dialect, marked by the QZ header. Three rows use it to show
  // that an API other than OpenGL and Direct3D gets it back untouched.
  const char* const strVertex = "QZvs.1.1\nmov oPos, v0\n";
  // Each row gives an API, a text and one of two outcomes: the text comes back byte for byte, or
  // an empty string does. The six characters of "QZps.1" are already too few. A text in the other
  // API's native language is refused, while one with no known header passes through.
  const struct {
    GfxAPI eAPI;
    const char* strText;
    bool bUnchanged;         // else empty
    const char* strWarning;  // in the console; "" for none
  } acase[] = {
      {GFX_API_OGL, "QZps.1", false, " ! GPU program too short:\nQZps.1\n"},
      {GFX_API_D3D, "", false, " ! GPU program too short:\n\n"},
      {GFX_API_NULL, strVertex, true, ""},
      {GFX_API_SWR, strVertex, true, ""},
      {GfxAPI(77), strVertex, true, ""},
      {GFX_API_OGL, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND", true, ""},
      {GFX_API_OGL, "  !!ARBfp1.0\nEND", true, ""},
      {GFX_API_D3D, "vs.1.1\nmov oPos, v0\n", true, ""},
      {GFX_API_D3D, "ps_2_0\nmov oC0, v0\n", true, ""},
      {GFX_API_D3D, "xps.1.1\nmov r0, v0\n", true, ""},
      {GFX_API_D3D, "!!ARBfp1.0\nEND", false, "Cannot create GPU program for different graphics API.\n"},
      {GFX_API_OGL, "ps.1.1\nmov r0, v0\n", false, "Cannot create GPU program for different graphics API.\n"},
      {GFX_API_OGL, "a program without a header", true, ""},
      {GFX_API_D3D, "qzps.1.1\nmov r0, v0\n", true, ""},  // the header word's case matters
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strText);
    const CResult r = Translate(c.eAPI, c.strText);
    EXPECT_EQ(r.strText, c.bUnchanged ? std::string(c.strText) : std::string());
    // The flag word must be 0 for refused and passed-through texts alike, so the translator has to
    // store it on the early exits too.
    EXPECT_EQ(r.ulFlags, 0u);
    // An expected warning is searched for as a part of the console output, whereas a row without
    // one demands that nothing at all was printed.
    if (*c.strWarning != 0) {
      EXPECT_NE(r.strConsole.find(c.strWarning), std::string::npos) << r.strConsole;
    } else {
      EXPECT_EQ(r.strConsole, "");
    }
  }
  // A null text is too short.
  ULONG ulFlags = 1;
  EXPECT_STREQ(gfuParseShaderProgram(GFX_API_OGL, nullptr, ulFlags).c_str(), "");
}

// One golden case. The expected text is a std::string, unlike the input, so that rows can put it
// together from shared pieces. A name identifies the row in a failure message.
struct CGolden {
  const char* strName;
  const char* strText;
  std::string strExpected;
  ULONG ulFlags;
};

// Compares the whole output exactly, blanks and line ends included, and also requires a silent
// console. A golden program therefore may not cause even a harmless warning.
void CheckGolden(GfxAPI eAPI, const CGolden& g) {
  SCOPED_TRACE(g.strName);
  const CResult r = Translate(eAPI, g.strText);
  EXPECT_EQ(r.strText, g.strExpected);
  EXPECT_EQ(r.ulFlags, g.ulFlags);
  EXPECT_EQ(r.strConsole, "");
}

TEST_F(GfxTranslatorTest, Direct3DProgramsKeptAtTheirVersion) {
  // In the projected row, txp t1 sets bit 1, which is 0x2, and txp t7 is clamped to stage 3 and
  // sets 0x8, while the plain tex t0 sets nothing. In the last row the operands r0, a, b, c and d
  // are written, and "e, f" together form the dropped sixth.
  const CGolden ag[] = {
      {"texture times itself", "QZps.1.1\ntex t0\nmov r0, t0\n", "ps.1.1\ntex t0\nmov r0, t0\n", 0},
      {"vertex inputs declared as texture coordinates",
       "QZvs.1.1 \ncol   v3 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmov  oD0,  v3 \n",
       "vs.1.1\ndcl_texcoord0 v0 \ndcl_texcoord3 v3 \ndef c0, 0.0, 0.5, 1.0, 0.25\nm4x4 oPos, v0, c1\nmov "
       "oD0, v3\n",
       0},
      {"projected stages set flag bits, clamped to stage 3",
       "QZps.1.1\ntxp t1\ntex t0, rect\ntxp t7\n+mul r0, t0, t1\n",
       "ps.1.1\ntex t1\ntex t0\ntex t7\n+mul r0, t0, t1\n", 0x2 | 0x8},
      {"1.4 texld loses its target",
       "QZps.1.4\ntexld r0, t0, 2D\ntexld r1, t1\nphase\ntexld r2, r0, cube, x\n",
       "ps.1.4\ntexld r0, t0\ntexld r1, t1\nphase \ntexld r2, r0\n", 0},
      {"comments and the other comment form", "QZps.1.1\n// a comment\n  # not one here\nmov r0, v0\n",
       "ps.1.1\n# not one here\nmov r0, v0\n", 0},
      {"the sixth operand takes the rest and is not written", "QZps.1.1\nmad r0, a, b, c, d, e, f\n",
       "ps.1.1\nmad r0, a, b, c, d\n", 0},
  };
  for (const CGolden& g : ag) CheckGolden(GFX_API_D3D, g);
}

TEST_F(GfxTranslatorTest, Direct3DPartialPrecisionOnVersion2Programs) {
  d3d_bForcePixelProgramPartialPrecision = TRUE;
  // The suffix is added to the texture coordinate's declaration, to texld and to mov, but not to
  // the colour or sampler declarations or to def. A mul_pp that already carries it must not get it
  // twice. The rect sampler is declared as 2d.
  CheckGolden(GFX_API_D3D, {"partial precision",
                            "QZps.2.0\ndcl t0\ndcl v0\ndcl_rect s0\ndef c0, 1, 1, 1, 1\ntexld r0, t0, "
                            "s0\nmul_pp r0, r0, c0\nmov oC0, r0\n",
                            "ps.2.0\ndcl_pp t0\ndcl v0\ndcl_2d s0\ndef c0, 1, 1, 1, 1\ntexld_pp r0, t0, "
                            "s0\nmul_pp r0, r0, c0\nmov_pp oC0, r0\n",
                            0});
  // 1.x programs keep their fixed precision.
  CheckGolden(GFX_API_D3D, {"1.x", "QZps.1.1\nmov r0, v0\n", "ps.1.1\nmov r0, v0\n", 0});
}

TEST_F(GfxTranslatorTest, Direct3DOneXProgramsRaisedToVersion2) {
  // Raising needs both this setting and a device version of at least 2.0. The end of the test
  // takes away one condition at a time.
  d3d_bForcePixelProgramVersion2 = TRUE;
  gfx_iPixelProgramVersion = 20;
  // The constant c31 supplies the destination scales, because a 2.0 instruction has no _x2, _x4 or
  // _x8 of its own: c31.r is 8, c31.g is 4 and c31.b is 2. The colour input is declared even for
  // programs that don't read it.
  const char* const strPreamble = "ps.2.0\ndef  c31,  8.0, 4.0, 2.0, 1.0 \ndcl  v0 \n";
  // A 1.x program leaves its result in r0, but 2.0 wants it in oC0, so a raised program ends with
  // this copy.
  const std::string strTail = "mov  oC0, r0 \n";
  // The expected text is the preamble, the row's header, its body and the tail. Declarations and
  // def lines belong to the header wherever the source has them. A sampled tN is read from r(N+4)
  // afterwards, so t2 becomes r6. In 1.4 the destination number picks the sampler: texld r1, t0
  // reads s1. Saturation has to wait for the scale: 0.75 doubled is 1.5 and clamps to 1, but
  // clamped first it would stay 1.5.
  const struct {
    const char* strName;
    const char* strText;
    const char* strHeader;  // after the preamble
    const char* strBody;
  } acase[] = {
      {"texture register moves to r4", "QZps.1.1\ntex t0\nmov r0, t0\n", "dcl_pp t0\ndcl_2d s0\n",
       "texld  r4, t0, s0\nmov_pp r0, r4\n"},
      {"scale becomes a line over c31", "QZps.1.1\ntex t0\nmul_x2 r0.rgb, t0, v0\n", "dcl_pp t0\ndcl_2d s0\n",
       "texld  r4, t0, s0\nmul_pp r0.rgb, r4, v0\nmul r0.rgb, r0, c31.b \n"},
      {"saturation moves onto the scaling line", "QZps.1.1\ntex t0\nmul_x2_sat r0.rgb, t0, v0\n",
       "dcl_pp t0\ndcl_2d s0\n", "texld  r4, t0, s0\nmul_pp r0.rgb, r4, v0\nmul_sat r0.rgb, r0, c31.b \n"},
      {"x4 and x8 read g and r; co-issue dropped", "QZps.1.1\nmov_x4 r1, v0\n+mul_x8 r0.a, r1, v0\n", "",
       "mov_pp r1, v0\nmul r1, r1, c31.g \nmul_pp r0.a, r1, v0\nmul r0.a, r0, c31.r \n"},
      {"saturation without a scale stays", "QZps.1.1\nadd_sat r0, v0, c0\n", "", "add_sat_pp r0, v0, c0\n"},
      {"def moves to the header", "QZps.1.1\ndef c1, 0.5, 0.5, 0.5, 1.0\nmov r0, c1\n",
       "def c1, 0.5, 0.5, 0.5, 1.0\n", "mov_pp r0, c1\n"},
      {"texcoord keeps its register", "QZps.1.1\ntexcoord t1\nmov r0, t1\n", "dcl_pp t1\n",
       "mov_pp r0, t1\n"},
      {"projected and cube sampling", "QZps.1.1\ntxp t2, cube\ntex t3, rect\nphase\nadd r0, t2, t3\n",
       "dcl_pp t2\ndcl_cube s2\ndcl_pp t3\ndcl_2d s3\n",
       "texldp r6, t2, s2\ntexld  r7, t3, s3\nadd_pp r0, r6, r7\n"},
      {"1.4 texld declares its coordinates and sampler", "QZps.1.4\ntexld r1, t0\ntexld r2, t1, cube\n",
       "dcl t0\ndcl_2d s1\ndcl t1\ndcl_cube s2\n", "texld r1, t0, s1\ntexld r2, t1, s2\n"},
      {"selectors: PP2 and XB- apply, PP1 not",
       "QZps.1.1\nPP1: mov r0, c1\nPP2: mov r0, c2\nXB-: mov r1, c3\n", "", "mov_pp r0, c2\nmov_pp r1, c3\n"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    const CResult r = Translate(GFX_API_D3D, c.strText);
    EXPECT_EQ(r.strText, strPreamble + std::string(c.strHeader) + c.strBody + strTail);
    EXPECT_EQ(r.ulFlags, 0u);
  }
  // Below version 2.0 on the device, or without the setting, the program stays 1.x.
  gfx_iPixelProgramVersion = 14;
  // With the device at 1.4 the setting alone has no effect: the tex line stays and neither
  // preamble nor tail is added.
  EXPECT_EQ(Translate(GFX_API_D3D, "QZps.1.1\ntex t0\n").strText, "ps.1.1\ntex t0\n");
  gfx_iPixelProgramVersion = 20;
  d3d_bForcePixelProgramVersion2 = FALSE;
  // The reverse case: the device could take 2.0, but the setting is off.
  EXPECT_EQ(Translate(GFX_API_D3D, "QZps.1.1\ntex t0\n").strText, "ps.1.1\ntex t0\n");
  // Vertex programs are never raised.
  d3d_bForcePixelProgramVersion2 = TRUE;
  // The PP1 line is kept here, although the raised pixel program above drops its PP1 line. The
  // selector thus follows the version the program ends up with, not the setting.
  EXPECT_EQ(Translate(GFX_API_D3D, "QZvs.1.1\nPP1: mov oPos, c0\n").strText, "vs.1.1\nmov oPos, c0\n");
}

// The simple shaders' programs as the display mode creates them.
TEST_F(GfxTranslatorTest, OpenGLSimpleShaders) {
  // Declarations follow the order in which registers are first met. The line m4x4 oPos, v0, c1
  // names oPos, c1 and v0 first, and the expansion then brings in c2 to c4.
  const char* const strMatrix =
      "OUTPUT oPos = result.position;\nPARAM c1 = program.env[1];\nATTRIB v0 = vertex.attrib[0];\n"
      "PARAM c2 = program.env[2];\nPARAM c3 = program.env[3];\nPARAM c4 = program.env[4];\n";
  // The matrix macro becomes one dot product for each row, with c1 giving x and c4 giving w.
  const char* const strDP4 =
      "DP4 oPos.x, v0, c1;\nDP4 oPos.y, v0, c2;\nDP4 oPos.z, v0, c3;\nDP4 oPos.w, v0, c4;\n";
  // A constant set by def is declared with its literal values, not bound to program.env, and comes
  // after the other declarations.
  const char* const strConstants = "PARAM c0 = { 0.0, 0.5, 1.0, 0.25 };\n";
  // The start of each fragment program at the default settings. The output oC0 is declared here
  // because the closing MOV writes it even when the source never names it.
  const char* const strFragment =
      "!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\nOPTION ARB_fog_linear;\nOUTPUT oC0 = result.color;\n";
  // The entries are matched by position with the distinct programs in creation order, vertex
  // programs first. They run from plain to coloured, textured, and both. The pixel programs use a
  // constant or the vertex colour, first alone, then with a 2D texture, then with a RECT one. A
  // change in the creation order needs the same change here.
  const std::string astrExpected[] = {
      std::string("!!ARBvp1.0\n") + strMatrix + "OUTPUT oFog = result.fogcoord;\n" + strConstants + strDP4 +
          "MOV oFog, c0.x;\nEND",
      std::string("!!ARBvp1.0\nATTRIB v3 = vertex.attrib[3];\n") + strMatrix +
          "OUTPUT oD0 = result.color.primary;\nOUTPUT oFog = result.fogcoord;\n" + strConstants + strDP4 +
          "MOV oD0, v3.zyxw;\nMOV oFog, c0.x;\nEND",
      std::string("!!ARBvp1.0\n") + strMatrix +
          "OUTPUT oT0 = result.texcoord[0];\nPARAM c5 = program.env[5];\nATTRIB v2 = vertex.attrib[2];\n"
          "OUTPUT oFog = result.fogcoord;\n" +
          strConstants + strDP4 + "MUL oT0, v2, c5;\nMOV oFog, c0.x;\nEND",
      std::string("!!ARBvp1.0\nATTRIB v3 = vertex.attrib[3];\n") + strMatrix +
          "OUTPUT oT0 = result.texcoord[0];\nPARAM c5 = program.env[5];\nATTRIB v2 = vertex.attrib[2];\n"
          "OUTPUT oD0 = result.color.primary;\nOUTPUT oFog = result.fogcoord;\n" +
          strConstants + strDP4 + "MUL oT0, v2, c5;\nMOV oD0, v3.zyxw;\nMOV oFog, c0.x;\nEND",
      std::string(strFragment) + "TEMP r0;\nPARAM c0 = program.env[0];\nMOV r0, c0;\nMOV oC0, r0;\nEND",
      std::string(strFragment) +
          "TEMP r0;\nATTRIB v0 = fragment.color.primary;\nMOV r0, v0;\nMOV oC0, r0;\nEND",
      std::string(strFragment) +
          "TEMP t0, r0;\nPARAM c0 = program.env[0];\nTEX t0, fragment.texcoord[0], texture[0], 2D;\n"
          "MUL r0, t0, c0;\nMOV oC0, r0;\nEND",
      std::string(strFragment) +
          "TEMP t0, r0;\nATTRIB v0 = fragment.color.primary;\nTEX t0, fragment.texcoord[0], texture[0], 2D;\n"
          "MUL r0, t0, v0;\nMOV oC0, r0;\nEND",
      std::string(strFragment) +
          "TEMP t0, r0;\nPARAM c0 = program.env[0];\nTEX t0, fragment.texcoord[0], texture[0], RECT;\n"
          "MUL r0, t0, c0;\nMOV oC0, r0;\nEND",
      std::string(strFragment) +
          "TEMP t0, r0;\nATTRIB v0 = fragment.color.primary;\nTEX t0, fragment.texcoord[0], texture[0], "
          "RECT;\n"
          "MUL r0, t0, v0;\nMOV oC0, r0;\nEND",
  };
  // The programs reach the back-end through its program slot when a display mode starts.
  gfxLoadAPIModule(GFX_API_SWR);
  // Cleared after the module is loaded, so that only the programs created by the next call are
  // recorded. The loaded API hands native texts on unchanged, as the first test shows, so the
  // records still hold the QZ source.
  rgfxClearCalls();
  gfuCreateSimpleShaders();
  std::vector<std::string> astrPrograms;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxCreateProgram")) {
    // The arguments read "\"<text>\", <vertex program>".
    const size_t iEnd = gc.gc_strArgs.rfind("\", ");
    // Without this stop, a record of another shape would make the substr below take a meaningless
    // length.
    ASSERT_NE(iEnd, std::string::npos) << gc.gc_strArgs;
    astrPrograms.push_back(gc.gc_strArgs.substr(1, iEnd - 1));
  }
  gfuDeleteSimpleShaders();
  // Each distinct text once: four vertex programs, then six pixel programs.
  std::vector<std::string> astrDistinct[2];
  for (size_t i = 0; i < astrPrograms.size(); i++) {
    const std::string& str = astrPrograms[i];
    // The header word decides the list: QZvs goes to the vertex programs, anything else to the
    // pixel programs.
    std::vector<std::string>& astr = astrDistinct[str.compare(0, 4, "QZvs") == 0 ? 0 : 1];
    // Keeps the first occurrence of each text and so the creation order, on which the index into
    // astrExpected depends.
    if (std::find(astr.begin(), astr.end(), str) == astr.end()) astr.push_back(str);
  }
  // These two sizes must hold before going on: the loop below indexes astrExpected with up to 4 +
  // 6 = 10 entries, and an additional program would read past its end.
  ASSERT_EQ(astrDistinct[0].size(), 4u);
  ASSERT_EQ(astrDistinct[1].size(), 6u);
  std::vector<std::string> astrAll = astrDistinct[0];
  astrAll.insert(astrAll.end(), astrDistinct[1].begin(), astrDistinct[1].end());
  for (size_t i = 0; i < astrAll.size(); i++) {
    SCOPED_TRACE(astrAll[i]);
    // The API is passed as an argument, so the OpenGL translation runs although another module was
    // loaded above.
    const CResult r = Translate(GFX_API_OGL, astrAll[i].c_str());
    EXPECT_EQ(r.strText, astrExpected[i]);
    EXPECT_EQ(r.strConsole, "");
  }
}

TEST_F(GfxTranslatorTest, OpenGLFragmentOptionsFollowTheCapabilities) {
  // The NVIDIA options need both the flags and a 2.0 program, so the 1.1 row falls back to the
  // precision hint. Forced partial precision replaces NV_fragment_program with the hint, but with
  // NV_fragment_program2 the hint is added as a second option.
  const struct {
    ULONG ulFlags;
    BOOL bForcePartial;
    const char* strVersion;
    const char* strOptions;
  } acase[] = {
      {0, FALSE, "2.0", "OPTION ARB_precision_hint_fastest;\n"},
      {0x100000, FALSE, "2.0", "OPTION NV_fragment_program;\n"},
      {0x100000, FALSE, "1.1", "OPTION ARB_precision_hint_fastest;\n"},
      {0x100000, TRUE, "2.0", "OPTION ARB_precision_hint_fastest;\n"},
      {0x300000, FALSE, "2.0", "OPTION NV_fragment_program2;\n"},
      {0x300000, TRUE, "2.0", "OPTION NV_fragment_program2;\nOPTION ARB_precision_hint_fastest;\n"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::Message() << c.ulFlags << " " << c.bForcePartial << " " << c.strVersion);
    gfx_ulFlags = c.ulFlags;
    ogl_bForcePixelProgramPartialPrecision = c.bForcePartial;
    // The program writes oC0 itself, so the expected text has no second, closing MOV.
    const std::string strText = std::string("QZps.") + c.strVersion + "\nmov oC0, v0\n";
    EXPECT_EQ(Translate(GFX_API_OGL, strText.c_str()).strText,
              std::string("!!ARBfp1.0\n") + c.strOptions +
                  "OPTION ARB_fog_linear;\nOUTPUT oC0 = result.color;\nATTRIB v0 = fragment.color.primary;\n"
                  "MOV oC0, v0;\nEND");
  }
}

// A destination scale becomes a second line: log_d4 gives LG2 and then a MUL by 0.25. A fragment
// program that never writes oC0 ends with a MOV from the register it wrote last, which is r3 in
// the NRM row and r1 in the selector row. Lines that a selector or block skips declare nothing, so
// c2 or c7 get no PARAM.
TEST_F(GfxTranslatorTest, OpenGLInstructionRules) {
  const char* const strFP =
      "!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\nOPTION ARB_fog_linear;\nOUTPUT oC0 = result.color;\n";
  // A std::string copy, since the rows join it with literals by + and two character pointers can't
  // be added.
  const std::string strFragment = strFP;
  // In the modifier row, 1-r1 is computed into Ri1 and r2_bx2 into Rs2 as twice r2 minus 1. The
  // next 1-r1 and r2_bx2 reuse both. Then mov r1, c0 changes r1, so the following 1-r1 needs a new
  // ADD; reusing Ri1 would read the old value. Temporaries are named by register kind as well as
  // number, which keeps Ri0, Rit0 and Riv0 apart. A sign or swizzle stays on the operand, as in
  // -Rxt0 and Rb1.xyz.
  const CGolden ag[] = {
      {"m4x3 and m3x2 expand into dot products", "QZvs.1.1\nm4x3 r0.xyz, v0, c10\nm3x2 oT0.xy, v1, c20\n",
       "!!ARBvp1.0\nTEMP r0;\nPARAM c10 = program.env[10];\nATTRIB v0 = vertex.attrib[0];\nPARAM c11 = "
       "program.env[11];\n"
       "PARAM c12 = program.env[12];\nOUTPUT oT0 = result.texcoord[0];\nPARAM c20 = program.env[20];\n"
       "ATTRIB v1 = vertex.attrib[1];\nPARAM c21 = program.env[21];\n"
       "DP4 r0.xyz.x, v0, c10;\nDP4 r0.xyz.y, v0, c11;\nDP4 r0.xyz.z, v0, c12;\nDP3 oT0.xy.x, v1, c20;\nDP3 "
       "oT0.xy.y, v1, c21;\nEND",
       0},
      {"colour swizzle kept, swizzles padded, renames, saturation",
       "QZvs.1.1\ncol v5\nmov r1, v5.xy\nexpp r2, v5.xyz\nexp r3, c0.w\nlogp r4, r1\nlog r5, r1\nlog_sat r6, "
       "r1\nadd_sat oD1, r1, r2\nmov oPos, -r1\n",
       "!!ARBvp1.0\nATTRIB v5 = vertex.attrib[5];\nTEMP r1, r2, r3, r4, r5, r6;\nPARAM c0 = program.env[0];\n"
       "OUTPUT oD1 = result.color.secondary;\nOUTPUT oPos = result.position;\n"
       "MOV r1, v5.xyyy;\nEXP r2, v5.xyzz;\nEX2 r3, c0.w;\nLOG r4, r1;\nLG2 r5, r1;\nLOG_SAT r6, r1;\n"
       "ADD_SAT oD1, r1, r2;\nMOV oPos, -r1;\nEND",
       0},
      {"NKD lines and blocks come through with a semicolon",
       "QZvs.1.1\nNKD: MOV result.position, vertex.position\nNKD {\nOGL: DP4 x, y, z\n}\n",
       "!!ARBvp1.0\nMOV result.position, vertex.position;\nOGL: DP4 x, y, z;\nEND", 0},
      {"selectors and blocks",
       "QZps.2.0\nOGL: mov r0, c1\nD3D: mov r0, c2\nPP1: mov r0, c3\nPP2: mov r0, c4\nXB+: mov r0, c5\nXB-: "
       "mov r0, c6\nD3D {\nmov r1, c7\n}\nOGL {\nmov r1, c8\nD3D: mov r1, c9\nPP1 {\nmov r2, c10\n}\n# a "
       "comment\n",
       (strFragment +
        "TEMP r0, r1;\nPARAM c1 = program.env[1];\nPARAM c4 = program.env[4];\nPARAM c6 = program.env[6];\n"
        "PARAM c8 = program.env[8];\nMOV r0, c1;\nMOV r0, c4;\nMOV r0, c6;\nMOV r1, c8;\nMOV oC0, r1;\nEND"),
       0},
      {"source modifiers through cached temporaries, destination scales",
       "QZps.2.0\nmul_x2_sat r0, 1-r1, r2_bx2\nadd_d2 r3, r1.xyz_bias, -t0_x2\nmul r4, 1-r1, r2_bx2\nmov r1, "
       "c0\nmul r4, 1-r1, v0_x2\nmov oC0, r0\n",
       (strFragment + "TEMP r0, r2, Ri1, Rs2, r3, r1, Rb1, Rxt0, r4, Rxv0;\nPARAM c0 = program.env[0];\n"
                      "ATTRIB v0 = fragment.color.primary;\n"
                      "ADD Ri1, -r1, 1;\nMAD Rs2, r2, 2, -1;\nMUL r0, Ri1, Rs2;\nMUL_SAT r0, r0, 2;\n"
                      "ADD Rb1, r1, -0.5;\nMUL Rxt0, t0, 2;\nADD r3, Rb1.xyz, -Rxt0;\nMUL r3, r3, 0.5;\n"
                      "MUL r4, Ri1, Rs2;\nMOV r1, c0;\nADD Ri1, -r1, 1;\nMUL Rxv0, v0, 2;\nMUL r4, Ri1, "
                      "Rxv0;\nMOV oC0, r0;\nEND"),
       0},
      {"temporaries of r0, t0 and v0 stay apart",
       "QZps.2.0\nmul r1, 1-r0, 1-t0\nmad r2, 1-v0, 1-r0, r0_bx2\nmov oC0, r2\n",
       (strFragment + "TEMP r1, Ri0, Rit0, r2, r0, Riv0, Rs0;\n"
                      "ADD Ri0, -r0, 1;\nADD Rit0, -t0, 1;\nMUL r1, Ri0, Rit0;\n"
                      "ADD Riv0, -v0, 1;\nMAD Rs0, r0, 2, -1;\nMAD r2, Riv0, Ri0, Rs0;\nMOV oC0, r2;\nEND"),
       0},
      {"NRM expanded, 2.0 texture loads and declarations",
       "QZps.2.0\ndcl t0\ndcl_cube s1\ntexld r0, t0, s1\ntexldp r1, t0, s2\nnrm r2.xyz, r0\nlog_d4 r3, r2\n",
       (strFragment + "ATTRIB t0 = fragment.texcoord[0];\nTEMP r0, r1, r2, r3;\n"
                      "TEX r0, t0, texture[1], CUBE;\nTXP r1, t0, texture[2], 2D;\n"
                      "DP3 r2.w, r0, r0;\nRSQ r2, r2.w;\nMUL r2.xyz, r0, r2;\nLG2 r3, r2;\nMUL r3, r3, "
                      "0.25;\nMOV oC0, r3;\nEND"),
       0},
      {"1.4 texture loads, coordinates and phases",
       "QZps.1.4\ntexcrd r0.rgb, t1\ntexld r1, t2\ntexld r2, t3_dw, cube\nphase\n+mul r0, r1, r2\n",
       (strFragment +
        "TEMP r0, r1, r2;\nATTRIB t1 = fragment.texcoord[1];\nATTRIB t2 = fragment.texcoord[2];\n"
        "ATTRIB t3 = fragment.texcoord[3];\n"
        "MOV r0.rgb, t1;\nTEX r1, t2, texture[1], 2D;\nTXP r2, t3_dw, texture[2], CUBE;\nMUL r0, r1, r2;\n"
        "MOV oC0, r0;\nEND"),
       0},
      // ARB's CMP picks its second source where the first is negative, the program text's cmp
      // where it is at least 0: the last two sources change places.
      {"cmp exchanges its choices", "QZps.2.0\ncmp r0.rgb, r1.a, c1.a, c1.r\n",
       (strFragment + "TEMP r0, r1;\nPARAM c1 = program.env[1];\nCMP r0.rgb, r1.a, c1.r, c1.a;\nMOV oC0, r0;\nEND"),
       0},
  };
  for (const CGolden& g : ag) CheckGolden(GFX_API_OGL, g);
  // With the second NVIDIA option NRM is native, and partial precision gives H.
  gfx_ulFlags = 0x300000;
  // The same instruction took three lines in the NRM row above, where the flags were not set.
  const CResult r = Translate(GFX_API_OGL, "QZps.2.0\nnrm_pp r2.xyz, v0\nmul_pp_x2 r0, r2, v0\n");
  EXPECT_EQ(r.strText,
            "!!ARBfp1.0\nOPTION NV_fragment_program2;\nOPTION ARB_fog_linear;\nOUTPUT oC0 = result.color;\n"
            "TEMP r2, r0;\nATTRIB v0 = fragment.color.primary;\nNRMH r2.xyz, v0;\nMULH r0, r2, v0;\nMOV oC0, "
            "r0;\nEND");
}

TEST_F(GfxTranslatorTest, OpenGLRelativeAddressingFormsAConstantArray) {
  // This limit fixes the end of the array in the third case, where no direct constant bounds it:
  // 96 slots give 94 as the last index.
  gfx_ctMaxVertexProgramConstants = 96;
  const char* const strHeader = "!!ARBvp1.0\nADDRESS a0;\nATTRIB v1 = vertex.attrib[1];\nTEMP r0, r1;\n";
  // The array starts at the lowest relative offset and ends just below the next constant used
  // directly, and offsets are rebased to its start. Offsets 1 and 12 with a direct c20 give
  // program.env[1..19], 19 entries, and become 0 and 11. Direct constants below the start, such as
  // c1 in the first case, don't bound it.
  const CGolden ag[] = {
      {"array up to the next direct constant",
       "QZvs.1.1\nmov a0.x, v1.x\nmov r0, c[a0.x+12]\nmov r1, c[ 12 + a0.x ]\nmov oPos, c16\nmov oT0, c1\n",
       (std::string(strHeader) +
        "OUTPUT oPos = result.position;\nPARAM c16 = program.env[16];\nOUTPUT oT0 = result.texcoord[0];\n"
        "PARAM c1 = program.env[1];\nPARAM c[4] = { program.env[12..15] };\n"
        "ARL a0.x, v1.x;\nMOV r0, c[a0.x+0];\nMOV r1, c[0+a0.x];\nMOV oPos, c16;\nMOV oT0, c1;\nEND"),
       0},
      {"whole numbers: the placeholder for 1 is not the start of 12",
       "QZvs.1.1\nmov a0.x, v1.x\nmov r0, c[a0.x+1]\nmov r1, c[a0.x+12]\nmov oPos, c20\n",
       (std::string(strHeader) +
        "OUTPUT oPos = result.position;\nPARAM c20 = program.env[20];\nPARAM c[19] = { program.env[1..19] "
        "};\n"
        "ARL a0.x, v1.x;\nMOV r0, c[a0.x+0];\nMOV r1, c[a0.x+11];\nMOV oPos, c20;\nEND"),
       0},
      {"without a direct constant above, up to the last slot but one",
       "QZvs.1.1\nmov a0.x, v1.x\nmov r0, c[a0.x+90]\nmov r1, c3\n",
       (std::string(strHeader) + "PARAM c3 = program.env[3];\nPARAM c[5] = { program.env[90..94] };\n"
                                 "ARL a0.x, v1.x;\nMOV r0, c[a0.x+0];\nMOV r1, c3;\nEND"),
       0},
  };
  for (const CGolden& g : ag) CheckGolden(GFX_API_OGL, g);
}

TEST_F(GfxTranslatorTest, RegistersBeyondTheTablesFailTheTranslation) {
  // Raising is on because the tex t6 row depends on it: t6 would move to r10, which has two
  // digits.
  d3d_bForcePixelProgramVersion2 = TRUE;
  gfx_iPixelProgramVersion = 20;
  // The OpenGL tables end at c1023, r63 and number 15 for texture stages, samplers, vertex inputs
  // and oT. A macro counts with all its rows: m4x4 from c1021 would reach c1024. The twenty-digit
  // index must be refused too, not wrapped into range.
  const struct {
    GfxAPI eAPI;
    const char* strText;
  } acase[] = {
      {GFX_API_OGL, "QZps.2.0\nmov r0, c1024\n"},
      {GFX_API_OGL, "QZps.2.0\nmov r0, c99999999999999999999\n"},
      {GFX_API_OGL, "QZps.2.0\nmov r64, c0\n"},
      {GFX_API_OGL, "QZps.1.1\ntex t16\n"},
      {GFX_API_OGL, "QZps.2.0\ndcl_cube s16\n"},
      {GFX_API_OGL, "QZps.2.0\ntexld r0, t0, s99\n"},
      {GFX_API_OGL, "QZps.2.0\nmul r0, r1, v16_x2\n"},
      {GFX_API_OGL, "QZvs.1.1\nmov oT16, v0\n"},
      {GFX_API_OGL, "QZvs.1.1\nmov r0, v16\n"},
      {GFX_API_OGL, "QZvs.1.1\ncol v20\n"},
      {GFX_API_OGL, "QZvs.1.1\nm4x4 oPos, v0, c1021\n"},
      {GFX_API_OGL, "QZvs.1.1\nmov a0.x, v0.x\nmov r0, c[a0.x+1024]\n"},
      {GFX_API_D3D, "QZvs.1.1\nmov oPos, v16\n"},
      {GFX_API_D3D, "QZps.1.1\ntex t6\n"},  // raised: r10 is no one-digit register
      {GFX_API_D3D, "QZps.1.1\ntexcoord t6\n"},
      {GFX_API_D3D, "QZps.1.1\nmov r0, t9\n"},
      {GFX_API_D3D, "QZps.1.4\ntexld r16, t0\n"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strText);
    const CResult r = Translate(c.eAPI, c.strText);
    // No partial program may come back: one bad register empties the whole result.
    EXPECT_EQ(r.strText, "");
    EXPECT_NE(r.strConsole.find(" ! GPU program register out of range"), std::string::npos) << r.strConsole;
  }
  // The last registers of each table translate.
  EXPECT_NE(Translate(GFX_API_OGL, "QZvs.1.1\nm4x4 oT15, v15, c1020\nmov r63, c1023\n").strText, "");
  // Raising is still on, so t5 moves to r9, the last register with one digit.
  EXPECT_NE(Translate(GFX_API_D3D, "QZps.1.1\ntex t5\n").strText, "");
}

// ---- Fuzz ----

// Program texts of random lines built from the translator's own words, and the corpus above
// mutated byte by byte.
class CProgramGenerator {
 public:
  // All random choices draw from this one generator in call order. The same seed therefore repeats
  // the same programs with a given standard library, and one additional draw changes every program
  // after it.
  explicit CProgramGenerator(ULONG ulSeed) : pg_rng(ulSeed) {}
  std::string Program() {
    static const char* const astrHeaders[] = {"QZvs.1.1", "QZps.1.1", "QZps.1.4", "QZps.2.0", "QZvs.2.0"};
    // The argument of Pick must equal the length of the table it indexes, here and in the
    // functions below. Too large a number reads past the end, and too small a one leaves the last
    // entries unused.
    std::string str = astrHeaders[Pick(5)];
    str += "\n";
    // Gives 0 to 11 lines, so a program of nothing but its header occurs as well.
    const INDEX ctLines = Pick(12);
    for (INDEX i = 0; i < ctLines; i++) str += Line() + "\n";
    return str;
  }
  // Applies one to six edits to its own copy of the text, each at a place chosen from the length
  // the text has by then.
  std::string Mutate(std::string str) {
    const INDEX ctEdits = 1 + Pick(6);
    // The empty check guards Pick, which can't draw from a range of no values once erasing has
    // used up the text.
    for (INDEX i = 0; i < ctEdits && !str.empty(); i++) {
      const size_t iAt = size_t(Pick(INDEX(str.size())));
      switch (Pick(4)) {
        case 0:
          // Any byte may come up, zero included. Since the text is later passed as a C string, a
          // zero byte cuts the program off at that place.
          str[iAt] = char(Pick(256));
          break;
        case 1:
          str.erase(iAt, 1);
          break;
        case 2:
          str.insert(iAt, 1, "_.,+-[]1 \n"[Pick(10)]);
          break;
        default:
          // A whole operand lands at any position, also in the middle of a word or a number, which
          // yields tokens the line builder can't make.
          str.insert(iAt, Operand());
          break;
      }
    }
    return str;
  }

 private:
  // Makes a block or comment line in 5 of 16 draws and an instruction otherwise. Opening and
  // closing braces are drawn independently, so unclosed blocks and stray closing braces are part
  // of the test.
  std::string Line() {
    static const char* const astrPrefixes[] = {
        "", "", "", "OGL: ", "D3D: ", "PP1: ", "PP2: ", "XB+: ", "XB-: ", "NKD: "};
    static const char* const astrNames[] = {
        "mov",      "add",      "mul_x2",     "mul_x4_sat", "mad_d2", "mov_sat", "+mul",  "def",    "col",
        "tex",      "txp",      "texcoord",   "texld",      "texldp", "texcrd",  "phase", "dcl",    "dcl_2d",
        "dcl_cube", "dcl_rect", "dcl_volume", "m4x4",       "m3x3",   "m3x2",    "m4x3",  "m3x4",   "nrm_pp",
        "exp",      "expp",     "log",        "logp",       "rcp",    "dp3_pp",  "lrp",   "mov_x8", "add_d8"};
    switch (Pick(16)) {
      case 0:
        return "OGL {";
      case 1:
        return "D3D {";
      case 2:
        return "NKD {";
      case 3:
        return "}";
      case 4:
        return Pick(2) == 0 ? "// comment" : "# comment";
      default:
        break;
    }
    std::string str = astrPrefixes[Pick(10)];
    str += astrNames[Pick(36)];
    // From 0 to 7 operands regardless of the instruction, which covers missing operands as well as
    // more than the five that get written.
    const INDEX ctOps = Pick(8);
    for (INDEX i = 0; i < ctOps; i++) str += std::string(i == 0 ? " " : ", ") + Operand();
    return str;
  }
  // Four draws in ten give a relative constant, a decimal number or a texture target; the rest
  // give a register with optional sign, number and suffix.
  std::string Operand() {
    static const char* const astrRegs[] = {"r",    "t",    "v",   "c",   "s",   "oT",
                                           "oPos", "oFog", "oD0", "oD1", "oC0", "a0"};
    static const char* const astrSuffixes[] = {"",      "",     ".x",  ".xy",   ".rgb",
                                               ".zyxw", "_bx2", "_x2", "_bias", "_dw"};
    switch (Pick(10)) {
      case 0:
        return "c[a0.x+" + Number() + "]";
      case 1:
        return "c[ " + Number() + " + a0.x ]";
      case 2:
        return std::to_string(Pick(100)) + ".5";
      case 3:
        return Pick(2) == 0 ? "cube" : "rect";
      default:
        break;
    }
    // The second draw takes place only when the first gave no minus, so "1-" comes up in 5 of 36
    // operands and no prefix in 25 of 36.
    std::string str = Pick(6) == 0 ? "-" : Pick(6) == 0 ? "1-" : "";
    str += astrRegs[Pick(12)];
    // Appended to names that already end in a digit too, so oD0 can turn into oD03 and oPos into
    // oPos7.
    str += Number();
    str += astrSuffixes[Pick(10)];
    return str;
  }
  // Five draws in eight give 0 to 7, so that most registers are valid and translation gets past
  // them. The others go up to 1999, beyond the constant table, leave the number out, or exceed 32
  // bits.
  std::string Number() {
    switch (Pick(8)) {
      case 0:
        return std::to_string(Pick(2000));
      case 1:
        return "";
      case 2:
        return "99999999999999";
      default:
        return std::to_string(Pick(8));
    }
  }
  // Returns 0 to ct - 1. The distribution includes both bounds, hence the subtraction, and ct must
  // be at least 1.
  INDEX Pick(INDEX ct) { return INDEX(std::uniform_int_distribution<INDEX>(0, ct - 1)(pg_rng)); }
  std::mt19937 pg_rng;
};

TEST_F(GfxTranslatorTest, FuzzedProgramsTranslateOrFailWithAWarning) {
  CFuzzCrashReport fcr("GfxTranslatorTest fuzz");
  CFuzzWatchdog wd("GfxTranslatorTest fuzz", std::chrono::seconds(20));
  // The fixed seed makes a failing case come up again at the same iCase.
  CProgramGenerator pg(0x5EED30);
  gfx_ctMaxVertexProgramConstants = 256;
  for (INDEX iCase = 0; iCase < 6000; iCase++) {
    std::string str = pg.Program();
    // Odd cases are damaged byte by byte, while even ones keep a valid header and whole lines,
    // which lets them get deeper into the translation.
    if (iCase % 2 == 1) str = pg.Mutate(str);
    const GfxAPI eAPI = iCase % 3 == 0 ? GFX_API_D3D : GFX_API_OGL;
    // The settings that change the rules.
    d3d_bForcePixelProgramVersion2 = (iCase / 3) % 2;
    // The settings change at different rates, after 3, 6, 12 and 24 cases, like the digits of a
    // counter, and their pattern repeats after 96 cases.
    gfx_iPixelProgramVersion = (iCase / 6) % 2 == 0 ? 20 : 14;
    d3d_bForcePixelProgramPartialPrecision = (iCase / 12) % 2;
    // Yields 0, 0x100000, 0x200000 and 0x300000 in turn, which includes the flag values the OpenGL
    // option test uses.
    gfx_ulFlags = ULONG((iCase / 24) % 4) << 20;
    // Begin and End enclose the translation alone, so building the text and checking the result
    // are not watched.
    wd.Begin(str);
    const CResult r = Translate(eAPI, str.c_str());
    wd.End();
    // An empty result has to be explained by a warning; the searched start is common to the
    // too-short and out-of-range messages. The content of a non-empty result is not compared,
    // since random programs have no golden text: there the test asks only that the call returns.
    if (r.strText.empty()) {
      EXPECT_NE(r.strConsole.find(" ! GPU program"), std::string::npos) << str;
    }
  }
}

}  // namespace
}  // namespace gfxtest
