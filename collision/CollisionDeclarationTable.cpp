// Fills this folder's entries of start-up's declaration table while the engine library loads,
// from the folder's list of units. A unit of the list that the central list lacks has no
// enumerator there and fails to compile here.
#include "collision/CollisionDeclarationUnits.h"
#include "startup/DeclarationUnits.h"

namespace DrovaneEngine {

namespace {
struct CCollisionDeclarationTableFill {
  CCollisionDeclarationTableFill() { COLLISION_DECLARATION_UNITS(ENG_FILL_DECLARATION_UNIT) }
};
const CCollisionDeclarationTableFill _dtfCollision;
}  // namespace

}  // namespace DrovaneEngine
