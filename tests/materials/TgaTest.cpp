// TGA pictures: orientation, run-length packets, what the reader and the file type accept,
// damaged files, the writer's layout, and a TGA picture opened as a texture and reloaded.
#include "TexTestSupport.h"
#include "graphics/TGA.h"

namespace textest {
namespace {

// The decoding tests put pictures together byte by byte with Header and Pixel, pass them to
// Decode_t and compare 32-bit pixels. The later tests go through real files and bring in the
// writer, the file type and the resource stock. Buffers from bmpDecodeTGA_t and bmpLoadTGA_t
// belong to the caller and are released with memFree. Errors arrive as exceptions, so a failed
// decode returns no buffer.
class Tga : public CTexFixture {};

// An 18-byte header and the pixel bytes.
std::string Header(UBYTE ubIDLength, UBYTE ubMapType, UBYTE ubType, UWORD w, UWORD h, UBYTE ubBits,
                   UBYTE ubDesc, UWORD uwMapLength = 0, UBYTE ubMapBits = 0) {
  // All bytes start at zero, so the header fields not set below, such as the origins, stay 0.
  std::string str(18, '\0');
  str[0] = char(ubIDLength);
  str[1] = char(ubMapType);
  str[2] = char(ubType);
  // Two-byte fields are stored low byte first: a width of 100 becomes 0x64, 0x00.
  str[5] = char(uwMapLength & 0xFF);
  str[6] = char(uwMapLength >> 8);
  str[7] = char(ubMapBits);
  str[12] = char(w & 0xFF);
  str[13] = char(w >> 8);
  str[14] = char(h & 0xFF);
  str[15] = char(h >> 8);
  str[16] = char(ubBits);
  str[17] = char(ubDesc);
  return str;
}

// Writes the low bytes first: 0x112233 with three bytes becomes 33 22 11, which is blue, green,
// red. With three bytes the top byte, the alpha, is dropped.
std::string Pixel(ULONG ul, INDEX ctBytes) {
  std::string str;
  for (INDEX i = 0; i < ctBytes; i++) str += char((ul >> (8 * i)) & 0xFF);
  return str;
}

// Copies the pixels into a vector and frees the decoder's buffer, so the tests own nothing. The
// name "t.tga" is there for the error messages, which must carry it.
std::vector<ULONG> Decode_t(const std::string& str, PIX& w, PIX& h, BOOL& bAlpha) {
  ULONG* pul =
      bmpDecodeTGA_t(reinterpret_cast<const UBYTE*>(str.data()), SQUAD(str.size()), "t.tga", w, h, bAlpha);
  std::vector<ULONG> aul(pul, pul + size_t(w) * size_t(h));
  memFree(pul);
  return aul;
}

TEST_F(Tga, OrientationFollowsTheDescriptorsOriginBits) {
  // Stored pixels 1, 2, 3, 4 of a 2 x 2 picture, in file order.
  const struct {
    UBYTE ubDesc;
    std::vector<ULONG> aulExpected;  // rows top to bottom
  } acase[] = {
      {0x00, {3, 4, 1, 2}},  // bottom left: rows reversed
      {0x10, {4, 3, 2, 1}},  // bottom right: turned by 180 degrees
      {0x20, {1, 2, 3, 4}},  // top left: as stored
      {0x30, {2, 1, 4, 3}},  // top right: rows mirrored
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(int(c.ubDesc));
    // The low four bits of the descriptor give the number of alpha bits, here 8, beside the origin
    // bits under test. 0x10 thus becomes 0x18.
    std::string str = Header(0, 0, 2, 2, 2, 32, UBYTE(c.ubDesc | 8));
    for (ULONG ul = 1; ul <= 4; ul++) str += Pixel(0x80000000u | ul, 4);
    PIX w, h;
    BOOL bAlpha;
    const std::vector<ULONG> aul = Decode_t(str, w, h, bAlpha);
    EXPECT_TRUE(bAlpha);
    // The alpha of 0x80 is neither 0 nor 255, so a lost or forced alpha would show here.
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(aul[i], 0x80000000u | c.aulExpected[i]) << i;
  }
  // 24 bits get alpha 255.
  std::string str = Header(0, 0, 2, 1, 2, 24, 0) + Pixel(0x112233, 3) + Pixel(0x445566, 3);
  PIX w, h;
  BOOL bAlpha;
  const std::vector<ULONG> aul = Decode_t(str, w, h, bAlpha);
  EXPECT_FALSE(bAlpha);
  // Descriptor 0 puts the origin at the bottom left, so the pixel stored first ends up in the
  // lower row.
  EXPECT_EQ(aul, (std::vector<ULONG>{0xFF445566u, 0xFF112233u}));
}

// The high bit of a packet's first byte marks a run, and the low seven bits hold the count minus
// one. 0x83 is a run of 3 + 1 = 4 pixels and 0x03 announces 4 separate ones; together they fill
// the width of 8.
TEST_F(Tga, RunLengthPacketsRepeatOrCopyPixels) {
  std::string str = Header(3, 0, 10, 8, 1, 24, 0x20) + "abc";  // an image ID of three bytes
  str += char(0x83) + Pixel(0x010203, 3);                      // four equal pixels
  str += char(0x03) + Pixel(0x0A, 3) + Pixel(0x0B, 3) + Pixel(0x0C, 3) + Pixel(0x0D, 3);
  PIX w, h;
  BOOL bAlpha;
  const std::vector<ULONG> aul = Decode_t(str, w, h, bAlpha);
  EXPECT_EQ(aul, (std::vector<ULONG>{0xFF010203u, 0xFF010203u, 0xFF010203u, 0xFF010203u, 0xFF00000Au,
                                     0xFF00000Bu, 0xFF00000Cu, 0xFF00000Du}));
  // A colour map given beside true-colour pixels is skipped.
  std::string strMap = Header(0, 1, 2, 1, 1, 32, 0x28, 2, 24) + "RGBRGB" + Pixel(0x11223344u, 4);
  // The map has 2 entries of 24 bits, so 6 bytes must be passed over. Without that the pixel would
  // be read from the letters "RGBR".
  EXPECT_EQ(Decode_t(strMap, w, h, bAlpha), std::vector<ULONG>{0x11223344u});
}

// Each case breaks one thing and expects its own message. The 65535 square picture would take
// about 17 GB at four bytes a pixel, while its 40 bytes of data could describe only a tiny part of
// it, so it must be reported as too short.
TEST_F(Tga, DamagedPicturesFailWithTheFileNamedAndNothingAllocatedBeyondTheFile) {
  // 4 x 4 pixels of four bytes are 64 bytes, which makes 82 with the header; the short cases are
  // cut from this.
  const std::string strGood = Header(0, 0, 2, 4, 4, 32, 0) + std::string(64, 'x');
  std::string strRun = Header(0, 0, 10, 4, 1, 24, 0) + char(0x84) + Pixel(1, 3);  // five pixels for four
  const struct {
    const char* strCase;
    std::string strBytes;
    const char* strMessage;
  } acase[] = {
      {"8 bits", Header(0, 0, 2, 4, 4, 8, 0) + std::string(16, 'x'),
       "Unsupported BitsPerPixel in TGA format."},
      {"16 bits", Header(0, 0, 2, 4, 4, 16, 0) + std::string(32, 'x'),
       "Unsupported BitsPerPixel in TGA format."},
      {"31 bits", Header(0, 0, 2, 4, 4, 31, 0) + std::string(64, 'x'),
       "Unsupported BitsPerPixel in TGA format."},
      {"grey", Header(0, 0, 3, 4, 4, 24, 0) + std::string(48, 'x'), "Unsupported TGA format."},
      {"colour mapped", Header(0, 1, 1, 4, 4, 24, 0) + std::string(48, 'x'), "Unsupported TGA format."},
      {"width 0", Header(0, 0, 2, 0, 4, 32, 0), "TGA picture has no pixels."},
      {"short header", strGood.substr(0, 17), "TGA file is too short."},
      {"short pixels", strGood.substr(0, strGood.size() - 1), "TGA file is too short."},
      {"65535 square from a few bytes", Header(0, 0, 10, 65535, 65535, 32, 0) + std::string(40, '\x7F'),
       "TGA file is too short."},
      {"run past the picture", strRun, "TGA run passes the end of the picture."},
      {"run cut short", Header(0, 0, 10, 4, 1, 24, 0) + char(0x02) + Pixel(1, 3), "TGA file is too short."},
      {"image ID past the end", Header(200, 0, 2, 1, 1, 24, 0) + "abc", "TGA file is too short."},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    // The exception is caught by hand because both its description and its file name are checked,
    // which EXPECT_THROW cannot do.
    try {
      PIX w, h;
      BOOL bAlpha;
      Decode_t(c.strBytes, w, h, bAlpha);
      ADD_FAILURE() << "no error";
    } catch (const CFileException& ex) {
      EXPECT_STREQ(ex.GetDescription(), c.strMessage);
      EXPECT_STREQ(ex.GetFileName(), "t.tga");
    }
  }
  // This file exists but holds only 30 of the 82 bytes. none.tga is never written, and for it any
  // CException will do.
  WriteBytes("missing.tga", strGood.substr(0, 30));
  PIX w, h;
  BOOL bAlpha;
  EXPECT_THROW(bmpLoadTGA_t(Path("missing.tga").c_str(), w, h, bAlpha), CFileException);
  EXPECT_THROW(bmpLoadTGA_t(Path("none.tga").c_str(), w, h, bAlpha), CException);
}

TEST_F(Tga, TheWriterMakesWhatTheReaderReads) {
  const std::vector<ULONG> aul = Pattern(5, 3);
  bmpSaveTGA_t(Path("a.tga").c_str(), aul.data(), 5, 3, FALSE);
  const std::string str = ReadBytes("a.tga");
  // 18 header bytes and 15 pixels of three bytes make 63, so rows are not padded and nothing
  // follows the pixels.
  ASSERT_EQ(str.size(), 18u + 3 * 5 * 3);
  EXPECT_EQ(str[16], 24);
  // Descriptor 0 means no alpha bits and a bottom-left origin, so the writer has to store the
  // bottom row first for the reader to turn it back.
  EXPECT_EQ(str[17], 0);
  PIX w, h;
  BOOL bAlpha;
  ULONG* pul = bmpLoadTGA_t(Path("a.tga").c_str(), w, h, bAlpha);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  // The alpha was not stored, so the reader fills in 255 whatever the source held.
  for (size_t i = 0; i < aul.size(); i++) EXPECT_EQ(pul[i], aul[i] | 0xFF000000u) << i;
  memFree(pul);
  bmpSaveTGA_t(Path("b.tga").c_str(), aul.data(), 5, 3, TRUE);
  pul = bmpLoadTGA_t(Path("b.tga").c_str(), w, h, bAlpha);
  EXPECT_TRUE(bAlpha);
  EXPECT_EQ(std::memcmp(pul, aul.data(), aul.size() * 4), 0);
  memFree(pul);
}

// Recognition is narrower than decoding: a header with a colour map is turned down here, although
// Decode_t skips such a map.
TEST_F(Tga, TheFileTypeRecognisesWhatTheReaderReads) {
  const struct {
    std::string strHeader;
    bool bRecognised;
  } acase[] = {
      {Header(0, 0, 2, 4, 4, 24, 0), true},  {Header(0, 0, 10, 4, 4, 32, 8), true},
      {Header(12, 0, 2, 4, 4, 24, 0), true}, {Header(0, 0, 3, 4, 4, 24, 0), false},
      {Header(0, 1, 2, 4, 4, 24, 0), false}, {Header(0, 0, 2, 4, 4, 16, 0), false},
      {Header(0, 0, 1, 4, 4, 24, 0), false},
  };
  for (size_t i = 0; i < sizeof(acase) / sizeof(acase[0]); i++) {
    // 100 zero bytes are enough for each accepted header. In the run-length case every zero packet
    // byte is followed by one pixel of four bytes, so 16 pixels take 80 bytes.
    WriteBytes("r.tga", acase[i].strHeader + std::string(100, '\0'));
    CStream strm;
    strm.OpenFile_t(Path("r.tga").c_str(), "r");
    bool bLoaded = true;
    try {
      CResourceFile* prf = nullptr;
      // Only a recognised stream reaches the TGA type; others find no type at all.
      Ptr<CResource> pres(resObtainResource_t(CStaticTexture::md_pdtDataType, Path("r.tga").c_str()));
      (void)prf;
    } catch (const CException&) {
      bLoaded = false;
    }
    EXPECT_EQ(bLoaded, acase[i].bRecognised) << i;
    // Each case reuses the name r.tga, so the stock must let go of the last texture or the next
    // case would get it back without reading the file.
    resFreeUnusedStock();
  }
}

// A texture made from a picture keeps the picture as its source: its pixels can be dropped after
// the upload and read again later, as long as the size still matches.
TEST_F(Tga, APictureOpensAsAStaticTextureAndReloadsOnlyAtItsOwnSize) {
  std::vector<ULONG> aul = Pattern(100, 64, 1, FALSE);
  bmpSaveTGA_t(Path("wide.tga").c_str(), aul.data(), 100, 64, FALSE);
  tga_bReportLoadingToTexture = TRUE;
  conBeginCapture();
  Ptr<CBaseTexture> ptex(static_cast<CBaseTexture*>(
      resObtainResource_t(CStaticTexture::md_pdtDataType, Path("wide.tga").c_str())));
  const std::string strLog = EndCapture();
  tga_bReportLoadingToTexture = FALSE;
  EXPECT_NE(strLog.find("was loaded from TGA file. Please create TEX file."), std::string::npos);
  EXPECT_EQ(ptex->mdGetDataType(), CStaticTexture::md_pdtDataType);
  EXPECT_EQ(ptex->GetWidth(), 100);
  EXPECT_FALSE(ptex->HasMipmaps());  // 100 is not a power of two
  EXPECT_EQ(ptex->GetFormat(), TXF_RGB5);
  // No content offset is kept, as the pixels come from decoding the picture and not from a
  // position in a texture file.
  EXPECT_EQ(ptex->tx_slContentOffset, -1);
  EXPECT_NE(ptex->GetFlags() & TXF_RELEASE, 0u);
  StartDisplayMode();
  // TXF_RELEASE shows its effect here: once uploaded, the pixels are gone from memory, so Reload
  // has to fetch them from the file.
  EXPECT_EQ(ptex->tx_aubContent.Count(), 0);
  EXPECT_TRUE(ptex->Reload(FALSE));  // read from the picture again
  // Element 101 is the second pixel of the second row at width 100, so a wrong row order or width
  // would show.
  EXPECT_EQ(reinterpret_cast<const ULONG*>(ptex->tx_aubContent.sa_Array)[101], aul[101] | 0xFF000000u);
  // A picture that changed its size is not taken.
  std::vector<ULONG> aulOther = Pattern(64, 64);
  // The file is overwritten under the same name with a 64 x 64 picture. Reload refuses it and the
  // texture keeps its width of 100.
  bmpSaveTGA_t(Path("wide.tga").c_str(), aulOther.data(), 64, 64, TRUE);
  EXPECT_FALSE(ptex->Reload(TRUE));
  EXPECT_EQ(ptex->GetWidth(), 100);
  // Alpha pictures with power-of-two sides get mipmaps and 16-bit alpha.
  Ptr<CBaseTexture> ptexA(static_cast<CBaseTexture*>(
      resObtainResource_t(CStaticTexture::md_pdtDataType, Path("wide.tga").c_str())));
  EXPECT_EQ(ptexA.Get(), ptex.Get());  // the stock shares the file by name
  // A new name is needed, since wide.tga would give the texture already in the stock.
  bmpSaveTGA_t(Path("square.tga").c_str(), aulOther.data(), 64, 64, TRUE);
  Ptr<CBaseTexture> ptexS(static_cast<CBaseTexture*>(
      resObtainResource_t(CStaticTexture::md_pdtDataType, Path("square.tga").c_str())));
  EXPECT_TRUE(ptexS->HasMipmaps());
  EXPECT_EQ(ptexS->GetFormat(), TXF_RGBA4);
  // A damaged picture fails to load with its name.
  WriteBytes("bad.tga", Header(0, 0, 2, 64, 64, 32, 0) + "abc");
  try {
    resObtainResource_t(CStaticTexture::md_pdtDataType, Path("bad.tga").c_str());
    ADD_FAILURE();
  } catch (const CException& ex) {
    EXPECT_NE(std::string(ex.GetDescription()).find("TGA file is too short."), std::string::npos)
        << ex.GetDescription();
  }
}

}  // namespace
}  // namespace textest
