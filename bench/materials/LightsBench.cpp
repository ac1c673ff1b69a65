// Lighting for shading: shaApproximateLights over 1, 8 and 32 lights (a fetch function refills
// the list for every call, so each call collects and approximates anew); sphAddCubeMap of a
// cube map with 64² and 256² faces; and the default shader's draws per second on the software
// back-end beside OpenGL (Mesa's llvmpipe), each draw a lit, textured 32 x 32 quad with a
// wireframe pass. Counters: lights_per_s, texels_per_s, draws_per_s and vs_software (the OpenGL
// draw time over the software back-end's, measured in the same process).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "graphics/DrawUtil.h"
#include "graphics/Graphics.h"
#include "materials/DefaultShader.h"
#include "materials/Harmonics.h"
#include "materials/Lights.h"
#include "materials/Shader.h"
#include "materials/ShadingState.h"
#include "materials/Texture.h"

using namespace DrovaneEngine;

namespace {

INDEX _ctBenchLights = 1;

// Distant, point and spot lights in turn, around a target at the origin.
void FetchBenchLights() {
  shaResetLights();
  shaAddAmbientLight(0x202020, FALSE);
  for (INDEX i = 0; i < _ctBenchLights; i++) {
    const FLOAT f = FLOAT(i) * 0.7f;
    const Vector3f vPos = {std::cos(f) * 4.0f, 1.0f + FLOAT(i % 3), std::sin(f) * 4.0f};
    const COLOR col = 0x404040 + ULONG(i % 5) * 0x101010;
    switch (i % 3) {
      case 0:
        shaAddDistantLight(col, 0x040404, -vPos, FALSE);
        break;
      case 1:
        shaAddPointLight(col, 0x080808, vPos, 1.0f, 12.0f, FALSE);
        break;
      default:
        shaAddSpotLight(col, 0x080808, vPos, vPos, 1.0f, 12.0f, 0.8f, 1.4f, i % 6 == 5);
        break;
    }
  }
}

void ShaApproximateLights(benchmark::State& state) {
  corResetForTests();
  _ctBenchLights = INDEX(state.range(0));
  shaSetLightingTarget(Matrix34f::Make(mthEulerToMatrix({0.3f, 0.2f, 0.1f}), {0, 0, 0}), {-1, -1, -1, 1, 1, 1});
  shaSetFetchLightsFunction(&FetchBenchLights);
  for (auto _ : state) {
    shaApproximateLights();
    Vector3f vDir;
    benchmark::DoNotOptimize(shaGetAverageLight(vDir));
  }
  state.counters["lights_per_s"] =
      benchmark::Counter(double(state.iterations()) * double(_ctBenchLights), benchmark::Counter::kIsRate);
  shaSetFetchLightsFunction(nullptr);
  corResetForTests();
}

void SphAddCubeMap(benchmark::State& state) {
  corResetForTests();
  const PIX pix = PIX(state.range(0));
  void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CStaticTexture)), CStaticTexture::md_pdtDataType);
  CStaticTexture* ptex = ::new (pv) CStaticTexture();
  {
    const Ptr<CTexture> ptexHeld = ptex;
    ptex->Prepare(pix, pix, TXF_RGBA8, TXF_CUBEMAP | TXF_MIPMAPS);
    std::vector<ULONG> aul(size_t(pix) * pix * 6);
    for (size_t i = 0; i < aul.size(); i++) aul[i] = 0xFF000000 | ULONG(i * 2654435761u >> 8);
    ptex->SetContent(aul.data());
    ptex->GetContent(TRUE);  // resident before timing
    for (auto _ : state) {
      sphPrepare();
      sphAddCubeMap(ptex, 1.0f);
      benchmark::DoNotOptimize(sphEval({0, 1, 0}));
    }
  }
  state.counters["texels_per_s"] =
      benchmark::Counter(double(state.iterations()) * double(pix) * double(pix) * 6.0, benchmark::Counter::kIsRate);
  corResetForTests();
}

// ---- Default-shader draws on the real back-ends ----

const FLOAT _afQuadPos[] = {0, 0, 0, 0, 32, 0, 32, 0, 0, 32, 32, 0};
const FLOAT _afQuadNormals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const FLOAT _afQuadUV[] = {0, 0, 0, 1, 1, 0, 1, 1};

// Seconds per draw on an API over a number of frames of ctDraws draws; negative on failure.
double DrawTime(GfxAPI eAPI, INDEX ctFrames, INDEX ctDraws, std::string& strError) {
  try {
    gfxStartDisplayMode_t(eAPI, 640, 480, 0, 0, 0);
  } catch (const CException& ex) {
    strError = ex.GetDescription();
    return -1.0;
  }
  // The default shader as the display mode's service makes it, started on this back-end.
  void* pvShader = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
  Ptr<CShader> psh = ::new (pvShader) CShader(&shaDeclareDefaultShader);
  psh->sh_pfnStartup(psh);
  const IDENT idUV = strConvertStringToID("Bench");
  void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CStaticTexture)), CStaticTexture::md_pdtDataType);
  CStaticTexture* ptex = ::new (pv) CStaticTexture();
  double fTime = 0.0;
  {
    const Ptr<CTexture> ptexHeld = ptex;
    ptex->Prepare(16, 16, TXF_RGBA8, TXF_MIPMAPS);
    std::vector<ULONG> aul(256);
    for (size_t i = 0; i < aul.size(); i++) aul[i] = (i + i / 16) % 2 ? 0xFFFFFFFF : 0xFF404040;
    ptex->SetContent(aul.data());
    CDefaultShaderArgs* pdsa = shaNewObject<CDefaultShaderArgs>();
    pdsa->dsa_savbFullBright.value = FALSE;
    pdsa->dsa_savtTexture.value = ptex;
    pdsa->dsa_savuvUVMap.value = idUV;
    shaSetLightingTarget(Matrix34f::Identity(), {0, 0, 0, 32, 32, 0});
    auto Frame = [&] {
      CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
      gfuClear(0xFF000000);
      gfuOrtho();
      shaResetChannels();
      shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(_afQuadPos), sizeof(_afQuadPos), 12, IDENT());
      shaSetChannel(SHA_NORMAL, 0, GFX_FLOAT3, ShaOffset(_afQuadNormals), sizeof(_afQuadNormals), 12, IDENT());
      shaSetChannel(SHA_TEXCOORD0, 0, GFX_FLOAT2, ShaOffset(_afQuadUV), sizeof(_afQuadUV), 8, idUV);
      shaSetPrimitive(GFX_TRISTRIP, 2);
      for (INDEX i = 0; i < ctDraws; i++) {
        _gfx_mCurrentModel = Matrix34f::Make(Matrix33f::Identity(), {FLOAT((i * 37) % 600), FLOAT((i * 53) % 440), 0});
        _gfx_vCurrentModelPos = _gfx_mCurrentModel.GetTranslation();
        _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);  // the products that hold the model
        shaExecuteShader(psh, pdsa);
      }
      gfxSwapBuffers(_gfx_pwcCommon, 0);
    };
    Frame();
    const auto tm0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < ctFrames; i++) Frame();
    fTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count() /
            double(ctFrames * ctDraws);
    shaDeleteObject(pdsa);
  }
  psh->sh_pfnShutdown();
  shaDeleteObject(psh->sh_psaDefault);
  shaDeleteObject(psh->sh_psaScratch);
  psh->sh_psaDefault = psh->sh_psaScratch = nullptr;
  psh = nullptr;
  gfxStopDisplayMode();
  return fTime;
}

void DefaultShaderDraws(benchmark::State& state, GfxAPI eAPI) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  corSetApplicationRoot(DROVANE_BUILD_ROOT);
  std::string strError;
  const double fSoftware = DrawTime(GFX_API_SWR, 5, 200, strError);
  if (fSoftware <= 0.0) {
    state.SkipWithError(("software back-end: " + strError).c_str());
    return;
  }
  double fSum = 0.0;
  INDEX ct = 0;
  for (auto _ : state) {
    const double f = DrawTime(eAPI, 5, 200, strError);
    if (f <= 0.0) {
      state.SkipWithError(strError.c_str());
      break;
    }
    fSum += f;
    ct++;
  }
  if (ct > 0) {
    state.counters["draws_per_s"] = double(ct) / fSum;
    state.counters["vs_software"] = (fSum / double(ct)) / fSoftware;
  }
  gfxLoadAPIModule(GFX_API_NULL);
  corResetForTests();
}

void DefaultShaderDrawsSoftware(benchmark::State& state) { DefaultShaderDraws(state, GFX_API_SWR); }
void DefaultShaderDrawsOpenGL(benchmark::State& state) { DefaultShaderDraws(state, GFX_API_OGL); }

}  // namespace

BENCHMARK(ShaApproximateLights)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(SphAddCubeMap)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(DefaultShaderDrawsSoftware)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DefaultShaderDrawsOpenGL)->Unit(benchmark::kMillisecond)->Iterations(3);
