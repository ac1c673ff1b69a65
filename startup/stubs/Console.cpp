// Formerly the do-nothing stand-in of the batched-command run; the real one is in
// world/Settings.cpp.
#include "startup/stubs/Console.h"
