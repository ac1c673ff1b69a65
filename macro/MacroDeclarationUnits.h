// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. macro/MacroDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define MACRO_DECLARATION_UNITS(X)      \
  X(mdDeclareObjectExpressionOperators) \
  X(mdDeclareMacroExpressions)          \
  X(mdDeclareMacroInterpreterImp)       \
  X(mdDeclareMacroInterpreter)          \
  X(mdDeclareMacroFunctions)            \
  X(mdDeclareMacroGroupFunctions)       \
  X(mdDeclareMacroProgramEditInterface) \
  X(mdDeclareMacroProgram)              \
  X(mdDeclareMacroSourceMarkers)        \
  X(mdDeclareMacroStatements)           \
  X(mdDeclareMacroVariants)             \
  X(mdDeclareSelectionProvider)

namespace DrovaneEngine {

#define MACRO_DECLARE_UNIT_PROTOTYPE(fn) void fn();
MACRO_DECLARATION_UNITS(MACRO_DECLARE_UNIT_PROTOTYPE)
#undef MACRO_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
