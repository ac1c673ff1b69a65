// Restores global state (counters, once-flags, clocks, console capture, random seeds) between
// tests. Declared types stay registered.
#pragma once

namespace DrovaneEngine {

// A facility that keeps globals defines one static CResetHook beside them:
//   static CResetHook _rhConsole(&ResetConsole);
// corResetForTests() runs every registered reset.
struct CResetHook {
  explicit CResetHook(void (*pfnReset)());
};

void corResetForTests();

}  // namespace DrovaneEngine
