// Stand-in for the online-services facade until the facade exists: no online module, no
// messages of its own; its step and state are recorded for tests.
#include "Core/Reset.h"
#include "network/Neighbours.h"

namespace DrovaneEngine {

namespace {
COnlineStandIn _osStandIn;
void ResetOnlineStandIn() { _osStandIn = COnlineStandIn(); }
CResetHook _rhOnlineStandIn(&ResetOnlineStandIn);
}  // namespace

CNetworkMessage* onlCreateNetworkMessage(ENetworkMessageType) { return nullptr; }

COnlineStandIn& onlStandIn() { return _osStandIn; }
void onlStep() { _osStandIn.os_ctSteps++; }
BOOL onlIsOnline() { return _osStandIn.os_bOnline; }
BOOL onlIsConnecting() { return _osStandIn.os_bConnecting; }
void onlShutdown() {
  _osStandIn.os_ctShutdowns++;
  _osStandIn.os_bOnline = FALSE;
  _osStandIn.os_bConnecting = FALSE;
}

}  // namespace DrovaneEngine
