// The remote console's message queues, transport registry, server (its services, per-frame poll
// and console-line forwarding) and client.
#include "world/console/RCon.h"

#include <cstring>
#include <optional>

#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "Core/Service.h"
#include "Core/Threads.h"
#include "world/WorldDeclarationUnits.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

// Cap on the summed block sizes of each CRConBuffer, read anew at every push, so a change made at
// the console acts on queues that already hold messages. ResetServer puts the same 131072 back, so
// the two places must agree.
SLONG rcon_slMaxBufferSize = 131072;

namespace {
const char* const _strBufferTooSmall =
    "RCon buffer too small. Size can be ajdusted with 'rcon_slMaxBufferSize' cvar.\n";
}  // namespace

// ---- Queues ----

CRConBuffer::CRConBuffer() { rb_apdbBlocks.SetAllocationStep(16); }

// The list may hold null overflow markers beside real blocks; delete accepts both.
CRConBuffer::~CRConBuffer() {
  for (INDEX i = 0; i < rb_apdbBlocks.Count(); i++) delete rb_apdbBlocks[i];
  rb_apdbBlocks.Clear();
}

// Takes one message off the stream as a block of its own. With the cap at 131072 and 131000
// queued, a message of 500 still goes in and makes 131500; the next push finds the queue over the
// cap and leaves a marker instead. No lock is taken here, so callers on several threads must take
// turns.
void CRConBuffer::PushMessage(CStream& strm) {
  // The test comes before the add, so the queue can go over the cap by one message.
  if (rb_slSize > rcon_slMaxBufferSize) {
    const INDEX ct = rb_apdbBlocks.Count();
    // A null entry marks the place where messages were lost. It is added only when the newest
    // entry is not already a marker, so a run of refused messages gives the reader one notice, not
    // one for each.
    if (ct > 0 && rb_apdbBlocks[ct - 1] != nullptr) rb_apdbBlocks.Push() = nullptr;
    return;
  }
  CDataBlock* pdb = new CDataBlock;
  try {
    strm.ReadDataBlock_t(*pdb, -1);
  } catch (const CException& e) {
    // A part of a message would reach the reader as a different message: drop it whole.
    delete pdb;
    conErrorF("RCon message dropped: %1\n", e.GetDescription());
    return;
  }
  rb_apdbBlocks.Push() = pdb;
  // Counted only once the block is in the list, so a failed read leaves the total equal to the sum
  // of the queued blocks.
  rb_slSize += pdb->db_slSize;
}

// Writes the oldest message into the caller's stream and rewinds it for reading. An empty queue
// leaves the stream untouched, so that is how the caller tells there was nothing to pull.
void CRConBuffer::PullMessage(CStream& strm) {
  if (rb_apdbBlocks.Count() == 0) return;
  CDataBlock* pdb = rb_apdbBlocks[0];
  // Taken out before the write, so a message that cannot be written does not block those behind
  // it.
  rb_apdbBlocks.Delete(0);
  try {
    // A marker becomes an ordinary output message with the layout ServerLine writes: type, line
    // type, text. The reader needs no special case, and as a marker was never counted, rb_slSize
    // stays as it is.
    if (pdb == nullptr) {
      strm.Write_t(SLONG(RCMT_OUTPUT));
      strm.Write_t(SLONG(CMT_ERROR));
      strWriteString_t(strm, _strBufferTooSmall);
    } else {
      rb_slSize -= pdb->db_slSize;
      strm.WriteDataBlock_t(*pdb);
    }
    strm.SeekBeg_t(0);
  } catch (const CException&) {
    // The message is lost; the caller finds the stream short.
  }
  delete pdb;
}

// ---- Registry ----

namespace {

// Index i here and index i in TransportClasses form one registration, so both lists must be
// changed together. Being function statics, they exist as soon as another static initializer
// registers a transport.
CStaticStackArray<CString>& TransportNames() {
  static CStaticStackArray<CString> astr;
  return astr;
}
CStaticStackArray<CString>& TransportClasses() {
  static CStaticStackArray<CString> astr;
  return astr;
}

// The class is looked up by name when a transport is opened, not when it is registered. The first
// entry with the name decides: if its class is unknown or not derived from CRConTransport the
// result is null, even when a later entry has the same name.
CRConTransport* CreateTransport(const char* strName) {
  CStaticStackArray<CString>& astrNames = TransportNames();
  for (INDEX i = 0; i < astrNames.Count(); i++) {
    if (astrNames[i] != strName) continue;
    CDataType* pdtClass = mdFindByName(TransportClasses()[i].c_str());
    // The cast below does no check of its own, so the derivation has to be proved here first.
    if (pdtClass == nullptr || !mdIsDerivedFrom(pdtClass, CRConTransport::md_pdtDataType)) return nullptr;
    CMetaPointer mp = mdNew(pdtClass);
    return static_cast<CRConTransport*>(mp.mp_pObject);
  }
  return nullptr;
}

}  // namespace

void rconRegisterTransport(const char* strName, const char* strClassName) {
  TransportNames().Push() = strName;
  TransportClasses().Push() = strClassName;
}

// Both names must match, and one call removes one entry; a pair registered twice needs two calls.
void rconUnregisterTransport(const char* strName, const char* strClassName) {
  CStaticStackArray<CString>& astrNames = TransportNames();
  CStaticStackArray<CString>& astrClasses = TransportClasses();
  for (INDEX i = 0; i < astrNames.Count(); i++) {
    if (astrNames[i] == strName && astrClasses[i] == strClassName) {
      astrNames.Delete(i);
      astrClasses.Delete(i);
      return;
    }
  }
}

// The caller owns the transport returned. One that fails to open is deleted here, so null leaves
// nothing to clean up.
CRConTransport* rconOpenServerTransport(const char* strName) {
  CRConTransport* prct = CreateTransport(strName);
  if (prct == nullptr) return nullptr;
  if (!prct->OpenAsServer()) {
    delete prct;
    return nullptr;
  }
  return prct;
}

// Splits the address at its first colon: "abc:host:5" opens transport "abc" with "host:5", so the
// rest may hold colons itself. Without a colon the whole text is the transport name and the rest
// is empty.
CRConTransport* rconOpenClientTransport(const char* strAddress) {
  const CString str(strAddress);
  const char* pchColon = strchr(str.c_str(), ':');
  CString strName = str;
  CString strRest = "";
  if (pchColon != nullptr) {
    strName = CString(str.c_str(), INDEX(pchColon - str.c_str()));
    strRest = pchColon + 1;
  }
  CRConTransport* prct = CreateTransport(strName.c_str());
  if (prct == nullptr) return nullptr;
  if (!prct->OpenAsClient(strRest.c_str())) {
    delete prct;
    return nullptr;
  }
  return prct;
}

// ---- Server ----

namespace {

struct CRConServer {
  Time rs_tmLastSync{0};
  CDynamicContainer<CRConTransport> rs_crtTransports;
};

// Guards _prsServer and the poll, stop and forwarding flags. The thread that holds it must be able
// to lock it again, because a command run by the poll can stop the service or install a transport.
CSyncMutex& ServerMutex() {
  static CSyncMutex mutex;
  return mutex;
}
CRConServer* _prsServer = nullptr;
BOOL _bInPoll = FALSE;       // the poll runs (on the thread that holds the mutex)
BOOL _bStopPending = FALSE;  // the service was stopped from inside the poll
BOOL _bForwarding = FALSE;   // the line callback is broadcasting
BOOL _bBreachInstallNoServer = FALSE;
BOOL _bBreachInstallNull = FALSE;
BOOL _bBreachUninstallNoServer = FALSE;
BOOL _bBreachUninstallMissing = FALSE;
BOOL _bBreachPoll = FALSE;
BOOL _bBreachLine = FALSE;

// One log entry per flag until ResetServer clears it; a breach in the poll would otherwise be
// logged every frame.
void GuardOnce(BOOL& bFlag) {
  if (bFlag) return;
  bFlag = TRUE;
  corLogGuardBreach();
}

void ServerPoll(void*);
void ServerLine(void* pUser, const char* strLine, ConsoleMessageType eType);

void RConServerStart() {
  CSyncLock lock(ServerMutex());
  if (_bStopPending) {
    // Restarted before a stop from inside the poll ran: keep the state.
    _bStopPending = FALSE;
    return;
  }
  // A second start changes nothing, so the callbacks are not registered twice.
  if (_prsServer != nullptr) return;
  _prsServer = new CRConServer;
  _prsServer->rs_crtTransports.SetAllocationStep(16);
  // The state must exist before this, since ServerLine counts a null _prsServer as a breach.
  // StopNow has to pass the same function and pointer to remove it.
  conAddLineCallback(&ServerLine, _prsServer);
  pfuRegisterPerFrameCallback(&ServerPoll, nullptr);
}

// Both callbacks are removed before the state goes away, as either would report a breach on
// finding it null. The caller must make sure that no poll is still walking the transports.
void StopNow() {
  if (_prsServer == nullptr) return;
  pfuUnregisterPerFrameCallback(&ServerPoll, nullptr);
  conRemLineCallback(&ServerLine, _prsServer);
  CRConServer* prs = _prsServer;
  _prsServer = nullptr;
  delete prs;  // the transports are not the server's
}

void RConServerStop() {
  // Under the mutex, so that no line callback of another thread is inside the state. Removing
  // the callback may wait for one running elsewhere; that one only tries the mutex, never waits.
  CSyncLock lock(ServerMutex());
  if (_bInPoll) {
    // A command inside the poll stopped the service: the poll still walks the state.
    _bStopPending = TRUE;
    return;
  }
  StopNow();
}

void ServerPoll(void*) {
  CSyncLock lock(ServerMutex());
  std::optional<CProfileSample> ps;
  if (prf_bShowProfiler) ps.emplace("RConServer");
  if (_prsServer == nullptr) {
    GuardOnce(_bBreachPoll);
    return;
  }
  _bInPoll = TRUE;
  CRConServer& rs = *_prsServer;
  const Time tmNow = timUptimeNow();
  // Dividing by 2^32 scales the raw difference: 6442450944 gives 1.5 and synchronizes, while
  // exactly 4294967296 gives 1.0 and waits for a later frame.
  if (double((tmNow - rs.rs_tmLastSync).value) / 4294967296.0 > 1.0) {
    for (INDEX i = 0; i < rs.rs_crtTransports.Count(); i++) rs.rs_crtTransports[i]->SynchronizeServer();
    rs.rs_tmLastSync = tmNow;
  }
  for (INDEX i = 0; i < rs.rs_crtTransports.Count(); i++) {
    CRConTransport* prct = rs.rs_crtTransports[i];
    // Drains every waiting message of this transport in the same frame. An exception costs only
    // the message that raised it, as the catch is inside the loop.
    for (;;) {
      CStream strm;
      SLONG slClient = -1;
      if (!prct->RecvMessage(strm, slClient)) break;
      try {
        SLONG slType = 0;
        strm.Read_t(slType);
        // Other types, such as the RCMT_RESTORE a client sends, are passed over without an answer.
        if (slType != RCMT_COMMAND) continue;
        CString strCommand;
        strReadString_t(strm, strCommand);
        strm.Close();
        conInfoF("> %1\n", strCommand);
        vmGetVirtualMachine()->RunCommand_t(strCommand, TRUE);
      } catch (const CException& e) {
        conErrorF("%1\n", e.GetDescription());
      }
      // A transport uninstalled by the command: stop walking its messages.
      if (_bStopPending || i >= rs.rs_crtTransports.Count() || rs.rs_crtTransports[i] != prct) break;
    }
    if (_bStopPending) break;
  }
  _bInPoll = FALSE;
  // The stop asked for during the walk is carried out here, after the last use of rs, which refers
  // to the state StopNow deletes.
  if (_bStopPending) {
    _bStopPending = FALSE;
    StopNow();
  }
}

void ServerLine(void*, const char* strLine, ConsoleMessageType eType) {
  if (!ServerMutex().TryToLock()) return;  // never waits: lines come from any thread
  if (_prsServer == nullptr) {
    ServerMutex().Unlock();
    GuardOnce(_bBreachLine);
    return;
  }
  // A line printed while a broadcast runs, such as the error below, comes back here on the same
  // thread. Without this test a transport that fails each time would recurse without end.
  if (_bForwarding) {
    ServerMutex().Unlock();
    return;
  }
  _bForwarding = TRUE;
  CDynamicContainer<CRConTransport>& crt = _prsServer->rs_crtTransports;
  // Each transport gets a freshly built stream, so one that reads or fails on its message does not
  // affect the next.
  for (INDEX i = 0; i < crt.Count(); i++) {
    try {
      CStream strm;
      strm.OpenMemory();
      strm.Write_t(SLONG(RCMT_OUTPUT));
      strm.Write_t(SLONG(eType));
      strWriteString_t(strm, strLine);
      strm.SeekBeg_t(0);
      crt[i]->BroadcastMessage(strm);
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
    }
  }
  _bForwarding = FALSE;
  ServerMutex().Unlock();
}

// Calls StopNow directly, because RConServerStop would only mark the stop as pending if _bInPoll
// were still set. The registry is emptied too, so transports must be registered again before one
// can be opened by name.
void ResetServer() {
  StopNow();
  _bInPoll = _bStopPending = _bForwarding = FALSE;
  _bBreachInstallNoServer = _bBreachInstallNull = _bBreachUninstallNoServer = FALSE;
  _bBreachUninstallMissing = _bBreachPoll = _bBreachLine = FALSE;
  TransportNames().Clear();
  TransportClasses().Clear();
  rcon_slMaxBufferSize = 131072;
}
CResetHook _rhRConServer(&ResetServer);

}  // namespace

CService _svc_RConServer("RConServer", "Application", 10, &RConServerStart, &RConServerStop, SST_AUTOMATIC,
                         100);

// Only the pointer is kept. The caller still owns the transport and must uninstall it before
// deleting it, as the poll and the line callback go through the list. The service has to be
// running; otherwise the call only logs a breach.
void rconInstallTransport(CRConTransport* prct) {
  CSyncLock lock(ServerMutex());
  if (_prsServer == nullptr) {
    GuardOnce(_bBreachInstallNoServer);
    return;
  }
  if (prct == nullptr) {
    GuardOnce(_bBreachInstallNull);
    return;
  }
  _prsServer->rs_crtTransports.Add(prct);
}

void rconUninstallTransport(CRConTransport* prct) {
  CSyncLock lock(ServerMutex());
  if (_prsServer == nullptr) {
    GuardOnce(_bBreachUninstallNoServer);
    return;
  }
  if (!_prsServer->rs_crtTransports.IsMember(prct)) {
    GuardOnce(_bBreachUninstallMissing);
    return;
  }
  _prsServer->rs_crtTransports.RemoveKeepOrder(prct);
}

void rconDumpConnections() {
  CSyncLock lock(ServerMutex());
  if (_prsServer == nullptr) {
    conInfoF("No active server.\n");
    return;
  }
  CDynamicContainer<CRConTransport>& crt = _prsServer->rs_crtTransports;
  conInfoF("Rcon server has '%1' transports installed:\n", crt.Count());
  for (INDEX i = 0; i < crt.Count(); i++) crt[i]->ReportConnections();
}

// ---- Client ----

class CRConClientImp {
 public:
  struct Callback {
    RConMessageCallback cb_pfn;
    void* cb_pUser;
  };
  // Null while not connected, including after a failed Connect; sending and processing then do
  // nothing.
  CRConTransport* rci_prctTransport = nullptr;
  CDynamicContainer<Callback> rci_cCallbacks;

  CRConClientImp() { rci_cCallbacks.SetAllocationStep(16); }
  ~CRConClientImp() {
    for (INDEX i = 0; i < rci_cCallbacks.Count(); i++) delete rci_cCallbacks[i];
  }

  // A null command writes the type alone, as RestoreConnection needs. Errors end as a console
  // warning, so the caller is not told that the message was not sent.
  void Send(SLONG slType, const char* strCommand) {
    if (rci_prctTransport == nullptr) return;
    try {
      CStream strm;
      strm.OpenMemory();
      strm.Write_t(slType);
      if (strCommand != nullptr) strWriteString_t(strm, strCommand);
      strm.SeekBeg_t(0);
      rci_prctTransport->SendMessage(-1, strm);
    } catch (const CException& e) {
      conWarningF("%1\n", e.GetDescription());
    }
  }

  void Process() {
    if (rci_prctTransport == nullptr) return;
    std::optional<CProfileSample> ps;
    if (prf_bShowProfiler) ps.emplace("RConClient");
    for (;;) {
      CStream strm;
      SLONG slClient = -1;
      if (!rci_prctTransport->RecvMessage(strm, slClient)) break;
      try {
        SLONG slType = 0;
        strm.Read_t(slType);
        // The callbacks run in list order on one shared stream, which stands just past the type
        // for the first of them. An exception from one keeps this message from those after it; the
        // loop then goes on with the next message.
        for (INDEX i = 0; i < rci_cCallbacks.Count(); i++) {
          rci_cCallbacks[i]->cb_pfn(rci_cCallbacks[i]->cb_pUser, RConMessageType(slType), strm);
        }
      } catch (const CException& e) {
        conWarningF("%1\n", e.GetDescription());
      }
    }
  }
};

CRConClient::CRConClient() : rcc_pimp(new CRConClientImp) {}
CRConClient::~CRConClient() { delete rcc_pimp; }

void CRConClient::Connect(const char* strAddress) {
  rcc_pimp->rci_prctTransport = rconOpenClientTransport(strAddress);
}

void CRConClient::Disconnect() {
  // A reference to the field itself, so that setting it to null below clears the client's pointer
  // and not a copy.
  CRConTransport*& prct = rcc_pimp->rci_prctTransport;
  if (prct == nullptr) return;
  prct->CloseConnection();
  delete prct;
  prct = nullptr;
}

BOOL CRConClient::IsConnected() {
  CRConTransport* prct = rcc_pimp->rci_prctTransport;
  return prct != nullptr && prct->IsConnectionUp();
}

BOOL CRConClient::IsLocal() {
  CRConTransport* prct = rcc_pimp->rci_prctTransport;
  return prct != nullptr && prct->IsLocal();
}

CString CRConClient::GetConnectionError() {
  CRConTransport* prct = rcc_pimp->rci_prctTransport;
  return prct != nullptr ? prct->GetConnectionError() : CString("Not connected");
}

void CRConClient::ExecuteCommand(const char* strCommand) { rcc_pimp->Send(RCMT_COMMAND, strCommand); }
void CRConClient::RestoreConnection() { rcc_pimp->Send(RCMT_RESTORE, nullptr); }
void CRConClient::Process() { rcc_pimp->Process(); }
CRConTransport* CRConClient::GetTransport() { return rcc_pimp->rci_prctTransport; }

// The pair of function and user pointer identifies a record. Duplicates are not checked: a pair
// added twice is called twice per message and must be removed twice.
void CRConClient::AddMessageCallback(RConMessageCallback pfn, void* pUser) {
  rcc_pimp->rci_cCallbacks.Add(new CRConClientImp::Callback{pfn, pUser});
}

void CRConClient::RemoveMessageCallback(RConMessageCallback pfn, void* pUser) {
  CDynamicContainer<CRConClientImp::Callback>& c = rcc_pimp->rci_cCallbacks;
  for (INDEX i = 0; i < c.Count(); i++) {
    if (c[i]->cb_pfn == pfn && c[i]->cb_pUser == pUser) {
      // Saved first, because after Remove the slot no longer holds this record.
      CRConClientImp::Callback* pcb = c[i];
      c.Remove(pcb);  // the last record moves into its place
      delete pcb;
      return;
    }
  }
}

// ---- Declarations ----

void mdDeclareRConSettings() { MD_SETTING(rcon_slMaxBufferSize, "SLONG", DIF_CONSOLE | DIF_PERSISTENT, ""); }

void mdDeclareRConServer() {
  // The cast hides the function's type from the compiler, so the "void" and the empty parameter
  // list given here must be kept in step with the function by hand.
  MD_FUNCTION(rconDumpConnections, "void", {}, 0, DIF_CONSOLE, "",
              reinterpret_cast<void*>(&rconDumpConnections));
  MD_SERVICE(_svc_RConServer);
}

}  // namespace DrovaneEngine
