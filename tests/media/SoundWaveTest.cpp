// Wave files as sound resources: headers as writers and damaged disks leave them, static sounds
// and their upload, streamed wave sounds, ADPCM-64, the file type, the information row and the
// sample utilities; over the recording back-end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "Core/Stock.h"
#include "media/MediaDeclarationUnits.h"
#include "media/SoundResource.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SfxRecorder.h"
#include "tests/support/WaveBytes.h"

namespace DrovaneEngine {

// Builds small wave files in memory, writes them to a scratch folder, and reads them back through
// the header reader, the sound classes, the file type and the encoder. Playing tests put a sound
// on a channel, step it by hand, and compare the packets the recorder kept with the samples that
// went in. The recorder is one global object, so the fixture installs it before the sound API is
// selected and clears it after shutdown. Where a back-end table matters, the tests go by buffer
// ids, because an id means something only until the API is changed again.
void mdDeclareSfxAPI();

namespace {

class Wave : public ::testing::Test {
 protected:
  // The scratch folder, clock and channel list are fixture members, so they outlive every sound
  // and channel a test body makes, and they still exist while TearDown shuts the sound code down.
  CScratchFolder sf{"wave"};
  Time tmClock{0};
  CSoundSyncList list;
  void SetUp() override {
    ASSERT_FALSE(sf.GetPath().empty());
    // The lookup keeps the type from being declared a second time when an earlier test in the same
    // process has left it registered.
    if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
    mdDeclareBaseSound();
    mdDeclareSoundUploadTask();
    // The recorder has to be in place before the API is selected on the next line, so that the
    // selection already runs against it. TearDown goes the other way round and shuts down first.
    InstallSfxRecorder();
    sfuChangeAPI_t(SFX_API_OAL, 44100);
    sfxSoundTimer(&tmClock);
    sfx_iStreamingPacketSize = 1;  // 1,024 bytes
    // Four packets of 1,024 bytes hold 2,048 mono 16-bit samples, 512 in each. The looping test's
    // expected counts rest on these two settings.
    sfx_ctStreamingPackets = 4;
  }
  void TearDown() override {
    sfxShutdown();
    UninstallSfxRecorder();
    _sfx_rec.Clear();
    corResetForTests();
  }
  // Writes the bytes as a file of the scratch folder; the name Core's streams reach it by.
  std::string File(const std::string& strName, const std::string& strBytes) {
    // An ASSERT macro returns without a value, which a function that returns a string cannot do. A
    // failed write is therefore only recorded here, and the test goes on with the name.
    EXPECT_TRUE(wavWriteFile(sf.GetPath() + "/" + strName, strBytes));
    return sf.GetSoftPath() + "/" + strName;
  }
  // The stream's samples in the order they were handed to the back-end.
  static std::vector<SWORD> Samples() {
    std::vector<SWORD> asw;
    for (const std::vector<UBYTE>& aub : _sfx_rec.rec_aaubPackets) {
      const SWORD* psw = reinterpret_cast<const SWORD*>(aub.data());
      // Two bytes make one sample, so a packet of 1,024 bytes adds 512. Stereo samples stay
      // interleaved as left and right.
      asw.insert(asw.end(), psw, psw + aub.size() / 2);
    }
    return asw;
  }
  void PlayFrames(CSoundChannel& sc, INDEX ct) {
    // The loop ends early once the channel has left the list, as a sound that has played to its
    // end does. The count is thus an upper bound for sounds that do not loop.
    for (INDEX i = 0; i < ct && list.IsChannelInList(&sc); i++) {
      sfxApplyChanges();
      sc.Update(1.0f);
    }
  }
};

// Numbers the samples from 1, so Counter(3) gives 1, 2, 3. Zero never occurs for the counts used
// here, which lets a test tell silence from data and read a sample's position from its value.
std::string Counter(SLONG ct) {
  std::vector<SWORD> asw(static_cast<size_t>(ct));
  for (SLONG i = 0; i < ct; i++) asw[size_t(i)] = SWORD(i + 1);
  return wavSampleBytes(asw);
}

// One header and what the reader must make of it. The expected format is compared only when the
// header is accepted.
struct CHeaderCase {
  const char* hc_strName;
  CWaveSpec hc_ws;
  const char* hc_strError;  // null: accepted
  SfxFormat hc_eFormat;
};

CWaveSpec Spec(UWORD uwTag, UWORD uwChannels, UWORD uwBits,
               const std::string& strData = std::string(400, 'x')) {
  // Fields not set here keep the defaults of CWaveSpec, so a case changes just the one it is
  // about. The default 400 data bytes make 200 mono or 100 stereo frames of 16 bits.
  CWaveSpec ws;
  ws.ws_uwTag = uwTag;
  ws.ws_uwChannels = uwChannels;
  ws.ws_uwBits = uwBits;
  ws.ws_strData = strData;
  return ws;
}

TEST_F(Wave, HeadersAsWritersLeaveThem) {
  std::vector<CHeaderCase> ahc;
  {
    CWaveSpec ws = Spec(1, 1, 16);
    // Two bytes more than the 16 that the fields take. The reader has to go on from the stated
    // size, or it would look for the next chunk inside this one.
    ws.ws_ulFormatSize = 18;
    ws.ws_strBeforeData = wavChunk("fact", std::string(7, 'f'));  // any size, padded
    ahc.push_back({"18-byte format and a fact chunk", ws, nullptr, SFX_PCM});
  }
  {
    CWaveSpec ws = Spec(1, 2, 16);
    // Thirteen bytes and the pad byte take up 14. A reader that skipped only 13 would look for the
    // next chunk name one byte early.
    ws.ws_strBeforeData = wavChunk("LIST", std::string(13, 'i'), true);  // odd, with its pad byte
    ahc.push_back({"odd LIST chunk with the pad byte", ws, nullptr, SFX_PCM});
  }
  // A stereo block is 72 bytes, 36 for each channel, so 144 bytes are two whole blocks.
  ahc.push_back({"stereo ADPCM", Spec(105, 2, 4, std::string(144, 'a')), nullptr, SFX_ADPCM64});
  ahc.push_back({"mono PCM", Spec(1, 1, 16), nullptr, SFX_PCM});
  // No samples at all is still a valid file: the size comes back as 0 and the offset equals the
  // file's length.
  ahc.push_back({"empty data", Spec(1, 1, 16, ""), nullptr, SFX_PCM});
  ahc.push_back({"PCM with 4 bits", Spec(1, 1, 4), "Unsupported number of bits.", SFX_NONE});
  ahc.push_back({"ADPCM with 16 bits", Spec(105, 2, 16), "Unsupported number of bits.", SFX_NONE});
  ahc.push_back({"8-bit PCM", Spec(1, 1, 8), "Unsupported number of bits.", SFX_NONE});
  ahc.push_back({"3 channels, 16 bits", Spec(1, 3, 16), "Not in mono or stereo.", SFX_NONE});
  ahc.push_back({"3 channels, 4 bits", Spec(105, 3, 4), "Not in mono or stereo.", SFX_NONE});
  ahc.push_back({"no channels", Spec(1, 0, 16), "Not in mono or stereo.", SFX_NONE});
  ahc.push_back({"float samples", Spec(3, 1, 32), "Unsupported wave format.", SFX_NONE});
  {
    CWaveSpec ws = Spec(1, 1, 16);
    ws.ws_ulFormatSize = 14;
    ahc.push_back({"format chunk of 14 bytes", ws, "Format chunk is shorter than 16 bytes.", SFX_NONE});
  }
  {
    CWaveSpec ws = Spec(1, 1, 16);
    ws.ws_ulFrequency = 0;
    ahc.push_back({"rate 0", ws, "Unsupported sample rate.", SFX_NONE});
  }
  // Rates up to the highest that recordings use play; above it (up to rates whose byte rate
  // overflows 32 bits) they are refused.
  for (const ULONG ulFrequency : {192001u, 1073741824u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    // A frame is four bytes here, so 1073741824 frames per second make 2 to the power of 32 bytes
    // per second, which is 0 in 32 bits. A check on the byte rate alone could miss it.
    CWaveSpec ws = Spec(1, 2, 16);
    ws.ws_ulFrequency = ulFrequency;
    ahc.push_back({"a rate above 192 kHz", ws, "Unsupported sample rate.", SFX_NONE});
  }
  for (const ULONG ulFrequency : {1u, 8000u, 48000u, 96000u, 192000u}) {
    CWaveSpec ws = Spec(1, 2, 16);
    // 192000 is the last rate accepted and 192001, in the loop before, the first refused, so the
    // two loops fix the limit from both sides.
    ws.ws_ulFrequency = ulFrequency;
    ahc.push_back({"a rate up to 192 kHz", ws, nullptr, SFX_PCM});
  }
  {
    CWaveSpec ws = Spec(1, 1, 16);
    // Only 400 bytes follow the header, so this is the smallest size that must be refused.
    ws.ws_sqDataSize = 401;
    ahc.push_back({"data one byte past the end", ws, "Samples data size exceeds file size.", SFX_NONE});
  }
  {
    CWaveSpec ws = Spec(1, 1, 16);
    // Taken as a signed 32-bit number this is -16, which a signed comparison with the bytes left
    // in the file would let through.
    ws.ws_sqDataSize = 0xFFFFFFF0;
    ahc.push_back({"data size near 4 GiB", ws, "Samples data size exceeds file size.", SFX_NONE});
  }
  {
    CWaveSpec ws = Spec(1, 1, 16);
    // A chunk header without a body. The size is 15 below the largest signed 32-bit number, and
    // the position after the 12-byte RIFF header is already larger than that, so adding the two in
    // 32 bits would overflow.
    ws.ws_strBeforeData = "JUNK" + wavLong(0x7FFFFFF0);
    ahc.push_back({"chunk past the end", ws, "Unexpected end of file.", SFX_NONE});
  }
  for (const CHeaderCase& hc : ahc) {
    SCOPED_TRACE(hc.hc_strName);
    // Each case overwrites the same file, which is why the trace above has to name the case.
    const std::string strFile = File("case.wav", wavMakeFile(hc.hc_ws));
    CStream strm;
    strm.OpenFile_t(strFile.c_str(), "r");
    // No data size can be -5, so the empty-data case, which expects 0, also shows that the reader
    // wrote the result.
    SLONG slSize = -5, slFrequency = 0, ctChannels = 0;
    SfxFormat eFormat = SFX_NONE;
    try {
      const SLONG slOffset = sndIsWAV_t(strm, slSize, slFrequency, ctChannels, eFormat);
      EXPECT_EQ(hc.hc_strError, nullptr) << "accepted";
      EXPECT_EQ(eFormat, hc.hc_eFormat);
      EXPECT_EQ(ctChannels, hc.hc_ws.ws_uwChannels);
      EXPECT_EQ(slFrequency, SLONG(hc.hc_ws.ws_ulFrequency));
      EXPECT_EQ(slSize, SLONG(hc.hc_ws.ws_strData.size()));
      // The offset is where the data starts: the file's last bytes.
      EXPECT_EQ(slOffset, strm.GetSize_t() - SLONG(hc.hc_ws.ws_strData.size()));
    } catch (const CFileException& ex) {
      // This has to be an ASSERT: the next line gives the expected text to strstr, which must not
      // get a null pointer.
      ASSERT_NE(hc.hc_strError, nullptr) << ex.GetDescription();
      EXPECT_NE(strstr(ex.GetDescription(), hc.hc_strError), nullptr) << ex.GetDescription();
      EXPECT_NE(strstr(ex.GetFileName(), "case.wav"), nullptr);
    }
  }
}

TEST_F(Wave, StaticSoundUploadsItsSamplesAndReportsItsRow) {
  const std::vector<SWORD> asw = wavTone(440, 0.5, 8000, 2, 22050);
  const std::string strFile = File("tone.wav", wavPCMFile(asw, 2, 22050));
  CStaticSound ss;
  ss.AddRef();  // held on the stack: a channel's reference must never free it
  ss.Create_t(strFile.c_str());
  // Outside a load the upload runs at once: the block is handed over and freed.
  EXPECT_EQ(ss.ss_pubData, nullptr);
  ASSERT_GT(ss.ss_hBuffer, 0);
  EXPECT_FLOAT_EQ(ss.bs_tmLength, 0.5f);
  // asw counts the samples of both channels: 0.5 s at 22,050 Hz is 11,025 frames, 22,050 samples,
  // 44,100 bytes.
  EXPECT_EQ(ss.bs_slDataSize, SLONG(asw.size() * 2));
  SLONG slSize, slFrequency, ctChannels;
  EXPECT_EQ(sfxGetSoundParams(ss.ss_hBuffer, slSize, slFrequency, ctChannels), SFX_PCM);
  EXPECT_EQ(slFrequency, 22050);
  EXPECT_EQ(ctChannels, 2);
  // Nothing is played in this test, so the count is set by hand to show up in the last column.
  ss.bs_ctPlayed = 3;
  const CStockDumpInfo sdi = ss.GetSimpleInfoCSV();
  EXPECT_STREQ(sdi.sdi_strDumpFile.c_str(), "SoundRelated.csv");
  EXPECT_STREQ(sdi.sdi_strHeader.c_str(), "Size [KB], Freq [KHz], Bitrate [Kbps], Channels,   Played");
  // 44,100 bytes over 1,024 are 43.07 KB. The bit rate is 22,050 x 2 channels x 16 bits = 705,600,
  // shown as 706 Kbps.
  EXPECT_STREQ(sdi.sdi_strRow.c_str(), "    43.07,      22.05,            706,   stereo,       3");

  // A damaged file leaves the sound empty, without block or buffer.
  const std::string strBad = File("bad.wav", wavMakeFile(Spec(1, 3, 16)));
  // The sound still holds the good file's buffer at this point, so the checks below also show that
  // a failed create does not keep the old one.
  EXPECT_THROW(ss.Create_t(strBad.c_str()), CFileException);
  EXPECT_EQ(ss.ss_hBuffer, 0);
  EXPECT_EQ(ss.ss_pubData, nullptr);
  EXPECT_EQ(ss.bs_eFormat, SFX_NONE);
}

TEST_F(Wave, BorrowedBufferOutlivesTheSound) {
  std::vector<SWORD> asw(1000, 5);
  const SLONG h = sfxCreateSoundBuffer(asw.data(), 2000, 11025, 1, SFX_PCM);
  ASSERT_GT(h, 0);
  {
    CStaticSound ss;
    ss.AddRef();  // held on the stack: a channel's reference must never free it
    // Takes the parameters from a buffer made elsewhere and marks it as acquired. The inner scope
    // destroys the sound, and the query after it shows that the buffer was left alone.
    ss.Create(h);
    EXPECT_TRUE(ss.ss_bAcquired);
    EXPECT_EQ(ss.bs_slDataSize, 2000);
    EXPECT_EQ(ss.bs_iFrequency, 11025);
    EXPECT_EQ(ss.bs_eFormat, SFX_PCM);
    // The length is not worked out for a borrowed buffer, though 1,000 samples at 11,025 Hz would
    // last about 0.09 s.
    EXPECT_EQ(ss.bs_tmLength, 0.0f);
  }
  SLONG slSize, slFrequency, ctChannels;
  EXPECT_EQ(sfxGetSoundParams(h, slSize, slFrequency, ctChannels), SFX_PCM);
  EXPECT_EQ(slSize, 2000);
}

TEST_F(Wave, SoundFromAFileIsReadAgainAfterABackEndChange) {
  const std::string strFile = File("tone.wav", wavPCMFile(wavTone(440, 0.1, 8000), 1));
  CStaticSound ss;
  ss.AddRef();  // held on the stack: a channel's reference must never free it
  ss.Create_t(strFile.c_str());
  const SLONG hOld = ss.ss_hBuffer;
  sfuChangeAPI_t(SFX_API_OAL, 44100);  // the tables are emptied
  std::vector<SWORD> asw(10, 1);
  const SLONG hOther = sfxCreateSoundBuffer(asw.data(), 20, 44100, 1, SFX_PCM);
  // A precondition of the test, not a result: only if the id is handed out again could the sound
  // mistake a foreign buffer for its own.
  ASSERT_EQ(hOther, hOld);  // the old id now names another sound's samples
  CSoundChannel sc;
  sc.Initialize(&list);
  // Play has to notice that the sound's buffer belongs to the former back-end state, read the file
  // again and bind the new buffer.
  sc.Play(&ss, 0);
  ASSERT_GE(sc.sc_iSource, 0);
  EXPECT_NE(ss.ss_hBuffer, hOther);
  EXPECT_EQ(sfxGetBoundBuffer(sc.sc_iSource), ss.ss_hBuffer);
  // The length tells the two apart: the tone lasts 0.1 s, the other sound's 10 samples at 44,100
  // Hz about 0.0002 s.
  EXPECT_NEAR(sfxGetSoundLength(ss.ss_hBuffer), 0.1f, 1e-4f);
  sc.Stop();
}

TEST_F(Wave, StreamedLengthsCountWhatPlays) {
  // Stereo PCM whose data is four bytes per frame for one second.
  CWaveSpec ws = Spec(1, 2, 16, std::string(4 * 44100, '\0'));
  CWAVStreamingSound ws1;
  ws1.Create_t(File("a.wav", wavMakeFile(ws)).c_str());
  EXPECT_EQ(ws1.bs_tmLength, 1.0f);
  // A streamed sound holds no whole block of samples, so the base size stays at -1 and the size in
  // the file is kept in sm_slDataSize.
  EXPECT_EQ(ws1.bs_slDataSize, -1);
  EXPECT_EQ(ws1.sm_slDataSize, 4 * 44100);
  // ADPCM: 36 bytes per 64 samples and channel, here 689 blocks of mono = 44096 samples.
  CWAVStreamingSound ws2;
  // The 10 bytes after the last block make no whole block and add nothing to the length: 689 x 64
  // = 44,096 samples, just under a second.
  ws2.Create_t(File("b.wav", wavMakeFile(Spec(105, 1, 4, std::string(689 * 36 + 10, '\0')))).c_str());
  EXPECT_NEAR(ws2.bs_tmLength, 44096.0 / 44100.0, 1e-6);
  const CStockDumpInfo sdi = ws2.GetSimpleInfoCSV();
  // The -1 for the unknown size carries through to the row, where the bit rate is -1 as well.
  EXPECT_STREQ(sdi.sdi_strRow.c_str(), "       -1,      44.10,             -1,     mono,       0");
  // A failed create leaves the name empty, so feeders stay unbound.
  CWAVStreamingSound ws3;
  EXPECT_THROW(ws3.Create_t(File("c.wav", "RIFF").c_str()), CFileException);
  EXPECT_STREQ(ws3.sm_strFileName.c_str(), "");
  CSoundFeeder* pf = ws3.CreateFeeder();
  // CreateFeeder returns an object even for a sound without a file, so the caller must look at the
  // binding and still delete the feeder.
  EXPECT_EQ(static_cast<CWAVSoundFeeder*>(pf)->strf_psSound, nullptr);
  delete pf;
}

TEST_F(Wave, LoopingStreamShorterThanAPacketWrapsWithoutGap) {
  struct CCase {
    SLONG c_ctSamples;
    ULONG c_ulFlags;
  } const acs[] = {{100, SCF_LOOPING}, {700, SCF_LOOPING}, {600, 0}};
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.c_ctSamples);
    // The recorder gathers packets across cases, so without this Samples() would begin with the
    // previous case's data.
    _sfx_rec.rec_aaubPackets.clear();
    CWAVStreamingSound ws;
    ws.AddRef();  // held on the stack: a channel's reference must never free it
    ws.Create_t(File("loop.wav", wavMakeFile(Spec(1, 1, 16, Counter(c.c_ctSamples)))).c_str());
    CSoundChannel sc;
    sc.Initialize(&list);
    sc.Play(&ws, c.c_ulFlags);
    ASSERT_GE(sc.sc_iSource, 0);
    PlayFrames(sc, 10);
    const std::vector<SWORD> asw = Samples();
    if (c.c_ulFlags & SCF_LOOPING) {
      ASSERT_GE(asw.size(), 4u * 512u);
      // With 100 samples a packet of 512 holds five rounds and 12 samples more, so the second
      // packet must begin with 13: 1 + 512 % 100. Any gap or restart at a packet's edge breaks the
      // count.
      for (size_t i = 0; i < asw.size(); i++) ASSERT_EQ(asw[i], SWORD(1 + i % size_t(c.c_ctSamples))) << i;
      EXPECT_TRUE(sc.IsPlaying());
    } else {
      // Data, the rest of its packet silent, then N - 1 silent packets, and the end.
      ASSERT_EQ(asw.size(), 5u * 512u);
      for (size_t i = 0; i < asw.size(); i++) ASSERT_EQ(asw[i], i < 600 ? SWORD(i + 1) : 0) << i;
      EXPECT_FALSE(list.IsChannelInList(&sc));
    }
    sc.Stop();
  }
}

TEST_F(Wave, ADPCMDecodesNearItsSource) {
  const std::vector<SWORD> asw = wavTone(440, 0.05, 12000, 2);
  const SLONG ctFrames = SLONG(asw.size() / 2);
  std::vector<UBYTE> aub(size_t(sfxADPCM64EncodedSize(ctFrames, 2)));
  sfxEncodeADPCM64(asw.data(), ctFrames, 2, aub.data());
  // Stereo blocks are 72 bytes and the encoder writes whole blocks only, so a source that does not
  // end on a 64-frame boundary decodes to a little more than went in.
  EXPECT_EQ(aub.size() % 72, 0u);
  std::vector<SWORD> aswOut(size_t(sfxADPCM64Frames(SLONG(aub.size()), 2)) * 2);
  ASSERT_GE(aswOut.size(), asw.size());
  EXPECT_EQ(sfxDecodeADPCM64(aub.data(), SLONG(aub.size()), 2, aswOut.data()), SLONG(aswOut.size() / 2));
  double dErr = 0;
  // Compares only as far as the source goes; what the last block holds beyond it is left out.
  for (size_t i = 0; i < asw.size(); i++) dErr += std::abs(double(asw[i]) - aswOut[i]);
  EXPECT_LT(dErr / double(asw.size()), 300.0);

  // Streamed through a channel, the same samples arrive decoded.
  CWaveSpec ws = Spec(105, 2, 4, std::string(aub.begin(), aub.end()));
  CWAVStreamingSound wss;
  wss.AddRef();  // held on the stack: a channel's reference must never free it
  wss.Create_t(File("adpcm.wav", wavMakeFile(ws)).c_str());
  CSoundChannel sc;
  sc.Initialize(&list);
  sc.Play(&wss, 0);
  PlayFrames(sc, 20);
  const std::vector<SWORD> aswStream = Samples();
  ASSERT_GE(aswStream.size(), aswOut.size());
  // The coding loses detail, so the stream is held against the direct decoding, where every sample
  // must match, and not against the source tone.
  for (size_t i = 0; i < aswOut.size(); i++) ASSERT_EQ(aswStream[i], aswOut[i]) << i;
}

TEST_F(Wave, FileTypeLoadsStaticSoundsAndRefusesTheRest) {
  sndCreateWaveFileType();
  CWaveFileType wft;
  EXPECT_TRUE(wft.TestFileName("Sounds/Shot.WAV"));
  EXPECT_TRUE(wft.TestFileName("a.xwv"));
  EXPECT_FALSE(wft.TestFileName("a.mp3"));
  CStream strm;
  strm.OpenFile_t(File("ok.wav", wavPCMFile(wavTone(440, 0.01, 1000), 1)).c_str(), "r");
  EXPECT_TRUE(wft.TestStream(strm));
  // Load_t gets the stream that TestStream has just read from, so testing a stream must leave it
  // fit for loading.
  CResourceFile* prf = wft.Load_t(strm);
  ASSERT_NE(prf, nullptr);
  CResource* pres = prf->FindDefaultResource();
  ASSERT_NE(pres, nullptr);
  EXPECT_TRUE(mdIsDerivedFrom(pres->mdGetDataType(), CStaticSound::md_pdtDataType));
  EXPECT_TRUE(wft.CanSave(prf));
  EXPECT_THROW(wft.Save_t(prf), CFileException);
  prf->AddRef();
  prf->RemRef();

  CStream strmBad;
  strmBad.OpenFile_t(File("bad.wav", wavMakeFile(Spec(1, 1, 8))).c_str(), "r");
  try {
    wft.Load_t(strmBad);
    ADD_FAILURE() << "loaded";
  } catch (const CFileException& ex) {
    EXPECT_NE(strstr(ex.GetDescription(), "Unsupported number of bits."), nullptr);
  }
}

TEST_F(Wave, FinalizeRunsTheEncoderOnlyForPlatform2) {
  // A stand-in encoder on PATH: records its arguments, exits with the code in a file.
  const std::string strBin = sf.GetPath() + "/bin";
  ASSERT_EQ(mkdir(strBin.c_str(), 0755), 0);
  // The script finds its own folder from $0, so the calls and code files are reached whatever the
  // working directory is.
  ASSERT_TRUE(sf.Write(
      "bin/xbadpcmencode",
      "#!/bin/sh\necho \"$1|$2\" >> \"$(dirname \"$0\")/calls\"\nexit $(cat \"$(dirname \"$0\")/code\")\n"));
  ASSERT_EQ(chmod((strBin + "/xbadpcmencode").c_str(), 0755), 0);
  ASSERT_TRUE(sf.Write("bin/code", "3\n"));
  // Copied into a string because setenv may make the pointer from getenv invalid.
  const std::string strOldPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", (strBin + ":" + strOldPath).c_str(), 1);
  sndCreateWaveFileType();
  CWaveFileType wft;
  CResourceFile* prf = resObtainFile_t(File("src.wav", wavPCMFile(wavTone(440, 0.01, 1000), 1)).c_str());
  ASSERT_NE(prf, nullptr);
  prf->AddRef();
  const std::string strTarget = sf.GetSoftPath() + "/out/dst.wav";
  try {
    wft.Finalize_t(prf, EPlatform(2), strTarget.c_str());
    ADD_FAILURE() << "no error";
  } catch (const CException& ex) {
    EXPECT_STREQ(ex.GetDescription(), "Cannot compress wave, error code 3.");
  }
  ASSERT_TRUE(sf.Write("bin/code", "0\n"));
  EXPECT_NO_THROW(wft.Finalize_t(prf, EPlatform(2), strTarget.c_str()));
  const std::string strCalls = wavReadFile(strBin + "/calls");
  // Soft names went in, so this shows that the encoder gets full paths. It searches for the line
  // because the failed first run has written one too.
  EXPECT_NE(strCalls.find(sf.GetPath() + "/src.wav|" + sf.GetPath() + "/out/dst.wav\n"), std::string::npos)
      << strCalls;
  ASSERT_TRUE(sf.Write("bin/calls", ""));
  for (ULONG ulPlatform : {0u, 1u}) {
    try {
      // Errors are ignored here because the only question is whether the encoder was run, which
      // the empty calls file answers.
      wft.Finalize_t(prf, EPlatform(ulPlatform), (sf.GetSoftPath() + "/out/p.wav").c_str());
    } catch (const CException&) {
    }
  }
  EXPECT_EQ(wavReadFile(strBin + "/calls"), "");  // no program for other platforms
  setenv("PATH", strOldPath.c_str(), 1);
  prf->RemRef();
}

TEST_F(Wave, SampleUtilities) {
  std::vector<UWORD> auwSrc = {100, 200, 300, 400, 500, 600, 700, 800};
  std::vector<UWORD> auwDst(8, 9);
  // Three calls that must do nothing, each for one reason: equal rates, a format other than PCM,
  // no channels. The nines in the destination show any write.
  sndDownSample(auwSrc.data(), auwDst.data(), 16, 1, SFX_PCM, 22050, 22050);
  sndDownSample(auwSrc.data(), auwDst.data(), 16, 1, SFX_ADPCM64, 44100, 22050);
  sndDownSample(auwSrc.data(), auwDst.data(), 16, 0, SFX_PCM, 44100, 22050);
  EXPECT_EQ(auwDst, std::vector<UWORD>(8, 9));
  // Halving averages pairs, negative samples as negative.
  // (A destination sample is written when the source sample after its window arrives.)
  std::vector<UWORD> auwNeg = {UWORD(-100), UWORD(-300), 1000, 3000, 5, 5};
  // Twelve bytes are six samples. The pairs give (-100 - 300) / 2 = -200 and (1000 + 3000) / 2 =
  // 2000; the two fives are there so that the second result gets written.
  sndDownSample(auwNeg.data(), auwDst.data(), 12, 1, SFX_PCM, 44100, 22050);
  EXPECT_EQ(SWORD(auwDst[0]), -200);
  EXPECT_EQ(SWORD(auwDst[1]), 2000);
  EXPECT_FLOAT_EQ(sndCalcPitch(1.25f, 0), 1.25f);
}

}  // namespace
}  // namespace DrovaneEngine

namespace DrovaneEngine {
namespace {

TEST_F(Wave, EncoderToolWritesADPCMWaves) {
  const std::vector<SWORD> asw = wavTone(440, 0.25, 10000, 2, 22050);
  ASSERT_TRUE(wavWriteFile(sf.GetPath() + "/src.wav", wavPCMFile(asw, 2, 22050)));
  // The quotes keep a path with spaces as one argument for the shell.
  const std::string strCmd = std::string("'") + DROVANE_XBADPCMENCODE + "' '" + sf.GetPath() + "/src.wav' '" +
                             sf.GetPath() + "/dst.wav'";
  ASSERT_EQ(system(strCmd.c_str()), 0);
  CWAVStreamingSound ws;
  ws.AddRef();  // held on the stack: a channel's reference must never free it
  ws.Create_t((sf.GetSoftPath() + "/dst.wav").c_str());
  EXPECT_EQ(ws.bs_eFormat, SFX_ADPCM64);
  EXPECT_EQ(ws.bs_ctChannels, 2);
  EXPECT_EQ(ws.bs_iFrequency, 22050);
  // The tolerance is one block of 64 frames, about 0.003 s at this rate, since the length counts
  // whole blocks.
  EXPECT_NEAR(ws.bs_tmLength, 0.25, 64.0 / 22050);
  // A source that is no wave fails with its own exit code.
  ASSERT_TRUE(sf.Write("junk.wav", "not a wave"));
  const std::string strBad = std::string("'") + DROVANE_XBADPCMENCODE + "' '" + sf.GetPath() +
                             "/junk.wav' '" + sf.GetPath() + "/x.wav' 2>/dev/null";
  const int iStatus = system(strBad.c_str());
  // system returns a wait status, not the exit code, so the code may be taken out only after
  // WIFEXITED has held.
  EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 2);
}

}  // namespace
}  // namespace DrovaneEngine

namespace DrovaneEngine {
namespace {

TEST_F(Wave, ServiceListsSoundsAndMakesTheDefaultSound) {
  const INDEX ctBefore = rscGetBrowseInfoCount();
  _svc_Sound.svc_pfnStart();
  ASSERT_EQ(rscGetBrowseInfoCount(), ctBefore + 1);
  // The new entry is the last one, so the count from before the start is its index.
  const CResourceBrowseInfo rbi = rscGetBrowseInfo(ctBefore);
  EXPECT_STREQ(rbi.rbi_strClass.c_str(), "CBaseSound");
  EXPECT_STREQ(rbi.rbi_strPatterns.c_str(), "*.wav;*.mp3;*.ogg");
  // A quarter second of mono noise, uploaded at once.
  for (const char* strClass : {"CBaseSound", "CStaticSound"}) {
    SCOPED_TRACE(strClass);
    CResource* pres = rscCreateDefaultResource(strClass);
    ASSERT_NE(pres, nullptr);
    // Asking for the base class must also yield a static sound, since this cast is not checked at
    // run time.
    CStaticSound* ps = static_cast<CStaticSound*>(pres);
    EXPECT_GT(ps->ss_hBuffer, 0);
    EXPECT_EQ(ps->ss_pubData, nullptr);
    EXPECT_FLOAT_EQ(ps->bs_tmLength, 0.25f);
    // A quarter of 44,100 samples at two bytes each.
    EXPECT_EQ(ps->bs_slDataSize, 22050);
    pres->AddRef();
    pres->RemRef();
  }
  _svc_Sound.svc_pfnStop();
  EXPECT_EQ(rscGetBrowseInfoCount(), ctBefore);
  // The creators are removed by name here, apart from stopping the service, so that later tests do
  // not find them.
  rscUnregisterDefaultResourceCreator("CBaseSound");
  rscUnregisterDefaultResourceCreator("CStaticSound");
}

}  // namespace
}  // namespace DrovaneEngine
