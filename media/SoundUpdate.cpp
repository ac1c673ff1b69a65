// The sound layer's per-frame pass: finished sources, attenuation, the sort and voice assignment.
#include <cmath>

#include "Core/Containers.h"
#include "Core/Profile.h"
#include "media/Sound_local.h"

namespace DrovaneEngine {

namespace {
// ssr_fAttenuation already contains the master volume once sfxApplyChanges has run its attenuation
// step, so the volume is not multiplied in again here.
FLOAT Gain(const SoundSource& ss) { return ss.ssr_fAttenuation * ss.ssr_fVolume; }
// Buffer numbers start at 1 and 0 means unbound, hence the - 1. The validity test has to come
// first because it guards the array access.
BOOL IsStereo(const SoundSource& ss) {
  return sfxIsValidBuffer(ss.ssr_iBuffer) &&
         (_sfx_asbSoundBuffers[ss.ssr_iBuffer - 1].sb_ulFlags & SBF_STEREO);
}
BOOL IsStream(const SoundSource& ss) {
  return sfxIsValidBuffer(ss.ssr_iBuffer) && _sfx_asbSoundBuffers[ss.ssr_iBuffer - 1].sb_ctPackets > 1;
}
}  // namespace

// The sorted array holds pointers, so each argument is a pointer to a pointer. A negative result
// puts a first: bound before unbound, playing before stopped, streams before one-packet sounds,
// non-spatial before spatial, then the louder one. The voice loop of sfxApplyChanges relies on
// unbound sources coming last.
int sfxCompareSources(const void* p0, const void* p1) {
  const SoundSource& a = **static_cast<SoundSource* const*>(p0);
  const SoundSource& b = **static_cast<SoundSource* const*>(p1);
  const int iBoundA = a.ssr_iBuffer != 0, iBoundB = b.ssr_iBuffer != 0;
  if (iBoundA != iBoundB) return iBoundB - iBoundA;
  const int iPlayA = (a.ssr_ulFlags & SSF_PLAYING) != 0, iPlayB = (b.ssr_ulFlags & SSF_PLAYING) != 0;
  if (iPlayA != iPlayB) return iPlayB - iPlayA;
  const int iStreamA = IsStream(a), iStreamB = IsStream(b);
  if (iStreamA != iStreamB) return iStreamB - iStreamA;
  // A stereo source counts as non-spatial even with SSF_3D set, so it sorts ahead of the mono 3D
  // sources.
  const int iSpatialA = (a.ssr_ulFlags & SSF_3D) && !IsStereo(a);
  const int iSpatialB = (b.ssr_ulFlags & SSF_3D) && !IsStereo(b);
  if (iSpatialA != iSpatialB) return iSpatialA - iSpatialB;
  // The sign of the difference: gains lie mostly below 1, where an integer difference is 0.
  const FLOAT fA = Gain(a), fB = Gain(b);
  // With gains 0.75 for a and 0.5 for b this is 0 - 1 = -1, so the louder a goes first.
  return (fB > fA) - (fB < fA);
}

// The order of the steps matters: attenuation must be known before the sort, which compares gains,
// and the sort must precede the voice loop, which hands out voices from the front until the limit
// is reached.
void sfxApplyChanges() {
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) prfStartProfile("sfxApplyChanges()");

  // 1. Settings.
  sfxClampVolumeSettings();
  sfx_fAttenuationByVoice = sfxClamp(sfx_fAttenuationByVoice, 0.1f, 1.0f);

  // 2. Environment: the strongest request of the frame, the first one on a tie. An undefined
  // request asks for no environment and never wins.
  if (sfx_ulFlags & 2) {
    // Starting at 0 with a strict comparison means a request of intensity 0 never wins, and of
    // 0.4, 0.7, 0.7 the second is taken. If none wins, _sfx_eEnvType keeps its value from before.
    FLOAT fBest = 0.0f;
    for (INDEX i = 0; i < _sfx_ls.ls_ctEnvRequests; i++) {
      if (_sfx_ls.ls_aeEnvRequests[i] < SFX_MIN_ENVFX || _sfx_ls.ls_aeEnvRequests[i] > SFX_MAX_ENVFX)
        continue;
      if (_sfx_ls.ls_afEnvIntensities[i] > fBest) {
        fBest = _sfx_ls.ls_afEnvIntensities[i];
        _sfx_eEnvType = _sfx_ls.ls_aeEnvRequests[i];
      }
    }
  }
  // The underwater request lasts one frame: it is compared with the last frame's, remembered and
  // cleared, so it must be made again each frame to stay in force.
  const BOOL bUnderwaterChanged = _sfx_ls.ls_bUnderwaterRequested != _sfx_ls.ls_bUnderwaterLastFrame;
  _sfx_ls.ls_bUnderwaterLastFrame = _sfx_ls.ls_bUnderwaterRequested;
  _sfx_ls.ls_bUnderwaterRequested = FALSE;
  _sfx_ls.ls_ctEnvRequests = 0;

  // 3. Master volume.
  const BOOL bMasterChanged = sfx_fMasterVolume != _sfx_ls.ls_fLastMasterVolume;
  _sfx_ls.ls_fLastMasterVolume = sfx_fMasterVolume;
  const INDEX ctBuffers = _sfx_asbSoundBuffers.Count();

  // 4. Finished sources.
  if (bProfile) prfStartProfile("StopSounds");
  INDEX ctStopped = 0;
  for (INDEX i = 0; i < _sfx_assSoundSources.Count(); i++) {
    SoundSource& ss = _sfx_assSoundSources[i];
    if (ss.ssr_iBuffer == 0) continue;
    if (!sfxIsValidBuffer(ss.ssr_iBuffer)) {
      ss.ssr_iBuffer = 0;  // cannot happen through the layer's own calls
      continue;
    }
    SoundBuffer& sb = _sfx_asbSoundBuffers[ss.ssr_iBuffer - 1];
    // Reset for every buffer that has a bound source, because the voice loop below adds up the
    // gains of its audible sources here, starting from 0.
    sb.sb_fAudibleGain = 0.0f;
    if (!(ss.ssr_ulFlags & SSF_PLAYING)) {
      if (ss.ssr_ulHandle != 0 && !_sfxIsPlaying(ss)) {
        _sfxReleaseSource(ss);
        ss.ssr_ulHandle = 0;
        ctStopped++;
      }
      // A voice the back-end still sounds keeps its slot bound until it falls silent: an
      // unbound slot would be taken over with the voice still in it, and the voice lost.
      if (!(ss.ssr_ulFlags & SSF_HOLD) && ss.ssr_ulHandle == 0) ss.ssr_iBuffer = 0;
    } else if (!(ss.ssr_ulFlags & SSF_LOOPING) && ss.ssr_ptmTimer != nullptr) {
      // The division by 2^32 brings the clock difference into the unit of sb_fLength. With pitch 2
      // and a difference of 3 * 2^32, dT is 5.9: a sound of length 5 is over, one of length 6 is
      // not yet.
      const DOUBLE dT =
          DOUBLE(ss.ssr_fPitch) * (ss.ssr_ptmTimer->value - ss.ssr_tmStarted.value) / 4294967296.0 - 0.1;
      if (dT > sb.sb_fLength && (ss.ssr_ulHandle == 0 || !_sfxIsPlaying(ss))) {
        // Only the flag is cleared here. The source stays bound for this pass, and the branch
        // above lets go of its voice and slot in a later one.
        ss.ssr_ulFlags &= ~SSF_PLAYING;
        ctStopped++;
      }
    }
  }
  if (bProfile) {
    prfIncCounter(FLOAT(ctStopped), nullptr, 0);
    prfStopProfile();
  }
  // Must run before ctSources is read and before the sorted view takes the addresses of the
  // elements.
  sfxTrimSources();

  // 5. Attenuation by distance, linear from the hot-spot to the fall-off.
  const INDEX ctSources = _sfx_assSoundSources.Count();
  for (INDEX i = 0; i < ctSources; i++) {
    SoundSource& ss = _sfx_assSoundSources[i];
    // The sources skipped below, such as stopped, non-3D or unattenuated ones, keep the full
    // master volume.
    ss.ssr_fAttenuation = sfx_fMasterVolume;
    if (ss.ssr_iBuffer == 0 || !(ss.ssr_ulFlags & SSF_PLAYING) || ss.ssr_ptmTimer != _sfx_ls.ls_ptmClock ||
        ss.ssr_fVolume == 0.0f || !(ss.ssr_ulFlags & SSF_3D) || (ss.ssr_ulFlags & SSF_NOATTENUATION)) {
      continue;
    }
    const Vector3f& v = ss.ssr_qvPlacement.v;
    const FLOAT fD2 = v.x * v.x + v.y * v.y + v.z * v.z;
    // The root is taken only between the two radii, where the divisor is also positive. With a
    // hot-spot of 10, a fall-off of 50 and a distance of 30, the factor is 1 - 20 / 40 = 0.5.
    if (fD2 >= ss.ssr_fFallOff * ss.ssr_fFallOff) {
      ss.ssr_fAttenuation = 0.0f;
    } else if (fD2 > ss.ssr_fHotSpot * ss.ssr_fHotSpot) {
      const FLOAT fD = std::sqrt(fD2);
      ss.ssr_fAttenuation =
          sfx_fMasterVolume * (1.0f - (fD - ss.ssr_fHotSpot) / (ss.ssr_fFallOff - ss.ssr_fHotSpot));
    }
  }

  // 6. The sorted view; its storage stays between frames.
  _sfx_cssSorted.PopAll();
  for (INDEX i = 0; i < ctSources; i++) _sfx_cssSorted.Add(&_sfx_assSoundSources[i]);
  if (ctSources > 1) srtQuickSort(&_sfx_cssSorted[0], ctSources, sizeof(SoundSource*), &sfxCompareSources);

  // 7. Voices for the loudest.
  if (bProfile) prfStartProfile("UpdateSources");
  INDEX ctHearable = 0, ctPlaying = 0, ctWalked = 0;
  for (INDEX i = 0; i < ctSources; i++) {
    SoundSource& ss = *_sfx_cssSorted[i];
    if (ss.ssr_iBuffer == 0) break;
    ctWalked++;
    // Both flags are set before the voice limit is tested, so that a source left without a voice
    // this frame still carries the change.
    if (bMasterChanged) ss.ssr_ulFlags |= SSF_CHANGED_VOLUME;
    if (bUnderwaterChanged) ss.ssr_ulFlags |= SSF_CHANGED_UNDERWATER;
    // Once the limit is reached, the remaining, lower-ranked sources lose their voices.
    // SSF_PLAYING stays set, so they can get one again in a later frame.
    if (ctHearable >= sfx_iMaxActiveSounds) {
      if (ss.ssr_ulHandle != 0) {
        _sfxReleaseSource(ss);
        ss.ssr_ulHandle = 0;
      }
      continue;
    }
    if (ss.ssr_ulFlags & SSF_PLAYING) ctPlaying++;
    SoundBuffer& sb = _sfx_asbSoundBuffers[ss.ssr_iBuffer - 1];
    const FLOAT fGain = Gain(ss);
    // Limits the summed gain of one buffer. With a limit of 2 and gains 0.9, 0.8 and 0.5, the
    // third would make 2.2 and is refused; its gain is not added, so a later one of 0.2 still fits
    // with 1.9.
    const FLOAT fSum = fGain + sb.sb_fAudibleGain;
    if (fGain < 0.001f || fSum > FLOAT(sfx_iMaxActiveSameSounds)) {
      if (ss.ssr_ulHandle != 0 && !_sfxStopSound(ss, FALSE)) {
        _sfxReleaseSource(ss);
        ss.ssr_ulHandle = 0;
      }
      continue;
    }
    // A restarted one-packet sound drops its old voice, and the zero handle sends it to the branch
    // below that creates a new one. Streams keep their voice.
    if (ss.ssr_ulHandle != 0 && (ss.ssr_ulFlags & SSF_START) && sb.sb_ctPackets == 1) {
      _sfxReleaseSource(ss);
      ss.ssr_ulHandle = 0;
    }
    if (ss.ssr_ulHandle != 0) {
      sb.sb_fAudibleGain = fSum;
      _sfxUpdateSource(ss);
      ctHearable++;
    } else if ((ss.ssr_ulFlags & SSF_PLAYING) && ss.ssr_ptmTimer == _sfx_ls.ls_ptmClock) {
      ss.ssr_ulHandle = _sfxCreateSource(sb, ss.ssr_ulFlags & SSF_VOICE);
      ss.ssr_aulBackEnd[0] = ss.ssr_aulBackEnd[1] = 0;
      // A failed creation is neither counted nor added to the buffer's gain, so it uses up nothing
      // of either limit.
      if (ss.ssr_ulHandle != 0) {
        ss.ssr_ulFlags |= SSF_NEWVOICE;
        sb.sb_fAudibleGain = fSum;
        _sfxUpdateSource(ss);
        ctHearable++;
      }
    }
  }
  if (bProfile) {
    prfStopProfile();
    prfIncCounter(FLOAT(ctWalked), "total:active sounds", ctBuffers);
    prfIncCounter(FLOAT(ctHearable), "playing:hearable sounds", ctPlaying);
  }

  // 9. The back-end commits the frame.
  _sfxApplyChanges();
  if (bProfile) prfStopProfile();
}

}  // namespace DrovaneEngine
