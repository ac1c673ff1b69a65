// Do-nothing stand-ins for the start-up calls into the graphics core, until that code exists.
#include "startup/EngineDeclarations.h"
#include "startup/stubs/Graphics.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareGfxColorFormat() {}
void mdDeclareDrawPort() {}
void mdDeclareFontService() {}
void mdDeclareFont() {}
void mdDeclareTextAlignment() {}
void mdDeclareGfxSettings() {}
void mdDeclareScreenShot() {}
void mdDeclareVertexBufferUploadTask() {}
void mdDeclareVertexBuffer() {}
void mdDeclareGfxEnums() {}

// Installs nothing: there is no back-end to install yet.
void gfxLoadAPIModule(GfxAPI) {}

namespace {
FLOAT _afDepthRange[2] = {0.0f, 1.0f};
INDEX _ctArrowsDrawn = 0;
}  // namespace

Matrix34f _gfx_mCurrentModel = {};
Vector3f _gfx_vCurrentModelPos = {0.0f, 0.0f, 0.0f};
ULONG _gfx_ulCachedMatrices = 0;

BOOL gfxGetState(GfxState eState, void* pv) {
  if (eState != GFX_DEPTH_RANGE || pv == nullptr) {
    return FALSE;
  }
  static_cast<FLOAT*>(pv)[0] = _afDepthRange[0];
  static_cast<FLOAT*>(pv)[1] = _afDepthRange[1];
  return TRUE;
}
void _gfxDepthRange(FLOAT fMin, FLOAT fMax) {
  _afDepthRange[0] = fMin;
  _afDepthRange[1] = fMax;
}
void _gfxEnableDepthWrite() {}
void _gfxEnableDepthBuffer() {}
void _gfxDisableBlend() {}
void _gfxDisableAlphaTest() {}
void gfuDrawThinArrow3f(const Vector3f&, const Vector3f&, FLOAT, FLOAT, COLOR) { _ctArrowsDrawn++; }
INDEX gfuGetArrowsDrawn() { return _ctArrowsDrawn; }

}  // namespace DrovaneEngine
