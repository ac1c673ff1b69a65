// The recording graphics back-end.
#include "tests/support/RecordingGfx.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <type_traits>

#include "Core/DynamicLoader.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "graphics/Font.h"
#include "graphics/Text.h"

namespace DrovaneEngine {

namespace {

// A graphics back-end that draws nothing: its entries append their calls as text to _agcCalls,
// copy the data behind some pointers, and keep the state that later calls depend on. rgfxRegister
// offers it as a built-in module, whose "gfxStartupAPI" symbol leads to rgfxStartupAPI, which
// fills the engine's table of function pointers. The configuration in _rgc steers results and
// failures; the API and the empty slot are read while the table is filled, so they must be set
// before that, the rest when an entry runs. State lives in file-level variables, so one test's
// leftovers reach the next unless rgfxReset runs between them.
CRecordingGfxConfig _rgc;
std::vector<CGfxCall> _agcCalls;
SLONG _hLastTexture = 0;
SLONG _hLastProgram = 0;
ULONG _ulLastBuffer = 0;

struct TextureSize {
  SLONG ts_slWidth, ts_slHeight;
};
// Sizes by texture handle; UploadTexture works out from them how many bytes to copy.
// NewTextureCanvas makes no entry here.
std::map<SLONG, TextureSize> _mapTextures;
// Contents of the live static buffers by ID, for reading back through rgfxStaticBuffer.
std::map<ULONG, std::vector<UBYTE>> _mapStaticBuffers;

struct BoundArray {
  // Null means that nothing is bound to this input.
  const void* ba_pv = nullptr;
  GfxUsageType ba_eType = GFX_FLOAT;
  SLONG ba_slStride = 0;
};
// The size matches the range check in BindVertexArray.
BoundArray _abaArrays[16];
// Only the address is kept, as with the vertex arrays, so the caller's memory must still hold the
// data when a draw call copies it.
const void* _pvIndices = nullptr;
GfxUsageType _eIndexType = GFX_UWORD;

// ---- Arguments as text ----
std::string FloatText(FLOAT f) {
  char ach[32];
  // Six significant digits without trailing zeros: 1.0 gives "1", 0.5 gives "0.5" and 1234567
  // gives "1.23457e+06". Values that differ only beyond that look the same in the log.
  std::snprintf(ach, sizeof(ach), "%g", double(f));
  return ach;
}

template <class T>
void PutArg(std::string& str, const T& v) {
  // An empty text marks the first argument. This works because the branches below add at least one
  // character, even for an empty string, which adds its two quotes.
  if (!str.empty()) {
    str += ", ";
  }
  if constexpr (std::is_enum_v<T>) {
    str += std::to_string(static_cast<long long>(v));
  } else if constexpr (std::is_same_v<T, FLOAT>) {
    str += FloatText(v);
  } else if constexpr (std::is_integral_v<T>) {
    str += std::to_string(static_cast<long long>(v));
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    // Has to stand before the general pointer branch, which would turn strings into "ptr".
    str += v != nullptr ? "\"" + std::string(v) + "\"" : "null";
  } else if constexpr (std::is_pointer_v<T>) {
    // The address itself is left out, since it changes between runs and would make the texts
    // impossible to compare.
    str += v != nullptr ? "ptr" : "null";
  } else if constexpr (std::is_same_v<T, Box2l>) {
    str += "[" + std::to_string(v.x0) + " " + std::to_string(v.y0) + " " + std::to_string(v.x1) + " " +
           std::to_string(v.y1) + "]";
  } else if constexpr (std::is_same_v<T, Matrix44f>) {
    // Reads the matrix as 16 consecutive floats starting at m00, in memory order.
    const FLOAT* pf = &v.m00;
    str += "[";
    for (int i = 0; i < 16; i++) {
      str += (i ? " " : "") + FloatText(pf[i]);
    }
    str += "]";
  } else {
    // Other types still compile and show as a question mark.
    str += "?";
  }
}

#define RGFX_SLOT_NAME(i, name, result, args) #name,
// Log indexes this table by slot number, so the slot list has to run in slot order. The names keep
// their leading underscore, as in "_gfxScissor".
const char* const _astrNames[GFX_BACKEND_SLOT_COUNT] = {GFX_BACKEND_SLOTS(RGFX_SLOT_NAME)};
#undef RGFX_SLOT_NAME

template <class... A>
CGfxCall& Log(INDEX iSlot, const A&... args) {
  // The arguments are put into the text from left to right, separated by PutArg.
  CGfxCall gc;
  gc.gc_strName = _astrNames[iSlot];
  (PutArg(gc.gc_strArgs, args), ...);
  _agcCalls.push_back(std::move(gc));
  // The reference points into the vector and holds only until the next Log, so callers add their
  // data before anything else is logged.
  return _agcCalls.back();
}

void CopyData(CGfxCall& gc, const void* pv, size_t ctBytes) {
  const UBYTE* pub = static_cast<const UBYTE*>(pv);
  // Copies at once, because the caller may reuse or free its memory after the call.
  gc.gc_aaubData.emplace_back(pub, pub + ctBytes);
}

// The generic entry of a slot: logs its arguments and returns zero.
template <INDEX iSlot, class F>
struct CRecSlot;
// Takes the slot's function pointer type apart into result and arguments, so one template yields
// an entry with the right signature for any slot.
template <INDEX iSlot, class R, class... A>
struct CRecSlot<iSlot, R (*)(A...)> {
  static R Call(A... args) {
    Log(iSlot, args...);
    if constexpr (!std::is_void_v<R>) {
      // Zero, null or FALSE, depending on the slot's type.
      return R{};
    }
  }
};

CanvasAPI* NewRecord(ULONG ulKind, SLONG slWidth, SLONG slHeight, GfxColorFormat eColor,
                     GfxColorFormat eDepth) {
  // The header and one word of the recorder's own.
  CanvasAPI* pca = static_cast<CanvasAPI*>(memMAlloc(sizeof(CanvasAPI) + 4));
  if (pca == nullptr) {
    return nullptr;
  }
  // Header words that are not set below, and the extra word, must read as zero.
  std::memset(pca, 0, sizeof(CanvasAPI) + 4);
  pca->ca_aulHeader[CA_WIDTH] = ULONG(slWidth);
  pca->ca_aulHeader[CA_HEIGHT] = ULONG(slHeight);
  pca->ca_aulHeader[CA_DEPTH] = ULONG(eDepth);
  pca->ca_aulHeader[CA_FORMAT] = ULONG(eColor);
  pca->ca_aulHeader[CA_KIND] = ulKind;
  return pca;
}

#define RGFX_SLOT_ADDRESS(i, name, result, args) reinterpret_cast<void**>(&name),
// The addresses of the table's pointers by slot number, which let rgfxStartupAPI blank one slot
// chosen by the configuration.
void** const _appvSlots[GFX_BACKEND_SLOT_COUNT] = {GFX_BACKEND_SLOTS(RGFX_SLOT_ADDRESS)};
#undef RGFX_SLOT_ADDRESS

// Slot numbers by name, for the entries written out below.
#define RGFX_SLOT_ENUM(i, name, result, args) S##name = i,
// The prefix joins the slot's name, so _gfxScissor has the number S_gfxScissor.
enum SlotNumber : INDEX { GFX_BACKEND_SLOTS(RGFX_SLOT_ENUM) };
#undef RGFX_SLOT_ENUM

void Startup(SLONG& slWidth, SLONG& slHeight, SLONG sl1, SLONG sl2, SLONG sl3) {
  // Logged before the sizes are replaced, so the text shows what the engine asked for, and a
  // failing start is recorded too.
  Log(S_gfxStartup_t, slWidth, slHeight, sl1, sl2, sl3);
  if (_rgc.rgc_bFailStart) {
    ThrowF_t("The recording back-end cannot start.");
  }
  // A configured size of zero or less keeps the size asked for; width and height are decided
  // separately.
  if (_rgc.rgc_slStartWidth > 0) {
    slWidth = _rgc.rgc_slStartWidth;
  }
  if (_rgc.rgc_slStartHeight > 0) {
    slHeight = _rgc.rgc_slStartHeight;
  }
  gfx_ulFlags |= _rgc.rgc_ulFlags;
  gfx_ctAntiAliasingSamples = _rgc.rgc_ctAntiAliasingSamples;
  // Made last, so that the common canvas carries the final size.
  _gfx_pcaCommon = NewRecord(CAK_WINDOW, slWidth, slHeight, GFX_RGBA8, GFX_D24S8);
}

SLONG CreateTexture(SLONG slWidth, SLONG slHeight, SLONG slDepth, BOOL b, GfxColorFormat eFormat) {
  Log(S_gfxCreateTexture, slWidth, slHeight, slDepth, b, eFormat);
  if (_rgc.rgc_bFailTextures) {
    return 0;
  }
  // A slot of the layer's table, as a back-end fills it; a cube map (height and depth 0) has
  // faces of width x width.
  const BOOL bCube = slHeight == 0 && slDepth == 0;
  const SLONG iSlot = _gfxFindEmptyTextureSlot();
  const SLONG slFaceHeight = bCube ? slWidth : slHeight;
  // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32, so a
  // 64 x 48 texture is marked as not a power of two.
  const BOOL bPow2 = (slWidth & (slWidth - 1)) == 0 && (slFaceHeight & (slFaceHeight - 1)) == 0;
  _gfx_atpTextures[iSlot].Init(ULONG(++_hLastTexture), slWidth, slFaceHeight, bCube ? 1 : slDepth, eFormat, b,
                               !bPow2, bCube, FALSE);
  // Handles are slot numbers plus one, so slot 0 gives handle 1 and 0 stays free to mean failure.
  const SLONG hTexture = iSlot + 1;
  _mapTextures[hTexture] = {slWidth, slFaceHeight};
  return hTexture;
}

void DeleteTexture(SLONG hTexture) {
  Log(S_gfxDeleteTexture, hTexture);
  // The log keeps the call even for a handle outside the table, such as 0, which frees no slot.
  if (hTexture >= 1 && hTexture <= _gfx_atpTextures.Count()) {
    _gfx_atpTextures[hTexture - 1].Clear();
    _gfxCompactTextureSlots();
  }
  _mapTextures.erase(hTexture);
}

void BindTexture(SLONG iUnit, SLONG hTexture) {
  Log(S_gfxBindTexture, iUnit, hTexture);
  // A unit out of range is logged but leaves the current textures alone.
  if (iUnit >= 0 && iUnit < GFX_TEXTURE_UNITS) {
    _gfx_ahCurrentTexture[iUnit] = hTexture;
  }
}

void UploadTexture(SLONG hTexture, const UBYTE* pubPixels, GfxColorFormat eFormat, SLONG sl1, SLONG sl2,
                   SLONG sl3, SLONG sl4) {
  CGfxCall& gc = Log(S_gfxUploadTexture, hTexture, pubPixels, eFormat, sl1, sl2, sl3, sl4);
  auto it = _mapTextures.find(hTexture);
  // Four bytes a pixel, so a 64 x 48 texture copies 12288 bytes. The depth does not count: for a
  // volume or a cube map this is one layer or face, and pubPixels must hold at least that much.
  if (it != _mapTextures.end() && pubPixels != nullptr && eFormat == GFX_RGBA8) {
    CopyData(gc, pubPixels, size_t(it->second.ts_slWidth) * size_t(it->second.ts_slHeight) * 4);
  }
  // A YV12 frame record: its luma and both chroma planes, rows without their padding.
  if (it != _mapTextures.end() && pubPixels != nullptr && eFormat == GFX_YV12) {
    const UBYTE* apubPlanes[3];
    SLONG aslStrides[2];
    // The record starts with three plane pointers, followed by the luma stride and the stride
    // shared by both chroma planes. memcpy reads them without asking for an aligned address.
    std::memcpy(apubPlanes, pubPixels, sizeof(apubPlanes));
    std::memcpy(aslStrides, pubPixels + sizeof(apubPlanes), sizeof(aslStrides));
    const SLONG w = it->second.ts_slWidth, h = it->second.ts_slHeight;
    for (INDEX iPlane = 0; iPlane < 3; iPlane++) {
      // Chroma planes are half as large, rounded up: a 5 x 3 frame has chroma planes of 3 x 2.
      const SLONG cx = iPlane == 0 ? w : (w + 1) / 2, cy = iPlane == 0 ? h : (h + 1) / 2;
      const SLONG slStride = aslStrides[iPlane == 0 ? 0 : 1];
      // Added before the check below, so a frame yields three entries and a missing plane shows as
      // an empty one in its place.
      std::vector<UBYTE>& aub = gc.gc_aaubData.emplace_back();
      if (apubPlanes[iPlane] == nullptr || slStride < cx) continue;
      for (SLONG y = 0; y < cy; y++) {
        const UBYTE* pubRow = apubPlanes[iPlane] + size_t(y) * size_t(slStride);
        // Takes cx bytes of a row and skips the rest of the stride, so equal pictures compare
        // equal whatever their padding.
        aub.insert(aub.end(), pubRow, pubRow + cx);
      }
    }
  }
}

void Scissor(SLONG x, SLONG y, SLONG w, SLONG h) {
  Log(S_gfxScissor, x, y, w, h);
  // A negative size, or no current draw port to place the box in, leaves an empty scissor.
  if (w < 0 || h < 0 || _gfx_pdpCurrent == nullptr) {
    _gfx_boxScissor = Box2l::Empty();
    return;
  }
  // Draw-port coordinates to canvas pixels.
  const SLONG x0 = _gfx_pdpCurrent->dp_boxLogical.x0 + x;
  const SLONG y0 = _gfx_pdpCurrent->dp_boxLogical.y0 + y;
  // With a logical box starting at (10, 20), a scissor of x 5, y 5, w 30, h 40 becomes {15, 25,
  // 45, 65}.
  _gfx_boxScissor = {x0, y0, x0 + w, y0 + h};
}

void BindVertexArray(SLONG iInput, const void* pv, GfxUsageType eType, SLONG slBytes, SLONG slStride) {
  Log(S_gfxBindVertexArray, iInput, pv, eType, slBytes, slStride);
  if (iInput >= 0 && iInput < 16) {
    // Binding again replaces the input's former array; its data is not read until a draw call.
    _abaArrays[iInput] = {pv, eType, slStride};
  }
}

void IndexArray(const void* pv, SLONG ctIndices, GfxUsageType eType) {
  Log(S_gfxIndexArray, pv, ctIndices, eType);
  // ctIndices is only logged; DrawIndices works out its own count from the primitives.
  _pvIndices = pv;
  _eIndexType = eType;
}

void UnbindVertexBuffers() {
  Log(S_gfxUnbindVertexBuffers);
  // Clears vertex inputs and indices alike, so later draws copy nothing until arrays are bound
  // again.
  for (BoundArray& ba : _abaArrays) {
    ba = BoundArray();
  }
  _pvIndices = nullptr;
}

// Copies vertices iFirst..iFirst+ct-1 of every bound array, in input order.
void CopyBoundArrays(CGfxCall& gc, SLONG iFirst, SLONG ct) {
  for (const BoundArray& ba : _abaArrays) {
    // An unbound input leaves no entry, so the position in gc_aaubData counts bound arrays, not
    // input numbers: with inputs 0 and 3 bound, input 3 is the second array.
    if (ba.ba_pv == nullptr || ct <= 0 || iFirst < 0) {
      continue;
    }
    const SLONG slElement = rgfxElementSize(ba.ba_eType);
    // A stride of 0 means tightly packed elements.
    const SLONG slStride = ba.ba_slStride > 0 ? ba.ba_slStride : slElement;
    std::vector<UBYTE> aub;
    for (SLONG i = iFirst; i < iFirst + ct; i++) {
      // Only the element is copied, not the gap up to the next one. For GFX_FLOAT3 at stride 32,
      // vertex 2 gives bytes 64 to 75.
      const UBYTE* pub = static_cast<const UBYTE*>(ba.ba_pv) + size_t(i) * size_t(slStride);
      aub.insert(aub.end(), pub, pub + slElement);
    }
    gc.gc_aaubData.push_back(std::move(aub));
  }
}

// The vertices (or indices) that n primitives take; 0 for an unknown primitive.
SLONG VerticesOf(GfxPrimitive ePrim, SLONG ctPrimitives) {
  // The range check also guards the table index below.
  if (ePrim < GFX_PRIM_MIN || ePrim > GFX_PRIM_MAX || ctPrimitives <= 0) {
    return 0;
  }
  const SLONG* pslSize = _gfx_aiPrimSize[ePrim - GFX_PRIM_MIN];
  // Each primitive has a factor and an addend: a pair of 3 and 0 makes four primitives take 12
  // vertices, a pair of 1 and 2 makes them take 6.
  return pslSize[0] * ctPrimitives + pslSize[1];
}

void DrawVertices(GfxPrimitive ePrim, SLONG ctPrimitives, SLONG iFirst) {
  CGfxCall& gc = Log(S_gfxDrawVertices, ePrim, ctPrimitives, iFirst);
  CopyBoundArrays(gc, iFirst, VerticesOf(ePrim, ctPrimitives));
}

void DrawIndices(GfxPrimitive ePrim, SLONG ctPrimitives, SLONG ctVertices, SLONG iFirst) {
  CGfxCall& gc = Log(S_gfxDrawIndices, ePrim, ctPrimitives, ctVertices, iFirst);
  const SLONG ctIndices = VerticesOf(ePrim, ctPrimitives);
  // When there are indices to copy, they become the first data entry, ahead of the vertex arrays;
  // otherwise the vertex arrays start the list.
  if (_pvIndices != nullptr && ctIndices > 0 && iFirst >= 0) {
    const SLONG slElement = rgfxElementSize(_eIndexType);
    CopyData(gc, static_cast<const UBYTE*>(_pvIndices) + size_t(iFirst) * size_t(slElement),
             size_t(ctIndices) * size_t(slElement));
  }
  // iFirst counts indices, not vertices, so the arrays are copied from vertex 0.
  CopyBoundArrays(gc, 0, ctVertices);
}

void VertexProgramConstants(SLONG iFirst, SLONG ctRegisters, const FLOAT* pf) {
  CGfxCall& gc = Log(S_gfxVertexProgramConstants, iFirst, ctRegisters, pf);
  if (pf != nullptr && ctRegisters > 0) {
    // A register is four floats, 16 bytes, so three registers copy 48 bytes.
    CopyData(gc, pf, size_t(ctRegisters) * 16);
  }
}

void PixelProgramConstants(SLONG iFirst, SLONG ctRegisters, const FLOAT* pf) {
  CGfxCall& gc = Log(S_gfxPixelProgramConstants, iFirst, ctRegisters, pf);
  if (pf != nullptr && ctRegisters > 0) {
    CopyData(gc, pf, size_t(ctRegisters) * 16);
  }
}

CanvasAPI* NewRenderCanvas(SLONG slWidth, SLONG slHeight, GfxColorFormat eColor, GfxColorFormat eDepth,
                           BOOL bAntiAliased) {
  Log(S_gfxNewRenderCanvas, slWidth, slHeight, eColor, eDepth, bAntiAliased);
  // Counts down in the configuration itself: a value of 2 fails the next two calls and lets the
  // third through. It comes first, so an anti-aliased request uses up a failure as well.
  if (_rgc.rgc_ctRenderCanvasFailures > 0) {
    _rgc.rgc_ctRenderCanvasFailures--;
    return nullptr;
  }
  if (bAntiAliased && _rgc.rgc_bFailAntiAliasedCanvases) {
    return nullptr;
  }
  return NewRecord(CAK_RENDER, slWidth, slHeight, eColor, eDepth);
}

CanvasAPI* NewWindowCanvas(CWindow* pwnd, GfxColorFormat eFormat) {
  Log(S_gfxNewWindowCanvas, pwnd, eFormat);
  // The record is 0 x 0, as the window's own size is not looked up here.
  return NewRecord(CAK_WINDOW, 0, 0, eFormat, GFX_D24S8);
}

CanvasAPI* NewTextureCanvas(SLONG slWidth, SLONG slHeight, BOOL b, GfxColorFormat eColor,
                            GfxColorFormat eDepth, SLONG& hTexture) {
  // hTexture is logged as it came in, before the new handle replaces it.
  Log(S_gfxNewTextureCanvas, slWidth, slHeight, b, eColor, eDepth, hTexture);
  const SLONG iSlot = _gfxFindEmptyTextureSlot();
  // A height of 0 asks for a cube map, whose faces are width x width in the table, while the
  // canvas record keeps the height 0.
  _gfx_atpTextures[iSlot].Init(ULONG(++_hLastTexture), slWidth, slHeight == 0 ? slWidth : slHeight, 1, eColor,
                               FALSE, FALSE, slHeight == 0, FALSE);
  hTexture = iSlot + 1;
  return NewRecord(slHeight == 0 ? CAK_CUBE : CAK_TEXTURE, slWidth, slHeight, eColor, eDepth);
}

void CurrentRenderArea(CDrawPort* pdp) {
  if (pdp == nullptr) {
    Log(S_gfxCurrentRenderArea, pdp);
    return;
  }
  // Logs the two boxes instead of the pointer, so tests can check the area that was set.
  Log(S_gfxCurrentRenderArea, pdp->dp_boxLogical, pdp->dp_boxPhysical);
}

ULONG* GrabCurrentRenderTarget(const Box2l& box, SLONG iFace) {
  Log(S_gfxGrabCurrentRenderTarget, box, iFace);
  // Without a configured image, the grab reports failure.
  if (_rgc.rgc_aulGrabImage.empty()) {
    return nullptr;
  }
  const size_t ctBytes = _rgc.rgc_aulGrabImage.size() * 4;
  // A fresh copy for each grab, so the configured image is unaffected by what the caller does with
  // the result.
  ULONG* pul = static_cast<ULONG*>(memMAlloc(SLONG(ctBytes)));
  if (pul != nullptr) {
    std::memcpy(pul, _rgc.rgc_aulGrabImage.data(), ctBytes);
  }
  return pul;
}

BOOL Present(const CWindowCanvas* pwc, BOOL b) {
  Log(S_gfxPresent, pwc, b);
  return TRUE;
}
BOOL RefreshWindowCanvas(CWindowCanvas* pwc) {
  Log(S_gfxRefreshWindowCanvas, pwc);
  return TRUE;
}

// Programs take a slot of the layer's table: word 0 a serial number, word 2's top bit marks a
// pixel program.
SLONG CreateProgram(const char* strProgram, BOOL bVertex) {
  Log(S_gfxCreateProgram, strProgram, bVertex);
  const SLONG iSlot = _gfxFindEmptyProgramSlot();
  VexPixProgram& vpp = _gfx_avppPrograms[iSlot];
  // Serial numbers go on counting when a slot is used again, so two programs that had the same
  // handle can be told apart.
  vpp.vpp_aulWords[0] = ULONG(++_hLastProgram);
  vpp.vpp_aulWords[1] = 0;
  vpp.vpp_aulWords[2] = bVertex ? 0 : VPP_PIXELPROGRAM;
  return iSlot + 1;
}
void ReleaseProgram(VexPixProgram& vpp, BOOL bVertex) {
  // Logs the serial number, since the program record itself would show only as a question mark.
  // The table entry is left as it is.
  Log(S_gfxReleaseProgram, vpp.vpp_aulWords[0], bVertex);
}

ULONG CreateStaticVertexBuffer(SLONG slBytes, SLONG slIndexBits, const void* pv) {
  CGfxCall& gc = Log(S_gfxCreateStaticVertexBuffer, slBytes, slIndexBits, pv);
  // Recorded ahead of the failure check, so a test can see the data of a buffer that was refused.
  if (pv != nullptr && slBytes > 0) {
    CopyData(gc, pv, size_t(slBytes));
  }
  if (_rgc.rgc_bFailStaticBuffers || slBytes < 1) {
    return 0;
  }
  // IDs start at 1 and are not used again before a reset; 0 means failure.
  std::vector<UBYTE>& aub = _mapStaticBuffers[++_ulLastBuffer];
  // Without initial data, the buffer reads as zeros until it is loaded or locked.
  aub.assign(size_t(slBytes), 0);
  if (pv != nullptr) {
    std::memcpy(aub.data(), pv, size_t(slBytes));
  }
  return _ulLastBuffer;
}
void ReleaseStaticVertexBuffer(ULONG ulID, BOOL bIndex) {
  Log(S_gfxReleaseStaticVertexBuffer, ulID, bIndex);
  _mapStaticBuffers.erase(ulID);
}
void LoadStaticVertexBuffer(ULONG ulID, BOOL bIndex, const void* pv, SLONG slBytes, SLONG slOffset) {
  CGfxCall& gc = Log(S_gfxLoadStaticVertexBuffer, ulID, bIndex, pv, slBytes, slOffset);
  auto it = _mapStaticBuffers.find(ulID);
  // Only a write that fits entirely is carried out: 8 bytes at offset 12 of a 16-byte buffer would
  // end at 20 and are ignored. Such a call is logged without data. The offset's sign is checked
  // before the cast, which would turn a negative one into a huge number.
  if (pv != nullptr && slBytes > 0 && slOffset >= 0 && it != _mapStaticBuffers.end() &&
      size_t(slOffset) + size_t(slBytes) <= it->second.size()) {
    CopyData(gc, pv, size_t(slBytes));
    std::memcpy(it->second.data() + slOffset, pv, size_t(slBytes));
  }
}
void* LockStaticVertexBuffer(ULONG ulID, BOOL bIndex, GfxAccessType eAccess, SLONG slBytes, SLONG slOffset) {
  Log(S_gfxLockStaticVertexBuffer, ulID, bIndex, eAccess, slBytes, slOffset);
  auto it = _mapStaticBuffers.find(ulID);
  if (it == _mapStaticBuffers.end() || slOffset < 0 || size_t(slOffset) > it->second.size()) {
    return nullptr;
  }
  // Points straight into the stored bytes, so what the caller writes shows up in rgfxStaticBuffer
  // without a further log entry. Releasing the buffer ends the pointer's life.
  return it->second.data() + slOffset;
}

BOOL GetQueryResult(SLONG iQuery, SLONG& slVisible, BOOL bWait) {
  Log(S_gfxGetQueryResult, iQuery, bWait);
  // Queued answers go first and serve once each. With {-1, 20}, the first call returns FALSE and
  // leaves slVisible alone, the second returns TRUE with 20, and later calls follow
  // rgc_bQueriesReady.
  if (!_rgc.rgc_aslQueryAnswers.empty()) {
    const SLONG slAnswer = _rgc.rgc_aslQueryAnswers.front();
    _rgc.rgc_aslQueryAnswers.erase(_rgc.rgc_aslQueryAnswers.begin());
    if (slAnswer < 0) return FALSE;
    slVisible = slAnswer;
    return TRUE;
  }
  if (_rgc.rgc_bQueriesReady) {
    slVisible = _rgc.rgc_slQueryPixels;
    return TRUE;
  }
  return FALSE;
}

// Setters that keep the cache words.
void EnableDepthWrite() {
  Log(S_gfxEnableDepthWrite);
  // The generic entry would only log; the setters from here on also store the new state in the
  // layer's variables, as the engine can read those back.
  _gfx_bDepthWrite = TRUE;
}
void EnableDepthBuffer() {
  Log(S_gfxEnableDepthBuffer);
  _gfx_bDepthBuffer = TRUE;
}
void EnableAlphaTest() {
  Log(S_gfxEnableAlphaTest);
  _gfx_bAlphaTest = TRUE;
}
void EnableBlend() {
  Log(S_gfxEnableBlend);
  _gfx_bBlending = TRUE;
}
void EnableClipPlane() {
  Log(S_gfxEnableClipPlane);
  _gfx_bClipPlane = TRUE;
}
void DisableDepthWrite() {
  Log(S_gfxDisableDepthWrite);
  _gfx_bDepthWrite = FALSE;
}
void DisableDepthBuffer() {
  Log(S_gfxDisableDepthBuffer);
  _gfx_bDepthBuffer = FALSE;
}
void DisableAlphaTest() {
  Log(S_gfxDisableAlphaTest);
  _gfx_bAlphaTest = FALSE;
}
void DisableBlend() {
  Log(S_gfxDisableBlend);
  _gfx_bBlending = FALSE;
}
void DisableClipPlane() {
  Log(S_gfxDisableClipPlane);
  _gfx_bClipPlane = FALSE;
}
void EnableFog() {
  Log(S_gfxEnableFog);
  _gfx_bFogging = TRUE;
}
void DisableFog() {
  Log(S_gfxDisableFog);
  _gfx_bFogging = FALSE;
}
void BlendFunc(GfxBlend eSource, GfxBlend eDestination) {
  Log(S_gfxBlendFunc, eSource, eDestination);
  _gfx_eBlendSrc = eSource;
  _gfx_eBlendDst = eDestination;
}
void AlphaFunc(GfxComp eComp, FLOAT fReference) {
  Log(S_gfxAlphaFunc, eComp, fReference);
  _gfx_eAlphaFunc = eComp;
  _gfx_fAlphaRef = fReference;
}
void DepthFunc(GfxComp eComp) {
  Log(S_gfxDepthFunc, eComp);
  _gfx_eDepthFunc = eComp;
}
void DepthRange(FLOAT fNear, FLOAT fFar) {
  Log(S_gfxDepthRange, fNear, fFar);
  _gfx_fDepthNear = fNear;
  _gfx_fDepthFar = fFar;
}
void CullFace(GfxPolyFace eFace) {
  Log(S_gfxCullFace, eFace);
  _gfx_eCullFace = eFace;
}
void FrontFace(GfxPolyFace eFace) {
  Log(S_gfxFrontFace, eFace);
  // GFX_FLIP inverts the current winding, so its result depends on earlier calls; GFX_CCW gives
  // TRUE and other values FALSE.
  _gfx_bFrontFace = eFace == GFX_FLIP ? !_gfx_bFrontFace : eFace == GFX_CCW ? TRUE : FALSE;
}
void MaskColorChannel(BOOL bRed, BOOL bGreen, BOOL bBlue, BOOL bAlpha) {
  Log(S_gfxMaskColorChannel, bRed, bGreen, bBlue, bAlpha);
  // One byte of the mask per channel: red and alpha alone give 0xFFFF0000.
  _gfx_ulCurrentColorMask = (bAlpha ? 0xFF000000u : 0) | (bRed ? 0x00FF0000u : 0) |
                            (bGreen ? 0x0000FF00u : 0) | (bBlue ? 0x000000FFu : 0);
}
void FogColor(COLOR col) {
  Log(S_gfxFogColor, col);
  _gfx_colFog = col;
}
void FogRange(FLOAT fStart, FLOAT fEnd) {
  Log(S_gfxFogRange, fStart, fEnd);
  _gfx_fFogStart = fStart;
  _gfx_fFogEnd = fEnd;
}
void ProjectionMatrix(const Matrix44f& m) {
  Log(S_gfxProjectionMatrix, m);
  _gfx_mCurrentProjection = m;
  // The adjusted matrix equals the given one, as this back-end needs no correction of its own.
  _gfx_mAdjustedProjection = m;
}
void PointSize(FLOAT f) {
  Log(S_gfxPointSize, f);
  _gfx_fPointSize = f;
}
void LineWidth(FLOAT f) {
  Log(S_gfxLineWidth, f);
  _gfx_fLineWidth = f;
}
void PolygonMode(GfxPolyMode eMode) {
  Log(S_gfxPolygonMode, eMode);
  _gfx_ePolyMode = eMode;
}
void PolygonOffset(FLOAT fScale, FLOAT fBias) {
  Log(S_gfxPolygonOffset, fScale, fBias);
  _gfx_fDepthScale = fScale;
  _gfx_fDepthBias = fBias;
}
void BindVertexProgram(SLONG h) {
  Log(S_gfxBindVertexProgram, h);
  _gfx_hCurrentVertexProgram = h;
}
void BindPixelProgram(SLONG h) {
  Log(S_gfxBindPixelProgram, h);
  _gfx_hCurrentPixelProgram = h;
}

void* GetSymbol(const char* strSymbol) {
  // The only symbol the module has. With rgc_bNoEntryPoint it is withheld too, which plays a
  // module without an entry point.
  if (!_rgc.rgc_bNoEntryPoint && std::strcmp(strSymbol, "gfxStartupAPI") == 0) {
    return reinterpret_cast<void*>(&rgfxStartupAPI);
  }
  return nullptr;
}

}  // namespace

// Gives the live object, so edits take effect at once; rgfxReset assigns defaults to the same
// object.
CRecordingGfxConfig& rgfxConfig() { return _rgc; }
std::vector<CGfxCall>& rgfxCalls() { return _agcCalls; }
void rgfxClearCalls() { _agcCalls.clear(); }

namespace {
std::vector<CTextDraw> _atdTexts;
void RecordText(const char* strText, const Vector3f& vPosition, COLOR col) {
  CTextDraw td;
  td.td_strText = strText;
  td.td_fX = vPosition.x;
  td.td_fY = vPosition.y;
  td.td_fZ = vPosition.z;
  td.td_col = col;
  const CFontInstance* pfi = gfuGetCurrentFont();
  // A scale of 0 says that no font was current.
  td.td_fFontScale = pfi != nullptr ? pfi->fi_fScale : 0.0f;
  // Places the text among the graphics calls: a value of 5 means it was drawn after the first five
  // logged calls. rgfxClearCalls starts this count anew.
  td.td_iCallsBefore = _agcCalls.size();
  _atdTexts.push_back(td);
}
}  // namespace

// Texts are recorded only after this call, and until rgfxReset takes the hook away.
void rgfxRecordTexts() { _gfu_pfnTextDrawn = &RecordText; }
std::vector<CTextDraw>& rgfxTexts() { return _atdTexts; }

// Puts the recorder's own state back to its defaults. The engine's function table, its texture and
// program tables and its cached settings stay as they are, and so does the module's registration.
void rgfxReset() {
  _gfu_pfnTextDrawn = nullptr;
  _atdTexts.clear();
  _rgc = CRecordingGfxConfig();
  _agcCalls.clear();
  _hLastTexture = 0;
  _hLastProgram = 0;
  _ulLastBuffer = 0;
  _mapTextures.clear();
  _mapStaticBuffers.clear();
  for (BoundArray& ba : _abaArrays) {
    ba = BoundArray();
  }
  _pvIndices = nullptr;
}

std::vector<std::string> rgfxCallTexts(std::initializer_list<const char*> astrSlots) {
  std::vector<std::string> astr;
  for (const CGfxCall& gc : _agcCalls) {
    // An empty list asks for the calls of all slots; otherwise a call is kept if it matches one of
    // the names, and the order stays that of the log.
    bool bWanted = astrSlots.size() == 0;
    for (const char* str : astrSlots) {
      bWanted = bWanted || gc.gc_strName == str;
    }
    if (bWanted) {
      astr.push_back(gc.Text());
    }
  }
  return astr;
}

// Returns copies, which outlast rgfxClearCalls and later logging.
std::vector<CGfxCall> rgfxCallsOf(const char* strSlot) {
  std::vector<CGfxCall> agc;
  for (const CGfxCall& gc : _agcCalls) {
    if (gc.gc_strName == strSlot) {
      agc.push_back(gc);
    }
  }
  return agc;
}

// Gives the live bytes, not a copy, and null for an ID that was released or never made. The
// pointer must not be used after the release.
std::vector<UBYTE>* rgfxStaticBuffer(ULONG ulID) {
  auto it = _mapStaticBuffers.find(ulID);
  return it != _mapStaticBuffers.end() ? &it->second : nullptr;
}
// Counts buffers created and not yet released, so a test can check that the engine gave them back.
INDEX rgfxStaticBufferCount() { return INDEX(_mapStaticBuffers.size()); }

SLONG rgfxElementSize(GfxUsageType eType) {
  // Bytes of one element with its components: GFX_SWORD4 is four 2-byte numbers, so 8. A type not
  // listed counts as 4.
  switch (eType) {
    case GFX_UBYTE4N:
      return 4;
    case GFX_SWORD2:
      return 4;
    case GFX_SWORD4:
      return 8;
    case GFX_FLOAT:
      return 4;
    case GFX_FLOAT2:
      return 8;
    case GFX_FLOAT3:
      return 12;
    case GFX_FLOAT4:
      return 16;
    case GFX_UWORD:
      return 2;
    case GFX_ULONG:
      return 4;
    default:
      return 4;
  }
}

// Fills the table in layers whose order matters: first the generic logger in every slot, then the
// entries with effects of their own, and last the one slot that the configuration wants empty.
void rgfxStartupAPI() {
// decltype picks the CRecSlot specialization that fits the slot's own signature.
#define RGFX_FILL(i, name, result, args) name = &CRecSlot<i, decltype(name)>::Call;
  GFX_BACKEND_SLOTS(RGFX_FILL)
#undef RGFX_FILL
  gfx_ulBackEndTableVersion = GFX_BACKEND_TABLE_VERSION;
  // From here on, the written-out entries replace the generic ones; placed before the fill, they
  // would be overwritten.
  _gfxStartup_t = &Startup;
  _gfxCreateTexture = &CreateTexture;
  _gfxUploadTexture = &UploadTexture;
  _gfxScissor = &Scissor;
  _gfxBindVertexArray = &BindVertexArray;
  _gfxIndexArray = &IndexArray;
  _gfxUnbindVertexBuffers = &UnbindVertexBuffers;
  _gfxDrawVertices = &DrawVertices;
  _gfxDrawIndices = &DrawIndices;
  _gfxVertexProgramConstants = &VertexProgramConstants;
  _gfxPixelProgramConstants = &PixelProgramConstants;
  _gfxNewRenderCanvas = &NewRenderCanvas;
  _gfxNewWindowCanvas = &NewWindowCanvas;
  _gfxNewTextureCanvas = &NewTextureCanvas;
  _gfxCurrentRenderArea = &CurrentRenderArea;
  _gfxGrabCurrentRenderTarget = &GrabCurrentRenderTarget;
  _gfxPresent = &Present;
  _gfxRefreshWindowCanvas = &RefreshWindowCanvas;
  _gfxCreateProgram = &CreateProgram;
  _gfxCreateStaticVertexBuffer = &CreateStaticVertexBuffer;
  _gfxReleaseStaticVertexBuffer = &ReleaseStaticVertexBuffer;
  _gfxLoadStaticVertexBuffer = &LoadStaticVertexBuffer;
  _gfxLockStaticVertexBuffer = &LockStaticVertexBuffer;
  _gfxDeleteTexture = &DeleteTexture;
  _gfxBindTexture = &BindTexture;
  _gfxReleaseProgram = &ReleaseProgram;
  _gfxGetQueryResult = &GetQueryResult;
  _gfxEnableDepthWrite = &EnableDepthWrite;
  _gfxEnableDepthBuffer = &EnableDepthBuffer;
  _gfxEnableAlphaTest = &EnableAlphaTest;
  _gfxEnableBlend = &EnableBlend;
  _gfxEnableClipPlane = &EnableClipPlane;
  _gfxDisableDepthWrite = &DisableDepthWrite;
  _gfxDisableDepthBuffer = &DisableDepthBuffer;
  _gfxDisableAlphaTest = &DisableAlphaTest;
  _gfxDisableBlend = &DisableBlend;
  _gfxDisableClipPlane = &DisableClipPlane;
  _gfxEnableFog = &EnableFog;
  _gfxDisableFog = &DisableFog;
  _gfxBlendFunc = &BlendFunc;
  _gfxAlphaFunc = &AlphaFunc;
  _gfxDepthFunc = &DepthFunc;
  _gfxDepthRange = &DepthRange;
  _gfxCullFace = &CullFace;
  _gfxFrontFace = &FrontFace;
  _gfxMaskColorChannel = &MaskColorChannel;
  _gfxFogColor = &FogColor;
  _gfxFogRange = &FogRange;
  _gfxProjectionMatrix = &ProjectionMatrix;
  _gfxPointSize = &PointSize;
  _gfxLineWidth = &LineWidth;
  _gfxPolygonMode = &PolygonMode;
  _gfxPolygonOffset = &PolygonOffset;
  _gfxBindVertexProgram = &BindVertexProgram;
  _gfxBindPixelProgram = &BindPixelProgram;
  gfx_eCurrentAPI = _rgc.rgc_eAPI;
  gfx_iCurrentAdapter = 0;
  // Comes after the assignments, so that none of them fills the slot again. A number outside the
  // table, such as -1, leaves the table complete.
  if (_rgc.rgc_iEmptySlot >= 0 && _rgc.rgc_iEmptySlot < GFX_BACKEND_SLOT_COUNT) {
    *_appvSlots[_rgc.rgc_iEmptySlot] = nullptr;
  }
}

// Makes the module name lead to GetSymbol; no library file is involved. Undone by rgfxUnregister
// with the same name.
void rgfxRegister(const char* strModule) { dlRegisterBuiltinModule(strModule, &GetSymbol); }
void rgfxUnregister(const char* strModule) { dlUnregisterBuiltinModule(strModule); }

}  // namespace DrovaneEngine
