// The drawing of the world's entity link display: fills the world's hook record
// (world/entities/LinkDisplay.h) while the engine library is loaded.
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "world/entities/LinkDisplay.h"

namespace DrovaneEngine {

namespace {

void BeginLinkDisplay(FLOAT afSavedDepthRange[2]) {
  gfxGetState(GFX_DEPTH_RANGE, afSavedDepthRange);
  _gfxDepthRange(0.0f, 0.0f);
  _gfxEnableDepthWrite();
  _gfxEnableDepthBuffer();
  _gfxDisableBlend();
  _gfxDisableAlphaTest();
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_vCurrentModelPos = Vector3f{0.0f, 0.0f, 0.0f};
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

void EndLinkDisplay(const FLOAT afSavedDepthRange[2]) { _gfxDepthRange(afSavedDepthRange[0], afSavedDepthRange[1]); }

struct CLinkDisplayFill {
  CLinkDisplayFill() { wld_ldhLinkDisplay = {&BeginLinkDisplay, &gfuDrawThinArrow3f, &EndLinkDisplay}; }
};
const CLinkDisplayFill _ldfFill;

}  // namespace

}  // namespace DrovaneEngine
