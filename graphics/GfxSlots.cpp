// The texture, GPU-program and buffer slot tables: the back-end's services that find and fill
// slots, the engine's texture queries and program deletion, and buffers in system memory or in
// the back-end behind one set of functions.
#include <cstring>

#include "Core/Memory.h"
#include "Core/Reset.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics.h"

namespace DrovaneEngine {

// Textures, programs and buffers each live in a growable table, and callers hold handles that are
// slot index plus one, so 0 can mean none. A slot is free while its marker field is zero: the API
// id for a texture, the first word for a program, the size for a buffer. New objects take the
// first free slot, and deletion trims only free slots at the tail, so the handles of live objects
// never shift. Buffer functions go through BufferOf and then branch between a back-end object and
// system memory. ResetSlots empties the tables and the per-unit state together.
CStaticStackArray<CTextureParams> _gfx_atpTextures;
CStaticStackArray<VexPixProgram> _gfx_avppPrograms;
CStaticStackArray<VertexBuffer> _gfx_avbVertexBuffers;

// Handles per texture unit, with 0 for nothing bound. The filter, wrapping and other sampling
// state of a unit is kept apart from the texture's own slot, in _gfx_atpGlobalTexParams.
SLONG _gfx_ahCurrentTexture[GFX_TEXTURE_UNITS] = {};
CTextureParams _gfx_atpGlobalTexParams[GFX_TEXTURE_UNITS];
FLOAT gfx_afTextureLODBias[GFX_TEXTURE_UNITS] = {};

namespace {

// A power of two has a single bit set, so clearing its lowest bit leaves zero: 64 & 63 is 0, while
// 96 & 95 is 64. The value 1 passes; zero and negative values are rejected first.
BOOL IsPowerOfTwo(SLONG sl) { return sl > 0 && (sl & (sl - 1)) == 0; }

// The slot of a valid texture handle, or null.
const CTextureParams* TextureOf(SLONG hTexture) {
  // Handle 1 is slot 0, so a handle equal to Count() is still in range.
  if (hTexture < 1 || hTexture > _gfx_atpTextures.Count()) {
    return nullptr;
  }
  const CTextureParams& tp = _gfx_atpTextures[hTexture - 1];
  return tp.tp_ulAPIID != 0 ? &tp : nullptr;
}

// The slot of a valid buffer handle (in use: data or id, and a size), or null.
VertexBuffer* BufferOf(SLONG hBuffer) {
  if (hBuffer < 1 || hBuffer > _gfx_avbVertexBuffers.Count()) {
    return nullptr;
  }
  VertexBuffer& vb = _gfx_avbVertexBuffers[hBuffer - 1];
  if (vb.vb_slSize < 1) {
    return nullptr;
  }
  // A static buffer is identified by its back-end id and has no system pointer to test, so each
  // kind is checked by its own field.
  if (vb.IsStatic() ? vb.vb_ulID == 0 : vb.vb_pvData == nullptr) {
    return nullptr;
  }
  return &vb;
}

// Frees what a slot owns: system memory unless borrowed; a static buffer only leaves the
// statistics (its back-end object is released by the caller or went with the back-end).
void ForgetBufferMemory(VertexBuffer& vb) {
  // An empty slot owns nothing; this lets _gfxFreeSlotTables call the function on every slot.
  if (vb.vb_slSize < 1) {
    return;
  }
  if (vb.IsStatic()) {
    if (vb.vb_ulID != 0) {
      // The negative size cancels the amount CreateBuffer counted for this buffer, so vb_slSize
      // must still be the size it was created with.
      memCountExternalAlloc(-vb.vb_slSize, GFX_STATIC_BUFFER_MEMORY);
    }
  } else if ((vb.vb_ubFlags & VBF_BORROWED) == 0) {
    memFree(vb.vb_pvData);
  }
  // The reset brings the size back to zero, which is what makes the slot free for
  // FindEmptyVertexBufferSlot.
  vb = VertexBuffer();
}

// The slot returned is not reserved: it stays free until a buffer with a nonzero size is stored in
// it, so a second search before that gives the same index.
SLONG FindEmptyVertexBufferSlot() {
  for (INDEX i = 0; i < _gfx_avbVertexBuffers.Count(); i++) {
    if (_gfx_avbVertexBuffers[i].vb_slSize == 0) {
      return i;
    }
  }
  _gfx_avbVertexBuffers.Push() = VertexBuffer();
  return _gfx_avbVertexBuffers.Count() - 1;
}

// The four public creators come here: a kind with its index bits, borrowed or owned memory.
SLONG CreateBuffer(ULONG ulType, SLONG slSize, const void* pvData, BOOL bBorrow) {
  if (slSize < 1) {
    return 0;
  }
  // The type carries two things in one value, the kind of storage and the index width. They are
  // split here because the kind is compared alone, while the width is stored again with whichever
  // kind is really made.
  const UBYTE ubIndexBits = UBYTE(ulType & VB_INDEXMASK);
  const ULONG ulKind = ulType & ~ULONG(VB_INDEXMASK);
  VertexBuffer vb;
  vb.vb_slSize = slSize;
  BOOL bMade = FALSE;
  if (ulKind == GFX_STATIC) {
    // The back-end takes the index width in bits; 0 marks a vertex buffer.
    const SLONG slIndexBits = ubIndexBits == GFX_INDEX16 ? 16 : ubIndexBits == GFX_INDEX32 ? 32 : 0;
    const ULONG ulID = _gfxCreateStaticVertexBuffer(slSize, slIndexBits, pvData);
    if (ulID != 0) {
      memCountExternalAlloc(slSize, GFX_STATIC_BUFFER_MEMORY);
      vb.vb_ulID = ulID;
      vb.vb_ubType = UBYTE(GFX_STATIC) | ubIndexBits;
      bMade = TRUE;
    }
  }
  // After a declined static request the buffer is recorded as GFX_SYSTEM, so
  // gfxGetVertexBufferType can report another kind than the one asked for.
  if (!bMade) {
    // Any other kind (GFX_NOREAD among them), or a static buffer the back-end declined.
    if (bBorrow) {
      vb.vb_pvData = const_cast<void*>(pvData);
      vb.vb_ubFlags = VBF_BORROWED;
    } else {
      vb.vb_pvData = memMAlloc(slSize);
      // Without source data the memory is allocated but nothing is copied, and the caller is
      // expected to load or lock the buffer to fill it.
      if (vb.vb_pvData != nullptr && pvData != nullptr) {
        std::memcpy(vb.vb_pvData, pvData, size_t(slSize));
      }
    }
    if (vb.vb_pvData == nullptr) {
      _gfxError("CreateVertexBuffer");
      return 0;
    }
    vb.vb_ubType = UBYTE(GFX_SYSTEM) | ubIndexBits;
  }
  // The slot is sought only once the storage exists, so a failed creation leaves the table as it
  // was.
  const SLONG iSlot = FindEmptyVertexBufferSlot();
  _gfx_avbVertexBuffers[iSlot] = vb;
  return iSlot + 1;
}

// Any element type other than GFX_UWORD counts as 32-bit.
UBYTE IndexBitsOf(GfxUsageType eElement) {
  return eElement == GFX_UWORD ? UBYTE(GFX_INDEX16) : UBYTE(GFX_INDEX32);
}

}  // namespace

// ---- Texture slots ----

void CTextureParams::Clear() { *this = CTextureParams(); }

// Fills a slot for a new texture. Storing a nonzero ulAPIID is what claims the slot, since
// _gfxFindEmptyTextureSlot looks at nothing else.
void CTextureParams::Init(ULONG ulAPIID, SLONG slWidth, SLONG slHeight, SLONG slDepth, GfxColorFormat eFormat,
                          BOOL bMipmaps, BOOL bNonPowerOfTwo, BOOL bCubeMap, BOOL bFlag) {
  tp_ulAPIID = ulAPIID;
  tp_swWidth = SWORD(slWidth);
  tp_swHeight = SWORD(slHeight);
  tp_swDepth = SWORD(slDepth);
  tp_ubFormat = UBYTE(eFormat);
  tp_ubFlags = (bMipmaps ? TPF_MIPMAPS : 0) | (bNonPowerOfTwo ? TPF_NONPOW2 : 0) |
               (bCubeMap ? TPF_CUBEMAP : 0) | (bFlag ? TPF_BACKEND : 0);
  tp_colBorder = 0;
  tp_ubAnisotropy = 1;
  tp_ubBaseMip = 0;
  tp_uwBackEnd = 0;

  // Without hardware support for such sizes the texture gets a filter that reads no mip levels and
  // clamped coordinates; otherwise it repeats and uses a mipmapping filter that depends on the
  // API.
  if (bNonPowerOfTwo && (gfx_ulFlags & GFXF_NPOTTEXTURES) == 0) {
    tp_ubFilter = UBYTE(GFX_BILINEAR);
    tp_ubWrapU = tp_ubWrapV = tp_ubWrapW = UBYTE(GFX_CLAMP);
  } else {
    tp_ubWrapU = tp_ubWrapV = tp_ubWrapW = UBYTE(GFX_REPEAT);
    tp_ubFilter = UBYTE(gfx_eCurrentAPI == GFX_API_OGL ? GFX_TRILINEAR_SHARP : GFX_BILINEAR_MIPMAP);
  }

  // Bytes of every level down to 1 x 1 x 1 (only the first without mip levels). Sizes are
  // summed in 64 bits and kept to 32, as the field holds them.
  SQUAD sqSize = 0;
  SLONG w = slWidth, h = slHeight, d = slDepth;
  // A dimension that reaches zero early counts as 1 while the others go on halving. For 4 x 2 x 1
  // the levels are 4 x 2, 2 x 1 and 1 x 1; the next shift makes all three zero and ends the loop.
  while (SQUAD(w) + h + d > 0) {
    sqSize += gfxGetFormatSize(w > 1 ? w : 1, h > 1 ? h : 1, d > 1 ? d : 1, eFormat);
    if (!bMipmaps) {
      break;
    }
    w >>= 1;
    h >>= 1;
    d >>= 1;
  }
  // The loop sums one face, and a cube map has six.
  if (bCubeMap) {
    sqSize *= 6;
  }
  tp_slSize = SLONG(ULONG(UQUAD(sqSize)));
}

// The slot remains free until its tp_ulAPIID is set, so claim it with Init before searching again.
SLONG _gfxFindEmptyTextureSlot() {
  for (INDEX i = 0; i < _gfx_atpTextures.Count(); i++) {
    if (_gfx_atpTextures[i].tp_ulAPIID == 0) {
      return i;
    }
  }
  _gfx_atpTextures.Push().tp_ulAPIID = 0;
  return _gfx_atpTextures.Count() - 1;
}

void _gfxCompactTextureSlots() {
  if (_gfx_atpTextures.Count() < 1) {
    return;
  }
  INDEX iLast = _gfx_atpTextures.Count() - 1;
  // Stops at the last used slot, or at slot 0 even if that one is free. Free slots between used
  // ones stay, because moving a texture would change its handle.
  while (iLast > 0 && _gfx_atpTextures[iLast].tp_ulAPIID == 0) {
    iLast--;
  }
  _gfx_atpTextures.PopUntil(iLast);
}

BOOL gfxIsTexture(SLONG hTexture) { return TextureOf(hTexture) != nullptr; }

GfxColorFormat gfxGetTextureFormat(SLONG hTexture) {
  const CTextureParams* ptp = TextureOf(hTexture);
  return ptp != nullptr ? GfxColorFormat(ptp->tp_ubFormat) : GfxColorFormat(0);
}

SLONG gfxGetTextureSize(SLONG hTexture) {
  const CTextureParams* ptp = TextureOf(hTexture);
  return ptp != nullptr ? ptp->tp_slSize : 0;
}

void gfxGetTextureDimensions(SLONG hTexture, SLONG& slWidth, SLONG& slHeight, SLONG& slDepth) {
  const CTextureParams* ptp = TextureOf(hTexture);
  slWidth = ptp != nullptr ? ptp->tp_swWidth : 0;
  slHeight = ptp != nullptr ? ptp->tp_swHeight : 0;
  slDepth = ptp != nullptr ? ptp->tp_swDepth : 0;
}

void gfxGetTextureWrapping(SLONG hTexture, GfxTexWrap& eU, GfxTexWrap& eV, GfxTexWrap& eW) {
  const CTextureParams* ptp = TextureOf(hTexture);
  eU = GfxTexWrap(ptp != nullptr ? ptp->tp_ubWrapU : 0);
  eV = GfxTexWrap(ptp != nullptr ? ptp->tp_ubWrapV : 0);
  eW = GfxTexWrap(ptp != nullptr ? ptp->tp_ubWrapW : 0);
}

// Tells whether some dimension is not a power of two, whatever the proportions: 64 x 32 x 1 gives
// FALSE, 96 x 64 x 1 gives TRUE.
BOOL gfxIsRectangleTexture(SLONG hTexture) {
  const CTextureParams* ptp = TextureOf(hTexture);
  if (ptp == nullptr) {
    return FALSE;
  }
  return !IsPowerOfTwo(ptp->tp_swWidth) || !IsPowerOfTwo(ptp->tp_swHeight) || !IsPowerOfTwo(ptp->tp_swDepth);
}

BOOL gfxIsMipmappedTexture(SLONG hTexture) {
  const CTextureParams* ptp = TextureOf(hTexture);
  return ptp != nullptr && (ptp->tp_ubFlags & TPF_MIPMAPS) != 0;
}

BOOL gfxIsCubemapTexture(SLONG hTexture) {
  const CTextureParams* ptp = TextureOf(hTexture);
  return ptp != nullptr && (ptp->tp_ubFlags & TPF_CUBEMAP) != 0;
}

SLONG gfxGetBoundTexture(SLONG iUnit) {
  if (iUnit < 0 || iUnit >= GFX_TEXTURE_UNITS) {
    return 0;
  }
  return _gfx_ahCurrentTexture[iUnit];
}

// Copies the state of a unit, not of the texture bound to it, as raw 32-bit words. The caller's
// memory must hold 12 bytes for GFX_TEXTURE_WRAP_MODE and 4 for the other states; an unknown state
// or a bad unit leaves it untouched.
void gfxGetTextureState(GfxStatus eStatus, SLONG iUnit, void* pOut) {
  if (iUnit < 0 || iUnit >= GFX_TEXTURE_UNITS || pOut == nullptr) {
    return;
  }
  const CTextureParams& tp = _gfx_atpGlobalTexParams[iUnit];
  ULONG aul[3] = {0, 0, 0};
  INDEX ctWords = 1;
  switch (eStatus) {
    case GFX_CURRENT_TEXTURE:
      aul[0] = ULONG(_gfx_ahCurrentTexture[iUnit]);
      break;
    case GFX_TEXTURE_FILTER:
      aul[0] = tp.tp_ubFilter;
      break;
    case GFX_TEXTURE_ANISOTROPY:
      aul[0] = tp.tp_ubAnisotropy;
      break;
    case GFX_TEXTURE_LOD_BIAS:
      // The bias is a float, so its bits are copied; an assignment would convert it to an integer
      // and lose the fraction.
      std::memcpy(&aul[0], &gfx_afTextureLODBias[iUnit], 4);
      break;
    case GFX_TEXTURE_WRAP_MODE:
      aul[0] = tp.tp_ubWrapU;
      aul[1] = tp.tp_ubWrapV;
      aul[2] = tp.tp_ubWrapW;
      ctWords = 3;
      break;
    case GFX_TEXTURE_BASE_MIPMAP:
      aul[0] = tp.tp_ubBaseMip;
      break;
    case GFX_TEXTURE_BORDER_COLOR:
      aul[0] = tp.tp_colBorder;
      break;
    default:
      return;
  }
  std::memcpy(pOut, aul, size_t(ctWords) * 4);
}

// Compresses an image with its mip levels. The levels are built in a temporary copy with room for
// the whole chain, so pulPixels needs to hold only the first level and is not changed.
void gfuCompressDXT(ULONG* pulPixels, UBYTE* pubOutput, SLONG slWidth, SLONG slHeight,
                    GfxColorFormat eFormat) {
  if (pulPixels == nullptr || pubOutput == nullptr || slWidth < 1 || slHeight < 1) {
    return;
  }
  // Pixels of the whole chain, down to 1 x 1.
  SQUAD ctPixels = 0;
  // For 4 x 2 this adds 8, 2 and 1, giving 11 pixels or 44 bytes. The clamp to 1 keeps a narrow
  // image counting until both sides are 1, where the break ends the loop.
  for (SQUAD w = slWidth, h = slHeight; w > 0 || h > 0; w >>= 1, h >>= 1) {
    w = w > 1 ? w : 1;
    h = h > 1 ? h : 1;
    ctPixels += w * h;
    if (w == 1 && h == 1) {
      break;
    }
  }
  if (ctPixels * 4 > 0x7FFFFFFF) {
    _gfxError("CompressDXT");
    return;
  }
  ULONG* pulChain = static_cast<ULONG*>(memMAlloc(SLONG(ctPixels * 4)));
  if (pulChain == nullptr) {
    _gfxError("CompressDXT");
    return;
  }
  std::memcpy(pulChain, pulPixels, size_t(slWidth) * size_t(slHeight) * 4);
  bmpMakeMipmaps(pulChain, slWidth, slHeight, FALSE);
  _gfxCompressDXT(pulChain, pubOutput, slWidth, slHeight, TRUE, eFormat);
  memFree(pulChain);
}

// ---- Program slots ----

SLONG _gfxFindEmptyProgramSlot() {
  for (INDEX i = 0; i < _gfx_avppPrograms.Count(); i++) {
    if (_gfx_avppPrograms[i].vpp_aulWords[0] == 0) {
      return i;
    }
  }
  _gfx_avppPrograms.Push() = VexPixProgram();
  return _gfx_avppPrograms.Count() - 1;
}

// Vertex and pixel programs share one table, so the flag must match what the handle was made as:
// it selects which current program is checked and how the back-end releases the slot.
void gfxDeleteProgram(SLONG hProgram, BOOL bVertexProgram) {
  if (hProgram < 1) {
    return;
  }
  SLONG& hCurrent = bVertexProgram ? _gfx_hCurrentVertexProgram : _gfx_hCurrentPixelProgram;
  // A deleted program must not stay current, since its handle may be given to the next program
  // created.
  if (hCurrent == hProgram) {
    hCurrent = 0;
  }
  if (hProgram > _gfx_avppPrograms.Count()) {
    return;
  }
  VexPixProgram& vpp = _gfx_avppPrograms[hProgram - 1];
  // Release comes before the words are zeroed, because the back-end is handed the slot with its
  // contents still in place.
  _gfxReleaseProgram(vpp, bVertexProgram);
  vpp.vpp_aulWords[0] = 0;
  vpp.vpp_aulWords[1] = 0;
  INDEX iLast = _gfx_avppPrograms.Count() - 1;
  while (iLast > 0 && _gfx_avppPrograms[iLast].vpp_aulWords[0] == 0) {
    iLast--;
  }
  _gfx_avppPrograms.PopUntil(iLast);
}

void gfxDeleteVertexProgram(SLONG hProgram) { gfxDeleteProgram(hProgram, TRUE); }
void gfxDeletePixelProgram(SLONG hProgram) { gfxDeleteProgram(hProgram, FALSE); }

// ---- Buffers ----

SLONG gfxCreateVertexBuffer(SLONG slSize, GfxBufferType eKind, const void* pvData) {
  return CreateBuffer(ULONG(eKind), slSize, pvData, FALSE);
}

// Wraps the caller's memory without copying it. That memory must outlive the buffer or its last
// use of it, and is never freed here; null data gives handle 0.
SLONG gfxFormVertexBuffer(SLONG slSize, const void* pvData) {
  return CreateBuffer(GFX_SYSTEM, slSize, pvData, TRUE);
}

SLONG gfxCreateIndexBuffer(SLONG slSize, GfxBufferType eKind, GfxUsageType eElement, const void* pvData) {
  // The index bits are added to the kind, so eKind has to come without any of its own.
  return CreateBuffer(ULONG(eKind) + IndexBitsOf(eElement), slSize, pvData, FALSE);
}

SLONG gfxFormIndexBuffer(SLONG slSize, GfxUsageType eElement, const void* pvData) {
  return CreateBuffer(ULONG(GFX_SYSTEM) + IndexBitsOf(eElement), slSize, pvData, TRUE);
}

void gfxLoadVertexBuffer(SLONG hBuffer, const void* pvData, SLONG slSize, SLONG slOffset) {
  VertexBuffer* pvb = BufferOf(hBuffer);
  if (pvb == nullptr || pvData == nullptr) {
    return;
  }
  // Zero means the whole buffer, which then fits only at offset 0: with 100 bytes and offset 10
  // the sum is 110 and the call does nothing.
  if (slSize == 0) {
    slSize = pvb->vb_slSize;
  }
  if (slOffset < 0 || slSize < 1 || SQUAD(slOffset) + slSize > pvb->vb_slSize) {
    return;
  }
  if (pvb->IsStatic()) {
    _gfxLoadStaticVertexBuffer(pvb->vb_ulID, pvb->IsIndexBuffer(), pvData, slSize, slOffset);
    return;
  }
  // Loading must not write into memory the caller only lent, so the buffer first gets its own. The
  // flag is cleared along with the pointer change, so that the copy is freed later.
  if ((pvb->vb_ubFlags & VBF_BORROWED) != 0) {
    // Memory of its own that starts as a copy of the borrowed bytes, so that a partial load
    // keeps the rest of the buffer.
    void* pvOwn = memMAlloc(pvb->vb_slSize);
    if (pvOwn == nullptr) {
      _gfxError("LoadVertexBuffer");
      return;
    }
    std::memcpy(pvOwn, pvb->vb_pvData, size_t(pvb->vb_slSize));
    pvb->vb_pvData = pvOwn;
    pvb->vb_ubFlags &= ~VBF_BORROWED;
  }
  // The source may overlap the buffer's own memory, which memmove allows and memcpy does not.
  std::memmove(static_cast<UBYTE*>(pvb->vb_pvData) + slOffset, pvData, size_t(slSize));
}

void gfxHookVertexBuffer(SLONG hBuffer, void* pvData, SLONG slSize) {
  VertexBuffer* pvb = BufferOf(hBuffer);
  if (pvb == nullptr || pvb->IsStatic()) {
    return;
  }
  // Owned memory is freed before the flag is set, as the flag is the only record of who owns it.
  // From here on the caller owns pvData, which must cover the buffer's size, because a later load
  // copies that many bytes from it.
  if ((pvb->vb_ubFlags & VBF_BORROWED) == 0) {
    memFree(pvb->vb_pvData);
  }
  pvb->vb_ubFlags |= VBF_BORROWED;
  if (slSize > 0) {
    pvb->vb_slSize = slSize;
  }
  pvb->vb_pvData = pvData;
}

// Returns a pointer to the given range and counts the lock. A size of zero or less means the whole
// buffer. Refusals for a bad handle, range or access return null before the count is raised, so
// they must not be paired with an unlock.
void* gfxLockVertexBuffer(SLONG hBuffer, GfxAccessType eAccess, SLONG slSize, SLONG slOffset) {
  VertexBuffer* pvb = BufferOf(hBuffer);
  if (pvb == nullptr) {
    return nullptr;
  }
  if (slSize <= 0) {
    slSize = pvb->vb_slSize;
  }
  if (slOffset < 0 || SQUAD(slOffset) + slSize > pvb->vb_slSize) {
    return nullptr;
  }
  const UBYTE ubWanted = eAccess == GFX_WRITEONLY   ? VBF_WRITE
                         : eAccess == GFX_READONLY  ? VBF_READ
                         : eAccess == GFX_READWRITE ? UBYTE(VBF_READ | VBF_WRITE)
                                                    : 0;
  // The outermost lock sets the access for all locks nested in it. After GFX_READWRITE a nested
  // GFX_READONLY is granted; after GFX_READONLY a nested GFX_WRITEONLY is refused.
  if (pvb->vb_swLocks < 1) {
    pvb->vb_ubFlags = UBYTE((pvb->vb_ubFlags & ~(VBF_READ | VBF_WRITE)) | ubWanted);
  } else if ((pvb->vb_ubFlags & ubWanted) != ubWanted) {
    // A nested lock gets only access that the first one was granted.
    return nullptr;
  }
  void* pv = pvb->IsStatic()
                 ? _gfxLockStaticVertexBuffer(pvb->vb_ulID, pvb->IsIndexBuffer(), eAccess, slSize, slOffset)
                 : static_cast<UBYTE*>(pvb->vb_pvData) + slOffset;
  pvb->vb_swLocks++;
  return pv;
}

void* gfxLockIndexBuffer(SLONG hBuffer, GfxAccessType eAccess, SLONG slSize, SLONG slOffset) {
  return gfxLockVertexBuffer(hBuffer, eAccess, slSize, slOffset);
}

void gfxUnlockVertexBuffer(SLONG hBuffer) {
  VertexBuffer* pvb = BufferOf(hBuffer);
  if (pvb == nullptr) {
    return;
  }
  if (pvb->IsStatic()) {
    // The back-end gets the count before it is lowered, so the outermost unlock passes 1.
    _gfxUnlockStaticVertexBuffer(pvb->vb_ulID, pvb->IsIndexBuffer(), pvb->vb_swLocks);
  }
  pvb->vb_swLocks--;
  // Once the last lock is gone the access bits are dropped, and the next lock chooses its access
  // afresh.
  if (pvb->vb_swLocks < 1) {
    pvb->vb_ubFlags &= ~(VBF_READ | VBF_WRITE);
  }
}

void gfxUnlockIndexBuffer(SLONG hBuffer) { gfxUnlockVertexBuffer(hBuffer); }

void gfxDeleteVertexBuffer(SLONG hBuffer) {
  VertexBuffer* pvb = BufferOf(hBuffer);
  if (pvb == nullptr) {
    return;
  }
  // The back-end object has to go first, because ForgetBufferMemory wipes the id needed to release
  // it.
  if (pvb->IsStatic()) {
    _gfxReleaseStaticVertexBuffer(pvb->vb_ulID, pvb->IsIndexBuffer());
  }
  ForgetBufferMemory(*pvb);
  // Trims the table down to the last used slot. If nothing above slot 0 is in use the table keeps
  // its length, and later creations refill the free slots.
  for (INDEX i = _gfx_avbVertexBuffers.Count() - 1; i >= 1; i--) {
    if (_gfx_avbVertexBuffers[i].vb_slSize != 0) {
      _gfx_avbVertexBuffers.PopUntil(i);
      break;
    }
  }
}

void gfxDeleteIndexBuffer(SLONG hBuffer) { gfxDeleteVertexBuffer(hBuffer); }

SLONG gfxGetVertexBufferSize(SLONG hBuffer) {
  const VertexBuffer* pvb = BufferOf(hBuffer);
  return pvb != nullptr ? pvb->vb_slSize : 0;
}

GfxBufferType gfxGetVertexBufferType(SLONG hBuffer) {
  const VertexBuffer* pvb = BufferOf(hBuffer);
  return GfxBufferType(pvb != nullptr ? pvb->vb_ubType : 0);
}

// ---- The display mode's end ----

void _gfxFreeSlotTables() {
  // Buffers still held lose their handles with the tables: their owned memory goes too, and
  // static buffers (whose objects went with the back-end) leave the statistics.
  for (INDEX i = 0; i < _gfx_avbVertexBuffers.Count(); i++) {
    ForgetBufferMemory(_gfx_avbVertexBuffers[i]);
  }
  _gfx_atpTextures.Clear();
  _gfx_avppPrograms.Clear();
  _gfx_avbVertexBuffers.Clear();
}

// Needed beside _gfxFreeSlotTables: a handle left bound here would refer to whichever new texture
// took the same slot.
void _gfxResetTextureUnits() {
  for (INDEX i = 0; i < GFX_TEXTURE_UNITS; i++) {
    _gfx_ahCurrentTexture[i] = 0;
    _gfx_atpGlobalTexParams[i] = CTextureParams();
    gfx_afTextureLODBias[i] = 0.0f;
  }
}

namespace {
void ResetSlots() {
  _gfxFreeSlotTables();
  _gfxResetTextureUnits();
}
CResetHook _rhSlots(&ResetSlots);
}  // namespace

}  // namespace DrovaneEngine
