// Do-nothing stand-ins for the start-up calls into collision, until that code exists.
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareCollisionDomain() {}
void mdDeclareCollisionGrid() {}
void mdDeclareDummyHull() {}
void mdDeclareFluidHull() {}
void mdDeclareForceFieldHull() {}
void mdDeclareHull() {}
void mdDeclareModelHull() {}
void mdDeclarePrimitiveHull() {}
void mdDeclareCollisionMeshSettings() {}

}  // namespace DrovaneEngine
