// Tones from wave and MP3 files played through channels to real output: openal-soft's wave
// writer (it runs in real time) and the software mixer's wave file, measured with sox.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Core/Application.h"
#include "Core/Reset.h"
#include "media/MediaDeclarationUnits.h"
#include "media/Sound.h"
#include "media/SoundResource.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaveBytes.h"

namespace DrovaneEngine {

void mdDeclareSfxAPI();

namespace {

constexpr double TONE_SECONDS = 0.5;
constexpr double AMPLITUDE = 12000;

enum ToneKind { TK_STATIC, TK_STREAM, TK_MP3 };

class OpenAL : public ::testing::Test {
 protected:
  CScratchFolder sf{"openal"};
  std::string strOut;
  Time tmClock{0};
  CSoundSyncList list;
  void SetUp() override {
    ASSERT_FALSE(sf.GetPath().empty());
    if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
    mdDeclareBaseSound();
    mdDeclareSoundUploadTask();
    mdDeclareMP3StreamingSound();
    ASSERT_EQ(mkdir((sf.GetPath() + "/Bin").c_str(), 0755), 0);
    for (const char* str :
         {DROVANE_SFX_OPENAL_MODULE, DROVANE_SFX_SOFTWARE_MODULE, DROVANE_MP3_ADAPTER_MODULE}) {
      const std::string strName = std::string(str).substr(std::string(str).rfind('/') + 1);
      ASSERT_EQ(symlink(str, (sf.GetPath() + "/Bin/" + strName).c_str()), 0) << str;
    }
    corSetApplicationRoot(sf.GetPath().c_str());
    // openal-soft's wave writer, chosen by a configuration file of the test's own.
    strOut = sf.GetPath() + "/out.wav";
    ASSERT_TRUE(sf.Write("alsoft.conf",
                         "drivers = wave\nsample-type = int16\nchannels = stereo\n"
                         "frequency = 44100\nhrtf = false\nresampler = linear\n[wave]\nfile = " +
                             strOut + "\n"));
    setenv("ALSOFT_CONF", (sf.GetPath() + "/alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    snd_fEffectsVolume = 1.0f;
    sfx_fMasterVolume = 1.0f;
    // The tone as a wave file and as an MP3 made by lame.
    ASSERT_TRUE(
        wavWriteFile(sf.GetPath() + "/tone.wav", wavPCMFile(wavTone(440, TONE_SECONDS, AMPLITUDE), 1)));
    const std::string strLame = wavFindProgram("lame");
    ASSERT_FALSE(strLame.empty())
        << "lame is not installed (Debian package lame; tools/setup.sh installs it)";
    ASSERT_EQ(system(("'" + strLame + "' --quiet -b 192 '" + sf.GetPath() + "/tone.wav' '" + sf.GetPath() +
                      "/tone.mp3'")
                         .c_str()),
              0);
    ASSERT_FALSE(wavFindProgram("sox").empty()) << "sox is not installed (Debian package sox)";
  }
  void TearDown() override {
    sfxShutdown();
    unsetenv("ALSOFT_CONF");
    unsetenv("ALSOFT_DRIVERS");
    char ach[4096];
    if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
    corResetForTests();
  }
  // Plays the tone on a channel until it ends (real time for OpenAL, fixed frames for the
  // mixer), shuts the back-end down and measures the output's middle part.
  CSoxStat Play(SfxAPI eAPI, ToneKind eKind) {
    if (eAPI == SFX_API_SWM) {
      swm_strWaveFile = "out.wav";
      swm_fFixedFrameTime = 0.02f;
    }
    sfuChangeAPI_t(eAPI, 44100);
    sfxSoundTimer(&list.ssl_tmListTime);
    CStaticSound ss;
    CWAVStreamingSound ws;
    CMP3StreamingSound ms;
    // Held on the stack: a channel's reference must never free them.
    ss.AddRef();
    ws.AddRef();
    ms.AddRef();
    CBaseSound* pbs = &ss;
    if (eKind == TK_STATIC) {
      ss.Create_t("tone.wav");
    } else if (eKind == TK_STREAM) {
      ws.Create_t("tone.wav");
      pbs = &ws;
    } else {
      ms.Create_t("tone.mp3");
      pbs = &ms;
    }
    CSoundChannel sc;
    sc.Initialize(&list);
    sc.Play(pbs, 0);
    const auto tpStart = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < 200; i++) {
      list.ssl_tmListTime += Time::FromSecondsD(0.02);
      sc.Update(1.0f);
      sfxApplyChanges();
      if (!sc.IsPlaying() && !list.IsChannelInList(&sc)) break;
      if (eAPI == SFX_API_OAL)
        std::this_thread::sleep_until(tpStart + std::chrono::milliseconds(20 * (i + 1)));
    }
    if (eAPI == SFX_API_OAL) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sc.Stop();
    sfxShutdown();
    swm_strWaveFile = "";
    swm_fFixedFrameTime = 0;
    // Past the start (the MP3 decoder's delay, the device's first period) and before the end.
    return wavSoxStat(strOut, "0.15 0.25");
  }
};

TEST_F(OpenAL, TonesFromFilesComeOutOfBothBackEnds) {
  struct CCase {
    const char* c_strName;
    SfxAPI c_eAPI;
    ToneKind c_eKind;
  } const acs[] = {
      {"OpenAL, static", SFX_API_OAL, TK_STATIC},  {"OpenAL, streamed", SFX_API_OAL, TK_STREAM},
      {"OpenAL, MP3", SFX_API_OAL, TK_MP3},        {"mixer, static", SFX_API_SWM, TK_STATIC},
      {"mixer, streamed", SFX_API_SWM, TK_STREAM}, {"mixer, MP3", SFX_API_SWM, TK_MP3},
  };
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.c_strName);
    const CSoxStat st = Play(c.c_eAPI, c.c_eKind);
    ASSERT_TRUE(st.ss_bOK) << st.ss_strOutput;
    EXPECT_NEAR(st.ss_dFrequency, 440.0, 5.0) << st.ss_strOutput;
    // A centred mono voice reaches both sides at the same level: the tone's own RMS (as a
    // fraction of full scale) times the pan gain of each back-end. openal-soft's stereo output
    // gives a mono source straight ahead -4.5 dB on each side; the mixer gives it full level.
    const double dPan = c.c_eAPI == SFX_API_OAL ? std::pow(10.0, -4.5 / 20.0) : 1.0;
    const double dExpected = AMPLITUDE / std::sqrt(2.0) / 32768.0 * dPan;
    EXPECT_NEAR(st.ss_dRMS, dExpected, dExpected * 0.1) << st.ss_strOutput;
  }
}

}  // namespace
}  // namespace DrovaneEngine

namespace DrovaneEngine {
namespace {

TEST_F(OpenAL, StartsOnTheDeviceWithVoicesAndEnvironments) {
  sfuChangeAPI_t(SFX_API_OAL, 22050);
  EXPECT_EQ(sfx_eCurrentAPI, SFX_API_OAL);
  EXPECT_EQ(_sfx_iMixingFreq, 22050);
  ASSERT_GE(sfx_ctAdapters, 1);
  ASSERT_GE(sfx_iCurrentAdapter, 0);
  EXPECT_STREQ(sfx_astrAdapters[sfx_iCurrentAdapter].c_str(), "Wave File Writer");
  EXPECT_GT(_sfx_ctMixerVoices, 0);
  EXPECT_NE(sfx_ulFlags & 1, 0u);  // openal-soft has EFX
  sfxSoundTimer(&tmClock);
  // ADPCM and empty buffers are made; a third channel is refused.
  const std::vector<SWORD> asw = wavTone(440, 0.1, 8000);
  std::vector<UBYTE> aub(size_t(sfxADPCM64EncodedSize(SLONG(asw.size()), 1)));
  sfxEncodeADPCM64(asw.data(), SLONG(asw.size()), 1, aub.data());
  const SLONG idADPCM = sfxCreateSoundBuffer(aub.data(), SLONG(aub.size()), 44100, 1, SFX_ADPCM64);
  EXPECT_GT(idADPCM, 0);
  EXPECT_GT(sfxCreateSoundBuffer(nullptr, 0, 44100, 2, SFX_PCM), 0);
  EXPECT_EQ(_sfxCreateStaticBuffer(asw.data(), 200, 44100, 3, SFX_PCM), 0u);
  // A looping voice plays, pauses, resumes and stops; every change flag is cleared once applied.
  const SLONG i = sfxPlayBuffer(idADPCM, SSF_LOOPING | SSF_3D, -1);
  sfxSourceVolume(i, 1.0f, FALSE);
  sfxSourceRange(i, 1, 10, 0.5f, 90, 180);
  sfxSourceLocation(i, {Quaternion4f::Identity(), {2, 0, -2}}, {0, 0, 0});
  sfxAddEnvironmentFX(SFX_ENV_CAVE, 1.0f);
  sfxApplyChanges();
  SoundSource& ss = _sfx_assSoundSources[i];
  ASSERT_NE(ss.ssr_ulHandle, 0u);
  EXPECT_EQ(ss.ssr_ulFlags & SSF_NEWVOICE, 0u);
  EXPECT_TRUE(sfxIsPlaying(i));
  EXPECT_EQ(_sfx_eEnvType, SFX_ENV_CAVE);
  sfxPauseSound(i);
  sfxApplyChanges();
  EXPECT_TRUE(sfxIsPaused(i));
  sfxResumeSound(i);
  sfxApplyChanges();
  EXPECT_TRUE(sfxIsPlaying(i));
  EXPECT_EQ(ss.ssr_ulFlags & SSF_NEWVOICE, 0u);
  sfxStopSound(i);
  sfxApplyChanges();
  EXPECT_FALSE(sfxIsPlaying(i));
}

}  // namespace
}  // namespace DrovaneEngine
