// Packing a full batch of a typical mix (entity updates, remote calls, keep-alives) against a
// plain memcpy of the same bytes (the reference), unpacking that batch, and the packer's cost
// per replicated member.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Core/Memory.h"
#include "network/NetworkMessages.h"
#include "network/Packer.h"

using namespace DrovaneEngine;

namespace {

// The message bytes of a channel packet without acknowledgements.
constexpr SLONG BATCH_SPACE = 983;

// Fills a batch up to the space with updates of 24 bytes of member data, a remote call every
// eighth message and a keep-alive at the end.
void FillTypicalBatch(CMessageBatch& mb) {
  mb.mb_slGeneralSequence = 1000;
  mb.mb_slReliableSequence = 900;
  UBYTE aubArguments[16];
  for (INDEX i = 0; i < 16; i++) aubArguments[i] = UBYTE(i * 13);
  // The fixed costs come off first, so 983 - 8 - 1 - 1 leaves 973 bytes for the updates and calls
  // of the loop.
  SLONG slLeft = BATCH_SPACE - 8 - 1 - 1;  // header, end byte, the keep-alive
  for (INDEX i = 0;; i++) {
    CNetworkMessage* pnm;
    // Indices 7, 15, 23 and so on become calls, so seven updates come before each call.
    if (i % 8 == 7) {
      CStream* pstrm = CStream::CreateMemoryStream();
      pstrm->Write_t(aubArguments, 16);
      auto* pnmCall = new CNMReliableRPC;
      pnmCall->SetData(TRUE, Handle<CEntity>(HANDLE(0x01000000 + i)), 3, *pstrm);
      delete pstrm;
      pnm = pnmCall;
    } else {
      // The packer is shared state, not an object: SetData() below gets only the handle, so the
      // member data must be written and finished before it is called.
      pakPreparePacker();
      for (INDEX j = 0; j < 12; j++) {
        pakWriteUBYTE(UBYTE(j));
        pakWriteULONG(ULONG(i * 1000 + j));
      }
      pakFinishPacker();
      auto* pnmUpdate = new CNMUpdateEntity;
      pnmUpdate->SetData(Handle<CEntity>(HANDLE(0x02000000 + i)));
      pnm = pnmUpdate;
    }
    // The only way out of the loop. The message that does not fit was never added to the batch, so
    // it is deleted here.
    if (pnm->GetMaxSize() > slLeft) {
      delete pnm;
      break;
    }
    slLeft -= pnm->GetMaxSize();
    mb.AddMessage(pnm);
  }
  // Needs no size check, since its byte was taken off slLeft at the start.
  mb.AddMessage(new CNMKeepAlive);
}

// Packs once to get the source bytes for memcpy, then times 64 packs and 64 copies in turn within
// each iteration, so that a drift in machine speed touches both sides. The framework's own time
// covers both loops together; the separate costs are in the counters.
void BM_BatchPackVsMemcpy(benchmark::State& state) {
  CMessageBatch mb;
  FillTypicalBatch(mb);
  const SLONG slSize = mb.GetSize() + 1;
  std::vector<UBYTE> aubPacked(static_cast<size_t>(slSize)), aubCopy(static_cast<size_t>(slSize));
  {
    UBYTE* pub = aubPacked.data();
    mb.Pack(pub, slSize);
  }
  using Clock = std::chrono::steady_clock;
  constexpr INDEX ctRepeats = 64;
  DOUBLE dPack = 0.0, dCopy = 0.0;
  for (auto _ : state) {
    const auto tm0 = Clock::now();
    for (INDEX i = 0; i < ctRepeats; i++) {
      UBYTE* pub = aubCopy.data();
      mb.Pack(pub, slSize);
      benchmark::DoNotOptimize(aubCopy.data());
      // Makes the compiler treat the buffer as read, or it could drop repeated writes of the same
      // bytes.
      benchmark::ClobberMemory();
    }
    const auto tm1 = Clock::now();
    for (INDEX i = 0; i < ctRepeats; i++) {
      memcpy(aubCopy.data(), aubPacked.data(), size_t(slSize));
      benchmark::DoNotOptimize(aubCopy.data());
      benchmark::ClobberMemory();
    }
    const auto tm2 = Clock::now();
    dPack += std::chrono::duration<DOUBLE>(tm1 - tm0).count();
    dCopy += std::chrono::duration<DOUBLE>(tm2 - tm1).count();
  }
  // Each iteration handles 64 batches, so 1,000 iterations are 64,000 batches; 0.064 s of packing
  // then gives 1,000 ns a batch.
  const DOUBLE ctBatches = DOUBLE(state.iterations()) * ctRepeats;
  state.counters["messages"] = DOUBLE(mb.mb_apnmMessages.Count());
  state.counters["bytes"] = DOUBLE(slSize);
  state.counters["pack_ns"] = dPack / ctBatches * 1e9;
  state.counters["memcpy_ns"] = dCopy / ctBatches * 1e9;
  state.counters["ratio"] = dCopy > 0.0 ? dPack / dCopy : 0.0;
}
BENCHMARK(BM_BatchPackVsMemcpy);

void BM_BatchUnpack(benchmark::State& state) {
  CMessageBatch mbSource;
  FillTypicalBatch(mbSource);
  const SLONG slSize = mbSource.GetSize() + 1;
  std::vector<UBYTE> aub(static_cast<size_t>(slSize));
  UBYTE* pub = aub.data();
  mbSource.Pack(pub, slSize);
  CMessageBatch mb;
  // Read after the source batch is built and packed, so that setup stays out of the count.
  const SQUAD ctAllocationsBefore = memGetAllocationCount();
  for (auto _ : state) {
    // Clearing at the start rather than the end leaves the last batch's messages in place for the
    // count reported after the loop.
    mb.Clear();
    UBYTE* pubRead = aub.data();
    SLONG slLeft = slSize;
    mb.UnpackHeader(pubRead, slLeft);
    mb.Unpack(pubRead, slLeft);
    benchmark::DoNotOptimize(mb.mb_apnmMessages.Count());
  }
  // The rate is iterations per second and the inversion makes it seconds per iteration: 1,000,000
  // iterations in 2 s store 0.000002.
  state.counters["ns_per_batch"] = benchmark::Counter(
      DOUBLE(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_batch"] =
      DOUBLE(memGetAllocationCount() - ctAllocationsBefore) / DOUBLE(state.iterations());
  state.counters["messages"] = DOUBLE(mb.mb_apnmMessages.Count());
}
BENCHMARK(BM_BatchUnpack);

// One entity update's members through the packer: 20 members of the replicated kinds,
// written and read back.
void BM_PackerMembers(benchmark::State& state) {
  constexpr INDEX ctMembers = 20;
  for (auto _ : state) {
    pakPreparePacker();
    // Each pass writes four members, each a UBYTE index and its value, so five passes make the 20.
    for (INDEX i = 0; i < ctMembers; i += 4) {
      pakWriteUBYTE(UBYTE(i));
      pakWriteSLONG(SLONG(-256 * i));
      pakWriteUBYTE(UBYTE(i + 1));
      pakWriteBOOL(i & 1);
      pakWriteUBYTE(UBYTE(i + 2));
      pakWriteULONG(ULONG(70000 + i));
      pakWriteUBYTE(UBYTE(i + 3));
      pakWriteHandleval(ULONG(0x03000000 + i));
    }
    pakFinishPacker();
    pakRewindPacker();
    ULONG ulSum = 0;
    // The reads must follow the write order exactly. The end is tested only between groups of four
    // members, so whole groups must have been written.
    while (!pakIsEOF()) {
      UBYTE ub;
      SLONG sl;
      BOOL b;
      ULONG ul;
      pakReadUBYTE(ub);
      pakReadSLONG(sl);
      pakReadUBYTE(ub);
      pakReadBOOL(b);
      pakReadUBYTE(ub);
      pakReadULONG(ul);
      pakReadUBYTE(ub);
      pakReadHandleval(ul);
      ulSum += ul + ULONG(sl) + ULONG(b);
    }
    benchmark::DoNotOptimize(ulSum);
  }
  // A member's time covers its index and value, both written and read back.
  state.counters["ns_per_member"] = benchmark::Counter(
      DOUBLE(state.iterations()) * ctMembers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PackerMembers);

}  // namespace
