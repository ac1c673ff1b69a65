// Do-nothing stand-ins for the start-up calls into sound, until that code exists.
#include "Core/MetaDeclare.h"
#include "startup/EngineDeclarations.h"
#include "startup/stubs/Sound.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareMP3StreamingSound() {}
void mdDeclareSound() {}
void mdDeclareSoundEnvironment() {}
void mdDeclareSoundChannel() {}
void mdDeclareSoundUploadTask() {}
void mdDeclareSoundSource() {}
void mdDeclareBaseSound() {}
void mdDeclareSoundSyncList() {
  if (CSoundSyncList::md_pdtDataType != nullptr && CSoundSyncList::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CSoundSyncList, "CSoundSyncList", 1, "", 0);
  MD_END_CLASS();
}

// Registers nothing yet.
void sndCreateWaveFileType() {}
void sndCreateMP3FileType() {}

}  // namespace DrovaneEngine
