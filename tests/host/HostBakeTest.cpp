// The host's bake as a user runs it: `drovane --world content/Bake/Bake.wld --bake` in a root
// holding a copy of content/Bake/ prints the bake's progress and "Baked", rewrites the floor's
// light map, and `drovane-tex export` shows the light of the lamp above the floor's centre;
// wrong command lines and missing worlds give their exit status.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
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

std::string ReadFile(const std::string& strPath) {
  std::ifstream f(strPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class HostBakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_hostbake_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    fs::create_directories(m_strDir + "/content");
    fs::copy(fs::path(DROVANE_SOURCE_DIR) / "content" / "Bake", m_strDir + "/content/Bake",
             fs::copy_options::recursive);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  CProgramRun Run(const std::vector<std::string>& astrArgs) {
    return tstRunProgram(DROVANE_HOST_PROGRAM, astrArgs, m_strDir, "", true);
  }
  std::string m_strDir;
};

// The red channel of an uncompressed 24- or 32-bit TGA picture at (x, y) from its top row.
struct CPicture {
  int p_iWidth = 0, p_iHeight = 0, p_iBytes = 0;
  bool p_bTopFirst = false;
  std::string p_strPixels;
  explicit CPicture(const std::string& str) {
    if (str.size() < 18 || str[2] != 2) return;
    p_iWidth = uint8_t(str[12]) | (uint8_t(str[13]) << 8);
    p_iHeight = uint8_t(str[14]) | (uint8_t(str[15]) << 8);
    p_iBytes = uint8_t(str[16]) / 8;
    p_bTopFirst = (uint8_t(str[17]) & 0x20) != 0;
    p_strPixels = str.substr(18 + uint8_t(str[0]));
  }
  int Red(int x, int y) const {
    const int yRow = p_bTopFirst ? y : p_iHeight - 1 - y;
    const size_t i = (size_t(yRow) * size_t(p_iWidth) + size_t(x)) * size_t(p_iBytes) + 2;
    return i < p_strPixels.size() ? uint8_t(p_strPixels[i]) : -1;
  }
};

TEST_F(HostBakeTest, TheSampleWorldBakesItsFloorsLightMap) {
  const std::string strTex = m_strDir + "/content/Bake/FloorLightMap.tex";
  const std::string strShipped = ReadFile(strTex);
  const CProgramRun pr = Run({"--world", "content/Bake/Bake.wld", "--bake"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find("Baked content/Bake/FloorLightMap.tex 64x64"), std::string::npos)
      << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find(
                "Baked \"content/Bake/Bake.wld\": 1 renderables, 1 textures and 0 shadow buffers written."),
            std::string::npos)
      << pr.pr_strOut;
  const std::string strBaked = ReadFile(strTex);
  EXPECT_NE(strBaked, strShipped);
  EXPECT_NE(strBaked.find("TXF_LIGHTMAP"), std::string::npos);
  // The exported picture, as a user looks at it.
  const CProgramRun prExport = tstRunProgram(
      DROVANE_TEX_PROGRAM, {"export", "content/Bake/FloorLightMap.tex", "Floor.tga"}, m_strDir, "", true);
  ASSERT_EQ(prExport.pr_iStatus, 0) << prExport.pr_strOut;
  const CPicture pic(ReadFile(m_strDir + "/Floor.tga"));
  ASSERT_EQ(pic.p_iWidth, 64);
  ASSERT_EQ(pic.p_iHeight, 64);
  ASSERT_GE(pic.p_iBytes, 3);
  EXPECT_GT(pic.Red(32, 32), 100);
  for (const auto& xy : {std::pair{0, 0}, std::pair{63, 0}, std::pair{0, 63}, std::pair{63, 63}}) {
    EXPECT_LT(pic.Red(xy.first, xy.second), 40) << xy.first << "," << xy.second;
  }
}

TEST_F(HostBakeTest, BadBakesGiveTheirExitStatus) {
  const struct {
    std::vector<std::string> astrArgs;
    int iStatus;
    const char* strMessage;
  } acase[] = {
      {{"--bake"}, 2, "--bake needs --world"},
      {{"--world", "content/Bake/Bake.wld", "--bake", "--frames", "1"}, 2, "--bake needs --world"},
      {{"--world", "content/Bake/Missing.wld", "--bake"}, 1, "Missing.wld"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.astrArgs.back());
    const CProgramRun pr = Run(c.astrArgs);
    EXPECT_EQ(pr.pr_iStatus, c.iStatus) << pr.pr_strOut;
    EXPECT_NE(pr.pr_strOut.find(c.strMessage), std::string::npos) << pr.pr_strOut;
  }
}

}  // namespace
