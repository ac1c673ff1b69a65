// Fills the world's networking record (world/entities/NetworkHooks.h) while the engine library
// is loaded: tests build worlds and simulations without starting the engine's services, so the
// record is there before any service starts, and it stays filled until the library unloads.
#include "network/WorldNetworkHooks_local.h"

namespace DrovaneEngine {

namespace {
struct CWorldNetworkHooksFill {
  CWorldNetworkHooksFill() {
#define NET_WORLD_HOOK_FILL(result, name, params, args, neutral) wld_wnhNetwork.wnh_pfn_##name = &NetForWorld::name;
    WLD_NETWORK_HOOKS(NET_WORLD_HOOK_FILL)
#undef NET_WORLD_HOOK_FILL
  }
};
const CWorldNetworkHooksFill _wnhFill;
}  // namespace

}  // namespace DrovaneEngine
