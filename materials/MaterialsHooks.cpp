// Fills the hook records of start-up (startup/StartupHooks.h) and of the graphics layer
// (graphics/MaterialsHooks.h) with the texture, shader and material calls while the engine
// library is loaded.
#include "graphics/MaterialsHooks.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/Texture.h"
#include "startup/StartupHooks.h"

namespace DrovaneEngine {

namespace {
struct CMaterialsHooksFill {
  CMaterialsHooksFill() {
    eng_eshHooks.esh_pfnRegisterTGAFileType = &texRegisterTGAFileType;
    eng_eshHooks.esh_pfnInitializeMaterials = &_mtrInitializeMaterials;
    gfx_gmhMaterials = {&texStartupTextures, &texShutdownTextures, &shaStartupShaders,
                        &shaShutdownShaders, &shaReloadShaders, &_texUpdateFiltering};
  }
};
const CMaterialsHooksFill _mhfFill;
}  // namespace

}  // namespace DrovaneEngine
