// An animation event handler that records what the events executed through it did, in order:
// "Execute <tag> #<event number> @<played animation>" and "Terminate <tag> #<event number>"
// for test events (the base event's tag is -1). Part of the test-support library.
#pragma once

#include <string>
#include <vector>

#include "models/AnimEvent.h"

namespace DrovaneEngine {

class CRecordingAnimEventHandler : public CAnimEventHandler {
 public:
  std::vector<std::string> raeh_astrCalls;
  void RecordExecute(INDEX iTag, ULONG ulEvent, ULONG ulPlayedAnim);
  void RecordTerminate(INDEX iTag, ULONG ulEvent);
  // The calls recorded since the last Take, then forgotten.
  std::vector<std::string> Take();
};

}  // namespace DrovaneEngine
