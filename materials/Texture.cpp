// The base texture in memory: format tables, size functions, the registry, preparing and
// filling a picture, packing and unpacking its content, residency, upload and release.
#include "materials/Texture.h"

#include <algorithm>
#include <cstring>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/Handles.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Threads.h"
#include "Core/Zlib.h"
#include "graphics/Bitmap.h"
#include "graphics/GfxSettings.h"
#include "graphics/GfxSlots.h"

namespace DrovaneEngine {

// Constructors add to this list and the destructor removes from it. A texture made on a loader
// thread does not touch it directly but joins later through CListTextureTask.
CDynamicContainer<CTexture> gfu_atxTextures;

// ---- Format tables ----

namespace {

// Indexed by TexFormat; gives the layout of the content in memory. A zero entry means there is no
// storage, and CheckShape then rejects the format. Content marked GFX_RGB8 is still handled as
// four-byte pixels in memory and loses its fourth byte only when packed.
constexpr GfxColorFormat _aeStorage[13] = {
    GFX_RGB8, GFX_RGBA8, GFX_RGB8,  GFX_RGBA8,         GFX_RGBA8, GFX_RGBA8,        GFX_RGB8,
    GFX_RGBc, GFX_RGBcA, GFX_RGBAc, GfxColorFormat(0), GFX_RGBA8, GfxColorFormat(0)};

// The row is the quality setting and the column the TexFormat. Row 0 keeps a format, row 1 prefers
// 16-bit ones, row 2 full 8-bit channels and row 3 block compression. Column 1, for instance, goes
// from GFX_RGBA8 through GFX_RGBA4 and GFX_RGBA8 to GFX_RGBAc.
constexpr GfxColorFormat _aeQuality[4][12] = {
    {GFX_RGB8, GFX_RGBA8, GFX_RGB5, GFX_RGB5A1, GFX_RGBA4, GFX_LA8, GFX_L8, GFX_RGBc, GFX_RGBcA, GFX_RGBAc,
     GFX_YUV, GFX_A8},
    {GFX_RGB5, GFX_RGBA4, GFX_RGB5, GFX_RGB5A1, GFX_RGBA4, GFX_LA8, GFX_L8, GFX_RGB5, GFX_RGBA4, GFX_RGBA4,
     GFX_YUV, GFX_A8},
    {GFX_RGB8, GFX_RGBA8, GFX_RGB8, GFX_RGBA8, GFX_RGBA8, GFX_LA8, GFX_L8, GFX_RGB8, GFX_RGBA8, GFX_RGBA8,
     GFX_YUV, GFX_A8},
    {GFX_RGBc, GFX_RGBAc, GFX_RGBc, GFX_RGBcA, GFX_RGBAc, GFX_RGBAc, GFX_RGBc, GFX_RGBc, GFX_RGBcA, GFX_RGBAc,
     GFX_YUV, GFX_RGBAc},
};

BOOL IsDXT(GfxColorFormat e) { return e == GFX_RGBc || e == GFX_RGBcA || e == GFX_RGBAc; }

// Bytes of one w x h x d image, in 64 bits.
SQUAD FormatBytes(SQUAD w, SQUAD h, SQUAD d, GfxColorFormat eFormat) {
  if (IsDXT(eFormat)) {
    // Blocks cover 4 x 4 pixels and sides round up, so a 5 x 5 image in GFX_RGBc takes 2 x 2 x 8 =
    // 32 bytes, and a 1 x 1 mip level still takes a whole block.
    return ((w + 3) / 4) * ((h + 3) / 4) * d * (eFormat == GFX_RGBc ? 8 : 16);
  }
  // Two pixels' bytes, so that 1.5 bytes a pixel (YV12) stays exact.
  const SQUAD sqTwo = gfxGetFormatSize(2, 1, 1, eFormat);
  return w * h * d * sqTwo / 2;
}

// Takes the setting by reference and writes the clamped value back, so an out-of-range setting is
// corrected for every later reader too.
INDEX ClampSetting(INDEX& i, INDEX iMin, INDEX iMax) {
  i = std::clamp(i, iMin, iMax);
  return i;
}

BOOL IsPow2(PIX pix) { return pix > 0 && (pix & (pix - 1)) == 0; }

// The largest content or resident copy a texture may have: what a 32-bit size can hold.
constexpr SQUAD TEX_MAX_BYTES = 0x7FFFFFFF;

}  // namespace

// Relies on the compressed formats standing next to each other in TexFormat; a value inserted
// between them would count as compressed.
BOOL texIsCompressed(TexFormat eFormat) { return eFormat >= TXF_RGBc && eFormat <= TXF_RGBAc; }

BOOL texHasAlpha(TexFormat eFormat) {
  switch (eFormat) {
    case TXF_RGBA8:
    case TXF_RGB5A1:
    case TXF_RGBA4:
    case TXF_LA8:
    case TXF_RGBcA:
    case TXF_RGBAc:
    case TXF_A8:
      return TRUE;
    default:
      return FALSE;
  }
}

GfxColorFormat texStorageFormat(TexFormat eFormat) {
  return eFormat >= 0 && eFormat <= 12 ? _aeStorage[eFormat] : GfxColorFormat(0);
}

GfxColorFormat texQualityFormat(INDEX iQuality, TexFormat eFormat) {
  // The table has 12 columns, one fewer than the storage table. An unknown format gives 0, while
  // an out-of-range quality is clamped to the nearest row.
  if (eFormat < 0 || eFormat > 11) return GfxColorFormat(0);
  return _aeQuality[std::clamp(iQuality, INDEX(0), INDEX(3))][eFormat];
}

// Formats without a counterpart become TXF_NONE. An acquired texture of such a format then reports
// a size of 0 from GetSize.
TexFormat texFromGfxFormat(GfxColorFormat eFormat) {
  switch (eFormat) {
    case GFX_RGB8:
      return TXF_RGB8;
    case GFX_RGBA8:
      return TXF_RGBA8;
    case GFX_RGB5:
      return TXF_RGB5;
    case GFX_RGB5A1:
      return TXF_RGB5A1;
    case GFX_RGBA4:
      return TXF_RGBA4;
    case GFX_LA8:
      return TXF_LA8;
    case GFX_L8:
      return TXF_L8;
    case GFX_A8:
      return TXF_A8;
    case GFX_RGBc:
      return TXF_RGBc;
    case GFX_RGBcA:
      return TXF_RGBcA;
    case GFX_RGBAc:
      return TXF_RGBAc;
    default:
      return TXF_NONE;
  }
}

// ---- Size functions ----

SQUAD texGetMipmapOffset(SLONG ctLevels, PIX pixWidth, PIX pixHeight, PIX pixDepth, GfxColorFormat eFormat) {
  // Sums the first ctLevels levels, which is also the offset at which level ctLevels begins. An 8
  // x 4 picture of four bytes a pixel has levels of 128, 32, 8 and 4 bytes, so level 2 starts at
  // 160 and the chain is 172 bytes long.
  SQUAD w = pixWidth, h = pixHeight, d = pixDepth;
  SQUAD sqBytes = 0;
  // The sum of the sides reaches 0 only after the 1 x 1 level, so asking for more levels than
  // exist gives the whole chain. The shorter sides are held at 1 while the longest still shrinks.
  while (ctLevels > 0 && w + h + d > 0) {
    w = std::max(w, SQUAD(1));
    h = std::max(h, SQUAD(1));
    d = std::max(d, SQUAD(1));
    sqBytes += FormatBytes(w, h, d, eFormat);
    w >>= 1;
    h >>= 1;
    d >>= 1;
    ctLevels--;
  }
  return sqBytes;
}

SQUAD texCalcSize(PIX pixWidth, PIX pixHeight, PIX pixDepth, BOOL bMipmaps, BOOL bCubeMap,
                  GfxColorFormat eFormat) {
  SQUAD sq;
  if (bMipmaps) {
    // Sixteen levels cover sides up to 32768, down to 1 x 1.
    sq = texGetMipmapOffset(16, pixWidth, pixHeight, pixDepth, eFormat);
  } else {
    sq = pixWidth > 0 && pixHeight > 0 && pixDepth > 0 ? FormatBytes(pixWidth, pixHeight, pixDepth, eFormat)
                                                       : 0;
  }
  return bCubeMap ? sq * 6 : sq;
}

// Returns how often the picture has to be halved to satisfy both limits. For 2048 x 512 with a
// limit of 65536 pixels and a generous side limit it passes 1024 x 256 and stops at 512 x 128,
// giving 2. pixMinSide takes part only in the side test.
SLONG texClampSize(SLONG slMaxPixels, PIX pixMaxSide, PIX pixWidth, PIX pixHeight, PIX pixMinSide) {
  // Limits below 1 count as 1, so the halving always ends (a negative side limit never would).
  const SQUAD sqMaxPixels = std::max(slMaxPixels, SLONG(1));
  const SQUAD sqMaxSide = std::max(pixMaxSide, PIX(1));
  SQUAD w = std::max(pixWidth, PIX(1)), h = std::max(pixHeight, PIX(1));
  SQUAD side = std::max({w, h, SQUAD(pixMinSide)});
  SLONG ct = 0;
  while (w * h > sqMaxPixels || side > sqMaxSide) {
    w = std::max(w / 2, SQUAD(1));
    h = std::max(h / 2, SQUAD(1));
    side /= 2;
    ct++;
  }
  return ct;
}

// ---- Mip colourising ----

void texColorizeMipmaps(UBYTE* pubSrc, UBYTE* pubDst, PIX pixWidth, PIX pixHeight, BOOL bCubeMap,
                        GfxColorFormat eFormat) {
  if (pubSrc == nullptr || pubDst == nullptr || pixWidth < 1 || pixHeight < 1) return;
  static const COLOR _acolTints[11] = {0xFF7F7F, 0x7FFF7F, 0x7F7FFF, 0xFF0000, 0x00FF00, 0x0000FF,
                                       0x7F0000, 0x007F00, 0x00007F, 0xFFFFFF, 0x000000};
  const SQUAD sqFace = texCalcSize(pixWidth, pixHeight, 1, TRUE, FALSE, eFormat);
  const INDEX ctFaces = bCubeMap ? 6 : 1;
  SLONG ctLevels = 1;
  for (PIX s = std::max(pixWidth, pixHeight); s > 1; s >>= 1) ctLevels++;
  // Source and destination may be the same buffer, as in Upload; the tinting then works in place.
  if (pubSrc != pubDst) std::memcpy(pubDst, pubSrc, size_t(sqFace * ctFaces));
  SLONG slLog = 0;
  for (SQUAD sq = SQUAD(pixWidth) * pixHeight; sq > 1; sq >>= 1) slLog++;
  // Picks the first tint so that a level of a given size has the same colour in every square
  // texture. At 256 x 256 this is 3, and level 1 (128 x 128) gets tint 3; at 512 x 512 it is 2,
  // and level 2, again 128 x 128, also gets tint 3.
  const INDEX iFirst = 10 - std::min(slLog / 2 - 1, SLONG(10));
  const BOOL bDXT = IsDXT(eFormat);
  for (INDEX iFace = 0; iFace < ctFaces; iFace++) {
    UBYTE* pubFace = pubDst + iFace * sqFace;
    // Level 0 keeps its own colours, so a tint on screen shows that a smaller level is being
    // sampled.
    for (SLONG iLevel = 1; iLevel < ctLevels; iLevel++) {
      const INDEX iTint = std::min(INDEX(iFirst + iLevel - 1), INDEX(10));
      const COLOR colTint = _acolTints[std::max(iTint, INDEX(0))] | 0xFF000000u;
      const PIX w = std::max(pixWidth >> iLevel, PIX(1)), h = std::max(pixHeight >> iLevel, PIX(1));
      UBYTE* pub = pubFace + texGetMipmapOffset(iLevel, pixWidth, pixHeight, 1, eFormat);
      if (!bDXT) {
        ULONG* pul = reinterpret_cast<ULONG*>(pub);
        for (SQUAD i = 0; i < SQUAD(w) * h; i++) pul[i] = colLerpL(pul[i], colTint, 192);
        continue;
      }
      const SQUAD ctBlocks = SQUAD((w + 3) / 4) * ((h + 3) / 4);
      const SLONG slBlock = eFormat == GFX_RGBc ? 8 : 16;
      for (SQUAD b = 0; b < ctBlocks; b++) {
        // The colour part is the last 8 bytes of a block. In 16-byte blocks the first 8 hold the
        // alpha and stay untouched.
        UBYTE* pubColor = pub + b * slBlock + (slBlock - 8);
        // The order of the two endpoints, compared as 16-bit numbers, selects the four-colour or
        // three-colour mode. It is recorded before tinting because the tinted endpoints may
        // compare differently.
        const BOOL bFour = UWORD(pubColor[0] | (pubColor[1] << 8)) > UWORD(pubColor[2] | (pubColor[3] << 8));
        UWORD auw[2];
        for (INDEX e = 0; e < 2; e++) {
          const UWORD uw = UWORD(pubColor[2 * e] | (pubColor[2 * e + 1] << 8));
          const ULONG r5 = uw >> 11, g6 = (uw >> 5) & 63, b5 = uw & 31;
          // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255
          // and 16 becomes 132, where a plain shift would stop at 248.
          const COLOR col = 0xFF000000u | (((r5 << 3) | (r5 >> 2)) << 16) | (((g6 << 2) | (g6 >> 4)) << 8) |
                            ((b5 << 3) | (b5 >> 2));
          const COLOR colT = colLerpL(col, colTint, 192);
          auw[e] = UWORD((((colT >> 16) & 0xFF) >> 3) << 11 | (((colT >> 8) & 0xFF) >> 2) << 5 |
                         ((colT & 0xFF) >> 3));
        }
        // The block keeps its mode. Tinting can reorder or merge the endpoints; then they are
        // swapped with their indices (four colours: 0<->1 and 2<->3; three: 0<->1), and two
        // equal endpoints of a four-colour block take index 0 everywhere.
        UBYTE* pubIndices = pubColor + 4;
        if (bFour && auw[0] <= auw[1]) {
          // Equal endpoints read as the three-colour mode, in which index 3 is not a mix of the
          // two. Index 0 gives the merged colour whichever mode applies.
          if (auw[0] == auw[1]) {
            std::memset(pubIndices, 0, 4);
          } else {
            std::swap(auw[0], auw[1]);
            // Flips the low bit of each two-bit index: 0xE4 holds 0, 1, 2, 3 and becomes 0xB1,
            // which holds 1, 0, 3, 2.
            for (INDEX i = 0; i < 4; i++) pubIndices[i] ^= 0x55;
          }
        } else if (!bFour && auw[0] > auw[1]) {
          // In this mode index 2 is the midpoint, the same after a swap, and index 3 is the
          // special entry, so only 0 and 1 trade places: 0xE4 becomes 0xE1.
          std::swap(auw[0], auw[1]);
          for (INDEX i = 0; i < 4; i++) {
            UBYTE ub = 0;
            for (INDEX k = 0; k < 4; k++) {
              const UBYTE ubIndex = (pubIndices[i] >> (2 * k)) & 3;
              ub |= UBYTE((ubIndex < 2 ? ubIndex ^ 1 : ubIndex) << (2 * k));
            }
            pubIndices[i] = ub;
          }
        }
        for (INDEX e = 0; e < 2; e++) {
          pubColor[2 * e] = UBYTE(auw[e]);
          pubColor[2 * e + 1] = UBYTE(auw[e] >> 8);
        }
      }
    }
  }
}

// ---- The registry ----

namespace {

// Lists a texture made on a loader thread once its load resolves on the engine thread.
class CListTextureTask : public CResourceTask {
 public:
  // Holds a handle rather than the pointer, so that OnExecute can find the texture gone if it was
  // destroyed before the task ran.
  explicit CListTextureTask(CTexture* ptx) : ltt_h(hvPointerToHandle(ptx, CTexture::md_pdtDataType)) {}
  CDataType* mdGetDataType() const override { return nullptr; }
  void OnExecute(CResource*) override {
    CTexture* ptx = ltt_h.Get();
    // The flag mirrors membership in the registry; testing it keeps a texture from being listed
    // twice.
    if (ptx != nullptr && !ptx->tx_bListed) {
      gfu_atxTextures.Add(ptx);
      ptx->tx_bListed = TRUE;
    }
  }

 private:
  Handle<CTexture> ltt_h;
};

// Called from the constructors. On a loader thread the registry is left alone and the listing is
// attached to the texture as a task; elsewhere the texture is listed at once.
void Enlist(CTexture* ptx) {
  if (corIsLoaderThread()) {
    mlAddPostLoadTask(ptx, new CListTextureTask(ptx));
    return;
  }
  gfu_atxTextures.Add(ptx);
  ptx->tx_bListed = TRUE;
}

}  // namespace

CTexture::CTexture() { Enlist(this); }
// The copy enters the registry in its own right; whether the source is listed plays no part.
CTexture::CTexture(const CTexture& tex) : CResource(tex) { Enlist(this); }
CTexture::~CTexture() {
  // A texture destroyed before its listing task has run is not in the registry, so there is
  // nothing to remove.
  if (tx_bListed) gfu_atxTextures.Remove(this);
}

// ---- Shape ----

BOOL CBaseTexture::IsRectangle() { return !IsPow2(tx_pixWidth) || !IsPow2(tx_pixHeight); }

// Bytes of one face with its full mip chain, whether or not TXF_MIPMAPS is set. An unusable format
// or side gives 0, and the other size functions carry that 0 on as their sign of an invalid shape.
SQUAD CBaseTexture::GetChainBytes() const {
  const GfxColorFormat eStorage = texStorageFormat(tx_txfDefault);
  if (eStorage == 0 || tx_pixWidth < 1 || tx_pixHeight < 1 || tx_pixWidth > TEX_MAX_SIDE ||
      tx_pixHeight > TEX_MAX_SIDE) {
    return 0;
  }
  return texGetMipmapOffset(16, tx_pixWidth, tx_pixHeight, 1, eStorage);
}

SQUAD CBaseTexture::GetUnpackedBytes() const { return GetChainBytes() * GetFaceCount(); }

// The resident copy is RGBA8 with a full chain for every format, so for compressed textures it is
// larger than the content.
SQUAD CBaseTexture::GetResidentBytes() const {
  if (GetChainBytes() == 0) return 0;
  return texGetMipmapOffset(16, tx_pixWidth, tx_pixHeight, 1, GFX_RGBA8) * GetFaceCount();
}

// Bytes that go into the packer. Compressed formats keep their whole chains; the others keep level
// 0 only, since UnpackContent makes the rest again. For 256 x 256 in GFX_RGB8 that is 196608
// bytes, against 349524 for the chain in memory.
SQUAD CBaseTexture::GetPackSourceBytes() const {
  if (GetChainBytes() == 0) return 0;
  if (texIsCompressed(tx_txfDefault)) return GetUnpackedBytes();
  const SQUAD sqBpp = texStorageFormat(tx_txfDefault) == GFX_RGB8 ? 3 : 4;
  return SQUAD(tx_pixWidth) * tx_pixHeight * sqBpp * GetFaceCount();
}

// An empty text means the shape is usable. Sides are tested first, so the byte counts further down
// work on bounded numbers.
CString CBaseTexture::CheckShape() const {
  if (tx_pixWidth < 1 || tx_pixHeight < 1 || tx_pixWidth > TEX_MAX_SIDE || tx_pixHeight > TEX_MAX_SIDE) {
    return strPrintF("Texture has an invalid size (%1x%2).", tx_pixWidth, tx_pixHeight);
  }
  if (texStorageFormat(tx_txfDefault) == 0) {
    return strPrintF("Texture has an unknown format (%1).", SLONG(tx_txfDefault));
  }
  if ((tx_ulFlags & TXF_CUBEMAP) && tx_pixWidth != tx_pixHeight) {
    return strPrintF("Cube texture must be square (%1x%2).", tx_pixWidth, tx_pixHeight);
  }
  if (texIsCompressed(tx_txfDefault) && (tx_pixWidth < 4 || tx_pixHeight < 4)) {
    return "Compressed texture cannot have dimension(s) less than 4 pixels; please recreate!";
  }
  // Both sizes are checked because either can be the one allocated; the casts to SLONG in the
  // filling and residency code depend on this limit.
  if (GetUnpackedBytes() > TEX_MAX_BYTES || GetResidentBytes() > TEX_MAX_BYTES) {
    return strPrintF("Texture is too big (%1x%2).", tx_pixWidth, tx_pixHeight);
  }
  return "";
}

// ---- Packing ----

UBYTE* CBaseTexture::UnpackContent() const {
  // Returns a new buffer that the caller has to release with memFree, or null when there is no
  // content, no memory or the data does not unpack to the expected size. The texture itself is not
  // changed.
  const SQUAD sqUnpacked = GetUnpackedBytes();
  const SQUAD sqExpected = GetPackSourceBytes();
  if (sqUnpacked <= 0 || sqUnpacked > TEX_MAX_BYTES || tx_aubContent.Count() == 0) return nullptr;
  UBYTE* pub = static_cast<UBYTE*>(memMAlloc(SLONG(sqUnpacked)));
  if (pub == nullptr) return nullptr;
  // Goes in as the size expected and comes back as the size produced; a stream that yields fewer
  // bytes is refused as well as one that fails.
  SLONG slOut = SLONG(sqExpected);
  if (!CzlibCompressor::Unpack(tx_aubContent.sa_Array, tx_aubContent.Count(), pub, slOut) ||
      slOut != SLONG(sqExpected)) {
    memFree(pub);
    return nullptr;
  }
  if (texIsCompressed(tx_txfDefault)) return pub;
  // Spread the faces' level 0 to the starts of their chains, last face first, so that one
  // buffer serves: a face never moves onto a face not moved yet.
  const SQUAD sqPixels = SQUAD(tx_pixWidth) * tx_pixHeight;
  const SQUAD sqChain = GetChainBytes();
  const BOOL b3 = texStorageFormat(tx_txfDefault) == GFX_RGB8;
  for (INDEX iFace = GetFaceCount() - 1; iFace >= 0; iFace--) {
    UBYTE* pubDst = pub + iFace * sqChain;
    if (b3) {
      // Face 0 is widened from three to four bytes a pixel on top of itself, so this relies on
      // bmpAddAlphaChannel coping with overlapping buffers.
      bmpAddAlphaChannel(pub + iFace * sqPixels * 3, reinterpret_cast<ULONG*>(pubDst), SLONG(sqPixels));
    } else {
      std::memmove(pubDst, pub + iFace * sqPixels * 4, size_t(sqPixels * 4));
    }
    // The lower levels are generated here and not read from the packed data, so levels edited by
    // hand would not survive a round trip through packing.
    bmpMakeMipmaps(reinterpret_cast<ULONG*>(pubDst), tx_pixWidth, tx_pixHeight, FALSE);
  }
  return pub;
}

// Replaces unpacked content by its packed form. Content whose length is not that of the full
// chains is refused, and on any failure both the content and the flags stay as they were.
BOOL CBaseTexture::PackContent() {
  const SQUAD sqSource = GetPackSourceBytes();
  if (sqSource <= 0 || tx_aubContent.Count() != GetUnpackedBytes()) return FALSE;
  UBYTE* pubSource = tx_aubContent.sa_Array;
  UBYTE* pubLevel0 = nullptr;
  if (!texIsCompressed(tx_txfDefault)) {
    pubLevel0 = static_cast<UBYTE*>(memMAlloc(SLONG(sqSource)));
    if (pubLevel0 == nullptr) return FALSE;
    const SQUAD sqPixels = SQUAD(tx_pixWidth) * tx_pixHeight;
    const BOOL b3 = texStorageFormat(tx_txfDefault) == GFX_RGB8;
    for (INDEX iFace = 0; iFace < GetFaceCount(); iFace++) {
      // Faces lie one whole chain apart in the content but are written back to back, which is the
      // layout UnpackContent spreads out again.
      const ULONG* pul = reinterpret_cast<const ULONG*>(tx_aubContent.sa_Array + iFace * GetChainBytes());
      if (b3) {
        bmpRemoveAlphaChannel(pul, pubLevel0 + iFace * sqPixels * 3, SLONG(sqPixels));
      } else {
        std::memcpy(pubLevel0 + iFace * sqPixels * 4, pul, size_t(sqPixels * 4));
      }
    }
    pubSource = pubLevel0;
  }
  // Holds the capacity of the buffer until Pack replaces it with the packed length, which then
  // sizes the content.
  SLONG slPacked = CzlibCompressor::NeededDestinationSize(SLONG(sqSource));
  UBYTE* pubPacked = static_cast<UBYTE*>(memMAlloc(slPacked));
  BOOL bDone = pubPacked != nullptr && CzlibCompressor::Pack(pubSource, SLONG(sqSource), pubPacked, slPacked);
  if (bDone) {
    tx_aubContent.New(slPacked);
    std::memcpy(tx_aubContent.sa_Array, pubPacked, size_t(slPacked));
    // Has to change together with the content: MakeResident and Upload decide by this flag whether
    // to unpack.
    tx_ulFlags |= TXF_PACKED;
  }
  memFree(pubPacked);
  memFree(pubLevel0);
  return bDone;
}

// ---- Preparing and filling ----

CBaseTexture::CBaseTexture(const CBaseTexture& tex)
    : CTexture(tex),
      tx_pixWidth(tex.tx_pixWidth),
      tx_pixHeight(tex.tx_pixHeight),
      tx_ulFlags(tex.tx_ulFlags & ~(TXF_ACQUIRED | TXF_MODIFIED)),
      tx_txfDefault(tex.tx_txfDefault),
      tx_aubContent(tex.tx_aubContent),
      tx_eWrapU(tex.tx_eWrapU),
      tx_eWrapV(tex.tx_eWrapV),
      tx_colBorder(tex.tx_colBorder) {}

CBaseTexture::~CBaseTexture() {
  CBaseTexture::Clear();
  tx_aubContent.Clear();
}

void CBaseTexture::Clear() {
  tx_aubContent.Clear();
  memFree(tx_pulResident);
  tx_pulResident = nullptr;
  // Comes before the flags are zeroed because Unbind reads TXF_ACQUIRED; with the flag already
  // gone it would delete a graphics texture this object does not own.
  Unbind();
  tx_pixWidth = 0;
  tx_pixHeight = 0;
  tx_ulFlags = 0;
  tx_slContentOffset = -1;
}

// Discards everything the texture held and sets only its shape and format; the pixels have to be
// supplied afterwards. A cube map takes its height from the width, whatever height is passed.
void CBaseTexture::Prepare(PIX pixWidth, PIX pixHeight, TexFormat eFormat, ULONG ulFlags) {
  Clear();
  tx_pixWidth = std::max(pixWidth, PIX(0));
  tx_pixHeight = (ulFlags & TXF_CUBEMAP) ? tx_pixWidth : std::max(pixHeight, PIX(0));
  // Block compression is given up for sides under 4 or not a power of two. A 300 x 200 picture
  // asked for as TXF_RGBcA becomes TXF_RGBA4, and TXF_RGBc becomes TXF_RGB5, so callers should
  // read the format back.
  if (tx_pixWidth < 4 || tx_pixHeight < 4 || !IsPow2(tx_pixWidth) || !IsPow2(tx_pixHeight)) {
    if (eFormat == TXF_RGBc) eFormat = TXF_RGB5;
    if (eFormat == TXF_RGBcA || eFormat == TXF_RGBAc) eFormat = TXF_RGBA4;
  } else if (ulFlags & TXF_CUBEMAP) {
    tx_eWrapU = GFX_CLAMP;
    tx_eWrapV = GFX_CLAMP;
  }
  tx_ulFlags = ulFlags & TXF_PREPARE_MASK;
  tx_txfDefault = eFormat;
}

// The content of every face from level 0 of each (w x h pixels a face, one after another).
BOOL CBaseTexture::BuildContent(const ULONG* pulLevel0) {
  CBaseTexture& tex = *this;
  // The content built here is unpacked, so the flag is dropped before anything can fail.
  tex.tx_ulFlags &= ~TXF_PACKED;
  tex.tx_aubContent.Clear();
  if (pulLevel0 == nullptr || tex.CheckShape().Length() != 0) return FALSE;
  const SQUAD sqChain = tex.GetChainBytes();
  const SQUAD sqPixels = SQUAD(tex.tx_pixWidth) * tex.tx_pixHeight;
  tex.tx_aubContent.New(INDEX(tex.GetUnpackedBytes()));
  if (tex.tx_aubContent.Count() == 0) return FALSE;
  const GfxColorFormat eStorage = texStorageFormat(tex.tx_txfDefault);
  for (INDEX iFace = 0; iFace < tex.GetFaceCount(); iFace++) {
    UBYTE* pubFace = tex.tx_aubContent.sa_Array + iFace * sqChain;
    const ULONG* pulFace = pulLevel0 + iFace * sqPixels;
    if (tex.IsCompressed()) {
      dxtCompress(const_cast<ULONG*>(pulFace), pubFace, tex.tx_pixWidth, tex.tx_pixHeight, eStorage,
                  (tex.tx_ulFlags & TXF_FASTDXTC) != 0);
    } else {
      std::memcpy(pubFace, pulFace, size_t(sqPixels * 4));
      // Level 0 has to be in place first, as the smaller levels are computed from it within the
      // same buffer.
      bmpMakeMipmaps(reinterpret_cast<ULONG*>(pubFace), tex.tx_pixWidth, tex.tx_pixHeight, FALSE);
    }
  }
  return TRUE;
}

void CBaseTexture::SetContent(const ULONG* pulPixels) {
  tx_ulFlags &= ~TXF_PACKED;
  tx_aubContent.Clear();
  if (pulPixels == nullptr || CheckShape().Length() != 0) {
    return;
  }
  // In a modified texture the pixels become the resident copy and the content stays empty. This
  // path copies GetResidentBytes() bytes, so the caller has to supply room for whole chains, while
  // BuildContent reads only level 0 of each face.
  if (tx_ulFlags & TXF_MODIFIED) {
    const SQUAD sqBytes = GetResidentBytes();
    memFree(tx_pulResident);
    tx_pulResident = static_cast<ULONG*>(memMAlloc(SLONG(sqBytes)));
    if (tx_pulResident == nullptr) return;
    std::memcpy(tx_pulResident, pulPixels, size_t(sqBytes));
    bmpMakeMipmaps(tx_pulResident, tx_pixWidth, tx_pixHeight, IsCubeMap());
    return;
  }
  memFree(tx_pulResident);
  // A resident copy of the former picture would be stale, so it is dropped; GetContent makes a new
  // one on demand.
  tx_pulResident = nullptr;
  BuildContent(pulPixels);
}

// Asking for write access sets TXF_MODIFIED at once, whether or not anything is written, and from
// then on Upload prefers the resident copy to the content. The result is null when no copy could
// be made.
ULONG* CBaseTexture::GetContent(BOOL bReadOnly) {
  if (tx_pulResident == nullptr) MakeResident();
  if (!bReadOnly && tx_pulResident != nullptr) tx_ulFlags |= TXF_MODIFIED;
  return tx_pulResident;
}

void CBaseTexture::MakeResident() {
  if (CheckShape().Length() != 0) {
    conWarningF("Texture \"%1\" has invalid size; please recreate!\n", GetFileName());
    return;
  }
  // Any existing copy is discarded and rebuilt from the content.
  memFree(tx_pulResident);
  const SQUAD sqBytes = GetResidentBytes();
  tx_pulResident = static_cast<ULONG*>(memMAlloc(SLONG(sqBytes)));
  if (tx_pulResident == nullptr) return;
  // With no content at hand the texture is reloaded first; if that fails the copy is zeroed, so
  // callers still get a buffer of the right size.
  if (tx_aubContent.Count() == 0 && !Reload(FALSE)) {
    std::memset(tx_pulResident, 0, size_t(sqBytes));
    return;
  }
  UBYTE* pubTemp = nullptr;
  const UBYTE* pubSource = tx_aubContent.sa_Array;
  if (tx_ulFlags & TXF_PACKED) {
    pubTemp = UnpackContent();
    pubSource = pubTemp;
  } else if (tx_aubContent.Count() != GetUnpackedBytes()) {
    // Content of an unexpected length is treated as absent, since the face loop below would read
    // beyond its end.
    pubSource = nullptr;
  }
  if (pubSource == nullptr) {
    std::memset(tx_pulResident, 0, size_t(sqBytes));
    return;
  }
  const SQUAD sqChain = GetChainBytes();
  // The two chains differ for compressed formats: 256 x 256 in GFX_RGBc has 43704 bytes of content
  // a face but 349524 resident. The division by 4 below turns bytes into ULONG steps.
  const SQUAD sqResidentChain = sqBytes / GetFaceCount();
  for (INDEX iFace = 0; iFace < GetFaceCount(); iFace++) {
    const UBYTE* pubFace = pubSource + iFace * sqChain;
    ULONG* pulFace = tx_pulResident + iFace * (sqResidentChain / 4);
    if (IsCompressed()) {
      dxtDecompress(pubFace, pulFace, tx_pixWidth, tx_pixHeight, texStorageFormat(tx_txfDefault));
      bmpMakeMipmaps(pulFace, tx_pixWidth, tx_pixHeight, FALSE);
    } else {
      std::memcpy(pulFace, pubFace, size_t(sqChain));
    }
  }
  memFree(pubTemp);
  // A one-time request to drop the content after use. The resident copy is then the only source
  // left short of a reload.
  if (tx_ulFlags & TXF_RELEASE) {
    tx_aubContent.Clear();
    tx_ulFlags &= ~TXF_RELEASE;
  }
}

// Adopts a graphics texture made elsewhere and reads its shape from it. Clear runs first because
// it would otherwise forget the new handle; the TXF_ACQUIRED flag set at the end keeps Unbind from
// deleting the texture.
void CBaseTexture::Acquire(INDEX hTexture) {
  Clear();
  tx_hTexture = hTexture;
  SLONG w = 0, h = 0, d = 0;
  gfxGetTextureDimensions(hTexture, w, h, d);
  tx_pixWidth = w;
  tx_pixHeight = h;
  GfxTexWrap eU = GFX_REPEAT, eV = GFX_REPEAT, eW = GFX_REPEAT;
  gfxGetTextureWrapping(hTexture, eU, eV, eW);
  tx_eWrapU = eU;
  tx_eWrapV = eV;
  tx_txfDefault = texFromGfxFormat(gfxGetTextureFormat(hTexture));
  tx_ulFlags = (gfxIsMipmappedTexture(hTexture) ? TXF_MIPMAPS : 0) |
               (gfxIsCubemapTexture(hTexture) ? TXF_CUBEMAP : 0) | TXF_ACQUIRED;
}

// Uploads on first use. The handle can still be 0 afterwards, for example under the null graphics
// interface or when the content cannot be loaded.
INDEX CBaseTexture::GetHandle() {
  if (tx_hTexture == 0) Upload();
  return tx_hTexture;
}

void CBaseTexture::Unbind() {
  if (tx_hTexture != 0 && !(tx_ulFlags & TXF_ACQUIRED) && _gfxDeleteTexture != nullptr) {
    _gfxDeleteTexture(tx_hTexture);
  }
  tx_hTexture = 0;
}

// An estimate from the current quality setting plus the RGBA8 resident copy, if there is one.
// Levels that Upload would skip are still counted, and the sum is capped to fit the return type.
SLONG CBaseTexture::GetSize() {
  if (tx_txfDefault == TXF_NONE) return 0;
  const INDEX iQuality = IsLightMap() ? ClampSetting(lmp_iQuality, 0, 3) : ClampSetting(tex_iQuality, 0, 3);
  const GfxColorFormat eFormat = texQualityFormat(iQuality, tx_txfDefault);
  SQUAD sq = texCalcSize(tx_pixWidth, tx_pixHeight, 1, HasMipmaps(), IsCubeMap(), eFormat);
  if (IsResident()) sq += texCalcSize(tx_pixWidth, tx_pixHeight, 1, TRUE, IsCubeMap(), GFX_RGBA8);
  return SLONG(std::min(sq, TEX_MAX_BYTES));
}

// ---- Upload ----

void CBaseTexture::Upload() {
  if (gfx_eCurrentAPI == GFX_API_NULL || _gfxCreateTexture == nullptr) return;
  // Content dropped through TXF_RELEASE is fetched again here when no resident copy exists.
  if (tx_aubContent.Count() == 0 && tx_pulResident == nullptr && !Reload(FALSE)) return;
  if (CheckShape().Length() != 0) return;
  // The resident copy is used when it was opened for writing, since the content no longer reflects
  // it, and also when it is all there is.
  const BOOL bFromResident =
      ((tx_ulFlags & TXF_MODIFIED) && tx_pulResident != nullptr) || tx_aubContent.Count() == 0;
  if (bFromResident && tx_pulResident == nullptr) return;

  const BOOL bLight = IsLightMap();
  const INDEX iBaseMip = bLight ? ClampSetting(lmp_iBaseMip, 0, 4) : ClampSetting(tex_iBaseMip, 0, 4);
  const INDEX iMaxSize = bLight ? ClampSetting(lmp_iMaxSize, 5, 15) : ClampSetting(tex_iMaxSize, 5, 15);
  INDEX iQuality = bLight ? ClampSetting(lmp_iQuality, 0, 3) : ClampSetting(tex_iQuality, 0, 3);
  // Levels to skip: the base-mip setting while the picture is above 64 x 64, then the limits.
  SLONG slSkip = 0;
  {
    PIX w = tx_pixWidth, h = tx_pixHeight;
    SLONG slMaxPixels = 0x7FFFFFFF;
    // Constant textures ignore the user's size settings and are reduced only by the side limit of
    // the hardware.
    if (!IsConstant()) {
      slMaxPixels = SLONG(std::min(SQUAD(1) << (2 * iMaxSize), SQUAD(0x7FFFFFFF)));
      while (slSkip < iBaseMip && w > 1 && h > 1 && SQUAD(w) * h > 4096) {
        w >>= 1;
        h >>= 1;
        slSkip++;
      }
    }
    // Starts from the size already reduced by the base-mip setting. A 1024 x 1024 picture with a
    // base mip of 2 arrives as 256 x 256; a size setting of 7 allows 2^14 pixels, or 128 x 128, so
    // one more level is skipped, 3 in all.
    slSkip += texClampSize(slMaxPixels, gfx_pixMaxTextureSize, w, h, 1);
  }
  // A texture has at most as many levels as its larger side's logarithm.
  SLONG ctLevels = 1;
  for (PIX s = std::max(tx_pixWidth, tx_pixHeight); s > 1; s >>= 1) ctLevels++;
  // Keeps at least the last level, so the data pointer set below never starts beyond the chain.
  slSkip = std::min(slSkip, ctLevels - 1);
  PIX w = std::max(tx_pixWidth >> slSkip, PIX(1));
  PIX h = std::max(tx_pixHeight >> slSkip, PIX(1));
  // A level under one block in either direction cannot use the compressed row, so the 16-bit row
  // takes its place.
  if (iQuality == 3 && (w < 4 || h < 4)) iQuality = 1;
  const GfxColorFormat eFormat = texQualityFormat(iQuality, tx_txfDefault);

  // The data and its format.
  UBYTE* pubTemp = nullptr;
  const UBYTE* pubData;
  GfxColorFormat eData;
  if (bFromResident) {
    pubData = reinterpret_cast<const UBYTE*>(tx_pulResident);
    eData = GFX_RGBA8;
  } else {
    eData = texStorageFormat(tx_txfDefault);
    if (tx_ulFlags & TXF_PACKED) {
      pubTemp = UnpackContent();
      pubData = pubTemp;
    } else {
      pubData = tx_aubContent.Count() == GetUnpackedBytes() ? tx_aubContent.sa_Array : nullptr;
    }
    if (pubData == nullptr) return;
    if (IsDXT(eData)) {
      // Compressed data comes in whole blocks: a 2 x 2 level still occupies one 4 x 4 block, so
      // the texture is made no smaller than that.
      w = std::max(w, PIX(4));
      h = std::max(h, PIX(4));
    }
  }
  const SQUAD sqChain = texGetMipmapOffset(16, tx_pixWidth, tx_pixHeight, 1, eData);
  // Only the start moves to the first level used. Faces stay a full chain apart, so pubData +
  // iFace * sqChain lands on that same level in each face.
  pubData += texGetMipmapOffset(slSkip, tx_pixWidth, tx_pixHeight, 1, eData);

  // An existing texture of the same format and size is refilled.
  if (tx_hTexture != 0) {
    SLONG slW = 0, slH = 0, slD = 0;
    gfxGetTextureDimensions(tx_hTexture, slW, slH, slD);
    if (gfxGetTextureFormat(tx_hTexture) != eFormat || slW != w || slH != h) {
      Unbind();
    }
  }
  UBYTE* pubTinted = nullptr;
  const INDEX ctFaces = GetFaceCount();
  if (tex_bColorizeMipmaps && !IsConstant()) {
    // The bytes left in a chain after the skipped levels. Copying sqChain bytes from the moved
    // start would run past the end of the last face.
    const SQUAD sqLevels = sqChain - texGetMipmapOffset(slSkip, tx_pixWidth, tx_pixHeight, 1, eData);
    pubTinted = static_cast<UBYTE*>(memMAlloc(SLONG(sqChain * ctFaces)));
    if (pubTinted != nullptr) {
      for (INDEX iFace = 0; iFace < ctFaces; iFace++) {
        std::memcpy(pubTinted + iFace * sqChain, pubData + iFace * sqChain, size_t(sqLevels));
      }
      // Tint as the chain of the uploaded size, which starts at the skipped level.
      for (INDEX iFace = 0; iFace < ctFaces; iFace++) {
        texColorizeMipmaps(pubTinted + iFace * sqChain, pubTinted + iFace * sqChain,
                           std::max(tx_pixWidth >> slSkip, PIX(1)), std::max(tx_pixHeight >> slSkip, PIX(1)),
                           FALSE, eData);
      }
      // If the buffer could not be had, the untinted data is uploaded instead.
      pubData = pubTinted;
    }
  }
  if (IsCubeMap()) {
    if (tx_hTexture == 0) tx_hTexture = _gfxCreateTexture(w, 0, 0, HasMipmaps(), eFormat);
    // The loop tests the handle as well, so no face is sent when the texture could not be created.
    for (INDEX iFace = 0; tx_hTexture != 0 && iFace < 6; iFace++) {
      _gfxUploadTexture(tx_hTexture, pubData + iFace * sqChain, eData, 0, 15, iFace, iFace);
    }
  } else {
    if (tx_hTexture == 0) tx_hTexture = _gfxCreateTexture(w, h, 1, HasMipmaps(), eFormat);
    if (tx_hTexture != 0) _gfxUploadTexture(tx_hTexture, pubData, eData, 0, 15, 0, 0);
  }
  memFree(pubTinted);
  memFree(pubTemp);
  if (tx_ulFlags & TXF_RELEASE) {
    tx_aubContent.Clear();
    tx_ulFlags &= ~TXF_RELEASE;
  }
}

// ---- The upload task ----

void CTextureUploadTask::OnExecute(CResource* pres) {
  // A resource of another type is ignored.
  CBaseTexture* ptex = dynamic_cast<CBaseTexture*>(pres);
  if (ptex == nullptr) return;
  if (ptex->IsResident()) {
    // A texture with a resident copy only has that copy refreshed here; its graphics texture, if
    // it has none yet, is made by the next GetHandle.
    ptex->MakeResident();
  } else {
    ptex->Upload();
  }
}

void texAddTextureUploadTask(CBaseTexture* ptex) {
  if (ptex == nullptr) {
    corLogGuardBreach();
    return;
  }
  CResourceTask* ptask;
  // The task is created through the type system once its type is registered and with plain new
  // before that. Either way it is queued on the texture and runs after the load.
  if (CTextureUploadTask::md_pdtDataType != nullptr && CTextureUploadTask::md_pdtDataType->IsRegistered()) {
    ptask = static_cast<CTextureUploadTask*>(mdNew_t(CTextureUploadTask::md_pdtDataType).mp_pObject);
  } else {
    ptask = new CTextureUploadTask;
  }
  mlAddPostLoadTask(ptex, ptask);
}

}  // namespace DrovaneEngine
