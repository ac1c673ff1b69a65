// The sound API layer: buffers, sources, the clock, environment requests and back-end switching.
#pragma once

#include "Core/Containers.h"
#include "media/SfxBackEnd.h"

namespace DrovaneEngine {

// Settings of the layer (module "Engine").
extern INDEX sfx_iAPI;  // back-end the host starts; the engine itself does not read it
extern FLOAT sfx_fMasterVolume;
extern FLOAT sfx_fAttenuationByVoice;
extern FLOAT snd_fEffectsVolume;
extern FLOAT snd_fMusicVolume;
extern FLOAT snd_fMovieVolume;
extern INDEX sfx_iMaxActiveSounds;
extern INDEX sfx_iMaxActiveSameSounds;
extern INDEX sfx_ctStreamingPackets;
extern INDEX sfx_iStreamingPacketSize;
extern BOOL sfx_bAllowEAX;

// The per-frame sorted view of the source table.
extern CDynamicContainer<SoundSource> _sfx_cssSorted;

// Back-end switching. The loader's and the back-end's exceptions pass to the caller.
void sfxLoadAPIModule(SfxAPI eAPI);
// Starts a back-end; on failure the do-nothing back-end stays and "SfxAPI error: " is thrown.
void sfxStartup_t(SfxAPI eAPI, SLONG slMixingFrequency);
void sfxShutdown();
void sfuChangeAPI_t(SfxAPI eAPI, SLONG slMixingFrequency);
// The module file a back-end is loaded from, or null when the back-end has none here.
const char* sfxGetModuleFileName(SfxAPI eAPI);

// Buffers (1-based ids).
SLONG sfxCreateSoundBuffer(const void* pData, SLONG slSize, SLONG slFrequency, SLONG ctChannels,
                           SfxFormat eFormat);
void sfxDeleteSoundBuffer(SLONG id);
FLOAT sfxGetSoundLength(SLONG id);
SfxFormat sfxGetSoundParams(SLONG id, SLONG& slSize, SLONG& slFrequency, SLONG& ctChannels);

// Sources (0-based indexes).
SLONG sfxPlayBuffer(SLONG idBuffer, ULONG ulFlags, SLONG iSource);
SLONG sfxPlayStream(SLONG slFrequency, SLONG ctChannels, ULONG ulFlags, SLONG iSource);
BOOL sfxHasFreePacket(SLONG iSource);
BOOL sfxLoadSoundPacket(SLONG iSource, void* pData);
SLONG sfxGetPacketSize(SLONG iSource);
SLONG sfxGetPacketsCount(SLONG iSource);
Time sfxGetPlayingTime(SLONG iSource);
void sfxStopSound(SLONG iSource);
void sfxPauseSound(SLONG iSource);
void sfxResumeSound(SLONG iSource);
BOOL sfxIsSource(SLONG iSource);
BOOL sfxIsPlaying(SLONG iSource);
BOOL sfxIsPaused(SLONG iSource);
SLONG sfxGetBoundBuffer(SLONG iSource);
void sfxSourceLocation(SLONG iSource, const QuatVect& qvPlacement, const Vector3f& vVelocity);
void sfxSourceVolume(SLONG iSource, FLOAT fVolume, BOOL bAttenuate);
void sfxSourcePitch(SLONG iSource, FLOAT fPitch);
void sfxSourceRange(SLONG iSource, FLOAT fHotSpot, FLOAT fFallOff, FLOAT fConeVolume, SLONG slInnerAngle,
                    SLONG slOuterAngle);

// Clock, environment, suspension and the frame.
void sfxSoundTimer(Time* ptm);
void sfxAddEnvironmentFX(SfxEnvironment eEnv, FLOAT fIntensity);
void sfxSuspend();
void sfxApplyChanges();
// Orders sources for the voice step: bound, playing, stream, non-spatial, then louder first.
int sfxCompareSources(const void* p0, const void* p1);
void sfxInfo();

}  // namespace DrovaneEngine
