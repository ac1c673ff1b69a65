// CLexer: a C-like tokenizer with caller-given operator and keyword tables, commit and rollback.
#pragma once

#include <vector>

#include "Core/Format.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CStream;

// One operator of a caller's table; a table is a static array ended by {"", -1}.
struct COperatorToken {
  const char* ot_strText;  // the operator as written; "" ends the table
  SLONG ot_iToken;         // the kind its tokens get
  constexpr COperatorToken(const char* strText, SLONG iToken) : ot_strText(strText), ot_iToken(iToken) {}
};

// One keyword of a caller's table; a table is a static array ended by {"", -1}.
struct CKeywordToken {
  const char* kt_strText;  // the keyword as written; "" ends the table
  SLONG kt_iToken;         // the kind its tokens get
  constexpr CKeywordToken(const char* strText, SLONG iToken) : kt_strText(strText), kt_iToken(iToken) {}
};

// A table of names and descriptions by id (token names, system error names).
struct ErrorTableEntry {
  SLONG ete_slID;
  const char* ete_strName;
  const char* ete_strDescription;  // may be null: the name serves then
};
struct ErrorTable {
  INDEX et_ctEntries;
  const ErrorTableEntry* et_aEntries;
};

// The description of an id, the name when the description is null, "" for an unknown id.
const char* ErrorDescription(const ErrorTable* pet, SLONG slID);
// The name of an id, "" for an unknown id.
const char* ErrorName(const ErrorTable* pet, SLONG slID);

// Built-in token kinds. Operators and keywords have the kinds of their tables; any other
// character gives a token of one character whose kind is the byte's value (0..255).
constexpr SLONG TOKEN_INTEGER = 1025;
constexpr SLONG TOKEN_FLOAT = 1026;
constexpr SLONG TOKEN_STRING = 1028;
constexpr SLONG TOKEN_IDENTIFIER = 1029;
constexpr SLONG TOKEN_ENDOFLINE = 1030;
constexpr SLONG TOKEN_COMMENT = 1031;
constexpr SLONG TOKEN_ENDOFINPUT = 1032;

// The text of a token. A token the lexer made views the lexer's text pool (valid until
// CLexer::Init); a copied or assigned one owns its bytes, so copies outlive the lexer. Reads like
// a const CString; compare with == (never as pointers). Make a CString with CString(tk_strText).
class CTokenText {
 public:
  CTokenText() = default;
  CTokenText(const CTokenText& tt) { CopyFrom(tt.tt_pchText, tt.tt_ctBytes); }
  CTokenText& operator=(const CTokenText& tt);
  CTokenText& operator=(const char* str);
  CTokenText& operator=(const CString& str) { return *this = str.c_str(); }
  ~CTokenText() {
    if (tt_bOwned) FreeOwned();
  }

  const char* c_str() const { return tt_pchText; }  // never null; NUL-terminated
  operator const char*() const { return tt_pchText; }
  // The bytes of the text; a string constant with a "\0" escape holds more than C sees.
  INDEX Length() const { return tt_ctBytes; }
  char operator[](INDEX i) const { return tt_pchText[i]; }

 private:
  friend class CLexer;
  void CopyFrom(const char* pch, INDEX ctBytes);
  void FreeOwned();
  // A view of bytes that someone else keeps alive (the lexer's pool); pch[ctBytes] is NUL.
  void SetView(const char* pch, INDEX ctBytes) {
    if (tt_bOwned) FreeOwned();
    tt_pchText = pch;
    tt_ctBytes = ctBytes;
  }

  const char* tt_pchText = "";  // never null
  INDEX tt_ctBytes = 0;
  bool tt_bOwned = false;  // tt_pchText was allocated by this object
};

bool operator==(const CTokenText& tt, const char* str);  // null acts as ""
bool operator==(const CTokenText& tt, const CString& str);
bool operator==(const CTokenText& tt1, const CTokenText& tt2);
inline CFormatArg strMakeFormatArg(const CTokenText& tt) { return strMakeFormatArg(tt.c_str()); }

// One token. Copyable; a copy owns its text.
class CToken {
 public:
  enum : UBYTE { TKF_OPERATOR = 1, TKF_KEYWORD = 2 };

  SLONG tk_iKind = 0;      // a built-in TOKEN_* kind, a table's kind, or a byte value
  CTokenText tk_strText;   // identifier's name, string's decoded value, comment or number as
                           // written, operator's or keyword's table text; "\n" for an end of line
  INDEX tk_iLine = 1;      // line of its first character, from 1
  INDEX tk_iStart = 0;     // marker: byte offset of its first character in its input
  INDEX tk_iEnd = 0;       // marker: byte offset one past its last character
  INDEX tk_slValue = 0;    // an integer constant's 32-bit word (0xFFFFFFFF is -1)
  FLOAT tk_fValue = 0.0f;  // a float constant's value
  UBYTE tk_ubFlags = 0;    // TKF_*

  BOOL IsOperator() const { return (tk_ubFlags & TKF_OPERATOR) != 0; }
  BOOL IsKeyword() const { return (tk_ubFlags & TKF_KEYWORD) != 0; }
  BOOL IsConst() const {
    return tk_iKind == TOKEN_INTEGER || tk_iKind == TOKEN_FLOAT || tk_iKind == TOKEN_STRING;
  }
};

// Reads tokens from one input at a time. Tokens live in the lexer's arena until Init, across
// several inputs; reading allocates nothing per token beyond the arena. Errors throw a
// CSimpleException "<file>(<line>) : error : <message>" and leave the read position past the bad
// text, so reading can go on. Engine thread only.
class CLexer {
 public:
  CLexer();
  ~CLexer();
  CLexer(const CLexer&) = delete;
  CLexer& operator=(const CLexer&) = delete;

  // Reads the rest of the stream into the lexer's own buffer (the caller may close the stream
  // afterwards); its description becomes the file name. Reading starts at line 1 with no current
  // token; tokens of earlier inputs stay valid. Throws CFileException on a read failure and then
  // keeps the previous input.
  void PrepareInput_t(CStream& strm);
  // The same from text in memory, copied; ctBytes < 0 takes strText up to its NUL.
  void PrepareInputText(const char* strName, const char* strText, INDEX ctBytes = -1);

  // Releases every token and starts again at the beginning of the prepared input. Tables and
  // modes stay.
  void Init();

  // 0 resets to the C-like defaults; 1 matches keywords without regard to ASCII case; 3 gives an
  // end-of-line token for every line feed; 5 gives comment tokens. 1, 3 and 5 add to the set.
  void SetLexerMode(INDEX iMode);
  // The tables are kept by pointer (static arrays); the name tables serve the trace only.
  void SetKeywordTable(const CKeywordToken* pakt, const ErrorTable* petNames = nullptr);
  void SetOperatorTable(const COperatorToken* paot, const ErrorTable* petNames = nullptr);
  void DisableTrace() { le_bTrace = false; }
  void EnableTrace() { le_bTrace = true; }  // prints every token read with conTraceF

  // Reads the next token (again an un-read one after a rollback) and makes it current. At the
  // end of the input every call gives a new end-of-input token; never null.
  CToken* GetNextToken_t();
  // The current token; null before the first read of the input.
  CToken* GetCurrentToken_t();

  // Forgets the rollback history: no rollback goes back past the current token.
  void Commit();
  // n >= 1 un-reads n tokens (the token n places back becomes current); -1 un-reads every token
  // since the last Commit. A count beyond the history stops at the commit point and logs a
  // guard breach.
  void Rollback(INDEX n);

  const CString& GetFileName() const { return le_strFileName; }
  INDEX GetCurrentLine() const;  // the current token's line; 1 before the first read
  INDEX GetMarker() const;       // the offset just after the current token; 0 before the first
  // Line from 1 and column from 0 (in bytes) of a marker of the current input; markers outside
  // the input (such as -1) are clamped to it.
  void GetPosForMarker(INDEX iMark, INDEX& iLine, INDEX& iColumn);
  // The input text between two markers (clamped to the input); "" when from >= to.
  CString GetStringBetweenMarkers(INDEX iFrom, INDEX iTo) const;
  // The marker of the first character of the text that the last failed read refused, so that a
  // caller can place the error; -1 before any failure.
  INDEX GetErrorMarker() const { return le_iErrorMarker; }

 private:
  struct CKeywordSlot {
    ULONG ks_ulHash;
    INDEX ks_ctBytes;
    INDEX ks_iEntry;  // index into le_paktKeywords; -1 for an empty slot
  };
  struct COperatorEntry {
    const char* oe_strText;
    INDEX oe_ctBytes;
    SLONG oe_iToken;
  };

  CToken* NewToken();
  CToken* TokenAt(INDEX iToken) const {
    return le_aptokChunks[iToken / TOKENS_PER_CHUNK] + iToken % TOKENS_PER_CHUNK;
  }
  char* PoolAlloc(INDEX ctBytes);  // ctBytes + 1 bytes for the NUL
  void SetPoolText(CToken& tok, const char* pch, INDEX ctBytes);
  void DestroyTokens();
  void StartInput();
  void BuildKeywordHash();
  void BuildOperatorIndex();
  void ReadToken_t(CToken& tok);
  // The comment at pch ("//" or "/*"): counts its lines and gives the first byte after it.
  const char* SkipComment_t(const char* pch, const char* pchEnd);
  // A name at pch: a keyword of the table or an identifier.
  void ReadName(CToken& tok, const char* pchStart);
  void ReadNumber_t(CToken& tok, const char* pchStart);
  void ReadString_t(CToken& tok, const char* pchStart);
  [[noreturn]] void Error_t(INDEX iLine, const char* strMessage) const;
  void TraceToken(const CToken& tok) const;

  static constexpr INDEX TOKENS_PER_CHUNK = 512;

  // The input: its bytes plus NUL sentinels, so that character-class loops stop at the end
  // without a bounds test.
  CString le_strFileName;
  char* le_pchInput;  // owned; never null
  INDEX le_ctInputBytes = 0;
  INDEX le_iPos = 0;                   // offset of the next byte to read
  INDEX le_iLine = 1;                  // line of le_iPos
  std::vector<INDEX> le_aiLineStarts;  // offsets of line starts; built on demand for markers

  // Tables and modes.
  const CKeywordToken* le_paktKeywords = nullptr;    // not owned; may be null
  const ErrorTable* le_petKeywordNames = nullptr;    // not owned; may be null
  const COperatorToken* le_paotOperators = nullptr;  // not owned; may be null
  const ErrorTable* le_petOperatorNames = nullptr;   // not owned; may be null
  bool le_bCaseFreeKeywords = false;                 // mode 1
  bool le_bEndOfLineTokens = false;                  // mode 3
  bool le_bCommentTokens = false;                    // mode 5
  bool le_bTrace = false;
  bool le_bKeywordHashDirty = true;
  bool le_bOperatorIndexDirty = true;
  std::vector<CKeywordSlot> le_aksKeywordHash;  // open addressing; size a power of two
  std::vector<COperatorEntry> le_aoeOperators;  // grouped by first byte, longest first
  INDEX le_aiOperatorFirst[257];                // per first byte: range into le_aoeOperators

  // The arena: tokens in chunks that never move, texts in a growing pool of blocks.
  std::vector<CToken*> le_aptokChunks;     // owned raw storage of TOKENS_PER_CHUNK tokens each
  INDEX le_ctTokens = 0;                   // tokens made since Init, over every input
  std::vector<char*> le_apchPoolBlocks;    // owned; blocks of POOL_BLOCK_BYTES
  std::vector<char*> le_apchPoolBigTexts;  // owned; texts too long for a block
  char* le_pchPoolNext = nullptr;          // free space of the newest pool block
  char* le_pchPoolEnd = nullptr;

  // Reading state, as token numbers since Init.
  INDEX le_iInputFirst = 0;    // the first token of the current input
  INDEX le_iCurrent = -1;      // the current token; le_iInputFirst - 1 means none
  INDEX le_iCommit = -1;       // rollbacks stop here
  INDEX le_iErrorMarker = -1;  // start of the text the last failed read refused
};

}  // namespace DrovaneEngine
