// The table through which start-up calls the declaration units: the engine library fills it at
// load with every unit of the central list, in the list's order.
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

}  // namespace
}  // namespace DrovaneEngine
