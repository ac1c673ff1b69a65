// Do-nothing stand-ins for the start-up calls into materials, until that code exists.
#include "materials/MaterialsDeclarationUnits.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareTextureBakerLightMap() {}

}  // namespace DrovaneEngine
