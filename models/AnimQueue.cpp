// Animation queues: the clock, the timing rule, the queue, list and played-animation
// operations with their handles, and the declarations.
#include "models/AnimQueue.h"

#include <cmath>
#include <utility>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "models/AnimHost.h"
#include "models/AnimSet.h"
#include "models/EvaluationQuery.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"
#include "world/simulation/AnimationClock.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// ---- The clock ----

void aniSetTime(const Time& tm) { _tmCurrentTime = tm; }
// Puts the clock back to zero without touching any queue, so start times already stored may then
// lie in the future and give negative elapsed seconds.
void aniResetTime() { _tmCurrentTime = Time{0}; }

// The simulation step and entity creation set the clock through the world's hook.
namespace {
// Constructing the object installs the hook as a plain function pointer, which a lambda without
// captures converts to, so the simulation can set this clock without calling into this module by
// name.
struct CAnimationClockFill {
  CAnimationClockFill() {
    sim_pfnSetAnimationTime = [](Time tm) { aniSetTime(tm); };
  }
};
const CAnimationClockFill _acfFill;
}  // namespace

// The subtraction is done on whole ticks and the division in double, so precision is lost only in
// the final narrowing to FLOAT. A difference of 2147483648 ticks gives 0.5 seconds; a start later
// than now gives a negative result.
FLOAT aniSecondsBetween(const Time& tmStart, const Time& tmNow) {
  return FLOAT(DOUBLE((tmNow - tmStart).value) / 4294967296.0);
}

// 1 / speed, with 0 for a speed of 0 so that no infinity enters the timing rule.
static FLOAT OneOverSpeed(FLOAT fSpeed) { return fSpeed == 0.0f ? 0.0f : 1.0f / fSpeed; }

// ---- The queue object ----

CAnimQueue::CAnimQueue() : aq_paqi(new CAnimQueueImp) {}
// The implementation must exist before the assignment runs, because the assignment copies into it
// and never allocates one.
CAnimQueue::CAnimQueue(const CAnimQueue& aq) : aq_paqi(new CAnimQueueImp) { *this = aq; }

// Copies the source's playing state into the implementation this queue already owns.
// Self-assignment returns early, since the handler list is emptied before it is refilled.
CAnimQueue& CAnimQueue::operator=(const CAnimQueue& aq) {
  if (this == &aq) return *this;
  const CAnimQueueImp& aqiFrom = *aq.aq_paqi;
  CAnimQueueImp& aqi = *aq_paqi;
  // The target's own age goes up instead of taking the source's, which could equal a value that a
  // reader of this queue has already seen.
  aqi.aq_ulAge++;
  aqi.aq_aplLists = aqiFrom.aq_aplLists;
  aqi.aq_amhMotionHandlers.PopAll();
  for (INDEX i = 0; i < aqiFrom.aq_amhMotionHandlers.Count(); i++) {
    aqi.aq_amhMotionHandlers.Add(aqiFrom.aq_amhMotionHandlers[i]);
  }
  // The counters come along with the lists. The next identifier issued here then follows those the
  // copied lists already carry and cannot repeat one of them.
  aqi.aq_ulPlayedLists = aqiFrom.aq_ulPlayedLists;
  aqi.aq_ulPlayedAnims = aqiFrom.aq_ulPlayedAnims;
  aqi.aq_ulEventCounter = aqiFrom.aq_ulEventCounter;
  return *this;
}

CAnimQueue::~CAnimQueue() {
  delete aq_paqi;
  aq_paqi = nullptr;
}

// ---- The timing rule ----

void aniCalcPlayedAnimState(PlayedAnimState& pas, const Time& tmNow, const PlayedListImp& pli,
                            const PlayedAnimImp& pai, const CAnimation& an) {
  // Computes the position on an unbounded frame scale first, then wraps it for a looping animation
  // or stops it at the end for others, and last derives the strength and the whole frame. It
  // changes neither the list nor the played animation.
  const INDEX iFirst = an.an_iFirstFrame;
  const INDEX iLast = an.an_iLastFrame;
  const ULONG ulFlags = pai.pai_ulFlags;
  // The offset is added in seconds before the speed is applied, so the same offset moves a faster
  // animation by more frames.
  const FLOAT fTime = (ulFlags & PAF_MANUAL_STEP)
                          ? pai.pai_fTimeOffset
                          : aniSecondsBetween(pai.pai_tmStartTime, tmNow) + pai.pai_fTimeOffset;
  // A looping animation also needs the step from its last frame back to its first. Frames 10 to 19
  // count as 10 when looping and as 9 otherwise, the 9 being the distance to the end that the
  // fade-out below relies on.
  const INDEX ctFrames = iLast - iFirst + ((ulFlags & PAF_LOOPING) ? 1 : 0);
  FLOAT f = an.an_fFramesPerSec * pai.pai_fSpeedMul * fTime;
  // The extra -1 makes reverse play begin on the last frame. With frames 10 to 19 looping at time
  // 0, f is -1, which wraps to 9 and gives frame 19.
  if (ulFlags & PAF_REVERSE) f = -f - 1.0f;
  FLOAT fStrength = pai.pai_fAnimStrength;
  FLOAT fFrame;
  bool bEndPassed = false;
  if (ulFlags & PAF_LOOPING) {
    // fmod keeps the sign of f, so reverse play or negative time leaves a remainder below zero,
    // and the next line lifts it into range. For frames 10 to 19, f = 23 gives 3 and frame 13. A
    // count of zero or less would have no usable remainder and stays at the first frame.
    FLOAT r = ctFrames > 0 ? std::fmod(f, FLOAT(ctFrames)) : 0.0f;
    if (r < 0.0f) r += FLOAT(ctFrames);
    fFrame = FLOAT(iFirst) + r;
  } else if (ulFlags & PAF_REVERSE) {
    // Adding iLast + 1 cancels the -1 from above. After 4 frames of reverse play over frames 10 to
    // 19, f is -5 and g is 15, which is 19 - 4.
    const FLOAT g = f + FLOAT(iLast + 1);
    if (g < FLOAT(iFirst)) {
      fFrame = FLOAT(iFirst);
      bEndPassed = true;
    } else {
      fFrame = g;
    }
  } else {
    const FLOAT g = f + FLOAT(iFirst);
    // The comparison is strict: standing exactly on the last frame is not yet past the end, so the
    // fade-out has not begun there.
    if (g > FLOAT(iLast)) {
      fFrame = FLOAT(iLast);
      bEndPassed = true;
    } else {
      fFrame = g;
    }
  }
  // Looping animations never set bEndPassed, so the remove-on-end flag has no effect on them.
  if (bEndPassed && (ulFlags & PAF_REMOVEONEND)) {
    // A zero fade time needs its own case because PushList stores 1 as its reciprocal; the formula
    // below would then fade over one second instead of cutting off at once.
    if (pli.pli_fFadeTime == 0.0f) {
      fStrength = 0.0f;
    } else {
      // The product in brackets is the time at which the end is reached, so m is the share of the
      // fade already done. With frames 0 to 30, 1/30 second per frame and speed 2, the end comes
      // at 0.5 seconds; with a fade time of 0.5, a time of 0.75 gives m = 0.5 and a strength of
      // 0.5.
      FLOAT m = (fTime - an.an_fSecPerFrame * FLOAT(ctFrames) * pai.pai_fOoSpeedMul) * pli.pli_fOoFadeTime;
      // Written as a negated comparison so that a value that is not a number also becomes 0.
      if (!(m > 0.0f)) m = 0.0f;
      fStrength = m > 1.0f ? 0.0f : 1.0f - m;
    }
  }
  // A frame that is not finite (a time or speed that is not) stands at the first frame.
  INDEX iFrame = iFirst;
  if (std::isfinite(fFrame)) {
    const FLOAT fFloor = std::floor(fFrame);
    // The range is checked in floating point before the conversion, because converting a value
    // that does not fit an integer is undefined. It also brings a looping frame between the last
    // frame and the wrap, such as 19.5, to frame 19.
    iFrame = fFloor <= FLOAT(iFirst) ? iFirst : fFloor >= FLOAT(iLast) ? iLast : INDEX(fFloor);
  }
  if (iFrame < iFirst) iFrame = iFirst;
  if (iFrame > iLast) iFrame = iLast;
  pas.pas_fTime = fTime;
  pas.pas_fFrame = fFrame;
  pas.pas_iFrame = iFrame;
  pas.pas_ulFlags = ulFlags;
  pas.pas_ctFrames = ctFrames;
  pas.pas_fStrength = fStrength;
  // The state points at the played animation and the animation instead of copying them, so it must
  // not be used after the queue's arrays change or the animation goes away.
  pas.pas_ppaiAnim = &pai;
  pas.pas_panAnimation = &an;
}

// ---- Handles ----

static PlayedListImp* FindList(CAnimQueue* paq, ULONG ulList) {
  // Searches from the newest list back. The pointer leads into the array itself and holds only
  // until lists are added or removed, which is why handles keep identifiers.
  CStaticStackArray<PlayedListImp>& apl = paq->aq_paqi->aq_aplLists;
  for (INDEX i = apl.Count() - 1; i >= 0; i--) {
    if (apl[i].pli_ulIdent == ulList) return &apl[i];
  }
  return nullptr;
}

// An empty handle is reported here. A handle whose list has gone gives null without a report, and
// the calling functions report that themselves.
static PlayedListImp* ResolveList(const PlayedList* ppl) {
  if (ppl == nullptr || ppl->pl_paq == nullptr || ppl->pl_ulList == ULONG(-1)) {
    corLogGuardBreach();
    return nullptr;
  }
  return FindList(ppl->pl_paq, ppl->pl_ulList);
}

// Finds the list first and then the animation within it. Both identifiers are needed:
// aniNewClonedState copies played animations with their identifiers, so the same animation number
// can stand in several lists, and the list number selects the copy. When ppli is given, it is
// written only on success.
static PlayedAnimImp* ResolveAnim(const PlayedAnim* ppa, PlayedListImp** ppli = nullptr) {
  if (ppa == nullptr || !ppa->IsValid()) {
    corLogGuardBreach();
    return nullptr;
  }
  PlayedListImp* pli = FindList(ppa->pa_paq, ppa->pa_ulList);
  if (pli == nullptr) return nullptr;
  CStaticStackArray<PlayedAnimImp>& apa = pli->pli_apaPlayedAnims;
  for (INDEX i = apa.Count() - 1; i >= 0; i--) {
    if (apa[i].pai_ulIdent == ppa->pa_ulAnim) {
      if (ppli != nullptr) *ppli = pli;
      return &apa[i];
    }
  }
  return nullptr;
}

// A played animation's or list's member, or the given answer with a guard breach when the
// handle names none.
template <class T>
static T AnimMember(const PlayedAnim* ppa, T PlayedAnimImp::*pm, T tNone) {
  // The member pointer lets one function serve all the simple getters. The value is returned by
  // copy, so the caller keeps nothing that points into the queue.
  const PlayedAnimImp* pai = ResolveAnim(ppa);
  if (pai == nullptr) {
    corLogGuardBreach();
    return tNone;
  }
  return pai->*pm;
}
// The counterpart for list members, with the same answer for an empty handle and for one whose
// list has been removed.
template <class T>
static T ListMember(const PlayedList* ppl, T PlayedListImp::*pm, T tNone) {
  const PlayedListImp* pli = ResolveList(ppl);
  if (pli == nullptr) {
    corLogGuardBreach();
    return tNone;
  }
  return pli->*pm;
}

// Lists are pushed at the end, so the last one is the newest. Playing, removing and finding by
// name work on this list alone; older lists are left as they are while it fades in.
static PlayedListImp* NewestList(CAnimQueue* paq) {
  CStaticStackArray<PlayedListImp>& apl = paq->aq_paqi->aq_aplLists;
  return apl.Count() > 0 ? &apl[apl.Count() - 1] : nullptr;
}

// A missing host and an unknown name both come back as null, so callers that must tell them apart
// check the host first.
static const CAnimation* FindAnimation(const CAnimHost* pah, IDENT idAnimation) {
  return pah != nullptr ? aniFindAnimationInAnimHost(*pah, idAnimation) : nullptr;
}

// ---- Queue operations ----

void aniPlayAnimation(CAnimQueue* paq, IDENT idAnimation, ULONG ulFlags, FLOAT fSpeed, FLOAT fStrength, INDEX iGroup) {
  // Adds to the newest list and never creates one, so aniNewClearState or aniNewClonedState has to
  // come first. The name is not looked up here; an animation the host lacks is still entered.
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  PlayedListImp* pli = NewestList(paq);
  if (pli == nullptr) {
    corLogGuardBreach();
    return;
  }
  CStaticStackArray<PlayedAnimImp>& apa = pli->pli_apaPlayedAnims;
  // Inserts before the first entry of a higher group, which keeps the list ascending and equal
  // groups in play order. With groups 0, 0, 2, a new animation of group 1 goes to index 2.
  INDEX iAt = apa.Count();
  for (INDEX i = 0; i < apa.Count(); i++) {
    if (apa[i].pai_iAnimationGroup > iGroup) {
      iAt = i;
      break;
    }
  }
  PlayedAnimImp& pai = apa.Insert(iAt);
  // Every member is set from here on, so nothing depends on what the inserted slot held before.
  pai.pai_ulIdent = ++paq->aq_paqi->aq_ulPlayedAnims;
  pai.pai_tmStartTime = _tmCurrentTime;
  pai.pai_fSpeedMul = fSpeed;
  pai.pai_fOoSpeedMul = OneOverSpeed(fSpeed);
  pai.pai_fTimeOffset = 0.0f;
  pai.pai_fAnimStrength = fStrength;
  pai.pai_idAnimation = idAnimation;
  pai.pai_ulFlags = ulFlags;
  pai.pai_iAnimationGroup = iGroup;
  paq->aq_paqi->aq_ulAge++;
}

// Appends an empty list that starts now. The push can move the array, so references to lists taken
// earlier must not be used afterwards. The age is left to the callers.
static void PushList(CAnimQueue* paq, FLOAT fFadeTime) {
  CAnimQueueImp& aqi = *paq->aq_paqi;
  PlayedListImp& pli = aqi.aq_aplLists.Push();
  pli.pli_ulIdent = ++aqi.aq_ulPlayedLists;
  pli.pli_tmStartTime = _tmCurrentTime;
  pli.pli_fFadeTime = fFadeTime;
  // Zero gets 1 in place of an infinite reciprocal; code that uses this value has to test the fade
  // time for zero itself.
  pli.pli_fOoFadeTime = fFadeTime == 0.0f ? 1.0f : 1.0f / fFadeTime;
  // aniRemovePassedLists leaves discarded lists' storage for reuse, so a pushed list may still
  // hold old animations and is emptied here.
  pli.pli_apaPlayedAnims.PopAll();
}

// Starts an empty list that fades in over the existing ones. Lists already fully covered are
// dropped first, which keeps the stack from growing with each state change.
void aniNewClearState(CAnimQueue* paq, FLOAT fFadeTime) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  aniRemovePassedLists(paq);
  PushList(paq, fFadeTime);
  paq->aq_paqi->aq_ulAge++;
}

// Starts a new list that carries on what the newest one plays. The copies keep their identifiers,
// start times and offsets, so they continue at the same frame. The host is checked before anything
// changes, so a queue without one stays untouched.
void aniNewClonedState(CAnimQueue* paq, FLOAT fFadeTime) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  const CAnimHost* pah = paq->GetAnimHost();
  if (pah == nullptr) {
    corLogGuardBreach();
    return;
  }
  const Time tmNow = _tmCurrentTime;
  aniRemovePassedLists(paq);
  PushList(paq, fFadeTime);
  CStaticStackArray<PlayedListImp>& apl = paq->aq_paqi->aq_aplLists;
  const INDEX ct = apl.Count();
  // With no earlier list there is nothing to copy, and the new list stays empty.
  if (ct >= 2) {
    // The push may have moved the lists: take both only now.
    PlayedListImp& pliFrom = apl[ct - 2];
    PlayedListImp& pliTo = apl[ct - 1];
    for (INDEX i = 0; i < pliFrom.pli_apaPlayedAnims.Count(); i++) {
      const PlayedAnimImp& pai = pliFrom.pli_apaPlayedAnims[i];
      // An animation that has ended and faded out is not carried over, nor is a remove-on-end one
      // whose animation can't be found. The strength is worked out with the old list's fade time,
      // since that is the list it was fading in.
      if (pai.pai_ulFlags & PAF_REMOVEONEND) {
        const CAnimation* pan = FindAnimation(pah, pai.pai_idAnimation);
        if (pan == nullptr) continue;
        PlayedAnimState pas;
        aniCalcPlayedAnimState(pas, tmNow, pliFrom, pai, *pan);
        if (!(pas.pas_fStrength > 0.0f)) continue;
      }
      // Copying in order keeps the new list ascending by group without another sort.
      pliTo.pli_apaPlayedAnims.Push() = pai;
    }
  }
  paq->aq_paqi->aq_ulAge++;
}

// Looks from the newest list back for one whose fade-in is complete; everything older is hidden
// behind it and goes. That list itself stays as the base for those still fading in. A list with a
// fade time of 0 qualifies at the moment it starts.
void aniRemovePassedLists(CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  CStaticStackArray<PlayedListImp>& apl = paq->aq_paqi->aq_aplLists;
  INDEX iFound = -1;
  for (INDEX i = apl.Count() - 1; i >= 0; i--) {
    if (aniSecondsBetween(apl[i].pli_tmStartTime, _tmCurrentTime) >= apl[i].pli_fFadeTime) {
      iFound = i;
      break;
    }
  }
  // Covers both no completed list (-1) and the oldest being the completed one (0): neither leaves
  // anything older to drop.
  if (iFound <= 0) return;
  // Move the kept lists down; the discarded lists' storage stays for later lists.
  const INDEX ctKeep = apl.Count() - iFound;
  // Swapping upwards keeps the order of the kept lists even when the ranges overlap. With lists A,
  // B, C and iFound = 1, the swaps give B, A, C and then B, C, A; PopUntil(1) then leaves B, C.
  for (INDEX i = 0; i < ctKeep; i++) std::swap(apl[i], apl[i + iFound]);
  apl.PopUntil(ctKeep - 1);
  paq->aq_paqi->aq_ulAge++;
}

// Removes one entry at most, searching from the end: among several with this name, the one in the
// highest group goes first, and within a group the one played last. Older lists keep theirs.
void aniRemoveAnimation(CAnimQueue* paq, IDENT idAnimation) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  PlayedListImp* pli = NewestList(paq);
  if (pli == nullptr) return;
  CStaticStackArray<PlayedAnimImp>& apa = pli->pli_apaPlayedAnims;
  for (INDEX i = apa.Count() - 1; i >= 0; i--) {
    if (apa[i].pai_idAnimation == idAnimation) {
      apa.Delete(i);
      paq->aq_paqi->aq_ulAge++;
      return;
    }
  }
}

void aniRemoveAnimationGroup(CAnimQueue* paq, INDEX iGroup) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  PlayedListImp* pli = NewestList(paq);
  if (pli == nullptr) return;
  CStaticStackArray<PlayedAnimImp>& apa = pli->pli_apaPlayedAnims;
  // Runs backwards so that a deletion shifts only entries already visited.
  for (INDEX i = apa.Count() - 1; i >= 0; i--) {
    if (apa[i].pai_iAnimationGroup == iGroup) {
      apa.Delete(i);
      paq->aq_paqi->aq_ulAge++;
    }
  }
}

// Drops the lists but keeps the identifier counters, so old handles can't match lists made later.
// Motion handlers and active events also stay. A new state must be started before anything can be
// played again.
void aniClearAnimationQueue(CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  paq->aq_paqi->aq_aplLists.PopAll();
  paq->aq_paqi->aq_ulAge++;
}

void aniAttachMotionHandler(CAnimQueue* paq, CMotionHandler* pmh, INDEX iIndex) {
  (void)iIndex;
  if (paq == nullptr || pmh == nullptr) {
    corLogGuardBreach();
    return;
  }
  paq->aq_paqi->aq_amhMotionHandlers.Add(pmh);
  paq->aq_paqi->aq_ulAge++;
}

void aniDetachMotionHandler(CAnimQueue* paq, CMotionHandler* pmh) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  paq->aq_paqi->aq_amhMotionHandlers.RemoveKeepOrder(pmh);
  paq->aq_paqi->aq_ulAge++;
}

// Changes nothing but the age, so that a reader comparing it with an earlier aniGetAnimQueueAge
// result sees a difference. This serves for changes that don't raise the age themselves, such as
// aniSetSpeed.
void aniInvalidateCache(CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  paq->aq_paqi->aq_ulAge++;
}

ULONG aniGetAnimQueueAge(const CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return paq->aq_paqi->aq_ulAge;
}

INDEX aniCountPlayedLists(const CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return paq->aq_paqi->aq_aplLists.Count();
}

// Index 0 is the oldest list. Indices shift when passed lists are removed, while the returned
// handle goes on naming the same list.
PlayedList aniGetPlayedList(CAnimQueue* paq, INDEX iList) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return PlayedList();
  }
  const CStaticStackArray<PlayedListImp>& apl = paq->aq_paqi->aq_aplLists;
  if (iList < 0 || iList >= apl.Count()) {
    corLogGuardBreach();
    return PlayedList();
  }
  return PlayedList(apl[iList].pli_ulIdent, paq);
}

// Built from the last identifier issued, without looking for the list. After
// aniClearAnimationQueue the handle still passes IsValid but resolves to nothing.
PlayedList aniGetLastPlayedList(CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return PlayedList();
  }
  return PlayedList(paq->aq_paqi->aq_ulPlayedLists, paq);
}

PlayedAnim aniGetLastPlayedAnim(CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return PlayedAnim();
  }
  const CAnimQueueImp& aqi = *paq->aq_paqi;
  if (aqi.aq_ulPlayedLists == ULONG(-1)) return PlayedAnim();
  // Pairs the last animation number with the last list number. After aniNewClonedState this finds
  // the copy in the new list, if it was carried over; after aniNewClearState it resolves to
  // nothing until something is played.
  return PlayedAnim(aqi.aq_ulPlayedAnims, aqi.aq_ulPlayedLists, paq);
}

PlayedAnim aniFindPlayedAnim(CAnimQueue* paq, IDENT idAnimation) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return PlayedAnim();
  }
  PlayedListImp* pli = NewestList(paq);
  if (pli == nullptr) return PlayedAnim();
  const CStaticStackArray<PlayedAnimImp>& apa = pli->pli_apaPlayedAnims;
  for (INDEX i = apa.Count() - 1; i >= 0; i--) {
    if (apa[i].pai_idAnimation == idAnimation) return PlayedAnim(apa[i].pai_ulIdent, pli->pli_ulIdent, paq);
  }
  return PlayedAnim();
}

// Appends to the caller's array, oldest list first, without emptying it.
void aniEnumeratePlayedLists(CAnimQueue* paq, CStaticStackArray<PlayedList>& apl) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return;
  }
  const CStaticStackArray<PlayedListImp>& apli = paq->aq_paqi->aq_aplLists;
  for (INDEX i = 0; i < apli.Count(); i++) apl.Push() = PlayedList(apli[i].pli_ulIdent, paq);
}

// The length at speed 1, counting the last frame as a full one: frames 0 to 29 at 1/30 second each
// give 1 second. An unknown name or a missing host gives 0 without a report.
FLOAT aniGetAnimationLength(CAnimQueue* paq, IDENT idAnimation) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return 0.0f;
  }
  const CAnimation* pan = FindAnimation(paq->GetAnimHost(), idAnimation);
  if (pan == nullptr) return 0.0f;
  return FLOAT(pan->an_iLastFrame - pan->an_iFirstFrame + 1) * pan->an_fSecPerFrame;
}

// ---- List operations ----

Time aniGetListStartTime(const PlayedList* ppl) {
  return ListMember(ppl, &PlayedListImp::pli_tmStartTime, Time{0});
}

FLOAT aniGetListFadeTime(const PlayedList* ppl) {
  return ListMember(ppl, &PlayedListImp::pli_fFadeTime, 0.0f);
}

INDEX aniCountPlayedAnims(const PlayedList* ppl) {
  const PlayedListImp* pli = ResolveList(ppl);
  if (pli == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return pli->pli_apaPlayedAnims.Count();
}

// The index follows the list's order, by group and then by play order, so it can change when
// another animation is inserted; the handle does not.
PlayedAnim aniGetPlayedAnim(const PlayedList* ppl, INDEX iAnim) {
  const PlayedListImp* pli = ResolveList(ppl);
  if (pli == nullptr) {
    corLogGuardBreach();
    return PlayedAnim();
  }
  if (iAnim < 0 || iAnim >= pli->pli_apaPlayedAnims.Count()) {
    corLogGuardBreach();
    return PlayedAnim();
  }
  return PlayedAnim(pli->pli_apaPlayedAnims[iAnim].pai_ulIdent, pli->pli_ulIdent, ppl->pl_paq);
}

void aniEnumeratePlayedAnims(const PlayedList* ppl, CStaticStackArray<PlayedAnim>& apa) {
  const PlayedListImp* pli = ResolveList(ppl);
  if (pli == nullptr) {
    corLogGuardBreach();
    return;
  }
  for (INDEX i = 0; i < pli->pli_apaPlayedAnims.Count(); i++) {
    apa.Push() = PlayedAnim(pli->pli_apaPlayedAnims[i].pai_ulIdent, pli->pli_ulIdent, ppl->pl_paq);
  }
}

// ---- Played-animation operations ----

void aniSetStartTime(const PlayedAnim* ppa, const Time& tm) {
  PlayedAnimImp* pai = ResolveAnim(ppa);
  if (pai == nullptr) {
    corLogGuardBreach();
    return;
  }
  pai->pai_tmStartTime = tm;
}

void aniSetStrength(const PlayedAnim* ppa, FLOAT fStrength) {
  PlayedAnimImp* pai = ResolveAnim(ppa);
  if (pai == nullptr) {
    corLogGuardBreach();
    return;
  }
  pai->pai_fAnimStrength = fStrength;
}

// Speed and reciprocal must change together, because the fade-out uses the reciprocal to find the
// end. The new speed applies to the whole time since the start, so the frame jumps: 2 seconds at
// speed 1 become 4 seconds' worth of frames at speed 2. aniAdjustSpeed avoids that jump.
void aniSetSpeed(const PlayedAnim* ppa, FLOAT fSpeed) {
  PlayedAnimImp* pai = ResolveAnim(ppa);
  if (pai == nullptr) {
    corLogGuardBreach();
    return;
  }
  pai->pai_fSpeedMul = fSpeed;
  pai->pai_fOoSpeedMul = OneOverSpeed(fSpeed);
}

// Changes the speed and moves the start time so that the frame at tmNow stays the same.
void aniAdjustSpeed(const PlayedAnim* ppa, const Time& tmNow, FLOAT fSpeed) {
  PlayedAnimImp* pai = ResolveAnim(ppa);
  if (pai == nullptr) {
    corLogGuardBreach();
    return;
  }
  // With manual stepping the start time plays no part in the frame, so moving it could not hold
  // the frame; the speed is left alone too.
  if (pai->pai_ulFlags & PAF_MANUAL_STEP) return;
  const FLOAT t = aniSecondsBetween(pai->pai_tmStartTime, tmNow) + pai->pai_fTimeOffset;
  const FLOAT s0 = pai->pai_fSpeedMul;
  pai->pai_fSpeedMul = fSpeed;
  pai->pai_fOoSpeedMul = OneOverSpeed(fSpeed);
  // From or to a standstill (or to a speed that is no number) no start time keeps the frame:
  // the start time stays rather than becoming infinite.
  if (s0 == 0.0f || fSpeed == 0.0f || !std::isfinite(fSpeed) || !std::isfinite(s0)) return;
  // The frame depends on speed times (elapsed time + offset), so this solves for the elapsed time
  // that keeps the product. With t = 2, offset 0 and a change from speed 1 to 2, e is 1: the start
  // moves to one second before tmNow, and 2 * 1 equals the former 1 * 2.
  const FLOAT e = t * s0 / fSpeed - pai->pai_fTimeOffset;
  if (!std::isfinite(e)) return;
  pai->pai_tmStartTime = tmNow - Time::FromSeconds(e);
}

// For a manually stepped animation this is what moves it, as its time is the offset alone.
void aniSetOffset(const PlayedAnim* ppa, FLOAT fOffset) {
  PlayedAnimImp* pai = ResolveAnim(ppa);
  if (pai == nullptr) {
    corLogGuardBreach();
    return;
  }
  pai->pai_fTimeOffset = fOffset;
}

// Sets the offset as a share of the animation's length, which needs the host to look the animation
// up.
void aniSetOffsetR(const PlayedAnim* ppa, FLOAT fRatio) {
  PlayedAnimImp* pai = ResolveAnim(ppa);
  if (pai == nullptr) {
    corLogGuardBreach();
    return;
  }
  const CAnimHost* pah = ppa->pa_paq->GetAnimHost();
  if (pah == nullptr) {
    corLogGuardBreach();
    return;
  }
  const CAnimation* pan = aniFindAnimationInAnimHost(*pah, pai->pai_idAnimation);
  if (pan == nullptr) {
    corLogGuardBreach();
    return;
  }
  // The same count as in the timing rule. For frames 0 to 30 at 1/30 second without looping, a
  // ratio of 0.5 gives 0.5 seconds, which is frame 15 at speed 1 with no time elapsed.
  const INDEX ctFrames = pan->an_iLastFrame - pan->an_iFirstFrame + ((pai->pai_ulFlags & PAF_LOOPING) ? 1 : 0);
  aniSetOffset(ppa, FLOAT(ctFrames) * pan->an_fSecPerFrame * fRatio);
}

Time aniGetStartTime(const PlayedAnim* ppa) {
  return AnimMember(ppa, &PlayedAnimImp::pai_tmStartTime, Time{0});
}

FLOAT aniGetSpeed(const PlayedAnim* ppa) {
  return AnimMember(ppa, &PlayedAnimImp::pai_fSpeedMul, 0.0f);
}

FLOAT aniGetOffset(const PlayedAnim* ppa) {
  return AnimMember(ppa, &PlayedAnimImp::pai_fTimeOffset, 0.0f);
}

IDENT aniGetName(const PlayedAnim* ppa) {
  return AnimMember(ppa, &PlayedAnimImp::pai_idAnimation, IDENT());
}

FLOAT aniGetStrength(const PlayedAnim* ppa) {
  return AnimMember(ppa, &PlayedAnimImp::pai_fAnimStrength, 0.0f);
}

ULONG aniGetFlags(const PlayedAnim* ppa) {
  return AnimMember(ppa, &PlayedAnimImp::pai_ulFlags, ULONG(0));
}

// Runs the timing rule for any given time, not just the clock's, and changes nothing in the queue.
// The result is fractional; when looping it can lie between the last frame and the wrap.
FLOAT aniCalcAnimFrame(const PlayedAnim* ppa, const Time& tm) {
  PlayedListImp* pli = nullptr;
  // The list is fetched as well because the timing rule takes its fade times.
  const PlayedAnimImp* pai = ResolveAnim(ppa, &pli);
  if (pai == nullptr) {
    corLogGuardBreach();
    return 0.0f;
  }
  if (pli == nullptr) {
    corLogGuardBreach();
    return 0.0f;
  }
  const CAnimHost* pah = ppa->pa_paq->GetAnimHost();
  if (pah == nullptr) {
    corLogGuardBreach();
    return 0.0f;
  }
  const CAnimation* pan = aniFindAnimationInAnimHost(*pah, pai->pai_idAnimation);
  if (pan == nullptr) {
    corLogGuardBreach();
    return 0.0f;
  }
  PlayedAnimState pas;
  aniCalcPlayedAnimState(pas, tm, *pli, *pai, *pan);
  return pas.pas_fFrame;
}

// ---- Declarations ----

void mdDeclareAnimQueueImp() {
  // Makes repeated calls harmless. The classes follow in order of use: played animations before
  // the list that holds them, and lists before the queue data.
  if (mdIsDeclared(CAnimQueueImp::md_pdtDataType)) return;
  MD_BEGIN_CLASS(ActiveAnimEvent, "ActiveAnimEvent", 1, "", 0);
  MD_MEMBER(aae_ulEvent, "ULONG", "", "1", 0);
  MD_MEMBER(aae_ulAnimation, "ULONG", "", "2", 0);
  MD_MEMBER(aae_ulLastActive, "ULONG", "", "6", 0);
  MD_MEMBER(aae_paeEvent, "CAnimEvent*", "", "4", 0);
  MD_MEMBER(aae_idAnimation, "IDENT", "", "7", 0);
  MD_MEMBER(aae_iEventIndex, "INDEX", "", "8", 0);
  MD_MEMBER(aae_paehHandler, "CAnimEventHandler*", "", "5", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(PlayedAnimImp, "PlayedAnimImp", 1, "", 0);
  MD_MEMBER(pai_ulIdent, "ULONG", "", "1", 0);
  MD_MEMBER(pai_tmStartTime, "Time", "", "2", 0);
  MD_MEMBER(pai_fSpeedMul, "FLOAT", "", "3", 0);
  MD_MEMBER(pai_fOoSpeedMul, "FLOAT", "", "4", 0);
  MD_MEMBER(pai_fTimeOffset, "FLOAT", "", "5", 0);
  MD_MEMBER(pai_fAnimStrength, "FLOAT", "", "6", 0);
  MD_MEMBER(pai_idAnimation, "IDENT", "", "7", 0);
  // Declared by the enum's name although the field is a ULONG; the enum has ULONG as its
  // underlying type, so the size agrees.
  MD_MEMBER(pai_ulFlags, "PlayedAnimFlags", "", "8", 0);
  MD_MEMBER(pai_iAnimationGroup, "INDEX", "", "9", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(PlayedListImp, "PlayedListImp", 1, "", 0);
  MD_MEMBER(pli_ulIdent, "ULONG", "", "1", 0);
  MD_MEMBER(pli_tmStartTime, "Time", "", "2", 0);
  MD_MEMBER(pli_fFadeTime, "FLOAT", "", "3", 0);
  MD_MEMBER(pli_fOoFadeTime, "FLOAT", "", "4", 0);
  MD_MEMBER(pli_apaPlayedAnims, "CStaticStackArray<PlayedAnimImp>", "", "5", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CAnimQueueImp, "CAnimQueueImp", 1, "", 0);
  MD_MEMBER(aq_ulAge, "ULONG", "", "1", 0x1000);
  MD_MEMBER(aq_aplLists, "CStaticStackArray<PlayedListImp>", "", "6", 0);
  // The queue only points at its handlers: their owners delete them, so the member is not
  // declared owning.
  MD_MEMBER(aq_amhMotionHandlers, "CDynamicContainer<CMotionHandler>", "", "4", 0);
  MD_MEMBER(aq_aaaeActiveEvents, "CStaticStackArray<ActiveAnimEvent>", "", "9", 0);
  MD_MEMBER(aq_ulPlayedLists, "ULONG", "", "7", 0);
  MD_MEMBER(aq_ulPlayedAnims, "ULONG", "", "8", 0);
  MD_MEMBER(aq_ulEventCounter, "ULONG", "", "5", 0);
  MD_END_CLASS();
  // Abstract because the anim host functions are pure virtual: only derived classes can be
  // created.
  MD_BEGIN_CLASS(CAnimQueue, "CAnimQueue", 1, "", DTF_ABSTRACT);
  MD_MEMBER(aq_paqi, "CAnimQueueImp*", "", "1", 0x2000);
  MD_END_CLASS();
}

void mdDeclarePlayedAnim() {
  if (mdIsDeclared(PlayedAnim::md_pdtDataType)) return;
  // The enum has a check of its own, by name, so that it is not declared twice if it already
  // exists when the handle classes do not.
  if (mdFindByName("PlayedAnimFlags") == nullptr) {
    MD_ENUM("PlayedAnimFlags", MD_FLAGSET,
            {{PAF_LOOPING, "PAF_LOOPING", "Looping"},
             {PAF_REVERSE, "PAF_REVERSE", "Reverse"},
             {PAF_REMOVEONEND, "PAF_REMOVEONEND", "RemoveOnEnd"},
             {PAF_MANUAL_STEP, "PAF_MANUAL_STEP", "Manual step"}});
  }
  MD_BEGIN_CLASS(PlayedAnim, "PlayedAnim", 1, "", 0);
  MD_MEMBER(pa_ulAnim, "ULONG", "", "10", 0);
  MD_MEMBER(pa_ulList, "ULONG", "", "11", 0);
  MD_MEMBER(pa_paq, "CAnimQueue*", "", "12", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(PlayedList, "PlayedList", 1, "", 0);
  MD_MEMBER(pl_ulList, "ULONG", "", "10", 0);
  MD_MEMBER(pl_paq, "CAnimQueue*", "", "11", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
