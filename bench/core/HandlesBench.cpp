// Benchmarks of the handle table: binding handles to many objects at once, as a read binds the
// handles its objects hold, and dismissing them again as the objects are deleted. The objects
// are laid out as a program makes them, each followed by two small blocks (its texts), at
// strides that depend on the object's size: the table must spread every stride alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Core/Handles.h"
#include "Core/Memory.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX BM_OBJECTS = 10000;
constexpr INDEX BM_GROUP = 256;

void BM_HandleBindAndDismiss(benchmark::State& state) {
  const SLONG slObject = SLONG(state.range(0));
  std::vector<void*> apObjects, apBlocks;
  for (INDEX i = 0; i < BM_OBJECTS; i++) {
    apObjects.push_back(memMAlloc(slObject));
    apBlocks.push_back(memMAlloc(11));
    apBlocks.push_back(memMAlloc(6));
  }
  // Bound in the order references name them: scattered over the objects.
  std::vector<void*> apOrder;
  for (INDEX i = 0; i < BM_OBJECTS; i++) apOrder.push_back(apObjects[size_t(i) * 7919 % BM_OBJECTS]);
  std::vector<HANDLE> ah(apOrder.size());
  for (auto _ : state) {
    for (INDEX i = 0; i < BM_OBJECTS; i += BM_GROUP) {
      hvPointersToHandles(&apOrder[size_t(i)], nullptr, &ah[size_t(i)], std::min(BM_GROUP, BM_OBJECTS - i));
    }
    for (void* p : apObjects) hvDismissPointer(p);
  }
  state.SetItemsProcessed(state.iterations() * BM_OBJECTS);
  for (void* p : apObjects) memFree(p);
  for (void* p : apBlocks) memFree(p);
}
BENCHMARK(BM_HandleBindAndDismiss)->ArgName("object_bytes")->Arg(40)->Arg(88)->Arg(120)->Arg(300)->Arg(2000);

}  // namespace
