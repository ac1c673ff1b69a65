// Registration of the per-facility resets that corResetForTests() runs.
#pragma once

namespace DrovaneEngine {

// A facility that keeps globals defines one static CResetHook beside them:
//   static CResetHook _rhConsole(&ResetConsole);
struct CResetHook {
  explicit CResetHook(void (*pfnReset)());
};

}  // namespace DrovaneEngine
