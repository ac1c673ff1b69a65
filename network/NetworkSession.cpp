// The server's session record, and the declarations of the address and the session records.
#include "network/NetworkSession.h"

#include "Core/MetaDeclare.h"
#include "network/Enumeration.h"
#include "network/Neighbours.h"
#include "network/NetworkDeclarationUnits.h"
#include "network/OnlineInterface.h"
#include "startup/Engine.h"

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

void CNetworkSession::UpdateSlotCounts() {
  onlMatchSetSlotCounts(ns_ctFreePublic + ns_ctUsedPublic, ns_ctUsedPublic,
                        ns_ctFreePrivate + ns_ctUsedPrivate, ns_ctUsedPrivate);
}

// After a slot changed: the online facade hears the counts and whether the session can still be
// joined, each only while it is online.
void CNetworkSession::ReportSlots() {
  if (onlIsOnline()) UpdateSlotCounts();
  if (onlIsOnline()) onlLoginSetJoinable(HasFreePublicSlots(), HasFreePrivateSlots());
}

void CNetworkSession::AllocatePublicSlot() {
  ns_ctUsedPublic++;
  ns_ctFreePublic--;
  ReportSlots();
}

void CNetworkSession::FreePublicSlot() {
  ns_ctUsedPublic--;
  ns_ctFreePublic++;
  ReportSlots();
}

void CNetworkSession::AllocatePrivateSlot() {
  ns_ctUsedPrivate++;
  ns_ctFreePrivate--;
  ReportSlots();
}

void CNetworkSession::FreePrivateSlot() {
  ns_ctUsedPrivate--;
  ns_ctFreePrivate++;
  ReportSlots();
}

// The address and the session records are declared as structures without declared members:
// they travel in their own fixed layouts, never through the generic serialisation.
void mdDeclareNetworkSession() {
  if (mdIsDeclared(CNetworkSession::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CIPAddress, "CIPAddress", 1, "", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CNetworkSession, "CNetworkSession", 1, "", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEnumeratedSession, "CEnumeratedSession", 1, "CNetworkSession", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
