// Fills this folder's entries of start-up's declaration table while the engine library loads,
// from the folder's list of units. A unit of the list that the central list lacks has no
// enumerator there and fails to compile here.
#include "startup/DeclarationUnits.h"
#include "world/WorldDeclarationUnits.h"

namespace DrovaneEngine {

namespace {
struct CWorldDeclarationTableFill {
  CWorldDeclarationTableFill() { WORLD_DECLARATION_UNITS(ENG_FILL_DECLARATION_UNIT) }
};
const CWorldDeclarationTableFill _dtfWorld;
}  // namespace

}  // namespace DrovaneEngine
