// Do-nothing stand-ins for the start-up calls into text resources, until that code exists.
#include "startup/EngineDeclarations.h"
#include "startup/stubs/Text.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareText() {}

// Registers no file type yet.
void engCreateTextFileType() {}

}  // namespace DrovaneEngine
