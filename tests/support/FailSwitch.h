// The allocator's test switch as the failing-allocation tests drive it. Header-only, so that the
// tests of Core, which do not link the test-support library, can use it too.
#pragma once

#include "Core/Memory.h"

namespace DrovaneEngine {

// TRUE when the allocator's test switch, armed with ctArmed, has failed its allocation; the
// switch is off afterwards. A switch still pending fails one of the next ctArmed allocations.
inline bool FailSwitchFired(SQUAD ctArmed) {
  bool bPending = false;
  for (SQUAD i = 0; i < ctArmed && !bPending; i++) {
    void* p = memMAlloc(1);
    bPending = p == nullptr;
    memFree(p);
  }
  memSetFailAfter(-1);
  return !bPending;
}

}  // namespace DrovaneEngine
