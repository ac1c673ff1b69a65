// Depth rendering into the float buffer in main memory, the depth shader and its service.
#include "renderer/lighting/DepthRendering.h"

#include <algorithm>
#include <vector>

#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/GfxSlots.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/BakerHooks.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"
#include "materials/ShadingState.h"
#include "materials/Texture.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/domain/RenderingDomain.h"

namespace DrovaneEngine {

// Renders scene depth on the CPU into one shared float buffer. A caller sizes and clears the
// buffer, sets the depth view and projection, points the rasteriser's canvas at the buffer and
// calls renRenderDepth. The depth shader forced there looks up the original material's opacity and
// mask, locks the draw's channels and passes them to drnRenderDepth. The service has to be started
// first, because it creates that shader. Buffer, matrices and rasteriser state are globals, so one
// depth pass must end before the next begins.
FLOAT* drn_pfDepthBuffer = nullptr;
PIX drn_pixDepthBufferWidth = 0;
PIX drn_pixDepthBufferHeight = 0;
INDEX drn_ctDepthBufferFaces = 0;
Matrix34f drn_mDepthView = Matrix34f::Identity();
Matrix44f drn_mDepthProjection = Matrix44f::Identity();
Ptr<CShader> drn_pshDepthShaderSWR;

namespace {

SQUAD _drn_ctElements = 0;   // width x height x faces of the last size: what clearing fills
// Differs from _drn_ctElements after shrinking, since the memory is kept: 512 x 512 x 6 followed
// by 256 x 256 x 1 leaves 1572864 here and 65536 there.
SQUAD _drn_ctAllocated = 0;  // floats the memory holds

// The shader is left alone here; drnStopDepthRendering drops it.
void ResetDepthRendering() {
  drnFreeDepthRenderingBuffer();
  drn_mDepthView = Matrix34f::Identity();
  drn_mDepthProjection = Matrix44f::Identity();
}
CResetHook _rhDepthRendering(&ResetDepthRendering);

}  // namespace

void drnSetDepthRenderingBuffer(PIX pixWidth, PIX pixHeight, INDEX ctFaces) {
  pixWidth = std::max<PIX>(pixWidth, 0);
  pixHeight = std::max<PIX>(pixHeight, 0);
  ctFaces = std::max<INDEX>(ctFaces, 0);
  // Widened before multiplying: 32768 x 32768 x 6 is 6442450944, which would not fit in 32 bits.
  const SQUAD ctNeeded = SQUAD(pixWidth) * pixHeight * ctFaces;
  if (drn_pfDepthBuffer == nullptr || ctNeeded > _drn_ctAllocated) {
    // At least one float is requested, so an empty size still gives a non-null buffer. The limit
    // is in bytes: one face of 16384 x 16384 takes 1073741824 and passes, two faces take
    // 2147483648 and are refused.
    const SQUAD sqBytes = std::max<SQUAD>(ctNeeded, 1) * SQUAD(sizeof(FLOAT));
    // A size past what one allocation can hold is refused like memory that runs out.
    FLOAT* pfNew =
        sqBytes <= 0x7FFFFFFF ? static_cast<FLOAT*>(memReAlloc(drn_pfDepthBuffer, SLONG(sqBytes))) : nullptr;
    if (pfNew == nullptr) {
      return;  // the old buffer and shape stay
    }
    drn_pfDepthBuffer = pfNew;
    _drn_ctAllocated = std::max<SQUAD>(ctNeeded, 1);
  }
  // The shape is written only once the memory is there, so a caller can detect a refusal by
  // comparing the shape with what it asked for, as RenderDepthForBakers does.
  drn_pixDepthBufferWidth = pixWidth;
  drn_pixDepthBufferHeight = pixHeight;
  drn_ctDepthBufferFaces = ctFaces;
  _drn_ctElements = ctNeeded;
}

void drnClearDepthRenderingBuffer() {
  if (drn_pfDepthBuffer == nullptr) return;
  std::fill_n(drn_pfDepthBuffer, size_t(_drn_ctElements), 1.0f);
}

void drnFreeDepthRenderingBuffer() {
  if (drn_pfDepthBuffer != nullptr) memFree(drn_pfDepthBuffer);
  drn_pfDepthBuffer = nullptr;
  _drn_ctAllocated = 0;
  _drn_ctElements = 0;
  drn_pixDepthBufferWidth = 0;
  drn_pixDepthBufferHeight = 0;
  drn_ctDepthBufferFaces = 0;
}

void drnAverageDepthRenderingBuffer() {}

SQUAD drnGetDepthRenderingBufferCount() { return _drn_ctElements; }

// ---- Drawing ----

void drnRenderDepth(const Matrix34f& mModel, SLONG ctTriangles, SLONG ctVertices, const void* pvIndices,
                    BOOL bWordIndices, BOOL bAllFaces, const Vector3f* pvPositions, CTexture* ptexMask,
                    const Vector2f* pvMaskUVs) {
  // Clears the slots first, so that mask UVs bound by an earlier masked draw do not stay in slot 1
  // during an unmasked one.
  for (INDEX i = 0; i < 4; i++) swlUnbindVertexArray(i);
  swlBindVertexArray(0, ctVertices * 12, GFX_FLOAT3, 12, const_cast<Vector3f*>(pvPositions));
  _swr_mCurrentModel = mModel;
  _swr_mCurrentView = drn_mDepthView;
  _swr_mCurrentProjection = drn_mDepthProjection;
  _swr_fDepthNear = 0.0f;
  _swr_fDepthFar = 1.0f;
  _swr_eCullFace = GFX_NONE;
  if (bAllFaces) {
    _swr_iDepthBias = 2;
    _swr_fDepthScale = 3.0f;
    _swr_iDepthBiasFront = 0;
    _swr_fDepthScaleFront = 0.0f;
  } else {
    _swr_iDepthBias = 0;
    _swr_fDepthScale = 0.0f;
    _swr_iDepthBiasFront = 4;
    _swr_fDepthScaleFront = 3.0f;
  }
  // The mask needs the texture, its UVs and readable content of non-zero size; if one is lacking,
  // the triangles are drawn unmasked and cast their full depth.
  ULONG* pulMask = ptexMask != nullptr && pvMaskUVs != nullptr ? ptexMask->GetContent(TRUE) : nullptr;
  if (pulMask != nullptr && ptexMask->GetWidth() > 0 && ptexMask->GetHeight() > 0) {
    swlBindTexture(0, pulMask, ptexMask->GetWidth(), ptexMask->GetHeight());
    swlBindVertexArray(1, ctVertices * 8, GFX_FLOAT2, 8, const_cast<Vector2f*>(pvMaskUVs));
    swlPixelProgram(&_TriMaskDepth);
  } else {
    swlPixelProgram(&_TriDepth);
  }
  swlDrawTriangles(ctTriangles, pvIndices, bWordIndices ? 1 : 0, ctVertices, 0);
  // The rasteriser's state is global, so biases and culling are put back for the next user. The
  // matrices, depth range and bindings stay as this draw set them.
  _swr_iDepthBias = 0;
  _swr_iDepthBiasFront = 0;
  _swr_fDepthScale = 0.0f;
  _swr_fDepthScaleFront = 0.0f;
  _swr_eCullFace = GFX_BACK;
}

void renRenderDepth() {
  CDynamicContainer<CRenderable> creInside;
  renGetRenderablesFromView(drn_mDepthView, drn_mDepthProjection, creInside);
  shaForceShader(drn_pshDepthShaderSWR.Get(), sha_pspDefaultShaderArgs);
  for (INDEX i = 0; i < creInside.Count(); i++) {
    CRenderable* pre = creInside[i];
    // The previous renderable is put back after each draw, so a caller that had one current finds
    // it unchanged.
    CRenderable* prePrevious = renGetCurrentRenderable();
    renSetCurrentRenderable(pre);
    pre->RenderDepth();
    renSetCurrentRenderable(prePrevious);
  }
  // Without this, ordinary draws after the pass would still go to the depth shader.
  shaForceShader(nullptr, nullptr);
}

const void* drnLockChannel(INDEX hBuffer, ShaOffset iOffset, INDEX slSize, BOOL bIndices) {
  if (slSize <= 0) return nullptr;
  // Tested before the range check below, because here the offset is a full address and may lie
  // above 0x7FFFFFFF.
  if (hBuffer == 0) return reinterpret_cast<const void*>(iOffset);
  // The buffer locks take the offset as an SLONG, so a value that the cast would change is
  // refused.
  if (iOffset < 0 || iOffset > 0x7FFFFFFF) return nullptr;
  return bIndices ? gfxLockIndexBuffer(hBuffer, GFX_READONLY, slSize, SLONG(iOffset))
                  : gfxLockVertexBuffer(hBuffer, GFX_READONLY, slSize, SLONG(iOffset));
}

void drnUnlockChannel(INDEX hBuffer, BOOL bIndices) {
  // Buffer 0 is the caller's own memory and was never locked.
  if (hBuffer == 0) return;
  if (bIndices) {
    gfxUnlockIndexBuffer(hBuffer);
  } else {
    gfxUnlockVertexBuffer(hBuffer);
  }
}

// ---- The depth shader ----

namespace {

void ShutdownDepthShader() {}

// The state a draw starts from before its material fills it in.
CShaderState DrawStartState() {
  // Fields that the material's preset leaves untouched keep these values, so such a draw counts as
  // opaque, without alpha test and without a mask.
  CShaderState ss;
  ss.ss_bOpaque = TRUE;
  ss.ss_bSingleSided = FALSE;
  ss.ss_bFullBright = FALSE;
  ss.ss_fAlphaRef = 0.0f;
  ss.ss_eBlendType = GFU_BT_OPAQUE;
  ss.ss_eDepthFunc = GFX_LESS_EQUAL;
  ss.ss_ptoAlphaTexture = nullptr;
  ss.ss_idUVMap = _st_idInvalid;
  ss.ss_ctMaxBones = 0;
  return ss;
}

}  // namespace

// The execute and shutdown functions are not set here; drnStartupDepthShader adds them when the
// service starts.
void drnDeclareDepthShader(CShader* psh) {
  psh->sh_pfnStartup = &drnStartupDepthShader;
  psh->sh_pfnGetState = &drnGetDepthShaderState;
  psh->sh_psaDefault = shaNewObject<CDefaultShaderArgs>();
  psh->sh_psaScratch = shaNewObject<CDefaultShaderArgs>();
}

void drnStartupDepthShader(CShader* psh) {
  psh->sh_pfnExecute = &drnExecuteDepthShader;
  psh->sh_pfnShutdown = &ShutdownDepthShader;
}

// Describes the depth shader itself. drnExecuteDepthShader does not use this state; it asks the
// original material instead.
void drnGetDepthShaderState(CShaderArgs* /*psa*/, CShaderState* pss) {
  if (pss == nullptr) return;
  *pss = DrawStartState();
  pss->ss_bFullBright = TRUE;
  pss->ss_fAlphaRef = 0.5f;
}

INDEX drnExecuteDepthShader(CShaderArgs* /*psa*/) {
  CShaderState ss = DrawStartState();
  // The forced shader stands in for the material's own, so opacity, mask and UV movement have to
  // come from the original material.
  shaGetPresetState(shaGetOriginalMaterial(), &ss);
  BOOL bMasked = ss.ss_ptoAlphaTexture != nullptr && ss.ss_idUVMap.IsValid();
  // A see-through draw without alpha test casts nothing, unless it blends as translucent and has a
  // mask, whose alpha then decides which texels cast depth.
  if (!ss.ss_bOpaque && ss.ss_fAlphaRef == 0.0f && !(ss.ss_eBlendType == GFU_BT_TRANSLUCENT && bMasked)) {
    return -1;
  }
  // The mask UVs: in place when the material does not move them, else a moved copy.
  const Vector2f* pvUVs = nullptr;
  INDEX hUVBuffer = 0;
  BOOL bUVLocked = FALSE;
  Vector2f* pvUVCopy = nullptr;
  if (bMasked) {
    const ShaChannel eUV = shaGetChannel(ss.ss_idUVMap);
    ShaOffset iOffset = 0;
    INDEX slSize = 0, slStride = 0;
    GfxUsageType eUsage = GfxUsageType(0);
    const BOOL bUVChannel = eUV >= SHA_TEXCOORD0 && eUV <= SHA_TEXCOORD7 && shaIsChannelSet(eUV);
    const INDEX hBuffer = bUVChannel ? shaGetChannelBuffer(eUV, iOffset, slSize, eUsage, slStride) : 0;
    const Vector2f* pvLocked = nullptr;
    // The rasteriser is given tightly packed pairs of floats, 8 bytes each; another layout is
    // treated like a missing channel.
    if (bUVChannel && eUsage == GFX_FLOAT2 && slSize > 0 && slStride == 8) {
      pvLocked = static_cast<const Vector2f*>(drnLockChannel(hBuffer, iOffset, slSize, FALSE));
    }
    if (pvLocked != nullptr) {
      if (ss.ss_fUScale == 1.0f && ss.ss_fVScale == 1.0f && ss.ss_fUOffset == 0.0f &&
          ss.ss_fVOffset == 0.0f) {
        // The UVs are read straight from the locked range, so the lock must last until the
        // triangles are drawn.
        pvUVs = pvLocked;
        hUVBuffer = hBuffer;
        bUVLocked = TRUE;
      } else {
        // Each UV is scaled, then offset: u = 0.25 with scale 2 and offset 0.5 becomes 1.0.
        pvUVCopy = static_cast<Vector2f*>(memMAlloc(slSize));
        if (pvUVCopy != nullptr) {
          for (INDEX i = 0; i < slSize / 8; i++) {
            pvUVCopy[i] = Vector2f{pvLocked[i].x * ss.ss_fUScale + ss.ss_fUOffset,
                                   pvLocked[i].y * ss.ss_fVScale + ss.ss_fVOffset};
          }
        }
        // The copy no longer needs the lock. If its allocation failed, pvUVs stays null and the
        // draw is handled below like one without usable UVs.
        drnUnlockChannel(hBuffer, FALSE);
        pvUVs = pvUVCopy;
      }
    }
    if (pvUVs == nullptr) {
      // No usable mask UVs (the channel is missing, of another kind or damaged): an opaque
      // surface without alpha test still casts its full depth; an alpha-tested or see-through
      // one casts none.
      if (!ss.ss_bOpaque || ss.ss_fAlphaRef > 0.0f) return -1;
      bMasked = FALSE;
    }
  }
  // Both exits below must call this. The return above needs no release, since pvUVs is null only
  // when nothing stayed locked or allocated.
  auto ReleaseUVs = [&]() {
    if (bUVLocked) drnUnlockChannel(hUVBuffer, FALSE);
    if (pvUVCopy != nullptr) memFree(pvUVCopy);
  };
  // The indices: 16- or 32-bit; any other kind draws nothing.
  ShaOffset iIndexOffset = 0, iPosOffset = 0;
  INDEX slIndexSize = 0, slIndexStride = 0, slPosSize = 0, slPosStride = 0;
  GfxUsageType eIndexType = GfxUsageType(0), ePosType = GfxUsageType(0);
  const INDEX hIndices = shaGetChannelBuffer(SHA_INDEX, iIndexOffset, slIndexSize, eIndexType, slIndexStride);
  const INDEX hPositions = shaGetChannelBuffer(SHA_POSITION, iPosOffset, slPosSize, ePosType, slPosStride);
  // The index stride is checked because it is a divisor below; positions must be 12 bytes apart
  // because drnRenderDepth binds them with that stride.
  if ((eIndexType != GFX_UWORD && eIndexType != GFX_ULONG) || slIndexStride <= 0 || slPosStride != 12 ||
      slPosSize <= 0) {
    ReleaseUVs();
    return -1;
  }
  // 600 bytes of indices with stride 2 are 300 indices, so 100 triangles; an incomplete last
  // triangle is dropped.
  const SLONG ctTriangles = SLONG((slIndexSize / slIndexStride) / 3);
  const SLONG ctVertices = SLONG(slPosSize / slPosStride);
  const void* pvIndices = drnLockChannel(hIndices, iIndexOffset, slIndexSize, TRUE);
  const Vector3f* pvPositions =
      static_cast<const Vector3f*>(drnLockChannel(hPositions, iPosOffset, slPosSize, FALSE));
  if (pvIndices != nullptr && pvPositions != nullptr) {
    // The material's single-sided flag is passed as bAllFaces, so it selects the bias for every
    // triangle instead of the one for front faces.
    drnRenderDepth(_gfx_mCurrentModel, ctTriangles, ctVertices, pvIndices, eIndexType == GFX_UWORD,
                   ss.ss_bSingleSided, pvPositions, bMasked ? ss.ss_ptoAlphaTexture : nullptr,
                   bMasked ? pvUVs : nullptr);
  }
  // Either lock can fail alone, so each is released on its own.
  if (pvIndices != nullptr) drnUnlockChannel(hIndices, TRUE);
  if (pvPositions != nullptr) drnUnlockChannel(hPositions, FALSE);
  ReleaseUVs();
  return 1;
}

// ---- The service ----

void drnStartDepthRendering() {
  // A start without a stop in between keeps the existing shader and only runs its startup again.
  if (drn_pshDepthShaderSWR.Get() == nullptr) {
    void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
    drn_pshDepthShaderSWR = ::new (pv) CShader(&drnDeclareDepthShader);
  }
  CShader* psh = drn_pshDepthShaderSWR.Get();
  if (psh->sh_pfnStartup != nullptr) psh->sh_pfnStartup(psh);
}

void drnStopDepthRendering() {
  CShader* psh = drn_pshDepthShaderSWR.Get();
  // Must come before the reference is dropped, because the function pointer is read from the
  // shader.
  if (psh != nullptr && psh->sh_pfnShutdown != nullptr) psh->sh_pfnShutdown();
  drn_pshDepthShaderSWR = nullptr;
}

CService _svc_DepthRendering("DepthRendering", "GFX", 2, &drnStartDepthRendering, &drnStopDepthRendering,
                             SST_AUTOMATIC, 100);

void mdDeclareDepthRendering() {
  // The lookup by name keeps a second call from declaring the service again.
  if (mdFindDataByName("_svc_DepthRendering") == nullptr) {
    MD_SERVICE(_svc_DepthRendering);
  }
}

// ---- The bakers' depth pass ----

namespace {

// One face of depth from a view and projection into the caller's floats, through the shared
// buffer (freed afterwards).
BOOL RenderDepthForBakers(const Matrix34f& mView, const Matrix44f& mProjection, PIX pixWidth, PIX pixHeight,
                          FLOAT* pfOut) {
  // pfOut must have room for width x height floats; it is not written when the result is FALSE.
  drn_mDepthProjection = mProjection;
  drn_mDepthView = mView;
  drnSetDepthRenderingBuffer(pixWidth, pixHeight, 1);
  // A refused size keeps the old shape and a negative one is clamped to 0, so either shows up here
  // as a mismatch.
  if (drn_pfDepthBuffer == nullptr || drn_pixDepthBufferWidth != pixWidth ||
      drn_pixDepthBufferHeight != pixHeight) {
    drnFreeDepthRenderingBuffer();
    return FALSE;
  }
  drnClearDepthRenderingBuffer();
  swlCurrentCanvas(nullptr, reinterpret_cast<ULONG*>(drn_pfDepthBuffer), pixWidth, pixHeight);
  swlCurrentDrawPort(0, 0, pixWidth, pixHeight);
  renRenderDepth();
  // Detaches the canvas before the buffer is freed, or the rasteriser would keep a pointer to
  // released memory.
  swlCurrentCanvas(nullptr, nullptr, 0, 0);
  std::copy_n(drn_pfDepthBuffer, size_t(pixWidth) * size_t(pixHeight), pfOut);
  drnFreeDepthRenderingBuffer();
  return TRUE;
}

// Constructing _dbfFill at load puts the function into the hook record, through which the bakers
// reach it without including this folder's headers.
struct CDepthBakerFill {
  CDepthBakerFill() { mat_bkhBakers.bkh_pfnRenderDepth = &RenderDepthForBakers; }
};
const CDepthBakerFill _dbfFill;

}  // namespace

}  // namespace DrovaneEngine
