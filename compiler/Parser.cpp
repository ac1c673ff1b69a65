// The parser's top level: parsing a source with its recovery, and the reporting of syntax errors.
#include "Core/Console.h"
#include "Core/Format.h"
#include "compiler/Parser_local.h"

namespace DrovaneEngine {

// Syntax errors are printed like every other compile error: not while reports are suppressed
// (batched commands and settings files run quietly), though they still fail the parse.
static void PrintSyntaxError(const CString& strLine) {
  if (scc_bReportErrors) conErrorF("%1", strLine);
}

CToken* CScriptCompiler::Advance() {
  try {
    return sc_pLexer->GetNextToken_t();
  } catch (const CException& ex) {
    // A lexical error is a syntax error of the source: it is printed once, here, and fails the
    // parse; whoever catches it prints nothing more.
    sc_bParseOK = FALSE;
    PrintSyntaxError(strPrintF("%1\n", ex.GetDescription()));
    throw;
  }
}

CString CScriptCompiler::FormatSyntaxError(const char* strMessage) {
  if (sc_pLexer == nullptr) return strPrintF("Parsing - line number unknown, error : %1\n", strMessage);
  return strPrintF("%1(%2) : error : %3\n", sc_pLexer->GetFileName(), sc_pLexer->GetCurrentLine(),
                   strMessage);
}

void CScriptCompiler::ReportSyntaxError(const char* strMessage) {
  sc_bParseOK = FALSE;
  PrintSyntaxError(FormatSyntaxError(strMessage));
}

void CScriptCompiler::RaiseSyntaxError(const char* strMessage) {
  sc_bParseOK = FALSE;
  const CString strLine = FormatSyntaxError(strMessage);
  PrintSyntaxError(strLine);
  throw CSimpleException(strLine.c_str());
}

void CScriptCompiler::RaiseNestingError() {
  sc_bParseOK = FALSE;
  const CString strLine = FormatSyntaxError("statements or expressions nested too deeply.");
  PrintSyntaxError(strLine);
  throw CSccNestingException(strLine.c_str());
}

BOOL CScriptCompiler::ParseSource() {
  sc_bInStateCode = FALSE;
  sc_strCurrentState = "";
  sc_ctNesting = 0;
  CSyntaxNode* psnRoot = new CSyntaxNode(SNK_PLAIN, nullptr);
  sc_apsnRoots.Push() = psnRoot;
  sc_pLexer->DisableTrace();
  sc_bParseOK = TRUE;
  try {
    Advance();
  } catch (const CException&) {
    sc_bParseOK = FALSE;
    return FALSE;
  }

  for (;;) {
    CToken* ptok = Current();
    if (ptok == nullptr || sccIsEndOfInput(ptok)) break;
    // Declarations leave the current token on their last token, so the parse steps past it.
    // A statement leaves it on the first token after itself, which is the next one to parse.
    BOOL bAdvance = TRUE;
    try {
      CSyntaxNodePtr psn;
      switch (ptok->tk_iKind) {
        case TID_OP_SEMICOLON:
        case TID_OP_BR_CURLY_CLOSED:
          break;
        case TID_KWD_FUNCTION:
        case TID_KWD_MACRO:
        case TID_KWD_MACRO_LATENT:
          psn = ParseFunction();
          break;
        case TID_KWD_ENTITYCLASS:
          psn = ParseEntityClass();
          break;
        case TID_KWD_VER:
        case TID_KWD_STRUCT:
          psn = ParseClass();
          break;
        case TID_KWD_ENUM:
          psn = ParseEnum();
          break;
        case TID_KWD_VAR:
          psn = ParseVariable();
          break;
        default:
          psn = ParseStatement();
          bAdvance = psn == nullptr;
          break;
      }
      if (psn != nullptr) psnRoot->AddChild(psn.release());
    } catch (const CException&) {
      // Recovery: skip to the next ";" (or the end) and go on after it.
      sc_strCurrentState = "";
      try {
        for (ptok = Current();
             ptok == nullptr || !(sccIsToken(ptok, TID_OP_SEMICOLON) || sccIsEndOfInput(ptok));
             ptok = Current()) {
          Advance();
        }
        sc_pLexer->Commit();
        if (sccIsToken(Current(), TID_OP_SEMICOLON)) Advance();
      } catch (const CException&) {
        PrintSyntaxError("Syntax error.\n");
        sc_bParseOK = FALSE;
        return FALSE;
      }
      continue;
    }
    if (bAdvance) {
      try {
        Advance();
      } catch (const CException&) {
        sc_bParseOK = FALSE;
        return FALSE;
      }
    }
  }
  return sc_bParseOK;
}

}  // namespace DrovaneEngine
