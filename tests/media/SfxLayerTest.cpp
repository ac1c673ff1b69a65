// The sound layer over the recording back-end: tables, sources, streams, the per-frame pass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "media/Sound.h"
#include "tests/support/SfxRecorder.h"

namespace DrovaneEngine {
namespace {

// Drives the sfx functions against a recording back-end, so that a test can read both the layer's
// own tables and the calls that reached the back-end. A sound begins with sfxPlayBuffer or
// sfxPlayStream, the setters change its table entry and flags, and sfxApplyChanges then hands out
// voices and passes the state on. Time moves when a test advances the clock given to
// sfxSoundTimer, so endings by the clock are repeatable. Tables, settings and recorder are global,
// which is why tests that install the recorder also take it out, clear it and reset the core at
// the end.
std::vector<short> Tone(INDEX ctSamples) { return std::vector<short>(size_t(ctSamples), 1000); }

class SfxLayer : public ::testing::Test {
 protected:
  // Registered by address with sfxSoundTimer. It stands still unless Advance is called, so frames
  // run without Advance take no time.
  Time tmClock{0};
  void SetUp() override {
    // The recorder goes in before the back-end change, because that change already performs a
    // startup that has to reach it.
    InstallSfxRecorder();
    sfuChangeAPI_t(SFX_API_OAL, 44100);
    sfxSoundTimer(&tmClock);
    // The startup in the line above has been logged too. Clearing here lets a test count its own
    // calls from zero.
    _sfx_rec.rec_astrLog.clear();
  }
  void TearDown() override {
    // Shutdown comes first, while the recorder is still installed to receive it. The core reset
    // comes last.
    sfxShutdown();
    UninstallSfxRecorder();
    _sfx_rec.Clear();
    corResetForTests();
  }
  // Makes 16-bit mono data at 44100 Hz, two bytes per sample: 1.0 s gives 44100 samples and 88200
  // bytes. Returns the buffer id, which is 1-based.
  SLONG MonoBuffer(FLOAT fSeconds = 1.0f) {
    std::vector<short> as = Tone(INDEX(44100 * fSeconds));
    return sfxCreateSoundBuffer(as.data(), SLONG(as.size() * 2), 44100, 1, SFX_PCM);
  }
  void Advance(FLOAT fSeconds) { tmClock += Time::FromSecondsD(fSeconds); }
  // Counts the sources that hold a back-end voice. A source with handle 0 may still be playing by
  // the clock, so this can be lower than the number of playing sounds.
  INDEX Voiced() const {
    INDEX ct = 0;
    for (INDEX i = 0; i < _sfx_assSoundSources.Count(); i++) ct += _sfx_assSoundSources[i].ssr_ulHandle != 0;
    return ct;
  }
};

// The cases sit on both sides of the two steps: below 16000 the mixer runs at 11025, from 16000 to
// 32999 at 22050, and from 33000 at 44100. Requests outside the range, such as 8000 or 96000, end
// at the nearest of the three rates.
TEST(SfxStartup, MixingFrequencyFollowsTheRequestedRate) {
  InstallSfxRecorder();
  const struct {
    SLONG slAsked, slUsed;
  } aCases[] = {{8000, 11025},  {15999, 11025}, {16000, 22050},
                {32999, 22050}, {33000, 44100}, {96000, 44100}};
  for (const auto& c : aCases) {
    // Asking for the same API with another rate still restarts the back-end: going from 15999 to
    // 16000 has to bring a new Startup entry with 22050.
    sfuChangeAPI_t(SFX_API_OAL, c.slAsked);
    EXPECT_EQ(_sfx_iMixingFreq, c.slUsed) << c.slAsked;
    EXPECT_EQ(_sfx_rec.rec_astrLog.back(), "Startup " + std::to_string(c.slUsed));
  }
  sfxShutdown();
  EXPECT_EQ(_sfx_iMixingFreq, 0);
  EXPECT_EQ(_sfx_ctMixerVoices, 0);
  UninstallSfxRecorder();
  _sfx_rec.Clear();
  corResetForTests();
}

// Covers three ways for a start to fail: an API that cannot be had, a back-end that reports
// failure, and one that leaves a required function unset. In the last case the error text has to
// name that function.
TEST(SfxStartup, FailedStartsThrowTheSfxApiErrorAndLeaveTheDummy) {
  InstallSfxRecorder();
  struct {
    SfxAPI eAPI;
    BOOL bFailStartup, bLeaveEmpty;
    const char* strPart;
  } aCases[] = {
      {SFX_API_DSD, FALSE, FALSE, "DirectSound"},
      {SFX_API_OAL, TRUE, FALSE, "told to fail"},
      {SFX_API_OAL, FALSE, TRUE, "_sfxApplyChanges"},
  };
  for (const auto& c : aCases) {
    // Both switches are written on every pass, so the failure asked for in the second case does
    // not carry over into the third.
    _sfx_rec.rec_bFailStartup = c.bFailStartup;
    _sfx_rec.rec_bLeaveApplyEmpty = c.bLeaveEmpty;
    try {
      sfuChangeAPI_t(c.eAPI, 44100);
      ADD_FAILURE() << "no error for " << c.strPart;
    } catch (const CException& ex) {
      const std::string str = ex.GetDescription();
      // rfind with start position 0 can match at the very beginning alone, so this is a prefix
      // test.
      EXPECT_EQ(str.rfind("SfxAPI error: ", 0), 0u) << str;
      EXPECT_NE(str.find(c.strPart), std::string::npos) << str;
    }
    EXPECT_EQ(sfx_eCurrentAPI, SFX_API_NULL);
    // The dummy answers: buffers get handle 1, sources never get a voice.
    const short as[2] = {1, 2};
    // Four bytes are two mono samples. Ids start at 1, hence the id - 1 when the table is indexed.
    const SLONG id = sfxCreateSoundBuffer(as, 4, 44100, 1, SFX_PCM);
    EXPECT_EQ(_sfx_asbSoundBuffers[id - 1].sb_ulHandle, 1u);
    // The dummy is already current here, yet asking for it again still empties the tables. A plain
    // sfxShutdown of the dummy does not, as the next test shows.
    sfuChangeAPI_t(SFX_API_NULL, 44100);
    EXPECT_EQ(_sfx_asbSoundBuffers.Count(), 0) << "a back-end change empties the tables";
  }
  UninstallSfxRecorder();
  _sfx_rec.Clear();
  corResetForTests();
}

TEST(SfxStartup, ShutdownOfTheDummyKeepsTheTables) {
  const short as[2] = {1, 2};
  EXPECT_EQ(sfxCreateSoundBuffer(as, 4, 44100, 1, SFX_PCM), 1);
  sfxShutdown();
  EXPECT_EQ(_sfx_asbSoundBuffers.Count(), 1);
  corResetForTests();
}

TEST_F(SfxLayer, BufferLengthsAndTableSlots) {
  std::vector<short> as = Tone(44100);
  // 88200 bytes at 44100 samples of two bytes per second make exactly one second.
  const SLONG id1 = sfxCreateSoundBuffer(as.data(), 88200, 44100, 1, SFX_PCM);
  EXPECT_FLOAT_EQ(sfxGetSoundLength(id1), 1.0f);
  const SLONG id2 = sfxCreateSoundBuffer(as.data(), 88200, 44100, 2, SFX_ADPCM64);
  // 49612.5 is the byte rate: 44100 Hz x 2 channels x 0.5625 bytes per sample. The length is
  // therefore about 1.78 s, longer than the same byte count would last as PCM.
  EXPECT_FLOAT_EQ(sfxGetSoundLength(id2), FLOAT(88200 / 49612.5));
  SLONG slSize = 0, slFreq = 0, ctCh = 0;
  EXPECT_EQ(sfxGetSoundParams(id2, slSize, slFreq, ctCh), SFX_ADPCM64);
  EXPECT_EQ(ctCh, 2);
  const SLONG id3 = sfxCreateSoundBuffer(as.data(), 100, 22050, 1, SFX_PCM);
  EXPECT_EQ(id3, 3);
  // Deleting from the middle leaves a hole, since ids 2 and 3 must stay valid. The table shrinks
  // when its last slot goes, as with id 3 below.
  sfxDeleteSoundBuffer(id1);
  EXPECT_EQ(_sfx_asbSoundBuffers.Count(), 3);
  EXPECT_EQ(sfxCreateSoundBuffer(as.data(), 100, 22050, 1, SFX_PCM), 1) << "slot 1 is reused";
  sfxDeleteSoundBuffer(3);
  EXPECT_EQ(_sfx_asbSoundBuffers.Count(), 2);
  // Invalid ids are ignored or answered with 0.
  for (SLONG id : {-1, 0, 3, 1000}) {
    // Id 3 is out of range by now, because its deletion cut the table to two entries.
    EXPECT_EQ(sfxGetSoundLength(id), 0.0f);
    EXPECT_EQ(sfxGetSoundParams(id, slSize, slFreq, ctCh), SFX_NONE);
    sfxDeleteSoundBuffer(id);
    EXPECT_EQ(sfxPlayBuffer(id, 0, -1), -1);
  }
  // Descriptions that cannot be sample data are refused before the back-end sees them.
  const struct {
    SLONG slSize, slFrequency, ctChannels;
    SfxFormat eFormat;
  } aBad[] = {{100, 0, 1, SFX_PCM},         {100, -5, 1, SFX_PCM},   {100, 22050, 0, SFX_PCM},
              {100, 22050, 3, SFX_PCM},     {-4, 22050, 1, SFX_PCM}, {100, 22050, 1, SFX_NONE},
              {100, 22050, 1, SfxFormat(7)}};
  const INDEX ctCalls = _sfx_rec.Count("CreateStaticBuffer");
  for (const auto& c : aBad) {
    EXPECT_EQ(sfxCreateSoundBuffer(as.data(), c.slSize, c.slFrequency, c.ctChannels, c.eFormat), 0);
  }
  EXPECT_EQ(_sfx_rec.Count("CreateStaticBuffer"), ctCalls);
  EXPECT_EQ(sfxPlayStream(0, 1, 0, -1), -1);
  EXPECT_EQ(sfxPlayStream(22050, 5, 0, -1), -1);
  // With the back-end refusing buffers, a static buffer answers with id 0 and a stream with source
  // -1. Callers have to test for different failure values.
  _sfx_rec.rec_bFailBuffers = TRUE;
  EXPECT_EQ(sfxCreateSoundBuffer(as.data(), 100, 22050, 1, SFX_PCM), 0);
  EXPECT_EQ(sfxPlayStream(22050, 1, 0, -1), -1);
  EXPECT_EQ(_sfx_asbSoundBuffers.Count(), 2) << "a failed stream leaves its slot free";
}

TEST_F(SfxLayer, PlayingBuffersSetsFlagsAndGrowsTheTable) {
  std::vector<short> as = Tone(100);
  const SLONG idStereo = sfxCreateSoundBuffer(as.data(), 200, 44100, 2, SFX_PCM);
  // The buffer is stereo, so the request for SSF_3D is dropped while SSF_HOLD is kept.
  const SLONG i = sfxPlayBuffer(idStereo, SSF_3D | SSF_HOLD, -1);
  EXPECT_EQ(_sfx_assSoundSources[i].ssr_ulFlags & SSF_3D, 0u);
  EXPECT_EQ(_sfx_assSoundSources[i].ssr_ulFlags & (SSF_NEWVOICE | SSF_PLAYING | SSF_HOLD),
            SSF_NEWVOICE | SSF_PLAYING | SSF_HOLD);
  // Naming slot 40 stretches the table to 41 entries, with room for 48 allocated. The slots
  // between are left with buffer 0, which marks them as unbound.
  EXPECT_EQ(sfxPlayBuffer(idStereo, 0, 40), 40);
  EXPECT_EQ(_sfx_assSoundSources.Count(), 41);
  EXPECT_EQ(_sfx_assSoundSources.GetAllocatedCount(), 48);
  for (INDEX j = 1; j < 40; j++) EXPECT_EQ(_sfx_assSoundSources[j].ssr_iBuffer, 0);
  EXPECT_EQ(sfxGetBoundBuffer(40), idStereo);
  // A static buffer reports one packet of size 0. More than one packet therefore tells a stream
  // from a static buffer, a rule the stream test below uses.
  EXPECT_EQ(sfxGetPacketsCount(40), 1);
  EXPECT_EQ(sfxGetPacketSize(40), 0);
}

TEST_F(SfxLayer, SourceRangeClampsAndFlagsCones) {
  const SLONG i = sfxPlayBuffer(MonoBuffer(), SSF_3D, -1);
  // Starting the sound has set flags of its own. They are overwritten so that what appears
  // afterwards comes from the call under test.
  _sfx_assSoundSources[i].ssr_ulFlags = SSF_PLAYING;
  // The negative hot spot becomes 0 and the fall-off stays just above it at 0.01. With a volume of
  // 1 outside the cone the cone has no effect, so the angles 10 and 20 are replaced by 360.
  sfxSourceRange(i, -1.0f, -5.0f, 1.0f, 10, 20);
  // The reference points into the source table. No sound is started after this line, so the table
  // does not grow beneath it.
  const SoundSource& ss = _sfx_assSoundSources[i];
  EXPECT_EQ(ss.ssr_fHotSpot, 0.0f);
  EXPECT_FLOAT_EQ(ss.ssr_fFallOff, 0.01f);
  EXPECT_EQ(ss.ssr_slInnerConeAngle, 360);
  EXPECT_EQ(ss.ssr_slOuterConeAngle, 360);
  EXPECT_TRUE(ss.ssr_ulFlags & SSF_CHANGED_CONES);
  _sfx_assSoundSources[i].ssr_ulFlags = SSF_PLAYING;
  // Hot spot and fall-off do differ from before; what stays the same is the cone, again stored as
  // 360 and 360. The flag follows the cone values alone.
  sfxSourceRange(i, 5.0f, 10.0f, 1.0f, 10, 20);
  EXPECT_FALSE(ss.ssr_ulFlags & SSF_CHANGED_CONES) << "nothing changed";
  // The inner angle 400 is cut to 360, and the outer angle may not be smaller than the inner one,
  // so 90 is raised to 360. In the next call 45 is raised to 90 by the same rule.
  sfxSourceRange(i, 5.0f, 10.0f, 0.5f, 400, 90);
  EXPECT_EQ(ss.ssr_slInnerConeAngle, 360);
  EXPECT_EQ(ss.ssr_slOuterConeAngle, 360);
  sfxSourceRange(i, 5.0f, 10.0f, 0.5f, 90, 45);
  EXPECT_EQ(ss.ssr_slInnerConeAngle, 90);
  EXPECT_EQ(ss.ssr_slOuterConeAngle, 90);
  // Volume and pitch flag only real changes.
  _sfx_assSoundSources[i].ssr_ulFlags = SSF_PLAYING;
  // A new source starts with volume and pitch 1, so writing 1 again is no change.
  sfxSourceVolume(i, 1.0f, TRUE);
  sfxSourcePitch(i, 1.0f);
  EXPECT_FALSE(ss.ssr_ulFlags & SSF_CHANGED_VOLUME);
  // The volume is still 1. Switching attenuation off is enough to raise the volume flag, since it
  // alters the gain heard.
  sfxSourceVolume(i, 1.0f, FALSE);
  EXPECT_TRUE(ss.ssr_ulFlags & SSF_NOATTENUATION);
  EXPECT_TRUE(ss.ssr_ulFlags & SSF_CHANGED_VOLUME);
}

TEST_F(SfxLayer, StreamRebuildsWhenThePacketSettingsChange) {
  const SLONG i = sfxPlayStream(22050, 1, 0, -1);
  ASSERT_GE(i, 0);
  EXPECT_EQ(sfxGetPacketSize(i), 8 * 1024);
  EXPECT_EQ(sfxGetPacketsCount(i), 8);
  EXPECT_TRUE(_sfx_assSoundSources[i].ssr_ulFlags & SSF_LOOPING);
  EXPECT_TRUE(sfxHasFreePacket(i));
  std::vector<UBYTE> aub(8 * 1024);
  EXPECT_TRUE(sfxLoadSoundPacket(i, aub.data()));
  // Mono 16-bit data at 22050 Hz uses 44100 bytes per second, so 8192 bytes last about 0.186 s. A
  // second is 2^32 value units; shifting by 31 instead of 32 accounts for the two bytes per
  // sample.
  EXPECT_EQ(sfxGetPlayingTime(i).value, (SQUAD(8192) << 31) / 22050);
  // 64 is above the limit and is written back as 32. The query for a free packet is what notices
  // the change: it rebuilds the stream and answers FALSE for that call.
  sfx_iStreamingPacketSize = 64;
  EXPECT_FALSE(sfxHasFreePacket(i));
  EXPECT_EQ(sfx_iStreamingPacketSize, 32);
  EXPECT_EQ(sfxGetPacketSize(i), 32 * 1024);
  EXPECT_EQ(_sfx_rec.Count("CreateStreamBuffer 32768 8 22050 1"), 1);
  // The source has a voice here although the test has run no sfxApplyChanges.
  EXPECT_NE(_sfx_assSoundSources[i].ssr_ulHandle, 0u);
  EXPECT_EQ(_sfx_asbSoundBuffers.Count(), 1) << "the old stream buffer is gone";
  // A static buffer played on the stream's slot ends the stream buffer too.
  const SLONG id = MonoBuffer();
  EXPECT_EQ(sfxPlayBuffer(id, 0, i), i);
  INDEX ctStreams = 0;
  for (INDEX j = 0; j < _sfx_asbSoundBuffers.Count(); j++) {
    ctStreams += _sfx_asbSoundBuffers[j].sb_ulHandle != 0 && _sfx_asbSoundBuffers[j].sb_ctPackets > 1;
  }
  EXPECT_EQ(ctStreams, 0);
}

TEST_F(SfxLayer, EnvironmentRequests) {
  sfx_ulFlags |= 3;
  // Requests gather until sfxApplyChanges picks one of them, and each frame starts with a new set.
  sfxAddEnvironmentFX(SFX_ENV_CAVE, 1.0f);
  sfxAddEnvironmentFX(SFX_ENV_ARENA, 1.0f);
  sfxApplyChanges();
  EXPECT_EQ(_sfx_eEnvType, SFX_ENV_CAVE) << "the first of equal requests wins";
  sfxAddEnvironmentFX(SFX_ENV_FOREST, 0.0f);
  sfxApplyChanges();
  EXPECT_EQ(_sfx_eEnvType, SFX_ENV_CAVE) << "intensity 0 changes nothing";
  sfxAddEnvironmentFX(SFX_ENV_UNDEFINED, 1.0f);
  sfxApplyChanges();
  EXPECT_EQ(_sfx_eEnvType, SFX_ENV_CAVE) << "an undefined request has no effect";
  // Four requests fill the list. The underwater one is stronger, 1.0 against 0.5, and would win if
  // it were let in.
  for (int i = 0; i < 4; i++) sfxAddEnvironmentFX(SFX_ENV_PLAIN, 0.5f);
  sfxAddEnvironmentFX(SFX_ENV_UNDERWATER, 1.0f);
  // A source has to be playing, or the frame would have no update to record for the last check.
  const SLONG iSrc = sfxPlayBuffer(MonoBuffer(), SSF_LOOPING, -1);
  sfxApplyChanges();
  EXPECT_EQ(_sfx_eEnvType, SFX_ENV_PLAIN) << "a fifth request is dropped";
  EXPECT_TRUE(_sfx_rec.rec_assUpdated.back().ssr_ulFlags & SSF_CHANGED_UNDERWATER) << iSrc;
}

// The limit counts summed gain, not the number of sounds. At volume 0.5 a limit of 2 leaves room
// for 2 / 0.5 = 4 sounds, while at volume 1 it leaves room for two.
TEST_F(SfxLayer, SameSoundLimitByGain) {
  const struct {
    INDEX iSame;
    FLOAT fVolume;
    INDEX ctHeard;
  } aCases[] = {{5, 1.0f, 5}, {2, 0.5f, 4}, {2, 1.0f, 2}};
  for (const auto& c : aCases) {
    const SLONG id = MonoBuffer();
    std::vector<SLONG> ai;
    for (int i = 0; i < 6; i++) {
      ai.push_back(sfxPlayBuffer(id, SSF_LOOPING, -1));
      sfxSourceVolume(ai.back(), c.fVolume, TRUE);
    }
    sfx_iMaxActiveSameSounds = c.iSame;
    sfxApplyChanges();
    EXPECT_EQ(Voiced(), c.ctHeard) << c.iSame << " " << c.fVolume;
    // The looping sounds would not end by themselves. Deleting their buffer ends them, so their
    // voices do not enter the next case's count.
    sfxDeleteSoundBuffer(id);
  }
}

TEST_F(SfxLayer, VoiceLimitKeepsTheRestPlayingByTheClock) {
  std::vector<SLONG> ai;
  for (int i = 0; i < 30; i++) {
    // Each sound gets its own buffer, which keeps the limit on equal sounds out of this test.
    const SLONG id = MonoBuffer(0.5f + 0.1f * FLOAT(i % 2));
    ai.push_back(sfxPlayBuffer(id, 0, -1));
    sfxSourceVolume(ai.back(), 0.2f + 0.02f * FLOAT(i), TRUE);
  }
  // The volumes rise from 0.20 to 0.78 for 25 voices. The first five, 0.20 to 0.28, are the
  // quietest and go without.
  sfxApplyChanges();
  EXPECT_EQ(Voiced(), 25);
  for (INDEX i = 0; i < 5; i++)
    EXPECT_EQ(_sfx_assSoundSources[ai[i]].ssr_ulHandle, 0u) << "the quietest wait";
  for (SLONG i : ai) EXPECT_TRUE(sfxIsPlaying(i));
  // Five loud ones end: the waiting ones get voices back.
  for (INDEX i = 25; i < 30; i++) sfxStopSound(ai[i]);
  sfxApplyChanges();
  for (INDEX i = 0; i < 5; i++) EXPECT_NE(_sfx_assSoundSources[ai[i]].ssr_ulHandle, 0u);
  // Master volume 0 stops every voice; the sounds go on by the clock.
  sfx_fMasterVolume = 0.0f;
  sfxApplyChanges();
  EXPECT_EQ(Voiced(), 0);
  EXPECT_TRUE(sfxIsPlaying(ai[0]));
}

// Each frame forces the settings into range: master volume 0 to 1, attenuation by voice 0.1 to 1,
// sounds 10 to 50, and equal sounds from 2 up to the sound limit. That limit is clamped first: 3
// becomes 10, and then 60 equal sounds become 10 as well. NaN ends at the lower bound.
TEST_F(SfxLayer, FrameWritesClampedSettingsBack) {
  const struct {
    FLOAT fMaster, fByVoice;
    INDEX iMax, iSame;
    FLOAT fMasterOut, fByVoiceOut;
    INDEX iMaxOut, iSameOut;
  } aCases[] = {
      {2.0f, 0.0f, 100, 1, 1.0f, 0.1f, 50, 2},
      {-1.0f, 5.0f, 3, 60, 0.0f, 1.0f, 10, 10},
      {NAN, NAN, 30, 30, 0.0f, 0.1f, 30, 30},
  };
  for (const auto& c : aCases) {
    sfx_fMasterVolume = c.fMaster;
    sfx_fAttenuationByVoice = c.fByVoice;
    sfx_iMaxActiveSounds = c.iMax;
    sfx_iMaxActiveSameSounds = c.iSame;
    sfxApplyChanges();
    EXPECT_EQ(sfx_fMasterVolume, c.fMasterOut);
    EXPECT_EQ(sfx_fAttenuationByVoice, c.fByVoiceOut);
    EXPECT_EQ(sfx_iMaxActiveSounds, c.iMaxOut);
    EXPECT_EQ(sfx_iMaxActiveSameSounds, c.iSameOut);
  }
}

TEST_F(SfxLayer, SortPutsLouderFirstBelowUnitGain) {
  SoundSource a{}, b{};
  // The comparison looks at the buffer's channels, so both sources need a valid buffer id.
  a.ssr_iBuffer = b.ssr_iBuffer = MonoBuffer();
  a.ssr_ulFlags = b.ssr_ulFlags = SSF_PLAYING;
  a.ssr_fAttenuation = b.ssr_fAttenuation = 1.0f;
  a.ssr_fVolume = 0.3f;
  b.ssr_fVolume = 0.5f;
  SoundSource* pa = &a;
  SoundSource* pb = &b;
  // The arguments are pointers to pointers, as for sorting an array of source pointers. A positive
  // result puts the first argument later, here the quieter one.
  EXPECT_GT(sfxCompareSources(&pa, &pb), 0);
  EXPECT_LT(sfxCompareSources(&pb, &pa), 0);
  b.ssr_fVolume = 0.3f;
  EXPECT_EQ(sfxCompareSources(&pa, &pb), 0);
  // Non-spatial before spatial; a stereo buffer is never spatial.
  a.ssr_ulFlags |= SSF_3D;
  EXPECT_GT(sfxCompareSources(&pa, &pb), 0);
  std::vector<short> as = Tone(100);
  // The SSF_3D flag is still set on the source, but with a stereo buffer it counts as non-spatial,
  // and the two compare equal again.
  a.ssr_iBuffer = sfxCreateSoundBuffer(as.data(), 200, 44100, 2, SFX_PCM);
  EXPECT_EQ(sfxCompareSources(&pa, &pb), 0);
}

TEST_F(SfxLayer, PitchTimeOut) {
  const SLONG i = sfxPlayBuffer(MonoBuffer(1.0f), 0, -1);
  sfxSourcePitch(i, 2.0f);
  // Without a voice the end can come from the clock alone. The limit is passed when pitch x time -
  // 0.1 exceeds the length: 2 x 0.549 - 0.1 = 0.998 is still below 1 s, 2 x 0.551 - 0.1 = 1.002 is
  // above it.
  _sfx_rec.rec_bNoFreeVoice = TRUE;
  Advance(0.549f);
  sfxApplyChanges();
  EXPECT_TRUE(sfxIsPlaying(i)) << "2 x 0.549 - 0.1 is not above the length";
  Advance(0.002f);
  sfxApplyChanges();
  EXPECT_FALSE(sfxIsPlaying(i));
  EXPECT_TRUE(sfxIsSource(i)) << "unbound in the next frame";
  sfxApplyChanges();
  EXPECT_FALSE(sfxIsSource(i));
  // A stream never ends by time.
  const SLONG iStream = sfxPlayStream(22050, 1, 0, -1);
  Advance(100.0f);
  sfxApplyChanges();
  EXPECT_TRUE(sfxIsPlaying(iStream));
}

// A paused sound with SSF_HOLD keeps its slot through the next frame and can be resumed. One
// without it is unbound by that frame, so its index is no longer a source.
TEST_F(SfxLayer, PauseHeldAndUnheld) {
  const SLONG id = MonoBuffer();
  const SLONG iHeld = sfxPlayBuffer(id, SSF_LOOPING | SSF_HOLD, -1);
  const SLONG iFree = sfxPlayBuffer(id, SSF_LOOPING, -1);
  sfxApplyChanges();
  sfxPauseSound(iHeld);
  sfxPauseSound(iFree);
  EXPECT_TRUE(sfxIsPaused(iHeld));
  EXPECT_TRUE(_sfx_assSoundSources[iHeld].ssr_ulFlags & SSF_CHANGED_STATE);
  sfxApplyChanges();
  EXPECT_TRUE(sfxIsSource(iHeld));
  EXPECT_FALSE(sfxIsSource(iFree));
  sfxResumeSound(iHeld);
  EXPECT_TRUE(sfxIsPlaying(iHeld));
}

TEST_F(SfxLayer, StopKeepsOrDropsTheVoice) {
  const SLONG id = MonoBuffer();
  const SLONG i = sfxPlayBuffer(id, SSF_LOOPING, -1);
  sfxApplyChanges();
  ASSERT_NE(_sfx_assSoundSources[i].ssr_ulHandle, 0u);
  // The recorder now keeps the voice on a stop and reports it as still sounding. The slot must
  // then outlast sfxStopSound until a frame finds the voice silent, and the voice is released
  // exactly once.
  _sfx_rec.rec_bStopKeeps = TRUE;
  _sfx_rec.rec_bStillPlaying = TRUE;
  sfxStopSound(i);
  EXPECT_TRUE(sfxIsSource(i)) << "a kept voice keeps the slot";
  sfxApplyChanges();
  EXPECT_TRUE(sfxIsSource(i)) << "while the back-end still sounds it";
  _sfx_rec.rec_bStillPlaying = FALSE;
  sfxApplyChanges();
  EXPECT_FALSE(sfxIsSource(i));
  EXPECT_EQ(_sfx_rec.Count("ReleaseSource"), 1);
  const SLONG j = sfxPlayBuffer(id, SSF_LOOPING, -1);
  sfxApplyChanges();
  _sfx_rec.rec_bStopKeeps = FALSE;
  // When the back-end does not keep the voice, the stop frees the slot itself, with no frame in
  // between.
  sfxStopSound(j);
  EXPECT_FALSE(sfxIsSource(j));
}

TEST_F(SfxLayer, DistanceAttenuationAndRestart) {
  const SLONG i = sfxPlayBuffer(MonoBuffer(), SSF_LOOPING | SSF_3D, -1);
  sfxSourceRange(i, 10.0f, 20.0f, 1.0f, 360, 360);
  // Full volume up to the hot spot at 10, then a straight fall to 0 at 20: at 15 it is (20 - 15) /
  // (20 - 10) = 0.5.
  const struct { FLOAT fX, fAtt; } aCases[] = {{5, 1.0f}, {10, 1.0f}, {15, 0.5f}, {20, 0.0f}, {30, 0.0f}};
  for (const auto& c : aCases) {
    sfxSourceLocation(i, QuatVect{Quaternion4f::Identity(), {c.fX, 0, 0}}, {0, 0, 0});
    sfxApplyChanges();
    EXPECT_FLOAT_EQ(_sfx_assSoundSources[i].ssr_fAttenuation, c.fAtt) << c.fX;
  }
  // Playing again on a voiced slot restarts the voice.
  sfxSourceLocation(i, QuatVect{Quaternion4f::Identity(), {0, 0, 0}}, {0, 0, 0});
  // The last case left the source out of hearing at 30. This frame, with the source back at the
  // listener, gives it a voice before creations are counted.
  sfxApplyChanges();
  const INDEX ctCreates = _sfx_rec.rec_ctCreates;
  sfxPlayBuffer(_sfx_assSoundSources[i].ssr_iBuffer, SSF_LOOPING, i);
  sfxApplyChanges();
  EXPECT_EQ(_sfx_rec.rec_ctCreates, ctCreates + 1);
}

// A source belongs to the clock that was set when it was started. sfxSuspend takes the voices of
// the current clock's sources and leaves those of other clocks sounding.
TEST_F(SfxLayer, SuspendReleasesTheClocksVoices) {
  Time tmOther{0};
  const SLONG id = MonoBuffer();
  const SLONG iMine = sfxPlayBuffer(id, SSF_LOOPING, -1);
  sfxApplyChanges();
  sfxSoundTimer(&tmOther);
  const SLONG iOther = sfxPlayBuffer(id, SSF_LOOPING, -1);
  sfxApplyChanges();
  // The first clock has to be current again, or the suspend would hit the other source.
  sfxSoundTimer(&tmClock);
  sfxSuspend();
  EXPECT_EQ(_sfx_assSoundSources[iMine].ssr_ulHandle, 0u);
  EXPECT_NE(_sfx_assSoundSources[iOther].ssr_ulHandle, 0u);
  EXPECT_TRUE(sfxIsPlaying(iMine));
  sfxApplyChanges();
  EXPECT_NE(_sfx_assSoundSources[iMine].ssr_ulHandle, 0u) << "a new voice from the start";
  // One for each of the three frames run here, so the suspend adds none of its own.
  EXPECT_EQ(_sfx_rec.rec_ctApplies, 3);
}

TEST_F(SfxLayer, InfoNamesTheDeviceOnlyForAValidAdapter) {
  conBeginCapture();
  sfxInfo();
  // Adapter 5 does not exist, so the second report leaves out the device line but still prints the
  // mixer frequency. That gives one device line and two frequency lines.
  sfx_iCurrentAdapter = 5;
  sfxInfo();
  CStringArray astr = conEndCapture();
  INDEX ctDevice = 0, ctFreq = 0;
  for (INDEX i = 0; i < astr.Count(); i++) {
    ctDevice += strstr(astr[i].c_str(), "Device: Recorder") != nullptr;
    ctFreq += strstr(astr[i].c_str(), "Mixer frequency: 44100 Hz") != nullptr;
  }
  EXPECT_EQ(ctDevice, 1);
  EXPECT_EQ(ctFreq, 2);
  // After the shutdown the dummy is current, and the report has to say so.
  sfxShutdown();
  conBeginCapture();
  sfxInfo();
  astr = conEndCapture();
  ASSERT_GE(astr.Count(), 1);
  BOOL bDummy = FALSE;
  for (INDEX i = 0; i < astr.Count(); i++)
    bDummy |= strstr(astr[i].c_str(), "Using dummy SfxWrapper.") != nullptr;
  EXPECT_TRUE(bDummy);
}

}  // namespace
}  // namespace DrovaneEngine
