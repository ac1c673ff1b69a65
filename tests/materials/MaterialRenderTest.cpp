// A hand-written material drawn on the software back-end: a fill pass whose colour a gradient
// modifier drives over the engine clock and a wire pass, both through a game's shader that
// declares its colours and draws with the default shader's programs. At set clocks the fill is
// the gradient's colour to the pixel; the material also finalises for the console and writes
// back equal in both forms.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Memory.h"
#include "Core/Stock.h"
#include "MaterialTestSupport.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "materials/DefaultShader.h"
#include "materials/ShaderModifiers.h"
#include "materials/ShadingState.h"
#include "startup/Gradient.h"
#include "startup/StartupDeclarationUnits.h"
#include "tests/support/ScratchFolder.h"
#include "world/simulation/Simulation.h"

namespace mtrtest {
namespace {

namespace fs = std::filesystem;

constexpr SLONG SIZE = 64;
constexpr COLOR CLEAR = 0xFF000000;
constexpr FLOAT UNIT = 0.003921569f;  // how the back-end turns a byte into a float

// A game's pass block: its fill and wire colours are declared, so files hold them and
// modifiers reach them by their labels.
class CTestPassArgs : public CShaderArgs {
  MD_DECLARE_CLASS(CTestPassArgs)
 public:
  CShaderArgValCOLOR tpa_savcFill;
  CShaderArgValCOLOR tpa_savcWire;
  void Copy(const CObject* pobj) override {
    if (auto* p = dynamic_cast<const CTestPassArgs*>(pobj)) {
      tpa_savcFill.value = p->tpa_savcFill.value;
      tpa_savcWire.value = p->tpa_savcWire.value;
    }
  }
  CObject* Clone() const override {
    CTestPassArgs* p = shaNewObject<CTestPassArgs>();
    p->Copy(this);
    return p;
  }
};

// The game's shader draws its colours with the default shader's programs: unlit, over the
// back-end's grey texture.
CShader* _pshDefaultPrograms = nullptr;
INDEX ExecutePass(CShaderArgs* psa) {
  const CTestPassArgs& tpa = *static_cast<const CTestPassArgs*>(psa);
  CDefaultShaderArgs dsa;
  dsa.dsa_savcFill.value = tpa.tpa_savcFill.value;
  dsa.dsa_savcWire.value = tpa.tpa_savcWire.value;
  return _pshDefaultPrograms->sh_pfnExecute(&dsa);
}
void ShutdownPass() {}
void StartupPass(CShader* psh) {
  psh->sh_pfnExecute = &ExecutePass;
  psh->sh_pfnShutdown = &ShutdownPass;
}
void GetPassState(CShaderArgs*, CShaderState* pss) { *pss = CShaderState(); }
void DeclarePass(CShader* psh) {
  psh->sh_pfnStartup = &StartupPass;
  psh->sh_pfnGetState = &GetPassState;
  psh->sh_psaDefault = shaNewObject<CTestPassArgs>();
  psh->sh_psaScratch = shaNewObject<CTestPassArgs>();
}

void DeclareRenderTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareMaterialTypes();
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("CGradient") == nullptr) mdDeclareGradient();
  mdDeclareShaderModifiers();
  MD_BEGIN_CLASS(CTestPassArgs, "CTestPassArgs", 1, "CShaderArgs", 0);
  MD_MEMBER(tpa_savcFill, "CShaderArgValCOLOR", "Fill", "1", 0);
  MD_MEMBER(tpa_savcWire, "CShaderArgValCOLOR", "Wire", "2", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

// The glass of the game: a fill from dark blue to sand over four seconds of the clock, and a
// green wireframe on the console and the handheld only.
constexpr const char* GRADIENT_MATERIAL =
    "DRVT 1 // gradient glass\n"
    "{\n"
    "  resource -1 null = CShaderPreset #0 {\n"
    "    level CShaderPreset 3 {\n"
    "      1 = STAR [\n"
    "        {  // the fill\n"
    "          level CShaderConfig 2 {\n"
    "            1 = res(\"Bin/MaterialTest.module\", 7, \"Pass\");\n"
    "            2 = CTestPassArgs #1 {\n"
    "              level CTestPassArgs 1 {\n"
    "                1 = { level CShaderArgValCOLOR 1 { 1 = 0xFFFFFFFF; } };\n"
    "                2 = { level CShaderArgValCOLOR 1 { 1 = 0; } };\n"
    "              }\n"
    "              level CShaderArgs 2 {\n"
    "                1 = { level CShaderModifierList 2 { 1 = DCTR [\n"
    "                  CGradientShaderModifier #2 {\n"
    "                    level CGradientShaderModifier 1 {\n"
    "                      2 = ident \"Fill\";\n"
    "                      3 = { level CGradient 2 { 2 = STAR [\n"
    "                        { level CColorKeyFrame 1 { 1 = 0; 2 = 0xFF204080; } }\n"
    "                        { level CColorKeyFrame 1 { 1 = 1.0; 2 = 0xFFE0C060; } }\n"
    "                      ]; } };\n"
    "                      4 = 4.0;\n"
    "                    }\n"
    "                  }\n"
    "                ]; } };\n"
    "              }\n"
    "            };\n"
    "          }\n"
    "        }\n"
    "        {  // the wire\n"
    "          level CShaderConfig 2 {\n"
    "            1 = res(\"Bin/MaterialTest.module\", 7, \"Pass\");\n"
    "            2 = CTestPassArgs #3 {\n"
    "              level CTestPassArgs 1 {\n"
    "                1 = { level CShaderArgValCOLOR 1 { 1 = 0; } };\n"
    "                2 = { level CShaderArgValCOLOR 1 { 1 = 0xFF00FF00; } };\n"
    "              }\n"
    "            };\n"
    "            3 = PLA_CONSOLE|PLA_HANDHELD;\n"
    "          }\n"
    "        }\n"
    "      ];\n"
    "    }\n"
    "  };\n"
    "}\n";

const COLOR COL_FROM = 0xFF204080, COL_TO = 0xFFE0C060;

// A channel of the pixel program's result, 2 x texture x colour, clamped and rounded.
ULONG Level(double dValue) {
  const double d = std::clamp(dValue, 0.0, 1.0) * 255.0;
  EXPECT_GT(std::fabs(d - std::floor(d) - 0.5), 0.0005) << "a colour lands on a tie: " << d;
  return ULONG(std::lround(d));
}
double Byte(ULONG ul) { return double(FLOAT(ul) * UNIT); }
// The pixel of the grey texel under a colour.
ULONG GreyPixel(COLOR col) {
  const double ad[4] = {Byte((col >> 16) & 255), Byte((col >> 8) & 255), Byte(col & 255), Byte(col >> 24)};
  const double dGrey = Byte(0x80);
  ULONG aul[4];
  for (INDEX c = 0; c < 3; c++) aul[c] = Level(2.0 * dGrey * ad[c]);
  aul[3] = Level(Byte(0xFF) * ad[3]);
  return (aul[3] << 24) | (aul[0] << 16) | (aul[1] << 8) | aul[2];
}

class MaterialRender : public CMaterialFixture {
 protected:
  void SetUp() override {
    CMaterialFixture::SetUp();
    DeclareRenderTypes();
    ASSERT_FALSE(mr_sf.GetPath().empty());
    fs::create_directories(mr_sf.GetPath() + "/Bin");
    fs::copy_file(DROVANE_GFX_SOFTWARE_MODULE, mr_sf.GetPath() + "/Bin/GfxSoftware.module");
    mr_strOldRoot = fs::current_path().string();  // the default root
    corSetApplicationRoot(mr_sf.GetPath().c_str());
    mr_prfModule = new CResourceFile;
    mr_prfModule->SetFileName("Bin/MaterialTest.module");
    void* pv = memNewRC_internal(SLONG(sizeof(CShader)), CShader::md_pdtDataType);
    mr_pshPass = ::new (pv) CShader(&DeclarePass);
    mr_prfModule->RegisterModuleResource(mr_pshPass, 7, "Pass");
  }
  void TearDown() override {
    gfxStopDisplayMode();
    gfxLoadAPIModule(GFX_API_NULL);
    _tmCurrentTime = Time{0};
    resFreeUnusedStock();
    for (CShader* psh : {mr_pshPass, _pshDefaultPrograms}) {
      if (psh == nullptr) continue;
      shaDeleteObject(psh->sh_psaDefault);
      shaDeleteObject(psh->sh_psaScratch);
      psh->sh_psaDefault = psh->sh_psaScratch = nullptr;
    }
    mr_pshDefault = nullptr;
    _pshDefaultPrograms = nullptr;
    mr_prfModule = nullptr;
    corSetApplicationRoot(mr_strOldRoot.c_str());
    CMaterialFixture::TearDown();
  }
  // Draws the material over a quad from 8 to 56 and grabs the picture.
  std::vector<ULONG> Draw(CShaderPreset* psp) {
    static const FLOAT afPos[6 * 3] = {8, 8, 0, 8, 56, 0, 56, 56, 0, 8, 8, 0, 56, 56, 0, 56, 8, 0};
    CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
    gfuClear(CLEAR);
    gfuOrtho();
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(afPos), sizeof(afPos), 12, IDENT());
    shaSetPrimitive(GFX_TRIANGLES, 2);
    EXPECT_EQ(shaExecutePreset(psp), psp->sc_ascShaderConfigs.Count());
    SLONG w = 0, h = 0;
    ULONG* pul = gfxGrabContent(w, h);
    std::vector<ULONG> aul;
    if (pul != nullptr && w == SIZE && h == SIZE) aul.assign(pul, pul + SIZE * SIZE);
    memFree(pul);
    return aul;
  }
  void StartSoftware() {
    gfxStartDisplayMode_t(GFX_API_SWR, SIZE, SIZE, 0, 0, 0);
    void* pv = memNewRC_internal(SLONG(sizeof(CShader)), CShader::md_pdtDataType);
    mr_pshDefault = ::new (pv) CShader(&shaDeclareDefaultShader);
    _pshDefaultPrograms = mr_pshDefault.Get();
    mr_pshDefault->sh_pfnStartup(mr_pshDefault.Get());
    mr_pshPass->sh_pfnStartup(mr_pshPass);
  }

  CScratchFolder mr_sf{"material-render"};
  std::string mr_strOldRoot;
  Ptr<CResourceFile> mr_prfModule;
  CShader* mr_pshPass = nullptr;  // held by the module file
  Ptr<CShader> mr_pshDefault;
};

TEST_F(MaterialRender, HandWrittenGradientMaterialDrawsTheGradientColourAtSetClocks) {
  ASSERT_TRUE(mr_sf.Write("glass.mtr", std::string(GRADIENT_MATERIAL)));
  Ptr<CShaderPreset> psp;
  try {
    psp = static_cast<CShaderPreset*>(
        resObtainResource_t(CShaderPreset::md_pdtDataType, (mr_sf.GetSoftPath() + "/glass.mtr").c_str()));
  } catch (const CException& ex) {
    FAIL() << ex.GetDescription();
  }
  ASSERT_NE(psp.Get(), nullptr);
  ASSERT_EQ(psp->sc_ascShaderConfigs.Count(), 2);
  EXPECT_EQ(psp->sc_ascShaderConfigs[0].sc_pshShader.Get(), mr_pshPass);
  const CShaderArgs* psaFill = psp->sc_ascShaderConfigs[0].sc_pspParams;
  ASSERT_NE(psaFill, nullptr);
  ASSERT_EQ(psaFill->sa_smlModifiers.sml_csmModifiers.Count(), 1);
  const auto* pgsm =
      dynamic_cast<const CGradientShaderModifier*>(psaFill->sa_smlModifiers.sml_csmModifiers.Pointer(0));
  ASSERT_NE(pgsm, nullptr);
  EXPECT_TRUE(pgsm->gsm_gradGradient == CGradient(COL_FROM, COL_TO));

  StartSoftware();
  const COLOR colWire = GreyPixel(0xFF00FF00);
  // At 9 s and 10 s the four-second loop stands at a quarter and at a half.
  struct CClockCase {
    DOUBLE cc_dSeconds;
    FLOAT cc_fPhase;
  };
  for (const CClockCase& cc : {CClockCase{9.0, 0.25f}, CClockCase{10.0, 0.5f}, CClockCase{12.0, 0.0f}}) {
    SCOPED_TRACE(cc.cc_dSeconds);
    _tmCurrentTime = Time::FromSecondsD(cc.cc_dSeconds);
    const COLOR colFill = GreyPixel(CGradient(COL_FROM, COL_TO).GetColor(cc.cc_fPhase));
    const std::vector<ULONG> aul = Draw(psp.Get());
    ASSERT_EQ(aul.size(), size_t(SIZE * SIZE));
    INDEX ctWrong = 0, ctWire = 0;
    for (SLONG y = 0; y < SIZE; y++) {
      for (SLONG x = 0; x < SIZE; x++) {
        const ULONG ul = aul[size_t(y * SIZE + x)];
        const BOOL bInside = x >= 8 && x < 56 && y >= 8 && y < 56;
        const BOOL bEdge = bInside && (x <= 9 || x >= 54 || y <= 9 || y >= 54);
        if (ul == colWire) ctWire++;
        // The wireframe lies on the quad's edges and its diagonal; elsewhere the fill is exact.
        if (bEdge || (bInside && std::abs(x - y) <= 1) || ul == colWire) continue;
        if (ul != (bInside ? colFill : CLEAR)) ctWrong++;
      }
    }
    EXPECT_EQ(ctWrong, 0);
    EXPECT_GT(ctWire, 4 * 40);
  }
  // The block itself keeps its white: the gradient changed only the draws.
  EXPECT_EQ(static_cast<const CTestPassArgs*>(psaFill)->tpa_savcFill.value, 0xFFFFFFFFu);

  // For the PC the wire pass goes and the fill alone draws.
  Ptr<CShaderPreset> pspPC = ReadObject_t<CShaderPreset>(WriteObject(*psp, FALSE));
  pspPC->Finalize(PLA_PC, "glass.mtr");
  ASSERT_EQ(pspPC->sc_ascShaderConfigs.Count(), 1);
  _tmCurrentTime = Time::FromSecondsD(9.0);
  const std::vector<ULONG> aulPC = Draw(pspPC.Get());
  ASSERT_EQ(aulPC.size(), size_t(SIZE * SIZE));
  EXPECT_EQ(std::count(aulPC.begin(), aulPC.end(), colWire), 0);
  EXPECT_EQ(aulPC[size_t(30 * SIZE + 20)], GreyPixel(CGradient(COL_FROM, COL_TO).GetColor(0.25f)));
}

TEST_F(MaterialRender, HandWrittenGradientMaterialFinalisesForTheConsoleAndWritesBackEqual) {
  Ptr<CShaderPreset> psp = ReadObject_t<CShaderPreset>(std::string(GRADIENT_MATERIAL));
  ASSERT_NE(psp.Get(), nullptr);
  psp->Finalize(PLA_CONSOLE, "glass.mtr");
  ASSERT_EQ(psp->sc_ascShaderConfigs.Count(), 2);
  EXPECT_EQ(psp->sc_ascShaderConfigs[0].sc_pspParams->sa_smlModifiers.sml_csmModifiers.Count(), 1);
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteObject(*psp, bText);
    Ptr<CShaderPreset> pspRead = ReadObject_t<CShaderPreset>(str);
    ASSERT_NE(pspRead.Get(), nullptr);
    EXPECT_EQ(WriteObject(*pspRead, bText), str);
    EXPECT_EQ(WriteObject(*pspRead, !bText), WriteObject(*psp, !bText));
  }
}

}  // namespace
}  // namespace mtrtest
