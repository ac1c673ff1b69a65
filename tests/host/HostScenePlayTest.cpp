// The scene world played by the host as a user plays it, in a scratch root holding a copy of
// content/Scene/: headless without a display mode, and in the frames' display mode with a
// screenshot. Each play ends with exit status 0, the stock keeps no file of the arm's model once
// the play is over (its mesh holds its vertex buffers, which lie in the mesh's own file), and in
// the sanitizer build the host's own leak check runs at the exit and finds nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;
namespace fs = std::filesystem;

class HostScenePlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_sceneplay_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    fs::create_directories(m_strDir + "/content");
    fs::copy(fs::path(DROVANE_SOURCE_DIR) / "content" / "Scene", m_strDir + "/content/Scene",
             fs::copy_options::recursive);
#ifdef DROVANE_SANITIZE_BUILD
    // The leak check is on for the host whatever the caller's options say.
    const char* strOld = getenv("ASAN_OPTIONS");
    m_bHadOptions = strOld != nullptr;
    m_strOptions = strOld != nullptr ? strOld : "";
    setenv("ASAN_OPTIONS", (m_strOptions + (m_bHadOptions ? ":" : "") + "detect_leaks=1").c_str(), 1);
#endif
  }
  void TearDown() override {
#ifdef DROVANE_SANITIZE_BUILD
    if (m_bHadOptions) {
      setenv("ASAN_OPTIONS", m_strOptions.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
#endif
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  std::string m_strDir;
  bool m_bHadOptions = false;
  std::string m_strOptions;
};

TEST_F(HostScenePlayTest, ThePlayLeavesNothingOfTheSceneBehind) {
  const struct {
    const char* strName;
    std::vector<std::string> astrArgs;
    const char* strScreenShot;  // the file the play writes, or null
  } aCases[] = {
      {"headless", {"--world", "content/Scene/Scene.wld", "--script", "-"}, nullptr},
      {"frames",
       {"--world", "content/Scene/Scene.wld", "--frames", "3", "--screenshot", "--script", "-"},
       "Temp/ScreenShots/Scene_0000.tga"},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strName);
    // The console lines run after the play: the stock as the play left it.
    const CProgramRun pr = tstRunProgram(DROVANE_HOST_PROGRAM, c.astrArgs, m_strDir, "resDumpStock()\n", true);
    EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strOut;
    EXPECT_NE(pr.pr_strOut.find("Started simulation on 'content/Scene/Scene.wld'"), std::string::npos)
        << pr.pr_strOut;
    const size_t iDump = pr.pr_strOut.find("Resource stock: ");
    ASSERT_NE(iDump, std::string::npos) << pr.pr_strOut;
    // The arm's model, mesh and materials have gone with the play.
    EXPECT_EQ(pr.pr_strOut.find("content/Scene/Arm", iDump), std::string::npos) << pr.pr_strOut.substr(iDump);
    EXPECT_EQ(pr.pr_strOut.find("LeakSanitizer"), std::string::npos) << pr.pr_strOut;
    if (c.strScreenShot != nullptr) {
      EXPECT_TRUE(fs::exists(m_strDir + "/" + c.strScreenShot));
    }
  }
}

}  // namespace
