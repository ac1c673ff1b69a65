// CString, CWString and CSmartString: allocation, copying, concatenation and comparison.
#include "Core/String.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Unicode.h"
#include "Path_local.h"
#include "Unaligned_local.h"

namespace DrovaneEngine {

namespace {

// A new block holding ctBytes bytes of str and a terminator; null when the allocator fails.
char* NewBlock(const char* str, size_t ctBytes) {
  if (ctBytes >= 0x7FFFFFFFu) return nullptr;
  char* p = static_cast<char*>(memMAlloc(SLONG(ctBytes + 1)));
  if (p == nullptr) return nullptr;
  if (ctBytes > 0) memcpy(p, str, ctBytes);
  p[ctBytes] = 0;
  return p;
}

// Joins two byte ranges into a new block; either range may lie inside a block that the caller
// frees afterwards.
char* JoinBlocks(const char* str1, size_t ct1, const char* str2, size_t ct2) {
  if (ct1 + ct2 >= 0x7FFFFFFFu) return nullptr;
  char* p = static_cast<char*>(memMAlloc(SLONG(ct1 + ct2 + 1)));
  if (p == nullptr) return nullptr;
  if (ct1 > 0) memcpy(p, str1, ct1);
  if (ct2 > 0) memcpy(p + ct1, str2, ct2);
  p[ct1 + ct2] = 0;
  return p;
}

// The high bit of each byte of t that is 0 (and perhaps of some after it); 0 when none is.
template <class T>
inline T ZeroBytesOf(T t) {
  return (t - T(0x0101010101010101ull)) & ~t & T(0x8080808080808080ull);
}

// TRUE when the ct bytes at str (1 .. 32) hold a 0 byte: tested in place of a memchr call in
// two or four pieces of a power of two, which overlap unless ct is one.
inline bool HasZeroByte(const char* str, size_t ct) {
  if (ct >= 8) {
    UQUAD uq = ZeroBytesOf(corLoadUnaligned<UQUAD>(str)) | ZeroBytesOf(corLoadUnaligned<UQUAD>(str + ct - 8));
    if (ct > 16)
      uq |=
          ZeroBytesOf(corLoadUnaligned<UQUAD>(str + 8)) | ZeroBytesOf(corLoadUnaligned<UQUAD>(str + ct - 16));
    return uq != 0;
  }
  if (ct >= 4)
    return (ZeroBytesOf(corLoadUnaligned<ULONG>(str)) | ZeroBytesOf(corLoadUnaligned<ULONG>(str + ct - 4))) !=
           0;
  return str[0] == 0 || str[ct / 2] == 0 || str[ct - 1] == 0;  // the first, middle and last
}

// Copies the ct bytes at str (1 .. 32) to pch in the same pieces, in place of a memcpy call.
inline void CopyShort(char* pch, const char* str, size_t ct) {
  if (ct >= 8) {
    const UQUAD uq0 = corLoadUnaligned<UQUAD>(str), uq3 = corLoadUnaligned<UQUAD>(str + ct - 8);
    if (ct > 16) {
      const UQUAD uq1 = corLoadUnaligned<UQUAD>(str + 8), uq2 = corLoadUnaligned<UQUAD>(str + ct - 16);
      corStoreUnaligned(pch + 8, uq1);
      corStoreUnaligned(pch + ct - 16, uq2);
    }
    corStoreUnaligned(pch, uq0);
    corStoreUnaligned(pch + ct - 8, uq3);
  } else if (ct >= 4) {
    const ULONG ul0 = corLoadUnaligned<ULONG>(str), ul1 = corLoadUnaligned<ULONG>(str + ct - 4);
    corStoreUnaligned(pch, ul0);
    corStoreUnaligned(pch + ct - 4, ul1);
  } else {
    const char ch0 = str[0], ch1 = str[ct / 2], ch2 = str[ct - 1];
    pch[0] = ch0;
    pch[ct / 2] = ch1;
    pch[ct - 1] = ch2;
  }
}

// A new block holding the ct bytes at str (1 .. 32, none of them 0) and a terminator; null when
// the allocator fails.
__attribute__((noinline)) char* NewShortBlock(const char* str, size_t ct) {
  char* p = static_cast<char*>(memMAlloc(SLONG(ct + 1)));
  if (p != nullptr) {
    CopyShort(p, str, ct);
    p[ct] = 0;
  }
  return p;
}

// A new block holding the text in the first ctBytes bytes of str (up to a 0 byte) and a
// terminator; null when the allocator fails. Never reads past a terminator that comes before
// ctBytes.
__attribute__((noinline)) char* NewBlockUpToZero(const char* str, INDEX ctBytes) {
  if (ctBytes < 0) ctBytes = 0;
  const void* pEnd = memchr(str, 0, size_t(ctBytes));
  return NewBlock(str, pEnd != nullptr ? size_t(static_cast<const char*>(pEnd) - str) : size_t(ctBytes));
}

}  // namespace

CString::CString(const char* str) {
  if (str != nullptr) str_pData = NewBlock(str, strlen(str));
}

CString::CString(const char* str, INDEX ctBytes) {
  if (str == nullptr) return;
  if (ctBytes >= 1 && ctBytes <= 32 && !HasZeroByte(str, size_t(ctBytes))) {
    // Most texts are short and hold no 0 byte: the same block, checked and copied inline.
    str_pData = NewShortBlock(str, size_t(ctBytes));
    return;
  }
  str_pData = NewBlockUpToZero(str, ctBytes);
}

CString::CString(const CString& str) {
  if (str.str_pData != nullptr) str_pData = NewBlock(str.str_pData, strlen(str.str_pData));
}

CString::~CString() { memFree(str_pData); }

CString& CString::operator=(const CString& str) {
  if (this == &str) return *this;
  return *this = str.str_pData;
}

CString& CString::operator=(CString&& str) noexcept {
  if (this == &str) return *this;
  memFree(str_pData);
  str_pData = str.str_pData;
  str.str_pData = nullptr;
  return *this;
}

CString& CString::operator=(const char* str) {
  // str may point into our own block, so the old block goes only after the copy is made.
  char* pNew = str != nullptr ? NewBlock(str, strlen(str)) : nullptr;
  memFree(str_pData);
  str_pData = pNew;
  return *this;
}

CString& CString::operator+=(const char* str) {
  if (str == nullptr) return *this;
  size_t ctOld = str_pData != nullptr ? strlen(str_pData) : 0;
  char* pNew = JoinBlocks(str_pData, ctOld, str, strlen(str));
  memFree(str_pData);
  str_pData = pNew;
  return *this;
}

CString& CString::operator+=(char ch) {
  if (ch == 0) {
    if (str_pData == nullptr) str_pData = NewBlock("", 0);
    return *this;
  }
  return *this += CString(&ch, 1);
}

INDEX CString::Length() const { return str_pData != nullptr ? INDEX(strlen(str_pData)) : 0; }

char& CString::operator[](INDEX i) {
  if (str_pData == nullptr) str_pData = NewBlock("", 0);
  if (str_pData == nullptr) {
    static char chDummy;  // only reached when the allocator fails
    chDummy = 0;
    return chDummy;
  }
  return str_pData[i];
}

void CString::Clear() {
  memFree(str_pData);
  str_pData = nullptr;
}

void CString::Insert(INDEX iPos, const char* str) {
  if (str == nullptr) return;
  INDEX ctOld = Length();
  if (iPos < 0) iPos = 0;
  if (iPos > ctOld) iPos = ctOld;
  const char* strOld = c_str();
  CString strNew(strOld, iPos);
  strNew += str;
  strNew += strOld + iPos;
  *this = static_cast<CString&&>(strNew);
}

CString CString::Adopt(char* pData) {
  CString str;
  str.str_pData = pData;
  return str;
}

char* CString::Release() {
  char* p = str_pData;
  str_pData = nullptr;
  return p;
}

SQUAD strDecodeTextFile(const UBYTE* pub, size_t ct, CString& strText) {
  if (ct >= 2 && ((pub[0] == 0xFF && pub[1] == 0xFE) || (pub[0] == 0xFE && pub[1] == 0xFF))) {
    const bool bBigEndian = pub[0] == 0xFE;
    std::vector<UWORD> auw;
    auw.reserve(ct / 2);
    SQUAD sqZero = -1;
    for (size_t i = 2; i + 1 < ct; i += 2) {
      const UWORD uw = bBigEndian ? UWORD((pub[i] << 8) | pub[i + 1]) : UWORD((pub[i + 1] << 8) | pub[i]);
      if (uw == 0) {
        sqZero = SQUAD(i);
        break;
      }
      auw.push_back(uw);
    }
    auw.push_back(0);
    strText = strUTF16ToUTF8(CWString(auw.data()));
    if (strText.IsNull()) strText = "";
    return sqZero;
  }
  const size_t iStart = (ct >= 3 && pub[0] == 0xEF && pub[1] == 0xBB && pub[2] == 0xBF) ? 3 : 0;
  const char* pch = reinterpret_cast<const char*>(pub) + iStart;
  const void* pZero = ct > iStart ? memchr(pch, 0, ct - iStart) : nullptr;
  const size_t ctText = pZero != nullptr ? size_t(static_cast<const char*>(pZero) - pch) : ct - iStart;
  strText = ctText > 0 ? CString(pch, INDEX(ctText)) : CString("");
  if (strText.IsNull()) strText = "";
  return pZero != nullptr ? SQUAD(iStart + ctText) : -1;
}

void CString::LoadText_t(const char* strFileName) {
  std::string strHard = corSoftToHardPath(strFileName);
  FILE* pf = fopen(strHard.c_str(), "rb");
  if (pf == nullptr) {
    int iErr = errno;
    throw CFileException(
        strPrintF("Cannot open file \"%1\" (%2).", strFileName, GetWindowsError(ULONG(iErr))).c_str(),
        strFileName);
  }
  std::vector<UBYTE> aub;
  UBYTE aubBuffer[65536];
  bool bFailed = false;
  for (;;) {
    size_t ct = fread(aubBuffer, 1, sizeof(aubBuffer), pf);
    if (aub.size() + ct >= 0x7FFFFFFFu) {
      bFailed = true;
      break;
    }
    aub.insert(aub.end(), aubBuffer, aubBuffer + ct);
    if (ct < sizeof(aubBuffer)) {
      if (ferror(pf)) bFailed = true;
      break;
    }
  }
  fclose(pf);
  if (bFailed) {
    throw CFileException(strPrintF("Cannot read file \"%1\".", strFileName).c_str(), strFileName);
  }

  // A 0 unit or byte ends the text: a CString cannot hold it.
  strDecodeTextFile(aub.data(), aub.size(), *this);
  if (IsNull()) *this = "";
}

CString operator+(const CString& str1, const CString& str2) {
  CString str = str1;
  str += str2;
  return str;
}
CString operator+(const CString& str1, const char* str2) {
  CString str = str1;
  str += str2;
  return str;
}
CString operator+(const char* str1, const CString& str2) {
  CString str = str1;
  str += str2;
  return str;
}
bool operator==(const CString& str1, const CString& str2) { return strcmp(str1.c_str(), str2.c_str()) == 0; }
bool operator==(const CString& str1, const char* str2) {
  return strcmp(str1.c_str(), str2 != nullptr ? str2 : "") == 0;
}
bool operator!=(const CString& str1, const CString& str2) { return !(str1 == str2); }
bool operator!=(const CString& str1, const char* str2) { return !(str1 == str2); }
bool operator<(const CString& str1, const CString& str2) { return strcmp(str1.c_str(), str2.c_str()) < 0; }

// ---- CWString

namespace {

const UWORD _auwEmpty[1] = {0};

size_t WLen(const UWORD* pw) {
  size_t ct = 0;
  while (pw[ct] != 0) ct++;
  return ct;
}

UWORD* NewWBlock(const UWORD* pw1, size_t ct1, const UWORD* pw2, size_t ct2) {
  if (ct1 + ct2 >= 0x3FFFFFFFu) return nullptr;
  UWORD* p = static_cast<UWORD*>(memMAlloc(SLONG((ct1 + ct2 + 1) * sizeof(UWORD))));
  if (p == nullptr) return nullptr;
  if (ct1 > 0) memcpy(p, pw1, ct1 * sizeof(UWORD));
  if (ct2 > 0) memcpy(p + ct1, pw2, ct2 * sizeof(UWORD));
  p[ct1 + ct2] = 0;
  return p;
}

}  // namespace

CWString::CWString(const UWORD* pwStr) {
  if (pwStr != nullptr) wstr_pData = NewWBlock(pwStr, WLen(pwStr), nullptr, 0);
}

CWString::CWString(const UWORD* pwStr, INDEX ctUnits) {
  if (pwStr == nullptr) return;
  size_t ct = 0;
  while (INDEX(ct) < ctUnits && pwStr[ct] != 0) ct++;
  wstr_pData = NewWBlock(pwStr, ct, nullptr, 0);
}

CWString::CWString(const CWString& wstr) {
  if (wstr.wstr_pData != nullptr) wstr_pData = NewWBlock(wstr.wstr_pData, WLen(wstr.wstr_pData), nullptr, 0);
}

CWString::~CWString() { memFree(wstr_pData); }

CWString& CWString::operator=(const CWString& wstr) {
  if (this == &wstr) return *this;
  UWORD* pNew =
      wstr.wstr_pData != nullptr ? NewWBlock(wstr.wstr_pData, WLen(wstr.wstr_pData), nullptr, 0) : nullptr;
  memFree(wstr_pData);
  wstr_pData = pNew;
  return *this;
}

CWString& CWString::operator=(CWString&& wstr) noexcept {
  if (this == &wstr) return *this;
  memFree(wstr_pData);
  wstr_pData = wstr.wstr_pData;
  wstr.wstr_pData = nullptr;
  return *this;
}

CWString& CWString::operator+=(const CWString& wstr) {
  if (wstr.IsNull()) return *this;
  const UWORD* pwOld = c_str();
  UWORD* pNew = NewWBlock(pwOld, WLen(pwOld), wstr.c_str(), WLen(wstr.c_str()));
  memFree(wstr_pData);
  wstr_pData = pNew;
  return *this;
}

CWString& CWString::operator+=(UWORD wch) {
  const UWORD* pwOld = c_str();
  UWORD* pNew = NewWBlock(pwOld, WLen(pwOld), &wch, wch != 0 ? 1 : 0);
  memFree(wstr_pData);
  wstr_pData = pNew;
  return *this;
}

INDEX CWString::Length() const { return wstr_pData != nullptr ? INDEX(WLen(wstr_pData)) : 0; }

const UWORD* CWString::c_str() const { return wstr_pData != nullptr ? wstr_pData : _auwEmpty; }

void CWString::Clear() {
  memFree(wstr_pData);
  wstr_pData = nullptr;
}

bool operator==(const CWString& wstr1, const CWString& wstr2) {
  const UWORD* pw1 = wstr1.c_str();
  const UWORD* pw2 = wstr2.c_str();
  while (*pw1 != 0 && *pw1 == *pw2) {
    pw1++;
    pw2++;
  }
  return *pw1 == *pw2;
}
bool operator!=(const CWString& wstr1, const CWString& wstr2) { return !(wstr1 == wstr2); }
CWString operator+(const CWString& wstr1, const CWString& wstr2) {
  CWString wstr = wstr1;
  wstr += wstr2;
  return wstr;
}

// ---- CSmartString

// The count and the text share one block; the text is never changed after construction.
struct CSmartString::Block {
  std::atomic<SLONG> b_ctRefs;
  char b_achText[1];  // NUL-terminated, allocated to its length
};

CSmartString::CSmartString(const char* str) {
  if (str == nullptr) return;
  size_t ct = strlen(str);
  if (ct >= 0x7FFFFF00u) return;
  void* p = memMAlloc(SLONG(offsetof(Block, b_achText) + ct + 1));
  if (p == nullptr) return;
  ss_pBlock = new (p) Block;
  ss_pBlock->b_ctRefs.store(1, std::memory_order_relaxed);
  memcpy(ss_pBlock->b_achText, str, ct + 1);
}

CSmartString::CSmartString(const CSmartString& sstr) : ss_pBlock(sstr.ss_pBlock) {
  if (ss_pBlock != nullptr) ss_pBlock->b_ctRefs.fetch_add(1, std::memory_order_relaxed);
}

CSmartString& CSmartString::operator=(const CSmartString& sstr) {
  // The new reference is taken before the old one goes, so self-assignment is safe.
  Block* pNew = sstr.ss_pBlock;
  if (pNew != nullptr) pNew->b_ctRefs.fetch_add(1, std::memory_order_relaxed);
  Block* pOld = ss_pBlock;
  ss_pBlock = pNew;
  if (pOld != nullptr && pOld->b_ctRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    pOld->~Block();
    memFree(pOld);
  }
  return *this;
}

CSmartString::~CSmartString() {
  if (ss_pBlock != nullptr && ss_pBlock->b_ctRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ss_pBlock->~Block();
    memFree(ss_pBlock);
  }
}

const char* CSmartString::c_str() const { return ss_pBlock != nullptr ? ss_pBlock->b_achText : ""; }

}  // namespace DrovaneEngine
