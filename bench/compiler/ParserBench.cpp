// Benchmark of the script parser: lines per second on a generated 100,000-line source, against
// Core's lexer reading the same text (the parser cannot be faster than its tokenizer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Core/Lexer.h"
#include "bench/compiler/GeneratedScriptSource.h"
#include "compiler/Compiler.h"
#include "compiler/Tokens.h"

using namespace DrovaneEngine;

namespace {

using benchsrc::BENCH_LINES;
using benchsrc::GeneratedSource;

// Mean seconds for the lexer alone to read the whole source, each run releasing the tokens of
// the one before as a parse does (the first, warming run is not counted).
double LexSeconds(const std::string& str) {
  CLexer lex;
  lex.SetOperatorTable(scc_aotOperatorTokens, &scc_etOperatorTokenNames);
  lex.SetKeywordTable(scc_aktKeywordTokens, &scc_etKeywordTokenNames);
  double dTotal = 0.0;
  const INDEX ctRuns = 5;
  for (INDEX iRun = 0; iRun <= ctRuns; iRun++) {
    const auto tmStart = std::chrono::steady_clock::now();
    lex.Init();
    lex.PrepareInputText("bench.ssc", str.c_str(), INDEX(str.size()));
    while (lex.GetNextToken_t()->tk_iKind != TOKEN_ENDOFINPUT) {
    }
    if (iRun > 0) dTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
  }
  return dTotal / ctRuns;
}

void BM_ParseGeneratedSource(benchmark::State& state) {
  const std::string& str = GeneratedSource();
  sccStartCompilerService();
  CScriptCompiler& sc = *scc_pscCompiler;
  BOOL bOK = TRUE;
  double dParseTotal = 0.0;
  for (auto _ : state) {
    // Each round frees the trees and tokens of the one before, as every compile does.
    const auto tmStart = std::chrono::steady_clock::now();
    sc.Reset();
    sc.sc_pLexer->PrepareInputText("bench.ssc", str.c_str(), INDEX(str.size()));
    sc.SetLexerTables();
    bOK = bOK && sc.ParseSource();
    dParseTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
  }
  if (!bOK) state.SkipWithError("the generated source does not parse");
  state.counters["lines_per_second"] =
      benchmark::Counter(double(BENCH_LINES), benchmark::Counter::kIsIterationInvariantRate);
  // Reference: the lexer alone on the same text; the ratio is parse time over lex time.
  state.counters["parse_over_lex"] = dParseTotal / double(state.iterations()) / LexSeconds(str);
  sccStopCompilerService();
}
BENCHMARK(BM_ParseGeneratedSource)->Unit(benchmark::kMillisecond);

void BM_LexGeneratedSource(benchmark::State& state) {
  const std::string& str = GeneratedSource();
  CLexer lex;
  lex.SetOperatorTable(scc_aotOperatorTokens, &scc_etOperatorTokenNames);
  lex.SetKeywordTable(scc_aktKeywordTokens, &scc_etKeywordTokenNames);
  for (auto _ : state) {
    lex.Init();
    lex.PrepareInputText("bench.ssc", str.c_str(), INDEX(str.size()));
    INDEX ctTokens = 0;
    while (lex.GetNextToken_t()->tk_iKind != TOKEN_ENDOFINPUT) ctTokens++;
    benchmark::DoNotOptimize(ctTokens);
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(double(BENCH_LINES), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LexGeneratedSource)->Unit(benchmark::kMillisecond);

}  // namespace
