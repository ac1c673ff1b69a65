// Model shadows on the recording back-end: the clip offset's clamp, the screen-size cull and
// fade, the shadow directions, the spot's fade profile and its draw, quality-2 projection onto
// receivers (unusable ones skipped one by one, the grey debug view), the programs the service
// creates and the settings it declares.
#include <cmath>
#include <string>
#include <vector>

#include "MdlDrawSupport.h"
#include "graphics/SoftwareProgram.h"
#include "materials/Lights.h"
#include "models/CollisionHooks.h"
#include "models/CollisionMesh.h"
#include "models/ModelCollision.h"
#include "models/ModelShadow.h"
#include "renderer/domain/RenderState.h"
#include "support/RecordingGfx.h"

namespace mdldraw {
namespace {

// A ground of its own positions: a square of two triangles in y = 0 facing up, one tree leaf.
CCollisionMesh* NewGround(FLOAT fHalf) {
  CCollisionMesh* pcm = mdlCreateCollisionMesh();
  const Vector3f av[4] = {{-fHalf, 0, -fHalf}, {-fHalf, 0, fHalf}, {fHalf, 0, fHalf}, {fHalf, 0, -fHalf}};
  pcm->cm_avPositions.New(4);
  for (INDEX i = 0; i < 4; i++) pcm->cm_avPositions[i] = av[i];
  const UWORD auw[6] = {0, 1, 2, 0, 2, 3};
  pcm->cm_auwIndices.New(6);
  for (INDEX i = 0; i < 6; i++) pcm->cm_auwIndices[i] = auw[i];
  pcm->cm_aubSurfaceIndices.New(2);
  pcm->cm_aubSurfaceIndices[0] = pcm->cm_aubSurfaceIndices[1] = 0;
  pcm->cm_acmsSurfaces.New(1);
  pcm->cm_aNodes.New(1);
  CCollisionMeshNode& nd = pcm->cm_aNodes[0];
  nd.mnd_uwSplitOffset = UWORD(3 << CMN_AXISSHIFT);
  nd.mnd_uwFrontNodeIndex = 0;
  nd.mnd_iFirstTri = 0;
  nd.mnd_ctTriCount = 2;
  pcm->cm_aiTriangles.New(2);
  pcm->cm_aiTriangles[0] = 0;
  pcm->cm_aiTriangles[1] = 1;
  pcm->cm_boxMesh = Box3f{-fHalf, 0, -fHalf, fHalf, 0, fHalf};
  pcm->cm_ctVertices = 4;
  return pcm;
}

// What the test's collision answers: a ground plane at y = 0 for rays, and the receivers.
FLOAT _fGroundY = 0.0f;
Vector3f _vGroundNormal = {0.0f, 1.0f, 0.0f};
std::vector<CShadowReceiver> _asrReceivers;
INDEX _ctReceiverSearches = 0;
BOOL GroundRay(const Vector3f& vOrigin, const Vector3f& vDirection, FLOAT fMax, CEntity*, IDENT idCategory,
               FLOAT& fHit, Vector3f& vNormal) {
  EXPECT_STREQ(strConvertIDToString(idCategory), "shadow");
  EXPECT_EQ(vDirection.y, -1.0f);
  const FLOAT f = vOrigin.y - _fGroundY;
  if (f < 0.0f || f > fMax) return FALSE;
  fHit = f;
  vNormal = _vGroundNormal;
  return TRUE;
}
void Receivers(const Box3f&, IDENT idCategory, CStaticStackArray<CShadowReceiver>& asr) {
  EXPECT_STREQ(strConvertIDToString(idCategory), "solid");
  _ctReceiverSearches++;
  for (const CShadowReceiver& sr : _asrReceivers) asr.Push() = sr;
}

// A white light from straight above.
void FetchLight() {
  shaResetLights();
  shaAddDistantLight(0xFFFFFFFFu, 0, {0.0f, -1.0f, 0.0f}, FALSE);
}

class MdlShadow : public CMdlDrawFixture {
 protected:
  void SetUp() override {
    CMdlDrawFixture::SetUp();
    mdModuleDeclareBeg("Engine");
    mdDeclareShadowSettings();
    mdModuleDeclareEnd();
    ms_mchSaved = mdl_mchCollision;
    mdl_mchCollision.mch_pfnShadowRay = &GroundRay;
    mdl_mchCollision.mch_pfnShadowReceivers = &Receivers;
    _asrReceivers.clear();
    _ctReceiverSearches = 0;
    _fGroundY = 0.0f;
    _vGroundNormal = {0.0f, 1.0f, 0.0f};
    shaSetFetchLightsFunction(&FetchLight);
    shd_fClipOffset = 0.1f;
    shd_bShowPolys = FALSE;
    ren_iDynamicShadowQuality = 1;
    ren_fDynamicShadowCullSize = 0.02f;
    ren_fDynamicShadowFadeSize = 0.1f;
    // A projection that keeps x: the screen size is half the box's diagonal.
    _gfx_mCurrentProjection = Matrix44f::Identity();
    _svc_ModelShadow.svc_pfnStart();
    // A model with a box 2 wide, 2 high and 1 deep standing on y = 0 ... lifted to y = 1.
    Ptr<CModelConfiguration> pmc = NewConfig({});
    pmc->mc_boxBoundingBox = Box3f{-1.0f, 0.0f, -0.5f, 1.0f, 2.0f, 0.5f};
    ms_apmc.push_back(pmc);
    ms_pmi = NewInstance(pmc.Get());
    rgfxClearCalls();
  }
  void TearDown() override {
    _svc_ModelShadow.svc_pfnStop();
    shaSetFetchLightsFunction(nullptr);
    mdl_mchCollision = ms_mchSaved;
    ren_iDynamicShadowQuality = 3;
    ren_fDynamicShadowCullSize = 0.02f;
    ren_fDynamicShadowFadeSize = 0.1f;
    ren_fDynamicShadowSlanting = 0.75f;
    shd_fClipOffset = 0.1f;
    shd_bShowPolys = FALSE;
    _asrReceivers.clear();
    ms_apmsh.clear();
    CMdlDrawFixture::TearDown();
    ms_apmc.clear();
  }
  // The shadow of the model placed at the height; the lighting target changes with it, so the
  // lights are approximated anew.
  void Shadow(FLOAT fY, FLOAT fDistance = 10.0f) {
    const Matrix34f m = {1, 0, 0, 0, 0, 1, 0, fY, 0, 0, 1, 0};
    shaSetLightingTarget(m, mdlModelInstanceGetBoundingBox(ms_pmi));
    RenderModelShadow(ms_pmi, m, fDistance);
  }
  CModelInstance* NewReceiver(CCollisionMesh* pcm) {
    Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
    pmsh->msh_pcmCollision = pcm;
    ms_apmsh.push_back(pmsh);
    Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
    ms_apmc.push_back(pmc);
    return NewInstance(pmc.Get());
  }
  static INDEX Count(const char* strSlot) { return INDEX(rgfxCallsOf(strSlot).size()); }
  CModelCollisionHooks ms_mchSaved;
  CModelInstance* ms_pmi = nullptr;
  std::vector<Ptr<CMesh>> ms_apmsh;
  std::vector<Ptr<CModelConfiguration>> ms_apmc;
};

TEST_F(MdlShadow, TheClipOffsetIsClampedAndWrittenBackAtEveryShadow) {
  const FLOAT aafCases[][2] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}, {NAN, 0.0f}};
  for (const auto& af : aafCases) {
    shd_fClipOffset = af[0];
    Shadow(1.0f);
    EXPECT_EQ(shd_fClipOffset, af[1]) << af[0];
  }
}

TEST_F(MdlShadow, TheScreenSizeCullsAndFades) {
  // The box's diagonal is 3, so the screen size is 1.5.
  struct {
    FLOAT fCull, fFade;
    BOOL bDrawn;
  } aCases[] = {{1.5f, 2.0f, FALSE}, {1.6f, 2.0f, FALSE}, {1.0f, 2.0f, TRUE}, {0.02f, 0.1f, TRUE}};
  for (const auto& c : aCases) {
    ren_fDynamicShadowCullSize = c.fCull;
    ren_fDynamicShadowFadeSize = c.fFade;
    rgfxClearCalls();
    Shadow(1.0f + c.fCull);  // a new lighting target each time
    EXPECT_EQ(Count("_gfxDrawVertices"), c.bDrawn ? 1 : 0) << c.fCull;
  }
}

TEST_F(MdlShadow, DirectionsByQualityAndSlanting) {
  const Matrix34f mId = Matrix34f::Identity();
  const Vector3f vSlanted = Normalize(Vector3f{0.6f, 0.8f, 0.0f});
  const Vector3f vBelow = Normalize(Vector3f{0.0f, -0.6f, 0.8f});
  struct {
    INDEX iQuality;
    Vector3f vLight;
    FLOAT fSlanting;
    Vector3f vExpected;
  } aCases[] = {
      {2, vSlanted, 0.75f, {0, 1, 0}}, {2, vBelow, 1.0f, {0, 1, 0}},
      {3, vSlanted, 0.0f, {0, 1, 0}},  {3, vBelow, 0.0f, {0, -1, 0}},
      {3, vSlanted, 1.0f, vSlanted},   {4, vBelow, 1.0f, vBelow},
  };
  for (const auto& c : aCases) {
    const Vector3f v = mdlShadowDirection(c.iQuality, c.vLight, mId, c.fSlanting);
    EXPECT_NEAR(v.x, c.vExpected.x, 1e-6f) << c.iQuality << " " << c.fSlanting;
    EXPECT_NEAR(v.y, c.vExpected.y, 1e-6f) << c.iQuality << " " << c.fSlanting;
    EXPECT_NEAR(v.z, c.vExpected.z, 1e-6f) << c.iQuality << " " << c.fSlanting;
  }
  // The light direction is turned into world space by the lighting matrix.
  const Matrix34f mTurn = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7};
  const Vector3f v = mdlShadowDirection(3, {1, 0, 0}, mTurn, 1.0f);
  EXPECT_NEAR(v.y, 1.0f, 1e-6f);
}

TEST_F(MdlShadow, TheSpotFadesInOverThreeQuartersOfTheBoxAndOutTowardFour) {
  struct {
    FLOAT fDrop, fNormalY;
    SLONG slExpected;
  } aCases[] = {
      {0.375f * 2.0f, 1.0f, 128}, {0.75f * 2.0f, 1.0f, 207}, {2.0f * 2.0f, 1.0f, 128},
      {0.0f, 1.0f, 0},            {8.0f, 1.0f, 0},            {0.75f * 2.0f, 0.5f, 104},
      {1.0f, -1.0f, 0},
  };
  for (const auto& c : aCases) {
    EXPECT_EQ(mdlSpotShadowIntensity(c.fDrop, 2.0f, c.fNormalY), c.slExpected) << c.fDrop << " " << c.fNormalY;
  }
}

TEST_F(MdlShadow, QualityOneLaysATexturedSpotOnTheGround) {
  // The ray starts at the box's top (centre 1 above the placement, raised by 1): from y = 4 at
  // a placement of 2, a drop of 4 = 2 box heights.
  Shadow(2.0f);
  const std::vector<std::string> astr =
      rgfxCallTexts({"_gfxBindTexture", "_gfxTextureWrapping", "_gfxPolygonOffset", "_gfxDrawVertices"});
  EXPECT_EQ(astr, (std::vector<std::string>{"_gfxBindTexture(0, " + std::to_string(gfx_hCircleTexture) + ")",
                                            "_gfxTextureWrapping(0, 81, 81, 81)", "_gfxPolygonOffset(-2, -1)",
                                            "_gfxDrawVertices(156, 1, 0)", "_gfxPolygonOffset(0, 0)"}));
  // The spot lies 0.01 above the hit, scaled by the box's mean width (2 + 1) / 2.
  EXPECT_NEAR(_gfx_mCurrentModel.m13, 0.01f, 1e-6f);
  EXPECT_NEAR(_gfx_mCurrentModel.m00, 1.5f, 1e-6f);
  // Past 4 box heights, or without ground, no spot.
  rgfxClearCalls();
  Shadow(6.5f);
  _fGroundY = -100.0f;
  Shadow(1.0f);
  EXPECT_EQ(Count("_gfxDrawVertices"), 0);
}

TEST_F(MdlShadow, QualityTwoProjectsOntoUsableReceiversOnly) {
  ren_iDynamicShadowQuality = 2;
  CCollisionMesh* pcmGround = NewGround(10.0f);
  CCollisionMesh* pcm32 = NewGround(10.0f);
  pcm32->cm_aulIndices.New(6);
  for (INDEX i = 0; i < 6; i++) pcm32->cm_aulIndices[i] = pcm32->cm_auwIndices[i];
  CCollisionMesh* pcmNoNodes = NewGround(10.0f);
  pcmNoNodes->cm_aNodes.Clear();
  CCollisionMesh* pcmBadIndex = NewGround(10.0f);
  pcmBadIndex->cm_auwIndices[4] = 99;
  CCollisionMesh* pcmRenderNoBuffer = NewGround(10.0f);
  pcmRenderNoBuffer->cm_bUseRenderingGeometry = TRUE;
  for (CCollisionMesh* pcm : {pcm32, pcmNoNodes, pcmBadIndex, pcmRenderNoBuffer, pcmGround}) {
    _asrReceivers.push_back({NewReceiver(pcm), QuatVect::Identity()});
  }
  _asrReceivers.push_back({nullptr, QuatVect::Identity()});
  Shadow(1.0f);
  EXPECT_EQ(_ctReceiverSearches, 1);
  // Only the 16-bit ground is drawn: its two triangles from a vertex array of position and
  // face normal.
  const std::vector<CGfxCall> adraw = rgfxCallsOf("_gfxDrawVertices");
  ASSERT_EQ(adraw.size(), 1u);
  EXPECT_EQ(adraw[0].gc_strArgs, "153, 2, 0");
  EXPECT_EQ(rgfxCallTexts({"_gfxBindVertexProgram", "_gfxBindPixelProgram"}),
            (std::vector<std::string>{"_gfxBindVertexProgram(" + std::to_string(mdl_hShadowVertexProgram) + ")",
                                      "_gfxBindPixelProgram(" + std::to_string(mdl_hShadowPixelProgram) + ")"}));
  const std::vector<CGfxCall> aconst = rgfxCallsOf("_gfxPixelProgramConstants");
  ASSERT_EQ(aconst.size(), 1u);
  ASSERT_EQ(aconst[0].gc_aaubData.size(), 1u);
  ASSERT_EQ(aconst[0].gc_aaubData[0].size(), 16u);
  FLOAT af[4];
  std::memcpy(af, aconst[0].gc_aaubData[0].data(), 16);
  EXPECT_NEAR(af[3], 0.49f - 0.1f, 1e-6f);
  EXPECT_GT(af[0], 0.0f);
  // The receiver's model-view-projection to c1, the shadow's texture projection to c5.
  EXPECT_EQ(rgfxCallTexts({"_gfxVertexProgramConstants"}),
            (std::vector<std::string>{"_gfxVertexProgramConstants(1, 4, ptr)", "_gfxVertexProgramConstants(5, 4, ptr)"}));
  EXPECT_EQ(rgfxCallTexts({"_gfxPolygonOffset"}),
            (std::vector<std::string>{"_gfxPolygonOffset(-2, -1)", "_gfxPolygonOffset(0, 0)"}));
  // The query marks are cleared again.
  for (INDEX i = 0; i < 2; i++) EXPECT_EQ(pcmGround->cm_aubSurfaceIndices[i] & CM_TRIANGLE_MARK, 0);
  // The grey debug view draws the same triangles with the grey texture.
  shd_bShowPolys = TRUE;
  rgfxClearCalls();
  Shadow(1.5f);
  EXPECT_EQ(Count("_gfxDrawVertices"), 1);
  EXPECT_EQ(rgfxCallsOf("_gfxBindTexture")[0].gc_strArgs, "0, " + std::to_string(gfx_hGrayTexture));
}

TEST_F(MdlShadow, TheTextureProjectionMapsTheGroundUnderTheModelToTheImagesCentre) {
  ren_iDynamicShadowQuality = 2;
  _asrReceivers.push_back({NewReceiver(NewGround(10.0f)), QuatVect::Identity()});
  Shadow(3.0f);
  const std::vector<CGfxCall> aconst = rgfxCallsOf("_gfxVertexProgramConstants");
  ASSERT_EQ(aconst.size(), 2u);
  ASSERT_EQ(aconst[1].gc_aaubData.size(), 1u);
  ASSERT_EQ(aconst[1].gc_aaubData[0].size(), 64u);
  Matrix44f m;
  std::memcpy(&m, aconst[1].gc_aaubData[0].data(), 64);
  // The vertex program's rows: the point below the model's centre, and one outside its box.
  auto Project = [&](const Vector3f& v) { return m * Vector4f{v.x, v.y, v.z, 1.0f}; };
  const Vector4f vCentre = Project({0.0f, 0.0f, 0.0f});
  EXPECT_NEAR(vCentre.x, 0.0f, 1e-5f);
  EXPECT_NEAR(vCentre.y, 0.0f, 1e-5f);
  EXPECT_EQ(vCentre.w, 1.0f);
  // The box (2 wide, 1 deep, 3 diagonal) 3 above the ground reaches down to it: the far plane.
  EXPECT_NEAR(vCentre.z, 1.0f, 1e-5f);
  // Inside the box's outline within the image, outside it beyond the image's edge.
  const Vector4f vEdge = Project({0.9f, 0.0f, 0.4f});
  EXPECT_LT(std::fabs(vEdge.x), 1.0f);
  EXPECT_LT(std::fabs(vEdge.y), 1.0f);
  EXPECT_GT(std::fabs(Project({5.0f, 0.0f, 0.0f}).x), 1.0f);
  EXPECT_GT(std::fabs(Project({0.0f, 0.0f, 3.0f}).y), 1.0f);
}

TEST_F(MdlShadow, AReceiverDrawnFromItsRenderGeometryIndexesTheSharedBuffer) {
  ren_iDynamicShadowQuality = 2;
  CCollisionMesh* pcm = NewGround(10.0f);
  pcm->cm_bUseRenderingGeometry = TRUE;
  pcm->cm_ubVtxBufferIndex = 0;
  pcm->cm_ulPositionsOffset = 0;
  pcm->cm_ulNormalsOffset = 48;
  CModelInstance* pmi = NewReceiver(pcm);
  _asrReceivers.push_back({pmi, QuatVect::Identity()});
  Shadow(1.0f);
  const SLONG h = ms_apmsh.back()->msh_prmRender->rm_avbVertexBuffers[0].vbh_vb->GetHandle();
  EXPECT_EQ(rgfxCallTexts({"_gfxBindVertexBuffer", "_gfxIndexArray", "_gfxDrawIndices", "_gfxDrawVertices"}),
            (std::vector<std::string>{"_gfxBindVertexBuffer(0, " + std::to_string(h) + ", 135, 0, 48, 12)",
                                      "_gfxBindVertexBuffer(1, " + std::to_string(h) + ", 135, 48, 48, 12)",
                                      "_gfxIndexArray(ptr, 6, 137)", "_gfxDrawIndices(153, 2, 4, 0)"}));
  // The receiver's stretch scales its matrix's columns.
  mdlModelInstanceSetStretch(pmi, {2.0f, 1.0f, 3.0f});
  Shadow(1.5f);
  EXPECT_EQ(_gfx_mCurrentModel.m00, 2.0f);
  EXPECT_EQ(_gfx_mCurrentModel.m22, 3.0f);
}

TEST_F(MdlShadow, QualityThreeRendersTheSilhouetteIntoACanvasAndProjectsIt) {
  ren_iDynamicShadowQuality = 3;
  ren_pixDynamicShadowSize = 64;
  _asrReceivers.push_back({NewReceiver(NewGround(10.0f)), QuatVect::Identity()});
  Shadow(1.0f);
  const std::vector<CGfxCall> acanvas = rgfxCallsOf("_gfxNewTextureCanvas");
  ASSERT_EQ(acanvas.size(), 1u);
  EXPECT_EQ(acanvas[0].gc_strArgs.substr(0, 11), "64, 64, 0, ");
  // The silhouette: the canvas made current, cleared, a one-pixel border kept by the scissor,
  // then the projection
  // of the canvas's texture onto the ground.
  EXPECT_EQ(rgfxCallTexts({"_gfxClear", "_gfxScissor", "_gfxDrawVertices"}),
            (std::vector<std::string>{"_gfxScissor(0, 0, -1, -1)", "_gfxClear(1, 0, 1, 0)", "_gfxScissor(1, 1, 62, 62)",
                                      "_gfxScissor(0, 0, -1, -1)", "_gfxDrawVertices(153, 2, 0)"}));
  const std::vector<CGfxCall> abind = rgfxCallsOf("_gfxBindTexture");
  ASSERT_FALSE(abind.empty());
  EXPECT_NE(abind.back().gc_strArgs, "0, " + std::to_string(gfx_hCircleTexture));
  // The same size keeps the canvas; another makes a new one; the grey view renders no silhouette.
  rgfxClearCalls();
  shd_bShowPolys = TRUE;
  Shadow(1.5f);
  EXPECT_EQ(Count("_gfxNewTextureCanvas"), 0);
  EXPECT_EQ(Count("_gfxClear"), 0);
  EXPECT_EQ(Count("_gfxDrawVertices"), 1);
  ren_pixDynamicShadowSize = 32;
  Shadow(2.0f);
  EXPECT_EQ(Count("_gfxNewTextureCanvas"), 1);
  EXPECT_EQ(Count("_gfxReleaseCanvas"), 1);
  // The service's stop deletes it.
  _svc_ModelShadow.svc_pfnStop();
  EXPECT_EQ(Count("_gfxReleaseCanvas"), 2);
  ren_pixDynamicShadowSize = 256;
}

TEST_F(MdlShadow, NoReceiversOrNoProgramsDrawNothing) {
  ren_iDynamicShadowQuality = 2;
  Shadow(1.0f);
  EXPECT_EQ(_ctReceiverSearches, 1);
  EXPECT_EQ(Count("_gfxDrawVertices"), 0);
  _asrReceivers.push_back({NewReceiver(NewGround(10.0f)), QuatVect::Identity()});
  _svc_ModelShadow.svc_pfnStop();
  EXPECT_EQ(mdl_hShadowVertexProgram, 0);
  Shadow(1.5f);
  EXPECT_EQ(Count("_gfxDrawVertices"), 0);
}

TEST_F(MdlShadow, TheServiceCreatesTheProgramTextsAndTheSettingsAreDeclared) {
  _svc_ModelShadow.svc_pfnStop();
  rgfxClearCalls();
  _svc_ModelShadow.svc_pfnStart();
  const std::vector<CGfxCall> acalls = rgfxCallsOf("_gfxCreateProgram");
  ASSERT_EQ(acalls.size(), 2u);
  EXPECT_NE(mdl_hShadowVertexProgram, 0);
  EXPECT_NE(mdl_hShadowPixelProgram, 0);
  const std::string strVertex = mdl_strShadowVertexProgram;
  EXPECT_EQ(strVertex.substr(0, 10), "QZvs.1.1 \n");
  EXPECT_NE(strVertex.find("dp3   r1.z, v1, -c7 \n"), std::string::npos);
  EXPECT_EQ(strVertex.substr(strVertex.size() - 22), "mul  oT1, r0.z, r1.z \n");
  const std::string strPixel = mdl_strShadowPixelProgram;
  EXPECT_EQ(strPixel.substr(0, 10), "QZps.1.1 \n");
  EXPECT_NE(strPixel.find("PP2: def   c1, 1, 1, 0.4999, 0 \n"), std::string::npos);
  EXPECT_EQ(strPixel.substr(strPixel.size() - 20), "+mov    r0.a, c1.a \n");
  EXPECT_STREQ(strConvertIDToString(_svc_ModelShadow.svc_idGroup), "Group.GFX");
  EXPECT_EQ(_svc_ModelShadow.svc_iRunLevel, 2);
  for (const char* str : {"shd_bShowPolys", "shd_bShowLightbox", "shd_fClipOffset"}) {
    EXPECT_NE(mdFindDataByName(str), nullptr) << str;
  }
}

// The pixel program as the software back-end runs it (and as OpenGL runs its translation):
// the colour times the texel times the depth where the receiver lies in front of the clip depth
// (0.49 - 0.1 + 0.4999), nothing behind it or where the receiver faces away (depth 0).
TEST_F(MdlShadow, ThePixelProgramDarkensReceiversInFrontOfTheClipDepth) {
  SwpProgram sp;
  CString strReason;
  ASSERT_TRUE(swpParse(mdl_strShadowPixelProgram, false, sp, strReason)) << strReason.c_str();
  std::vector<Vector4f> avConstants(SWP_CONSTANTS, Vector4f{0, 0, 0, 0});
  avConstants[0] = {0.5f, 0.5f, 0.5f, 0.49f - 0.1f};
  const SwpSampler pSampler = [](void*, INDEX, const Vector4f&, INDEX, bool, bool) {
    return Vector4f{0.8f, 0.8f, 0.8f, 1.0f};
  };
  const struct {
    FLOAT fDepth, fExpected;
  } acase[] = {{0.08f, 0.032f}, {0.5f, 0.2f}, {0.88f, 0.352f}, {0.9f, 0.0f}, {0.0f, 0.0f}};
  for (const auto& c : acase) {
    const Vector4f avColors[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    Vector4f avTex[SWP_TEXCOORDS] = {};
    avTex[0] = {0.5f, 0.5f, 0.0f, 0.0f};
    avTex[1] = {c.fDepth, c.fDepth, c.fDepth, c.fDepth};
    const Vector4f v = swpRunPixel(sp, avConstants.data(), avColors, avTex, pSampler, nullptr);
    EXPECT_NEAR(v.x, c.fExpected, 1e-5f) << c.fDepth;
    EXPECT_NEAR(v.y, c.fExpected, 1e-5f) << c.fDepth;
    EXPECT_NEAR(v.z, c.fExpected, 1e-5f) << c.fDepth;
    EXPECT_EQ(v.w, 0.0f) << c.fDepth;
  }
}

}  // namespace
}  // namespace mdldraw
