// COnlineInterface: what an online-services module implements, with do-nothing defaults, and
// the onl* facade through which the engine and the host reach the module the engine loads.
#pragma once

#include <type_traits>

#include "Core/Containers.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Core/Unicode.h"
#include "network/CommInterface.h"
#include "network/NetworkMessage.h"
#include "network/NetworkSession.h"

namespace DrovaneEngine {

// The module's status: 3 online, 1 and 2 connecting; a new interface has 0.
enum EOnlineStatus : SLONG {
  // Zero, so it is both the start value of oi_eStatus and what the default GetStatus returns.
  OS_OFFLINE = 0,
  // This and OS_LOGGING_IN together make onlIsConnecting true; onlIsOnline stays false through
  // both.
  OS_CONNECTING = 1,
  OS_LOGGING_IN = 2,
  // The only status at which onlIsOnline is true. The server's session checks it before it reports
  // slot counts, and onlMessageSendFriendRequest sends nothing at another status.
  OS_ONLINE = 3,
};
// Values the engine only passes through between the host and the module.
enum ELoginActionRequired : SLONG { LAR_NONE = 0 };
// Only the zero value has a name, but the fixed SLONG base lets the type hold any SLONG, so a
// module's own values pass through unchanged. OTS_NONE is the default answer of
// MatchGetSessionInfoStatus.
enum EOnlineTaskStatus : SLONG { OTS_NONE = 0 };
// Travels only towards the module, as an argument of PlayerSendFeedback and MessageSendFeedback.
enum EOnlinePlayerFeedback : SLONG { OPF_NONE = 0 };
enum EFriendRequestAnswer : SLONG { FRA_NONE = 0 };
// Names a notification together with a string in MessageGetNotification and MessageUseAsCurrent,
// and is stored in each COnlineNotification.
enum EMsgNotificationType : SLONG { MNT_NONE = 0 };

// A friend's state, as bit flags.
enum EOnlineFriendStatus : ULONG {
  // No bit at all, so masking with it always gives 0. Test for an offline friend by comparing the
  // whole value with 0.
  OFS_OFFLINE = 0,
  // Flags combine: a friend who is online, playing and joinable has 1 | 2 | 4 = 7. The result of |
  // is an integer and needs a cast back to this type before it is stored in ofd_ofsStatus.
  OFS_ONLINE = 1,
  OFS_PLAYING = 2,
  OFS_JOINABLE = 4,
  // Requests and invites have separate bits for received and sent, so both directions can be set
  // at the same time.
  OFS_RECEIVED_FRIEND_REQUEST = 8,
  OFS_SENT_FRIEND_REQUEST = 0x10,
  OFS_RECEIVED_INVITE = 0x20,
  OFS_SENT_INVITE = 0x40,
  OFS_INVITE_ACCEPTED = 0x80,
  OFS_INVITE_REJECTED = 0x100,
  OFS_HAS_VOICE = 0x200,
  // The highest bit in use; a further flag would take 0x800. It also needs a row in the MD_ENUM
  // list of mdDeclareOnline, which names the flags one by one.
  OFS_MUTED = 0x400,
};

// One friend as the module reports it. FriendsGetList hands out a container of these and
// FriendsFindByName a pointer to a const one; through the facade both give null while the friends
// service is not running, so callers check before use. mdDeclareOnline declares the three data
// members by name and type, and takes this class's md_pdtDataType as the sign that it has already
// run.
class COnlineFriendData {
  MD_DECLARE_ROOT_CLASS(COnlineFriendData)

 public:
  virtual ~COnlineFriendData() = default;
  EOnlineFriendStatus ofd_ofsStatus = OFS_OFFLINE;
  CString ofd_strName;
  CString ofd_strCurrentTitle;
};

// An entry of the online player list, filled by the module.
struct CPlayerListEntry {
  // The three indices start at -1, so an entry that was not filled in differs from one that holds
  // index 0.
  INDEX ple_iA = -1;
  INDEX ple_iB = -1;
  INDEX ple_iC = -1;
  ULONG ple_ulFlags = 0;
  CString ple_strName;
  ULONG ple_ulStatus = 0;
};

// A message notification, filled by the module.
struct COnlineNotification {
  EMsgNotificationType on_eType = MNT_NONE;
  CString on_strSender;
};

// Declared ahead because ONL_OPERATIONS uses the type in pointer and reference parameters, and
// COnlineInterface expands that list before the class is defined below. Passing it by value there
// would need the full definition first.
class COnlineSession;

// Every operation of the interface: kind (N: null-guarded facade, F: friends-service guarded,
// U: called only once the interface exists), result, name, parameters, arguments, default.
// The facade function of operation X is onlX.
#define ONL_OPERATIONS(OP)                                                                                 \
  OP(U, void, Connect, (), (), )                                                                           \
  OP(U, void, Shutdown, (), (), )                                                                          \
  OP(U, void, Close, (), (), )                                                                             \
  OP(U, void, OnSimStart, (), (), )                                                                        \
  OP(U, void, OnSimStop, (), (), )                                                                         \
  OP(U, void, OnClientConnect, (INDEX iClient), (iClient), )                                               \
  OP(U, void, OnClientDisconnect, (INDEX iClient), (iClient), )                                            \
  OP(N, void, SetPlayOnline, (BOOL b), (b), )                                                              \
  OP(N, BOOL, IsPlayingOnline, (), (), 0)                                                                  \
  OP(U, CNetworkMessage*, CreateNetworkMessage, (ENetworkMessageType eType), (eType), nullptr)             \
  OP(U, BOOL, ProcessNetworkMessage, (CNetworkMessage * pnm), (pnm), 0)                                    \
  OP(N, void, UpdateStartCheck, (), (), )                                                                  \
  OP(N, BOOL, UpdateIsCheckFinished, (), (), 1)                                                            \
  OP(N, BOOL, UpdateWasCheckSuccessfull, (), (), 0)                                                        \
  OP(N, BOOL, UpdateIsAvailable, (), (), 0)                                                                \
  OP(N, BOOL, UpdateIsMandatory, (), (), 0)                                                                \
  OP(N, CString, UpdateGetInfo, (), (), "")                                                                \
  OP(N, BOOL, UpdateDoUpdate, (), (), 0)                                                                   \
  OP(N, BOOL, LoginIsDefaultLoginAllowed, (), (), 0)                                                       \
  OP(N, void, LoginSetDeviceIndex, (INDEX i), (i), )                                                       \
  OP(N, CString, LoginGetStatus, (), (), "")                                                               \
  OP(N, BOOL, LoginIsJoinable, (), (), 0)                                                                  \
  OP(N, BOOL, LoginIsInvitable, (), (), 0)                                                                 \
  OP(N, void, LoginSetJoinable, (BOOL bPublic, BOOL bPrivate), (bPublic, bPrivate), )                      \
  OP(N, ELoginActionRequired, LoginGetRequiredAction, (), (), LAR_NONE)                                    \
  OP(N, void, LoginPerformAction, (ELoginActionRequired e), (e), )                                         \
  OP(N, void, LoginDoDefaultLogin, (), (), )                                                               \
  OP(N, void, LoginAbort, (), (), )                                                                        \
  OP(N, void, Logout, (), (), )                                                                            \
  OP(N, BOOL, LoginIsAppearingOffline, (), (), 0)                                                          \
  OP(N, void, LoginSetAppearOffline, (BOOL b), (b), )                                                      \
  OP(N, BOOL, LoginHasVoiceCapability, (), (), 0)                                                          \
  OP(N, BOOL, LoginIsVoiceAllowed, (), (), 0)                                                              \
  OP(N, BOOL, LoginIsVoiceThroughSpeakers, (), (), 0)                                                      \
  OP(N, void, LoginSetVoiceThroughSpeakers, (BOOL b), (b), )                                               \
  OP(N, BOOL, GameInviteCheck, (), (), 0)                                                                  \
  OP(N, CString, GameInviteGetAcceptedUser, (), (), "")                                                    \
  OP(N, void, GameInviteGetSessionInfo, (), (), )                                                          \
  OP(N, void, AccountEnumerate, (), (), )                                                                  \
  OP(N, void, AccountGetNames, (CStaticStackArray<CString> & astr), (astr), )                              \
  OP(N, BOOL, AccountLogin, (const CString& str, const UBYTE* pub), (str, pub), 0)                         \
  OP(N, BOOL, AccountHasPassword, (const CString& str), (str), 0)                                          \
  OP(N, BOOL, AccountCheckPassword, (const CString& str, const UBYTE* pub), (str, pub), 0)                 \
  OP(N, void, AccountCreateNew, (), (), )                                                                  \
  OP(N, void, PlayerAdd, (INDEX i), (i), )                                                                 \
  OP(N, void, PlayerRemove, (INDEX i), (i), )                                                              \
  OP(N, CString, PlayerGetNameByIndex, (INDEX i), (i), "")                                                 \
  OP(N, void, PlayerListGetList, (CDynamicContainer<CPlayerListEntry> & dc), (dc), )                       \
  OP(N, ULONG, PlayerGetStatus, (INDEX i), (i), 0)                                                         \
  OP(N, void, PlayerSendFeedback, (INDEX i, EOnlinePlayerFeedback e), (i, e), )                            \
  OP(N, void, PlayerSendFriendRequest, (INDEX i), (i), )                                                   \
  OP(N, void, PlayerCancelFriendRequest, (INDEX i), (i), )                                                 \
  OP(N, BOOL, PlayerIsTalking, (INDEX i), (i), 0)                                                          \
  OP(N, void, VoiceMutePlayer, (INDEX i), (i), )                                                           \
  OP(N, void, VoiceUnmutePlayer, (INDEX i), (i), )                                                         \
  OP(F, void, FriendsShutdown, (), (), )                                                                   \
  OP(N, BOOL, FriendsIsServiceStarted, (), (), 0)                                                          \
  OP(F, void, FriendsStartEnumeration, (), (), )                                                           \
  OP(F, void, FriendsStopEnumeration, (), (), )                                                            \
  OP(N, BOOL, FriendsIsEnumerationStarted, (), (), 0)                                                      \
  OP(F, CDynamicContainer<COnlineFriendData>*, FriendsGetList, (), (), nullptr)                            \
  OP(F, const COnlineFriendData*, FriendsFindByName, (const CString& str), (str), nullptr)                 \
  OP(F, BOOL, FriendsIsFriend, (INDEX i), (i), 0)                                                          \
  OP(F, BOOL, FriendsIsListFull, (), (), 1)                                                                \
  OP(F, BOOL, FriendsIsInThisTitle, (const CString& str), (str), 0)                                        \
  OP(F, BOOL, FriendsIsInThisSession, (const CString& str), (str), 0)                                      \
  OP(F, void, FriendsGetSessionInfo, (const CString& str), (str), )                                        \
  OP(F, void, FriendsSendGameInvite, (const CString& str), (str), )                                        \
  OP(F, void, FriendsAcceptGameInvite, (const CString& str), (str), )                                      \
  OP(F, void, FriendsDeclineGameInvite, (const CString& str), (str), )                                     \
  OP(F, void, FriendsCancelGameInvite, (const CString& str), (str), )                                      \
  OP(F, void, FriendsAnswerFriendRequest, (const CString& str, EFriendRequestAnswer e), (str, e), )        \
  OP(F, void, FriendsJoinFriend, (const CString& str), (str), )                                            \
  OP(F, void, FriendsRemoveFriend, (const CString& str), (str), )                                          \
  OP(N, void, MessageCreateNew, (), (), )                                                                  \
  OP(N, void, MessageDelete, (), (), )                                                                     \
  OP(N, void, MessageStartVoiceRecording, (), (), )                                                        \
  OP(N, void, MessageStopVoiceRecording, (), (), )                                                         \
  OP(N, BOOL, MessageHasVoiceAttach, (), (), 0)                                                            \
  OP(N, void, MessageRemoveVoiceAttach, (), (), )                                                          \
  OP(N, BOOL, MessageIsVoiceAttachDownloaded, (), (), 0)                                                   \
  OP(N, void, MessageDownloadVoiceAttach, (), (), )                                                        \
  OP(N, FLOAT, MessageGetVoiceTime, (), (), 0.0f)                                                          \
  OP(N, FLOAT, MessageGetVoiceDuration, (), (), 0.0f)                                                      \
  OP(N, void, MessageStartVoicePlayback, (), (), )                                                         \
  OP(N, void, MessageStopVoicePlayback, (), (), )                                                          \
  OP(N, void, MessageSendGameInvite, (const CString& str), (str), )                                        \
  OP(N, BOOL, MessageIsNotificationAvailable, (), (), 0)                                                   \
  OP(N, BOOL, MessageIsGameInviteAvailable, (), (), 0)                                                     \
  OP(N, BOOL, MessageIsFriendRequestAvailable, (), (), 0)                                                  \
  OP(N, COnlineNotification*, MessageGetNextNotification, (), (), nullptr)                                 \
  OP(N, COnlineNotification*, MessageGetNotification, (const CString& str, EMsgNotificationType e),        \
     (str, e), nullptr)                                                                                    \
  OP(N, void, MessageRemoveNotification, (COnlineNotification * pon), (pon), )                             \
  OP(N, BOOL, MessageUseAsCurrent, (const CString& str, EMsgNotificationType e), (str, e), 0)              \
  OP(N, void, MessageSendFeedback, (const CString& str, EOnlinePlayerFeedback e), (str, e), )              \
  OP(N, void, MatchCreateSession, (), (), )                                                                \
  OP(N, void, MatchUpdateSession, (), (), )                                                                \
  OP(N, void, MatchDeleteSession, (), (), )                                                                \
  OP(N, void, MatchSetSlotCounts,                                                                          \
     (INDEX ctPublic, INDEX ctUsedPublic, INDEX ctPrivate, INDEX ctUsedPrivate),                           \
     (ctPublic, ctUsedPublic, ctPrivate, ctUsedPrivate), )                                                 \
  OP(N, void, MatchSetSessionAttributes, (const char* strA, INDEX iB, const char* strC, BOOL bD),          \
     (strA, iB, strC, bD), )                                                                               \
  OP(N, void, MatchGetSessionInfo, (COnlineSession * pos), (pos), )                                        \
  OP(N, EOnlineTaskStatus, MatchGetSessionInfoStatus, (), (), OTS_NONE)                                    \
  OP(N, void, MatchGetSessionInfoResults, (CIPAddress & adr, ULONG & ulA, ULONG & ulB), (adr, ulA, ulB), ) \
  OP(N, void, MatchGetSessionInfoAbort, (), (), )                                                          \
  OP(N, void, MatchSearchSetParams, (INDEX iA, BOOL bB, INDEX iC, BOOL bD), (iA, bB, iC, bD), )            \
  OP(N, void, MatchFindQuickMatch, (), (), )                                                               \
  OP(N, void, MatchStartOptiMatchSearch, (), (), )                                                         \
  OP(N, BOOL, MatchIsSearchStarted, (), (), 0)                                                             \
  OP(N, BOOL, MatchHasSearchFinished, (), (), 0)                                                           \
  OP(N, BOOL, MatchGetSearchResults, (CDynamicContainer<COnlineSession> & dc), (dc), 0)                    \
  OP(N, void, MatchStopSearch, (), (), )                                                                   \
  OP(N, void, Step, (), (), )

// The base class of a module's interface. The module's entry point creates the object,
// onlInitialize keeps the pointer and calls Initialize, and from then on the onl* functions
// forward to the virtual methods here. One row in ONL_OPERATIONS yields the virtual method, the
// facade declaration and the facade definition, so the three cannot drift apart. The order of the
// rows fixes the order of the virtual methods: after a row is added, removed or moved, engine and
// module must both be rebuilt with the same header.
class COnlineInterface {
 public:
  // The engine itself never deletes the interface; it keeps the pointer while the module stays
  // mapped.
  virtual ~COnlineInterface() = default;
  // Runs after the engine has stored the pointer, so facade calls made from inside it already
  // reach this object. It returns nothing; progress and failure can only show in oi_eStatus.
  virtual void Initialize() {}
  // Operations with no facade function of their own.
  virtual EOnlineStatus GetStatus() { return OS_OFFLINE; }
  // Kept out of the list because its guard is the reverse of kind F: onlFriendsStartup goes ahead
  // only while FriendsIsServiceStarted answers false, whereas the F operations need it to answer
  // true.
  virtual void FriendsStartup() {}
  // Has a handwritten facade function, since it needs the status OS_ONLINE and not just an
  // existing interface.
  virtual void MessageSendFriendRequest(const CPlayerListEntry*) {}
  // No onl* function leads here or to PumpTasks. A caller goes through onlGetInterface and has to
  // check the result for null.
  virtual void MatchSearchClearParams() {}
  virtual void PumpTasks() {}
  // The defaults ignore their arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define ONL_DECLARE_OPERATION(kind, ret, name, params, args, def) \
  virtual ret name params { return std::type_identity_t<ret>(def); }
  // Each row becomes a virtual method that returns the last column: UpdateIsCheckFinished returns
  // 1, so code that waits for the check is not held up by a module without updates. An empty last
  // column gives return void(), which is valid in a void method. The type_identity_t wrapper is
  // needed for pointer results, because a type such as CNetworkMessage* cannot be written directly
  // in front of the parentheses.
  ONL_OPERATIONS(ONL_DECLARE_OPERATION)
#undef ONL_DECLARE_OPERATION
#pragma GCC diagnostic pop

  // Read by the engine directly.
  EOnlineStatus oi_eStatus = OS_OFFLINE;
};

// The session record of online matchmaking.
class COnlineSession : public CNetworkSession {
  // Not a root class: mdDeclareOnline names CNetworkSession as its parent and therefore calls
  // mdDeclareNetworkSession first.
  MD_DECLARE_CLASS(COnlineSession)

 public:
  // A matchmaking session is reached through the module, not by an address of its own.
  BOOL PrepareToConnect() override { return FALSE; }
  // Returns a new default address and ignores ns_adrAddress. The inherited == still compares the
  // ns_adrAddress fields directly, so it does not see this override.
  CIPAddress GetIPAddress() override { return CIPAddress(); }
  // Converts both strings from ASCII to UTF-16 and stores the four values in this record only;
  // nothing is sent to the module. MatchSetSessionAttributes takes the same four values in the
  // same order.
  void SetAttributes(const char* strA, INDEX iB, const char* strC, BOOL bD);
  // This and the next three are virtual, so a module can return a derived session with live
  // values; the base versions just read the fields below.
  virtual BOOL IsConnectivityVerified() { return os_bConnectivityVerified; }
  virtual ULONG GetPing() { return os_ulPing; }
  virtual ULONG GetBandwidth() { return os_ulBandwidth; }
  virtual BOOL IsBandwidthProbingFinished() { return os_bBandwidthProbingFinished; }

  // Sessions pass between engine and module by pointer and reference, so both sides must agree on
  // the position of each field. Moving or removing one, reserved ones included, means rebuilding
  // both.
  INDEX os_iReserved0 = 0;
  CWString os_strAttributeA;
  // Holds -1 until SetAttributes is called, which tells an unset attribute from a value of 0.
  INDEX os_iAttribute = -1;
  CWString os_strAttributeC;
  INDEX os_iReserved1 = 3;
  BOOL os_bAttribute = 0;
  INDEX os_iReserved2 = 0;
  BOOL os_bConnectivityVerified = 1;
  // A high start value: with 0, a session that was not measured would look like the fastest one.
  ULONG os_ulPing = 9999;
  ULONG os_ulBandwidth = 0;
  // Starts as finished although the bandwidth is still 0, so code that waits for the end of
  // probing does not hang on a session that is never probed. A module that does probe has to clear
  // it for that time.
  BOOL os_bBandwidthProbingFinished = 1;
};

// The module's entry point, "onlCreateInterface".
using OnlineCreateInterfaceFunction = COnlineInterface* (*)();

// The module opened by onlInitialize.
inline constexpr const char* ONL_MODULE_NAME = "Bin/Online.module";

// Opens the online module and starts its interface once; later calls do nothing. A module
// that cannot be opened, or has no "onlCreateInterface", is reported on the console and the
// engine goes on without online services (every facade function then answers nothing).
void onlInitialize();
// The current interface; null before onlInitialize succeeded.
COnlineInterface* onlGetInterface();
// An interface exists and its status is 3 (online), or 1 or 2 (connecting).
BOOL onlIsOnline();
// Like onlIsOnline, reads the field oi_eStatus and not GetStatus(). A module must keep the field
// up to date; overriding GetStatus alone changes neither answer.
BOOL onlIsConnecting();
// Does nothing without an interface. If the service already runs, the call is logged as a guard
// breach and the module is not started a second time.
void onlFriendsStartup();
// Without an interface, or at a status other than OS_ONLINE, the call is logged as a guard breach
// and nothing is sent. Otherwise the pointer goes to the module as given.
void onlMessageSendFriendRequest(const CPlayerListEntry* pple);
// Uses only the result, name and parameters of a row: the PlayerIsTalking row becomes BOOL
// onlPlayerIsTalking(INDEX i).
#define ONL_DECLARE_FACADE(kind, ret, name, params, args, def) ret onl##name params;
// Without an interface these return a zero value, not the default column: onlUpdateIsCheckFinished
// then gives 0, while an interface that keeps the default gives 1. Reference parameters stay
// untouched in that case, so set the arguments of onlMatchGetSessionInfoResults before the call.
// Kind U has the same null guard as N. Kind F also needs the friends service: call onlInitialize,
// then onlFriendsStartup, and ask onlFriendsIsServiceStarted, which is kind N, before using the
// others.
ONL_OPERATIONS(ONL_DECLARE_FACADE)
#undef ONL_DECLARE_FACADE

}  // namespace DrovaneEngine
