// Benchmarks of the value types: variant arithmetic (time and allocations per operation),
// graph evaluation, and the grid's query against a brute-force scan of the same boxes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Core/Memory.h"
#include "startup/GenericGrid2D.h"
#include "startup/GraphKinds.h"
#include "startup/VariantList.h"

using namespace DrovaneEngine;

namespace {

// Measures variant operators, graph evaluation and the grid's box query. The variant benchmarks
// build their operands first and pass the operation to RunVariantOp, which times making and
// destroying the result and divides the rise in the allocation count by the iterations. The graph
// benchmarks move x on each pass so that successive evaluations differ. Both grid benchmarks walk
// the same queries over one shared scene, which makes their times comparable.
template <class Op>
void RunVariantOp(benchmark::State& state, Op op) {
  const SQUAD sqBefore = memGetAllocationCount();
  for (auto _ : state) {
    CVariant v = op();
    benchmark::DoNotOptimize(v.vnt_pviVariantImp);
  }
  const SQUAD sqAllocations = memGetAllocationCount() - sqBefore;
  state.counters["allocs/op"] = benchmark::Counter(DOUBLE(sqAllocations) / DOUBLE(state.iterations()));
}

void BM_VariantIndexPlusIndex(benchmark::State& state) {
  const CVariant a = vntINDEXToVariant(7);
  const CVariant b = vntINDEXToVariant(35);
  RunVariantOp(state, [&] { return a + b; });
}
BENCHMARK(BM_VariantIndexPlusIndex);

void BM_VariantVector3fTimesFloat(benchmark::State& state) {
  const CVariant a = vntVector3fToVariant(Vector3f{1, 2, 3});
  const CVariant b = vntFLOATToVariant(0.5f);
  RunVariantOp(state, [&] { return a * b; });
}
BENCHMARK(BM_VariantVector3fTimesFloat);

void BM_VariantStringPlusIndex(benchmark::State& state) {
  const CVariant a = vntStringToVariant("count ");
  const CVariant b = vntINDEXToVariant(35);
  RunVariantOp(state, [&] { return a + b; });
}
BENCHMARK(BM_VariantStringPlusIndex);

// A 64-point linear graph evaluated across and beyond its range.
void BM_LinearGraph64Points(benchmark::State& state) {
  CLinearGraph gl;
  // Adds points at x = 1 to 63 whose heights cycle through 0 to 6: i = 6 gives (6, 6) and i = 7
  // gives (7, 0), so the slope keeps changing.
  for (INDEX i = 1; i < 64; i++) gl.AddControlPoint(Vector2f{FLOAT(i), FLOAT(i % 7)}, -1);
  FLOAT x = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gl.GetValue(x));
    // A step of 0.37 lands at varying places between the whole-numbered points. The wrap from 70
    // to -3 takes in both sides outside the range, in about 197 evaluations a sweep.
    x += 0.37f;
    if (x > 70.0f) x = -3.0f;
  }
}
BENCHMARK(BM_LinearGraph64Points);

CGraph* MakeCombineTree(INDEX iDepth) {
  // Each level doubles the nodes, so depth 4 has 1 + 2 + 4 + 8 = 15 combine nodes above its 16
  // leaves.
  if (iDepth == 0) return grNewGraph<CSineGraph>();
  CCombineGraph* pgc = grNewGraph<CCombineGraph>();
  // The children that the new node already holds are deleted first, because overwriting the
  // pointers would lose them.
  grDeleteGraph(pgc->cg_pgrFirst);
  grDeleteGraph(pgc->cg_pgrSecond);
  pgc->cg_pgrFirst = MakeCombineTree(iDepth - 1);
  pgc->cg_pgrSecond = MakeCombineTree(iDepth - 1);
  // Depths 4, 3, 2 and 1 give four different operation values, one for each level of the tree.
  pgc->cg_gcoOperation = GraphCombineOperation(iDepth % 5);
  return pgc;
}

// A combination tree of depth 4 (16 sine leaves).
void BM_CombineGraphDepth4(benchmark::State& state) {
  CGraph* pgr = MakeCombineTree(4);
  FLOAT x = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pgr->GetValue(x));
    x += 0.01f;
  }
  grDeleteGraph(pgr);
}
BENCHMARK(BM_CombineGraphDepth4);

// 10,000 boxes of mixed sizes over the default square, and queries of object-sized boxes.
struct CGridScene {
  std::vector<Box2f> gs_aboxEntries;
  std::vector<Box2f> gs_aboxQueries;
  CGenericGrid2D gs_gg;
  CGridScene() {
    // The fixed seed repeats the same scene in each run. Entries and queries draw from one
    // generator, so changing the number of entries also changes the queries.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<FLOAT> pos(-2048.0f, 2048.0f), unit(0.0f, 1.0f);
    gs_gg.InitializeGrid(12, 4096.0f);
    for (INDEX i = 0; i < 10000; i++) {
      const FLOAT x = pos(rng), y = pos(rng);
      // The product of three random factors favours small boxes: factors of 0.5 give 1 + 64 *
      // 0.125 = 9, while the largest side is near 65.
      const FLOAT s = 1.0f + 64.0f * unit(rng) * unit(rng) * unit(rng);
      gs_aboxEntries.push_back(Box2f{x, y, x + s, y + s});
      gs_gg.AddEntry(gs_aboxEntries.back());
    }
    for (INDEX i = 0; i < 1024; i++) {
      const FLOAT x = pos(rng), y = pos(rng);
      gs_aboxQueries.push_back(Box2f{x, y, x + 40.0f, y + 40.0f});
    }
  }
};
CGridScene& Scene() {
  // Built on the first call, which both benchmarks make before their loops, so filling the grid is
  // not timed.
  static CGridScene gs;
  return gs;
}

void BM_GridQuery10000(benchmark::State& state) {
  CGridScene& gs = Scene();
  CStaticStackArray<INDEX> ai;
  size_t iq = 0;
  INDEX ctFound = 0;
  const SQUAD sqBefore = memGetAllocationCount();
  for (auto _ : state) {
    // Without this the array would still hold earlier results, and Count() would add them again.
    ai.PopAll();
    gs.gs_gg.GetEntriesNearBox(ai, gs.gs_aboxQueries[iq]);
    ctFound += ai.Count();
    iq = (iq + 1) % gs.gs_aboxQueries.size();
  }
  state.counters["found/query"] = DOUBLE(ctFound) / DOUBLE(state.iterations());
  state.counters["allocs/query"] = DOUBLE(memGetAllocationCount() - sqBefore) / DOUBLE(state.iterations());
}
BENCHMARK(BM_GridQuery10000);

// The reference: an overlap test of every box.
void BM_BruteForceQuery10000(benchmark::State& state) {
  CGridScene& gs = Scene();
  std::vector<INDEX> ai;
  // Room for every box, so push_back never reallocates inside the timed loop.
  ai.reserve(10000);
  size_t iq = 0;
  for (auto _ : state) {
    ai.clear();
    const Box2f& q = gs.gs_aboxQueries[iq];
    for (size_t i = 0; i < gs.gs_aboxEntries.size(); i++) {
      const Box2f& b = gs.gs_aboxEntries[i];
      // The comparisons include equality, so boxes that only share an edge count as overlapping.
      if (b.x0 <= q.x1 && b.x1 >= q.x0 && b.y0 <= q.y1 && b.y1 >= q.y0) ai.push_back(INDEX(i));
    }
    benchmark::DoNotOptimize(ai.data());
    iq = (iq + 1) % gs.gs_aboxQueries.size();
  }
}
BENCHMARK(BM_BruteForceQuery10000);

}  // namespace
