// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. compiler/CompilerDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define COMPILER_DECLARATION_UNITS(X) \
  X(mdDeclareCompilerService)

namespace DrovaneEngine {

#define COMPILER_DECLARE_UNIT_PROTOTYPE(fn) void fn();
COMPILER_DECLARATION_UNITS(COMPILER_DECLARE_UNIT_PROTOTYPE)
#undef COMPILER_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
