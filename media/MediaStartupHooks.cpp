// Fills start-up's entries for sound, input and the force-feedback mouse
// (startup/StartupHooks.h) while the engine library is loaded.
#include "media/IFeel.h"
#include "media/Input.h"
#include "media/SfxBackEnd.h"
#include "media/Sound.h"
#include "media/SoundResource.h"
#include "startup/StartupHooks.h"

namespace DrovaneEngine {

namespace {
void LoadNullSound() { sfxLoadAPIModule(SfxAPI(0)); }  // the do-nothing back-end

struct CMediaStartupFill {
  CMediaStartupFill() {
    CEngineStartupHooks& esh = eng_eshHooks;
    esh.esh_pfnCreateWaveFileType = &sndCreateWaveFileType;
    esh.esh_pfnCreateMP3FileType = &sndCreateMP3FileType;
    esh.esh_pfnStartInput = &inpStartup;
    esh.esh_pfnLoadNullSound = &LoadNullSound;
    esh.esh_pfnVibroInitDevice = &IFeel_InitDevice;
    esh.esh_pfnVibroGetProjectFileName = &IFeel_GetProjectFileName;
    esh.esh_pfnVibroLoadFile = &IFeel_LoadFile;
    esh.esh_pfnVibroDeleteDevice = &IFeel_DeleteDevice;
  }
};
const CMediaStartupFill _msfFill;
}  // namespace

}  // namespace DrovaneEngine
