// Do-nothing stand-ins for the start-up calls into the graphics core, until that code exists.
#include "startup/stubs/Graphics.h"

#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {}  // namespace DrovaneEngine
