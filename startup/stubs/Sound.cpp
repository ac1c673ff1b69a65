// Do-nothing stand-ins for the start-up calls into sound, until that code exists.
#include "startup/stubs/Sound.h"

#include "Core/MetaDeclare.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareMP3StreamingSound() {}
void mdDeclareSound() {}
void mdDeclareSoundChannel() {}
void mdDeclareSoundUploadTask() {}
void mdDeclareBaseSound() {}
// Registers nothing yet.
void sndCreateWaveFileType() {}
void sndCreateMP3FileType() {}

}  // namespace DrovaneEngine
