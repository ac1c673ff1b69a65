// The remote console's transports: the mailbox folder that processes of one user share, and the
// in-process memory queues.
//
// The mailbox folder holds one file per message and direction for each client. Every file is
// written owner-only under a temporary name and renamed into place, so a reader never sees half
// a message; the folder must be the user's own, mode 0700 and no symbolic link. A file client
// first sends the process's secret; the server answers that client alone and, until it has
// admitted it, neither runs its messages nor sends it console lines.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Service.h"
#include "Core/Threads.h"
#include "world/WorldDeclarationUnits.h"
#include "world/console/RCon.h"

namespace DrovaneEngine {

namespace {

// Appended to a transport's root by Folder(), so both ends reach the same mailbox folder from
// different roots.
const char* const _strFolder = "Temp/RCon/File/";
// One second in Time units: a Time value counts 1/2^32 of a second, which is why Seconds() divides
// by 4294967296.
constexpr SQUAD _tmSecond = SQUAD(1) << 32;

// While it is empty there is no secret: the server end refuses to open and SecretsMatch admits
// nobody.
CString _strSecret;          // the process's secret; never printed
SLONG _slNextClientID = -1;  // the next client end's id when not -1 (tests)
BOOL _bMarkerStuckReported = FALSE;  // the new-client marker could not be removed, said once
BOOL _bBreachSendUnknown = FALSE;

// The server's client records, shared by the whole process and made on first use. The list owns
// them: DropClient and ResetTransports remove a record and delete it.
CDynamicContainer<CRConFileClient>& FileClients() {
  static CDynamicContainer<CRConFileClient> c;
  return c;
}

// The open client ends of this process. The list only points at them and never deletes them; a
// client's position in it is the id the server end uses.
CDynamicContainer<CRConLocalTransport>& LocalClients() {
  static CDynamicContainer<CRConLocalTransport> c;
  return c;
}
// Guards LocalClients() and the two queues inside each client end, since the server end reads and
// writes those queues directly.
CSyncMutex& LocalMutex() {
  static CSyncMutex mutex;
  return mutex;
}

// Negative when tmTo lies before tmFrom. A difference of 3 << 31 units gives 1.5.
double Seconds(Time tmFrom, Time tmTo) { return double((tmTo - tmFrom).value) / 4294967296.0; }

// Padded to eight digits, as mailbox names need: 26 becomes "0000001A". HexX gives the short "1A"
// for messages.
CString Hex8(SLONG slID) { return strPrintF("%1", strArg(ULONG(slID), "08X")); }
CString HexX(SLONG slID) { return strPrintF("%1", strArg(ULONG(slID), "X")); }

// The secrets compared in time that depends on their lengths only.
BOOL SecretsMatch(const CString& strGiven) {
  const char* pchA = _strSecret.c_str();
  const char* pchB = strGiven.c_str();
  const size_t ctA = strlen(pchA);
  const size_t ctB = strlen(pchB);
  // Starts from the difference of the lengths, then collects every differing bit without leaving
  // the loop early. For "abc" against "abd" the lengths give 0 and the last pair gives 0x63 ^ 0x64
  // = 7, so there is no match.
  unsigned uDiff = unsigned(ctA ^ ctB);
  const size_t ct = std::max(ctA, ctB);
  for (size_t i = 0; i < ct; i++) {
    const unsigned char a = i < ctA ? static_cast<unsigned char>(pchA[i]) : 0;
    const unsigned char b = i < ctB ? static_cast<unsigned char>(pchB[i]) : 0;
    uDiff |= unsigned(a ^ b);
  }
  // An empty own secret matches nothing, not even an empty one from the client.
  return ctA > 0 && uDiff == 0;
}

BOOL PathExists(const CString& strPath) {
  // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
  struct stat st;
  return lstat(strPath.c_str(), &st) == 0;
}

// What stands under a name of the folder when it is no plain file: "" for a plain file or
// nothing, else its kind as a message says it.
CString OddEntryKind(const CString& strPath) {
  // lstat again: stat would describe the target of a link and hide the link itself.
  struct stat st;
  if (lstat(strPath.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  return "not a plain file";
}

// Removes whatever stands under the name: a file, a link (never what it points to), a FIFO or
// a folder with everything in it. FALSE (with errno's text in strError) when something stays.
BOOL RemoveEntry(const CString& strPath, CString& strError) {
  std::error_code ec;
  // The error-code form reports file system errors through ec instead of throwing. A name that is
  // already gone is no error, so it gives TRUE.
  std::filesystem::remove_all(std::filesystem::path(strPath.c_str()), ec);
  if (!ec) return TRUE;
  strError = ec.message().c_str();
  return FALSE;
}

// The mailbox folder is safe to use: a real folder of this user, closed to everyone else.
// Returns "" or what is wrong with it.
CString FolderProblem(const CString& strFolder) {
  CString strPath = strFolder;
  // lstat follows a link when the path ends in a slash, which would defeat the symbolic link test
  // below. A lone "/" is kept.
  while (strPath.Length() > 1 && strPath.c_str()[strPath.Length() - 1] == '/') {
    strPath = CString(strPath.c_str(), strPath.Length() - 1);
  }
  struct stat st;
  if (lstat(strPath.c_str(), &st) != 0) return strPrintF("The RCon folder '%1' is missing.", strPath);
  if (S_ISLNK(st.st_mode)) return strPrintF("The RCon folder '%1' is a symbolic link.", strPath);
  if (!S_ISDIR(st.st_mode)) return strPrintF("The RCon folder '%1' is not a folder.", strPath);
  if (st.st_uid != geteuid()) return strPrintF("The RCon folder '%1' belongs to another user.", strPath);
  // Tests every permission bit of group and others: 0700 & 077 is 0 and passes, 0750 & 077 is 050
  // and is refused.
  if ((st.st_mode & 077) != 0) return strPrintF("The RCon folder '%1' is open to group or others.", strPath);
  return "";
}

// Makes the folder and its missing parents, the last one owner-only.
void MakeFolder(const CString& strFolder) {
  std::string str(strFolder.c_str());
  // Each slash after the first character ends one folder to make: "a/b/" makes "a" with 0755, then
  // "a/b" with 0700. The path must end in a slash, or its last folder would not be made; Folder()
  // sees to that.
  for (size_t i = 1; i < str.size(); i++) {
    if (str[i] != '/') continue;
    const std::string strPart = str.substr(0, i);
    const bool bLast = i + 1 == str.size();
    // A folder that already exists is accepted with whatever mode and owner it has, so the caller
    // must still run FolderProblem on the result.
    if (mkdir(strPart.c_str(), bLast ? 0700 : 0755) != 0 && errno != EEXIST) {
      throw CSimpleException(
          strPrintF("Cannot create the RCon folder '%1': %2", strPart.c_str(), strerror(errno)).c_str());
    }
  }
}

// Writes the bytes owner-only under a temporary name of this process, then renames it into place.
void WriteFileAtomic_t(const CString& strPath, const void* pData, SLONG slSize) {
  // The temporary file stands in the same folder, so the rename stays within one file system. Its
  // name ends in ".tmp", so scans for "_C2S.rcon" pass over it.
  const CString strTemp = strPath + strPrintF(".%1.tmp", SLONG(getpid()));
  // O_EXCL and O_NOFOLLOW refuse a name that is already taken, a link included, instead of writing
  // through it.
  const int fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw CSimpleException(strPrintF("Cannot write '%1': %2", strPath, strerror(errno)).c_str());
  }
  const UBYTE* pub = static_cast<const UBYTE*>(pData);
  SLONG slDone = 0;
  int iError = 0;
  // write may take only part of the bytes, so it is repeated for the rest. With a size of 0 the
  // loop is skipped and an empty file results, which is how the markers are made.
  while (slDone < slSize) {
    const ssize_t ct = write(fd, pub + slDone, size_t(slSize - slDone));
    if (ct < 0 && errno == EINTR) continue;
    // A write of 0 bytes is treated as an I/O error, otherwise the loop could run forever.
    if (ct <= 0) {
      iError = ct < 0 ? errno : EIO;
      break;
    }
    slDone += SLONG(ct);
  }
  // close can report a late write error, so it counts as a failure too, but it does not replace an
  // earlier error.
  if (close(fd) != 0 && iError == 0) iError = errno;
  // rename replaces an existing file of that name in one step; it runs only when every byte was
  // written and the file closed without error.
  if (iError == 0 && rename(strTemp.c_str(), strPath.c_str()) != 0) iError = errno;
  if (iError != 0) {
    unlink(strTemp.c_str());
    throw CSimpleException(strPrintF("Cannot write '%1': %2", strPath, strerror(iError)).c_str());
  }
}

// Moves the oldest message of the queue into a file. Callers check first that the queue is not
// empty, since PullMessage writes nothing from an empty one.
void WriteMessageFile_t(const CString& strPath, CRConBuffer& rb) {
  CStream strm;
  strm.OpenMemory();
  rb.PullMessage(strm);
  CDataBlock db;
  strm.ReadDataBlock_t(db, -1);
  WriteFileAtomic_t(strPath, db.db_pubData, db.db_slSize);
}

// MR_NONE means that no file was there. MR_DROPPED means that something was there but gave no
// message; callers still count it as a sign of life.
enum MailboxRead { MR_NONE, MR_READ, MR_DROPPED };

// Reads one mailbox file whole and deletes it. What is not a readable file of at most 1 MiB is
// removed with an error and gives MR_DROPPED.
MailboxRead ReadMailbox(const CString& strPath, CDataBlock& db) {
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a FIFO without a writer
  // from blocking the open and with it the whole console.
  const int fd = open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The usual outcome of a poll: the other end has written nothing new.
    if (errno == ENOENT) return MR_NONE;
    // Saved at once, because RemoveEntry makes system calls that may change errno.
    const int iError = errno;
    CString strRemoveError;
    if (!RemoveEntry(strPath, strRemoveError)) {
      conErrorF("RCon mailbox '%1' cannot be read or removed: %2\n", strPath, strerror(iError));
    } else {
      conErrorF("RCon mailbox '%1' removed: %2\n", strPath,
                iError == ELOOP ? "a symbolic link" : strerror(iError));
    }
    return MR_DROPPED;
  }
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // below. A size of exactly 1048576 bytes still passes; one byte more is removed unread.
  struct stat st;
  const CString strProblem = fstat(fd, &st) != 0               ? CString(strerror(errno))
                             : S_ISDIR(st.st_mode)             ? CString("a folder")
                             : !S_ISREG(st.st_mode)            ? CString("not a plain file")
                             : st.st_size > RCON_MAX_FILE_SIZE ? CString("larger than 1 MiB")
                                                               : CString("");
  if (strProblem != "") {
    close(fd);
    CString strRemoveError;
    if (!RemoveEntry(strPath, strRemoveError)) {
      conErrorF("RCon mailbox '%1' is %2 and cannot be removed: %3\n", strPath, strProblem, strRemoveError);
    } else {
      conErrorF("RCon mailbox '%1' removed: %2.\n", strPath, strProblem);
    }
    return MR_DROPPED;
  }
  db.Allocate(SLONG(st.st_size));
  SLONG slDone = 0;
  while (slDone < db.db_slSize) {
    const ssize_t ct = read(fd, db.db_pubData + slDone, size_t(db.db_slSize - slDone));
    if (ct < 0 && errno == EINTR) continue;
    // An early end or a read error leaves slDone short of the size, and the message is dropped
    // below.
    if (ct <= 0) break;
    slDone += SLONG(ct);
  }
  close(fd);
  // Removed whether or not the read was complete: the other end writes its next queued message
  // only once this name is free.
  unlink(strPath.c_str());
  if (slDone != db.db_slSize) {
    conErrorF("RCon mailbox '%1' could not be read whole; dropped.\n", strPath);
    return MR_DROPPED;
  }
  return MR_READ;
}

// Queues the raw bytes of a mailbox file. The stream goes back to its start because PushMessage
// takes what lies from the position on.
void PushBytes(CRConBuffer& rb, const CDataBlock& db) {
  CStream strm;
  strm.OpenMemory();
  strm.WriteDataBlock_t(db);
  strm.SeekBeg_t(0);
  rb.PushMessage(strm);
}

SLONG NewClientID(const CString& strFolder) {
  for (;;) {
    // An id set for tests is used up by the first try, so if it is already taken the next round
    // draws a random one instead of looping on it.
    SLONG slID = _slNextClientID;
    _slNextClientID = -1;
    if (slID == -1) {
      ULONG ul = 0;
      // When the system gives no full random number, the low bits of the uptime serve instead.
      if (getrandom(&ul, sizeof(ul), 0) != ssize_t(sizeof(ul))) ul = ULONG(timUptimeNow().value);
      slID = SLONG(ul);
    }
    // -1 never names a client: it marks a server record for removal and means "no preset id" here.
    if (slID == -1) continue;
    const CString strID = Hex8(slID);
    // An id with a mailbox in either direction belongs to another client or is left over from one,
    // and sharing it would mix up their messages.
    if (PathExists(strFolder + strID + "_C2S.rcon") || PathExists(strFolder + strID + "_S2C.rcon")) continue;
    return slID;
  }
}

// A mailbox name written by a client: eight upper-case hexadecimal digits and "_C2S.rcon".
BOOL IsClientMailboxName(const char* strName, SLONG& slID) {
  // The length test runs first, so strName + 8 is inside the string when the suffix is compared.
  if (strlen(strName) != 8 + strlen("_C2S.rcon") || strcmp(strName + 8, "_C2S.rcon") != 0) return FALSE;
  ULONG ul = 0;
  for (INDEX i = 0; i < 8; i++) {
    const char ch = strName[i];
    ULONG ulDigit = 0;
    if (ch >= '0' && ch <= '9') {
      ulDigit = ULONG(ch - '0');
    } else if (ch >= 'A' && ch <= 'F') {
      ulDigit = ULONG(ch - 'A' + 10);
    } else {
      return FALSE;
    }
    // Each digit shifts the earlier ones up by four bits: "0000001A" reaches 1, then (1 << 4) | 10
    // = 26, the reverse of Hex8.
    ul = (ul << 4) | ulDigit;
  }
  slID = SLONG(ul);
  // "FFFFFFFF" is well formed but gives the reserved id -1, so it is refused.
  return slID != -1;
}

// Returns null for an unknown id. The list keeps ownership, so the pointer is good only until the
// record is dropped.
CRConFileClient* FindClient(SLONG slID) {
  CDynamicContainer<CRConFileClient>& c = FileClients();
  for (INDEX i = 0; i < c.Count(); i++) {
    if (c[i]->rfc_slID == slID) return c[i];
  }
  return nullptr;
}

// Deletes the record with both its queues; unsent and unread messages go with it. Later records
// move down one place, which loops over the list must allow for.
void DropClient(CRConFileClient* prfc) {
  FileClients().RemoveKeepOrder(prfc);
  delete prfc;
}

// Puts the state of this unit back to its start values. File client records are deleted because
// the list owns them; local client ends are only forgotten because their creators own them.
void ResetTransports() {
  CDynamicContainer<CRConFileClient>& c = FileClients();
  while (c.Count() > 0) {
    CRConFileClient* prfc = c[c.Count() - 1];
    c.RemoveKeepOrder(prfc);
    delete prfc;
  }
  c.Clear();
  LocalClients().Clear();
  _strSecret = CString();
  _slNextClientID = -1;
  _bMarkerStuckReported = FALSE;
  _bBreachSendUnknown = FALSE;
}
CResetHook _rhRConTransports(&ResetTransports);

}  // namespace

// Null and "" both clear the secret, after which rconHasPassword gives FALSE.
void rconSetPassword(const char* strSecret) { _strSecret = strSecret != nullptr ? strSecret : ""; }
BOOL rconHasPassword() { return _strSecret.c_str()[0] != 0; }
void rconSetNextFileClientID(SLONG slID) { _slNextClientID = slID; }

// ---- File transport ----

CRConFileTransport::~CRConFileTransport() {
  // A client end owns its single record. A server end cleans the folder only if rft_bServing is
  // set, so one that failed to open removes nothing.
  if (rft_bClient) {
    rft_bConnected = FALSE;
    delete rft_prfcClient;
    rft_prfcClient = nullptr;
  } else if (rft_bServing) {
    const CString strFolder = Folder();
    const CString strMarker = strFolder + "ServerActive.rcon";
    // The marker goes first, so that clients see the server as gone before their mailboxes
    // disappear.
    if (unlink(strMarker.c_str()) != 0) {
      conWarningF("%1\n", strPrintF("Cannot delete '%1': %2", strMarker, strerror(errno)));
    }
    // The clients' mailboxes go with the server, so the folder is left empty.
    CDynamicContainer<CRConFileClient>& c = FileClients();
    while (c.Count() > 0) DropClient(c[c.Count() - 1]);
    if (DIR* pdir = opendir(strFolder.c_str())) {
      // The names are collected before anything is unlinked, because changing a folder while
      // readdir walks it may make entries appear or vanish from the walk.
      std::vector<std::string> astrNames;
      while (dirent* pde = readdir(pdir)) {
        const size_t ct = strlen(pde->d_name);
        if (ct > 5 && strcmp(pde->d_name + ct - 5, ".rcon") == 0) astrNames.push_back(pde->d_name);
      }
      closedir(pdir);
      for (const std::string& strName : astrNames) unlink((strFolder + strName.c_str()).c_str());
    }
  }
}

// Keeps the path after the first call. Both open methods clear it after setting rft_strRoot; a
// change of the root without that would go on using the old folder.
const CString& CRConFileTransport::Folder() {
  if (rft_strFolderPath.Length() == 0) {
    rft_strFolderPath = filSoftToHardPath(rft_strRoot + _strFolder);
    if (rft_strFolderPath.Length() == 0 || rft_strFolderPath.c_str()[rft_strFolderPath.Length() - 1] != '/') {
      rft_strFolderPath += "/";
    }
  }
  return rft_strFolderPath;
}

// Prepares the folder in a fixed order: secret, folder made and checked, old contents removed,
// marker written last. FALSE means that the end does not serve, and the reason has been logged.
BOOL CRConFileTransport::OpenAsServer() {
  rft_bClient = FALSE;
  delete rft_prfcClient;
  rft_prfcClient = nullptr;
  rft_strRoot = "";
  rft_strFolderPath = "";
  if (!rconHasPassword()) {
    conErrorF("The RCon file transport does not serve without a secret.\n");
    return FALSE;
  }
  const CString strFolder = Folder();
  try {
    MakeFolder(strFolder);
    const CString strProblem = FolderProblem(strFolder);
    // Thrown so that a bad folder and a failed mkdir share one way out.
    if (strProblem != "") throw CSimpleException(strProblem.c_str());
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    return FALSE;
  }
  // Whatever an earlier server left goes.
  if (DIR* pdir = opendir(strFolder.c_str())) {
    std::vector<std::string> astrNames;
    while (dirent* pde = readdir(pdir)) {
      // "." and ".." must stay out of the list: RemoveEntry deletes folders with all they hold,
      // and ".." is the parent.
      if (strcmp(pde->d_name, ".") != 0 && strcmp(pde->d_name, "..") != 0) astrNames.push_back(pde->d_name);
    }
    closedir(pdir);
    // Folders and links too: one left under a marker's name would keep every client out.
    for (const std::string& strName : astrNames) {
      const CString strPath = strFolder + strName.c_str();
      CString strError;
      // An entry that cannot be removed is logged, but does not keep the server from opening.
      if (!RemoveEntry(strPath, strError))
        conErrorF("%1\n", strPrintF("Cannot delete '%1': %2", strPath, strError));
    }
  }
  try {
    // Clients take this marker as the sign of a running server, so it appears only after the old
    // mailboxes are gone; otherwise a new client's message could be swept away with them.
    WriteFileAtomic_t(strFolder + "ServerActive.rcon", "", 0);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    return FALSE;
  }
  // From here on the destructor removes the marker and the mailboxes.
  rft_bServing = TRUE;
  return TRUE;
}

// Gives TRUE even when the server cannot be reached. The outcome is in rft_bConnected and
// rft_strError, and a later SendMessage tries again.
BOOL CRConFileTransport::OpenAsClient(const char* strAddress) {
  rft_bClient = TRUE;
  delete rft_prfcClient;
  rft_prfcClient = new CRConFileClient;
  rft_strRoot = CString("$") + strAddress;
  rft_strFolderPath = "";
  // Needs the new root and the cleared path from the lines above, since Folder() builds the path
  // from them.
  rft_prfcClient->rfc_slID = NewClientID(Folder());
  conInfoF("Connecting to '%1' rcon server with ID '%2'.\n", strAddress, HexX(rft_prfcClient->rfc_slID));
  ConnectToServer();
  return TRUE;
}

// Checks the root, the server's marker and the folder, then leaves the secret and the new-client
// marker. Being connected afterwards means only that the request was written; the server's answer
// arrives later as RCMT_ACCESS in ProcessClientEnd.
void CRConFileTransport::ConnectToServer() {
  CString strRoot = filSoftToHardPath(rft_strRoot);
  // An empty path stands for the current folder, which stat needs as ".".
  if (strRoot == "") strRoot = ".";
  struct stat st;
  if (stat(strRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    rft_bConnected = FALSE;
    rft_strError = "Can't find remote server.";
    return;
  }
  const CString strFolder = Folder();
  if (!PathExists(strFolder + "ServerActive.rcon")) {
    rft_bConnected = FALSE;
    rft_strError = "Server isn't running.";
    return;
  }
  // The secret goes only into a folder no one else can read.
  const CString strProblem = FolderProblem(strFolder);
  if (strProblem != "") {
    rft_bConnected = FALSE;
    rft_strError = strProblem;
    return;
  }
  try {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(SLONG(RCMT_AUTHENTICATE));
    strWriteString_t(strm, _strSecret.c_str());
    strm.SeekBeg_t(0);
    CDataBlock db;
    strm.ReadDataBlock_t(db, -1);
    // The secret must be in place before the marker. The server scans for mailboxes after it finds
    // the marker and removes it, so a marker written first could be used up before the mailbox
    // exists.
    WriteFileAtomic_t(strFolder + Hex8(rft_prfcClient->rfc_slID) + "_C2S.rcon", db.db_pubData, db.db_slSize);
    WriteFileAtomic_t(strFolder + "NewClient.rcon", "", 0);
  } catch (const CException& e) {
    rft_bConnected = FALSE;
    rft_strError = e.GetDescription();
    return;
  }
  const Time tmNow = timUptimeNow();
  // Polling may start at once, and the time allowed for an answer counts from now.
  rft_prfcClient->rfc_tmNextPoll = tmNow;
  rft_prfcClient->rfc_tmLastActivity = tmNow;
  rft_strError = "";
  rft_bConnected = TRUE;
}

BOOL CRConFileTransport::IsConnectionUp() {
  // A server end has no single connection to lose.
  if (!rft_bClient) return TRUE;
  if (!rft_bConnected) return FALSE;
  // The server deletes the marker when it closes, so a missing marker ends the connection here,
  // not only after a timeout.
  if (PathExists(Folder() + "ServerActive.rcon")) return TRUE;
  rft_bConnected = FALSE;
  rft_strError = "Can't connect to server.";
  return FALSE;
}

CString CRConFileTransport::GetConnectionError() {
  return rft_strError != "" ? rft_strError : CString("Server not available");
}

// Takes in new clients announced by the marker, then drops those that gave no secret or stopped
// collecting their messages. Reading and writing the mailboxes is left to ProcessBuffers.
void CRConFileTransport::SynchronizeServer() {
  if (rft_bClient) return;
  const CString strFolder = Folder();
  const Time tmNow = timUptimeNow();
  const CString strMarker = strFolder + "NewClient.rcon";
  if (PathExists(strMarker)) {
    // Clients only ever leave an empty file there; a folder, FIFO or link would stay and keep
    // every new client from announcing itself, so it goes whole, with a message.
    const CString strKind = OddEntryKind(strMarker);
    // The marker is removed before the folder is scanned: a client that announces itself during
    // the scan leaves a new marker, and the next call finds it.
    CString strError;
    if (!RemoveEntry(strMarker, strError)) {
      if (!_bMarkerStuckReported) {
        conErrorF("%1\n", strPrintF("Cannot delete '%1': %2", strMarker, strError));
      }
      // The marker would fail again on each call, so the error is logged once until a removal
      // succeeds.
      _bMarkerStuckReported = TRUE;
    } else {
      _bMarkerStuckReported = FALSE;
      if (strKind != "") conErrorF("RCon file server removed 'NewClient.rcon': %1.\n", strKind);
    }
    std::vector<std::string> astrNames;
    if (DIR* pdir = opendir(strFolder.c_str())) {
      while (dirent* pde = readdir(pdir)) {
        const size_t ct = strlen(pde->d_name);
        // 9 is the length of "_C2S.rcon".
        if (ct >= 9 && strcmp(pde->d_name + ct - 9, "_C2S.rcon") == 0) astrNames.push_back(pde->d_name);
      }
      closedir(pdir);
    }
    // readdir gives no fixed order; sorting makes the order of the records, and who gets the last
    // free places, depend on the names alone.
    std::sort(astrNames.begin(), astrNames.end());
    for (const std::string& strName : astrNames) {
      SLONG slID = -1;
      const CString strPath = strFolder + strName.c_str();
      if (!IsClientMailboxName(strName.c_str(), slID)) {
        unlink(strPath.c_str());
        conErrorF("RCon file server removed '%1': not a client mailbox name.\n", strName.c_str());
        continue;
      }
      // A known client with a message waiting; the file stays for ProcessServerRecord to read.
      if (FindClient(slID) != nullptr) continue;
      // With 64 records in the list the next client is refused, and its file is removed so that
      // later scans do not meet it again.
      if (FileClients().Count() >= RCON_MAX_FILE_CLIENTS) {
        unlink(strPath.c_str());
        conErrorF("RCon file server is full; client '%1' refused.\n", Hex8(slID));
        continue;
      }
      CRConFileClient* prfc = new CRConFileClient;
      prfc->rfc_slID = slID;
      prfc->rfc_tmCreated = tmNow;
      prfc->rfc_tmNextPoll = tmNow;
      prfc->rfc_tmLastActivity = tmNow;
      FileClients().Add(prfc);
      conInfoF("Client '%1' connected to RCon file server.\n", Hex8(slID));
    }
  }
  CDynamicContainer<CRConFileClient>& c = FileClients();
  // Runs from the end, because DropClient moves the later records down and a forward loop would
  // skip one.
  for (INDEX i = c.Count() - 1; i >= 0; i--) {
    CRConFileClient* prfc = c[i];
    // The ten seconds count from the making of the record, so sending other messages does not
    // extend them. The mailbox is deleted too, or the next scan would take the same client in
    // again.
    if (!prfc->rfc_bAdmitted && Seconds(prfc->rfc_tmCreated, tmNow) > 10.0) {
      unlink((strFolder + Hex8(prfc->rfc_slID) + "_C2S.rcon").c_str());
      conInfoF("Client '%1' gave no secret in time and was disconnected from RCon file server.\n",
               Hex8(prfc->rfc_slID));
      DropClient(prfc);
    } else if (Seconds(prfc->rfc_tmLastActivity, tmNow) > 45.0 && !prfc->rfc_rbOutgoing.IsEmpty()) {
      // Copied first, since DropClient deletes the record. Only a client with messages still
      // queued is dropped after 45 seconds: they wait because it has not collected its last file.
      // A quiet client with an empty queue stays.
      const SLONG slID = prfc->rfc_slID;
      DropClient(prfc);
      conInfoF("Due to its inactivity client '%1' was disconnected from RCon file server.\n", HexX(slID));
    }
  }
}

// One polling step of a client end: it writes at most one queued message, reads at most one from
// the server, then judges the timeout. Any exception ends the connection and leaves its text in
// rft_strError.
void CRConFileTransport::ProcessClientEnd() {
  CRConFileClient& rfc = *rft_prfcClient;
  if (!IsConnectionUp()) return;
  const Time tmNow = timUptimeNow();
  if (rfc.rfc_tmNextPoll > tmNow) return;
  const CString strFolder = Folder();
  const CString strID = Hex8(rfc.rfc_slID);
  const CString strC2S = strFolder + strID + "_C2S.rcon";
  // Taken before the write below, so the timeout concerns a file the server had not collected when
  // this step began, not one written just now.
  const BOOL bPending = PathExists(strC2S);
  try {
    // A waiting file is never overwritten, as the server may not have read it yet; the queue holds
    // the rest in order.
    if (!rfc.rfc_rbOutgoing.IsEmpty() && !bPending) {
      WriteMessageFile_t(strC2S, rfc.rfc_rbOutgoing);
      rfc.rfc_tmLastActivity = tmNow;
    }
    CDataBlock db;
    const MailboxRead mr = ReadMailbox(strFolder + strID + "_S2C.rcon", db);
    if (mr != MR_NONE) rfc.rfc_tmLastActivity = tmNow;
    if (mr == MR_READ) {
      SLONG slType = -1;
      // Copied with memcpy since the bytes need not be aligned for an SLONG. A file under 4 bytes
      // leaves the type at -1 and goes on to the incoming queue.
      if (db.db_slSize >= 4) memcpy(&slType, db.db_pubData, 4);
      // The answer to the secret is used up here and never reaches RecvMessage.
      if (slType == RCMT_ACCESS) {
        SLONG slAdmitted = 0;
        // A cut-off answer leaves 0 and so counts as a refusal.
        if (db.db_slSize >= 8) memcpy(&slAdmitted, db.db_pubData + 4, 4);
        if (slAdmitted != 1) {
          rft_bConnected = FALSE;
          // Stops SendMessage from connecting again with the same secret.
          rft_bDenied = TRUE;
          rft_strError = "Access denied.";
          return;
        }
      } else {
        PushBytes(rfc.rfc_rbIncoming, db);
      }
    }
  } catch (const CException& e) {
    rft_bConnected = FALSE;
    rft_strError = e.GetDescription();
    return;
  }
  // Suppose a message was written at second 0 and the server leaves it there: the first step after
  // second 5 gives up, unless something arrived from the server meanwhile.
  if (bPending && Seconds(rfc.rfc_tmLastActivity, tmNow) > 5.0) {
    rft_bConnected = FALSE;
    rft_strError = "Connection timed out.";
  } else {
    // After ten quiet seconds the mailbox is looked at once a second; until then each call may
    // poll.
    rfc.rfc_tmNextPoll = Seconds(rfc.rfc_tmLastActivity, tmNow) > 10.0 ? tmNow + Time{_tmSecond} : tmNow;
  }
}

// One polling step for one client: sends at most one message, reads at most one, and handles the
// secret while the client is not admitted. A failure is logged and the record is kept.
void CRConFileTransport::ProcessServerRecord(CRConFileClient& rfc, Time tmNow) {
  const CString strFolder = Folder();
  const CString strID = Hex8(rfc.rfc_slID);
  try {
    const CString strS2C = strFolder + strID + "_S2C.rcon";
    // Does nothing before admission, since SendMessage and BroadcastMessage queue nothing for such
    // a client.
    if (!rfc.rfc_rbOutgoing.IsEmpty() && !PathExists(strS2C)) {
      WriteMessageFile_t(strS2C, rfc.rfc_rbOutgoing);
      rfc.rfc_tmLastActivity = tmNow;
    }
    CDataBlock db;
    const MailboxRead mr = ReadMailbox(strFolder + strID + "_C2S.rcon", db);
    if (mr != MR_NONE) rfc.rfc_tmLastActivity = tmNow;
    if (mr == MR_READ) {
      if (rfc.rfc_bAdmitted) {
        // Once admitted, messages pass on whatever their type, even a second RCMT_AUTHENTICATE
        // from a client that connected again.
        PushBytes(rfc.rfc_rbIncoming, db);
      } else {
        // Only the secret opens the way; everything else from this client is dropped.
        CStream strm;
        strm.OpenMemory();
        strm.WriteDataBlock_t(db);
        strm.SeekBeg_t(0);
        SLONG slType = -1;
        CString strGiven;
        BOOL bGiven = FALSE;
        // Has its own catch so that a malformed message counts as a wrong secret and still gets an
        // answer, instead of ending the step.
        try {
          strm.Read_t(slType);
          if (slType == RCMT_AUTHENTICATE) {
            strReadString_t(strm, strGiven);
            bGiven = TRUE;
          }
        } catch (const CException&) {
          bGiven = FALSE;
        }
        if (slType != RCMT_AUTHENTICATE) {
          conErrorF("RCon client '%1' sent a message before it was admitted; dropped.\n", strID);
        } else {
          // A secret that could not be read whole is refused without comparing.
          const BOOL bAdmitted = bGiven && SecretsMatch(strGiven);
          CStream strmAnswer;
          strmAnswer.OpenMemory();
          strmAnswer.Write_t(SLONG(RCMT_ACCESS));
          strmAnswer.Write_t(SLONG(bAdmitted ? 1 : 0));
          CDataBlock dbAnswer;
          strmAnswer.SeekBeg_t(0);
          strmAnswer.ReadDataBlock_t(dbAnswer, -1);
          if (bAdmitted) {
            rfc.rfc_bAdmitted = TRUE;
            conInfoF("RCon client '%1' admitted.\n", strID);
            // Ahead of any console line queued for it.
            CRConBuffer rbRest;
            PushBytes(rbRest, dbAnswer);
            // The answer goes into rbRest first, the queued messages follow in their order, and
            // all of it moves back, because a CRConBuffer cannot be copied or assigned.
            while (!rfc.rfc_rbOutgoing.IsEmpty()) {
              CStream strmMove;
              strmMove.OpenMemory();
              rfc.rfc_rbOutgoing.PullMessage(strmMove);
              rbRest.PushMessage(strmMove);
            }
            while (!rbRest.IsEmpty()) {
              CStream strmMove;
              strmMove.OpenMemory();
              rbRest.PullMessage(strmMove);
              rfc.rfc_rbOutgoing.PushMessage(strmMove);
            }
            // Sends the answer at once when the mailbox is free; otherwise it waits at the head of
            // the queue for a later step.
            if (!PathExists(strS2C)) {
              WriteMessageFile_t(strS2C, rfc.rfc_rbOutgoing);
            }
          } else {
            conErrorF("RCon client '%1' was denied access.\n", strID);
            // Written past the queue, because the record is dropped right after this step and its
            // queue with it.
            WriteFileAtomic_t(strS2C, dbAnswer.db_pubData, dbAnswer.db_slSize);
            // The record is not deleted here, as rfc is still used below; ProcessBuffers drops it
            // when this method returns.
            rfc.rfc_slID = -1;  // marks the record for removal
          }
        }
      }
    }
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
  rfc.rfc_tmNextPoll = Seconds(rfc.rfc_tmLastActivity, tmNow) > 10.0 ? tmNow + Time{_tmSecond} : tmNow;
}

BOOL CRConFileTransport::IsSending() {
  if (!rft_bClient || rft_prfcClient == nullptr) return FALSE;
  // The server deletes the file when it reads it, so FALSE means that every message has left this
  // end and been collected.
  return !rft_prfcClient->rfc_rbOutgoing.IsEmpty() ||
         PathExists(Folder() + Hex8(rft_prfcClient->rfc_slID) + "_C2S.rcon");
}

// Runs one step for a client end, or one for each server record whose poll time has come. Sending
// and receiving both call it, so the transport needs no thread of its own.
void CRConFileTransport::ProcessBuffers() {
  if (rft_bClient) {
    ProcessClientEnd();
    return;
  }
  const Time tmNow = timUptimeNow();
  CDynamicContainer<CRConFileClient>& c = FileClients();
  for (INDEX i = 0; i < c.Count(); i++) {
    CRConFileClient* prfc = c[i];
    if (prfc->rfc_tmNextPoll > tmNow) continue;
    ProcessServerRecord(*prfc, tmNow);
    if (prfc->rfc_slID == -1) {
      DropClient(prfc);
      // The next record has moved into this place, so the index steps back to visit it.
      i--;
    }
  }
}

void CRConFileTransport::SendMessage(SLONG slClient, CStream& strmMessage) {
  if (rft_bClient) {
    // After a refusal messages are discarded without an error.
    if (rft_bDenied) return;
    // The message is queued even if this attempt fails; it stays in the queue and goes out after a
    // later successful connection.
    if (!rft_bConnected) ConnectToServer();
    rft_prfcClient->rfc_rbOutgoing.PushMessage(strmMessage);
    ProcessBuffers();
    return;
  }
  CRConFileClient* prfc = FindClient(slClient);
  if (prfc == nullptr || !prfc->rfc_bAdmitted) {
    // A message for an unknown or not yet admitted client is dropped, and reported only the first
    // time until the state is reset.
    if (!_bBreachSendUnknown) {
      _bBreachSendUnknown = TRUE;
      corLogGuardBreach();
    }
    return;
  }
  // The 45-second limit should measure how long messages wait. Without this, a client that had
  // been quiet for 60 seconds could be dropped as soon as something was queued for it.
  if (prfc->rfc_rbOutgoing.IsEmpty()) prfc->rfc_tmLastActivity = timUptimeNow();
  prfc->rfc_rbOutgoing.PushMessage(strmMessage);
  ProcessBuffers();
}

void CRConFileTransport::BroadcastMessage(CStream& strmMessage) {
  if (rft_bClient) return;
  const Time tmNow = timUptimeNow();
  // Every push reads the stream to its end, so each client needs it set back to where the message
  // began, which may not be 0.
  const SLONG slStart = strmMessage.GetPos_t();
  CDynamicContainer<CRConFileClient>& c = FileClients();
  for (INDEX i = 0; i < c.Count(); i++) {
    CRConFileClient& rfc = *c[i];
    if (!rfc.rfc_bAdmitted) continue;  // no console lines before the secret
    if (rfc.rfc_rbOutgoing.IsEmpty()) rfc.rfc_tmLastActivity = tmNow;
    strmMessage.SeekBeg_t(slStart);
    rfc.rfc_rbOutgoing.PushMessage(strmMessage);
  }
  ProcessBuffers();
}

// Polls first, then hands out one queued message; callers repeat it until it gives FALSE. A server
// end takes from the first client in the list that has one, so later clients wait until the
// earlier queues are empty.
BOOL CRConFileTransport::RecvMessage(CStream& strmMessage, SLONG& slClient) {
  ProcessBuffers();
  if (rft_bClient) {
    if (rft_prfcClient->rfc_rbIncoming.IsEmpty()) return FALSE;
    strmMessage.OpenMemory();
    rft_prfcClient->rfc_rbIncoming.PullMessage(strmMessage);
    return TRUE;
  }
  CDynamicContainer<CRConFileClient>& c = FileClients();
  for (INDEX i = 0; i < c.Count(); i++) {
    if (c[i]->rfc_rbIncoming.IsEmpty()) continue;
    slClient = c[i]->rfc_slID;
    strmMessage.OpenMemory();
    c[i]->rfc_rbIncoming.PullMessage(strmMessage);
    return TRUE;
  }
  return FALSE;
}

void CRConFileTransport::ReportConnections() {
  CDynamicContainer<CRConFileClient>& c = FileClients();
  // The count and the list include clients that have not been admitted yet.
  conInfoF(" File transport [%1 clients]:\n", c.Count());
  for (INDEX i = 0; i < c.Count(); i++) {
    conInfoF("  client '%1'.\n", HexX(c[i]->rfc_slID));
  }
}

// Copies a local file below the client's root, read whole into memory. On a server end it does
// nothing, and a failure is logged instead of thrown.
void CRConFileTransport::UploadFile_t(const char* strLocal, const char* strRemote) {
  if (!rft_bClient) return;
  try {
    CStream strmIn;
    strmIn.OpenFile_t(strLocal, "r");
    CDataBlock db;
    strmIn.ReadDataBlock_t(db, -1);
    // The target is opened only after the source was read, so a source that cannot be read leaves
    // an existing target as it was.
    CStream strmOut;
    strmOut.OpenFile_t((rft_strRoot + strRemote).c_str(), "w");
    strmOut.WriteDataBlock_t(db);
    strmOut.Close_t();
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
}

void CRConFileTransport::DownloadFile_t(const char* strRemote, const char* strLocal) {
  if (!rft_bClient) return;
  try {
    CStream strmIn;
    strmIn.OpenFile_t((rft_strRoot + strRemote).c_str(), "r");
    CDataBlock db;
    strmIn.ReadDataBlock_t(db, -1);
    // As in UploadFile_t, the local file is touched only once the remote one has been read.
    CStream strmOut;
    strmOut.OpenFile_t(strLocal, "w");
    strmOut.WriteDataBlock_t(db);
    strmOut.Close_t();
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
}

void CRConFileTransport::DeleteFile_t(const char* strRemote) {
  // Has no client check and no catch: on a server end the empty root makes it a local path, and an
  // exception reaches the caller.
  filDeleteFile_t((rft_strRoot + strRemote).c_str());
}
BOOL CRConFileTransport::FileExists(const char* strRemote) {
  return filExists((rft_strRoot + strRemote).c_str());
}

// ---- In-process transport ----

BOOL CRConLocalTransport::OpenAsServer() {
  // The server end keeps no messages itself; it works on the queues of the client ends found
  // through LocalClients().
  rlt_bClient = FALSE;
  return TRUE;
}

BOOL CRConLocalTransport::OpenAsClient(const char*) {
  rlt_bClient = TRUE;
  CSyncLock lock(LocalMutex());
  // The list now points at this object and the destructor does not take it out, so CloseConnection
  // must run before the client end is deleted.
  LocalClients().Add(this);
  return TRUE;
}

BOOL CRConLocalTransport::CloseConnection() {
  if (rlt_bClient) {
    CSyncLock lock(LocalMutex());
    // The membership test makes a second call, or one after a reset, harmless. Later clients move
    // down one place, so their ids change: 2 becomes 1.
    if (LocalClients().IsMember(this)) LocalClients().RemoveKeepOrder(this);
  }
  return TRUE;
}

void CRConLocalTransport::SendMessage(SLONG slClient, CStream& strmMessage) {
  CSyncLock lock(LocalMutex());
  if (rlt_bClient) {
    // Left in the client's own queue, where the server end's RecvMessage picks it up under the
    // same lock.
    rlt_rbToServer.PushMessage(strmMessage);
    return;
  }
  CDynamicContainer<CRConLocalTransport>& c = LocalClients();
  // The id is a position in the list; one outside it, such as -1, drops the message.
  if (slClient >= 0 && slClient < c.Count()) c[slClient]->rlt_rbToClient.PushMessage(strmMessage);
}

void CRConLocalTransport::BroadcastMessage(CStream& strmMessage) {
  CSyncLock lock(LocalMutex());
  const SLONG slStart = strmMessage.GetPos_t();
  CDynamicContainer<CRConLocalTransport>& c = LocalClients();
  for (INDEX i = 0; i < c.Count(); i++) {
    // The previous push used up the stream, so it is set back for each client.
    strmMessage.SeekBeg_t(slStart);
    c[i]->rlt_rbToClient.PushMessage(strmMessage);
  }
}

BOOL CRConLocalTransport::RecvMessage(CStream& strmMessage, SLONG& slClient) {
  CSyncLock lock(LocalMutex());
  if (rlt_bClient) {
    // A client end leaves slClient as it was.
    if (rlt_rbToClient.IsEmpty()) return FALSE;
    strmMessage.OpenMemory();
    rlt_rbToClient.PullMessage(strmMessage);
    return TRUE;
  }
  CDynamicContainer<CRConLocalTransport>& c = LocalClients();
  for (INDEX i = 0; i < c.Count(); i++) {
    if (c[i]->rlt_rbToServer.IsEmpty()) continue;
    // Answers sent with this id reach the same client as long as no earlier one closes in between.
    slClient = i;
    strmMessage.OpenMemory();
    c[i]->rlt_rbToServer.PullMessage(strmMessage);
    return TRUE;
  }
  return FALSE;
}

void CRConLocalTransport::ReportConnections() {
  CSyncLock lock(LocalMutex());
  CDynamicContainer<CRConLocalTransport>& c = LocalClients();
  conInfoF(" Local transport [%1 clients]:\n", c.Count());
  for (INDEX i = 0; i < c.Count(); i++) conInfoF("  client '%1'.\n", i);
}

// ---- Services and declarations ----

namespace {

// The server ends owned by the two services, from start to stop; null while stopped or when
// opening failed.
CRConTransport* _prctFileServer = nullptr;
CRConTransport* _prctLocalServer = nullptr;

void StartTransport(const char* strName, const char* strClass, CRConTransport*& prct) {
  // Registered before opening, since rconOpenServerTransport finds the class by this name. A null
  // result leaves the service without a server end, and nothing is installed.
  rconRegisterTransport(strName, strClass);
  prct = rconOpenServerTransport(strName);
  if (prct != nullptr) rconInstallTransport(prct);
}
void StopTransport(const char* strName, const char* strClass, CRConTransport*& prct) {
  if (prct != nullptr) {
    // Uninstalled before it is deleted, so the console does not keep a pointer to a dead
    // transport. For the file transport the delete also removes the marker and the mailboxes.
    rconUninstallTransport(prct);
    delete prct;
    prct = nullptr;
  }
  // Undone even when no server end was opened, because the start registers the name in any case.
  rconUnregisterTransport(strName, strClass);
}

void FileServiceStart() { StartTransport("file", "CRConFileTransport", _prctFileServer); }
void FileServiceStop() { StopTransport("file", "CRConFileTransport", _prctFileServer); }
void LocalServiceStart() { StartTransport("local", "CRConLocalTransport", _prctLocalServer); }
void LocalServiceStop() { StopTransport("local", "CRConLocalTransport", _prctLocalServer); }

}  // namespace

CService _svc_RConFileTransport("RConFileTransport", "Application", 11, &FileServiceStart, &FileServiceStop,
                                SST_MANUAL, 100);
CService _svc_RConLocalTransport("RConLocalTransport", "Application", 11, &LocalServiceStart,
                                 &LocalServiceStop, SST_MANUAL, 100);

// The base goes first whichever declaration start-up calls first.
void mdDeclareRConTransport() {
  // Both declaration functions below call this, so the second call must find the base registered
  // and leave it alone.
  if (CRConTransport::md_pdtDataType != nullptr && CRConTransport::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CRConTransport, "CRConTransport", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();
}

void mdDeclareRConFileTransport() {
  mdDeclareRConTransport();
  // Guards the classes against being declared twice; the service line below runs on each call.
  if (CRConFileTransport::md_pdtDataType == nullptr || !CRConFileTransport::md_pdtDataType->IsRegistered()) {
    MD_BEGIN_CLASS(CRConFileClient, "CRConFileClient", 1, "", 0);
    MD_END_CLASS();
    MD_BEGIN_CLASS(CRConFileTransport, "CRConFileTransport", 1, "CRConTransport", 0);
    MD_END_CLASS();
  }
  MD_SERVICE(_svc_RConFileTransport);
}

void mdDeclareRConLocalTransport() {
  // The class below names CRConTransport as its base, so the base must be registered before it.
  mdDeclareRConTransport();
  if (CRConLocalTransport::md_pdtDataType == nullptr ||
      !CRConLocalTransport::md_pdtDataType->IsRegistered()) {
    MD_BEGIN_CLASS(CRConLocalTransport, "CRConLocalTransport", 1, "CRConTransport", 0);
    MD_END_CLASS();
  }
  MD_SERVICE(_svc_RConLocalTransport);
}

}  // namespace DrovaneEngine
