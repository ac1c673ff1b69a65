// Frames per second of the host's test card at 640 x 480 on the OpenGL back-end (Mesa's llvmpipe
// through EGL's surfaceless platform) beside the software back-end, its reference: each frame is
// cleared, the card drawn (checkerboard, gradient, text, a disc) and presented, which reads the
// frame back into the frame store. Counters: fps, and vs_software, the OpenGL frame time over
// the software back-end's (measured in the same process before timing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "graphics/DrawUtil.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "graphics/Text.h"

using namespace DrovaneEngine;

namespace {

void DrawFrame(CFontInstance& fi) {
  CDrawPort* pdp = _gfx_pwcCommon->cv_pdpDrawPort;
  {
    CCurrentDrawPort cdp(pdp, TRUE);
    gfuClear(0xFF000000);
    const SLONG w = pdp->GetWidth(), h = pdp->GetHeight();
    _gfxDisableBlend();
    _gfxDisableDepthBuffer();
    {
      CDrawPort dpLeft = pdp->CreateSubDrawPort(Box2l{0, 0, w / 2, h});
      CCurrentDrawPort cdpLeft(&dpLeft, TRUE);
      gfuCheckerboard(16, 0xFFFFFFFF, 0xFF000000);
    }
    {
      CDrawPort dpRight = pdp->CreateSubDrawPort(Box2l{w / 2, h / 2, w, h});
      CCurrentDrawPort cdpRight(&dpRight, TRUE);
      gfuFill(0xFF000080);
    }
    gfuGradient3f(Box3f{FLOAT(w / 2), 0.0f, 0.0f, FLOAT(w), FLOAT(h / 2), 0.0f}, 0xFFFF0000, 0xFF00FF00,
                  0xFF0000FF, 0xFFFFFFFF);
    fi.SetSize(FNT_FONT_HEIGHT, 3.0f);
    gfuSetCurrentFont(&fi);
    gfuPutColorText3f("Drovane", Vector3f{FLOAT(w / 2) + 20.0f, FLOAT(h / 2) + 15.0f, 0.0f}, 0xFFFFFFFF);
    gfuSetCurrentFont(nullptr);
    gfuFillCircle(Vector3f{FLOAT(w) * 0.85f, FLOAT(h) * 0.8f, 0.0f}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0},
                  40.0f, 40.0f, 0xFFFFFF00);
  }
  gfxSwapBuffers(_gfx_pwcCommon, 0);
}

// Seconds per frame on an API over a number of frames; negative when the display mode fails.
double FrameTime(GfxAPI eAPI, INDEX ctFrames, std::string& strError) {
  try {
    gfxStartDisplayMode_t(eAPI, 640, 480, 0, 0, 0);
  } catch (const CException& ex) {
    strError = ex.GetDescription();
    return -1.0;
  }
  double fTime = 0.0;
  {
    Ptr<CFont> pfnt = static_cast<CFont*>(fntCreateDefaultFont(IDENT()));
    CFontInstance fi(pfnt);
    DrawFrame(fi);
    const auto tm0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < ctFrames; i++) DrawFrame(fi);
    fTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count() / double(ctFrames);
    fi.SetFont(nullptr);
  }
  gfxStopDisplayMode();
  return fTime;
}

void TestCardFrames(benchmark::State& state, GfxAPI eAPI) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  corSetApplicationRoot(DROVANE_BUILD_ROOT);
  std::string strError;
  const double fSoftware = FrameTime(GFX_API_SWR, 20, strError);
  if (fSoftware <= 0.0) {
    state.SkipWithError(("software back-end: " + strError).c_str());
    return;
  }
  double fSum = 0.0;
  INDEX ct = 0;
  for (auto _ : state) {
    const double f = FrameTime(eAPI, 20, strError);
    if (f <= 0.0) {
      state.SkipWithError(strError.c_str());
      break;
    }
    fSum += f;
    ct++;
  }
  if (ct > 0) {
    state.counters["fps"] = double(ct) / fSum;
    state.counters["vs_software"] = (fSum / double(ct)) / fSoftware;
  }
  gfxLoadAPIModule(GFX_API_NULL);
  corResetForTests();
}

void GfxTestCardOpenGL(benchmark::State& state) { TestCardFrames(state, GFX_API_OGL); }
void GfxTestCardSoftware(benchmark::State& state) { TestCardFrames(state, GFX_API_SWR); }

}  // namespace

BENCHMARK(GfxTestCardOpenGL)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(GfxTestCardSoftware)->Unit(benchmark::kMillisecond)->Iterations(3);
