// Stand-ins for the network roles until they exist: no server activates relevance sets, and
// without a role a channel sends and receives nothing.
#include "network/Neighbours.h"

namespace DrovaneEngine {

void netActivateRelevantSet(INDEX) {}
BOOL netSend(INDEX, const UBYTE*, SLONG, const UBYTE*, SLONG) { return FALSE; }
BOOL netReceive(INDEX, UBYTE*, SLONG&, UBYTE*, SLONG&) { return FALSE; }
void netUpadateServerTime(Time) {}

}  // namespace DrovaneEngine
