// Compiling macro programs: a generated 100,000-line program against the script compiler's
// parser on its generated 100,000-line source, in the same run. The ratio counter is the macro
// compiler's time per line over the script parser's; the goal is at most 1.0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Core/MetaData.h"
#include "bench/compiler/GeneratedScriptSource.h"
#include "compiler/Compiler.h"
#include "coredecl/CoreDeclarations.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/program/MacroProgram.h"
#include "startup/StartupDeclarationUnits.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX MACRO_LINES = 100000;

void Declare() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  // The expression benchmarks of this program declare all but the programs.
  if (mdFindByName("CBoolMacroExpression") != nullptr) {
    mdModuleDeclareBeg("Engine");
    mdDeclareMacroProgram();
    mdModuleDeclareEnd();
    return;
  }
  mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  mdDeclareVariantKinds();
  mdDeclareVariantImpVoid();
  mdDeclareVariantList();
  mdDeclareVariant();
  mdDeclareMacroProgramEditInterface();
  mdDeclareMacroSourceMarkers();
  mdDeclareSelectionProvider();
  mdDeclareObjectExpressionOperators();
  mdDeclareMacroExpressions();
  mdDeclareMacroVariants();
  mdDeclareMacroProgram();
  mdModuleDeclareEnd();
}

// Functions of every statement kind with conditions, values and handlers, as level designers
// write them; exactly MACRO_LINES lines.
const std::string& GeneratedProgram() {
  static const std::string _str = [] {
    static const char* const _astrLines[] = {
        "// door %N",
        "Macro Door%N CObject",
        "{",
        "  var CObject door",
        "  n=1+2*3-%N",
        "  Wait ((n==1) and (event(door.Opened)))",
        "  If (n>3) {",
        "    Send event door.Opened",
        "    Print \"n=\"+n",
        "  } else If (m) {",
        "    Action door.Open(1,\"a\",-2.50,TRUE)",
        "  } else {",
        "    Run each g.Other",
        "  }",
        "  foreach d in g {",
        "    Wait (2.50 sec)",
        "  }",
        "  for (i=0; i<3; i=i+1) {",
        "    ActionAsync Beep()",
        "  }",
        "} On (3 times (door.IsOpen())) do {",
        "  Print %N",
        "}",
        "",
    };
    const INDEX ctBlock = INDEX(sizeof(_astrLines) / sizeof(_astrLines[0]));
    std::string str;
    INDEX ctLines = 0;
    // Whole functions, then comment lines up to the count.
    for (INDEX iBlock = 0; ctLines + ctBlock <= MACRO_LINES; iBlock++) {
      for (const char* strLine : _astrLines) {
        std::string strOut = strLine;
        for (size_t i = strOut.find("%N"); i != std::string::npos; i = strOut.find("%N")) {
          strOut.replace(i, 2, std::to_string(iBlock));
        }
        str += strOut + "\n";
        ctLines++;
      }
    }
    for (; ctLines < MACRO_LINES; ctLines++) str += "// end\n";
    return str;
  }();
  return _str;
}

// Mean seconds of the script parser on its generated source (the first, warming run is not
// counted).
double ScriptParseSeconds() {
  const std::string& str = benchsrc::GeneratedSource();
  sccStartCompilerService();
  CScriptCompiler& sc = *scc_pscCompiler;
  double dTotal = 0.0;
  const INDEX ctRuns = 3;
  for (INDEX iRun = 0; iRun <= ctRuns; iRun++) {
    const auto tmStart = std::chrono::steady_clock::now();
    sc.Reset();
    sc.sc_pLexer->PrepareInputText("bench.ssc", str.c_str(), INDEX(str.size()));
    sc.SetLexerTables();
    sc.ParseSource();
    if (iRun > 0) dTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
  }
  sc.Reset();
  sccStopCompilerService();
  return dTotal / ctRuns;
}

void BM_MacroCompileVsScriptParser(benchmark::State& state) {
  Declare();
  const std::string& str = GeneratedProgram();
  Ptr<CMacroProgram> pmp = new CMacroProgram;
  BOOL bClean = TRUE;
  double dCompileTotal = 0.0;
  for (auto _ : state) {
    // Each compile replaces the functions of the one before, as the editor's recompiles do.
    const auto tmStart = std::chrono::steady_clock::now();
    pmp->Compile(str.c_str());
    dCompileTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
    bClean = bClean && !pmp->mp_bHasErrors;
  }
  if (!bClean) state.SkipWithError("the generated program does not compile");
  const double dMacroPerLine = dCompileTotal / double(state.iterations()) / double(MACRO_LINES);
  const double dScriptPerLine = ScriptParseSeconds() / double(benchsrc::BENCH_LINES);
  state.counters["macro_lines_per_second"] = 1.0 / dMacroPerLine;
  state.counters["script_lines_per_second"] = 1.0 / dScriptPerLine;
  state.counters["ratio"] = dMacroPerLine / dScriptPerLine;
  pmp = nullptr;
}
BENCHMARK(BM_MacroCompileVsScriptParser)->Unit(benchmark::kMillisecond);

void BM_MacroPrintGeneratedProgram(benchmark::State& state) {
  Declare();
  Ptr<CMacroProgram> pmp = new CMacroProgram;
  pmp->Compile(GeneratedProgram().c_str());
  for (auto _ : state) {
    pmp->FillSourceCode();
    benchmark::DoNotOptimize(pmp->GetCode().Length());
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(double(MACRO_LINES), benchmark::Counter::kIsIterationInvariantRate);
  pmp = nullptr;
}
BENCHMARK(BM_MacroPrintGeneratedProgram)->Unit(benchmark::kMillisecond);

}  // namespace
