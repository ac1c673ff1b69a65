// Fills this folder's entries of start-up's declaration table while the engine library loads,
// from the folder's list of units. A unit of the list that the central list lacks has no
// enumerator there and fails to compile here.
#include "graphics/GraphicsDeclarationUnits.h"
#include "startup/DeclarationUnits.h"

namespace DrovaneEngine {

namespace {
struct CGraphicsDeclarationTableFill {
  CGraphicsDeclarationTableFill() { GRAPHICS_DECLARATION_UNITS(ENG_FILL_DECLARATION_UNIT) }
};
const CGraphicsDeclarationTableFill _dtfGraphics;
}  // namespace

}  // namespace DrovaneEngine
