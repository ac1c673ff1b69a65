// The pak functions over the global bit buffer, the string forms and the quantisers.
#include "network/Packer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Core/Console.h"
#include "Core/Reset.h"

namespace DrovaneEngine {

// Turns typed values into a compact bit stream and back through one global buffer; the buffer and
// stream string forms and the quantisers at the end work without it. A writer clears the buffer,
// writes its items and takes the bytes out; a reader loads the bytes and must read the same types
// in the same order, as the stream carries no type information. Integers have variable length: a
// one or two bit prefix picks the width, and the signed, handle and string forms build on them.
// The shared bit position carries over from one call to the next.
CBitBuffer pak_bbPacker;

namespace {

// Tests start from the buffer as start-up leaves it.
void ResetPacker() { pak_bbPacker = CBitBuffer(); }
CResetHook _rhPacker(&ResetPacker);

// Writes the low ctBits bits of a value as a little-endian bit string.
inline BOOL WriteValue(ULONG ul, SLONG ctBits) {
  // Shifts rather than a memory copy keep the bit string independent of the host's byte order:
  // 0x1234 becomes 34 12 00 00, and a 16-bit write takes the first two bytes. ctBits must not
  // exceed 32.
  const UBYTE aub[4] = {UBYTE(ul), UBYTE(ul >> 8), UBYTE(ul >> 16), UBYTE(ul >> 24)};
  return pak_bbPacker.WriteBits(aub, ctBits);
}
// Reads ctBits bits into the low bits of a zeroed value; 0 when the read is refused.
inline BOOL ReadValue(ULONG& ul, SLONG ctBits) {
  UBYTE aub[4] = {0, 0, 0, 0};
  // Cleared before the read because several callers ignore the result and rely on 0 after a
  // refusal.
  ul = 0;
  if (!pak_bbPacker.ReadBits(aub, ctBits)) return FALSE;
  ul = ULONG(aub[0]) | ULONG(aub[1]) << 8 | ULONG(aub[2]) << 16 | ULONG(aub[3]) << 24;
  return TRUE;
}

// Bits that pakWriteULONG takes for a value.
inline SLONG ULONGBits(ULONG ul) {
  // These bounds must match the branches of pakWriteULONG, or the space check would test the wrong
  // size. 254 takes 10 bits, 255 takes 18, 65535 takes 26 and 0xFFFFFF takes 34.
  if (ul < 255) return 2 + 8;
  if (ul < 65535) return 2 + 16;
  if (ul < 0xFFFFFF) return 2 + 24;
  return 2 + 32;
}
inline SLONG UWORDBits(UWORD uw) { return uw < 255 ? 1 + 8 : 1 + 16; }

// A multi-part value goes in whole or not at all: a partly written value would desynchronise
// every reader after it.
inline BOOL Fits(SLONG ctBits) {
  if (pak_bbPacker.GetBitsFree() >= ctBits) return TRUE;
  corLogGuardBreach();
  return FALSE;
}

}  // namespace

void pakPreparePacker() { pak_bbPacker.Clear(); }
void pakRewindPacker() { pak_bbPacker.Rewind(); }
void pakFinishPacker() { pak_bbPacker.Finish(); }
BOOL pakIsEOF() { return pak_bbPacker.IsEOF(); }
BOOL pakReadWasRefused() { return pak_bbPacker.WasReadRefused(); }
SLONG pakGetDataSize() { return pak_bbPacker.GetSize(); }

void pakGetPackedData(void* pDestination, SLONG slSize) {
  pak_bbPacker.Rewind();
  pak_bbPacker.GetData(pDestination, slSize);
}

void pakSetPackedData(const void* pSource, SLONG slSize) {
  pak_bbPacker.Rewind();
  pak_bbPacker.SetData(pSource, slSize);
}

void pakWrite(const void* pSource, SLONG slSize) { pak_bbPacker.Write(pSource, slSize); }
void pakRead(void* pDestination, SLONG slSize) { pak_bbPacker.Read(pDestination, slSize); }

void pakWriteUBYTE(UBYTE ub) { WriteValue(ub, 8); }

void pakWriteUWORD(UWORD uw) {
  if (!Fits(UWORDBits(uw))) return;
  if (uw < 255) {
    WriteValue(0, 1);
    WriteValue(uw, 8);
  } else {
    WriteValue(1, 1);
    WriteValue(uw, 16);
  }
}

void pakWriteULONG(ULONG ul) {
  if (!Fits(ULONGBits(ul))) return;
  if (ul < 255) {
    WriteValue(0, 2);
    WriteValue(ul, 8);
  } else if (ul < 65535) {
    WriteValue(1, 2);
    WriteValue(ul, 16);
  } else if (ul < 0xFFFFFF) {
    // The high byte first, then the low 16 bits.
    WriteValue(2, 2);
    // 0x123456 goes out as 0x12, then 0x3456. A single 24-bit write would put the low byte first,
    // so pakReadULONG has to follow the same split.
    WriteValue(ul >> 16, 8);
    WriteValue(ul & 0xFFFF, 16);
  } else {
    WriteValue(3, 2);
    WriteValue(ul, 32);
  }
}

void pakWriteSLONG(SLONG sl) {
  // The magnitude in unsigned arithmetic, so that -2^31 is 2^31 and reads back as itself.
  const ULONG ulMagnitude = sl < 0 ? 0u - ULONG(sl) : ULONG(sl);
  // Sign and magnitude are checked together, so a sign bit never goes in alone. -300 needs 1 + 18
  // = 19 bits.
  if (!Fits(1 + ULONGBits(ulMagnitude))) return;
  WriteValue(sl < 0 ? 1 : 0, 1);
  pakWriteULONG(ulMagnitude);
}

void pakWriteBOOL(BOOL b) { WriteValue(b != 0 ? 1 : 0, 1); }

void pakWriteHandleval(ULONG ulHandle) {
  // The top byte has a fixed width and only the low 24 bits vary: 0x02000005 takes 8 + 10 = 18
  // bits.
  if (!Fits(8 + ULONGBits(ulHandle & 0xFFFFFF))) return;
  WriteValue(ulHandle >> 24, 8);
  pakWriteULONG(ulHandle & 0xFFFFFF);
}

// A negative index survives the cast and the cast back in pakReadStringIndex, but costs the
// longest form: -1 becomes 0xFFFFFFFF and takes 34 bits.
void pakWriteStringIndex(const SLONG& slIndex) { pakWriteULONG(ULONG(slIndex)); }

void pakWriteString(const char* str) {
  const SLONG slLength = str != nullptr ? SLONG(UWORD(strLen(str))) : 0;
  // The characters start at the next byte boundary after the length; the whole string must
  // fit the buffer's data area.
  const SLONG slPosition = pak_bbPacker.GetBitPosition();
  // Adding 7 before the division rounds up to a whole byte. At bit 3 with 5 characters, (3 + 9 +
  // 7) / 8 = 2, so the characters end at byte 7.
  const SLONG slCharsEnd = (slPosition + UWORDBits(UWORD(slLength)) + 7) / 8 + slLength;
  if (slPosition < 0 || slCharsEnd > CBitBuffer::BB_CAPACITY) {
    corLogGuardBreach();
    return;
  }
  pakWriteUWORD(UWORD(slLength));
  pakWrite(str, slLength);
}

void pakReadUBYTE(UBYTE& ub) {
  ULONG ul;
  ReadValue(ul, 8);
  ub = UBYTE(ul);
}

void pakReadUWORD(UWORD& uw) {
  ULONG ulFlag, ul = 0;
  uw = 0;
  if (!ReadValue(ulFlag, 1)) return;
  ReadValue(ul, ulFlag != 0 ? 16 : 8);
  uw = UWORD(ul);
}

void pakReadULONG(ULONG& ul) {
  ULONG ulTag;
  ul = 0;
  if (!ReadValue(ulTag, 2)) return;
  switch (ulTag) {
    case 0:
      ReadValue(ul, 8);
      break;
    case 1:
      ReadValue(ul, 16);
      break;
    case 2: {
      ULONG ulHigh, ulLow;
      // Both parts must arrive; if the low one is refused, ul stays 0 instead of holding half a
      // value.
      if (ReadValue(ulHigh, 8) && ReadValue(ulLow, 16)) ul = (ulHigh << 16) | ulLow;
      break;
    }
    default:
      ReadValue(ul, 32);
      break;
  }
}

void pakReadSLONG(SLONG& sl) {
  ULONG ulSign, ulMagnitude;
  sl = 0;
  if (!ReadValue(ulSign, 1)) return;
  pakReadULONG(ulMagnitude);
  // Negating in unsigned arithmetic avoids signed overflow: magnitude 0x80000000 negates to itself
  // and becomes -2^31.
  sl = SLONG(ulSign != 0 ? 0u - ulMagnitude : ulMagnitude);
}

void pakReadBOOL(BOOL& b) {
  ULONG ul;
  ReadValue(ul, 1);
  b = ul != 0 ? 1 : 0;
}

void pakReadHandleval(ULONG& ulHandle) {
  ULONG ulTop, ulLow;
  ulHandle = 0;
  if (!ReadValue(ulTop, 8)) return;
  pakReadULONG(ulLow);
  ulHandle = (ulTop << 24) | ulLow;
}

void pakReadStringIndex(SLONG& slIndex) {
  ULONG ul;
  pakReadULONG(ul);
  slIndex = SLONG(ul);
}

void pakReadString(CString& str) {
  UWORD uwLength;
  pakReadUWORD(uwLength);
  // Emptied before the characters are read, so a zero length or a refused read leaves an empty
  // string.
  str = "";
  if (uwLength == 0) return;
  std::string strChars(uwLength, '\0');
  if (!pak_bbPacker.Read(strChars.data(), uwLength)) return;
  str = CString(strChars.data(), uwLength);
}

BOOL pakPackStringToBuffer(UBYTE*& pubCursor, SLONG slSpace, const char* str) {
  const SLONG slLength = str != nullptr ? SLONG(UWORD(strLen(str))) : 0;
  if (slLength + 2 > slSpace) {
    conErrorF("Not enough space in the buffer to store the string.\n");
    return FALSE;
  }
  pubCursor[0] = UBYTE(slLength);
  pubCursor[1] = UBYTE(slLength >> 8);
  if (slLength > 0) memcpy(pubCursor + 2, str, size_t(slLength));
  // The cursor moves only on success, past count and characters: 3 characters advance it by 5,
  // ready for the next string.
  pubCursor += slLength + 2;
  return TRUE;
}

BOOL pakUnpackStringFromBuffer(UBYTE*& pubCursor, SLONG slSpace, CString& str) {
  if (slSpace < 2) {
    conErrorF("Corrupted data buffer - invalid string.\n");
    return FALSE;
  }
  const SLONG slCount = SLONG(pubCursor[0]) | SLONG(pubCursor[1]) << 8;
  pubCursor += 2;
  // slSpace was measured before the cursor passed the count, hence the + 2. Bytes 05 01 mean 261
  // characters and need 263 bytes.
  if (slSpace < slCount + 2) {
    conErrorF("Corrupted data buffer - invalid string.\n");
    return FALSE;
  }
  str = CString(reinterpret_cast<const char*>(pubCursor), slCount);
  pubCursor += slCount;
  return TRUE;
}

void pakPackStringToStream_t(CStream& strm, const char* str) {
  const INDEX ctLength = str != nullptr ? strLen(str) : 0;
  const UWORD uwLength = UWORD(ctLength);
  strm.Write_t(uwLength);
  if (uwLength > 0) strm.Write_t(str, uwLength);
}

void pakUnpackStringFromStream_t(CStream& strm, CString& str) {
  UWORD uwLength;
  strm.Read_t(uwLength);
  if (uwLength == 0) {
    str = "";
    return;
  }
  std::string strChars(uwLength, '\0');
  strm.Read_t(strChars.data(), uwLength);
  str = CString(strChars.data(), uwLength);
}

SWORD pakPackFloatToWord(FLOAT f) {
  // Hundredths, cut toward zero: 1.239 becomes 123 and unpacks to about 1.23. Only values from
  // -327.68 to 327.67 survive the 16 bits.
  DOUBLE d = std::trunc(DOUBLE(f * 100.0f));
  // Outside the 32-bit range the conversion would be undefined; the low 16 bits are kept.
  if (!(d >= -2147483648.0)) d = -2147483648.0;
  if (d > 2147483647.0) d = 2147483647.0;
  return SWORD(UWORD(ULONG(SLONG(d))));
}

FLOAT pakUnpackFloatFromWord(SWORD sw) { return FLOAT(sw) * 0.01f; }

ULONG pakPackFloat(SLONG ctExponentBits, SLONG ctMantissaBits, UBYTE ubExponentBias, FLOAT f) {
  ULONG ulBits;
  memcpy(&ulBits, &f, 4);
  const ULONG ulSign = ulBits >> 31;
  const SLONG slE = SLONG((ulBits >> 23) & 0xFF);
  const ULONG ulF = ulBits & 0x7FFFFF;
  const ULONG ulExponentMask = (ULONG(1) << ctExponentBits) - 1;
  const ULONG ulMantissaMask = (ULONG(1) << ctMantissaBits) - 1;
  ULONG ulExponent, ulMantissa;
  if (slE >= 127) {
    // Field 0 marks fractions below 1, so the bias must be at least 1. With 4 exponent bits, 6
    // mantissa bits and bias 1, 3.0 has slE 128, giving field 2 and mantissa 32. The largest
    // magnitude is 32512, and 32768 would need field 16 and saturates.
    const SLONG slField = SLONG(ubExponentBias) + (slE - 127);
    if (slField > SLONG(ulExponentMask) || slE == 255) {
      // Too large for the field (or not a number): the largest magnitude, sign kept.
      ulExponent = ulExponentMask;
      ulMantissa = ulMantissaMask;
    } else {
      ulExponent = ULONG(slField);
      ulMantissa = ulF >> (23 - ctMantissaBits);
    }
  } else {
    // Below 1: a plain fixed-point fraction (scaling by a power of two is exact).
    ulExponent = 0;
    // With 6 mantissa bits, 0.3 * 64 = 19.2 is cut to 19, which unpacks as 19 / 64 = 0.296875.
    ulMantissa = ULONG(std::trunc(std::ldexp(std::fabs(f), ctMantissaBits))) & ulMantissaMask;
  }
  return ulSign << (ctExponentBits + ctMantissaBits) | ulExponent << ctMantissaBits | ulMantissa;
}

FLOAT pakUnpackFloat(SLONG ctExponentBits, SLONG ctMantissaBits, UBYTE ubExponentBias, ULONG ul) {
  const ULONG ulMantissa = ul & ((ULONG(1) << ctMantissaBits) - 1);
  const ULONG ulExponent = (ul >> ctMantissaBits) & ((ULONG(1) << ctExponentBits) - 1);
  const ULONG ulSign = (ul >> (ctExponentBits + ctMantissaBits)) & 1;
  FLOAT f;
  if (ulExponent != 0) {
    // Undoes the bias: field 2 with bias 1 gives exponent 128, and mantissa 32 shifted by 17
    // restores 3.0.
    const ULONG ulBits = ulSign << 31 | ULONG(SLONG(ulExponent) - SLONG(ubExponentBias) + 127) << 23 |
                         ulMantissa << (23 - ctMantissaBits);
    memcpy(&f, &ulBits, 4);
    return f;
  }
  f = std::ldexp(FLOAT(ulMantissa), -ctMantissaBits);
  return ulSign != 0 ? -f : f;
}

ULONG pakPackVectorToULONG(const Vector3f& v) {
  // x takes bits 21 to 31, y bits 11 to 20 and z bits 0 to 10. y has one mantissa bit less so that
  // the three fill exactly 32 bits.
  return pakPackFloat(4, 6, 1, v.x) << 21 | pakPackFloat(4, 5, 1, v.y) << 11 | pakPackFloat(4, 6, 1, v.z);
}

void pakUnpackVectorFromULONG(ULONG ul, Vector3f& v) {
  v.x = pakUnpackFloat(4, 6, 1, ul >> 21);
  v.y = pakUnpackFloat(4, 5, 1, (ul >> 11) & 0x3FF);
  v.z = pakUnpackFloat(4, 6, 1, ul & 0x7FF);
}

ULONG pakPackFloatsToULONG(FLOAT f1, FLOAT f2, FLOAT f3) {
  return pakPackVectorToULONG(Vector3f{f1, f2, f3});
}

void pakUnpackFloatsFromULONG(ULONG ul, FLOAT& f1, FLOAT& f2, FLOAT& f3) {
  Vector3f v;
  pakUnpackVectorFromULONG(ul, v);
  f1 = v.x;
  f2 = v.y;
  f3 = v.z;
}

namespace {
// Into [-180, 180).
FLOAT WrapAngle(FLOAT a) {
  if (!std::isfinite(a)) return 0.0f;
  // fmod keeps the sign and stays within 360 either way, so one correction is enough: 270 becomes
  // -90, and 540 becomes 180, then -180.
  a = std::fmod(a, 360.0f);
  if (a >= 180.0f) a -= 360.0f;
  if (a < -180.0f) a += 360.0f;
  return a;
}
// trunc((a + offset) * 5) as an integer; the wrapped angles keep it within 32 bits.
ULONG AngleField(FLOAT a, FLOAT fOffset) { return ULONG(SLONG(std::trunc((a + fOffset) * 5.0f))); }
}  // namespace

ULONG pakPackAngle(const Vector3f& v) {
  const ULONG ul1 = AngleField(WrapAngle(v.x), 180.0f);
  // y must lie from -90 to just under 114.8 after wrapping, since its 10 bits hold only fields 0
  // to 1023; 90 gives field 900.
  const ULONG ul2 = AngleField(WrapAngle(v.y), 90.0f);
  const ULONG ul3 = AngleField(WrapAngle(v.z), 180.0f);
  return ul1 << 21 | (ul2 & 0x3FF) << 11 | (ul3 & 0x7FF);
}

void pakUnpackAngle(ULONG ul, Vector3f& v) {
  // Gives the lower edge of the step: 45.3 packs as field 1126 and comes back as about 45.2.
  v.x = FLOAT(ul >> 21) * 0.2f - 180.0f;
  v.y = FLOAT((ul >> 11) & 0x3FF) * 0.2f - 90.0f;
  v.z = FLOAT(ul & 0x7FF) * 0.2f - 180.0f;
}

}  // namespace DrovaneEngine
