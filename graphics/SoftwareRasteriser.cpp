// The software rasteriser's state, entry points, vertex path, clipper, lines, clear and triangle
// scan conversion.
#include "graphics/SoftwareRasteriser.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "Core/Reset.h"
#include "startup/Gradient.h"

namespace DrovaneEngine {

// ---------------------------------------------------------------------------------------------
// Exported render state, at its load values.
BOOL _swr_bDepthBuffer = 0;
BOOL _swr_bDepthWrite = 0;
BOOL _swr_bAlphaTest = 0;
SLONG _swr_slAlphaRef = 128;
BOOL _swr_bBlending = 1;
BOOL _swr_bFrontFace = 1;
GfxPolyFace _swr_eCullFace = GFX_NONE;
GfxPolyMode _swr_ePolyMode = GFX_FILL;
FLOAT _swr_fDepthNear = 0.0f;
FLOAT _swr_fDepthFar = 1.0f;
SLONG _swr_iDepthBias = 0;
FLOAT _swr_fDepthScale = 0.0f;
SLONG _swr_iDepthBiasFront = 0;
FLOAT _swr_fDepthScaleFront = 0.0f;
Matrix34f _swr_mCurrentModel = Matrix34f::Identity();
Matrix34f _swr_mCurrentView = Matrix34f::Identity();
Matrix44f _swr_mCurrentProjection = Matrix44f::Identity();
// The initialiser reaches element 0 alone, so the other fifteen matrices start value-initialised
// and not as identities. ResetRasteriser repeats exactly this split.
Matrix34f _swr_mCurrentTexture[16] = {Matrix34f::Identity()};
BOOL _swr_abTexture[16] = {};
BOOL _swr_bLighting = 0;
BOOL _swr_bClipPlane = 0;
GfxBlend _swr_eBlendSrc = GFX_ONE;
GfxBlend _swr_eBlendDst = GFX_ZERO;
GfxComp _swr_eDepthFunc = GFX_LESS_EQUAL;
GfxComp _swr_eAlphaFunc = GFX_GREATER;
FLOAT _swr_fPointSize = 1.0f;
FLOAT _swr_fLineWidth = 1.0f;
ULONG _swr_ulCurrentColorMask = 0xFFFFFFFF;

// ---------------------------------------------------------------------------------------------
// Rasteriser state.
ULONG* swl_pulColorBuffer = nullptr;
ULONG* swl_pulDepthBuffer = nullptr;
PIX swl_pixCanvasWidth = 0;
PIX swl_pixCanvasHeight = 0;
PIX swl_pixPortX = 0, swl_pixPortY = 0, swl_pixPortWidth = 0, swl_pixPortHeight = 0;
// Distance in pixels from the start of the canvas to the port's top left pixel. It is worked out
// when the port is set, from the canvas width known at that moment.
INDEX swl_iPortOffset = 0;
ULONG* swl_pulPortColor = nullptr;
ULONG* swl_pulPortDepth = nullptr;
// Held in port coordinates, with x1 and y1 exclusive. DrawSetUp rebuilds it for each draw from the
// scissor box.
Box2l swl_boxClip = Box2l::Empty();
SwlVertexArray swl_avaArrays[SWL_VERTEX_ARRAYS] = {};
INDEX swl_ctChannels = 0;
// Bit 0 stands for the positions and bit k for bound array k, so channel index k (0..2) is tested
// with 2u << k throughout.
ULONG swl_ulChannelMask = 0;
ULONG swl_ulDefaultTexel = 0xFFFFFFFF;
SwlTexture swl_atxTextures[SWL_TEXTURE_UNITS] = {};
void (*swl_pPixelProgram)() = nullptr;
Vector4f swl_avConstants[SWL_CONSTANTS] = {};
// The input of a pixel program. Register 0 holds the pixel's x and y as integer bit patterns, the
// depth clamped to 0..1, and 1/w; registers 1..3 hold the channels of arrays 1..3, already divided
// back to their true values.
Vector4f swl_avRegisters[4] = {};
// Index of the current pixel counted from the port's first pixel, not from the canvas start. Rows
// lie swl_pixCanvasWidth apart, so it fits swl_pulPortColor and swl_pulPortDepth alike.
INDEX swl_iPixel = 0;
FLOAT swl_fDepthNear = 0.0f;
FLOAT swl_fDepthRange = 0.0f;
// Added to the bit pattern of a depth value as an integer, so 1 moves a positive depth to the next
// larger float.
SLONG swl_slDepthBias = 0;
// Holds the slope factor at first. Once the depth gradients of a triangle are known,
// RasteriseTriangle replaces it with the final offset that SetUpEdge adds.
FLOAT swl_fDepthBias = 0.0f;
SwlGradients swl_grad;
BOOL swl_bUserClipPlane = 0;
Vector4f swl_vUserClipPlane = {0, 0, 0, 0};
SLONG swl_slLineWidth = 1;
// Counts the pixels DrawSegment lets through its clip and depth tests, whether or not a colour
// buffer is there to take them. DrawProgramSegment does not add to it.
SQUAD swl_ctLinePixels = 0;
void (*swl_pLinePixelProgram)() = nullptr;

namespace {

CStaticStackArray<SwlVertex> swl_avxCache;  // transformed vertices of the current draw
// The clipper reads one of these buffers and writes the other, then swaps them. A convex polygon
// gains at most one vertex per plane, so a triangle cut by the six view planes and the user plane
// has at most 3 + 7 = 10.
SwlVertex swl_avxPolygonA[16];
SwlVertex swl_avxPolygonB[16];
Matrix44f swl_mTransform;  // projection × view × model of the current draw

// Wireframe vertices of the current source triangle.
Vector4f swl_avWirePos[3];
// Filled with the constant colour at the start of a draw, then overwritten per triangle when array
// 3 is bound.
Vector4f swl_avWireColor[3];
// The same vertices whole (channels too) for a line pixel program, and whether their edges have
// been drawn.
SwlVertex swl_avxWire[3];
bool swl_bWireDrawn = false;

// One triangle edge, walked from top to bottom a row at a time. The values belong to the point
// where the edge crosses the centre of row y, and ctRows counts the rows still to do. The channels
// are stored multiplied by 1/w, because those products change linearly across the port while the
// plain channels do not.
struct SwlEdge {
  FLOAT x, xStep;
  SLONG y, ctRows;
  FLOAT fDepth, fDepthStep;
  FLOAT fOoW, fOoWStep;
  Vector4f avChannel[3], avChannelStep[3];
};

// The long edge runs from the top to the bottom vertex; the upper and lower ones meet at the
// middle vertex on the other side. An edge with no rows keeps stale values from an earlier
// triangle, so test ctRows before reading anything else.
SwlEdge swl_edLong, swl_edUpper, swl_edLower;

// The current draw fills with the stock colour program without any per-pixel decision (no depth
// test, alpha test or blending, a constant or vertex colour): its spans run a loop of their own,
// and depth is neither set up nor stepped, since nothing reads it.
bool swl_bFastFill = false;

const FLOAT COLOR_UNIT = 0.003921569f;  // 1/255

// Every state word back at its load value, for tests; the cache storage is released.
void ResetRasteriser() {
  _swr_bDepthBuffer = 0;
  _swr_bDepthWrite = 0;
  _swr_bAlphaTest = 0;
  _swr_slAlphaRef = 128;
  _swr_bBlending = 1;
  _swr_bFrontFace = 1;
  _swr_eCullFace = GFX_NONE;
  _swr_ePolyMode = GFX_FILL;
  _swr_fDepthNear = 0.0f;
  _swr_fDepthFar = 1.0f;
  _swr_iDepthBias = 0;
  _swr_fDepthScale = 0.0f;
  _swr_iDepthBiasFront = 0;
  _swr_fDepthScaleFront = 0.0f;
  _swr_mCurrentModel = Matrix34f::Identity();
  _swr_mCurrentView = Matrix34f::Identity();
  _swr_mCurrentProjection = Matrix44f::Identity();
  for (INDEX i = 0; i < 16; i++) {
    _swr_mCurrentTexture[i] = i == 0 ? Matrix34f::Identity() : Matrix34f{};
    _swr_abTexture[i] = 0;
  }
  _swr_bLighting = 0;
  _swr_bClipPlane = 0;
  _swr_eBlendSrc = GFX_ONE;
  _swr_eBlendDst = GFX_ZERO;
  _swr_eDepthFunc = GFX_LESS_EQUAL;
  _swr_eAlphaFunc = GFX_GREATER;
  _swr_fPointSize = 1.0f;
  _swr_fLineWidth = 1.0f;
  _swr_ulCurrentColorMask = 0xFFFFFFFF;
  swl_pulColorBuffer = swl_pulDepthBuffer = nullptr;
  swl_pixCanvasWidth = swl_pixCanvasHeight = 0;
  swl_pixPortX = swl_pixPortY = swl_pixPortWidth = swl_pixPortHeight = 0;
  swl_iPortOffset = 0;
  swl_pulPortColor = swl_pulPortDepth = nullptr;
  swl_boxClip = Box2l::Empty();
  for (SwlVertexArray& va : swl_avaArrays) va = {};
  swl_ctChannels = 0;
  swl_ulChannelMask = 0;
  for (SwlTexture& tx : swl_atxTextures) tx = {};
  swl_ulDefaultTexel = 0xFFFFFFFF;
  swl_pPixelProgram = nullptr;
  for (Vector4f& v : swl_avConstants) v = {};
  for (Vector4f& v : swl_avRegisters) v = {};
  swl_iPixel = 0;
  swl_fDepthNear = swl_fDepthRange = 0.0f;
  swl_slDepthBias = 0;
  swl_fDepthBias = 0.0f;
  swl_grad = {};
  swl_bFastFill = false;
  swl_bUserClipPlane = 0;
  swl_vUserClipPlane = {0, 0, 0, 0};
  swl_slLineWidth = 1;
  swl_ctLinePixels = 0;
  swl_pLinePixelProgram = nullptr;
  swl_bWireDrawn = false;
  swl_avxCache.Clear();
}
CResetHook _rhRasteriser(&ResetRasteriser);

}  // namespace

// The word is laid out as alpha, red, green, blue from the top byte down, while the vector holds
// red, green, blue, alpha in x, y, z, w. For instance 0x80FF4000 gives about (1.0, 0.251, 0.0,
// 0.502).
Vector4f swlUnpackColor(ULONG ul) {
  return {FLOAT((ul >> 16) & 255) * COLOR_UNIT, FLOAT((ul >> 8) & 255) * COLOR_UNIT,
          FLOAT(ul & 255) * COLOR_UNIT, FLOAT(ul >> 24) * COLOR_UNIT};
}

namespace {
// The nearest integer (ties to even, as lrint in the default rounding mode); a non-finite or huge
// value gives 0.
inline ULONG RoundComponent(FLOAT f) {
  f *= 255.0f;
  // NaN fails both comparisons and so gives 0. The bound of 2e9 stays below 2^31, which keeps the
  // conversion from returning the 0x80000000 that SSE uses for values out of range.
  return (f > -2e9f && f < 2e9f) ? ULONG(_mm_cvtss_si32(_mm_set_ss(f))) : 0;
}
inline ULONG PackColor(FLOAT r, FLOAT g, FLOAT b, FLOAT a) {
  return (RoundComponent(a) << 24) | (RoundComponent(r) << 16) | (RoundComponent(g) << 8) | RoundComponent(b);
}
}  // namespace

ULONG swlPackColor(const Vector4f& v) {
  // Nearest integers, not clamped.
  return PackColor(v.x, v.y, v.z, v.w);
}

namespace {

// Walks both matrices as sixteen consecutive floats in row order, so it depends on Matrix44f
// having no other layout. In a × b the transform b is applied to a vector first.
Matrix44f Mul44(const Matrix44f& a, const Matrix44f& b) {
  const FLOAT* pa = &a.m00;
  const FLOAT* pb = &b.m00;
  Matrix44f m;
  FLOAT* pm = &m.m00;
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      pm[r * 4 + c] = pa[r * 4 + 0] * pb[0 * 4 + c] + pa[r * 4 + 1] * pb[1 * 4 + c] +
                      pa[r * 4 + 2] * pb[2 * 4 + c] + pa[r * 4 + 3] * pb[3 * 4 + c];
    }
  }
  return m;
}

// Adds the bottom row 0 0 0 1, which leaves w at 1 for a point, so that model and view can be
// multiplied with the projection.
Matrix44f To44(const Matrix34f& m) {
  return {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13, m.m20, m.m21, m.m22, m.m23, 0, 0, 0, 1};
}

// Treats the position as a column vector with w = 1 and returns it in clip space. No division
// happens here, because the clippers need the undivided w.
inline Vector4f Transform(FLOAT x, FLOAT y, FLOAT z) {
  const Matrix44f& m = swl_mTransform;
  return {m.m00 * x + m.m01 * y + m.m02 * z + m.m03, m.m10 * x + m.m11 * y + m.m12 * z + m.m13,
          m.m20 * x + m.m21 * y + m.m22 * z + m.m23, m.m30 * x + m.m31 * y + m.m32 * z + m.m33};
}

inline FLOAT Clamp(FLOAT f, FLOAT fMax) {
  // NaN goes to 0, so that every coordinate that reaches integer conversion is finite.
  return !(f > 0.0f) ? 0.0f : (f > fMax ? fMax : f);
}

// ceil(f - 0.5) as an integer, without a library call: the truncation, one up when it lies below.
inline SLONG CeilHalf(FLOAT f) {
  f -= 0.5f;
  const SLONG i = SLONG(f);
  return FLOAT(i) < f ? i + 1 : i;
}

// Four-float vectors in SSE registers: each operation rounds as the scalar one does, so the
// channels come out bit for bit as component by component.
inline __m128 Load4(const Vector4f& v) { return _mm_loadu_ps(&v.x); }
inline void Store4(Vector4f& v, __m128 m) { _mm_storeu_ps(&v.x, m); }

// Common set-up of triangle and line draws; false when nothing is to be drawn.
bool DrawSetUp() {
  if (swl_avaArrays[0].va_pvData == nullptr || swl_pixPortWidth <= 0 || swl_pixPortHeight <= 0) {
    return false;
  }
  // These bounds mean no scissoring and are kept when the scissor box is inverted. Triangles then
  // stay in the port because their vertices are clamped to it; lines test the port separately.
  swl_boxClip = {-1000000, -1000000, 1000000, 1000000};
  if (_gfx_boxScissor.x0 <= _gfx_boxScissor.x1 && _gfx_boxScissor.y0 <= _gfx_boxScissor.y1) {
    // Moves the scissor from canvas to port coordinates: with the port at x = 40, a scissor from
    // 100 to 200 becomes 60 to 160.
    swl_boxClip = {_gfx_boxScissor.x0 - swl_pixPortX, _gfx_boxScissor.y0 - swl_pixPortY,
                   _gfx_boxScissor.x1 - swl_pixPortX, _gfx_boxScissor.y1 - swl_pixPortY};
  }
  // Model is applied first, then view, then projection. Multiplying them once here leaves a single
  // matrix product per vertex.
  swl_mTransform = Mul44(_swr_mCurrentProjection, Mul44(To44(_swr_mCurrentView), To44(_swr_mCurrentModel)));
  swl_fDepthNear = _swr_fDepthNear;
  swl_fDepthRange = _swr_fDepthFar - _swr_fDepthNear;
  swl_pulPortColor = swl_pulColorBuffer != nullptr ? swl_pulColorBuffer + swl_iPortOffset : nullptr;
  swl_pulPortDepth = swl_pulDepthBuffer != nullptr ? swl_pulDepthBuffer + swl_iPortOffset : nullptr;
  return true;
}

// Maps a clip-space position to port x, port y, depth and 2·(0.5/w).
inline void MapToPort(FLOAT& x, FLOAT& y, FLOAT& z, FLOAT& w) {
  const FLOAT r = 0.5f / w;
  x = (x * r + 0.5f) * FLOAT(swl_pixPortWidth);
  y = (1.0f - (y * r + 0.5f)) * FLOAT(swl_pixPortHeight);
  z = (z * r + 0.5f) * swl_fDepthRange + swl_fDepthNear;
  w = 2.0f * r;
}

// ---------------------------------------------------------------------------------------------
// Segments (lines and wireframes).

void DrawSegment(Vector4f vA, Vector4f vB, Vector4f cA, Vector4f cB) {
  static const struct {
    int iAxis;
    FLOAT fSign;
  } aPlanes[6] = {{0, -1}, {1, -1}, {0, 1}, {1, 1}, {2, -1}, {2, 1}};
  auto lerp = [](Vector4f& v, const Vector4f& to, FLOAT t) {
    v.x += t * (to.x - v.x);
    v.y += t * (to.y - v.y);
    v.z += t * (to.z - v.z);
    v.w += t * (to.w - v.w);
  };
  for (const auto& pl : aPlanes) {
    // The distance is w minus the signed coordinate, so sign -1 on axis 0 keeps x >= -w and sign 1
    // keeps x <= w. Indexing from &vA.x relies on x, y and z being adjacent.
    const FLOAT dA = vA.w - pl.fSign * (&vA.x)[pl.iAxis];
    const FLOAT dB = vB.w - pl.fSign * (&vB.x)[pl.iAxis];
    // The small tolerance keeps ends that miss a plane by rounding alone: w = 1 and x = 1.00005
    // gives -0.00005 and counts as inside. The clamp after mapping pulls such an end back onto the
    // port's edge.
    const bool bInA = dA > -0.0001f;
    const bool bInB = dB > -0.0001f;
    if (bInA && bInB) {
      continue;
    }
    if (!bInA && !bInB) {
      return;
    }
    if (bInA) {
      // Moves the outside end towards the inside one up to the plane. With dA = 3 and dB = -1, t
      // is -1 / -4 = 0.25, and a quarter of the way from B to A the distance is -1 + 0.25 × 4 = 0.
      const FLOAT t = dB / (dB - dA);
      lerp(vB, vA, t);
      lerp(cB, cA, t);
    } else {
      const FLOAT t = dA / (dA - dB);
      lerp(vA, vB, t);
      lerp(cA, cB, t);
    }
  }
  // The user plane is applied to clip-space positions too, so it has to be tested before MapToPort
  // overwrites them.
  if (swl_bUserClipPlane) {
    const Vector4f& p = swl_vUserClipPlane;
    const FLOAT dA = p.x * vA.x + p.y * vA.y + p.z * vA.z + p.w * vA.w;
    const FLOAT dB = p.x * vB.x + p.y * vB.y + p.z * vB.z + p.w * vB.w;
    const bool bInA = dA > -0.0001f;
    const bool bInB = dB > -0.0001f;
    if (!bInA && !bInB) {
      return;
    }
    if (bInA && !bInB) {
      const FLOAT t = dB / (dB - dA);
      lerp(vB, vA, t);
      lerp(cB, cA, t);
    } else if (!bInA) {
      const FLOAT t = dA / (dA - dB);
      lerp(vA, vB, t);
      lerp(cA, cB, t);
    }
  }
  MapToPort(vA.x, vA.y, vA.z, vA.w);
  MapToPort(vB.x, vB.y, vB.z, vB.w);
  const FLOAT fW = FLOAT(swl_pixPortWidth), fH = FLOAT(swl_pixPortHeight);
  vA.x = Clamp(vA.x, fW);
  vA.y = Clamp(vA.y, fH);
  vB.x = Clamp(vB.x, fW);
  vB.y = Clamp(vB.y, fH);
  FLOAT du = vB.x - vA.x, dv = vB.y - vA.y, dz = vB.z - vA.z;
  // Stepping along the longer axis leaves no holes, as the other coordinate then moves by at most
  // one pixel per step. Equal lengths count as x-major.
  const bool bMajorY = std::fabs(du) < std::fabs(dv);
  Vector4f vStart = vA, cStart = cA, cEnd = cB;
  // Makes the walk run towards larger coordinates. Only the start point, the differences and the
  // two colours are used from here on, so the end position need not be swapped.
  if ((bMajorY ? dv : du) < 0.0f) {
    vStart = vB;
    cStart = cB;
    cEnd = cA;
    du = -du;
    dv = -dv;
    dz = -dz;
  }
  const FLOAT fMajor = bMajorY ? dv : du;
  // The length is truncated and the far end is not drawn: from 10.2 to 14.9 the length 4.7 gives
  // four pixels, 10 to 13. A segment shorter than one pixel draws nothing, which also keeps the
  // divisions below away from zero.
  const SLONG ct = SLONG(fMajor);
  if (ct <= 0) {
    return;
  }
  const FLOAT fMinorStep = (bMajorY ? du : dv) / fMajor;
  const FLOAT fDepthStep = dz / fMajor;
  const Vector4f cStep = {(cEnd.x - cStart.x) / fMajor, (cEnd.y - cStart.y) / fMajor,
                          (cEnd.z - cStart.z) / fMajor, (cEnd.w - cStart.w) / fMajor};
  FLOAT x = vStart.x, y = vStart.y, z = vStart.z;
  Vector4f c = cStart;
  // A wide line repeats each pixel across the minor axis, the run centred on it.
  const SLONG slWidth = std::max(swl_slLineWidth, SLONG(1));
  // A width of 3 covers offsets -1 to 1. An even width cannot be centred exactly and leans to the
  // larger side: 4 covers -1 to 2.
  const SLONG slFirst = -((slWidth - 1) / 2);
  for (SLONG i = 0; i < ct; i++) {
    // The depth buffer stores float bits in integer words. For non-negative floats the unsigned
    // order of the bits is the order of the values, so the integer comparison below serves as the
    // depth test.
    const ULONG ulDepth = std::bit_cast<ULONG>(z);
    const ULONG ulPacked = swlPackColor(c);
    for (SLONG k = slFirst; k < slFirst + slWidth; k++) {
      const SLONG px = SLONG(x) + (bMajorY ? k : 0), py = SLONG(y) + (bMajorY ? 0 : k);
      // The port is tested as well as the clip box, because a coordinate clamped to the full width
      // or height names the column or row just past the port, and the run of a wide line can leave
      // it on either side.
      if (!(px >= swl_boxClip.x0 && px < swl_boxClip.x1 && py >= swl_boxClip.y0 && py < swl_boxClip.y1 &&
            px >= 0 && px < swl_pixPortWidth && py >= 0 && py < swl_pixPortHeight)) {
        continue;
      }
      const INDEX iPixel = py * swl_pixCanvasWidth + px;
      // Equal depths pass, so a line drawn again over itself is still written.
      if (!_swr_bDepthBuffer || swl_pulPortDepth == nullptr || swl_pulPortDepth[iPixel] >= ulDepth) {
        ULONG ulColor = ulPacked;
        if (swl_pulPortColor != nullptr) {
          if (_swr_bBlending) {
            // The weight of the blend is the line colour's own alpha byte, 0 to 255.
            ulColor = colLerpL(swl_pulPortColor[iPixel], ulColor, SLONG(ulColor >> 24));
          }
          swl_pulPortColor[iPixel] = ulColor;
        }
        if (_swr_bDepthBuffer && _swr_bDepthWrite && swl_pulPortDepth != nullptr) {
          swl_pulPortDepth[iPixel] = ulDepth;
        }
        swl_ctLinePixels++;
      }
    }
    if (bMajorY) {
      y += 1.0f;
      x += fMinorStep;
    } else {
      x += 1.0f;
      y += fMinorStep;
    }
    z += fDepthStep;
    c.x += cStep.x;
    c.y += cStep.y;
    c.z += cStep.z;
    c.w += cStep.w;
  }
}

// A segment through the line pixel program (clip-space ends with their channels), as OpenGL
// rasterises lines.
void DrawProgramSegment(SwlVertex vA, SwlVertex vB) {
  const ULONG ulMask = swl_ulChannelMask;
  auto lerp = [ulMask](SwlVertex& v, const SwlVertex& to, FLOAT t) {
    v.x += t * (to.x - v.x);
    v.y += t * (to.y - v.y);
    v.z += t * (to.z - v.z);
    v.w += t * (to.w - v.w);
    for (int k = 0; k < 3; k++) {
      // Channels that no bound array supplies are left out of the interpolation here, as in the
      // set-up and the registers below.
      if (ulMask & (2u << k)) {
        Vector4f& c = v.avChannels[k];
        const Vector4f& d = to.avChannels[k];
        c = {c.x + t * (d.x - c.x), c.y + t * (d.y - c.y), c.z + t * (d.z - c.z), c.w + t * (d.w - c.w)};
      }
    }
  };
  // The six planes of the view volume, then the user plane; NaN distances count as outside.
  for (int iPlane = 0; iPlane < 7; iPlane++) {
    FLOAT dA, dB;
    if (iPlane < 6) {
      // Planes come in pairs per axis, the even one keeping coordinate >= -w and the odd one
      // coordinate <= w. Plane 3, for example, is axis 1 with sign 1.
      const int iAxis = iPlane / 2;
      const FLOAT fSign = (iPlane & 1) ? 1.0f : -1.0f;
      dA = vA.w - fSign * (&vA.x)[iAxis];
      dB = vB.w - fSign * (&vB.x)[iAxis];
    } else {
      if (!swl_bUserClipPlane) {
        break;
      }
      const Vector4f& p = swl_vUserClipPlane;
      dA = p.x * vA.x + p.y * vA.y + p.z * vA.z + p.w * vA.w;
      dB = p.x * vB.x + p.y * vB.y + p.z * vB.z + p.w * vB.w;
    }
    // No tolerance here, unlike in DrawSegment: an end on the plane is inside and anything beyond
    // it is cut.
    const bool bInA = dA >= 0.0f, bInB = dB >= 0.0f;
    if (!bInA && !bInB) {
      return;
    }
    if (bInA && !bInB) {
      lerp(vB, vA, dB / (dB - dA));
    } else if (!bInA) {
      lerp(vA, vB, dA / (dA - dB));
    }
  }
  MapToPort(vA.x, vA.y, vA.z, vA.w);
  MapToPort(vB.x, vB.y, vB.z, vB.w);
  const FLOAT fW = FLOAT(swl_pixPortWidth), fH = FLOAT(swl_pixPortHeight);
  // Clipped ends lie within the port (up to rounding); anything else (NaN) draws nothing.
  auto inRange = [](FLOAT f, FLOAT fMax) { return f >= -1.0f && f <= fMax + 1.0f; };
  if (!(inRange(vA.x, fW) && inRange(vB.x, fW) && inRange(vA.y, fH) && inRange(vB.y, fH))) {
    return;
  }
  const FLOAT dx = vB.x - vA.x, dy = vB.y - vA.y;
  const bool bMajorY = std::fabs(dx) < std::fabs(dy);
  const FLOAT fA = bMajorY ? vA.y : vA.x, fB = bMajorY ? vB.y : vB.x;
  const FLOAT nA = bMajorY ? vA.x : vA.y, nB = bMajorY ? vB.x : vB.y;
  const FLOAT fMajor = fB - fA;
  if (!(fMajor != 0.0f)) {
    return;
  }
  // Pixel centres c with fA <= c < fB going up, fB < c <= fA going down.
  SLONG iFirst, iEnd;
  if (fMajor > 0.0f) {
    // Going from 1.5 to 4.5 gives pixels 1, 2 and 3, and going from 4.5 to 1.5 in the other branch
    // gives 2, 3 and 4. The centre at the start is included and the one at the end is not, so
    // joined segments do not draw their common pixel twice.
    iFirst = CeilHalf(fA);
    iEnd = CeilHalf(fB);
  } else {
    iFirst = SLONG(std::floor(fB - 0.5f)) + 1;
    iEnd = SLONG(std::floor(fA - 0.5f)) + 1;
  }
  const SLONG slMajorSize = bMajorY ? swl_pixPortHeight : swl_pixPortWidth;
  const SLONG slMinorSize = bMajorY ? swl_pixPortWidth : swl_pixPortHeight;
  // Limits the walk to the port along the major axis. Values are computed from the pixel number
  // and not accumulated, so starting later does not shift them.
  iFirst = std::max(iFirst, SLONG(0));
  iEnd = std::min(iEnd, slMajorSize);
  // The gradients: the change over the segment per pixel of its length, given as the step to
  // the right neighbour (none to the lower one), so that a program's level of detail is OpenGL's
  // for lines, the change of the texel coordinates over the segment divided by its length.
  const FLOAT f1oLength = 1.0f / std::sqrt(dx * dx + dy * dy);
  Vector4f avPA[3], avPB[3];
  for (int k = 0; k < 3; k++) {
    if (ulMask & (2u << k)) {
      // After MapToPort w holds 1/w, so this forms channel / w, which is linear along the segment
      // on the port. The true channel comes back by dividing by the interpolated 1/w per pixel.
      Store4(avPA[k], _mm_mul_ps(Load4(vA.avChannels[k]), _mm_set1_ps(vA.w)));
      Store4(avPB[k], _mm_mul_ps(Load4(vB.avChannels[k]), _mm_set1_ps(vB.w)));
      Store4(swl_grad.avX[k], _mm_mul_ps(_mm_sub_ps(Load4(avPB[k]), Load4(avPA[k])), _mm_set1_ps(f1oLength)));
      swl_grad.avY[k] = {0, 0, 0, 0};
    }
  }
  const FLOAT fOoWChange = vB.w - vA.w;
  swl_grad.fOoWX = fOoWChange * f1oLength;
  swl_grad.fOoWY = 0.0f;
  swl_grad.fDepthX = (vB.z - vA.z) * f1oLength;
  swl_grad.fDepthY = 0.0f;
  const SLONG slWidth = std::max(swl_slLineWidth, SLONG(1));
  // A wide segment is the one-pixel segment moved by (w - 1) / 2 down the window (down the port's
  // rows for an x-major one, left for a y-major one) with a run of w pixels from each of its
  // pixels up the window (up the rows) or to the right, as OpenGL widens lines.
  const FLOAT fShift = bMajorY ? -0.5f * FLOAT(slWidth - 1) : 0.5f * FLOAT(slWidth - 1);
  // With fShift this centres the run. For a width of 3, an x-major line is shifted by +1 and
  // covers offsets -2 to 0, a y-major one is shifted by -1 and covers 0 to 2; both end up at -1 to
  // +1 around the thin line. Change the two values together.
  const SLONG slRunFirst = bMajorY ? 0 : -(slWidth - 1);
  void (*pProgram)() = swl_pLinePixelProgram;
  for (SLONG i = iFirst; i < iEnd; i++) {
    // Fraction of the way from A to B at the pixel's centre. It holds in either direction, since
    // numerator and fMajor are both negative when the segment runs backwards.
    const FLOAT t = (FLOAT(i) + 0.5f - fA) / fMajor;
    const FLOAT fMinor = nA + t * (nB - nA);
    // Written so that NaN is skipped too, which keeps the conversion to an integer below within
    // range.
    if (!(fMinor >= -1.0f && fMinor <= FLOAT(slMinorSize) + 1.0f)) {
      continue;
    }
    const SLONG iMinor = SLONG(std::floor(fMinor + fShift));
    const FLOAT fDepth = vA.z + t * (vB.z - vA.z);
    const FLOAT fOoW = vA.w + t * fOoWChange;
    const __m128 vT = _mm_set1_ps(t), v1oOoW = _mm_set1_ps(1.0f / fOoW);
    for (int k = 0; k < 3; k++) {
      if (ulMask & (2u << k)) {
        const __m128 a = Load4(avPA[k]);
        Store4(swl_avRegisters[k + 1],
               _mm_mul_ps(_mm_add_ps(a, _mm_mul_ps(vT, _mm_sub_ps(Load4(avPB[k]), a))), v1oOoW));
      }
    }
    // Registers 1..3 are set once for the whole run, while register 0 is written again for each
    // pixel. A line program that overwrites a channel register therefore changes what the rest of
    // a wide run sees.
    for (SLONG r = slRunFirst; r < slRunFirst + slWidth; r++) {
      const SLONG px = bMajorY ? iMinor + r : i, py = bMajorY ? i : iMinor + r;
      if (!(px >= swl_boxClip.x0 && px < swl_boxClip.x1 && py >= swl_boxClip.y0 && py < swl_boxClip.y1 &&
            px >= 0 && px < swl_pixPortWidth && py >= 0 && py < swl_pixPortHeight)) {
        continue;
      }
      swl_iPixel = py * swl_pixCanvasWidth + px;
      // Pixel coordinates are passed as raw integer bits, so a program has to read them back with
      // a bit cast and not as float values.
      swl_avRegisters[0] = {std::bit_cast<FLOAT>(px), std::bit_cast<FLOAT>(py),
                            fDepth < 0.0f ? 0.0f : (fDepth > 1.0f ? 1.0f : fDepth), fOoW};
      pProgram();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Triangle scan conversion.

template <bool bDepth>
inline void SetUpEdge(SwlEdge& ed, const SwlVertex& vU, const SwlVertex& vL) {
  // Rows are those whose centres lie between the two vertices. Because the lower end of one edge
  // and the upper end of the next round the same vertex, with y at 1.2, 3.7 and 6.0 the upper edge
  // gets rows 1 to 3, the lower 4 and 5, and the long one all five.
  ed.y = CeilHalf(vU.y);
  ed.ctRows = CeilHalf(vL.y) - ed.y;
  // Also catches horizontal edges, whose height of zero would otherwise be the divisor of xStep.
  if (ed.ctRows <= 0) {
    ed.ctRows = 0;
    return;
  }
  // Distance from the upper vertex down to the first row's centre: 0.3 for a vertex at y = 1.2,
  // whose first row is 1. Starting the values at the centre and not at the vertex keeps
  // interpolation steady as the triangle moves by fractions of a pixel.
  const FLOAT p = (FLOAT(ed.y) + 0.5f) - vU.y;
  ed.xStep = (vL.x - vU.x) / (vL.y - vU.y);
  ed.x = vU.x + ed.xStep * p;
  // How far the edge has moved sideways by that centre. Together g and p carry each value from the
  // vertex to the starting point through its two gradients.
  const FLOAT g = ed.x - vU.x;
  if (bDepth) {
    FLOAT fDepth = vU.z + g * swl_grad.fDepthX + p * swl_grad.fDepthY;
    // The integer bias shifts the float's bit pattern, so its effect grows with the size of the
    // depth. The slope bias on the next line is an ordinary float addition.
    fDepth = std::bit_cast<FLOAT>(std::bit_cast<ULONG>(fDepth) + ULONG(swl_slDepthBias));
    ed.fDepth = fDepth + swl_fDepthBias;
    // One row down moves the edge xStep to the side, so the step combines both gradients. The same
    // reasoning gives the 1/w and channel steps.
    ed.fDepthStep = ed.xStep * swl_grad.fDepthX + swl_grad.fDepthY;
  }
  ed.fOoW = vU.w + g * swl_grad.fOoWX + p * swl_grad.fOoWY;
  ed.fOoWStep = ed.xStep * swl_grad.fOoWX + swl_grad.fOoWY;
  for (int k = 0; k < 3; k++) {
    if (!(swl_ulChannelMask & (2u << k))) {
      continue;
    }
    const __m128 gx = Load4(swl_grad.avX[k]);
    const __m128 gy = Load4(swl_grad.avY[k]);
    // vq × 1/w + g × gx + p × gy, and xStep × gx + gy.
    Store4(ed.avChannel[k], _mm_add_ps(_mm_add_ps(_mm_mul_ps(Load4(vU.avChannels[k]), _mm_set1_ps(vU.w)),
                                                  _mm_mul_ps(_mm_set1_ps(g), gx)),
                                       _mm_mul_ps(_mm_set1_ps(p), gy)));
    Store4(ed.avChannelStep[k], _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ed.xStep), gx), gy));
  }
}

// The long edge and the current short one have to be stepped together after each row, because a
// span takes y from whichever of them is on the left.
template <bool bDepth>
inline void StepEdge(SwlEdge& ed) {
  ed.x += ed.xStep;
  if (bDepth) {
    ed.fDepth += ed.fDepthStep;
  }
  ed.fOoW += ed.fOoWStep;
  for (int k = 0; k < 3; k++) {
    if (swl_ulChannelMask & (2u << k)) {
      Store4(ed.avChannel[k], _mm_add_ps(Load4(ed.avChannel[k]), Load4(ed.avChannelStep[k])));
    }
  }
  ed.y++;
  ed.ctRows--;
}

// Dividing by the interpolated 1/w undoes the multiplication made at set-up and gives
// perspective-correct channels. Register 0 is left to the caller.
inline void SetRegisters(const Vector4f* avProducts, FLOAT fOoW) {
  const __m128 vW = _mm_set1_ps(1.0f / fOoW);
  for (int k = 0; k < 3; k++) {
    if (swl_ulChannelMask & (2u << k)) {
      Store4(swl_avRegisters[k + 1], _mm_mul_ps(Load4(avProducts[k]), vW));
    }
  }
}

// One colour word from the four channel products and 1/w, with the same roundings as
// PackColor's.
inline ULONG PackProducts(__m128 v, __m128 vW) {
  // The factors are applied one after the other, in the order SetRegisters and RoundComponent use.
  // Folding 255 into vW would round differently and could change a colour.
  const __m128 vC = _mm_mul_ps(_mm_mul_ps(v, vW), _mm_set1_ps(255.0f));
  // Clearing the sign bit gives the absolute value. NaN fails the comparison, and the mask then
  // turns the component into 0, as in RoundComponent.
  const __m128 vInRange = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), vC), _mm_set1_ps(2e9f));
  const __m128i vi = _mm_and_si128(_mm_cvtps_epi32(vC), _mm_castps_si128(vInRange));
  // Components in 0..255 pack as bytes; others overlap their neighbours as words do.
  const __m128i viOut =
      _mm_or_si128(_mm_cmpgt_epi32(vi, _mm_set1_epi32(255)), _mm_cmplt_epi32(vi, _mm_setzero_si128()));
  // The byte packing saturates, which would clamp a component outside 0..255. It is therefore
  // taken when all four fit, and the shifts below handle the rest.
  if (_mm_movemask_epi8(viOut) == 0) {
    // Reorders red, green, blue, alpha to blue, green, red, alpha, so that blue ends in the lowest
    // byte and alpha in the highest.
    const __m128i viBGRA = _mm_shuffle_epi32(vi, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i vi16 = _mm_packs_epi32(viBGRA, viBGRA);
    return ULONG(_mm_cvtsi128_si32(_mm_packus_epi16(vi16, vi16)));
  }
  alignas(16) SLONG ai[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ai), vi);
  return (ULONG(ai[3]) << 24) | (ULONG(ai[0]) << 16) | (ULONG(ai[1]) << 8) | ULONG(ai[2]);
}

// A span of the stock colour program without per-pixel decisions: the pixels _TriColorTexture
// would write, the constant colour or the perspective-correct vertex colour. Pixels left of the
// clip rectangle only step the channels, so the written ones see the same sums.
void DrawFastSpan(const SwlEdge& edL, SLONG xF, SLONG ct, FLOAT px) {
  const SLONG y = edL.y;
  if (!(y >= swl_boxClip.y0 && y < swl_boxClip.y1)) {
    return;
  }
  const SLONG x0 = std::max(swl_boxClip.x0, xF), x1 = std::min(swl_boxClip.x1, xF + ct);
  if (x0 >= x1) {
    return;
  }
  ULONG* pul = swl_pulPortColor + SQUAD(y) * swl_pixCanvasWidth;
  // With a single colour for the whole span there is nothing to interpolate, so neither 1/w nor
  // the channels are read.
  if (gfu_eCurrentSimpleShader == GFU_SHD_POS) {
    std::fill(pul + x0, pul + x1, ULONG(gfu_colCurrentConstant));
    return;
  }
  FLOAT fOoW = edL.fOoW + px * swl_grad.fOoWX;
  // Index 2 is the channel of array 3, the vertex colour. This branch is reached with that array
  // bound, as the fast-fill condition in swlDrawTriangles requires it for this shader.
  const __m128 gx = Load4(swl_grad.avX[2]);
  __m128 v = _mm_add_ps(Load4(edL.avChannel[2]), _mm_mul_ps(_mm_set1_ps(px), gx));
  SLONG x = xF;
  if (swl_grad.fOoWX == 0.0f) {
    // 1/w is the same across the row (adding a zero gradient leaves it as it is).
    const __m128 vW = _mm_set1_ps(1.0f / fOoW);
    // The gradient is added once per skipped pixel and not multiplied by their number, since a
    // product would round differently from the repeated sums.
    for (; x < x0; x++) v = _mm_add_ps(v, gx);
    for (; x < x1; x++) {
      pul[x] = PackProducts(v, vW);
      v = _mm_add_ps(v, gx);
    }
    return;
  }
  for (; x < x0; x++) {
    fOoW += swl_grad.fOoWX;
    v = _mm_add_ps(v, gx);
  }
  for (; x < x1; x++) {
    pul[x] = PackProducts(v, _mm_set1_ps(1.0f / fOoW));
    fOoW += swl_grad.fOoWX;
    v = _mm_add_ps(v, gx);
  }
}

// A span of the installed pixel program.
void DrawSpan(const SwlEdge& edL, const SwlEdge& edR) {
  const SLONG xF = CeilHalf(edL.x);
  const SLONG ct = CeilHalf(edR.x) - xF;
  if (ct <= 0) {
    return;
  }
  // Distance from the edge to the first covered pixel centre: for an edge at x = 2.6 the first
  // pixel is 3 and px is 3.5 - 2.6 = 0.9.
  const FLOAT px = (FLOAT(xF) + 0.5f) - edL.x;
  FLOAT fDepth = edL.fDepth + px * swl_grad.fDepthX;
  FLOAT fOoW = edL.fOoW + px * swl_grad.fOoWX;
  const bool bChannels = (swl_ulChannelMask & 0xE) != 0;
  // The running sums are kept apart from the registers, because each pixel needs a fresh division
  // by its own 1/w and the program may alter the registers.
  Vector4f avProducts[3];
  if (bChannels) {
    for (int k = 0; k < 3; k++) {
      if (swl_ulChannelMask & (2u << k)) {
        Store4(avProducts[k],
               _mm_add_ps(Load4(edL.avChannel[k]), _mm_mul_ps(_mm_set1_ps(px), Load4(swl_grad.avX[k]))));
      }
    }
  }
  const SLONG y = edL.y;
  SLONG x = xF;
  const bool bRowInside = y >= swl_boxClip.y0 && y < swl_boxClip.y1;
  if (bChannels) {
    SetRegisters(avProducts, fOoW);
  }
  // Set once per span, whereas the other parts of register 0 are renewed for each pixel. A program
  // that overwrites y changes it for the rest of the row.
  swl_avRegisters[0].y = std::bit_cast<FLOAT>(y);
  swl_iPixel = y * swl_pixCanvasWidth + xF;
  void (*pProgram)() = swl_pPixelProgram;
  for (SLONG i = 0; i < ct; i++) {
    swl_avRegisters[0].x = std::bit_cast<FLOAT>(x);
    swl_avRegisters[0].z = fDepth < 0.0f ? 0.0f : (fDepth > 1.0f ? 1.0f : fDepth);
    swl_avRegisters[0].w = fOoW;
    // Pixels outside the clip box skip the program but still advance all values, so a scissor does
    // not alter the numbers seen by the pixels that remain.
    if (bRowInside && x >= swl_boxClip.x0 && x < swl_boxClip.x1) {
      pProgram();
    }
    fDepth += swl_grad.fDepthX;
    fOoW += swl_grad.fOoWX;
    if (bChannels) {
      for (int k = 0; k < 3; k++) {
        if (swl_ulChannelMask & (2u << k)) {
          Store4(avProducts[k], _mm_add_ps(Load4(avProducts[k]), Load4(swl_grad.avX[k])));
        }
      }
      SetRegisters(avProducts, fOoW);
    }
    x++;
    swl_iPixel++;
  }
}

// Draws the edges of the unclipped source triangle from its saved clip-space vertices, and each
// segment clips itself. Cuts made by the polygon clipper thus do not appear as lines. For a line
// program the flag limits this to once per source triangle, however many pieces of the clipped fan
// arrive here.
void DrawWireframe() {
  if (swl_pLinePixelProgram != nullptr) {
    if (!swl_bWireDrawn) {
      swl_bWireDrawn = true;
      DrawProgramSegment(swl_avxWire[0], swl_avxWire[1]);
      DrawProgramSegment(swl_avxWire[1], swl_avxWire[2]);
      DrawProgramSegment(swl_avxWire[2], swl_avxWire[0]);
    }
    return;
  }
  DrawSegment(swl_avWirePos[0], swl_avWirePos[1], swl_avWireColor[0], swl_avWireColor[1]);
  DrawSegment(swl_avWirePos[1], swl_avWirePos[2], swl_avWireColor[1], swl_avWireColor[2]);
  DrawSegment(swl_avWirePos[2], swl_avWirePos[0], swl_avWireColor[2], swl_avWireColor[0]);
}

// A span of a fast fill between two edges.
inline void DrawFastSpanBetween(const SwlEdge& edL, const SwlEdge& edR) {
  const SLONG xF = CeilHalf(edL.x);
  const SLONG ct = CeilHalf(edR.x) - xF;
  if (ct > 0) {
    DrawFastSpan(edL, xF, ct, (FLOAT(xF) + 0.5f) - edL.x);
  }
}

// The edges of a triangle sorted by y and the spans between them; without depth, the draw is a
// fast fill.
template <bool bDepth>
void ScanTriangle(const SwlVertex& vT, const SwlVertex& vM, const SwlVertex& vB, bool bLongLeft) {
  SetUpEdge<bDepth>(swl_edLong, vT, vB);
  SetUpEdge<bDepth>(swl_edUpper, vT, vM);
  SetUpEdge<bDepth>(swl_edLower, vM, vB);
  // The long edge carries on from the upper to the lower short edge without being set up again. If
  // the upper edge has no rows, as with a flat top, the loop goes straight to the lower one.
  for (SwlEdge* pedShort : {&swl_edUpper, &swl_edLower}) {
    while (pedShort->ctRows > 0 && swl_edLong.ctRows > 0) {
      const SwlEdge& edL = bLongLeft ? swl_edLong : *pedShort;
      const SwlEdge& edR = bLongLeft ? *pedShort : swl_edLong;
      if (bDepth) {
        DrawSpan(edL, edR);
      } else {
        DrawFastSpanBetween(edL, edR);
      }
      StepEdge<bDepth>(swl_edLong);
      StepEdge<bDepth>(*pedShort);
    }
  }
}

// Takes port-space vertices with 1/w in w, by value because x and y are clamped in place. The area
// is twice the signed area: (0,0), (10,0), (0,10) gives 10 × -10 - 0 = -100, so a triangle running
// clockwise on the screen, where y points down, is negative.
void RasteriseTriangle(SwlVertex v0, SwlVertex v1, SwlVertex v2) {
  const FLOAT fArea = (v1.x - v2.x) * (v0.y - v2.y) - (v0.x - v2.x) * (v1.y - v2.y);
  if (!(std::fabs(fArea) > 0.1f)) {  // also skips a NaN area
    return;
  }
  // Positive areas are front faces while _swr_bFrontFace is set, and negative ones when it is
  // clear.
  const bool bFront = (fArea > 0.0f) == (_swr_bFrontFace != 0);
  if ((_swr_eCullFace == GFX_FRONT && bFront) || (_swr_eCullFace == GFX_BACK && !bFront)) {
    return;
  }
  // Placed after culling, so hidden faces lose their outlines as well, and before the clamping,
  // which wireframes do not need.
  if (_swr_ePolyMode == GFX_LINE) {
    DrawWireframe();
    return;
  }
  const FLOAT fW = FLOAT(swl_pixPortWidth), fH = FLOAT(swl_pixPortHeight);
  SwlVertex* apv[3] = {&v0, &v1, &v2};
  for (SwlVertex* pv : apv) {
    // Clipped vertices can miss the port by rounding. Clamping them keeps rows and spans inside
    // it, which the clip box does not ensure when no scissor is set.
    pv->x = Clamp(pv->x, fW);
    pv->y = Clamp(pv->y, fH);
  }
  // Both biases apply to all triangles, and front faces add a further pair on top.
  swl_slDepthBias = _swr_iDepthBias;
  swl_fDepthBias = _swr_fDepthScale;
  if (bFront) {
    swl_slDepthBias += _swr_iDepthBiasFront;
    swl_fDepthBias += _swr_fDepthScaleFront;
  }
  const FLOAT dx0 = v0.x - v2.x, dx1 = v1.x - v2.x, dy0 = v0.y - v2.y, dy1 = v1.y - v2.y;
  // Slope of the plane through three values, per pixel to the right; gradY is the same per row
  // down. For (0,0), (10,0), (0,10) with values 0, 10, 0, gradX is (10 × -10 - 0) / -100 = 1, as
  // expected of a value equal to x.
  auto gradX = [&](FLOAT q0, FLOAT q1, FLOAT q2) { return ((q1 - q2) * dy0 - (q0 - q2) * dy1) / fArea; };
  auto gradY = [&](FLOAT q0, FLOAT q1, FLOAT q2) { return ((q0 - q2) * dx1 - (q1 - q2) * dx0) / fArea; };
  if (!swl_bFastFill) {
    swl_grad.fDepthX = gradX(v0.z, v1.z, v2.z);
    swl_grad.fDepthY = gradY(v0.z, v1.z, v2.z);
  }
  swl_grad.fOoWX = gradX(v0.w, v1.w, v2.w);
  swl_grad.fOoWY = gradY(v0.w, v1.w, v2.w);
  for (int k = 0; k < 3; k++) {
    if (!(swl_ulChannelMask & (2u << k))) {
      continue;
    }
    Vector4f* av = swl_grad.avValue[k];
    __m128 a[3];
    for (int i = 0; i < 3; i++) {
      // Gradients are taken of channel × 1/w, matching what the edges and spans step. The products
      // are also stored per vertex, in the order the vertices were passed and not in the sorted
      // one.
      a[i] = _mm_mul_ps(Load4(apv[i]->avChannels[k]), _mm_set1_ps(apv[i]->w));
      Store4(av[i], a[i]);
    }
    // As gradX and gradY, four components at once.
    const __m128 d12 = _mm_sub_ps(a[1], a[2]), d02 = _mm_sub_ps(a[0], a[2]);
    const __m128 vArea = _mm_set1_ps(fArea);
    Store4(
        swl_grad.avX[k],
        _mm_div_ps(_mm_sub_ps(_mm_mul_ps(d12, _mm_set1_ps(dy0)), _mm_mul_ps(d02, _mm_set1_ps(dy1))), vArea));
    Store4(
        swl_grad.avY[k],
        _mm_div_ps(_mm_sub_ps(_mm_mul_ps(d02, _mm_set1_ps(dx1)), _mm_mul_ps(d12, _mm_set1_ps(dx0))), vArea));
  }
  // Has to follow the gradients and precede SetUpEdge. The factor is multiplied by the steeper of
  // the two depth slopes and limited to a tenth of the depth range: a factor of 2 with slopes
  // 0.001 and -0.003 gives 0.006.
  if (!swl_bFastFill) {
    swl_fDepthBias =
        std::min(swl_fDepthBias * std::max(std::fabs(swl_grad.fDepthX), std::fabs(swl_grad.fDepthY)),
                 0.1f * swl_fDepthRange);
  }

  // Sorts the indices by y and leaves the vertices in place. Equal heights may fall either way, as
  // the edge between two such vertices has no rows.
  int iTop, iMid, iBot;
  const FLOAT y0 = v0.y, y1 = v1.y, y2 = v2.y;
  if (y0 < y1) {
    if (y2 < y0) {
      iTop = 2, iMid = 0, iBot = 1;
    } else if (y1 < y2) {
      iTop = 0, iMid = 1, iBot = 2;
    } else {
      iTop = 0, iMid = 2, iBot = 1;
    }
  } else {
    if (y2 < y1) {
      iTop = 2, iMid = 1, iBot = 0;
    } else if (y0 < y2) {
      iTop = 1, iMid = 0, iBot = 2;
    } else {
      iTop = 1, iMid = 2, iBot = 0;
    }
  }
  const SwlVertex& vT = *apv[iTop];
  const SwlVertex& vM = *apv[iMid];
  const SwlVertex& vB = *apv[iBot];
  // The middle vertex lies right of the long edge when the cross product is positive (y down).
  const bool bLongLeft = (vM.x - vT.x) * (vB.y - vT.y) - (vM.y - vT.y) * (vB.x - vT.x) > 0.0f;
  // The choice is made once per triangle, so the row loops contain no test for it. The variant
  // without depth leaves the edges' depth fields unset, and the fast span does not read them.
  if (swl_bFastFill) {
    ScanTriangle<false>(vT, vM, vB, bLongLeft);
  } else {
    ScanTriangle<true>(vT, vM, vB, bLongLeft);
  }
}

// Clips polygon avxIn (ct vertices) against one plane into avxOut; returns the new count.
// With a plane vector the distance is plane · position instead, and intersections are not snapped.
INDEX ClipPlane(const SwlVertex* avxIn, INDEX ct, SwlVertex* avxOut, int iAxis, FLOAT fSign,
                const Vector4f* pvPlane = nullptr) {
  auto dist = [&](const SwlVertex& v) {
    return pvPlane != nullptr ? pvPlane->x * v.x + pvPlane->y * v.y + pvPlane->z * v.z + pvPlane->w * v.w
                              : v.w - fSign * (&v.x)[iAxis];
  };
  // Both callers pass the outside vertex as vFrom and the inside one as vTo. Two triangles that
  // share an edge but run along it in opposite directions thus compute the same intersection, bit
  // for bit, and no crack opens between them.
  auto emitIntersection = [&](INDEX& n, const SwlVertex& vFrom, const SwlVertex& vTo, FLOAT t) {
    SwlVertex& vI = avxOut[n++];
    vI.x = vFrom.x + t * (vTo.x - vFrom.x);
    vI.y = vFrom.y + t * (vTo.y - vFrom.y);
    vI.z = vFrom.z + t * (vTo.z - vFrom.z);
    vI.w = vFrom.w + t * (vTo.w - vFrom.w);
    for (int k = 0; k < 3; k++) {
      if (swl_ulChannelMask & (2u << k)) {
        const Vector4f& a = vFrom.avChannels[k];
        const Vector4f& b = vTo.avChannels[k];
        vI.avChannels[k] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z),
                            a.w + t * (b.w - a.w)};
      } else {
        vI.avChannels[k] = vFrom.avChannels[k];
      }
    }
    vI.iOutside = 1;
    // Puts the point exactly on the plane, where interpolation would leave a small rounding error.
    // Snapping works by setting one coordinate to plus or minus w, which does not suit a general
    // plane.
    if (pvPlane == nullptr) {
      (&vI.x)[iAxis] = fSign * vI.w;
    }
  };
  INDEX n = 0;
  // Starting from the last vertex closes the polygon. It requires ct to be at least 1, so callers
  // must stop once a plane has removed everything.
  const SwlVertex* pvPrev = &avxIn[ct - 1];
  FLOAT dPrev = dist(*pvPrev);
  for (INDEX i = 0; i < ct; i++) {
    const SwlVertex& vCur = avxIn[i];
    const FLOAT dCur = dist(vCur);
    // Each step emits the previous vertex if it is inside, then the crossing if the edge to the
    // current one has one. The result may begin at another vertex but keeps its winding. A NaN
    // distance counts as outside.
    if (dPrev >= 0.0f) {
      avxOut[n++] = *pvPrev;
      if (!(dCur >= 0.0f)) {
        emitIntersection(n, vCur, *pvPrev, dCur / (dCur - dPrev));
      }
    } else if (dCur >= 0.0f) {
      emitIntersection(n, *pvPrev, vCur, dPrev / (dPrev - dCur));
    }
    pvPrev = &vCur;
    dPrev = dCur;
  }
  return n;
}

// The channels of vertex j from the bound arrays 1..swl_ctChannels.
inline void ReadChannels(SwlVertex& vx, SQUAD j) {
  for (INDEX k = 1; k <= swl_ctChannels; k++) {
    const SwlVertexArray& va = swl_avaArrays[k];
    // The channel count is the highest bound slot, so a lower one can be empty.
    if (va.va_pvData == nullptr) {
      continue;
    }
    const UBYTE* pub = static_cast<const UBYTE*>(va.va_pvData) + j * va.va_slStride;
    const FLOAT* pfc = reinterpret_cast<const FLOAT*>(pub);
    Vector4f& vc = vx.avChannels[k - 1];
    switch (va.va_eUsage) {
      case GFX_UBYTE4N: {
        ULONG ul;
        // Copied and not read through a pointer cast, since the colour may sit at any byte offset
        // within a vertex.
        std::memcpy(&ul, pub, 4);
        vc = swlUnpackColor(ul);
        break;
      }
      case GFX_FLOAT:
        vc = {pfc[0], 0, 0, 1};
        break;
      case GFX_FLOAT2:
        vc = {pfc[0], pfc[1], 0, 1};
        break;
      case GFX_FLOAT3:
        vc = {pfc[0], pfc[1], pfc[2], 1};
        break;
      case GFX_FLOAT4:
        vc = {pfc[0], pfc[1], pfc[2], pfc[3]};
        break;
      default:
        break;
    }
  }
}

// The channels that bound arrays 1..3 give.
void SetUpChannels() {
  // With arrays 1 and 3 bound the count is 3 and the mask 1 + 2 + 8 = 11. Call this before
  // anything that tests the mask, clipping and the fast-fill choice included.
  swl_ctChannels = 0;
  swl_ulChannelMask = 1;
  for (INDEX k = 1; k <= 3; k++) {
    if (swl_avaArrays[k].va_pvData != nullptr) {
      swl_ctChannels = k;
      swl_ulChannelMask |= 1u << k;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points.

void swlCurrentCanvas(ULONG* pulColor, ULONG* pulDepth, SLONG slWidth, SLONG slHeight) {
  // The buffers stay the caller's and must outlive the draws. Set the canvas before the port,
  // because the port's offset is computed from this width, which is also the distance between
  // rows.
  swl_pulColorBuffer = pulColor;
  swl_pulDepthBuffer = pulDepth;
  swl_pixCanvasWidth = slWidth;
  swl_pixCanvasHeight = slHeight;
}

// The right and bottom edges are exclusive. On a canvas 640 wide, the port 10, 20, 110, 70 is 100
// × 50 pixels with an offset of 10 + 20 × 640 = 12810.
void swlCurrentDrawPort(SLONG x0, SLONG y0, SLONG x1, SLONG y1) {
  swl_pixPortX = x0;
  swl_pixPortY = y0;
  swl_pixPortWidth = x1 - x0;
  swl_pixPortHeight = y1 - y0;
  swl_iPortOffset = x0 + y0 * swl_pixCanvasWidth;
}

// Slot 0 holds the positions and slots 1..3 the channels. Only the pointer is kept and the data is
// read at draw time, so it has to remain valid until then. The stride is used as given, in bytes.
void swlBindVertexArray(INDEX iSlot, SLONG slSize, GfxUsageType eType, SLONG slStride, void* pvData) {
  if (iSlot < 0 || iSlot >= SWL_VERTEX_ARRAYS) {
    return;
  }
  swl_avaArrays[iSlot] = {pvData, slSize, slStride, eType};
}

// A null pointer is what marks a slot as unbound; with slot 0 empty DrawSetUp refuses to draw.
void swlUnbindVertexArray(INDEX iSlot) {
  if (iSlot < 0 || iSlot >= SWL_VERTEX_ARRAYS) {
    return;
  }
  swl_avaArrays[iSlot] = {nullptr, 0, 0, GfxUsageType(0)};
}

void swlBindTexture(INDEX iUnit, ULONG* pulTexels, SLONG slWidth, SLONG slHeight) {
  if (iUnit < 0 || iUnit >= SWL_TEXTURE_UNITS) {
    return;
  }
  if (pulTexels == nullptr) {
    // Unbinding leaves a 1 × 1 white texture in place, so a program that samples this unit
    // afterwards still finds a texel.
    swl_atxTextures[iUnit] = {&swl_ulDefaultTexel, 1, 1};
  } else {
    swl_atxTextures[iUnit] = {pulTexels, slWidth, slHeight};
  }
}

// With a null program swlDrawTriangles draws nothing. Programs take no arguments and find their
// input in the shared swl_ state.
void swlPixelProgram(void (*pProgram)()) { swl_pPixelProgram = pProgram; }

void swlPixelProgramConstants(INDEX iFirst, INDEX ctCount, const Vector4f* pvValues) {
  // The count is compared with the space left after iFirst, as the sum of the two could overflow.
  // A range that does not fit is ignored whole and not cut short.
  if (iFirst < 0 || ctCount <= 0 || iFirst > SWL_CONSTANTS || ctCount > SWL_CONSTANTS - iFirst ||
      pvValues == nullptr) {
    return;
  }
  std::memcpy(&swl_avConstants[iFirst], pvValues, size_t(ctCount) * sizeof(Vector4f));
}

void swlClear(ULONG ulTargets, const SwlRect* prc, ULONG ulColor, FLOAT fDepth, UBYTE /*ubStencil*/) {
  // The rectangle is clipped to the canvas, so a rectangle from outside input cannot write out
  // of it.
  SLONG x0 = 0, y0 = 0, x1 = swl_pixCanvasWidth, y1 = swl_pixCanvasHeight;
  // The rectangle is in canvas coordinates: neither the port nor the scissor affects a clear.
  // Without one the whole canvas is cleared.
  if (prc != nullptr) {
    x0 = std::max(prc->left, SLONG(0));
    y0 = std::max(prc->top, SLONG(0));
    x1 = std::min(prc->right, swl_pixCanvasWidth);
    y1 = std::min(prc->bottom, swl_pixCanvasHeight);
  }
  if (x0 >= x1 || y0 >= y1) {
    return;
  }
  // Stored as float bits, the form in which the line code compares and writes depth.
  const ULONG ulDepth = std::bit_cast<ULONG>(fDepth);
  for (SLONG y = y0; y < y1; y++) {
    const SQUAD sqRow = SQUAD(y) * swl_pixCanvasWidth;
    if ((ulTargets & GFX_COLOR_BUFFER) && swl_pulColorBuffer != nullptr) {
      std::fill(swl_pulColorBuffer + sqRow + x0, swl_pulColorBuffer + sqRow + x1, ulColor);
    }
    if ((ulTargets & GFX_DEPTH_BUFFER) && swl_pulDepthBuffer != nullptr) {
      std::fill(swl_pulDepthBuffer + sqRow + x0, swl_pulDepthBuffer + sqRow + x1, ulDepth);
    }
  }
}

// Transforms ctVertices vertices from slFirstVertex on into the cache, then clips, maps and fills
// each triangle. The indices count from the start of the bound arrays, so they must fall within
// that window.
void swlDrawTriangles(SLONG ctTriangles, const void* pvIndices, int bWordIndices, SLONG ctVertices,
                      SLONG slFirstVertex) {
  if (!DrawSetUp() || swl_pPixelProgram == nullptr || pvIndices == nullptr || ctVertices <= 0 ||
      ctTriangles <= 0) {
    return;
  }
  const Vector4f vConst = swlUnpackColor(gfu_colCurrentConstant);
  swl_avWireColor[0] = swl_avWireColor[1] = swl_avWireColor[2] = vConst;
  SetUpChannels();
  // Needs the channel mask, so SetUpChannels has to run first; the bit with value 8 says that
  // array 3, the vertex colour, is bound.
  swl_bFastFill = swl_pPixelProgram == &_TriColorTexture && !_swr_bDepthBuffer && !_swr_bAlphaTest &&
                  !_swr_bBlending &&
                  (gfu_eCurrentSimpleShader == GFU_SHD_POS ||
                   (gfu_eCurrentSimpleShader == GFU_SHD_POS_COL && (swl_ulChannelMask & 8)));
  // Transform every vertex once; the cache keeps its storage between draws.
  // The entries stay constructed between draws, so a draw only pushes the ones it lacks.
  swl_avxCache.SetAllocationStep(16);
  if (swl_avxCache.Count() < ctVertices) {
    swl_avxCache.Push(ctVertices - swl_avxCache.Count());
  }
  SwlVertex* avx = &swl_avxCache[0];
  const SwlVertexArray& vaPos = swl_avaArrays[0];
  const bool bUserPlane = swl_bUserClipPlane != 0;
  const Vector4f vUserPlane = swl_vUserClipPlane;
  for (SLONG i = 0; i < ctVertices; i++) {
    // Widened before the addition and the multiplication by the stride, which could overflow 32
    // bits in a large array.
    const SQUAD j = SQUAD(slFirstVertex) + i;
    SwlVertex& vx = avx[i];
    const FLOAT* pf =
        reinterpret_cast<const FLOAT*>(static_cast<const UBYTE*>(vaPos.va_pvData) + j * vaPos.va_slStride);
    const Vector4f vClip = Transform(pf[0], pf[1], vaPos.va_eUsage == GFX_FLOAT2 ? 0.0f : pf[2]);
    vx.x = vClip.x;
    vx.y = vClip.y;
    vx.z = vClip.z;
    vx.w = vClip.w;
    // The tolerance spares vertices that exceed the view volume by rounding alone from the
    // clipper: with w = 10, x = 10.00005 is still accepted against 10.0001.
    const FLOAT fLimit = std::fabs(vClip.w + 0.0001f);
    vx.iOutside =
        (std::fabs(vClip.x) > fLimit || std::fabs(vClip.y) > fLimit || std::fabs(vClip.z) > fLimit) ? 1 : 0;
    // Negated so that a NaN distance marks the vertex as outside.
    if (bUserPlane &&
        !(vUserPlane.x * vClip.x + vUserPlane.y * vClip.y + vUserPlane.z * vClip.z + vUserPlane.w * vClip.w >=
          0.0f)) {
      vx.iOutside = 1;
    }
    ReadChannels(vx, j);
  }
  for (SLONG t = 0; t < ctTriangles; t++) {
    SQUAD aiIndex[3];
    for (int e = 0; e < 3; e++) {
      const SQUAD iEntry = SQUAD(t) * 3 + e;
      aiIndex[e] = bWordIndices ? SQUAD(static_cast<const UWORD*>(pvIndices)[iEntry])
                                : SQUAD(static_cast<const ULONG*>(pvIndices)[iEntry]);
      // Turns an array index into a cache index: with a first vertex of 100, index 120 becomes 20.
      // A negative result means a vertex before the window.
      aiIndex[e] -= slFirstVertex;
    }
    // A triangle naming a vertex outside the transformed range (a damaged mesh) is skipped.
    if (aiIndex[0] < 0 || aiIndex[0] >= ctVertices || aiIndex[1] < 0 || aiIndex[1] >= ctVertices ||
        aiIndex[2] < 0 || aiIndex[2] >= ctVertices) {
      continue;
    }
    SwlVertex* avxA = swl_avxPolygonA;
    SwlVertex* avxB = swl_avxPolygonB;
    for (int e = 0; e < 3; e++) {
      // Works on copies, because mapping to the port overwrites positions in place and other
      // triangles may still need the cached clip-space vertex.
      avxA[e] = avx[aiIndex[e]];
    }
    INDEX n = 3;
    if (_swr_ePolyMode == GFX_LINE) {
      // Cleared per source triangle, so that the first piece of its fan draws the outline.
      swl_bWireDrawn = false;
      for (int e = 0; e < 3; e++) {
        swl_avxWire[e] = avxA[e];
        swl_avWirePos[e] = {avxA[e].x, avxA[e].y, avxA[e].z, avxA[e].w};
        if (swl_avaArrays[3].va_pvData != nullptr) {
          swl_avWireColor[e] = avxA[e].avChannels[2];
        }
      }
    }
    if (avxA[0].iOutside || avxA[1].iOutside || avxA[2].iOutside) {
      static const struct {
        int iAxis;
        FLOAT fSign;
      } aPlanes[6] = {{2, 1}, {2, -1}, {1, 1}, {1, -1}, {0, 1}, {0, -1}};
      for (const auto& pl : aPlanes) {
        // The result lands in the second buffer, and the swap makes avxA the current polygon again
        // for the next plane.
        n = ClipPlane(avxA, n, avxB, pl.iAxis, pl.fSign);
        std::swap(avxA, avxB);
        // ClipPlane reads the last vertex of its input and so must not be called with an empty
        // polygon.
        if (n == 0) {
          break;
        }
      }
      if (n > 0 && bUserPlane) {
        n = ClipPlane(avxA, n, avxB, 0, 0.0f, &vUserPlane);
        std::swap(avxA, avxB);
      }
      if (n < 3) {
        continue;
      }
    }
    // Mapping waits until clipping is done, since it divides by w and replaces it with 1/w.
    for (INDEX i = 0; i < n; i++) {
      MapToPort(avxA[i].x, avxA[i].y, avxA[i].z, avxA[i].w);
    }
    // Splits the convex polygon into a fan around vertex 0: five vertices give (0,1,2), (0,2,3)
    // and (0,3,4). All pieces keep the winding of the source, so culling treats them alike.
    for (INDEX k = 1; k + 1 < n; k++) {
      RasteriseTriangle(avxA[0], avxA[k], avxA[k + 1]);
    }
  }
}

// The four floats are copied and describe a plane in clip space, after projection; points where
// plane · position is at least 0 are kept. Null switches the plane off.
void swlUserClipPlane(const FLOAT* pfPlane) {
  swl_bUserClipPlane = pfPlane != nullptr;
  swl_vUserClipPlane =
      pfPlane != nullptr ? Vector4f{pfPlane[0], pfPlane[1], pfPlane[2], pfPlane[3]} : Vector4f{0, 0, 0, 0};
}

void swlLineWidth(SLONG slWidth) { swl_slLineWidth = std::max(slWidth, SLONG(1)); }

// Applies to wireframe triangles as well as to lines. Null returns both to the built-in coloured
// segments of DrawSegment.
void swlLinePixelProgram(void (*pProgram)()) { swl_pLinePixelProgram = pProgram; }

// Line i joins the entries i × slIndexStep and the one after it, so a step of 2 reads separate
// pairs and a step of 1 a connected strip.
void swlDrawLines(SLONG ctLines, const UWORD* puwIndices, SLONG slIndexStep, SLONG ctVertices,
                  SLONG slFirstVertex) {
  if (!DrawSetUp() || puwIndices == nullptr) {
    return;
  }
  if (swl_pLinePixelProgram != nullptr) {
    // Every channel of the ends; lines naming a vertex outside the range are skipped.
    SetUpChannels();
    const SwlVertexArray& va = swl_avaArrays[0];
    for (SLONG i = 0; i < ctLines; i++) {
      // Cleared first, so channels without a bound array are zero.
      SwlVertex avx[2] = {};
      bool bInside = true;
      for (int e = 0; e < 2; e++) {
        const SQUAD j = puwIndices[SQUAD(i) * slIndexStep + e];
        // Unlike in swlDrawTriangles the index is not rebased: there is no cache, and each end is
        // read straight from the arrays.
        if (j < slFirstVertex || j - slFirstVertex >= ctVertices) {
          bInside = false;
          break;
        }
        const FLOAT* pf =
            reinterpret_cast<const FLOAT*>(static_cast<const UBYTE*>(va.va_pvData) + j * va.va_slStride);
        const Vector4f v = Transform(pf[0], pf[1], va.va_eUsage == GFX_FLOAT2 ? 0.0f : pf[2]);
        avx[e].x = v.x;
        avx[e].y = v.y;
        avx[e].z = v.z;
        avx[e].w = v.w;
        ReadChannels(avx[e], j);
      }
      if (bInside) {
        DrawProgramSegment(avx[0], avx[1]);
      }
    }
    return;
  }
  const SwlVertexArray& vaPos = swl_avaArrays[0];
  const SwlVertexArray& vaCol = swl_avaArrays[3];
  // Vertex colours are used here in the packed four-byte form alone; with another type, or without
  // the array, both ends take the constant colour.
  const bool bColors = vaCol.va_pvData != nullptr && vaCol.va_eUsage == GFX_UBYTE4N;
  const Vector4f vConst = swlUnpackColor(gfu_colCurrentConstant);
  for (SLONG i = 0; i < ctLines; i++) {
    Vector4f avPos[2], avCol[2];
    for (int e = 0; e < 2; e++) {
      const SQUAD iIndex = puwIndices[SQUAD(i) * slIndexStep + e];
      const FLOAT* pf = reinterpret_cast<const FLOAT*>(static_cast<const UBYTE*>(vaPos.va_pvData) +
                                                       iIndex * vaPos.va_slStride);
      avPos[e] = Transform(pf[0], pf[1], vaPos.va_eUsage == GFX_FLOAT2 ? 0.0f : pf[2]);
      if (bColors) {
        ULONG ul;
        std::memcpy(&ul, static_cast<const UBYTE*>(vaCol.va_pvData) + iIndex * vaCol.va_slStride, 4);
        avCol[e] = swlUnpackColor(ul);
      } else {
        avCol[e] = vConst;
      }
    }
    DrawSegment(avPos[0], avPos[1], avCol[0], avCol[1]);
  }
}

}  // namespace DrovaneEngine
