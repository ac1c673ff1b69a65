// A server's session record: its address and its public and private slots, free and used.
#pragma once

#include "Core/MetaData.h"
#include "Core/Types.h"
#include "network/Socket.h"

namespace DrovaneEngine {

// Declared to the meta-data as a structure without declared members.
class CNetworkSession {
  MD_DECLARE_ROOT_CLASS(CNetworkSession)

 public:
  CIPAddress ns_adrAddress;
  INDEX ns_ctFreePublic = 0;
  INDEX ns_ctUsedPublic = 0;
  INDEX ns_ctFreePrivate = 0;
  INDEX ns_ctUsedPrivate = 0;

  CNetworkSession() = default;
  virtual ~CNetworkSession() = default;

  virtual BOOL PrepareToConnect() { return TRUE; }
  virtual CIPAddress GetIPAddress() { return ns_adrAddress; }
  // Told when a simulation starts on a server that is not online; nothing here.
  virtual void Start() {}
  virtual void Stop() {}
  virtual void CleanupOnDisconnect() {}
  // Public slots and how many of them are used, the same for private ones.
  virtual void SetSlotCounts(long slPublic, long slUsedPublic, long slPrivate, long slUsedPrivate);
  // The server itself takes a public slot, or a private one when no public slot is free.
  virtual void ReserveServerSlot();
  virtual BOOL HasFreePublicSlots() { return ns_ctFreePublic > 0; }
  virtual void AllocatePublicSlot();
  virtual void FreePublicSlot();
  virtual BOOL HasFreePrivateSlots() { return ns_ctFreePrivate > 0; }
  virtual void AllocatePrivateSlot();
  virtual void FreePrivateSlot();

  // Tells the online facade the slot counts: all public slots, the used ones, all private
  // slots, the used ones.
  void UpdateSlotCounts();

  // Host and port; the connection id plays no part.
  bool operator==(const CNetworkSession& ns) const {
    return ns_adrAddress.adr_ulAddress == ns.ns_adrAddress.adr_ulAddress &&
           ns_adrAddress.adr_uwPort == ns.ns_adrAddress.adr_uwPort;
  }
  bool operator!=(const CNetworkSession& ns) const { return !(*this == ns); }

 private:
  void ReportSlots();
};

}  // namespace DrovaneEngine
