// The remote console: a server that runs console lines sent by clients and sends them every line
// the console prints, the client that connects to it, the message queues, the transport registry
// and the two transports (a mailbox folder shared by processes, and memory queues in-process).
#pragma once

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Stream.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// A message is an SLONG type followed by the type's payload.
enum RConMessageType : SLONG {
  RCMT_RESTORE = 0,       // none: a client restoring its connection
  RCMT_COMMAND = 1,       // CString command line, client to server
  RCMT_OUTPUT = 2,        // SLONG ConsoleMessageType, CString line; server to client
  RCMT_AUTHENTICATE = 3,  // CString secret; the first message of a file client
  RCMT_ACCESS = 4,        // SLONG 1 admitted, 0 denied; server to that client alone
};

extern SLONG rcon_slMaxBufferSize;  // cap of one queue in bytes; console-visible, persistent

// The largest mailbox file read; bigger ones are deleted unread.
constexpr SLONG RCON_MAX_FILE_SIZE = 1 << 20;
// Most file clients one server keeps; more are refused.
constexpr INDEX RCON_MAX_FILE_CLIENTS = 64;

// A first-in first-out queue of messages with a byte cap. A null entry is the overflow marker:
// it stands for the messages dropped while the queue was over its cap.
class CRConBuffer {
 public:
  CRConBuffer();
  ~CRConBuffer();
  CRConBuffer(const CRConBuffer&) = delete;
  CRConBuffer& operator=(const CRConBuffer&) = delete;

  BOOL IsEmpty() const { return rb_apdbBlocks.Count() == 0; }
  // Queues the whole message the stream holds from its position on. A message that cannot be
  // read whole is dropped with an error.
  void PushMessage(CStream& strm);
  // Writes the oldest message into the stream and seeks it to the start; nothing when empty.
  void PullMessage(CStream& strm);

  SLONG rb_slSize = 0;
  CStaticStackArray<CDataBlock*> rb_apdbBlocks;
};

// A transport carries messages between the server and its clients. A client end passes -1 as
// the client to SendMessage and ignores the client of RecvMessage.
class CRConTransport {
  MD_DECLARE_ROOT_CLASS(CRConTransport)
 public:
  CRConTransport() = default;
  virtual ~CRConTransport() = default;
  CRConTransport(const CRConTransport&) = delete;
  CRConTransport& operator=(const CRConTransport&) = delete;

  virtual BOOL OpenAsServer() = 0;
  virtual BOOL OpenAsClient(const char* strAddress) = 0;
  virtual void SynchronizeServer() = 0;
  virtual BOOL CloseConnection() = 0;
  virtual void ReportConnections() = 0;
  virtual BOOL IsConnectionUp() = 0;
  virtual CString GetConnectionError() { return "Unknown"; }
  virtual BOOL IsLocal() { return FALSE; }
  virtual void UploadFile_t(const char* strLocal, const char* strRemote) = 0;
  virtual void DownloadFile_t(const char* strRemote, const char* strLocal) = 0;
  virtual void DeleteFile_t(const char* strRemote) = 0;
  virtual BOOL FileExists(const char* strRemote) = 0;
  virtual void SendMessage(SLONG slClient, CStream& strmMessage) = 0;
  virtual void BroadcastMessage(CStream& strmMessage) = 0;
  virtual BOOL RecvMessage(CStream& strmMessage, SLONG& slClient) = 0;
};

// One client of the file transport: the server's record of a client, or a client end's own.
class CRConFileClient {
  MD_DECLARE_CLASS(CRConFileClient)
 public:
  SLONG rfc_slID = -1;
  CRConBuffer rfc_rbOutgoing;
  CRConBuffer rfc_rbIncoming;
  Time rfc_tmNextPoll{0};
  Time rfc_tmLastActivity{0};
  Time rfc_tmCreated{0};       // the server's record: when it was made
  BOOL rfc_bAdmitted = FALSE;  // the server's record: the client gave the secret
};

// The mailbox-folder transport: one file per message in "Temp/RCon/File/" under a root ("" for
// the server, "$" and the address for a client).
class CRConFileTransport : public CRConTransport {
  MD_DECLARE_CLASS(CRConFileTransport)
 public:
  CRConFileTransport() = default;
  ~CRConFileTransport() override;

  BOOL OpenAsServer() override;
  BOOL OpenAsClient(const char* strAddress) override;
  void SynchronizeServer() override;
  BOOL CloseConnection() override { return TRUE; }
  void ReportConnections() override;
  BOOL IsConnectionUp() override;
  CString GetConnectionError() override;
  void UploadFile_t(const char* strLocal, const char* strRemote) override;
  void DownloadFile_t(const char* strRemote, const char* strLocal) override;
  void DeleteFile_t(const char* strRemote) override;
  BOOL FileExists(const char* strRemote) override;
  void SendMessage(SLONG slClient, CStream& strmMessage) override;
  void BroadcastMessage(CStream& strmMessage) override;
  BOOL RecvMessage(CStream& strmMessage, SLONG& slClient) override;

  void ConnectToServer();
  void DisconnectFromServer() { rft_bConnected = FALSE; }
  void ProcessBuffers();
  // A client end: a message of it waits in its queue or in its mailbox for the server.
  BOOL IsSending();

  BOOL rft_bClient = FALSE;
  BOOL rft_bConnected = FALSE;
  BOOL rft_bDenied = FALSE;  // the server refused the secret: no reconnecting by itself
  CString rft_strRoot = "";
  CString rft_strError = "";
  CRConFileClient* rft_prfcClient = nullptr;
  BOOL rft_bServing = FALSE;  // the server end opened and wrote its marker

 private:
  // The operating-system path of the mailbox folder, ending in "/"; found once per opening.
  const CString& Folder();
  CString rft_strFolderPath;
  void ProcessClientEnd();
  void ProcessServerRecord(CRConFileClient& rfc, Time tmNow);
};

// The in-process transport: memory queues between the server end and the client ends.
class CRConLocalTransport : public CRConTransport {
  MD_DECLARE_CLASS(CRConLocalTransport)
 public:
  CRConLocalTransport() = default;
  ~CRConLocalTransport() override = default;

  BOOL OpenAsServer() override;
  BOOL OpenAsClient(const char* strAddress) override;
  void SynchronizeServer() override {}
  BOOL CloseConnection() override;
  void ReportConnections() override;
  BOOL IsConnectionUp() override { return TRUE; }
  BOOL IsLocal() override { return TRUE; }
  void UploadFile_t(const char*, const char*) override {}
  void DownloadFile_t(const char*, const char*) override {}
  void DeleteFile_t(const char*) override {}
  BOOL FileExists(const char*) override { return FALSE; }
  void SendMessage(SLONG slClient, CStream& strmMessage) override;
  void BroadcastMessage(CStream& strmMessage) override;
  BOOL RecvMessage(CStream& strmMessage, SLONG& slClient) override;

  BOOL rlt_bClient = FALSE;
  CRConBuffer rlt_rbToServer;
  CRConBuffer rlt_rbToClient;
};

// The process's remote-console secret. The file transport serves only with one, and a file
// client sends it when it connects. It is never a setting, never logged and never stored.
void rconSetPassword(const char* strSecret);
BOOL rconHasPassword();
// The next file client end takes this id instead of a random one (-1: random again); for tests.
void rconSetNextFileClientID(SLONG slID);

// The registry of transport classes by name.
void rconRegisterTransport(const char* strName, const char* strClassName);
void rconUnregisterTransport(const char* strName, const char* strClassName);
CRConTransport* rconOpenServerTransport(const char* strName);
// "name:address", or "name" alone for an empty address.
CRConTransport* rconOpenClientTransport(const char* strAddress);
void rconInstallTransport(CRConTransport* prct);
void rconUninstallTransport(CRConTransport* prct);
void rconDumpConnections();

typedef void (*RConMessageCallback)(void* pUser, RConMessageType eType, CStream& strm);

class CRConClientImp;
class CRConClient {
 public:
  CRConClient();
  ~CRConClient();  // does not disconnect: the owner calls Disconnect first
  CRConClient(const CRConClient&) = delete;
  CRConClient& operator=(const CRConClient&) = delete;

  void Connect(const char* strAddress);
  void Disconnect();
  BOOL IsConnected();
  BOOL IsLocal();
  CString GetConnectionError();
  void ExecuteCommand(const char* strCommand);
  void RestoreConnection();
  void Process();
  void AddMessageCallback(RConMessageCallback pfn, void* pUser);
  void RemoveMessageCallback(RConMessageCallback pfn, void* pUser);
  // The open transport, or null; for tests and the host's waiting.
  CRConTransport* GetTransport();

 private:
  CRConClientImp* rcc_pimp;
};

// Service records (start-up declares them).
class CService;
extern CService _svc_RConServer;
extern CService _svc_RConFileTransport;
extern CService _svc_RConLocalTransport;

}  // namespace DrovaneEngine
