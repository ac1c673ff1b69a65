// Stand-in for the lookup of a remote call's function until entities exist: never found.
#include "network/Neighbours.h"

namespace DrovaneEngine {

CString netGetRPCFunctionName(BOOL, Handle<CEntity>, SLONG) { return CString("Unknown"); }

}  // namespace DrovaneEngine
