// The network folder's answers to the world's calls (world/entities/NetworkHooks.h): each
// function of the world's list has its implementation under the same name in namespace
// NetForWorld (so that guard breaches still name the function), which
// network/WorldNetworkHooks.cpp installs in the world's record.
#pragma once

#include "world/entities/NetworkHooks.h"

namespace DrovaneEngine {

namespace NetForWorld {
#define NET_WORLD_HOOK_DECLARE(result, name, params, args, neutral) result name params;
WLD_NETWORK_HOOKS(NET_WORLD_HOOK_DECLARE)
#undef NET_WORLD_HOOK_DECLARE
}  // namespace NetForWorld

}  // namespace DrovaneEngine
