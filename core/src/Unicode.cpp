// UTF-8 / UTF-16 conversion and the character tests.
#include "Core/Unicode.h"

#include <vector>

namespace DrovaneEngine {

namespace {

constexpr UWORD WCH_REPLACEMENT = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at pub (the table of well-formed byte sequences of
// the Unicode standard: no overlong forms, no surrogates, nothing above U+10FFFF). Gives its
// length in bytes, or 0 when the bytes there do not form one. Each byte is looked at only when
// the bytes before it fitted, and a terminator never fits, so this never reads past it.
INDEX DecodeUTF8(const UBYTE* pub, ULONG& ulCode) {
  const UBYTE ub0 = pub[0];
  if (ub0 < 0x80) {
    ulCode = ub0;
    return 1;
  }
  INDEX ctBytes;
  UBYTE ubLow = 0x80, ubHigh = 0xBF;  // range of the second byte
  if (ub0 >= 0xC2 && ub0 <= 0xDF) {
    ctBytes = 2;
    ulCode = ub0 & 0x1F;
  } else if (ub0 >= 0xE0 && ub0 <= 0xEF) {
    ctBytes = 3;
    ulCode = ub0 & 0x0F;
    if (ub0 == 0xE0) ubLow = 0xA0;   // overlong below U+0800
    if (ub0 == 0xED) ubHigh = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (ub0 >= 0xF0 && ub0 <= 0xF4) {
    ctBytes = 4;
    ulCode = ub0 & 0x07;
    if (ub0 == 0xF0) ubLow = 0x90;   // overlong below U+10000
    if (ub0 == 0xF4) ubHigh = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // a continuation byte, C0/C1 (always overlong) or F5..FF
  }
  for (INDEX i = 1; i < ctBytes; i++) {
    const UBYTE ub = pub[i];
    const UBYTE ubMin = i == 1 ? ubLow : 0x80;
    const UBYTE ubMax = i == 1 ? ubHigh : 0xBF;
    if (ub < ubMin || ub > ubMax) return 0;
    ulCode = (ulCode << 6) | (ub & 0x3F);
  }
  return ctBytes;
}

void AppendUTF8(std::vector<char>& ach, ULONG ulCode) {
  if (ulCode < 0x80) {
    ach.push_back(char(ulCode));
  } else if (ulCode < 0x800) {
    ach.push_back(char(0xC0 | (ulCode >> 6)));
    ach.push_back(char(0x80 | (ulCode & 0x3F)));
  } else if (ulCode < 0x10000) {
    ach.push_back(char(0xE0 | (ulCode >> 12)));
    ach.push_back(char(0x80 | ((ulCode >> 6) & 0x3F)));
    ach.push_back(char(0x80 | (ulCode & 0x3F)));
  } else {
    ach.push_back(char(0xF0 | (ulCode >> 18)));
    ach.push_back(char(0x80 | ((ulCode >> 12) & 0x3F)));
    ach.push_back(char(0x80 | ((ulCode >> 6) & 0x3F)));
    ach.push_back(char(0x80 | (ulCode & 0x3F)));
  }
}

}  // namespace

CWString strUTF8ToUTF16(const CString& str) {
  const UBYTE* pub = reinterpret_cast<const UBYTE*>(str.c_str());
  std::vector<UWORD> auw;
  auw.reserve(size_t(str.Length()) + 1);
  INDEX i = 0;
  while (pub[i] != 0) {
    ULONG ulCode;
    INDEX ct = DecodeUTF8(pub + i, ulCode);
    if (ct == 0) {
      auw.push_back(WCH_REPLACEMENT);
      i++;
      continue;
    }
    if (ulCode >= 0x10000) {
      ulCode -= 0x10000;
      auw.push_back(UWORD(0xD800 | (ulCode >> 10)));
      auw.push_back(UWORD(0xDC00 | (ulCode & 0x3FF)));
    } else {
      auw.push_back(UWORD(ulCode));
    }
    i += ct;
  }
  auw.push_back(0);
  return CWString(auw.data());
}

CString strUTF16ToUTF8(const CWString& wstr) {
  const UWORD* pw = wstr.c_str();
  std::vector<char> ach;
  ach.reserve(size_t(wstr.Length()) * 3 + 1);
  for (INDEX i = 0; pw[i] != 0; i++) {
    ULONG ulCode = pw[i];
    if (ulCode >= 0xD800 && ulCode <= 0xDBFF && pw[i + 1] >= 0xDC00 && pw[i + 1] <= 0xDFFF) {
      ulCode = 0x10000 + ((ulCode - 0xD800) << 10) + (pw[i + 1] - 0xDC00);
      i++;
    } else if (ulCode >= 0xD800 && ulCode <= 0xDFFF) {
      ulCode = WCH_REPLACEMENT;  // a lone high or low surrogate
    }
    AppendUTF8(ach, ulCode);
  }
  ach.push_back(0);
  return CString(ach.data());
}

CWString strASCIIToUTF16(const char* str) {
  if (str == nullptr) return CWString();
  const UBYTE* pub = reinterpret_cast<const UBYTE*>(str);
  std::vector<UWORD> auw;
  for (INDEX i = 0; pub[i] != 0; i++) auw.push_back(pub[i]);
  auw.push_back(0);
  return CWString(auw.data());
}

UWORD strReadWChar(const char* str, INDEX& iBytePos) {
  if (str == nullptr || iBytePos < 0) return 0;
  const UBYTE* pub = reinterpret_cast<const UBYTE*>(str) + iBytePos;
  if (*pub == 0) return 0;
  ULONG ulCode;
  INDEX ct = DecodeUTF8(pub, ulCode);
  if (ct == 0) {
    iBytePos += 1;
    return WCH_REPLACEMENT;
  }
  iBytePos += ct;
  // Text drawing works in the basic plane only.
  return ulCode >= 0x10000 ? WCH_REPLACEMENT : UWORD(ulCode);
}

UWORD strGetWChar(const char* str, INDEX iBytePos) { return strReadWChar(str, iBytePos); }

BOOL wchIsSpace(UWORD wch) {
  if ((wch >= 9 && wch <= 13) || wch == 32) return TRUE;
  if (wch < 0x85) return FALSE;
  return wch == 0x85 || wch == 0xA0 || wch == 0x1680 || (wch >= 0x2000 && wch <= 0x200A) || wch == 0x2028 ||
         wch == 0x2029 || wch == 0x202F || wch == 0x205F || wch == 0x3000;
}

BOOL chIsValidChar(char ch) {
  const UBYTE ub = UBYTE(ch);
  return ub == 9 || ub == 10 || ub == 13 || (ub >= 32 && ub <= 126) || ub >= 128;
}

BOOL chIsAlpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
BOOL chIsDigit(char ch) { return ch >= '0' && ch <= '9'; }
BOOL chIsSpace(char ch) { return (ch >= 9 && ch <= 13) || ch == 32; }
BOOL chIsAlphaNum(char ch) { return chIsAlpha(ch) || chIsDigit(ch) || ch == '_'; }

}  // namespace DrovaneEngine
