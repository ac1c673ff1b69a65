// Seeded mutations of wave files as writers leave them (PCM mono and stereo, ADPCM, extra
// chunks): header fields set to extremes (rates and channel counts the mixer cannot play among
// them), bytes flipped, lost and added. Each file is read whole, made a static sound and a
// streamed one and played, or refused with a message; within a bound of time, never a block
// larger than the file, and the file on disk stays as it was. Meant for the sanitizer build too.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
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

class WaveFuzzTest : public ::testing::Test {
 protected:
  CScratchFolder sf{"wavefuzz"};
  Time tmClock{0};
  CSoundSyncList list;
  void SetUp() override {
    ASSERT_FALSE(sf.GetPath().empty());
    if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
    mdDeclareBaseSound();
    mdDeclareSoundUploadTask();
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
    corResetForTests();
  }
  void Play(CBaseSound& bs) {
    CSoundChannel sc;
    sc.Initialize(&list);
    sc.Play(&bs, SCF_LOOPING);
    for (INDEX i = 0; i < 2; i++) {
      sfxApplyChanges();
      sc.Update(1.0f);
    }
    sc.Stop();
    _sfx_rec.rec_aaubPackets.clear();
    _sfx_rec.rec_astrLog.clear();
    _sfx_rec.rec_assUpdated.clear();
  }
};

std::vector<std::string> Seeds() {
  std::vector<std::string> astr;
  astr.push_back(wavPCMFile(wavTone(440, 0.02, 8000), 1));
  astr.push_back(wavPCMFile(wavTone(220, 0.02, 8000, 2, 22050), 2, 22050));
  CWaveSpec ws;
  ws.ws_uwTag = 105;
  ws.ws_uwChannels = 2;
  ws.ws_uwBits = 4;
  ws.ws_strData = std::string(144 * 3, '\x35');
  astr.push_back(wavMakeFile(ws));
  CWaveSpec wsChunks;
  wsChunks.ws_ulFormatSize = 18;
  wsChunks.ws_strBeforeData = wavChunk("LIST", std::string(13, 'i')) + wavChunk("fact", "abcd");
  wsChunks.ws_strData = wavSampleBytes(wavTone(880, 0.01, 4000));
  astr.push_back(wavMakeFile(wsChunks));
  return astr;
}

// Header fields at their offsets in the seeds' format chunk: channels, rate, byte rate, bits.
void SetField(std::string& str, std::mt19937& rng) {
  static const ULONG aulValues[] = {0, 1, 2, 3, 192000, 192001, 1073741824u, 0x7FFFFFFFu, 0x80000000u,
                                    0xFFFFFFFFu};
  const ULONG ul = aulValues[rng() % (sizeof(aulValues) / sizeof(aulValues[0]))];
  const size_t aiOffsets[] = {22, 24, 28, 34, 40};
  const size_t iAt = aiOffsets[rng() % 5];
  const size_t ctBytes = iAt == 22 || iAt == 34 ? 2 : 4;
  for (size_t i = 0; i < ctBytes && iAt + i < str.size(); i++) str[iAt + i] = char(ul >> (8 * i));
}

TEST_F(WaveFuzzTest, SeededMutationsAreRefusedOrPlayedAndLeaveTheFile) {
  CFuzzCrashReport fcr("WaveFuzzTest");
  CFuzzWatchdog wd("WaveFuzzTest", std::chrono::seconds(20));
  std::mt19937 rng(20261228);
  const std::vector<std::string> astrSeeds = Seeds();
  const std::string strFile = sf.GetSoftPath() + "/in.wav";
  INDEX ctRefused = 0, ctPlayed = 0;
  for (INDEX iRun = 0; iRun < 2000; iRun++) {
    std::string str = astrSeeds[rng() % astrSeeds.size()];
    const INDEX ctEdits = 1 + INDEX(rng() % 4);
    for (INDEX e = 0; e < ctEdits && !str.empty(); e++) {
      const size_t i = rng() % str.size();
      switch (rng() % 5) {
        case 0:
          SetField(str, rng);
          break;
        case 1:
          str[i] = char(rng());
          break;
        case 2:
          str[i] = char(str[i] ^ (1 << (rng() % 8)));
          break;
        case 3:
          str.erase(i, 1 + rng() % 8);
          break;
        default:
          str.insert(i, std::string(1 + rng() % 8, char(rng())));
          break;
      }
    }
    wd.Begin("wave run " + std::to_string(iRun));
    ASSERT_TRUE(wavWriteFile(sf.GetPath() + "/in.wav", str));
    try {
      SLONG slSize = 0, slFrequency = 0, ctChannels = 0;
      SfxFormat eFormat = SFX_NONE;
      UBYTE* pub = sndLoadWAV_t(strFile.c_str(), slSize, slFrequency, ctChannels, eFormat);
      EXPECT_LE(SQUAD(memSize(pub)), SQUAD(str.size()) + 64);
      EXPECT_TRUE(slFrequency >= 1 && slFrequency <= 192000) << slFrequency;
      EXPECT_TRUE(ctChannels == 1 || ctChannels == 2) << ctChannels;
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
      ctRefused++;
    }
    CWAVStreamingSound wss;
    wss.AddRef();
    try {
      wss.Create_t(strFile.c_str());
      EXPECT_GE(wss.bs_tmLength, 0.0f);
      Play(wss);
    } catch (const CException& ex) {
      EXPECT_STRNE(ex.GetDescription(), "");
    }
    ASSERT_TRUE(wavReadFile(sf.GetPath() + "/in.wav") == str) << "run " << iRun << " changed its file";
    wd.End();
  }
  EXPECT_GT(ctRefused, 100);
  EXPECT_GT(ctPlayed, 100);
}

}  // namespace
}  // namespace DrovaneEngine
