// The software rasteriser: indexed triangles and lines drawn into plain 32-bit arrays in memory,
// with clipping in homogeneous space, a top-left fill rule, perspective-correct channels and a
// pixel program called for every covered pixel. The bakers draw depth maps and light maps with
// it, and the software back-end module draws frames with it. This header depends only on the
// back-end interface, so back-end modules may include it; with it comes the GPU-program
// interpreter, which depends on no more.
#pragma once

#include <bit>

#include "graphics/GfxBackEnd.h"
#include "graphics/SoftwareProgram.h"

namespace DrovaneEngine {

// Set by the simple shaders; the stock colour program follows them.
extern GfuSimpleShader gfu_eCurrentSimpleShader;
extern COLOR gfu_colCurrentConstant;
// The colour arithmetic the programs share: channel blend by a factor 0..255, channel product.
COLOR colLerpL(COLOR col0, COLOR col1, SLONG slFactor);
COLOR colMul(COLOR colA, COLOR colB);

// ---------------------------------------------------------------------------------------------
// Render state set by the bakers and the software back-end. The rasteriser reads the first group;
// the second is kept for the back-end only.
extern BOOL _swr_bDepthBuffer;
extern BOOL _swr_bDepthWrite;
extern BOOL _swr_bAlphaTest;
extern SLONG _swr_slAlphaRef;
extern BOOL _swr_bBlending;
extern BOOL _swr_bFrontFace;
extern GfxPolyFace _swr_eCullFace;
extern GfxPolyMode _swr_ePolyMode;
extern FLOAT _swr_fDepthNear;
extern FLOAT _swr_fDepthFar;
extern SLONG _swr_iDepthBias;
extern FLOAT _swr_fDepthScale;
extern SLONG _swr_iDepthBiasFront;
extern FLOAT _swr_fDepthScaleFront;
extern Matrix34f _swr_mCurrentModel;
extern Matrix34f _swr_mCurrentView;
extern Matrix44f _swr_mCurrentProjection;

extern Matrix34f _swr_mCurrentTexture[16];
extern BOOL _swr_abTexture[16];
extern BOOL _swr_bLighting;
extern BOOL _swr_bClipPlane;
extern GfxBlend _swr_eBlendSrc;
extern GfxBlend _swr_eBlendDst;
extern GfxComp _swr_eDepthFunc;
extern GfxComp _swr_eAlphaFunc;
extern FLOAT _swr_fPointSize;
extern FLOAT _swr_fLineWidth;
extern ULONG _swr_ulCurrentColorMask;

// ---------------------------------------------------------------------------------------------
// Records.

struct SwlRect {  // left, top, right, bottom; right and bottom exclusive
  SLONG left, top, right, bottom;
};

struct SwlVertexArray {
  void* va_pvData;  // null: unbound
  SLONG va_slSize;
  SLONG va_slStride;
  GfxUsageType va_eUsage;
};

struct SwlTexture {
  ULONG* stx_pulPixels;
  PIX stx_pixWidth;
  PIX stx_pixHeight;
};

// One transformed vertex: clip position (after the port mapping: port x, port y, depth, 1/w),
// the three channels and whether it may need clipping.
struct SwlVertex {
  FLOAT x, y, z, w;
  Vector4f avChannels[3];
  INDEX iOutside;
};
static_assert(sizeof(SwlVertex) == 17 * 4);

constexpr INDEX SWL_VERTEX_ARRAYS = 16;
constexpr INDEX SWL_TEXTURE_UNITS = 2;
constexpr INDEX SWL_CONSTANTS = 256;

// ---------------------------------------------------------------------------------------------
// State that pixel programs read.
extern ULONG* swl_pulColorBuffer;
extern ULONG* swl_pulDepthBuffer;
extern PIX swl_pixCanvasWidth;
extern PIX swl_pixCanvasHeight;
extern PIX swl_pixPortX, swl_pixPortY, swl_pixPortWidth, swl_pixPortHeight;
extern INDEX swl_iPortOffset;
extern ULONG* swl_pulPortColor;
extern ULONG* swl_pulPortDepth;
extern Box2l swl_boxClip;
extern SwlVertexArray swl_avaArrays[SWL_VERTEX_ARRAYS];
extern INDEX swl_ctChannels;
extern ULONG swl_ulChannelMask;
extern SwlTexture swl_atxTextures[SWL_TEXTURE_UNITS];
extern ULONG swl_ulDefaultTexel;  // what a null texture binding points at
extern void (*swl_pPixelProgram)();
extern Vector4f swl_avConstants[SWL_CONSTANTS];
// Element 0: pixel x and y (as SLONG bit patterns), depth clamped to 0..1, 1/w. 1-3: channels.
extern Vector4f swl_avRegisters[4];
extern INDEX swl_iPixel;
extern FLOAT swl_fDepthNear;
extern FLOAT swl_fDepthRange;
extern SLONG swl_slDepthBias;
extern FLOAT swl_fDepthBias;

// The gradients of the current triangle across the port (per pixel in x and in y): depth, 1/w
// and each channel times 1/w. A pixel program finds a channel's value at a neighbouring pixel
// from them, (channel × 1/w + gradient) / (1/w + its gradient), e.g. for texture level choice.
struct SwlGradients {
  FLOAT fDepthX, fDepthY;
  FLOAT fOoWX, fOoWY;
  Vector4f avValue[3][3];  // channel, vertex: value × 1/w
  Vector4f avX[3], avY[3];
};
extern SwlGradients swl_grad;

// The optional seventh clipping plane, in clip space: a point (x, y, z, w) is kept where
// plane · (x, y, z, w) >= 0. Off at load.
extern BOOL swl_bUserClipPlane;
extern Vector4f swl_vUserClipPlane;
// Width of lines and wireframe edges in pixels (1 at load): each pixel of the one-pixel line
// becomes a run of this many across the minor axis.
extern SLONG swl_slLineWidth;
// Pixels that lines and wireframe edges have written since load (or the last reset), when they
// are drawn by the rasteriser itself (no line pixel program).
extern SQUAD swl_ctLinePixels;
// The pixel program of lines and wireframe edges, or null (at load) for the rasteriser's own line
// drawing (depth kept where the stored depth is not below, source-alpha blending). With a program
// a segment follows OpenGL's rules: it covers the pixels whose centres lie on its major axis from
// its first end up to, not including, its last, each in the row or column its centre crosses.
// Every pixel sets the registers as a triangle's do (channels perspective-correct along the
// segment, depth linear in the window) and the gradients per pixel of length along the segment
// (none across it), and runs the program, which makes its own tests, writes and counts. A wide
// segment covers the w rows (columns) nearest to it, as OpenGL widens lines. A wireframe
// triangle draws its edges once however the clipper split it.
extern void (*swl_pLinePixelProgram)();

inline SLONG swlPixelX() { return std::bit_cast<SLONG>(swl_avRegisters[0].x); }
inline SLONG swlPixelY() { return std::bit_cast<SLONG>(swl_avRegisters[0].y); }

// ---------------------------------------------------------------------------------------------
// Entry points. None reports failure; calls outside the ranges (slot 16 and up, unit 2 and up,
// constants past 256) are ignored.
void swlCurrentCanvas(ULONG* pulColor, ULONG* pulDepth, SLONG slWidth, SLONG slHeight);
void swlCurrentDrawPort(SLONG x0, SLONG y0, SLONG x1, SLONG y1);
void swlBindVertexArray(INDEX iSlot, SLONG slSize, GfxUsageType eType, SLONG slStride, void* pvData);
void swlUnbindVertexArray(INDEX iSlot);
void swlBindTexture(INDEX iUnit, ULONG* pulTexels, SLONG slWidth, SLONG slHeight);
void swlPixelProgram(void (*pProgram)());
void swlPixelProgramConstants(INDEX iFirst, INDEX ctCount, const Vector4f* pvValues);
void swlClear(ULONG ulTargets, const SwlRect* prc, ULONG ulColor, FLOAT fDepth, UBYTE ubStencil);
void swlDrawTriangles(SLONG ctTriangles, const void* pvIndices, int bWordIndices, SLONG ctVertices,
                      SLONG slFirstVertex);
void swlDrawLines(SLONG ctLines, const UWORD* puwIndices, SLONG slIndexStep, SLONG ctVertices,
                  SLONG slFirstVertex);
// The user clipping plane (four floats in clip space) or, with null, none.
void swlUserClipPlane(const FLOAT* pfPlane);
// Line width in pixels, 1 and up (smaller values draw one pixel wide).
void swlLineWidth(SLONG slWidth);
// The pixel program of lines and wireframe edges (null: the rasteriser's own line drawing).
void swlLinePixelProgram(void (*pProgram)());

// Colour words and vectors (red, green, blue, alpha in 0..1).
Vector4f swlUnpackColor(ULONG ul);
ULONG swlPackColor(const Vector4f& v);

// ---------------------------------------------------------------------------------------------
// Stock pixel programs.
void _TriColorTexture();
void _TriTexture();
void _TriFlat();
void _TriDepth();
void _TriMaskDepth();
void _TriPaint();
void _TriFill();

// Baking pixel programs.
void swlPixBakeDirectionalLight();
void swlPixBakePointLight();
void swlPixDirectionalAmbientMask();

}  // namespace DrovaneEngine
