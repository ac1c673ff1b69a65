// Conditions over time and events: a period of simulation time, counting fulfilments, once,
// every, and waiting for events that objects send. Their state per thread lives in instances.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "macro/expressions/MacroExpressions.h"

namespace DrovaneEngine {

// ---- Time and counting ----

class CTimeMacroExpression : public CBoolMacroExpression {
  MD_DECLARE_CLASS(CTimeMacroExpression)
 public:
  FLOAT me_fWaitPeriod = 1.0f;                     // the period of stored version 1 only
  CObjectExpression* me_poePeriodValue = nullptr;  // owned; seconds (FLOAT or INDEX)

  CTimeMacroExpression() { me_iPrecedence = 4000; }
  explicit CTimeMacroExpression(FLOAT fPeriod);  // the period as a float constant
  ~CTimeMacroExpression() override;
  CString mdGetName() { return CString("Time"); }
  CString GetCodeTemplate() override { return CString("^? sec"); }
  BOOL QueryFlag() override { return FALSE; }
  // TRUE at the first evaluation later than the period after the thread first evaluated it.
  BOOL IsFulfilled() override;
  void Reset() override;  // the clock starts again at the next evaluation
  void GetCode(CMacroSource& msrc) override;
  // Version-1 data: the fixed period becomes a float constant.
  void mdPostRead();
};

class CTimeMacroExpressionInstance : public CMacroExpressionInstance {
  MD_DECLARE_CLASS(CTimeMacroExpressionInstance)
 public:
  Time mei_tmStartTime;  // simulation time of the first evaluation
  BOOL mei_bAlreadyFulfilled = FALSE;

  CTimeMacroExpressionInstance();
};

// The common shape of counter, once and every: one condition read after the keyword.
class CGuardedBoolMacroExpression : public CBoolMacroExpression {
 public:
  CBoolMacroExpression* me_pbmeCondition = nullptr;  // owned; null when missing

  CGuardedBoolMacroExpression() { me_iPrecedence = 5000; }
  ~CGuardedBoolMacroExpression() override;
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void AssignChildrenIDs() override;
  // Reads the condition with the node's own precedence as the minimum.
  void Compile_t() override;
  void Activate() override;
  void Deactivate() override;
};

class CCounterMacroExpression : public CGuardedBoolMacroExpression {
  MD_DECLARE_CLASS(CCounterMacroExpression)
 public:
  INDEX me_ctCountTo = 1;

  CCounterMacroExpression() = default;
  explicit CCounterMacroExpression(INDEX ctCountTo) : me_ctCountTo(ctCountTo) {}
  CString mdGetName() { return CString("N times"); }
  CString GetCodeTemplate() override { return CString("^? times ?"); }
  void Compile_t() override;  // and steps back one token, for the constant's parser
  // TRUE at the fulfilment that makes the count equal me_ctCountTo.
  BOOL IsFulfilled() override;
  void Reset() override;
  void GetCode(CMacroSource& msrc) override;
};

class CCounterMacroExpressionInstance : public CMacroExpressionInstance {
  MD_DECLARE_CLASS(CCounterMacroExpressionInstance)
 public:
  INDEX mei_ctTimesOccured = 0;
};

class COnceMacroExpression : public CGuardedBoolMacroExpression {
  MD_DECLARE_CLASS(COnceMacroExpression)
 public:
  CString mdGetName() { return CString("once"); }
  CString GetCodeTemplate() override { return CString("once ^?"); }
  BOOL IsFulfilled() override;
  void Reset() override;
  void GetCode(CMacroSource& msrc) override;
};

class COnceMacroExpressionInstance : public CMacroExpressionInstance {
  MD_DECLARE_CLASS(COnceMacroExpressionInstance)
 public:
  INDEX mei_bHasOccured = 0;  // a flag
};

class CEveryMacroExpression : public CGuardedBoolMacroExpression {
  MD_DECLARE_CLASS(CEveryMacroExpression)
 public:
  CString mdGetName() { return CString("Every"); }
  CString GetCodeTemplate() override { return CString("every ^?"); }
  BOOL IsFulfilled() override;  // resets its condition at each fulfilment
  void Reset() override;
  void GetCode(CMacroSource& msrc) override;
};

// Seconds of a period value as ticks of Time: a FLOAT as the float product with 2^32, an INDEX
// as exactly that many seconds; FALSE for any other value. The conversion saturates.
BOOL macPeriodToTicks(const CVariant& vntPeriod, SQUAD& sqTicks);
// A FLOAT as an INDEX, truncated toward zero and saturated (NaN gives 0).
INDEX macFloatToIndex(FLOAT f);

// ---- Events ----

enum EEventExpressionType : SLONG {
  EET_PLAIN = 0,  // fulfilled by the first matching event
  EET_ANY = 1,    // likewise
  EET_ALL = 2,    // fulfilled when every (object, event) pair has occurred
};

// One entry of an event list: the sender (a handle or an array of handles at run time) and the
// event's name.
class CSingleEvent {
  MD_DECLARE_CLASS(CSingleEvent)
 public:
  CObjectExpression* se_poeObject = nullptr;  // owned
  IDENT se_idEvent;                           // invalid when missing

  CSingleEvent() = default;
  CSingleEvent(const CSingleEvent& se) = delete;
  CSingleEvent& operator=(const CSingleEvent& se) = delete;
  // The list moves its entries when it grows: the object expression goes with the entry.
  CSingleEvent(CSingleEvent&& se) noexcept;
  CSingleEvent& operator=(CSingleEvent&& se) noexcept;
  ~CSingleEvent();
};

class CEventBoolExpression : public CBoolMacroExpression {
  MD_DECLARE_CLASS(CEventBoolExpression)
 public:
  // The single-event form of stored versions 1 and 2; empty after the post-read.
  CObjectExpression* ebe_poeObject = nullptr;  // owned
  IDENT ebe_idEvent;
  BOOL ebe_bWaitForAll = FALSE;
  EEventExpressionType ebe_eetType = EET_PLAIN;
  CStaticStackArray<CSingleEvent> ebe_aseEvents;

  CEventBoolExpression();
  ~CEventBoolExpression() override;
  CString mdGetName() { return CString("Event"); }
  CString GetCodeTemplate() override { return CString("event ^?.?"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void Compile_t() override;  // the event list
  // Registers one wait per live sender; groups are expanded now.
  void Activate() override;
  // Compares the event being delivered with the waits.
  BOOL IsFulfilled() override;
  void Reset() override;       // waits anew for the senders as they are now
  void Deactivate() override;  // drops the waits
  void GetCode(CMacroSource& msrc) override;
  void mdPostRead();
};

// One registered wait of a thread's event condition.
class CEBEArrayMemberFulfillment {
  MD_DECLARE_CLASS(CEBEArrayMemberFulfillment)
 public:
  IDENT amf_idEvent;
  Handle<CObject> amf_hobObject;
  BOOL amf_bFulfilled = FALSE;  // the pair has occurred (all)
  ULONG amf_ulEventID = 0;      // the registration's number; -1 when it failed
};

class CEventBoolExpressionInstance : public CMacroExpressionInstance {
  MD_DECLARE_CLASS(CEventBoolExpressionInstance)
 public:
  CStaticStackArray<CEBEArrayMemberFulfillment> ebei_cArrrayMemberFulfillment;
  BOOL ebei_bWasFulfilled = FALSE;

  CEventBoolExpressionInstance() { ebei_cArrrayMemberFulfillment.SetAllocationStep(16); }
  // Unregisters every wait for the running thread.
  ~CEventBoolExpressionInstance() override;
};

}  // namespace DrovaneEngine
