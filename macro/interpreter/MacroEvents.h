// What connects running macro threads with the world and with native code: the event waits in
// the world's macro domain, the arguments of the current call by name, and the simulation clock.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Object.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "macro/MacroDomain.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CMacroThread;

// ---- Event waits (in the current world's macro domain) ----

// Appends a wait and returns its number (never 0, growing for the life of the world); -1 and
// a guard breach without a current world.
INDEX macRegisterThreadEvent(CObject* pobObject, CMacroThread* pmtThread, IDENT idEvent);
// Removes the first wait of the thread with that event and number (the last one moves into
// its place); a guard breach without a current world.
void macUnregisterThreadEvent(CMacroThread* pmtThread, IDENT idEvent, INDEX iEventID);

// ---- The arguments of the current call ----

// Pushes a list of copies of the arguments (null pushes an empty list).
void macSetCurrentCallArgs(CDynamicContainer<CVariant>* pcvntArguments);
// Pops the top list; a guard breach when there is none.
void macClearCurrentCallArgs();
// The number of values of the top list; 0 and a guard breach outside any call.
INDEX macArgC();
// Whether the argument was left out or holds no valid value: TRUE at or beyond the count and
// for a negative index (with a guard breach), FALSE outside any call (with a guard breach).
BOOL macIsArgDefault(INDEX iArgument);

// Pushes the arguments while it lives, so that every way out of a call pops them.
class CMacroCallArgsScope {
 public:
  explicit CMacroCallArgsScope(CDynamicContainer<CVariant>* pcvntArguments) {
    macSetCurrentCallArgs(pcvntArguments);
  }
  ~CMacroCallArgsScope() { macClearCurrentCallArgs(); }
  CMacroCallArgsScope(const CMacroCallArgsScope&) = delete;
  CMacroCallArgsScope& operator=(const CMacroCallArgsScope&) = delete;
};

// ---- The clock ----

// The current simulation's time, as the time conditions read it; the one place the macro
// language asks the simulation for it.
Time macGetSimulationTime();

}  // namespace DrovaneEngine
