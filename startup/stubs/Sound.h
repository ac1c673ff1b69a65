// Sound's start-up calls, as start-up sees them until the sound code is built; then the
// prototypes move into startup/EngineDeclarations.h.
#pragma once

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

// The per-world sound sync list, as far as worlds use it.
class CSoundSyncList {
  MD_DECLARE_ROOT_CLASS(CSoundSyncList)
 public:
  CSoundSyncList() = default;
  CSoundSyncList(const CSoundSyncList&) = delete;
  CSoundSyncList& operator=(const CSoundSyncList&) = delete;
  virtual ~CSoundSyncList() = default;
  virtual void UpdateList(Time) {}
  virtual void SuspendList() {}
};

}  // namespace DrovaneEngine
