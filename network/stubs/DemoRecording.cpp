// Stand-ins for demo recording until demo files exist: a recording is a flag, and every message
// recorded goes to the sink a test installs (nowhere without one).
#include "Core/Reset.h"
#include "network/Neighbours.h"

namespace DrovaneEngine {

namespace {
CDemoStandIn _dsStandIn;
void ResetDemoStandIn() { _dsStandIn = CDemoStandIn(); }
CResetHook _rhDemoStandIn(&ResetDemoStandIn);
}  // namespace

CDemoStandIn& demStandIn() { return _dsStandIn; }

void demStartDemoRecording(const CString&) { _dsStandIn.ds_bRecording = TRUE; }
void demStopDemoRecording() {
  _dsStandIn.ds_bRecording = FALSE;
  _dsStandIn.ds_iRecorderKind = 0;
}
BOOL demIsRecordingDemo() { return _dsStandIn.ds_bRecording; }
INDEX demGetRecorderKind() { return _dsStandIn.ds_iRecorderKind; }
void demSetRecorderKind(INDEX iKind) { _dsStandIn.ds_iRecorderKind = iKind; }
void demRecordMessage(const CNetworkMessage* pnm) {
  if (_dsStandIn.ds_bRecording && _dsStandIn.ds_pfnSink != nullptr) _dsStandIn.ds_pfnSink(pnm);
}

}  // namespace DrovaneEngine
