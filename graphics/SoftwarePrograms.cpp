// The software rasteriser's pixel programs: the stock span fillers and the light-map and
// ambient-mask baking programs. Each reads the register file and writes its pixel itself.
#include <algorithm>
#include <cmath>

#include "graphics/Color.h"
#include "graphics/SoftwareRasteriser.h"
#include "startup/Gradient.h"

namespace DrovaneEngine {

namespace {

// Reads the depth of register 0 as raw IEEE bits. Non-negative floats keep their order when
// compared as unsigned integers, so the depth buffer can be tested without converting back; a
// negative z has its top bit set and ranks behind every non-negative depth.
inline ULONG DepthPattern() { return std::bit_cast<ULONG>(swl_avRegisters[0].z); }

// Float to integer for texture addressing: the floor, with non-finite and huge values at 0, so
// that negative coordinates wrap like positive ones and weights stay in 0..255.
inline SLONG FloorInt(FLOAT f) { return (f > -1e9f && f < 1e9f) ? SLONG(std::floor(f)) : 0; }
// Rounds toward zero, so it matches the floor only for non-negative input. A NaN fails both
// comparisons and also comes out as 0.
inline SLONG TruncInt(FLOAT f) { return (f > -1e9f && f < 1e9f) ? SLONG(f) : 0; }
inline SLONG RoundInt(FLOAT f) { return (f > -1e9f && f < 1e9f) ? SLONG(std::lrint(f)) : 0; }

// Some constant registers carry packed colours, flags or integers in their float slots; these two
// take the bits back unchanged, with no numeric conversion.
inline ULONG BitsOf(FLOAT f) { return std::bit_cast<ULONG>(f); }
inline SLONG IntOf(FLOAT f) { return std::bit_cast<SLONG>(f); }

// The texel of a wrapping nearest lookup of unit 0 at the coordinate of a channel.
inline ULONG NearestTexel(const Vector4f& vTex) {
  const SwlTexture& tx = swl_atxTextures[0];
  // The mask wraps only when the size is a power of two: with width 64, x = -0.25 gives -16, and
  // -16 & 63 is texel 48.
  const SLONG u = FloorInt(FLOAT(tx.stx_pixWidth) * vTex.x) & (tx.stx_pixWidth - 1);
  const SLONG v = FloorInt(FLOAT(tx.stx_pixHeight) * vTex.y) & (tx.stx_pixHeight - 1);
  return tx.stx_pulPixels[v * tx.stx_pixWidth + u];
}

// A zero vector would give an infinite factor; the cap puts MTH_NOLIMIT in its place.
inline FLOAT InvLength(FLOAT x, FLOAT y, FLOAT z) {
  return std::min(1.0f / std::sqrt(x * x + y * y + z * z), MTH_NOLIMIT);
}

// Treats the point as having w = 1, so r.w is the row's translation. To rotate a direction,
// callers write out the three products without it.
inline FLOAT Dot4(const Vector4f& r, FLOAT x, FLOAT y, FLOAT z) { return r.x * x + r.y * y + r.z * z + r.w; }

// A NaN fails both comparisons and passes through; RoundInt and TruncInt later turn it into 0.
inline FLOAT Clamp01(FLOAT f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

inline ULONG Channel(ULONG ul, int iShift) { return (ul >> iShift) & 255; }

// Adds the colour L with intensity k (0..255) to the texel, in multiply or add mode.
void AddLight(ULONG& ulTexel, ULONG ulLight, SLONG k, bool bMultiply) {
  ULONG ulOut = 0xFF000000;
  if (bMultiply) {
    // The light is blended from white by k, so a weak light tends toward the factor 255, and (255
    // + 1) * t >> 8 gives the texel back unchanged.
    const ULONG ulM = colLerpL(0x00FFFFFF, ulLight, k);
    for (int iShift = 0; iShift <= 16; iShift += 8) {
      ulOut |= ((((Channel(ulM, iShift) + 1) * Channel(ulTexel, iShift)) >> 8) & 255) << iShift;
    }
  } else {
    for (int iShift = 0; iShift <= 16; iShift += 8) {
      // Using k + 1 lets k = 255 add the whole channel, while k = 0 adds nothing: 200 at k = 127
      // adds 200 * 128 >> 8 = 100. The sum is capped below so that it cannot spill into the next
      // channel.
      const ULONG ul = Channel(ulTexel, iShift) + ((Channel(ulLight, iShift) * ULONG(k + 1)) >> 8);
      ulOut |= std::min(ul, ULONG(255)) << iShift;
    }
  }
  ulTexel = ulOut;
}

// Clip-space projection of a position by four constant rows.
struct Projected {
  FLOAT X, Y, Z, W;
  bool Outside() const {
    // The small bias keeps points lying exactly on the border inside.
    const FLOAT fLimit = std::fabs(W + 0.0001f);
    return std::fabs(X) > fLimit || std::fabs(Y) > fLimit || std::fabs(Z) > fLimit;
  }
  // Takes clip space -W..W to 0..1, with v flipped so that Y = W is the map's first row. For W =
  // 2, X = 1 and Y = 1, s is 0.25, u is 0.75 and v is 0.25.
  void Map(FLOAT& u, FLOAT& v, FLOAT& depth) const {
    const FLOAT s = 0.5f / W;
    u = Clamp01(X * s + 0.5f);
    v = Clamp01(1.0f - (Y * s + 0.5f));
    depth = Clamp01(Z * s + 0.5f);
  }
};

// Needs four consecutive rows, in the order X, Y, Z, W.
inline Projected Project(const Vector4f* avRows, FLOAT x, FLOAT y, FLOAT z) {
  return {Dot4(avRows[0], x, y, z), Dot4(avRows[1], x, y, z), Dot4(avRows[2], x, y, z),
          Dot4(avRows[3], x, y, z)};
}

// 2 × 2 percentage-closer filter on a float depth map.
FLOAT ShadowVisibility(const FLOAT* pfMap, SLONG w, SLONG h, FLOAT u, FLOAT v, FLOAT depth) {
  const FLOAT fx = u * FLOAT(w), fy = v * FLOAT(h);
  // At u = 1 the product equals w, so the index is held to the last texel; its right neighbour is
  // then the same texel and the weights still sum to 1.
  const SLONG ix = std::min(TruncInt(fx), w - 1), iy = std::min(TruncInt(fy), h - 1);
  const SLONG ix1 = std::min(ix + 1, w - 1), iy1 = std::min(iy + 1, h - 1);
  const FLOAT a = fx - FLOAT(ix), b = fy - FLOAT(iy);
  FLOAT fVis = 0.0f;
  // Each texel is compared first and the results are weighted, as averaged depths would mean
  // nothing at an edge. With a = 0.25, b = 0.5 and only the two left texels lit, visibility is
  // 0.375 + 0.375 = 0.75.
  if (pfMap[iy * w + ix] >= depth) fVis += (1.0f - a) * (1.0f - b);
  if (pfMap[iy * w + ix1] >= depth) fVis += a * (1.0f - b);
  if (pfMap[iy1 * w + ix] >= depth) fVis += (1.0f - a) * b;
  if (pfMap[iy1 * w + ix1] >= depth) fVis += a * b;
  return fVis;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stock programs.

void _TriColorTexture() {
  const ULONG z = DepthPattern();
  // Only a strictly nearer stored depth rejects, so a pixel at equal depth is drawn again, unlike
  // in _TriTexture and _TriFlat.
  if (_swr_bDepthBuffer && swl_pulPortDepth[swl_iPixel] < z) {
    return;
  }
  // Stays in force when no branch below applies, which includes a textured shader whose texture
  // has no pixels.
  COLOR c = gfu_colCurrentConstant;
  const SwlTexture& tx = swl_atxTextures[0];
  const GfuSimpleShader eShader = gfu_eCurrentSimpleShader;
  if (tx.stx_pulPixels != nullptr && (eShader == GFU_SHD_POS_TEX || eShader == GFU_SHD_POS_TEX_COL)) {
    const Vector4f& vTex = swl_avRegisters[2];
    // The half-texel shift puts texel centres on whole numbers. At x = 0 and width 64, fu is -0.5,
    // so texels 63 and 0 are blended with weight 128 of 255.
    const FLOAT fu = FLOAT(tx.stx_pixWidth) * vTex.x - 0.5f;
    const FLOAT fv = FLOAT(tx.stx_pixHeight) * vTex.y - 0.5f;
    const SLONG iu = FloorInt(fu), iv = FloorInt(fv);
    const SLONG mu = tx.stx_pixWidth - 1, mv = tx.stx_pixHeight - 1;
    const SLONG u0 = iu & mu, u1 = (iu + 1) & mu, v0 = iv & mv, v1 = (iv + 1) & mv;
    const ULONG* pul = tx.stx_pulPixels;
    const SLONG w = tx.stx_pixWidth;
    const SLONG fx = RoundInt((fu - FLOAT(iu)) * 255.0f), fy = RoundInt((fv - FLOAT(iv)) * 255.0f);
    const COLOR colTexel = colLerpL(colLerpL(pul[v0 * w + u0], pul[v0 * w + u1], fx),
                                    colLerpL(pul[v1 * w + u0], pul[v1 * w + u1], fx), fy);
    c = colMul(eShader == GFU_SHD_POS_TEX_COL ? swlPackColor(swl_avRegisters[3]) : gfu_colCurrentConstant,
               colTexel);
  } else if (eShader == GFU_SHD_POS_COL) {
    c = swlPackColor(swl_avRegisters[3]);
  }
  // Tested on the final textured colour and ahead of both writes, so a rejected pixel leaves
  // colour and depth untouched.
  if (_swr_bAlphaTest && SLONG(c >> 24) < _swr_slAlphaRef) {
    return;
  }
  if (_swr_bBlending) {
    c = colLerpL(swl_pulPortColor[swl_iPixel], c, SLONG(c >> 24));
  }
  swl_pulPortColor[swl_iPixel] = c;
  if (_swr_bDepthBuffer && _swr_bDepthWrite) {
    swl_pulPortDepth[swl_iPixel] = z;
  }
}

// Always tests and writes depth, whatever the _swr_ switches say. The strict comparison lets the
// first of two pixels at equal depth stay.
void _TriTexture() {
  const ULONG z = DepthPattern();
  if (z < swl_pulPortDepth[swl_iPixel]) {
    swl_pulPortColor[swl_iPixel] = NearestTexel(swl_avRegisters[1]);
    swl_pulPortDepth[swl_iPixel] = z;
  }
}

void _TriFlat() {
  const ULONG z = DepthPattern();
  if (z < swl_pulPortDepth[swl_iPixel]) {
    swl_pulPortColor[swl_iPixel] = 0;
    swl_pulPortDepth[swl_iPixel] = z;
  }
}

// Compares as signed integers, so a negative z counts as nearer than any non-negative stored
// depth, where the unsigned test of the other fillers would reject it. Colour is not touched.
void _TriDepth() {
  const SLONG z = std::bit_cast<SLONG>(swl_avRegisters[0].z);
  ULONG& ulStored = swl_pulPortDepth[swl_iPixel];
  if (z < SLONG(ulStored)) {
    ulStored = ULONG(z);
  }
}

// Writes depth only where the texel's alpha is at least 128, so cut-out areas leave the stored
// depth as it was.
void _TriMaskDepth() {
  const ULONG z = DepthPattern();
  if (z < swl_pulPortDepth[swl_iPixel] && (NearestTexel(swl_avRegisters[1]) & 0x80000000)) {
    swl_pulPortDepth[swl_iPixel] = z;
  }
}

// Projects the position in register 1 through rows 0, 1 and 3 and blends the texture found there
// into the pixel. Row 2 is not read, so depth along the projection sets no limit.
void _TriPaint() {
  const Vector4f& P = swl_avRegisters[1];
  const Vector4f* c = swl_avConstants;
  const FLOAT X = Dot4(c[0], P.x, P.y, P.z), Y = Dot4(c[1], P.x, P.y, P.z), W = Dot4(c[3], P.x, P.y, P.z);
  // Written as a negated inside test so that NaN is rejected too; a negative W can never satisfy
  // it, which drops points behind the projector.
  if (!(-W <= X && X <= W && -W <= Y && Y <= W)) {
    return;
  }
  const SwlTexture& tx = swl_atxTextures[0];
  const SLONG w = tx.stx_pixWidth, h = tx.stx_pixHeight;
  // Unlike Projected::Map, v is not flipped here.
  const FLOAT u = Clamp01(X * (0.5f / W) + 0.5f), v = Clamp01(Y * (0.5f / W) + 0.5f);
  const FLOAT fx = u * FLOAT(w), fy = v * FLOAT(h);
  const SLONG ix = std::min(TruncInt(fx), w - 1), iy = std::min(TruncInt(fy), h - 1);
  const SLONG ix1 = std::min(ix + 1, w - 1), iy1 = std::min(iy + 1, h - 1);
  const SLONG wx = RoundInt((fx - FLOAT(ix)) * 255.0f), wy = RoundInt((fy - FLOAT(iy)) * 255.0f);
  const ULONG* t = tx.stx_pulPixels;
  const COLOR colB = colMul(colLerpL(colLerpL(t[iy * w + ix], t[iy * w + ix1], wx),
                                     colLerpL(t[iy1 * w + ix], t[iy1 * w + ix1], wx), wy),
                            BitsOf(c[4].y));
  // Blend weight from the brush's alpha and the integer strength in c[4].x: alpha 128 at strength
  // 256 gives 32769 >> 8 = 128.
  const SLONG s = SLONG(((colB >> 24) * ULONG(IntOf(c[4].x)) + 1)) >> 8;
  ULONG& ulStored = swl_pulPortColor[swl_iPixel];
  const SLONG iTarget = IntOf(c[4].z);
  // Target 0 paints the three colour channels and keeps the stored alpha; 1 to 4 paint one
  // channel, and any other value leaves the pixel alone.
  if (iTarget == 0) {
    ulStored = (ulStored & 0xFF000000) | (colLerpL(ulStored, colB, s) & 0x00FFFFFF);
  } else if (iTarget >= 1 && iTarget <= 4) {
    // Shifts for targets 1 to 4: red, green, blue, alpha. Entry 0 is only a filler, as target 0 is
    // handled above.
    static const int aiShift[5] = {0, 16, 8, 0, 24};
    const int iShift = aiShift[iTarget];
    const SLONG slOld = SLONG((ulStored >> iShift) & 255);
    const SLONG slRed = SLONG((colB >> 16) & 255);
    // The brush's red channel is the value painted. From 100 toward 200 at s = 128, the step is
    // 12800 >> 8 = 50, giving 150.
    const SLONG slNew = slOld + (((slRed - slOld) * s) >> 8);
    ulStored = (ulStored & ~(ULONG(255) << iShift)) | ((ULONG(slNew) & 255) << iShift);
  }
}

void _TriFill() { swl_pulPortColor[swl_iPixel] = BitsOf(swl_avConstants[0].x); }

// ---------------------------------------------------------------------------------------------
// Baking programs.

void swlPixBakeDirectionalLight() {
  ULONG& ulTexel = swl_pulPortColor[swl_iPixel];
  // Done before any early return, so a texel outside the light's projection still ends up with
  // full alpha.
  ulTexel |= 0xFF000000;
  const Vector4f* c = swl_avConstants;
  const Vector4f& N0 = swl_avRegisters[1];
  const Vector4f& P = swl_avRegisters[2];
  const Projected pr = Project(&c[0], P.x, P.y, P.z);
  if (pr.Outside()) {
    return;
  }
  ULONG ulAmbient = BitsOf(c[12].y);
  // A non-zero flag adds directional ambient: a second-order polynomial in the normal, with its
  // coefficients in c[14] to c[22] and the rotation into its space in c[23] to c[25].
  if (BitsOf(c[14].w) != 0) {
    auto rot = [&](const Vector4f& v) -> Vector3f {
      return {c[23].x * v.x + c[23].y * v.y + c[23].z * v.z, c[24].x * v.x + c[24].y * v.y + c[24].z * v.z,
              c[25].x * v.x + c[25].y * v.y + c[25].z * v.z};
    };
    const Vector3f q = rot(P);
    Vector3f n = rot(N0);
    // Dividing by the length of q makes the added vector c[12].w long wherever the point lies, so
    // the normal leans outward from the origin by a fixed amount before it is renormalised.
    const FLOAT fBend = c[12].w * InvLength(q.x, q.y, q.z);
    n = {n.x + fBend * q.x, n.y + fBend * q.y, n.z + fBend * q.z};
    const FLOAT fInv = InvLength(n.x, n.y, n.z);
    n = {n.x * fInv, n.y * fInv, n.z * fInv};
    ULONG ulSum = 0xFF000000;
    for (int iColor = 0; iColor < 3; iColor++) {
      // Picks x, y or z of a constant as the red, green or blue coefficient.
      auto e = [&](INDEX i) { return (&c[i].x)[iColor]; };
      FLOAT f = e(14) + e(15) * n.x + e(16) * n.y + e(17) * n.z + e(18) * n.x * n.z + e(19) * n.y * n.z +
                e(20) * n.x * n.y + e(21) * (3.0f * n.z * n.z - 1.0f) + e(22) * (n.x * n.x - n.y * n.y);
      const ULONG ulE = ULONG(RoundInt(Clamp01(f) * 255.0f));
      const int iShift = 16 - 8 * iColor;  // red, green, blue
      ulSum |= std::min(Channel(ulAmbient, iShift) + ulE, ULONG(255)) << iShift;
    }
    ulAmbient = ulSum;
  }
  const SwlTexture& txMask = swl_atxTextures[1];
  // The mask's size comes from the constants, not from the texture's own fields, and its data is
  // read as one byte per texel.
  const SLONG slMaskW = IntOf(c[13].z), slMaskH = IntOf(c[13].w);
  // A mask with no texels of its own (the default binding) or no size is off.
  if (txMask.stx_pulPixels != &swl_ulDefaultTexel && txMask.stx_pulPixels != nullptr && slMaskW > 0 &&
      slMaskH > 0) {
    const UBYTE* pub = reinterpret_cast<const UBYTE*>(txMask.stx_pulPixels);
    const FLOAT fx = FLOAT(swlPixelX()) * c[13].x, fy = FLOAT(swlPixelY()) * c[13].y;
    const SLONG ixRaw = TruncInt(fx), iyRaw = TruncInt(fy);
    // All four lookups stay inside the mask, whatever scale the baker passed.
    const SLONG ix = std::clamp(ixRaw, SLONG(0), slMaskW - 1), iy = std::clamp(iyRaw, SLONG(0), slMaskH - 1);
    // Clamped from the raw index plus one, so beyond either edge both neighbours fall on the same
    // border texel and the weights have no effect.
    const SLONG ix1 = std::clamp(ixRaw + 1, SLONG(0), slMaskW - 1),
                iy1 = std::clamp(iyRaw + 1, SLONG(0), slMaskH - 1);
    const FLOAT a = fx - FLOAT(ixRaw), b = fy - FLOAT(iyRaw);
    const FLOAT fRow0 = FLOAT(pub[iy * slMaskW + ix]) * (1.0f - a) + FLOAT(pub[iy * slMaskW + ix1]) * a;
    const FLOAT fRow1 = FLOAT(pub[iy1 * slMaskW + ix]) * (1.0f - a) + FLOAT(pub[iy1 * slMaskW + ix1]) * a;
    const ULONG m = ULONG(RoundInt(fRow0 * (1.0f - b) + fRow1 * b));
    ULONG ulMasked = 0xFF000000;
    for (int iShift = 0; iShift <= 16; iShift += 8) {
      ulMasked |= (((Channel(ulAmbient, iShift) * m) >> 8) & 255) << iShift;
    }
    ulAmbient = ulMasked;
  }
  // Ambient goes in before the direct light is tested, so texels that face away or lie in shadow
  // still receive it.
  const bool bMultiply = BitsOf(c[12].z) != 0;
  {
    ULONG ulOut = 0xFF000000;
    for (int iShift = 0; iShift <= 16; iShift += 8) {
      const ULONG a = Channel(ulAmbient, iShift), t = Channel(ulTexel, iShift);
      ulOut |= (bMultiply ? (((a + 1) * t) >> 8) & 255 : std::min(t + a, ULONG(255))) << iShift;
    }
    ulTexel = ulOut;
  }
  const FLOAT fInvN = InvLength(N0.x, N0.y, N0.z);
  FLOAT d = std::max(0.0f, N0.x * fInvN * c[11].x + N0.y * fInvN * c[11].y + N0.z * fInvN * c[11].z);
  if (c[11].w != 1.0f) {
    d = std::pow(d, c[11].w);
  }
  // The negated form also stops a NaN. Leaving here saves the shadow lookup for surfaces turned
  // away from the light.
  if (!(d >= 0.001f)) {
    return;
  }
  FLOAT u, v, depth;
  pr.Map(u, v, depth);
  const SwlTexture& txMap = swl_atxTextures[0];
  // The texture's pixel pointer really addresses float depths, one per texel.
  const FLOAT fVis = ShadowVisibility(reinterpret_cast<const FLOAT*>(txMap.stx_pulPixels), txMap.stx_pixWidth,
                                      txMap.stx_pixHeight, u, v, depth);
  if (fVis < 0.001f) {
    return;
  }
  // Visibility and facing together set the intensity: 0.5 * 0.8 * 255 = 102.
  AddLight(ulTexel, BitsOf(c[12].x), RoundInt(fVis * d * 255.0f), bMultiply);
}

void swlPixBakePointLight() {
  ULONG& ulTexel = swl_pulPortColor[swl_iPixel];
  ulTexel |= 0xFF000000;
  const Vector4f* c = swl_avConstants;
  const Vector4f& N0 = swl_avRegisters[1];
  const Vector4f& P0 = swl_avRegisters[2];
  // Rows 8 to 10 move the point into the light's space, with the light at the origin, so D is the
  // squared distance to it.
  const Vector3f p = {Dot4(c[8], P0.x, P0.y, P0.z), Dot4(c[9], P0.x, P0.y, P0.z),
                      Dot4(c[10], P0.x, P0.y, P0.z)};
  const FLOAT D = p.x * p.x + p.y * p.y + p.z * p.z;
  if (!(D >= 0.001f && D < c[13].w)) {
    return;
  }
  FLOAT f = 1.0f;
  // c[12].w is compared with the squared distance, and the root is taken only past it. With
  // c[12].x = 2, c[12].z = 0.25 and D = 16, f = 1 - (4 - 2) * 0.25 = 0.5.
  if (D > c[12].w) {
    f = 1.0f - (std::sqrt(D) - c[12].x) * c[12].z;
  }
  // Cosine of the angle between the light's axis, -z, and the direction to the point. Below
  // c[13].y the point is outside the cone.
  const FLOAT t = -p.z * InvLength(p.x, p.y, p.z);
  if (t < c[13].y) {
    return;
  }
  if (t < c[13].x) {
    // t - c[13].x is negative here, so c[13].z must be negative for the light to fade: t = 0.8,
    // c[13].x = 0.9 and c[13].z = -5 give a factor of 0.5.
    f = f * (1.0f - (t - c[13].x) * c[13].z);
  }
  const bool bMultiply = BitsOf(c[11].z) != 0;
  // This first colour depends on distance and cone alone and is added before the facing and shadow
  // tests, so surfaces in shadow get it too.
  AddLight(ulTexel, BitsOf(c[11].y), RoundInt(f * 255.0f), bMultiply);
  Vector3f n = {c[8].x * N0.x + c[8].y * N0.y + c[8].z * N0.z, c[9].x * N0.x + c[9].y * N0.y + c[9].z * N0.z,
                c[10].x * N0.x + c[10].y * N0.y + c[10].z * N0.z};
  const FLOAT fInvN = InvLength(n.x, n.y, n.z);
  n = {n.x * fInvN, n.y * fInvN, n.z * fInvN};
  const FLOAT fInvD = std::min(1.0f / std::sqrt(D), MTH_NOLIMIT);
  const FLOAT d = (-p.x * fInvD * n.x - p.y * fInvD * n.y - p.z * fInvD * n.z) * f;
  if (!(d >= 0.001f)) {
    return;
  }
  Vector3f vLook = p;
  INDEX iFace = 0;
  // A cone limit of -1 or less means light in all directions, so the shadow map holds six faces
  // and the largest component of p picks one. Ties go to z, then y.
  if (c[13].x <= -1.0f) {
    const FLOAT ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
    if (az >= ax && az >= ay) {
      // Each case turns p so that the chosen axis points along -z, which lets the single
      // projection in c[4] to c[7] serve every face. The turns must match those used to draw the
      // faces.
      if (std::signbit(p.z)) {
        iFace = 0, vLook = {p.x, p.y, p.z};
      } else {
        iFace = 1, vLook = {-p.x, p.y, -p.z};
      }
    } else if (ay >= ax) {
      if (!std::signbit(p.y)) {
        iFace = 4, vLook = {p.x, p.z, -p.y};
      } else {
        iFace = 5, vLook = {p.x, -p.z, p.y};
      }
    } else {
      if (!std::signbit(p.x)) {
        iFace = 2, vLook = {p.z, p.y, -p.x};
      } else {
        iFace = 3, vLook = {-p.z, p.y, p.x};
      }
    }
  }
  const Projected pr = Project(&c[4], vLook.x, vLook.y, vLook.z);
  FLOAT u, v, depth;
  pr.Map(u, v, depth);
  const SwlTexture& txMap = swl_atxTextures[0];
  // Faces follow one another in the same map: face 2 of a 512 by 512 map starts 524288 floats in.
  const SQUAD sqFace = SQUAD(iFace) * txMap.stx_pixWidth * txMap.stx_pixHeight;
  const FLOAT fVis = ShadowVisibility(reinterpret_cast<const FLOAT*>(txMap.stx_pulPixels) + sqFace,
                                      txMap.stx_pixWidth, txMap.stx_pixHeight, u, v, depth);
  if (fVis < 0.001f) {
    return;
  }
  AddLight(ulTexel, BitsOf(c[11].x), RoundInt(fVis * d * 255.0f), bMultiply);
}

// Runs the directional light's projection, facing and shadow steps, but stores the resulting
// intensity as a number instead of a colour.
void swlPixDirectionalAmbientMask() {
  ULONG& ulTexel = swl_pulPortColor[swl_iPixel];
  ulTexel |= 0xFF000000;
  const Vector4f* c = swl_avConstants;
  const Vector4f& N0 = swl_avRegisters[1];
  const Vector4f& P = swl_avRegisters[2];
  const Projected pr = Project(&c[0], P.x, P.y, P.z);
  if (pr.Outside()) {
    return;
  }
  const FLOAT fInvN = InvLength(N0.x, N0.y, N0.z);
  const FLOAT d = N0.x * fInvN * c[11].x + N0.y * fInvN * c[11].y + N0.z * fInvN * c[11].z;
  if (!(d >= 0.001f)) {
    return;
  }
  FLOAT u, v, depth;
  pr.Map(u, v, depth);
  const SwlTexture& txMap = swl_atxTextures[0];
  const FLOAT fVis = ShadowVisibility(reinterpret_cast<const FLOAT*>(txMap.stx_pulPixels), txMap.stx_pixWidth,
                                      txMap.stx_pixHeight, u, v, depth);
  // A plain integer add on the whole texel, so the 0..255 value lands in the lowest byte and
  // successive lights accumulate there.
  ulTexel += ULONG(RoundInt(fVis * d * 255.0f));
}

}  // namespace DrovaneEngine
