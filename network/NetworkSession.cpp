// The server's session record.
#include "network/NetworkSession.h"

#include "network/Neighbours.h"
#include "network/OnlineInterface.h"

namespace DrovaneEngine {

void CNetworkSession::SetSlotCounts(long slPublic, long slUsedPublic, long slPrivate, long slUsedPrivate) {
  ns_ctFreePublic = INDEX(slPublic - slUsedPublic);
  ns_ctUsedPublic = INDEX(slUsedPublic);
  ns_ctFreePrivate = INDEX(slPrivate - slUsedPrivate);
  ns_ctUsedPrivate = INDEX(slUsedPrivate);
}

void CNetworkSession::ReserveServerSlot() {
  if (ns_ctFreePublic > 0) {
    ns_ctUsedPublic = 1;
    ns_ctFreePublic--;
  } else {
    ns_ctUsedPrivate = 1;
    ns_ctFreePrivate--;
  }
}

// The online facade hears of slot changes only while it is online; it has no counts to take
// until then, so nothing goes anywhere here.
void CNetworkSession::UpdateSlotCounts() {}

void CNetworkSession::AllocatePublicSlot() {
  ns_ctUsedPublic++;
  ns_ctFreePublic--;
  if (onlIsOnline()) UpdateSlotCounts();
}

void CNetworkSession::FreePublicSlot() {
  ns_ctUsedPublic--;
  ns_ctFreePublic++;
  if (onlIsOnline()) UpdateSlotCounts();
}

void CNetworkSession::AllocatePrivateSlot() {
  ns_ctUsedPrivate++;
  ns_ctFreePrivate--;
  if (onlIsOnline()) UpdateSlotCounts();
}

void CNetworkSession::FreePrivateSlot() {
  ns_ctUsedPrivate--;
  ns_ctFreePrivate++;
  if (onlIsOnline()) UpdateSlotCounts();
}

}  // namespace DrovaneEngine
