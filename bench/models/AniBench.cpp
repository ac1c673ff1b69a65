// Animation data: finding animations by name in an anim host beside a std::unordered_map of the
// same names (the reference), and rebuilding the lookup tables of a large set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "coredecl/CoreDeclarations.h"
#include "models/AnimEvent.h"
#include "models/AnimHost.h"
#include "models/AnimSet.h"
#include "models/ModelsDeclarationUnits.h"

namespace {

using namespace DrovaneEngine;

void DeclareOnce() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  if (mdFindByName("CAnimSet") != nullptr) return;  // another benchmark declared them
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  mdDeclareAnimEvent();
  mdDeclareAnimSet();
  mdDeclareAnimHost();
  mdModuleDeclareEnd();
}

// Five sets of 200 animations each, every name different, as a character's host holds them.
struct CBenchHost {
  std::vector<Ptr<CAnimSet>> bh_apas;
  CAnimHost bh_ah;
  std::vector<IDENT> bh_aidNames;  // every name once, shuffled
};

void MakeHost(CBenchHost& bh) {
  DeclareOnce();
  bh.bh_ah.ah_aasiAnimSets.New(5);
  for (INDEX iSet = 0; iSet < 5; iSet++) {
    Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
    for (INDEX i = 0; i < 200; i++) {
      CAnimation* pan = aniNewObject<CAnimation>();
      pan->an_idAnimationName = strConvertStringToID(("Set" + std::to_string(iSet) + "Anim" + std::to_string(i)).c_str());
      pas->as_canAnimations.Add(pan);
      bh.bh_aidNames.push_back(pan->an_idAnimationName);
    }
    aniUpdateLookupTable(pas.Get());
    bh.bh_ah.ah_aasiAnimSets[iSet].asi_pasAnimSet = pas.Get();
    bh.bh_apas.push_back(pas);
  }
  std::mt19937 rng(68);
  std::shuffle(bh.bh_aidNames.begin(), bh.bh_aidNames.end(), rng);
}

void BM_AniFindAnimation(benchmark::State& state) {
  CBenchHost bh;
  MakeHost(bh);
  std::unordered_map<ULONG, const CAnimation*> map;
  for (const Ptr<CAnimSet>& pas : bh.bh_apas) {
    for (INDEX i = 0; i < pas->as_canAnimations.Count(); i++) {
      map.emplace(pas->as_canAnimations[i]->an_idAnimationName.id_ulValue, pas->as_canAnimations[i]);
    }
  }
  aniFindAnimationInAnimHost(bh.bh_ah, IDENT());  // builds the index, as the first search does
  // Both timed in turns, the fastest turn of each kept, so a busy machine slows neither alone.
  auto Time = [&](auto fn) {
    const auto t0 = std::chrono::steady_clock::now();
    for (INDEX iRound = 0; iRound < 20; iRound++) {
      for (IDENT id : bh.bh_aidNames) benchmark::DoNotOptimize(fn(id));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  auto Map = [&](IDENT id) {
    auto it = map.find(id.id_ulValue);
    return it == map.end() ? nullptr : it->second;
  };
  auto Ours = [&](IDENT id) { return aniFindAnimationInAnimHost(bh.bh_ah, id); };
  double dReference = 1e30, dOurs = 1e30;
  for (INDEX iTurn = 0; iTurn < 30; iTurn++) {
    dReference = std::min(dReference, Time(Map));
    dOurs = std::min(dOurs, Time(Ours));
  }
  for (auto _ : state) {
    for (IDENT id : bh.bh_aidNames) benchmark::DoNotOptimize(aniFindAnimationInAnimHost(bh.bh_ah, id));
  }
  state.SetItemsProcessed(state.iterations() * INDEX(bh.bh_aidNames.size()));
  // Our time over the map's; the goal is at most 2.
  state.counters["vs_unordered_map"] = dOurs / dReference;
}
BENCHMARK(BM_AniFindAnimation);

// 200 animations of 64 bones, each bone with a position, a rotation and a strength envelope.
void BM_AniUpdateLookupTable(benchmark::State& state) {
  DeclareOnce();
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  std::vector<IDENT> aidBones;
  for (INDEX i = 0; i < 64; i++) aidBones.push_back(strConvertStringToID(("BenchBone" + std::to_string(i)).c_str()));
  std::mt19937 rng(7);
  for (INDEX iAnim = 0; iAnim < 200; iAnim++) {
    CAnimation* pan = aniNewObject<CAnimation>();
    std::vector<IDENT> aid = aidBones;
    std::shuffle(aid.begin(), aid.end(), rng);  // exporters list bones in no particular order
    for (IDENT id : aid) {
      auto* paePos = aniNewObject<CVec3AnimEnvelope>();
      paePos->ae_idTargetName = id;
      paePos->ae_aafKeyFrames.New(2);
      paePos->ae_aafKeyFrames[1].af_iFrameNumber = 30;
      auto* paeRot = aniNewObject<CQuatAnimEnvelope>();
      paeRot->ae_idTargetName = id;
      paeRot->ae_aafKeyFrames.New(2);
      paeRot->ae_aafKeyFrames[1].af_iFrameNumber = 30;
      auto* paeStr = aniNewObject<CFloatAnimEnvelope>();
      paeStr->ae_idTargetName = id;
      paeStr->ae_aafKeyFrames.New(1);
      pan->an_caeAnimEnvelopes.Add(paePos);
      pan->an_caeAnimEnvelopes.Add(paeRot);
      pan->an_caeAnimEnvelopes.Add(paeStr);
    }
    pas->as_canAnimations.Add(pan);
  }
  for (auto _ : state) {
    aniUpdateLookupTable(pas.Get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 200 * 64 * 3);
}
BENCHMARK(BM_AniUpdateLookupTable);

}  // namespace
