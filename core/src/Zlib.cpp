// CzlibCompressor over zlib's one-call functions.
#include "Core/Zlib.h"

#include <zlib.h>

namespace DrovaneEngine {

namespace {
constexpr int PACK_LEVEL = 6;
constexpr uLong MAX_SLONG = 0x7FFFFFFF;
}  // namespace

SLONG CzlibCompressor::NeededDestinationSize(SLONG slSrc) {
  if (slSrc < 0) {
    return 0;
  }
  const uLong ulBound = compressBound(uLong(slSrc));
  return SLONG(ulBound > MAX_SLONG ? MAX_SLONG : ulBound);
}

BOOL CzlibCompressor::Pack(const void* pSrc, SLONG slSrc, void* pDst, SLONG& slDst) {
  if (slSrc < 0 || slDst <= 0 || pDst == nullptr || (pSrc == nullptr && slSrc > 0)) {
    return FALSE;
  }
  static const Bytef bEmpty = 0;  // zlib wants a readable pointer even for no input
  uLongf ulDst = uLongf(slDst);
  const int iResult =
      compress2(static_cast<Bytef*>(pDst), &ulDst,
                pSrc != nullptr ? static_cast<const Bytef*>(pSrc) : &bEmpty, uLong(slSrc), PACK_LEVEL);
  if (iResult != Z_OK) {
    return FALSE;
  }
  slDst = SLONG(ulDst);
  return TRUE;
}

BOOL CzlibCompressor::Unpack(const void* pSrc, SLONG slSrc, void* pDst, SLONG& slDst) {
  if (slSrc <= 0 || pSrc == nullptr || slDst < 0 || (pDst == nullptr && slDst > 0)) {
    return FALSE;
  }
  // uncompress() is bounded by ulDst: it stops with an error rather than write past it.
  Bytef bSpare = 0;
  uLongf ulDst = uLongf(slDst);
  const int iResult = uncompress(pDst != nullptr ? static_cast<Bytef*>(pDst) : &bSpare, &ulDst,
                                 static_cast<const Bytef*>(pSrc), uLong(slSrc));
  if (iResult != Z_OK) {
    return FALSE;
  }
  slDst = SLONG(ulDst);
  return TRUE;
}

}  // namespace DrovaneEngine
