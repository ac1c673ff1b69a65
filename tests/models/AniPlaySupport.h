// Shared pieces of the queue, evaluation and event tests: a queue over one host of one set,
// the clock set in seconds, and envelopes with given keys.
#pragma once

#include <utility>
#include <vector>

#include "AniTestSupport.h"
#include "models/AnimEvaluation.h"
#include "models/AnimQueue.h"
#include "models/EvaluationQuery.h"
#include "world/simulation/Simulation.h"

namespace anitest {

// A queue whose anim host the test chooses (null allowed).
class CTestAnimQueue : public CAnimQueue {
 public:
  CAnimHost* taq_pah = nullptr;
  CAnimHost* FindAnimHost() const override { return taq_pah; }
  CAnimHost* GetAnimHost() const override { return taq_pah; }
};

inline void SetClock(DOUBLE dSeconds) { aniSetTime(Time::FromSecondsD(dSeconds)); }
inline Time T(DOUBLE dSeconds) { return Time::FromSecondsD(dSeconds); }

// An envelope with the given keys (frame, value).
template <class Env, class V>
Env* KeyedEnvelope(const char* strTarget, std::initializer_list<std::pair<INDEX, V>> akeys) {
  Env* pae = aniNewObject<Env>();
  pae->ae_idTargetName = Id(strTarget);
  pae->ae_aafKeyFrames.New(INDEX(akeys.size()));
  INDEX k = 0;
  for (const auto& key : akeys) {
    pae->ae_aafKeyFrames[k].af_iFrameNumber = key.first;
    pae->ae_aafKeyFrames[k].af_Value = key.second;
    k++;
  }
  return pae;
}

// A queue over a host of one set; animations are added, then Ready() builds the tables.
class CAniPlayFixture : public CAniFixture {
 protected:
  Ptr<CAnimSet> ap_pas;
  CAnimHost ap_ah;
  CTestAnimQueue ap_aq;

  void SetUp() override {
    CAniFixture::SetUp();
    aniResetTime();
    ap_pas = aniNewObject<CAnimSet>();
    ap_pas->as_idAnimSetName = Id("Player");
    ap_ah.ah_aasiAnimSets.New(1);
    ap_ah.ah_aasiAnimSets[0].asi_pasAnimSet = ap_pas.Get();
    ap_aq.taq_pah = &ap_ah;
  }
  void TearDown() override {
    aniEndAnimationQuery(nullptr);
    aniClearAnimationQueue(&ap_aq);
    aniDiscardActiveEvents(&ap_aq);
    ap_ah.ah_aasiAnimSets.Clear();
    ap_pas = nullptr;
    aniResetTime();
    CAniFixture::TearDown();
  }
  // An animation of frames first..last at one frame per second (both rates).
  CAnimation* Add(const char* strName, INDEX iFirst = 0, INDEX iLast = 30) {
    CAnimation* pan = NewAnimation(strName, iFirst, iLast);
    pan->an_fSecPerFrame = 1.0f;
    pan->an_fFramesPerSec = 1.0f;
    ap_pas->as_canAnimations.Add(pan);
    return pan;
  }
  void Ready() { aniUpdateLookupTable(ap_pas.Get()); }
  PlayedListImp& Newest() { return ap_aq.aq_paqi->aq_aplLists[ap_aq.aq_paqi->aq_aplLists.Count() - 1]; }
};

}  // namespace anitest
