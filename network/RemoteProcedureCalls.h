// Remote procedure calls between peers: the decision at a remote-callable function's entry,
// sending the call, and running a received one in its direction only.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/MetaData.h"

namespace DrovaneEngine {

class CEntity;

// The function of a remote-call identity in the class: a script function by its index in the
// class's function list, a native one by its position among the member functions the class
// and its bases declare (from the root base down); null when there is none.
CDataInstance* netGetRPCInstance_t(BOOL bScript, CDataType_Struct* pdtsClass, SLONG slIndex);
// At the entry of remote-callable function slIndex (the object and the return address on top
// of the value stack): sends the call when the role needs it and tells whether the body runs
// here. Clears the machine's permission flag.
BOOL netProcessRPC_t(BOOL bScript, SLONG slIndex);
// Composes the call of the function being entered and sends it through netSendMessage.
void netSendRPC_t(BOOL bScript, SLONG slIndex);
// Runs a call received from peer iPeer (a client index on a host, -1 from the server) when it
// comes in its direction: a host runs a peer's call of a remote function without the server
// modifier, a remote peer one of a function with it. A refused call is reported once per kind
// of refusal and peer; a target that does not resolve is dropped. TRUE when the function ran.
// A damaged argument stream throws with the machine's registers as they were. The machine's
// permission flag is clear afterwards, also when it throws.
BOOL netExecuteRPC_t(BOOL bScript, Handle<CEntity> hEntity, SLONG slIndex, SLONG slSize,
                     const UBYTE* pubBuffer, INDEX iPeer);
// Appends the string indexes of the call's resource and IDENT arguments that have not been
// received yet, so that the call can be held until they are.
void netCollectStringsFromArgumentBuffer_t(BOOL bScript, Handle<CEntity> hEntity, SLONG slIndex, SLONG slSize,
                                           const UBYTE* pubBuffer, CStaticStackArray<SLONG>& aslMissing);
// Makes the machine's remote calls go through the current role (netSetCurrent does it).
void netInstallRemoteCalls();

}  // namespace DrovaneEngine
