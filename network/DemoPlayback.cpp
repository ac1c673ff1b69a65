// Demo playback.
#include "network/DemoPlayback.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Translate.h"
#include "network/Demo.h"
#include "network/Neighbours.h"
#include "network/WorldNetworkHooks_local.h"
#include "world/entities/NetworkHooks.h"
#include "world/simulation/Project.h"
#include "world/simulation/Simulation.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

Time ReadTime_t(CStream& strm) {
  SQUAD sq;
  strm.Read_t(sq);
  return Time{sq};
}

void TellHostFinished() { priSendMessage(PRI_MSG_DEMO_PLAYBACK_FINISHED, nullptr); }

}  // namespace

CDemoPlaybackInterface::CDemoPlaybackInterface() = default;

CDemoPlaybackInterface::~CDemoPlaybackInterface() {
  if (ni_iState != -1 || dp_pstrm != nullptr) Close();
}

void CDemoPlaybackInterface::Close() {
  if (demIsRecordingDemo()) demStopDemoRecording();
  ni_iState = -1;
  if (dp_pstrm != nullptr) dp_pstrm->Close();
  dp_pstrm.reset();
  CClientInterface::Close();
}

void CDemoPlaybackInterface::SendMessageA(CNetworkMessage&) {
  // Scripts of a played demo send nothing: there is nobody to hear it.
  corLogGuardBreach();
}

BOOL CDemoPlaybackInterface::Connect(BOOL, BOOL) {
  corLogGuardBreach();
  return FALSE;
}

void CDemoPlaybackInterface::Finish() {
  if (dp_bFinished) return;
  dp_bFinished = TRUE;
  Close();
  TellHostFinished();
}

void CDemoPlaybackInterface::OpenDemoFile(const char* strFile) {
  ci_iClient = 17;
  ci_astrModules.PopAll();
  ClearRemapTable();
  ci_mServer.clear();
  ci_mClient.clear();
  ni_iState = -1;
  dp_bBlockStartExpected = TRUE;
  dp_bFinished = FALSE;
  dp_bReachedEnd = FALSE;
  dp_ctBlocksCompleted = 0;
  dp_pstrm.reset();
  try {
    std::unique_ptr<CStream> pstrm(CStream::CreateFileStream_t(strFile, "r"));
    pstrm->ExpectID_t("DMST");
    pstrm->ExpectID_t("AVTR");
    ULONG ulClient;
    pstrm->Read_t(ulClient);
    // The index becomes the client's own; one no server hands out is a damaged file.
    if (ulClient > DEM_MAX_CLIENT_INDEX) {
      pstrm->Throw_t(
          strPrintF("The demo names client %1; a demo's client index lies from 0 to 128.", ulClient).c_str());
    }
    pstrm->ExpectID_t("TIME");
    dp_tmBlock = ReadTime_t(*pstrm);
    ci_iClient = INDEX(ulClient);
    dp_pstrm = std::move(pstrm);
    simSetNow(dp_tmBlock);
    ni_iState = 1;
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    ni_iState = -1;
  }
}

void CDemoPlaybackInterface::ReadTimeStamp_t() {
  dp_pstrm->ExpectID_t("TIME");
  const Time tmBlock = ReadTime_t(*dp_pstrm);
  SQUAD sqGap = 0;
  if (__builtin_sub_overflow(tmBlock.value, dp_tmBlock.value, &sqGap) ||
      sqGap > Time::FromSecondsD(DEM_MAX_BLOCK_GAP_SECONDS).value) {
    dp_pstrm->Throw_t(strPrintF("A block of the demo lies %1 seconds after the one before it; the file is damaged.",
                                SQUAD(tmBlock.GetSecondsD() - dp_tmBlock.GetSecondsD()))
                          .c_str());
  }
  dp_tmBlock = tmBlock;
}

void CDemoPlaybackInterface::ProcessMessageBlock_t() {
  CStream& strm = *dp_pstrm;
  if (dp_bBlockStartExpected) strm.ExpectID_t("MSGS");
  for (;;) {
    const CChunkID cid = strm.PeekID_t();
    if (cid == "TIME" || cid == "DMEN") break;
    UBYTE ubType = 0;
    if (strm.Peek_t(&ubType, 1) != 1) strm.Throw_t("Unexpected end of file.");
    if (ubType == 0 || ubType >= 20) ThrowF_t("Invalid message type in the demo stream.");
    CNetworkMessage* pnm = netCreateMessage(ENetworkMessageType(ubType));
    if (pnm == nullptr) {
      conErrorF(strTranslate("ZIZAClient.UnknownMessage01=Received a network message of an unknown type.\n"));
      // The message's length is unknown, so the rest of the file cannot be read.
      ThrowF_t("Invalid message type in the demo stream.");
    }
    try {
      pnm->UnpackFromStream_t(strm);
    } catch (...) {
      delete pnm;
      throw;
    }
    if (demIsRecordingDemo()) demRecordMessage(pnm);
    const BOOL bDisconnect = pnm->nm_eType == NMT_DISCONNECT;
    const BOOL bGoOn = ProcessMessage(pnm);
    if (!pnm->nm_bDelayed) delete pnm;
    if (ni_iState == -1) {
      // A recorded disconnect is where the recorded session ended (its server let the recording
      // side go): the demo has been played to its end. Anything else that closed the client
      // (a failed world change) is not.
      if (bDisconnect) {
        dp_bReachedEnd = TRUE;
        dp_ctBlocksCompleted++;
        dp_tmLastCompleted = dp_tmBlock;
      }
      return;
    }
    if (!bGoOn) {
      dp_bBlockStartExpected = FALSE;
      return;
    }
  }
  dp_bBlockStartExpected = TRUE;
  dp_ctBlocksCompleted++;
  dp_tmLastCompleted = dp_tmBlock;
}

void CDemoPlaybackInterface::Step() {
  if (ni_iState == -1 || dp_pstrm == nullptr) return;
  if (ni_iState == 4) {
    if (wldGetCurrent() == nullptr) {
      // Still loading, or the recorded world did not load: then nothing can be played.
      if (simIsLoading()) return;
      conErrorF("The demo's world %1 failed to load.\n", strArg(ci_strWorldName, "q"));
      Finish();
      return;
    }
    simSetNow(dp_tmBlock);
    ni_iState = 5;
  }
  try {
    for (;;) {
      if (simNow() < dp_tmBlock) return;
      if (dp_bBlockStartExpected) {
        const CChunkID cid = dp_pstrm->PeekID_t();
        if (cid == "TIME") {
          ReadTimeStamp_t();
          continue;
        }
        if (cid == "DMEN") {
          dp_bReachedEnd = TRUE;
          simStop();
          Finish();
          return;
        }
        if (cid != "MSGS") {
          conErrorF("Unexpected chunk ID (%1) encountered in the demo file.\n", strArg(cid.ToString(), "q"));
          Finish();
          return;
        }
      }
      ProcessMessageBlock_t();
      if (ni_iState == -1) {
        Finish();
        return;
      }
      if (!dp_bBlockStartExpected) return;
      // The end is taken in the next frame: this frame's world still shows the last block.
      if (dp_pstrm->PeekID_t() == "DMEN") return;
    }
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    // A damaged demo cannot go on: closing it stops the report from coming every frame.
    Finish();
  }
}

// The simulation opens the demo of the current playback role.
void NetForWorld::netOpenDemoFile(const char* strFile) {
  CDemoPlaybackInterface* pdp = dynamic_cast<CDemoPlaybackInterface*>(netGetCurrent());
  if (pdp != nullptr) {
    pdp->OpenDemoFile(strFile);
    return;
  }
  if (netRoleStandIns().rs_pfnOpenDemoFile != nullptr) netRoleStandIns().rs_pfnOpenDemoFile(strFile);
}

}  // namespace DrovaneEngine
