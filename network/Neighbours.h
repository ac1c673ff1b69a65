// What the messages need of the subsystems around them: the simulation clock, the names that
// message dumps show, the online-services facade's message factory and demo recording. Each
// lives in a file of its own under network/stubs/ until its subsystem provides it.
#pragma once

#include "Core/Handles.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "network/NetworkMessage.h"

namespace DrovaneEngine {

// The current simulation's time (0 without a simulation).
Time simNow();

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

// The online-services module's message of a type outside the engine's own; null when none.
CNetworkMessage* onlCreateNetworkMessage(ENetworkMessageType eType);

// Demo recording into a file, and its end.
void demStartDemoRecording(const CString& strDemoFilename);
void demStopDemoRecording();

}  // namespace DrovaneEngine
