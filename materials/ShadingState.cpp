// The shading state: the channel table, counts, fog, per-draw values, the modification stack,
// shaRender with its statistics and the queries that execute functions read.
#include "materials/ShadingState.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Reset.h"
#include "graphics/DiagnosticDisplays.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "materials/ShadingState_local.h"

namespace DrovaneEngine {

// Holds the description of the current draw in file-level variables and turns it into back-end
// calls. Callers fill it through the setters, a shader's execute function reads it back through
// the queries and binds streams, bones and fog, and shaRender then issues the draw and counts it.
// Since shaResetChannels clears the channels and both counts, it has to come before the calls that
// describe a new draw. The values persist between draws until they are set again or the reset hook
// restores them.
INDEX sha_iRenderingMode = -1;
BOOL sha_bWireOverlay = FALSE;
INDEX sha_ctMaxPrimitives = -1;
INDEX _sha_ctSurfaces = 1;

namespace {

struct CChannelRecord {
  INDEX cr_hBuffer = 0;
  ShaOffset cr_iOffset = 0;
  // Bytes in the whole range, not an element count; 0 marks the channel as unset.
  INDEX cr_slSize = 0;
  INDEX cr_slStride = 0;
  GfxUsageType cr_eUsage = GfxUsageType(0);
  IDENT cr_idName;
};

CChannelRecord _acrChannels[SHA_CHANNEL_COUNT];
GfxPrimitive _ePrimitive = GFX_POINTS;
INDEX _ctPrimitives = 0;
INDEX _ctVertices = 0;

BOOL _bFogEnabled = FALSE;
COLOR _colFog = 0;
FLOAT _fFogStart = 88888.0f;
FLOAT _fFogEnd = 99999.0f;

COLOR _colConstant = 0xFFFFFFFF;
FLOAT _fFadeFactor = 1.0f;
CShader* _pshForced = nullptr;
CShaderArgs* _psaForced = nullptr;
const Matrix34f* _pmBones = nullptr;
INDEX _ctBones = 0;
INDEX _ctWeightsPerVertex = 2;

// Repeats the initial values of the variables above, so a change to an initialiser belongs here
// too.
void ResetShadingState() {
  for (CChannelRecord& cr : _acrChannels) {
    cr = CChannelRecord();
  }
  _ePrimitive = GFX_POINTS;
  _ctPrimitives = 0;
  _ctVertices = 0;
  _bFogEnabled = FALSE;
  _colFog = 0;
  _fFogStart = 88888.0f;
  _fFogEnd = 99999.0f;
  _colConstant = 0xFFFFFFFF;
  _fFadeFactor = 1.0f;
  _pshForced = nullptr;
  _psaForced = nullptr;
  _sha_pspReplacedMaterial = nullptr;
  _pmBones = nullptr;
  _ctBones = 0;
  _ctWeightsPerVertex = 2;
  sha_iRenderingMode = -1;
  sha_bWireOverlay = FALSE;
  sha_ctMaxPrimitives = -1;
  _sha_ctSurfaces = 1;
  shaClearModificationStack();
}
CResetHook _rhShadingState(&ResetShadingState);

BOOL IsValidChannel(ShaChannel eChannel) { return eChannel >= SHA_CHANNEL_MIN && eChannel <= SHA_CHANNEL_MAX; }

}  // namespace

// Set by shaExecutePreset while the forced or default shader stands in for a material, and null
// again once that run ends, even by an exception.
CShaderPreset* _sha_pspReplacedMaterial = nullptr;

INDEX _shaGetPrimitiveCount() { return _ctPrimitives; }

// ---- Draw description ----

void shaResetChannels() {
  // Buffer, offset and stride keep their old values; the zero size and usage are what make
  // shaIsChannelSet and shaBindChannel ignore the record.
  for (CChannelRecord& cr : _acrChannels) {
    cr.cr_slSize = 0;
    cr.cr_eUsage = GfxUsageType(0);
    cr.cr_idName = IDENT{};
  }
  _ctPrimitives = 0;
  _ctVertices = 0;
}

void shaSetChannel(ShaChannel eChannel, INDEX hBuffer, GfxUsageType eUsage, ShaOffset iOffset, INDEX slSize,
                   INDEX slStride, IDENT idName) {
  if (!IsValidChannel(eChannel)) {
    corLogGuardBreach();
    return;
  }
  if (eChannel == SHA_POSITION && slStride <= 0) {
    // The vertex count would divide by it.
    corLogGuardBreach();
    return;
  }
  CChannelRecord& cr = _acrChannels[eChannel];
  cr.cr_hBuffer = hBuffer;
  cr.cr_iOffset = iOffset;
  cr.cr_slSize = slSize;
  cr.cr_slStride = slStride;
  cr.cr_eUsage = eUsage;
  cr.cr_idName = idName;
  if (eChannel == SHA_POSITION) {
    // Integer division drops a partial last vertex: 1200 bytes at a stride of 12 give 100
    // vertices, and so do 1210.
    _ctVertices = slSize / slStride;
  }
}

void shaSetPrimitive(GfxPrimitive ePrimitive, INDEX ctPrimitives) {
  _ePrimitive = ePrimitive;
  _ctPrimitives = ctPrimitives;
}

void shaEnableFog(COLOR colFog, FLOAT fStart, FLOAT fEnd) {
  // Three zeros mean "switch on again with the stored parameters", which CSuspendFog relies on.
  if (!(colFog == 0 && fStart == 0.0f && fEnd == 0.0f)) {
    _colFog = colFog;
    _fFogStart = fStart;
    // The range is a divisor in shaGetFogFactors, so a start and end of 50 are stored as 50 and
    // 50.01.
    _fFogEnd = fEnd > fStart + 0.01f ? fEnd : fStart + 0.01f;
  }
  // The setting is sampled here; changing it later has no effect on this flag until the next call.
  _bFogEnabled = efx_bFog;
}

void shaDisableFog() {
  _gfxDisableFog();
  _bFogEnabled = FALSE;
}

BOOL shaIsFogEnabled() { return _bFogEnabled; }

CSuspendFog::CSuspendFog() : sf_bWasEnabled(shaIsFogEnabled()) {
  if (sf_bWasEnabled) {
    shaDisableFog();
  }
}

CSuspendFog::~CSuspendFog() {
  if (sf_bWasEnabled) {
    // Restores the earlier colour and range, but fog stays off if the setting was turned off
    // meanwhile.
    shaEnableFog(0, 0.0f, 0.0f);
  }
}

void shaSetConstantColor(COLOR col) { _colConstant = col; }
COLOR shaGetConstantColor() { return _colConstant; }

void shaSetFadeFactor(FLOAT fFade) {
  // NaN counts as 0, so the stored factor always lies in 0..1.
  _fFadeFactor = fFade > 1.0f ? 1.0f : (fFade >= 0.0f ? fFade : 0.0f);
}
FLOAT shaGetFadeFactor() { return _fFadeFactor; }

void shaBoneMatrices(const Matrix34f* pmBones, INDEX ctBones, INDEX ctWeightsPerVertex) {
  // Only the pointer is kept, so the matrices must stay alive until the draws that use them are
  // done.
  _pmBones = pmBones;
  _ctBones = ctBones;
  _ctWeightsPerVertex = ctWeightsPerVertex;
}

void shaForceShader(CShader* psh, CShaderArgs* psa) {
  _pshForced = psh;
  _psaForced = psh != nullptr ? psa : nullptr;
}
CShader* shaGetForcedShader() { return _pshForced; }
CShaderArgs* shaGetForcedShaderArgs() { return _psaForced; }
CShaderPreset* shaGetOriginalMaterial() { return _sha_pspReplacedMaterial; }

// ---- Queries ----

BOOL shaIsChannelSet(ShaChannel eChannel) {
  if (!IsValidChannel(eChannel)) {
    return FALSE;
  }
  const CChannelRecord& cr = _acrChannels[eChannel];
  return cr.cr_eUsage != 0 && cr.cr_slSize > 0;
}

INDEX shaGetChannelBuffer(ShaChannel eChannel, ShaOffset& iOffset, INDEX& slSize, GfxUsageType& eUsage,
                          INDEX& slStride) {
  if (!IsValidChannel(eChannel)) {
    corLogGuardBreach();
    iOffset = 0;
    slSize = 0;
    eUsage = GfxUsageType(0);
    slStride = 0;
    return 0;
  }
  const CChannelRecord& cr = _acrChannels[eChannel];
  iOffset = cr.cr_iOffset;
  slSize = cr.cr_slSize;
  eUsage = cr.cr_eUsage;
  slStride = cr.cr_slStride;
  return cr.cr_hBuffer;
}

ShaChannel shaGetChannel(IDENT idName) {
  // SHA_POSITION is also a real channel, so callers cannot tell "not found" from a match on it.
  if (!idName.IsValid()) {
    return SHA_POSITION;
  }
  for (INDEX i = SHA_CHANNEL_MIN; i <= SHA_CHANNEL_MAX; i++) {
    const CChannelRecord& cr = _acrChannels[i];
    if (cr.cr_idName == idName && cr.cr_slSize > 0) {
      return ShaChannel(i);
    }
  }
  return SHA_POSITION;
}

void shaBindChannel(INDEX iStream, ShaChannel eChannel) {
  if (!IsValidChannel(eChannel)) {
    return;
  }
  const CChannelRecord& cr = _acrChannels[eChannel];
  // An unset channel makes no back-end call, leaving the stream's earlier binding as it was.
  if (cr.cr_eUsage == 0 || cr.cr_slSize <= 0) {
    return;
  }
  if (cr.cr_hBuffer != 0) {
    _gfxBindVertexBuffer(iStream, cr.cr_hBuffer, cr.cr_eUsage, SLONG(cr.cr_iOffset), cr.cr_slSize, cr.cr_slStride);
  } else {
    // Buffer 0: the offset is the address of the caller's array.
    _gfxBindVertexArray(iStream, reinterpret_cast<const void*>(cr.cr_iOffset), cr.cr_eUsage, cr.cr_slSize,
                        cr.cr_slStride);
  }
}

INDEX shaGetWeightsPerVertex() { return _pmBones != nullptr && _ctBones > 0 ? _ctWeightsPerVertex : 0; }

void shaBindBoneMatrices(INDEX iFirstRegister) {
  if (_pmBones == nullptr || _ctBones <= 0) {
    return;
  }
  // The matrices are passed on as one flat float array, so padding in Matrix34f would shift every
  // bone after the first. 20 bones fill 60 constants.
  static_assert(sizeof(Matrix34f) == 12 * sizeof(FLOAT), "a bone matrix fills three constants");
  _gfxVertexProgramConstants(iFirstRegister, 3 * _ctBones, reinterpret_cast<const FLOAT*>(_pmBones));
}

INDEX shaGetPixelProgramVersion() {
  INDEX iVersion = gfx_iPixelProgramVersion;
  if (gfx_eCurrentAPI == GFX_API_D3D && iVersion > gfx_iMaxAllowedPixProgVer) {
    iVersion = gfx_iMaxAllowedPixProgVer;
  }
  return iVersion;
}

Vector4f shaGetFogFactors() {
  Vector4f v{0.0f, 0.0f, 0.0f, 1.0f};
  if (!_bFogEnabled) {
    _gfxDisableFog();
    return v;
  }
  _gfxFogRange(_fFogStart, _fFogEnd);
  v.x = 1.0f;
  // The fog colour depends on the blend mode in force, so a shader must set its blending before
  // calling this.
  const GfxBlend eSrc = _gfx_eBlendSrc;
  const GfxBlend eDst = _gfx_eBlendDst;
  COLOR colFog;
  if (!_gfx_bBlending) {
    colFog = _colFog;
  } else if (eSrc == GFX_DST_COLOR && eDst == GFX_SRC_COLOR) {
    // This blend yields 2 * source * destination, so fogged pixels need a source of about one half
    // to leave the destination unchanged.
    colFog = 0x7F7F7F;
  } else if ((eSrc == GFX_DST_COLOR && eDst == GFX_ZERO) || (eSrc == GFX_ZERO && eDst == GFX_SRC_COLOR)) {
    // Multiplying by white leaves the destination unchanged.
    colFog = 0xFFFFFF;
  } else if (((eSrc == GFX_ONE || eSrc == GFX_SRC_ALPHA) && eDst == GFX_ONE) ||
             (eSrc == GFX_ZERO && eDst == GFX_INV_SRC_COLOR)) {
    // Black adds nothing, and with the inverse source colour it multiplies the destination by 1.
    colFog = 0;
  } else {
    // The vertex program computes the factor itself: 1 at the start, 0 at the end.
    _gfxDisableFog();
    // The factor is y * distance + w. A start of 100 and an end of 300 give y = -0.005 and w =
    // 1.5, so a distance of 200 yields 0.5.
    const FLOAT fRange = _fFogEnd - _fFogStart;
    return Vector4f{0.0f, -1.0f / fRange, 0.0f, _fFogEnd / fRange};
  }
  _gfxEnableFog();
  _gfxFogColor(colFog);
  return v;
}

void shaRender() {
  INDEX ct = _ctPrimitives;
  if (sha_ctMaxPrimitives >= 0 && sha_ctMaxPrimitives < ct) {
    // A limit of 0 leaves before the index binding and the statistics, so nothing is counted.
    if (sha_ctMaxPrimitives == 0) {
      return;
    }
    ct = sha_ctMaxPrimitives;
  }
  CChannelRecord& crIndex = _acrChannels[SHA_INDEX];
  // Size, not usage, selects indexed drawing, because the usage is cleared after the first pass.
  // Setting the channel again restores it and makes the next draw bind its indices.
  if (crIndex.cr_slSize > 0) {
    if (crIndex.cr_eUsage != 0) {
      // Converts bytes to indices: 600 bytes of GFX_UWORD are 300 indices.
      const INDEX slElement = crIndex.cr_eUsage == GFX_UWORD ? 2 : 4;
      if (crIndex.cr_hBuffer != 0) {
        _gfxIndexBuffer(crIndex.cr_hBuffer, SLONG(crIndex.cr_iOffset / slElement), crIndex.cr_slSize / slElement);
      } else {
        // Buffer 0: the offset is the address of the caller's indices.
        _gfxIndexArray(reinterpret_cast<const void*>(crIndex.cr_iOffset), crIndex.cr_slSize / slElement,
                       crIndex.cr_eUsage);
      }
    }
    _gfxDrawIndices(_ePrimitive, ct, _ctVertices, 0);
    // Further passes of the same draw reuse the bound range.
    crIndex.cr_eUsage = GfxUsageType(0);
  } else {
    _gfxDrawVertices(_ePrimitive, ct, 0);
  }
  // Statistics: the batch's triangles into the bucket of its size.
  const INDEX iPrim = INDEX(_ePrimitive) - INDEX(GFX_POINTS);
  // Primitive types outside the seven table entries count as 0 triangles, but still as a batch.
  const INDEX ctTris = iPrim >= 0 && iPrim < 7 ? ct * _gfx_aiPrimTris[iPrim] : 0;
  INDEX iLog = 0;
  // Computes the base-2 logarithm rounded down: 100 triangles take six halvings to reach 1.
  for (INDEX n = ctTris; n > 1; n >>= 1) {
    iLog++;
  }
  // Seven buckets: 0 takes batches below 32 triangles, 6 those of 1024 or more; 100 triangles go
  // to bucket 2.
  const INDEX iBucket = (iLog < 4 ? 4 : (iLog > 10 ? 10 : iLog)) - 4;
  // Each bucket is a pair, triangles in the even slot and batches in the odd one.
  prf_aiBatchHistogram[2 * iBucket] += ctTris;
  prf_aiBatchHistogram[2 * iBucket + 1] += 1;
}

}  // namespace DrovaneEngine
