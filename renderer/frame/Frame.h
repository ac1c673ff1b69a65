// The renderer's entry: the two halves of a frame (prepare: settings, lighting, the root view
// collecting the current world, the host's callbacks and the debug pass; finish: executing the
// command tree and releasing the frame), a frame of one renderable, and baking one renderable.
#pragma once

#include "Core/Types.h"
#include "renderer/commands/RenCmd.h"

namespace DrovaneEngine {

class CRenderable;

// A host's pre- or post-render callback, with the data pointer it was set with.
typedef void (*RenCallbackFunction)(void* pvData);

// renPrepareRender then renFinishRender; the host calls it once per frame, after the step and
// before presenting.
void renRender();
// The halves of a frame, always called in pairs; between them the frame's command tree exists.
// Without a current world (or one without a rendering domain) the prepare logs a guard breach
// and the frame draws nothing.
void renPrepareRender();
void renFinishRender();
// A whole frame in which only that renderable is collected.
void renRenderOneRenderable(CRenderable* pre);
// The host's callbacks around the frame (null removes one); they run only while
// ren_rs.rs_bAllowCallbacks is TRUE, with fog suspended.
void renSetPreRenderCallback(RenCallbackFunction pfn, void* pvData);
void renSetPostRenderCallback(RenCallbackFunction pfn, void* pvData);
// Bakes one renderable, current while it bakes; null is a guard breach reported once.
void renBake(CRenderable* pre);

// The frame's root view: valid only between renPrepareRender and renFinishRender (null
// before the first frame and in a frame that had no world to draw).
CViewRenCmd* renGetRootView();

// A command that calls a function with fog suspended: the host's callbacks and the debug pass.
class CCallbackRenCmd : public CRenCmd {
 public:
  CCallbackRenCmd(RenCallbackFunction pfn, void* pvData) : cbrc_pfnCallback(pfn), cbrc_pvData(pvData) {}
  ~CCallbackRenCmd() override = default;
  void Execute() override;

  RenCallbackFunction cbrc_pfnCallback;
  void* cbrc_pvData;  // handed to the callback
};

}  // namespace DrovaneEngine
