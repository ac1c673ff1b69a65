// Stand-ins for demo recording until demos exist: nothing is recorded.
#include "network/Neighbours.h"

namespace DrovaneEngine {

void demStartDemoRecording(const CString&) {}
void demStopDemoRecording() {}
BOOL demIsRecordingDemo() { return FALSE; }
INDEX demGetRecorderKind() { return 0; }
void demRecordMessage(const CNetworkMessage*) {}

}  // namespace DrovaneEngine
