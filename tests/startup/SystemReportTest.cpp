// Tests of the start-up system report over given answers of the operating system.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "Core/Translate.h"
#include "core/src/Path_local.h"
#include "platform/SystemInfo.h"
#include "startup/SystemInfo.h"

using namespace DrovaneEngine;

namespace {

// The answers the fake queries give, and the roots they were asked about.
struct CFakeSystem {
  BOOL bVersionOK = TRUE;
  CPlatformVersionInfo pvi;
  // Handed out only while bVersionOK is FALSE; a successful query leaves the caller's error value
  // untouched.
  ULONG ulVersionError = 0;
  BOOL bCPUID = TRUE;
  // Indexed 0 to 3 as EAX, EBX, ECX, EDX, for leaf 0 and leaf 1 alike.
  ULONG aulLeaf0[4] = {};
  // FALSE makes leaf 1 alone fail, so the vendor is still known while the signature and the
  // feature bits are not.
  BOOL bLeaf1 = TRUE;
  ULONG aulLeaf1[4] = {};
  CPlatformMemoryStatus pms;
  std::map<std::string, ULONG> mapDriveTypes;  // missing roots answer "no root"
  std::map<std::string, ULONG> mapSerials;     // missing roots fail
  struct CDisk {
    ULONG ulSectorsPerCluster, ulBytesPerSector, ulFreeClusters, ulTotalClusters;
  };
  std::map<std::string, CDisk> mapDisks;  // missing roots fail
  // The two lists of asked roots grow over successive reports, so a test that compares them clears
  // them before each run.
  std::vector<std::string> astrSerialRoots;
  std::vector<std::string> astrSpaceRoots;
} _fs;

// On failure only ulError is written and pvi keeps what the caller put there, so a report that
// used it anyway would print leftover values.
BOOL FakeGetVersionEx(CPlatformVersionInfo& pvi, ULONG& ulError) {
  if (!_fs.bVersionOK) {
    ulError = _fs.ulVersionError;
    return FALSE;
  }
  pvi = _fs.pvi;
  return TRUE;
}
// Leaves above 1 are refused although SetUp lets leaf 0 name 2 as the highest leaf, so detection
// has to manage with leaves 0 and 1.
BOOL FakeCPUID(ULONG ulLeaf, ULONG aulRegisters[4]) {
  if (!_fs.bCPUID || (ulLeaf == 1 && !_fs.bLeaf1) || ulLeaf > 1) {
    return FALSE;
  }
  // The array parameter is really a pointer, so its own sizeof would be the size of a pointer; the
  // length is spelled out as four registers.
  memcpy(aulRegisters, ulLeaf == 0 ? _fs.aulLeaf0 : _fs.aulLeaf1, sizeof(ULONG) * 4);
  return TRUE;
}
void FakeGlobalMemoryStatus(CPlatformMemoryStatus& pms) { pms = _fs.pms; }
// An unlisted root is answered as a missing one, never as an error, so a test has to list just the
// roots it wants to exist.
ULONG FakeGetDriveType(const char* strRoot) {
  auto it = _fs.mapDriveTypes.find(strRoot);
  return it != _fs.mapDriveTypes.end() ? it->second : PLF_DRIVE_NO_ROOT_DIR;
}
BOOL FakeGetVolumeSerialNumber(const char* strRoot, ULONG& ulSerial) {
  // The root is recorded before the lookup, so a query that fails still shows up in the list. The
  // failing case of the disk test depends on this.
  _fs.astrSerialRoots.push_back(strRoot);
  auto it = _fs.mapSerials.find(strRoot);
  if (it == _fs.mapSerials.end()) {
    return FALSE;
  }
  ulSerial = it->second;
  return TRUE;
}
BOOL FakeGetDiskFreeSpace(const char* strRoot, ULONG& ulSectorsPerCluster, ULONG& ulBytesPerSector,
                          ULONG& ulFreeClusters, ULONG& ulTotalClusters) {
  // Recorded before the lookup for the same reason as in the serial number query.
  _fs.astrSpaceRoots.push_back(strRoot);
  auto it = _fs.mapDisks.find(strRoot);
  if (it == _fs.mapDisks.end()) {
    return FALSE;
  }
  ulSectorsPerCluster = it->second.ulSectorsPerCluster;
  ulBytesPerSector = it->second.ulBytesPerSector;
  ulFreeClusters = it->second.ulFreeClusters;
  ulTotalClusters = it->second.ulTotalClusters;
  return TRUE;
}

// Packs four characters into a register value in memory order, the way CPUID delivers the vendor
// text. On a little-endian machine "Genu" becomes 0x756E6547, with 'G' in the lowest byte. The
// argument must have at least four bytes.
ULONG Chars(const char* str4) {
  ULONG ul = 0;
  memcpy(&ul, str4, 4);
  return ul;
}

// Feature bits in EDX of leaf 1: MMX is bit 23, SSE bit 25 and CMOV bit 15.
constexpr ULONG MMX = 1u << 23;
constexpr ULONG SSE = 1u << 25;
constexpr ULONG CMOV = 1u << 15;
// Also the value expected in sys_iHDDMisc when no serial number can be read. It is below 2^31, so
// turning it into an INDEX keeps it unchanged.
constexpr SQUAD UTC_SECONDS = 1700000000;

class SystemReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    // A death test's child runs SetUp again and dies without TearDown: it takes the parent's
    // folder (handed down in the environment), which the parent removes.
    const char* strShared = getenv("DRV_SYSINFO_DEATH_ROOT");
    // The variable is set only between SetUp and TearDown of a death test, so the parent finds it
    // empty and makes the folder, while the child inherits it and reuses that folder.
    if (m_bShareRootWithChildren && strShared != nullptr) {
      m_strRoot = strShared;
    } else {
      // mkdtemp writes the final name over the X characters, so the template has to be a writable
      // array and not a string literal.
      char achTemplate[] = "/tmp/drvsysinfoXXXXXX";
      ASSERT_NE(mkdtemp(achTemplate), nullptr);
      m_strRoot = achTemplate;
      if (m_bShareRootWithChildren) {
        setenv("DRV_SYSINFO_DEATH_ROOT", m_strRoot.c_str(), 1);
      }
    }
    // The old root has to be read before the new one is set, since TearDown puts it back.
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRoot(m_strRoot.c_str());
    // The hard path of the empty soft path is the root as the report passes it to the drive
    // queries, so it serves as the key of the fake maps. It can only be worked out once the
    // application root is set.
    m_strRootHard = filSoftToHardPath(CString("")).c_str();

    // A well-behaved machine; each test changes what it looks at.
    _fs = CFakeSystem();
    _fs.pvi.pvi_ulPlatformId = 2;
    _fs.pvi.pvi_ulMajorVersion = 5;
    _fs.pvi.pvi_ulMinorVersion = 1;
    _fs.pvi.pvi_ulBuildNumber = 2600;
    strcpy(_fs.pvi.pvi_achCSDVersion, "Service Pack 3");
    _fs.aulLeaf0[0] = 2;
    // The vendor text is spread over EBX, EDX and ECX in that order, hence the indices 1, 3, 2:
    // "Genu" + "ineI" + "ntel" gives GenuineIntel.
    _fs.aulLeaf0[1] = Chars("Genu");
    _fs.aulLeaf0[3] = Chars("ineI");
    _fs.aulLeaf0[2] = Chars("ntel");
    // Read from the lowest hex digit up: stepping 0xA = 10, model 4, family 0xF = 15, type 0.
    _fs.aulLeaf1[0] = 0x00000F4A;
    _fs.aulLeaf1[3] = MMX | SSE | CMOV;
    // 8 GiB, reported as 8192 MiB. The ull suffix is needed because 8 << 30 does not fit a 32-bit
    // int.
    _fs.pms.pms_uqTotalPhys = 8ull << 30;
    _fs.pms.pms_uqTotalPageFile = 2ull << 30;
    _fs.mapDriveTypes[m_strRootHard] = PLF_DRIVE_FIXED;
    _fs.mapSerials[m_strRootHard] = 0x1234ABCD;
    // In the order of CDisk: 8 sectors of 512 bytes make a 4,096-byte cluster, then 1,000,000 free
    // clusters out of 2,000,000.
    _fs.mapDisks[m_strRootHard] = {8, 512, 1000000, 2000000};
    // The initializers are matched by position, so the fakes must stand in the order of the
    // members of CSystemQueries.
    const CSystemQueries sq = {&FakeGetVersionEx,          &FakeCPUID,
                               &FakeGlobalMemoryStatus,    &FakeGetDriveType,
                               &FakeGetVolumeSerialNumber, &FakeGetDiskFreeSpace};
    engSetSystemQueries(&sq);
    timSetTestClocks(TRUE);
    // One hertz short of 3 GHz: a clock that was rounded would print 3000 MHz, a truncated one
    // prints 2999.
    timSetTestTicks(0, 2999999999);
    // The seconds sit in the high 32 bits and a fraction in the low ones. The fraction is not
    // zero, so a report that failed to drop it would not match the plain seconds the disk test
    // expects.
    timSetTestUTC(Time{(UTC_SECONDS << 32) | 0x12345678});
  }
  void TearDown() override {
    // Takes the fakes out again, so that the next test does not inherit them.
    engSetSystemQueries(nullptr);
    corSetApplicationRoot(m_strOldRoot.c_str());
    if (m_bShareRootWithChildren) {
      // Without this a later death test in the same process would take itself for a child and use
      // a folder that is already gone.
      unsetenv("DRV_SYSINFO_DEATH_ROOT");
    }
    const std::string strCommand = "rm -rf '" + m_strRoot + "'";
    // A failed ASSERT returns from TearDown at once, so the final reset runs only if the folder
    // could be removed.
    ASSERT_EQ(system(strCommand.c_str()), 0);
    corResetForTests();
  }

  // The complete lines that the report (or the processor detection alone) prints.
  static std::vector<std::string> Report(void (*pfn)() = &engSystemReport) {
    // An exception out of pfn would skip conEndCapture and leave the capture open. Tests that
    // expect detection to throw therefore open and close the capture themselves instead of calling
    // this.
    conBeginCapture();
    pfn();
    const CStringArray astr = conEndCapture();
    std::vector<std::string> astrLines;
    for (INDEX i = 0; i < astr.Count(); i++) {
      astrLines.push_back(astr[i].c_str());
    }
    return astrLines;
  }
  // Looks for the whole line, not a part of it, and returns the index of the first match, or -1 if
  // there is none.
  static INDEX Find(const std::vector<std::string>& astr, const std::string& str) {
    for (size_t i = 0; i < astr.size(); i++) {
      if (astr[i] == str) {
        return INDEX(i);
      }
    }
    return -1;
  }

  bool m_bShareRootWithChildren = false;  // set by the death tests
  std::string m_strRoot;
  std::string m_strOldRoot;
  std::string m_strRootHard;
};

TEST_F(SystemReportTest, PrintsBannerOperatingSystemAndProcessorButNotMemoryOrDisk) {
  const std::vector<std::string> astrExpected = {
      "--- Drovane Engine Startup ---",
      "",
      "Examining underlying OS...",
      "  Type: WinNT",
      "  Version: 5.1, build 2600",
      "  Misc: Service Pack 3",
      "",
      "Detecting CPU...",
      "Vendor: GenuineIntel",
      "  Type: 0, Family: 15, Model: 4, Stepping: 10",
      "   MMX: Yes",
      "   SSE: Yes",
      "  CMOV: Yes",
      " Clock: 2999 MHz",
      "",
  };
  // The whole output is compared, so a printed line about memory or the disk would fail here;
  // those results are checked through the sys_ variables below.
  EXPECT_EQ(Report(), astrExpected);
  // 8 GiB / 1 MiB = 8192, and the 2 GiB page file gives 2048.
  EXPECT_EQ(sys_iRAMPhys, 8192);
  EXPECT_EQ(sys_iRAMSwap, 2048);
  EXPECT_EQ(sys_iHDDSize, 7812);  // 2,000,000 clusters of 4,096 bytes
  EXPECT_EQ(sys_iHDDFree, 3906);
  // With a readable volume serial number, that number becomes the misc value.
  EXPECT_EQ(sys_iHDDMisc, 0x1234ABCD);
}

TEST_F(SystemReportTest, NamesThePlatformFamilies) {
  struct CCase {
    ULONG ulPlatformId;
    std::vector<std::string> astrTypeLines;  // the type line and what follows up to the version
  };
  const CCase acases[] = {
      {0, {"  Type: Win32s"}},
      {1, {"  Type: Win9x"}},
      {2, {"  Type: WinNT"}},
      {3, {"  Type: Unknown", ""}},  // the type text brings its own line break
      {0xFFFFFFFF, {"  Type: Unknown", ""}},
  };
  for (const CCase& c : acases) {
    _fs.pvi.pvi_ulPlatformId = c.ulPlatformId;
    const std::vector<std::string> astr = Report();
    const INDEX iType = Find(astr, c.astrTypeLines[0]);
    // Has to stop the test on -1, because the iterators below would otherwise start before the
    // first line.
    ASSERT_GE(iType, 0) << c.ulPlatformId;
    const std::vector<std::string> astrGot(astr.begin() + iType,
                                           astr.begin() + iType + INDEX(c.astrTypeLines.size()));
    EXPECT_EQ(astrGot, c.astrTypeLines) << c.ulPlatformId;
    // The version follows directly after the expected type lines: at iType + 1 for the known
    // families, at iType + 2 for the unknown ones with their extra empty line.
    EXPECT_EQ(astr[size_t(iType) + c.astrTypeLines.size()], "  Version: 5.1, build 2600") << c.ulPlatformId;
  }
}

TEST_F(SystemReportTest, PrintsOnlyTheLowWordOfTheBuild) {
  struct CCase {
    // Example: 0x040A08AE has the low word 0x08AE = 2222, while its high word repeats version 4.10
    // and must not be printed. The last case shows that the version numbers are printed as
    // unsigned.
    ULONG ulMajor, ulMinor, ulBuild;
    const char* strLine;
  };
  const CCase acases[] = {
      {4, 10, 0x040A08AE, "  Version: 4.10, build 2222"},  // Win9x keeps the version in the high word
      {5, 1, 2600, "  Version: 5.1, build 2600"},
      {6, 2, 0xFFFF0000, "  Version: 6.2, build 0"},
      {10, 0, 0xFFFFFFFF, "  Version: 10.0, build 65535"},
      {0xFFFFFFFF, 0, 0, "  Version: 4294967295.0, build 0"},
  };
  for (const CCase& c : acases) {
    _fs.pvi.pvi_ulMajorVersion = c.ulMajor;
    _fs.pvi.pvi_ulMinorVersion = c.ulMinor;
    _fs.pvi.pvi_ulBuildNumber = c.ulBuild;
    EXPECT_GE(Find(Report(), c.strLine), 0) << c.strLine;
  }
}

TEST_F(SystemReportTest, KeepsAMiscTextWithoutTerminatorToItsBuffer) {
  // Fills the buffer to its last byte with no terminating zero, so a print that relied on the
  // terminator would run on into the memory behind it. The expected line has exactly as many
  // characters as the buffer.
  memset(_fs.pvi.pvi_achCSDVersion, 'x', sizeof(_fs.pvi.pvi_achCSDVersion));
  const std::string strLine = "  Misc: " + std::string(sizeof(_fs.pvi.pvi_achCSDVersion), 'x');
  EXPECT_GE(Find(Report(), strLine), 0);
}

// A global, because the line callback is a plain function and cannot capture a local vector. It
// keeps its content between tests, so it is cleared before use.
std::vector<std::pair<std::string, ConsoleMessageType>> _aLinesWithTypes;
void RecordLineWithType(void*, const char* strLine, ConsoleMessageType eType) {
  _aLinesWithTypes.emplace_back(strLine, eType);
}

TEST_F(SystemReportTest, LogsAFailedOperatingSystemQueryAsAnErrorAndGoesOn) {
  _fs.bVersionOK = FALSE;
  _fs.ulVersionError = EACCES;
  _aLinesWithTypes.clear();
  conAddLineCallback(&RecordLineWithType, nullptr);
  const std::vector<std::string> astr = Report();
  // The callback is removed before the first ASSERT, since a failed one returns from the test and
  // would leave it registered.
  conRemLineCallback(&RecordLineWithType, nullptr);
  const std::string strError = std::string("Error getting OS info: ") + GetWindowsError(EACCES).c_str();
  ASSERT_GE(astr.size(), 6u);
  EXPECT_EQ(astr[2], "Examining underlying OS...");
  EXPECT_EQ(astr[3], strError);
  EXPECT_EQ(astr[4], "");
  EXPECT_EQ(astr[5], "Detecting CPU...");
  EXPECT_EQ(Find(astr, "  Version: 5.1, build 2600"), -1);
  EXPECT_EQ(Find(astr, "  Misc: Service Pack 3"), -1);
  // The memory is still measured after the failed version query.
  EXPECT_EQ(sys_iRAMPhys, 8192);
  // The callback saw exactly one call per captured line, so the same index means the same line in
  // both lists.
  ASSERT_EQ(_aLinesWithTypes.size(), astr.size());
  EXPECT_EQ(_aLinesWithTypes[3].second, CMT_ERROR);
  EXPECT_EQ(_aLinesWithTypes[2].second, CMT_LOG);
}

// Fields of the signature: stepping in bits 0 to 3, model in 4 to 7, family in 8 to 11, type in 12
// and 13, extended family in 20 to 27. Example: 0x00A20F10 has family 15 and extended family 0x0A
// = 10, printed as 25, with model 1 and stepping 0. With all bits set the family is 15 + 255 =
// 270.
TEST_F(SystemReportTest, DecodesTheProcessorSignature) {
  struct CCase {
    ULONG ulSignature;
    const char* strLine;
  };
  const CCase acases[] = {
      {0x00000F4A, "  Type: 0, Family: 15, Model: 4, Stepping: 10"},
      {0x000306C3, "  Type: 0, Family: 6, Model: 12, Stepping: 3"},  // the extended model is ignored
      {0x00A20F10, "  Type: 0, Family: 25, Model: 1, Stepping: 0"},  // family 15 adds the extended family
      {0x00100F10, "  Type: 0, Family: 16, Model: 1, Stepping: 0"},
      {0x00F00610, "  Type: 0, Family: 6, Model: 1, Stepping: 0"},   // below 15 it is not added
      {0x00001632, "  Type: 1, Family: 6, Model: 3, Stepping: 2"},   // an overdrive processor
      {0xFFFFFFFF, "  Type: 3, Family: 270, Model: 15, Stepping: 15"},
      {0x00000000, "  Type: 0, Family: 0, Model: 0, Stepping: 0"},
  };
  for (const CCase& c : acases) {
    _fs.aulLeaf1[0] = c.ulSignature;
    const std::vector<std::string> astr = Report(&engDetectCPU);
    ASSERT_GE(astr.size(), 2u);
    EXPECT_EQ(astr[0], "Vendor: GenuineIntel");
    EXPECT_EQ(astr[1], c.strLine);
  }
}

TEST_F(SystemReportTest, ReportsTheFeatureBits) {
  struct CCase {
    // MMX is set in each case because detection without it ends in a fatal error and Report would
    // not return.
    ULONG ulFeatures;
    const char *strSSE, *strCMOV;
  };
  const CCase acases[] = {
      {MMX, "   SSE: No", "  CMOV: No"},
      {MMX | SSE, "   SSE: Yes", "  CMOV: No"},
      {MMX | CMOV, "   SSE: No", "  CMOV: Yes"},
      {0xFFFFFFFF, "   SSE: Yes", "  CMOV: Yes"},
      {MMX | (1u << 24) | (1u << 16) | (1u << 14), "   SSE: No", "  CMOV: No"},  // neighbouring bits
  };
  for (const CCase& c : acases) {
    _fs.aulLeaf1[3] = c.ulFeatures;
    const std::vector<std::string> astr = Report(&engDetectCPU);
    const std::vector<std::string> astrExpected = {"   MMX: Yes", c.strSSE, c.strCMOV};
    ASSERT_GE(astr.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(astr.begin() + 2, astr.begin() + 5), astrExpected) << c.ulFeatures;
  }
}

TEST_F(SystemReportTest, TruncatesTheClockToWholeMegahertz) {
  struct CCase {
    // The frequency is 64 bits wide: 8,000,000,000,000 Hz does not fit 32 bits but must still give
    // 8000000 MHz, and 999,999 Hz gives 0.
    SQUAD sqFrequency;
    const char* strLine;
  };
  const CCase acases[] = {
      {2999999999, " Clock: 2999 MHz"}, {3000000000, " Clock: 3000 MHz"},       {999999, " Clock: 0 MHz"},
      {1000000, " Clock: 1 MHz"},       {8000000000000, " Clock: 8000000 MHz"},
  };
  for (const CCase& c : acases) {
    timSetTestTicks(0, c.sqFrequency);
    const std::vector<std::string> astr = Report(&engDetectCPU);
    // Vendor, signature, three features and the clock make six lines, which puts the clock at
    // index 5.
    ASSERT_EQ(astr.size(), 6u);
    EXPECT_EQ(astr[5], c.strLine);
  }
}

std::vector<std::string> _astrFatalMessages;
// Throwing takes control back to the test; without the hook a fatal error ends the process, as the
// death test below shows.
void RecordFatalAndThrow(const char* strMessage) {
  _astrFatalMessages.push_back(strMessage);
  throw CSimpleException("fatal error caught by the test");
}

TEST_F(SystemReportTest, RefusesAProcessorWithoutMMXAfterReportingIt) {
  _fs.aulLeaf1[3] = SSE | CMOV;
  _astrFatalMessages.clear();
  conSetFatalErrorHook(&RecordFatalAndThrow);
  // The capture is handled here by hand because the exception would leave Report before it closes
  // it.
  conBeginCapture();
  EXPECT_THROW(engDetectCPU(), CSimpleException);
  const CStringArray astr = conEndCapture();
  // The hook is removed before the checks, so that a failed ASSERT cannot leave it installed for
  // later tests.
  conSetFatalErrorHook(nullptr);
  EXPECT_EQ(_astrFatalMessages, std::vector<std::string>{"MMX support required but not present!"});
  // The feature lines and the clock are all there, which shows that the refusal comes after the
  // complete processor report and not at the missing bit.
  ASSERT_GE(astr.Count(), 6);
  EXPECT_EQ(std::string(astr[2].c_str()), "   MMX: No");
  EXPECT_EQ(std::string(astr[5].c_str()), " Clock: 2999 MHz");
}

class SystemReportDeathTest : public SystemReportTest {
 protected:
  void SetUp() override {
    // Must be set before the base SetUp runs, since that reads it to decide whose folder to use.
    m_bShareRootWithChildren = true;
    SystemReportTest::SetUp();
  }
};

TEST_F(SystemReportDeathTest, AProcessorWithoutMMXEndsTheProcess) {
  // In this style the child is a fresh start of the test program that runs this one test again,
  // including SetUp. That is why the folder is shared.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  _fs.aulLeaf1[3] = 0;
  // Checks both the exit code 3 and that the message reaches the error output of the child.
  EXPECT_EXIT(engSystemReport(), ::testing::ExitedWithCode(3), "MMX support required but not present!");
}

TEST_F(SystemReportTest, AFailedProcessorDetectionIsOnlyLogged) {
  // Without the instruction detection throws; without leaf 1 there are no feature bits, so
  // the processor counts as one without MMX, which is fatal.
  _fs.bCPUID = FALSE;
  _astrFatalMessages.clear();
  conSetFatalErrorHook(&RecordFatalAndThrow);
  const std::vector<std::string> astr = Report();
  conSetFatalErrorHook(nullptr);
  // A missing instruction is an exception that the report catches, not a fatal error, so the hook
  // must not have been called.
  EXPECT_TRUE(_astrFatalMessages.empty());
  const INDEX iDetect = Find(astr, "Detecting CPU...");
  ASSERT_GE(iDetect, 0);
  // Just two lines may follow the heading: the failure message and the closing empty line.
  ASSERT_EQ(astr.size(), size_t(iDetect) + 3);
  EXPECT_EQ(astr[size_t(iDetect) + 1], "Cannot detect CPU: exception raised.");
  EXPECT_EQ(astr[size_t(iDetect) + 2], "");
  EXPECT_EQ(sys_iRAMPhys, 8192);  // the report went on
  EXPECT_EQ(sys_iHDDSize, 7812);

  // Second half: leaf 0 works again and only leaf 1 fails. The message list is still empty from
  // above, so one refusal must leave exactly one entry.
  _fs.bCPUID = TRUE;
  _fs.bLeaf1 = FALSE;
  conSetFatalErrorHook(&RecordFatalAndThrow);
  conBeginCapture();
  EXPECT_THROW(engDetectCPU(), CSimpleException);
  // The captured lines are not looked at, but the capture has to be closed.
  conEndCapture();
  conSetFatalErrorHook(nullptr);
  EXPECT_EQ(_astrFatalMessages, std::vector<std::string>{"MMX support required but not present!"});
}

TEST_F(SystemReportTest, MeasuresMemoryInMebibytes) {
  struct CCase {
    // Sizes are cut down to whole MiB: one byte below 1 MiB gives 0, and 3 MiB less one byte gives
    // 2. The count is then cut to 32 bits: 2^52 bytes are 2^32 MiB, whose low 32 bits are 0.
    UQUAD uqPhys, uqSwap;
    INDEX iPhys, iSwap;
  };
  const CCase acases[] = {
      {(8ull << 30) + 1, 0, 8192, 0},
      {1048575, 1048576, 0, 1},
      {3ull << 40, (1ull << 20) * 3 - 1, 3145728, 2},
      {1ull << 51, 0, INDEX(1u << 31), 0},  // 2^31 MiB: the low 32 bits of the count
      {1ull << 52, 0, 0, 0},
  };
  for (const CCase& c : acases) {
    _fs.pms.pms_uqTotalPhys = c.uqPhys;
    _fs.pms.pms_uqTotalPageFile = c.uqSwap;
    Report();
    EXPECT_EQ(sys_iRAMPhys, c.iPhys) << c.uqPhys;
    EXPECT_EQ(sys_iRAMSwap, c.iSwap) << c.uqSwap;
  }
}

// The rule under test: a fixed application root is asked itself; otherwise "/" is asked if it is
// fixed; otherwise the queries get an empty root. When they fail, the sizes are 0 and the misc
// value is the current UTC time in seconds.
TEST_F(SystemReportTest, MeasuresTheDiskOfTheApplicationRoot) {
  const INDEX iUTCSeconds = INDEX(UTC_SECONDS);
  struct CCase {
    const char* strName;
    ULONG ulRootType, ulSystemType;
    bool bRootAnswers;         // the root's serial and space queries succeed
    const char* strAskedRoot;  // "=" for the application root
    INDEX iSize, iFree, iMisc;
  };
  const CCase acases[] = {
      {"fixed root", PLF_DRIVE_FIXED, PLF_DRIVE_FIXED, true, "=", 7812, 3906, 0x1234ABCD},
      {"remote root", PLF_DRIVE_REMOTE, PLF_DRIVE_FIXED, true, "/", 100, 50, INDEX(0xCAFEF00Du)},
      {"ram disk root", PLF_DRIVE_RAMDISK, PLF_DRIVE_FIXED, true, "/", 100, 50, INDEX(0xCAFEF00Du)},
      {"no fixed disk", PLF_DRIVE_REMOTE, PLF_DRIVE_CDROM, true, "", 0, 0, iUTCSeconds},
      {"missing root", PLF_DRIVE_NO_ROOT_DIR, PLF_DRIVE_UNKNOWN, true, "", 0, 0, iUTCSeconds},
      {"failing queries", PLF_DRIVE_FIXED, PLF_DRIVE_FIXED, false, "=", 0, 0, iUTCSeconds},
  };
  for (const CCase& c : acases) {
    _fs.mapDriveTypes.clear();
    _fs.mapDriveTypes[m_strRootHard] = c.ulRootType;
    _fs.mapDriveTypes["/"] = c.ulSystemType;
    _fs.mapSerials.clear();
    _fs.mapDisks.clear();
    // Without these entries the root still counts as fixed but both of its queries fail. The sizes
    // must then be 0 and not the 100 and 50 of "/", so there is no second try with the system
    // root.
    if (c.bRootAnswers) {
      _fs.mapSerials[m_strRootHard] = 0x1234ABCD;
      _fs.mapDisks[m_strRootHard] = {8, 512, 1000000, 2000000};
    }
    _fs.mapSerials["/"] = 0xCAFEF00D;
    // One cluster is exactly 1 MiB here, so the expected sizes equal the cluster counts, 100 in
    // total and 50 free.
    _fs.mapDisks["/"] = {1, 1048576, 50, 100};
    _fs.astrSerialRoots.clear();
    _fs.astrSpaceRoots.clear();
    Report();
    const std::string strAsked = std::string(c.strAskedRoot) == "=" ? m_strRootHard : c.strAskedRoot;
    // The lists are compared whole, so each query must have been made once and for one root only.
    EXPECT_EQ(_fs.astrSerialRoots, std::vector<std::string>{strAsked}) << c.strName;
    EXPECT_EQ(_fs.astrSpaceRoots, std::vector<std::string>{strAsked}) << c.strName;
    EXPECT_EQ(sys_iHDDSize, c.iSize) << c.strName;
    EXPECT_EQ(sys_iHDDFree, c.iFree) << c.strName;
    EXPECT_EQ(sys_iHDDMisc, c.iMisc) << c.strName;
  }
}

// Example for the first case: 0xFFFE00000001FFFF bytes / 2^20 = 0xFFFE0000000 MiB, whose low 32
// bits are 0xE0000000 = 3758096384. In the last case 2047 * 512 = 1,048,064 bytes, just under 1
// MiB, so both sizes are 0.
TEST_F(SystemReportTest, ComputesDiskSizesIn64BitsAndKeepsTheLow32) {
  struct CCase {
    ULONG ulSectorsPerCluster, ulBytesPerSector, ulFreeClusters, ulTotalClusters;
    INDEX iSize, iFree;
  };
  const CCase acases[] = {
      // 0xFFFFFFFF clusters of 0xFFFF * 0xFFFF bytes: 0xFFFE00000001FFFF bytes.
      {0xFFFF, 0xFFFF, 0, 0xFFFFFFFF, INDEX(3758096384u), 0},
      // 2 TiB of 4 KiB clusters, a quarter free.
      {8, 512, 0x8000000, 0x20000000, 2097152, 524288},
      // Below one MiB in total.
      {1, 512, 2047, 2047, 0, 0},
  };
  for (const CCase& c : acases) {
    // Only the disk changes; the root stays a fixed drive from SetUp, so this entry is the one
    // that is asked for.
    _fs.mapDisks[m_strRootHard] = {c.ulSectorsPerCluster, c.ulBytesPerSector, c.ulFreeClusters,
                                   c.ulTotalClusters};
    Report();
    EXPECT_EQ(sys_iHDDSize, c.iSize) << c.ulTotalClusters;
    EXPECT_EQ(sys_iHDDFree, c.iFree) << c.ulFreeClusters;
  }
}

TEST_F(SystemReportTest, PrintsTheCurrentLocalesTexts) {
  const std::string strDir = m_strRoot + "/Locale";
  ASSERT_EQ(system(("mkdir -p '" + strDir + "'").c_str()), 0);
  {
    std::ofstream f(strDir + "/test.txt");
    // The file gets a backslash and an n, which belong to the text as its own line break, followed
    // by the real end of the line.
    f << "Engine.Startup=*** Start ***\\n\n";
    f << "Engine.CPUYes=Ja\n";
    f << "Engine.CPUNO=Nein\n";
    // %1 marks where the vendor name goes, so the test also covers a translated text with a value
    // in it.
    f << "Engine.CPUVendor=Hersteller: %1\\n\n";
  }
  // The directory is global and outlives the test, so the old value is kept and put back before
  // the first check that could end the test.
  const CString strOldDir = str_strLocaleDir;
  // A relative directory, looked up below the application root; with the name "test" it leads to
  // the file written above.
  str_strLocaleDir = "Locale/";
  strReloadTransTables("test");
  // MMX without SSE makes both the yes and the no text appear in one report.
  _fs.aulLeaf1[3] = MMX;
  const std::vector<std::string> astr = Report();
  strReloadTransTables("");
  str_strLocaleDir = strOldDir;
  ASSERT_GE(astr.size(), 1u);
  EXPECT_EQ(astr[0], "*** Start ***");
  EXPECT_GE(Find(astr, "Hersteller: GenuineIntel"), 0);
  EXPECT_GE(Find(astr, "   MMX: Ja"), 0);
  EXPECT_GE(Find(astr, "   SSE: Nein"), 0);
  EXPECT_GE(Find(astr, "Detecting CPU..."), 0);  // untranslated texts keep their defaults
}

}  // namespace
