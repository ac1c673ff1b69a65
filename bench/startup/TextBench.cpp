// Text resources: splitting 10 MB of 80-character lines into hard lines, against splitting the
// same bytes with memchr into a std::vector<std::string>.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Core/MetaData.h"
#include "coredecl/CoreDeclarations.h"
#include "startup/StartupDeclarationUnits.h"
#include "startup/Text.h"

using namespace DrovaneEngine;

namespace {

// Times CText::FromString on 10 MB of generated lines and reports how many times longer it takes
// than a memchr split of the same bytes. The text depends only on the line number, so both
// benchmarks work on identical input. The split is timed three times ahead of the first
// benchmark's loop to give the ratio, and once more as a benchmark of its own. DeclareText has to
// run before a CText is built.
constexpr size_t CT_TEXT_BYTES = 10 * 1000 * 1000;

// Lines of 79 printable characters and a line feed.
std::string MakeText() {
  std::string str;
  // Lines are added whole, so the last may pass the limit by up to 79 bytes; the spare 80 keeps
  // the string from reallocating. Here 125,000 lines of 80 bytes meet the limit exactly.
  str.reserve(CT_TEXT_BYTES + 80);
  for (size_t iLine = 0; str.size() < CT_TEXT_BYTES; iLine++) {
    std::string strLine = "line " + std::to_string(iLine) + ": ";
    while (strLine.size() < 79) strLine += char('a' + (strLine.size() + iLine) % 26);
    str += strLine;
    str += '\n';
  }
  return str;
}

// The reference: each line, its line feed included, copied into its own string.
size_t SplitWithMemchr(const std::string& str, std::vector<std::string>& astr) {
  astr.clear();
  const char* pch = str.data();
  const char* pchEnd = pch + str.size();
  while (pch < pchEnd) {
    const char* pchLF = static_cast<const char*>(memchr(pch, '\n', size_t(pchEnd - pch)));
    // Text after the last line feed still becomes a line, ending at pchEnd.
    const char* pchNext = pchLF != nullptr ? pchLF + 1 : pchEnd;
    astr.emplace_back(pch, size_t(pchNext - pch));
    pch = pchNext;
  }
  return astr.size();
}

double SecondsOf(auto&& fn, INDEX ctRuns) {
  const auto tmStart = std::chrono::steady_clock::now();
  for (INDEX i = 0; i < ctRuns; i++) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count() / ctRuns;
}

void DeclareText() {
  // The library may call a benchmark function several times, so the types are declared just once.
  if (CText::md_pdtDataType == nullptr) {
    if (mdFindByName("CService") == nullptr) {
      mdDeclareModuleCore();  // the service record's class
    }
    mdModuleDeclareBeg("Engine");
    mdDeclareText();
    mdModuleDeclareEnd();
  }
}

void BM_TextFromString10MB(benchmark::State& state) {
  DeclareText();
  const std::string str = MakeText();
  std::vector<std::string> astr;
  const double dReference = SecondsOf([&]() { benchmark::DoNotOptimize(SplitWithMemchr(str, astr)); }, 3);
  // clear() alone would keep the vector's storage, so both calls are needed to free the
  // reference's memory before CText is timed.
  astr.clear();
  astr.shrink_to_fit();
  CText txt;
  double dSeconds = 0.0;
  for (auto _ : state) {
    const auto tmStart = std::chrono::steady_clock::now();
    txt.FromString(str.c_str());
    dSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
    benchmark::DoNotOptimize(txt.txt_chlHardLines.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(str.size()));
  state.counters["lines"] = double(txt.txt_chlHardLines.Count());
  // How many times slower than the reference split of the same bytes.
  state.counters["x_memchr_split"] = (dSeconds / double(state.iterations())) / dReference;
}
BENCHMARK(BM_TextFromString10MB)->Unit(benchmark::kMillisecond);

void BM_TextReferenceMemchrSplit10MB(benchmark::State& state) {
  const std::string str = MakeText();
  std::vector<std::string> astr;
  for (auto _ : state) benchmark::DoNotOptimize(SplitWithMemchr(str, astr));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(str.size()));
}
BENCHMARK(BM_TextReferenceMemchrSplit10MB)->Unit(benchmark::kMillisecond);

}  // namespace
