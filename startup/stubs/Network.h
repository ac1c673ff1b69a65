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
  // The roles the simulation asks about: a single-player game, a client (a demo playback is
  // one too), a demo playback and a server.
  virtual BOOL IsLocal() { return FALSE; }
  virtual BOOL IsClient() { return FALSE; }
  virtual BOOL IsDemoPlayback() { return FALSE; }
  virtual BOOL IsServer() { return FALSE; }
  // A client connects to its server (TRUE when it did); its dynamic entities go when a world
  // starts, since they come again from the server.
  virtual BOOL Connect(int, int) { return FALSE; }
  virtual void DeleteDynamicEntities() {}
  // A demo playback opens its file.
  virtual void OpenDemoFile(const char*) {}
  // A server's session hears of world changes.
  virtual void OnSimStart() {}
  virtual void PreWorldChange(const char*) {}
  virtual void PostWorldChange(BOOL) {}
  virtual void OnWorldStop() {}
  virtual void InitializeEntities() {}
};

// Null when no network interface runs (then the machine is neither host nor client).
CNetworkInterface* netGetInterface();
void netSetInterface(CNetworkInterface* pni);  // not owned
BOOL netIsHost();
BOOL netIsRemote();
// No network interface counts as a single-player game.
BOOL netIsLocal();
BOOL netIsClient();
BOOL netIsDemoPlayback();
BOOL netIsServer();
// The simulation's world changes, told to the current interface (nothing without one).
void netPreWorldChange(const char* strWorld);
void netPostWorldChange(BOOL bWorldRuns);
void netOnWorldStop();
void netInitializeEntities();
// Reads the packed member values of a create message into the object; nothing yet.
void netReadUpdateObject(CMetaPointer mpObject);
// Copies the replicated members of one object to another of the same type; nothing yet.
void netCopyObject(CMetaPointer mpDst, CMetaPointer mpSrc);

}  // namespace DrovaneEngine
