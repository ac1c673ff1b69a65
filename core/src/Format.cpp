// strPrintFV: the formatting engine behind strPrintF, the console and ThrowF_t.
#include "Core/Format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "Core/Ident.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Unicode.h"
#include "Format_local.h"

namespace DrovaneEngine {

// ---- argument conversions

namespace {

// One-character texts for char arguments, so that a CFormatArg can reference them. Built at
// compile time, so formatting works during static initialisation too.
struct CCharTexts {
  char ach[256][2];
  constexpr CCharTexts() : ach{} {
    for (INDEX i = 0; i < 256; i++) {
      ach[i][0] = char(i);
      ach[i][1] = 0;
    }
  }
};
constexpr CCharTexts _ctCharTexts;

inline CFormatArg MakeSigned(SQUAD sq, UBYTE ubBytes) {
  CFormatArg fa;
  fa.fa_eKind = CFormatArg::FAK_SIGNED;
  fa.fa_ubBytes = ubBytes;
  fa.fa_sqValue = sq;
  return fa;
}

inline CFormatArg MakeUnsigned(UQUAD uq, UBYTE ubBytes) {
  CFormatArg fa;
  fa.fa_eKind = CFormatArg::FAK_UNSIGNED;
  fa.fa_ubBytes = ubBytes;
  fa.fa_uqValue = uq;
  return fa;
}

inline CFormatArg MakeText(const char* str) {
  CFormatArg fa;
  fa.fa_eKind = CFormatArg::FAK_STRING;
  fa.fa_strValue = str != nullptr ? str : "";
  return fa;
}

}  // namespace

CFormatArg strMakeFormatArg(const char* str) { return MakeText(str); }
CFormatArg strMakeFormatArg(const CString& str) { return MakeText(str.c_str()); }
CFormatArg strMakeFormatArg(const CWString& str) {
  CFormatArg fa;
  fa.fa_eKind = CFormatArg::FAK_WSTRING;
  fa.fa_pwValue = str.c_str();
  return fa;
}
CFormatArg strMakeFormatArg(IDENT id) { return MakeText(strConvertIDToString(id)); }
CFormatArg strMakeFormatArg(const Time& tm) {
  CFormatArg fa;
  fa.fa_eKind = CFormatArg::FAK_DOUBLE;
  fa.fa_dValue = tm.GetSecondsD();
  return fa;
}
CFormatArg strMakeFormatArg(FLOAT f) {
  CFormatArg fa;
  fa.fa_eKind = CFormatArg::FAK_FLOAT;
  fa.fa_fValue = f;
  return fa;
}
CFormatArg strMakeFormatArg(DOUBLE d) {
  CFormatArg fa;
  fa.fa_eKind = CFormatArg::FAK_DOUBLE;
  fa.fa_dValue = d;
  return fa;
}
CFormatArg strMakeFormatArg(bool b) { return MakeUnsigned(b ? 1 : 0, 1); }
CFormatArg strMakeFormatArg(char ch) { return MakeText(_ctCharTexts.ach[UBYTE(ch)]); }
CFormatArg strMakeFormatArg(const void* p) {
  CFormatArg fa;
  fa.fa_eKind = CFormatArg::FAK_POINTER;
  fa.fa_pValue = p;
  return fa;
}
CFormatArg strMakeFormatArg(signed char i) { return MakeSigned(i, 1); }
CFormatArg strMakeFormatArg(unsigned char i) { return MakeUnsigned(i, 1); }
CFormatArg strMakeFormatArg(short i) { return MakeSigned(i, 2); }
CFormatArg strMakeFormatArg(unsigned short i) { return MakeUnsigned(i, 2); }
CFormatArg strMakeFormatArg(int i) { return MakeSigned(i, 4); }
CFormatArg strMakeFormatArg(unsigned int i) { return MakeUnsigned(i, 4); }
CFormatArg strMakeFormatArg(long i) { return MakeSigned(i, sizeof(long)); }
CFormatArg strMakeFormatArg(unsigned long i) { return MakeUnsigned(i, sizeof(unsigned long)); }
CFormatArg strMakeFormatArg(long long i) { return MakeSigned(i, 8); }
CFormatArg strMakeFormatArg(unsigned long long i) { return MakeUnsigned(i, 8); }

// ---- the output buffer

CTextBuilder::~CTextBuilder() {
  if (tb_pchData != tb_achInline) delete[] tb_pchData;
}

bool CTextBuilder::Grow(size_t ctMore) {
  if (tb_bFailed) return false;
  size_t ctNeed = tb_ctUsed + ctMore;
  if (ctNeed >= 0x7FFFFFF0u) {  // a CString cannot hold more
    tb_bFailed = true;
    return false;
  }
  size_t ctNew = tb_ctCapacity * 2;
  if (ctNew < ctNeed) ctNew = ctNeed;
  char* pchNew = new (std::nothrow) char[ctNew];
  if (pchNew == nullptr) {
    tb_bFailed = true;
    return false;
  }
  memcpy(pchNew, tb_pchData, tb_ctUsed);
  if (tb_pchData != tb_achInline) delete[] tb_pchData;
  tb_pchData = pchNew;
  tb_ctCapacity = ctNew;
  return true;
}

CString CTextBuilder::ToString() const {
  if (tb_bFailed) return CString("");
  return CString(tb_pchData, INDEX(tb_ctUsed));
}

// ---- specifiers

namespace {

constexpr INDEX MAX_WIDTH = 9999;  // larger widths or precisions make the specifier malformed

struct CSpec {
  bool s_bLeft = false;   // "-"
  bool s_bZero = false;   // "0"
  bool s_bPlus = false;   // "+"
  bool s_bSpace = false;  // " "
  bool s_bAlt = false;    // "#"
  INDEX s_iWidth = 0;
  INDEX s_iPrecision = -1;  // -1: none
  char s_chConversion = 0;  // 0: natural; 'q' for quoting
};

// "[flags][width][.precision][conversion]" or "q". A malformed specifier gives FALSE, and the
// argument is then formatted naturally.
bool ParseSpec(const char* str, CSpec& spec) {
  spec = CSpec();
  if (str == nullptr || *str == 0) return true;
  if (str[0] == 'q' && str[1] == 0) {
    spec.s_chConversion = 'q';
    return true;
  }
  for (;; str++) {
    if (*str == '-')
      spec.s_bLeft = true;
    else if (*str == '0')
      spec.s_bZero = true;
    else if (*str == '+')
      spec.s_bPlus = true;
    else if (*str == ' ')
      spec.s_bSpace = true;
    else if (*str == '#')
      spec.s_bAlt = true;
    else
      break;
  }
  while (*str >= '0' && *str <= '9') {
    spec.s_iWidth = spec.s_iWidth * 10 + (*str++ - '0');
    if (spec.s_iWidth > MAX_WIDTH) return false;
  }
  if (*str == '.') {
    str++;
    spec.s_iPrecision = 0;  // "." alone means precision 0, as in printf
    while (*str >= '0' && *str <= '9') {
      spec.s_iPrecision = spec.s_iPrecision * 10 + (*str++ - '0');
      if (spec.s_iPrecision > MAX_WIDTH) return false;
    }
  }
  switch (*str) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 's':
      spec.s_chConversion = *str++;
      break;
    default:
      break;
  }
  return *str == 0;
}

// Emits prefix + zeros + body padded to the width: blanks on the left, blanks on the right
// with "-", or zeros between the prefix and the body with "0" where numbers allow it.
void EmitPadded(CTextBuilder& tb, const CSpec& spec, const char* pchPrefix, size_t ctPrefix, size_t ctZeros,
                const char* pchBody, size_t ctBody, bool bZeroPadAllowed) {
  size_t ctText = ctPrefix + ctZeros + ctBody;
  size_t ctPad = size_t(spec.s_iWidth) > ctText ? size_t(spec.s_iWidth) - ctText : 0;
  if (spec.s_bLeft) {
    tb.Append(pchPrefix, ctPrefix);
    tb.AppendRepeated('0', ctZeros);
    tb.Append(pchBody, ctBody);
    tb.AppendRepeated(' ', ctPad);
  } else if (spec.s_bZero && bZeroPadAllowed) {
    tb.Append(pchPrefix, ctPrefix);
    tb.AppendRepeated('0', ctZeros + ctPad);
    tb.Append(pchBody, ctBody);
  } else {
    tb.AppendRepeated(' ', ctPad);
    tb.Append(pchPrefix, ctPrefix);
    tb.AppendRepeated('0', ctZeros);
    tb.Append(pchBody, ctBody);
  }
}

// A text with width and precision (at most that many bytes; a UTF-8 sequence is not split).
void EmitText(CTextBuilder& tb, const CSpec& spec, const char* str, size_t ct) {
  if (spec.s_iPrecision >= 0 && ct > size_t(spec.s_iPrecision)) {
    ct = size_t(spec.s_iPrecision);
    while (ct > 0 && (UBYTE(str[ct]) & 0xC0) == 0x80) ct--;
  }
  EmitPadded(tb, spec, "", 0, 0, str, ct, false);
}

void EmitQuoted(CTextBuilder& tb, const char* str, size_t ct) {
  // The escapes are the lexer's string escapes, so the quoted text reads back unchanged; a line
  // feed or control byte would otherwise end or break the string.
  tb.Append("\"", 1);
  for (const char* pch = str; pch < str + ct; pch++) {
    const UBYTE ub = UBYTE(*pch);
    if (ub == '"')
      tb.Append("\\\"", 2);
    else if (ub == '\\')
      tb.Append("\\\\", 2);
    else if (ub == '\n')
      tb.Append("\\n", 2);
    else if (ub == '\t')
      tb.Append("\\t", 2);
    else if (ub == '\r')
      tb.Append("\\r", 2);
    else if (ub < 0x20 || ub == 0x7F) {
      static const char achHex[] = "0123456789ABCDEF";
      const char ach[4] = {'\\', 'x', achHex[ub >> 4], achHex[ub & 15]};
      tb.Append(ach, 4);
    } else {
      tb.Append(pch, 1);
    }
  }
  tb.Append("\"", 1);
}

// Signed or unsigned 64-bit value of an argument, seen as the conversion wants it.
struct CIntValue {
  UQUAD iv_uqMagnitude;
  bool iv_bNegative;
};

// The value of a signed or unsigned argument reinterpreted at its own width, as printf reads
// the bits: signed for d and i, unsigned for u, x, X and o.
CIntValue IntegerOf(const CFormatArg& fa, bool bSigned) {
  UQUAD uqBits;
  UBYTE ubBytes = fa.fa_ubBytes;
  if (fa.fa_eKind == CFormatArg::FAK_POINTER) {
    uqBits = UQUAD(reinterpret_cast<uintptr_t>(fa.fa_pValue));
    ubBytes = sizeof(void*);
  } else {
    uqBits = fa.fa_uqValue;
  }
  if (ubBytes < 1 || ubBytes > 8) ubBytes = 8;
  const UQUAD uqMask = ubBytes == 8 ? ~UQUAD(0) : ((UQUAD(1) << (ubBytes * 8)) - 1);
  uqBits &= uqMask;
  CIntValue iv = {uqBits, false};
  if (bSigned) {
    const UQUAD uqSignBit = UQUAD(1) << (ubBytes * 8 - 1);
    if (uqBits & uqSignBit) {
      iv.iv_bNegative = true;
      iv.iv_uqMagnitude = ((~uqBits) & uqMask) + 1;  // two's complement magnitude
    }
  }
  return iv;
}

// A FLOAT or DOUBLE truncated toward zero; NaN gives 0, out-of-range values saturate.
CFormatArg TruncatedToInteger(DOUBLE d) {
  CFormatArg fa;
  fa.fa_eKind = CFormatArg::FAK_SIGNED;
  fa.fa_ubBytes = 8;
  if (std::isnan(d))
    fa.fa_sqValue = 0;
  else if (d >= 9223372036854775808.0)
    fa.fa_sqValue = INT64_MAX;
  else if (d <= -9223372036854775808.0)
    fa.fa_sqValue = INT64_MIN;
  else
    fa.fa_sqValue = SQUAD(d);
  return fa;
}

void EmitInteger(CTextBuilder& tb, const CSpec& spec, const CFormatArg& fa, char chConv) {
  const bool bSigned = chConv == 'd' || chConv == 'i';
  const CIntValue iv = IntegerOf(fa, bSigned);
  const int iBase = (chConv == 'x' || chConv == 'X') ? 16 : chConv == 'o' ? 8 : 10;

  char achDigits[72];
  size_t ctDigits = 0;
  if (!(spec.s_iPrecision == 0 && iv.iv_uqMagnitude == 0)) {  // precision 0 prints no digit for 0
    char* pchEnd = achDigits + sizeof(achDigits);
    // Constant bases let to_chars take its fast paths.
    std::to_chars_result res = iBase == 10   ? std::to_chars(achDigits, pchEnd, iv.iv_uqMagnitude)
                               : iBase == 16 ? std::to_chars(achDigits, pchEnd, iv.iv_uqMagnitude, 16)
                                             : std::to_chars(achDigits, pchEnd, iv.iv_uqMagnitude, 8);
    ctDigits = size_t(res.ptr - achDigits);
    if (chConv == 'X') {
      for (size_t i = 0; i < ctDigits; i++) {
        if (achDigits[i] >= 'a') achDigits[i] = char(achDigits[i] - ('a' - 'A'));
      }
    }
  }
  size_t ctZeros =
      spec.s_iPrecision > 0 && size_t(spec.s_iPrecision) > ctDigits ? spec.s_iPrecision - ctDigits : 0;
  if (chConv == 'o' && spec.s_bAlt && ctZeros == 0 && (ctDigits == 0 || achDigits[0] != '0')) ctZeros = 1;

  char achPrefix[2];
  size_t ctPrefix = 0;
  if (bSigned) {
    if (iv.iv_bNegative)
      achPrefix[ctPrefix++] = '-';
    else if (spec.s_bPlus)
      achPrefix[ctPrefix++] = '+';
    else if (spec.s_bSpace)
      achPrefix[ctPrefix++] = ' ';
  } else if (iBase == 16 && spec.s_bAlt && iv.iv_uqMagnitude != 0) {
    achPrefix[ctPrefix++] = '0';
    achPrefix[ctPrefix++] = chConv;
  }
  // As in printf, a precision turns zero padding off for integers.
  EmitPadded(tb, spec, achPrefix, ctPrefix, ctZeros, achDigits, ctDigits, spec.s_iPrecision < 0);
}

void EmitPointer(CTextBuilder& tb, const CSpec& spec, const void* p) {
  char achDigits[24];
  std::to_chars_result res =
      std::to_chars(achDigits, achDigits + sizeof(achDigits), UQUAD(reinterpret_cast<uintptr_t>(p)), 16);
  EmitPadded(tb, spec, "0x", 2, 0, achDigits, size_t(res.ptr - achDigits), true);
}

// The character of a code, written as UTF-8; 0 writes nothing, an invalid code U+FFFD.
void EmitCharacter(CTextBuilder& tb, const CSpec& spec, const CFormatArg& fa) {
  const CIntValue iv = IntegerOf(fa, fa.fa_eKind == CFormatArg::FAK_SIGNED);
  UQUAD uqCode = iv.iv_bNegative ? 0xFFFD : iv.iv_uqMagnitude;
  if (uqCode > 0x10FFFF || (uqCode >= 0xD800 && uqCode <= 0xDFFF)) uqCode = 0xFFFD;
  char ach[4];
  size_t ct = 0;
  if (uqCode == 0) {
    ct = 0;
  } else if (uqCode < 0x80) {
    ach[ct++] = char(uqCode);
  } else if (uqCode < 0x800) {
    ach[ct++] = char(0xC0 | (uqCode >> 6));
    ach[ct++] = char(0x80 | (uqCode & 0x3F));
  } else if (uqCode < 0x10000) {
    ach[ct++] = char(0xE0 | (uqCode >> 12));
    ach[ct++] = char(0x80 | ((uqCode >> 6) & 0x3F));
    ach[ct++] = char(0x80 | (uqCode & 0x3F));
  } else {
    ach[ct++] = char(0xF0 | (uqCode >> 18));
    ach[ct++] = char(0x80 | ((uqCode >> 12) & 0x3F));
    ach[ct++] = char(0x80 | ((uqCode >> 6) & 0x3F));
    ach[ct++] = char(0x80 | (uqCode & 0x3F));
  }
  EmitPadded(tb, spec, "", 0, 0, ach, ct, false);
}

// The sign of a float as printf writes it.
size_t FloatSign(const CSpec& spec, bool bNegative, char* pchPrefix) {
  if (bNegative)
    *pchPrefix = '-';
  else if (spec.s_bPlus)
    *pchPrefix = '+';
  else if (spec.s_bSpace)
    *pchPrefix = ' ';
  else
    return 0;
  return 1;
}

// f, F, e, E, g, G with printf's rules, written by std::to_chars so that the C locale's
// decimal point is used whatever the process locale is.
void EmitFloatConversion(CTextBuilder& tb, const CSpec& spec, DOUBLE d, char chConv) {
  const bool bUpper = chConv == 'F' || chConv == 'E' || chConv == 'G';
  char achPrefix[1];
  if (!std::isfinite(d)) {
    const bool bNegative = !std::isnan(d) && d < 0;
    size_t ctPrefix = FloatSign(spec, bNegative, achPrefix);
    const char* str = std::isnan(d) ? (bUpper ? "NAN" : "nan") : (bUpper ? "INF" : "inf");
    EmitPadded(tb, spec, achPrefix, ctPrefix, 0, str, 3, false);
    return;
  }
  const bool bNegative = std::signbit(d);
  const DOUBLE dAbs = std::fabs(d);
  const int iPrecision = spec.s_iPrecision >= 0 ? spec.s_iPrecision : 6;
  std::chars_format eFormat = (chConv == 'f' || chConv == 'F')   ? std::chars_format::fixed
                              : (chConv == 'e' || chConv == 'E') ? std::chars_format::scientific
                                                                 : std::chars_format::general;
  // Fixed notation of the largest double has 309 digits before the point.
  const size_t ctBuffer = size_t(iPrecision) + 330;
  char achLocal[512];
  std::unique_ptr<char[]> pchHeap;
  char* pchBuffer = achLocal;
  if (ctBuffer > sizeof(achLocal)) {
    pchHeap.reset(new (std::nothrow) char[ctBuffer]);
    if (!pchHeap) return;
    pchBuffer = pchHeap.get();
  }
  std::to_chars_result res = std::to_chars(pchBuffer, pchBuffer + ctBuffer, dAbs, eFormat, iPrecision);
  if (res.ec != std::errc()) return;  // cannot happen with the buffer sized above
  size_t ct = size_t(res.ptr - pchBuffer);
  if (bUpper) {
    for (size_t i = 0; i < ct; i++) {
      if (pchBuffer[i] == 'e') pchBuffer[i] = 'E';
    }
  }
  size_t ctPrefix = FloatSign(spec, bNegative, achPrefix);
  EmitPadded(tb, spec, achPrefix, ctPrefix, 0, pchBuffer, ct, true);
}

void EmitDefaultFloat(CTextBuilder& tb, const CSpec& spec, const CFormatArg& fa) {
  char ach[FLOAT_TEXT_MAX];
  size_t ct = fa.fa_eKind == CFormatArg::FAK_FLOAT ? strFloatToText(ach, fa.fa_fValue)
                                                   : strDoubleToText(ach, fa.fa_dValue);
  // The sign travels in the prefix, so that zero padding goes between it and the digits.
  const char* pchBody = ach;
  char achPrefix[1];
  size_t ctPrefix = 0;
  if (ach[0] == '-') {
    achPrefix[0] = '-';
    ctPrefix = 1;
    pchBody++;
    ct--;
  } else if (pchBody[0] != 'n') {
    ctPrefix = FloatSign(spec, false, achPrefix);
  }
  const bool bFinite = pchBody[0] != 'n' && pchBody[0] != 'i';
  EmitPadded(tb, spec, achPrefix, ctPrefix, 0, pchBody, ct, bFinite);
}

// Writes the natural text of an argument into a builder, without any specifier.
void AppendNaturalText(CTextBuilder& tb, const CFormatArg& fa);

// The common cases without a specifier, straight to the buffer; false for the others.
bool EmitPlain(CTextBuilder& tb, const CFormatArg& fa) {
  if (fa.fa_eKind == CFormatArg::FAK_STRING) {
    const char* str = fa.fa_strValue != nullptr ? fa.fa_strValue : "";
    tb.Append(str, strlen(str));
    return true;
  }
  if (fa.fa_eKind == CFormatArg::FAK_SIGNED || fa.fa_eKind == CFormatArg::FAK_UNSIGNED) {
    const CIntValue iv = IntegerOf(fa, fa.fa_eKind == CFormatArg::FAK_SIGNED);
    char ach[24];
    ach[0] = '-';
    const size_t ctSign = iv.iv_bNegative ? 1 : 0;
    std::to_chars_result res = std::to_chars(ach + ctSign, ach + sizeof(ach), iv.iv_uqMagnitude);
    tb.Append(ach, size_t(res.ptr - ach));
    return true;
  }
  return false;
}

// A numeric conversion the argument's kind allows; false when it has none (the natural form
// is used then).
bool EmitConversion(CTextBuilder& tb, const CSpec& spec, const CFormatArg& fa, char chConv) {
  const CFormatArg::Kind eKind = fa.fa_eKind;
  const bool bInteger = eKind == CFormatArg::FAK_SIGNED || eKind == CFormatArg::FAK_UNSIGNED;
  const bool bFloat = eKind == CFormatArg::FAK_FLOAT || eKind == CFormatArg::FAK_DOUBLE;
  switch (chConv) {
    case 'd':
    case 'i':
    case 'u':
      if (bFloat) {
        DOUBLE d = eKind == CFormatArg::FAK_FLOAT ? DOUBLE(fa.fa_fValue) : fa.fa_dValue;
        EmitInteger(tb, spec, TruncatedToInteger(d), chConv);
        return true;
      }
      EmitInteger(tb, spec, fa, chConv);
      return true;
    case 'x':
    case 'X':
    case 'o':
      if (bInteger || eKind == CFormatArg::FAK_POINTER) {
        EmitInteger(tb, spec, fa, chConv);
        return true;
      }
      return false;  // not a number of bits
    case 'c':
      if (bInteger) {
        EmitCharacter(tb, spec, fa);
        return true;
      }
      return false;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (bFloat) {
        EmitFloatConversion(tb, spec, eKind == CFormatArg::FAK_FLOAT ? DOUBLE(fa.fa_fValue) : fa.fa_dValue,
                            chConv);
        return true;
      }
      if (bInteger) {
        const CIntValue iv = IntegerOf(fa, eKind == CFormatArg::FAK_SIGNED);
        DOUBLE d = DOUBLE(iv.iv_uqMagnitude);
        EmitFloatConversion(tb, spec, iv.iv_bNegative ? -d : d, chConv);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// The natural conversion of the argument's kind, with width, precision and flags.
void EmitNatural(CTextBuilder& tb, const CSpec& spec, const CFormatArg& fa) {
  const CFormatArg::Kind eKind = fa.fa_eKind;
  switch (eKind) {
    case CFormatArg::FAK_SIGNED:
      EmitInteger(tb, spec, fa, 'd');
      return;
    case CFormatArg::FAK_UNSIGNED:
      EmitInteger(tb, spec, fa, 'u');
      return;
    case CFormatArg::FAK_FLOAT:
    case CFormatArg::FAK_DOUBLE:
      if (spec.s_iPrecision >= 0) {
        EmitFloatConversion(tb, spec, eKind == CFormatArg::FAK_FLOAT ? DOUBLE(fa.fa_fValue) : fa.fa_dValue,
                            'f');
      } else {
        EmitDefaultFloat(tb, spec, fa);
      }
      return;
    case CFormatArg::FAK_POINTER:
      EmitPointer(tb, spec, fa.fa_pValue);
      return;
    case CFormatArg::FAK_STRING:
    case CFormatArg::FAK_WSTRING: {
      CTextBuilder tbText;
      AppendNaturalText(tbText, fa);
      EmitText(tb, spec, tbText.Data(), tbText.Size());
      return;
    }
  }
}

void EmitArgument(CTextBuilder& tb, const CFormatArg& fa) {
  const char* strSpec = fa.fa_strSpecifier;
  if ((strSpec == nullptr || *strSpec == 0) && EmitPlain(tb, fa)) return;
  CSpec spec;
  if (strSpec != nullptr && *strSpec != 0 && !ParseSpec(strSpec, spec)) spec = CSpec();

  const bool bText = fa.fa_eKind == CFormatArg::FAK_STRING || fa.fa_eKind == CFormatArg::FAK_WSTRING;
  const char chConv = spec.s_chConversion;
  if (chConv == 'q' || chConv == 's' || (bText && chConv != 0)) {
    // A text conversion, or any conversion of a text (which has only its natural form).
    CTextBuilder tbText;
    AppendNaturalText(tbText, fa);
    if (chConv == 'q') {
      EmitQuoted(tb, tbText.Data(), tbText.Size());
    } else {
      EmitText(tb, spec, tbText.Data(), tbText.Size());
    }
    return;
  }
  if (EmitConversion(tb, spec, fa, chConv)) return;
  EmitNatural(tb, spec, fa);
}

void AppendNaturalText(CTextBuilder& tb, const CFormatArg& fa) {
  switch (fa.fa_eKind) {
    case CFormatArg::FAK_STRING: {
      const char* str = fa.fa_strValue != nullptr ? fa.fa_strValue : "";
      tb.Append(str, strlen(str));
      return;
    }
    case CFormatArg::FAK_WSTRING: {
      CString str = strUTF16ToUTF8(CWString(fa.fa_pwValue));
      tb.Append(str.c_str(), size_t(str.Length()));
      return;
    }
    default: {
      CFormatArg faNatural = fa;
      faNatural.fa_strSpecifier = nullptr;
      EmitArgument(tb, faNatural);
      return;
    }
  }
}

}  // namespace

// ---- the default float text

namespace {

// Rewrites the shortest scientific text of to_chars ("d.ddde+XX") in fixed notation when its
// exponent lies in [-5, 15], i.e. for magnitudes from 1e-5 to below 1e16.
template <class T>
size_t ShortestText(char* pchOut, T value) {
  if (std::isnan(value)) {
    memcpy(pchOut, "nan", 3);
    return 3;
  }
  if (std::isinf(value)) {
    if (value < 0) {
      memcpy(pchOut, "-inf", 4);
      return 4;
    }
    memcpy(pchOut, "inf", 3);
    return 3;
  }
  size_t ctOut = 0;
  if (std::signbit(value)) {
    pchOut[ctOut++] = '-';
    value = -value;
  }
  if (value == 0) {
    pchOut[ctOut++] = '0';
    return ctOut;
  }
  char achSci[64];
  std::to_chars_result res =
      std::to_chars(achSci, achSci + sizeof(achSci), value, std::chars_format::scientific);
  if (res.ec != std::errc()) return ctOut;  // cannot happen: 64 bytes hold any shortest form
  const char* pchEnd = res.ptr;
  char achDigits[40];
  size_t ctDigits = 0;
  const char* pch = achSci;
  for (; pch < pchEnd && *pch != 'e'; pch++) {
    if (*pch != '.') achDigits[ctDigits++] = *pch;
  }
  int iExp = 0;
  if (pch < pchEnd) std::from_chars(pch + (pch[1] == '+' ? 2 : 1), pchEnd, iExp);

  if (iExp < -5 || iExp > 15) {
    memcpy(pchOut + ctOut, achSci, size_t(pchEnd - achSci));
    return ctOut + size_t(pchEnd - achSci);
  }
  if (iExp < 0) {
    // 0.000ddd
    pchOut[ctOut++] = '0';
    pchOut[ctOut++] = '.';
    for (int i = 0; i < -iExp - 1; i++) pchOut[ctOut++] = '0';
    memcpy(pchOut + ctOut, achDigits, ctDigits);
    return ctOut + ctDigits;
  }
  // iExp + 1 digits before the point, zeros where the digits run out.
  for (int i = 0; i <= iExp; i++) pchOut[ctOut++] = size_t(i) < ctDigits ? achDigits[i] : '0';
  if (ctDigits > size_t(iExp) + 1) {
    pchOut[ctOut++] = '.';
    for (size_t i = size_t(iExp) + 1; i < ctDigits; i++) pchOut[ctOut++] = achDigits[i];
  }
  return ctOut;
}

}  // namespace

size_t strFloatToText(char* pchOut, FLOAT f) { return ShortestText(pchOut, f); }
size_t strDoubleToText(char* pchOut, DOUBLE d) { return ShortestText(pchOut, d); }

// ---- the engine

void strAppendFormatted(CTextBuilder& tb, const char* strFormat, const CFormatArgs& args) {
  if (strFormat == nullptr) return;
  const INDEX ctArgs = args.fas_pArgs != nullptr && args.fas_ctArgs > 0 ? args.fas_ctArgs : 0;
  INDEX iNextS = 0;  // the "%s" counter
  const char* pch = strFormat;
  for (;;) {
    // Copy the literal run up to the next "%".
    const char* pchPercent = strchr(pch, '%');
    if (pchPercent == nullptr) {
      tb.Append(pch, strlen(pch));
      return;
    }
    tb.Append(pch, size_t(pchPercent - pch));
    pch = pchPercent + 1;
    const char ch = *pch;
    if (ch == '%') {
      tb.Append("%", 1);
      pch++;
      continue;
    }
    if (ch == 's') {
      if (iNextS < ctArgs) {
        EmitArgument(tb, args.fas_pArgs[iNextS++]);
      } else {
        tb.Append("%s", 2);
      }
      pch++;
      continue;
    }
    if (ch >= '1' && ch <= '9') {
      INDEX iArg = ch - '0';
      INDEX ctRead = 1;
      // Two digits only when that number names an argument.
      if (pch[1] >= '0' && pch[1] <= '9' && iArg * 10 + (pch[1] - '0') <= ctArgs) {
        iArg = iArg * 10 + (pch[1] - '0');
        ctRead = 2;
      }
      if (iArg <= ctArgs) {
        EmitArgument(tb, args.fas_pArgs[iArg - 1]);
      } else {
        tb.Append(pch - 1, size_t(ctRead) + 1);  // kept as written
      }
      pch += ctRead;
      continue;
    }
    // "%" followed by anything else (the terminator included) is kept as written.
    tb.Append("%", 1);
  }
}

CString strPrintFV(const char* strFormat, const CFormatArgs& args) {
  CTextBuilder tb;
  strAppendFormatted(tb, strFormat, args);
  return tb.ToString();
}

}  // namespace DrovaneEngine
