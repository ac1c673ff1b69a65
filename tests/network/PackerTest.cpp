// Tests of the packer: exact bit counts of every value form, strings, the byte-buffer and
// stream string forms, the quantisers, the buffer's end, and random write sequences.
#include <cmath>
#include <functional>
#include <random>

#include "Core/Debug.h"
#include "NetTestSupport.h"

namespace nettest {
namespace {

// Checks the packer, one global bit buffer that the pak functions both fill and read. Most tests
// prepare it, write values, finish it, load the bytes back and read in the order of writing; the
// caller has to know the kinds and their order. BitsOf measures what a single write costs, and
// FinishAndReload turns the buffer from writing to reading. The buffer and stream string forms and
// the quantisers are tested directly on their own arguments.
class PackerTest : public CNetFixture {
 protected:
  // Bits that one write takes, measured on the prepared packer.
  static SLONG BitsOf(const std::function<void()>& fnWrite) {
    // Preparing discards whatever the packer held, so this must not be called between writes that
    // a test still needs.
    pakPreparePacker();
    // A prepared packer does not start at position 0 but behind its header bits, so the cost is a
    // difference of two positions.
    const SLONG slBefore = pak_bbPacker.GetBitPosition();
    fnWrite();
    return pak_bbPacker.GetBitPosition() - slBefore;
  }
  // The packer's bytes after Finish, loaded back for reading.
  static std::vector<UBYTE> FinishAndReload() {
    pakFinishPacker();
    // The size is asked for after finishing, when the packed data is complete. The bytes go back
    // into the same packer, and the copy is returned so that a test can look at them raw.
    std::vector<UBYTE> aub(static_cast<size_t>(pakGetDataSize()));
    if (!aub.empty()) pakGetPackedData(aub.data(), SLONG(aub.size()));
    pakSetPackedData(aub.data(), SLONG(aub.size()));
    return aub;
  }
};

TEST_F(PackerTest, ValueFormsTakeTheirExactBitCounts) {
  // A UWORD takes 1 tag bit and 8 or 16 value bits; a ULONG takes 2 tag bits and 8, 16, 24 or 32.
  // The highest value of each shorter width moves to the next one, so 254 costs 2 + 8 = 10 bits
  // but 255 costs 2 + 16 = 18. An SLONG adds a sign bit in front of its magnitude: -1 costs 1 + 2
  // + 8 = 11. The handle needs 18 bits where the plain ULONG form would need 34, and a string
  // index of -1 costs as much as 0xFFFFFFFF.
  struct {
    const char* strCase;
    std::function<void()> fn;
    SLONG ctBits;
  } acase[] = {
      {"UBYTE", [] { pakWriteUBYTE(200); }, 8},
      {"UWORD 254", [] { pakWriteUWORD(254); }, 9},
      {"UWORD 255", [] { pakWriteUWORD(255); }, 17},
      {"ULONG 254", [] { pakWriteULONG(254); }, 10},
      {"ULONG 255", [] { pakWriteULONG(255); }, 18},
      {"ULONG 65534", [] { pakWriteULONG(65534); }, 18},
      {"ULONG 65535", [] { pakWriteULONG(65535); }, 26},
      {"ULONG 0xFFFFFE", [] { pakWriteULONG(0xFFFFFE); }, 26},
      {"ULONG 0xFFFFFF", [] { pakWriteULONG(0xFFFFFF); }, 34},
      {"SLONG -1", [] { pakWriteSLONG(-1); }, 11},
      {"SLONG min", [] { pakWriteSLONG(SLONG(0x80000000u)); }, 35},
      {"BOOL", [] { pakWriteBOOL(7); }, 1},
      {"handle", [] { pakWriteHandleval(0x05000001); }, 18},
      {"string index -1",
       [] {
         SLONG sl = -1;
         pakWriteStringIndex(sl);
       },
       34},
  };
  for (const auto& c : acase) EXPECT_EQ(BitsOf(c.fn), c.ctBits) << c.strCase;
}

TEST_F(PackerTest, MinusOneIsTheSignBitThenTheShortFormOfOne) {
  pakPreparePacker();
  pakWriteSLONG(-1);
  const auto aub = FinishAndReload();
  // Bits from bit 3: sign 1, tag 00, then 1 in eight bits.
  ASSERT_EQ(aub.size(), 2u);
  // The shift removes the 3 header bits. What remains is the sign in bit 0, the tag in bits 1 and
  // 2, and the lowest bit of the value in bit 3, so the result is 1 + 8 = 9.
  EXPECT_EQ(aub[0] >> 3, 0x01 | (0x1 << 3));
  // 3 + 11 = 14 bits are used: two value bits lie in the first byte and the other six, all zero,
  // here. The mask leaves out the two unused bits.
  EXPECT_EQ(aub[1] & 0x3F, 0x00);
}

TEST_F(PackerTest, EveryValueFormReadsBackAtItsThresholds) {
  pakPreparePacker();
  const UWORD auw[] = {0, 254, 255, 256, 65535};
  // Each pair of neighbours lies on the two sides of a change of width, such as 254 and 255 or
  // 0xFFFFFE and 0xFFFFFF.
  const ULONG aul[] = {0, 254, 255, 65534, 65535, 0xFFFFFE, 0xFFFFFF, 0xFFFFFFFF};
  // The last value has no positive counterpart in an SLONG, so its magnitude 0x80000000 fits only
  // an unsigned type.
  const SLONG asl[] = {0, -1, 1, -255, 65535, -65535, 0x7FFFFFFF, SLONG(0x80000000u)};
  for (UWORD uw : auw) pakWriteUWORD(uw);
  for (ULONG ul : aul) pakWriteULONG(ul);
  for (SLONG sl : asl) pakWriteSLONG(sl);
  // The first handle has a full top byte; the second has an empty top byte and the largest lower
  // part.
  pakWriteHandleval(0xFF123456);
  pakWriteHandleval(0x00FFFFFF);
  FinishAndReload();
  for (UWORD uw : auw) {
    // Starting at 1 shows up a read that leaves its argument alone, for each expected value other
    // than 1.
    UWORD uwBack = 1;
    pakReadUWORD(uwBack);
    EXPECT_EQ(uwBack, uw);
  }
  for (ULONG ul : aul) {
    ULONG ulBack = 1;
    pakReadULONG(ulBack);
    EXPECT_EQ(ulBack, ul);
  }
  for (SLONG sl : asl) {
    SLONG slBack = 1;
    pakReadSLONG(slBack);
    EXPECT_EQ(slBack, sl);
  }
  ULONG ulHandle;
  pakReadHandleval(ulHandle);
  EXPECT_EQ(ulHandle, 0xFF123456u);
  pakReadHandleval(ulHandle);
  EXPECT_EQ(ulHandle, 0x00FFFFFFu);
  // The unused bits of the last byte must not count as data still to be read.
  EXPECT_TRUE(pakIsEOF());
}

TEST_F(PackerTest, AStringsCharactersStartAtTheNextByte) {
  // 300 characters are more than the short length form holds, so the length takes 17 bits.
  const std::string str(300, 'x');
  pakPreparePacker();
  // One bit in front makes sure that the characters need moving to a byte boundary.
  pakWriteBOOL(TRUE);
  pakWriteString(str.c_str());
  // 3 header bits + 1 + 17 length bits = 21 bits: the characters start at byte 3.
  EXPECT_EQ(pakGetDataSize(), 3 + 300);
  const auto aub = FinishAndReload();
  EXPECT_EQ(aub[3], 'x');
  BOOL b;
  pakReadBOOL(b);
  CString strBack;
  pakReadString(strBack);
  EXPECT_EQ(std::string(strBack.c_str()), str);
  EXPECT_TRUE(pakIsEOF());
  // The empty string is its length alone.
  EXPECT_EQ(BitsOf([] { pakWriteString(""); }), 9);
}

TEST_F(PackerTest, AStringThatDoesNotFitIsNotWrittenAtAll) {
  pakPreparePacker();
  // One string of 600 characters fits the buffer, but a second does not.
  const std::string str(600, 'y');
  pakWriteString(str.c_str());
  const SLONG slPosition = pak_bbPacker.GetBitPosition();
  const INDEX ctBreaches = corGetGuardBreachCount();
  pakWriteString(str.c_str());
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  // The unchanged position means that the length was not written either; otherwise a reader would
  // find a length without its characters.
  EXPECT_EQ(pak_bbPacker.GetBitPosition(), slPosition);
  // A value whose tag would fit but whose payload would not is refused whole too.
  while (pak_bbPacker.GetBitsFree() > 20) pakWriteBOOL(TRUE);
  const SLONG slFree = pak_bbPacker.GetBitsFree();
  pakWriteULONG(0xFFFFFFFF);
  EXPECT_EQ(pak_bbPacker.GetBitsFree(), slFree);
}

TEST_F(PackerTest, ReadsPastTheDataGiveZeroAndEmpty) {
  pakPreparePacker();
  pakWriteUBYTE(9);
  FinishAndReload();
  UBYTE ub;
  pakReadUBYTE(ub);
  EXPECT_EQ(ub, 9);
  EXPECT_TRUE(pakIsEOF());
  // Starts at 5 to prove that a read past the end sets its result to 0 and does not just leave it
  // unchanged.
  ULONG ul = 5;
  pakReadULONG(ul);
  EXPECT_EQ(ul, 0u);
  CString str("old");
  pakReadString(str);
  EXPECT_STREQ(str.c_str(), "");
  // A string whose length claims more characters than the data holds.
  pakPreparePacker();
  // Builds a false string by hand: the length is written like a UWORD, so this claims 200
  // characters where one follows. The result is empty and not the part that exists.
  pakWriteUWORD(200);
  pakWriteUBYTE('a');
  FinishAndReload();
  pakReadString(str);
  EXPECT_STREQ(str.c_str(), "");
}

TEST_F(PackerTest, BufferStringFormsNeverPassTheirSpace) {
  UBYTE aub[8];
  // The fill value shows whether a byte behind the string gets touched.
  memset(aub, 0xEE, sizeof(aub));
  UBYTE* pub = aub;
  EXPECT_TRUE(pakPackStringToBuffer(pub, 5, "abc"));  // exactly length + 2
  EXPECT_EQ(pub, aub + 5);
  // Two length bytes with the low one first, then the characters without a terminating zero; the
  // sixth byte still holds the fill.
  EXPECT_EQ(Hex(aub, 6), "3 0 61 62 63 ee");
  pub = aub;
  conBeginCapture();
  // One byte short of the needed 5, so the call reports, returns false and leaves the pointer
  // where it was.
  EXPECT_FALSE(pakPackStringToBuffer(pub, 4, "abc"));
  EXPECT_EQ(Lines(conEndCapture()),
            std::vector<std::string>{"Not enough space in the buffer to store the string."});
  EXPECT_EQ(pub, aub);

  CString str;
  pub = aub;
  EXPECT_TRUE(pakUnpackStringFromBuffer(pub, 5, str));
  EXPECT_STREQ(str.c_str(), "abc");
  EXPECT_EQ(pub, aub + 5);
  pub = aub;
  conBeginCapture();
  // 4 bytes hold the length but not all 3 characters, and 1 byte does not even hold the length;
  // both give the same message.
  EXPECT_FALSE(pakUnpackStringFromBuffer(pub, 4, str));
  EXPECT_FALSE(pakUnpackStringFromBuffer(pub, 1, str));
  EXPECT_EQ(Lines(conEndCapture()), (std::vector<std::string>{"Corrupted data buffer - invalid string.",
                                                              "Corrupted data buffer - invalid string."}));
}

TEST_F(PackerTest, StreamStringFormsThrowOnAShortStream) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  pakPackStringToStream_t(*pstrm, "hello");
  pakPackStringToStream_t(*pstrm, "");
  // 2 + 5 bytes for the first string and 2 + 0 for the empty one.
  EXPECT_EQ(pstrm->GetSize_t(), 9);
  pstrm->SeekBeg_t(0);
  CString str;
  pakUnpackStringFromStream_t(*pstrm, str);
  EXPECT_STREQ(str.c_str(), "hello");
  pakUnpackStringFromStream_t(*pstrm, str);
  EXPECT_STREQ(str.c_str(), "");
  // The length says 10, but only two characters follow.
  const UBYTE aub[] = {10, 0, 'a', 'b'};
  auto pstrmShort = StreamOf(aub, 4);
  str = "kept";
  EXPECT_THROW(pakUnpackStringFromStream_t(*pstrmShort, str), CException);
  // The target keeps its old text, so a failed read does not leave half a string behind.
  EXPECT_STREQ(str.c_str(), "kept");
}

TEST_F(PackerTest, SmallFloatsKeepTheirExponentAndFraction) {
  // With 4 exponent, 6 fraction and 1 sign bit, the fraction lies in bits 0 to 5, the exponent in
  // bits 6 to 9 and the sign in bit 10. An exponent field e above 0 means 2^(e-1) * (1 + m/64),
  // and field 0 means m/64. So 0.5 is field 0 with m = 32, while 0.01 gives m = 0.64, cut to 0.
  // The largest value is 2^14 * (1 + 63/64) = 32512.
  struct {
    FLOAT f;
    ULONG ulPacked;
    FLOAT fBack;
  } acase[] = {
      {1.0f, 1u << 6, 1.0f},
      {0.5f, 32, 0.5f},
      {-0.5f, (1u << 10) | 32, -0.5f},
      {0.0f, 0, 0.0f},
      {0.01f, 0, 0.0f},                       // below 2^-6
      {3.0f, (2u << 6) | 32, 3.0f},           // 2^1 * 1.5
      {1000.0f, (10u << 6) | 61, 1000.0f},    // 2^9 * (1 + 61/64)
      {1001.0f, (10u << 6) | 61, 1000.0f},    // mantissa truncated to 6 bits
      {32767.0f, (15u << 6) | 63, 32512.0f},  // the largest exponent that fits
      {32768.0f, (15u << 6) | 63, 32512.0f},  // saturates
      {-1.0e30f, (1u << 10) | (15u << 6) | 63, -32512.0f},
  };
  for (const auto& c : acase) {
    const ULONG ul = pakPackFloat(4, 6, 1, c.f);
    EXPECT_EQ(ul, c.ulPacked) << c.f;
    EXPECT_EQ(pakUnpackFloat(4, 6, 1, ul), c.fBack) << c.f;
  }
  // Infinity is held at the largest value as well, without spilling into the sign bit.
  EXPECT_EQ(pakPackFloat(4, 6, 1, std::numeric_limits<FLOAT>::infinity()), (15u << 6) | 63);
}

TEST_F(PackerTest, VectorsAndAnglesRoundTripAtTheirResolution) {
  Vector3f v;
  // The chosen values fit the reduced format exactly, so they can be compared with == and need no
  // tolerance.
  pakUnpackVectorFromULONG(pakPackVectorToULONG(Vector3f{1.0f, -0.5f, 3.0f}), v);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, -0.5f);
  EXPECT_EQ(v.z, 3.0f);
  FLOAT f1, f2, f3;
  pakUnpackFloatsFromULONG(pakPackFloatsToULONG(2.0f, 0.25f, -8.0f), f1, f2, f3);
  EXPECT_EQ(f1, 2.0f);
  EXPECT_EQ(f2, 0.25f);
  EXPECT_EQ(f3, -8.0f);

  // Whole turns are taken off first: 370 - 360 = 10 and -370 + 360 = -10.
  struct {
    Vector3f v, vBack;
  } acase[] = {
      {{-60.0f, 0.0f, 10.0f}, {-60.0f, 0.0f, 10.0f}},
      {{180.0f, 45.0f, -180.0f}, {-180.0f, 45.0f, -180.0f}},  // 180 wraps to -180
      {{370.0f, -90.0f, -370.0f}, {10.0f, -90.0f, -10.0f}},
      {{0.1f, 0.3f, 179.9f}, {0.0f, 0.2f, 179.8f}},  // truncated to 0.2 steps
  };
  for (const auto& c : acase) {
    pakUnpackAngle(pakPackAngle(c.v), v);
    // Steps of 0.2 have no exact binary form, so the comparison allows a small difference.
    EXPECT_NEAR(v.x, c.vBack.x, 1e-4) << c.v.x;
    EXPECT_NEAR(v.y, c.vBack.y, 1e-4) << c.v.y;
    EXPECT_NEAR(v.z, c.vBack.z, 1e-4) << c.v.z;
  }
  // The word holds hundredths: 1.239 becomes 123.9 and is cut to 123. The negative value is cut
  // towards zero, so it gives -123 and not -124.
  EXPECT_EQ(pakPackFloatToWord(1.239f), 123);
  EXPECT_EQ(pakPackFloatToWord(-1.239f), -123);
  EXPECT_FLOAT_EQ(pakUnpackFloatFromWord(123), 1.23f);
  EXPECT_EQ(pakPackFloatToWord(1.0e20f), SWORD(UWORD(ULONG(0x7FFFFFFF))));
}

// Random sequences of writes of every kind read back identically.
TEST_F(PackerTest, RandomWriteSequencesReadBackIdentically) {
  // The seed is fixed, so a failing run can be repeated.
  std::mt19937 rng(20261227);
  for (INDEX iRun = 0; iRun < 300; iRun++) {
    struct COp {
      INDEX iKind;
      ULONG ul;
      std::string str;
    };
    std::vector<COp> aop;
    pakPreparePacker();
    // Zero operations are possible, so a packer finished without any write is covered too.
    const INDEX ctOps = INDEX(rng() % 60);
    for (INDEX i = 0; i < ctOps; i++) {
      COp op{INDEX(rng() % 9), ULONG(rng()), ""};
      // Small values are commoner, as in entity updates.
      if (rng() % 2) op.ul >>= rng() % 32;
      // Only kinds 7 and 8 use text: a string of up to 19 characters, or up to 4 raw bytes. Both
      // may be empty.
      if (op.iKind == 7) op.str = std::string(rng() % 20, char('a' + rng() % 26));
      if (op.iKind == 8) op.str = std::string(rng() % 5, char('A' + rng() % 26));
      switch (op.iKind) {
        case 0:
          pakWriteUBYTE(UBYTE(op.ul));
          break;
        case 1:
          pakWriteUWORD(UWORD(op.ul));
          break;
        case 2:
          pakWriteULONG(op.ul);
          break;
        case 3:
          pakWriteSLONG(SLONG(op.ul));
          break;
        case 4:
          pakWriteBOOL(op.ul & 1);
          break;
        case 5:
          pakWriteHandleval(op.ul);
          break;
        case 6: {
          SLONG sl = SLONG(op.ul);
          pakWriteStringIndex(sl);
          break;
        }
        case 7:
          pakWriteString(op.str.c_str());
          break;
        case 8:
          // Raw bytes carry no length in the data, so the reader has to take the size from the
          // recorded operation.
          pakWrite(op.str.data(), SLONG(op.str.size()));
          break;
      }
      aop.push_back(op);
    }
    FinishAndReload();
    // Reads follow the order of writing, as the data does not say which kind comes next. ASSERT
    // ends the test at the first mismatch, since every later read could start at a wrong bit.
    for (const COp& op : aop) {
      SCOPED_TRACE(op.iKind);
      switch (op.iKind) {
        case 0: {
          UBYTE ub;
          pakReadUBYTE(ub);
          ASSERT_EQ(ub, UBYTE(op.ul));
          break;
        }
        case 1: {
          UWORD uw;
          pakReadUWORD(uw);
          ASSERT_EQ(uw, UWORD(op.ul));
          break;
        }
        case 2: {
          ULONG ul;
          pakReadULONG(ul);
          ASSERT_EQ(ul, op.ul);
          break;
        }
        case 3: {
          SLONG sl;
          pakReadSLONG(sl);
          ASSERT_EQ(sl, SLONG(op.ul));
          break;
        }
        case 4: {
          BOOL b;
          pakReadBOOL(b);
          ASSERT_EQ(b, BOOL(op.ul & 1));
          break;
        }
        case 5: {
          ULONG ul;
          pakReadHandleval(ul);
          ASSERT_EQ(ul, op.ul);
          break;
        }
        case 6: {
          SLONG sl;
          pakReadStringIndex(sl);
          ASSERT_EQ(sl, SLONG(op.ul));
          break;
        }
        case 7: {
          CString str;
          pakReadString(str);
          ASSERT_EQ(std::string(str.c_str()), op.str);
          break;
        }
        case 8: {
          // Sized beforehand from the recorded operation, because pakRead fills exactly the space
          // it is told.
          std::string str(op.str.size(), '\0');
          pakRead(str.data(), SLONG(str.size()));
          ASSERT_EQ(str, op.str);
          break;
        }
      }
    }
    EXPECT_TRUE(pakIsEOF()) << iRun;
  }
}

}  // namespace
}  // namespace nettest
