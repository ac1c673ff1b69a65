// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. world/WorldDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define WORLD_DECLARATION_UNITS(X)   \
  X(mdDeclareAspect)                 \
  X(mdDeclareEntityClass)            \
  X(mdDeclareEntityIterator)         \
  X(mdDeclareEntityProperties)       \
  X(mdDeclareEntity)                 \
  X(mdDeclareRConSettings)           \
  X(mdDeclareRConFileTransport)      \
  X(mdDeclareRConLocalTransport)     \
  X(mdDeclareRConServer)             \
  X(mdDeclareRConTransport)          \
  X(mdDeclareCheckpoints)            \
  X(mdDeclareVirtualMachineSettings) \
  X(mdDeclareScriptModule)           \
  X(mdDeclareStateManager)           \
  X(mdDeclareProject)                \
  X(mdDeclareScriptingDomain)        \
  X(mdDeclareSimulation)             \
  X(mdDeclareSimulationSettings)     \
  X(mdDeclareWorldSaveData)          \
  X(mdDeclareWorldService)           \
  X(mdDeclareWorld)

namespace DrovaneEngine {

#define WORLD_DECLARE_UNIT_PROTOTYPE(fn) void fn();
WORLD_DECLARATION_UNITS(WORLD_DECLARE_UNIT_PROTOTYPE)
#undef WORLD_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
