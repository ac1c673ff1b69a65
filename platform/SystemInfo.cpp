// Stand-ins for the system report's queries over uname, <cpuid.h>, sysinfo, statfs and statvfs.
#include "platform/SystemInfo.h"

#include <cpuid.h>
#include <errno.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/vfs.h>

#include <algorithm>
#include <string>

namespace DrovaneEngine {

namespace {

// Reads the next decimal number of a release text, stepping over one '.' after it; 0 when the
// text does not continue with a digit.
ULONG ReadReleaseNumber(const char*& pch) {
  ULONG ul = 0;
  bool bDigits = false;
  while (*pch >= '0' && *pch <= '9') {
    // Saturate instead of wrapping: a 40-digit release number is no reason for overflow.
    const ULONG ulDigit = ULONG(*pch - '0');
    ul = (ul > (0xFFFFFFFFu - ulDigit) / 10) ? 0xFFFFFFFFu : ul * 10 + ulDigit;
    bDigits = true;
    pch++;
  }
  if (bDigits && *pch == '.') {
    pch++;
  }
  return ul;
}

}  // namespace

BOOL plfGetVersionEx(CPlatformVersionInfo& pvi, ULONG& ulError) {
  pvi = CPlatformVersionInfo();
  struct utsname un;
  if (uname(&un) != 0) {
    ulError = ULONG(errno);
    return FALSE;
  }
  const char* pch = un.release;
  pvi.pvi_ulMajorVersion = ReadReleaseNumber(pch);
  pvi.pvi_ulMinorVersion = ReadReleaseNumber(pch);
  pvi.pvi_ulBuildNumber = ReadReleaseNumber(pch);
  pvi.pvi_ulPlatformId = PLF_PLATFORM_OTHER;
  // Cut to the buffer, keeping its NUL.
  const std::string strMisc = std::string(un.sysname) + " " + un.release + " " + un.version;
  const size_t ctCopy = std::min(strMisc.size(), sizeof(pvi.pvi_achCSDVersion) - 1);
  memcpy(pvi.pvi_achCSDVersion, strMisc.data(), ctCopy);
  pvi.pvi_achCSDVersion[ctCopy] = 0;
  ulError = 0;
  return TRUE;
}

BOOL plfCPUID(ULONG ulLeaf, ULONG aulRegisters[4]) {
  unsigned int uiEAX = 0, uiEBX = 0, uiECX = 0, uiEDX = 0;
  // __get_cpuid checks the highest leaf of the leaf's range (basic or extended) first, and
  // answers 0 on a processor without the instruction.
  if (__get_cpuid_count(ulLeaf, 0, &uiEAX, &uiEBX, &uiECX, &uiEDX) == 0) {
    aulRegisters[0] = aulRegisters[1] = aulRegisters[2] = aulRegisters[3] = 0;
    return FALSE;
  }
  aulRegisters[0] = uiEAX;
  aulRegisters[1] = uiEBX;
  aulRegisters[2] = uiECX;
  aulRegisters[3] = uiEDX;
  return TRUE;
}

void plfGlobalMemoryStatus(CPlatformMemoryStatus& pms) {
  pms = CPlatformMemoryStatus();
  struct sysinfo si;
  if (sysinfo(&si) != 0) {
    return;
  }
  const UQUAD uqUnit = si.mem_unit != 0 ? UQUAD(si.mem_unit) : 1;
  pms.pms_uqTotalPhys = UQUAD(si.totalram) * uqUnit;
  pms.pms_uqTotalPageFile = UQUAD(si.totalswap) * uqUnit;
}

ULONG plfDriveTypeFromFileSystem(UQUAD uqMagic) {
  struct CFileSystemKind {
    UQUAD fsk_uqMagic;
    ULONG fsk_ulDriveType;
  };
  // Magic numbers of <linux/magic.h> and the file systems' own sources.
  static const CFileSystemKind afsk[] = {
      {0x6969, PLF_DRIVE_REMOTE},       // nfs
      {0x517B, PLF_DRIVE_REMOTE},       // smb
      {0xFF534D42, PLF_DRIVE_REMOTE},   // cifs
      {0xFE534D42, PLF_DRIVE_REMOTE},   // smb2
      {0x01021997, PLF_DRIVE_REMOTE},   // 9p
      {0x5346414F, PLF_DRIVE_REMOTE},   // afs
      {0x6B414653, PLF_DRIVE_REMOTE},   // kafs
      {0x00C36400, PLF_DRIVE_REMOTE},   // ceph
      {0x73757245, PLF_DRIVE_REMOTE},   // coda
      {0x01021994, PLF_DRIVE_RAMDISK},  // tmpfs
      {0x858458F6, PLF_DRIVE_RAMDISK},  // ramfs
      {0x9660, PLF_DRIVE_CDROM},        // iso9660
      {0x15013346, PLF_DRIVE_CDROM},    // udf
      {0x9FA0, PLF_DRIVE_UNKNOWN},      // proc
      {0x62656572, PLF_DRIVE_UNKNOWN},  // sysfs
      {0x1CD1, PLF_DRIVE_UNKNOWN},      // devpts
      {0x64626720, PLF_DRIVE_UNKNOWN},  // debugfs
      {0x27E0EB, PLF_DRIVE_UNKNOWN},    // cgroup
      {0x63677270, PLF_DRIVE_UNKNOWN},  // cgroup2
  };
  for (const CFileSystemKind& fsk : afsk) {
    if (fsk.fsk_uqMagic == uqMagic) {
      return fsk.fsk_ulDriveType;
    }
  }
  return PLF_DRIVE_FIXED;
}

ULONG plfGetDriveType(const char* strRoot) {
  struct statfs sfs;
  if (strRoot == nullptr || strRoot[0] == 0 || statfs(strRoot, &sfs) != 0) {
    return PLF_DRIVE_NO_ROOT_DIR;
  }
  // f_type is a signed word on some ABIs; the magic numbers are its 32-bit pattern.
  return plfDriveTypeFromFileSystem(UQUAD(ULONG(sfs.f_type)));
}

const char* plfGetSystemDriveRoot() { return "/"; }

BOOL plfGetVolumeSerialNumber(const char* strRoot, ULONG& ulSerial) {
  struct statvfs svfs;
  if (strRoot == nullptr || strRoot[0] == 0 || statvfs(strRoot, &svfs) != 0) {
    return FALSE;
  }
  ulSerial = ULONG(svfs.f_fsid & 0xFFFFFFFFu);
  return TRUE;
}

void plfPackDiskCounts(UQUAD uqTotalBlocks, UQUAD uqFreeBlocks, ULONG& ulSectorsPerCluster,
                       ULONG& ulFreeClusters, ULONG& ulTotalClusters) {
  ULONG ulPerCluster = 1;
  while ((uqTotalBlocks > 0xFFFFFFFFu || uqFreeBlocks > 0xFFFFFFFFu) && ulPerCluster < 0x80000000u) {
    ulPerCluster *= 2;
    uqTotalBlocks /= 2;
    uqFreeBlocks /= 2;
  }
  ulSectorsPerCluster = ulPerCluster;
  ulTotalClusters = uqTotalBlocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(uqTotalBlocks);
  ulFreeClusters = uqFreeBlocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(uqFreeBlocks);
}

BOOL plfGetDiskFreeSpace(const char* strRoot, ULONG& ulSectorsPerCluster, ULONG& ulBytesPerSector,
                         ULONG& ulFreeClusters, ULONG& ulTotalClusters) {
  struct statvfs svfs;
  if (strRoot == nullptr || strRoot[0] == 0 || statvfs(strRoot, &svfs) != 0) {
    return FALSE;
  }
  // f_blocks and f_bavail count fragments of f_frsize bytes (f_bsize is only the preferred
  // transfer size). A fragment size beyond 32 bits does not exist; clamp rather than wrap.
  const UQUAD uqFragment = svfs.f_frsize != 0 ? UQUAD(svfs.f_frsize) : UQUAD(svfs.f_bsize);
  ulBytesPerSector = uqFragment > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(uqFragment);
  plfPackDiskCounts(UQUAD(svfs.f_blocks), UQUAD(svfs.f_bavail), ulSectorsPerCluster, ulFreeClusters,
                    ulTotalClusters);
  return TRUE;
}

}  // namespace DrovaneEngine
