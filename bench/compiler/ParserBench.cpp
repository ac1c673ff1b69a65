// Benchmark of the script parser: lines per second on a generated 100,000-line source, against
// Core's lexer reading the same text (the parser cannot be faster than its tokenizer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Core/Lexer.h"
#include "compiler/Compiler.h"
#include "compiler/Tokens.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX BENCH_LINES = 100000;

// Classes, members with editor data, functions with loops, conditions and calls, enums and
// global functions, in the proportions of an ordinary entity script.
const std::string& GeneratedSource() {
  static const std::string _str = [] {
    static const char* const _astrLines[] = {
        "ver(1) struct CThing%N : CEntity {",
        "  var SLONG m_iCount;",
        "  var FLOAT m_fSpeed; _(\"Speed\" min = \"0\") flags(SMF_EDIT | SMF_BROWSE)",
        "  var Handle<CThing%N> m_hOther;",
        "  function SLONG Step(SLONG iDelta, FLOAT fScale) {",
        "    var SLONG i = 0;",
        "    for (i = 0; i < iDelta; i += 1) {",
        "      m_iCount = m_iCount + i * 2 - (iDelta << 1);",
        "      if (m_iCount > 100 && fScale != 0.0) {",
        "        m_fSpeed = m_fSpeed * fScale + cast(FLOAT, i);",
        "      } else {",
        "        conInfo(\"count %1\", m_iCount);",
        "      }",
        "    }",
        "    return m_iCount;",
        "  }",
        "  state Idle { function void Enter() {} { Wait: sleep(0.5); gotostate Idle; } }",
        "};",
        "enum EMode%N { Idle, Walk = 2, Run, };",
        "function void Helper%N(CThing%N* p) { p->Step(3, 1.5); p.m_hOther = memNew(CThing%N); }",
    };
    std::string str;
    INDEX ctLines = 0;
    for (INDEX iBlock = 0; ctLines < BENCH_LINES; iBlock++) {
      for (const char* strLine : _astrLines) {
        if (ctLines == BENCH_LINES) break;
        std::string strOut = strLine;
        for (size_t i = strOut.find("%N"); i != std::string::npos; i = strOut.find("%N")) {
          strOut.replace(i, 2, std::to_string(iBlock));
        }
        str += strOut + "\n";
        ctLines++;
      }
    }
    return str;
  }();
  return _str;
}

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
