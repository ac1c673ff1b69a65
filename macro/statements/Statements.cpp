// Parsing and printing of every statement, the statement blocks with their error recovery, the
// On handlers, the conversions of older stored forms and the statements' declarations.
#include "macro/statements/Statements.h"

#include <type_traits>

#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "Core/Reset.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/expressions/Conditions.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/parser/ExpressionParser.h"
#include "macro/parser/MacroParser.h"
#include "macro/source/MacroSource.h"
#include "startup/VariantList.h"

namespace DrovaneEngine {

namespace {

// A null token counts as the end of the input, so callers can compare kinds without a null check.
SLONG Kind(const CToken* ptok) { return ptok != nullptr ? ptok->tk_iKind : TOKEN_ENDOFINPUT; }

// Looks at the token the parser stands on without moving; a token is read only when there is none
// yet.
CToken* Current() {
  CToken* ptok = mpaGetCurrentToken();
  if (ptok == nullptr) ptok = mpaNextToken();
  return ptok;
}

// Runs a statement's parse; a lexer failure becomes a parse error at the refused text.
template <class F>
void CompileGuarded(F fn) {
  // A CMacroException is already a parse error and passes through unchanged, so nested guards do
  // not report one failure twice. Other CSimpleExceptions are turned into one by mpaThrowError,
  // which leaves by throwing.
  try {
    fn();
  } catch (const CMacroException&) {
    throw;
  } catch (const CSimpleException& ex) {
    mpaThrowError(ex.GetDescription(), 0);
  }
}

// An invalid ID prints as "?". The parsers below read "?" back as an invalid ID, so an unfilled
// name survives printing and parsing.
CString NameOf(IDENT id) { return id.IsValid() ? CString(strConvertIDToString(id)) : CString("?"); }

IDENT IdentOf(const CToken& tok) { return strConvertStringToID(tok.tk_strText.c_str()); }

// A marker of class T from one token to another, handed to the source.
template <class T>
T* AddTokenMarker(const CToken& tokStart, const CToken& tokEnd) {
  // The marker is returned after it has been handed over, so that the caller can still fill in
  // fields such as vsm_idVar.
  T* pmsm = new T;
  mpaSetMarkerStart(pmsm, tokStart);
  mpaSetMarkerEnd(pmsm, tokEnd);
  mpaAddMarker(pmsm);
  return pmsm;
}

// A variable's marker over the token: valid when the editor knows and accepts the variable.
void AddVarMarker(const CToken& tok, IDENT idVar) {
  // Validity is asked only for a known variable. The ID is stored in the error marker as well, so
  // a rejected name can still be identified.
  const BOOL bKnown = idVar.IsValid() && mpaIsVarKnown(idVar);
  const BOOL bValid = bKnown && mpaIsVarValid(idVar);
  CVarSourceMarker* pvsm = bValid ? new CVarSourceMarker : new CErrorVarSourceMarker;
  pvsm->vsm_idVar = idVar;
  mpaSetMarkerSpan(pvsm, tok);
  mpaAddMarker(pvsm);
}

// A variable's name printed inside its marker.
void PrintVar(CMacroSource& msrc, IDENT idVar) {
  CVarSourceMarker* pvsm = macPrintMarked<CVarSourceMarker>(msrc, NameOf(idVar));
  pvsm->vsm_idVar = idVar;
}

// A missing expression prints as a placeholder instead of leaving a gap in the line.
void PrintObject(CMacroSource& msrc, CObjectExpression* poe) {
  if (poe != nullptr) {
    poe->GetCode(msrc);
  } else {
    macPrintObjectPlaceholder(msrc);
  }
}

// Requires the end of the statement's line and consumes it; the end of the input ends the last
// line as well.
void ExpectEndOfLine(const char* strMessage) {
  // The parser must stand on the statement's last token. For "Send event This.Hit" it stands on
  // "Hit": the first read reaches the line end, the second the first token of the next line.
  CToken* ptok = mpaNextToken();
  if (Kind(ptok) == TOKEN_ENDOFLINE) {
    mpaNextToken();
    return;
  }
  if (Kind(ptok) == TOKEN_ENDOFINPUT) return;
  mpaThrowError(strMessage, mpaGetCurrentLine());
}

// Appends with storage that doubles as it fills: a block may hold very many lines.
template <class T>
void AddGrowing(CDynamicContainer<T>& c, std::type_identity_t<T>* p) {
  // With 40 entries the step is set to 40, so the next growth makes room for 80. The identity type
  // of the parameter lets T come from the container alone, so a pointer to a derived node can be
  // passed.
  if (c.Count() > 16) c.SetAllocationStep(c.Count());
  c.Add(p);
}

// Deletes nodes that the container owns. Each slot is cleared before its node is deleted, so the
// container holds no dangling pointer while the destructor runs.
template <class T>
void DeleteAll(CDynamicContainer<T>& c) {
  for (INDEX i = 0; i < c.Count(); i++) {
    T* p = c.Pointer(i);
    c[i] = nullptr;
    macDeleteObject(p);
  }
  c.Clear();
}

// The null checks here and in the next two helpers let the tree walks run over statements whose
// operands are missing, such as one with a "?" in place of its object.
void CollectOf(CMacroCodeSegment* pmcs, CStaticStackArray<IDENT>& aidVars) {
  if (pmcs != nullptr) pmcs->CollectVariables(aidVars);
}

void VisitOf(CMacroCodeSegment* pmcs, CMacroCodeSegmentVisitor* pmcsv) {
  if (pmcs != nullptr) pmcs->DispatchVisitor(pmcsv);
}

void AssignIDOf(CMacroCodeSegment* pmcs) {
  if (pmcs != nullptr) pmcs->AssignID();
}

// A block owned by a statement: its parent is the statement, then it takes its IDs.
void AssignBlockIDs(CMacroStatementBlock* pmsb, CMacroStatement* pmsParent) {
  if (pmsb == nullptr) return;
  pmsb->ms_pmsParent = pmsParent;
  pmsb->AssignID();
}

// ---- Nesting of blocks ----

INDEX _ctBlockNesting = 0;
// Registered with the hook below; it brings the count back to 0, so that a leftover value cannot
// make shallow blocks fail the depth check.
void ResetBlockNesting() { _ctBlockNesting = 0; }
CResetHook _rhBlockNesting(&ResetBlockNesting);

// Counts the blocks being parsed on the current call stack. Blocks parse their statements
// recursively, so the limit bounds the depth of that recursion.
class CBlockNestingGuard {
 public:
  CBlockNestingGuard() {
    // The check comes before the increment: when the constructor throws, the destructor does not
    // run, and the count must not have been raised.
    if (_ctBlockNesting >= MAC_MAX_STATEMENT_NESTING) {
      mpaThrowError("Statements are nested too deeply.", mpaGetCurrentLine());
    }
    _ctBlockNesting++;
  }
  ~CBlockNestingGuard() { _ctBlockNesting--; }
  // A copy would lower the count a second time when destroyed.
  CBlockNestingGuard(const CBlockNestingGuard&) = delete;
  CBlockNestingGuard& operator=(const CBlockNestingGuard&) = delete;
};

// A new block for the If, Foreach, For and handler parsers: it may not carry handlers.
CMacroStatementBlock* NewInnerBlock() { return macNewNode<CMacroStatementBlock>(FALSE); }

}  // namespace

// ---- Error text ----

void macPrintErrorText(CMacroSource& msrc, const CString& strText) {
  // One marker spans the whole text, however many lines it has.
  CStatementErrorMarker* pmsm = new CStatementErrorMarker;
  msrc.SetMarkerStart(pmsm);
  const char* pch = strText.c_str();
  BOOL bFirst = TRUE;
  // Splits at line feeds and trims each piece: "a \n  b" prints "a", a new line and "b". The loop
  // runs at least once, so an empty text still adds one empty piece between the marker's ends.
  for (;;) {
    const char* pchLF = strchr(pch, '\n');
    CString strLine = pchLF != nullptr ? CString(pch, INDEX(pchLF - pch)) : CString(pch);
    strTrimSpaces(strLine);
    if (!bFirst) msrc.NewLine();
    msrc.AddCode(strLine);
    bFirst = FALSE;
    if (pchLF == nullptr) break;
    pch = pchLF + 1;
  }
  msrc.SetMarkerEnd(pmsm);
  msrc.AddMarker(pmsm);
}

// ---- The statement parser ----

CMacroStatement* mpaParseStatement(CToken* ptokIn) {
  // Chooses the statement's class from its first token and sets its marker, but reads no further
  // than the words that decide the class; the caller must then run Compile_t for the rest. The
  // returned node belongs to the caller, and until then the holder frees it if an error is thrown.
  if (ptokIn == nullptr) ptokIn = Current();
  // Copied, because the markers below need the first token after more tokens have been read.
  const CToken tokFirst = *ptokIn;
  enum EMarker { MK_STATEMENT, MK_NONE, MK_COMMENT, MK_VAR, MK_PLACEHOLDER };
  EMarker eMarker = MK_STATEMENT;
  IDENT idVar;
  CMacroNodePtr<CMacroStatement> pms;
  switch (tokFirst.tk_iKind) {
    case TID_MOP_QUESTION:
      pms.reset(macNewNode<CVarAssignmentStatement>());
      eMarker = MK_PLACEHOLDER;
      break;
    case TID_MOP_BR_CURLY_OPEN:
      // A block written as a statement of its own may carry On handlers, unlike the blocks of If,
      // For, Foreach and the handlers themselves.
      pms.reset(macNewNode<CMacroStatementBlock>(TRUE));
      eMarker = MK_NONE;
      break;
    case TID_MKWD_VAR:
    case TID_MKWD_GLOBAL:
      pms.reset(macNewNode<CVarTypeHintStatement>());
      break;
    case TID_MKWD_ACTION:
      pms.reset(macNewNode<CObjectActionStatement>());
      break;
    case TID_MKWD_ACTION_ASYNC:
      pms.reset(macNewNode<CObjectActionAsyncStatement>());
      break;
    case TID_MKWD_RUN: {
      CMacroStatementRunMacro* pmsrm = macNewNode<CMacroStatementRunMacro>();
      pms.reset(pmsrm);
      // "Run each" is two tokens. If the second is missing, the token just read is given back, so
      // that Compile_t finds the object next in both cases.
      if (Kind(mpaNextToken()) == TID_MKWD_EACH) {
        pmsrm->ms_bRunOnEach = TRUE;
      } else {
        mpaRollback(1);
      }
      break;
    }
    case TID_MKWD_RUN_ASYNC:
      pms.reset(macNewNode<CMacroStatementRunAsyncMacro>());
      break;
    case TID_MKWD_WAIT:
      pms.reset(macNewNode<CMacroStatementWait>());
      break;
    case TID_MKWD_SEND:
      // Leaves the parser on "event", so the statement's marker below runs from "Send" to "event".
      if (!mpaIsNextToken(TID_MKWD_EVENT))
        mpaThrowError("'event' expected after 'Send'.", mpaGetCurrentLine());
      pms.reset(macNewNode<CMacroStatementNotify>());
      break;
    case TID_MKWD_PRINT:
      pms.reset(macNewNode<CMacroStatementPrint>());
      break;
    case TID_MKWD_IF:
      pms.reset(macNewNode<CMacroStatementIf>());
      break;
    case TID_MKWD_FOREACH:
      pms.reset(macNewNode<CMacroStatementForeach>());
      break;
    case TID_MKWD_FOR:
      pms.reset(macNewNode<CMacroStatementFor>());
      break;
    case TID_MKWD_BREAK:
      pms.reset(macNewNode<CMacroStatementBreak>());
      break;
    case TID_MKWD_EXIT_THREAD:
      pms.reset(macNewNode<CMacroStatementExitThread>());
      break;
    case TID_MKWD_EXIT_ALL_THREADS:
      pms.reset(macNewNode<CMacroStatementExitAllThreads>());
      break;
    case TOKEN_IDENTIFIER:
      // The name joins the source's variables before "=" is checked, so a line that stops after
      // the name still registers it.
      idVar = IdentOf(tokFirst);
      mpaAddVar(idVar);
      if (!mpaIsNextToken(TID_MOP_ASSIGN)) {
        // The throw on the next line skips the marker code at the end of this function, so the
        // failing name gets its marker here.
        AddTokenMarker<CStatementSourceMarker>(tokFirst, tokFirst);
        mpaThrowError("'=' expected after variable name.", mpaGetCurrentLine());
      }
      // The parser now stands on "=", which is where the assignment's Compile_t takes over.
      pms.reset(macNewNode<CVarAssignmentStatement>(idVar));
      eMarker = MK_VAR;
      break;
    case TOKEN_ENDOFLINE:
      // A blank line is a statement of its own, which is how blank lines come back when the
      // program is printed.
      pms.reset(macNewNode<CMacroStatementNewLine>());
      break;
    case TOKEN_COMMENT:
      pms.reset(macNewNode<CMacroStatementComment>(CString(tokFirst.tk_strText)));
      eMarker = MK_COMMENT;
      break;
    default:
      mpaThrowError("unknown statement type.", mpaGetCurrentLine());
  }

  // The token the parser stands on now: the keyword itself, or the second word where one was read,
  // such as "each", "event" or "=".
  const CToken tokEnd = *Current();
  switch (eMarker) {
    case MK_NONE:
      break;
    case MK_COMMENT:
      AddTokenMarker<CCommentSourceMarker>(tokFirst, tokEnd);
      break;
    case MK_STATEMENT:
      AddTokenMarker<CStatementSourceMarker>(tokFirst, tokEnd);
      break;
    case MK_PLACEHOLDER: {
      CVarSourceMarker* pvsm = AddTokenMarker<CVarSourceMarker>(tokFirst, tokEnd);
      pvsm->vsm_idVar = strConvertStringToID("?");
      break;
    }
    case MK_VAR: {
      // Here an unknown variable leaves the error marker without an ID, whereas AddVarMarker
      // stores the ID in either case.
      const BOOL bKnown = mpaIsVarKnown(idVar);
      if (bKnown && mpaIsVarValid(idVar)) {
        AddTokenMarker<CVarSourceMarker>(tokFirst, tokEnd)->vsm_idVar = idVar;
      } else {
        CErrorVarSourceMarker* pevsm = AddTokenMarker<CErrorVarSourceMarker>(tokFirst, tokEnd);
        if (bKnown) pevsm->vsm_idVar = idVar;
      }
      break;
    }
  }
  // Gives up the holder's ownership; from here on the caller must free the node.
  return pms.release();
}

// ---- Blocks ----

CMacroStatementBlock::CMacroStatementBlock() {
  mp_cStatements.SetAllocationStep(16);
  mp_cOnHandlers.SetAllocationStep(16);
}

// The flag decides whether Compile_t looks for On handlers after the closing brace. It is also a
// declared member of the class.
CMacroStatementBlock::CMacroStatementBlock(BOOL bCanHaveOnHandlers) : CMacroStatementBlock() {
  mp_bCanHaveOnHandlers = bCanHaveOnHandlers;
}

CMacroStatementBlock::~CMacroStatementBlock() {
  DeleteAll(mp_cStatements);
  DeleteAll(mp_cOnHandlers);
}

// Handlers come before statements here, in the visitor walk and in the ID assignment. Keep the
// three in step.
void CMacroStatementBlock::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  for (INDEX i = 0; i < mp_cOnHandlers.Count(); i++) CollectOf(mp_cOnHandlers.Pointer(i), aidVars);
  for (INDEX i = 0; i < mp_cStatements.Count(); i++) CollectOf(mp_cStatements.Pointer(i), aidVars);
}

// Children are dispatched first and the block itself last, through the base call. The other
// statements with children follow the same order.
void CMacroStatementBlock::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  for (INDEX i = 0; i < mp_cOnHandlers.Count(); i++) VisitOf(mp_cOnHandlers.Pointer(i), pmcsv);
  for (INDEX i = 0; i < mp_cStatements.Count(); i++) VisitOf(mp_cStatements.Pointer(i), pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

// Parsing sets no parent links; this pass sets them, so it has to run after a parse and before
// anything follows ms_pmsParent.
void CMacroStatementBlock::AssignChildrenIDs() {
  for (INDEX i = 0; i < mp_cOnHandlers.Count(); i++) AssignIDOf(mp_cOnHandlers.Pointer(i));
  for (INDEX i = 0; i < mp_cStatements.Count(); i++) {
    CMacroStatement* pms = mp_cStatements.Pointer(i);
    if (pms == nullptr) continue;
    pms->ms_pmsParent = this;
    pms->AssignID();
  }
}

// No line end is written after the closing brace. Handlers must follow on that same line, because
// ParseOnHandlers stops at the line's end.
void CMacroStatementBlock::GetCode(CMacroSource& msrc) {
  msrc.AddCode("{");
  msrc.NewLine();
  msrc.IncreaseIndentation();
  for (INDEX i = 0; i < mp_cStatements.Count(); i++) {
    CMacroStatement* pms = mp_cStatements.Pointer(i);
    if (pms != nullptr) pms->GetCode(msrc);
    // Written for a null entry too, which therefore prints as an empty line.
    msrc.NewLine();
  }
  msrc.DecreaseIndentation();
  msrc.AddCode("}");
  for (INDEX i = 0; i < mp_cOnHandlers.Count(); i++) {
    msrc.AddCode(" ");
    if (mp_cOnHandlers.Pointer(i) != nullptr) mp_cOnHandlers.Pointer(i)->GetCode(msrc);
  }
}

// Starts on the opening brace. A failing statement becomes a CMacroStatementError, so one bad line
// does not lose the rest of the block. A block without handlers stops at the token after its
// closing brace, because the owner still has to look at it: If checks there for "else". A block
// with handlers also consumes the end of that line.
void CMacroStatementBlock::Compile_t() {
  // Lives until the method returns, so the statements and the handlers of this block both count as
  // nested in it. Its own error is thrown outside fnRecord and is therefore recorded by the
  // enclosing parser.
  const CBlockNestingGuard bng;
  // A lexer failure where the block itself reads is recorded like any parse error: the block
  // keeps an error statement holding the skipped text and goes on after it.
  auto fnRecord = [this](auto fnStep) {
    try {
      CompileGuarded(fnStep);
    } catch (const CMacroException& mex) {
      // The skipped text is the exception's; "ERROR" stands for a failure that skipped nothing.
      CString strText = mex.GetDescription();
      strTrimSpaces(strText);
      // Moving to the next line guarantees progress; otherwise the same text would be read and
      // refused again.
      mpaSkipEndOfLine();
      mp_cStatements.Add(macNewNode<CMacroStatementError>(
          CString(""), strText.Length() > 0 ? strText : CString("ERROR"), mex.GetErrorIndex()));
    }
  };

  // Past the brace, and past the end of its line: whatever else stands on the brace's line is
  // the block's first statement.
  fnRecord([] {
    if (Kind(mpaNextToken()) == TOKEN_ENDOFLINE) mpaNextToken();
  });

  // The statements.
  for (;;) {
    SLONG iKind = TOKEN_ENDOFINPUT;
    fnRecord([&iKind] {
      mpaThrowPendingLexerError();
      iKind = Kind(Current());
    });
    // The brace is left unread here for the closing step below.
    if (iKind == TID_MOP_BR_CURLY_CLOSED || iKind == TOKEN_ENDOFINPUT) break;
    CToken* ptok = mpaGetCurrentToken();
    // The first token's text and end are saved before parsing moves on, because the handler below
    // rebuilds the failed line from them.
    const CString strStatement = mpaGetTextBetween(mpa_iTokenStart, mpa_iTokenEnd);
    const INDEX iRestStart = mpa_iTokenEnd;
    CMacroNodePtr<CMacroStatement> pms;
    try {
      CompileGuarded([&] {
        // Parsing has two steps: the first picks the class and creates the node, the second lets
        // the node read its operands. Whether pms is set therefore tells the handler below which
        // step failed.
        pms.reset(mpaParseStatement(ptok));
        if (iKind == TOKEN_ENDOFLINE || iKind == TOKEN_COMMENT) {
          // A comment's line ends with it.
          if (iKind == TOKEN_ENDOFLINE) {
            // Blank lines and comments have their line end consumed here, before their Compile_t
            // is called.
            mpaSkipEndOfLine();
          } else if (mpaIsNextToken(TOKEN_ENDOFLINE)) {
            mpaSkipEndOfLine();
          }
        }
        pms->Compile_t();
      });
      // The block takes ownership only after the whole statement has parsed; until then the holder
      // frees it.
      AddGrowing(mp_cStatements, pms.release());
    } catch (const CMacroException& mex) {
      // Covers the source from the end of the first token to the end of the token where the parser
      // stopped.
      CString strRest = mpaGetTextBetween(iRestStart, mpa_iTokenEnd);
      CString strFirst = strStatement;
      // A bad expression after "Wait" fails in the second step: "Wait" stays the statement text
      // and the remainder is the error. "Foo bar" fails in the first step for lack of "=", with
      // pms still null: the statement text becomes empty and all of "Foo bar" is the error.
      if (pms != nullptr) {
        pms.reset();
      } else {
        strRest = strStatement + strRest;
        strFirst = "";
      }
      // Parsing resumes on the next line, so an error costs one line and the loop cannot stall on
      // it.
      mpaSkipEndOfLine();
      AddGrowing(mp_cStatements, macNewNode<CMacroStatementError>(strFirst, strRest, mex.GetErrorIndex()));
    }
  }

  // The closing brace; only the end of the input can stand in its place.
  fnRecord([this] {
    // Taken before any further read, so that the error text can start at the token found in place
    // of the brace.
    const INDEX iStart = mpa_iTokenStart;
    if (Kind(Current()) == TID_MOP_BR_CURLY_CLOSED) {
      mpaNextToken();
      return;
    }
    try {
      // Thrown and caught on the spot, because the exception supplies the error index that the
      // error statement has to carry.
      mpaThrowError("'}' expected at the end of the statement block.", mpaGetCurrentLine());
    } catch (const CMacroException& mex) {
      const CString strText = mpaGetTextBetween(iStart, mpa_iTokenEnd);
      mpaSkipEndOfLine();
      AddGrowing(mp_cStatements, macNewNode<CMacroStatementError>(CString(""), strText, mex.GetErrorIndex()));
    }
  });

  // For a block that may not have handlers, the tokens after the brace belong to its owner and
  // must stay unread.
  if (mp_bCanHaveOnHandlers) fnRecord([this] { ParseOnHandlers(); });
}

// Reads handlers of the form "On condition do { … }" one after another. Each handler's block stops
// behind its brace, where the next "On" or the end of the line is found.
void CMacroStatementBlock::ParseOnHandlers() {
  for (;;) {
    const SLONG iKind = Kind(Current());
    // The end of the line ends the list, so an "On" on the next line is not taken as a handler of
    // this block.
    if (iKind == TOKEN_ENDOFLINE || iKind == TOKEN_ENDOFINPUT) break;
    const INDEX iStart = mpa_iTokenStart;
    CMacroNodePtr<COnHandler> poh;
    try {
      CompileGuarded([&] {
        if (iKind != TID_MKWD_ON) mpaThrowError("'On' in handler definition expected.", mpaGetCurrentLine());
        mpaNextToken();
        CBoolMacroExpression* pbme = nullptr;
        // mpaCheckBoolExpression fills a plain pointer; the holder on the next line takes it over,
        // so that the throws below do not leak the condition.
        mpaCheckBoolExpression(pbme, mpaParseExpression(0));
        CMacroNodePtr<CBoolMacroExpression> pbmeHeld(pbme);
        if (Kind(Current()) != TID_MKWD_DO) {
          pbmeHeld.reset();
          mpaThrowError("'do' expected after boolean expression.", mpaGetCurrentLine());
        }
        if (!mpaIsNextToken(TID_MOP_BR_CURLY_OPEN)) {
          pbmeHeld.reset();
          mpaThrowError("statement block missing for an event hadler.", mpaGetCurrentLine());
        }
        poh.reset(macNewNode<COnHandler>());
        poh->oh_pbmeExpression = pbmeHeld.release();
        // The constructor has already made a block that may carry handlers. It is replaced by one
        // that may not, because a second "On" on the same line belongs to the outer block and not
        // to this handler.
        macDeleteObject(poh->oh_pmsStatementBlock);
        poh->oh_pmsStatementBlock = NewInnerBlock();
        poh->oh_pmsStatementBlock->Compile_t();
      });
      AddGrowing(mp_cOnHandlers, poh.release());
    } catch (const CMacroException& mex) {
      poh.reset();
      const CString strText = mpaGetTextBetween(iStart, mpa_iTokenEnd);
      // The error entry goes into the same container as the real handlers, so it prints in its
      // place among them.
      AddGrowing(mp_cOnHandlers, macNewNode<COnHandlerError>(strText, mex.GetErrorIndex()));
      // The rest of the line is not read for further handlers; its end is consumed below.
      break;
    }
  }
  // Also drops whatever follows a failed handler on the line, leaving the parser at the start of
  // the next one.
  mpaSkipEndOfLine();
}

// ---- Comment, blank line, error ----

void CMacroStatementComment::GetCode(CMacroSource& msrc) {
  macPrintMarked<CCommentSourceMarker>(msrc, ms_strCommentText);
}

// Adds no text of its own; the line break comes from the NewLine that the enclosing block writes
// after each statement.
void CMacroStatementNewLine::GetCode(CMacroSource& msrc) { msrc.AddCode(""); }

// Both texts are trimmed, so the single blank that GetCode puts between them does not add up over
// repeated printing and parsing.
CMacroStatementError::CMacroStatementError(const CString& strStatement, const CString& strRest, INDEX iError)
    : ms_iMacroError(iError), ms_strStatement(strStatement), ms_strRestOfLine(strRest) {
  strTrimSpaces(ms_strStatement);
  strTrimSpaces(ms_strRestOfLine);
}

void CMacroStatementError::GetCode(CMacroSource& msrc) {
  // A blank between the two texts only: the printed line reads back into the same texts, so a
  // program with errors prints the same every time.
  macPrintMarked<CStatementSourceMarker>(msrc, ms_strStatement);
  if (ms_strStatement.Length() > 0 && ms_strRestOfLine.Length() > 0) msrc.AddCode(" ");
  macPrintErrorText(msrc, ms_strRestOfLine);
}

// ---- If ----

CMacroStatementIfClause::~CMacroStatementIfClause() {
  macDeleteObject(ifc_pbmeCondition);
  macDeleteObject(ifc_pmsStatementBlock);
}

CMacroStatementIf::CMacroStatementIf() { if_cifcClauses.SetAllocationStep(16); }

// The first two fields hold the older form with a single clause and are null once mdPostRead has
// moved them into the list. Clauses are records rather than tree nodes, hence macDeleteRecord.
CMacroStatementIf::~CMacroStatementIf() {
  macDeleteObject(if_pbmeCondition);
  macDeleteObject(if_pmsStatementBlock);
  for (INDEX i = 0; i < if_cifcClauses.Count(); i++) {
    CMacroStatementIfClause* pifc = if_cifcClauses.Pointer(i);
    if_cifcClauses[i] = nullptr;
    macDeleteRecord(pifc);
  }
  if_cifcClauses.Clear();
  macDeleteRecord(if_pifcElseClause);
}

// The else clause contributes only its block, here and in the two walks below; its condition is a
// constant.
void CMacroStatementIf::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(if_pbmeCondition, aidVars);
  CollectOf(if_pmsStatementBlock, aidVars);
  for (INDEX i = 0; i < if_cifcClauses.Count(); i++) {
    CMacroStatementIfClause* pifc = if_cifcClauses.Pointer(i);
    if (pifc == nullptr) continue;
    CollectOf(pifc->ifc_pbmeCondition, aidVars);
    CollectOf(pifc->ifc_pmsStatementBlock, aidVars);
  }
  if (if_pifcElseClause != nullptr) CollectOf(if_pifcElseClause->ifc_pmsStatementBlock, aidVars);
}

void CMacroStatementIf::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  VisitOf(if_pbmeCondition, pmcsv);
  VisitOf(if_pmsStatementBlock, pmcsv);
  for (INDEX i = 0; i < if_cifcClauses.Count(); i++) {
    CMacroStatementIfClause* pifc = if_cifcClauses.Pointer(i);
    if (pifc == nullptr) continue;
    VisitOf(pifc->ifc_pbmeCondition, pmcsv);
    VisitOf(pifc->ifc_pmsStatementBlock, pmcsv);
  }
  if (if_pifcElseClause != nullptr) VisitOf(if_pifcElseClause->ifc_pmsStatementBlock, pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

// A clause is not a statement and cannot be a parent, so the blocks of all clauses get the If
// itself as theirs.
void CMacroStatementIf::AssignChildrenIDs() {
  AssignIDOf(if_pbmeCondition);
  AssignBlockIDs(if_pmsStatementBlock, this);
  for (INDEX i = 0; i < if_cifcClauses.Count(); i++) {
    CMacroStatementIfClause* pifc = if_cifcClauses.Pointer(i);
    if (pifc == nullptr) continue;
    AssignIDOf(pifc->ifc_pbmeCondition);
    AssignBlockIDs(pifc->ifc_pmsStatementBlock, this);
  }
  if (if_pifcElseClause != nullptr) AssignBlockIDs(if_pifcElseClause->ifc_pmsStatementBlock, this);
}

// Prints from the clause list and the else clause alone, so an older program must have gone
// through mdPostRead first. Two clauses and an else give "If a {…} else If b {…} else {…}".
void CMacroStatementIf::GetCode(CMacroSource& msrc) {
  for (INDEX i = 0; i < if_cifcClauses.Count(); i++) {
    CMacroStatementIfClause* pifc = if_cifcClauses.Pointer(i);
    if (i > 0) msrc.AddCode(" else ");
    msrc.AddCode("If ");
    macPrintBoolOperand(msrc, pifc != nullptr ? pifc->ifc_pbmeCondition : nullptr);
    msrc.AddCode(" ");
    if (pifc != nullptr && pifc->ifc_pmsStatementBlock != nullptr) pifc->ifc_pmsStatementBlock->GetCode(msrc);
  }
  if (if_pifcElseClause != nullptr && if_pifcElseClause->ifc_pmsStatementBlock != nullptr) {
    msrc.AddCode(" else ");
    if_pifcElseClause->ifc_pmsStatementBlock->GetCode(msrc);
  }
}

// Entered on "If". Each pass of the loop reads one condition with its block, and "else If" starts
// another pass.
void CMacroStatementIf::Compile_t() {
  CompileGuarded([this] {
    for (;;) {
      // Steps past "If", the first one as well as the one after an "else".
      mpaNextToken();
      CBoolMacroExpression* pbme = nullptr;
      mpaCheckBoolExpression(pbme, mpaParseExpression(0));
      CMacroNodePtr<CBoolMacroExpression> pbmeHeld(pbme);
      if (Kind(Current()) != TID_MOP_BR_CURLY_OPEN) {
        pbmeHeld.reset();
        mpaThrowError("statement block missing for an 'if' statement.", mpaGetCurrentLine());
      }
      CMacroStatementIfClause* pifc = macNewRecord<CMacroStatementIfClause>();
      // The clause joins the list before its block is parsed. If that parse throws, the If already
      // owns the clause and frees it in its destructor.
      if_cifcClauses.Add(pifc);
      pifc->ifc_pbmeCondition = pbmeHeld.release();
      pifc->ifc_pmsStatementBlock = NewInnerBlock();
      pifc->ifc_pmsStatementBlock->Compile_t();
      if (Kind(Current()) != TID_MKWD_ELSE) break;
      if (mpaIsNextToken(TID_MKWD_IF)) continue;
      // mpaIsNextToken moves on even when the kind does not match. One step back to "else" lets
      // the next check read the same token again, this time as the opening brace.
      mpaRollback(1);
      if (!mpaIsNextToken(TID_MOP_BR_CURLY_OPEN)) {
        mpaThrowError("statement block missing for an 'if' statement.", mpaGetCurrentLine());
      }
      macDeleteRecord(if_pifcElseClause);
      if_pifcElseClause = macNewRecord<CMacroStatementIfClause>();
      // Gives the else record the same shape as the other clauses. Printing and the tree walks
      // pass over this condition.
      if_pifcElseClause->ifc_pbmeCondition = macNewNode<CTrueMacroExpression>();
      if_pifcElseClause->ifc_pmsStatementBlock = NewInnerBlock();
      if_pifcElseClause->ifc_pmsStatementBlock->Compile_t();
      break;
    }
    // Done once after the last clause, since "else" has to stand on the line of the closing brace
    // before it.
    mpaSkipEndOfLine();
  });
}

// Converts the older form, with one condition and one block in the statement itself, into a list
// of one clause. A statement that already has clauses is left alone.
void CMacroStatementIf::mdPostRead() {
  if (if_cifcClauses.Count() != 0) return;
  CMacroStatementIfClause* pifc = macNewRecord<CMacroStatementIfClause>();
  pifc->ifc_pbmeCondition = if_pbmeCondition;
  pifc->ifc_pmsStatementBlock = if_pmsStatementBlock;
  // The clause owns both objects now. Without the reset they would be deleted twice, by the clause
  // and by the statement's destructor.
  if_pbmeCondition = nullptr;
  if_pmsStatementBlock = nullptr;
  if_cifcClauses.Add(pifc);
}

// ---- Foreach ----

CMacroStatementForeach::~CMacroStatementForeach() { macDeleteObject(ms_pmsStatementBlock); }

void CMacroStatementForeach::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_pmsStatementBlock, aidVars);
}

void CMacroStatementForeach::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  VisitOf(ms_pmsStatementBlock, pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

void CMacroStatementForeach::AssignChildrenIDs() { AssignBlockIDs(ms_pmsStatementBlock, this); }

void CMacroStatementForeach::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStatementSourceMarker>(msrc, "foreach");
  msrc.AddCode(" ");
  PrintVar(msrc, ms_idIteratorVar);
  msrc.AddCode(" ");
  macPrintMarked<CStatementSourceMarker>(msrc, "in");
  msrc.AddCode(" ");
  PrintVar(msrc, ms_idGroupVar);
  msrc.AddCode(" ");
  if (ms_pmsStatementBlock != nullptr) ms_pmsStatementBlock->GetCode(msrc);
}

void CMacroStatementForeach::Compile_t() {
  CompileGuarded([this] {
    // A name or "?", with its marker and in the source's variables.
    auto fnReadName = [](IDENT& idName, const char* strMessage) {
      // Copied, since the marker and the ID are made from it after other parser calls.
      const CToken tok = *mpaNextToken();
      if (tok.tk_iKind == TID_MOP_QUESTION) {
        // "?" leaves the name invalid but does not fail the line, so a loop that is still to be
        // filled in parses.
        idName = IDENT();
        CErrorVarSourceMarker* pevsm = new CErrorVarSourceMarker;
        mpaSetMarkerSpan(pevsm, tok);
        mpaAddMarker(pevsm);
      } else if (tok.tk_iKind == TOKEN_IDENTIFIER) {
        idName = IdentOf(tok);
        mpaAddVar(idName);
        AddVarMarker(tok, idName);
      } else {
        mpaThrowError(strMessage, mpaGetCurrentLine());
      }
    };
    fnReadName(ms_idIteratorVar, "name of the iterator var expected after 'foreach'.");
    if (!mpaIsNextToken(TID_MKWD_IN))
      mpaThrowError("'in' expected after 'foreach' iterator.", mpaGetCurrentLine());
    fnReadName(ms_idGroupVar, "name of the group var expected after 'in'.");
    if (ms_idGroupVar.IsValid() && ms_idIteratorVar.IsValid()) {
      // The iterator takes the group variable's data type as its hint, so the editor can treat
      // each element like the group. With "?" on either side there is nothing to hint.
      CDataType* pdt = mpaGetVarDataType(ms_idGroupVar);
      if (pdt != nullptr) mpaHintVarDataType(ms_idIteratorVar, strConvertStringToID(pdt->GetNameText()));
    }
    if (!mpaIsNextToken(TID_MOP_BR_CURLY_OPEN)) {
      mpaThrowError("statement block missing for a 'foreach' statement.", mpaGetCurrentLine());
    }
    // Drops the block of an earlier parse before its replacement is stored, as the pointer owns
    // it.
    macDeleteObject(ms_pmsStatementBlock);
    ms_pmsStatementBlock = NewInnerBlock();
    ms_pmsStatementBlock->Compile_t();
    mpaSkipEndOfLine();
  });
}

// ---- For ----

CMacroStatementFor::~CMacroStatementFor() {
  macDeleteObject(ms_poeInitializer);
  macDeleteObject(ms_pbmeCondition);
  macDeleteObject(ms_poeStepper);
  macDeleteObject(ms_pmsStatementBlock);
}

void CMacroStatementFor::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_poeInitializer, aidVars);
  CollectOf(ms_pbmeCondition, aidVars);
  CollectOf(ms_poeStepper, aidVars);
  CollectOf(ms_pmsStatementBlock, aidVars);
}

void CMacroStatementFor::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  VisitOf(ms_poeInitializer, pmcsv);
  VisitOf(ms_pbmeCondition, pmcsv);
  VisitOf(ms_poeStepper, pmcsv);
  VisitOf(ms_pmsStatementBlock, pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

void CMacroStatementFor::AssignChildrenIDs() {
  AssignIDOf(ms_poeInitializer);
  AssignIDOf(ms_pbmeCondition);
  AssignIDOf(ms_poeStepper);
  AssignBlockIDs(ms_pmsStatementBlock, this);
}

void CMacroStatementFor::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStatementSourceMarker>(msrc, "for (");
  PrintObject(msrc, ms_poeInitializer);
  msrc.AddCode("; ");
  // A missing condition prints the same placeholder as a missing object, so the line keeps its two
  // semicolons and three parts.
  if (ms_pbmeCondition != nullptr) {
    ms_pbmeCondition->GetCode(msrc);
  } else {
    macPrintObjectPlaceholder(msrc);
  }
  msrc.AddCode("; ");
  PrintObject(msrc, ms_poeStepper);
  msrc.AddCode(") ");
  if (ms_pmsStatementBlock != nullptr) ms_pmsStatementBlock->GetCode(msrc);
}

void CMacroStatementFor::Compile_t() {
  CompileGuarded([this] {
    if (!mpaIsNextToken(TID_MOP_BR_ROUND_OPEN))
      mpaThrowError("open brace expected after 'For'.", mpaGetCurrentLine());
    mpaNextToken();
    // The result goes straight into the statement's own field, so if a later part of the line
    // fails, the destructor frees what has been read.
    mpaCheckObjectExpression(ms_poeInitializer, mpaParseExpression(0));
    // After an expression the parser already stands on the first token that is not part of it, so
    // the separator is checked with Current. The brackets are checked with mpaIsNextToken, because
    // they have not been read yet.
    if (Kind(Current()) != TID_MOP_SEMICOLON) {
      mpaThrowError("';' expected after 'For' initialization expression.", mpaGetCurrentLine());
    }
    mpaNextToken();
    mpaCheckBoolExpression(ms_pbmeCondition, mpaParseExpression(0));
    if (Kind(Current()) != TID_MOP_SEMICOLON) {
      mpaThrowError("';' expected after 'For' condition expression.", mpaGetCurrentLine());
    }
    mpaNextToken();
    mpaCheckObjectExpression(ms_poeStepper, mpaParseExpression(0));
    if (Kind(Current()) != TID_MOP_BR_ROUND_CLOSED) {
      mpaThrowError("Closed bracket expected after 'For' stepper expression.", mpaGetCurrentLine());
    }
    if (!mpaIsNextToken(TID_MOP_BR_CURLY_OPEN)) {
      mpaThrowError("statement block missing for a 'for' statement.", mpaGetCurrentLine());
    }
    macDeleteObject(ms_pmsStatementBlock);
    ms_pmsStatementBlock = NewInnerBlock();
    // The block leaves the parser behind its closing brace; the skip that follows takes the rest
    // of that line.
    ms_pmsStatementBlock->Compile_t();
    mpaSkipEndOfLine();
  });
}

// ---- Break, ExitThread, ExitAllThreads ----

void CMacroStatementKeyword::Compile_t() {
  // There are no operands, so only the keyword and a line end directly after it are consumed.
  // Another token on the line stays unread, and the enclosing block takes it as its next
  // statement.
  CompileGuarded([] {
    if (Kind(mpaNextToken()) == TOKEN_ENDOFLINE) mpaNextToken();
  });
}

void CMacroStatementKeyword::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStatementSourceMarker>(msrc, GetKeyword());
}

// ---- Actions ----

CObjectActionStatement::CObjectActionStatement() { ms_cmvFunctionArguments.SetAllocationStep(16); }

CObjectActionStatement::~CObjectActionStatement() {
  macDeleteObject(ms_poeObject);
  DeleteAll(ms_cmvFunctionArguments);
  ms_astrInputs.Clear();
}

// Variables are collected from the object expression alone; the arguments are not searched.
void CObjectActionStatement::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_poeObject, aidVars);
}

void CObjectActionStatement::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  VisitOf(ms_poeObject, pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

// Without an object the "Object." part is left out entirely and the function name follows the
// keyword.
void CObjectActionStatement::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStatementSourceMarker>(msrc, GetKeyword());
  msrc.AddCode(" ");
  if (ms_poeObject != nullptr) {
    ms_poeObject->GetCode(msrc);
    msrc.AddCode(".");
  }
  CFunctionSourceMarker* pfsm = macPrintMarked<CFunctionSourceMarker>(msrc, NameOf(ms_idFunction));
  // The marker needs the object's class, because its completion list is made of the functions of
  // that class.
  if (ms_poeObject != nullptr) pfsm->SetObjectDataType(ms_poeObject->GetObjectDataType());
  msrc.AddCode("(");
  for (INDEX i = 0; i < ms_cmvFunctionArguments.Count(); i++) {
    if (i > 0) msrc.AddCode(",");
    // Each argument has a marker of its own, and a null argument still gets an empty one, so its
    // position between the commas stays editable.
    CStringSourceMarker* pssm = new CStringSourceMarker;
    msrc.SetMarkerStart(pssm);
    if (ms_cmvFunctionArguments.Pointer(i) != nullptr) ms_cmvFunctionArguments.Pointer(i)->GetCode(msrc);
    msrc.SetMarkerEnd(pssm);
    msrc.AddMarker(pssm);
  }
  msrc.AddCode(")");
}

// Reads "Object.Function(arguments)" and the end of the line.
void CObjectActionStatement::Compile_t() {
  CompileGuarded([this] {
    macDeleteObject(ms_poeObject);
    ms_poeObject = nullptr;
    mpaCheckObjectExpression(ms_poeObject, mpaParseObject(FALSE));
    if (ms_poeObject != nullptr) {
      if (!mpaIsNextToken(TID_MOP_DOT)) mpaThrowError("'.' expected after object name.", mpaGetCurrentLine());
    } else if (Kind(Current()) == TID_MOP_QUESTION) {
      // The placeholder object followed by "." reads as Run and Send event read it, so that the
      // template parses.
      // A "?" without "." is the missing function name itself.
      if (!mpaIsNextToken(TID_MOP_DOT)) mpaRollback(2);
    }
    // For "Action ?()" the two steps back above undo both the look at "(" and the "?", so this
    // read returns "?" as the function name. For "Action ?.Open()" it returns "Open".
    const CToken tok = *mpaNextToken();
    if (tok.tk_iKind == TOKEN_IDENTIFIER) {
      ms_idFunction = IdentOf(tok);
    } else {
      ms_idFunction = IDENT();
      if (tok.tk_iKind != TID_MOP_QUESTION)
        mpaThrowError("Function name expected after '.'.", mpaGetCurrentLine());
    }
    // Set before the argument list is checked, so a call that is only half typed still offers its
    // functions.
    CFunctionSourceMarker* pfsm = new CFunctionSourceMarker;
    mpaSetMarkerSpan(pfsm, tok);
    if (ms_poeObject != nullptr) pfsm->SetObjectDataType(ms_poeObject->GetObjectDataType());
    mpaAddMarker(pfsm);
    if (!mpaIsNextToken(TID_MOP_BR_ROUND_OPEN)) {
      mpaThrowError("argument list expected after action name.", mpaGetCurrentLine());
    }
    mpaNextToken();
    mpaParseArguments(ms_cmvFunctionArguments);
    if (Kind(Current()) != TID_MOP_BR_ROUND_CLOSED) {
      mpaRollback(1);
      mpaThrowError("')' expected after action argument list.", mpaGetCurrentLine());
    }
    // The parser stands on the closing bracket, the last token of the statement, as
    // ExpectEndOfLine requires.
    ExpectEndOfLine("end of line expected after action argument list.");
  });
}

// Converts arguments stored as plain strings into argument objects, appended in their order. The
// strings are cleared afterwards, so a second call adds nothing.
void CObjectActionStatement::mdPostRead() {
  for (INDEX i = 0; i < ms_astrInputs.Count(); i++) {
    ms_cmvFunctionArguments.Add(macNewNode<CMacroVariantString>(ms_astrInputs[i]));
  }
  ms_astrInputs.Clear();
}

// ---- Assignment ----

CVarAssignmentStatement::~CVarAssignmentStatement() { macDeleteObject(ms_poeValue); }

// Reports the assigned variable itself; the variables used in the value are reported by
// CollectChildrenVariables. A placeholder has no valid ID and reports none.
void CVarAssignmentStatement::CollectVariables(CStaticStackArray<IDENT>& aidVars) {
  if (ms_idVar.IsValid()) aidVars.Push() = ms_idVar;
}

void CVarAssignmentStatement::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_poeValue, aidVars);
}

void CVarAssignmentStatement::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  VisitOf(ms_poeValue, pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

void CVarAssignmentStatement::GetCode(CMacroSource& msrc) {
  PrintVar(msrc, ms_idVar);
  macPrintMarked<CStatementSourceMarker>(msrc, "=");
  PrintObject(msrc, ms_poeValue);
}

void CVarAssignmentStatement::Compile_t() {
  CompileGuarded([this] {
    // The placeholder "?" stands before its "=": the printed "?=value" reads back.
    if (Kind(Current()) == TID_MOP_QUESTION && !mpaIsNextToken(TID_MOP_ASSIGN)) mpaRollback(1);
    // For a named variable the parser is on "=" from the start; for the placeholder it has just
    // moved from "?" to "=". If no "=" follows the "?", the step back makes "?" the token that is
    // marked and passed over.
    const CToken tok = *Current();
    AddTokenMarker<CStatementSourceMarker>(tok, tok);
    mpaNextToken();
    macDeleteObject(ms_poeValue);
    ms_poeValue = nullptr;
    mpaCheckObjectExpression(ms_poeValue, mpaParseExpression(0));
    // The editor learns the variable's type from the assigned value, so later lines can offer what
    // suits that type.
    if (ms_poeValue != nullptr && ms_idVar.IsValid() && mpaIsVarKnown(ms_idVar)) {
      mpaSetEditorVarDataType(ms_idVar, ms_poeValue->GetObjectDataType());
    }
    mpaSkipEndOfLine();
  });
}

// ---- Type hint ----

void CVarTypeHintStatement::CollectVariables(CStaticStackArray<IDENT>& aidVars) {
  if (ms_idVar.IsValid()) aidVars.Push() = ms_idVar;
}

void CVarTypeHintStatement::GetCode(CMacroSource& msrc) {
  // The blank after the keyword, like the one after the type name, is part of the marked text.
  macPrintMarked<CStatementSourceMarker>(msrc, ms_bGlobal ? "global var " : "var ");
  macPrintMarked<CStringSourceMarker>(msrc, NameOf(ms_idTypeName) + " ");
  PrintVar(msrc, ms_idVar);
}

void CVarTypeHintStatement::Compile_t() {
  CompileGuarded([this] {
    // Entered on either keyword. "global" must be followed by "var", and both forms then read the
    // same way.
    ms_bGlobal = Kind(Current()) == TID_MKWD_GLOBAL;
    if (ms_bGlobal && !mpaIsNextToken(TID_MKWD_VAR)) {
      mpaThrowError("'var' expected after 'global'.", mpaGetCurrentLine());
    }
    const CToken tokType = *mpaNextToken();
    {
      // Placed before the token is judged, so a wrong type name is marked as well.
      CStringSourceMarker* pssm = new CStringSourceMarker;
      mpaSetMarkerSpan(pssm, tokType);
      mpaAddMarker(pssm);
    }
    if (tokType.tk_iKind == TID_MOP_QUESTION) {
      ms_idTypeName = IDENT();
    } else if (tokType.tk_iKind == TOKEN_IDENTIFIER) {
      ms_idTypeName = IdentOf(tokType);
    } else {
      mpaThrowError("data type name expected after 'var'.", mpaGetCurrentLine());
    }
    const CToken tokVar = *mpaNextToken();
    if (tokVar.tk_iKind == TID_MOP_QUESTION) {
      ms_idVar = IDENT();
      CErrorVarSourceMarker* pevsm = new CErrorVarSourceMarker;
      mpaSetMarkerSpan(pevsm, tokVar);
      mpaAddMarker(pevsm);
    } else if (tokVar.tk_iKind == TOKEN_IDENTIFIER) {
      ms_idVar = IdentOf(tokVar);
      AddVarMarker(tokVar, ms_idVar);
      mpaAddVar(ms_idVar);
      if (ms_idTypeName.IsValid()) mpaHintVarDataType(ms_idVar, ms_idTypeName);
    } else {
      mpaThrowError("variable name expected after data type.", mpaGetCurrentLine());
    }
    // Looked up after the variable has been read. With "var Foo x" and no type Foo, x is already
    // registered and hinted when the line fails, so later uses of x still find a known variable.
    CDataType* pdt = ms_idTypeName.IsValid() ? mdFindByName(strConvertIDToString(ms_idTypeName)) : nullptr;
    if (ms_idTypeName.IsValid() && pdt == nullptr) {
      mpaThrowError(strPrintF("%1 is an unknown data type.", CString("\"") + NameOf(ms_idTypeName) + "\""),
                    mpaGetCurrentLine());
    }
    if (pdt != nullptr && ms_idVar.IsValid() && mpaIsVarKnown(ms_idVar)) {
      // The editor's value is a handle with a type but no object: nothing runs while editing, yet
      // the variable's class is known.
      mpaSetEditorVarValue(ms_idVar, vntHandleToVariant(CMetaHandle(nullptr, pdt)));
      mpaSetEditorVarDataType(ms_idVar, pdt);
    }
    if (Kind(mpaNextToken()) == TOKEN_ENDOFLINE) mpaNextToken();
  });
}

// ---- Run ----

CMacroStatementRunMacro::CMacroStatementRunMacro() : ms_idFunction(strConvertStringToID("Main")) {}

CMacroStatementRunMacro::~CMacroStatementRunMacro() { macDeleteObject(ms_poeObject); }

void CMacroStatementRunMacro::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_poeObject, aidVars);
}

void CMacroStatementRunMacro::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  VisitOf(ms_poeObject, pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

// A statement whose function was not changed prints "Main", which the constructor sets. An invalid
// name prints as "?".
void CMacroStatementRunMacro::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStatementSourceMarker>(msrc, ms_bRunOnEach ? GetKeyword() + " each" : GetKeyword());
  msrc.AddCode(" ");
  PrintObject(msrc, ms_poeObject);
  msrc.AddCode(".");
  macPrintMarked<CMacroProgramSourceMarker>(msrc, NameOf(ms_idFunction));
}

void CMacroStatementRunMacro::Compile_t() {
  CompileGuarded([this] {
    macDeleteObject(ms_poeObject);
    ms_poeObject = nullptr;
    mpaCheckObjectExpression(ms_poeObject, mpaParseObject(FALSE));
    // The object parser stops on the object's last token, so the dot is the next one. Unlike in an
    // action, the dot is required here.
    if (!mpaIsNextToken(TID_MOP_DOT)) mpaThrowError("'.' expected after object name.", mpaGetCurrentLine());
    const CToken tok = *mpaNextToken();
    if (tok.tk_iKind == TOKEN_IDENTIFIER) {
      ms_idFunction = IdentOf(tok);
      // Only a real name gets the marker that offers the program's functions; for "?" no such
      // marker is set here.
      CMacroProgramSourceMarker* pmpsm = new CMacroProgramSourceMarker;
      mpaSetMarkerSpan(pmpsm, tok);
      mpaAddMarker(pmpsm);
    } else {
      ms_idFunction = IDENT();
      if (tok.tk_iKind != TID_MOP_QUESTION)
        mpaThrowError("Function name expected after '.'.", mpaGetCurrentLine());
    }
    ExpectEndOfLine("end of line expected after the run statement.");
  });
}

// ---- Wait ----

CMacroStatementWait::~CMacroStatementWait() { macDeleteObject(ms_pbmeExpression); }

void CMacroStatementWait::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_pbmeExpression, aidVars);
}

void CMacroStatementWait::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  VisitOf(ms_pbmeExpression, pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

// The condition is a tree node of its own and takes its IDs together with the statement.
void CMacroStatementWait::AssignChildrenIDs() { AssignIDOf(ms_pbmeExpression); }

void CMacroStatementWait::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStatementSourceMarker>(msrc, "Wait");
  msrc.AddCode(" ");
  macPrintBoolOperand(msrc, ms_pbmeExpression);
}

void CMacroStatementWait::Compile_t() {
  CompileGuarded([this] {
    mpaNextToken();
    macDeleteObject(ms_pbmeExpression);
    ms_pbmeExpression = nullptr;
    mpaCheckBoolExpression(ms_pbmeExpression, mpaParseExpression(0));
    // The expression parser has already moved to the token after the condition, so the line end is
    // looked for at the current token. ExpectEndOfLine would start one token too late here.
    const SLONG iKind = Kind(Current());
    if (iKind == TOKEN_ENDOFLINE) {
      mpaNextToken();
    } else if (iKind != TOKEN_ENDOFINPUT) {
      if (!mpaIsNextToken(TOKEN_ENDOFLINE)) {
        mpaThrowError("end of line expected after the wait statement.", mpaGetCurrentLine());
      }
      mpaNextToken();
    }
  });
}

// ---- Send event ----

CMacroStatementNotify::~CMacroStatementNotify() { macDeleteObject(ms_poeEventSender); }

void CMacroStatementNotify::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_poeEventSender, aidVars);
}

void CMacroStatementNotify::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  VisitOf(ms_poeEventSender, pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

void CMacroStatementNotify::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStatementSourceMarker>(msrc, "Send event");
  msrc.AddCode(" ");
  PrintObject(msrc, ms_poeEventSender);
  msrc.AddCode(".");
  CEventSourceMarker* pesm = macPrintMarked<CEventSourceMarker>(msrc, NameOf(ms_idEvent));
  // The event list under this marker comes from the sender's class; with no sender the marker has
  // no type and offers nothing.
  if (ms_poeEventSender != nullptr) pesm->SetObjectDataType(ms_poeEventSender->GetObjectDataType());
}

void CMacroStatementNotify::Compile_t() {
  CompileGuarded([this] {
    macDeleteObject(ms_poeEventSender);
    ms_poeEventSender = nullptr;
    mpaCheckObjectExpression(ms_poeEventSender, mpaParseObject(FALSE));
    if (!mpaIsNextToken(TID_MOP_DOT)) mpaThrowError("'.' expected after object name.", mpaGetCurrentLine());
    const CToken tok = *mpaNextToken();
    if (tok.tk_iKind == TOKEN_IDENTIFIER) {
      ms_idEvent = IdentOf(tok);
    } else {
      ms_idEvent = IDENT();
      if (tok.tk_iKind != TID_MOP_QUESTION)
        mpaThrowError("Event name expected after '.'.", mpaGetCurrentLine());
    }
    // Set for "?" as well as for a name, so an event still to be chosen can be picked from the
    // list.
    CEventSourceMarker* pesm = new CEventSourceMarker;
    mpaSetMarkerSpan(pesm, tok);
    if (ms_poeEventSender != nullptr) pesm->SetObjectDataType(ms_poeEventSender->GetObjectDataType());
    mpaAddMarker(pesm);
    ExpectEndOfLine("end of line expected after the send event statement.");
  });
}

// ---- Print ----

CMacroStatementPrint::~CMacroStatementPrint() { macDeleteObject(ms_poeValue); }

void CMacroStatementPrint::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStatementSourceMarker>(msrc, "Print");
  msrc.AddCode(" ");
  if (ms_poeValue != nullptr) {
    ms_poeValue->GetCode(msrc);
  } else {
    // Keeps an empty statement readable as "Print ?".
    msrc.AddCode("?");
  }
}

void CMacroStatementPrint::Compile_t() {
  CompileGuarded([this] {
    mpaNextToken();
    macDeleteObject(ms_poeValue);
    ms_poeValue = nullptr;
    mpaCheckObjectExpression(ms_poeValue, mpaParseExpression(0));
    mpaSkipEndOfLine();
  });
}

// The older form held a fixed text, which becomes a string constant and replaces any value read
// with it. Clearing the text keeps a second call from converting again.
void CMacroStatementPrint::mdPostRead() {
  if (ms_strText.Length() == 0) return;
  macDeleteObject(ms_poeValue);
  ms_poeValue = macNewNode<CStringConstObjectExpression>(ms_strText);
  ms_strText = "";
}

// ---- On handlers ----

COnHandler::COnHandler() : oh_pmsStatementBlock(macNewNode<CMacroStatementBlock>(TRUE)) {}

COnHandler::~COnHandler() {
  macDeleteObject(oh_pbmeExpression);
  macDeleteObject(oh_pmsStatementBlock);
}

void COnHandler::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(oh_pbmeExpression, aidVars);
  CollectOf(oh_pmsStatementBlock, aidVars);
}

void COnHandler::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  VisitOf(oh_pbmeExpression, pmcsv);
  VisitOf(oh_pmsStatementBlock, pmcsv);
  CMacroCodeSegment::DispatchVisitor(pmcsv);
}

// The block is given its IDs without a parent, because a handler is not a statement.
// macRepairStatementTree passes null for the same reason.
void COnHandler::AssignChildrenIDs() {
  AssignIDOf(oh_pbmeExpression);
  AssignIDOf(oh_pmsStatementBlock);
}

// Has to match what ParseOnHandlers reads: "On", a condition, "do" and a block, all starting on
// the line of the previous brace.
void COnHandler::GetCode(CMacroSource& msrc) {
  msrc.AddCode("On ");
  macPrintBoolOperand(msrc, oh_pbmeExpression);
  msrc.AddCode(" do ");
  if (oh_pmsStatementBlock != nullptr) oh_pmsStatementBlock->GetCode(msrc);
}

COnHandlerError::COnHandlerError(const CString& strText, INDEX iError)
    : ms_iMacroError(iError), ms_strRestOfLine(strText) {
  strTrimSpaces(ms_strRestOfLine);
}

// Prints only the refused text and not the block inherited from COnHandler. The blank keeps it
// apart from whatever comes next.
void COnHandlerError::GetCode(CMacroSource& msrc) {
  macPrintErrorText(msrc, ms_strRestOfLine);
  msrc.AddCode(" ");
}

// ---- Repair after a read ----

namespace {

// Tests by meta-data type, so it answers FALSE for everything until the block class has been
// declared.
BOOL IsBlock(CMacroStatement* pms) {
  return pms != nullptr && CMacroStatementBlock::md_pdtDataType != nullptr &&
         mdIsDerivedFrom(pms->mdGetDataType(), CMacroStatementBlock::md_pdtDataType);
}

// Takes the owner's pointer by reference, so a missing block is created in place and the owner can
// rely on it afterwards. An existing block is repaired in depth.
void RepairBlockSlot(CMacroStatementBlock*& pmsb, CMacroStatement* pmsParent) {
  if (pmsb == nullptr) pmsb = NewInnerBlock();
  macRepairStatementTree(pmsb, pmsParent);
}

template <class T>
void DropNullEntries(CDynamicContainer<T>& c) {
  // Going from the back, a removal does not make the loop miss an entry: [null, a, null] ends as
  // [a]. The order of the remaining entries is kept.
  for (INDEX i = c.Count() - 1; i >= 0; i--) {
    if (c.Pointer(i) == nullptr) c.RemoveKeepOrder(c.Pointer(i));
  }
}

}  // namespace

// Makes a tree that was just read usable: it drops null entries, creates missing blocks and sets
// the parent links, going down through nested blocks. Statements without a block of their own only
// get their parent.
void macRepairStatementTree(CMacroStatement* pms, CMacroStatement* pmsParent) {
  if (pms == nullptr) return;
  pms->ms_pmsParent = pmsParent;
  if (IsBlock(pms)) {
    auto* pmsb = static_cast<CMacroStatementBlock*>(pms);
    // Must come before the loops below, which use the handlers without a null check.
    DropNullEntries(pmsb->mp_cStatements);
    DropNullEntries(pmsb->mp_cOnHandlers);
    for (INDEX i = 0; i < pmsb->mp_cStatements.Count(); i++)
      macRepairStatementTree(pmsb->mp_cStatements.Pointer(i), pms);
    for (INDEX i = 0; i < pmsb->mp_cOnHandlers.Count(); i++) {
      COnHandler* poh = pmsb->mp_cOnHandlers.Pointer(i);
      // A handler cannot be a parent, so its block has none.
      RepairBlockSlot(poh->oh_pmsStatementBlock, nullptr);
    }
  } else if (auto* pmsi = dynamic_cast<CMacroStatementIf*>(pms)) {
    DropNullEntries(pmsi->if_cifcClauses);
    // The older single block is repaired if present but not created, because mdPostRead moves it
    // into a clause. Clause blocks are created when missing.
    if (pmsi->if_pmsStatementBlock != nullptr) macRepairStatementTree(pmsi->if_pmsStatementBlock, pms);
    for (INDEX i = 0; i < pmsi->if_cifcClauses.Count(); i++) {
      RepairBlockSlot(pmsi->if_cifcClauses.Pointer(i)->ifc_pmsStatementBlock, pms);
    }
    // A missing else clause is normal and is not filled in; only an existing one must have a
    // block.
    if (pmsi->if_pifcElseClause != nullptr)
      RepairBlockSlot(pmsi->if_pifcElseClause->ifc_pmsStatementBlock, pms);
  } else if (auto* pmsf = dynamic_cast<CMacroStatementForeach*>(pms)) {
    RepairBlockSlot(pmsf->ms_pmsStatementBlock, pms);
  } else if (auto* pmsfor = dynamic_cast<CMacroStatementFor*>(pms)) {
    RepairBlockSlot(pmsfor->ms_pmsStatementBlock, pms);
  }
}

// ---- Declarations ----

namespace {

// Opens a class declaration. With an empty suggestion name the class gets no extra identifier, and
// the completion list of classes leaves it out.
#define MAC_BEGIN_STATEMENT(C, slVersion, strBase, strSuggestion) \
  MD_BEGIN_CLASS(C, #C, slVersion, strBase, 0);                   \
  if (*(strSuggestion) != 0) MD_EXTRA_IDENTIFIER(strSuggestion)

void DeclareMemberTypes() {
  const char* const astrTypes[] = {
      "CMacroStatement*",
      "CMacroStatementBlock*",
      "CDynamicContainer<CMacroStatement>",
      "CDynamicContainer<COnHandler>",
      "CDynamicContainer<CMacroStatementIfClause>",
      "CMacroStatementIfClause*",
      "CStaticStackArray<CString>",
      "CDynamicContainer<CMacroVariant>",
      "CBoolMacroExpression*",
      "CObjectExpression*",
  };
  // The results are dropped; the calls matter only for what the lookup does with these pointer and
  // container types. They run last, after the classes they name have been declared.
  for (const char* str : astrTypes) mdFindByName(str);
}

}  // namespace

void mdDeclareMacroStatements() {
  // The statements name CMacroStatement and CMacroCodeSegment as their bases, so the tree's own
  // classes must be declared first.
  macDeclareCodeTree();
  // Makes a repeated call harmless. The block is the first class declared below, so its
  // registration stands for the whole set.
  if (CMacroStatementBlock::md_pdtDataType != nullptr && CMacroStatementBlock::md_pdtDataType->IsRegistered())
    return;

  MAC_BEGIN_STATEMENT(CMacroStatementBlock, 2, "CMacroStatement", "");
  MD_MEMBER(mp_cStatements, "CDynamicContainer<CMacroStatement>", "Statements", "1", 0x2031);
  MD_MEMBER(mp_cOnHandlers, "CDynamicContainer<COnHandler>", "On handlers", "2", 0x2031);
  MD_MEMBER(mp_bCanHaveOnHandlers, "BOOL", "", "3", 0);
  MD_HOOK(MD_GETNAME, &CMacroStatementBlock::mdGetName);
  MD_END_CLASS();

  MAC_BEGIN_STATEMENT(CMacroStatementComment, 2, "CMacroStatement", "Comment");
  MD_MEMBER(ms_strCommentText, "CString", "", "1", 0);
  MD_HOOK(MD_GETNAME, &CMacroStatementComment::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementNewLine, 1, "CMacroStatement", "Blank line");
  MD_HOOK(MD_GETNAME, &CMacroStatementNewLine::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementError, 1, "CMacroStatement", "");
  MD_MEMBER(ms_iMacroError, "INDEX", "", "1", 0);
  MD_MEMBER(ms_strStatement, "CString", "", "2", 0);
  MD_MEMBER(ms_strRestOfLine, "CString", "", "3", 0);
  MD_HOOK(MD_GETNAME, &CMacroStatementError::mdGetName);
  MD_END_CLASS();

  MAC_BEGIN_STATEMENT(CMacroStatementRunMacro, 4, "CMacroStatement", "Run Object.Macro");
  MD_MEMBER(ms_poeObject, "CObjectExpression*", "Object", "2", 0x2205);
  MD_MEMBER(ms_idFunction, "IDENT", "Macro function", "3", 0);
  MD_MEMBER(ms_bRunOnEach, "BOOL", "Run on each", "5", 0);
  MD_HOOK(MD_GETNAME, &CMacroStatementRunMacro::mdGetName);
  MD_END_CLASS();
  // No members are listed, since the stored ones come from CMacroStatementRunMacro.
  // CObjectActionAsyncStatement relies on its base in the same way.
  MAC_BEGIN_STATEMENT(CMacroStatementRunAsyncMacro, 1, "CMacroStatementRunMacro", "RunAsync Object.Macro");
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementWait, 1, "CMacroStatement", "Wait ?");
  MD_MEMBER(ms_pbmeExpression, "CBoolMacroExpression*", "Expression", "1", 0x2005);
  MD_HOOK(MD_GETNAME, &CMacroStatementWait::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CObjectActionStatement, 3, "CMacroStatement", "Action Object.Function()");
  MD_MEMBER(ms_poeObject, "CObjectExpression*", "Object", "1", 0x2205);
  MD_MEMBER(ms_idFunction, "IDENT", "Function", "2", 0);
  // Still declared although the parser does not fill it: programs stored with string inputs are
  // read through it and then converted by mdPostRead.
  MD_MEMBER(ms_astrInputs, "CStaticStackArray<CString>", "", "3", 0x11);
  MD_MEMBER(ms_cmvFunctionArguments, "CDynamicContainer<CMacroVariant>", "Arguments", "4", 0x2011);
  MD_HOOK(MD_POSTREAD, &CObjectActionStatement::mdPostRead);
  MD_HOOK(MD_GETNAME, &CObjectActionStatement::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CObjectActionAsyncStatement, 3, "CObjectActionStatement",
                      "ActionAsync Object.Function()");
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CVarAssignmentStatement, 1, "CMacroStatement", "var =");
  MD_MEMBER(ms_idVar, "IDENT", "Variable", "1", 0);
  MD_MEMBER(ms_poeValue, "CObjectExpression*", "Value", "2", 0x2205);
  MD_HOOK(MD_GETNAME, &CVarAssignmentStatement::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementNotify, 1, "CMacroStatement", "Send event Object.Event");
  MD_MEMBER(ms_poeEventSender, "CObjectExpression*", "Event sender", "1", 0x2205);
  MD_MEMBER(ms_idEvent, "IDENT", "Event", "2", 0);
  MD_HOOK(MD_GETNAME, &CMacroStatementNotify::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementPrint, 2, "CMacroStatement", "Print <quoted text>");
  // Kept for reading the older fixed text, which mdPostRead turns into ms_poeValue.
  MD_MEMBER(ms_strText, "CString", "", "1", 0);
  MD_MEMBER(ms_poeValue, "CObjectExpression*", "Value", "2", 0x2205);
  MD_HOOK(MD_POSTREAD, &CMacroStatementPrint::mdPostRead);
  MD_HOOK(MD_GETNAME, &CMacroStatementPrint::mdGetName);
  MD_END_CLASS();

  // Declared without a base class, as a clause is a plain record. It comes before
  // CMacroStatementIf, whose members refer to it.
  MD_BEGIN_CLASS(CMacroStatementIfClause, "CMacroStatementIfClause", 1, "", 0);
  MD_MEMBER(ifc_pbmeCondition, "CBoolMacroExpression*", "Condition", "1", 0x2005);
  MD_MEMBER(ifc_pmsStatementBlock, "CMacroStatementBlock*", "Block", "2", 0x2200);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementIf, 3, "CMacroStatement", "");
  // This member and the next belong to the older form with a single clause; mdPostRead empties
  // them into the clause list after a read.
  MD_MEMBER(if_pbmeCondition, "CBoolMacroExpression*", "Condition", "1", 0x2005);
  MD_MEMBER(if_pmsStatementBlock, "CMacroStatementBlock*", "Block", "2", 0x2200);
  MD_MEMBER(if_cifcClauses, "CDynamicContainer<CMacroStatementIfClause>", "Clauses", "3", 0x2030);
  MD_MEMBER(if_pifcElseClause, "CMacroStatementIfClause*", "Else clause", "4", 0x2005);
  MD_HOOK(MD_POSTREAD, &CMacroStatementIf::mdPostRead);
  MD_HOOK(MD_GETNAME, &CMacroStatementIf::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementForeach, 1, "CMacroStatement", "");
  MD_MEMBER(ms_idIteratorVar, "IDENT", "Iterator", "1", 0);
  MD_MEMBER(ms_idGroupVar, "IDENT", "Group", "2", 0);
  MD_MEMBER(ms_pmsStatementBlock, "CMacroStatementBlock*", "Block", "3", 0x2200);
  MD_HOOK(MD_GETNAME, &CMacroStatementForeach::mdGetName);
  MD_END_CLASS();
  // The walk's state is saved with the thread, so that a loaded thread goes on with its loop.
  MD_BEGIN_CLASS(CMacroStatementForeachInstance, "CMacroStatementForeachInstance", 1,
                 "CMacroStatementInstance", 0);
  MD_MEMBER(msi_vntGroupVar, "CVariant", "", "1", 0);
  MD_MEMBER(msi_iCurrent, "INDEX", "", "2", 0);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementFor, 1, "CMacroStatement", "");
  MD_MEMBER(ms_poeInitializer, "CObjectExpression*", "Initializer", "1", 0x2000);
  MD_MEMBER(ms_pbmeCondition, "CBoolMacroExpression*", "Condition", "2", 0x2000);
  MD_MEMBER(ms_poeStepper, "CObjectExpression*", "Stepper", "3", 0x2000);
  MD_MEMBER(ms_pmsStatementBlock, "CMacroStatementBlock*", "Block", "4", 0x2200);
  MD_HOOK(MD_GETNAME, &CMacroStatementFor::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CVarTypeHintStatement, 2, "CMacroStatement", "var Type Name");
  MD_MEMBER(ms_idVar, "IDENT", "Variable", "1", 0);
  MD_MEMBER(ms_idTypeName, "IDENT", "Data type", "2", 0);
  MD_MEMBER(ms_bGlobal, "BOOL", "Global", "3", 0);
  MD_HOOK(MD_GETNAME, &CVarTypeHintStatement::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementBreak, 1, "CMacroStatement", "");
  MD_HOOK(MD_GETNAME, &CMacroStatementBreak::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementExitThread, 1, "CMacroStatement", "");
  MD_HOOK(MD_GETNAME, &CMacroStatementExitThread::mdGetName);
  MD_END_CLASS();
  MAC_BEGIN_STATEMENT(CMacroStatementExitAllThreads, 1, "CMacroStatement", "");
  MD_HOOK(MD_GETNAME, &CMacroStatementExitAllThreads::mdGetName);
  MD_END_CLASS();

  // The base is CMacroCodeSegment and not CMacroStatement, so handlers live in a container of
  // their own and have no parent link.
  MAC_BEGIN_STATEMENT(COnHandler, 1, "CMacroCodeSegment", "");
  MD_MEMBER(oh_pbmeExpression, "CBoolMacroExpression*", "Expression", "1", 0x2005);
  MD_MEMBER(oh_pmsStatementBlock, "CMacroStatementBlock*", "Block", "2", 0x2200);
  MD_HOOK(MD_GETNAME, &COnHandler::mdGetName);
  MD_END_CLASS();
  // Derived from COnHandler so that a refused handler can stand in the same container as the valid
  // ones.
  MAC_BEGIN_STATEMENT(COnHandlerError, 1, "COnHandler", "");
  MD_MEMBER(ms_iMacroError, "INDEX", "", "1", 0);
  MD_MEMBER(ms_strRestOfLine, "CString", "", "2", 0);
  MD_HOOK(MD_GETNAME, &COnHandlerError::mdGetName);
  MD_END_CLASS();
  DeclareMemberTypes();
}

}  // namespace DrovaneEngine
