// The OpenGL graphics back-end: every operation of the back-end table done through a
// compatibility-profile OpenGL context that EGL makes on Mesa's surfaceless platform, so that it
// runs without a display, or on the X11 platform for the output window when there is a display
// (presents then also copy the frame into the window's surface and swap). Every canvas, the common one too, is a framebuffer object; GPU programs
// are the translator's ARB vertex and fragment programs. Canvases are drawn upside down (the
// adjusted projection negates y), so that row 0 of a framebuffer is the engine's top row: grabs,
// presents and textures rendered into all keep rows from the top. Frames presented are read back
// into a frame store that tests read, as the software back-end's are.
#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Window.h"
#include "graphics/GfxBackEnd.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

#define OGL_EXPORT extern "C" __attribute__((visibility("default")))

namespace DrovaneEngine {
// The frame-rate cap the layer computes for presenting (seconds per frame; 0 for none).
extern FLOAT _gfx_f1oMaxAllowedFPS;
// Print every GPU program text given to the back-end and its translation.
extern BOOL gfx_bOutputGPUPrograms;
// Whether the display mode covers the monitor, and the presents' swap interval.
extern BOOL gfx_bFullScreen;
extern INDEX gfx_iWaitVSyncs;
}  // namespace DrovaneEngine

using namespace DrovaneEngine;

namespace {
// The functions of the table's slots are named as their slots, so that the fill below comes from
// GFX_BACKEND_SLOTS; the namespace keeps them apart from the table's pointers of the same names.
namespace GfxSlots {

// ---------------------------------------------------------------------------------------------
// The context.

EGLDisplay _dpy = EGL_NO_DISPLAY;
EGLContext _ctx = EGL_NO_CONTEXT;
// With an X display: the EGL display on it and the output window's surface, which presents
// swap into; without one the context is surfaceless and presents only read back.
bool _bX11 = false;
EGLSurface _srfWindow = EGL_NO_SURFACE;
CWindow* _pwndOutput = nullptr;
SLONG _slSwapInterval = -1;  // the interval set on the surface; -1 before the first present

// GL errors: checked after each operation while checking is on (tests turn it on), logged with
// the operation's name and counted; never fatal.
bool _bCheckErrors = false;
SLONG _ctErrors = 0;

void CheckErrors(const char* strWhere) {
  if (!_bCheckErrors || _ctx == EGL_NO_CONTEXT) return;
  for (INDEX i = 0; i < 16; i++) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    _ctErrors++;
    conErrorF("OpenGL error 0x%1 in %2\n", strArg(ULONG(e), "04X"), strWhere);
  }
}
#define OGL_CHECK() CheckErrors(__func__)

bool Started() { return _ctx != EGL_NO_CONTEXT; }

// The X connection EGL draws through: one of the back-end's own, to the engine's display, kept
// for the process like the EGL display on it (terminating that would unload Mesa's driver, and
// the engine's own connection may close between display modes). Another display name opens
// another. Windows are the engine's; their ids hold on every connection.
Display* _pxdpyEGL = nullptr;
std::string _strEGLDisplay;
Display* EGLConnection() {
  const char* strName = DisplayString(static_cast<Display*>(wndGetNativeDisplay()));
  if (_pxdpyEGL == nullptr || _strEGLDisplay != strName) {
    _pxdpyEGL = XOpenDisplay(strName);
    _strEGLDisplay = strName;
  }
  return _pxdpyEGL;
}

// Limits read from the context.
GLint _iMaxTextureSize = 0, _iMaxCubeSize = 0, _iMax3DSize = 0, _iMaxRenderbufferSize = 0;
GLint _iMaxVertexEnv = 0, _iMaxFragmentEnv = 0, _iTextureUnits = 0, _iMaxAttribs = 0;
GLfloat _fMaxAnisotropy = 1.0f;
constexpr INDEX MAX_INPUTS = 16;
// S3TC blocks are taken (DXT1/3/5 texture objects); without it DXT formats get no texture.
bool _bS3TC = false;
// Capability bits of the reports beside those of the back-end header: static geometry in buffer
// objects, and compression that is S3TC.
constexpr ULONG OGL_FLAG_STATIC_GEOMETRY = 0x80000;
constexpr ULONG OGL_FLAG_S3TC = 0x400000;

// ---------------------------------------------------------------------------------------------
// Records.

// A canvas record: the layer's header, then the framebuffer and its attachments.
struct GlCanvas {
  CanvasAPI gc_ca;
  GLuint gc_uiFramebuffer;
  GLuint gc_uiColor;       // renderbuffer; 0 for texture canvases
  GLuint gc_uiDepth;       // renderbuffer; 0 without depth
  SLONG gc_hTexture;       // texture canvases: the texture drawn into
  GLuint gc_uiTexture;     // its texture object
  SLONG gc_iAttachedFace;  // cube canvases: the face attached, -1 for none yet
};

SLONG Width(const GlCanvas* pgc) { return SLONG(pgc->gc_ca.ca_aulHeader[CA_WIDTH]); }
SLONG Height(const GlCanvas* pgc) { return SLONG(pgc->gc_ca.ca_aulHeader[CA_HEIGHT]); }
GlCanvas* CanvasOf(const CCanvas* pcv) {
  return pcv != nullptr ? reinterpret_cast<GlCanvas*>(pcv->cv_pcaCanvas) : nullptr;
}

// A texture object's shape; the slot's API id is the texture object's name.
struct GlTexture {
  GLenum gt_eTarget = GL_TEXTURE_2D;
  SLONG gt_slWidth = 0, gt_slHeight = 0, gt_slDepth = 1;
  INDEX gt_ctMips = 1;
  INDEX gt_iBaseLevel = 0;                // the base level last set on the object
  GfxColorFormat gt_eFormat = GFX_RGBA8;  // the engine format it was made with
};
std::map<GLuint, GlTexture> _mapTextures;

GLenum _aeBoundTarget[GFX_TEXTURE_UNITS];  // the target each unit has a texture bound on
GLuint _auiSamplers[GFX_TEXTURE_UNITS];

// Static buffers: their size and, while locked, their mapping of the whole buffer.
struct GlBuffer {
  SLONG gb_slSize = 0;
  UBYTE* gb_pubMapped = nullptr;
};
std::map<GLuint, GlBuffer> _mapBuffers;

// The vertex inputs as the draws read them: client memory, or a buffer object and an offset.
struct GlInput {
  const void* gi_pv = nullptr;  // client memory, or the offset into gi_uiBuffer
  GLuint gi_uiBuffer = 0;
  GfxUsageType gi_eType = GFX_FLOAT3;
  SLONG gi_slStride = 0;
  bool gi_bBound = false;
};
GlInput _agiInputs[MAX_INPUTS];

// The index source of indexed draws.
const void* _pvIndices = nullptr;  // client memory or system-buffer memory
GLuint _uiIndexBuffer = 0;         // a static index buffer instead
SQUAD _sqIndexOffset = 0;          // its first index
GfxUsageType _eIndexType = GFX_UWORD;
SQUAD _sqIndexCount = 0;  // indices the bound source holds from its start

// Shadows of the program constants, for gfxGetConstantRegisters.
constexpr INDEX MAX_CONSTANTS = 1024;
std::vector<Vector4f> _avVertexConstants, _avPixelConstants;

// The current target and area.
GlCanvas* _pgcCurrent = nullptr;
SLONG _iCurrentFace = -1;
Box2l _boxLogical = {0, 0, 0, 0};
Box2l _boxPhysical = {0, 0, 0, 0};

// Queries: one query object per slot, made when the slot is first issued.
std::map<SLONG, GLuint> _mapQueries;
SLONG _iOpenQuery = -1;

// The last program given to the driver: its error position (-1 when accepted) and error text.
SLONG _slLastProgramErrorPosition = -1;
CString _strLastProgramError;
SLONG _ctRejectedPrograms = 0;

// Presented frames.
std::vector<ULONG> _aulFrame;
SLONG _slFrameWidth = 0, _slFrameHeight = 0;
INDEX _ctFrames = 0;
bool _bFrameCap = true;
std::chrono::steady_clock::time_point _tmLastPresent;

// ---------------------------------------------------------------------------------------------
// Enumerations.

GLenum GlBlend(GfxBlend e) {
  switch (e) {
    case GFX_ZERO:
      return GL_ZERO;
    case GFX_SRC_COLOR:
      return GL_SRC_COLOR;
    case GFX_INV_SRC_COLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case GFX_DST_COLOR:
      return GL_DST_COLOR;
    case GFX_INV_DST_COLOR:
      return GL_ONE_MINUS_DST_COLOR;
    case GFX_SRC_ALPHA:
      return GL_SRC_ALPHA;
    case GFX_INV_SRC_ALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    default:
      return GL_ONE;
  }
}

GLenum GlComp(GfxComp e) {
  switch (e) {
    case GFX_NEVER:
      return GL_NEVER;
    case GFX_LESS:
      return GL_LESS;
    case GFX_LESS_EQUAL:
      return GL_LEQUAL;
    case GFX_EQUAL:
      return GL_EQUAL;
    case GFX_NOT_EQUAL:
      return GL_NOTEQUAL;
    case GFX_GREATER_EQUAL:
      return GL_GEQUAL;
    case GFX_GREATER:
      return GL_GREATER;
    default:
      return GL_ALWAYS;
  }
}

GLint GlWrap(GfxTexWrap e) {
  switch (e) {
    case GFX_CLAMP:
      return GL_CLAMP_TO_EDGE;
    case GFX_BORDER:
      return GL_CLAMP_TO_BORDER;
    default:
      return GL_REPEAT;
  }
}

// Components, GL type and normalisation of a vertex-input element type; false for types that
// are no vertex data.
bool GlElement(GfxUsageType e, GLint& ct, GLenum& eType, GLboolean& bNormalized) {
  bNormalized = GL_FALSE;
  switch (e) {
    case GFX_UBYTE4N:
      ct = 4;
      eType = GL_UNSIGNED_BYTE;
      bNormalized = GL_TRUE;
      return true;
    case GFX_SWORD2:
      ct = 2;
      eType = GL_SHORT;
      return true;
    case GFX_SWORD4:
      ct = 4;
      eType = GL_SHORT;
      return true;
    case GFX_FLOAT:
      ct = 1;
      eType = GL_FLOAT;
      return true;
    case GFX_FLOAT2:
      ct = 2;
      eType = GL_FLOAT;
      return true;
    case GFX_FLOAT3:
      ct = 3;
      eType = GL_FLOAT;
      return true;
    case GFX_FLOAT4:
      ct = 4;
      eType = GL_FLOAT;
      return true;
    default:
      return false;
  }
}

void ColorToFloats(COLOR col, GLfloat af[4]) {
  af[0] = GLfloat((col >> 16) & 255) / 255.0f;
  af[1] = GLfloat((col >> 8) & 255) / 255.0f;
  af[2] = GLfloat(col & 255) / 255.0f;
  af[3] = GLfloat(col >> 24) / 255.0f;
}

// ---------------------------------------------------------------------------------------------
// The area: viewport over the physical rectangle, scissor of the physical rectangle and the
// scissor box, and the projection that maps the logical rectangle onto the port.

void ApplyScissor() {
  Box2l box = _boxPhysical;
  if (!_gfx_boxScissor.IsEmpty()) {
    box = {std::max(box.x0, _gfx_boxScissor.x0), std::max(box.y0, _gfx_boxScissor.y0),
           std::min(box.x1, _gfx_boxScissor.x1), std::min(box.y1, _gfx_boxScissor.y1)};
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(box.x0, box.y0, std::max(box.x1 - box.x0, SLONG(0)), std::max(box.y1 - box.y0, SLONG(0)));
}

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
  // Framebuffers are drawn upside down: the port's top row is row 0.
  mA.m10 = -mA.m10;
  mA.m11 = -mA.m11;
  mA.m12 = -mA.m12;
  mA.m13 = -mA.m13;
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

void ApplyArea() {
  glViewport(_boxPhysical.x0, _boxPhysical.y0, std::max(_boxPhysical.x1 - _boxPhysical.x0, SLONG(0)),
             std::max(_boxPhysical.y1 - _boxPhysical.y0, SLONG(0)));
  ApplyScissor();
}

// ---------------------------------------------------------------------------------------------
// The render state, given to GL from the cache words.

void ApplyFog() {
  GLfloat af[4];
  ColorToFloats(_gfx_colFog, af);
  glFogfv(GL_FOG_COLOR, af);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  // Fragment programs ask for linear fog whatever the switch says: without fog the range is
  // one no fog coordinate reaches.
  glFogf(GL_FOG_START, _gfx_bFogging ? _gfx_fFogStart : 0.0f);
  glFogf(GL_FOG_END, _gfx_bFogging ? _gfx_fFogEnd : 1e30f);
  if (_gfx_bFogging) {
    glEnable(GL_FOG);
  } else {
    glDisable(GL_FOG);
  }
}

void ApplyPolygonOffset() {
  const bool bOn = std::isfinite(_gfx_fDepthScale) && std::isfinite(_gfx_fDepthBias) &&
                   (_gfx_fDepthScale != 0.0f || _gfx_fDepthBias != 0.0f);
  for (GLenum e : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT}) {
    if (bOn) {
      glEnable(e);
    } else {
      glDisable(e);
    }
  }
  if (bOn) glPolygonOffset(_gfx_fDepthScale, _gfx_fDepthBias);
}

void ApplyCulling() {
  if (_gfx_eCullFace == GFX_FRONT || _gfx_eCullFace == GFX_BACK) {
    glEnable(GL_CULL_FACE);
    glCullFace(_gfx_eCullFace == GFX_FRONT ? GL_FRONT : GL_BACK);
  } else {
    glDisable(GL_CULL_FACE);
  }
  // Drawn upside down, the winding on the framebuffer is the mirror of the engine's.
  glFrontFace(_gfx_bFrontFace ? GL_CW : GL_CCW);
}

GLfloat SaneSize(FLOAT f, FLOAT fMax) { return std::isfinite(f) && f > 0.0f ? std::min(f, fMax) : 1.0f; }

void ApplyState() {
  if (_gfx_bDepthBuffer)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  glDepthMask(_gfx_bDepthWrite ? GL_TRUE : GL_FALSE);
  if (_gfx_bAlphaTest && !gfx_bNoAlphaTesting)
    glEnable(GL_ALPHA_TEST);
  else
    glDisable(GL_ALPHA_TEST);
  if (_gfx_bBlending)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
  if (_gfx_bClipPlane)
    glEnable(GL_CLIP_PLANE0);
  else
    glDisable(GL_CLIP_PLANE0);
  glBlendFunc(GlBlend(_gfx_eBlendSrc), GlBlend(_gfx_eBlendDst));
  glDepthFunc(GlComp(_gfx_eDepthFunc));
  glAlphaFunc(GlComp(_gfx_eAlphaFunc), _gfx_fAlphaRef);
  ApplyCulling();
  glPolygonMode(GL_FRONT_AND_BACK, _gfx_ePolyMode == GFX_LINE    ? GL_LINE
                                   : _gfx_ePolyMode == GFX_POINT ? GL_POINT
                                                                 : GL_FILL);
  glDepthRange(_gfx_fDepthNear, _gfx_fDepthFar);
  ApplyPolygonOffset();
  glPointSize(SaneSize(_gfx_fPointSize, gfx_fMaxPointSize));
  glLineWidth(SaneSize(_gfx_fLineWidth, gfx_fMaxLineWidth));
  const ULONG ul = _gfx_ulCurrentColorMask;
  glColorMask((ul & 0x00FF0000) != 0, (ul & 0x0000FF00) != 0, (ul & 0xFF) != 0, (ul & 0xFF000000) != 0);
  ApplyFog();
}

// ---------------------------------------------------------------------------------------------
// Canvases.

// Makes a framebuffer with a colour renderbuffer (unless a texture is attached later) and a
// depth renderbuffer; null when the size is beyond the context or the framebuffer incomplete.
GlCanvas* NewCanvas(ULONG ulKind, SLONG w, SLONG h, GfxColorFormat eColor, GfxColorFormat eDepth,
                    bool bColor) {
  if (!Started() || w <= 0 || h <= 0 || w > _iMaxRenderbufferSize || h > _iMaxRenderbufferSize) {
    return nullptr;
  }
  GlCanvas* pgc = static_cast<GlCanvas*>(memMAlloc(sizeof(GlCanvas)));
  if (pgc == nullptr) return nullptr;
  std::memset(pgc, 0, sizeof(GlCanvas));
  pgc->gc_ca.ca_aulHeader[CA_WIDTH] = ULONG(w);
  pgc->gc_ca.ca_aulHeader[CA_HEIGHT] = ULONG(h);
  pgc->gc_ca.ca_aulHeader[CA_DEPTH] = ULONG(eDepth);
  pgc->gc_ca.ca_aulHeader[CA_FORMAT] = ULONG(eColor);
  pgc->gc_ca.ca_aulHeader[CA_KIND] = ulKind;
  pgc->gc_iAttachedFace = -1;
  glGenFramebuffers(1, &pgc->gc_uiFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, pgc->gc_uiFramebuffer);
  if (bColor) {
    glGenRenderbuffers(1, &pgc->gc_uiColor);
    glBindRenderbuffer(GL_RENDERBUFFER, pgc->gc_uiColor);
    glRenderbufferStorage(GL_RENDERBUFFER, eColor == GFX_RGBA16F ? GL_RGBA16F : GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, pgc->gc_uiColor);
  }
  if (eDepth != GFX_DEPFORMAT_NONE) {
    glGenRenderbuffers(1, &pgc->gc_uiDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, pgc->gc_uiDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, pgc->gc_uiDepth);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  return pgc;
}

void FreeCanvasObjects(GlCanvas* pgc) {
  if (pgc->gc_uiFramebuffer != 0) glDeleteFramebuffers(1, &pgc->gc_uiFramebuffer);
  if (pgc->gc_uiColor != 0) glDeleteRenderbuffers(1, &pgc->gc_uiColor);
  if (pgc->gc_uiDepth != 0) glDeleteRenderbuffers(1, &pgc->gc_uiDepth);
  pgc->gc_uiFramebuffer = pgc->gc_uiColor = pgc->gc_uiDepth = 0;
}

// Binds a canvas's framebuffer with the face of a cube canvas attached.
void BindCanvas(GlCanvas* pgc, SLONG iFace, GLenum eTarget = GL_FRAMEBUFFER) {
  if (pgc == nullptr) {
    glBindFramebuffer(eTarget, 0);
    return;
  }
  glBindFramebuffer(eTarget, pgc->gc_uiFramebuffer);
  if (pgc->gc_ca.ca_aulHeader[CA_KIND] == CAK_CUBE) {
    const SLONG i = iFace >= 0 && iFace < 6 ? iFace : std::max(pgc->gc_iAttachedFace, SLONG(0));
    if (i != pgc->gc_iAttachedFace) {
      glFramebufferTexture2D(eTarget, GL_COLOR_ATTACHMENT0, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i),
                             pgc->gc_uiTexture, 0);
      pgc->gc_iAttachedFace = i;
    }
  }
}

// Rebinds the current target after an operation that bound another framebuffer.
void RestoreCurrent() {
  BindCanvas(_pgcCurrent, _iCurrentFace);
  ApplyArea();
}

// ---------------------------------------------------------------------------------------------
// Textures.

GlTexture* TextureOfHandle(SLONG hTexture, GLuint* puiName = nullptr) {
  if (hTexture < 1 || hTexture > _gfx_atpTextures.Count()) return nullptr;
  const ULONG ulID = _gfx_atpTextures[hTexture - 1].tp_ulAPIID;
  auto it = _mapTextures.find(GLuint(ulID));
  if (ulID == 0 || it == _mapTextures.end()) return nullptr;
  if (puiName != nullptr) *puiName = GLuint(ulID);
  return &it->second;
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

// The texture object's format for an engine format; 0 for formats not (yet) taken. An alpha
// texture keeps white colour, as the engine's other back-ends sample it.
GLint InternalFormat(GfxColorFormat eFormat) {
  switch (eFormat) {
    case GFX_RGBA8:
    case GFX_A8:
      return GL_RGBA8;
    case GFX_RGB8:
      return GL_RGB8;
    case GFX_RGB5:
      return GL_RGB5;
    case GFX_RGB5A1:
      return GL_RGB5_A1;
    case GFX_RGBA4:
      return GL_RGBA4;
    case GFX_LA8:
      return GL_LUMINANCE8_ALPHA8;
    case GFX_L8:
      return GL_LUMINANCE8;
    case GFX_RGBA16F:
      return GL_RGBA16F;
    // Movie textures: each YV12 frame is converted into 32-bit pixels as it is uploaded.
    case GFX_YUV:
      return GL_RGBA8;
    // The compressed formats keep S3TC blocks as they are given. DXT1 takes the alpha variant:
    // the engine's decoder gives the three-colour mode's fourth colour an alpha of 0.
    case GFX_RGBc:
      return _bS3TC ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : 0;
    case GFX_RGBcA:
      return _bS3TC ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT : 0;
    case GFX_RGBAc:
      return _bS3TC ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : 0;
    default:
      return 0;
  }
}

bool IsDXT(GfxColorFormat eFormat) {
  return eFormat == GFX_RGBc || eFormat == GFX_RGBcA || eFormat == GFX_RGBAc;
}
// Formats whose pixels ReadTexel turns into colour words.
bool IsUncompressed(GfxColorFormat eFormat) {
  return !IsDXT(eFormat) && eFormat != GFX_RGBA16F && eFormat != GFX_YUV && InternalFormat(eFormat) != 0;
}

// Bytes of one w x h level of data: ceil(w / 4) x ceil(h / 4) blocks of DXT, else the pixels.
SQUAD LevelBytes(SLONG w, SLONG h, GfxColorFormat eFormat) {
  if (IsDXT(eFormat)) return SQUAD((w + 3) / 4) * SQUAD((h + 3) / 4) * (eFormat == GFX_RGBc ? 8 : 16);
  return SQUAD(gfxGetFormatSize(2, 1, 1, eFormat)) / 2 * w * h;
}
SLONG Half(SLONG s) { return std::max(s / 2, SLONG(1)); }
// Bytes of the first ctLevels levels of a w x h chain, one level after another.
SQUAD ChainBytes(SLONG w, SLONG h, INDEX ctLevels, GfxColorFormat eFormat) {
  SQUAD sq = 0;
  for (INDEX i = 0; i < ctLevels; i++, w = Half(w), h = Half(h)) sq += LevelBytes(w, h, eFormat);
  return sq;
}
// Levels of a full chain down to 1 x 1.
INDEX FullChainLevels(SLONG w, SLONG h) {
  INDEX ct = 1;
  for (SLONG s = std::max(w, h); s > 1; s /= 2) ct++;
  return ct;
}

// Each lower level the 2 × 2 box average of the one above (the software back-end's mip chain).
void BuildMip(const std::vector<ULONG>& aulSrc, SLONG w, SLONG h, std::vector<ULONG>& aulDst) {
  const SLONG w2 = std::max(w / 2, SLONG(1)), h2 = std::max(h / 2, SLONG(1));
  aulDst.assign(size_t(w2) * size_t(h2), 0);
  for (SLONG y = 0; y < h2; y++) {
    for (SLONG x = 0; x < w2; x++) {
      ULONG aulSum[4] = {0, 0, 0, 0};
      for (SLONG dy = 0; dy < 2; dy++) {
        for (SLONG dx = 0; dx < 2; dx++) {
          const SLONG sx = std::min(x * 2 + dx, w - 1), sy = std::min(y * 2 + dy, h - 1);
          const ULONG ul = aulSrc[size_t(sy) * size_t(w) + size_t(sx)];
          for (int c = 0; c < 4; c++) aulSum[c] += (ul >> (c * 8)) & 255;
        }
      }
      ULONG ul = 0;
      for (int c = 0; c < 4; c++) ul |= ((aulSum[c] + 2) / 4) << (c * 8);
      aulDst[size_t(y) * size_t(w2) + size_t(x)] = ul;
    }
  }
}

// Binds a texture object on unit 0 for uploads and parameters, keeping what the units show.
void BindForEdit(GLenum eTarget, GLuint uiName) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(eTarget, uiName);
}
void RestoreUnit0() {
  glActiveTexture(GL_TEXTURE0);
  GLuint uiName = 0;
  GlTexture* pgt = TextureOfHandle(_gfx_ahCurrentTexture[0], &uiName);
  if (pgt != nullptr) {
    glBindTexture(pgt->gt_eTarget, uiName);
    _aeBoundTarget[0] = pgt->gt_eTarget;
  } else if (_aeBoundTarget[0] != 0) {
    glBindTexture(_aeBoundTarget[0], 0);
  }
}

// The base level a unit asks for, set on the texture it shows.
void ApplyBaseLevel(INDEX iUnit, GlTexture& gt) {
  const INDEX iLevel = std::min(INDEX(_gfx_atpGlobalTexParams[iUnit].tp_ubBaseMip), gt.gt_ctMips - 1);
  if (iLevel != gt.gt_iBaseLevel) {
    glTexParameteri(gt.gt_eTarget, GL_TEXTURE_BASE_LEVEL, iLevel);
    gt.gt_iBaseLevel = iLevel;
  }
}

void ApplySampler(INDEX iUnit) {
  const GLuint ui = _auiSamplers[iUnit];
  const CTextureParams& tp = _gfx_atpGlobalTexParams[iUnit];
  glSamplerParameteri(ui, GL_TEXTURE_WRAP_S, GlWrap(GfxTexWrap(tp.tp_ubWrapU)));
  glSamplerParameteri(ui, GL_TEXTURE_WRAP_T, GlWrap(GfxTexWrap(tp.tp_ubWrapV)));
  glSamplerParameteri(ui, GL_TEXTURE_WRAP_R, GlWrap(GfxTexWrap(tp.tp_ubWrapW)));
  // Filters 200..211: bit 0 magnification, bit 1 minification bilinear; above 203 the mip levels
  // are sampled nearest (204..207) or blended (208..211).
  const INDEX iFilter =
      std::clamp(INDEX(tp.tp_ubFilter), INDEX(GFX_TEXFILTER_MIN), INDEX(GFX_TEXFILTER_MAX)) -
      GFX_TEXFILTER_MIN;
  const bool bMag = (iFilter & 1) != 0, bMin = (iFilter & 2) != 0;
  const INDEX iMip = iFilter >> 2;
  static const GLint aiMin[2][3] = {{GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
                                    {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
  glSamplerParameteri(ui, GL_TEXTURE_MAG_FILTER, bMag ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(ui, GL_TEXTURE_MIN_FILTER, aiMin[bMin ? 1 : 0][iMip]);
  if (_fMaxAnisotropy > 1.0f) {
    glSamplerParameterf(ui, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        std::clamp(GLfloat(tp.tp_ubAnisotropy), 1.0f, _fMaxAnisotropy));
  }
  const FLOAT fBias = gfx_afTextureLODBias[iUnit];
  glSamplerParameterf(
      ui, GL_TEXTURE_LOD_BIAS,
      std::isfinite(fBias) ? std::clamp(fBias, -gfx_fMaxTextureLODBias, gfx_fMaxTextureLODBias) : 0.0f);
  GLfloat af[4];
  ColorToFloats(tp.tp_colBorder, af);
  glSamplerParameterfv(ui, GL_TEXTURE_BORDER_COLOR, af);
}

// ---------------------------------------------------------------------------------------------
// The slots.

void _gfxDeleteTexture(SLONG hTexture);
SLONG _gfxCreateTexture(SLONG slWidth, SLONG slHeight, SLONG slDepth, BOOL bMipmaps, GfxColorFormat eFormat);

void _gfxShutdown();

void _gfxStartup_t(SLONG& slWidth, SLONG& slHeight, SLONG, SLONG, SLONG) {
  if (Started()) _gfxShutdown();
  if (slWidth <= 0 || slHeight <= 0 || slWidth > 16384 || slHeight > 16384) {
    ThrowF_t("OpenGL cannot use a %1 x %2 display.", slWidth, slHeight);
  }
  // With a display, the output window first: its size is the display's, and the context draws
  // for its surface.
  _pwndOutput = cdsOpenOutputWindow_t("OpenGL", slWidth, slHeight);
  _bX11 = _pwndOutput != nullptr;
  EGLDisplay dpy = _bX11 ? eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, EGLConnection(), nullptr)
                         : eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) {
    const ULONG ulError = ULONG(eglGetError());
    cdsCloseOutputWindow();
    _pwndOutput = nullptr;
    ThrowF_t("No EGL display on the %1 platform (EGL error 0x%2).", _bX11 ? "X11" : "surfaceless",
             strArg(ulError, "04X"));
  }
  EGLSurface srf = EGL_NO_SURFACE;
  EGLContext ctx = EGL_NO_CONTEXT;
  auto fail = [&](const char* strWhat) {
    const ULONG ulError = ULONG(eglGetError());
    if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy, ctx);
    if (srf != EGL_NO_SURFACE) eglDestroySurface(dpy, srf);
    if (_bX11) {
      cdsCloseOutputWindow();
      _pwndOutput = nullptr;
    }
    ThrowF_t("%1 (EGL error 0x%2).", strWhat, strArg(ulError, "04X"));
  };
  if (!eglBindAPI(EGL_OPENGL_API)) fail("EGL offers no OpenGL");
  const EGLint aiConfig[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                             _bX11 ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                             EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig cfg = nullptr;
  EGLint ctConfigs = 0;
  if (!eglChooseConfig(dpy, aiConfig, &cfg, 1, &ctConfigs) || ctConfigs < 1)
    fail("No EGL configuration for OpenGL");
  if (_bX11) {
    EGLNativeWindowType wnd = EGLNativeWindowType(_pwndOutput->wnd_ulNativeWindow);
    srf = eglCreatePlatformWindowSurface(dpy, cfg, &wnd, nullptr);
    if (srf == EGL_NO_SURFACE) fail("No EGL surface for the output window");
  }
  const EGLint aiContext[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                              EGL_NONE};
  ctx = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, aiContext);
  if (ctx == EGL_NO_CONTEXT) fail("No OpenGL compatibility-profile context");
  if (!eglMakeCurrent(dpy, srf, srf, ctx)) {
    fail(_bX11 ? "The OpenGL context cannot be made current on the output window"
               : "The OpenGL context cannot be made current without a surface");
  }
  _dpy = dpy;
  _ctx = ctx;
  _srfWindow = srf;
  _slSwapInterval = -1;
  // The programs this back-end runs need these; a context without them is refused.
  const char* strExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  auto has = [&](const char* str) {
    if (strExtensions == nullptr) return false;
    const size_t ct = std::strlen(str);
    for (const char* pch = std::strstr(strExtensions, str); pch != nullptr; pch = std::strstr(pch + 1, str)) {
      if ((pch == strExtensions || pch[-1] == ' ') && (pch[ct] == ' ' || pch[ct] == 0)) return true;
    }
    return false;
  };
  if (!has("GL_ARB_vertex_program") || !has("GL_ARB_fragment_program") || !has("GL_ARB_occlusion_query") ||
      !has("GL_ARB_framebuffer_object") || !has("GL_ARB_sampler_objects")) {
    _gfxShutdown();
    ThrowF_t("The OpenGL context lacks ARB programs, occlusion queries, framebuffer or sampler objects.");
  }
  // S3TC: the extension gives all four DXT formats (the context's list of compressed formats
  // leaves out DXT1 with alpha, which the extension still takes).
  _bS3TC = has("GL_EXT_texture_compression_s3tc");
  glGetError();
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &_iMaxTextureSize);
  glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &_iMaxCubeSize);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &_iMax3DSize);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &_iMaxRenderbufferSize);
  glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &_iMaxVertexEnv);
  glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &_iMaxFragmentEnv);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, &_iTextureUnits);
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS_ARB, &_iMaxAttribs);
  _fMaxAnisotropy = 1.0f;
  if (has("GL_EXT_texture_filter_anisotropic") || has("GL_ARB_texture_filter_anisotropic")) {
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &_fMaxAnisotropy);
  }
  GLfloat afPointSizes[2] = {1, 1}, afLineWidths[2] = {1, 1}, fMaxBias = 0;
  glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, afPointSizes);
  glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, afLineWidths);
  glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &fMaxBias);
  glGetError();
  _iMaxVertexEnv = std::clamp(_iMaxVertexEnv, GLint(0), GLint(MAX_CONSTANTS));
  _iMaxFragmentEnv = std::clamp(_iMaxFragmentEnv, GLint(0), GLint(MAX_CONSTANTS));
  _avVertexConstants.assign(size_t(_iMaxVertexEnv), Vector4f{0, 0, 0, 0});
  _avPixelConstants.assign(size_t(_iMaxFragmentEnv), Vector4f{0, 0, 0, 0});

  gfx_eCurrentAPI = GFX_API_OGL;
  gfx_iCurrentAdapter = 0;
  // Any texture size, occlusion queries, float render targets, static geometry in buffer objects,
  // and S3TC compression when the context has it. The gamma ramp (no display) and the NV
  // program options (not in Mesa) stay clear.
  gfx_ulFlags |= GFXF_NPOTTEXTURES | GFXF_OCCLUSIONQUERIES | GFXF_HDR | OGL_FLAG_STATIC_GEOMETRY;
  if (_bS3TC) gfx_ulFlags |= GFXF_COMPRESSION | OGL_FLAG_S3TC;
  gfx_ctTextureUnits = std::clamp(INDEX(_iTextureUnits), INDEX(1), GFX_TEXTURE_UNITS);
  gfx_ctMaxVertexProgramConstants = _iMaxVertexEnv;
  gfx_ctMaxPixelProgramConstants = _iMaxFragmentEnv;
  gfx_iVertexProgramVersion = 20;
  gfx_iPixelProgramVersion = 20;
  gfx_iMaxTextureAnisotropy = std::max(INDEX(_fMaxAnisotropy), INDEX(1));
  gfx_fMaxPointSize = afPointSizes[1];
  gfx_fMaxLineWidth = afLineWidths[1];
  gfx_fMaxTextureLODBias = fMaxBias;
  gfx_iMaxInputStreams = std::min(INDEX(_iMaxAttribs), MAX_INPUTS);
  gfx_pixMaxTextureSize = _iMaxTextureSize;
  gfx_pixMaxVolumeTextureSize = _iMax3DSize;
  gfx_ctAntiAliasingSamples = 1;
  CGfxAdapter& ga = gfx_gaAPIs[GFX_API_OGL].ga_agaAdapters[0];
  auto str = [](GLenum e) {
    const GLubyte* pub = glGetString(e);
    return CString(pub != nullptr ? reinterpret_cast<const char*>(pub) : "");
  };
  ga.ga_strVendor = str(GL_VENDOR);
  ga.ga_strRenderer = str(GL_RENDERER);
  ga.ga_strVersion = str(GL_VERSION);
  ga.ga_ctResolutions = 1;
  ga.ga_aresResolutions[0] = CResolution(slWidth, slHeight);
  if (_bX11) {
    const INDEX ctModes = cdsListModes(ga.ga_aresResolutions, 50);
    if (ctModes > 0) ga.ga_ctResolutions = ctModes;
    if (gfx_bFullScreen) gfx_ulFlags |= GFXF_FULLSCREEN;
    // The monitor's ramp, when the server keeps one.
    UWORD auwRamp[768];
    if (cdsGetGammaRamp(auwRamp)) gfx_ulFlags |= GFXF_GAMMARAMP;
  }

  GlCanvas* pgc = NewCanvas(CAK_WINDOW, slWidth, slHeight, GFX_RGBA8, GFX_D24S8, true);
  if (pgc == nullptr || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    if (pgc != nullptr) {
      FreeCanvasObjects(pgc);
      memFree(pgc);
    }
    _gfxShutdown();
    ThrowF_t("OpenGL cannot make a %1 x %2 display.", slWidth, slHeight);
  }
  _gfx_pcaCommon = &pgc->gc_ca;
  glGenSamplers(GFX_TEXTURE_UNITS, _auiSamplers);
  for (INDEX i = 0; i < GFX_TEXTURE_UNITS; i++) {
    _aeBoundTarget[i] = 0;
    if (i < gfx_ctTextureUnits) {
      glBindSampler(GLuint(i), _auiSamplers[i]);
      ApplySampler(i);
    }
  }
  for (GlInput& gi : _agiInputs) gi = GlInput();
  _pvIndices = nullptr;
  _uiIndexBuffer = 0;
  _sqIndexCount = 0;
  _pgcCurrent = nullptr;
  _iCurrentFace = -1;
  _iOpenQuery = -1;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  ApplyState();
  _tmLastPresent = std::chrono::steady_clock::now();
  OGL_CHECK();
}

void _gfxShutdown() {
  if (!Started()) return;
  for (auto& [ui, gt] : _mapTextures) glDeleteTextures(1, &ui);
  _mapTextures.clear();
  for (auto& [ui, gb] : _mapBuffers) {
    if (gb.gb_pubMapped != nullptr) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, ui);
      glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    }
    glDeleteBuffers(1, &ui);
  }
  _mapBuffers.clear();
  for (auto& [i, ui] : _mapQueries) glDeleteQueries(1, &ui);
  _mapQueries.clear();
  glDeleteSamplers(GFX_TEXTURE_UNITS, _auiSamplers);
  for (GlInput& gi : _agiInputs) gi = GlInput();
  _pvIndices = nullptr;
  _uiIndexBuffer = 0;
  _pgcCurrent = nullptr;
  _iOpenQuery = -1;
  // The common canvas's record is the layer's to free; its objects die with the context. The
  // display stays initialised for the next display mode: terminating it would unload Mesa's
  // driver, whose allocations then could no longer be told from the engine's.
  eglMakeCurrent(_dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(_dpy, _ctx);
  if (_srfWindow != EGL_NO_SURFACE) eglDestroySurface(_dpy, _srfWindow);
  eglReleaseThread();
  if (_bX11) cdsCloseOutputWindow();
  _ctx = EGL_NO_CONTEXT;
  _dpy = EGL_NO_DISPLAY;
  _srfWindow = EGL_NO_SURFACE;
  _pwndOutput = nullptr;
  _bX11 = false;
}

// State setters: the cache word, then GL.
void _gfxEnableDepthWrite() {
  _gfx_bDepthWrite = TRUE;
  if (Started()) glDepthMask(GL_TRUE);
  OGL_CHECK();
}
void _gfxEnableDepthBuffer() {
  _gfx_bDepthBuffer = TRUE;
  if (Started()) glEnable(GL_DEPTH_TEST);
  OGL_CHECK();
}
void _gfxEnableAlphaTest() {
  _gfx_bAlphaTest = TRUE;
  if (Started()) {
    if (gfx_bNoAlphaTesting)
      glDisable(GL_ALPHA_TEST);
    else
      glEnable(GL_ALPHA_TEST);
  }
  OGL_CHECK();
}
void _gfxEnableBlend() {
  _gfx_bBlending = TRUE;
  if (Started()) glEnable(GL_BLEND);
  OGL_CHECK();
}
void _gfxEnableClipPlane() {
  _gfx_bClipPlane = TRUE;
  if (Started()) glEnable(GL_CLIP_PLANE0);
  OGL_CHECK();
}
void _gfxDisableDepthWrite() {
  _gfx_bDepthWrite = FALSE;
  if (Started()) glDepthMask(GL_FALSE);
  OGL_CHECK();
}
void _gfxDisableDepthBuffer() {
  _gfx_bDepthBuffer = FALSE;
  if (Started()) glDisable(GL_DEPTH_TEST);
  OGL_CHECK();
}
void _gfxDisableAlphaTest() {
  _gfx_bAlphaTest = FALSE;
  if (Started()) glDisable(GL_ALPHA_TEST);
  OGL_CHECK();
}
void _gfxDisableBlend() {
  _gfx_bBlending = FALSE;
  if (Started()) glDisable(GL_BLEND);
  OGL_CHECK();
}
void _gfxDisableClipPlane() {
  _gfx_bClipPlane = FALSE;
  if (Started()) glDisable(GL_CLIP_PLANE0);
  OGL_CHECK();
}
void _gfxBlendFunc(GfxBlend eSrc, GfxBlend eDst) {
  _gfx_eBlendSrc = eSrc;
  _gfx_eBlendDst = eDst;
  if (Started()) glBlendFunc(GlBlend(eSrc), GlBlend(eDst));
  OGL_CHECK();
}
void _gfxAlphaFunc(GfxComp e, FLOAT f) {
  _gfx_eAlphaFunc = e;
  _gfx_fAlphaRef = f;
  if (Started()) glAlphaFunc(GlComp(e), std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f);
  OGL_CHECK();
}
void _gfxDepthFunc(GfxComp e) {
  _gfx_eDepthFunc = e;
  if (Started()) glDepthFunc(GlComp(e));
  OGL_CHECK();
}
void _gfxDepthRange(FLOAT fNear, FLOAT fFar) {
  _gfx_fDepthNear = fNear;
  _gfx_fDepthFar = fFar;
  if (Started()) {
    glDepthRange(std::isfinite(fNear) ? fNear : 0.0, std::isfinite(fFar) ? fFar : 1.0);
  }
  OGL_CHECK();
}
void _gfxCullFace(GfxPolyFace e) {
  _gfx_eCullFace = e;
  if (Started()) ApplyCulling();
  OGL_CHECK();
}
void _gfxFrontFace(GfxPolyFace e) {
  _gfx_bFrontFace = e == GFX_FLIP  ? !_gfx_bFrontFace
                    : e == GFX_CCW ? TRUE
                    : e == GFX_CW  ? FALSE
                                   : _gfx_bFrontFace;
  if (Started()) ApplyCulling();
  OGL_CHECK();
}
void _gfxClipPlane(const FLOAT* pf) {
  if (!Started() || pf == nullptr) return;
  const GLdouble ad[4] = {pf[0], pf[1], pf[2], pf[3]};
  glClipPlane(GL_CLIP_PLANE0, ad);
  OGL_CHECK();
}
void _gfxMaskColorChannel(BOOL bR, BOOL bG, BOOL bB, BOOL bA) {
  _gfx_ulCurrentColorMask =
      (bA ? 0xFF000000u : 0) | (bR ? 0x00FF0000u : 0) | (bG ? 0x0000FF00u : 0) | (bB ? 0xFFu : 0);
  if (Started()) glColorMask(bR != 0, bG != 0, bB != 0, bA != 0);
  OGL_CHECK();
}
void _gfxEnableFog() {
  _gfx_bFogging = TRUE;
  if (Started()) ApplyFog();
  OGL_CHECK();
}
void _gfxDisableFog() {
  _gfx_bFogging = FALSE;
  if (Started()) ApplyFog();
  OGL_CHECK();
}
void _gfxFogColor(COLOR col) {
  _gfx_colFog = col;
  if (Started()) ApplyFog();
  OGL_CHECK();
}
void _gfxFogRange(FLOAT f0, FLOAT f1) {
  _gfx_fFogStart = f0;
  _gfx_fFogEnd = f1;
  if (Started()) ApplyFog();
  OGL_CHECK();
}
void _gfxProjectionMatrix(const Matrix44f& m) {
  _gfx_mCurrentProjection = m;
  UpdateAdjustedProjection();
}
void _gfxFinish(BOOL) {
  if (Started()) glFinish();
  OGL_CHECK();
}
void _gfxPointSize(FLOAT f) {
  _gfx_fPointSize = f;
  if (Started()) glPointSize(SaneSize(f, gfx_fMaxPointSize));
  OGL_CHECK();
}
void _gfxLineWidth(FLOAT f) {
  _gfx_fLineWidth = f;
  if (Started()) glLineWidth(SaneSize(f, gfx_fMaxLineWidth));
  OGL_CHECK();
}
void _gfxPolygonMode(GfxPolyMode e) {
  _gfx_ePolyMode = e;
  if (Started()) {
    glPolygonMode(GL_FRONT_AND_BACK, e == GFX_LINE ? GL_LINE : e == GFX_POINT ? GL_POINT : GL_FILL);
  }
  OGL_CHECK();
}
void _gfxPolygonOffset(FLOAT fScale, FLOAT fBias) {
  _gfx_fDepthScale = fScale;
  _gfx_fDepthBias = fBias;
  if (Started()) ApplyPolygonOffset();
  OGL_CHECK();
}

// Clears the current target inside a rectangle of canvas pixels, the physical rectangle and the
// scissor; the colour mask applies, and depth is cleared whatever the depth-write switch says.
void ClearBox(GfxTarget eTarget, Box2l box, COLOR col, FLOAT fDepth, UBYTE ubStencil) {
  if (!Started() || _pgcCurrent == nullptr) return;
  box = {std::max(box.x0, _boxPhysical.x0), std::max(box.y0, _boxPhysical.y0),
         std::min(box.x1, _boxPhysical.x1), std::min(box.y1, _boxPhysical.y1)};
  if (!_gfx_boxScissor.IsEmpty()) {
    box = {std::max(box.x0, _gfx_boxScissor.x0), std::max(box.y0, _gfx_boxScissor.y0),
           std::min(box.x1, _gfx_boxScissor.x1), std::min(box.y1, _gfx_boxScissor.y1)};
  }
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return;
  GLbitfield ulBits = 0;
  if (eTarget & GFX_COLOR_BUFFER) {
    GLfloat af[4];
    ColorToFloats(col, af);
    glClearColor(af[0], af[1], af[2], af[3]);
    ulBits |= GL_COLOR_BUFFER_BIT;
  }
  if ((eTarget & GFX_DEPTH_BUFFER) && _pgcCurrent->gc_uiDepth != 0) {
    glClearDepth(std::isfinite(fDepth) ? std::clamp(fDepth, 0.0f, 1.0f) : 1.0);
    glDepthMask(GL_TRUE);
    ulBits |= GL_DEPTH_BUFFER_BIT;
  }
  if ((eTarget & GFX_STENCIL_BUFFER) && _pgcCurrent->gc_uiDepth != 0) {
    glClearStencil(ubStencil);
    ulBits |= GL_STENCIL_BUFFER_BIT;
  }
  glScissor(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
  glClear(ulBits);
  glDepthMask(_gfx_bDepthWrite ? GL_TRUE : GL_FALSE);
  ApplyScissor();
  OGL_CHECK();
}

void _gfxClear(GfxTarget eTarget, COLOR col, FLOAT fDepth, UBYTE ubStencil) {
  ClearBox(eTarget, _boxPhysical, col, fDepth, ubStencil);
}
void _gfxClearRect(GfxTarget eTarget, SLONG x, SLONG y, SLONG w, SLONG h, COLOR col, FLOAT fDepth,
               UBYTE ubStencil) {
  if (w <= 0 || h <= 0) return;
  const SQUAD x0 = SQUAD(_boxLogical.x0) + x, y0 = SQUAD(_boxLogical.y0) + y;
  auto clampL = [](SQUAD v) { return SLONG(std::clamp(v, SQUAD(-0x7FFFFFFF), SQUAD(0x7FFFFFFF))); };
  ClearBox(eTarget, {clampL(x0), clampL(y0), clampL(x0 + w), clampL(y0 + h)}, col, fDepth, ubStencil);
}
void _gfxScissor(SLONG x, SLONG y, SLONG w, SLONG h) {
  if (w < 0 || h < 0) {
    _gfx_boxScissor = Box2l::Empty();
  } else {
    auto clampL = [](SQUAD v) { return SLONG(std::clamp(v, SQUAD(-0x7FFFFFFF), SQUAD(0x7FFFFFFF))); };
    const SQUAD x0 = SQUAD(_boxLogical.x0) + x, y0 = SQUAD(_boxLogical.y0) + y;
    _gfx_boxScissor = {clampL(x0), clampL(y0), clampL(x0 + w), clampL(y0 + h)};
  }
  if (Started()) ApplyScissor();
  OGL_CHECK();
}
// The monitor's ramp on a display (the flag is set only there); nothing without one.
void _gfxGammaRampTable(const UWORD* puw) {
  if (_bX11 && puw != nullptr) cdsSetGammaRamp(puw);
}

// Queries count the samples that pass between begin and end; one is open at a time.
void _gfxIssueQueryEnd(SLONG iQuery);
void _gfxIssueQueryBegin(SLONG iQuery) {
  if (!Started()) return;
  if (_iOpenQuery >= 0) _gfxIssueQueryEnd(_iOpenQuery);
  GLuint& ui = _mapQueries[iQuery];
  if (ui == 0) glGenQueries(1, &ui);
  glBeginQuery(GL_SAMPLES_PASSED, ui);
  _iOpenQuery = iQuery;
  OGL_CHECK();
}
void _gfxIssueQueryEnd(SLONG iQuery) {
  if (!Started() || _iOpenQuery != iQuery || _iOpenQuery < 0) return;
  glEndQuery(GL_SAMPLES_PASSED);
  _iOpenQuery = -1;
  OGL_CHECK();
}
BOOL _gfxGetQueryResult(SLONG iQuery, SLONG& slVisible, BOOL bWait) {
  slVisible = 0;
  auto it = _mapQueries.find(iQuery);
  // A slot never issued, or one still open, has counted nothing yet.
  if (!Started() || it == _mapQueries.end() || iQuery == _iOpenQuery || !glIsQuery(it->second)) return TRUE;
  if (!bWait) {
    GLuint uiAvailable = 0;
    glGetQueryObjectuiv(it->second, GL_QUERY_RESULT_AVAILABLE, &uiAvailable);
    if (!uiAvailable) return FALSE;
  }
  GLuint uiCount = 0;
  glGetQueryObjectuiv(it->second, GL_QUERY_RESULT, &uiCount);
  slVisible = SLONG(std::min(uiCount, GLuint(0x7FFFFFFF)));
  OGL_CHECK();
  return TRUE;
}
void _gfxReleaseQuery(SLONG iQuery) {
  if (!Started()) return;
  if (_iOpenQuery == iQuery) _gfxIssueQueryEnd(iQuery);
  auto it = _mapQueries.find(iQuery);
  if (it == _mapQueries.end()) return;
  glDeleteQueries(1, &it->second);
  _mapQueries.erase(it);
  OGL_CHECK();
}

// A cube map has height and depth 0 and faces of width × width; a depth above 1 makes a volume.
SLONG _gfxCreateTexture(SLONG slWidth, SLONG slHeight, SLONG slDepth, BOOL bMipmaps, GfxColorFormat eFormat) {
  if (!Started()) return 0;
  const bool bCube = slHeight == 0 && slDepth == 0;
  const bool bVolume = !bCube && slDepth > 1;
  const SLONG h = bCube ? slWidth : slHeight;
  const SLONG d = bCube ? 1 : slDepth;
  const GLint iMax = bCube ? _iMaxCubeSize : bVolume ? _iMax3DSize : _iMaxTextureSize;
  const GLint iInternal = InternalFormat(eFormat);
  // S3TC blocks make 2D textures and cube maps only.
  const bool bDXT = IsDXT(eFormat);
  if (slWidth <= 0 || h <= 0 || d <= 0 || slWidth > iMax || h > iMax || (bVolume && d > _iMax3DSize) ||
      iInternal == 0 || (bDXT && bVolume) || (eFormat == GFX_YUV && (bCube || bVolume))) {
    return 0;
  }
  GlTexture gt;
  gt.gt_eFormat = eFormat;
  gt.gt_eTarget = bCube ? GL_TEXTURE_CUBE_MAP : bVolume ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  gt.gt_slWidth = slWidth;
  gt.gt_slHeight = h;
  gt.gt_slDepth = d;
  gt.gt_ctMips = 1;
  if (bMipmaps) {
    for (SLONG s = std::max({slWidth, h, bVolume ? d : SLONG(1)}); s > 1; s /= 2) gt.gt_ctMips++;
  }
  GLuint uiName = 0;
  glGenTextures(1, &uiName);
  BindForEdit(gt.gt_eTarget, uiName);
  const GLenum ePixels = iInternal == GL_RGBA16F ? GL_RGBA : GL_BGRA;
  const GLenum eType = iInternal == GL_RGBA16F ? GL_FLOAT : GL_UNSIGNED_BYTE;
  glGetError();
  for (INDEX iFace = 0; iFace < (bCube ? 6 : 1); iFace++) {
    SLONG w = slWidth, hh = h, dd = d;
    for (INDEX iMip = 0; iMip < gt.gt_ctMips; iMip++) {
      if (bVolume) {
        glTexImage3D(GL_TEXTURE_3D, iMip, iInternal, w, hh, dd, 0, ePixels, eType, nullptr);
      } else if (bDXT) {
        glCompressedTexImage2D(bCube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + iFace) : GL_TEXTURE_2D, iMip,
                               GLenum(iInternal), w, hh, 0, GLsizei(LevelBytes(w, hh, eFormat)), nullptr);
      } else {
        glTexImage2D(bCube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + iFace) : GL_TEXTURE_2D, iMip, iInternal,
                     w, hh, 0, ePixels, eType, nullptr);
      }
      w = std::max(w / 2, SLONG(1));
      hh = std::max(hh / 2, SLONG(1));
      dd = std::max(dd / 2, SLONG(1));
    }
  }
  glTexParameteri(gt.gt_eTarget, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(gt.gt_eTarget, GL_TEXTURE_MAX_LEVEL, gt.gt_ctMips - 1);
  // Out of memory in the driver: no texture.
  if (glGetError() == GL_OUT_OF_MEMORY) {
    glDeleteTextures(1, &uiName);
    RestoreUnit0();
    return 0;
  }
  RestoreUnit0();
  _mapTextures[uiName] = gt;
  const SLONG iSlot = _gfxFindEmptyTextureSlot();
  const bool bPow2 = (slWidth & (slWidth - 1)) == 0 && (h & (h - 1)) == 0 && (d & (d - 1)) == 0;
  _gfx_atpTextures[iSlot].Init(uiName, slWidth, h, d, eFormat, bMipmaps, !bPow2, bCube, FALSE);
  OGL_CHECK();
  return iSlot + 1;
}

void _gfxDeleteTexture(SLONG hTexture) {
  if (hTexture < 1 || hTexture > _gfx_atpTextures.Count()) return;
  const GLuint uiName = GLuint(_gfx_atpTextures[hTexture - 1].tp_ulAPIID);
  if (uiName == 0) return;
  if (Started() && _mapTextures.erase(uiName) > 0) glDeleteTextures(1, &uiName);
  _gfx_atpTextures[hTexture - 1].Clear();
  _gfxCompactTextureSlots();
  for (SLONG& h : _gfx_ahCurrentTexture) {
    if (h == hTexture) h = 0;
  }
  OGL_CHECK();
}

void _gfxBindTexture(SLONG iUnit, SLONG hTexture) {
  if (iUnit < 0 || iUnit >= GFX_TEXTURE_UNITS) return;
  _gfx_ahCurrentTexture[iUnit] = hTexture;
  if (!Started() || iUnit >= gfx_ctTextureUnits) return;
  glActiveTexture(GLenum(GL_TEXTURE0 + iUnit));
  GLuint uiName = 0;
  GlTexture* pgt = TextureOfHandle(hTexture, &uiName);
  if (pgt != nullptr) {
    if (_aeBoundTarget[iUnit] != 0 && _aeBoundTarget[iUnit] != pgt->gt_eTarget) {
      glBindTexture(_aeBoundTarget[iUnit], 0);
    }
    glBindTexture(pgt->gt_eTarget, uiName);
    _aeBoundTarget[iUnit] = pgt->gt_eTarget;
    ApplyBaseLevel(iUnit, *pgt);
  } else if (_aeBoundTarget[iUnit] != 0) {
    glBindTexture(_aeBoundTarget[iUnit], 0);
    _aeBoundTarget[iUnit] = 0;
  }
  OGL_CHECK();
}
void _gfxTextureWrapping(SLONG iUnit, GfxTexWrap eU, GfxTexWrap eV, GfxTexWrap eW) {
  if (iUnit < 0 || iUnit >= GFX_TEXTURE_UNITS) return;
  _gfx_atpGlobalTexParams[iUnit].tp_ubWrapU = UBYTE(eU);
  _gfx_atpGlobalTexParams[iUnit].tp_ubWrapV = UBYTE(eV);
  _gfx_atpGlobalTexParams[iUnit].tp_ubWrapW = UBYTE(eW);
  if (Started() && iUnit < gfx_ctTextureUnits) ApplySampler(iUnit);
  OGL_CHECK();
}
void _gfxTextureFiltering(SLONG iUnit, GfxTexFilter eFilter, SLONG slAnisotropy, FLOAT fLODBias) {
  if (iUnit < 0 || iUnit >= GFX_TEXTURE_UNITS) return;
  _gfx_atpGlobalTexParams[iUnit].tp_ubFilter = UBYTE(eFilter);
  _gfx_atpGlobalTexParams[iUnit].tp_ubAnisotropy = UBYTE(std::clamp(slAnisotropy, SLONG(0), SLONG(255)));
  gfx_afTextureLODBias[iUnit] = fLODBias;
  if (Started() && iUnit < gfx_ctTextureUnits) ApplySampler(iUnit);
  OGL_CHECK();
}
void _gfxTextureBorderColor(SLONG iUnit, COLOR col) {
  if (iUnit < 0 || iUnit >= GFX_TEXTURE_UNITS) return;
  _gfx_atpGlobalTexParams[iUnit].tp_colBorder = col;
  if (Started() && iUnit < gfx_ctTextureUnits) ApplySampler(iUnit);
  OGL_CHECK();
}
void _gfxTextureBaseMipmap(SLONG iUnit, SLONG iMip) {
  if (iUnit < 0 || iUnit >= GFX_TEXTURE_UNITS) return;
  _gfx_atpGlobalTexParams[iUnit].tp_ubBaseMip = UBYTE(std::clamp(iMip, SLONG(0), SLONG(15)));
  if (!Started() || iUnit >= gfx_ctTextureUnits) return;
  GlTexture* pgt = TextureOfHandle(_gfx_ahCurrentTexture[iUnit]);
  if (pgt != nullptr) {
    glActiveTexture(GLenum(GL_TEXTURE0 + iUnit));
    ApplyBaseLevel(iUnit, *pgt);
  }
  OGL_CHECK();
}

// Colour words of level 0 of one face of data: DXT blocks decoded, other formats read texel by
// texel.
void ReadLevel0(const UBYTE* pub, GfxColorFormat eData, SLONG w, SLONG h, SLONG d, std::vector<ULONG>& aul) {
  aul.resize(size_t(w) * size_t(h) * size_t(d));
  if (IsDXT(eData)) {
    dxtDecompress(pub, aul.data(), w, h, eData);
  } else {
    for (size_t i = 0; i < aul.size(); i++) aul[i] = ReadTexel(pub, eData, SQUAD(i));
  }
}

// Fills the faces iFace0..iFace1 (the layer gives one face, twice), each face's data being its
// chain of the texture's levels one after another, as texGetMipmapOffset lays them out. DXT data
// for a texture of its own format goes in as blocks, level by level; DXT data for another
// format is decoded level by level; other data is read at level 0 and its lower levels are the
// software back-end's 2 x 2 box averages. A DXT texture given colours compresses them with the
// engine's encoder (fast mode) for its whole chain. Nothing is read past the face's chain.
void _gfxUploadTexture(SLONG hTexture, const UBYTE* pubPixels, GfxColorFormat eFormat, SLONG, SLONG, SLONG iFace0,
                   SLONG iFace1) {
  GLuint uiName = 0;
  GlTexture* pgt = TextureOfHandle(hTexture, &uiName);
  // A YV12 frame (a movie's, into a GFX_YUV texture): converted into 32-bit pixels as the
  // graphics layer converts YV12, level 0 of a flat texture, the lower levels averaged.
  if (Started() && pgt != nullptr && pubPixels != nullptr && eFormat == GFX_YV12 &&
      pgt->gt_eTarget == GL_TEXTURE_2D) {
    SLONG w = pgt->gt_slWidth, h = pgt->gt_slHeight;
    std::vector<ULONG> aulLevel(size_t(w) * size_t(h), 0), aulNext;
    bmpConvertFormat(pubPixels, reinterpret_cast<UBYTE*>(aulLevel.data()), w, h, GFX_YV12, GFX_RGBA8);
    // Converted pixels are opaque: a frame the conversion refused leaves the picture as it was.
    if ((aulLevel[0] >> 24) == 0) return;
    BindForEdit(GL_TEXTURE_2D, uiName);
    for (INDEX iMip = 0; iMip < pgt->gt_ctMips; iMip++) {
      glTexSubImage2D(GL_TEXTURE_2D, iMip, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, aulLevel.data());
      if (iMip + 1 < pgt->gt_ctMips) {
        BuildMip(aulLevel, w, h, aulNext);
        aulLevel.swap(aulNext);
      }
      w = Half(w);
      h = Half(h);
    }
    RestoreUnit0();
    OGL_CHECK();
    return;
  }
  if (!Started() || pgt == nullptr || pubPixels == nullptr || (!IsUncompressed(eFormat) && !IsDXT(eFormat))) {
    return;
  }
  const bool bCube = pgt->gt_eTarget == GL_TEXTURE_CUBE_MAP;
  const bool bVolume = pgt->gt_eTarget == GL_TEXTURE_3D;
  const SLONG w0 = pgt->gt_slWidth, h0 = pgt->gt_slHeight, d0 = pgt->gt_slDepth;
  const GfxColorFormat eTexture = pgt->gt_eFormat;
  // Volume data is read at level 0 only, as colour words.
  if (bVolume && IsDXT(eFormat)) return;
  const SQUAD sqFace =
      bVolume ? LevelBytes(w0, h0, eFormat) * d0 : ChainBytes(w0, h0, pgt->gt_ctMips, eFormat);
  iFace0 = std::max(iFace0, SLONG(0));
  iFace1 = std::min(iFace1, SLONG(bCube ? 5 : 0));
  BindForEdit(pgt->gt_eTarget, uiName);
  std::vector<ULONG> aulLevel, aulNext;
  for (SLONG iFace = iFace0; iFace <= iFace1; iFace++) {
    const UBYTE* pub = pubPixels + (iFace - iFace0) * sqFace;
    if (bVolume) {
      // Volume textures: level 0 only, the lower levels from the driver.
      ReadLevel0(pub, eFormat, w0, h0, d0, aulLevel);
      glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, w0, h0, d0, GL_BGRA, GL_UNSIGNED_BYTE, aulLevel.data());
      if (pgt->gt_ctMips > 1) glGenerateMipmap(GL_TEXTURE_3D);
      continue;
    }
    const GLenum eImage = bCube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + iFace) : GL_TEXTURE_2D;
    if (IsDXT(eTexture) && eFormat == eTexture) {
      SLONG w = w0, h = h0;
      for (INDEX iMip = 0; iMip < pgt->gt_ctMips; iMip++, w = Half(w), h = Half(h)) {
        const SQUAD sqLevel = LevelBytes(w, h, eFormat);
        glCompressedTexImage2D(eImage, iMip, GLenum(InternalFormat(eTexture)), w, h, 0, GLsizei(sqLevel),
                               pub);
        pub += sqLevel;
      }
      continue;
    }
    if (IsDXT(eTexture)) {
      // Colours of the whole chain down to 1 x 1 (the encoder writes every level), then blocks.
      const INDEX ctLevels = FullChainLevels(w0, h0);
      std::vector<ULONG> aulChain;
      SLONG w = w0, h = h0, wAbove = w0, hAbove = h0;
      for (INDEX iMip = 0; iMip < ctLevels; iMip++) {
        // Levels the data holds as blocks are decoded; the others average the level above.
        if (iMip == 0 || (IsDXT(eFormat) && iMip < pgt->gt_ctMips)) {
          ReadLevel0(pub, eFormat, w, h, 1, aulLevel);
          if (IsDXT(eFormat)) pub += LevelBytes(w, h, eFormat);
        } else {
          BuildMip(aulLevel, wAbove, hAbove, aulNext);
          aulLevel.swap(aulNext);
        }
        aulChain.insert(aulChain.end(), aulLevel.begin(), aulLevel.end());
        wAbove = w;
        hAbove = h;
        w = Half(w);
        h = Half(h);
      }
      std::vector<UBYTE> aubBlocks(size_t(ChainBytes(w0, h0, ctLevels, eTexture)));
      if (!dxtCompressChain(aulChain.data(), aubBlocks.data(), w0, h0, eTexture, TRUE)) continue;
      const UBYTE* pubBlocks = aubBlocks.data();
      w = w0;
      h = h0;
      for (INDEX iMip = 0; iMip < pgt->gt_ctMips; iMip++, w = Half(w), h = Half(h)) {
        const SQUAD sqLevel = LevelBytes(w, h, eTexture);
        glCompressedTexImage2D(eImage, iMip, GLenum(InternalFormat(eTexture)), w, h, 0, GLsizei(sqLevel),
                               pubBlocks);
        pubBlocks += sqLevel;
      }
      continue;
    }
    SLONG w = w0, h = h0;
    for (INDEX iMip = 0; iMip < pgt->gt_ctMips; iMip++) {
      if (iMip == 0 || IsDXT(eFormat)) ReadLevel0(pub, eFormat, w, h, 1, aulLevel);
      glTexSubImage2D(eImage, iMip, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, aulLevel.data());
      if (IsDXT(eFormat)) pub += LevelBytes(w, h, eFormat);
      if (iMip + 1 < pgt->gt_ctMips && !IsDXT(eFormat)) {
        BuildMip(aulLevel, w, h, aulNext);
        aulLevel.swap(aulNext);
      }
      w = Half(w);
      h = Half(h);
    }
  }
  RestoreUnit0();
  OGL_CHECK();
}

// The chain of 32-bit levels the layer made (level 0 first, down to 1 x 1) into the blocks of
// every level, by the engine's encoder: exactly the chain's bytes, nothing for other formats.
void _gfxCompressDXT(ULONG* pulChain, UBYTE* pubOutput, SLONG slWidth, SLONG slHeight, BOOL bFast,
                 GfxColorFormat eFormat) {
  dxtCompressChain(pulChain, pubOutput, slWidth, slHeight, eFormat, bFast);
}

// The vertex inputs an ARB vertex program reads ("vertex.attrib[N]", and "vertex.position" as
// input 0), as a mask of bits N.
ULONG InputsRead(const char* strARB) {
  ULONG ulMask = 0;
  for (const char* pch = std::strstr(strARB, "vertex.attrib["); pch != nullptr;
       pch = std::strstr(pch + 1, "vertex.attrib[")) {
    const char* pchNumber = pch + std::strlen("vertex.attrib[");
    INDEX i = 0, ctDigits = 0;
    for (; ctDigits < 3 && pchNumber[ctDigits] >= '0' && pchNumber[ctDigits] <= '9'; ctDigits++) {
      i = i * 10 + (pchNumber[ctDigits] - '0');
    }
    if (ctDigits > 0 && i < MAX_INPUTS) ulMask |= 1u << i;
  }
  if (std::strstr(strARB, "vertex.position") != nullptr) ulMask |= 1;
  return ulMask;
}

// Programs: the translator's ARB text given to the driver; a text the translator rejects, or
// one of the other kind, never reaches it. Word 0 of the slot is the program object.
SLONG _gfxCreateProgram(const char* strProgram, BOOL bVertex) {
  if (!Started() || strProgram == nullptr) return 0;
  ULONG ulFlags = 0;
  const CString strARB = gfuParseShaderProgram(GFX_API_OGL, strProgram, ulFlags);
  if (gfx_bOutputGPUPrograms) {
    conLogF("GPU program:\n%1\nfor OpenGL:\n%2\n", strProgram, strARB.c_str());
  }
  const char* strHead = bVertex ? "!!ARBvp" : "!!ARBfp";
  if (std::strncmp(strARB.c_str(), strHead, 7) != 0) {
    conErrorF("OpenGL: the %1 program cannot be translated:\n%2\n", bVertex ? "vertex" : "pixel", strProgram);
    _slLastProgramErrorPosition = 0;
    _strLastProgramError = "not translated";
    _ctRejectedPrograms++;
    return 0;
  }
  const GLenum eTarget = bVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
  GLuint uiProgram = 0;
  glGenProgramsARB(1, &uiProgram);
  glBindProgramARB(eTarget, uiProgram);
  glGetError();
  glProgramStringARB(eTarget, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(strARB.Length()), strARB.c_str());
  const GLenum eError = glGetError();
  GLint iPosition = -1;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &iPosition);
  const GLubyte* pubError = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  _slLastProgramErrorPosition = iPosition;
  _strLastProgramError = pubError != nullptr ? reinterpret_cast<const char*>(pubError) : "";
  // Back to the bound program of this kind.
  const SLONG hBound = bVertex ? _gfx_hCurrentVertexProgram : _gfx_hCurrentPixelProgram;
  const GLuint uiBound = hBound >= 1 && hBound <= _gfx_avppPrograms.Count()
                             ? GLuint(_gfx_avppPrograms[hBound - 1].vpp_aulWords[0])
                             : 0;
  glBindProgramARB(eTarget, uiBound);
  if (eError != GL_NO_ERROR || iPosition != -1) {
    conErrorF("OpenGL: the driver rejects the %1 program at %2: %3\n%4\n", bVertex ? "vertex" : "pixel",
              iPosition, _strLastProgramError.c_str(), strARB.c_str());
    glDeleteProgramsARB(1, &uiProgram);
    _ctRejectedPrograms++;
    return 0;
  }
  const SLONG iSlot = _gfxFindEmptyProgramSlot();
  VexPixProgram& vpp = _gfx_avppPrograms[iSlot];
  vpp.vpp_aulWords[0] = uiProgram;
  vpp.vpp_aulWords[1] = bVertex ? InputsRead(strARB.c_str()) : 0;
  vpp.vpp_aulWords[2] = bVertex ? 0 : VPP_PIXELPROGRAM;
  OGL_CHECK();
  return iSlot + 1;
}
void _gfxReleaseProgram(VexPixProgram& vpp, BOOL) {
  const GLuint ui = GLuint(vpp.vpp_aulWords[0]);
  if (Started() && ui != 0) glDeleteProgramsARB(1, &ui);
  vpp = VexPixProgram();
  OGL_CHECK();
}
void BindProgram(SLONG h, bool bVertex) {
  (bVertex ? _gfx_hCurrentVertexProgram : _gfx_hCurrentPixelProgram) = h;
  if (bVertex) {
    _gfx_uqCurrentVertexProgramInputMask =
        h >= 1 && h <= _gfx_avppPrograms.Count() ? _gfx_avppPrograms[h - 1].vpp_aulWords[1] : 0;
  }
  if (!Started()) return;
  const GLenum eTarget = bVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
  const GLuint ui =
      h >= 1 && h <= _gfx_avppPrograms.Count() ? GLuint(_gfx_avppPrograms[h - 1].vpp_aulWords[0]) : 0;
  if (ui != 0) {
    glBindProgramARB(eTarget, ui);
    glEnable(eTarget);
  } else {
    glBindProgramARB(eTarget, 0);
    glDisable(eTarget);
  }
  OGL_CHECK();
}
void _gfxBindVertexProgram(SLONG h) { BindProgram(h, true); }
void _gfxBindPixelProgram(SLONG h) { BindProgram(h, false); }
void ProgramConstants(bool bVertex, SLONG iFirst, SLONG ct, const FLOAT* pf) {
  std::vector<Vector4f>& av = bVertex ? _avVertexConstants : _avPixelConstants;
  if (!Started() || pf == nullptr || iFirst < 0 || ct <= 0 || SQUAD(iFirst) + ct > SQUAD(av.size())) return;
  std::memcpy(&av[size_t(iFirst)], pf, size_t(ct) * 16);
  glProgramEnvParameters4fvEXT(bVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB, GLuint(iFirst), ct,
                               pf);
  OGL_CHECK();
}
void _gfxVertexProgramConstants(SLONG iFirst, SLONG ct, const FLOAT* pf) {
  ProgramConstants(true, iFirst, ct, pf);
}
void _gfxPixelProgramConstants(SLONG iFirst, SLONG ct, const FLOAT* pf) {
  ProgramConstants(false, iFirst, ct, pf);
}
// The constants last set: GFX_VERTEX_PROGRAM or GFX_PIXEL_PROGRAM, first register, count, and
// four floats per register out.
void gfxGetConstantRegisters(GfxStatus eStatus, SLONG iFirst, SLONG ct, void* pvOut) {
  const std::vector<Vector4f>* pav = eStatus == GFX_VERTEX_PROGRAM  ? &_avVertexConstants
                                     : eStatus == GFX_PIXEL_PROGRAM ? &_avPixelConstants
                                                                    : nullptr;
  if (pav == nullptr || pvOut == nullptr || iFirst < 0 || ct <= 0 || SQUAD(iFirst) + ct > SQUAD(pav->size()))
    return;
  std::memcpy(pvOut, &(*pav)[size_t(iFirst)], size_t(ct) * 16);
}

// Static buffers are buffer objects; uploads and mappings go through the copy-write binding so
// that they leave the vertex and index bindings alone.
ULONG _gfxCreateStaticVertexBuffer(SLONG slBytes, SLONG, const void* pv) {
  // No buffer object: the layer keeps the buffer in system memory.
  if (!Started() || slBytes < 1 || gfx_bNoStaticGeometry) return 0;
  GLuint ui = 0;
  glGenBuffers(1, &ui);
  glBindBuffer(GL_COPY_WRITE_BUFFER, ui);
  glGetError();
  glBufferData(GL_COPY_WRITE_BUFFER, slBytes, pv, GL_STATIC_DRAW);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteBuffers(1, &ui);
    return 0;  // the layer keeps the buffer in system memory
  }
  _mapBuffers[ui].gb_slSize = slBytes;
  return ui;
}
void _gfxReleaseStaticVertexBuffer(ULONG ulID, BOOL) {
  auto it = _mapBuffers.find(GLuint(ulID));
  if (!Started() || it == _mapBuffers.end()) return;
  const GLuint ui = it->first;
  if (it->second.gb_pubMapped != nullptr) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, ui);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  }
  glDeleteBuffers(1, &ui);
  if (_uiIndexBuffer == ui) {
    _uiIndexBuffer = 0;
    _sqIndexCount = 0;
  }
  for (GlInput& gi : _agiInputs) {
    if (gi.gi_uiBuffer == ui) gi = GlInput();
  }
  _mapBuffers.erase(it);
  OGL_CHECK();
}
void _gfxLoadStaticVertexBuffer(ULONG ulID, BOOL, const void* pv, SLONG slBytes, SLONG slOffset) {
  auto it = _mapBuffers.find(GLuint(ulID));
  if (!Started() || it == _mapBuffers.end() || pv == nullptr || slBytes <= 0 || slOffset < 0 ||
      SQUAD(slOffset) + slBytes > it->second.gb_slSize) {
    return;
  }
  if (it->second.gb_pubMapped != nullptr) {
    std::memcpy(it->second.gb_pubMapped + slOffset, pv, size_t(slBytes));
    return;
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, it->first);
  glBufferSubData(GL_COPY_WRITE_BUFFER, slOffset, slBytes, pv);
  OGL_CHECK();
}
// The first lock maps the whole buffer with the access asked; nested locks reuse the mapping.
void* _gfxLockStaticVertexBuffer(ULONG ulID, BOOL, GfxAccessType eAccess, SLONG slBytes, SLONG slOffset) {
  auto it = _mapBuffers.find(GLuint(ulID));
  if (!Started() || it == _mapBuffers.end() || slOffset < 0 || slBytes < 0 ||
      SQUAD(slOffset) + slBytes > it->second.gb_slSize) {
    return nullptr;
  }
  GlBuffer& gb = it->second;
  if (gb.gb_pubMapped == nullptr) {
    const GLbitfield ulAccess = eAccess == GFX_READONLY    ? GL_MAP_READ_BIT
                                : eAccess == GFX_WRITEONLY ? GL_MAP_WRITE_BIT
                                                           : GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
    glBindBuffer(GL_COPY_WRITE_BUFFER, it->first);
    gb.gb_pubMapped = static_cast<UBYTE*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, gb.gb_slSize, ulAccess));
    OGL_CHECK();
    if (gb.gb_pubMapped == nullptr) return nullptr;
  }
  return gb.gb_pubMapped + slOffset;
}
void _gfxUnlockStaticVertexBuffer(ULONG ulID, BOOL, SLONG ctLocks) {
  auto it = _mapBuffers.find(GLuint(ulID));
  if (!Started() || it == _mapBuffers.end() || it->second.gb_pubMapped == nullptr || ctLocks > 1) return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, it->first);
  glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  it->second.gb_pubMapped = nullptr;
  OGL_CHECK();
}

void _gfxUnbindVertexBuffers() {
  for (GlInput& gi : _agiInputs) gi = GlInput();
  _pvIndices = nullptr;
  _uiIndexBuffer = 0;
  _sqIndexCount = 0;
}
void _gfxUnbindVertexBuffer(SLONG iInput) {
  if (iInput >= 0 && iInput < MAX_INPUTS) _agiInputs[iInput] = GlInput();
}
const VertexBuffer* BufferOf(SLONG hBuffer) {
  if (hBuffer < 1 || hBuffer > _gfx_avbVertexBuffers.Count()) return nullptr;
  const VertexBuffer& vb = _gfx_avbVertexBuffers[hBuffer - 1];
  return vb.vb_slSize > 0 ? &vb : nullptr;
}
void _gfxBindVertexBuffer(SLONG iInput, SLONG hBuffer, GfxUsageType eType, SLONG slOffset, SLONG,
                      SLONG slStride) {
  if (iInput < 0 || iInput >= MAX_INPUTS) return;
  _agiInputs[iInput] = GlInput();
  const VertexBuffer* pvb = BufferOf(hBuffer);
  if (pvb == nullptr || slOffset < 0 || slOffset >= pvb->vb_slSize) return;
  GlInput& gi = _agiInputs[iInput];
  if (pvb->IsStatic()) {
    if (_mapBuffers.find(GLuint(pvb->vb_ulID)) == _mapBuffers.end()) return;
    gi.gi_uiBuffer = GLuint(pvb->vb_ulID);
    gi.gi_pv = reinterpret_cast<const void*>(uintptr_t(slOffset));
  } else {
    if (pvb->vb_pvData == nullptr) return;
    gi.gi_pv = static_cast<const UBYTE*>(pvb->vb_pvData) + slOffset;
  }
  gi.gi_eType = eType;
  gi.gi_slStride = slStride;
  gi.gi_bBound = true;
}
void _gfxBindVertexArray(SLONG iInput, const void* pv, GfxUsageType eType, SLONG, SLONG slStride) {
  if (iInput < 0 || iInput >= MAX_INPUTS) return;
  _agiInputs[iInput] = GlInput();
  if (pv == nullptr) return;
  _agiInputs[iInput] = {pv, 0, eType, slStride, true};
}
SLONG IndexSize(GfxUsageType e) { return e == GFX_ULONG ? 4 : 2; }
void _gfxIndexBuffer(SLONG hBuffer, SLONG slOffset, SLONG) {
  _pvIndices = nullptr;
  _uiIndexBuffer = 0;
  _sqIndexCount = 0;
  _sqIndexOffset = 0;
  const VertexBuffer* pvb = BufferOf(hBuffer);
  if (pvb == nullptr) return;
  _eIndexType = (pvb->vb_ubType & VB_INDEXMASK) == GFX_INDEX32 ? GFX_ULONG : GFX_UWORD;
  const SQUAD sqCount = pvb->vb_slSize / IndexSize(_eIndexType);
  const SQUAD sqOffset = std::clamp(SQUAD(slOffset), SQUAD(0), sqCount);
  if (pvb->IsStatic()) {
    if (_mapBuffers.find(GLuint(pvb->vb_ulID)) == _mapBuffers.end()) return;
    _uiIndexBuffer = GLuint(pvb->vb_ulID);
    _sqIndexOffset = sqOffset;
  } else {
    if (pvb->vb_pvData == nullptr) return;
    _pvIndices = static_cast<const UBYTE*>(pvb->vb_pvData) + sqOffset * IndexSize(_eIndexType);
  }
  _sqIndexCount = sqCount - sqOffset;
}
void _gfxIndexArray(const void* pv, SLONG ctIndices, GfxUsageType eType) {
  _uiIndexBuffer = 0;
  _pvIndices = pv;
  _sqIndexCount = pv != nullptr ? std::max(ctIndices, SLONG(0)) : 0;
  _eIndexType = eType == GFX_ULONG ? GFX_ULONG : GFX_UWORD;
}

SLONG VerticesOf(GfxPrimitive ePrim, SLONG ctPrimitives) {
  if (ePrim < GFX_PRIM_MIN || ePrim > GFX_PRIM_MAX || ctPrimitives <= 0) return 0;
  const SQUAD sq = SQUAD(_gfx_aiPrimSize[ePrim - GFX_PRIM_MIN][0]) * ctPrimitives +
                   _gfx_aiPrimSize[ePrim - GFX_PRIM_MIN][1];
  return sq > 0x7FFFFFF ? 0 : SLONG(sq);
}

// Gives the bound inputs to GL for one draw; false without a position. With a vertex program
// bound only the inputs it reads are enabled: an array left bound by an earlier draw may point
// at memory that is gone.
bool PrepareInputs() {
  if (_pgcCurrent == nullptr || !_agiInputs[0].gi_bBound) return false;
  const bool bProgram = _gfx_hCurrentVertexProgram != 0;
  const ULONG ulRead = bProgram ? ULONG(_gfx_uqCurrentVertexProgramInputMask) | 1u : 0xFFFFFFFFu;
  if (bProgram) _gfx_uqLastVertexProgramInputMask = _gfx_uqCurrentVertexProgramInputMask;
  for (INDEX i = 0; i < MAX_INPUTS && i < _iMaxAttribs; i++) {
    const GlInput& gi = _agiInputs[i];
    GLint ct;
    GLenum eType;
    GLboolean bNormalized;
    if (!gi.gi_bBound || !(ulRead & (1u << i)) || !GlElement(gi.gi_eType, ct, eType, bNormalized)) {
      glDisableVertexAttribArray(GLuint(i));
      if (i == 0) return false;
      continue;
    }
    glBindBuffer(GL_ARRAY_BUFFER, gi.gi_uiBuffer);
    glVertexAttribPointer(GLuint(i), ct, eType, bNormalized, std::max(gi.gi_slStride, SLONG(0)), gi.gi_pv);
    glEnableVertexAttribArray(GLuint(i));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  return true;
}

// Draws primitives given by their vertex numbers as lists, as the software back-end cuts them:
// strips, fans and quads into triangles, line strips into lines. Primitives that name a vertex
// outside first .. first + count are dropped, so that no draw reads past the caller's arrays.
std::vector<GLuint> _auiList;
void DrawPrimitives(GfxPrimitive ePrim, const std::vector<ULONG>& aulV, SLONG ctVertices, SLONG iFirst) {
  const size_t ct = aulV.size();
  std::vector<GLuint>& aul = _auiList;
  aul.clear();
  GLenum eMode = GL_TRIANGLES;
  INDEX ctPer = 3;
  switch (ePrim) {
    case GFX_TRIANGLES:
      aul.assign(aulV.begin(), aulV.begin() + SQUAD(ct / 3 * 3));
      break;
    case GFX_TRISTRIP:
      for (size_t i = 2; i < ct; i++) {
        if (i % 2 == 0) {
          aul.insert(aul.end(), {aulV[i - 2], aulV[i - 1], aulV[i]});
        } else {
          aul.insert(aul.end(), {aulV[i - 1], aulV[i - 2], aulV[i]});
        }
      }
      break;
    case GFX_TRIFAN:
      for (size_t i = 2; i < ct; i++) aul.insert(aul.end(), {aulV[0], aulV[i - 1], aulV[i]});
      break;
    case GFX_QUADS:
      for (size_t i = 0; i + 3 < ct; i += 4) {
        aul.insert(aul.end(), {aulV[i], aulV[i + 1], aulV[i + 2], aulV[i], aulV[i + 2], aulV[i + 3]});
      }
      break;
    case GFX_LINES:
      eMode = GL_LINES;
      ctPer = 2;
      aul.assign(aulV.begin(), aulV.begin() + SQUAD(ct / 2 * 2));
      break;
    case GFX_LINESTRIP:
      eMode = GL_LINES;
      ctPer = 2;
      for (size_t i = 1; i < ct; i++) aul.insert(aul.end(), {aulV[i - 1], aulV[i]});
      break;
    case GFX_POINTS:
      eMode = GL_POINTS;
      ctPer = 1;
      aul.assign(aulV.begin(), aulV.end());
      break;
    default:
      return;
  }
  // Keep only the primitives inside the vertex range.
  size_t iOut = 0;
  for (size_t i = 0; i + size_t(ctPer) <= aul.size(); i += size_t(ctPer)) {
    bool bIn = true;
    for (INDEX k = 0; k < ctPer; k++) {
      const SQUAD v = aul[i + size_t(k)];
      bIn = bIn && v >= iFirst && v < SQUAD(iFirst) + ctVertices;
    }
    if (bIn) {
      for (INDEX k = 0; k < ctPer; k++) aul[iOut++] = aul[i + size_t(k)];
    }
  }
  aul.resize(iOut);
  if (!aul.empty()) {
    glDrawElements(eMode, GLsizei(aul.size()), GL_UNSIGNED_INT, aul.data());
  }
  if (eMode == GL_TRIANGLES) gfx_ctTriangles += SLONG(aul.size() / 3);
  gfx_ctVertices += ctVertices;
  OGL_CHECK();
}

std::vector<ULONG> _aulVertices;
void _gfxDrawVertices(GfxPrimitive ePrim, SLONG ctPrimitives, SLONG iFirst) {
  const SLONG ct = VerticesOf(ePrim, ctPrimitives);
  if (!Started() || ct <= 0 || iFirst < 0 || SQUAD(iFirst) + ct > 0x7FFFFFFF || !PrepareInputs()) return;
  _aulVertices.resize(size_t(ct));
  for (SLONG i = 0; i < ct; i++) _aulVertices[size_t(i)] = ULONG(iFirst + i);
  DrawPrimitives(ePrim, _aulVertices, ct, iFirst);
}

void _gfxDrawIndices(GfxPrimitive ePrim, SLONG ctPrimitives, SLONG ctVertices, SLONG iFirst) {
  const SLONG ct = VerticesOf(ePrim, ctPrimitives);
  // Indices past the bound source's count are not read.
  if (!Started() || ct <= 0 || iFirst < 0 || ctVertices <= 0 || SQUAD(iFirst) + ct > _sqIndexCount ||
      (_pvIndices == nullptr && _uiIndexBuffer == 0) || !PrepareInputs()) {
    return;
  }
  const SLONG slSize = IndexSize(_eIndexType);
  std::vector<UBYTE> aubRead;
  const UBYTE* pub = static_cast<const UBYTE*>(_pvIndices);
  auto itMapped = _mapBuffers.find(_uiIndexBuffer);
  if (_uiIndexBuffer != 0 && itMapped != _mapBuffers.end() && itMapped->second.gb_pubMapped != nullptr) {
    // A locked static index buffer: its mapping.
    pub = itMapped->second.gb_pubMapped + (_sqIndexOffset + iFirst) * slSize;
  } else if (_uiIndexBuffer != 0) {
    // A static index buffer is read back, so that its indices are checked like any others.
    aubRead.resize(size_t(ct) * size_t(slSize));
    glBindBuffer(GL_COPY_READ_BUFFER, _uiIndexBuffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr((_sqIndexOffset + iFirst) * slSize),
                       GLsizeiptr(aubRead.size()), aubRead.data());
    pub = aubRead.data();
  } else {
    pub += SQUAD(iFirst) * slSize;
  }
  _aulVertices.resize(size_t(ct));
  for (SLONG i = 0; i < ct; i++) {
    if (slSize == 4) {
      ULONG ul;
      std::memcpy(&ul, pub + SQUAD(i) * 4, 4);
      _aulVertices[size_t(i)] = ul;
    } else {
      UWORD uw;
      std::memcpy(&uw, pub + SQUAD(i) * 2, 2);
      _aulVertices[size_t(i)] = uw;
    }
  }
  DrawPrimitives(ePrim, _aulVertices, ctVertices, 0);
}

// Presenting reads the window canvas back into the frame store, rows from the top.
BOOL _gfxPresent(const CWindowCanvas* pwc, BOOL) {
  GlCanvas* pgc = CanvasOf(pwc);
  if (!Started() || pgc == nullptr) return FALSE;
  const SLONG w = Width(pgc), h = Height(pgc);
  _aulFrame.resize(size_t(w) * size_t(h));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, pgc->gc_uiFramebuffer);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, _aulFrame.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, _pgcCurrent != nullptr ? _pgcCurrent->gc_uiFramebuffer : 0);
  _slFrameWidth = w;
  _slFrameHeight = h;
  _ctFrames++;
  if (_srfWindow != EGL_NO_SURFACE && (pwc->wc_pwndWindow == nullptr || pwc->wc_pwndWindow == _pwndOutput)) {
    // The canvas's rows run from the top in GL's upward rows, the window's from the bottom: the
    // copy turns it over.
    const EGLint iInterval = std::max(INDEX(gfx_iWaitVSyncs), INDEX(0));
    if (iInterval != _slSwapInterval) {
      eglSwapInterval(_dpy, iInterval);
      _slSwapInterval = iInterval;
    }
    // The canvas has the window's size (a resize refreshes it first); the surface's buffers
    // follow the window at the swap.
    GLboolean bScissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pgc->gc_uiFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    eglSwapBuffers(_dpy, _srfWindow);
    const GLuint uiCurrent = _pgcCurrent != nullptr ? _pgcCurrent->gc_uiFramebuffer : 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, uiCurrent);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, uiCurrent);
    if (bScissor) glEnable(GL_SCISSOR_TEST);
  }
  OGL_CHECK();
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

// A framebuffer that turned out incomplete is given back.
CanvasAPI* Completed(GlCanvas* pgc) {
  if (pgc == nullptr) return nullptr;
  const GLenum e = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  RestoreCurrent();
  if (e != GL_FRAMEBUFFER_COMPLETE) {
    FreeCanvasObjects(pgc);
    memFree(pgc);
    return nullptr;
  }
  OGL_CHECK();
  return &pgc->gc_ca;
}

CanvasAPI* _gfxNewRenderCanvas(SLONG w, SLONG h, GfxColorFormat eColor, GfxColorFormat eDepth, BOOL) {
  return Completed(NewCanvas(CAK_RENDER, w, h, eColor, eDepth, true));
}
CanvasAPI* _gfxNewWindowCanvas(CWindow*, GfxColorFormat eFormat) {
  // Without a display a window canvas takes the size of the common canvas.
  const GlCanvas* pgcCommon = reinterpret_cast<const GlCanvas*>(_gfx_pcaCommon);
  const SLONG w = pgcCommon != nullptr ? Width(pgcCommon) : 640,
              h = pgcCommon != nullptr ? Height(pgcCommon) : 480;
  return Completed(
      NewCanvas(CAK_WINDOW, w, h, eFormat == GFX_RGBA16F ? GFX_RGBA8 : eFormat, GFX_D24S8, true));
}
CanvasAPI* _gfxNewTextureCanvas(SLONG w, SLONG h, BOOL, GfxColorFormat eColor, GfxColorFormat eDepth,
                            SLONG& hTexture) {
  hTexture = 0;
  if (!Started()) return nullptr;
  const bool bCube = h == 0;
  const GfxColorFormat eTexture = eColor == GFX_RGB8      ? GFX_RGB8
                                  : eColor == GFX_RGBA16F ? GFX_RGBA16F
                                                          : GFX_RGBA8;
  const SLONG hNew = _gfxCreateTexture(w, bCube ? 0 : h, bCube ? 0 : 1, FALSE, eTexture);
  if (hNew == 0) return nullptr;
  GLuint uiName = 0;
  GlTexture* pgt = TextureOfHandle(hNew, &uiName);
  GlCanvas* pgc = NewCanvas(bCube ? CAK_CUBE : CAK_TEXTURE, w, bCube ? w : h, eColor, eDepth, false);
  if (pgc == nullptr || pgt == nullptr) {
    _gfxDeleteTexture(hNew);
    RestoreCurrent();
    return nullptr;
  }
  // Texture canvases sample without mip levels.
  BindForEdit(pgt->gt_eTarget, uiName);
  RestoreUnit0();
  pgc->gc_hTexture = hNew;
  pgc->gc_uiTexture = uiName;
  if (bCube) {
    pgc->gc_iAttachedFace = 0;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, uiName, 0);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, uiName, 0);
  }
  CanvasAPI* pca = Completed(pgc);
  if (pca == nullptr) {
    _gfxDeleteTexture(hNew);
    return nullptr;
  }
  hTexture = hNew;
  return pca;
}
void _gfxReleaseCanvas(CCanvas* pcv) {
  GlCanvas* pgc = CanvasOf(pcv);
  if (pgc == nullptr) return;
  if (_pgcCurrent == pgc) {
    _pgcCurrent = nullptr;
    if (Started()) glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  if (Started()) FreeCanvasObjects(pgc);
  OGL_CHECK();
}
// A window canvas takes its window's new client size: new buffers, the old pixels gone.
BOOL _gfxRefreshWindowCanvas(CWindowCanvas* pwc) {
  GlCanvas* pgc = CanvasOf(pwc);
  if (!Started() || pgc == nullptr || pwc->wc_pwndWindow == nullptr) return TRUE;
  const CTRect rect = wndGetWindowClientRect(pwc->wc_pwndWindow);
  const SLONG w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w == Width(pgc) && h == Height(pgc)) return TRUE;
  GlCanvas* pgcNew = NewCanvas(CAK_WINDOW, w, h, GfxColorFormat(pgc->gc_ca.ca_aulHeader[CA_FORMAT]),
                               GfxColorFormat(pgc->gc_ca.ca_aulHeader[CA_DEPTH]), true);
  if (pgcNew == nullptr || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    if (pgcNew != nullptr) {
      FreeCanvasObjects(pgcNew);
      memFree(pgcNew);
    }
    RestoreCurrent();
    return FALSE;
  }
  if (_pgcCurrent == pgc) _pgcCurrent = nullptr;
  FreeCanvasObjects(pgc);
  // The record stays where the layer holds it; only its size and objects change.
  pgc->gc_ca.ca_aulHeader[CA_WIDTH] = ULONG(w);
  pgc->gc_ca.ca_aulHeader[CA_HEIGHT] = ULONG(h);
  pgc->gc_uiFramebuffer = pgcNew->gc_uiFramebuffer;
  pgc->gc_uiColor = pgcNew->gc_uiColor;
  pgc->gc_uiDepth = pgcNew->gc_uiDepth;
  memFree(pgcNew);
  RestoreCurrent();
  OGL_CHECK();
  return TRUE;
}

void _gfxCurrentRenderArea(CDrawPort* pdp) {
  if (pdp == nullptr) return;
  _boxLogical = pdp->dp_boxLogical;
  _boxPhysical = pdp->dp_boxPhysical;
  if (_pgcCurrent != nullptr) {
    // The port stays inside the canvas.
    _boxPhysical = {std::clamp(_boxPhysical.x0, SLONG(0), Width(_pgcCurrent)),
                    std::clamp(_boxPhysical.y0, SLONG(0), Height(_pgcCurrent)),
                    std::clamp(_boxPhysical.x1, SLONG(0), Width(_pgcCurrent)),
                    std::clamp(_boxPhysical.y1, SLONG(0), Height(_pgcCurrent))};
    _boxPhysical.x1 = std::max(_boxPhysical.x0, _boxPhysical.x1);
    _boxPhysical.y1 = std::max(_boxPhysical.y0, _boxPhysical.y1);
  }
  UpdateAdjustedProjection();
  if (Started()) ApplyArea();
  OGL_CHECK();
}

void _gfxCurrentRenderTarget(CCanvas* pcv, SLONG iFace) {
  GlCanvas* pgc = CanvasOf(pcv);
  _pgcCurrent = pgc;
  _iCurrentFace = iFace;
  if (!Started()) return;
  BindCanvas(pgc, iFace);
  _boxPhysical = pgc != nullptr ? Box2l{0, 0, Width(pgc), Height(pgc)} : Box2l{0, 0, 0, 0};
  _boxLogical = _boxPhysical;
  ApplyArea();
  OGL_CHECK();
}

// Copies by a framebuffer blit, scaled with bilinear filtering; the empty box stands for the
// whole canvas.
void _gfxCopyRenderTarget(CCanvas* pcvSrc, const Box2l& boxSrc, SLONG iFaceSrc, CCanvas* pcvDst,
                      const Box2l& boxDst, SLONG iFaceDst) {
  GlCanvas* pgcS = CanvasOf(pcvSrc);
  GlCanvas* pgcD = CanvasOf(pcvDst);
  if (!Started() || pgcS == nullptr || pgcD == nullptr || pgcS == pgcD) return;
  const Box2l bS = boxSrc.IsEmpty() ? Box2l{0, 0, Width(pgcS), Height(pgcS)} : boxSrc;
  const Box2l bD = boxDst.IsEmpty() ? Box2l{0, 0, Width(pgcD), Height(pgcD)} : boxDst;
  if (bS.x1 <= bS.x0 || bS.y1 <= bS.y0 || bD.x1 <= bD.x0 || bD.y1 <= bD.y0) return;
  BindCanvas(pgcS, iFaceSrc, GL_READ_FRAMEBUFFER);
  BindCanvas(pgcD, iFaceDst, GL_DRAW_FRAMEBUFFER);
  glDisable(GL_SCISSOR_TEST);
  const bool bSameSize = bS.x1 - bS.x0 == bD.x1 - bD.x0 && bS.y1 - bS.y0 == bD.y1 - bD.y0;
  glBlitFramebuffer(bS.x0, bS.y0, bS.x1, bS.y1, bD.x0, bD.y0, bD.x1, bD.y1, GL_COLOR_BUFFER_BIT,
                    bSameSize ? GL_NEAREST : GL_LINEAR);
  RestoreCurrent();
  OGL_CHECK();
}

ULONG* _gfxGrabCurrentRenderTarget(const Box2l& box, SLONG iFace) {
  if (!Started() || _pgcCurrent == nullptr) return nullptr;
  const SLONG w = Width(_pgcCurrent), h = Height(_pgcCurrent);
  const SQUAD sqW = SQUAD(box.x1) - box.x0, sqH = SQUAD(box.y1) - box.y0;
  if (sqW <= 0 || sqH <= 0 || sqW * sqH * 4 > 0x7FFFFFFF) return nullptr;
  ULONG* pulOut = static_cast<ULONG*>(memMAlloc(SLONG(sqW * sqH * 4)));
  if (pulOut == nullptr) return nullptr;
  std::memset(pulOut, 0, size_t(sqW * sqH * 4));
  // The part inside the canvas; the rest stays 0.
  const SLONG x0 = SLONG(std::clamp(SQUAD(box.x0), SQUAD(0), SQUAD(w)));
  const SLONG x1 = SLONG(std::clamp(SQUAD(box.x1), SQUAD(0), SQUAD(w)));
  const SLONG y0 = SLONG(std::clamp(SQUAD(box.y0), SQUAD(0), SQUAD(h)));
  const SLONG y1 = SLONG(std::clamp(SQUAD(box.y1), SQUAD(0), SQUAD(h)));
  if (x1 > x0 && y1 > y0) {
    BindCanvas(_pgcCurrent, iFace >= 0 ? iFace : _iCurrentFace, GL_READ_FRAMEBUFFER);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(sqW));
    ULONG* pulAt = pulOut + (SQUAD(y0) - box.y0) * sqW + (SQUAD(x0) - box.x0);
    glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_BGRA, GL_UNSIGNED_BYTE, pulAt);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (iFace >= 0 && iFace != _iCurrentFace) BindCanvas(_pgcCurrent, _iCurrentFace);
  }
  OGL_CHECK();
  return pulOut;
}

}  // namespace GfxSlots
}  // namespace


// The last presented frame (rows from the top, 0xAARRGGBB) and the frames presented so far.
OGL_EXPORT const ULONG* oglGetPresentedFrame(SLONG* pslWidth, SLONG* pslHeight, SLONG* pctFrames) {
  if (pslWidth != nullptr) *pslWidth = GfxSlots::_slFrameWidth;
  if (pslHeight != nullptr) *pslHeight = GfxSlots::_slFrameHeight;
  if (pctFrames != nullptr) *pctFrames = SLONG(GfxSlots::_ctFrames);
  return GfxSlots::_aulFrame.empty() ? nullptr : GfxSlots::_aulFrame.data();
}

// Turns the frame-rate cap of presenting on or off (tests run without it).
OGL_EXPORT void oglSetFrameCap(BOOL bOn) { GfxSlots::_bFrameCap = bOn != 0; }

// Turns the GL error check after each operation on or off; returns the errors counted so far.
OGL_EXPORT SLONG oglCheckErrors(BOOL bOn) {
  GfxSlots::_bCheckErrors = bOn != 0;
  return GfxSlots::_ctErrors;
}

// The driver's answer to the last program given to it: the error position (-1 when accepted),
// its error text, and the programs refused so far.
OGL_EXPORT SLONG oglGetProgramStatus(const char** pstrError, SLONG* pctRejected) {
  if (pstrError != nullptr) *pstrError = GfxSlots::_strLastProgramError.c_str();
  if (pctRejected != nullptr) *pctRejected = GfxSlots::_ctRejectedPrograms;
  return GfxSlots::_slLastProgramErrorPosition;
}

OGL_EXPORT void gfxStartupAPI() {
  gfx_ulBackEndTableVersion = GFX_BACKEND_TABLE_VERSION;
  // Every slot from the table's own list: a slot this back-end lacks fails to compile here.
#define GFX_FILL_SLOT(i, name, result, args) ::name = &GfxSlots::name;
  GFX_BACKEND_SLOTS(GFX_FILL_SLOT)
#undef GFX_FILL_SLOT
  gfx_eCurrentAPI = GFX_API_OGL;
  gfx_iCurrentAdapter = 0;
}
