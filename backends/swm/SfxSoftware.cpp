// The software-mixing sound back-end: 32 voices over 16-bit PCM (and decoded ADPCM) buffers, mixed into a
// stereo buffer once per frame and, when swm_strWaveFile is set, into a 16-bit stereo WAV file.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "Core/Files.h"
#include "media/SfxBackEnd.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX SWM_VOICES = 32;
constexpr DOUBLE SWM_MAX_FRAME_TIME = 1.0;  // a longer stall is mixed as one second

struct SwmBuffer {
  bool sb_bUsed = false;
  bool sb_bStream = false;
  INDEX sb_ctChannels = 1;
  SLONG sb_slFrequency = 0;
  std::vector<SWORD> sb_aswSamples;  // interleaved; a stream's queued packets
  INDEX sb_ctFramesPerPacket = 0;    // stream only
  INDEX sb_ctPackets = 0;            // stream only: packets the stream holds at most
  INDEX sb_ctFramesConsumed = 0;     // stream only: frames played from the front of the queue
};

struct SwmVoice {
  bool v_bUsed = false;
  ULONG v_ulBuffer = 0;      // handle of the buffer played
  DOUBLE v_dPosition = 0.0;  // in frames of the buffer
  bool v_bLooping = false;
  bool v_bPaused = false;
  bool v_bStarted = false;  // SSF_START has been applied
  bool v_bFinished = false;
  FLOAT v_fGainL = 0.0f, v_fGainR = 0.0f;
  FLOAT v_fPitch = 1.0f;
};

struct SwmState {
  std::vector<SwmBuffer> s_asbBuffers;  // handle n is element n - 1
  SwmVoice s_avVoices[SWM_VOICES];
  std::vector<FLOAT> s_afMix;  // the frame's stereo mix, interleaved
  DOUBLE s_dFrameCarry = 0.0;  // fraction of a sample frame carried to the next frame
  std::chrono::steady_clock::time_point s_tpLast;
  bool s_bHasLast = false;
  FILE* s_pfWave = nullptr;
  ULONG s_ulWaveBytes = 0;
};
SwmState* _pState = nullptr;

SwmBuffer* GetBuffer(ULONG ulHandle) {
  if (_pState == nullptr || ulHandle == 0 || ulHandle > _pState->s_asbBuffers.size()) return nullptr;
  SwmBuffer& b = _pState->s_asbBuffers[ulHandle - 1];
  return b.sb_bUsed ? &b : nullptr;
}

SwmVoice* GetVoice(ULONG ulHandle) {
  if (_pState == nullptr || ulHandle == 0 || ulHandle > ULONG(SWM_VOICES)) return nullptr;
  SwmVoice& v = _pState->s_avVoices[ulHandle - 1];
  return v.v_bUsed ? &v : nullptr;
}

ULONG NewBuffer() {
  for (size_t i = 0; i < _pState->s_asbBuffers.size(); i++) {
    if (!_pState->s_asbBuffers[i].sb_bUsed) return ULONG(i + 1);
  }
  _pState->s_asbBuffers.emplace_back();
  return ULONG(_pState->s_asbBuffers.size());
}

// ---- The WAV file ----

void PutLong(UBYTE* pub, ULONG ul) {
  pub[0] = UBYTE(ul);
  pub[1] = UBYTE(ul >> 8);
  pub[2] = UBYTE(ul >> 16);
  pub[3] = UBYTE(ul >> 24);
}

// The 44-byte header of 16-bit stereo PCM with ulDataBytes of samples.
void MakeWaveHeader(UBYTE aub[44], ULONG ulDataBytes, ULONG ulFrequency) {
  memcpy(aub, "RIFF", 4);
  PutLong(aub + 4, 36 + ulDataBytes);
  memcpy(aub + 8, "WAVEfmt ", 8);
  PutLong(aub + 16, 16);
  aub[20] = 1, aub[21] = 0;  // PCM
  aub[22] = 2, aub[23] = 0;  // channels
  PutLong(aub + 24, ulFrequency);
  PutLong(aub + 28, ulFrequency * 4);
  aub[32] = 4, aub[33] = 0;   // bytes per frame
  aub[34] = 16, aub[35] = 0;  // bits per sample
  memcpy(aub + 36, "data", 4);
  PutLong(aub + 40, ulDataBytes);
}

// The file's host path, refusing anything that is not a soft path inside the application root.
std::string WaveFilePath(const CString& strFile) {
  const std::string str = strFile.c_str();
  bool bBad = str[0] == '$' || str[0] == '/' || str[0] == '\\' || str.find(':') != std::string::npos;
  size_t iStart = 0;
  while (!bBad && iStart <= str.size()) {
    size_t iEnd = str.find_first_of("/\\", iStart);
    if (iEnd == std::string::npos) iEnd = str.size();
    if (str.compare(iStart, iEnd - iStart, "..") == 0) bBad = true;
    iStart = iEnd + 1;
  }
  const std::string strHard = bBad ? std::string() : std::string(filSoftToHardPath(strFile).c_str());
  if (strHard.empty()) {
    throw CSimpleException(
        ("The mixer's WAV file \"" + str + "\" is not a path inside the application root.").c_str());
  }
  return strHard;
}

void CloseWave() {
  if (_pState->s_pfWave == nullptr) return;
  UBYTE aub[44];
  MakeWaveHeader(aub, _pState->s_ulWaveBytes, ULONG(_sfx_iMixingFreq));
  fseek(_pState->s_pfWave, 0, SEEK_SET);
  fwrite(aub, 1, sizeof(aub), _pState->s_pfWave);
  fclose(_pState->s_pfWave);
  _pState->s_pfWave = nullptr;
}

// ---- Slots ----

void SwmShutdown();

void SwmStartup(SLONG slMixingFrequency) {
  if (_pState != nullptr) SwmShutdown();
  _pState = new SwmState;
  if (swm_strWaveFile.c_str()[0] != 0) {
    std::string strPath;
    try {
      strPath = WaveFilePath(swm_strWaveFile);
    } catch (...) {
      delete _pState;
      _pState = nullptr;
      throw;
    }
    filCreateDirectoryPath(swm_strWaveFile);
    _pState->s_pfWave = fopen(strPath.c_str(), "wb");
    if (_pState->s_pfWave == nullptr) {
      delete _pState;
      _pState = nullptr;
      throw CSimpleException(("Cannot write the mixer's WAV file \"" + std::string(swm_strWaveFile.c_str()) +
                              "\": " + strerror(errno))
                                 .c_str());
    }
    UBYTE aub[44];
    MakeWaveHeader(aub, 0, ULONG(slMixingFrequency));
    fwrite(aub, 1, sizeof(aub), _pState->s_pfWave);
  }
  sfx_eCurrentAPI = SFX_API_SWM;
  sfx_ulFlags = 0;  // no environment effects
  sfx_astrAdapters[0] = "Software mixer";
  sfx_ctAdapters = 1;
  sfx_iCurrentAdapter = 0;
  sfx_slMinFrequency = 11025;
  sfx_slMaxFrequency = 44100;
  _sfx_ctMixerVoices = SWM_VOICES;
}

void SwmShutdown() {
  if (_pState != nullptr) {
    CloseWave();
    delete _pState;
    _pState = nullptr;
  }
  sfx_eCurrentAPI = SFX_API_NULL;
  sfx_ctAdapters = 0;
  sfx_iCurrentAdapter = -1;
  sfx_astrAdapters[0] = "";
}

ULONG SwmCreateStaticBuffer(const void* pData, SLONG slSize, SLONG slFrequency, SLONG ctChannels,
                            SfxFormat eFormat) {
  if (_pState == nullptr || (eFormat != SFX_PCM && eFormat != SFX_ADPCM64) ||
      (ctChannels != 1 && ctChannels != 2) || slSize < 0 || slFrequency <= 0 ||
      (pData == nullptr && slSize > 0)) {
    return 0;
  }
  const ULONG ul = NewBuffer();
  SwmBuffer& b = _pState->s_asbBuffers[ul - 1];
  b = SwmBuffer();
  b.sb_bUsed = true;
  b.sb_ctChannels = ctChannels;
  b.sb_slFrequency = slFrequency;
  if (eFormat == SFX_ADPCM64) {
    b.sb_aswSamples.resize(size_t(sfxADPCM64Frames(slSize, ctChannels)) * size_t(ctChannels));
    if (!b.sb_aswSamples.empty()) {
      sfxDecodeADPCM64(static_cast<const UBYTE*>(pData), slSize, ctChannels, b.sb_aswSamples.data());
    }
    return ul;
  }
  const size_t ctFrames = size_t(slSize) / size_t(2 * ctChannels);
  b.sb_aswSamples.resize(ctFrames * size_t(ctChannels));
  if (!b.sb_aswSamples.empty()) memcpy(b.sb_aswSamples.data(), pData, b.sb_aswSamples.size() * 2);
  return ul;
}

ULONG SwmCreateStreamBuffer(SLONG slPacketSize, SLONG ctPackets, SLONG slFrequency, SLONG ctChannels) {
  if (_pState == nullptr || (ctChannels != 1 && ctChannels != 2) || slPacketSize < 2 * ctChannels ||
      ctPackets < 1 || slFrequency <= 0) {
    return 0;
  }
  const ULONG ul = NewBuffer();
  SwmBuffer& b = _pState->s_asbBuffers[ul - 1];
  b = SwmBuffer();
  b.sb_bUsed = true;
  b.sb_bStream = true;
  b.sb_ctChannels = ctChannels;
  b.sb_slFrequency = slFrequency;
  b.sb_ctFramesPerPacket = slPacketSize / (2 * ctChannels);
  b.sb_ctPackets = ctPackets;
  b.sb_aswSamples.reserve(size_t(b.sb_ctFramesPerPacket) * size_t(ctChannels) * size_t(ctPackets + 1));
  return ul;
}

void SwmReleaseBuffer(SoundBuffer& sb) {
  if (SwmBuffer* pb = GetBuffer(sb.sb_ulHandle)) {
    for (SwmVoice& v : _pState->s_avVoices) {
      if (v.v_bUsed && v.v_ulBuffer == sb.sb_ulHandle) v = SwmVoice();
    }
    *pb = SwmBuffer();
  }
  sb.sb_ulHandle = 0;
}

// The stream's packets still queued, the one being played counted whole.
INDEX QueuedPackets(const SwmBuffer& b) {
  const INDEX ctFrames = INDEX(b.sb_aswSamples.size()) / b.sb_ctChannels - b.sb_ctFramesConsumed;
  return (ctFrames + b.sb_ctFramesPerPacket - 1) / b.sb_ctFramesPerPacket;
}

BOOL SwmHasFreePacket(SoundSource& ss) {
  SwmVoice* pv = GetVoice(ss.ssr_ulHandle);
  SwmBuffer* pb = pv != nullptr ? GetBuffer(pv->v_ulBuffer) : nullptr;
  return pb != nullptr && pb->sb_bStream && QueuedPackets(*pb) < pb->sb_ctPackets;
}

BOOL SwmLoadSoundPacket(SoundSource& ss, void* pData) {
  if (!SwmHasFreePacket(ss) || pData == nullptr) return FALSE;
  SwmBuffer& b = *GetBuffer(GetVoice(ss.ssr_ulHandle)->v_ulBuffer);
  // Frames already played go first, so the queue never grows past its packets.
  const size_t ctDrop = size_t(b.sb_ctFramesConsumed) * size_t(b.sb_ctChannels);
  b.sb_aswSamples.erase(b.sb_aswSamples.begin(), b.sb_aswSamples.begin() + ptrdiff_t(ctDrop));
  GetVoice(ss.ssr_ulHandle)->v_dPosition -= b.sb_ctFramesConsumed;
  b.sb_ctFramesConsumed = 0;
  const size_t ctNew = size_t(b.sb_ctFramesPerPacket) * size_t(b.sb_ctChannels);
  const size_t iOld = b.sb_aswSamples.size();
  b.sb_aswSamples.resize(iOld + ctNew);
  memcpy(b.sb_aswSamples.data() + iOld, pData, ctNew * 2);
  return TRUE;
}

BOOL SwmStopSound(SoundSource& ss, BOOL) {
  if (SwmVoice* pv = GetVoice(ss.ssr_ulHandle)) pv->v_bFinished = true;
  return FALSE;  // the layer releases the voice
}

BOOL SwmIsPlaying(SoundSource& ss) {
  SwmVoice* pv = GetVoice(ss.ssr_ulHandle);
  return pv != nullptr && !pv->v_bFinished && !pv->v_bPaused;
}

ULONG SwmCreateSource(SoundBuffer& sb, BOOL) {
  if (GetBuffer(sb.sb_ulHandle) == nullptr) return 0;
  for (INDEX i = 0; i < SWM_VOICES; i++) {
    SwmVoice& v = _pState->s_avVoices[i];
    if (v.v_bUsed) continue;
    v = SwmVoice();
    v.v_bUsed = true;
    v.v_ulBuffer = sb.sb_ulHandle;
    return ULONG(i + 1);
  }
  return 0;
}

void SwmReleaseSource(SoundSource& ss) {
  if (SwmVoice* pv = GetVoice(ss.ssr_ulHandle)) *pv = SwmVoice();
  ss.ssr_ulHandle = 0;
}

// The cone factor: 1 inside the inner cone, the cone volume outside the outer one, linear
// between. The source faces along its own -Z; the listener is at the origin.
FLOAT ConeFactor(const SoundSource& ss) {
  if (!(ss.ssr_fConeVolume < 1.0f) || ss.ssr_slInnerConeAngle >= 360) return 1.0f;
  const Quaternion4f& q = ss.ssr_qvPlacement.q;
  // -Z rotated by q: the negated third column of q's matrix.
  const FLOAT fx = -(2.0f * (q.x * q.z + q.w * q.y));
  const FLOAT fy = -(2.0f * (q.y * q.z - q.w * q.x));
  const FLOAT fz = -(1.0f - 2.0f * (q.x * q.x + q.y * q.y));
  const Vector3f& p = ss.ssr_qvPlacement.v;
  const FLOAT fLen = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  const FLOAT fLenF = std::sqrt(fx * fx + fy * fy + fz * fz);
  if (fLen <= 1e-6f || fLenF <= 1e-6f) return 1.0f;
  const FLOAT fCos = (-p.x * fx - p.y * fy - p.z * fz) / (fLen * fLenF);
  const FLOAT fAngle = 2.0f * std::acos(fCos < -1.0f ? -1.0f : fCos > 1.0f ? 1.0f : fCos) * 57.29578f;
  const FLOAT fInner = FLOAT(ss.ssr_slInnerConeAngle), fOuter = FLOAT(ss.ssr_slOuterConeAngle);
  if (fAngle <= fInner) return 1.0f;
  if (fAngle >= fOuter || fOuter <= fInner) return ss.ssr_fConeVolume;
  return 1.0f + (ss.ssr_fConeVolume - 1.0f) * (fAngle - fInner) / (fOuter - fInner);
}

void SwmUpdateSource(SoundSource& ss) {
  SwmVoice* pv = GetVoice(ss.ssr_ulHandle);
  if (pv == nullptr) return;
  const SwmBuffer* pb = GetBuffer(pv->v_ulBuffer);
  if (pb == nullptr) return;
  if ((ss.ssr_ulFlags & SSF_START) || !pv->v_bStarted) {
    pv->v_dPosition = pb->sb_bStream ? pb->sb_ctFramesConsumed : 0.0;
    pv->v_bStarted = true;
    pv->v_bFinished = false;
  }
  pv->v_bLooping = (ss.ssr_ulFlags & SSF_LOOPING) != 0;
  pv->v_bPaused = (ss.ssr_ulFlags & SSF_PAUSED) != 0;
  pv->v_fPitch = ss.ssr_fPitch > 0.0f && std::isfinite(ss.ssr_fPitch) ? ss.ssr_fPitch : 1.0f;
  FLOAT fGain = ss.ssr_fVolume * ss.ssr_fAttenuation;
  if (!std::isfinite(fGain) || fGain < 0.0f) fGain = 0.0f;
  FLOAT fL = 1.0f, fR = 1.0f;
  if ((ss.ssr_ulFlags & SSF_3D) && pb->sb_ctChannels == 1) {
    fGain *= ConeFactor(ss);
    // Constant power: the angle runs from 0 (all left) to pi/2 (all right) with the sound's
    // sideways share; straight ahead gives both sides 1/sqrt(2).
    const Vector3f& p = ss.ssr_qvPlacement.v;
    const FLOAT fLen = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const FLOAT fSide = fLen > 1e-6f ? p.x / fLen : 0.0f;
    const FLOAT fTheta = (fSide + 1.0f) * 0.785398163f;
    fL = std::cos(fTheta);
    fR = std::sin(fTheta);
  }
  pv->v_fGainL = fGain * fL;
  pv->v_fGainR = fGain * fR;
  ss.ssr_ulFlags &= ~SSF_NEWVOICE;
}

// Adds n frames of a voice from fixed-point position pos (32.32, in frames) with step dStep;
// every frame read and the one after it lie inside the samples. Returns the position after.
template <INDEX CT_CHANNELS>
UQUAD MixRun(const SWORD* asw, FLOAT* af, INDEX n, UQUAD pos, UQUAD step, FLOAT fGainL, FLOAT fGainR) {
  constexpr FLOAT F_FRACTION = 1.0f / 4294967296.0f;
  for (INDEX k = 0; k < n; k++) {
    const size_t i0 = size_t(pos >> 32);
    const FLOAT fT = FLOAT(ULONG(pos)) * F_FRACTION;
    const FLOAT fL0 = asw[i0 * CT_CHANNELS], fL1 = asw[(i0 + 1) * CT_CHANNELS];
    const FLOAT fL = fL0 + (fL1 - fL0) * fT;
    FLOAT fR = fL;
    if constexpr (CT_CHANNELS == 2) {
      const FLOAT fR0 = asw[i0 * 2 + 1], fR1 = asw[i0 * 2 + 3];
      fR = fR0 + (fR1 - fR0) * fT;
    }
    af[k * 2] += fL * fGainL;
    af[k * 2 + 1] += fR * fGainR;
    pos += step;
  }
  return pos;
}

// Mixes ctFrames of one voice into the frame's buffer, resampled linearly by pitch.
void MixVoice(SwmVoice& v, INDEX ctFrames) {
  SwmBuffer* pb = GetBuffer(v.v_ulBuffer);
  if (pb == nullptr || v.v_bPaused || v.v_bFinished || !v.v_bStarted) return;
  const SwmBuffer& b = *pb;
  const INDEX ctCh = b.sb_ctChannels;
  const INDEX ctBufFrames = INDEX(b.sb_aswSamples.size()) / ctCh;
  const DOUBLE dStep = DOUBLE(b.sb_slFrequency) / DOUBLE(_sfx_iMixingFreq) * v.v_fPitch;
  const SWORD* asw = b.sb_aswSamples.data();
  FLOAT* af = _pState->s_afMix.data();
  for (INDEX i = 0; i < ctFrames;) {
    if (b.sb_bStream) {
      if (v.v_dPosition + 1.0 > ctBufFrames) break;  // starved: wait for the next packet
    } else if (v.v_dPosition >= ctBufFrames) {
      if (!v.v_bLooping || ctBufFrames == 0) {
        v.v_bFinished = true;
        break;
      }
      v.v_dPosition = std::fmod(v.v_dPosition, DOUBLE(ctBufFrames));
    }
    // The run of frames whose next sample is still inside the buffer goes through the fast
    // loop; the last frame of the buffer (which blends with the first when looping, or holds)
    // goes one at a time.
    const DOUBLE dSafe = DOUBLE(ctBufFrames - 1);
    if (v.v_dPosition < dSafe && dStep > 0) {
      INDEX n = INDEX(std::ceil((dSafe - v.v_dPosition) / dStep));
      if (n > ctFrames - i) n = ctFrames - i;
      if (n < 1) n = 1;
      // Rounding may put the last frame of the run on the boundary: leave it to the slow path.
      while (n > 0 && v.v_dPosition + DOUBLE(n - 1) * dStep >= dSafe) n--;
      if (n > 0) {
        const UQUAD pos = UQUAD(v.v_dPosition * 4294967296.0);
        const UQUAD step = UQUAD(dStep * 4294967296.0);
        const UQUAD posEnd = ctCh == 2 ? MixRun<2>(asw, af + i * 2, n, pos, step, v.v_fGainL, v.v_fGainR)
                                       : MixRun<1>(asw, af + i * 2, n, pos, step, v.v_fGainL, v.v_fGainR);
        v.v_dPosition = DOUBLE(posEnd) / 4294967296.0;
        i += n;
        continue;
      }
    }
    const INDEX i0 = INDEX(v.v_dPosition);
    const FLOAT fT = FLOAT(v.v_dPosition - i0);
    INDEX i1 = i0 + 1;
    if (i1 >= ctBufFrames) i1 = (!b.sb_bStream && v.v_bLooping) ? 0 : i0;
    const FLOAT fL0 = asw[i0 * ctCh], fL1 = asw[i1 * ctCh];
    const FLOAT fL = fL0 + (fL1 - fL0) * fT;
    FLOAT fR = fL;
    if (ctCh == 2) {
      const FLOAT fR0 = asw[i0 * 2 + 1], fR1 = asw[i1 * 2 + 1];
      fR = fR0 + (fR1 - fR0) * fT;
    }
    af[i * 2] += fL * v.v_fGainL;
    af[i * 2 + 1] += fR * v.v_fGainR;
    v.v_dPosition += dStep;
    i++;
  }
  if (b.sb_bStream) {
    const INDEX iConsumed = INDEX(v.v_dPosition);
    pb->sb_ctFramesConsumed = iConsumed < ctBufFrames ? iConsumed : ctBufFrames;
  }
}

void SwmApplyChanges() {
  if (_pState == nullptr || _sfx_iMixingFreq <= 0) return;
  DOUBLE dSeconds;
  const auto tpNow = std::chrono::steady_clock::now();
  if (swm_fFixedFrameTime > 0.0f && std::isfinite(swm_fFixedFrameTime)) {
    dSeconds = swm_fFixedFrameTime;
  } else {
    dSeconds = _pState->s_bHasLast ? std::chrono::duration<DOUBLE>(tpNow - _pState->s_tpLast).count() : 0.0;
  }
  _pState->s_tpLast = tpNow;
  _pState->s_bHasLast = true;
  if (dSeconds > SWM_MAX_FRAME_TIME) dSeconds = SWM_MAX_FRAME_TIME;
  const DOUBLE dFrames = dSeconds * _sfx_iMixingFreq + _pState->s_dFrameCarry;
  const INDEX ctFrames = INDEX(dFrames);
  _pState->s_dFrameCarry = dFrames - ctFrames;
  if (ctFrames <= 0) return;
  _pState->s_afMix.assign(size_t(ctFrames) * 2, 0.0f);
  for (SwmVoice& v : _pState->s_avVoices) {
    if (v.v_bUsed) MixVoice(v, ctFrames);
  }
  if (_pState->s_pfWave != nullptr) {
    std::vector<UBYTE> aub(size_t(ctFrames) * 4);
    for (size_t i = 0; i < size_t(ctFrames) * 2; i++) {
      FLOAT f = std::nearbyint(_pState->s_afMix[i]);
      f = f < -32768.0f ? -32768.0f : f > 32767.0f ? 32767.0f : f;
      const UWORD uw = UWORD(SWORD(f));
      aub[i * 2] = UBYTE(uw);
      aub[i * 2 + 1] = UBYTE(uw >> 8);
    }
    // A file that cannot grow further (4 GiB of samples) stops taking data.
    if (_pState->s_ulWaveBytes <= 0xFFFFFFD0u - aub.size()) {
      fwrite(aub.data(), 1, aub.size(), _pState->s_pfWave);
      _pState->s_ulWaveBytes += ULONG(aub.size());
    }
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void sfxStartupAPI() {
  _sfxStartup_t = &SwmStartup;
  _sfxShutdown = &SwmShutdown;
  _sfxCreateStaticBuffer = &SwmCreateStaticBuffer;
  _sfxCreateStreamBuffer = &SwmCreateStreamBuffer;
  _sfxReleaseBuffer = &SwmReleaseBuffer;
  _sfxHasFreePacket = &SwmHasFreePacket;
  _sfxLoadSoundPacket = &SwmLoadSoundPacket;
  _sfxStopSound = &SwmStopSound;
  _sfxIsPlaying = &SwmIsPlaying;
  _sfxCreateSource = &SwmCreateSource;
  _sfxReleaseSource = &SwmReleaseSource;
  _sfxUpdateSource = &SwmUpdateSource;
  _sfxApplyChanges = &SwmApplyChanges;
}
