// Tests of the platform's system queries on this machine and of their pure parts.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <string>

#include "platform/Process.h"
#include "platform/SystemInfo.h"

using namespace DrovaneEngine;

namespace {

TEST(PlatformSystemInfoTest, VersionComesFromTheKernelRelease) {
  CPlatformVersionInfo pvi;
  // The nonzero start value shows that success really writes 0 to the error.
  ULONG ulError = 12345;
  ASSERT_TRUE(plfGetVersionEx(pvi, ulError));
  EXPECT_EQ(ulError, 0u);
  struct utsname un;
  ASSERT_EQ(uname(&un), 0);
  unsigned uMajor = 0, uMinor = 0, uPatch = 0;
  // A release such as "5.15.0-91-generic" yields three numbers: 5, 15 and 0. When only two can be
  // read, the build number is expected to be 0.
  const int ctRead = sscanf(un.release, "%u.%u.%u", &uMajor, &uMinor, &uPatch);
  ASSERT_GE(ctRead, 2);
  EXPECT_EQ(pvi.pvi_ulMajorVersion, uMajor);
  EXPECT_EQ(pvi.pvi_ulMinorVersion, uMinor);
  EXPECT_EQ(pvi.pvi_ulBuildNumber, ctRead >= 3 ? uPatch : 0u);
  EXPECT_EQ(pvi.pvi_ulPlatformId, PLF_PLATFORM_OTHER);
  // The free text is NUL-terminated inside its buffer and starts with the system's name.
  ASSERT_NE(memchr(pvi.pvi_achCSDVersion, 0, sizeof(pvi.pvi_achCSDVersion)), nullptr);
  // The match is anchored at position 0, so more text may follow the system name and release.
  EXPECT_EQ(std::string(pvi.pvi_achCSDVersion).rfind(std::string(un.sysname) + " " + un.release, 0), 0u);
}

TEST(PlatformSystemInfoTest, CPUIDAnswersTheBasicLeavesOnly) {
  // Starting from ones proves that the call fills the array; the failing call below has to turn
  // its ones into zeroes.
  ULONG aul[4] = {1, 1, 1, 1};
  ASSERT_TRUE(plfCPUID(0, aul));
  // Leaf 0 returns the highest basic leaf in its first register, which gives the first unsupported
  // leaf without assuming a processor model.
  const ULONG ulMaxLeaf = aul[0];
  EXPECT_GE(ulMaxLeaf, 1u);
  ASSERT_TRUE(plfCPUID(1, aul));
  EXPECT_NE(aul[3] & (1u << 23), 0u);  // every x86-64 processor has MMX
  // A leaf past the highest one fails and answers zeroes.
  ULONG aulPast[4] = {1, 1, 1, 1};
  EXPECT_FALSE(plfCPUID(ulMaxLeaf + 1, aulPast));
  EXPECT_EQ(aulPast[0] | aulPast[1] | aulPast[2] | aulPast[3], 0u);
}

TEST(PlatformSystemInfoTest, MemoryStatusGivesBytes) {
  CPlatformMemoryStatus pms;
  plfGlobalMemoryStatus(pms);
  struct sysinfo si;
  ASSERT_EQ(sysinfo(&si), 0);
  // The kernel counts in units of mem_unit bytes, so its figures are scaled before comparing. The
  // cast comes first to keep the multiplication in 64 bits.
  EXPECT_EQ(pms.pms_uqTotalPhys, UQUAD(si.totalram) * si.mem_unit);
  EXPECT_EQ(pms.pms_uqTotalPageFile, UQUAD(si.totalswap) * si.mem_unit);
  EXPECT_GT(pms.pms_uqTotalPhys, 1u << 20);
}

TEST(PlatformSystemInfoTest, ClassifiesFileSystems) {
  struct CCase {
    UQUAD uqMagic;
    ULONG ulDriveType;
  };
  const CCase acases[] = {
      {0xEF53, PLF_DRIVE_FIXED},        // ext2/3/4
      {0x58465342, PLF_DRIVE_FIXED},    // xfs
      {0x9123683E, PLF_DRIVE_FIXED},    // btrfs
      {0x794C7630, PLF_DRIVE_FIXED},    // overlay: a container's root, backed by a local disk
      {0x6969, PLF_DRIVE_REMOTE},       // nfs
      {0xFF534D42, PLF_DRIVE_REMOTE},   // cifs, with its high bit set
      {0x01021997, PLF_DRIVE_REMOTE},   // 9p
      {0x01021994, PLF_DRIVE_RAMDISK},  // tmpfs
      {0x9660, PLF_DRIVE_CDROM},        // iso9660
      {0x9FA0, PLF_DRIVE_UNKNOWN},      // proc
      {0x62656572, PLF_DRIVE_UNKNOWN},  // sysfs
  };
  for (const CCase& c : acases) {
    // The magic is printed in hexadecimal on failure, to match the table.
    EXPECT_EQ(plfDriveTypeFromFileSystem(c.uqMagic), c.ulDriveType) << std::hex << c.uqMagic;
  }
}

TEST(PlatformSystemInfoTest, DriveTypeOfPaths) {
  // An existing path on an unlisted file system is unknown, whereas a path that is missing, empty
  // or null has no root folder. The two answers must stay distinct.
  EXPECT_EQ(plfGetDriveType("/proc"), ULONG(PLF_DRIVE_UNKNOWN));
  EXPECT_EQ(plfGetDriveType("/no/such/folder/here"), ULONG(PLF_DRIVE_NO_ROOT_DIR));
  EXPECT_EQ(plfGetDriveType(""), ULONG(PLF_DRIVE_NO_ROOT_DIR));
  EXPECT_EQ(plfGetDriveType(nullptr), ULONG(PLF_DRIVE_NO_ROOT_DIR));
  EXPECT_STREQ(plfGetSystemDriveRoot(), "/");
}

TEST(PlatformSystemInfoTest, DiskFreeSpaceMatchesTheFileSystem) {
  ULONG ulPerCluster = 0, ulBytes = 0, ulFree = 0, ulTotal = 0;
  ASSERT_TRUE(plfGetDiskFreeSpace("/", ulPerCluster, ulBytes, ulFree, ulTotal));
  struct statvfs svfs;
  ASSERT_EQ(statvfs("/", &svfs), 0);
  // The block count is given in units of f_frsize, so that size, and not the preferred transfer
  // size, has to be reported for the products to come out right.
  EXPECT_EQ(ulBytes, ULONG(svfs.f_frsize));
  EXPECT_GE(ulPerCluster, 1u);
  // Whole clusters are counted, so blocks that do not fill the last cluster are dropped.
  EXPECT_EQ(UQUAD(ulTotal), UQUAD(svfs.f_blocks) / ulPerCluster);
  EXPECT_LE(ulFree, ulTotal);

  // A failed query leaves the outputs as they were.
  ULONG aul[4] = {7, 7, 7, 7};
  EXPECT_FALSE(plfGetDiskFreeSpace("", aul[0], aul[1], aul[2], aul[3]));
  EXPECT_FALSE(plfGetDiskFreeSpace("/no/such/folder/here", aul[0], aul[1], aul[2], aul[3]));
  // Four untouched sevens add up to 28.
  EXPECT_EQ(aul[0] + aul[1] + aul[2] + aul[3], 28u);

  ULONG ulSerial = 7;
  EXPECT_TRUE(plfGetVolumeSerialNumber("/", ulSerial));
  // Only the low 32 bits of the file system's identifier are kept.
  EXPECT_EQ(ulSerial, ULONG(svfs.f_fsid & 0xFFFFFFFFu));
  ulSerial = 7;
  EXPECT_FALSE(plfGetVolumeSerialNumber("", ulSerial));
  EXPECT_EQ(ulSerial, 7u);
}

TEST(PlatformSystemInfoTest, PacksBlockCountsInto32BitClusters) {
  struct CCase {
    UQUAD uqTotal, uqFree;
    ULONG ulPerCluster, ulTotal, ulFree;
  };
  // Blocks per cluster double until both counts fit in 32 bits. A total of 0x100000000 needs 2 per
  // cluster, giving 0x80000000, and 5 free blocks become 2. In the fourth case the free count
  // still takes 33 bits at 4 per cluster, so 8 is used for both. In the last even 0x80000000 per
  // cluster is not enough, and both counts stop at the 32-bit maximum.
  const CCase acases[] = {
      {1000, 500, 1, 1000, 500},
      {0xFFFFFFFFull, 0, 1, 0xFFFFFFFF, 0},
      {0x100000000ull, 5, 2, 0x80000000, 2},
      {0x200000003ull, 0x400000000ull, 8, 0x40000000, 0x80000000},  // the free count decides
      {~0ull, ~0ull, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF},           // more than can be packed: saturated
  };
  for (const CCase& c : acases) {
    ULONG ulPerCluster = 0, ulTotal = 0, ulFree = 0;
    // The free count is returned before the total, the reverse of the two inputs.
    plfPackDiskCounts(c.uqTotal, c.uqFree, ulPerCluster, ulFree, ulTotal);
    EXPECT_EQ(ulPerCluster, c.ulPerCluster) << c.uqTotal;
    EXPECT_EQ(ulTotal, c.ulTotal) << c.uqTotal;
    EXPECT_EQ(ulFree, c.ulFree) << c.uqTotal;
  }
}

TEST(PlatformProcessTest, ExecutableHasAStableHandle) {
  const HINSTANCE h = plfGetModuleHandle(nullptr);
  EXPECT_NE(h, nullptr);
  // Null stands for the running executable, and asking again must give the same handle.
  EXPECT_EQ(plfGetModuleHandle(nullptr), h);
  EXPECT_EQ(plfGetModuleHandle("Bin/Graphics.module"), nullptr);
}

}  // namespace
