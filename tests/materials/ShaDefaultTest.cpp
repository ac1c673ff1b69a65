// The default shader over the recording back-end: its programs made and released, the state it
// reports, and the passes, programs, constants and streams of its draws.
#include <cstring>
#include <string>
#include <vector>

#include "TexTestSupport.h"
#include "materials/DefaultShader.h"
#include "materials/Harmonics.h"
#include "materials/Lights.h"
#include "materials/ShadingState.h"

namespace textest {
namespace {

// Program creations seen while a test wraps the back-end's slot: text and handle.
struct CCreatedProgram {
  // An owned copy of the text, so it can still be compared after the buffer that the shader passed
  // in has gone.
  std::string cp_strText;
  BOOL cp_bVertex;
  // 0 where the creation failed.
  SLONG cp_h;
};
// Kept at file scope because the back-end's slot is a plain function pointer and cannot carry the
// fixture with it. SetUp empties the list for each test.
std::vector<CCreatedProgram> _acpCreated;
// The function that was in the slot. The wrapper forwards to it and TearDown puts it back.
SLONG (*_pfnCreateProgram)(const char*, BOOL) = nullptr;
INDEX _ctFailCreations = 0;  // the next n creations give 0

// Records failed creations too, with handle 0, so a program keeps its index in the list whichever
// others fail. A forced failure never reaches the back-end.
SLONG CreateProgramRecorded(const char* str, BOOL bVertex) {
  SLONG h = 0;
  if (_ctFailCreations > 0) {
    _ctFailCreations--;
  } else {
    h = _pfnCreateProgram(str, bVertex);
  }
  _acpCreated.push_back({str, bVertex, h});
  return h;
}

// Four corners of a unit square in strip order: 12 floats, so 48 bytes at a stride of 12. Those
// are the numbers in the recorded array bindings.
const FLOAT _afPositions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
const FLOAT _afNormals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const FLOAT _afUV[] = {0, 0, 1, 0, 0, 1, 1, 1};
const ULONG _aulColors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
// Four bytes per vertex at a stride of 4. The values stay below 2, the number of bone matrices
// that the skinned case supplies.
const UBYTE _aubIndices[] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

class ShaDefault : public CTexFixture {
 protected:
  Ptr<CShader> m_psh;
  void SetUp() override {
    CTexFixture::SetUp();
    StartDisplayMode();
    // Fixed for the tests here, as the number of bones that the shader reports depends on it. The
    // state test sets its own values.
    gfx_ctMaxVertexProgramConstants = 96;
    _acpCreated.clear();
    _ctFailCreations = 0;
    // Saved before the slot is overwritten; in the other order the wrapper would forward to itself
    // without end.
    _pfnCreateProgram = _gfxCreateProgram;
    _gfxCreateProgram = &CreateProgramRecorded;
    // The shader is built by placement new in counted memory labelled with its data type, so that
    // the Ptr can own it and its last reference frees it.
    void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
    m_psh = ::new (pv) CShader(&shaDeclareDefaultShader);
  }
  void TearDown() override {
    // Comes first, while the shader and the back-end are still there, so the programs are released
    // before anything they depend on is taken down.
    if (m_psh->sh_pfnShutdown != nullptr) m_psh->sh_pfnShutdown();
    _gfxCreateProgram = _pfnCreateProgram;
    shaDeleteObject(m_psh->sh_psaDefault);
    shaDeleteObject(m_psh->sh_psaScratch);
    // Cleared before the reference to the shader is dropped, so that it does not go with pointers
    // to deleted blocks.
    m_psh->sh_psaDefault = m_psh->sh_psaScratch = nullptr;
    m_psh = nullptr;
    // Bones and channels are global, not part of the shader, and would otherwise carry over into
    // the next test.
    shaBoneMatrices(nullptr, 0, 2);
    shaResetChannels();
    CTexFixture::TearDown();
  }
  void Start() {
    m_psh->sh_pfnStartup(m_psh);
    // Counts from the clearing in SetUp, so Start works once per test. The test of a second
    // startup calls the function directly.
    ASSERT_EQ(_acpCreated.size(), 5u);
  }
  // The index follows the order of creation: 0 unlit, 1 unlit skinned, 2 lit, 3 lit skinned, 4 the
  // pixel program.
  SLONG Program(INDEX i) const { return _acpCreated[i].cp_h; }
  // A quad as a strip, with the channels the test names.
  static void Describe(BOOL bNormals) {
    // Clears what an earlier call set, since tests describe several draws in a loop and a leftover
    // channel would change the streams bound.
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(_afPositions), sizeof(_afPositions), 12, IDENT());
    if (bNormals) shaSetChannel(SHA_NORMAL, 0, GFX_FLOAT3, ShaOffset(_afNormals), sizeof(_afNormals), 12, IDENT());
    // Two triangles in a strip use the four vertices; the 2 returns in the recorded draw calls.
    shaSetPrimitive(GFX_TRISTRIP, 2);
  }
  // The four floats of a recorded constant upload.
  static std::vector<FLOAT> Floats(const CGfxCall& gc, size_t ctFloats = 4) {
    // Filled with a value that no test expects, so a missing or short upload fails the comparison
    // instead of reading past the recorded bytes.
    std::vector<FLOAT> af(ctFloats, -999.0f);
    if (!gc.gc_aaubData.empty() && gc.gc_aaubData[0].size() >= ctFloats * 4) {
      std::memcpy(af.data(), gc.gc_aaubData[0].data(), ctFloats * 4);
    }
    return af;
  }
  // The uploads of one register, in order.
  static std::vector<CGfxCall> Uploads(INDEX iRegister) {
    std::vector<CGfxCall> agc;
    for (const CGfxCall& gc : rgfxCallsOf("_gfxVertexProgramConstants")) {
      // The comma keeps register 1 from matching an upload to 17. An upload is found by its first
      // register alone: the one of four registers from 1 is not found under 2.
      if (gc.gc_strArgs.rfind(std::to_string(iRegister) + ",", 0) == 0) agc.push_back(gc);
    }
    return agc;
  }
  static std::vector<std::string> Calls() { return rgfxCallTexts(); }
  static INDEX CountOf(const std::vector<std::string>& astr, const std::string& strPrefix) {
    INDEX ct = 0;
    // Adds 1 where the text begins with the prefix; a match further along does not count.
    for (const std::string& str : astr) ct += str.rfind(strPrefix, 0) == 0;
    return ct;
  }
};

TEST_F(ShaDefault, StartupMakesTheFiveProgramsAndShutdownReleasesThem) {
  Start();
  EXPECT_STREQ(_acpCreated[0].cp_strText.c_str(), sha_strDefaultUnlitVertexProgram);
  // The skinned variants must equal what the generator makes from the plain text with one weight.
  EXPECT_EQ(_acpCreated[1].cp_strText,
            shaMakeSkinningProgram(sha_strDefaultUnlitVertexProgram, 1, sha_aiDefaultSkinningRegisters).c_str());
  EXPECT_STREQ(_acpCreated[2].cp_strText.c_str(), sha_strDefaultLitVertexProgram);
  EXPECT_EQ(_acpCreated[3].cp_strText,
            shaMakeSkinningProgram(sha_strDefaultLitVertexProgram, 1, sha_aiDefaultSkinningRegisters).c_str());
  EXPECT_STREQ(_acpCreated[4].cp_strText.c_str(), sha_strDefaultPixelProgram);
  for (INDEX i = 0; i < 5; i++) {
    // Creations 0 to 3 are vertex programs and 4 is the pixel program.
    EXPECT_EQ(_acpCreated[i].cp_bVertex, i < 4) << i;
    EXPECT_NE(_acpCreated[i].cp_h, 0) << i;
  }
  // A second startup releases what the first made.
  rgfxClearCalls();
  m_psh->sh_pfnStartup(m_psh);
  EXPECT_EQ(rgfxCallsOf("_gfxReleaseProgram").size(), 5u);
  rgfxClearCalls();
  m_psh->sh_pfnShutdown();
  // These five are the programs of the second startup, as the first set was released by it.
  EXPECT_EQ(rgfxCallsOf("_gfxReleaseProgram").size(), 5u);
  m_psh->sh_pfnShutdown();
  EXPECT_EQ(rgfxCallsOf("_gfxReleaseProgram").size(), 5u);  // nothing left the second time
}

TEST_F(ShaDefault, ShutdownReleasesEveryProgramThatWasMade) {
  // The unlit program fails: the four others are still released.
  _ctFailCreations = 1;
  // Start still sees five creations, because the failed one is recorded with handle 0.
  Start();
  EXPECT_EQ(Program(0), 0);
  rgfxClearCalls();
  m_psh->sh_pfnShutdown();
  // The handle that stayed 0 must not be passed to the back-end, so four releases are expected and
  // not five.
  EXPECT_EQ(rgfxCallsOf("_gfxReleaseProgram").size(), 4u);
}

TEST_F(ShaDefault, DefaultArgumentsDrawFillThenWireframe) {
  Start();
  Describe(TRUE);  // normals set, but full bright
  CDefaultShaderArgs dsa;
  // Cleared after the channels are described, so the expected list begins with the first call of
  // the draw itself.
  rgfxClearCalls();
  // The result counts the passes drawn, here the fill and the wireframe; with none it is -1.
  EXPECT_EQ(shaExecuteShader(m_psh, &dsa), 2);
  // Handles are taken from the recording, as their numbers depend on what the back-end created
  // before.
  const std::string strUnlit = std::to_string(Program(0)), strPixel = std::to_string(Program(4));
  const std::vector<std::string> astrExpected = {
      "_gfxBindVertexProgram(" + strUnlit + ")",
      "_gfxBindPixelProgram(" + strPixel + ")",
      "_gfxUnbindVertexBuffers()",
      "_gfxBindVertexArray(0, ptr, 135, 48, 12)",
      "_gfxVertexProgramConstants(6, 1, ptr)",
      "_gfxVertexProgramConstants(1, 4, ptr)",
      "_gfxDisableAlphaTest()",
      "_gfxEnableDepthBuffer()",
      "_gfxBindTexture(0, " + std::to_string(gfx_hGrayTexture) + ")",
      "_gfxTextureWrapping(0, 80, 80, 80)",
      // The fill, pushed back under its wireframe.
      "_gfxPolygonOffset(1, 0)",
      "_gfxDisableBlend()",
      "_gfxEnableDepthWrite()",
      "_gfxVertexProgramConstants(5, 1, ptr)",
      "_gfxCullFace(62)",
      "_gfxPolygonMode(66)",
      "_gfxDrawVertices(154, 2, 0)",
      // The wireframe.
      "_gfxPolygonOffset(0, 0)",
      "_gfxDisableBlend()",
      "_gfxEnableDepthWrite()",
      "_gfxVertexProgramConstants(5, 1, ptr)",
      "_gfxCullFace(62)",
      "_gfxPolygonMode(67)",
      "_gfxDrawVertices(154, 2, 0)",
      "_gfxPolygonMode(66)",
      "_gfxCullFace(62)",
  };
  // Compares the full sequence, so an extra, missing or swapped call fails even if the picture
  // would be the same.
  EXPECT_EQ(Calls(), astrExpected);
  const std::vector<CGfxCall> agcColor = Uploads(5);
  ASSERT_EQ(agcColor.size(), 2u);
  // The fill goes first: 0xAA is 170, and each channel is divided by 255. The wireframe follows
  // with 0xEE, which is 238. Alpha 0xFF gives 1.
  EXPECT_EQ(Floats(agcColor[0]), (std::vector<FLOAT>{170 / 255.0f, 170 / 255.0f, 170 / 255.0f, 1.0f}));
  EXPECT_EQ(Floats(agcColor[1]), (std::vector<FLOAT>{238 / 255.0f, 238 / 255.0f, 238 / 255.0f, 1.0f}));
  EXPECT_EQ(Floats(Uploads(6).at(0)), (std::vector<FLOAT>{0, 1, 0, 0}));
  // The constant colour left behind is that of the last pass, the wireframe.
  EXPECT_EQ(gfu_colCurrentConstant, 0xFFEEEEEEu);
  EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS);
}

TEST_F(ShaDefault, AllAlphasZeroDrawNothingAndRestoreTheState) {
  Start();
  Describe(FALSE);
  CDefaultShaderArgs dsa;
  // The colour bits stay set and just the alpha byte is 0, so the test shows that alpha alone
  // decides whether a pass is drawn. The back colours are 0 by default.
  dsa.dsa_savcWire.value = 0x00FFFFFF;
  dsa.dsa_savcFill.value = 0x00AAAAAA;
  rgfxClearCalls();
  EXPECT_EQ(shaExecuteShader(m_psh, &dsa), -1);
  const std::vector<std::string> astr = Calls();
  EXPECT_EQ(CountOf(astr, "_gfxDraw"), 0);
  EXPECT_EQ(CountOf(astr, "_gfxPolygonOffset"), 0);
  // Stops the test if fewer than two calls were recorded; size() - 2 is unsigned and would wrap to
  // a huge index.
  ASSERT_GE(astr.size(), 2u);
  EXPECT_EQ(astr[astr.size() - 2], "_gfxPolygonMode(66)");
  EXPECT_EQ(astr[astr.size() - 1], "_gfxCullFace(62)");
  // A block of another class draws nothing either.
  EXPECT_EQ(m_psh->sh_pfnExecute(nullptr), -1);
}

TEST_F(ShaDefault, PassesRunBackFacesFirstWithTheirBlend) {
  Start();
  Describe(FALSE);
  CDefaultShaderArgs dsa;
  // The four alphas cover the choices: 0xFF draws opaque, 0x40 and 0x80 blend without depth
  // writes, and 0 leaves the pass out. That makes three passes.
  dsa.dsa_savcBackFill.value = 0xFF112233;
  dsa.dsa_savcBackWire.value = 0x40445566;
  dsa.dsa_savcFill.value = 0x80FF0000;
  dsa.dsa_savcWire.value = 0;
  rgfxClearCalls();
  EXPECT_EQ(shaExecuteShader(m_psh, &dsa), 3);
  std::vector<std::string> astrPasses;
  for (const std::string& str : Calls()) {
    // Keeps the calls that make up a pass and drops bindings and uploads, so the order of the
    // passes can be compared without them.
    if (str.rfind("_gfxPolygonOffset", 0) == 0 || str.rfind("_gfxEnableDepthWrite", 0) == 0 ||
        str.rfind("_gfxDisableDepthWrite", 0) == 0 || str.rfind("_gfxEnableBlend", 0) == 0 ||
        str.rfind("_gfxDisableBlend", 0) == 0 || str.rfind("_gfxCullFace", 0) == 0 ||
        str.rfind("_gfxPolygonMode", 0) == 0 || str.rfind("_gfxDraw", 0) == 0) {
      astrPasses.push_back(str);
    }
  }
  const std::vector<std::string> astrExpected = {
      // Back fill, opaque, pushed back under the back wireframe.
      "_gfxPolygonOffset(1, 0)", "_gfxDisableBlend()", "_gfxEnableDepthWrite()", "_gfxCullFace(61)",
      "_gfxPolygonMode(66)", "_gfxDrawVertices(154, 2, 0)",
      // Back wireframe, blended without depth writes.
      "_gfxPolygonOffset(0, 0)", "_gfxEnableBlend()", "_gfxDisableDepthWrite()", "_gfxCullFace(61)",
      "_gfxPolygonMode(67)", "_gfxDrawVertices(154, 2, 0)",
      // Front fill at alpha 0x80, no wireframe over it: no offset.
      "_gfxEnableBlend()", "_gfxDisableDepthWrite()", "_gfxCullFace(62)", "_gfxPolygonMode(66)",
      "_gfxDrawVertices(154, 2, 0)",
      // Restored.
      "_gfxPolygonMode(66)", "_gfxCullFace(62)"};
  EXPECT_EQ(astrPasses, astrExpected);
  const std::vector<CGfxCall> agcColor = Uploads(5);
  ASSERT_EQ(agcColor.size(), 3u);
  // The third upload is the front fill 0x80FF0000: red 255 / 255 is 1, and alpha 0x80 is 128 /
  // 255.
  EXPECT_EQ(Floats(agcColor[2]), (std::vector<FLOAT>{1.0f, 0.0f, 0.0f, 128 / 255.0f}));
}

TEST_F(ShaDefault, StateFollowsTheColoursAndTheConstantFile) {
  struct Case {
    const char* strName;
    COLOR colWire, colFill, colBackWire, colBackFill;
    BOOL bFullBright;
    INDEX ctConstants;
    // A single colour with alpha between 0 and 0xFF makes the whole shader translucent, while
    // alpha 0 does not count, as nothing is drawn with it. Any visible back colour ends
    // single-sidedness.
    BOOL bOpaque, bSingleSided;
    // Bones start at register 17 and take three each. With 96 constants, 26 bones use 78
    // registers, 17 to 94, and a 27th would not fit. With 256, 79 bones end at 253. Small files
    // give 0, never a negative count.
    INDEX ctMaxBones;
  } acase[] = {
      {"defaults", 0xFFEEEEEE, 0xFFAAAAAA, 0, 0, TRUE, 96, TRUE, TRUE, 26},
      {"a 0x80 fill", 0xFFEEEEEE, 0x80AAAAAA, 0, 0, TRUE, 96, FALSE, TRUE, 26},
      {"a translucent back wire", 0, 0xFFAAAAAA, 0x01FFFFFF, 0, FALSE, 256, FALSE, FALSE, 79},
      {"an opaque back fill", 0, 0, 0, 0xFF000000, FALSE, 20, TRUE, FALSE, 0},
      {"no constants at all", 0, 0, 0, 0, TRUE, 0, TRUE, TRUE, 0},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    // Set before the state is asked for, since the bone limit is worked out from it. The programs
    // are not needed, so this test does without Start.
    gfx_ctMaxVertexProgramConstants = c.ctConstants;
    CDefaultShaderArgs dsa;
    dsa.dsa_savcWire.value = c.colWire;
    dsa.dsa_savcFill.value = c.colFill;
    dsa.dsa_savcBackWire.value = c.colBackWire;
    dsa.dsa_savcBackFill.value = c.colBackFill;
    dsa.dsa_savbFullBright.value = c.bFullBright;
    CShaderState ss;
    // Filled with values other than the expected ones, to show that the query overwrites them and
    // does not rely on the constructor.
    ss.ss_fAlphaRef = 0.5f;
    ss.ss_eDepthFunc = GFX_EQUAL;
    shaGetShaderState(m_psh, &dsa, &ss);
    EXPECT_EQ(ss.ss_bOpaque, c.bOpaque);
    EXPECT_EQ(ss.ss_eBlendType, c.bOpaque ? GFU_BT_OPAQUE : GFU_BT_TRANSLUCENT);
    EXPECT_EQ(ss.ss_bSingleSided, c.bSingleSided);
    EXPECT_EQ(ss.ss_bFullBright, c.bFullBright);
    EXPECT_EQ(ss.ss_ctMaxBones, c.ctMaxBones);
    EXPECT_EQ(ss.ss_fAlphaRef, 0.0f);
    EXPECT_EQ(ss.ss_eDepthFunc, GFX_LESS_EQUAL);
    EXPECT_EQ(ss.ss_ptoAlphaTexture, nullptr);
    EXPECT_FALSE(ss.ss_idUVMap.IsValid());
    EXPECT_EQ(ss.ss_fUScale, 1.0f);
    EXPECT_EQ(ss.ss_fVOffset, 0.0f);
  }
}

TEST_F(ShaDefault, LitDrawsUploadTheHarmonicsOfTheLights) {
  Start();
  // The harmonics are worked out for this target, so it is set before the draws and before the
  // test asks for them itself.
  shaSetLightingTarget(Matrix34f::Identity(), {-1, -1, -1, 1, 1, 1});
  CDefaultShaderArgs dsa;
  dsa.dsa_savbFullBright.value = FALSE;
  // Full bright is off in both rounds. Without normals the shader still falls back to the unlit
  // program, index 0, and uploads no harmonics; with them it takes the lit one, index 2.
  for (BOOL bNormals : {FALSE, TRUE}) {
    SCOPED_TRACE(bNormals);
    Describe(bNormals);
    rgfxClearCalls();
    EXPECT_EQ(shaExecuteShader(m_psh, &dsa), 2);
    EXPECT_EQ(rgfxCallsOf("_gfxBindVertexProgram").at(0).gc_strArgs, std::to_string(Program(bNormals ? 2 : 0)));
    const std::vector<CGfxCall> agc = Uploads(8);
    if (!bNormals) {
      EXPECT_EQ(agc.size(), 0u);
      continue;
    }
    ASSERT_EQ(agc.size(), 1u);
    // Nine registers from 8 end at 16, just below the bones at 17.
    EXPECT_EQ(agc[0].gc_strArgs, "8, 9, ptr");
    Vector4f avSHC[9];
    shaGetSphericalHarmonics(avSHC, FALSE);
    // Nine vectors of four floats make 36. The test asks the same function for the same target, so
    // the bytes can be compared exactly.
    const std::vector<FLOAT> af = Floats(agc[0], 36);
    EXPECT_EQ(std::memcmp(af.data(), avSHC, sizeof(avSHC)), 0);
    // Checks the first coefficient against numbers worked out by hand, so an error shared by the
    // upload and the query above would still show. The tolerance allows for rounding.
    EXPECT_NEAR(af[0], (31.0f + 159.0f * sph_fC0) / 255.0f, 1e-5f);  // ambient and the default light
    std::vector<std::string> astrNormal;
    for (const CGfxCall& gc : rgfxCallsOf("_gfxBindVertexArray")) astrNormal.push_back(gc.gc_strArgs);
    // Position on stream 0 and normal on stream 1, both 48 bytes at a stride of 12.
    EXPECT_EQ(astrNormal, (std::vector<std::string>{"0, ptr, 135, 48, 12", "1, ptr, 135, 48, 12"}));
  }
}

TEST_F(ShaDefault, ColourChannelTextureAndBonesAreBoundToTheirStreams) {
  Start();
  const IDENT idColor = strConvertStringToID("Tint"), idUV = strConvertStringToID("Base");
  // A texture as resources are: counted, freed by its last reference.
  void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CStaticTexture)), CStaticTexture::md_pdtDataType);
  CStaticTexture* ptex = ::new (pv) CStaticTexture();
  // Keeps the texture alive through the loop, where the blocks that refer to it come and go.
  const Ptr<CTexture> ptexHeld = ptex;
  ptex->Prepare(4, 4, TXF_RGBA8, 0);
  // One value for each of the 4 x 4 texels.
  std::vector<ULONG> aul(16, 0xFF808080);
  ptex->SetContent(aul.data());
  const Matrix34f amBones[2] = {Matrix34f::Identity(), Matrix34f::Identity()};
  struct Case {
    const char* strName;
    // The name alone is not enough: in the second row it sits on a texture channel, so no colour
    // stream is bound and the switch falls back to 0, 1, 0, 0.
    ShaChannel eColorChannel;  // where the named colours are set
    BOOL bTexture;
    INDEX ctWeights;  // 0: no bones
    INDEX iProgram;
    // Stream 0 is the position, 2 the colour, 3 the texture coordinates and 4 the bone indices.
    // The last two are set in every row but bound just when a texture or bones call for them.
    std::vector<std::string> astrStreams;
    Vector4f vSwitch;
  } acase[] = {
      {"colours in colour channel 2", SHA_COLOR2, FALSE, 0, 0, {"0", "2"}, {1, 0, 0, 0}},
      {"the colour name on a texture channel", SHA_TEXCOORD4, FALSE, 0, 0, {"0"}, {0, 1, 0, 0}},
      {"textured", SHA_COLOR0, TRUE, 0, 0, {"0", "2", "3"}, {1, 0, 0, 0}},
      {"skinned with four weights as with one", SHA_COLOR7, FALSE, 4, 1, {"0", "2", "4"}, {1, 0, 0, 0}},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    Describe(FALSE);
    shaSetChannel(c.eColorChannel, 0, GFX_UBYTE4N, ShaOffset(_aulColors), sizeof(_aulColors), 4, idColor);
    shaSetChannel(SHA_TEXCOORD1, 0, GFX_FLOAT2, ShaOffset(_afUV), sizeof(_afUV), 8, idUV);
    shaSetChannel(SHA_INDICES, 0, GFX_UBYTE4N, ShaOffset(_aubIndices), sizeof(_aubIndices), 4, IDENT());
    // Rows without weights pass null and 0, which also clears any bones set before.
    shaBoneMatrices(c.ctWeights > 0 ? amBones : nullptr, c.ctWeights > 0 ? 2 : 0, c.ctWeights);
    CDefaultShaderArgs dsa;
    // Without the wireframe one pass is left, the fill, so the draw returns 1.
    dsa.dsa_savcWire.value = 0;
    dsa.dsa_savcmColorMap.value = idColor;
    dsa.dsa_savuvUVMap.value = idUV;
    dsa.dsa_savfUScale.value = 2.0f;
    dsa.dsa_savfVOffset.value = 0.25f;
    if (c.bTexture) dsa.dsa_savtTexture.value = ptex;
    rgfxClearCalls();
    EXPECT_EQ(shaExecuteShader(m_psh, &dsa), 1);
    EXPECT_EQ(rgfxCallsOf("_gfxBindVertexProgram").at(0).gc_strArgs, std::to_string(Program(c.iProgram)));
    std::vector<std::string> astrStreams;
    for (const CGfxCall& gc : rgfxCallsOf("_gfxBindVertexArray")) {
      // Takes the text up to the first comma, the stream number: "0, ptr, 135, 48, 12" gives "0".
      astrStreams.push_back(gc.gc_strArgs.substr(0, gc.gc_strArgs.find(',')));
    }
    EXPECT_EQ(astrStreams, c.astrStreams);
    const std::vector<FLOAT> afSwitch = Floats(Uploads(6).at(0));
    EXPECT_EQ(afSwitch, (std::vector<FLOAT>{c.vSwitch.x, c.vSwitch.y, c.vSwitch.z, c.vSwitch.w}));
    const std::vector<CGfxCall> agcUV = Uploads(7);
    if (c.bTexture) {
      ASSERT_EQ(agcUV.size(), 1u);
      // The order is U scale, V scale, U offset, V offset. The V scale and U offset keep their
      // defaults of 1 and 0.
      EXPECT_EQ(Floats(agcUV[0]), (std::vector<FLOAT>{2.0f, 1.0f, 0.0f, 0.25f}));
      EXPECT_NE(rgfxCallsOf("_gfxBindTexture").at(0).gc_strArgs, "0, " + std::to_string(gfx_hGrayTexture));
    } else {
      EXPECT_EQ(agcUV.size(), 0u);
      // With no texture the shader binds the grey one, so the unit is never left with what an
      // earlier draw bound.
      EXPECT_EQ(rgfxCallsOf("_gfxBindTexture").at(0).gc_strArgs, "0, " + std::to_string(gfx_hGrayTexture));
    }
    const std::vector<CGfxCall> agcBones = Uploads(17);
    if (c.ctWeights > 0) {
      ASSERT_EQ(agcBones.size(), 1u);
      // Two bones at three registers each make the 6.
      EXPECT_EQ(agcBones[0].gc_strArgs, "17, 6, ptr");
    } else {
      EXPECT_EQ(agcBones.size(), 0u);
    }
    dsa.dsa_savtTexture.value = nullptr;
  }
}

}  // namespace
}  // namespace textest
