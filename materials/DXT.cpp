// DXT1/3/5 blocks: the decoder, and the engine's own encoder behind dxtCompress (principal-axis
// endpoints refined by least squares, then a search of the quantised endpoints in normal
// mode), scored with the decoder's own palette so what it picks is what the engine shows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Memory.h"
#include "graphics/Bitmap.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/GfxSlots.h"

namespace DrovaneEngine {

namespace {

inline ULONG Expand565(UWORD uw) {
  const ULONG r5 = uw >> 11, g6 = (uw >> 5) & 63, b5 = uw & 31;
  return 0xFF000000u | (((r5 << 3) | (r5 >> 2)) << 16) | (((g6 << 2) | (g6 >> 4)) << 8) |
         ((b5 << 3) | (b5 >> 2));
}

// The four colours of a colour block as the decoder makes them.
inline void ColorPalette(UWORD c0, UWORD c1, ULONG aul[4]) {
  const ULONG col0 = Expand565(c0), col1 = Expand565(c1);
  aul[0] = col0;
  aul[1] = col1;
  if (c0 > c1) {
    ULONG ul2 = 0xFF000000u, ul3 = 0xFF000000u;
    for (INDEX s = 0; s < 24; s += 8) {
      const ULONG a = (col0 >> s) & 0xFF, b = (col1 >> s) & 0xFF;
      ul2 |= (((2 * a + b) * 85) >> 8) << s;
      ul3 |= (((a + 2 * b) * 85) >> 8) << s;
    }
    aul[2] = ul2;
    aul[3] = ul3;
  } else {
    ULONG ul2 = 0xFF000000u;
    for (INDEX s = 0; s < 24; s += 8) {
      ul2 |= ((((col0 >> s) & 0xFF) + ((col1 >> s) & 0xFF)) >> 1) << s;
    }
    aul[2] = ul2;
    aul[3] = 0x00FFFF00u;
  }
}

// Decodes the colour half of a block into 16 pixels, row by row.
inline void DecodeColor(const UBYTE* pub, ULONG aul[16]) {
  ULONG aulPal[4];
  ColorPalette(UWORD(pub[0] | (pub[1] << 8)), UWORD(pub[2] | (pub[3] << 8)), aulPal);
  for (INDEX y = 0; y < 4; y++) {
    const UBYTE ub = pub[4 + y];
    for (INDEX x = 0; x < 4; x++) aul[y * 4 + x] = aulPal[(ub >> (2 * x)) & 3];
  }
}

inline void AlphaPalette(ULONG a0, ULONG a1, ULONG aul[8]) {
  aul[0] = a0;
  aul[1] = a1;
  if (a0 > a1) {
    for (ULONG i = 1; i < 7; i++) aul[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (ULONG i = 1; i < 5; i++) aul[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
    aul[6] = 0;
    aul[7] = 255;
  }
}

void DecodeBlock(const UBYTE* pub, GfxColorFormat eFormat, ULONG aul[16]) {
  if (eFormat == GFX_RGBc) {
    DecodeColor(pub, aul);
    return;
  }
  DecodeColor(pub + 8, aul);
  if (eFormat == GFX_RGBcA) {
    for (INDEX i = 0; i < 16; i++) {
      const ULONG a = (pub[i / 2] >> (4 * (i & 1))) & 0xF;
      aul[i] = (aul[i] & 0x00FFFFFFu) | ((a * 17) << 24);
    }
    return;
  }
  ULONG aulAlpha[8];
  AlphaPalette(pub[0], pub[1], aulAlpha);
  UQUAD uqBits = 0;
  for (INDEX i = 0; i < 6; i++) uqBits |= UQUAD(pub[2 + i]) << (8 * i);
  for (INDEX i = 0; i < 16; i++) {
    aul[i] = (aul[i] & 0x00FFFFFFu) | (aulAlpha[(uqBits >> (3 * i)) & 7] << 24);
  }
}

BOOL IsDXT(GfxColorFormat e) { return e == GFX_RGBc || e == GFX_RGBcA || e == GFX_RGBAc; }
SLONG BlockBytes(GfxColorFormat e) { return e == GFX_RGBc ? 8 : 16; }

// ---- Encoding a colour block ----

inline SLONG Channel(ULONG ul, INDEX s) { return SLONG((ul >> s) & 0xFF); }

inline SLONG Distance(ULONG a, ULONG b) {
  const SLONG dr = Channel(a, 16) - Channel(b, 16), dg = Channel(a, 8) - Channel(b, 8),
              db = Channel(a, 0) - Channel(b, 0);
  return dr * dr + dg * dg + db * db;
}

// Best indices of 16 pixels for a four-colour block and the summed squared error.
inline SLONG FitIndices(const ULONG aulPixels[16], UWORD c0, UWORD c1, ULONG& ulIndices) {
  ULONG aulPal[4];
  ColorPalette(c0, c1, aulPal);
  SLONG slError = 0;
  ulIndices = 0;
  for (INDEX i = 0; i < 16; i++) {
    SLONG slBest = Distance(aulPixels[i], aulPal[0]);
    ULONG ulBest = 0;
    for (ULONG k = 1; k < 4; k++) {
      const SLONG sl = Distance(aulPixels[i], aulPal[k]);
      if (sl < slBest) {
        slBest = sl;
        ulBest = k;
      }
    }
    slError += slBest;
    ulIndices |= ulBest << (2 * i);
  }
  return slError;
}

inline SLONG Clamp(SLONG sl, SLONG slMax) { return sl < 0 ? 0 : sl > slMax ? slMax : sl; }

inline UWORD Quantise(FLOAT r, FLOAT g, FLOAT b) {
  const SLONG r5 = Clamp(SLONG(std::lround(r * 31.0f / 255.0f)), 31);
  const SLONG g6 = Clamp(SLONG(std::lround(g * 63.0f / 255.0f)), 63);
  const SLONG b5 = Clamp(SLONG(std::lround(b * 31.0f / 255.0f)), 31);
  return UWORD((r5 << 11) | (g6 << 5) | b5);
}

// Endpoints of one 8-bit value reached exactly (or as near as can be) by index 2 of a
// four-colour block, per channel width: a0 at index 0, a1 at index 1.
struct CSingleFit {
  UBYTE sf_aub5[256][2];
  UBYTE sf_aub6[256][2];
  CSingleFit() {
    for (INDEX iBits = 5; iBits <= 6; iBits++) {
      const SLONG slMax = (1 << iBits) - 1;
      for (SLONG v = 0; v < 256; v++) {
        SLONG slBest = 1 << 30, e0Best = 0, e1Best = 0;
        for (SLONG e0 = 0; e0 <= slMax; e0++) {
          for (SLONG e1 = 0; e1 <= slMax; e1++) {
            const SLONG a = iBits == 5 ? (e0 << 3) | (e0 >> 2) : (e0 << 2) | (e0 >> 4);
            const SLONG b = iBits == 5 ? (e1 << 3) | (e1 >> 2) : (e1 << 2) | (e1 >> 4);
            const SLONG d = std::abs((((2 * a + b) * 85) >> 8) - v) * 256 + std::abs(e0 - e1);
            if (d < slBest) {
              slBest = d;
              e0Best = e0;
              e1Best = e1;
            }
          }
        }
        UBYTE(&aub)[256][2] = iBits == 5 ? sf_aub5 : sf_aub6;
        aub[v][0] = UBYTE(e0Best);
        aub[v][1] = UBYTE(e1Best);
      }
    }
  }
};

const CSingleFit& SingleFit() {
  static const CSingleFit _sf;
  return _sf;
}

// Writes a four-colour block (c0 > c1 always, so every decoder reads four colours).
void WriteColorBlock(UBYTE* pub, UWORD c0, UWORD c1, ULONG ulIndices) {
  if (c0 < c1) {
    std::swap(c0, c1);
    ulIndices ^= 0x55555555u;  // 0 <-> 1, 2 <-> 3
  } else if (c0 == c1) {
    // One colour: a neighbouring second endpoint keeps four-colour mode, and every pixel takes
    // the exact endpoint.
    if (c0 == 0) {
      c0 = 1;
      ulIndices = 0x55555555u;  // index 1 is colour 0
    } else {
      c1 = UWORD(c0 - 1);
      ulIndices = 0;
    }
  }
  pub[0] = UBYTE(c0);
  pub[1] = UBYTE(c0 >> 8);
  pub[2] = UBYTE(c1);
  pub[3] = UBYTE(c1 >> 8);
  for (INDEX i = 0; i < 4; i++) pub[4 + i] = UBYTE(ulIndices >> (8 * i));
}

// Least-squares endpoints for given indices (weights 1, 0, 2/3, 1/3 of the first endpoint).
BOOL SolveEndpoints(const ULONG aulPixels[16], ULONG ulIndices, UWORD& c0, UWORD& c1) {
  static const FLOAT _afW0[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
  FLOAT aa = 0, ab = 0, bb = 0;
  FLOAT ax[3] = {0, 0, 0}, bx[3] = {0, 0, 0};
  for (INDEX i = 0; i < 16; i++) {
    const FLOAT w0 = _afW0[(ulIndices >> (2 * i)) & 3], w1 = 1.0f - w0;
    aa += w0 * w0;
    ab += w0 * w1;
    bb += w1 * w1;
    for (INDEX c = 0; c < 3; c++) {
      const FLOAT x = FLOAT(Channel(aulPixels[i], 16 - 8 * c));
      ax[c] += w0 * x;
      bx[c] += w1 * x;
    }
  }
  const FLOAT det = aa * bb - ab * ab;
  if (std::fabs(det) < 1e-6f) return FALSE;
  FLOAT e0[3], e1[3];
  for (INDEX c = 0; c < 3; c++) {
    e0[c] = (ax[c] * bb - bx[c] * ab) / det;
    e1[c] = (bx[c] * aa - ax[c] * ab) / det;
  }
  c0 = Quantise(e0[0], e0[1], e0[2]);
  c1 = Quantise(e1[0], e1[1], e1[2]);
  return TRUE;
}

void EncodeColorBlock(const ULONG aulPixels[16], UBYTE* pub, BOOL bFast) {
  // One colour: the exact endpoint, or the single-colour fit through index 2.
  BOOL bSolid = TRUE;
  for (INDEX i = 1; i < 16 && bSolid; i++) bSolid = (aulPixels[i] & 0xFFFFFF) == (aulPixels[0] & 0xFFFFFF);
  if (bSolid) {
    const SLONG r = Channel(aulPixels[0], 16), g = Channel(aulPixels[0], 8), b = Channel(aulPixels[0], 0);
    const UWORD uwExact = Quantise(FLOAT(r), FLOAT(g), FLOAT(b));
    if ((Expand565(uwExact) & 0xFFFFFF) == (aulPixels[0] & 0xFFFFFF)) {
      WriteColorBlock(pub, uwExact, uwExact, 0);
      return;
    }
    const CSingleFit& sf = SingleFit();
    const UWORD c0 = UWORD((sf.sf_aub5[r][0] << 11) | (sf.sf_aub6[g][0] << 5) | sf.sf_aub5[b][0]);
    const UWORD c1 = UWORD((sf.sf_aub5[r][1] << 11) | (sf.sf_aub6[g][1] << 5) | sf.sf_aub5[b][1]);
    if (c0 != c1) {
      ULONG ulIndices;
      const SLONG slFit = FitIndices(aulPixels, std::max(c0, c1), std::min(c0, c1), ulIndices);
      ULONG ulExactIndices;
      const SLONG slExact = FitIndices(aulPixels, uwExact, uwExact, ulExactIndices);
      if (slFit < slExact) {
        WriteColorBlock(pub, std::max(c0, c1), std::min(c0, c1), ulIndices);
        return;
      }
    }
    WriteColorBlock(pub, uwExact, uwExact, 0);
    return;
  }
  // Principal axis of the colours (power iteration on the covariance).
  FLOAT afMean[3] = {0, 0, 0};
  for (INDEX i = 0; i < 16; i++) {
    for (INDEX c = 0; c < 3; c++) afMean[c] += FLOAT(Channel(aulPixels[i], 16 - 8 * c));
  }
  for (INDEX c = 0; c < 3; c++) afMean[c] /= 16.0f;
  FLOAT cov[6] = {0, 0, 0, 0, 0, 0};  // rr rg rb gg gb bb
  for (INDEX i = 0; i < 16; i++) {
    const FLOAT r = FLOAT(Channel(aulPixels[i], 16)) - afMean[0];
    const FLOAT g = FLOAT(Channel(aulPixels[i], 8)) - afMean[1];
    const FLOAT b = FLOAT(Channel(aulPixels[i], 0)) - afMean[2];
    cov[0] += r * r;
    cov[1] += r * g;
    cov[2] += r * b;
    cov[3] += g * g;
    cov[4] += g * b;
    cov[5] += b * b;
  }
  FLOAT v[3] = {1.0f, 1.0f, 1.0f};
  for (INDEX it = 0; it < 8; it++) {
    const FLOAT x = cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2];
    const FLOAT y = cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2];
    const FLOAT z = cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2];
    const FLOAT m = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    if (m < 1e-6f && it == 0 && cov[0] + cov[3] + cov[5] > 0.0f) {
      // The grey start is orthogonal to the axis (colours whose channels sum alike, as red and
      // blue): start again from the covariance's column of the largest variance.
      const INDEX k = cov[0] >= cov[3] && cov[0] >= cov[5] ? 0 : cov[3] >= cov[5] ? 1 : 2;
      static const INDEX _aaiColumn[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
      for (INDEX c = 0; c < 3; c++) v[c] = cov[_aaiColumn[k][c]];
      continue;
    }
    if (m < 1e-6f) break;
    v[0] = x / m;
    v[1] = y / m;
    v[2] = z / m;
  }
  FLOAT fMin = 1e30f, fMax = -1e30f;
  for (INDEX i = 0; i < 16; i++) {
    FLOAT t = 0;
    for (INDEX c = 0; c < 3; c++) t += (FLOAT(Channel(aulPixels[i], 16 - 8 * c)) - afMean[c]) * v[c];
    fMin = std::min(fMin, t);
    fMax = std::max(fMax, t);
  }
  const FLOAT fLen = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (fLen > 0) {
    fMin /= fLen;
    fMax /= fLen;
  }
  UWORD c0 = Quantise(afMean[0] + v[0] * fMax, afMean[1] + v[1] * fMax, afMean[2] + v[2] * fMax);
  UWORD c1 = Quantise(afMean[0] + v[0] * fMin, afMean[1] + v[1] * fMin, afMean[2] + v[2] * fMin);
  auto Score = [&](UWORD a, UWORD b, ULONG& ulIdx) -> SLONG {
    if (a == b) {
      // Only one colour can be shown; score it as such.
      ULONG aulPal[4];
      ColorPalette(a, a, aulPal);
      SLONG sl = 0;
      for (INDEX i = 0; i < 16; i++) sl += Distance(aulPixels[i], aulPal[0]);
      ulIdx = 0;
      return sl;
    }
    return FitIndices(aulPixels, std::max(a, b), std::min(a, b), ulIdx);
  };
  ULONG ulIndices;
  SLONG slBest = Score(c0, c1, ulIndices);
  // Least-squares refinement of the endpoints for the indices found.
  const INDEX ctRefine = bFast ? 1 : 4;
  for (INDEX it = 0; it < ctRefine; it++) {
    UWORD n0, n1;
    const UWORD h0 = std::max(c0, c1), h1 = std::min(c0, c1);
    if (!SolveEndpoints(aulPixels, ulIndices, n0, n1)) break;
    (void)h0;
    (void)h1;
    ULONG ulNew;
    const SLONG sl = Score(n0, n1, ulNew);
    if (sl >= slBest) break;
    slBest = sl;
    c0 = n0;
    c1 = n1;
    ulIndices = ulNew;
  }
  if (!bFast) {
    // A walk over the quantised endpoints: one step of one channel of one endpoint at a time,
    // while that lowers the error.
    static const SLONG _aslStep[6] = {1 << 11, 1 << 5, 1, 1 << 11, 1 << 5, 1};
    static const SLONG _aslMask[6] = {31 << 11, 63 << 5, 31, 31 << 11, 63 << 5, 31};
    for (INDEX iRound = 0; iRound < 8 && slBest > 0; iRound++) {
      BOOL bImproved = FALSE;
      for (INDEX k = 0; k < 6; k++) {
        for (SLONG d = -1; d <= 1; d += 2) {
          UWORD& uw = k < 3 ? c0 : c1;
          const SLONG slField = uw & _aslMask[k];
          const SLONG slNewField = slField + d * _aslStep[k];
          if (slNewField < 0 || slNewField > _aslMask[k]) continue;
          const UWORD uwOld = uw;
          uw = UWORD((uw & ~_aslMask[k]) | slNewField);
          ULONG ulNew;
          const SLONG sl = Score(c0, c1, ulNew);
          if (sl < slBest) {
            slBest = sl;
            ulIndices = ulNew;
            bImproved = TRUE;
          } else {
            uw = uwOld;
          }
        }
      }
      if (!bImproved) break;
    }
  }
  if (c0 == c1) {
    WriteColorBlock(pub, c0, c1, 0);
  } else {
    WriteColorBlock(pub, std::max(c0, c1), std::min(c0, c1), ulIndices);
  }
}

// ---- Encoding alpha ----

void EncodeAlphaDXT3(const ULONG aulPixels[16], UBYTE* pub) {
  std::memset(pub, 0, 8);
  for (INDEX i = 0; i < 16; i++) {
    const ULONG a = aulPixels[i] >> 24;
    const ULONG n = (a + 8) / 17;
    pub[i / 2] |= UBYTE(n << (4 * (i & 1)));
  }
}

// Best indices for a DXT5 alpha palette and their error.
SLONG FitAlpha(const ULONG aulPixels[16], ULONG a0, ULONG a1, UQUAD& uqBits) {
  ULONG aulPal[8];
  AlphaPalette(a0, a1, aulPal);
  SLONG slError = 0;
  uqBits = 0;
  for (INDEX i = 0; i < 16; i++) {
    const SLONG a = SLONG(aulPixels[i] >> 24);
    SLONG slBest = 1 << 30;
    UQUAD uqBest = 0;
    for (UQUAD k = 0; k < 8; k++) {
      const SLONG d = a - SLONG(aulPal[k]);
      if (d * d < slBest) {
        slBest = d * d;
        uqBest = k;
      }
    }
    slError += slBest;
    uqBits |= uqBest << (3 * i);
  }
  return slError;
}

void EncodeAlphaDXT5(const ULONG aulPixels[16], UBYTE* pub, BOOL bFast) {
  ULONG ulMin = 255, ulMax = 0, ulMin2 = 255, ulMax2 = 0;
  for (INDEX i = 0; i < 16; i++) {
    const ULONG a = aulPixels[i] >> 24;
    ulMin = std::min(ulMin, a);
    ulMax = std::max(ulMax, a);
    // The range without the two values the six-alpha mode holds exactly.
    if (a != 0 && a != 255) {
      ulMin2 = std::min(ulMin2, a);
      ulMax2 = std::max(ulMax2, a);
    }
  }
  // Eight alphas (a0 > a1) between the extremes; a block of one alpha takes it exactly.
  ULONG a0 = ulMax, a1 = ulMin;
  UQUAD uqBits;
  SLONG slBest = FitAlpha(aulPixels, a0, a1, uqBits);
  if (!bFast && slBest > 0) {
    // Six alphas with 0 and 255 kept exact (a0 <= a1).
    if (ulMin2 <= ulMax2) {
      UQUAD uq;
      const SLONG sl = FitAlpha(aulPixels, ulMin2, ulMax2, uq);
      if (sl < slBest) {
        slBest = sl;
        a0 = ulMin2;
        a1 = ulMax2;
        uqBits = uq;
      }
    }
    // Pulling the eight-alpha ends in a little can lower the error.
    for (INDEX k = 0; k < 2; k++) {
      for (SLONG d = 1; d <= 4; d++) {
        const SLONG sl0 = SLONG(ulMax) - (k == 0 ? d : 0), sl1 = SLONG(ulMin) + (k == 1 ? d : 0);
        if (sl0 <= sl1) continue;
        UQUAD uq;
        const SLONG sl = FitAlpha(aulPixels, ULONG(sl0), ULONG(sl1), uq);
        if (sl < slBest) {
          slBest = sl;
          a0 = ULONG(sl0);
          a1 = ULONG(sl1);
          uqBits = uq;
        }
      }
    }
  }
  pub[0] = UBYTE(a0);
  pub[1] = UBYTE(a1);
  for (INDEX i = 0; i < 6; i++) pub[2 + i] = UBYTE(uqBits >> (8 * i));
}

void EncodeBlock(const ULONG aulPixels[16], UBYTE* pub, GfxColorFormat eFormat, BOOL bFast) {
  if (eFormat == GFX_RGBc) {
    EncodeColorBlock(aulPixels, pub, bFast);
    return;
  }
  if (eFormat == GFX_RGBcA) {
    EncodeAlphaDXT3(aulPixels, pub);
  } else {
    EncodeAlphaDXT5(aulPixels, pub, bFast);
  }
  EncodeColorBlock(aulPixels, pub + 8, bFast);
}

// Keeps Core's OS-allocator switch on while the encoder runs, and restores it however it ends.
class COSMemManagerScope {
 public:
  COSMemManagerScope() : oms_bOld(memGetUseOSMemManagerState()) { memSetUseOSMemManagerState(TRUE); }
  ~COSMemManagerScope() { memSetUseOSMemManagerState(oms_bOld); }
  COSMemManagerScope(const COSMemManagerScope&) = delete;
  COSMemManagerScope& operator=(const COSMemManagerScope&) = delete;

 private:
  BOOL oms_bOld;
};

}  // namespace

void dxtDecompress(const UBYTE* pubBlocks, ULONG* pulPixels, PIX pixWidth, PIX pixHeight,
                   GfxColorFormat eFormat) {
  if (!IsDXT(eFormat) || pubBlocks == nullptr || pulPixels == nullptr || pixWidth < 1 || pixHeight < 1)
    return;
  const SLONG slBlock = BlockBytes(eFormat);
  const SQUAD ctBlocksX = (SQUAD(pixWidth) + 3) / 4, ctBlocksY = (SQUAD(pixHeight) + 3) / 4;
  ULONG aul[16];
  for (SQUAD by = 0; by < ctBlocksY; by++) {
    for (SQUAD bx = 0; bx < ctBlocksX; bx++) {
      DecodeBlock(pubBlocks + (by * ctBlocksX + bx) * slBlock, eFormat, aul);
      // Pixels beyond the picture's right and bottom edges are dropped.
      const SQUAD ctX = std::min(SQUAD(4), pixWidth - bx * 4), ctY = std::min(SQUAD(4), pixHeight - by * 4);
      for (SQUAD y = 0; y < ctY; y++) {
        std::memcpy(pulPixels + (by * 4 + y) * pixWidth + bx * 4, aul + y * 4, size_t(ctX * 4));
      }
    }
  }
}

BOOL dxtCompressChain(const ULONG* pulChain, UBYTE* pubBlocks, PIX pixWidth, PIX pixHeight,
                      GfxColorFormat eFormat, BOOL bFast) {
  if (!IsDXT(eFormat) || pulChain == nullptr || pubBlocks == nullptr || pixWidth < 1 || pixHeight < 1)
    return FALSE;
  COSMemManagerScope omms;
  const SLONG slBlock = BlockBytes(eFormat);
  SQUAD w = pixWidth, h = pixHeight;
  const ULONG* pulLevel = pulChain;
  UBYTE* pub = pubBlocks;
  ULONG aul[16];
  // Down to 1 x 1, as texGetMipmapOffset of 16 levels counts: each level's blocks exactly.
  for (INDEX iLevel = 0; iLevel < 16; iLevel++) {
    const SQUAD ctBlocksX = (w + 3) / 4, ctBlocksY = (h + 3) / 4;
    for (SQUAD by = 0; by < ctBlocksY; by++) {
      for (SQUAD bx = 0; bx < ctBlocksX; bx++) {
        // Pixels beyond the edges repeat the last row and column.
        for (SQUAD y = 0; y < 4; y++) {
          const SQUAD sy = std::min(by * 4 + y, h - 1);
          for (SQUAD x = 0; x < 4; x++) {
            const SQUAD sx = std::min(bx * 4 + x, w - 1);
            aul[y * 4 + x] = pulLevel[sy * w + sx];
          }
        }
        EncodeBlock(aul, pub, eFormat, bFast);
        pub += slBlock;
      }
    }
    pulLevel += w * h;
    if (w == 1 && h == 1) break;
    w = std::max(w >> 1, SQUAD(1));
    h = std::max(h >> 1, SQUAD(1));
  }
  return TRUE;
}

BOOL dxtCompress(ULONG* pulPixels, UBYTE* pubBlocks, PIX pixWidth, PIX pixHeight, GfxColorFormat eFormat,
                 BOOL bFast) {
  // The format is checked first, on either path.
  if (pixWidth < 4 || pixHeight < 4 || !IsDXT(eFormat) || pulPixels == nullptr || pubBlocks == nullptr) {
    return FALSE;
  }
  if (bFast && (gfx_eCurrentAPI == GFX_API_OGL || gfx_eCurrentAPI == GFX_API_D3D)) {
    gfuCompressDXT(pulPixels, pubBlocks, pixWidth, pixHeight, eFormat);
    return TRUE;
  }
  SQUAD ctPixels = 0;
  for (SQUAD w = pixWidth, h = pixHeight;;) {
    ctPixels += w * h;
    if (w == 1 && h == 1) break;
    w = std::max(w >> 1, SQUAD(1));
    h = std::max(h >> 1, SQUAD(1));
  }
  if (ctPixels * 4 > 0x7FFFFFFF) return FALSE;
  ULONG* pulChain = static_cast<ULONG*>(memMAlloc(SLONG(ctPixels * 4)));
  if (pulChain == nullptr) return FALSE;
  std::memcpy(pulChain, pulPixels, size_t(pixWidth) * size_t(pixHeight) * 4);
  bmpMakeMipmaps(pulChain, pixWidth, pixHeight, FALSE);
  const BOOL b = dxtCompressChain(pulChain, pubBlocks, pixWidth, pixHeight, eFormat, bFast);
  memFree(pulChain);
  return b;
}

}  // namespace DrovaneEngine
