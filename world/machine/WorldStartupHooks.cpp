// Fills start-up's entries for compiled script modules and the queued settings commands
// (startup/StartupHooks.h) while the engine library is loaded.
#include "startup/StartupHooks.h"
#include "world/console/Settings.h"
#include "world/machine/ScriptModule.h"

namespace DrovaneEngine {

namespace {
struct CWorldStartupFill {
  CWorldStartupFill() {
    eng_eshHooks.esh_pfnRegisterScriptModuleFileType = &vmRegisterScriptModuleFileType;
    eng_eshHooks.esh_pfnExecuteBatchedCommands = &vmExecuteBatchedCommands;
  }
};
const CWorldStartupFill _wsfFill;
}  // namespace

}  // namespace DrovaneEngine
