// Immediate drawing utilities for debug views, editors and 2D screens: points, solid and dashed
// lines, borders, clears, gradients, textured and rotated quads, fills and checkerboards, and
// the text alignment record. Each call draws at once from arrays on its stack.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

class CTexture;

enum ETextAlignHorizontal : SLONG {
  GFU_TEXTALIGN_LEFT = 0,
  GFU_TEXTALIGN_RIGHT = 1,
  GFU_TEXTALIGN_CENTER = 2,
};

enum ETextAlignVertical : SLONG {
  GFU_TEXTALIGN_TOP = 0,
  GFU_TEXTALIGN_BOTTOM = 1,
  GFU_TEXTALIGN_MIDDLE = 2,
};

class CTextAlignment {
 public:
  ETextAlignHorizontal ta_eHorizontal = GFU_TEXTALIGN_CENTER;
  ETextAlignVertical ta_eVertical = GFU_TEXTALIGN_MIDDLE;
  CTextAlignment() = default;
  CTextAlignment(ETextAlignHorizontal eH, ETextAlignVertical eV) : ta_eHorizontal(eH), ta_eVertical(eV) {}
};

// The solid line pattern (uses no texture). Other patterns are 32-bit masks read from bit 31
// down, one repeat per 32 units along the line.
constexpr ULONG GFU_LINE_SOLID = 0xFFFFFFFF;

// Only sizes above 0.0001 are drawn.
void gfuDrawPoint3f(const Vector3f& vPosition, COLOR col, FLOAT fSize);
void gfuDrawLine3f(const Vector3f& vFrom, const Vector3f& vTo, COLOR col, ULONG ulPattern);
// The outline of the box's x-y rectangle.
void gfuDrawBorder3f(const Box3f& box, COLOR col, ULONG ulPattern);
void gfuClear(COLOR col);
void gfuClearRect(SLONG x, SLONG y, SLONG w, SLONG h, COLOR col);
// Colours of the top-left, top-right, bottom-left and bottom-right corners.
void gfuGradient3f(const Box3f& box, COLOR colTL, COLOR colTR, COLOR colBL, COLOR colBR);
// Colours in vertex order: top left, bottom left, bottom right, top right.
void gfuPutGradientTexturePart3f(const CTexture* ptex, const Box3f& boxPosition, const Box3f& boxTexture,
                                 const COLOR* pacol);
// A negative width or height mirrors the texture; the angle is in mthEulerToMatrix's unit.
void gfuPutRotatedTexture(const CTexture* ptex, Vector2f vCentre, FLOAT fWidth, FLOAT fHeight, FLOAT fAngle,
                          COLOR col);
// Both need a current draw port; the checkerboard also a cell size above 0.
void gfuFill(COLOR col);
void gfuCheckerboard(PIX pixCell, COLOR col0, COLOR col1);

// The display mode calls it whenever it creates the line-pattern texture: the pattern that was
// uploaded before is not in the new texture.
void _gfuForgetLinePattern();

}  // namespace DrovaneEngine
