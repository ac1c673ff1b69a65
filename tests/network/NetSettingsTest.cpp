// Tests of the network settings as the console and settings files see them: declared names,
// defaults and flags, the settings file that never holds a password, and the demo functions.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Core/Application.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "NetTestSupport.h"
#include "compiler/Compiler.h"
#include "core/src/Path_local.h"
#include "coredecl/CoreDeclarations.h"
#include "network/NetworkDeclarationUnits.h"
#include "network/NetworkSettings.h"
#include "network/NetworkStats.h"
#include "world/console/Settings.h"
#include "world/machine/VirtualMachine.h"

namespace nettest {
namespace {

// Declares modules "Core" and "Engine" (the network part) once per process: declarations stay
// registered across the test reset.
void DeclareNetworkModule() {
  // The flag lives as long as the process, so the second and later tests of the suite return here
  // without declaring anything again.
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  mdDeclareNetworkStats();
  mdModuleDeclareEnd();
}

// Fixture for tests that may move the application root to a temporary directory. A test that does
// so calls UseTempRoot itself, and TearDown undoes it.
class NetSettingsTest : public CNetFixture {
 protected:
  void SetUp() override {
    CNetFixture::SetUp();
    DeclareNetworkModule();
  }
  void TearDown() override {
    // m_strRoot stays empty unless UseTempRoot got its directory, so tests without one skip this.
    // The old root is put back before the directory is deleted, so the application root never
    // names a deleted path.
    if (!m_strRoot.empty()) {
      corSetApplicationRoot(m_strOldRoot.c_str());
      // With an error code, remove_all reports a failed delete here instead of throwing out of
      // TearDown.
      std::error_code ec;
      std::filesystem::remove_all(m_strRoot, ec);
    }
    CNetFixture::TearDown();
  }
  // Saves the old root before switching. If mkdtemp fails, the assertion returns from this helper
  // before m_strRoot is set, and TearDown then leaves the root alone.
  void UseTempRoot() {
    m_strOldRoot = corGetApplicationRootPath();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char achTemplate[] = "/tmp/drovane_netsettings_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    corSetApplicationRoot(m_strRoot.c_str());
  }
  // A missing file gives an empty string, the same as an empty file.
  std::string ReadFile(const char* strName) {
    std::ifstream f(m_strRoot + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Replaces any earlier content. The stream closes on return, so the text is on disk before the
  // caller loads it.
  void WriteFile(const char* strName, const std::string& str) {
    std::ofstream f(m_strRoot + "/" + strName, std::ios::binary);
    f << str;
  }
  std::string m_strRoot, m_strOldRoot;
};

TEST_F(NetSettingsTest, SettingsAreDeclaredWithTheirFlagsAndAliases) {
  struct {
    const char* strName;
    ULONG ulFlags;
    const char* strAlias;
  } acase[] = {
      {"net_bCablePluggedIn", 0x2, ""},
      {"net_fUpdateTimeLimit", 0x6, ""},
      {"cli_iBPSQualityTreshold", 0x2, ""},
      {"cli_iMaxBPS", 0x6, ""},
      {"net_pbsLatencyEmulation", 0x6, "emulation"},
      {"net_strConnectPassword", 0x2, ""},
      {"net_strAdminPassword", 0x2, ""},
      {"net_strVIPPassword", 0x2, ""},
      {"net_strObserverPassword", 0x2, ""},
      {"net_strLocalHost", 0x6, ""},
      {"net_fMaxRelevantDistance", 0x6, ""},
      {"dem_iMaxDemoBPS", 0x6, ""},
      {"net_nsNetStats", 0x2, "Network stats"},
      {"netResetNetStats", 0x2, ""},
      {"netDumpMemberStats", 0x2, ""},
      {"macStartDemoRecording", 0x0, ""},
      {"macStopDemoRecording", 0x0, ""},
      {"onl_bAutoLogin", 0x0, ""},
      {"onl_fVoiceThroughSpeakersVolume", 0x6, ""},
      {"onl_bCheckForUpdates", 0x6, ""},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    CDataInstance* pdi = mdFindDataByName(c.strName);
    ASSERT_NE(pdi, nullptr);
    // The mask drops other flags, so a row states just these two. For example, cli_iMaxBPS has 0x6
    // and the save test below finds it in the file, while net_bCablePluggedIn has 0x2 and must be
    // absent there.
    EXPECT_EQ(pdi->GetFlags() & (DIF_CONSOLE | DIF_PERSISTENT), c.ulFlags);
    // The passwords alone are secrets: the console never shows their values.
    EXPECT_EQ((pdi->GetFlags() & DIF_SECRET) != 0, std::string(c.strName).find("Password") != std::string::npos);
    // The alias is held as an ID, so it is turned into text first. A setting without an alias must
    // give an empty string.
    EXPECT_STREQ(strConvertIDToString(pdi->GetAlias()), c.strAlias);
  }
  // Exported globals that are not declared.
  EXPECT_EQ(mdFindDataByName("net_iPort"), nullptr);
  EXPECT_EQ(mdFindDataByName("ser_bAllowSend"), nullptr);
  // The two globals can still be used from C++, although the lookup by name finds nothing.
  EXPECT_EQ(net_iPort, 25600);
  EXPECT_EQ(ser_bAllowSend, TRUE);
}

// Reads the live globals, so a test that changes one of them has to put it back or this one
// depends on the order of the tests.
TEST_F(NetSettingsTest, DefaultsAreThoseOfTheTable) {
  EXPECT_EQ(net_iMaxClients, 0);
  EXPECT_EQ(net_iMaxObservers, 16);
  EXPECT_EQ(cli_iMaxBPS, 6000);
  EXPECT_EQ(net_uwServerPort, 25600);
  EXPECT_EQ(net_slUDPBlockSize, 1000);
  EXPECT_EQ(net_bReportCommErrors, TRUE);
  EXPECT_EQ(net_bReportMiscErrors, FALSE);
  EXPECT_FLOAT_EQ(onl_fVoiceThroughSpeakersVolume, 0.9f);
  ULONG ulBits;
  // The bits are copied out because the value must match exactly, where EXPECT_FLOAT_EQ would
  // accept a close neighbour.
  memcpy(&ulBits, &net_fMaxRelevantDistance, 4);
  EXPECT_EQ(ulBits, 0x7F61B1E6u);
  EXPECT_STREQ(net_strConnectPassword.c_str(), "");
  // The default password is an empty string and not a null one; c_str() alone may not tell the two
  // apart.
  EXPECT_FALSE(net_strConnectPassword.IsNull());
  EXPECT_EQ(net_pbsLatencyEmulation.pbs_slBandwidthLimit, 0);
}

TEST_F(NetSettingsTest, TheSettingsFileLoadsAPasswordButNeverWritesOne) {
  CSettingsRestore sr;
  // Kept by hand, since the file below sets this to 40000 and the last line of the test restores
  // it.
  const INDEX iOldDemoBPS = dem_iMaxDemoBPS;
  // Must come before WriteFile, which builds its path from m_strRoot.
  UseTempRoot();
  vmGetVirtualMachine();
  sccStartCompilerService();
  WriteFile("Settings.ini",
            "[Engine]\nnet_strConnectPassword = \"letmein\";\nnet_strVIPPassword = \"vip!\";\n"
            "cli_iMaxBPS = 7000;\ndem_iMaxDemoBPS = 40000;\n");
  vmLoadCvars("Settings.ini");
  EXPECT_STREQ(net_strConnectPassword.c_str(), "letmein");
  EXPECT_STREQ(net_strVIPPassword.c_str(), "vip!");
  EXPECT_EQ(cli_iMaxBPS, 7000);
  // These two are set from code and the other two came from the file, so the save meets passwords
  // of both origins.
  net_strAdminPassword = "root";
  net_strObserverPassword = "eyes";
  // Saves over the file that held two passwords, so the checks below also show that the old text
  // was not carried over.
  vmSaveCvars();
  const std::string str = ReadFile("Settings.ini");
  EXPECT_NE(str.find("cli_iMaxBPS = 7000;"), std::string::npos) << str;
  EXPECT_NE(str.find("dem_iMaxDemoBPS = 40000;"), std::string::npos) << str;
  EXPECT_NE(str.find("net_pbsLatencyEmulation.pbs_fLatencyLimit"), std::string::npos) << str;
  EXPECT_NE(str.find("onl_bCheckForUpdates"), std::string::npos) << str;
  // "Password" catches the name of all four settings, and the next four strings are their values.
  // The rest are settings whose table row above lacks the 0x6 flags.
  for (const char* strAbsent : {"Password", "letmein", "vip!", "root", "eyes", "net_bCablePluggedIn",
                                "cli_iBPSQualityTreshold", "onl_bAutoLogin", "net_nsNetStats"}) {
    EXPECT_EQ(str.find(strAbsent), std::string::npos) << strAbsent << "\n" << str;
  }
  sccStopCompilerService();
  dem_iMaxDemoBPS = iOldDemoBPS;
}

TEST_F(NetSettingsTest, TheDemoRecordingFunctionsAreCallable) {
  // They reach the recorder, which records nothing yet.
  macStartDemoRecording(CString("Temp/Demo.dem"));
  macStopDemoRecording();
  CDataInstance* pdi = mdFindDataByName("macStartDemoRecording");
  ASSERT_NE(pdi, nullptr);
  // A declared function must carry an address, or a caller that finds it by name would have
  // nothing to call.
  EXPECT_NE(pdi->GetAddress(), nullptr);
}

}  // namespace
}  // namespace nettest
