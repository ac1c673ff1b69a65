// Washing a 2048 x 2048 colour texture: with every parameter set (hue shift and saturation
// through the colour adjustment, then the tone table of gamma, brightness, contrast, levels and
// the three biases), against the floor of a wash with the initial parameters (the copy and the
// mip rebuild alone). Counter: Mpixel (per second); "vs_floor" is the time of a full wash over
// that of the floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/ColorTexture.h"
#include "materials/MaterialsDeclarationUnits.h"

using namespace DrovaneEngine;

namespace {

constexpr PIX SIDE = 2048;

void Declare() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("GfxTexWrap") == nullptr) mdDeclareGfxEnums();
  if (mdFindByName("GfxColorFormat") == nullptr) mdDeclareGfxColorFormat();
  mdDeclareTexture();
  mdDeclareBaseTexture();
  mdDeclareStaticTexture();
  mdDeclareColorTexture();
  mdModuleDeclareEnd();
}

// A photograph-like source: smooth colour gradients with a fixed-hash grain and alpha.
Ptr<CStaticTexture> Source() {
  std::vector<ULONG> aul(size_t(SIDE) * SIDE);
  ULONG ulHash = 2463534242u;
  for (size_t i = 0; i < aul.size(); i++) {
    ulHash ^= ulHash << 13;
    ulHash ^= ulHash >> 17;
    ulHash ^= ulHash << 5;
    const ULONG x = ULONG(i % SIDE), y = ULONG(i / SIDE), g = ulHash & 15;
    aul[i] = (((x + y) >> 4) & 0xFF) << 24 | (((x >> 3) + g) & 0xFF) << 16 | (((y >> 3) + g) & 0xFF) << 8 |
             (((x ^ y) >> 3) & 0xFF);
  }
  Ptr<CStaticTexture> ptex(new CStaticTexture);
  ptex->Prepare(SIDE, SIDE, TXF_RGBA8, TXF_MIPMAPS);
  ptex->SetContent(aul.data());
  ptex->GetContent(TRUE);  // the resident copy that washing reads
  return ptex;
}

Ptr<CColorTexture> Colored(CTexture* ptxSource, BOOL bEveryParameter) {
  Ptr<CColorTexture> ptxc(new CColorTexture);
  ptxc->txc_ptxTexture = ptxSource;
  if (bEveryParameter) {
    ptxc->txc_iHueShift = 40;
    ptxc->txc_fSaturation = 1.5f;
    ptxc->txc_fBrightness = 0.05f;
    ptxc->txc_fContrast = 1.2f;
    ptxc->txc_fGamma = 1.8f;
    ptxc->txc_iLevels = 64;
    ptxc->txc_fRedBias = 1.1f;
    ptxc->txc_fGreenBias = 0.9f;
    ptxc->txc_fBlueBias = 0.8f;
  }
  ptxc->mdPostChange(CMetaPointer(nullptr, &ptxc->txc_ptxTexture));
  ptxc->Wash();  // prepared and allocated once; every iteration washes again
  return ptxc;
}

DOUBLE Seconds(std::chrono::steady_clock::time_point tp) {
  return std::chrono::duration<DOUBLE>(std::chrono::steady_clock::now() - tp).count();
}

void Wash2048(benchmark::State& state, BOOL bEveryParameter) {
  corResetForTests();
  Declare();
  Ptr<CStaticTexture> ptex = Source();
  Ptr<CColorTexture> ptxc = Colored(ptex, bEveryParameter);
  Ptr<CColorTexture> ptxcFloor = Colored(ptex, FALSE);
  DOUBLE dWash = 0, dFloor = 0;
  for (auto _ : state) {
    auto tp = std::chrono::steady_clock::now();
    ptxc->txc_iDirty = 1;
    ptxc->Wash();
    benchmark::DoNotOptimize(ptxc->tx_pulResident[12345]);
    dWash += Seconds(tp);
    state.PauseTiming();
    tp = std::chrono::steady_clock::now();
    ptxcFloor->txc_iDirty = 1;
    ptxcFloor->Wash();
    benchmark::DoNotOptimize(ptxcFloor->tx_pulResident[12345]);
    dFloor += Seconds(tp);
    state.ResumeTiming();
  }
  state.counters["Mpixel"] = benchmark::Counter(
      DOUBLE(SIDE) * DOUBLE(SIDE) * DOUBLE(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.counters["vs_floor"] = dFloor > 0 ? dWash / dFloor : 0;
  ptxc = nullptr;
  ptxcFloor = nullptr;
  ptex = nullptr;
  corResetForTests();
}

void WashEveryParameter2048(benchmark::State& state) { Wash2048(state, TRUE); }
void WashInitialParameters2048(benchmark::State& state) { Wash2048(state, FALSE); }

}  // namespace

BENCHMARK(WashEveryParameter2048)->Unit(benchmark::kMillisecond);
BENCHMARK(WashInitialParameters2048)->Unit(benchmark::kMillisecond);
