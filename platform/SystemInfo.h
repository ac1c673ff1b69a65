// Stand-ins for the operating-system, processor, memory and disk queries of the system report.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// What the operating-system query tells: version numbers, the platform family and a free text.
struct CPlatformVersionInfo {
  ULONG pvi_ulMajorVersion = 0;
  ULONG pvi_ulMinorVersion = 0;
  ULONG pvi_ulBuildNumber = 0;
  ULONG pvi_ulPlatformId = 0;        // 0 Win32s, 1 Win9x, 2 WinNT, anything else unknown
  char pvi_achCSDVersion[128] = {};  // NUL-terminated
};

// From uname: the platform id is PLF_PLATFORM_OTHER (this system belongs to none of the three
// Windows families), major and minor are the first two numbers of the kernel release and the
// build is its third ("6.1.0-18-amd64" gives 6, 1, 0; a missing number is 0). The free text is
// "<sysname> <release> <version>", cut to fit. FALSE with the errno value in ulError when uname
// fails.
constexpr ULONG PLF_PLATFORM_OTHER = 3;
BOOL plfGetVersionEx(CPlatformVersionInfo& pvi, ULONG& ulError);

// Executes CPUID with a leaf (sub-leaf 0); the registers come back as EAX, EBX, ECX, EDX.
// FALSE (and zeroes) when the processor has no CPUID instruction or not that leaf.
BOOL plfCPUID(ULONG ulLeaf, ULONG aulRegisters[4]);

// Total physical memory and total swap, in bytes; zeroes when the query fails.
struct CPlatformMemoryStatus {
  UQUAD pms_uqTotalPhys = 0;
  UQUAD pms_uqTotalPageFile = 0;
};
void plfGlobalMemoryStatus(CPlatformMemoryStatus& pms);

// The kind of the file system a path lies on, in the numbering of drive types. A "root" here
// is any path on the file system (an empty path names none).
enum PlatformDriveType : ULONG {
  PLF_DRIVE_UNKNOWN = 0,      // a pseudo file system with no storage behind it (proc, sysfs)
  PLF_DRIVE_NO_ROOT_DIR = 1,  // the path does not exist
  PLF_DRIVE_REMOVABLE = 2,    // never reported: removable media cannot be told apart cheaply
  PLF_DRIVE_FIXED = 3,        // a local disk file system (ext4, xfs, btrfs, overlay, ...)
  PLF_DRIVE_REMOTE = 4,       // network file systems (nfs, cifs, smb, 9p, afs, ceph, coda)
  PLF_DRIVE_CDROM = 5,        // iso9660, udf
  PLF_DRIVE_RAMDISK = 6,      // tmpfs, ramfs
};
ULONG plfGetDriveType(const char* strRoot);
// Classifies a file-system magic number as statfs reports it (the table of plfGetDriveType).
ULONG plfDriveTypeFromFileSystem(UQUAD uqMagic);

// The root that stands for the system drive: the file system of "/".
const char* plfGetSystemDriveRoot();

// The file system's id (its low 32 bits) as the volume's serial number. FALSE when the path
// cannot be queried.
BOOL plfGetVolumeSerialNumber(const char* strRoot, ULONG& ulSerial);

// Sectors per cluster, bytes per sector, free clusters (those an unprivileged user may take)
// and total clusters of the path's file system. A "sector" is the file system's fragment size;
// clusters are groups of sectors made as large as needed for both counts to fit in 32 bits.
// FALSE (outputs untouched) when the path cannot be queried.
BOOL plfGetDiskFreeSpace(const char* strRoot, ULONG& ulSectorsPerCluster, ULONG& ulBytesPerSector,
                         ULONG& ulFreeClusters, ULONG& ulTotalClusters);
// The packing of block counts into 32-bit cluster counts that plfGetDiskFreeSpace uses: the
// sectors per cluster double (and the counts halve, rounding down) until both counts fit.
void plfPackDiskCounts(UQUAD uqTotalBlocks, UQUAD uqFreeBlocks, ULONG& ulSectorsPerCluster,
                       ULONG& ulFreeClusters, ULONG& ulTotalClusters);

}  // namespace DrovaneEngine
