// Do-nothing stand-ins for the start-up calls into the generic 2D grid, until that code exists.
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareGenericGrid2D() {}

}  // namespace DrovaneEngine
