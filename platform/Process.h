// Stand-ins for the process's module and window handles that device start-up passes around.
#pragma once

namespace DrovaneEngine {

// Opaque handles: nothing on this platform looks inside them.
typedef void* HINSTANCE;
typedef void* HWND;

// The handle of a loaded module by name; null names the process's executable, whose handle is
// the address of a marker inside this library (never null). A named module gives null: named
// modules are reached through Core's dynamic loader instead.
HINSTANCE plfGetModuleHandle(const char* strModuleName);

}  // namespace DrovaneEngine
