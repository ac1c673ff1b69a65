// Tests of the CRC-32 table and functions against zlib's crc32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "Core/CRC.h"

using namespace DrovaneEngine;

namespace {

// zlib's own crc32 is the oracle.
ULONG ZlibCRC(const void* p, size_t ct) { return ULONG(crc32(0, static_cast<const Bytef*>(p), uInt(ct))); }

// The running value is updated in place and becomes the CRC after CRC_Finish, so the three calls
// belong together in this order.
ULONG CoreCRC(const void* p, size_t ct) {
  ULONG ulCRC = CRC_Start();
  CRC_AddBlock(ulCRC, p, ct);
  return CRC_Finish(ulCRC);
}

class CRCTest : public ::testing::Test {};

// No CRCT_Init call comes first: the table has to be filled before a test asks for it.
TEST_F(CRCTest, TableIsReadyAtLoadAndEqualsZlibs) {
  const z_crc_t* pulZlib = get_crc_table();
  for (INDEX i = 0; i < 256; i++) {
    ASSERT_EQ(_crc_aulCRCTable[i], pulZlib[i]) << i;
  }
  EXPECT_EQ(_crc_aulCRCTable[1], 0x77073096u);
  EXPECT_EQ(&crc_aulCRCTable[0], &_crc_aulCRCTable[0]);  // one table, two names
}

TEST_F(CRCTest, CheckValueOfTheDigits) {
  EXPECT_EQ(CoreCRC("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(ZlibCRC("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(CoreCRC("", 0), 0u);
  // A null pointer is accepted even with a length of 5 and adds nothing.
  EXPECT_EQ(CoreCRC(nullptr, 5), 0u);  // no data: the CRC of nothing
}

TEST_F(CRCTest, BlocksAndBytesAgreeWithZlib) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (size_t ct : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(1000), size_t(65537)}) {
    std::vector<UBYTE> aub(ct);
    for (UBYTE& ub : aub) ub = UBYTE(rng());
    const ULONG ulExpected = ZlibCRC(aub.data(), ct);
    EXPECT_EQ(CoreCRC(aub.data(), ct), ulExpected) << ct;
    // Byte by byte, and in two blocks split anywhere.
    ULONG ulBytes = CRC_Start();
    for (UBYTE ub : aub) CRC_AddByte(ulBytes, ub);
    EXPECT_EQ(CRC_Finish(ulBytes), ulExpected);
    // For lengths 1 and 2 the first block is empty; 7 splits into 2 and 5.
    ULONG ulSplit = CRC_Start();
    CRC_AddBlock(ulSplit, aub.data(), ct / 3);
    CRC_AddBlock(ulSplit, aub.data() + ct / 3, ct - ct / 3);
    EXPECT_EQ(CRC_Finish(ulSplit), ulExpected);
  }
}

// The table is shared by the whole process, so it must be refilled before this test ends, or later
// CRCs would be computed from zeros.
TEST_F(CRCTest, ClearZeroesAndInitRefillsIdempotently) {
  CRCT_Clear();
  EXPECT_EQ(_crc_aulCRCTable[1], 0u);
  EXPECT_EQ(_crc_aulCRCTable[255], 0u);
  CRCT_Init();
  CRCT_Init();
  EXPECT_EQ(CoreCRC("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(_crc_aulCRCTable[255], 0x2D02EF8Du);
}

}  // namespace
