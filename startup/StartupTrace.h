// The start-up trace: each step of start-up and shut-down names itself to an optional hook.
#pragma once

namespace DrovaneEngine {

// Called with the step's name ("mdDeclareModuleCore", "svcChangeRunLevel Group.Application 20",
// "main", ...) right before the step runs, on the thread that runs start-up. A hook may throw
// to make the step fail as if it had thrown itself. Null (the default) traces nothing.
typedef void (*EngStartupTraceHook)(const char* strStep);
void engSetStartupTraceHook(EngStartupTraceHook pfnHook);
void engTraceStartupStep(const char* strStep);

}  // namespace DrovaneEngine
