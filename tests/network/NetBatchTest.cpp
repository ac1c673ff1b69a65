// Tests of message batches and the batch pool: the wire form, decoding up to the end byte,
// unknown and damaged messages, keeping and taking messages, and the pool's limit.
#include "NetTestSupport.h"

namespace nettest {
namespace {

// Packs and decodes batches with the same calls for all tests, so the wire form can be checked as
// bytes and as messages.
class NetBatchTest : public CNetFixture {
 protected:
  // A batch of the filled messages, packed as the channel packs it; its bytes.
  static std::vector<UBYTE> PackedBatch(SLONG slGeneral, SLONG slReliable) {
    CMessageBatch mb;
    mb.mb_slGeneralSequence = slGeneral;
    mb.mb_slReliableSequence = slReliable;
    for (auto& pnm : FilledMessages()) mb.AddMessage(pnm.release());
    // GetSize counts the header and the messages but not the end byte, hence the one more. Pack
    // moves the pointer along, so the check after it proves that the buffer is filled exactly.
    std::vector<UBYTE> aub(size_t(mb.GetSize() + 1));
    UBYTE* pub = aub.data();
    mb.Pack(pub, SLONG(aub.size()));
    EXPECT_EQ(pub - aub.data(), SLONG(aub.size()));
    return aub;
  }
  // Decodes bytes as the channel does: the header, then the messages.
  static BOOL Decode(CMessageBatch& mb, UBYTE*& pub, SLONG& slLeft) {
    if (!mb.UnpackHeader(pub, slLeft)) return FALSE;
    return mb.Unpack(pub, slLeft);
  }
};

TEST_F(NetBatchTest, AnEmptyBatchPacksAsNineBytes) {
  CMessageBatch mb;
  // The low byte goes first, so 0x01020304 is expected as 4 3 2 1.
  mb.mb_slGeneralSequence = 0x01020304;
  mb.mb_slReliableSequence = 7;
  EXPECT_EQ(mb.GetSize(), 8);
  EXPECT_TRUE(mb.IsEmpty());
  UBYTE aub[16];
  // The fill shows where writing ends: eight header bytes and the end byte 255 make nine, and the
  // tenth must still be cc.
  memset(aub, 0xCC, sizeof(aub));
  UBYTE* pub = aub;
  mb.Pack(pub, 9);
  EXPECT_EQ(pub - aub, 9);
  EXPECT_EQ(Hex(aub, 10), "4 3 2 1 7 0 0 0 ff cc");
}

TEST_F(NetBatchTest, EveryTypeTravelsInOneBatchInOrderWithTheBatchSequences) {
  std::vector<UBYTE> aub = PackedBatch(41, 40);
  CMessageBatch mb;
  UBYTE* pub = aub.data();
  SLONG slLeft = SLONG(aub.size());
  ASSERT_TRUE(Decode(mb, pub, slLeft));
  EXPECT_EQ(slLeft, 0);
  EXPECT_EQ(pub, aub.data() + aub.size());
  // A second, fresh set to compare with, since the first was given to the batch that was packed.
  auto apnm = FilledMessages();
  ASSERT_EQ(mb.mb_apnmMessages.Count(), INDEX(apnm.size()));
  for (INDEX i = 0; i < mb.mb_apnmMessages.Count(); i++) {
    EXPECT_EQ(Describe(*mb.mb_apnmMessages[i]), Describe(*apnm[size_t(i)]));
    // The sequences 41 and 40 were set on the batch alone, yet each decoded message has to carry
    // them.
    EXPECT_EQ(mb.mb_apnmMessages[i]->nm_slGeneralSequence, 41);
    EXPECT_EQ(mb.mb_apnmMessages[i]->nm_slReliableSequence, 40);
  }
  EXPECT_TRUE(mb.HasReliable());
  EXPECT_FALSE(mb.IsDamaged());
  EXPECT_EQ(mb.GetSize(), SLONG(aub.size()) - 1);
}

TEST_F(NetBatchTest, DecodingStopsAtTheEndByteWithBytesAfterIt) {
  // A keep-alive, the end byte, then the next batch's bytes.
  UBYTE aub[] = {1, 0, 0, 0, 1, 0, 0, 0, NMT_KEEPALIVE, 255, 0xAA, 0xBB, 0xCC};
  CMessageBatch mb;
  UBYTE* pub = aub;
  SLONG slLeft = SLONG(sizeof(aub));
  EXPECT_TRUE(Decode(mb, pub, slLeft));
  // Eight header bytes, one for the keep-alive and one for the end make 10 of the 13, so three
  // stay for the next reader.
  EXPECT_EQ(pub, aub + 10);
  EXPECT_EQ(slLeft, 3);
  EXPECT_EQ(mb.mb_apnmMessages.Count(), 1);
  EXPECT_FALSE(mb.HasReliable());
}

TEST_F(NetBatchTest, AnUnknownFirstTypeGivesAnEmptyBatchAndOneError) {
  UBYTE aub[] = {1, 0, 0, 0, 1, 0, 0, 0, 20, NMT_KEEPALIVE, 255};
  CMessageBatch mb;
  UBYTE* pub = aub;
  SLONG slLeft = SLONG(sizeof(aub));
  conBeginCapture();
  Decode(mb, pub, slLeft);
  const auto astr = Lines(conEndCapture());
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0], "Received a network message of an unknown type.");
  EXPECT_TRUE(mb.IsEmpty());
  // The cursor stops at 8 of 11 bytes, which leaves 3. The keep-alive behind the unknown type is
  // not decoded either, since nothing tells where the unknown message ends.
  EXPECT_EQ(pub, aub + 8);  // on the unrecognised type byte
  EXPECT_EQ(slLeft, 3);
}

// Each case promises more bytes than follow: the update announces 200 data bytes, the string 50
// characters, and the delete has two of its four handle bytes. In the last case both messages are
// whole and are kept, but the missing end byte alone marks the damage.
TEST_F(NetBatchTest, AMessageRunningPastTheBytesMarksTheBatchDamaged) {
  struct {
    const char* strCase;
    std::vector<UBYTE> aubMessages;  // after the header
    INDEX ctDecoded;                 // messages kept before the damage
  } acase[] = {
      {"update data past the end", {NMT_KEEPALIVE, NMT_UPDATE, 1, 0, 0, 0, 200, 1, 2, 3, 255}, 1},
      {"string past the end", {NMT_DISCONNECT, 50, 0, 'a', 'b', 255}, 0},
      {"call arguments past the end", {NMT_RELIABLE_RPC, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 9, 255}, 0},
      {"handle cut short", {NMT_DELETE_ENTITY, 1, 2}, 0},
      {"no end byte", {NMT_KEEPALIVE, NMT_KEEPALIVE}, 2},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    std::vector<UBYTE> aub = {9, 0, 0, 0, 8, 0, 0, 0};
    aub.insert(aub.end(), c.aubMessages.begin(), c.aubMessages.end());
    CMessageBatch mb;
    UBYTE* pub = aub.data();
    SLONG slLeft = SLONG(aub.size());
    conBeginCapture();
    EXPECT_FALSE(Decode(mb, pub, slLeft));
    const auto astr = Lines(conEndCapture());
    EXPECT_FALSE(astr.empty());
    EXPECT_TRUE(mb.IsDamaged());
    EXPECT_EQ(mb.mb_apnmMessages.Count(), c.ctDecoded);
    // The cursor and the count still agree, and neither passed the bytes.
    EXPECT_EQ(pub + slLeft, aub.data() + aub.size());
    EXPECT_GE(slLeft, 0);
  }
}

TEST_F(NetBatchTest, HeadersNeedEightBytes) {
  CMessageBatch mb;
  UBYTE aub[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  UBYTE* pub = aub;
  SLONG slLeft = 7;
  // With 7 bytes the header is refused before anything moves, so the same pointer can be used
  // again with 8.
  EXPECT_FALSE(mb.UnpackHeader(pub, slLeft));
  EXPECT_EQ(pub, aub);
  EXPECT_EQ(slLeft, 7);
  EXPECT_FALSE(mb.PackHeader(pub, 7));
  slLeft = 8;
  EXPECT_TRUE(mb.UnpackHeader(pub, slLeft));
  EXPECT_EQ(mb.mb_slGeneralSequence, 0x04030201);
  EXPECT_EQ(slLeft, 0);
}

TEST_F(NetBatchTest, AddAndPackRefusesWhatDoesNotFit) {
  CMessageBatch mb;
  UBYTE aub[32];
  UBYTE* pub = aub;
  auto* pnm = new CNMDeleteEntity;
  // The message takes five bytes, a type and a four-byte handle. After a refusal it still belongs
  // to the caller, which is why the same object can be offered again with enough room.
  EXPECT_FALSE(mb.AddAndPack(pnm, pub, 4));
  EXPECT_EQ(pub, aub);
  EXPECT_TRUE(mb.IsEmpty());
  EXPECT_TRUE(mb.AddAndPack(pnm, pub, 5));
  EXPECT_EQ(pub, aub + 5);
  EXPECT_TRUE(mb.HasReliable());
  // Voice messages are held apart and never make the batch reliable.
  CMessageBatch mbVoice;
  // The message is of a reliable type, so the checks below show that the voice list does not count
  // for HasReliable or IsEmpty.
  EXPECT_TRUE(mbVoice.AddVoiceAndPack(new CNMReliableKeepAlive, pub, 1));
  EXPECT_FALSE(mbVoice.HasReliable());
  EXPECT_TRUE(mbVoice.IsEmpty());
  EXPECT_EQ(mbVoice.mb_apnmVoiceMessages.Count(), 1);
}

// The flags add up: 1 keeps reliable messages, 2 the update and the unreliable call, 4 the update
// alone, and 8 the voice messages. So 5 is 4 and 1, which leaves the update and the reliable call,
// in the order in which they were added.
TEST_F(NetBatchTest, RemoveMessagesKeepsWhatTheFlagsSay) {
  struct {
    ULONG ulKeep;
    std::vector<SLONG> aeKept;
    INDEX ctVoice;
  } acase[] = {
      {5, {NMT_UPDATE, NMT_RELIABLE_RPC}, 0},
      {1, {NMT_RELIABLE_RPC}, 0},
      {2, {NMT_UPDATE, NMT_UNRELIABLE_RPC}, 0},
      {0, {}, 0},
      {3 | 8, {NMT_UPDATE, NMT_UNRELIABLE_RPC, NMT_RELIABLE_RPC}, 1},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.ulKeep);
    CMessageBatch mb;
    mb.AddMessage(new CNMUpdateEntity);
    mb.AddMessage(new CNMUnreliableRPC);
    mb.AddMessage(new CNMReliableRPC);
    UBYTE aub[16];
    UBYTE* pub = aub;
    mb.AddVoiceAndPack(new CNMKeepAlive, pub, 16);
    mb.RemoveMessages(c.ulKeep);
    std::vector<SLONG> ae;
    for (INDEX i = 0; i < mb.mb_apnmMessages.Count(); i++) ae.push_back(mb.mb_apnmMessages[i]->nm_eType);
    EXPECT_EQ(ae, c.aeKept);
    EXPECT_EQ(mb.mb_apnmVoiceMessages.Count(), c.ctVoice);
  }
}

TEST_F(NetBatchTest, TakeFirstRemovesWithoutDeleting) {
  CMessageBatch mb;
  mb.AddMessage(new CNMKeepAlive);
  mb.AddMessage(new CNMReliableKeepAlive);
  mb.AddMessage(new CNMUpdateEntity);
  // The batch gives up ownership, so the unique_ptr has to delete the message. The keep-alive in
  // front is passed over, and the second call finds no reliable message left.
  std::unique_ptr<CNetworkMessage> pnmR(mb.TakeFirstReliable());
  ASSERT_NE(pnmR, nullptr);
  EXPECT_EQ(pnmR->nm_eType, NMT_RELIABLE_KEEPALIVE);
  EXPECT_EQ(mb.TakeFirstReliable(), nullptr);
  std::unique_ptr<CNetworkMessage> pnmU(mb.TakeFirstUnreliable());
  EXPECT_EQ(pnmU->nm_eType, NMT_KEEPALIVE);
  ASSERT_EQ(mb.mb_apnmMessages.Count(), 1);
  EXPECT_EQ(mb.mb_apnmMessages[0]->nm_eType, NMT_UPDATE);
}

// The counts are exact, so the pool has to start the test with nothing handed out. Of 33 batches
// the last is one beyond the limit of 32.
TEST_F(NetBatchTest, ThePoolKeepsThirtyTwoAndDeletesTheRest) {
  CObjectPool<CMessageBatch>& pool = net_opBatches;
  std::vector<CMessageBatch*> apmb;
  for (INDEX i = 0; i < 33; i++) apmb.push_back(pool.GetBatch());
  EXPECT_EQ(pool.op_ctHandedOut, 33);
  EXPECT_EQ(pool.op_ctBeyondLimit, 1);
  EXPECT_EQ(pool.op_ctPeakBeyondLimit, 1);
  EXPECT_EQ(pool.op_apItems.Count(), 33);
  // A batch comes back cleared of its messages.
  apmb[32]->AddMessage(new CNMKeepAlive);
  apmb[32]->mb_slGeneralSequence = 5;
  // While the pool is over its limit a returned batch is deleted and not kept idle, so items drop
  // to 32 and idle stays 0. apmb[32] must not be used after this line.
  pool.ReleaseBatch(apmb[32]);
  EXPECT_EQ(pool.op_ctBeyondLimit, 0);
  EXPECT_EQ(pool.op_apItems.Count(), 32);
  EXPECT_EQ(pool.op_aiIdle.Count(), 0);
  for (INDEX i = 0; i < 32; i++) pool.ReleaseBatch(apmb[size_t(i)]);
  EXPECT_EQ(pool.op_aiIdle.Count(), 32);
  EXPECT_EQ(pool.op_ctGivenBack, 33);
  // Idle batches are handed out again, cleared.
  apmb[0]->mb_slGeneralSequence = 9;
  CMessageBatch* pmb = pool.GetBatch();
  EXPECT_EQ(pool.op_apItems.Count(), 32);
  EXPECT_EQ(pmb->mb_slGeneralSequence, -1);
  EXPECT_TRUE(pmb->IsEmpty());
  // A batch the pool did not make, or one released twice, changes nothing.
  CMessageBatch mbOwn;
  pool.ReleaseBatch(&mbOwn);
  pool.ReleaseBatch(apmb[1]);
  // 32 were idle and one was handed out, which leaves 31. Neither the foreign batch nor the second
  // release of apmb[1] may change that.
  EXPECT_EQ(pool.op_aiIdle.Count(), 31);
  pool.ReleaseBatch(pmb);
}

}  // namespace
}  // namespace nettest
