// Sound channels over the recording back-end: ranges, the 3D blend over listeners, volumetric
// sounds, static sounds across a back-end change, and streams fed through a channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "media/SoundChannel.h"
#include "tests/support/SfxRecorder.h"

namespace DrovaneEngine {
namespace {

// A stream of a 16-bit counter (sample i holds i), so a gap or a repeat shows in the packets.
class CCounterSound;
class CCounterFeeder : public CStreamingSoundFeeder {
 public:
  explicit CCounterFeeder(CBaseSound* ps, SLONG ctSamples) : cf_ctSamples(ctSamples) { strf_psSound = ps; }
  void BindSound(CStreamingSound*) override {}
  BOOL FillPacket() override {
    SWORD* psw = reinterpret_cast<SWORD*>(strf_pubPacket);
    const SLONG ct = strf_slPacketSize / 2;
    for (SLONG i = 0; i < ct; i++) {
      if (cf_iNext == cf_ctSamples) {
        if (!strf_bLooping) {
          for (; i < ct; i++) psw[i] = 0;
          return FALSE;
        }
        cf_iNext = 0;
      }
      psw[i] = SWORD(1 + cf_iNext++);  // 1-based so silence (0) is told apart
    }
    return TRUE;
  }
  SLONG cf_ctSamples;
  SLONG cf_iNext = 0;
};

class CCounterSound : public CBaseSound {
 public:
  explicit CCounterSound(SLONG ctSamples) : cs_ctSamples(ctSamples) {
    bs_iFrequency = 22050;
    bs_ctChannels = 1;
  }
  CSoundFeeder* CreateFeeder() override { return new CCounterFeeder(this, cs_ctSamples); }
  SLONG cs_ctSamples;
};

class SoundChannel : public ::testing::Test {
 protected:
  Time tmClock{0};
  CSoundSyncList list;
  CStaticSound sound;
  void SetUp() override {
    sound.AddRef();  // held by the fixture: a channel's reference must never free it
    InstallSfxRecorder();
    sfuChangeAPI_t(SFX_API_OAL, 44100);
    sfxSoundTimer(&tmClock);
    std::vector<SWORD> asw(44100, 1000);
    sound.SetSamples(asw.data(), SLONG(asw.size()), 44100, 1);
    snd_fEffectsVolume = 0.8f;
  }
  void TearDown() override {
    sound.ss_hBuffer = 0;  // the tables go with the back-end
    sfxShutdown();
    UninstallSfxRecorder();
    _sfx_rec.Clear();
    corResetForTests();
  }
  // Plays the sound at the origin looking along -Z with the given range and starts its voice.
  void Start(CSoundChannel& sc, ULONG ulFlags, FLOAT fHot = 10, FLOAT fFall = 40) {
    sc.Initialize(&list);
    sc.SetRange(fHot, fFall, 1.0f, 360, 360);
    sc.SetLocation(QuatVect::Identity(), {0, 0, 0});
    sc.Play(&sound, ulFlags);
    sfxApplyChanges();
  }
  void Listen(FLOAT fVolume, const Vector3f& v) {
    list.AddSoundListener(fVolume, 0, {Quaternion4f::Identity(), v}, {0, 0, 0});
  }
  const SoundSource& Src(const CSoundChannel& sc) { return _sfx_assSoundSources[sc.sc_iSource]; }
};

TEST_F(SoundChannel, RangeIsClampedAsStored) {
  CSoundChannel sc;
  sc.SetRange(-1, 0.005f, 2, -10, 400);
  EXPECT_FLOAT_EQ(sc.sc_fHotSpot, 0);
  EXPECT_FLOAT_EQ(sc.sc_fFallOff, 0.01f);
  EXPECT_FLOAT_EQ(sc.sc_fConeVolume, 1);
  EXPECT_EQ(sc.sc_slInnerConeAngle, 0);
  EXPECT_EQ(sc.sc_slOuterConeAngle, 360);
  sc.SetRange(5, 2, -1, 200, 100);
  EXPECT_FLOAT_EQ(sc.sc_fFallOff, 5.01f);
  EXPECT_FLOAT_EQ(sc.sc_fConeVolume, 0);
  EXPECT_EQ(sc.sc_slOuterConeAngle, 200);
  EXPECT_FLOAT_EQ(sc.sc_qvPlacement.q.w, 0);  // not the identity until placed
}

TEST_F(SoundChannel, OneListenerBlendsByDistance) {
  struct Case {
    FLOAT fDist;
    FLOAT fVolume;
    Vector3f vPos;
  };
  // Listener on +X of the sound, so the sound is at -X relative to it.
  const Case acase[] = {
      {5, 0.8f, {-5, 0, 0}},           // inside the hot-spot
      {10, 0.8f, {-10, 0, 0}},         // on the hot-spot: full volume, true position
      {25, 0.8f * 0.5f, {-25, 0, 0}},  // half-way: linear fall
      {40, 0, {0, 0, 10000}},          // on the fall-off: weight 0, silent and far
      {50, 0, {0, 0, 10000}},          // beyond it
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.fDist);
    CSoundChannel sc;
    Start(sc, SCF_3D);
    Listen(1, {c.fDist, 0, 0});
    sc.Update(1.0f);
    EXPECT_NEAR(Src(sc).ssr_fVolume, c.fVolume, 1e-5);
    EXPECT_NEAR(Src(sc).ssr_qvPlacement.v.x, c.vPos.x, 1e-3);
    EXPECT_NEAR(Src(sc).ssr_qvPlacement.v.z, c.vPos.z, 1e-3);
    EXPECT_TRUE(Src(sc).ssr_ulFlags & SSF_NOATTENUATION);
    list.ssl_aslListeners.PopAll();
  }
}

TEST_F(SoundChannel, ListenerRotationGivesRelativePosition) {
  CSoundChannel sc;
  Start(sc, SCF_3D);
  // A listener turned 90 degrees about +Y looks along -X; a sound at the origin from (5, 0, 0)
  // is then straight ahead of it.
  list.AddSoundListener(1, 0, {mthAxisAngleToQuaternion({0, 1, 0, float(M_PI / 2)}), {5, 0, 0}}, {0, 0, 0});
  sc.Update(1.0f);
  EXPECT_NEAR(Src(sc).ssr_qvPlacement.v.x, 0, 1e-4);
  EXPECT_NEAR(std::fabs(Src(sc).ssr_qvPlacement.v.z), 5, 1e-4);
}

TEST_F(SoundChannel, TwoListenersMixByWeight) {
  CSoundChannel sc;
  Start(sc, SCF_3D);
  sc.SetVolume(0.5f);
  Listen(1.0f, {3, 0, 0});
  Listen(0.5f, {-3, 0, 0});
  sc.Update(1.0f);
  EXPECT_NEAR(Src(sc).ssr_fVolume, 0.375f * 0.8f, 1e-5);
  EXPECT_NEAR(Src(sc).ssr_qvPlacement.v.x, 0, 1e-5);  // -3 and +3 averaged
  // One listener in range, one beyond the fall-off: the far one does not count.
  list.ssl_aslListeners.PopAll();
  Listen(1.0f, {3, 0, 0});
  Listen(1.0f, {100, 0, 0});
  sc.Update(1.0f);
  EXPECT_NEAR(Src(sc).ssr_fVolume, 0.5f * 0.8f, 1e-5);
  EXPECT_NEAR(Src(sc).ssr_qvPlacement.v.x, -3, 1e-5);
}

TEST_F(SoundChannel, WithoutListenersOnly2DPlays) {
  CSoundChannel sc3, sc2;
  Start(sc3, SCF_3D);
  Start(sc2, 0);
  sc3.Update(1.0f);
  sc2.Update(0.5f);
  EXPECT_FLOAT_EQ(Src(sc3).ssr_fVolume, 0);
  EXPECT_FLOAT_EQ(Src(sc2).ssr_fVolume, 0.8f * 0.5f);  // ducked 2D channel
  // A voice channel ignores the ducking; music and movie channels use their category.
  snd_fMusicVolume = 0.4f;
  snd_fMovieVolume = 0.2f;
  const struct {
    ULONG ulFlags;
    FLOAT fVolume;
  } acase[] = {{SCF_VOICE, 0.8f}, {SCF_MUSIC, 0.4f * 0.5f}, {SCF_MUSIC | SCF_MOVIE, 0.2f * 0.5f}};
  for (const auto& c : acase) {
    CSoundChannel sc;
    Start(sc, c.ulFlags);
    sc.Update(0.5f);
    EXPECT_FLOAT_EQ(Src(sc).ssr_fVolume, c.fVolume) << c.ulFlags;
  }
}

TEST_F(SoundChannel, VolumetricSurroundsInsideAndTurnsTrueOverAThird) {
  CSoundChannel sc;
  Start(sc, SCF_3D | SCF_VOLUMETRIC);
  Listen(1, {0, 0, 0});  // at the centre
  sc.Update(1.0f);
  EXPECT_NEAR(Src(sc).ssr_qvPlacement.v.x, 0, 1e-5);
  EXPECT_NEAR(Src(sc).ssr_qvPlacement.v.z, -1, 1e-5);
  EXPECT_NEAR(Src(sc).ssr_fVolume, 0.8f, 1e-5);
  // One third of the way from hot-spot (10) to fall-off (40): the true direction and distance.
  list.ssl_aslListeners.PopAll();
  Listen(1, {20, 0, 0});
  sc.Update(1.0f);
  EXPECT_NEAR(Src(sc).ssr_qvPlacement.v.x, -20, 1e-3);
  EXPECT_NEAR(Src(sc).ssr_qvPlacement.v.z, 0, 1e-3);
  // Between the two: unit distance, turned part of the way from ahead towards -X.
  list.ssl_aslListeners.PopAll();
  Listen(1, {15, 0, 0});
  sc.Update(1.0f);
  const Vector3f p = Src(sc).ssr_qvPlacement.v;
  EXPECT_NEAR(Length(p), 1, 1e-4);
  EXPECT_NEAR(std::atan2(-p.x, -p.z), float(M_PI / 2) * 0.5f, 1e-3);  // blend 0.5 of 90 degrees
}

TEST_F(SoundChannel, ConesTurnWithTheSource) {
  CSoundChannel sc;
  sc.Initialize(&list);
  sc.SetRange(10, 40, 0.25f, 60, 120);
  // The sound faces +X (turned -90 degrees about +Y); the listener looks along -Z.
  sc.SetLocation({mthAxisAngleToQuaternion({0, 1, 0, float(-M_PI / 2)}), {0, 0, -5}}, {0, 0, 0});
  sc.Play(&sound, SCF_3D);
  sfxApplyChanges();
  Listen(1, {0, 0, 0});
  sc.Update(1.0f);
  const Matrix33f m = mthQuaternionToMatrix(Src(sc).ssr_qvPlacement.q);
  // The source's -Z axis (its front) points along the listener's +X.
  EXPECT_NEAR(-m.m02, 1, 1e-4);
  EXPECT_EQ(Src(sc).ssr_slInnerConeAngle, 60);
}

TEST_F(SoundChannel, PlayTwiceKeepsItsSourceAndStopLeavesTheList) {
  CSoundChannel sc;
  Start(sc, SCF_LOOPING);
  const SLONG i = sc.sc_iSource;
  ASSERT_GE(i, 0);
  EXPECT_TRUE(list.IsChannelInList(&sc));
  EXPECT_TRUE(sc.IsPlaying());
  EXPECT_EQ(sc.GetPlayingSound(), &sound);
  sc.SetPitch(2, 0);
  EXPECT_FLOAT_EQ(sc.GetPlayingLength(), 0.5f);
  sc.Play(&sound, SCF_LOOPING);
  EXPECT_EQ(sc.sc_iSource, i);
  EXPECT_EQ(list.ssl_cscChannels.Count(), 1);
  sc.Stop();
  EXPECT_FALSE(list.IsChannelInList(&sc));
  EXPECT_FALSE(sc.IsPlaying());
  EXPECT_EQ(sc.GetPlayingSound(), nullptr);
  // Removing it again is a guard breach and changes nothing.
  list.RemoveSoundChannel(&sc);
  EXPECT_EQ(list.ssl_cscChannels.Count(), 0);
}

TEST_F(SoundChannel, RandomPitchIsSymmetric) {
  EXPECT_FLOAT_EQ(sndCalcPitch(1.5f, 0), 1.5f);
  INDEX ctUp = 0;
  for (INDEX i = 0; i < 2000; i++) {
    const FLOAT f = sndCalcPitch(1.0f, 0.5f);
    ASSERT_GE(f, 1.0f / 1.5f - 1e-5f);
    ASSERT_LE(f, 1.5f + 1e-5f);
    ctUp += f > 1.0f;
  }
  EXPECT_NEAR(ctUp, 1000, 150);
}

TEST_F(SoundChannel, BufferOfAnOlderBackEndPlaysNothingWithOneWarning) {
  sfuChangeAPI_t(SFX_API_OAL, 44100);  // the tables are emptied
  CStaticSound other;
  other.AddRef();  // held on the stack: a channel's reference must never free it
  std::vector<SWORD> asw(100, 7);
  other.SetSamples(asw.data(), 100, 22050, 1);
  ASSERT_EQ(other.ss_hBuffer, sound.ss_hBuffer);  // the same id now names another sound's samples
  conBeginCapture();
  CSoundChannel sc1, sc2;
  Start(sc1, 0);
  Start(sc2, 0);
  CStringArray astr = conEndCapture();
  EXPECT_EQ(sc1.sc_iSource, -1);
  EXPECT_EQ(sc2.sc_iSource, -1);
  INDEX ctWarnings = 0;
  for (INDEX i = 0; i < astr.Count(); i++) {
    ctWarnings +=
        strstr(astr[i].c_str(), "Sound buffer was made before the sound back-end changed") != nullptr;
  }
  EXPECT_EQ(ctWarnings, 1);
  sc1.Update(1.0f);  // does nothing
  // Uploaded again, it plays its own samples.
  sound.Upload();
  EXPECT_NE(sound.ss_hBuffer, other.ss_hBuffer);
  sc1.Play(&sound, 0);
  EXPECT_GE(sc1.sc_iSource, 0);
  EXPECT_EQ(sfxGetBoundBuffer(sc1.sc_iSource), sound.ss_hBuffer);
}

TEST_F(SoundChannel, ReplayThatCannotStartFreesTheOldSlot) {
  CSoundChannel sc;
  Start(sc, 0);
  const SLONG i = sc.sc_iSource;
  ASSERT_TRUE(sfxIsSource(i));
  CStaticSound empty;  // no buffer
  empty.AddRef();      // held on the stack: a channel's reference must never free it
  sc.Play(&empty, 0);
  EXPECT_EQ(sc.sc_iSource, -1);
  EXPECT_FALSE(sfxIsSource(i));  // not held for ever by a channel that forgot it
  sc.Update(1.0f);               // does nothing
  EXPECT_FALSE(sc.IsPlaying());
  sc.Stop();
}

class SoundStream : public SoundChannel {
 protected:
  void SetUp() override {
    SoundChannel::SetUp();
    sfx_iStreamingPacketSize = 1;  // 1,024 bytes
    sfx_ctStreamingPackets = 4;
  }
  // The stream's samples in the order they were handed to the back-end.
  std::vector<SWORD> Samples() const {
    std::vector<SWORD> asw;
    for (const std::vector<UBYTE>& aub : _sfx_rec.rec_aaubPackets) {
      const SWORD* psw = reinterpret_cast<const SWORD*>(aub.data());
      asw.insert(asw.end(), psw, psw + aub.size() / 2);
    }
    return asw;
  }
};

TEST_F(SoundStream, LoopingStreamWrapsWithoutGap) {
  CCounterSound cs(700);  // not a whole number of packets
  cs.AddRef();            // held on the stack: a channel's reference must never free it
  CSoundChannel sc;
  sc.Initialize(&list);
  sc.Play(&cs, SCF_LOOPING);
  ASSERT_GE(sc.sc_iSource, 0);
  for (INDEX i = 0; i < 5; i++) {
    sfxApplyChanges();
    sc.Update(1.0f);
  }
  const std::vector<SWORD> asw = Samples();
  ASSERT_GE(asw.size(), 4u * 700u);
  for (size_t i = 0; i < asw.size(); i++) ASSERT_EQ(asw[i], SWORD(1 + i % 700)) << i;
  EXPECT_TRUE(sc.IsPlaying());
}

TEST_F(SoundStream, StreamEndsAfterItsDataAndNMinusOneSilentPackets) {
  CCounterSound cs(600);  // one and a bit packets of 512 samples
  cs.AddRef();            // held on the stack: a channel's reference must never free it
  CSoundChannel sc;
  sc.Initialize(&list);
  sc.Play(&cs, 0);
  for (INDEX i = 0; i < 10 && list.IsChannelInList(&sc); i++) {
    sfxApplyChanges();
    sc.Update(1.0f);
  }
  // Two packets with data (the second padded with silence), then N - 1 = 3 of silence.
  EXPECT_EQ(_sfx_rec.rec_aaubPackets.size(), 5u);
  const std::vector<SWORD> asw = Samples();
  for (size_t i = 0; i < asw.size(); i++) ASSERT_EQ(asw[i], i < 600 ? SWORD(1 + i) : SWORD(0)) << i;
  EXPECT_FALSE(list.IsChannelInList(&sc));
  EXPECT_EQ(sc.sc_iSource, -1);
  EXPECT_FALSE(sc.IsPlaying());
}

TEST_F(SoundStream, PacketSizeChangeReallocatesTheNextFeed) {
  CCounterSound cs(100000);
  cs.AddRef();  // held on the stack: a channel's reference must never free it
  CSoundChannel sc;
  sc.Initialize(&list);
  sc.Play(&cs, 0);
  sfxApplyChanges();
  sc.Update(1.0f);
  EXPECT_EQ(_sfx_rec.rec_aaubPackets.back().size(), 1024u);
  sfx_iStreamingPacketSize = 2;
  sfxApplyChanges();
  sc.Update(1.0f);
  sfxApplyChanges();
  sc.Update(1.0f);
  EXPECT_EQ(_sfx_rec.rec_aaubPackets.back().size(), 2048u);
  EXPECT_EQ(static_cast<CStreamingSoundFeeder*>(sc.sc_psfFeeder)->strf_slPacketSize, 2048);
}

}  // namespace
}  // namespace DrovaneEngine
