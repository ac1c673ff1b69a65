// The simple statement parser: opening files, buffering tokens and matching templates.
#include "startup/SimpleParser.h"

#include <cstdarg>
#include <memory>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Stream.h"

namespace DrovaneEngine {

// What an open file needs: its lexer, the caller's tables, and the tokens read ahead.
class CSimpleParserState {
 public:
  CSimpleParserState() { sps_aptokBuffer.SetAllocationStep(16); }
  ~CSimpleParserState() { delete sps_plexLexer; }
  CSimpleParserState(const CSimpleParserState&) = delete;
  CSimpleParserState& operator=(const CSimpleParserState&) = delete;

  CLexer* sps_plexLexer = nullptr;                   // owned
  CString sps_strFile;                               // empty: the error text names no file
  const CKeywordToken* sps_pktKeywords = nullptr;    // the caller's; not owned
  const COperatorToken* sps_potOperators = nullptr;  // the caller's; not owned
  INDEX sps_ctKeywords = 0;
  INDEX sps_ctOperators = 0;
  INDEX sps_iReadPos = 0;  // buffered tokens the current attempt has read
  // Read ahead and not consumed, oldest first. The lexer keeps its tokens until its Init, which
  // the parser never calls, so the pointers stay valid while the file is open.
  CStaticStackArray<CToken*> sps_aptokBuffer;
};

namespace {

constexpr INDEX SP_MAX_TABLE_ENTRIES = 1000;

CSimpleParserState* _pspsCurrent = nullptr;  // the parser opened last; null when none

INDEX CountKeywords(const CKeywordToken* pkt) {
  INDEX ct = 0;
  while (ct < SP_MAX_TABLE_ENTRIES && pkt[ct].kt_strText != nullptr && pkt[ct].kt_strText[0] != 0) ct++;
  return ct;
}

INDEX CountOperators(const COperatorToken* pot) {
  INDEX ct = 0;
  while (ct < SP_MAX_TABLE_ENTRIES && pot[ct].ot_strText != nullptr && pot[ct].ot_strText[0] != 0) ct++;
  return ct;
}

// The next token of the attempt: from the buffer while it has unread ones, else from the lexer.
CToken* ReadToken_t(CSimpleParserState& sps) {
  if (sps.sps_iReadPos < sps.sps_aptokBuffer.Count()) {
    return sps.sps_aptokBuffer[sps.sps_iReadPos++];
  }
  CToken* ptok = sps.sps_plexLexer->GetNextToken_t();
  sps.sps_aptokBuffer.Push() = ptok;
  sps.sps_iReadPos++;
  return ptok;
}

// The end of the input matches nothing.
BOOL IsKind(const CToken* ptok, SLONG iKind) {
  return ptok != nullptr && ptok->tk_iKind != TOKEN_ENDOFINPUT && ptok->tk_iKind == iKind;
}

// Drops the tokens the attempt has read from the front of the buffer.
void Consume(CSimpleParserState& sps) {
  CStaticStackArray<CToken*>& aptok = sps.sps_aptokBuffer;
  const INDEX ctRead = sps.sps_iReadPos;
  const INDEX ctLeft = aptok.Count() - ctRead;
  for (INDEX i = 0; i < ctLeft; i++) {
    aptok[i] = aptok[ctRead + i];
  }
  aptok.PopUntil(ctLeft - 1);
  sps.sps_iReadPos = 0;
}

BOOL Mismatch(CSimpleParserState& sps) {
  sps.sps_iReadPos = 0;
  return FALSE;
}

// An optional minus before a number: TRUE when one was read (and, strict, consumed).
BOOL ReadMinus_t(CSimpleParserState& sps, CToken*& ptok, BOOL bStrict) {
  ptok = ReadToken_t(sps);
  if (!IsKind(ptok, SP_TOKEN_MINUS)) {
    return FALSE;
  }
  if (bStrict) {
    Consume(sps);
  }
  ptok = ReadToken_t(sps);
  return TRUE;
}

// Matches the template in the arguments, reading each by the type its tag gives: the tag as a
// 32-bit value, then an INDEX or a pointer.
BOOL MatchTemplate_t(CSimpleParserState& sps, va_list* pap, BOOL bStrict) {
  sps.sps_iReadPos = 0;
  for (;;) {
    const ULONG ulTag = va_arg(*pap, ULONG);
    switch (ulTag) {
      case SPT_TOKEN:
      case SPT_TOKEN2: {
        const INDEX iKind = va_arg(*pap, INDEX);
        if (!IsKind(ReadToken_t(sps), iKind)) {
          return Mismatch(sps);
        }
        break;
      }
      case SPT_INDEX: {
        INDEX* pi = va_arg(*pap, INDEX*);
        CToken* ptok = nullptr;
        const BOOL bMinus = ReadMinus_t(sps, ptok, bStrict);
        if (!IsKind(ptok, TOKEN_INTEGER)) {
          return Mismatch(sps);
        }
        // Negated as a 32-bit word, so that the lowest value does not overflow.
        const ULONG ul = ULONG(ptok->tk_slValue);
        if (pi != nullptr) {
          *pi = INDEX(bMinus ? 0u - ul : ul);
        }
        break;
      }
      case SPT_FLOAT: {
        FLOAT* pf = va_arg(*pap, FLOAT*);
        CToken* ptok = nullptr;
        const BOOL bMinus = ReadMinus_t(sps, ptok, bStrict);
        FLOAT f;
        if (IsKind(ptok, TOKEN_FLOAT)) {
          f = ptok->tk_fValue;
        } else if (IsKind(ptok, TOKEN_INTEGER)) {
          f = FLOAT(ULONG(ptok->tk_slValue));
        } else {
          return Mismatch(sps);
        }
        if (pf != nullptr) {
          *pf = bMinus ? -f : f;
        }
        break;
      }
      case SPT_STRING: {
        CString* pstr = va_arg(*pap, CString*);
        CToken* ptok = ReadToken_t(sps);
        if (!IsKind(ptok, TOKEN_STRING)) {
          return Mismatch(sps);
        }
        if (pstr != nullptr) {
          *pstr = CString(ptok->tk_strText.c_str());
        }
        break;
      }
      case SPT_END:
        Consume(sps);
        return TRUE;
      default:
        return Mismatch(sps);
    }
    if (bStrict) {
      Consume(sps);
    }
  }
}

// Runs one attempt; an error of the lexer rewinds the attempt before it passes on, so the
// tokens buffered so far are read again by the next attempt.
BOOL RunAttempt_t(CSimpleParserState& sps, va_list* pap, BOOL bStrict) {
  try {
    const BOOL bMatched = MatchTemplate_t(sps, pap, bStrict);
    sps.sps_plexLexer->Commit();
    return bMatched;
  } catch (...) {
    sps.sps_iReadPos = 0;
    throw;
  }
}

}  // namespace

void CSimpleParser::ParserBegin_t(const char* strFileName, const CKeywordToken* pktKeywords,
                                  const COperatorToken* potOperators) {
  ParserEnd();
  const INDEX ctKeywords = pktKeywords != nullptr ? CountKeywords(pktKeywords) : 0;
  if (ctKeywords == 0) {
    ThrowF_t("Keyword table is invalid");
  }
  const INDEX ctOperators = potOperators != nullptr ? CountOperators(potOperators) : 0;
  if (ctOperators == 0) {
    ThrowF_t("Operator table is invalid");
  }
  CStream strm;
  strm.OpenFile_t(strFileName, "r");
  const SLONG slBytes = strm.GetSize_t();
  if (slBytes > SP_MAX_FILE_BYTES) {
    strm.Throw_t(strPrintF("Cannot parse %1: it has %2 bytes, more than the %3 a parsed file may have.",
                           strArg(strm.GetDescription(), "q"), slBytes, SP_MAX_FILE_BYTES)
                     .c_str());
  }
  std::unique_ptr<CSimpleParserState> psps(new CSimpleParserState);
  psps->sps_pktKeywords = pktKeywords;
  psps->sps_potOperators = potOperators;
  psps->sps_ctKeywords = ctKeywords;
  psps->sps_ctOperators = ctOperators;
  psps->sps_plexLexer = new CLexer;
  CLexer& lex = *psps->sps_plexLexer;
  lex.SetLexerMode(0);
  lex.SetKeywordTable(pktKeywords);
  lex.SetOperatorTable(potOperators);
  lex.PrepareInput_t(strm);
  lex.DisableTrace();
  strm.Close();
  sp_psps = psps.release();
  _pspsCurrent = sp_psps;
}

void CSimpleParser::ParserEnd() {
  if (sp_psps == nullptr) {
    return;
  }
  if (_pspsCurrent == sp_psps) {
    _pspsCurrent = nullptr;
  }
  delete sp_psps;
  sp_psps = nullptr;
}

void spParseStatement_t(const char* strUnused, ...) {
  if (_pspsCurrent == nullptr) {
    ThrowF_t("No file is open for parsing.");
  }
  CSimpleParserState& sps = *_pspsCurrent;
  va_list ap;
  va_start(ap, strUnused);
  BOOL bMatched;
  try {
    bMatched = RunAttempt_t(sps, &ap, TRUE);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  if (!bMatched) {
    ThrowF_t("%1(%2) : error : while parsing file", sps.sps_strFile, sps.sps_plexLexer->GetCurrentLine());
  }
}

BOOL spSafeParseStatement(const char* strUnused, ...) {
  if (_pspsCurrent == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  va_list ap;
  va_start(ap, strUnused);
  BOOL bMatched;
  try {
    bMatched = RunAttempt_t(*_pspsCurrent, &ap, FALSE);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  return bMatched;
}

}  // namespace DrovaneEngine
