// Animation events: one event pass over 1,000 queues, each playing 4 looping animations of 10
// events, as a busy level advances its animated objects in one frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AniPlaySupport.h"
#include "Core/Ident.h"
#include "Core/Memory.h"

namespace anibench {
namespace {

void BM_AniEvaluateEvents(benchmark::State& state) {
  DeclareAnimationOnce();
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  std::vector<IDENT> aid;
  for (INDEX a = 0; a < 4; a++) {
    CAnimation* pan = aniNewObject<CAnimation>();
    pan->an_idAnimationName = strConvertStringToID(("BenchEvents" + std::to_string(a)).c_str());
    pan->an_iFirstFrame = 0;
    pan->an_iLastFrame = 29;
    pan->an_fFramesPerSec = 30.0f;
    pan->an_fSecPerFrame = 1.0f / 30.0f;
    pan->an_paehHolder = aniNewObject<CAnimEventHolder>();
    for (INDEX k = 0; k < 10; k++) {
      CAnimEvent* pae = aniNewObject<CAnimEvent>();
      pae->ae_fFrame = FLOAT(k * 3);
      pan->an_paehHolder->aeh_caeEvents.Add(pae);
    }
    pas->as_canAnimations.Add(pan);
    aid.push_back(pan->an_idAnimationName);
  }
  aniUpdateLookupTable(pas.Get());
  CAnimHost ah;
  ah.ah_aasiAnimSets.New(1);
  ah.ah_aasiAnimSets[0].asi_pasAnimSet = pas.Get();
  std::vector<CBenchAnimQueue> aaq(1000);
  aniSetTime(Time{0});
  for (CBenchAnimQueue& aq : aaq) {
    aq.baq_pah = &ah;
    aniNewClearState(&aq, 0.0f);
    for (IDENT id : aid) aniPlayAnimation(&aq, id, PAF_LOOPING, 1.0f, 1.0f, 0);
  }
  CAnimEventHandler aeh;
  // Frames of 1/30 s: every animation passes one frame, and an event every third one.
  const Time tmStep = Time::FromSecondsD(1.0 / 30.0);
  Time tm{0};
  SQUAD ctAllocations = 0;
  INDEX ctPasses = 0;
  for (auto _ : state) {
    const SQUAD ctBefore = memGetAllocationCount();
    for (CBenchAnimQueue& aq : aaq) aniEvaluateEvents(&aq, &aeh, tm + tmStep, tm);
    if (ctPasses++ > 0) ctAllocations += memGetAllocationCount() - ctBefore;
    tm += tmStep;
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  // Allocations of the passes after the first; the goal is 0.
  state.counters["allocations"] = DOUBLE(ctAllocations);
  for (CBenchAnimQueue& aq : aaq) aniClearAnimationQueue(&aq);
  aniSetTime(Time{0});
}
BENCHMARK(BM_AniEvaluateEvents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace anibench
