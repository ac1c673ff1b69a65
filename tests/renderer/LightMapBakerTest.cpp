// The light-map baker: which lights bake and in what order, the finish passes (coverage fill and
// warning, anti-aliasing, blur, contrast), the edit and read fix-ups of its settings, and the
// directional ambient-occlusion mask with its cache (the spiral of directions, the depth-buffer
// size, reuse and remaking) and damaged mask and baker files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "graphics/Bitmap.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "renderer/RendererDeclarationUnits.h"
#include "materials/Shader.h"
#include "materials/Texture.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/lighting/InverseRendering.h"
#include "renderer/lighting/LightMapBaker.h"
#include "renderer/renderables/EntityRenderables.h"
#include "renderer/renderables/ModelRenderable.h"
#include "tests/models/MdlDrawSupport.h"
#include "tests/renderer/RendererTestSupport.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"

namespace lmtest {

using namespace DrovaneEngine;

// A light that bakes a flat colour into a band of columns (alpha 0xFF) and records its bakes.
class CTstBakeLight : public CPointLightSource {
  MD_DECLARE_CLASS(CTstBakeLight)
 public:
  // Runs the hook first, so the hook sees the buffer before this light paints. Columns right of
  // the lit band are left untouched, which is how the coverage test gets texels no light has
  // reached.
  void BakeLightMap(CBakingInterface& bi, CTextureBakerLightMap& tblm) override {
    if (bl_pfnDuring != nullptr) bl_pfnDuring(bi, tblm);
    if (bl_pastrOrder != nullptr) bl_pastrOrder->push_back(bl_strName);
    bl_pixSeenWidth = bi.bi_pixWidth;
    bl_pixSeenHeight = bi.bi_pixHeight;
    // A share of 0.7 over 10 columns lights columns 0 to 6. The width is that of the interface, so
    // an anti-aliased bake lights the same share of twice the columns. The minimum keeps shares
    // above 1 inside the row.
    const PIX pixTo = std::min<PIX>(bi.bi_pixWidth, PIX(std::lround(bl_fCovered * FLOAT(bi.bi_pixWidth))));
    for (PIX y = 0; y < bi.bi_pixHeight; y++) {
      for (PIX x = 0; x < pixTo; x++) {
        ULONG& ul = bi.bi_pulPixels[y * bi.bi_pixWidth + x];
        // The mask clears the lowest bit of each channel before the shift, or that bit would slide
        // into the top of the channel below. 0x406080 becomes 0x203040. Alpha is masked out and
        // then set to 0xFF again, so a halved texel still counts as baked.
        ul = bl_bMultiply ? (0xFF000000 | ((ul & 0xFEFEFE) >> 1)) : (0xFF000000 | bl_colColor);
      }
    }
  }
  std::string bl_strName;
  std::vector<std::string>* bl_pastrOrder = nullptr;
  FLOAT bl_fCovered = 1.0f;  // share of the columns lit, from the left
  COLOR bl_colColor = 0x406080;
  BOOL bl_bMultiply = FALSE;  // halves what lies there instead (a dark light)
  // A plain function pointer, so a lambda put here cannot capture. Whatever it shares with its
  // test must be static or at file scope.
  void (*bl_pfnDuring)(CBakingInterface& bi, CTextureBakerLightMap& tblm) = nullptr;  // run in the bake
  PIX bl_pixSeenWidth = 0, bl_pixSeenHeight = 0;
};

// A box whose depth renderings are counted.
class CTstDepthCounter : public rentest::CTstBoxRenderable {
  MD_DECLARE_CLASS(CTstDepthCounter)
 public:
  // Only counts and writes no depth, so this box never occludes anything in the mask.
  void RenderDepth() override { dc_ctDepth++; }
  INDEX dc_ctDepth = 0;
};

// Both fixtures of this file call this in their SetUp, and the check on the first type keeps the
// second and later calls from declaring again. It expects to run between mdModuleDeclareBeg and
// mdModuleDeclareEnd, as both callers do, with the base classes it names already declared.
inline void DeclareLightMapTestTypes() {
  if (mdIsDeclared(CTstBakeLight::md_pdtDataType)) return;
  mdDeclareTextureBakerLightMap();
  {
    MD_BEGIN_CLASS(CTstBakeLight, "CTstBakeLight", 1, "CPointLightSource", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstDepthCounter, "CTstDepthCounter", 1, "CTstBoxRenderable", 0);
    MD_END_CLASS();
  }
}

// What the texture-space hook of the mask saw, and the light it adds in every direction.
struct CTextureSpaceRecord {
  INDEX tr_ctCalls = 0;
  Matrix34f tr_mLast{};
  IDENT tr_idUVMap{};
  GfxPolyFace tr_eCull = GFX_BACK;
  SLONG tr_slCanvasWidth = 0, tr_slCanvasHeight = 0;
  ULONG tr_ulAdd = 10;
};
// At file scope because the hook is a plain function pointer with no room for context. The fixture
// resets it in SetUp, so the counts start from zero in each test.
CTextureSpaceRecord _tr;
void RecordTextureSpace(CModelInstance*, const Matrix34f& mModel, IDENT idUVMap) {
  _tr.tr_ctCalls++;
  _tr.tr_mLast = mModel;
  _tr.tr_idUVMap = idUVMap;
  _tr.tr_eCull = _swr_eCullFace;
  _tr.tr_slCanvasWidth = swl_pixCanvasWidth;
  _tr.tr_slCanvasHeight = swl_pixCanvasHeight;
  for (SLONG i = 0; i < swl_pixCanvasWidth * swl_pixCanvasHeight; i++) {
    // The OR pins alpha at 0xFF, so repeated calls change only the low byte: with the default of
    // 10, six calls over the same buffer add 60. A larger tr_ulAdd could carry into the next
    // channel.
    swl_pulColorBuffer[i] = (swl_pulColorBuffer[i] | 0xFF000000) + _tr.tr_ulAdd;
  }
}

class LightMapTest : public rentest::CRendererTest {
 protected:
  // The types must be declared before the mesh, the model instance and the baker are made below,
  // and the base fixture has to be up before either.
  void SetUp() override {
    CRendererTest::SetUp();
    mdldraw::DeclareDrawTypes();
    mdModuleDeclareBeg("Engine");
    DeclareLightMapTestTypes();
    mdModuleDeclareEnd();
    m_pmc = mdldraw::NewConfig(
        {mdldraw::NewMesh({{mdldraw::QuadSurface(-1, -1, 1, 1)}}, {3e38f}, 1000.0f, 10.0f, FALSE).Get()});
    // A flat 2 x 2 box around the origin. Its half diagonal, sqrt(1 + 1) = 1.414, is the camera
    // distance term that the mask test checks, and the light test relies on its position to put
    // one light out of reach.
    m_pmc->mc_boxBoundingBox = Box3f{-1, -1, 0, 1, 1, 0};
    m_pmi = mdlCreateModelInstance();
    mdlModelInstanceSetConfiguration(m_pmi, m_pmc.Get());
    m_ptb = tbNewBaker<CTextureBakerLightMap>();
    _tr = CTextureSpaceRecord();
    // The hook is global and some tests replace it, so it is set both here and in TearDown. No
    // test inherits the hook of another.
    lm_pfnRenderInTextureSpace = &irnRenderModelInUVSpace;
  }
  // Order matters: lights and renderables go before the base fixture is torn down, and the model
  // instance goes before the reference to its configuration is dropped. Only then does
  // resFreeUnusedStock run, when the fixture no longer holds the configuration.
  void TearDown() override {
    lm_pfnRenderInTextureSpace = &irnRenderModelInUVSpace;
    for (CLightSource* pls : m_apls) delete pls;
    m_apls.clear();
    for (CRenderable* pre : m_apre) delete pre;
    m_apre.clear();
    tbDeleteBaker(m_ptb);
    mdlDeleteModelInstance(m_pmi);
    m_pmc = nullptr;
    drnFreeDepthRenderingBuffer();
    resFreeUnusedStock();
    CRendererTest::TearDown();
  }

  // Fall-off and placement are set before Initialize, so the light enters the world with its final
  // reach. The fixture owns the light and deletes it in TearDown; tests must not.
  CTstBakeLight* AddLight(const char* strName, const QuatVect& qv, FLOAT fFallOff = 10.0f) {
    CTstBakeLight* pl = new CTstBakeLight;
    pl->bl_strName = strName;
    pl->ls_fFallOff = fFallOff;
    pl->SetAbsPlacement(qv);
    pl->Initialize();
    m_apls.push_back(pl);
    return pl;
  }
  // A baking interface over the test's buffer for the model at the origin.
  CBakingInterface Interface(PIX w, PIX h, ULONG ulFill = 0x12345678) {
    // Refills the whole buffer, so each call starts a fresh bake. It may also move the storage, so
    // an interface from an earlier call must not be used after a new one is made.
    m_aul.assign(size_t(w) * size_t(h), ulFill);
    CBakingInterface bi;
    bi.bi_pixWidth = w;
    bi.bi_pixHeight = h;
    bi.bi_pulPixels = m_aul.data();
    bi.bi_pmiModel = m_pmi;
    bi.bi_mPlacement = Matrix34f::Identity();
    bi.bi_idUVMap = strConvertStringToID("Lightmap");
    // The target texture belongs to the fixture and is not reset here, so its flags carry over
    // from one bake to the next within a test.
    bi.bi_ptexTarget = &m_tex;
    return bi;
  }

  Ptr<CModelConfiguration> m_pmc;
  CModelInstance* m_pmi = nullptr;
  CTextureBakerLightMap* m_ptb = nullptr;
  std::vector<CLightSource*> m_apls;
  // Renderables that a test makes itself are pushed here so that TearDown deletes them.
  std::vector<CRenderable*> m_apre;
  std::vector<ULONG> m_aul;
  CStaticTexture m_tex;
};

// ---- Lights ----

TEST_F(LightMapTest, NoCurrentWorldLeavesThePixelsAsTheyWere) {
  AddLight("lamp", rentest::At(0, 0, 1));
  CBakingInterface bi = Interface(8, 8);
  wldSetCurrent(nullptr);
  m_ptb->Bake(bi);
  // The world is made current again before the checks, because a failing ASSERT leaves the test at
  // once and TearDown should still find the world in place.
  wldSetCurrent(m_pwo);
  for (ULONG ul : m_aul) ASSERT_EQ(ul, 0x12345678u);
  // The light map flag is a second sign that the bake did nothing: the texture is not marked
  // either.
  EXPECT_EQ(m_tex.tx_ulFlags & TXF_LIGHTMAP, 0u);
}

TEST_F(LightMapTest, LightsTouchingTheModelBakeInOrderDarkLightsLast) {
  std::vector<std::string> astrOrder;
  // The dark light is added first on purpose, so its last place in the recorded order cannot come
  // from the order of adding.
  CTstBakeLight* plDark = AddLight("dark", rentest::At(0, 0, 1));
  plDark->ls_bDarkLight = TRUE;
  plDark->bl_bMultiply = TRUE;
  AddLight("first", rentest::At(1, 0, 1));
  AddLight("far away", rentest::At(0, 0, 40), 5.0f);  // its cube misses the model's box
  AddLight("second", rentest::At(-1, 0, 1));
  // The lights outlive this local vector, which is harmless only because nothing bakes after the
  // test body ends.
  for (CLightSource* pls : m_apls) static_cast<CTstBakeLight*>(pls)->bl_pastrOrder = &astrOrder;
  // With anti-aliasing and blur off, the texels stay exactly what the lights wrote and can be
  // compared as whole values.
  m_ptb->tb_bAntiAliasing = FALSE;
  m_ptb->tb_fBlurStrength = 0.0f;
  CBakingInterface bi = Interface(8, 8);
  m_ptb->Bake(bi);
  ASSERT_EQ(astrOrder.size(), 3u);
  EXPECT_EQ(astrOrder[2], "dark");
  // The two ordinary lights are only searched for, since their order among themselves is not part
  // of the rule. Both paint the same colour, so the pixel check below does not depend on it.
  EXPECT_NE(std::find(astrOrder.begin(), astrOrder.end(), "first"), astrOrder.end());
  EXPECT_NE(std::find(astrOrder.begin(), astrOrder.end(), "second"), astrOrder.end());
  // The dark light halved what the others left.
  EXPECT_EQ(m_aul[0], 0xFF000000u | ((0x406080u & 0xFEFEFEu) >> 1));
  EXPECT_NE(m_tex.tx_ulFlags & TXF_LIGHTMAP, 0u);
}

TEST_F(LightMapTest, AntiAliasingBakesTwiceTheSidesUpToAMillionTexels) {
  CTstBakeLight* pl = AddLight("lamp", rentest::At(0, 0, 1));
  m_ptb->tb_fBlurStrength = 0.0f;
  {
    CBakingInterface bi = Interface(16, 8);
    m_ptb->Bake(bi);
    // The light sees 32 x 16 for a 16 x 8 target. After the bake the interface must again hold its
    // own size and pixel pointer, which the next checks confirm.
    EXPECT_EQ(pl->bl_pixSeenWidth, 32);
    EXPECT_EQ(pl->bl_pixSeenHeight, 16);
    EXPECT_EQ(bi.bi_pixWidth, 16);
    EXPECT_EQ(bi.bi_pulPixels, m_aul.data());
    EXPECT_EQ(m_aul[5], 0xFF406080u);  // the 2 x 2 average of equal texels
    EXPECT_TRUE(m_ptb->tb_bAntiAliasing);
  }
  {
    // 1024 x 1024 still anti-aliases; one more row switches it off for good.
    CBakingInterface bi = Interface(1024, 1024);
    // 1024 x 1024 is 1,048,576 texels, the largest size here that still doubles. 1024 x 1025 is
    // 1,049,600, and the light then sees the plain width of 1024.
    m_ptb->Bake(bi);
    EXPECT_EQ(pl->bl_pixSeenWidth, 2048);
    EXPECT_TRUE(m_ptb->tb_bAntiAliasing);
    bi = Interface(1024, 1025);
    m_ptb->Bake(bi);
    EXPECT_EQ(pl->bl_pixSeenWidth, 1024);
    EXPECT_FALSE(m_ptb->tb_bAntiAliasing);
    // The size limit changed the setting itself, not just that one bake, so a small bake that
    // would have doubled to 32 columns now stays at 16.
    bi = Interface(16, 8);
    m_ptb->Bake(bi);
    EXPECT_EQ(pl->bl_pixSeenWidth, 16);
  }
}

// ---- Progress ----

DOUBLE _tmFake = 0.0;
// Time moves only when a test adds to _tmFake, so the printed percentages and the once a second
// limit do not depend on the speed of the machine.
DOUBLE FakeClock() { return _tmFake; }
std::vector<std::string> _astrProgress;
void RecordProgress(const char* str) { _astrProgress.push_back(str); }

TEST_F(LightMapTest, ProgressGoesByLightsAndOcclusionDirections) {
  // Each light's bake takes 0.6 s, each occlusion direction 0.4 s of the fake clock.
  _tmFake = 0.0;
  _astrProgress.clear();
  tbSetBakeClock(&FakeClock);
  tbSetBakePrinter(&RecordProgress);
  for (INDEX i = 0; i < 4; i++) AddLight("lamp", rentest::At(FLOAT(i) * 0.1f, 0, 1));
  m_ptb->tb_fBlurStrength = 0.0f;
  CBakingInterface bi = Interface(8, 8);
  // Draws nothing and only lets time pass, once for each occlusion direction.
  lm_pfnRenderInTextureSpace = [](CModelInstance*, const Matrix34f&, IDENT) { _tmFake += 0.4; };
  // The last light to bake asks for the occlusion mask, as the directional light does.
  tbBeginBakeProgress("Floor.tex", 8, 8);
  // Static so that the lambda below can use it without a capture. It is set to zero separately
  // because a static keeps its value if the test runs again in the same process.
  static INDEX ctBaked;
  ctBaked = 0;
  for (CLightSource* pls : m_apls) {
    static_cast<CTstBakeLight*>(pls)->bl_pfnDuring = [](CBakingInterface& bi, CTextureBakerLightMap& tblm) {
      // All four lights share this hook and the count follows the order of baking, so whichever
      // light bakes last asks for the mask. The test need not know which one that is.
      if (++ctBaked < 4) {
        _tmFake += 0.6;
      } else {
        // Six directions at 0.4 s take 2.4 s, which moves the clock from 1.8 s to 4.2 s inside the
        // last light's bake.
        tblm.tb_ctNumSamples = 6;
        tblm.CacheDirectionalAmbientMask(bi);
      }
    };
  }
  m_ptb->Bake(bi);
  tbEndBakeProgress(TRUE);
  // Clock and printer are global. They are put back before the first ASSERT, which could otherwise
  // leave the test with the fakes still in place.
  tbSetBakeClock(nullptr);
  tbSetBakePrinter(nullptr);
  // 0.6, 1.2 (first line: 2 of 4 lights, 47 %), 1.8, then six directions within the last light's
  // share: at 2.2 .. 4.2 s, one line a second at most.
  ASSERT_GE(_astrProgress.size(), 3u);
  // The figures fit lights that share 95 % between them: 2 of 4 gives 47.5, printed as 47, and 3
  // of 4 gives 71.25, where the last light's share begins.
  EXPECT_EQ(_astrProgress[0], "Baking Floor.tex 8x8: 47%");
  // Skips the first line, checked above, and the last one, which is the closing summary with a
  // different wording.
  for (size_t i = 1; i + 1 < _astrProgress.size(); i++) {
    EXPECT_EQ(_astrProgress[i].rfind("Baking Floor.tex 8x8: ", 0), 0u) << _astrProgress[i];
  }
  EXPECT_EQ(_astrProgress.back().rfind("Baked Floor.tex 8x8 in ", 0), 0u) << _astrProgress.back();
  // The occlusion directions moved the share on within the last light's quarter (71..95 %).
  EXPECT_NE(std::find_if(_astrProgress.begin(), _astrProgress.end(),
                         [](const std::string& str) {
                           const size_t i = str.find(": ");
                           if (i == std::string::npos) return false;
                           // Skips the colon and the blank, and atoi then stops at the percent
                           // sign. Lines without a colon and blank were turned away before.
                           const int iPercent = std::atoi(str.c_str() + i + 2);
                           return iPercent > 71 && iPercent <= 95;
                         }),
            _astrProgress.end());
}

// ---- Coverage ----

TEST_F(LightMapTest, LowCoverageWarnsAboveTheThreshold) {
  // Two rows are too low for the edge expansion to reach the uncovered texels.
  CTstBakeLight* pl = AddLight("lamp", rentest::At(0, 0, 1));
  // Without anti-aliasing the 10 columns stay 10, so a share of 0.7 leaves exactly 3 columns, or
  // 30 %, uncovered.
  m_ptb->tb_bAntiAliasing = FALSE;
  m_ptb->tb_fBlurStrength = 0.0f;
  const std::string strWarning = "\"Lightmap\" UV-map has too low lightmap texture coverage in model";
  const struct {
    FLOAT fCovered;
    FLOAT fThreshold;
    INDEX ctWarnings;
    FLOAT fThresholdAfter;
  } acase[] = {
      {0.7f, 0.2f, 1, 0.2f},  // 30 % uncovered
      {0.8f, 0.2f, 0, 0.2f},  // exactly 20 %
      {0.0f, 5.0f, 0, 1.0f},  // nothing covered, but the threshold reads back as 1
      {0.9f, -1.0f, 1, 0.0f},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.fCovered);
    pl->bl_fCovered = c.fCovered;
    bkr_fLowLightMapCoverageReportThreshold = c.fThreshold;
    // A new recorder for each case, so warnings of an earlier case are not counted again.
    mdltest::CConsoleRecorder cr;
    CBakingInterface bi = Interface(10, 2);
    m_ptb->Bake(bi);
    EXPECT_EQ(cr.Count(strWarning), c.ctWarnings) << cr.All();
    // The bake writes the threshold back limited to 0..1. From 5 it becomes 1, which even a wholly
    // uncovered map does not exceed, and from -1 it becomes 0, which 10 % uncovered does.
    EXPECT_EQ(bkr_fLowLightMapCoverageReportThreshold, c.fThresholdAfter);
    // Uncovered texels are mid grey with no alpha.
    const PIX pixCovered = PIX(std::lround(c.fCovered * 10.0f));
    // Index 9 is the last column of the top row and index 0 the first. The two guards skip the
    // check that a fully lit or a fully unlit case could not meet.
    if (pixCovered < 10) {
      EXPECT_EQ(m_aul[9], 0x007F7F7Fu);
    }
    if (pixCovered > 0) {
      EXPECT_EQ(m_aul[0], 0xFF406080u);
    }
  }
}

// ---- Blur and contrast ----

TEST_F(LightMapTest, BlurStrengthPicksTheFilter) {
  const struct {
    FLOAT fStrength;
    INDEX iFilter;
  } acase[] = {{0.0f, 0}, {-1.0f, 0}, {0.1f, 1}, {0.19f, 1}, {0.2f, 2}, {0.5f, 3}, {1.0f, 6}};
  // The positive rows fit 1 + floor(5 * strength): 0.19 gives 1, 0.2 gives 2, 0.5 gives 3 and 1.0
  // gives 6. Zero and negative strengths give filter 0.
  for (const auto& c : acase) EXPECT_EQ(lmGetBlurFilter(c.fStrength), c.iFilter) << c.fStrength;
}

TEST_F(LightMapTest, ContrastOtherThanOneClearsTheAlpha) {
  AddLight("lamp", rentest::At(0, 0, 1));
  m_ptb->tb_bAntiAliasing = FALSE;
  m_ptb->tb_fBlurStrength = 0.0f;
  CBakingInterface bi = Interface(8, 8);
  m_ptb->Bake(bi);
  // The first bake, with the contrast left at its default, shows that alpha survives. The second
  // bake can then put its loss down to the contrast alone.
  EXPECT_EQ(m_aul[0], 0xFF406080u);
  m_ptb->tb_fContrast = 2.0f;
  bi = Interface(8, 8);
  m_ptb->Bake(bi);
  // (0x40 - 128) * 2 + 128 = 0, (0x60 - 128) * 2 + 128 = 64, (0x80 - 128) * 2 + 128 = 128.
  for (ULONG ul : m_aul) ASSERT_EQ(ul, 0x00004080u);
  const struct {
    ULONG ulIn;
    SLONG k;
    ULONG ulOut;
  } acase[] = {
      {0xFF000000, 1024, 0x00000000},  {0x00FF7F00, 2048, 0x00FF7E00}, {0x00818181, 512, 0x00808080},
      {0x007F7F7F, 512, 0x007F7F7F},  // floors below zero: -1 * 512 >> 10 = -1
      {0x00FFFFFF, 10240, 0x00FFFFFF}, {0x00102030, 102, 0x00747678},
  };
  // The factor is fixed point with 1024 as 1.0, and each channel is scaled about 128 and held to
  // 0..255. With 102, channel 0x10 gives -112 * 102 >> 10 = -12, so 116 or 0x74. With 2048, 0xFF
  // would reach 382 and stays at 0xFF. Alpha is dropped even at 1024.
  for (const auto& c : acase) EXPECT_EQ(lmApplyContrast(c.ulIn, c.k), c.ulOut) << std::hex << c.ulIn;
}

// ---- Edits and reads ----

TEST_F(LightMapTest, EditsClampAndDropAStaleMask) {
  CDataType* pdt = CTextureBakerLightMap::md_pdtDataType;
  // Stands in for an edit of one member: the object comes first, then the member, which is given
  // by address alone with a null type.
  auto Edit = [&](void* pvMember) {
    m_ptb->mdPostChange(CMetaPointer(pdt, m_ptb), CMetaPointer(nullptr, pvMember));
  };
  m_ptb->tb_ctNumSamples = 3;
  Edit(&m_ptb->tb_ctNumSamples);
  // Together with the next case this shows the range of the sample count, 6 to 256.
  EXPECT_EQ(m_ptb->tb_ctNumSamples, 6);
  m_ptb->tb_ctNumSamples = 1000;
  Edit(&m_ptb->tb_ctNumSamples);
  EXPECT_EQ(m_ptb->tb_ctNumSamples, 256);
  // The radius loses its fraction, and negative values and NaN become 0. A huge value passes
  // unchanged, so no upper limit shows here.
  const struct {
    FLOAT fIn, fOut;
  } aRadius[] = {{12.7f, 12.0f}, {-3.0f, 0.0f}, {-0.5f, 0.0f}, {1e9f, 1e9f}, {NAN, 0.0f}};
  for (const auto& c : aRadius) {
    m_ptb->tb_fOcclusionRadius = c.fIn;
    Edit(&m_ptb->tb_fOcclusionRadius);
    EXPECT_EQ(m_ptb->tb_fOcclusionRadius, c.fOut) << c.fIn;
  }
  m_ptb->tb_fBlurStrength = 4.0f;
  m_ptb->tb_fDepthPrecision = 0.0f;
  m_ptb->tb_fAmbientBrightness = -7.0f;
  m_ptb->tb_iOcclusionBlurRadius = 40;
  m_ptb->tb_fFillBrightness = NAN;
  m_ptb->tb_fMaskPrecision = 3.0f;
  m_ptb->tb_fContrast = 0.0f;
  // Only the contrast is reported as edited, yet all the values set above must come back in range:
  // one edit clamps every one of these members, not just its own.
  Edit(&m_ptb->tb_fContrast);
  EXPECT_EQ(m_ptb->tb_fBlurStrength, 1.0f);
  EXPECT_EQ(m_ptb->tb_fDepthPrecision, 0.1f);
  EXPECT_EQ(m_ptb->tb_fAmbientBrightness, -1.0f);
  EXPECT_EQ(m_ptb->tb_iOcclusionBlurRadius, 16);
  // NaN fails every comparison, so a plain minimum and maximum could let it through. It has to end
  // up as 0.
  EXPECT_EQ(m_ptb->tb_fFillBrightness, 0.0f);
  EXPECT_EQ(m_ptb->tb_fMaskPrecision, 1.0f);
  EXPECT_EQ(m_ptb->tb_fContrast, 0.1f);
  // The edit made a cache (ambient occlusion is on); edits of the four occlusion members drop
  // it for a new one, others keep it.
  ASSERT_NE(m_ptb->tb_pamcDirectionalAmbientMask.Get(), nullptr);
  const struct {
    void* pvMember;
    bool bDrops;
  } aDrop[] = {{&m_ptb->tb_iOcclusionBlurRadius, true}, {&m_ptb->tb_fOcclusionRadius, true},
               {&m_ptb->tb_ctNumSamples, true},         {&m_ptb->tb_fFillBrightness, true},
               {&m_ptb->tb_fMaskPrecision, false},      {&m_ptb->tb_fDepthPrecision, false}};
  for (const auto& c : aDrop) {
    // Holding a reference keeps the old cache alive during the edit. Were it freed, the new cache
    // could land at the same address and the comparison below would see no change.
    Ptr<CAmbientMaskCache> pamcOld = m_ptb->tb_pamcDirectionalAmbientMask;
    Edit(c.pvMember);
    ASSERT_NE(m_ptb->tb_pamcDirectionalAmbientMask.Get(), nullptr);
    EXPECT_EQ(m_ptb->tb_pamcDirectionalAmbientMask.Get() != pamcOld.Get(), c.bDrops);
  }
  // With ambient occlusion off, the edit must drop the cache and make no new one.
  m_ptb->tb_bAmbientOcclusion = FALSE;
  Edit(&m_ptb->tb_bAmbientOcclusion);
  EXPECT_EQ(m_ptb->tb_pamcDirectionalAmbientMask.Get(), nullptr);
}

// The bytes of an object written alone, in text form.
std::string WriteText(CObject& obj) {
  CStaticStackArray<CResourceEntry> ae;
  ae.Push().re_mpObject = CMetaPointer(obj.mdGetDataType(), &obj);
  CStream strm;
  strm.OpenMemory();
  // TRUE asks for the text form, which lets the tests below change single values with a plain
  // string replacement.
  mdWriteResourceEntries_t(strm, ae, TRUE);
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}
// The entries read from bytes; the caller deletes them.
void ReadEntries_t(const std::string& str, CStaticStackArray<CResourceEntry>& ae) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(str.data(), SLONG(str.size()));
  // Writing leaves the position at the end, so the stream is rewound before the entries are read.
  strm.SeekBeg_t(0);
  mdReadResourceEntries_t(strm, ae);
}
// Handles both kinds of ownership and is also used after a read that threw, so it must cope with
// entries that hold no object.
void DeleteEntries(CStaticStackArray<CResourceEntry>& ae) {
  for (INDEX i = 0; i < ae.Count(); i++) {
    CMetaPointer mp = ae[i].re_mpObject;
    if (mp.mp_pObject == nullptr) continue;
    if (mdIsDerivedFrom(mp.mp_pdtType, CResource::md_pdtDataType)) {
      // Resources are counted by reference: taking a reference and letting it go at the end of the
      // scope frees one that nothing else holds. Deleting it outright would break any other
      // holder. Other objects are deleted directly.
      Ptr<CResource> pres(static_cast<CResource*>(static_cast<CObject*>(mp.mp_pObject)));
    } else {
      mdDelete(mp);
    }
  }
  ae.Clear();
}
// Replaces the first match only. A missing match fails the test instead of quietly handing back
// unchanged bytes, with which a damage case would prove nothing.
std::string Patched(std::string str, const std::string& strOld, const std::string& strNew) {
  const size_t i = str.find(strOld);
  EXPECT_NE(i, std::string::npos) << strOld;
  if (i != std::string::npos) str.replace(i, strOld.size(), strNew);
  return str;
}

TEST_F(LightMapTest, AVersion12BakerGainsTheOldAmbientBrightness) {
  // Without a cache in the written baker, a cache found after reading must have been made by the
  // read itself.
  m_ptb->tb_pamcDirectionalAmbientMask = nullptr;
  const struct {
    const char* strLevel;
    BOOL bOcclusion;
    FLOAT fBrightness, fAfter;
  } acase[] = {
      {"level CTextureBakerLightMap 12", TRUE, 0.0f, 0.4f},
      {"level CTextureBakerLightMap 12", FALSE, 0.0f, 0.0f},
      {"level CTextureBakerLightMap 12", TRUE, 0.25f, 0.25f},
      {"level CTextureBakerLightMap 13", TRUE, 0.0f, 0.0f},
  };
  // Values outside their ranges, as only a damaged file holds them, are clamped as they are read.
  {
    // Set directly, with no edit reported, so that the values reach the file outside their ranges.
    m_ptb->tb_ctNumSamples = 100000;
    m_ptb->tb_fMaskPrecision = 50.0f;
    m_ptb->tb_fDepthPrecision = -4.0f;
    const std::string str = WriteText(*m_ptb);
    CStaticStackArray<CResourceEntry> ae;
    ReadEntries_t(str, ae);
    ASSERT_EQ(ae.Count(), 1);
    auto* ptb = static_cast<CTextureBakerLightMap*>(static_cast<CObject*>(ae[0].re_mpObject.mp_pObject));
    EXPECT_EQ(ptb->tb_ctNumSamples, 256);
    EXPECT_EQ(ptb->tb_fMaskPrecision, 1.0f);
    EXPECT_EQ(ptb->tb_fDepthPrecision, 0.1f);
    DeleteEntries(ae);
    // Brings the fixture's own baker back into range before the cases below write it again.
    m_ptb->ClampMembers();
  }
  for (const auto& c : acase) {
    SCOPED_TRACE(std::string(c.strLevel) + (c.bOcclusion ? " on" : " off"));
    m_ptb->tb_bAmbientOcclusion = c.bOcclusion;
    m_ptb->tb_fAmbientBrightness = c.fBrightness;
    // For the rows of level 13 this replaces the text with itself; only the rows of level 12
    // change the bytes.
    const std::string str = Patched(WriteText(*m_ptb), "level CTextureBakerLightMap 13", c.strLevel);
    CStaticStackArray<CResourceEntry> ae;
    ReadEntries_t(str, ae);
    ASSERT_EQ(ae.Count(), 1);
    auto* ptb = static_cast<CTextureBakerLightMap*>(static_cast<CObject*>(ae[0].re_mpObject.mp_pObject));
    // The brightness becomes 0.4 only when three things meet: level 12, ambient occlusion on and a
    // stored brightness of 0. Each of the other rows breaks one of them and keeps its value.
    EXPECT_EQ(ptb->tb_fAmbientBrightness, c.fAfter);
    // A baker with ambient occlusion on always has a cache after reading.
    EXPECT_EQ(ptb->tb_pamcDirectionalAmbientMask.Get() != nullptr, bool(c.bOcclusion));
    DeleteEntries(ae);
  }
}

TEST_F(LightMapTest, DamagedMaskCacheAndBakerFilesReadSafely) {
  Ptr<CAmbientMaskCache> pamc(new CAmbientMaskCache);
  pamc->amc_pixSizeX = 4;
  pamc->amc_pixSizeY = 2;
  pamc->amc_aubMask.New(8);
  // Eight bytes for 4 x 2 texels. The largest value, 7 * 30 = 210, still fits a byte.
  for (INDEX i = 0; i < 8; i++) pamc->amc_aubMask[i] = UBYTE(i * 30);
  const std::string strGood = WriteText(*pamc);
  // A size that does not match the bytes clears the mask; a good one reads as written.
  const struct {
    const char* strCase;
    std::string strBytes;
    INDEX ctBytes;
  } acase[] = {
      {"good", strGood, 8},
      {"wider", Patched(strGood, "1 = 4;", "1 = 5;"), 0},
      {"negative", Patched(strGood, "2 = 2;", "2 = -2;"), 0},
      {"huge", Patched(strGood, "1 = 4;", "1 = 2147483647;"), 0},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    CStaticStackArray<CResourceEntry> ae;
    try {
      ReadEntries_t(c.strBytes, ae);
    } catch (const CException&) {
      // A size that disagrees with the bytes must be repaired, not refused: an exception here
      // would lose the whole file for the sake of a mask that can be rendered again.
      ADD_FAILURE() << "refused";
      continue;
    }
    ASSERT_EQ(ae.Count(), 1);
    auto* p = static_cast<CAmbientMaskCache*>(static_cast<CObject*>(ae[0].re_mpObject.mp_pObject));
    // A width of 5 asks for 10 bytes where 8 are stored, and the huge width times 2 does not fit
    // 32 bits. In both cases the bytes are gone and the width is 0 afterwards.
    EXPECT_EQ(p->amc_aubMask.Count(), c.ctBytes);
    EXPECT_EQ(p->HasMask(), c.ctBytes > 0);
    if (c.ctBytes == 0) {
      EXPECT_EQ(p->amc_pixSizeX, 0);
    }
    DeleteEntries(ae);
  }
  // Every cut and many flipped bytes of a baker with its cache: an error or a usable baker.
  m_ptb->tb_pamcDirectionalAmbientMask = pamc;
  const std::string strBaker = WriteText(*m_ptb);
  // Visits every third position, once as the length of a cut and once as the place of a changed
  // byte.
  for (size_t ct = 0; ct < strBaker.size(); ct += 3) {
    for (INDEX iFlip = 0; iFlip < 2; iFlip++) {
      std::string str = strBaker.substr(0, ct);
      // The comma makes both assignments depend on the condition. XOR with a value other than zero
      // always changes the byte. At position 0 both passes read an empty string.
      if (iFlip == 1 && ct > 0) str = strBaker, str[ct] = char(str[ct] ^ 0x5A);
      CStaticStackArray<CResourceEntry> ae;
      try {
        ReadEntries_t(str, ae);
      } catch (const CException&) {
        // A read may throw after it has already made some objects, and those have to be deleted as
        // well.
        DeleteEntries(ae);
        continue;
      }
      for (INDEX i = 0; i < ae.Count(); i++) {
        CMetaPointer mp = ae[i].re_mpObject;
        // A changed byte can alter which types come out, so the type is compared before the cast.
        if (mp.mp_pdtType != CTextureBakerLightMap::md_pdtDataType) continue;
        auto* ptb = static_cast<CTextureBakerLightMap*>(static_cast<CObject*>(mp.mp_pObject));
        if (ptb->tb_pamcDirectionalAmbientMask.Get() != nullptr) {
          const CAmbientMaskCache& amc = *ptb->tb_pamcDirectionalAmbientMask;
          // Usable means a whole mask or no bytes at all, never bytes without a matching size.
          EXPECT_TRUE(amc.HasMask() || amc.amc_aubMask.Count() == 0);
        }
      }
      DeleteEntries(ae);
    }
  }
}

// ---- The occlusion mask ----

TEST_F(LightMapTest, TheSpiralStartsAndEndsAtThePoles) {
  const FLOAT fPi = 3.14159265f;
  FLOAT fTheta = 0.0f, fPhi = 0.0f;
  std::vector<FLOAT> afTheta, afPhi;
  // The directions are numbered from 1 and asked for in order, with the same two variables passed
  // each time, since each phi builds on the one before it.
  for (INDEX g = 1; g <= 6; g++) {
    lmSpiralDirection(g, 6, fTheta, fPhi);
    afTheta.push_back(fTheta);
    afPhi.push_back(fPhi);
  }
  EXPECT_NEAR(afTheta[0], fPi, 1e-6f);
  EXPECT_EQ(afPhi[0], 0.0f);
  EXPECT_EQ(afTheta[5], 0.0f);
  EXPECT_EQ(afPhi[5], 0.0f);
  // Between them: h = 2(g - 1)/5 - 1 and phi growing by 3.6 / sqrt(6 (1 - h^2)), modulo 2 pi.
  FLOAT fExpect = 0.0f;
  // The poles are left out because 1 - h^2 is 0 there and the step would divide by zero. For g =
  // 2, h is -0.6, theta is acos(-0.6) = 2.214 and phi is 3.6 / sqrt(6 * 0.64) = 1.837.
  for (INDEX g = 2; g <= 5; g++) {
    const FLOAT h = 2.0f * FLOAT(g - 1) / 5.0f - 1.0f;
    EXPECT_NEAR(afTheta[size_t(g - 1)], std::acos(h), 1e-6f);
    fExpect = std::fmod(fExpect + 3.6f / std::sqrt(6.0f * (1.0f - h * h)), 6.2831855f);
    EXPECT_NEAR(afPhi[size_t(g - 1)], fExpect, 1e-5f);
    EXPECT_LT(afPhi[size_t(g - 1)], 6.2831855f);
  }
}

TEST_F(LightMapTest, OcclusionDepthBufferSizes) {
  const struct {
    SLONG ctTexels;
    FLOAT fPrecision, fWidth, fHeight;
    PIX w, h;
  } acase[] = {
      {256 * 256, 0.5f, 2.0f, 2.0f, 128, 128},      // ceil(sqrt) 256 at half precision
      {256 * 256, 2.0f, 2.0f, 1.0f, 512, 256},      // a 2 : 1 box
      {100, 0.5f, 1.0f, 1.0f, 64, 64},              // raised to 64
      {4096 * 4096, 2.0f, 1.0f, 4.0f, 4096, 4096},  // cut to 4096
      {1000, 1.0f, 0.0f, 3.0f, 64, 64},             // no width: square, no division by zero
      {1000 * 1000, 1.0f, NAN, 3.0f, 1000, 1000},
  };
  for (const auto& c : acase) {
    PIX w = 0, h = 0;
    // The rows fit a width of ceil(sqrt(texels)) * precision and a height scaled by box height
    // over box width, each then held to 64..4096. For the 2 : 1 box, 256 * 2 = 512 and 512 * 1 / 2
    // = 256. For the 1 : 4 box, 8192 and 32768 are both cut to 4096.
    lmOcclusionDepthSize(c.ctTexels, c.fPrecision, c.fWidth, c.fHeight, w, h);
    EXPECT_EQ(w, c.w) << c.ctTexels << " " << c.fWidth;
    EXPECT_EQ(h, c.h) << c.ctTexels << " " << c.fWidth;
  }
}

TEST_F(LightMapTest, TheMaskIsRenderedFromEveryDirectionAndReusedUntilTheModelMoves) {
  lm_pfnRenderInTextureSpace = &RecordTextureSpace;
  CTstDepthCounter* pdc = NewBox<CTstDepthCounter>(rentest::At(0, 0, 0), 1.0f);
  m_apre.push_back(pdc);
  m_ptb->tb_ctNumSamples = 6;
  m_ptb->tb_iOcclusionBlurRadius = 2;
  // The interface of an anti-aliased 64 x 32 bake: the mask is 32 x 16 at precision 0.5.
  CBakingInterface bi = Interface(128, 64);
  m_ptb->CacheDirectionalAmbientMask(bi);
  ASSERT_NE(m_ptb->tb_pamcDirectionalAmbientMask.Get(), nullptr);
  const CAmbientMaskCache& amc = *m_ptb->tb_pamcDirectionalAmbientMask;
  EXPECT_EQ(amc.amc_pixSizeX, 32);
  EXPECT_EQ(amc.amc_pixSizeY, 16);
  ASSERT_EQ(amc.amc_aubMask.Count(), 32 * 16);
  EXPECT_EQ(pdc->dc_ctDepth, 6);
  EXPECT_EQ(_tr.tr_ctCalls, 6);
  // Culling is off while the model is drawn into the mask and must be back to GFX_BACK afterwards,
  // or later drawing would inherit the change.
  EXPECT_EQ(_tr.tr_eCull, GFX_NONE);
  EXPECT_EQ(_swr_eCullFace, GFX_BACK);
  EXPECT_EQ(_tr.tr_idUVMap, strConvertStringToID("Lightmap"));
  EXPECT_EQ(_tr.tr_slCanvasWidth, 32);
  EXPECT_EQ(_tr.tr_slCanvasHeight, 16);
  // The depth buffer must not stay set once the mask is finished.
  EXPECT_EQ(drn_pfDepthBuffer, nullptr);
  // The last direction is the +z pole: the camera 1.414 + 25 m above the centre looks down z.
  EXPECT_NEAR(drn_mDepthView.m23, -(std::sqrt(2.0f) + 25.0f), 1e-4f);
  // Every direction added 10: a = 10 N, g = round(a / N * 4 (1 - f) + 255 f).
  const FLOAT f = m_ptb->tb_fFillBrightness;
  // The sum divided by the number of directions is 10 whatever that number is, so the value
  // depends only on the fill brightness: f = 0 would give 40 and f = 1 would give 255. The blur
  // leaves an even mask unchanged, so every texel must match.
  const UBYTE ubExpected = UBYTE(std::min(255.0f, std::round(10.0f * 4.0f * (1.0f - f) + f * 255.0f)));
  for (INDEX i = 0; i < amc.amc_aubMask.Count(); i++) ASSERT_EQ(amc.amc_aubMask[i], ubExpected) << i;

  // The same size, model and placement: the mask stands, nothing is rendered.
  m_ptb->CacheDirectionalAmbientMask(bi);
  EXPECT_EQ(pdc->dc_ctDepth, 6);
  EXPECT_EQ(_tr.tr_ctCalls, 6);
  // The model moved: made again.
  bi.bi_mPlacement = Matrix34f::Make(Matrix33f::Identity(), Vector3f{0.5f, 0.0f, 0.0f});
  m_ptb->CacheDirectionalAmbientMask(bi);
  EXPECT_EQ(pdc->dc_ctDepth, 12);
  // Read through the baker again and not through amc, which refers to the cache object held before
  // the move.
  EXPECT_EQ(m_ptb->tb_pamcDirectionalAmbientMask->amc_mPlacement.m03, 0.5f);
  // A copy of the baker shares the cache; another mask precision makes a new mask.
  CTextureBakerLightMap* ptbCopy = static_cast<CTextureBakerLightMap*>(m_ptb->Clone());
  EXPECT_EQ(ptbCopy->tb_pamcDirectionalAmbientMask.Get(), m_ptb->tb_pamcDirectionalAmbientMask.Get());
  ptbCopy->tb_fMaskPrecision = 0.25f;
  ptbCopy->CacheDirectionalAmbientMask(bi);
  // 64 texels at a precision of 0.25 give 16. Six more directions take the depth count from 12 to
  // 18, which shows that the shared mask was not taken as it stood.
  EXPECT_EQ(ptbCopy->tb_pamcDirectionalAmbientMask->amc_pixSizeX, 16);
  EXPECT_EQ(pdc->dc_ctDepth, 18);
  tbDeleteBaker(ptbCopy);
}

TEST_F(LightMapTest, NoMaskWhileAmbientOcclusionIsOff) {
  m_ptb->tb_bAmbientOcclusion = FALSE;
  m_ptb->tb_pamcDirectionalAmbientMask = nullptr;
  CBakingInterface bi = Interface(32, 32);
  // The breach is reported once until the counters are reset, so the reset makes this test
  // independent of earlier ones. Two calls then have to print one line.
  corResetGuardBreaches();
  mdltest::CConsoleRecorder cr;
  m_ptb->CacheDirectionalAmbientMask(bi);
  m_ptb->CacheDirectionalAmbientMask(bi);
  EXPECT_EQ(cr.Count("Guard breach in CacheDirectionalAmbientMask"), 1) << cr.All();
  EXPECT_EQ(m_ptb->tb_pamcDirectionalAmbientMask.Get(), nullptr);
}

TEST_F(LightMapTest, WithoutTextureSpaceDrawingTheMaskIsMidGrey) {
  m_ptb->tb_ctNumSamples = 6;
  m_ptb->tb_bAntiAliasing = FALSE;
  CBakingInterface bi = Interface(16, 16);
  m_ptb->CacheDirectionalAmbientMask(bi);
  const CAmbientMaskCache& amc = *m_ptb->tb_pamcDirectionalAmbientMask;
  // Anti-aliasing is off, so the interface has the true size: 16 at a precision of 0.5 is 8, and 8
  // x 8 is 64 bytes.
  ASSERT_EQ(amc.amc_aubMask.Count(), 64);
  for (INDEX i = 0; i < 64; i++) ASSERT_EQ(amc.amc_aubMask[i], 0x7F);
}

}  // namespace lmtest

namespace lmtest {
namespace {

// The order of the calls matters. The first one comes before the entity has a model, and the two
// after renEntitySetModel get past that check to fail on the missing texture and on the empty UV
// map name. The number 44 is the ID by which the test finds the class.
const char* const _strLitFloor =
    "ver(1) class CLitFloor : CEntity {\n"
    "  var _(1) SLONG lf_sl;\n"
    "  function void OnSimStart() {\n"
    "    renEntityAddLightMap(this, \"Lit/Floor.tex\", \"Default\");\n"
    "    renEntitySetModel(this, \"\");\n"
    "    renEntityAddLightMap(this, \"Lit/Missing.tex\", \"Default\");\n"
    "    renEntityAddLightMap(this, \"Lit/Floor.tex\", \"\");\n"
    "  }\n"
    "};\n"
    "ver(1) class CLitFloorProperties : CEntityProperties { var _(1) SLONG lfp_sl; };\n"
    "entityclass(44, CLitFloor, CLitFloorProperties);\n";

class LightMapScript : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    wldtest::CScriptWorldTest::SetUp();
    rentest::DeclareForRendererTests();
    mdldraw::DeclareDrawTypes();
    mdModuleDeclareBeg("Engine");
    mdDeclareModelRenderableEnvelopeProvider();
    mdDeclareModelRenderable();
    DeclareLightMapTestTypes();
    mdModuleDeclareEnd();
    gfxLoadAPIModule(GFX_API_NULL);
    // The script sets a model with an empty name, and the test then expects a model to be there.
    // These two creators supply the default mesh and configuration.
    rscRegisterDefaultResourceCreator("CMesh", &mshCreateDefaultMesh);
    rscRegisterDefaultResourceCreator("CModelConfiguration", &mdlCreateDefaultModelConfiguration);
  }
  void TearDown() override {
    // The base goes first, so the creators are still registered while the world and its resources
    // are taken down.
    wldtest::CScriptWorldTest::TearDown();
    rscUnregisterDefaultResourceCreator("CModelConfiguration");
    rscUnregisterDefaultResourceCreator("CMesh");
  }
};

TEST_F(LightMapScript, AModelGetsALightMapOnlyFromATextureAndAUVMap) {
  CScriptModule* psm = Compile(_strLitFloor);
  ASSERT_TRUE(psm->scm_bCompiled);
  // The classes have to be registered before the lookup by ID below can find the entity class.
  resRegisterClassesInModule_t(psm);
  wldSetCurrent(m_pwo);
  CEntityClass* pec = dynamic_cast<CEntityClass*>(m_prf->FindResourceByID(44));
  ASSERT_NE(pec, nullptr);
  CEntityProperties* pep = pec->CreateEntityProperties();
  // The properties are added to the world before they create their entity, and the entity is then
  // reached through them.
  wldAddEntityProperties(pep, TRUE);
  pep->CreateEntity();
  CEntity* pen = pep->ep_penEntity;
  ASSERT_NE(pen, nullptr);
  // Recording starts only now, so the counts hold just what OnSimStart prints and nothing from
  // compiling or creating.
  mdltest::CConsoleRecorder cr;
  pen->OnSimStart();
  EXPECT_EQ(cr.Count("renEntityAddLightMap: the entity shows no model"), 1) << cr.All();
  // At least one, while the other two messages must come exactly once: the name of the missing
  // file may turn up in more than one line.
  EXPECT_GE(cr.Count("Lit/Missing.tex"), 1) << cr.All();
  EXPECT_EQ(cr.Count("renEntityAddLightMap: name the UV map"), 1) << cr.All();
  CModelRenderable* pmr = renGetEntityModel(pen);
  ASSERT_NE(pmr, nullptr);
  // Nothing half made: the model has no oven.
  CShaderModifierList* psml = pmr->GetModelInstance()->mi_psmlModifiers;
  // Either no list or an empty one will do; what counts is that none of the failed calls left a
  // modifier behind.
  EXPECT_TRUE(psml == nullptr || psml->sml_csmModifiers.Count() == 0);
  // An empty handle has to be turned away quietly. No check follows, so the test passes here if
  // the call returns.
  renEntityAddLightMap(Handle<CEntity>(), "Lit/Floor.tex", "Default");
}

}  // namespace
}  // namespace lmtest
