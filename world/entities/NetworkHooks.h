// What the world asks of networking: the current network role and what it answers, the
// world-change calls a role hears, the relevance list of a host, the calls of the client and
// demo roles, and the replication walkers. The network folder defines every function here.
#pragma once

#include "Core/Handles.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Time.h"

namespace DrovaneEngine {

class CEntity;
class CNetworkInterface;  // network/NetworkInterface.h

// The current network role; null when none runs (then the machine is neither host nor
// remote, and not a single-player game either).
CNetworkInterface* netGetCurrent();
void netSetCurrent(CNetworkInterface* pni);  // not owned
// A host simulates and owns the entities (a server or a local game); a remote peer mirrors
// them (a client or a demo playback). All answer 0 without a current role.
BOOL netIsHost();
BOOL netIsRemote();
BOOL netIsLocal();
BOOL netIsClient();
BOOL netIsDemoPlayback();
BOOL netIsServer();
BOOL netIsEnumerator();
// The simulation's world changes, told to the current role.
void netPreWorldChange(const CString& strWorld);
void netPostWorldChange(BOOL bSucceeded);
void netOnWorldStop();
void netInitializeEntities();
// A host's entities enter and leave the relevance list of the current role (nothing without
// one).
void netAddToRelevant(Handle<CEntity> hen);
void netRemoveFromRelevant(Handle<CEntity> hen);
// The calls of roles that only a server, a client or a demo playback answers: a server hears
// that a simulation starts (and the online module, while online, of any start or join), a client connects (TRUE when it did) and drops its dynamic
// entities when a world starts, a demo playback opens its file.
void netOnSimStart();
// A simulation stops: the online module hears of it while an online game is played.
void netOnSimStop();
BOOL netConnect(int iA, int iB);
void netDeleteDynamicEntities();
void netOpenDemoFile(const char* strFile);
// Demo recording: whether a demo records, and the simulation time that stamps the messages
// recorded after a step.
BOOL demIsRecordingDemo();
void demSetRecordingTime(Time tmNow);
// Reads the packed member values of a create message into the object.
void netReadUpdateObject(CMetaPointer mpObject);
// Copies the replicated members of one object to another of the same type.
void netCopyObject(CMetaPointer mpDst, CMetaPointer mpSrc);

}  // namespace DrovaneEngine
