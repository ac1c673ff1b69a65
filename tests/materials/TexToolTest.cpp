// drovane-tex as a user runs it beside ImageMagick: pictures ImageMagick made go into texture
// files of both forms and back out with equal pixels, a finalised picture keeps about the
// quality of ImageMagick's own DXT1, and bad command lines and files exit with their errors.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "TexTestSupport.h"
#include "tests/support/ProgramRun.h"

namespace textest {
namespace {

// ImageMagick 6's convert: its versioned name first, else the plain one.
std::string Convert() {
  for (const char* str : {"/usr/bin/convert-im6.q16", "/usr/local/bin/convert-im6.q16"}) {
    if (access(str, X_OK) == 0) return str;
  }
  return "convert";
}

class TexTool : public ::testing::Test {
 protected:
  CScratchFolder tt_sf{"textool"};
  CProgramRun Run(const std::string& strProgram, const std::vector<std::string>& astrArgs) {
    return tstRunProgram(strProgram, astrArgs, tt_sf.GetPath());
  }
  CProgramRun Tex(const std::vector<std::string>& astrArgs) { return Run(DROVANE_TEX_PROGRAM, astrArgs); }
  std::string ReadFile(const std::string& strName) const {
    std::ifstream f(tt_sf.GetPath() + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The picture's pixels as ImageMagick reads them, upright, as 8-bit RGBA.
  std::string Pixels(const std::string& strFile) {
    const CProgramRun pr = Run(Convert(), {strFile, "-auto-orient", "-depth", "8", "rgba:-"});
    EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
    return pr.pr_strOut;
  }
  static DOUBLE RMSE(const std::string& strA, const std::string& strB) {
    EXPECT_EQ(strA.size(), strB.size());
    DOUBLE d = 0;
    size_t ct = 0;
    for (size_t i = 0; i < strA.size() && i < strB.size(); i++) {
      if (i % 4 == 3) continue;  // colour channels only
      const DOUBLE e = DOUBLE(UBYTE(strA[i])) - DOUBLE(UBYTE(strB[i]));
      d += e * e;
      ct++;
    }
    return ct > 0 ? std::sqrt(d / DOUBLE(ct)) : 0.0;
  }
};

TEST_F(TexTool, ImageMagickPicturesGoThroughBothFileFormsWithEqualPixels) {
  const struct {
    const char* strName;
    std::vector<std::string> astrMake;
  } acase[] = {
      {"raw 24-bit",
       {"-size", "40x24", "gradient:red-blue", "-swirl", "90", "-type", "TrueColor", "-compress", "None"}},
      {"run-length 32-bit with alpha",
       {"-size", "40x24", "gradient:yellow-navy", "-swirl", "60", "-alpha", "set", "-channel", "A", "-fx",
        "i/w", "+channel", "-type", "TrueColorAlpha", "-compress", "RLE"}},
      {"top-left with an image ID",
       {"-size", "32x16", "gradient:green-white", "-swirl", "45", "-orient", "TopLeft", "-set", "comment",
        "drovane", "-type", "TrueColor"}},
  };
  for (const auto& c : acase) {
    for (bool bText : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.strName << (bText ? ", text form" : ", binary form"));
      std::vector<std::string> astrMake = c.astrMake;
      astrMake.push_back("in.tga");
      ASSERT_EQ(Run(Convert(), astrMake).pr_iStatus, 0);
      std::vector<std::string> astrImport = {"import"};
      if (bText) astrImport.push_back("--text");
      astrImport.insert(astrImport.end(), {"in.tga", "Textures/out.tex"});
      CProgramRun pr = Tex(astrImport);
      ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
      pr = Tex({"export", "Textures/out.tex", "back.tga"});
      ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
      const std::string strIn = Pixels("in.tga"), strBack = Pixels("back.tga");
      ASSERT_FALSE(strIn.empty());
      EXPECT_TRUE(strIn == strBack);
      pr = Tex({"info", "Textures/out.tex"});
      EXPECT_EQ(pr.pr_iStatus, 0);
      EXPECT_NE(pr.pr_strOut.find(c.strName[0] == 't' ? "32x16 (" : "40x24 ("), std::string::npos)
          << pr.pr_strOut;
      // The picture itself exports too.
      pr = Tex({"export", "in.tga", "again.tga"});
      ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
      EXPECT_TRUE(Pixels("again.tga") == strIn);
    }
  }
}

TEST_F(TexTool, AFinalisedPictureKeepsAboutTheQualityOfImageMagicksDxt1) {
  ASSERT_EQ(Run(Convert(), {"-size", "64x64", "-seed", "7", "plasma:fractal", "-depth", "8", "-type",
                            "TrueColor", "p.tga"})
                .pr_iStatus,
            0);
  CProgramRun pr = Tex({"import", "--finalize", "p.tga", "p.tex"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  pr = Tex({"info", "p.tex"});
  EXPECT_NE(pr.pr_strOut.find("64x64 ("), std::string::npos) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find(", C"), std::string::npos) << pr.pr_strOut;
  ASSERT_EQ(Tex({"export", "p.tex", "ours.tga"}).pr_iStatus, 0);
  ASSERT_EQ(Run(Convert(), {"p.tga", "-define", "dds:compression=dxt1", "-define", "dds:mipmaps=0", "p.dds"})
                .pr_iStatus,
            0);
  ASSERT_EQ(Run(Convert(), {"p.dds", "theirs.tga"}).pr_iStatus, 0);
  const std::string strSource = Pixels("p.tga");
  const DOUBLE dOurs = RMSE(strSource, Pixels("ours.tga"));
  const DOUBLE dTheirs = RMSE(strSource, Pixels("theirs.tga"));
  EXPECT_GT(dOurs, 0.0);  // it really went through blocks
  EXPECT_LE(dOurs, 1.25 * dTheirs + 0.5) << "ours " << dOurs << ", ImageMagick " << dTheirs;
  RecordProperty("rmse_ours_x1000", int(dOurs * 1000));
  RecordProperty("rmse_imagemagick_x1000", int(dTheirs * 1000));
  // Lower mip levels export at their size; a level or face the texture lacks is an error.
  pr = Tex({"export", "--mip", "2", "p.tex", "mip2.tga"});
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  EXPECT_EQ(Pixels("mip2.tga").size(), size_t(16 * 16 * 4));
  pr = Tex({"export", "--mip", "7", "p.tex", "mip7.tga"});
  EXPECT_EQ(pr.pr_iStatus, 1);
  EXPECT_NE(pr.pr_strErr.find("has no mip level 7"), std::string::npos) << pr.pr_strErr;
  pr = Tex({"export", "--face", "1", "p.tex", "f.tga"});
  EXPECT_EQ(pr.pr_iStatus, 1);
  EXPECT_NE(pr.pr_strErr.find("has no face 1"), std::string::npos) << pr.pr_strErr;
}

TEST_F(TexTool, BadCommandLinesAndFilesExitWithTheirErrors) {
  // A 64 x 64 32-bit header with two bytes of pixels; a generic file cut in its first entry.
  ASSERT_TRUE(tt_sf.Write("bad.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x40\0\x40\0\x20\0xy", 20)));
  ASSERT_TRUE(tt_sf.Write("bad.tex", std::string("DRVB\x01\0\0\0\0\0\0\0RFIL\x01\0\0\0garbage", 27)));
  const struct {
    std::vector<std::string> astrArgs;
    int iStatus;
    const char* strError;
  } acase[] = {
      {{}, 2, "Usage: drovane-tex"},
      {{"convert", "a", "b"}, 2, "Usage: drovane-tex"},
      {{"import", "--mip", "1", "a.tga", "b.tex"}, 2, "Usage: drovane-tex"},
      {{"export", "--mip", "x", "a.tex", "b.tga"}, 2, "Usage: drovane-tex"},
      {{"info"}, 2, "Usage: drovane-tex"},
      {{"import", "missing.tga", "out.tex"}, 1, "drovane-tex: "},
      {{"import", "bad.tga", "out.tex"}, 1, "TGA file is too short."},
      {{"info", "bad.tex"}, 1, "drovane-tex: "},
      {{"export", "bad.tga", "out.tga"}, 1, "TGA file is too short."},
      // Sides whose 32-bit bitmap is 4 GB (a size that wraps to 0 in 32 bits) or more.
      {{"import", "huge.tga", "out.tex"}, 1, "TGA picture is too big (32768x32768)."},
      {{"import", "wide.tga", "out.tex"}, 1, "TGA picture is too big (65535x16)."},
      // One file as input and output, by its name or through a link.
      {{"import", "good.tga", "good.tga"}, 1, "is both an input and the output"},
      {{"export", "Textures/good.tex", "Textures/good.tex"}, 1, "is both an input and the output"},
      {{"import", "good.tga", "link.tga"}, 1, "is both an input and the output"},
  };
  // Run-length headers with as many bytes as the reader asks of a file that size (one byte per
  // 128 pixels).
  std::string strHuge("\0\0\x0A\0\0\0\0\0\0\0\0\0\0\x80\0\x80\x20\0", 18);
  strHuge += std::string((size_t(1) << 30) / 128, '\xFF');
  ASSERT_TRUE(tt_sf.Write("huge.tga", strHuge));
  ASSERT_TRUE(tt_sf.Write("wide.tga", std::string("\0\0\x0A\0\0\0\0\0\0\0\0\0\xFF\xFF\x10\0\x20\0", 18) +
                                          std::string(65535 * 16 / 128 + 1, '\xFF')));
  // A small good picture and its texture, and a link to the picture.
  std::string strGood("\0\0\x02\0\0\0\0\0\0\0\0\0\x04\0\x02\0\x18\0", 18);
  for (INDEX i = 0; i < 4 * 2 * 3; i++) strGood += char(i * 11);
  ASSERT_TRUE(tt_sf.Write("good.tga", strGood));
  ASSERT_EQ(Tex({"import", "good.tga", "Textures/good.tex"}).pr_iStatus, 0);
  ASSERT_EQ(symlink((tt_sf.GetPath() + "/good.tga").c_str(), (tt_sf.GetPath() + "/link.tga").c_str()), 0);
  const std::string strGoodTex = ReadFile("Textures/good.tex");
  for (const auto& c : acase) {
    SCOPED_TRACE(c.astrArgs.empty() ? std::string("(none)")
                                    : c.astrArgs[0] + " " + std::to_string(c.astrArgs.size()));
    const CProgramRun pr = Tex(c.astrArgs);
    EXPECT_EQ(pr.pr_iStatus, c.iStatus);
    EXPECT_NE(pr.pr_strErr.find(c.strError), std::string::npos) << pr.pr_strErr;
  }
  EXPECT_TRUE(ReadFile("good.tga") == strGood) << "a refused run leaves its input";
  EXPECT_TRUE(ReadFile("Textures/good.tex") == strGoodTex) << "a refused run leaves its input";
}

}  // namespace
}  // namespace textest
