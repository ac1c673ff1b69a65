// Animation events as the queue passes them: the event pass that fires the events of the
// newest list between two times and terminates active events whose animation stopped, and
// the counting functions.
#include <cmath>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Profile.h"
#include "models/AnimEvent.h"
#include "models/AnimHost.h"
#include "models/AnimQueue.h"
#include "models/AnimSet.h"

namespace DrovaneEngine {

namespace {

// One played animation of the pass with the states at both ends, lower frame first. The
// played animation's values are copied: an event's Execute may change the queue.
struct EventWork {
  ULONG ew_ulIdent = 0;
  ULONG ew_ulFlags = 0;
  IDENT ew_idAnimation;
  const CAnimation* ew_panAnimation = nullptr;
  // State at the lower-frame end of the window: the earlier time when playing forward, the later
  // time when playing in reverse.
  PlayedAnimState ew_pas1;
  PlayedAnimState ew_pas2;
};

// Number of the current pass, shared by all queues. A record whose aae_ulLastActive differs from
// it was not kept alive in this pass and gets terminated.
ULONG _ulEventPass = 0;
// Scratch list filled by aniEvaluateEvents and read by FireEvents; it is emptied before and after
// each pass.
CStaticStackArray<EventWork> _aewWork;

// Folds the three cases without events (no animation, no holder, empty holder) into one null
// result.
const CAnimEventHolder* HolderWithEvents(const CAnimation* pan) {
  if (pan == nullptr || pan->an_paehHolder == nullptr) return nullptr;
  return pan->an_paehHolder->aeh_caeEvents.Count() > 0 ? pan->an_paehHolder : nullptr;
}

// The event an active record fired, found again by animation name and index in the host.
CAnimEvent* FindEventAgain(const CAnimHost* pah, const ActiveAnimEvent& aae) {
  const CAnimation* pan = pah != nullptr ? aniFindAnimationInAnimHost(*pah, aae.aae_idAnimation) : nullptr;
  if (pan == nullptr || pan->an_paehHolder == nullptr) return nullptr;
  const CDynamicContainer<CAnimEvent>& cae = pan->an_paehHolder->aeh_caeEvents;
  // The set may have been replaced since the event fired, so the stored index can lie past the end
  // of the present list.
  if (aae.aae_iEventIndex < 0 || aae.aae_iEventIndex >= cae.Count()) return nullptr;
  return cae[aae.aae_iEventIndex];
}

// Ends the records that this pass did not stamp. It must run after the stamping in
// aniEvaluateEvents, or events of animations still playing would be terminated too.
void TerminateStale(CAnimQueueImp& aqi, const CAnimHost* pah, ULONG ulPass) {
  CStaticStackArray<ActiveAnimEvent>& aaae = aqi.aq_aaaeActiveEvents;
  // Runs backwards because a removal moves the last record into the gap. With records 0 to 3 and
  // record 1 stale, record 3 moves to slot 1; it was already checked, so going on to 0 misses
  // nothing.
  for (INDEX i = aaae.Count() - 1; i >= 0; i--) {
    if (i >= aaae.Count()) continue;  // a Terminate that discarded records
    // A copy, since the slot is overwritten or popped before Terminate uses the values.
    ActiveAnimEvent aae = aaae[i];
    if (aae.aae_ulLastActive == ulPass) continue;
    CAnimEvent* pae = aae.aae_paeEvent;
    if (pae == nullptr) {
      conTraceF("Trying to restore lost active anim event %1 from '%2' animation.\n", aae.aae_iEventIndex,
                strConvertIDToString(aae.aae_idAnimation));
      pae = FindEventAgain(pah, aae);
    } else if (aae.aae_ulSetEpoch != _ani_ulSetEpoch.load(std::memory_order_relaxed)) {
      // A set was replaced or removed since the event fired: its object may have gone with it.
      pae = FindEventAgain(pah, aae);
    }
    // Remove the record first, so that a Terminate that touches the queue sees it gone.
    if (i != aaae.Count() - 1) aaae[i] = aaae[aaae.Count() - 1];
    aaae.Pop();
    if (pae != nullptr) {
      pae->Terminate(aae.aae_paehHandler, aae.aae_ulEvent);
    } else {
      conErrorF("Can't find terminate active animation event %1 from '%2' animation.\n", aae.aae_iEventIndex,
                strConvertIDToString(aae.aae_idAnimation));
    }
  }
}

// Fires the events whose frame lies in each work entry's window from F1 to F2, and records those
// that stay active.
void FireEvents(CAnimQueue* paq, CAnimEventHandler* paeh, ULONG ulPass) {
  for (INDEX w = 0; w < _aewWork.Count(); w++) {
    const EventWork ew = _aewWork[w];
    const CAnimation& an = *ew.ew_panAnimation;
    const FLOAT fFirst = FLOAT(an.an_iFirstFrame);
    const FLOAT fLast = FLOAT(an.an_iLastFrame);
    const bool bReverse = (ew.ew_ulFlags & PAF_REVERSE) != 0;
    FLOAT F1 = ew.ew_pas1.pas_fFrame;
    FLOAT F2 = ew.ew_pas2.pas_fFrame;
    if (ew.ew_ulFlags & PAF_LOOPING) {
      // A negative time lies before the start, so that end is set to the frame where playback
      // begins: the first one forward, the last one in reverse.
      if (ew.ew_pas1.pas_fTime < 0.0f) F1 = bReverse ? fLast : fFirst;
      if (ew.ew_pas2.pas_fTime < 0.0f) F2 = bReverse ? fLast : fFirst;
      const FLOAT fLoop = fLast - fFirst + 1.0f;
      // Between the last frame and the next loop's first frame the window is moved back one loop.
      // With frames 0 to 9 the loop is 10 long, so 9.5 to 10.5 becomes -0.5 to 0.5 and an event at
      // frame 0 fires. An F2 that has already wrapped to 0.5 stays as it is.
      if (F1 > fLast) {
        F1 -= fLoop;
        if (F2 > fLast) F2 -= fLoop;
      }
    }
    bool bInFirstLoop = true;
    if (ew.ew_ulFlags & PAF_LOOPING) {
      // The end with the later time decides, and in reverse that is ew_pas1. A window that runs
      // past the first loop's length therefore already counts as outside the first loop.
      const PlayedAnimState& pasLater = bReverse ? ew.ew_pas1 : ew.ew_pas2;
      if (aniAnimationGetLength(an, TRUE) < pasLater.pas_fTime) bInFirstLoop = false;
    }
    const CAnimEventHolder* paeh0 = HolderWithEvents(&an);
    if (paeh0 == nullptr) continue;
    const CDynamicContainer<CAnimEvent>& cae = paeh0->aeh_caeEvents;
    for (INDEX k = 0; k < cae.Count(); k++) {
      CAnimEvent* pae = cae[k];
      if (pae == nullptr) continue;
      FLOAT f = pae->ae_fFrame;
      // Events placed outside the animation (or on no number at all) never fire.
      if (!(f >= fFirst && f <= fLast)) continue;
      // The window excludes its upper end, so an event on the last frame would be missed by a
      // window ending exactly there. With last frame 9 the event is tested at 8.9999 and fires for
      // 8 to 9.
      if (f == fLast) f = fLast - 0.0001f;
      // Half-open, so neighbouring windows do not fire an event twice: frame 4 belongs to 4 to 6
      // but not to 2 to 4. Equal ends fire nothing.
      if (!(F1 <= f && f < F2)) continue;
      if (!bInFirstLoop && (pae->ae_ulFlags & AEF_ONLY_FIRST_LOOP)) continue;
      // An event carrying both direction flags is rejected either way and does not fire.
      if (bReverse ? (pae->ae_ulFlags & AEF_ONLY_FORWARD) : (pae->ae_ulFlags & AEF_ONLY_REVERSE)) continue;
      CAnimQueueImp& aqi = *paq->aq_paqi;
      // The number is used up even when Execute returns zero; for an active event the same number
      // is handed to Terminate later.
      const ULONG ulEvent = aqi.aq_ulEventCounter++;
      if (pae->Execute(paeh, ulEvent, ew.ew_ulIdent)) {
        // The record is added only after Execute returns, and the array is reached through the
        // queue again because Execute may have changed it.
        ActiveAnimEvent& aae = paq->aq_paqi->aq_aaaeActiveEvents.Push();
        aae.aae_ulEvent = ulEvent;
        aae.aae_ulAnimation = ew.ew_ulIdent;
        aae.aae_ulLastActive = ulPass;
        aae.aae_paeEvent = pae;
        aae.aae_idAnimation = ew.ew_idAnimation;
        aae.aae_iEventIndex = k;
        aae.aae_paehHandler = paeh;
        aae.aae_ulSetEpoch = _ani_ulSetEpoch.load(std::memory_order_relaxed);
      }
    }
  }
}

}  // namespace

// Works in a fixed order: collect the newest list's animations and stamp their active records,
// terminate the unstamped records, then fire new events. Note that the later time comes first in
// the arguments.
void aniEvaluateEvents(CAnimQueue* paq, CAnimEventHandler* paeh, const Time& tmLater, const Time& tmEarlier) {
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) _prfStartProfile("aniEvaluateEvents", 0);
  if (paq == nullptr) {
    corLogGuardBreach();
  } else {
    const ULONG ulPass = ++_ulEventPass;
    const CAnimHost* pah = paq->GetAnimHost();
    CAnimQueueImp& aqi = *paq->aq_paqi;
    _aewWork.PopAll();
    // Without lists or a host nothing is stamped, so every active event is terminated below.
    if (aqi.aq_aplLists.Count() > 0 && pah != nullptr) {
      // Only the last list counts: animations in older lists fire nothing, and their active events
      // end in this pass.
      const PlayedListImp& pli = aqi.aq_aplLists[aqi.aq_aplLists.Count() - 1];
      for (INDEX i = 0; i < pli.pli_apaPlayedAnims.Count(); i++) {
        const PlayedAnimImp& pai = pli.pli_apaPlayedAnims[i];
        const CAnimation* pan = aniFindAnimationInAnimHost(*pah, pai.pai_idAnimation);
        if (HolderWithEvents(pan) == nullptr) continue;
        EventWork& ew = _aewWork.Push();
        ew.ew_ulIdent = pai.pai_ulIdent;
        ew.ew_ulFlags = pai.pai_ulFlags;
        ew.ew_idAnimation = pai.pai_idAnimation;
        ew.ew_panAnimation = pan;
        const bool bReverse = (pai.pai_ulFlags & PAF_REVERSE) != 0;
        // In reverse the times are swapped to keep the lower frame first: going from frame 6 down
        // to 4 gives ew_pas1 at 4 and ew_pas2 at 6.
        aniCalcPlayedAnimState(ew.ew_pas1, bReverse ? tmLater : tmEarlier, pli, pai, *pan);
        aniCalcPlayedAnimState(ew.ew_pas2, bReverse ? tmEarlier : tmLater, pli, pai, *pan);
        // At zero strength the records stay unstamped, so their events terminate although the
        // animation is still in the list.
        if (ew.ew_pas2.pas_fStrength > 0.0f) {
          CStaticStackArray<ActiveAnimEvent>& aaae = aqi.aq_aaaeActiveEvents;
          for (INDEX a = 0; a < aaae.Count(); a++) {
            if (aaae[a].aae_ulAnimation == pai.pai_ulIdent) aaae[a].aae_ulLastActive = ulPass;
          }
        }
      }
    }
    TerminateStale(aqi, pah, ulPass);
    FireEvents(paq, paeh, ulPass);
    _aewWork.PopAll();
  }
  if (bProfile && prf_bShowProfiler) _prfStopProfile();
}

// Returns the first event in stored order whose data type is exactly pdt; an event of a class
// derived from it does not match.
CAnimEvent* aniFindAnimEvent(const CAnimation* pan, CDataType* pdt) {
  if (pan == nullptr || pan->an_paehHolder == nullptr) return nullptr;
  const CDynamicContainer<CAnimEvent>& cae = pan->an_paehHolder->aeh_caeEvents;
  for (INDEX i = 0; i < cae.Count(); i++) {
    if (cae[i] != nullptr && cae[i]->mdGetDataType() == pdt) return cae[i];
  }
  return nullptr;
}

// Null entries in the holder are counted as well; an animation the host does not know counts as 0.
static SLONG CountEventsOf(const CAnimHost& ah, IDENT idAnimation) {
  const CAnimation* pan = aniFindAnimationInAnimHost(ah, idAnimation);
  if (pan == nullptr || pan->an_paehHolder == nullptr) return 0;
  return pan->an_paehHolder->aeh_caeEvents.Count();
}

// Sums over all lists, not just the newest, so an animation played twice contributes its events
// twice.
SLONG aniCountEvents(const CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  const CAnimHost* pah = paq->FindAnimHost();
  if (pah == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  SLONG ct = 0;
  const CStaticStackArray<PlayedListImp>& apl = paq->aq_paqi->aq_aplLists;
  for (INDEX l = 0; l < apl.Count(); l++) {
    const CStaticStackArray<PlayedAnimImp>& apa = apl[l].pli_apaPlayedAnims;
    for (INDEX a = 0; a < apa.Count(); a++) ct += CountEventsOf(*pah, apa[a].pai_idAnimation);
  }
  return ct;
}

// The played animation of a handle, or null (no message).
static const PlayedAnimImp* FindPlayedAnim(const PlayedAnim& pa) {
  const CStaticStackArray<PlayedListImp>& apl = pa.pa_paq->aq_paqi->aq_aplLists;
  // Searches from the newest list back and stops at the first list with the handle's ident,
  // whether or not the animation is in it.
  for (INDEX l = apl.Count() - 1; l >= 0; l--) {
    if (apl[l].pli_ulIdent != pa.pa_ulList) continue;
    const CStaticStackArray<PlayedAnimImp>& apa = apl[l].pli_apaPlayedAnims;
    for (INDEX a = apa.Count() - 1; a >= 0; a--) {
      if (apa[a].pai_ulIdent == pa.pa_ulAnim) return &apa[a];
    }
    return nullptr;
  }
  return nullptr;
}

SLONG aniCountEvents(const PlayedAnim* ppa) {
  // IsValid has to come first, because FindPlayedAnim goes through the handle's queue pointer
  // without testing it.
  const PlayedAnimImp* pai = ppa != nullptr && ppa->IsValid() ? FindPlayedAnim(*ppa) : nullptr;
  if (pai == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  const CAnimHost* pah = ppa->pa_paq->GetAnimHost();
  if (pah == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return CountEventsOf(*pah, pai->pai_idAnimation);
}

SLONG aniCountActiveEvents(const CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return paq->aq_paqi->aq_aaaeActiveEvents.Count();
}

SLONG aniCountActiveEvents(const PlayedAnim* ppa) {
  if (ppa == nullptr || !ppa->IsValid()) {
    corLogGuardBreach();
    return 0;
  }
  if (ppa->pa_paq == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  SLONG ct = 0;
  const CStaticStackArray<ActiveAnimEvent>& aaae = ppa->pa_paq->aq_paqi->aq_aaaeActiveEvents;
  // Matches records by the animation's ident alone, without looking the animation up in the lists.
  for (INDEX i = 0; i < aaae.Count(); i++) ct += aaae[i].aae_ulAnimation == ppa->pa_ulAnim ? 1 : 0;
  return ct;
}

// Drops the records without calling Terminate on their events. The event counter is left alone, so
// later events continue the numbering.
void aniDiscardActiveEvents(CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  paq->aq_paqi->aq_aaaeActiveEvents.PopAll();
}

}  // namespace DrovaneEngine
