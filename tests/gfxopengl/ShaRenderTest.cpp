// Scenes drawn with the default shader on the software back-end, each pixel equal to what the
// test computes from the shader's programs and the lighting formulas, and the same scenes on
// OpenGL (Mesa's llvmpipe) within the back-end comparison's tolerance: an unlit fill over the
// grey texture, vertex colours, texture-coordinate scale and offset, lit flat faces under the
// default light and under lights of the test, a bone moving a quad, a translucent fill over a
// background and a gradient modifier at a set clock.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "graphics/Color.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "materials/DefaultShader.h"
#include "materials/Harmonics.h"
#include "materials/Lights.h"
#include "materials/ShaderModifiers.h"
#include "materials/ShadingState.h"
#include "materials/Texture.h"
#include "tests/gfxopengl/BothBackEndsRoot.h"
#include "world/simulation/Simulation.h"

namespace {

using namespace DrovaneEngine;
namespace fs = std::filesystem;

constexpr SLONG SIZE = 128;
constexpr FLOAT UNIT = 0.003921569f;  // how the back-end turns a byte into a float

// ---- What the scenes draw ----

// A quad on whole pixels with a flat normal, vertex colour (a colour word, as the colour
// channel holds them) and bone (index bytes in memory order).
struct CQuad {
  FLOAT q_x0, q_y0, q_x1, q_y1;
  Vector3f q_vNormal;
  COLOR q_col;
  UBYTE q_ubBone;
};

// The vertex streams of a list of quads, two triangles each.
struct CMesh {
  std::vector<FLOAT> m_afPos, m_afNormal, m_afUV;
  std::vector<ULONG> m_aulColor;
  std::vector<UBYTE> m_aubBone;
  explicit CMesh(const std::vector<CQuad>& aq) {
    for (const CQuad& q : aq) {
      const FLOAT afCorner[6][2] = {{q.q_x0, q.q_y0}, {q.q_x0, q.q_y1}, {q.q_x1, q.q_y1},
                                    {q.q_x0, q.q_y0}, {q.q_x1, q.q_y1}, {q.q_x1, q.q_y0}};
      const FLOAT afUV[6][2] = {{0, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}};
      for (INDEX i = 0; i < 6; i++) {
        m_afPos.insert(m_afPos.end(), {afCorner[i][0], afCorner[i][1], 0.0f});
        m_afNormal.insert(m_afNormal.end(), {q.q_vNormal.x, q.q_vNormal.y, q.q_vNormal.z});
        m_afUV.insert(m_afUV.end(), {afUV[i][0], afUV[i][1]});
        m_aulColor.push_back(q.q_col);
        m_aubBone.insert(m_aubBone.end(), {q.q_ubBone, 0, 0, 0});
      }
    }
  }
  INDEX Vertices() const { return INDEX(m_afPos.size() / 3); }
  // Describes the draw: positions, and the other streams under their names.
  void Describe(BOOL bNormals, IDENT idColor, IDENT idUV) const {
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(m_afPos.data()), Vertices() * 12, 12, IDENT());
    if (bNormals)
      shaSetChannel(SHA_NORMAL, 0, GFX_FLOAT3, ShaOffset(m_afNormal.data()), Vertices() * 12, 12, IDENT());
    if (idColor.IsValid()) {
      shaSetChannel(SHA_COLOR1, 0, GFX_UBYTE4N, ShaOffset(m_aulColor.data()), Vertices() * 4, 4, idColor);
    }
    if (idUV.IsValid())
      shaSetChannel(SHA_TEXCOORD0, 0, GFX_FLOAT2, ShaOffset(m_afUV.data()), Vertices() * 8, 8, idUV);
    shaSetChannel(SHA_INDICES, 0, GFX_UBYTE4N, ShaOffset(m_aubBone.data()), Vertices() * 4, 4, IDENT());
    shaSetPrimitive(GFX_TRIANGLES, Vertices() / 3);
  }
};

// ---- What the test computes ----

// A channel of the pixel program's result, 2 x texture x vertex colour, clamped and rounded to
// the nearest level. The scenes' colours keep every result away from a tie, so float rounding
// in the programs cannot move it; the check says so where it would.
ULONG Level(double dValue) {
  const double d = std::clamp(dValue, 0.0, 1.0) * 255.0;
  const double dFrac = d - std::floor(d);
  EXPECT_GT(std::fabs(dFrac - 0.5), 0.0005) << "a scene's colour lands on a tie: " << d;
  return ULONG(std::lround(d));
}
double Byte(ULONG ul) { return double(FLOAT(ul) * UNIT); }
// The pixel of a texel and a vertex colour (r, g, b, a as 0..1, already clamped).
ULONG Pixel(ULONG ulTexel, const double* adColor) {
  const ULONG aulTexel[4] = {(ulTexel >> 16) & 255, (ulTexel >> 8) & 255, ulTexel & 255, ulTexel >> 24};
  ULONG aul[4];
  for (INDEX c = 0; c < 3; c++) aul[c] = Level(2.0 * Byte(aulTexel[c]) * adColor[c]);
  aul[3] = Level(Byte(aulTexel[3]) * adColor[3]);
  return (aul[3] << 24) | (aul[0] << 16) | (aul[1] << 8) | aul[2];
}
void ColorOf(COLOR col, double* ad) {
  ad[0] = Byte((col >> 16) & 255);
  ad[1] = Byte((col >> 8) & 255);
  ad[2] = Byte(col & 255);
  ad[3] = Byte(col >> 24);
}
// The harmonics of the Part's formulas: ambient colours and distant lights, in double.
struct CHarmonics {
  double h_ad[9][3] = {};
  static void Basis(const Vector3f& vf, double* ad, bool bWeighted) {
    const double x = vf.x, y = vf.y, z = vf.z;
    const double adC[9] = {sph_fC0, sph_fC1, sph_fC1, sph_fC1, sph_fC2, sph_fC2, sph_fC2, sph_fC3, sph_fC4};
    const double adB[9] = {1, x, y, z, x * z, y * z, x * y, 3 * z * z - 1, x * x - y * y};
    for (INDEX k = 0; k < 9; k++) ad[k] = adB[k] * (bWeighted ? adC[k] : 1.0);
  }
  void Ambient(COLOR col) {
    double ad[4];
    ColorOf(col, ad);
    for (INDEX c = 0; c < 3; c++) h_ad[0][c] += ad[c];
  }
  void Distant(COLOR col, const Vector3f& vToLight) {
    double adCol[4], adB[9];
    ColorOf(col, adCol);
    Basis(vToLight, adB, true);
    for (INDEX k = 0; k < 9; k++) {
      for (INDEX c = 0; c < 3; c++) h_ad[k][c] += adCol[c] * adB[k];
    }
  }
  void Multiply(COLOR col) {
    double adCol[4];
    ColorOf(col, adCol);
    for (INDEX k = 0; k < 9; k++) {
      for (INDEX c = 0; c < 3; c++) h_ad[k][c] *= adCol[c];
    }
  }
  // The lit colour of a normal, clamped as the vertex colour is.
  void Eval(const Vector3f& vNormal, double* ad) const {
    double adB[9];
    Basis(vNormal, adB, false);
    for (INDEX c = 0; c < 3; c++) {
      double d = 0;
      for (INDEX k = 0; k < 9; k++) d += h_ad[k][c] * adB[k];
      ad[c] = std::clamp(d, 0.0, 1.0);
    }
    ad[3] = 1.0;
  }
};

// An image of the scene's size in one colour.
std::vector<ULONG> Image(ULONG ul) { return std::vector<ULONG>(size_t(SIZE * SIZE), ul); }
void FillRect(std::vector<ULONG>& aul, SLONG x0, SLONG y0, SLONG x1, SLONG y1, ULONG ul) {
  for (SLONG y = y0; y < y1; y++) {
    for (SLONG x = x0; x < x1; x++) aul[size_t(y * SIZE + x)] = ul;
  }
}

// ---- The scenes ----

struct CSceneContext {
  CShader* sc_psh;
  CTexture* sc_ptexChecker;  // 4 x 4, nearest filtering
};
struct CScene {
  const char* sc_strName;
  std::function<void(CSceneContext&)> sc_fnDraw;
  std::function<std::vector<ULONG>()> sc_fnExpected;
};

const COLOR _aulChecker[16] = {
    0xFF40C020, 0xFFC04020, 0xFF2040C0, 0xFFE0E0E0, 0xFF102030, 0xFF605040, 0xFFA0B0C0, 0xFF30F030,
    0xFFF03030, 0xFF3030F0, 0xFF707070, 0xFFB0B010, 0xFF10B0B0, 0xFFB010B0, 0xFF506070, 0xFF90A0B0,
};
constexpr COLOR CLEAR = 0xFF000000;
constexpr COLOR BACKGROUND = 0xFF2040C0;

const Vector3f _avNormals[4] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.57735026f, 0.57735026f, -0.57735026f}};
std::vector<CQuad> FourQuads() {
  std::vector<CQuad> aq;
  const COLOR acol[4] = {0xFFFF0000, 0xFF00FF00, 0xC04060FF, 0xFFA04020};
  for (INDEX i = 0; i < 4; i++) {
    const FLOAT x = FLOAT(8 + (i % 2) * 60), y = FLOAT(8 + (i / 2) * 60);
    aq.push_back({x, y, x + 52, y + 52, _avNormals[i], acol[i], 0});
  }
  return aq;
}

CDefaultShaderArgs* NewArgs(COLOR colFill) {
  CDefaultShaderArgs* pdsa = shaNewObject<CDefaultShaderArgs>();
  pdsa->dsa_savcWire.value = 0;
  pdsa->dsa_savcFill.value = colFill;
  return pdsa;
}

// Draws with the default shader and frees the arguments.
void Draw(CSceneContext& sc, CDefaultShaderArgs* pdsa) {
  EXPECT_GE(shaExecuteShader(sc.sc_psh, pdsa), 1);
  pdsa->dsa_savtTexture.value = nullptr;
  shaDeleteObject(pdsa);
}

// The lights a test's fetch function adds: an ambient colour, an adding distant light from +y and
// a multiplying grey from -x.
void FetchTestLights() {
  shaResetLights();
  shaAddAmbientLight(0x203040, FALSE);
  shaAddDistantLight(0xC08040, 0x101010, {0, -1, 0}, FALSE);
  shaAddDistantLight(0xC0C0C0, 0xFFFFFF, {1, 0, 0}, TRUE);
}

std::vector<ULONG> LitExpected(const CHarmonics& h) {
  std::vector<ULONG> aul = Image(CLEAR);
  const std::vector<CQuad> aq = FourQuads();
  for (INDEX i = 0; i < 4; i++) {
    double ad[4];
    h.Eval(_avNormals[i], ad);
    FillRect(aul, SLONG(aq[i].q_x0), SLONG(aq[i].q_y0), SLONG(aq[i].q_x1), SLONG(aq[i].q_y1),
             Pixel(0xFF808080, ad));
  }
  return aul;
}

std::vector<CScene> Scenes() {
  std::vector<CScene> asc;
  asc.push_back({"unlit fill over the grey texture",
                 [](CSceneContext& sc) {
                   const CMesh m({{16, 16, 112, 112, {0, 0, 1}, 0xFFFFFFFF, 0}});
                   m.Describe(TRUE, IDENT(), IDENT());
                   Draw(sc, NewArgs(0xFF808080));
                 },
                 [] {
                   std::vector<ULONG> aul = Image(CLEAR);
                   double ad[4];
                   ColorOf(0xFF808080, ad);
                   FillRect(aul, 16, 16, 112, 112, Pixel(0xFF808080, ad));
                   return aul;
                 }});
  asc.push_back({"vertex colours",
                 [](CSceneContext& sc) {
                   const CMesh m(FourQuads());
                   const IDENT idColor = strConvertStringToID("Paint");
                   m.Describe(FALSE, idColor, IDENT());
                   CDefaultShaderArgs* pdsa = NewArgs(0xFFFFC0FF);
                   pdsa->dsa_savcmColorMap.value = idColor;
                   Draw(sc, pdsa);
                 },
                 [] {
                   std::vector<ULONG> aul = Image(CLEAR);
                   double adFill[4];
                   ColorOf(0xFFFFC0FF, adFill);
                   for (const CQuad& q : FourQuads()) {
                     double ad[4];
                     ColorOf(q.q_col, ad);
                     for (INDEX c = 0; c < 4; c++) ad[c] *= adFill[c];
                     FillRect(aul, SLONG(q.q_x0), SLONG(q.q_y0), SLONG(q.q_x1), SLONG(q.q_y1),
                              Pixel(0xFF808080, ad));
                   }
                   return aul;
                 }});
  asc.push_back({"texture-coordinate scale and offset",
                 [](CSceneContext& sc) {
                   const IDENT idUV = strConvertStringToID("Base");
                   const CMesh m({{16, 16, 112, 112, {0, 0, 1}, 0xFFFFFFFF, 0}});
                   m.Describe(FALSE, IDENT(), idUV);
                   CDefaultShaderArgs* pdsa = NewArgs(0xFF808080);
                   pdsa->dsa_savtTexture.value = sc.sc_ptexChecker;
                   pdsa->dsa_savuvUVMap.value = idUV;
                   pdsa->dsa_savfUScale.value = 2.0f;
                   pdsa->dsa_savfUOffset.value = 0.25f;
                   pdsa->dsa_savfVOffset.value = 0.5f;
                   Draw(sc, pdsa);
                 },
                 [] {
                   std::vector<ULONG> aul = Image(CLEAR);
                   double ad[4];
                   ColorOf(0xFF808080, ad);
                   for (SLONG y = 16; y < 112; y++) {
                     for (SLONG x = 16; x < 112; x++) {
                       // Texel coordinates of the pixel centre, wrapped.
                       const double u = (2.0 * (x + 0.5 - 16) / 96.0 + 0.25) * 4.0;
                       const double v = ((y + 0.5 - 16) / 96.0 + 0.5) * 4.0;
                       const INDEX i = INDEX(std::floor(u)) % 4, j = INDEX(std::floor(v)) % 4;
                       aul[size_t(y * SIZE + x)] = Pixel(_aulChecker[j * 4 + i], ad);
                     }
                   }
                   return aul;
                 }});
  asc.push_back({"lit flat faces under the default light",
                 [](CSceneContext& sc) {
                   shaSetLightingTarget(Matrix34f::Identity(), {0, 0, -1, 128, 128, 1});
                   const CMesh m(FourQuads());
                   m.Describe(TRUE, IDENT(), IDENT());
                   CDefaultShaderArgs* pdsa = NewArgs(0xFFFFFFFF);
                   pdsa->dsa_savbFullBright.value = FALSE;
                   Draw(sc, pdsa);
                 },
                 [] {
                   CHarmonics h;
                   h.Ambient(0x1F1F1F);
                   h.Distant(0x9F9F9F, Normalize(Vector3f{1, 1, 1}));
                   return LitExpected(h);
                 }});
  asc.push_back({"lit flat faces under the test's lights",
                 [](CSceneContext& sc) {
                   shaSetLightingTarget(Matrix34f::Identity(), {0, 0, -1, 128, 128, 1});
                   shaSetFetchLightsFunction(&FetchTestLights);
                   const CMesh m(FourQuads());
                   m.Describe(TRUE, IDENT(), IDENT());
                   CDefaultShaderArgs* pdsa = NewArgs(0xFFFFFFFF);
                   pdsa->dsa_savbFullBright.value = FALSE;
                   Draw(sc, pdsa);
                   shaSetFetchLightsFunction(nullptr);
                 },
                 [] {
                   CHarmonics h;
                   h.Ambient(colMul(colAdd(0x203040, 0x101010), 0xFFFFFF));
                   h.Distant(0xC08040, {0, 1, 0});
                   h.Multiply(0xC0C0C0);
                   return LitExpected(h);
                 }});
  asc.push_back(
      {"a bone moving a quad",
       [](CSceneContext& sc) {
         const CMesh m({{8, 8, 40, 40, {0, 0, 1}, 0xFFFFFFFF, 0}, {8, 64, 40, 96, {0, 0, 1}, 0xFFFFFFFF, 1}});
         m.Describe(FALSE, IDENT(), IDENT());
         static const Matrix34f amBones[2] = {Matrix34f::Identity(),
                                              Matrix34f::Make(Matrix33f::Identity(), {56, 16, 0})};
         shaBoneMatrices(amBones, 2, 1);
         Draw(sc, NewArgs(0xFF80FF40));
         shaBoneMatrices(nullptr, 0, 2);
       },
       [] {
         std::vector<ULONG> aul = Image(CLEAR);
         double ad[4];
         ColorOf(0xFF80FF40, ad);
         FillRect(aul, 8, 8, 40, 40, Pixel(0xFF808080, ad));
         FillRect(aul, 64, 80, 96, 112, Pixel(0xFF808080, ad));
         return aul;
       }});
  asc.push_back({"a translucent fill",
                 [](CSceneContext& sc) {
                   gfuClear(BACKGROUND);
                   const CMesh m({{24, 24, 104, 104, {0, 0, 1}, 0xFFFFFFFF, 0}});
                   m.Describe(FALSE, IDENT(), IDENT());
                   Draw(sc, NewArgs(0x80FFA000));
                 },
                 [] {
                   std::vector<ULONG> aul = Image(BACKGROUND);
                   double ad[4];
                   ColorOf(0x80FFA000, ad);
                   const ULONG ulSrc = Pixel(0xFF808080, ad);
                   // Source alpha over one minus source alpha, in bytes rounded to nearest.
                   const ULONG a = ulSrc >> 24;
                   ULONG ul = 0;
                   for (int iShift = 0; iShift < 32; iShift += 8) {
                     const ULONG s = (ulSrc >> iShift) & 255, d = (BACKGROUND >> iShift) & 255;
                     ul |= std::min(ULONG((s * a + d * (255 - a) + 127) / 255), ULONG(255)) << iShift;
                   }
                   FillRect(aul, 24, 24, 104, 104, ul);
                   return aul;
                 }});
  asc.push_back({"a gradient modifier at a set clock",
                 [](CSceneContext& sc) {
                   // The default shader's arguments are not declared, so the colour is read from the
                   // modification level into them before the draw, as game code does.
                   CShaderModifierList sml;
                   auto* pgsm = shaNewObject<CGradientShaderModifier>();
                   pgsm->gsm_gradGradient = CGradient(0xFF204080, 0xFFE0C060);
                   pgsm->gsm_fLoopPeriod = 4.0f;
                   pgsm->gsm_idDst = strConvertStringToID("Fill");
                   sml.sml_csmModifiers.Add(pgsm);
                   _tmCurrentTime = Time::FromSecondsD(9.0);  // a quarter of the loop
                   CDefaultShaderArgs* pdsa = NewArgs(0xFFFFFFFF);
                   shaPushModifiers(&sml);
                   shaReadValue(strConvertStringToID("Fill"), &pdsa->dsa_savcFill);
                   shaPopModifiers();
                   const CMesh m({{16, 16, 112, 112, {0, 0, 1}, 0xFFFFFFFF, 0}});
                   m.Describe(FALSE, IDENT(), IDENT());
                   Draw(sc, pdsa);
                   _tmCurrentTime = Time{0};
                 },
                 [] {
                   std::vector<ULONG> aul = Image(CLEAR);
                   double ad[4];
                   ColorOf(CGradient(0xFF204080, 0xFFE0C060).GetColor(0.25f), ad);
                   FillRect(aul, 16, 16, 112, 112, Pixel(0xFF808080, ad));
                   return aul;
                 }});
  return asc;
}

class ShaRender : public CBothBackEndsRoot {
 protected:
  // Each scene drawn on an API and grabbed.
  std::vector<std::vector<ULONG>> DrawAll(GfxAPI eAPI) {
    std::vector<std::vector<ULONG>> aaul;
    try {
      gfxStartDisplayMode_t(eAPI, SIZE, SIZE, 0, 0, 0);
    } catch (const CException& ex) {
      ADD_FAILURE() << ex.GetDescription();
      return aaul;
    }
    void* pvShader = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
    Ptr<CShader> psh = ::new (pvShader) CShader(&shaDeclareDefaultShader);
    psh->sh_pfnStartup(psh);
    void* pvTex =
        memNewRC_internal(static_cast<SLONG>(sizeof(CStaticTexture)), CStaticTexture::md_pdtDataType);
    CStaticTexture* ptex = ::new (pvTex) CStaticTexture();
    {
      const Ptr<CTexture> ptexHeld = ptex;
      ptex->Prepare(4, 4, TXF_RGBA8, 0);
      ptex->SetContent(_aulChecker);
      tex_iFiltering = 110;  // nearest texels, no levels
      _texUpdateFiltering();
      CSceneContext sc = {psh, ptex};
      for (const CScene& s : Scenes()) {
        CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
        gfuClear(CLEAR);
        gfuOrtho();
        s.sc_fnDraw(sc);
        SLONG w = 0, h = 0;
        ULONG* pul = gfxGrabContent(w, h);
        EXPECT_EQ(w, SIZE);
        EXPECT_EQ(h, SIZE);
        aaul.emplace_back(pul, pul + (pul != nullptr && w == SIZE && h == SIZE ? SIZE * SIZE : 0));
        memFree(pul);
      }
    }
    psh->sh_pfnShutdown();
    shaDeleteObject(psh->sh_psaDefault);
    shaDeleteObject(psh->sh_psaScratch);
    psh->sh_psaDefault = psh->sh_psaScratch = nullptr;
    psh = nullptr;
    gfxStopDisplayMode();
    return aaul;
  }
};

TEST_F(ShaRender, SoftwarePixelsAreWhatTheFormulasGiveAndOpenGLAgrees) {
  const std::vector<CScene> asc = Scenes();
  const std::vector<std::vector<ULONG>> aaulSoftware = DrawAll(GFX_API_SWR);
  ASSERT_EQ(aaulSoftware.size(), asc.size());
  for (size_t i = 0; i < asc.size(); i++) {
    SCOPED_TRACE(asc[i].sc_strName);
    const std::vector<ULONG> aulExpected = asc[i].sc_fnExpected();
    ASSERT_EQ(aaulSoftware[i].size(), aulExpected.size());
    INDEX ctWrong = 0;
    for (size_t j = 0; j < aulExpected.size(); j++) {
      if (aaulSoftware[i][j] != aulExpected[j] && ctWrong++ < 4) {
        ADD_FAILURE() << "pixel " << j % SIZE << "," << j / SIZE << ": " << std::hex << aaulSoftware[i][j]
                      << " instead of " << aulExpected[j];
      }
    }
    EXPECT_EQ(ctWrong, 0);
  }
  const std::vector<std::vector<ULONG>> aaulOpenGL = DrawAll(GFX_API_OGL);
  ASSERT_EQ(aaulOpenGL.size(), asc.size());
  for (size_t i = 0; i < asc.size(); i++) {
    // A scene that drew nothing on OpenGL would not compare equal to the software one.
    ASSERT_EQ(aaulOpenGL[i].size(), aaulSoftware[i].size()) << asc[i].sc_strName;
    EXPECT_NE(std::count(aaulOpenGL[i].begin(), aaulOpenGL[i].end(), aaulOpenGL[i][0]),
              std::ptrdiff_t(SIZE * SIZE))
        << asc[i].sc_strName;
    const CDifference d = Compare(aaulSoftware[i], aaulOpenGL[i]);
    std::printf("%-40s within 8: %6.2f %%  mean difference %.3f  centre %08x %08x\n", asc[i].sc_strName,
                d.d_fWithin * 100.0, d.d_fMean, aaulSoftware[i][64 * SIZE + 64],
                aaulOpenGL[i][64 * SIZE + 64]);
    EXPECT_GE(d.d_fWithin, 0.99) << asc[i].sc_strName;
    EXPECT_LE(d.d_fMean, 2.0) << asc[i].sc_strName;
  }
}

}  // namespace
