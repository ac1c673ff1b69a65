// CLexer: the text rules, the token arena, commit and rollback; CTokenText and the error tables.
#include "Core/Lexer.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Stream.h"

namespace DrovaneEngine {

namespace {

// Character classes of the text rules; only ASCII counts as a letter or a digit.
enum : UBYTE {
  CC_IDSTART = 1,  // letter or "_"
  CC_IDCHAR = 2,   // letter, digit or "_"
  CC_DIGIT = 4,
  CC_HEX = 8,
  CC_SPACE = 16,  // blank, tab, CR, form feed, vertical tab (not the line feed)
};

struct CCharClasses {
  UBYTE cc_aub[256];
  constexpr CCharClasses() : cc_aub() {
    for (int i = 0; i < 256; i++) {
      UBYTE ub = 0;
      const bool bLetter = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z');
      const bool bDigit = i >= '0' && i <= '9';
      if (bLetter || i == '_') ub |= CC_IDSTART | CC_IDCHAR;
      if (bDigit) ub |= CC_IDCHAR | CC_DIGIT | CC_HEX;
      if ((i >= 'a' && i <= 'f') || (i >= 'A' && i <= 'F')) ub |= CC_HEX;
      if (i == ' ' || i == '\t' || i == '\r' || i == '\f' || i == '\v') ub |= CC_SPACE;
      cc_aub[i] = ub;
    }
  }
};
constexpr CCharClasses _ccClasses;

inline bool Is(char ch, UBYTE ubClass) { return (_ccClasses.cc_aub[UBYTE(ch)] & ubClass) != 0; }
inline char FoldCase(char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch + ('a' - 'A')) : ch; }
inline INDEX HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  return FoldCase(ch) - 'a' + 10;
}

// FNV-1a over the bytes of a name, folded to lower case when keywords are case-free.
inline ULONG HashName(const char* pch, INDEX ctBytes, bool bFold) {
  ULONG ul = 2166136261u;
  for (INDEX i = 0; i < ctBytes; i++) {
    ul = (ul ^ UBYTE(bFold ? FoldCase(pch[i]) : pch[i])) * 16777619u;
  }
  return ul;
}

bool NamesEqual(const char* pch1, const char* pch2, INDEX ctBytes, bool bFold) {
  if (!bFold) return memcmp(pch1, pch2, size_t(ctBytes)) == 0;
  for (INDEX i = 0; i < ctBytes; i++) {
    if (FoldCase(pch1[i]) != FoldCase(pch2[i])) return false;
  }
  return true;
}

// Floats are read by the C locale's rules whatever locale the process runs in.
locale_t CLocale() {
  static const locale_t _loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return _loc;
}

constexpr INDEX INPUT_SENTINELS = 4;  // NUL bytes after the input
constexpr INDEX POOL_BLOCK_BYTES = 65536;
constexpr INDEX MAX_PREPARED_BYTES = 0x7FFFFFFF - 64;

const char* BuiltInKindName(SLONG iKind) {
  switch (iKind) {
    case TOKEN_INTEGER:
      return "integer constant";
    case TOKEN_FLOAT:
      return "float constant";
    case TOKEN_STRING:
      return "string constant";
    case TOKEN_IDENTIFIER:
      return "identifier";
    case TOKEN_ENDOFLINE:
      return "end of line";
    case TOKEN_COMMENT:
      return "comment";
    case TOKEN_ENDOFINPUT:
      return "end of input";
    default:
      return nullptr;
  }
}

const ErrorTableEntry* FindErrorEntry(const ErrorTable* pet, SLONG slID) {
  if (pet == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  if (pet->et_aEntries == nullptr) return nullptr;
  for (INDEX i = 0; i < pet->et_ctEntries; i++) {
    if (pet->et_aEntries[i].ete_slID == slID) return &pet->et_aEntries[i];
  }
  return nullptr;
}

}  // namespace

// ---- error tables

const char* ErrorDescription(const ErrorTable* pet, SLONG slID) {
  const ErrorTableEntry* pete = FindErrorEntry(pet, slID);
  if (pete == nullptr) return "";
  if (pete->ete_strDescription != nullptr) return pete->ete_strDescription;
  return pete->ete_strName != nullptr ? pete->ete_strName : "";
}

const char* ErrorName(const ErrorTable* pet, SLONG slID) {
  const ErrorTableEntry* pete = FindErrorEntry(pet, slID);
  if (pete == nullptr || pete->ete_strName == nullptr) return "";
  return pete->ete_strName;
}

// ---- token texts

void CTokenText::FreeOwned() {
  if (tt_bOwned) delete[] const_cast<char*>(tt_pchText);
  tt_pchText = "";
  tt_ctBytes = 0;
  tt_bOwned = false;
}

void CTokenText::CopyFrom(const char* pch, INDEX ctBytes) {
  // Copy first: the source may be this object's own text.
  const char* pchNew = "";
  bool bOwned = false;
  if (ctBytes > 0) {
    char* pchCopy = new char[size_t(ctBytes) + 1];
    memcpy(pchCopy, pch, size_t(ctBytes));
    pchCopy[ctBytes] = 0;
    pchNew = pchCopy;
    bOwned = true;
  }
  FreeOwned();
  tt_pchText = pchNew;
  tt_ctBytes = ctBytes > 0 ? ctBytes : 0;
  tt_bOwned = bOwned;
}

CTokenText& CTokenText::operator=(const CTokenText& tt) {
  if (this != &tt) CopyFrom(tt.tt_pchText, tt.tt_ctBytes);
  return *this;
}

CTokenText& CTokenText::operator=(const char* str) {
  if (str == nullptr) str = "";
  CopyFrom(str, INDEX(strlen(str)));
  return *this;
}

bool operator==(const CTokenText& tt, const char* str) {
  if (str == nullptr) str = "";
  return strcmp(tt.c_str(), str) == 0;
}
bool operator==(const CTokenText& tt, const CString& str) { return strcmp(tt.c_str(), str.c_str()) == 0; }
bool operator==(const CTokenText& tt1, const CTokenText& tt2) {
  return tt1.Length() == tt2.Length() && memcmp(tt1.c_str(), tt2.c_str(), size_t(tt1.Length())) == 0;
}

// ---- construction, input, tables

CLexer::CLexer() {
  le_pchInput = new char[INPUT_SENTINELS]();
  std::fill(std::begin(le_aiOperatorFirst), std::end(le_aiOperatorFirst), 0);
}

CLexer::~CLexer() {
  DestroyTokens();
  for (CToken* ptok : le_aptokChunks) ::operator delete(static_cast<void*>(ptok));
  for (char* pch : le_apchPoolBlocks) delete[] pch;
  for (char* pch : le_apchPoolBigTexts) delete[] pch;
  delete[] le_pchInput;
}

void CLexer::PrepareInputText(const char* strName, const char* strText, INDEX ctBytes) {
  if (strText == nullptr) {
    strText = "";
    ctBytes = 0;
  }
  if (ctBytes < 0) {
    const size_t sz = strlen(strText);
    ctBytes = sz > size_t(MAX_PREPARED_BYTES) ? MAX_PREPARED_BYTES : INDEX(sz);
  }
  if (ctBytes > MAX_PREPARED_BYTES) {
    corLogGuardBreach();
    ctBytes = MAX_PREPARED_BYTES;
  }
  char* pchNew = new char[size_t(ctBytes) + INPUT_SENTINELS];
  memcpy(pchNew, strText, size_t(ctBytes));
  memset(pchNew + ctBytes, 0, INPUT_SENTINELS);
  delete[] le_pchInput;
  le_pchInput = pchNew;
  le_ctInputBytes = ctBytes;
  le_strFileName = strName != nullptr ? strName : "";
  le_iInputFirst = le_ctTokens;
  StartInput();
}

void CLexer::PrepareInput_t(CStream& strm) {
  // Read into a buffer of our own first, so that a failure keeps the previous input.
  std::vector<char> achText;
  SLONG slLeft = strm.GetBytesLeft_t();
  if (slLeft > 0) achText.reserve(size_t(slLeft));
  char achChunk[16384];
  for (;;) {
    const SLONG slRead = strm.ReadPartial_t(achChunk, SLONG(sizeof(achChunk)));
    if (slRead <= 0) break;
    if (SQUAD(achText.size()) + slRead > MAX_PREPARED_BYTES) strm.Throw_t("File is too large for the lexer.");
    achText.insert(achText.end(), achChunk, achChunk + slRead);
  }
  const CString strName = strm.GetDescription();
  PrepareInputText(strName.c_str(), achText.data(), INDEX(achText.size()));
}

void CLexer::StartInput() {
  le_iPos = 0;
  le_iLine = 1;
  le_aiLineStarts.clear();
  le_iCurrent = le_iInputFirst - 1;
  le_iCommit = le_iCurrent;
  le_iErrorMarker = -1;
}

void CLexer::Init() {
  DestroyTokens();
  // The arena keeps its first block of each kind for the next round.
  for (size_t i = 1; i < le_aptokChunks.size(); i++) ::operator delete(static_cast<void*>(le_aptokChunks[i]));
  if (le_aptokChunks.size() > 1) le_aptokChunks.resize(1);
  for (size_t i = 1; i < le_apchPoolBlocks.size(); i++) delete[] le_apchPoolBlocks[i];
  if (le_apchPoolBlocks.size() > 1) le_apchPoolBlocks.resize(1);
  for (char* pch : le_apchPoolBigTexts) delete[] pch;
  le_apchPoolBigTexts.clear();
  if (!le_apchPoolBlocks.empty()) {
    le_pchPoolNext = le_apchPoolBlocks[0];
    le_pchPoolEnd = le_apchPoolBlocks[0] + POOL_BLOCK_BYTES;
  }
  le_iInputFirst = 0;
  StartInput();
}

void CLexer::DestroyTokens() {
  for (INDEX i = 0; i < le_ctTokens; i++) TokenAt(i)->~CToken();
  le_ctTokens = 0;
}

void CLexer::SetLexerMode(INDEX iMode) {
  switch (iMode) {
    case 0:
      if (le_bCaseFreeKeywords) le_bKeywordHashDirty = true;
      le_bCaseFreeKeywords = false;
      le_bEndOfLineTokens = false;
      le_bCommentTokens = false;
      break;
    case 1:
      if (!le_bCaseFreeKeywords) le_bKeywordHashDirty = true;
      le_bCaseFreeKeywords = true;
      break;
    case 3:
      le_bEndOfLineTokens = true;
      break;
    case 5:
      le_bCommentTokens = true;
      break;
    default:
      corLogGuardBreach();
      break;
  }
}

void CLexer::SetKeywordTable(const CKeywordToken* pakt, const ErrorTable* petNames) {
  le_paktKeywords = pakt;
  le_petKeywordNames = petNames;
  le_bKeywordHashDirty = true;
}

void CLexer::SetOperatorTable(const COperatorToken* paot, const ErrorTable* petNames) {
  le_paotOperators = paot;
  le_petOperatorNames = petNames;
  le_bOperatorIndexDirty = true;
}

void CLexer::BuildKeywordHash() {
  le_bKeywordHashDirty = false;
  le_aksKeywordHash.clear();
  if (le_paktKeywords == nullptr) return;
  INDEX ctKeywords = 0;
  while (le_paktKeywords[ctKeywords].kt_strText != nullptr &&
         le_paktKeywords[ctKeywords].kt_strText[0] != 0) {
    ctKeywords++;
  }
  size_t ctSlots = 16;
  while (ctSlots < size_t(ctKeywords) * 2) ctSlots *= 2;
  le_aksKeywordHash.assign(ctSlots, CKeywordSlot{0, 0, -1});
  for (INDEX i = 0; i < ctKeywords; i++) {
    const char* str = le_paktKeywords[i].kt_strText;
    const INDEX ctBytes = INDEX(strlen(str));
    const ULONG ulHash = HashName(str, ctBytes, le_bCaseFreeKeywords);
    // The first of equal names wins: a later duplicate is not entered.
    size_t iSlot = ulHash & (ctSlots - 1);
    bool bDuplicate = false;
    while (le_aksKeywordHash[iSlot].ks_iEntry >= 0) {
      const CKeywordSlot& ks = le_aksKeywordHash[iSlot];
      if (ks.ks_ulHash == ulHash && ks.ks_ctBytes == ctBytes &&
          NamesEqual(le_paktKeywords[ks.ks_iEntry].kt_strText, str, ctBytes, le_bCaseFreeKeywords)) {
        bDuplicate = true;
        break;
      }
      iSlot = (iSlot + 1) & (ctSlots - 1);
    }
    if (!bDuplicate) le_aksKeywordHash[iSlot] = CKeywordSlot{ulHash, ctBytes, i};
  }
}

void CLexer::BuildOperatorIndex() {
  le_bOperatorIndexDirty = false;
  le_aoeOperators.clear();
  if (le_paotOperators != nullptr) {
    for (INDEX i = 0; le_paotOperators[i].ot_strText != nullptr && le_paotOperators[i].ot_strText[0] != 0;
         i++) {
      const char* str = le_paotOperators[i].ot_strText;
      le_aoeOperators.push_back(COperatorEntry{str, INDEX(strlen(str)), le_paotOperators[i].ot_iToken});
    }
  }
  // By first byte, then longest first; a stable sort keeps table order among equal texts, so
  // the first of duplicates wins.
  std::stable_sort(le_aoeOperators.begin(), le_aoeOperators.end(),
                   [](const COperatorEntry& oe1, const COperatorEntry& oe2) {
                     const UBYTE ub1 = UBYTE(oe1.oe_strText[0]), ub2 = UBYTE(oe2.oe_strText[0]);
                     if (ub1 != ub2) return ub1 < ub2;
                     return oe1.oe_ctBytes > oe2.oe_ctBytes;
                   });
  INDEX iEntry = 0;
  for (INDEX iByte = 0; iByte < 256; iByte++) {
    le_aiOperatorFirst[iByte] = iEntry;
    while (iEntry < INDEX(le_aoeOperators.size()) && UBYTE(le_aoeOperators[iEntry].oe_strText[0]) == iByte) {
      iEntry++;
    }
  }
  le_aiOperatorFirst[256] = iEntry;
}

// ---- the arena

CToken* CLexer::NewToken() {
  const INDEX iChunk = le_ctTokens / TOKENS_PER_CHUNK;
  if (iChunk == INDEX(le_aptokChunks.size())) {
    le_aptokChunks.push_back(static_cast<CToken*>(::operator new(sizeof(CToken) * TOKENS_PER_CHUNK)));
  }
  CToken* ptok = new (TokenAt(le_ctTokens)) CToken();
  le_ctTokens++;
  return ptok;
}

char* CLexer::PoolAlloc(INDEX ctBytes) {
  const size_t szNeed = size_t(ctBytes) + 1;
  if (szNeed > size_t(le_pchPoolEnd - le_pchPoolNext)) {
    // A long text gets a block of its own, so the current block's free space is not wasted.
    if (szNeed > size_t(POOL_BLOCK_BYTES) / 4) {
      char* pchBig = new char[szNeed];
      le_apchPoolBigTexts.push_back(pchBig);
      return pchBig;
    }
    char* pchBlock = new char[POOL_BLOCK_BYTES];
    le_apchPoolBlocks.push_back(pchBlock);
    le_pchPoolNext = pchBlock;
    le_pchPoolEnd = pchBlock + POOL_BLOCK_BYTES;
  }
  char* pch = le_pchPoolNext;
  le_pchPoolNext += szNeed;
  return pch;
}

void CLexer::SetPoolText(CToken& tok, const char* pch, INDEX ctBytes) {
  char* pchText = PoolAlloc(ctBytes);
  memcpy(pchText, pch, size_t(ctBytes));
  pchText[ctBytes] = 0;
  tok.tk_strText.SetView(pchText, ctBytes);
}

// ---- reading

CToken* CLexer::GetNextToken_t() {
  CToken* ptok;
  if (le_iCurrent + 1 < le_ctTokens) {
    // Replay a token un-read by a rollback.
    le_iCurrent++;
    ptok = TokenAt(le_iCurrent);
  } else {
    if (le_bKeywordHashDirty) BuildKeywordHash();
    if (le_bOperatorIndexDirty) BuildOperatorIndex();
    ptok = NewToken();
    try {
      ReadToken_t(*ptok);
    } catch (...) {
      // The half-made token is dropped; the current token stays what it was.
      le_iErrorMarker = ptok->tk_iStart;
      ptok->~CToken();
      le_ctTokens--;
      throw;
    }
    le_iCurrent = le_ctTokens - 1;
  }
  if (le_bTrace) TraceToken(*ptok);
  return ptok;
}

CToken* CLexer::GetCurrentToken_t() { return le_iCurrent >= le_iInputFirst ? TokenAt(le_iCurrent) : nullptr; }

void CLexer::Commit() { le_iCommit = le_iCurrent; }

void CLexer::Rollback(INDEX n) {
  if (n == -1) {
    le_iCurrent = le_iCommit;
    return;
  }
  if (n < 0) {
    corLogGuardBreach();
    return;
  }
  if (le_iCurrent - n < le_iCommit) {
    corLogGuardBreach();
    le_iCurrent = le_iCommit;
    return;
  }
  le_iCurrent -= n;
}

INDEX CLexer::GetCurrentLine() const {
  return le_iCurrent >= le_iInputFirst ? TokenAt(le_iCurrent)->tk_iLine : 1;
}

INDEX CLexer::GetMarker() const { return le_iCurrent >= le_iInputFirst ? TokenAt(le_iCurrent)->tk_iEnd : 0; }

void CLexer::GetPosForMarker(INDEX iMark, INDEX& iLine, INDEX& iColumn) {
  iMark = std::clamp(iMark, INDEX(0), le_ctInputBytes);
  if (le_aiLineStarts.empty()) {
    le_aiLineStarts.push_back(0);
    for (const char* pch = le_pchInput;
         (pch = static_cast<const char*>(memchr(pch, '\n', size_t(le_pchInput + le_ctInputBytes - pch)))) !=
         nullptr;) {
      pch++;
      le_aiLineStarts.push_back(INDEX(pch - le_pchInput));
    }
  }
  // The last line start at or before the mark.
  const auto it = std::upper_bound(le_aiLineStarts.begin(), le_aiLineStarts.end(), iMark) - 1;
  iLine = INDEX(it - le_aiLineStarts.begin()) + 1;
  iColumn = iMark - *it;
}

CString CLexer::GetStringBetweenMarkers(INDEX iFrom, INDEX iTo) const {
  iFrom = std::clamp(iFrom, INDEX(0), le_ctInputBytes);
  iTo = std::clamp(iTo, INDEX(0), le_ctInputBytes);
  if (iFrom >= iTo) return CString("");
  return CString(le_pchInput + iFrom, iTo - iFrom);
}

void CLexer::Error_t(INDEX iLine, const char* strMessage) const {
  ThrowF_t("%1(%2) : error : %3", le_strFileName, iLine, strMessage);
}

void CLexer::TraceToken(const CToken& tok) const {
  const char* strKind = BuiltInKindName(tok.tk_iKind);
  CString strName;
  if (strKind != nullptr) {
    strName = strKind;
  } else if (tok.IsOperator() && le_petOperatorNames != nullptr) {
    strName = ErrorName(le_petOperatorNames, tok.tk_iKind);
  } else if (tok.IsKeyword() && le_petKeywordNames != nullptr) {
    strName = ErrorName(le_petKeywordNames, tok.tk_iKind);
  }
  if (strName.Length() == 0) {
    strName = tok.IsOperator() ? "operator" : tok.IsKeyword() ? "keyword" : "character";
  }
  conTraceF("%1(%2) : %3 %4 %5\n", le_strFileName, tok.tk_iLine, strName, tok.tk_iKind,
            strArg(tok.tk_strText, "q"));
}

// Reads one token at le_iPos into tok. On an error the position has moved past the bad text.
const char* CLexer::SkipComment_t(const char* pch, const char* pchEnd) {
  if (pch[1] == '/') {
    // Up to the line feed, which is not part of the comment.
    const void* pvLF = memchr(pch, '\n', size_t(pchEnd - pch));
    return pvLF != nullptr ? static_cast<const char*>(pvLF) : pchEnd;
  }
  const INDEX iCommentLine = le_iLine;
  const char* pchClose = nullptr;
  for (const char* pchScan = pch + 2; pchScan < pchEnd; pchScan++) {
    pchScan = static_cast<const char*>(memchr(pchScan, '*', size_t(pchEnd - pchScan)));
    if (pchScan == nullptr) break;
    if (pchScan + 1 < pchEnd && pchScan[1] == '/') {
      pchClose = pchScan;
      break;
    }
  }
  const char* pchStop = pchClose != nullptr ? pchClose + 2 : pchEnd;
  for (const char* pchLF = pch;
       (pchLF = static_cast<const char*>(memchr(pchLF, '\n', size_t(pchStop - pchLF)))) != nullptr;) {
    le_iLine++;
    pchLF++;
  }
  if (pchClose == nullptr) {
    le_iPos = le_ctInputBytes;
    Error_t(iCommentLine, "unterminated comment");
  }
  return pchStop;
}

void CLexer::ReadName(CToken& tok, const char* pchStart) {
  const char* pch = pchStart;
  ULONG ulHash = 2166136261u;
  const bool bFold = le_bCaseFreeKeywords;
  while (Is(*pch, CC_IDCHAR)) {
    ulHash = (ulHash ^ UBYTE(bFold ? FoldCase(*pch) : *pch)) * 16777619u;
    pch++;
  }
  const INDEX ctBytes = INDEX(pch - pchStart);
  tok.tk_iEnd = INDEX(pch - le_pchInput);
  le_iPos = tok.tk_iEnd;
  if (!le_aksKeywordHash.empty()) {
    const size_t ctMask = le_aksKeywordHash.size() - 1;
    for (size_t iSlot = ulHash & ctMask;; iSlot = (iSlot + 1) & ctMask) {
      const CKeywordSlot& ks = le_aksKeywordHash[iSlot];
      if (ks.ks_iEntry < 0) break;
      if (ks.ks_ulHash != ulHash || ks.ks_ctBytes != ctBytes) continue;
      const char* strKeyword = le_paktKeywords[ks.ks_iEntry].kt_strText;
      if (NamesEqual(strKeyword, pchStart, ctBytes, bFold)) {
        tok.tk_iKind = le_paktKeywords[ks.ks_iEntry].kt_iToken;
        tok.tk_ubFlags = CToken::TKF_KEYWORD;
        SetPoolText(tok, strKeyword, ctBytes);
        return;
      }
    }
  }
  tok.tk_iKind = TOKEN_IDENTIFIER;
  SetPoolText(tok, pchStart, ctBytes);
}

void CLexer::ReadToken_t(CToken& tok) {
  const char* const pchBegin = le_pchInput;
  const char* const pchEnd = le_pchInput + le_ctInputBytes;
  const char* pch = pchBegin + le_iPos;

  for (;;) {
    // White space; the sentinel NUL is not white space, so no bounds test is needed.
    while (Is(*pch, CC_SPACE)) pch++;
    if (pch >= pchEnd) {
      le_iPos = le_ctInputBytes;
      tok.tk_iKind = TOKEN_ENDOFINPUT;
      tok.tk_iLine = le_iLine;
      tok.tk_iStart = tok.tk_iEnd = le_ctInputBytes;
      return;
    }
    const char ch = *pch;
    if (ch == '\n') {
      if (le_bEndOfLineTokens) {
        tok.tk_iKind = TOKEN_ENDOFLINE;
        tok.tk_iLine = le_iLine;
        tok.tk_iStart = INDEX(pch - pchBegin);
        tok.tk_iEnd = tok.tk_iStart + 1;
        static const char _strLF[] = "\n";
        tok.tk_strText.SetView(_strLF, 1);
        le_iLine++;
        le_iPos = tok.tk_iEnd;
        return;
      }
      le_iLine++;
      pch++;
      continue;
    }
    if (ch == '/' && (pch[1] == '/' || pch[1] == '*')) {
      const char* pchComment = pch;
      const INDEX iCommentLine = le_iLine;
      // An unterminated comment's error marks the comment's start.
      tok.tk_iStart = INDEX(pchComment - pchBegin);
      pch = SkipComment_t(pch, pchEnd);
      if (le_bCommentTokens) {
        tok.tk_iKind = TOKEN_COMMENT;
        tok.tk_iLine = iCommentLine;
        tok.tk_iStart = INDEX(pchComment - pchBegin);
        tok.tk_iEnd = INDEX(pch - pchBegin);
        SetPoolText(tok, pchComment, INDEX(pch - pchComment));
        le_iPos = tok.tk_iEnd;
        return;
      }
      continue;
    }
    break;
  }

  const char ch = *pch;
  tok.tk_iLine = le_iLine;
  tok.tk_iStart = INDEX(pch - pchBegin);

  if (Is(ch, CC_IDSTART)) {
    ReadName(tok, pch);
    return;
  }

  if (Is(ch, CC_DIGIT) || (ch == '.' && Is(pch[1], CC_DIGIT))) {
    ReadNumber_t(tok, pch);
    return;
  }

  if (ch == '"') {
    ReadString_t(tok, pch);
    return;
  }

  // The longest operator of the table that matches here.
  const UBYTE ub = UBYTE(ch);
  const INDEX ctLeft = INDEX(pchEnd - pch);
  for (INDEX i = le_aiOperatorFirst[ub]; i < le_aiOperatorFirst[ub + 1]; i++) {
    const COperatorEntry& oe = le_aoeOperators[i];
    if (oe.oe_ctBytes <= ctLeft && memcmp(oe.oe_strText, pch, size_t(oe.oe_ctBytes)) == 0) {
      tok.tk_iKind = oe.oe_iToken;
      tok.tk_ubFlags = CToken::TKF_OPERATOR;
      tok.tk_iEnd = tok.tk_iStart + oe.oe_ctBytes;
      le_iPos = tok.tk_iEnd;
      SetPoolText(tok, oe.oe_strText, oe.oe_ctBytes);
      return;
    }
  }

  // Anything else: one byte, whose kind is its value.
  tok.tk_iKind = ub;
  tok.tk_iEnd = tok.tk_iStart + 1;
  le_iPos = tok.tk_iEnd;
  SetPoolText(tok, pch, 1);
}

// Integers (decimal or "0x" hexadecimal, up to 0xFFFFFFFF) and floats ("1.", "1.5", ".5", "2e3",
// "1.5e-3", each optionally with "f"/"F"). A letter, digit or "_" right after is an error.
void CLexer::ReadNumber_t(CToken& tok, const char* pchStart) {
  const char* pch = pchStart;
  bool bValid = true;
  bool bFloat = false;
  UQUAD uqValue = 0;

  if (pch[0] == '0' && (pch[1] == 'x' || pch[1] == 'X')) {
    pch += 2;
    const char* pchDigits = pch;
    while (Is(*pch, CC_HEX)) {
      if (uqValue <= 0xFFFFFFFFull) uqValue = (uqValue << 4) | UQUAD(HexValue(*pch));
      pch++;
    }
    if (pch == pchDigits) bValid = false;
  } else {
    while (Is(*pch, CC_DIGIT)) {
      if (uqValue <= 0xFFFFFFFFull) uqValue = uqValue * 10 + UQUAD(*pch - '0');
      pch++;
    }
    if (*pch == '.') {
      bFloat = true;
      pch++;
      while (Is(*pch, CC_DIGIT)) pch++;
    }
    // An exponent needs at least one digit; "2e" stays "2" followed by a letter (an error).
    if (*pch == 'e' || *pch == 'E') {
      const char* pchExp = pch + 1;
      if (*pchExp == '+' || *pchExp == '-') pchExp++;
      if (Is(*pchExp, CC_DIGIT)) {
        bFloat = true;
        pch = pchExp;
        while (Is(*pch, CC_DIGIT)) pch++;
      }
    }
  }
  const char* pchNumberEnd = pch;
  if (bFloat && (*pch == 'f' || *pch == 'F')) pch++;
  if (Is(*pch, CC_IDCHAR)) bValid = false;
  if (!bFloat && uqValue > 0xFFFFFFFFull) bValid = false;

  DOUBLE dValue = 0.0;
  if (bValid && bFloat) {
    // strtod needs a terminated text; copy it out (long texts of many digits go to the heap).
    const size_t szText = size_t(pchNumberEnd - pchStart);
    char achLocal[128];
    std::vector<char> achHeap;
    char* pchText = achLocal;
    if (szText >= sizeof(achLocal)) {
      achHeap.resize(szText + 1);
      pchText = achHeap.data();
    }
    memcpy(pchText, pchStart, szText);
    pchText[szText] = 0;
    char* pchParsed = nullptr;
    dValue = strtod_l(pchText, &pchParsed, CLocale());
    if (pchParsed != pchText + szText) bValid = false;
    // A value that would round to an infinite FLOAT is refused like an oversized integer. Below
    // FLT_MAX plus half its last place, round-to-nearest still gives FLT_MAX.
    if (!(std::fabs(dValue) < 0x1.ffffffp+127)) bValid = false;
  }

  if (!bValid) {
    // Step past the whole malformed run, so that reading can go on after the error.
    while (Is(*pch, CC_IDCHAR) || *pch == '.') pch++;
    le_iPos = INDEX(pch - le_pchInput);
    Error_t(tok.tk_iLine, "invalid number constant");
  }

  tok.tk_iEnd = INDEX(pch - le_pchInput);
  le_iPos = tok.tk_iEnd;
  if (bFloat) {
    tok.tk_iKind = TOKEN_FLOAT;
    // One rounding from the double to FLOAT. The few doubles just above FLT_MAX that round down
    // to it are mapped by hand, since converting an out-of-range value is undefined in C++.
    // (Literals are never negative.)
    tok.tk_fValue = dValue > DOUBLE(FLT_MAX) ? FLT_MAX : FLOAT(dValue);
  } else {
    tok.tk_iKind = TOKEN_INTEGER;
    tok.tk_slValue = INDEX(ULONG(uqValue));
  }
  SetPoolText(tok, pchStart, INDEX(pch - pchStart));
}

// A string between double quotes on one line, decoded into the pool.
void CLexer::ReadString_t(CToken& tok, const char* pchStart) {
  const char* const pchEnd = le_pchInput + le_ctInputBytes;
  const char* pch = pchStart + 1;
  // The decoded text is never longer than the source; find the end first to size the pool text.
  const char* pchClose = nullptr;
  for (const char* pchScan = pch; pchScan < pchEnd; pchScan++) {
    if (*pchScan == '"') {
      pchClose = pchScan;
      break;
    }
    if (*pchScan == '\n') break;
    if (*pchScan == '\\') {
      if (pchScan + 1 >= pchEnd || pchScan[1] == '\n') break;
      pchScan++;
    }
  }
  if (pchClose == nullptr) {
    // Leave the line feed for the next read, so the line count and end-of-line tokens stay right.
    const void* pvLF = memchr(pch, '\n', size_t(pchEnd - pch));
    le_iPos = pvLF != nullptr ? INDEX(static_cast<const char*>(pvLF) - le_pchInput) : le_ctInputBytes;
    Error_t(tok.tk_iLine, "unterminated string constant");
  }

  char* pchOut = PoolAlloc(INDEX(pchClose - pch));
  char* pchText = pchOut;
  while (pch < pchClose) {
    const char* pchPlain = pch;
    while (pch < pchClose && *pch != '\\') pch++;
    memcpy(pchOut, pchPlain, size_t(pch - pchPlain));
    pchOut += pch - pchPlain;
    if (pch == pchClose) break;
    // An escape: the scan above made sure a character follows the backslash.
    const char chEscape = pch[1];
    pch += 2;
    switch (chEscape) {
      case 'n':
        *pchOut++ = '\n';
        break;
      case 't':
        *pchOut++ = '\t';
        break;
      case 'r':
        *pchOut++ = '\r';
        break;
      case '0':
        *pchOut++ = 0;
        break;
      case 'x': {
        // Up to two hexadecimal digits; without any, "\x" is just "x".
        INDEX iValue = 0, ctDigits = 0;
        while (ctDigits < 2 && pch < pchClose && Is(*pch, CC_HEX)) {
          iValue = iValue * 16 + HexValue(*pch++);
          ctDigits++;
        }
        *pchOut++ = ctDigits > 0 ? char(iValue) : 'x';
        break;
      }
      default:
        *pchOut++ = chEscape;
        break;  // \\, \", \' and any other \c give c
    }
  }
  *pchOut = 0;
  tok.tk_iKind = TOKEN_STRING;
  tok.tk_strText.SetView(pchText, INDEX(pchOut - pchText));
  tok.tk_iEnd = INDEX(pchClose + 1 - le_pchInput);
  le_iPos = tok.tk_iEnd;
}

}  // namespace DrovaneEngine
