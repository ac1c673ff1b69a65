// The recording back-end as a module file, "Bin/GfxOpenGL.module" under the graphics tests'
// application roots, in four builds: whole, without its entry point, with an entry point that
// leaves _gfxDrawIndices empty, and one built for another table (another version word).
#include "graphics/GfxBackEnd.h"
#include "tests/support/RecordingGfx.h"

using namespace DrovaneEngine;

extern "C" {

#if defined(GFX_TEST_MODULE_NO_ENTRY)
// Exports something, so the module loads, but not the entry point.
__attribute__((visibility("default"))) void gfxStartupSomethingElse() {}
#else
__attribute__((visibility("default"))) void gfxStartupAPI() {
  rgfxConfig().rgc_eAPI = GFX_API_OGL;
  rgfxStartupAPI();
#if defined(GFX_TEST_MODULE_EMPTY_SLOT)
  _gfxDrawIndices = nullptr;
#endif
#if defined(GFX_TEST_MODULE_OTHER_VERSION)
  gfx_ulBackEndTableVersion = GFX_BACKEND_TABLE_VERSION ^ 1u;
#endif
}
#endif

}  // extern "C"
