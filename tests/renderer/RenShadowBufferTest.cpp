// Directional lights and shadow buffers as a level designer sets them up and the game shades
// with them: the shadow's dimming of the light, the baker sizing and filling the buffer from the
// world's depth, buffers shrunk as they load and finalise, and buffers damaged on disk.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "materials/Lights.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/lighting/ShadowBuffer.h"
#include "tests/renderer/RendererTestSupport.h"

namespace {

using namespace DrovaneEngine;

// A buffer of w x h texels all holding one depth, with the identity as its light projection.
Ptr<CShadowBuffer> UniformBuffer(INDEX w, INDEX h, UWORD uwDepth) {
  Ptr<CShadowBuffer> psb(new CShadowBuffer);
  psb->sb_pixWidth = w;
  psb->sb_pixHeight = h;
  psb->sb_mLightProjection = Matrix44f::Identity();
  psb->sb_auwContent.New(w * h);
  for (INDEX i = 0; i < w * h; i++) psb->sb_auwContent[i] = uwDepth;
  return psb;
}

class RenShadowBufferLight : public ::testing::Test {
 protected:
  CDirectionalLightSource sl_dl;
  void SetUp() override {
    // A target around the origin: depth 0.5 in the identity projection (stored 32767).
    shaSetLightingTarget(Matrix34f::Identity(), Box3f{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f});
  }
  void TearDown() override { shaSetLightingTarget(Matrix34f::Identity(), Box3f{0, 0, 0, 0, 0, 0}); }
};

TEST_F(RenShadowBufferLight, ShadowDimsTheLight) {
  struct Case {
    const char* strName;
    UWORD uwStored;  // every texel
    FLOAT fDynamic;
    FLOAT fDiffuse;  // factor of the diffuse colour
    FLOAT fAmbient;  // factor of the ambient colour
  } aCases[] = {
      {"fully lit", 65535, 1.0f, 1.0f, 1.0f},
      {"fully shadowed", 0, 1.0f, 0.1f, 0.9f},
      {"fully shadowed, dim", 0, 0.5f, 0.05f, 0.4f},
      {"fully shadowed, ambient floored", 0, 0.05f, 0.005f, 0.0f},
      {"just behind the stored depth", 32767, 1.0f, 0.1f, 0.9f},
      {"just before the stored depth", 32768, 1.0f, 1.0f, 1.0f},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    sl_dl.ls_psbDepth = UniformBuffer(4, 4, c.uwStored);
    sl_dl.ls_fDynamic = c.fDynamic;
    COLOR colDiffuse = 0, colAmbient = 0;
    sl_dl.GetShadedColors(colDiffuse, colAmbient);
    // Both colours stay as they are when the diffuse factor is exactly 1.
    const BOOL bUnchanged = c.fDiffuse == 1.0f;
    EXPECT_EQ(colDiffuse, bUnchanged ? COLOR(0x7F7F7F) : lsScaleColor(0x7F7F7F, c.fDiffuse));
    EXPECT_EQ(colAmbient, bUnchanged ? COLOR(0x3F3F3F) : lsScaleColor(0x3F3F3F, c.fAmbient));
  }
}

TEST_F(RenShadowBufferLight, NoAttenuationWithoutUsableShadow) {
  struct Case {
    const char* strName;
    Ptr<CShadowBuffer> psb;
    Vector3f vTarget;
  } aCases[] = {
      {"no buffer", nullptr, {0, 0, 0}},
      {"empty buffer", Ptr<CShadowBuffer>(new CShadowBuffer), {0, 0, 0}},
      {"target outside the volume", UniformBuffer(4, 4, 0), {3, 0, 0}},
      {"target behind the volume", UniformBuffer(4, 4, 0), {0, 0, 2}},
  };
  for (Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    sl_dl.ls_psbDepth = c.psb;
    Matrix34f m = Matrix34f::Identity();
    m.m03 = c.vTarget.x;
    m.m13 = c.vTarget.y;
    m.m23 = c.vTarget.z;
    shaSetLightingTarget(m, Box3f{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f});
    COLOR colDiffuse = 0, colAmbient = 0;
    sl_dl.GetShadedColors(colDiffuse, colAmbient);
    EXPECT_EQ(colDiffuse, 0x7F7F7Fu);
    EXPECT_EQ(colAmbient, 0x3F3F3Fu);
  }
  // Content of another size than width x height (an edited file) is never sampled.
  Ptr<CShadowBuffer> psb = UniformBuffer(4, 4, 0);
  psb->sb_pixWidth = 64;
  sl_dl.ls_psbDepth = psb;
  FLOAT fLit = -1.0f;
  EXPECT_FALSE(psb->GetLitShare(Vector3f{0, 0, 0}, fLit));
}

TEST_F(RenShadowBufferLight, HalfLitTexelsShareBilinearly) {
  // Left column of a 2 x 1 buffer shadows, right one lights; the point right in the middle.
  Ptr<CShadowBuffer> psb = UniformBuffer(2, 1, 65535);
  psb->sb_auwContent[0] = 0;
  FLOAT fLit = -1.0f;
  ASSERT_TRUE(psb->GetLitShare(Vector3f{-0.5f, 0.0f, 0.0f}, fLit));  // u = 0.5: texel 0 .. texel 1
  EXPECT_NEAR(fLit, 0.5f, 1e-6f);
}

// ---- Sizes on load and finalising ----

TEST(RenShadowBufferSize, LimitsOnLoadAndFinalise) {
  struct Case {
    const char* strName;
    INDEX w, h;
    INDEX iMaxSetting;
    BOOL bEditor;
    BOOL bFinalise;
    EPlatform ePlatform;
    INDEX wExpected, hExpected;
  } aCases[] = {
      {"loaded, over the maximum", 2048, 1024, 512, FALSE, FALSE, PLA_PC, 512, 256},
      {"loaded in the editor", 2048, 1024, 512, TRUE, FALSE, PLA_PC, 2048, 1024},
      {"loaded, setting below its range", 300, 200, 10, FALSE, FALSE, PLA_PC, 128, 85},
      {"loaded, within the maximum", 256, 128, 2048, FALSE, FALSE, PLA_PC, 256, 128},
      {"finalised for the PC", 300, 100, 2048, FALSE, TRUE, PLA_PC, 300, 100},
      {"finalised for a console", 300, 100, 2048, FALSE, TRUE, PLA_CONSOLE, 256, 85},
      {"thin, finalised", 2048, 1, 2048, FALSE, TRUE, PLA_CONSOLE, 256, 1},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    Ptr<CShadowBuffer> psb = UniformBuffer(c.w, c.h, 0);
    for (INDEX i = 0; i < c.w * c.h; i++) psb->sb_auwContent[i] = UWORD((i % c.w) + 7 * (i / c.w));
    bkr_iMaxOcclusionMapSize = c.iMaxSetting;
    const BOOL bWasEditor = md_bInEditor;
    md_bInEditor = c.bEditor;
    if (c.bFinalise) {
      psb->Finalize(c.ePlatform, "Shadow.sb");
    } else {
      psb->mdPostRead();
    }
    md_bInEditor = bWasEditor;
    EXPECT_EQ(psb->sb_pixWidth, c.wExpected);
    EXPECT_EQ(psb->sb_pixHeight, c.hExpected);
    ASSERT_EQ(psb->sb_auwContent.Count(), c.wExpected * c.hExpected);
    // Each texel is the nearest old one.
    const FLOAT sx = FLOAT(c.w) / FLOAT(c.wExpected), sy = FLOAT(c.h) / FLOAT(c.hExpected);
    const INDEX x = c.wExpected - 1, y = c.hExpected - 1;
    EXPECT_EQ(psb->sb_auwContent[x + y * c.wExpected],
              UWORD(INDEX(FLOAT(x) * sx) + 7 * INDEX(FLOAT(y) * sy)));
    EXPECT_GE(bkr_iMaxOcclusionMapSize, 128);
    EXPECT_LE(bkr_iMaxOcclusionMapSize, 2048);
  }
  bkr_iMaxOcclusionMapSize = 2048;
}

TEST(RenShadowBufferSize, DamagedContentIsClearedAsItIsRead) {
  struct Case {
    const char* strName;
    INDEX w, h, ctValues;
  } aCases[] = {
      {"fewer values", 4, 4, 15}, {"more values", 4, 4, 17}, {"no size", 0, 0, 4}, {"negative", -4, -4, 16}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    CShadowBuffer sb;
    sb.sb_pixWidth = c.w;
    sb.sb_pixHeight = c.h;
    sb.sb_auwContent.New(c.ctValues);
    sb.mdPostRead();
    EXPECT_EQ(sb.sb_auwContent.Count(), 0);
    EXPECT_FALSE(sb.HasShadow());
    FLOAT f = 0.0f;
    EXPECT_FALSE(sb.GetLitShare(Vector3f{0, 0, 0}, f));
  }
}

TEST(RenShadowBufferSize, NewRecordsAreEmpty) {
  CShadowBuffer sb;
  EXPECT_EQ(sb.sb_pixWidth, 0);
  EXPECT_EQ(sb.sb_pixHeight, 0);
  EXPECT_EQ(sb.sb_mLightProjection.m33, 0.0f);
  EXPECT_EQ(sb.sb_auwContent.Count(), 0);
  CCubeGISHC gi;
  for (const Vector4f& v : gi.gi_avSHC) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.w, 0.0f);
  }
  CDirectionalLightSource dl;
  EXPECT_EQ(dl.ls_colDiffuse, 0x7F7F7Fu);
  EXPECT_EQ(dl.ls_colAmbient, 0x3F3F3Fu);
  EXPECT_EQ(dl.GetBoundingBox().x0, 3e38f);
}

// ---- Files ----

std::string WriteBuffer(CShadowBuffer* psb, BOOL bText) {
  CStaticStackArray<CResourceEntry> aEntries;
  aEntries.Push().re_mpObject = CMetaPointer(psb->mdGetDataType(), psb);
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, aEntries, bText);
  const SLONG slSize = strm.GetPos_t();
  strm.SeekBeg_t(0);
  std::string str(size_t(slSize), '\0');
  strm.Read_t(str.data(), slSize);
  return str;
}

// Reads the bytes; every shadow buffer read is checked and deleted. FALSE when refused.
BOOL ReadBuffers(const std::string& str, const std::function<void(CShadowBuffer&)>& fnCheck) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(str.data(), SLONG(str.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> aEntries;
  try {
    mdReadResourceEntries_t(strm, aEntries);
  } catch (const CException&) {
    return FALSE;
  }
  for (INDEX i = 0; i < aEntries.Count(); i++) {
    const CMetaPointer& mp = aEntries[i].re_mpObject;
    if (mp.mp_pObject == nullptr) continue;
    if (mp.mp_pdtType == CShadowBuffer::md_pdtDataType) fnCheck(*static_cast<CShadowBuffer*>(mp.mp_pObject));
    mdDelete(mp);
  }
  return TRUE;
}

class RenShadowBufferFile : public rentest::CRendererTest {
 protected:
  void SetUp() override {
    rentest::CRendererTest::SetUp();
    mdDeclareShadowBuffer();
  }
};

TEST_F(RenShadowBufferFile, RoundTripAndDamagedFiles) {
  Ptr<CShadowBuffer> psb = UniformBuffer(8, 4, 1234);
  psb->sb_auwContent[5] = 77;
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    INDEX ctRead = 0;
    ASSERT_TRUE(ReadBuffers(WriteBuffer(psb.Get(), bText), [&](CShadowBuffer& sb) {
      ctRead++;
      EXPECT_EQ(sb.sb_pixWidth, 8);
      EXPECT_EQ(sb.sb_pixHeight, 4);
      ASSERT_EQ(sb.sb_auwContent.Count(), 32);
      EXPECT_EQ(sb.sb_auwContent[5], 77);
    }));
    EXPECT_EQ(ctRead, 1);
  }
  // A file whose size disagrees with its content (as an edit leaves it) is read cleared.
  psb->sb_pixWidth = 9;
  for (BOOL bText : {FALSE, TRUE}) {
    INDEX ctRead = 0;
    ASSERT_TRUE(ReadBuffers(WriteBuffer(psb.Get(), bText), [&](CShadowBuffer& sb) {
      ctRead++;
      EXPECT_EQ(sb.sb_auwContent.Count(), 0);
    }));
    EXPECT_EQ(ctRead, 1);
  }
  psb->sb_pixWidth = 8;
  // Cut and scrambled files: refused, or read into buffers that keep their invariant.
  const std::string strGood = WriteBuffer(psb.Get(), FALSE);
  std::vector<std::string> astr;
  for (size_t n = 0; n < strGood.size(); n += 3) astr.push_back(strGood.substr(0, n));
  for (size_t i = 0; i < strGood.size(); i++) {
    std::string str = strGood;
    str[i] = char(str[i] ^ 0x5A);
    astr.push_back(str);
  }
  for (const std::string& str : astr) {
    wldtest::CaptureLines([&] {
      ReadBuffers(str, [&](CShadowBuffer& sb) {
        EXPECT_TRUE(sb.sb_auwContent.Count() == 0 ||
                    SQUAD(sb.sb_auwContent.Count()) == SQUAD(sb.sb_pixWidth) * sb.sb_pixHeight);
        FLOAT f = 0.0f;
        sb.GetLitShare(Vector3f{0, 0, 0}, f);
      });
    });
  }
}

// ---- Baking ----

// A horizontal 2 x 2 m quad at its placement that casts depth.
class CCasterQuad : public rentest::CTstBoxRenderable {
 public:
  std::vector<Vector3f> cq_av{{-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}, {1, 0, 1}};
  std::vector<UWORD> cq_auw{0, 2, 1, 1, 2, 3};
  void RenderDepth() override {
    drnRenderDepth(mthQuatVectToMatrix(as_qvAbsPlacement), 2, 4, cq_auw.data(), TRUE, FALSE, cq_av.data(),
                   nullptr, nullptr);
  }
};

class RenShadowBufferBake : public rentest::CRendererTest {
 protected:
  CDirectionalLightSource* sb_pdl = nullptr;
  CShadowBufferBaker* sb_psbb = nullptr;
  void SetUp() override {
    rentest::CRendererTest::SetUp();
    mdDeclareShadowBuffer();
    // 10 m up, its -Z looking straight down; a box 8 m wide and 4 m tall, 20 m deep.
    sb_pdl = new CDirectionalLightSource;
    sb_pdl->ls_boxInfluence = Box3f{-4, -2, -20, 4, 2, 0};
    sb_pdl->ls_psbDepth = Ptr<CShadowBuffer>(new CShadowBuffer);
    const FLOAT f = std::sqrt(0.5f);
    sb_pdl->SetAbsPlacement(QuatVect{Quaternion4f{-f, 0, 0, f}, Vector3f{0, 10, 0}});
    sb_pdl->Initialize();
    sb_psbb = new CShadowBufferBaker;
    sb_psbb->SetParent(sb_pdl);
  }
  void TearDown() override {
    sb_psbb->SetParent(nullptr);
    delete sb_psbb;
    delete sb_pdl;
    rentest::CRendererTest::TearDown();
  }
  CShadowBuffer& Buffer() { return *sb_pdl->ls_psbDepth.Get(); }
};

TEST_F(RenShadowBufferBake, SizesFollowTheWidthAndTheBox) {
  struct Case {
    INDEX wAsked, wExpected, hExpected;
  } aCases[] = {{1024, 1024, 512}, {32, 64, 64}, {4096, 2048, 2048}, {200, 200, 100}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << "width " << c.wAsked);
    Buffer().sb_pixWidth = c.wAsked;
    sb_psbb->Bake();
    EXPECT_EQ(Buffer().sb_pixWidth, c.wExpected);
    EXPECT_EQ(Buffer().sb_pixHeight, c.hExpected);
    EXPECT_EQ(Buffer().sb_auwContent.Count(), c.wExpected * c.hExpected);
    EXPECT_EQ(drn_pfDepthBuffer, nullptr);  // freed after the bake
  }
}

TEST_F(RenShadowBufferBake, CasterShadowsWhatLiesBelowIt) {
  CCasterQuad* pcq = NewBox<CCasterQuad>(rentest::At(0, 4, 0), 1.0f);
  Buffer().sb_pixWidth = 128;
  sb_psbb->Bake();
  ASSERT_EQ(Buffer().sb_auwContent.Count(), 128 * 64);
  // Nothing drawn stores 65535; the quad 6 m down a 20 m volume stores 0.3 of the range.
  EXPECT_EQ(Buffer().sb_auwContent[0], 65535);
  EXPECT_NEAR(Buffer().sb_auwContent[32 * 128 + 64], 0.3 * 65535.0, 40.0);
  // A target below the quad is shadowed; one above it, or beside it, is lit.
  struct Case {
    Vector3f v;
    FLOAT fLit;
  } aCases[] = {{{0, 1, 0}, 0.0f}, {{0, 6, 0}, 1.0f}, {{3, 1, 0}, 1.0f}};
  for (const Case& c : aCases) {
    FLOAT fLit = -1.0f;
    ASSERT_TRUE(Buffer().GetLitShare(c.v, fLit));
    EXPECT_NEAR(fLit, c.fLit, 1e-6f) << c.v.x << ", " << c.v.y;
  }
  delete pcq;
}

TEST_F(RenShadowBufferBake, LightsThatCastNoShadowOrCannotBeBaked) {
  struct Case {
    const char* strName;
    BOOL bDontCast;
    FLOAT fDynamic;
    Box3f box;
  } aCases[] = {
      {"casts no shadows", TRUE, 1.0f, {-4, -2, -20, 4, 2, 0}},
      {"not dynamic", FALSE, 0.0f, {-4, -2, -20, 4, 2, 0}},
      {"box of no width", FALSE, 1.0f, {1, -2, -20, 1, 2, 0}},
      {"box still empty", FALSE, 1.0f, {3e38f, 3e38f, 3e38f, -3e38f, -3e38f, -3e38f}},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    Ptr<CShadowBuffer> psb = UniformBuffer(64, 64, 5);
    sb_pdl->ls_psbDepth = psb;
    sb_pdl->ls_bDontCastShadows = c.bDontCast;
    sb_pdl->ls_fDynamic = c.fDynamic;
    sb_pdl->ls_boxInfluence = c.box;
    sb_psbb->Bake();
    EXPECT_EQ(psb->sb_auwContent.Count(), 0);
    EXPECT_EQ(psb->sb_pixWidth, 64);  // size stays
  }
  // A baker under another kind of parent, or under a light without a buffer, does nothing.
  sb_pdl->ls_psbDepth = nullptr;
  sb_psbb->Bake();
  CShadowBufferBaker sbbAlone;
  sbbAlone.Bake();
}

}  // namespace
