// The world's calls of networking, each through its entry of the hook record that the network
// folder fills (world/entities/NetworkHooks.h).
#include "world/entities/NetworkHooks.h"

namespace DrovaneEngine {

CWorldNetworkHooks wld_wnhNetwork;

#define WLD_NETWORK_HOOK_DEFINE(result, name, params, args, neutral) \
  result name params {                                               \
    if (wld_wnhNetwork.wnh_pfn_##name == nullptr) return neutral;    \
    return wld_wnhNetwork.wnh_pfn_##name args;                       \
  }
WLD_NETWORK_HOOKS(WLD_NETWORK_HOOK_DEFINE)
#undef WLD_NETWORK_HOOK_DEFINE

}  // namespace DrovaneEngine
