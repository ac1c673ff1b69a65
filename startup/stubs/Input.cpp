// Do-nothing stand-ins for the start-up calls into input devices and bindings, until that code exists.
#include "startup/stubs/Input.h"

#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareControlBlockTable() {}
void mdDeclareInputBindingsData() {}
void mdDeclareInputBindings() {}
void mdDeclareInput() {}

// Registers no device yet.
void inpStartup() {}

}  // namespace DrovaneEngine
