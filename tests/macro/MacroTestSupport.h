// Shared set-up of the macro tests: the declarations once per process, the reset of global state
// around each test, and a prepared macro lexer over a text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/parser/MacroParser.h"
#include "macro/program/MacroProgram.h"
#include "macro/source/MacroSource.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {
namespace mactest {

// Module "Core", the variants and the macro units of this folder under "Engine", once.
inline void DeclareMacroTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  mdDeclareVariantKinds();
  mdDeclareVariantImpVoid();
  mdDeclareVariantList();
  mdDeclareVariant();
  mdDeclareMacroProgramEditInterface();
  mdDeclareMacroSourceMarkers();
  mdDeclareSelectionProvider();
  mdModuleDeclareEnd();
}

class CMacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareMacroTypes();
  }
  void TearDown() override { corResetForTests(); }

  // A new lexer prepared with the macro tables on the text (its terminating zero not included).
  static void PrepareLexer(const std::string& strText) {
    mpaCreateLexer();
    CStream strm;
    strm.OpenMemory();
    if (!strText.empty()) strm.Write_t(strText.data(), SLONG(strText.size()));
    strm.SeekBeg_t(0);
    mpaPrepareLexer(strm);
  }
};

// The lines of the console printed while it lives.
class CConsoleCapture {
 public:
  CConsoleCapture() { conBeginCapture(); }
  ~CConsoleCapture() {
    if (!cc_bEnded) conEndCapture();
  }
  std::vector<std::string> End() {
    cc_bEnded = true;
    CStringArray astr = conEndCapture();
    std::vector<std::string> v;
    for (INDEX i = 0; i < astr.Count(); i++) v.emplace_back(astr[i].c_str());
    return v;
  }

 private:
  bool cc_bEnded = false;
};

// The guard breaches among console lines: each site logs its first breach only.
inline INDEX CountGuardBreaches(const std::vector<std::string>& astrLines) {
  INDEX ct = 0;
  for (const std::string& str : astrLines) ct += str.find("Guard breach in") != std::string::npos;
  return ct;
}

}  // namespace mactest
}  // namespace DrovaneEngine
