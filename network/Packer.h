// The network packer: the global bit buffer with its variable-length value forms, the
// byte-buffer and stream string forms, and the float, vector and angle quantisers.
#pragma once

#include "Core/Math.h"
#include "Core/Stream.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "network/BitBuffer.h"

namespace DrovaneEngine {

// The one packer buffer of the process, used only from the network step's thread: a caller
// prepares or loads it, writes or reads a whole item and takes the data out before anything
// else uses it.
extern CBitBuffer pak_bbPacker;

// ---- Buffer control ----
void pakPreparePacker();
void pakRewindPacker();
void pakFinishPacker();
BOOL pakIsEOF();
// A read passed the end of the data since the packer was loaded or rewound.
BOOL pakReadWasRefused();
SLONG pakGetDataSize();
// Rewinds, then copies slSize bytes (at least the data size) from the start of the buffer.
void pakGetPackedData(void* pDestination, SLONG slSize);
// Rewinds and loads slSize bytes (below 1004) as the buffer's data.
void pakSetPackedData(const void* pSource, SLONG slSize);
// Raw bytes from the next byte boundary.
void pakWrite(const void* pSource, SLONG slSize);
void pakRead(void* pDestination, SLONG slSize);

// ---- Values ----
// Every write that would pass the end of the buffer is refused whole (a guard breach); every
// read that would pass the end of the data is refused and leaves its result 0 (or empty).
void pakWriteUBYTE(UBYTE ub);
void pakWriteUWORD(UWORD uw);
void pakWriteULONG(ULONG ul);
void pakWriteSLONG(SLONG sl);
void pakWriteBOOL(BOOL b);
void pakWriteHandleval(ULONG ulHandle);
void pakWriteStringIndex(const SLONG& slIndex);
void pakWriteString(const char* str);
void pakReadUBYTE(UBYTE& ub);
void pakReadUWORD(UWORD& uw);
void pakReadULONG(ULONG& ul);
void pakReadSLONG(SLONG& sl);
void pakReadBOOL(BOOL& b);
void pakReadHandleval(ULONG& ulHandle);
void pakReadStringIndex(SLONG& slIndex);
void pakReadString(CString& str);

// ---- String forms outside the packer: a 16-bit little-endian count, then the characters ----
// FALSE (and "Not enough space in the buffer to store the string.") when count + 2 exceeds
// slSpace; nothing is written then.
BOOL pakPackStringToBuffer(UBYTE*& pubCursor, SLONG slSpace, const char* str);
// FALSE (and "Corrupted data buffer - invalid string.") when slSpace does not hold the whole
// string; the cursor has then moved past the count when the count itself was there.
BOOL pakUnpackStringFromBuffer(UBYTE*& pubCursor, SLONG slSpace, CString& str);
void pakPackStringToStream_t(CStream& strm, const char* str);
void pakUnpackStringFromStream_t(CStream& strm, CString& str);

// ---- Quantisers ----
SWORD pakPackFloatToWord(FLOAT f);
FLOAT pakUnpackFloatFromWord(SWORD sw);
// A float of 1 + ctExponentBits + ctMantissaBits bits (sign, exponent field, mantissa field).
// Magnitudes whose exponent does not fit the field saturate to the largest magnitude.
ULONG pakPackFloat(SLONG ctExponentBits, SLONG ctMantissaBits, UBYTE ubExponentBias, FLOAT f);
FLOAT pakUnpackFloat(SLONG ctExponentBits, SLONG ctMantissaBits, UBYTE ubExponentBias, ULONG ul);
ULONG pakPackVectorToULONG(const Vector3f& v);
void pakUnpackVectorFromULONG(ULONG ul, Vector3f& v);
ULONG pakPackFloatsToULONG(FLOAT f1, FLOAT f2, FLOAT f3);
void pakUnpackFloatsFromULONG(ULONG ul, FLOAT& f1, FLOAT& f2, FLOAT& f3);
// Three angles in degrees at 0.2 degree steps.
ULONG pakPackAngle(const Vector3f& v);
void pakUnpackAngle(ULONG ul, Vector3f& v);

}  // namespace DrovaneEngine
