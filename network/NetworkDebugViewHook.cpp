// Fills the renderer's debug-pass entry for the network's debug information (networking sits
// above the renderer) when the engine library loads.
#include "network/NetworkInterface.h"
#include "renderer/frame/DebugViews.h"

namespace DrovaneEngine {

namespace {

struct CNetworkDebugViewFill {
  CNetworkDebugViewFill() { ren_dvhDebugViews.dvh_pfnRenderNetworkInfo = &netRenderDebugInfo; }
};
const CNetworkDebugViewFill _ndvFill;

}  // namespace

}  // namespace DrovaneEngine
