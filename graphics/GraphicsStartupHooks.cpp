// Fills start-up's entry for the do-nothing graphics back-end (startup/StartupHooks.h) while the
// engine library is loaded.
#include "graphics/Graphics.h"
#include "startup/StartupHooks.h"

namespace DrovaneEngine {

namespace {
void LoadNullGraphics() { gfxLoadAPIModule(GFX_API_NULL); }

struct CGraphicsStartupFill {
  CGraphicsStartupFill() { eng_eshHooks.esh_pfnLoadNullGraphics = &LoadNullGraphics; }
};
const CGraphicsStartupFill _gsfFill;
}  // namespace

}  // namespace DrovaneEngine
