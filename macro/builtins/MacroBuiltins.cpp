// The built-in functions that macro programs and scripts call.
#include "startup/EngineDeclarations.h"

namespace DrovaneEngine {

void mdDeclareMacroFunctions() {}
void mdDeclareMacroGroupFunctions() {}

}  // namespace DrovaneEngine
