// Do-nothing stand-ins for the start-up calls into the macro language, until that code exists.
#include "startup/stubs/Macro.h"

#include "Core/MetaDeclare.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareMacroInterpreterImp() {}
void mdDeclareMacroFunctions() {}
void mdDeclareMacroGroupFunctions() {}

}  // namespace DrovaneEngine
