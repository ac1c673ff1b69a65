// What the messages need of the subsystems around them: the simulation clock, the names that
// message dumps show, the online-services facade's message factory; demo recording is
// network/Demo.h. Each
// lives in a file of its own under network/stubs/ until its subsystem provides it.
#pragma once

#include "Core/Handles.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "network/Demo.h"
#include "network/NetworkMessage.h"

namespace DrovaneEngine {

// The current simulation's time and its step in seconds (the world's simulation answers).
Time simNow();
FLOAT simGetStep();

// The server role makes a new connection slot's relevance set active (nothing without a server).
void netActivateRelevantSet(INDEX iSlot);
// The current role sends one channel packet through a connection and reads the next one; the
// channel reports the peer's time stamp to it (network/NetworkInterface.h).
BOOL netSend(INDEX iConnection, const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice, SLONG slVoiceSize);
BOOL netReceive(INDEX iConnection, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice, SLONG& slVoiceSize);
void netUpadateServerTime(Time tmServer);

// The online-services facade (step, state, message factory): network/OnlineInterface.h.

// Answers for the calls a server, a client or a demo playback answers when no such role is
// current; a test may install its own.
struct CRoleStandIns {
  void (*rs_pfnOnSimStart)() = nullptr;
  BOOL (*rs_pfnConnect)(int iA, int iB) = nullptr;
  void (*rs_pfnDeleteDynamicEntities)() = nullptr;
  void (*rs_pfnOpenDemoFile)(const char* strFile) = nullptr;
  // A client's handle maps: the client's handle of a server entity handle, and the server's of
  // a client one (0 when there is no counterpart).
  HANDLE (*rs_pfnRemapEntityHandle)(HANDLE hServer) = nullptr;
  HANDLE (*rs_pfnReverseMapEntityHandle)(HANDLE hClient) = nullptr;
};
CRoleStandIns& netRoleStandIns();
// The current client's handle maps (the stand-ins' answers without a client).
HANDLE netClientRemapEntityHandle(HANDLE hServer);
HANDLE netClientReverseMapEntityHandle(HANDLE hClient);

// The data-type flags of a remote call's target function; 0 when it cannot be found. Tests may
// install a lookup of their own (network/RemoteProcedureCalls.cpp).
ULONG netGetRPCFunctionFlags(BOOL bScript, Handle<CEntity> hTarget, SLONG slFunctionIndex);
void netSetRPCFunctionFlagsLookup(ULONG (*pfnLookup)(BOOL bScript, Handle<CEntity> hTarget,
                                                     SLONG slFunctionIndex));

// The name of the function a remote call targets (the entity's type, the script flag and the
// function index); "Unknown" when it cannot be found.
CString netGetRPCFunctionName(BOOL bScript, Handle<CEntity> hTarget, SLONG slFunctionIndex);

// The name of the entity data type of the entity class with this id in the resource file of
// a module; FALSE when the module's file cannot be obtained.
BOOL netGetEntityClassName(SLONG slModuleIndex, SLONG slClassID, CString& strName);
// This peer's handle of an entity handle a message carries (remapped on a client) and the
// name of the entity's data type, "NULL" when the entity does not exist here.
HANDLE netGetLocalEntityHandle(Handle<CEntity> hEntity);
CString netGetEntityTypeName(HANDLE hLocal);

}  // namespace DrovaneEngine
