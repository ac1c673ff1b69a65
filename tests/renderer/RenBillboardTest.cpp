// Billboards and sky cubes over the recording back-end: boxes and keys, the quad and the six
// faces as drawn (coordinates, white faces, the floor under a ceiling), rays, and the cube's
// faces found from a file-name pattern in a scratch folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenFrameTestSupport.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/renderables/BillboardRenderable.h"
#include "tests/materials/TexTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace rentest {
namespace {

class RenBillboardTest : public CRenFrameTest {
 protected:
  void SetUp() override {
    CRenFrameTest::SetUp();
    mdDeclareBillboardRenderable();
    mdDeclareCubeRenderable();
  }
  template <class T>
  T* NewAt(const QuatVect& qv) {
    T* p = new T;
    p->SetAbsPlacement(qv);
    p->Initialize();
    m_apreOwned.push_back(p);
    return p;
  }
  // Collects and runs one renderable; the key of its command (0: none).
  ULONG Draw(CRenderable* pre) {
    CViewRenCmd* pvrc = BeginView();
    pre->MaybeAddToRendering();
    const ULONG ulKey = pvrc->GetChildCount() > 0 ? pvrc->GetChild(0)->rc_ulKey : 0;
    rgfxClearCalls();
    EndView(pvrc, TRUE);
    return ulKey;
  }
  static void AimRay(const Vector3f& vFrom, const Vector3f& vDir, FLOAT fHit = 3e38f) {
    ray_ray = Ray3f{vFrom, vDir};
    ray_fMinDistance = 0.0f;
    ray_fRayRadius = 0.0f;
    ray_fHitDistance = fHit;
  }
  // The cube's draws: per draw its four positions and texture coordinates.
  struct Face {
    std::vector<Vector3f> av;
    std::vector<Vector2f> at;
  };
  static std::vector<Face> CubeFaces() {
    std::vector<Face> aface;
    for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
      Face f;
      if (gc.gc_aaubData.size() >= 2 && gc.gc_aaubData[0].size() == 48 && gc.gc_aaubData[1].size() == 32) {
        f.av.resize(4);
        f.at.resize(4);
        std::memcpy(f.av.data(), gc.gc_aaubData[0].data(), 48);
        std::memcpy(f.at.data(), gc.gc_aaubData[1].data(), 32);
      }
      aface.push_back(f);
    }
    return aface;
  }
};

TEST_F(RenBillboardTest, ABillboardIsAFlatQuadDrawnFromBothSides) {
  auto* pbb = NewAt<CBillboardRenderable>(At(0, 0, -10));
  pbb->re_fSizeX = 4.0f;
  pbb->re_fSizeY = 2.0f;
  const Box3f box = pbb->GetBoundingBox();
  EXPECT_EQ(box.x0, -2.0f);
  EXPECT_EQ(box.y1, 1.0f);
  EXPECT_EQ(box.z0, 0.0f);
  EXPECT_EQ(box.z1, 0.0f);
  EXPECT_EQ(Draw(pbb), ULONG(RCK_OPAQUE));
  const std::vector<CGfxCall> agcCull = rgfxCallsOf("_gfxCullFace");
  ASSERT_EQ(agcCull.size(), 2u);
  EXPECT_EQ(agcCull[0].gc_strArgs, std::to_string(GFX_NONE));
  EXPECT_EQ(agcCull[1].gc_strArgs, std::to_string(GFX_BACK));
  // Without a texture the quad is still drawn.
  EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty() && rgfxCallsOf("_gfxDrawIndices").empty());
  struct Ray {
    Vector3f vFrom;
    Vector3f vDir;
    BOOL bHit;
    FLOAT fDistance;
  };
  const Ray aray[] = {
      {{0, 0, 0}, {0, 0, -1}, TRUE, 10.0f},
      {{1.5f, 0.5f, -20}, {0, 0, 1}, TRUE, 10.0f},  // from behind
      {{3, 0, 0}, {0, 0, -1}, FALSE, 3e38f},        // beside it
  };
  for (const Ray& r : aray) {
    AimRay(r.vFrom, r.vDir);
    EXPECT_EQ(pbb->CheckRay(), r.bHit);
    EXPECT_FLOAT_EQ(ray_fHitDistance, r.fDistance);
  }
}

class RenCubeTest : public RenBillboardTest {};

TEST_F(RenCubeTest, CubeFacesFollowTheHorizonAndTheTextures) {
  struct Case {
    const char* strName;
    FLOAT fBelowHorizon;
    FLOAT fL;   // height of the walls' lower edge, for a cube of size 10
    FLOAT fVb;  // v at that edge
  };
  const Case acase[] = {
      {"full-cube", 1.0f, -5.0f, 1.0f},
      {"horizon", 0.0f, 0.0f, 0.5f},
      {"half", 0.5f, -2.5f, 0.75f},
  };
  for (const Case& c : acase) {
    auto* pcr = NewAt<CCubeRenderable>(At(0, 0, 0));
    pcr->SetSize(10.0f);
    pcr->re_fBelowHorizon = c.fBelowHorizon;
    pcr->re_colModulate = 0x00336699u;
    EXPECT_EQ(Draw(pcr), ULONG(RCK_OPAQUE)) << c.strName;
    const std::vector<Face> aface = CubeFaces();
    // No textures at all: six faces, each with the white texture.
    ASSERT_EQ(aface.size(), 6u) << c.strName;
    const std::vector<CGfxCall> agcWhite = rgfxCallsOf("_gfxBindTexture");
    EXPECT_EQ(agcWhite.size(), 6u) << c.strName;
    // North: (-h, h, -h), (-h, L, -h), (h, L, -h), (h, h, -h) with v running to vb.
    ASSERT_EQ(aface[0].av.size(), 4u);
    EXPECT_EQ(aface[0].av[0].y, 5.0f);
    EXPECT_EQ(aface[0].av[0].z, -5.0f);
    EXPECT_EQ(aface[0].av[1].y, c.fL) << c.strName;
    EXPECT_EQ(aface[0].av[2].x, 5.0f);
    EXPECT_FLOAT_EQ(aface[0].at[1].y, c.fVb) << c.strName;
    EXPECT_EQ(aface[0].at[3].x, 1.0f);
    // The ceiling keeps 0..1; the floor lies at L.
    EXPECT_EQ(aface[4].at[2].y, 1.0f);
    EXPECT_EQ(aface[5].av[0].y, c.fL) << c.strName;
    // The modulate colour's alpha byte is forced full.
    const std::vector<CGfxCall> agcDraws = rgfxCallsOf("_gfxDrawVertices");
    EXPECT_EQ(agcDraws.back().gc_strArgs, std::to_string(GFX_QUADS) + ", 1, 20");
    pcr->Hide();
  }
}

TEST_F(RenCubeTest, ARayFromInsideTheCubeHitsTheFarWall) {
  auto* pcr = NewAt<CCubeRenderable>(At(0, 0, 0));
  pcr->SetSize(500.0f);
  AimRay({0, 0, 0}, {0, 0, -1});
  EXPECT_TRUE(pcr->CheckRay());
  EXPECT_FLOAT_EQ(ray_fHitDistance, 250.0f);
  // From outside, too, the far wall.
  AimRay({0, 0, 300}, {0, 0, -1});
  EXPECT_TRUE(pcr->CheckRay());
  EXPECT_FLOAT_EQ(ray_fHitDistance, 550.0f);
  // An exit beyond the nearest hit so far is nothing.
  AimRay({0, 0, 0}, {0, 0, -1}, 100.0f);
  EXPECT_FALSE(pcr->CheckRay());
  EXPECT_EQ(ray_fHitDistance, 100.0f);
  AimRay({0, 400, 0}, {1, 0, 0});
  EXPECT_FALSE(pcr->CheckRay());
}

class RenCubeTexturesTest : public RenCubeTest {
 protected:
  void SetUp() override {
    RenBillboardTest::SetUp();
    ASSERT_FALSE(m_sf.GetPath().empty());
    textest::DeclareTextureTypes();
  }
  void TearDown() override {
    resFreeUnusedStock();
    RenBillboardTest::TearDown();
  }
  void WriteFace(const char* strName, PIX w, PIX h) {
    Ptr<CStaticTexture> ptex = textest::MakeTexture(w, h, TXF_RGBA8, 0, textest::Pattern(w, h));
    ASSERT_TRUE(m_sf.Write(strName, textest::WriteTexture(*ptex, FALSE)));
  }
  std::string Soft(const char* strName) const { return m_sf.GetSoftPath() + "/" + strName; }
  CScratchFolder m_sf{"cubefaces"};
};

TEST_F(RenCubeTexturesTest, FacesThatExistAreFilledAndABrokenOneIsReported) {
  WriteFace("SkyN.tex", 16, 8);  // wider than high: the horizon at the walls' lower edge
  WriteFace("SkyC.tex", 8, 8);
  ASSERT_TRUE(m_sf.Write("SkyE.tex", "this is no texture"));
  Ptr<CTexture> ptxN = renObtainTexture_t(Soft("SkyN.tex").c_str());
  ASSERT_NE(ptxN.Get(), nullptr);
  auto* pcr = NewAt<CCubeRenderable>(At(0, 0, 0));
  pcr->SetSize(10.0f);
  pcr->re_fBelowHorizon = 0.0f;
  pcr->re_ptxF = ptxN;  // replaced by the pattern's answer (none)
  std::vector<std::string> astrErrors;
  auto Collect = [](void* pUser, const char* strLine, ConsoleMessageType eType) {
    if (eType == CMT_ERROR) static_cast<std::vector<std::string>*>(pUser)->push_back(strLine);
  };
  conAddLineCallback(Collect, &astrErrors);
  pcr->AutoSetTextures(ptxN.Get());
  conRemLineCallback(Collect, &astrErrors);
  EXPECT_EQ(pcr->re_ptxN.Get(), ptxN.Get());
  EXPECT_NE(pcr->re_ptxC.Get(), nullptr);
  EXPECT_EQ(pcr->re_ptxE.Get(), nullptr);
  EXPECT_EQ(pcr->re_ptxW.Get(), nullptr);
  EXPECT_EQ(pcr->re_ptxS.Get(), nullptr);
  EXPECT_EQ(pcr->re_ptxF.Get(), nullptr);
  // The broken east face is reported; the others went on.
  ASSERT_EQ(astrErrors.size(), 1u);
  EXPECT_NE(astrErrors[0].find("SkyE"), std::string::npos) << astrErrors[0];
  // Drawn: five faces (no floor under the ceiling), four of them white; the wide north
  // texture doubles v at the horizon to 1.
  Draw(pcr);
  const std::vector<Face> aface = CubeFaces();
  ASSERT_EQ(aface.size(), 5u);
  EXPECT_EQ(rgfxCallsOf("_gfxBindTexture").size() >= 3u, true);
  EXPECT_FLOAT_EQ(aface[0].at[1].y, 1.0f);
  // A texture made in memory has no file: every face is cleared.
  Ptr<CStaticTexture> ptxMem = textest::MakeTexture(4, 4, TXF_RGBA8, 0, textest::Pattern(4, 4));
  pcr->AutoSetTextures(ptxMem.Get());
  EXPECT_EQ(pcr->re_ptxN.Get(), nullptr);
  EXPECT_EQ(pcr->re_ptxC.Get(), nullptr);
  pcr->AutoSetTextures(nullptr);
  EXPECT_EQ(pcr->re_ptxN.Get(), nullptr);
}

}  // namespace
}  // namespace rentest
