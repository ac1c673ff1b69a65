// CRC-32 (the reflected polynomial 0xEDB88320, as zlib computes it) and its table.
#pragma once

#include <cstddef>

#include "Core/Types.h"

namespace DrovaneEngine {

// The table; filled when the library loads, so it is ready without CRCT_Init.
extern ULONG _crc_aulCRCTable[256];
// The same table under its other name.
extern ULONG (&crc_aulCRCTable)[256];

void CRCT_Init();   // fills the table; calling it again changes nothing
void CRCT_Clear();  // zeroes the table at shut-down

// ulCRC = CRC_Start(); CRC_AddBlock(ulCRC, p, n); ... ulResult = CRC_Finish(ulCRC);
inline ULONG CRC_Start() { return 0xFFFFFFFFu; }
inline void CRC_AddByte(ULONG& ulCRC, UBYTE ub) {
  ulCRC = _crc_aulCRCTable[(ulCRC ^ ub) & 0xFF] ^ (ulCRC >> 8);
}
void CRC_AddBlock(ULONG& ulCRC, const void* pvBlock, size_t ctBytes);
inline ULONG CRC_Finish(ULONG ulCRC) { return ~ulCRC; }

}  // namespace DrovaneEngine
