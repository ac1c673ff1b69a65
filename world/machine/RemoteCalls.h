// Remote procedure calls: the decision at a remote-callable function's entry (send it, run its
// body here), and the argument stream that carries a call's arguments between peers.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Stream.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// What remote calls need of the network: the peer's role, entity-handle maps and string
// tables. The networking code installs its functions; until then there is no network
// interface (no role, nothing maps, no strings).
struct CRPCNetwork {
  // The current interface is a client or a demo playback.
  BOOL (*rn_pfnIsRemote)() = nullptr;
  // The current interface is a server or a local game.
  BOOL (*rn_pfnIsHost)() = nullptr;
  // The server's handle of a client entity handle; 0 when the entity exists only here.
  HANDLE (*rn_pfnReverseMapEntityHandle)(HANDLE hClient) = nullptr;
  // The client's handle of a server entity handle; 0 when it has no counterpart.
  HANDLE (*rn_pfnRemapEntityHandle)(HANDLE hServer) = nullptr;
  // The outgoing string-table index of a text (added when new); -1 without an interface.
  SLONG (*rn_pfnGetOutgoingStringIndex)(const char* strText) = nullptr;
  // The text received for a string index; FALSE while it has not arrived.
  BOOL (*rn_pfnGetIncomingString)(SLONG slIndex, CString& strText) = nullptr;
};
extern CRPCNetwork vm_rnNetwork;

// ---- The decision at a function's entry ----
struct CRPCDecision {
  BOOL rd_bSend = FALSE;     // the call is sent (to the server from a remote peer, else to the clients)
  BOOL rd_bRunHere = FALSE;  // the function's body runs on this peer
};
// ulFunctionFlags are the function type's flags (DTF_RPC, DTF_SERVER); bRemotePeer is a client
// or a demo playback, bHost a server or a local game; bPermission is the one-shot flag that a
// call received from the server sets.
CRPCDecision vmDecideRPC(ULONG ulFunctionFlags, BOOL bRemotePeer, BOOL bHost, BOOL bPermission);

// ---- The argument stream ----
// One field per argument, in the order of the function type's argument list (the order of the
// arguments on the value stack from the lowest address up): a handle 4 bytes, a resource
// pointer and an IDENT the 4-byte SLONG index of their text in the string table, a CString its
// 16-bit length and bytes, a plain (raw) type its bytes. No header, no count.

// The bytes of the arguments of a call, from their lowest address.
SLONG vmGetArgumentsSize(const CDataType_Function* pdtf);
// Writes the stream of the arguments at pubArguments (the lowest address of the argument area).
// On a remote peer handles are mapped to the server's first; a handle that does not resolve here
// is sent as 0. Throws on a handle that does not map, a string over 65535 bytes and any type
// that cannot be sent.
void vmComposeArgumentStream_t(const CDataType_Function* pdtf, CStream& strm, const UBYTE* pubArguments);
// Pushes a received call's arguments and its result slot (zeroed; strings and resource pointers
// hold none) onto the value stack, laid out as a caller would have pushed them, and returns the
// stack offset where they begin. Every field is checked against the bytes left; a damaged or
// short buffer, a handle that does not map on a remote peer, a missing string or resource and an
// unsupported type throw, after the slots made so far are destroyed and the stack pointer is
// back where it was. Bytes left over after the last field are a guard breach and are ignored.
SLONG vmExtractArgumentBuffer_t(const CDataType_Function* pdtf, SLONG slSize, const UBYTE* pubBuffer);
// Destroys the strings and releases the resource pointers of an extracted area (arguments and
// result) and sets the stack pointer back to its start.
void vmReleaseArgumentBuffer(const CDataType_Function* pdtf, SLONG slOffset);
// Appends the string indexes of the resource and IDENT fields whose text has not arrived, so
// that the network can hold the call until they do. Throws on a damaged buffer as the
// extraction would.
void vmCollectMissingStrings_t(const CDataType_Function* pdtf, SLONG slSize, const UBYTE* pubBuffer,
                               CStaticStackArray<SLONG>& aslMissing);

}  // namespace DrovaneEngine
