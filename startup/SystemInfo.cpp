// The system report of start-up and the processor detection, over the platform's queries.
#include "startup/SystemInfo.h"

#include <string.h>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "Core/Translate.h"
#include "platform/SystemInfo.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {

INDEX sys_iRAMPhys = 0;
INDEX sys_iRAMSwap = 0;
INDEX sys_iHDDSize = 0;
INDEX sys_iHDDFree = 0;
INDEX sys_iHDDMisc = 0;

namespace {

const CSystemQueries _sqPlatform = {
    &plfGetVersionEx,     &plfCPUID, &plfGlobalMemoryStatus, &plfGetDriveType, &plfGetVolumeSerialNumber,
    &plfGetDiskFreeSpace,
};
CSystemQueries _sqCurrent = _sqPlatform;

void ResetSystemInfo() {
  _sqCurrent = _sqPlatform;
  sys_iRAMPhys = 0;
  sys_iRAMSwap = 0;
  sys_iHDDSize = 0;
  sys_iHDDFree = 0;
  sys_iHDDMisc = 0;
}
CResetHook _rhSystemInfo(&ResetSystemInfo);

// Texts without arguments go through "%1", so that a translation can never act as a format.
void LogText(const char* strText) { conLogF("%1", strTranslate(strText)); }

void ReportOperatingSystem() {
  CPlatformVersionInfo pvi;
  ULONG ulError = 0;
  if (!_sqCurrent.sq_pfnGetVersionEx(pvi, ulError)) {
    conErrorF(strTranslate("ZIZAEngine.OSInfo=Error getting OS info: %1\n"), GetWindowsError(ulError));
    return;
  }
  const char* strType = "Unknown\n";  // its own line break doubles the line's end, as it always did
  switch (pvi.pvi_ulPlatformId) {
    case 0:
      strType = "Win32s";
      break;
    case 1:
      strType = "Win9x";
      break;
    case 2:
      strType = "WinNT";
      break;
    default:
      break;
  }
  // The free text comes from outside: keep it to its buffer even when it lacks the NUL.
  char achMisc[sizeof(pvi.pvi_achCSDVersion) + 1];
  memcpy(achMisc, pvi.pvi_achCSDVersion, sizeof(pvi.pvi_achCSDVersion));
  achMisc[sizeof(pvi.pvi_achCSDVersion)] = 0;

  conLogF(strTranslate("ZIZAEngine.Type=  Type: %1\n"), strType);
  // The Win9x family keeps other data in the build's high word; only the low word is the build.
  conLogF(strTranslate("ZIZAEngine.Version=  Version: %1.%2, build %3\n"), pvi.pvi_ulMajorVersion,
          pvi.pvi_ulMinorVersion, pvi.pvi_ulBuildNumber & 0xFFFFu);
  conLogF(strTranslate("ZIZAEngine.Misc=  Misc: %1\n"), achMisc);
}

void MeasureMemory() {
  CPlatformMemoryStatus pms;
  _sqCurrent.sq_pfnGlobalMemoryStatus(pms);
  // INDEX keeps the low 32 bits of the MiB count, which holds any memory below 2 PiB.
  sys_iRAMPhys = INDEX(pms.pms_uqTotalPhys >> 20);
  sys_iRAMSwap = INDEX(pms.pms_uqTotalPageFile >> 20);
}

void MeasureDisk() {
  // Presets that failed queries leave: the current UTC seconds as the serial, no space.
  ULONG ulSerial = ULONG(UQUAD(timUTCNow().value) >> 32);
  ULONG ulSectorsPerCluster = 0;
  ULONG ulBytesPerSector = 0;
  ULONG ulFreeClusters = 0;
  ULONG ulTotalClusters = 0;

  // The application root's disk; the system disk when that is no local disk; else none, so
  // that the queries below fail and leave the presets.
  CString strRoot = filSoftToHardPath(CString(""));
  if (_sqCurrent.sq_pfnGetDriveType(strRoot.c_str()) != PLF_DRIVE_FIXED) {
    strRoot = plfGetSystemDriveRoot();
    if (_sqCurrent.sq_pfnGetDriveType(strRoot.c_str()) != PLF_DRIVE_FIXED) {
      strRoot = "";
    }
  }
  ULONG ulQueried = 0;
  if (_sqCurrent.sq_pfnGetVolumeSerialNumber(strRoot.c_str(), ulQueried)) {
    ulSerial = ulQueried;
  }
  ULONG aulQueried[4] = {0, 0, 0, 0};
  if (_sqCurrent.sq_pfnGetDiskFreeSpace(strRoot.c_str(), aulQueried[0], aulQueried[1], aulQueried[2],
                                        aulQueried[3])) {
    ulSectorsPerCluster = aulQueried[0];
    ulBytesPerSector = aulQueried[1];
    ulFreeClusters = aulQueried[2];
    ulTotalClusters = aulQueried[3];
  }

  // 64-bit products, unsigned so that no count can overflow into undefined behaviour; the
  // MiB counts keep their low 32 bits.
  const UQUAD uqBytesPerCluster = UQUAD(ulBytesPerSector) * UQUAD(ulSectorsPerCluster);
  sys_iHDDSize = INDEX(UQUAD(ulTotalClusters) * uqBytesPerCluster / 1048576u);
  sys_iHDDFree = INDEX(UQUAD(ulFreeClusters) * uqBytesPerCluster / 1048576u);
  sys_iHDDMisc = INDEX(ulSerial);
}

}  // namespace

const CSystemQueries& engGetPlatformSystemQueries() { return _sqPlatform; }

void engSetSystemQueries(const CSystemQueries* psq) { _sqCurrent = psq != nullptr ? *psq : _sqPlatform; }

void mdDeclareSystemInfo() {
  MD_SETTING(sys_iRAMPhys, "INDEX", 0, "");
  MD_SETTING(sys_iRAMSwap, "INDEX", 0, "");
  MD_SETTING(sys_iHDDSize, "INDEX", 0, "");
  MD_SETTING(sys_iHDDFree, "INDEX", 0, "");
  MD_SETTING(sys_iHDDMisc, "INDEX", 0, "");
}

void engDetectCPU() {
  ULONG aulRegisters[4] = {0, 0, 0, 0};
  if (!_sqCurrent.sq_pfnCPUID(0, aulRegisters)) {
    ThrowF_t("%1", "The processor has no CPUID instruction.");
  }
  // The vendor text is EBX, EDX, ECX, in that order.
  char achVendor[13];
  memcpy(achVendor + 0, &aulRegisters[1], 4);
  memcpy(achVendor + 4, &aulRegisters[3], 4);
  memcpy(achVendor + 8, &aulRegisters[2], 4);
  achVendor[12] = 0;

  // A processor without leaf 1 has no feature bits to show: it counts as having none.
  if (!_sqCurrent.sq_pfnCPUID(1, aulRegisters)) {
    aulRegisters[0] = aulRegisters[1] = aulRegisters[2] = aulRegisters[3] = 0;
  }
  const ULONG ulSignature = aulRegisters[0];
  const ULONG ulFeatures = aulRegisters[3];
  // Family 15 goes on in the extended family field (bits 20 to 27), added to it: an AMD Zen 3
  // is family 25. The model is shown from its base field only.
  const ULONG ulType = (ulSignature >> 12) & 0x3;
  const ULONG ulBaseFamily = (ulSignature >> 8) & 0xF;
  const ULONG ulFamily = ulBaseFamily == 0xF ? ulBaseFamily + ((ulSignature >> 20) & 0xFF) : ulBaseFamily;
  const ULONG ulModel = (ulSignature >> 4) & 0xF;
  const ULONG ulStepping = ulSignature & 0xF;
  const bool bMMX = (ulFeatures & (1u << 23)) != 0;
  const bool bSSE = (ulFeatures & (1u << 25)) != 0;
  const bool bCMOV = (ulFeatures & (1u << 15)) != 0;
  const SQUAD sqMHz = timGetCPUFrequency() / 1000000;  // truncated: 2,999,999,999 Hz is 2999 MHz

  conLogF(strTranslate("ZIZAEngine.CPUVendor=Vendor: %1\n"), achVendor);
  conLogF(strTranslate("ZIZAEngine.CPUDescription=  Type: %1, Family: %2, Model: %3, Stepping: %4\n"), ulType,
          ulFamily, ulModel, ulStepping);
  const char* strYes = strTranslate("ZIZAEngine.CPUYes=Yes");
  const char* strNo = strTranslate("ZIZAEngine.CPUNO=No");
  conLogF("   MMX: %1\n", bMMX ? strYes : strNo);
  conLogF("   SSE: %1\n", bSSE ? strYes : strNo);
  conLogF("  CMOV: %1\n", bCMOV ? strYes : strNo);
  conLogF(" Clock: %1 MHz\n", sqMHz);

  if (!bMMX) {
    FatalError_old("%1", strTranslate("ZIZAEngine.NoMMX=MMX support required but not present!"));
  }
}

void engSystemReport() {
  LogText("ZIZAEngine.Startup=--- Drovane Engine Startup ---\n");
  conLogF("\n");
  LogText("ZIZAEngine.ExamineOS=Examining underlying OS...\n");
  ReportOperatingSystem();
  conLogF("\n");
  LogText("ZIZAEngine.CPUDetect=Detecting CPU...\n");
  try {
    engDetectCPU();
  } catch (...) {
    // Start-up goes on, without the MMX check.
    conErrorF("%1", strTranslate("ZIZAEngine.NoCPU=Cannot detect CPU: exception raised.\n"));
  }
  conLogF("\n");
  MeasureMemory();
  MeasureDisk();
}

}  // namespace DrovaneEngine
