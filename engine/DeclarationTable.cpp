// Fills start-up's declaration table (startup/DeclarationUnits.h) with every declaration unit of
// the engine, in the central list's order. This folder sits above every other one, so start-up
// reaches the units without linking upward. Each unit's prototype comes from the header of the
// folder that defines it: a unit of the list that no folder header declares fails to compile
// here, and one that no folder defines (or defines with another signature) is an undefined
// reference of this file, which fails the link of every program built on the engine library.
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
struct CDeclarationTableFill {
  CDeclarationTableFill() {
    INDEX iUnit = 0;
#define ENG_FILL_DECLARATION_UNIT(fn) eng_dtDeclarations.dt_apfnEngineUnits[iUnit++] = &fn;
    ENG_DECLARATION_UNITS(ENG_FILL_DECLARATION_UNIT)
#undef ENG_FILL_DECLARATION_UNIT
    eng_dtDeclarations.dt_pfnDeclareModuleCore = &mdDeclareModuleCore;
  }
};
const CDeclarationTableFill _dtFill;
}  // namespace

}  // namespace DrovaneEngine
