// The macro lexer's tables, the parser state that every macro parsing routine shares, the error
// list with the error routine, and the small services of the parsers: reading tokens, markers
// at token positions, variables and hints, and the editor's answers about variables.
#pragma once

#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/Lexer.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "compiler/OperatorTable.h"
#include "macro/tree/CodeSegment.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CMacroProgram;
class CMacroSourceMarker;
class CStream;

// ---- Token ids ----

enum : SLONG {
  TID_MKWD_TRUE = 512,
  TID_MKWD_FALSE = 513,
  TID_MKWD_MACRO = 514,
  TID_MKWD_VAR = 515,
  TID_MKWD_GLOBAL = 516,
  TID_MKWD_ACTION = 517,
  TID_MKWD_ACTION_ASYNC = 518,
  TID_MKWD_RUN = 519,
  TID_MKWD_RUN_ASYNC = 520,
  TID_MKWD_WAIT = 521,
  TID_MKWD_SEND = 522,
  TID_MKWD_EVENT = 523,
  TID_MKWD_PRINT = 524,
  TID_MKWD_IF = 525,
  TID_MKWD_ELSE = 526,
  TID_MKWD_ON = 527,
  TID_MKWD_DO = 528,
  TID_MKWD_FOREACH = 529,
  TID_MKWD_IN = 530,
  TID_MKWD_FOR = 531,
  TID_MKWD_BREAK = 532,
  TID_MKWD_EXIT_THREAD = 533,
  TID_MKWD_EXIT_ALL_THREADS = 534,
  TID_MKWD_AND = 535,
  TID_MKWD_THEN = 536,
  TID_MKWD_OR = 537,
  TID_MKWD_NOT = 538,
  TID_MKWD_SEC = 539,
  TID_MKWD_TIMES = 540,
  TID_MKWD_ONCE = 541,
  TID_MKWD_EVERY = 542,
  TID_MKWD_NULL = 543,
  TID_MKWD_THIS = 544,
  TID_MKWD_ALL = 545,
  TID_MKWD_ANY = 546,
  TID_MKWD_EACH = 547,
};

enum : SLONG {
  TID_MOP_DOT = '.',
  TID_MOP_COMMA = ',',
  TID_MOP_COLON = ':',
  TID_MOP_SEMICOLON = ';',
  TID_MOP_QUESTION = '?',
  TID_MOP_BR_ROUND_OPEN = '(',
  TID_MOP_BR_ROUND_CLOSED = ')',
  TID_MOP_BR_CURLY_OPEN = '{',
  TID_MOP_BR_CURLY_CLOSED = '}',
  TID_MOP_CMP_LT = '<',
  TID_MOP_CMP_GT = '>',
  TID_MOP_ASSIGN = '=',
  TID_MOP_CMP_LE = 256,
  TID_MOP_CMP_GE = 257,
  TID_MOP_CMP_EQ = 258,
  TID_MOP_CMP_NE = 259,
};

// ---- Tables ----

constexpr INDEX MAC_KEYWORD_ENTRIES = 37;  // "This" is listed twice
extern const CKeywordToken mac_aktKeywords[MAC_KEYWORD_ENTRIES + 1];
extern const ErrorTable mac_etKeywordNames;  // 36 entries, ids 512..547
constexpr INDEX MAC_OPERATOR_ENTRIES = 20;
extern const COperatorToken mac_aotOperators[MAC_OPERATOR_ENTRIES + 1];
extern const ErrorTable mac_etOperatorNames;  // 16 entries (+ - * / have no name)

// The operator index of an expression operator in mac_aopMacroOperators; the precedence table's
// operator column holds these.
enum EMacroOperator : SLONG {
  MOP_ASSIGN = 0,
  MOP_ADD = 1,
  MOP_SUB = 2,
  MOP_MUL = 3,
  MOP_DIV = 4,
  MOP_NEGATE = 5,
  MOP_CMP_EQ = 6,
  MOP_CMP_NE = 7,
  MOP_CMP_GT = 8,
  MOP_CMP_GE = 9,
  MOP_CMP_LT = 10,
  MOP_CMP_LE = 11,
  MOP_AND = 12,
  MOP_OR = 13,
  MOP_NOT = 14,
  MOP_THEN = 15,
  MOP_EVENT = 16,
  MOP_TIMES = 17,
  MOP_ONCE = 18,
  MOP_EVERY = 19,
  MOP_DOT = 20,
};
constexpr INDEX MAC_PRECEDENCE_ENTRIES = 21;
extern const COperatorPrecedence mac_aopMacroOperators[MAC_PRECEDENCE_ENTRIES + 1];
// The macro operator index of a precedence row.
inline EMacroOperator macGetOperator(const COperatorPrecedence& op) {
  return EMacroOperator(SLONG(op.op_eOperator));
}

// ---- The parse exception ----

// Thrown by mpaThrowError after it recorded an error: the skipped source text and the index of
// the record in the error list.
class CMacroException : public CException {
 public:
  CMacroException(const CString& strText, INDEX iErrorIndex);
  CMacroException(const CMacroException& mex);
  CMacroException& operator=(const CMacroException&) = delete;
  ~CMacroException() override;
  const char* GetDescription() const override;
  INDEX GetErrorIndex() const;

 private:
  struct CRecord {
    CString r_strText;
    INDEX r_iErrorIndex;
  };
  CRecord* mex_prRecord;  // owned; never null
};

// ---- Parser state (one compilation at a time) ----

extern CLexer* mpa_pLexer;                     // owned; null until created
extern INDEX mpa_iTokenStart;                  // mark just before the last token read; -1 at first
extern INDEX mpa_iTokenEnd;                    // mark just after it
extern CMacroProgram* mpa_pmpCompiledProgram;  // not owned; null outside a compilation
extern CStaticStackArray<CMacroError> mpa_aerrErrors;
extern BOOL mpa_bNoErrors;  // TRUE from lexer preparation until the first error

// ---- Lexer set-up and the error list ----

void mpaCreateLexer();
// Prepares the lexer on the rest of the stream with the macro tables and modes; empties the
// error list. A stream that cannot be read is reported and gives an empty input.
void mpaPrepareLexer(CStream& strm);
INDEX mpaGetErrorCount();
CMacroError& mpaGetError(INDEX iError);

// Records an error at the current token (the line given, the token's own line when 0; the
// column of the token, or of the refused text after a failed read), marks the text in the
// compiled program's source, skips to a safe point and throws CMacroException with the skipped
// text. The safe point is the end of the line (left current), a comment or the end of the input
// (consumed), or the "}" that matches a "{" (consumed with the block between).
[[noreturn]] void mpaThrowError(const CString& strMessage, INDEX iLine);

// A lexer failure met by a service that cannot raise a parse error (mpaIsNextToken,
// mpaSkipEndOfLine) during a compilation is kept instead of logged; the statement and function
// loops raise it as a parse error at the refused text before they read on, so no refused text
// is lost without an error record.
BOOL mpaHasPendingLexerError();
void mpaThrowPendingLexerError();  // nothing when none is pending

INDEX mpaGetCurrentLine();          // 0 after reporting a lexer failure
BOOL mpaIsNextToken(SLONG iToken);  // reads the next token; FALSE after a failure
void mpaSkipEndOfLine();            // consumes the current token when it ends the line

// ---- Program context, variables and hints ----

void mpaSetCurrentProgram(CMacroProgram* pmp);
void mpaClearVars();
void mpaAddVar(IDENT idName);
void mpaHintVarDataType(IDENT idName, IDENT idTypeName);
BOOL mpaIsVarHinted(IDENT idName);
void mpaAddMarker(CMacroSourceMarker* pmsm);  // the source owns the marker from now on

// ---- Markers at token positions ----
// Marker lines count from 0, as the source's write position does; columns are bytes from 0, the
// end column inclusive (the token's last character).

void mpaSetMarkerStart(CMacroSourceMarker* pmsm, const CToken& tok);
void mpaSetMarkerEnd(CMacroSourceMarker* pmsm, const CToken& tok);
void mpaSetMarkerSpan(CMacroSourceMarker* pmsm, const CToken& tok);
CString mpaGetLastTokenText();
INDEX mpaGetLastTokenStart();
INDEX mpaGetLastTokenEnd();
CString mpaGetTextBetween(INDEX iFrom, INDEX iTo);

// ---- Tokens ----

// Reads the next token; a lexer failure sets the start mark to the end mark and is thrown on.
CToken* mpaNextToken();
CToken* mpaGetCurrentToken();
void mpaRollback(INDEX ctTokens);  // the marks are not restored

// ---- The editor's answers (neutral without an editor) ----

BOOL mpaIsVarKnown(IDENT idName);
BOOL mpaIsVarValid(IDENT idName);
CDataType* mpaGetVarDataType(IDENT idName);
BOOL mpaSetEditorVarDataType(IDENT idName, CDataType* pdt);
void mpaSetEditorVarValue(IDENT idName, CVariant vntValue);

}  // namespace DrovaneEngine
