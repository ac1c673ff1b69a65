// The graphics layer as the engine sees it: back-end installation, display modes, render-state
// binding, canvases and the draw-port stack, over the back-end interface.
#pragma once

#include "graphics/GfxBackEnd.h"
#include "graphics/GfxSlots.h"
#include "graphics/Occlusion.h"
#include "graphics/SimpleShaders.h"

namespace DrovaneEngine {

class CDataType;
class CProfileNode;

// ---- Back-end installation and state (the layer) ----
// Installs the back-end of an API: a module of "Bin/" for OpenGL, Direct3D and software,
// the do-nothing back-end for every other value. Throws when a module cannot be opened, has
// no entry point or leaves a slot empty (then the do-nothing back-end is installed).
void gfxLoadAPIModule(GfxAPI eAPI);
// Copies one cached state value into pOut, as 32-bit words; other values leave it untouched.
void gfxGetState(GfxStatus eStatus, void* pOut);
void gfxErrorLevel(SLONG slLevel);  // clamped to 0..2
SLONG gfxGetMaxPixelProgramVersion();
void gfxResetState();
// The slot's name; "" out of range.
const char* gfxGetSlotName(INDEX iSlot);
// The address of a slot variable in slot order; null out of range.
void** gfxGetSlotAddress(INDEX iSlot);

extern CProfileNode* _gfx_ppnGfxAPI;
extern CProfileNode* _gfx_ppnTexMem;

// Settings the layer reads (their declarations come with the graphics settings).
extern INDEX gfx_iAntiAliasing;
extern FLOAT gfx_fSubPixelPrecision;
extern BOOL gfx_bHDRRendering;
extern BOOL d3d_bForcePixelProgramVersion2;
extern INDEX d3d_iMaxAllowedPixelProgramVersion;
extern INDEX gfx_iMaxAllowedPixProgVer;
extern BOOL gfx_bDeferredSwapping;
extern BOOL gfx_bNoAlphaBlending;  // text drawing switches blending on around itself
extern FLOAT _gfx_f1oMaxAllowedFPS;

// ---- Display modes ----
void gfuChangeDisplayMode_t(GfxAPI eAPI, SLONG pixWidth, SLONG pixHeight);
void gfxStartDisplayMode_t(GfxAPI eAPI, SLONG pixWidth, SLONG pixHeight, SLONG sl1, SLONG sl2, SLONG sl3);
void gfxStopDisplayMode();

// Resources of the running display mode (0 while none runs).
extern SLONG gfx_hWhiteTexture;
extern SLONG gfx_hBlackTexture;
extern SLONG gfx_hGrayTexture;
extern SLONG gfx_hNormalTexture;
extern SLONG gfx_hTranslucentTex;
extern SLONG gfx_hColorTexture;
extern SLONG gfx_hCheckerTexture;
extern SLONG gfx_hLinePatternTexture;
extern SLONG gfx_hWhiteCubeMap;
extern SLONG gfx_hNormalCubeMap;
extern SLONG gfx_hCircleTexture;
extern SLONG gfx_hUnitCubeVertices;
extern SLONG gfx_hUnitCubeIndices;

// ---- Render-state binding ----
void _gfxCurrentDrawPort(CDrawPort* pdp);
CDrawPort* gfxGetCurrentDrawPort();
BOOL _gfxClipToScissor(const CDrawPort* pdp, SLONG& x, SLONG& y, SLONG& w, SLONG& h);
void gfuBlendType(GfuBlendType eType);
void gfxBindMatrix(GfxMatrixType eType, SLONG iRegister);
// The model-view-projection product that gfxBindMatrix(GFX_MODELVIEWPROJ) binds, from the cache
// (bits 0x2 and 0x4 used and set).
const Matrix44f& _gfxGetModelViewProjection();
ULONG* gfxGrabContent(SLONG& pixWidth, SLONG& pixHeight);
void gfxCopyContent(CDrawPort* pdpDestination);
BOOL gfxIsHDR();
void gfxSubPixelHDR(BOOL bBegin);
// The off-screen canvas of sub-pixel and HDR frames; null when none. For the display mode.
CCanvas* _gfxGetSubPixelCanvas();
void _gfxDeleteSubPixelCanvas();
void _gfxClearHDRActive();

// ---- Canvases ----
// A canvas that renders into a texture.
class CTextureCanvas : public CCanvas {
 public:
  SLONG tc_hTexture = 0;  // the back-end's texture handle
};

// A texture canvas that renders into one face of a cube texture at a time.
class CCubeTextureCanvas : public CTextureCanvas {
 public:
  INDEX ctc_iCurrentFace = GFX_NORTH - GFX_EAST;  // 0..5, the face minus GFX_EAST
  BOOL ctc_bFaceChanged = TRUE;                   // the face must be bound again

  // Binds this canvas's current face when it is not bound yet or the face changed.
  void CurrentRenderTarget() override;
  SLONG GetCurrentFace() const override { return ctc_iCurrentFace; }
};

// Settings that presenting and the frame-rate cap read (their declarations come with the
// graphics settings).
extern INDEX gfx_iFinish;          // wait for the GPU: 1 before rendering, 2 after swap, 3 before swap
extern INDEX gfx_iMaxFPSActive;    // frame-rate cap in the foreground
extern INDEX gfx_iMaxFPSInactive;  // frame-rate cap in the background
extern FLOAT gfx_fBrightness;
extern FLOAT gfx_fContrast;
extern FLOAT gfx_fGamma;
extern FLOAT gfx_fRedBias;
extern FLOAT gfx_fGreenBias;
extern FLOAT gfx_fBlueBias;
extern INDEX gfx_iLevels;
extern INDEX gfx_iFrameNumber;  // frames presented since load

CWindowCanvas* gfxCreateWindowCanvas(const CWindow* pwnd, GfxColorFormat eFormat);
CCanvas* gfxCreateRenderCanvas(SLONG slWidth, SLONG slHeight, GfxColorFormat eColor, GfxColorFormat eDepth,
                               int iFlag);
void gfxDeleteCanvas(CCanvas* pcv);
CDrawPort gfxGetCanvasDrawPort(CCanvas* pcv);
// The option goes to the back-end unchanged; null when it declines.
CTextureCanvas* gfxCreateTextureCanvas(SLONG slWidth, SLONG slHeight, int iOption, GfxColorFormat eColor,
                                       GfxColorFormat eDepth);
CCubeTextureCanvas* gfxCreateCubeTextureCanvas(SLONG slSize, int iOption, GfxColorFormat eColor,
                                               GfxColorFormat eDepth);
// Follows the window's client size. FALSE when the canvas's draw port is current (nothing
// changes) or the back-end fails to refresh it (the canvas is then left without a draw port).
BOOL gfxResizeWindowCanvas(CWindowCanvas* pwc);
CWindow* gfxGetWindowCanvasWindow(CWindowCanvas* pwc);
SLONG gfxGetTextureCanvasHandle(CTextureCanvas* ptc);
// Chooses the face the next bind of the canvas renders into.
void gfxCurrentCubeCanvasFace(CCubeTextureCanvas* pctc, GfxCubeFace eFace);

// ---- Presenting ----
// Presents a window canvas (null: the current canvas, when it is a window canvas; in full
// screen always the common canvas, after the gamma ramp).
void gfxSwapBuffers(CWindowCanvas* pwc, int iPresentFlag);
// Caps the next present at iMaxFPS frames per second (0 or less: the settings' cap only).
void gfxLimitFrameRate(SLONG iMaxFPS);
// While set, presents are collected; clearing it presents them in screen order.
void gfxDeferredSwapping(BOOL bDefer);

// ---- Draw-port stack ----
// Saves the current draw port with the model, view and projection matrices; the pop restores
// them. A pop of an empty stack leaves no draw port current. An entry whose draw port died
// while it was pushed holds null, so its pop leaves no draw port current.
void gfxPushCurrentDrawPort();
void gfxPopCurrentDrawPort();
void gfxClearDrawPortStack();
INDEX gfxGetDrawPortStackCount();

// Pushes for its lifetime; with a draw port makes it current (and sets up 2D drawing on it
// when bOrtho is set).
class CCurrentDrawPort {
 public:
  CCurrentDrawPort() { gfxPushCurrentDrawPort(); }
  CCurrentDrawPort(CDrawPort* pdp, BOOL bOrtho);
  CCurrentDrawPort(const CCurrentDrawPort&) = delete;
  CCurrentDrawPort& operator=(const CCurrentDrawPort&) { return *this; }
  ~CCurrentDrawPort() { gfxPopCurrentDrawPort(); }
};

// The scripts' form: SetCurrentDrawPort pushes, and the destructor pops what it pushed (an
// object whose SetCurrentDrawPort never ran leaves the stack alone).
class CScriptCurrentDrawPort {
 public:
  static inline CDataType* md_pdtDataType = nullptr;
  CDataType* mdGetDataType() const { return md_pdtDataType; }

  CScriptCurrentDrawPort() = default;
  CScriptCurrentDrawPort(const CScriptCurrentDrawPort&) = delete;
  CScriptCurrentDrawPort& operator=(const CScriptCurrentDrawPort&) = delete;
  ~CScriptCurrentDrawPort();
  void SetCurrentDrawPort(CDrawPort* pdp, BOOL bOrtho);

 private:
  INDEX scdp_ctPushes = 0;  // pushes this object made and has not popped yet
};

// ---- Screenshots ----
// Requests a screenshot (also the console function "gfuTakeScreenShot").
void gfuTakeScreenShot();
// Serves a pending request from the draw port: "Temp/ScreenShots/<base>_<nnnn>.tga", a 24-bit
// TGA; the host calls it once per frame where the draw port holds the picture.
void gfuPerformScreenShotTaking(CDrawPort* pdp);
// The first free screenshot name; "" when the folder cannot be made.
CString gfuMakeScreenShotFileName();
// The file-name part of a world's name with characters that a file name cannot hold replaced
// by "_"; "SShot" when nothing is left.
CString _gfuScreenShotBaseName(const char* strWorldName);

// ---- Drawing utilities ----
// Orthographic projection over the current draw port's logical size (y grows downwards),
// identity model and view; nothing without a current draw port.
void gfuOrtho();

// ---- Gamma ramp (graphics/GfxSettings.cpp) ----
// Forgets the parameters of the last ramp sent, so that the next correction sends one.
void _gfxResetGammaKey();
// Sends a new ramp to a back-end that can set one (gfx_ulFlags bit 0x2) when the parameters
// differ from those of the last ramp sent.
void gfuGammaCorrection(FLOAT fGamma, FLOAT fBrightness, FLOAT fContrast, FLOAT fRedBias, FLOAT fGreenBias,
                        FLOAT fBlueBias, INDEX iLevels);

}  // namespace DrovaneEngine
