// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. startup/StartupDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

// mdDeclareSystemInfo declares the system report's five settings.
#define STARTUP_DECLARATION_UNITS(X) \
  X(mdDeclareBenchmark)              \
  X(mdDeclareCombineGraph)           \
  X(mdDeclareMemoryDebugging)        \
  X(mdDeclareGenericGrid2D)          \
  X(mdDeclareGradient)               \
  X(mdDeclareGraph)                  \
  X(mdDeclareLinearGraph)            \
  X(mdDeclareRandomGraph)            \
  X(mdDeclareSineGraph)              \
  X(mdDeclareStepDownGraph)          \
  X(mdDeclareStepGraph)              \
  X(mdDeclareStepUpGraph)            \
  X(mdDeclareText)                   \
  X(mdDeclareValueGraph)             \
  X(mdDeclareVariantKinds)           \
  X(mdDeclareVariantImpVoid)         \
  X(mdDeclareVariantList)            \
  X(mdDeclareVariant)                \
  X(mdDeclareSystemInfo)

namespace DrovaneEngine {

#define STARTUP_DECLARE_UNIT_PROTOTYPE(fn) void fn();
STARTUP_DECLARATION_UNITS(STARTUP_DECLARE_UNIT_PROTOTYPE)
#undef STARTUP_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
