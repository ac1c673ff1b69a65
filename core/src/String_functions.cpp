// The str* string functions: comparison, wildcard matching, searching, editing and paths.
#include <cstring>

#include "Core/Format.h"
#include "Core/String.h"

namespace DrovaneEngine {

namespace {

// Maps null to an empty text, so the functions below can walk their arguments without separate
// null tests.
inline const char* Safe(const char* str) { return str != nullptr ? str : ""; }

// Folds ASCII letters only, without regard to the locale; bytes from 128 up pass unchanged, so
// UTF-8 sequences stay intact. The unsigned result keeps those bytes above ASCII when compared.
inline UBYTE ToLower(char ch) {
  UBYTE ub = UBYTE(ch);
  return (ub >= 'A' && ub <= 'Z') ? UBYTE(ub + ('a' - 'A')) : ub;
}

template <bool bCase>
inline bool SameChar(char ch1, char ch2) {
  return bCase ? ch1 == ch2 : ToLower(ch1) == ToLower(ch2);
}

// Returns the difference of the first unequal bytes, or 0 at a shared terminator; only the sign
// gives the order. Folding goes to lower case, which affects punctuation between the two
// alphabets: "_" against "A" is 95 - 97 = -2 here, but 95 - 65 = 30 with bCase.
template <bool bCase>
INDEX Compare(const char* str1, const char* str2) {
  const UBYTE* pub1 = reinterpret_cast<const UBYTE*>(Safe(str1));
  const UBYTE* pub2 = reinterpret_cast<const UBYTE*>(Safe(str2));
  for (;; pub1++, pub2++) {
    INDEX i1 = bCase ? *pub1 : ToLower(char(*pub1));
    INDEX i2 = bCase ? *pub2 : ToLower(char(*pub2));
    if (i1 != i2 || i1 == 0) return i1 - i2;
  }
}

// An empty or null head matches every text, since the loop then never runs.
template <bool bCase>
BOOL HasHead(const char* str, const char* strHead) {
  str = Safe(str);
  strHead = Safe(strHead);
  for (; *strHead != 0; str++, strHead++) {
    if (!SameChar<bCase>(*str, *strHead)) return FALSE;  // also stops at the end of str
  }
  return TRUE;
}

// Wildcard matching without recursion: on a mismatch after a "*", the star takes one more
// character and matching resumes after it. Only the last star needs remembering, so the time
// stays at most length(text) x length(pattern).
template <bool bCase>
BOOL Matches(const char* str, const char* strPattern) {
  str = Safe(str);
  strPattern = Safe(strPattern);
  const char* strStar = nullptr;  // position just after the last "*" seen; null before one
  const char* strResume = nullptr;
  while (*str != 0) {
    // The star is tested before the literal comparison, so a "*" in the pattern is a wildcard even
    // where the text holds a "*" too.
    if (*strPattern == '*') {
      strStar = ++strPattern;
      // The star starts out taking no characters; strResume marks where its share of the text
      // ends.
      strResume = str;
    } else if (*strPattern != 0 && (*strPattern == '?' || SameChar<bCase>(*strPattern, *str))) {
      strPattern++;
      str++;
    } else if (strStar != nullptr) {
      // For "aab" against "*ab", "a" matches at 0 and "b" fails at 1; the pattern goes back to
      // "ab", the text to 1, and the rest matches.
      strPattern = strStar;
      str = ++strResume;
    } else {
      return FALSE;
    }
  }
  while (*strPattern == '*') strPattern++;
  // Stars left over match the empty rest of the text; any other leftover pattern character means
  // no match.
  return *strPattern == 0;
}

// Returns the byte offset of the first occurrence, or -1.
template <bool bCase>
INDEX FindSubstr(const char* str, const char* strSub) {
  str = Safe(str);
  strSub = Safe(strSub);
  if (bCase) {
    const char* p = strstr(str, strSub);
    return p != nullptr ? INDEX(p - str) : -1;
  }
  for (const char* p = str;; p++) {
    // Tested before the end check, so an empty strSub is found at 0 even in an empty text, as
    // strstr does it.
    if (HasHead<false>(p, strSub)) return INDEX(p - str);
    if (*p == 0) return -1;
  }
}

// Replaces the first occurrence only; the result tells whether there was one.
template <bool bCase>
BOOL ReplaceSubstr(CString& str, const char* strFind, const char* strReplace) {
  strFind = Safe(strFind);
  // An empty strFind would be found at offset 0 and turn the call into an insertion.
  if (*strFind == 0) return FALSE;
  INDEX i = FindSubstr<bCase>(str.c_str(), strFind);
  if (i < 0) return FALSE;
  CString strNew(str.c_str(), i);
  strNew += Safe(strReplace);
  // Case folding works byte for byte, so the matched part is as long as strFind even when its case
  // differs.
  strNew += str.c_str() + i + strlen(strFind);
  // The old text is given up only here, so strFind and strReplace may point into it.
  str = static_cast<CString&&>(strNew);
  return TRUE;
}

inline bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

// Byte offset where the last path component starts.
INDEX NameStart(const char* strPath) {
  // Stays 0 without a separator; after a trailing one it equals the length, which makes the name
  // empty.
  INDEX iStart = 0;
  for (INDEX i = 0; strPath[i] != 0; i++) {
    if (IsSeparator(strPath[i])) iStart = i + 1;
  }
  return iStart;
}

// Byte offset of the extension's dot within the last component, or the length without one.
INDEX ExtStart(const char* strPath) {
  INDEX iName = NameStart(strPath);
  INDEX ctLen = INDEX(strlen(strPath));
  // The search stops at the name's start, so a dot in a directory is not taken: "a.b/c" gives 5,
  // its length.
  for (INDEX i = ctLen - 1; i >= iName; i--) {
    if (strPath[i] == '.') return i;
  }
  return ctLen;
}

}  // namespace

INDEX strLen(const char* str) { return INDEX(strlen(Safe(str))); }
// In the pairs below, the plain name ignores ASCII case and the S name compares exactly.
INDEX strCompare(const char* str1, const char* str2) { return Compare<false>(str1, str2); }
INDEX strCompareS(const char* str1, const char* str2) { return Compare<true>(str1, str2); }
BOOL strHasHead(const char* str, const char* strHead) { return HasHead<false>(str, strHead); }
BOOL strHasHeadS(const char* str, const char* strHead) { return HasHead<true>(str, strHead); }
BOOL strMatches(const char* str, const char* strPattern) { return Matches<false>(str, strPattern); }
BOOL strMatchesS(const char* str, const char* strPattern) { return Matches<true>(str, strPattern); }
INDEX strFindSubstr(const char* str, const char* strSub) { return FindSubstr<false>(str, strSub); }
INDEX strFindSubstrS(const char* str, const char* strSub) { return FindSubstr<true>(str, strSub); }

BOOL strReplaceSubstr(CString& str, const char* strFind, const char* strReplace) {
  return ReplaceSubstr<false>(str, strFind, strReplace);
}
BOOL strReplaceSubstrS(CString& str, const char* strFind, const char* strReplace) {
  return ReplaceSubstr<true>(str, strFind, strReplace);
}

void strDeleteChar(CString& str, INDEX iPos) {
  // The terminator's own index is refused too, so iPos + 1 below is at most the terminator.
  if (iPos < 0 || iPos >= str.Length()) return;
  CString strNew(str.c_str(), iPos);
  strNew += str.c_str() + iPos + 1;
  str = static_cast<CString&&>(strNew);
}

// Compares case exactly, and leaves str untouched when the head is absent.
BOOL strRemoveHead(CString& str, const char* strHead) {
  if (!strHasHeadS(str.c_str(), strHead)) return FALSE;
  str = CString(str.c_str() + strlen(Safe(strHead)));
  return TRUE;
}

BOOL strRemoveTail(CString& str, const char* strTail) {
  INDEX ctLen = str.Length();
  INDEX ctTail = strLen(strTail);
  // The length test must come first: a longer tail would put the pointer before the text.
  if (ctTail > ctLen || strcmp(str.c_str() + ctLen - ctTail, Safe(strTail)) != 0) return FALSE;
  str = CString(str.c_str(), ctLen - ctTail);
  return TRUE;
}

void strRemoveTail(CString& str, INDEX ctChars) {
  if (ctChars <= 0) return;
  INDEX ctLen = str.Length();
  // Removing everything leaves an empty text, not a null one.
  str = CString(str.c_str(), ctChars >= ctLen ? 0 : ctLen - ctChars);
}

// The count is clamped to 0 .. length, so too large a count returns the whole text.
CString strGetTail(const char* str, INDEX ctChars) {
  str = Safe(str);
  INDEX ctLen = strLen(str);
  if (ctChars < 0) ctChars = 0;
  if (ctChars > ctLen) ctChars = ctLen;
  return CString(str + ctLen - ctChars);
}

CString strGetSubstr(const char* str, INDEX iFirst, INDEX ctChars) {
  str = Safe(str);
  // The range [iFirst, iFirst + ctChars) intersected with the text.
  SQUAD sqLen = strLen(str);
  // 64-bit arithmetic keeps iFirst + ctChars from overflowing. The end is computed before the
  // start is clamped, so characters before the text use up the count: iFirst -2 with ctChars 5 on
  // "abcdef" covers [0, 3), "abc".
  SQUAD sqBeg = iFirst;
  SQUAD sqEnd = sqBeg + (ctChars > 0 ? ctChars : 0);
  if (sqBeg < 0) sqBeg = 0;
  if (sqEnd > sqLen) sqEnd = sqLen;
  if (sqEnd <= sqBeg) return CString("");
  return CString(str + sqBeg, INDEX(sqEnd - sqBeg));
}

// Takes the first line off str and returns it without its line end. "ab\r\ncd" has its LF at 3 and
// a CR before it, so "ab" is returned and "cd" stays.
CString strExtractFirstLine(CString& str) {
  const char* strAll = str.c_str();
  const char* pLF = strchr(strAll, '\n');
  if (pLF == nullptr) {
    CString strLine = static_cast<CString&&>(str);
    // The move left str null; callers get an empty text instead, for the line as well.
    str = "";
    if (strLine.IsNull()) strLine = "";
    return strLine;
  }
  INDEX ctLine = INDEX(pLF - strAll);
  CString strLine(strAll, ctLine > 0 && strAll[ctLine - 1] == '\r' ? ctLine - 1 : ctLine);
  // The remainder is copied before the assignment frees the block that pLF points into.
  str = CString(pLF + 1);
  return strLine;
}

void strSplit(const char* str, INDEX iPos, CString& strHead, CString& strTail) {
  str = Safe(str);
  INDEX ctLen = strLen(str);
  if (iPos < 0) iPos = 0;
  if (iPos > ctLen) iPos = ctLen;
  // str may be the text of strHead or strTail: build both before assigning either.
  CString strNewHead(str, iPos);
  CString strNewTail(str + iPos);
  strHead = static_cast<CString&&>(strNewHead);
  strTail = static_cast<CString&&>(strNewTail);
}

void strTrimSpaces(CString& str) {
  if (str.IsNull()) return;
  const char* strAll = str.c_str();
  INDEX iBeg = 0;
  INDEX iEnd = str.Length();
  while (iBeg < iEnd && (strAll[iBeg] == ' ' || strAll[iBeg] == '\t')) iBeg++;
  while (iEnd > iBeg && (strAll[iEnd - 1] == ' ' || strAll[iEnd - 1] == '\t')) iEnd--;
  // Nothing to trim, so the block is kept and pointers into it stay valid.
  if (iBeg == 0 && iEnd == str.Length()) return;
  str = CString(strAll + iBeg, iEnd - iBeg);
}

void strToUpper(CString& str) {
  INDEX ctLen = str.Length();
  // Changes the text in place; a null string has length 0, so operator[] never allocates a block
  // for it.
  for (INDEX i = 0; i < ctLen; i++) {
    char ch = str[i];
    if (ch >= 'a' && ch <= 'z') str[i] = char(ch - ('a' - 'A'));
  }
}

// The name without directory or extension: for "dir/a.tar.gz" the name starts at 4 and the last
// dot is at 9, giving "a.tar". A name whose only dot comes first, such as ".cfg", counts wholly as
// extension and gives "".
CString strFileName(const char* strPath) {
  strPath = Safe(strPath);
  INDEX iName = NameStart(strPath);
  return CString(strPath + iName, ExtStart(strPath) - iName);
}

// The dot is included, and the result is empty without an extension.
CString strFileExt(const char* strPath) {
  strPath = Safe(strPath);
  return CString(strPath + ExtStart(strPath));
}

CString strNoFileExt(const char* strPath) {
  strPath = Safe(strPath);
  return CString(strPath, ExtStart(strPath));
}

// Keeps the final separator, so appending a file name restores a path; empty when the path has no
// directory.
CString strFileDir(const char* strPath) {
  strPath = Safe(strPath);
  return CString(strPath, NameStart(strPath));
}

CString strFromIndex(INDEX i) { return strPrintF("%1", i); }

CString strFromFloat(FLOAT f) { return strPrintF("%1", f); }

CString verVersionToString(const CVersion& ver) {
  return strPrintF("%1.%2.%3.%4", ver.major, ver.minor, ver.build, ver.revision);
}

}  // namespace DrovaneEngine
