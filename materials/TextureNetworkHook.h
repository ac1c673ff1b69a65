// The network servicing of a long texture reload, as the texture service sees it: a hook that
// networking fills.
#pragma once

namespace DrovaneEngine {

// Reloading every texture can take long enough for peers to time out, so the loop services the
// network about every 0.1 s, with the server's sending held. Networking sits above materials and
// fills this pointer from a static object of its own while the engine library is loaded; while
// it is null the loop services nothing.
typedef void (*TexServiceNetworkFunction)();
extern TexServiceNetworkFunction tex_pfnServiceNetwork;

}  // namespace DrovaneEngine
