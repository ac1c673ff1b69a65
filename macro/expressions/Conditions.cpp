// The time, counter, once and every conditions and the event condition: their state per thread,
// their syntax after the keyword, and their printing.
#include "macro/expressions/Conditions.h"

#include <cmath>
#include <limits>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "macro/expressions/ValueExpressions.h"
#include "macro/interpreter/MacroEvents.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/parser/ExpressionParser.h"
#include "macro/parser/MacroParser.h"
#include "startup/VariantList.h"

namespace DrovaneEngine {

// ---- Conversions ----

INDEX macFloatToIndex(FLOAT f) {
  // Tested first, because a NaN would fail both range tests below and reach the cast, whose result
  // is then undefined.
  if (std::isnan(f)) return 0;
  // The constant rounds to 2147483648 as a FLOAT, so this catches everything from 2^31 up. The
  // next smaller FLOAT, 2147483520, still fits and is cast.
  if (f >= 2147483647.0f) return 2147483647;
  if (f <= -2147483648.0f) return INDEX(-2147483647 - 1);
  // The cast truncates towards zero: -2.7 gives -2.
  return INDEX(f);
}

// Anything but a FLOAT or an INDEX gives FALSE and leaves sqTicks unset, so a caller must not read
// it then.
BOOL macPeriodToTicks(const CVariant& vntPeriod, SQUAD& sqTicks) {
  if (vntIsFloat(vntPeriod)) {
    sqTicks = Time::FromSeconds(vntVariantToFLOAT(vntPeriod)).value;
    return TRUE;
  }
  if (vntIsIndex(vntPeriod)) {
    // Whole seconds: exact, and within range for every INDEX.
    sqTicks = SQUAD(vntVariantToINDEX(vntPeriod)) * 4294967296LL;
    return TRUE;
  }
  return FALSE;
}

namespace {

// start + ticks, saturated: a period of 1e30 seconds never elapses instead of wrapping.
Time AddSaturated(Time tm, SQUAD sqTicks) {
  constexpr SQUAD sqMax = std::numeric_limits<SQUAD>::max();
  constexpr SQUAD sqMin = std::numeric_limits<SQUAD>::min();
  // The limit is moved to the other side so that the test itself cannot overflow. With tm.value 5
  // and sqTicks two below the maximum, the difference is 2, and 5 > 2 selects the maximum.
  if (sqTicks > 0 && tm.value > sqMax - sqTicks) return Time{sqMax};
  if (sqTicks < 0 && tm.value < sqMin - sqTicks) return Time{sqMin};
  return Time{tm.value + sqTicks};
}

// Turns a lexer failure inside a node's own syntax into a parse error.
template <class F>
void CompileGuarded(F fn) {
  try {
    fn();
  } catch (const CMacroException&) {
    throw;
  } catch (const CSimpleException& ex) {
    mpaThrowError(ex.GetDescription(), 0);
  }
}

// The instance may be made by this very call, which is how a condition's state begins. The cast is
// unchecked, so T must be the instance type that belongs to pme; a null result is left to the
// caller.
template <class T>
T* InstanceOf(CMacroExpression* pme) {
  BOOL bCreated;
  return static_cast<T*>(macGetExpressionInstance(pme, bCreated));
}

}  // namespace

// ---- Time ----

CTimeMacroExpression::CTimeMacroExpression(FLOAT fPeriod) : CTimeMacroExpression() {
  me_poePeriodValue = macNewNode<CFloatConstObjectExpression>(fPeriod);
  me_ctHeight = 2;
}

CTimeMacroExpression::~CTimeMacroExpression() { macDeleteObject(me_poePeriodValue); }

// The period runs from the making of the instance, in IsFulfilled at the latest. After Reset has
// deleted it, the next IsFulfilled starts a new period.
CTimeMacroExpressionInstance::CTimeMacroExpressionInstance() : mei_tmStartTime(macGetSimulationTime()) {}

BOOL CTimeMacroExpression::IsFulfilled() {
  if (me_poePeriodValue == nullptr) return FALSE;
  // Fetched before the period is looked at, so the time already runs while the period's value is
  // not yet a number.
  CTimeMacroExpressionInstance* pi = InstanceOf<CTimeMacroExpressionInstance>(this);
  if (pi == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  // Every step of every waiting thread asks: a constant period is read where it is.
  SQUAD sqTicks;
  const CVariant* pvntPeriod = me_poePeriodValue->GetConstantValue();
  if (pvntPeriod != nullptr) {
    if (!macPeriodToTicks(*pvntPeriod, sqTicks)) return FALSE;
  } else {
    // Evaluated anew on each call against the same start time, so a change takes effect during the
    // wait: started at 10 s, a period lowered from 5 to 2 seconds is over after 12 s.
    CVariant vntPeriod;
    me_poePeriodValue->Evaluate(vntPeriod);
    if (!macPeriodToTicks(vntPeriod, sqTicks)) return FALSE;
  }
  if (pi->mei_bAlreadyFulfilled) return FALSE;
  // Strictly later: a period of 2 seconds begun at 10 s is not over at exactly 12 s, and one of 0
  // seconds is not over at the instant it began. For the same reason a saturated end time is never
  // passed.
  if (macGetSimulationTime() > AddSaturated(pi->mei_tmStartTime, sqTicks)) {
    pi->mei_bAlreadyFulfilled = TRUE;
    return TRUE;
  }
  return FALSE;
}

void CTimeMacroExpression::Reset() { macDeleteExpressionInstance(this); }

void CTimeMacroExpression::GetCode(CMacroSource& msrc) {
  // The marker spans the whole condition, from any opening parenthesis to the word "sec".
  CBoolExpressionSourceMarker* pbesm = new CBoolExpressionSourceMarker;
  msrc.SetMarkerStart(pbesm);
  if (me_poePeriodValue != nullptr) {
    // A "sec" makes a period of the operand right before it, at any depth: a period made of
    // more than one operand goes in parentheses.
    if (macGetPrintPrecedence(me_poePeriodValue) < 10000) {
      msrc.AddCode("(");
      me_poePeriodValue->GetCode(msrc);
      msrc.AddCode(")");
    } else {
      me_poePeriodValue->GetCode(msrc);
    }
  } else {
    msrc.AddCode("?");
  }
  msrc.AddCode(" sec");
  msrc.SetMarkerEnd(pbesm);
  msrc.AddMarker(pbesm);
}

void CTimeMacroExpression::mdPostRead() {
  // A period expression that was read takes precedence. Otherwise the plain number me_fWaitPeriod
  // becomes a constant node, so the other methods need only deal with the expression.
  if (me_poePeriodValue == nullptr)
    me_poePeriodValue = macNewNode<CFloatConstObjectExpression>(me_fWaitPeriod);
}

// ---- Counter, once, every ----

CGuardedBoolMacroExpression::~CGuardedBoolMacroExpression() { macDeleteObject(me_pbmeCondition); }

void CGuardedBoolMacroExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  if (me_pbmeCondition != nullptr) me_pbmeCondition->CollectVariables(aidVars);
}

void CGuardedBoolMacroExpression::AssignChildrenIDs() {
  if (me_pbmeCondition != nullptr) me_pbmeCondition->AssignID();
}

void CGuardedBoolMacroExpression::Compile_t() {
  CompileGuarded([&] {
    mpaNextToken();
    // The old operand is deleted and its pointer cleared before parsing starts. Parsing can throw,
    // and a stale pointer would then be deleted a second time by the destructor.
    macDeleteObject(me_pbmeCondition);
    me_pbmeCondition = nullptr;
    mpaCheckBoolExpression(me_pbmeCondition, mpaParseExpression(me_iPrecedence), this);
  });
}

// Passing this on lets an event condition below a counter, once or every register its waits.
void CGuardedBoolMacroExpression::Activate() {
  if (me_pbmeCondition != nullptr) me_pbmeCondition->Activate();
}

// Only the operand is told. A count or a once flag of this node lives on until Reset.
void CGuardedBoolMacroExpression::Deactivate() {
  if (me_pbmeCondition != nullptr) me_pbmeCondition->Deactivate();
}

void CCounterMacroExpression::Compile_t() {
  CGuardedBoolMacroExpression::Compile_t();
  // The constant's parser advances past the operand's last token itself.
  mpaRollback(1);
}

BOOL CCounterMacroExpression::IsFulfilled() {
  CCounterMacroExpressionInstance* pi = InstanceOf<CCounterMacroExpressionInstance>(this);
  if (pi == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  if (me_pbmeCondition == nullptr || !me_pbmeCondition->IsFulfilled()) return FALSE;
  // Lets the operand be fulfilled again for the next occurrence; a time condition, for example,
  // would otherwise stay spent after its first success.
  me_pbmeCondition->Reset();
  // Past the count it stays unequal; the count stops at the largest INDEX rather than wrap.
  if (pi->mei_ctTimesOccured < 2147483647) pi->mei_ctTimesOccured++;
  // True only on the call that reaches the count: "3 times" answers FALSE, FALSE, TRUE for the
  // first three occurrences and FALSE from then on. A count of 0 or less is never met, since at
  // least one occurrence is counted before the comparison.
  return pi->mei_ctTimesOccured == me_ctCountTo;
}

// Drops the count alone; the operand keeps its state.
void CCounterMacroExpression::Reset() { macDeleteExpressionInstance(this); }

void CCounterMacroExpression::GetCode(CMacroSource& msrc) {
  macPrintMarked<CBoolExpressionSourceMarker>(msrc, strPrintF("%1 times ", me_ctCountTo));
  macPrintBoolOperand(msrc, me_pbmeCondition);
}

BOOL COnceMacroExpression::IsFulfilled() {
  COnceMacroExpressionInstance* pi = InstanceOf<COnceMacroExpressionInstance>(this);
  if (pi == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  // After the first success the operand is no longer asked.
  if (pi->mei_bHasOccured != 0) return FALSE;
  if (me_pbmeCondition == nullptr || !me_pbmeCondition->IsFulfilled()) return FALSE;
  pi->mei_bHasOccured = 1;
  return TRUE;
}

void COnceMacroExpression::Reset() { macDeleteExpressionInstance(this); }

void COnceMacroExpression::GetCode(CMacroSource& msrc) {
  macPrintMarked<CBoolExpressionSourceMarker>(msrc, "once ");
  macPrintBoolOperand(msrc, me_pbmeCondition);
}

BOOL CEveryMacroExpression::IsFulfilled() {
  if (me_pbmeCondition == nullptr || !me_pbmeCondition->IsFulfilled()) return FALSE;
  // Resetting the operand starts its next round, but a time condition begins that round only when
  // it is next asked. Asked every 0.5 s from 0, "every 2 sec" is fulfilled at 2.5 s, starts again
  // at 3 s and is fulfilled at 5.5 s.
  me_pbmeCondition->Reset();
  return TRUE;
}

void CEveryMacroExpression::Reset() {
  if (me_pbmeCondition != nullptr) me_pbmeCondition->Reset();
}

void CEveryMacroExpression::GetCode(CMacroSource& msrc) {
  macPrintMarked<CBoolExpressionSourceMarker>(msrc, "every ");
  macPrintBoolOperand(msrc, me_pbmeCondition);
}

// ---- Events ----

CSingleEvent::CSingleEvent(CSingleEvent&& se) noexcept
    : se_poeObject(se.se_poeObject), se_idEvent(se.se_idEvent) {
  // The object expression has one owner. Without this both destructors would delete it.
  se.se_poeObject = nullptr;
}

CSingleEvent& CSingleEvent::operator=(CSingleEvent&& se) noexcept {
  // Assigning an entry to itself would otherwise delete the very object it is about to keep.
  if (this != &se) {
    macDeleteObject(se_poeObject);
    se_poeObject = se.se_poeObject;
    se_idEvent = se.se_idEvent;
    se.se_poeObject = nullptr;
  }
  return *this;
}

CSingleEvent::~CSingleEvent() { macDeleteObject(se_poeObject); }

CEventBoolExpression::CEventBoolExpression() {
  me_iPrecedence = 5000;
  ebe_aseEvents.SetAllocationStep(16);
}

CEventBoolExpression::~CEventBoolExpression() {
  macDeleteObject(ebe_poeObject);
  ebe_poeObject = nullptr;
  ebe_aseEvents.Clear();
}

void CEventBoolExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  if (ebe_poeObject != nullptr) ebe_poeObject->CollectVariables(aidVars);
  for (INDEX i = 0; i < ebe_aseEvents.Count(); i++) {
    if (ebe_aseEvents[i].se_poeObject != nullptr) ebe_aseEvents[i].se_poeObject->CollectVariables(aidVars);
  }
}

void CEventBoolExpression::Compile_t() {
  CompileGuarded([&] {
    if (!mpaIsNextToken(TID_MOP_BR_ROUND_OPEN)) {
      mpaThrowError("'(' expected et the begining of event list.", mpaGetCurrentLine());
    }
    for (;;) {
      // Owns the parsed object until release() below, so that an error thrown in between still
      // frees it.
      CMacroNodePtr<CMacroExpression> pmeObject(mpaParseObject(FALSE));
      IDENT idEvent;
      // For an error node the part after the object is not parsed. The event then keeps an empty
      // name, as it does for "?", and Activate passes over it.
      if (pmeObject == nullptr || !pmeObject->IsError()) {
        if (!mpaIsNextToken(TID_MOP_DOT)) {
          pmeObject.reset();
          mpaThrowError("'.' expected after object name.", mpaGetCurrentLine());
        }
        CToken* ptok = mpaNextToken();
        if (ptok->tk_iKind == TOKEN_IDENTIFIER) {
          CEventSourceMarker* pesm = new CEventSourceMarker;
          mpaSetMarkerSpan(pesm, *ptok);
          if (pmeObject != nullptr) {
            pesm->SetObjectDataType(static_cast<CObjectExpression*>(pmeObject.get())->GetObjectDataType());
          }
          mpaAddMarker(pesm);
          idEvent = strConvertStringToID(ptok->tk_strText.c_str());
          mpaNextToken();
        } else if (ptok->tk_iKind == TID_MOP_QUESTION) {
          // The placeholder that a missing name prints as.
          mpaNextToken();
        }
      }
      // The entry is added first so that the object can be stored straight into it. From then on
      // the list owns the object.
      CSingleEvent& se = ebe_aseEvents.Push();
      mpaCheckObjectExpression(se.se_poeObject, pmeObject.release(), this);
      se.se_idEvent = idEvent;
      CToken* ptok = mpaGetCurrentToken();
      if (ptok->tk_iKind == TID_MOP_COMMA) continue;
      if (ptok->tk_iKind == TID_MOP_BR_ROUND_CLOSED) {
        mpaNextToken();
        break;
      }
      mpaThrowError("comma or ')' expected in event list.", mpaGetCurrentLine());
    }
  });
}

void CEventBoolExpression::Activate() {
  CEventBoolExpressionInstance* pi = InstanceOf<CEventBoolExpressionInstance>(this);
  if (pi == nullptr) {
    corLogGuardBreach();
    return;
  }
  static CDataType* _pdtObject = nullptr;
  if (_pdtObject == nullptr) _pdtObject = mdFindByName("CObject");
  CDataType* pdtObject = _pdtObject;
  // Adds one wait, or none when the handle has no type, is not a CObject or its object is gone.
  // Each call appends, so activating twice without deleting the instance in between would register
  // every wait twice.
  auto addWait = [&](const CMetaHandle& mh, IDENT idEvent) {
    if (mh.mh_pdtType == nullptr || !mdIsDerivedFrom(mh.mh_pdtType, pdtObject)) return;
    CObject* pob = static_cast<CObject*>(hvHandleToPointer(mh.mh_hHandle));
    if (pob == nullptr) return;
    CEBEArrayMemberFulfillment& amf = pi->ebei_cArrrayMemberFulfillment.Push();
    amf.amf_idEvent = idEvent;
    amf.amf_hobObject = Handle<CObject>(pob);
    amf.amf_bFulfilled = FALSE;
    // The number is kept because the instance's destructor needs it to withdraw exactly this
    // registration.
    amf.amf_ulEventID = ULONG(macRegisterThreadEvent(pob, mac_pmtCurrentThread, idEvent));
  };
  for (INDEX i = 0; i < ebe_aseEvents.Count(); i++) {
    const IDENT idEvent = ebe_aseEvents[i].se_idEvent;
    if (!idEvent.IsValid()) continue;
    CVariant vnt;
    // Objects are worked out at activation only; a variable that changes later has no effect until
    // Reset. An array of handles yields one wait per living member, so "event all" then needs the
    // event from each of them.
    macEvaluateObjectExpression(ebe_aseEvents[i].se_poeObject, vnt);
    if (vntIsMetaHandle(vnt)) {
      addWait(vntVariantToHandle(vnt), idEvent);
    } else if (vntIsMetaHandleArray(vnt)) {
      const INDEX ct = vntGetMembersCount(vnt);
      for (INDEX iMember = 0; iMember < ct; iMember++) addWait(vntGetMetaHandleMember(vnt, iMember), idEvent);
    }
  }
}

BOOL CEventBoolExpression::IsFulfilled() {
  CEventBoolExpressionInstance* pi = InstanceOf<CEventBoolExpressionInstance>(this);
  if (pi == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  if (pi->ebei_bWasFulfilled) return FALSE;
  CStaticStackArray<CEBEArrayMemberFulfillment>& aamf = pi->ebei_cArrrayMemberFulfillment;
  for (INDEX i = 0; i < aamf.Count(); i++) {
    CEBEArrayMemberFulfillment& amf = aamf[i];
    CObject* pob = amf.amf_hobObject.Get();
    // The null test comes first, so that a vanished object does not match an event that has no
    // sender.
    if (pob == nullptr || pob != mac_pobCurrentEventSender || amf.amf_idEvent != mac_idCurrentEvent) continue;
    if (ebe_eetType != EET_ALL) {
      pi->ebei_bWasFulfilled = TRUE;
      return TRUE;
    }
    // The flags last from call to call: with "event all" over two objects, the first event marks
    // one entry, and a later event from the other completes the set.
    amf.amf_bFulfilled = TRUE;
  }
  // Without this test the loop below would find nothing unfulfilled in an empty list and report
  // success.
  if (aamf.Count() == 0) return FALSE;
  for (INDEX i = 0; i < aamf.Count(); i++) {
    if (!aamf[i].amf_bFulfilled) return FALSE;
  }
  pi->ebei_bWasFulfilled = TRUE;
  return TRUE;
}

void CEventBoolExpression::Reset() {
  // The deletion has to come first: it withdraws the old waits, after which Activate makes a new
  // instance and evaluates the objects afresh. In the other order the new waits would be lost.
  macDeleteExpressionInstance(this);
  Activate();
}

void CEventBoolExpression::Deactivate() { macDeleteExpressionInstance(this); }

CEventBoolExpressionInstance::~CEventBoolExpressionInstance() {
  // Withdraws what Activate registered. Both use mac_pmtCurrentThread, so the instance has to be
  // deleted while the thread that activated it is the current one.
  for (INDEX i = 0; i < ebei_cArrrayMemberFulfillment.Count(); i++) {
    const CEBEArrayMemberFulfillment& amf = ebei_cArrrayMemberFulfillment[i];
    macUnregisterThreadEvent(mac_pmtCurrentThread, amf.amf_idEvent, INDEX(amf.amf_ulEventID));
  }
  ebei_cArrrayMemberFulfillment.Clear();
}

void CEventBoolExpression::GetCode(CMacroSource& msrc) {
  const char* strKeyword = ebe_eetType == EET_ALL   ? "event all"
                           : ebe_eetType == EET_ANY ? "event any"
                                                    : "event";
  macPrintMarked<CBoolExpressionSourceMarker>(msrc, strKeyword);
  msrc.AddCode("(");
  for (INDEX i = 0; i < ebe_aseEvents.Count(); i++) {
    if (i > 0) msrc.AddCode(", ");
    const CSingleEvent& se = ebe_aseEvents[i];
    CDataType* pdtObject = nullptr;
    if (se.se_poeObject != nullptr) {
      se.se_poeObject->GetCode(msrc);
      pdtObject = se.se_poeObject->GetObjectDataType();
    } else {
      macPrintObjectPlaceholder(msrc);
    }
    msrc.AddCode(".");
    // An unnamed event prints as "?", which Compile_t accepts in place of a name.
    CEventSourceMarker* pesm = macPrintMarked<CEventSourceMarker>(
        msrc, se.se_idEvent.IsValid() ? CString(strConvertIDToString(se.se_idEvent)) : CString("?"));
    pesm->SetObjectDataType(pdtObject);
  }
  msrc.AddCode(")");
}

void CEventBoolExpression::mdPostRead() {
  if (ebe_bWaitForAll) {
    ebe_eetType = EET_ALL;
    ebe_bWaitForAll = FALSE;
  }
  // A single object and name become the list's first entry, which takes over the object. If the
  // list already has entries it wins, and the single object is deleted below.
  if (ebe_aseEvents.Count() == 0 && (ebe_poeObject != nullptr || ebe_idEvent.IsValid())) {
    CSingleEvent& se = ebe_aseEvents.Push();
    se.se_poeObject = ebe_poeObject;
    se.se_idEvent = ebe_idEvent;
    ebe_poeObject = nullptr;
  }
  if (ebe_poeObject != nullptr) {
    macDeleteObject(ebe_poeObject);
    ebe_poeObject = nullptr;
  }
  ebe_idEvent = IDENT();
}

}  // namespace DrovaneEngine
