// Benchmarks of the registry: registering 5,000 types and 2,000 instances, and 10^6 lookups by
// name against a plain std::unordered_map of the same names (ratio counter).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/MetaGlue.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX CT_TYPES = 5000;
constexpr INDEX CT_INSTANCES = 2000;
// With 5,000 names this makes 200 full rounds over them.
constexpr INDEX CT_LOOKUPS = 1000000;

// Builds the names prefix0, prefix1 and so on once per prefix and keeps them for the whole run, so
// making them isn't timed. ct counts only in the first call for a prefix; a later call gets the
// stored list whatever it passes. The returned reference survives later calls with other prefixes,
// since std::unordered_map doesn't move its elements when it grows.
const std::vector<std::string>& Names(const char* strPrefix, INDEX ct) {
  static std::unordered_map<std::string, std::vector<std::string>> _mapNames;
  std::vector<std::string>& astr = _mapNames[strPrefix];
  if (astr.empty()) {
    for (INDEX i = 0; i < ct; i++) {
      astr.push_back(std::string(strPrefix) + std::to_string(i));
    }
  }
  return astr;
}

// The one variable whose address all the benchmark's instances are given.
INDEX _iSettingDummy = 0;

void BM_RegisterTypesAndInstances(benchmark::State& state) {
  const std::vector<std::string>& astrTypes = Names("CBenchRegistered", CT_TYPES);
  const std::vector<std::string>& astrData = Names("bench_iSetting", CT_INSTANCES);
  std::vector<CDataType*> apdt(CT_TYPES);
  std::vector<CDataInstance*> apdi(CT_INSTANCES);
  for (auto _ : state) {
    mdModuleDeclareBeg("BenchModule");
    for (INDEX i = 0; i < CT_TYPES; i++) {
      CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdCreateDataType(DTT_STRUCT));
      pdts->SetName(astrTypes[i].c_str());
      // Chains the types: CBenchRegistered1 names CBenchRegistered0 as its base, and so on through
      // all 5,000. Only the first has none.
      pdts->SetBase(CTypeID(i > 0 ? astrTypes[i - 1].c_str() : ""));
      pdts->AddMember(CDataType_StructMember(CTypeID("INDEX"), "", "m_i", "1", 8, 0));
      mdRegister(pdts);
      apdt[i] = pdts;
    }
    for (INDEX i = 0; i < CT_INSTANCES; i++) {
      apdi[i] = new CDataInstance(astrData[i].c_str(), &_iSettingDummy, CTypeID("INDEX"), 0x6);
      mdRegisterData(apdi[i]);
    }
    mdModuleDeclareEnd();
    // The removal below is kept out of the time, but it must happen: the next iteration registers
    // the same names again.
    state.PauseTiming();
    for (INDEX i = CT_INSTANCES - 1; i >= 0; i--) {
      delete apdi[i];  // unregisters itself
    }
    // Goes backwards so that each type is deleted before the one it names as its base.
    for (INDEX i = CT_TYPES - 1; i >= 0; i--) {
      // The pointer is paired with the data type that describes the type object itself, not with
      // the type that object stands for.
      mdDelete(CMetaPointer(apdt[i]->mdGetDataType(), apdt[i]));
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (CT_TYPES + CT_INSTANCES));
}
BENCHMARK(BM_RegisterTypesAndInstances)->Unit(benchmark::kMillisecond);

double Seconds(std::chrono::steady_clock::time_point tp0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp0).count();
}

// 10^6 mdFindByName calls over 5,000 registered names; "ratio" is the registry's time over a
// std::unordered_map<std::string, void*> lookup of the same texts.
void BM_FindByName(benchmark::State& state) {
  const std::vector<std::string>& astr = Names("CBenchLookup", CT_TYPES);
  // The library may call this function several times while it settles the iteration count. The
  // types stay registered between calls, so only the first call registers them, while the local
  // reference map is filled anew each time.
  static bool _bRegistered = false;
  std::unordered_map<std::string, void*> mapReference;
  for (INDEX i = 0; i < CT_TYPES; i++) {
    if (!_bRegistered) {
      CDataType* pdt = mdCreateDataType(DTT_STRUCT);
      pdt->SetName(astr[i].c_str());
      mdRegister(pdt);
    }
    // Stores the registry's own answer, so both lookups cover the same names.
    mapReference[astr[i]] = mdFindByName(astr[i].c_str());
  }
  _bRegistered = true;
  double dRegistry = 0.0;
  double dReference = 0.0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < CT_LOOKUPS; i++) {
      benchmark::DoNotOptimize(mdFindByName(astr[i % CT_TYPES].c_str()));
    }
    dRegistry += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < CT_LOOKUPS; i++) {
      // The key is already a std::string, so the map isn't charged for building a temporary one.
      benchmark::DoNotOptimize(mapReference.find(astr[i % CT_TYPES]));
    }
    dReference += Seconds(tp0);
  }
  state.SetItemsProcessed(state.iterations() * CT_LOOKUPS);
  state.counters["ratio"] = dReference > 0.0 ? dRegistry / dReference : 0.0;
}
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond);

// 10^6 resolutions of cached type references (the hot path of readers).
void BM_ResolveCachedTypeID(benchmark::State& state) {
  // Made before the timed loop and resolved over and over, so a reference can use what it kept
  // from an earlier Resolve. The texts cover plain names, a reference, an array and a template.
  std::vector<CTypeID> ati;
  for (const char* str : {"INDEX", "FLOAT", "CString", "CString&", "INDEX[4]", "Ptr<CObject>"}) {
    ati.emplace_back(str);
  }
  for (auto _ : state) {
    for (INDEX i = 0; i < CT_LOOKUPS; i++) {
      // Cycles through the six references, so each is resolved about 166,667 times per iteration.
      benchmark::DoNotOptimize(ati[size_t(i) % ati.size()].Resolve());
    }
  }
  state.SetItemsProcessed(state.iterations() * CT_LOOKUPS);
}
BENCHMARK(BM_ResolveCachedTypeID)->Unit(benchmark::kMillisecond);

}  // namespace
