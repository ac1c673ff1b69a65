// Depth rendering as the bakers use it: the shared buffer's sizing, clearing and freeing; depth
// drawn by the software rasteriser with the light's view and projection; the depth of a world's
// renderables inside the light's frustum; and the depth shader deciding which materials cast
// depth, with masks read in place or through a moved copy.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Geometry.h"
#include "graphics/GfxSlots.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/BakerHooks.h"
#include "materials/Material.h"
#include "materials/TerrainSurface.h"
#include "renderer/lighting/HeightFieldWorld.h"
#include "renderer/lighting/DepthRendering.h"
#include "tests/materials/ShaTestSupport.h"
#include "tests/renderer/RendererTestSupport.h"

namespace {

using namespace DrovaneEngine;

// A light 10 m above the origin looking straight down over a 4 x 4 m square, depths 0..20 m.
Matrix34f DownView() {
  const Matrix33f mRot = mthEulerToMatrix(Vector3f{0.0f, -std::numbers::pi_v<FLOAT> / 2.0f, 0.0f});
  return mthInvertRTM34f(Matrix34f::Make(mRot, Vector3f{0.0f, 10.0f, 0.0f}));
}
Matrix44f DownProjection() { return mthOrtho(-2.0f, 2.0f, 2.0f, -2.0f, 0.0f, 20.0f); }

// A horizontal 2 x 2 m quad at a height, in the order a model gives it.
struct CQuad {
  std::vector<Vector3f> q_av;
  std::vector<Vector2f> q_auv{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::vector<UWORD> q_auw{0, 2, 1, 1, 2, 3};
  std::vector<ULONG> q_aul{0, 2, 1, 1, 2, 3};
  explicit CQuad(FLOAT fHeight)
      : q_av{{-1, fHeight, -1}, {1, fHeight, -1}, {-1, fHeight, 1}, {1, fHeight, 1}} {}
};

// The depth the light sees at a height (the ortho depth is linear).
FLOAT DepthAt(FLOAT fHeight) { return (10.0f - fHeight) / 20.0f; }

// A canvas of 16 x 16 depths that the rasteriser draws into, pointing at the shared buffer.
void PointCanvasAtBuffer() {
  drn_mDepthView = DownView();
  drn_mDepthProjection = DownProjection();
  drnSetDepthRenderingBuffer(16, 16, 1);
  drnClearDepthRenderingBuffer();
  swlCurrentCanvas(nullptr, reinterpret_cast<ULONG*>(drn_pfDepthBuffer), 16, 16);
  swlCurrentDrawPort(0, 0, 16, 16);
}
void ReleaseCanvas() {
  swlCurrentCanvas(nullptr, nullptr, 0, 0);
  drnFreeDepthRenderingBuffer();
}
FLOAT Centre() { return drn_pfDepthBuffer[8 * 16 + 8]; }
FLOAT Corner() { return drn_pfDepthBuffer[0]; }

class RenDepthBuffer : public ::testing::Test {
 protected:
  void TearDown() override { drnFreeDepthRenderingBuffer(); }
};

TEST_F(RenDepthBuffer, GrowsOnlyAndClearsTheLastSize) {
  drnSetDepthRenderingBuffer(128, 128, 6);
  ASSERT_NE(drn_pfDepthBuffer, nullptr);
  FLOAT* pfBig = drn_pfDepthBuffer;
  std::fill_n(pfBig, 128 * 128 * 6, 0.25f);
  // A smaller size keeps the memory; clearing fills only its 4096 floats.
  drnSetDepthRenderingBuffer(64, 64, 1);
  EXPECT_EQ(drn_pfDepthBuffer, pfBig);
  EXPECT_EQ(drn_pixDepthBufferWidth, 64);
  EXPECT_EQ(drn_pixDepthBufferHeight, 64);
  EXPECT_EQ(drn_ctDepthBufferFaces, 1);
  EXPECT_EQ(drnGetDepthRenderingBufferCount(), 4096);
  drnClearDepthRenderingBuffer();
  EXPECT_EQ(drn_pfDepthBuffer[4095], 1.0f);
  EXPECT_EQ(drn_pfDepthBuffer[4096], 0.25f);
  // The big size again fits the memory it had: every face image is cleared.
  drnSetDepthRenderingBuffer(128, 128, 6);
  EXPECT_EQ(drnGetDepthRenderingBufferCount(), 128 * 128 * 6);
  drnClearDepthRenderingBuffer();
  EXPECT_EQ(drn_pfDepthBuffer[128 * 128 * 6 - 1], 1.0f);
  // More than it ever held is a new allocation of the whole size.
  drnSetDepthRenderingBuffer(256, 256, 6);
  ASSERT_NE(drn_pfDepthBuffer, nullptr);
  drnClearDepthRenderingBuffer();
  EXPECT_EQ(drn_pfDepthBuffer[256 * 256 * 6 - 1], 1.0f);
  drnAverageDepthRenderingBuffer();
  EXPECT_EQ(drn_pfDepthBuffer[0], 1.0f);
}

TEST_F(RenDepthBuffer, FreedBufferHasNoShapeAndClearingFillsNothing) {
  drnSetDepthRenderingBuffer(8, 8, 1);
  drnFreeDepthRenderingBuffer();
  EXPECT_EQ(drn_pfDepthBuffer, nullptr);
  EXPECT_EQ(drn_pixDepthBufferWidth, 0);
  EXPECT_EQ(drn_pixDepthBufferHeight, 0);
  EXPECT_EQ(drn_ctDepthBufferFaces, 0);
  EXPECT_EQ(drnGetDepthRenderingBufferCount(), 0);
  drnClearDepthRenderingBuffer();  // nothing to fill, no crash
  EXPECT_EQ(drn_pfDepthBuffer, nullptr);
}

TEST_F(RenDepthBuffer, SizeThatCannotBeHadKeepsTheOldBuffer) {
  drnSetDepthRenderingBuffer(8, 8, 1);
  FLOAT* pf = drn_pfDepthBuffer;
  drnSetDepthRenderingBuffer(100000, 100000, 6);
  EXPECT_EQ(drn_pfDepthBuffer, pf);
  EXPECT_EQ(drn_pixDepthBufferWidth, 8);
  EXPECT_EQ(drnGetDepthRenderingBufferCount(), 64);
}

// ---- Drawing with the rasteriser ----

class RenDepthDraw : public ::testing::Test {
 protected:
  void SetUp() override { PointCanvasAtBuffer(); }
  void TearDown() override { ReleaseCanvas(); }
};

TEST_F(RenDepthDraw, QuadDepthWithEitherIndexWidthAndStateRestored) {
  const CQuad q(2.0f);
  struct Case {
    BOOL bWord;
    BOOL bAllFaces;
  } aCases[] = {{TRUE, FALSE}, {FALSE, FALSE}, {TRUE, TRUE}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << "word " << c.bWord << " all faces " << c.bAllFaces);
    drnClearDepthRenderingBuffer();
    _swr_eCullFace = GFX_FRONT;
    _swr_iDepthBias = 7;
    _swr_fDepthScaleFront = 5.0f;
    drnRenderDepth(Matrix34f::Identity(), 2, 4,
                   c.bWord ? static_cast<const void*>(q.q_auw.data()) : q.q_aul.data(), c.bWord, c.bAllFaces,
                   q.q_av.data(), nullptr, nullptr);
    // The quad covers the middle half of the picture; depth biases push by a few units only.
    EXPECT_NEAR(Centre(), DepthAt(2.0f), 1e-5f);
    EXPECT_EQ(Corner(), 1.0f);
    EXPECT_EQ(_swr_eCullFace, GFX_BACK);
    EXPECT_EQ(_swr_iDepthBias, 0);
    EXPECT_EQ(_swr_iDepthBiasFront, 0);
    EXPECT_EQ(_swr_fDepthScale, 0.0f);
    EXPECT_EQ(_swr_fDepthScaleFront, 0.0f);
  }
}

TEST_F(RenDepthDraw, NearerSurfaceWinsAndBackFacesDraw) {
  const CQuad qLow(1.0f), qHigh(3.0f);
  // The high quad wound the other way: seen from above it shows its back, which still casts.
  std::vector<UWORD> auwBack{0, 1, 2, 1, 3, 2};
  drnRenderDepth(Matrix34f::Identity(), 2, 4, auwBack.data(), TRUE, FALSE, qHigh.q_av.data(), nullptr,
                 nullptr);
  drnRenderDepth(Matrix34f::Identity(), 2, 4, qLow.q_auw.data(), TRUE, FALSE, qLow.q_av.data(), nullptr,
                 nullptr);
  EXPECT_NEAR(Centre(), DepthAt(3.0f), 1e-5f);
}

// ---- The world's renderables ----

// A renderable whose depth is the quad at its placement; it records the current renderable.
class CDepthQuadRenderable : public rentest::CTstBoxRenderable {
 public:
  CQuad dq_q{0.0f};
  INDEX dq_ctDrawn = 0;
  CRenderable* dq_preCurrentSeen = nullptr;
  void RenderDepth() override {
    dq_ctDrawn++;
    dq_preCurrentSeen = renGetCurrentRenderable();
    drnRenderDepth(mthQuatVectToMatrix(as_qvAbsPlacement), 2, 4, dq_q.q_auw.data(), TRUE, FALSE,
                   dq_q.q_av.data(), nullptr, nullptr);
  }
};

class RenDepthWorld : public rentest::CRendererTest {
 protected:
  void SetUp() override {
    rentest::CRendererTest::SetUp();
    PointCanvasAtBuffer();
  }
  void TearDown() override {
    ReleaseCanvas();
    rentest::CRendererTest::TearDown();
  }
};

TEST_F(RenDepthWorld, RenderablesInsideTheLightsFrustumDrawTheirDepth) {
  CDepthQuadRenderable* preInside = NewBox<CDepthQuadRenderable>(rentest::At(0.0f, 4.0f, 0.0f), 1.0f);
  CDepthQuadRenderable* preBeside = NewBox<CDepthQuadRenderable>(rentest::At(30.0f, 4.0f, 0.0f), 1.0f);
  CDepthQuadRenderable* preBehind = NewBox<CDepthQuadRenderable>(rentest::At(0.0f, 14.0f, 0.0f), 1.0f);
  renSetCurrentRenderable(nullptr);
  renRenderDepth();
  EXPECT_EQ(preInside->dq_ctDrawn, 1);
  EXPECT_EQ(preInside->dq_preCurrentSeen, preInside);
  EXPECT_EQ(preBeside->dq_ctDrawn, 0);
  EXPECT_EQ(preBehind->dq_ctDrawn, 0);
  EXPECT_EQ(renGetCurrentRenderable(), nullptr);
  EXPECT_NEAR(Centre(), DepthAt(4.0f), 1e-5f);
  EXPECT_EQ(Corner(), 1.0f);
  // The forced shader is released after the pass.
  EXPECT_EQ(shaGetForcedShader(), nullptr);
  delete preInside;
  delete preBeside;
  delete preBehind;
}

// ---- The depth shader ----

class RenDepthShader : public shatest::CShaFixture {
 protected:
  CShader* ds_pshMaterial = nullptr;
  Ptr<CShaderPreset> ds_pmtr;
  Ptr<CStaticTexture> ds_ptexMask;
  CQuad ds_q{2.0f};
  std::vector<Vector2f> ds_auv;
  void SetUp() override {
    shatest::CShaFixture::SetUp();
    StartDisplayMode();
    drnStartDepthRendering();
    ds_pshMaterial = NewShader();
    ds_pmtr = shatest::NewMaterial({{ds_pshMaterial, shaNewObject<CDefaultShaderArgs>()}});
    // A mask of 2 x 2 texels whose first (u and v below one half) is cut out.
    ds_ptexMask = new CStaticTexture;
    ds_ptexMask->Prepare(2, 2, TXF_RGBA8, 0);
    const ULONG aul[4] = {0x00FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    ds_ptexMask->SetContent(aul);
    ds_auv = ds_q.q_auv;
    PointCanvasAtBuffer();
  }
  void TearDown() override {
    ReleaseCanvas();
    shaResetChannels();
    ds_pmtr = nullptr;
    ds_ptexMask = nullptr;
    drnStopDepthRendering();
    shatest::CShaFixture::TearDown();
  }
  // The material's state as its shader reports it.
  CShaderState& State() { return rshGetRecorder(ds_pshMaterial).sr_ssState; }
  void MaskedBy(const char* strUVMap) {
    State().ss_ptoAlphaTexture = ds_ptexMask.Get();
    State().ss_idUVMap = strConvertStringToID(strUVMap);
  }
  // Describes the quad's draw in client memory, the UVs in channel "Mask".
  void Describe(GfxUsageType eIndices = GFX_UWORD) {
    drnClearDepthRenderingBuffer();
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(ds_q.q_av.data()), 48, 12, IDENT{});
    shaSetChannel(SHA_TEXCOORD1, 0, GFX_FLOAT2, ShaOffset(ds_auv.data()), 32, 8,
                  strConvertStringToID("Mask"));
    if (eIndices == GFX_ULONG) {
      shaSetChannel(SHA_INDEX, 0, GFX_ULONG, ShaOffset(ds_q.q_aul.data()), 24, 4, IDENT{});
    } else {
      shaSetChannel(SHA_INDEX, 0, eIndices, ShaOffset(ds_q.q_auw.data()), 12, 2, IDENT{});
    }
    shaSetPrimitive(GFX_TRIANGLES, 2);
    _gfx_mCurrentModel = Matrix34f::Identity();
  }
  // Draws the material as renRenderDepth does: the depth shader forced in place of its passes.
  void DrawMaterial() {
    Describe();
    shaForceShader(drn_pshDepthShaderSWR.Get(), sha_pspDefaultShaderArgs);
    shaExecutePreset(ds_pmtr.Get());
    shaForceShader(nullptr, nullptr);
  }
  // The depth at the pixel that shows the quad's point of mask UV (u, v).
  FLOAT DepthAtUV(FLOAT u, FLOAT v) {
    const Vector3f vView = drn_mDepthView * Vector3f{-1.0f + 2.0f * u, 2.0f, -1.0f + 2.0f * v};
    const Vector4f vClip = drn_mDepthProjection * Vector4f{vView.x, vView.y, vView.z, 1.0f};
    const PIX x = PIX((vClip.x / vClip.w + 1.0f) * 8.0f), y = PIX((1.0f - vClip.y / vClip.w) * 8.0f);
    return drn_pfDepthBuffer[y * 16 + x];
  }
};

TEST_F(RenDepthShader, StateAndService) {
  ASSERT_NE(drn_pshDepthShaderSWR.Get(), nullptr);
  EXPECT_EQ(drn_pshDepthShaderSWR->sh_pfnExecute, &drnExecuteDepthShader);
  CShaderState ss;
  drnGetDepthShaderState(nullptr, &ss);
  EXPECT_TRUE(ss.ss_bOpaque);
  EXPECT_FALSE(ss.ss_bSingleSided);
  EXPECT_TRUE(ss.ss_bFullBright);
  EXPECT_EQ(ss.ss_fAlphaRef, 0.5f);
  EXPECT_EQ(ss.ss_eBlendType, GFU_BT_OPAQUE);
  EXPECT_EQ(ss.ss_eDepthFunc, GFX_LESS_EQUAL);
  EXPECT_EQ(ss.ss_ptoAlphaTexture, nullptr);
  EXPECT_FALSE(ss.ss_idUVMap.IsValid());
  // A second start keeps the shader; a stop lets it go.
  CShader* psh = drn_pshDepthShaderSWR.Get();
  drnStartDepthRendering();
  EXPECT_EQ(drn_pshDepthShaderSWR.Get(), psh);
  drnStopDepthRendering();
  EXPECT_EQ(drn_pshDepthShaderSWR.Get(), nullptr);
  drnStartDepthRendering();
  EXPECT_NE(drn_pshDepthShaderSWR.Get(), nullptr);
}

TEST_F(RenDepthShader, IndexWidthsAndAnIndexChannelOfAnotherKind) {
  struct Case {
    GfxUsageType eIndices;
    INDEX iResult;
    BOOL bDrawn;
  } aCases[] = {{GFX_UWORD, 1, TRUE}, {GFX_ULONG, 1, TRUE}, {GFX_FLOAT2, -1, FALSE}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << "indices " << c.eIndices);
    Describe(c.eIndices);
    EXPECT_EQ(drnExecuteDepthShader(nullptr), c.iResult);
    EXPECT_EQ(Centre() < 1.0f, bool(c.bDrawn));
  }
}

TEST_F(RenDepthShader, MaskUVChannelOfAnotherLayoutCastsNoneWhenAlphaTested) {
  // The mask's UV channel holds no pairs of floats (as a damaged model may give): the pass
  // cannot be cut out, so it casts nothing rather than reading past the channel.
  std::vector<FLOAT> afBad(12, 0.0f);
  Describe();
  shaSetChannel(SHA_TEXCOORD1, 0, GFX_FLOAT3, ShaOffset(afBad.data()), 48, 12, strConvertStringToID("Mask"));
  State() = CShaderState();
  State().ss_fAlphaRef = 0.5f;
  MaskedBy("Mask");
  shaForceShader(drn_pshDepthShaderSWR.Get(), sha_pspDefaultShaderArgs);
  shaExecutePreset(ds_pmtr.Get());
  EXPECT_EQ(Centre(), 1.0f);
  shaForceShader(nullptr, nullptr);
}

TEST_F(RenDepthShader, WhichMaterialsCastDepth) {
  struct Case {
    const char* strName;
    BOOL bOpaque;
    FLOAT fAlphaRef;
    GfuBlendType eBlend;
    const char* strUVMap;  // null: no mask
    FLOAT fCutOut;         // depth at the cut-out texel (1: none drawn)
    FLOAT fSolid;          // depth at a solid texel
  } aCases[] = {
      // The states are those of the material's one pass: an alpha-tested pass is an opaque
      // one with a reference.
      {"opaque", TRUE, 0.0f, GFU_BT_OPAQUE, nullptr, DepthAt(2.0f), DepthAt(2.0f)},
      {"translucent", FALSE, 0.0f, GFU_BT_TRANSLUCENT, nullptr, 1.0f, 1.0f},
      {"alpha-tested, masked", TRUE, 0.5f, GFU_BT_OPAQUE, "Mask", 1.0f, DepthAt(2.0f)},
      {"blended, masked", FALSE, 0.0f, GFU_BT_TRANSLUCENT, "Mask", 1.0f, DepthAt(2.0f)},
      {"added, masked", FALSE, 0.0f, GFU_BT_ADD, "Mask", 1.0f, 1.0f},
      {"alpha-tested, mask UVs missing", TRUE, 0.5f, GFU_BT_OPAQUE, "Missing", 1.0f, 1.0f},
      {"blended, mask UVs missing", FALSE, 0.0f, GFU_BT_TRANSLUCENT, "Missing", 1.0f, 1.0f},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    State() = CShaderState();
    State().ss_bOpaque = c.bOpaque;
    State().ss_fAlphaRef = c.fAlphaRef;
    State().ss_eBlendType = c.eBlend;
    if (c.strUVMap != nullptr) MaskedBy(c.strUVMap);
    DrawMaterial();
    EXPECT_NEAR(DepthAtUV(0.2f, 0.2f), c.fCutOut, 1e-5f);
    EXPECT_NEAR(DepthAtUV(0.8f, 0.8f), c.fSolid, 1e-5f);
  }
}

TEST_F(RenDepthShader, MovedMaskUVsUseATransformedCopy) {
  State() = CShaderState();
  State().ss_fAlphaRef = 0.5f;  // an alpha-tested pass
  MaskedBy("Mask");
  // Scale and offset move the cut-out texel from the quad's first corner to its last.
  State().ss_fUScale = -1.0f;
  State().ss_fVScale = -1.0f;
  State().ss_fUOffset = 1.0f;
  State().ss_fVOffset = 1.0f;
  DrawMaterial();
  EXPECT_NEAR(DepthAtUV(0.2f, 0.2f), DepthAt(2.0f), 1e-5f);
  EXPECT_NEAR(DepthAtUV(0.8f, 0.8f), 1.0f, 1e-5f);
  // The channel's own UVs are untouched (the copy is freed: the sanitizer build checks).
  EXPECT_EQ(ds_auv[3].x, 1.0f);
}

}  // namespace

namespace {

// The bakers' height passes over a height field in a world of its own, seen from the top of
// its box: every pixel gets the field's depth at its centre, interpolated between texel centres,
// whatever the two sizes, and the world that was current comes back.
class RenDepthHeightField : public rentest::CRendererTest {};

TEST_F(RenDepthHeightField, EveryPixelTakesTheFieldAtItsCentre) {
  struct Case {
    PIX wField, hField, w, h;
  } aCases[] = {{64, 64, 16, 16}, {64, 64, 64, 64}, {8, 8, 8, 8}, {8, 4, 64, 32}, {3, 5, 7, 9}, {1, 1, 4, 4}};
  const Box3f box{-3.0f, 1.0f, 2.0f, 5.0f, 6.0f, 8.0f};
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << c.wField << "x" << c.hField << " into " << c.w << "x" << c.h);
    // Depth rising along the rows, so that linear interpolation is exact.
    std::vector<FLOAT> afField(size_t(c.wField) * c.hField);
    for (PIX y = 0; y < c.hField; y++) {
      for (PIX x = 0; x < c.wField; x++)
        afField[size_t(y) * c.wField + x] = 0.1f + 0.8f * FLOAT(y) / FLOAT(c.hField);
    }
    std::vector<FLOAT> afOut(size_t(c.w) * c.h, -1.0f);
    {
      CHeightFieldWorld hfw(afField.data(), c.wField, c.hField, box);
      EXPECT_NE(wldGetCurrent(), m_pwo);
      GetRegionHeightBuffer(Matrix34f::Identity(), c.w, c.h, box, afOut.data());
    }
    EXPECT_EQ(wldGetCurrent(), m_pwo);
    for (PIX y = 0; y < c.h; y++) {
      const FLOAT fRow =
          std::clamp((FLOAT(y) + 0.5f) * FLOAT(c.hField) / FLOAT(c.h) - 0.5f, 0.0f, FLOAT(c.hField - 1));
      const FLOAT fExpected = 0.1f + 0.8f * fRow / FLOAT(c.hField);
      for (PIX x = 0; x < c.w; x++) {
        ASSERT_NEAR(afOut[size_t(y) * c.w + x], fExpected, 1e-4f) << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(drn_pfDepthBuffer, nullptr);
  // The field's world is not the current world: the current world's bake sees no field.
  std::vector<FLOAT> afOut(16, -1.0f);
  GetRegionHeightBuffer(Matrix34f::Identity(), 4, 4, box, afOut.data());
  for (FLOAT f : afOut) EXPECT_EQ(f, 1.0f);
}

}  // namespace
