// Macro programs and functions: compiling text into functions, printing them back, node IDs,
// the visit of a whole program, the repair of a read program, the service and the declarations.
#include "macro/program/MacroProgram.h"

#include <unordered_set>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "Core/Service.h"
#include "Core/Stream.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/expressions/Conditions.h"
#include "macro/expressions/MacroExpressions.h"
#include "macro/expressions/ValueExpressions.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/parser/MacroParser.h"
#include "macro/statements/Statements.h"

namespace DrovaneEngine {

namespace {

// A null token counts as the end of input, so loops that test the kind stop without a null check
// of their own.
SLONG Kind(const CToken* ptok) { return ptok != nullptr ? ptok->tk_iKind : TOKEN_ENDOFINPUT; }

// Reads a token only when none is current, so a token that is already waiting is not lost.
CToken* Current() {
  CToken* ptok = mpaGetCurrentToken();
  if (ptok == nullptr) ptok = mpaNextToken();
  return ptok;
}

// An invalid ID prints as "?", which CMacroFunction::Compile reads back as an invalid ID, so a
// header without a name or class survives printing and compiling again.
CString NameOf(IDENT id) { return id.IsValid() ? CString(strConvertIDToString(id)) : CString("?"); }

// Clears the compilation's parser state on every way out of a compilation.
class CCompilationScope {
 public:
  // Printing needs this scope as well as compiling, because CMacroFunction::GetCode also sets
  // mac_pdtThisClass.
  explicit CCompilationScope(CMacroProgram* pmp) { mpaSetCurrentProgram(pmp); }
  ~CCompilationScope() {
    mpaSetCurrentProgram(nullptr);
    // The last function compiled or printed leaves its class here; without the reset it would
    // carry over into the next use of the parser.
    mac_pdtThisClass = nullptr;
  }
  // A copy would clear the shared parser state when it dies, while the first scope is still in
  // use.
  CCompilationScope(const CCompilationScope&) = delete;
  CCompilationScope& operator=(const CCompilationScope&) = delete;
};

// Assigns the program's IDs with the program current. The run context holds it by Ptr, which
// would delete a program that nothing references yet (one being read) when it lets go; a count
// of its own, taken back without deleting, keeps it alive across that.
void AssignIDsAsCurrent(CMacroProgram* pmp) {
  // For a program nobody references the count goes 0 to 1 here, to 2 while the run context holds
  // it and back to 1 when that lets go. The final fetch_sub makes it 0 again without the deletion
  // that a Ptr would trigger.
  pmp->so_ctReferences.fetch_add(1);
  {
    // The inner braces matter: the guard has to end, and the context's reference with it, before
    // the extra count is taken back.
    const CMacroRunContextGuard rcg;
    mac_pmpCurrentProgram = pmp;
    pmp->AssignIDs();
  }
  pmp->so_ctReferences.fetch_sub(1);
}

// Each slot is emptied before its function is deleted, so the container never holds a pointer to a
// dead object, and the closing Clear drops only null slots.
void DeleteFunctions(CDynamicContainer<CMacroFunction>& c) {
  for (INDEX i = 0; i < c.Count(); i++) {
    CMacroFunction* pmf = c.Pointer(i);
    c[i] = nullptr;
    macDeleteObject(pmf);
  }
  c.Clear();
}

}  // namespace

// ---- Functions ----

CMacroFunction::CMacroFunction()
    : mf_pmsbStatementBlock(macNewNode<CMacroStatementBlock>(TRUE)),
      mf_idName(strConvertStringToID("Main")) {}

// The slot is typed as a plain statement because after a failed compilation it holds a
// CMacroStatementError instead of a block.
CMacroFunction::~CMacroFunction() {
  CMacroStatement* pms = mf_pmsbStatementBlock;
  mf_pmsbStatementBlock = nullptr;
  macDeleteObject(pms);
}

void CMacroFunction::AssignIDs() {
  if (mf_pmsbStatementBlock != nullptr) mf_pmsbStatementBlock->AssignID();
}

// The visitor sees the nodes of the body only; the function itself is not passed to it.
void CMacroFunction::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  if (mf_pmsbStatementBlock != nullptr) mf_pmsbStatementBlock->DispatchVisitor(pmcsv);
}

void CMacroFunction::CollectUsedVariables(CStaticStackArray<IDENT>& aidVars) {
  if (mf_pmsbStatementBlock != nullptr) mf_pmsbStatementBlock->CollectVariables(aidVars);
}

// Prints the header in the form Compile reads: the keyword, the name, the class, then the body.
// Name and class are both printed even when invalid, as "?", because Compile tells them apart by
// position alone.
void CMacroFunction::GetCode(CMacroSource& msrc) {
  msrc.AddCode("Macro ");
  macPrintMarked<CMacroProgramSourceMarker>(msrc, NameOf(mf_idName));
  msrc.AddCode(" ");
  // Set before the body is printed, so that it matches this function's class and not that of the
  // one printed before.
  mac_pdtThisClass = mf_idHintClass.IsValid() ? mdFindByName(strConvertIDToString(mf_idHintClass)) : nullptr;
  macPrintMarked<CThisHintSourceMarker>(msrc, NameOf(mf_idHintClass))->thsm_idThisClass = mf_idHintClass;
  if (mf_pmsbStatementBlock == nullptr) return;
  // A body that failed to compile is held as raw text and gets no line break from here.
  if (!mf_pmsbStatementBlock->IsError()) msrc.NewLine();
  mf_pmsbStatementBlock->GetCode(msrc);
}

// Expects the "Macro" keyword to be consumed already. "Macro Fire Player {" gives the name Fire
// and the class Player; "Macro Fire {" has no class, and the brace is handed back for the body. A
// class without a name needs the question mark, as in "Macro ? Player {", since the first
// identifier is taken as the name. A failure in the body is kept inside the function as an error
// node, while other failures leave as a CMacroException.
void CMacroFunction::Compile() {
  try {
    mpaClearVars();
    // The name.
    {
      const CToken tok = *mpaNextToken();
      if (tok.tk_iKind == TOKEN_IDENTIFIER || tok.tk_iKind == TID_MOP_QUESTION) {
        mf_idName = tok.tk_iKind == TOKEN_IDENTIFIER ? strConvertStringToID(tok.tk_strText.c_str()) : IDENT();
        CMacroProgramSourceMarker* pmpsm = new CMacroProgramSourceMarker;
        mpaSetMarkerSpan(pmpsm, tok);
        mpaAddMarker(pmpsm);
      } else {
        mf_idName = IDENT();
        // The token belongs to what follows, so it is given back and the class is read from the
        // same place.
        mpaRollback(1);
      }
    }
    // The class This is expected to have.
    mac_pdtThisClass = nullptr;
    {
      const CToken tok = *mpaNextToken();
      if (tok.tk_iKind == TOKEN_IDENTIFIER || tok.tk_iKind == TID_MOP_QUESTION) {
        if (tok.tk_iKind == TOKEN_IDENTIFIER) {
          mac_pdtThisClass = mdFindByName(tok.tk_strText.c_str());
          // The name is stored as an ID besides the type looked up, so the header can be printed
          // again from the ID without the type.
          mf_idHintClass = strConvertStringToID(tok.tk_strText.c_str());
        } else {
          mf_idHintClass = IDENT();
        }
        CThisHintSourceMarker* pthsm = new CThisHintSourceMarker;
        pthsm->thsm_idThisClass = mf_idHintClass;
        mpaSetMarkerSpan(pthsm, tok);
        mpaAddMarker(pthsm);
      } else {
        mf_idHintClass = IDENT();
        mpaRollback(1);
      }
    }
    // Line ends and comments up to the body.
    INDEX ctSkipped = 0;
    CToken* ptok = mpaNextToken();
    while (Kind(ptok) == TOKEN_ENDOFLINE || Kind(ptok) == TOKEN_COMMENT) {
      ctSkipped++;
      ptok = mpaNextToken();
    }
    // Taken before the body is parsed, because parsing moves the token positions and the error
    // path needs the start of the body text.
    const INDEX iBodyStart = mpa_iTokenStart;
    macDeleteObject(mf_pmsbStatementBlock);
    // Cleared before the new block is made, so that if making it fails the destructor does not
    // delete the old body a second time.
    mf_pmsbStatementBlock = nullptr;
    CMacroStatementBlock* pmsb = macNewNode<CMacroStatementBlock>(TRUE);
    // The function owns the block before it is compiled, so a partly built block is reachable for
    // the cleanup in the handler below.
    mf_pmsbStatementBlock = pmsb;
    try {
      if (Kind(ptok) != TID_MOP_BR_CURLY_OPEN) {
        // Gives back the tokens read after the first skipped one, so the error is reported at the
        // end of the header line. With two line ends before a wrong token, three tokens were read
        // and two go back, which leaves the first line end current. It has to happen before
        // mpaGetCurrentLine is asked.
        mpaRollback(ctSkipped);
        mpaThrowError("Function definition is missing.", mpaGetCurrentLine());
      }
      // The opening brace has been consumed at this point.
      pmsb->Compile_t();
    } catch (const CMacroException& mex) {
      // The text must be fetched before mpaSkipEndOfLine moves the token position on.
      const CString strText = mpaGetTextBetween(iBodyStart, mpa_iTokenStart);
      macDeleteObject(mf_pmsbStatementBlock);
      mf_pmsbStatementBlock = macNewNode<CMacroStatementError>(CString(""), strText, mex.GetErrorIndex());
      // The exception stops here and the function counts as read, with its name and class intact.
      // Lines of the broken body after this one are left to the loop in CMacroProgram::Compile.
      mpaSkipEndOfLine();
    }
  } catch (const CMacroException&) {
    throw;
  } catch (const CSimpleException& ex) {
    // Turns any other engine error into a macro error, so that callers have one exception type to
    // deal with.
    mpaThrowError(ex.GetDescription(), 0);
  }
}

CMacroFunctionError::CMacroFunctionError(const CString& strText, INDEX iError)
    : ms_iMacroError(iError), ms_strRestOfLine(strText) {
  strTrimSpaces(ms_strRestOfLine);
}

void CMacroFunctionError::GetCode(CMacroSource& msrc) { macPrintErrorText(msrc, ms_strRestOfLine); }

void CMacroFunctionComment::GetCode(CMacroSource& msrc) {
  macPrintMarked<CCommentSourceMarker>(msrc, mf_strCommentText);
}

// Adds no text, because FillSourceCode ends each function with a line break and that break is the
// blank line.
void CMacroFunctionNewLine::GetCode(CMacroSource& msrc) { msrc.AddCode(""); }

// ---- Programs ----

CMacroProgram::CMacroProgram() {
  mp_cmfFunctions.SetAllocationStep(16);
  // A new program starts with one function, which the default constructor names "Main" and gives
  // an empty block.
  mp_cmfFunctions.Add(new CMacroFunction);
  mp_msProgramSource.SetMacroProgram(Handle<CMacroProgram>(this));
}

CMacroProgram::~CMacroProgram() { DeleteFunctions(mp_cmfFunctions); }

// Builds the new functions in a separate container and replaces the old ones only after parsing
// has ended. Errors in the text do not leave as exceptions: they become error nodes or
// CMacroFunctionError entries and set mp_bHasErrors. A null text compiles like an empty one.
void CMacroProgram::Compile(const char* strText) {
  if (strText == nullptr) strText = "";
  mp_msProgramSource.SetText(strText);
  mp_msProgramSource.ClearMarkers();

  CDynamicContainer<CMacroFunction> cmfNew;
  cmfNew.SetAllocationStep(16);
  {
    const CCompilationScope cs(this);
    mpaCreateLexer();
    CStream strm;
    strm.OpenMemory();
    // The text alone: the lexer would read a terminating zero as a character of the input.
    const SLONG slLength = SLONG(strlen(strText));
    if (slLength > 0) strm.Write_t(strText, slLength);
    strm.SeekBeg_t(0);
    mpaPrepareLexer(strm);

    try {
      CToken* ptok = mpaNextToken();
      // A pending lexer error keeps the loop going at the end of input too, so that the call below
      // can throw it and the failing text becomes an error entry.
      while (Kind(ptok) != TOKEN_ENDOFINPUT || mpaHasPendingLexerError()) {
        const INDEX iStart = mpa_iTokenStart;
        // Owns the function until it goes into the container, so one whose Compile throws is
        // deleted when the error entry takes its place.
        CMacroNodePtr<CMacroFunction> pmf;
        try {
          try {
            mpaThrowPendingLexerError();
            switch (Kind(ptok)) {
              case TID_MKWD_MACRO:
                pmf.reset(new CMacroFunction);
                pmf->Compile();
                break;
              case TOKEN_ENDOFLINE:
                pmf.reset(new CMacroFunctionNewLine);
                mpaSkipEndOfLine();
                break;
              case TOKEN_COMMENT:
                pmf.reset(new CMacroFunctionComment(CString(ptok->tk_strText)));
                // A comment's line ends with it.
                if (mpaIsNextToken(TOKEN_ENDOFLINE)) mpaSkipEndOfLine();
                break;
              default:
                mpaThrowError("Macro function expected.", mpaGetCurrentLine());
            }
          } catch (const CMacroException&) {
            throw;
          } catch (const CSimpleException& ex) {
            mpaThrowError(ex.GetDescription(), 0);
          }
        } catch (const CMacroException& mex) {
          // Here the text runs to the end of the offending token, so that token is part of what
          // the error entry prints back.
          const CString strText = mpaGetTextBetween(iStart, mpa_iTokenEnd);
          mpaSkipEndOfLine();
          pmf.reset(new CMacroFunctionError(strText, mex.GetErrorIndex()));
        }
        // The storage doubles as it fills: a program may hold very many functions.
        if (cmfNew.Count() > 16) cmfNew.SetAllocationStep(cmfNew.Count());
        cmfNew.Add(pmf.release());
        ptok = Current();
      }
    } catch (const CMacroException&) {
      // A lexer failure between functions, already recorded: the compilation ends with the
      // functions read so far.
    } catch (const CSimpleException& ex) {
      try {
        // Called for its recording of the error; the exception it throws is swallowed so that the
        // functions already read are still kept.
        mpaThrowError(ex.GetDescription(), 0);
      } catch (const CMacroException&) {
      }
    }
    // A failure that the last read met is still recorded.
    try {
      mpaThrowPendingLexerError();
    } catch (const CMacroException&) {
    }
    // Must follow the last check for a pending error, or a failure at the very end of the text
    // would not count.
    mp_bHasErrors = !mpa_bNoErrors;
  }
  DeleteFunctions(mp_cmfFunctions);
  // With the step set to the full count, a large program is copied without growing in steps of 16;
  // the usual step is restored after the loop.
  if (cmfNew.Count() > 16) mp_cmfFunctions.SetAllocationStep(cmfNew.Count());
  for (INDEX i = 0; i < cmfNew.Count(); i++) mp_cmfFunctions.Add(cmfNew.Pointer(i));
  mp_cmfFunctions.SetAllocationStep(16);
  // The functions belong to mp_cmfFunctions by now, so the temporary container only forgets its
  // pointers.
  cmfNew.Clear();

  AssignIDsAsCurrent(this);
}

// Rebuilds the source text and its markers from the functions, the reverse of Compile. An empty
// slot still produces a line break.
void CMacroProgram::FillSourceCode() {
  mp_msProgramSource.Reset();
  const CCompilationScope cs(this);
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    if (mp_cmfFunctions.Pointer(i) != nullptr) mp_cmfFunctions.Pointer(i)->GetCode(mp_msProgramSource);
    mp_msProgramSource.NewLine();
  }
  mp_msProgramSource.AddCode(" ");
  mp_msProgramSource.Flush();
}

BOOL CMacroProgram::mdPostChange(CMetaPointer) {
  AssignIDsAsCurrent(this);
  return TRUE;
}

// Call it with mac_pmpCurrentProgram set to this program, as AssignIDsAsCurrent does.
void CMacroProgram::AssignIDs() {
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    if (mp_cmfFunctions.Pointer(i) != nullptr) mp_cmfFunctions.Pointer(i)->AssignIDs();
  }
}

void CMacroProgram::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    if (mp_cmfFunctions.Pointer(i) != nullptr) mp_cmfFunctions.Pointer(i)->DispatchVisitor(pmcsv);
  }
}

void CMacroProgram::CollectUsedVariables(CStaticStackArray<IDENT>& aidVars) {
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    if (mp_cmfFunctions.Pointer(i) != nullptr) mp_cmfFunctions.Pointer(i)->CollectUsedVariables(aidVars);
  }
}

// Returns the first function with that name in program order, so a later one with the same name is
// not found, and null if there is none.
CMacroFunction* CMacroProgram::GetMacroFunction(IDENT idName) const {
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    CMacroFunction* pmf = mp_cmfFunctions.Pointer(i);
    if (pmf != nullptr && pmf->mf_idName == idName) return pmf;
  }
  return nullptr;
}

// ---- Repair after a read ----

namespace {

// Every node of the tree, in visiting order.
class CNodeCollector : public CMacroCodeSegmentVisitor {
 public:
  CStaticStackArray<CMacroCodeSegment*> nc_apmcs;
  // Nodes are only gathered during the walk, so callers can change them afterwards without
  // disturbing a visit in progress.
  void Visit(CMacroCodeSegment* pmcs) override { nc_apmcs.Push() = pmcs; }
};

// Cuts every node that a file made reachable twice (an owned slot that names an enclosing
// object makes an ownership cycle): the second slot is emptied, so each node has one owner, and
// every walk of the tree, its deletion included, ends.
class CShareCutter {
 public:
  std::unordered_set<const void*> sc_setSeen;

  // True for null and for the first sight of an address, false for each later one.
  BOOL Claim(const void* p) { return p == nullptr || sc_setSeen.insert(p).second; }

  template <class T>
  void CutSlot(T*& p) {
    // Only the pointer is cleared. The node is not deleted, since the slot that claimed it first
    // still owns it.
    if (p != nullptr && !Claim(p)) p = nullptr;
  }

  void CutBlock(CMacroStatementBlock*& pmsb) {
    CutSlot(pmsb);
    // Going down only through a slot that survived is what ends a cycle: if block A holds B and B
    // names A, A and B are claimed in turn, the second A is cut and the walk stops.
    if (pmsb != nullptr) CutStatementChildren(pmsb);
  }

  template <class T>
  void CutContainer(CDynamicContainer<T>& c) {
    for (INDEX i = 0; i < c.Count(); i++) {
      // Leaves a null entry instead of removing it, so the indices of the others stay put and
      // later loops have to skip nulls.
      if (c.Pointer(i) != nullptr && !Claim(c.Pointer(i))) c[i] = nullptr;
    }
  }

  void CutStatement(CMacroStatement*& pms) {
    CutSlot(pms);
    if (pms != nullptr) CutStatementChildren(pms);
  }

  template <class T>
  void CutExpr(T*& p) {
    CutSlot(p);
    if (p != nullptr) CutExprChildren(p);
  }

  // The operands of every expression class that owns any.
  void CutExprChildren(CMacroExpression* pme) {
    if (auto* p = dynamic_cast<CLogicalBoolMacroExpression*>(pme)) {
      CutExpr(p->me_pbmeLeft);
      CutExpr(p->me_pbmeRight);
    } else if (auto* p = dynamic_cast<CNotBoolMacroExpression*>(pme)) {
      CutExpr(p->me_pbmeOperand);
    } else if (auto* p = dynamic_cast<CGuardedBoolMacroExpression*>(pme)) {
      CutExpr(p->me_pbmeCondition);
    } else if (auto* p = dynamic_cast<CTimeMacroExpression*>(pme)) {
      CutExpr(p->me_poePeriodValue);
    } else if (auto* p = dynamic_cast<CEventBoolExpression*>(pme)) {
      CutExpr(p->ebe_poeObject);
      for (INDEX i = 0; i < p->ebe_aseEvents.Count(); i++) CutExpr(p->ebe_aseEvents[i].se_poeObject);
    } else if (auto* p = dynamic_cast<CBinaryObjectExpression*>(pme)) {
      CutExpr(p->ms_poeOperandA);
      CutExpr(p->ms_poeOperandB);
    } else if (auto* p = dynamic_cast<CBinaryBoolMacroExpression*>(pme)) {
      CutExpr(p->ms_poeOperandA);
      CutExpr(p->ms_poeOperandB);
    } else if (auto* p = dynamic_cast<COldComparisonBoolExpression*>(pme)) {
      CutExpr(p->ms_poeOperandA);
      CutExpr(p->ms_poeOperandB);
    } else if (auto* p = dynamic_cast<CNegObjectExpression*>(pme)) {
      CutExpr(p->ms_poeOperand);
    } else if (auto* p = dynamic_cast<CAssignmentObjectExpression*>(pme)) {
      CutExpr(p->me_poeValue);
    } else if (auto* p = dynamic_cast<CFunctionObjectExpression*>(pme)) {
      CutExpr(p->foe_poeObject);
      CutContainer(p->foe_cmvFunctionArguments);
    } else if (auto* p = dynamic_cast<CObjectAdapterBoolExpression*>(pme)) {
      CutExpr(p->me_poeObject);
    }
  }

  void CutStatementChildren(CMacroStatement* pms) {
    if (auto* pmsb = dynamic_cast<CMacroStatementBlock*>(pms)) {
      // Both containers are claimed in full before any child is entered, so direct ownership wins:
      // if the first statement also names the second one deeper down, the deeper slot is the one
      // cut.
      CutContainer(pmsb->mp_cStatements);
      CutContainer(pmsb->mp_cOnHandlers);
      for (INDEX i = 0; i < pmsb->mp_cStatements.Count(); i++) {
        if (pmsb->mp_cStatements.Pointer(i) != nullptr) CutStatementChildren(pmsb->mp_cStatements.Pointer(i));
      }
      for (INDEX i = 0; i < pmsb->mp_cOnHandlers.Count(); i++) {
        COnHandler* poh = pmsb->mp_cOnHandlers.Pointer(i);
        if (poh == nullptr) continue;
        CutExpr(poh->oh_pbmeExpression);
        CutBlock(poh->oh_pmsStatementBlock);
      }
    } else if (auto* pmsi = dynamic_cast<CMacroStatementIf*>(pms)) {
      CutExpr(pmsi->if_pbmeCondition);
      CutBlock(pmsi->if_pmsStatementBlock);
      CutContainer(pmsi->if_cifcClauses);
      for (INDEX i = 0; i < pmsi->if_cifcClauses.Count(); i++) {
        CMacroStatementIfClause* pifc = pmsi->if_cifcClauses.Pointer(i);
        if (pifc == nullptr) continue;
        CutExpr(pifc->ifc_pbmeCondition);
        CutBlock(pifc->ifc_pmsStatementBlock);
      }
      // Comes after the clause list, so a clause that is named both there and as the else clause
      // stays in the list.
      CutSlot(pmsi->if_pifcElseClause);
      if (pmsi->if_pifcElseClause != nullptr) {
        CutExpr(pmsi->if_pifcElseClause->ifc_pbmeCondition);
        CutBlock(pmsi->if_pifcElseClause->ifc_pmsStatementBlock);
      }
    } else if (auto* pmsf = dynamic_cast<CMacroStatementForeach*>(pms)) {
      CutBlock(pmsf->ms_pmsStatementBlock);
    } else if (auto* pmsfor = dynamic_cast<CMacroStatementFor*>(pms)) {
      CutExpr(pmsfor->ms_poeInitializer);
      CutExpr(pmsfor->ms_pbmeCondition);
      CutExpr(pmsfor->ms_poeStepper);
      CutBlock(pmsfor->ms_pmsStatementBlock);
    } else if (auto* pmsw = dynamic_cast<CMacroStatementWait*>(pms)) {
      CutExpr(pmsw->ms_pbmeExpression);
    } else if (auto* pmsa = dynamic_cast<CObjectActionStatement*>(pms)) {
      CutExpr(pmsa->ms_poeObject);
      CutContainer(pmsa->ms_cmvFunctionArguments);
    } else if (auto* pmsv = dynamic_cast<CVarAssignmentStatement*>(pms)) {
      CutExpr(pmsv->ms_poeValue);
    } else if (auto* pmsr = dynamic_cast<CMacroStatementRunMacro*>(pms)) {
      CutExpr(pmsr->ms_poeObject);
    } else if (auto* pmsn = dynamic_cast<CMacroStatementNotify*>(pms)) {
      CutExpr(pmsn->ms_poeEventSender);
    } else if (auto* pmsp = dynamic_cast<CMacroStatementPrint*>(pms)) {
      CutExpr(pmsp->ms_poeValue);
    }
  }
};

}  // namespace

void CMacroProgram::mdPostRead() {
  // Functions: each one owned once, each with a block.
  {
    CShareCutter sc;
    // Runs backwards so that a removal does not shift entries still to be checked. With A, B, A
    // the last A is claimed, index 0 finds the repeat, and one of the two is removed. Null entries
    // go as well, which is why the loops below use the pointers unchecked.
    for (INDEX i = mp_cmfFunctions.Count() - 1; i >= 0; i--) {
      CMacroFunction* pmf = mp_cmfFunctions.Pointer(i);
      if (pmf == nullptr || !sc.Claim(pmf)) mp_cmfFunctions.RemoveKeepOrder(pmf);
    }
    for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
      CMacroFunction* pmf = mp_cmfFunctions.Pointer(i);
      // One cutter serves the whole program, so a body shared by two functions stays with the
      // earlier one and the later one gets a fresh empty block.
      sc.CutStatement(pmf->mf_pmsbStatementBlock);
      CMacroStatement* pms = pmf->mf_pmsbStatementBlock;
      if (pms == nullptr) {
        pmf->mf_pmsbStatementBlock = macNewNode<CMacroStatementBlock>(TRUE);
      } else if (dynamic_cast<CMacroStatementBlock*>(pms) == nullptr && !pms->IsError()) {
        // A body that is a single statement is held by a block of its own.
        CMacroStatementBlock* pmsb = macNewNode<CMacroStatementBlock>(TRUE);
        pmsb->mp_cStatements.Add(pms);
        pmf->mf_pmsbStatementBlock = pmsb;
      }
    }
  }
  // Parents from the tree, older forms converted, missing blocks made.
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    macRepairStatementTree(mp_cmfFunctions.Pointer(i)->mf_pmsbStatementBlock, nullptr);
  }
  // The reader runs this hook before those of the nodes it owns, and the tree is printed below:
  // the nodes' conversions of older stored forms run now (each does nothing a second time).
  {
    CNodeCollector ncConvert;
    DispatchVisitor(&ncConvert);
    for (INDEX i = 0; i < ncConvert.nc_apmcs.Count(); i++) {
      CMacroCodeSegment* pmcs = ncConvert.nc_apmcs[i];
      CDataTypeFunctions* pdtf = mdFindFunctions(pmcs->mdGetDataType(), MD_POSTREAD);
      if (pdtf != nullptr && pdtf->dtf_pfnPostRead != nullptr) {
        pdtf->dtf_pfnPostRead(CMetaPointer(pmcs->mdGetDataType(), static_cast<void*>(pmcs)));
      }
    }
    for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
      // The conversions may have replaced or added nodes, so parents and blocks are put in order
      // once more.
      macRepairStatementTree(mp_cmfFunctions.Pointer(i)->mf_pmsbStatementBlock, nullptr);
    }
  }
  // IDs: duplicates and impossible ones renumbered above every ID in use.
  CNodeCollector nc;
  DispatchVisitor(&nc);
  // Starting at -1 makes an empty tree give a counter of 0. With IDs 4, 7, 7, -5 and -1 and a
  // stored counter of 3, iMax is 7 and the counter becomes 8; then the second 7 and the -5 get new
  // IDs.
  INDEX iMax = -1;
  for (INDEX i = 0; i < nc.nc_apmcs.Count(); i++) {
    if (nc.nc_apmcs[i]->mcs_iID > iMax) iMax = nc.nc_apmcs[i]->mcs_iID;
  }
  if (mp_ctIds <= iMax) mp_ctIds = iMax + 1;
  if (mp_ctIds < 0) mp_ctIds = 0;
  std::unordered_set<INDEX> setIDs;
  for (INDEX i = 0; i < nc.nc_apmcs.Count(); i++) {
    CMacroCodeSegment* pmcs = nc.nc_apmcs[i];
    // -1 marks a node without an ID; it is left for AssignIDsAsCurrent below.
    if (pmcs->mcs_iID == -1) continue;
    if (pmcs->mcs_iID < -1 || !setIDs.insert(pmcs->mcs_iID).second) pmcs->mcs_iID = ProvideUniqueID();
  }
  AssignIDsAsCurrent(this);
  // Stored source text is kept as it was read; it is printed from the functions only when there is
  // none.
  if (mp_msProgramSource.msrc_strSource.Length() == 0) FillSourceCode();
}

// ---- Service and declarations ----

namespace {

void MacroProgramServiceStart() {
  rscRegisterBrowseInfo("CMacroProgram", "Macro programs", "*.mac", "CMacroProgram", "Macro program");
}
// Takes the same five values as the registration, so a change to one call belongs in the other
// too.
void MacroProgramServiceStop() {
  rscUnregisterBrowseInfo("CMacroProgram", "Macro programs", "*.mac", "CMacroProgram", "Macro program");
}

}  // namespace

CService _svc_MacroProgram("MacroProgram", "Application", 11, &MacroProgramServiceStart,
                           &MacroProgramServiceStop, SST_AUTOMATIC, 100);

void mdDeclareMacroProgram() {
  // Makes repeated calls harmless: once the program type is registered, nothing is declared again.
  if (CMacroProgram::md_pdtDataType != nullptr && CMacroProgram::md_pdtDataType->IsRegistered()) return;
  // The statement types come first because the function's body member refers to CMacroStatement by
  // name. In the same way CMacroFunction is declared ahead of the three classes that name it as
  // their base.
  mdDeclareMacroStatements();

  MD_BEGIN_CLASS(CMacroFunction, "CMacroFunction", 1, "CObject", 0);
  MD_MEMBER(mf_pmsbStatementBlock, "CMacroStatement*", "Statement block", "1", 0x2200);
  MD_MEMBER(mf_idName, "IDENT", "Name", "2", 0);
  MD_MEMBER(mf_idHintClass, "IDENT", "Class", "3", 0);
  MD_HOOK(MD_GETNAME, &CMacroFunction::mdGetName);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMacroFunctionError, "CMacroFunctionError", 1, "CMacroFunction", 0);
  MD_EXTRA_IDENTIFIER("Error");
  MD_MEMBER(ms_iMacroError, "INDEX", "", "1", 0);
  MD_MEMBER(ms_strRestOfLine, "CString", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMacroFunctionComment, "CMacroFunctionComment", 1, "CMacroFunction", 0);
  MD_EXTRA_IDENTIFIER("Comment");
  MD_MEMBER(mf_strCommentText, "CString", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMacroFunctionNewLine, "CMacroFunctionNewLine", 1, "CMacroFunction", 0);
  MD_EXTRA_IDENTIFIER("Blank line");
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroProgram, "CMacroProgram", 1, "CResource", 0);
  MD_MEMBER(mp_cmfFunctions, "CDynamicContainer<CMacroFunction>", "Functions", "2", 0x2031);
  MD_MEMBER(mp_ctIds, "INDEX", "", "4", 0x800);
  MD_MEMBER(mp_bHasErrors, "BOOL", "Has errors", "5", 0);
  MD_MEMBER(mp_msProgramSource, "CMacroSource", "Source", "6", 0);
  // Ties mdPostRead to reading, where it repairs the tree before the program is used, and the next
  // line ties mdPostChange to edits, after which new nodes need IDs.
  MD_HOOK(MD_POSTREAD, &CMacroProgram::mdPostRead);
  MD_HOOK(MD_POSTCHANGE, &CMacroProgram::mdPostChange);
  MD_END_CLASS();
  mdFindByName("CDynamicContainer<CMacroFunction>");
  MD_SERVICE(_svc_MacroProgram);
}

}  // namespace DrovaneEngine
