// The software mixer module through its WAV file, mixed with a fixed frame time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "media/Sound.h"
#include "media/SoundChannel.h"
#include "tests/support/ScratchFolder.h"

namespace DrovaneEngine {
namespace {

// Plays known tones through the software mixer module, which writes its output to a WAV file, and
// measures the samples read back. Each frame moves the clock by this step and calls
// sfxApplyChanges, which mixes the same 0.02 s, or 882 sample frames at 44100 Hz. That is why the
// measuring windows below are multiples of 882. The file is read after sfxShutdown has ended the
// mixing, so a test does all its playing first.
constexpr FLOAT FRAME = 0.02f;  // seconds mixed per frame
constexpr DOUBLE PI = 3.14159265358979323846;

// iFirst is the index of the first sample within the endless sine. Passing the count made so far
// lets separately made blocks join without a jump.
std::vector<SWORD> Sine(DOUBLE dHz, DOUBLE dSeconds, DOUBLE dAmplitude, INDEX iFirst = 0) {
  std::vector<SWORD> asw(size_t(dSeconds * 44100));
  for (size_t i = 0; i < asw.size(); i++) {
    asw[i] = SWORD(std::lround(dAmplitude * std::sin(2 * PI * dHz * DOUBLE(iFirst + INDEX(i)) / 44100.0)));
  }
  return asw;
}

// Header fields and the two channels taken apart. Zeros and empty vectors mean that the file could
// not be read.
struct CWave {
  ULONG ulRiffSize = 0, ulFrequency = 0, ulDataSize = 0;
  UWORD uwChannels = 0, uwBits = 0;
  std::vector<SWORD> aswLeft, aswRight;
};

// Reads a little-endian value: 44 AC 00 00 in hex gives 68 + 172 x 256 = 44100. The top byte is
// widened to ULONG before the shift, so it is not shifted into the sign bit of an int.
ULONG Long(const UBYTE* pub) { return pub[0] | pub[1] << 8 | pub[2] << 16 | ULONG(pub[3]) << 24; }

CWave ReadWave(const std::string& strPath) {
  CWave w;
  FILE* pf = fopen(strPath.c_str(), "rb");
  if (pf == nullptr) return w;
  std::vector<UBYTE> aub;
  UBYTE abChunk[65536];
  size_t ct;
  while ((ct = fread(abChunk, 1, sizeof(abChunk), pf)) > 0) aub.insert(aub.end(), abChunk, abChunk + ct);
  fclose(pf);
  // The offsets below are fixed for a 44-byte header with the data right behind it. Shorter or
  // different files return the empty wave, which the size checks in the tests then report.
  if (aub.size() < 44 || memcmp(aub.data(), "RIFF", 4) != 0 || memcmp(aub.data() + 8, "WAVEfmt ", 8) != 0)
    return w;
  w.ulRiffSize = Long(&aub[4]);
  w.uwChannels = UWORD(aub[22] | aub[23] << 8);
  w.ulFrequency = Long(&aub[24]);
  w.uwBits = UWORD(aub[34] | aub[35] << 8);
  w.ulDataSize = Long(&aub[40]);
  // Four bytes make one stereo frame of 16-bit samples. An incomplete group at the end is left
  // out.
  for (size_t i = 44; i + 3 < aub.size(); i += 4) {
    w.aswLeft.push_back(SWORD(aub[i] | aub[i + 1] << 8));
    w.aswRight.push_back(SWORD(aub[i + 2] | aub[i + 3] << 8));
  }
  return w;
}

// A sine of amplitude A gives A / sqrt(2), the value the tests compare with. An empty range gives
// 0, and iTo must not exceed the vector's size.
DOUBLE Rms(const std::vector<SWORD>& asw, size_t iFrom, size_t iTo) {
  DOUBLE d = 0;
  for (size_t i = iFrom; i < iTo; i++) d += DOUBLE(asw[i]) * asw[i];
  return iTo > iFrom ? std::sqrt(d / DOUBLE(iTo - iFrom)) : 0.0;
}

// A sine changes sign twice per period, so half the changes divided by the seconds give the
// frequency. Zero counts as positive, so a sample that is exactly 0 does not add a crossing.
DOUBLE ZeroCrossingHz(const std::vector<SWORD>& asw, size_t iFrom, size_t iTo) {
  INDEX ct = 0;
  for (size_t i = iFrom + 1; i < iTo; i++) ct += (asw[i - 1] < 0) != (asw[i] < 0);
  return DOUBLE(ct) / 2.0 / (DOUBLE(iTo - iFrom) / 44100.0);
}

// Uses a scratch folder as application root, with the module linked under Bin. The mixer settings
// have to be in place before sfuChangeAPI_t, which starts the mixer with them.
class SfxMixer : public ::testing::Test {
 protected:
  CScratchFolder sf{"sfxmixer"};
  Time tmClock{0};
  std::string strWave;
  void SetUp() override {
    ASSERT_FALSE(sf.GetPath().empty());
    ASSERT_EQ(mkdir((sf.GetPath() + "/Bin").c_str(), 0755), 0);
    ASSERT_EQ(symlink(DROVANE_SFX_SOFTWARE_MODULE, (sf.GetPath() + "/Bin/SfxSoftware.module").c_str()), 0);
    corSetApplicationRoot(sf.GetPath().c_str());
    strWave = sf.GetPath() + "/Temp/mix.wav";
    swm_strWaveFile = "Temp/mix.wav";
    swm_fFixedFrameTime = FRAME;
    sfuChangeAPI_t(SFX_API_SWM, 44100);
    sfxSoundTimer(&tmClock);
  }
  void TearDown() override {
    sfxShutdown();
    char ach[4096];
    // The root goes back to the working directory, so later tests do not keep pointing into this
    // test's folder.
    if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
    corResetForTests();
  }
  // Feeds the stream, then moves the clock, then mixes. Feeding comes first so that the frame does
  // not run dry. With a stream given, piFed must not be null, since it carries the sine's position
  // from call to call.
  void Frames(INDEX ct, SLONG iStream = -1, INDEX* piFed = nullptr) {
    for (INDEX i = 0; i < ct; i++) {
      if (iStream >= 0) {
        // Refills until no packet is free, as one frame may have used up more than one.
        while (sfxHasFreePacket(iStream)) {
          const INDEX ctFrames = sfxGetPacketSize(iStream) / 2;
          std::vector<SWORD> asw = Sine(440, DOUBLE(ctFrames) / 44100.0, 16000, *piFed);
          ASSERT_TRUE(sfxLoadSoundPacket(iStream, asw.data()));
          *piFed += ctFrames;
        }
      }
      tmClock += Time::FromSecondsD(FRAME);
      sfxApplyChanges();
    }
  }
  SLONG Buffer(const std::vector<SWORD>& asw) {
    return sfxCreateSoundBuffer(asw.data(), SLONG(asw.size() * 2), 44100, 1, SFX_PCM);
  }
  CWave Finish() {
    sfxShutdown();
    return ReadWave(strWave);
  }
};

TEST_F(SfxMixer, ToneKeepsItsFrequencyAndVolume) {
  const SLONG i = sfxPlayBuffer(Buffer(Sine(440, 1.0, 16000)), SSF_LOOPING, -1);
  // The effects volume is part of both the setting and the expected level, so the check holds
  // whatever that volume is.
  const FLOAT fVolume = 0.5f * snd_fEffectsVolume;
  sfxSourceVolume(i, fVolume, TRUE);
  Frames(50);
  const CWave w = Finish();
  ASSERT_EQ(w.uwChannels, 2);
  EXPECT_EQ(w.uwBits, 16);
  EXPECT_EQ(w.ulFrequency, 44100u);
  // 50 frames of 0.02 s as a float setting: one second to within a sample frame.
  ASSERT_NEAR(DOUBLE(w.aswLeft.size()), 44100.0, 1.0);
  EXPECT_EQ(w.ulDataSize, w.aswLeft.size() * 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
  EXPECT_EQ(w.ulRiffSize, 36 + w.ulDataSize);
  EXPECT_NEAR(ZeroCrossingHz(w.aswLeft, 0, 44000), 440.0, 2.0);
  const DOUBLE dExpected = 16000 / std::sqrt(2.0) * fVolume;
  EXPECT_NEAR(Rms(w.aswLeft, 0, 44000), dExpected, dExpected * 0.01);
  EXPECT_NEAR(Rms(w.aswRight, 0, 44000), dExpected, dExpected * 0.01);
}

TEST_F(SfxMixer, ADPCMBufferPlaysItsTone) {
  const std::vector<SWORD> asw = Sine(440, 0.5, 16000);
  // The encoder writes into memory the caller provides, so the size is asked for first.
  std::vector<UBYTE> aub(size_t(sfxADPCM64EncodedSize(SLONG(asw.size()), 1)));
  sfxEncodeADPCM64(asw.data(), SLONG(asw.size()), 1, aub.data());
  const SLONG id = sfxCreateSoundBuffer(aub.data(), SLONG(aub.size()), 44100, 1, SFX_ADPCM64);
  ASSERT_GT(id, 0);
  EXPECT_NEAR(sfxGetSoundLength(id), 0.5f, 0.002f);
  const SLONG i = sfxPlayBuffer(id, 0, -1);
  sfxSourceVolume(i, 1.0f, TRUE);
  Frames(25);
  const CWave w = Finish();
  // 25 frames of 882 are the tone's 22050 samples. Measuring stops at 21000 to stay clear of the
  // end, and the level may be 3% off because the coding is lossy.
  EXPECT_NEAR(ZeroCrossingHz(w.aswLeft, 0, 21000), 440.0, 2.0);
  const DOUBLE dExpected = 16000 / std::sqrt(2.0);
  EXPECT_NEAR(Rms(w.aswLeft, 0, 21000), dExpected, dExpected * 0.03);
}

TEST_F(SfxMixer, SourceOnTheRightIsLouderRight) {
  const struct {
    FLOAT fX;
    bool bRightLouder;
  } aCases[] = {{5.0f, true}, {-5.0f, false}};
  for (const auto& c : aCases) {
    // Each case takes 11 frames, ten sounding and one after the stop. The second tone therefore
    // starts at frame 11, and its window runs from 12 to 20. At 5 m both are inside the hot spot
    // of 10, so distance does not lower the level.
    const SLONG i = sfxPlayBuffer(Buffer(Sine(440, 1.0, 16000)), SSF_LOOPING | SSF_3D, -1);
    sfxSourceRange(i, 10.0f, 20.0f, 1.0f, 360, 360);
    sfxSourceLocation(i, QuatVect{Quaternion4f::Identity(), {c.fX, 0, 0}}, {0, 0, 0});
    Frames(10);
    sfxStopSound(i);
    Frames(1);
  }
  const CWave w = Finish();
  ASSERT_GE(w.aswLeft.size(), 21 * 882u);
  const DOUBLE dL1 = Rms(w.aswLeft, 882, 9 * 882), dR1 = Rms(w.aswRight, 882, 9 * 882);
  const DOUBLE dL2 = Rms(w.aswLeft, 12 * 882, 20 * 882), dR2 = Rms(w.aswRight, 12 * 882, 20 * 882);
  EXPECT_GT(dR1, 2 * dL1);
  EXPECT_GT(dL2, 2 * dR2);
  // Constant power: the two sides together carry the whole tone.
  EXPECT_NEAR(dL1 * dL1 + dR1 * dR1, 16000.0 * 16000.0 / 2, 16000.0 * 16000.0 / 2 * 0.02);
}

TEST_F(SfxMixer, PitchTwoHalvesTheDuration) {
  // The first sound takes slot 0, which is why the calls below name source 0 directly. It plays
  // silently beside the pitched one, which shows that pitch belongs to a single source.
  sfxPlayBuffer(Buffer(Sine(440, 0.5, 16000)), 0, -1);
  const SLONG i = sfxPlayBuffer(Buffer(Sine(440, 0.5, 16000)), 0, -1);
  sfxSourcePitch(0, 1.0f);
  sfxSourcePitch(i, 2.0f);
  sfxSourceVolume(0, 0.0f, TRUE);  // only the pitched one is heard
  Frames(40);
  const CWave w = Finish();
  size_t iLast = 0;
  for (size_t j = 0; j < w.aswLeft.size(); j++) {
    if (w.aswLeft[j] != 0) iLast = j;
  }
  // Half a second at pitch 2 lasts 0.25 s, so the last sample that is not zero lies near 11025.
  EXPECT_NEAR(DOUBLE(iLast), 0.25 * 44100, 2.0);
  EXPECT_NEAR(ZeroCrossingHz(w.aswLeft, 0, 11000), 880.0, 4.0);
}

TEST_F(SfxMixer, LoopsRunOn) {
  sfxPlayBuffer(Buffer(Sine(441, 0.1, 16000)), SSF_LOOPING, -1);
  Frames(50);
  const CWave w = Finish();
  ASSERT_NEAR(DOUBLE(w.aswLeft.size()), 44100.0, 1.0);
  // The buffer holds 4410 samples, so each window is as long as one pass, and a loop that stopped
  // would show as a drop in level. The tenth window is left out because the file may be one sample
  // short.
  for (size_t j = 0; j < 9; j++) {
    EXPECT_NEAR(Rms(w.aswLeft, j * 4410, (j + 1) * 4410), 16000 / std::sqrt(2.0), 200.0) << j;
  }
}

TEST_F(SfxMixer, FedStreamHasNoGap) {
  const SLONG i = sfxPlayStream(44100, 1, 0, -1);
  ASSERT_GE(i, 0);
  INDEX iFed = 0;
  Frames(100, i, &iFed);
  const CWave w = Finish();
  ASSERT_NEAR(DOUBLE(w.aswLeft.size()), 88200.0, 1.0);
  // A sine of 16000 never stays near zero for 8 samples in a row at 440 Hz.
  INDEX ctQuiet = 0, ctLongest = 0;
  for (SWORD sw : w.aswLeft) {
    // Counts the current run of quiet samples and starts again at a loud one. At 440 Hz the sine
    // moves about 0.063 rad per sample and is below 1000 for about 0.125 rad, so a crossing gives
    // runs of about two samples.
    ctQuiet = std::abs(sw) < 1000 ? ctQuiet + 1 : 0;
    ctLongest = std::max(ctLongest, ctQuiet);
  }
  EXPECT_LT(ctLongest, 8);
  // The output continues the fed sine exactly.
  const std::vector<SWORD> asw = Sine(440, 2.1, 16000);
  INDEX ctOff = 0;
  // A difference of 1 is allowed for rounding. The 2.1 s reference is longer than the 2 s of
  // output, so the index stays inside it.
  for (size_t j = 0; j < w.aswLeft.size(); j++) ctOff += std::abs(w.aswLeft[j] - asw[j]) > 1;
  EXPECT_EQ(ctOff, 0);
}

// A stream fed packet by packet from a sine, as a decoder hands its data to a channel.
class CSineFeeder : public CStreamingSoundFeeder {
 public:
  explicit CSineFeeder(CBaseSound* ps) { strf_psSound = ps; }
  void BindSound(CStreamingSound*) override {}
  // Fills the whole packet, strf_slPacketSize bytes of mono 16-bit samples, at strf_pubPacket. It
  // returns TRUE each time, so the stream has no end of its own and the test has to stop the
  // channel.
  BOOL FillPacket() override {
    const INDEX ctFrames = strf_slPacketSize / 2;
    const std::vector<SWORD> asw = Sine(440, DOUBLE(ctFrames) / 44100.0, 16000, sf_iFed);
    memcpy(strf_pubPacket, asw.data(), size_t(ctFrames) * 2);
    sf_iFed += ctFrames;
    return TRUE;
  }
  // Samples handed out so far. It is the phase of the next packet, without which each packet would
  // begin the sine anew.
  INDEX sf_iFed = 0;
};

// The format set here has to agree with the feeder, which makes one channel at 44100 Hz.
class CSineSound : public CBaseSound {
 public:
  CSineSound() {
    bs_iFrequency = 44100;
    bs_ctChannels = 1;
  }
  CSoundFeeder* CreateFeeder() override { return new CSineFeeder(this); }
};

TEST_F(SfxMixer, StreamFedThroughAChannelHasNoGap) {
  CSoundSyncList list;
  CSineSound sound;
  sound.AddRef();  // held on the stack: a channel's reference must never free it
  // Declared after the list and the sound, so it is destroyed before them and does not outlive
  // what it refers to.
  CSoundChannel sc;
  snd_fEffectsVolume = 1.0f;
  sc.Initialize(&list);
  sc.Play(&sound, 0);
  ASSERT_GE(sc.sc_iSource, 0);
  Time tm{0};
  for (INDEX i = 0; i < 100; i++) {
    tm += Time::FromSecondsD(FRAME);
    // The list is updated with the test's own time here; Frames and its clock are not used.
    list.UpdateList(tm);
  }
  sc.Stop();
  const CWave w = Finish();
  ASSERT_NEAR(DOUBLE(w.aswLeft.size()), 88200.0, 1.0);
  // The first packets reach the voice made at the end of the first frame, so the sine starts
  // at most one frame late; from there the output continues it exactly (the channel's volume is
  // the effects volume, here 1).
  const std::vector<SWORD> asw = Sine(440, 2.1, 16000);
  const INDEX ctFrame = INDEX(FRAME * 44100.0 + 0.5);
  INDEX iStart = -1;
  // Tries each start from 0 to 882 samples and takes the first at which the whole rest of the
  // output matches the sine to within 1. A single gap or repeated packet makes every start fail,
  // and iStart stays -1.
  for (INDEX k = 0; k <= ctFrame && iStart < 0; k++) {
    BOOL bSame = TRUE;
    for (size_t j = 0; j + size_t(k) < w.aswLeft.size() && bSame; j++)
      bSame = std::abs(w.aswLeft[j + k] - asw[j]) <= 1;
    if (bSame) iStart = k;
  }
  EXPECT_GE(iStart, 0);
  for (INDEX j = 0; j < iStart; j++) EXPECT_EQ(w.aswLeft[j], 0) << j;
}

TEST_F(SfxMixer, ConesAndPause) {
  // A source 5 m ahead (at -Z); facing the listener its -Z points at +Z, i.e. turned half round
  // about Y; facing away it keeps the identity. Outside the cone it plays at the cone volume.
  const Quaternion4f qFacing = {0.0f, 1.0f, 0.0f, 0.0f};
  const struct {
    Quaternion4f q;
    FLOAT fExpected;
  } aCases[] = {{qFacing, 1.0f}, {Quaternion4f::Identity(), 0.25f}};
  for (const auto& c : aCases) {
    const SLONG i = sfxPlayBuffer(Buffer(Sine(440, 1.0, 16000)), SSF_LOOPING | SSF_3D, -1);
    // Full volume within the inner cone of 60 degrees, 0.25 outside the outer cone of 90. The
    // source stands inside the hot spot, so the cone alone makes the difference between the two
    // cases.
    sfxSourceRange(i, 10.0f, 20.0f, 0.25f, 60, 90);
    sfxSourceLocation(i, QuatVect{c.q, {0, 0, -5.0f}}, {0, 0, 0});
    Frames(10);
    sfxStopSound(i);
    Frames(1);
  }
  // Pause: silence while paused, then the tone again.
  const SLONG i = sfxPlayBuffer(Buffer(Sine(440, 1.0, 16000)), SSF_LOOPING | SSF_HOLD, -1);
  // The cone cases have used 22 frames. The tone now runs in frames 22 to 26, is paused in 27 to
  // 31 and runs again in 32 to 36. The windows below keep one frame away from each change.
  Frames(5);
  sfxPauseSound(i);
  Frames(5);
  sfxResumeSound(i);
  Frames(5);
  const CWave w = Finish();
  ASSERT_GE(w.aswLeft.size(), 36 * 882u);
  const DOUBLE dFull = Rms(w.aswLeft, 882, 9 * 882);
  // The tone's level 16000 / sqrt(2) times the side share 1 / sqrt(2) is 16000 / 2 = 8000.
  EXPECT_NEAR(dFull, 16000 / 2.0, 16000 / 2.0 * 0.02) << "straight ahead: 1/sqrt(2) of the tone on each side";
  EXPECT_NEAR(Rms(w.aswLeft, 12 * 882, 20 * 882), dFull * 0.25, dFull * 0.01);
  EXPECT_GT(Rms(w.aswLeft, 23 * 882, 26 * 882), 1000.0);
  // Exactly 0: a paused source adds nothing to the mix.
  EXPECT_EQ(Rms(w.aswLeft, 28 * 882, 31 * 882), 0.0);
  EXPECT_GT(Rms(w.aswLeft, 33 * 882, 36 * 882), 1000.0);
}

// Stands outside the fixture because its starts are meant to fail. Each path leaves the
// application root in another way: upwards at the start, upwards after a folder, absolute, behind
// a $ sign, or with backslashes. Each has to throw and leave the dummy current.
TEST(SfxMixerSettings, WaveFileOutsideTheRootIsRefused) {
  CScratchFolder sf("sfxmixer");
  ASSERT_EQ(mkdir((sf.GetPath() + "/Bin").c_str(), 0755), 0);
  ASSERT_EQ(symlink(DROVANE_SFX_SOFTWARE_MODULE, (sf.GetPath() + "/Bin/SfxSoftware.module").c_str()), 0);
  corSetApplicationRoot(sf.GetPath().c_str());
  for (const char* str :
       {"../mix.wav", "Temp/../../mix.wav", "$/tmp/mix.wav", "/tmp/mix.wav", "Temp\\..\\..\\x.wav"}) {
    swm_strWaveFile = str;
    try {
      sfuChangeAPI_t(SFX_API_SWM, 44100);
      ADD_FAILURE() << str;
    } catch (const CException& ex) {
      EXPECT_EQ(std::string(ex.GetDescription()).rfind("SfxAPI error: ", 0), 0u) << ex.GetDescription();
    }
    EXPECT_EQ(sfx_eCurrentAPI, SFX_API_NULL);
  }
  swm_strWaveFile = "";
  // The refused starts must leave nothing behind that blocks a later one: this start succeeds and
  // reports its 32 voices.
  sfuChangeAPI_t(SFX_API_SWM, 44100);
  EXPECT_EQ(sfx_eCurrentAPI, SFX_API_SWM);
  EXPECT_EQ(_sfx_ctMixerVoices, 32);
  sfxShutdown();
  char ach[4096];
  if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
  corResetForTests();
}

}  // namespace
}  // namespace DrovaneEngine
