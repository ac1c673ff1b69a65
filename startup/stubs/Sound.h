// Sound's start-up calls, as start-up sees them until the sound code is built; then the
// prototypes move into startup/EngineDeclarations.h.
#pragma once

#include "Core/MetaData.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "startup/SoundSyncList.h"

namespace DrovaneEngine {

// The back-ends' enumeration (media/SfxBackEnd.h); start-up passes 0, the do-nothing back-end.
enum SfxAPI : INDEX;
// Create and register the resource file types of wave and of MP3 sounds.
void sndCreateWaveFileType();
void sndCreateMP3FileType();
// Installs a sound back-end; an error leaves as a CException (media/Sound.cpp).
void sfxLoadAPIModule(SfxAPI eAPI);

}  // namespace DrovaneEngine
