// The per-world macro domain as worlds see it: the event waits that macro threads registered.
// The macro language fills and declares it (macro/interpreter/MacroEvents.*).
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CMacroThread;

// One registered wait: a thread waits for an event of an object.
class CThreadEvent {
  MD_DECLARE_CLASS(CThreadEvent)
 public:
  Handle<CObject> te_hobObject;     // the object whose event is awaited
  Handle<CMacroThread> te_hThread;  // the waiting thread
  IDENT te_idEvent;                 // the event's name
  ULONG te_ulEventID = 0;           // the registration's number in its domain
};

class CMacroDomain {
  MD_DECLARE_ROOT_CLASS(CMacroDomain)
 public:
  CMacroDomain() { md_ateEvents.SetAllocationStep(16); }
  CMacroDomain(const CMacroDomain&) = delete;
  CMacroDomain& operator=(const CMacroDomain&) = delete;
  virtual ~CMacroDomain() = default;

  CStaticStackArray<CThreadEvent> md_ateEvents;  // in registration order
  ULONG md_ulUniqueEventID = 0;                  // the last number handed out; the first is 1
};

}  // namespace DrovaneEngine
