// Texture files: the checks and quality reports of reading, conversion of older versions,
// packing before writing, editor changes, copying and memory accounting, reading the content
// back from the file after it was released, and finalising for a target platform.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "graphics/Bitmap.h"
#include "graphics/Color.h"
#include "graphics/GfxSettings.h"
#include "materials/Texture.h"

namespace DrovaneEngine {

namespace {

// Checks, converts, packs, copies and shrinks the stored bytes of a texture. Reading notes the
// content's offset, length and version, converts older layouts, checks the result and queues the
// upload; Reload uses those notes to fetch the bytes again and repeats the conversion and check.
// TXF_PACKED tells which form tx_aubContent has: a packed stream with it, plain level data of all
// faces without it. Editing and copying set the offset to -1, because the file no longer answers
// for that content. Finalize reworks the content for one platform and marks it to be written
// unpacked.
constexpr SQUAD TEX_MAX_BYTES = 0x7FFFFFFF;
// A zlib stream inflates to at most about 1032 times its length; a packed content that claims
// more is damaged, and is refused before the buffer for it is allocated.
constexpr SQUAD ZLIB_MAX_RATIO = 1032;

// Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, while 12 & 11 is 8. Zero
// would pass that test as well, so it is excluded first.
BOOL IsPow2(PIX pix) { return pix > 0 && (pix & (pix - 1)) == 0; }

[[noreturn]] void ThrowDamaged(const char* strFileName) {
  throw CFileException("Texture content does not match its size and format.", strFileName);
}

}  // namespace

// ---- Content checks and conversion ----

void CBaseTexture::CheckContent_t(const char* strFileName) const {
  // The shape comes first because the byte counts used below are computed from size and format. An
  // empty string means the shape is valid; otherwise the string is the error text.
  const CString strShape = CheckShape();
  if (strShape.Length() != 0) throw CFileException(strShape.c_str(), strFileName);
  // Having no content is a valid state, so it passes without a size test.
  if (tx_aubContent.Count() == 0) return;
  if (!(tx_ulFlags & TXF_PACKED)) {
    if (tx_aubContent.Count() != GetUnpackedBytes()) ThrowDamaged(strFileName);
    return;
  }
  // 100 packed bytes may claim up to 100 * 1032 + 1024 = 104224 source bytes. The count is widened
  // before the multiplication so that the product is formed in SQUAD.
  if (SQUAD(tx_aubContent.Count()) * ZLIB_MAX_RATIO + 1024 < GetPackSourceBytes()) ThrowDamaged(strFileName);
  // The whole stream is unpacked just to learn whether it decodes, and the result is thrown away.
  // This costs one full decode and its buffer for each packed texture read.
  UBYTE* pub = UnpackContent();
  if (pub == nullptr) ThrowDamaged(strFileName);
  memFree(pub);
}

// Brings content of versions 4 to 8 to the present layout; other versions pass untouched. It must
// run before CheckContent_t, which knows only the present layout. Exactly one branch runs for a
// version. Besides the content it may change tx_ulFlags and tx_txfDefault, which is why Reload
// saves both before calling it.
void CBaseTexture::ConvertOldContent_t(INDEX iVersion, const char* strFileName) {
  if (tx_aubContent.Count() == 0) return;
  const CString strShape = CheckShape();
  if (strShape.Length() != 0) throw CFileException(strShape.c_str(), strFileName);
  if (iVersion == 4 || iVersion == 5) {
    // Stored unpacked as packing takes it: packed now.
    tx_ulFlags &= ~TXF_PACKED;
    // The face loop below reads its source without a bound of its own, so a wrong count has to be
    // refused here.
    if (tx_aubContent.Count() != GetPackSourceBytes()) ThrowDamaged(strFileName);
    if (!texIsCompressed(tx_txfDefault)) {
      // Packing takes a whole chain; give level 0 the room of one.
      const SQUAD sqPixels = SQUAD(tx_pixWidth) * tx_pixHeight;
      // Only this storage format keeps three bytes per pixel in the old content; the others
      // handled here keep four.
      const BOOL b3 = texStorageFormat(tx_txfDefault) == GFX_RGB8;
      CStaticArray<UBYTE> aub;
      aub.New(INDEX(GetUnpackedBytes()));
      for (INDEX iFace = 0; iFace < GetFaceCount(); iFace++) {
        ULONG* pul = reinterpret_cast<ULONG*>(aub.sa_Array + iFace * GetChainBytes());
        // Source faces lie close together while destination faces lie a whole chain apart. For a
        // 4x4 texture with three bytes per pixel, face 1 is read from byte 48 and written at
        // GetChainBytes().
        const UBYTE* pubSrc = tx_aubContent.sa_Array + iFace * sqPixels * (b3 ? 3 : 4);
        if (b3) {
          bmpAddAlphaChannel(pubSrc, pul, SLONG(sqPixels));
        } else {
          std::memcpy(pul, pubSrc, size_t(sqPixels * 4));
        }
      }
      tx_aubContent = std::move(aub);
    }
    if (!PackContent()) ThrowDamaged(strFileName);
    // The flag is set last, after the stored count has been compared and the content packed under
    // the flags that came with the file.
    if (iVersion == 5 && IsLightMap()) tx_ulFlags |= TXF_MIPMAPS;
  } else if (iVersion == 6) {
    // Version 6 has four bytes in front of the packed stream. The test keeps the length computed
    // below from going negative.
    if (tx_aubContent.Count() < 4) ThrowDamaged(strFileName);
    CStaticArray<UBYTE> aub;
    aub.New(tx_aubContent.Count() - 4);
    std::memcpy(aub.sa_Array, tx_aubContent.sa_Array + 4, size_t(aub.Count()));
    tx_aubContent = std::move(aub);
    // With the flag set, CheckContent_t treats the remaining bytes as a packed stream and
    // test-decodes them.
    tx_ulFlags |= TXF_PACKED;
  } else if (iVersion == 7 && IsLightMap() && !IsCompressed()) {
    // Level 0 as 32-bit pixels: compressed to DXT1 with mipmaps in fast mode.
    tx_ulFlags &= ~TXF_PACKED;
    const SQUAD sqPixels = SQUAD(tx_pixWidth) * tx_pixHeight;
    if (tx_aubContent.Count() != sqPixels * 4 * GetFaceCount()) ThrowDamaged(strFileName);
    // The pixels are copied out because BuildContent replaces tx_aubContent while it works from
    // them.
    std::vector<ULONG> aul(size_t(sqPixels * GetFaceCount()));
    std::memcpy(aul.data(), tx_aubContent.sa_Array, aul.size() * 4);
    // A 64x64 light map passes and becomes TXF_RGBc; a 64x48 one fails the power-of-two test and
    // keeps its format.
    if (tx_pixWidth >= 4 && tx_pixHeight >= 4 && IsPow2(tx_pixWidth) && IsPow2(tx_pixHeight)) {
      // BuildContent is handed only the pixels, so format and flags must be final before it is
      // called.
      tx_txfDefault = TXF_RGBc;
      tx_ulFlags |= TXF_MIPMAPS | TXF_FASTDXTC;
    } else {
      tx_ulFlags |= TXF_MIPMAPS;  // too small or not a power of two for blocks: kept as it was
    }
    BuildContent(aul.data());
    // BuildContent reports nothing here; content that is still empty afterwards is taken as its
    // failure.
    if (tx_aubContent.Count() == 0) ThrowDamaged(strFileName);
  } else if (iVersion == 8 && IsLightMap() && IsCompressed()) {
    tx_ulFlags |= TXF_FASTDXTC;
  }
}

// ---- Reading ----

namespace {

// Coverage statistics of report 7: the share of nearly transparent pixels and of the most
// common colour (top 6 bits of each channel).
void CoverageShares(const ULONG* pul, SQUAD ct, BOOL bAlpha, FLOAT& fColor, FLOAT& fAlpha) {
  // Without an alpha channel the share stays 0, which cannot exceed the caller's threshold of at
  // least 0.01. The caller must pass at least one pixel, since ct is a divisor.
  fAlpha = 0.0f;
  if (bAlpha) {
    SQUAD ctLow = 0;
    for (SQUAD i = 0; i < ct; i++) ctLow += (pul[i] >> 24) < 4;
    fAlpha = FLOAT(ctLow) / FLOAT(ct);
  }
  // Three channels of 6 bits make 18 bits, so there is one counter for each of the 262144 reduced
  // colours.
  std::vector<ULONG> aulHistogram(1 << 18, 0);
  ULONG ulMax = 0;
  for (SQUAD i = 0; i < ct; i++) {
    // The shifts drop the low two bits of each channel. 0xFF804020 gives r = 32, g = 16, b = 8 and
    // so counter 32 * 4096 + 16 * 64 + 8 = 132104.
    const ULONG r = (pul[i] >> 18) & 63, g = (pul[i] >> 10) & 63, b = (pul[i] >> 2) & 63;
    // The maximum is kept up to date while counting, which saves a second pass over the histogram.
    ulMax = std::max(ulMax, ++aulHistogram[r * 4096 + g * 64 + b]);
  }
  fColor = FLOAT(ulMax) * (1.0f / FLOAT(ct));
}

}  // namespace

// Notes where the content starts, lets the default reader fill the members, then checks in a fixed
// order: flags, size, format, emptiness, old layout, content. Later steps compute with what the
// earlier ones have confirmed. An empty texture leaves early, with neither TXF_RELEASE nor an
// upload task. The quality reports only print warnings; a resident copy made for them is freed
// again.
void CBaseTexture::mdRead_t(CMetaFrame& mf) {
  const CString strFile = mdGetReadingStreamFN();
  const char* strFN = strFile.c_str();
  if (mf.GetVersion() < 4) {
    throw CFileException("Cannot load texture in too old format; please recreate!", strFN);
  }
  // The offset is taken before the default reader moves the stream, since Reload starts its search
  // for the content there.
  tx_slContentOffset = mdGetReadingStreamOffset();
  tx_iReadVersion = mf.GetVersion();
  mdReadObjectDefault_t(mf);
  // Flags that only a running texture may have are never taken from a file.
  tx_ulFlags &= ~(TXF_MODIFIED | TXF_RELEASE | TXF_ACQUIRED | TXF_DONTPACK);
  // This is the length as stored, before conversion can change it; Reload compares it with the
  // count it finds in the file.
  tx_slStoredContentBytes = tx_aubContent.Count();
  // The text form has no content array for Reload to find: such a texture keeps its content.
  BOOL bText = FALSE;
  CStream* pstrm = mf.GetStream();
  if (pstrm != nullptr && tx_slContentOffset >= 0) {
    // The position is saved and restored around the peek, so whoever reads on from this stream
    // finds it where the default reader left it.
    const SLONG slPos = pstrm->GetPos_t();
    pstrm->SeekBeg_t(tx_slContentOffset);
    char ch = 0;
    bText = pstrm->Peek_t(&ch, 1) == 1 && ch == '{';
    pstrm->SeekBeg_t(slPos);
  }
  // A side of 0 passes here: it means an empty texture, which is handled below with a warning and
  // not as an error.
  if (tx_pixWidth < 0 || tx_pixHeight < 0 || tx_pixWidth > TEX_MAX_SIDE || tx_pixHeight > TEX_MAX_SIDE) {
    throw CFileException(strPrintF("Texture has an invalid size (%1x%2).", tx_pixWidth, tx_pixHeight).c_str(),
                         strFN);
  }
  // The number comes straight from the file and must be in range before IsCompressed and the
  // format functions use it.
  if (tx_txfDefault < 0 || tx_txfDefault > 11) {
    throw CFileException(strPrintF("Texture has an unknown format (%1).", SLONG(tx_txfDefault)).c_str(),
                         strFN);
  }
  // One missing part is enough to count as empty. Content without a usable size or format is
  // dropped, so that nothing later tries to decode it.
  if (tx_pixWidth < 1 || tx_pixHeight < 1 || tx_txfDefault == TXF_NONE || tx_aubContent.Count() == 0) {
    conWarningF("Empty texture \"%1\"; please replace it with something meaningful.\n", strFile);
    tx_aubContent.Clear();
    return;
  }
  if (IsCompressed()) {
    // A side below 4 is an error and a side of 4 to 7 only a warning: 2x16 is refused, 4x16 is
    // loaded.
    if (tx_pixWidth < 4 || tx_pixHeight < 4) {
      throw CFileException("Compressed texture cannot have dimension(s) less than 4 pixels; please recreate!",
                           strFN);
    }
    if (tx_pixWidth < 8 || tx_pixHeight < 8) {
      conWarningF(
          "Texture \"%1\" is too small to be compressed (%2x%3); please recreate in non-compressed format!\n",
          strFile, tx_pixWidth, tx_pixHeight);
    }
  }
  if (!IsPow2(tx_pixWidth) || !IsPow2(tx_pixHeight)) {
    conWarningF("Texture \"%1\" has non-power-of-2 dimension(s); please recreate.\n", strFile);
  }
  // The content must fit its size, format and cube flag before anything decodes it.
  ConvertOldContent_t(tx_iReadVersion, strFN);
  CheckContent_t(strFN);

  // The clamped value is written back to the setting. The value picks one report and 0 picks none;
  // reports 4 to 7 skip light maps.
  tex_iReportAnomalies = std::clamp(tex_iReportAnomalies, INDEX(0), INDEX(7));
  const INDEX iReport = tex_iReportAnomalies;
  const SQUAD sqPixels = SQUAD(tx_pixWidth) * tx_pixHeight;
  if (iReport == 1) {
    // The limit is the area of 8x8, so an 8x8 texture is accepted and an 8x4 one is reported.
    if (sqPixels < 64) {
      conWarningF("Texture \"%1\" is very very small (%2x%3); is something wrong with it?\n", strFile,
                  tx_pixWidth, tx_pixHeight);
    } else if (tx_txfDefault == TXF_RGB5 || tx_txfDefault == TXF_RGBA4) {
      conWarningF("Texture \"%1\" is in 16-bit format; probable gradient banding!\n", strFile);
    }
  } else if (iReport == 2) {
    if (IsConstant())
      conWarningF("Texture \"%1\" is constant and cannot be downscaled; is this intentional?\n", strFile);
    if (IsResident()) {
      conWarningF("Texture \"%1\" is resident and consumes at least 2x(!) more memory; should it be?\n",
                  strFile);
    }
  } else if (iReport == 3) {
    if (!HasMipmaps()) {
      conWarningF(
          "Texture \"%1\" doesn't have mipmaps; 99%% of textures need mipmaps - is this the 1%% case?!\n",
          strFile);
    }
  } else if (!IsLightMap()) {
    if (iReport == 4) {
      // 65536 is 256x256, which is still accepted uncompressed; 512x256 is reported.
      if (sqPixels > 65536 && !IsCompressed()) {
        conWarningF(
            "Texture \"%1\" is in too big (%2x%3) to be uncompressed; does it look crappy when compressed?\n",
            strFile, tx_pixWidth, tx_pixHeight);
      }
    } else if (iReport == 5) {
      if (tx_iReadVersion == 5) conWarningF("Texture \"%1\" is in old format; please recreate!\n", strFile);
    } else if (iReport == 6 || iReport == 7) {
      // Reports 6 and 7 look at single pixels and need them decoded to 32 bits. If no resident
      // copy comes out of this, the report is left out.
      MakeResident();
      if (tx_pulResident != nullptr) {
        // Level 0 of every face, one after another.
        const SQUAD sqChain = texGetMipmapOffset(16, tx_pixWidth, tx_pixHeight, 1, GFX_RGBA8) / 4;
        std::vector<ULONG> aul;
        aul.reserve(size_t(sqPixels * GetFaceCount()));
        for (INDEX iFace = 0; iFace < GetFaceCount(); iFace++) {
          aul.insert(aul.end(), tx_pulResident + iFace * sqChain,
                     tx_pulResident + iFace * sqChain + sqPixels);
        }
        const SLONG ct = SLONG(aul.size());
        if (iReport == 7) {
          tex_fLowCoverageThreshold = std::clamp(tex_fLowCoverageThreshold, 0.01f, 0.99f);
          const FLOAT t = tex_fLowCoverageThreshold;
          FLOAT fColor, fAlpha;
          CoverageShares(aul.data(), ct, HasAlpha(), fColor, fAlpha);
          // The conversion truncates, so a share of 0.256 is printed as 25%.
          const SLONG slColor = SLONG(fColor * 100.0f), slAlpha = SLONG(fAlpha * 100.0f);
          if (fColor > t && fAlpha > t) {
            conWarningF("Texture \"%1\" has %2%% unused space in color and %3%% in alpha channel!\n", strFile,
                        slColor, slAlpha);
          } else if (fColor > t) {
            conWarningF("Texture \"%1\" has %2%% unused space in color channels!\n", strFile, slColor);
          } else if (fAlpha > t) {
            conWarningF("Texture \"%1\" has %2%% unused space in alpha channel!\n", strFile, slAlpha);
          }
        } else if (colSameColors(aul.data(), ct)) {
          // This test comes before the others, so a plain black picture gets this one warning and
          // not the grey or black ones too.
          conWarningF("Texture \"%1\" has only one color; is it really needed?\n", strFile);
        } else {
          if (HasAlpha() && !colHasAlpha(aul.data(), ct)) {
            conWarningF("Texture \"%1\" is translucent but alpha channel is all black or all white!\n",
                        strFile);
          }
          // Black and white are special cases of grey, so they are tested inside; the advice to
          // use a grayscale format is left for other greys not already in one.
          if (colIsGray(aul.data(), ct)) {
            if (colIsBlack(aul.data(), ct)) {
              conWarningF("Texture \"%1\" is almost black; come on!?!?!\n", strFile);
            } else if (colIsWhite(aul.data(), ct)) {
              conWarningF("Texture \"%1\" is almost white; WTF!?!?!\n", strFile);
            } else if (tx_txfDefault != TXF_LA8 && tx_txfDefault != TXF_L8) {
              conWarningF("Texture \"%1\" is should be in one of grayscale formats!\n", strFile);
            }
          }
        }
        // The copy served only the report. The pointer is cleared with it because other methods
        // take a non-null pointer for valid pixels.
        memFree(tx_pulResident);
        tx_pulResident = nullptr;
      }
    }
  }
  // Only content that Reload can fetch again may be released, so a texture read from the text
  // form, or in the editor, does not get the flag.
  if (!md_bInEditor && !bText) tx_ulFlags |= TXF_RELEASE;
  texAddTextureUploadTask(this);
}

// ---- Writing, editing, copying, collecting ----

void CBaseTexture::mdPreWrite() {
  tx_ulFlags &= ~TXF_RELEASE;
  if (tx_pixWidth <= 0 || tx_pixHeight <= 0 || tx_txfDefault == TXF_NONE) return;
  // Resident pixels marked as modified are newer than the content, so the content is rebuilt from
  // them before it is written.
  if ((tx_ulFlags & TXF_MODIFIED) && tx_pulResident != nullptr) {
    ULONG* pul =
        static_cast<ULONG*>(memMAlloc(SLONG(SQUAD(tx_pixWidth) * tx_pixHeight * 4 * GetFaceCount())));
    if (pul != nullptr) {
      const SQUAD sqPixels = SQUAD(tx_pixWidth) * tx_pixHeight;
      const SQUAD sqChain = texGetMipmapOffset(16, tx_pixWidth, tx_pixHeight, 1, GFX_RGBA8) / 4;
      for (INDEX iFace = 0; iFace < GetFaceCount(); iFace++) {
        // BuildContent takes level 0 of all faces in a row, while the resident copy has a full
        // chain per face; hence the two strides.
        std::memcpy(pul + iFace * sqPixels, tx_pulResident + iFace * sqChain, size_t(sqPixels * 4));
      }
      // Built as SetContent builds it, keeping the resident copy.
      BuildContent(pul);
      memFree(pul);
    }
    tx_ulFlags &= ~TXF_MODIFIED;
  }
  // Content marked by Finalize stays unpacked, and content that is packed already is not packed a
  // second time.
  if (tx_aubContent.Count() != 0 && !(tx_ulFlags & (TXF_DONTPACK | TXF_PACKED))) PackContent();
  // The mark holds for a single write; a later write of the same object packs the content again.
  tx_ulFlags &= ~TXF_DONTPACK;
}

// The changed member is recognised by its address. A new size or format makes the old bytes
// meaningless, so they are replaced by zeros of the new length; changes to other members leave the
// content alone. A change of format alone keeps the resident pixels, from which mdPreWrite can
// rebuild the content if they are marked as modified.
BOOL CBaseTexture::mdPostChange(CMetaPointer mpMember) {
  const void* p = mpMember.mp_pObject;
  const BOOL bSize = p == &tx_pixWidth || p == &tx_pixHeight;
  if (!bSize && p != &tx_txfDefault) return TRUE;
  // The file still holds content of the old shape, so Reload must not go back to it.
  tx_slContentOffset = -1;
  tx_ulFlags &= ~TXF_PACKED;
  // A shape that fails the check gives 0 bytes, and so an empty content instead of a length
  // computed from bad sides.
  const SQUAD sqBytes = CheckShape().Length() == 0 ? GetUnpackedBytes() : 0;
  tx_aubContent.New(INDEX(sqBytes));
  if (sqBytes > 0) std::memset(tx_aubContent.sa_Array, 0, size_t(sqBytes));
  if (bSize) {
    // The resident pixels have the old size; mdPreWrite would copy them with strides of the new
    // one.
    memFree(tx_pulResident);
    tx_pulResident = nullptr;
    tx_ulFlags &= ~TXF_MODIFIED;
  }
  return TRUE;
}

void CBaseTexture::mdCopy(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
  mdCopyObjectDefault_t(mpDst, mpSrc, ulFlags);
  const CBaseTexture* psrc = static_cast<const CBaseTexture*>(mpSrc.mp_pObject);
  // The resident copy, the handle and the content offset are not declared members, so they are set
  // by hand after the default copy.
  memFree(tx_pulResident);
  tx_pulResident = nullptr;
  tx_hTexture = 0;
  tx_ulFlags &= ~TXF_ACQUIRED;
  tx_slContentOffset = -1;  // the copy's content lives in memory only
  if (psrc->tx_pulResident != nullptr) {
    const SQUAD sqBytes = psrc->GetResidentBytes();
    tx_pulResident = static_cast<ULONG*>(memMAlloc(SLONG(sqBytes)));
    // A failed allocation leaves the pointer null, and the copy then has its content but no
    // resident pixels.
    if (tx_pulResident != nullptr) std::memcpy(tx_pulResident, psrc->tx_pulResident, size_t(sqBytes));
  }
  // The copy keeps the copied content and makes its own back-end texture: at once in the
  // editor, on first use elsewhere. Sharing the source's handle would leave the copy with a
  // texture that the source deletes when it is unbound.
  tx_ulFlags &= ~TXF_RELEASE;
  if (psrc->tx_hTexture != 0 && md_bInEditor) Upload();
}

void CBaseTexture::mdCollect_t(CMetaFrame& mf) {
  mdCollectObjectDefault_t(mf);
  SQUAD sq = memSize(tx_pulResident);
  if (tx_hTexture != 0) {
    // The quality setting is clamped and written back inside the expression; light maps have a
    // setting of their own.
    const INDEX iQuality = IsLightMap() ? (lmp_iQuality = std::clamp(lmp_iQuality, INDEX(0), INDEX(3)))
                                        : (tex_iQuality = std::clamp(tex_iQuality, INDEX(0), INDEX(3)));
    // The back end is not asked for its size: it is computed from the format that the current
    // quality setting gives.
    sq += texCalcSize(tx_pixWidth, tx_pixHeight, 1, HasMipmaps(), IsCubeMap(),
                      texQualityFormat(iQuality, tx_txfDefault));
  }
  // The sum is formed in SQUAD and capped at 0x7FFFFFFF, the largest value an SLONG total can
  // hold.
  md_slCollectedBytes = SLONG(std::min(SQUAD(md_slCollectedBytes) + sq, TEX_MAX_BYTES));
}

// ---- Reloading ----

BOOL CBaseTexture::Reload(BOOL bForce) {
  // Returns TRUE when content is in memory afterwards. It comes from the recorded offset or,
  // without one, from a TGA picture. A CException on either way ends in the handler at the bottom,
  // which drops the offset and returns FALSE.
  if (tx_pixWidth <= 0 || tx_pixHeight <= 0 || tx_txfDefault == TXF_NONE) return FALSE;
  if (!bForce && tx_aubContent.Count() != 0) return TRUE;
  const CString strFile = GetStorageFileName();
  try {
    if (CheckShape().Length() != 0) throw CSimpleException("Texture has an invalid shape.");
    if (tx_slContentOffset >= 0) {
      CStream strm;
      strm.OpenFile_t(strFile.c_str(), "r");
      strm.SeekBeg_t(tx_slContentOffset);
      UBYTE aubProbe[128];
      const SLONG ctRead = strm.ReadPartial_t(aubProbe, 128);
      SLONG iFound = -1;
      // The mark, the four count bytes and at least one content byte must lie within the bytes
      // read. With 128 read, the last start tried is 119, whose content begins at byte 127. With
      // fewer than 9 read the loop does not run.
      for (SLONG i = 0; i <= ctRead - 9; i++) {
        if (std::memcmp(aubProbe + i, "STAR", 4) == 0) {
          iFound = i;
          break;
        }
      }
      if (iFound < 0) throw CSimpleException("Texture has no content saved.");
      // The count is put together from single bytes, lowest first, so neither alignment nor the
      // machine's byte order matters: 10 01 00 00 in hex gives 0x110 = 272.
      const SLONG slCount = SLONG(ULONG(aubProbe[iFound + 4]) | ULONG(aubProbe[iFound + 5]) << 8 |
                                  ULONG(aubProbe[iFound + 6]) << 16 | ULONG(aubProbe[iFound + 7]) << 24);
      // The content is exactly as long as it was when the texture was read.
      if (slCount <= 0 || slCount != tx_slStoredContentBytes) {
        throw CSimpleException("Cannot find texture content to reload.");
      }
      CStaticArray<UBYTE> aub;
      aub.New(slCount);
      // The probe has already taken the start of the content. With the mark at 40 and a count of
      // 300, 128 - 48 = 80 bytes come from the probe and 220 from the stream; a count of 50 needs
      // no further read.
      const SLONG slProbed = std::min(slCount, ctRead - (iFound + 8));
      std::memcpy(aub.sa_Array, aubProbe + iFound + 8, size_t(slProbed));
      if (slCount > slProbed) strm.Read_t(aub.sa_Array + slProbed, slCount - slProbed);
      strm.Close_t();
      // Converted and checked as reading did, on a copy, so a damaged file changes nothing.
      const ULONG ulFlags = tx_ulFlags;
      const TexFormat eFormat = tx_txfDefault;
      tx_aubContent = std::move(aub);
      try {
        ConvertOldContent_t(tx_iReadVersion, strFile.c_str());
        CheckContent_t(strFile.c_str());
      } catch (...) {
        tx_aubContent.Clear();
        // Conversion may have changed flags and format before it threw, so both are put back; the
        // rethrow then reaches the outer handler.
        tx_ulFlags = ulFlags;
        tx_txfDefault = eFormat;
        throw;
      }
      return TRUE;
    }
    if (!strMatches(strFile.c_str(), "*.tga")) throw CSimpleException("Texture has no content saved.");
    PIX w = 0, h = 0;
    BOOL bAlpha = FALSE;
    ULONG* pul = bmpLoadTGA_t(strFile.c_str(), w, h, bAlpha);
    // The picture must still be the texture: same size, and no cube map has one picture.
    if (w != tx_pixWidth || h != tx_pixHeight || IsCubeMap() || IsCompressed()) {
      // Nothing else owns the loaded picture yet, so it is freed before the exception leaves this
      // block.
      memFree(pul);
      throw CSimpleException("Texture picture has changed.");
    }
    tx_ulFlags &= ~TXF_PACKED;
    // The array gets room for the whole chain: the picture fills level 0 and bmpMakeMipmaps works
    // on from there in the same buffer.
    tx_aubContent.New(INDEX(GetUnpackedBytes()));
    std::memcpy(tx_aubContent.sa_Array, pul, size_t(SQUAD(w) * h * 4));
    memFree(pul);
    bmpMakeMipmaps(reinterpret_cast<ULONG*>(tx_aubContent.sa_Array), w, h, FALSE);
    return TRUE;
  } catch (const CException&) {
    tx_slContentOffset = -1;
    return FALSE;
  }
}

// ---- Finalising ----

void CBaseTexture::Finalize(EPlatform ePlatform, const char* strFileName) {
  // The steps below depend on their order: resident edits go into the content, the levels to drop
  // are counted, the content is unpacked, cut, perhaps compressed, and marked. A return on the way
  // leaves out that last mark.
  if (tx_pixWidth <= 0 || tx_pixHeight <= 0 || tx_txfDefault == TXF_NONE ||
      (tx_aubContent.Count() == 0 && tx_pulResident == nullptr)) {
    conWarningF("Cannot finalize texture that doesn't have a content (\"%1\").\n", strFileName);
    return;
  }
  if (ULONG(ePlatform) != 2 || CheckShape().Length() != 0) return;
  // If the content is empty, the test at the top has ensured that there is a resident copy to
  // build it from.
  if (((tx_ulFlags & TXF_MODIFIED) && tx_pulResident != nullptr) || tx_aubContent.Count() == 0) {
    const SQUAD sqPixels = SQUAD(tx_pixWidth) * tx_pixHeight;
    const SQUAD sqChain = texGetMipmapOffset(16, tx_pixWidth, tx_pixHeight, 1, GFX_RGBA8) / 4;
    std::vector<ULONG> aul(size_t(sqPixels * GetFaceCount()));
    for (INDEX iFace = 0; iFace < GetFaceCount(); iFace++) {
      std::memcpy(aul.data() + iFace * sqPixels, tx_pulResident + iFace * sqChain, size_t(sqPixels * 4));
    }
    tx_ulFlags &= ~TXF_MODIFIED;
    BuildContent(aul.data());
  }
  // Levels to drop: base mip 1, at most 4^7 (light maps) or 4^8 pixels, sides up to 4096.
  SLONG slSkip = 0;
  {
    PIX w = tx_pixWidth, h = tx_pixHeight;
    // A constant texture keeps this value, so only the limit on its sides can cost it levels.
    SLONG slMaxPixels = 0x7FFFFFFF;
    if (!IsConstant()) {
      slMaxPixels = IsLightMap() ? 16384 : 65536;
      // At most one level goes here, and only above 4096 pixels: 128x128 becomes 64x64, while
      // 64x64 stays.
      while (slSkip < 1 && w > 1 && h > 1 && SQUAD(w) * h > 4096) {
        w >>= 1;
        h >>= 1;
        slSkip++;
      }
    }
    // The clamp starts from the size already halved, so its levels are added. An ordinary
    // 1024x1024 texture is at 512x512 here and needs one more level to reach 65536 pixels, which
    // makes slSkip 2.
    slSkip += texClampSize(slMaxPixels, 4096, w, h, 1);
  }
  if (tx_ulFlags & TXF_PACKED) {
    // Levels can be cut only from plain bytes. If unpacking fails, the texture keeps its packed
    // content and its size.
    UBYTE* pub = UnpackContent();
    if (pub == nullptr) return;
    tx_aubContent.New(INDEX(GetUnpackedBytes()));
    std::memcpy(tx_aubContent.sa_Array, pub, size_t(tx_aubContent.Count()));
    memFree(pub);
    tx_ulFlags &= ~TXF_PACKED;
  }
  // The copies below trust in exact chain lengths, so content of another length is left as it is.
  if (tx_aubContent.Count() != GetUnpackedBytes()) return;
  // Compressed content keeps whole blocks: it drops no level that would leave a side below 4.
  if (IsCompressed()) {
    while (slSkip > 0 && ((tx_pixWidth >> slSkip) < 4 || (tx_pixHeight >> slSkip) < 4)) slSkip--;
  }
  while (slSkip > 0 && ((tx_pixWidth >> slSkip) < 1 || (tx_pixHeight >> slSkip) < 1)) slSkip--;
  if (slSkip > 0) {
    const GfxColorFormat eStorage = texStorageFormat(tx_txfDefault);
    // The old stride is taken now, because GetChainBytes goes by the texture's size, which changes
    // below.
    const SQUAD sqOld = GetChainBytes();
    // For 64x64 pixels of four bytes and one level to drop, this is 16384, where the 32x32 level
    // begins.
    const SQUAD sqSkip = texGetMipmapOffset(slSkip, tx_pixWidth, tx_pixHeight, 1, eStorage);
    const PIX wNew = tx_pixWidth >> slSkip, hNew = tx_pixHeight >> slSkip;
    const SQUAD sqNew = texGetMipmapOffset(16, wNew, hNew, 1, eStorage);
    CStaticArray<UBYTE> aub;
    aub.New(INDEX(sqNew * GetFaceCount()));
    for (INDEX iFace = 0; iFace < GetFaceCount(); iFace++) {
      // Dropping the largest levels means cutting the front off each face's chain; the smaller
      // levels already exist, so nothing is rescaled.
      std::memcpy(aub.sa_Array + iFace * sqNew, tx_aubContent.sa_Array + iFace * sqOld + sqSkip,
                  size_t(sqNew));
    }
    tx_aubContent = std::move(aub);
    tx_pixWidth = wNew;
    tx_pixHeight = hNew;
    // The resident copy still has the old size and would no longer match the new sides.
    memFree(tx_pulResident);
    tx_pulResident = nullptr;
  }
  // Quality 3, the top of the range 0 to 3, is used whatever the user's own setting is.
  const TexFormat eTarget = texFromGfxFormat(texQualityFormat(3, tx_txfDefault));
  // The limit of 8 agrees with mdRead_t, which warns about compressed textures with a smaller
  // side.
  if (tx_pixWidth >= 8 && tx_pixHeight >= 8 && !IsCompressed() && texIsCompressed(eTarget)) {
    const SQUAD sqPixels = SQUAD(tx_pixWidth) * tx_pixHeight;
    const SQUAD sqChain = GetChainBytes() / 4;
    std::vector<ULONG> aul(size_t(sqPixels * GetFaceCount()));
    for (INDEX iFace = 0; iFace < GetFaceCount(); iFace++) {
      std::memcpy(aul.data() + iFace * sqPixels,
                  reinterpret_cast<const ULONG*>(tx_aubContent.sa_Array) + iFace * sqChain,
                  size_t(sqPixels * 4));
    }
    tx_txfDefault = eTarget;
    // Just this bit is remembered, so a texture that did not have it does not gain it.
    const ULONG ulFast = tx_ulFlags & TXF_FASTDXTC;
    tx_ulFlags &= ~TXF_FASTDXTC;  // finalisation compresses in normal mode
    BuildContent(aul.data());
    tx_ulFlags |= ulFast;
  }
  // The next mdPreWrite sees this mark, leaves the content unpacked and removes the mark.
  tx_ulFlags |= TXF_DONTPACK;
}

}  // namespace DrovaneEngine
