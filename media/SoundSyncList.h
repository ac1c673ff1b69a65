// The per-world sound list as worlds and the host see it; the sound code implements it.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CSoundChannel;
class CSoundEnvironment;

// One listener of the current frame; it looks along its own -Z. Declared without members: the
// listeners of a frame take no part in copies and files.
struct SoundListener {
  MD_DECLARE_CLASS(SoundListener)
  FLOAT sl_fVolume;    // volume factor of everything this listener hears
  FLOAT sl_fReserved;  // stored, not read
  QuatVect sl_qvPlacement;
  Vector3f sl_vVelocity;
};

// The per-world sound list: the channels playing in the world, the listeners of the current
// frame and the environment boxes; worlds own one each. It points to channels and environments
// owned by aspects, which unregister themselves. Implemented in media/.
class CSoundSyncList {
  MD_DECLARE_ROOT_CLASS(CSoundSyncList)
 public:
  CSoundSyncList();
  CSoundSyncList(const CSoundSyncList&) = delete;
  CSoundSyncList& operator=(const CSoundSyncList&) = delete;
  // Dismisses the list's handle, so that channels of a list that lived on the stack (a tool's
  // own list) see it gone.
  virtual ~CSoundSyncList();
  // The per-frame update: reinitialisation, ducking, every channel, the environment and the
  // layer's frame; the frame's listeners are then cleared.
  virtual void UpdateList(Time tmNow);
  // Releases the voices of the world's sources until the next update (once while suspended).
  virtual void SuspendList();
  // The channels are reinitialised at the next update. Entries of a damaged file that the
  // list cannot hold safely (null, twice, or of another list) are dropped.
  void mdPostRead(CMetaPointer mp);
  void mdPostCopy(CMetaPointer mp);

  // Appends the channel; callers check IsChannelInList first.
  void AddSoundChannel(CSoundChannel* psc);
  // Removes the first occurrence keeping the order; a channel not in the list is a guard breach.
  void RemoveSoundChannel(CSoundChannel* psc);
  BOOL IsChannelInList(CSoundChannel* psc) const;
  void AddSoundEnvironment(CSoundEnvironment* pse) { ssl_aseEnvironments.Add(pse); }
  // Removes keeping the order; an environment not in the list is a guard breach.
  void RemoveSoundEnvironment(CSoundEnvironment* pse);
  BOOL IsEnvironmentInList(CSoundEnvironment* pse) const { return ssl_aseEnvironments.IsMember(pse); }
  // A listener for this frame (one per view); the update clears them.
  void AddSoundListener(FLOAT fVolume, FLOAT fReserved, const QuatVect& qvPlacement,
                        const Vector3f& vVelocity);

  Time ssl_tmListTime{0};  // the list's clock: the time of the last update
  BOOL ssl_bSuspended = TRUE;
  BOOL ssl_bMustInitialize = FALSE;
  CDynamicContainer<CSoundChannel> ssl_cscChannels;  // not owned
  CStaticStackArray<SoundListener> ssl_aslListeners;
  CDynamicContainer<CSoundEnvironment> ssl_aseEnvironments;  // not owned
};

}  // namespace DrovaneEngine
