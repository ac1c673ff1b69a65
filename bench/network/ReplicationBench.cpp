// Packing entity updates: 1,000 dynamic entities of 16 replicated members, a quarter of them
// changing every frame, to 16 receiver records. Each call is one record's packing pass; the
// acknowledgement of its batch then advances the baselines, as a delivered packet would.
// Reported: microseconds per call, bytes per update, updates per call and the longest call
// (the pass stops at its 3 ms deadline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "Core/MetaDeclare.h"
#include "network/MessageChannel.h"
#include "network/RemoteClient.h"
#include "network/Replication.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/entities/World.h"

using namespace DrovaneEngine;

namespace {

class CPackedEntity : public CEntity {
  MD_DECLARE_CLASS(CPackedEntity)
 public:
  FLOAT pe_af[8] = {};
  SLONG pe_asl[8] = {};
  ENetBehavior GetNetBehavior() override { return NEB_DYNAMIC; }
  FLOAT GetUpdatePriority() override { return 1.0f; }
  FLOAT GetRelevantDistance() override { return 1.0e30f; }
};
class CPackedProperties : public CEntityProperties {
  MD_DECLARE_CLASS(CPackedProperties)
 public:
  SLONG pp_sl = 0;
};

CEntityClass* PackedClass() {
  static CEntityClass* _pec = [] {
    DeclareWorldTypes();
    {
      MD_BEGIN_CLASS(CPackedEntity, "CPackedEntity", 1, "CEntity", 0);
      MD_MEMBER(pe_af, "FLOAT[8]", "", "1", SMF_NETUPDATE);
      MD_MEMBER(pe_asl, "SLONG[8]", "", "2", SMF_NETUPDATE);
      MD_END_CLASS();
    }
    {
      MD_BEGIN_CLASS(CPackedProperties, "CPackedProperties", 1, "CEntityProperties", 0);
      MD_MEMBER(pp_sl, "SLONG", "", "1", 0);
      MD_END_CLASS();
    }
    CEntityClass* pec = new CEntityClass("CPackedEntity", "CPackedProperties");
    pec->AddRef();
    pec->CreateNetworkDescriptor();
    return pec;
  }();
  return _pec;
}

void BM_PackUpdates(benchmark::State& state) {
  const SLONG slRoom = SLONG(state.range(0));
  PackedClass();  // declares the types a world is made of
  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  std::vector<CPackedEntity*> apen;
  for (INDEX i = 0; i < 1000; i++) {
    CEntityProperties* pep = PackedClass()->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    apen.push_back(static_cast<CPackedEntity*>(pep->ep_penEntity));
  }
  std::vector<std::unique_ptr<CRemoteClient>> aprc;
  for (INDEX i = 0; i < 16; i++) {
    aprc.push_back(std::make_unique<CRemoteClient>());
    aprc.back()->Open(i);
    aprc.back()->BuildRelevantSet();
    aprc.back()->rc_mcChannel.ClearQueues();
  }
  std::vector<UBYTE> aubBatch(size_t(slRoom) + 16);
  INDEX iFrame = 0, ctCalls = 0, ctUpdates = 0;
  SQUAD sqBytes = 0;
  double dMaxCall = 0.0, dTotal = 0.0;
  for (auto _ : state) {
    // A frame: a quarter of the entities move (four members each), then every record packs.
    state.PauseTiming();
    for (INDEX i = iFrame % 4; i < 1000; i += 4) {
      for (INDEX j = 0; j < 4; j++) apen[size_t(i)]->pe_af[j] = FLOAT(iFrame) * 0.37f + FLOAT(j);
      apen[size_t(i)]->pe_asl[iFrame % 8] = iFrame;
    }
    state.ResumeTiming();
    for (auto& prc : aprc) {
      CMessageBatch mb;
      mb.mb_slGeneralSequence = iFrame;
      UBYTE* pub = aubBatch.data();
      const auto tmStart = std::chrono::steady_clock::now();
      prc->rc_tmUpdateDeadline = timUptimeNow() + Time{netUpdateBudgetUnits(3)};
      prc->PackUpdates(&mb, pub, slRoom);
      const double dCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
      dMaxCall = std::max(dMaxCall, dCall);
      dTotal += dCall;
      ctCalls++;
      ctUpdates += mb.mb_apnmMessages.Count();
      sqBytes += SQUAD(pub - aubBatch.data());
      prc->OnBatchDelivered(&mb);
    }
    iFrame++;
  }
  state.counters["us_per_call"] = ctCalls > 0 ? dTotal / double(ctCalls) * 1.0e6 : 0.0;
  state.counters["calls"] = double(ctCalls);
  state.counters["updates_per_call"] = ctCalls > 0 ? double(ctUpdates) / double(ctCalls) : 0.0;
  state.counters["bytes_per_update"] = ctUpdates > 0 ? double(sqBytes) / double(ctUpdates) : 0.0;
  state.counters["max_call_ms"] = dMaxCall * 1000.0;
  state.SetItemsProcessed(ctCalls);
  aprc.clear();
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
}
// A channel packet's room for messages, and room for every update (the deadline bounds it).
BENCHMARK(BM_PackUpdates)
    ->Arg(CMessageChannel::MC_MAX_MESSAGE_SIZE)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
