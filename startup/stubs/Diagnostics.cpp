// Do-nothing stand-ins for the start-up calls into the benchmark, profiler display and memory-debugging
// commands, until that code exists.
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareBenchmark() {}
void mdDeclareMemoryDebugging() {}
void mdDeclareProfilerDisplay() {}

}  // namespace DrovaneEngine
