// Texture files over the recording back-end: what reading refuses and warns about, the quality
// reports, packing on write and after finalising, editor changes, copies, and reading the
// content back after it was released, from the binary form of the file (STAR probed at the
// object's offset), from a TGA picture, and never from the text form.

#include "TexTestSupport.h"

namespace textest {
namespace {

// Fixture that holds the round trip these tests share: textures are written as the resources of
// one file, or as a byte string, optionally altered as text, then read back either through the
// resource stock or straight from memory. The alteration helpers work on the text form, where a
// member stands as "number = value;", so a test can build a file the writer itself would not
// produce.
class TexFile : public CTexFixture {
 protected:
  // Writes textures as the resources of one file (the first is the default resource).
  std::string WriteFile(const std::string& strName, const std::vector<CBaseTexture*>& aptex, BOOL bText) {
    CStaticStackArray<CResourceEntry> ae;
    for (size_t i = 0; i < aptex.size(); i++) {
      CResourceEntry& re = ae.Push();
      // The first texture gets ID -1 and an empty name, so Obtain_t finds it without a name. The
      // others are named by their index: the second in the vector is "T1", not "T2".
      re.re_iID = i == 0 ? -1 : INDEX(i);
      re.re_strName = i == 0 ? "" : ("T" + std::to_string(i)).c_str();
      re.re_mpObject = CMetaPointer(aptex[i]->mdGetDataType(), aptex[i]);
    }
    CStream strm;
    strm.OpenFile_t(Path(strName).c_str(), "w");
    mdWriteResourceEntries_t(strm, ae, bText);
    strm.Close_t();
    return Path(strName);
  }
  static Ptr<CBaseTexture> Obtain_t(const std::string& strFile, const char* strName = nullptr) {
    return Ptr<CBaseTexture>(static_cast<CBaseTexture*>(
        resObtainResource_t(CStaticTexture::md_pdtDataType, strFile.c_str(), strName)));
  }
  // The texture text with one member line replaced.
  static std::string Patch(std::string str, const std::string& strFrom, const std::string& strTo) {
    // Only the first match is replaced, so strFrom must not occur earlier in the text than the
    // member meant. A missing match fails the test but still returns the text unchanged, since a
    // helper that returns a value cannot use the fatal ASSERT macros.
    const size_t i = str.find(strFrom);
    EXPECT_NE(i, std::string::npos) << strFrom;
    if (i != std::string::npos) str.replace(i, strFrom.size(), strTo);
    return str;
  }
  // The texture text with the bytes of its level member replaced by the given hex digits.
  static std::string WithLevelBytes(std::string str, const std::string& strHex) {
    const std::string strField = "18 = bytes [";
    const size_t i = str.find(strField);
    // When the field is missing, iEnd takes over npos from i, so the one check below covers both a
    // missing field and a missing closing bracket.
    const size_t iEnd = i == std::string::npos ? i : str.find(']', i);
    EXPECT_NE(iEnd, std::string::npos);
    if (iEnd != std::string::npos) str.replace(i, iEnd + 1 - i, strField + " " + strHex + " ]");
    return str;
  }
  static std::string ReadError(const std::string& strBytes) {
    // An empty result means the texture was read without an error. Looking for a message in it
    // then finds nothing, so a file that is wrongly accepted fails its case.
    try {
      ReadTexture_t(strBytes);
    } catch (const CException& ex) {
      return ex.GetDescription();
    }
    return "";
  }
};

TEST_F(TexFile, ReadingRefusesWhatCannotBeATextureBeforeAnythingDecodesIt) {
  const std::string strRGBA = WriteTexture(*MakeTexture(8, 8, TXF_RGBA8, TXF_MIPMAPS, Pattern(8, 8)), TRUE);
  const std::string strDXT = WriteTexture(*MakeTexture(8, 8, TXF_RGBAc, 0, Pattern(8, 8)), TRUE);
  Ptr<CStaticTexture> ptexRaw = MakeTexture(8, 8, TXF_RGBA8, 0, Pattern(8, 8));
  // Written unpacked, the content is plain bytes and the flags member reads "4 = 0;", which the
  // cube cases patch. Its length can then be held directly against the patched size.
  ptexRaw->tx_ulFlags |= TXF_DONTPACK;
  const std::string strRaw = WriteTexture(*ptexRaw, TRUE);
  // Each case changes just what its message is about. For the raw texture, level 0 is 8 x 8 x 4 =
  // 256 bytes; with height 16 it would need 512, and as a cube it would need six faces. The
  // non-square cube patches the width as well, and must be reported for its shape rather than for
  // its content.
  const struct {
    const char* strCase;
    std::string strBytes;
    const char* strMessage;
  } acase[] = {
      {"version 3", Patch(strRGBA, "level CBaseTexture 9", "level CBaseTexture 3"),
       "Cannot load texture in too old format; please recreate!"},
      {"negative width", Patch(strRGBA, "1 = 8;", "1 = -8;"), "Texture has an invalid size (-8x8)."},
      {"side above 32768", Patch(strRGBA, "2 = 8;", "2 = 40000;"), "Texture has an invalid size (8x40000)."},
      {"unknown format", Patch(strRGBA, "6 = TXF_RGBA8;", "6 = 12;"), "Texture has an unknown format (12)."},
      {"compressed 2 wide", Patch(strDXT, "1 = 8;", "1 = 2;"),
       "Compressed texture cannot have dimension(s) less than 4 pixels; please recreate!"},
      {"stream for another size", Patch(strRGBA, "1 = 8;", "1 = 16;"),
       "Texture content does not match its size and format."},
      {"DXT stream for a larger size", Patch(strDXT, "1 = 8;", "1 = 16;"),
       "Texture content does not match its size and format."},
      {"unpacked content too short", Patch(strRaw, "2 = 8;", "2 = 16;"),
       "Texture content does not match its size and format."},
      {"a cube of one face", Patch(strRaw, "4 = 0;", "4 = TXF_CUBEMAP;"),
       "Texture content does not match its size and format."},
      {"a cube that is not square", Patch(Patch(strRaw, "4 = 0;", "4 = TXF_CUBEMAP;"), "1 = 8;", "1 = 4;"),
       "Cube texture must be square (4x8)."},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    const std::string strError = ReadError(c.strBytes);
    EXPECT_NE(strError.find(c.strMessage), std::string::npos) << strError;
  }
}

TEST_F(TexFile, SmallCompressedAndOddTexturesLoadWithWarningsAndEmptyOnesStayEmpty) {
  // One capture spans all three reads, so the checks below look for each warning in the joined
  // output. Each texture earns a different one: 4 x 4 compressed, 0 x 0, and 12 pixels wide, which
  // is no power of two.
  conBeginCapture();
  Ptr<CBaseTexture> ptex = ReadTexture_t(WriteTexture(*MakeTexture(4, 4, TXF_RGBc, 0, Pattern(4, 4)), FALSE));
  ASSERT_NE(ptex.Get(), nullptr);
  EXPECT_EQ(ptex->GetFormat(), TXF_RGBc);
  Ptr<CStaticTexture> ptexEmpty(new CStaticTexture);
  ptexEmpty->Prepare(0, 0, TXF_RGBA8, 0);
  Ptr<CBaseTexture> ptexE = ReadTexture_t(WriteTexture(*ptexEmpty, FALSE));
  Ptr<CBaseTexture> ptexOdd =
      ReadTexture_t(WriteTexture(*MakeTexture(12, 8, TXF_RGB8, 0, Pattern(12, 8)), FALSE));
  const std::string str = EndCapture();
  EXPECT_NE(str.find("is too small to be compressed (4x4); please recreate in non-compressed format!"),
            std::string::npos)
      << str;
  EXPECT_NE(str.find("Empty texture \"memory stream\"; please replace it with something meaningful."),
            std::string::npos)
      << str;
  EXPECT_NE(str.find("has non-power-of-2 dimension(s); please recreate."), std::string::npos) << str;
  EXPECT_EQ(ptexE->tx_aubContent.Count(), 0);
}

TEST_F(TexFile, ReportsFollowTheSettingWhichIsClampedToSeven) {
  // Half the picture one colour (same top 6 bits of every channel), the rest spread.
  std::vector<ULONG> aulHalf = Pattern(16, 16, 1, FALSE);
  // The low byte runs from 0x40 to 0x43, and each of these shifted right by two is 0x10, so the
  // 128 pixels count as one colour. 128 of 256 pixels give the 50% in the expected report.
  for (INDEX i = 0; i < 128; i++) aulHalf[i] = 0xFF404040u | (i & 3);
  const std::vector<ULONG> aulBlack(16 * 16, 0xFF000000u);
  std::vector<ULONG> aulGray(16 * 16, 0xFF808080u);
  // One different pixel keeps this picture out of the "only one color" report. Its three colour
  // channels stay equal, so it still counts as grayscale, and its alpha is 0xFF throughout.
  aulGray[5] = 0xFF909090u;
  const struct {
    INDEX iReport;
    const std::vector<ULONG>* paul;
    TexFormat eFormat;
    ULONG ulFlags;
    std::vector<std::string> astrExpected;
  } acase[] = {
      {9, &aulHalf, TXF_RGB8, TXF_MIPMAPS, {"has 50% unused space in color channels!"}},
      {6, &aulBlack, TXF_RGBA8, TXF_MIPMAPS, {"has only one color; is it really needed?"}},
      {6,
       &aulGray,
       TXF_RGBA8,
       TXF_MIPMAPS,
       {"is translucent but alpha channel is all black or all white!",
        "is should be in one of grayscale formats!"}},
      {3,
       &aulBlack,
       TXF_RGB8,
       0,
       {"doesn't have mipmaps; 99% of textures need mipmaps - is this the 1% case?!"}},
      {2,
       &aulBlack,
       TXF_RGB8,
       TXF_CONSTANT | TXF_RESIDENT,
       {"is constant and cannot be downscaled; is this intentional?",
        "is resident and consumes at least 2x(!) more memory; should it be?"}},
      {1, &aulBlack, TXF_RGB5, 0, {"is in 16-bit format; probable gradient banding!"}},
  };
  // The texture is written before the capture starts, so only what reading prints is examined.
  for (const auto& c : acase) {
    SCOPED_TRACE(c.iReport);
    tex_iReportAnomalies = c.iReport;
    const std::string strBytes = WriteTexture(*MakeTexture(16, 16, c.eFormat, c.ulFlags, *c.paul), FALSE);
    conBeginCapture();
    ReadTexture_t(strBytes);
    const std::string str = EndCapture();
    // Reading writes the clamped value back to the setting: 9 becomes 7, while the other cases
    // keep theirs.
    EXPECT_EQ(tex_iReportAnomalies, std::min(c.iReport, INDEX(7)));
    for (const std::string& strPart : c.astrExpected) EXPECT_NE(str.find(strPart), std::string::npos) << str;
    // Counting the report prefix catches extra reports too. The black RGBA8 picture, for one, is
    // also gray and has uniform alpha, yet must give the single-colour report alone.
    EXPECT_EQ(CountOf(str, "Texture \""), INDEX(c.astrExpected.size())) << str;
  }
  tex_iReportAnomalies = 0;
}

TEST_F(TexFile, WritingPacksAndAfterFinalisingLeavesTheContentUnpackedOnce) {
  Ptr<CStaticTexture> ptex = MakeTexture(1024, 1024, TXF_RGBA8, TXF_MIPMAPS, Pattern(1024, 1024));
  Ptr<CBaseTexture> ptexRead = ReadTexture_t(WriteTexture(*ptex, FALSE));
  // Writing packs the source object itself, not only the bytes that go out, so its flags change as
  // well.
  EXPECT_NE(ptex->GetFlags() & TXF_PACKED, 0u);
  EXPECT_EQ(ptexRead->GetFlags() & TXF_PACKED, TXF_PACKED);
  UBYTE* pub = ptexRead->UnpackContent();
  ASSERT_NE(pub, nullptr);
  // UnpackContent hands over a buffer that the caller must free with memFree. The comparison
  // covers level 0, 1024 x 1024 pixels of 4 bytes.
  EXPECT_EQ(std::memcmp(pub, Pattern(1024, 1024).data(), 1024 * 1024 * 4), 0);
  memFree(pub);
  // Target 1 leaves it as it is; target 2 drops two levels and compresses.
  ptex->Finalize(EPlatform(1), "a.tex");
  EXPECT_EQ(ptex->GetWidth(), 1024);
  EXPECT_EQ(ptex->GetFlags() & TXF_DONTPACK, 0u);
  ptex->Finalize(EPlatform(2), "a.tex");
  EXPECT_EQ(ptex->GetWidth(), 256);
  EXPECT_EQ(ptex->GetHeight(), 256);
  EXPECT_EQ(ptex->GetFormat(), TXF_RGBAc);
  // Level 16 lies past the end of the chain, as 256 down to 1 is only nine levels, so its offset
  // is the size of the whole compressed chain.
  EXPECT_EQ(ptex->tx_aubContent.Count(), texGetMipmapOffset(16, 256, 256, 1, GFX_RGBAc));
  EXPECT_NE(ptex->GetFlags() & TXF_DONTPACK, 0u);
  // TXF_DONTPACK, set by Finalize, holds for a single write: that write leaves the content
  // unpacked and clears the flag, so the write after it packs as usual.
  Ptr<CBaseTexture> ptexFinal = ReadTexture_t(WriteTexture(*ptex, FALSE));
  EXPECT_EQ(ptex->GetFlags() & (TXF_DONTPACK | TXF_PACKED), 0u);
  EXPECT_EQ(ptexFinal->GetFlags() & TXF_PACKED, 0u);
  EXPECT_EQ(ptexFinal->tx_aubContent.Count(), ptex->tx_aubContent.Count());
  // A second write packs again.
  WriteTexture(*ptex, FALSE);
  EXPECT_NE(ptex->GetFlags() & TXF_PACKED, 0u);
  // A 4 x 4 texture stays uncompressed; one without content only warns.
  Ptr<CStaticTexture> ptexSmall = MakeTexture(4, 4, TXF_RGBA8, 0, Pattern(4, 4));
  ptexSmall->Finalize(EPlatform(2), "s.tex");
  EXPECT_EQ(ptexSmall->GetFormat(), TXF_RGBA8);
  CStaticTexture texEmpty;
  // Prepare sets the size and format but gives no content, which is the state Finalize has to turn
  // down with a warning.
  texEmpty.Prepare(8, 8, TXF_RGBA8, 0);
  conBeginCapture();
  texEmpty.Finalize(EPlatform(2), "e.tex");
  EXPECT_NE(EndCapture().find("Cannot finalize texture that doesn't have a content (\"e.tex\")."),
            std::string::npos);
}

TEST_F(TexFile, AnEditorChangeOfSizeOrFormatClearsThePictureAndOthersKeepIt) {
  Ptr<CStaticTexture> ptex = MakeTexture(8, 8, TXF_RGBA8, 0, Pattern(8, 8));
  ptex->tx_slContentOffset = 40;
  // The resident copy has to exist before the changes, since the checks below tell which change
  // keeps it and which drops it.
  ptex->GetContent(FALSE);
  ptex->tx_colBorder = 5;
  // The changed member is told by its address alone, as the type in the pointer is null. A border
  // colour does not affect the pixels, so both the offset and the content must survive.
  ptex->mdPostChange(CMetaPointer(nullptr, &ptex->tx_colBorder));
  EXPECT_EQ(ptex->tx_slContentOffset, 40);
  EXPECT_EQ(reinterpret_cast<const ULONG*>(ptex->tx_aubContent.sa_Array)[3], Pattern(8, 8)[3]);
  ptex->tx_txfDefault = TXF_RGB8;
  ptex->mdPostChange(CMetaPointer(nullptr, &ptex->tx_txfDefault));
  // The data in the file no longer fits the new format, so the offset becomes -1 and no later
  // reload can bring the old picture back.
  EXPECT_EQ(ptex->tx_slContentOffset, -1);
  ASSERT_EQ(ptex->tx_aubContent.Count(), ptex->GetUnpackedBytes());
  // The fatal form stops at the first byte that is not zero instead of reporting thousands.
  for (INDEX i = 0; i < ptex->tx_aubContent.Count(); i++) ASSERT_EQ(ptex->tx_aubContent[i], 0) << i;
  EXPECT_NE(ptex->tx_pulResident, nullptr);  // only a change of size drops the resident copy
  ptex->tx_pixWidth = 16;
  ptex->mdPostChange(CMetaPointer(nullptr, &ptex->tx_pixWidth));
  EXPECT_EQ(ptex->tx_aubContent.Count(), ptex->GetUnpackedBytes());
  EXPECT_EQ(ptex->tx_pulResident, nullptr);
  EXPECT_EQ(ptex->GetFlags() & TXF_MODIFIED, 0u);
}

TEST_F(TexFile, ACopyOutsideTheEditorKeepsItsContentAndMakesItsOwnTexture) {
  StartDisplayMode();
  Ptr<CStaticTexture> ptex = MakeTexture(16, 16, TXF_RGBA8, TXF_RESIDENT, Pattern(16, 16));
  ptex->MakeResident();
  const INDEX hSource = ptex->GetHandle();
  ASSERT_NE(hSource, 0);
  Ptr<CStaticTexture> ptexCopy(new CStaticTexture);
  mdCopy(CMetaPointer(CStaticTexture::md_pdtDataType, ptexCopy.Get()),
         CMetaPointer(CStaticTexture::md_pdtDataType, ptex.Get()), 0);
  // The handle is not copied, because two objects holding the same one would each release it. The
  // copy gets its own when GetHandle is first called below.
  EXPECT_EQ(ptexCopy->tx_hTexture, 0);
  EXPECT_EQ(ptexCopy->tx_aubContent.Count(), ptex->tx_aubContent.Count());
  ASSERT_NE(ptexCopy->tx_pulResident, nullptr);
  // The resident pixels are equal but lie in separate buffers, so either texture can be destroyed
  // without leaving the other with a dangling pointer.
  EXPECT_NE(ptexCopy->tx_pulResident, ptex->tx_pulResident);
  EXPECT_EQ(ptexCopy->tx_pulResident[7], ptex->tx_pulResident[7]);
  // The source letting go of its texture leaves the copy's alone.
  const INDEX hCopy = ptexCopy->GetHandle();
  EXPECT_NE(hCopy, 0);
  EXPECT_NE(hCopy, hSource);
  ptex->Unbind();
  EXPECT_EQ(ptexCopy->GetHandle(), hCopy);
  // Asking the graphics layer for the format shows that the copy's texture itself still exists,
  // not just that the object remembers its number.
  EXPECT_EQ(gfxGetTextureFormat(hCopy), GFX_RGBA8);
}

TEST_F(TexFile, ReleasedContentComesBackThroughTheProbeWithStarAtAnOffset) {
  // Two textures in one file: the second's data begins far into the file.
  Ptr<CStaticTexture> ptexA = MakeTexture(32, 32, TXF_RGB8, TXF_MIPMAPS, Pattern(32, 32, 1, FALSE));
  Ptr<CStaticTexture> ptexB = MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 16));
  const std::string strFile = WriteFile("two.tex", {ptexA.Get(), ptexB.Get()}, FALSE);
  Ptr<CBaseTexture> ptex = Obtain_t(strFile, "T1");
  ASSERT_NE(ptex.Get(), nullptr);
  EXPECT_GT(ptex->tx_slContentOffset, 100);
  // The content's marker lies inside the 128 bytes the reload probes.
  const std::string strBytes = ReadBytes("two.tex");
  // The search starts at the second texture's offset because the first texture's data, with its
  // own marker, stands earlier in the file.
  const size_t iStar = strBytes.find("STAR", size_t(ptex->tx_slContentOffset));
  ASSERT_NE(iStar, std::string::npos);
  // The marker takes four bytes and the count the next four, so iStar + 9 reaches just past the
  // first content byte.
  EXPECT_LE(iStar + 9, size_t(ptex->tx_slContentOffset) + 128);
  // Kept aside because the upload below empties the array; the reload must restore these very
  // bytes.
  const std::vector<UBYTE> aubBefore(ptex->tx_aubContent.sa_Array,
                                     ptex->tx_aubContent.sa_Array + ptex->tx_aubContent.Count());
  EXPECT_NE(ptex->GetFlags() & TXF_RELEASE, 0u);
  StartDisplayMode();  // uploads, and the content goes
  EXPECT_NE(ptex->tx_hTexture, 0);
  EXPECT_EQ(ptex->tx_aubContent.Count(), 0);
  // Stopping the display mode drops the uploaded texture, so the object now has neither texture
  // nor content, and the file is the only source left.
  gfxStopDisplayMode();
  EXPECT_EQ(ptex->tx_hTexture, 0);
  ASSERT_TRUE(ptex->Reload(FALSE));
  ASSERT_EQ(size_t(ptex->tx_aubContent.Count()), aubBefore.size());
  EXPECT_EQ(std::memcmp(ptex->tx_aubContent.sa_Array, aubBefore.data(), aubBefore.size()), 0);
  // A display-mode start brings it back by itself.
  ptex->tx_aubContent.Clear();
  StartDisplayMode();
  EXPECT_NE(ptex->tx_hTexture, 0);
}

TEST_F(TexFile, AFinalisedDxt5CubeMapReloadsAfterItsContentWasReleased) {
  Ptr<CStaticTexture> ptexSrc =
      MakeTexture(256, 256, TXF_RGBA8, TXF_MIPMAPS | TXF_CUBEMAP, Pattern(256, 256, 6));
  ptexSrc->Finalize(EPlatform(2), "cube.tex");
  ASSERT_EQ(ptexSrc->GetFormat(), TXF_RGBAc);
  // Its content (8 bytes a pixel over six faces and the chain) is beyond width x height x 6.
  EXPECT_GT(ptexSrc->tx_aubContent.Count(), 128 * 128 * 6);
  const std::string strFile = WriteFile("cube.tex", {ptexSrc.Get()}, FALSE);
  Ptr<CBaseTexture> ptex = Obtain_t(strFile);
  EXPECT_EQ(ptex->GetWidth(), 128);
  const std::vector<UBYTE> aubBefore(ptex->tx_aubContent.sa_Array,
                                     ptex->tx_aubContent.sa_Array + ptex->tx_aubContent.Count());
  StartDisplayMode();
  ASSERT_EQ(ptex->tx_aubContent.Count(), 0);
  ASSERT_TRUE(ptex->Reload(FALSE));
  ASSERT_EQ(size_t(ptex->tx_aubContent.Count()), aubBefore.size());
  EXPECT_EQ(std::memcmp(ptex->tx_aubContent.sa_Array, aubBefore.data(), aubBefore.size()), 0);
}

TEST_F(TexFile, AReloadFromAChangedOrDamagedFileFailsAndForgetsTheOffset) {
  Ptr<CStaticTexture> ptexSrc = MakeTexture(16, 16, TXF_RGBA8, 0, Pattern(16, 16));
  const std::string strFile = WriteFile("t.tex", {ptexSrc.Get()}, FALSE);
  const std::string strGood = ReadBytes("t.tex");
  Ptr<CBaseTexture> ptex = Obtain_t(strFile);
  // Saved because each failed reload resets the member to -1; the loop puts it back so that every
  // case really probes the file.
  const SLONG slOffset = ptex->tx_slContentOffset;
  const size_t iStar = strGood.find("STAR");
  ASSERT_NE(iStar, std::string::npos);
  // The first cut leaves the marker, the count and 12 bytes of content; the second ends 10 bytes
  // after the offset. The last case keeps marker, count and length intact, so only decoding the
  // content can reveal the damage.
  const struct {
    const char* strCase;
    std::string strBytes;
  } acase[] = {
      {"file cut after the marker", strGood.substr(0, iStar + 20)},
      {"file cut before the marker", strGood.substr(0, size_t(slOffset) + 10)},
      {"count larger",
       Patch(strGood, strGood.substr(iStar, 5), std::string("STAR") + char(strGood[iStar + 4] + 1))},
      {"content damaged", Patch(strGood, strGood.substr(iStar + 8, 6), "\xFF\xFF\xFF\xFF\xFF\xFF")},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    WriteBytes("t.tex", c.strBytes);
    ptex->tx_slContentOffset = slOffset;
    ptex->tx_aubContent.Clear();
    EXPECT_FALSE(ptex->Reload(FALSE));
    EXPECT_EQ(ptex->tx_slContentOffset, -1);
    EXPECT_EQ(ptex->tx_aubContent.Count(), 0);
    // A failed reload gives up the content and the offset but leaves the texture's description as
    // it was.
    EXPECT_EQ(ptex->GetFormat(), TXF_RGBA8);
  }
}

TEST_F(TexFile, ATextureReadFromTheTextFormKeepsItsContentAfterUpload) {
  Ptr<CStaticTexture> ptexSrc = MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 16));
  const std::string strFile = WriteFile("text.tex", {ptexSrc.Get()}, TRUE);
  Ptr<CBaseTexture> ptex = Obtain_t(strFile);
  // The text form offers no raw bytes to reread at an offset, so the texture is not marked for
  // release. Its content has to stay in memory to serve the second display start below.
  EXPECT_EQ(ptex->GetFlags() & TXF_RELEASE, 0u);
  StartDisplayMode();
  EXPECT_NE(ptex->tx_hTexture, 0);
  EXPECT_NE(ptex->tx_aubContent.Count(), 0);
  gfxStopDisplayMode();
  StartDisplayMode();
  EXPECT_NE(ptex->tx_hTexture, 0);
}

TEST_F(TexFile, OldVersionsConvertTheirContentOnReading) {
  // Version 5: level 0 stored unpacked at 3 bytes a pixel; a light map gets mipmaps.
  Ptr<CStaticTexture> ptexSrc = MakeTexture(8, 8, TXF_RGB8, 0, Pattern(8, 8, 1, FALSE));
  // The flags must not claim packed content, since the level bytes are replaced below by raw
  // pixels.
  ptexSrc->tx_ulFlags |= TXF_LIGHTMAP | TXF_DONTPACK;
  std::string strText = WriteTexture(*ptexSrc, TRUE);
  // The unpacked chain of the writer becomes level 0 at 3 bytes a pixel.
  std::string strHex;
  for (INDEX i = 0; i < 64; i++) {
    const ULONG ul = Pattern(8, 8, 1, FALSE)[i];
    char ach[8];
    // The low byte goes first and the top byte is left out: 0xFF112233 becomes "332211". Six
    // digits and the terminator fit the 8 characters, and 64 pixels give 192 bytes.
    std::snprintf(ach, sizeof(ach), "%02x%02x%02x", ul & 0xFF, (ul >> 8) & 0xFF, (ul >> 16) & 0xFF);
    strHex += ach;
  }
  strText = WithLevelBytes(strText, strHex);
  strText = Patch(strText, "level CBaseTexture 9", "level CBaseTexture 5");
  // This replaces the line with itself; its effect is the check inside Patch that the flags member
  // holds just TXF_LIGHTMAP.
  strText = Patch(strText, "4 = TXF_LIGHTMAP;", "4 = TXF_LIGHTMAP;");
  Ptr<CBaseTexture> ptex = ReadTexture_t(strText);
  ASSERT_NE(ptex.Get(), nullptr);
  EXPECT_EQ(ptex->GetFlags() & (TXF_PACKED | TXF_MIPMAPS), TXF_PACKED | TXF_MIPMAPS);
  UBYTE* pub = ptex->UnpackContent();
  ASSERT_NE(pub, nullptr);
  // The comparison runs over four bytes a pixel, so the conversion must also supply the fourth
  // byte, which the stored level lacks.
  EXPECT_EQ(std::memcmp(pub, Pattern(8, 8, 1, FALSE).data(), 64 * 4), 0);
  memFree(pub);
  // Version 7: an uncompressed light map's level 0 becomes fast DXT1 with mipmaps.
  std::string strHex4;
  for (INDEX i = 0; i < 64; i++) {
    // One colour with every channel at 0 or 255 survives DXT1 exactly, as its 5:6:5 end points can
    // hold those values. That allows the last check to ask for an equal pixel despite lossy
    // compression.
    const ULONG ul = 0xFF0000FFu;
    char ach[12];
    std::snprintf(ach, sizeof(ach), "%02x%02x%02x%02x", ul & 0xFF, (ul >> 8) & 0xFF, (ul >> 16) & 0xFF,
                  ul >> 24);
    strHex4 += ach;
  }
  std::string strV7 = WithLevelBytes(WriteTexture(*ptexSrc, TRUE), strHex4);
  strV7 = Patch(strV7, "level CBaseTexture 9", "level CBaseTexture 7");
  Ptr<CBaseTexture> ptex7 = ReadTexture_t(strV7);
  ASSERT_NE(ptex7.Get(), nullptr);
  EXPECT_EQ(ptex7->GetFormat(), TXF_RGBc);
  EXPECT_EQ(ptex7->GetFlags() & (TXF_MIPMAPS | TXF_FASTDXTC), TXF_MIPMAPS | TXF_FASTDXTC);
  EXPECT_EQ(ptex7->GetContent(TRUE)[0], 0xFF0000FFu);
}

}  // namespace
}  // namespace textest
