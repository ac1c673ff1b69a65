// The surface-map importer: a chunked file of "TERRAGEN" "SURFMAP2" whose surface-layer chunks
// become a terrain surface's layer tree. The file is read whole and parsed with every size
// checked against the enclosing chunk and the file; the tree is built in a scratch layer and
// taken into the surface only when the whole file has been read.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Stream.h"
#include "materials/TerrainSurface.h"

namespace DrovaneEngine {

namespace {

class CSurfaceMapReader {
 public:
  CSurfaceMapReader(const UBYTE* pub, SLONG slSize, const char* strFileName)
      : smr_pub(pub), smr_slSize(slSize), smr_strFileName(strFileName) {}

  void Read_t(CTerrainLayer& tlMain) {
    if (smr_slSize < 8 || std::memcmp(smr_pub, "TERRAGEN", 8) != 0) {
      ThrowF_t("Can import only terragen surface type.");
    }
    if (smr_slSize < 16 || std::memcmp(smr_pub + 8, "SURFMAP2", 8) != 0) {
      ThrowF_t("Can't import surfaces that are not of SURFMAP2 type.");
    }
    SLONG slPos = 16;
    while (slPos < smr_slSize) {
      const SLONG slSize = ChunkSize_t(slPos, smr_slSize);
      if (IdIs(slPos, "SRFL")) {
        ReadLayer_t(slPos + 8, slSize, tlMain, 1);
      }
      // Top-level chunks follow each other without alignment.
      slPos += 8 + slSize;
    }
  }

 private:
  const UBYTE* smr_pub;
  SLONG smr_slSize;
  const char* smr_strFileName;

  BOOL IdIs(SLONG slPos, const char* strId) const { return std::memcmp(smr_pub + slPos, strId, 4) == 0; }

  ULONG ReadULong(SLONG slPos) const {
    return ULONG(smr_pub[slPos]) | (ULONG(smr_pub[slPos + 1]) << 8) | (ULONG(smr_pub[slPos + 2]) << 16) |
           (ULONG(smr_pub[slPos + 3]) << 24);
  }
  SLONG ReadSWord(SLONG slPos) const {
    return SLONG(SWORD(UWORD(smr_pub[slPos]) | UWORD(UWORD(smr_pub[slPos + 1]) << 8)));
  }
  // A value of the file, with NaN and infinities taken as 0.
  FLOAT ReadFloat(SLONG slPos) const {
    const ULONG ul = ReadULong(slPos);
    FLOAT f;
    std::memcpy(&f, &ul, 4);
    return std::isfinite(f) ? f : 0.0f;
  }

  // The size of the chunk whose header is at slPos, checked to fit before slEnd.
  SLONG ChunkSize_t(SLONG slPos, SLONG slEnd) const {
    if (slEnd - slPos < 8) {
      ThrowF_t("Unexpected end of chunk in surface map \"%1\" at offset %2.", smr_strFileName, slPos);
    }
    const ULONG ulSize = ReadULong(slPos + 4);
    if (ulSize > ULONG(slEnd - slPos - 8)) {
      ThrowF_t("Chunk \"%1\" at offset %2 of surface map \"%3\" runs past its parent (%4 bytes).",
               CString(reinterpret_cast<const char*>(smr_pub + slPos), 4), slPos, smr_strFileName, ulSize);
    }
    return SLONG(ulSize);
  }

  // Reads the sub-chunks of a surface-layer, terrain or density chunk whose content of slSize
  // bytes begins at slBegin. pfnChunk handles one sub-chunk (header at slPos, content size) and
  // returns whether it is to be followed by alignment.
  template <class F>
  void ReadSubChunks_t(SLONG slBegin, SLONG slSize, F fnChunk) {
    const SLONG slEnd = slBegin + slSize;
    SLONG slConsumed = 0;
    while (slConsumed < slSize) {
      const SLONG slPos = slBegin + slConsumed;
      const SLONG slChunk = ChunkSize_t(slPos, slEnd);
      const BOOL bAlign = fnChunk(slPos, slChunk);
      slConsumed += 8 + slChunk;
      if (bAlign) slConsumed = std::min(slSize, (slConsumed + 3) & ~3);
    }
  }

  // A fixed-size chunk whose size field says what its content is; one of another size is
  // skipped by its size.
  static BOOL IsFixed(SLONG slChunk, SLONG slFixed) { return slChunk == slFixed; }

  void ReadLayer_t(SLONG slBegin, SLONG slSize, CTerrainLayer& tl, INDEX iDepth) {
    if (iDepth > TRS_MAX_SURFACE_MAP_NESTING) {
      ThrowF_t("Surface layers of surface map \"%1\" are nested deeper than %2.", smr_strFileName,
               TRS_MAX_SURFACE_MAP_NESTING);
    }
    ReadSubChunks_t(slBegin, slSize, [&](SLONG slPos, SLONG slChunk) -> BOOL {
      const SLONG slContent = slPos + 8;
      if (IdIs(slPos, "SRFL")) {
        CTerrainLayer& tlChild = tl.tl_aChildren.Push();
        ReadLayer_t(slContent, slChunk, tlChild, iDepth + 1);
        return FALSE;
      }
      if (IdIs(slPos, "NAME")) {
        // The size is the text's length; the text ends at its first zero byte.
        const char* pch = reinterpret_cast<const char*>(smr_pub + slContent);
        const void* pZero = std::memchr(pch, 0, size_t(slChunk));
        const size_t ctLength =
            pZero != nullptr ? size_t(static_cast<const char*>(pZero) - pch) : size_t(slChunk);
        tl.tl_strName = CString(pch, INDEX(ctLength));
        return TRUE;
      }
      if (IdIs(slPos, "TERM")) {
        ReadSubChunks_t(slContent, slChunk, [&](SLONG slSub, SLONG slSubSize) -> BOOL {
          if (IdIs(slSub, "DIFC") && IsFixed(slSubSize, 6)) {
            const SLONG r = std::clamp<SLONG>(ReadSWord(slSub + 8), 0, 255);
            const SLONG g = std::clamp<SLONG>(ReadSWord(slSub + 10), 0, 255);
            const SLONG b = std::clamp<SLONG>(ReadSWord(slSub + 12), 0, 255);
            tl.tl_colColor = 0xFF000000 | (COLOR(r) << 16) | (COLOR(g) << 8) | COLOR(b);
          }
          return TRUE;
        });
        return FALSE;
      }
      if (IdIs(slPos, "DENS")) {
        ReadSubChunks_t(slContent, slChunk, [&](SLONG slSub, SLONG slSubSize) -> BOOL {
          ReadDensity(slSub, slSubSize, tl);
          return !IsKnownDensity(slSub, slSubSize);
        });
        return FALSE;
      }
      return TRUE;  // skipped, then aligned
    });
  }

  BOOL IsKnownDensity(SLONG slPos, SLONG slSize) const {
    if (IdIs(slPos, "VARI") || IdIs(slPos, "COVR")) return IsFixed(slSize, 4);
    for (const char* strId : {"ALTE", "ALTL", "ALTF", "SLPE", "SLPL", "SLPF"}) {
      if (IdIs(slPos, strId)) return IsFixed(slSize, 8);
    }
    return FALSE;
  }

  // Results outside what a layer can use (negative, NaN, infinite) are taken as 0.
  static FLOAT Sane(FLOAT f) { return std::isfinite(f) && f > 0.0f ? f : 0.0f; }
  static FLOAT Altitude(FLOAT f) { return Sane((f + 4.0f) / 36.0f); }
  static FLOAT Slope(FLOAT f) {
    const FLOAT fSlope = std::atan(f) * 0.7161972f;
    return fSlope > 0.0f ? std::min(fSlope, 1.0f) : 0.0f;
  }

  void ReadDensity(SLONG slPos, SLONG slSize, CTerrainLayer& tl) const {
    if (!IsKnownDensity(slPos, slSize)) return;
    const FLOAT a = ReadFloat(slPos + 8);
    const FLOAT b = slSize >= 8 ? ReadFloat(slPos + 12) : 0.0f;
    if (IdIs(slPos, "VARI")) {
      tl.tl_fNoise = Sane(std::sqrt(a) * 0.5f);
    } else if (IdIs(slPos, "COVR")) {
      tl.tl_fCoverage = Sane(a);
    } else if (IdIs(slPos, "ALTE")) {
      tl.tl_tlcMinHeight.tlc_bApply = a > 0.5f;
      tl.tl_tlcMaxHeight.tlc_bApply = b > 0.5f;
    } else if (IdIs(slPos, "ALTL")) {
      tl.tl_tlcMinHeight.tlc_fValue = Altitude(a);
      tl.tl_tlcMaxHeight.tlc_fValue = Altitude(b);
    } else if (IdIs(slPos, "ALTF")) {
      tl.tl_tlcMinHeight.tlc_fFade = Altitude(a);
      tl.tl_tlcMaxHeight.tlc_fFade = Altitude(b);
    } else if (IdIs(slPos, "SLPE")) {
      tl.tl_tlcMinSlope.tlc_bApply = a > 0.5f;
      tl.tl_tlcMaxSlope.tlc_bApply = b > 0.5f;
    } else if (IdIs(slPos, "SLPL")) {
      tl.tl_tlcMinSlope.tlc_fValue = Slope(a);
      tl.tl_tlcMaxSlope.tlc_fValue = Slope(b);
    } else if (IdIs(slPos, "SLPF")) {
      tl.tl_tlcMinSlope.tlc_fFade = Slope(a);
      tl.tl_tlcMaxSlope.tlc_fFade = Slope(b);
    }
  }
};

}  // namespace

BOOL trsImportSurfaceMap(CTerrainSurface& ts, const char* strFileName) {
  try {
    CStream strm;
    strm.OpenFile_t(strFileName, "r");
    const SLONG slSize = strm.GetSize_t();
    CStaticArray<UBYTE> aubFile;
    aubFile.New(std::max<SLONG>(slSize, 1));
    strm.Read_t(aubFile.sa_Array, slSize);
    strm.Close_t();
    // The main layer's own members keep their values where the file sets none; its children
    // are only those of the file.
    CTerrainLayer tlScratch = ts.ts_tlMainTerrainLayer;
    tlScratch.tl_aChildren.Clear();
    CSurfaceMapReader smr(aubFile.sa_Array, slSize, strFileName);
    smr.Read_t(tlScratch);
    tlScratch.tl_fCoverage = 1.0f;
    tlScratch.tl_fNoise = 0.0f;
    ts.ts_tlMainTerrainLayer = tlScratch;
    ts.ts_colColor = tlScratch.tl_colColor;
    ts.ts_atlRootTerrainLayers = tlScratch.tl_aChildren;
    ts.ts_strSurfaceName = tlScratch.tl_strName;
    return TRUE;
  } catch (const CException& ex) {
    conWarningF("%1\n", ex.GetDescription());
    return FALSE;
  }
}

}  // namespace DrovaneEngine
