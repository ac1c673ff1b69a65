// The table through which start-up calls the declaration units: the folders of the engine library
// fill it at load with every unit of the central list, in the list's order.
#include <gtest/gtest.h>

#include "collision/CollisionDeclarationUnits.h"
#include "compiler/CompilerDeclarationUnits.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "macro/MacroDeclarationUnits.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "media/MediaDeclarationUnits.h"
#include "models/ModelsDeclarationUnits.h"
#include "network/NetworkDeclarationUnits.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "renderer/RendererDeclarationUnits.h"
#include "startup/DeclarationUnits.h"
#include "startup/StartupDeclarationUnits.h"
#include "world/WorldDeclarationUnits.h"

namespace DrovaneEngine {
namespace {

TEST(DeclarationTableTest, EveryUnitOfTheListIsFilledInTheListsOrder) {
#define UNIT_FUNCTION(fn) &fn,
  void (*const apfnUnits[])() = {ENG_DECLARATION_UNITS(UNIT_FUNCTION)};
#undef UNIT_FUNCTION
#define UNIT_NAME(fn) #fn,
  const char* const astrUnits[] = {ENG_DECLARATION_UNITS(UNIT_NAME)};
#undef UNIT_NAME
  static_assert(sizeof(apfnUnits) / sizeof(apfnUnits[0]) == size_t(ENG_DECLARATION_UNIT_COUNT));
  for (INDEX i = 0; i < ENG_DECLARATION_UNIT_COUNT; i++) {
    EXPECT_EQ(eng_dtDeclarations.dt_apfnEngineUnits[i], apfnUnits[i]) << astrUnits[i];
  }
  EXPECT_EQ(eng_dtDeclarations.dt_pfnDeclareModuleCore, &mdDeclareModuleCore);
}

// Every unit of the central list, by its name, has its entry filled by the folder that defines
// it, at the index of the list's enumeration.
TEST(DeclarationTableTest, TheLibraryFillsEveryEntryOfTheCentralList) {
  struct CUnit {
    const char* strName;
    INDEX iEntry;
  };
#define UNIT_ENTRY(fn) {#fn, EDU_##fn},
  const CUnit aUnits[] = {ENG_DECLARATION_UNITS(UNIT_ENTRY)};
#undef UNIT_ENTRY
  INDEX iExpected = 0;
  for (const CUnit& unit : aUnits) {
    EXPECT_EQ(unit.iEntry, iExpected++) << unit.strName;
    EXPECT_NE(eng_dtDeclarations.dt_apfnEngineUnits[unit.iEntry], nullptr) << unit.strName << " not filled";
  }
  EXPECT_EQ(iExpected, ENG_DECLARATION_UNIT_COUNT);
  EXPECT_EQ(engFirstUnfilledDeclarationUnit(), nullptr);
  EXPECT_NE(eng_dtDeclarations.dt_pfnDeclareModuleCore, nullptr);
}

// The first empty entry is reported by its unit's name: the list's first, a middle and its last.
TEST(DeclarationTableTest, AnEmptyEntryIsReportedByItsUnitsName) {
  const struct {
    INDEX iEntry;
    const char* strName;
  } aCases[] = {
      {EDU_mdDeclareEvaluationQuery, "mdDeclareEvaluationQuery"},
      {EDU_mdDeclareBody, "mdDeclareBody"},
      {EDU_mdDeclareWorld, "mdDeclareWorld"},
  };
  for (const auto& c : aCases) {
    void (*const pfnKept)() = eng_dtDeclarations.dt_apfnEngineUnits[c.iEntry];
    eng_dtDeclarations.dt_apfnEngineUnits[c.iEntry] = nullptr;
    const char* strReported = engFirstUnfilledDeclarationUnit();
    eng_dtDeclarations.dt_apfnEngineUnits[c.iEntry] = pfnKept;
    ASSERT_NE(strReported, nullptr) << c.strName;
    EXPECT_STREQ(strReported, c.strName);
  }
}

}  // namespace
}  // namespace DrovaneEngine
