// The graphics core's start-up call, as start-up sees it until the graphics core is built; then
// the prototype moves into startup/EngineDeclarations.h.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

enum GfxAPI : INDEX {
  GFX_API_NULL = 0,  // the do-nothing back-end, built into the engine
};
// Installs a graphics back-end; an error leaves as a CException.
void gfxLoadAPIModule(GfxAPI eAPI);

// The render state the entity link display uses, until the graphics core exists: the stand-in
// keeps the depth range and counts the arrows drawn, and draws nothing.
enum GfxState : INDEX {
  GFX_DEPTH_RANGE = 1,  // two FLOATs: near, far
};
// Copies the state's values into pv; FALSE for an unknown state.
BOOL gfxGetState(GfxState eState, void* pv);
void _gfxDepthRange(FLOAT fMin, FLOAT fMax);
void _gfxEnableDepthWrite();
void _gfxEnableDepthBuffer();
void _gfxDisableBlend();
void _gfxDisableAlphaTest();
extern Matrix34f _gfx_mCurrentModel;
extern Vector3f _gfx_vCurrentModelPos;
extern ULONG _gfx_ulCachedMatrices;
void gfuDrawThinArrow3f(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fSize1, FLOAT fSize2, COLOR col);
INDEX gfuGetArrowsDrawn();  // arrows drawn since start-up (stand-in only)

}  // namespace DrovaneEngine
