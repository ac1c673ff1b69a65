// The reader of the text form ("DRVT"): a tokenizer over the whole text, and a reader that
// stores values straight into the objects their declarations describe as it meets them. What
// has no declaration to follow (unknown types and members, values of another kind than the
// member's, the rare forms) and the objects with a read hook, which may ask for their members
// in any order, go through a tree of values that needs no types.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Object.h"
#include "Core/Reset.h"
#include "Serialise_local.h"

namespace DrovaneEngine {

bool ser_bLearnTextLines = true;
thread_local INDEX ser_ctLearnedTextLines = 0;
bool ser_bLearnedPlacesCollide = false;

static void ResetLearnedTextLines() {
  ser_bLearnTextLines = true;
  ser_bLearnedPlacesCollide = false;
}
static CResetHook _rhLearnedTextLines(&ResetLearnedTextLines);

namespace {

constexpr INDEX MAX_SYNTAX_DEPTH = MD_MAX_NESTING * 8;

enum TextTokenKind : UBYTE { TTK_END, TTK_NAME, TTK_INT, TTK_FLOAT, TTK_STRING, TTK_PUNCT };

struct CTextToken {
  TextTokenKind tt_eKind = TTK_END;
  char tt_chPunct = 0;
  // Name or number text (in the text itself), or the string's bytes (in the reader's buffer);
  // valid until the next token.
  std::string_view tt_str;
  INDEX tt_iLine = 1;
  SQUAD tt_sqOffset = 0;  // byte offset of the token in the text
};

// Values of the text, before types give them meaning.
enum TextNodeKind : UBYTE {
  TNK_INT,
  TNK_FLOAT,
  TNK_STRING,
  TNK_NULL,
  TNK_IDENT,
  TNK_NAMES,
  TNK_REF,
  TNK_RES,
  TNK_BODY,
  TNK_OBJECT,
  TNK_ARRAY,
  TNK_BYTES,
  TNK_META,
};

struct CTextNode;
struct CTextMember;
struct CTextLevel {
  std::string tl_strClass;
  SLONG tl_slVersion = 0;
  INDEX tl_iLine = 0;
  std::vector<CTextMember> tl_atm;
};
struct CTextExtra {
  std::vector<CTextLevel> te_atl;         // body, object
  std::vector<CTextNode> te_atn;          // array elements; meta: the reference
  std::vector<std::string> te_astrNames;  // names
  std::vector<UBYTE> te_aub;              // bytes
  std::string te_strName;                 // res: the resource name
};
struct CTextNode {
  TextNodeKind tn_eKind = TNK_NULL;
  INDEX tn_iLine = 0;
  SQUAD tn_sqOffset = 0;
  std::string tn_str;     // number text, string bytes, identifier, type name, res file
  SQUAD tn_sqNumber = 0;  // ref: internal index; object: internal index; res: id
  std::unique_ptr<CTextExtra> tn_pte;
  CTextExtra& Extra() {
    if (tn_pte == nullptr) tn_pte.reset(new CTextExtra);
    return *tn_pte;
  }
};
struct CTextMember {
  std::string tm_strKey;
  CTextNode tm_tn;
  INDEX tm_iLine = 0;
  bool tm_bConsumed = false;
  bool tm_bPeeked = false;
};

void AppendUTF8(std::string& str, ULONG ulCode) {
  if (ulCode < 0x80) {
    str += char(ulCode);
  } else if (ulCode < 0x800) {
    str += char(0xC0 | (ulCode >> 6));
    str += char(0x80 | (ulCode & 0x3F));
  } else {
    // Surrogates are encoded like any other unit, so that a lone one survives the trip.
    str += char(0xE0 | (ulCode >> 12));
    str += char(0x80 | ((ulCode >> 6) & 0x3F));
    str += char(0x80 | (ulCode & 0x3F));
  }
}

// UTF-8 to UTF-16 units; lone surrogates written as three bytes come back as they were, and
// bytes that start no sequence become U+FFFD.
std::vector<UWORD> DecodeUTF16(const std::string& str) {
  std::vector<UWORD> auw;
  const UBYTE* pub = reinterpret_cast<const UBYTE*>(str.data());
  const size_t ct = str.size();
  auto Cont = [&](size_t i) { return i < ct && (pub[i] & 0xC0) == 0x80; };
  for (size_t i = 0; i < ct;) {
    const UBYTE ub = pub[i];
    if (ub < 0x80) {
      auw.push_back(ub);
      i++;
    } else if ((ub & 0xE0) == 0xC0 && Cont(i + 1)) {
      auw.push_back(UWORD(((ub & 0x1F) << 6) | (pub[i + 1] & 0x3F)));
      i += 2;
    } else if ((ub & 0xF0) == 0xE0 && Cont(i + 1) && Cont(i + 2)) {
      auw.push_back(UWORD(((ub & 0x0F) << 12) | ((pub[i + 1] & 0x3F) << 6) | (pub[i + 2] & 0x3F)));
      i += 3;
    } else if ((ub & 0xF8) == 0xF0 && Cont(i + 1) && Cont(i + 2) && Cont(i + 3)) {
      const ULONG ul = ((ub & 0x07) << 18) | ((pub[i + 1] & 0x3F) << 12) | ((pub[i + 2] & 0x3F) << 6) |
                       (pub[i + 3] & 0x3F);
      if (ul >= 0x10000 && ul < 0x110000) {
        auw.push_back(UWORD(0xD800 + ((ul - 0x10000) >> 10)));
        auw.push_back(UWORD(0xDC00 + ((ul - 0x10000) & 0x3FF)));
      } else {
        auw.push_back(0xFFFD);
      }
      i += 4;
    } else {
      auw.push_back(0xFFFD);
      i++;
    }
  }
  return auw;
}

// Character classes of the tokenizer, one table look-up each.
enum CharClass : UBYTE { CHC_SPACE = 1, CHC_NAMESTART = 2, CHC_NAME = 4, CHC_DIGIT = 8, CHC_PUNCT = 16 };
struct CCharClasses {
  UBYTE cc_aub[256] = {};
  SBYTE cc_asbHex[256] = {};
  constexpr CCharClasses() {
    for (int i = 0; i < 256; i++) cc_asbHex[i] = -1;
    for (const char ch : {' ', '\t', '\r', '\n'}) cc_aub[UBYTE(ch)] |= CHC_SPACE;
    for (int ch = 'A'; ch <= 'Z'; ch++) cc_aub[ch] |= CHC_NAMESTART | CHC_NAME;
    for (int ch = 'a'; ch <= 'z'; ch++) cc_aub[ch] |= CHC_NAMESTART | CHC_NAME;
    cc_aub[UBYTE('_')] |= CHC_NAMESTART | CHC_NAME;
    cc_aub[UBYTE(':')] |= CHC_NAME;
    for (int ch = '0'; ch <= '9'; ch++) {
      cc_aub[ch] |= CHC_NAME | CHC_DIGIT;
      cc_asbHex[ch] = SBYTE(ch - '0');
    }
    for (int ch = 'a'; ch <= 'f'; ch++) cc_asbHex[ch] = SBYTE(ch - 'a' + 10);
    for (int ch = 'A'; ch <= 'F'; ch++) cc_asbHex[ch] = SBYTE(ch - 'A' + 10);
    for (const char ch : {'{', '}', '[', ']', '(', ')', '=', ';', ',', '@', '#', '|'})
      cc_aub[UBYTE(ch)] |= CHC_PUNCT;
  }
};
constexpr CCharClasses _ccClasses;

// The byte of each pair of hexadecimal digits as two bytes of text read as a little-endian
// word (the first digit in the low byte); -1 when either is not a digit.
struct CHexPairs {
  SWORD hp_asw[65536] = {};
  constexpr CHexPairs() {
    for (int i = 0; i < 65536; i++) {
      const int iHigh = _ccClasses.cc_asbHex[i & 0xFF], iLow = _ccClasses.cc_asbHex[i >> 8];
      hp_asw[i] = iHigh < 0 || iLow < 0 ? SWORD(-1) : SWORD(iHigh * 16 + iLow);
    }
  }
};
constexpr CHexPairs _hpHexPairs;
inline int HexPairValue(const char* pch) {
  UWORD uw;
  memcpy(&uw, pch, 2);
  return _hpHexPairs.hp_asw[uw];
}

#if defined(__SSE2__)
// Sixteen hexadecimal digits of either case into eight bytes at once; FALSE when any of them
// is not a digit. The same digits as the pair table's, so it gives what eight of its look-ups
// give.
// The eight pairs of sixteen digits as 16-bit lanes (each lane's byte value), and in iValid the
// mask of the bytes that are digits (0xFFFF when all are).
inline __m128i HexPairs16(const char* pch, int& iValid) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch));
  // Bytes of 0x80 and above are negative to the signed compares and fail both ranges.
  const __m128i vDigit =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i vLower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i vLetter = _mm_and_si128(_mm_cmpgt_epi8(vLower, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(vLower, _mm_set1_epi8('f' + 1)));
  iValid = _mm_movemask_epi8(_mm_or_si128(vDigit, vLetter));
  const __m128i vValue =
      _mm_add_epi8(_mm_and_si128(v, _mm_set1_epi8(0x0F)), _mm_and_si128(vLetter, _mm_set1_epi8(9)));
  // A 16-bit lane holds a pair: the first digit in its low byte, the second in its high one.
  return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(vValue, _mm_set1_epi16(0x00FF)), 4),
                      _mm_srli_epi16(vValue, 8));
}
inline bool DecodeHex16(const char* pch, UQUAD& uqBytes) {
  int iValid;
  const __m128i vPairs = HexPairs16(pch, iValid);
  if (iValid != 0xFFFF) return false;
  uqBytes = UQUAD(_mm_cvtsi128_si64(_mm_packus_epi16(vPairs, vPairs)));
  return true;
}
#endif

inline bool HasClass(char ch, UBYTE ubClass) { return (_ccClasses.cc_aub[UBYTE(ch)] & ubClass) != 0; }
inline int HexValue(char ch) { return _ccClasses.cc_asbHex[UBYTE(ch)]; }

// How many of eight bytes of text (the first in the low byte) are decimal digits before the
// first other byte. A byte is a digit when its high nibble is 3 and adding 6 keeps it so; the
// carry out of a byte of 0xFA or more only reaches bytes after that non-digit.
inline int LeadingDigits(UQUAD uq) {
  const UQUAD uqOther = ((uq & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                        (((uq + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull);
  return uqOther == 0 ? 8 : __builtin_ctzll(uqOther) >> 3;
}
// Skips decimal digits, eight at a time while eight bytes are left.
inline const char* SkipDigits(const char* pch, const char* pchEnd) {
  while (pchEnd - pch >= 8) {
    UQUAD uq;
    memcpy(&uq, pch, 8);
    const int ct = LeadingDigits(uq);
    pch += ct;
    if (ct < 8) return pch;
  }
  while (pch < pchEnd && HasClass(*pch, CHC_DIGIT)) pch++;
  return pch;
}
// The value of the first ct (1 to 8) bytes of eight, all decimal digits (the first in the low
// byte): moved to the top as a number with leading zeros, then combined pairwise.
inline UQUAD LeadingDigitsValue(UQUAD uq, int ct) {
  uq <<= 8 * (8 - ct);
  uq = ((uq & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
  uq = ((uq & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  return ((uq & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}
// Skips decimal digits and gives their value (modulo 2^64), eight at a time while eight bytes
// are left.
[[gnu::always_inline]] inline const char* ScanDigits(const char* pch, const char* pchEnd, UQUAD& uqValue) {
  UQUAD uqSum = 0;
  while (pchEnd - pch >= 8) {
    UQUAD uq;
    memcpy(&uq, pch, 8);
    const int ct = LeadingDigits(uq);
    if (ct == 0) break;
    uq = LeadingDigitsValue(uq, ct);
    static constexpr UQUAD auqPowers[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    uqSum = uqSum * auqPowers[ct] + uq;
    pch += ct;
    if (ct < 8) {
      uqValue = uqSum;
      return pch;
    }
  }
  while (pch < pchEnd && HasClass(*pch, CHC_DIGIT)) uqSum = uqSum * 10 + UQUAD(*pch++ - '0');
  uqValue = uqSum;
  return pch;
}
// The bytes of eight (the first in the low byte) that equal the byte ub, as their high bits.
// Only bits above the first match can be wrong (a borrow runs upwards), so the lowest set bit
// marks the first match exactly, also in the OR of several such masks.
inline UQUAD BytesEqual(UQUAD uq, UBYTE ub) {
  const UQUAD uqX = uq ^ (0x0101010101010101ull * ub);
  return (uqX - 0x0101010101010101ull) & ~uqX & 0x8080808080808080ull;
}
// The first byte that ends a plain run of a string's text (quote, backslash or line feed) at
// or after pch, or pchEnd; eight bytes a step.
[[gnu::always_inline]] inline const char* FindStringStop(const char* pch, const char* pchEnd) {
  while (pchEnd - pch >= 8) {
    UQUAD uq;
    memcpy(&uq, pch, 8);
    const UQUAD uqHit = BytesEqual(uq, '"') | BytesEqual(uq, '\\') | BytesEqual(uq, '\n');
    if (uqHit != 0) return pch + (__builtin_ctzll(uqHit) >> 3);
    pch += 8;
  }
  while (pch < pchEnd && *pch != '"' && *pch != '\\' && *pch != '\n') pch++;
  return pch;
}
// A decimal in the writer's form (-?D+ or -?D+.D+, the whole text) of at most 19 digits whose
// digits as one integer m stay below 2^53, with at most 22 after the point, into a FLOAT or a
// DOUBLE. m and 10^k are exact doubles then, so m / 10^k is the correctly rounded double. A
// float is rounded from that double, except where the double lies exactly halfway between two
// floats (the value may have been rounded onto that point from either side): those, and every
// other form, are left to std::from_chars. FALSE when left.
// Powers of ten up to 10^19, the largest below 2^64.
constexpr UQUAD _auqPowersOf10[20] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};
// A decimal whose digits uqMantissa (2^53 or more) do not fit a double, with ctFraction (at
// most 19) of them after the point, correctly rounded to the nearest double or float (ties to
// even), as std::from_chars rounds it. A whole number is one conversion (the processor's
// conversion rounds so). Otherwise the digits, moved to the top of a 64-bit word and then of a
// 128-bit one, divided by 10^ctFraction, give a quotient of 64 bits or more and a remainder:
// the quotient's top bits are the result's, the bits below them and the remainder decide its
// rounding exactly. The results lie far inside the range of floats.
[[gnu::noinline]] void StoreWideDecimal(UQUAD uqMantissa, size_t ctFraction, bool bNegative, bool bDouble,
                                        void* pSlot) {
  DOUBLE d;
  if (ctFraction == 0) {
    d = bDouble ? DOUBLE(uqMantissa) : DOUBLE(FLOAT(uqMantissa));
  } else {
    __extension__ typedef unsigned __int128 UOCTA;
    const int iShift = __builtin_clzll(uqMantissa);
    const UOCTA uoDividend = UOCTA(uqMantissa << iShift) << 64;
    const UQUAD uqDivisor = _auqPowersOf10[ctFraction];
    const UOCTA uoQuotient = uoDividend / uqDivisor;
    const bool bRemainder = UQUAD(uoDividend - uoQuotient * uqDivisor) != 0;
    // The quotient has 64 to 125 bits; the result keeps 53 (a float 24) of them.
    const UQUAD uqHigh = UQUAD(uoQuotient >> 64);
    const int ctBits = uqHigh != 0 ? 128 - __builtin_clzll(uqHigh) : 64;
    const int ctDropped = ctBits - (bDouble ? 53 : 24);
    UQUAD uqKept = UQUAD(uoQuotient >> ctDropped);
    const UOCTA uoRest = uoQuotient & ((UOCTA(1) << ctDropped) - 1);
    const UOCTA uoHalf = UOCTA(1) << (ctDropped - 1);
    if (uoRest > uoHalf || (uoRest == uoHalf && (bRemainder || (uqKept & 1) != 0))) uqKept++;
    // uqKept * 2^(ctDropped - 64 - iShift): both factors exact doubles, so is their product (a
    // carry to 2^53 or 2^24 is exact too).
    const UQUAD uqScale = UQUAD(1023 + ctDropped - 64 - iShift) << 52;
    DOUBLE dScale;
    memcpy(&dScale, &uqScale, 8);
    d = DOUBLE(uqKept) * dScale;
  }
  if (bNegative) d = -d;
  if (bDouble) {
    memcpy(pSlot, &d, sizeof(d));  // script members of 8 bytes may lie at 4-byte offsets
  } else {
    *static_cast<FLOAT*>(pSlot) = FLOAT(d);
  }
}
// The decimal of the digits uqMantissa with ctFraction of them after the point, by those rules.
inline bool StoreDecimal(UQUAD uqMantissa, size_t ctFraction, bool bNegative, bool bDouble, void* pSlot) {
  static constexpr DOUBLE adPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (ctFraction > 22 || uqMantissa >= (UQUAD(1) << 53)) {
    if (ctFraction > 19 || uqMantissa < (UQUAD(1) << 53)) return false;
    StoreWideDecimal(uqMantissa, ctFraction, bNegative, bDouble, pSlot);
    return true;
  }
  // Whole numbers are exact without the division (its latency is on the line's path).
  DOUBLE d = ctFraction == 0 ? DOUBLE(uqMantissa) : DOUBLE(uqMantissa) / adPowers[ctFraction];
  if (bNegative) d = -d;
  if (bDouble) {
    memcpy(pSlot, &d, sizeof(d));  // script members of 8 bytes may lie at 4-byte offsets
    return true;
  }
  // The 29 bits a float does not keep, as exactly one half of its last place: a midpoint.
  UQUAD uqBits;
  memcpy(&uqBits, &d, 8);
  if ((uqBits & 0x1FFFFFFFull) == 0x10000000ull) return false;
  *static_cast<FLOAT*>(pSlot) = FLOAT(d);
  return true;
}
inline bool ConvertPlainDecimal(const char* pch, size_t ct, bool bDouble, void* pSlot) {
  const char* const pchEnd = pch + ct;
  const bool bNegative = pch < pchEnd && *pch == '-';
  if (bNegative) pch++;
  const char* const pchDigits = pch;
  UQUAD uqMantissa = 0;
  while (pch < pchEnd && unsigned(UBYTE(*pch)) - '0' <= 9) uqMantissa = uqMantissa * 10 + UQUAD(*pch++ - '0');
  size_t ctDigits = size_t(pch - pchDigits);
  size_t ctFraction = 0;
  if (ctDigits == 0) return false;
  if (pch < pchEnd) {
    if (*pch != '.') return false;
    const char* const pchFraction = ++pch;
    while (pch < pchEnd && unsigned(UBYTE(*pch)) - '0' <= 9)
      uqMantissa = uqMantissa * 10 + UQUAD(*pch++ - '0');
    ctFraction = size_t(pch - pchFraction);
    if (ctFraction == 0 || pch != pchEnd) return false;
    ctDigits += ctFraction;
  }
  if (ctDigits > 19) return false;
  return StoreDecimal(uqMantissa, ctFraction, bNegative, bDouble, pSlot);
}

// Past a run of spaces (indentation), eight bytes a step.
inline const char* SkipSpaceRun(const char* pch, const char* pchEnd) {
  while (pchEnd - pch >= 8) {
    UQUAD uq;
    memcpy(&uq, pch, 8);
    const UQUAD uqOther = uq ^ 0x2020202020202020ull;
    if (uqOther != 0) return pch + (__builtin_ctzll(uqOther) >> 3);
    pch += 8;
  }
  while (pch < pchEnd && *pch == ' ') pch++;
  return pch;
}

// The limits of an integer kind.
inline void IntegerRange(SerialNumber eNumber, SQUAD& sqMin, SQUAD& sqMax) {
  switch (eNumber) {
    case SN_SBYTE:
      sqMin = -128;
      sqMax = 127;
      break;
    case SN_UBYTE:
      sqMin = 0;
      sqMax = 255;
      break;
    case SN_SWORD:
      sqMin = -32768;
      sqMax = 32767;
      break;
    case SN_UWORD:
      sqMin = 0;
      sqMax = 65535;
      break;
    case SN_SLONG:
      sqMin = -0x7FFFFFFFll - 1;
      sqMax = 0x7FFFFFFF;
      break;
    case SN_ULONG:
      sqMin = 0;
      sqMax = 0xFFFFFFFFll;
      break;
    default:
      sqMin = -0x7FFFFFFFFFFFFFFFll - 1;
      sqMax = 0x7FFFFFFFFFFFFFFFll;
      break;
  }
}
// Stores an integer within the limits of its kind.
inline void PutInteger(SQUAD sq, SerialNumber eNumber, void* pSlot) {
  switch (eNumber) {
    case SN_SBYTE:
      *static_cast<SBYTE*>(pSlot) = SBYTE(sq);
      break;
    case SN_UBYTE:
      *static_cast<UBYTE*>(pSlot) = UBYTE(sq);
      break;
    case SN_SWORD:
      *static_cast<SWORD*>(pSlot) = SWORD(sq);
      break;
    case SN_UWORD:
      *static_cast<UWORD*>(pSlot) = UWORD(sq);
      break;
    case SN_SLONG:
      *static_cast<SLONG*>(pSlot) = SLONG(sq);
      break;
    case SN_ULONG:
      *static_cast<ULONG*>(pSlot) = ULONG(sq);
      break;
    default:
      memcpy(pSlot, &sq, 8);
      break;
  }
}

inline bool IsNameStart(char ch) { return HasClass(ch, CHC_NAMESTART); }
// The names the tokenizer takes as numbers ("nan", "inf"; with a sign they do not start a name).
inline bool IsNumberWord(const char* pch, size_t ct) {
  return ct == 3 && ((pch[0] == 'n' && pch[1] == 'a' && pch[2] == 'n') ||
                     (pch[0] == 'i' && pch[1] == 'n' && pch[2] == 'f'));
}
inline bool IsNameChar(char ch) { return HasClass(ch, CHC_NAME); }

// A line end as the text had it at one place of the grammar (a member's position in a level,
// the start and end of a level or a body): the bytes from the last token of a line through
// the next token and the byte after it, which the tokenizer looks at to end a name or a
// number. The same bytes at the same place of a later object give the same token and line
// count, so they are compared instead of scanned: the next token's position is known at once
// rather than after a scan whose every step waits on the text. A level header is kept the
// same way, with the level and version it gave.
constexpr size_t LEARNED_STEPS = 256;  // places kept, by a hash of the place (see LearnedStepIndex)
constexpr size_t LEARNED_BYTES = 64;
constexpr UBYTE LEARNED_TIMES = 64;  // a place whose text keeps differing is learned no more
struct CLearnedStep {
  const void* ls_pPlace = nullptr;
  size_t ls_iSlot = 0;
  INDEX ls_ctLines = 0;     // line feeds crossed
  UBYTE ls_ctBytes = 0;     // bytes compared
  UBYTE ls_ctChunks = 0;    // the same in steps of sixteen
  UWORD ls_uwLastMask = 0;  // the bytes compared of the last step, as a mask
  UBYTE ls_ctPassed = 0;    // bytes passed: through the token
  UBYTE ls_iToken = 0;      // where the token starts
  UBYTE ls_ctToken = 0;     // its length (0 for punctuation)
  UBYTE ls_ctLearned = 0;
  TextTokenKind ls_eKind = TTK_END;
  char ls_chPunct = 0;
  // A level header (" NAME VERSION {" after "level"): its level in the plan and its version.
  INDEX ls_iLevel = -1;
  SLONG ls_slVersion = 0;
  // A step to a member's key at its position in a level plan: the member the plan gives for
  // that key there (FindMemberAt's, which depends on nothing else), once it was looked up.
  bool ls_bMember = false;
  const CMemberPlan* ls_pmp = nullptr;
  alignas(16) char ls_ach[LEARNED_BYTES] = {};
  // Whether the step is the one learned at a place and slot.
  bool IsOf(const void* pPlace, size_t iSlot) const { return ls_pPlace == pPlace && ls_iSlot == iSlot; }
};
// A step's home: a hash of its place plus its slot, so the slots of one place lie side by side.
// The hashes of two plans a fixed distance apart in memory differ by a fixed amount, so the
// ranges of two places can overlap in every read a program makes (in the node benchmark three
// slots of the node's type plan did: they were learned over by turns until they were learned
// no more, and from then on three line ends per node took the general way). A step whose home
// holds another place's step is kept half the table away; only where both hold other places'
// steps is the home learned over, as before.
inline size_t LearnedStepIndex(const void* pPlace, size_t iSlot) {
  return size_t(((UQUAD(uintptr_t(pPlace)) * 0x9E3779B97F4A7C15ull) >> 56) + iSlot) & (LEARNED_STEPS - 1);
}
constexpr size_t LEARNED_OTHER = LEARNED_STEPS / 2;  // from a home to the place away from it
// Whether the text at pch holds the learned bytes; ls_ctChunks * 16 bytes of text must be
// there (the bytes after the learned ones are loaded and not compared).
inline bool LearnedBytesEqual(const char* pch, const CLearnedStep& ls) {
#if defined(__SSE2__)
  // The bytes that differ in step i, as bits; one test for all the steps.
  auto Differ = [&](size_t i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + 16 * i));
    const __m128i vLearned = _mm_load_si128(reinterpret_cast<const __m128i*>(ls.ls_ach + 16 * i));
    return ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vLearned))) & 0xFFFFu;
  };
  const unsigned uLast = ls.ls_uwLastMask;
  switch (ls.ls_ctChunks) {
    case 1:
      return (Differ(0) & uLast) == 0;
    case 2:
      return (Differ(0) | (Differ(1) & uLast)) == 0;
    case 3:
      return (Differ(0) | Differ(1) | (Differ(2) & uLast)) == 0;
    default:
      return (Differ(0) | Differ(1) | Differ(2) | (Differ(3) & uLast)) == 0;
  }
#else
  return memcmp(pch, ls.ls_ach, ls.ls_ctBytes) == 0;
#endif
}

class CTextReader : public CObjectSource {
 public:
  CTextReader(CMetaReadContext& ctx, const char* pchText, size_t ctText, SQUAD sqStreamBase)
      : tr_ctx(ctx),
        tr_pchBase(pchText),
        tr_pch(pchText),
        tr_pchEnd(pchText + ctText),
        tr_sqStreamBase(sqStreamBase) {}
  ~CTextReader() override { ser_ctLearnedTextLines += tr_ctLearnedLines; }
  void ReadFile_t(std::vector<CResourceEntry>& aEntries);

  void ReadDefault_t(CMetaFrame& mf) override;
  SLONG ReadInt_t(CMetaFrame& mf, const char* strID) override;
  void ReadRaw_t(CMetaFrame& mf, const char* strID, void* pData, SLONG slBytes) override;

 private:
  [[noreturn]] void Error_t(const char* strMessage, INDEX iLine) const {
    tr_ctx.Damaged_t(strMessage, iLine);
  }
  [[noreturn]] void Error_t(const char* strMessage) const { Error_t(strMessage, tr_tok.tt_iLine); }
  // Gives an array of ct simple values its storage; the count it takes (a fixed array keeps its
  // size and takes the first ones).
  INDEX SizeSimpleArray_t(const CSerialType& st, void* pSlot, INDEX ct, INDEX iLine) const {
    if (st.st_eKind == SRK_FIXEDARRAY) return ct > st.st_ctElements ? st.st_ctElements : ct;
    if (!serResizeSimpleArray(st, pSlot, ct)) Error_t(strPrintF("array of %1 elements", ct).c_str(), iLine);
    return ct;
  }

  // Tokenizer.
  void Advance_t();
  // The tokens other than punctuation and numbers, at ch.
  [[gnu::noinline]] void AdvanceOther_t(char ch);
  // Advance_t where punctuation usually follows at once (the ";" after an array's "]"): such a
  // token is taken inline, as Advance_t takes it.
  void AdvanceTight_t() {
    if (tr_pch < tr_pchEnd && HasClass(*tr_pch, CHC_PUNCT)) {
      SetPunctToken(*tr_pch, tr_pch, tr_iLine);
      tr_pch++;
      return;
    }
    Advance_t();
  }
  // Makes the token the punctuation ch at pch on line iLine, as Advance_t gives it.
  void SetPunctToken(char ch, const char* pch, INDEX iLine) {
    tr_tok.tt_eKind = TTK_PUNCT;
    tr_tok.tt_chPunct = ch;
    tr_tok.tt_iLine = iLine;
    tr_tok.tt_sqOffset = pch - tr_pchBase;
    tr_tok.tt_str = std::string_view();
  }
  // Between most tokens there is one space or none: that case is decided inline.
  void SkipSpace_t() {
    const char* pch = tr_pch;
    if (pch < tr_pchEnd && *pch == ' ') pch++;
    if (pch < tr_pchEnd && !HasClass(*pch, CHC_SPACE) && *pch != '/') {
      tr_pch = pch;
      return;
    }
    SkipSpaceSlow_t();
  }
  void SkipSpaceSlow_t();
  // Advance_t after the last token of a line as the writer ends it ("  // name" or nothing, the
  // line feed, the next line's indentation): that run, a plain decimal key and "}" are taken
  // inline; anything else is the general tokenizer's from where the run stopped.
  void AdvanceLine_t();
  void ExpectLineEnd_t(char ch) {
    if (!IsPunct(ch)) Error_t(strPrintF("\"%1\" expected", CString(&ch, 1)).c_str());
    AdvanceLine_t();
  }
  // AdvanceLine_t at a place of the grammar (a plan and a slot in it): by the bytes learned
  // there when the text holds them again, else the general way, whose step is then learned.
  [[gnu::always_inline]] void AdvanceLineAt_t(const void* pPlace, size_t iSlot) {
    if (CLearnedStep* pls = FindLearned(pPlace, iSlot)) {
      tr_plsTaken = pls;
      const CLearnedStep& ls = *pls;
      const char* const pch = tr_pch;
      const INDEX iLine = tr_iLine + ls.ls_ctLines;
      tr_iLine = iLine;
      tr_tok.tt_eKind = ls.ls_eKind;
      tr_tok.tt_chPunct = ls.ls_chPunct;
      tr_tok.tt_iLine = iLine;
      const char* const pchToken = pch + ls.ls_iToken;
      tr_tok.tt_sqOffset = pchToken - tr_pchBase;
      tr_tok.tt_str = std::string_view(pchToken, ls.ls_ctToken);
      tr_pch = pch + ls.ls_ctPassed;
      tr_ctLearnedLines++;
      return;
    }
    AdvanceLineLearning_t(pPlace, iSlot);
  }
  [[gnu::noinline]] void AdvanceLineLearning_t(const void* pPlace, size_t iSlot);
  // The learned step at a place when the text at tr_pch holds its bytes; null otherwise.
  [[gnu::always_inline]] CLearnedStep* FindLearned(const void* pPlace, size_t iSlot) const {
    if (tr_plsLearned == nullptr) return nullptr;
    const size_t iHome = LearnedStepIndex(pPlace, iSlot);
    CLearnedStep* pls = &tr_plsLearned[iHome];
    if (!pls->IsOf(pPlace, iSlot)) return FindLearnedAway(pPlace, iSlot, iHome);
    return TextHolds(*pls) ? pls : nullptr;
  }
  // FindLearned for a step kept away from its home.
  [[gnu::noinline]] CLearnedStep* FindLearnedAway(const void* pPlace, size_t iSlot, size_t iHome) const {
    CLearnedStep* const pls = &tr_plsLearned[iHome ^ LEARNED_OTHER];
    return pls->IsOf(pPlace, iSlot) && TextHolds(*pls) ? pls : nullptr;
  }
  // Whether the text at tr_pch holds a step's learned bytes.
  [[gnu::always_inline]] bool TextHolds(const CLearnedStep& ls) const {
    return size_t(tr_pchEnd - tr_pch) >= 16 * size_t(ls.ls_ctChunks) && LearnedBytesEqual(tr_pch, ls);
  }
  // The step at a place to learn anew (the bytes from pch, the token passed, the lines
  // crossed); null when the place is learned no more or the text is too long.
  CLearnedStep* Learn(const void* pPlace, size_t iSlot, const char* pch, size_t ctBytes);
  // ReadLevelHeader by the header learned at its position in the plan, or ReadLevelHeader,
  // whose header is then learned.
  bool ReadLevelHeaderAt(const CTypePlan& tp, size_t iPosition, INDEX& iLevel, SLONG& slVersion) {
    // A step's token and lines follow from its bytes alone, so places may share slots; a
    // header's level depends on the plan and the position too, which its place and slot are.
    const void* const pPlace = reinterpret_cast<const char*>(&tp) + 1;
    if (const CLearnedStep* pls = FindLearned(pPlace, iPosition)) {
      iLevel = pls->ls_iLevel;
      slVersion = pls->ls_slVersion;
      SetPunctToken('{', tr_pch + pls->ls_iToken, tr_iLine);
      tr_pch += pls->ls_ctPassed;
      tr_ctLearnedLines++;
      return true;
    }
    const char* const pch = tr_pch;
    if (!ReadLevelHeader(tp, iPosition, iLevel, slVersion)) return false;
    if (ser_bLearnTextLines) {
      if (CLearnedStep* pls = Learn(pPlace, iPosition, pch, size_t(tr_pch - pch))) {
        pls->ls_iLevel = iLevel;
        pls->ls_slVersion = slVersion;
      }
    }
    return true;
  }
  void ExpectLineEndAt_t(char ch, const void* pPlace, size_t iSlot) {
    if (!IsPunct(ch)) Error_t(strPrintF("\"%1\" expected", CString(&ch, 1)).c_str());
    AdvanceLineAt_t(pPlace, iSlot);
  }
  // The token at pch on the current line when it is "{" or a name; FALSE, with nothing moved,
  // otherwise.
  bool TakeValueStart(const char* pch) {
    const char ch = *pch;
    if (ch == '{') {
      tr_tok.tt_eKind = TTK_PUNCT;
      tr_tok.tt_chPunct = '{';
    } else if (IsNameStart(ch)) {
      const char* pchName = pch + 1;
      while (pchName < tr_pchEnd && IsNameChar(*pchName)) pchName++;
      if (IsNumberWord(pch, size_t(pchName - pch))) return false;
      tr_tok.tt_eKind = TTK_NAME;
      tr_tok.tt_iLine = tr_iLine;
      tr_tok.tt_sqOffset = pch - tr_pchBase;
      tr_tok.tt_str = std::string_view(pch, size_t(pchName - pch));
      tr_pch = pchName;
      return true;
    } else {
      return false;
    }
    tr_tok.tt_iLine = tr_iLine;
    tr_tok.tt_sqOffset = pch - tr_pchBase;
    tr_tok.tt_str = std::string_view();
    tr_pch = pch + 1;
    return true;
  }
  void ReadString_t(std::string& str);
  void ReadNumber_t();
  void ReadHexBytes_t(std::vector<UBYTE>& aub);
  bool IsPunct(char ch) const { return tr_tok.tt_eKind == TTK_PUNCT && tr_tok.tt_chPunct == ch; }
  // A word of the grammar: its length is known, so the compare is inline.
  template <size_t N>
  bool IsName(const char (&str)[N]) const {
    return tr_tok.tt_eKind == TTK_NAME && tr_tok.tt_str.size() == N - 1 &&
           memcmp(tr_tok.tt_str.data(), str, N - 1) == 0;
  }
  // The current token starts an object: a type name (not one of the words of other values)
  // followed by "#".
  bool AtObject() const {
    if (tr_tok.tt_eKind != TTK_NAME || PeekChar() != '#') return false;
    const std::string_view str = tr_tok.tt_str;
    return str != "null" && str != "ident" && str != "res" && str != "meta" && str != "STAR" &&
           str != "ARRY" && str != "DCTR" && str != "bytes";
  }
  void Expect_t(char ch) {
    if (!IsPunct(ch)) Error_t(strPrintF("\"%1\" expected", CString(&ch, 1)).c_str());
    Advance_t();
  }
  SQUAD ParseInteger_t(std::string_view str, INDEX iLine) const {
    return ParseInteger_t(str.data(), str.size(), iLine);
  }
  SQUAD ParseInteger_t(const char* pch, size_t ct, INDEX iLine) const;
  // Stores a number token's text into a slot of a number kind; FALSE when the token's kind does
  // not fit (the member keeps its value).
  bool ConvertNumber_t(const char* pch, size_t ct, bool bFloatToken, const CSerialType& st, void* pSlot,
                       INDEX iLine) const;
  // Stores an integer into a slot of an integer kind, or reports the text (at pch) out of range.
  void StoreInteger_t(SQUAD sq, const char* pch, size_t ct, const CSerialType& st, void* pSlot,
                      INDEX iLine) const;
  // The next character that is not space or comment, without moving; 0 at the end.
  char PeekChar() const;

  // Object numbers: "#n" -> internal index, in order of appearance.
  INDEX LookupNumber(SQUAD sqNumber) const {
    if (sqNumber >= 0 && sqNumber < SQUAD(tr_aiDenseNumbers.size()))
      return tr_aiDenseNumbers[size_t(sqNumber)];
    auto it = tr_mapNumbers.find(sqNumber);
    return it != tr_mapNumbers.end() ? it->second : -1;
  }
  INDEX RegisterNumber_t(SQUAD sqNumber);
  // References by number; a number not defined yet is looked up when the text has ended.
  void AddTextFixup(void* pSlot, CDataType* pdtTarget, SQUAD sqNumber, FixupKind eKind, INDEX iLine);
  void AddTextOwnedFixup(void* pSlot, CDataType* pdtTarget, SQUAD sqNumber, INDEX iLine);
  // A pointer slot given "@n": what an owned slot held goes, and the slot waits for the fix-up.
  // A plain pointer to an object numbered before is stored now, as the fix-up would store it
  // (the context's AddPointerFixup: a target of another class is counted into the same
  // warning, a skipped one leaves null): the slot is in the cache now and far back by the
  // fix-up. Nothing else of the read writes such a slot (a member given twice is an error),
  // and a failed read deletes the objects that hold them.
  void SetPointerReference(const CSerialType& st, void* pSlot, bool bOwned, SQUAD sqNumber, INDEX iLine) {
    void*& p = *static_cast<void**>(pSlot);
    if (bOwned && p != nullptr) mdDelete(serFinal(st.st_pdtTarget, p));
    p = nullptr;
    if (bOwned) {
      AddTextOwnedFixup(pSlot, st.st_pdtTarget, sqNumber, iLine);
      return;
    }
    if (tr_bShortcuts && st.st_pdtTarget != nullptr) {
      const INDEX iObject = LookupNumber(sqNumber);
      if (iObject >= 0) {
        tr_ctx.AddPointerFixup(pSlot, st.st_pdtTarget, iObject);
        return;
      }
    }
    AddTextFixup(pSlot, st.st_pdtTarget, sqNumber, FUK_POINTER, iLine);
  }
  void ResolveDeferred_t();

  // Straight into the objects.
  void ReadValueDirect_t(const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth, INDEX ctSyntax);
  // Current token the type name of an object: the object, or null when it is skipped.
  CMetaPointer ReadObjectDirect_t(CDataType* pdtExpected, INDEX ctDepth, INDEX ctSyntax);
  // Current token "{": the levels of a made object or an embedded value.
  // The object comes as its two words: as one CMetaPointer argument it was put on the stack by
  // two 8-byte stores and copied into its record by one 16-byte load, which waited for them.
  void ReadLevelsDirect_t(CDataType* pdtObject, void* pObject, const CTypePlan& tp, INDEX ctDepth,
                          INDEX ctSyntax);
  // The current token a member's key: " = VALUE;" as the writer puts a number, a string
  // without escapes, null or a reference by number, stored and passed up to after the ";".
  // FALSE, with nothing moved or stored, for any other form.
  [[gnu::always_inline]] inline bool ReadValueLine_t(const CSerialType& st, void* pSlot, ULONG ulFlags,
                                                     INDEX ctSyntax);
  // The current token "level": " NAME VERSION {" as the writer puts it, with the index of its
  // level in tp (FindLevel's) and its version; FALSE, with nothing moved, otherwise. The
  // writer puts the levels in the plan's order: the name at iPosition is tried first.
  bool ReadLevelHeader(const CTypePlan& tp, size_t iPosition, INDEX& iLevel, SLONG& slVersion);
  bool ReadNumberArrayDirect_t(const CSerialType& st, void* pSlot);
  // The current token STAR or ARRY of an array of integers: " [", lines of plain decimal
  // integers (up to 18 digits, one space apart) and "]", as the writer puts them, read in one
  // pass and stored in the order and with the checks of the general way. FALSE, with nothing
  // moved, for any other form.
  bool ReadIntegerLines_t(const CSerialType& st, void* pSlot);
  // The next token when it is a plain decimal integer after spaces (the elements of an array
  // on one line), taken without the general tokenizer; FALSE, with nothing moved, otherwise.
  // Its value comes along when it has up to 18 digits (bValue).
  bool NextPlainInteger(SQUAD& sqValue, bool& bValue) {
    const char* pch = tr_pch;
    while (pch < tr_pchEnd && *pch == ' ') pch++;
    const char* pchStart = pch;
    const bool bNegative = pch < tr_pchEnd && *pch == '-';
    if (bNegative) pch++;
    const char* pchDigits = pch;
    UQUAD uq;
    pch = ScanDigits(pch, tr_pchEnd, uq);
    // Digits that end at a space or a bracket: anything else (a fraction, an exponent, a hex
    // prefix, a letter, the end of the text) is the general tokenizer's.
    if (pch == pchDigits || pch >= tr_pchEnd || !(HasClass(*pch, CHC_SPACE) || *pch == ']')) return false;
    bValue = pch - pchDigits <= 18;
    sqValue = bNegative ? -SQUAD(uq) : SQUAD(uq);
    tr_pch = pch;
    tr_tok.tt_eKind = TTK_INT;
    tr_tok.tt_iLine = tr_iLine;
    tr_tok.tt_sqOffset = pchStart - tr_pchBase;
    tr_tok.tt_str = std::string_view(pchStart, size_t(pch - pchStart));
    return true;
  }
  bool ReadBytesDirect_t(const CSerialType& st, void* pSlot);
  void ReadContainerDirect_t(const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth,
                             INDEX ctSyntax);
  // The value as a tree, read by the tree's rules.
  void ReadValueByTree_t(const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth, INDEX ctSyntax) {
    CTextNode tn;
    ParseValue_t(tn, ctSyntax, tr_ctOpenObjects);
    ReadValue_t(tn, st, pSlot, ulFlags, ctDepth);
  }
  void SkipValue_t(INDEX ctSyntax) {
    CTextNode tn;
    ParseValue_t(tn, ctSyntax, tr_ctOpenObjects);
  }

  // Parser.
  void ParseValue_t(CTextNode& tn, INDEX ctDepth, INDEX ctObjects);
  // The forms of ParseValue_t that start with a word, after the word.
  void ParseResource_t(CTextNode& tn);
  void ParseMeta_t(CTextNode& tn, INDEX ctDepth, INDEX ctObjects);
  void ParseArray_t(CTextNode& tn, const std::string& strName, INDEX ctDepth, INDEX ctObjects);
  void ParseObject_t(CTextNode& tn, const std::string& strName, INDEX ctDepth, INDEX ctObjects);
  void ParseNames_t(CTextNode& tn, const std::string& strName);
  void ParseLevels_t(std::vector<CTextLevel>& atl, INDEX ctDepth, INDEX ctObjects);

  // Objects from the tree.
  CMetaPointer MakeObject_t(CTextNode& tn, CDataType* pdtExpected, INDEX ctDepth);
  void ReadLevels_t(std::vector<CTextLevel>& atl, CMetaPointer mp, INDEX iNumber, SQUAD sqOffset,
                    INDEX ctDepth);
  void ReadMember_t(CTextMember& tm, const CMemberPlan& mp, UBYTE* pubObject, INDEX ctDepth);
  void ReadValue_t(CTextNode& tn, const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth);
  // The kinds of ReadValue_t that take more than a line.
  void ReadText_t(CTextNode& tn, const CSerialType& st, void* pSlot);
  void ReadEnum_t(CTextNode& tn, const CSerialType& st, void* pSlot);
  void ReadPointer_t(CTextNode& tn, const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth);
  void ReadMeta_t(CTextNode& tn, const CSerialType& st, void* pSlot);
  void ReadArray_t(CTextNode& tn, const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth);
  void ReadDynamicContainer_t(CTextNode& tn, const CSerialType& st, void* pSlot, ULONG ulFlags,
                              INDEX ctDepth);
  void ReadReference_t(CTextNode& tn, CDataType* pdtTarget, void* pSlot, FixupKind eKind, bool bResources);
  bool ReadNumber_t(CTextNode& tn, const CSerialType& st, void* pSlot);

  CMetaReadContext& tr_ctx;
  const char* tr_pchBase;
  const char* tr_pch;
  const char* tr_pchEnd;
  SQUAD tr_sqStreamBase;
  INDEX tr_iLine = 1;
  CTextToken tr_tok;
  std::string tr_strString;    // the bytes of the current string token
  std::string tr_strLastType;  // the type name of the last object and its type
  CDataType_Struct* tr_pdtsLastType = nullptr;
  CDataType* tr_pdtLastPlanned = nullptr;  // the type of the last object made and its plan
  const CTypePlan* tr_ptpLastPlanned = nullptr;
  // Whether a type derives from the class a slot holds, for the last pair asked.
  CDataType_Struct* tr_pdtsLastDerived = nullptr;
  CDataType* tr_pdtLastBase = nullptr;
  bool tr_bLastDerives = false;
  bool DerivesFrom(CDataType_Struct* pdts, CDataType* pdtBase) {
    if (pdts != tr_pdtsLastDerived || pdtBase != tr_pdtLastBase) {
      tr_bLastDerives = mdIsDerivedFrom(pdts, pdtBase);
      tr_pdtsLastDerived = pdts;
      tr_pdtLastBase = pdtBase;
    }
    return tr_bLastDerives;
  }
  std::vector<INDEX> tr_aiDenseNumbers;            // numbers below DENSE_NUMBERS (-1: none yet)
  std::unordered_map<SQUAD, INDEX> tr_mapNumbers;  // the others
  INDEX tr_ctNumbers = 0;
  struct CDeferredReference {
    size_t dr_iFixup;  // into the context's pending fix-ups; SIZE_MAX: only checked
    SQUAD dr_sqNumber;
    INDEX dr_iLine;
  };
  std::vector<CDeferredReference> tr_adrDeferred;
  // Number tokens of an array, kept between uses.
  struct CNumberText {
    const char* nt_pch;
    UWORD nt_ct;
    bool nt_bFloat;
    bool nt_bValue;  // nt_sqValue holds the integer the text spells
    INDEX nt_iLine;
    SQUAD nt_sqValue;
  };
  std::vector<CNumberText> tr_antScratch;
  std::vector<SQUAD> tr_asqScratch;
  std::vector<UBYTE> tr_aubScratch;
  INDEX tr_ctBegun = 0;          // one past the highest internal index of an object begun
  INDEX tr_iCurrentObject = -1;  // internal index of the innermost object being read
  INDEX tr_ctOpenObjects = 0;    // objects whose levels are being read (256 at most)

  struct CHookedObject {
    std::vector<CTextLevel>* ho_patl;
    const CTypePlan* ho_ptp;
    UBYTE* ho_pubObject;
    INDEX ho_ctDepth;
  };
  CHookedObject* tr_phoCurrent = nullptr;
  CTextMember* FindStored(CHookedObject& ho, CDataType* pdtLevel, const char* strID);

  std::unique_ptr<CLearnedStep[]> tr_alsLearned;  // made at the first line end learned
  CLearnedStep* tr_plsLearned = nullptr;          // the same
  // The step AdvanceLineAt_t took or learned last (null when it learned none).
  CLearnedStep* tr_plsTaken = nullptr;
  INDEX tr_ctLearnedLines = 0;  // line ends crossed by learned bytes
  // Plain pointers to objects read before are stored as they are read, and the writer's empty
  // containers are taken at once (with the learned line ends: tests compare the reader with and
  // without them).
  const bool tr_bShortcuts = ser_bLearnTextLines;
};

// ---- Tokenizer ----

void CTextReader::SkipSpaceSlow_t() {
  // Mostly the rest of a member's line ("  // name"), its line end and the next line's
  // indentation: runs of spaces are crossed eight bytes a step, a comment in one memchr.
  const char* pch = tr_pch;
  INDEX iLine = tr_iLine;
  for (;;) {
    while (tr_pchEnd - pch >= 8) {
      UQUAD uq;
      memcpy(&uq, pch, 8);
      const UQUAD uqOther = uq ^ 0x2020202020202020ull;
      if (uqOther != 0) {
        pch += __builtin_ctzll(uqOther) >> 3;  // little-endian: the lowest byte comes first
        break;
      }
      pch += 8;
    }
    if (pch >= tr_pchEnd) break;
    const char ch = *pch;
    if (ch == '\n') {
      iLine++;
      pch++;
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == '\r') {
      pch++;
      continue;
    }
    if (ch != '/' || tr_pchEnd - pch < 2) break;
    if (pch[1] == '/') {
      // A line comment: on past its line feed at once.
      const void* pvLineFeed = memchr(pch + 2, '\n', size_t(tr_pchEnd - pch - 2));
      if (pvLineFeed == nullptr) {
        pch = tr_pchEnd;
        break;
      }
      pch = static_cast<const char*>(pvLineFeed) + 1;
      iLine++;
      continue;
    }
    if (pch[1] != '*') break;
    const INDEX iStart = iLine;
    pch += 2;
    while (pch < tr_pchEnd && !(tr_pchEnd - pch >= 2 && pch[0] == '*' && pch[1] == '/')) {
      if (*pch == '\n') iLine++;
      pch++;
    }
    if (pch >= tr_pchEnd) {
      tr_pch = pch;
      tr_iLine = iLine;
      Error_t("unterminated comment", iStart);
    }
    pch += 2;
  }
  tr_pch = pch;
  tr_iLine = iLine;
}

void CTextReader::AdvanceLine_t() {
  const char* pch = tr_pch;
  const char* const pchEnd = tr_pchEnd;
  INDEX iLine = tr_iLine;
  if (pchEnd - pch >= 4 && pch[0] == ' ' && pch[1] == ' ' && pch[2] == '/' && pch[3] == '/') {
    // A member's name: short, so its line feed is looked for eight bytes a step inline (a
    // call of memchr costs more in time on these than the scan).
    pch += 4;
    for (;;) {
      if (pchEnd - pch < 8) {
        while (pch < pchEnd && *pch != '\n') pch++;
        break;
      }
      UQUAD uq;
      memcpy(&uq, pch, 8);
      const UQUAD uqHit = BytesEqual(uq, '\n');
      if (uqHit != 0) {
        pch += __builtin_ctzll(uqHit) >> 3;
        break;
      }
      pch += 8;
    }
    if (pch >= pchEnd) {
      tr_pch = pchEnd;
      Advance_t();
      return;
    }
    pch++;
    iLine++;
  } else if (pch < pchEnd && *pch == '\n') {
    pch++;
    iLine++;
  } else {
    Advance_t();
    return;
  }
  pch = SkipSpaceRun(pch, pchEnd);
  tr_pch = pch;
  tr_iLine = iLine;
  if (pch < pchEnd) {
    const char ch = *pch;
    if (HasClass(ch, CHC_DIGIT)) {
      // A key: digits that end at a space are the whole number token.
      const char* pchKey = pch + 1;
      while (pchKey < pchEnd && HasClass(*pchKey, CHC_DIGIT)) pchKey++;
      if (pchKey < pchEnd && *pchKey == ' ') {
        tr_tok.tt_eKind = TTK_INT;
        tr_tok.tt_iLine = iLine;
        tr_tok.tt_sqOffset = pch - tr_pchBase;
        tr_tok.tt_str = std::string_view(pch, size_t(pchKey - pch));
        tr_pch = pchKey;
        return;
      }
    } else if (ch == '}') {
      SetPunctToken('}', pch, iLine);
      tr_pch = pch + 1;
      return;
    } else if (IsNameStart(ch)) {
      // "level" and type names; "nan" and "inf" are numbers.
      const char* pchName = pch + 1;
      while (pchName < pchEnd && IsNameChar(*pchName)) pchName++;
      const std::string_view str(pch, size_t(pchName - pch));
      if (!IsNumberWord(str.data(), str.size())) {
        tr_tok.tt_eKind = TTK_NAME;
        tr_tok.tt_iLine = iLine;
        tr_tok.tt_sqOffset = pch - tr_pchBase;
        tr_tok.tt_str = str;
        tr_pch = pchName;
        return;
      }
    }
  }
  Advance_t();
}

void CTextReader::AdvanceLineLearning_t(const void* pPlace, size_t iSlot) {
  const char* const pch = tr_pch;
  const INDEX iLine = tr_iLine;
  tr_plsTaken = nullptr;
  AdvanceLine_t();
  if (!ser_bLearnTextLines) return;
  // Names, numbers and punctuation end where the tokenizer ended them whatever follows the
  // byte after them; strings and the end of the text are not learned.
  const TextTokenKind eKind = tr_tok.tt_eKind;
  if (eKind != TTK_NAME && eKind != TTK_INT && eKind != TTK_PUNCT) return;
  const size_t ctPassed = size_t(tr_pch - pch);
  CLearnedStep* pls = Learn(pPlace, iSlot, pch, ctPassed + (eKind == TTK_PUNCT ? 0 : 1));
  if (pls == nullptr) return;
  pls->ls_ctLines = tr_iLine - iLine;
  tr_plsTaken = pls;
}

CLearnedStep* CTextReader::Learn(const void* pPlace, size_t iSlot, const char* pch, size_t ctBytes) {
  if (ctBytes > LEARNED_BYTES || ctBytes > size_t(tr_pchEnd - pch)) return nullptr;
  if (tr_plsLearned == nullptr) {
    tr_alsLearned.reset(new CLearnedStep[LEARNED_STEPS]);
    tr_plsLearned = tr_alsLearned.get();
  }
  const size_t iHome = LearnedStepIndex(pPlace, iSlot);
  CLearnedStep* pls = &tr_plsLearned[iHome];
  if ((pls->ls_pPlace != nullptr || ser_bLearnedPlacesCollide) && !pls->IsOf(pPlace, iSlot)) {
    CLearnedStep& lsAway = tr_plsLearned[iHome ^ LEARNED_OTHER];
    if (lsAway.ls_pPlace == nullptr || lsAway.IsOf(pPlace, iSlot)) pls = &lsAway;
  }
  CLearnedStep& ls = *pls;
  if (ls.ls_ctLearned >= LEARNED_TIMES) return nullptr;
  ls.ls_ctLearned++;
  ls.ls_pPlace = pPlace;
  ls.ls_iSlot = iSlot;
  ls.ls_ctLines = 0;
  ls.ls_ctBytes = UBYTE(ctBytes);
  ls.ls_ctChunks = UBYTE((ctBytes + 15) / 16);
  ls.ls_uwLastMask = UWORD((1u << (ctBytes - 16 * (ls.ls_ctChunks - 1))) - 1);
  ls.ls_ctPassed = UBYTE(tr_pch - pch);
  ls.ls_iToken = UBYTE(tr_pchBase + tr_tok.tt_sqOffset - pch);
  ls.ls_ctToken = UBYTE(tr_tok.tt_str.size());
  ls.ls_eKind = tr_tok.tt_eKind;
  ls.ls_chPunct = tr_tok.tt_chPunct;
  ls.ls_iLevel = -1;
  ls.ls_slVersion = 0;
  ls.ls_bMember = false;
  ls.ls_pmp = nullptr;
  memcpy(ls.ls_ach, pch, ctBytes);
  return &ls;
}

void CTextReader::ReadString_t(std::string& str) {
  tr_pch++;  // the opening quote
  str.clear();
  for (;;) {
    // The bytes up to the next quote, backslash or line feed go in as one span.
    const char* pchSpan = tr_pch;
    const char* pch = FindStringStop(pchSpan, tr_pchEnd);
    str.append(pchSpan, size_t(pch - pchSpan));
    tr_pch = pch;
    if (tr_pch >= tr_pchEnd) Error_t("unterminated string", tr_iLine);
    const char ch = *tr_pch++;
    if (ch == '"') return;
    if (ch == '\n') Error_t("line feed inside a string", tr_iLine);
    // A backslash.
    if (tr_pch >= tr_pchEnd) Error_t("unterminated string", tr_iLine);
    const char chEscape = *tr_pch++;
    switch (chEscape) {
      case '"':
        str += '"';
        break;
      case '\\':
        str += '\\';
        break;
      case 'n':
        str += '\n';
        break;
      case 'r':
        str += '\r';
        break;
      case 't':
        str += '\t';
        break;
      case 'x': {
        if (tr_pchEnd - tr_pch < 2 || HexValue(tr_pch[0]) < 0 || HexValue(tr_pch[1]) < 0) {
          Error_t("bad \\x escape", tr_iLine);
        }
        str += char(HexValue(tr_pch[0]) * 16 + HexValue(tr_pch[1]));
        tr_pch += 2;
        break;
      }
      case 'u': {
        ULONG ul = 0;
        for (INDEX i = 0; i < 4; i++) {
          if (tr_pch >= tr_pchEnd || HexValue(*tr_pch) < 0) Error_t("bad \\u escape", tr_iLine);
          ul = ul * 16 + ULONG(HexValue(*tr_pch++));
        }
        AppendUTF8(str, ul);
        break;
      }
      default:
        Error_t(strPrintF("unknown escape \\%1", CString(&chEscape, 1)).c_str(), tr_iLine);
    }
  }
}

void CTextReader::ReadNumber_t() {
  const char* pchStart = tr_pch;
  if (*tr_pch == '-') tr_pch++;
  bool bFloat = false;
  if (tr_pchEnd - tr_pch >= 2 && tr_pch[0] == '0' && (tr_pch[1] == 'x' || tr_pch[1] == 'X')) {
    tr_pch += 2;
    while (tr_pch < tr_pchEnd && HexValue(*tr_pch) >= 0) tr_pch++;
  } else {
    tr_pch = SkipDigits(tr_pch, tr_pchEnd);
    if (tr_pch < tr_pchEnd && *tr_pch == '.') {
      bFloat = true;
      tr_pch++;
      tr_pch = SkipDigits(tr_pch, tr_pchEnd);
    }
    if (tr_pch < tr_pchEnd && (*tr_pch == 'e' || *tr_pch == 'E')) {
      bFloat = true;
      tr_pch++;
      if (tr_pch < tr_pchEnd && (*tr_pch == '+' || *tr_pch == '-')) tr_pch++;
      while (tr_pch < tr_pchEnd && *tr_pch >= '0' && *tr_pch <= '9') tr_pch++;
    }
  }
  if (tr_pch < tr_pchEnd && (IsNameChar(*tr_pch) || *tr_pch == '.')) Error_t("bad number", tr_iLine);
  tr_tok.tt_eKind = bFloat ? TTK_FLOAT : TTK_INT;
  tr_tok.tt_str = std::string_view(pchStart, size_t(tr_pch - pchStart));
}

void CTextReader::Advance_t() {
  SkipSpace_t();
  tr_tok.tt_iLine = tr_iLine;
  tr_tok.tt_sqOffset = tr_pch - tr_pchBase;
  tr_tok.tt_str = std::string_view();
  if (tr_pch >= tr_pchEnd) {
    tr_tok.tt_eKind = TTK_END;
    return;
  }
  const char ch = *tr_pch;
  // The most frequent tokens first: punctuation, then numbers.
  if (HasClass(ch, CHC_PUNCT)) {
    tr_tok.tt_eKind = TTK_PUNCT;
    tr_tok.tt_chPunct = ch;
    tr_pch++;
    return;
  }
  if (HasClass(ch, CHC_DIGIT)) {
    ReadNumber_t();
    return;
  }
  AdvanceOther_t(ch);
}

// Kept apart from the frequent tokens above, so that they get by without the registers and
// the stack these need.
void CTextReader::AdvanceOther_t(char ch) {
  if (ch == '"') {
    tr_tok.tt_eKind = TTK_STRING;
    ReadString_t(tr_strString);
    tr_tok.tt_str = tr_strString;
    return;
  }
  const bool bMinusName = ch == '-' && tr_pchEnd - tr_pch >= 2 && IsNameStart(tr_pch[1]);
  if (IsNameStart(ch) || bMinusName) {
    const char* pchStart = tr_pch;
    // Scanned in a local pointer: stores through a char pointer could change a member one.
    const char* pch = pchStart + 1;
    while (tr_pchEnd - pch >= 4 && IsNameChar(pch[0]) && IsNameChar(pch[1]) && IsNameChar(pch[2]) &&
           IsNameChar(pch[3]))
      pch += 4;
    while (pch < tr_pchEnd && IsNameChar(*pch)) pch++;
    tr_pch = pch;
    tr_tok.tt_str = std::string_view(pchStart, size_t(tr_pch - pchStart));
    const std::string_view str = tr_tok.tt_str;
    const bool bNan = str == "nan" || str == "-nan";
    if (bNan || str == "inf" || str == "-inf") {
      tr_tok.tt_eKind = TTK_FLOAT;
      // A NaN with a payload carries its bits: nan(0x7fc00001).
      if (bNan && tr_pch < tr_pchEnd && *tr_pch == '(') {
        const char* pchClose = tr_pch;
        while (pchClose < tr_pchEnd && *pchClose != ')' && *pchClose != '\n') pchClose++;
        if (pchClose >= tr_pchEnd || *pchClose != ')') Error_t("bad nan", tr_iLine);
        tr_tok.tt_str = std::string_view(pchStart, size_t(pchClose + 1 - pchStart));
        tr_pch = pchClose + 1;
      }
      return;
    }
    if (bMinusName) Error_t("bad number", tr_iLine);
    tr_tok.tt_eKind = TTK_NAME;
    return;
  }
  if (ch == '-') {
    ReadNumber_t();
    return;
  }
  Error_t(strPrintF("unexpected character 0x%1", strArg(ULONG(UBYTE(ch)), "02X")).c_str(), tr_iLine);
}

void CTextReader::ReadHexBytes_t(std::vector<UBYTE>& aub) {
  // The current token is "[", and the hexadecimal digits follow it directly. The bytes gather
  // in a block that is appended when it is full and at the "]".
  UBYTE aubRun[256];
  size_t ctRun = 0;
  // The writer's line feed after the "[" and the indentation of the first line.
  if (tr_pch < tr_pchEnd && *tr_pch == '\n') {
    tr_iLine++;
    tr_pch = SkipSpaceRun(tr_pch + 1, tr_pchEnd);
  }
  for (;;) {
    SkipSpace_t();
    if (tr_pch >= tr_pchEnd) Error_t("unterminated bytes", tr_iLine);
    if (*tr_pch == ']') {
      aub.insert(aub.end(), aubRun, aubRun + ctRun);
      tr_pch++;
      AdvanceTight_t();
      return;
    }
    if (tr_pchEnd - tr_pch < 2 || HexValue(tr_pch[0]) < 0 || HexValue(tr_pch[1]) < 0) {
      Error_t("bad hexadecimal bytes", tr_iLine);
    }
    // A run of digit pairs (a line of them) at once, and the lines after it that start with a
    // pair (what the checks above would pass).
    const char* pch = tr_pch;
    for (;;) {
#if defined(__SSE2__)
      // Thirty-two digits (sixteen bytes) a step while they are all digits, sixteen (eight
      // bytes) where fewer are left or the second sixteen are not all digits; the table below
      // takes what is left, and all of a run where SSE2 is missing.
      bool bStopped = false;  // the sixteen bytes at pch are not all digits
      while (tr_pchEnd - pch >= 32) {
        int iValid;
        const __m128i vPairs0 = HexPairs16(pch, iValid);
        if (iValid != 0xFFFF) {
          bStopped = true;
          break;
        }
        if (ctRun + 16 > sizeof(aubRun)) {
          aub.insert(aub.end(), aubRun, aubRun + ctRun);
          ctRun = 0;
        }
        const __m128i vPairs1 = HexPairs16(pch + 16, iValid);
        if (iValid != 0xFFFF) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(aubRun + ctRun), _mm_packus_epi16(vPairs0, vPairs0));
          ctRun += 8;
          pch += 16;
          bStopped = true;
          break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aubRun + ctRun), _mm_packus_epi16(vPairs0, vPairs1));
        ctRun += 16;
        pch += 32;
      }
      while (!bStopped && tr_pchEnd - pch >= 16) {
        UQUAD uqBytes;
        if (!DecodeHex16(pch, uqBytes)) break;
        if (ctRun + 8 > sizeof(aubRun)) {
          aub.insert(aub.end(), aubRun, aubRun + ctRun);
          ctRun = 0;
        }
        memcpy(aubRun + ctRun, &uqBytes, 8);
        ctRun += 8;
        pch += 16;
      }
#endif
      // Eight digits (four bytes) a step while they are all digits, then pair by pair; each
      // pair is one look-up. Not tried at the writer's line end.
      if (pch < tr_pchEnd && *pch != '\n') {
        while (tr_pchEnd - pch >= 8) {
          const int i0 = HexPairValue(pch), i1 = HexPairValue(pch + 2), i2 = HexPairValue(pch + 4),
                    i3 = HexPairValue(pch + 6);
          if ((i0 | i1 | i2 | i3) < 0) break;
          if (ctRun + 4 > sizeof(aubRun)) {
            aub.insert(aub.end(), aubRun, aubRun + ctRun);
            ctRun = 0;
          }
          aubRun[ctRun] = UBYTE(i0);
          aubRun[ctRun + 1] = UBYTE(i1);
          aubRun[ctRun + 2] = UBYTE(i2);
          aubRun[ctRun + 3] = UBYTE(i3);
          ctRun += 4;
          pch += 8;
        }
        while (tr_pchEnd - pch >= 2) {
          const int iPair = HexPairValue(pch);
          if (iPair < 0) break;
          // The steps above may leave the block exactly full: it is emptied before a write.
          if (ctRun == sizeof(aubRun)) {
            aub.insert(aub.end(), aubRun, aubRun + ctRun);
            ctRun = 0;
          }
          aubRun[ctRun++] = UBYTE(iPair);
          pch += 2;
        }
      }
      // The writer's line end and the next line's indentation.
      if (pch < tr_pchEnd && *pch == '\n') {
        tr_iLine++;
        pch = SkipSpaceRun(pch + 1, tr_pchEnd);
        if (tr_pchEnd - pch >= 2 && HexValue(pch[0]) >= 0 && HexValue(pch[1]) >= 0) continue;
      }
      break;
    }
    tr_pch = pch;
  }
}

SQUAD CTextReader::ParseInteger_t(const char* pchText, size_t ctText, INDEX iLine) const {
  const char* pch = pchText;
  const char* pchEnd = pchText + ctText;
  auto OutOfRange = [&]() {
    Error_t(strPrintF("number %1 out of range", std::string(pchText, ctText).c_str()).c_str(), iLine);
  };
  const bool bNegative = pch < pchEnd && *pch == '-';
  if (bNegative) pch++;
  int iBase = 10;
  if (pchEnd - pch >= 2 && pch[0] == '0' && (pch[1] == 'x' || pch[1] == 'X')) {
    iBase = 16;
    pch += 2;
  }
  if (pch >= pchEnd) Error_t("bad number", iLine);
  // Up to 18 decimal digits cannot overflow: summed inline.
  if (iBase == 10 && pchEnd - pch <= 18) {
    SQUAD sq = 0;
    for (const char* pchDigit = pch; pchDigit < pchEnd; pchDigit++) {
      const unsigned uDigit = unsigned(UBYTE(*pchDigit)) - '0';
      if (uDigit > 9) OutOfRange();
      sq = sq * 10 + SQUAD(uDigit);
    }
    return bNegative ? -sq : sq;
  }
  // Digits only: no sign, space or prefix may follow (std::from_chars knows no locale).
  unsigned long long ull = 0;
  const std::from_chars_result res = std::from_chars(pch, pchEnd, ull, iBase);
  if (res.ec != std::errc() || res.ptr != pchEnd) OutOfRange();
  if (!bNegative) {
    if (ull > 0x7FFFFFFFFFFFFFFFull) OutOfRange();
    return SQUAD(ull);
  }
  if (ull > 0x8000000000000000ull) OutOfRange();
  return ull == 0x8000000000000000ull ? SQUAD(-0x7FFFFFFFFFFFFFFFll - 1) : -SQUAD(ull);
}

bool CTextReader::ConvertNumber_t(const char* pch, size_t ct, bool bFloatToken, const CSerialType& st,
                                  void* pSlot, INDEX iLine) const {
  const std::string_view sv(pch, ct);
  if (st.st_eNumber == SN_FLOAT || st.st_eNumber == SN_DOUBLE) {
    const bool bDouble = st.st_eNumber == SN_DOUBLE;
    if (ConvertPlainDecimal(pch, ct, bDouble, pSlot)) return true;
    if (sv.substr(0, 4) == "nan(" || sv.substr(0, 5) == "-nan(") {
      const size_t iOpen = sv.find('(');
      const SQUAD sqBits = ParseInteger_t(pch + iOpen + 1, ct - iOpen - 2, iLine);
      if (bDouble) {
        memcpy(pSlot, &sqBits, 8);
      } else {
        if (sqBits < 0 || sqBits > 0xFFFFFFFFll) Error_t("bad nan", iLine);
        const ULONG ul = ULONG(sqBits);
        memcpy(pSlot, &ul, 4);
      }
      return true;
    }
    if (sv == "nan" || sv == "-nan") {
      const bool bNegative = sv[0] == '-';
      if (bDouble) {
        const UQUAD uq = bNegative ? 0xFFF8000000000000ull : 0x7FF8000000000000ull;
        memcpy(pSlot, &uq, 8);
      } else {
        const ULONG ul = bNegative ? 0xFFC00000u : 0x7FC00000u;
        memcpy(pSlot, &ul, 4);
      }
      return true;
    }
    if (!bFloatToken && ct > 2 && (sv[1] == 'x' || sv[2] == 'x')) {
      Error_t("hexadecimal number for a float", iLine);
    }
    // Correctly rounded without locale; what it leaves to the C library (values out of range,
    // which that rounds to infinity or zero) goes there.
    std::from_chars_result res;
    if (bDouble) {
      DOUBLE d = 0.0;
      res = std::from_chars(pch, pch + ct, d);
      if (res.ec == std::errc()) memcpy(pSlot, &d, sizeof(d));
    } else {
      res = std::from_chars(pch, pch + ct, *static_cast<FLOAT*>(pSlot));
    }
    if (res.ec == std::errc() && res.ptr == pch + ct) return true;
    const std::string str(pch, ct);
    char* pchEnd = nullptr;
    if (bDouble) {
      const DOUBLE d = strtod(str.c_str(), &pchEnd);
      memcpy(pSlot, &d, sizeof(d));
    } else {
      *static_cast<FLOAT*>(pSlot) = strtof(str.c_str(), &pchEnd);
    }
    if (pchEnd == nullptr || *pchEnd != 0) Error_t(strPrintF("bad number %1", str.c_str()).c_str(), iLine);
    return true;
  }
  if (bFloatToken) return false;
  StoreInteger_t(ParseInteger_t(pch, ct, iLine), pch, ct, st, pSlot, iLine);
  return true;
}

void CTextReader::StoreInteger_t(SQUAD sq, const char* pch, size_t ct, const CSerialType& st, void* pSlot,
                                 INDEX iLine) const {
  SQUAD sqMin = 0, sqMax = 0;
  IntegerRange(st.st_eNumber, sqMin, sqMax);
  if (sq < sqMin || sq > sqMax) {
    Error_t(strPrintF("number %1 out of range", std::string(pch, ct).c_str()).c_str(), iLine);
  }
  PutInteger(sq, st.st_eNumber, pSlot);
}

char CTextReader::PeekChar() const {
  const char* pch = tr_pch;
  for (;;) {
    while (pch < tr_pchEnd && (*pch == ' ' || *pch == '\t' || *pch == '\r' || *pch == '\n')) pch++;
    if (tr_pchEnd - pch >= 2 && pch[0] == '/' && pch[1] == '/') {
      while (pch < tr_pchEnd && *pch != '\n') pch++;
      continue;
    }
    if (tr_pchEnd - pch >= 2 && pch[0] == '/' && pch[1] == '*') {
      pch += 2;
      while (pch < tr_pchEnd && !(tr_pchEnd - pch >= 2 && pch[0] == '*' && pch[1] == '/')) pch++;
      if (pch >= tr_pchEnd) return 0;
      pch += 2;
      continue;
    }
    return pch < tr_pchEnd ? *pch : 0;
  }
}

// Written files number their objects 0, 1, 2...: those numbers are looked up in a vector.
constexpr SQUAD DENSE_NUMBERS = SQUAD(1) << 20;

INDEX CTextReader::RegisterNumber_t(SQUAD sqNumber) {
  if (sqNumber < 0) Error_t("negative object number");
  if (LookupNumber(sqNumber) >= 0) Error_t(strPrintF("object #%1 defined twice", sqNumber).c_str());
  const INDEX iIndex = tr_ctNumbers++;
  if (sqNumber < DENSE_NUMBERS) {
    if (size_t(sqNumber) >= tr_aiDenseNumbers.size()) {
      size_t ctNew = tr_aiDenseNumbers.size() < 1024 ? 1024 : tr_aiDenseNumbers.size() * 2;
      while (ctNew <= size_t(sqNumber)) ctNew *= 2;
      tr_aiDenseNumbers.resize(ctNew, -1);
    }
    tr_aiDenseNumbers[size_t(sqNumber)] = iIndex;
  } else {
    tr_mapNumbers.emplace(sqNumber, iIndex);
  }
  tr_ctx.rc_ampObjects.push_back(CMetaPointer());
  return iIndex;
}

void CTextReader::AddTextFixup(void* pSlot, CDataType* pdtTarget, SQUAD sqNumber, FixupKind eKind,
                               INDEX iLine) {
  const INDEX iObject = LookupNumber(sqNumber);
  if (pdtTarget == nullptr && eKind != FUK_ENTRY) {
    // Nothing to store, but the number must name an object of the file.
    if (iObject < 0) tr_adrDeferred.push_back(CDeferredReference{SIZE_MAX, sqNumber, iLine});
    return;
  }
  tr_ctx.AddFixup(pSlot, pdtTarget, iObject, eKind, iLine);
  if (iObject < 0)
    tr_adrDeferred.push_back(CDeferredReference{tr_ctx.rc_afuPending.size() - 1, sqNumber, iLine});
}

void CTextReader::AddTextOwnedFixup(void* pSlot, CDataType* pdtTarget, SQUAD sqNumber, INDEX iLine) {
  // An object not defined yet is not open around the slot: the fix-up refuses it.
  const INDEX iObject = LookupNumber(sqNumber);
  tr_ctx.AddOwnedFixup(pSlot, pdtTarget, iObject, tr_iCurrentObject, tr_ctBegun, iLine);
  if (iObject < 0)
    tr_adrDeferred.push_back(CDeferredReference{tr_ctx.rc_afuPending.size() - 1, sqNumber, iLine});
}

void CTextReader::ResolveDeferred_t() {
  for (const CDeferredReference& dr : tr_adrDeferred) {
    const INDEX iObject = LookupNumber(dr.dr_sqNumber);
    if (iObject < 0) {
      Error_t(strPrintF("reference to undefined object @%1", dr.dr_sqNumber).c_str(), dr.dr_iLine);
    }
    if (dr.dr_iFixup != SIZE_MAX) tr_ctx.rc_afuPending[dr.dr_iFixup].fu_iObject = iObject;
  }
  tr_adrDeferred.clear();
}

// ---- Parser ----

void CTextReader::ParseLevels_t(std::vector<CTextLevel>& atl, INDEX ctDepth, INDEX ctObjects) {
  // The current token is "{".
  Advance_t();
  while (!IsPunct('}')) {
    if (!IsName("level")) Error_t("\"level\" or \"}\" expected");
    CTextLevel tl;
    tl.tl_iLine = tr_tok.tt_iLine;
    Advance_t();
    if (tr_tok.tt_eKind != TTK_NAME) Error_t("class name expected");
    tl.tl_strClass = tr_tok.tt_str;
    Advance_t();
    if (tr_tok.tt_eKind != TTK_INT) Error_t("class version expected");
    const SQUAD sqVersion = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
    if (sqVersion < -0x7FFFFFFFll - 1 || sqVersion > 0x7FFFFFFF) Error_t("class version out of range");
    tl.tl_slVersion = SLONG(sqVersion);
    Advance_t();
    Expect_t('{');
    while (!IsPunct('}')) {
      CTextMember tm;
      tm.tm_iLine = tr_tok.tt_iLine;
      if (tr_tok.tt_eKind == TTK_INT || tr_tok.tt_eKind == TTK_STRING) {
        tm.tm_strKey = tr_tok.tt_str;
      } else {
        Error_t("member id expected");
      }
      Advance_t();
      Expect_t('=');
      ParseValue_t(tm.tm_tn, ctDepth + 1, ctObjects);
      Expect_t(';');
      tl.tl_atm.push_back(std::move(tm));
    }
    Advance_t();
    atl.push_back(std::move(tl));
  }
  Advance_t();
}

void CTextReader::ParseValue_t(CTextNode& tn, INDEX ctDepth, INDEX ctObjects) {
  if (ctDepth > MAX_SYNTAX_DEPTH) Error_t("values nest too deep");
  tn.tn_iLine = tr_tok.tt_iLine;
  tn.tn_sqOffset = tr_tok.tt_sqOffset;
  switch (tr_tok.tt_eKind) {
    case TTK_INT:
      tn.tn_eKind = TNK_INT;
      tn.tn_str = tr_tok.tt_str;
      Advance_t();
      return;
    case TTK_FLOAT:
      tn.tn_eKind = TNK_FLOAT;
      tn.tn_str = tr_tok.tt_str;
      Advance_t();
      return;
    case TTK_STRING:
      tn.tn_eKind = TNK_STRING;
      tn.tn_str = tr_tok.tt_str;
      Advance_t();
      return;
    case TTK_END:
      Error_t("value expected");
    case TTK_PUNCT:
      if (IsPunct('@')) {
        Advance_t();
        if (tr_tok.tt_eKind != TTK_INT) Error_t("object number expected");
        tn.tn_eKind = TNK_REF;
        tn.tn_sqNumber = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
        Advance_t();
        return;
      }
      if (IsPunct('{')) {
        tn.tn_eKind = TNK_BODY;
        ParseLevels_t(tn.Extra().te_atl, ctDepth + 1, ctObjects);
        return;
      }
      Error_t("value expected");
    case TTK_NAME:
      break;
  }
  const std::string strName(tr_tok.tt_str);
  Advance_t();
  if (strName == "null") {
    tn.tn_eKind = TNK_NULL;
    return;
  }
  if (strName == "ident") {
    if (tr_tok.tt_eKind != TTK_STRING) Error_t("identifier text expected");
    tn.tn_eKind = TNK_IDENT;
    tn.tn_str = tr_tok.tt_str;
    Advance_t();
    return;
  }
  if (strName == "res") {
    ParseResource_t(tn);
  } else if (strName == "meta") {
    ParseMeta_t(tn, ctDepth, ctObjects);
  } else if (strName == "STAR" || strName == "ARRY" || strName == "DCTR") {
    ParseArray_t(tn, strName, ctDepth, ctObjects);
  } else if (strName == "bytes") {
    tn.tn_eKind = TNK_BYTES;
    if (!IsPunct('[')) Error_t("\"[\" expected");
    ReadHexBytes_t(tn.Extra().te_aub);
  } else if (IsPunct('#')) {
    ParseObject_t(tn, strName, ctDepth, ctObjects);
  } else {
    ParseNames_t(tn, strName);
  }
}

// res("<file>", <id>, "<name>")
void CTextReader::ParseResource_t(CTextNode& tn) {
  tn.tn_eKind = TNK_RES;
  Expect_t('(');
  if (tr_tok.tt_eKind != TTK_STRING) Error_t("file name expected");
  tn.tn_str = tr_tok.tt_str;
  Advance_t();
  Expect_t(',');
  if (tr_tok.tt_eKind != TTK_INT) Error_t("resource id expected");
  const SQUAD sqID = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
  if (sqID < -0x7FFFFFFFll - 1 || sqID > 0x7FFFFFFF) Error_t("resource id out of range");
  tn.tn_sqNumber = sqID;
  Advance_t();
  Expect_t(',');
  if (tr_tok.tt_eKind != TTK_STRING) Error_t("resource name expected");
  tn.Extra().te_strName = tr_tok.tt_str;
  Advance_t();
  Expect_t(')');
}

// meta "<type>" <reference>
void CTextReader::ParseMeta_t(CTextNode& tn, INDEX ctDepth, INDEX ctObjects) {
  if (tr_tok.tt_eKind != TTK_STRING) Error_t("type name expected");
  tn.tn_eKind = TNK_META;
  tn.tn_str = tr_tok.tt_str;
  Advance_t();
  tn.Extra().te_atn.emplace_back();
  ParseValue_t(tn.Extra().te_atn.back(), ctDepth + 1, ctObjects);
  const TextNodeKind eRef = tn.Extra().te_atn.back().tn_eKind;
  if (eRef != TNK_REF && eRef != TNK_NULL && eRef != TNK_RES) Error_t("reference expected", tn.tn_iLine);
}

// STAR|ARRY|DCTR [ value* ]
void CTextReader::ParseArray_t(CTextNode& tn, const std::string& strName, INDEX ctDepth, INDEX ctObjects) {
  tn.tn_eKind = TNK_ARRAY;
  tn.tn_str = strName;
  Expect_t('[');
  std::vector<CTextNode>& atn = tn.Extra().te_atn;
  while (!IsPunct(']')) {
    atn.emplace_back();
    ParseValue_t(atn.back(), ctDepth + 1, ctObjects);
  }
  Advance_t();
}

// An object: TYPENAME #n { level* }.
void CTextReader::ParseObject_t(CTextNode& tn, const std::string& strName, INDEX ctDepth, INDEX ctObjects) {
  if (ctObjects >= MD_MAX_NESTING) Error_t("objects nest deeper than 256");
  Advance_t();
  if (tr_tok.tt_eKind != TTK_INT) Error_t("object number expected");
  const SQUAD sqNumber = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
  tn.tn_eKind = TNK_OBJECT;
  tn.tn_str = strName;
  tn.tn_sqNumber = RegisterNumber_t(sqNumber);
  Advance_t();
  if (!IsPunct('{')) Error_t("\"{\" expected");
  tn.tn_sqOffset = tr_tok.tt_sqOffset;
  ParseLevels_t(tn.Extra().te_atl, ctDepth + 1, ctObjects + 1);
}

// Enumeration entries: NAME ( "|" NAME )*.
void CTextReader::ParseNames_t(CTextNode& tn, const std::string& strName) {
  tn.tn_eKind = TNK_NAMES;
  tn.Extra().te_astrNames.push_back(strName);
  while (IsPunct('|')) {
    Advance_t();
    if (tr_tok.tt_eKind != TTK_NAME) Error_t("entry name expected");
    tn.Extra().te_astrNames.emplace_back(tr_tok.tt_str);
    Advance_t();
  }
}

// ---- Objects from the tree ----

void CTextReader::ReadFile_t(std::vector<CResourceEntry>& aEntries) {
  Advance_t();
  if (!IsName("DRVT")) Error_t("\"DRVT\" expected");
  Advance_t();
  if (tr_tok.tt_eKind != TTK_INT) Error_t("format version expected");
  const SQUAD sqVersion = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
  if (sqVersion != MD_TEXT_FORMAT_VERSION) Error_t(strPrintF("format version %1", sqVersion).c_str());
  Advance_t();
  Expect_t('{');
  // References may point forward, to objects defined later: numbers not defined yet are
  // looked up when the text has ended.
  while (!IsPunct('}')) {
    if (!IsName("resource")) Error_t("\"resource\" or \"}\" expected");
    Advance_t();
    CResourceEntry re;
    if (tr_tok.tt_eKind != TTK_INT) Error_t("resource id expected");
    const SQUAD sqID = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
    if (sqID < -0x7FFFFFFFll - 1 || sqID > 0x7FFFFFFF) Error_t("resource id out of range");
    re.re_iID = SLONG(sqID);
    Advance_t();
    if (tr_tok.tt_eKind == TTK_STRING) {
      re.re_strName = CString(tr_tok.tt_str.data(), INDEX(tr_tok.tt_str.size()));
      tr_ctx.CheckText_t(re.re_strName);
    } else if (!IsName("null")) {
      Error_t("resource name expected");
    }
    Advance_t();
    Expect_t('=');
    if (AtObject()) {
      re.re_mpObject = ReadObjectDirect_t(nullptr, 0, 0);
    } else if (IsPunct('@')) {
      Advance_t();
      if (tr_tok.tt_eKind != TTK_INT) Error_t("object number expected");
      const SQUAD sqNumber = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
      AddTextFixup(reinterpret_cast<void*>(intptr_t(aEntries.size())), nullptr, sqNumber, FUK_ENTRY,
                   tr_tok.tt_iLine);
      Advance_t();
    } else if (IsName("null")) {
      Advance_t();
    } else {
      CTextNode tn;
      ParseValue_t(tn, 0, 0);
      Error_t("object expected", tn.tn_iLine);
    }
    Expect_t(';');
    aEntries.push_back(std::move(re));
  }
  Advance_t();
  if (tr_tok.tt_eKind != TTK_END) Error_t("text after the end of the file");
  ResolveDeferred_t();
  tr_ctx.Fixup_t(tr_ctNumbers, aEntries);
}

CMetaPointer CTextReader::MakeObject_t(CTextNode& tn, CDataType* pdtExpected, INDEX ctDepth) {
  if (tr_ctOpenObjects >= MD_MAX_NESTING) Error_t("objects nest deeper than 256", tn.tn_iLine);
  if (ctDepth >= MD_MAX_NESTING * 2) Error_t("values nest too deep", tn.tn_iLine);
  CDataType* pdt = mdFindByName(tn.tn_str.c_str());
  if (pdt == nullptr && md_bLoadMiscasedTypes) pdt = mdFindByNameNoCase(tn.tn_str.c_str());
  CDataType_Struct* pdts =
      pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
  if (pdts == nullptr) {
    conWarningF("Unknown data type %1 in %2; object skipped.\n", tn.tn_str.c_str(), tr_ctx.rc_strFileName);
    mdNoteUnknownType(tn.tn_str.c_str());
    return CMetaPointer();
  }
  if (pdtExpected != nullptr && !mdIsDerivedFrom(pdts, pdtExpected)) {
    conWarningF("Data type %1 in %2 does not fit where it is stored; object skipped.\n", tn.tn_str.c_str(),
                tr_ctx.rc_strFileName);
    return CMetaPointer();
  }
  const CMetaPointer mp = tr_ctx.CreateObject(pdts);
  if (mp.mp_pObject == nullptr) return mp;
  const INDEX iIndex = INDEX(tn.tn_sqNumber);
  tr_ctx.rc_ampObjects[size_t(iIndex)] = mp;
  if (iIndex + 1 > tr_ctBegun) tr_ctBegun = iIndex + 1;
  const INDEX iOuterObject = tr_iCurrentObject;
  tr_iCurrentObject = iIndex;
  tr_ctOpenObjects++;
  tr_ctx.rc_aiOpenObjects.push_back(iIndex);
  ReadLevels_t(tn.Extra().te_atl, mp, iIndex, tn.tn_sqOffset, ctDepth + 1);
  tr_ctx.rc_aiOpenObjects.pop_back();
  tr_ctOpenObjects--;
  tr_iCurrentObject = iOuterObject;
  return mp;
}

void CTextReader::ReadLevels_t(std::vector<CTextLevel>& atl, CMetaPointer mp, INDEX iNumber, SQUAD sqOffset,
                               INDEX ctDepth) {
  CDataType_Struct* pdts = serAsStruct(mp.mp_pdtType);
  const CTypePlan& tp = *tr_ctx.rc_sc.GetPlan(pdts);
  const INDEX iRecord = tr_ctx.BeginRecord(mp, &tp);
  std::vector<INDEX> aiLevels;
  for (const CTextLevel& tl : atl) {
    INDEX iLevel = tp.FindLevel(tl.tl_strClass.data(), tl.tl_strClass.size());
    // A class named twice is read once; the second level is skipped.
    for (INDEX iSeen : aiLevels) {
      if (iSeen == iLevel) iLevel = -1;
    }
    aiLevels.push_back(iLevel);
    if (iLevel >= 0) tr_ctx.AddVersion(iRecord, tp.tp_aplpLevels[size_t(iLevel)]->lp_pdts, tl.tl_slVersion);
  }
  UBYTE* pubObject = static_cast<UBYTE*>(mp.mp_pObject);
  if (tp.tp_pfnRead != nullptr) {
    CHookedObject ho{&atl, &tp, pubObject, ctDepth};
    CMetaFrame mf;
    mf.mf_pstrm = tr_ctx.rc_pstrm;
    mf.mf_iMode = MFM_READ;
    mf.mf_iObject = iNumber;
    mf.mf_mpObject = mp;
    mf.mf_pdtLevel = tp.tp_pdtsRead;
    mf.mf_slVersion = tr_ctx.GetRecordVersion(iRecord, tp.tp_pdtsRead);
    mf.mf_strFileName = tr_ctx.rc_strFileName;
    mf.mf_sqStreamOffset = tr_sqStreamBase + sqOffset;
    mf.mf_pContext = static_cast<CObjectSource*>(this);
    CHookedObject* phoOld = tr_phoCurrent;
    CReadHookScope rhs(&tr_ctx, this, &mf);
    tr_phoCurrent = &ho;
    try {
      tp.tp_pfnRead(mp, mf);
    } catch (...) {
      tr_phoCurrent = phoOld;
      throw;
    }
    tr_phoCurrent = phoOld;
    return;
  }
  for (size_t i = 0; i < atl.size(); i++) {
    if (aiLevels[i] < 0) continue;
    const CLevelPlan* plp = tp.tp_aplpLevels[size_t(aiLevels[i])];
    CSeenMembers sm;
    for (CTextMember& tm : atl[i].tl_atm) {
      const CMemberPlan* pmp = plp->FindMember(tm.tm_strKey.data(), tm.tm_strKey.size());
      if (pmp == nullptr) continue;
      if (!sm.Mark(*plp, *pmp))
        Error_t(strPrintF("member \"%1\" given twice", tm.tm_strKey.c_str()).c_str(), tm.tm_iLine);
      ReadMember_t(tm, *pmp, pubObject, ctDepth);
    }
  }
}

// ---- Straight into the objects ----

CMetaPointer CTextReader::ReadObjectDirect_t(CDataType* pdtExpected, INDEX ctDepth, INDEX ctSyntax) {
  if (ctSyntax > MAX_SYNTAX_DEPTH) Error_t("values nest too deep");
  if (tr_ctOpenObjects >= MD_MAX_NESTING) Error_t("objects nest deeper than 256");
  // A name token: a view into the text, which outlives the read.
  const std::string_view strType = tr_tok.tt_str;
  const INDEX iLine = tr_tok.tt_iLine;
  INDEX iIndex = -1;
  // " #DIGITS {" as the writer puts it is taken at once; it lies on the name's line.
  const char* const pchDigits = tr_pch + 2;
  const char* pchAfter = pchDigits;
  UQUAD uqNumber = 0;
  if (tr_pchEnd - tr_pch >= 5 && tr_pch[0] == ' ' && tr_pch[1] == '#' &&
      (pchAfter = ScanDigits(pchDigits, tr_pchEnd, uqNumber)) != pchDigits && pchAfter - pchDigits <= 18 &&
      tr_pchEnd - pchAfter >= 2 && pchAfter[0] == ' ' && pchAfter[1] == '{') {
    iIndex = RegisterNumber_t(SQUAD(uqNumber));
    tr_tok.tt_eKind = TTK_PUNCT;
    tr_tok.tt_chPunct = '{';
    tr_tok.tt_sqOffset = pchAfter + 1 - tr_pchBase;
    tr_tok.tt_str = std::string_view();
    tr_pch = pchAfter + 2;
  } else {
    Advance_t();  // the "#"
    Advance_t();
    if (tr_tok.tt_eKind != TTK_INT) Error_t("object number expected");
    iIndex = RegisterNumber_t(ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine));
    Advance_t();
    if (!IsPunct('{')) Error_t("\"{\" expected");
  }
  const SQUAD sqOffset = tr_tok.tt_sqOffset;
  if (ctDepth >= MD_MAX_NESTING * 2) Error_t("values nest too deep", iLine);
  // Objects of one type come in runs (the elements of a container): the last name found is
  // kept with its type. The registry does not change during a read.
  if (strType != tr_strLastType || tr_strLastType.empty()) {
    tr_strLastType = strType;
    CDataType* pdt = mdFindByName(tr_strLastType.c_str());
    if (pdt == nullptr && md_bLoadMiscasedTypes) pdt = mdFindByNameNoCase(tr_strLastType.c_str());
    tr_pdtsLastType =
        pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
  }
  CDataType_Struct* pdts = tr_pdtsLastType;
  CMetaPointer mp;
  if (pdts == nullptr) {
    conWarningF("Unknown data type %1 in %2; object skipped.\n", tr_strLastType.c_str(),
                tr_ctx.rc_strFileName);
    mdNoteUnknownType(tr_strLastType.c_str());
  } else if (pdtExpected != nullptr && !DerivesFrom(pdts, pdtExpected)) {
    conWarningF("Data type %1 in %2 does not fit where it is stored; object skipped.\n",
                tr_strLastType.c_str(), tr_ctx.rc_strFileName);
  } else {
    mp = tr_ctx.CreateObject(pdts);
  }
  if (mp.mp_pObject == nullptr) {
    // Skipped: its text is still checked, and the objects inside it keep their numbers.
    std::vector<CTextLevel> atl;
    ParseLevels_t(atl, ctSyntax + 1, tr_ctOpenObjects + 1);
    return CMetaPointer();
  }
  tr_ctx.rc_ampObjects[size_t(iIndex)] = mp;
  if (iIndex + 1 > tr_ctBegun) tr_ctBegun = iIndex + 1;
  const INDEX iOuterObject = tr_iCurrentObject;
  tr_iCurrentObject = iIndex;
  tr_ctOpenObjects++;
  tr_ctx.rc_aiOpenObjects.push_back(iIndex);
  // The plan of the last type made is kept with it (the plans stay where they are made).
  if (mp.mp_pdtType != tr_pdtLastPlanned) {
    tr_ptpLastPlanned = tr_ctx.rc_sc.GetPlan(serAsStruct(mp.mp_pdtType));
    tr_pdtLastPlanned = mp.mp_pdtType;
  }
  const CTypePlan& tp = *tr_ptpLastPlanned;
  if (tp.tp_pfnRead != nullptr) {
    // A read hook may ask for its members in any order: its levels become a tree first.
    std::vector<CTextLevel> atl;
    ParseLevels_t(atl, ctSyntax + 1, tr_ctOpenObjects);
    ReadLevels_t(atl, mp, iIndex, sqOffset, ctDepth + 1);
  } else {
    ReadLevelsDirect_t(mp.mp_pdtType, mp.mp_pObject, tp, ctDepth + 1, ctSyntax + 1);
  }
  tr_ctx.rc_aiOpenObjects.pop_back();
  tr_ctOpenObjects--;
  tr_iCurrentObject = iOuterObject;
  return mp;
}

void CTextReader::ReadLevelsDirect_t(CDataType* pdtObject, void* pObject, const CTypePlan& tp, INDEX ctDepth,
                                     INDEX ctSyntax) {
  // The current token is "{"; tp is the plan of the object's type.
  UBYTE* const pubObject = static_cast<UBYTE*>(pObject);
  const INDEX iRecord = tr_ctx.BeginRecord(CMetaPointer(pdtObject, pObject), &tp);
  // A class named twice is read once; the second level is skipped.
  UQUAD uqSeenLevels = 0;
  std::vector<bool> abSeenMore;
  auto MarkLevel = [&](INDEX iLevel) {
    if (iLevel < 64) {
      const UQUAD uqBit = UQUAD(1) << iLevel;
      const bool bNew = (uqSeenLevels & uqBit) == 0;
      uqSeenLevels |= uqBit;
      return bNew;
    }
    if (abSeenMore.size() <= size_t(iLevel)) abSeenMore.resize(size_t(iLevel) + 1, false);
    const bool bNew = !abSeenMore[size_t(iLevel)];
    abSeenMore[size_t(iLevel)] = true;
    return bNew;
  };
  AdvanceLineAt_t(&tp, 0);
  size_t iLevelPosition = 0;
  while (!IsPunct('}')) {
    if (!IsName("level")) Error_t("\"level\" or \"}\" expected");
    SLONG slVersion = 0;
    INDEX iLevel = -1;
    if (!ReadLevelHeaderAt(tp, iLevelPosition++, iLevel, slVersion)) {
      Advance_t();
      if (tr_tok.tt_eKind != TTK_NAME) Error_t("class name expected");
      iLevel = tp.FindLevel(tr_tok.tt_str.data(), tr_tok.tt_str.size());
      Advance_t();
      if (tr_tok.tt_eKind != TTK_INT) Error_t("class version expected");
      const SQUAD sqVersion = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
      if (sqVersion < -0x7FFFFFFFll - 1 || sqVersion > 0x7FFFFFFF) Error_t("class version out of range");
      slVersion = SLONG(sqVersion);
      Advance_t();
    }
    if (iLevel >= 0 && !MarkLevel(iLevel)) iLevel = -1;
    const CLevelPlan* plp = iLevel >= 0 ? tp.tp_aplpLevels[size_t(iLevel)] : nullptr;
    // The line ends of a level's members are learned at their positions in its plan.
    if (plp != nullptr) {
      ExpectLineEndAt_t('{', plp, 0);
    } else {
      ExpectLineEnd_t('{');
    }
    if (plp != nullptr) tr_ctx.AddVersion(iRecord, plp->lp_pdts, slVersion);
    CSeenMembers sm;
    size_t iPosition = 0;
    while (!IsPunct('}')) {
      if (tr_tok.tt_eKind != TTK_INT && tr_tok.tt_eKind != TTK_STRING) Error_t("member id expected");
      const std::string_view strKey = tr_tok.tt_str;
      const CMemberPlan* pmp = nullptr;
      if (plp != nullptr) {
        // The key came by the step learned before it at this position (whose bytes hold the
        // key): the member looked up there the first time.
        CLearnedStep* pls = tr_plsTaken;
        if (pls == nullptr || pls->ls_pPlace != plp || pls->ls_iSlot != iPosition) {
          pmp = plp->FindMemberAt(iPosition, strKey.data(), strKey.size());
        } else if (pls->ls_bMember) {
          pmp = pls->ls_pmp;
        } else {
          pmp = plp->FindMemberAt(iPosition, strKey.data(), strKey.size());
          pls->ls_pmp = pmp;
          pls->ls_bMember = true;
        }
        iPosition++;
      }
      if (pmp != nullptr && !sm.Mark(*plp, *pmp))
        Error_t(strPrintF("member \"%1\" given twice", std::string(strKey).c_str()).c_str(), tr_tok.tt_iLine);
      // The writer's line of a simple value is taken at once.
      if (pmp != nullptr &&
          ReadValueLine_t(*pmp->mp_pst, pubObject + pmp->mp_slOffset, pmp->mp_ulFlags, ctSyntax + 1)) {
        AdvanceLineAt_t(plp, iPosition);
        continue;
      }
      // The "=" that follows a key is passed over without a token of its own; after the
      // writer's " = " a "{" or a word (STAR, bytes, DCTR, a type name) is taken at once.
      const bool bValueTaken = tr_pchEnd - tr_pch >= 5 && tr_pch[0] == ' ' && tr_pch[1] == '=' &&
                               tr_pch[2] == ' ' && TakeValueStart(tr_pch + 3);
      if (!bValueTaken) {
        SkipSpace_t();
        if (tr_pch < tr_pchEnd && *tr_pch == '=') {
          tr_pch++;
          Advance_t();
        } else {
          Advance_t();
          Expect_t('=');
        }
      }
      if (pmp != nullptr) {
        ReadValueDirect_t(*pmp->mp_pst, pubObject + pmp->mp_slOffset, pmp->mp_ulFlags, ctDepth, ctSyntax + 1);
      } else {
        SkipValue_t(ctSyntax + 1);
      }
      if (plp != nullptr) {
        ExpectLineEndAt_t(';', plp, iPosition);
      } else {
        ExpectLineEnd_t(';');
      }
    }
    AdvanceLineAt_t(&tp, iLevelPosition);
  }
  AdvanceLineAt_t(&tp, LEARNED_STEPS - 1);
}

bool CTextReader::ReadValueLine_t(const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctSyntax) {
  const char* pch = tr_pch;
  const char* const pchEnd = tr_pchEnd;
  // " = ", a value of one byte or more and the ";": the first three compared as one word.
  if (pchEnd - pch < 5 || ctSyntax > MAX_SYNTAX_DEPTH) return false;
  ULONG ulLead;
  memcpy(&ulLead, pch, 4);
  if ((ulLead & 0xFFFFFFu) != (ULONG(' ') | ULONG('=') << 8 | ULONG(' ') << 16)) return false;
  pch += 3;
  const INDEX iLine = tr_iLine;  // no line feed lies between the key and the ";"
  // "null;" and "@DIGITS;" as the general reader takes them; the number of a reference.
  ULONG ulWord = 0;
  if (pchEnd - pch >= 5) memcpy(&ulWord, pch, 4);
  const bool bNull =
      ulWord == (ULONG('n') | ULONG('u') << 8 | ULONG('l') << 16 | ULONG('l') << 24) && pch[4] == ';';
  auto ReferenceNumber = [&](SQUAD& sqNumber) {
    if (*pch != '@') return false;
    const char* pchDigits = pch + 1;
    UQUAD uq;
    const char* pchAfter = ScanDigits(pchDigits, pchEnd, uq);
    if (pchAfter == pchDigits || pchAfter - pchDigits > 18 || pchAfter >= pchEnd || *pchAfter != ';')
      return false;
    sqNumber = SQUAD(uq);
    pch = pchAfter + 1;
    return true;
  };
  switch (st.st_eKind) {
    case SRK_NUMBER: {
      const char* const pchNumber = pch;
      const bool bNegative = *pch == '-';
      if (bNegative) pch++;
      const char* const pchDigits = pch;
      UQUAD uq;
      pch = ScanDigits(pch, pchEnd, uq);
      const ptrdiff_t ctInteger = pch - pchDigits;
      if (ctInteger == 0 || pch >= pchEnd) return false;
      bool bFloat = false;
      UQUAD uqFraction = 0;
      ptrdiff_t ctFraction = 0;
      if (*pch == '.') {
        const char* const pchFraction = ++pch;
        pch = ScanDigits(pch, pchEnd, uqFraction);
        ctFraction = pch - pchFraction;
        if (ctFraction == 0 || pch >= pchEnd) return false;
        bFloat = true;
      }
      // Anything else after the digits (an exponent, a hexadecimal prefix, a letter, a space)
      // is the general tokenizer's.
      if (*pch != ';') return false;
      const size_t ct = size_t(pch - pchNumber);
      const bool bFloatMember = st.st_eNumber == SN_FLOAT || st.st_eNumber == SN_DOUBLE;
      if (!bFloat && ctInteger <= 18 && !bFloatMember) {
        StoreInteger_t(bNegative ? -SQUAD(uq) : SQUAD(uq), pchNumber, ct, st, pSlot, iLine);
      } else if (!(bFloatMember && ctInteger + ctFraction <= 19 &&
                   StoreDecimal(uq * _auqPowersOf10[ctFraction] + uqFraction, size_t(ctFraction), bNegative,
                                st.st_eNumber == SN_DOUBLE, pSlot))) {
        // What ConvertNumber_t would take the same way, and everything else.
        ConvertNumber_t(pchNumber, ct, bFloat, st, pSlot, iLine);
      }
      pch++;
      break;
    }
    case SRK_CSTRING: {
      CString& str = *static_cast<CString*>(pSlot);
      if (*pch == '"') {
        const char* const pchText = pch + 1;
        const char* const pchStop = FindStringStop(pchText, pchEnd);
        // Escapes and line feeds are the general reader's.
        if (pchEnd - pchStop < 2 || pchStop[0] != '"' || pchStop[1] != ';') return false;
        serSetString(str, pchText, INDEX(pchStop - pchText));
        tr_ctx.CheckText_t(str);
        pch = pchStop + 2;
      } else if (bNull) {
        str.Clear();
        pch += 5;
      } else {
        return false;
      }
      break;
    }
    case SRK_POINTER: {
      const bool bOwned = (ulFlags & SMF_OWNED) != 0;
      void*& p = *static_cast<void**>(pSlot);
      SQUAD sqNumber = 0;
      if (ReferenceNumber(sqNumber)) {
        SetPointerReference(st, pSlot, bOwned, sqNumber, iLine);
      } else if (bNull) {
        if (bOwned && p != nullptr) mdDelete(serFinal(st.st_pdtTarget, p));
        p = nullptr;
        pch += 5;
      } else {
        return false;
      }
      break;
    }
    case SRK_HANDLE: {
      SQUAD sqNumber = 0;
      if (ReferenceNumber(sqNumber)) {
        *static_cast<HANDLE*>(pSlot) = 0;
        AddTextFixup(pSlot, st.st_pdtTarget, sqNumber, FUK_HANDLE, iLine);
      } else if (bNull) {
        *static_cast<HANDLE*>(pSlot) = 0;
        pch += 5;
      } else {
        return false;
      }
      break;
    }
    default:
      return false;
  }
  tr_pch = pch;
  return true;
}

bool CTextReader::ReadLevelHeader(const CTypePlan& tp, size_t iPosition, INDEX& iLevel, SLONG& slVersion) {
  const char* pch = tr_pch;
  const char* const pchEnd = tr_pchEnd;
  if (pchEnd - pch < 6 || pch[0] != ' ' || !IsNameStart(pch[1])) return false;
  const char* const pchName = pch + 1;
  INDEX iFound = -1;
  if (iPosition < tp.tp_aplpLevels.size()) {
    // The whole name token when its characters are name characters and a space follows. It
    // is the level FindLevel finds unless an earlier level has the same name.
    const std::string& strExpected = tp.tp_aplpLevels[iPosition]->lp_strName;
    const size_t ct = strExpected.size();
    if (size_t(pchEnd - pchName) > ct && pchName[ct] == ' ') {
      size_t i = 0;
      while (i < ct && pchName[i] == strExpected[i] && IsNameChar(pchName[i])) i++;
      bool bFirst = i == ct;
      for (size_t iEarlier = 0; bFirst && iEarlier < iPosition; iEarlier++) {
        if (tp.tp_aplpLevels[iEarlier]->lp_strName == strExpected) bFirst = false;
      }
      if (bFirst) {
        iFound = INDEX(iPosition);
        pch = pchName + ct;
      }
    }
  }
  if (iFound < 0) {
    pch = pchName + 1;
    while (pch < pchEnd && IsNameChar(*pch)) pch++;
    if (pch >= pchEnd || pch[0] != ' ') return false;
  }
  // "nan" and "inf" are numbers to the tokenizer.
  if (IsNumberWord(pchName, size_t(pch - pchName))) return false;
  if (pchEnd - pch < 4) return false;
  const char* const pchDigits = ++pch;
  UQUAD uq;
  pch = ScanDigits(pch, pchEnd, uq);
  if (pch == pchDigits || pch - pchDigits > 9 || pchEnd - pch < 2 || pch[0] != ' ' || pch[1] != '{')
    return false;
  iLevel = iFound >= 0 ? iFound : tp.FindLevel(pchName, size_t(pchDigits - 1 - pchName));
  slVersion = SLONG(uq);
  SetPunctToken('{', pch + 1, tr_iLine);
  tr_pch = pch + 2;
  return true;
}

void CTextReader::ReadValueDirect_t(const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth,
                                    INDEX ctSyntax) {
  if (ctSyntax > MAX_SYNTAX_DEPTH) Error_t("values nest too deep");
  // The common forms of each kind; the rest, and values of another kind than the member's,
  // go the tree's way.
  switch (st.st_eKind) {
    case SRK_NUMBER:
      if (tr_tok.tt_eKind == TTK_INT || tr_tok.tt_eKind == TTK_FLOAT) {
        ConvertNumber_t(tr_pchBase + tr_tok.tt_sqOffset, tr_tok.tt_str.size(), tr_tok.tt_eKind == TTK_FLOAT,
                        st, pSlot, tr_tok.tt_iLine);
        Advance_t();
        return;
      }
      break;
    case SRK_CSTRING:
      if (tr_tok.tt_eKind == TTK_STRING) {
        CString& str = *static_cast<CString*>(pSlot);
        serSetString(str, tr_tok.tt_str.data(), INDEX(tr_tok.tt_str.size()));
        tr_ctx.CheckText_t(str);
        Advance_t();
        return;
      }
      break;
    case SRK_EMBEDDED:
      if (IsPunct('{')) {
        // The embedded class's plan is kept in its classification.
        if (st.st_ptpEmbedded == nullptr) st.st_ptpEmbedded = tr_ctx.rc_sc.GetPlan(st.st_pdts);
        if (st.st_ptpEmbedded->tp_pfnRead == nullptr) {
          if (ctDepth >= MD_MAX_NESTING * 2) Error_t("values nest too deep");
          ReadLevelsDirect_t(st.st_pdts, pSlot, *st.st_ptpEmbedded, ctDepth + 1, ctSyntax + 1);
          return;
        }
      }
      break;
    case SRK_POINTER: {
      const bool bOwned = (ulFlags & SMF_OWNED) != 0;
      void*& p = *static_cast<void**>(pSlot);
      if (IsPunct('@')) {
        const INDEX iLine = tr_tok.tt_iLine;
        Advance_t();
        if (tr_tok.tt_eKind != TTK_INT) Error_t("object number expected");
        const SQUAD sqNumber = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
        Advance_t();
        SetPointerReference(st, pSlot, bOwned, sqNumber, iLine);
        return;
      }
      const bool bNull = IsName("null");
      if (bNull || (bOwned && AtObject())) {
        CMetaPointer mp;
        if (bNull) {
          Advance_t();
        } else {
          mp = ReadObjectDirect_t(st.st_pdtTarget, ctDepth, ctSyntax);
        }
        if (mp.mp_pObject != nullptr) {
          tr_ctx.SetOwnedPointer(pSlot, st.st_pdtTarget, mp);
          return;
        }
        if (bOwned && p != nullptr) mdDelete(serFinal(st.st_pdtTarget, p));
        p = nullptr;
        return;
      }
      break;
    }
    case SRK_HANDLE:
      if (IsPunct('@')) {
        const INDEX iLine = tr_tok.tt_iLine;
        Advance_t();
        if (tr_tok.tt_eKind != TTK_INT) Error_t("object number expected");
        const SQUAD sqNumber = ParseInteger_t(tr_tok.tt_str, tr_tok.tt_iLine);
        Advance_t();
        *static_cast<HANDLE*>(pSlot) = 0;
        AddTextFixup(pSlot, st.st_pdtTarget, sqNumber, FUK_HANDLE, iLine);
        return;
      }
      if (IsName("null")) {
        Advance_t();
        *static_cast<HANDLE*>(pSlot) = 0;
        return;
      }
      break;
    case SRK_FIXEDARRAY:
    case SRK_STATICARRAY:
      if (ReadNumberArrayDirect_t(st, pSlot) || ReadBytesDirect_t(st, pSlot)) return;
      break;
    case SRK_DYNCONTAINER:
      if (IsName("DCTR") || IsName("STAR") || IsName("ARRY")) {
        ReadContainerDirect_t(st, pSlot, ulFlags, ctDepth, ctSyntax);
        return;
      }
      break;
    default:
      break;
  }
  ReadValueByTree_t(st, pSlot, ulFlags, ctDepth, ctSyntax);
}

// STAR|ARRY [ numbers ] for an array of numbers; FALSE, with the position unchanged, for
// anything else.
bool CTextReader::ReadNumberArrayDirect_t(const CSerialType& st, void* pSlot) {
  const CSerialType& stElement = *st.st_pstElement;
  if (stElement.st_eKind != SRK_NUMBER || !(IsName("STAR") || IsName("ARRY"))) return false;
  const bool bFloats = stElement.st_eNumber == SN_FLOAT || stElement.st_eNumber == SN_DOUBLE;
  if (!bFloats && ReadIntegerLines_t(st, pSlot)) return true;
  const INDEX iLine = tr_tok.tt_iLine;
  const char* pchSaved = tr_pch;
  const INDEX iLineSaved = tr_iLine;
  const CTextToken ttSaved = tr_tok;
  auto Restore = [&]() {
    tr_pch = pchSaved;
    tr_iLine = iLineSaved;
    tr_tok = ttSaved;
    return false;
  };
  Advance_t();
  if (!IsPunct('[')) return Restore();
  Advance_t();
  tr_antScratch.clear();
  SQUAD sqNextValue = 0;
  bool bNextValue = false;  // the current token's value is sqNextValue
  while (!IsPunct(']')) {
    // Only numbers that every element takes; anything else is read element by element.
    const bool bFloatToken = tr_tok.tt_eKind == TTK_FLOAT;
    if (!(tr_tok.tt_eKind == TTK_INT || (bFloatToken && bFloats)) || tr_tok.tt_str.size() > 0xFFFF) {
      return Restore();
    }
    tr_antScratch.push_back(CNumberText{tr_pchBase + tr_tok.tt_sqOffset, UWORD(tr_tok.tt_str.size()),
                                        bFloatToken, bNextValue && !bFloats, tr_tok.tt_iLine, sqNextValue});
    bNextValue = false;
    if (!NextPlainInteger(sqNextValue, bNextValue)) Advance_t();
  }
  Advance_t();
  const INDEX ctRead = SizeSimpleArray_t(st, pSlot, INDEX(tr_antScratch.size()), iLine);
  UBYTE* pubElements = serArrayElements(st, pSlot);
  const size_t sizeElement = size_t(stElement.st_slSize);
  SQUAD sqMin = 0, sqMax = -1;  // no integer is within these for floats
  if (!bFloats) IntegerRange(stElement.st_eNumber, sqMin, sqMax);
  for (INDEX i = 0; i < ctRead; i++) {
    const CNumberText& nt = tr_antScratch[size_t(i)];
    if (nt.nt_bValue && nt.nt_sqValue >= sqMin && nt.nt_sqValue <= sqMax) {
      PutInteger(nt.nt_sqValue, stElement.st_eNumber, pubElements + size_t(i) * sizeElement);
    } else if (nt.nt_bValue) {
      StoreInteger_t(nt.nt_sqValue, nt.nt_pch, nt.nt_ct, stElement, pubElements + size_t(i) * sizeElement,
                     nt.nt_iLine);
    } else {
      ConvertNumber_t(nt.nt_pch, nt.nt_ct, nt.nt_bFloat, stElement, pubElements + size_t(i) * sizeElement,
                      nt.nt_iLine);
    }
  }
  return true;
}

bool CTextReader::ReadIntegerLines_t(const CSerialType& st, void* pSlot) {
  const char* const pchArray = tr_pch;
  const char* const pchEnd = tr_pchEnd;
  const INDEX iLineArray = tr_tok.tt_iLine;
  if (pchEnd - pchArray < 3 || pchArray[0] != ' ' || pchArray[1] != '[' || pchArray[2] != '\n') return false;
  // Calls fn(pchNumber, ctNumber, iLine, sqValue) for each number up to the "]" (or until fn
  // gives FALSE); the "]" and its line, or null for another form.
  INDEX iLine = iLineArray;
  auto Scan = [&](auto fn) -> const char* {
    const char* pch = pchArray + 2;
    iLine = iLineArray;
    while (*pch == '\n') {
      iLine++;
      pch = SkipSpaceRun(pch + 1, pchEnd);
      if (pch >= pchEnd) return nullptr;
      if (*pch == ']') return pch;
      for (;;) {
#if defined(__SSE2__)
        // The numbers of up to seven digits that end inside the next thirty-two bytes, found
        // from masks of those bytes: where each one starts follows from the one before by a few
        // bit operations, not from a load of the text where the one before ended. Each gives
        // what the step below gives; a longer number, or one that runs past the thirty-two
        // bytes, is left to that step.
        if (pchEnd - pch >= 48) {
          auto Masks = [](const char* pchBlock, UQUAD& uqDigits, UQUAD& uqSpaces, UQUAD& uqMinus) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pchBlock));
            const __m128i vDigitValue = _mm_sub_epi8(v, _mm_set1_epi8('0'));
            uqDigits = unsigned(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(vDigitValue, _mm_set1_epi8(9)), vDigitValue)));
            uqSpaces = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
            uqMinus = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
          };
          UQUAD uqDigits0, uqSpaces0, uqMinus0, uqDigits1, uqSpaces1, uqMinus1;
          Masks(pch, uqDigits0, uqSpaces0, uqMinus0);
          Masks(pch + 16, uqDigits1, uqSpaces1, uqMinus1);
          const UQUAD uqDigits = uqDigits0 | uqDigits1 << 16;
          const UQUAD uqSpaces = uqSpaces0 | uqSpaces1 << 16;
          const UQUAD uqMinus = uqMinus0 | uqMinus1 << 16;
          unsigned iPos = 0;
          bool bLineDone = false;
          for (;;) {
            const unsigned iDigits = iPos + unsigned((uqMinus >> iPos) & 1);
            // The digits from iDigits on (the bits above the thirty-two are never digits).
            const unsigned ctDigits = unsigned(__builtin_ctzll(~(uqDigits >> iDigits)));
            if (iDigits + ctDigits >= 32 || ctDigits >= 8) break;
            if (ctDigits == 0) return nullptr;
            UQUAD uqText;
            memcpy(&uqText, pch + iDigits, 8);
            const UQUAD uq = LeadingDigitsValue(uqText, int(ctDigits));
            const unsigned iEnd = iDigits + ctDigits;
            if (!fn(pch + iPos, size_t(iEnd - iPos), iLine, iDigits != iPos ? -SQUAD(uq) : SQUAD(uq)))
              return nullptr;
            if (((uqSpaces >> iEnd) & 1) == 0) {
              iPos = iEnd;
              bLineDone = true;
              break;
            }
            iPos = iEnd + 1;
            if (iPos >= 32) break;
          }
          pch += iPos;
          if (bLineDone) break;
          if (iPos > 0) continue;
        }
#endif
        const char* const pchNumber = pch;
        const bool bNegative = *pch == '-';
        const char* const pchDigits = pch + (bNegative ? 1 : 0);
        UQUAD uq;
        UQUAD uqText;
        int ctDigits;
        if (pchEnd - pchDigits >= 8 &&
            (memcpy(&uqText, pchDigits, 8), ctDigits = LeadingDigits(uqText)) < 8) {
          // Up to seven digits and a byte after them in the text: the common case in one step.
          if (ctDigits == 0) return nullptr;
          uq = LeadingDigitsValue(uqText, ctDigits);
          pch = pchDigits + ctDigits;
        } else {
          pch = ScanDigits(pchDigits, pchEnd, uq);
          if (pch == pchDigits || pch - pchDigits > 18 || pch >= pchEnd) return nullptr;
        }
        if (!fn(pchNumber, size_t(pch - pchNumber), iLine, bNegative ? -SQUAD(uq) : SQUAD(uq)))
          return nullptr;
        if (*pch != ' ') break;
        if (++pch >= pchEnd) return nullptr;
      }
    }
    return *pch == ']' ? pch : nullptr;
  };
  tr_asqScratch.clear();
  // The lowest and highest of all the numbers (and 0), to tell whether every one the array
  // takes is within the element's range.
  SQUAD sqLowest = 0, sqHighest = 0;
  const char* const pchClose = Scan([&](const char*, size_t, INDEX, SQUAD sq) {
    tr_asqScratch.push_back(sq);
    sqLowest = sq < sqLowest ? sq : sqLowest;
    sqHighest = sq > sqHighest ? sq : sqHighest;
    return true;
  });
  if (pchClose == nullptr) return false;
  tr_pch = pchClose + 1;
  tr_iLine = iLine;
  AdvanceTight_t();  // the token after "]", taken before the values are stored as the general way does
  const CSerialType& stElement = *st.st_pstElement;
  const INDEX ctRead = SizeSimpleArray_t(st, pSlot, INDEX(tr_asqScratch.size()), iLineArray);
  UBYTE* pubElements = serArrayElements(st, pSlot);
  const size_t sizeElement = size_t(stElement.st_slSize);
  SQUAD sqMin = 0, sqMax = 0;
  IntegerRange(stElement.st_eNumber, sqMin, sqMax);
  // All within the element's range: stored in one loop of the element's kind. (A fixed array
  // takes only the first ones; a number beyond them out of range sends the rest the checked way,
  // which stores the same.)
  const SQUAD* const asq = tr_asqScratch.data();
  if (sqLowest >= sqMin && sqHighest <= sqMax) {
    auto Store = [&](auto tElement) {
      for (INDEX i = 0; i < ctRead; i++) {
        const decltype(tElement) t = decltype(tElement)(asq[i]);
        memcpy(pubElements + size_t(i) * sizeElement, &t, sizeof(t));
      }
    };
    switch (stElement.st_eNumber) {
      case SN_SBYTE:
        Store(SBYTE());
        return true;
      case SN_UBYTE:
        Store(UBYTE());
        return true;
      case SN_SWORD:
        Store(SWORD());
        return true;
      case SN_UWORD:
        Store(UWORD());
        return true;
      case SN_SLONG:
        Store(SLONG());
        return true;
      case SN_ULONG:
        Store(ULONG());
        return true;
      default:
        Store(SQUAD());
        return true;
    }
  }
  for (INDEX i = 0; i < ctRead; i++) {
    const SQUAD sq = tr_asqScratch[size_t(i)];
    if (sq < sqMin || sq > sqMax) {
      // The number's text and line for the message.
      INDEX iNumber = 0;
      Scan([&](const char* pchNumber, size_t ctNumber, INDEX iLineNumber, SQUAD) {
        if (iNumber++ < i) return true;
        StoreInteger_t(sq, pchNumber, ctNumber, stElement, pubElements + size_t(i) * sizeElement,
                       iLineNumber);
        return false;
      });
    }
    PutInteger(sq, stElement.st_eNumber, pubElements + size_t(i) * sizeElement);
  }
  return true;
}

// bytes [ HEX* ] for an array of bytes or other simple values; FALSE for anything else.
bool CTextReader::ReadBytesDirect_t(const CSerialType& st, void* pSlot) {
  const CSerialType& stElement = *st.st_pstElement;
  const bool bBytes =
      (stElement.st_eKind == SRK_NUMBER && stElement.st_eNumber == SN_UBYTE) || stElement.st_eKind == SRK_RAW;
  if (!bBytes || !IsName("bytes")) return false;
  const INDEX iLine = tr_tok.tt_iLine;
  Advance_t();
  if (!IsPunct('[')) Error_t("\"[\" expected");
  tr_aubScratch.clear();
  ReadHexBytes_t(tr_aubScratch);
  const size_t sizeElement = size_t(stElement.st_slSize);
  if (tr_aubScratch.size() % sizeElement != 0) Error_t("bytes of partial elements", iLine);
  const INDEX ctRead = SizeSimpleArray_t(st, pSlot, INDEX(tr_aubScratch.size() / sizeElement), iLine);
  if (ctRead > 0) memcpy(serArrayElements(st, pSlot), tr_aubScratch.data(), size_t(ctRead) * sizeElement);
  return true;
}

// DCTR [ ... ]: owned objects are made as they come; the count is known at the "]".
void CTextReader::ReadContainerDirect_t(const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth,
                                        INDEX ctSyntax) {
  // " [ ];" as the writer puts an empty container, into a container without storage (a new
  // object's): nothing to delete or resize, and the ";" is the next token, as the general way
  // below ends. A container with storage goes that way, which empties it.
  if (tr_bShortcuts && tr_pchEnd - tr_pch >= 5 && memcmp(tr_pch, " [ ];", 5) == 0 &&
      st.st_pdt->GetKind() == DTT_CDYNAMICCONTAINER && serArrayElements(st, pSlot) == nullptr) {
    SetPunctToken(';', tr_pch + 4, tr_iLine);
    tr_pch += 5;
    return;
  }
  const INDEX iLine = tr_tok.tt_iLine;
  Advance_t();
  Expect_t('[');
  const bool bOwned = (ulFlags & SMF_OWNED) != 0;
  struct CElement {
    CMetaPointer e_mp;  // a made object (null when skipped)
    INDEX e_iNode;      // -1, or the element's tree in atn
  };
  std::vector<CElement> ae;
  std::vector<CTextNode> atn;
  while (!IsPunct(']')) {
    if (bOwned && AtObject()) {
      ae.push_back(CElement{ReadObjectDirect_t(st.st_pdtTarget, ctDepth, ctSyntax + 1), -1});
    } else {
      atn.emplace_back();
      ParseValue_t(atn.back(), ctSyntax + 1, tr_ctOpenObjects);
      ae.push_back(CElement{CMetaPointer(), INDEX(atn.size() - 1)});
    }
  }
  Advance_t();
  // Owned pointees the container held before go, as the file replaces them.
  if (bOwned) {
    const INDEX ctOld = mdContainerCount(st.st_pdt, pSlot);
    for (INDEX i = 0; i < ctOld; i++) {
      void** pp = static_cast<void**>(mdContainerElement(st.st_pdt, pSlot, i));
      if (pp != nullptr && *pp != nullptr) mdDelete(serFinal(st.st_pdtTarget, *pp));
    }
  }
  if (!mdContainerResize(st.st_pdt, pSlot, INDEX(ae.size()))) Error_t("container size", iLine);
  void** apSlots = reinterpret_cast<void**>(serArrayElements(st, pSlot));
  for (size_t i = 0; i < ae.size(); i++) {
    void* pElementSlot = apSlots + i;
    if (ae[i].e_iNode < 0) {
      if (ae[i].e_mp.mp_pObject != nullptr) tr_ctx.SetOwnedPointer(pElementSlot, st.st_pdtTarget, ae[i].e_mp);
      continue;
    }
    CTextNode& tnElement = atn[size_t(ae[i].e_iNode)];
    if (bOwned && tnElement.tn_eKind == TNK_REF) {
      AddTextOwnedFixup(pElementSlot, st.st_pdtTarget, tnElement.tn_sqNumber, tnElement.tn_iLine);
    } else if (tnElement.tn_eKind == TNK_NULL || tnElement.tn_eKind == TNK_REF ||
               tnElement.tn_eKind == TNK_RES) {
      ReadReference_t(tnElement, st.st_pdtTarget, pElementSlot, FUK_POINTER, true);
    } else {
      Error_t("object or reference expected", tnElement.tn_iLine);
    }
  }
}

void CTextReader::ReadDefault_t(CMetaFrame& mf) {
  CHookedObject* pho = tr_phoCurrent;
  if (pho == nullptr || mf.mf_mpObject.mp_pObject != pho->ho_pubObject) {
    throw CSimpleException("mdReadObjectDefault_t called for another object than the one being read.");
  }
  std::vector<INDEX> aiLevels;
  for (CTextLevel& tl : *pho->ho_patl) {
    INDEX iLevel = pho->ho_ptp->FindLevel(tl.tl_strClass.data(), tl.tl_strClass.size());
    for (INDEX iSeen : aiLevels) {
      if (iSeen == iLevel) iLevel = -1;
    }
    aiLevels.push_back(iLevel);
    if (iLevel < 0) continue;
    const CLevelPlan* plp = pho->ho_ptp->tp_aplpLevels[size_t(iLevel)];
    CSeenMembers sm;
    for (CTextMember& tm : tl.tl_atm) {
      const CMemberPlan* pmp = plp->FindMember(tm.tm_strKey.data(), tm.tm_strKey.size());
      if (pmp == nullptr) continue;
      if (!sm.Mark(*plp, *pmp))
        Error_t(strPrintF("member \"%1\" given twice", tm.tm_strKey.c_str()).c_str(), tm.tm_iLine);
      if (tm.tm_bConsumed) continue;
      tm.tm_bConsumed = true;
      ReadMember_t(tm, *pmp, pho->ho_pubObject, pho->ho_ctDepth);
    }
  }
}

CTextMember* CTextReader::FindStored(CHookedObject& ho, CDataType* pdtLevel, const char* strID) {
  for (CTextLevel& tl : *ho.ho_patl) {
    const INDEX iLevel = ho.ho_ptp->FindLevel(tl.tl_strClass.data(), tl.tl_strClass.size());
    if (iLevel < 0 || ho.ho_ptp->tp_aplpLevels[size_t(iLevel)]->lp_pdts != pdtLevel) continue;
    for (CTextMember& tm : tl.tl_atm) {
      if (tm.tm_strKey == strID) return &tm;
    }
  }
  return nullptr;
}

SLONG CTextReader::ReadInt_t(CMetaFrame& mf, const char* strID) {
  CTextMember* ptm = tr_phoCurrent != nullptr ? FindStored(*tr_phoCurrent, mf.mf_pdtLevel, strID) : nullptr;
  if (ptm == nullptr || ptm->tm_tn.tn_eKind != TNK_INT) {
    throw CFileException(strPrintF("%1: member \"%2\" is missing.", tr_ctx.rc_strFileName, strID).c_str(),
                         tr_ctx.rc_strFileName.c_str());
  }
  ptm->tm_bPeeked = true;
  return SLONG(ParseInteger_t(ptm->tm_tn.tn_str, ptm->tm_iLine));
}

void CTextReader::ReadRaw_t(CMetaFrame& mf, const char* strID, void* pData, SLONG slBytes) {
  CTextMember* ptm = tr_phoCurrent != nullptr ? FindStored(*tr_phoCurrent, mf.mf_pdtLevel, strID) : nullptr;
  const UBYTE* pub = nullptr;
  SQUAD sqAvailable = 0;
  SQUAD sqNumber = 0;
  if (ptm != nullptr && ptm->tm_tn.tn_eKind == TNK_BYTES) {
    pub = ptm->tm_tn.Extra().te_aub.data();
    sqAvailable = SQUAD(ptm->tm_tn.Extra().te_aub.size());
  } else if (ptm != nullptr && ptm->tm_tn.tn_eKind == TNK_STRING) {
    pub = reinterpret_cast<const UBYTE*>(ptm->tm_tn.tn_str.data());
    sqAvailable = SQUAD(ptm->tm_tn.tn_str.size());
  } else if (ptm != nullptr && ptm->tm_tn.tn_eKind == TNK_INT) {
    // A number gives its 64-bit little-endian bytes.
    sqNumber = ParseInteger_t(ptm->tm_tn.tn_str, ptm->tm_iLine);
    pub = reinterpret_cast<const UBYTE*>(&sqNumber);
    sqAvailable = 8;
  } else {
    throw CFileException(strPrintF("%1: member \"%2\" is missing.", tr_ctx.rc_strFileName, strID).c_str(),
                         tr_ctx.rc_strFileName.c_str());
  }
  if (slBytes < 0 || sqAvailable < slBytes) {
    throw CFileException(
        strPrintF("%1: member \"%2\" is shorter than %3 bytes.", tr_ctx.rc_strFileName, strID, slBytes)
            .c_str(),
        tr_ctx.rc_strFileName.c_str());
  }
  ptm->tm_bPeeked = true;
  if (slBytes > 0) memcpy(pData, pub, size_t(slBytes));
}

void CTextReader::ReadMember_t(CTextMember& tm, const CMemberPlan& mp, UBYTE* pubObject, INDEX ctDepth) {
  ReadValue_t(tm.tm_tn, *mp.mp_pst, pubObject + mp.mp_slOffset, mp.mp_ulFlags, ctDepth);
}

bool CTextReader::ReadNumber_t(CTextNode& tn, const CSerialType& st, void* pSlot) {
  if (tn.tn_eKind != TNK_INT && tn.tn_eKind != TNK_FLOAT) return false;
  return ConvertNumber_t(tn.tn_str.data(), tn.tn_str.size(), tn.tn_eKind == TNK_FLOAT, st, pSlot,
                         tn.tn_iLine);
}

void CTextReader::ReadReference_t(CTextNode& tn, CDataType* pdtTarget, void* pSlot, FixupKind eKind,
                                  bool bResources) {
  if (tn.tn_eKind == TNK_NULL) return;
  if (tn.tn_eKind == TNK_REF) {
    AddTextFixup(pSlot, pdtTarget, tn.tn_sqNumber, eKind, tn.tn_iLine);
    return;
  }
  if (tn.tn_eKind == TNK_RES && bResources) {
    if (pdtTarget != nullptr) {
      tr_ctx.SetExternalResource_t(pSlot, eKind, pdtTarget, tn.tn_str.c_str(), INDEX(tn.tn_sqNumber),
                                   tn.Extra().te_strName.c_str());
    }
    return;
  }
  Error_t("reference expected", tn.tn_iLine);
}

void CTextReader::ReadValue_t(CTextNode& tn, const CSerialType& st, void* pSlot, ULONG ulFlags,
                              INDEX ctDepth) {
  // A value of another kind than the declaration's (a member whose type changed) is skipped and
  // the member keeps its constructed value.
  switch (st.st_eKind) {
    case SRK_NUMBER:
      ReadNumber_t(tn, st, pSlot);
      break;
    case SRK_RAW:
      if (tn.tn_eKind == TNK_BYTES && tn.Extra().te_aub.size() == size_t(st.st_slSize)) {
        memcpy(pSlot, tn.Extra().te_aub.data(), size_t(st.st_slSize));
      }
      break;
    case SRK_IDENT:
      if (tn.tn_eKind == TNK_IDENT)
        *static_cast<IDENT*>(pSlot) = strConvertStringToID(tn.tn_str.c_str());
      else if (tn.tn_eKind == TNK_NULL)
        *static_cast<IDENT*>(pSlot) = IDENT();
      break;
    case SRK_CSTRING:
    case SRK_CWSTRING:
      ReadText_t(tn, st, pSlot);
      break;
    case SRK_ENUM:
      ReadEnum_t(tn, st, pSlot);
      break;
    case SRK_EMBEDDED:
      if (tn.tn_eKind != TNK_BODY) break;
      if (ctDepth >= MD_MAX_NESTING * 2) Error_t("values nest too deep", tn.tn_iLine);
      ReadLevels_t(tn.Extra().te_atl, CMetaPointer(st.st_pdts, pSlot), -1, tn.tn_sqOffset, ctDepth + 1);
      break;
    case SRK_POINTER:
      ReadPointer_t(tn, st, pSlot, ulFlags, ctDepth);
      break;
    case SRK_SMARTPTR:
      if (tn.tn_eKind != TNK_NULL && tn.tn_eKind != TNK_REF && tn.tn_eKind != TNK_RES) break;
      *static_cast<Ptr<CSmartObject>*>(pSlot) = nullptr;
      ReadReference_t(tn, st.st_pdtTarget, pSlot, FUK_SMARTPTR, true);
      break;
    case SRK_HANDLE:
      if (tn.tn_eKind != TNK_NULL && tn.tn_eKind != TNK_REF) break;
      *static_cast<HANDLE*>(pSlot) = 0;
      ReadReference_t(tn, st.st_pdtTarget, pSlot, FUK_HANDLE, false);
      break;
    case SRK_METAHANDLE:
    case SRK_METAPOINTER:
      ReadMeta_t(tn, st, pSlot);
      break;
    case SRK_FIXEDARRAY:
    case SRK_STATICARRAY:
      ReadArray_t(tn, st, pSlot, ulFlags, ctDepth);
      break;
    case SRK_DYNCONTAINER:
      ReadDynamicContainer_t(tn, st, pSlot, ulFlags, ctDepth);
      break;
    case SRK_SKIP:
      break;
  }
}

void CTextReader::ReadText_t(CTextNode& tn, const CSerialType& st, void* pSlot) {
  if (st.st_eKind == SRK_CSTRING) {
    if (tn.tn_eKind == TNK_STRING) {
      CString& str = *static_cast<CString*>(pSlot);
      str = CString(tn.tn_str.data(), INDEX(tn.tn_str.size()));
      tr_ctx.CheckText_t(str);
    } else if (tn.tn_eKind == TNK_NULL) {
      static_cast<CString*>(pSlot)->Clear();
    }
    return;
  }
  if (tn.tn_eKind == TNK_STRING) {
    // The terminator keeps the units non-null for an empty text, which stays "" then.
    std::vector<UWORD> auw = DecodeUTF16(tn.tn_str);
    auw.push_back(0);
    CWString& wstr = *static_cast<CWString*>(pSlot);
    wstr = CWString(auw.data(), INDEX(auw.size() - 1));
    tr_ctx.CheckText_t(wstr);
  } else if (tn.tn_eKind == TNK_NULL) {
    static_cast<CWString*>(pSlot)->Clear();
  }
}

void CTextReader::ReadEnum_t(CTextNode& tn, const CSerialType& st, void* pSlot) {
  SLONG sl = 0;
  if (tn.tn_eKind == TNK_INT) {
    const SQUAD sq = ParseInteger_t(tn.tn_str, tn.tn_iLine);
    if (sq < -0x7FFFFFFFll - 1 || sq > 0xFFFFFFFFll) Error_t("number out of range", tn.tn_iLine);
    sl = SLONG(ULONG(sq));
  } else if (tn.tn_eKind == TNK_NAMES) {
    for (const std::string& strName : tn.Extra().te_astrNames) {
      SLONG slEntry = 0;
      if (!st.st_pdtvf->FindValueByName(strName.c_str(), slEntry)) {
        conWarningF("%1(%2): unknown entry %3 of %4; the member keeps its value.\n", tr_ctx.rc_strFileName,
                    tn.tn_iLine, strName.c_str(), st.st_pdtvf->GetNameText());
        return;
      }
      sl |= slEntry;
    }
  } else {
    return;
  }
  serSetEnumSlot(st, pSlot, sl);
}

void CTextReader::ReadPointer_t(CTextNode& tn, const CSerialType& st, void* pSlot, ULONG ulFlags,
                                INDEX ctDepth) {
  void*& p = *static_cast<void**>(pSlot);
  if ((ulFlags & SMF_OWNED) != 0 && tn.tn_eKind == TNK_OBJECT) {
    const CMetaPointer mp = MakeObject_t(tn, st.st_pdtTarget, ctDepth);
    if (mp.mp_pObject != nullptr) {
      tr_ctx.SetOwnedPointer(pSlot, st.st_pdtTarget, mp);
      return;
    }
  }
  if (tn.tn_eKind != TNK_NULL && tn.tn_eKind != TNK_REF && tn.tn_eKind != TNK_RES &&
      tn.tn_eKind != TNK_OBJECT)
    return;
  if ((ulFlags & SMF_OWNED) != 0 && p != nullptr) mdDelete(serFinal(st.st_pdtTarget, p));
  p = nullptr;
  if ((ulFlags & SMF_OWNED) != 0 && tn.tn_eKind == TNK_REF) {
    AddTextOwnedFixup(pSlot, st.st_pdtTarget, tn.tn_sqNumber, tn.tn_iLine);
  } else if (tn.tn_eKind != TNK_OBJECT) {
    ReadReference_t(tn, st.st_pdtTarget, pSlot, FUK_POINTER, true);
  }
}

void CTextReader::ReadMeta_t(CTextNode& tn, const CSerialType& st, void* pSlot) {
  if (tn.tn_eKind != TNK_META) return;
  const bool bHandle = st.st_eKind == SRK_METAHANDLE;
  CDataType* pdtStored = tn.tn_str.empty() ? nullptr : serAsStruct(mdFindByName(tn.tn_str.c_str()));
  if (bHandle) {
    *static_cast<CMetaHandle*>(pSlot) = CMetaHandle();
  } else {
    *static_cast<CMetaPointer*>(pSlot) = CMetaPointer();
  }
  CTextNode& tnRef = tn.Extra().te_atn[0];
  if (bHandle && tnRef.tn_eKind == TNK_RES) Error_t("a handle to another file", tnRef.tn_iLine);
  ReadReference_t(tnRef, pdtStored, pSlot, bHandle ? FUK_METAHANDLE : FUK_METAPOINTER, !bHandle);
}

void CTextReader::ReadArray_t(CTextNode& tn, const CSerialType& st, void* pSlot, ULONG ulFlags,
                              INDEX ctDepth) {
  const CSerialType& stElement = *st.st_pstElement;
  const bool bBytes =
      (stElement.st_eKind == SRK_NUMBER && stElement.st_eNumber == SN_UBYTE) || stElement.st_eKind == SRK_RAW;
  INDEX ctStored = 0;
  if (tn.tn_eKind == TNK_BYTES && bBytes) {
    const size_t sizeElement = size_t(stElement.st_slSize);
    if (tn.Extra().te_aub.size() % sizeElement != 0) Error_t("bytes of partial elements", tn.tn_iLine);
    ctStored = INDEX(tn.Extra().te_aub.size() / sizeElement);
  } else if (tn.tn_eKind == TNK_ARRAY && tn.tn_str != "DCTR") {
    ctStored = INDEX(tn.Extra().te_atn.size());
  } else {
    return;
  }
  INDEX ctRead = ctStored;
  if (st.st_eKind == SRK_FIXEDARRAY) {
    if (ctRead > st.st_ctElements) ctRead = st.st_ctElements;
  } else if (!mdContainerResize(st.st_pdt, pSlot, ctRead)) {
    Error_t(strPrintF("array of %1 elements", ctRead).c_str(), tn.tn_iLine);
  }
  if (tn.tn_eKind == TNK_BYTES) {
    if (ctRead > 0) {
      memcpy(mdContainerElement(st.st_pdt, pSlot, 0), tn.Extra().te_aub.data(),
             size_t(ctRead) * size_t(stElement.st_slSize));
    }
    return;
  }
  for (INDEX i = 0; i < ctRead; i++) {
    ReadValue_t(tn.Extra().te_atn[size_t(i)], stElement, mdContainerElement(st.st_pdt, pSlot, i), ulFlags,
                ctDepth);
  }
}

void CTextReader::ReadDynamicContainer_t(CTextNode& tn, const CSerialType& st, void* pSlot, ULONG ulFlags,
                                         INDEX ctDepth) {
  if (tn.tn_eKind != TNK_ARRAY) return;
  std::vector<CTextNode>& atn = tn.Extra().te_atn;
  const bool bOwned = (ulFlags & SMF_OWNED) != 0;
  if (bOwned) {
    const INDEX ctOld = mdContainerCount(st.st_pdt, pSlot);
    for (INDEX i = 0; i < ctOld; i++) {
      void** pp = static_cast<void**>(mdContainerElement(st.st_pdt, pSlot, i));
      if (pp != nullptr && *pp != nullptr) mdDelete(serFinal(st.st_pdtTarget, *pp));
    }
  }
  if (!mdContainerResize(st.st_pdt, pSlot, INDEX(atn.size()))) Error_t("container size", tn.tn_iLine);
  for (size_t i = 0; i < atn.size(); i++) {
    void* pElementSlot = mdContainerElement(st.st_pdt, pSlot, INDEX(i));
    CTextNode& tnElement = atn[i];
    if (bOwned && tnElement.tn_eKind == TNK_OBJECT) {
      const CMetaPointer mp = MakeObject_t(tnElement, st.st_pdtTarget, ctDepth);
      if (mp.mp_pObject != nullptr) tr_ctx.SetOwnedPointer(pElementSlot, st.st_pdtTarget, mp);
    } else if (bOwned && tnElement.tn_eKind == TNK_REF) {
      AddTextOwnedFixup(pElementSlot, st.st_pdtTarget, tnElement.tn_sqNumber, tnElement.tn_iLine);
    } else if (tnElement.tn_eKind == TNK_NULL || tnElement.tn_eKind == TNK_REF ||
               tnElement.tn_eKind == TNK_RES) {
      ReadReference_t(tnElement, st.st_pdtTarget, pElementSlot, FUK_POINTER, true);
    } else {
      Error_t("object or reference expected", tnElement.tn_iLine);
    }
  }
}

}  // namespace

void serReadText_t(CMetaReadContext& ctx, std::vector<CResourceEntry>& aEntries) {
  CStream& strm = *ctx.rc_pstrm;
  const SQUAD sqBase = strm.GetPos_t();
  const SLONG slLeft = strm.GetBytesLeft_t();
  std::unique_ptr<char[]> pchBuffer;  // not zeroed first: the stream fills every byte
  const char* pchText;
  if (strm.GetData() != nullptr) {
    pchText = reinterpret_cast<const char*>(strm.GetData()) + sqBase;
    strm.SeekEnd_t(0);
  } else {
    pchBuffer.reset(new char[size_t(slLeft) + 1]);
    strm.Read_t(pchBuffer.get(), slLeft);
    pchBuffer[size_t(slLeft)] = 0;
    pchText = pchBuffer.get();
  }
  // An object of the text form takes about 500 to 1,500 bytes.
  ctx.ReserveFor(slLeft, 1024);
  CTextReader tr(ctx, pchText, size_t(slLeft), sqBase);
  tr.ReadFile_t(aEntries);
}

}  // namespace DrovaneEngine
