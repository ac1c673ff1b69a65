// Animation queues: the playing state of one animated object (stacked played lists of played
// animations that fade in over one another), the handles game code holds, the animation clock
// and the per-animation timing rule that evaluation and events share.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CAnimHost;
class CAnimation;
class CAnimEvent;
class CAnimEventHandler;
class CAnimQueue;
class CMotionHandler;

// How one animation plays (bit set).
enum PlayedAnimFlags : ULONG {
  PAF_LOOPING = 1,      // the frame wraps; the frame count includes the last frame
  PAF_REMOVEONEND = 2,  // past its end a non-looping animation fades out over its list's fade time
  PAF_REVERSE = 4,      // plays from the last frame towards the first
  PAF_MANUAL_STEP = 8,  // the clock is ignored: the time is the time offset alone
};

// Handle of one played animation: identifiers plus the queue, resolved anew on every use.
struct PlayedAnim {
  MD_DECLARE_CLASS(PlayedAnim)
 public:
  ULONG pa_ulAnim = ULONG(-1);
  ULONG pa_ulList = ULONG(-1);
  CAnimQueue* pa_paq = nullptr;

  PlayedAnim() = default;
  PlayedAnim(ULONG ulAnim, ULONG ulList, CAnimQueue* paq) : pa_ulAnim(ulAnim), pa_ulList(ulList), pa_paq(paq) {}
  BOOL IsValid() const { return pa_paq != nullptr && pa_ulAnim != ULONG(-1) && pa_ulList != ULONG(-1); }
};

// Handle of one played list.
struct PlayedList {
  MD_DECLARE_CLASS(PlayedList)
 public:
  ULONG pl_ulList = ULONG(-1);
  CAnimQueue* pl_paq = nullptr;

  PlayedList() = default;
  PlayedList(ULONG ulList, CAnimQueue* paq) : pl_ulList(ulList), pl_paq(paq) {}
  BOOL IsValid() const { return pl_paq != nullptr && pl_ulList != ULONG(-1); }
};

// An event that executed and stays active until its played animation stops playing.
struct ActiveAnimEvent {
  MD_DECLARE_CLASS(ActiveAnimEvent)
 public:
  ULONG aae_ulEvent = 0;       // the number it was executed with
  ULONG aae_ulAnimation = 0;   // pai_ulIdent of the played animation that fired it
  ULONG aae_ulLastActive = 0;  // the event pass that last confirmed it active
  CAnimEvent* aae_paeEvent = nullptr;  // null for a lost event (found again by name and index)
  IDENT aae_idAnimation;
  INDEX aae_iEventIndex = 0;
  CAnimEventHandler* aae_paehHandler = nullptr;
  // The animation-set epoch when it fired (not stored): a changed epoch means the event object
  // may have gone with a replaced set, so termination finds the event again first.
  ULONG aae_ulSetEpoch = 0;
};

struct PlayedAnimImp {
  MD_DECLARE_CLASS(PlayedAnimImp)
 public:
  ULONG pai_ulIdent = 0;
  Time pai_tmStartTime{0};
  FLOAT pai_fSpeedMul = 1.0f;
  FLOAT pai_fOoSpeedMul = 1.0f;  // 1 / speed; 0 while the speed is 0 (the frame holds)
  FLOAT pai_fTimeOffset = 0.0f;
  FLOAT pai_fAnimStrength = 1.0f;
  IDENT pai_idAnimation;
  ULONG pai_ulFlags = 0;  // PlayedAnimFlags
  INDEX pai_iAnimationGroup = 0;
};

struct PlayedListImp {
  MD_DECLARE_CLASS(PlayedListImp)
 public:
  ULONG pli_ulIdent = 0;
  Time pli_tmStartTime{0};
  FLOAT pli_fFadeTime = 0.0f;
  FLOAT pli_fOoFadeTime = 1.0f;
  CStaticStackArray<PlayedAnimImp> pli_apaPlayedAnims;  // ascending by group, equal groups in play order
};

// The queue's data.
class CAnimQueueImp {
  MD_DECLARE_CLASS(CAnimQueueImp)
 public:
  ULONG aq_ulAge = 0;
  CStaticStackArray<PlayedListImp> aq_aplLists;  // oldest first
  // Attached handlers in attach order; not owned (their owners detach and delete them).
  CDynamicContainer<CMotionHandler> aq_amhMotionHandlers;
  CStaticStackArray<ActiveAnimEvent> aq_aaaeActiveEvents;
  ULONG aq_ulPlayedLists = 0;  // the last list identifier issued
  ULONG aq_ulPlayedAnims = 0;  // the last played-animation identifier issued
  ULONG aq_ulEventCounter = 0;
};

// The playing state of one animated object; derived classes say which anim host it plays.
class CAnimQueue {
  MD_DECLARE_ROOT_CLASS(CAnimQueue)
 public:
  CAnimQueueImp* aq_paqi;  // owned

  CAnimQueue();
  // A copy gets its own implementation with the same lists, identifiers and handlers; the
  // active events stay with the original (only it terminates them).
  CAnimQueue(const CAnimQueue& aq);
  CAnimQueue& operator=(const CAnimQueue& aq);
  virtual ~CAnimQueue();
  // The anim host, null allowed.
  virtual CAnimHost* FindAnimHost() const = 0;
  // The anim host that evaluation, events, animation lengths and cloning use.
  virtual CAnimHost* GetAnimHost() const = 0;
};

// One played animation at one moment: the result of the timing rule.
struct PlayedAnimState {
  FLOAT pas_fTime = 0.0f;   // seconds
  FLOAT pas_fFrame = 0.0f;  // fractional frame
  INDEX pas_iFrame = 0;     // whole frame within the animation's frames
  ULONG pas_ulFlags = 0;
  INDEX pas_ctFrames = 0;  // frame count used for wrapping
  FLOAT pas_fStrength = 0.0f;
  const PlayedAnimImp* pas_ppaiAnim = nullptr;
  const CAnimation* pas_panAnimation = nullptr;
};

// ---- The clock ----

// The "now" of every queue operation; the simulation's clock (world/Simulation.cpp).
void aniSetTime(const Time& tm);
void aniResetTime();
// Seconds from tmStart to tmNow as the queue measures them (signed ticks over 2^32).
FLOAT aniSecondsBetween(const Time& tmStart, const Time& tmNow);

// The timing rule: time, frame, wrap, clamp and the fade-out after the end.
void aniCalcPlayedAnimState(PlayedAnimState& pas, const Time& tmNow, const PlayedListImp& pli,
                            const PlayedAnimImp& pai, const CAnimation& an);

// ---- Queue operations ----

void aniPlayAnimation(CAnimQueue* paq, IDENT idAnimation, ULONG ulFlags, FLOAT fSpeed, FLOAT fStrength, INDEX iGroup);
void aniNewClearState(CAnimQueue* paq, FLOAT fFadeTime);
void aniNewClonedState(CAnimQueue* paq, FLOAT fFadeTime);
void aniRemovePassedLists(CAnimQueue* paq);
void aniRemoveAnimation(CAnimQueue* paq, IDENT idAnimation);
void aniRemoveAnimationGroup(CAnimQueue* paq, INDEX iGroup);
void aniClearAnimationQueue(CAnimQueue* paq);
// The index argument has no effect.
void aniAttachMotionHandler(CAnimQueue* paq, CMotionHandler* pmh, INDEX iIndex);
void aniDetachMotionHandler(CAnimQueue* paq, CMotionHandler* pmh);
void aniInvalidateCache(CAnimQueue* paq);
ULONG aniGetAnimQueueAge(const CAnimQueue* paq);
INDEX aniCountPlayedLists(const CAnimQueue* paq);
PlayedList aniGetPlayedList(CAnimQueue* paq, INDEX iList);
PlayedList aniGetLastPlayedList(CAnimQueue* paq);
PlayedAnim aniGetLastPlayedAnim(CAnimQueue* paq);
PlayedAnim aniFindPlayedAnim(CAnimQueue* paq, IDENT idAnimation);
void aniEnumeratePlayedLists(CAnimQueue* paq, CStaticStackArray<PlayedList>& apl);
FLOAT aniGetAnimationLength(CAnimQueue* paq, IDENT idAnimation);

// ---- List operations ----

Time aniGetListStartTime(const PlayedList* ppl);
FLOAT aniGetListFadeTime(const PlayedList* ppl);
INDEX aniCountPlayedAnims(const PlayedList* ppl);
PlayedAnim aniGetPlayedAnim(const PlayedList* ppl, INDEX iAnim);
void aniEnumeratePlayedAnims(const PlayedList* ppl, CStaticStackArray<PlayedAnim>& apa);

// ---- Played-animation operations (none changes the age) ----

void aniSetStartTime(const PlayedAnim* ppa, const Time& tm);
void aniSetStrength(const PlayedAnim* ppa, FLOAT fStrength);
void aniSetSpeed(const PlayedAnim* ppa, FLOAT fSpeed);
void aniAdjustSpeed(const PlayedAnim* ppa, const Time& tmNow, FLOAT fSpeed);
void aniSetOffset(const PlayedAnim* ppa, FLOAT fOffset);
void aniSetOffsetR(const PlayedAnim* ppa, FLOAT fRatio);
Time aniGetStartTime(const PlayedAnim* ppa);
FLOAT aniGetSpeed(const PlayedAnim* ppa);
FLOAT aniGetOffset(const PlayedAnim* ppa);
IDENT aniGetName(const PlayedAnim* ppa);
FLOAT aniGetStrength(const PlayedAnim* ppa);
ULONG aniGetFlags(const PlayedAnim* ppa);
FLOAT aniCalcAnimFrame(const PlayedAnim* ppa, const Time& tm);

// ---- Animation events (models/AnimEventPass.cpp) ----

// Fires the events of the newest list's animations passed from tmEarlier to tmLater and
// terminates active events whose animation no longer plays.
void aniEvaluateEvents(CAnimQueue* paq, CAnimEventHandler* paeh, const Time& tmLater, const Time& tmEarlier);
// The first event of the animation whose data type is exactly the given one.
CAnimEvent* aniFindAnimEvent(const CAnimation* pan, CDataType* pdt);
SLONG aniCountEvents(const CAnimQueue* paq);
SLONG aniCountEvents(const PlayedAnim* ppa);
SLONG aniCountActiveEvents(const CAnimQueue* paq);
SLONG aniCountActiveEvents(const PlayedAnim* ppa);
// Forgets the active events without terminating them.
void aniDiscardActiveEvents(CAnimQueue* paq);

}  // namespace DrovaneEngine
