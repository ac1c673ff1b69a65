// Reading TGA pictures (uncompressed and run-length true colour, 24 or 32 bits) into 32-bit
// bitmaps, and the resource file type that opens a "*.tga" file as a static texture.
#include <cstring>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/MetaGlue.h"
#include "Core/ResourceFile.h"
#include "Core/Stream.h"
#include "graphics/Bitmap.h"
#include "graphics/TGA.h"
#include "materials/Texture.h"

namespace DrovaneEngine {

BOOL tga_bReportLoadingToTexture = FALSE;

namespace {
constexpr SQUAD TGA_MAX_PIXELS = 0x7FFFFFFF / 4;
}  // namespace

ULONG* bmpDecodeTGA_t(const UBYTE* pubFile, SQUAD sqBytes, const char* strFileName, PIX& pixWidth,
                      PIX& pixHeight, BOOL& bAlpha) {
  if (pubFile == nullptr || sqBytes < 18) throw CFileException("TGA file is too short.", strFileName);
  const SQUAD sqStart = 18 + SQUAD(pubFile[0]);
  const UBYTE ubType = pubFile[2];
  const PIX w = PIX(pubFile[12] | (pubFile[13] << 8));
  const PIX h = PIX(pubFile[14] | (pubFile[15] << 8));
  const UBYTE ubBits = pubFile[16];
  const UBYTE ubDescriptor = pubFile[17];
  // Exactly 24 or 32 bits per pixel (16 and 17 are not 2 bytes more of nothing).
  if (ubBits != 24 && ubBits != 32)
    throw CFileException("Unsupported BitsPerPixel in TGA format.", strFileName);
  if (ubType != 2 && ubType != 10) throw CFileException("Unsupported TGA format.", strFileName);
  if (w == 0 || h == 0) throw CFileException("TGA picture has no pixels.", strFileName);
  const SQUAD b = ubBits / 8;
  const SQUAD ctPixels = SQUAD(w) * h;
  // Colour-map data (a colour map given with true-colour pixels) lies before the pixels.
  SQUAD sqColorMap = 0;
  if (pubFile[1] != 0) {
    const SQUAD ctEntries = SQUAD(pubFile[5] | (pubFile[6] << 8));
    const SQUAD sqEntryBits = pubFile[7];
    sqColorMap = ctEntries * ((sqEntryBits + 7) / 8);
  }
  const SQUAD sqPixelStart = sqStart + sqColorMap;
  // Every pixel takes at least one byte of the file in either form (a run packet holds up to
  // 128 pixels in 1 + b bytes), so a picture larger than the file could hold is refused
  // before anything is allocated.
  const SQUAD sqAvailable = sqBytes - sqPixelStart;
  if (sqAvailable <= 0 || (ubType == 2 && sqAvailable < ctPixels * b) ||
      (ubType == 10 && sqAvailable * 128 < ctPixels)) {
    throw CFileException("TGA file is too short.", strFileName);
  }
  // The largest picture a texture takes: sides up to the texture limit and a 32-bit bitmap
  // whose byte count fits the allocator's size. Checked before anything is sized from it.
  if (w > TEX_MAX_SIDE || h > TEX_MAX_SIDE || ctPixels > TGA_MAX_PIXELS) {
    throw CFileException(strPrintF("TGA picture is too big (%1x%2).", w, h).c_str(), strFileName);
  }
  ULONG* pul = static_cast<ULONG*>(memMAlloc(SLONG(ctPixels * 4)));  // below 2 GB, checked above
  if (pul == nullptr) throw CFileException("Out of memory for TGA picture.", strFileName);
  UBYTE* pubOut = reinterpret_cast<UBYTE*>(pul);
  const UBYTE* pub = pubFile + sqPixelStart;
  const UBYTE* pubEnd = pubFile + sqBytes;
  if (ubType == 2) {
    std::memcpy(pubOut, pub, size_t(ctPixels * b));
  } else {
    SQUAD ctDone = 0;
    while (ctDone < ctPixels) {
      if (pub >= pubEnd) {
        memFree(pul);
        throw CFileException("TGA file is too short.", strFileName);
      }
      const UBYTE ubPacket = *pub++;
      const SQUAD ct = (ubPacket & 0x7F) + 1;
      if (ctDone + ct > ctPixels) {
        memFree(pul);
        throw CFileException("TGA run passes the end of the picture.", strFileName);
      }
      const SQUAD sqNeed = (ubPacket & 0x80) ? b : ct * b;
      if (pubEnd - pub < sqNeed) {
        memFree(pul);
        throw CFileException("TGA file is too short.", strFileName);
      }
      if (ubPacket & 0x80) {
        for (SQUAD i = 0; i < ct; i++) std::memcpy(pubOut + (ctDone + i) * b, pub, size_t(b));
      } else {
        std::memcpy(pubOut + ctDone * b, pub, size_t(ct * b));
      }
      pub += sqNeed;
      ctDone += ct;
    }
  }
  if (b == 3) {
    bmpAddAlphaChannel(pubOut, pul, SLONG(ctPixels));
  }
  static const INDEX _aiFlip[4] = {2, 3, 0, 1};
  _tgaFlipBitmap(pul, pul, w, h, _aiFlip[(ubDescriptor >> 4) & 3]);
  pixWidth = w;
  pixHeight = h;
  bAlpha = b == 4;
  return pul;
}

ULONG* bmpLoadTGA_t(const char* strFileName, PIX& pixWidth, PIX& pixHeight, BOOL& bAlpha) {
  CStream strm;
  strm.OpenFile_t(strFileName, "r");
  const SLONG slSize = strm.GetSize_t();
  UBYTE* pub = static_cast<UBYTE*>(memMAlloc(slSize > 0 ? slSize : 1));
  if (pub == nullptr) throw CFileException("Out of memory for TGA file.", strFileName);
  try {
    strm.Read_t(pub, slSize);
    strm.Close_t();
    ULONG* pul = bmpDecodeTGA_t(pub, slSize, strFileName, pixWidth, pixHeight, bAlpha);
    memFree(pub);
    return pul;
  } catch (...) {
    memFree(pub);
    throw;
  }
}

// ---- The resource file type ----

namespace {

class CTGAFileType : public CResourceFileType {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
  BOOL TestFileName(const char* strFileName) override { return strMatches(strFileName, "*.tga"); }
  // What the reader reads: no colour map, true colour (2) or run-length true colour (10), any
  // image ID, 24 or 32 bits.
  BOOL TestStream(CStream& strm) override {
    UBYTE aub[18];
    if (strm.Peek_t(aub, 18) != 18) return FALSE;
    return aub[1] == 0 && (aub[2] == 2 || aub[2] == 10) && (aub[16] == 24 || aub[16] == 32);
  }
  BOOL CanSave(CResourceFile*) override { return FALSE; }
  void Save_t(CResourceFile*) override {}
  CResourceFile* Load_t(CStream& strm) override;
};

CResourceFile* CTGAFileType::Load_t(CStream& strm) {
  const CString strFile = strm.GetDescription();
  CResourceFile* prf =
      static_cast<CResourceFile*>(mdNewObject<CResourceFile>(CResourceFile::md_pdtDataType, -1).mp_pObject);
  if (prf == nullptr) throw CFileException("Out of memory.", strFile.c_str());
  CStaticTexture* ptex = nullptr;
  try {
    // The picture is decoded from the stream it was opened as.
    const SLONG slSize = strm.GetBytesLeft_t();
    std::vector<UBYTE> aub(size_t(slSize > 0 ? slSize : 0));
    if (slSize > 0) strm.Read_t(aub.data(), slSize);
    PIX w = 0, h = 0;
    BOOL bAlpha = FALSE;
    ULONG* pul = bmpDecodeTGA_t(aub.data(), SQUAD(aub.size()), strFile.c_str(), w, h, bAlpha);
    const BOOL bPow2 = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
    ptex = static_cast<CStaticTexture*>(
        mdNewObject<CStaticTexture>(CStaticTexture::md_pdtDataType, -1).mp_pObject);
    ptex->Prepare(w, h, bAlpha ? TXF_RGBA4 : TXF_RGB5, bPow2 ? TXF_MIPMAPS : 0);
    ptex->SetContent(pul);
    memFree(pul);
    ptex->SetStorageFileName(strFile.c_str());
    if (!md_bInEditor) ptex->tx_ulFlags |= TXF_RELEASE;
    texAddTextureUploadTask(ptex);
    if (tga_bReportLoadingToTexture) {
      conWarningF("Texture (%1) was loaded from TGA file. Please create TEX file.\n", strFile);
    }
  } catch (const CException& ex) {
    if (ptex != nullptr)
      mdDeleteObject<CStaticTexture>(CMetaPointer(CStaticTexture::md_pdtDataType, ptex), -1);
    mdDeleteObject<CResourceFile>(CMetaPointer(CResourceFile::md_pdtDataType, prf), -1);
    throw CFileException(ex.GetDescription(), strFile.c_str());
  }
  prf->RegisterResource(ptex, -1);
  return prf;
}

}  // namespace

void texRegisterTGAFileType() {
  static CTGAFileType* _pft = nullptr;
  if (_pft == nullptr) {
    _pft = new CTGAFileType;
    _pft->AddRef();  // kept for the life of the process
  }
  _pft->Register();
}

}  // namespace DrovaneEngine
