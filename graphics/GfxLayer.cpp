// The back-end table, its do-nothing back-end, back-end installation from "Bin/" and the
// exported state words with their load values.
#include <cstring>
#include <type_traits>

#include "Core/Console.h"
#include "Core/DynamicLoader.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "Core/Translate.h"
#include "graphics/Graphics.h"

namespace DrovaneEngine {

// ---- The table: null pointers at load, every one filled by the do-nothing back-end ----
extern "C" {
#define GFX_DEFINE_SLOT(i, name, result, args) result(*name) args = nullptr;
GFX_BACKEND_SLOTS(GFX_DEFINE_SLOT)
#undef GFX_DEFINE_SLOT
ULONG gfx_ulBackEndTableVersion = 0;
}

namespace {

#define GFX_SLOT_NAME(i, name, result, args) #name,
const char* const _astrSlotNames[GFX_BACKEND_SLOT_COUNT] = {GFX_BACKEND_SLOTS(GFX_SLOT_NAME)};
#undef GFX_SLOT_NAME

#define GFX_SLOT_ADDRESS(i, name, result, args) reinterpret_cast<void**>(&name),
void** const _appvSlots[GFX_BACKEND_SLOT_COUNT] = {GFX_BACKEND_SLOTS(GFX_SLOT_ADDRESS)};
#undef GFX_SLOT_ADDRESS

// The slots are numbered in the table in order; a gap or a repeat would shift every name.
#define GFX_SLOT_NUMBER(i, name, result, args) i,
constexpr INDEX _aiSlotNumbers[] = {GFX_BACKEND_SLOTS(GFX_SLOT_NUMBER)};
#undef GFX_SLOT_NUMBER
constexpr bool SlotsInOrder() {
  for (INDEX i = 0; i < INDEX(sizeof(_aiSlotNumbers) / sizeof(_aiSlotNumbers[0])); i++) {
    if (_aiSlotNumbers[i] != i) return false;
  }
  return sizeof(_aiSlotNumbers) / sizeof(_aiSlotNumbers[0]) == GFX_BACKEND_SLOT_COUNT;
}
static_assert(SlotsInOrder(), "the slots run 0..76 in order");

// The do-nothing entry of a slot: returns without effect, or returns zero (a null handle or
// pointer).
template <class F>
struct CNullSlot;
template <class R, class... A>
struct CNullSlot<R (*)(A...)> {
  static R Call(A...) {
    if constexpr (!std::is_void_v<R>) {
      return R{};
    }
  }
};

BOOL NullPresent(const CWindowCanvas*, BOOL) { return TRUE; }
BOOL NullRefreshWindowCanvas(CWindowCanvas*) { return TRUE; }
// A zeroed record that says it is a window canvas, so that the common canvas exists also
// without a back-end.
CanvasAPI* NullNewWindowCanvas(CWindow*, GfxColorFormat) {
  CanvasAPI* pca = static_cast<CanvasAPI*>(memMAlloc(sizeof(CanvasAPI)));
  if (pca != nullptr) {
    std::memset(pca, 0, sizeof(CanvasAPI));
    pca->ca_aulHeader[CA_KIND] = CAK_WINDOW;
  }
  return pca;
}

void InstallNullBackEnd() {
#define GFX_NULL_SLOT(i, name, result, args) \
  if ((i) != GFX_SLOT_GAMMA_RAMP) name = &CNullSlot<decltype(name)>::Call;
  GFX_BACKEND_SLOTS(GFX_NULL_SLOT)
#undef GFX_NULL_SLOT
  gfx_ulBackEndTableVersion = GFX_BACKEND_TABLE_VERSION;
  _gfxPresent = &NullPresent;
  _gfxRefreshWindowCanvas = &NullRefreshWindowCanvas;
  _gfxNewWindowCanvas = &NullNewWindowCanvas;
}

// The one loader of the layer; every module is opened through it.
CDynamicLoader& GetLoader() {
  static CDynamicLoader dl;
  return dl;
}

const char* ModuleFileName(GfxAPI eAPI) {
  switch (eAPI) {
    case GFX_API_OGL:
      return "Bin/GfxOpenGL.module";
    case GFX_API_D3D:
      return "Bin/GfxDirect3D.module";
    case GFX_API_SWR:
      return "Bin/GfxSoftware.module";
    default:
      return nullptr;
  }
}

}  // namespace

const char* gfxGetSlotName(INDEX iSlot) {
  return iSlot >= 0 && iSlot < GFX_BACKEND_SLOT_COUNT ? _astrSlotNames[iSlot] : "";
}
void** gfxGetSlotAddress(INDEX iSlot) {
  return iSlot >= 0 && iSlot < GFX_BACKEND_SLOT_COUNT ? _appvSlots[iSlot] : nullptr;
}

// ---- Exported words at their load values ----
CGfxAPI gfx_gaAPIs[GFX_API_RECORDS];
GfxAPI gfx_eCurrentAPI = GFX_API_NULL;
INDEX gfx_iCurrentAdapter = -1;
ULONG gfx_ulFlags = 0;

INDEX gfx_ctTextureUnits = 0;
INDEX gfx_ctMaxVertexProgramConstants = 0;
INDEX gfx_ctMaxPixelProgramConstants = 0;
INDEX gfx_iVertexProgramVersion = 0;
INDEX gfx_iPixelProgramVersion = 0;
INDEX gfx_iMaxTextureAnisotropy = 1;
FLOAT gfx_fMaxPointSize = 1.0f;
FLOAT gfx_fMaxLineWidth = 1.0f;
FLOAT gfx_fMaxTextureLODBias = 0.0f;
INDEX gfx_iMaxInputStreams = 0;
PIX gfx_pixMaxTextureSize = 0;
PIX gfx_pixMaxVolumeTextureSize = 0;
INDEX gfx_ctAntiAliasingSamples = 1;

SLONG gfx_ctTriangles = 0;
SLONG gfx_ctVertices = 0;
SLONG gfx_slAllowedUploadBurst = 0;
SLONG gfx_ctMonitors = 0;
BOOL gfx_bMultiMonDisabled = 0;
BOOL gfx_bDisableMultiMonSupport = 1;
UWORD* _gfx_auwSystemGammaTable = nullptr;

BOOL _gfx_bDepthWrite = FALSE;
BOOL _gfx_bDepthBuffer = FALSE;
BOOL _gfx_bAlphaTest = FALSE;
BOOL _gfx_bBlending = TRUE;
BOOL _gfx_bClipPlane = FALSE;
BOOL _gfx_bFrontFace = TRUE;
BOOL _gfx_bFogging = FALSE;
GfxBlend _gfx_eBlendSrc = GFX_ONE;
GfxBlend _gfx_eBlendDst = GFX_ZERO;
GfxComp _gfx_eDepthFunc = GFX_LESS_EQUAL;
GfxComp _gfx_eAlphaFunc = GFX_GREATER;
FLOAT _gfx_fAlphaRef = 0.5f;
GfxPolyFace _gfx_eCullFace = GFX_NONE;
GfxPolyMode _gfx_ePolyMode = GFX_FILL;
FLOAT _gfx_fDepthNear = 0.0f;
FLOAT _gfx_fDepthFar = 1.0f;
FLOAT _gfx_fDepthScale = 0.0f;
FLOAT _gfx_fDepthBias = 0.0f;
FLOAT _gfx_fPointSize = 1.0f;
FLOAT _gfx_fLineWidth = 1.0f;
COLOR _gfx_colFog = 0;
FLOAT _gfx_fFogStart = 0.0f;
FLOAT _gfx_fFogEnd = 1.0f;
ULONG _gfx_ulCurrentColorMask = 0xFFFFFFFFu;
SLONG _gfx_hCurrentVertexProgram = 0;
SLONG _gfx_hCurrentPixelProgram = 0;
UQUAD _gfx_uqCurrentVertexProgramInputMask = 0;
UQUAD _gfx_uqLastVertexProgramInputMask = 0;
ULONG _gfx_aulColFormats[13] = {};
ULONG _gfx_aulTexFormats[13] = {};
INDEX _gfx_iErrorLevel = 2;
CanvasAPI* _gfx_pcaCommon = nullptr;
CWindowCanvas* _gfx_pwcCommon = nullptr;
CProfileNode* _gfx_ppnGfxAPI = nullptr;
CProfileNode* _gfx_ppnTexMem = nullptr;

INDEX gfx_iAntiAliasing = 0;
FLOAT gfx_fSubPixelPrecision = 1.0f;
BOOL gfx_bHDRRendering = 0;
BOOL d3d_bForcePixelProgramVersion2 = 0;
INDEX d3d_iMaxAllowedPixelProgramVersion = 30;
INDEX gfx_iMaxAllowedPixProgVer = 0;

// ---- Installation ----

void gfxLoadAPIModule(GfxAPI eAPI) {
  _gfx_ppnGfxAPI = prf_pnGlobal.GetSubNode("GfxAPI");
  _gfx_ppnTexMem = _gfx_ppnGfxAPI->GetSubNode("RenderedTextures");
  gfx_ulFlags = 0;

  const char* strModule = ModuleFileName(eAPI);
  if (strModule != nullptr) {
    CDynamicLoader& dl = GetLoader();
    dl.Open_t(strModule);
    GfxStartupAPIFunction pfnStartup =
        reinterpret_cast<GfxStartupAPIFunction>(dl.GetSymbol_t("gfxStartupAPI"));
    // The module fills the table from empty, so a slot it leaves out shows as null (and never
    // keeps an entry of the previous back-end, which may live in a module that is gone).
    for (INDEX iSlot = 0; iSlot < GFX_BACKEND_SLOT_COUNT; iSlot++) {
      *_appvSlots[iSlot] = nullptr;
    }
    gfx_ulBackEndTableVersion = 0;
    pfnStartup();
    // A module built against another table would call its entries with other arguments: it is
    // never left installed, whatever it stored.
    if (gfx_ulBackEndTableVersion != GFX_BACKEND_TABLE_VERSION) {
      gfxLoadAPIModule(GFX_API_NULL);
      ThrowF_t("Graphics module %1 was built for another engine version.", strModule);
    }
    for (INDEX iSlot = 0; iSlot < GFX_BACKEND_SLOT_COUNT; iSlot++) {
      if (iSlot != GFX_SLOT_GAMMA_RAMP && *_appvSlots[iSlot] == nullptr) {
        // A table with a hole is never left installed: every slot must stay callable.
        gfxLoadAPIModule(GFX_API_NULL);
        ThrowF_t("Graphics module %1 leaves %2 empty.", strModule, _astrSlotNames[iSlot]);
      }
    }
    return;
  }

  gfx_eCurrentAPI = GFX_API_NULL;
  gfx_iCurrentAdapter = 0;
  InstallNullBackEnd();
  // The record array has 5 entries; other values (a mistyped "+gfxapi") write no record.
  if (eAPI >= 0 && eAPI < GFX_API_RECORDS) {
    CGfxAdapter& ga = gfx_gaAPIs[eAPI].ga_agaAdapters[0];
    ga.ga_strVendor = "Tessivar";
    ga.ga_strRenderer = "dummy";
    ga.ga_strVersion = "0.11";
  }
}

// ---- State queries and levels ----

namespace {
void PutWord(void* pOut, INDEX i, ULONG ul) { std::memcpy(static_cast<UBYTE*>(pOut) + 4 * i, &ul, 4); }
void PutFloat(void* pOut, INDEX i, FLOAT f) { std::memcpy(static_cast<UBYTE*>(pOut) + 4 * i, &f, 4); }
}  // namespace

void gfxGetState(GfxStatus eStatus, void* pOut) {
  if (pOut == nullptr) {
    return;
  }
  switch (eStatus) {
    case GFX_DEPTH_WRITE:
      PutWord(pOut, 0, ULONG(_gfx_bDepthWrite));
      break;
    case GFX_DEPTH_TEST:
      PutWord(pOut, 0, ULONG(_gfx_bDepthBuffer));
      break;
    case GFX_ALPHA_TEST:
      PutWord(pOut, 0, ULONG(_gfx_bAlphaTest));
      break;
    case GFX_ALPHA_BLEND:
      PutWord(pOut, 0, ULONG(_gfx_bBlending));
      break;
    case GFX_CLIP_PLANE_TEST:
      PutWord(pOut, 0, ULONG(_gfx_bClipPlane));
      break;
    case GFX_BLEND_FUNC:
      PutWord(pOut, 0, ULONG(_gfx_eBlendSrc));
      PutWord(pOut, 1, ULONG(_gfx_eBlendDst));
      break;
    case GFX_DEPTH_FUNC:
      PutWord(pOut, 0, ULONG(_gfx_eDepthFunc));
      break;
    case GFX_ALPHA_FUNC:
      PutWord(pOut, 0, ULONG(_gfx_eAlphaFunc));
      break;
    case GFX_ALPHA_REF:
      PutFloat(pOut, 0, _gfx_fAlphaRef);
      break;
    case GFX_COLOR_MASK:
      PutWord(pOut, 0, _gfx_ulCurrentColorMask);
      break;
    case GFX_CULL_FACE:
      PutWord(pOut, 0, ULONG(_gfx_eCullFace));
      break;
    case GFX_FRONT_FACE:
      PutWord(pOut, 0, ULONG(_gfx_bFrontFace ? GFX_CCW : GFX_CW));
      break;
    case GFX_DEPTH_RANGE:
      PutFloat(pOut, 0, _gfx_fDepthNear);
      PutFloat(pOut, 1, _gfx_fDepthFar);
      break;
    case GFX_POINT_SIZE:
      PutFloat(pOut, 0, _gfx_fPointSize);
      break;
    case GFX_LINE_WIDTH:
      PutFloat(pOut, 0, _gfx_fLineWidth);
      break;
    case GFX_MODEL_MATRIX:
      std::memcpy(pOut, &_gfx_mCurrentModel, 12 * 4);
      break;
    case GFX_VIEW_MATRIX:
      std::memcpy(pOut, &_gfx_mCurrentView, 12 * 4);
      break;
    case GFX_PROJECTION_MATRIX:
      std::memcpy(pOut, &_gfx_mCurrentProjection, 16 * 4);
      break;
    default:
      break;
  }
}

void gfxErrorLevel(SLONG slLevel) { _gfx_iErrorLevel = slLevel < 0 ? 0 : slLevel > 2 ? 2 : slLevel; }

void _gfxError(const char* strWhat) {
  if (_gfx_iErrorLevel == 0 || gfx_eCurrentAPI == GFX_API_NULL) {
    return;
  }
  const char* strAPI = gfx_eCurrentAPI == GFX_API_OGL   ? "OpenGL"
                       : gfx_eCurrentAPI == GFX_API_D3D ? "Direct3D"
                                                        : "SoftwareRenderer";
  const char* strText = strWhat != nullptr ? strWhat : "";
  if (_gfx_iErrorLevel == 1) {
    conErrorF("%1: Out of memory! (%2)\n", strAPI, strText);
  } else {
    conFatalErrorF("%1: Out of memory! (%2)\n", strAPI, strText);
  }
}

SLONG gfxGetMaxPixelProgramVersion() {
  if (d3d_bForcePixelProgramVersion2 && d3d_iMaxAllowedPixelProgramVersion < 20) {
    d3d_iMaxAllowedPixelProgramVersion = 20;
  }
  INDEX iVersion = d3d_iMaxAllowedPixelProgramVersion;
  if (iVersion < 20) {
    iVersion = iVersion < 11 ? 11 : iVersion > 14 ? 14 : iVersion;
  } else {
    INDEX iMajor = iVersion / 10;
    iVersion = (iMajor < 2 ? 2 : iMajor > 4 ? 4 : iMajor) * 10;
  }
  d3d_iMaxAllowedPixelProgramVersion = iVersion;
  switch (gfx_eCurrentAPI) {
    case GFX_API_OGL:
      return 20;
    case GFX_API_D3D:
      return iVersion;
    case GFX_API_SWR:
      return 11;
    default:
      return 0;
  }
}

namespace {
// The render-state words at their load values.
void ResetRenderStateWords() {
  _gfx_bDepthWrite = FALSE;
  _gfx_bDepthBuffer = FALSE;
  _gfx_bAlphaTest = FALSE;
  _gfx_bBlending = TRUE;
  _gfx_bClipPlane = FALSE;
  _gfx_bFrontFace = TRUE;
  _gfx_bFogging = FALSE;
  _gfx_eBlendSrc = GFX_ONE;
  _gfx_eBlendDst = GFX_ZERO;
  _gfx_eDepthFunc = GFX_LESS_EQUAL;
  _gfx_eAlphaFunc = GFX_GREATER;
  _gfx_fAlphaRef = 0.5f;
  _gfx_eCullFace = GFX_NONE;
  _gfx_ePolyMode = GFX_FILL;
  _gfx_fDepthNear = 0.0f;
  _gfx_fDepthFar = 1.0f;
  _gfx_fDepthScale = 0.0f;
  _gfx_fDepthBias = 0.0f;
  _gfx_fPointSize = 1.0f;
  _gfx_fLineWidth = 1.0f;
  _gfx_colFog = 0;
  _gfx_fFogStart = 0.0f;
  _gfx_fFogEnd = 1.0f;
  _gfx_ulCurrentColorMask = 0xFFFFFFFFu;
}
}  // namespace

void gfxResetState() {
  // Every display mode starts from the same render state, whatever the last one left: the
  // back-end starting next gives its API the state these words hold.
  ResetRenderStateWords();
  _gfxResetTextureUnits();
  // No render target is bound in the back-end starting next.
  _gfx_pdpCurrent = nullptr;
  _gfx_ulCurrentDrawPortID = 0;
  _gfx_pcvCurrent = nullptr;
  _gfx_boxScissor = Box2l::Empty();
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_mCurrentView = Matrix34f::Identity();
  _gfxClearHDRActive();
  // A leftover off-screen canvas was made by the back-end still installed here, which releases
  // it; only its pointer would be cleared otherwise, and the canvas lost.
  _gfxDeleteSubPixelCanvas();
  _gfx_hCurrentVertexProgram = 0;
  _gfx_hCurrentPixelProgram = 0;
  _gfx_uqCurrentVertexProgramInputMask = 0;
  _gfx_uqLastVertexProgramInputMask = 0;
  _gfx_ulCachedMatrices = 0;
  _gfx_mCurrentProjection = Matrix44f::Identity();
  _gfx_mAdjustedProjection = Matrix44f::Identity();
  std::memset(_gfx_aulColFormats, 0, sizeof(_gfx_aulColFormats));
  std::memset(_gfx_aulTexFormats, 0, sizeof(_gfx_aulTexFormats));
  _gfx_iErrorLevel = 2;
  _gfxResetGammaKey();
}

// ---- Test reset: the table and every word back at its load value ----
namespace {
void ResetGfxLayer() {
  for (INDEX iSlot = 0; iSlot < GFX_BACKEND_SLOT_COUNT; iSlot++) {
    *_appvSlots[iSlot] = nullptr;
  }
  GetLoader().Close();
  for (CGfxAPI& api : gfx_gaAPIs) {
    api = CGfxAPI();
  }
  gfx_eCurrentAPI = GFX_API_NULL;
  gfx_iCurrentAdapter = -1;
  gfx_ulFlags = 0;
  gfx_ctTextureUnits = 0;
  gfx_ctMaxVertexProgramConstants = 0;
  gfx_ctMaxPixelProgramConstants = 0;
  gfx_iVertexProgramVersion = 0;
  gfx_iPixelProgramVersion = 0;
  gfx_iMaxTextureAnisotropy = 1;
  gfx_fMaxPointSize = 1.0f;
  gfx_fMaxLineWidth = 1.0f;
  gfx_fMaxTextureLODBias = 0.0f;
  gfx_iMaxInputStreams = 0;
  gfx_pixMaxTextureSize = 0;
  gfx_pixMaxVolumeTextureSize = 0;
  gfx_ctAntiAliasingSamples = 1;
  gfx_ctTriangles = 0;
  gfx_ctVertices = 0;
  gfx_slAllowedUploadBurst = 0;
  gfx_ctMonitors = 0;
  gfx_bMultiMonDisabled = 0;
  gfx_bDisableMultiMonSupport = 1;
  _gfx_auwSystemGammaTable = nullptr;
  ResetRenderStateWords();
  _gfx_hCurrentVertexProgram = 0;
  _gfx_hCurrentPixelProgram = 0;
  _gfx_uqCurrentVertexProgramInputMask = 0;
  _gfx_uqLastVertexProgramInputMask = 0;
  std::memset(_gfx_aulColFormats, 0, sizeof(_gfx_aulColFormats));
  std::memset(_gfx_aulTexFormats, 0, sizeof(_gfx_aulTexFormats));
  _gfx_iErrorLevel = 2;
  // The common canvas belongs to a display mode; a test that left one running has leaked it
  // on purpose or by fault, and the pointers must not outlive the test either way.
  _gfx_pcaCommon = nullptr;
  _gfx_pwcCommon = nullptr;
  _gfx_ppnGfxAPI = nullptr;
  _gfx_ppnTexMem = nullptr;
  gfx_iAntiAliasing = 0;
  gfx_fSubPixelPrecision = 1.0f;
  gfx_bHDRRendering = 0;
  d3d_bForcePixelProgramVersion2 = 0;
  d3d_iMaxAllowedPixelProgramVersion = 30;
  gfx_iMaxAllowedPixProgVer = 0;
}
CResetHook _rhGfxLayer(&ResetGfxLayer);
}  // namespace

}  // namespace DrovaneEngine
