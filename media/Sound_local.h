// The sound layer's internal state and helpers, shared by its source files.
#pragma once

#include "media/Sound.h"

namespace DrovaneEngine {

// The layer's per-process state besides the exported tables.
struct CSfxLayerState {
  Time* ls_ptmClock = nullptr;  // the current clock; not owned
  SfxEnvironment ls_aeEnvRequests[4] = {};
  FLOAT ls_afEnvIntensities[4] = {};
  INDEX ls_ctEnvRequests = 0;
  BOOL ls_bUnderwaterRequested = FALSE;  // this frame
  BOOL ls_bUnderwaterLastFrame = FALSE;
  FLOAT ls_fLastMasterVolume = -1.0f;  // -1 so that the first frame counts as a change
};
extern CSfxLayerState _sfx_ls;

// Clamps to lo..hi; NaN (a setting typed as "nan") gives lo.
template <class T>
T sfxClamp(T v, T lo, T hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

void sfxInstallNullSlots();
BOOL sfxIsValidBuffer(SLONG id);
BOOL sfxIsValidSource(SLONG iSource);
void sfxTrimBuffers();
void sfxTrimSources();
void sfxClampStreamSettings();
void sfxClampVolumeSettings();
SLONG sfxCreateStreamBuffer(SLONG slFrequency, SLONG ctChannels);
void sfxPrintInfo(BOOL bShort);

}  // namespace DrovaneEngine
