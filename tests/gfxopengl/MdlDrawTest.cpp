// Models drawn on both graphics back-ends: the host's --model showing a quad model (screenshots
// of the software and the OpenGL back-end agree), the scene's imported arm the right way up, a
// skinned model playing an animation, a missing model and an unknown animation; and, in process, a strip skinned over two bones on
// the CPU equal to the bit to the strip the test skins and draws itself, the card's skinning on
// OpenGL within the comparison's tolerance, and steady drawing without allocations.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "Core/Memory.h"
#include "Core/Stream.h"
#include "graphics/DrawUtil.h"
#include "materials/DefaultShader.h"
#include "materials/ShaderArgs.h"
#include "models/AnimHost.h"
#include "models/AnimSet.h"
#include "tests/gfxopengl/BothBackEndsRoot.h"
#include "tests/models/MdlDrawSupport.h"

namespace mdldraw {
namespace {

namespace fs = std::filesystem;

// Writes objects as one resource file: the first is the default resource, the others follow
// with ids 1, 2, ... (a mesh's buffers after it), so that the file holds everything it refers to.
void WriteResourceFile(const std::string& strPath, const std::vector<CObject*>& apobj) {
  CStaticStackArray<CResourceEntry> ae;
  auto Add = [&](CObject* pobj) {
    CResourceEntry& re = ae.Push();
    re.re_iID = ae.Count() == 1 ? -1 : ae.Count() - 1;
    re.re_mpObject = CMetaPointer(pobj->mdGetDataType(), pobj);
  };
  for (CObject* pobj : apobj) {
    Add(pobj);
    CMesh* pmsh = dynamic_cast<CMesh*>(pobj);
    if (pmsh == nullptr || pmsh->msh_prmRender == nullptr) continue;
    for (CStaticArray<VBufferHolder>* pavb :
         {&pmsh->msh_prmRender->rm_avbIndexBuffers, &pmsh->msh_prmRender->rm_avbVertexBuffers}) {
      for (INDEX i = 0; i < pavb->Count(); i++) {
        if ((*pavb)[i].vbh_vb.Get() != nullptr) Add((*pavb)[i].vbh_vb.Get());
      }
    }
  }
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, FALSE);
  std::ofstream f(strPath, std::ios::binary);
  f.write(reinterpret_cast<const char*>(strm.GetData()), strm.GetDataSize());
}

struct CRun {
  int iStatus = -1;
  std::string strErr;
};

class MdlHost : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareDrawTypes();
    ASSERT_FALSE(m_sf.GetPath().empty());
    fs::create_directories(m_sf.GetPath() + "/bin");
    fs::create_directories(m_sf.GetPath() + "/Bin");
    fs::copy_file(DROVANE_HOST_PROGRAM, m_sf.GetPath() + "/bin/drovane");
    fs::copy_file(DROVANE_GFX_OPENGL_MODULE, m_sf.GetPath() + "/Bin/GfxOpenGL.module");
    fs::copy_file(DROVANE_GFX_SOFTWARE_MODULE, m_sf.GetPath() + "/Bin/GfxSoftware.module");
  }
  void TearDown() override { corResetForTests(); }
  CRun Run(const std::vector<std::string>& astrArgs) {
    const std::string strDir = m_sf.GetPath();
    const pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(strDir.c_str()) != 0) _exit(120);
      if (!freopen("/dev/null", "w", stdout) || !freopen("err.txt", "w", stderr) ||
          !freopen("/dev/null", "r", stdin))
        _exit(121);
      const std::string strPath = strDir + "/bin/drovane";
      std::vector<char*> apch;
      apch.push_back(const_cast<char*>(strPath.c_str()));
      for (const std::string& str : astrArgs) apch.push_back(const_cast<char*>(str.c_str()));
      apch.push_back(nullptr);
      execv(strPath.c_str(), apch.data());
      _exit(122);
    }
    CRun r;
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    r.iStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    std::ifstream f(strDir + "/err.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    r.strErr = ss.str();
    return r;
  }
  // The screenshot's pixels, rows from the top; empty unless a 640 x 480 true-colour TGA.
  std::vector<ULONG> Shot() {
    const std::string strFile = m_sf.GetPath() + "/Temp/ScreenShots/SShot_0000.tga";
    std::ifstream f(strFile, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string str = ss.str();
    std::vector<ULONG> aul;
    fs::remove(strFile);
    if (str.size() != size_t(18 + 640 * 480 * 3)) return aul;
    const UBYTE* pub = reinterpret_cast<const UBYTE*>(str.data());
    if (pub[2] != 2 || pub[16] != 24) return aul;
    const bool bTopDown = (pub[17] & 0x20) != 0;
    aul.resize(640 * 480);
    for (SLONG y = 0; y < 480; y++) {
      const SLONG row = bTopDown ? y : 479 - y;
      for (SLONG x = 0; x < 640; x++) {
        const UBYTE* p = pub + 18 + (row * 640 + x) * 3;
        aul[size_t(y * 640 + x)] = ULONG(0xFF000000) | (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
      }
    }
    return aul;
  }
  std::string Path(const char* strFile) const { return m_sf.GetPath() + "/" + strFile; }
  CScratchFolder m_sf{"drovane_mdlhost_"};
};

// The quad of the host's check: -1..1 in x and y at z 0, facing +z, with the box around it.
Ptr<CModelConfiguration> QuadModel(Ptr<CMesh>& pmsh) {
  pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}}, {3e38f}, 1000.0f, 10.0f, FALSE);
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
  mdlModelConfigurationSetBoundingBox(pmc.Get(), Box3f{-1, -1, 0, 1, 1, 0});
  mdlUpdateFadeAndCullRanges(pmc.Get());
  return pmc;
}

TEST_F(MdlHost, AQuadModelShowsAtTheCentreOnBothBackEndsAndTheyAgree) {
  Ptr<CMesh> pmsh;
  Ptr<CModelConfiguration> pmc = QuadModel(pmsh);
  WriteResourceFile(Path("Q.mdl"), {pmc.Get(), pmsh.Get()});
  std::vector<ULONG> aaulShots[2];
  const char* const astrAPI[2] = {"3", "1"};
  for (INDEX i = 0; i < 2; i++) {
    const CRun r = Run({"+gfxapi", astrAPI[i], "--frames", "2", "--model", "Q.mdl", "--screenshot"});
    ASSERT_EQ(r.iStatus, 0) << r.strErr;
    aaulShots[i] = Shot();
    ASSERT_FALSE(aaulShots[i].empty()) << astrAPI[i];
    const std::vector<ULONG>& aul = aaulShots[i];
    EXPECT_NE(aul[240 * 640 + 320] & 0xFFFFFF, 0u) << astrAPI[i];
    EXPECT_EQ(aul[0], 0xFF000000u) << astrAPI[i];
    EXPECT_EQ(aul[639], 0xFF000000u) << astrAPI[i];
    EXPECT_EQ(aul[479 * 640], 0xFF000000u) << astrAPI[i];
    EXPECT_EQ(aul[479 * 640 + 639], 0xFF000000u) << astrAPI[i];
  }
  const CDifference d = Compare(aaulShots[0], aaulShots[1]);
  std::printf("host model: within 8: %.2f %%  mean difference %.3f\n", d.d_fWithin * 100.0, d.d_fMean);
  EXPECT_GE(d.d_fWithin, 0.99);
  EXPECT_LE(d.d_fMean, 2.0);
}

TEST_F(MdlHost, TheScenesArmStandsTheRightWayUp) {
  // The imported arm: its wide upper box over y 0..1, the narrow fore box over y 1..2. Seen
  // from the front, the wide box fills the lower half of the picture and the narrow one the
  // upper half, on both back-ends.
  fs::create_directories(Path("content"));
  fs::copy(std::string(DROVANE_CONTENT_DIR) + "/Scene", Path("content/Scene"), fs::copy_options::recursive);
  for (const char* strAPI : {"3", "1"}) {
    const CRun r = Run({"+gfxapi", strAPI, "--frames", "2", "--model", "content/Scene/Arm.mdl", "--screenshot"});
    ASSERT_EQ(r.iStatus, 0) << r.strErr;
    const std::vector<ULONG> aul = Shot();
    ASSERT_FALSE(aul.empty()) << strAPI;
    auto Width = [&](SLONG y) {
      INDEX ct = 0;
      for (SLONG x = 0; x < 640; x++) ct += (aul[size_t(y * 640 + x)] & 0xFFFFFF) != 0;
      return ct;
    };
    const INDEX ctLower = Width(360), ctUpper = Width(120);
    EXPECT_GT(ctUpper, 40) << strAPI;
    EXPECT_GT(ctLower, ctUpper + 20) << strAPI << ": lower " << ctLower << ", upper " << ctUpper;
  }
}

TEST_F(MdlHost, AMissingOrDamagedModelExitsWithOneAndAnUnknownAnimationWarns) {
  const CRun rMissing = Run({"--frames", "1", "--model", "Nothing.mdl"});
  EXPECT_EQ(rMissing.iStatus, 1) << rMissing.strErr;
  EXPECT_NE(rMissing.strErr.find("Nothing.mdl"), std::string::npos) << rMissing.strErr;
  {
    std::ofstream f(Path("Damaged.mdl"), std::ios::binary);
    f << "not a model at all";
  }
  EXPECT_EQ(Run({"--frames", "1", "--model", "Damaged.mdl"}).iStatus, 1);
  EXPECT_EQ(Run({"--model", "Damaged.mdl"}).iStatus, 2);  // needs --frames
  Ptr<CMesh> pmsh;
  Ptr<CModelConfiguration> pmc = QuadModel(pmsh);
  WriteResourceFile(Path("Q.mdl"), {pmc.Get(), pmsh.Get()});
  const CRun r = Run({"--frames", "1", "--model", "Q.mdl", "--anim", "Dance"});
  EXPECT_EQ(r.iStatus, 0) << r.strErr;
  EXPECT_NE(r.strErr.find("\"Dance\""), std::string::npos) << r.strErr;
}

TEST_F(MdlHost, ASkinnedModelPlayingAnAnimationShowsAnotherPoseLater) {
  // A quad on one bone that turns a quarter about z over 30 frames at 30 frames a second.
  Ptr<CSkeleton> pskl = NewSkeleton({{"Spinner", nullptr, {0, 0, 0}}});
  SurfaceSpec ss = QuadSurface(-1, -0.2f, 1, 0.2f);
  ss.ss_aubWeights.assign(16, 0);
  for (INDEX v = 0; v < 4; v++) ss.ss_aubWeights[4 * v] = 255;
  ss.ss_aubBoneIndices.assign(16, 0);
  ss.ss_astrWeightMaps = {"Spinner"};
  Ptr<CMesh> pmsh = NewMesh({{ss}}, {3e38f}, 1000.0f, 10.0f, FALSE);
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
  mdlModelConfigurationSetBoundingBox(pmc.Get(), Box3f{-1, -1, 0, 1, 1, 0});
  mdlUpdateFadeAndCullRanges(pmc.Get());
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  pas->as_idAnimSetName = Id("Spins");
  CAnimation* pan = aniNewObject<CAnimation>();
  pan->an_idAnimationName = Id("Spin");
  pan->an_iFirstFrame = 0;
  pan->an_iLastFrame = 30;
  pan->an_fSecPerFrame = 1.0f / 30.0f;
  pan->an_fFramesPerSec = 30.0f;
  CQuatAnimEnvelope* pae = aniNewObject<CQuatAnimEnvelope>();
  pae->ae_idTargetName = Id("Spinner");
  pae->ae_aafKeyFrames.New(2);
  pae->ae_aafKeyFrames[0].af_iFrameNumber = 0;
  pae->ae_aafKeyFrames[0].af_Value = Quaternion4f::Identity();
  pae->ae_aafKeyFrames[1].af_iFrameNumber = 30;
  pae->ae_aafKeyFrames[1].af_Value = TurnZ(1.5707964f);
  pan->an_caeAnimEnvelopes.Add(pae);
  pas->as_canAnimations.Add(pan);
  aniUpdateLookupTable(pas.Get());
  pmc->mc_pmahAnimHost->ah_aasiAnimSets.New(1);
  pmc->mc_pmahAnimHost->ah_aasiAnimSets[0].asi_pasAnimSet = pas;
  WriteResourceFile(Path("Spin.mdl"), {pmc.Get(), pmsh.Get(), pskl.Get(), pas.Get()});
  std::vector<ULONG> aaulShots[2];
  const char* const astrFrames[2] = {"2", "20"};
  for (INDEX i = 0; i < 2; i++) {
    const CRun r = Run({"--frames", astrFrames[i], "--model", "Spin.mdl", "--anim", "Spin", "--screenshot"});
    ASSERT_EQ(r.iStatus, 0) << r.strErr;
    EXPECT_EQ(r.strErr.find("Warning"), std::string::npos) << r.strErr;
    aaulShots[i] = Shot();
    ASSERT_FALSE(aaulShots[i].empty());
  }
  // Nearly level after 2 frames, turned by more than half a right angle after 20: the bar
  // crosses the centre in both, and a tenth of the picture changed.
  EXPECT_NE(aaulShots[0][240 * 640 + 320], 0xFF000000u);
  EXPECT_NE(aaulShots[1][240 * 640 + 320], 0xFF000000u);
  EXPECT_EQ(aaulShots[0][120 * 640 + 320 - 91], 0xFF000000u);
  EXPECT_EQ(aaulShots[0][120 * 640 + 320 + 91], 0xFF000000u);
  EXPECT_LT(Compare(aaulShots[0], aaulShots[1]).d_fWithin, 0.9);
  // The skeleton overlay adds the bone's lines over the same pose.
  const CRun r = Run({"--frames", "2", "--model", "Spin.mdl", "--anim", "Spin", "--skeleton", "--screenshot"});
  ASSERT_EQ(r.iStatus, 0) << r.strErr;
  const std::vector<ULONG> aulSkeleton = Shot();
  ASSERT_EQ(aulSkeleton.size(), aaulShots[0].size());
  EXPECT_FALSE(aulSkeleton == aaulShots[0]);
  EXPECT_EQ(Run({"--frames", "1", "--skeleton"}).iStatus, 2);  // needs --model
}

// ---- In process, on both back-ends ----

constexpr SLONG SIZE = 128;
constexpr INDEX STRIP_COLUMNS = 9;

// A strip of quads from x 20 to 108 between y 40 and 88: its vertices left of the joint at
// (64, 64) on bone A, the others on bone B, all weight on the first link.
SurfaceSpec Strip() {
  SurfaceSpec ss;
  for (INDEX c = 0; c < STRIP_COLUMNS; c++) {
    const FLOAT x = 20.0f + 11.0f * FLOAT(c);
    for (FLOAT y : {40.0f, 88.0f}) {
      ss.ss_avPositions.push_back({x, y, 0.5f});
      ss.ss_avNormals.push_back({0, 0, 1});
      ss.ss_aubWeights.insert(ss.ss_aubWeights.end(), {255, 0, 0, 0});
      const UBYTE ubBone = x > 64.0f ? 1 : 0;
      ss.ss_aubBoneIndices.insert(ss.ss_aubBoneIndices.end(), {ubBone, UBYTE(1 - ubBone), 0, 0});
    }
  }
  for (INDEX c = 0; c + 1 < STRIP_COLUMNS; c++) {
    const UWORD i = UWORD(2 * c);
    ss.ss_auwIndices.insert(ss.ss_auwIndices.end(), {i, UWORD(i + 1), UWORD(i + 2), UWORD(i + 1), UWORD(i + 3), UWORD(i + 2)});
  }
  ss.ss_astrWeightMaps = {"A", "B"};
  return ss;
}

class MdlPixels : public CBothBackEndsRoot {
 protected:
  struct CPictures {
    std::vector<ULONG> p_aulCPU, p_aulCard, p_aulOwn;
    SQUAD p_ctSteadyAllocations = -1;
  };
  static std::vector<ULONG> Grab() {
    SLONG w = 0, h = 0;
    ULONG* pul = gfxGrabContent(w, h);
    std::vector<ULONG> aul(pul, pul + (pul != nullptr && w == SIZE && h == SIZE ? SIZE * SIZE : 0));
    memFree(pul);
    return aul;
  }
  // The strip drawn as a model skinned on the CPU and on the card, and by the test itself.
  CPictures DrawAll(GfxAPI eAPI) {
    CPictures p;
    DeclareDrawTypes();
    svcStartService(_svc_ModelCache.svc_idName);
    try {
      gfxStartDisplayMode_t(eAPI, SIZE, SIZE, 0, 0, 0);
    } catch (const CException& ex) {
      ADD_FAILURE() << ex.GetDescription();
      return p;
    }
    void* pvShader = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
    Ptr<CShader> psh = ::new (pvShader) CShader(&shaDeclareDefaultShader);
    psh->sh_pfnStartup(psh);
    CDefaultShaderArgs* pdsa = shaNewObject<CDefaultShaderArgs>();
    pdsa->dsa_savcWire.value = 0;
    pdsa->dsa_savcFill.value = 0xFFFF4020;
    pdsa->dsa_savbFullBright.value = TRUE;
    pdsa->dsa_savcBackWire.value = 0;
    pdsa->dsa_savcBackFill.value = 0xFFFF4020;
    {
      Ptr<CSkeleton> pskl = NewSkeleton({{"A", nullptr, {0, 0, 0}}, {"B", nullptr, {64, 64, 0}}});
      const SurfaceSpec ss = Strip();
      Ptr<CMesh> pmsh = NewMesh({{ss}});
      Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
      CModelInstance* pmi = mdlCreateModelInstance();
      mdlModelInstanceSetConfiguration(pmi, pmc.Get());
      CPoseHandler ph;
      ph.ph_mapRotations[Id("B").id_ulValue] = TurnZ(30.0f * 0.017453292f);
      aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
      shaForceShader(psh.Get(), pdsa);
      auto Frame = [&](auto fnDraw) {
        CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
        _gfxClear(GfxTarget(GFX_COLOR_BUFFER | GFX_DEPTH_BUFFER), 0xFF000000, 1.0f, 0);
        gfuOrtho();
        fnDraw();
        return Grab();
      };
      for (BOOL bCard : {FALSE, TRUE}) {
        mdl_bHardwareSkinning = bCard;
        (bCard ? p.p_aulCard : p.p_aulCPU) = Frame([&] { mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE); });
      }
      // Steady drawing of a cached model on the CPU path allocates nothing.
      mdl_bHardwareSkinning = FALSE;
      {
        CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
        gfuOrtho();
        for (INDEX i = 0; i < 3; i++) mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
        const SQUAD ctBefore = memGetAllocationCount();
        for (INDEX i = 0; i < 3; i++) mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
        p.p_ctSteadyAllocations = memGetAllocationCount() - ctBefore;
      }
      mdl_bHardwareSkinning = TRUE;
      // The test's own skinning: each vertex by the matrix of its first link, placed as
      // M p = (m00 x + m01 y + m02 z + m03, ...), then blended with weight 1 and 0.
      PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
      PrepareLinkMatrices();
      const std::vector<Matrix34f> amLinks(mdlPrecachedLinkMatrices(), mdlPrecachedLinkMatrices() + 2);
      ResetModelData();
      std::vector<Vector3f> avOwn;
      for (size_t v = 0; v < ss.ss_avPositions.size(); v++) {
        const Vector3f& q = ss.ss_avPositions[v];
        const FLOAT w0 = FLOAT(ss.ss_aubWeights[4 * v]) / 255.0f, w1 = 1.0f - w0;
        const Matrix34f& m0 = amLinks[ss.ss_aubBoneIndices[4 * v]];
        const Matrix34f& m1 = amLinks[ss.ss_aubBoneIndices[4 * v + 1]];
        const Vector3f a{m0.m00 * q.x + m0.m01 * q.y + m0.m02 * q.z + m0.m03,
                         m0.m10 * q.x + m0.m11 * q.y + m0.m12 * q.z + m0.m13,
                         m0.m20 * q.x + m0.m21 * q.y + m0.m22 * q.z + m0.m23};
        const Vector3f b{m1.m00 * q.x + m1.m01 * q.y + m1.m02 * q.z + m1.m03,
                         m1.m10 * q.x + m1.m11 * q.y + m1.m12 * q.z + m1.m13,
                         m1.m20 * q.x + m1.m21 * q.y + m1.m22 * q.z + m1.m23};
        avOwn.push_back({w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y, w0 * a.z + w1 * b.z});
      }
      std::vector<Vector3f> avNormals(ss.ss_avNormals.size(), Vector3f{0, 0, 1});
      for (size_t v = 0; v < avNormals.size(); v++) {
        const Matrix34f& m0 = amLinks[ss.ss_aubBoneIndices[4 * v]];
        avNormals[v] = {m0.m02, m0.m12, m0.m22};
      }
      p.p_aulOwn = Frame([&] {
        shaResetChannels();
        shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(avOwn.data()), INDEX(avOwn.size() * 12), 12, IDENT());
        shaSetChannel(SHA_NORMAL, 0, GFX_FLOAT3, ShaOffset(avNormals.data()), INDEX(avNormals.size() * 12), 12,
                      IDENT());
        shaSetChannel(SHA_INDEX, 0, GFX_UWORD, ShaOffset(ss.ss_auwIndices.data()), INDEX(ss.ss_auwIndices.size() * 2),
                      2, IDENT());
        shaSetPrimitive(GFX_TRIANGLES, INDEX(ss.ss_auwIndices.size() / 3));
        shaExecuteShader(psh.Get(), pdsa);
        shaResetChannels();
      });
      shaForceShader(nullptr, nullptr);
      aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
      mdlDeleteModelInstance(pmi);
    }
    shaDeleteObject(pdsa);
    psh->sh_pfnShutdown();
    shaDeleteObject(psh->sh_psaDefault);
    shaDeleteObject(psh->sh_psaScratch);
    psh->sh_psaDefault = psh->sh_psaScratch = nullptr;
    psh = nullptr;
    resFreeUnusedStock();
    gfxStopDisplayMode();
    svcStopService(_svc_ModelCache.svc_idName);
    return p;
  }
};

TEST_F(MdlPixels, ACPUSkinnedStripEqualsTheTestsOwnAndTheCardsSkinningAndOpenGLAgree) {
  const CPictures pSoftware = DrawAll(GFX_API_SWR);
  ASSERT_EQ(pSoftware.p_aulCPU.size(), size_t(SIZE * SIZE));
  ASSERT_EQ(pSoftware.p_aulOwn.size(), size_t(SIZE * SIZE));
  EXPECT_TRUE(pSoftware.p_aulCPU == pSoftware.p_aulOwn);
  // The strip is there: the left part rests, the turned right part reaches above the joint.
  EXPECT_EQ(pSoftware.p_aulCPU[64 * SIZE + 30], 0xFFFF4020u);
  EXPECT_EQ(pSoftware.p_aulCPU[5 * SIZE + 5], 0xFF000000u);
  INDEX ctOutsideTheBand = 0;
  for (SLONG y = 0; y < SIZE; y++) {
    for (SLONG x = 0; x < SIZE; x++) ctOutsideTheBand += (y < 38 || y > 90) && pSoftware.p_aulCPU[y * SIZE + x] != 0xFF000000u;
  }
  EXPECT_GT(ctOutsideTheBand, 100);
  EXPECT_EQ(pSoftware.p_ctSteadyAllocations, 0);
  const CPictures pOpenGL = DrawAll(GFX_API_OGL);
  for (const auto& [strName, paulA, paulB] :
       {std::tuple{"software card", &pSoftware.p_aulCard, &pSoftware.p_aulCPU},
        std::tuple{"OpenGL CPU", &pOpenGL.p_aulCPU, &pSoftware.p_aulCPU},
        std::tuple{"OpenGL card", &pOpenGL.p_aulCard, &pSoftware.p_aulCPU}}) {
    const CDifference d = Compare(*paulA, *paulB);
    std::printf("%s: within 8: %.2f %%  mean difference %.3f\n", strName, d.d_fWithin * 100.0, d.d_fMean);
    EXPECT_GE(d.d_fWithin, 0.99) << strName;
    EXPECT_LE(d.d_fMean, 2.0) << strName;
  }
}

}  // namespace
}  // namespace mdldraw
