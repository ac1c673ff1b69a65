// Texture bakes at the sizes the editor and drovane-tex use: a 1024 x 1024 terrain bake with 8
// layers over a height field, a 2048 x 2048 mix in every mode, and a 1024 x 1024 gradient with
// noise displacement. Counter: Mpixel (per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <vector>

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/Bakers.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/TerrainSurface.h"
#include "models/ModelConfiguration.h"
#include "models/ModelsDeclarationUnits.h"
#include "renderer/lighting/HeightFieldWorld.h"
#include "startup/StartupDeclarationUnits.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "tests/support/WorldTypes.h"

using namespace DrovaneEngine;

namespace {

// Times three kinds of bake into a plain pixel array that the benchmark owns and lends to the
// baker through a CBakingInterface. Declare registers the metadata types once per process and must
// run before a texture, baker or world is made. Noise supplies the random texture that the terrain
// and gradient runs install before baking. Setup stays outside the timed loops, and Report turns
// picture size and iteration count into the rate. The runs start and end with corResetForTests, so
// global state does not carry over from one to the next.
void Declare() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  // Types guarded by mdFindByName may already have been declared elsewhere in the process; the
  // lookup keeps them from being declared twice.
  if (mdFindByName("GfxTexWrap") == nullptr) mdDeclareGfxEnums();
  if (mdFindByName("GfxColorFormat") == nullptr) mdDeclareGfxColorFormat();
  mdDeclareTexture();
  mdDeclareBaseTexture();
  mdDeclareStaticTexture();
  if (mdFindByName("CGradient") == nullptr) mdDeclareGradient();
  mdDeclareTextureBaker();
  mdDeclareTextureBakerSimpleColor();
  mdDeclareGradientBaker();
  mdDeclareModelConfiguration();
  mdDeclareMechanismTemplate();
  mdDeclareTextureBakerMixTextures();
  mdDeclareTerrainSurface();
  mdModuleDeclareEnd();
  // The height field is a world of its own.
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  // This opens a second "Engine" bracket, because the first was closed before the core module was
  // declared.
  if (mdFindByName("CWorld") == nullptr) {
    mdModuleDeclareBeg("Engine");
    DeclareWorldDeclarations();
    mdModuleDeclareEnd();
  }
}

// A noise texture with alpha from a fixed hash, as the default random texture is made.
Ptr<CStaticTexture> Noise() {
  std::vector<ULONG> aul(256 * 256);
  ULONG ul = 12345;
  for (ULONG& u : aul) {
    // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on every run. The first
    // step from 12345 gives 87628868, whose top byte is 5.
    ul = ul * 1664525u + 1013904223u;
    // Only the top byte varies and becomes alpha; the colour stays mid grey. The first pixel is
    // 0x05808080.
    u = (ul & 0xFF000000) | 0x808080;
  }
  Ptr<CStaticTexture> ptex(new CStaticTexture);
  ptex->Prepare(256, 256, TXF_RGBA8, 0);
  ptex->SetContent(aul.data());
  return ptex;
}

void Report(benchmark::State& state, PIX w, PIX h) {
  // The factors are widened before multiplying, so large pictures times many iterations cannot
  // overflow an integer. kIsRate then divides by the elapsed time.
  state.counters["Mpixel"] = benchmark::Counter(DOUBLE(w) * DOUBLE(h) * DOUBLE(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void TerrainBake1024With8Layers(benchmark::State& state) {
  corResetForTests();
  Declare();
  _ptrRandomTexture = Noise().Get();
  const PIX w = 1024, h = 1024;
  std::vector<FLOAT> afField(256 * 256);
  for (INDEX i = 0; i < 256 * 256; i++) {
    // Column is i % 256 and row is i / 256; the heights stay between 0.1 and 0.9.
    afField[i] = 0.5f + 0.4f * std::sin(FLOAT(i % 256) * 0.05f) * std::cos(FLOAT(i / 256) * 0.07f);
  }
  const Box3f box{0.0f, 0.0f, 0.0f, 512.0f, 100.0f, 512.0f};
  // Held in an optional so that it can be destroyed by hand before the final corResetForTests, not
  // at the end of the scope after it.
  std::optional<CHeightFieldWorld> hfw(std::in_place, afField.data(), 256, 256, box);
  CTerrainSurface ts;
  ts.ts_colColor = 0xFF606060;
  for (INDEX i = 0; i < 8; i++) {
    CTerrainLayer& tl = ts.ts_atlRootTerrainLayers.Push();
    // The largest product, for layer 7, is 0xDA9F61, so it never carries into the opaque alpha
    // byte.
    tl.tl_colColor = 0xFF000000 | (ULONG(i) * 0x1F3B57);
    tl.tl_tlcMinHeight.tlc_bApply = TRUE;
    tl.tl_tlcMinHeight.tlc_fValue = FLOAT(i) / 8.0f;
    // Odd layers apply the slope limit as well; even ones store the value with the limit switched
    // off. Minimum heights run from 0 to 0.875.
    tl.tl_tlcMaxSlope.tlc_bApply = (i & 1) != 0;
    tl.tl_tlcMaxSlope.tlc_fValue = 0.6f;
  }
  ts.RebuildMainLayer();
  Ptr<CModelConfiguration> pmcBox = mdlCreateModelConfiguration();
  mdlModelConfigurationSetBoundingBox(pmcBox.Get(), box);
  CModelInstance mi;
  mdlModelInstanceSetConfiguration(&mi, pmcBox.Get());
  std::vector<ULONG> aul(size_t(w) * h);
  CBakingInterface bi;
  bi.bi_pixWidth = w;
  bi.bi_pixHeight = h;
  // The interface keeps a bare pointer, so the vector must outlive the bakes and must not be
  // resized.
  bi.bi_pulPixels = aul.data();
  bi.bi_pmiModel = &mi;
  bi.bi_mPlacement = Matrix34f::Identity();
  for (auto _ : state) {
    CalculateTerrainTexture(bi, &ts, BDC_RGB);
    benchmark::DoNotOptimize(aul.data());
  }
  Report(state, w, h);
  hfw.reset();
  corResetForTests();
}
BENCHMARK(TerrainBake1024With8Layers)->Unit(benchmark::kMillisecond);

void Mix2048EveryMode(benchmark::State& state) {
  corResetForTests();
  Declare();
  const PIX w = 2048, h = 2048;
  std::vector<ULONG> aul(size_t(w) * h);
  CBakingInterface bi;
  bi.bi_pixWidth = w;
  bi.bi_pixHeight = h;
  bi.bi_pulPixels = aul.data();
  for (auto _ : state) {
    for (SLONG iMode = MTM_BLEND; iMode <= MTM_TEXTURE_2; iMode++) {
      // A new mixer is built for each mode, so its construction and that of its input baker are
      // part of the measured time.
      CTextureBakerMixTextures tb;
      tb.tb_mtmMixMode = MixTexturesMode(iMode);
      tb.tb_strSwizzle2 = "BGRA";
      tb.tb_strMask = "1110";
      auto* ptb1 = tbNewBaker<CTextureBakerSimpleColor>();
      ptb1->tb_colColor = 0xC0405060;
      tb.tb_ptbTextureBaker1 = ptb1;
      tb.Bake(bi);
    }
    benchmark::DoNotOptimize(aul.data());
  }
  // One iteration is counted as seven full pictures, so the factor must match the number of modes
  // from MTM_BLEND to MTM_TEXTURE_2.
  Report(state, w, h * 7);
  corResetForTests();
}
BENCHMARK(Mix2048EveryMode)->Unit(benchmark::kMillisecond);

void Gradient1024(benchmark::State& state) {
  corResetForTests();
  Declare();
  _ptrRandomTexture = Noise().Get();
  const PIX w = 1024, h = 1024;
  std::vector<ULONG> aul(size_t(w) * h);
  CBakingInterface bi;
  bi.bi_pixWidth = w;
  bi.bi_pixHeight = h;
  bi.bi_pulPixels = aul.data();
  CGradientBaker tb;
  tb.tb_grGradient = CGradient(0xFF102030, 0xFFF0E0D0);
  tb.tb_grGradient.AddColorKeyFrame(CColorKeyFrame(0.5f, 0xFF00FF00));
  tb.tb_fDisplace = 0.2f;
  for (auto _ : state) {
    tb.Bake(bi);
    benchmark::DoNotOptimize(aul.data());
  }
  Report(state, w, h);
  corResetForTests();
}
BENCHMARK(Gradient1024)->Unit(benchmark::kMillisecond);

}  // namespace
