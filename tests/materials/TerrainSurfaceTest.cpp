// Terrain surfaces as a level designer builds them and the oven bakes them: constraint factors,
// layer coverage, bakes over a measured height field into every destination channel, slopes of
// flat ground, the slope-by-height chart, the height gradient, and surface maps imported from
// files as the terrain tool writes them and as damaged disks leave them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "materials/TerrainSurface.h"
#include "models/ModelConfiguration.h"
#include "models/ModelsDeclarationUnits.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/lighting/HeightFieldWorld.h"
#include "tests/support/WorldTypes.h"
#include "startup/StartupDeclarationUnits.h"
#include "tests/materials/TexTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "physics/PhysicsDeclarationUnits.h"

namespace {

using namespace DrovaneEngine;
using namespace textest;

void DeclareTerrainTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareTextureTypes();
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("CGradient") == nullptr) mdDeclareGradient();
  mdDeclareTextureBaker();
  mdDeclareTerrainLayer();
  mdDeclareTerrainSurface();
  mdDeclareTextureBakerTerrainTexture();
  mdDeclareHeightGradientBaker();
  mdDeclareModelConfiguration();
  mdDeclareMechanismTemplate();
  mdModuleDeclareEnd();
  // The height fields are worlds of their own.
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  if (mdFindByName("CWorld") == nullptr) {
    mdModuleDeclareBeg("Engine");
    DeclareWorldDeclarations();
    mdModuleDeclareEnd();
  }
}

class TerrainTest : public CTexFixture {
 protected:
  CModelInstance tt_mi;  // shows a configuration of the baked box
  std::unique_ptr<CHeightFieldWorld> tt_phfw;  // the measured ground, once a test sets it
  void SetUp() override {
    CTexFixture::SetUp();
    DeclareTerrainTypes();
    mdlModelInstanceSetConfiguration(&tt_mi, mdlCreateModelConfiguration());
    SetBox(Box3f{0.0f, 0.0f, 0.0f, 64.0f, 10.0f, 64.0f});
    conBeginCapture();  // the default noise texture is missing in the tests: a warning per bake
  }
  void SetBox(const Box3f& box) { mdlModelConfigurationSetBoundingBox(tt_mi.mi_pmcConfiguration.Get(), box); }
  void TearDown() override {
    tt_phfw.reset();
    mdlModelInstanceSetConfiguration(&tt_mi, nullptr);
    conEndCapture();
    _ptrRandomTexture = nullptr;
    CTexFixture::TearDown();
  }
  // Ground of w x h depths over the box, each row the same, from a row function.
  void SetRows(PIX w, PIX h, FLOAT (*pfnDepth)(PIX y, PIX h)) {
    std::vector<FLOAT> af(size_t(w) * size_t(h));
    for (PIX y = 0; y < h; y++) {
      for (PIX x = 0; x < w; x++) af[size_t(y) * w + x] = pfnDepth(y, h);
    }
    tt_phfw.reset();
    tt_phfw = std::make_unique<CHeightFieldWorld>(af.data(), w, h, mdlModelInstanceGetBoundingBox(&tt_mi));
  }
  // A bake interface over a buffer for the model instance.
  CBakingInterface Interface(std::vector<ULONG>& aul, PIX w, PIX h) {
    CBakingInterface bi;
    bi.bi_pixWidth = w;
    bi.bi_pixHeight = h;
    bi.bi_pulPixels = aul.data();
    bi.bi_pmiModel = &tt_mi;
    bi.bi_mPlacement = Matrix34f::Identity();
    return bi;
  }
};

CTerrainLayer Layer(COLOR col, FLOAT fCoverage, FLOAT fNoise) {
  CTerrainLayer tl;
  tl.tl_colColor = col;
  tl.tl_fCoverage = fCoverage;
  tl.tl_fNoise = fNoise;
  return tl;
}

CTerrainLayerConstraint Constraint(FLOAT fValue, FLOAT fFade, FLOAT fNoise) {
  CTerrainLayerConstraint tlc;
  tlc.tlc_bApply = TRUE;
  tlc.tlc_fValue = fValue;
  tlc.tlc_fFade = fFade;
  tlc.tlc_fNoise = fNoise;
  return tlc;
}


// ---- Constraints and layers ----

TEST_F(TerrainTest, ConstraintFactors) {
  struct Case {
    BOOL bMax;
    FLOAT fValue, fFade, x, fExpected;
  } aCases[] = {
      {FALSE, 0.5f, 0.1f, 0.5f, 0.0f},
      {FALSE, 0.5f, 0.1f, 0.55f, 0.5f},
      {FALSE, 0.5f, 0.1f, 0.6f, 1.0f},
      {FALSE, 0.5f, 0.1f, 0.9f, 1.0f},
      {FALSE, 0.5f, 0.1f, 0.2f, 0.0f},
      {TRUE, 0.5f, 0.1f, 0.4f, 1.0f},
      {TRUE, 0.5f, 0.1f, 0.45f, 0.5f},
      {TRUE, 0.5f, 0.1f, 0.5f, 0.0f},
      {TRUE, 0.5f, 0.1f, 0.8f, 0.0f},
      {TRUE, 0.5f, 0.1f, 0.1f, 1.0f},
      // A fade of 0 is a hard step and divides by nothing; the value itself lies on the open
      // side of either limit (the step tests "at or below" first).
      {FALSE, 0.5f, 0.0f, 0.5f, 0.0f},
      {FALSE, 0.5f, 0.0f, 0.500001f, 1.0f},
      {TRUE, 0.5f, 0.0f, 0.5f, 1.0f},
      {TRUE, 0.5f, 0.0f, 0.500001f, 0.0f},
  };
  for (const Case& c : aCases) {
    const CTerrainLayerConstraint tlc = Constraint(c.fValue, c.fFade, 0.0f);
    const FLOAT f = c.bMax ? tlc.ApplyMax(0.8f, c.x, 0.3f, 0.3f) : tlc.ApplyMin(0.8f, c.x, 0.3f, 0.3f);
    EXPECT_NEAR(f, 0.8f * c.fExpected, 1e-5f)
        << (c.bMax ? "max" : "min") << " x " << c.x << " fade " << c.fFade;
    ASSERT_TRUE(std::isfinite(f));
  }
  // Not applied: the factor is unchanged whatever the value.
  CTerrainLayerConstraint tlcOff = Constraint(0.5f, 0.1f, 0.0f);
  tlcOff.tlc_bApply = FALSE;
  EXPECT_EQ(tlcOff.ApplyMin(0.7f, 0.0f, 0.0f, 0.0f), 0.7f);
  EXPECT_EQ(tlcOff.ApplyMax(0.7f, 1.0f, 0.0f, 0.0f), 0.7f);

  // Noise shifts the tested value: with a noise texture of alpha 255, n = 0.5 x noise; a minimum
  // tests x + n, a maximum x - n.
  _ptrRandomTexture = MakeTexture(1, 1, TXF_RGBA8, 0, {0xFF000000}).Get();
  const CTerrainLayerConstraint tlcNoisy = Constraint(0.5f, 0.1f, 0.2f);
  EXPECT_NEAR(tlcNoisy.ApplyMin(1.0f, 0.45f, 0.0f, 0.0f), 0.5f, 1e-5f);
  EXPECT_NEAR(tlcNoisy.ApplyMax(1.0f, 0.55f, 0.0f, 0.0f), 0.5f, 1e-5f);
}

TEST_F(TerrainTest, RandomSeedsSpanZeroToOne) {
  // Seeds come from rand() over RAND_MAX, so none exceeds 1 whatever the generator's range.
  for (int i = 0; i < 200; i++) {
    CTerrainLayer tl;
    EXPECT_GE(tl.tl_fRandom, 0.0f);
    EXPECT_LE(tl.tl_fRandom, 1.0f);
    EXPECT_LE(tl.tl_tlcMaxSlope.tlc_fRandom, 1.0f);
  }
}

TEST_F(TerrainTest, CoverageCases) {
  struct Case {
    const char* strWhat;
    CTerrainLayer tl;
    COLOR colP, colExpected;
  };
  std::vector<Case> aCases;
  aCases.push_back({"full coverage replaces", Layer(0xFF204060, 1.0f, 0.0f), 0xFFFFFFFF, 0xFF204060});
  // Half coverage: colLerpL factor 128 (127.5 to even), alpha restored.
  aCases.push_back({"half coverage", Layer(0xFF000000, 0.5f, 0.0f), 0xFFFFFFFF,
                    0xFF000000 | (colLerpL(0xFFFFFFFF, 0xFF000000, 128) & 0x00FFFFFF)});
  // The inherited coverage scales the layer's: alpha 0x80 x coverage 1 gives factor 128.
  aCases.push_back({"inherited coverage", Layer(0xFF000000, 1.0f, 0.0f), 0x80FFFFFF,
                    0x80000000 | (colLerpL(0x80FFFFFF, 0xFF000000, 128) & 0x00FFFFFF)});
  aCases.push_back({"no inherited coverage", Layer(0xFF000000, 1.0f, 0.0f), 0x00FFFFFF, 0x00FFFFFF});
  // Noise: without a noise texture r = 0.5, k = 0.5 x 4 x 0.5 x 0.5 + 0.5 x 0.5 = 0.75.
  aCases.push_back({"noisy coverage", Layer(0xFF000000, 0.5f, 0.5f), 0xFFFFFFFF,
                    0xFF000000 | (colLerpL(0xFFFFFFFF, 0xFF000000, 191) & 0x00FFFFFF)});
  {
    // A child of a layer whose coverage is 0 here is skipped even with coverage 1.
    CTerrainLayer tl = Layer(0xFF00FF00, 0.0f, 0.0f);
    tl.tl_aChildren.Push() = Layer(0xFFFF0000, 1.0f, 0.0f);
    aCases.push_back({"child of uncovered parent", tl, 0xFF0000FF, 0xFF0000FF});
  }
  {
    // Later children paint over earlier ones.
    CTerrainLayer tl = Layer(0xFF00FF00, 1.0f, 0.0f);
    tl.tl_aChildren.Push() = Layer(0xFFFF0000, 1.0f, 0.0f);
    tl.tl_aChildren.Push() = Layer(0xFF0000FF, 1.0f, 0.0f);
    aCases.push_back({"last child wins", tl, 0xFFFFFFFF, 0xFF0000FF});
  }
  {
    // A minimum-height constraint at 0.5 removes the layer at height 0.3 (the test's h).
    CTerrainLayer tl = Layer(0xFFFF0000, 1.0f, 0.0f);
    tl.tl_tlcMinHeight = Constraint(0.5f, 0.0f, 0.0f);
    aCases.push_back({"below its minimum height", tl, 0xFF123456, 0xFF123456});
    tl.tl_tlcMinHeight.tlc_fValue = 0.2f;
    aCases.push_back({"above its minimum height", tl, 0xFF123456, 0xFFFF0000});
    // The slope constraints test s (0.6 here).
    tl.tl_tlcMaxSlope = Constraint(0.5f, 0.0f, 0.0f);
    aCases.push_back({"over its maximum slope", tl, 0xFF123456, 0xFF123456});
  }
  for (Case& c : aCases) {
    COLOR colP = c.colP;
    EXPECT_TRUE(trsEvaluateLayer(c.tl, 0.3f, 0.6f, 0.1f, 0.1f, colP, FALSE));
    EXPECT_EQ(colP, c.colExpected) << c.strWhat << std::hex << " gave " << colP;
  }
}

TEST_F(TerrainTest, TreesDeeperThan32AreCutWithAWarning) {
  CTerrainSurface ts;
  CTerrainLayer tl = Layer(0xFF000001, 1.0f, 0.0f);
  for (INDEX i = 2; i <= 40; i++) {
    CTerrainLayer tlParent = Layer(0xFF000000 | COLOR(i), 1.0f, 0.0f);
    tlParent.tl_aChildren.Push() = tl;
    tl = tlParent;
  }
  ts.ts_atlRootTerrainLayers.Push() = tl;
  ts.RebuildMainLayer();
  std::vector<ULONG> aul(4, 0);
  CBakingInterface bi = Interface(aul, 2, 2);
  conEndCapture();
  conBeginCapture();
  CalculateTerrainTexture(bi, &ts, BDC_RGB);
  const std::string strLog = EndCapture();
  conBeginCapture();
  EXPECT_EQ(CountOf(strLog, "nested deeper than 32"), 1) << strLog;
  // Layers 40 down to 10 ran (the main layer is depth 1): the last painted is colour 10.
  EXPECT_EQ(aul[0], 0xFF00000Au);
}

// ---- Terrain bakes ----

TEST_F(TerrainTest, BakerWithoutSurfaceLeavesTheBuffer) {
  std::vector<ULONG> aul(9, 0x12345678);
  CBakingInterface bi = Interface(aul, 3, 3);
  CTextureBakerTerrainTexture tb;
  tb.Bake(bi);
  for (ULONG ul : aul) EXPECT_EQ(ul, 0x12345678u);
}

TEST_F(TerrainTest, NamesOfTheDestinations) {
  const char* astrNames[] = {"RGB distribution", "'R' distribution", "'G' distribution",
                             "'B' distribution", "'A' distribution", "Distribution"};
  for (SLONG i = 0; i < 6; i++) {
    CTextureBakerTerrainTexture tb;
    tb.tb_bdcDestination = BakeDestinationChannel(i);
    EXPECT_EQ(tb.mdGetName(), CString(astrNames[i]));
  }
  CTextureBakerTerrainTexture tb;
  tb.tb_bdcDestination = BakeDestinationChannel(-7);
  EXPECT_EQ(tb.mdGetName(), CString("Distribution"));
}

TEST_F(TerrainTest, EmptySurfaceIntoEachDestination) {
  Ptr<CTerrainSurface> pts(new CTerrainSurface);
  pts->ts_colColor = 0xFF7F7F7F;
  pts->mdPostChange(CMetaPointer());
  struct Case {
    BakeDestinationChannel eDest;
    ULONG ulExpected;
  } aCases[] = {
      {BDC_RGB, 0xFF7F7F7F}, {BDC_R, 0x117F3344}, {BDC_G, 0x11227F44},
      {BDC_B, 0x1122337F},   {BDC_A, 0x7F223344}, {BakeDestinationChannel(9), 0x11223344},
  };
  for (const Case& c : aCases) {
    std::vector<ULONG> aul(12, 0x11223344);
    CBakingInterface bi = Interface(aul, 4, 3);
    CTextureBakerTerrainTexture tb;
    tb.tb_bdcDestination = c.eDest;
    tb.tb_ptsTerrainSurface = pts.Get();
    tb.Bake(bi);
    for (ULONG ul : aul) EXPECT_EQ(ul, c.ulExpected) << SLONG(c.eDest) << std::hex << " gave " << ul;
  }
}

TEST_F(TerrainTest, MinimumHeightLayerOverAFallingHeightField) {
  // Depth 0 (the top of the box) in the upper half, 1 (its bottom) in the lower half.
  SetRows(8, 8, [](PIX y, PIX h) -> FLOAT { return y < h / 2 ? 0.0f : 1.0f; });
  CTerrainSurface ts;
  ts.ts_colColor = 0xFF808080;
  CTerrainLayer& tl = ts.ts_atlRootTerrainLayers.Push();
  tl = Layer(0xFFFF0000, 1.0f, 0.0f);
  tl.tl_tlcMinHeight = Constraint(0.5f, 0.0f, 0.0f);
  ts.RebuildMainLayer();
  std::vector<ULONG> aul(64, 0);
  CBakingInterface bi = Interface(aul, 8, 8);
  CalculateTerrainTexture(bi, &ts, BDC_RGB);
  EXPECT_EQ(aul[0], 0xFFFF0000u);
  EXPECT_EQ(aul[2 * 8 + 5], 0xFFFF0000u);
  EXPECT_EQ(aul[6 * 8 + 3], 0xFF808080u);
  EXPECT_EQ(aul[7 * 8 + 7], 0xFF808080u);
  // The depth buffer is released after the bake.
  EXPECT_EQ(drn_pfDepthBuffer, nullptr);
}

TEST_F(TerrainTest, BoxOfNoExtentBakesFlatGround) {
  SetRows(4, 4, [](PIX, PIX) -> FLOAT { return 0.0f; });
  CTerrainSurface ts;
  ts.ts_colColor = 0xFF808080;
  CTerrainLayer& tl = ts.ts_atlRootTerrainLayers.Push();
  tl = Layer(0xFFFF0000, 1.0f, 0.0f);
  tl.tl_tlcMinHeight = Constraint(0.5f, 0.0f, 0.0f);
  ts.RebuildMainLayer();
  for (const Box3f& box : {Box3f{0, 0, 0, 0, 0, 0}, Box3f{0, 5, 0, 10, 5, 10}, Box3f{0, 0, 0, NAN, 1, 1}}) {
    SetBox(box);
    std::vector<ULONG> aul(16, 0);
    CBakingInterface bi = Interface(aul, 4, 4);
    CalculateTerrainTexture(bi, &ts, BDC_RGB);
    for (ULONG ul : aul) EXPECT_EQ(ul, 0xFF808080u);
  }
}

TEST_F(TerrainTest, FlatFieldSlopes) {
  // Flat ground: inner texels have flatness 1, edges 0.5 and corners 0.25 (their clamped
  // neighbours make two of the four triangles degenerate).
  const std::vector<FLOAT> af(25, 0.3f);
  const Vector3f vSize{10.0f, 4.0f, 10.0f};
  struct Case {
    PIX x, y;
    FLOAT fFlatness;
  } aCases[] = {{2, 2, 1.0f}, {1, 3, 1.0f},  {0, 2, 0.5f},  {2, 0, 0.5f},  {4, 1, 0.5f},
                {3, 4, 0.5f}, {0, 0, 0.25f}, {4, 4, 0.25f}, {4, 0, 0.25f}, {0, 4, 0.25f}};
  for (const Case& c : aCases) {
    EXPECT_NEAR(trsFlatness(af.data(), 5, 5, vSize, c.x, c.y), c.fFlatness, 1e-5f) << c.x << "," << c.y;
  }
  // A 45-degree ramp along x (depth step = texel width): flatness cos 45.
  std::vector<FLOAT> afRamp(25);
  for (PIX y = 0; y < 5; y++) {
    for (PIX x = 0; x < 5; x++) afRamp[size_t(y) * 5 + x] = FLOAT(x) / 5.0f;
  }
  EXPECT_NEAR(trsFlatness(afRamp.data(), 5, 5, Vector3f{10.0f, 10.0f, 10.0f}, 2, 2), std::sqrt(0.5f), 1e-5f);
  // A single row or column is degenerate everywhere but stays in range.
  const FLOAT f = trsFlatness(af.data(), 1, 1, vSize, 0, 0);
  EXPECT_EQ(f, 0.0f);
}

TEST_F(TerrainTest, ChartHalves) {
  // The only layer has a maximum slope of 0.5 (fade 0, noise 0): its colour in the left half
  // (with the column at slope 0.5 itself), the base colour in the right; its coverage does not
  // take part.
  CTerrainSurface ts;
  ts.ts_colColor = 0xFF808080;
  CTerrainLayer& tl = ts.ts_atlRootTerrainLayers.Push();
  tl = Layer(0xFFFF0000, 0.25f, 0.9f);
  tl.tl_tlcMaxSlope = Constraint(0.5f, 0.0f, 0.0f);
  ts.RebuildMainLayer();
  std::vector<ULONG> aul(16 * 8, 0);
  CBakingInterface bi = Interface(aul, 16, 8);
  CalculateHeightSlopeLookupTable(bi, &ts);
  for (PIX y = 0; y < 8; y++) {
    for (PIX x = 0; x < 16; x++) {
      EXPECT_EQ(aul[size_t(y) * 16 + x], x <= 8 ? 0xFFFF0000u : 0xFF808080u) << x << "," << y;
    }
  }
  // A minimum height of 0.5 splits the chart across: height grows downward.
  ts.ts_atlRootTerrainLayers[0].tl_tlcMaxSlope.tlc_bApply = FALSE;
  ts.ts_atlRootTerrainLayers[0].tl_tlcMinHeight = Constraint(0.5f, 0.0f, 0.0f);
  ts.RebuildMainLayer();
  CalculateHeightSlopeLookupTable(bi, &ts);
  EXPECT_EQ(aul[0], 0xFF808080u);
  EXPECT_EQ(aul[7 * 16 + 3], 0xFFFF0000u);
}

TEST_F(TerrainTest, EditHookRebuildsTheMainLayer) {
  CTerrainSurface ts;
  EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_fCoverage, 1.0f);
  EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_fNoise, 0.0f);
  ts.ts_strSurfaceName = "Meadow";
  ts.ts_colColor = 0xFF336699;
  ts.ts_atlRootTerrainLayers.Push() = Layer(0xFF00FF00, 0.7f, 0.1f);
  ts.ts_atlRootTerrainLayers[0].tl_aChildren.Push() = Layer(0xFF0000FF, 1.0f, 0.0f);
  ts.mdPostChange(CMetaPointer());
  EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_strName, CString("Meadow"));
  EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_colColor, 0xFF336699u);
  ASSERT_EQ(ts.ts_tlMainTerrainLayer.tl_aChildren.Count(), 1);
  ASSERT_EQ(ts.ts_tlMainTerrainLayer.tl_aChildren[0].tl_aChildren.Count(), 1);
  // The main layer holds a copy: editing the members again does not reach it until the hook.
  ts.ts_atlRootTerrainLayers[0].tl_aChildren[0].tl_colColor = 0xFFFFFFFF;
  EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_aChildren[0].tl_aChildren[0].tl_colColor, 0xFF0000FFu);
}

TEST_F(TerrainTest, HeightGradientOverTheHeightField) {
  CHeightGradientBaker tb;
  tb.tb_grGradient = CGradient(0xFF000000, 0xFFFFFFFF);
  // Flat ground at the bottom of the box (nothing drawn): the gradient's beginning everywhere.
  {
    std::vector<ULONG> aul(16, 0);
    CBakingInterface bi = Interface(aul, 4, 4);
    tb.Bake(bi);
    for (ULONG ul : aul) EXPECT_EQ(ul, 0xFF000000u);
  }
  // Top half at the top of the box: its end there.
  SetRows(4, 4, [](PIX y, PIX) -> FLOAT { return y < 2 ? 0.0f : 1.0f; });
  std::vector<ULONG> aul(16, 0);
  CBakingInterface bi = Interface(aul, 4, 4);
  tb.Bake(bi);
  EXPECT_EQ(aul[1], 0xFFFFFFFFu);
  EXPECT_EQ(aul[15], 0xFF000000u);
  // A clone bakes the same.
  CTextureBaker* ptbClone = tbCloneBaker(&tb);
  std::vector<ULONG> aul2(16, 0);
  CBakingInterface bi2 = Interface(aul2, 4, 4);
  ptbClone->Bake(bi2);
  EXPECT_EQ(aul2, aul);
  tbDeleteBaker(ptbClone);
}

// A surface written as a resource file, and read back as the reader finds it: whole, cut short
// or with bytes changed. A damaged file throws or reads, and never crashes or leaks.
std::string WriteSurface(CTerrainSurface& ts, BOOL bText) { return WriteObject(ts, bText); }
Ptr<CTerrainSurface> ReadSurface_t(const std::string& strBytes) {
  return ReadObject_t<CTerrainSurface>(strBytes);
}

TEST_F(TerrainTest, SurfaceFilesRoundTripAndSurviveDamage) {
  CTerrainSurface ts;
  ts.ts_strSurfaceName = "Hills";
  ts.ts_colColor = 0xFF445566;
  CTerrainLayer& tl = ts.ts_atlRootTerrainLayers.Push();
  tl = Layer(0xFFAA0000, 0.8f, 0.1f);
  tl.tl_strName = std::string("R\xff\x01ock").c_str();
  tl.tl_tlcMinSlope = Constraint(0.3f, 0.05f, 0.0f);
  tl.tl_aChildren.Push() = Layer(0xFF00AA00, 1.0f, 0.0f);
  ts.RebuildMainLayer();
  for (BOOL bText : {FALSE, TRUE}) {
    const std::string strFile = WriteSurface(ts, bText);
    Ptr<CTerrainSurface> pts = ReadSurface_t(strFile);
    ASSERT_NE(pts.Get(), nullptr) << bText;
    EXPECT_EQ(pts->ts_strSurfaceName, CString("Hills"));
    ASSERT_EQ(pts->ts_atlRootTerrainLayers.Count(), 1);
    const CTerrainLayer& tlRead = pts->ts_atlRootTerrainLayers[0];
    EXPECT_EQ(tlRead.tl_strName, tl.tl_strName);
    EXPECT_EQ(tlRead.tl_colColor, 0xFFAA0000u);
    EXPECT_TRUE(tlRead.tl_tlcMinSlope.tlc_bApply);
    EXPECT_EQ(tlRead.tl_tlcMinSlope.tlc_fValue, 0.3f);
    EXPECT_EQ(tlRead.tl_tlcMinSlope.tlc_fRandom, tl.tl_tlcMinSlope.tlc_fRandom);
    ASSERT_EQ(tlRead.tl_aChildren.Count(), 1);
    EXPECT_EQ(pts->ts_tlMainTerrainLayer.tl_aChildren.Count(), 1);

    // Every cut, and a byte changed at every offset: throws or reads; a surface read bakes.
    for (size_t ct = 0; ct < strFile.size(); ct++) {
      for (int iDamage = 0; iDamage < 2; iDamage++) {
        std::string strDamaged = strFile;
        if (iDamage == 0) {
          strDamaged.resize(ct);
        } else {
          strDamaged[ct] = char(strDamaged[ct] ^ 0xA5);
        }
        try {
          Ptr<CTerrainSurface> ptsDamaged = ReadSurface_t(strDamaged);
          if (ptsDamaged.Get() != nullptr) {
            ptsDamaged->mdPostChange(CMetaPointer());
            std::vector<ULONG> aul(4, 0);
            CBakingInterface bi = Interface(aul, 2, 2);
            CalculateTerrainTexture(bi, ptsDamaged.Get(), BDC_RGB);
          }
        } catch (const CException&) {
        }
      }
    }
  }
}

// ---- Surface maps ----

// Builds surface-map bytes as the terrain tool writes them.
std::string Chunk(const char* strId, const std::string& strContent) {
  std::string str(strId, 4);
  const ULONG ul = ULONG(strContent.size());
  str += std::string{char(ul & 0xFF), char((ul >> 8) & 0xFF), char((ul >> 16) & 0xFF), char(ul >> 24)};
  return str + strContent;
}
std::string ChunkWithSize(const char* strId, ULONG ulSize, const std::string& strContent) {
  std::string str(strId, 4);
  str += std::string{char(ulSize & 0xFF), char((ulSize >> 8) & 0xFF), char((ulSize >> 16) & 0xFF),
                     char(ulSize >> 24)};
  return str + strContent;
}
std::string Floats(std::initializer_list<FLOAT> af) {
  std::string str;
  for (FLOAT f : af) str += std::string(reinterpret_cast<const char*>(&f), 4);
  return str;
}
std::string Words(std::initializer_list<SWORD> asw) {
  std::string str;
  for (SWORD sw : asw) str += std::string(reinterpret_cast<const char*>(&sw), 2);
  return str;
}
std::string Pad(const std::string& str) { return str + std::string((4 - str.size() % 4) % 4, '\0'); }
std::string Name(const std::string& strName) { return Pad(Chunk("NAME", strName)); }
std::string Colour(SWORD r, SWORD g, SWORD b) { return Chunk("TERM", Pad(Chunk("DIFC", Words({r, g, b})))); }
std::string Header() { return "TERRAGENSURFMAP2"; }

class SurfaceMapTest : public TerrainTest {
 protected:
  // Imports bytes written to a scratch file; returns the warnings.
  std::string Import(CTerrainSurface& ts, const std::string& strBytes) {
    WriteBytes("map.srf", strBytes);
    conEndCapture();
    conBeginCapture();
    trsImportSurfaceMap(ts, Path("map.srf").c_str());
    std::string str = EndCapture();
    conBeginCapture();
    return str;
  }
  // A surface with content of its own, to see that a failed import keeps it.
  static void Prefill(CTerrainSurface& ts) {
    ts.ts_strSurfaceName = "Before";
    ts.ts_colColor = 0xFF010203;
    ts.ts_atlRootTerrainLayers.Push() = Layer(0xFF0A0B0C, 0.3f, 0.2f);
    ts.RebuildMainLayer();
  }
  static void ExpectPrefilled(const CTerrainSurface& ts) {
    EXPECT_EQ(ts.ts_strSurfaceName, CString("Before"));
    EXPECT_EQ(ts.ts_colColor, 0xFF010203u);
    ASSERT_EQ(ts.ts_atlRootTerrainLayers.Count(), 1);
    ASSERT_EQ(ts.ts_tlMainTerrainLayer.tl_aChildren.Count(), 1);
    EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_aChildren[0].tl_colColor, 0xFF0A0B0Cu);
    EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_strName, CString("Before"));
  }
};

// A depth-2 tree: a grey base "Base" with children "Rock" (with its own child "Snow") and
// "Grass", in that order.
std::string SampleMap() {
  const std::string strSnow =
      Chunk("SRFL", Name("Snow") + Colour(250, 250, 250) + Chunk("DENS", Chunk("COVR", Floats({0.9f}))));
  const std::string strRock = Chunk(
      "SRFL", Name("Rock") + Colour(90, 80, 70) +
                  Chunk("DENS", Chunk("ALTE", Floats({1.0f, 0.0f})) + Chunk("ALTL", Floats({14.0f, 0.0f}))) +
                  strSnow);
  const std::string strGrass =
      Chunk("SRFL", Name("Grass") + Colour(20, 160, 30) + Chunk("DENS", Chunk("VARI", Floats({0.25f}))));
  return Header() + Chunk("INFO", "xyz") +
         Chunk("SRFL", Name("Base") + Colour(128, 128, 128) + strRock + strGrass);
}

TEST_F(SurfaceMapTest, ATreeInFileOrder) {
  CTerrainSurface ts;
  Prefill(ts);
  EXPECT_EQ(Import(ts, SampleMap()), "");
  EXPECT_EQ(ts.ts_strSurfaceName, CString("Base"));
  EXPECT_EQ(ts.ts_colColor, 0xFF808080u);
  EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_fCoverage, 1.0f);
  EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_fNoise, 0.0f);
  ASSERT_EQ(ts.ts_atlRootTerrainLayers.Count(), 2);
  const CTerrainLayer& tlRock = ts.ts_atlRootTerrainLayers[0];
  EXPECT_EQ(tlRock.tl_strName, CString("Rock"));
  EXPECT_EQ(tlRock.tl_colColor, 0xFF5A5046u);
  EXPECT_TRUE(tlRock.tl_tlcMinHeight.tlc_bApply);
  EXPECT_FALSE(tlRock.tl_tlcMaxHeight.tlc_bApply);
  EXPECT_FLOAT_EQ(tlRock.tl_tlcMinHeight.tlc_fValue, 0.5f);
  ASSERT_EQ(tlRock.tl_aChildren.Count(), 1);
  EXPECT_EQ(tlRock.tl_aChildren[0].tl_strName, CString("Snow"));
  EXPECT_FLOAT_EQ(tlRock.tl_aChildren[0].tl_fCoverage, 0.9f);
  const CTerrainLayer& tlGrass = ts.ts_atlRootTerrainLayers[1];
  EXPECT_EQ(tlGrass.tl_strName, CString("Grass"));
  EXPECT_FLOAT_EQ(tlGrass.tl_fNoise, 0.25f);
  // Members the file does not set keep the layer defaults.
  EXPECT_FLOAT_EQ(tlGrass.tl_fCoverage, 0.5f);
  // The main layer carries the same tree.
  ASSERT_EQ(ts.ts_tlMainTerrainLayer.tl_aChildren.Count(), 2);
  EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_aChildren[1].tl_strName, CString("Grass"));
}

TEST_F(SurfaceMapTest, EveryChunkConversion) {
  const FLOAT fTan40 = std::tan(40.0f * 3.14159265f / 180.0f);
  const std::string strLayer = Chunk(
      "SRFL",
      Colour(300, -5, 128) +
          Chunk("DENS", Chunk("VARI", Floats({1.0f})) + Chunk("COVR", Floats({0.35f})) +
                            Chunk("ALTE", Floats({0.6f, 0.4f})) + Chunk("ALTL", Floats({-4.0f, 32.0f})) +
                            Chunk("ALTF", Floats({0.0f, 14.0f})) + Chunk("SLPE", Floats({0.4f, 0.9f})) +
                            Chunk("SLPL", Floats({0.0f, fTan40})) + Chunk("SLPF", Floats({1e6f, -1.0f}))));
  CTerrainSurface ts;
  ASSERT_EQ(Import(ts, Header() + Chunk("SRFL", strLayer)), "");
  ASSERT_EQ(ts.ts_atlRootTerrainLayers.Count(), 1);
  const CTerrainLayer& tl = ts.ts_atlRootTerrainLayers[0];
  EXPECT_EQ(tl.tl_colColor, 0xFFFF0080u);
  EXPECT_FLOAT_EQ(tl.tl_fNoise, 0.5f);
  EXPECT_FLOAT_EQ(tl.tl_fCoverage, 0.35f);
  EXPECT_TRUE(tl.tl_tlcMinHeight.tlc_bApply);
  EXPECT_FALSE(tl.tl_tlcMaxHeight.tlc_bApply);
  EXPECT_FLOAT_EQ(tl.tl_tlcMinHeight.tlc_fValue, 0.0f);
  EXPECT_FLOAT_EQ(tl.tl_tlcMaxHeight.tlc_fValue, 1.0f);
  EXPECT_FLOAT_EQ(tl.tl_tlcMinHeight.tlc_fFade, 4.0f / 36.0f);
  EXPECT_FLOAT_EQ(tl.tl_tlcMaxHeight.tlc_fFade, 0.5f);
  EXPECT_FALSE(tl.tl_tlcMinSlope.tlc_bApply);
  EXPECT_TRUE(tl.tl_tlcMaxSlope.tlc_bApply);
  EXPECT_FLOAT_EQ(tl.tl_tlcMinSlope.tlc_fValue, 0.0f);
  EXPECT_NEAR(tl.tl_tlcMaxSlope.tlc_fValue, 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(tl.tl_tlcMinSlope.tlc_fFade, 1.0f);  // steeper than tan 80 degrees
  EXPECT_FLOAT_EQ(tl.tl_tlcMaxSlope.tlc_fFade, 0.0f);

  // VARI 0 gives no noise; values that cannot be used are 0: negative, NaN, infinite.
  struct Case {
    FLOAT fVari, fCovr, fNoise, fCoverage;
  } aCases[] = {{0.0f, 0.5f, 0.0f, 0.5f}, {-1.0f, -3.0f, 0.0f, 0.0f}, {NAN, INFINITY, 0.0f, 0.0f}};
  for (const Case& c : aCases) {
    CTerrainSurface tsCase;
    ASSERT_EQ(
        Import(tsCase,
               Header() + Chunk("SRFL", Chunk("SRFL", Chunk("DENS", Chunk("VARI", Floats({c.fVari})) +
                                                                        Chunk("COVR", Floats({c.fCovr})))))),
        "");
    ASSERT_EQ(tsCase.ts_atlRootTerrainLayers.Count(), 1);
    EXPECT_EQ(tsCase.ts_atlRootTerrainLayers[0].tl_fNoise, c.fNoise) << c.fVari;
    EXPECT_EQ(tsCase.ts_atlRootTerrainLayers[0].tl_fCoverage, c.fCoverage) << c.fCovr;
  }
}

TEST_F(SurfaceMapTest, NameLengthsAndAlignment) {
  struct Case {
    std::string strNameChunk;
    const char* strExpected;
  } aCases[] = {
      // Length 5: 13 bytes consumed, then 3 of alignment before the colour.
      {Name("Grass"), "Grass"},
      {Name("Rock"), "Rock"},
      {Name(""), ""},
      // The text ends at its first zero byte.
      {Name(std::string("Sn\0ow", 5)), "Sn"},
  };
  for (const Case& c : aCases) {
    CTerrainSurface ts;
    ASSERT_EQ(Import(ts, Header() + Chunk("SRFL", Chunk("SRFL", c.strNameChunk + Colour(1, 2, 3)))), "");
    ASSERT_EQ(ts.ts_atlRootTerrainLayers.Count(), 1);
    EXPECT_EQ(ts.ts_atlRootTerrainLayers[0].tl_strName, CString(c.strExpected));
    EXPECT_EQ(ts.ts_atlRootTerrainLayers[0].tl_colColor, 0xFF010203u) << c.strExpected;
  }
  // A "NAME" chunk of length 5 without its alignment misreads what follows: that is the
  // file's error, reported as such rather than read as a colour.
  CTerrainSurface ts;
  Prefill(ts);
  const std::string strWarn =
      Import(ts, Header() + Chunk("SRFL", Chunk("SRFL", Chunk("NAME", "Grass") + Colour(1, 2, 3))));
  EXPECT_NE(strWarn, "");
  ExpectPrefilled(ts);
}

TEST_F(SurfaceMapTest, HeaderMessages) {
  struct Case {
    std::string strBytes;
    const char* strMessage;
  } aCases[] = {
      {"TERRAGENSURFMAP1" + Chunk("SRFL", ""), "Can't import surfaces that are not of SURFMAP2 type."},
      {"TERRAGEN", "Can't import surfaces that are not of SURFMAP2 type."},
      {"TERRAGOOSURFMAP2", "Can import only terragen surface type."},
      {"", "Can import only terragen surface type."},
  };
  for (const Case& c : aCases) {
    CTerrainSurface ts;
    Prefill(ts);
    EXPECT_EQ(Import(ts, c.strBytes), std::string(c.strMessage) + "\n");
    ExpectPrefilled(ts);
  }
  // A file that cannot be opened: a warning, the surface as it was.
  CTerrainSurface ts;
  Prefill(ts);
  conEndCapture();
  conBeginCapture();
  trsImportSurfaceMap(ts, Path("absent.srf").c_str());
  EXPECT_NE(EndCapture().find("absent.srf"), std::string::npos);
  conBeginCapture();
  ExpectPrefilled(ts);
}

TEST_F(SurfaceMapTest, SkippedChunksAndFixedChunksOfAnotherSize) {
  // Unknown chunks are skipped at every level; a "DIFC" or "COVR" whose size is not its fixed
  // content is skipped by its size and what follows is still read.
  const std::string strLayer = Chunk(
      "SRFL",
      Pad(Chunk("ODD1", "abcde")) +
          Chunk("TERM", Pad(Chunk("DIFC", Words({9, 9, 9, 9}))) + Pad(Chunk("DIFC", Words({7, 8, 9})))) +
          Chunk("DENS", Chunk("COVR", Floats({0.1f, 0.2f})) + Chunk("XYZW", "12") + std::string(2, '\0') +
                            Chunk("VARI", Floats({0.16f}))) +
          Name("After"));
  CTerrainSurface ts;
  ASSERT_EQ(Import(ts, Header() + Chunk("JUNK", "q") + Chunk("SRFL", strLayer)), "");
  ASSERT_EQ(ts.ts_atlRootTerrainLayers.Count(), 1);
  const CTerrainLayer& tl = ts.ts_atlRootTerrainLayers[0];
  EXPECT_EQ(tl.tl_colColor, 0xFF070809u);
  EXPECT_FLOAT_EQ(tl.tl_fCoverage, 0.5f);
  EXPECT_FLOAT_EQ(tl.tl_fNoise, 0.2f);
  EXPECT_EQ(tl.tl_strName, CString("After"));
}

TEST_F(SurfaceMapTest, TruncationsAtEveryOffset) {
  const std::string strFull = SampleMap();
  for (size_t ct = 0; ct < strFull.size(); ct++) {
    CTerrainSurface ts;
    Prefill(ts);
    const std::string strWarn = Import(ts, strFull.substr(0, ct));
    // 16 bytes is a whole (empty) map, and so is the header with the skipped "INFO" chunk.
    if (ct == 16 || ct == 16 + 11) {
      EXPECT_EQ(strWarn, "") << ct;
      EXPECT_EQ(ts.ts_atlRootTerrainLayers.Count(), 0) << ct;
      continue;
    }
    EXPECT_NE(strWarn, "") << ct;
    ExpectPrefilled(ts);
    if (HasFailure()) {
      ADD_FAILURE() << "cut at " << ct;
      return;
    }
  }
}

TEST_F(SurfaceMapTest, HostileSizesAndNesting) {
  std::vector<std::pair<const char*, std::string>> aCases = {
      {"NAME length near 4 GiB", Header() + Chunk("SRFL", ChunkWithSize("NAME", 0xFFFFFFF0, "abc"))},
      {"NAME length past its parent", Header() + Chunk("SRFL", ChunkWithSize("NAME", 40, "abcdefgh"))},
      {"layer past the file", Header() + ChunkWithSize("SRFL", 1000, Name("A"))},
      {"skipped top chunk past the file", Header() + ChunkWithSize("INFO", 0x7FFFFFFF, "xx")},
      {"terrain past its layer",
       Header() + Chunk("SRFL", ChunkWithSize("TERM", 30, Pad(Chunk("DIFC", Words({1, 2, 3})))))},
      {"fixed chunk cut short",
       Header() + Chunk("SRFL", Chunk("DENS", ChunkWithSize("ALTL", 8, Floats({1.0f}))))},
      {"header cut inside a layer", Header() + Chunk("SRFL", "NAM")},
  };
  {
    // Layers nested 10,000 deep.
    std::string str = Chunk("SRFL", Name("deep"));
    for (int i = 0; i < 10000; i++) str = Chunk("SRFL", str);
    aCases.push_back({"nesting 10000 deep", Header() + str});
  }
  {
    // 33 levels below the main layer is one too many; 31 is fine.
    std::string str = Chunk("SRFL", "");
    for (int i = 0; i < 32; i++) str = Chunk("SRFL", str);
    aCases.push_back({"nesting 33 deep", Header() + str});
  }
  for (const auto& c : aCases) {
    CTerrainSurface ts;
    Prefill(ts);
    EXPECT_NE(Import(ts, c.second), "") << c.first;
    ExpectPrefilled(ts);
  }
  std::string str = Chunk("SRFL", "");
  for (int i = 0; i < 31; i++) str = Chunk("SRFL", str);
  CTerrainSurface ts;
  EXPECT_EQ(Import(ts, Header() + str), "");
  EXPECT_EQ(ts.ts_atlRootTerrainLayers.Count(), 1);
}

TEST_F(SurfaceMapTest, EditingTheImportPathImportsOnce) {
  WriteBytes("meadow.srf", SampleMap());
  CTerrainSurface ts;
  ts.ps_strImportSrf = Path("meadow.srf").c_str();
  ts.mdPostChange(CMetaPointer());
  EXPECT_EQ(ts.ps_strLastImportSrf, ts.ps_strImportSrf);
  ASSERT_EQ(ts.ts_atlRootTerrainLayers.Count(), 2);
  // A later edit rebuilds from the members and does not import again.
  ts.ts_atlRootTerrainLayers.Pop();
  ts.mdPostChange(CMetaPointer());
  EXPECT_EQ(ts.ts_tlMainTerrainLayer.tl_aChildren.Count(), 1);

  // The imported rock layer, limited to heights above 0.5, bakes over a falling height field:
  // it shows at the top and leaves the grey base at the bottom.
  SetRows(8, 8, [](PIX y, PIX h) -> FLOAT { return FLOAT(y) / FLOAT(h - 1); });
  std::vector<ULONG> aul(64, 0);
  CBakingInterface bi = Interface(aul, 8, 8);
  CalculateTerrainTexture(bi, &ts, BDC_RGB);
  EXPECT_NE(aul[0], 0xFF808080u) << std::hex << aul[0];
  EXPECT_EQ(aul[63], 0xFF808080u) << std::hex << aul[63];
}

// ---- drovane-tex bake ----

// ImageMagick 6's convert: its versioned name first, else the plain one.
std::string Convert() {
  for (const char* str : {"/usr/bin/convert-im6.q16", "/usr/local/bin/convert-im6.q16"}) {
    if (access(str, X_OK) == 0) return str;
  }
  return "convert";
}

class TerrainBakeTool : public ::testing::Test {
 protected:
  CScratchFolder bt_sf{"terrainbake"};
  CProgramRun Run(const std::string& strProgram, const std::vector<std::string>& astrArgs) {
    return tstRunProgram(strProgram, astrArgs, bt_sf.GetPath());
  }
  CProgramRun Tex(const std::vector<std::string>& astrArgs) { return Run(DROVANE_TEX_PROGRAM, astrArgs); }
  void Write(const std::string& strName, const std::string& strBytes) {
    FILE* pf = fopen((bt_sf.GetPath() + "/" + strName).c_str(), "wb");
    ASSERT_NE(pf, nullptr);
    fwrite(strBytes.data(), 1, strBytes.size(), pf);
    fclose(pf);
  }
  // The picture's pixels as ImageMagick reads them, upright, as 8-bit RGB.
  std::string Pixels(const std::string& strFile) {
    const CProgramRun pr = Run(Convert(), {strFile, "-auto-orient", "-depth", "8", "rgb:-"});
    EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
    return pr.pr_strOut;
  }
  static std::string Rgb(const std::string& str, size_t iPixel) {
    char ach[16];
    snprintf(ach, sizeof(ach), "%02X%02X%02X", UBYTE(str[iPixel * 3]), UBYTE(str[iPixel * 3 + 1]),
             UBYTE(str[iPixel * 3 + 2]));
    return ach;
  }
  // A grey base with a red child layer of full coverage above height 0.5, and a height map
  // falling from white at the top to black at the bottom.
  void WriteSample() {
    const std::string strRed =
        Chunk("SRFL", Name("Red") + Colour(255, 0, 0) +
                          Chunk("DENS", Chunk("COVR", Floats({1.0f})) + Chunk("VARI", Floats({0.0f})) +
                                            Chunk("ALTE", Floats({1.0f, 0.0f})) +
                                            Chunk("ALTL", Floats({14.0f, 0.0f})) +
                                            Chunk("ALTF", Floats({-4.0f, 0.0f}))));
    Write("s.srf", Header() + Chunk("SRFL", Name("Base") + Colour(128, 128, 128) + strRed));
    // Written top row first with a top-left origin, so that every reader sees white at the top.
    const CProgramRun pr = Run(Convert(), {"-size", "64x64", "gradient:white-black", "-orient", "TopLeft",
                                           "-type", "TrueColor", "-compress", "None", "h.tga"});
    ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  }
};

TEST_F(TerrainBakeTool, SurfaceMapOverAHeightMap) {
  WriteSample();
  const CProgramRun pr = Tex({"bake", "--size", "64x64", "--heights", "h.tga", "s.srf", "out.tga"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  EXPECT_NE(pr.pr_strOut.find("Baked out.tga 64x64 in "), std::string::npos) << pr.pr_strOut;
  const std::string strPixels = Pixels("out.tga");
  ASSERT_EQ(strPixels.size(), size_t(64 * 64 * 3));
  EXPECT_EQ(Rgb(strPixels, 0), "FF0000");
  EXPECT_EQ(Rgb(strPixels, 10 * 64 + 30), "FF0000");
  EXPECT_EQ(Rgb(strPixels, 54 * 64 + 30), "808080");
  EXPECT_EQ(Rgb(strPixels, 63 * 64 + 63), "808080");
  // The file is an uncompressed true-colour TGA.
  const CProgramRun prType = Run(Convert(), {"out.tga", "-format", "%C", "info:"});
  EXPECT_EQ(prType.pr_strOut, "None") << prType.pr_strErr;

  // The chart: height grows downward, so the red layer takes the bottom half.
  const CProgramRun prChart = Tex({"bake", "--size", "32x32", "--chart", "s.srf", "chart.tga"});
  ASSERT_EQ(prChart.pr_iStatus, 0) << prChart.pr_strErr;
  EXPECT_NE(prChart.pr_strOut.find("Baked chart.tga 32x32"), std::string::npos);
  const std::string strChart = Pixels("chart.tga");
  ASSERT_EQ(strChart.size(), size_t(32 * 32 * 3));
  EXPECT_EQ(Rgb(strChart, 2 * 32 + 5), "808080");
  EXPECT_EQ(Rgb(strChart, 30 * 32 + 5), "FF0000");
}

TEST_F(TerrainBakeTool, IntoTheChannelOfAnExistingTexture) {
  WriteSample();
  // A blue texture; the bake's red result goes into its green channel only.
  ASSERT_EQ(Run(Convert(), {"-size", "16x16", "xc:#000080", "-type", "TrueColor", "blue.tga"}).pr_iStatus, 0);
  ASSERT_EQ(Tex({"import", "blue.tga", "blue.tex"}).pr_iStatus, 0);
  const CProgramRun pr =
      Tex({"bake", "--heights", "h.tga", "--channel", "g", "--into", "blue.tex", "s.srf", "mixed.tex"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  EXPECT_NE(pr.pr_strOut.find("Baked mixed.tex 16x16"), std::string::npos) << pr.pr_strOut;
  ASSERT_EQ(Tex({"export", "mixed.tex", "mixed.tga"}).pr_iStatus, 0);
  const std::string strPixels = Pixels("mixed.tga");
  ASSERT_EQ(strPixels.size(), size_t(16 * 16 * 3));
  // Top: the red layer's 0xFF into green; bottom: the grey base's 0x80; red and blue stay.
  EXPECT_EQ(Rgb(strPixels, 0), "00FF80");
  EXPECT_EQ(Rgb(strPixels, 15 * 16 + 7), "008080");
}

TEST_F(TerrainBakeTool, BadCommandLinesAndFiles) {
  WriteSample();
  Write("bad.srf", "TERRAGENSURFMAP1");
  struct Case {
    std::vector<std::string> astrArgs;
    int iStatus;
  } aCases[] = {
      {{"bake", "--size", "0x64", "s.srf", "o.tga"}, 2},
      {{"bake", "--size", "8193x64", "s.srf", "o.tga"}, 2},
      {{"bake", "--size", "64", "s.srf", "o.tga"}, 2},
      {{"bake", "--size", "-4x4", "s.srf", "o.tga"}, 2},
      {{"bake", "--box", "0,0,0,1,1", "s.srf", "o.tga"}, 2},
      {{"bake", "--box", "0,0,0,1,nan,1", "s.srf", "o.tga"}, 2},
      {{"bake", "--box", "1,0,0,0,1,1", "s.srf", "o.tga"}, 2},
      {{"bake", "--channel", "rg", "s.srf", "o.tga"}, 2},
      {{"bake", "s.srf"}, 2},
      {{"bake", "--size", "4x4", "s.srf", "o.png"}, 1},
      {{"bake", "--size", "4x4", "bad.srf", "o.tga"}, 1},
      {{"bake", "--size", "4x4", "missing.srf", "o.tga"}, 1},
      {{"bake", "--size", "4x4", "--heights", "missing.tga", "s.srf", "o.tga"}, 1},
      {{"bake", "--size", "4x4", "--into", "missing.tex", "s.srf", "o.tga"}, 1},
  };
  for (const Case& c : aCases) {
    const CProgramRun pr = Tex(c.astrArgs);
    std::string strLine;
    for (const std::string& str : c.astrArgs) strLine += str + " ";
    EXPECT_EQ(pr.pr_iStatus, c.iStatus) << strLine << pr.pr_strErr;
    EXPECT_EQ(pr.pr_strOut.find("Baked"), std::string::npos) << strLine;
  }
}

TEST_F(TerrainBakeTool, TheBuildPlacesAUniformNoisePicture) {
  // 256 x 256 with alpha: its mean alpha is about one half and every quarter of the range is
  // about equally common.
  const CProgramRun pr = Run(Convert(), {DROVANE_RANDOM_NOISE, "-format", "%w %h %[channels]", "info:"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  EXPECT_EQ(pr.pr_strOut, "256 256 srgba") << pr.pr_strOut;
  const CProgramRun prAlpha =
      Run(Convert(), {DROVANE_RANDOM_NOISE, "-alpha", "extract", "-depth", "8", "gray:-"});
  ASSERT_EQ(prAlpha.pr_strOut.size(), size_t(256 * 256));
  INDEX actQuarter[4] = {0, 0, 0, 0};
  for (char ch : prAlpha.pr_strOut) actQuarter[UBYTE(ch) / 64]++;
  for (INDEX ct : actQuarter) {
    EXPECT_GT(ct, 256 * 256 / 4 - 800);
    EXPECT_LT(ct, 256 * 256 / 4 + 800);
  }
}

TEST_F(TerrainTest, ToolBakesATerrainSurfaceFile) {
  CTerrainSurface ts;
  ts.ts_colColor = 0xFF204080;
  ts.RebuildMainLayer();
  WriteBytes("hills.trs", WriteSurface(ts, FALSE));
  const CProgramRun pr =
      tstRunProgram(DROVANE_TEX_PROGRAM, {"bake", "--size", "4x2", "hills.trs", "out.tga"}, tf_sf.GetPath());
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find("Baked out.tga 4x2"), std::string::npos) << pr.pr_strOut;
  const CProgramRun prPixels = tstRunProgram(Convert(), {"out.tga", "-depth", "8", "rgb:-"}, tf_sf.GetPath());
  ASSERT_EQ(prPixels.pr_strOut.size(), size_t(4 * 2 * 3));
  EXPECT_EQ(prPixels.pr_strOut.substr(0, 3), std::string("\x20\x40\x80"));
}

}  // namespace
