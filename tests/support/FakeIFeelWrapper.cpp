// The fake force-feedback wrapper.
#include "tests/support/FakeIFeelWrapper.h"

#include <algorithm>
#include <cstring>

#include "Core/DynamicLoader.h"
#include "Core/Format.h"
#include "media/IFeel.h"

namespace DrovaneEngine {

// Stands in for the force-feedback wrapper by answering symbol lookups with functions that record
// each call and return scripted results. Install resets the shared state and registers GetSymbol
// under the module's name; code that loads that module then gets the fake entries. Those entries
// and the tests meet in the one state object returned here, so a test writes its script after
// Install and reads the record before Uninstall.
CFakeIFeel& FakeIFeel() {
  // Never deleted, so the state stays usable during static destruction.
  static CFakeIFeel* pfi = new CFakeIFeel;
  return *pfi;
}

namespace {

void Call(const std::string& str) { FakeIFeel().fi_astrCalls.push_back(str); }

extern "C" {
int FakeCreateDevice(HINSTANCE* phInstance, HWND* phWnd) {
  Call(std::string("Imm_CreateDevice") + (*phInstance != nullptr ? " instance" : "") +
       (*phWnd != nullptr ? " window" : ""));
  return FakeIFeel().fi_bCreates ? 1 : 0;
}
void FakeDeleteDevice() { Call("Imm_DeleteDevice"); }
int FakeGetProductName(char* strBuffer, int ctBuffer) {
  Call("Imm_GetProductName " + std::to_string(ctBuffer));
  const CFakeIFeel& fi = FakeIFeel();
  if (!fi.fi_bHasName) return 0;
  if (fi.fi_bUnterminated) {
    memset(strBuffer, 'M', size_t(ctBuffer));
  } else {
    // Copies at most ctBuffer - 1 characters; strncpy fills the rest of that range with zeros when
    // the name is shorter.
    strncpy(strBuffer, fi.fi_strProduct.c_str(), size_t(ctBuffer) - 1);
  }
  return 1;
}
int FakeLoadFile(const char* strPath) {
  CFakeIFeel& fi = FakeIFeel();
  Call(std::string("Imm_LoadFile ") + strPath);
  // Results are taken from the front: with {0, 1} the first call returns 0, the second 1, and
  // later ones this default.
  if (fi.fi_aiLoadResults.empty()) return 1;
  const int i = fi.fi_aiLoadResults.front();
  fi.fi_aiLoadResults.erase(fi.fi_aiLoadResults.begin());
  return i;
}
void FakeUnloadFile() { Call("immUnloadFile"); }
void FakePlayEffect(char* strEffect) { Call(std::string("Imm_PlayEffect ") + strEffect); }
void FakeStopEffect(char* strEffect) { Call(std::string("Imm_StopEffect ") + strEffect); }
void FakeChangeGain(float fGain) { Call(std::string("Imm_ChangeGain ") + strPrintF("%1", fGain).c_str()); }
}

void* GetSymbol(const char* strSymbol) {
  const std::vector<std::string>& astrMissing = FakeIFeel().fi_astrMissing;
  // Checked before the table, so a listed entry looks the same to the caller as an unknown name.
  if (std::find(astrMissing.begin(), astrMissing.end(), strSymbol) != astrMissing.end()) return nullptr;
  struct {
    const char* strName;
    void* pfn;
  } aEntries[] = {
      {"Imm_CreateDevice", reinterpret_cast<void*>(&FakeCreateDevice)},
      {"Imm_DeleteDevice", reinterpret_cast<void*>(&FakeDeleteDevice)},
      {"Imm_GetProductName", reinterpret_cast<void*>(&FakeGetProductName)},
      {"Imm_LoadFile", reinterpret_cast<void*>(&FakeLoadFile)},
      {"immUnloadFile", reinterpret_cast<void*>(&FakeUnloadFile)},
      {"Imm_PlayEffect", reinterpret_cast<void*>(&FakePlayEffect)},
      {"Imm_StopEffect", reinterpret_cast<void*>(&FakeStopEffect)},
      {"Imm_ChangeGain", reinterpret_cast<void*>(&FakeChangeGain)},
  };
  for (const auto& e : aEntries) {
    if (strcmp(e.strName, strSymbol) == 0) return e.pfn;
  }
  return nullptr;
}

}  // namespace

void InstallFakeIFeel() {
  FakeIFeel() = CFakeIFeel();
  dlRegisterBuiltinModule(IFEEL_WRAPPER_MODULE, &GetSymbol);
}

void UninstallFakeIFeel() {
  // Done while the module is still registered; the reset below then also clears whatever this call
  // recorded.
  IFeel_DeleteDevice();
  dlUnregisterBuiltinModule(IFEEL_WRAPPER_MODULE);
  FakeIFeel() = CFakeIFeel();
}

}  // namespace DrovaneEngine
