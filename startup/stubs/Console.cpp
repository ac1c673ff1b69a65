// Do-nothing stand-in for the batched-command run, until the console commands exist.
#include "startup/stubs/Console.h"

namespace DrovaneEngine {

// Goes when the real one lands (a forgotten one then fails the link). The queue stays as it
// is: nothing can run its commands yet.
void vmExecuteBatchedCommands() {}

}  // namespace DrovaneEngine
