// The graphics settings as a user meets them in the host program: assigned on the command line
// by name or alias, read and reported from console lines, and kept in the settings file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CRun {
  int iStatus = -1;
  std::string strOut;
};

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
  CRun Run(const std::vector<std::string>& astrArgs, const std::string& strLines) {
    WriteFile("in.txt", strLines);
    const pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(m_strDir.c_str()) != 0) _exit(120);
      if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr) || !freopen("in.txt", "r", stdin))
        _exit(121);
      std::vector<char*> apch;
      apch.push_back(const_cast<char*>(DROVANE_HOST_PROGRAM));
      for (const std::string& str : astrArgs) apch.push_back(const_cast<char*>(str.c_str()));
      apch.push_back(nullptr);
      execv(DROVANE_HOST_PROGRAM, apch.data());
      _exit(122);
    }
    CRun r;
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    r.iStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    r.strOut = ReadFile("out.txt");
    return r;
  }
  std::string m_strDir;
};

TEST_F(GfxSettingsHostTest, CommandLineAliasesSetTheSettingsTheConsoleReads) {
  // The values come back through expressions, so that the host's echo of the assignments is
  // not mistaken for them.
  const CRun r = Run({"+gfxapi", "1", "+winwidth", "800", "+maxfps", "75", "--script", "-"},
                     "gfx_iAPI\ngfx_iAPI * 7\ngfx_pixWinWidth + 1\ngfx_iMaxFPSActive + 2\ngfxInfo()\n");
  ASSERT_EQ(r.iStatus, 0) << r.strOut;
  const size_t iFPS = r.strOut.find("\n 1 \n 7 \n 801 \n 77 \n");
  ASSERT_NE(iFPS, std::string::npos) << r.strOut;
  // The host runs without a display mode: the do-nothing back-end reports itself.
  EXPECT_NE(r.strOut.find("Using dummy GfxWrapper.", iFPS), std::string::npos) << r.strOut;
}

TEST_F(GfxSettingsHostTest, SettingsPersistThroughTheSettingsFile) {
  CRun r = Run({"+gfxapi", "1", "+fullscreen", "0", "--settings", "Settings.ini", "--script", "-"},
               "gfx_fGamma = 1.5;\ngfx_bRenderParticles = 0;\n");
  ASSERT_EQ(r.iStatus, 0) << r.strOut;
  const std::string strFile = ReadFile("Settings.ini");
  EXPECT_NE(strFile.find("gfx_iAPI = 1;"), std::string::npos) << strFile;
  EXPECT_NE(strFile.find("gfx_bFullScreen = 0;"), std::string::npos) << strFile;
  EXPECT_NE(strFile.find("gfx_fGamma = 1.5;"), std::string::npos) << strFile;
  // Console-only settings stay out of the file.
  EXPECT_EQ(strFile.find("gfx_bRenderParticles"), std::string::npos) << strFile;
  EXPECT_EQ(strFile.find("efx_bFog"), std::string::npos) << strFile;

  r = Run({"--settings", "Settings.ini", "--script", "-"}, "gfx_iAPI\ngfx_bFullScreen\ngfx_fGamma\n");
  ASSERT_EQ(r.iStatus, 0) << r.strOut;
  EXPECT_NE(r.strOut.find("\n 1 \n 0 \n 1.5 \n"), std::string::npos) << r.strOut;
}

}  // namespace
