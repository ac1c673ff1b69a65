// A recording sound back-end for tests: a built-in module that logs every slot call and answers
// as the test tells it.
#pragma once

#include <string>
#include <vector>

#include "media/Sound.h"

namespace DrovaneEngine {

struct CSfxRecorder {
  std::vector<std::string> rec_astrLog;  // one line per slot call: "CreateSource 2 voice 0" ...
  BOOL rec_bNoFreeVoice = FALSE;         // _sfxCreateSource answers 0
  BOOL rec_bStopKeeps = FALSE;           // _sfxStopSound answers nonzero (the voice is kept)
  BOOL rec_bStillPlaying = FALSE;        // _sfxIsPlaying answers nonzero
  BOOL rec_bFreePacket = TRUE;           // _sfxHasFreePacket's answer
  BOOL rec_bFailStartup = FALSE;         // _sfxStartup_t throws
  BOOL rec_bFailBuffers = FALSE;         // buffer creation answers 0
  BOOL rec_bLeaveApplyEmpty = FALSE;     // sfxStartupAPI leaves _sfxApplyChanges empty
  ULONG rec_ulNextHandle = 1;
  INDEX rec_ctUpdates = 0;                          // _sfxUpdateSource calls
  INDEX rec_ctCreates = 0;                          // voices made
  INDEX rec_ctReleases = 0;                         // voices released
  INDEX rec_ctApplies = 0;                          // _sfxApplyChanges calls
  std::vector<SoundSource> rec_assUpdated;          // copies of the records given to _sfxUpdateSource
  std::vector<std::vector<UBYTE>> rec_aaubPackets;  // copies of the stream packets loaded

  void Clear() { *this = CSfxRecorder(); }
  // The number of log lines that start with the text.
  INDEX Count(const char* strPrefix) const;
};

extern CSfxRecorder _sfx_rec;

// Registers the recorder under the module file of eAPI (the layer then opens it by that name);
// UninstallSfxRecorder removes the registration.
void InstallSfxRecorder(SfxAPI eAPI = SFX_API_OAL);
void UninstallSfxRecorder(SfxAPI eAPI = SFX_API_OAL);

}  // namespace DrovaneEngine
