// The expression parser over the macro lexer: operands, operators by precedence, constants,
// objects, calls and argument lists, with the editor's markers.
#include "macro/parser/ExpressionParser.h"

#include <memory>

#include "Core/Exception.h"
#include "Core/Reset.h"
#include "macro/expressions/Conditions.h"
#include "macro/expressions/MacroExpressions.h"
#include "macro/expressions/ValueExpressions.h"
#include "macro/parser/MacroParser.h"
#include "macro/source/MacroSource.h"

namespace DrovaneEngine {

namespace {

// Nested calls of mpaParseExpression in progress: brackets and prefix operators nest without
// building nodes, so the recursion has its own limit beside the tree's height. The printed form
// of a tree nests at most twice per level (an operator's own operand and the parentheses around
// it), so every tree within the height limit reads back.
constexpr INDEX MAC_MAX_EXPRESSION_NESTING = 2 * MAC_MAX_EXPRESSION_DEPTH + 2;
// Shared by the whole recursion, including calls that come back through operands, brackets and
// assignments. The reset hook sets it to zero again.
INDEX _ctExpressionNesting = 0;
void ResetNesting() { _ctExpressionNesting = 0; }
CResetHook _rhNesting(&ResetNesting);

class CNestingGuard {
 public:
  CNestingGuard() {
    // The test comes before the increment: when it throws, the object was not constructed and its
    // destructor does not run, so the count stays balanced.
    if (_ctExpressionNesting >= MAC_MAX_EXPRESSION_NESTING) {
      mpaThrowError("Expression is nested too deeply.", mpaGetCurrentLine());
    }
    _ctExpressionNesting++;
  }
  ~CNestingGuard() { _ctExpressionNesting--; }
  CNestingGuard(const CNestingGuard&) = delete;
  CNestingGuard& operator=(const CNestingGuard&) = delete;
};

template <class T>
using CMarkerPtr = std::unique_ptr<T>;

// A null token counts as the end of the input, so callers can compare kinds without a null test of
// their own. A token may be dereferenced only after that kind has been ruled out.
SLONG Kind(const CToken* ptok) { return ptok != nullptr ? ptok->tk_iKind : TOKEN_ENDOFINPUT; }

CToken* Current() {
  CToken* ptok = mpaGetCurrentToken();
  if (ptok == nullptr) ptok = mpaNextToken();
  return ptok;
}

BOOL IsObjectExpression(const CMacroExpression* pme) {
  static CDataType* _pdtObject = nullptr;
  // The type is looked up until it is found and then kept. Until then the answer is FALSE, as it
  // is for a null expression.
  if (_pdtObject == nullptr) _pdtObject = mdFindByName("CObjectExpression");
  return pme != nullptr && _pdtObject != nullptr && mdIsDerivedFrom(pme->mdGetDataType(), _pdtObject);
}

// A marker spanning from one token to another, handed to the source.
template <class T>
void AddSpanMarker(CMarkerPtr<T>& pmsm, const CToken& tokStart, const CToken& tokEnd) {
  mpaSetMarkerStart(pmsm.get(), tokStart);
  mpaSetMarkerEnd(pmsm.get(), tokEnd);
  // Ownership passes to the source here, and the caller's pointer is null afterwards. Until this
  // point an exception still frees the marker.
  mpaAddMarker(pmsm.release());
}

// A variable's marker: valid when the editor knows and accepts it or the source hints its type.
void AddVarMarker(const CToken& tok, IDENT idVar, BOOL bHintCounts) {
  // The hint counts for variables in expressions (mpaParseObject passes TRUE) but not for call
  // arguments (mpaParseArguments passes FALSE), where an unknown name gets the error marker even
  // when its type is hinted.
  const BOOL bValid =
      (mpaIsVarKnown(idVar) && mpaIsVarValid(idVar)) || (bHintCounts && mpaIsVarHinted(idVar));
  CVarSourceMarker* pvsm = bValid ? new CVarSourceMarker : new CErrorVarSourceMarker;
  pvsm->vsm_idVar = idVar;
  mpaSetMarkerSpan(pvsm, tok);
  mpaAddMarker(pvsm);
}

BOOL IsOperatorKeyword(SLONG iKind) {
  // Passing this test says only that the word may stand where an operator is expected; the
  // precedence tables then decide whether it can be used there.
  return iKind == TID_MKWD_TIMES || iKind == TID_MKWD_AND || iKind == TID_MKWD_EVENT ||
         iKind == TID_MKWD_NOT || iKind == TID_MKWD_EVERY || iKind == TID_MKWD_OR || iKind == TID_MKWD_THEN ||
         iKind == TID_MKWD_SEC;
}

}  // namespace

// ---- Expressions ----

CMacroExpression* mpaParseExpression(INDEX iMinPrecedence) {
  // Precedence climbing: one operand is read, then operators of at least iMinPrecedence are folded
  // into it from left to right. A weaker operator is left as the current token for the calling
  // level, and so is the token that ends the expression. The result is null for a lone "?".
  const CNestingGuard ng;
  CMacroNodePtr<CMacroExpression> pmeLeft(mpaParseOperand());
  for (;;) {
    CToken* ptokOperator = Current();
    CToken* ptok = ptokOperator;
    // "and" followed by "then" is one operator.
    if (Kind(ptok) == TID_MKWD_AND) {
      // A word other than "then" is put back, so a plain "and" is current again. For "and then"
      // the current token is now "then", whose kind selects the operator, while ptokOperator still
      // points to "and" so that the marker covers both words.
      if (Kind(mpaNextToken()) != TID_MKWD_THEN) mpaRollback(1);
      ptok = Current();
    }
    const SLONG iKind = Kind(ptok);
    // The end of the input ends an expression as the end of its line does.
    if (iKind == TID_MKWD_DO || iKind == TOKEN_ENDOFLINE || iKind == TID_MOP_SEMICOLON ||
        iKind == TOKEN_ENDOFINPUT) {
      return pmeLeft.release();
    }
    // A null token has already returned above as the end of the input, so it can be dereferenced
    // here.
    if (!ptok->IsOperator() && !IsOperatorKeyword(iKind)) {
      pmeLeft.reset();
      mpaThrowError("Operator expected in expression.", mpaGetCurrentLine());
    }
    // Both tables are asked, and a precedence that is too low in either one ends this level. The
    // brackets ")" and "{" must be tested here too, before a missing infix entry is reported as an
    // error below.
    const COperatorPrecedence* popInfix = COperatorPrecedence::FindInfix(iKind, mac_aopMacroOperators);
    const COperatorPrecedence* popPostfix = COperatorPrecedence::FindPostfix(iKind, mac_aopMacroOperators);
    if ((popInfix != nullptr && popInfix->op_slPrecedence < iMinPrecedence) ||
        (popPostfix != nullptr && popPostfix->op_slPrecedence < iMinPrecedence) ||
        iKind == TID_MOP_BR_ROUND_CLOSED || iKind == TID_MOP_BR_CURLY_OPEN) {
      return pmeLeft.release();
    }
    if (iKind == TID_MOP_QUESTION) {
      pmeLeft.reset();
      mpaThrowError("Invalid expression - unexpected '?'.", mpaGetCurrentLine());
    }
    if (popInfix == nullptr) {
      if (iKind != TID_MKWD_SEC) {
        pmeLeft.reset();
        mpaThrowError("Invalid expression part.", mpaGetCurrentLine());
      }
      // Any operand followed by "sec" is a period, and the expression ends with it.
      CMacroNodePtr<CTimeMacroExpression> ptme(macNewNode<CTimeMacroExpression>());
      // A constant directly before "sec" was already turned into a period by mpaParseConstant, so
      // this path serves other operands, such as a variable or a bracketed expression.
      mpaCheckObjectExpression(ptme->me_poePeriodValue, pmeLeft.release(), ptme.get());
      mpaNextToken();
      return ptme.release();
    }
    // mpaParseInfix owns the left side from the call on. pmeLeft is empty during the call, so an
    // exception cannot delete the tree twice.
    pmeLeft.reset(mpaParseInfix(*popInfix, pmeLeft.release(), *ptokOperator));
    if (Kind(Current()) == TID_MOP_BR_ROUND_CLOSED) return pmeLeft.release();
  }
}

// Expects the operand's first token as the current one. Constants, "?", true, false and brackets
// are handled first; what remains is either a prefix operator or an object or call.
CMacroExpression* mpaParseOperand() {
  CToken* ptok = Current();
  const SLONG iKind = Kind(ptok);
  CMacroNodePtr<CMacroExpression> pmeResult;

  if (ptok->IsConst()) {
    pmeResult.reset(mpaParseConstant(*ptok));
    // mpaParseConstant stops on the last token it used: on "sec" for "5 sec", on the 5 itself for
    // "5 + a". One step therefore leads past the constant in both cases.
    mpaNextToken();
    return pmeResult.release();
  }
  if (iKind == TID_MOP_QUESTION) {
    CBoolExpressionSourceMarker* pbesm = new CBoolExpressionSourceMarker;
    mpaSetMarkerSpan(pbesm, *ptok);
    mpaAddMarker(pbesm);
    mpaNextToken();
    // The placeholder builds no node, so callers must accept a null operand.
    return nullptr;
  }
  if (iKind == TID_MKWD_TRUE || iKind == TID_MKWD_FALSE) {
    if (iKind == TID_MKWD_TRUE) {
      pmeResult.reset(macNewNode<CTrueMacroExpression>());
    } else {
      pmeResult.reset(macNewNode<CFalseMacroExpression>());
    }
    CBoolExpressionSourceMarker* pbesm = new CBoolExpressionSourceMarker;
    mpaSetMarkerSpan(pbesm, *ptok);
    mpaAddMarker(pbesm);
    mpaNextToken();
    return pmeResult.release();
  }
  if (iKind == TID_MOP_BR_ROUND_OPEN) {
    mpaNextToken();
    // A bracket starts again at precedence 0, so weak operators bind inside it whatever level
    // surrounds it. It makes no node of its own.
    pmeResult.reset(mpaParseExpression(0));
    if (Kind(Current()) != TID_MOP_BR_ROUND_CLOSED) {
      pmeResult.reset();
      mpaThrowError("Closed bracket expected in expression.", mpaGetCurrentLine());
    }
    mpaNextToken();
    return pmeResult.release();
  }

  const COperatorPrecedence* popPrefix = COperatorPrecedence::FindPrefix(iKind, mac_aopMacroOperators);
  if (popPrefix == nullptr) {
    // mpaParseObject begins by reading the next token, so the current one has to be put back
    // first.
    mpaRollback(1);
    pmeResult.reset(mpaParseObject(FALSE));
    CToken* ptokNext = mpaNextToken();
    // For "foo(1)" mpaParseObject sees the call, puts foo back and returns null. The step above
    // makes foo current again, and the rollback below lets mpaParseFunctionCall read the name
    // itself. It ends past the ")", where a plain object is already left by that same step.
    if (pmeResult == nullptr && Kind(ptokNext) == TOKEN_IDENTIFIER && mpaIsFunctionCallAhead()) {
      mpaRollback(1);
      pmeResult.reset(mpaParseFunctionCall(nullptr));
    }
  } else if (macGetOperator(*popPrefix) == MOP_NEGATE) {
    CObjectExpressionSourceMarker* poesm = new CObjectExpressionSourceMarker;
    mpaSetMarkerSpan(poesm, *ptok);
    mpaAddMarker(poesm);
    CMacroNodePtr<CNegObjectExpression> pnoe(macNewNode<CNegObjectExpression>());
    mpaNextToken();
    // The minus binds tighter than every two-operand operator but ".".
    mpaCheckObjectExpression(pnoe->ms_poeOperand, mpaParseExpression(9000), pnoe.get());
    pmeResult.reset(pnoe.release());
  } else {
    CMarkerPtr<CBoolExpressionSourceMarker> pbesm(new CBoolExpressionSourceMarker);
    switch (macGetOperator(*popPrefix)) {
      case MOP_NOT:
        pmeResult.reset(macNewNode<CNotBoolMacroExpression>());
        break;
      case MOP_EVERY:
        pmeResult.reset(macNewNode<CEveryMacroExpression>());
        break;
      case MOP_ONCE:
        pmeResult.reset(macNewNode<COnceMacroExpression>());
        break;
      case MOP_EVENT: {
        CEventBoolExpression* pebe = macNewNode<CEventBoolExpression>();
        pmeResult.reset(pebe);
        // The word after "event" is optional. Another token is put back, and the node keeps the
        // type it was made with.
        const SLONG iNext = Kind(mpaNextToken());
        if (iNext == TID_MKWD_ALL) {
          pebe->ebe_eetType = EET_ALL;
        } else if (iNext == TID_MKWD_ANY) {
          pebe->ebe_eetType = EET_ANY;
        } else {
          mpaRollback(1);
        }
        break;
      }
      default:
        pbesm.reset();
        mpaThrowError("Don't know how to parse this prefix operator.", mpaGetCurrentLine());
    }
    AddSpanMarker(pbesm, *ptok, *Current());
    pmeResult->Compile_t();
  }
  // Every path of the three above ends past its operand; one step back and forth again keeps
  // the position convention of the operand parser.
  mpaRollback(1);
  mpaNextToken();
  return pmeResult.release();
}

CMacroExpression* mpaParseInfix(const COperatorPrecedence& op, CMacroExpression* pmeLeft,
                                const CToken& tokOperator) {
  // Takes ownership before anything can throw. The operator's last token must be current;
  // tokOperator is its first token and serves the marker.
  CMacroNodePtr<CMacroExpression> pmeLeftHeld(pmeLeft);
  CMacroNodePtr<CMacroExpression> pmeNode;
  std::unique_ptr<CMacroSourceMarker> pmsm;
  const EMacroOperator eOperator = macGetOperator(op);
  switch (eOperator) {
    case MOP_ADD:
      pmeNode.reset(macNewNode<CAddObjectExpression>());
      break;
    case MOP_SUB:
      pmeNode.reset(macNewNode<CSubstractObjectExpression>());
      break;
    case MOP_MUL:
      pmeNode.reset(macNewNode<CMultiplyObjectExpression>());
      break;
    case MOP_DIV:
      pmeNode.reset(macNewNode<CDivideObjectExpression>());
      break;
    case MOP_CMP_EQ:
      pmeNode.reset(macNewNode<CIsEqualBoolExpression>());
      break;
    case MOP_CMP_NE:
      pmeNode.reset(macNewNode<CNotEqualBoolExpression>());
      break;
    case MOP_CMP_GT:
      pmeNode.reset(macNewNode<CIsGreaterThanBoolExpression>());
      break;
    case MOP_CMP_GE:
      pmeNode.reset(macNewNode<CIsGreaterOrEqualThanBoolExpression>());
      break;
    case MOP_CMP_LT:
      pmeNode.reset(macNewNode<CIsLessThanBoolExpression>());
      break;
    case MOP_CMP_LE:
      pmeNode.reset(macNewNode<CIsLessOrEqualThanBoolExpression>());
      break;
    case MOP_AND:
      pmeNode.reset(macNewNode<CAndBoolMacroExpression>());
      break;
    case MOP_THEN:
      pmeNode.reset(macNewNode<CAndThenBoolMacroExpression>());
      break;
    case MOP_OR:
      pmeNode.reset(macNewNode<COrBoolMacroExpression>());
      break;
    case MOP_DOT:
      // The left side becomes the object of the call. The current token is the ".", so the name is
      // the next token, as mpaParseFunctionCall expects. Neither the checks nor the marker below
      // apply.
      return mpaParseFunctionCall(pmeLeftHeld.release());
    default:
      pmeLeftHeld.reset();
      mpaThrowError("Don't know how to parse this infix operator.", mpaGetCurrentLine());
  }
  // This range test and the one for bValueOperator rely on the order of EMacroOperator: the
  // arithmetic operators from MOP_ADD to MOP_DIV must lie together, and the comparisons up to
  // MOP_CMP_LE must come before the logical operators.
  if (eOperator >= MOP_ADD && eOperator <= MOP_DIV) {
    pmsm.reset(new CObjectExpressionSourceMarker);
  } else {
    pmsm.reset(new CBoolExpressionSourceMarker);
  }
  const BOOL bValueOperator = eOperator <= MOP_CMP_LE;
  // A null left side comes from "?" and is let through. The operators "and", "then" and "or" skip
  // this test.
  if (bValueOperator && pmeLeftHeld != nullptr && !IsObjectExpression(pmeLeftHeld.get())) {
    pmeLeftHeld.reset();
    pmeNode.reset();
    mpaThrowError("Object expression expected at the left side of '=='.", mpaGetCurrentLine());
  }
  pmeNode->SetLeftOperand(pmeLeftHeld.release());
  // The marker has to be added before the step to the right side, while the operator's last token
  // is still current.
  AddSpanMarker(pmsm, tokOperator, *Current());
  mpaNextToken();
  // Suppose "-" has precedence 50 and groups left to right. In a - b - c the right side is then
  // parsed with 51, stops at the second "-" and gives (a - b) - c. A right-to-left operator passes
  // 50 itself, so the right side takes the second one: a op (b op c).
  const INDEX iRightMin = op.IsRightToLeft() ? op.op_slPrecedence : op.op_slPrecedence + 1;
  pmeNode->SetRightOperand(mpaParseExpression(iRightMin));
  return pmeNode.release();
}

CMacroExpression* mpaParseConstant(const CToken& tok) {
  FLOAT fNumber = 0.0f;
  if (tok.tk_iKind == TOKEN_INTEGER) {
    // Read as unsigned, so a word with its top bit set is a large positive number here and not a
    // negative one.
    fNumber = FLOAT(ULONG(tok.tk_slValue));
  } else if (tok.tk_iKind == TOKEN_FLOAT) {
    fNumber = tok.tk_fValue;
  }
  CMacroNodePtr<CMacroExpression> pmeNode;
  std::unique_ptr<CMacroSourceMarker> pmsm;
  // tok is read again after this step, so the lexer must keep earlier tokens in place.
  CToken* ptokNext = mpaNextToken();
  if (Kind(ptokNext) == TID_MKWD_SEC) {
    pmeNode.reset(macNewNode<CTimeMacroExpression>(fNumber));
    pmsm.reset(new CBoolExpressionSourceMarker);
  } else if (Kind(ptokNext) == TID_MKWD_TIMES) {
    // An integer counts as it is (saturated to INDEX), never rounded through FLOAT.
    INDEX ctCount = 0;
    if (tok.tk_iKind == TOKEN_INTEGER) {
      const ULONG ul = ULONG(tok.tk_slValue);
      // 3000000000 becomes 2147483647. A count of 16777217 stays exact, whereas FLOAT would make
      // it 16777216.
      ctCount = ul > 0x7FFFFFFFu ? INDEX(0x7FFFFFFF) : INDEX(ul);
    } else {
      ctCount = macFloatToIndex(fNumber);
    }
    pmeNode.reset(macNewNode<CCounterMacroExpression>(ctCount));
    pmsm.reset(new CBoolExpressionSourceMarker);
  } else {
    // The following token belongs to the caller. The constant is current again, which also makes
    // the marker below cover just that token.
    mpaRollback(1);
    switch (tok.tk_iKind) {
      case TOKEN_INTEGER:
        // Unlike the period and the count above, a plain integer takes the word as signed.
        pmeNode.reset(macNewNode<CIntegerConstObjectExpression>(SLONG(tok.tk_slValue)));
        break;
      case TOKEN_FLOAT:
        pmeNode.reset(macNewNode<CFloatConstObjectExpression>(tok.tk_fValue));
        break;
      case TOKEN_STRING:
        pmeNode.reset(macNewNode<CStringConstObjectExpression>(CString(tok.tk_strText)));
        break;
      default:
        mpaThrowError("Unsupported constant type (not a float, integer or string)", mpaGetCurrentLine());
    }
    pmsm.reset(new CStringSourceMarker);
  }
  AddSpanMarker(pmsm, tok, *Current());
  pmeNode->Compile_t();
  return pmeNode.release();
}

// Reads its first token itself and stops on the object's last token. Null means a call, whose name
// has been put back, or a "?". The parameter is ignored.
CMacroExpression* mpaParseObject(BOOL) {
  try {
    CToken* ptok = mpaNextToken();
    const SLONG iKind = Kind(ptok);
    CMacroNodePtr<CMacroExpression> pmeNode;
    if (iKind == TOKEN_IDENTIFIER) {
      // Tested before mpaAddVar, so that the name of a called function is not added as a variable.
      if (mpaIsFunctionCallAhead()) {
        mpaRollback(1);
        return nullptr;
      }
      const IDENT idVar = strConvertStringToID(ptok->tk_strText.c_str());
      mpaAddVar(idVar);
      if (Kind(mpaNextToken()) == TID_MOP_ASSIGN) {
        CMacroNodePtr<CAssignmentObjectExpression> paoe(macNewNode<CAssignmentObjectExpression>(idVar));
        mpaNextToken();
        // The value takes operators of precedence 1000 and above; weaker ones stay outside the
        // assignment.
        mpaCheckObjectExpression(paoe->me_poeValue, mpaParseExpression(1000), paoe.get());
        // mpaParseExpression stops past the value, but this function has to end on the last token,
        // because mpaParseOperand steps on once more.
        mpaRollback(1);
        return paoe.release();
      }
      mpaRollback(1);
      pmeNode.reset(macNewNode<CVarObjectExpression>(idVar));
      AddVarMarker(*ptok, idVar, TRUE);
      return pmeNode.release();
    }
    if (iKind == TID_MKWD_NULL || iKind == TID_MOP_COLON) {
      pmeNode.reset(macNewNode<CNullObjectExpression>());
    } else if (iKind == TID_MKWD_THIS || iKind == TID_MOP_DOT) {
      pmeNode.reset(macNewNode<CThisObjectExpression>());
    } else if (iKind != TID_MOP_QUESTION) {
      mpaThrowError("Unknown object type.", 0);
    }
    CObjectExpressionSourceMarker* poesm = new CObjectExpressionSourceMarker;
    mpaSetMarkerSpan(poesm, *ptok);
    mpaAddMarker(poesm);
    return pmeNode.release();
  } catch (const CMacroException&) {
    throw;
  } catch (const CSimpleException& ex) {
    mpaThrowError(ex.GetDescription(), 0);
  }
}

// Expects the name as the next token and ends past the ")". pmeObject is owned from here on and is
// null for a call without an object.
CFunctionObjectExpression* mpaParseFunctionCall(CMacroExpression* pmeObject) {
  CMacroNodePtr<CFunctionObjectExpression> pfoe(macNewNode<CFunctionObjectExpression>());
  mpaCheckObjectExpression(pfoe->foe_poeObject, pmeObject, pfoe.get());
  CToken* ptokName = mpaNextToken();
  const SLONG iKind = Kind(ptokName);
  // Another token after the "." gives a call without name and arguments, and that token stays
  // current. The end of the line goes on instead, so that an unfinished "a." gets its function
  // marker before the missing "(" is reported.
  if (iKind != TOKEN_IDENTIFIER && iKind != TID_MOP_QUESTION && iKind != TOKEN_ENDOFLINE)
    return pfoe.release();
  CFunctionSourceMarker* pfsm = new CFunctionSourceMarker;
  mpaSetMarkerSpan(pfsm, *ptokName);
  if (pfoe->foe_poeObject != nullptr) pfsm->SetObjectDataType(pfoe->foe_poeObject->GetObjectDataType());
  mpaAddMarker(pfsm);
  if (iKind == TOKEN_IDENTIFIER) pfoe->foe_idFunction = strConvertStringToID(ptokName->tk_strText.c_str());
  if (!mpaIsNextToken(TID_MOP_BR_ROUND_OPEN)) {
    mpaRollback(1);
    pfoe.reset();
    mpaThrowError("\"(\" expected after function name.", mpaGetCurrentLine());
  }
  // Steps from "(" to the first argument, or to the ")" of an empty list, where mpaParseArguments
  // begins.
  mpaNextToken();
  mpaParseArguments(pfoe->foe_cmvFunctionArguments);
  // The arguments are leaves one level below the call.
  if (pfoe->foe_cmvFunctionArguments.Count() > 0 && pfoe->me_ctHeight < 2) pfoe->me_ctHeight = 2;
  // The argument parser also returns at a token that cannot start an argument, so the bracket has
  // to be checked here.
  if (Kind(Current()) != TID_MOP_BR_ROUND_CLOSED) {
    mpaRollback(1);
    pfoe.reset();
    mpaThrowError("\")\" expected after function arguments.", mpaGetCurrentLine());
  }
  mpaNextToken();
  return pfoe.release();
}

void mpaParseArguments(CDynamicContainer<CMacroVariant>& cmvArguments) {
  // The old arguments are deleted one by one before the container is cleared. New ones belong to
  // it as soon as they are added, so after an error the call node that holds the container still
  // has those read so far.
  for (INDEX i = 0; i < cmvArguments.Count(); i++) macDeleteObject(cmvArguments.Pointer(i));
  cmvArguments.Clear();
  for (;;) {
    CToken* ptok = Current();
    CMacroNodePtr<CMacroVariant> pmv;
    switch (Kind(ptok)) {
      case TOKEN_STRING:
        pmv.reset(macNewNode<CMacroVariantString>(CString(ptok->tk_strText)));
        break;
      case TOKEN_INTEGER:
        pmv.reset(macNewNode<CMacroVariantInteger>(INDEX(ptok->tk_slValue)));
        break;
      case TOKEN_FLOAT:
        pmv.reset(macNewNode<CMacroVariantFloat>(ptok->tk_fValue));
        break;
      case TID_MKWD_TRUE:
        pmv.reset(macNewNode<CMacroVariantBOOL>(TRUE));
        break;
      case TID_MKWD_FALSE:
        pmv.reset(macNewNode<CMacroVariantBOOL>(FALSE));
        break;
      case TID_MKWD_NULL:
        pmv.reset(macNewNode<CMacroVariantNull>());
        break;
      case TID_MKWD_THIS:
        pmv.reset(macNewNode<CMacroVariantThis>());
        break;
      case TOKEN_IDENTIFIER:
        pmv.reset(macNewNode<CMacroVariantVar>(CString(ptok->tk_strText)));
        AddVarMarker(*ptok, strConvertStringToID(ptok->tk_strText.c_str()), FALSE);
        break;
      case '-': {
        // Only a number may follow. For -5 the unsigned subtraction 0 - 5 gives 0xFFFFFFFB, which
        // reads as -5; it wraps instead of overflowing, so -2147483648 works too.
        CToken* ptokNumber = mpaNextToken();
        if (Kind(ptokNumber) == TOKEN_INTEGER) {
          // Negated as a 32-bit word, as the integer reads.
          pmv.reset(macNewNode<CMacroVariantInteger>(INDEX(0u - ULONG(ptokNumber->tk_slValue))));
        } else if (Kind(ptokNumber) == TOKEN_FLOAT) {
          pmv.reset(macNewNode<CMacroVariantFloat>(ptokNumber->tk_fValue * -1.0f));
        } else {
          mpaThrowError("float or integer constant expected after '-'.", mpaGetCurrentLine());
        }
        break;
      }
      case TID_MOP_QUESTION: {
        // The placeholder is added like a real argument, so those after it keep their positions.
        pmv.reset(macNewNode<CMacroVariant>());
        CErrorVarSourceMarker* pevsm = new CErrorVarSourceMarker;
        pevsm->vsm_idVar = strConvertStringToID("?");
        mpaSetMarkerSpan(pevsm, *ptok);
        mpaAddMarker(pevsm);
        break;
      }
      default:
        return;  // "()" and a trailing "," end here
    }
    cmvArguments.Add(pmv.release());
    // A comma leads on to the next argument, while ")" stays current for mpaParseFunctionCall to
    // consume.
    const SLONG iNext = Kind(mpaNextToken());
    if (iNext == TID_MOP_COMMA) {
      mpaNextToken();
      continue;
    }
    if (iNext == TID_MOP_BR_ROUND_CLOSED) return;
    mpaThrowError("',' or ')' missing in the argument list.", mpaGetCurrentLine());
  }
}

// Looks ahead from the name and leaves the token position as it was. For "foo(" one token is read
// and put back, and the answer is TRUE; for "a + b(" the scan stops at "+" and the answer is
// FALSE.
BOOL mpaIsFunctionCallAhead() {
  // Keywords stop the scan as operators do: a name followed by "and" is no call, whatever comes
  // later on the line, and a long chain of names and keywords is scanned once, not per name.
  INDEX ctRead = 0;
  CToken* ptok = nullptr;
  try {
    do {
      ptok = mpaNextToken();
      ctRead++;
    } while (!(Kind(ptok) == TOKEN_ENDOFINPUT || Kind(ptok) == TOKEN_ENDOFLINE || ptok->IsOperator() ||
               ptok->IsKeyword()));
  } catch (const CSimpleException&) {
    // The read that failed was not counted, so exactly the tokens obtained before it are put back.
    if (ctRead > 0) mpaRollback(ctRead);
    throw;
  }
  mpaRollback(ctRead);
  return Kind(ptok) == TID_MOP_BR_ROUND_OPEN;
}

}  // namespace DrovaneEngine
