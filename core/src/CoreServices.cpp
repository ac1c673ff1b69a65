// The base library's own services: their levels and start and stop callbacks.
#include "Core/CoreServices.h"

#include "Core/Debug.h"
#include "Core/Stock.h"
#include "Core/Threads.h"
#include "Core/Window.h"

namespace DrovaneEngine {

namespace {

void StartTaskPool() { corGetTaskPool(); }
void StopTaskPool() { corShutdownTaskPool(); }
void WaitForTasks() { corGetTaskPool()->WaitForAll(); }
void FreeStock() { resFreeUnusedStock(); }

void StealthLockPerFrame(void*) { dbgApplyStealthLock(); }
void StartPerFrameUpdates() { pfuRegisterPerFrameCallback(&StealthLockPerFrame, nullptr); }
void StopPerFrameUpdates() { pfuUnregisterPerFrameCallback(&StealthLockPerFrame, nullptr); }

void StartWorkbench() { wndCreateWorkbench(); }
void StopWorkbench() { wndDestroyWorkbench(); }

}  // namespace

CService _svc_MultiThreading_System("MultiThreading_System", "Application", 1, &StartTaskPool, &StopTaskPool);
CService _svc_MultiThreading("MultiThreading", "Application", 2, nullptr, &WaitForTasks);
CService _svc_Resource("Resource", "Application", 3, nullptr, &FreeStock);
// NOTE: the loader has no switch for asynchronous loads nor a cancel-all yet; the service
// only marks the level.
CService _svc_ResourceLoader("ResourceLoader", "Application", 4, nullptr, nullptr);
CService _svc_ResourceBrowseInfo("ResourceBrowseInfo", "Application", 5, nullptr, nullptr);
CService _svc_PerFrameUpdates("PerFrameUpdates", "Application", 6, &StartPerFrameUpdates,
                              &StopPerFrameUpdates);
CService _svc_Window_System("Window_System", "Application", 7, nullptr, nullptr);
CService _svc_Window("Window", "Application", 8, &StartWorkbench, &StopWorkbench);

}  // namespace DrovaneEngine
