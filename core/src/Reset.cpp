// corResetForTests(): runs every reset that a facility registered.
#include "Core/Reset.h"

#include <mutex>
#include <vector>

namespace DrovaneEngine {

namespace {
std::vector<void (*)()>& ResetHooks() {
  static std::vector<void (*)()>* pahooks = new std::vector<void (*)()>;  // leaked: used at exit too
  return *pahooks;
}
std::mutex& ResetMutex() {
  static std::mutex* pmutex = new std::mutex;
  return *pmutex;
}
}  // namespace

CResetHook::CResetHook(void (*pfnReset)()) {
  std::lock_guard<std::mutex> lock(ResetMutex());
  ResetHooks().push_back(pfnReset);
}

void corResetForTests() {
  std::vector<void (*)()> ahooks;
  {
    std::lock_guard<std::mutex> lock(ResetMutex());
    ahooks = ResetHooks();
  }
  for (void (*pfn)() : ahooks) pfn();
}

}  // namespace DrovaneEngine
