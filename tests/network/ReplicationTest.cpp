// Tests of the replication walkers: an update holds the replicated members that differ from a
// baseline, read back into a mirror; FLOAT quantisation, string tables, damaged payloads and
// classes with more members than an update can address.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Core/Ident.h"
#include "network/Packer.h"
#include "network/Replication.h"
#include "tests/world/WorldTestSupport.h"

namespace nettest {
namespace {

using namespace DrovaneEngine;
using wldtest::CaptureLines;

// Round-trips entity state through the network packer and checks what arrives. Update packs the
// members of an object that differ from a baseline and returns the packed bytes; Apply loads such
// bytes into the packer and reads them into another object. Both use the one global packer, so
// each finishes with it before the other starts. The fixture declares the two entity classes once
// per process, and for every test makes the class with its network descriptor and points the
// global string table at an array of its own.
class CRepEntity : public CEntity {
  MD_DECLARE_CLASS(CRepEntity)
 public:
  FLOAT re_f = 0.0f;
  BOOL re_b = FALSE;
  UBYTE re_ub = 0;
  UWORD re_uw = 0;
  SLONG re_sl = 0;
  IDENT re_id = IDENT();
  CString re_str;
  Handle<CEntity> re_h;
  SLONG re_slLocal = 0;  // not replicated
};

// Each array element counts as a replicated member of its own, so this single declaration gives
// 300 members, more than a one-byte member index can address.
class CWideEntity : public CEntity {
  MD_DECLARE_CLASS(CWideEntity)
 public:
  SLONG we_asl[300] = {};
};

class ReplicationTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    wldtest::CWorldTest::SetUp();
    // The fixture object is new for every test but the class declarations belong to the process,
    // so a static flag keeps them from being repeated. The steps after the block run for every
    // test.
    static bool _bDeclared = false;
    if (!_bDeclared) {
      _bDeclared = true;
      MD_BEGIN_CLASS(CRepEntity, "CRepEntity", 1, "CEntity", 0);
      MD_MEMBER(re_f, "FLOAT", "", "1", SMF_NETUPDATE);
      MD_MEMBER(re_b, "BOOL", "", "2", SMF_NETUPDATE);
      MD_MEMBER(re_ub, "UBYTE", "", "3", SMF_NETUPDATE);
      MD_MEMBER(re_uw, "UWORD", "", "4", SMF_NETUPDATE);
      MD_MEMBER(re_sl, "SLONG", "", "5", SMF_NETUPDATE);
      MD_MEMBER(re_id, "IDENT", "", "6", SMF_NETUPDATE);
      MD_MEMBER(re_str, "CString", "", "7", SMF_NETUPDATE);
      MD_MEMBER(re_h, "Handle<CEntity>", "", "8", SMF_NETUPDATE);
      // Without SMF_NETUPDATE the member gets no place in an update. The class therefore has 8
      // replicated members, numbered 0 to 7 in the order declared above.
      MD_MEMBER(re_slLocal, "SLONG", "", "9", 0);
      MD_END_CLASS();
      MD_BEGIN_CLASS(CWideEntity, "CWideEntity", 1, "CEntity", 0);
      MD_MEMBER(we_asl, "SLONG[300]", "", "1", SMF_NETUPDATE);
      MD_END_CLASS();
    }
    m_pecRep = NewClass("CRepEntity", "CTstProperties");
    m_pecRep->CreateNetworkDescriptor();
    net_psaStringArray = &m_astrTable;
  }
  void TearDown() override {
    // The table is a member of the fixture, so the global pointer must not outlive it. The index
    // pointer, which a test aims at a local array, is cleared with it.
    net_psaStringArray = nullptr;
    net_paiStringIndexes = nullptr;
    wldtest::CWorldTest::TearDown();
  }
  static CMetaPointer Mp(CEntity* pen) { return CMetaPointer(pen->mdGetDataType(), pen); }
  // The update of the object against the baseline, as bytes.
  static std::vector<UBYTE> Update(CEntity* pen, CEntity* penBaseline) {
    netWriteUpdateObject(Mp(pen), Mp(penBaseline));
    std::vector<UBYTE> aub(static_cast<size_t>(pakGetDataSize()));
    // An update without changes can have no bytes, and then there is no buffer to copy into.
    if (!aub.empty()) pakGetPackedData(aub.data(), SLONG(aub.size()));
    return aub;
  }
  static void Apply(const std::vector<UBYTE>& aub, CEntity* pen) {
    pakSetPackedData(aub.data(), SLONG(aub.size()));
    // Reading has to start at the first byte of the data just loaded.
    pakRewindPacker();
    netReadUpdateObject(Mp(pen));
  }
  CEntityClass* m_pecRep = nullptr;
  CStringArray m_astrTable;
};

TEST_F(ReplicationTest, AnUpdateCarriesTheChangedMembersIntoAMirror) {
  CRepEntity en, enBaseline, enMirror;
  en.re_f = 3.25f;
  en.re_b = TRUE;
  en.re_ub = 200;
  en.re_uw = 40000;
  en.re_sl = -123456;
  en.re_id = strConvertStringToID("Door");
  en.re_str = "A door";
  en.re_h = Handle<CEntity>(HANDLE(0x01000005));
  en.re_slLocal = 9;
  CStaticStackArray<INDEX> aiIndexes;
  // While this is set, writing an update records the string table index of each IDENT it sends. It
  // points at a local array, so it is reset right after the write.
  net_paiStringIndexes = &aiIndexes;
  const std::vector<UBYTE> aub = Update(&en, &enBaseline);
  net_paiStringIndexes = nullptr;
  // Only the IDENT goes through the string table; the CString travels in the update itself, so "A
  // door" adds no entry.
  ASSERT_EQ(m_astrTable.Count(), 1);
  EXPECT_STREQ(m_astrTable[0].c_str(), "Door");
  ASSERT_EQ(aiIndexes.Count(), 1);
  Apply(aub, &enMirror);
  EXPECT_EQ(enMirror.re_f, 3.25f);
  EXPECT_EQ(enMirror.re_b, TRUE);
  EXPECT_EQ(enMirror.re_ub, 200);
  EXPECT_EQ(enMirror.re_uw, 40000);
  EXPECT_EQ(enMirror.re_sl, -123456);
  EXPECT_EQ(enMirror.re_id, strConvertStringToID("Door"));
  EXPECT_STREQ(enMirror.re_str.c_str(), "A door");
  EXPECT_EQ(enMirror.re_h.GetHandle(), HANDLE(0x01000005));
  EXPECT_EQ(enMirror.re_slLocal, 0);
  // Against an equal baseline nothing changed: the update is empty and changes nothing.
  const std::vector<UBYTE> aubNone = Update(&en, &enMirror);
  CRepEntity enUntouched;
  // A value that neither the default 0 nor the sent -123456 could produce shows that the empty
  // update wrote nothing.
  enUntouched.re_sl = 77;
  Apply(aubNone, &enUntouched);
  EXPECT_EQ(enUntouched.re_sl, 77);
  // Collect mode reads the string indexes and stores nothing.
  CStaticStackArray<INDEX> aiCollected;
  net_paiStringIndexes = &aiCollected;
  // The same bytes are read again. "Door" was the first table entry, so index 0 is collected,
  // while re_sl keeps its default although the update holds -123456.
  net_bReadUpdateCollectStrings = TRUE;
  CRepEntity enCollect;
  Apply(aub, &enCollect);
  net_bReadUpdateCollectStrings = FALSE;
  net_paiStringIndexes = nullptr;
  ASSERT_EQ(aiCollected.Count(), 1);
  EXPECT_EQ(aiCollected[0], 0);
  EXPECT_EQ(enCollect.re_sl, 0);
}

// A FLOAT travels as a signed 32-bit count of 1/256 steps, and it is sent only when its count
// differs from the baseline's. So 1.5/256 and 2.5/256 both round to 2 steps, and 1 + 0.4/256 gives
// 256.4, rounds to 256 and equals the baseline 1.0. Values too large for the count stop at its
// limits.
TEST_F(ReplicationTest, FloatsChangeOnlyPastHalfAQuantumAndSaturate) {
  const struct {
    FLOAT fBaseline, fValue;
    bool bSent;
    FLOAT fRead;
  } aCases[] = {
      {0.0f, 0.001f, false, 0.0f},
      {0.0f, 0.5f / 256, false, 0.0f},  // ties to even: 0
      {0.0f, 1.5f / 256, true, 2.0f / 256},
      {0.0f, 2.5f / 256, true, 2.0f / 256},
      {1.0f, 1.0f + 0.4f / 256, false, 0.0f},
      {0.0f, 1e30f, true, 2147483647.0f / 256},
      {0.0f, -1e30f, true, -2147483648.0f / 256},
      {0.0f, std::numeric_limits<FLOAT>::infinity(), true, 2147483647.0f / 256},
      {0.0f, std::numeric_limits<FLOAT>::quiet_NaN(), false, 0.0f},  // NaN goes as 0
      {5.0f, std::numeric_limits<FLOAT>::quiet_NaN(), true, 0.0f},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(testing::Message() << c.fBaseline << " -> " << c.fValue);
    CRepEntity en, enBaseline, enMirror;
    enBaseline.re_f = c.fBaseline;
    en.re_f = c.fValue;
    // No case reads back -7, so it tells a member that was not sent from one sent as 0. The two
    // NaN cases differ just in this.
    enMirror.re_f = -7.0f;
    Apply(Update(&en, &enBaseline), &enMirror);
    EXPECT_EQ(enMirror.re_f, c.bSent ? c.fRead : -7.0f);
  }
  EXPECT_EQ(netQuantiseFloat(3e9f), 0x7FFFFFFF);
  EXPECT_EQ(netQuantiseFloat(-3e9f), SLONG(0x80000000u));
  EXPECT_EQ(netQuantiseFloat(std::numeric_limits<FLOAT>::quiet_NaN()), 0);
}

// An update is a run of pairs, a member index byte followed by the value. The value's size depends
// on the member's type, so after an unknown index the reader cannot tell where the next pair
// begins and has to stop.
TEST_F(ReplicationTest, AMemberIndexOutsideTheClassEndsTheUpdate) {
  // sl (index 4) = 5, then index 9 (the class has 8), then sl again.
  pakPreparePacker();
  pakWriteUBYTE(4);
  pakWriteULONG(5);
  pakWriteUBYTE(9);
  pakWriteULONG(6);
  // Index 0 is re_f, and 256 steps would read as 1.0. That re_f is still 0 afterwards shows that
  // the reading stopped at index 9.
  pakWriteUBYTE(0);
  pakWriteSLONG(256);
  pakFinishPacker();
  std::vector<UBYTE> aub(static_cast<size_t>(pakGetDataSize()));
  pakGetPackedData(aub.data(), SLONG(aub.size()));
  CRepEntity en;
  const std::vector<std::string> astr = CaptureLines([&] { Apply(aub, &en); });
  EXPECT_EQ(en.re_sl, 5);
  EXPECT_EQ(en.re_f, 0.0f);
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_NE(astr[0].find("Invalid member index 9"), std::string::npos) << astr[0];
}

TEST_F(ReplicationTest, DamagedUpdatesLeaveEveryMemberOldOrWhole) {
  CRepEntity en, enBaseline;
  en.re_f = 1.5f;
  en.re_b = TRUE;
  en.re_ub = 9;
  en.re_uw = 999;
  en.re_sl = 0x12345678;
  en.re_id = strConvertStringToID("Lamp");
  en.re_str = "a longer string that spans several bytes";
  en.re_h = Handle<CEntity>(HANDLE(0x02000007));
  const std::vector<UBYTE> aubValid = Update(&en, &enBaseline);
  // The fixed seed repeats the same damage in every run, so a failure can be reproduced.
  std::mt19937 rng(99);
  auto Check = [&](const std::vector<UBYTE>& aub, bool bWholeOrOld) {
    CRepEntity enMirror;
    CaptureLines([&] { Apply(aub, &enMirror); });
    // A flipped byte can give a member a different but well-formed value, so for those updates
    // only surviving the read is tested.
    if (!bWholeOrOld) return;
    EXPECT_TRUE(enMirror.re_f == 0.0f || enMirror.re_f == 1.5f);
    EXPECT_TRUE(enMirror.re_uw == 0 || enMirror.re_uw == 999);
    EXPECT_TRUE(enMirror.re_sl == 0 || enMirror.re_sl == 0x12345678) << enMirror.re_sl;
    EXPECT_TRUE(enMirror.re_str == "" || enMirror.re_str == en.re_str) << enMirror.re_str.c_str();
    EXPECT_TRUE(enMirror.re_h.GetHandle() == 0 || enMirror.re_h.GetHandle() == HANDLE(0x02000007));
  };
  // Every proper prefix is tried, from no bytes to all but the last. The mirror starts with
  // defaults, so a member cut in half would show as neither its default nor its sent value.
  for (size_t ct = 0; ct < aubValid.size(); ct++) {
    SCOPED_TRACE(ct);
    Check(std::vector<UBYTE>(aubValid.begin(), aubValid.begin() + ct), true);
  }
  // Flipped bytes and every member index: nothing crashes.
  for (INDEX i = 0; i < 300; i++) {
    std::vector<UBYTE> aub = aubValid;
    // The mask lies between 1 and 255, never 0, so this step always changes the byte.
    aub[rng() % aub.size()] ^= UBYTE(1 + rng() % 255);
    if (i % 3 == 0) aub[rng() % aub.size()] = UBYTE(i % 256);
    Check(aub, false);
  }
}

TEST_F(ReplicationTest, AClassWithMoreThan256MembersWarnsOnceAndReplicatesTheFirst256) {
  CEntityClass* pec = NewClass("CWideEntity", "CTstProperties");
  pec->CreateNetworkDescriptor();
  CWideEntity en, enBaseline, enMirror;
  // No element may be 0, or it would equal the baseline and not be sent.
  for (INDEX i = 0; i < 300; i++) en.we_asl[i] = i + 1;
  std::vector<UBYTE> aub;
  const std::vector<std::string> astr = CaptureLines([&] {
    aub = Update(&en, &enBaseline);
    // The second write meets the same limit but must not repeat the warning, so one line is
    // expected for both.
    Update(&en, &enBaseline);
  });
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_NE(astr[0].find("only the first 256"), std::string::npos) << astr[0];
  CaptureLines([&] { Apply(aub, &enMirror); });
  EXPECT_EQ(enMirror.we_asl[0], 1);
  // Index 255 is the last that fits in a byte, and its element holds 256. The next element keeps
  // its default.
  EXPECT_EQ(enMirror.we_asl[255], 256);
  EXPECT_EQ(enMirror.we_asl[256], 0);
}

// The null handle must stay null; shifted to 16 it would seem to refer to an entity.
HANDLE Plus16(HANDLE h) { return h == 0 ? 0 : h + 16; }

TEST_F(ReplicationTest, CopyingTakesEveryReplicatedMemberAndRemapsHandles) {
  CRepEntity en, enCopy;
  // Sent in an update, 0.1 would be 25.6 steps, rounded to 26, and read back as 0.1015625.
  en.re_f = 0.1f;  // copied exactly, not quantised
  en.re_str = "copied";
  en.re_id = strConvertStringToID("Gate");
  en.re_h = Handle<CEntity>(HANDLE(0x100));
  en.re_slLocal = 5;
  hvSetHandleRemapper(&Plus16);
  netCopyObject(Mp(&enCopy), Mp(&en));
  // The remapper is global and would shift the handles of later copies in this process.
  hvSetHandleRemapper(nullptr);
  EXPECT_EQ(enCopy.re_f, 0.1f);
  EXPECT_STREQ(enCopy.re_str.c_str(), "copied");
  EXPECT_EQ(enCopy.re_id, en.re_id);
  EXPECT_EQ(enCopy.re_h.GetHandle(), HANDLE(0x110));
  EXPECT_EQ(enCopy.re_slLocal, 0);
}

}  // namespace
}  // namespace nettest
