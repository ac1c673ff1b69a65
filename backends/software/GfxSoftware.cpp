// The software graphics back-end: every operation of the back-end table done on the CPU with the
// engine's rasteriser. Canvases are 32-bit colour words (0xAARRGGBB, rows from the top) with
// float depth words; textures are 32-bit texels per mip level and face. Frames presented go into
// a frame store that tests read, so the engine draws frames without a display; with an X display
// they are shown in the output window too.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Window.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/SoftwareRasteriser.h"

#define SWR_EXPORT extern "C" __attribute__((visibility("default")))

namespace DrovaneEngine {
// The frame-rate cap the layer computes for presenting (seconds per frame; 0 for none).
extern FLOAT _gfx_f1oMaxAllowedFPS;
// Whether the display mode covers the monitor (a setting the host passes on).
extern BOOL gfx_bFullScreen;
}  // namespace DrovaneEngine

using namespace DrovaneEngine;

namespace {
// The functions of the table's slots are named as their slots, so that the fill below comes from
// GFX_BACKEND_SLOTS; the namespace keeps them apart from the table's pointers of the same names.
namespace GfxSlots {

constexpr PIX MAX_TEXTURE_SIZE = 4096;

// ---------------------------------------------------------------------------------------------
// Records.

// A canvas record: the layer's header, then the buffers.
struct SwCanvas {
  CanvasAPI sc_ca;
  ULONG* sc_apulColor[6];  // one per face; only [0] unless a cube
  ULONG* sc_pulDepth;
  SLONG sc_hTexture;  // texture canvases: the texture whose level 0 is the colour buffer
  BOOL sc_bOwnsColor;
};

SLONG Width(const SwCanvas* psc) { return SLONG(psc->sc_ca.ca_aulHeader[CA_WIDTH]); }
SLONG Height(const SwCanvas* psc) { return SLONG(psc->sc_ca.ca_aulHeader[CA_HEIGHT]); }

struct SwTexture {
  SLONG st_slWidth = 0, st_slHeight = 0;
  INDEX st_ctFaces = 1;
  INDEX st_ctMips = 1;
  std::vector<std::vector<ULONG>> st_aaulLevels;  // face × mip
  bool st_bUsed = false;
  std::vector<ULONG>& Level(INDEX iFace, INDEX iMip) {
    return st_aaulLevels[size_t(iFace * st_ctMips + iMip)];
  }
};
std::vector<SwTexture> _astTextures;  // by API id - 1

std::map<ULONG, std::vector<UBYTE>> _mapStaticBuffers;
ULONG _ulLastStaticBuffer = 0;

struct SwArray {
  const void* sa_pv = nullptr;
  GfxUsageType sa_eType = GFX_FLOAT3;
  SLONG sa_slStride = 0;
};
SwArray _asaArrays[16];
const void* _pvIndices = nullptr;
GfxUsageType _eIndexType = GFX_UWORD;
SQUAD _sqIndexCount = 0;  // indices the bound index array or buffer holds

Vector4f _avVertexConstants[256];
SwCanvas* _pscCurrent = nullptr;
SLONG _iCurrentFace = -1;
Box2l _boxLogical = {0, 0, 0, 0};
Box2l _boxPhysical = {0, 0, 0, 0};
SLONG _hLastProgram = 0;
// The programs the back-end runs, by slot, and those of the current draw (null: none, or the
// vertex program is a simple shader's, which the back-end draws itself).
std::vector<std::unique_ptr<SwpProgram>> _apspPrograms;
const SwpProgram* _pspVertex = nullptr;
const SwpProgram* _pspPixel = nullptr;
const SwpProgram* ProgramOf(SLONG h);

// Queries: pixels that passed while a query was open.
INDEX _iOpenQuery = -1;
SLONG _slQueryCounter = 0;
std::map<SLONG, SLONG> _mapQueryResults;

// Presented frames.
std::vector<ULONG> _aulFrame;
SLONG _slFrameWidth = 0, _slFrameHeight = 0;
INDEX _ctFrames = 0;
bool _bFrameCap = true;
bool _bGammaRamp = false;
UWORD _auwGammaRamp[768];
std::chrono::steady_clock::time_point _tmLastPresent;

SLONG ElementSize(GfxUsageType eType) {
  switch (eType) {
    case GFX_SWORD4:
      return 8;
    case GFX_FLOAT2:
      return 8;
    case GFX_FLOAT3:
      return 12;
    case GFX_FLOAT4:
      return 16;
    case GFX_UWORD:
      return 2;
    default:
      return 4;
  }
}

// ---------------------------------------------------------------------------------------------
// Canvases.

SwCanvas* NewCanvas(ULONG ulKind, SLONG w, SLONG h, INDEX ctFaces, GfxColorFormat eColor,
                    GfxColorFormat eDepth, bool bColor) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    return nullptr;
  }
  SwCanvas* psc = static_cast<SwCanvas*>(memMAlloc(sizeof(SwCanvas)));
  if (psc == nullptr) {
    return nullptr;
  }
  std::memset(psc, 0, sizeof(SwCanvas));
  psc->sc_ca.ca_aulHeader[CA_WIDTH] = ULONG(w);
  psc->sc_ca.ca_aulHeader[CA_HEIGHT] = ULONG(h);
  psc->sc_ca.ca_aulHeader[CA_DEPTH] = ULONG(eDepth);
  psc->sc_ca.ca_aulHeader[CA_FORMAT] = ULONG(eColor);
  psc->sc_ca.ca_aulHeader[CA_KIND] = ulKind;
  const SLONG slBytes = w * h * 4;
  bool bFailed = false;
  if (bColor) {
    psc->sc_bOwnsColor = TRUE;
    for (INDEX i = 0; i < ctFaces; i++) {
      psc->sc_apulColor[i] = static_cast<ULONG*>(memMAlloc(slBytes));
      bFailed = bFailed || psc->sc_apulColor[i] == nullptr;
      if (psc->sc_apulColor[i] != nullptr) std::memset(psc->sc_apulColor[i], 0, size_t(slBytes));
    }
  }
  psc->sc_pulDepth = static_cast<ULONG*>(memMAlloc(slBytes));
  if (psc->sc_pulDepth == nullptr || bFailed) {
    for (ULONG* pul : psc->sc_apulColor) memFree(pul);
    memFree(psc->sc_pulDepth);
    memFree(psc);
    return nullptr;
  }
  std::fill(psc->sc_pulDepth, psc->sc_pulDepth + size_t(w) * size_t(h), std::bit_cast<ULONG>(1.0f));
  return psc;
}

void FreeBuffers(SwCanvas* psc) {
  if (psc->sc_bOwnsColor) {
    for (ULONG*& pul : psc->sc_apulColor) {
      memFree(pul);
      pul = nullptr;
    }
  }
  memFree(psc->sc_pulDepth);
  psc->sc_pulDepth = nullptr;
}

ULONG* ColorOf(SwCanvas* psc, SLONG iFace) {
  if (psc == nullptr) return nullptr;
  if (psc->sc_hTexture != 0) {
    // A texture canvas draws into its texture's level 0 (the face's).
    const SLONG iSlot = psc->sc_hTexture - 1;
    if (iSlot < 0 || iSlot >= _gfx_atpTextures.Count()) return nullptr;
    const ULONG ulID = _gfx_atpTextures[iSlot].tp_ulAPIID;
    if (ulID == 0 || ulID > _astTextures.size()) return nullptr;
    SwTexture& st = _astTextures[ulID - 1];
    const INDEX i = iFace >= 0 && iFace < st.st_ctFaces ? iFace : 0;
    return st.Level(i, 0).data();
  }
  return psc->sc_apulColor[iFace > 0 && iFace < 6 && psc->sc_apulColor[iFace] != nullptr ? iFace : 0];
}

// ---------------------------------------------------------------------------------------------
// Textures.

SwTexture* TextureOfHandle(SLONG hTexture) {
  if (hTexture < 1 || hTexture > _gfx_atpTextures.Count()) return nullptr;
  const ULONG ulID = _gfx_atpTextures[hTexture - 1].tp_ulAPIID;
  if (ulID == 0 || ulID > _astTextures.size() || !_astTextures[ulID - 1].st_bUsed) return nullptr;
  return &_astTextures[ulID - 1];
}

// A source pixel of an uncompressed format as a colour word.
ULONG ReadTexel(const UBYTE* pub, GfxColorFormat eFormat, SQUAD i) {
  auto word16 = [&]() { return ULONG(pub[i * 2]) | (ULONG(pub[i * 2 + 1]) << 8); };
  auto expand = [](ULONG v, int bits) { return bits == 4 ? v * 17 : bits == 5 ? (v << 3) | (v >> 2) : v; };
  switch (eFormat) {
    case GFX_RGBA8: {
      ULONG ul;
      std::memcpy(&ul, pub + i * 4, 4);
      return ul;
    }
    case GFX_RGB8: {
      ULONG ul;
      std::memcpy(&ul, pub + i * 4, 4);
      return ul | 0xFF000000;
    }
    case GFX_RGB5: {  // x1r5g5b5
      const ULONG w = word16();
      return 0xFF000000 | (expand((w >> 10) & 31, 5) << 16) | (expand((w >> 5) & 31, 5) << 8) |
             expand(w & 31, 5);
    }
    case GFX_RGB5A1: {
      const ULONG w = word16();
      return ((w & 0x8000) ? 0xFF000000 : 0) | (expand((w >> 10) & 31, 5) << 16) |
             (expand((w >> 5) & 31, 5) << 8) | expand(w & 31, 5);
    }
    case GFX_RGBA4: {
      const ULONG w = word16();
      return (expand(w >> 12, 4) << 24) | (expand((w >> 8) & 15, 4) << 16) | (expand((w >> 4) & 15, 4) << 8) |
             expand(w & 15, 4);
    }
    case GFX_LA8: {  // luminance in the low byte, alpha in the high one
      const ULONG l = pub[i * 2], a = pub[i * 2 + 1];
      return (a << 24) | (l * 0x010101);
    }
    case GFX_L8:
      return 0xFF000000 | (ULONG(pub[i]) * 0x010101);
    case GFX_A8:
      return (ULONG(pub[i]) << 24) | 0x00FFFFFF;
    default:
      return 0;
  }
}

bool IsUncompressed(GfxColorFormat eFormat) {
  switch (eFormat) {
    case GFX_RGBA8:
    case GFX_RGB8:
    case GFX_RGB5:
    case GFX_RGB5A1:
    case GFX_RGBA4:
    case GFX_LA8:
    case GFX_L8:
    case GFX_A8:
      return true;
    default:
      return false;
  }
}

bool IsDXT(GfxColorFormat eFormat) {
  return eFormat == GFX_RGBc || eFormat == GFX_RGBcA || eFormat == GFX_RGBAc;
}

// Level 0 of one face from DXT blocks (decoded into the texels), or from 32-bit data for a
// texture of a DXT format (compressed and decoded again, so it shows what the blocks keep).
// FALSE when the data is neither.
bool FillFaceDXT(std::vector<ULONG>& aulLevel, SLONG w, SLONG h, const UBYTE* pub, GfxColorFormat eData,
                 GfxColorFormat eTexture) {
  if (IsDXT(eData)) {
    dxtDecompress(pub, aulLevel.data(), w, h, eData);
    return true;
  }
  if (!IsDXT(eTexture) || !IsUncompressed(eData) || w < 4 || h < 4) return false;
  std::vector<ULONG> aulPixels(size_t(w) * size_t(h));
  for (size_t i = 0; i < aulPixels.size(); i++) aulPixels[i] = ReadTexel(pub, eData, SQUAD(i));
  // The encoder writes the blocks of the whole chain; level 0's come first.
  size_t ctBlocks = 0;
  for (SLONG lw = w, lh = h;; lw = std::max(lw / 2, SLONG(1)), lh = std::max(lh / 2, SLONG(1))) {
    ctBlocks += size_t((lw + 3) / 4) * size_t((lh + 3) / 4);
    if (lw == 1 && lh == 1) break;
  }
  std::vector<UBYTE> aubBlocks(ctBlocks * (eTexture == GFX_RGBc ? 8 : 16));
  if (!dxtCompress(aulPixels.data(), aubBlocks.data(), w, h, eTexture, TRUE)) return false;
  dxtDecompress(aubBlocks.data(), aulLevel.data(), w, h, eTexture);
  return true;
}

// Each lower level the 2 × 2 box average of the one above.
void BuildMips(SwTexture& st, INDEX iFace) {
  SLONG w = st.st_slWidth, h = st.st_slHeight;
  for (INDEX iMip = 1; iMip < st.st_ctMips; iMip++) {
    const std::vector<ULONG>& aulSrc = st.Level(iFace, iMip - 1);
    const SLONG w2 = std::max(w / 2, SLONG(1)), h2 = std::max(h / 2, SLONG(1));
    std::vector<ULONG>& aulDst = st.Level(iFace, iMip);
    for (SLONG y = 0; y < h2; y++) {
      for (SLONG x = 0; x < w2; x++) {
        ULONG aulSum[4] = {0, 0, 0, 0};
        for (SLONG dy = 0; dy < 2; dy++) {
          for (SLONG dx = 0; dx < 2; dx++) {
            const SLONG sx = std::min(x * 2 + dx, w - 1), sy = std::min(y * 2 + dy, h - 1);
            const ULONG ul = aulSrc[size_t(sy * w + sx)];
            for (int c = 0; c < 4; c++) aulSum[c] += (ul >> (c * 8)) & 255;
          }
        }
        ULONG ul = 0;
        for (int c = 0; c < 4; c++) ul |= ((aulSum[c] + 2) / 4) << (c * 8);
        aulDst[size_t(y * w2 + x)] = ul;
      }
    }
    w = w2;
    h = h2;
  }
}

// ---------------------------------------------------------------------------------------------
// The pixel program of the simple shaders: the stock colour program with the back-end's blend
// factors, depth and alpha functions, colour mask, wrapping and any texture size.

const SwTexture* _pstUnit0 = nullptr;  // texture of unit 0 for the current draw
bool _bTextured = false;
bool _bVertexColor = false;

// Fog of the current draw: linear from start to end over the fog coordinate, which is either the
// same for every pixel (the simple shaders' vertex programs write 0) or interpolated from the
// vertices in channel 1.
bool _bFog = false;
bool _bFogPerVertex = false;
FLOAT _fFogFactor = 1.0f;  // when the coordinate is the same everywhere

bool Compare(GfxComp eComp, FLOAT a, FLOAT b) {
  switch (eComp) {
    case GFX_NEVER:
      return false;
    case GFX_LESS:
      return a < b;
    case GFX_LESS_EQUAL:
      return a <= b;
    case GFX_EQUAL:
      return a == b;
    case GFX_NOT_EQUAL:
      return a != b;
    case GFX_GREATER_EQUAL:
      return a >= b;
    case GFX_GREATER:
      return a > b;
    default:
      return true;
  }
}

// The share of the fragment's own colour, (end - c) / (end - start) within 0..1; a range of
// length 0 scales by 1.
FLOAT FogFactor(FLOAT fCoordinate) {
  const FLOAT fRange = _gfx_fFogEnd - _gfx_fFogStart;
  const FLOAT f = (_gfx_fFogEnd - fCoordinate) * (fRange != 0.0f ? 1.0f / fRange : 1.0f);
  return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;  // NaN gives 0
}

// Red, green and blue moved towards the fog colour by 1 - f; alpha stays.
ULONG ApplyFog(ULONG ulColor, FLOAT f) {
  ULONG ulOut = ulColor & 0xFF000000;
  for (int iShift = 0; iShift < 24; iShift += 8) {
    const FLOAT c = FLOAT((ulColor >> iShift) & 255), cf = FLOAT((_gfx_colFog >> iShift) & 255);
    ulOut |= ULONG(std::lrint(f * c + (1.0f - f) * cf)) << iShift;
  }
  return ulOut;
}

// ---------------------------------------------------------------------------------------------
// Texture sampling. A texture is read only through FetchTexel, one 32-bit texel of a face and a
// level, so any store of decoded texels fits under the filters.

inline SLONG FloorInt(FLOAT f) {
  if (!(f == f)) return 0;
  return f <= -1e9f ? SLONG(-1000000000) : f >= 1e9f ? SLONG(1000000000) : SLONG(std::floor(f));
}

// A texel index wrapped into 0..n-1; -1 for a border texel.
inline SLONG Wrap(SLONG i, SLONG n, UBYTE ubWrap) {
  if (ubWrap == GFX_REPEAT) {
    i %= n;
    return i < 0 ? i + n : i;
  }
  if (ubWrap == GFX_BORDER) {
    return i >= 0 && i < n ? i : -1;
  }
  return std::clamp(i, SLONG(0), n - 1);
}

struct SwLevel {
  const ULONG* sl_pulTexels;
  SLONG sl_slWidth, sl_slHeight;
};

SwLevel LevelOf(const SwTexture& st, INDEX iFace, INDEX iMip) {
  const SLONG w = std::max(st.st_slWidth >> iMip, SLONG(1)), h = std::max(st.st_slHeight >> iMip, SLONG(1));
  return {const_cast<SwTexture&>(st).Level(iFace, iMip).data(), w, h};
}

inline ULONG FetchTexel(const SwLevel& sl, SLONG u, SLONG v, const CTextureParams& tp) {
  u = Wrap(u, sl.sl_slWidth, tp.tp_ubWrapU);
  v = Wrap(v, sl.sl_slHeight, tp.tp_ubWrapV);
  return u < 0 || v < 0 ? ULONG(tp.tp_colBorder) : sl.sl_pulTexels[v * sl.sl_slWidth + u];
}

// One level at normalised coordinates, nearest or bilinear.
ULONG SampleLevel(const SwLevel& sl, FLOAT s, FLOAT t, bool bBilinear, const CTextureParams& tp) {
  const SLONG w = sl.sl_slWidth, h = sl.sl_slHeight;
  if (!bBilinear) {
    return FetchTexel(sl, FloorInt(FLOAT(w) * s), FloorInt(FLOAT(h) * t), tp);
  }
  const FLOAT fu = FLOAT(w) * s - 0.5f, fv = FLOAT(h) * t - 0.5f;
  const SLONG iu = FloorInt(fu), iv = FloorInt(fv);
  // The weights within 0..255 whatever the coordinates (NaN gives 0).
  auto weight = [](FLOAT f) { return SLONG(std::lrint((f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f) * 255.0f)); };
  const SLONG fx = weight(fu - FLOAT(iu)), fy = weight(fv - FLOAT(iv));
  const ULONG ulTop = colLerpL(FetchTexel(sl, iu, iv, tp), FetchTexel(sl, iu + 1, iv, tp), fx);
  const ULONG ulBottom = colLerpL(FetchTexel(sl, iu, iv + 1, tp), FetchTexel(sl, iu + 1, iv + 1, tp), fx);
  return colLerpL(ulTop, ulBottom, fy);
}

// The face of a cube map a direction points at and the coordinates on it, as OpenGL lays the
// faces out (+x, -x, +y, -y, +z, -z); ties go to x, then y.
INDEX CubeFace(FLOAT rx, FLOAT ry, FLOAT rz, FLOAT& s, FLOAT& t) {
  const FLOAT ax = std::fabs(rx), ay = std::fabs(ry), az = std::fabs(rz);
  INDEX iFace;
  FLOAT sc, tc, ma;
  if (ax >= ay && ax >= az) {
    iFace = rx >= 0.0f ? 0 : 1;
    sc = rx >= 0.0f ? -rz : rz;
    tc = -ry;
    ma = ax;
  } else if (ay >= az) {
    iFace = ry >= 0.0f ? 2 : 3;
    sc = rx;
    tc = ry >= 0.0f ? rz : -rz;
    ma = ay;
  } else {
    iFace = rz >= 0.0f ? 4 : 5;
    sc = rz >= 0.0f ? rx : -rx;
    tc = -ry;
    ma = az;
  }
  s = ma > 0.0f ? 0.5f * (sc / ma + 1.0f) : 0.5f;
  t = ma > 0.0f ? 0.5f * (tc / ma + 1.0f) : 0.5f;
  return iFace;
}

// Coordinates on a given face (for differences between neighbouring pixels).
void CubeFaceCoordinates(INDEX iFace, FLOAT rx, FLOAT ry, FLOAT rz, FLOAT& s, FLOAT& t) {
  FLOAT sc, tc, ma;
  switch (iFace) {
    case 0:
      sc = -rz, tc = -ry, ma = rx;
      break;
    case 1:
      sc = rz, tc = -ry, ma = -rx;
      break;
    case 2:
      sc = rx, tc = rz, ma = ry;
      break;
    case 3:
      sc = rx, tc = -rz, ma = -ry;
      break;
    case 4:
      sc = rx, tc = -ry, ma = rz;
      break;
    default:
      sc = -rx, tc = -ry, ma = -rz;
      break;
  }
  ma = std::fabs(ma);
  s = ma > 0.0f ? 0.5f * (sc / ma + 1.0f) : 0.5f;
  t = ma > 0.0f ? 0.5f * (tc / ma + 1.0f) : 0.5f;
}

// What a unit's filter asks for.
struct SwFilter {
  bool sf_bMagBilinear, sf_bMinBilinear;
  INDEX sf_iMip;  // 0 none, 1 nearest level, 2 between the two nearest levels
};
SwFilter FilterOf(UBYTE ubFilter) {
  if (ubFilter < GFX_NEAREST_NEAREST_NONE || ubFilter > GFX_BILINEAR_BILINEAR_LINEAR) {
    return {true, true, 0};
  }
  const INDEX i = ubFilter - GFX_NEAREST_NEAREST_NONE;
  return {(i & 1) != 0, (i & 2) != 0, i / 4};
}

// Samples a texture with a unit's parameters. vCoord holds s, t (and r for a cube); the two
// neighbours are the coordinates one pixel to the right and one below, from which the level of
// detail follows as OpenGL computes it: log2 of the larger texel step, plus the bias.
ULONG SampleTexture(const SwTexture& st, const CTextureParams& tp, FLOAT fLODBias, const Vector4f& vCoord,
                    const Vector4f& vRight, const Vector4f& vBelow, bool bNeighbours) {
  const SwFilter sf = FilterOf(tp.tp_ubFilter);
  INDEX iFace = 0;
  FLOAT s = vCoord.x, t = vCoord.y;
  FLOAT sR = vRight.x, tR = vRight.y, sB = vBelow.x, tB = vBelow.y;
  if (st.st_ctFaces == 6) {
    iFace = CubeFace(vCoord.x, vCoord.y, vCoord.z, s, t);
    if (bNeighbours) {
      CubeFaceCoordinates(iFace, vRight.x, vRight.y, vRight.z, sR, tR);
      CubeFaceCoordinates(iFace, vBelow.x, vBelow.y, vBelow.z, sB, tB);
    }
  }
  const INDEX iBase = std::min(INDEX(tp.tp_ubBaseMip), st.st_ctMips - 1);
  // The level of detail decides between magnification and minification even without mip levels.
  FLOAT fLambda = 0.0f;
  if (bNeighbours && (sf.sf_bMagBilinear != sf.sf_bMinBilinear || (sf.sf_iMip != 0 && st.st_ctMips > 1))) {
    const FLOAT fW = FLOAT(std::max(st.st_slWidth >> iBase, SLONG(1)));
    const FLOAT fH = FLOAT(std::max(st.st_slHeight >> iBase, SLONG(1)));
    const FLOAT dux = (sR - s) * fW, dvx = (tR - t) * fH, duy = (sB - s) * fW, dvy = (tB - t) * fH;
    const FLOAT fRho2 = std::max(dux * dux + dvx * dvx, duy * duy + dvy * dvy);
    const FLOAT fBias = std::clamp(fLODBias, -gfx_fMaxTextureLODBias, gfx_fMaxTextureLODBias);
    // Coordinates that do not change (points, flat mappings) have a level of detail of minus
    // infinity, which OpenGL clamps to its least, -1000, whatever the bias: magnified.
    fLambda = fRho2 > 0.0f ? 0.5f * std::log2(fRho2) + fBias : -1000.0f;
    if (!(fLambda == fLambda)) fLambda = 0.0f;
  }
  // OpenGL's switch between magnification and minification: at 0.5 when magnification is
  // linear and minification a nearest filter between mip levels, else at 0.
  const FLOAT fSwitch = sf.sf_bMagBilinear && !sf.sf_bMinBilinear && sf.sf_iMip != 0 ? 0.5f : 0.0f;
  if (fLambda <= fSwitch) {
    return SampleLevel(LevelOf(st, iFace, iBase), s, t, sf.sf_bMagBilinear, tp);
  }
  const INDEX iMax = st.st_ctMips - 1;
  if (sf.sf_iMip == 0 || iMax == iBase) {
    return SampleLevel(LevelOf(st, iFace, iBase), s, t, sf.sf_bMinBilinear, tp);
  }
  if (sf.sf_iMip == 1) {
    const FLOAT fLevel = fLambda <= 0.5f ? 0.0f : std::ceil(fLambda + 0.5f) - 1.0f;
    const INDEX iMip = INDEX(std::min(FLOAT(iBase) + fLevel, FLOAT(iMax)));
    return SampleLevel(LevelOf(st, iFace, iMip), s, t, sf.sf_bMinBilinear, tp);
  }
  const FLOAT fLevel = std::min(FLOAT(iBase) + fLambda, FLOAT(iMax));
  const INDEX iMip0 = INDEX(fLevel);
  if (iMip0 >= iMax) {
    return SampleLevel(LevelOf(st, iFace, iMax), s, t, sf.sf_bMinBilinear, tp);
  }
  const ULONG ul0 = SampleLevel(LevelOf(st, iFace, iMip0), s, t, sf.sf_bMinBilinear, tp);
  const ULONG ul1 = SampleLevel(LevelOf(st, iFace, iMip0 + 1), s, t, sf.sf_bMinBilinear, tp);
  return colLerpL(ul0, ul1, SLONG(std::lrint((fLevel - FLOAT(iMip0)) * 255.0f)));
}

// The texture coordinates of unit 0 at the pixel and at its right and lower neighbours, from the
// triangle's gradients.
void NeighbourCoordinates(Vector4f& vRight, Vector4f& vBelow) {
  const FLOAT fOoW = swl_avRegisters[0].w;
  const Vector4f& v = swl_avRegisters[2];
  const Vector4f p = {v.x * fOoW, v.y * fOoW, v.z * fOoW, v.w * fOoW};
  const Vector4f& gx = swl_grad.avX[1];
  const Vector4f& gy = swl_grad.avY[1];
  const FLOAT fR = 1.0f / (fOoW + swl_grad.fOoWX), fB = 1.0f / (fOoW + swl_grad.fOoWY);
  vRight = {(p.x + gx.x) * fR, (p.y + gx.y) * fR, (p.z + gx.z) * fR, (p.w + gx.w) * fR};
  vBelow = {(p.x + gy.x) * fB, (p.y + gy.y) * fB, (p.z + gy.z) * fB, (p.w + gy.w) * fB};
}

ULONG BlendFactor(GfxBlend e, ULONG ulChannelSrc, ULONG ulChannelDst, ULONG ulAlphaSrc) {
  switch (e) {
    case GFX_ZERO:
      return 0;
    case GFX_ONE:
      return 255;
    case GFX_SRC_COLOR:
      return ulChannelSrc;
    case GFX_INV_SRC_COLOR:
      return 255 - ulChannelSrc;
    case GFX_DST_COLOR:
      return ulChannelDst;
    case GFX_INV_DST_COLOR:
      return 255 - ulChannelDst;
    case GFX_SRC_ALPHA:
      return ulAlphaSrc;
    case GFX_INV_SRC_ALPHA:
      return 255 - ulAlphaSrc;
    default:
      return 255;
  }
}

ULONG Blend(ULONG ulSrc, ULONG ulDst) {
  const ULONG ulA = ulSrc >> 24;
  ULONG ulOut = 0;
  for (int iShift = 0; iShift < 32; iShift += 8) {
    const ULONG s = (ulSrc >> iShift) & 255, d = (ulDst >> iShift) & 255;
    const ULONG fs = BlendFactor(_gfx_eBlendSrc, s, d, ulA), fd = BlendFactor(_gfx_eBlendDst, s, d, ulA);
    const ULONG v = (s * fs + d * fd + 127) / 255;
    ulOut |= std::min(v, ULONG(255)) << iShift;
  }
  return ulOut;
}

void WriteFragment(COLOR c, FLOAT z, ULONG& ulDepth);

void _TriSimple() {
  const FLOAT z = swl_avRegisters[0].z;
  ULONG& ulDepth = swl_pulPortDepth[swl_iPixel];
  if (_gfx_bDepthBuffer && !Compare(_gfx_eDepthFunc, z, std::bit_cast<FLOAT>(ulDepth))) {
    return;
  }
  COLOR c = gfu_colCurrentConstant;
  if (_bTextured && _pstUnit0 != nullptr) {
    Vector4f vCoord = swl_avRegisters[2], vRight, vBelow;
    NeighbourCoordinates(vRight, vBelow);
    // Projective coordinates: s, t and r divided by q (cube maps take the direction as it is).
    if (_pstUnit0->st_ctFaces != 6 && (vCoord.w != 1.0f || vRight.w != 1.0f || vBelow.w != 1.0f)) {
      for (Vector4f* pv : {&vCoord, &vRight, &vBelow}) {
        const FLOAT f1oQ = 1.0f / pv->w;
        *pv = {pv->x * f1oQ, pv->y * f1oQ, pv->z * f1oQ, 1.0f};
      }
    }
    const ULONG ulTexel = SampleTexture(*_pstUnit0, _gfx_atpGlobalTexParams[0], gfx_afTextureLODBias[0],
                                        vCoord, vRight, vBelow, true);
    c = colMul(_bVertexColor ? swlPackColor(swl_avRegisters[3]) : gfu_colCurrentConstant, ulTexel);
  } else if (_bVertexColor) {
    c = swlPackColor(swl_avRegisters[3]);
  }
  if (_bFog) {
    c = ApplyFog(c, _bFogPerVertex ? FogFactor(swl_avRegisters[1].x) : _fFogFactor);
  }
  WriteFragment(c, z, ulDepth);
}

// The rest of a pixel once its colour is known: alpha test, blend, colour mask, depth write.
void WriteFragment(COLOR c, FLOAT z, ULONG& ulDepth) {
  if (_gfx_bAlphaTest && !gfx_bNoAlphaTesting &&
      !Compare(_gfx_eAlphaFunc, FLOAT(c >> 24) / 255.0f, _gfx_fAlphaRef)) {
    return;
  }
  ULONG& ulColor = swl_pulPortColor[swl_iPixel];
  if (_gfx_bBlending) {
    c = Blend(c, ulColor);
  }
  const ULONG ulMask = _gfx_ulCurrentColorMask;
  ulColor = (ulColor & ~ulMask) | (c & ulMask);
  if (_gfx_bDepthBuffer && _gfx_bDepthWrite) {
    ulDepth = std::bit_cast<ULONG>(z);
  }
  if (_iOpenQuery >= 0) {
    _slQueryCounter++;
  }
}

// ---------------------------------------------------------------------------------------------
// Drawing.

// The projection that maps the draw port's logical rectangle onto the port (its physical one).
void UpdateAdjustedProjection() {
  const FLOAT fLW = FLOAT(_boxLogical.x1 - _boxLogical.x0), fLH = FLOAT(_boxLogical.y1 - _boxLogical.y0);
  const FLOAT fPW = FLOAT(_boxPhysical.x1 - _boxPhysical.x0), fPH = FLOAT(_boxPhysical.y1 - _boxPhysical.y0);
  Matrix44f mA = Matrix44f::Identity();
  if (fPW > 0 && fPH > 0 && fLW > 0 && fLH > 0) {
    mA.m00 = fLW / fPW;
    mA.m03 = (2.0f * FLOAT(_boxLogical.x0 - _boxPhysical.x0) + fLW - fPW) / fPW;
    mA.m11 = fLH / fPH;
    mA.m13 = (fPH - fLH - 2.0f * FLOAT(_boxLogical.y0 - _boxPhysical.y0)) / fPH;
  }
  const Matrix44f& m = _gfx_mCurrentProjection;
  Matrix44f r;
  const FLOAT* pa = &mA.m00;
  const FLOAT* pb = &m.m00;
  FLOAT* pr = &r.m00;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      pr[i * 4 + j] = pa[i * 4 + 0] * pb[j] + pa[i * 4 + 1] * pb[4 + j] + pa[i * 4 + 2] * pb[8 + j] +
                      pa[i * 4 + 3] * pb[12 + j];
    }
  }
  if (std::memcmp(&r, &_gfx_mAdjustedProjection, sizeof(r)) != 0) {
    _gfx_mAdjustedProjection = r;
    _gfx_ulCachedMatrices &= ~ULONG(0x6);  // the cached products with the projection are stale
  }
}

// ---------------------------------------------------------------------------------------------
// Per-vertex data the back-end computes itself: texture coordinates through the texture
// transform, fog coordinates and the user clipping plane.

bool _bSimple = false;                      // the current draw runs one of the simple shaders
constexpr ULONG ALL_INPUTS = 0xFFFF;        // the inputs of no program or of one not understood
Vector4f _vClipPlaneEye = {0, 0, 0, 0};     // the user plane in eye space, fixed when it was set
Vector4f _vClipPlaneObject = {0, 0, 0, 0};  // the same plane in the current draw's vertex space
bool _bClipPlane = false;                   // the plane applies to the current draw
std::vector<Vector4f> _avTexScratch;
std::vector<FLOAT> _afFogScratch;
constexpr SLONG MAX_DRAW_VERTICES = 1 << 24;

Matrix44f To44(const Matrix34f& m) {
  return {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13, m.m20, m.m21, m.m22, m.m23, 0, 0, 0, 1};
}
Matrix44f Mul44(const Matrix44f& a, const Matrix44f& b) {
  const FLOAT* pa = &a.m00;
  const FLOAT* pb = &b.m00;
  Matrix44f m;
  FLOAT* pm = &m.m00;
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      pm[r * 4 + c] = pa[r * 4] * pb[c] + pa[r * 4 + 1] * pb[4 + c] + pa[r * 4 + 2] * pb[8 + c] +
                      pa[r * 4 + 3] * pb[12 + c];
    }
  }
  return m;
}
// The inverse by Gauss-Jordan elimination in double precision; false when the matrix is singular.
bool Invert44(const Matrix44f& m, Matrix44f& mInv) {
  double a[4][8];
  const FLOAT* pm = &m.m00;
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      a[r][c] = pm[r * 4 + c];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  }
  for (int c = 0; c < 4; c++) {
    int iPivot = c;
    for (int r = c + 1; r < 4; r++) {
      if (std::fabs(a[r][c]) > std::fabs(a[iPivot][c])) iPivot = r;
    }
    if (!(std::fabs(a[iPivot][c]) > 1e-30)) return false;
    for (int k = 0; k < 8; k++) std::swap(a[c][k], a[iPivot][k]);
    const double d = a[c][c];
    for (int k = 0; k < 8; k++) a[c][k] /= d;
    for (int r = 0; r < 4; r++) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int k = 0; k < 8; k++) a[r][k] -= f * a[c][k];
    }
  }
  FLOAT* pInv = &mInv.m00;
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) pInv[r * 4 + c] = FLOAT(a[r][c + 4]);
  }
  return true;
}
// A plane as a row vector times a matrix: the plane in the space the matrix maps from.
Vector4f PlaneTimes(const Vector4f& p, const Matrix44f& m) {
  return {p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + p.w * m.m30,
          p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + p.w * m.m31,
          p.x * m.m02 + p.y * m.m12 + p.z * m.m22 + p.w * m.m32,
          p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + p.w * m.m33};
}
Matrix44f ModelView() { return Mul44(To44(_gfx_mCurrentView), To44(_gfx_mCurrentModel)); }

const UBYTE* ElementOf(const SwArray& sa, SQUAD j) {
  const SLONG s = sa.sa_slStride > 0 ? sa.sa_slStride : ElementSize(sa.sa_eType);
  return static_cast<const UBYTE*>(sa.sa_pv) + j * s;
}

Vector3f PositionOf(SQUAD j) {
  const SwArray& sa = _asaArrays[0];
  const FLOAT* pf = reinterpret_cast<const FLOAT*>(ElementOf(sa, j));
  return {pf[0], pf[1], sa.sa_eType == GFX_FLOAT2 ? 0.0f : pf[2]};
}

// Texture coordinates (s, t, r, q) of a vertex: the simple shaders scale them by vertex constant
// 5, then the texture matrix of unit 0 transforms them.
Vector4f TexCoordOf(SQUAD j) {
  const SwArray& sa = _asaArrays[2];
  Vector4f v = {0, 0, 0, 1};
  if (sa.sa_pv != nullptr) {
    const FLOAT* pf = reinterpret_cast<const FLOAT*>(ElementOf(sa, j));
    switch (sa.sa_eType) {
      case GFX_FLOAT:
        v = {pf[0], 0, 0, 1};
        break;
      case GFX_FLOAT2:
        v = {pf[0], pf[1], 0, 1};
        break;
      case GFX_FLOAT3:
        v = {pf[0], pf[1], pf[2], 1};
        break;
      case GFX_FLOAT4:
        v = {pf[0], pf[1], pf[2], pf[3]};
        break;
      default:
        break;
    }
  }
  if (_bSimple) {
    const Vector4f& c5 = _avVertexConstants[5];
    v = {v.x * c5.x, v.y * c5.y, v.z * c5.z, v.w * c5.w};
  }
  const Matrix34f& m = _swr_mCurrentTexture[0];
  return {m.m00 * v.x + m.m01 * v.y + m.m02 * v.z + m.m03 * v.w,
          m.m10 * v.x + m.m11 * v.y + m.m12 * v.z + m.m13 * v.w,
          m.m20 * v.x + m.m21 * v.y + m.m22 * v.z + m.m23 * v.w, v.w};
}

// The fog coordinate of a vertex: 0 under the simple shaders (their vertex programs write 0),
// else the vertex's distance from the eye along the view axis, |z| in eye space.
FLOAT FogCoordOf(SQUAD j, const Matrix44f& mModelView) {
  if (_bSimple) return 0.0f;
  const Vector3f v = PositionOf(j);
  return std::fabs(mModelView.m20 * v.x + mModelView.m21 * v.y + mModelView.m22 * v.z + mModelView.m23);
}

COLOR ColorOfVertex(SQUAD j) {
  const SwArray& sa = _asaArrays[3];
  if (!_bVertexColor || sa.sa_pv == nullptr || sa.sa_eType != GFX_UBYTE4N) return gfu_colCurrentConstant;
  ULONG ul;
  std::memcpy(&ul, ElementOf(sa, j), 4);
  return ul;
}

bool OutsideClipPlane(SQUAD j) {
  if (!_bClipPlane) return false;
  const Vector3f v = PositionOf(j);
  const Vector4f& p = _vClipPlaneObject;
  return !(p.x * v.x + p.y * v.y + p.z * v.z + p.w >= 0.0f);
}

// Fills the scratch arrays for vertices iFirst .. iFirst + ct - 1 and binds them to the
// rasteriser's channels 1 (fog) and 2 (texture), indexed from 0.
void PrepareVertexData(SQUAD iFirst, SLONG ct) {
  if (_bTextured) {
    _avTexScratch.resize(size_t(ct));
    for (SLONG i = 0; i < ct; i++) _avTexScratch[size_t(i)] = TexCoordOf(iFirst + i);
    swlBindVertexArray(2, 0, GFX_FLOAT4, 16, _avTexScratch.data());
  }
  if (_bFog && _bFogPerVertex) {
    const Matrix44f mModelView = ModelView();
    _afFogScratch.resize(size_t(ct));
    for (SLONG i = 0; i < ct; i++) _afFogScratch[size_t(i)] = FogCoordOf(iFirst + i, mModelView);
    swlBindVertexArray(1, 0, GFX_FLOAT, 4, _afFogScratch.data());
  }
}

// Binds the arrays and the state of one draw to the rasteriser.
bool PrepareDraw() {
  if (_pscCurrent == nullptr || _asaArrays[0].sa_pv == nullptr) {
    return false;
  }
  // The simple shaders' model-view-projection in vertex constants 1..4, model and view identity.
  std::memcpy(&_swr_mCurrentProjection, &_avVertexConstants[1], sizeof(Matrix44f));
  _swr_mCurrentModel = Matrix34f::Identity();
  _swr_mCurrentView = Matrix34f::Identity();
  _swr_fDepthNear = _gfx_fDepthNear;
  _swr_fDepthFar = _gfx_fDepthFar;
  _swr_bFrontFace = _gfx_bFrontFace;
  _swr_eCullFace = _gfx_eCullFace;
  _swr_ePolyMode = _gfx_ePolyMode;
  _swr_bDepthBuffer = _gfx_bDepthBuffer;
  _swr_bDepthWrite = _gfx_bDepthWrite;
  _swr_bBlending = _gfx_bBlending;
  // The constant bias in units in the last place of the depth, kept to a sane range.
  _swr_iDepthBias = std::fabs(_gfx_fDepthBias) <= 1e6f ? SLONG(_gfx_fDepthBias) : 0;
  _swr_fDepthScale = _gfx_fDepthScale;
  _pstUnit0 = TextureOfHandle(_gfx_ahCurrentTexture[0]);
  // The bound vertex program says which simple shader runs, if any.
  const SLONG hProgram = _gfx_hCurrentVertexProgram;
  const ULONG ulSimple = hProgram >= 1 && hProgram <= _gfx_avppPrograms.Count()
                             ? _gfx_avppPrograms[hProgram - 1].vpp_aulWords[1]
                             : 0;
  _bSimple = ulSimple >= 1 && ulSimple <= 4;
  _pspVertex = _bSimple ? nullptr : ProgramOf(hProgram);
  _pspPixel = _pspVertex != nullptr ? ProgramOf(_gfx_hCurrentPixelProgram) : nullptr;
  if (_pspPixel != nullptr && _pspPixel->sp_bVertex) _pspPixel = nullptr;
  if (_pspVertex != nullptr && !_pspVertex->sp_bVertex) _pspVertex = nullptr;
  const GfuSimpleShader eShader = _bSimple ? GfuSimpleShader(ulSimple - 1) : GFU_SHD_POS;
  // Other GPU programs draw as the texture of unit 0 times the vertex colour, from the inputs
  // they read: an array left bound by an earlier draw may point at memory that is gone.
  const ULONG ulRead = hProgram != 0 ? ULONG(_gfx_uqCurrentVertexProgramInputMask) : ALL_INPUTS;
  if (hProgram != 0) _gfx_uqLastVertexProgramInputMask = _gfx_uqCurrentVertexProgramInputMask;
  _bTextured = _bSimple
                   ? (eShader == GFU_SHD_POS_TEX || eShader == GFU_SHD_POS_TEX_COL) && _asaArrays[2].sa_pv
                   : _asaArrays[2].sa_pv != nullptr && (ulRead & 0x4);
  _bVertexColor = _bSimple
                      ? (eShader == GFU_SHD_POS_COL || eShader == GFU_SHD_POS_TEX_COL) && _asaArrays[3].sa_pv
                      : _asaArrays[3].sa_pv != nullptr && (ulRead & 0x8);
  // Only what the pixel program reads is interpolated: the fog coordinate in channel 1, the
  // texture coordinates in 2 (both filled per draw), the colour in 3.
  for (INDEX i = 0; i < 4; i++) swlUnbindVertexArray(i);
  for (INDEX i : {0, 3}) {
    const SwArray& sa = _asaArrays[i];
    if (sa.sa_pv != nullptr && (i == 0 || _bVertexColor)) {
      swlBindVertexArray(i, 0, sa.sa_eType, sa.sa_slStride > 0 ? sa.sa_slStride : ElementSize(sa.sa_eType),
                         const_cast<void*>(sa.sa_pv));
    }
  }
  _bFog = _gfx_bFogging != 0;
  _bFogPerVertex = _bFog && !_bSimple;
  _fFogFactor = FogFactor(0.0f);
  // The user plane, from eye space into the space of this draw's vertices and into clip space.
  _bClipPlane = false;
  swlUserClipPlane(nullptr);
  if (_gfx_bClipPlane) {
    _vClipPlaneObject = PlaneTimes(_vClipPlaneEye, ModelView());
    Matrix44f mInv;
    if (Invert44(_swr_mCurrentProjection, mInv)) {
      const Vector4f vClip = PlaneTimes(_vClipPlaneObject, mInv);
      swlUserClipPlane(&vClip.x);
      _bClipPlane = true;
    }
  }
  // The width rounded within the limits (NaN as 1).
  const FLOAT fLineWidth = _gfx_fLineWidth >= 1.0f ? std::min(_gfx_fLineWidth, gfx_fMaxLineWidth) : 1.0f;
  swlLineWidth(SLONG(std::lrint(fLineWidth)));
  // Lines and wireframe edges go through the same pixel program as triangles.
  swlPixelProgram(&_TriSimple);
  swlLinePixelProgram(&_TriSimple);
  return true;
}

// What a draw leaves in the rasteriser goes back to its defaults, so that its other users (the
// bakers) find no plane, line width or line program of ours.
void FinishDraw() {
  swlUserClipPlane(nullptr);
  swlLineWidth(1);
  swlLinePixelProgram(nullptr);
}

SLONG VerticesOf(GfxPrimitive ePrim, SLONG ctPrimitives) {
  if (ePrim < GFX_PRIM_MIN || ePrim > GFX_PRIM_MAX || ctPrimitives <= 0) return 0;
  const SQUAD sq = SQUAD(_gfx_aiPrimSize[ePrim - GFX_PRIM_MIN][0]) * ctPrimitives +
                   _gfx_aiPrimSize[ePrim - GFX_PRIM_MIN][1];
  return sq > 0x7FFFFFF ? 0 : SLONG(sq);
}

std::vector<ULONG> _aulTriangles;

// Points as squares drawn as two triangles each, as OpenGL rasterises points: the size rounded
// to an integer within 1..the maximum, the square centred on a pixel centre for an odd size and on
// a pixel corner for an even one (ties of the window's upward y go up the port), covering the
// pixels whose centres it holds. A point whose centre lies outside the view volume or the user
// plane is dropped whole.
void DrawPoints(const std::vector<ULONG>& aulVertices) {
  const Matrix44f m = _swr_mCurrentProjection;
  const Matrix44f mModelView = ModelView();
  const FLOAT fSize = _gfx_fPointSize >= 1.0f ? std::min(_gfx_fPointSize, gfx_fMaxPointSize) : 1.0f;
  const SLONG slSize = std::max(SLONG(std::lrint(fSize)), SLONG(1));
  const bool bOdd = (slSize & 1) != 0;
  const FLOAT fHalf = FLOAT(slSize) * 0.5f;
  const FLOAT fW = FLOAT(std::max(swl_pixPortWidth, PIX(1))), fH = FLOAT(std::max(swl_pixPortHeight, PIX(1)));
  std::vector<Vector3f> avNDC;
  std::vector<Vector4f> avTex;
  std::vector<ULONG> aulCol;
  std::vector<FLOAT> afFog;
  for (ULONG ulV : aulVertices) {
    if (OutsideClipPlane(ulV)) continue;
    const Vector3f p = PositionOf(ulV);
    const Vector4f c = {
        m.m00 * p.x + m.m01 * p.y + m.m02 * p.z + m.m03, m.m10 * p.x + m.m11 * p.y + m.m12 * p.z + m.m13,
        m.m20 * p.x + m.m21 * p.y + m.m22 * p.z + m.m23, m.m30 * p.x + m.m31 * p.y + m.m32 * p.z + m.m33};
    if (!(c.w > 0.0f && std::fabs(c.x) <= c.w && std::fabs(c.y) <= c.w && std::fabs(c.z) <= c.w)) continue;
    // The centre in port pixels, moved onto a pixel centre or corner.
    const FLOAT fX = (c.x / c.w * 0.5f + 0.5f) * fW, fY = (0.5f - c.y / c.w * 0.5f) * fH;
    const FLOAT fCX = bOdd ? std::floor(fX) + 0.5f : std::floor(fX + 0.5f);
    const FLOAT fCY = bOdd ? std::ceil(fY) - 0.5f : std::ceil(fY - 0.5f);
    const Vector4f vTex = _bTextured ? TexCoordOf(ulV) : Vector4f{0, 0, 0, 1};
    const FLOAT fFog = _bFogPerVertex ? FogCoordOf(ulV, mModelView) : 0.0f;
    ULONG ulCol = 0;
    if (_bVertexColor) std::memcpy(&ulCol, ElementOf(_asaArrays[3], ulV), 4);
    const FLOAT afCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& af : afCorner) {
      // Corners in normalised device coordinates, drawn through an identity transform.
      const FLOAT fPX = fCX + af[0] * fHalf, fPY = fCY + af[1] * fHalf;
      avNDC.push_back({fPX / fW * 2.0f - 1.0f, 1.0f - fPY / fH * 2.0f, c.z / c.w});
      avTex.push_back(vTex);
      aulCol.push_back(ulCol);
      afFog.push_back(fFog);
    }
  }
  if (avNDC.empty()) return;
  _swr_mCurrentProjection = Matrix44f::Identity();
  swlUserClipPlane(nullptr);
  swlBindVertexArray(0, 0, GFX_FLOAT3, 12, avNDC.data());
  if (_bTextured) swlBindVertexArray(2, 0, GFX_FLOAT4, 16, avTex.data());
  if (_bVertexColor) swlBindVertexArray(3, 0, GFX_UBYTE4N, 4, aulCol.data());
  if (_bFogPerVertex) swlBindVertexArray(1, 0, GFX_FLOAT, 4, afFog.data());
  std::vector<ULONG> aulIdx;
  for (ULONG i = 0; i < ULONG(avNDC.size()); i += 4) {
    for (ULONG k : {0u, 1u, 2u, 0u, 2u, 3u}) aulIdx.push_back(i + k);
  }
  // Points are neither culled nor drawn as outlines.
  const GfxPolyFace eCull = _swr_eCullFace;
  const GfxPolyMode eMode = _swr_ePolyMode;
  _swr_eCullFace = GFX_NONE;
  _swr_ePolyMode = GFX_FILL;
  swlDrawTriangles(SLONG(aulIdx.size() / 3), aulIdx.data(), 0, SLONG(avNDC.size()), 0);
  _swr_eCullFace = eCull;
  _swr_ePolyMode = eMode;
  _swr_mCurrentProjection = m;
}

// Lines through the pixel program, as triangles draw: the ends' positions, texture and fog
// coordinates and colours gathered into arrays of their own, in batches that 16-bit indices reach.
void DrawLineList(const std::vector<ULONG>& aulEnds) {
  const Matrix44f mModelView = ModelView();
  constexpr size_t MAX_BATCH = 65536;
  std::vector<Vector3f> avPos;
  std::vector<Vector4f> avTex;
  std::vector<FLOAT> afFog;
  std::vector<ULONG> aulCol;
  std::vector<UWORD> auwIndices;
  for (size_t i0 = 0; i0 + 1 < aulEnds.size(); i0 += MAX_BATCH) {
    const size_t ct = std::min(MAX_BATCH, aulEnds.size() - i0) & ~size_t(1);
    avPos.resize(ct);
    avTex.resize(_bTextured ? ct : 0);
    afFog.resize(_bFogPerVertex ? ct : 0);
    aulCol.resize(_bVertexColor ? ct : 0);
    auwIndices.resize(ct);
    for (size_t e = 0; e < ct; e++) {
      const SQUAD j = aulEnds[i0 + e];
      avPos[e] = PositionOf(j);
      if (_bTextured) avTex[e] = TexCoordOf(j);
      if (_bFogPerVertex) afFog[e] = FogCoordOf(j, mModelView);
      if (_bVertexColor) aulCol[e] = ColorOfVertex(j);
      auwIndices[e] = UWORD(e);
    }
    swlBindVertexArray(0, 0, GFX_FLOAT3, 12, avPos.data());
    for (INDEX k = 1; k <= 3; k++) swlUnbindVertexArray(k);
    if (_bFogPerVertex) swlBindVertexArray(1, 0, GFX_FLOAT, 4, afFog.data());
    if (_bTextured) swlBindVertexArray(2, 0, GFX_FLOAT4, 16, avTex.data());
    if (_bVertexColor) swlBindVertexArray(3, 0, GFX_UBYTE4N, 4, aulCol.data());
    swlDrawLines(SLONG(ct / 2), auwIndices.data(), 2, SLONG(ct), 0);
  }
  for (INDEX k = 0; k <= 3; k++) swlUnbindVertexArray(k);
}

// ---------------------------------------------------------------------------------------------
// Drawing with GPU programs: the vertex program runs once per vertex of the draw; each triangle
// (line) is then drawn on its own with a projection whose columns are its corners' clip
// positions, from the corners (1, 0, 0), (0, 1, 0), (0, 0, 1), which channel 1 also carries. The
// rasteriser interpolates that channel perspective-correct, so at a pixel it holds the weights of
// the corners, with which every output of the vertex program is interpolated.

const SwpProgram* ProgramOf(SLONG h) {
  if (h < 1 || h > _gfx_avppPrograms.Count() || size_t(h) > _apspPrograms.size()) return nullptr;
  return _apspPrograms[size_t(h - 1)].get();
}

std::vector<SwpVertexOutput> _asvoVertices;  // the outputs of the draw's vertices
std::vector<UBYTE> _aubVertexDone;
const SwpVertexOutput* _apsvoCorners[3] = {nullptr, nullptr, nullptr};

// An input of a vertex as OpenGL reads it: bytes in memory order (0..1), shorts as integers,
// missing components 0 and w 1; unbound inputs (0, 0, 0, 1).
Vector4f InputOf(INDEX i, SQUAD j) {
  const SwArray& sa = _asaArrays[i];
  if (sa.sa_pv == nullptr) return {0, 0, 0, 1};
  const UBYTE* pub = ElementOf(sa, j);
  FLOAT af[4];
  SWORD asw[4];
  switch (sa.sa_eType) {
    case GFX_UBYTE4N:
      return {pub[0] / 255.0f, pub[1] / 255.0f, pub[2] / 255.0f, pub[3] / 255.0f};
    case GFX_SWORD2:
      std::memcpy(asw, pub, 4);
      return {FLOAT(asw[0]), FLOAT(asw[1]), 0, 1};
    case GFX_SWORD4:
      std::memcpy(asw, pub, 8);
      return {FLOAT(asw[0]), FLOAT(asw[1]), FLOAT(asw[2]), FLOAT(asw[3])};
    case GFX_FLOAT:
      std::memcpy(af, pub, 4);
      return {af[0], 0, 0, 1};
    case GFX_FLOAT2:
      std::memcpy(af, pub, 8);
      return {af[0], af[1], 0, 1};
    case GFX_FLOAT3:
      std::memcpy(af, pub, 12);
      return {af[0], af[1], af[2], 1};
    case GFX_FLOAT4:
      std::memcpy(af, pub, 16);
      return {af[0], af[1], af[2], af[3]};
    default:
      return {0, 0, 0, 1};
  }
}

// The outputs of vertex j (iFirst <= j < iFirst + ct), run once per draw.
const SwpVertexOutput& VertexOutputOf(SQUAD j, SQUAD iFirst) {
  const size_t i = size_t(j - iFirst);
  if (!_aubVertexDone[i]) {
    Vector4f avIn[16];
    for (INDEX k = 0; k < 16; k++) {
      avIn[k] = (_pspVertex->sp_ulInputs & (1u << k)) ? InputOf(k, j) : Vector4f{0, 0, 0, 1};
    }
    swpRunVertex(*_pspVertex, _avVertexConstants, avIn, _asvoVertices[i]);
    _aubVertexDone[i] = 1;
  }
  return _asvoVertices[i];
}

// The weights of the corners at the pixel and at its right and lower neighbours.
void CornerWeights(Vector4f& vHere, Vector4f& vRight, Vector4f& vBelow) {
  const FLOAT fOoW = swl_avRegisters[0].w;
  vHere = swl_avRegisters[1];
  const Vector4f p = {vHere.x * fOoW, vHere.y * fOoW, vHere.z * fOoW, 0.0f};
  const Vector4f& gx = swl_grad.avX[0];
  const Vector4f& gy = swl_grad.avY[0];
  const FLOAT fR = 1.0f / (fOoW + swl_grad.fOoWX), fB = 1.0f / (fOoW + swl_grad.fOoWY);
  vRight = {(p.x + gx.x) * fR, (p.y + gx.y) * fR, (p.z + gx.z) * fR, 0.0f};
  vBelow = {(p.x + gy.x) * fB, (p.y + gy.y) * fB, (p.z + gy.z) * fB, 0.0f};
}

// An output of the corners weighted at a pixel.
template <class Get>
Vector4f Weighted(const Vector4f& vW, Get get) {
  Vector4f r = {0, 0, 0, 0};
  const FLOAT af[3] = {vW.x, vW.y, vW.z};
  for (INDEX k = 0; k < 3; k++) {
    if (_apsvoCorners[k] == nullptr) continue;
    const Vector4f v = get(*_apsvoCorners[k]);
    r = {r.x + af[k] * v.x, r.y + af[k] * v.y, r.z + af[k] * v.z, r.w + af[k] * v.w};
  }
  return r;
}
Vector4f InterpolateTex(const Vector4f& vW, INDEX iSet) {
  return Weighted(vW, [iSet](const SwpVertexOutput& svo) { return svo.svo_avTex[iSet]; });
}

struct SwPixelContext {
  Vector4f spc_vRight, spc_vBelow;  // corner weights of the neighbours
};

// The pixel program's texture reads: the unit's texture with its parameters; the level of detail
// from the neighbours' coordinates when the coordinates are an interpolated set, else the base
// level. A unit without a texture reads (0, 0, 0, 1), as OpenGL's incomplete texture does.
Vector4f SampleStage(void* pvContext, INDEX iStage, const Vector4f& vCoord, INDEX iSet, bool bProjected,
                     bool bRect) {
  const SwTexture* pst =
      iStage < GFX_TEXTURE_UNITS ? TextureOfHandle(_gfx_ahCurrentTexture[iStage]) : nullptr;
  if (pst == nullptr) return {0, 0, 0, 1};
  const SwPixelContext& spc = *static_cast<const SwPixelContext*>(pvContext);
  Vector4f v = vCoord, vRight = vCoord, vBelow = vCoord;
  if (iSet >= 0) {
    vRight = InterpolateTex(spc.spc_vRight, iSet);
    vBelow = InterpolateTex(spc.spc_vBelow, iSet);
    if (bProjected) {
      for (Vector4f* pv : {&vRight, &vBelow}) {
        const FLOAT f1oQ = 1.0f / pv->w;
        *pv = {pv->x * f1oQ, pv->y * f1oQ, pv->z * f1oQ, 1.0f};
      }
    }
  }
  if (bRect) {
    // Rectangle targets take coordinates in texels.
    const FLOAT fW = 1.0f / FLOAT(pst->st_slWidth), fH = 1.0f / FLOAT(pst->st_slHeight);
    for (Vector4f* pv : {&v, &vRight, &vBelow}) pv->x *= fW, pv->y *= fH;
  }
  const ULONG ul = SampleTexture(*pst, _gfx_atpGlobalTexParams[iStage], gfx_afTextureLODBias[iStage], v,
                                 vRight, vBelow, iSet >= 0);
  return swlUnpackColor(ul);
}

Vector4f Clamped(const Vector4f& v) {
  auto sat = [](FLOAT f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; };
  return {sat(v.x), sat(v.y), sat(v.z), sat(v.w)};
}

// The pixel program of draws with GPU programs. Without a pixel program the colour is colour 0
// of the vertex program (the constant colour when it writes none) times the texture of unit 0 at
// set 0 (when it writes that set).
void _TriProgram() {
  const FLOAT z = swl_avRegisters[0].z;
  ULONG& ulDepth = swl_pulPortDepth[swl_iPixel];
  if (_gfx_bDepthBuffer && !Compare(_gfx_eDepthFunc, z, std::bit_cast<FLOAT>(ulDepth))) {
    return;
  }
  SwPixelContext spc;
  Vector4f vW;
  CornerWeights(vW, spc.spc_vRight, spc.spc_vBelow);
  Vector4f avColors[2], avTex[SWP_TEXCOORDS];
  for (INDEX i = 0; i < 2; i++) {
    avColors[i] = Clamped(Weighted(vW, [i](const SwpVertexOutput& svo) { return svo.svo_avColor[i]; }));
  }
  const ULONG ulSets = _pspPixel != nullptr ? _pspPixel->sp_ulTexCoords : 1u;
  for (INDEX i = 0; i < SWP_TEXCOORDS; i++) {
    avTex[i] = (ulSets & (1u << i)) ? InterpolateTex(vW, i) : Vector4f{0, 0, 0, 0};
  }
  Vector4f vOut;
  if (_pspPixel != nullptr) {
    vOut = swpRunPixel(*_pspPixel, swl_avConstants, avColors, avTex, &SampleStage, &spc);
  } else {
    vOut = _pspVertex->sp_bColor[0] ? avColors[0] : swlUnpackColor(gfu_colCurrentConstant);
    if ((_pspVertex->sp_ulTexOutputs & 1) && TextureOfHandle(_gfx_ahCurrentTexture[0]) != nullptr) {
      const Vector4f t = SampleStage(&spc, 0, avTex[0], 0, false, false);
      vOut = {vOut.x * t.x, vOut.y * t.y, vOut.z * t.z, vOut.w * t.w};
    }
  }
  // Quantised as the stock programs' colours: each channel clamped and to the nearest level.
  COLOR c = swlPackColor(Clamped(vOut));
  if (_bFog) {
    const FLOAT fFog = Weighted(vW, [](const SwpVertexOutput& svo) {
                         return Vector4f{svo.svo_fFog, 0, 0, 0};
                       }).x;
    c = ApplyFog(c, FogFactor(fFog));
  }
  WriteFragment(c, z, ulDepth);
}

// A matrix whose columns are the clip positions of up to three corners, the fourth column 0.
Matrix44f CornerMatrix(const Vector4f* apv[3]) {
  Matrix44f m;
  std::memset(&m, 0, sizeof(m));
  FLOAT* pf = &m.m00;
  for (INDEX k = 0; k < 3; k++) {
    if (apv[k] == nullptr) continue;
    pf[0 * 4 + k] = apv[k]->x;
    pf[1 * 4 + k] = apv[k]->y;
    pf[2 * 4 + k] = apv[k]->z;
    pf[3 * 4 + k] = apv[k]->w;
  }
  return m;
}

// Triangles, line ends or points (vertex numbers) drawn through the programs; vertices outside
// iFirst .. iFirst + ct - 1 are not read, and their primitives are skipped.
void DrawWithPrograms(const std::vector<ULONG>& aulT, const std::vector<ULONG>& aulLines,
                      const std::vector<ULONG>& aulPoints, SQUAD iFirst, SLONG ct) {
  _asvoVertices.assign(size_t(ct), SwpVertexOutput());
  _aubVertexDone.assign(size_t(ct), 0);
  static const FLOAT afCorners[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static const UWORD auwIndices[3] = {0, 1, 2};
  for (INDEX k = 0; k < 4; k++) swlUnbindVertexArray(k);
  swlBindVertexArray(0, 0, GFX_FLOAT3, 12, const_cast<FLOAT*>(afCorners));
  swlBindVertexArray(1, 0, GFX_FLOAT3, 12, const_cast<FLOAT*>(afCorners));
  // The programs give clip positions: no simple-shader transform and no user plane.
  swlUserClipPlane(nullptr);
  swlPixelProgram(&_TriProgram);
  swlLinePixelProgram(&_TriProgram);
  auto inRange = [&](ULONG ul) { return SQUAD(ul) >= iFirst && SQUAD(ul) < iFirst + ct; };
  const Matrix44f mKept = _swr_mCurrentProjection;
  for (size_t i = 0; i + 2 < aulT.size(); i += 3) {
    if (!inRange(aulT[i]) || !inRange(aulT[i + 1]) || !inRange(aulT[i + 2])) continue;
    const Vector4f* apv[3];
    for (INDEX k = 0; k < 3; k++) {
      _apsvoCorners[k] = &VertexOutputOf(aulT[i + size_t(k)], iFirst);
      apv[k] = &_apsvoCorners[k]->svo_vPos;
    }
    _swr_mCurrentProjection = CornerMatrix(apv);
    swlDrawTriangles(1, auwIndices, 1, 3, 0);
  }
  for (size_t i = 0; i + 1 < aulLines.size(); i += 2) {
    if (!inRange(aulLines[i]) || !inRange(aulLines[i + 1])) continue;
    const Vector4f* apv[3] = {nullptr, nullptr, nullptr};
    for (INDEX k = 0; k < 2; k++) {
      _apsvoCorners[k] = &VertexOutputOf(aulLines[i + size_t(k)], iFirst);
      apv[k] = &_apsvoCorners[k]->svo_vPos;
    }
    _apsvoCorners[2] = nullptr;
    _swr_mCurrentProjection = CornerMatrix(apv);
    swlDrawLines(1, auwIndices, 2, 2, 0);
  }
  // Points as squares of two triangles, as DrawPoints lays them out, every corner the point's
  // outputs; a point whose centre lies outside the view volume is dropped.
  const FLOAT fSize = _gfx_fPointSize >= 1.0f ? std::min(_gfx_fPointSize, gfx_fMaxPointSize) : 1.0f;
  const SLONG slSize = std::max(SLONG(std::lrint(fSize)), SLONG(1));
  const bool bOdd = (slSize & 1) != 0;
  const FLOAT fHalf = FLOAT(slSize) * 0.5f;
  const FLOAT fW = FLOAT(std::max(swl_pixPortWidth, PIX(1))), fH = FLOAT(std::max(swl_pixPortHeight, PIX(1)));
  const GfxPolyFace eCull = _swr_eCullFace;
  const GfxPolyMode eMode = _swr_ePolyMode;
  _swr_eCullFace = GFX_NONE;
  _swr_ePolyMode = GFX_FILL;
  for (ULONG ulV : aulPoints) {
    if (!inRange(ulV)) continue;
    const SwpVertexOutput& svo = VertexOutputOf(ulV, iFirst);
    const Vector4f& c = svo.svo_vPos;
    if (!(c.w > 0.0f && std::fabs(c.x) <= c.w && std::fabs(c.y) <= c.w && std::fabs(c.z) <= c.w)) continue;
    const FLOAT fX = (c.x / c.w * 0.5f + 0.5f) * fW, fY = (0.5f - c.y / c.w * 0.5f) * fH;
    const FLOAT fCX = bOdd ? std::floor(fX) + 0.5f : std::floor(fX + 0.5f);
    const FLOAT fCY = bOdd ? std::ceil(fY) - 0.5f : std::ceil(fY - 0.5f);
    const FLOAT afCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    Vector4f avNDC[4];
    for (INDEX k = 0; k < 4; k++) {
      const FLOAT fPX = fCX + afCorner[k][0] * fHalf, fPY = fCY + afCorner[k][1] * fHalf;
      avNDC[k] = {fPX / fW * 2.0f - 1.0f, 1.0f - fPY / fH * 2.0f, c.z / c.w, 1.0f};
    }
    for (const SwpVertexOutput*& psvo : _apsvoCorners) psvo = &svo;
    static const INDEX aaiHalves[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& ai : aaiHalves) {
      const Vector4f* apv[3] = {&avNDC[ai[0]], &avNDC[ai[1]], &avNDC[ai[2]]};
      _swr_mCurrentProjection = CornerMatrix(apv);
      swlDrawTriangles(1, auwIndices, 1, 3, 0);
    }
  }
  _swr_eCullFace = eCull;
  _swr_ePolyMode = eMode;
  _swr_mCurrentProjection = mKept;
  for (INDEX k = 0; k < 2; k++) swlUnbindVertexArray(k);
  for (const SwpVertexOutput*& psvo : _apsvoCorners) psvo = nullptr;
}

// Draws primitives given by their vertex numbers.
void DrawPrimitives(GfxPrimitive ePrim, const std::vector<ULONG>& aulV, SLONG ctVertices, SLONG iFirst) {
  const size_t ct = aulV.size();
  std::vector<ULONG>& aulT = _aulTriangles;
  aulT.clear();
  std::vector<ULONG> aulLines;
  switch (ePrim) {
    case GFX_TRIANGLES:
      aulT.assign(aulV.begin(), aulV.begin() + SQUAD(ct / 3 * 3));
      break;
    case GFX_TRISTRIP:
      for (size_t i = 2; i < ct; i++) {
        if (i % 2 == 0) {
          aulT.insert(aulT.end(), {aulV[i - 2], aulV[i - 1], aulV[i]});
        } else {
          aulT.insert(aulT.end(), {aulV[i - 1], aulV[i - 2], aulV[i]});
        }
      }
      break;
    case GFX_TRIFAN:
      for (size_t i = 2; i < ct; i++) aulT.insert(aulT.end(), {aulV[0], aulV[i - 1], aulV[i]});
      break;
    case GFX_QUADS:
      for (size_t i = 0; i + 3 < ct; i += 4) {
        aulT.insert(aulT.end(), {aulV[i], aulV[i + 1], aulV[i + 2], aulV[i], aulV[i + 2], aulV[i + 3]});
      }
      break;
    case GFX_LINES:
      aulLines.assign(aulV.begin(), aulV.begin() + SQUAD(ct / 2 * 2));
      break;
    case GFX_LINESTRIP:
      for (size_t i = 1; i < ct; i++) aulLines.insert(aulLines.end(), {aulV[i - 1], aulV[i]});
      break;
    case GFX_POINTS:
      break;
    default:
      return;
  }
  if (_pspVertex != nullptr) {
    if (ctVertices <= MAX_DRAW_VERTICES) {
      DrawWithPrograms(aulT, aulLines, ePrim == GFX_POINTS ? aulV : std::vector<ULONG>(), iFirst, ctVertices);
    }
  } else if (ePrim == GFX_POINTS) {
    std::vector<ULONG> aulIn;
    for (ULONG ul : aulV) {
      if (SQUAD(ul) >= iFirst && SQUAD(ul) < SQUAD(iFirst) + ctVertices) aulIn.push_back(ul);
    }
    DrawPoints(aulIn);
  } else if (!aulLines.empty()) {
    std::vector<ULONG> aulIn;
    for (size_t i = 0; i + 1 < aulLines.size(); i += 2) {
      const SQUAD a = aulLines[i], b = aulLines[i + 1];
      if (a >= iFirst && a < SQUAD(iFirst) + ctVertices && b >= iFirst && b < SQUAD(iFirst) + ctVertices) {
        aulIn.insert(aulIn.end(), {aulLines[i], aulLines[i + 1]});
      }
    }
    DrawLineList(aulIn);
  } else if (!aulT.empty() && ctVertices <= MAX_DRAW_VERTICES) {
    // The arrays start at the first vertex, so that the per-draw arrays count from 0.
    if (iFirst != 0) {
      for (INDEX i : {0, 3}) {
        const SwlVertexArray& va = swl_avaArrays[i];
        if (va.va_pvData != nullptr) {
          swlBindVertexArray(i, 0, va.va_eUsage, va.va_slStride,
                             static_cast<UBYTE*>(va.va_pvData) + SQUAD(iFirst) * va.va_slStride);
        }
      }
      for (ULONG& ul : aulT) ul -= ULONG(iFirst);  // those below wrap past the range and are skipped
    }
    PrepareVertexData(iFirst, ctVertices);
    swlDrawTriangles(SLONG(aulT.size() / 3), aulT.data(), 0, ctVertices, 0);
  }
  FinishDraw();
  gfx_ctTriangles += SLONG(aulT.size() / 3);
  gfx_ctVertices += ctVertices;
}

// ---------------------------------------------------------------------------------------------
// The slots.

void _gfxStartup_t(SLONG& slWidth, SLONG& slHeight, SLONG, SLONG, SLONG) {
  if (slWidth <= 0 || slHeight <= 0 || slWidth > 16384 || slHeight > 16384) {
    ThrowF_t("Software rendering cannot use a %1 x %2 display.", slWidth, slHeight);
  }
  // With a display, the output window first: its size is the display's.
  CWindow* pwndOutput = cdsOpenOutputWindow_t("Software rendering", slWidth, slHeight);
  SwCanvas* psc = NewCanvas(CAK_WINDOW, slWidth, slHeight, 1, GFX_RGBA8, GFX_D32, true);
  if (psc == nullptr) {
    cdsCloseOutputWindow();
    ThrowF_t("Not enough memory for a %1 x %2 display.", slWidth, slHeight);
  }
  if (pwndOutput != nullptr && gfx_bFullScreen) gfx_ulFlags |= GFXF_FULLSCREEN;
  _gfx_pcaCommon = &psc->sc_ca;
  gfx_eCurrentAPI = GFX_API_SWR;
  gfx_iCurrentAdapter = 0;
  gfx_ulFlags |= GFXF_NPOTTEXTURES | GFXF_OCCLUSIONQUERIES | GFXF_COMPRESSION | GFXF_GAMMARAMP;
  gfx_ctTextureUnits = 2;
  gfx_ctMaxVertexProgramConstants = 256;
  gfx_ctMaxPixelProgramConstants = 32;
  gfx_iVertexProgramVersion = 0;
  gfx_iPixelProgramVersion = 0;
  gfx_iMaxTextureAnisotropy = 1;
  gfx_fMaxPointSize = 64.0f;
  gfx_fMaxLineWidth = 64.0f;
  gfx_fMaxTextureLODBias = 16.0f;
  gfx_iMaxInputStreams = 16;
  gfx_pixMaxTextureSize = MAX_TEXTURE_SIZE;
  gfx_pixMaxVolumeTextureSize = 0;
  gfx_ctAntiAliasingSamples = 1;
  CGfxAdapter& ga = gfx_gaAPIs[GFX_API_SWR].ga_agaAdapters[0];
  ga.ga_strVendor = "Drovane";
  ga.ga_strRenderer = "Software rasteriser";
  ga.ga_strVersion = "1.0";
  ga.ga_ctResolutions = 1;
  ga.ga_aresResolutions[0] = CResolution(slWidth, slHeight);
  if (pwndOutput != nullptr) {
    const INDEX ctModes = cdsListModes(ga.ga_aresResolutions, 50);
    if (ctModes > 0) ga.ga_ctResolutions = ctModes;
  }
  for (SwArray& sa : _asaArrays) sa = SwArray();
  _pvIndices = nullptr;
  _pscCurrent = nullptr;
  _bGammaRamp = false;
  _vClipPlaneEye = {0, 0, 0, 0};
  _tmLastPresent = std::chrono::steady_clock::now();
}

void _gfxShutdown() {
  cdsCloseOutputWindow();
  _astTextures.clear();
  _apspPrograms.clear();
  _mapStaticBuffers.clear();
  _mapQueryResults.clear();
  _pscCurrent = nullptr;
  for (SwArray& sa : _asaArrays) sa = SwArray();
  for (INDEX i = 0; i < 16; i++) swlUnbindVertexArray(i);
  swlCurrentCanvas(nullptr, nullptr, 0, 0);
  swlBindTexture(0, nullptr, 0, 0);
  swlBindTexture(1, nullptr, 0, 0);
}

void _gfxEnableDepthWrite() { _gfx_bDepthWrite = TRUE; }
void _gfxEnableDepthBuffer() { _gfx_bDepthBuffer = TRUE; }
void _gfxEnableAlphaTest() { _gfx_bAlphaTest = TRUE; }
void _gfxEnableBlend() { _gfx_bBlending = TRUE; }
void _gfxEnableClipPlane() { _gfx_bClipPlane = _swr_bClipPlane = TRUE; }
void _gfxDisableDepthWrite() { _gfx_bDepthWrite = FALSE; }
void _gfxDisableDepthBuffer() { _gfx_bDepthBuffer = FALSE; }
void _gfxDisableAlphaTest() { _gfx_bAlphaTest = FALSE; }
void _gfxDisableBlend() { _gfx_bBlending = FALSE; }
void _gfxDisableClipPlane() { _gfx_bClipPlane = _swr_bClipPlane = FALSE; }
void _gfxBlendFunc(GfxBlend eSrc, GfxBlend eDst) {
  _gfx_eBlendSrc = _swr_eBlendSrc = eSrc;
  _gfx_eBlendDst = _swr_eBlendDst = eDst;
}
void _gfxAlphaFunc(GfxComp e, FLOAT f) {
  _gfx_eAlphaFunc = _swr_eAlphaFunc = e;
  _gfx_fAlphaRef = f;
  _swr_slAlphaRef = SLONG(std::lrint(std::clamp(f, 0.0f, 1.0f) * 255.0f));
}
void _gfxDepthFunc(GfxComp e) { _gfx_eDepthFunc = _swr_eDepthFunc = e; }
void _gfxDepthRange(FLOAT fNear, FLOAT fFar) {
  _gfx_fDepthNear = fNear;
  _gfx_fDepthFar = fFar;
}
void _gfxCullFace(GfxPolyFace e) { _gfx_eCullFace = e; }
void _gfxFrontFace(GfxPolyFace e) {
  _gfx_bFrontFace = e == GFX_FLIP  ? !_gfx_bFrontFace
                    : e == GFX_CCW ? TRUE
                    : e == GFX_CW  ? FALSE
                                   : _gfx_bFrontFace;
}
// The plane comes in the vertex space of the current model and view and is kept in eye space, as
// OpenGL keeps it, so later model changes move the vertices and not the plane.
void _gfxClipPlane(const FLOAT* pf) {
  if (pf == nullptr) return;
  const Vector4f p = {pf[0], pf[1], pf[2], pf[3]};
  Matrix44f mInv;
  _vClipPlaneEye = Invert44(ModelView(), mInv) ? PlaneTimes(p, mInv) : p;
}
void _gfxMaskColorChannel(BOOL bR, BOOL bG, BOOL bB, BOOL bA) {
  _gfx_ulCurrentColorMask =
      (bA ? 0xFF000000u : 0) | (bR ? 0x00FF0000u : 0) | (bG ? 0x0000FF00u : 0) | (bB ? 0xFFu : 0);
  _swr_ulCurrentColorMask = _gfx_ulCurrentColorMask;
}
void _gfxEnableFog() { _gfx_bFogging = TRUE; }
void _gfxDisableFog() { _gfx_bFogging = FALSE; }
void _gfxFogColor(COLOR col) { _gfx_colFog = col; }
void _gfxFogRange(FLOAT f0, FLOAT f1) {
  _gfx_fFogStart = f0;
  _gfx_fFogEnd = f1;
}
void _gfxProjectionMatrix(const Matrix44f& m) {
  _gfx_mCurrentProjection = m;
  UpdateAdjustedProjection();
}
void _gfxFinish(BOOL) {}
void _gfxPointSize(FLOAT f) { _gfx_fPointSize = _swr_fPointSize = f; }
void _gfxLineWidth(FLOAT f) { _gfx_fLineWidth = _swr_fLineWidth = f; }
void _gfxPolygonMode(GfxPolyMode e) { _gfx_ePolyMode = e; }
void _gfxPolygonOffset(FLOAT fScale, FLOAT fBias) {
  _gfx_fDepthScale = fScale;
  _gfx_fDepthBias = fBias;
}

// Clears the current port's pixels inside a rectangle of canvas pixels and the scissor.
void ClearBox(GfxTarget eTarget, Box2l box, COLOR col, FLOAT fDepth) {
  if (_pscCurrent == nullptr) return;
  box = {std::max(box.x0, _boxPhysical.x0), std::max(box.y0, _boxPhysical.y0),
         std::min(box.x1, _boxPhysical.x1), std::min(box.y1, _boxPhysical.y1)};
  if (!_gfx_boxScissor.IsEmpty()) {
    box = {std::max(box.x0, _gfx_boxScissor.x0), std::max(box.y0, _gfx_boxScissor.y0),
           std::min(box.x1, _gfx_boxScissor.x1), std::min(box.y1, _gfx_boxScissor.y1)};
  }
  const SwlRect rc = {box.x0, box.y0, box.x1, box.y1};
  ULONG ulTargets = ULONG(eTarget);
  // The colour mask applies to colour clears.
  if ((ulTargets & GFX_COLOR_BUFFER) && _gfx_ulCurrentColorMask != 0xFFFFFFFF) {
    ULONG* pul = swl_pulColorBuffer;
    if (pul != nullptr) {
      for (SLONG y = std::max(rc.top, SLONG(0)); y < std::min(rc.bottom, swl_pixCanvasHeight); y++) {
        for (SLONG x = std::max(rc.left, SLONG(0)); x < std::min(rc.right, swl_pixCanvasWidth); x++) {
          ULONG& ul = pul[SQUAD(y) * swl_pixCanvasWidth + x];
          ul = (ul & ~_gfx_ulCurrentColorMask) | (col & _gfx_ulCurrentColorMask);
        }
      }
    }
    ulTargets &= ~ULONG(GFX_COLOR_BUFFER);
  }
  swlClear(ulTargets, &rc, col, fDepth, 0);
}

void _gfxClear(GfxTarget eTarget, COLOR col, FLOAT fDepth, UBYTE) {
  ClearBox(eTarget, _boxPhysical, col, fDepth);
}
void _gfxClearRect(GfxTarget eTarget, SLONG x, SLONG y, SLONG w, SLONG h, COLOR col, FLOAT fDepth, UBYTE) {
  if (w <= 0 || h <= 0) return;
  const SQUAD x0 = SQUAD(_boxLogical.x0) + x, y0 = SQUAD(_boxLogical.y0) + y;
  auto clampL = [](SQUAD v) { return SLONG(std::clamp(v, SQUAD(-0x7FFFFFFF), SQUAD(0x7FFFFFFF))); };
  ClearBox(eTarget, {clampL(x0), clampL(y0), clampL(x0 + w), clampL(y0 + h)}, col, fDepth);
}
void _gfxScissor(SLONG x, SLONG y, SLONG w, SLONG h) {
  if (w < 0 || h < 0) {
    _gfx_boxScissor = Box2l::Empty();
    return;
  }
  const SLONG x0 = _boxLogical.x0 + x, y0 = _boxLogical.y0 + y;
  _gfx_boxScissor = {x0, y0, x0 + w, y0 + h};
}
// The ramp (256 red, 256 green, then 256 blue levels of 16 bits) applies to presented frames, as
// a display's ramp would; grabs read the canvas as drawn.
void _gfxGammaRampTable(const UWORD* puw) {
  // On a display's monitor the ramp is the monitor's; elsewhere presents apply it themselves.
  _bGammaRamp = puw != nullptr && !(cdsGetOutputWindow() != nullptr && cdsSetGammaRamp(puw));
  if (puw != nullptr) std::memcpy(_auwGammaRamp, puw, sizeof(_auwGammaRamp));
}

// Queries count the pixels that pass between begin and end.
void _gfxIssueQueryBegin(SLONG iQuery) {
  _iOpenQuery = iQuery;
  _slQueryCounter = 0;
}
void _gfxIssueQueryEnd(SLONG iQuery) {
  if (_iOpenQuery == iQuery) {
    _mapQueryResults[iQuery] = _slQueryCounter;
  }
  _iOpenQuery = -1;
}
BOOL _gfxGetQueryResult(SLONG iQuery, SLONG& slVisible, BOOL) {
  auto it = _mapQueryResults.find(iQuery);
  if (it == _mapQueryResults.end()) {
    slVisible = 0;
    return TRUE;
  }
  slVisible = it->second;
  return TRUE;
}
void _gfxReleaseQuery(SLONG iQuery) { _mapQueryResults.erase(iQuery); }

SLONG _gfxCreateTexture(SLONG slWidth, SLONG slHeight, SLONG slDepth, BOOL bMipmaps, GfxColorFormat eFormat) {
  // A cube map has height and depth 0 and faces of width × width.
  const bool bCube = slHeight == 0 && slDepth == 0;
  const SLONG h = bCube ? slWidth : slHeight;
  if (slWidth <= 0 || h <= 0 || slWidth > gfx_pixMaxTextureSize || h > gfx_pixMaxTextureSize ||
      (!bCube && slDepth != 1) || (!IsUncompressed(eFormat) && !IsDXT(eFormat) && eFormat != GFX_YUV) ||
      (bCube && eFormat == GFX_YUV)) {
    return 0;
  }
  SwTexture st;
  st.st_slWidth = slWidth;
  st.st_slHeight = h;
  st.st_ctFaces = bCube ? 6 : 1;
  st.st_ctMips = 1;
  if (bMipmaps) {
    for (SLONG s = std::max(slWidth, h); s > 1; s /= 2) st.st_ctMips++;
  }
  st.st_bUsed = true;
  for (INDEX f = 0; f < st.st_ctFaces; f++) {
    SLONG w = slWidth, hh = h;
    for (INDEX m = 0; m < st.st_ctMips; m++) {
      st.st_aaulLevels.emplace_back(size_t(w) * size_t(hh), 0xFF000000u);
      w = std::max(w / 2, SLONG(1));
      hh = std::max(hh / 2, SLONG(1));
    }
  }
  ULONG ulID = 0;
  for (size_t i = 0; i < _astTextures.size(); i++) {
    if (!_astTextures[i].st_bUsed) {
      ulID = ULONG(i + 1);
      break;
    }
  }
  if (ulID == 0) {
    _astTextures.push_back(SwTexture());
    ulID = ULONG(_astTextures.size());
  }
  _astTextures[ulID - 1] = std::move(st);
  const SLONG iSlot = _gfxFindEmptyTextureSlot();
  const BOOL bPow2 = (slWidth & (slWidth - 1)) == 0 && (h & (h - 1)) == 0;
  _gfx_atpTextures[iSlot].Init(ulID, slWidth, h, 1, eFormat, bMipmaps, !bPow2, bCube, FALSE);
  return iSlot + 1;
}

void _gfxDeleteTexture(SLONG hTexture) {
  if (hTexture < 1 || hTexture > _gfx_atpTextures.Count()) return;
  const ULONG ulID = _gfx_atpTextures[hTexture - 1].tp_ulAPIID;
  if (ulID >= 1 && ulID <= _astTextures.size()) {
    _astTextures[ulID - 1] = SwTexture();
  }
  _gfx_atpTextures[hTexture - 1].Clear();
  _gfxCompactTextureSlots();
  for (SLONG& h : _gfx_ahCurrentTexture) {
    if (h == hTexture) h = 0;
  }
}

void _gfxBindTexture(SLONG iUnit, SLONG hTexture) {
  if (iUnit >= 0 && iUnit < GFX_TEXTURE_UNITS) _gfx_ahCurrentTexture[iUnit] = hTexture;
  if (iUnit >= 0 && iUnit < 16) _swr_abTexture[iUnit] = hTexture != 0;
}
void _gfxTextureWrapping(SLONG iUnit, GfxTexWrap eU, GfxTexWrap eV, GfxTexWrap eW) {
  if (iUnit < 0 || iUnit >= GFX_TEXTURE_UNITS) return;
  _gfx_atpGlobalTexParams[iUnit].tp_ubWrapU = UBYTE(eU);
  _gfx_atpGlobalTexParams[iUnit].tp_ubWrapV = UBYTE(eV);
  _gfx_atpGlobalTexParams[iUnit].tp_ubWrapW = UBYTE(eW);
}
void _gfxTextureFiltering(SLONG iUnit, GfxTexFilter eFilter, SLONG slAnisotropy, FLOAT fLODBias) {
  if (iUnit < 0 || iUnit >= GFX_TEXTURE_UNITS) return;
  _gfx_atpGlobalTexParams[iUnit].tp_ubFilter = UBYTE(eFilter);
  _gfx_atpGlobalTexParams[iUnit].tp_ubAnisotropy = UBYTE(std::clamp(slAnisotropy, SLONG(0), SLONG(255)));
  gfx_afTextureLODBias[iUnit] = fLODBias;
}
void _gfxTextureBorderColor(SLONG iUnit, COLOR col) {
  if (iUnit >= 0 && iUnit < GFX_TEXTURE_UNITS) _gfx_atpGlobalTexParams[iUnit].tp_colBorder = col;
}
void _gfxTextureBaseMipmap(SLONG iUnit, SLONG iMip) {
  if (iUnit >= 0 && iUnit < GFX_TEXTURE_UNITS)
    _gfx_atpGlobalTexParams[iUnit].tp_ubBaseMip = UBYTE(std::clamp(iMip, SLONG(0), SLONG(15)));
}

// Uploads level 0 of the faces iFace0..iFace1 (pixels of one face after another) and makes the
// lower levels from it. A YV12 frame (a movie's, into a GFX_YUV texture) is converted into the
// texels as the graphics layer converts YV12 into 32-bit pixels.
void _gfxUploadTexture(SLONG hTexture, const UBYTE* pubPixels, GfxColorFormat eFormat, SLONG, SLONG, SLONG iFace0,
                   SLONG iFace1) {
  SwTexture* pst = TextureOfHandle(hTexture);
  if (pst != nullptr && pubPixels != nullptr && eFormat == GFX_YV12 && pst->st_ctFaces == 1) {
    std::vector<ULONG>& aul = pst->Level(0, 0);
    bmpConvertFormat(pubPixels, reinterpret_cast<UBYTE*>(aul.data()), pst->st_slWidth, pst->st_slHeight,
                     GFX_YV12, GFX_RGBA8);
    BuildMips(*pst, 0);
    return;
  }
  if (pst == nullptr || pubPixels == nullptr || (!IsUncompressed(eFormat) && !IsDXT(eFormat))) return;
  const SQUAD sqPixels = SQUAD(pst->st_slWidth) * pst->st_slHeight;
  const SQUAD sqBytes = gfxGetFormatSize(pst->st_slWidth, pst->st_slHeight, 1, eFormat);
  const GfxColorFormat eTexture = GfxColorFormat(_gfx_atpTextures[hTexture - 1].tp_ubFormat);
  iFace0 = std::max(iFace0, SLONG(0));
  iFace1 = std::min(iFace1, SLONG(pst->st_ctFaces - 1));
  for (SLONG iFace = iFace0; iFace <= iFace1; iFace++) {
    const UBYTE* pub = pubPixels + (iFace - iFace0) * sqBytes;
    std::vector<ULONG>& aul = pst->Level(iFace, 0);
    if (!FillFaceDXT(aul, pst->st_slWidth, pst->st_slHeight, pub, eFormat, eTexture)) {
      for (SQUAD i = 0; i < sqPixels; i++) aul[size_t(i)] = ReadTexel(pub, eFormat, i);
    }
    BuildMips(*pst, iFace);
  }
}
// The chain of 32-bit levels the layer made, into blocks of every level.
void _gfxCompressDXT(ULONG* pulChain, UBYTE* pubOutput, SLONG slWidth, SLONG slHeight, BOOL bFast,
                 GfxColorFormat eFormat) {
  dxtCompressChain(pulChain, pubOutput, slWidth, slHeight, eFormat, bFast);
}

// The vertex programs of the four simple shaders, which this back-end runs itself (in the order of
// GfuSimpleShader); any other program draws as texture times vertex colour.
const char* const _astrSimpleVertexPrograms[4] = {
    "QZvs.1.1 \ndef  c0,   0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmov  oFog, c0.x \n",
    "QZvs.1.1 \ncol   v3 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmov  oD0,  v3 \nmov  oFog, "
    "c0.x \n",
    "QZvs.1.1 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmul  oT0,  v2, c5 \nmov  oFog, c0.x \n",
    "QZvs.1.1 \ncol   v3 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmul  oT0,  v2, c5 \nmov  "
    "oD0,  v3 \nmov  oFog, c0.x \n",
};

// The vertex inputs a program reads, as a mask of bits N: the inputs of its OpenGL translation
// ("vertex.attrib[N]", "vertex.position" as input 0), as the OpenGL back-end finds them. A text
// that does not translate reads whatever is bound.
ULONG InputsRead(const char* strText) {
  if (strText == nullptr) return ALL_INPUTS;
  ULONG ulFlags = 0;
  const CString strARB = gfuParseShaderProgram(GFX_API_OGL, strText, ulFlags);
  if (std::strncmp(strARB.c_str(), "!!ARBvp", 7) != 0) return ALL_INPUTS;
  const char* const strAttrib = "vertex.attrib[";
  ULONG ulMask = std::strstr(strARB.c_str(), "vertex.position") != nullptr ? 1 : 0;
  for (const char* pch = std::strstr(strARB.c_str(), strAttrib); pch != nullptr;
       pch = std::strstr(pch + 1, strAttrib)) {
    const char* pchNumber = pch + std::strlen(strAttrib);
    INDEX i = 0, ctDigits = 0;
    for (; ctDigits < 3 && pchNumber[ctDigits] >= '0' && pchNumber[ctDigits] <= '9'; ctDigits++) {
      i = i * 10 + (pchNumber[ctDigits] - '0');
    }
    if (ctDigits > 0 && i < 16) ulMask |= 1u << i;
  }
  return ulMask;
}

// Word 1 of a vertex program's slot: 1 + its simple shader, or 0 for any other program; word 2
// the mask of the inputs it reads (a pixel program's word 2 is its mark). A text the interpreter
// cannot run gets no slot: handle 0 and a warning.
SLONG _gfxCreateProgram(const char* strText, BOOL bVertex) {
  auto psp = std::make_unique<SwpProgram>();
  CString strReason;
  if (!swpParse(strText, bVertex != 0, *psp, strReason)) {
    conWarningF("Software: the %1 program cannot be run: %2\n%3\n", bVertex ? "vertex" : "pixel",
                strReason.c_str(), strText != nullptr ? strText : "");
    return 0;
  }
  const SLONG iSlot = _gfxFindEmptyProgramSlot();
  VexPixProgram& vpp = _gfx_avppPrograms[iSlot];
  vpp.vpp_aulWords[0] = ULONG(++_hLastProgram);
  vpp.vpp_aulWords[1] = 0;
  for (ULONG i = 0; bVertex && i < 4; i++) {
    if (std::strcmp(strText, _astrSimpleVertexPrograms[i]) == 0) vpp.vpp_aulWords[1] = i + 1;
  }
  vpp.vpp_aulWords[2] = bVertex ? InputsRead(strText) : VPP_PIXELPROGRAM;
  if (_apspPrograms.size() <= size_t(iSlot)) _apspPrograms.resize(size_t(iSlot) + 1);
  _apspPrograms[size_t(iSlot)] = std::move(psp);
  return iSlot + 1;
}
void _gfxReleaseProgram(VexPixProgram& vpp, BOOL) {
  const SQUAD iSlot = _gfx_avppPrograms.Count() > 0 ? &vpp - &_gfx_avppPrograms[0] : -1;
  if (iSlot >= 0 && size_t(iSlot) < _apspPrograms.size()) _apspPrograms[size_t(iSlot)].reset();
  vpp = VexPixProgram();
}
void _gfxBindVertexProgram(SLONG h) {
  _gfx_hCurrentVertexProgram = h;
  _gfx_uqCurrentVertexProgramInputMask =
      h >= 1 && h <= _gfx_avppPrograms.Count() ? _gfx_avppPrograms[h - 1].vpp_aulWords[2] & ALL_INPUTS : 0;
}
void _gfxBindPixelProgram(SLONG h) { _gfx_hCurrentPixelProgram = h; }
void _gfxVertexProgramConstants(SLONG iFirst, SLONG ct, const FLOAT* pf) {
  if (pf == nullptr || iFirst < 0 || ct <= 0 || iFirst >= 256 || ct > 256 - iFirst) return;
  std::memcpy(&_avVertexConstants[iFirst], pf, size_t(ct) * 16);
}
void _gfxPixelProgramConstants(SLONG iFirst, SLONG ct, const FLOAT* pf) {
  if (pf == nullptr || iFirst < 0 || ct <= 0 || iFirst >= 256 || ct > 256 - iFirst) return;
  swlPixelProgramConstants(iFirst, ct, reinterpret_cast<const Vector4f*>(pf));
}
void gfxGetConstantRegisters(GfxStatus, SLONG, SLONG, void*) {}

ULONG _gfxCreateStaticVertexBuffer(SLONG slBytes, SLONG, const void* pv) {
  if (slBytes < 1) return 0;
  std::vector<UBYTE>& aub = _mapStaticBuffers[++_ulLastStaticBuffer];
  aub.assign(size_t(slBytes), 0);
  if (pv != nullptr) std::memcpy(aub.data(), pv, size_t(slBytes));
  return _ulLastStaticBuffer;
}
void _gfxReleaseStaticVertexBuffer(ULONG ulID, BOOL) { _mapStaticBuffers.erase(ulID); }
void _gfxLoadStaticVertexBuffer(ULONG ulID, BOOL, const void* pv, SLONG slBytes, SLONG slOffset) {
  auto it = _mapStaticBuffers.find(ulID);
  if (pv != nullptr && slBytes > 0 && slOffset >= 0 && it != _mapStaticBuffers.end() &&
      SQUAD(slOffset) + slBytes <= SQUAD(it->second.size())) {
    std::memcpy(it->second.data() + slOffset, pv, size_t(slBytes));
  }
}
void* _gfxLockStaticVertexBuffer(ULONG ulID, BOOL, GfxAccessType, SLONG slBytes, SLONG slOffset) {
  auto it = _mapStaticBuffers.find(ulID);
  if (it == _mapStaticBuffers.end() || slOffset < 0 || slBytes < 0 ||
      SQUAD(slOffset) + slBytes > SQUAD(it->second.size())) {
    return nullptr;
  }
  return it->second.data() + slOffset;
}
void _gfxUnlockStaticVertexBuffer(ULONG, BOOL, SLONG) {}

void _gfxUnbindVertexBuffers() {
  for (SwArray& sa : _asaArrays) sa = SwArray();
  _pvIndices = nullptr;
  _sqIndexCount = 0;
}
void _gfxUnbindVertexBuffer(SLONG iInput) {
  if (iInput >= 0 && iInput < 16) _asaArrays[iInput] = SwArray();
}
// The memory of a buffer handle at an offset; null when the handle or range is not valid.
const UBYTE* BufferMemory(SLONG hBuffer, SLONG slOffset) {
  if (hBuffer < 1 || hBuffer > _gfx_avbVertexBuffers.Count() || slOffset < 0) return nullptr;
  const VertexBuffer& vb = _gfx_avbVertexBuffers[hBuffer - 1];
  if (vb.vb_slSize <= 0 || slOffset >= vb.vb_slSize) return nullptr;
  if (vb.IsStatic()) {
    auto it = _mapStaticBuffers.find(vb.vb_ulID);
    if (it == _mapStaticBuffers.end() || size_t(slOffset) >= it->second.size()) return nullptr;
    return it->second.data() + slOffset;
  }
  return vb.vb_pvData != nullptr ? static_cast<const UBYTE*>(vb.vb_pvData) + slOffset : nullptr;
}
void _gfxBindVertexBuffer(SLONG iInput, SLONG hBuffer, GfxUsageType eType, SLONG slOffset, SLONG,
                      SLONG slStride) {
  if (iInput < 0 || iInput >= 16) return;
  _asaArrays[iInput] = {BufferMemory(hBuffer, slOffset), eType, slStride};
}
void _gfxBindVertexArray(SLONG iInput, const void* pv, GfxUsageType eType, SLONG, SLONG slStride) {
  if (iInput < 0 || iInput >= 16) return;
  _asaArrays[iInput] = {pv, eType, slStride};
}
void _gfxIndexBuffer(SLONG hBuffer, SLONG slOffset, SLONG) {
  _pvIndices = BufferMemory(hBuffer, 0);
  _sqIndexCount = 0;
  _eIndexType = GFX_UWORD;
  if (hBuffer >= 1 && hBuffer <= _gfx_avbVertexBuffers.Count() &&
      (_gfx_avbVertexBuffers[hBuffer - 1].vb_ubType & VB_INDEXMASK) == GFX_INDEX32) {
    _eIndexType = GFX_ULONG;
  }
  if (_pvIndices != nullptr) {
    const SQUAD sqCount = _gfx_avbVertexBuffers[hBuffer - 1].vb_slSize / ElementSize(_eIndexType);
    const SQUAD sqOffset = std::max(SQUAD(slOffset), SQUAD(0));
    _sqIndexCount = std::max(sqCount - sqOffset, SQUAD(0));
    _pvIndices =
        static_cast<const UBYTE*>(_pvIndices) + std::min(sqOffset, sqCount) * ElementSize(_eIndexType);
  }
}
void _gfxIndexArray(const void* pv, SLONG ctIndices, GfxUsageType eType) {
  _pvIndices = pv;
  _sqIndexCount = std::max(ctIndices, SLONG(0));
  _eIndexType = eType == GFX_ULONG ? GFX_ULONG : GFX_UWORD;
}

// The index list of a draw; it only grows, so steady drawing allocates nothing here.
std::vector<ULONG> _aulDrawIndices;

void _gfxDrawVertices(GfxPrimitive ePrim, SLONG ctPrimitives, SLONG iFirst) {
  const SLONG ct = VerticesOf(ePrim, ctPrimitives);
  if (ct <= 0 || iFirst < 0 || !PrepareDraw()) return;
  std::vector<ULONG>& aul = _aulDrawIndices;
  aul.resize(static_cast<size_t>(ct));
  for (SLONG i = 0; i < ct; i++) aul[size_t(i)] = ULONG(iFirst + i);
  DrawPrimitives(ePrim, aul, ct, iFirst);
}

void _gfxDrawIndices(GfxPrimitive ePrim, SLONG ctPrimitives, SLONG ctVertices, SLONG iFirst) {
  const SLONG ct = VerticesOf(ePrim, ctPrimitives);
  // Indices past the bound array's count are not read.
  if (ct <= 0 || iFirst < 0 || ctVertices <= 0 || _pvIndices == nullptr ||
      SQUAD(iFirst) + ct > _sqIndexCount || !PrepareDraw()) {
    return;
  }
  std::vector<ULONG>& aul = _aulDrawIndices;
  aul.resize(static_cast<size_t>(ct));
  for (SLONG i = 0; i < ct; i++) {
    const SQUAD j = SQUAD(iFirst) + i;
    aul[size_t(i)] = _eIndexType == GFX_ULONG ? static_cast<const ULONG*>(_pvIndices)[j]
                                              : static_cast<const UWORD*>(_pvIndices)[j];
  }
  DrawPrimitives(ePrim, aul, ctVertices, 0);
}

BOOL _gfxPresent(const CWindowCanvas* pwc, BOOL) {
  SwCanvas* psc = pwc != nullptr ? reinterpret_cast<SwCanvas*>(pwc->cv_pcaCanvas) : nullptr;
  if (psc == nullptr) return FALSE;
  const SLONG w = Width(psc), h = Height(psc);
  // The window the canvas stands for: its own, or the output window for the common canvas.
  CWindow* pwnd = pwc->wc_pwndWindow != nullptr ? pwc->wc_pwndWindow : cdsGetOutputWindow();
  if (pwnd != nullptr && pwnd->wnd_pvNative == nullptr) pwnd = nullptr;
  if (pwnd != nullptr && !_bGammaRamp) {
    // Shown straight from the canvas: the window holds the frame, so the frame store is not
    // filled (a copy of every frame would cost as much as the present itself).
    wndPresentPixels(pwnd, psc->sc_apulColor[0], w, h, w);
    _aulFrame.clear();
  } else {
    _aulFrame.assign(psc->sc_apulColor[0], psc->sc_apulColor[0] + size_t(w) * size_t(h));
    if (_bGammaRamp) {
      // Each channel through its ramp, the ramp's upper byte the level shown.
      for (ULONG& ul : _aulFrame) {
        ul = (ul & 0xFF000000) | (ULONG(_auwGammaRamp[(ul >> 16) & 255] >> 8) << 16) |
             (ULONG(_auwGammaRamp[256 + ((ul >> 8) & 255)] >> 8) << 8) |
             ULONG(_auwGammaRamp[512 + (ul & 255)] >> 8);
      }
    }
    if (pwnd != nullptr) wndPresentPixels(pwnd, _aulFrame.data(), w, h, w);
  }
  _slFrameWidth = w;
  _slFrameHeight = h;
  _ctFrames++;
  // The frame-rate cap: wait until a frame's time has passed since the last present.
  const auto tmNow = std::chrono::steady_clock::now();
  if (_bFrameCap && _gfx_f1oMaxAllowedFPS > 0.0f && _gfx_f1oMaxAllowedFPS < 10.0f) {
    const auto tmNext = _tmLastPresent + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(_gfx_f1oMaxAllowedFPS));
    if (tmNext > tmNow) std::this_thread::sleep_until(tmNext);
  }
  _tmLastPresent = std::chrono::steady_clock::now();
  return TRUE;
}

CanvasAPI* _gfxNewRenderCanvas(SLONG w, SLONG h, GfxColorFormat eColor, GfxColorFormat eDepth, BOOL) {
  if (eColor == GFX_RGBA16F) return nullptr;  // no float colour buffers
  SwCanvas* psc = NewCanvas(CAK_RENDER, w, h, 1, eColor, eDepth, true);
  return psc != nullptr ? &psc->sc_ca : nullptr;
}
CanvasAPI* _gfxNewWindowCanvas(CWindow*, GfxColorFormat eFormat) {
  // A window canvas takes the size of the common canvas.
  const SwCanvas* pscCommon = reinterpret_cast<const SwCanvas*>(_gfx_pcaCommon);
  const SLONG w = pscCommon != nullptr ? Width(pscCommon) : 640,
              h = pscCommon != nullptr ? Height(pscCommon) : 480;
  SwCanvas* psc = NewCanvas(CAK_WINDOW, w, h, 1, eFormat, GFX_D32, true);
  return psc != nullptr ? &psc->sc_ca : nullptr;
}
CanvasAPI* _gfxNewTextureCanvas(SLONG w, SLONG h, BOOL, GfxColorFormat eColor, GfxColorFormat eDepth,
                            SLONG& hTexture) {
  hTexture = 0;
  const bool bCube = h == 0;
  const SLONG hNew =
      _gfxCreateTexture(w, bCube ? 0 : h, bCube ? 0 : 1, FALSE, eColor == GFX_RGB8 ? GFX_RGB8 : GFX_RGBA8);
  if (hNew == 0) return nullptr;
  SwCanvas* psc = NewCanvas(bCube ? CAK_CUBE : CAK_TEXTURE, w, bCube ? w : h, 0, eColor, eDepth, false);
  if (psc == nullptr) {
    _gfxDeleteTexture(hNew);
    return nullptr;
  }
  psc->sc_hTexture = hNew;
  hTexture = hNew;
  return &psc->sc_ca;
}
void _gfxReleaseCanvas(CCanvas* pcv) {
  if (pcv == nullptr || pcv->cv_pcaCanvas == nullptr) return;
  SwCanvas* psc = reinterpret_cast<SwCanvas*>(pcv->cv_pcaCanvas);
  if (_pscCurrent == psc) {
    _pscCurrent = nullptr;
    swlCurrentCanvas(nullptr, nullptr, 0, 0);
  }
  FreeBuffers(psc);
}
// A window canvas takes its window's new client size; its old pixels go.
BOOL _gfxRefreshWindowCanvas(CWindowCanvas* pwc) {
  if (pwc == nullptr || pwc->cv_pcaCanvas == nullptr || pwc->wc_pwndWindow == nullptr) return TRUE;
  const CTRect rect = wndGetWindowClientRect(pwc->wc_pwndWindow);
  const SLONG w = rect.right - rect.left, h = rect.bottom - rect.top;
  SwCanvas* psc = reinterpret_cast<SwCanvas*>(pwc->cv_pcaCanvas);
  if (w == Width(psc) && h == Height(psc)) return TRUE;
  SwCanvas* pscNew = NewCanvas(CAK_WINDOW, w, h, 1, GfxColorFormat(psc->sc_ca.ca_aulHeader[CA_FORMAT]), GFX_D32, true);
  if (pscNew == nullptr) return FALSE;
  if (_pscCurrent == psc) {
    _pscCurrent = nullptr;
    swlCurrentCanvas(nullptr, nullptr, 0, 0);
  }
  FreeBuffers(psc);
  // The record stays where the layer holds it; only its size and buffers change.
  psc->sc_ca.ca_aulHeader[CA_WIDTH] = ULONG(w);
  psc->sc_ca.ca_aulHeader[CA_HEIGHT] = ULONG(h);
  psc->sc_apulColor[0] = pscNew->sc_apulColor[0];
  psc->sc_pulDepth = pscNew->sc_pulDepth;
  psc->sc_bOwnsColor = TRUE;
  memFree(pscNew);
  return TRUE;
}

void _gfxCurrentRenderArea(CDrawPort* pdp) {
  if (pdp == nullptr) return;
  _boxLogical = pdp->dp_boxLogical;
  _boxPhysical = pdp->dp_boxPhysical;
  if (_pscCurrent != nullptr) {
    // The port stays inside the canvas.
    _boxPhysical = {std::clamp(_boxPhysical.x0, SLONG(0), Width(_pscCurrent)),
                    std::clamp(_boxPhysical.y0, SLONG(0), Height(_pscCurrent)),
                    std::clamp(_boxPhysical.x1, SLONG(0), Width(_pscCurrent)),
                    std::clamp(_boxPhysical.y1, SLONG(0), Height(_pscCurrent))};
  }
  swlCurrentDrawPort(_boxPhysical.x0, _boxPhysical.y0, std::max(_boxPhysical.x0, _boxPhysical.x1),
                     std::max(_boxPhysical.y0, _boxPhysical.y1));
  UpdateAdjustedProjection();
}

void _gfxCurrentRenderTarget(CCanvas* pcv, SLONG iFace) {
  SwCanvas* psc = pcv != nullptr ? reinterpret_cast<SwCanvas*>(pcv->cv_pcaCanvas) : nullptr;
  _pscCurrent = psc;
  _iCurrentFace = iFace;
  if (psc == nullptr) {
    swlCurrentCanvas(nullptr, nullptr, 0, 0);
    return;
  }
  swlCurrentCanvas(ColorOf(psc, iFace), psc->sc_pulDepth, Width(psc), Height(psc));
  swlCurrentDrawPort(0, 0, Width(psc), Height(psc));
}

// A scaled copy: each target pixel the average of the source pixels its area covers.
void _gfxCopyRenderTarget(CCanvas* pcvSrc, const Box2l& boxSrc, SLONG iFaceSrc, CCanvas* pcvDst,
                      const Box2l& boxDst, SLONG iFaceDst) {
  SwCanvas* pscS = pcvSrc != nullptr ? reinterpret_cast<SwCanvas*>(pcvSrc->cv_pcaCanvas) : nullptr;
  SwCanvas* pscD = pcvDst != nullptr ? reinterpret_cast<SwCanvas*>(pcvDst->cv_pcaCanvas) : nullptr;
  if (pscS == nullptr || pscD == nullptr) return;
  const ULONG* pulS = ColorOf(pscS, iFaceSrc);
  ULONG* pulD = ColorOf(pscD, iFaceDst);
  if (pulS == nullptr || pulD == nullptr) return;
  const SLONG wS = Width(pscS), hS = Height(pscS), wD = Width(pscD), hD = Height(pscD);
  Box2l bS = boxSrc.IsEmpty() ? Box2l{0, 0, wS, hS} : boxSrc;
  Box2l bD = boxDst.IsEmpty() ? Box2l{0, 0, wD, hD} : boxDst;
  const SLONG swS = bS.x1 - bS.x0, shS = bS.y1 - bS.y0, swD = bD.x1 - bD.x0, shD = bD.y1 - bD.y0;
  if (swS <= 0 || shS <= 0 || swD <= 0 || shD <= 0) return;
  std::vector<ULONG> aulOut(size_t(swD) * size_t(shD));
  for (SLONG y = 0; y < shD; y++) {
    const SQUAD sy0 = bS.y0 + SQUAD(y) * shS / shD;
    const SQUAD sy1 = std::max(sy0 + 1, bS.y0 + SQUAD(y + 1) * shS / shD);
    for (SLONG x = 0; x < swD; x++) {
      const SQUAD sx0 = bS.x0 + SQUAD(x) * swS / swD;
      const SQUAD sx1 = std::max(sx0 + 1, bS.x0 + SQUAD(x + 1) * swS / swD);
      UQUAD auqSum[4] = {0, 0, 0, 0};
      UQUAD uqCount = 0;
      for (SQUAD sy = sy0; sy < sy1; sy++) {
        for (SQUAD sx = sx0; sx < sx1; sx++) {
          if (sx < 0 || sy < 0 || sx >= wS || sy >= hS) continue;
          const ULONG ul = pulS[sy * wS + sx];
          for (int c = 0; c < 4; c++) auqSum[c] += (ul >> (c * 8)) & 255;
          uqCount++;
        }
      }
      ULONG ul = 0;
      if (uqCount > 0) {
        for (int c = 0; c < 4; c++) ul |= ULONG((auqSum[c] + uqCount / 2) / uqCount) << (c * 8);
      }
      aulOut[size_t(y) * size_t(swD) + size_t(x)] = ul;
    }
  }
  for (SLONG y = 0; y < shD; y++) {
    for (SLONG x = 0; x < swD; x++) {
      const SQUAD dx = SQUAD(bD.x0) + x, dy = SQUAD(bD.y0) + y;
      if (dx >= 0 && dy >= 0 && dx < wD && dy < hD)
        pulD[dy * wD + dx] = aulOut[size_t(y) * size_t(swD) + size_t(x)];
    }
  }
}

ULONG* _gfxGrabCurrentRenderTarget(const Box2l& box, SLONG iFace) {
  if (_pscCurrent == nullptr) return nullptr;
  const ULONG* pul = ColorOf(_pscCurrent, iFace >= 0 ? iFace : _iCurrentFace);
  const SLONG w = Width(_pscCurrent), h = Height(_pscCurrent);
  const SQUAD sqW = SQUAD(box.x1) - box.x0, sqH = SQUAD(box.y1) - box.y0;
  if (pul == nullptr || sqW <= 0 || sqH <= 0 || sqW * sqH * 4 > 0x7FFFFFFF) return nullptr;
  ULONG* pulOut = static_cast<ULONG*>(memMAlloc(SLONG(sqW * sqH * 4)));
  if (pulOut == nullptr) return nullptr;
  for (SQUAD y = 0; y < sqH; y++) {
    for (SQUAD x = 0; x < sqW; x++) {
      const SQUAD sx = box.x0 + x, sy = box.y0 + y;
      pulOut[y * sqW + x] = (sx >= 0 && sy >= 0 && sx < w && sy < h) ? pul[sy * w + sx] : 0;
    }
  }
  return pulOut;
}

}  // namespace GfxSlots
}  // namespace


// The last presented frame (rows from the top, 0xAARRGGBB) and the frames presented so far.
SWR_EXPORT const ULONG* swrGetPresentedFrame(SLONG* pslWidth, SLONG* pslHeight, SLONG* pctFrames) {
  if (pslWidth != nullptr) *pslWidth = GfxSlots::_slFrameWidth;
  if (pslHeight != nullptr) *pslHeight = GfxSlots::_slFrameHeight;
  if (pctFrames != nullptr) *pctFrames = SLONG(GfxSlots::_ctFrames);
  return GfxSlots::_aulFrame.empty() ? nullptr : GfxSlots::_aulFrame.data();
}

// Turns the frame-rate cap of presenting on or off (tests run without it).
SWR_EXPORT void swrSetFrameCap(BOOL bOn) { GfxSlots::_bFrameCap = bOn != 0; }

SWR_EXPORT void gfxStartupAPI() {
  gfx_ulBackEndTableVersion = GFX_BACKEND_TABLE_VERSION;
  // Every slot from the table's own list: a slot this back-end lacks fails to compile here.
#define GFX_FILL_SLOT(i, name, result, args) ::name = &GfxSlots::name;
  GFX_BACKEND_SLOTS(GFX_FILL_SLOT)
#undef GFX_FILL_SLOT
  gfx_eCurrentAPI = GFX_API_SWR;
  gfx_iCurrentAdapter = 0;
  CGfxAdapter& ga = gfx_gaAPIs[GFX_API_SWR].ga_agaAdapters[0];
  ga.ga_strVendor = "Drovane";
  ga.ga_strRenderer = "Software rasteriser";
  ga.ga_strVersion = "1.0";
}
