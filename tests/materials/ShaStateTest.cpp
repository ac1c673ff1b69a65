// Tests of the shading state as execute functions read it and as the back-end sees its draws:
// channels and their lookup, binding from buffers and client memory, the primitive cap and the
// geometry statistics, the index range bound once per draw, fog and its factors, fade, bones
// and the pixel-program version.
#include <cmath>
#include <limits>

#include "ShaTestSupport.h"
#include "graphics/DiagnosticDisplays.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"

namespace shatest {
namespace {

// Sets shading state through the sha calls, lets shaRender, a bind call or a getter act on it, and
// compares the calls that the recording back-end noted as text, or the values read back. The state
// is global, so order matters: the recorded calls are cleared just before the step under test, and
// channels are reset before a new set is described. The fixture starts a display mode and zeroes
// the batch histogram around every test. Tests that overwrite renderer globals save them first and
// put them back at their end.
class ShaStateTest : public CShaFixture {
 protected:
  void SetUp() override {
    CShaFixture::SetUp();
    StartDisplayMode();
    for (INDEX& i : prf_aiBatchHistogram) i = 0;
  }
  void TearDown() override {
    for (INDEX& i : prf_aiBatchHistogram) i = 0;
    CShaFixture::TearDown();
  }
};

IDENT Id(const char* str) { return strConvertStringToID(str); }

TEST_F(ShaStateTest, PrimitiveCapAndGeometryBuckets) {
  struct Case {
    const char* strName;
    INDEX ctMax;
    GfxPrimitive ePrim;
    INDEX ctPrims;
    const char* strDraw;  // "" when nothing is drawn
    INDEX iBucket;        // -1: no statistics
    INDEX ctTris;
  } aCases[] = {
      {"cap 0 draws nothing", 0, GFX_TRIANGLES, 10, "", -1, 0},
      {"cap 5 of 10", 5, GFX_TRIANGLES, 10, "_gfxDrawVertices(153, 5, 0)", 0, 5},
      {"cap above the count", 20, GFX_TRIANGLES, 10, "_gfxDrawVertices(153, 10, 0)", 0, 10},
      {"no cap", -1, GFX_TRISTRIP, 31, "_gfxDrawVertices(154, 31, 0)", 0, 31},
      {"32 triangles", -1, GFX_TRIANGLES, 32, "_gfxDrawVertices(153, 32, 0)", 1, 32},
      {"1023 triangles", -1, GFX_TRIFAN, 1023, "_gfxDrawVertices(155, 1023, 0)", 5, 1023},
      {"1024 triangles", -1, GFX_TRIANGLES, 1024, "_gfxDrawVertices(153, 1024, 0)", 6, 1024},
      {"a huge batch", -1, GFX_TRIANGLES, 1 << 20, "_gfxDrawVertices(153, 1048576, 0)", 6, 1 << 20},
      {"16 quads are 32 triangles", -1, GFX_QUADS, 16, "_gfxDrawVertices(156, 16, 0)", 1, 32},
      {"lines have no triangles", -1, GFX_LINES, 100, "_gfxDrawVertices(151, 100, 0)", 0, 0},
      {"points too", -1, GFX_POINTS, 0, "_gfxDrawVertices(150, 0, 0)", 0, 0},
  };
  // The rows sit on bucket edges: 31 triangles fall in bucket 0 and 32 in bucket 1, 1023 in bucket
  // 5 and 1024 in bucket 6, which also takes the huge batch. Statistics count what is drawn after
  // the cap, so 10 triangles capped at 5 add 5.
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    for (INDEX& i : prf_aiBatchHistogram) i = 0;
    rgfxClearCalls();
    sha_ctMaxPrimitives = c.ctMax;
    shaResetChannels();
    shaSetPrimitive(c.ePrim, c.ctPrims);
    shaRender();
    const std::vector<std::string> astr = rgfxCallTexts({"_gfxDrawVertices", "_gfxDrawIndices"});
    if (c.strDraw[0] == 0) {
      EXPECT_TRUE(astr.empty());
    } else {
      EXPECT_EQ(astr, std::vector<std::string>{c.strDraw});
    }
    // The histogram holds pairs: the even entry sums triangles and the odd one counts batches.
    // Lines and points add no triangles, so only the odd entry tells their batch from the cap of
    // 0, where nothing is counted at all.
    for (INDEX i = 0; i < 7; i++) {
      EXPECT_EQ(prf_aiBatchHistogram[2 * i], i == c.iBucket ? c.ctTris : 0) << i;
      EXPECT_EQ(prf_aiBatchHistogram[2 * i + 1], i == c.iBucket ? 1 : 0) << i;
    }
  }
  sha_ctMaxPrimitives = -1;
}

TEST_F(ShaStateTest, AnIndexedDrawBindsItsIndexRangeOnceOverTwoPasses) {
  struct Case {
    GfxUsageType eIndex;
    const char* strBind;
  } aCases[] = {{GFX_UWORD, "_gfxIndexBuffer(7, 10, 30)"}, {GFX_ULONG, "_gfxIndexBuffer(7, 5, 15)"}};
  // Offset and size are given in bytes but bound in indices: 20 and 60 bytes become 10 and 30 with
  // two-byte indices, 5 and 15 with four-byte ones. The 10 vertices in the draw come from the
  // positions, 120 bytes at stride 12.
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.eIndex);
    rgfxClearCalls();
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 3, GFX_FLOAT3, 0, 120, 12, IDENT{});
    shaSetChannel(SHA_INDEX, 7, c.eIndex, 20, 60, 0, IDENT{});
    shaSetPrimitive(GFX_TRIANGLES, 10);
    EXPECT_TRUE(shaIsChannelSet(SHA_INDEX));
    shaRender();
    // The first render uses up the index channel, yet the second pass must still draw indexed and
    // without another bind. A multi-pass shader relies on this, as it sets its indices once.
    EXPECT_FALSE(shaIsChannelSet(SHA_INDEX));
    shaRender();  // the second pass
    EXPECT_EQ(rgfxCallTexts({"_gfxIndexBuffer", "_gfxDrawIndices", "_gfxDrawVertices"}),
              (std::vector<std::string>{c.strBind, "_gfxDrawIndices(153, 10, 10, 0)", "_gfxDrawIndices(153, 10, 10, 0)"}));
  }
  // Indices in client memory: the offset is their address.
  static const UWORD _auw[6] = {0, 1, 2, 2, 1, 3};
  rgfxClearCalls();
  shaResetChannels();
  shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, 0, 48, 12, IDENT{});
  // Buffer 0 marks client memory. The 12 bytes make 6 indices, and the 48 bytes of positions make
  // the 4 vertices in the expected draw.
  shaSetChannel(SHA_INDEX, 0, GFX_UWORD, ShaOffset(_auw), 12, 2, IDENT{});
  shaSetPrimitive(GFX_TRIANGLES, 2);
  shaRender();
  EXPECT_EQ(rgfxCallTexts({"_gfxIndexArray", "_gfxDrawIndices"}),
            (std::vector<std::string>{"_gfxIndexArray(ptr, 6, 137)", "_gfxDrawIndices(153, 2, 4, 0)"}));
}

TEST_F(ShaStateTest, ChannelsAreFoundByNameAndResetKeepsBuffersOffsetsAndStrides) {
  shaResetChannels();
  // Two channels share a name, and the higher one is set first. The lookup must answer
  // SHA_TEXCOORD1, so it goes by channel order and not by the order of setting.
  shaSetChannel(SHA_TEXCOORD3, 4, GFX_FLOAT2, 16, 80, 8, Id("Detail"));
  shaSetChannel(SHA_TEXCOORD1, 5, GFX_FLOAT2, 8, 80, 8, Id("Detail"));
  shaSetChannel(SHA_COLOR2, 6, GFX_UBYTE4N, 0, 0, 4, Id("Paint"));  // size 0: unset
  shaSetChannel(SHA_COLOR4, 6, GFX_UBYTE4N, 0, 40, 4, Id("Dirt"));
  struct Case {
    const char* strName;
    ShaChannel eChannel;
  } aCases[] = {{"Detail", SHA_TEXCOORD1}, {"Paint", SHA_POSITION}, {"Dirt", SHA_COLOR4}, {"Other", SHA_POSITION}};
  // SHA_POSITION doubles as the "not found" answer, so a caller can't tell a missing name from the
  // position channel. "Paint" gets it because a channel of size 0 doesn't take part in the lookup.
  for (const Case& c : aCases) {
    EXPECT_EQ(shaGetChannel(Id(c.strName)), c.eChannel) << c.strName;
  }
  EXPECT_EQ(shaGetChannel(IDENT{}), SHA_POSITION);
  EXPECT_TRUE(shaIsChannelSet(SHA_TEXCOORD3));
  EXPECT_FALSE(shaIsChannelSet(SHA_COLOR2));
  // Out of range: unset, and no lookup finds it.
  EXPECT_FALSE(shaIsChannelSet(ShaChannel(23)));
  EXPECT_FALSE(shaIsChannelSet(SHA_CHANNEL_NONE));

  shaResetChannels();
  EXPECT_EQ(shaGetChannel(Id("Detail")), SHA_POSITION);
  EXPECT_FALSE(shaIsChannelSet(SHA_TEXCOORD3));
  // The -1 values differ from all the expected results, so an output that the call fails to write
  // shows up.
  ShaOffset iOffset = -1;
  INDEX slSize = -1, slStride = -1;
  GfxUsageType eUsage = GFX_FLOAT;
  // The reset clears name, size and usage, and a size of 0 is what makes the channel unset. Buffer
  // 4, offset 16 and stride 8 survive it.
  EXPECT_EQ(shaGetChannelBuffer(SHA_TEXCOORD3, iOffset, slSize, eUsage, slStride), 4);
  EXPECT_EQ(iOffset, 16);
  EXPECT_EQ(slSize, 0);
  EXPECT_EQ(eUsage, GfxUsageType(0));
  EXPECT_EQ(slStride, 8);
}

TEST_F(ShaStateTest, BindingAChannelUsesItsBufferOrTheCallersMemory) {
  static const FLOAT _af[12] = {};
  shaResetChannels();
  shaSetChannel(SHA_NORMAL, 9, GFX_FLOAT3, 24, 36, 12, IDENT{});
  shaSetChannel(SHA_TEXCOORD0, 0, GFX_FLOAT2, ShaOffset(_af), 48, 8, IDENT{});
  rgfxClearCalls();
  shaBindChannel(1, SHA_NORMAL);
  shaBindChannel(3, SHA_TEXCOORD0);
  shaBindChannel(2, SHA_COLOR0);  // unset: nothing
  shaBindChannel(4, ShaChannel(40));
  EXPECT_EQ(rgfxCallTexts({"_gfxBindVertexBuffer", "_gfxBindVertexArray"}),
            (std::vector<std::string>{"_gfxBindVertexBuffer(1, 9, 135, 24, 36, 12)",
                                      "_gfxBindVertexArray(3, ptr, 134, 48, 8)"}));
}

TEST_F(ShaStateTest, PositionsSetTheVertexCountAndAStrideBelowOneIsRefused) {
  shaResetChannels();
  shaSetChannel(SHA_POSITION, 1, GFX_FLOAT3, 0, 100, 12, IDENT{});  // 8 whole vertices
  shaSetChannel(SHA_INDEX, 2, GFX_UWORD, 0, 12, 0, IDENT{});
  shaSetPrimitive(GFX_TRIANGLES, 2);
  conBeginCapture();
  // Both strides are refused, but the log must hold a single breach: it is reported once, not per
  // call.
  for (INDEX slStride : {0, -4}) {
    shaSetChannel(SHA_POSITION, 1, GFX_FLOAT3, 0, 100, slStride, IDENT{});
  }
  const std::string strLog = textest::EndCapture();
  EXPECT_EQ(textest::CountOf(strLog, "Guard breach in shaSetChannel"), 1) << strLog;
  rgfxClearCalls();
  shaRender();
  // The refused calls changed nothing: the draw still has 8 vertices, from 100 bytes at stride 12
  // with 4 bytes left over.
  EXPECT_EQ(rgfxCallTexts({"_gfxDrawIndices"}), (std::vector<std::string>{"_gfxDrawIndices(153, 2, 8, 0)"}));
  ShaOffset iOffset;
  INDEX slSize, slStride;
  GfxUsageType eUsage;
  shaGetChannelBuffer(SHA_POSITION, iOffset, slSize, eUsage, slStride);
  EXPECT_EQ(slStride, 12);
}

TEST_F(ShaStateTest, FogKeepsItsEndPastItsStartAndFollowsTheRenderersSetting) {
  const BOOL bFog = efx_bFog, bBlending = _gfx_bBlending;
  efx_bFog = TRUE;
  _gfx_bBlending = FALSE;
  // The end lies before the start, so it is moved to 0.01 past it, giving 100 to 100.01. Equal
  // ends would make the fog slope a division by zero.
  shaEnableFog(0x123456, 100.0f, 50.0f);
  EXPECT_TRUE(shaIsFogEnabled());
  rgfxClearCalls();
  const Vector4f v = shaGetFogFactors();
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(rgfxCallTexts({"_gfxFogRange"}), (std::vector<std::string>{"_gfxFogRange(100, 100.01)"}));
  // Off while the renderer's fog is off; three zeros switch it back on with what was stored.
  efx_bFog = FALSE;
  // The call leaves fog off but still stores its colour and range. The call with three zeros below
  // brings back exactly these: 1 to 2 and colour 255.
  shaEnableFog(0xFF, 1.0f, 2.0f);
  EXPECT_FALSE(shaIsFogEnabled());
  efx_bFog = TRUE;
  shaEnableFog(0, 0.0f, 0.0f);
  EXPECT_TRUE(shaIsFogEnabled());
  rgfxClearCalls();
  shaGetFogFactors();
  EXPECT_EQ(rgfxCallTexts({"_gfxFogRange", "_gfxFogColor"}),
            (std::vector<std::string>{"_gfxFogRange(1, 2)", "_gfxFogColor(255)"}));
  {
    CSuspendFog sf;
    EXPECT_FALSE(shaIsFogEnabled());
    {
      CSuspendFog sfInner;  // fog already off: stays off after it
    }
    // The inner object found fog off and restored that, so only the end of the outer one turns fog
    // on again.
    EXPECT_FALSE(shaIsFogEnabled());
  }
  EXPECT_TRUE(shaIsFogEnabled());
  shaDisableFog();
  EXPECT_FALSE(shaIsFogEnabled());
  rgfxClearCalls();
  EXPECT_EQ(shaGetFogFactors().w, 1.0f);
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxDisableFog()"}));
  efx_bFog = bFog;
  _gfx_bBlending = bBlending;
}

TEST_F(ShaStateTest, FogFactorsFollowTheBlendingState) {
  const BOOL bFog = efx_bFog;
  efx_bFog = TRUE;
  shaEnableFog(0x445566, 10.0f, 30.0f);
  // The fog colour is the one that leaves the destination unchanged under the blend. Doubled
  // modulation needs mid-grey (8355711 is 0x7F7F7F), plain modulation white, and adding or
  // inverse-colour blends black. Without blending it is the colour set, 0x445566.
  struct Case {
    BOOL bBlending;
    GfxBlend eSrc, eDst;
    const char* strColor;  // null: the vertex program computes fog
  } aCases[] = {
      {FALSE, GFX_SRC_ALPHA, GFX_INV_SRC_ALPHA, "_gfxFogColor(4478310)"},
      {TRUE, GFX_DST_COLOR, GFX_SRC_COLOR, "_gfxFogColor(8355711)"},
      {TRUE, GFX_DST_COLOR, GFX_ZERO, "_gfxFogColor(16777215)"},
      {TRUE, GFX_ZERO, GFX_SRC_COLOR, "_gfxFogColor(16777215)"},
      {TRUE, GFX_ONE, GFX_ONE, "_gfxFogColor(0)"},
      {TRUE, GFX_SRC_ALPHA, GFX_ONE, "_gfxFogColor(0)"},
      {TRUE, GFX_ZERO, GFX_INV_SRC_COLOR, "_gfxFogColor(0)"},
      {TRUE, GFX_SRC_ALPHA, GFX_INV_SRC_ALPHA, nullptr},
      {TRUE, GFX_ONE, GFX_ZERO, nullptr},
  };
  const BOOL bBlending = _gfx_bBlending;
  const GfxBlend eSrc = _gfx_eBlendSrc, eDst = _gfx_eBlendDst;
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << c.bBlending << " " << c.eSrc << " " << c.eDst);
    _gfx_bBlending = c.bBlending;
    _gfx_eBlendSrc = c.eSrc;
    _gfx_eBlendDst = c.eDst;
    rgfxClearCalls();
    const Vector4f v = shaGetFogFactors();
    if (c.strColor != nullptr) {
      EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxFogRange(10, 30)", "_gfxEnableFog()", c.strColor}));
      // With y at 0 and w at 1 the program's own factor is 1 at any distance, so fog isn't applied
      // twice.
      EXPECT_EQ(v.x, 1.0f);
      EXPECT_EQ(v.y, 0.0f);
      EXPECT_EQ(v.w, 1.0f);
    } else {
      EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxFogRange(10, 30)", "_gfxDisableFog()"}));
      // 1 at the start, 0 at the end.
      EXPECT_EQ(v.x, 0.0f);
      // The factor is linear in distance, y * d + w. For the range 10 to 30, y is -1/20 and w is
      // 1.5, which gives 1 at 10 and 0 at 30.
      EXPECT_FLOAT_EQ(v.y * 10.0f + v.w, 1.0f);
      EXPECT_FLOAT_EQ(v.y * 30.0f + v.w, 0.0f);
    }
  }
  _gfx_bBlending = bBlending;
  _gfx_eBlendSrc = eSrc;
  _gfx_eBlendDst = eDst;
  efx_bFog = bFog;
}

TEST_F(ShaStateTest, FadeIsClampedAndTheConstantColourKept) {
  struct Case {
    FLOAT fIn, fOut;
  } aCases[] = {{0.25f, 0.25f},
                {-1.0f, 0.0f},
                {7.0f, 1.0f},
                {std::numeric_limits<FLOAT>::quiet_NaN(), 0.0f},
                {std::numeric_limits<FLOAT>::infinity(), 1.0f}};
  // NaN fails every comparison, so a clamp has to be written to catch it; here it must come out as
  // 0.
  for (const Case& c : aCases) {
    shaSetFadeFactor(c.fIn);
    EXPECT_EQ(shaGetFadeFactor(), c.fOut) << c.fIn;
  }
  shaSetConstantColor(0x80FF0000);
  EXPECT_EQ(shaGetConstantColor(), 0x80FF0000u);
}

TEST_F(ShaStateTest, BonesAreBoundThreeConstantsEach) {
  EXPECT_EQ(shaGetWeightsPerVertex(), 0);
  Matrix34f am[2] = {Matrix34f::Identity(), Matrix34f::Identity()};
  // Makes the second matrix differ from the first, so uploading one matrix twice would fail the
  // byte comparison.
  am[1].m03 = 5.0f;
  // No bones means no weights, even though 4 are passed.
  shaBoneMatrices(am, 0, 4);
  EXPECT_EQ(shaGetWeightsPerVertex(), 0);
  shaBoneMatrices(am, 2, 4);
  EXPECT_EQ(shaGetWeightsPerVertex(), 4);
  rgfxClearCalls();
  shaBindBoneMatrices(17);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxVertexProgramConstants");
  ASSERT_EQ(agc.size(), 1u);
  // Two matrices of three constants each make 6, starting at register 17.
  EXPECT_EQ(agc[0].gc_strArgs, "17, 6, ptr");
  ASSERT_EQ(agc[0].gc_aaubData.size(), 1u);
  // Must stop the test on a mismatch, as the memcmp below reads sizeof(am) bytes from the recorded
  // data.
  ASSERT_EQ(agc[0].gc_aaubData[0].size(), sizeof(am));
  EXPECT_EQ(memcmp(agc[0].gc_aaubData[0].data(), am, sizeof(am)), 0);
  shaBoneMatrices(nullptr, 0, 2);
  EXPECT_EQ(shaGetWeightsPerVertex(), 0);
}

TEST_F(ShaStateTest, PixelProgramVersionIsCappedOnlyOnDirect3D) {
  const GfxAPI eAPI = gfx_eCurrentAPI;
  const INDEX iVersion = gfx_iPixelProgramVersion, iMax = gfx_iMaxAllowedPixProgVer;
  gfx_iPixelProgramVersion = 20;
  gfx_iMaxAllowedPixProgVer = 14;
  // Under Direct3D the lower of 20 and 14 is reported; under OpenGL the limit of 14 is ignored.
  gfx_eCurrentAPI = GFX_API_D3D;
  EXPECT_EQ(shaGetPixelProgramVersion(), 14);
  gfx_eCurrentAPI = GFX_API_OGL;
  EXPECT_EQ(shaGetPixelProgramVersion(), 20);
  gfx_eCurrentAPI = eAPI;
  gfx_iPixelProgramVersion = iVersion;
  gfx_iMaxAllowedPixProgVer = iMax;
}

TEST_F(ShaStateTest, ForcedShaderIsReadBack) {
  CShader* psh = NewShader();
  CDefaultShaderArgs dsa;
  EXPECT_EQ(shaGetForcedShader(), nullptr);
  shaForceShader(psh, &dsa);
  EXPECT_EQ(shaGetForcedShader(), psh);
  EXPECT_EQ(shaGetForcedShaderArgs(), &dsa);
  // A null shader drops the arguments too, even when some are passed. It also unhooks dsa before
  // this local goes out of scope, which happens before TearDown runs.
  shaForceShader(nullptr, &dsa);
  EXPECT_EQ(shaGetForcedShader(), nullptr);
  EXPECT_EQ(shaGetForcedShaderArgs(), nullptr);
  EXPECT_EQ(shaGetOriginalMaterial(), nullptr);
}

}  // namespace
}  // namespace shatest
