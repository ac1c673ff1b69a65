// Demo playback: a client whose messages come from a demo file instead of the wire. Blocks are
// applied when the simulation, stepped by the host as in any game, reaches their time stamps.
#pragma once

#include <memory>

#include "Core/Stream.h"
#include "network/ClientInterface.h"

namespace DrovaneEngine {

class CDemoPlaybackInterface : public CClientInterface {
 public:
  std::unique_ptr<CStream> dp_pstrm;
  Time dp_tmBlock{0};
  BOOL dp_bBlockStartExpected = TRUE;  // the next item in the file is a chunk id

  CDemoPlaybackInterface();
  ~CDemoPlaybackInterface() override;

  void Close() override;
  BOOL IsClient() override { return FALSE; }
  BOOL IsDemoPlayback() override { return TRUE; }
  BOOL CanRecordDemo() override { return TRUE; }
  void SendMessageA(CNetworkMessage& nm) override;
  void Step() override;
  BOOL Connect(BOOL bPrivate, BOOL bObserver) override;
  BOOL HasTimedOut() override { return FALSE; }
  // A demo follows the recording's own pace: recorded session parameters change nothing.
  void SetSessionParams(CNMSessionParams*) override {}

  // Opens a demo and reads its header; a failure is printed and leaves the state at -1.
  void OpenDemoFile(const char* strFile);
  void ReadTimeStamp_t();
  void ProcessMessageBlock_t();
  // TRUE once the playback ended (the file's end, an error) and the host has been told.
  BOOL HasFinished() const { return dp_bFinished; }
  // TRUE when the playback finished where the recording did: the file's end ("DMEN"), or a
  // recorded disconnect; not at an error.
  BOOL ReachedEnd() const { return dp_bReachedEnd; }
  // Blocks applied whole since the file opened, and the stamp of the last one.
  INDEX dp_ctBlocksCompleted = 0;
  Time dp_tmLastCompleted{0};

 private:
  BOOL dp_bFinished = FALSE;
  BOOL dp_bReachedEnd = FALSE;
  // Ends the playback: the interface closes and the host hears it once.
  void Finish();
};

}  // namespace DrovaneEngine
