// Tests of the bit buffer: the end-of-data header, sizes, byte blocks after bits, and the
// limits of the data area for every transfer.
#include "Core/Debug.h"
#include "NetTestSupport.h"
#include "network/BitBuffer.h"

namespace nettest {
namespace {

// Writes values into a bit buffer, compares the finished bytes with ones worked out by hand, and
// reads them back through a second buffer. The first three bits of the data are a header that
// Finish fills with the number of bits used in the last byte, 0 meaning all eight. Payload bits
// follow from the low end of each byte upwards. A writer starts with Clear and a reader with
// SetData, and the tests of limits check that a refused call leaves size, cursor and destination
// as they were.
class BitBufferTest : public CNetFixture {
 protected:
  static BOOL Bits(CBitBuffer& bb, ULONG ul, SLONG ct) {
    // Splitting by shifts puts the low byte first whatever the byte order of the machine, so bit 0
    // of ul is written first. The array limits ct to 32.
    const UBYTE aub[4] = {UBYTE(ul), UBYTE(ul >> 8), UBYTE(ul >> 16), UBYTE(ul >> 24)};
    return bb.WriteBits(aub, ct);
  }
  static ULONG ReadBits(CBitBuffer& bb, SLONG ct) {
    // The zeros matter: bits above ct stay 0, so results can be compared as whole numbers.
    UBYTE aub[4] = {0, 0, 0, 0};
    bb.ReadBits(aub, ct);
    return ULONG(aub[0]) | ULONG(aub[1]) << 8 | ULONG(aub[2]) << 16 | ULONG(aub[3]) << 24;
  }
  static std::vector<UBYTE> Data(const CBitBuffer& bb) {
    std::vector<UBYTE> aub(size_t(bb.GetSize()));
    // An empty vector may give a null data pointer, so the copy is left out when there is nothing
    // to fetch.
    if (!aub.empty()) bb.GetData(aub.data(), SLONG(aub.size()));
    return aub;
  }
};

TEST_F(BitBufferTest, FiveBitsCompleteTheFirstByte) {
  CBitBuffer bb;
  bb.Clear();
  EXPECT_EQ(bb.GetSize(), 0);
  Bits(bb, 0x1F, 5);
  EXPECT_EQ(bb.GetSize(), 1);
  bb.Finish();
  const auto aub = Data(bb);
  ASSERT_EQ(aub.size(), 1u);
  EXPECT_EQ(aub[0] & 7, 0);
  // 0x1F shifted past the three header bits is 0xF8, and the full byte leaves the header at 0.
  EXPECT_EQ(aub[0], 0xF8);
}

TEST_F(BitBufferTest, SixBitsEndInsideTheSecondByteAndTheReaderStopsThere) {
  CBitBuffer bb;
  bb.Clear();
  Bits(bb, 0x2D, 6);
  EXPECT_EQ(bb.GetSize(), 2);
  bb.Finish();
  const auto aub = Data(bb);
  // 3 + 6 bits make 9, so one bit lies in the second byte and the header says 1.
  EXPECT_EQ(aub[0] & 7, 1);

  CBitBuffer bbRead;
  bbRead.SetData(aub.data(), 2);
  EXPECT_FALSE(bbRead.IsEOF());
  // 0x2D is 101101 in binary: the low five bits, 01101, fill the first byte, and the remaining 1
  // goes into the second.
  EXPECT_EQ(ReadBits(bbRead, 5), 0x0Du);
  EXPECT_FALSE(bbRead.IsEOF());
  EXPECT_EQ(ReadBits(bbRead, 1), 1u);
  EXPECT_TRUE(bbRead.IsEOF());
}

TEST_F(BitBufferTest, DataEndingOnAByteBoundaryIsReadToItsLastByte) {
  // 3 header bits + 5 + 8 data bits fill two bytes exactly: the header says 0, and the reader
  // standing at the start of the last byte still has its 8 bits to read.
  CBitBuffer bb;
  bb.Clear();
  Bits(bb, 0x15, 5);
  Bits(bb, 0xC3, 8);
  bb.Finish();
  const auto aub = Data(bb);
  ASSERT_EQ(aub.size(), 2u);
  EXPECT_EQ(aub[0] & 7, 0);
  CBitBuffer bbRead;
  bbRead.SetData(aub.data(), 2);
  EXPECT_EQ(ReadBits(bbRead, 5), 0x15u);
  EXPECT_FALSE(bbRead.IsEOF());
  EXPECT_EQ(ReadBits(bbRead, 8), 0xC3u);
  EXPECT_TRUE(bbRead.IsEOF());
}

TEST_F(BitBufferTest, AByteWriteAfterThreeBitsSkipsTheRestOfTheByte) {
  CBitBuffer bb;
  bb.Clear();
  Bits(bb, 5, 3);
  const UBYTE aub[2] = {0xAB, 0xCD};
  EXPECT_TRUE(bb.Write(aub, 2));
  EXPECT_EQ(bb.GetSize(), 3);
  bb.Finish();
  const auto aubData = Data(bb);
  // 5 << 3 is 0x28. Bits 6 and 7 of that byte are skipped, and the header is 0 because the last
  // byte is full.
  EXPECT_EQ(Hex(aubData.data(), 3), "28 ab cd");
  CBitBuffer bbRead;
  bbRead.SetData(aubData.data(), 3);
  EXPECT_EQ(ReadBits(bbRead, 3), 5u);
  UBYTE aubBack[2];
  EXPECT_TRUE(bbRead.Read(aubBack, 2));
  EXPECT_EQ(Hex(aubBack, 2), "ab cd");
  EXPECT_TRUE(bbRead.IsEOF());
}

TEST_F(BitBufferTest, SetDataAboveTheCapacityChangesNothing) {
  CBitBuffer bb;
  const UBYTE aubSmall[3] = {0x18, 2, 3};
  bb.SetData(aubSmall, 3);
  std::vector<UBYTE> aubBig(1004, 0xEE);
  const INDEX ctBreaches = corGetGuardBreachCount();
  bb.SetData(aubBig.data(), 1004);
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  UBYTE aub[3];
  bb.GetData(aub, 3);
  EXPECT_EQ(Hex(aub, 3), "18 2 3");
  // The small data is still loaded with its cursor just behind the header: 0x18 >> 3 is 3.
  EXPECT_EQ(ReadBits(bb, 5), 3u);
  bb.SetData(aubBig.data(), 1003);  // the capacity itself is fine
  // Loading puts the cursor back behind the header, so this reads the first byte again: 0xEE >> 3
  // is 0x1D.
  EXPECT_EQ(ReadBits(bb, 5), 0x1Du);
}

TEST_F(BitBufferTest, GetDataRefusesASmallerDestination) {
  CBitBuffer bb;
  bb.Clear();
  Bits(bb, 0xFFFF, 16);
  ASSERT_EQ(bb.GetSize(), 3);
  UBYTE aub[4] = {0x55, 0x55, 0x55, 0x55};
  bb.GetData(aub, 2);
  EXPECT_EQ(Hex(aub, 4), "55 55 55 55");
  bb.GetData(aub, 3);
  // 19 bits leave three in the last byte, hence the 7. Finish was not called, so the header bits
  // in 0xF8 are still 0.
  EXPECT_EQ(Hex(aub, 3), "f8 ff 7");
}

TEST_F(BitBufferTest, BitWritesPastTheDataAreaAreRefusedWhole) {
  CBitBuffer bb;
  bb.Clear();
  // 1003 bytes hold 8021 bits after the three header bits.
  for (INDEX i = 0; i < 250; i++) ASSERT_TRUE(Bits(bb, 0xA5A5A5A5u, 32));
  // 250 * 32 + 21 is 8021, which fills the area to its last bit.
  ASSERT_TRUE(Bits(bb, 0x1FFFFF, 21));
  const SLONG slPosition = bb.GetBitPosition();
  const SLONG slSize = bb.GetSize();
  const INDEX ctBreaches = corGetGuardBreachCount();
  EXPECT_FALSE(Bits(bb, 0xFFFFFFFFu, 32));
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  EXPECT_EQ(bb.GetBitPosition(), slPosition);
  EXPECT_EQ(bb.GetSize(), slSize);
  EXPECT_EQ(bb.GetBitsFree(), 0);
  EXPECT_FALSE(Bits(bb, 1, 1));
  EXPECT_EQ(bb.GetSize(), 1003);
}

TEST_F(BitBufferTest, ReadsPastTheDataAreRefusedAndMoveNothing) {
  CBitBuffer bb;
  const UBYTE aub[2] = {0x0B, 0xFF};  // 13 bits of data after the header
  bb.SetData(aub, 2);
  // The low five bits come from 0x0B >> 3, which is 1, and the next five from 0xFF, so the value
  // is 0x1F << 5 | 1. Reads are bounded by the loaded bytes, not by the header's count of 3.
  EXPECT_EQ(ReadBits(bb, 10), 0x3E1u);
  const SLONG slPosition = bb.GetBitPosition();
  UBYTE aubOut[4] = {0x77, 0x77, 0x77, 0x77};
  EXPECT_FALSE(bb.ReadBits(aubOut, 4));
  EXPECT_EQ(Hex(aubOut, 4), "77 77 77 77");
  EXPECT_EQ(bb.GetBitPosition(), slPosition);
  // Three bits are left in the last byte, but a byte read would have to start behind it.
  EXPECT_FALSE(bb.Read(aubOut, 1));
  EXPECT_EQ(ReadBits(bb, 3), 7u);
  // Byte reads past the loaded bytes.
  CBitBuffer bbBytes;
  bbBytes.SetData(aub, 2);
  EXPECT_FALSE(bbBytes.Read(aubOut, 2));  // the cursor first moves to byte 1
  EXPECT_TRUE(bbBytes.Read(aubOut, 1));
  EXPECT_EQ(aubOut[0], 0xFF);
}

TEST_F(BitBufferTest, ByteWritesStopAtTheirLimit) {
  CBitBuffer bb;
  bb.Clear();
  std::vector<UBYTE> aub(1010, 0x42);
  EXPECT_FALSE(bb.Write(aub.data(), 1010));  // the partial first byte is closed first
  // The refusal comes before the first byte is closed, so the size is still 0. One closed byte
  // plus 1009 then reaches the limit of 1010, which is higher than the 1003 bytes open to bit
  // writes.
  EXPECT_EQ(bb.GetSize(), 0);
  EXPECT_TRUE(bb.Write(aub.data(), 1009));
  EXPECT_EQ(bb.GetSize(), 1010);
  EXPECT_FALSE(bb.Write(aub.data(), 1));
}

TEST_F(BitBufferTest, ABufferBeforeClearRefusesEverything) {
  CBitBuffer bb;
  UBYTE aub[4] = {1, 2, 3, 4};
  EXPECT_FALSE(bb.WriteBits(aub, 8));
  EXPECT_FALSE(bb.ReadBits(aub, 8));
  EXPECT_FALSE(bb.Write(aub, 1));
  EXPECT_FALSE(bb.Read(aub, 1));
  EXPECT_EQ(bb.GetSize(), 0);
  EXPECT_TRUE(bb.IsEOF());
}

TEST_F(BitBufferTest, StaleBytesNeverShowInNewData) {
  CBitBuffer bb;
  bb.Clear();
  for (INDEX i = 0; i < 8; i++) Bits(bb, 0xFFFFFFFFu, 32);
  bb.Clear();
  Bits(bb, 0, 10);
  bb.Finish();
  const auto aub = Data(bb);
  // 3 + 10 bits end five bits into the second byte, so the header is 5. Ones left over from the
  // first filling would show in either byte.
  EXPECT_EQ(Hex(aub.data(), SLONG(aub.size())), "5 0");
}

}  // namespace
}  // namespace nettest
