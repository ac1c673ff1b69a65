// Benchmarks of the drawing kit over the do-nothing back-end: characters per second of shadowed
// text (against the same text without a shadow), primitives per second of gfuDrawPrimitive, and
// word-wrapping a paragraph.
#include <benchmark/benchmark.h>

#include <string>

#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/Shape.h"
#include "graphics/Text.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "startup/WrappedText.h"

using namespace DrovaneEngine;

namespace {

// The static flag makes every call after the first return at once, so the text and wrapping
// benchmarks can each call this without declaring module "Engine" twice.
void DeclareFontTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  mdDeclareTexture();
  mdDeclareFont();
  mdModuleDeclareEnd();
}

// A paragraph of words of the built-in font's letters, 10^4 characters.
std::string Paragraph() {
  // Words repeat with period 10 and a newline replaces the space after every 17th word, so breaks
  // fall after different words: i = 16 ends a line on "lazy", i = 33 on "fox".
  std::string str;
  const char* astrWords[] = {"the",  "quick", "brown", "fox", "jumps",
                             "over", "lazy",  "dogs",  "AND", "Sphinx"};
  for (int i = 0; str.size() < 10000; i++) {
    str += astrWords[i % 10];
    str += (i % 17 == 16) ? '\n' : ' ';
  }
  // The loop ends on the first word that reaches 10000 characters and may overshoot by a few;
  // cutting here fixes the length, possibly in mid-word.
  str.resize(10000);
  return str;
}

void DrawText(benchmark::State& state, BOOL bShadow) {
  DeclareFontTypes();
  gfxLoadAPIModule(GFX_API_NULL);
  CCanvas cv;
  cv.cv_pixWidth = 1920;
  cv.cv_pixHeight = 1080;
  CDrawPort dp(&cv);
  _gfxCurrentDrawPort(&dp);
  {
    // The enclosing block destroys the font instance before the draw port is unset and the engine
    // is reset.
    CFontInstance fi(static_cast<CFont*>(fntCreateDefaultFont(IDENT())));
    // The shadow is the sole difference between the two text benchmarks.
    if (bShadow) {
      fi.SetShadowDirection(45);
      fi.SetShadowDistance(1);
    }
    gfuSetCurrentFont(&fi);
    const std::string str = Paragraph();
    for (auto _ : state) {
      gfuPutColorText3f(str.c_str(), Vector3f{0, 0, 0}, 0xFFFFFFFF);
    }
    // Counts the characters of the string, newlines included and shadow quads not, so the two text
    // benchmarks' rates compare directly.
    state.SetItemsProcessed(state.iterations() * INDEX(str.size()));
    gfuSetCurrentFont(nullptr);
  }
  _gfxCurrentDrawPort(nullptr);
  corResetForTests();
}

void BM_ShadowedText(benchmark::State& state) { DrawText(state, TRUE); }
BENCHMARK(BM_ShadowedText);

// The reference: the same text without its shadow quads.
void BM_PlainText(benchmark::State& state) { DrawText(state, FALSE); }
BENCHMARK(BM_PlainText);

void BM_DrawPrimitive(benchmark::State& state) {
  gfxLoadAPIModule(GFX_API_NULL);
  CPrimitiveDesc pd;
  // The registered argument is the enum value itself.
  pd.pd_prtType = PrimitiveType(state.range(0));
  pd.pd_fSizeX = 2;
  pd.pd_fSizeY = 3;
  pd.pd_fSizeZ = 4;
  for (auto _ : state) {
    gfuDrawPrimitive(pd, 0xFF808080, FALSE);
  }
  state.SetItemsProcessed(state.iterations());
  // The last branch takes whatever is left, so a newly registered type needs its own case or it is
  // labelled "cone".
  state.SetLabel(pd.pd_prtType == PRT_SPHERE    ? "sphere"
                 : pd.pd_prtType == PRT_BOX     ? "box"
                 : pd.pd_prtType == PRT_CAPSULE ? "capsule"
                                                : "cone");
  corResetForTests();
}
BENCHMARK(BM_DrawPrimitive)->Arg(PRT_SPHERE)->Arg(PRT_BOX)->Arg(PRT_CAPSULE)->Arg(PRT_CONE);

void BM_WrapParagraph(benchmark::State& state) {
  DeclareFontTypes();
  CFontInstance fi(static_cast<CFont*>(fntCreateDefaultFont(IDENT())));
  const CString str(Paragraph().c_str());
  CWrappedTextInfo wti;
  for (auto _ : state) {
    // The text is wrapped to a width of 320; wti is reused, so constructing it is not timed.
    wtiGetWrappedTextInfo(str, fi, wti, TRUE, Vector2f{320, 0});
  }
  state.SetItemsProcessed(state.iterations() * str.Length());
}
BENCHMARK(BM_WrapParagraph);

}  // namespace
