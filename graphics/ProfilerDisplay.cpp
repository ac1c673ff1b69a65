// The frame-rate, profiler, geometry and frame-rate-graph displays, and the benchmark's
// running summary on screen.
#include <algorithm>
#include <cmath>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "graphics/DiagnosticDisplays.h"
#include "graphics/DrawUtil.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/SimpleShaders.h"
#include "graphics/Text.h"
#include "startup/Benchmark.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// Draws the diagnostic displays on screen, each behind its own switch. The geometry table and the
// frame-rate graph keep state between calls: they take new figures only after
// prf_tmRefreshInterval has passed, and they clear what they gathered when called while switched
// off, so they need a call every frame either way. The profiler display lays out the report that
// the profile code produces and can hold its header while frozen. The displays share one drawing
// set-up and the current font; one that has something to draw but finds no usable font logs a
// guard breach and draws nothing.
BOOL prf_bShowFPS = 0;
BOOL prf_bShowFPSGraph = 0;
BOOL prf_bShowGeomteryInfo = 0;
INDEX prf_iLineOffset = 0;

INDEX prf_aiBatchHistogram[16] = {};
INDEX prf_aiBatchAverages[16] = {};
FLOAT prf_fMTrianglesPerSec = 0.0f;
FLOAT prf_fMVerticesPerSec = 0.0f;

namespace {

constexpr ULONG SOLID = 0xFFFFFFFF;

INDEX prf_ctGeometryFrames = 0;
SQUAD prf_sqGeometryRefresh = 0;  // counter at the last refresh; 0 = none yet

CString* prf_pstrProfilerHeader = nullptr;  // kept, so that a frozen profiler shows its last header

CStaticStackArray<FLOAT> prf_afFPSGraph;  // one sample per column of the graph
INDEX prf_iFPSGraphIndex = 0;             // the sample being written
SQUAD prf_sqFPSGraphSample = 0;           // counter at the last sampling; 0 = none yet
FLOAT prf_fFPSGraphLast = 0.0f;
BOOL prf_bFPSGraphWarmUp = TRUE;
CStaticStackArray<ULONG> prf_aulFPSGraphVertices;  // scratch: positions (two FLOATs), then colours

void ClearGeometryInfo() {
  for (INDEX i = 0; i < 16; i++) {
    prf_aiBatchHistogram[i] = 0;
    prf_aiBatchAverages[i] = 0;
  }
  gfx_ctTriangles = 0;
  gfx_ctVertices = 0;
  prf_ctGeometryFrames = 0;
  prf_fMTrianglesPerSec = 0.0f;
  prf_fMVerticesPerSec = 0.0f;
}

// Puts the switches, samples and counters here back to their start values. The header is deleted
// and its pointer nulled, so the next profiler draw makes a new one.
CResetHook _rhProfilerDisplay([] {
  prf_bShowFPS = 0;
  prf_bShowFPSGraph = 0;
  prf_bShowGeomteryInfo = 0;
  prf_iLineOffset = 0;
  ClearGeometryInfo();
  prf_sqGeometryRefresh = 0;
  delete prf_pstrProfilerHeader;
  prf_pstrProfilerHeader = nullptr;
  prf_afFPSGraph.Clear();
  prf_iFPSGraphIndex = 0;
  prf_sqFPSGraphSample = 0;
  prf_fFPSGraphLast = 0.0f;
  prf_bFPSGraphWarmUp = TRUE;
  prf_aulFPSGraphVertices.Clear();
});

// Frees the header when static objects are destroyed. The reset hook may have freed it before; the
// pointer is then null and the delete does nothing.
struct CHeaderRelease {
  ~CHeaderRelease() {
    delete prf_pstrProfilerHeader;
    prf_pstrProfilerHeader = nullptr;
  }
} _hrHeader;

// Alpha test and depth buffer off, translucent blending: how every display starts drawing.
void BeginDiagnosticDrawing() {
  _gfxDisableAlphaTest();
  _gfxDisableDepthBuffer();
  gfuBlendType(GFU_BT_TRANSLUCENT);
}

Box3f Box(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1) { return Box3f{x0, y0, 0.0f, x1, y1, 0.0f}; }
void FillBox(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, COLOR col) {
  gfuGradient3f(Box(x0, y0, x1, y1), col, col, col, col);
}

// Width of one character and height of one line of the font, in the font's FLOAT products.
FLOAT CharWidth(const CFontInstance& fi) {
  return FLOAT(fi.GetFixedWidth()) * (fi.fi_fCharFixSpacing + 1.0f) * fi.fi_fAspect * fi.fi_fScale;
}
FLOAT LineHeight(const CFontInstance& fi) {
  return (fi.fi_fLineSpacing + 1.0f) * FLOAT(fi.GetFont()->fnt_pixScrCellHeight) * fi.fi_fScale;
}
// Truncation into SLONG that takes NaN and out-of-range values as 0.
SLONG TruncPixels(FLOAT f) { return f > -1.0e9f && f < 1.0e9f ? SLONG(f) : 0; }

}  // namespace

// Thresholds are tested from the top, so exactly 60 gets the 60 colour and 59.9 the one for 30.
// NaN fails every test and gets the last colour. The top byte is left 0 for callers to fill.
ULONG prfGetFPSColor(FLOAT fFPS) {
  if (fFPS >= 100.0f) return 0xFFFFFF;
  if (fFPS >= 60.0f) return 0x00FFFF;
  if (fFPS >= 30.0f) return 0x00FF00;
  if (fFPS >= 20.0f) return 0xFFFF00;
  if (fFPS >= 10.0f) return 0xFF7F7F;
  return 0xFF0000;
}

FLOAT prfShowFPS(SLONG x, SLONG y) {
  if (prf_bShowFPS == 0) return 0.0f;
  CDrawPort* pdp = gfxGetCurrentDrawPort();
  if (pdp == nullptr || pdp->dp_pcvCanvas == nullptr) return 0.0f;
  const FLOAT fFPS = pdp->dp_pcvCanvas->GetSwapSpeed();
  // Written as a negated test so that NaN is refused along with zero; the division for
  // milliseconds below relies on a positive rate.
  if (!(fFPS > 0.0f)) return 0.0f;
  CFontInstance* pfi = gfuGetCurrentFont();
  if (pfi == nullptr || pfi->GetFont() == nullptr) {
    corLogGuardBreach();
    return 0.0f;
  }
  BeginDiagnosticDrawing();
  const FLOAT fScale = pfi->fi_fScale;
  const char* strFormat = ".0f";
  BOOL bScaled = FALSE;
  // Slow rates get more decimals: 8.25 shows two, 25.3 one and 60 none. Below 9.9 the text is also
  // drawn a tenth larger, which changes the shared font instance, so its scale has to be put back
  // after drawing.
  if (fFPS < 9.9f) {
    strFormat = ".2f";
    pfi->SetSize(FNT_FONT_HEIGHT, fScale * 1.1f);
    bScaled = TRUE;
  } else if (fFPS < 29.9f) {
    strFormat = ".1f";
  }
  // A value of 2 shows the frame time instead: 50 frames a second become 20.0ms. The colour still
  // follows the rate.
  const CString strText = prf_bShowFPS == 2 ? strPrintF("%1ms", strArg(DOUBLE(1000.0f / fFPS), ".1f"))
                                            : strPrintF("%1", strArg(DOUBLE(fFPS), strFormat));
  gfuPutColorText3f(strText.c_str(), Vector3f{FLOAT(x), FLOAT(y), 0.0f}, prfGetFPSColor(fFPS) | 0xFF000000);
  if (bScaled) {
    pfi->SetSize(FNT_FONT_HEIGHT, fScale);
  }
  return fFPS;
}

void prfShowGeometryInfo(SLONG x, SLONG y) {
  // While hidden, the counters are cleared on every call, but the code below still runs to keep
  // the refresh time moving. Both rates stay zero, so the function returns before it draws.
  if (!prf_bShowGeomteryInfo) {
    ClearGeometryInfo();
  }
  const SQUAD sqNow = timGetTicks();
  const FLOAT fElapsed = timTicksToFloat(sqNow - prf_sqGeometryRefresh);
  prf_ctGeometryFrames++;
  if (fElapsed > prf_tmRefreshInterval) {
    // The first refresh has no earlier time to measure from, so it only sets the time and clears
    // the counters.
    if (prf_sqGeometryRefresh != 0) {
      // 3,000,000 triangles over 0.5 seconds give 6.0 million a second.
      prf_fMTrianglesPerSec = FLOAT(gfx_ctTriangles) * (1e-6f / fElapsed);
      prf_fMVerticesPerSec = FLOAT(gfx_ctVertices) * (1e-6f / fElapsed);
      for (INDEX i = 0; i < 16; i++) {
        // Whole-number average per frame: 45 over 10 frames gives 4. The increment above makes the
        // frame count at least 1, so the division is never by zero.
        prf_aiBatchAverages[i] = prf_aiBatchHistogram[i] / prf_ctGeometryFrames;
      }
    }
    for (INDEX i = 0; i < 16; i++) prf_aiBatchHistogram[i] = 0;
    prf_sqGeometryRefresh = sqNow;
    gfx_ctTriangles = 0;
    gfx_ctVertices = 0;
    prf_ctGeometryFrames = 0;
  }
  if (!(prf_fMTrianglesPerSec > 0.0f && prf_fMVerticesPerSec > 0.0f)) return;

  CFontInstance* pfi = gfuGetCurrentFont();
  const SLONG slCW = pfi != nullptr && pfi->GetFont() != nullptr ? TruncPixels(CharWidth(*pfi)) : 0;
  const SLONG slLH = pfi != nullptr && pfi->GetFont() != nullptr ? TruncPixels(LineHeight(*pfi)) : 0;
  if (slCW <= 0 || slLH <= 0) {
    corLogGuardBreach();
    return;
  }
  // Entries go in pairs, one pair a table row: the odd index holds the batches and the even one
  // before it the triangles. The last two of the 16 entries are not shown.
  const INDEX* a = prf_aiBatchAverages;
  const CString strTable = strPrintF(
      "<30      %1   %2\n 30-64   %3   %4\n 65-119  %5   %6\n120-249  %7   %8\n250-499  %9   %10\n"
      "500-999  %11   %12\n   >999  %13   %14\n",
      strArg(a[1], "4"), strArg(a[0], "7"), strArg(a[3], "4"), strArg(a[2], "7"), strArg(a[5], "4"),
      strArg(a[4], "7"), strArg(a[7], "4"), strArg(a[6], "7"), strArg(a[9], "4"), strArg(a[8], "7"),
      strArg(a[11], "4"), strArg(a[10], "7"), strArg(a[13], "4"), strArg(a[12], "7"));
  const CString strText = strPrintF("%1 M Triangles/sec\n%2 M Vertices /sec\n\nsize   batches  triangles\n%3",
                                    strArg(DOUBLE(prf_fMTrianglesPerSec), "6.2f"),
                                    strArg(DOUBLE(prf_fMVerticesPerSec), "6.2f"), strTable);
  BeginDiagnosticDrawing();
  // The panel is sized for the text: 25 characters is the length of the column heading, and 11
  // lines are two rates, a blank, the heading and seven rows. Change these numbers along with the
  // table.
  const FLOAT fW = FLOAT(25 * slCW), fH = FLOAT(11 * slLH);
  const FLOAT fx = FLOAT(x), fy = FLOAT(y);
  FillBox(fx - 2.0f, fy - 2.0f, fx - 2.0f + fW + 4.0f, fy - 2.0f + fH + 4.0f, 0x551F1F1F);
  gfuDrawBorder3f(Box(fx - 1.5f, fy - 1.5f, fx - 1.5f + fW + 3.0f, fy - 1.5f + fH + 3.0f), 0xC07FFF7F, SOLID);
  gfuDrawBorder3f(Box(fx - 2.5f, fy - 2.5f, fx - 2.5f + fW + 5.0f, fy - 2.5f + fH + 5.0f), 0xE61F1F1F, SOLID);
  gfuPutColorText3f(strText.c_str(), Vector3f{fx, fy, 0.0f}, 0xFF00FF00);
}

void prfShowProfiler(const Box2l& box) {
  if (!prf_bShowProfiler) return;
  // Without a simulation the game counts as paused.
  const BOOL bPaused = simGetCurrent() != nullptr ? simIsPaused() : TRUE;
  // With automatic freezing on, the frozen state follows the pause in both directions, so a freeze
  // set by hand is undone while the game runs. With it off, the flag is left alone.
  if (bPaused && !prf_bFrozenProfiler) {
    if (prf_bAutoFreezeProfiler) prf_bFrozenProfiler = TRUE;
  } else if (!bPaused && prf_bFrozenProfiler) {
    if (prf_bAutoFreezeProfiler) prf_bFrozenProfiler = FALSE;
  }
  CDrawPort* pdpParent = gfxGetCurrentDrawPort();
  CFontInstance* pfi = gfuGetCurrentFont();
  if (pdpParent == nullptr) return;
  // Rounded metrics: add 0.5, truncate.
  const SLONG slCW = pfi != nullptr && pfi->GetFont() != nullptr ? TruncPixels(CharWidth(*pfi) + 0.5f) : 0;
  const SLONG slLH = pfi != nullptr && pfi->GetFont() != nullptr ? TruncPixels(LineHeight(*pfi) + 0.5f) : 0;
  if (slCW <= 0 || slLH <= 0) {
    corLogGuardBreach();
    return;
  }
  // Subtracting the clock here and adding it at the end adds the time spent drawing. A return
  // between the two would leave the total wrong.
  _prf_sqProfilerTime -= timGetTicks();
  {
    CDrawPort dpProfiler = pdpParent->CreateSubDrawPort(box);
    CCurrentDrawPort cdp(&dpProfiler, TRUE);
    const SLONG slW = dpProfiler.GetWidth(), slH = dpProfiler.GetHeight();
    const FLOAT fW = FLOAT(slW);
    const FLOAT fLH = FLOAT(slLH);
    BeginDiagnosticDrawing();
    const FLOAT fFrame = timTicksToFloat(_prf_sqFramesTime);
    const FLOAT fOverhead = timTicksToFloat(_prf_sqProfilerOverhead);
    if (prf_pstrProfilerHeader == nullptr) prf_pstrProfilerHeader = new CString("");
    if (!prf_bFrozenProfiler) {
      *prf_pstrProfilerHeader = strPrintF(
          "%1 frame(s) took %2 sec (%3 ms, %4 FPS)\n (~%5 ms profiler overhead)", _prf_ctFramesDelta,
          strArg(DOUBLE(prf_tmRefreshInterval), ".1f"), strArg(DOUBLE(fFrame * 1000.0f), ".1f"),
          strArg(DOUBLE(1.0f / fFrame), ".1f"), strArg(DOUBLE(fOverhead * 1000.0f), ".0f"));
    }
    FillBox(0.0f, 0.0f, fW, FLOAT(2 * slLH + 9), 0x50202020);
    gfuPutColorText3f(prf_pstrProfilerHeader->c_str(), Vector3f{4.0f, 5.0f, 0.0f}, 0xFFFFFF7F);

    CDrawPort dpList = dpProfiler.CreateSubDrawPort(Box2l{4, 2 * slLH + 9, slW - 4, slH - 4});
    if (prf_iLineOffset < 0) prf_iLineOffset = 0;
    CString strReport;
    const SLONG ctLines = prfReportResults(dpList.GetWidth() / slCW, strReport);
    // Lines scrolled off the top need no stripe. An offset beyond the report would make this
    // negative, so it is raised to 0.
    SLONG ctVisible = ctLines - prf_iLineOffset;
    if (ctVisible < 0) ctVisible = 0;
    const SLONG ctStripes = std::min(ctVisible, (slH - 2 * slLH - 11) / slLH + 5);
    COLOR col = 0x50101010;
    for (SLONG i = 0; i < ctStripes; i++) {
      FillBox(1.0f, FLOAT(2 * slLH + 8 + i * slLH), fW - 1.0f, FLOAT(2 * slLH + 8 + (i + 1) * slLH), col);
      // The XOR switches between 0x50101010 and 0x50404040, giving alternate rows different
      // shades.
      col ^= 0x505050;
    }
    const SLONG slBottom = ctStripes > 0 ? 2 * slLH + 8 + (ctStripes - 1) * slLH + slLH + 1 : slLH + 1;
    gfuDrawBorder3f(Box(0.5f, 0.5f, fW - 0.5f, FLOAT(slBottom) + 0.5f), 0xC0FFFF00, SOLID);
    gfuDrawLine3f(Vector3f{1.5f, FLOAT(2 * slLH) + 5.5f, 0.0f},
                  Vector3f{fW - 0.5f, FLOAT(2 * slLH) + 5.5f, 0.0f}, 0xC0FFFF00, SOLID);
    // Report text is placed relative to the list's draw port, so the projection is set again after
    // the switch. A positive line offset moves the text up by whole lines.
    _gfxCurrentDrawPort(&dpList);
    gfuOrtho();
    gfuPutColorText3f(strReport.c_str(), Vector3f{0.0f, -1.0f - FLOAT(prf_iLineOffset) * fLH, 0.0f},
                      0xFFFFFF00);
    _prf_sqProfilerTime += timGetTicks();
    // dpList goes first, then the pop, then the profiler's draw port.
  }
}

void prfShowFPSGraph(const Box2l& box) {
  if (!prf_bShowFPSGraph) {
    prf_sqFPSGraphSample = 0;
    prf_afFPSGraph.PopAll();
    prf_fFPSGraphLast = 0.0f;
    prf_bFPSGraphWarmUp = TRUE;
    return;
  }
  CDrawPort* pdp = gfxGetCurrentDrawPort();
  if (pdp == nullptr || pdp->dp_pcvCanvas == nullptr) return;
  const SQUAD sqNow = timGetTicks();
  if (timTicksToFloat(sqNow - prf_sqFPSGraphSample) > prf_tmRefreshInterval) {
    // The first sampling after the graph is switched on only sets the time and leaves the last
    // value at 0. Between samplings the same column is rewritten with the same value.
    if (prf_sqFPSGraphSample != 0) prf_fFPSGraphLast = pdp->dp_pcvCanvas->GetSwapSpeed();
    prf_sqFPSGraphSample = sqNow;
    prf_iFPSGraphIndex++;
  }
  // A box under 3 pixels has no column (or no row) to draw.
  const SLONG slW = box.x1 - box.x0 - 2, slH = box.y1 - box.y0 - 2;
  if (slW < 1 || slH < 1) return;
  // A new width discards the history. The index may then lie beyond the new columns, so it is
  // checked after this and not before.
  if (prf_afFPSGraph.Count() != slW) {
    prf_afFPSGraph.PopAll();
    FLOAT* pf = prf_afFPSGraph.Push(slW);
    for (SLONG i = 0; i < slW; i++) pf[i] = 0.0f;
  }
  if (prf_iFPSGraphIndex >= prf_afFPSGraph.Count() || prf_iFPSGraphIndex < 0) prf_iFPSGraphIndex = 0;
  prf_afFPSGraph[prf_iFPSGraphIndex] = prf_fFPSGraphLast;
  if (prf_bFPSGraphWarmUp && prf_iFPSGraphIndex < 3) return;
  prf_bFPSGraphWarmUp = FALSE;

  // Newest first, backwards with wrap-around.
  auto Sample = [&](SLONG k) { return prf_afFPSGraph[(prf_iFPSGraphIndex - k + slW) % slW]; };
  FLOAT fMax = -3.0e38f, fMin = 3.0e38f, fSum = 0.0f;
  INDEX ctPositive = 0;
  // With 10 columns and the newest at index 2, Sample(5) reads (2 - 5 + 10) % 10 = 7. Adding the
  // width keeps the remainder from going negative.
  for (SLONG k = 0; k < slW; k++) {
    const FLOAT v = Sample(k);
    if (v > fMax) {
      fMax = v;
    } else if (v > 0.0f && v < fMin) {
      fMin = v;
    }
    if (v > 0.0f) {
      fSum += v;
      ctPositive++;
    }
  }
  fMin = std::min(fMin, fMax);
  // Without a positive sample there is no average: every column lies on the bottom line.
  const FLOAT fAvg = ctPositive > 0 ? fSum / FLOAT(ctPositive) : 0.0f;
  // Checked only now, so that samples are still recorded while no font is set.
  CFontInstance* pfi = gfuGetCurrentFont();
  if (pfi == nullptr || pfi->GetFont() == nullptr) {
    corLogGuardBreach();
    return;
  }

  BeginDiagnosticDrawing();
  const FLOAT fx0 = FLOAT(box.x0), fy0 = FLOAT(box.y0), fW = FLOAT(slW), fH = FLOAT(slH);
  FillBox(fx0, fy0, fx0 + fW + 2.0f, fy0 + fH + 2.0f, 0x40000000);
  gfuDrawBorder3f(Box(fx0 + 0.5f, fy0 + 0.5f, fx0 + fW + 1.5f, fy0 + fH + 1.5f), 0xFFFFFF00, SOLID);

  // Puts the average at half height. With fH = 52 and an average of 60, a sample of 60 rises 25
  // pixels, 90 reaches the full 50, and 30 or less lies on the bottom line.
  const FLOAT fScale = ctPositive > 0 ? (fH - 2.0f) / fAvg : 0.0f;
  prf_aulFPSGraphVertices.PopAll();
  // Each column takes two words of position and one of colour. For 100 columns that is 300 words,
  // with the colours starting at word 200.
  ULONG* pul = prf_aulFPSGraphVertices.Push(3 * slW);
  FLOAT* pfPositions = reinterpret_cast<FLOAT*>(pul);
  ULONG* pulColors = pul + 2 * slW;
  // The newest sample is vertex 0 at the right edge; older ones follow to the left.
  for (SLONG c = slW - 1, k = 0; c >= 0; c--, k++) {
    const FLOAT v = Sample(k);
    FLOAT h = (v - fAvg * 0.5f) * fScale;
    if (!(h > 0.0f)) h = 0.0f;  // NaN too
    if (h > fH - 2.0f) h = fH - 2.0f;
    pfPositions[2 * k] = fx0 + FLOAT(c) + 1.0f;
    pfPositions[2 * k + 1] = fy0 + fH - h;
    // An empty column keeps a top byte of 0, unlike measured ones, which get 0xC0.
    pulColors[k] = v == 0.0f ? prfGetFPSColor(v) : (prfGetFPSColor(v) | 0xC0000000);
  }
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS_COL);
  // Both bindings point into the scratch array, so it must not grow or be emptied before the draw.
  // A strip of slW vertices has slW - 1 segments.
  _gfxBindVertexArray(GFU_SSI_POS, pfPositions, GFX_FLOAT2, slW * 8, 8);
  _gfxBindVertexArray(GFU_SSI_COL, pulColors, GFX_UBYTE4N, slW * 4, 4);
  _gfxDrawVertices(GFX_LINESTRIP, slW - 1, 0);
  // The vertices are given up next: they stay bound no longer.
  _gfxUnbindVertexBuffers();
  prf_aulFPSGraphVertices.PopAll();

  // Without a positive sample there is no range or average worth a label.
  if (ctPositive == 0) return;
  const SLONG slTH = TruncPixels(FLOAT(pfi->GetFont()->fnt_pixScrCellHeight) * pfi->fi_fScale);
  const SLONG slLeft = box.x0 + 2, slTop = box.y0 + 2, slBottom = box.y0 + slH - slTH;
  const SLONG slMiddle = (slTop + slBottom - slTH) / 2;
  const struct {
    FLOAT f;
    SLONG y;
  } alabels[] = {{fMax, slTop}, {fAvg, slMiddle}, {fMin, slBottom}};
  for (const auto& label : alabels) {
    gfuPutColorText3f(strPrintF("%1", strArg(DOUBLE(label.f), ".0f")).c_str(),
                      Vector3f{FLOAT(slLeft), FLOAT(label.y), 0.0f}, prfGetFPSColor(label.f) | 0xFF000000);
  }
}

void bmkShowProgress(CDrawPort* pdp) {
  if (!bmk_bRunning || pdp == nullptr || pdp->dp_pcvCanvas == nullptr) return;
  const CString strReport = bmkReport();
  if (strReport.Length() == 0) return;
  const CFontInstance* pfi = gfuGetCurrentFont();
  if (pfi == nullptr || pfi->GetFont() == nullptr) {
    corLogGuardBreach();
    return;
  }
  BeginDiagnosticDrawing();
  // Makes the given draw port current for the text only; the destructor ends this on return.
  CCurrentDrawPort cdp(pdp, TRUE);
  gfuPutColorText3f(strReport.c_str(), Vector3f{64.0f, 8.0f, 0.0f}, 0xFF7FFF7F);
}

void mdDeclareProfilerDisplay() {
  // Only the frame-rate switch carries the persistent flag; the other three are console settings
  // without it.
  MD_SETTING(prf_bShowFPS, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(prf_bShowFPSGraph, "BOOL", DIF_CONSOLE, "");
  MD_SETTING(prf_bShowGeomteryInfo, "BOOL", DIF_CONSOLE, "");
  MD_SETTING(prf_iLineOffset, "INDEX", DIF_CONSOLE, "");
}

}  // namespace DrovaneEngine
