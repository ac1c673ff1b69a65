// MP3 sounds: the feeder over a fake decoder table (short, looping, damaged and refused streams),
// the library's loading by name, the file type, and a real MP3 made by lame decoded through the
// adapter module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/DynamicLoader.h"
#include "Core/Reset.h"
#include "media/MediaDeclarationUnits.h"
#include "media/SoundResource.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SfxRecorder.h"
#include "tests/support/WaveBytes.h"

namespace DrovaneEngine {

void mdDeclareSfxAPI();

namespace {

// The fake library: one stream of a 16-bit counter (1, 2, ...) of ctSamples samples.
struct CFakeDecoder {
  SLONG fd_ctSamples = 0;
  SLONG fd_iNext = 0;
  BOOL fd_bHeaderOK = TRUE;
  BOOL fd_bDecoderOK = TRUE;
  SLONG fd_slForcedRead = 0;  // nonzero: every read answers this
  std::vector<std::string> fd_astrLog;
};
CFakeDecoder _fd;

ULONG FakeInit() { return 1; }
ULONG FakeOpenInput(const char*) {
  _fd.fd_astrLog.push_back("open input");
  return 7;
}
ULONG FakeOpenDecoder(ULONG h) {
  _fd.fd_astrLog.push_back("open decoder " + std::to_string(h));
  return _fd.fd_bDecoderOK ? 9 : 0;
}
ULONG FakeSubFile(ULONG, SLONG, SLONG) { return 0; }
SLONG FakeHeader(ULONG, SLONG*, SLONG*, SLONG*, SLONG* pslFrequency, SLONG* pslStereo) {
  *pslFrequency = 22050;
  *pslStereo = 0;
  return _fd.fd_bHeaderOK;
}
void FakeClose(ULONG h) { _fd.fd_astrLog.push_back("close " + std::to_string(h)); }
SLONG FakeRead(ULONG, void* p, SLONG slBytes) {
  if (_fd.fd_slForcedRead != 0) return _fd.fd_slForcedRead;
  SWORD* psw = static_cast<SWORD*>(p);
  SLONG ct = 0;
  while (ct < slBytes / 2 && _fd.fd_iNext < _fd.fd_ctSamples) psw[ct++] = SWORD(++_fd.fd_iNext);
  return ct * 2;
}
void FakeSeek(ULONG, DOUBLE d) {
  _fd.fd_astrLog.push_back("seek " + std::to_string(int(d)));
  _fd.fd_iNext = 0;
}
DOUBLE FakeLength(ULONG) { return 2.5; }

CMP3Library FakeLibrary() {
  CMP3Library ml;
  ml.ml_pInitLibrary = &FakeInit;
  ml.ml_pEndLibrary = &FakeInit;
  ml.ml_pOpenInputFile = &FakeOpenInput;
  ml.ml_pOpenDecoder = &FakeOpenDecoder;
  ml.ml_pOpenSubFile = &FakeSubFile;
  ml.ml_pGetMPXHeader = &FakeHeader;
  ml.ml_pClose = &FakeClose;
  ml.ml_pRead = &FakeRead;
  ml.ml_pDecSeekAbs = &FakeSeek;
  ml.ml_pDecGetLen = &FakeLength;
  return ml;
}

class MP3 : public ::testing::Test {
 protected:
  CScratchFolder sf{"mp3"};
  std::string strFile;
  void SetUp() override {
    ASSERT_FALSE(sf.GetPath().empty());
    if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
    mdDeclareMP3StreamingSound();
    _fd = CFakeDecoder();
    ASSERT_TRUE(sf.Write("song.mp3", std::string(5000, 'm')));
    strFile = sf.GetSoftPath() + "/song.mp3";
  }
  void TearDown() override {
    sndSetMP3LibraryForTests(nullptr);
    char ach[4096];
    if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
    corResetForTests();
  }
  // A feeder bound to a sound of the fake library, with a packet of slPacket bytes.
  CMP3SoundFeeder* Feeder(CMP3StreamingSound& ms, SLONG slPacket, BOOL bLooping) {
    const CMP3Library ml = FakeLibrary();
    sndSetMP3LibraryForTests(&ml);
    ms.Create_t(strFile.c_str());
    CMP3SoundFeeder* pf = static_cast<CMP3SoundFeeder*>(ms.CreateFeeder());
    pf->strf_slPacketSize = slPacket;
    pf->strf_pubPacket = static_cast<UBYTE*>(memMAlloc(slPacket));
    memset(pf->strf_pubPacket, 0x55, size_t(slPacket));
    pf->strf_bLooping = bLooping;
    return pf;
  }
  static std::vector<SWORD> Packet(const CMP3SoundFeeder& f) {
    const SWORD* psw = reinterpret_cast<const SWORD*>(f.strf_pubPacket);
    return std::vector<SWORD>(psw, psw + f.strf_slPacketSize / 2);
  }
};

TEST_F(MP3, BindingReadsTheStreamsFacts) {
  CMP3StreamingSound ms;
  ms.AddRef();  // held on the stack: a channel's reference must never free it
  CMP3SoundFeeder* pf = Feeder(ms, 64, FALSE);
  EXPECT_EQ(ms.bs_iFrequency, 22050);
  EXPECT_EQ(ms.bs_ctChannels, 1);
  EXPECT_FLOAT_EQ(ms.bs_tmLength, 2.5f);
  EXPECT_EQ(ms.sm_slDataSize, 5000);
  EXPECT_EQ(ms.bs_slDataSize, -1);
  EXPECT_EQ(pf->strf_psSound, &ms);
  _fd.fd_astrLog.clear();
  delete pf;
  // The decoder closes before its input.
  EXPECT_EQ(_fd.fd_astrLog, (std::vector<std::string>{"close 9", "close 7"}));
}

TEST_F(MP3, PacketsOfShortLoopingAndDamagedStreams) {
  struct CCase {
    const char* c_strName;
    SLONG c_ctSamples;
    BOOL c_bLooping;
    SLONG c_slForcedRead;
    BOOL c_bMore;
    std::vector<SWORD> c_aswPacket;  // of 8 samples
  } const acs[] = {
      {"short, not looping", 3, FALSE, 0, FALSE, {1, 2, 3, 0, 0, 0, 0, 0}},
      {"shorter than a packet, looping", 3, TRUE, 0, TRUE, {1, 2, 3, 1, 2, 3, 1, 2}},
      {"end inside a packet, looping", 11, TRUE, 0, TRUE, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"negative count", 100, FALSE, -1000, FALSE, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"negative count, looping", 100, TRUE, -4, FALSE, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"count past the packet",
       100,
       FALSE,
       1 << 20,
       TRUE,
       {0x5555, 0x5555, 0x5555, 0x5555, 0x5555, 0x5555, 0x5555, 0x5555}},
  };
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.c_strName);
    _fd = CFakeDecoder();
    _fd.fd_ctSamples = c.c_ctSamples;
    _fd.fd_slForcedRead = c.c_slForcedRead;
    CMP3StreamingSound ms;
    ms.AddRef();  // held on the stack: a channel's reference must never free it
    CMP3SoundFeeder* pf = Feeder(ms, 16, c.c_bLooping);
    EXPECT_EQ(pf->FillPacket(), c.c_bMore);
    std::vector<SWORD> aswExpected = c.c_aswPacket;
    for (SWORD& sw : aswExpected) sw = SWORD(UWORD(sw));
    EXPECT_EQ(Packet(*pf), aswExpected);
    delete pf;
  }
  // The second packet of the 11-sample loop wraps with no silence between.
  _fd = CFakeDecoder();
  _fd.fd_ctSamples = 11;
  CMP3StreamingSound ms;
  ms.AddRef();  // held on the stack: a channel's reference must never free it
  CMP3SoundFeeder* pf = Feeder(ms, 16, TRUE);
  pf->FillPacket();
  EXPECT_TRUE(pf->FillPacket());
  EXPECT_EQ(Packet(*pf), (std::vector<SWORD>{9, 10, 11, 1, 2, 3, 4, 5}));
  delete pf;
}

TEST_F(MP3, RefusedHeaderOrDecoderPlaysSilence) {
  for (int iCase = 0; iCase < 2; iCase++) {
    SCOPED_TRACE(iCase);
    _fd = CFakeDecoder();
    _fd.fd_ctSamples = 100;
    (iCase == 0 ? _fd.fd_bHeaderOK : _fd.fd_bDecoderOK) = FALSE;
    conBeginCapture();
    CMP3StreamingSound ms;
    ms.AddRef();  // held on the stack: a channel's reference must never free it
    CMP3SoundFeeder* pf = Feeder(ms, 16, TRUE);
    const CStringArray astr = conEndCapture();
    INDEX ctWarnings = 0;
    for (INDEX i = 0; i < astr.Count(); i++) {
      ctWarnings += strstr(astr[i].c_str(), "header is of unsupported format.") != nullptr;
    }
    EXPECT_EQ(ctWarnings, iCase == 0 ? 2 : 0);  // once for the create, once for this feeder
    EXPECT_EQ(ms.bs_iFrequency, 44100);
    EXPECT_EQ(ms.bs_ctChannels, 2);
    EXPECT_FLOAT_EQ(ms.bs_tmLength, 100.0f);
    EXPECT_EQ(pf->strf_psSound, nullptr);
    EXPECT_EQ(pf->mp3f_pInput, 0u);
    EXPECT_FALSE(pf->FillPacket());
    EXPECT_EQ(Packet(*pf), std::vector<SWORD>(8, 0));
    _fd.fd_astrLog.clear();
    delete pf;  // an unbound feeder closes nothing
    EXPECT_TRUE(_fd.fd_astrLog.empty());
  }
}

TEST_F(MP3, MissingLibraryIsLoggedForEverySound) {
  corSetApplicationRoot(sf.GetPath().c_str());  // no Bin/MP3Adapter.module there
  dlSearchModulesBesideProgram(FALSE);           // nor is the build's own looked for
  conBeginCapture();
  CMP3StreamingSound ms1, ms2;
  ms1.Create_t(strFile.c_str());
  ms2.Create_t(strFile.c_str());
  const CStringArray astr = conEndCapture();
  INDEX ct = 0;
  for (INDEX i = 0; i < astr.Count(); i++) ct += strstr(astr[i].c_str(), "MP3 playing disabled: ") != nullptr;
  EXPECT_EQ(ct, 2);
  EXPECT_FALSE(snd_bMP3Enabled);
  EXPECT_STREQ(ms1.sm_strFileName.c_str(), "");
  CMP3FileType ft;
  EXPECT_TRUE(ft.TestFileName("music/a.MP2"));
  EXPECT_TRUE(ft.TestFileName("a.mp3"));
  EXPECT_FALSE(ft.TestFileName("a.ogg"));
}

// A 0.5 s tone of 440 Hz encoded by lame, decoded by the adapter over libmpg123.
TEST_F(MP3, RealFileDecodesToItsTone) {
  const std::string strLame = wavFindProgram("lame");
  ASSERT_FALSE(strLame.empty()) << "lame is not installed (Debian package lame; tools/setup.sh installs it)";
  ASSERT_TRUE(wavWriteFile(sf.GetPath() + "/tone.wav", wavPCMFile(wavTone(440, 0.5, 12000), 1)));
  const std::string strCmd =
      "'" + strLame + "' --quiet -b 128 '" + sf.GetPath() + "/tone.wav' '" + sf.GetPath() + "/tone.mp3'";
  ASSERT_EQ(system(strCmd.c_str()), 0);
  ASSERT_EQ(mkdir((sf.GetPath() + "/Bin").c_str(), 0755), 0);
  ASSERT_EQ(symlink(DROVANE_MP3_ADAPTER_MODULE, (sf.GetPath() + "/Bin/MP3Adapter.module").c_str()), 0);
  corSetApplicationRoot(sf.GetPath().c_str());
  CMP3StreamingSound ms;
  ms.AddRef();  // held on the stack: a channel's reference must never free it
  ms.Create_t("tone.mp3");
  ASSERT_TRUE(snd_bMP3Enabled);
  EXPECT_EQ(ms.bs_iFrequency, 44100);
  EXPECT_EQ(ms.bs_ctChannels, 1);
  EXPECT_NEAR(ms.bs_tmLength, 0.5, 0.06);  // the encoder's padding frames
  CMP3SoundFeeder* pf = static_cast<CMP3SoundFeeder*>(ms.CreateFeeder());
  pf->strf_slPacketSize = 4096;
  pf->strf_pubPacket = static_cast<UBYTE*>(memMAlloc(4096));
  std::vector<SWORD> asw;
  for (INDEX i = 0; i < 100; i++) {
    const BOOL bMore = pf->FillPacket();
    const std::vector<SWORD> aswPacket = Packet(*pf);
    asw.insert(asw.end(), aswPacket.begin(), aswPacket.end());
    if (!bMore) break;
  }
  delete pf;
  ASSERT_GE(asw.size(), 22050u);
  // Skip the decoder's delay; count zero crossings over 0.3 s of tone.
  INDEX ctCross = 0;
  double dSum = 0;
  for (size_t i = 4000; i < 4000 + 13230; i++) {
    ctCross += (asw[i - 1] < 0) != (asw[i] < 0);
    dSum += double(asw[i]) * asw[i];
  }
  EXPECT_NEAR(ctCross / 2.0 / 0.3, 440.0, 5.0);
  EXPECT_NEAR(std::sqrt(dSum / 13230), 12000 / std::sqrt(2.0), 12000 / std::sqrt(2.0) * 0.05);
}

}  // namespace
}  // namespace DrovaneEngine

namespace DrovaneEngine {
namespace {

TEST_F(MP3, FileTypeLoadsStreamingSounds) {
  const CMP3Library ml = FakeLibrary();
  sndSetMP3LibraryForTests(&ml);
  CMP3FileType ft;
  CStream strm;
  strm.OpenFile_t(strFile.c_str(), "r");
  EXPECT_TRUE(ft.TestStream(strm));  // any content, once the name matched
  CResourceFile* prf = ft.Load_t(strm);
  ASSERT_NE(prf, nullptr);
  CResource* pres = prf->FindDefaultResource();
  ASSERT_NE(pres, nullptr);
  ASSERT_TRUE(mdIsDerivedFrom(pres->mdGetDataType(), CMP3StreamingSound::md_pdtDataType));
  EXPECT_EQ(static_cast<CMP3StreamingSound*>(pres)->bs_iFrequency, 22050);
  EXPECT_FALSE(ft.CanSave(prf));
  prf->AddRef();
  prf->RemRef();
  // A file that went away between the test and the load: an error naming it.
  CStream strmGone;
  strmGone.OpenFile_t(strFile.c_str(), "r");
  ASSERT_EQ(unlink((sf.GetPath() + "/song.mp3").c_str()), 0);
  try {
    ft.Load_t(strmGone);
    ADD_FAILURE() << "loaded";
  } catch (const CFileException& ex) {
    EXPECT_NE(strstr(ex.GetFileName(), "song.mp3"), nullptr);
  }
}

}  // namespace
}  // namespace DrovaneEngine
