// Shared set-up of the macro run benchmarks: the declarations a running program needs, a world
// with its macro domain, the simulation clock, and an interpreter holding compiled programs.
#pragma once

#include <string>

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "coredecl/CoreDeclarations.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/program/MacroProgram.h"
#include "startup/StartupDeclarationUnits.h"
#include "tests/support/SimulationClock.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"

namespace DrovaneEngine {
namespace macbench {

inline void DeclareRunTypes() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  // The compile benchmarks of this program may have declared the macro language already.
  const bool bMacroDeclared = mdFindByName("CBoolMacroExpression") != nullptr;
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  if (!bMacroDeclared) {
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
  }
  if (mdFindByName("CMacroProgram") == nullptr) mdDeclareMacroProgram();
  mdModuleDeclareEnd();
  // The worlds' declarations, without module "Core" again.
  if (mdFindByName("CWorld") != nullptr) return;
  DeclareWorldDeclarations();
}

// A world made current with the test clock at a time; the interpreter and its programs.
class CMacroRunFixture {
 public:
  CMacroRunFixture() {
    DeclareRunTypes();
    rf_pwo = wldCreateWorld();
    At(0.0);
    rf_pmi = new CMacroInterpreter;
  }
  ~CMacroRunFixture() {
    delete rf_pmi;
    rf_pmp = nullptr;
    mac_pmpCurrentProgram = nullptr;
    wldSetCurrent(nullptr);
    wldDestroyWorld(rf_pwo);
  }
  CMacroRunFixture(const CMacroRunFixture&) = delete;
  CMacroRunFixture& operator=(const CMacroRunFixture&) = delete;

  // Making the clock's simulation current unsets the world, which is set again.
  void At(double dSeconds) {
    tstSetSimulationClock(Time::FromSecondsD(dSeconds), 0.05f);
    wldSetCurrent(rf_pwo);
  }
  void Compile(const std::string& strText) {
    rf_pmp = new CMacroProgram;
    rf_pmp->Compile(strText.c_str());
  }
  void Start(INDEX ctThreads, const CVariant& vntThis = CVariant()) {
    const IDENT idMain = strConvertStringToID("Main");
    for (INDEX i = 0; i < ctThreads; i++) rf_pmi->StartProgramFunction(rf_pmp, idMain, vntThis, FALSE);
  }
  INDEX Threads() const { return rf_pmi->mi_pmii->mi_cThreads.Count(); }

  CWorld* rf_pwo = nullptr;
  CMacroInterpreter* rf_pmi = nullptr;
  Ptr<CMacroProgram> rf_pmp;
};

}  // namespace macbench
}  // namespace DrovaneEngine
