// The host rendering the scene world as a user runs it: `drovane --world content/Scene/Scene.wld
// --frames N --screenshot` in a root holding Bin/ and content/Scene/, on the software and the
// OpenGL back-end. The scene shows at the centre the right way up (the floor below, the arm
// rising from it, the file's rows stored as its header says), the two back-ends agree within
// the comparison's tolerance, the arm has moved after 24 frames, and the lamp's lens flare
// shows where the lamp is.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/gfxopengl/BothBackEndsRoot.h"

namespace DrovaneEngine {
namespace {

namespace fs = std::filesystem;

class RenSceneHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_sf.GetPath().empty());
    fs::create_directories(Path("bin"));
    fs::create_directories(Path("Bin"));
    fs::create_directories(Path("content"));
    fs::copy_file(DROVANE_HOST_PROGRAM, Path("bin/drovane"));
    fs::copy_file(DROVANE_GFX_OPENGL_MODULE, Path("Bin/GfxOpenGL.module"));
    fs::copy_file(DROVANE_GFX_SOFTWARE_MODULE, Path("Bin/GfxSoftware.module"));
    fs::copy(std::string(DROVANE_CONTENT_DIR) + "/Scene", Path("content/Scene"), fs::copy_options::recursive);
  }
  std::string Path(const char* strFile) const { return m_sf.GetPath() + "/" + strFile; }

  // Runs the host in the root; the exit status, and standard error in strErr.
  int Run(const std::vector<std::string>& astrArgs, std::string& strErr) {
    const std::string strDir = m_sf.GetPath();
    const pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(strDir.c_str()) != 0) _exit(120);
      if (!freopen("/dev/null", "w", stdout) || !freopen("err.txt", "w", stderr) ||
          !freopen("/dev/null", "r", stdin))
        _exit(121);
      const std::string strPath = strDir + "/bin/drovane";
      std::vector<char*> apch;
      apch.push_back(const_cast<char*>(strPath.c_str()));
      for (const std::string& str : astrArgs) apch.push_back(const_cast<char*>(str.c_str()));
      apch.push_back(nullptr);
      execv(strPath.c_str(), apch.data());
      _exit(122);
    }
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    std::ifstream f(Path("err.txt"), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    strErr = ss.str();
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
  }

  // The scene after the frames on a back-end ("3" software, "1" OpenGL): the screenshot's
  // pixels, rows from the top; empty unless the host succeeded with a 640 x 480 TGA.
  std::vector<ULONG> Scene(const char* strAPI, INDEX ctFrames, const std::string& strWorld = "Scene") {
    std::string strErr;
    const int iStatus = Run({"+gfxapi", strAPI, "--world", "content/Scene/" + strWorld + ".wld", "--frames",
                             std::to_string(ctFrames), "--screenshot"},
                            strErr);
    EXPECT_EQ(iStatus, 0) << strErr;
    // The scripts gave their entities what they show without a word of complaint.
    EXPECT_EQ(strErr.find("rror"), std::string::npos) << strErr;
    EXPECT_EQ(strErr.find("arning"), std::string::npos) << strErr;
    // Screenshots are named after the world.
    const std::string strFile = m_sf.GetPath() + "/Temp/ScreenShots/" + strWorld + "_0000.tga";
    std::ifstream f(strFile, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string str = ss.str();
    std::vector<ULONG> aul;
    fs::remove(strFile);
    if (str.size() != size_t(18 + 640 * 480 * 3)) return aul;
    const UBYTE* pub = reinterpret_cast<const UBYTE*>(str.data());
    if (pub[2] != 2 || pub[16] != 24) return aul;
    const bool bTopDown = (pub[17] & 0x20) != 0;
    aul.resize(640 * 480);
    for (SLONG y = 0; y < 480; y++) {
      const SLONG row = bTopDown ? y : 479 - y;
      for (SLONG x = 0; x < 640; x++) {
        const UBYTE* p = pub + 18 + (row * 640 + x) * 3;
        aul[size_t(y * 640 + x)] = ULONG(0xFF000000) | (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
      }
    }
    return aul;
  }

  // Pixels that are not black within the box (x0, y0)..(x1, y1), ends excluded.
  static INDEX Lit(const std::vector<ULONG>& aul, SLONG x0, SLONG y0, SLONG x1, SLONG y1) {
    INDEX ct = 0;
    for (SLONG y = y0; y < y1; y++) {
      for (SLONG x = x0; x < x1; x++) ct += (aul[size_t(y * 640 + x)] & 0xFFFFFF) != 0;
    }
    return ct;
  }
  // Pixels of a rectangle that are not the sky cube's colour (51, 102, 153).
  static INDEX NotSky(const std::vector<ULONG>& aul, SLONG x0, SLONG y0, SLONG x1, SLONG y1) {
    INDEX ct = 0;
    for (SLONG y = y0; y < y1; y++) {
      for (SLONG x = x0; x < x1; x++) ct += (aul[size_t(y * 640 + x)] & 0xFFFFFF) != 0x336699;
    }
    return ct;
  }

  CScratchFolder m_sf{"drovane_scenehost_"};
};

TEST_F(RenSceneHost, TheSceneShowsAtTheCentreAndBothBackEndsAgree) {
  const std::vector<ULONG> aulSoftware = Scene("3", 4);
  const std::vector<ULONG> aulOpenGL = Scene("1", 4);
  ASSERT_FALSE(aulSoftware.empty());
  ASSERT_FALSE(aulOpenGL.empty());
  for (const std::vector<ULONG>* paul : {&aulSoftware, &aulOpenGL}) {
    // The arm stands in the middle third, lit; the floor reaches the lower part.
    EXPECT_GT(Lit(*paul, 213, 120, 427, 360), 3000);
    EXPECT_GT(Lit(*paul, 0, 360, 640, 480), 3000);
  }
  const CDifference d = Compare(aulSoftware, aulOpenGL);
  std::printf("scene: within 8: %.2f %%  mean difference %.3f\n", d.d_fWithin * 100.0, d.d_fMean);
  EXPECT_GE(d.d_fWithin, 0.99);
  EXPECT_LE(d.d_fMean, 2.0);
}

TEST_F(RenSceneHost, TheFloorLiesBelowTheHorizonAndTheArmRisesFromIt) {
  for (const char* strAPI : {"3", "1"}) {
    std::string strErr;
    ASSERT_EQ(Run({"+gfxapi", strAPI, "--world", "content/Scene/Scene.wld", "--frames", "4", "--screenshot"}, strErr),
              0)
        << strErr;
    // The file stores its rows as its header says: origin bottom left, so the first row in the
    // file is the bottom of the picture (the floor) and the last one its top (the sky cube's
    // colour, 0x336699).
    std::ifstream f(Path("Temp/ScreenShots/Scene_0000.tga"), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string str = ss.str();
    ASSERT_EQ(str.size(), size_t(18 + 640 * 480 * 3)) << strAPI;
    EXPECT_EQ(UBYTE(str[17]) & 0x30, 0) << strAPI;
    auto StoredRowLit = [&](SLONG iRow) {
      INDEX ct = 0;
      for (size_t i = 18 + size_t(iRow) * 640 * 3; i < 18 + size_t(iRow + 1) * 640 * 3; i += 3) {
        ct += str[i] != 0 || str[i + 1] != 0 || str[i + 2] != 0;
      }
      return ct;
    };
    auto StoredRowSky = [&](SLONG iRow) {
      INDEX ct = 0;
      for (size_t i = 18 + size_t(iRow) * 640 * 3; i < 18 + size_t(iRow + 1) * 640 * 3; i += 3) {
        ct += UBYTE(str[i]) == 0x99 && UBYTE(str[i + 1]) == 0x66 && UBYTE(str[i + 2]) == 0x33;
      }
      return ct;
    };
    EXPECT_GT(StoredRowLit(0), 600) << strAPI;
    EXPECT_EQ(StoredRowSky(0), 0) << strAPI;
    EXPECT_EQ(StoredRowSky(479), 640) << strAPI;
    fs::remove(Path("Temp/ScreenShots/Scene_0000.tga"));

    // The camera stands 1 m over the floor, looking a little down: the floor fills the lower
    // part of the picture, edge to edge (but for the dark lines between its tiles), and its far
    // edge lies just below the middle.
    const std::vector<ULONG> aul = Scene(strAPI, 4);
    ASSERT_FALSE(aul.empty()) << strAPI;
    EXPECT_GT(Lit(aul, 0, 320, 640, 480), 640 * 160 * 98 / 100) << strAPI;
    EXPECT_EQ(NotSky(aul, 0, 0, 640, 100), 0) << strAPI;
    for (SLONG x0 : {0, 540}) {
      EXPECT_EQ(NotSky(aul, x0, 0, x0 + 100, 250), 0) << strAPI << " sky at " << x0;
      EXPECT_GT(Lit(aul, x0, 300, x0 + 100, 480), 100 * 180 * 98 / 100) << strAPI << " floor at " << x0;
    }
    // The arm, 2 m tall, stands on the floor at the centre and rises above the horizon into
    // the sky.
    EXPECT_GT(NotSky(aul, 213, 120, 427, 250), 1500) << strAPI;
    EXPECT_GT(NotSky(aul, 213, 250, 427, 275), 200) << strAPI;
  }
}

TEST_F(RenSceneHost, TheArmHasMovedAfterTwentyFourFrames) {
  const std::vector<ULONG> aulEarly = Scene("3", 4);
  const std::vector<ULONG> aulLate = Scene("3", 24);
  ASSERT_FALSE(aulEarly.empty());
  ASSERT_FALSE(aulLate.empty());
  INDEX ctDiffer = 0;
  for (size_t i = 0; i < aulEarly.size(); i++) ctDiffer += aulEarly[i] != aulLate[i];
  EXPECT_GE(ctDiffer, 500);
  // The same frames again give the same picture: the play steps fixed simulated time.
  EXPECT_EQ(Scene("3", 24), aulLate);
}

TEST_F(RenSceneHost, TheLampLightsTheFloor) {
  // The same world with the lamp's reach shrunk to a centimetre: the floor goes dark.
  std::string strWorld;
  {
    std::ifstream f(Path("content/Scene/Scene.wld"), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    strWorld = ss.str();
  }
  const std::string strFallOff = "1 = 12;  // sl_fFallOff";
  const size_t i = strWorld.find(strFallOff);
  ASSERT_NE(i, std::string::npos);
  strWorld.replace(i, strFallOff.size(), "1 = 0.01;  // sl_fFallOff");
  {
    std::ofstream f(Path("content/Scene/Unlit.wld"), std::ios::binary);
    f << strWorld;
  }
  const std::vector<ULONG> aulLit = Scene("3", 2);
  const std::vector<ULONG> aulUnlit = Scene("3", 2, "Unlit");
  ASSERT_FALSE(aulLit.empty());
  ASSERT_FALSE(aulUnlit.empty());
  EXPECT_GT(Lit(aulLit, 0, 400, 640, 480), 40000);
  EXPECT_LT(Lit(aulUnlit, 0, 400, 640, 480), 1000);
}

TEST_F(RenSceneHost, AWorldWithoutACameraIsSeenFromTenMetresOutAndAMissingWorldFails) {
  std::string strErr;
  EXPECT_EQ(Run({"--world", "content/Scene/Missing.wld", "--frames", "2"}, strErr), 1) << strErr;
  // Without its camera entity the scene is seen from (0, 0, 10) toward the origin: the arm,
  // two metres tall and 10 m away, is still in the middle.
  std::string strWorld;
  {
    std::ifstream f(Path("content/Scene/Scene.wld"), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    strWorld = ss.str();
  }
  const size_t iName = strWorld.find("\"Camera\"");
  ASSERT_NE(iName, std::string::npos);
  strWorld.replace(iName, 8, "\"Watcher\"");
  {
    std::ofstream f(Path("content/Scene/NoCamera.wld"), std::ios::binary);
    f << strWorld;
  }
  const std::vector<ULONG> aul = Scene("3", 2, "NoCamera");
  ASSERT_FALSE(aul.empty());
  EXPECT_GT(Lit(aul, 300, 200, 340, 240), 100);
  // The floor lies at the height of the eye: near the top and the bottom only the sky shows.
  EXPECT_EQ(NotSky(aul, 0, 0, 640, 100), 0);
  EXPECT_EQ(NotSky(aul, 0, 380, 640, 480), 0);
}

// The lamp stands in sight, up and right of the centre, with a lens flare on it. The same world
// with the flare's part left without its texture draws nothing there: the glow around the
// lamp's place on the screen is the flare's.
TEST_F(RenSceneHost, TheLampsFlareBrightensItsPlaceOnBothBackEnds) {
  const std::string strPart = "res(\"content/Scene/Glow.tex\", -1, \"\")";
  std::string strFlare;
  {
    std::ifstream f(Path("content/Scene/Flare.lfx"), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    strFlare = ss.str();
  }
  const size_t i = strFlare.find(strPart);
  ASSERT_NE(i, std::string::npos);
  // The brightness summed over a square around the lamp's projected place (488, 150).
  auto Brightness = [](const std::vector<ULONG>& aul) {
    INDEX iSum = 0;
    for (SLONG y = 135; y < 165; y++) {
      for (SLONG x = 473; x < 503; x++) {
        const ULONG ul = aul[size_t(y * 640 + x)];
        iSum += INDEX((ul >> 16) & 0xFF) + INDEX((ul >> 8) & 0xFF) + INDEX(ul & 0xFF);
      }
    }
    return iSum;
  };
  for (const char* strAPI : {"3", "1"}) {
    const std::vector<ULONG> aulFlare = Scene(strAPI, 4);
    ASSERT_FALSE(aulFlare.empty()) << strAPI;
    {
      std::string str = strFlare;
      str.replace(i, strPart.size(), "null");
      std::ofstream f(Path("content/Scene/Flare.lfx"), std::ios::binary | std::ios::trunc);
      f << str;
    }
    const std::vector<ULONG> aulPlain = Scene(strAPI, 4);
    {
      std::ofstream f(Path("content/Scene/Flare.lfx"), std::ios::binary | std::ios::trunc);
      f << strFlare;
    }
    ASSERT_FALSE(aulPlain.empty()) << strAPI;
    // Without the flare the lamp's place shows the sky.
    EXPECT_EQ(NotSky(aulPlain, 473, 135, 503, 165), 0) << strAPI;
    // With it the centre is near white and the square far brighter than the sky alone.
    const ULONG ulCentre = aulFlare[size_t(150 * 640 + 488)];
    EXPECT_GE(ulCentre & 0xFF, 0xE0u) << strAPI;
    EXPECT_GT(Brightness(aulFlare), Brightness(aulPlain) * 3 / 2) << strAPI;
    // The flare stays in its place: the rest of the picture is the same with and without it.
    INDEX ctOutside = 0;
    for (SLONG y = 0; y < 480; y++) {
      for (SLONG x = 0; x < 640; x++) {
        const bool bNear = x >= 428 && x < 548 && y >= 90 && y < 210;
        ctOutside += !bNear && aulFlare[size_t(y * 640 + x)] != aulPlain[size_t(y * 640 + x)];
      }
    }
    EXPECT_EQ(ctOutside, 0) << strAPI;
  }
  // A missing flare file is reported by name and the world still plays, without the flare.
  fs::remove(Path("content/Scene/Flare.lfx"));
  std::string strErr;
  EXPECT_EQ(Run({"+gfxapi", "3", "--world", "content/Scene/Scene.wld", "--frames", "2", "--screenshot"}, strErr), 0)
      << strErr;
  EXPECT_NE(strErr.find("Flare.lfx"), std::string::npos) << strErr;
  EXPECT_TRUE(fs::exists(Path("Temp/ScreenShots/Scene_0000.tga")));
}

TEST_F(RenSceneHost, TheSkyCubeFillsBothTopCornersOnBothBackEnds) {
  for (const char* strAPI : {"3", "1"}) {
    const std::vector<ULONG> aul = Scene(strAPI, 4);
    ASSERT_FALSE(aul.empty()) << strAPI;
    EXPECT_EQ(NotSky(aul, 0, 0, 8, 8), 0) << strAPI;
    EXPECT_EQ(NotSky(aul, 632, 0, 640, 8), 0) << strAPI;
  }
}

}  // namespace
}  // namespace DrovaneEngine
