// The start-up trace hook.
#include "startup/StartupTrace.h"

#include "Core/Reset.h"

namespace DrovaneEngine {

namespace {
// Keeps one hook at a time: setting another replaces it, and null turns tracing off.
EngStartupTraceHook _pfnTraceHook = nullptr;

void ResetTraceHook() { _pfnTraceHook = nullptr; }
CResetHook _rhTraceHook(&ResetTraceHook);
}  // namespace

void engSetStartupTraceHook(EngStartupTraceHook pfnHook) { _pfnTraceHook = pfnHook; }

void engTraceStartupStep(const char* strStep) {
  if (_pfnTraceHook != nullptr) {
    // Nothing is caught here, so a hook's exception reaches the caller.
    _pfnTraceHook(strStep);
  }
}

}  // namespace DrovaneEngine
