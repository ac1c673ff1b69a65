// Stand-ins for the process's module handle.
#include "platform/Process.h"

namespace DrovaneEngine {

namespace {
char _chExecutableMarker = 0;  // its address is the executable's handle
}  // namespace

HINSTANCE plfGetModuleHandle(const char* strModuleName) {
  if (strModuleName == nullptr) {
    return &_chExecutableMarker;
  }
  return nullptr;
}

}  // namespace DrovaneEngine
