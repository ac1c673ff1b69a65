// The graphics settings as a user meets them in the host program: assigned on the command line
// by name or alias, read and reported from console lines, and kept in the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

class GfxSettingsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_gfxsettings_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  void WriteFile(const std::string& strName, const std::string& str) {
    std::ofstream f(m_strDir + "/" + strName, std::ios::binary);
    f << str;
  }
  std::string ReadFile(const std::string& strName) const {
    std::ifstream f(m_strDir + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Runs the host in the folder with the console lines on standard input ("--script -").
  CProgramRun Run(const std::vector<std::string>& astrArgs, const std::string& strLines) {
    return tstRunProgram(DROVANE_HOST_PROGRAM, astrArgs, m_strDir, strLines);
  }
  std::string m_strDir;
};

TEST_F(GfxSettingsHostTest, CommandLineAliasesSetTheSettingsTheConsoleReads) {
  // The values come back through expressions, so that the host's echo of the assignments is
  // not mistaken for them.
  const CProgramRun r =
      Run({"+gfxapi", "1", "+winwidth", "800", "+maxfps", "75", "--script", "-"},
          "gfx_iAPI\ngfx_iAPI * 7\ngfx_pixWinWidth + 1\ngfx_iMaxFPSActive + 2\ngfxInfo()\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  const size_t iFPS = r.pr_strOut.find("\n 1 \n 7 \n 801 \n 77 \n");
  ASSERT_NE(iFPS, std::string::npos) << r.pr_strOut;
  // The host runs without a display mode: the do-nothing back-end reports itself.
  EXPECT_NE(r.pr_strOut.find("Using dummy GfxWrapper.", iFPS), std::string::npos) << r.pr_strOut;
}

TEST_F(GfxSettingsHostTest, SettingsPersistThroughTheSettingsFile) {
  CProgramRun r = Run({"+gfxapi", "1", "+fullscreen", "0", "--settings", "Settings.ini", "--script", "-"},
                      "gfx_fGamma = 1.5;\ngfx_bRenderParticles = 0;\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  const std::string strFile = ReadFile("Settings.ini");
  EXPECT_NE(strFile.find("gfx_iAPI = 1;"), std::string::npos) << strFile;
  EXPECT_NE(strFile.find("gfx_bFullScreen = 0;"), std::string::npos) << strFile;
  EXPECT_NE(strFile.find("gfx_fGamma = 1.5;"), std::string::npos) << strFile;
  // Console-only settings stay out of the file.
  EXPECT_EQ(strFile.find("gfx_bRenderParticles"), std::string::npos) << strFile;
  EXPECT_EQ(strFile.find("efx_bFog"), std::string::npos) << strFile;

  r = Run({"--settings", "Settings.ini", "--script", "-"}, "gfx_iAPI\ngfx_bFullScreen\ngfx_fGamma\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("\n 1 \n 0 \n 1.5 \n"), std::string::npos) << r.pr_strOut;
}

// Empty (0-byte) settings and configuration files, as a crash or a new install leaves them,
// read as files without sections: the run goes on and the settings file is written at the exit.
TEST_F(GfxSettingsHostTest, EmptySettingsAndConfigurationFilesReadAsEmpty) {
  WriteFile("Settings.ini", "");
  WriteFile("Empty.cfg", "");
  const CProgramRun r =
      Run({"+gfxapi", "1", "--settings", "Settings.ini", "--config", "Empty.cfg", "--script", "-"}, "gfx_iAPI + 4\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut << r.pr_strErr;
  EXPECT_NE(r.pr_strOut.find("\n 5 \n"), std::string::npos) << r.pr_strOut;
  EXPECT_EQ(r.pr_strErr.find("Settings.ini"), std::string::npos) << r.pr_strErr;
  EXPECT_EQ(r.pr_strErr.find("Empty.cfg"), std::string::npos) << r.pr_strErr;
  EXPECT_NE(ReadFile("Settings.ini").find("gfx_iAPI = 1;"), std::string::npos) << ReadFile("Settings.ini");
  EXPECT_EQ(ReadFile("Empty.cfg"), "");
}

}  // namespace
