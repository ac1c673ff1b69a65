// The host playing a game whose script entities own bodies and hulls that collide: balls
// dropped in a heap onto a floor bounce off each other and roll. Played whole, and saved with
// --save in the middle of the tumble and played on after --load, the balls move the same to
// the last bit at every step: the loaded game's hulls met and pushed as the ones that went on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

// Each ball says, every step, its step count and its body's velocity.
const char* const _strScript =
    "// Balls of a heap falling onto a floor: each owns a body and a hull on it and says, every\n"
    "// step, how it moves.\n"
    "ver(1) class CHullBall : CEntity {\n"
    "  var _(1) CString hb_strName;\n"
    "  var _(2) owned CBody* hb_pbo;\n"
    "  var _(3) CPrimitiveHull* hb_phu;            // on the body, which owns it as its child\n"
    "  var _(4) SLONG hb_slSteps;\n"
    "  var _(5) BOOL hb_bStarted;\n"
    "  var _(6) owned CPrimitiveHull* hb_phuOwned;  // a hull without a body: the floor's\n"
    "  function void OnSimStart() {\n"
    "    if (!hb_bStarted && hb_pbo != NULL) {\n"
    "      hb_bStarted = TRUE;\n"
    "      EnableOnStep(0);\n"
    "    }\n"
    "  }\n"
    "  function void OnStep() {\n"
    "    hb_slSteps = hb_slSteps + 1;\n"
    "    conInfo(hb_strName + \" moves\", hb_slSteps, hb_pbo->GetVelocity().x, hb_pbo->GetVelocity().y,\n"
    "            hb_pbo->GetVelocity().z);\n"
    "  }\n"
    "};\n"
    "ver(1) class CHullBallProperties : CEntityProperties { var _(1) SLONG hbp_slUnused; };\n"
    "entityclass(1, CHullBall, CHullBallProperties);\n";

class HostHullGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_hullgame_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    fs::create_directories(m_strDir + "/content");
    std::ofstream(m_strDir + "/content/HullGame.ssc") << _strScript;
    std::ofstream(m_strDir + "/content/HullGame.scm") << "// The hull game's entity classes.\ncontent/HullGame.ssc\n";
    const CProgramRun r =
        tstRunProgram(DROVANE_HULL_GAME_TOOL, {"content/HullGame.scm", "content/HullGame.wld"}, m_strDir);
    ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut << r.pr_strErr;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  CProgramRun Play(const std::vector<std::string>& astrArgs) {
    return tstRunProgram(DROVANE_HOST_PROGRAM, astrArgs, m_strDir);
  }
  // The balls' lines, in order.
  static std::vector<std::string> Trace(const std::string& strOut) {
    std::vector<std::string> astr;
    std::istringstream ss(strOut);
    std::string str;
    while (std::getline(ss, str)) {
      if (str.find(" moves ") != std::string::npos) astr.push_back(str);
    }
    return astr;
  }
  // A line's three velocity components.
  static std::vector<double> Velocity(const std::string& str) {
    std::istringstream ss(str);
    std::string strName, strMoves;
    long lStep = 0;
    double x = 0, y = 0, z = 0;
    ss >> strName >> strMoves >> lStep >> x >> y >> z;
    return {x, y, z};
  }

  std::string m_strDir;
};

TEST_F(HostHullGameTest, AGameSavedMidTumbleAndLoadedMovesAsTheGameThatWentOn) {
  const CProgramRun rWhole = Play({"--world", "content/HullGame.wld", "--run", "2", "--step", "0.02"});
  ASSERT_EQ(rWhole.pr_iStatus, 0) << rWhole.pr_strErr;
  const std::vector<std::string> astrWhole = Trace(rWhole.pr_strOut);
  ASSERT_EQ(astrWhole.size(), 600u) << rWhole.pr_strOut;  // six balls, 100 steps
  // The balls met: a fall alone moves nothing sideways, and at the end they rest on the floor.
  bool bSideways = false;
  for (const std::string& str : astrWhole) {
    const std::vector<double> v = Velocity(str);
    bSideways = bSideways || std::fabs(v[0]) > 0.1 || std::fabs(v[2]) > 0.1;
  }
  EXPECT_TRUE(bSideways) << rWhole.pr_strOut;
  for (size_t i = astrWhole.size() - 6; i < astrWhole.size(); i++) {
    EXPECT_LT(std::fabs(Velocity(astrWhole[i])[1]), 0.1) << astrWhole[i];
  }
  // Saved at 0.6 s, while the heap still tumbles, and played on for the rest.
  const CProgramRun rFirst =
      Play({"--world", "content/HullGame.wld", "--run", "0.6", "--step", "0.02", "--save", "Game.sav"});
  ASSERT_EQ(rFirst.pr_iStatus, 0) << rFirst.pr_strErr;
  const CProgramRun rSecond = Play({"--load", "Game.sav", "--run", "1.4", "--step", "0.02"});
  ASSERT_EQ(rSecond.pr_iStatus, 0) << rSecond.pr_strErr;
  EXPECT_NE(rSecond.pr_strOut.find("Played \"content/HullGame.wld\" at 2.00 seconds."), std::string::npos)
      << rSecond.pr_strOut;
  std::vector<std::string> astrHalves = Trace(rFirst.pr_strOut);
  ASSERT_EQ(astrHalves.size(), 180u);
  const std::vector<double> vAtSave = Velocity(astrHalves.back());
  EXPECT_GT(std::fabs(vAtSave[0]) + std::fabs(vAtSave[1]) + std::fabs(vAtSave[2]), 0.5)
      << "the save falls in the tumble: " << astrHalves.back();
  const std::vector<std::string> astrSecond = Trace(rSecond.pr_strOut);
  astrHalves.insert(astrHalves.end(), astrSecond.begin(), astrSecond.end());
  EXPECT_EQ(astrHalves, astrWhole);
}

}  // namespace
