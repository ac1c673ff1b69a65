// The renderer's settings as a user meets them in the host program: read from console lines,
// assigned on the command line, and kept in the settings file.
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

// Every test gets its own temporary directory, and all host runs within a test share it. A
// settings file written by one run is therefore there for the next, yet never reaches another
// test.
class RenStateHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char achTemplate[] = "/tmp/drovane_rensettings_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
  }
  void TearDown() override {
    // The error_code overload reports a failed removal without throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  std::string ReadFile(const std::string& strName) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(m_strDir + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  CProgramRun Run(const std::vector<std::string>& astrArgs, const std::string& strLines) {
    return tstRunProgram(DROVANE_HOST_PROGRAM, astrArgs, m_strDir, strLines);
  }
  std::string m_strDir;
};

TEST_F(RenStateHostTest, ConsoleAndCommandLineReachTheSettings) {
  const CProgramRun r = Run({"--script", "-"}, "ren_pixDynamicShadowSize\nren_fLODBias * 3\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  // One search string spans both results, so they must appear in order and adjacent. The 3 from
  // multiplying by 3 means ren_fLODBias starts at 1.
  EXPECT_NE(r.pr_strOut.find("\n 256 \n 3 \n"), std::string::npos) << r.pr_strOut;
  const CProgramRun r2 = Run({"+ren_fLODBias", "2", "--script", "-"}, "ren_fLODBias\n");
  ASSERT_EQ(r2.pr_iStatus, 0) << r2.pr_strOut;
  EXPECT_NE(r2.pr_strOut.find("\n 2 \n"), std::string::npos) << r2.pr_strOut;
}

TEST_F(RenStateHostTest, PersistentSettingsSurviveInTheSettingsFile) {
  const CProgramRun r = Run({"--settings", "s.ini", "--script", "-"}, "ren_fLODBias = 3\nren_bOpaqueOnly = 1\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  const std::string strFile = ReadFile("s.ini");
  EXPECT_NE(strFile.find("ren_fLODBias = 3;"), std::string::npos) << strFile;
  // Console-only settings are not written.
  EXPECT_EQ(strFile.find("ren_bOpaqueOnly"), std::string::npos) << strFile;
  // The second run gets the value only from the file: 3 + 1 prints 4, while the starting value of
  // 1 would print 2.
  const CProgramRun r2 = Run({"--settings", "s.ini", "--script", "-"}, "ren_fLODBias + 1\n");
  ASSERT_EQ(r2.pr_iStatus, 0) << r2.pr_strOut;
  EXPECT_NE(r2.pr_strOut.find("\n 4 \n"), std::string::npos) << r2.pr_strOut;
}

}  // namespace
