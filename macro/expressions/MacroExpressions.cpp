// The logical conditions, the arithmetic and comparison operators, storing and printing
// operands, and the declarations of every expression class.
#include "macro/expressions/MacroExpressions.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/expressions/Conditions.h"
#include "macro/expressions/ValueExpressions.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/parser/ExpressionParser.h"
#include "macro/parser/MacroParser.h"
#include "startup/VariantList.h"

namespace DrovaneEngine {

namespace {

// An operand's value for one evaluation: a constant is read where it is, anything else is
// evaluated into a variant of its own.
class COperandValue {
 public:
  // The operand must not be null; the callers check that first. GetConstantValue gives null for a
  // node that is not a constant, and then Evaluate fills the optional in place, so no variant is
  // built for a constant.
  explicit COperandValue(CObjectExpression* poe) : ov_pvnt(poe->GetConstantValue()) {
    if (ov_pvnt == nullptr) {
      poe->Evaluate(ov_ovnt.emplace());
      ov_pvnt = &*ov_ovnt;
    }
  }
  const CVariant& Get() const { return *ov_pvnt; }

 private:
  // Points either into the constant's node or at ov_ovnt of this same object. A copied or moved
  // COperandValue would still point into the object it came from, so keep it a local for the
  // length of one evaluation.
  const CVariant* ov_pvnt;
  std::optional<CVariant> ov_ovnt;
};

// A null type answers FALSE, so while the base type cannot be found by name the checks below
// refuse the operand instead of casting it unchecked.
BOOL IsOfType(const CMacroExpression* pme, CDataType* pdtBase) {
  return pme != nullptr && pdtBase != nullptr && mdIsDerivedFrom(pme->mdGetDataType(), pdtBase);
}

void DeleteOperand(CMacroExpression* pme) { macDeleteObject(pme); }

// A missing operand is passed over, so an incomplete expression still reports the variables of the
// operands it does have.
void CollectOf(CMacroCodeSegment* pmcs, CStaticStackArray<IDENT>& aidVars) {
  if (pmcs != nullptr) pmcs->CollectVariables(aidVars);
}

void AssignIDOf(CMacroCodeSegment* pmcs) {
  if (pmcs != nullptr) pmcs->AssignID();
}

// A value operand: in parentheses when its text binds more weakly than the operator (or as
// weakly, for a right operand, since every two-operand operator groups from the left).
void PrintValueOperand(CMacroSource& msrc, CObjectExpression* poe, INDEX iOperatorPrecedence, BOOL bRight) {
  // A missing operand prints as a placeholder in its place, so the operator and the other operand
  // are still printed around it.
  if (poe == nullptr) {
    macPrintObjectPlaceholder(msrc);
    return;
  }
  // Equal precedence matters on the right side alone. The tree for (a-b)-c prints as a-b-c, which
  // reads back with the same grouping, while the tree for a-(b-c) keeps its parentheses, since
  // a-b-c would be read as a different tree.
  const INDEX iPrecedence = macGetPrintPrecedence(poe);
  if (iPrecedence < iOperatorPrecedence || (bRight && iPrecedence == iOperatorPrecedence)) {
    msrc.AddCode("(");
    poe->GetCode(msrc);
    msrc.AddCode(")");
  } else {
    poe->GetCode(msrc);
  }
}

}  // namespace

// ---- Storing parsed operands ----

void mpaCheckExpressionHeight(CMacroExpression* pmeOwner, const CMacroExpression* pmeOperand) {
  // Without an owner there is nothing to measure or to raise. This function does not take
  // ownership of the operand: when it throws, freeing the operand is left to the caller, which is
  // why the slot functions below go through CheckHeldHeight.
  if (pmeOwner == nullptr || pmeOperand == nullptr) return;
  // An operand exactly at the limit is refused as well, because its owner would stand one level
  // above the limit.
  if (pmeOperand->me_ctHeight >= MAC_MAX_EXPRESSION_DEPTH) {
    mpaThrowError("Expression is nested too deeply.", mpaGetCurrentLine());
  }
  // The owner's height is one more than its highest operand so far: operands of heights 2 and 5
  // give 6, in either order. It is never lowered here, so exchanging an operand for a flatter one
  // leaves the old height standing.
  if (pmeOwner->me_ctHeight < pmeOperand->me_ctHeight + 1)
    pmeOwner->me_ctHeight = pmeOperand->me_ctHeight + 1;
}

namespace {

// The owner's height check with the operand still held: a refused operand is deleted first.
template <class T>
void CheckHeldHeight(CMacroExpression* pmeOwner, CMacroNodePtr<T>& pHeld) {
  // Does the same limit test as mpaCheckExpressionHeight, but while the operand can still be freed
  // through pHeld. Once it has passed, the call at the end cannot throw for height and just raises
  // the owner's height.
  if (pmeOwner == nullptr) return;
  if (pHeld->me_ctHeight >= MAC_MAX_EXPRESSION_DEPTH) {
    pHeld.reset();
    mpaThrowError("Expression is nested too deeply.", mpaGetCurrentLine());
  }
  mpaCheckExpressionHeight(pmeOwner, pHeld.get());
}

}  // namespace

// Takes ownership of pme at once, whatever the outcome: it ends up in the slot, or it is deleted
// before the error is thrown. The slot is written on success, or set to null for a null pme; on an
// error it keeps its old value, so callers clear it beforehand.
void mpaCheckObjectExpression(CObjectExpression*& poeSlot, CMacroExpression* pme,
                              CMacroExpression* pmeOwner) {
  CMacroNodePtr<CMacroExpression> pmeHeld(pme);
  if (pme == nullptr) {
    poeSlot = nullptr;
    return;
  }
  // The type is looked up by name on first use and then kept. A lookup that finds nothing is not
  // kept as an answer, since the pointer stays null and the next call tries again.
  static CDataType* _pdtObjectExpression = nullptr;
  if (_pdtObjectExpression == nullptr) _pdtObjectExpression = mdFindByName("CObjectExpression");
  if (!IsOfType(pme, _pdtObjectExpression)) {
    pmeHeld.reset();
    mpaThrowError("Object expression expected.", mpaGetCurrentLine());
  }
  CheckHeldHeight(pmeOwner, pmeHeld);
  // Release comes last, after the last step that can throw, so the node has one owner at each
  // moment. The static cast rests on the type check above.
  poeSlot = static_cast<CObjectExpression*>(pmeHeld.release());
}

// Accepts two kinds of node. A condition goes into the slot as it is; a value is wrapped in a
// CObjectAdapterBoolExpression, so that it can stand where a condition is wanted; anything else is
// an error. Ownership of pme passes in as with mpaCheckObjectExpression.
void mpaCheckBoolExpression(CBoolMacroExpression*& pbmeSlot, CMacroExpression* pme,
                            CMacroExpression* pmeOwner) {
  CMacroNodePtr<CMacroExpression> pmeHeld(pme);
  if (pme == nullptr) {
    pbmeSlot = nullptr;
    return;
  }
  static CDataType* _pdtBool = nullptr;
  static CDataType* _pdtObject = nullptr;
  if (_pdtBool == nullptr) _pdtBool = mdFindByName("CBoolMacroExpression");
  if (_pdtObject == nullptr) _pdtObject = mdFindByName("CObjectExpression");
  // Conditions are tested before values, so a node that is already a condition gets no adapter and
  // no extra level of height.
  if (IsOfType(pme, _pdtBool)) {
    CheckHeldHeight(pmeOwner, pmeHeld);
    pbmeSlot = static_cast<CBoolMacroExpression*>(pmeHeld.release());
    return;
  }
  if (!IsOfType(pme, _pdtObject)) {
    pmeHeld.reset();
    mpaThrowError("Bool expression expected.", mpaGetCurrentLine());
  }
  // The adapter is one more level, and owns the value from now on.
  CMacroNodePtr<CMacroExpression> pAdapter(macNewNode<CObjectAdapterBoolExpression>());
  // The plain pointer is for filling in the fields; pAdapter goes on owning the node until the
  // release at the end.
  CObjectAdapterBoolExpression* poabe = static_cast<CObjectAdapterBoolExpression*>(pAdapter.get());
  poabe->me_poeObject = static_cast<CObjectExpression*>(pmeHeld.release());
  poabe->me_ctHeight = poabe->me_poeObject->me_ctHeight + 1;
  // The adapter's own height is tested here because CheckHeldHeight does nothing without an owner.
  // With an owner the adapter must stay below the limit itself: for a limit of N, a condition may
  // be N-1 high, but a value to be wrapped N-2 at most.
  if (poabe->me_ctHeight > MAC_MAX_EXPRESSION_DEPTH) {
    // Deletes the value together with the adapter, which has owned it since the release above.
    pAdapter.reset();
    mpaThrowError("Expression is nested too deeply.", mpaGetCurrentLine());
  }
  CheckHeldHeight(pmeOwner, pAdapter);
  pbmeSlot = static_cast<CBoolMacroExpression*>(pAdapter.release());
}

// ---- Printing ----

void macPrintBoolOperand(CMacroSource& msrc, CBoolMacroExpression* pbme) {
  // Unlike value operands, a present condition is put in parentheses whatever its precedence, so
  // the printed grouping of nested conditions follows the tree without comparing precedences.
  if (pbme == nullptr) {
    macPrintMarked<CBoolExpressionSourceMarker>(msrc, "?");
    return;
  }
  msrc.AddCode("(");
  pbme->GetCode(msrc);
  msrc.AddCode(")");
}

void macPrintObjectPlaceholder(CMacroSource& msrc) {
  macPrintMarked<CObjectExpressionSourceMarker>(msrc, "?");
}

// Gives the strength with which a node's printed text holds together, which PrintValueOperand
// compares with the operator around it. A high result means no parentheses. A new operator class
// must be added to the tests here, or it counts as a single operand and loses its parentheses.
INDEX macGetPrintPrecedence(const CMacroExpression* pme) {
  // A missing node counts as a single operand, as its placeholder needs no parentheses.
  if (pme == nullptr) return 10000;
  if (dynamic_cast<const CBinaryObjectExpression*>(pme) != nullptr ||
      dynamic_cast<const CBinaryBoolMacroExpression*>(pme) != nullptr ||
      dynamic_cast<const COldComparisonBoolExpression*>(pme) != nullptr ||
      dynamic_cast<const CNegObjectExpression*>(pme) != nullptr) {
    return pme->me_iPrecedence;
  }
  // The assigned value is read at precedence 1000, so an assignment holds together only that
  // far; every other value is a single operand or a call ("." binds at 10000).
  if (dynamic_cast<const CAssignmentObjectExpression*>(pme) != nullptr) return 1000;
  return 10000;
}

namespace {

// What the lexer makes of a number's text: strtod's value rounded to FLOAT.
BOOL ReadsBackAs(const char* str, FLOAT f) {
  // The sign is taken off before the digits are read and put back afterwards, so the number itself
  // is read without it.
  DOUBLE d = 0.0;
  const char* pchEnd = str + strlen(str);
  const std::from_chars_result r = std::from_chars(*str == '-' ? str + 1 : str, pchEnd, d);
  // The whole text has to be used up; a number followed by other characters does not count as
  // read.
  if (r.ec != std::errc() || r.ptr != pchEnd) return FALSE;
  if (*str == '-') d = -d;
  // The text goes to DOUBLE first and is then rounded to FLOAT, in the same two steps as the
  // lexer. Reading it straight to FLOAT could round differently in rare cases and approve a text
  // the lexer reads as a neighbouring value.
  const FLOAT fRead = FLOAT(d);
  // Comparing the bytes lets a NaN match itself, which == would not. The second test accepts zeros
  // of different sign as equal.
  return memcmp(&fRead, &f, sizeof(f)) == 0 || (fRead == 0.0f && f == 0.0f);
}

}  // namespace

// Looks for a short text that reads back as the same FLOAT. The plain format is tried first and
// kept if nothing is lost; otherwise the number of significant digits grows until the value
// survives.
CString macFloatToCode(FLOAT f) {
  CString str = strPrintF("%1", strArg(f, ".2"));
  if (ReadsBackAs(str.c_str(), f)) return str;
  char ach[64];
  // For 0.125, one digit gives 0.1 and two give 0.12, which both read back as other values; three
  // give 0.125 and the loop ends there. Nine significant digits are enough to tell finite
  // single-precision values apart, so there is no need to go further.
  for (int iPrecision = 1; iPrecision <= 9; iPrecision++) {
    // The size passed is one short of the buffer because to_chars writes no terminating zero; the
    // next line adds it.
    const std::to_chars_result r =
        std::to_chars(ach, ach + sizeof(ach) - 1, f, std::chars_format::general, iPrecision);
    *r.ptr = 0;
    if (ReadsBackAs(ach, f)) {
      // A float constant needs its point or exponent.
      if (strpbrk(ach, ".eE") == nullptr) strcat(ach, ".0");
      return CString(ach);
    }
  }
  // Reached when no precision read back as the same value. The shortest form that to_chars gives
  // is used unchecked.
  const std::to_chars_result r = std::to_chars(ach, ach + sizeof(ach) - 1, f);
  *r.ptr = 0;
  return CString(ach);
}

// A missing expression gives an empty variant, so the caller never sees what vntResult held
// before.
void macEvaluateObjectExpression(CObjectExpression* poe, CVariant& vntResult) {
  if (poe == nullptr) {
    vntResult = CVariant();
    return;
  }
  poe->Evaluate(vntResult);
}

// ---- Logical conditions ----

CLogicalBoolMacroExpression::~CLogicalBoolMacroExpression() {
  DeleteOperand(me_pbmeLeft);
  DeleteOperand(me_pbmeRight);
}

void CLogicalBoolMacroExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(me_pbmeLeft, aidVars);
  CollectOf(me_pbmeRight, aidVars);
}

void CLogicalBoolMacroExpression::AssignChildrenIDs() {
  AssignIDOf(me_pbmeLeft);
  AssignIDOf(me_pbmeRight);
}

// The old operand is deleted and the slot cleared before the new one is checked, because the check
// can throw. Without the clearing, the destructor would then delete the old operand a second time.
// When the new operand is refused, the side stays empty.
void CLogicalBoolMacroExpression::SetLeftOperand(CMacroExpression* pme) {
  DeleteOperand(me_pbmeLeft);
  me_pbmeLeft = nullptr;
  mpaCheckBoolExpression(me_pbmeLeft, pme, this);
}

void CLogicalBoolMacroExpression::SetRightOperand(CMacroExpression* pme) {
  DeleteOperand(me_pbmeRight);
  me_pbmeRight = nullptr;
  mpaCheckBoolExpression(me_pbmeRight, pme, this);
}

// Both sides are reset, including a right side that was not asked since the last reset.
void CLogicalBoolMacroExpression::Reset() {
  if (me_pbmeLeft != nullptr) me_pbmeLeft->Reset();
  if (me_pbmeRight != nullptr) me_pbmeRight->Reset();
}

// The right side is activated together with the left, although it may not be asked until the left
// holds. An event condition there registers its waits now, not when its turn comes.
void CLogicalBoolMacroExpression::Activate() {
  if (me_pbmeLeft != nullptr) me_pbmeLeft->Activate();
  if (me_pbmeRight != nullptr) me_pbmeRight->Activate();
}

void CLogicalBoolMacroExpression::Deactivate() {
  if (me_pbmeLeft != nullptr) me_pbmeLeft->Deactivate();
  if (me_pbmeRight != nullptr) me_pbmeRight->Deactivate();
}

BOOL CAndBoolMacroExpression::IsFulfilled() {
  // The right side is not asked while the left does not hold, so its state does not advance.
  if (me_pbmeLeft == nullptr || !me_pbmeLeft->IsFulfilled()) return FALSE;
  // A missing side makes the whole condition unfulfilled; it does not count as TRUE. A counter on
  // the right counts just those evaluations in which the left holds as well.
  return me_pbmeRight != nullptr && me_pbmeRight->IsFulfilled();
}

void CAndBoolMacroExpression::GetCode(CMacroSource& msrc) {
  macPrintBoolOperand(msrc, me_pbmeLeft);
  macPrintMarked<CBoolExpressionSourceMarker>(msrc, " and ");
  macPrintBoolOperand(msrc, me_pbmeRight);
}

// Here the left side's fulfilment is remembered in the thread's instance, so the sides need not
// hold at the same moment. If the left holds at evaluation 3 alone and the right first holds at
// evaluation 7, this is fulfilled at 7, where a plain "and" would not be.
BOOL CAndThenBoolMacroExpression::IsFulfilled() {
  BOOL bCreated;
  CMacroExpressionInstance* pmei = macGetExpressionInstance(this, bCreated);
  // Without an instance there is nowhere to keep the state, so the breach is logged and neither
  // side is asked.
  if (pmei == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  CAndThenBoolMacroExpressionInstance* pi = static_cast<CAndThenBoolMacroExpressionInstance*>(pmei);
  // Once the flag is set the left side is no longer asked, and it may stop holding. In the call
  // that sets the flag, control goes straight on to the right side, so both can be fulfilled in
  // one evaluation.
  if (!pi->mei_bFirstExpressionFulfilled) {
    pi->mei_bFirstExpressionFulfilled = me_pbmeLeft != nullptr && me_pbmeLeft->IsFulfilled();
    if (!pi->mei_bFirstExpressionFulfilled) return FALSE;
  }
  // Returning here leaves the flag set, so the next evaluation goes on waiting for the right side
  // alone.
  if (me_pbmeRight == nullptr || !me_pbmeRight->IsFulfilled()) return FALSE;
  if (me_pbmeLeft != nullptr) me_pbmeLeft->Reset();
  me_pbmeRight->Reset();
  return TRUE;
}

void CAndThenBoolMacroExpression::GetCode(CMacroSource& msrc) {
  macPrintBoolOperand(msrc, me_pbmeLeft);
  msrc.AddCode(" and then ");
  macPrintBoolOperand(msrc, me_pbmeRight);
}

// A left side that holds ends the evaluation, so state on the right, such as a count, does not
// advance in that call. A missing side counts as not fulfilled, and the other can still fulfil the
// whole.
BOOL COrBoolMacroExpression::IsFulfilled() {
  if (me_pbmeLeft != nullptr && me_pbmeLeft->IsFulfilled()) return TRUE;
  return me_pbmeRight != nullptr && me_pbmeRight->IsFulfilled();
}

void COrBoolMacroExpression::GetCode(CMacroSource& msrc) {
  macPrintBoolOperand(msrc, me_pbmeLeft);
  msrc.AddCode(" or ");
  macPrintBoolOperand(msrc, me_pbmeRight);
}

CNotBoolMacroExpression::~CNotBoolMacroExpression() { DeleteOperand(me_pbmeOperand); }

void CNotBoolMacroExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(me_pbmeOperand, aidVars);
}

void CNotBoolMacroExpression::AssignChildrenIDs() { AssignIDOf(me_pbmeOperand); }

// Steps past the current token, then reads the operand with 0 as the minimum precedence, not with
// the node's own as the guarded conditions do. The operand may be a value, which
// mpaCheckBoolExpression then wraps.
void CNotBoolMacroExpression::Compile_t() {
  try {
    mpaNextToken();
    DeleteOperand(me_pbmeOperand);
    // Cleared before parsing, since both the parser and the check can throw while the old operand
    // is already gone.
    me_pbmeOperand = nullptr;
    mpaCheckBoolExpression(me_pbmeOperand, mpaParseExpression(0), this);
  } catch (const CMacroException&) {
    // This handler stands first so that an error already in macro form passes on with its own text
    // and line. The handler below turns other errors into macro errors, keeping their description
    // but giving 0 as the line.
    throw;
  } catch (const CSimpleException& ex) {
    mpaThrowError(ex.GetDescription(), 0);
  }
}

// A missing operand gives FALSE here too, not the negation of FALSE, so an incomplete "Not" is
// never fulfilled.
BOOL CNotBoolMacroExpression::IsFulfilled() {
  return me_pbmeOperand != nullptr && !me_pbmeOperand->IsFulfilled();
}

void CNotBoolMacroExpression::Reset() {
  if (me_pbmeOperand != nullptr) me_pbmeOperand->Reset();
}

// Activation is passed on unchanged by the negation: an event condition under "Not" registers its
// waits like one standing alone.
void CNotBoolMacroExpression::Activate() {
  if (me_pbmeOperand != nullptr) me_pbmeOperand->Activate();
}

void CNotBoolMacroExpression::Deactivate() {
  if (me_pbmeOperand != nullptr) me_pbmeOperand->Deactivate();
}

void CNotBoolMacroExpression::GetCode(CMacroSource& msrc) {
  msrc.AddCode("Not ");
  macPrintBoolOperand(msrc, me_pbmeOperand);
}

void CTrueMacroExpression::GetCode(CMacroSource& msrc) {
  macPrintMarked<CBoolExpressionSourceMarker>(msrc, "True");
}

void CFalseMacroExpression::GetCode(CMacroSource& msrc) {
  macPrintMarked<CBoolExpressionSourceMarker>(msrc, "False");
}

// ---- Values ----

void CObjectExpression::GetCode(CMacroSource& msrc) { msrc.AddCode("?"); }

CBinaryObjectExpression::~CBinaryObjectExpression() {
  DeleteOperand(ms_poeOperandA);
  DeleteOperand(ms_poeOperandB);
}

void CBinaryObjectExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_poeOperandA, aidVars);
  CollectOf(ms_poeOperandB, aidVars);
}

void CBinaryObjectExpression::SetLeftOperand(CMacroExpression* pme) {
  DeleteOperand(ms_poeOperandA);
  ms_poeOperandA = nullptr;
  mpaCheckObjectExpression(ms_poeOperandA, pme, this);
}

void CBinaryObjectExpression::SetRightOperand(CMacroExpression* pme) {
  DeleteOperand(ms_poeOperandB);
  ms_poeOperandB = nullptr;
  mpaCheckObjectExpression(ms_poeOperandB, pme, this);
}

// Evaluates both operands, A before B, and leaves the calculation to the derived class's Operate.
// The order counts when operands have effects, as with an assignment on the left whose variable is
// read on the right. If either operand is missing, neither is evaluated and the result is an empty
// variant.
void CBinaryObjectExpression::Evaluate(CVariant& vntResult) {
  if (ms_poeOperandA == nullptr || ms_poeOperandB == nullptr) {
    vntResult = CVariant();
    return;
  }
  const COperandValue a(ms_poeOperandA);
  const COperandValue b(ms_poeOperandB);
  Operate(a.Get(), b.Get(), vntResult);
}

// The layout is shared by the arithmetic operators, which add just their sign through
// PrintOperator. The last argument marks the right operand, where equal precedence calls for
// parentheses.
void CBinaryObjectExpression::GetCode(CMacroSource& msrc) {
  PrintValueOperand(msrc, ms_poeOperandA, me_iPrecedence, FALSE);
  PrintOperator(msrc);
  PrintValueOperand(msrc, ms_poeOperandB, me_iPrecedence, TRUE);
}

// Each use defines the two methods in which the arithmetic classes differ. Type rules and special
// cases such as division by zero are those of CVariant's operators. A further operator also needs
// its class declared in mdDeclareObjectExpressionOperators.
#define MAC_DEFINE_ARITHMETIC(C, op, str)                                                            \
  void C::Operate(const CVariant& a, const CVariant& b, CVariant& vntResult) { vntResult = a op b; } \
  void C::PrintOperator(CMacroSource& msrc) { msrc.AddCode(str); }
MAC_DEFINE_ARITHMETIC(CAddObjectExpression, +, "+")
MAC_DEFINE_ARITHMETIC(CSubstractObjectExpression, -, "-")
MAC_DEFINE_ARITHMETIC(CMultiplyObjectExpression, *, "*")
MAC_DEFINE_ARITHMETIC(CDivideObjectExpression, /, "/")
#undef MAC_DEFINE_ARITHMETIC

CNegObjectExpression::~CNegObjectExpression() { DeleteOperand(ms_poeOperand); }

void CNegObjectExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_poeOperand, aidVars);
}

// A missing operand gives an empty variant. Otherwise the operand is evaluated into a variant of
// its own, without the shortcut for constants that COperandValue offers.
void CNegObjectExpression::Evaluate(CVariant& vntResult) {
  if (ms_poeOperand == nullptr) {
    vntResult = CVariant();
    return;
  }
  CVariant a;
  ms_poeOperand->Evaluate(a);
  vntResult = -a;
}

void CNegObjectExpression::GetCode(CMacroSource& msrc) {
  msrc.AddCode("-");
  // The operand is read at the negation's own precedence, which groups from the right.
  PrintValueOperand(msrc, ms_poeOperand, me_iPrecedence, FALSE);
}

CBinaryBoolMacroExpression::~CBinaryBoolMacroExpression() {
  DeleteOperand(ms_poeOperandA);
  DeleteOperand(ms_poeOperandB);
}

void CBinaryBoolMacroExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_poeOperandA, aidVars);
  CollectOf(ms_poeOperandB, aidVars);
}

// Both sides of a comparison must be values, so a comparison cannot itself be an operand of
// another one: for (a==b)==c the check throws "Object expression expected."
void CBinaryBoolMacroExpression::SetLeftOperand(CMacroExpression* pme) {
  DeleteOperand(ms_poeOperandA);
  ms_poeOperandA = nullptr;
  mpaCheckObjectExpression(ms_poeOperandA, pme, this);
}

void CBinaryBoolMacroExpression::SetRightOperand(CMacroExpression* pme) {
  DeleteOperand(ms_poeOperandB);
  ms_poeOperandB = nullptr;
  mpaCheckObjectExpression(ms_poeOperandB, pme, this);
}

// With an operand missing no comparison holds, "!=" included, so the result of "!=" is not simply
// the opposite of "==" for incomplete expressions.
BOOL CBinaryBoolMacroExpression::IsFulfilled() {
  if (ms_poeOperandA == nullptr || ms_poeOperandB == nullptr) return FALSE;
  const COperandValue a(ms_poeOperandA);
  const COperandValue b(ms_poeOperandB);
  return Compare(a.Get(), b.Get());
}

void CBinaryBoolMacroExpression::GetCode(CMacroSource& msrc) {
  PrintValueOperand(msrc, ms_poeOperandA, me_iPrecedence, FALSE);
  PrintOperator(msrc);
  PrintValueOperand(msrc, ms_poeOperandB, me_iPrecedence, TRUE);
}

// Defines the differing methods for each comparison, as the arithmetic macro does, except that the
// result is a BOOL. What counts as equal or smaller between values of different types is decided
// by CVariant.
#define MAC_DEFINE_COMPARISON(C, op, str)                                  \
  BOOL C::Compare(const CVariant& a, const CVariant& b) { return a op b; } \
  void C::PrintOperator(CMacroSource& msrc) { msrc.AddCode(str); }
MAC_DEFINE_COMPARISON(CIsEqualBoolExpression, ==, "==")
MAC_DEFINE_COMPARISON(CNotEqualBoolExpression, !=, "!=")
MAC_DEFINE_COMPARISON(CIsGreaterThanBoolExpression, >, ">")
MAC_DEFINE_COMPARISON(CIsLessThanBoolExpression, <, "<")
MAC_DEFINE_COMPARISON(CIsGreaterOrEqualThanBoolExpression, >=, ">=")
MAC_DEFINE_COMPARISON(CIsLessOrEqualThanBoolExpression, <=, "<=")
#undef MAC_DEFINE_COMPARISON

COldComparisonBoolExpression::~COldComparisonBoolExpression() {
  DeleteOperand(ms_poeOperandA);
  DeleteOperand(ms_poeOperandB);
}

void COldComparisonBoolExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectOf(ms_poeOperandA, aidVars);
  CollectOf(ms_poeOperandB, aidVars);
}

// Evaluates its operands just as CBinaryBoolMacroExpression does, though the two classes keep
// separate operands; a change to the evaluation has to be made in both.
BOOL COldComparisonBoolExpression::IsFulfilled() {
  if (ms_poeOperandA == nullptr || ms_poeOperandB == nullptr) return FALSE;
  const COperandValue a(ms_poeOperandA);
  const COperandValue b(ms_poeOperandB);
  return Compare(a.Get(), b.Get());
}

// The operator's text comes from GetOperatorText, where the newer comparisons write it themselves
// in PrintOperator.
void COldComparisonBoolExpression::GetCode(CMacroSource& msrc) {
  PrintValueOperand(msrc, ms_poeOperandA, me_iPrecedence, FALSE);
  msrc.AddCode(GetOperatorText());
  PrintValueOperand(msrc, ms_poeOperandB, me_iPrecedence, TRUE);
}

// ---- Declarations ----

namespace {

// A concrete expression class with its display name and suggestion name ("" for none).
#define MAC_BEGIN_EXPRESSION(C, slVersion, strBase, strSuggestion) \
  MD_BEGIN_CLASS(C, #C, slVersion, strBase, 0);                    \
  if (*(strSuggestion) != 0) MD_EXTRA_IDENTIFIER(strSuggestion);   \
  MD_HOOK(MD_GETNAME, &C::mdGetName)

// Spelled types are made on their first lookup; these are the ones the members name.
void DeclareOperandTypes() {
  // The spelling must match the type text in the MD_MEMBER lines below. A new member with another
  // pointer, container or handle type needs its own entry.
  const char* const astrTypes[] = {
      "CBoolMacroExpression*",
      "CObjectExpression*",
      "CDynamicContainer<CMacroVariant>",
      "CStaticStackArray<CSingleEvent>",
      "Handle<CObject>",
      "CStaticStackArray<CEBEArrayMemberFulfillment>",
  };
  // The result is dropped because the lookup is made for its side effect, creating the type.
  for (const char* str : astrTypes) mdFindByName(str);
}

}  // namespace

// May be called repeatedly: CBoolMacroExpression, the first class declared below, stands for the
// whole set, and once it is registered the rest is skipped. The declarations of the code tree are
// requested before that test, on each call.
void mdDeclareMacroExpressions() {
  macDeclareCodeTree();
  if (CBoolMacroExpression::md_pdtDataType != nullptr && CBoolMacroExpression::md_pdtDataType->IsRegistered())
    return;

  // The enumeration and the spelled types come ahead of the classes, whose members refer to them
  // by name.
  MD_ENUM("EEventExpressionType", MD_PLAIN,
          {{EET_PLAIN, "EET_PLAIN", "None"}, {EET_ANY, "EET_ANY", "Any"}, {EET_ALL, "EET_ALL", "All"}});
  DeclareOperandTypes();

  // The two abstract bases are declared first, as the concrete classes further down name them as
  // their base.
  MD_BEGIN_CLASS(CBoolMacroExpression, "CBoolMacroExpression", 1, "CMacroExpression", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CObjectExpression, "CObjectExpression", 1, "CMacroExpression", DTF_ABSTRACT);
  MD_END_CLASS();

  // Logical conditions.
  MAC_BEGIN_EXPRESSION(CAndBoolMacroExpression, 1, "CBoolMacroExpression", "? And ?");
  MD_MEMBER(me_pbmeLeft, "CBoolMacroExpression*", "Left operand", "1", 0x2005);
  MD_MEMBER(me_pbmeRight, "CBoolMacroExpression*", "Right operand", "2", 0x2005);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CAndThenBoolMacroExpression, 1, "CBoolMacroExpression", "? And then ?");
  MD_MEMBER(me_pbmeLeft, "CBoolMacroExpression*", "Left operand", "1", 0x2005);
  MD_MEMBER(me_pbmeRight, "CBoolMacroExpression*", "Right operand", "2", 0x2005);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(COrBoolMacroExpression, 1, "CBoolMacroExpression", "? Or ?");
  MD_MEMBER(me_pbmeLeft, "CBoolMacroExpression*", "Left operand", "1", 0x2005);
  MD_MEMBER(me_pbmeRight, "CBoolMacroExpression*", "Right operand", "2", 0x2005);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CNotBoolMacroExpression, 1, "CBoolMacroExpression", "Not ?");
  MD_MEMBER(me_pbmeOperand, "CBoolMacroExpression*", "Operand", "1", 0x2005);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CTrueMacroExpression, 1, "CBoolMacroExpression", "TRUE");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CFalseMacroExpression, 1, "CBoolMacroExpression", "FALSE");
  MD_END_CLASS();
  MD_BEGIN_CLASS(CAndThenBoolMacroExpressionInstance, "CAndThenBoolMacroExpressionInstance", 1,
                 "CMacroExpressionInstance", 0);
  MD_MEMBER(mei_bFirstExpressionFulfilled, "BOOL", "", "1", 0);
  MD_END_CLASS();

  // Time and counting.
  MAC_BEGIN_EXPRESSION(CTimeMacroExpression, 2, "CBoolMacroExpression", "? sec");
  // Stays declared although current code takes the period from the second member: version 1 data
  // holds its period here, and the post-read hook turns it into a constant expression.
  MD_MEMBER(me_fWaitPeriod, "FLOAT", "", "1", 0);
  MD_MEMBER(me_poePeriodValue, "CObjectExpression*", "Wait period", "2", 0x2000);
  MD_HOOK(MD_POSTREAD, &CTimeMacroExpression::mdPostRead);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTimeMacroExpressionInstance, "CTimeMacroExpressionInstance", 1, "CMacroExpressionInstance",
                 0);
  MD_MEMBER(mei_tmStartTime, "Time", "", "1", 0);
  MD_MEMBER(mei_bAlreadyFulfilled, "BOOL", "", "2", 0);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CCounterMacroExpression, 1, "CBoolMacroExpression", "? times ?");
  MD_MEMBER(me_ctCountTo, "INDEX", "Count", "1", 0);
  MD_MEMBER(me_pbmeCondition, "CBoolMacroExpression*", "Condition", "2", 0x2005);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CCounterMacroExpressionInstance, "CCounterMacroExpressionInstance", 1,
                 "CMacroExpressionInstance", 0);
  MD_MEMBER(mei_ctTimesOccured, "INDEX", "", "1", 0);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(COnceMacroExpression, 1, "CBoolMacroExpression", "once ?");
  MD_MEMBER(me_pbmeCondition, "CBoolMacroExpression*", "Condition", "1", 0x2005);
  MD_END_CLASS();
  MD_BEGIN_CLASS(COnceMacroExpressionInstance, "COnceMacroExpressionInstance", 1, "CMacroExpressionInstance",
                 0);
  // Declared as INDEX to agree with the field's C++ type, though the field is used as a flag.
  // Changing one means changing the other.
  MD_MEMBER(mei_bHasOccured, "INDEX", "", "1", 0);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CEveryMacroExpression, 1, "CBoolMacroExpression", "every ? times ?");
  MD_MEMBER(me_pbmeCondition, "CBoolMacroExpression*", "Condition", "1", 0x2005);
  MD_END_CLASS();

  // Events.
  MD_BEGIN_CLASS(CSingleEvent, "CSingleEvent", 1, "", 0);
  MD_MEMBER(se_poeObject, "CObjectExpression*", "Object", "1", 0x2205);
  MD_MEMBER(se_idEvent, "IDENT", "Event", "2", 0);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CEventBoolExpression, 3, "CBoolMacroExpression", "event Object.Event");
  // This member and the next two hold the single-event form of versions 1 and 2. They must remain
  // readable for the post-read hook, which leaves them empty; the type and the event list after
  // them are the current form.
  MD_MEMBER(ebe_poeObject, "CObjectExpression*", "", "1", 0x2205);
  MD_MEMBER(ebe_idEvent, "IDENT", "", "2", 0);
  MD_MEMBER(ebe_bWaitForAll, "BOOL", "", "3", 0);
  MD_MEMBER(ebe_eetType, "EEventExpressionType", "Type", "4", 0);
  MD_MEMBER(ebe_aseEvents, "CStaticStackArray<CSingleEvent>", "Events", "5", 0);
  MD_HOOK(MD_POSTREAD, &CEventBoolExpression::mdPostRead);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEBEArrayMemberFulfillment, "CEBEArrayMemberFulfillment", 4, "", 0);
  // The numbers of these members do not follow their position: the first two carry 4 and 5, the
  // others 2 and 3. A new member needs a number not used here, not simply the next position.
  MD_MEMBER(amf_idEvent, "IDENT", "", "4", 0);
  MD_MEMBER(amf_hobObject, "Handle<CObject>", "", "5", 0);
  MD_MEMBER(amf_bFulfilled, "BOOL", "", "2", 0);
  MD_MEMBER(amf_ulEventID, "ULONG", "", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEventBoolExpressionInstance, "CEventBoolExpressionInstance", 7, "CMacroExpressionInstance",
                 0);
  MD_MEMBER(ebei_cArrrayMemberFulfillment, "CStaticStackArray<CEBEArrayMemberFulfillment>", "", "4", 0);
  MD_MEMBER(ebei_bWasFulfilled, "BOOL", "", "5", 0);
  MD_END_CLASS();

  // Values.
  MD_BEGIN_CLASS(CConstObjectExpression, "CConstObjectExpression", 1, "CObjectExpression", DTF_ABSTRACT);
  MD_MEMBER(me_vntValue, "CVariant", "", "1", 0);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CFloatConstObjectExpression, 1, "CConstObjectExpression", "");
  // Numbers are counted per class: the base's me_vntValue has "1" as well. A constant thus has a
  // typed value beside the variant it inherits, and each of the three constant classes declares a
  // post-change hook along with its typed value.
  MD_MEMBER(me_fValue, "FLOAT", "Value", "1", 0);
  MD_HOOK(MD_POSTCHANGE, &CFloatConstObjectExpression::mdPostChange);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CIntegerConstObjectExpression, 1, "CConstObjectExpression", "");
  MD_MEMBER(me_slValue, "SLONG", "Value", "1", 0);
  MD_HOOK(MD_POSTCHANGE, &CIntegerConstObjectExpression::mdPostChange);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CStringConstObjectExpression, 1, "CConstObjectExpression", "");
  MD_MEMBER(me_strValue, "CString", "Value", "1", 0);
  MD_HOOK(MD_POSTCHANGE, &CStringConstObjectExpression::mdPostChange);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CNullObjectExpression, 1, "CObjectExpression", "Null");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CThisObjectExpression, 1, "CObjectExpression", "This");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CVarObjectExpression, 1, "CObjectExpression", "Var");
  MD_MEMBER(voe_idVar, "IDENT", "Variable", "1", 0);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CAssignmentObjectExpression, 1, "CObjectExpression", "var =");
  MD_MEMBER(me_idVar, "IDENT", "Variable", "1", 0);
  MD_MEMBER(me_poeValue, "CObjectExpression*", "Value", "2", 0x2205);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CFunctionObjectExpression, 2, "CObjectExpression", "Object.Function()");
  MD_MEMBER(foe_poeObject, "CObjectExpression*", "Object", "1", 0x2205);
  MD_MEMBER(foe_idFunction, "IDENT", "Function", "2", 0);
  MD_MEMBER(foe_cmvFunctionArguments, "CDynamicContainer<CMacroVariant>", "Arguments", "3", 0x2011);
  MD_END_CLASS();
  // Besides being offered by name, this is the node that mpaCheckBoolExpression creates around a
  // value used as a condition.
  MAC_BEGIN_EXPRESSION(CObjectAdapterBoolExpression, 3, "CBoolMacroExpression", "Object");
  MD_MEMBER(me_poeObject, "CObjectExpression*", "Object", "1", 0x2205);
  MD_END_CLASS();
}

// Declares the operators separately from the other expressions, with CAddObjectExpression as the
// sign that it has already run. The bases CObjectExpression and CBoolMacroExpression are declared
// in mdDeclareMacroExpressions, not here.
void mdDeclareObjectExpressionOperators() {
  macDeclareCodeTree();
  if (CAddObjectExpression::md_pdtDataType != nullptr && CAddObjectExpression::md_pdtDataType->IsRegistered())
    return;

  MD_BEGIN_CLASS(CBinaryObjectExpression, "CBinaryObjectExpression", 1, "CObjectExpression", DTF_ABSTRACT);
  // The operands are declared once on the abstract base, so the four arithmetic classes below have
  // no members of their own.
  MD_MEMBER(ms_poeOperandA, "CObjectExpression*", "Operand A", "1", 0x2205);
  MD_MEMBER(ms_poeOperandB, "CObjectExpression*", "Operand B", "2", 0x2205);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CAddObjectExpression, 2, "CBinaryObjectExpression", "?+?");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CSubstractObjectExpression, 1, "CBinaryObjectExpression", "?-?");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CMultiplyObjectExpression, 1, "CBinaryObjectExpression", "?*?");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CDivideObjectExpression, 1, "CBinaryObjectExpression", "?/?");
  MD_END_CLASS();
  // The empty suggestion name means that no extra identifier is declared for the negation.
  MAC_BEGIN_EXPRESSION(CNegObjectExpression, 1, "CObjectExpression", "");
  MD_MEMBER(ms_poeOperand, "CObjectExpression*", "Operand", "1", 0x2205);
  MD_END_CLASS();
  // This class and the next list their operands themselves, since they are declared directly under
  // CBoolMacroExpression and not under the base that the newer comparisons share.
  MAC_BEGIN_EXPRESSION(CObjectCompareBoolExpression, 1, "CBoolMacroExpression", "?==?");
  MD_MEMBER(ms_poeOperandA, "CObjectExpression*", "Operand A", "1", 0x2205);
  MD_MEMBER(ms_poeOperandB, "CObjectExpression*", "Operand B", "2", 0x2205);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CObjectDifferBoolExpression, 1, "CBoolMacroExpression", "?!=?");
  MD_MEMBER(ms_poeOperandA, "CObjectExpression*", "Operand A", "1", 0x2205);
  MD_MEMBER(ms_poeOperandB, "CObjectExpression*", "Operand B", "2", 0x2205);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CBinaryBoolMacroExpression, "CBinaryBoolMacroExpression", 1, "CBoolMacroExpression",
                 DTF_ABSTRACT);
  MD_MEMBER(ms_poeOperandA, "CObjectExpression*", "Operand A", "1", 0x2205);
  MD_MEMBER(ms_poeOperandB, "CObjectExpression*", "Operand B", "2", 0x2205);
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CIsEqualBoolExpression, 2, "CBinaryBoolMacroExpression", "?==?");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CNotEqualBoolExpression, 2, "CBinaryBoolMacroExpression", "?!=?");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CIsGreaterThanBoolExpression, 1, "CBinaryBoolMacroExpression", "?>?");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CIsLessThanBoolExpression, 1, "CBinaryBoolMacroExpression", "?<?");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CIsGreaterOrEqualThanBoolExpression, 1, "CBinaryBoolMacroExpression", "?>=?");
  MD_END_CLASS();
  MAC_BEGIN_EXPRESSION(CIsLessOrEqualThanBoolExpression, 2, "CBinaryBoolMacroExpression", "?<=?");
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
