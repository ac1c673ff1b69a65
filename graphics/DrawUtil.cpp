// The drawing utilities: points, lines with dash patterns, borders, clears, gradients, textured
// quads, fills and checkerboards.
#include "graphics/DrawUtil.h"

#include <algorithm>
#include <cmath>

#include "Core/Reset.h"
#include "graphics/Graphics.h"
#include "graphics/SimpleShaders.h"
#include "graphics/TextureHooks.h"
#include "materials/Texture.h"

namespace DrovaneEngine {

// Draws simple shapes at once from vertex arrays on the stack. A draw picks a simple shader, binds
// positions on slot 0, texture coordinates on 2 and colours on 3, issues one primitive call and
// unbinds the arrays before they go out of scope. Lines and borders meet in DrawLines, while fills
// and checkerboards are built from gfuGradient3f quads. The state kept between calls is the dash
// pattern last uploaded, which must be forgotten when its texture is made anew.
constinit CGraphicsTextureHooks gfx_gthTextures = {};

namespace {

// The pattern last uploaded into gfx_hLinePatternTexture; meaningful only while known.
ULONG _ulLinePattern = 0;
// Needed beside the value because 0 is itself a legal pattern: without the flag, a first request
// for 0 would match and skip its upload.
BOOL _bLinePatternKnown = FALSE;

void ResetLinePattern() {
  _ulLinePattern = 0;
  _bLinePatternKnown = FALSE;
}
CResetHook _rhLinePattern(&ResetLinePattern);

// Binds the line-pattern texture on unit 0 with the pattern in it.
void BindLinePattern(ULONG ulPattern) {
  // Binding, wrapping and filtering are set even when the upload is skipped, since other draws may
  // have changed unit 0. Repeat wrapping lets u run past 1, and nearest filtering keeps the dash
  // edges hard.
  _gfxBindTexture(0, gfx_hLinePatternTexture);
  _gfxTextureWrapping(0, GFX_REPEAT, GFX_REPEAT, GFX_REPEAT);
  _gfxTextureFiltering(0, GFX_NEAREST, 1, 0.0f);
  if (_bLinePatternKnown && ulPattern == _ulLinePattern) {
    return;
  }
  ULONG aulTexels[32];
  for (INDEX i = 0; i < 32; i++) {
    // Bit 31 becomes texel 0, so the mask reads from left to right: 0xF0000000 gives four white
    // texels and then 28 clear ones.
    aulTexels[i] = (ulPattern & (0x80000000u >> i)) ? 0xFFFFFFFFu : 0u;
  }
  _gfxUploadTexture(gfx_hLinePatternTexture, reinterpret_cast<const UBYTE*>(aulTexels), GFX_RGBA8, 0, 15, 0,
                    0);
  _ulLinePattern = ulPattern;
  _bLinePatternKnown = TRUE;
}

// Lines and strips, solid or dashed; afU holds the u coordinate of each vertex when dashed.
void DrawLines(GfxPrimitive ePrim, SLONG ctPrimitives, const Vector3f* av, INDEX ctVertices, const FLOAT* afU,
               COLOR col, ULONG ulPattern) {
  // A dashed strip may have at most 5 vertices, the size of avTex. For a solid line afU is not
  // read and no texture is bound.
  _gfxUnbindVertexBuffers();
  Vector2f avTex[5];
  const BOOL bDashed = ulPattern != GFU_LINE_SOLID;
  if (bDashed) {
    BindLinePattern(ulPattern);
    gfuUseSimpleShader(GFU_SHD_POS_TEX);
  } else {
    gfuUseSimpleShader(GFU_SHD_POS);
  }
  gfuConstantColor(col);
  _gfxBindVertexArray(0, av, GFX_FLOAT3, ctVertices * 12, 12);
  if (bDashed) {
    for (INDEX i = 0; i < ctVertices; i++) {
      avTex[i] = {afU[i], 0.0f};
    }
    _gfxBindVertexArray(2, avTex, GFX_FLOAT2, ctVertices * 8, 8);
  }
  _gfxDrawVertices(ePrim, ctPrimitives, 0);
  // The arrays live on this call's stack (and its caller's): none stays bound once they are gone.
  _gfxUnbindVertexBuffers();
}

void BindTexture(const CTexture* ptex) { gfxBindTexture(0, const_cast<CTexture*>(ptex), TBT_DEFAULT); }

}  // namespace

// After this the next dashed line uploads its mask even if it equals the last one.
void _gfuForgetLinePattern() { ResetLinePattern(); }

void gfuDrawPoint3f(const Vector3f& vPosition, COLOR col, FLOAT fSize) {
  // Written as a negated comparison so that a NaN size is rejected too.
  if (!(fSize > 0.0001f)) {
    return;
  }
  _gfxPointSize(fSize);
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS);
  gfuConstantColor(col);
  const Vector3f av[1] = {vPosition};
  _gfxBindVertexArray(0, av, GFX_FLOAT3, 12, 12);
  _gfxDrawVertices(GFX_POINTS, 1, 0);
  _gfxUnbindVertexBuffers();
}

void gfuDrawLine3f(const Vector3f& vFrom, const Vector3f& vTo, COLOR col, ULONG ulPattern) {
  const Vector3f av[2] = {vFrom, vTo};
  // Dashes are measured along the longer of the x and y extents, and z is left out. From (0, 0) to
  // (64, 10) the length is 64, so u ends at 2 and the mask repeats twice.
  const FLOAT fL = std::max(std::fabs(vFrom.x - vTo.x), std::fabs(vFrom.y - vTo.y));
  const FLOAT afU[2] = {0.0f, fL / 32.0f};
  DrawLines(GFX_LINES, 1, av, 2, afU, col, ulPattern);
}

void gfuDrawBorder3f(const Box3f& box, COLOR col, ULONG ulPattern) {
  // The fifth vertex repeats the first to close the strip, so 5 vertices make 4 lines. The upper
  // edge lies at z0 and the lower one at z1.
  const Vector3f av[5] = {{box.x0, box.y0, box.z0},
                          {box.x1, box.y0, box.z0},
                          {box.x1, box.y1, box.z1},
                          {box.x0, box.y1, box.z1},
                          {box.x0, box.y0, box.z0}};
  const FLOAT fL = std::max(std::trunc(box.x1 - box.x0), std::trunc(box.y1 - box.y0));
  // u swings between 0 and one shared end value, so neighbouring sides run the pattern in opposite
  // directions and meet at the same u.
  const FLOAT afU[5] = {0.0f, fL / 32.0f, 0.0f, fL / 32.0f, 0.0f};
  DrawLines(GFX_LINESTRIP, 4, av, 5, afU, col, ulPattern);
}

void gfuClear(COLOR col) { _gfxClear(GFX_COLOR_BUFFER, col, 0.0f, 0); }

void gfuClearRect(SLONG x, SLONG y, SLONG w, SLONG h, COLOR col) {
  _gfxClearRect(GFX_COLOR_BUFFER, x, y, w, h, col, 0.0f, 0);
}

void gfuGradient3f(const Box3f& box, COLOR colTL, COLOR colTR, COLOR colBL, COLOR colBR) {
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS_COL);
  // Top left, bottom left, bottom right, top right.
  const Vector3f av[4] = {
      {box.x0, box.y0, box.z0}, {box.x0, box.y1, box.z0}, {box.x1, box.y1, box.z1}, {box.x1, box.y0, box.z1}};
  // The parameters come row by row, but the vertices run round the quad, so the colours are
  // reordered to match av.
  const COLOR acol[4] = {colTL, colBL, colBR, colTR};
  _gfxBindVertexArray(0, av, GFX_FLOAT3, 48, 12);
  _gfxBindVertexArray(3, acol, GFX_UBYTE4N, 16, 4);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
}

void gfuPutGradientTexturePart3f(const CTexture* ptex, const Box3f& boxPosition, const Box3f& boxTexture,
                                 const COLOR* pacol) {
  BindTexture(ptex);
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS_TEX_COL);
  const Box3f& p = boxPosition;
  const Box3f& t = boxTexture;
  const Vector3f av[4] = {{p.x0, p.y0, p.z0}, {p.x0, p.y1, p.z1}, {p.x1, p.y1, p.z0}, {p.x1, p.y0, p.z1}};
  const Vector3f avTex[4] = {{t.x0, t.y0, t.z0}, {t.x0, t.y1, t.z1}, {t.x1, t.y1, t.z0}, {t.x1, t.y0, t.z1}};
  // pacol must point to at least four colours; they are taken in vertex order, unlike the
  // parameters of gfuGradient3f.
  const COLOR acol[4] = {pacol[0], pacol[1], pacol[2], pacol[3]};
  _gfxBindVertexArray(0, av, GFX_FLOAT3, 48, 12);
  _gfxBindVertexArray(2, avTex, GFX_FLOAT3, 48, 12);
  _gfxBindVertexArray(3, acol, GFX_UBYTE4N, 16, 4);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
}

void gfuPutRotatedTexture(const CTexture* ptex, Vector2f vCentre, FLOAT fWidth, FLOAT fHeight, FLOAT fAngle,
                          COLOR col) {
  BindTexture(ptex);
  // The corners are built around the origin from absolute sizes, so mirroring touches the texture
  // coordinates and leaves the winding alone.
  const FLOAT hw = std::fabs(fWidth) * 0.5f;
  const FLOAT hh = std::fabs(fHeight) * 0.5f;
  Vector3f av[4] = {{-hw, -hh, 0.0f}, {-hw, hh, 0.0f}, {hw, hh, 0.0f}, {hw, -hh, 0.0f}};
  // The signs mirror the texture: a negative width swaps left and right, and so on.
  const FLOAT sw = fWidth > 0.0f ? 1.0f : fWidth < 0.0f ? -1.0f : 0.0f;
  const FLOAT sh = fHeight > 0.0f ? 1.0f : fHeight < 0.0f ? -1.0f : 0.0f;
  // A positive width gives u from 0 to 1 and a negative one from 1 to 0. A zero width gives 0.5
  // twice, on a quad with no area.
  const FLOAT u1 = 0.5f - sw * 0.5f, u2 = 0.5f + sw * 0.5f;
  const FLOAT v1 = 0.5f - sh * 0.5f, v2 = 0.5f + sh * 0.5f;
  const Vector2f avTex[4] = {{u1, v1}, {u1, v2}, {u2, v2}, {u2, v1}};
  // The rotation must come before the move to vCentre; the other way round, the quad would swing
  // about the origin of the screen.
  if (fAngle != 0.0f) {
    const Matrix33f m = mthEulerToMatrix(Vector3f{0.0f, 0.0f, fAngle});
    for (Vector3f& v : av) {
      v = m * v;
    }
  }
  for (Vector3f& v : av) {
    v.x += vCentre.x;
    v.y += vCentre.y;
  }
  const COLOR acol[4] = {col, col, col, col};
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS_TEX_COL);
  _gfxBindVertexArray(0, av, GFX_FLOAT3, 48, 12);
  _gfxBindVertexArray(2, avTex, GFX_FLOAT2, 32, 8);
  _gfxBindVertexArray(3, acol, GFX_UBYTE4N, 16, 4);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
}

void gfuFill(COLOR col) {
  if (_gfx_pdpCurrent == nullptr) {
    return;
  }
  const FLOAT fW = FLOAT(_gfx_pdpCurrent->GetWidth());
  const FLOAT fH = FLOAT(_gfx_pdpCurrent->GetHeight());
  gfuGradient3f(Box3f{0.0f, 0.0f, 0.0f, fW, fH, 0.0f}, col, col, col, col);
}

void gfuCheckerboard(PIX pixCell, COLOR col0, COLOR col1) {
  // A cell size of 0 or less would divide by zero and never end; it draws nothing.
  if (_gfx_pdpCurrent == nullptr || pixCell <= 0) {
    return;
  }
  const FLOAT fS = FLOAT(pixCell);
  const FLOAT f1oS = 1.0f / fS;
  // Rounding up covers a partial last cell: a width of 100 with cells of 32 gives 3.125, so 4
  // columns, the last reaching to 128.
  const INDEX ctColumns = INDEX(std::ceil(FLOAT(_gfx_pdpCurrent->GetWidth()) * f1oS));
  const INDEX ctRows = INDEX(std::ceil(FLOAT(_gfx_pdpCurrent->GetHeight()) * f1oS));
  for (INDEX i = 0; i < ctRows; i++) {
    for (INDEX j = 0; j < ctColumns; j++) {
      // The parity of row plus column makes neighbours differ in both directions; cell (0, 0) gets
      // col0.
      const COLOR col = ((i + j) & 1) == 0 ? col0 : col1;
      const FLOAT x = FLOAT(j) * fS, y = FLOAT(i) * fS;
      gfuGradient3f(Box3f{x, y, 0.0f, x + fS, y + fS, 0.0f}, col, col, col, col);
    }
  }
}

}  // namespace DrovaneEngine
