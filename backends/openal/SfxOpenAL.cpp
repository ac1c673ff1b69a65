// The OpenAL sound back-end over openal-soft: the devices are the adapters, one context mixes
// at the layer's frequency, sources sit relative to the listener with no distance model of
// their own (the layer has applied distance), streams queue one AL buffer per packet, and with
// ALC_EXT_EFX one reverb follows the environment and a low-pass filter plays under water.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "media/SfxBackEnd.h"

using namespace DrovaneEngine;

namespace {

// Backs the sound layer's function pointers with OpenAL calls that all work on one heap-allocated
// state. sfxStartupAPI only installs the pointers; OalStartup then builds the state, device,
// context and effects, and OalShutdown takes them down in reverse. Sound data enters through a
// static or a stream buffer, OalCreateSource ties a voice to that buffer, and OalUpdateSource
// passes on changed settings and starts or pauses the voice, while streams are fed by
// OalLoadSoundPacket. Buffers and voices are named by slot number plus one, so 0 means none, and a
// call with a dead handle does nothing or returns a failure value.
constexpr INDEX OAL_MAX_VOICES = 64;

// One record serves both kinds: a static buffer uses b_uiStatic alone, a stream uses the packet
// size and the two lists. A default-constructed record is a free slot.
struct OalBuffer {
  bool b_bUsed = false;
  bool b_bStream = false;
  ALenum b_eFormat = AL_FORMAT_MONO16;
  SLONG b_slFrequency = 0;
  SLONG b_ctChannels = 1;
  ALuint b_uiStatic = 0;          // static: the AL buffer
  SLONG b_slPacketSize = 0;       // stream only
  std::vector<ALuint> b_auiFree;  // stream: AL buffers not queued
  std::vector<ALuint> b_auiAll;   // stream: every AL buffer of the stream
};

// The buffer is kept as a handle, not a pointer, because s_abBuffers may move its elements when it
// grows.
struct OalVoice {
  bool v_bUsed = false;
  ALuint v_uiSource = 0;
  ULONG v_ulBuffer = 0;  // handle of the buffer played
  // Set by the first OalUpdateSource, even when the voice starts paused or its queue is still
  // empty.
  bool v_bStarted = false;
  // The pause state last acted on; OalUpdateSource compares it with SSF_PAUSED to find a change.
  bool v_bPaused = false;
};

// The EFX entry points, found at start-up when the device has the extension.
struct OalEfx {
  LPALGENEFFECTS pGenEffects = nullptr;
  LPALDELETEEFFECTS pDeleteEffects = nullptr;
  LPALEFFECTI pEffecti = nullptr;
  LPALEFFECTF pEffectf = nullptr;
  LPALGENAUXILIARYEFFECTSLOTS pGenSlots = nullptr;
  LPALDELETEAUXILIARYEFFECTSLOTS pDeleteSlots = nullptr;
  LPALAUXILIARYEFFECTSLOTI pSloti = nullptr;
  LPALGENFILTERS pGenFilters = nullptr;
  LPALDELETEFILTERS pDeleteFilters = nullptr;
  LPALFILTERI pFilteri = nullptr;
  LPALFILTERF pFilterf = nullptr;
  // One effect, one slot and one filter, shared by every source.
  ALuint e_uiEffect = 0, e_uiSlot = 0, e_uiLowPass = 0;
  // The environment whose parameters the effect now holds, so that ApplyEnvironment can skip a
  // repeat.
  SfxEnvironment e_eApplied = SFX_ENV_UNDEFINED;
};

struct OalState {
  ALCdevice* s_pDevice = nullptr;
  ALCcontext* s_pContext = nullptr;
  std::vector<OalBuffer> s_abBuffers;  // handle n is element n - 1
  OalVoice s_avVoices[OAL_MAX_VOICES];
  bool s_bEfx = false;
  OalEfx s_efx;
};
// Null while the back-end is not started; the handle lookups and the create calls test it first.
OalState* _pState = nullptr;

// The pointer leads into a vector, so it must not be kept across NewBuffer, which may reallocate
// it.
OalBuffer* GetBuffer(ULONG ul) {
  if (_pState == nullptr || ul == 0 || ul > _pState->s_abBuffers.size()) return nullptr;
  OalBuffer& b = _pState->s_abBuffers[ul - 1];
  return b.b_bUsed ? &b : nullptr;
}

OalVoice* GetVoice(ULONG ul) {
  if (_pState == nullptr || ul == 0 || ul > ULONG(OAL_MAX_VOICES)) return nullptr;
  OalVoice& v = _pState->s_avVoices[ul - 1];
  return v.v_bUsed ? &v : nullptr;
}

// Returns the lowest free slot's handle, growing the table only when none is free: with three
// slots and the second free it gives 2, with all three used it gives 4. It does not mark the slot,
// so the caller must set b_bUsed before the next call.
ULONG NewBuffer() {
  for (size_t i = 0; i < _pState->s_abBuffers.size(); i++) {
    if (!_pState->s_abBuffers[i].b_bUsed) return ULONG(i + 1);
  }
  _pState->s_abBuffers.emplace_back();
  return ULONG(_pState->s_abBuffers.size());
}

// ---- Environment ----

const EFXEAXREVERBPROPERTIES& Preset(SfxEnvironment e) {
  // Indexed directly by the SfxEnvironment value, so the order of the entries must follow that
  // enumeration.
  static const EFXEAXREVERBPROPERTIES _aPresets[] = {
      EFX_REVERB_PRESET_PADDEDCELL,    EFX_REVERB_PRESET_GENERIC,     EFX_REVERB_PRESET_LIVINGROOM,
      EFX_REVERB_PRESET_STONEROOM,     EFX_REVERB_PRESET_AUDITORIUM,  EFX_REVERB_PRESET_HALLWAY,
      EFX_REVERB_PRESET_ARENA,
      EFX_REVERB_PRESET_STONECORRIDOR,  // "Stone hall" has no preset of its name: its neighbour
      EFX_REVERB_PRESET_QUARRY,        EFX_REVERB_PRESET_MOUNTAINS,   EFX_REVERB_PRESET_PLAIN,
      EFX_REVERB_PRESET_CAVE,          EFX_REVERB_PRESET_SEWERPIPE,   EFX_REVERB_PRESET_HANGAR,
      EFX_REVERB_PRESET_FOREST,        EFX_REVERB_PRESET_CONCERTHALL, EFX_REVERB_PRESET_UNDERWATER,
      EFX_REVERB_PRESET_BATHROOM,      EFX_REVERB_PRESET_CITY,        EFX_REVERB_PRESET_PARKINGLOT,
  };
  // Catches a missing or extra entry, but not two entries in the wrong order.
  static_assert(sizeof(_aPresets) / sizeof(_aPresets[0]) == SFX_MAX_ENVFX + 1);
  return _aPresets[e < SFX_MIN_ENVFX || e > SFX_MAX_ENVFX ? SFX_ENV_GENERIC : e];
}

// Needs working EFX, which both callers check through s_bEfx. A value out of range, or the one
// already applied, leaves the current reverb as it is.
void ApplyEnvironment(SfxEnvironment e) {
  OalEfx& x = _pState->s_efx;
  if (e < SFX_MIN_ENVFX || e > SFX_MAX_ENVFX || e == x.e_eApplied) return;
  const EFXEAXREVERBPROPERTIES& p = Preset(e);
  const ALuint u = x.e_uiEffect;
  x.pEffectf(u, AL_REVERB_DENSITY, p.flDensity);
  x.pEffectf(u, AL_REVERB_DIFFUSION, p.flDiffusion);
  x.pEffectf(u, AL_REVERB_GAIN, p.flGain);
  x.pEffectf(u, AL_REVERB_GAINHF, p.flGainHF);
  x.pEffectf(u, AL_REVERB_DECAY_TIME, p.flDecayTime);
  x.pEffectf(u, AL_REVERB_DECAY_HFRATIO, p.flDecayHFRatio);
  x.pEffectf(u, AL_REVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
  x.pEffectf(u, AL_REVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
  x.pEffectf(u, AL_REVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
  x.pEffectf(u, AL_REVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
  x.pEffectf(u, AL_REVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
  x.pEffectf(u, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
  x.pEffecti(u, AL_REVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
  // The slot takes the effect's parameters when the effect is attached again.
  x.pSloti(x.e_uiSlot, AL_EFFECTSLOT_EFFECT, ALint(u));
  x.e_eApplied = e;
}

// Casts the address to the pointer's own type. An unknown name may come back as null, which
// StartEfx checks for once all the entries are fetched.
template <class F>
void Entry(F& pfn, const char* strName) {
  pfn = reinterpret_cast<F>(alGetProcAddress(strName));
}

// Must run after the context is made current, since it creates AL objects. If the extension or an
// entry is missing, or a call fails, s_bEfx stays false and the rest of the back-end plays without
// reverb or filter.
void StartEfx() {
  OalEfx& x = _pState->s_efx;
  if (!alcIsExtensionPresent(_pState->s_pDevice, "ALC_EXT_EFX")) return;
  Entry(x.pGenEffects, "alGenEffects");
  Entry(x.pDeleteEffects, "alDeleteEffects");
  Entry(x.pEffecti, "alEffecti");
  Entry(x.pEffectf, "alEffectf");
  Entry(x.pGenSlots, "alGenAuxiliaryEffectSlots");
  Entry(x.pDeleteSlots, "alDeleteAuxiliaryEffectSlots");
  Entry(x.pSloti, "alAuxiliaryEffectSloti");
  Entry(x.pGenFilters, "alGenFilters");
  Entry(x.pDeleteFilters, "alDeleteFilters");
  Entry(x.pFilteri, "alFilteri");
  Entry(x.pFilterf, "alFilterf");
  if (!x.pGenEffects || !x.pDeleteEffects || !x.pEffecti || !x.pEffectf || !x.pGenSlots || !x.pDeleteSlots ||
      !x.pSloti || !x.pGenFilters || !x.pDeleteFilters || !x.pFilteri || !x.pFilterf) {
    return;
  }
  // Drops any older error, so that the check below judges only the calls in between. AL holds the
  // first error until it is read, so one check covers them all.
  alGetError();
  x.pGenEffects(1, &x.e_uiEffect);
  x.pEffecti(x.e_uiEffect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
  x.pGenSlots(1, &x.e_uiSlot);
  x.pGenFilters(1, &x.e_uiLowPass);
  x.pFilteri(x.e_uiLowPass, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
  // Under water the direct sound keeps 0.8 of its level, and its high frequencies 0.1 of that: 0.8
  // * 0.1 = 0.08.
  x.pFilterf(x.e_uiLowPass, AL_LOWPASS_GAIN, 0.8f);
  x.pFilterf(x.e_uiLowPass, AL_LOWPASS_GAINHF, 0.1f);
  _pState->s_bEfx = alGetError() == AL_NO_ERROR;
  x.e_eApplied = SFX_ENV_UNDEFINED;
  if (_pState->s_bEfx) ApplyEnvironment(_sfx_eEnvType);
}

// ---- Slots ----

void OalShutdown();

// Shuts down before throwing, so a failed start leaves no half-built state behind and _pState is
// null again.
[[noreturn]] void Fail(const std::string& str) {
  OalShutdown();
  throw CSimpleException(str.c_str());
}

// A start while running shuts the old state down first. Failure to get a device or a context
// throws, after the clean-up in Fail.
void OalStartup(SLONG slMixingFrequency) {
  if (_pState != nullptr) OalShutdown();
  _pState = new OalState;
  // The devices, as adapters: every output device when the driver lists them all.
  const bool bAll = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
  const ALCchar* pchList = alcGetString(nullptr, bAll ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
  sfx_ctAdapters = 0;
  // The list is names laid end to end, each closed by a zero byte, with an empty name last. Names
  // of 1 and 2 characters lie at offsets 0 and 2, and the empty one at 5 ends the loop.
  for (const ALCchar* pch = pchList; pch != nullptr && *pch != 0 && sfx_ctAdapters < SFX_MAX_ADAPTERS;
       pch += strlen(pch) + 1) {
    sfx_astrAdapters[sfx_ctAdapters++] = pch;
  }
  // The default device is opened whatever the list holds; the current adapter is then found by
  // comparing names.
  _pState->s_pDevice = alcOpenDevice(nullptr);
  if (_pState->s_pDevice == nullptr) Fail("OpenAL: no sound device could be opened.");
  const ALCchar* pchOpened =
      alcGetString(_pState->s_pDevice, bAll ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
  sfx_iCurrentAdapter = 0;
  bool bFound = false;
  for (SLONG i = 0; i < sfx_ctAdapters && pchOpened != nullptr; i++) {
    if (strcmp(sfx_astrAdapters[i].c_str(), pchOpened) == 0) {
      sfx_iCurrentAdapter = i;
      bFound = true;
    }
  }
  if (!bFound && pchOpened != nullptr) {
    // When the list is full, its last entry gives way, so that the opened device always has a
    // place.
    if (sfx_ctAdapters == SFX_MAX_ADAPTERS) sfx_ctAdapters--;
    sfx_iCurrentAdapter = sfx_ctAdapters;
    sfx_astrAdapters[sfx_ctAdapters++] = pchOpened;
  }
  // With neither a list nor a name for the opened device, one made-up entry keeps index 0 valid.
  if (sfx_ctAdapters == 0) {
    sfx_astrAdapters[0] = "OpenAL device";
    sfx_ctAdapters = 1;
  }
  // Pairs of key and value, closed by a single 0.
  const ALCint aiAttributes[] = {ALC_FREQUENCY, ALCint(slMixingFrequency), 0};
  _pState->s_pContext = alcCreateContext(_pState->s_pDevice, aiAttributes);
  if (_pState->s_pContext == nullptr || !alcMakeContextCurrent(_pState->s_pContext)) {
    Fail("OpenAL: the sound device refused a context at " + std::to_string(slMixingFrequency) + " Hz.");
  }
  alDistanceModel(AL_NONE);
  ALCint ctMono = 0;
  alcGetIntegerv(_pState->s_pDevice, ALC_MONO_SOURCES, 1, &ctMono);
  // A device reporting 32 mono sources gives 32 voices; one reporting 0, or 64 and more, gives the
  // full table of 64.
  _sfx_ctMixerVoices = ctMono > 0 && ctMono < OAL_MAX_VOICES ? ctMono : OAL_MAX_VOICES;
  sfx_eCurrentAPI = SFX_API_OAL;
  sfx_slMinFrequency = 8000;
  sfx_slMaxFrequency = 96000;
  StartEfx();
  // Overwrites the whole word: bit 1 tells that effects are available, and bit 2, which the
  // environment and underwater code tests, starts out clear.
  sfx_ulFlags = _pState->s_bEfx ? 1 : 0;
}

// Stops the source before detaching its buffers, as AL refuses to change the buffer of a playing
// source.
void ReleaseVoice(OalVoice& v) {
  if (v.v_uiSource != 0) {
    alSourceStop(v.v_uiSource);
    alSourcei(v.v_uiSource, AL_BUFFER, 0);
    alDeleteSources(1, &v.v_uiSource);
  }
  // Returning the whole list is right only while a single voice plays the stream.
  if (OalBuffer* pb = GetBuffer(v.v_ulBuffer)) {
    if (pb->b_bStream) pb->b_auiFree = pb->b_auiAll;  // the queue went with the source
  }
  v = OalVoice();
}

// AL does not delete a buffer that a source still uses, so the voices playing it must be released
// first, as both callers do.
void DeleteBufferData(OalBuffer& b) {
  if (b.b_uiStatic != 0) alDeleteBuffers(1, &b.b_uiStatic);
  if (!b.b_auiAll.empty()) alDeleteBuffers(ALsizei(b.b_auiAll.size()), b.b_auiAll.data());
  b = OalBuffer();
}

// Works on a partly built state and may be called twice. Sources go before the buffers and the
// effect slot they use, and all AL objects go before the context.
void OalShutdown() {
  if (_pState != nullptr) {
    if (_pState->s_pContext != nullptr) {
      for (OalVoice& v : _pState->s_avVoices) {
        if (v.v_bUsed) ReleaseVoice(v);
      }
      for (OalBuffer& b : _pState->s_abBuffers) {
        if (b.b_bUsed) DeleteBufferData(b);
      }
      if (_pState->s_bEfx) {
        OalEfx& x = _pState->s_efx;
        // Detaches the effect from the slot before either is deleted.
        x.pSloti(x.e_uiSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        x.pDeleteSlots(1, &x.e_uiSlot);
        x.pDeleteEffects(1, &x.e_uiEffect);
        x.pDeleteFilters(1, &x.e_uiLowPass);
      }
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(_pState->s_pContext);
    }
    // Closing the device completes what it writes (the wave writer's header).
    if (_pState->s_pDevice != nullptr) alcCloseDevice(_pState->s_pDevice);
    delete _pState;
    _pState = nullptr;
  }
  sfx_eCurrentAPI = SFX_API_NULL;
  sfx_ctAdapters = 0;
  sfx_iCurrentAdapter = -1;
  for (CString& str : sfx_astrAdapters) str = "";
}

// Any count but 2 is taken as mono; the create functions have already refused everything except 1
// and 2.
ALenum Format(SLONG ctChannels) { return ctChannels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

// Returns 0 for bad arguments or an AL error. AL copies the samples, so the caller's data is not
// needed afterwards.
ULONG OalCreateStaticBuffer(const void* pData, SLONG slSize, SLONG slFrequency, SLONG ctChannels,
                            SfxFormat eFormat) {
  if (_pState == nullptr || (eFormat != SFX_PCM && eFormat != SFX_ADPCM64) ||
      (ctChannels != 1 && ctChannels != 2) || slSize < 0 || slFrequency <= 0 ||
      (pData == nullptr && slSize > 0)) {
    return 0;
  }
  std::vector<SWORD> aswDecoded;
  const void* pPCM = pData;
  // Cuts a partial frame off the end: 10 bytes of stereo, at 4 bytes a frame, become 10 / 4 * 4 =
  // 8.
  SLONG slBytes = slSize / (2 * ctChannels) * (2 * ctChannels);
  if (eFormat == SFX_ADPCM64) {
    aswDecoded.resize(size_t(sfxADPCM64Frames(slSize, ctChannels)) * size_t(ctChannels));
    if (!aswDecoded.empty()) {
      sfxDecodeADPCM64(static_cast<const UBYTE*>(pData), slSize, ctChannels, aswDecoded.data());
    }
    pPCM = aswDecoded.data();
    slBytes = SLONG(aswDecoded.size() * 2);
  }
  // Two samples are enough for one silent frame of either layout, 2 bytes in mono or 4 in stereo.
  static const SWORD _aswSilence[2] = {0, 0};
  if (slBytes == 0) pPCM = _aswSilence;  // AL keeps no empty buffer; one silent frame plays nothing
  alGetError();
  ALuint ui = 0;
  alGenBuffers(1, &ui);
  alBufferData(ui, Format(ctChannels), pPCM, slBytes == 0 ? 2 * ctChannels : slBytes, slFrequency);
  if (alGetError() != AL_NO_ERROR) {
    if (ui != 0) alDeleteBuffers(1, &ui);
    return 0;
  }
  // A slot is taken only once AL has accepted the data, so a failure leaves the table untouched.
  const ULONG ul = NewBuffer();
  OalBuffer& b = _pState->s_abBuffers[ul - 1];
  b = OalBuffer();
  b.b_bUsed = true;
  b.b_eFormat = Format(ctChannels);
  b.b_slFrequency = slFrequency;
  b.b_ctChannels = ctChannels;
  b.b_uiStatic = ui;
  return ul;
}

// Makes all the AL buffers up front, between 1 and 64 of them, each to carry one packet; nothing
// is queued yet.
ULONG OalCreateStreamBuffer(SLONG slPacketSize, SLONG ctPackets, SLONG slFrequency, SLONG ctChannels) {
  if (_pState == nullptr || (ctChannels != 1 && ctChannels != 2) || slPacketSize < 2 * ctChannels ||
      ctPackets < 1 || ctPackets > 64 || slFrequency <= 0) {
    return 0;
  }
  alGetError();
  std::vector<ALuint> aui(size_t(ctPackets), 0);
  alGenBuffers(ALsizei(ctPackets), aui.data());
  if (alGetError() != AL_NO_ERROR) return 0;
  const ULONG ul = NewBuffer();
  OalBuffer& b = _pState->s_abBuffers[ul - 1];
  b = OalBuffer();
  b.b_bUsed = true;
  b.b_bStream = true;
  b.b_eFormat = Format(ctChannels);
  b.b_slFrequency = slFrequency;
  b.b_ctChannels = ctChannels;
  // Rounded down to whole frames: 1001 bytes of stereo become 1000. OalLoadSoundPacket hands AL
  // exactly this many bytes of each packet.
  b.b_slPacketSize = slPacketSize / (2 * ctChannels) * (2 * ctChannels);
  b.b_auiAll = aui;
  b.b_auiFree = aui;
  return ul;
}

// Releases every voice that plays the buffer before deleting its data.
void OalReleaseBuffer(SoundBuffer& sb) {
  if (OalBuffer* pb = GetBuffer(sb.sb_ulHandle)) {
    for (OalVoice& v : _pState->s_avVoices) {
      if (v.v_bUsed && v.v_ulBuffer == sb.sb_ulHandle) ReleaseVoice(v);
    }
    DeleteBufferData(*pb);
  }
  sb.sb_ulHandle = 0;
}

// Takes the packets the source has played back into the stream's free list.
void Reclaim(OalVoice& v, OalBuffer& b) {
  ALint ctProcessed = 0;
  alGetSourcei(v.v_uiSource, AL_BUFFERS_PROCESSED, &ctProcessed);
  // Unqueues one buffer at a time; ui stays 0 if AL gives none back, and then nothing is added.
  while (ctProcessed-- > 0) {
    ALuint ui = 0;
    alSourceUnqueueBuffers(v.v_uiSource, 1, &ui);
    if (ui != 0) b.b_auiFree.push_back(ui);
  }
}

// Not a pure query: it first reclaims played packets. A static buffer or a dead handle gives
// FALSE.
BOOL OalHasFreePacket(SoundSource& ss) {
  OalVoice* pv = GetVoice(ss.ssr_ulHandle);
  OalBuffer* pb = pv != nullptr ? GetBuffer(pv->v_ulBuffer) : nullptr;
  if (pb == nullptr || !pb->b_bStream) return FALSE;
  Reclaim(*pv, *pb);
  return !pb->b_auiFree.empty();
}

BOOL OalLoadSoundPacket(SoundSource& ss, void* pData) {
  if (pData == nullptr || !OalHasFreePacket(ss)) return FALSE;
  // No null checks are needed here, because OalHasFreePacket has just proved both handles and a
  // non-empty free list.
  OalVoice& v = *GetVoice(ss.ssr_ulHandle);
  OalBuffer& b = *GetBuffer(v.v_ulBuffer);
  const ALuint ui = b.b_auiFree.back();
  alGetError();
  alBufferData(ui, b.b_eFormat, pData, b.b_slPacketSize, b.b_slFrequency);
  alSourceQueueBuffers(v.v_uiSource, 1, &ui);
  if (alGetError() != AL_NO_ERROR) return FALSE;
  // Leaves the free list only after AL has taken the packet without error.
  b.b_auiFree.pop_back();
  // A stream that ran dry (or was waiting for its first packet) goes on with this one; the
  // played packets were unqueued, so nothing old plays again.
  if (v.v_bStarted && !v.v_bPaused) {
    ALint iState = 0;
    alGetSourcei(v.v_uiSource, AL_SOURCE_STATE, &iState);
    if (iState != AL_PLAYING) alSourcePlay(v.v_uiSource);
  }
  return TRUE;
}

// Stops the source but keeps the voice and its slot, which OalReleaseSource gives back.
BOOL OalStopSound(SoundSource& ss, BOOL) {
  if (OalVoice* pv = GetVoice(ss.ssr_ulHandle)) alSourceStop(pv->v_uiSource);
  return FALSE;  // the layer releases the voice
}

// A paused voice counts as not playing, while one not yet started counts as playing, so that it
// does not look finished before its first update.
BOOL OalIsPlaying(SoundSource& ss) {
  OalVoice* pv = GetVoice(ss.ssr_ulHandle);
  if (pv == nullptr || pv->v_bPaused) return FALSE;
  const OalBuffer* pb = GetBuffer(pv->v_ulBuffer);
  if (pb == nullptr) return FALSE;
  if (pb->b_bStream || !pv->v_bStarted) return TRUE;  // a starved stream waits for packets
  ALint iState = 0;
  alGetSourcei(pv->v_uiSource, AL_SOURCE_STATE, &iState);
  return iState == AL_PLAYING || iState == AL_PAUSED;
}

// Sets up a silent voice; playback waits for OalUpdateSource. Returns 0 when no voice is left.
ULONG OalCreateSource(SoundBuffer& sb, BOOL) {
  OalBuffer* pb = GetBuffer(sb.sb_ulHandle);
  if (pb == nullptr) return 0;
  INDEX ctUsed = 0;
  INDEX iFree = -1;
  for (INDEX i = 0; i < OAL_MAX_VOICES; i++) {
    if (_pState->s_avVoices[i].v_bUsed) {
      ctUsed++;
    } else if (iFree < 0) {
      iFree = i;
    }
  }
  // The mixer's limit can be below the table size: with a limit of 32, a 33rd voice is refused
  // although slots are free.
  if (iFree < 0 || ctUsed >= _sfx_ctMixerVoices) return 0;
  alGetError();
  ALuint ui = 0;
  alGenSources(1, &ui);
  if (alGetError() != AL_NO_ERROR || ui == 0) return 0;
  alSourcei(ui, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcef(ui, AL_ROLLOFF_FACTOR, 0.0f);
  // A stream's source gets no buffer here; its packets are queued as they arrive.
  if (!pb->b_bStream) alSourcei(ui, AL_BUFFER, ALint(pb->b_uiStatic));
  if (_pState->s_bEfx)
    alSource3i(ui, AL_AUXILIARY_SEND_FILTER, ALint(_pState->s_efx.e_uiSlot), 0, AL_FILTER_NULL);
  OalVoice& v = _pState->s_avVoices[iFree];
  v = OalVoice();
  v.v_bUsed = true;
  v.v_uiSource = ui;
  v.v_ulBuffer = sb.sb_ulHandle;
  return ULONG(iFree + 1);
}

void OalReleaseSource(SoundSource& ss) {
  if (OalVoice* pv = GetVoice(ss.ssr_ulHandle)) ReleaseVoice(*pv);
  ss.ssr_ulHandle = 0;
}

// Keeps NaN and infinity out of the AL calls by putting a harmless value in their place.
FLOAT Finite(FLOAT f, FLOAT fDefault) { return std::isfinite(f) ? f : fDefault; }

// Volume, placement, cones and the underwater filter are sent only when their flags ask for it;
// looping and the play state are handled on every call.
void OalUpdateSource(SoundSource& ss) {
  OalVoice* pv = GetVoice(ss.ssr_ulHandle);
  if (pv == nullptr) return;
  const OalBuffer* pb = GetBuffer(pv->v_ulBuffer);
  if (pb == nullptr) return;
  const ALuint ui = pv->v_uiSource;
  const ULONG ul = ss.ssr_ulFlags;
  if (ul & SSF_CHANGED_VOLUME) {
    // Volume and attenuation multiply, so 0.5 and 0.5 give a gain of 0.25. A product that is not
    // finite, or is negative, becomes silence.
    FLOAT fGain = Finite(ss.ssr_fVolume * ss.ssr_fAttenuation, 0.0f);
    alSourcef(ui, AL_GAIN, fGain < 0.0f ? 0.0f : fGain);
    const FLOAT fPitch = Finite(ss.ssr_fPitch, 1.0f);
    // AL takes only a pitch above 0, so anything else plays at normal speed.
    alSourcef(ui, AL_PITCH, fPitch > 0.0f ? fPitch : 1.0f);
  }
  // AL does not position stereo buffers, so only mono sounds are treated as 3D.
  const bool b3D = (ul & SSF_3D) && pb->b_ctChannels == 1;
  if (ul & SSF_CHANGED_PLACEMENT) {
    const Vector3f& p = ss.ssr_qvPlacement.v;
    const Vector3f& w = ss.ssr_vVelocity;
    if (b3D) {
      alSource3f(ui, AL_POSITION, Finite(p.x, 0), Finite(p.y, 0), Finite(p.z, 0));
      alSource3f(ui, AL_VELOCITY, Finite(w.x, 0), Finite(w.y, 0), Finite(w.z, 0));
    } else {
      // Straight ahead: a source at the listener itself has no direction to pan by.
      alSource3f(ui, AL_POSITION, 0, 0, -1);
      alSource3f(ui, AL_VELOCITY, 0, 0, 0);
    }
  }
  // A placement change counts too, because the cone's direction comes from the placement's
  // rotation.
  if (ul & (SSF_CHANGED_CONES | SSF_CHANGED_PLACEMENT)) {
    if (b3D && ss.ssr_fConeVolume < 1.0f && ss.ssr_slInnerConeAngle < 360) {
      // The source faces along its own -Z.
      const Quaternion4f& q = ss.ssr_qvPlacement.q;
      // The negated third column of the quaternion's rotation matrix. No rotation (w = 1) gives
      // (0, 0, -1); a quarter turn about Y (y = w = 0.7071) gives (-1, 0, 0).
      alSource3f(ui, AL_DIRECTION, Finite(-(2.0f * (q.x * q.z + q.w * q.y)), 0),
                 Finite(-(2.0f * (q.y * q.z - q.w * q.x)), 0),
                 Finite(-(1.0f - 2.0f * (q.x * q.x + q.y * q.y)), -1));
      alSourcef(ui, AL_CONE_INNER_ANGLE, FLOAT(ss.ssr_slInnerConeAngle));
      alSourcef(ui, AL_CONE_OUTER_ANGLE, FLOAT(ss.ssr_slOuterConeAngle));
      alSourcef(ui, AL_CONE_OUTER_GAIN, Finite(ss.ssr_fConeVolume, 1.0f));
    } else {
      alSource3f(ui, AL_DIRECTION, 0, 0, 0);  // omnidirectional
    }
  }
  if ((ul & (SSF_CHANGED_UNDERWATER | SSF_START)) && _pState->s_bEfx) {
    const bool bUnder = _sfx_eEnvType == SFX_ENV_UNDERWATER && (sfx_ulFlags & 2);
    alSourcei(ui, AL_DIRECT_FILTER, bUnder ? ALint(_pState->s_efx.e_uiLowPass) : AL_FILTER_NULL);
  }
  // Streams are left out because a looping queue never reports processed buffers, and Reclaim
  // would find nothing to take back.
  if (!pb->b_bStream) alSourcei(ui, AL_LOOPING, (ul & SSF_LOOPING) ? AL_TRUE : AL_FALSE);
  const bool bPaused = (ul & SSF_PAUSED) != 0;
  if ((ul & SSF_START) || !pv->v_bStarted) {
    pv->v_bStarted = true;
    pv->v_bPaused = bPaused;
    // A restarted static sound plays from its beginning; a stream keeps its queue and position.
    if (!pb->b_bStream) alSourceRewind(ui);
    ALint ctQueued = 0;
    alGetSourcei(ui, AL_BUFFERS_QUEUED, &ctQueued);
    // A stream with nothing queued is not played here; OalLoadSoundPacket starts it with its first
    // packet.
    if (!bPaused && (!pb->b_bStream || ctQueued > 0)) alSourcePlay(ui);
  } else if (bPaused != pv->v_bPaused) {
    pv->v_bPaused = bPaused;
    if (bPaused) {
      alSourcePause(ui);
    } else {
      // AL resumes a paused source from where it stopped. A voice that was started paused plays
      // here for the first time.
      alSourcePlay(ui);
    }
  }
  ss.ssr_ulFlags &= ~SSF_NEWVOICE;
}

// ApplyEnvironment returns at once for an unchanged environment, so repeated calls cost little.
void OalApplyChanges() {
  if (_pState == nullptr) return;
  if (_pState->s_bEfx && (sfx_ulFlags & 2)) ApplyEnvironment(_sfx_eEnvType);
}

}  // namespace

// Touches no device: sound starts only when the layer calls through _sfxStartup_t.
extern "C" __attribute__((visibility("default"))) void sfxStartupAPI() {
  _sfxStartup_t = &OalStartup;
  _sfxShutdown = &OalShutdown;
  _sfxCreateStaticBuffer = &OalCreateStaticBuffer;
  _sfxCreateStreamBuffer = &OalCreateStreamBuffer;
  _sfxReleaseBuffer = &OalReleaseBuffer;
  _sfxHasFreePacket = &OalHasFreePacket;
  _sfxLoadSoundPacket = &OalLoadSoundPacket;
  _sfxStopSound = &OalStopSound;
  _sfxIsPlaying = &OalIsPlaying;
  _sfxCreateSource = &OalCreateSource;
  _sfxReleaseSource = &OalReleaseSource;
  _sfxUpdateSource = &OalUpdateSource;
  _sfxApplyChanges = &OalApplyChanges;
}
