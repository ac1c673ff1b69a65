// The sound back-end interface: the records, slots and shared state that the sound layer and a
// back-end module exchange. A back-end module includes this header and no other engine header.
#pragma once

#include <cstddef>

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

enum SfxAPI : INDEX {
  SFX_API_CURRENT = -1,
  SFX_API_NULL = 0,  // the do-nothing back-end, built into the engine
  SFX_API_OAL = 1,
  SFX_API_DSD = 2,
  SFX_API_SWM = 3,  // the software mixer
  SFX_MAX_APIs = 5,
};

enum SfxFormat : INDEX {
  SFX_NONE = 0,
  SFX_PCM = 1,      // 16-bit samples
  SFX_ADPCM64 = 2,  // blocks of 36 bytes per 64 samples and channel
};

enum SfxEnvironment : INDEX {
  SFX_ENV_UNDEFINED = -1,
  SFX_ENV_PADDEDCELL = 0,
  SFX_ENV_GENERIC = 1,
  SFX_ENV_LIVINGROOM = 2,
  SFX_ENV_STONEROOM = 3,
  SFX_ENV_AUDITORIUM = 4,
  SFX_ENV_HALLWAY = 5,
  SFX_ENV_ARENA = 6,
  SFX_ENV_STONEHALL = 7,
  SFX_ENV_QUARRY = 8,
  SFX_ENV_MOUNTAINS = 9,
  SFX_ENV_PLAIN = 10,
  SFX_ENV_CAVE = 11,
  SFX_ENV_SEWERPIPE = 12,
  SFX_ENV_HANGAR = 13,
  SFX_ENV_FOREST = 14,
  SFX_ENV_CONCERTHALL = 15,
  SFX_ENV_UNDERWATER = 16,
  SFX_ENV_BATHROOM = 17,
  SFX_ENV_CITY = 18,
  SFX_ENV_PARKINGLOT = 19,
  SFX_MIN_ENVFX = 0,
  SFX_MAX_ENVFX = 19,
};

// Buffer flags.
constexpr ULONG SBF_STEREO = 1;
constexpr ULONG SBF_ADPCM = 2;

// Source flags.
constexpr ULONG SSF_LOOPING = 0x1;
constexpr ULONG SSF_3D = 0x2;
constexpr ULONG SSF_VOICE = 0x4;
constexpr ULONG SSF_HOLD = 0x8;
constexpr ULONG SSF_PLAYING = 0x100;
constexpr ULONG SSF_PAUSED = 0x200;
constexpr ULONG SSF_NOATTENUATION = 0x400;
constexpr ULONG SSF_START = 0x100000;
constexpr ULONG SSF_CHANGED_UNDERWATER = 0x08000000;
constexpr ULONG SSF_CHANGED_STATE = 0x10000000;
constexpr ULONG SSF_CHANGED_VOLUME = 0x20000000;
constexpr ULONG SSF_CHANGED_PLACEMENT = 0x40000000;
constexpr ULONG SSF_CHANGED_CONES = 0x80000000;
// Every change flag and SSF_START: set whenever a source gets a new voice.
constexpr ULONG SSF_NEWVOICE = 0xF8100000;

// Sample data known to the back-end. Exchanged with modules: the layout is fixed.
struct SoundBuffer {
  ULONG sb_ulHandle;      // back-end handle; 0 marks a free slot
  SLONG sb_slFrequency;   // samples per second
  SLONG sb_slSize;        // static: bytes of sample data; stream: bytes per packet
  SLONG sb_ctPackets;     // 1 for a static buffer, 2..16 for a stream buffer
  SLONG sb_iPacket;       // stream: next packet to fill
  FLOAT sb_fAudibleGain;  // summed gain of this frame's voiced sources on the buffer
  FLOAT sb_fLength;       // seconds
  ULONG sb_ulFlags;       // SBF_*
};
static_assert(sizeof(SoundBuffer) == 32);
static_assert(offsetof(SoundBuffer, sb_fAudibleGain) == 20 && offsetof(SoundBuffer, sb_ulFlags) == 28);

// One voice that plays a buffer. Exchanged with modules: the layout is fixed; the clock
// pointer fills the 8 bytes that a 4-byte pointer shares with padding.
struct SoundSource {
  ULONG ssr_ulHandle;       // back-end voice; 0 without a voice
  ULONG ssr_aulBackEnd[5];  // the back-end's own words
  SLONG ssr_iBuffer;        // 1-based buffer id; 0 marks a free slot
  FLOAT ssr_fVolume;
  FLOAT ssr_fPitch;
  FLOAT ssr_fHotSpot;          // full volume up to this distance
  FLOAT ssr_fFallOff;          // silent from this distance
  FLOAT ssr_fConeVolume;       // 0..1, outside the outer cone
  SLONG ssr_slInnerConeAngle;  // degrees
  SLONG ssr_slOuterConeAngle;  // degrees
  QuatVect ssr_qvPlacement;    // relative to the listener, who looks along -Z
  Vector3f ssr_vVelocity;      // relative to the listener
  Time* ssr_ptmTimer;          // the clock current at the start; not owned
  Time ssr_tmStarted;
  SQUAD ssr_sqBytesQueued;  // stream bytes handed to the back-end
  FLOAT ssr_fAttenuation;   // recomputed every frame
  ULONG ssr_ulFlags;        // SSF_*
};
static_assert(sizeof(SoundSource) == 128);
static_assert(offsetof(SoundSource, ssr_iBuffer) == 24 && offsetof(SoundSource, ssr_qvPlacement) == 56 &&
              offsetof(SoundSource, ssr_vVelocity) == 84 && offsetof(SoundSource, ssr_ptmTimer) == 96 &&
              offsetof(SoundSource, ssr_tmStarted) == 104 &&
              offsetof(SoundSource, ssr_sqBytesQueued) == 112 &&
              offsetof(SoundSource, ssr_fAttenuation) == 120 && offsetof(SoundSource, ssr_ulFlags) == 124);

// The 13 back-end slots, in their order.
extern void (*_sfxStartup_t)(SLONG slMixingFrequency);
extern void (*_sfxShutdown)();
extern ULONG (*_sfxCreateStaticBuffer)(const void* pData, SLONG slSize, SLONG slFrequency, SLONG ctChannels,
                                       SfxFormat eFormat);
extern ULONG (*_sfxCreateStreamBuffer)(SLONG slPacketSize, SLONG ctPackets, SLONG slFrequency,
                                       SLONG ctChannels);
extern void (*_sfxReleaseBuffer)(SoundBuffer& sb);
extern BOOL (*_sfxHasFreePacket)(SoundSource& ss);
extern BOOL (*_sfxLoadSoundPacket)(SoundSource& ss, void* pData);
extern BOOL (*_sfxStopSound)(SoundSource& ss, BOOL b);
extern BOOL (*_sfxIsPlaying)(SoundSource& ss);
extern ULONG (*_sfxCreateSource)(SoundBuffer& sb, BOOL bVoice);
extern void (*_sfxReleaseSource)(SoundSource& ss);
extern void (*_sfxUpdateSource)(SoundSource& ss);
extern void (*_sfxApplyChanges)();

// The layer's tables: buffer id n is element n - 1; a source index is an element index.
extern CStaticStackArray<SoundBuffer> _sfx_asbSoundBuffers;
extern CStaticStackArray<SoundSource> _sfx_assSoundSources;
extern SLONG _sfx_iMixingFreq;        // 0 while no back-end runs
extern SLONG _sfx_ctMixerVoices;      // set by the back-end
extern SfxEnvironment _sfx_eEnvType;  // chosen by the last sfxApplyChanges

// Shared state that the back-end sets.
extern SfxAPI sfx_eCurrentAPI;
extern ULONG sfx_ulFlags;  // 1 env. supported, 2 enabled, 4 emulated, 0x20000000 not initialised
constexpr INDEX SFX_MAX_ADAPTERS = 8;
extern CString sfx_astrAdapters[SFX_MAX_ADAPTERS];
extern SLONG sfx_ctAdapters;
extern SLONG sfx_iCurrentAdapter;  // -1 until a back-end sets it
extern SLONG sfx_slMinFrequency;
extern SLONG sfx_slMaxFrequency;

// ADPCM-64: per channel, blocks of 36 bytes for 64 samples (SWORD predictor, UBYTE step index,
// UBYTE 0, then 32 bytes of 4-bit IMA codes, low nibble first); a stereo file alternates one
// block of each channel. Shared by the engine and the back-ends.
constexpr SLONG SFX_ADPCM64_BLOCK = 36;
constexpr SLONG SFX_ADPCM64_SAMPLES = 64;
// Sample frames in slSize bytes (whole blocks only; a partial last block is ignored).
SLONG sfxADPCM64Frames(SLONG slSize, SLONG ctChannels);
// Decodes the whole blocks of pub into interleaved 16-bit samples (sfxADPCM64Frames frames);
// returns the frames stored.
SLONG sfxDecodeADPCM64(const UBYTE* pub, SLONG slSize, SLONG ctChannels, SWORD* psw);
// Encodes ctFrames interleaved frames (the last block padded with silence) into
// sfxADPCM64EncodedSize bytes.
SLONG sfxADPCM64EncodedSize(SLONG ctFrames, SLONG ctChannels);
void sfxEncodeADPCM64(const SWORD* psw, SLONG ctFrames, SLONG ctChannels, UBYTE* pub);

// Settings that only back-end modules read.
extern BOOL dsd_bAllowEmulation;
extern INDEX dsd_iDefaultAdapter;
extern FLOAT swm_fFixedFrameTime;  // seconds mixed per frame when above 0; else the real time
extern CString swm_strWaveFile;    // the mix also goes to this WAV file when set

}  // namespace DrovaneEngine
