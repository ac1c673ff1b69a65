// Seeded mutation tests of everything that reads outside input: received batches of every
// message type, packed entity data and demo-stream message forms, truncated at every offset,
// with flipped bytes and with random counts and lengths. The sanitizer build runs them to
// catch any read past the bytes; here they check that the readers stay consistent.
#include <random>

#include "NetTestSupport.h"

namespace nettest {
namespace {

// The messages of one batch of every type, and its bytes (exactly sized, so that the address
// sanitizer sees any read past them).
struct CBatchBytes {
  std::vector<UBYTE> aub;
  std::vector<std::string> astrMessages;
};
CBatchBytes AllTypesBatch() {
  CBatchBytes bb;
  CMessageBatch mb;
  mb.mb_slGeneralSequence = 100;
  mb.mb_slReliableSequence = 90;
  for (auto& pnm : FilledMessages()) {
    bb.astrMessages.push_back(Describe(*pnm));
    mb.AddMessage(pnm.release());
  }
  bb.aub.resize(size_t(mb.GetSize() + 1));
  UBYTE* pub = bb.aub.data();
  mb.Pack(pub, SLONG(bb.aub.size()));
  return bb;
}

// Decodes bytes as the channel does and checks what must hold whatever the bytes: the cursor
// and the count agree and stay inside, and a batch decoded whole ends on its end byte.
void DecodeAndCheck(const std::vector<UBYTE>& aubIn, CMessageBatch& mb, BOOL& bWhole) {
  std::vector<UBYTE> aub(aubIn);  // exactly sized copy
  UBYTE* pubBegin = aub.data();
  UBYTE* pub = pubBegin;
  SLONG slLeft = SLONG(aub.size());
  bWhole = FALSE;
  conBeginCapture();
  if (mb.UnpackHeader(pub, slLeft)) bWhole = mb.Unpack(pub, slLeft);
  conEndCapture();
  ASSERT_GE(slLeft, 0);
  ASSERT_EQ(pub + slLeft, pubBegin + aub.size());
  // A batch decoded without damage stopped just past its end byte, or on a type byte that no
  // class takes.
  if (bWhole) {
    ASSERT_FALSE(mb.IsDamaged());
    std::unique_ptr<CNetworkMessage> pnmAt(slLeft > 0 ? netCreateMessage(ENetworkMessageType(*pub))
                                                      : nullptr);
    const BOOL bUnknownType = slLeft > 0 && pnmAt == nullptr;
    if (!bUnknownType) {
      ASSERT_EQ(pub[-1], 255);
    }
  }
  // Every decoded message packs again to its own size.
  for (INDEX i = 0; i < mb.mb_apnmMessages.Count(); i++) {
    const CNetworkMessage& nm = *mb.mb_apnmMessages[i];
    std::vector<UBYTE> aubRepack(size_t(nm.GetMaxSize()));
    UBYTE* pubRepack = aubRepack.data();
    nm.Pack(pubRepack, SLONG(aubRepack.size()));
    ASSERT_EQ(pubRepack - aubRepack.data(), nm.GetMaxSize());
  }
}

class NetBatchFuzzTest : public CNetFixture {};

TEST_F(NetBatchFuzzTest, ABatchTruncatedAtEveryOffsetKeepsOnlyWholeMessages) {
  const CBatchBytes bb = AllTypesBatch();
  for (size_t ct = 0; ct < bb.aub.size(); ct++) {
    SCOPED_TRACE(ct);
    std::vector<UBYTE> aub(bb.aub.begin(), bb.aub.begin() + ptrdiff_t(ct));
    CMessageBatch mb;
    BOOL bWhole;
    DecodeAndCheck(aub, mb, bWhole);
    // Without its end byte no batch is whole; what was decoded is a prefix of what was sent.
    EXPECT_FALSE(bWhole);
    ASSERT_LE(size_t(mb.mb_apnmMessages.Count()), bb.astrMessages.size());
    for (INDEX i = 0; i < mb.mb_apnmMessages.Count(); i++) {
      ASSERT_EQ(Describe(*mb.mb_apnmMessages[i]), bb.astrMessages[size_t(i)]);
    }
  }
  CMessageBatch mb;
  BOOL bWhole;
  DecodeAndCheck(bb.aub, mb, bWhole);
  EXPECT_TRUE(bWhole);
  EXPECT_EQ(size_t(mb.mb_apnmMessages.Count()), bb.astrMessages.size());
}

TEST_F(NetBatchFuzzTest, FlippedBytesNeverGetPastTheReaders) {
  const CBatchBytes bb = AllTypesBatch();
  std::mt19937 rng(38001);
  for (INDEX iRun = 0; iRun < 4000; iRun++) {
    std::vector<UBYTE> aub = bb.aub;
    const INDEX ctFlips = 1 + INDEX(rng() % 6);
    for (INDEX i = 0; i < ctFlips; i++) aub[rng() % aub.size()] ^= UBYTE(1 + rng() % 255);
    if (rng() % 4 == 0) aub.resize(rng() % aub.size());
    CMessageBatch mb;
    BOOL bWhole;
    DecodeAndCheck(aub, mb, bWhole);
    if (HasFatalFailure()) return;
  }
}

TEST_F(NetBatchFuzzTest, RandomTypesCountsAndLengthsNeverGetPastTheReaders) {
  std::mt19937 rng(38002);
  const UBYTE aubTypes[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 20, 255};
  for (INDEX iRun = 0; iRun < 4000; iRun++) {
    std::vector<UBYTE> aub = {UBYTE(rng()), 0, 0, 0, UBYTE(rng()), 0, 0, 0};
    const INDEX ctMessages = INDEX(rng() % 5);
    for (INDEX i = 0; i < ctMessages; i++) {
      aub.push_back(aubTypes[rng() % std::size(aubTypes)]);
      // Payloads of random bytes with counts and lengths that are often large.
      const INDEX ctBytes = INDEX(rng() % 40);
      for (INDEX j = 0; j < ctBytes; j++) aub.push_back(UBYTE(rng() % 3 == 0 ? 0xFF : rng()));
    }
    if (rng() % 2) aub.push_back(255);
    CMessageBatch mb;
    BOOL bWhole;
    DecodeAndCheck(aub, mb, bWhole);
    if (HasFatalFailure()) return;
  }
}

// Packed entity data read by a reader that does not know the writer's order: the reads stay
// within the data and end.
class PackerFuzzTest : public CNetFixture {};

void ReadRandomly(std::mt19937& rng) {
  for (INDEX i = 0; i < 400 && !pakIsEOF(); i++) {
    switch (rng() % 8) {
      case 0: {
        UBYTE ub;
        pakReadUBYTE(ub);
        break;
      }
      case 1: {
        UWORD uw;
        pakReadUWORD(uw);
        break;
      }
      case 2: {
        ULONG ul;
        pakReadULONG(ul);
        break;
      }
      case 3: {
        SLONG sl;
        pakReadSLONG(sl);
        break;
      }
      case 4: {
        BOOL b;
        pakReadBOOL(b);
        break;
      }
      case 5: {
        ULONG ul;
        pakReadHandleval(ul);
        break;
      }
      case 6: {
        CString str;
        pakReadString(str);
        break;
      }
      case 7: {
        UBYTE aub[16];
        pakRead(aub, SLONG(1 + rng() % 16));
        break;
      }
    }
  }
  // Once the data ends, every read is refused and the reader stays at the end.
  ULONG ul = 7;
  pakReadULONG(ul);
  if (pakIsEOF()) {
    EXPECT_EQ(ul, 0u);
  }
}

TEST_F(PackerFuzzTest, RandomAndTruncatedDataReadsWithinItsBytes) {
  std::mt19937 rng(38003);
  conBeginCapture();
  for (INDEX iRun = 0; iRun < 3000; iRun++) {
    std::vector<UBYTE> aub(size_t(rng() % 256));
    for (UBYTE& ub : aub) ub = UBYTE(rng());
    pakSetPackedData(aub.data(), SLONG(aub.size()));
    ReadRandomly(rng);
  }
  // Well-formed data cut at every length.
  PackPattern(200, 9);
  pakPreparePacker();
  for (INDEX i = 0; i < 40; i++) {
    pakWriteULONG(ULONG(rng()));
    pakWriteString("member");
    pakWriteSLONG(-SLONG(i));
  }
  pakFinishPacker();
  std::vector<UBYTE> aubFull(static_cast<size_t>(pakGetDataSize()));
  pakGetPackedData(aubFull.data(), SLONG(aubFull.size()));
  for (size_t ct = 0; ct <= aubFull.size(); ct++) {
    std::vector<UBYTE> aub(aubFull.begin(), aubFull.begin() + ptrdiff_t(ct));
    pakSetPackedData(aub.data(), SLONG(aub.size()));
    ReadRandomly(rng);
  }
  conEndCapture();
}

// Demo streams: a message's stream form cut short raises an exception; damaged ones either
// raise one or read a message that packs consistently.
class NetMessageStreamFuzzTest : public CNetFixture {};

TEST_F(NetMessageStreamFuzzTest, TruncatedStreamFormsRaiseExceptions) {
  for (auto& pnm : FilledMessages()) {
    std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
    pnm->PackToStream_t(*pstrm);
    const std::vector<UBYTE> aub(pstrm->GetData(), pstrm->GetData() + pstrm->GetDataSize());
    for (size_t ct = 0; ct < aub.size(); ct++) {
      SCOPED_TRACE(Describe(*pnm) + " cut at " + std::to_string(ct));
      auto pstrmCut = StreamOf(aub.data(), SLONG(ct));
      std::unique_ptr<CNetworkMessage> pnmBack(netCreateMessage(ENetworkMessageType(pnm->nm_eType)));
      EXPECT_THROW(pnmBack->UnpackFromStream_t(*pstrmCut), CException);
    }
  }
}

TEST_F(NetMessageStreamFuzzTest, DamagedStreamFormsRaiseOrReadConsistently) {
  std::mt19937 rng(38004);
  auto apnm = FilledMessages();
  for (INDEX iRun = 0; iRun < 3000; iRun++) {
    const CNetworkMessage& nm = *apnm[rng() % apnm.size()];
    std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
    nm.PackToStream_t(*pstrm);
    std::vector<UBYTE> aub(pstrm->GetData(), pstrm->GetData() + pstrm->GetDataSize());
    const INDEX ctFlips = 1 + INDEX(rng() % 4);
    for (INDEX i = 0; i < ctFlips; i++) aub[rng() % aub.size()] ^= UBYTE(1 + rng() % 255);
    auto pstrmBad = StreamOf(aub.data(), SLONG(aub.size()));
    std::unique_ptr<CNetworkMessage> pnmBack(netCreateMessage(ENetworkMessageType(nm.nm_eType)));
    try {
      pnmBack->UnpackFromStream_t(*pstrmBad);
    } catch (const CException&) {
      continue;
    }
    std::vector<UBYTE> aubRepack(size_t(pnmBack->GetMaxSize()));
    UBYTE* pub = aubRepack.data();
    pnmBack->Pack(pub, SLONG(aubRepack.size()));
    ASSERT_EQ(pub - aubRepack.data(), pnmBack->GetMaxSize());
  }
}

}  // namespace
}  // namespace nettest
