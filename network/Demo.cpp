// The demo recorder.
#include "network/Demo.h"

#include <algorithm>
#include <memory>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Reset.h"
#include "Core/Translate.h"
#include "network/ClientInterface.h"
#include "network/NetworkDeclarationUnits.h"
#include "network/NetworkInterface.h"
#include "network/WorldNetworkHooks_local.h"
#include "world/entities/NetworkHooks.h"
#include "world/simulation/Simulation.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

struct CRecorder {
  INDEX rec_iKind = 0;
  std::unique_ptr<CStream> rec_pstrm;
  CString rec_strFile;
  Time rec_tmBlock{0};
  BOOL rec_bBlockOpen = FALSE;
  Time rec_tmStart{0};
  Time rec_tmStartSimulation{0};  // the simulation time the recording began at
  void (*rec_pfnObserver)(const CNetworkMessage* pnm) = nullptr;
  INDEX rec_ctBlocks = 0;
};
CRecorder _rec;

void ResetRecorder() {
  if (_rec.rec_pstrm != nullptr) _rec.rec_pstrm->Close();
  _rec.rec_pstrm.reset();
  _rec.rec_iKind = 0;
  _rec.rec_strFile = "";
  _rec.rec_tmBlock = Time{0};
  _rec.rec_bBlockOpen = FALSE;
  _rec.rec_tmStart = Time{0};
  _rec.rec_tmStartSimulation = Time{0};
  _rec.rec_pfnObserver = nullptr;
  _rec.rec_ctBlocks = 0;
}
CResetHook _rhRecorder(&ResetRecorder);

void WriteTime_t(CStream& strm, Time tm) { strm.Write_t(SQUAD(tm.value)); }

// The recording side's client index: its own on a remote peer, 16 on a host.
ULONG RecordingClientIndex() {
  if (netIsRemote()) {
    CClientInterface* pci = cliGetCurrent();
    if (pci != nullptr && pci->ci_iClient >= 0) return ULONG(pci->ci_iClient);
  }
  return 16;
}

}  // namespace

void demSetRecordObserver(void (*pfnObserver)(const CNetworkMessage* pnm)) {
  _rec.rec_pfnObserver = pfnObserver;
}

INDEX demGetBlockCount() { return _rec.rec_ctBlocks; }
Time demGetBlockTime() { return _rec.rec_tmBlock; }

INDEX demGetRecorderKind() { return _rec.rec_iKind; }
void demSetRecorderKind(INDEX iKind) { _rec.rec_iKind = iKind; }
BOOL NetForWorld::demIsRecordingDemo() { return _rec.rec_iKind != 0; }

CString demMakeDemoFileName_t() {
  if (!filCreateDirectoryPath(DEM_FOLDER)) {
    ThrowF_t("%1", strTranslate("ZIZADemoPlayback.CannotCreateFolder=Cannot create folder for demos.\n"));
  }
  const CString strBase = strPrintF("%1Demo", DEM_FOLDER);
  for (INDEX i = 0; i <= 9999; i++) {
    const CString strName = strPrintF("%1_%2.dem", strBase, strArg(i, "04"));
    if (!filExistsOnDisk(strName.c_str())) return strName;
  }
  // Taking the last name anyway would overwrite a demo the player kept.
  ThrowF_t(
      "Cannot start demo recording - every demo file name from Demo_0000.dem to Demo_9999.dem is taken.");
}

void demStartDemoRecording(const CString& strDemoFilename) {
  if (_rec.rec_iKind != 0) {
    conErrorF(
        strTranslate("ZIZADemoPlayback.CannotStartDemo=Can't start demo recording - already in progress."));
    return;
  }
  // Without a world there is no game to record: no file is made (a header alone would only
  // stand in the demo folder as an empty demo).
  if (wldGetCurrent() == nullptr) {
    conErrorF("Can't start demo recording - no game is running.\n");
    return;
  }
  try {
    CString strFile = strDemoFilename;
    if (strFile == "") strFile = demMakeDemoFileName_t();
    // A file left open by a recording whose role never took it over ends here.
    if (_rec.rec_pstrm != nullptr) _rec.rec_pstrm->Close();
    _rec.rec_pstrm.reset(CStream::CreateFileStream_t(strFile.c_str(), "w"));
    CStream& strm = *_rec.rec_pstrm;
    strm.WriteID_t("DMST");
    strm.WriteID_t("AVTR");
    strm.Write_t(RecordingClientIndex());
    strm.WriteID_t("TIME");
    _rec.rec_tmBlock = simNow();
    _rec.rec_tmStartSimulation = _rec.rec_tmBlock;
    WriteTime_t(strm, _rec.rec_tmBlock);
    _rec.rec_bBlockOpen = FALSE;
    _rec.rec_strFile = strFile;
    conLogF(strTranslate("ZIZADemoPlayback.StartedRecording=Started recording demo to file: %1.\n"),
            strArg(strFile, "q"));
    _rec.rec_tmStart = timUptimeNow();
    netStartDemoRecording();
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    if (_rec.rec_iKind == 0 && _rec.rec_pstrm != nullptr) {
      // Nothing records into it: the file is not left half-open.
      _rec.rec_pstrm->Close();
      _rec.rec_pstrm.reset();
    }
  }
}

void demStopDemoRecording() {
  // Roles call this whenever they close; only a role that records has anything to stop.
  if (_rec.rec_iKind != 0) netStopDemoRecording();
  _rec.rec_iKind = 0;
  if (_rec.rec_pstrm == nullptr) return;
  try {
    _rec.rec_pstrm->WriteID_t("DMEN");
    _rec.rec_pstrm->Close_t();
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
  _rec.rec_pstrm.reset();
  // The duration is the recording's own, in simulation time from its start to its last block:
  // a host that steps faster or slower than real time (a headless playback, a fixed step) still
  // reports how long the demo plays.
  const DOUBLE dSeconds = std::max((_rec.rec_tmBlock - _rec.rec_tmStartSimulation).GetSecondsD(), 0.0);
  conLogF(strTranslate("ZIZADemoPlayback.DemoRecordingStopped=Demo recording stopped. Demo duration: %1s.\n"),
          strArg(dSeconds, ".2"));
}

void NetForWorld::demSetRecordingTime(Time tmNow) {
  _rec.rec_tmBlock = tmNow;
  _rec.rec_bBlockOpen = FALSE;
}

void demRecordMessage(const CNetworkMessage* pnm) {
  if (pnm == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (_rec.rec_pfnObserver != nullptr && _rec.rec_iKind != 0) _rec.rec_pfnObserver(pnm);
  if (_rec.rec_pstrm == nullptr || _rec.rec_iKind == 0) return;
  try {
    CStream& strm = *_rec.rec_pstrm;
    if (!_rec.rec_bBlockOpen) {
      strm.WriteID_t("TIME");
      WriteTime_t(strm, _rec.rec_tmBlock);
      strm.WriteID_t("MSGS");
      _rec.rec_bBlockOpen = TRUE;
      _rec.rec_ctBlocks++;
    }
    pnm->PackToStream_t(strm);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
}

// The demo's setting and script functions are declared with the network settings, in their
// order; the recorder declares nothing else.
void mdDeclareDemo() {}

}  // namespace DrovaneEngine
