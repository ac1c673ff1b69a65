// Benchmarks of loading a world-sized resource file through the stock, synchronously and on the
// task pool, against the bare generic read of the same bytes (ratio counters).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "Core/Application.h"
#include "Core/Loader.h"
#include "Core/MetaDeclare.h"
#include "Core/Stock.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX BENCH_NODES = 10000;

class CLbNode : public CObject {
  MD_DECLARE_CLASS(CLbNode)
 public:
  SLONG nd_slValue = 0;
  FLOAT nd_fWeight = 0;
  CString nd_strName;
};

class CLbWorld : public CResource {
  MD_DECLARE_CLASS(CLbWorld)
 public:
  ~CLbWorld() override {
    for (INDEX i = 0; i < wo_cnNodes.Count(); i++) {
      mdDelete(CMetaPointer(CLbNode::md_pdtDataType, static_cast<void*>(wo_cnNodes.Pointer(i))));
    }
  }
  CDynamicContainer<CLbNode> wo_cnNodes;  // owned
};

// Declares the classes, makes a temporary root with "Content/World.res", and removes it at exit.
void Prepare() {
  static std::once_flag of;
  std::call_once(of, [] {
    corDeclareResourceTypes();
    mdModuleDeclareBeg("LoaderBench");
    MD_BEGIN_CLASS(CLbNode, "CLbNode", 1, "CObject", 0);
    MD_MEMBER(nd_slValue, "SLONG", "Value", "1", 0);
    MD_MEMBER(nd_fWeight, "FLOAT", "Weight", "2", 0);
    MD_MEMBER(nd_strName, "CString", "Name", "3", 0);
    MD_END_CLASS();
    MD_BEGIN_CLASS(CLbWorld, "CLbWorld", 1, "CResource", 0);
    MD_MEMBER(wo_cnNodes, "CDynamicContainer<CLbNode>", "Nodes", "1", SMF_OWNED);
    MD_END_CLASS();
    mdModuleDeclareEnd();

    char achTemplate[] = "/tmp/drvloaderbenchXXXXXX";
    if (mkdtemp(achTemplate) == nullptr) abort();
    static std::string strRoot = achTemplate;
    corSetApplicationRoot(strRoot.c_str());
    Ptr<CResourceFile> pf = static_cast<CResourceFile*>(mdNew_t(CResourceFile::md_pdtDataType).mp_pObject);
    CLbWorld* pwo = static_cast<CLbWorld*>(mdNew_t(CLbWorld::md_pdtDataType).mp_pObject);
    for (INDEX i = 0; i < BENCH_NODES; i++) {
      CLbNode* pnd = static_cast<CLbNode*>(mdNew_t(CLbNode::md_pdtDataType).mp_pObject);
      pnd->nd_slValue = i;
      pnd->nd_fWeight = FLOAT(i) * 0.5f;
      pnd->nd_strName = "node";
      pwo->wo_cnNodes.Add(pnd);
    }
    pf->RegisterResource(pwo);
    pf->SaveFileAs_t("Content/World.res");
    atexit([] {
      const std::string strCommand = "rm -rf '" + strRoot + "'";
      const int iResult = system(strCommand.c_str());
      (void)iResult;
    });
  });
}

double Seconds(std::chrono::steady_clock::time_point tp0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp0).count();
}

// The reference: the generic read of the file's entries from a memory copy, then deleting them.
double _dReferenceSeconds = 0;  // mean seconds of one iteration

void BM_GenericReadReference(benchmark::State& state) {
  Prepare();
  CStream* pstrm = CStream::CreateMemoryStream_t("Content/World.res");
  double dTotal = 0;
  for (auto _ : state) {
    const auto tp0 = std::chrono::steady_clock::now();
    pstrm->SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aen;
    mdReadResourceEntries_t(*pstrm, aen);
    for (INDEX i = 0; i < aen.Count(); i++) {
      static_cast<CSmartObject*>(aen[i].re_mpObject.mp_pObject)->AddRef();
      static_cast<CSmartObject*>(aen[i].re_mpObject.mp_pObject)->RemRef();
    }
    dTotal += Seconds(tp0);
  }
  _dReferenceSeconds = dTotal / double(state.iterations());
  delete pstrm;
  state.counters["objects"] = BENCH_NODES + 1;
}
BENCHMARK(BM_GenericReadReference)->Unit(benchmark::kMillisecond);

// Obtain through the stock (open, type detection, read, stock, post-read) and free again.
void BM_StockObtainAndFree(benchmark::State& state) {
  Prepare();
  double dSeconds = 0;
  for (auto _ : state) {
    const auto tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(resObtainResource_t(CLbWorld::md_pdtDataType, "Content/World.res"));
    resFreeUnusedStock();
    dSeconds += Seconds(tp0);
  }
  if (_dReferenceSeconds > 0)
    state.counters["x_reference"] = dSeconds / double(state.iterations()) / _dReferenceSeconds;
}
BENCHMARK(BM_StockObtainAndFree)->Unit(benchmark::kMillisecond);

// The same on the task pool: begin, poll as a simulation step would, resolve, reset and free.
void BM_BackgroundLoadAndResolve(benchmark::State& state) {
  Prepare();
  double dSeconds = 0;
  for (auto _ : state) {
    const auto tp0 = std::chrono::steady_clock::now();
    CResourceLoader rl;
    rl.PrepareLoader(CLbWorld::md_pdtDataType, "Content/World.res");
    rl.BeginLoading();
    while (!rl.IsFinished()) {
      std::this_thread::yield();
    }
    rl.ResolveResource();
    benchmark::DoNotOptimize(rl.GetLoadedResource());
    rl.ResetLoader();
    resFreeUnusedStock();
    dSeconds += Seconds(tp0);
  }
  if (_dReferenceSeconds > 0)
    state.counters["x_reference"] = dSeconds / double(state.iterations()) / _dReferenceSeconds;
}
BENCHMARK(BM_BackgroundLoadAndResolve)->Unit(benchmark::kMillisecond);

}  // namespace
