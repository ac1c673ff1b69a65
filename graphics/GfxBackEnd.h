// The interface between the graphics layer and its back-end modules: the enumerations and colour
// formats, the records both sides share, the 77 operation slots, the state words a back-end keeps
// and the layer's services for back-ends. A back-end module includes this header and no other
// engine header.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CWindow;  // Core/Window.h

// ---------------------------------------------------------------------------------------------
// Enumerations. All are 32-bit signed values in disjoint ranges; the values are shared with the
// back-end modules and stored in settings and resources.

enum GfxAPI : SLONG {
  GFX_API_CURRENT = -1,
  GFX_API_NULL = 0,
  GFX_API_OGL = 1,
  GFX_API_D3D = 2,
  GFX_API_SWR = 3,
};
constexpr INDEX GFX_API_RECORDS = 5;  // records in gfx_gaAPIs, indexed by GfxAPI value

enum GfxBlend : SLONG {
  GFX_ZERO = 20,
  GFX_ONE = 21,
  GFX_SRC_COLOR = 22,
  GFX_INV_SRC_COLOR = 23,
  GFX_DST_COLOR = 24,
  GFX_INV_DST_COLOR = 25,
  GFX_SRC_ALPHA = 26,
  GFX_INV_SRC_ALPHA = 27,
  GFX_BLEND_MIN = 20,
  GFX_BLEND_MAX = 27,
};

enum GfxComp : SLONG {
  GFX_NEVER = 40,
  GFX_LESS = 41,
  GFX_LESS_EQUAL = 42,
  GFX_EQUAL = 43,
  GFX_NOT_EQUAL = 44,
  GFX_GREATER_EQUAL = 45,
  GFX_GREATER = 46,
  GFX_ALWAYS = 47,
  GFX_COMP_MIN = 40,
  GFX_COMP_MAX = 47,
};

enum GfxPolyFace : SLONG {
  GFX_NONE = 60,
  GFX_FRONT = 61,
  GFX_BACK = 62,
  GFX_CW = 63,
  GFX_CCW = 64,
  GFX_FLIP = 65,
};

enum GfxPolyMode : SLONG { GFX_FILL = 66, GFX_LINE = 67, GFX_POINT = 68 };

enum GfxMatrixType : SLONG {
  GFX_MODELVIEW = 70,
  GFX_MODELVIEWPROJ = 71,
  GFX_MODEL = 72,
  GFX_VIEW = 73,
  GFX_PROJECTION = 74,
  GFX_MATRIX_MIN = 70,
  GFX_MATRIX_MAX = 75,  // one above the last real value
};

enum GfxTexWrap : SLONG { GFX_REPEAT = 80, GFX_CLAMP = 81, GFX_BORDER = 82 };

enum GfxCubeFace : SLONG {
  GFX_EAST = 100,
  GFX_WEST = 101,
  GFX_CEIL = 102,
  GFX_FLOOR = 103,
  GFX_NORTH = 104,
  GFX_SOUTH = 105,
  GFX_FACE_MIN = 100,
  GFX_FACE_MAX = 105,
};

enum GfxBufferType : SLONG {
  GFX_SYSTEM = 30,
  GFX_STATIC = 31,
  GFX_NOREAD = 32,
  GFX_INDEX16 = 64,
  GFX_INDEX32 = 128,
};

enum GfxBufferUsage : SLONG {
  GFX_POSITION = 90,
  GFX_NORMAL = 91,
  GFX_TANGENT = 92,
  GFX_WEIGHT = 93,
  GFX_MTXINDEX = 94,
  GFX_COLOR = 95,
  GFX_TEXCOORD = 96,
  GFX_TEXCOORD2 = 97,
  GFX_BUSAGE_MIN = 90,
  GFX_BUSAGE_MAX = 97,
};

enum GfxUsageType : SLONG {
  GFX_UBYTE4N = 130,
  GFX_SWORD2 = 131,
  GFX_SWORD4 = 132,
  GFX_FLOAT = 133,
  GFX_FLOAT2 = 134,
  GFX_FLOAT3 = 135,
  GFX_FLOAT4 = 136,
  GFX_UWORD = 137,
  GFX_ULONG = 138,
  GFX_UTYPE_MIN = 130,
  GFX_UTYPE_MAX = 138,
};

enum GfxAccessType : SLONG { GFX_READONLY = 140, GFX_WRITEONLY = 141, GFX_READWRITE = 142 };

enum GfxPrimitive : SLONG {
  GFX_POINTS = 150,
  GFX_LINES = 151,
  GFX_LINESTRIP = 152,
  GFX_TRIANGLES = 153,
  GFX_TRISTRIP = 154,
  GFX_TRIFAN = 155,
  GFX_QUADS = 156,
  GFX_PRIM_MIN = 150,
  GFX_PRIM_MAX = 156,
};

enum GfxStatus : SLONG {
  GFX_DEPTH_WRITE = 1000,
  GFX_DEPTH_TEST = 1001,
  GFX_ALPHA_TEST = 1002,
  GFX_ALPHA_BLEND = 1003,
  GFX_CLIP_PLANE_TEST = 1004,
  GFX_BLEND_FUNC = 1010,
  GFX_DEPTH_FUNC = 1011,
  GFX_ALPHA_FUNC = 1012,
  GFX_ALPHA_REF = 1013,
  GFX_COLOR_MASK = 1020,
  GFX_CULL_FACE = 1021,
  GFX_FRONT_FACE = 1022,
  GFX_CLIP_PLANE = 1023,
  GFX_POLYGON_MODE = 1024,
  GFX_POLYGON_OFFSET = 1025,
  GFX_DEPTH_RANGE = 1026,
  GFX_POINT_SIZE = 1027,
  GFX_LINE_WIDTH = 1028,
  GFX_MODEL_MATRIX = 1030,
  GFX_VIEW_MATRIX = 1031,
  GFX_PROJECTION_MATRIX = 1032,
  GFX_VERTEX_PROGRAM = 1040,
  GFX_PIXEL_PROGRAM = 1041,
  GFX_CURRENT_TEXTURE = 1051,
  GFX_TEXTURE_FILTER = 1053,
  GFX_TEXTURE_ANISOTROPY = 1054,
  GFX_TEXTURE_LOD_BIAS = 1055,
  GFX_TEXTURE_WRAP_MODE = 1056,
  GFX_TEXTURE_BASE_MIPMAP = 1057,
  GFX_TEXTURE_BORDER_COLOR = 1058,
  GFX_STATUS_MIN = 1000,
  GFX_STATUS_MAX = 1100,  // not 1058
};

enum GfxTexFilter : SLONG {
  GFX_NEAREST_NEAREST_NONE = 200,
  GFX_BILINEAR_NEAREST_NONE = 201,
  GFX_NEAREST_BILINEAR_NONE = 202,
  GFX_BILINEAR_BILINEAR_NONE = 203,
  GFX_NEAREST_NEAREST_NEAREST = 204,
  GFX_BILINEAR_NEAREST_NEAREST = 205,
  GFX_NEAREST_BILINEAR_NEAREST = 206,
  GFX_BILINEAR_BILINEAR_NEAREST = 207,
  GFX_NEAREST_NEAREST_LINEAR = 208,
  GFX_BILINEAR_NEAREST_LINEAR = 209,
  GFX_NEAREST_BILINEAR_LINEAR = 210,
  GFX_BILINEAR_BILINEAR_LINEAR = 211,
  GFX_TEXFILTER_MIN = 200,
  GFX_TEXFILTER_MAX = 211,
  GFX_NEAREST = 200,
  GFX_BILINEAR = 203,
  GFX_NEAREST_NEAREST = 204,
  GFX_BILINEAR_MIPMAP = 207,
  GFX_NEAREST_LINEAR = 208,
  GFX_TRILINEAR = 211,
  GFX_TRILINEAR_SHARP = 209,
  GFX_BILINEAR_NEAREST = 207,
  GFX_BILINEAR_LINEAR = 211,
};

enum GfxTarget : SLONG {
  GFX_COLOR_BUFFER = 1,
  GFX_DEPTH_BUFFER = 2,
  GFX_STENCIL_BUFFER = 4,
  GFX_DEPTH_STENCIL = 6,
  GFX_ALL_BUFFERS = 7,
};

enum GfuSimpleShader : SLONG {
  GFU_SHD_POS = 0,
  GFU_SHD_POS_COL = 1,
  GFU_SHD_POS_TEX = 2,
  GFU_SHD_POS_TEX_COL = 3,
  GFU_SIMPSHAD_MIN = 0,
  GFU_SIMPSHAD_MAX = 3,
};

enum GfuSimpleShaderInput : SLONG {
  GFU_SSI_POS = 0,
  GFU_SSI_NOR = 1,
  GFU_SSI_TEX = 2,
  GFU_SSI_COL = 3,
  GFU_SIMPINP_MIN = 0,
  GFU_SIMPINP_MAX = 3,
};

enum GfuBlendType : SLONG {
  GFU_BT_NONE = 0,
  GFU_BT_OPAQUE = 500,
  GFU_BT_TRANSLUCENT = 501,
  GFU_BT_SHADE = 502,
  GFU_BT_ADD = 503,
  GFU_BT_ADDALPHA = 504,
  GFU_BT_MULTIPLY = 505,
  GFU_BT_INVMULTIPLY = 506,
  GFU_BT_BLEND = 501,
  GFU_BLENDTYPE_MIN = 500,
  GFU_BLENDTYPE_MAX = 506,
};

// Render-target colour formats are 220..228, texture formats 220..232, depth formats 233..236.
enum GfxColorFormat : SLONG {
  GFX_RGB8 = 220,
  GFX_RGBA8 = 221,
  GFX_RGB5 = 222,
  GFX_RGB5A1 = 223,
  GFX_RGBA4 = 224,
  GFX_LA8 = 225,
  GFX_L8 = 226,
  GFX_A8 = 227,
  GFX_RGBA16F = 228,
  GFX_COLFORMAT_MIN = 220,
  GFX_COLFORMAT_MAX = 228,
  GFX_RGBc = 229,
  GFX_RGBcA = 230,
  GFX_RGBAc = 231,
  GFX_YUV = 232,
  GFX_TEXFORMAT_MIN = 220,
  GFX_TEXFORMAT_MAX = 232,
  GFX_D16 = 233,
  GFX_D32 = 234,
  GFX_D24S8 = 235,
  GFX_DMAIN = 236,
  GFX_DEPFORMAT_MIN = 233,
  GFX_DEPFORMAT_MAX = 236,
  GFX_YV12 = 239,
  GFX_COLFORMAT_NONE = 0,
  GFX_TEXFORMAT_NONE = 0,
  GFX_DEPFORMAT_NONE = 0,
};

// Bytes of a width x height x depth image in a format. The pixel count is taken modulo 2^32
// (as 32-bit arithmetic would give it) without signed overflow.
SLONG gfxGetFormatSize(SLONG slWidth, SLONG slHeight, SLONG slDepth, GfxColorFormat eFormat);

// DXT blocks (GFX_RGBc DXT1, GFX_RGBcA DXT3, GFX_RGBAc DXT5), the engine's own codec, for the
// engine and for back-end modules. Blocks are 4 x 4 pixels in rows; a level's blocks are
// ceil(w / 4) x ceil(h / 4), clipped at the right and bottom edges.
// Decodes level 0 of a width x height picture into 32-bit pixels; other formats write nothing.
void dxtDecompress(const UBYTE* pubBlocks, ULONG* pulPixels, PIX pixWidth, PIX pixHeight,
                   GfxColorFormat eFormat);
// Encodes a 32-bit picture into the format's blocks for its whole mip chain (down to 1 x 1, as
// many bytes as the chain's blocks take and no more). FALSE, writing nothing, when a side is
// below 4 or the format is not a DXT one. bFast picks the quicker, coarser mode.
BOOL dxtCompress(ULONG* pulPixels, UBYTE* pubBlocks, PIX pixWidth, PIX pixHeight, GfxColorFormat eFormat,
                 BOOL bFast);
// The same for a chain whose levels are already made (32-bit pixels, level 0 first); sides of
// at least 1.
BOOL dxtCompressChain(const ULONG* pulChain, UBYTE* pubBlocks, PIX pixWidth, PIX pixHeight,
                      GfxColorFormat eFormat, BOOL bFast);

// Copies a bitmap (equal formats, buffers may overlap) or converts a YV12 frame (src points at
// a YV12Frame of graphics/Color.h: three plane pointers, then the luma and chroma strides)
// into packed 4:2:2 GFX_YUV (Y0 U Y1 V) or 32-bit pixels; other pairs write nothing. Any width
// and height; a frame with a null plane or strides too small for its width is refused with an
// error and nothing is written. For the engine and for back-end modules.
void bmpConvertFormat(const UBYTE* pubSrc, UBYTE* pubDst, SLONG slWidth, SLONG slHeight, GfxColorFormat eSrc,
                      GfxColorFormat eDst);

// Indexed by primitive minus GFX_PRIM_MIN: n primitives take a·n + b vertices (pairs a, b), and
// shading statistics count n·factor triangles.
extern const SLONG _gfx_aiPrimSize[7][2];
extern const SLONG _gfx_aiPrimTris[7];

// ---------------------------------------------------------------------------------------------
// Records shared with the back-end.

// One display resolution.
struct CResolution {
  SLONG res_slWidth = 640;
  SLONG res_slHeight = 480;
  CResolution() = default;
  CResolution(SLONG slWidth, SLONG slHeight) : res_slWidth(slWidth), res_slHeight(slHeight) {}
};

// One adapter of an API, filled by the back-end.
struct CGfxAdapter {
  CResolution ga_aresResolutions[50];
  SLONG ga_ctResolutions = 0;  // valid entries of ga_aresResolutions
  CString ga_strVendor;
  CString ga_strRenderer;
  CString ga_strVersion;
};

// The adapters of one API, then two words of the back-end's own.
struct CGfxAPI {
  CGfxAdapter ga_agaAdapters[4];
  ULONG ga_aulBackEnd[2] = {0, 0};
};

// The back-end's record of a canvas: seven 32-bit header words, then data of the back-end's own.
// The back-end allocates the whole record with memMAlloc; the layer frees it with memFree after
// _gfxReleaseCanvas. The layer reads only CA_FORMAT.
struct CanvasAPI {
  ULONG ca_aulHeader[7];
};
enum CanvasAPIWord : INDEX {
  CA_WIDTH = 0,    // pixels
  CA_HEIGHT = 1,   // pixels
  CA_DEPTH = 2,    // depth GfxColorFormat, 0 for none
  CA_FORMAT = 3,   // colour GfxColorFormat
  CA_FLAGS = 4,    // the back-end's own
  CA_KIND = 5,     // a CanvasAPIKind
  CA_BACKEND = 6,  // the back-end's own
};
enum CanvasAPIKind : ULONG {
  CAK_RENDER = 1,
  CAK_WINDOW = 2,
  CAK_TEXTURE = 3,
  CAK_CUBE = 4,
};
static_assert(sizeof(CanvasAPI) == 28);

// ---- Texture, GPU-program and buffer slots ----
// The layer keeps one table of slots per kind. A handle is a slot index plus 1, so 0 means
// none; handles die with the display mode. API ids, static-buffer ids and program words are
// 32-bit indexes into the back-end's own tables, never pointers.

// Flags of CTextureParams::tp_ubFlags.
constexpr UBYTE TPF_BACKEND = 0x1;  // the back-end's own
constexpr UBYTE TPF_MIPMAPS = 0x2;  // has mip levels
constexpr UBYTE TPF_CUBEMAP = 0x4;  // six faces
constexpr UBYTE TPF_NONPOW2 = 0x8;  // a size that is not a power of two

// One texture slot; also the per-unit texture state.
struct CTextureParams {
  ULONG tp_ulAPIID = 0;  // the back-end's texture object; 0 marks a free slot
  SLONG tp_slSize = 0;   // bytes of all mip levels and faces
  COLOR tp_colBorder = 0;
  UWORD tp_uwBackEnd = 0;  // the back-end's own; 0 after Clear and Init
  SWORD tp_swWidth = 0;
  SWORD tp_swHeight = 0;
  SWORD tp_swDepth = 0;
  UBYTE tp_ubWrapU = UBYTE(GFX_REPEAT);  // GfxTexWrap values
  UBYTE tp_ubWrapV = UBYTE(GFX_REPEAT);
  UBYTE tp_ubWrapW = UBYTE(GFX_REPEAT);
  UBYTE tp_ubFormat = 0;                           // GfxColorFormat value
  UBYTE tp_ubFilter = UBYTE(GFX_TRILINEAR_SHARP);  // GfxTexFilter value
  UBYTE tp_ubAnisotropy = 0;
  UBYTE tp_ubBaseMip = 0;
  UBYTE tp_ubFlags = 0;  // TPF_*

  // Everything 0, wrapping GFX_REPEAT, filter GFX_TRILINEAR_SHARP.
  void Clear();
  // Fills a slot for a new texture: the sizes and format, the flags, the default wrapping and
  // filter for the API and its capabilities, and the bytes of all levels (times 6 for a cube).
  void Init(ULONG ulAPIID, SLONG slWidth, SLONG slHeight, SLONG slDepth, GfxColorFormat eFormat,
            BOOL bMipmaps, BOOL bNonPowerOfTwo, BOOL bCubeMap, BOOL bFlag);
};
static_assert(sizeof(CTextureParams) == 28);

// One GPU-program slot: three words of the back-end's. Word 0 is not 0 while the slot is in
// use; the top bit of word 2 marks a pixel program.
struct VexPixProgram {
  ULONG vpp_aulWords[3] = {0, 0, 0};
};
static_assert(sizeof(VexPixProgram) == 12);
constexpr ULONG VPP_PIXELPROGRAM = 0x80000000u;  // in vpp_aulWords[2]

// Flags of VertexBuffer::vb_ubFlags.
constexpr UBYTE VBF_BORROWED = 0x1;   // system memory of the caller's (not owned)
constexpr UBYTE VBF_READ = 0x2;       // locked for reading
constexpr UBYTE VBF_WRITE = 0x4;      // locked for writing
constexpr UBYTE VB_KINDMASK = 0x3F;   // the kind (GFX_SYSTEM or GFX_STATIC) in vb_ubType
constexpr UBYTE VB_INDEXMASK = 0xC0;  // GFX_INDEX16 or GFX_INDEX32 in vb_ubType

// One buffer slot: system memory (owned or borrowed) or, for GFX_STATIC, the back-end's id.
struct VertexBuffer {
  union {
    void* vb_pvData;  // GFX_SYSTEM: the memory
    ULONG vb_ulID;    // GFX_STATIC: the back-end's buffer id
  };
  SLONG vb_slSize = 0;   // bytes; 0 marks a free slot
  SWORD vb_swLocks = 0;  // nested locks; below 1 the buffer is unlocked
  UBYTE vb_ubType = 0;   // kind plus index bits
  UBYTE vb_ubFlags = 0;  // VBF_*

  VertexBuffer() : vb_pvData(nullptr) {}
  BOOL IsStatic() const { return (vb_ubType & VB_KINDMASK) == GFX_STATIC; }
  BOOL IsIndexBuffer() const { return vb_ubType >= GFX_INDEX16; }
};
static_assert(sizeof(VertexBuffer) == 16);

// The slot tables (growth step 16), emptied when a display mode stops.
extern CStaticStackArray<CTextureParams> _gfx_atpTextures;
extern CStaticStackArray<VexPixProgram> _gfx_avppPrograms;
extern CStaticStackArray<VertexBuffer> _gfx_avbVertexBuffers;

// Per texture unit, kept by the back-end's binding and texture-parameter slots.
constexpr INDEX GFX_TEXTURE_UNITS = 16;
extern SLONG _gfx_ahCurrentTexture[GFX_TEXTURE_UNITS];             // the bound handle
extern CTextureParams _gfx_atpGlobalTexParams[GFX_TEXTURE_UNITS];  // wrapping, filter, ...
extern FLOAT gfx_afTextureLODBias[GFX_TEXTURE_UNITS];

// Back-end services: the 0-based index of the first free slot, the table growing by one slot
// when none is free (the back-end fills it and hands out index + 1).
SLONG _gfxFindEmptyTextureSlot();
SLONG _gfxFindEmptyProgramSlot();
// Lowers the texture table's count to one past the last slot in use, never below 1 once it
// was at least 1.
void _gfxCompactTextureSlots();

class CCanvas;
class CWindowCanvas;

// A rectangle of a canvas with its own coordinate frame: logical (the draw port's frame, may
// reach beyond the canvas) and physical (the part it may touch), both in canvas pixels, maxima
// exclusive. A plain value; destroying the current draw port clears the current draw port.
class CDrawPort {
 public:
  CCanvas* dp_pcvCanvas = nullptr;  // not owned; null in an empty draw port
  Box2l dp_boxLogical = {0, 0, 0, 0};
  Box2l dp_boxPhysical = {0, 0, 0, 0};

  CDrawPort() = default;
  explicit CDrawPort(const CCanvas* pcv);           // the whole canvas
  CDrawPort(const CCanvas* pcv, const Box2l& box);  // the box normalised, clipped to the canvas
  CDrawPort(const CDrawPort&) = default;
  CDrawPort& operator=(const CDrawPort&) = default;
  ~CDrawPort();

  SLONG GetWidth() const { return dp_boxLogical.x1 - dp_boxLogical.x0; }
  SLONG GetHeight() const { return dp_boxLogical.y1 - dp_boxLogical.y0; }
  FLOAT GetAspectRatio() const { return FLOAT(GetWidth()) / FLOAT(GetHeight()); }
  // Two or three 4:3 screens side by side, or one 16:9 screen (products in 64 bits).
  BOOL IsDualHead() const { return 3 * SQUAD(GetWidth()) == 8 * SQUAD(GetHeight()); }
  BOOL IsTripleHead() const { return 3 * SQUAD(GetWidth()) == 12 * SQUAD(GetHeight()); }
  BOOL IsWideScreen() const { return 9 * SQUAD(GetWidth()) == 16 * SQUAD(GetHeight()); }
  // CRC-32 of the canvas's serial number and the eight rectangle words, most significant byte
  // first: equal for draw ports of one canvas with equal rectangles.
  ULONG GetID() const;

  // A sub-draw-port made from a parent: of an integer box in the parent's coordinates (not
  // normalised), of fractions fX, fY, fW, fH of its size (origin and size), or one monitor of
  // a dual-head or triple-head parent (iHead -1, 0, 1 from left to right; 3 the whole).
  CDrawPort(const CDrawPort* pdpParent, const Box2l& box);
  CDrawPort(const CDrawPort* pdpParent, FLOAT fX, FLOAT fY, FLOAT fW, FLOAT fH);
  CDrawPort(const CDrawPort* pdpParent, SLONG iHead);

  // Setters of the two rectangles, box in raster pixels or relative to the physical or the
  // logical minimum corner (not normalised). The physical rectangle is clamped into the old
  // one; the logical rectangle grows to hold the physical one.
  void SetPhysicalRectInRaster(const Box2l& box);
  void SetPhysicalRectInPhysical(const Box2l& box);
  void SetPhysicalRectInLogical(const Box2l& box);
  void SetLogicalRectInRaster(const Box2l& box);
  void SetLogicalRectInPhysical(const Box2l& box);
  void SetLogicalRectInLogical(const Box2l& box);

  // Sub-draw-ports in this draw port's coordinates. The Box2l overload keeps the box as given
  // (an inverted box stays inverted); the CTRect overload and CreateSubDrawPortRef normalise it.
  CDrawPort CreateSubDrawPort(const Box2l& box) const;
  CDrawPort CreateSubDrawPort(const CTRect& rect) const;
  void CreateSubDrawPortRef(CDrawPort& dpOut, const Box2l& box) const;
  // Box in fractions of this draw port's size, truncated toward zero.
  CDrawPort CreateSubDrawPortRatio(const Box2f& boxRatio) const;
  // This draw port becomes the parent's sub-draw-port of fractions (origin and size).
  void InitCloned(const CDrawPort* pdpParent, FLOAT fX, FLOAT fY, FLOAT fW, FLOAT fH);
  // Shrinks to the aspect ratio, centred; a non-zero colour clears the bands left over.
  void ForceAspectRatio(FLOAT fAspect, COLOR colBorder);
};

// A render target: the back-end's record and a draw port over the whole surface.
class CCanvas {
 public:
  CDrawPort* cv_pdpDrawPort = nullptr;  // owned; over the whole canvas
  CanvasAPI* cv_pcaCanvas = nullptr;    // owned once created; memMAlloc'ed by the back-end
  PIX cv_pixWidth = 0;
  PIX cv_pixHeight = 0;
  ULONG cv_ulSerial;  // stands for the canvas's address in draw-port IDs; unique in the process

  CCanvas();
  CCanvas(const CCanvas&) = delete;
  CCanvas& operator=(const CCanvas&) = delete;
  virtual ~CCanvas();
  // Binds this canvas as the back-end's render target.
  virtual void CurrentRenderTarget();
  // The cube face to render into; -1 when this is no cube map.
  virtual SLONG GetCurrentFace() const { return -1; }
  // Presents per second; 0 for canvases that are not window canvases.
  virtual FLOAT GetSwapSpeed() const { return 0.0f; }

  GfxColorFormat GetFormat() const;
  // 32-bit pixels grabbed by the back-end (caller frees them with memFree); null when it gives
  // none. Without a box the whole canvas; with x, y, w, h the box (x, y, x + w, y + h).
  ULONG* GetContent();
  ULONG* GetContent(SLONG x, SLONG y, SLONG w, SLONG h);
  ULONG* GetContent(const Box2l& box);
  // _gfxCopyRenderTarget from this canvas to another; the empty box stands for a whole canvas.
  void CopyContent(const Box2l& boxSource, CCanvas* pcvDestination, const Box2l& boxDestination);
  void CopyContent(CCanvas* pcvDestination);
};

// A canvas that presents into a window.
class CWindowCanvas : public CCanvas {
 public:
  CWindow* wc_pwndWindow = nullptr;  // not owned; null for the common canvas
  INDEX wc_ctSwaps = 0;              // presents of this canvas
  SQUAD wc_sqFPSTime = 0;            // kept by prfCalcFPS
  FLOAT wc_fSwapSpeed = 0.0f;        // presents per second
  INDEX wc_ctFPSFrames = 0;          // presents since the last measurement

  FLOAT GetSwapSpeed() const override { return wc_fSwapSpeed; }
};

// ---------------------------------------------------------------------------------------------
// The back-end table: 77 separately named exported pointers (plain C names), filled by the
// module's "gfxStartupAPI" and by the do-nothing back-end. Arguments as the layer passes them:
//  - rectangles of _gfxClearRect and _gfxScissor are x, y, width, height in the coordinates of
//    the current draw port (its logical rectangle's minimum corner is 0, 0);
//    _gfxScissor(0, 0, -1, -1) removes the scissor rectangle;
//  - _gfxBindVertexArray(input, data, element type, bytes, stride in bytes (0: packed));
//  - _gfxIndexArray(indices, index count, element type (GFX_UWORD or GFX_ULONG));
//  - _gfxDrawVertices(primitive, primitive count, first vertex): n primitives take the
//    vertices that _gfx_aiPrimSize gives (four per quad);
//  - _gfxDrawIndices(primitive, primitive count, vertex count, first index);
//  - _gfxUploadTexture(texture, pixels, their format, 0, 15, face, face).
// X(slot number, name, result, arguments)
#define GFX_BACKEND_SLOTS(X)                                                                                 \
  X(0, _gfxStartup_t, void, (SLONG & slWidth, SLONG & slHeight, SLONG, SLONG, SLONG))                        \
  X(1, _gfxShutdown, void, ())                                                                               \
  X(2, _gfxEnableDepthWrite, void, ())                                                                       \
  X(3, _gfxEnableDepthBuffer, void, ())                                                                      \
  X(4, _gfxEnableAlphaTest, void, ())                                                                        \
  X(5, _gfxEnableBlend, void, ())                                                                            \
  X(6, _gfxEnableClipPlane, void, ())                                                                        \
  X(7, _gfxDisableDepthWrite, void, ())                                                                      \
  X(8, _gfxDisableDepthBuffer, void, ())                                                                     \
  X(9, _gfxDisableAlphaTest, void, ())                                                                       \
  X(10, _gfxDisableBlend, void, ())                                                                          \
  X(11, _gfxDisableClipPlane, void, ())                                                                      \
  X(12, _gfxBlendFunc, void, (GfxBlend eSource, GfxBlend eDestination))                                      \
  X(13, _gfxAlphaFunc, void, (GfxComp eComp, FLOAT fReference))                                              \
  X(14, _gfxDepthFunc, void, (GfxComp eComp))                                                                \
  X(15, _gfxDepthRange, void, (FLOAT fNear, FLOAT fFar))                                                     \
  X(16, _gfxCullFace, void, (GfxPolyFace eFace))                                                             \
  X(17, _gfxFrontFace, void, (GfxPolyFace eFace))                                                            \
  X(18, _gfxClipPlane, void, (const FLOAT* pfPlane))                                                         \
  X(19, _gfxMaskColorChannel, void, (BOOL bRed, BOOL bGreen, BOOL bBlue, BOOL bAlpha))                       \
  X(20, _gfxEnableFog, void, ())                                                                             \
  X(21, _gfxDisableFog, void, ())                                                                            \
  X(22, _gfxFogColor, void, (COLOR col))                                                                     \
  X(23, _gfxFogRange, void, (FLOAT fStart, FLOAT fEnd))                                                      \
  X(24, _gfxProjectionMatrix, void, (const Matrix44f& m))                                                    \
  X(25, _gfxFinish, void, (BOOL b))                                                                          \
  X(26, _gfxPointSize, void, (FLOAT f))                                                                      \
  X(27, _gfxLineWidth, void, (FLOAT f))                                                                      \
  X(28, _gfxPolygonMode, void, (GfxPolyMode eMode))                                                          \
  X(29, _gfxPolygonOffset, void, (FLOAT fScale, FLOAT fBias))                                                \
  X(30, _gfxClear, void, (GfxTarget eTarget, COLOR col, FLOAT fDepth, UBYTE ubStencil))                      \
  X(31, _gfxClearRect, void,                                                                                 \
    (GfxTarget eTarget, SLONG x, SLONG y, SLONG w, SLONG h, COLOR col, FLOAT fDepth, UBYTE ubStencil))       \
  X(32, _gfxScissor, void, (SLONG x, SLONG y, SLONG w, SLONG h))                                             \
  X(33, _gfxGammaRampTable, void, (const UWORD* puwRamp))                                                    \
  X(34, _gfxIssueQueryBegin, void, (SLONG iQuery))                                                           \
  X(35, _gfxIssueQueryEnd, void, (SLONG iQuery))                                                             \
  X(36, _gfxGetQueryResult, BOOL, (SLONG iQuery, SLONG & slVisible, BOOL bWait))                             \
  X(37, _gfxReleaseQuery, void, (SLONG iQuery))                                                              \
  X(38, _gfxCreateTexture, SLONG,                                                                            \
    (SLONG slWidth, SLONG slHeight, SLONG slDepth, BOOL b, GfxColorFormat eFormat))                          \
  X(39, _gfxDeleteTexture, void, (SLONG hTexture))                                                           \
  X(40, _gfxBindTexture, void, (SLONG iUnit, SLONG hTexture))                                                \
  X(41, _gfxTextureWrapping, void, (SLONG iUnit, GfxTexWrap eU, GfxTexWrap eV, GfxTexWrap eW))               \
  X(42, _gfxTextureFiltering, void, (SLONG iUnit, GfxTexFilter eFilter, SLONG slAnisotropy, FLOAT fLODBias)) \
  X(43, _gfxTextureBorderColor, void, (SLONG iUnit, COLOR col))                                              \
  X(44, _gfxTextureBaseMipmap, void, (SLONG iUnit, SLONG iMip))                                              \
  X(45, _gfxUploadTexture, void,                                                                             \
    (SLONG hTexture, const UBYTE* pubPixels, GfxColorFormat eFormat, SLONG, SLONG, SLONG, SLONG))            \
  X(46, _gfxCompressDXT, void,                                                                               \
    (ULONG * pulPixels, UBYTE * pubOutput, SLONG slWidth, SLONG slHeight, BOOL b, GfxColorFormat eFormat))   \
  X(47, _gfxReleaseProgram, void, (VexPixProgram & vpp, BOOL bVertexProgram))                                \
  X(48, _gfxCreateProgram, SLONG, (const char* strProgram, BOOL bVertexProgram))                             \
  X(49, _gfxBindVertexProgram, void, (SLONG hProgram))                                                       \
  X(50, _gfxBindPixelProgram, void, (SLONG hProgram))                                                        \
  X(51, _gfxVertexProgramConstants, void, (SLONG iFirst, SLONG ctRegisters, const FLOAT* pf))                \
  X(52, _gfxPixelProgramConstants, void, (SLONG iFirst, SLONG ctRegisters, const FLOAT* pf))                 \
  X(53, gfxGetConstantRegisters, void, (GfxStatus eStatus, SLONG, SLONG, void*))                             \
  X(54, _gfxCreateStaticVertexBuffer, ULONG, (SLONG slBytes, SLONG slIndexBits, const void* pv))             \
  X(55, _gfxReleaseStaticVertexBuffer, void, (ULONG ulID, BOOL bIndex))                                      \
  X(56, _gfxLoadStaticVertexBuffer, void,                                                                    \
    (ULONG ulID, BOOL bIndex, const void* pv, SLONG slBytes, SLONG slOffset))                                \
  X(57, _gfxLockStaticVertexBuffer, void*,                                                                   \
    (ULONG ulID, BOOL bIndex, GfxAccessType eAccess, SLONG slBytes, SLONG slOffset))                         \
  X(58, _gfxUnlockStaticVertexBuffer, void, (ULONG ulID, BOOL bIndex, SLONG ctLocks))                        \
  X(59, _gfxUnbindVertexBuffers, void, ())                                                                   \
  X(60, _gfxUnbindVertexBuffer, void, (SLONG iInput))                                                        \
  X(61, _gfxBindVertexBuffer, void, (SLONG iInput, SLONG hBuffer, GfxUsageType eType, SLONG, SLONG, SLONG))  \
  X(62, _gfxBindVertexArray, void,                                                                           \
    (SLONG iInput, const void* pv, GfxUsageType eType, SLONG slStride, SLONG))                               \
  X(63, _gfxIndexBuffer, void, (SLONG hBuffer, SLONG, SLONG))                                                \
  X(64, _gfxIndexArray, void, (const void* pv, SLONG ctIndices, GfxUsageType eType))                         \
  X(65, _gfxDrawVertices, void, (GfxPrimitive ePrim, SLONG ctVertices, SLONG iFirst))                        \
  X(66, _gfxDrawIndices, void, (GfxPrimitive ePrim, SLONG ctIndices, SLONG iFirst, SLONG ctVertices))        \
  X(67, _gfxPresent, BOOL, (const CWindowCanvas* pwc, BOOL b))                                               \
  X(68, _gfxNewRenderCanvas, CanvasAPI*,                                                                     \
    (SLONG slWidth, SLONG slHeight, GfxColorFormat eColor, GfxColorFormat eDepth, BOOL bAntiAliased))        \
  X(69, _gfxNewWindowCanvas, CanvasAPI*, (CWindow * pwnd, GfxColorFormat eFormat))                           \
  X(70, _gfxNewTextureCanvas, CanvasAPI*,                                                                    \
    (SLONG slWidth, SLONG slHeight, BOOL b, GfxColorFormat eColor, GfxColorFormat eDepth, SLONG & hTexture)) \
  X(71, _gfxReleaseCanvas, void, (CCanvas * pcv))                                                            \
  X(72, _gfxRefreshWindowCanvas, BOOL, (CWindowCanvas * pwc))                                                \
  X(73, _gfxCurrentRenderArea, void, (CDrawPort * pdp))                                                      \
  X(74, _gfxCurrentRenderTarget, void, (CCanvas * pcv, SLONG iFace))                                         \
  X(75, _gfxCopyRenderTarget, void,                                                                          \
    (CCanvas * pcvSource, const Box2l& boxSource, SLONG iSourceFace, CCanvas* pcvDestination,                \
     const Box2l& boxDestination, SLONG iDestinationFace))                                                   \
  X(76, _gfxGrabCurrentRenderTarget, ULONG*, (const Box2l& box, SLONG iFace))

constexpr INDEX GFX_BACKEND_SLOT_COUNT = 77;
constexpr INDEX GFX_SLOT_GAMMA_RAMP = 33;  // the one slot a back-end may leave empty

// The table's version word: an FNV-1a hash of the slot list's own text, so that a change to any
// slot's number, name, result or arguments changes it without anyone remembering to. A module's
// entry point stores it in gfx_ulBackEndTableVersion; the layer clears the word before the entry
// and refuses a module that left another value (one built against another engine's table).
constexpr ULONG gfxHashSlotText(const char* str) {
  ULONG ul = 2166136261u;
  for (; *str != 0; str++) {
    ul = (ul ^ ULONG(UBYTE(*str))) * 16777619u;
  }
  return ul;
}
#define GFX_SLOT_TEXT(i, name, result, args) #i " " #name " " #result " " #args ";"
constexpr ULONG GFX_BACKEND_TABLE_VERSION = gfxHashSlotText(GFX_BACKEND_SLOTS(GFX_SLOT_TEXT));
#undef GFX_SLOT_TEXT

extern "C" {
#define GFX_DECLARE_SLOT(i, name, result, args) extern result(*name) args;
GFX_BACKEND_SLOTS(GFX_DECLARE_SLOT)
#undef GFX_DECLARE_SLOT
// The version word of the table the installed module was built for (GFX_BACKEND_TABLE_VERSION).
extern ULONG gfx_ulBackEndTableVersion;
}

// The module's entry point, exported as "gfxStartupAPI": stores the module's operations into
// the slots (every slot but _gfxGammaRampTable must be filled) and GFX_BACKEND_TABLE_VERSION into
// gfx_ulBackEndTableVersion, and may fill gfx_gaAPIs and the capability words.
typedef void (*GfxStartupAPIFunction)();

// ---------------------------------------------------------------------------------------------
// Exported state. The back-end sets the API, adapter, capability bits and limits while it
// installs and starts itself; its state setters keep the render-state cache words.

extern CGfxAPI gfx_gaAPIs[GFX_API_RECORDS];
extern GfxAPI gfx_eCurrentAPI;  // GFX_API_NULL while the do-nothing back-end is installed
extern INDEX gfx_iCurrentAdapter;
extern ULONG gfx_ulFlags;  // capability bits; cleared before every module load
constexpr ULONG GFXF_FULLSCREEN = 0x1;
constexpr ULONG GFXF_GAMMARAMP = 0x2;
constexpr ULONG GFXF_NPOTTEXTURES = 0x8;
constexpr ULONG GFXF_COMPRESSION = 0x10;
constexpr ULONG GFXF_OCCLUSIONQUERIES = 0x800;
constexpr ULONG GFXF_EVENTQUERIES = 0x1000;
constexpr ULONG GFXF_HDR = 0x2000;

extern INDEX gfx_ctTextureUnits;
extern INDEX gfx_ctMaxVertexProgramConstants;
extern INDEX gfx_ctMaxPixelProgramConstants;
extern INDEX gfx_iVertexProgramVersion;
extern INDEX gfx_iPixelProgramVersion;
extern INDEX gfx_iMaxTextureAnisotropy;
extern FLOAT gfx_fMaxPointSize;
extern FLOAT gfx_fMaxLineWidth;
extern FLOAT gfx_fMaxTextureLODBias;
extern INDEX gfx_iMaxInputStreams;
extern PIX gfx_pixMaxTextureSize;
extern PIX gfx_pixMaxVolumeTextureSize;
extern INDEX gfx_ctAntiAliasingSamples;

// The back-end's own words; the layer only gives them their load values.
extern SLONG gfx_ctTriangles;
extern SLONG gfx_ctVertices;
extern SLONG gfx_slAllowedUploadBurst;
extern SLONG gfx_ctMonitors;
extern BOOL gfx_bMultiMonDisabled;
extern BOOL gfx_bDisableMultiMonSupport;
extern UWORD* _gfx_auwSystemGammaTable;
// Settings the back-ends honour: alpha testing stays off whatever the layer enables, and static
// buffers are not made in video memory (the layer then keeps them in system memory).
extern BOOL gfx_bNoAlphaTesting;
extern BOOL gfx_bNoStaticGeometry;

// The render-state cache.
extern BOOL _gfx_bDepthWrite;
extern BOOL _gfx_bDepthBuffer;
extern BOOL _gfx_bAlphaTest;
extern BOOL _gfx_bBlending;
extern BOOL _gfx_bClipPlane;
extern BOOL _gfx_bFrontFace;  // front faces are counter-clockwise
extern BOOL _gfx_bFogging;
extern GfxBlend _gfx_eBlendSrc;
extern GfxBlend _gfx_eBlendDst;
extern GfxComp _gfx_eDepthFunc;
extern GfxComp _gfx_eAlphaFunc;
extern FLOAT _gfx_fAlphaRef;
extern GfxPolyFace _gfx_eCullFace;
extern GfxPolyMode _gfx_ePolyMode;
extern FLOAT _gfx_fDepthNear;
extern FLOAT _gfx_fDepthFar;
extern FLOAT _gfx_fDepthScale;
extern FLOAT _gfx_fDepthBias;
extern FLOAT _gfx_fPointSize;
extern FLOAT _gfx_fLineWidth;
extern COLOR _gfx_colFog;
extern FLOAT _gfx_fFogStart;
extern FLOAT _gfx_fFogEnd;
extern ULONG _gfx_ulCurrentColorMask;
extern SLONG _gfx_hCurrentVertexProgram;
extern SLONG _gfx_hCurrentPixelProgram;
extern UQUAD _gfx_uqCurrentVertexProgramInputMask;
extern UQUAD _gfx_uqLastVertexProgramInputMask;
extern ULONG _gfx_aulColFormats[13];
extern ULONG _gfx_aulTexFormats[13];
extern INDEX _gfx_iErrorLevel;         // 0 silent, 1 error message, 2 fatal
extern CanvasAPI* _gfx_pcaCommon;      // the back-end's record of the common window canvas
extern CWindowCanvas* _gfx_pwcCommon;  // owned by the display mode

// Current target and matrices (row-major, acting on column vectors).
extern CDrawPort* _gfx_pdpCurrent;
extern ULONG _gfx_ulCurrentDrawPortID;
extern CCanvas* _gfx_pcvCurrent;
extern Box2l _gfx_boxScissor;  // canvas pixels; empty when there is no scissor rectangle
extern Matrix34f _gfx_mCurrentModel;
extern Matrix34f _gfx_mCurrentView;
extern Matrix44f _gfx_mCurrentProjection;
extern Matrix44f _gfx_mAdjustedProjection;
extern Matrix34f _gfx_mCurrentModelInv;
extern Vector3f _gfx_vCurrentModelPos;
extern Vector3f _gfx_vCurrentViewPos;
extern Matrix34f _gfx_mCachedMV;
extern Matrix44f _gfx_mCachedVP;
extern Matrix44f _gfx_mCachedMVP;
extern ULONG _gfx_ulCachedMatrices;  // 0x1 MV, 0x2 VP, 0x4 MVP valid; 0x8 goes with the model

// Services for back-ends.
// Reports that the back-end ran out of memory (silent at error level 0 or without an API).
void _gfxError(const char* strWhat);
// The desktop's full-screen mode switch and its reset (Windows display settings).
BOOL cdsSetMode(SLONG pixWidth, SLONG pixHeight, SLONG slBitsPerPixel, SLONG slRefreshRate);
void cdsResetMode();
// The back-end's output window on the X display, made as it starts: the workbench, sized to the
// display mode from the window settings (position, maximised) or, with gfx_bFullScreen, covering
// the monitor in the mode w x h (set through cdsSetMode when the monitor is in another), shown.
// The size it got comes back in w and h. Null while headless (nothing changes then); throws
// "<strWho> cannot set the display mode <w> x <h>." when the monitor has no such mode.
CWindow* cdsOpenOutputWindow_t(const char* strWho, SLONG& pixWidth, SLONG& pixHeight);
// Hides the output window, gives the monitor its mode and gamma ramp back; for the back-end's stop.
void cdsCloseOutputWindow();
// The output window; null while headless or between display modes.
CWindow* cdsGetOutputWindow();
// The display's gamma ramp (768 16-bit levels: red, green, blue); FALSE without a display or
// when the server keeps none. The first set remembers the ramp cdsCloseOutputWindow gives back.
BOOL cdsSetGammaRamp(const UWORD* auwRamp);
BOOL cdsGetGammaRamp(UWORD* auwRamp);
// The display's modes, biggest first, at most ctMax into ares; returns how many went in (0
// without a display).
INDEX cdsListModes(CResolution* ares, INDEX ctMax);
// Translates the engine's GPU-program text ("QZvs."/"QZps." header) for an API: Direct3D assembly
// or an ARB program. Text for another API, already native or without the header comes back
// unchanged; the flags get bit N for each projected 1.x texture stage N kept on Direct3D. Empty
// after an error (too short, native for the other API, a register beyond the tables), with a
// warning. Not reentrant.
CString gfuParseShaderProgram(GfxAPI eAPI, const char* strProgram, ULONG& ulFlags);

}  // namespace DrovaneEngine
