// The shading settings as a user meets them in the host program: assigned on the command line,
// read back from console lines, any integer taken, and the shaders reloaded from the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

class ShaSettingsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_shasettings_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  // Runs the host in the folder with the console lines on standard input ("--script -").
  CProgramRun Run(const std::vector<std::string>& astrArgs, const std::string& strLines) {
    return tstRunProgram(DROVANE_HOST_PROGRAM, astrArgs, m_strDir, strLines);
  }
  std::string m_strDir;
};

TEST_F(ShaSettingsHostTest, TheCommandLineSetsTheRenderingModeAndTheCapStartsUnlimited) {
  // The values come back through expressions, so that the host's echo of the assignment on the
  // command line is not mistaken for them.
  const CProgramRun r = Run({"+sha_iRenderingMode", "3", "--script", "-"},
                            "sha_iRenderingMode + 0\nsha_ctMaxPrimitives + 0\nsha_bWireOverlay + 0\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("\n 3 \n -1 \n 0 \n"), std::string::npos) << r.pr_strOut;
  // Asked by name, as a user types it.
  const CProgramRun r2 = Run({"+sha_iRenderingMode", "3", "--script", "-"}, "sha_iRenderingMode\nsha_ctMaxPrimitives\n");
  ASSERT_EQ(r2.pr_iStatus, 0) << r2.pr_strOut;
  EXPECT_NE(r2.pr_strOut.find("\n 3 \n -1 \n"), std::string::npos) << r2.pr_strOut;
}

TEST_F(ShaSettingsHostTest, AnyIntegerIsTakenAndTheShadersReloadFromTheConsole) {
  const CProgramRun r = Run({"+sha_ctMaxPrimitives", "-2147483648", "--script", "-"},
                            "sha_iRenderingMode = 2147483647;\nsha_bWireOverlay = -7;\nshaReloadShaders();\n"
                            "shaReloadShaders();\nsha_iRenderingMode + 0\nsha_bWireOverlay + 0\n"
                            "sha_ctMaxPrimitives + 0\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("\n 2147483647 \n -7 \n -2147483648 \n"), std::string::npos) << r.pr_strOut;
  EXPECT_EQ(r.pr_strOut.find("Guard breach"), std::string::npos) << r.pr_strOut;
}

}  // namespace
