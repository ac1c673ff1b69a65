// The host's demos: recording, headless playback and the network trace.
#include "host/DemoHost.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Stock.h"
#include "Core/String.h"
#include "host/HostProject.h"
#include "host/NetHost.h"
#include "network/ClientInterface.h"
#include "network/Demo.h"
#include "network/DemoPlayback.h"
#include "network/NetworkInterface.h"
#include "world/machine/ScriptModule.h"
#include "world/simulation/Simulation.h"
#include "world/entities/World.h"

namespace drovane_host {

using namespace DrovaneEngine;

const char* const dh_strUsage =
    "  --record-demo FILE  record the game played (--world), served or joined into a demo file,\n"
    "                   from the first frame its world runs\n"
    "    --record-after N  start the recording N seconds (simulation time) after that frame\n"
    "  --demo FILE      play a demo back headless; exit status 0 at its end, 1 on an error\n"
    "  --net-trace FILE  after every network step that recorded (or, playing back, completed) a\n"
    "                   demo block: the block's time and one line per networked entity (as a host\n"
    "                   has it, as a client or a playback last received it)\n";

namespace {

// Trace, dhNetStep and dhEndSession read this copy. dhPlayDemo takes its own options and does not
// store them here, so a playback is traced only if dhSetOptions ran first.
CDemoOptions _dop;
bool _bRecordingStarted = false;
bool _bWorldRunning = false;
Time _tmWorldRunning{0};  // the simulation time of the first frame the world ran
// Opened by the first block traced, so a session without demo blocks neither creates nor empties
// the file.
FILE* _pfTrace = nullptr;
// Set when the file cannot be opened: later blocks return at once, so the error is printed a
// single time, and dhEndSession reports the failure.
bool _bTraceFailed = false;

// An absolute path as it is, a relative one under the application root.
CString HostPath(const std::string& strFile) {
  return strFile[0] == '/' ? CString(strFile.c_str()) : filSoftToHardPath(strFile.c_str());
}

// The demo block a frame recorded or completed, and the networked state after it.
void Trace(Time tmBlock) {
  if (_dop.do_strTrace.empty() || _bTraceFailed) return;
  if (_pfTrace == nullptr) {
    _pfTrace = fopen(HostPath(_dop.do_strTrace).c_str(), "w");
    if (_pfTrace == nullptr) {
      conErrorF("Cannot write the network trace %1.\n", strArg(_dop.do_strTrace.c_str(), "q"));
      _bTraceFailed = true;
      return;
    }
  }
  CNetworkInterface* pni = netGetCurrent();
  // Null unless the current network is remote; nhStateLines then gets no client to take the state
  // from.
  CClientInterface* pci = pni != nullptr && netIsRemote() ? cliGetCurrent() : nullptr;
  fprintf(_pfTrace, "block %lld\n", static_cast<long long>(tmBlock.value));
  for (const std::string& str : nhStateLines(pci)) fprintf(_pfTrace, "%s\n", str.c_str());
}

}  // namespace

// True means only that the option was recognised, so the caller must also look at strError. On
// success i is left on the value, and the caller's own loop steps past it.
bool dhParseOption(int argc, const char* const* argv, int& i, CDemoOptions& dop, std::string& strError) {
  const std::string strArg = argv[i];
  std::string* pstr = nullptr;
  if (strArg == "--record-demo") {
    pstr = &dop.do_strRecord;
  } else if (strArg == "--demo") {
    pstr = &dop.do_strPlay;
  } else if (strArg == "--net-trace") {
    pstr = &dop.do_strTrace;
  } else if (strArg == "--record-after") {
    char* pchEnd = nullptr;
    const double d = i + 1 < argc ? strtod(argv[i + 1], &pchEnd) : -1.0;
    // The missing-value test comes first because pchEnd is still null then. "2.5x" fails since
    // parsing stops at the x, and the negated range also refuses "nan", for which both comparisons
    // are false.
    if (i + 1 >= argc || pchEnd == argv[i + 1] || *pchEnd != 0 || !(d >= 0.0 && d <= 1000000.0)) {
      strError = "--record-after needs seconds from 0 to 1000000";
      return true;
    }
    dop.do_dRecordAfter = d;
    i++;
    return true;
  } else {
    return false;
  }
  // An empty value is refused because an empty string stands for "option not given" in the checks
  // that follow.
  if (i + 1 >= argc || argv[i + 1][0] == 0) {
    strError = strArg + " needs a value";
    return true;
  }
  *pstr = argv[++i];
  return true;
}

std::string dhCheckOptions(const CDemoOptions& dop, bool bSession) {
  // Handled first because a playback needs no session; --net-trace is accepted with it.
  if (!dop.do_strPlay.empty()) {
    if (bSession) return "--demo excludes --world, --load, --server and --connect";
    if (!dop.do_strRecord.empty()) return "--demo and --record-demo exclude each other";
    return "";
  }
  if (dop.do_dRecordAfter > 0.0 && dop.do_strRecord.empty()) return "--record-after needs --record-demo";
  if (!bSession && (!dop.do_strRecord.empty() || !dop.do_strTrace.empty())) {
    return "--record-demo and --net-trace need --world, --load, --server, --connect or --demo";
  }
  return "";
}

void dhSetOptions(const CDemoOptions& dop) {
  _dop = dop;
  _bRecordingStarted = false;
  _bWorldRunning = false;
}

// Takes the block counters before netStep and compares them afterwards, which is how it learns
// that this step recorded or completed a block. At most one trace entry is written per call.
void dhNetStep() {
  const INDEX ctBlocks = demGetBlockCount();
  CDemoPlaybackInterface* pdp = dynamic_cast<CDemoPlaybackInterface*>(netGetCurrent());
  const INDEX ctCompleted = pdp != nullptr ? pdp->dp_ctBlocksCompleted : 0;
  const bool bRunning = wldGetCurrent() != nullptr && !simIsLoading();
  if (bRunning && !_bWorldRunning) {
    _bWorldRunning = true;
    // --record-after counts from here, not from time zero: if the world first runs at 3 s and N is
    // 2, recording starts at the first step at or after 5 s.
    _tmWorldRunning = simNow();
  }
  // The 1e-6 s tolerance keeps rounding in the time difference from delaying the start by a whole
  // step.
  if (!_dop.do_strRecord.empty() && !_bRecordingStarted && bRunning &&
      (simNow() - _tmWorldRunning).GetSecondsD() >= _dop.do_dRecordAfter - 1e-6) {
    // Set before the call, so a session tries to start its recording just once.
    _bRecordingStarted = true;
    demStartDemoRecording(_dop.do_strRecord.c_str());
  }
  netStep();
  // netStep may change the current interface, so pdp is compared before it is dereferenced again.
  if (pdp != nullptr && netGetCurrent() == pdp) {
    if (pdp->dp_ctBlocksCompleted != ctCompleted) Trace(pdp->dp_tmLastCompleted);
  } else if (demGetBlockCount() != ctBlocks) {
    Trace(demGetBlockTime());
  }
}

bool dhEndSession() {
  bool bOK = !_bTraceFailed;
  if (_pfTrace != nullptr) {
    // Buffered output may reach the disk only here, so a write error can first show at the close.
    if (fclose(_pfTrace) != 0) {
      conErrorF("Cannot write the network trace %1.\n", strArg(_dop.do_strTrace.c_str(), "q"));
      bOK = false;
    }
    // Makes a second call harmless: dhPlayDemo ends the trace itself and HostMain calls this again
    // afterwards.
    _pfTrace = nullptr;
  }
  return bOK;
}

int dhPlayDemo(const CDemoOptions& dop) {
  if (!(dop.do_dStepSeconds >= 0.001 && dop.do_dStepSeconds <= 0.1)) {
    conErrorF("The step must be from 0.001 to 0.1 seconds.\n");
    return 2;
  }
  // Restored during the teardown; the early return above comes before the change.
  const BOOL bAllowCompile = scc_bAllowCompile;
  scc_bAllowCompile = TRUE;
  CHostProject* pprj = new CHostProject;
  wldSetProject(pprj);
  CHostProjectInstance* ppri = new CHostProjectInstance;
  ppri->pri_pprjProject = pprj;
  ppri->pri_psimSimulation = simAddNewSimulation();
  CSimulation& sim = *ppri->pri_psimSimulation;
  simSetCurrent(&sim);
  priSetCurrent(ppri);
  // Fixed steps of simulated time: the demo's blocks come at the steps they were recorded at.
  sim_fSyncRate = FLOAT(1.0 / dop.do_dStepSeconds);
  sim_fStepMin = 0.001f;
  sim_fStepMax = 0.1f;
  sim_fRealTimeFactor = 1.0f;
  CDemoPlaybackInterface dp;
  // dhNetStep recognises a playback by the type of the current interface, so this must precede the
  // loop.
  netSetCurrent(&dp);
  hpDeclareGameFunctions();
  int iResult = 0;
  // A failure sets iResult instead of returning, so that the teardown at the end still runs.
  try {
    sim.StartDemoPlayback_t(dop.do_strPlay.c_str());
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    iResult = 1;
  }
  if (iResult == 0 && dp.ni_iState == -1) iResult = 1;  // the header's error is printed
  std::vector<Ptr<CResource>> apresModules;
  CString strModulesOf = "";
  // A limit in real time, on a clock that changes to the system time do not move.
  const auto tmGiveUp = std::chrono::steady_clock::now() + std::chrono::hours(24);
  while (iResult == 0 && !dp.HasFinished() && dp.ni_iState != -1 && hp_iStopSignal == 0) {
    // The recorded world's scripts load before its file does.
    if (dp.ci_strWorldName != "" && dp.ci_strWorldName != strModulesOf) {
      strModulesOf = dp.ci_strWorldName;
      if (!hpLoadScriptModules(strFileDir(strModulesOf.c_str()), apresModules)) {
        iResult = 1;
        break;
      }
    }
    sim.UnblockWorldStart();
    const BOOL bLoading = sim.IsLoading();
    sim.Step();
    dhNetStep();
    // Waits only while loading, to leave the processor to other work; otherwise steps follow each
    // other without pacing.
    if (bLoading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::chrono::steady_clock::now() > tmGiveUp) {
      conErrorF("The demo did not end.\n");
      iResult = 1;
    }
  }
  hpEndStop();
  // A playback stopped by a signal ends there; the host gives the signal's exit status.
  if (iResult == 0 && hp_iStopSignal == 0 && !dp.ReachedEnd()) iResult = 1;  // the reason is printed
  if (iResult == 0) conInfoF("Played the demo %1 to its end.\n", strArg(dop.do_strPlay.c_str(), "q"));
  if (!dhEndSession()) iResult = 1;
  priSetCurrent(nullptr);
  delete ppri;
  if (dp.ni_iState != -1) dp.Close();
  // dp is a local object, so the global pointer to it must be cleared before this function
  // returns.
  netSetCurrent(nullptr);
  wldUnsetProject();
  scc_bAllowCompile = bAllowCompile;
  resFreeUnusedStock();
  return iResult;
}

}  // namespace drovane_host
