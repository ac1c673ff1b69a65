// Measuring and drawing text with font instances: the size of a text block, text at a 2D or 3D
// position, aligned to a point or line by line inside a box. A line feed starts a new line;
// every other code draws its cell (codes the font lacks draw the replacement cell).
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "graphics/DrawUtil.h"

namespace DrovaneEngine {

class CFontInstance;

// Width and height of the text block; (0, 0) for a null text or without a font (a null font
// instance stands for the current font).
Vector2f gfuGetTextRect(const char* strText, const CFontInstance* pfi = nullptr);
FLOAT gfuGetStringWidth(const char* strText, const CFontInstance* pfi = nullptr);
FLOAT gfuGetStringHeight(const char* strText, const CFontInstance* pfi = nullptr);

// Draw with the current font into the current draw port, in its current projection.
void gfuPutColorText3f(const char* strText, const Vector3f& vPosition, COLOR col);
void gfuPutText3f(const char* strText, const Vector3f& vPosition);
void gfuPutText(const char* strText, FLOAT x, FLOAT y);
void gfuPutTextAlignedToPoint(const char* strText, const Vector2f& vPoint, ETextAlignHorizontal eH,
                              ETextAlignVertical eV);
void gfuPutColorTextAligned(const char* strText, const Vector2f& vPosition, const Vector2f& vSize, COLOR col,
                            const CTextAlignment& ta);

// Test hook: when set, called with every text that gfuPutColorText3f goes on to draw (after its
// checks, before its quads); null otherwise.
extern void (*_gfu_pfnTextDrawn)(const char* strText, const Vector3f& vPosition, COLOR col);

// One batch of text quads (four vertices each), filled and drawn inside one call.
constexpr INDEX GFU_TEXT_BATCH_QUADS = 160;
extern Vector3f gfu_avTextPositions[GFU_TEXT_BATCH_QUADS * 4];
extern Vector2f gfu_avTextTexCoords[GFU_TEXT_BATCH_QUADS * 4];
extern COLOR gfu_acolTextColors[GFU_TEXT_BATCH_QUADS * 4];

extern CDataType* _md_pdtETextAlignHorizontal;
extern CDataType* _md_pdtETextAlignVertical;
void mdDeclareTextAlignment();

}  // namespace DrovaneEngine
