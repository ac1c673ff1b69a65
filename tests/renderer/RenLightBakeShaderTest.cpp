// The inverse shader: its state, arguments and service, and how one draw in light-map space
// behaves: drawn when it has positions, normals and UVs; refused for other arguments, a missing
// UV map or indices of another width; warned about when its UVs leave the light map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "RenLightBakeSupport.h"
#include "graphics/GfxSlots.h"
#include "materials/ShadingState.h"

namespace {

using namespace DrovaneEngine;

// Runs fn with the console captured and copies each line into a std::string, so the result no
// longer depends on the engine's string array.
std::vector<std::string> Capture(const std::function<void()>& fn) {
  conBeginCapture();
  fn();
  CStringArray astr = conEndCapture();
  std::vector<std::string> v;
  for (INDEX i = 0; i < astr.Count(); i++) v.emplace_back(astr[i].c_str());
  return v;
}
// Counts strings, not occurrences: a line holding the text twice still adds 1, because the
// comparison yields 0 or 1 per string.
INDEX CountContaining(const std::vector<std::string>& astr, const char* strPart) {
  INDEX ct = 0;
  for (const std::string& str : astr) ct += str.find(strPart) != std::string::npos;
  return ct;
}

// A pixel program that counts the texels it is called for and marks them.
INDEX _ctTexels = 0;
// The OR sets only the top byte and keeps the lower 24 bits. On a map cleared to 0 a drawn texel
// therefore reads exactly 0xFF000000, and an untouched one stays 0.
void CountTexel() {
  _ctTexels++;
  swl_pulPortColor[swl_iPixel] |= 0xFF000000;
}

// Each case calls Describe and then Execute. Describe binds the channels, the model matrix, the
// light map and a zeroed counter; Execute makes the draw from them. The vertex data are members
// because the channels hold their addresses until the draw.
class RenLightBakeShader : public lbtest::CLightBakeTest {
 protected:
  // A unit quad in client memory: positions, normals and UVs (channel "LightMap" unless asked).
  std::vector<Vector3f> s_avPositions{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
  std::vector<Vector3f> s_avNormals{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  // The UVs run from corner to corner of the map, so the quad covers all 8 x 8 = 64 texels
  // whatever its size in the world.
  std::vector<Vector2f> s_avUVs{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // Two triangles that share the edge between vertices 1 and 2. A count of exactly 64 also shows
  // that no texel along that edge is drawn twice.
  std::vector<UWORD> s_auw{0, 2, 1, 1, 2, 3};
  std::vector<ULONG> s_aul{0, 2, 1, 1, 2, 3};
  std::vector<ULONG> s_aulMap = std::vector<ULONG>(8 * 8, 0);

  // The channels hold addresses inside this fixture's vectors, so they are reset before those
  // vectors are destroyed. The base class comes last, as it may stop the shaders.
  void TearDown() override {
    shaResetChannels();
    swlCurrentCanvas(nullptr, nullptr, 0, 0);
    lbtest::CLightBakeTest::TearDown();
  }
  void Describe(GfxUsageType eIndices = GFX_UWORD, BOOL bNormals = TRUE, const char* strUVMap = "LightMap",
                ShaChannel eUV = SHA_TEXCOORD2) {
    // Clears what an earlier case bound. Without this, the case without normals would still find
    // the normals of the case before it.
    shaResetChannels();
    // Sizes are in bytes: 4 vertices of 12 bytes make 48, and the UVs below are 4 of 8, making 32.
    // Only the UV channel carries a name, which is what the shader looks up.
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(s_avPositions.data()), 48, 12, IDENT{});
    if (bNormals) shaSetChannel(SHA_NORMAL, 0, GFX_FLOAT3, ShaOffset(s_avNormals.data()), 48, 12, IDENT{});
    shaSetChannel(eUV, 0, GFX_FLOAT2, ShaOffset(s_avUVs.data()), 32, 8, strConvertStringToID(strUVMap));
    if (eIndices == GFX_ULONG) {
      shaSetChannel(SHA_INDEX, 0, GFX_ULONG, ShaOffset(s_aul.data()), 24, 4, IDENT{});
    } else {
      // Any type but GFX_ULONG is bound to the 16-bit array, 6 indices of 2 bytes. An unsupported
      // type thus changes only the label, which is enough for a draw that must be refused.
      shaSetChannel(SHA_INDEX, 0, eIndices, ShaOffset(s_auw.data()), 12, 2, IDENT{});
    }
    shaSetPrimitive(GFX_TRIANGLES, 2);
    _gfx_mCurrentModel = Matrix34f::Identity();
    // The light map as the bakes set it up, counting texels.
    std::fill(s_aulMap.begin(), s_aulMap.end(), 0);
    // Only the interface of this local light map is wanted. Its own pixels die with it when
    // Describe returns, so the next line points it at the fixture's map, which the tests read
    // after the draw.
    lbtest::CLightBakeTest::CLightMap lm(nullptr, Matrix34f::Identity(), 8, 8);
    lm.lm_bi.bi_pulPixels = s_aulMap.data();
    irnBeginInversePass(lm.lm_bi, &CountTexel);
    _ctTexels = 0;
  }
  // Without psa the shared argument block is used, with strUVMap written into it first; with psa
  // given, strUVMap has no effect. The shared name is made invalid again afterwards, so no later
  // draw inherits it. The result is 1 for an accepted draw, even one that draws nothing, and -1
  // for a refused one.
  INDEX Execute(const char* strUVMap = "LightMap", CShaderArgs* psa = nullptr) {
    if (psa == nullptr) {
      psa = irn_psaInverseShaderArgs;
      irn_psaInverseShaderArgs->sp_idUVMap.value = strConvertStringToID(strUVMap);
    }
    const INDEX iResult = irnExecuteInverseShader(psa);
    irn_psaInverseShaderArgs->sp_idUVMap.value = _st_idInvalid;
    return iResult;
  }
};

TEST_F(RenLightBakeShader, StateArgumentsAndService) {
  ASSERT_NE(irn_pshInverseShaderSWR.Get(), nullptr);
  ASSERT_NE(irn_psaInverseShaderArgs, nullptr);
  EXPECT_EQ(irn_pshInverseShaderSWR->sh_pfnExecute, &irnExecuteInverseShader);
  EXPECT_EQ(irn_psaInverseShaderArgs->mdGetDataType(), CInverseShaderArgsSWR::md_pdtDataType);
  EXPECT_FALSE(irn_psaInverseShaderArgs->sp_idUVMap.value.IsValid());
  CShaderState ss;
  // Starts from values opposite to the expected ones, so the checks below prove that the call
  // writes these fields.
  ss.ss_bOpaque = FALSE;
  ss.ss_fAlphaRef = 0.7f;
  irnGetInverseShaderState(nullptr, &ss);
  EXPECT_TRUE(ss.ss_bOpaque);
  EXPECT_FALSE(ss.ss_bSingleSided);
  EXPECT_TRUE(ss.ss_bFullBright);
  EXPECT_EQ(ss.ss_fAlphaRef, 0.0f);
  EXPECT_EQ(ss.ss_eBlendType, GFU_BT_OPAQUE);
  EXPECT_EQ(ss.ss_eDepthFunc, GFX_LESS_EQUAL);
  EXPECT_EQ(ss.ss_ptoAlphaTexture, nullptr);
  EXPECT_FALSE(ss.ss_idUVMap.IsValid());
  EXPECT_EQ(ss.ss_fUScale, 1.0f);
  EXPECT_EQ(ss.ss_fVOffset, 0.0f);
  EXPECT_EQ(ss.ss_ctMaxBones, 0);
  // Copy takes the UV name; a clone is a block of its own with the same name.
  CInverseShaderArgsSWR isa;
  isa.sp_idUVMap.value = strConvertStringToID("Second");
  irn_psaInverseShaderArgs->Copy(&isa);
  EXPECT_EQ(irn_psaInverseShaderArgs->sp_idUVMap.value, isa.sp_idUVMap.value);
  // Clone returns a plain CObject, so its type is asserted before the cast below. The caller owns
  // the clone and deletes it.
  CObject* pobj = isa.Clone();
  ASSERT_EQ(pobj->mdGetDataType(), CInverseShaderArgsSWR::md_pdtDataType);
  EXPECT_EQ(static_cast<CInverseShaderArgsSWR*>(pobj)->sp_idUVMap.value, isa.sp_idUVMap.value);
  shaDeleteObject(pobj);
  irn_psaInverseShaderArgs->sp_idUVMap.value = _st_idInvalid;
  // The service comes with the graphics group, as the depth shader's does.
  EXPECT_EQ(_svc_InverseRendering.svc_idName, strConvertStringToID("Service.InverseRendering"));
  EXPECT_EQ(_svc_InverseRendering.svc_idGroup, strConvertStringToID("Group.GFX"));
  EXPECT_EQ(_svc_InverseRendering.svc_iRunLevel, 2);
  EXPECT_EQ(_svc_InverseRendering.svc_iPriority, 100);
  EXPECT_EQ(_svc_InverseRendering.svc_sstType, SST_AUTOMATIC);
  EXPECT_NE(mdFindDataByName("_svc_InverseRendering"), nullptr);
  // A second start keeps shader and block; a stop lets both go; a start makes them again.
  CShader* psh = irn_pshInverseShaderSWR.Get();
  CInverseShaderArgsSWR* psa = irn_psaInverseShaderArgs;
  irnStartInverseRendering();
  EXPECT_EQ(irn_pshInverseShaderSWR.Get(), psh);
  EXPECT_EQ(irn_psaInverseShaderArgs, psa);
  irnStopInverseRendering();
  EXPECT_EQ(irn_pshInverseShaderSWR.Get(), nullptr);
  EXPECT_EQ(irn_psaInverseShaderArgs, nullptr);
  // Leaves the service running, as SetUp found or made it: the fixture's TearDown stops it only if
  // SetUp started it.
  irnStartInverseRendering();
  EXPECT_NE(irn_pshInverseShaderSWR.Get(), nullptr);
  EXPECT_NE(irn_psaInverseShaderArgs, nullptr);
}

TEST_F(RenLightBakeShader, DrawsEveryTexelUnderTheUVsWithEitherIndexWidth) {
  for (GfxUsageType e : {GFX_UWORD, GFX_ULONG}) {
    SCOPED_TRACE(INDEX(e));
    Describe(e);
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(_ctTexels, 64);
    for (ULONG ul : s_aulMap) EXPECT_EQ(ul, 0xFF000000u);
  }
  // The arrays are unbound afterwards: nothing keeps pointing at the draw's memory.
  EXPECT_EQ(swl_avaArrays[0].va_pvData, nullptr);
  EXPECT_EQ(swl_avaArrays[2].va_pvData, nullptr);
}

TEST_F(RenLightBakeShader, DrawsWhatItCanAndRefusesWhatItCannot) {
  CDefaultShaderArgs dsa;
  // Execute asks for "LightMap" in each case, so strChannel set to "Other" makes the lookup fail.
  const struct {
    const char* strCase;
    GfxUsageType eIndices;
    BOOL bNormals;
    const char* strChannel;  // the name the draw's UVs have
    ShaChannel eUV;
    BOOL bOtherArgs;
    INDEX iResult;
    INDEX ctTexels;
    INDEX ctMissingWarnings;
  } acases[] = {
      {"drawn", GFX_UWORD, TRUE, "LightMap", SHA_TEXCOORD2, FALSE, 1, 64, 0},
      {"last texture channel", GFX_UWORD, TRUE, "LightMap", SHA_TEXCOORD7, FALSE, 1, 64, 0},
      {"no normals: locked, not drawn", GFX_UWORD, FALSE, "LightMap", SHA_TEXCOORD2, FALSE, 1, 0, 0},
      {"missing UV map", GFX_UWORD, TRUE, "Other", SHA_TEXCOORD2, FALSE, -1, 0, 1},
      {"UV map on a channel that holds no UVs", GFX_UWORD, TRUE, "LightMap", SHA_TANGENT, FALSE, -1, 0, 1},
      {"8-bit indices", GFX_UBYTE4N, TRUE, "LightMap", SHA_TEXCOORD2, FALSE, -1, 0, 0},
      {"other arguments", GFX_UWORD, TRUE, "LightMap", SHA_TEXCOORD2, TRUE, -1, 0, 0},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strCase);
    Describe(c.eIndices, c.bNormals, c.strChannel, c.eUV);
    // 0 is neither of the expected results, so a call that never assigned it would fail the check.
    INDEX iResult = 0;
    const std::vector<std::string> astr =
        Capture([&] { iResult = Execute("LightMap", c.bOtherArgs ? &dsa : nullptr); });
    EXPECT_EQ(iResult, c.iResult);
    EXPECT_EQ(_ctTexels, c.ctTexels);
    // Refusals for the index type or the arguments must not be reported as a missing UV map, hence
    // 0 in those rows.
    EXPECT_EQ(CountContaining(astr, "Warning! \"LightMap\" UV-map doesn't exist.(Unknown)"), c.ctMissingWarnings);
  }
}

TEST_F(RenLightBakeShader, UVsOutsideTheLightMapAreDrawnAndWarnedOncePerDraw) {
  struct {
    Vector2f uvLast;
    INDEX ctWarnings;
  } acases[] = {
      {{1.0f, 1.0f}, 0},
      {{1.0f + 0.5f / 2048.0f, 1.0f}, 0},  // within the slack of 1/2048
      {{1.0f, 1.0f + 2.0f / 2048.0f}, 1},
      {{1.5f, -0.25f}, 1},
  };
  for (const auto& c : acases) {
    // In the warning cases the first vertex is outside too, at -2/2048. Two stray vertices must
    // still give one warning. The UVs have to be set before Describe, which binds their address.
    s_avUVs = {{-2.0f / 2048.0f, 0}, {1, 0}, {0, 1}, c.uvLast};
    if (c.ctWarnings == 0) s_avUVs[0] = {0, 0};
    Describe();
    INDEX iResult = 0;
    const std::vector<std::string> astr = Capture([&] { iResult = Execute(); });
    EXPECT_EQ(iResult, 1);
    // Moving the last corner changes the covered area, so only the presence of texels is checked,
    // not their number.
    EXPECT_GT(_ctTexels, 0);
    EXPECT_EQ(CountContaining(astr, "Warning! \"LightMap\" UV-map has some vertices outside lightmap texture "
                                    "edges.(Unknown)"),
              c.ctWarnings);
  }
}

TEST_F(RenLightBakeShader, ConstantsCarryTheModelIntoTheLightsViewAndClipSpace) {
  drn_mDepthProjection = mthFrustum(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 20.0f);
  Describe();
  // Must follow Describe, which sets the model matrix to identity.
  _gfx_mCurrentModel = Matrix34f::Make(mthEulerToMatrix(Vector3f{0.3f, -0.2f, 0.1f}), Vector3f{1, 2, 3});
  ASSERT_EQ(Execute(), 1);
  const Matrix34f& m = _gfx_mCurrentModel;
  const Matrix44f& p = drn_mDepthProjection;
  // The 3 x 4 model matrix gets the row 0 0 0 1 to become 4 x 4. With the projection on the left,
  // the model transform applies first.
  const Matrix44f mClip = p * Matrix44f{m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13,
                                        m.m20, m.m21, m.m22, m.m23, 0, 0, 0, 1};
  const FLOAT* pfClip = &mClip.m00;
  const FLOAT* pfProj = &p.m00;
  const FLOAT* pfModel = &m.m00;
  // A constant holds four floats, so 16 floats fill constants 0 to 3 with the clip matrix and 4 to
  // 7 with the projection; the model's 12 fill 8 to 10.
  for (INDEX i = 0; i < 16; i++) EXPECT_EQ((&swl_avConstants[0].x)[i], pfClip[i]) << i;
  for (INDEX i = 0; i < 16; i++) EXPECT_EQ((&swl_avConstants[4].x)[i], pfProj[i]) << i;
  for (INDEX i = 0; i < 12; i++) EXPECT_EQ((&swl_avConstants[8].x)[i], pfModel[i]) << i;
  // The projection is a global, so it is set to identity for whatever draws next.
  drn_mDepthProjection = Matrix44f::Identity();
}

}  // namespace
