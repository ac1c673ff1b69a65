// Restores Core's global state (counters, once-flags, clocks, console capture, random seeds)
// between tests. Declared types stay registered.
#pragma once

namespace DrovaneEngine {

void corResetForTests();

}  // namespace DrovaneEngine
