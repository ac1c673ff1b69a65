// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. collision/CollisionDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define COLLISION_DECLARATION_UNITS(X) \
  X(mdDeclareCollisionDomain)          \
  X(mdDeclareCollisionGrid)            \
  X(mdDeclareDummyHull)                \
  X(mdDeclareFluidHull)                \
  X(mdDeclareForceFieldHull)           \
  X(mdDeclareHull)                     \
  X(mdDeclareModelHull)                \
  X(mdDeclarePrimitiveHull)            \
  X(mdDeclareCollisionMeshSettings)    \
  X(mdDeclareCollisionQueries)

namespace DrovaneEngine {

#define COLLISION_DECLARE_UNIT_PROTOTYPE(fn) void fn();
COLLISION_DECLARATION_UNITS(COLLISION_DECLARE_UNIT_PROTOTYPE)
#undef COLLISION_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
