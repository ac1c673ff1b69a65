// Ogg Theora movies through the movie module, with movies made here by the Theora and Vorbis
// encoders: frames at the movie's rate into the texture, the sound through the recording
// back-end and the software mixer, pausing, streaming, the module missing, and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/DynamicLoader.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/Stock.h"
#include "graphics/Graphics.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "media/MediaDeclarationUnits.h"
#include "media/Movie.h"
#include "tests/support/FuzzGuard.h"
#include "tests/support/OgvWriter.h"
#include "tests/support/RecordingGfx.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SfxRecorder.h"
#include "tests/support/WaveBytes.h"

namespace DrovaneEngine {
namespace {

DOUBLE _tmNow = 0;  // the movies' clock in these tests
DOUBLE TestClock() { return _tmNow; }

DOUBLE Mean(const std::vector<UBYTE>& aub) {
  DOUBLE d = 0;
  for (UBYTE ub : aub) d += ub;
  return aub.empty() ? -1.0 : d / DOUBLE(aub.size());
}

// The YV12 frames uploaded into movie textures on the recording back-end, oldest first: the
// three planes of each as the recorder copied them.
std::vector<CGfxCall> FrameUploads() {
  std::vector<CGfxCall> agc;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxUploadTexture")) {
    if (gc.gc_strArgs.find(", 239, ") != std::string::npos && gc.gc_aaubData.size() == 3) agc.push_back(gc);
  }
  return agc;
}
INDEX FrameCount() { return INDEX(FrameUploads().size()); }
// A plane of the last frame uploaded (0 luma, 1 Cb, 2 Cr); empty when there was none.
std::vector<UBYTE> LastPlane(INDEX iPlane) {
  const std::vector<CGfxCall> agc = FrameUploads();
  return agc.empty() ? std::vector<UBYTE>() : agc.back().gc_aaubData[size_t(iPlane)];
}

// Frequency by zero crossings over 16-bit samples of one channel.
DOUBLE ZeroCrossingHz(const std::vector<SWORD>& asw, size_t iFrom, size_t iTo, DOUBLE dRate) {
  INDEX ct = 0;
  for (size_t i = iFrom + 1; i < iTo; i++) ct += (asw[i - 1] < 0) != (asw[i] < 0);
  return DOUBLE(ct) / 2.0 / (DOUBLE(iTo - iFrom) / dRate);
}

INDEX Lines(const CStringArray& astr, const char* strPart) {
  INDEX ct = 0;
  for (INDEX i = 0; i < astr.Count(); i++) ct += strstr(astr[i].c_str(), strPart) != nullptr;
  return ct;
}

class MovieTheora : public ::testing::Test {
 protected:
  CScratchFolder sf{"movie"};
  void SetUp() override {
    ASSERT_FALSE(sf.GetPath().empty());
    ASSERT_EQ(mkdir((sf.GetPath() + "/Bin").c_str(), 0755), 0);
    ASSERT_EQ(symlink(DROVANE_MOVIE_THEORA_MODULE, (sf.GetPath() + "/Bin/MovieTheora.module").c_str()), 0);
    corSetApplicationRoot(sf.GetPath().c_str());
    if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
    mdDeclareMovieTexture();
    mdDeclareMovieFeeder();
    mdDeclareMovieSound();
    mdDeclareMovieSoundFeeder();
    mdDeclareBaseMovie();
    _tmNow = 1000.0;
    mov_pfnRealTime = &TestClock;
    // Movie textures upload their frames into the recording back-end.
    rgfxReset();
    rgfxRegister("Bin/GfxSoftware.module");
    gfxLoadAPIModule(GFX_API_NULL);
    gfxStartDisplayMode_t(GFX_API_SWR, 64, 48, 0, 0, 0);
    rgfxClearCalls();
  }
  void TearDown() override {
    resFreeUnusedStock();
    gfxStopDisplayMode();
    rgfxUnregister("Bin/GfxSoftware.module");
    rgfxReset();
    char ach[4096];
    if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
    corResetForTests();
  }
  // Writes the movie into the application root's Content folder; its soft name.
  std::string Write(const char* strName, const std::string& strBytes) {
    EXPECT_TRUE(sf.Write(std::string("Content/") + strName, strBytes));
    return std::string("Content/") + strName;
  }
  CBaseMovie* Load_t(const std::string& strFile) {
    return static_cast<CBaseMovie*>(resObtainResource_t(CBaseMovie::md_pdtDataType, strFile.c_str()));
  }
};

TEST_F(MovieTheora, FramesArriveAtTheMovieRateAndTheChannelThenStops) {
  ASSERT_TRUE(movStartDecoderModule());
  const std::string strFile = Write("Intro.ogv", ogvMakeMovie(COgvSpec::Frames(16)));
  for (BOOL bStreaming : {FALSE, TRUE}) {
    SCOPED_TRACE(bStreaming ? "streaming" : "whole file");
    rgfxClearCalls();
    Ptr<CBaseMovie> pbm = Load_t(strFile);
    ASSERT_NE(pbm.Get(), nullptr);
    Ptr<CMovieTexture> ptx = new CMovieTexture;
    CMovieSyncList list;
    CMovieChannel mc;
    mc.InitializeChannel(&list, pbm, ptx, nullptr, bStreaming);
    EXPECT_EQ(ptx->GetWidth(), 64);
    EXPECT_EQ(ptx->GetHeight(), 48);
    EXPECT_EQ(mc.GetFrameSize().x, 64);
    EXPECT_EQ(mc.GetFrameSize().y, 48);
    mc.PlayMovie(0);
    for (INDEX i = 0; i < 16; i++) {
      SCOPED_TRACE(i);
      if (i > 0) {
        _tmNow += 1.0 / 32;  // half way to the next frame: it is not due yet
        list.UpdateList();
        EXPECT_EQ(mc.GetFrameIndex(), i - 1);
        _tmNow += 1.0 / 32;
        list.UpdateList();
      }
      ASSERT_EQ(mc.GetFrameIndex(), i);
      EXPECT_EQ(FrameCount(), i + 1);
      EXPECT_NEAR(Mean(LastPlane(0)), 16 + 12 * i, 2.0);
      EXPECT_NEAR(Mean(LastPlane(1)), 128, 2.0);
      // The frame just written is the one shown.
      EXPECT_NE(FrameUploads().back().gc_strArgs.find(std::to_string(ptx->GetHandle()) + ", "),
                std::string::npos);
      EXPECT_FALSE(mc.IsMovieStoped());
    }
    _tmNow += 1.0 / 16;
    list.UpdateList();  // the last frame's time is over
    EXPECT_TRUE(mc.IsMovieStoped());
    EXPECT_EQ(list.msl_cmcMovies.Count(), 0);
    EXPECT_EQ(mc.GetFrameIndex(), 15);
  }
}

TEST_F(MovieTheora, LateUpdatesSkipToTheFrameDue) {
  ASSERT_TRUE(movStartDecoderModule());
  Ptr<CBaseMovie> pbm = Load_t(Write("Intro.ogv", ogvMakeMovie(COgvSpec::Frames(16))));
  Ptr<CMovieTexture> ptx = new CMovieTexture;
  CMovieSyncList list;
  CMovieChannel mc;
  mc.InitializeChannel(&list, pbm, ptx, nullptr, FALSE);
  mc.PlayMovie(0);
  _tmNow += 10.0 / 16;
  list.UpdateList();
  EXPECT_EQ(mc.GetFrameIndex(), 10);
  EXPECT_EQ(FrameCount(), 2);  // the frames between were decoded, not shown
  EXPECT_NEAR(Mean(LastPlane(0)), 16 + 12 * 10, 2.0);
  _tmNow += 100.0;
  list.UpdateList();
  EXPECT_TRUE(mc.IsMovieStoped());
}

class MovieTheoraSound : public MovieTheora {
 protected:
  Time tmSound{0};
  CSoundSyncList ssl;
  void SetUp() override {
    MovieTheora::SetUp();
    InstallSfxRecorder();
    sfuChangeAPI_t(SFX_API_OAL, 44100);
    sfxSoundTimer(&tmSound);
  }
  void TearDown() override {
    sfxShutdown();
    UninstallSfxRecorder();
    _sfx_rec.Clear();
    MovieTheora::TearDown();
  }
  // Every stream byte the recorder was handed, as 16-bit samples.
  static std::vector<SWORD> Recorded() {
    std::vector<SWORD> asw;
    for (const std::vector<UBYTE>& aub : _sfx_rec.rec_aaubPackets) {
      const size_t i = asw.size();
      asw.resize(i + aub.size() / 2);
      memcpy(&asw[i], aub.data(), aub.size() / 2 * 2);
    }
    return asw;
  }
  void Frame(CMovieSyncList& list, DOUBLE dSeconds) {
    _tmNow += dSeconds;
    tmSound += Time::FromSecondsD(dSeconds);
    list.UpdateList();
    ssl.UpdateList(tmSound);
  }
};

TEST_F(MovieTheoraSound, SoundReachesTheBackEndAsA440HzToneAndEnds) {
  ASSERT_TRUE(movStartDecoderModule());
  Ptr<CBaseMovie> pbm = Load_t(Write("Intro.ogv", ogvMakeMovie(COgvSpec::Frames(16))));
  Ptr<CMovieTexture> ptx = new CMovieTexture;
  Ptr<CMovieSound> pms = new CMovieSound;
  CMovieSyncList list;
  CMovieChannel mc;
  mc.InitializeChannel(&list, pbm, ptx, pms, FALSE);
  EXPECT_EQ(pms->bs_iFrequency, 44100);
  EXPECT_EQ(pms->bs_ctChannels, 1);
  CSoundChannel sc;
  sc.Initialize(&ssl);
  sc.Play(pms, SCF_MOVIE);
  mc.PlayMovie(0);
  // 0.5 s of sound: the end is known once it is all decoded.
  EXPECT_NEAR(pms->ms_iBufferEnd, 44100, 2048);
  for (INDEX i = 0; i < 20; i++) Frame(list, 1.0 / 16);
  EXPECT_TRUE(mc.IsMovieStoped());
  const std::vector<SWORD> asw = Recorded();
  ASSERT_GE(asw.size(), size_t(22050));
  EXPECT_NEAR(ZeroCrossingHz(asw, 2000, 20000, 44100), 440.0, 5.0);
  // Everything up to the end offset went out, the last short packet padded with silence.
  EXPECT_GE(SQUAD(asw.size()) * 2, SQUAD(pms->ms_iBufferEnd));
  EXPECT_LT(SQUAD(asw.size()) * 2, SQUAD(pms->ms_iBufferEnd) + 8192);
  sc.Stop();
  // The same movie sound for the movie again: its sound follows the first one's bytes.
  const INDEX iFirstEnd = pms->ms_iBufferEnd;
  mc.InitializeChannel(&list, pbm, ptx, pms, FALSE);
  EXPECT_EQ(pms->ms_iBufferEnd, 2147483647);
  sc.Play(pms, SCF_MOVIE);
  mc.PlayMovie(0);
  EXPECT_NEAR(pms->ms_iBufferEnd, 2 * iFirstEnd, 2048);
  for (INDEX i = 0; i < 20; i++) Frame(list, 1.0 / 16);
  EXPECT_TRUE(mc.IsMovieStoped());
  EXPECT_GE(SQUAD(Recorded().size()) * 2, SQUAD(pms->ms_iBufferEnd) - SQUAD(pms->ms_iBufferStart));
  sc.Stop();
}

TEST_F(MovieTheoraSound, PauseHoldsTheFrameAndTheSound) {
  ASSERT_TRUE(movStartDecoderModule());
  COgvSpec os = COgvSpec::Frames(16);
  os.os_iFpsNum = 4;  // four seconds of movie and of tone: more than the sound buffer holds
  os.os_dToneSeconds = 4.0;
  Ptr<CBaseMovie> pbm = Load_t(Write("Long.ogv", ogvMakeMovie(os)));
  Ptr<CMovieTexture> ptx = new CMovieTexture;
  Ptr<CMovieSound> pms = new CMovieSound;
  CMovieSyncList list;
  CMovieChannel mc;
  mc.InitializeChannel(&list, pbm, ptx, pms, TRUE);
  CSoundChannel sc;
  sc.Initialize(&ssl);
  sc.Play(pms, SCF_MOVIE);
  mc.PlayMovie(0);
  for (INDEX i = 0; i < 12; i++) Frame(list, 1.0 / 16);  // three quarters of a second
  ASSERT_EQ(mc.GetFrameIndex(), 3);
  mc.PauseMovie();
  Frame(list, 1.0 / 16);
  const size_t ctBytes = Recorded().size();
  const INDEX ctUpdates = FrameCount();
  for (INDEX i = 0; i < 48; i++) Frame(list, 1.0 / 16);  // three seconds paused
  EXPECT_EQ(mc.GetFrameIndex(), 3);
  EXPECT_EQ(FrameCount(), ctUpdates);
  EXPECT_EQ(Recorded().size(), ctBytes);
  EXPECT_TRUE(sfxIsPaused(sc.sc_iSource));
  EXPECT_FALSE(mc.IsMovieStoped());
  // Resumed, it goes on where it was: the pause does not count as movie time.
  mc.ResumeMovie();
  for (INDEX i = 0; i < 4; i++) Frame(list, 1.0 / 16);
  EXPECT_EQ(mc.GetFrameIndex(), 4);
  EXPECT_TRUE(sfxIsPlaying(sc.sc_iSource));
  EXPECT_GT(Recorded().size(), ctBytes);
  for (INDEX i = 0; i < 16 * 5; i++) Frame(list, 1.0 / 16);
  EXPECT_TRUE(mc.IsMovieStoped());
  const std::vector<SWORD> asw = Recorded();
  ASSERT_GE(asw.size(), size_t(44100 * 4 - 4096));
  EXPECT_NEAR(ZeroCrossingHz(asw, 4000, 44100 * 3, 44100), 440.0, 5.0);
  sc.Stop();
}

// The sound of a movie through the software mixer, into the WAV file that it writes.
TEST_F(MovieTheora, SoundThroughTheSoftwareMixerMeasures440Hz) {
  ASSERT_TRUE(movStartDecoderModule());
  ASSERT_EQ(symlink(DROVANE_SFX_SOFTWARE_MODULE, (sf.GetPath() + "/Bin/SfxSoftware.module").c_str()), 0);
  COgvSpec os = COgvSpec::Frames(16);
  os.os_iFpsNum = 8;
  os.os_dToneSeconds = 2.0;
  Ptr<CBaseMovie> pbm = Load_t(Write("Mixed.ogv", ogvMakeMovie(os)));
  const DOUBLE dFrame = 1.0 / 50;
  swm_strWaveFile = "Temp/mix.wav";
  swm_fFixedFrameTime = FLOAT(dFrame);
  sfuChangeAPI_t(SFX_API_SWM, 44100);
  Time tmSound{0};
  CSoundSyncList ssl;
  {
    Ptr<CMovieTexture> ptx = new CMovieTexture;
    Ptr<CMovieSound> pms = new CMovieSound;
    CMovieSyncList list;
    CMovieChannel mc;
    mc.InitializeChannel(&list, pbm, ptx, pms, FALSE);
    CSoundChannel sc;
    sc.Initialize(&ssl);
    sc.Play(pms, SCF_MOVIE);
    mc.PlayMovie(0);
    for (INDEX i = 0; i < 100; i++) {
      _tmNow += dFrame;
      tmSound += Time::FromSecondsD(dFrame);
      list.UpdateList();
      ssl.UpdateList(tmSound);
    }
    sc.Stop();
  }
  sfxShutdown();
  swm_strWaveFile = "";
  // Measured by sox in the middle of the tone.
  ASSERT_FALSE(wavFindProgram("sox").empty()) << "sox is not installed (Debian package sox)";
  const CSoxStat st = wavSoxStat(sf.GetPath() + "/Temp/mix.wav", "0.25 1.0");
  ASSERT_TRUE(st.ss_bOK) << st.ss_strOutput;
  EXPECT_NEAR(st.ss_dFrequency, 440.0, 5.0) << st.ss_strOutput;
  EXPECT_GT(st.ss_dRMS, 0.05) << st.ss_strOutput;
}

// Whether the browse information for movies is registered.
BOOL MovieBrowseInfo() {
  for (INDEX i = 0; i < rscGetBrowseInfoCount(); i++) {
    const CResourceBrowseInfo rbi = rscGetBrowseInfo(i);
    if (strcmp(rbi.rbi_strCategory.c_str(), "Movies") == 0 &&
        strcmp(rbi.rbi_strPatterns.c_str(), "*.ogv") == 0 &&
        strcmp(rbi.rbi_strClass.c_str(), "CBaseMovie") == 0 &&
        strcmp(rbi.rbi_strItem.c_str(), "Movie") == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

TEST_F(MovieTheora, TheMovieServiceOpensTheModuleAndRegistersTheBrowseInformation) {
  const std::string strFile = Write("Intro.ogv", ogvMakeMovie(COgvSpec::Frames(2)));
  ASSERT_FALSE(MovieBrowseInfo());
  svcStartService(_svc_Movie.svc_idName);
  EXPECT_TRUE(svcIsServiceRunning(_svc_Movie.svc_idName));
  EXPECT_TRUE(MovieBrowseInfo());
  EXPECT_TRUE(movIsDecoderModuleRunning());
  Ptr<CBaseMovie> pbm = Load_t(strFile);
  EXPECT_NE(pbm.Get(), nullptr);
  pbm = nullptr;
  resFreeUnusedStock();
  svcStopService(_svc_Movie.svc_idName);
  EXPECT_FALSE(MovieBrowseInfo());
  EXPECT_FALSE(movIsDecoderModuleRunning());
  // With the module stopped its file type is gone: ".ogv" files no longer load.
  EXPECT_THROW(Load_t(strFile), CFileException);
}

TEST_F(MovieTheora, WithoutTheModuleMoviesAreUnavailableAndDoNotLoad) {
  ASSERT_EQ(unlink((sf.GetPath() + "/Bin/MovieTheora.module").c_str()), 0);
  dlSearchModulesBesideProgram(FALSE);  // not the build's own beside the test program either
  const std::string strFile = Write("Intro.ogv", ogvMakeMovie(COgvSpec::Frames(2)));
  conBeginCapture();
  EXPECT_FALSE(movStartDecoderModule());
  EXPECT_EQ(Lines(conEndCapture(), "Movies are unavailable"), 1);
  EXPECT_FALSE(movIsDecoderModuleRunning());
  EXPECT_THROW(Load_t(strFile), CFileException);
}

TEST_F(MovieTheora, OtherPixelLayoutsAreConvertedToYV12) {
  ASSERT_TRUE(movStartDecoderModule());
  for (int iFormat : {2, 3}) {
    SCOPED_TRACE(iFormat);
    COgvSpec os = COgvSpec::Frames(2);
    os.os_iPixelFormat = iFormat;
    os.os_iWidth = 50;  // a picture smaller than its frame of whole macroblocks
    os.os_iHeight = 30;
    os.os_iAudioRate = 0;
    Ptr<CBaseMovie> pbm = Load_t(Write(iFormat == 2 ? "Four22.ogv" : "Four44.ogv", ogvMakeMovie(os)));
    Ptr<CMovieTexture> ptx = new CMovieTexture;
    CMovieSyncList list;
    CMovieChannel mc;
    mc.InitializeChannel(&list, pbm, ptx, nullptr, FALSE);
    mc.PlayMovie(0);
    _tmNow += 1.0 / 16;
    list.UpdateList();
    EXPECT_EQ(mc.GetFrameIndex(), 1);
    EXPECT_EQ(LastPlane(0).size(), size_t(50 * 30));
    EXPECT_EQ(LastPlane(1).size(), size_t(25 * 15));
    EXPECT_NEAR(Mean(LastPlane(0)), 28, 2.0);
    EXPECT_NEAR(Mean(LastPlane(2)), 128, 2.0);
  }
}

// ---- Damaged and hostile files ----

// A copy of the movie with one header packet's bytes changed (and its page's checksum made
// right again, so that only the header is wrong).
std::string EditHeader(const std::string& strMovie, const char* strMagic, size_t iOffset,
                       const std::vector<UBYTE>& aubNew) {
  std::vector<std::string> astrPages = ogvSplitPages(strMovie);
  std::string str;
  for (std::string& strPage : astrPages) {
    const size_t iBody = 27 + UBYTE(strPage[26]);
    if (strPage.compare(iBody, strlen(strMagic), strMagic) == 0) {
      for (size_t i = 0; i < aubNew.size(); i++) strPage[iBody + iOffset + i] = char(aubNew[i]);
      ogvSetChecksum(strPage);
    }
    str += strPage;
  }
  return str;
}

class MovieCorpus : public MovieTheora {};

// Every case fails to load with an error, or loads and ends by itself; none crashes, hangs or
// allocates beyond reason.
TEST_F(MovieCorpus, DamagedAndHostileFilesEndWithAMessage) {
  ASSERT_TRUE(movStartDecoderModule());
  COgvSpec os = COgvSpec::Frames(6);
  os.os_dToneSeconds = 0.3;
  const std::string strMovie = ogvMakeMovie(os);
  const std::vector<std::string> astrPages = ogvSplitPages(strMovie);
  ASSERT_GE(astrPages.size(), 4u);
  struct Case {
    std::string strTitle;
    std::string strBytes;
    BOOL bLoads;  // the headers are fine; the damage shows while playing
  };
  std::vector<Case> acase;
  // Frame size 9000 x 9000 (563 macroblocks each way) and an absurd and a zero audio format.
  acase.push_back(
      {"frames beyond 8192",
       EditHeader(strMovie, "\x80theora", 10, {0x02, 0x33, 0x02, 0x33, 0x00, 0x23, 0x28, 0x00, 0x23, 0x28}),
       FALSE});
  acase.push_back({"200 audio channels", EditHeader(strMovie, "\x01vorbis", 11, {200}), FALSE});
  acase.push_back({"zero audio channels", EditHeader(strMovie, "\x01vorbis", 11, {0}), FALSE});
  acase.push_back({"zero audio rate", EditHeader(strMovie, "\x01vorbis", 12, {0, 0, 0, 0}), FALSE});
  acase.push_back(
      {"absurd audio rate", EditHeader(strMovie, "\x01vorbis", 12, {0xFF, 0xFF, 0xFF, 0x7F}), FALSE});
  acase.push_back({"zero frame rate", EditHeader(strMovie, "\x80theora", 22, {0, 0, 0, 0}), FALSE});
  acase.push_back(
      {"wrong Theora header", EditHeader(strMovie, "\x81theora", 7, {0xFF, 0xFF, 0xFF, 0xFF}), FALSE});
  {
    std::string str = strMovie;
    str.erase(0, astrPages[0].size());  // the Theora identification page is gone
    acase.push_back({"missing first header", str, FALSE});
  }
  {
    std::string str = strMovie;
    str[astrPages[0].size() + astrPages[1].size() + 40] ^= 0x10;  // a header page's checksum fails
    acase.push_back({"bad header checksum", str, FALSE});
  }
  {
    std::string str = strMovie;
    str[str.size() - 100] ^= 0x10;  // a data page near the end
    acase.push_back({"bad data checksum", str, TRUE});
  }
  acase.push_back({"only an Ogg page of something else", "OggS" + std::string(200, '\0'), FALSE});
  std::mt19937 rng(36);
  for (INDEX i = 0; i < 8; i++) {
    std::string str(size_t(100 + rng() % 20000), '\0');
    for (char& ch : str) ch = char(rng());
    if (i % 2 == 0) str.replace(0, 4, "OggS");
    acase.push_back({"random bytes " + std::to_string(i), str, FALSE});
  }
  // Truncations at many offsets, in the headers and in the data.
  for (size_t sl = 1; sl < strMovie.size(); sl += 1 + sl / 24) {
    acase.push_back({"truncated at " + std::to_string(sl), strMovie.substr(0, sl), FALSE});
  }
  // And in the middle of the last pages, which hold the data.
  for (size_t i = 1; i <= 4; i++) {
    const size_t sl = strMovie.size() - astrPages.back().size() * i / 5;
    acase.push_back({"data truncated at " + std::to_string(sl), strMovie.substr(0, sl), TRUE});
  }

  CFuzzCrashReport fcr("MovieCorpus");
  CFuzzWatchdog wd("MovieCorpus", std::chrono::seconds(20));
  INDEX ctPlayed = 0;
  for (size_t iCase = 0; iCase < acase.size(); iCase++) {
    const Case& c = acase[iCase];
    SCOPED_TRACE(c.strTitle);
    wd.Begin(c.strTitle);
    const std::string strFile = Write(("Case" + std::to_string(iCase) + ".ogv").c_str(), c.strBytes);
    CBaseMovie* pbmLoaded = nullptr;
    conBeginCapture();
    try {
      pbmLoaded = Load_t(strFile);
    } catch (const CException& ex) {
      EXPECT_GT(strlen(ex.GetDescription()), 0u);
    }
    CStringArray astr = conEndCapture();
    if (c.bLoads) {
      EXPECT_NE(pbmLoaded, nullptr);
    }
    if (pbmLoaded == nullptr) {
      EXPECT_FALSE(c.bLoads);
      wd.End();
      continue;
    }
    ctPlayed++;
    // It loads (a truncation in the data, a damaged data page): playing ends with a message.
    Ptr<CBaseMovie> pbm = pbmLoaded;
    for (BOOL bStreaming : {FALSE, TRUE}) {
      Ptr<CMovieTexture> ptx = new CMovieTexture;
      Ptr<CMovieSound> pms = new CMovieSound;
      CMovieSyncList list;
      CMovieChannel mc;
      conBeginCapture();
      mc.InitializeChannel(&list, pbm, ptx, pms, bStreaming);
      mc.PlayMovie(0);
      for (INDEX i = 0; i < 200 && !mc.IsMovieStoped(); i++) {
        _tmNow += 1.0 / 16;
        list.UpdateList();
      }
      astr = conEndCapture();
      EXPECT_TRUE(mc.IsMovieStoped());
      if (c.bLoads) {
        EXPECT_GE(Lines(astr, "cannot play"), 1) << "no message for " << c.strTitle;
      }
    }
    wd.End();
  }
  EXPECT_GE(ctPlayed, 5);  // damage in the data shows only while playing
}

}  // namespace
}  // namespace DrovaneEngine
