// The network role: the base class of every role (server, client, local game, demo playback,
// LAN browser) with its templates and debug view, and the net functions through which the
// rest of the engine reaches the current role.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "network/CommInterface.h"
#include "network/NetworkMessage.h"
#include "world/entities/NetworkHooks.h"

namespace DrovaneEngine {

class CEntity;

// An entity the debug view shows and the real time of its last update.
struct CNetDebugInfo {
  Handle<CEntity> di_hEntity;
  Time di_tmLastUpdate{0};
};

class CNetworkInterface {
 public:
  // -1 inactive, 5 connected, 6 disconnecting (a client passes through 1, 2 and 4 as well).
  INDEX ni_iState = -1;
  CCommunicationInterface ni_ciComm;
  CStaticStackArray<CNetworkMessage*> ni_apnmDelayed;  // held back until they can be applied
  CStaticStackArray<CNetDebugInfo> ni_adiDebugInfo;
  CStaticStackArray<CEntity*> ni_apenTemplates;  // baselines of the world's entities, owned

  CNetworkInterface();
  CNetworkInterface(const CNetworkInterface&) = delete;
  CNetworkInterface& operator=(const CNetworkInterface&) = delete;

  virtual ~CNetworkInterface();
  virtual void AddDebugInfo(Handle<CEntity> hen);
  virtual void RenderDebugInfo();
  virtual void DelayMessage(CNetworkMessage* pnm, Handle<CEntity> hen, CStaticStackArray<long>& aslIDs);
  virtual BOOL CanApplyMessage(long slID);
  virtual void RemoveDelayedMessage(long slID);
  virtual void OnWorldStop();
  virtual void PreWorldChange(const CString& strWorld);
  virtual void PostWorldChange(BOOL bSucceeded);
  virtual long GetModuleIndex(CString& strModule);
  virtual CString GetModuleName(long iModule);
  virtual void AddToRelevant(Handle<CEntity> hen);
  virtual void RemoveFromRelevant(Handle<CEntity> hen);
  virtual long GetOutgoingStringIndex(const CString& str);
  virtual CString GetOutgoingString(long iString);
  virtual CString GetIncommingString(long iString);
  virtual BOOL DoesIncommingStringExist(long iString);
  virtual void Initialize() = 0;
  virtual void Close() = 0;
  virtual void Disconnect();
  virtual BOOL IsLocal();
  virtual BOOL IsServer();
  virtual BOOL IsClient();
  virtual BOOL IsEnumerator();
  virtual BOOL IsDemoPlayback();
  virtual BOOL CanRecordDemo();
  virtual BOOL IsConnected();
  virtual BOOL IsDisconnecting();
  virtual BOOL IsActive();
  virtual void SetAvatar(Handle<CEntity> hen, long iClient);
  virtual void SetAvatarPosition(Vector3f vPosition);
  virtual void AddEntityTemplate(CEntity* penTemplate);
  virtual CEntity* GetEntityTemplate(ULONG ulEntityID);
  virtual void InitializeEntities();
  virtual void SendMessageA(CNetworkMessage& nm);
  virtual void SendMessageTo(CNetworkMessage& nm, long iClient);
  virtual void SendVoice(CNetworkMessage& nm);
  virtual void SendVoiceTo(CNetworkMessage& nm, long iClient);
  virtual void StartDemoRecording();
  virtual void StopDemoRecording();
  virtual Time GetServerTime() = 0;
  virtual void UpadateServerTime(Time tmServer) = 0;
  virtual void Step() = 0;

  // The socket's traffic figures.
  ULONG GetIncommingBandwidthUsage();
  ULONG GetOutgoingBandwidthUsage();
  ULONG GetBandwidthUsage();

 protected:
  void DeleteEntityTemplates();
};

// The drawing of one entity's box in the debug view, in the graphics layer's current model
// space (set to the box centre first): the primitive, its colour and the shape drawers' flag.
// The graphics layer's primitive drawing fills it; tests record it.
typedef void (*NetDebugPrimitiveDrawer)(const CPrimitiveDesc& pd, COLOR col, BOOL bFlag);
void netSetDebugPrimitiveDrawer(NetDebugPrimitiveDrawer pfn);

BOOL netCanRecordDemo();
void netSetAvatar(Handle<CEntity> hen, long iClient);
void netSetAvatarPosition(Vector3f vPosition);
CString netGetServerName();
CString netGetModuleName(long iModule);
long netGetOutgoingStringIndex(const CString& str);
CString netGetIncommingString(long iString);
BOOL netDoesIncommingStringExist(long iString);
void netStartDemoRecording();
void netStopDemoRecording();
void netSendMessage(CNetworkMessage& nm);
void netSendMessageTo(CNetworkMessage& nm, long iClient);
void netSendVoice(CNetworkMessage& nm);
void netSendVoiceTo(CNetworkMessage& nm, long iClient);
Time netGetServerTime();
void netUpadateServerTime(Time tmServer);
void netAddDebugInfo(Handle<CEntity> hen);
void netRenderDebugInfo();
BOOL netIsCableConnected();
CSocket* netGetSocket();
// One datagram through a connection of the current role (indexes 0 to 16).
BOOL netSend(INDEX iConnection, const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice, SLONG slVoiceSize);
BOOL netSendTo(INDEX iConnection, const CIPAddress& adr, const UBYTE* pubData, SLONG slSize,
               const UBYTE* pubVoice, SLONG slVoiceSize);
BOOL netReceive(INDEX iConnection, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice, SLONG& slVoiceSize);
BOOL netReceiveFrom(INDEX iConnection, CIPAddress& adr, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice,
                    SLONG& slVoiceSize);
// A socket bound to a free port before any role opens, so a host can learn the port; the
// next communication interface that opens takes it over.
CSocket* netPrepareSocket();
CSocket* netGetPreparedSocket();
void netClearPreparedSocket();
// Hands the prepared socket to its new owner (null when none) and empties the slot.
CSocket* netTakePreparedSocket();
// Once per host frame: the online step, the cable rule, the current role's step, then Core's
// per-frame callbacks.
void netStep();

}  // namespace DrovaneEngine
