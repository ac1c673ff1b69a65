// Stand-in for the online-services facade's message factory until the facade exists: no
// online module, no messages of its own.
#include "network/Neighbours.h"

namespace DrovaneEngine {

CNetworkMessage* onlCreateNetworkMessage(ENetworkMessageType) { return nullptr; }

}  // namespace DrovaneEngine
