// The parser state, the error list and the error routine, and the token, marker, variable and
// editor services that every macro parsing routine uses.
#include "macro/parser/MacroParser.h"

#include "Core/Console.h"
#include "Core/Reset.h"
#include "Core/Stream.h"
#include "macro/program/MacroProgram.h"
#include "macro/source/MacroSource.h"

namespace DrovaneEngine {

CLexer* mpa_pLexer = nullptr;
INDEX mpa_iTokenStart = -1;
INDEX mpa_iTokenEnd = -1;
CMacroProgram* mpa_pmpCompiledProgram = nullptr;
CStaticStackArray<CMacroError> mpa_aerrErrors;
BOOL mpa_bNoErrors = FALSE;

namespace {

// The last read through mpaNextToken failed: the error routine then places the error at the
// text the lexer refused rather than at the token before it.
BOOL _bLastReadFailed = FALSE;
// The description of a lexer failure kept for the parsers; empty when none is pending.
CString _strPendingLexerError;
BOOL _bPendingLexerError = FALSE;

// A failure that a service swallows: kept for the parsers during a compilation, logged otherwise.
void KeepLexerFailure(const CException& ex) {
  if (mpa_pmpCompiledProgram != nullptr) {
    if (!_bPendingLexerError) {
      _bPendingLexerError = TRUE;
      _strPendingLexerError = ex.GetDescription();
    }
    return;
  }
  conErrorF("%1\n", ex.GetDescription());
}

void ResetParserState() {
  delete mpa_pLexer;
  mpa_pLexer = nullptr;
  mpa_iTokenStart = -1;
  mpa_iTokenEnd = -1;
  mpa_pmpCompiledProgram = nullptr;
  mpa_aerrErrors.Clear();
  mpa_bNoErrors = FALSE;
  _bLastReadFailed = FALSE;
  _bPendingLexerError = FALSE;
  _strPendingLexerError = "";
}
CResetHook _rhParserState(&ResetParserState);

void SetMacroModes(CLexer& lex) {
  lex.SetLexerMode(3);
  lex.SetLexerMode(5);
}

BOOL IsSafePoint(const CToken& tok) {
  return tok.tk_iKind == TOKEN_ENDOFINPUT || tok.tk_iKind == TOKEN_ENDOFLINE ||
         tok.tk_iKind == TOKEN_COMMENT || tok.tk_iKind == TID_MOP_BR_CURLY_OPEN;
}

CMacroSource* CompiledSource() {
  return mpa_pmpCompiledProgram != nullptr ? &mpa_pmpCompiledProgram->mp_msProgramSource : nullptr;
}

CMacroProgramEditInterface* EditInterface() {
  CMacroSource* pmsrc = CompiledSource();
  return pmsrc != nullptr ? pmsrc->msrc_hmpeiEditingInterface.Get() : nullptr;
}

}  // namespace

// ---- The exception ----

CMacroException::CMacroException(const CString& strText, INDEX iErrorIndex)
    : mex_prRecord(new CRecord{strText, iErrorIndex}) {}

CMacroException::CMacroException(const CMacroException& mex)
    : CException(mex), mex_prRecord(new CRecord(*mex.mex_prRecord)) {}

CMacroException::~CMacroException() { delete mex_prRecord; }

const char* CMacroException::GetDescription() const { return mex_prRecord->r_strText.c_str(); }

INDEX CMacroException::GetErrorIndex() const { return mex_prRecord->r_iErrorIndex; }

// ---- Lexer set-up and the error list ----

void mpaCreateLexer() {
  delete mpa_pLexer;
  mpa_pLexer = new CLexer;
  SetMacroModes(*mpa_pLexer);
}

void mpaPrepareLexer(CStream& strm) {
  if (mpa_pLexer == nullptr) mpaCreateLexer();
  try {
    mpa_pLexer->PrepareInput_t(strm);
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
    mpa_pLexer->PrepareInputText("", "", 0);
  }
  mpa_pLexer->Init();
  SetMacroModes(*mpa_pLexer);
  mpa_pLexer->SetKeywordTable(mac_aktKeywords, &mac_etKeywordNames);
  mpa_pLexer->SetOperatorTable(mac_aotOperators, &mac_etOperatorNames);
  // Keywords without regard to case, so that every printed spelling ("TRUE", "once", "else",
  // "foreach", "Null") reads back as its keyword.
  mpa_pLexer->SetLexerMode(1);
  mpa_bNoErrors = TRUE;
  mpa_aerrErrors.Clear();
  mpa_iTokenStart = -1;
  mpa_iTokenEnd = -1;
  _bLastReadFailed = FALSE;
  _bPendingLexerError = FALSE;
  _strPendingLexerError = "";
}

BOOL mpaHasPendingLexerError() { return _bPendingLexerError; }

void mpaThrowPendingLexerError() {
  if (!_bPendingLexerError) return;
  _bPendingLexerError = FALSE;
  const CString strDescription = _strPendingLexerError;
  _strPendingLexerError = "";
  mpaThrowError(strDescription, 0);
}

INDEX mpaGetErrorCount() { return mpa_aerrErrors.Count(); }

CMacroError& mpaGetError(INDEX iError) { return mpa_aerrErrors[iError]; }

// ---- The error routine ----

void mpaThrowError(const CString& strMessage, INDEX iLine) {
  mpa_bNoErrors = FALSE;
  const INDEX iTextStart = mpa_iTokenStart;
  mpa_iTokenEnd = iTextStart;
  INDEX iTextEnd = iTextStart;  // the end of the last token skipped
  INDEX iErrorLine = iLine;
  INDEX iErrorColumn = 0;

  if (mpa_pLexer == nullptr) {
    corLogGuardBreach();
  } else {
    CStatementErrorMarker* pmsm = nullptr;
    try {
      CToken* ptok = mpa_pLexer->GetCurrentToken_t();
      // The position: the current token, or the text that a failed read refused.
      INDEX iPosLine = 1, iPosColumn = 0;
      if (_bLastReadFailed && mpa_pLexer->GetErrorMarker() >= 0) {
        mpa_pLexer->GetPosForMarker(mpa_pLexer->GetErrorMarker(), iPosLine, iPosColumn);
      } else if (ptok != nullptr) {
        mpa_pLexer->GetPosForMarker(ptok->tk_iStart, iPosLine, iPosColumn);
      } else {
        mpa_pLexer->GetPosForMarker(0, iPosLine, iPosColumn);
      }
      if (iErrorLine == 0) iErrorLine = iPosLine;
      iErrorColumn = iPosColumn;

      pmsm = new CStatementErrorMarker;
      pmsm->msm_iStartLine = iPosLine - 1;
      pmsm->msm_iStartPos = iPosColumn;

      // After a failed read the lexer goes on behind the refused text: the skip starts there, and
      // the refused text belongs to the skipped text.
      if (ptok == nullptr || _bLastReadFailed) {
        ptok = mpaNextToken();
        if (iTextStart >= 0 && ptok->tk_iStart > iTextEnd) iTextEnd = ptok->tk_iStart;
      }
      while (!IsSafePoint(*ptok)) {
        mpa_iTokenEnd = mpa_pLexer->GetMarker();
        iTextEnd = mpa_iTokenEnd;
        ptok = mpaNextToken();
      }
      // A block that begins on the failed line goes with it, up to its matching "}"; the end
      // of the input stops the count.
      if (ptok->tk_iKind == TID_MOP_BR_CURLY_OPEN) {
        INDEX ctDepth = 1;
        while (ctDepth > 0) {
          ptok = mpaNextToken();
          if (ptok->tk_iKind == TOKEN_ENDOFINPUT) break;
          if (ptok->tk_iKind == TID_MOP_BR_CURLY_OPEN) ctDepth++;
          if (ptok->tk_iKind == TID_MOP_BR_CURLY_CLOSED) ctDepth--;
        }
      }
      // The marker ends at the stopping token's last character; the end of the input has none,
      // so one column before it.
      INDEX iEndLine, iEndColumn;
      if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
        mpa_pLexer->GetPosForMarker(ptok->tk_iEnd, iEndLine, iEndColumn);
        iEndColumn--;
      } else {
        mpa_pLexer->GetPosForMarker(ptok->tk_iEnd - 1, iEndLine, iEndColumn);
      }
      pmsm->msm_iEndLine = iEndLine - 1;
      pmsm->msm_iEndPos = iEndColumn;
      // The stopping token is consumed (and belongs to the skipped text) unless it ends the line,
      // which the enclosing parser sees next.
      if (ptok->tk_iKind != TOKEN_ENDOFLINE) {
        iTextEnd = ptok->tk_iEnd;
        mpaNextToken();
      }
      CStatementErrorMarker* pmsmAdd = pmsm;
      pmsm = nullptr;
      if (CompiledSource() != nullptr) {
        CompiledSource()->AddMarker(pmsmAdd);
      } else {
        corLogGuardBreach();
        delete pmsmAdd;
      }
    } catch (const CException& ex) {
      delete pmsm;
      conErrorF("%1\n", ex.GetDescription());
    }
  }
  // Both marks stand at the end of the skipped text, so that the parser that catches the
  // exception cuts the same text from either of them.
  mpa_iTokenStart = iTextEnd;
  mpa_iTokenEnd = iTextEnd;
  const CString strText =
      mpa_pLexer != nullptr ? mpa_pLexer->GetStringBetweenMarkers(iTextStart, iTextEnd) : CString("");

  const INDEX iError = mpa_aerrErrors.Count();
  mpa_aerrErrors.Push().SetError(strMessage, iErrorLine, iErrorColumn);
  throw CMacroException(strText, iError);
}

INDEX mpaGetCurrentLine() {
  if (mpa_pLexer == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  try {
    CToken* ptok = mpa_pLexer->GetCurrentToken_t();
    return ptok != nullptr ? ptok->tk_iLine : mpa_pLexer->GetCurrentLine();
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
    return 0;
  }
}

BOOL mpaIsNextToken(SLONG iToken) {
  try {
    return mpaNextToken()->tk_iKind == iToken;
  } catch (const CException& ex) {
    KeepLexerFailure(ex);
    return FALSE;
  }
}

void mpaSkipEndOfLine() {
  if (mpa_pLexer == nullptr) {
    corLogGuardBreach();
    return;
  }
  try {
    CToken* ptok = mpa_pLexer->GetCurrentToken_t();
    if (ptok != nullptr && ptok->tk_iKind == TOKEN_ENDOFLINE) mpaNextToken();
  } catch (const CException& ex) {
    KeepLexerFailure(ex);
  }
}

// ---- Program context, variables and hints ----

void mpaSetCurrentProgram(CMacroProgram* pmp) { mpa_pmpCompiledProgram = pmp; }

void mpaClearVars() {
  if (CompiledSource() == nullptr) {
    corLogGuardBreach();
    return;
  }
  CompiledSource()->ClearVars();
}

void mpaAddVar(IDENT idName) {
  if (CompiledSource() == nullptr) {
    corLogGuardBreach();
    return;
  }
  CompiledSource()->AddVar(strConvertIDToString(idName));
}

void mpaHintVarDataType(IDENT idName, IDENT idTypeName) {
  if (CompiledSource() == nullptr) {
    corLogGuardBreach();
    return;
  }
  CompiledSource()->HintVarDataType(strConvertIDToString(idName), idTypeName);
}

BOOL mpaIsVarHinted(IDENT idName) {
  if (CompiledSource() == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  return CompiledSource()->IsVarHinted(strConvertIDToString(idName));
}

void mpaAddMarker(CMacroSourceMarker* pmsm) {
  if (pmsm == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (CompiledSource() == nullptr) {
    corLogGuardBreach();
    // Nobody takes the marker, and the caller handed it over: it goes now.
    CDataType* pdt = pmsm->mdGetDataType();
    if (pdt != nullptr) {
      mdDelete(CMetaPointer(pdt, static_cast<void*>(pmsm)));
    } else {
      delete pmsm;
    }
    return;
  }
  CompiledSource()->AddMarker(pmsm);
}

// ---- Markers at token positions ----

void mpaSetMarkerStart(CMacroSourceMarker* pmsm, const CToken& tok) {
  if (pmsm == nullptr || mpa_pLexer == nullptr) {
    corLogGuardBreach();
    return;
  }
  INDEX iLine, iColumn;
  mpa_pLexer->GetPosForMarker(tok.tk_iStart, iLine, iColumn);
  pmsm->msm_iStartLine = iLine - 1;
  pmsm->msm_iStartPos = iColumn;
}

void mpaSetMarkerEnd(CMacroSourceMarker* pmsm, const CToken& tok) {
  if (pmsm == nullptr || mpa_pLexer == nullptr) {
    corLogGuardBreach();
    return;
  }
  // The token's last character; an empty token (the end of the input) ends one column before.
  INDEX iLine, iColumn;
  if (tok.tk_iEnd > tok.tk_iStart) {
    mpa_pLexer->GetPosForMarker(tok.tk_iEnd - 1, iLine, iColumn);
  } else {
    mpa_pLexer->GetPosForMarker(tok.tk_iEnd, iLine, iColumn);
    iColumn--;
  }
  pmsm->msm_iEndLine = iLine - 1;
  pmsm->msm_iEndPos = iColumn;
}

void mpaSetMarkerSpan(CMacroSourceMarker* pmsm, const CToken& tok) {
  mpaSetMarkerStart(pmsm, tok);
  mpaSetMarkerEnd(pmsm, tok);
}

CString mpaGetLastTokenText() { return mpaGetTextBetween(mpa_iTokenStart, mpa_iTokenEnd); }

INDEX mpaGetLastTokenStart() { return mpa_iTokenStart; }

INDEX mpaGetLastTokenEnd() { return mpa_iTokenEnd; }

CString mpaGetTextBetween(INDEX iFrom, INDEX iTo) {
  if (mpa_pLexer == nullptr) {
    corLogGuardBreach();
    return CString("");
  }
  return mpa_pLexer->GetStringBetweenMarkers(iFrom, iTo);
}

// ---- Tokens ----

CToken* mpaNextToken() {
  if (mpa_pLexer == nullptr) {
    corLogGuardBreach();
    throw CSimpleException("The macro lexer is not prepared.");
  }
  mpa_iTokenStart = mpa_pLexer->GetMarker();
  try {
    CToken* ptok = mpa_pLexer->GetNextToken_t();
    mpa_iTokenEnd = mpa_pLexer->GetMarker();
    _bLastReadFailed = FALSE;
    return ptok;
  } catch (const CSimpleException& ex) {
    mpa_iTokenStart = mpa_iTokenEnd;
    _bLastReadFailed = TRUE;
    throw CSimpleException(ex);
  }
}

CToken* mpaGetCurrentToken() {
  if (mpa_pLexer == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return mpa_pLexer->GetCurrentToken_t();
}

void mpaRollback(INDEX ctTokens) {
  if (mpa_pLexer == nullptr) {
    corLogGuardBreach();
    return;
  }
  mpa_pLexer->Rollback(ctTokens);
}

// ---- The editor's answers ----

BOOL mpaIsVarKnown(IDENT idName) {
  if (mpa_pmpCompiledProgram == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  CMacroProgramEditInterface* pmpei = EditInterface();
  return pmpei != nullptr ? pmpei->IsVarKnown(idName) : FALSE;
}

BOOL mpaIsVarValid(IDENT idName) {
  if (mpa_pmpCompiledProgram == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  CMacroProgramEditInterface* pmpei = EditInterface();
  return pmpei != nullptr ? pmpei->IsVarValid(idName) : FALSE;
}

CDataType* mpaGetVarDataType(IDENT idName) {
  if (mpa_pmpCompiledProgram == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  CMacroProgramEditInterface* pmpei = EditInterface();
  if (pmpei == nullptr) return nullptr;
  CDataType* pdt = pmpei->GetVarDataType(idName);
  return pdt != nullptr ? pdt : CompiledSource()->GetVarHintedDataType(strConvertIDToString(idName));
}

BOOL mpaSetEditorVarDataType(IDENT idName, CDataType* pdt) {
  if (mpa_pmpCompiledProgram == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  CMacroProgramEditInterface* pmpei = EditInterface();
  return pmpei != nullptr ? pmpei->SetVarDataType(idName, pdt) : FALSE;
}

void mpaSetEditorVarValue(IDENT idName, CVariant vntValue) {
  if (mpa_pmpCompiledProgram == nullptr) {
    corLogGuardBreach();
    return;
  }
  CMacroProgramEditInterface* pmpei = EditInterface();
  if (pmpei != nullptr) pmpei->SetVarValue(idName, CVariant(vntValue));
}

}  // namespace DrovaneEngine
