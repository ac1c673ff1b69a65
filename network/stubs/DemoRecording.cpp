// Stand-ins for demo recording until demos exist: nothing is recorded.
#include "network/Neighbours.h"

namespace DrovaneEngine {

void demStartDemoRecording(const CString&) {}
void demStopDemoRecording() {}

}  // namespace DrovaneEngine
