// Hostile sound files: truncated headers, huge and negative sizes, chunks past the end, bad
// channel counts and tags, empty data, random bytes, and truncations and byte flips of valid
// wave and MP3 files. Each is refused with a message or plays what it holds, within bounded
// time and without a block larger than the file. Meant for the sanitizer build as well.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "media/MediaDeclarationUnits.h"
#include "media/SoundResource.h"
#include "tests/support/FuzzGuard.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SfxRecorder.h"
#include "tests/support/WaveBytes.h"

namespace DrovaneEngine {

void mdDeclareSfxAPI();

namespace {

struct CInput {
  std::string i_strName;
  std::string i_strBytes;
};

// A small deterministic generator, so a failing input can be made again.
struct CRandom {
  ULONG r_ul;
  explicit CRandom(ULONG ul) : r_ul(ul) {}
  ULONG Next() {
    r_ul = r_ul * 1664525u + 1013904223u;
    return r_ul >> 8;
  }
};

// Every truncation of the first bytes, then some further ones; byte flips; random files.
void AddVariants(std::vector<CInput>& ai, const std::string& strName, const std::string& strValid,
                 ULONG ulSeed) {
  for (size_t ct = 0; ct < strValid.size(); ct += ct < 80 ? 1 : 211) {
    ai.push_back({strName + " cut at " + std::to_string(ct), strValid.substr(0, ct)});
  }
  CRandom rnd(ulSeed);
  for (int i = 0; i < 60; i++) {
    std::string str = strValid;
    const int ctFlips = 1 + int(rnd.Next() % 4);
    for (int f = 0; f < ctFlips; f++) {
      // Mostly in the header, where a flip changes what the reader does.
      const size_t iAt = (rnd.Next() % 3 != 0 ? rnd.Next() % 64 : rnd.Next()) % str.size();
      str[iAt] = char(rnd.Next());
    }
    ai.push_back({strName + " flip " + std::to_string(i), str});
  }
  for (int i = 0; i < 10; i++) {
    std::string str(size_t(rnd.Next() % 3000), '\0');
    for (char& ch : str) ch = char(rnd.Next());
    ai.push_back({"random " + std::to_string(i), str});
  }
}

CWaveSpec Header(UWORD uwTag, UWORD uwChannels, UWORD uwBits) {
  CWaveSpec ws;
  ws.ws_uwTag = uwTag;
  ws.ws_uwChannels = uwChannels;
  ws.ws_uwBits = uwBits;
  ws.ws_strData = wavSampleBytes(wavTone(440, 0.01, 8000, uwChannels));
  return ws;
}

std::vector<CInput> HostileWaves() {
  std::vector<CInput> ai;
  auto Add = [&](const char* strName, CWaveSpec ws) { ai.push_back({strName, wavMakeFile(ws)}); };
  CWaveSpec ws = Header(1, 1, 16);
  for (ULONG ul : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x10000000u}) {
    ws.ws_sqDataSize = ul;
    Add("huge data size", ws);
  }
  ws = Header(1, 1, 16);
  for (ULONG ul : {0xFFFFFFFFu, 0x7FFFFFFFu, 17u}) {
    CWaveSpec w = ws;
    w.ws_strBeforeData = "LIST" + wavLong(ul) + "abc";
    Add("chunk past the end", w);
  }
  for (ULONG ul : {0u, 2u, 15u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    CWaveSpec w = ws;
    w.ws_ulFormatSize = ul;
    Add("format size", w);
  }
  Add("3 channels", Header(1, 3, 16));
  Add("65535 channels", Header(1, 65535, 16));
  Add("tag 0", Header(0, 1, 16));
  Add("tag 0xFFFF", Header(0xFFFF, 1, 16));
  Add("tag 105, 16 bits", Header(105, 1, 16));
  Add("tag 1, 4 bits", Header(1, 1, 4));
  ws = Header(1, 1, 16);
  ws.ws_strData = "";
  Add("empty data", ws);
  ws.ws_strData = "x";
  Add("one byte of data", ws);
  ws = Header(105, 2, 4);
  ws.ws_strData = std::string(71, '\x7F');  // less than one stereo block
  Add("part of an ADPCM block", ws);
  ws.ws_strData = std::string(72 * 3, '\xFF');  // damaged step indexes
  Add("ADPCM with bad step indexes", ws);
  ws = Header(1, 1, 16);
  ws.ws_ulFrequency = 0;
  Add("rate 0", ws);
  ws.ws_ulFrequency = 0xFFFFFFFF;
  Add("rate 2^32 - 1", ws);
  ws.ws_ulFrequency = 1;
  Add("rate 1", ws);
  ai.push_back({"no data chunk", wavMakeFile(Header(1, 1, 16)).substr(0, 36) + wavChunk("junk", "1234")});
  AddVariants(ai, "mono PCM", wavPCMFile(wavTone(440, 0.05, 10000), 1), 1);
  AddVariants(
      ai, "stereo PCM with LIST",
      [] {
        CWaveSpec w = Header(1, 2, 16);
        w.ws_strBeforeData = wavChunk("LIST", "INFOISFT\x05\x00\x00\x00lame", true);
        return wavMakeFile(w);
      }(),
      2);
  {
    const std::vector<SWORD> asw = wavTone(440, 0.05, 10000, 2);
    std::vector<UBYTE> aub(size_t(sfxADPCM64EncodedSize(SLONG(asw.size() / 2), 2)));
    sfxEncodeADPCM64(asw.data(), SLONG(asw.size() / 2), 2, aub.data());
    CWaveSpec w = Header(105, 2, 4);
    w.ws_strData.assign(aub.begin(), aub.end());
    AddVariants(ai, "stereo ADPCM", wavMakeFile(w), 3);
  }
  return ai;
}

class WaveHostileCorpus : public ::testing::Test {
 protected:
  CScratchFolder sf{"corpus"};
  Time tmClock{0};
  CSoundSyncList list;
  void SetUp() override {
    ASSERT_FALSE(sf.GetPath().empty());
    if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
    mdDeclareBaseSound();
    mdDeclareSoundUploadTask();
    mdDeclareMP3StreamingSound();
    InstallSfxRecorder();
    sfuChangeAPI_t(SFX_API_OAL, 44100);
    sfxSoundTimer(&tmClock);
    sfx_iStreamingPacketSize = 1;
    sfx_ctStreamingPackets = 2;
  }
  void TearDown() override {
    sfxShutdown();
    UninstallSfxRecorder();
    _sfx_rec.Clear();
    char ach[4096];
    if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
    corResetForTests();
  }
  // Plays the sound on a channel for a bounded number of frames.
  void Play(CBaseSound& bs) {
    CSoundChannel sc;
    sc.Initialize(&list);
    sc.Play(&bs, SCF_LOOPING);
    for (INDEX i = 0; i < 8; i++) {
      sfxApplyChanges();
      sc.Update(1.0f);
    }
    sc.Stop();
    _sfx_rec.rec_aaubPackets.clear();
    _sfx_rec.rec_astrLog.clear();
    _sfx_rec.rec_assUpdated.clear();
  }
};

TEST_F(WaveHostileCorpus, FilesAreRefusedOrPlayed) {
  CFuzzCrashReport fcr("hostile wave files");
  CFuzzWatchdog wd("hostile wave files", std::chrono::seconds(20));
  const std::vector<CInput> ai = HostileWaves();
  INDEX ctRefused = 0, ctPlayed = 0;
  for (const CInput& in : ai) {
    SCOPED_TRACE(in.i_strName);
    wd.Begin(in.i_strName);
    ASSERT_TRUE(sf.Write("in.wav", in.i_strBytes));
    const std::string strFile = sf.GetSoftPath() + "/in.wav";
    // The whole-file reader: a block no larger than the file.
    try {
      SLONG slSize = 0, slFrequency = 0, ctChannels = 0;
      SfxFormat eFormat = SFX_NONE;
      UBYTE* pub = sndLoadWAV_t(strFile.c_str(), slSize, slFrequency, ctChannels, eFormat);
      EXPECT_LE(SQUAD(memSize(pub)), SQUAD(in.i_strBytes.size()) + 64);
      EXPECT_LE(slSize, SLONG(in.i_strBytes.size()));
      memFree(pub);
    } catch (const CException& ex) {
      EXPECT_STRNE(ex.GetDescription(), "");
    }
    CStaticSound ss;
    ss.AddRef();  // held on the stack: a channel's reference must never free it
    try {
      ss.Create_t(strFile.c_str());
      Play(ss);
      ctPlayed++;
    } catch (const CException& ex) {
      EXPECT_STRNE(ex.GetDescription(), "");
      EXPECT_EQ(ss.ss_hBuffer, 0);
      ctRefused++;
    }
    CWAVStreamingSound ws;
    ws.AddRef();  // held on the stack: a channel's reference must never free it
    try {
      ws.Create_t(strFile.c_str());
      EXPECT_GE(ws.bs_tmLength, 0.0f);
      Play(ws);
    } catch (const CException& ex) {
      EXPECT_STRNE(ex.GetDescription(), "");
    }
    wd.End();
  }
  // The corpus holds both kinds.
  EXPECT_GT(ctRefused, 50);
  EXPECT_GT(ctPlayed, 50);
}

class MP3HostileCorpus : public WaveHostileCorpus {};

TEST_F(MP3HostileCorpus, FilesAreRefusedOrPlayed) {
  const std::string strLame = wavFindProgram("lame");
  ASSERT_FALSE(strLame.empty()) << "lame is not installed (Debian package lame; tools/setup.sh installs it)";
  ASSERT_TRUE(wavWriteFile(sf.GetPath() + "/tone.wav", wavPCMFile(wavTone(440, 0.1, 10000), 1)));
  ASSERT_EQ(
      system(("'" + strLame + "' --quiet '" + sf.GetPath() + "/tone.wav' '" + sf.GetPath() + "/tone.mp3'")
                 .c_str()),
      0);
  ASSERT_EQ(mkdir((sf.GetPath() + "/Bin").c_str(), 0755), 0);
  ASSERT_EQ(symlink(DROVANE_MP3_ADAPTER_MODULE, (sf.GetPath() + "/Bin/MP3Adapter.module").c_str()), 0);
  corSetApplicationRoot(sf.GetPath().c_str());
  std::vector<CInput> ai;
  AddVariants(ai, "MP3", wavReadFile(sf.GetPath() + "/tone.mp3"), 4);
  ai.push_back({"a wave file named .mp3", wavPCMFile(wavTone(440, 0.05, 10000), 1)});
  ai.push_back({"empty", ""});
  CFuzzCrashReport fcr("hostile MP3 files");
  CFuzzWatchdog wd("hostile MP3 files", std::chrono::seconds(20));
  for (const CInput& in : ai) {
    SCOPED_TRACE(in.i_strName);
    wd.Begin(in.i_strName);
    ASSERT_TRUE(sf.Write("in.mp3", in.i_strBytes));
    CMP3StreamingSound ms;
    ms.AddRef();  // held on the stack: a channel's reference must never free it
    try {
      ms.Create_t("in.mp3");
      ASSERT_TRUE(snd_bMP3Enabled);
      EXPECT_GT(ms.bs_iFrequency, 0);
      EXPECT_TRUE(ms.bs_ctChannels == 1 || ms.bs_ctChannels == 2);
      Play(ms);
    } catch (const CException& ex) {
      EXPECT_STRNE(ex.GetDescription(), "");
    }
    wd.End();
  }
}

}  // namespace
}  // namespace DrovaneEngine
