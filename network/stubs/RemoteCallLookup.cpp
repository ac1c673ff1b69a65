// Stand-in for the lookup of a remote call's function until entities exist: never found,
// unless a test installed a lookup of the function flags.
#include "Core/Reset.h"
#include "network/Neighbours.h"

namespace DrovaneEngine {

namespace {
ULONG (*_pfnFlagsLookup)(BOOL, Handle<CEntity>, SLONG) = nullptr;
void ResetFlagsLookup() { _pfnFlagsLookup = nullptr; }
CResetHook _rhFlagsLookup(&ResetFlagsLookup);
}  // namespace

CString netGetRPCFunctionName(BOOL, Handle<CEntity>, SLONG) { return CString("Unknown"); }

ULONG netGetRPCFunctionFlags(BOOL bScript, Handle<CEntity> hTarget, SLONG slFunctionIndex) {
  return _pfnFlagsLookup != nullptr ? _pfnFlagsLookup(bScript, hTarget, slFunctionIndex) : 0;
}
void netSetRPCFunctionFlagsLookup(ULONG (*pfnLookup)(BOOL, Handle<CEntity>, SLONG)) {
  _pfnFlagsLookup = pfnLookup;
}

}  // namespace DrovaneEngine
