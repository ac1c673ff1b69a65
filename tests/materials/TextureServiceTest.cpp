// The texture service over the recording back-end: the filtering settings, binding with the
// debugging views' substitutes, the display-mode start-up with its network marks and progress
// bar, cube face names, the default texture and the information strings.
#include "Core/Service.h"
#include "Core/Time.h"
#include "Core/Window.h"
#include "TexTestSupport.h"
#include "graphics/Color.h"
#include "network/NetworkSettings.h"

namespace textest {
namespace {

// Each test sets service globals such as tex_iFiltering or lmp_iRenderingMode, calls the service,
// and then checks either the values it leaves behind or the back-end calls that were recorded.
// Tests concerned with binding and uploading start a display mode first. rgfxClearCalls then
// separates setup from the step under test, so a call list can be compared exactly. The settings
// are globals read by the code under test, so a case must set them before the call that depends on
// them.
class TexService : public CTexFixture {};

// The setting is read as three decimal digits, each brought into its own range: hundreds 0 to 2,
// tens 1 to 2, units 0 to 2. For 3000 the 30 hundreds count as 2, the tens digit 0 becomes 1 and
// the units digit stays 0, which gives 210. A negative value counts as 0 and so becomes 10. The
// normalised number is written back to tex_iFiltering.
TEST_F(TexService, FilteringNormalisesTheThreeDigitsAndPicksTheFilter) {
  const struct {
    INDEX iIn, iNormal;
    SLONG slFilter;
  } acase[] = {{22, 22, 11},  {0, 10, 0},  {999, 222, 11}, {112, 112, 8},
               {212, 212, 9}, {-7, 10, 0}, {3000, 210, 1}};
  for (const auto& c : acase) {
    tex_iFiltering = c.iIn;
    EXPECT_EQ(_texUpdateFiltering(), c.slFilter) << c.iIn;
    EXPECT_EQ(tex_iFiltering, c.iNormal) << c.iIn;
    // The back-end's filter value is the returned number plus 200, so 22 returns 11 and selects
    // 211, the number the binding test sees in _gfxTextureFiltering.
    EXPECT_EQ(texGetCurrentFilter(), GfxTexFilter(200 + c.slFilter)) << c.iIn;
  }
  // These limits stand in for what a device reports. Anisotropy is held between 1 and the maximum,
  // so 0 becomes 1 and 64 becomes 8. The bias is held between minus and plus the maximum, so -3
  // becomes -2.
  gfx_iMaxTextureAnisotropy = 8;
  gfx_fMaxTextureLODBias = 2.0f;
  const struct {
    INDEX iAniso;
    FLOAT fBias;
    INDEX iAnisoOut;
    FLOAT fBiasOut;
  } acaseClamp[] = {{0, 5.0f, 1, 2.0f}, {64, -3.0f, 8, -2.0f}, {4, 0.5f, 4, 0.5f}};
  for (const auto& c : acaseClamp) {
    tex_iAnisotropy = c.iAniso;
    tex_fLODBias = c.fBias;
    // Called here for its side effect: it clamps both settings in place.
    _texUpdateFiltering();
    EXPECT_EQ(tex_iAnisotropy, c.iAnisoOut);
    EXPECT_EQ(tex_fLODBias, c.fBiasOut);
  }
}

TEST_F(TexService, BindingSetsWrappingFilteringAndBorderOfTheUnit) {
  StartDisplayMode();
  tex_iAnisotropy = 4;
  tex_fLODBias = 0.5f;
  tex_iFiltering = 22;
  _texUpdateFiltering();
  Ptr<CStaticTexture> ptex = MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 16));
  ptex->SetWrapping(GFX_BORDER, GFX_CLAMP);
  ptex->SetBorderColor(0x12345678);
  // The handle is taken before the calls are cleared, so nothing this call may do can show up in
  // the exact list below.
  const INDEX h = ptex->GetHandle();
  rgfxClearCalls();
  gfuCurrentTexture(2, ptex.Get(), TBT_DEFAULT);
  // The whole list is compared, so an extra call or another order fails as well as a missing one.
  // 211 is 200 plus the filter 11 of setting 22, and 305419896 is 0x12345678 in decimal.
  EXPECT_EQ(rgfxCallTexts(),
            (std::vector<std::string>{
                "_gfxBindTexture(2, " + std::to_string(h) + ")", "_gfxTextureWrapping(2, 82, 81, 81)",
                "_gfxTextureFiltering(2, 211, 4, 0.5)", "_gfxTextureBorderColor(2, 305419896)"}));
  // A light map without lmp_bAllowAnisotropy gets neither anisotropy nor bias.
  ptex->tx_ulFlags |= TXF_LIGHTMAP;
  // Only the filtering call is compared from here on. The light map keeps filter 211, but its
  // anisotropy falls to 1 and its bias to 0 although the settings still say 4 and 0.5.
  ptex->SetWrapping(GFX_REPEAT, GFX_REPEAT);
  rgfxClearCalls();
  gfuCurrentTexture(0, ptex.Get(), TBT_DEFAULT);
  EXPECT_EQ(rgfxCallTexts({"_gfxTextureFiltering"}),
            std::vector<std::string>{"_gfxTextureFiltering(0, 211, 1, 0)"});
  // With the switch on, the same light map is given the general settings again.
  lmp_bAllowAnisotropy = TRUE;
  rgfxClearCalls();
  gfuCurrentTexture(0, ptex.Get(), TBT_DEFAULT);
  EXPECT_EQ(rgfxCallTexts({"_gfxTextureFiltering"}),
            std::vector<std::string>{"_gfxTextureFiltering(0, 211, 4, 0.5)"});
  rgfxClearCalls();
  // A null texture is dropped before the back-end is reached; it does not unbind what the unit
  // holds.
  gfuCurrentTexture(0, nullptr, TBT_DEFAULT);
  EXPECT_TRUE(rgfxCalls().empty());
}

// Each expectation changes one condition at a time: the unit, the bind type, the constant flag,
// the unit mask or the light map mode. The order matters, because the mask and the mode set by one
// step stay in force for the next.
TEST_F(TexService, DebugViewsSubstituteByUnitBindTypeAndLightMapMode) {
  StartDisplayMode();
  Ptr<CStaticTexture> ptex = MakeTexture(16, 16, TXF_RGBA8, 0, Pattern(16, 16));
  Ptr<CStaticTexture> ptexConst = MakeTexture(16, 16, TXF_RGBA8, TXF_CONSTANT, Pattern(16, 16));
  Ptr<CStaticTexture> ptexLight = MakeTexture(64, 64, TXF_RGBA8, 0, Pattern(64, 64));
  ptexLight->tx_ulFlags |= TXF_LIGHTMAP;
  _tex_bSubstituteTextures = TRUE;
  // Bit 0 is clear and the other bits are set, so unit 0 gets substitutes while unit 1 keeps its
  // own texture.
  gfx_ubAllowTextureUnits = 0xFE;
  // Binds and then reads the handle noted as current for the unit, which shows the substitute
  // without searching the recorded calls.
  auto Bound = [](INDEX iUnit, CTexture* ptx, TexBindType e) {
    gfuCurrentTexture(iUnit, ptx, e);
    return _gfx_ahCurrentTexture[iUnit];
  };
  EXPECT_EQ(Bound(0, ptex.Get(), TBT_WHITE), gfx_hWhiteTexture);
  // The bind type alone picks the cube map substitute; the texture passed in is an ordinary one.
  EXPECT_EQ(Bound(0, ptex.Get(), TBT_CUBEMAP), gfx_hWhiteCubeMap);
  // TXF_CONSTANT exempts a texture from substitution, even on a unit whose mask bit is clear.
  EXPECT_EQ(Bound(0, ptexConst.Get(), TBT_WHITE), ptexConst->GetHandle());
  EXPECT_EQ(Bound(1, ptex.Get(), TBT_WHITE), ptex->GetHandle());
  // With all bits set, unit 1 gets substitutes in the steps below, although its bit was already
  // set in 0xFE.
  gfx_ubAllowTextureUnits = 0xFF;
  lmp_iRenderingMode = 0;
  EXPECT_EQ(Bound(1, ptexLight.Get(), TBT_DEFAULT), gfx_hGrayTexture);
  lmp_iRenderingMode = 5;  // used as 2: the light map's resolution colour
  rgfxClearCalls();
  EXPECT_EQ(Bound(1, ptexLight.Get(), TBT_DEFAULT), gfx_hColorTexture);
  // The mode is corrected in the global itself, so 5 reads back as 2 after the bind.
  EXPECT_EQ(lmp_iRenderingMode, 2);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxUploadTexture");
  ASSERT_EQ(agc.size(), 1u);
  // Four bytes are one 32-bit pixel: the substitute is a single pixel, uploaded again in the
  // colour for the light map's size.
  EXPECT_EQ(agc[0].gc_aaubData.at(0).size(), 4u);
  ULONG ul;
  // Copying the bytes avoids relying on the alignment of the recorded buffer.
  std::memcpy(&ul, agc[0].gc_aaubData[0].data(), 4);
  EXPECT_EQ(ul, texResolutionColor(64, 64));
  // In this mode the roles are swapped: ordinary textures are replaced and the light map stays,
  // even when bound as black.
  lmp_iRenderingMode = 1;
  EXPECT_EQ(Bound(1, ptex.Get(), TBT_BLACK), gfx_hBlackTexture);
  EXPECT_EQ(Bound(1, ptex.Get(), TBT_DEFAULT), ptex->GetHandle());  // bind type 0 never substitutes
  EXPECT_EQ(Bound(1, ptexLight.Get(), TBT_BLACK), ptexLight->GetHandle());
}

// The hue falls evenly with the base-2 logarithm of the size, from 96 at 64 to 0 at 2048. For 256
// that is 96 * (11 - 8) / 5 = 57.6, cut to 57. Sizes below 64 stay at 96, as 16 shows. The alpha
// byte is always full in these values.
TEST_F(TexService, ResolutionColourRunsFromHue96ToHue0) {
  EXPECT_EQ(texResolutionColor(64, 64), colFromHSV(96, 255, 255) | 0xFF000000u);
  EXPECT_EQ(texResolutionColor(16, 16), colFromHSV(96, 255, 255) | 0xFF000000u);
  EXPECT_EQ(texResolutionColor(2048, 2048), colFromHSV(0, 255, 255) | 0xFF000000u);
  EXPECT_EQ(texResolutionColor(256, 256), colFromHSV(57, 255, 255) | 0xFF000000u);
}

// The six names come out in a fixed face order, as offsets 1, 3, 4, 5, 0, 2 from the first digit.
// Whether a set starts at 0 or 1 depends on which file exists: Sky0.tex makes the digits 0 to 5,
// Box1.tex makes them 1 to 6. The digit in the name passed in only shows which scheme is used.
TEST_F(TexService, CubeFaceNamesFollowTheDigitOrLetterScheme) {
  WriteBytes("Sky0.tex", "x");
  WriteBytes("Box1.tex", "x");
  CString astr[6];
  txuMakeCubeFileNames(Path("Sky0.tex").c_str(), astr);
  const std::string strDir = tf_sf.GetSoftPath() + "/";
  const char* astrSky[6] = {"Sky1.tex", "Sky3.tex", "Sky4.tex", "Sky5.tex", "Sky0.tex", "Sky2.tex"};
  for (INDEX i = 0; i < 6; i++) EXPECT_EQ(std::string(astr[i].c_str()), strDir + astrSky[i]) << i;
  txuMakeCubeFileNames(Path("Box3.tex").c_str(), astr);
  const char* astrBox[6] = {"Box2.tex", "Box4.tex", "Box5.tex", "Box6.tex", "Box1.tex", "Box3.tex"};
  for (INDEX i = 0; i < 6; i++) EXPECT_EQ(std::string(astr[i].c_str()), strDir + astrBox[i]) << i;
  // Neither Missing0.tex nor Missing1.tex exists, so the first digit cannot be settled and all six
  // names are empty.
  txuMakeCubeFileNames("Missing4.tex", astr);
  for (INDEX i = 0; i < 6; i++) EXPECT_STREQ(astr[i].c_str(), "");
  // The letter scheme needs no file on disk, since the letters leave no start to look for.
  txuMakeCubeFileNames("SkyN.tex", astr);
  const char* astrLetters[6] = {"SkyE.tex", "SkyW.tex", "SkyC.tex", "SkyF.tex", "SkyN.tex", "SkyS.tex"};
  for (INDEX i = 0; i < 6; i++) EXPECT_STREQ(astr[i].c_str(), astrLetters[i]);
  // A leftover name proves that a file name without a face mark empties the array instead of
  // leaving it alone.
  astr[2] = "stale";
  txuMakeCubeFileNames("Sky.tex", astr);
  for (INDEX i = 0; i < 6; i++) EXPECT_STREQ(astr[i].c_str(), "");
}

// The picture is 32 x 32 with black lines at x or y equal to 0 and 16, and one colour in each
// quadrant between them. The samples take pixels just inside each quadrant and points on the
// lines.
TEST_F(TexService, TheDefaultTextureShowsFourQuadrantsBetweenBlackLines) {
  Ptr<CResource> pres(texCreateDefaultTexture());
  CBaseTexture* ptex = dynamic_cast<CBaseTexture*>(pres.Get());
  ASSERT_NE(ptex, nullptr);
  EXPECT_EQ(ptex->GetFormat(), TXF_RGBA8);
  EXPECT_EQ(ptex->GetFlags(), TXF_MIPMAPS);
  EXPECT_EQ(ptex->tx_hTexture, 0);  // not uploaded until bound
  const ULONG* pul = reinterpret_cast<const ULONG*>(ptex->tx_aubContent.sa_Array);
  const struct {
    INDEX x, y;
    ULONG ul;
  } acase[] = {{0, 0, 0xFF000000u},   {1, 1, 0xFF00FF00u},  {17, 1, 0xFF00FFFFu}, {1, 17, 0xFFFF00FFu},
               {17, 17, 0xFFFFFF00u}, {16, 5, 0xFF000000u}, {5, 16, 0xFF000000u}, {31, 31, 0xFFFFFF00u}};
  // Rows follow each other without gaps, so pixel (17, 1) is element 1 * 32 + 17 = 49.
  for (const auto& c : acase) EXPECT_EQ(pul[c.y * 32 + c.x], c.ul) << c.x << "," << c.y;
}

TEST_F(TexService, TheServiceRegistersBrowseInfoAndDefaultCreators) {
  _svc_Texture.svc_pfnStart();
  // Browse information is appended, so the service's entry is the last one right after the start.
  EXPECT_EQ(rscGetBrowseInfo(rscGetBrowseInfoCount() - 1).rbi_strClasses, "CStaticTexture;CAnimTexture");
  for (const char* str : {"CTexture", "CBaseTexture", "CStaticTexture"}) {
    Ptr<CResource> pres(rscCreateDefaultResource(str));
    ASSERT_NE(pres.Get(), nullptr) << str;
    EXPECT_EQ(static_cast<CTexture*>(pres.Get())->GetWidth(), 32);
  }
  // Counted while the service is registered, so that stopping it must take away exactly one entry.
  const INDEX ct = rscGetBrowseInfoCount();
  _svc_Texture.svc_pfnStop();
  EXPECT_EQ(rscGetBrowseInfoCount(), ct - 1);
  EXPECT_EQ(rscCreateDefaultResource("CTexture"), nullptr);
}

// A texture whose upload takes 0.05 s of the test clock.
class CSlowTexture : public CStaticTexture {
 public:
  // The clock moves only by a fixed amount per upload, so elapsed time in the start-up test is a
  // count of uploads and does not depend on the machine's speed.
  void Upload() override {
    timAdvanceTestUptime(Time::FromMilliseconds(50));
    CStaticTexture::Upload();
  }
};

struct CNetMark {
  DOUBLE nm_dUptime;
  BOOL nm_bAllowSend;
};
std::vector<CNetMark> _anmMarks;
// Runs as a per-frame callback and notes the time and the sending flag at the moment of the
// network step.
void RecordNetStep(void*) { _anmMarks.push_back({timUptimeNow().GetSecondsD(), ser_bAllowSend}); }

// The textures are made before any display mode exists, so their uploads all fall into the mode's
// start.
TEST_F(TexService, StartUpServicesTheNetworkEveryTenthOfASecondWithSendingHeld) {
  timSetTestClocks(TRUE);
  timSetTestUptime(Time::FromSecondsD(10.0));
  std::vector<Ptr<CSlowTexture>> aptex;
  for (INDEX i = 0; i < 9; i++) {
    aptex.emplace_back(new CSlowTexture);
    aptex.back()->Prepare(8, 8, TXF_RGBA8, 0);
    aptex.back()->SetContent(Pattern(8, 8).data());
  }
  _anmMarks.clear();
  pfuRegisterPerFrameCallback(&RecordNetStep, nullptr);
  // Set to TRUE beforehand, so a FALSE in the marks can only come from the start-up holding it
  // back.
  ser_bAllowSend = TRUE;
  StartDisplayMode();  // texStartupTextures ran with the mode's start
  // Unregistered before the ASSERT, which would leave the test on failure with the callback still
  // in place.
  pfuUnregisterPerFrameCallback(&RecordNetStep, nullptr);
  // The mark starts with the loop; more than 0.1 s after it (three uploads) the step runs.
  ASSERT_EQ(_anmMarks.size(), 2u);
  // Two uploads make 0.10 s, which is not more than a tenth, so the first step comes after the
  // third, at 10.15. Counting starts again there and gives 10.30. The ninth upload ends at 10.45
  // without a third step, which fits a check made ahead of each upload.
  EXPECT_NEAR(_anmMarks[0].nm_dUptime, 10.15, 1e-3);
  EXPECT_NEAR(_anmMarks[1].nm_dUptime, 10.30, 1e-3);
  for (const CNetMark& nm : _anmMarks) EXPECT_FALSE(nm.nm_bAllowSend);
  // Nine textures show no progress: no window, no canvas.
  EXPECT_TRUE(rgfxCallsOf("_gfxNewWindowCanvas").empty());
  ser_bAllowSend = TRUE;
}

TEST_F(TexService, TenTexturesDrawTheProgressBarOnAWindowOfItsOwn) {
  wndCreateWorkbench();
  StartDisplayMode();
  std::vector<Ptr<CStaticTexture>> aptex;
  while (gfu_atxTextures.Count() < 10) aptex.push_back(MakeTexture(8, 8, TXF_RGBA8, 0, Pattern(8, 8)));
  // The list may hold textures other than those made here, so the expected numbers are worked out
  // from the actual count.
  const INDEX ct = gfu_atxTextures.Count();
  ASSERT_GE(ct, 10);
  rgfxClearCalls();
  texReloadTextures();
  EXPECT_EQ(rgfxCallsOf("_gfxNewWindowCanvas").size(), 1u);
  const std::vector<CGfxCall> agcClears = rgfxCallsOf("_gfxClearRect");
  // Each texture draws two rectangles: the whole bar as background, then the filled part.
  ASSERT_EQ(agcClears.size(), size_t(2 * ct));
  // The bar is a quarter in and three quarters down of the 1024 x 768 workbench; its filled part
  // grows to the whole half width.
  EXPECT_EQ(agcClears[0].gc_strArgs, "1, 256, 576, 512, 16, 0, 1, 0");
  // The filled width is 512 times the textures done, divided by the count. With ten textures the
  // first step is 512 / 10 = 51 pixels wide.
  EXPECT_EQ(agcClears[1].gc_strArgs, "1, 256, 576, " + std::to_string(512 / ct) + ", 16, 255, 1, 0");
  EXPECT_EQ(agcClears.back().gc_strArgs, "1, 256, 576, 512, 16, 255, 1, 0");
  EXPECT_EQ(rgfxCallsOf("_gfxClear").size(), size_t(ct));
  // Either call may show the frame, so their sum is compared with one frame per texture.
  EXPECT_EQ(rgfxCallsOf("_gfxPresent").size() + rgfxCallsOf("_gfxSwapBuffers").size(), size_t(ct));
  // The progress window went again.
  EXPECT_EQ(rgfxCallsOf("_gfxReleaseCanvas").size(), 1u);
  wndDestroyWorkbench();
}

TEST_F(TexService, InformationStringsListPropertiesAndEveryStockDumpColumn) {
  Ptr<CStaticTexture> ptex = MakeTexture(16, 16, TXF_RGBAc, TXF_CUBEMAP | TXF_CONSTANT, Pattern(16, 16, 6));
  // The text is copied into a std::string at once, because the returned CString ends with this
  // statement.
  const std::string str = ptex->GetSimpleInfo().c_str();
  EXPECT_EQ(str.substr(0, 6), "16x16 ");
  EXPECT_NE(str.find(" KB), A, C, NoMips, Cube, Const"), std::string::npos) << str;
  const CStockDumpInfo sdi = ptex->GetSimpleInfoCSV();
  EXPECT_STREQ(sdi.sdi_strDumpFile.c_str(), "TextureRelated.csv");
  EXPECT_STREQ(sdi.sdi_strHeader.c_str(),
               "Size [KB], Width, Height,   Alpha,   Compr, MipMaps, Frames,  CubeMap,  Constant,  Resident");
  const std::string strRow = sdi.sdi_strRow.c_str();
  // Equal comma counts keep each row value under its heading; a column added to only one of the
  // two strings fails here.
  EXPECT_EQ(CountOf(strRow, ","), CountOf(sdi.sdi_strHeader.c_str(), ","));
  EXPECT_NE(strRow.find(",    16,     16,   Alpha,   Compr,  NoMips,      1,     Cube,     Const, Non-Rsndt"),
            std::string::npos)
      << strRow;
}

// The same entries are written as both files, so the only difference between the cases is the
// picture beside a.tex. Without a .psd the path falls back to .tga, and b.tga need not exist for
// that.
TEST_F(TexService, ShellOpenPathsPreferThePsdBesideATextureFile) {
  Ptr<CStaticTexture> ptexSrc = MakeTexture(8, 8, TXF_RGBA8, 0, Pattern(8, 8));
  CStaticStackArray<CResourceEntry> ae;
  ae.Push().re_mpObject = CMetaPointer(CStaticTexture::md_pdtDataType, ptexSrc.Get());
  for (const char* strName : {"a.tex", "b.tex"}) {
    CStream strm;
    strm.OpenFile_t(Path(strName).c_str(), "w");
    mdWriteResourceEntries_t(strm, ae, FALSE);
    strm.Close_t();
  }
  WriteBytes("a.psd", "psd");
  const struct {
    const char* strFile;
    const char* strOpen;
  } acase[] = {{"a.tex", "a.psd"}, {"b.tex", "b.tga"}};
  for (const auto& c : acase) {
    Ptr<CResource> pres(resObtainResource_t(CStaticTexture::md_pdtDataType, Path(c.strFile).c_str()));
    CString strFirst, strPaths;
    static_cast<CTexture*>(pres.Get())->GetShellOpenPaths(strFirst, strPaths);
    // Position 0 means that the quoted path has to open the list; anything after it is left open.
    EXPECT_EQ(std::string(strPaths.c_str()).find("\"" + Path(c.strOpen) + "\""), 0u)
        << strPaths.c_str() << " " << pres->GetFileName().c_str();
  }
  // A texture of no file only runs the base operation.
  CString strFirst, strPaths;
  ptexSrc->GetShellOpenPaths(strFirst, strPaths);
  EXPECT_STREQ(strPaths.c_str(), "");
}

// One task serves both kinds: an ordinary texture gets a handle and no resident copy, a resident
// one gets the copy and no handle.
TEST_F(TexService, TheUploadTaskBuildsTheResidentCopyOrUploads) {
  StartDisplayMode();
  Ptr<CStaticTexture> ptex = MakeTexture(8, 8, TXF_RGBA8, 0, Pattern(8, 8));
  Ptr<CStaticTexture> ptexResident = MakeTexture(8, 8, TXF_RGBA8, TXF_RESIDENT, Pattern(8, 8));
  texAddTextureUploadTask(ptex.Get());  // a resource not being loaded runs its task at once
  texAddTextureUploadTask(ptexResident.Get());
  EXPECT_NE(ptex->tx_hTexture, 0);
  EXPECT_EQ(ptex->tx_pulResident, nullptr);
  EXPECT_EQ(ptexResident->tx_hTexture, 0);
  ASSERT_NE(ptexResident->tx_pulResident, nullptr);
  EXPECT_EQ(ptexResident->tx_pulResident[9], Pattern(8, 8)[9]);
}

}  // namespace
}  // namespace textest
