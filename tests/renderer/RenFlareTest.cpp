// Lens flares over the recording back-end with scripted query answers: the occlusion square
// (at least 3 pixels), the glare straight ahead and none off the centre, an answer not ready
// yet, a nested view's flare in the root view, and ".lfx" files clamped or refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "RenFrameTestSupport.h"
#include "graphics/GfxSettings.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/renderables/FlareRenderable.h"
#include "tests/materials/TexTestSupport.h"

namespace rentest {
namespace {

class RenFlareTest : public CRenFrameTest {
 protected:
  void SetUp() override {
    CRenFrameTest::SetUp();
    textest::DeclareTextureTypes();
    mdDeclareFlareRenderable();
    m_pfc = Ptr<CFlareConfiguration>(new CFlareConfiguration);
    m_pfc->fc_afpParts.New(1);
  }
  void TearDown() override {
    m_pfc = nullptr;
    CRenFrameTest::TearDown();
  }
  CFlareRenderable* NewFlare(const QuatVect& qv) {
    auto* pfl = new CFlareRenderable;
    pfl->re_pfcConfig = m_pfc;
    pfl->re_fGlaring = 1.0f;
    pfl->SetAbsPlacement(qv);
    pfl->Initialize();
    m_apreOwned.push_back(pfl);
    return pfl;
  }
  // One frame of the flare in the test's view: the glare it left and the queries begun.
  struct FrameResult {
    COLOR colGlare = 0;
    INDEX ctBegins = 0;
    std::vector<Vector3f> avSquare;  // the occlusion square's corners, when drawn
  };
  FrameResult Frame(CFlareRenderable* pfl, std::vector<SLONG> aslAnswers = {}) {
    rgfxConfig().rgc_aslQueryAnswers = std::move(aslAnswers);
    ren_colGlare = 0;
    CViewRenCmd* pvrc = BeginView();
    pfl->MaybeAddToRendering();
    rgfxClearCalls();
    EndView(pvrc, TRUE);
    FrameResult fr;
    fr.colGlare = ren_colGlare;
    fr.ctBegins = INDEX(rgfxCallsOf("_gfxIssueQueryBegin").size());
    const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
    if (!agc.empty() && !agc[0].gc_aaubData.empty() && agc[0].gc_aaubData[0].size() == 48) {
      fr.avSquare.resize(4);
      std::memcpy(fr.avSquare.data(), agc[0].gc_aaubData[0].data(), 48);
    }
    gfx_iFrameNumber++;
    return fr;
  }
  Ptr<CFlareConfiguration> m_pfc;
};

TEST_F(RenFlareTest, AFarFlareIsTestedWithAThreePixelSquare) {
  // 900 m out: the 1 m coverage is well under 3 pixels (640 across a 90-degree view).
  CFlareRenderable* pfl = NewFlare(At(0, 0, -900));
  pfl->re_fFallOff = 3000.0f;
  const FrameResult fr = Frame(pfl);
  ASSERT_EQ(fr.avSquare.size(), 4u);
  EXPECT_EQ(fr.ctBegins, 1);
  // One pixel is 2 * 900 / 640 m at that depth: the square is 3 of them across.
  const FLOAT fWidth = fr.avSquare[2].x - fr.avSquare[0].x;
  EXPECT_NEAR(fWidth, 3.0f * 2.0f * 900.0f / 640.0f, 1e-2f);
}

TEST_F(RenFlareTest, GlareStraightAheadAndNoneFromAFifthOfTheScreenOut) {
  struct Case {
    const char* strName;
    FLOAT fX;  // at 20 m: a fifth of a half screen is 4 m
    BOOL bGlare;
  };
  const Case acase[] = {{"straight-ahead", 0.0f, TRUE}, {"at-0.2", 4.0f, FALSE}, {"at-0.1", 2.0f, TRUE}};
  for (const Case& c : acase) {
    CFlareRenderable* pfl = NewFlare(At(c.fX, 0, -20));
    // The first frame has no answer: nothing shows, a query is issued.
    FrameResult fr = Frame(pfl);
    EXPECT_EQ(fr.colGlare, 0u) << c.strName;
    EXPECT_EQ(fr.ctBegins, 1) << c.strName;
    // Every sample of the square visible.
    fr = Frame(pfl, {100000});
    EXPECT_EQ((fr.colGlare >> 24) != 0, c.bGlare) << c.strName;
    if (c.fX == 0.0f) {
      EXPECT_EQ(fr.colGlare, 0xFEFFFFFFu) << c.strName;  // full strength: 255 * 255 >> 8
    }
    // The answer is not ready yet: the flare keeps its visibility and begins no second query.
    fr = Frame(pfl, {-1});
    EXPECT_EQ((fr.colGlare >> 24) != 0, c.bGlare) << c.strName;
    EXPECT_EQ(fr.ctBegins, 0) << c.strName;
    // Nothing seen: no glare.
    Frame(pfl, {0});
    fr = Frame(pfl, {0});
    EXPECT_EQ(fr.colGlare, 0u) << c.strName;
    pfl->Hide();
  }
}

TEST_F(RenFlareTest, SettingsAndConfigurationDecideWhetherAFlareIsCollected) {
  CFlareRenderable* pfl = NewFlare(At(0, 0, -20));
  pfl->re_fGlaring = 2.0f;
  Frame(pfl);
  Frame(pfl, {100000});
  EXPECT_EQ(pfl->re_fGlaring, 1.0f);
  EXPECT_FALSE(pfl->CheckRay());
  struct Case {
    const char* strName;
    INDEX iQuality;
    BOOL bFlares;
    BOOL bConfig;
    INDEX ctCommands;
  };
  const Case acase[] = {
      {"on", 3, TRUE, TRUE, 1},
      {"quality-0", 0, TRUE, TRUE, 0},
      {"quality-9-clamped", 9, TRUE, TRUE, 1},
      {"flares-off", 3, FALSE, TRUE, 0},
      {"no-configuration", 3, TRUE, FALSE, 0},
  };
  const ULONG ulFlags = ren_rs.rs_ulFlags;
  for (const Case& c : acase) {
    efx_iLensFlareQuality = c.iQuality;
    ren_rs.rs_ulFlags = c.bFlares ? (ulFlags | RSF_FLARES) : (ulFlags & ~ULONG(RSF_FLARES));
    pfl->re_pfcConfig = c.bConfig ? m_pfc : Ptr<CFlareConfiguration>();
    CViewRenCmd* pvrc = BeginView();
    pfl->MaybeAddToRendering();
    EXPECT_EQ(pvrc->GetChildCount(), c.ctCommands) << c.strName;
    if (c.ctCommands > 0) {
      EXPECT_EQ(pvrc->GetChild(0)->rc_ulKey, ULONG(RCK_FLARE)) << c.strName;
    }
    EndView(pvrc);
  }
  EXPECT_EQ(efx_iLensFlareQuality, 3);
  ren_rs.rs_ulFlags = ulFlags;
}

TEST_F(RenFlareTest, ANestedViewsFlareIsDrawnByTheRoot) {
  CFlareRenderable* pfl = NewFlare(At(0, 0, -20));
  CViewRenCmd* pvrcRoot = BeginView();
  auto* pvrcNested = new CViewRenCmd;
  pvrcNested->Prepare(Matrix34f::Identity(), ViewProjection(), Box1f{0.0f, 1.0f}, 7);
  pvrcNested->ActivateCollection();
  pfl->MaybeAddToRendering();
  pvrcNested->DeactivateCollection();
  EXPECT_EQ(pvrcNested->GetChildCount(), 0);
  ASSERT_EQ(pvrcRoot->GetChildCount(), 2);
  auto* pfrc = dynamic_cast<CFlareRenCmd*>(pvrcRoot->GetChild(1));
  ASSERT_NE(pfrc, nullptr);
  EXPECT_EQ(pfrc->rc_pvrcView, pvrcRoot);
  EXPECT_EQ(pfrc->frc_pvrcCollecting, pvrcNested);
  rgfxClearCalls();
  EndView(pvrcRoot, TRUE);
  // Its square was drawn (under the nested view's matrices) and its query begun.
  EXPECT_EQ(rgfxCallsOf("_gfxIssueQueryBegin").size(), 1u);
}

// ".lfx" files as damaged disks and careless tools leave them.
TEST_F(RenFlareTest, FlareFilesAreClampedOrRefusedWithAnError) {
  CFlareConfiguration fc;
  fc.fc_afpParts.New(2);
  fc.fc_afpParts[0].fp_fSizeXOverSizeY = 0.0f;   // an infinite sprite
  fc.fc_afpParts[0].fp_fOffset = 99.0f;
  fc.fc_afpParts[0].fp_ulFlags = FLF_FADEOFFCENTER;
  fc.fc_afpParts[1].fp_fRotationFactor = -5.0f;
  fc.fc_afpParts[1].fp_fLightDesaturation = std::nanf("");
  const std::string strBin = textest::WriteObject(fc, FALSE);
  const std::string strText = textest::WriteObject(fc, TRUE);
  for (const std::string& str : {strBin, strText}) {
    auto* pfc = static_cast<CFlareConfiguration*>(textest::ReadEntryOfType(str, CFlareConfiguration::md_pdtDataType));
    ASSERT_NE(pfc, nullptr);
    ASSERT_EQ(pfc->fc_afpParts.Count(), 2);
    EXPECT_EQ(pfc->fc_afpParts[0].fp_fSizeXOverSizeY, 0.01f);
    EXPECT_EQ(pfc->fc_afpParts[0].fp_fOffset, 2.0f);
    EXPECT_EQ(pfc->fc_afpParts[0].fp_ulFlags, ULONG(FLF_FADEOFFCENTER | FLF_FADEBYINTENSITY));
    EXPECT_EQ(pfc->fc_afpParts[1].fp_fRotationFactor, 0.0f);
    EXPECT_EQ(pfc->fc_afpParts[1].fp_fLightDesaturation, 0.0f);
    delete pfc;
  }
  // Damaged copies: every cut of the binary form and flipped bytes read as an error or as
  // clamped values, never a crash.
  for (size_t ct = 0; ct < strBin.size(); ct += 3) {
    auto* pfc = static_cast<CFlareConfiguration*>(
        textest::ReadEntryOfType(strBin.substr(0, ct), CFlareConfiguration::md_pdtDataType));
    delete pfc;
  }
  for (size_t i = 0; i < strBin.size(); i++) {
    std::string str = strBin;
    str[i] = char(str[i] ^ 0xFF);
    auto* pfc = static_cast<CFlareConfiguration*>(textest::ReadEntryOfType(str, CFlareConfiguration::md_pdtDataType));
    if (pfc != nullptr) {
      for (INDEX iPart = 0; iPart < pfc->fc_afpParts.Count(); iPart++) {
        const CFlarePart& fp = pfc->fc_afpParts[iPart];
        EXPECT_GE(fp.fp_fSizeXOverSizeY, 0.01f);
        EXPECT_LE(fp.fp_fSizeXOverSizeY, 100.0f);
      }
    }
    delete pfc;
  }
}

}  // namespace
}  // namespace rentest
