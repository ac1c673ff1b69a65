// Which way up pictures come out, on the software and the OpenGL back-end alike. Seen through
// the host's projection (90 degrees across, the top of the near plane at +y) from a plain view,
// what lies at +y shows in the upper half of the grab and what lies at +x on its right: through
// the simple shaders, through a model placed by its matrix, and through a model whose bone
// moved it (skinned on the CPU and on the card). 2D drawing, rectangles and text, at the
// top-left of a draw port stays at the top-left of the grab. Grabs give rows from the top.
#include <algorithm>
#include <vector>

#include "Core/Exception.h"
#include "Core/Geometry.h"
#include "Core/Memory.h"
#include "graphics/DrawUtil.h"
#include "graphics/Font.h"
#include "graphics/SimpleShaders.h"
#include "graphics/Text.h"
#include "materials/DefaultShader.h"
#include "materials/ShaderArgs.h"
#include "tests/gfxopengl/BothBackEndsRoot.h"
#include "tests/models/MdlDrawSupport.h"

namespace orienttest {
namespace {

using namespace DrovaneEngine;

constexpr SLONG W = 128, H = 96;
constexpr ULONG BLACK = 0xFF000000u;

const char* NameOf(GfxAPI eAPI) { return eAPI == GFX_API_OGL ? "OpenGL" : "software"; }

// The pixels of a grab other than black in each quarter, and the box they fill.
struct CLit {
  INDEX l_ctUpperLeft = 0, l_ctUpperRight = 0, l_ctLowerLeft = 0, l_ctLowerRight = 0;
  SLONG l_x0 = W, l_y0 = H, l_x1 = -1, l_y1 = -1;
  INDEX Total() const { return l_ctUpperLeft + l_ctUpperRight + l_ctLowerLeft + l_ctLowerRight; }
};
CLit Lit(const std::vector<ULONG>& aul) {
  CLit l;
  if (aul.size() != size_t(W * H)) return l;
  for (SLONG y = 0; y < H; y++) {
    for (SLONG x = 0; x < W; x++) {
      if (aul[size_t(y * W + x)] == BLACK) continue;
      const bool bRight = x >= W / 2;
      INDEX& ct = y < H / 2 ? (bRight ? l.l_ctUpperRight : l.l_ctUpperLeft) : (bRight ? l.l_ctLowerRight : l.l_ctLowerLeft);
      ct++;
      l.l_x0 = std::min(l.l_x0, x), l.l_y0 = std::min(l.l_y0, y);
      l.l_x1 = std::max(l.l_x1, x), l.l_y1 = std::max(l.l_y1, y);
    }
  }
  return l;
}

// Where a picture's pixels are expected: all of them in one quarter.
enum Quarter { UPPER_LEFT, UPPER_RIGHT, LOWER_LEFT, LOWER_RIGHT };
::testing::AssertionResult AllIn(const CLit& l, Quarter e) {
  const INDEX actIn[4] = {l.l_ctUpperLeft, l.l_ctUpperRight, l.l_ctLowerLeft, l.l_ctLowerRight};
  if (actIn[e] >= 50 && actIn[e] == l.Total()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "lit pixels upper left " << actIn[0] << ", upper right " << actIn[1]
                                       << ", lower left " << actIn[2] << ", lower right " << actIn[3]
                                       << "; expected all in quarter " << int(e);
}

class GfxOrientation : public CBothBackEndsRoot {
 protected:
  std::vector<ULONG> Grab() {
    SLONG w = 0, h = 0;
    ULONG* pul = gfxGrabContent(w, h);
    std::vector<ULONG> aul;
    if (pul != nullptr) aul.assign(pul, pul + size_t(w) * size_t(h));
    memFree(pul);
    return aul;
  }
  bool Start(GfxAPI eAPI) {
    try {
      gfxStartDisplayMode_t(eAPI, W, H, 0, 0, 0);
    } catch (const CException& ex) {
      ADD_FAILURE() << ex.GetDescription();
      return false;
    }
    return gfx_eCurrentAPI == eAPI;
  }
  CDrawPort* Port() const { return _gfx_pwcCommon->cv_pdpDrawPort; }
};

void Clear() { _gfxClear(GfxTarget(GFX_COLOR_BUFFER | GFX_DEPTH_BUFFER), BLACK, 1.0f, 0); }

// A quad of the simple shader over (x0, y0)..(x1, y1) at z, in the current view.
void Quad(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, FLOAT z) {
  const FLOAT afPos[12] = {x0, y0, z, x0, y1, z, x1, y1, z, x1, y0, z};
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS);
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
}

// The host's projection and a view from the origin down -z, y up.
void HostProjection() {
  constexpr FLOAT fNear = 0.05f, fFar = 1000.0f;
  const FLOAT fAspect = FLOAT(H) / FLOAT(W);
  _gfxProjectionMatrix(mthFrustum(-fNear, fNear, fNear * fAspect, -fNear * fAspect, fNear, fFar));
  _gfx_mCurrentView = Matrix34f::Identity();
  _gfx_vCurrentViewPos = {0.0f, 0.0f, 0.0f};
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_ulCachedMatrices &= ~ULONG(0xF);
}

// Squares 1.5 m across, 5 m in front of the eye, one in each quarter of the view.
struct CSquareCase {
  FLOAT x0, y0;
  Quarter eQuarter;
};
const CSquareCase SQUARES[] = {
    {0.5f, 0.5f, UPPER_RIGHT}, {-2.0f, 0.5f, UPPER_LEFT}, {0.5f, -2.0f, LOWER_RIGHT}, {-2.0f, -2.0f, LOWER_LEFT}};

TEST_F(GfxOrientation, UpInTheViewIsUpInTheGrabAndRightIsRight) {
  for (GfxAPI eAPI : {GFX_API_SWR, GFX_API_OGL}) {
    ASSERT_TRUE(Start(eAPI)) << NameOf(eAPI);
    CCurrentDrawPort cdp(Port(), TRUE);
    _gfxDisableBlend();
    _gfxDisableDepthBuffer();
    _gfxCullFace(GFX_NONE);
    gfuConstantColor(0xFFFFFFFF);
    for (const CSquareCase& c : SQUARES) {
      Clear();
      HostProjection();
      Quad(c.x0, c.y0, c.x0 + 1.5f, c.y0 + 1.5f, -5.0f);
      EXPECT_TRUE(AllIn(Lit(Grab()), c.eQuarter)) << NameOf(eAPI) << " square at " << c.x0 << ", " << c.y0;
    }
    // A viewer raised by 3 m sees a square at eye height in the lower half.
    Clear();
    HostProjection();
    _gfx_mCurrentView.m13 = -3.0f;
    _gfx_ulCachedMatrices &= ~ULONG(0xF);
    Quad(0.5f, 0.0f, 2.0f, 1.5f, -5.0f);
    EXPECT_TRUE(AllIn(Lit(Grab()), LOWER_RIGHT)) << NameOf(eAPI) << " raised viewer";
    gfxStopDisplayMode();
  }
}

TEST_F(GfxOrientation, TwoDimensionalDrawingAtTheTopLeftStaysThere) {
  Ptr<CFont> pfnt = static_cast<CFont*>(fntCreateDefaultFont(IDENT()));
  for (GfxAPI eAPI : {GFX_API_SWR, GFX_API_OGL}) {
    ASSERT_TRUE(Start(eAPI)) << NameOf(eAPI);
    {
      CCurrentDrawPort cdp(Port(), TRUE);
      _gfxDisableBlend();
      _gfxDisableDepthBuffer();
      Clear();
      gfuConstantColor(0xFFFFFFFF);
      Quad(2.0f, 3.0f, 20.0f, 10.0f, 0.5f);
      const CLit l = Lit(Grab());
      EXPECT_TRUE(AllIn(l, UPPER_LEFT)) << NameOf(eAPI) << " rectangle";
      EXPECT_EQ(l.l_y0, 3) << NameOf(eAPI);
      EXPECT_EQ(l.l_x0, 2) << NameOf(eAPI);
      // A filled rectangle of the drawing kit, a sub-draw port at the lower right.
      Clear();
      gfuClearRect(4, 2, 10, 6, 0xFF00FF00);
      EXPECT_TRUE(AllIn(Lit(Grab()), UPPER_LEFT)) << NameOf(eAPI) << " clear rectangle";
      Clear();
      {
        CDrawPort dp = Port()->CreateSubDrawPort(Box2l{W / 2, H / 2, W, H});
        CCurrentDrawPort cdpSub(&dp, TRUE);
        gfuFill(0xFF000080);
      }
      EXPECT_TRUE(AllIn(Lit(Grab()), LOWER_RIGHT)) << NameOf(eAPI) << " sub-draw port";
    }
    {
      // Text, as the console writes it, from the top-left corner down.
      CCurrentDrawPort cdp(Port(), TRUE);
      Clear();
      CFontInstance fi(pfnt);
      fi.SetSize(FNT_FONT_HEIGHT, 2.0f);
      gfuSetCurrentFont(&fi);
      gfuPutColorText3f("Top", Vector3f{2.0f, 1.0f, 0.0f}, 0xFFFFFFFF);
      gfuSetCurrentFont(nullptr);
      fi.SetFont(nullptr);
      const CLit l = Lit(Grab());
      EXPECT_TRUE(AllIn(l, UPPER_LEFT)) << NameOf(eAPI) << " text";
      EXPECT_LE(l.l_y0, 3) << NameOf(eAPI);
    }
    gfxStopDisplayMode();
  }
}

// A model of one square surface drawn by the default shader, lit or full bright.
class CSquareModel {
 public:
  CSquareModel() {
    void* pvShader = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
    m_psh = ::new (pvShader) CShader(&shaDeclareDefaultShader);
    m_psh->sh_pfnStartup(m_psh);
    m_pdsa = shaNewObject<CDefaultShaderArgs>();
    m_pdsa->dsa_savcWire.value = 0;
    m_pdsa->dsa_savcFill.value = 0xFFFF4020;
    m_pdsa->dsa_savcBackWire.value = 0;
    m_pdsa->dsa_savcBackFill.value = 0xFFFF4020;
  }
  ~CSquareModel() {
    shaForceShader(nullptr, nullptr);
    if (m_pmi != nullptr) mdlDeleteModelInstance(m_pmi);
    m_pmc = nullptr;
    m_pmsh = nullptr;
    m_pskl = nullptr;
    shaDeleteObject(m_pdsa);
    m_psh->sh_pfnShutdown();
    shaDeleteObject(m_psh->sh_psaDefault);
    shaDeleteObject(m_psh->sh_psaScratch);
    m_psh->sh_psaDefault = m_psh->sh_psaScratch = nullptr;
    m_psh = nullptr;
    resFreeUnusedStock();
  }
  CSquareModel(const CSquareModel&) = delete;
  CSquareModel& operator=(const CSquareModel&) = delete;

  // The square (0.5, 0.5)..(2, 2) at z = -5; with bSkinned every vertex hangs on bone "B",
  // which rests at (1.25, 1.25, -5) under the root "A" at the origin.
  void Make(BOOL bSkinned) {
    mdldraw::SurfaceSpec ss = mdldraw::QuadSurface(0.5f, 0.5f, 2.0f, 2.0f, -5.0f);
    if (bSkinned) {
      m_pskl = mdldraw::NewSkeleton({{"A", nullptr, {0, 0, 0}}, {"B", "A", {1.25f, 1.25f, -5.0f}}});
      for (size_t v = 0; v < ss.ss_avPositions.size(); v++) {
        ss.ss_aubWeights.insert(ss.ss_aubWeights.end(), {255, 0, 0, 0});
        ss.ss_aubBoneIndices.insert(ss.ss_aubBoneIndices.end(), {1, 0, 0, 0});
      }
      ss.ss_astrWeightMaps = {"A", "B"};
    }
    m_pmsh = mdldraw::NewMesh({{ss}});
    m_pmc = mdldraw::NewConfig({m_pmsh.Get()}, m_pskl.Get());
    m_pmi = mdlCreateModelInstance();
    mdlModelInstanceSetConfiguration(m_pmi, m_pmc.Get());
  }
  void Draw(const Matrix34f& mPlacement, BOOL bFullBright) {
    m_pdsa->dsa_savbFullBright.value = bFullBright;
    shaForceShader(m_psh.Get(), m_pdsa);
    mdlRenderModel(m_pmi, mPlacement, 5.0f, FALSE);
    shaForceShader(nullptr, nullptr);
  }
  CModelInstance* Instance() const { return m_pmi; }

 private:
  Ptr<CShader> m_psh;
  CDefaultShaderArgs* m_pdsa = nullptr;
  Ptr<CSkeleton> m_pskl;
  Ptr<CMesh> m_pmsh;
  Ptr<CModelConfiguration> m_pmc;
  CModelInstance* m_pmi = nullptr;
};

TEST_F(GfxOrientation, ModelsShowUpAndRightAsPlacedAndAsTheirBonesMoveThem) {
  mdldraw::DeclareDrawTypes();
  for (GfxAPI eAPI : {GFX_API_SWR, GFX_API_OGL}) {
    svcStartService(_svc_ModelCache.svc_idName);
    ASSERT_TRUE(Start(eAPI)) << NameOf(eAPI);
    {
      CSquareModel smPlain;
      smPlain.Make(FALSE);
      CSquareModel smSkinned;
      smSkinned.Make(TRUE);
      // Bone B moved 2.5 m down and 2.5 m left takes its square to the lower left.
      mdldraw::CPoseHandler ph;
      ph.ph_mapPositions[anitest::Id("B").id_ulValue] = Vector3f{-1.25f, -1.25f, -5.0f};
      aniAttachMotionHandler(&smSkinned.Instance()->mi_aqAnimQueue, &ph, 0);
      Matrix34f mDown = Matrix34f::Identity();
      mDown.m13 = -2.5f;
      struct CModelCase {
        const char* strName;
        CSquareModel* psm;
        Matrix34f mPlacement;
        Quarter eQuarter;
      };
      const CModelCase acc[] = {{"in place", &smPlain, Matrix34f::Identity(), UPPER_RIGHT},
                                {"placed 2.5 m down", &smPlain, mDown, LOWER_RIGHT},
                                {"moved by its bone", &smSkinned, Matrix34f::Identity(), LOWER_LEFT}};
      for (const CModelCase& c : acc) {
        for (BOOL bCard : {FALSE, TRUE}) {
          for (BOOL bFullBright : {FALSE, TRUE}) {
            mdl_bHardwareSkinning = bCard;
            CCurrentDrawPort cdp(Port(), TRUE);
            Clear();
            HostProjection();
            _gfxEnableDepthBuffer();
            _gfxEnableDepthWrite();
            c.psm->Draw(c.mPlacement, bFullBright);
            EXPECT_TRUE(AllIn(Lit(Grab()), c.eQuarter))
                << NameOf(eAPI) << " " << c.strName << (bCard ? ", card skinning" : ", CPU skinning")
                << (bFullBright ? ", full bright" : ", lit");
          }
        }
      }
      mdl_bHardwareSkinning = TRUE;
      aniDetachMotionHandler(&smSkinned.Instance()->mi_aqAnimQueue, &ph);
    }
    gfxStopDisplayMode();
    svcStopService(_svc_ModelCache.svc_idName);
  }
}

}  // namespace
}  // namespace orienttest
