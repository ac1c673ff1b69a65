// Damaged TGA pictures and texture files as damaged disks and hostile senders leave them: every
// truncation, oversized sides and counts, bad versions, formats and streams, and a seeded
// mutation fuzz. Each gives a clear error or a texture whose every use stays inside its
// buffers (the sanitizer build watches); a picture is never allocated beyond what its file
// could hold.
#include <random>

#include "TexTestSupport.h"
#include "graphics/TGA.h"
#include "tests/support/FuzzGuard.h"

namespace textest {
namespace {

class TexFuzz : public CTexFixture {
 protected:
  void SetUp() override {
    CTexFixture::SetUp();
    StartDisplayMode();
  }
};

// Decodes a TGA from bytes; TRUE when it gave a picture (whose size the file could hold).
BOOL TryTGA(const std::string& str) {
  try {
    PIX w = 0, h = 0;
    BOOL bAlpha = FALSE;
    ULONG* pul = bmpDecodeTGA_t(reinterpret_cast<const UBYTE*>(str.data()), SQUAD(str.size()), "fuzz.tga", w,
                                h, bAlpha);
    // A run packet of 1 + 4 bytes holds at most 128 pixels.
    EXPECT_LE(SQUAD(w) * h, SQUAD(str.size()) * 128);
    ULONG ulSum = 0;
    for (SQUAD i = 0; i < SQUAD(w) * h; i++) ulSum += pul[i];
    memFree(pul);
    return ulSum != 0 || w > 0;
  } catch (const CFileException& ex) {
    EXPECT_STREQ(ex.GetFileName(), "fuzz.tga");
    return FALSE;
  }
}

// Reads a texture from bytes and uses it every way; TRUE when it was read.
BOOL TryTexture(const std::string& str) {
  Ptr<CBaseTexture> ptex;
  try {
    ptex = ReadTexture_t(str);
  } catch (const CException&) {
    return FALSE;
  }
  if (ptex.Get() == nullptr) return FALSE;
  // Whatever was read fits its shape: unpacked content is exactly the chain, packed content
  // inflates to exactly its level 0.
  if (ptex->tx_aubContent.Count() != 0 && !(ptex->GetFlags() & TXF_PACKED)) {
    EXPECT_EQ(ptex->tx_aubContent.Count(), ptex->GetUnpackedBytes());
  }
  ptex->GetSize();
  ptex->GetSimpleInfo();
  ptex->GetContent(TRUE);
  ptex->Upload();
  ptex->Unbind();
  ptex->Reload(TRUE);  // no file behind a memory stream: refused
  ptex->Finalize(EPlatform(2), "fuzz.tex");
  WriteTexture(*ptex, FALSE);
  return TRUE;
}

std::vector<std::string> TgaSeeds() {
  std::vector<std::string> astr;
  // 24-bit raw, bottom left.
  std::string str(18, '\0');
  str[2] = 2;
  str[12] = 5;
  str[14] = 3;
  str[16] = 24;
  for (INDEX i = 0; i < 15 * 3; i++) str += char(i * 7);
  astr.push_back(str);
  // 32-bit run-length, top right, with an image ID and a colour map given beside.
  str.assign(18, '\0');
  str[0] = 2;
  str[1] = 1;
  str[2] = 10;
  str[5] = 2;
  str[7] = 24;
  str[12] = 9;
  str[14] = 2;
  str[16] = 32;
  str[17] = 0x38;
  str += "ID" + std::string(6, 'm');
  str += char(0x84) + std::string("\x10\x20\x30\x40", 4);
  str += char(0x03) + std::string(16, '\x55');
  str += char(0x88) + std::string("\x01\x02\x03\x04", 4);
  astr.push_back(str);
  return astr;
}

std::vector<std::string> TexSeeds() {
  std::vector<std::string> astr;
  astr.push_back(WriteTexture(*MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 16)), FALSE));
  astr.push_back(WriteTexture(*MakeTexture(8, 8, TXF_RGB8, TXF_CUBEMAP, Pattern(8, 8, 6, FALSE)), FALSE));
  Ptr<CStaticTexture> ptexDXT = MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS | TXF_CUBEMAP, Pattern(16, 16, 6));
  ptexDXT->Finalize(EPlatform(2), "seed.tex");
  astr.push_back(WriteTexture(*ptexDXT, FALSE));
  astr.push_back(WriteTexture(*MakeTexture(8, 8, TXF_RGBc, TXF_FASTDXTC, Pattern(8, 8)), FALSE));
  return astr;
}

// Texture files of the text form, whose content is lines of hexadecimal bytes.
std::vector<std::string> TexTextSeeds() {
  std::vector<std::string> astr;
  astr.push_back(WriteTexture(*MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 16)), TRUE));
  astr.push_back(WriteTexture(*MakeTexture(8, 8, TXF_RGB8, 0, Pattern(8, 8, 1, FALSE)), TRUE));
  return astr;
}

// A text-form file with its byte lines joined into longer ones from a random place on, or a
// run of digit pairs of any length added: what hand edits and other programs leave.
void MutateTextForm(std::string& str, std::mt19937& rng) {
  size_t iAt = rng() % str.size();
  if (rng() % 2) {
    for (INDEX ct = INDEX(rng() % 30); ct >= 0; ct--) {
      iAt = str.find('\n', iAt);
      if (iAt == std::string::npos) return;
      size_t iEnd = iAt + 1;
      while (iEnd < str.size() && str[iEnd] == ' ') iEnd++;
      str.erase(iAt, iEnd - iAt);
    }
  } else {
    const size_t ctPairs = 1 + rng() % 600;
    std::string strRun;
    for (size_t i = 0; i < 2 * ctPairs; i++) strRun += "0123456789abcdef"[rng() % 16];
    str.insert(iAt, strRun);
  }
}

TEST_F(TexFuzz, EveryTruncationOfAPictureIsAClearError) {
  CFuzzCrashReport fcr("TexFuzz.TGA");
  CFuzzWatchdog wd("TexFuzz.TGA", std::chrono::seconds(30));
  for (const std::string& strSeed : TgaSeeds()) {
    ASSERT_TRUE(TryTGA(strSeed));
    for (size_t n = 0; n < strSeed.size(); n++) {
      wd.Begin("truncated at " + std::to_string(n));
      EXPECT_FALSE(TryTGA(strSeed.substr(0, n))) << n;
      wd.End();
    }
  }
}

TEST_F(TexFuzz, OversizedSidesOfAPictureAreRefusedBeforeAllocating) {
  for (const std::string& strSeed : TgaSeeds()) {
    for (UWORD uw : {UWORD(0), UWORD(0x7FFF), UWORD(0xFFFF)}) {
      std::string str = strSeed;
      str[12] = char(uw & 0xFF);
      str[13] = char(uw >> 8);
      str[14] = char(uw & 0xFF);
      str[15] = char(uw >> 8);
      EXPECT_FALSE(TryTGA(str)) << uw;
    }
  }
}

TEST_F(TexFuzz, EveryTruncationOfATextureFileIsAnErrorOrAWholeTexture) {
  CFuzzCrashReport fcr("TexFuzz.tex");
  CFuzzWatchdog wd("TexFuzz.tex", std::chrono::seconds(60));
  for (const std::string& strSeed : TexSeeds()) {
    ASSERT_TRUE(TryTexture(strSeed));
    for (size_t n = 0; n < strSeed.size(); n++) {
      wd.Begin("truncated at " + std::to_string(n));
      EXPECT_FALSE(TryTexture(strSeed.substr(0, n))) << n;
      wd.End();
    }
  }
}

TEST_F(TexFuzz, OversizedSidesCountsVersionsFormatsAndStreamsAreRefused) {
  // The text form names each member, so the corpus patches them there.
  const std::string strText =
      WriteTexture(*MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 16)), TRUE);
  auto Patch = [&](const std::string& strFrom, const std::string& strTo) {
    std::string str = strText;
    const size_t i = str.find(strFrom);
    EXPECT_NE(i, std::string::npos) << strFrom;
    if (i != std::string::npos) str.replace(i, strFrom.size(), strTo);
    return str;
  };
  const std::string astrDamaged[] = {
      Patch("1 = 16;", "1 = 32768;"),
      Patch("1 = 16;", "1 = 2147483647;"),
      Patch("2 = 16;", "2 = -2147483648;"),
      Patch("1 = 16;", "1 = 16384;"),
      Patch("6 = TXF_RGBA8;", "6 = -1;"),
      Patch("6 = TXF_RGBA8;", "6 = 2147483647;"),
      Patch("6 = TXF_RGBA8;", "6 = TXF_RGBAc;"),
      Patch("6 = TXF_RGBA8;", "6 = TXF_YV12;"),
      Patch("level CBaseTexture 9", "level CBaseTexture 0"),
      Patch("level CBaseTexture 9", "level CBaseTexture -5"),
      Patch("level CBaseTexture 9", "level CBaseTexture 6"),
      Patch("level CBaseTexture 9", "level CBaseTexture 4"),
      Patch("4 = TXF_MIPMAPS|TXF_PACKED;", "4 = TXF_MIPMAPS;"),
      Patch("4 = TXF_MIPMAPS|TXF_PACKED;", "4 = TXF_MIPMAPS|TXF_PACKED|TXF_CUBEMAP;"),
      Patch("18 = bytes [", "18 = bytes [ 789c"),
  };
  for (const std::string& str : astrDamaged) EXPECT_FALSE(TryTexture(str)) << str.substr(0, 400);
  // A version 7 light map whose level 0 is not there.
  EXPECT_FALSE(TryTexture(
      Patch("level CBaseTexture 9", "level CBaseTexture 7")
          .replace(strText.find("4 = TXF_MIPMAPS|TXF_PACKED;"), 27, "4 = TXF_LIGHTMAP;         ")));
}

TEST_F(TexFuzz, SeededMutationsGiveErrorsOrSoundTextures) {
  CFuzzCrashReport fcr("TexFuzz.mutations");
  CFuzzWatchdog wd("TexFuzz.mutations", std::chrono::seconds(60));
  std::mt19937 rng(20261227);
  const std::vector<std::string> astrTGA = TgaSeeds();
  std::vector<std::string> astrTex = TexSeeds();
  for (const std::string& str : TexTextSeeds()) astrTex.push_back(str);
  INDEX ctRead = 0;
  for (INDEX iRun = 0; iRun < 3000; iRun++) {
    const bool bTGA = iRun % 3 == 0;
    const std::vector<std::string>& astrSeeds = bTGA ? astrTGA : astrTex;
    std::string str = astrSeeds[rng() % astrSeeds.size()];
    const INDEX ctEdits = 1 + INDEX(rng() % 6);
    for (INDEX e = 0; e < ctEdits && !str.empty(); e++) {
      const size_t i = rng() % str.size();
      switch (rng() % 5) {
        case 0:
          str[i] = char(rng());
          break;  // any byte
        case 1:
          str[i] = char(str[i] ^ (1 << (rng() % 8)));
          break;  // one bit
        case 2:
          str[i] = char(rng() % 2 ? 0xFF : 0x00);
          break;  // an extreme
        case 3:
          str.erase(i, 1 + rng() % 4);
          break;  // bytes lost
        default:
          str.insert(i, std::string(1 + rng() % 4, char(rng())));
          break;  // bytes added
      }
    }
    if (!bTGA && !str.empty() && str.compare(0, 4, "DRVT") == 0 && rng() % 2) MutateTextForm(str, rng);
    wd.Begin((bTGA ? "TGA run " : "texture run ") + std::to_string(iRun));
    ctRead += bTGA ? TryTGA(str) : TryTexture(str);
    wd.End();
  }
  // Some mutations keep a readable file: those were used every way.
  EXPECT_GT(ctRead, 0);
}

// Mutated pictures and texture files on disk, as drovane-tex and the stock open them: each
// gives an error or a texture, and the file is left as it was.
TEST_F(TexFuzz, SeededMutationsOfFilesOnDiskLeaveTheFiles) {
  CFuzzCrashReport fcr("TexFuzz.files");
  CFuzzWatchdog wd("TexFuzz.files", std::chrono::seconds(60));
  std::mt19937 rng(20261228);
  const std::vector<std::string> astrTGA = TgaSeeds();
  std::vector<std::string> astrTex = TexSeeds();
  for (const std::string& str : TexTextSeeds()) astrTex.push_back(str);
  for (INDEX iRun = 0; iRun < 1000; iRun++) {
    const bool bTGA = iRun % 2 == 0;
    const std::vector<std::string>& astrSeeds = bTGA ? astrTGA : astrTex;
    std::string str = astrSeeds[rng() % astrSeeds.size()];
    for (INDEX e = INDEX(rng() % 4); e >= 0 && !str.empty(); e--) {
      const size_t i = rng() % str.size();
      switch (rng() % 4) {
        case 0:
          str[i] = char(rng());
          break;
        case 1:
          str.erase(i, 1 + rng() % 4);
          break;
        case 2:
          if (str.compare(0, 4, "DRVT") == 0) {
            MutateTextForm(str, rng);
            break;
          }
          [[fallthrough]];
        default:
          str.insert(i, std::string(1 + rng() % 4, char(rng())));
          break;
      }
    }
    const std::string strName = bTGA ? "in.tga" : "in.tex";
    WriteBytes(strName, str);
    wd.Begin((bTGA ? "TGA file run " : "texture file run ") + std::to_string(iRun));
    if (bTGA) {
      try {
        PIX w = 0, h = 0;
        BOOL bAlpha = FALSE;
        memFree(bmpLoadTGA_t(Path(strName).c_str(), w, h, bAlpha));
      } catch (const CFileException& ex) {
        EXPECT_STRNE(ex.GetDescription(), "");
      }
    }
    try {
      Ptr<CBaseTexture> ptex =
          static_cast<CBaseTexture*>(resObtainResource_t(CBaseTexture::md_pdtDataType, Path(strName).c_str()));
      ptex->GetContent(TRUE);
    } catch (const CException& ex) {
      EXPECT_STRNE(ex.GetDescription(), "");
    }
    resFreeUnusedStock();
    wd.End();
    ASSERT_TRUE(ReadBytes(strName) == str) << "run " << iRun << " changed its file";
  }
}

}  // namespace
}  // namespace textest
