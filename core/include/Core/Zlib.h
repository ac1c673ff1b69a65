// CzlibCompressor: packing into and unpacking from the zlib format (header and checksum).
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

class CzlibCompressor {
 public:
  // The capacity that Pack needs at most for slSrc bytes; 0 for a negative size.
  static SLONG NeededDestinationSize(SLONG slSrc);
  // Packs at level 6. slDst is the capacity on entry and the packed size on exit. FALSE (and
  // slDst unchanged) when the output does not fit or the arguments are bad.
  static BOOL Pack(const void* pSrc, SLONG slSrc, void* pDst, SLONG& slDst);
  // Unpacks one zlib stream. slDst is the capacity on entry and the unpacked size on exit.
  // FALSE (and slDst unchanged) on damaged input or when the output would not fit; nothing is
  // ever written beyond the capacity.
  static BOOL Unpack(const void* pSrc, SLONG slSrc, void* pDst, SLONG& slDst);
};

}  // namespace DrovaneEngine
