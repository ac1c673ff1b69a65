// Parsing macro conditions: a line of names joined by "and" with a call at its end (the
// look-ahead for a call stops at each keyword, so the cost grows with the line, not its square),
// and a long chain that ends in the nesting error.
#include <benchmark/benchmark.h>

#include <string>

#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/expressions/MacroExpressions.h"
#include "macro/parser/ExpressionParser.h"
#include "macro/parser/MacroParser.h"
#include "macro/program/MacroProgram.h"
#include "startup/StartupDeclarationUnits.h"

using namespace DrovaneEngine;

namespace {

void Declare() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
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
  mdModuleDeclareEnd();
}

// Parses the text once; the tree (or the error) is dropped.
void ParseOnce(const std::string& strText) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strText.data(), SLONG(strText.size()));
  strm.SeekBeg_t(0);
  mpaPrepareLexer(strm);
  try {
    try {
      mpaNextToken();
      CMacroNodePtr<CMacroExpression> pme(mpaParseExpression(0));
      benchmark::DoNotOptimize(pme.get());
    } catch (const CSimpleException& ex) {
      mpaThrowError(ex.GetDescription(), 0);
    }
  } catch (const CMacroException&) {
  }
}

std::string Chain(INDEX ct, const char* strLast) {
  std::string str = "a0";
  for (INDEX i = 1; i < ct; i++) str += " and a" + std::to_string(i);
  return str + " and " + strLast;
}

void RunParse(benchmark::State& state, const std::string& strText) {
  corResetForTests();
  Declare();
  Ptr<CMacroProgram> pmp = new CMacroProgram;
  mpaSetCurrentProgram(pmp);
  mpaCreateLexer();
  for (auto _ : state) {
    pmp->mp_msProgramSource.ClearMarkers();
    pmp->mp_msProgramSource.ClearVars();
    ParseOnce(strText);
  }
  state.SetItemsProcessed(state.iterations() * INDEX(strText.size()));
  mpaSetCurrentProgram(nullptr);
  pmp = nullptr;
  corResetForTests();
}

// Within the depth limit: the whole line compiles.
void BM_MacroConditionLineWithACall(benchmark::State& state) {
  RunParse(state, Chain(INDEX(state.range(0)), "Rnd() > 0.5"));
}
BENCHMARK(BM_MacroConditionLineWithACall)->Arg(8)->Arg(30)->Arg(60);

// Far beyond it: the parser stops at the limit, however long the line.
void BM_MacroConditionChainTooDeep(benchmark::State& state) {
  RunParse(state, Chain(INDEX(state.range(0)), "Rnd()"));
}
BENCHMARK(BM_MacroConditionChainTooDeep)->Arg(1000)->Arg(10000);

}  // namespace
