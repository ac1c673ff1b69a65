// The system report of start-up: operating system, processor (MMX required), memory and disk.
#pragma once

#include "Core/Types.h"
#include "platform/SystemInfo.h"

namespace DrovaneEngine {

// Measured figures, zero until start-up sets them; the host may read them.
extern INDEX sys_iRAMPhys;  // total physical memory, MiB (bytes >> 20)
extern INDEX sys_iRAMSwap;  // total swap, MiB (bytes >> 20)
extern INDEX sys_iHDDSize;  // size of the report's disk, MiB (bytes / 1,048,576)
extern INDEX sys_iHDDFree;  // free space of the report's disk, MiB (bytes / 1,048,576)
extern INDEX sys_iHDDMisc;  // the disk's serial number; the UTC seconds when it cannot be asked

// Detects the processor and logs what it found; ends the process when it has no MMX. Throws
// when the processor cannot be asked at all.
void engDetectCPU();

// The whole report, as start-up runs it: the banner, the operating-system lines, the processor
// lines (a failed detection is only logged), then the memory and disk figures, which are stored
// in the settings above and not logged. The disk is the file system of the application root, or
// that of "/" when the root's is no local disk, or none when neither is.
void engSystemReport();

// The queries the report asks, with the shapes of the platform functions (platform/SystemInfo.h).
struct CSystemQueries {
  BOOL (*sq_pfnGetVersionEx)(CPlatformVersionInfo& pvi, ULONG& ulError);
  BOOL (*sq_pfnCPUID)(ULONG ulLeaf, ULONG aulRegisters[4]);
  void (*sq_pfnGlobalMemoryStatus)(CPlatformMemoryStatus& pms);
  ULONG (*sq_pfnGetDriveType)(const char* strRoot);
  BOOL (*sq_pfnGetVolumeSerialNumber)(const char* strRoot, ULONG& ulSerial);
  BOOL(*sq_pfnGetDiskFreeSpace)
  (const char* strRoot, ULONG& ulSectorsPerCluster, ULONG& ulBytesPerSector, ULONG& ulFreeClusters,
   ULONG& ulTotalClusters);
};
// The platform's queries.
const CSystemQueries& engGetPlatformSystemQueries();
// Test seam: the report asks these instead (copied); null restores the platform's.
void engSetSystemQueries(const CSystemQueries* psq);

}  // namespace DrovaneEngine
