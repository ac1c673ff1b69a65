// The network role's base behaviour and the net functions that reach the current role.
#include "network/NetworkInterface.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "Core/Service.h"
#include "Core/Stock.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "network/Neighbours.h"
#include "network/NetworkSettings.h"
#include "network/OnlineInterface.h"
#include "network/RemoteProcedureCalls.h"
#include "network/WorldNetworkHooks_local.h"
#include "startup/Gradient.h"
#include "world/entities/Entity.h"
#include "world/simulation/Project.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

// Keeps the one current network role and forwards the engine's net functions to it.
// CNetworkInterface supplies neutral answers that a role overrides where it can do more, and
// itself looks after two lists: the baseline copies of networked entities and the debug boxes of
// recently updated ones. Packet calls pass from a connection index through ValidConnection to that
// connection in the role's communication interface. A socket can be prepared before a role exists
// and is then handed over with its ownership. netStep drives it all once per frame: online
// services first, then the role, then the per-frame callbacks.
CNetworkInterface* _pniCurrent = nullptr;  // not owned
CSocket* _psoPrepared = nullptr;           // owned until a communication interface takes it
NetDebugPrimitiveDrawer _pfnDrawPrimitive = nullptr;

// Puts the globals back to their starting state. The role is only forgotten, as it is not owned
// here, while a prepared socket that nobody has taken is deleted.
void ResetNetworkGlobals() {
  _pniCurrent = nullptr;
  _pfnDrawPrimitive = nullptr;
  delete _psoPrepared;
  _psoPrepared = nullptr;
}
CResetHook _rhNetworkGlobals(&ResetNetworkGlobals);

// The connections of the current role's interface (17, or more on a wide server).
BOOL ValidConnection(INDEX iConnection) {
  // The role is tested before its connection count is read, so a call without a role gives FALSE
  // instead of following a null pointer. With 17 connections, the indices 0 to 16 pass.
  return iConnection >= 0 && _pniCurrent != nullptr && iConnection < _pniCurrent->ni_ciComm.ConnectionCount();
}

// Makes a baseline copy of every networked entity of the current world.
class CTemplateBuilder : public CEntityIterator {
 public:
  explicit CTemplateBuilder(CNetworkInterface& ni) : tb_ni(ni) {}
  void ProcessEntity(Handle<CEntity> hen) override {
    CEntity* pen = hen.Get();
    // 0xFFFFFFFF means "no template" here and in GetEntityTemplate, so an entity with that
    // template ID gets no baseline.
    if (pen == nullptr || pen->GetNetBehavior() == NEB_NONE || pen->GetTemplateID() == 0xFFFFFFFFu) return;
    // The copy is created with the entity's own run-time data type, so that netCopyObject below
    // works on two objects of the same type.
    CMetaPointer mp = mdNew(pen->mdGetDataType());
    if (mp.mp_pObject == nullptr) return;
    CEntity* penTemplate = static_cast<CEntity*>(mp.mp_pObject);
    penTemplate->en_ulFlags |= ENF_BASELINE;
    // Must come before the copy, so that whatever the entity updates for sending is already in the
    // baseline.
    pen->PreSendUpdate();
    netCopyObject(CMetaPointer(penTemplate->mdGetDataType(), static_cast<void*>(penTemplate)),
                  CMetaPointer(pen->mdGetDataType(), static_cast<void*>(pen)));
    pen->CopyToTemplate(penTemplate);
    // Set after both copy steps, so the template ends up with the live entity's ID whatever they
    // wrote. GetEntityTemplate searches by this ID, and the next line gives the entity the same
    // number as its template ID.
    penTemplate->en_ulEntityID = pen->en_ulEntityID;
    pen->SetTemplateID(pen->en_ulEntityID);
    // The role's list owns the template from here on; DeleteEntityTemplates destroys it.
    tb_ni.AddEntityTemplate(penTemplate);
  }

 private:
  CNetworkInterface& tb_ni;
};

}  // namespace

// ---- The base class ----

CNetworkInterface::CNetworkInterface() {
  ni_apnmDelayed.SetAllocationStep(16);
  ni_adiDebugInfo.SetAllocationStep(16);
  ni_apenTemplates.SetAllocationStep(16);
}

// Destroys the templates that are left, and frees unused stock only if there were some. The
// current-role pointer is cleared only when it points to this object, so deleting an old role
// after a new one has been made current leaves the new one in place.
CNetworkInterface::~CNetworkInterface() {
  if (ni_apenTemplates.Count() > 0) {
    DeleteEntityTemplates();
    resFreeUnusedStock();
  }
  if (_pniCurrent == this) _pniCurrent = nullptr;
}

// Keeps one entry per entity: a repeated call only renews the time, which restarts the colour fade
// in RenderDebugInfo. Handles are compared, not entity pointers, so entries whose entity is gone
// do no harm to the search.
void CNetworkInterface::AddDebugInfo(Handle<CEntity> hen) {
  const Time tmNow = timUptimeNow();
  for (INDEX i = 0; i < ni_adiDebugInfo.Count(); i++) {
    if (ni_adiDebugInfo[i].di_hEntity.GetHandle() == hen.GetHandle()) {
      ni_adiDebugInfo[i].di_tmLastUpdate = tmNow;
      return;
    }
  }
  CNetDebugInfo& di = ni_adiDebugInfo.Push();
  di.di_hEntity = hen;
  di.di_tmLastUpdate = tmNow;
}

void CNetworkInterface::RenderDebugInfo() {
  // The limit is the divisor of the age below and must stay above zero. Written as a negated
  // comparison, the test also catches NaN, which a plain "less than" would let through.
  if (!(net_fUpdateTimeLimit >= 0.1f)) net_fUpdateTimeLimit = 0.1f;
  gfuBlendType(GFU_BT_TRANSLUCENT);
  const Time tmNow = timUptimeNow();
  INDEX i = 0;
  while (i < ni_adiDebugInfo.Count()) {
    CEntity* pen = ni_adiDebugInfo[i].di_hEntity.Get();
    if (pen == nullptr) {
      // The last entry takes the place of the gone one and is examined next.
      ni_adiDebugInfo[i] = ni_adiDebugInfo[ni_adiDebugInfo.Count() - 1];
      // When the gone entry is itself the last one, the copy goes onto itself and this pop alone
      // removes it.
      ni_adiDebugInfo.Pop();
      continue;
    }
    // The age as a fraction of the limit, clamped to 0..1. With a limit of 0.5 s, an entity
    // updated 0.25 s ago gives 0.5 and a colour weight of 128 (127.5 rounded); from 0.5 s on the
    // weight stays at 255.
    FLOAT fAge = (tmNow - ni_adiDebugInfo[i].di_tmLastUpdate).GetSeconds() / net_fUpdateTimeLimit;
    fAge = fAge < 0.0f ? 0.0f : (fAge > 1.0f ? 1.0f : fAge);
    const COLOR col = colLerpL(0xC0BFBFFFu, 0xC00000FFu, SLONG(std::lround(fAge * 255.0f)));
    const Box3f box = pen->GetBoundingBox();
    const QuatVect qvPlacement = pen->GetAbsPlacement();
    CPrimitiveDesc pd;
    pd.pd_prtType = PRT_BOX;
    // The primitive receives only sizes, so the box's offset from the entity's origin has to come
    // from the model matrix. A box from x = -1 to x = 3 has size 4 and its centre at 1.
    pd.pd_fSizeX = box.x1 - box.x0;
    pd.pd_fSizeY = box.y1 - box.y0;
    pd.pd_fSizeZ = box.z1 - box.z0;
    // The model space: the placement's rotation, at the box centre carried by the placement.
    const Vector3f vCentre{(box.x0 + box.x1) * 0.5f, (box.y0 + box.y1) * 0.5f, (box.z0 + box.z1) * 0.5f};
    const QuatVect qvCentre{qvPlacement.q, Rotate(qvPlacement.q, vCentre) + qvPlacement.v};
    _gfx_mCurrentModel = mthQuatVectToMatrix(qvCentre);
    _gfx_vCurrentModelPos = qvCentre.v;
    // The model matrix has just been replaced, so these cache bits are cleared; otherwise results
    // worked out for the previous model could still count as current.
    _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
    // Without an installed drawer nothing is drawn, but the loop still removes the entries of gone
    // entities.
    if (_pfnDrawPrimitive != nullptr) _pfnDrawPrimitive(pd, col, FALSE);
    i++;
  }
  _gfxDisableBlend();
}

// The base answers begin here: a role that does not override them ignores the request, or returns
// FALSE, -1 or an empty string.
void CNetworkInterface::DelayMessage(CNetworkMessage*, Handle<CEntity>, CStaticStackArray<long>&) {}
BOOL CNetworkInterface::CanApplyMessage(long) { return FALSE; }
void CNetworkInterface::RemoveDelayedMessage(long) {}
// The templates are copies of the stopping world's entities, so they go with it. An override that
// does not call this one has to delete them itself.
void CNetworkInterface::OnWorldStop() { DeleteEntityTemplates(); }
void CNetworkInterface::PreWorldChange(const CString&) {}
void CNetworkInterface::PostWorldChange(BOOL) {}
long CNetworkInterface::GetModuleIndex(CString&) { return -1; }
CString CNetworkInterface::GetModuleName(long) { return CString(""); }
void CNetworkInterface::AddToRelevant(Handle<CEntity>) {}
void CNetworkInterface::RemoveFromRelevant(Handle<CEntity>) {}
long CNetworkInterface::GetOutgoingStringIndex(const CString&) { return -1; }
CString CNetworkInterface::GetOutgoingString(long) { return CString(""); }
CString CNetworkInterface::GetIncommingString(long) { return CString(""); }
BOOL CNetworkInterface::DoesIncommingStringExist(long) { return FALSE; }
void CNetworkInterface::Disconnect() {}
BOOL CNetworkInterface::IsLocal() { return FALSE; }
BOOL CNetworkInterface::IsServer() { return FALSE; }
BOOL CNetworkInterface::IsClient() { return FALSE; }
BOOL CNetworkInterface::IsEnumerator() { return FALSE; }
BOOL CNetworkInterface::IsDemoPlayback() { return FALSE; }
BOOL CNetworkInterface::CanRecordDemo() { return FALSE; }
BOOL CNetworkInterface::IsConnected() { return ni_iState == 5; }
BOOL CNetworkInterface::IsDisconnecting() { return ni_iState == 6; }
// Only state -1 is inactive. A role that is disconnecting (state 6) still counts as active, so
// netStep goes on stepping it.
BOOL CNetworkInterface::IsActive() { return ni_iState != -1; }
void CNetworkInterface::SetAvatar(Handle<CEntity>, long) {}
void CNetworkInterface::SetAvatarPosition(Vector3f) {}
// Takes ownership of the template. Duplicates are not checked for; GetEntityTemplate returns the
// one added first.
void CNetworkInterface::AddEntityTemplate(CEntity* penTemplate) { ni_apenTemplates.Push() = penTemplate; }

CEntity* CNetworkInterface::GetEntityTemplate(ULONG ulEntityID) {
  if (ulEntityID == 0xFFFFFFFFu) return nullptr;
  for (INDEX i = 0; i < ni_apenTemplates.Count(); i++) {
    if (ni_apenTemplates[i]->en_ulEntityID == ulEntityID) return ni_apenTemplates[i];
  }
  return nullptr;
}

// Walks the current world with CTemplateBuilder, which appends a baseline for each entity that
// qualifies. The list is not emptied first.
void CNetworkInterface::InitializeEntities() {
  CTemplateBuilder tb(*this);
  wldIterateEntities(&tb);
}

void CNetworkInterface::SendMessageA(CNetworkMessage&) {}
void CNetworkInterface::SendMessageTo(CNetworkMessage&, long) {}
void CNetworkInterface::SendVoice(CNetworkMessage&) {}
void CNetworkInterface::SendVoiceTo(CNetworkMessage&, long) {}
void CNetworkInterface::StartDemoRecording() {}
void CNetworkInterface::StopDemoRecording() {}

ULONG CNetworkInterface::GetIncommingBandwidthUsage() {
  return ni_ciComm.GetSocket().GetIncommingBandwidthUsage();
}
ULONG CNetworkInterface::GetOutgoingBandwidthUsage() {
  return ni_ciComm.GetSocket().GetOutgoingBandwidthUsage();
}
ULONG CNetworkInterface::GetBandwidthUsage() { return ni_ciComm.GetSocket().GetBandwidthUsage(); }

// The list is cleared right after the objects are destroyed, so no later lookup can return a dead
// template.
void CNetworkInterface::DeleteEntityTemplates() {
  for (INDEX i = 0; i < ni_apenTemplates.Count(); i++) ni_apenTemplates[i]->DeleteInternally();
  ni_apenTemplates.Clear();
}

void netSetDebugPrimitiveDrawer(NetDebugPrimitiveDrawer pfn) { _pfnDrawPrimitive = pfn; }

// ---- The net functions ----

CNetworkInterface* netGetCurrent() { return _pniCurrent; }
// Neither closes nor deletes the previous role; that stays with its owner. Null is allowed and
// means that there is no role.
void netSetCurrent(CNetworkInterface* pni) {
  _pniCurrent = pni;
  // The machine's remote calls ask the current role (and decide alone without one).
  netInstallRemoteCalls();
}

BOOL NetForWorld::netIsServer() { return _pniCurrent != nullptr && _pniCurrent->IsServer(); }
BOOL NetForWorld::netIsClient() { return _pniCurrent != nullptr && _pniCurrent->IsClient(); }
BOOL NetForWorld::netIsLocal() { return _pniCurrent != nullptr && _pniCurrent->IsLocal(); }
BOOL NetForWorld::netIsDemoPlayback() { return _pniCurrent != nullptr && _pniCurrent->IsDemoPlayback(); }
BOOL netIsEnumerator() { return _pniCurrent != nullptr && _pniCurrent->IsEnumerator(); }
BOOL NetForWorld::netIsHost() { return _pniCurrent != nullptr && (_pniCurrent->IsServer() || _pniCurrent->IsLocal()); }
// Not the opposite of netIsHost: without a role both are FALSE, so a caller must not conclude one
// from the other.
BOOL NetForWorld::netIsRemote() {
  return _pniCurrent != nullptr && (_pniCurrent->IsClient() || _pniCurrent->IsDemoPlayback());
}

// The net functions forward to the current role; without one, each logs its own guard breach
// once and gives its neutral value.
#define NET_FORWARD(expr, neutral) \
  do {                             \
    if (_pniCurrent == nullptr) {  \
      corLogGuardBreach();         \
      return neutral;              \
    }                              \
    return expr;                   \
  } while (0)

BOOL netCanRecordDemo() { NET_FORWARD(_pniCurrent->CanRecordDemo(), FALSE); }

// The empty second argument turns the macro's early exit into a plain "return;", as a void
// function needs.
void netSetAvatar(Handle<CEntity> hen, long iClient) { NET_FORWARD(_pniCurrent->SetAvatar(hen, iClient), ); }

void netSetAvatarPosition(Vector3f vPosition) { NET_FORWARD(_pniCurrent->SetAvatarPosition(vPosition), ); }

CString netGetServerName() {
  if (_pniCurrent == nullptr || !_pniCurrent->IsServer()) return CString("");
  return _pniCurrent->ni_ciComm.ci_strHostName;
}

// Unlike the two world-change calls below, this one accepts a missing role silently.
void NetForWorld::netOnWorldStop() {
  if (_pniCurrent != nullptr) _pniCurrent->OnWorldStop();
}

void NetForWorld::netPreWorldChange(const CString& strWorld) { NET_FORWARD(_pniCurrent->PreWorldChange(strWorld), ); }

void NetForWorld::netPostWorldChange(BOOL bSucceeded) { NET_FORWARD(_pniCurrent->PostWorldChange(bSucceeded), ); }

CString netGetModuleName(long iModule) { NET_FORWARD(_pniCurrent->GetModuleName(iModule), CString("")); }

long netGetOutgoingStringIndex(const CString& str) {
  NET_FORWARD(_pniCurrent->GetOutgoingStringIndex(str), -1);
}

CString netGetIncommingString(long iString) {
  NET_FORWARD(_pniCurrent->GetIncommingString(iString), CString(""));
}

BOOL netDoesIncommingStringExist(long iString) {
  NET_FORWARD(_pniCurrent->DoesIncommingStringExist(iString), FALSE);
}

// Also requires that the role can record, which the base class denies; a refusal is logged just
// like a missing role.
void netStartDemoRecording() {
  if (_pniCurrent == nullptr || !_pniCurrent->CanRecordDemo()) {
    corLogGuardBreach();
    return;
  }
  _pniCurrent->StartDemoRecording();
}

void netStopDemoRecording() { NET_FORWARD(_pniCurrent->StopDemoRecording(), ); }

void netSendMessage(CNetworkMessage& nm) { NET_FORWARD(_pniCurrent->SendMessageA(nm), ); }

void netSendMessageTo(CNetworkMessage& nm, long iClient) {
  NET_FORWARD(_pniCurrent->SendMessageTo(nm, iClient), );
}

void netSendVoice(CNetworkMessage& nm) { NET_FORWARD(_pniCurrent->SendVoice(nm), ); }

void netSendVoiceTo(CNetworkMessage& nm, long iClient) {
  NET_FORWARD(_pniCurrent->SendVoiceTo(nm, iClient), );
}

void NetForWorld::netInitializeEntities() { NET_FORWARD(_pniCurrent->InitializeEntities(), ); }

Time netGetServerTime() { NET_FORWARD(_pniCurrent->GetServerTime(), Time{0}); }

void netUpadateServerTime(Time tmServer) { NET_FORWARD(_pniCurrent->UpadateServerTime(tmServer), ); }

void netAddDebugInfo(Handle<CEntity> hen) {
  if (_pniCurrent == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (net_bDebuggingEnabled) _pniCurrent->AddDebugInfo(hen);
}

// Debug drawing without a role is normal, so nothing is logged. Switching debugging off hides the
// boxes but keeps the entries collected so far.
void netRenderDebugInfo() {
  if (_pniCurrent != nullptr && net_bDebuggingEnabled) _pniCurrent->RenderDebugInfo();
}

void NetForWorld::netAddToRelevant(Handle<CEntity> hen) {
  if (_pniCurrent != nullptr) _pniCurrent->AddToRelevant(hen);
}

void NetForWorld::netRemoveFromRelevant(Handle<CEntity> hen) {
  if (_pniCurrent != nullptr) _pniCurrent->RemoveFromRelevant(hen);
}

BOOL netIsCableConnected() { return net_bCablePluggedIn != 0; }

// The socket belongs to the role's communication interface: the caller must not delete it or keep
// the pointer longer than the role lives.
CSocket* netGetSocket() { return _pniCurrent != nullptr ? &_pniCurrent->ni_ciComm.GetSocket() : nullptr; }

BOOL netSend(INDEX iConnection, const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice,
             SLONG slVoiceSize) {
  if (_pniCurrent == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  // ValidConnection would also refuse a missing role, but with separate checks a missing role and
  // a bad index are logged from different places.
  if (!ValidConnection(iConnection)) {
    corLogGuardBreach();
    return FALSE;
  }
  return _pniCurrent->ni_ciComm.ci_acnConnections[iConnection].Send(pubData, slSize, pubVoice, slVoiceSize);
}

BOOL netSendTo(INDEX iConnection, const CIPAddress& adr, const UBYTE* pubData, SLONG slSize,
               const UBYTE* pubVoice, SLONG slVoiceSize) {
  if (_pniCurrent == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  if (!ValidConnection(iConnection)) {
    corLogGuardBreach();
    return FALSE;
  }
  return _pniCurrent->ni_ciComm.ci_acnConnections[iConnection].SendTo(adr, pubData, slSize, pubVoice,
                                                                      slVoiceSize);
}

// When a guard fails, the buffers and both sizes stay as the caller passed them, so the result
// must be tested before they are read.
BOOL netReceive(INDEX iConnection, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice, SLONG& slVoiceSize) {
  if (_pniCurrent == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  if (!ValidConnection(iConnection)) {
    corLogGuardBreach();
    return FALSE;
  }
  return _pniCurrent->ni_ciComm.ci_acnConnections[iConnection].Receive(pubData, slSize, pubVoice,
                                                                       slVoiceSize);
}

BOOL netReceiveFrom(INDEX iConnection, CIPAddress& adr, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice,
                    SLONG& slVoiceSize) {
  if (_pniCurrent == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  if (!ValidConnection(iConnection)) {
    corLogGuardBreach();
    return FALSE;
  }
  return _pniCurrent->ni_ciComm.ci_acnConnections[iConnection].ReceiveFrom(&adr, pubData, slSize, pubVoice,
                                                                           slVoiceSize);
}

// Replaces any socket prepared earlier, so pointers to that one become invalid. The result is null
// on failure; otherwise it remains owned here until netTakePreparedSocket hands it over.
CSocket* netPrepareSocket() {
  delete _psoPrepared;
  _psoPrepared = new CSocket;
  try {
    _psoPrepared->OpenSocket_t();
    ULONG ulLocal = 0;
    if (net_strLocalHost != "") {
      const ULONG ul = comStringToAddress(net_strLocalHost);
      // Both values count as an unusable address. ulLocal then stays 0, the same as when no local
      // host is set.
      if (ul != 0 && ul != 0xFFFFFFFFu) ulLocal = ul;
    }
    // Binding to port 0 lets the system choose a free port. The number it chose is known only
    // afterwards, hence the query that follows before so_uwPort is set.
    UWORD uwPort = 0;
    _psoPrepared->Bind_t(ulLocal, uwPort);
    ULONG ulHost = 0;
    _psoPrepared->GetLocalAddress_t(ulHost, uwPort);
    _psoPrepared->so_uwPort = uwPort;
  } catch (const CException&) {
    // A failure in any of the steps leaves no half-opened socket behind.
    delete _psoPrepared;
    _psoPrepared = nullptr;
  }
  return _psoPrepared;
}

CSocket* netGetPreparedSocket() { return _psoPrepared; }

void netClearPreparedSocket() {
  delete _psoPrepared;
  _psoPrepared = nullptr;
}

// Ownership passes to the caller. The global is cleared so that a later reset, clear or prepare
// does not delete the socket that was taken.
CSocket* netTakePreparedSocket() {
  CSocket* pso = _psoPrepared;
  _psoPrepared = nullptr;
  return pso;
}

void netStep() {
  onlStep();
  if (_pniCurrent != nullptr) {
    // Only these roles depend on the cable; a local game or a demo playback goes on being stepped
    // without it.
    const BOOL bWired = netIsServer() || netIsClient() || netIsEnumerator();
    if (bWired && net_bCablePluggedIn == 0) {
      if (onlIsOnline() || onlIsConnecting()) {
        priSendMessage("Message.Network.ConnectionLost", nullptr);
        onlShutdown();
      } else {
        priSendMessage("Message.Network.CableDisconnected", nullptr);
      }
      // The role is tested again because the shutdown above may have ended it. In this branch the
      // role is closed instead of stepped.
      if (_pniCurrent != nullptr && _pniCurrent->IsActive()) _pniCurrent->Close();
    } else if (_pniCurrent->IsActive()) {
      _pniCurrent->Step();
    }
  }
  // The per-frame work of the services (the remote console's poll among them) runs every
  // frame, with or without a role.
  pfuCallPerFrameCallbacks();
}

}  // namespace DrovaneEngine
