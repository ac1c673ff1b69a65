// Sound's start-up calls, as start-up sees them until the sound code is built; then the
// prototypes move into startup/EngineDeclarations.h.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The back-ends' enumeration (media/SfxBackEnd.h); start-up passes 0, the do-nothing back-end.
enum SfxAPI : INDEX;
// Create and register the resource file types of wave and of MP3 sounds.
void sndCreateWaveFileType();
void sndCreateMP3FileType();
// Installs a sound back-end; an error leaves as a CException (media/Sound.cpp).
void sfxLoadAPIModule(SfxAPI eAPI);

class CSoundChannel;

// One listener of the current frame; it looks along its own -Z.
struct SoundListener {
  FLOAT sl_fVolume;       // volume factor of everything this listener hears
  FLOAT sl_fReserved;     // stored, not read
  QuatVect sl_qvPlacement;
  Vector3f sl_vVelocity;
};

// The per-world sound sync list: the channels playing in the world and the listeners of the
// current frame (media/SoundChannel.cpp). Its per-frame update is still a stand-in here.
class CSoundSyncList {
  MD_DECLARE_ROOT_CLASS(CSoundSyncList)
 public:
  CSoundSyncList() = default;
  CSoundSyncList(const CSoundSyncList&) = delete;
  CSoundSyncList& operator=(const CSoundSyncList&) = delete;
  virtual ~CSoundSyncList() = default;
  virtual void UpdateList(Time) {}
  virtual void SuspendList() {}

  // Appends the channel; callers check IsChannelInList first.
  void AddSoundChannel(CSoundChannel* psc);
  // Removes the first occurrence keeping the order; a channel not in the list is a guard breach.
  void RemoveSoundChannel(CSoundChannel* psc);
  BOOL IsChannelInList(CSoundChannel* psc) const;
  void AddSoundListener(FLOAT fVolume, FLOAT fReserved, const QuatVect& qvPlacement, const Vector3f& vVelocity);

  Time ssl_tmListTime{0};  // the list's clock: the time of the last update
  CDynamicContainer<CSoundChannel> ssl_cscChannels;  // not owned
  CStaticStackArray<SoundListener> ssl_aslListeners;
};

}  // namespace DrovaneEngine
