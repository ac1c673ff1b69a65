// Movie sound over the recording back-end: the ring and its wrap, refused uploads, the free
// space the feeders leave, packets assembled from the ring, and feeders that wait, lag behind,
// hand over the last short packet and end.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "media/MediaDeclarationUnits.h"
#include "media/Movie.h"
#include "tests/support/SfxRecorder.h"

namespace DrovaneEngine {
namespace {

// Bytes whose value tells their offset in the stream (offset mod 251, plus 1 so none is 0).
std::vector<UBYTE> StreamBytes(SLONG slFrom, SLONG ct) {
  std::vector<UBYTE> aub(static_cast<size_t>(ct));
  // The period of 251 divides neither the packet size nor the ring sizes, so data shifted by a
  // packet or a ring length shows up: offset 0 gives 1, offset 4096 gives 81.
  for (SLONG i = 0; i < ct; i++) aub[size_t(i)] = UBYTE(1 + (slFrom + i) % 251);
  return aub;
}

// Counts matching lines, not matches: the comparison adds 0 or 1, so a line holding the text twice
// counts once.
INDEX Lines(const CStringArray& astr, const char* strPart) {
  INDEX ct = 0;
  for (INDEX i = 0; i < astr.Count(); i++) ct += strstr(astr[i].c_str(), strPart) != nullptr;
  return ct;
}

// Tests either call pms and a bare feeder directly or go through a CSoundChannel, then compare
// what the recorder was handed with StreamBytes. Members outlive TearDown, so tmClock, whose
// address the sound timer was given, is still there when the sound system shuts down.
class MovieSound : public ::testing::Test {
 protected:
  Time tmClock{0};
  CSoundSyncList ssl;
  Ptr<CMovieSound> pms = new CMovieSound;
  void SetUp() override {
    InstallSfxRecorder();
    sfuChangeAPI_t(SFX_API_OAL, 44100);
    sfxSoundTimer(&tmClock);
    sfx_iStreamingPacketSize = 4;  // packets of 4096 bytes
    // Zeroed last, so that tests can compare the breach count with plain numbers such as 0 or 2.
    corResetGuardBreaches();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the sound system closes while the recorder is still installed.
    sfxShutdown();
    UninstallSfxRecorder();
    _sfx_rec.Clear();
    corResetForTests();
  }
  // Uploads the next ct bytes of the stream.
  void Upload(SLONG ct) {
    // The oldest held offset plus the held count is the offset of the next byte, so the pattern
    // runs on across calls: after 1200 bytes into a ring of 1000 it is 200 + 1000. The block dies
    // on return, so the ring must hold its own copy.
    std::vector<UBYTE> aub = StreamBytes(pms->ms_iBufferStart + pms->ms_slBufferFilled, ct);
    pms->UploadBuffer(aub.data(), ct);
  }
  // The caller owns the feeder and must delete it; until then it is listed in ms_cmsfFeeders and
  // can limit the free space.
  CMovieSoundFeeder* NewFeeder() { return static_cast<CMovieSoundFeeder*>(pms->CreateFeeder()); }
};

TEST_F(MovieSound, RingWrapsAndOverwritesTheOldestBytes) {
  pms->InitSound(22050, 1, SFX_PCM, 1000, 4096);
  std::vector<UBYTE> aubA(600, 0xA1), aubB(600, 0xB2);
  pms->UploadBuffer(aubA.data(), 600);
  EXPECT_EQ(pms->ms_iBufferStart, 0);
  EXPECT_EQ(pms->ms_slBufferFilled, 600);
  // Only 400 bytes fit behind the first block, at positions 600 to 999. The other 200 wrap to
  // positions 0 to 199 and overwrite the oldest, which moves the start of the held range to offset
  // 200.
  pms->UploadBuffer(aubB.data(), 600);
  EXPECT_EQ(pms->ms_iBufferStart, 200);
  EXPECT_EQ(pms->ms_slBufferFilled, 1000);
  const UBYTE* pub = pms->ms_aubDataBuffer.sa_Array;
  for (INDEX i = 0; i < 1000; i++) {
    const UBYTE ubExpected = (i < 200 || i >= 600) ? 0xB2 : 0xA1;
    ASSERT_EQ(pub[i], ubExpected) << "ring position " << i;
  }
  // Read back across the wrap: offsets 700..1199 lie at positions 700..999 and 0..199.
  EXPECT_EQ(pms->CountAvailableData(700), 500);
  // Asks for more than is held: the range ends at 200 + 1000 = 1200, so 500 bytes are real and 100
  // are filler.
  const UBYTE* pubPacket = pms->GetAvailableData(700, 600);
  ASSERT_NE(pubPacket, nullptr);
  for (INDEX i = 0; i < 600; i++) {
    const UBYTE ubExpected = i < 500 ? 0xB2 : 0;  // zeros past the held bytes
    ASSERT_EQ(pubPacket[i], ubExpected) << "packet byte " << i;
  }
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(MovieSound, RefusedUploadsChangeNothing) {
  pms->InitSound(22050, 1, SFX_PCM, 1000, 4096);
  Upload(300);
  std::vector<UBYTE> aub(2000, 7);
  struct Case {
    const char* strTitle;
    UBYTE* pub;
    SLONG ct;
  };
  // A block has to be smaller than the ring; one of exactly 1000 bytes is already refused.
  const Case acase[] = {
      {"null block", nullptr, 10},
      {"negative size", aub.data(), -1},
      {"exactly the ring", aub.data(), 1000},
      {"more than the ring", aub.data(), 1001},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strTitle);
    // Taken anew for each case, so every refusal must add exactly one breach.
    const INDEX ctBreaches = corGetGuardBreachCount();
    pms->UploadBuffer(c.pub, c.ct);
    EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
    EXPECT_EQ(pms->ms_iBufferStart, 0);
    EXPECT_EQ(pms->ms_slBufferFilled, 300);
    // Position 300 is where the next byte would go. Neither the pattern nor the block of sevens
    // contains a 0, so a 0 here proves that nothing was written.
    EXPECT_EQ(pms->ms_aubDataBuffer.sa_Array[300], 0);
  }
  // Before InitSound there is no ring: every upload is refused.
  CMovieSound msEmpty;
  msEmpty.UploadBuffer(aub.data(), 1);
  EXPECT_EQ(msEmpty.ms_slBufferFilled, 0);
}

TEST_F(MovieSound, FreeSpaceCountsWhatTheSlowestFeederHasRead) {
  pms->InitSound(22050, 1, SFX_PCM, 1000, 4096);
  Upload(600);
  Upload(600);  // S = 200, F = 1000
  struct Case {
    const char* strTitle;
    std::vector<SLONG> aslOffsets;  // read offsets of the feeders
    SLONG slFree;
    INDEX ctWarnings;
  };
  // Free space is the unfilled part plus what the slowest feeder in bounds has read: with offsets
  // 1200, 500 and 900 it is (1000 - 1000) + (500 - 200) = 300. Both ends, 200 and 1200, are in
  // bounds. With no feeder in bounds only the unfilled part counts, here 0.
  const Case acase[] = {
      {"no feeder", {}, 0, 0},
      {"one at the start of the range", {200}, 0, 0},
      {"one at the end of the range", {1200}, 1000, 0},
      {"the slowest counts", {1200, 500, 900}, 300, 0},
      {"one behind the range is left out", {100, 700}, 500, 1},
      {"one past the range is left out", {1300, 1200}, 1000, 1},
      {"none in bounds", {0, 5000}, 0, 2},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strTitle);
    std::vector<CMovieSoundFeeder*> apmsf;
    for (SLONG sl : c.aslOffsets) {
      apmsf.push_back(NewFeeder());
      apmsf.back()->msf_slReadOffset = sl;
    }
    conBeginCapture();
    EXPECT_EQ(pms->GetBufferFreeSpace(), c.slFree);
    EXPECT_EQ(Lines(conEndCapture(), "Movie sound feeder is out of bounds. Skipping..."), c.ctWarnings);
    // A feeder takes itself off the sound's list when deleted, so the next case starts with none.
    for (CMovieSoundFeeder* p : apmsf) delete p;
    EXPECT_EQ(pms->ms_cmsfFeeders.Count(), 0);
  }
  // Less than full: without feeders the free space is L - F.
  CMovieSound ms;
  ms.InitSound(22050, 1, SFX_PCM, 1000, 4096);
  std::vector<UBYTE> aub(250, 1);
  ms.UploadBuffer(aub.data(), 250);
  EXPECT_EQ(ms.GetBufferFreeSpace(), 750);
}

TEST_F(MovieSound, ReadsOutsideTheHeldRangeAreRefused) {
  pms->InitSound(22050, 1, SFX_PCM, 1000, 100);
  Upload(600);
  Upload(600);  // S = 200, F = 1000
  struct Case {
    const char* strTitle;
    SLONG slOffset;
    SLONG slSize;
    SLONG slCount;  // CountAvailableData's answer
    BOOL bData;
  };
  // The held range runs from 200 up to but not including 1200, and the count is 1200 minus the
  // offset. Outside it the count is 0, the same answer as at its end.
  const Case acase[] = {
      {"start of the range", 200, 100, 1000, TRUE},
      {"last byte", 1199, 100, 1, TRUE},
      {"end of the range", 1200, 100, 0, FALSE},  // counting there is fine, reading is not
      {"behind the range", 199, 100, 0, FALSE},
      {"past the range", 1201, 100, 0, FALSE},
      {"packet beyond the transfer buffer", 200, 40000, 1000, FALSE},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strTitle);
    EXPECT_EQ(pms->CountAvailableData(c.slOffset), c.slCount);
    const UBYTE* pub = pms->GetAvailableData(c.slOffset, c.slSize);
    EXPECT_EQ(pub != nullptr, c.bData);
    if (pub != nullptr) {
      // Only the first byte is compared, because at offset 1199 a single byte is held and the rest
      // of the packet is filler.
      EXPECT_EQ(pub[0], StreamBytes(c.slOffset, 1)[0]);
    }
  }
  EXPECT_GT(corGetGuardBreachCount(), 0);
}

TEST_F(MovieSound, InitSoundTakesOnlyTheFirstCallAndTheTransferBufferFitsEveryPacket) {
  pms->InitSound(22050, 2, SFX_PCM, 1000, 100);
  // Every argument differs from the first call, so any value taken over would show in the checks
  // below.
  pms->InitSound(44100, 1, SFX_ADPCM64, 5000, 50000);
  EXPECT_EQ(pms->bs_iFrequency, 22050);
  EXPECT_EQ(pms->bs_ctChannels, 2);
  EXPECT_EQ(pms->bs_eFormat, SFX_PCM);
  EXPECT_EQ(pms->GetRingSize(), 1000);
  // The largest packet a stream source can ask for (32 KiB) always fits.
  EXPECT_EQ(pms->GetTransferSize(), 32 * 1024);
  // The largest 32-bit value means that the end is not known yet; the producer later replaces it
  // with the real end offset.
  EXPECT_EQ(pms->ms_iBufferEnd, 2147483647);
  EXPECT_FLOAT_EQ(pms->bs_tmLength, 0.0f);
}

TEST_F(MovieSound, FeederCreatedBeforeInitSoundStartsAtZeroAndWaitsForData) {
  CMovieSoundFeeder* pmsf = NewFeeder();
  EXPECT_EQ(pmsf->msf_slReadOffset, 0);
  EXPECT_EQ(pmsf->msf_iSoundSource, -1);
  EXPECT_FLOAT_EQ(pms->bs_tmLength, 100.0f);
  // FALSE means that there is nothing more to feed, here as well as after the end; a feeder that
  // only waits for data returns TRUE.
  EXPECT_FALSE(pmsf->Feed());  // no stream source yet: nothing to feed
  pms->InitSound(22050, 1, SFX_PCM, 20000, 4096);
  ASSERT_GE(pmsf->Play(-1, 0), 0);
  EXPECT_EQ(pmsf->msf_slReadOffset, 0);
  EXPECT_TRUE(pmsf->Feed());  // no data, no end: it waits
  EXPECT_TRUE(_sfx_rec.rec_aaubPackets.empty());
  Upload(4096);
  EXPECT_TRUE(pmsf->Feed());
  ASSERT_EQ(_sfx_rec.rec_aaubPackets.size(), 1u);
  EXPECT_EQ(_sfx_rec.rec_aaubPackets[0], StreamBytes(0, 4096));
  sfxStopSound(pmsf->msf_iSoundSource);
  delete pmsf;
  EXPECT_EQ(pms->ms_cmsfFeeders.Count(), 0);  // the deleted feeder took itself out
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(MovieSound, FeedingHandsWholePacketsAndTheLastShortOneThenEnds) {
  pms->InitSound(22050, 1, SFX_PCM, 20000, 4096);
  CSoundChannel sc;
  sc.Initialize(&ssl);
  sc.Play(pms, SCF_MOVIE);
  // Playing the sound on the channel is what creates the feeder, so the list can be read only
  // after Play.
  CMovieSoundFeeder* pmsf = pms->ms_cmsfFeeders[0];
  ASSERT_EQ(pmsf->msf_slPacketSize, 4096);
  Upload(10000);
  // 10000 bytes are 2 * 4096 + 1808. While the end is unknown a short rest is held back, since
  // padding it would put silence in the middle of the sound.
  EXPECT_TRUE(pmsf->Feed());  // two packets; 1808 bytes wait for more
  ASSERT_EQ(_sfx_rec.rec_aaubPackets.size(), 2u);
  EXPECT_EQ(pmsf->msf_slReadOffset, 8192);
  EXPECT_EQ(_sfx_rec.rec_aaubPackets[1], StreamBytes(4096, 4096));
  // The producer knows where the audio ends: the rest goes as one packet filled with zeros.
  pms->ms_iBufferEnd = 10000;
  // Now 10000 - 8192 = 1808 bytes remain up to the end, so they go out with 2288 zeros behind
  // them, and the same call reports the end.
  EXPECT_FALSE(pmsf->Feed());
  ASSERT_EQ(_sfx_rec.rec_aaubPackets.size(), 3u);
  std::vector<UBYTE> aubLast = StreamBytes(8192, 1808);
  aubLast.resize(4096, 0);
  EXPECT_EQ(_sfx_rec.rec_aaubPackets[2], aubLast);
  EXPECT_FALSE(pmsf->Feed());  // stays ended
  EXPECT_EQ(_sfx_rec.rec_aaubPackets.size(), 3u);
  sc.Stop();
}

TEST_F(MovieSound, EndCloseAheadGivesOnePacketOfTheRestAndEndsInTheSameCall) {
  pms->InitSound(22050, 1, SFX_PCM, 20000, 4096);
  Upload(5000);
  CMovieSoundFeeder* pmsf = NewFeeder();
  // The source is started by hand instead of through Play, so the test sets the packet size and
  // read offset itself.
  pmsf->msf_iSoundSource = sfxPlayStream(22050, 1, SSF_HOLD, -1);
  pmsf->msf_slPacketSize = 4096;
  pmsf->msf_slReadOffset = 4900;
  pms->ms_iBufferEnd = 5000;
  // Only 5000 - 4900 = 100 bytes are left, less than one packet, so the first call is also the
  // last.
  EXPECT_FALSE(pmsf->Feed());
  ASSERT_EQ(_sfx_rec.rec_aaubPackets.size(), 1u);
  std::vector<UBYTE> aub = StreamBytes(4900, 100);
  aub.resize(4096, 0);
  EXPECT_EQ(_sfx_rec.rec_aaubPackets[0], aub);
  delete pmsf;
}

TEST_F(MovieSound, EndAheadWithNothingHeldWaitsInsteadOfHandingAnEmptyPacket) {
  pms->InitSound(22050, 1, SFX_PCM, 20000, 4096);
  Upload(5000);
  CMovieSoundFeeder* pmsf = NewFeeder();
  pmsf->msf_iSoundSource = sfxPlayStream(22050, 1, SSF_HOLD, -1);
  pmsf->msf_slPacketSize = 4096;
  pmsf->msf_slReadOffset = 5000;  // everything held is read
  pms->ms_iBufferEnd = 5100;      // but 100 bytes are still to come
  // The end is less than a packet away, but nothing is held. Ending here would lose the last 100
  // bytes, so the feeder must report that it goes on.
  EXPECT_TRUE(pmsf->Feed());
  EXPECT_TRUE(_sfx_rec.rec_aaubPackets.empty());
  EXPECT_EQ(corGetGuardBreachCount(), 0);
  Upload(100);
  EXPECT_FALSE(pmsf->Feed());
  ASSERT_EQ(_sfx_rec.rec_aaubPackets.size(), 1u);
  // Byte 99 is the last real one, at offset 5000 + 99, and byte 100 is the first of the padding.
  EXPECT_EQ(_sfx_rec.rec_aaubPackets[0][99], StreamBytes(5099, 1)[0]);
  EXPECT_EQ(_sfx_rec.rec_aaubPackets[0][100], 0);
  delete pmsf;
}

TEST_F(MovieSound, FeederWithoutFreePacketWaits) {
  pms->InitSound(22050, 1, SFX_PCM, 20000, 4096);
  CSoundChannel sc;
  // Cleared before Play, so the source has no room at any point of the test.
  _sfx_rec.rec_bFreePacket = FALSE;
  sc.Initialize(&ssl);
  sc.Play(pms, SCF_MOVIE);
  Upload(10000);
  CMovieSoundFeeder* pmsf = pms->ms_cmsfFeeders[0];
  EXPECT_TRUE(pmsf->Feed());
  EXPECT_TRUE(_sfx_rec.rec_aaubPackets.empty());
  // The offset may move only with bytes really handed over; otherwise they would be skipped.
  EXPECT_EQ(pmsf->msf_slReadOffset, 0);
  sc.Stop();
}

TEST_F(MovieSound, LaggingFeederSkipsToTheOldestHeldByteWithAWarning) {
  pms->InitSound(22050, 1, SFX_PCM, 10000, 4096);
  CSoundChannel sc;
  _sfx_rec.rec_bFreePacket = FALSE;  // it falls behind while the source is full
  sc.Initialize(&ssl);
  sc.Play(pms, SCF_MOVIE);
  CMovieSoundFeeder* pmsf = pms->ms_cmsfFeeders[0];
  // Two uploads, because a block must be smaller than the ring. Together they are 18000 bytes, of
  // which the last 10000 stay.
  Upload(9000);
  Upload(9000);  // S = 8000
  _sfx_rec.rec_bFreePacket = TRUE;
  conBeginCapture();
  EXPECT_TRUE(pmsf->Feed());
  const CStringArray astr = conEndCapture();
  EXPECT_EQ(Lines(astr, "Movie sound feeder is lagging behing movie source. Skipping 8000 bytes"), 1);
  ASSERT_EQ(_sfx_rec.rec_aaubPackets.size(), 2u);
  EXPECT_EQ(_sfx_rec.rec_aaubPackets[0], StreamBytes(8000, 4096));
  // The feeder jumps from 0 to 8000, then hands over two whole packets of the 10000 held bytes;
  // 1808 wait.
  EXPECT_EQ(pmsf->msf_slReadOffset, 8000 + 8192);
  sc.Stop();
}

TEST_F(MovieSound, PlayPassesTheChannelFlagsButNeverLooping) {
  struct Case {
    const char* strTitle;
    SLONG ctChannels;
    ULONG ulChannel;
    ULONG ulSource;  // the source flags of the started stream, as far as they are the feeder's
  };
  // The 3D flag reaches the source only for a sound of one channel; with two it is dropped.
  const Case acase[] = {
      {"plain", 2, SCF_MOVIE, SSF_HOLD},
      {"voice", 2, SCF_VOICE, SSF_HOLD | SSF_VOICE},
      {"3D stereo stays flat", 2, SCF_3D, SSF_HOLD},
      {"3D mono", 1, SCF_3D, SSF_HOLD | SSF_3D},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strTitle);
    // A new sound for each case, because InitSound takes only its first call and the channel count
    // changes.
    Ptr<CMovieSound> p = new CMovieSound;
    p->InitSound(22050, c.ctChannels, SFX_PCM, 20000, 4096);
    CMovieSoundFeeder* pmsf = static_cast<CMovieSoundFeeder*>(p->CreateFeeder());
    const SLONG iSource = pmsf->Play(-1, c.ulChannel);
    ASSERT_GE(iSource, 0);
    EXPECT_EQ(pmsf->msf_iSoundSource, iSource);
    // The mask limits the comparison to these three flags; other bits of the source do not matter
    // here.
    EXPECT_EQ(_sfx_assSoundSources[iSource].ssr_ulFlags & (SSF_HOLD | SSF_VOICE | SSF_3D), c.ulSource);
    sfxStopSound(iSource);
    delete pmsf;
  }
  // Without a sound there is nothing to play.
  CMovieSoundFeeder msf;
  EXPECT_EQ(msf.Play(-1, 0), -1);
}

TEST_F(MovieSound, CopyHoldsTheBytesButNoFeeders) {
  pms->InitSound(22050, 1, SFX_PCM, 1000, 4096);
  Upload(700);
  CMovieSoundFeeder* pmsf = NewFeeder();
  {
    CMovieSound msCopy(*pms);
    EXPECT_EQ(msCopy.ms_cmsfFeeders.Count(), 0);
    EXPECT_EQ(msCopy.ms_slBufferFilled, 700);
    EXPECT_EQ(memcmp(msCopy.ms_aubDataBuffer.sa_Array, pms->ms_aubDataBuffer.sa_Array, 1000), 0);
    EXPECT_EQ(msCopy.GetBufferFreeSpace(), 300);
  }
  // The copy the meta-data makes (as an editor or a replacement does) holds none either.
  if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
  // The copy below is made from the declared type data, so the declarations must come first.
  mdDeclareMovieSoundFeeder();
  mdDeclareMovieSound();
  const CMetaPointer mp = mdCopy(CMetaPointer(CMovieSound::md_pdtDataType, pms.Get()));
  ASSERT_NE(mp.mp_pObject, nullptr);
  CMovieSound* pmsCopy = static_cast<CMovieSound*>(mp.mp_pObject);
  EXPECT_EQ(pmsCopy->ms_cmsfFeeders.Count(), 0);
  EXPECT_EQ(pmsCopy->bs_iFrequency, 22050);
  mdDelete(mp);
  // Destroying both copies must leave the original's own feeder registered.
  EXPECT_EQ(pms->ms_cmsfFeeders.Count(), 1);
  delete pmsf;
  EXPECT_EQ(pms->ms_cmsfFeeders.Count(), 0);
}

TEST_F(MovieSound, NullFeedersAreGuardBreaches) {
  pms->AddFeeder(nullptr);
  pms->RemoveFeeder(nullptr);
  EXPECT_EQ(corGetGuardBreachCount(), 2);
  EXPECT_EQ(pms->ms_cmsfFeeders.Count(), 0);
}

TEST_F(MovieSound, TwoChannelsPlayOneSoundEachAtItsOwnPace) {
  pms->InitSound(22050, 1, SFX_PCM, 30000, 4096);
  CSoundChannel sc1, sc2;
  sc1.Initialize(&ssl);
  sc1.Play(pms, SCF_MOVIE);
  _sfx_rec.rec_bFreePacket = FALSE;
  sc2.Initialize(&ssl);
  sc2.Play(pms, SCF_MOVIE);
  CMovieSoundFeeder* pmsf1 = pms->ms_cmsfFeeders[0];
  CMovieSoundFeeder* pmsf2 = pms->ms_cmsfFeeders[1];
  _sfx_rec.rec_bFreePacket = TRUE;
  Upload(20000);
  EXPECT_TRUE(pmsf1->Feed());
  // Four whole packets fit into 20000 bytes, which leaves 3616 waiting.
  EXPECT_EQ(pmsf1->msf_slReadOffset, 4 * 4096);
  EXPECT_EQ(pmsf2->msf_slReadOffset, 0);
  // The slow one holds the bytes it has not read.
  EXPECT_EQ(pms->GetBufferFreeSpace(), 10000);
  EXPECT_TRUE(pmsf2->Feed());
  // Both feeders now stand at 16384, so the 10000 unfilled bytes and the 16384 read ones are free,
  // 26384 in all.
  EXPECT_EQ(pms->GetBufferFreeSpace(), 30000 - (20000 - 4 * 4096));
  sc1.Stop();
  sc2.Stop();
}

}  // namespace
}  // namespace DrovaneEngine
