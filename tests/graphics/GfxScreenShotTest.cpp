// Tests of screenshots: requests and the host's perform write numbered TGA files that read back
// as the grabbed picture; failures warn and write nothing; the TGA writer's header and row
// order, its flips, and world names made fit for file names.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/Files.h"
#include "Core/MetaData.h"
#include "GfxTestSupport.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/TGA.h"
#include "tests/support/ScratchFolder.h"
#include "tests/world/WorldTestSupport.h"
#include "world/simulation/Simulation.h"

namespace gfxtest {
namespace {

// A path that cannot be opened yields an empty vector, which ReadTGA turns down by its length
// check, so a missing file fails the test instead of crashing it. Binary mode keeps line-end bytes
// among the pixels unchanged.
std::vector<UBYTE> ReadFile(const std::string& strPath) {
  std::ifstream ifs(strPath, std::ios::binary);
  return std::vector<UBYTE>(std::istreambuf_iterator<char>(ifs), std::istreambuf_iterator<char>());
}

// Reads an uncompressed true-colour TGA as an image viewer does: header fields, then rows from
// the bottom (origin bottom left) unless descriptor bit 5 says top; 0xAARRGGBB words out.
bool ReadTGA(const std::vector<UBYTE>& aub, SLONG& w, SLONG& h, SLONG& slBits, std::vector<ULONG>& aul) {
  if (aub.size() < 18 || aub[1] != 0 || aub[2] != 2) return false;
  w = aub[12] | (aub[13] << 8);
  h = aub[14] | (aub[15] << 8);
  slBits = aub[16];
  const size_t ctBytes = slBits / 8;
  const size_t iFirst = 18 + aub[0];
  // The length must match exactly: 5 x 3 at 24 bits with no ID field is 18 + 45 = 63 bytes. Rows
  // padded to four bytes would make 66 and be refused.
  if ((slBits != 24 && slBits != 32) || aub.size() != iFirst + size_t(w) * h * ctBytes) return false;
  aul.assign(size_t(w) * h, 0);
  for (SLONG y = 0; y < h; y++) {
    const SLONG yRow = (aub[17] & 0x20) ? y : h - 1 - y;
    for (SLONG x = 0; x < w; x++) {
      const UBYTE* pub = &aub[iFirst + (size_t(y) * w + x) * ctBytes];
      // A 24-bit file holds no alpha, so opaque is filled in, which lets the words compare equal
      // to an opaque picture.
      const ULONG ulA = ctBytes == 4 ? pub[3] : 0xFF;
      aul[size_t(yRow) * w + x] = (ulA << 24) | (ULONG(pub[2]) << 16) | (ULONG(pub[1]) << 8) | pub[0];
    }
  }
  return true;
}

class GfxScreenShotTest : public CGfxFixture {
 protected:
  void SetUp() override {
    CGfxFixture::SetUp();
    // An empty path ends SetUp here, and gtest then skips the test body. With the root set,
    // relative names such as "Temp/ScreenShots" land where Path() and Exists() look.
    ASSERT_NE(m_sf.GetPath(), "");
    corSetApplicationRoot(m_sf.GetPath().c_str());
    gfxLoadAPIModule(GFX_API_SWR);
  }
  void TearDown() override {
    // A perform leaves its draw port current, so the port is let go before the canvas it belongs
    // to is deleted.
    _gfxCurrentDrawPort(nullptr);
    if (m_pcv != nullptr) gfxDeleteCanvas(m_pcv);
    CGfxFixture::TearDown();
  }
  // A canvas whose grabs give a known 5 x 3 picture (odd width: rows of 15 bytes).
  CDrawPort* Picture() {
    m_pcv = gfxCreateRenderCanvas(5, 3, GFX_RGBA8, GFX_D24S8, 0);
    m_aulPicture.clear();
    // No channel carries into the next: the last pixel, i = 14, is 0xFF9CBAD8. The 15 words all
    // differ, so swapped rows, columns or channels show up in a comparison.
    for (ULONG i = 0; i < 15; i++) m_aulPicture.push_back(0xFF000000u | (i * 0x0A0B0C + 0x102030));
    rgfxConfig().rgc_aulGrabImage = m_aulPicture;
    return m_pcv->cv_pdpDrawPort;
  }
  std::string Path(const char* strName) const { return m_sf.GetPath() + "/" + strName; }
  bool Exists(const char* strName) const { return std::ifstream(Path(strName)).good(); }

  CScratchFolder m_sf{"GfxScreenShotTest"};
  CCanvas* m_pcv = nullptr;
  std::vector<ULONG> m_aulPicture;
};

TEST_F(GfxScreenShotTest, TwoRequestsAndOnePerformWriteOneTGAThatReadsBackAsThePicture) {
  CDrawPort* pdp = Picture();
  // A request is a mark, not a count: the second one adds nothing, as the perform at the end of
  // the test finds none left.
  gfuTakeScreenShot();
  gfuTakeScreenShot();
  conBeginCapture();
  gfuPerformScreenShotTaking(pdp);
  const std::string str = EndCapture();
  EXPECT_NE(str.find("Screenshot taken (Temp/ScreenShots/SShot_0000.tga, 5 x 3)"), std::string::npos) << str;
  EXPECT_EQ(gfxGetCurrentDrawPort(), pdp);  // it stays current

  SLONG w = 0, h = 0, slBits = 0;
  std::vector<ULONG> aul;
  ASSERT_TRUE(ReadTGA(ReadFile(Path("Temp/ScreenShots/SShot_0000.tga")), w, h, slBits, aul));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(slBits, 24);
  EXPECT_EQ(aul, m_aulPicture);

  // A perform without a new request does nothing.
  gfuPerformScreenShotTaking(pdp);
  EXPECT_FALSE(Exists("Temp/ScreenShots/SShot_0001.tga"));
}

// After files 0 to 2 exist and 0 is deleted, the search gives 0 again and then 3, so it looks for
// the first gap from zero and does not continue from the last number used.
TEST_F(GfxScreenShotTest, NamesTakeTheFirstFreeNumber) {
  CDrawPort* pdp = Picture();
  for (const char* strName : {"SShot_0000.tga", "SShot_0001.tga", "SShot_0002.tga"}) {
    gfuTakeScreenShot();
    gfuPerformScreenShotTaking(pdp);
    EXPECT_TRUE(Exists((std::string("Temp/ScreenShots/") + strName).c_str())) << strName;
  }
  filDeleteFile_t("Temp/ScreenShots/SShot_0000.tga");
  EXPECT_EQ(std::string(gfuMakeScreenShotFileName().c_str()), "Temp/ScreenShots/SShot_0000.tga");
  gfuTakeScreenShot();
  gfuPerformScreenShotTaking(pdp);
  EXPECT_TRUE(Exists("Temp/ScreenShots/SShot_0000.tga"));
  EXPECT_EQ(std::string(gfuMakeScreenShotFileName().c_str()), "Temp/ScreenShots/SShot_0003.tga");
}

TEST_F(GfxScreenShotTest, NoCanvasOrNoFolderWarnsWritesNothingAndConsumesTheRequest) {
  struct Case {
    const char* strWhat;
    BOOL bBlockFolder;
    BOOL bNullDrawPort;
    const char* strWarning;
  };
  const Case aCases[] = {
      {"null draw port", FALSE, TRUE, "Cannot grab drawport content."},
      {"draw port without canvas", FALSE, FALSE, "Cannot grab drawport content."},
      {"folder blocked by a file", TRUE, FALSE, "Cannot create folder for screenshots."},
  };
  for (const Case& c : aCases) {
    m_sf.Clear();
    if (c.bBlockFolder) {
      ASSERT_TRUE(m_sf.Write("Temp", "a file where the folder would be"));
    }
    CDrawPort dpEmpty;
    // The blocked-folder case needs a draw port that can be grabbed, so that the folder is its one
    // cause of failure.
    CDrawPort* pdp = c.bNullDrawPort ? nullptr : c.bBlockFolder ? Picture() : &dpEmpty;
    gfuTakeScreenShot();
    conBeginCapture();
    gfuPerformScreenShotTaking(pdp);
    const std::string str = EndCapture();
    EXPECT_NE(str.find(c.strWarning), std::string::npos) << c.strWhat << ": " << str;
    EXPECT_FALSE(Exists("Temp/ScreenShots/SShot_0000.tga")) << c.strWhat;
    // The request is gone: a later perform with a good draw port writes nothing either.
    if (!c.bBlockFolder) {
      // The blocked case is left out because the file still stands in the folder's place, so a
      // missing screenshot would prove nothing about the request.
      gfuPerformScreenShotTaking(Picture());
      EXPECT_FALSE(Exists("Temp/ScreenShots/SShot_0000.tga")) << c.strWhat;
      // The canvas has to go before a later case calls Picture() again, which overwrites m_pcv.
      // The pointer is cleared so that TearDown does not delete the canvas twice.
      _gfxCurrentDrawPort(nullptr);
      gfxDeleteCanvas(m_pcv);
      m_pcv = nullptr;
    }
  }
}

TEST_F(GfxScreenShotTest, ANamedCurrentWorldNamesTheScreenshots) {
  wldtest::DeclareForWorldTests();
  CWorld* pwo = wldCreateWorld();
  EXPECT_EQ(std::string(gfuMakeScreenShotFileName().c_str()),
            "Temp/ScreenShots/SShot_0000.tga");  // not current
  wldSetCurrent(pwo);
  EXPECT_EQ(std::string(gfuMakeScreenShotFileName().c_str()), "Temp/ScreenShots/SShot_0000.tga");  // unnamed
  // A new world lies in an unnamed file of its own; loading would give that file the name.
  ASSERT_NE(pwo->GetResourceFile(), nullptr);
  // Folder and extension are dropped and the bar, unfit for a file name, becomes an underscore:
  // Harbour|Night gives Harbour_Night.
  pwo->GetResourceFile()->SetFileName("Content/Levels/Harbour|Night.wld");
  CDrawPort* pdp = Picture();
  gfuTakeScreenShot();
  gfuPerformScreenShotTaking(pdp);
  EXPECT_TRUE(Exists("Temp/ScreenShots/Harbour_Night_0000.tga"));
  EXPECT_EQ(std::string(gfuMakeScreenShotFileName().c_str()), "Temp/ScreenShots/Harbour_Night_0001.tga");
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
}

// While a simulation plays a world, its world name names the screenshots, before the current
// world's file; without a name of its own the simulation leaves it to the file.
class WorldPersistenceScreenShot : public GfxScreenShotTest {};

TEST_F(WorldPersistenceScreenShot, ThePlayingWorldsNameComesBeforeTheCurrentWorldsFile) {
  wldtest::DeclareForWorldTests();
  CSimulation* psimBefore = simGetCurrent();
  CSimulation* psim = simAddNewSimulation();
  simSetCurrent(psim);
  psim->si_strWorldName = "Content/Levels/Docks.wld";
  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  pwo->GetResourceFile()->SetFileName("Content/Levels/Editing.wld");
  CDrawPort* pdp = Picture();
  gfuTakeScreenShot();
  gfuPerformScreenShotTaking(pdp);
  EXPECT_TRUE(Exists("Temp/ScreenShots/Docks_0000.tga"));
  EXPECT_EQ(std::string(gfuMakeScreenShotFileName().c_str()), "Temp/ScreenShots/Docks_0001.tga");
  // An empty world name hands the choice to the current world's file. Its number starts at 0000
  // although Docks_0000 exists, since the search runs per base name.
  psim->si_strWorldName = "";
  EXPECT_EQ(std::string(gfuMakeScreenShotFileName().c_str()), "Temp/ScreenShots/Editing_0000.tga");
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
  simSetCurrent(psimBefore);
  simRemoveSimulation_t(psim);
  // Removal does not free the object. With its type declared it is deleted through the meta-data,
  // otherwise by plain delete.
  if (CSimulation::md_pdtDataType != nullptr) {
    mdDelete(CMetaPointer(CSimulation::md_pdtDataType, psim));
  } else {
    delete psim;
  }
}

TEST_F(GfxScreenShotTest, WorldNamesBecomeFileNames) {
  struct Case {
    const char* strWorld;
    const char* strBase;
  };
  const Case aCases[] = {
      {"", "SShot"},
      {"Content/Levels/Harbour.wld", "Harbour"},
      {"Level: \"The Start\"?", "Level_ _The Start__"},
      {"A*B<C>D|E\x01", "A_B_C_D_E_"},
      {"Content\\Levels\\Cave.wld", "Cave"},
      {"Levels/.wld", "SShot"},
  };
  // Both kinds of slash separate folders, and control characters are replaced like the reserved
  // ones, while spaces stay. ".wld" leaves nothing once the extension is off, so it falls back to
  // SShot like the empty name.
  for (const Case& c : aCases) {
    EXPECT_EQ(std::string(_gfuScreenShotBaseName(c.strWorld).c_str()), c.strBase) << c.strWorld;
  }
}

TEST_F(GfxScreenShotTest, TGAWriterStoresBottomRowFirstWithAndWithoutAlpha) {
  const ULONG aulPixels[6] = {0x80010203, 0x40040506, 0x00070809, 0xFF0A0B0C, 0x110D0E0F, 0x22101112};
  for (BOOL bAlpha : {FALSE, TRUE}) {
    bmpSaveTGA_t("Temp/Writer.tga", aulPixels, 3, 2, bAlpha);
    const std::vector<UBYTE> aub = ReadFile(Path("Temp/Writer.tga"));
    // Rows are packed without padding: 18 + 18 = 36 bytes, or 18 + 24 = 42 with alpha.
    ASSERT_EQ(aub.size(), size_t(18 + 6 * (bAlpha ? 4 : 3)));
    const std::vector<UBYTE> aubHeader(aub.begin(), aub.begin() + 18);
    // Width 3 and height 2 stand low byte first at offsets 12 and 14. The last byte counts the
    // alpha bits and leaves bit 5 clear, which means bottom row first.
    EXPECT_EQ(aubHeader, (std::vector<UBYTE>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0,
                                             UBYTE(bAlpha ? 32 : 24), UBYTE(bAlpha ? 8 : 0)}));
    // The first pixel stored is the bottom row's first: 0xFF0A0B0C as blue, green, red.
    EXPECT_EQ(aub[18], 0x0C);
    EXPECT_EQ(aub[19], 0x0B);
    EXPECT_EQ(aub[20], 0x0A);
    SLONG w, h, slBits;
    std::vector<ULONG> aul;
    ASSERT_TRUE(ReadTGA(aub, w, h, slBits, aul));
    for (INDEX i = 0; i < 6; i++) {
      EXPECT_EQ(aul[i], bAlpha ? aulPixels[i] : aulPixels[i] | 0xFF000000) << i;
    }
  }
  // Sizes the format cannot hold are refused before anything is written.
  for (const auto& s : {std::pair<SLONG, SLONG>{0, 5}, {5, -1}, {65536, 1}, {30000, 30000}}) {
    // 65536 is one more than a 16-bit header field holds. 30000 x 30000 fits the fields, but its
    // 2,700,000,000 pixel bytes exceed a signed 32-bit count. The array has six pixels, so the
    // refusal must come before they are read.
    EXPECT_THROW(bmpSaveTGA_t("Temp/Refused.tga", aulPixels, s.first, s.second, FALSE), CException)
        << s.first;
  }
  EXPECT_FALSE(Exists("Temp/Refused.tga"));
}

TEST_F(GfxScreenShotTest, FlipsReorderInPlaceAndOutOfPlace) {
  struct Case {
    INDEX iFlip;
    std::vector<ULONG> aulWant;
  };
  // 3 x 2: rows (1 2 3) (4 5 6).
  const Case aCases[] = {
      {0, {1, 2, 3, 4, 5, 6}}, {1, {3, 2, 1, 6, 5, 4}}, {2, {4, 5, 6, 1, 2, 3}}, {3, {6, 5, 4, 3, 2, 1}}};
  for (const Case& c : aCases) {
    std::vector<ULONG> aulSrc = {1, 2, 3, 4, 5, 6};
    std::vector<ULONG> aulDst(6, 0);
    // Flip 1 mirrors the rows, 2 reverses their order and 3 does both. The source must come
    // through this call unchanged, since the in-place call below starts from it.
    _tgaFlipBitmap(aulSrc.data(), aulDst.data(), 3, 2, c.iFlip);
    EXPECT_EQ(aulDst, c.aulWant) << c.iFlip;
    // With source and destination the same, a plain copy would overwrite pixels still to be read:
    // for flip 1, the row 1 2 3 would end as 3 2 3.
    _tgaFlipBitmap(aulSrc.data(), aulSrc.data(), 3, 2, c.iFlip);
    EXPECT_EQ(aulSrc, c.aulWant) << c.iFlip << " in place";
  }
}

TEST_F(GfxScreenShotTest, TheConsoleFunctionIsDeclared) {
  mdModuleDeclareBeg("GfxScreenShotTest");
  mdDeclareScreenShot();
  mdModuleDeclareEnd();
  CDataInstance* pdi = mdFindDataByName("gfuTakeScreenShot");
  ASSERT_NE(pdi, nullptr);
  EXPECT_NE(pdi->GetFlags() & DIF_CONSOLE, 0u);
}

}  // namespace
}  // namespace gfxtest
