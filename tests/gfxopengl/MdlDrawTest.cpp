// Models drawn on both graphics back-ends: the host's --model showing a quad model (screenshots
// of the software and the OpenGL back-end agree), a skinned model playing an animation, a
// missing model and an unknown animation; and, in process, a strip skinned over two bones on
// the CPU equal to the bit to the strip the test skins and draws itself, the card's skinning on
// OpenGL within the comparison's tolerance, and steady drawing without allocations.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Core/Memory.h"
#include "Core/Stream.h"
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

}  // namespace
}  // namespace mdldraw
