// What entities ask of networking, until networking exists: whether this machine is a host or a
// client, the current network interface's relevance list, and the update-object calls.
#pragma once

#include "Core/Handles.h"
#include "Core/MetaData.h"

namespace DrovaneEngine {

class CEntity;

// The current network interface. The stand-in does nothing; a host or client (and tests)
// install one of their own.
class CNetworkInterface {
 public:
  virtual ~CNetworkInterface() = default;
  virtual BOOL IsHost() { return FALSE; }
  virtual BOOL IsRemote() { return FALSE; }
  virtual void AddToRelevant(Handle<CEntity>) {}
  virtual void RemoveFromRelevant(Handle<CEntity>) {}
};

// Null when no network interface runs (then the machine is neither host nor client).
CNetworkInterface* netGetInterface();
void netSetInterface(CNetworkInterface* pni);  // not owned
BOOL netIsHost();
BOOL netIsRemote();
// Reads the packed member values of a create message into the object; nothing yet.
void netReadUpdateObject(CMetaPointer mpObject);
// Copies the replicated members of one object to another of the same type; nothing yet.
void netCopyObject(CMetaPointer mpDst, CMetaPointer mpSrc);

}  // namespace DrovaneEngine
