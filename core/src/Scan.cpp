// strScanFV: reads numbers and texts out of a text by a format with numbered placeholders.
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/String.h"
#include "Core/Unicode.h"

namespace DrovaneEngine {

CScanArg strMakeScanArg(const CScanArg& sa) { return sa; }

#define CORE_SCAN_ARG(type, kind)    \
  CScanArg strMakeScanArg(type* p) { \
    CScanArg sa;                     \
    sa.sa_eKind = CScanArg::kind;    \
    sa.sa_pOutput = p;               \
    return sa;                       \
  }
CORE_SCAN_ARG(SLONG, SAK_SLONG)
CORE_SCAN_ARG(SWORD, SAK_SWORD)
CORE_SCAN_ARG(SBYTE, SAK_SBYTE)
CORE_SCAN_ARG(ULONG, SAK_ULONG)
CORE_SCAN_ARG(UWORD, SAK_UWORD)
CORE_SCAN_ARG(UBYTE, SAK_UBYTE)
CORE_SCAN_ARG(SQUAD, SAK_SQUAD)
CORE_SCAN_ARG(FLOAT, SAK_FLOAT)
CORE_SCAN_ARG(DOUBLE, SAK_DOUBLE)
CORE_SCAN_ARG(CString, SAK_STRING)
CORE_SCAN_ARG(IDENT, SAK_IDENT)
#undef CORE_SCAN_ARG

namespace {

// The C locale for number parsing, whatever locale the process has set.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

// A value read for one output, written to it only when the whole format matched.
struct CPendingValue {
  bool pv_bRead = false;
  UQUAD pv_uqBits = 0;  // integers, at their own width
  FLOAT pv_fValue = 0;
  DOUBLE pv_dValue = 0;
  std::vector<char> pv_achText;  // texts, without terminator
};

inline bool IsHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
inline INDEX HexValue(char ch) { return ch <= '9' ? ch - '0' : ch >= 'a' ? ch - 'a' + 10 : ch - 'A' + 10; }

inline bool HasSpecifier(const char* strSpec, const char* strSet) {
  if (strSpec == nullptr || *strSpec == 0) return false;
  return strchr(strSet, strSpec[strlen(strSpec) - 1]) != nullptr;
}

void SkipSpaces(const char*& pch) {
  while (*pch != 0 && chIsSpace(*pch)) pch++;
}

// An optional sign and decimal digits, or with bHex hexadecimal digits after an optional
// "0x". Values of bits bits: signed types take [-2^(bits-1), 2^(bits-1) - 1] in decimal and
// any bit pattern of their width in hexadecimal; unsigned types take [0, 2^bits - 1].
bool ScanInteger(const char*& pch, INDEX ctBits, bool bSigned, bool bHex, UQUAD& uqBits) {
  const char* p = pch;
  SkipSpaces(p);
  bool bNegative = false;
  if (*p == '+' || *p == '-') bNegative = *p++ == '-';
  if (bHex && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHexDigit(p[2])) p += 2;
  const UQUAD uqBase = bHex ? 16 : 10;
  UQUAD uqMagnitude = 0;
  const char* pDigits = p;
  for (; bHex ? IsHexDigit(*p) : (*p >= '0' && *p <= '9'); p++) {
    const UQUAD uqDigit = UQUAD(HexValue(*p));
    if (uqMagnitude > (~UQUAD(0) - uqDigit) / uqBase) return false;  // beyond 64 bits
    uqMagnitude = uqMagnitude * uqBase + uqDigit;
  }
  if (p == pDigits) return false;

  const UQUAD uqAll = ctBits == 64 ? ~UQUAD(0) : (UQUAD(1) << ctBits) - 1;
  const UQUAD uqHalf = UQUAD(1) << (ctBits - 1);  // magnitude of the most negative value
  if (bNegative) {
    if (uqMagnitude != 0 && (!bSigned || uqMagnitude > uqHalf)) return false;
  } else {
    const UQUAD uqMax = (bSigned && !bHex) ? uqHalf - 1 : uqAll;
    if (uqMagnitude > uqMax) return false;
  }
  uqBits = (bNegative ? UQUAD(0) - uqMagnitude : uqMagnitude) & uqAll;
  pch = p;
  return true;
}

// A quoted text with the lexer's escapes; pch is at the opening quote.
bool ScanQuoted(const char*& pch, std::vector<char>& ach) {
  const char* p = pch + 1;
  for (;;) {
    char ch = *p;
    if (ch == 0) return false;  // no closing quote
    p++;
    if (ch == '"') break;
    if (ch != '\\') {
      ach.push_back(ch);
      continue;
    }
    char chEsc = *p;
    if (chEsc == 0) return false;
    p++;
    switch (chEsc) {
      case 'n':
        ach.push_back('\n');
        break;
      case 't':
        ach.push_back('\t');
        break;
      case 'r':
        ach.push_back('\r');
        break;
      case '0':
        break;  // a NUL cannot be held by a CString
      case 'x':
        if (IsHexDigit(p[0]) && IsHexDigit(p[1])) {
          char chHex = char(HexValue(p[0]) * 16 + HexValue(p[1]));
          p += 2;
          if (chHex != 0) ach.push_back(chHex);
        } else {
          ach.push_back('x');
        }
        break;
      default:
        ach.push_back(chEsc);
        break;  // \\ \" \' and any other \c give c
    }
  }
  pch = p;
  return true;
}

// One field. chStop is the literal character that follows the placeholder in the format, or 0.
bool ScanField(const char*& pch, const CScanArg& sa, char chStop, CPendingValue& pv) {
  const bool bHex = HasSpecifier(sa.sa_strSpecifier, "xX");
  switch (sa.sa_eKind) {
    case CScanArg::SAK_SLONG:
      return ScanInteger(pch, 32, true, bHex, pv.pv_uqBits);
    case CScanArg::SAK_SWORD:
      return ScanInteger(pch, 16, true, bHex, pv.pv_uqBits);
    case CScanArg::SAK_SBYTE:
      return ScanInteger(pch, 8, true, bHex, pv.pv_uqBits);
    case CScanArg::SAK_ULONG:
      return ScanInteger(pch, 32, false, bHex, pv.pv_uqBits);
    case CScanArg::SAK_UWORD:
      return ScanInteger(pch, 16, false, bHex, pv.pv_uqBits);
    case CScanArg::SAK_UBYTE:
      return ScanInteger(pch, 8, false, bHex, pv.pv_uqBits);
    case CScanArg::SAK_SQUAD:
      return ScanInteger(pch, 64, true, bHex, pv.pv_uqBits);
    case CScanArg::SAK_FLOAT:
    case CScanArg::SAK_DOUBLE: {
      const char* p = pch;
      SkipSpaces(p);
      char* pEnd = nullptr;
      if (CLocale() == locale_t(0)) return false;  // only when memory ran out at the first use
      if (sa.sa_eKind == CScanArg::SAK_FLOAT) {
        pv.pv_fValue = strtof_l(p, &pEnd, CLocale());
      } else {
        pv.pv_dValue = strtod_l(p, &pEnd, CLocale());
      }
      if (pEnd == nullptr || pEnd == p) return false;
      pch = pEnd;
      return true;
    }
    case CScanArg::SAK_STRING:
    case CScanArg::SAK_IDENT: {
      const char* p = pch;
      SkipSpaces(p);
      pv.pv_achText.clear();
      if (*p == '"' && HasSpecifier(sa.sa_strSpecifier, "q")) {
        if (!ScanQuoted(p, pv.pv_achText)) return false;
        pch = p;
        return true;
      }
      const char* pBeg = p;
      while (*p != 0 && (chStop != 0 ? *p != chStop : !chIsSpace(*p))) p++;
      if (p == pBeg) return false;
      pv.pv_achText.assign(pBeg, p);
      pch = p;
      return true;
    }
  }
  return false;
}

void Commit(const CScanArg& sa, CPendingValue& pv) {
  void* p = sa.sa_pOutput;
  if (p == nullptr) return;
  switch (sa.sa_eKind) {
    case CScanArg::SAK_SLONG:
      *static_cast<SLONG*>(p) = SLONG(ULONG(pv.pv_uqBits));
      break;
    case CScanArg::SAK_SWORD:
      *static_cast<SWORD*>(p) = SWORD(UWORD(pv.pv_uqBits));
      break;
    case CScanArg::SAK_SBYTE:
      *static_cast<SBYTE*>(p) = SBYTE(UBYTE(pv.pv_uqBits));
      break;
    case CScanArg::SAK_ULONG:
      *static_cast<ULONG*>(p) = ULONG(pv.pv_uqBits);
      break;
    case CScanArg::SAK_UWORD:
      *static_cast<UWORD*>(p) = UWORD(pv.pv_uqBits);
      break;
    case CScanArg::SAK_UBYTE:
      *static_cast<UBYTE*>(p) = UBYTE(pv.pv_uqBits);
      break;
    case CScanArg::SAK_SQUAD:
      *static_cast<SQUAD*>(p) = SQUAD(pv.pv_uqBits);
      break;
    case CScanArg::SAK_FLOAT:
      *static_cast<FLOAT*>(p) = pv.pv_fValue;
      break;
    case CScanArg::SAK_DOUBLE:
      *static_cast<DOUBLE*>(p) = pv.pv_dValue;
      break;
    case CScanArg::SAK_STRING:
    case CScanArg::SAK_IDENT: {
      pv.pv_achText.push_back(0);
      if (sa.sa_eKind == CScanArg::SAK_STRING) {
        *static_cast<CString*>(p) = pv.pv_achText.data();
      } else {
        *static_cast<IDENT*>(p) = strConvertStringToID(pv.pv_achText.data());
      }
      break;
    }
  }
}

}  // namespace

INDEX strScanFV(const char* strSource, const char* strFormat, const CScanArgs& args) {
  if (strFormat == nullptr || *strFormat == 0) return 0;
  if (strSource == nullptr) strSource = "";
  const INDEX ctArgs = args.sas_pArgs != nullptr && args.sas_ctArgs > 0 ? args.sas_ctArgs : 0;
  std::vector<CPendingValue> apv(static_cast<size_t>(ctArgs));

  const char* pch = strSource;
  const char* pf = strFormat;
  while (*pf != 0) {
    if (chIsSpace(*pf)) {
      // A blank matches any run of white space, also none.
      while (chIsSpace(*pf)) pf++;
      SkipSpaces(pch);
      continue;
    }
    if (*pf == '%') {
      if (pf[1] == '%') {
        if (*pch != '%') return -1;
        pch++;
        pf += 2;
        continue;
      }
      if (pf[1] >= '1' && pf[1] <= '9') {
        INDEX iArg = pf[1] - '0';
        INDEX ctRead = 1;
        // Two digits only when that number names an output, as in formatting.
        if (pf[2] >= '0' && pf[2] <= '9' && iArg * 10 + (pf[2] - '0') <= ctArgs) {
          iArg = iArg * 10 + (pf[2] - '0');
          ctRead = 2;
        }
        if (iArg <= ctArgs) {
          pf += 1 + ctRead;
          char chStop = 0;
          if (*pf != 0 && !chIsSpace(*pf)) {
            if (*pf != '%')
              chStop = *pf;
            else if (pf[1] == '%')
              chStop = '%';
          }
          CPendingValue& pv = apv[size_t(iArg - 1)];
          if (!ScanField(pch, args.sas_pArgs[iArg - 1], chStop, pv)) return -1;
          pv.pv_bRead = true;
          continue;
        }
      }
      // Any other "%" is a literal character, as formatting keeps it as written.
    }
    if (*pch != *pf) return -1;
    pch++;
    pf++;
  }

  for (INDEX i = 0; i < ctArgs; i++) {
    if (apv[size_t(i)].pv_bRead) Commit(args.sas_pArgs[i], apv[size_t(i)]);
  }
  return INDEX(pch - strSource);
}

}  // namespace DrovaneEngine
