// Do-nothing stand-in for the declarations of module "Core", until they exist.
#include "startup/EngineDeclarations.h"

namespace DrovaneEngine {

// Goes when the real one lands (a forgotten one then fails the link).
void mdDeclareModuleCore() {}

}  // namespace DrovaneEngine
