// The CRC-32 table and the block update.
#include "Core/CRC.h"

#include <cstring>

namespace DrovaneEngine {

ULONG _crc_aulCRCTable[256];
ULONG (&crc_aulCRCTable)[256] = _crc_aulCRCTable;

namespace {
// Tables of slicing by 8: _aulSlices[k - 1][n] is the CRC update of byte n followed by k zero
// bytes, so eight bytes fold into the CRC with eight independent look-ups.
ULONG _aulSlices[7][256];
}  // namespace

void CRCT_Init() {
  // Entry n is the remainder of the reflected byte n, one bit at a time; a repeated call
  // writes the same values.
  for (ULONG ulByte = 0; ulByte < 256; ulByte++) {
    ULONG ulCRC = ulByte;
    for (INDEX iBit = 0; iBit < 8; iBit++) {
      ulCRC = (ulCRC & 1) ? (ulCRC >> 1) ^ 0xEDB88320u : ulCRC >> 1;
    }
    _crc_aulCRCTable[ulByte] = ulCRC;
  }
  for (ULONG ulByte = 0; ulByte < 256; ulByte++) {
    ULONG ulCRC = _crc_aulCRCTable[ulByte];
    for (INDEX iSlice = 0; iSlice < 7; iSlice++) {
      ulCRC = _crc_aulCRCTable[ulCRC & 0xFF] ^ (ulCRC >> 8);
      _aulSlices[iSlice][ulByte] = ulCRC;
    }
  }
}

void CRCT_Clear() {
  memset(_crc_aulCRCTable, 0, sizeof(_crc_aulCRCTable));
  memset(_aulSlices, 0, sizeof(_aulSlices));
}

void CRC_AddBlock(ULONG& ulCRC, const void* pvBlock, size_t ctBytes) {
  if (pvBlock == nullptr) {
    return;
  }
  const UBYTE* pub = static_cast<const UBYTE*>(pvBlock);
  ULONG ul = ulCRC;
  // Eight bytes at a time (little-endian words): the first four are combined with the CRC,
  // and each byte's table accounts for the bytes that follow it in the group.
  while (ctBytes >= 8) {
    ULONG ulLow, ulHigh;
    memcpy(&ulLow, pub, 4);
    memcpy(&ulHigh, pub + 4, 4);
    ulLow ^= ul;
    ul = _aulSlices[6][ulLow & 0xFF] ^ _aulSlices[5][(ulLow >> 8) & 0xFF] ^
         _aulSlices[4][(ulLow >> 16) & 0xFF] ^ _aulSlices[3][ulLow >> 24] ^ _aulSlices[2][ulHigh & 0xFF] ^
         _aulSlices[1][(ulHigh >> 8) & 0xFF] ^ _aulSlices[0][(ulHigh >> 16) & 0xFF] ^
         _crc_aulCRCTable[ulHigh >> 24];
    pub += 8;
    ctBytes -= 8;
  }
  for (size_t i = 0; i < ctBytes; i++) {
    ul = _crc_aulCRCTable[(ul ^ pub[i]) & 0xFF] ^ (ul >> 8);
  }
  ulCRC = ul;
}

namespace {
const bool _bCRCTableFilled = (CRCT_Init(), true);
}  // namespace

}  // namespace DrovaneEngine
