// What the world asks of networking: the current network role and what it answers, the
// world-change calls a role hears, the relevance list of a host, the calls of the client and
// demo roles, and the replication walkers. Networking sits above the world, so the world reaches
// it through one hook record that the network folder fills.
#pragma once

#include "Core/Handles.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Time.h"

namespace DrovaneEngine {

class CEntity;
class CNetworkInterface;  // network/NetworkInterface.h

// The current network role; null when none runs (then the machine is neither host nor
// remote, and not a single-player game either). Defined by the network folder; the world never
// calls them.
CNetworkInterface* netGetCurrent();
void netSetCurrent(CNetworkInterface* pni);  // not owned
BOOL netIsEnumerator();

// The calls the world makes of networking, one line each: X(result, name, parameters, arguments,
// answer while nothing is installed). The list generates the record, the world's functions that
// call through it (world/entities/NetworkHooks.cpp) and the network folder's fill
// (network/WorldNetworkHooks.cpp), so the three cannot drift.
//
// A host simulates and owns the entities (a server or a local game); a remote peer mirrors
// them (a client or a demo playback); all roles answer 0 without a current role. The
// simulation's world changes are told to the current role. A host's entities enter and leave
// the relevance list of the current role. A server hears that a simulation starts (and the
// online module, while online, of any start, join or stop), a client connects (TRUE when it did)
// and drops its dynamic entities when a world starts, a demo playback opens its file. Demo
// recording: whether a demo records, and the simulation time that stamps the messages recorded
// after a step. The replication walkers read the packed member values of a create message into
// an object, and copy the replicated members of one object to another of the same type.
#define WLD_NETWORK_HOOKS(X)                                                                   \
  X(BOOL, netIsHost, (), (), FALSE)                                                            \
  X(BOOL, netIsRemote, (), (), FALSE)                                                          \
  X(BOOL, netIsLocal, (), (), FALSE)                                                           \
  X(BOOL, netIsClient, (), (), FALSE)                                                          \
  X(BOOL, netIsDemoPlayback, (), (), FALSE)                                                    \
  X(BOOL, netIsServer, (), (), FALSE)                                                          \
  X(void, netPreWorldChange, (const CString& strWorld), (strWorld), )                          \
  X(void, netPostWorldChange, (BOOL bSucceeded), (bSucceeded), )                               \
  X(void, netOnWorldStop, (), (), )                                                            \
  X(void, netInitializeEntities, (), (), )                                                     \
  X(void, netAddToRelevant, (Handle<CEntity> hen), (hen), )                                    \
  X(void, netRemoveFromRelevant, (Handle<CEntity> hen), (hen), )                               \
  X(void, netOnSimStart, (), (), )                                                             \
  X(void, netOnSimStop, (), (), )                                                              \
  X(BOOL, netConnect, (int iA, int iB), (iA, iB), FALSE)                                       \
  X(void, netDeleteDynamicEntities, (), (), )                                                  \
  X(void, netOpenDemoFile, (const char* strFile), (strFile), )                                 \
  X(BOOL, demIsRecordingDemo, (), (), FALSE)                                                   \
  X(void, demSetRecordingTime, (Time tmNow), (tmNow), )                                        \
  X(void, netReadUpdateObject, (CMetaPointer mpObject), (mpObject), )                          \
  X(void, netCopyObject, (CMetaPointer mpDst, CMetaPointer mpSrc), (mpDst, mpSrc), )

// The world's functions: each calls its entry of wld_wnhNetwork, or gives the list's answer
// while the entry is empty.
#define WLD_NETWORK_HOOK_DECLARE(result, name, params, args, neutral) result name params;
WLD_NETWORK_HOOKS(WLD_NETWORK_HOOK_DECLARE)
#undef WLD_NETWORK_HOOK_DECLARE

// The record: the network folder fills it from a static object of its own while the engine
// library is loaded (network/WorldNetworkHooks.cpp), and never empties it.
struct CWorldNetworkHooks {
#define WLD_NETWORK_HOOK_ENTRY(result, name, params, args, neutral) result(*wnh_pfn_##name) params = nullptr;
  WLD_NETWORK_HOOKS(WLD_NETWORK_HOOK_ENTRY)
#undef WLD_NETWORK_HOOK_ENTRY
};
extern CWorldNetworkHooks wld_wnhNetwork;

}  // namespace DrovaneEngine
