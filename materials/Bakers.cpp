// The baker base, the array baker, the colour, texture, gradient and mixing bakers, and their
// declarations.
#include "materials/Bakers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/Bitmap.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// T has to be the object's most derived class: a class derived from T without its own Clone would
// come back as a plain T. Copy always finds its own type here, so the assignment operator does the
// real work, including the cloning of owned bakers. The new object belongs to the caller.
template <class T>
CObject* CloneOf(const T* p) {
  T* pNew = tbNewBaker<T>();
  pNew->Copy(p);
  return pNew;
}

// Each channel of col times the same channel of the tint, over 128, capped at 255.
COLOR TintPixel(COLOR col, COLOR colTint) {
  // A tint channel of 0x80 leaves the source as it is, 0x40 halves it (200 gives 100), and 0xFF
  // nearly doubles it: 200 * 255 >> 7 is 398, which the cap brings to 255. Without the cap the
  // excess would spill into the next channel's bits.
  COLOR colResult = 0;
  for (INDEX iShift = 0; iShift < 32; iShift += 8) {
    const ULONG c = (col >> iShift) & 0xFF;
    const ULONG t = (colTint >> iShift) & 0xFF;
    colResult |= std::min<ULONG>(255, (c * t) >> 7) << iShift;
  }
  return colResult;
}

// The channel that a swizzle character names, as its shift in the pixel word; -1 for none.
INDEX ChannelShift(char ch) {
  switch (ch) {
    case 'A':
    case 'a':
      return 24;
    case 'R':
    case 'r':
      return 16;
    case 'G':
    case 'g':
      return 8;
    case 'B':
    case 'b':
      return 0;
    default:
      return -1;
  }
}

// Shifts of the red, green, blue and alpha channels: the order the strings list them in.
constexpr INDEX _aiStringOrderShift[4] = {16, 8, 0, 24};

// The nearest integer to opacity x 255, within 0..255 (NaN counts as 0).
SLONG OpacityByte(FLOAT fOpacity) {
  const FLOAT f = fOpacity * 255.0f;
  // Written as a negated comparison so that NaN, for which every comparison is false, also ends
  // here. Both range tests come before the cast because converting a float outside the integer's
  // range is undefined.
  if (!(f > 0.0f)) return 0;
  if (f >= 255.0f) return 255;
  return SLONG(std::nearbyint(f));
}

// The string, or its default when it is not exactly 4 characters long.
const char* FourOrDefault(const CString& str, const char* strDefault) {
  // The pointer may lead into str itself, so it is good only while that string lives unchanged.
  return str.Length() == 4 ? str.c_str() : strDefault;
}

// ---- Progress state ----

DOUBLE SteadySeconds() {
  // A steady clock is not moved by changes of the system time. Its zero point is arbitrary, so
  // only differences between two readings mean anything.
  return std::chrono::duration<DOUBLE>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// The line goes in as an argument and not as the format, since progress lines contain percent
// signs of their own.
void ConsolePrint(const char* strLine) { conInfoF("%1\n", strLine); }

// The record of the one bake that reports at a time. The base and span place the part now running
// within the whole bake, as fractions: 0 and 1 stand for all of it, 0.5 and 0.25 for the stretch
// from 50% to 75%.
struct CProgressState {
  BOOL ps_bActive = FALSE;
  CString ps_strTarget;
  PIX ps_pixWidth = 0, ps_pixHeight = 0;
  DOUBLE ps_tmStart = 0.0, ps_tmLastPrint = 0.0;
  BOOL ps_bPrinted = FALSE;
  FLOAT ps_fBase = 0.0f, ps_fSpan = 1.0f;
};
CProgressState _tb_ps;
DOUBLE (*_tb_pfnClock)() = &SteadySeconds;
void (*_tb_pfnPrint)(const char*) = &ConsolePrint;

// Also drops a replaced clock or printer, so everything is back to its initial values afterwards.
void ResetBakeProgress() {
  _tb_ps = CProgressState();
  _tb_pfnClock = &SteadySeconds;
  _tb_pfnPrint = &ConsolePrint;
}
CResetHook _rhBakeProgress(&ResetBakeProgress);

}  // namespace

// Only the caller that gets TRUE may call tbEndBakeProgress. The end routine cannot tell who calls
// it, so a nested bake that ended the progress would close its parent's record.
BOOL tbBeginBakeProgress(const char* strTarget, PIX pixWidth, PIX pixHeight) {
  if (_tb_ps.ps_bActive) return FALSE;  // a bake inside a bake reports through its parent
  _tb_ps = CProgressState();
  _tb_ps.ps_bActive = TRUE;
  _tb_ps.ps_strTarget = strTarget;
  _tb_ps.ps_pixWidth = pixWidth;
  _tb_ps.ps_pixHeight = pixHeight;
  _tb_ps.ps_tmStart = _tb_pfnClock();
  return TRUE;
}

void tbEndBakeProgress(BOOL bAlways) {
  if (!_tb_ps.ps_bActive) return;
  const DOUBLE tmElapsed = _tb_pfnClock() - _tb_ps.ps_tmStart;
  // A bake that has printed a percentage always gets its closing line too; a quick one stays
  // silent unless bAlways is set.
  if (bAlways || _tb_ps.ps_bPrinted || tmElapsed >= 1.0) {
    char achSeconds[32];
    // The clamp bounds the text: 1e9 prints as 12 characters, well within the buffer, and a clock
    // that ran backwards shows 0.0.
    std::snprintf(achSeconds, sizeof(achSeconds), "%.1f", std::clamp(tmElapsed, 0.0, 1e9));
    _tb_pfnPrint(strPrintF("Baked %1 %2x%3 in %4 s", _tb_ps.ps_strTarget, _tb_ps.ps_pixWidth,
                           _tb_ps.ps_pixHeight, achSeconds)
                     .c_str());
  }
  // Clears the active flag, which lets the next tbBeginBakeProgress succeed.
  _tb_ps = CProgressState();
}

// Cheap enough to call after every row: nothing is printed in the first second of a bake, and
// after that at most one line a second. Without an active bake it does nothing, so bakers can call
// it unconditionally.
void tbReportBakeRows(PIX ctDone, PIX ctRows) {
  if (!_tb_ps.ps_bActive || ctRows <= 0) return;
  const DOUBLE tmNow = _tb_pfnClock();
  if (tmNow - _tb_ps.ps_tmStart < 1.0) return;
  if (_tb_ps.ps_bPrinted && tmNow - _tb_ps.ps_tmLastPrint < 1.0) return;
  // Maps the rows of the current part onto the whole bake. With base 0.5 and span 0.5, 25 of 100
  // rows give 0.5 + 0.5 * 0.25 = 0.625, printed as 62%.
  const FLOAT fShare =
      _tb_ps.ps_fBase + _tb_ps.ps_fSpan * FLOAT(std::clamp<PIX>(ctDone, 0, ctRows)) / FLOAT(ctRows);
  const INDEX iPercent = std::clamp<INDEX>(INDEX(fShare * 100.0f), 0, 100);
  _tb_pfnPrint(strPrintF("Baking %1 %2x%3: %4%%", _tb_ps.ps_strTarget, _tb_ps.ps_pixWidth,
                         _tb_ps.ps_pixHeight, iPercent)
                   .c_str());
  _tb_ps.ps_bPrinted = TRUE;
  _tb_ps.ps_tmLastPrint = tmNow;
}

// Narrows the current stretch to fFrom..fTo of itself until the object is destroyed. Parts nest:
// inside a part covering 0.5 to 1, a part from 0.5 to 1 gets base 0.75 and span 0.25. They must
// end in the reverse order of their creation, as local variables do, because each restores the
// values it found.
CBakeProgressPart::CBakeProgressPart(FLOAT fFrom, FLOAT fTo)
    : bpp_fOldBase(_tb_ps.ps_fBase), bpp_fOldSpan(_tb_ps.ps_fSpan) {
  _tb_ps.ps_fBase = bpp_fOldBase + bpp_fOldSpan * fFrom;
  _tb_ps.ps_fSpan = bpp_fOldSpan * (fTo - fFrom);
}
CBakeProgressPart::~CBakeProgressPart() {
  _tb_ps.ps_fBase = bpp_fOldBase;
  _tb_ps.ps_fSpan = bpp_fOldSpan;
}

// Null brings back the default. Change the clock between bakes only: the start time of a running
// bake was read from the old clock and would be compared with the new one.
void tbSetBakeClock(DOUBLE (*pfnClock)()) { _tb_pfnClock = pfnClock != nullptr ? pfnClock : &SteadySeconds; }
void tbSetBakePrinter(void (*pfnPrint)(const char*)) {
  _tb_pfnPrint = pfnPrint != nullptr ? pfnPrint : &ConsolePrint;
}

// Counts the pixels of all planes and layers; one dimension of zero or less makes the whole count
// 0. Each factor is widened before multiplying, since 65536 x 65536 alone already exceeds 32 bits.
SQUAD CBakingInterface::GetPixelCount() const {
  if (bi_pixWidth <= 0 || bi_pixHeight <= 0 || bi_ctPlanes <= 0 || bi_ctLayers <= 0) return 0;
  return SQUAD(bi_pixWidth) * SQUAD(bi_pixHeight) * SQUAD(bi_ctPlanes) * SQUAD(bi_ctLayers);
}

void tbDeleteBaker(CTextureBaker* ptb) {
  if (ptb == nullptr) return;
  // The data type and the start of the block must be fetched while the object is still whole, as
  // both need its dynamic type. The cast to void* gives the address of the most derived object,
  // which is what has to be freed even if the CTextureBaker part does not lie at its start.
  CDataType* pdt = ptb->mdGetDataType();
  void* pBlock = dynamic_cast<void*>(ptb);
  memPreDeleteRC_internal(ptb, pdt);
  ptb->~CTextureBaker();
  memDelete_internal(pBlock);
  // Takes only the type, because the object is gone by now.
  memPostDeleteRC_internal(pdt);
}

CTextureBaker* tbCloneBaker(const CTextureBaker* ptb) {
  // The downcast relies on every baker's Clone returning a baker. The caller owns the copy.
  return ptb != nullptr ? static_cast<CTextureBaker*>(ptb->Clone()) : nullptr;
}

void tbFillPixels(CBakingInterface& bi, COLOR col) {
  if (bi.bi_pulPixels == nullptr) return;
  // Covers every plane and layer, not just the first image; a count of 0 writes nothing.
  std::fill_n(bi.bi_pulPixels, size_t(bi.GetPixelCount()), col);
}

// ---- Array ----

CArrayBaker::CArrayBaker(const CArrayBaker& ab) : CTextureBaker(ab) {
  // Null entries are copied as null, so each baker keeps its index.
  for (INDEX i = 0; i < ab.tb_ctbBakers.Count(); i++) {
    tb_ctbBakers.Add(tbCloneBaker(const_cast<CArrayBaker&>(ab).tb_ctbBakers[i]));
  }
}

CArrayBaker& CArrayBaker::operator=(const CArrayBaker& ab) {
  if (this != &ab) {
    // Clone first: the source may be one of our own bakers' owners.
    CDynamicContainer<CTextureBaker> ctbNew;
    for (INDEX i = 0; i < ab.tb_ctbBakers.Count(); i++) {
      ctbNew.Add(tbCloneBaker(const_cast<CArrayBaker&>(ab).tb_ctbBakers[i]));
    }
    for (INDEX i = 0; i < tb_ctbBakers.Count(); i++) {
      tbDeleteBaker(tb_ctbBakers[i]);
    }
    tb_ctbBakers.Clear();
    for (INDEX i = 0; i < ctbNew.Count(); i++) {
      // The clones pass to this array, whose destructor will delete them.
      tb_ctbBakers.Add(ctbNew[i]);
    }
  }
  return *this;
}

CArrayBaker::~CArrayBaker() {
  for (INDEX i = 0; i < tb_ctbBakers.Count(); i++) {
    tbDeleteBaker(tb_ctbBakers[i]);
  }
  tb_ctbBakers.Clear();
}

void CArrayBaker::Copy(const CObject* pobjSource) {
  // A null source or one of an unrelated class fails the cast and leaves this baker unchanged.
  if (const auto* p = dynamic_cast<const CArrayBaker*>(pobjSource)) *this = *p;
}
CObject* CArrayBaker::Clone() const { return CloneOf(this); }

// All bakers write to the same buffer in list order, so a later one works on top of what the
// earlier ones left there.
void CArrayBaker::Bake(CBakingInterface& bi) {
  const INDEX ct = tb_ctbBakers.Count();
  for (INDEX i = 0; i < ct; i++) {
    if (tb_ctbBakers[i] == nullptr) continue;
    // Each entry gets an equal share of the progress, null ones included: the third of four covers
    // 0.5 to 0.75.
    CBakeProgressPart bpp(FLOAT(i) / FLOAT(ct), FLOAT(i + 1) / FLOAT(ct));
    tb_ctbBakers[i]->Bake(bi);
  }
}

// ---- Colour ----

void CTextureBakerSimpleColor::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CTextureBakerSimpleColor*>(pobjSource)) *this = *p;
}
CObject* CTextureBakerSimpleColor::Clone() const { return CloneOf(this); }
void CTextureBakerSimpleColor::Bake(CBakingInterface& bi) { tbFillPixels(bi, tb_colColor); }

// ---- Texture ----

void CTextureBakerSimpleTexture::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CTextureBakerSimpleTexture*>(pobjSource)) *this = *p;
}
CObject* CTextureBakerSimpleTexture::Clone() const { return CloneOf(this); }

void CTextureBakerSimpleTexture::Bake(CBakingInterface& bi) {
  if (bi.bi_pulPixels == nullptr || bi.bi_pixWidth <= 0 || bi.bi_pixHeight <= 0) return;
  CTexture* ptex = tb_ptxTexture.Get();
  const ULONG* pulSource = nullptr;
  PIX pixSrcWidth = 0, pixSrcHeight = 0;
  if (ptex != nullptr && ptex->GetWidth() > 0 && ptex->GetHeight() > 0) {
    pixSrcWidth = ptex->GetWidth();
    pixSrcHeight = ptex->GetHeight();
    pulSource = ptex->GetContent(TRUE);
  }
  // A source that gives no pixels (an invalid shape, no memory) counts as no source: the
  // target then takes the tint colour rather than whatever the buffer held.
  if (pulSource == nullptr) {
    tbFillPixels(bi, tb_colColor);
    return;
  }
  // Resampling fills the target first, and the tint is then applied in place to the target's
  // pixels, so the texture's own content is not altered.
  bmpResampleBitmap(pulSource, bi.bi_pulPixels, pixSrcWidth, pixSrcHeight, tb_fStretchU, tb_fStretchV,
                    bi.bi_pixWidth, bi.bi_pixHeight);
  const SQUAD ct = SQUAD(bi.bi_pixWidth) * bi.bi_pixHeight;
  for (SQUAD i = 0; i < ct; i++) {
    bi.bi_pulPixels[i] = TintPixel(bi.bi_pulPixels[i], tb_colColor);
  }
}

// ---- Gradient ----

void CGradientBaker::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CGradientBaker*>(pobjSource)) *this = *p;
}
CObject* CGradientBaker::Clone() const { return CloneOf(this); }

// The gradient runs down the rows, and noise moves each pixel's position along it. With a height
// of 4 the undisturbed rows sit at 0, 0.25, 0.5 and 0.75, so the last row does not reach the
// gradient's end by itself.
void CGradientBaker::Bake(CBakingInterface& bi) {
  // Has to come before the first rtGetTextureRandom in the loop below.
  rtAssureRandomTextureAccess();
  if (bi.bi_pulPixels == nullptr || bi.bi_pixWidth <= 0 || bi.bi_pixHeight <= 0) return;
  const PIX w = bi.bi_pixWidth, h = bi.bi_pixHeight;
  CTexture* ptxNoise = tb_ptxNoiseTexture.Get();
  for (PIX y = 0; y < h; y++) {
    const FLOAT fV = FLOAT(y) / FLOAT(h);
    ULONG* pulRow = bi.bi_pulPixels + SQUAD(y) * w;
    for (PIX x = 0; x < w; x++) {
      const FLOAT n = rtGetTextureRandom(FLOAT(x) / FLOAT(w), fV, 0.0f, tb_fDisplaceStretch, ptxNoise);
      // Noise of 0.5 means no shift, so the displacement works both ways: at fV 0.5 with
      // tb_fDisplace 0.2, noise of 1 gives 0.6 and noise of 0 gives 0.4.
      FLOAT fRatio = fV + (n - 0.5f) * tb_fDisplace;
      // NaN (from a NaN displacement) takes the gradient's beginning.
      fRatio = fRatio > 0.0f ? std::min(fRatio, 1.0f) : 0.0f;
      pulRow[x] = tb_grGradient.GetColor(fRatio);
    }
    tbReportBakeRows(y + 1, h);
  }
}

// ---- Mixing ----

COLOR tbSwizzlePixel(COLOR col, const char* strSwizzle) {
  // The position in the string selects the target channel, in the order red, green, blue, alpha,
  // and the character names the source channel. "BGRA" turns 0xFF102030 into 0xFF302010. A
  // character that names no channel leaves its target at 0. Four characters are read, so the
  // string must have at least that many.
  COLOR colResult = 0;
  for (INDEX k = 0; k < 4; k++) {
    const INDEX iSrc = ChannelShift(strSwizzle[k]);
    if (iSrc < 0) continue;
    colResult |= ((col >> iSrc) & 0xFF) << _aiStringOrderShift[k];
  }
  return colResult;
}

COLOR tbMaskWord(const char* strMask) {
  // Builds 0xFF in each channel marked '1' or '+' and 0 for any other character: "1110" gives
  // 0x00FFFFFF, which protects alpha. Like the swizzle, it reads four characters.
  COLOR colMask = 0;
  for (INDEX k = 0; k < 4; k++) {
    if (strMask[k] == '1' || strMask[k] == '+') colMask |= COLOR(0xFF) << _aiStringOrderShift[k];
  }
  return colMask;
}

// Blending and the two plain texture modes return at once. The others work in two steps: i is made
// from b and a constant colour weighted by the opacity t (0..255), then i is combined with a
// channel by channel.
COLOR tbMixPixels(MixTexturesMode eMode, COLOR a, COLOR b, SLONG t) {
  COLOR i = 0;
  switch (eMode) {
    case MTM_BLEND:
      return colLerpL(a, b, t);
    case MTM_SHADE:
      // 0x7F is close to neutral for the shade formula: 200 * 127 >> 7 is 198. The constants for
      // adding and multiplying are chosen alike: 0 adds nothing to a colour channel, and 255 * 200
      // >> 8 is 199.
      i = colLerpL(b, 0xFF7F7F7F, 255 - t);
      break;
    case MTM_ADD:
      i = colLerpL(b, 0xFF000000, 255 - t);
      break;
    case MTM_MULTIPLY:
    case MTM_GRAYFADE:
      i = colLerpL(b, 0xFFFFFFFF, 255 - t);
      break;
    case MTM_TEXTURE_2:
      return b;
    default:  // MTM_TEXTURE_1 and values outside the enumeration
      return a;
  }
  COLOR colResult = 0;
  for (INDEX iShift = 0; iShift < 32; iShift += 8) {
    const SLONG ca = SLONG((a >> iShift) & 0xFF);
    const SLONG ci = SLONG((i >> iShift) & 0xFF);
    SLONG c = 0;
    switch (eMode) {
      case MTM_SHADE:
        c = std::min<SLONG>(255, (ci * ca) >> 7);
        break;
      case MTM_ADD:
        c = std::min<SLONG>(255, ca + ci);
        break;
      case MTM_MULTIPLY:
        c = (ci * ca) >> 8;
        break;
      default:  // MTM_GRAYFADE: toward middle grey by i
        // The difference may be negative, which is why the channels are signed here. With ca 200
        // and ci 128 the step is -72 * 128 >> 8 = -36, giving 164.
        c = ca + (((128 - ca) * ci) >> 8);
        break;
    }
    colResult |= COLOR(c & 0xFF) << iShift;
  }
  return colResult;
}

// The two child bakers are cloned, never shared, because each mixing baker deletes its own in the
// destructor.
CTextureBakerMixTextures::CTextureBakerMixTextures(const CTextureBakerMixTextures& mt)
    : CTextureBaker(mt),
      tb_mtmMixMode(mt.tb_mtmMixMode),
      tb_fOpacity(mt.tb_fOpacity),
      tb_strSwizzle1(mt.tb_strSwizzle1),
      tb_strSwizzle2(mt.tb_strSwizzle2),
      tb_strMask(mt.tb_strMask),
      tb_ptbTextureBaker1(tbCloneBaker(mt.tb_ptbTextureBaker1)),
      tb_ptbTextureBaker2(tbCloneBaker(mt.tb_ptbTextureBaker2)) {}

CTextureBakerMixTextures& CTextureBakerMixTextures::operator=(const CTextureBakerMixTextures& mt) {
  if (this != &mt) {
    CTextureBaker* ptb1 = tbCloneBaker(mt.tb_ptbTextureBaker1);
    CTextureBaker* ptb2 = tbCloneBaker(mt.tb_ptbTextureBaker2);
    tbDeleteBaker(tb_ptbTextureBaker1);
    tbDeleteBaker(tb_ptbTextureBaker2);
    tb_ptbTextureBaker1 = ptb1;
    tb_ptbTextureBaker2 = ptb2;
    tb_mtmMixMode = mt.tb_mtmMixMode;
    tb_fOpacity = mt.tb_fOpacity;
    tb_strSwizzle1 = mt.tb_strSwizzle1;
    tb_strSwizzle2 = mt.tb_strSwizzle2;
    tb_strMask = mt.tb_strMask;
  }
  return *this;
}

CTextureBakerMixTextures::~CTextureBakerMixTextures() {
  tbDeleteBaker(tb_ptbTextureBaker1);
  tbDeleteBaker(tb_ptbTextureBaker2);
}

void CTextureBakerMixTextures::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CTextureBakerMixTextures*>(pobjSource)) *this = *p;
}
CObject* CTextureBakerMixTextures::Clone() const { return CloneOf(this); }

void CTextureBakerMixTextures::Bake(CBakingInterface& bi) {
  const SQUAD ct = bi.GetPixelCount();
  // Stops before either child runs, so the children are only ever given a buffer with pixels in
  // it.
  if (bi.bi_pulPixels == nullptr || ct == 0) return;
  // First result in the caller's buffer.
  if (tb_ptbTextureBaker1 != nullptr) {
    CBakeProgressPart bpp(0.0f, 0.5f);
    tb_ptbTextureBaker1->Bake(bi);
  } else {
    // A missing baker counts as opaque red, here and for the second input.
    tbFillPixels(bi, 0xFFFF0000);
  }
  // Second result in a buffer of the same shape.
  CBakingInterface bi2 = bi;
  // The allocator takes a signed 32-bit size, so the bytes are computed in 64 bits and checked
  // before narrowing. At 4 bytes a pixel the limit is 536870911 pixels.
  const SQUAD sqBytes = ct * SQUAD(sizeof(ULONG));
  if (sqBytes > 0x7FFFFFFF) return;  // beyond what one block can hold: keep the first result
  bi2.bi_pulPixels = static_cast<ULONG*>(memMAlloc(SLONG(sqBytes)));
  if (bi2.bi_pulPixels == nullptr) return;
  if (tb_ptbTextureBaker2 != nullptr) {
    CBakeProgressPart bpp(0.5f, 1.0f);
    tb_ptbTextureBaker2->Bake(bi2);
  } else {
    tbFillPixels(bi2, 0xFFFF0000);
  }
  const char* strSwizzle1 = FourOrDefault(tb_strSwizzle1, "RGBA");
  const char* strSwizzle2 = FourOrDefault(tb_strSwizzle2, "RGBA");
  const COLOR colMask = tbMaskWord(FourOrDefault(tb_strMask, "1111"));
  const SLONG t = OpacityByte(tb_fOpacity);
  ULONG* pul = bi.bi_pulPixels;
  const ULONG* pul2 = bi2.bi_pulPixels;
  for (SQUAD i = 0; i < ct; i++) {
    const COLOR a = pul[i];
    const COLOR r =
        tbMixPixels(tb_mtmMixMode, tbSwizzlePixel(a, strSwizzle1), tbSwizzlePixel(pul2[i], strSwizzle2), t);
    // Masked-out channels keep the first baker's value as it was before swizzling, since a is the
    // untouched pixel.
    pul[i] = (r & colMask) | (a & ~colMask);
  }
  memFree(bi2.bi_pulPixels);
}

// ---- Declarations ----

void mdDeclareTextureBaker() {
  // Makes repeated calls harmless, so each derived baker's declaration can call this one first and
  // be sure its base exists.
  if (mdIsDeclared(CTextureBaker::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CTextureBaker, "CTextureBaker", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
}

void mdDeclareArrayBaker() {
  if (mdIsDeclared(CArrayBaker::md_pdtDataType)) return;
  mdDeclareTextureBaker();
  MD_BEGIN_CLASS(CArrayBaker, "CArrayBaker", 1, "CTextureBaker", 0);
  MD_DISPLAY_NAME("Array");
  MD_MEMBER(tb_ctbBakers, "CDynamicContainer<CTextureBaker>", "Bakers", "1", 0x2035);
  MD_END_CLASS();
}

void mdDeclareTextureBakerSimpleColor() {
  if (mdIsDeclared(CTextureBakerSimpleColor::md_pdtDataType)) return;
  mdDeclareTextureBaker();
  MD_BEGIN_CLASS(CTextureBakerSimpleColor, "CTextureBakerSimpleColor", 1, "CTextureBaker", 0);
  MD_DISPLAY_NAME("Color");
  MD_MEMBER(tb_colColor, "COLOR", "Color", "1", 0);
  MD_END_CLASS();
}

void mdDeclareTextureBakerSimpleTexture() {
  if (mdIsDeclared(CTextureBakerSimpleTexture::md_pdtDataType)) return;
  mdDeclareTextureBaker();
  MD_BEGIN_CLASS(CTextureBakerSimpleTexture, "CTextureBakerSimpleTexture", 1, "CTextureBaker", 0);
  MD_DISPLAY_NAME("Texture");
  MD_MEMBER(tb_colColor, "COLOR", "Color", "1", 0);
  MD_MEMBER(tb_ptxTexture, "Ptr<CTexture>", "Texture", "2", 0xB);
  MD_MEMBER(tb_fStretchU, "FLOAT", "Stretch u", "3", 0);
  MD_MEMBER(tb_fStretchV, "FLOAT", "Stretch v", "4", 0);
  MD_END_CLASS();
}

void mdDeclareGradientBaker() {
  if (mdIsDeclared(CGradientBaker::md_pdtDataType)) return;
  mdDeclareTextureBaker();
  MD_BEGIN_CLASS(CGradientBaker, "CGradientBaker", 1, "CTextureBaker", 0);
  MD_DISPLAY_NAME("Gradient");
  MD_MEMBER(tb_grGradient, "CGradient", "Gradient", "1", 0);
  MD_MEMBER(tb_fDisplace, "FLOAT", "Displace", "2", 0);
  MD_MEMBER(tb_fDisplaceStretch, "FLOAT", "Displace stretch", "3", 0);
  MD_MEMBER(tb_ptxNoiseTexture, "Ptr<CTexture>", "Noise texture", "4", 0xB);
  MD_END_CLASS();
}

void mdDeclareTextureBakerMixTextures() {
  if (mdIsDeclared(CTextureBakerMixTextures::md_pdtDataType)) return;
  mdDeclareTextureBaker();
  // The enumeration is looked up by name on its own, so it is not declared twice if it already
  // exists while the class does not. It comes before the class because the mix mode member refers
  // to it by name.
  if (mdFindByName("MixTexturesMode") == nullptr) {
    MD_ENUM("MixTexturesMode", MD_PLAIN,
            {{MTM_BLEND, "MTM_BLEND", "Blend"},
             {MTM_SHADE, "MTM_SHADE", "Shade"},
             {MTM_ADD, "MTM_ADD", "Add"},
             {MTM_MULTIPLY, "MTM_MULTIPLY", "Multiply"},
             {MTM_GRAYFADE, "MTM_GRAYFADE", "GrayFade"},
             {MTM_TEXTURE_1, "MTM_TEXTURE_1", "Texture 1"},
             {MTM_TEXTURE_2, "MTM_TEXTURE_2", "Texture 2"}});
  }
  MD_BEGIN_CLASS(CTextureBakerMixTextures, "CTextureBakerMixTextures", 3, "CTextureBaker", 0);
  MD_DISPLAY_NAME("Mix textures");
  MD_MEMBER(tb_mtmMixMode, "MixTexturesMode", "Mix mode", "1", 0);
  MD_MEMBER(tb_fOpacity, "FLOAT", "Opacity", "2", 0);
  MD_MEMBER(tb_strSwizzle1, "CString", "RGBA Swizzle 1", "3", 0);
  MD_MEMBER(tb_strSwizzle2, "CString", "RGBA Swizzle 2", "4", 0);
  MD_MEMBER(tb_strMask, "CString", "RGBA mask", "5", 0);
  MD_MEMBER(tb_ptbTextureBaker1, "CTextureBaker*", "Mix baker 1", "6", 0x2005);
  MD_MEMBER(tb_ptbTextureBaker2, "CTextureBaker*", "Mix baker 2", "7", 0x2005);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
