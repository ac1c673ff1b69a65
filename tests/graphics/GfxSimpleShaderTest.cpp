// Tests of the simple shaders on the recording back-end: the program texts as the back-end gets
// them, the entry and texture-coordinate scale each shader binds per API and texture, the
// model-view-projection constants, the constant colour and the normalization cube map.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Memory.h"
#include "GfxTestSupport.h"

namespace gfxtest {
namespace {

using GfxSimpleShaderTest = CGfxFixture;

// m4x4 takes the matrix from c1 to c4, and the textured vertex programs scale v2 by c5. These are
// the five registers the later tests see uploaded as 20 floats.
const char* const V1 = "QZvs.1.1 \ndef  c0,   0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmov  oFog, c0.x \n";
const char* const V2 =
    "QZvs.1.1 \ncol   v3 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmov  oD0,  v3 \nmov  oFog, "
    "c0.x \n";
const char* const V3 =
    "QZvs.1.1 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmul  oT0,  v2, c5 \nmov  oFog, c0.x \n";
const char* const V4 =
    "QZvs.1.1 \ncol   v3 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmul  oT0,  v2, c5 \nmov  "
    "oD0,  v3 "
    "\nmov  oFog, c0.x \n";
const char* const P1 = "QZps.1.1 \nmov  r0, c0 \n";
const char* const P2 = "QZps.1.1 \nmov  r0, v0 \n";
const char* const P3 = "QZps.1.1 \ntex  t0  \nmul  r0, t0, c0 \n";
const char* const P4 = "QZps.1.1 \ntex  t0  \nmul  r0, t0, v0 \n";
// P5 and P6 differ from P3 and P4 only by the rect marker on t0. The vertex side needs no
// rectangle variant of its own, because the scale in c5 does that work.
const char* const P5 = "QZps.1.1 \ntex  t0, rect   \nmul  r0, t0, c0 \n";
const char* const P6 = "QZps.1.1 \ntex  t0, rect   \nmul  r0, t0, v0 \n";

// Reads the first data block recorded with a call back as floats. The bytes are copied because
// reading floats through a byte pointer would break the aliasing rules. The block must hold a
// whole number of floats, and at(0) throws when the call recorded none.
std::vector<FLOAT> FloatsOf(const CGfxCall& gc) {
  const std::vector<UBYTE>& aub = gc.gc_aaubData.at(0);
  std::vector<FLOAT> af(aub.size() / 4);
  std::memcpy(af.data(), aub.data(), aub.size());
  return af;
}

TEST_F(GfxSimpleShaderTest, DisplayModeCreatesTheSixProgramPairsFromTheExactTexts) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxCreateProgram");
  // The order is the entry order, vertex program then pixel program, from entry 0 to entry 5. V3
  // and V4 stand twice because the rectangle entries 4 and 5 reuse the vertex texts of entries 2
  // and 3, yet still get programs of their own.
  const std::vector<std::pair<const char*, int>> aExpected = {
      {V1, 1}, {P1, 0}, {V2, 1}, {P2, 0}, {V3, 1}, {P3, 0},
      {V4, 1}, {P4, 0}, {V3, 1}, {P5, 0}, {V4, 1}, {P6, 0},
  };
  ASSERT_EQ(agc.size(), aExpected.size());
  for (size_t i = 0; i < agc.size(); i++) {
    EXPECT_EQ(agc[i].gc_strArgs,
              "\"" + std::string(aExpected[i].first) + "\", " + std::to_string(aExpected[i].second))
        << i;
  }
  // Every line ends with a blank before its line feed.
  for (const char* str : {V1, V2, V3, V4, P1, P2, P3, P4, P5, P6}) {
    for (const char* pch = std::strchr(str, '\n'); pch != nullptr; pch = std::strchr(pch + 1, '\n')) {
      EXPECT_EQ(pch[-1], ' ') << str;
    }
  }
  // The stop deletes all twelve; a later start makes them again.
  gfxStopDisplayMode();
  EXPECT_EQ(_gfx_avppPrograms.Count(), 0);
  rgfxClearCalls();
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  EXPECT_EQ(rgfxCallsOf("_gfxCreateProgram").size(), 12u);
  EXPECT_EQ(_gfx_avppPrograms.Count(), 12);
}

TEST_F(GfxSimpleShaderTest, EachShaderBindsItsEntryAndTextureScalePerApi) {
  struct Case {
    const char* strName;
    GfxAPI eAPI;
    ULONG ulFlags;
    SLONG slWidth, slHeight;  // the texture on unit 0; 0: none bound
    GfuSimpleShader eShader;
    INDEX iEntry;
    FLOAT fScaleU, fScaleV;
  };
  const Case aCases[] = {
      {"position", GFX_API_OGL, 0, 320, 240, GFU_SHD_POS, 0, 1, 1},
      {"position and colour", GFX_API_OGL, 0, 320, 240, GFU_SHD_POS_COL, 1, 1, 1},
      {"rectangle under OpenGL", GFX_API_OGL, 0, 320, 240, GFU_SHD_POS_TEX, 4, 320, 240},
      {"rectangle under Direct3D", GFX_API_D3D, 0, 320, 240, GFU_SHD_POS_TEX, 4, 1, 1},
      {"rectangle with colour", GFX_API_OGL, 0, 320, 240, GFU_SHD_POS_TEX_COL, 5, 320, 240},
      {"power of two", GFX_API_OGL, 0, 256, 256, GFU_SHD_POS_TEX, 2, 1, 1},
      {"any size allowed", GFX_API_OGL, GFXF_NPOTTEXTURES, 320, 240, GFU_SHD_POS_TEX, 2, 1, 1},
      {"any size allowed with colour", GFX_API_SWR, GFXF_NPOTTEXTURES, 320, 240, GFU_SHD_POS_TEX_COL, 3, 1,
       1},
      {"no texture bound", GFX_API_OGL, 0, 0, 0, GFU_SHD_POS_TEX, 2, 1, 1},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    // The mode change below asks for GFX_API_SWR in every case. The API and flags that the shader
    // code sees come from this configuration, so it has to be set first.
    rgfxConfig().rgc_eAPI = c.eAPI;
    rgfxConfig().rgc_ulFlags = c.ulFlags;
    // Each case expects handles counted from 1 again, so a repeated mode change must refill the
    // program table from its first slot.
    gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
    ASSERT_EQ(gfx_eCurrentAPI, c.eAPI);
    const SLONG hTexture = c.slWidth > 0 ? _gfxCreateTexture(c.slWidth, c.slHeight, 1, 0, GFX_RGBA8) : 0;
    // The shader choice depends on the texture bound to unit 0, so the binding must come before
    // gfuUseSimpleShader. Handle 0 stands for no texture.
    _gfxBindTexture(0, hTexture);
    rgfxClearCalls();
    // For 320x240 under OpenGL the texture is a rectangle, so GFU_SHD_POS_TEX moves from entry 2
    // to entry 4, handles 9 and 10, and the scale is 320 and 240. Direct3D takes the same entry
    // with scale 1. With GFXF_NPOTTEXTURES the same size stays on entry 2, handles 5 and 6.
    gfuUseSimpleShader(c.eShader);
    EXPECT_EQ(gfu_eCurrentSimpleShader, c.eShader);
    // Programs were created entry by entry, vertex then pixel: handles 2e + 1 and 2e + 2.
    EXPECT_EQ(rgfxCallTexts({"_gfxBindVertexProgram", "_gfxBindPixelProgram"}),
              (std::vector<std::string>{"_gfxBindVertexProgram(" + std::to_string(2 * c.iEntry + 1) + ")",
                                        "_gfxBindPixelProgram(" + std::to_string(2 * c.iEntry + 2) + ")"}));
    const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxVertexProgramConstants");
    ASSERT_EQ(agc.size(), 1u);
    // The upload starts at register c1 and covers five registers, hence the 20 floats. The last
    // four of them are c5.
    EXPECT_EQ(agc[0].gc_strArgs, "1, 5, ptr");
    const std::vector<FLOAT> af = FloatsOf(agc[0]);
    ASSERT_EQ(af.size(), 20u);
    EXPECT_EQ(std::vector<FLOAT>(af.begin() + 16, af.end()),
              (std::vector<FLOAT>{c.fScaleU, c.fScaleV, 1, 1}));
  }
}

TEST_F(GfxSimpleShaderTest, ConstantsHoldTheModelViewProjectionRowsFromTheMatrixCache) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  // A scale by 2 that leaves w alone. With the model's translation of 1, 2, 3 in the last column,
  // the rows of the product end in 2, 4 and 6. This also pins the order of the factors: multiplied
  // the other way, the translation would stay 1, 2, 3.
  _gfx_mAdjustedProjection = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  _gfx_mCurrentView = Matrix34f::Identity();
  _gfx_mCurrentModel = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
  // Clears the bits that mark matrices as cached; otherwise an older product could be uploaded in
  // place of the new one.
  _gfx_ulCachedMatrices = 0;
  rgfxClearCalls();
  gfuUseSimpleShader(GFU_SHD_POS);
  std::vector<FLOAT> af = FloatsOf(rgfxCallsOf("_gfxVertexProgramConstants").at(0));
  EXPECT_EQ(std::vector<FLOAT>(af.begin(), af.begin() + 16),
            (std::vector<FLOAT>{2, 0, 0, 2, 0, 2, 0, 4, 0, 0, 2, 6, 0, 0, 0, 1}));
  EXPECT_EQ(_gfx_ulCachedMatrices & 0x6, 0x6u);
  // With the cache bits set the cached product is used as it is.
  _gfx_mCachedMVP = Matrix44f::Identity();
  rgfxClearCalls();
  // The identity put into the cache disagrees with the matrices set above, so getting it back
  // proves that the product was not worked out again.
  gfuUseSimpleShader(GFU_SHD_POS_COL);
  af = FloatsOf(rgfxCallsOf("_gfxVertexProgramConstants").at(0));
  EXPECT_EQ(std::vector<FLOAT>(af.begin(), af.begin() + 16),
            (std::vector<FLOAT>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  // Values outside the four shaders bind nothing.
  rgfxClearCalls();
  gfuUseSimpleShader(GfuSimpleShader(4));
  gfuUseSimpleShader(GfuSimpleShader(-1));
  EXPECT_TRUE(rgfxCalls().empty());
  EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS_COL);
}

TEST_F(GfxSimpleShaderTest, ConstantColorSetsPixelConstantZeroAsRedGreenBlueAlpha) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  // A COLOR holds alpha in the top byte, then red, green and blue, while the register wants alpha
  // last. For 0x40102030 alpha is 0x40 = 64 and red is 0x10 = 16, giving 16, 32, 48, 64, each over
  // 255.
  const struct {
    COLOR col;
    std::vector<FLOAT> af;
  } aCases[] = {
      {0x80FF0000u, {1.0f, 0.0f, 0.0f, 128.0f / 255.0f}},
      {0xFF00FF00u, {0.0f, 1.0f, 0.0f, 1.0f}},
      {0x000000FFu, {0.0f, 0.0f, 1.0f, 0.0f}},
      {0x40102030u, {16.0f / 255.0f, 32.0f / 255.0f, 48.0f / 255.0f, 64.0f / 255.0f}},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.col);
    rgfxClearCalls();
    gfuConstantColor(c.col);
    const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxPixelProgramConstants");
    ASSERT_EQ(agc.size(), 1u);
    EXPECT_EQ(agc[0].gc_strArgs, "0, 1, ptr");
    EXPECT_EQ(FloatsOf(agc[0]), c.af);
    EXPECT_EQ(gfu_colCurrentConstant, c.col);
  }
  EXPECT_NEAR(128.0f / 255.0f, 0.50196f, 1e-5f);
}

TEST_F(GfxSimpleShaderTest, NormalizationCubeMapTexelsPointAtThemselves) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  rgfxClearCalls();
  const SLONG hCube = gfuGenerateNormalizationCubeMap(64);
  ASSERT_NE(hCube, 0);
  EXPECT_TRUE(gfxIsCubemapTexture(hCube));
  EXPECT_EQ(rgfxCallTexts({"_gfxCreateTexture"}),
            (std::vector<std::string>{"_gfxCreateTexture(64, 0, 0, 0, 220)"}));
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxUploadTexture");
  ASSERT_EQ(agc.size(), 6u);
  auto Texel = [&](INDEX iFace, INDEX iRow, INDEX iColumn) {
    ULONG ul;
    std::memcpy(&ul, agc[iFace].gc_aaubData.at(0).data() + 4 * (iRow * 64 + iColumn), 4);
    return ul;
  };
  // 131 and 124 are 127.5 plus and minus about 4, that is 127.5 / 32: texel 31 counts as one step
  // of 32 away from the centre. The major component is almost 1 in size and rounds to 255 or 0.
  EXPECT_EQ(Texel(0, 31, 31), 0x00FF8383u);  // east: 255, 131, 131
  EXPECT_EQ(Texel(2, 31, 31), 0x007CFF7Cu);  // ceil: 124, 255, 124
  EXPECT_EQ(Texel(5, 31, 31), 0x00838300u);  // south: 131, 131, 0
  // Each face's texels point along its axis: the largest component has the face's sign.
  const INDEX aiAxis[6] = {0, 0, 1, 1, 2, 2};
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    const std::string strFace = std::to_string(iFace);
    EXPECT_EQ(agc[iFace].gc_strArgs,
              std::to_string(hCube) + ", ptr, 221, 0, 15, " + strFace + ", " + strFace);
    for (INDEX y = 0; y < 64; y++) {
      for (INDEX x = 0; x < 64; x++) {
        const ULONG ul = Texel(iFace, y, x);
        ASSERT_EQ(ul >> 24, 0u) << "alpha, face " << iFace;
        const FLOAT af[3] = {FLOAT((ul >> 16) & 0xFF) / 127.5f - 1.0f,
                             FLOAT((ul >> 8) & 0xFF) / 127.5f - 1.0f, FLOAT(ul & 0xFF) / 127.5f - 1.0f};
        // Rounding to bytes moves a component by up to 0.004, so the length cannot be expected to
        // be exactly 1.
        ASSERT_NEAR(std::sqrt(af[0] * af[0] + af[1] * af[1] + af[2] * af[2]), 1.0f, 0.02f);
        const FLOAT fMajor = af[aiAxis[iFace]];
        // Towards the border of a face two components come close to equal, and byte rounding may
        // swap their order; the slack allows for that.
        ASSERT_GE(std::fabs(fMajor) + 0.01f, std::fabs(af[(aiAxis[iFace] + 1) % 3]));
        ASSERT_EQ(fMajor > 0, iFace % 2 == 0) << iFace << " " << x << " " << y;
      }
    }
  }
  // A texture the back-end cannot make gives 0 and nothing uploaded.
  rgfxClearCalls();
  rgfxConfig().rgc_bFailTextures = TRUE;
  EXPECT_EQ(gfuGenerateNormalizationCubeMap(64), 0);
  EXPECT_TRUE(rgfxCallsOf("_gfxUploadTexture").empty());
  // So does memory that runs out: the texture is given back.
  rgfxConfig().rgc_bFailTextures = FALSE;
  rgfxClearCalls();
  memSetFailAfter(1);
  EXPECT_EQ(gfuGenerateNormalizationCubeMap(64), 0);
  memSetFailAfter(-1);
  EXPECT_TRUE(rgfxCallsOf("_gfxUploadTexture").empty());
  // One deletion shows that the texture had already been created when the memory ran out.
  EXPECT_EQ(rgfxCallsOf("_gfxDeleteTexture").size(), 1u);
}

TEST_F(GfxSimpleShaderTest, WithoutADisplayModeNothingIsBoundToARealProgram) {
  // The do-nothing back-end: the calls go nowhere and change nothing but the current shader.
  gfuUseSimpleShader(GFU_SHD_POS_TEX);
  gfuConstantColor(0xFF123456u);
  EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS_TEX);
  EXPECT_EQ(_gfx_hCurrentVertexProgram, 0);
  EXPECT_TRUE(rgfxCalls().empty());
  gfuDeleteSimpleShaders();  // no programs: nothing to delete
  EXPECT_TRUE(rgfxCalls().empty());
}

}  // namespace
}  // namespace gfxtest
