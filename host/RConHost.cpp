// The host's remote console: the secret file, the serving loop and the connected client.
#include "RConHost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Core/Console.h"
#include "Core/Files.h"
#include "Core/Ident.h"
#include "Core/Service.h"
#include "Core/Time.h"
#include "world/console/RCon.h"

using namespace DrovaneEngine;

namespace drovane_host {

namespace {

// Written by the signal handler and polled by rchServe. A handler may portably do little more than
// set such a flag, so the shutdown itself runs in the loop.
volatile sig_atomic_t _bStop = 0;
bool _bServing = false;  // the console is served (its service runs)
void OnStopSignal(int) { _bStop = 1; }

// Made by rchConnect and deleted by rchFinish. rchIsConnected tests just this pointer, so it stays
// true after a lost connection until rchFinish runs.
CRConClient* _prccClient = nullptr;
std::string _strAddress;
double _fQuietSeconds = 2.0;
Time _tmLastOutput{0};
// Latches a loss so that Pump reports it once and rchSendLine and rchFinish skip their waits;
// rchConnect clears it.
bool _bLost = false;

double Since(Time tm) { return (timUptimeNow() - tm).GetSecondsD(); }

// Prints output messages and ignores other types. Warnings and errors go to stderr, the rest to
// stdout, each line flushed so that it shows at once even through a pipe.
void PrintReceived(void*, RConMessageType eType, CStream& strm) {
  if (eType != RCMT_OUTPUT) return;
  SLONG slType = 0;
  CString strLine;
  // The type precedes the text in the stream, so the order of these two reads matters.
  strm.Read_t(slType);
  strReadString_t(strm, strLine);
  _tmLastOutput = timUptimeNow();
  const bool bProblem = (ULONG(slType) & (CMT_WARNING | CMT_ERROR | CMT_FATAL)) != 0;
  FILE* pf = bProblem ? stderr : stdout;
  fputs(strLine.c_str(), pf);
  fputc('\n', pf);
  fflush(pf);
}

// Takes what arrived; FALSE (reported once) when the connection is gone.
bool Pump() {
  if (_prccClient == nullptr) return false;
  _prccClient->Process();
  if (_prccClient->IsConnected()) return true;
  if (!_bLost) {
    _bLost = true;
    conErrorF("Remote console %1: %2\n", strArg(_strAddress.c_str(), "q"), _prccClient->GetConnectionError());
    conFlushLogs();
  }
  return false;
}

// A transport of another class fails the cast and counts as not sending, so the waits don't hold
// for it.
bool IsSending() {
  CRConFileTransport* prft = dynamic_cast<CRConFileTransport*>(_prccClient->GetTransport());
  return prft != nullptr && prft->IsSending();
}

}  // namespace

bool rchReadSecretFile(const std::string& strFile) {
  auto Fail = [&](const char* strReason) {
    conErrorF("Cannot use the secret file %1: %2\n", strArg(strFile.c_str(), "q"), strReason);
    return false;
  };
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a FIFO without a writer
  // from hanging the open. The checks below use the descriptor, so they apply to the very file
  // that is read, even if the path is replaced meanwhile.
  const int iFD = open(strFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (iFD < 0) return Fail(errno == ELOOP ? "it is a symbolic link" : strerror(errno));
  struct stat st;
  if (fstat(iFD, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(iFD);
    return Fail("it is not a plain file");
  }
  if (st.st_uid != geteuid()) {
    close(iFD);
    return Fail("it belongs to another user");
  }
  // The mask keeps the group and other bits: mode 0600 gives 0 and passes, 0640 gives 040 and is
  // refused.
  if ((st.st_mode & 077) != 0) {
    close(iFD);
    return Fail("it is open to group or others (chmod 600 it)");
  }
  std::string strLine;
  char ach[256];
  for (;;) {
    const ssize_t ct = read(iFD, ach, sizeof(ach));
    if (ct < 0 && errno == EINTR) continue;
    if (ct <= 0) break;
    strLine.append(ach, size_t(ct));
    // Bounds the read of a file without line ends: with full 256-byte reads it stops at 4352
    // bytes, the first total above 4096.
    if (strLine.find('\n') != std::string::npos || strLine.size() > 4096) break;
  }
  close(iFD);
  // Without a newline, find gives npos and substr keeps the whole text.
  strLine = strLine.substr(0, strLine.find('\n'));
  if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
  if (strLine.empty()) return Fail("its first line is empty");
  rconSetPassword(strLine.c_str());
  std::fill(strLine.begin(), strLine.end(), '\0');
  return true;
}

bool rchStartServing() {
  if (!rconHasPassword()) {
    conErrorF(
        "--rcon-serve needs --rcon-secret-file: the console is served only to clients that know the "
        "secret.\n");
    return false;
  }
  const IDENT idService = strConvertStringToID("Service.RConFileTransport");
  svcStartService(idService);
  // The marker file decides whether serving began; without it the service is stopped again and
  // _bServing stays false.
  if (!filExists("Temp/RCon/File/ServerActive.rcon")) {
    conErrorF("The remote console cannot be served.\n");
    svcStopService(idService);
    return false;
  }
  _bServing = true;
  return true;
}

void rchStopServing() {
  if (!_bServing) return;
  _bServing = false;
  svcStopService(strConvertStringToID("Service.RConFileTransport"));
  conInfoF("The remote console is no longer served.\n");
  conFlushLogs();
}

bool rchServe() {
  if (!_bServing && !rchStartServing()) return false;
  struct sigaction saNew {
  }, saOldInt{}, saOldTerm{};
  saNew.sa_handler = &OnStopSignal;
  sigemptyset(&saNew.sa_mask);
  // The previous handlers are saved here and put back after the loop, so the signals regain their
  // earlier effect.
  sigaction(SIGINT, &saNew, &saOldInt);
  sigaction(SIGTERM, &saNew, &saOldTerm);
  conInfoF("Serving the remote console in %1 until SIGINT or SIGTERM.\n",
           strArg(filSoftToHardPath("Temp/RCon/File/").c_str(), "q"));
  conFlushLogs();
  while (!_bStop) {
    pfuCallPerFrameCallbacks();
    conFlushLogs();
    usleep(10000);
  }
  sigaction(SIGINT, &saOldInt, nullptr);
  sigaction(SIGTERM, &saOldTerm, nullptr);
  // Without this reset, a later rchServe would leave its loop at once.
  _bStop = 0;
  rchStopServing();
  return true;
}

bool rchConnect(const std::string& strAddress, double fQuietSeconds) {
  _strAddress = strAddress;
  _fQuietSeconds = fQuietSeconds;
  _bLost = false;
  // The client ends of both transports; serving registers its own.
  rconRegisterTransport("file", "CRConFileTransport");
  rconRegisterTransport("local", "CRConLocalTransport");
  _prccClient = new CRConClient;
  _prccClient->AddMessageCallback(&PrintReceived, nullptr);
  _prccClient->Connect(strAddress.c_str());
  _tmLastOutput = timUptimeNow();
  return Pump();
}

bool rchIsConnected() { return _prccClient != nullptr; }

bool rchSendLine(const std::string& strLine, bool bWaitForAnswer) {
  if (_bLost || !Pump()) return false;
  // Taken after the Pump above and before sending, so output printed earlier doesn't count as this
  // line's answer.
  const Time tmSent = timUptimeNow();
  _prccClient->ExecuteCommand(strLine.c_str());
  // One message at a time goes through the mailbox: wait until this one is taken.
  while (IsSending()) {
    if (!Pump()) return false;
    usleep(10000);
  }
  if (!bWaitForAnswer) return Pump();
  // The answer has no end mark: it is taken as complete once output came and then a short
  // quiet followed, or after the quiet time without any output (a line that prints nothing).
  constexpr double dAnswerQuiet = 0.2;
  for (;;) {
    if (!Pump()) return false;
    const bool bAnswered = _tmLastOutput > tmSent;
    // With a quiet time of 2 s, output last seen at 0.5 s ends the wait at about 0.7 s, and no
    // output ends it at 2 s. A quiet time below 0.2 s shortens both.
    if (bAnswered && Since(_tmLastOutput) >= std::min(dAnswerQuiet, _fQuietSeconds)) return true;
    if (!bAnswered && Since(tmSent) >= _fQuietSeconds) return true;
    usleep(10000);
  }
}

bool rchFinish() {
  bool bOK = !_bLost;
  if (bOK) {
    // Restarts the quiet time, so the last line's output gets the full wait even if earlier output
    // is old.
    _tmLastOutput = timUptimeNow();
    for (;;) {
      if (!Pump()) {
        bOK = false;
        break;
      }
      if (!IsSending() && Since(_tmLastOutput) >= _fQuietSeconds) break;
      usleep(10000);
    }
  }
  // Reached after a loss too, so the client is deleted and the transports are unregistered either
  // way.
  _prccClient->Disconnect();
  delete _prccClient;
  _prccClient = nullptr;
  rconUnregisterTransport("local", "CRConLocalTransport");
  rconUnregisterTransport("file", "CRConFileTransport");
  return bOK;
}

}  // namespace drovane_host
