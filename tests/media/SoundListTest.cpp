// The per-world sound list over the recording back-end: ducking under speech, environment
// boxes, reinitialisation after a read, suspension, and the frame's listeners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "media/SoundAspects.h"
#include "tests/support/SfxRecorder.h"

namespace DrovaneEngine {
namespace {

class SoundList : public ::testing::Test {
 protected:
  CSoundSyncList list;
  CStaticSound sound;
  Time tmNow{0};
  void SetUp() override {
    sound.AddRef();  // held by the fixture: a channel's reference must never free it
    InstallSfxRecorder();
    sfuChangeAPI_t(SFX_API_OAL, 44100);
    std::vector<SWORD> asw(44100, 1000);
    sound.SetSamples(asw.data(), SLONG(asw.size()), 44100, 1);
    sfx_ulFlags |= 2;  // environments enabled, so the chosen preset shows in _sfx_eEnvType
  }
  void TearDown() override {
    sound.ss_hBuffer = 0;
    sfxShutdown();
    UninstallSfxRecorder();
    _sfx_rec.Clear();
    corResetForTests();
  }
  void Start(CSoundChannel& sc, ULONG ulFlags, FLOAT fVolume = 1.0f) {
    sc.Initialize(&list);
    sc.SetVolume(fVolume);
    sc.Play(&sound, ulFlags);
  }
  void Frame() {
    tmNow += Time::FromSecondsD(0.02);
    list.UpdateList(tmNow);
  }
  void Listen(const Vector3f& v) { list.AddSoundListener(1, 0, {Quaternion4f::Identity(), v}, {0, 0, 0}); }
  static FLOAT Volume(const CSoundChannel& sc) { return _sfx_assSoundSources[sc.sc_iSource].ssr_fVolume; }
};

TEST_F(SoundList, LoudSpeechDucksTheOthers) {
  sfx_fAttenuationByVoice = 0.5f;
  snd_fEffectsVolume = 1.0f;
  const struct {
    FLOAT fVoiceVolume;
    FLOAT fOther;
  } acase[] = {{0.1f, 1.0f}, {0.11f, 0.5f}, {0.0f, 1.0f}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.fVoiceVolume);
    CSoundChannel scVoice, scOther;
    Start(scOther, 0);
    Start(scVoice, SCF_VOICE, c.fVoiceVolume);
    Frame();
    Frame();
    EXPECT_FLOAT_EQ(Volume(scOther), c.fOther);
    EXPECT_FLOAT_EQ(Volume(scVoice), c.fVoiceVolume);  // speech itself is never ducked
  }
}

TEST_F(SoundList, SmallestBoxAroundTheOnlyListenerGivesThePreset) {
  CSoundEnvironment seBig, seSmall, seTurned;
  seBig.SetType(SFX_ENV_HANGAR, {-100, -100, -100, 100, 100, 100});
  seSmall.SetType(SFX_ENV_BATHROOM, {-2, -2, -2, 2, 2, 2});
  // A thin box along the world's Z once turned: its own X runs along the world's -Z.
  seTurned.SetType(SFX_ENV_CAVE, {-10, -1, -1, 10, 1, 1});
  seTurned.SetRelPlacement({mthAxisAngleToQuaternion({0, 1, 0, float(M_PI / 2)}), {50, 0, 0}});
  // Registered largest first: the order of registration does not decide.
  list.AddSoundEnvironment(&seBig);
  list.AddSoundEnvironment(&seTurned);
  list.AddSoundEnvironment(&seSmall);
  const struct {
    Vector3f vListener;
    SfxEnvironment eEnv;
  } acase[] = {
      {{0, 0, 0}, SFX_ENV_BATHROOM},  // in both nested boxes
      {{2, 2, 2}, SFX_ENV_BATHROOM},  // on the small box's corner: inside
      {{2.01f, 0, 0}, SFX_ENV_HANGAR},
      {{50, 0, 8}, SFX_ENV_CAVE},    // inside the turned box only along the world's Z
      {{58, 0, 0}, SFX_ENV_HANGAR},  // its unturned extent would hold this point
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.vListener.x);
    _sfx_eEnvType = SFX_ENV_CITY;
    Listen(c.vListener);
    Frame();
    EXPECT_EQ(_sfx_eEnvType, c.eEnv);
  }
  EXPECT_EQ(list.ssl_aseEnvironments[0], &seSmall);  // sorted in place, smallest first
  list.RemoveSoundEnvironment(&seBig);
  list.RemoveSoundEnvironment(&seBig);  // a guard breach; nothing changes
  EXPECT_EQ(list.ssl_aseEnvironments.Count(), 2);
  list.RemoveSoundEnvironment(&seSmall);
  list.RemoveSoundEnvironment(&seTurned);
}

TEST_F(SoundList, WithoutABoxOrWithTwoListenersNoPresetIsAsked) {
  CSoundEnvironment se;
  se.SetType(SFX_ENV_BATHROOM, {-2, -2, -2, 2, 2, 2});
  // No box at all, a listener outside every box, two listeners, none: the environment the
  // back-end has stays (no padded cell forced on the world).
  _sfx_eEnvType = SFX_ENV_CITY;
  Listen({0, 0, 0});
  Frame();
  EXPECT_EQ(_sfx_eEnvType, SFX_ENV_CITY);
  list.AddSoundEnvironment(&se);
  const std::vector<std::vector<Vector3f>> aav = {{{10, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, {}};
  for (const std::vector<Vector3f>& av : aav) {
    for (const Vector3f& v : av) Listen(v);
    Frame();
    EXPECT_EQ(_sfx_eEnvType, SFX_ENV_CITY) << av.size();
    EXPECT_EQ(list.ssl_aslListeners.Count(), 0);  // cleared by the update
  }
  list.RemoveSoundEnvironment(&se);
}

TEST_F(SoundList, ReadBackListRestartsLoopingChannels) {
  // Channels as a read leaves them: a sound and flags, no feeder, in the list.
  CSoundChannel scLoop, scOnce;
  for (CSoundChannel* psc : {&scLoop, &scOnce}) {
    psc->Initialize(&list);
    psc->sc_pbsPlaying = &sound;
    list.AddSoundChannel(psc);
  }
  scLoop.sc_ulFlags = SCF_LOOPING;
  scOnce.sc_ulFlags = 0;
  list.mdPostRead(CMetaPointer());
  conBeginCapture();
  Frame();
  CStringArray astr = conEndCapture();
  BOOL bTrace = FALSE;
  for (INDEX i = 0; i < astr.Count(); i++)
    bTrace |= strstr(astr[i].c_str(), "2 sound channels reinitialized.") != nullptr;
  EXPECT_TRUE(bTrace);
  EXPECT_TRUE(scLoop.IsPlaying());
  EXPECT_EQ(scLoop.sc_ulFlags, SCF_LOOPING);
  EXPECT_EQ(scOnce.sc_pbsPlaying, nullptr);
  EXPECT_FALSE(list.ssl_bMustInitialize);
  // Only once.
  conBeginCapture();
  Frame();
  astr = conEndCapture();
  for (INDEX i = 0; i < astr.Count(); i++) EXPECT_EQ(strstr(astr[i].c_str(), "reinitialized"), nullptr);
  list.RemoveSoundChannel(&scOnce);
}

TEST_F(SoundList, CopiedListStartsSuspendedAndReinitialises) {
  list.ssl_bSuspended = FALSE;
  list.ssl_tmListTime = Time::FromSecondsD(5);
  list.mdPostCopy(CMetaPointer());
  EXPECT_TRUE(list.ssl_bSuspended);
  EXPECT_TRUE(list.ssl_bMustInitialize);
  EXPECT_EQ(list.ssl_tmListTime.value, 0);
}

TEST_F(SoundList, SuspendReleasesVoicesOnceAndTheUpdateRestoresThem) {
  CSoundChannel sc;
  Start(sc, SCF_LOOPING);
  EXPECT_TRUE(list.ssl_bSuspended);  // a new list
  Frame();
  EXPECT_FALSE(list.ssl_bSuspended);
  ASSERT_NE(_sfx_assSoundSources[sc.sc_iSource].ssr_ulHandle, 0u);
  const INDEX ctReleases = _sfx_rec.rec_ctReleases;
  list.SuspendList();
  list.SuspendList();
  EXPECT_EQ(_sfx_rec.rec_ctReleases, ctReleases + 1);
  EXPECT_TRUE(list.ssl_bSuspended);
  EXPECT_TRUE(sc.IsPlaying());  // runs on by the clock
  const INDEX ctCreates = _sfx_rec.rec_ctCreates;
  Frame();
  EXPECT_EQ(_sfx_rec.rec_ctCreates, ctCreates + 1);
}

TEST_F(SoundList, ChannelsStoppedByTheirUpdateLeaveTheListInOrder) {
  CSoundChannel asc[3];
  for (CSoundChannel& sc : asc) Start(sc, 0);
  Frame();
  asc[1].Stop();
  ASSERT_EQ(list.ssl_cscChannels.Count(), 2);
  EXPECT_EQ(list.ssl_cscChannels[0], &asc[0]);
  EXPECT_EQ(list.ssl_cscChannels[1], &asc[2]);
}

}  // namespace
}  // namespace DrovaneEngine
