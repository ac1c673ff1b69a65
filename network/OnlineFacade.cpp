// The online-services facade: the module the engine loads by name and the onl* functions that
// reach its interface. Every function answers nothing (0, "" or null) while no interface exists,
// so a malformed datagram of an unknown type or a host without the module never reaches a
// null interface.
#include "Core/Console.h"
#include "Core/DynamicLoader.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "network/NetworkDeclarationUnits.h"
#include "network/OnlineInterface.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {
// The current interface: made by the module and never released (the module stays mapped).
COnlineInterface* _poiInterface = nullptr;
CDynamicLoader& Loader() {
  static CDynamicLoader dl;
  return dl;
}
void ResetOnlineFacade() { _poiInterface = nullptr; }
CResetHook _rhOnlineFacade(&ResetOnlineFacade);

BOOL FriendsStarted() { return _poiInterface != nullptr && _poiInterface->FriendsIsServiceStarted(); }
}  // namespace

void COnlineSession::SetAttributes(const char* strA, INDEX iB, const char* strC, BOOL bD) {
  os_strAttributeA = strASCIIToUTF16(strA);
  os_iAttribute = iB;
  os_strAttributeC = strASCIIToUTF16(strC);
  os_bAttribute = bD;
}

void onlInitialize() {
  if (_poiInterface != nullptr) return;
  OnlineCreateInterfaceFunction pfnCreate = nullptr;
  try {
    CDynamicLoader& dl = Loader();
    dl.Open_t(ONL_MODULE_NAME);
    pfnCreate = reinterpret_cast<OnlineCreateInterfaceFunction>(dl.GetSymbol_t("onlCreateInterface"));
  } catch (const CException& ex) {
    // Without the module the engine runs on without online services: the facade answers nothing.
    conErrorF("%1\n", ex.GetDescription());
    return;
  }
  COnlineInterface* poi = pfnCreate();
  if (poi == nullptr) {
    conErrorF("Online module %1 made no interface.\n", ONL_MODULE_NAME);
    return;
  }
  _poiInterface = poi;
  _poiInterface->Initialize();
}

COnlineInterface* onlGetInterface() { return _poiInterface; }

BOOL onlIsOnline() { return _poiInterface != nullptr && _poiInterface->oi_eStatus == OS_ONLINE; }
BOOL onlIsConnecting() {
  return _poiInterface != nullptr &&
         (_poiInterface->oi_eStatus == OS_CONNECTING || _poiInterface->oi_eStatus == OS_LOGGING_IN);
}

void onlFriendsStartup() {
  if (_poiInterface == nullptr) return;
  if (_poiInterface->FriendsIsServiceStarted()) {
    corLogGuardBreach();
    return;
  }
  _poiInterface->FriendsStartup();
}

void onlMessageSendFriendRequest(const CPlayerListEntry* pple) {
  if (_poiInterface == nullptr || _poiInterface->oi_eStatus != OS_ONLINE) {
    corLogGuardBreach();
    return;
  }
  _poiInterface->MessageSendFriendRequest(pple);
}

// N and U: nothing (0, "" or null, whatever the module's default) without an interface. F: only while the
// friends service runs, otherwise a guard breach (reported once per function).
#define ONL_GUARD_N(ret, def) \
  if (_poiInterface == nullptr) return std::type_identity_t<ret>();
#define ONL_GUARD_U(ret, def) ONL_GUARD_N(ret, def)
#define ONL_GUARD_F(ret, def)           \
  if (!FriendsStarted()) {              \
    corLogGuardBreach();                \
    return std::type_identity_t<ret>(); \
  }
#define ONL_DEFINE_FACADE(kind, ret, name, params, args, def) \
  ret onl##name params { ONL_GUARD_##kind(ret, def) return _poiInterface->name args; }
ONL_OPERATIONS(ONL_DEFINE_FACADE)
#undef ONL_DEFINE_FACADE

// The records the engine exchanges with the module: the friend's status flags, the friend record
// with its members, and the matchmaking session (a session record without declared members).
void mdDeclareOnline() {
  if (mdIsDeclared(COnlineFriendData::md_pdtDataType)) return;
  mdDeclareNetworkSession();
  MD_ENUM("EOnlineFriendStatus", MD_FLAGSET,
          {{OFS_OFFLINE, "OFS_OFFLINE", "Offline"},
           {OFS_ONLINE, "OFS_ONLINE", "Online"},
           {OFS_PLAYING, "OFS_PLAYING", "Playing"},
           {OFS_JOINABLE, "OFS_JOINABLE", "Joinable"},
           {OFS_RECEIVED_FRIEND_REQUEST, "OFS_RECEIVED_FRIEND_REQUEST", "Received friend request"},
           {OFS_SENT_FRIEND_REQUEST, "OFS_SENT_FRIEND_REQUEST", "Sent friend request"},
           {OFS_RECEIVED_INVITE, "OFS_RECEIVED_INVITE", "Received invite"},
           {OFS_SENT_INVITE, "OFS_SENT_INVITE", "Sent invite"},
           {OFS_INVITE_ACCEPTED, "OFS_INVITE_ACCEPTED", "Invite accepted"},
           {OFS_INVITE_REJECTED, "OFS_INVITE_REJECTED", "Invite rejected"},
           {OFS_HAS_VOICE, "OFS_HAS_VOICE", "Has voice"},
           {OFS_MUTED, "OFS_MUTED", "Muted"}});
  MD_BEGIN_CLASS(COnlineFriendData, "COnlineFriendData", 1, "", 0);
  MD_MEMBER(ofd_ofsStatus, "EOnlineFriendStatus", "", "1", 0);
  MD_MEMBER(ofd_strName, "CString", "", "2", 0);
  MD_MEMBER(ofd_strCurrentTitle, "CString", "", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(COnlineSession, "COnlineSession", 1, "CNetworkSession", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
