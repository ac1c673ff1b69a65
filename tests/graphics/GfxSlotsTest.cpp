// Tests of the texture, program and buffer slot tables: slot finding and reuse, texture sizes
// and queries, program deletion, buffer creation, loading, hooking, nested locks and deletion,
// the DXT mip chain, and the display-mode stop that invalidates every handle.
#include <cstring>
#include <vector>

#include "Core/Memory.h"
#include "GfxTestSupport.h"
#include "graphics/Bitmap.h"

namespace gfxtest {
namespace {

using GfxSlotsTest = CGfxFixture;

// Static buffers are booked here as external memory. The total also holds what other code has
// booked, such as buffers made by starting a display mode, so the tests compare it with an earlier
// reading and not with a fixed number.
ULONG ExternalBytes() { return memGetMemSizeInfo().msi_ulExternal; }

std::vector<UBYTE> Bytes(std::initializer_list<int> ai) {
  std::vector<UBYTE> aub;
  for (int i : ai) {
    aub.push_back(UBYTE(i));
  }
  return aub;
}

// Copies out the whole buffer through a read-only lock, as size 0 at offset 0 means all of it. A
// refused lock gives an empty vector and must not be unlocked, because an unlock without a lock
// takes the count below zero. Calling this while a write-only lock is held gives an empty vector
// too. On a static buffer the lock and unlock reach the back-end and show up among the recorded
// calls.
std::vector<UBYTE> BufferBytes(SLONG hBuffer) {
  const SLONG slSize = gfxGetVertexBufferSize(hBuffer);
  const UBYTE* pub = static_cast<const UBYTE*>(gfxLockVertexBuffer(hBuffer, GFX_READONLY, 0, 0));
  std::vector<UBYTE> aub;
  if (pub != nullptr) {
    aub.assign(pub, pub + slSize);
    gfxUnlockVertexBuffer(hBuffer);
  }
  return aub;
}

// ---- Texture slots ----

TEST_F(GfxSlotsTest, FirstTextureSlotIsHandleOneAndFreedSlotsAreReusedFirst) {
  // The finder returns a slot index, and a handle is that index plus one, which leaves 0 free to
  // mean no texture.
  EXPECT_EQ(_gfxFindEmptyTextureSlot(), 0);  // handle 1
  _gfx_atpTextures[0].Init(7, 4, 4, 1, GFX_RGBA8, FALSE, FALSE, FALSE, FALSE);
  EXPECT_TRUE(gfxIsTexture(1));
  // The slot found but not filled stays free, so it is found again.
  EXPECT_EQ(_gfxFindEmptyTextureSlot(), 1);
  EXPECT_EQ(_gfxFindEmptyTextureSlot(), 1);
  for (SLONG i = 1; i < 20; i++) {
    ASSERT_EQ(_gfxFindEmptyTextureSlot(), i);
    _gfx_atpTextures[i].Init(100 + i, 8, 8, 1, GFX_RGBA8, FALSE, FALSE, FALSE, FALSE);
  }
  EXPECT_EQ(_gfx_atpTextures.Count(), 20);
  EXPECT_GE(_gfx_atpTextures.GetAllocatedCount(), 32);  // grown by 16 slots at a time
  _gfx_atpTextures[5].Clear();
  // Slot 5 was freed first, but the search runs from the bottom, so slot 3 is the one found.
  _gfx_atpTextures[3].Clear();
  EXPECT_FALSE(gfxIsTexture(4));
  EXPECT_EQ(_gfxFindEmptyTextureSlot(), 3);  // the first free one wins
  // Compaction cuts free slots at the top only, and never goes below one slot.
  for (INDEX i = 10; i < 20; i++) {
    _gfx_atpTextures[i].Clear();
  }
  _gfxCompactTextureSlots();
  EXPECT_EQ(_gfx_atpTextures.Count(), 10);
  for (INDEX i = 0; i < 10; i++) {
    _gfx_atpTextures[i].Clear();
  }
  _gfxCompactTextureSlots();
  EXPECT_EQ(_gfx_atpTextures.Count(), 1);
  _gfxCompactTextureSlots();
  EXPECT_EQ(_gfx_atpTextures.Count(), 1);
}

TEST_F(GfxSlotsTest, InitSizesCountEveryMipLevelAndCubeFace) {
  struct Case {
    SLONG w, h, d;
    GfxColorFormat eFormat;
    BOOL bMips, bCube;
    SLONG slSize;
  };
  // Each level halves every side, down to no less than 1. For 4x4x4 at four bytes that is 256,
  // then 2x2x2 = 32, then 4. GFX_RGBc takes half a byte per texel, 256 * 128 / 2 = 16384, but no
  // less than 8 bytes per level, which is why the last three levels, 4x2, 2x1 and 1x1, count 8
  // each. A GFX_RGB8 texel counts four bytes, and a cube counts its chain six times.
  const Case aCases[] = {
      {4, 4, 1, GFX_RGBA8, FALSE, FALSE, 64},
      {4, 4, 1, GFX_RGBA8, TRUE, FALSE, 64 + 16 + 4},
      {4, 4, 1, GFX_RGBA8, TRUE, TRUE, (64 + 16 + 4) * 6},
      {8, 2, 1, GFX_L8, TRUE, FALSE, 16 + 4 + 2 + 1},  // 8x2, 4x1, 2x1, 1x1
      {4, 4, 4, GFX_RGBA8, TRUE, FALSE, 256 + 32 + 4},
      {256, 128, 1, GFX_RGBc, TRUE, FALSE, 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 8 + 8},
      {1, 1, 1, GFX_RGB8, FALSE, TRUE, 4 * 6},
      {0, 0, 0, GFX_RGBA8, TRUE, FALSE, 0},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d) + " mips " +
                 std::to_string(c.bMips) + " cube " + std::to_string(c.bCube));
    CTextureParams tp;
    // The booleans after the format are mipmaps, non-power-of-two, cube map and back-end, in the
    // order in which the next test checks them as flags.
    tp.Init(1, c.w, c.h, c.d, c.eFormat, c.bMips, FALSE, c.bCube, FALSE);
    EXPECT_EQ(tp.tp_slSize, c.slSize);
  }
}

TEST_F(GfxSlotsTest, InitDefaultsFollowTheApiAndNonPowerOfTwoSupport) {
  struct Case {
    GfxAPI eAPI;
    ULONG ulFlags;
    BOOL bNonPowerOfTwo;
    UBYTE ubFilter;
    UBYTE ubWrap;
  };
  // OpenGL starts with the sharp trilinear filter, the other two APIs with the bilinear mipmapped
  // one, and wrapping repeats. A non-power-of-two texture drops to plain bilinear with clamping on
  // both APIs tried, unless GFXF_NPOTTEXTURES is set, which brings back the ordinary defaults.
  const Case aCases[] = {
      {GFX_API_OGL, 0, FALSE, UBYTE(GFX_TRILINEAR_SHARP), UBYTE(GFX_REPEAT)},
      {GFX_API_SWR, 0, FALSE, UBYTE(GFX_BILINEAR_MIPMAP), UBYTE(GFX_REPEAT)},
      {GFX_API_D3D, 0, FALSE, UBYTE(GFX_BILINEAR_MIPMAP), UBYTE(GFX_REPEAT)},
      {GFX_API_OGL, 0, TRUE, UBYTE(GFX_BILINEAR), UBYTE(GFX_CLAMP)},
      {GFX_API_SWR, 0, TRUE, UBYTE(GFX_BILINEAR), UBYTE(GFX_CLAMP)},
      {GFX_API_OGL, GFXF_NPOTTEXTURES, TRUE, UBYTE(GFX_TRILINEAR_SHARP), UBYTE(GFX_REPEAT)},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::to_string(c.eAPI) + " flags " + std::to_string(c.ulFlags) + " npot " +
                 std::to_string(c.bNonPowerOfTwo));
    // The defaults chosen by Init depend on these two globals, so they are set directly and no
    // display mode is needed.
    gfx_eCurrentAPI = c.eAPI;
    gfx_ulFlags = c.ulFlags;
    CTextureParams tp;
    // These play the leftovers from an earlier use of the slot, which Init has to wipe: both are
    // expected to be 0 afterwards.
    tp.tp_colBorder = 0x12345678;
    tp.tp_uwBackEnd = 9;
    tp.Init(5, 320, 240, 1, GFX_RGB8, TRUE, c.bNonPowerOfTwo, TRUE, TRUE);
    EXPECT_EQ(tp.tp_ubFilter, c.ubFilter);
    EXPECT_EQ(tp.tp_ubWrapU, c.ubWrap);
    EXPECT_EQ(tp.tp_ubWrapV, c.ubWrap);
    EXPECT_EQ(tp.tp_ubWrapW, c.ubWrap);
    EXPECT_EQ(tp.tp_ubFlags, (c.bNonPowerOfTwo ? TPF_NONPOW2 : 0) | TPF_MIPMAPS | TPF_CUBEMAP | TPF_BACKEND);
    EXPECT_EQ(tp.tp_ubAnisotropy, 1);
    EXPECT_EQ(tp.tp_colBorder, 0u);
    EXPECT_EQ(tp.tp_uwBackEnd, 0);
    EXPECT_EQ(tp.tp_ulAPIID, 5u);
    EXPECT_EQ(tp.tp_ubFormat, UBYTE(GFX_RGB8));
  }
  CTextureParams tp;
  tp.Init(5, 320, 240, 1, GFX_RGB8, TRUE, TRUE, TRUE, TRUE);
  // An emptied slot differs from a newly filled one in more than its size: Clear leaves the
  // anisotropy at 0, where Init sets 1.
  tp.Clear();
  EXPECT_EQ(tp.tp_ulAPIID, 0u);
  EXPECT_EQ(tp.tp_slSize, 0);
  EXPECT_EQ(tp.tp_swWidth, 0);
  EXPECT_EQ(tp.tp_ubWrapU, UBYTE(GFX_REPEAT));
  EXPECT_EQ(tp.tp_ubFilter, UBYTE(GFX_TRILINEAR_SHARP));
  EXPECT_EQ(tp.tp_ubFlags, 0);
  EXPECT_EQ(tp.tp_ubAnisotropy, 0);
}

TEST_F(GfxSlotsTest, TextureQueriesAnswerFromTheSlotAndZeroForInvalidHandles) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  const SLONG hPow2 = _gfxCreateTexture(256, 128, 1, 0, GFX_RGBA8);
  const SLONG hRect = _gfxCreateTexture(320, 240, 1, 0, GFX_RGB8);
  // Height 0 and depth 0 ask for a cube map. Its size comes out as 16 * 16 * 4 bytes for each of
  // six faces, so the width serves as the height.
  const SLONG hCube = _gfxCreateTexture(16, 0, 0, 0, GFX_RGBA8);
  const SLONG hGone = _gfxCreateTexture(8, 8, 1, 0, GFX_RGBA8);
  _gfxDeleteTexture(hGone);
  ASSERT_TRUE(gfxIsTexture(hPow2));
  EXPECT_FALSE(gfxIsRectangleTexture(hPow2));
  EXPECT_TRUE(gfxIsRectangleTexture(hRect));
  EXPECT_TRUE(gfxIsCubemapTexture(hCube));
  EXPECT_FALSE(gfxIsCubemapTexture(hPow2));
  EXPECT_FALSE(gfxIsMipmappedTexture(hPow2));
  EXPECT_EQ(gfxGetTextureFormat(hRect), GFX_RGB8);
  EXPECT_EQ(gfxGetTextureSize(hPow2), 256 * 128 * 4);
  EXPECT_EQ(gfxGetTextureSize(hCube), 16 * 16 * 4 * 6);
  SLONG w = -1, h = -1, d = -1;
  gfxGetTextureDimensions(hRect, w, h, d);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(d, 1);
  GfxTexWrap eU, eV, eW;
  gfxGetTextureWrapping(hRect, eU, eV, eW);  // no bit 0x8: a rectangle texture clamps
  EXPECT_EQ(eU, GFX_CLAMP);
  EXPECT_EQ(eW, GFX_CLAMP);
  // A depth of 0 is no power of two.
  _gfx_atpTextures[hPow2 - 1].tp_swDepth = 0;
  EXPECT_TRUE(gfxIsRectangleTexture(hPow2));

  // The handles lie below the table, on a freed slot, just above the table and at both ends of the
  // SLONG range. The smallest value is the telling one: subtracting 1 to get the slot index would
  // overflow, so the handle has to be checked first.
  for (SLONG hBad : {0, -1, hGone, _gfx_atpTextures.Count() + 1, 0x7FFFFFFF, SLONG(0x80000000)}) {
    SCOPED_TRACE(hBad);
    EXPECT_FALSE(gfxIsTexture(hBad));
    EXPECT_EQ(gfxGetTextureFormat(hBad), 0);
    EXPECT_EQ(gfxGetTextureSize(hBad), 0);
    // Set to -1 so that each output must really be written: the OR below is 0 only when all three
    // are.
    w = h = d = -1;
    gfxGetTextureDimensions(hBad, w, h, d);
    EXPECT_EQ(w | h | d, 0);
    eU = eV = eW = GFX_BORDER;
    gfxGetTextureWrapping(hBad, eU, eV, eW);
    EXPECT_EQ(eU | eV | eW, 0);
    EXPECT_FALSE(gfxIsRectangleTexture(hBad));
    EXPECT_FALSE(gfxIsMipmappedTexture(hBad));
    EXPECT_FALSE(gfxIsCubemapTexture(hBad));
  }
}

TEST_F(GfxSlotsTest, TextureStateReadsTheUnitAsWords) {
  CTextureParams& tp = _gfx_atpGlobalTexParams[3];
  tp.tp_ubFilter = UBYTE(GFX_NEAREST_LINEAR);
  tp.tp_ubAnisotropy = 8;
  tp.tp_ubWrapU = UBYTE(GFX_CLAMP);
  tp.tp_ubWrapV = UBYTE(GFX_BORDER);
  tp.tp_ubWrapW = UBYTE(GFX_REPEAT);
  tp.tp_ubBaseMip = 2;
  tp.tp_colBorder = 0x80FF0000u;
  gfx_afTextureLODBias[3] = -0.5f;
  _gfx_ahCurrentTexture[3] = 12;
  EXPECT_EQ(gfxGetBoundTexture(3), 12);
  struct Case {
    GfxStatus eStatus;
    std::vector<ULONG> aulWords;
  };
  // The bias is handed out as the bits of the float, not as a converted number: -0.5 is
  // 0xBF000000.
  ULONG ulBias;
  const FLOAT fBias = -0.5f;
  std::memcpy(&ulBias, &fBias, 4);
  const Case aCases[] = {
      {GFX_CURRENT_TEXTURE, {12}},
      {GFX_TEXTURE_FILTER, {ULONG(GFX_NEAREST_LINEAR)}},
      {GFX_TEXTURE_ANISOTROPY, {8}},
      {GFX_TEXTURE_LOD_BIAS, {ulBias}},
      {GFX_TEXTURE_WRAP_MODE, {ULONG(GFX_CLAMP), ULONG(GFX_BORDER), ULONG(GFX_REPEAT)}},
      {GFX_TEXTURE_BASE_MIPMAP, {2}},
      {GFX_TEXTURE_BORDER_COLOR, {0x80FF0000u}},
      {GFX_DEPTH_WRITE, {}},  // not a texture state: untouched
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.eStatus);
    // Filled with a pattern so that the loop can see both the words written and those that must be
    // left alone. The wrap mode fills three of the four; the other states tried here fill one or
    // none.
    ULONG aul[4] = {0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu};
    gfxGetTextureState(c.eStatus, 3, aul);
    for (size_t i = 0; i < 4; i++) {
      EXPECT_EQ(aul[i], i < c.aulWords.size() ? c.aulWords[i] : 0xAAAAAAAAu) << i;
    }
  }
  // Units outside the sixteen leave the output alone.
  for (SLONG iUnit : {-1, 16, 1000}) {
    ULONG ul = 0xAAAAAAAAu;
    gfxGetTextureState(GFX_CURRENT_TEXTURE, iUnit, &ul);
    EXPECT_EQ(ul, 0xAAAAAAAAu);
    EXPECT_EQ(gfxGetBoundTexture(iUnit), 0);
  }
}

// ---- DXT compression ----

ULONG* _pulSeenChain = nullptr;
// These are globals because the back-end entry is a plain function pointer, and its replacement
// cannot capture anything from the test.
std::vector<ULONG> _aulSeenChain;
std::vector<SLONG> _aslSeenArgs;
// Takes the place of the back-end's compressor and keeps what it was given. The words are copied
// during the call, so the test does not depend on how long the chain lives. The count is fixed for
// a 256x128 image: 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 2 + 1 = 43691 words. A smaller image
// would be read past its end.
void SeeCompressDXT(ULONG* pulPixels, UBYTE*, SLONG slWidth, SLONG slHeight, BOOL bMips,
                    GfxColorFormat eFormat) {
  _pulSeenChain = pulPixels;
  _aulSeenChain.assign(pulPixels, pulPixels + 43691);
  _aslSeenArgs = {slWidth, slHeight, bMips, eFormat};
}

TEST_F(GfxSlotsTest, CompressDxtHandsTheBackEndTheWholeMipChain) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  _gfxCompressDXT = &SeeCompressDXT;
  std::vector<ULONG> aulImage(256 * 128);
  for (size_t i = 0; i < aulImage.size(); i++) {
    aulImage[i] = (i / 256) % 2 == 0 ? 0xFF204060u : 0xFF6080A0u;  // rows alternate
  }
  std::vector<UBYTE> aubOut(16384);
  const std::vector<ULONG> aulCopy = aulImage;
  gfuCompressDXT(aulImage.data(), aubOut.data(), 256, 128, GFX_RGBc);
  ASSERT_EQ(_aslSeenArgs, (std::vector<SLONG>{256, 128, TRUE, GFX_RGBc}));
  EXPECT_EQ(aulImage, aulCopy);  // the caller's pixels stay as they were
  // Level 0 is the source; every level below averages two rows, 0x40 .. 0x80 per channel.
  EXPECT_EQ(std::vector<ULONG>(_aulSeenChain.begin(), _aulSeenChain.begin() + 32768), aulCopy);
  std::vector<ULONG> aulExpected(43691);
  std::memcpy(aulExpected.data(), aulCopy.data(), 32768 * 4);
  bmpMakeMipmaps(aulExpected.data(), 256, 128, FALSE);
  EXPECT_EQ(_aulSeenChain, aulExpected);
  // The word after the 32768 of level 0 is the first of level 1: red 0x20 and 0x60 average to
  // 0x40, green comes to 0x60 and blue to 0x80.
  EXPECT_EQ(_aulSeenChain[32768], 0xFF406080u);
  // Nothing to compress: no call.
  _aslSeenArgs.clear();
  gfuCompressDXT(aulImage.data(), aubOut.data(), 0, 128, GFX_RGBc);
  gfuCompressDXT(nullptr, aubOut.data(), 4, 4, GFX_RGBc);
  EXPECT_TRUE(_aslSeenArgs.empty());
}

// ---- Program slots ----

TEST_F(GfxSlotsTest, DeletingAProgramUnbindsItReleasesItAndShrinksTheTable) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  gfuDeleteSimpleShaders();  // nothing else holds a program slot
  const SLONG hVertex = _gfxCreateProgram("QZvs.1.1 \n", TRUE);
  const SLONG hPixel = _gfxCreateProgram("QZps.1.1 \n", FALSE);
  // Both kinds of program share one table, which is why their handles run on from each other; a
  // bit in the third word of the slot marks the pixel programs.
  EXPECT_EQ(hPixel, hVertex + 1);
  EXPECT_EQ(_gfx_avppPrograms[hPixel - 1].vpp_aulWords[2] & VPP_PIXELPROGRAM, VPP_PIXELPROGRAM);
  _gfxBindVertexProgram(hVertex);
  _gfxBindPixelProgram(hPixel);
  rgfxClearCalls();

  // The vertex program: unbound, released, its slot freed for the next program.
  gfxDeleteVertexProgram(hVertex);
  EXPECT_EQ(_gfx_hCurrentVertexProgram, 0);
  EXPECT_EQ(_gfx_hCurrentPixelProgram, hPixel);
  EXPECT_EQ(rgfxCallTexts({"_gfxReleaseProgram"}).size(), 1u);
  EXPECT_EQ(_gfx_avppPrograms[hVertex - 1].vpp_aulWords[0], 0u);
  EXPECT_EQ(_gfx_avppPrograms.Count(), hPixel);  // the pixel program above keeps it
  EXPECT_EQ(_gfxFindEmptyProgramSlot(), hVertex - 1);
  // The pixel program is the top: the table shrinks, to no fewer than one slot.
  gfxDeletePixelProgram(hPixel);
  EXPECT_EQ(_gfx_hCurrentPixelProgram, 0);
  EXPECT_EQ(_gfx_avppPrograms.Count(), 1);
  // Handles below 1 do nothing; handles above the table only unbind.
  rgfxClearCalls();
  // No program has this handle; it is planted so that unbinding can be seen. The table has one
  // slot left, so 99 lies above it.
  _gfx_hCurrentPixelProgram = 99;
  gfxDeletePixelProgram(0);
  gfxDeletePixelProgram(-3);
  EXPECT_EQ(_gfx_hCurrentPixelProgram, 99);
  gfxDeletePixelProgram(99);
  EXPECT_EQ(_gfx_hCurrentPixelProgram, 0);
  EXPECT_TRUE(rgfxCalls().empty());
}

// ---- Buffers ----

TEST_F(GfxSlotsTest, BufferCreationGivesTheKindTheBackEndManaged) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  gfxErrorLevel(1);
  struct Case {
    const char* strName;
    int iCreator;  // 0 create vertex, 1 form vertex, 2 create index, 3 form index
    SLONG slSize;
    GfxBufferType eKind;
    GfxUsageType eElement;
    BOOL bData;
    BOOL bFailStatic;
    SLONG slExpectedType;  // 0: no buffer
    SLONG slIndexBits;     // asked of the back-end; -1: not asked
    BOOL bBorrowed;
  };
  // GFX_NOREAD ends up as a system buffer. A static buffer that the back-end cannot make becomes a
  // system one. GFX_ULONG and GFX_FLOAT elements give 32-bit indices, GFX_UWORD 16-bit ones. A
  // static vertex buffer asks the back-end with 0 index bits, and a system buffer does not ask it
  // at all.
  const Case aCases[] = {
      {"size 0", 0, 0, GFX_SYSTEM, GFX_UWORD, TRUE, FALSE, 0, -1, FALSE},
      {"negative size", 0, -8, GFX_STATIC, GFX_UWORD, TRUE, FALSE, 0, -1, FALSE},
      {"system", 0, 8, GFX_SYSTEM, GFX_UWORD, TRUE, FALSE, GFX_SYSTEM, -1, FALSE},
      {"no-read", 0, 8, GFX_NOREAD, GFX_UWORD, TRUE, FALSE, GFX_SYSTEM, -1, FALSE},
      {"system without data", 0, 8, GFX_SYSTEM, GFX_UWORD, FALSE, FALSE, GFX_SYSTEM, -1, FALSE},
      {"static", 0, 8, GFX_STATIC, GFX_UWORD, TRUE, FALSE, GFX_STATIC, 0, FALSE},
      {"static falls back", 0, 8, GFX_STATIC, GFX_UWORD, TRUE, TRUE, GFX_SYSTEM, 0, FALSE},
      {"formed", 1, 8, GFX_SYSTEM, GFX_UWORD, TRUE, FALSE, GFX_SYSTEM, -1, TRUE},
      {"static 16-bit indices", 2, 8, GFX_STATIC, GFX_UWORD, TRUE, FALSE, GFX_STATIC + GFX_INDEX16, 16,
       FALSE},
      {"static 32-bit indices", 2, 8, GFX_STATIC, GFX_ULONG, TRUE, FALSE, GFX_STATIC + GFX_INDEX32, 32,
       FALSE},
      {"system 32-bit indices", 2, 8, GFX_SYSTEM, GFX_FLOAT, TRUE, FALSE, GFX_SYSTEM + GFX_INDEX32, -1,
       FALSE},
      {"index fallback", 2, 8, GFX_STATIC, GFX_UWORD, TRUE, TRUE, GFX_SYSTEM + GFX_INDEX16, 16, FALSE},
      {"formed indices", 3, 8, GFX_SYSTEM, GFX_UWORD, TRUE, FALSE, GFX_SYSTEM + GFX_INDEX16, -1, TRUE},
  };
  std::vector<UBYTE> aubData = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    rgfxClearCalls();
    rgfxConfig().rgc_bFailStaticBuffers = c.bFailStatic;
    const ULONG ulExternal = ExternalBytes();
    const void* pvData = c.bData ? aubData.data() : nullptr;
    conBeginCapture();
    SLONG h = 0;
    switch (c.iCreator) {
      case 0:
        h = gfxCreateVertexBuffer(c.slSize, c.eKind, pvData);
        break;
      case 1:
        h = gfxFormVertexBuffer(c.slSize, pvData);
        break;
      case 2:
        h = gfxCreateIndexBuffer(c.slSize, c.eKind, c.eElement, pvData);
        break;
      default:
        h = gfxFormIndexBuffer(c.slSize, c.eElement, pvData);
        break;
    }
    // The fallback to system memory and the refused sizes are ordinary outcomes, so the console
    // must stay silent, unlike with the failures of the next test.
    EXPECT_EQ(EndCapture(), "");  // nothing reported
    const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxCreateStaticVertexBuffer");
    if (c.slIndexBits < 0) {
      EXPECT_TRUE(agc.empty());
    } else {
      ASSERT_EQ(agc.size(), 1u);
      EXPECT_EQ(agc[0].gc_strArgs, "8, " + std::to_string(c.slIndexBits) + ", ptr");
    }
    if (c.slExpectedType == 0) {
      EXPECT_EQ(h, 0);
      continue;
    }
    ASSERT_GT(h, 0);
    EXPECT_EQ(gfxGetVertexBufferType(h), c.slExpectedType);
    EXPECT_EQ(gfxGetVertexBufferSize(h), 8);
    // The type also carries the index width, so the kind has to be masked out before comparing.
    const BOOL bStatic = (c.slExpectedType & VB_KINDMASK) == GFX_STATIC;
    EXPECT_EQ(ExternalBytes(), ulExternal + (bStatic ? 8u : 0u));
    void* pv = gfxLockVertexBuffer(h, GFX_READWRITE, 0, 0);
    ASSERT_NE(pv, nullptr);
    // A formed buffer works on the caller's own memory, so the lock returns the very same pointer;
    // a created one has a copy.
    EXPECT_EQ(pv == aubData.data(), c.bBorrowed);
    if (c.bData) {
      EXPECT_EQ(std::memcmp(pv, aubData.data(), 8), 0);
    }
    gfxUnlockVertexBuffer(h);
    gfxDeleteVertexBuffer(h);
    EXPECT_EQ(gfxGetVertexBufferSize(h), 0);
    EXPECT_EQ(ExternalBytes(), ulExternal);
  }
}

TEST_F(GfxSlotsTest, BufferFailuresReportOutOfMemoryAndGiveNoHandle) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  gfxErrorLevel(1);
  const INDEX ctSlots = _gfx_avbVertexBuffers.Count();
  conBeginCapture();
  // Forming borrows memory, so with no pointer there is nothing to make a buffer from. This is
  // reported in the same words as a real shortage of memory.
  EXPECT_EQ(gfxFormVertexBuffer(16, nullptr), 0);
  EXPECT_EQ(gfxFormIndexBuffer(16, GFX_UWORD, nullptr), 0);
  memSetFailAfter(1);
  EXPECT_EQ(gfxCreateVertexBuffer(16, GFX_SYSTEM, nullptr), 0);
  memSetFailAfter(-1);
  const std::string strLog = EndCapture();
  EXPECT_EQ(CountOf(strLog, "SoftwareRenderer: Out of memory! (CreateVertexBuffer)"), 3) << strLog;
  EXPECT_EQ(_gfx_avbVertexBuffers.Count(), ctSlots);
}

TEST_F(GfxSlotsTest, FirstBufferIsHandleOneAndFreedSlotsAreReused) {
  const UBYTE aub[4] = {1, 2, 3, 4};
  // No display mode is started, so the table holds no buffers from elsewhere and the handles start
  // at 1.
  const SLONG h1 = gfxCreateVertexBuffer(4, GFX_SYSTEM, aub);
  const SLONG h2 = gfxCreateVertexBuffer(4, GFX_SYSTEM, aub);
  const SLONG h3 = gfxCreateVertexBuffer(4, GFX_SYSTEM, aub);
  EXPECT_EQ(h1, 1);
  EXPECT_EQ(h3, 3);
  gfxDeleteVertexBuffer(h2);
  EXPECT_EQ(_gfx_avbVertexBuffers.Count(), 3);  // a hole below the top stays
  EXPECT_EQ(gfxCreateVertexBuffer(4, GFX_SYSTEM, aub), 2);
  // The top handle goes, and the table shrinks to the highest slot still in use.
  gfxDeleteVertexBuffer(h3);
  EXPECT_EQ(_gfx_avbVertexBuffers.Count(), 2);
  gfxDeleteVertexBuffer(2);
  // Only slot 0 is left in use: the count stays where it was.
  EXPECT_EQ(_gfx_avbVertexBuffers.Count(), 2);
  gfxDeleteVertexBuffer(h1);
  EXPECT_EQ(_gfx_avbVertexBuffers.Count(), 2);
  // The count was left at 2 with both slots free; creation takes the lower one again.
  EXPECT_EQ(gfxCreateVertexBuffer(4, GFX_SYSTEM, aub), 1);
  gfxDeleteVertexBuffer(1);
}

TEST_F(GfxSlotsTest, NestedLocksGetOnlyTheAccessTheFirstLockWasGranted) {
  struct Case {
    GfxAccessType eFirst, eSecond;
    BOOL bSecondGranted;
  };
  // The second lock is granted only if the first one covers all it asks for. Reading under a
  // write-only lock is refused just as writing under a read-only one is, and read-write needs a
  // read-write first lock.
  const Case aCases[] = {
      {GFX_READWRITE, GFX_READONLY, TRUE},   {GFX_READWRITE, GFX_WRITEONLY, TRUE},
      {GFX_READWRITE, GFX_READWRITE, TRUE},  {GFX_READONLY, GFX_READONLY, TRUE},
      {GFX_READONLY, GFX_WRITEONLY, FALSE},  {GFX_READONLY, GFX_READWRITE, FALSE},
      {GFX_WRITEONLY, GFX_READONLY, FALSE},  {GFX_WRITEONLY, GFX_WRITEONLY, TRUE},
      {GFX_WRITEONLY, GFX_READWRITE, FALSE},
  };
  UBYTE aub[16] = {};
  const SLONG h = gfxCreateVertexBuffer(16, GFX_SYSTEM, aub);
  VertexBuffer& vb = _gfx_avbVertexBuffers[h - 1];
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::to_string(c.eFirst) + " then " + std::to_string(c.eSecond));
    UBYTE* pubFirst = static_cast<UBYTE*>(gfxLockVertexBuffer(h, c.eFirst, 0, 0));
    ASSERT_NE(pubFirst, nullptr);
    // The arguments are size, then offset: 4 bytes from byte 8, hence pubFirst + 8.
    void* pvSecond = gfxLockVertexBuffer(h, c.eSecond, 4, 8);
    EXPECT_EQ(pvSecond, c.bSecondGranted ? pubFirst + 8 : nullptr);
    EXPECT_EQ(vb.vb_swLocks, c.bSecondGranted ? 2 : 1);
    // Unlocks by the count and not a fixed number of times, because a refused lock adds nothing to
    // it.
    while (vb.vb_swLocks > 0) {
      gfxUnlockVertexBuffer(h);
    }
    EXPECT_EQ(vb.vb_ubFlags & (VBF_READ | VBF_WRITE), 0);
  }
  // An unlock without a lock drives the count below zero; the buffer counts as unlocked, so the
  // next two locks are both first locks and the second may ask for more.
  gfxUnlockVertexBuffer(h);
  EXPECT_EQ(vb.vb_swLocks, -1);
  EXPECT_NE(gfxLockIndexBuffer(h, GFX_READONLY, 0, 0), nullptr);
  EXPECT_NE(gfxLockIndexBuffer(h, GFX_WRITEONLY, 0, 0), nullptr);
  // The count goes from -1 to 0 and then to 1. It was still 0 when the second lock came, so that
  // one set the access afresh: VBF_WRITE alone remains and VBF_READ is gone.
  EXPECT_EQ(vb.vb_swLocks, 1);
  EXPECT_EQ(vb.vb_ubFlags & (VBF_READ | VBF_WRITE), VBF_WRITE);
  gfxUnlockIndexBuffer(h);
  gfxDeleteVertexBuffer(h);
}

TEST_F(GfxSlotsTest, LocksAndLoadsStayInsideTheBuffer) {
  UBYTE aub[16] = {};
  const SLONG h = gfxCreateVertexBuffer(16, GFX_SYSTEM, aub);
  UBYTE* pubBase = static_cast<UBYTE*>(gfxLockVertexBuffer(h, GFX_READONLY, 0, 0));
  gfxUnlockVertexBuffer(h);
  struct Case {
    SLONG slSize, slOffset;
    BOOL bFits;
  };
  // Size 0 means the whole buffer, so 0 at offset 4 would run past the end and is refused, while 4
  // at 12 ends exactly at 16. For 0x7FFFFFFF at 8 the sum of size and offset does not fit an
  // SLONG, so the range check must not rely on that sum.
  const Case aCases[] = {{0, 0, TRUE},   {-4, 0, TRUE}, {16, 0, TRUE},  {4, 12, TRUE},         {4, 13, FALSE},
                         {17, 0, FALSE}, {0, 4, FALSE}, {4, -4, FALSE}, {0x7FFFFFFF, 8, FALSE}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::to_string(c.slSize) + " at " + std::to_string(c.slOffset));
    void* pv = gfxLockVertexBuffer(h, GFX_READWRITE, c.slSize, c.slOffset);
    EXPECT_EQ(pv, c.bFits ? pubBase + c.slOffset : nullptr);
    if (pv != nullptr) {
      gfxUnlockVertexBuffer(h);
    }
    EXPECT_EQ(_gfx_avbVertexBuffers[h - 1].vb_swLocks, 0);
    // A load of the same range writes it, or nothing at all. (Size 0 loads the whole buffer;
    // a negative size is refused.)
    const std::vector<UBYTE> aubBefore = BufferBytes(h);
    const UBYTE aubNew[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    gfxLoadVertexBuffer(h, aubNew, c.slSize, c.slOffset);
    const std::vector<UBYTE> aubAfter = BufferBytes(h);
    const BOOL bLoads = c.bFits && c.slSize >= 0;
    if (!bLoads) {
      EXPECT_EQ(aubAfter, aubBefore);
    } else {
      const SLONG slLoaded = c.slSize == 0 ? 16 : c.slSize;
      for (SLONG i = 0; i < 16; i++) {
        const BOOL bInside = i >= c.slOffset && i < c.slOffset + slLoaded;
        EXPECT_EQ(aubAfter[i], bInside ? 9 : aubBefore[i]) << i;
      }
    }
    // Back to zeros; otherwise the next case could not tell the nines it wrote from nines already
    // there.
    gfxLoadVertexBuffer(h, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data(), 0, 0);
  }
  gfxDeleteVertexBuffer(h);
}

TEST_F(GfxSlotsTest, LoadingPartOfABorrowedBufferKeepsTheRestOfItsBytes) {
  std::vector<UBYTE> aubCaller = Bytes({10, 11, 12, 13, 14, 15, 16, 17});
  const SLONG h = gfxFormVertexBuffer(8, aubCaller.data());
  const UBYTE aubNew[2] = {90, 91};
  // Bytes 3 and 4 are replaced, 13 and 14 by 90 and 91. For the rest to survive, the borrowed
  // contents must also be carried over into the buffer's new memory.
  gfxLoadVertexBuffer(h, aubNew, 2, 3);
  EXPECT_EQ(BufferBytes(h), Bytes({10, 11, 12, 90, 91, 15, 16, 17}));
  // The buffer owns its memory now: the caller's bytes are untouched and later changes to them
  // are not seen.
  EXPECT_EQ(aubCaller, Bytes({10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(_gfx_avbVertexBuffers[h - 1].vb_ubFlags & VBF_BORROWED, 0);
  aubCaller[0] = 0;
  EXPECT_EQ(BufferBytes(h)[0], 10);
  gfxDeleteVertexBuffer(h);  // frees the owned copy (the sanitizer build sees a leak otherwise)
}

TEST_F(GfxSlotsTest, HookingPointsASystemBufferAtOtherMemory) {
  const UBYTE aubOwn[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<UBYTE> aubOther = Bytes({20, 21, 22, 23});
  const SLONG h = gfxCreateVertexBuffer(8, GFX_SYSTEM, aubOwn);
  gfxHookVertexBuffer(h, aubOther.data(), 4);
  EXPECT_EQ(gfxGetVertexBufferSize(h), 4);
  EXPECT_EQ(gfxLockVertexBuffer(h, GFX_READONLY, 0, 0), aubOther.data());
  gfxUnlockVertexBuffer(h);
  EXPECT_EQ(_gfx_avbVertexBuffers[h - 1].vb_ubFlags & VBF_BORROWED, VBF_BORROWED);
  std::vector<UBYTE> aubThird = Bytes({30, 31, 32, 33, 34});
  gfxHookVertexBuffer(h, aubThird.data(), 0);  // size 0 keeps the size
  // The fifth byte, 34, stays unseen because the size is still the 4 of the first hook.
  EXPECT_EQ(BufferBytes(h), Bytes({30, 31, 32, 33}));
  gfxDeleteVertexBuffer(h);  // borrowed: nothing freed
  EXPECT_EQ(aubOther, Bytes({20, 21, 22, 23}));
  EXPECT_EQ(aubThird, Bytes({30, 31, 32, 33, 34}));
}

TEST_F(GfxSlotsTest, StaticBuffersGoThroughTheBackEndAndAreCounted) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  const ULONG ulExternal = ExternalBytes();
  rgfxClearCalls();
  const std::vector<UBYTE> aub = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  const SLONG h = gfxCreateIndexBuffer(8, GFX_STATIC, GFX_UWORD, aub.data());
  ASSERT_GT(h, 0);
  // Kept now, since the expected texts are put together after the buffer has been deleted and its
  // slot given up.
  const ULONG ulID = _gfx_avbVertexBuffers[h - 1].vb_ulID;
  EXPECT_EQ(ExternalBytes(), ulExternal + 8);
  gfxLoadVertexBuffer(h, Bytes({70, 71}).data(), 2, 6);
  EXPECT_EQ(*rgfxStaticBuffer(ulID), Bytes({1, 2, 3, 4, 5, 6, 70, 71}));
  EXPECT_NE(gfxLockIndexBuffer(h, GFX_READWRITE, 4, 2), nullptr);
  EXPECT_NE(gfxLockIndexBuffer(h, GFX_READONLY, 0, 0), nullptr);
  gfxUnlockIndexBuffer(h);
  gfxUnlockIndexBuffer(h);
  gfxDeleteIndexBuffer(h);
  const std::string strID = std::to_string(ulID);
  // The record is compared whole, so an additional or missing call fails as well. The locks show
  // the resolved range: size 0 at offset 0 arrives as 8, 0. GFX_READWRITE arrives as 142 and
  // GFX_READONLY as 140, and the nested lock is passed on too. The last number of an unlock is the
  // lock count before it drops, first 2 and then 1.
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{
                                 "_gfxCreateStaticVertexBuffer(8, 16, ptr)",
                                 "_gfxLoadStaticVertexBuffer(" + strID + ", 1, ptr, 2, 6)",
                                 "_gfxLockStaticVertexBuffer(" + strID + ", 1, 142, 4, 2)",
                                 "_gfxLockStaticVertexBuffer(" + strID + ", 1, 140, 8, 0)",
                                 "_gfxUnlockStaticVertexBuffer(" + strID + ", 1, 2)",
                                 "_gfxUnlockStaticVertexBuffer(" + strID + ", 1, 1)",
                                 "_gfxReleaseStaticVertexBuffer(" + strID + ", 1)",
                             }));
  EXPECT_EQ(ExternalBytes(), ulExternal);
  // A static buffer cannot be hooked.
  const SLONG hStatic = gfxCreateVertexBuffer(8, GFX_STATIC, aub.data());
  UBYTE aubOther[4] = {};
  gfxHookVertexBuffer(hStatic, aubOther, 4);
  EXPECT_EQ(gfxGetVertexBufferSize(hStatic), 8);
  EXPECT_EQ(gfxGetVertexBufferType(hStatic), GFX_STATIC);
  gfxDeleteVertexBuffer(hStatic);
}

TEST_F(GfxSlotsTest, InvalidBufferHandlesAreRefusedEverywhere) {
  UBYTE aub[8] = {};
  const SLONG hGone = gfxCreateVertexBuffer(8, GFX_SYSTEM, aub);
  gfxDeleteVertexBuffer(hGone);
  // Freed slots are used again, so hLive may well have the number of hGone. That is why hGone is
  // not in the list of bad handles.
  const SLONG hLive = gfxCreateVertexBuffer(8, GFX_SYSTEM, aub);
  ASSERT_NE(hLive, hGone + 5);
  for (SLONG hBad : {0, -1, hLive + 1, 1000, SLONG(0x80000000), 0x7FFFFFFF}) {
    SCOPED_TRACE(hBad);
    EXPECT_EQ(gfxGetVertexBufferSize(hBad), 0);
    EXPECT_EQ(gfxGetVertexBufferType(hBad), 0);
    EXPECT_EQ(gfxLockVertexBuffer(hBad, GFX_READWRITE, 0, 0), nullptr);
    gfxUnlockVertexBuffer(hBad);
    gfxLoadVertexBuffer(hBad, aub, 8, 0);
    gfxHookVertexBuffer(hBad, aub, 8);
    gfxDeleteVertexBuffer(hBad);
  }
  EXPECT_EQ(gfxGetVertexBufferSize(hLive), 8);
  gfxDeleteVertexBuffer(hLive);
}

TEST_F(GfxSlotsTest, DisplayModeStopInvalidatesEveryHandleAndFreesWhatBuffersHeld) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  // Read after the mode has started, so it already includes 168 bytes in static buffers, 96 and
  // 72, that the stop releases as well. The total therefore ends below this reading, not at it.
  const ULONG ulExternalBefore = ExternalBytes();
  UBYTE aub[32] = {};
  const SLONG hSystem = gfxCreateVertexBuffer(32, GFX_SYSTEM, aub);
  const SLONG hStatic = gfxCreateVertexBuffer(32, GFX_STATIC, aub);
  const SLONG hTexture = _gfxCreateTexture(4, 4, 1, 0, GFX_RGBA8);
  const SLONG hProgram = _gfxCreateProgram("QZvs.1.1 \n", TRUE);
  EXPECT_EQ(ExternalBytes(), ulExternalBefore + 32);
  gfxStopDisplayMode();
  EXPECT_EQ(_gfx_atpTextures.Count(), 0);
  EXPECT_EQ(_gfx_avppPrograms.Count(), 0);
  EXPECT_EQ(_gfx_avbVertexBuffers.Count(), 0);
  // Deleting buffers one at a time shrinks only the count of slots in use; the stop must give back
  // the table's storage too.
  EXPECT_EQ(_gfx_avbVertexBuffers.GetAllocatedCount(), 0);
  EXPECT_FALSE(gfxIsTexture(hTexture));
  EXPECT_EQ(gfxGetVertexBufferSize(hSystem), 0);
  EXPECT_EQ(gfxGetVertexBufferSize(hStatic), 0);
  EXPECT_GT(hProgram, 0);
  // The unit cube's and the leftover static buffer's bytes leave the statistics.
  EXPECT_EQ(ExternalBytes(), ulExternalBefore - 96 - 72);
}

}  // namespace
}  // namespace gfxtest
