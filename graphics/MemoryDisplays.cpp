// The memory overlays (free memory, memory consumption, data-type references) and the layout
// of every diagnostic display over a draw port.
#include <algorithm>
#include <cmath>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "graphics/DiagnosticDisplays.h"
#include "graphics/DrawUtil.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Text.h"
#include "startup/MemoryDebugging.h"

namespace DrovaneEngine {

namespace {

// The top byte is the alpha, as the shift by 24 in dbgShowReferences shows: 0x40 makes a box about
// a quarter opaque, in dark blue.
constexpr COLOR BOX_COLOR = 0x4000003F;
constexpr COLOR WHITE = 0xFFFFFFFF;

BOOL dbg_bFreeMemoryDrawn = FALSE;  // the box was drawn before (the blink clock runs)
Time dbg_tmLastBlink{0};
BOOL dbg_bBlinkPhase = FALSE;

// Restores the blink state only; dbg_slLowestFreeMemory is not touched here.
CResetHook _rhMemoryDisplays([] {
  dbg_bFreeMemoryDrawn = FALSE;
  dbg_tmLastBlink = Time{0};
  dbg_bBlinkPhase = FALSE;
});

// Depth and alpha tests go off so that the scene cannot cut into the overlay, and blending lets
// the box's alpha show. The old state is not restored.
void BeginDiagnosticDrawing() {
  _gfxDisableAlphaTest();
  _gfxDisableDepthBuffer();
  gfuBlendType(GFU_BT_TRANSLUCENT);
}

void DrawBox(SLONG x0, SLONG y0, SLONG x1, SLONG y1) {
  gfuGradient3f(Box3f{FLOAT(x0), FLOAT(y0), 0.0f, FLOAT(x1), FLOAT(y1), 0.0f}, BOX_COLOR, BOX_COLOR,
                BOX_COLOR, BOX_COLOR);
}
void Text(const CString& str, SLONG x, SLONG y, COLOR col) {
  gfuPutColorText3f(str.c_str(), Vector3f{FLOAT(x), FLOAT(y), 0.0f}, col);
}
// Cuts toward zero. Converting an out-of-range FLOAT to an integer is undefined, so such values
// give 0; a NaN fails both comparisons and gives 0 too.
SLONG Trunc(FLOAT f) { return f > -1.0e9f && f < 1.0e9f ? SLONG(f) : 0; }
SLONG Width(const char* str) { return Trunc(gfuGetStringWidth(str)); }
// A text right-aligned at a column edge.
void TextRight(const CString& str, SLONG xRight, SLONG y, COLOR col) {
  // Adding 0.5 before the cut rounds the width to the nearest pixel: 41.6 becomes 42, so the text
  // starts at xRight - 42.
  Text(str, xRight - Trunc(gfuGetStringWidth(str.c_str()) + 0.5f), y, col);
}
// Negative counts show as 0; 2621440 bytes give 2.5.
DOUBLE MB(DOUBLE dBytes) { return DOUBLE(FLOAT(std::max(dBytes, 0.0) * (1.0 / 1048576.0))); }
DOUBLE KB(DOUBLE dBytes) { return DOUBLE(FLOAT(std::max(dBytes, 0.0) * (1.0 / 1024.0))); }

// The current font's line height in pixels; 0 (with the caller's guard breach) without a font.
SLONG LineHeight() {
  CFontInstance* pfi = gfuGetCurrentFont();
  if (pfi == nullptr || pfi->GetFont() == nullptr) return 0;
  return Trunc(gfuGetStringHeight(""));
}

}  // namespace

// Here x is the right edge of the box and y its top. The text is measured first, because the box
// must be drawn beneath it and fit its widest line.
void dbgShowFreeMemory(SLONG x, SLONG y) {
  if (!dbg_bShowFreeMemory) return;
  CFontInstance* pfi = gfuGetCurrentFont();
  if (pfi == nullptr || pfi->GetFont() == nullptr) {
    corLogGuardBreach();
    return;
  }
  const CMemSizeInfo msi = memGetMemSizeInfo();
  // Mode 2 counts the application's bytes, any other nonzero mode the arena plus the mapped bytes.
  // The sum is made in DOUBLE so that it cannot wrap as an integer.
  const DOUBLE dAlloc = dbg_bShowFreeMemory == 2 ? DOUBLE(msi.msi_ulApplication)
                                                 : DOUBLE(msi.msi_ulArena) + DOUBLE(msi.msi_ulMappedBytes);
  const SLONG slFree = memGetFreeMemory();
  // The "Peak" line shows this minimum, the free memory at the highest use seen; this function
  // samples it only while the display is on.
  if (slFree <= dbg_slLowestFreeMemory) dbg_slLowestFreeMemory = slFree;
  if (!dbg_bFreeMemoryDrawn) {
    dbg_bFreeMemoryDrawn = TRUE;
    dbg_tmLastBlink = Time{0};
  }
  const Time tmNow = timUptimeNow();
  // The phase flips at most once per call, so frames longer than 0.35 s flip it on each draw.
  if (tmNow - dbg_tmLastBlink > Time::FromSeconds(0.35f)) {
    dbg_tmLastBlink = tmNow;
    dbg_bBlinkPhase = !dbg_bBlinkPhase;
  }
  const DOUBLE dFree = MB(DOUBLE(slFree)), dPeak = MB(DOUBLE(dbg_slLowestFreeMemory));
  // Only a value below 2.5 MB blinks, between white and yellow: 2.4 alternates, 2.5 stays white.
  const COLOR colFree = dbg_bBlinkPhase && dFree < 2.5 ? 0xFFFFFF3F : WHITE;
  const COLOR colPeak = dbg_bBlinkPhase && dPeak < 2.5 ? 0xFFFFFF3F : WHITE;
  BeginDiagnosticDrawing();
  const CString astr[4] = {strPrintF("Free: %1 MB", strArg(dFree, ".2f")),
                           strPrintF("Peak: %1 MB", strArg(dPeak, ".2f")),
                           strPrintF("Alloc: %1 MB", strArg(MB(dAlloc), ".2f")),
                           strPrintF("Extern: %1 MB", strArg(MB(DOUBLE(msi.msi_ulExternal)), ".2f"))};
  const COLOR acol[4] = {colFree, colPeak, WHITE, WHITE};
  FLOAT fWidest = 0.0f, fHeights = 0.0f;
  SLONG aslHeight[4];
  for (INDEX i = 0; i < 4; i++) {
    const Vector2f v = gfuGetTextRect(astr[i].c_str());
    fWidest = std::max(fWidest, v.x);
    fHeights += v.y;
    aslHeight[i] = Trunc(v.y);
  }
  const SLONG slW = Trunc(fWidest + 10.0f), slH = Trunc(fHeights + 12.0f);
  const SLONG slLeft = x - slW;
  DrawBox(slLeft, y, slLeft + slW, y + slH);
  const SLONG ay[4] = {y + 3, y + aslHeight[0] + 5, y + aslHeight[0] + aslHeight[1] + 5,
                       y + aslHeight[0] + aslHeight[1] + aslHeight[2] + 5};
  for (INDEX i = 0; i < 4; i++) Text(astr[i], slLeft + 5, ay[i], acol[i]);
}

void dbgShowMemConsumption(SLONG x, SLONG y) {
  if (!dbg_bShowMemConsumption) return;
  BeginDiagnosticDrawing();
  const SLONG h = LineHeight();
  // Columns are sized from fixed strings of zeros rather than the values, so they stay put while
  // the numbers change.
  const SLONG a = Width("00000000000000"), b = a, c = Width("0000000000000000000000000000");
  if (h <= 0 || a <= 0) {
    corLogGuardBreach();
    return;
  }
  const SLONG t = a + b + c + 2;
  // The right edge works out to x + 5. The factor 5 in the height is the number of entries in
  // arows and must change with it.
  DrawBox(x - t - 5, y, x - t - 5 + t + 10, y + 5 * h + 10);
  const CMemSizeInfo msi = memGetMemSizeInfo();
  const struct {
    const char* strLabel;
    ULONG ulBytes;
  } arows[] = {{"Allocated by app [B(KB)]:", msi.msi_ulApplication},
               {"Arena [B(KB)]:", msi.msi_ulArena},
               {"Arena (used) [B(KB)]:", msi.msi_ulInUse},
               {"Arena (free) [B(KB)]:", msi.msi_ulFree},
               {"Mmaped size [B(KB)]:", msi.msi_ulMappedBytes}};
  SLONG yRow = y + 5;
  for (const auto& row : arows) {
    Text(row.strLabel, x - a - 1 - c - b, yRow, WHITE);
    TextRight(strPrintF("%1", row.ulBytes), x - a - 1, yRow, WHITE);
    TextRight(strPrintF("(%1)", strArg(KB(DOUBLE(row.ulBytes)), ".2f")), x, yRow, WHITE);
    yRow += h;
  }
}

void dbgShowReferences(SLONG x, SLONG y) {
  if (!dbg_bShowReferences) return;
  gfuBlendType(GFU_BT_TRANSLUCENT);
  const SLONG h = LineHeight();
  const SLONG a = Width("00000000000"), b = a, c = a, d = Width("0000000000000000000000000000");
  if (h <= 0 || a <= 0) {
    corLogGuardBreach();
    return;
  }
  // The table is rebuilt on every call: emptied, filled with a window of 10 seconds, then sorted,
  // before its row count sizes the box.
  dbg_adraShownTypes.PopAll();
  dbgAnalyzeDataTypeReferences(dbg_adraShownTypes, Time::FromSeconds(10.0f));
  dbgSortDataTypeReferences(dbg_adraShownTypes);
  // The first three are right edges, xName is a left edge. With a, b and c at 80 and d at 200 they
  // are x, x - 81, x - 162 and x - 442.
  const SLONG xArrRef = x, xRef = x - a - 1, xAge = x - a - 1 - b - 1, xName = x - a - 1 - b - 1 - c - d;
  const SLONG t = a + b + c + d + 3;
  const COLOR colHeading = 0xFFFFFF00;
  TextRight("ArrRef", xArrRef, y + 5, colHeading);
  TextRight("Ref", xRef, y + 5, colHeading);
  TextRight("Age", xAge, y + 5, colHeading);
  Text("DataType Name", xName, y + 5, colHeading);
  const INDEX ctRows = dbg_adraShownTypes.Count();
  // The extra row is the heading, so an empty table still gets a box one line high plus margins.
  DrawBox(x - t - 5, y, x - t - 5 + t + 10, y + (ctRows + 1) * h + 10);
  const Time tmNow = timUptimeNow();
  SLONG yRow = y + h + 5;
  for (INDEX i = 0; i < ctRows; i++) {
    const CDataTypeReferencesAnalyses& dra = dbg_adraShownTypes[i];
    ULONG ulAlpha = 0xFF;
    if (!dra.dra_bMarked) {
      // A row fades out during its last second in the table.
      const DOUBLE dAge = (tmNow - dra.dra_tmChanged).GetSecondsD();
      if (dAge > 9.0 && dAge <= 10.0) {
        // An age of 9.25 s gives 0.75 * 255 = 191.25, so alpha 191. Marked rows and ages outside
        // this second keep 255.
        ulAlpha = ULONG(std::lround(std::clamp((10.0 - dAge) * 255.0, 0.0, 255.0)));
      }
    }
    // Both base colors have a zero top byte, so the alpha can be OR-ed in; marked rows are cyan,
    // the others white.
    const COLOR col = (dra.dra_bMarked ? 0x0000FFFF : 0x00FFFFFF) | (ulAlpha << 24);
    TextRight(strPrintF("%1", dra.dra_ctArrays), xArrRef, yRow, col);
    TextRight(strPrintF("%1", dra.dra_ctObjects), xRef, yRow, col);
    TextRight(strPrintF("%1", dra.dra_iAge), xAge, yRow, col);
    Text(strConvertIDToString(dra.dra_idName), xName, yRow, col);
    yRow += h;
  }
}

// Lays the displays out from the size of pdp, while gfuOrtho works on the current draw port, so
// pdp should be the current one. Each display draws with the font set just before it.
void dbgShowDebugInfo(const CDrawPort* pdp, CFontInstance& fi1, CFontInstance& fi2, CFontInstance& fi3) {
  if (pdp == nullptr) return;
  CFontInstance* pfiOld = gfuGetCurrentFont();
  const SLONG W = pdp->GetWidth(), H = pdp->GetHeight();
  gfuOrtho();
  gfuSetCurrentFont(&fi1);
  prfShowFPS(W - 100, 40);
  gfuSetCurrentFont(&fi2);
  // On a 1920 by 1080 draw port this box is 960, 720 to 1880, 900.
  prfShowFPSGraph(Box2l{W / 2, 2 * H / 3, W - 40, 5 * H / 6});
  gfuSetCurrentFont(&fi3);
  prfShowProfiler(Box2l{40, 40, 520, H - 40});
  prfShowGeometryInfo(W - 200, H / 2);
  gfuSetCurrentFont(&fi1);
  dbgShowFreeMemory(W - 80, 60);
  gfuSetCurrentFont(&fi2);
  dbgShowMemConsumption(W - 20, 60);
  dbgShowReferences(W - 20, 140);
  // Without this the caller's later text would be drawn with fi2.
  gfuSetCurrentFont(pfiOld);
}

}  // namespace DrovaneEngine
