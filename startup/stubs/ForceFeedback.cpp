// Stand-in for the force-feedback mouse until its device code exists: no device, unless a test
// attaches a pretend one.
#include "startup/stubs/ForceFeedback.h"

#include <string>
#include <vector>

#include "Core/Reset.h"

namespace DrovaneEngine {

namespace {

struct CStubDevice {
  bool sd_bAttached = false;  // a test attached a device
  bool sd_bCreated = false;   // IFeel_InitDevice created it and IFeel_DeleteDevice did not yet
  std::string sd_strProjectFile;
  BOOL sd_abLoadResults[2] = {TRUE, TRUE};
  std::vector<std::string> sd_astrLoads;
};
CStubDevice& Device() {
  static CStubDevice* psd = new CStubDevice;
  return *psd;
}

void ResetStubDevice() { Device() = CStubDevice(); }
CResetHook _rhStubDevice(&ResetStubDevice);

}  // namespace

// Each definition goes when the real one lands (a forgotten one then fails the link).
BOOL IFeel_InitDevice(HINSTANCE&, HWND&) {
  CStubDevice& sd = Device();
  sd.sd_bCreated = sd.sd_bAttached;
  return sd.sd_bCreated ? TRUE : FALSE;
}

CString IFeel_GetProjectFileName() {
  const CStubDevice& sd = Device();
  return sd.sd_bCreated ? CString(sd.sd_strProjectFile.c_str()) : CString("");
}

BOOL IFeel_LoadFile(CString strFileName) {
  CStubDevice& sd = Device();
  if (!sd.sd_bCreated) {
    return FALSE;
  }
  const size_t iLoad = sd.sd_astrLoads.size();
  sd.sd_astrLoads.push_back(strFileName.c_str());
  return iLoad < 2 ? sd.sd_abLoadResults[iLoad] : TRUE;
}

void IFeel_DeleteDevice() { Device().sd_bCreated = false; }

void IFeel_SetStubDevice(BOOL bAttached, const char* strProjectFile, BOOL bFirstLoad, BOOL bSecondLoad) {
  CStubDevice& sd = Device();
  sd = CStubDevice();
  sd.sd_bAttached = bAttached != FALSE;
  sd.sd_strProjectFile = strProjectFile != nullptr ? strProjectFile : "";
  sd.sd_abLoadResults[0] = bFirstLoad;
  sd.sd_abLoadResults[1] = bSecondLoad;
}

INDEX IFeel_GetStubLoadsCount() { return INDEX(Device().sd_astrLoads.size()); }

CString IFeel_GetStubLoad(INDEX iLoad) {
  const std::vector<std::string>& astr = Device().sd_astrLoads;
  if (iLoad < 0 || size_t(iLoad) >= astr.size()) {
    return CString("");
  }
  return CString(astr[size_t(iLoad)].c_str());
}

}  // namespace DrovaneEngine
