// 8-bit and 16-bit strings and the str* string functions.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

struct CVersion;

// 8-bit text (UTF-8 by convention), one pointer wide: a NUL-terminated block from memMAlloc, or
// null. A null string ("holds no string", the default) differs from ""; it still converts to ""
// so C functions are safe. A CString may be moved by copying its bytes (relocation), never
// duplicated that way. When an allocation fails (the allocator's test switch), an operation
// leaves a null string rather than crash.
class CString {
 public:
  CString() = default;
  CString(const char* str);  // null gives a null string
  CString(const char* str, INDEX ctBytes);
  CString(const CString& str);
  CString(CString&& str) noexcept : str_pData(str.str_pData) { str.str_pData = nullptr; }
  ~CString();

  CString& operator=(const CString& str);
  CString& operator=(CString&& str) noexcept;
  CString& operator=(const char* str);

  // Appending a null string or a null pointer changes nothing; anything else leaves a string.
  CString& operator+=(const CString& str) { return str.IsNull() ? *this : *this += str.c_str(); }
  CString& operator+=(const char* str);
  CString& operator+=(char ch);

  bool IsNull() const { return str_pData == nullptr; }
  INDEX Length() const;
  const char* c_str() const { return str_pData != nullptr ? str_pData : ""; }
  operator const char*() const { return c_str(); }
  char operator[](INDEX i) const { return c_str()[i]; }
  char& operator[](INDEX i);  // a null string becomes "" first; i must be within the text

  void Clear();                              // makes it null
  void Insert(INDEX iPos, const char* str);  // iPos is clamped to the text
  template <class... A>
  void PrintF(const char* strFormat, const A&... args);

  // Reads a whole text file; UTF-16 with a byte-order mark becomes UTF-8, a UTF-8 mark is
  // dropped. Throws CFileException when the file cannot be read.
  void LoadText_t(const char* strFileName);

  // Takes ownership of a memMAlloc'ed NUL-terminated block.
  static CString Adopt(char* pData);
  // Gives up the block (the caller frees it with memFree).
  char* Release();

 private:
  char* str_pData = nullptr;
};
static_assert(sizeof(CString) == sizeof(void*));

// Decodes the bytes of a text file into UTF-8 by its byte-order mark: UTF-16 in either byte
// order (an odd last byte is no unit and is dropped), UTF-8 with or without its mark. The text
// ends before the first 0 unit or byte, whose offset in the bytes is returned; -1 when there is
// none.
SQUAD strDecodeTextFile(const UBYTE* pub, size_t ct, CString& strText);

CString operator+(const CString& str1, const CString& str2);
CString operator+(const CString& str1, const char* str2);
CString operator+(const char* str1, const CString& str2);
bool operator==(const CString& str1, const CString& str2);  // case-sensitive; null equals ""
bool operator==(const CString& str1, const char* str2);
bool operator!=(const CString& str1, const CString& str2);
bool operator!=(const CString& str1, const char* str2);
bool operator<(const CString& str1, const CString& str2);

// 16-bit text: UTF-16 code units (never wchar_t), one pointer wide.
class CWString {
 public:
  CWString() = default;
  CWString(const UWORD* pwStr);
  CWString(const UWORD* pwStr, INDEX ctUnits);
  CWString(const CWString& wstr);
  CWString(CWString&& wstr) noexcept : wstr_pData(wstr.wstr_pData) { wstr.wstr_pData = nullptr; }
  ~CWString();

  CWString& operator=(const CWString& wstr);
  CWString& operator=(CWString&& wstr) noexcept;
  CWString& operator+=(const CWString& wstr);
  CWString& operator+=(UWORD wch);

  bool IsNull() const { return wstr_pData == nullptr; }
  INDEX Length() const;
  const UWORD* c_str() const;  // never null
  UWORD operator[](INDEX i) const { return c_str()[i]; }
  void Clear();

 private:
  UWORD* wstr_pData = nullptr;
};
static_assert(sizeof(CWString) == sizeof(void*));

bool operator==(const CWString& wstr1, const CWString& wstr2);
bool operator!=(const CWString& wstr1, const CWString& wstr2);
CWString operator+(const CWString& wstr1, const CWString& wstr2);

// An immutable, reference-counted text for values shared by many objects; one pointer wide.
class CSmartString {
 public:
  CSmartString() = default;
  CSmartString(const char* str);
  CSmartString(const CSmartString& sstr);
  CSmartString& operator=(const CSmartString& sstr);
  ~CSmartString();
  const char* c_str() const;  // never null
  operator const char*() const { return c_str(); }

 private:
  struct Block;
  Block* ss_pBlock = nullptr;
};

// String functions. A name ending in "S" is case-sensitive; its sibling compares ASCII letters
// without regard to case. Null texts act as "". Paths accept "/" and "\" as separators.
INDEX strLen(const char* str);
INDEX strCompare(const char* str1, const char* str2);
INDEX strCompareS(const char* str1, const char* str2);
BOOL strHasHead(const char* str, const char* strHead);
BOOL strHasHeadS(const char* str, const char* strHead);
BOOL strMatches(const char* str, const char* strPattern);  // "*" any run, "?" one character
BOOL strMatchesS(const char* str, const char* strPattern);
INDEX strFindSubstr(const char* str, const char* strSub);  // -1 when absent
INDEX strFindSubstrS(const char* str, const char* strSub);
BOOL strReplaceSubstr(CString& str, const char* strFind, const char* strReplace);  // first only
BOOL strReplaceSubstrS(CString& str, const char* strFind, const char* strReplace);
void strDeleteChar(CString& str, INDEX iPos);
BOOL strRemoveHead(CString& str, const char* strHead);
BOOL strRemoveTail(CString& str, const char* strTail);
void strRemoveTail(CString& str, INDEX ctChars);
CString strGetTail(const char* str, INDEX ctChars);
CString strGetSubstr(const char* str, INDEX iFirst, INDEX ctChars);
CString strExtractFirstLine(CString& str);
void strSplit(const char* str, INDEX iPos, CString& strHead, CString& strTail);
void strTrimSpaces(CString& str);
void strToUpper(CString& str);
CString strFileName(const char* strPath);  // no folder, no extension
CString strFileExt(const char* strPath);   // ".ext" or ""
CString strNoFileExt(const char* strPath);
CString strFileDir(const char* strPath);  // "folder/" or ""
CString strFromIndex(INDEX i);
CString strFromFloat(FLOAT f);
CString verVersionToString(const CVersion& ver);  // "major.minor.build.revision"

}  // namespace DrovaneEngine

#include "Core/Format.h"

namespace DrovaneEngine {
template <class... A>
void CString::PrintF(const char* strFormat, const A&... args) {
  *this = strPrintF(strFormat, args...);
}
}  // namespace DrovaneEngine
