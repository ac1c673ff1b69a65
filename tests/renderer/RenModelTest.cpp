// The model renderable over the recording back-end: its effective cull distance, the pass and
// sort distance its frame command gets (opaque, dynamic shadow, fading, occlusion test), the
// forced mesh fade and cull put back after its draw, depth and editor-only rules, placements,
// animation lengths and the envelope provider; and one read from a damaged file.
#include <cmath>
#include <limits>

#include "Core/Geometry.h"
#include "Core/Memory.h"
#include "Core/Stream.h"
#include "RendererTestSupport.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/frame/Frame.h"
#include "renderer/renderables/ModelRenderable.h"
#include "tests/models/MdlDrawSupport.h"
#include "tests/support/RecordingShader.h"

namespace rentest {
namespace {

using mdldraw::NewConfig;
using mdldraw::NewMesh;
using mdldraw::QuadSurface;

constexpr const char* RECORDER_MODULE = "Bin/GfxSoftware.module";

class RenModelTest : public CRendererTest {
 protected:
  void SetUp() override {
    CRendererTest::SetUp();
    mdldraw::DeclareDrawTypes();
    mdModuleDeclareBeg("Engine");
    mdDeclareModelRenderableEnvelopeProvider();
    mdDeclareModelRenderable();
    mdModuleDeclareEnd();
    gfxLoadAPIModule(GFX_API_NULL);
    svcStartService(_svc_ModelCache.svc_idName);
    aniSetTime(Time::FromSeconds(1.0f));
    m_bInverse = ren_bInverseDepthSort;
    m_bOcclusion = ren_bOcclusionCulling;
    m_ulFlags = ren_rs.rs_ulFlags;
  }
  void TearDown() override {
    for (CModelRenderable* pmr : m_apmr) delete pmr;
    m_apmr.clear();
    m_pmc = nullptr;
    if (m_psh.Get() != nullptr) {
      shaForceShader(nullptr, nullptr);
      rshReleaseBlocks(m_psh.Get());
      m_psh = nullptr;
    }
    if (m_bDisplay) {
      gfxStopDisplayMode();
      rgfxUnregister(RECORDER_MODULE);
      rgfxReset();
    }
    ren_bInverseDepthSort = m_bInverse;
    ren_bOcclusionCulling = m_bOcclusion;
    ren_rs.rs_ulFlags = m_ulFlags;
    svcStopService(_svc_ModelCache.svc_idName);
    aniResetTime();
    resFreeUnusedStock();
    CRendererTest::TearDown();
  }

  // The recording back-end at 64 x 64, with the capability bits given.
  void StartDisplay(ULONG ulFlags = 0) {
    rgfxReset();
    rgfxConfig().rgc_ulFlags = ulFlags;
    rgfxRegister(RECORDER_MODULE);
    gfxStartDisplayMode_t(GFX_API_SWR, 64, 64, 0, 0, 0);
    m_bDisplay = TRUE;
  }
  // A recording shader forced for every surface, whose runs count the surfaces drawn.
  INDEX& ForceRecordingShader() {
    if (m_psh.Get() == nullptr) {
      m_psh = rshNewStartedShader();
      shaForceShader(m_psh.Get(), m_psh->sh_psaDefault);
    }
    m_ctRuns = 0;
    rshGetRecorder(m_psh.Get()).sr_fnOnExecute = [this](CShaderArgs*) { m_ctRuns++; };
    return m_ctRuns;
  }

  // A configuration of one quad mesh whose distances the test sets.
  CModelConfiguration* Config(FLOAT fMaxDistance, FLOAT fFadeOutStart) {
    if (m_pmc.Get() == nullptr) {
      Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-0.5f, -0.5f, 0.5f, 0.5f)}});
      m_pmc = NewConfig({pmsh.Get()});
    }
    m_pmc->mc_fMaxDistance = fMaxDistance;
    m_pmc->mc_fFadeOutStart = fFadeOutStart;
    return m_pmc.Get();
  }

  // A model renderable in the test's world, deleted by the fixture.
  template <class T = CModelRenderable>
  T* NewModel(const QuatVect& qv, CModelConfiguration* pmc, BOOL bInitialize = TRUE) {
    T* pmr = new T;
    m_apmr.push_back(pmr);
    pmr->SetModel(pmc);
    pmr->SetAbsPlacement(qv);
    if (bInitialize) pmr->Initialize();
    return pmr;
  }

  // Prepares a frame seen from the origin along -z with a 90 degree view, and returns the
  // object command of the renderable (null when it was not collected). The frame is finished
  // by the caller (FinishFrame) or the next call.
  CObjRenCmd* PrepareFrameFor(CRenderable* pre) {
    if (!m_bDisplay) StartDisplay();
    m_pcdp = std::make_unique<CCurrentDrawPort>(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
    constexpr FLOAT fNear = 0.1f;
    _gfxProjectionMatrix(mthFrustum(-fNear, fNear, fNear, -fNear, fNear, 5000.0f));
    _gfx_mCurrentView = Matrix34f::Identity();
    _gfx_vCurrentViewPos = Vector3f{0.0f, 0.0f, 0.0f};
    _gfx_ulCachedMatrices &= ~ULONG(0xF);
    renPrepareRender();
    CViewRenCmd* pvrc = renGetRootView();
    if (pvrc == nullptr) return nullptr;
    for (INDEX i = 0; i < pvrc->GetChildCount(); i++) {
      CObjRenCmd* porc = dynamic_cast<CObjRenCmd*>(pvrc->GetChild(i));
      if (porc != nullptr && porc->orc_preRenderable == pre) return porc;
    }
    return nullptr;
  }
  void FinishFrame() {
    renFinishRender();
    m_pcdp.reset();
  }

  Ptr<CModelConfiguration> m_pmc;
  Ptr<CShader> m_psh;
  INDEX m_ctRuns = 0;
  std::vector<CModelRenderable*> m_apmr;
  std::unique_ptr<CCurrentDrawPort> m_pcdp;
  BOOL m_bDisplay = FALSE;
  BOOL m_bInverse = FALSE;
  BOOL m_bOcclusion = FALSE;
  ULONG m_ulFlags = 0;
};

TEST_F(RenModelTest, EffectiveCullDistanceFollowsTheStretchAndCanOnlyBeShortened) {
  const struct {
    FLOAT fOwn;
    BOOL bConfig;
    FLOAT fExpected;
  } ac[] = {
      {-1.0f, TRUE, 300.0f}, {50.0f, TRUE, 50.0f}, {500.0f, TRUE, 300.0f},
      {0.0f, TRUE, 0.0f},    {-1.0f, FALSE, -1.0f}, {70.0f, FALSE, 70.0f},
  };
  for (const auto& c : ac) {
    SCOPED_TRACE(testing::Message() << c.fOwn << " " << c.bConfig);
    CModelRenderable* pmr = NewModel(At(0, 0, 0), c.bConfig ? Config(100.0f, 3e38f) : nullptr, FALSE);
    pmr->SetStretch(Vector3f{2.0f, 1.0f, -3.0f});
    pmr->SetCullDistance(c.fOwn);
    EXPECT_EQ(pmr->GetEffectiveCullDistance(), c.fExpected);
  }
}

TEST_F(RenModelTest, TheCommandsPassAndSortDistanceFollowTheFadeStartShadowAndSettings) {
  // Fade start: s = 3 times 40 = 120, shortened by the fade length only below that (300 - 10).
  const struct {
    FLOAT fZ;             // the model's distance in front of the viewer
    ULONG ulFlags;        // aspect flags
    BOOL bInverseSort;    // ren_bInverseDepthSort
    BOOL bCollected;
    ULONG ulKey;
    FLOAT fSign;  // of the sort distance against the distance
  } ac[] = {
      {100.0f, 0, FALSE, TRUE, 0x30000, 1.0f},
      {100.0f, ASF_DYNAMICSHADOW, FALSE, TRUE, 0x40000, 1.0f},
      {100.0f, 0, TRUE, TRUE, 0x30000, -1.0f},
      {150.0f, 0, FALSE, TRUE, 0x80000, -1.0f},
      {150.0f, ASF_DYNAMICSHADOW, TRUE, TRUE, 0x80000, -1.0f},
      {350.0f, 0, FALSE, FALSE, 0, 0.0f},
  };
  for (const auto& c : ac) {
    SCOPED_TRACE(testing::Message() << c.fZ << " " << c.ulFlags << " " << c.bInverseSort);
    CModelRenderable* pmr = NewModel(At(0, 0, -c.fZ), Config(100.0f, 40.0f));
    pmr->mr_bBoxDistance = FALSE;
    pmr->SetStretch(Vector3f{2.0f, 1.0f, -3.0f});
    pmr->SetFadeLength(10.0f);
    pmr->as_ulFlags |= c.ulFlags;
    ren_bInverseDepthSort = c.bInverseSort;
    CObjRenCmd* porc = PrepareFrameFor(pmr);
    ASSERT_EQ(porc != nullptr, bool(c.bCollected));
    if (porc != nullptr) {
      EXPECT_EQ(porc->rc_ulKey, c.ulKey);
      EXPECT_FLOAT_EQ(porc->rc_fDistance, c.fSign * c.fZ);
    }
    FinishFrame();
    pmr->Hide();
  }
}

TEST_F(RenModelTest, OcclusionTestsAreAskedOnlyWhenTheBackEndHasThemAndTheSettingIsOn) {
  for (const ULONG ulCaps : {0u, ULONG(GFXF_OCCLUSIONQUERIES)}) {
    for (const BOOL bSetting : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << ulCaps << " " << bSetting);
      if (m_bDisplay) {
        gfxStopDisplayMode();
        rgfxUnregister(RECORDER_MODULE);
        m_bDisplay = FALSE;
      }
      StartDisplay(ulCaps);
      ren_bOcclusionCulling = bSetting;
      CModelRenderable* pmr = NewModel(At(0, 0, -20), Config(1000.0f, 3e38f));
      CObjRenCmd* porc = PrepareFrameFor(pmr);
      ASSERT_NE(porc, nullptr);
      EXPECT_EQ(porc->rc_ulKey & 0x4000000u, ulCaps != 0 && bSetting ? 0x4000000u : 0u);
      EXPECT_EQ(porc->rc_ulKey & RCK_KEYMASK, 0x30000u);
      FinishFrame();
      pmr->Hide();
    }
  }
}

TEST_F(RenModelTest, AModelWithoutConfigurationIsCollectedUnculledWithTheDefaultBox) {
  CModelRenderable* pmr = NewModel(At(0, 0, -4000), nullptr);
  const Box3f box = pmr->GetBoundingBox();
  EXPECT_EQ(box.x0, -0.55f);
  EXPECT_EQ(box.y1, 0.55f);
  EXPECT_STREQ(pmr->GetDescription().c_str(), "None");
  EXPECT_FALSE(pmr->DoesHaveMechanism(anitest::Id("Any")));
  EXPECT_EQ(pmr->FindMechanism(anitest::Id("Any")), -1);
  CObjRenCmd* porc = PrepareFrameFor(pmr);
  ASSERT_NE(porc, nullptr);
  EXPECT_EQ(porc->rc_ulKey, ULONG(RCK_OPAQUE));
  FinishFrame();
}

TEST_F(RenModelTest, TheForcedMeshFadeAndCullArePutBackAfterTheDraw) {
  CModelRenderable* pmr = NewModel(At(0, 0, -20), Config(1000.0f, 3e38f));
  pmr->SetStretch(Vector3f{2.0f, 2.0f, 2.0f});
  pmr->SetFadeLength(8.0f);
  pmr->SetCullDistance(600.0f);
  ASSERT_NE(PrepareFrameFor(pmr), nullptr);
  FinishFrame();
  // Depth rendering and bakes that draw later see every mesh's own values.
  EXPECT_EQ(mdl_fForcedFadeLength, -1.0f);
  EXPECT_EQ(mdl_fForcedCullDistance, -1.0f);
  EXPECT_EQ(mdl_fForcedFadeDistance, -1.0f);
  // A zero stretch has no model units: nothing is forced rather than a division by zero (such a
  // model is culled when collected; its draw is called here directly).
  pmr->SetStretch(Vector3f{0.0f, 0.0f, 0.0f});
  mdlForceMeshFadeLength(5.0f);
  CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
  CObjRenCmd orc;
  orc.orc_qvPlacement = At(0, 0, -20);
  orc.orc_fLODDistance = 20.0f;
  pmr->RenderObject(&orc);
  EXPECT_EQ(mdl_fForcedFadeLength, -1.0f);
  EXPECT_EQ(mdl_fForcedCullDistance, -1.0f);
}

TEST_F(RenModelTest, ASteadyFrameOfModelsAllocatesNothing) {
  // The do-nothing back-end, so that only the renderer and the models could allocate.
  std::vector<CModelRenderable*> apmr;
  for (INDEX i = 0; i < 8; i++) {
    CModelRenderable* pmr = NewModel(At(FLOAT(i) - 4.0f, 0, -10), Config(1000.0f, 3e38f));
    pmr->SetFadeLength(2.0f);
    if (i % 2 != 0) pmr->EnableDynamicShadow();
  }
  INDEX ctCommands = 0;
  auto Frame = [&ctCommands] {
    _gfx_mCurrentProjection = mthFrustum(-0.1f, 0.1f, 0.1f, -0.1f, 0.1f, 5000.0f);
    _gfx_mCurrentView = Matrix34f::Identity();
    _gfx_vCurrentViewPos = Vector3f{0.0f, 0.0f, 0.0f};
    renPrepareRender();
    ctCommands = renGetRootView() != nullptr ? renGetRootView()->GetChildCount() : 0;
    renFinishRender();
  };
  Frame();
  Frame();
  ASSERT_GE(ctCommands, 8);
  const SQUAD ctBefore = memGetAllocationCount();
  Frame();
  Frame();
  EXPECT_EQ(memGetAllocationCount() - ctBefore, 0);
}

TEST_F(RenModelTest, DepthEditorModelsAndRaysFollowTheirFlags) {
  StartDisplay();
  struct {
    ULONG ulFlags;
    BOOL bDraws;
  } ac[] = {{0, FALSE}, {ASF_STATICSHADOW, TRUE}, {ASF_STATICSHADOW | ASF_DYNAMICSHADOW, FALSE}};
  for (const auto& c : ac) {
    SCOPED_TRACE(c.ulFlags);
    CModelRenderable* pmr = NewModel(At(0, 0, -5), Config(1000.0f, 3e38f), FALSE);
    pmr->as_ulFlags |= c.ulFlags;
    CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
    INDEX& ctRuns = ForceRecordingShader();
    pmr->RenderDepth();
    EXPECT_EQ(ctRuns > 0, bool(c.bDraws));
  }
  // An editor model is neither collected nor hit while editor models are not shown.
  CEditorModelRenderable* pemr = NewModel<CEditorModelRenderable>(At(0, 0, -5), Config(1000.0f, 3e38f));
  ren_rs.rs_ulFlags &= ~ULONG(RSF_EDITORMODELS);
  EXPECT_EQ(PrepareFrameFor(pemr), nullptr);
  FinishFrame();
  rayInit();
  raySetRay(Ray3f{Vector3f{0, 0, 0}, Vector3f{0, 0, -1}});
  raySetMaxDistance(100.0f);
  EXPECT_FALSE(pemr->CheckRay());
  ren_rs.rs_ulFlags |= RSF_EDITORMODELS;
  EXPECT_NE(PrepareFrameFor(pemr), nullptr);
  FinishFrame();
}

TEST_F(RenModelTest, PlacementsAnimationLengthsAndTheEnvelopeProvider) {
  QuatVect qv = At(1, 2, 3);
  qv.q = mdldraw::TurnZ(0.5f);
  CModelRenderable* pmr = NewModel(qv, Config(1000.0f, 3e38f), FALSE);
  // A bone the model lacks: the identity within the model, the renderable's own placement.
  const Matrix34f mRel = pmr->GetBoneRelativePlacement(anitest::Id("Missing"));
  const Matrix34f mAbs = pmr->GetBoneAbsolutePlacement(anitest::Id("Missing"));
  const Matrix34f mOwn = mthQuatVectToMatrix(qv);
  const FLOAT* pfRel = &mRel.m00;
  const FLOAT* pfAbs = &mAbs.m00;
  const FLOAT* pfOwn = &mOwn.m00;
  const Matrix34f mId = Matrix34f::Identity();
  const FLOAT* pfId = &mId.m00;
  for (INDEX i = 0; i < 12; i++) {
    EXPECT_EQ(pfRel[i], pfId[i]) << i;
    EXPECT_FLOAT_EQ(pfAbs[i], pfOwn[i]) << i;
  }

  CModelRenderable* pmrBare = NewModel(At(0, 0, 0), nullptr, FALSE);
  {
    mdltest::CConsoleRecorder cr;
    EXPECT_EQ(pmrBare->GetAnimationLength(_st_idInvalid, FALSE), 0.0f);
    EXPECT_NE(cr.All().find("GetAnimLength() called for invalid animation on model: \"Unknown\""),
              std::string::npos)
        << cr.All();
  }
  {
    // A valid name on a model without configuration warns instead of reaching a missing one.
    mdltest::CConsoleRecorder cr;
    EXPECT_EQ(pmrBare->GetAnimationLength(anitest::Id("Walk"), TRUE), 0.0f);
    EXPECT_EQ(pmrBare->GetFrameStartTime(anitest::Id("Walk"), 5), 0.0f);
    EXPECT_NE(cr.All().find("Can't find animation"), std::string::npos) << cr.All();
  }

  CEnvelopeProvider* pep = pmr->GetEnvelopeProvider();
  ASSERT_NE(pep, nullptr);
  EXPECT_EQ(pmr->GetEnvelopeProvider(), pep);
  EXPECT_EQ(pep->mdGetDataType(), CModelRenderableEnvelopeProvider::md_pdtDataType);
  pep->EnableEditMode(TRUE);
  EXPECT_EQ(pmr->as_ulFlags & ASF_INEDITMODE, ULONG(ASF_INEDITMODE));
  const Matrix34f mProvider = pep->GetProviderAbsPlacement();
  EXPECT_FLOAT_EQ(mProvider.m03, 1.0f);
  EXPECT_FLOAT_EQ(mProvider.m23, 3.0f);
  pep->EnableEditMode(FALSE);
  EXPECT_EQ(pmr->as_ulFlags & ASF_INEDITMODE, 0u);
}

TEST_F(RenModelTest, ADamagedFileGivesAModelThatDrawsAndAnswersWithoutCrashing) {
  // Values a file can hold: no instance at all, and distances and stretches that are not
  // numbers, infinite or zero.
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  const struct {
    FLOAT fCull, fFade;
    Vector3f vStretch;
  } ac[] = {
      {fNaN, fNaN, {1, 1, 1}}, {fInf, -fInf, {fInf, 1, 1}}, {-5, 1e38f, {0, 0, 0}}, {1, 2, {fNaN, 1, 1}}};
  for (const auto& c : ac) {
    CModelRenderable* pmr = NewModel(At(0, 0, -10), Config(1000.0f, 3e38f), FALSE);
    pmr->SetCullDistance(c.fCull);
    pmr->SetFadeLength(c.fFade);
    pmr->SetStretch(c.vStretch);
    CStream strm;
    strm.OpenMemory();
    CStaticStackArray<CResourceEntry> aeOut;
    aeOut.Push().re_mpObject = CMetaPointer(pmr->mdGetDataType(), pmr);
    mdWriteResourceEntries_t(strm, aeOut, TRUE);
    const std::string strText(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
    // The same with the instance dropped from the file.
    const size_t iInstance = strText.find("1 = CModelInstance");
    const size_t iAfter = strText.find("// mr_pmiModelInstance");
    ASSERT_NE(iInstance, std::string::npos) << strText;
    ASSERT_NE(iAfter, std::string::npos) << strText;
    for (const std::string& strForm : {strText, strText.substr(0, iInstance) + "1 = null;  " + strText.substr(iAfter)}) {
      CStream strmIn;
      strmIn.OpenMemory();
      strmIn.Write_t(strForm.data(), SLONG(strForm.size()));
      strmIn.SeekBeg_t(0);
      CStaticStackArray<CResourceEntry> aeIn;
      try {
        mdReadResourceEntries_t(strmIn, aeIn);
      } catch (const CException& ex) {
        ADD_FAILURE() << ex.GetDescription() << "\n" << strForm;
        continue;
      }
      ASSERT_EQ(aeIn.Count(), 1);
      CModelRenderable* pmrRead = static_cast<CModelRenderable*>(aeIn[0].re_mpObject.mp_pObject);
      ASSERT_NE(pmrRead, nullptr);
      m_apmr.push_back(pmrRead);
      ASSERT_NE(pmrRead->mr_pmiModelInstance, nullptr);
      pmrRead->SetAbsPlacement(At(0, 0, -10));
      pmrRead->Initialize();
      (void)pmrRead->GetStretch();
      (void)pmrRead->GetEffectiveCullDistance();
      CObjRenCmd* porc = PrepareFrameFor(pmrRead);
      (void)porc;
      FinishFrame();
      pmrRead->Hide();
      EXPECT_EQ(mdl_fForcedFadeLength, -1.0f);
    }
  }
}

}  // namespace
}  // namespace rentest
