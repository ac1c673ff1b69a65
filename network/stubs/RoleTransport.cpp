// Stand-ins for the server, client and demo-playback roles until they exist: no server
// activates relevance sets or hears of simulation starts, no client connects, no demo opens,
// unless a test installed answers of its own.
#include "Core/Reset.h"
#include "network/Neighbours.h"
#include "world/NetworkHooks.h"

namespace DrovaneEngine {

namespace {
CRoleStandIns _rsStandIns;
void ResetRoleStandIns() { _rsStandIns = CRoleStandIns(); }
CResetHook _rhRoleStandIns(&ResetRoleStandIns);
}  // namespace

CRoleStandIns& netRoleStandIns() { return _rsStandIns; }

void netActivateRelevantSet(INDEX) {}

void netOnSimStart() {
  if (_rsStandIns.rs_pfnOnSimStart != nullptr) _rsStandIns.rs_pfnOnSimStart();
}
BOOL netConnect(int iA, int iB) {
  return _rsStandIns.rs_pfnConnect != nullptr ? _rsStandIns.rs_pfnConnect(iA, iB) : FALSE;
}
void netDeleteDynamicEntities() {
  if (_rsStandIns.rs_pfnDeleteDynamicEntities != nullptr) _rsStandIns.rs_pfnDeleteDynamicEntities();
}
void netOpenDemoFile(const char* strFile) {
  if (_rsStandIns.rs_pfnOpenDemoFile != nullptr) _rsStandIns.rs_pfnOpenDemoFile(strFile);
}

}  // namespace DrovaneEngine
