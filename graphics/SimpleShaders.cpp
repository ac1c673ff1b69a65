// The simple shaders: four vertex and six pixel programs in the engine's GPU-program text, made
// and deleted with the display mode and bound with the current model-view-projection matrix;
// the constant colour; and the normalization cube map of per-pixel lighting.
#include <cmath>

#include "Core/Memory.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"

namespace DrovaneEngine {

GfuSimpleShader gfu_eCurrentSimpleShader = GFU_SHD_POS;
COLOR gfu_colCurrentConstant = 0;

namespace {

// Vertex programs: position (v0), texture coordinates (v2) scaled by c5, colour (v3); c1..c4
// hold the model-view-projection rows.
const char* const _astrVertexPrograms[4] = {
    "QZvs.1.1 \ndef  c0,   0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmov  oFog, c0.x \n",
    "QZvs.1.1 \ncol   v3 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmov  oD0,  v3 \nmov  oFog, "
    "c0.x \n",
    "QZvs.1.1 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmul  oT0,  v2, c5 \nmov  oFog, c0.x \n",
    "QZvs.1.1 \ncol   v3 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmul  oT0,  v2, c5 \nmov  "
    "oD0,  v3 \nmov  oFog, c0.x \n",
};
// Pixel programs: the constant colour c0, the vertex colour, the texture times either, and the
// same two over a rectangle texture.
const char* const _astrPixelPrograms[6] = {
    "QZps.1.1 \nmov  r0, c0 \n",
    "QZps.1.1 \nmov  r0, v0 \n",
    "QZps.1.1 \ntex  t0  \nmul  r0, t0, c0 \n",
    "QZps.1.1 \ntex  t0  \nmul  r0, t0, v0 \n",
    "QZps.1.1 \ntex  t0, rect   \nmul  r0, t0, c0 \n",
    "QZps.1.1 \ntex  t0, rect   \nmul  r0, t0, v0 \n",
};

constexpr INDEX SS_ENTRIES = 6;
// Per entry: its vertex and pixel program texts.
const INDEX _aiEntryPrograms[SS_ENTRIES][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {2, 4}, {3, 5}};
// Per entry: vertex and pixel program handles; 0 while no display mode runs.
SLONG _ahPrograms[SS_ENTRIES][2] = {};

}  // namespace

void gfuCreateSimpleShaders() {
  for (INDEX i = 0; i < SS_ENTRIES; i++) {
    _ahPrograms[i][0] = _gfxCreateProgram(_astrVertexPrograms[_aiEntryPrograms[i][0]], TRUE);
    _ahPrograms[i][1] = _gfxCreateProgram(_astrPixelPrograms[_aiEntryPrograms[i][1]], FALSE);
  }
}

void gfuDeleteSimpleShaders() {
  for (INDEX i = 0; i < SS_ENTRIES; i++) {
    gfxDeleteVertexProgram(_ahPrograms[i][0]);
    gfxDeletePixelProgram(_ahPrograms[i][1]);
    _ahPrograms[i][0] = 0;
    _ahPrograms[i][1] = 0;
  }
}

void gfuUseSimpleShader(GfuSimpleShader eShader) {
  if (eShader < GFU_SIMPSHAD_MIN || eShader > GFU_SIMPSHAD_MAX) {
    return;
  }
  gfu_eCurrentSimpleShader = eShader;
  FLOAT fScaleU = 1.0f;
  FLOAT fScaleV = 1.0f;
  INDEX iEntry = eShader;
  const BOOL bTextured = eShader == GFU_SHD_POS_TEX || eShader == GFU_SHD_POS_TEX_COL;
  if (bTextured && (gfx_ulFlags & GFXF_NPOTTEXTURES) == 0) {
    const SLONG hTexture = gfxGetBoundTexture(0);
    if (gfxIsRectangleTexture(hTexture)) {
      iEntry = eShader + 2;
      // Rectangle textures are addressed in texels under OpenGL.
      if (gfx_eCurrentAPI == GFX_API_OGL) {
        SLONG slWidth, slHeight, slDepth;
        gfxGetTextureDimensions(hTexture, slWidth, slHeight, slDepth);
        fScaleU = FLOAT(slWidth);
        fScaleV = FLOAT(slHeight);
      }
    }
  }
  _gfxBindVertexProgram(_ahPrograms[iEntry][0]);
  _gfxBindPixelProgram(_ahPrograms[iEntry][1]);
  const Matrix44f& mMVP = _gfxGetModelViewProjection();
  FLOAT afConstants[5 * 4];
  const FLOAT* pfMVP = &mMVP.m00;
  for (INDEX i = 0; i < 16; i++) {
    afConstants[i] = pfMVP[i];
  }
  afConstants[16] = fScaleU;
  afConstants[17] = fScaleV;
  afConstants[18] = 1.0f;
  afConstants[19] = 1.0f;
  _gfxVertexProgramConstants(1, 5, afConstants);
}

void gfuConstantColor(COLOR col) {
  const FLOAT af[4] = {FLOAT((col >> 16) & 0xFF) / 255.0f, FLOAT((col >> 8) & 0xFF) / 255.0f,
                       FLOAT(col & 0xFF) / 255.0f, FLOAT((col >> 24) & 0xFF) / 255.0f};
  _gfxPixelProgramConstants(0, 1, af);
  gfu_colCurrentConstant = col;
}

namespace {
// Per face (GfxCubeFace order): which components (0 x, 1 y, 2 z) take the column, the row and
// the face's half size, and the signs of x, y and z afterwards.
struct CubeFace {
  INDEX cf_iU, cf_iV, cf_iW;
  FLOAT cf_afSigns[3];
};
const CubeFace _acfFaces[6] = {
    {2, 1, 0, {+1.0f, -1.0f, -1.0f}},  // east, +x
    {2, 1, 0, {-1.0f, -1.0f, +1.0f}},  // west, -x
    {0, 2, 1, {+1.0f, +1.0f, +1.0f}},  // ceil, +y
    {0, 2, 1, {+1.0f, -1.0f, -1.0f}},  // floor, -y
    {0, 1, 2, {+1.0f, -1.0f, +1.0f}},  // north, +z
    {0, 1, 2, {-1.0f, -1.0f, -1.0f}},  // south, -z
};

ULONG EncodeComponent(FLOAT f) { return ULONG(std::lrint((f * 0.5f + 0.5f) * 255.0f)) & 0xFF; }
}  // namespace

SLONG gfuGenerateNormalizationCubeMap(SLONG slSize) {
  const SLONG hTexture = _gfxCreateTexture(slSize, 0, 0, 0, GFX_RGB8);
  if (hTexture == 0) {
    return 0;
  }
  const SQUAD sqBytes = SQUAD(slSize) * slSize * 4;
  ULONG* pulPixels =
      slSize > 0 && sqBytes <= 0x7FFFFFFF ? static_cast<ULONG*>(memMAlloc(SLONG(sqBytes))) : nullptr;
  if (pulPixels == nullptr) {
    _gfxDeleteTexture(hTexture);
    return 0;
  }
  const FLOAT fHalf = FLOAT(slSize) * 0.5f;
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    const CubeFace& cf = _acfFaces[iFace];
    for (SLONG y = 0; y < slSize; y++) {
      for (SLONG x = 0; x < slSize; x++) {
        FLOAT af[3];
        af[cf.cf_iU] = FLOAT(x) - fHalf;
        af[cf.cf_iV] = FLOAT(y) - fHalf;
        af[cf.cf_iW] = fHalf;
        for (INDEX i = 0; i < 3; i++) {
          af[i] *= cf.cf_afSigns[i];
        }
        FLOAT fScale = 1.0f / std::sqrt(af[0] * af[0] + af[1] * af[1] + af[2] * af[2]);
        if (fScale > 3.0e38f) {
          fScale = 3.0e38f;
        }
        pulPixels[y * slSize + x] = (EncodeComponent(af[0] * fScale) << 16) |
                                    (EncodeComponent(af[1] * fScale) << 8) | EncodeComponent(af[2] * fScale);
      }
    }
    _gfxUploadTexture(hTexture, reinterpret_cast<const UBYTE*>(pulPixels), GFX_RGBA8, 0, 15, iFace, iFace);
  }
  memFree(pulPixels);
  return hTexture;
}

namespace {
void ResetSimpleShaders() {
  for (auto& ah : _ahPrograms) {
    ah[0] = 0;
    ah[1] = 0;
  }
  gfu_eCurrentSimpleShader = GFU_SHD_POS;
  gfu_colCurrentConstant = 0;
}
CResetHook _rhSimpleShaders(&ResetSimpleShaders);
}  // namespace

}  // namespace DrovaneEngine
