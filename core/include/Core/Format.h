// Formatting with numbered placeholders ("%1".."%99", "%s", "%%"); specifiers travel with the
// arguments (strArg(value, "#08X")), never in the format text.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "Core/Types.h"

namespace DrovaneEngine {

class CString;
class CWString;
struct Time;

// One formatting argument: its value with the kind it came as, and an optional specifier
// "[flags][width][.precision][conversion]" or "q".
struct CFormatArg {
  enum Kind : UBYTE {
    FAK_SIGNED,    // fa_sqValue; fa_ubBytes tells the argument's own width (for x, X, o)
    FAK_UNSIGNED,  // fa_uqValue; fa_ubBytes likewise
    FAK_FLOAT,     // fa_fValue
    FAK_DOUBLE,    // fa_dValue
    FAK_STRING,    // fa_strValue: UTF-8 text, never null (a null text is "")
    FAK_WSTRING,   // fa_pwValue: NUL-terminated UTF-16 units, never null
    FAK_POINTER,   // fa_pValue
  };
  Kind fa_eKind = FAK_SIGNED;
  UBYTE fa_ubBytes = 4;
  const char* fa_strSpecifier = nullptr;  // null or "" means none; must outlive the call
  union {
    SQUAD fa_sqValue;
    UQUAD fa_uqValue;
    FLOAT fa_fValue;
    DOUBLE fa_dValue;
    const char* fa_strValue;
    const UWORD* fa_pwValue;
    const void* fa_pValue;
  };
  CFormatArg() : fa_sqValue(0) {}
};

// A span of arguments; element 0 is "%1".
struct CFormatArgs {
  const CFormatArg* fas_pArgs = nullptr;
  INDEX fas_ctArgs = 0;
};

// Conversions of the natural argument kinds. Texts are referenced, not copied: the argument
// lives for the full expression that formats it.
inline CFormatArg strMakeFormatArg(const CFormatArg& fa) { return fa; }
CFormatArg strMakeFormatArg(const char* str);
CFormatArg strMakeFormatArg(const CString& str);
CFormatArg strMakeFormatArg(const CWString& str);
CFormatArg strMakeFormatArg(IDENT id);
CFormatArg strMakeFormatArg(const Time& tm);
CFormatArg strMakeFormatArg(FLOAT f);
CFormatArg strMakeFormatArg(DOUBLE d);
CFormatArg strMakeFormatArg(bool b);
CFormatArg strMakeFormatArg(char ch);  // a character is formatted as its text
CFormatArg strMakeFormatArg(const void* p);
CFormatArg strMakeFormatArg(signed char i);
CFormatArg strMakeFormatArg(unsigned char i);
CFormatArg strMakeFormatArg(short i);
CFormatArg strMakeFormatArg(unsigned short i);
CFormatArg strMakeFormatArg(int i);
CFormatArg strMakeFormatArg(unsigned int i);
CFormatArg strMakeFormatArg(long i);
CFormatArg strMakeFormatArg(unsigned long i);
CFormatArg strMakeFormatArg(long long i);
CFormatArg strMakeFormatArg(unsigned long long i);
template <class E>
requires __is_enum(E) CFormatArg strMakeFormatArg(E e) {
  return strMakeFormatArg(static_cast<__underlying_type(E)>(e));
}
inline CFormatArg strMakeFormatArg(char* str) { return strMakeFormatArg(static_cast<const char*>(str)); }
template <class T>
CFormatArg strMakeFormatArg(T* p) {
  return strMakeFormatArg(static_cast<const void*>(p));
}

// A value with a specifier attached: strArg(ulHandle, "#08X").
template <class T>
CFormatArg strArg(const T& value, const char* strSpecifier) {
  CFormatArg fa = strMakeFormatArg(value);
  fa.fa_strSpecifier = strSpecifier;
  return fa;
}

CString strPrintFV(const char* strFormat, const CFormatArgs& args);

template <class... A>
CString strPrintF(const char* strFormat, const A&... args);

// Scanning: "%N" fills the Nth output. Outputs are pointers to INDEX/SLONG, SWORD, SBYTE, ULONG,
// UWORD, UBYTE, SQUAD, FLOAT, DOUBLE, CString or IDENT, optionally with a specifier
// (strScanArg(&ul, "X") for hexadecimal, "q" for a quoted text). Returns the count of source
// characters consumed when the whole format matched, else -1; outputs are written only on a
// full match. Callers that advance by the result stop at <= 0.
struct CScanArg {
  enum Kind : UBYTE {
    SAK_SLONG,
    SAK_SWORD,
    SAK_SBYTE,
    SAK_ULONG,
    SAK_UWORD,
    SAK_UBYTE,
    SAK_SQUAD,
    SAK_FLOAT,
    SAK_DOUBLE,
    SAK_STRING,
    SAK_IDENT,
  };
  Kind sa_eKind = SAK_SLONG;
  void* sa_pOutput = nullptr;
  const char* sa_strSpecifier = nullptr;
};
CScanArg strMakeScanArg(const CScanArg& sa);
CScanArg strMakeScanArg(SLONG* p);
CScanArg strMakeScanArg(SWORD* p);
CScanArg strMakeScanArg(SBYTE* p);
CScanArg strMakeScanArg(ULONG* p);
CScanArg strMakeScanArg(UWORD* p);
CScanArg strMakeScanArg(UBYTE* p);
CScanArg strMakeScanArg(SQUAD* p);
CScanArg strMakeScanArg(FLOAT* p);
CScanArg strMakeScanArg(DOUBLE* p);
CScanArg strMakeScanArg(CString* p);
CScanArg strMakeScanArg(IDENT* p);
template <class T>
CScanArg strScanArg(T* pOutput, const char* strSpecifier) {
  CScanArg sa = strMakeScanArg(pOutput);
  sa.sa_strSpecifier = strSpecifier;
  return sa;
}
struct CScanArgs {
  const CScanArg* sas_pArgs = nullptr;
  INDEX sas_ctArgs = 0;
};
INDEX strScanFV(const char* strSource, const char* strFormat, const CScanArgs& args);
template <class... P>
INDEX strScanF(const char* strSource, const char* strFormat, P... outputs) {
  if constexpr (sizeof...(P) == 0) {
    return strScanFV(strSource, strFormat, CScanArgs{});
  } else {
    const CScanArg asa[] = {strMakeScanArg(outputs)...};
    return strScanFV(strSource, strFormat, CScanArgs{asa, INDEX(sizeof...(P))});
  }
}

// Builds the argument span of a variadic formatting call and hands it to pfn.
#define CORE_FORMAT_ARGS(args, pack)                                                          \
  const CFormatArg args##_a[sizeof...(pack) + 1] = {strMakeFormatArg(pack)..., CFormatArg()}; \
  const CFormatArgs args { args##_a, INDEX(sizeof...(pack)) }

}  // namespace DrovaneEngine

#include "Core/String.h"

namespace DrovaneEngine {
template <class... A>
CString strPrintF(const char* strFormat, const A&... args) {
  CORE_FORMAT_ARGS(fas, args);
  return strPrintFV(strFormat, fas);
}
}  // namespace DrovaneEngine
