// Tests of CzlibCompressor: round trips, the zlib format, capacities and damaged input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/Zlib.h"

using namespace DrovaneEngine;

namespace {

// Packs generated data and unpacks it again, holding CzlibCompressor against zlib's own output,
// tight capacities and damaged or missing input. The destination length works both ways: it brings
// in the capacity and, on success, takes out the byte count, while a refusal leaves it as it was.
// MakeData supplies repeatable input, Pack trims its result to the reported length, and
// UnpackGuarded places guard bytes behind the capacity to reveal any write past it.
constexpr UBYTE GUARD_BYTE = 0xAA;
constexpr SLONG GUARD_BYTES = 64;

std::vector<UBYTE> MakeData(size_t ct, bool bCompressible) {
  // The seed depends only on the arguments, so equal calls give equal data: 100 compressible bytes
  // use seed 701.
  std::mt19937 rng(unsigned(ct) * 7 + (bCompressible ? 1 : 0));
  std::vector<UBYTE> aub(ct);
  for (size_t i = 0; i < ct; i++) {
    // The compressible kind repeats a 20-character phrase and raises about one byte in 16 by one,
    // so that it packs well without being a pure repetition.
    aub[i] = bCompressible ? UBYTE("the quick brown fox "[i % 20] + (rng() % 16 == 0)) : UBYTE(rng());
  }
  return aub;
}

std::vector<UBYTE> Pack(const std::vector<UBYTE>& aubSrc) {
  std::vector<UBYTE> aubDst(size_t(CzlibCompressor::NeededDestinationSize(SLONG(aubSrc.size()))));
  SLONG slDst = SLONG(aubDst.size());
  EXPECT_TRUE(CzlibCompressor::Pack(aubSrc.data(), SLONG(aubSrc.size()), aubDst.data(), slDst));
  aubDst.resize(size_t(slDst));
  return aubDst;
}

// Unpacks into a buffer with guard bytes behind the capacity and checks they stay untouched.
BOOL UnpackGuarded(const std::vector<UBYTE>& aubSrc, SLONG slCapacity, std::vector<UBYTE>& aubOut,
                   SLONG& slDst) {
  // Filled throughout with the guard value, and 64 bytes longer than the capacity that Unpack is
  // told about.
  std::vector<UBYTE> aubBuffer(size_t(slCapacity + GUARD_BYTES), GUARD_BYTE);
  slDst = slCapacity;
  const BOOL bOK = CzlibCompressor::Unpack(aubSrc.data(), SLONG(aubSrc.size()), aubBuffer.data(), slDst);
  for (SLONG i = slCapacity; i < slCapacity + GUARD_BYTES; i++) {
    EXPECT_EQ(aubBuffer[size_t(i)], GUARD_BYTE) << "written beyond the capacity at " << i;
  }
  // After a refusal slDst still holds the capacity and not a count of bytes, so the output is left
  // empty.
  aubOut.assign(aubBuffer.begin(), aubBuffer.begin() + (bOK ? slDst : 0));
  return bOK;
}

TEST(ZlibTest, RoundTripsAndMatchesZlibAtLevel6) {
  // Size 0 belongs here: an empty source still packs to a stream with header and checksum.
  for (size_t ct : {size_t(0), size_t(1), size_t(100), size_t(4096), size_t(300000)}) {
    for (bool bCompressible : {true, false}) {
      const std::vector<UBYTE> aubSrc = MakeData(ct, bCompressible);
      const std::vector<UBYTE> aubPacked = Pack(aubSrc);
      ASSERT_GE(aubPacked.size(), 2u);
      EXPECT_EQ(aubPacked[0], 0x78);  // zlib header: deflate, 32 KiB window

      // The spare 1024 bytes let compress2 finish even if its output is somewhat longer, so a
      // difference shows in the comparison and not as a buffer error.
      std::vector<UBYTE> aubOracle(aubPacked.size() + 1024);
      // zlib's compress2 at the same level is the oracle for the packed bytes.
      uLongf ulOracle = aubOracle.size();
      ASSERT_EQ(compress2(aubOracle.data(), &ulOracle, aubSrc.data(), aubSrc.size(), 6), Z_OK);
      aubOracle.resize(ulOracle);
      EXPECT_EQ(aubPacked, aubOracle) << ct;

      std::vector<UBYTE> aubOut;
      SLONG slDst = 0;
      ASSERT_TRUE(UnpackGuarded(aubPacked, SLONG(ct), aubOut, slDst)) << ct;  // exact capacity
      EXPECT_EQ(slDst, SLONG(ct));
      EXPECT_EQ(aubOut, aubSrc);
      ASSERT_TRUE(UnpackGuarded(aubPacked, SLONG(ct) + 10, aubOut, slDst));  // room to spare
      EXPECT_EQ(slDst, SLONG(ct));
      EXPECT_EQ(aubOut, aubSrc);
    }
  }
  // The limit is 100000 / 4 = 25000 bytes.
  EXPECT_LT(Pack(MakeData(100000, true)).size(), 100000u / 4);
}

TEST(ZlibTest, NeededDestinationSizeIsEnoughForIncompressibleData) {
  for (SLONG sl : {0, 1, 1000, 1 << 20}) {
    const SLONG slNeeded = CzlibCompressor::NeededDestinationSize(sl);
    // Strictly greater even for 0, because the zlib wrapping takes space of its own.
    EXPECT_GT(slNeeded, sl);
  }
  EXPECT_EQ(CzlibCompressor::NeededDestinationSize(-1), 0);
  EXPECT_EQ(CzlibCompressor::NeededDestinationSize(0x7FFFFFFF), 0x7FFFFFFF);  // saturates
}

TEST(ZlibTest, PackRefusesATooSmallCapacity) {
  const std::vector<UBYTE> aubSrc = MakeData(5000, false);
  const std::vector<UBYTE> aubPacked = Pack(aubSrc);
  std::vector<UBYTE> aubDst(aubPacked.size() + GUARD_BYTES, GUARD_BYTE);
  // One byte less than this data needs; the exact size succeeds further down, which pins the
  // limit.
  SLONG slDst = SLONG(aubPacked.size()) - 1;
  EXPECT_FALSE(CzlibCompressor::Pack(aubSrc.data(), SLONG(aubSrc.size()), aubDst.data(), slDst));
  EXPECT_EQ(slDst, SLONG(aubPacked.size()) - 1);  // unchanged
  // Starts at the stated capacity, one byte before the packed size, so 65 guard bytes are checked.
  // Bytes before that may have been written.
  for (size_t i = aubPacked.size() - 1; i < aubDst.size(); i++) {
    ASSERT_EQ(aubDst[i], GUARD_BYTE) << i;
  }
  slDst = SLONG(aubPacked.size());
  EXPECT_TRUE(CzlibCompressor::Pack(aubSrc.data(), SLONG(aubSrc.size()), aubDst.data(), slDst));
  EXPECT_EQ(slDst, SLONG(aubPacked.size()));
}

TEST(ZlibTest, PackRefusesBadArguments) {
  UBYTE aub[64] = {};
  SLONG slDst = sizeof(aub);
  EXPECT_FALSE(CzlibCompressor::Pack(aub, -1, aub, slDst));
  EXPECT_FALSE(CzlibCompressor::Pack(nullptr, 10, aub, slDst));
  EXPECT_FALSE(CzlibCompressor::Pack(aub, 10, nullptr, slDst));
  slDst = 0;
  // The destination starts 32 bytes in, clear of the 10 source bytes, so the zero capacity is the
  // reason for the refusal.
  EXPECT_FALSE(CzlibCompressor::Pack(aub, 10, aub + 32, slDst));
}

TEST(ZlibTest, UnpackRefusesATooSmallCapacityWithoutWritingPastIt) {
  const std::vector<UBYTE> aubSrc = MakeData(10000, true);
  const std::vector<UBYTE> aubPacked = Pack(aubSrc);
  // Nothing, one byte, half, and one byte short of the 10000 needed.
  for (SLONG slCapacity : {0, 1, 5000, 9999}) {
    std::vector<UBYTE> aubOut;
    SLONG slDst = 0;
    EXPECT_FALSE(UnpackGuarded(aubPacked, slCapacity, aubOut, slDst)) << slCapacity;
    EXPECT_EQ(slDst, slCapacity);  // unchanged
  }
}

TEST(ZlibTest, UnpackRefusesDamagedInput) {
  const std::vector<UBYTE> aubSrc = MakeData(20000, true);
  const std::vector<UBYTE> aubPacked = Pack(aubSrc);
  std::vector<std::vector<UBYTE>> aaubDamaged;
  aaubDamaged.push_back(
      std::vector<UBYTE>(aubPacked.begin(), aubPacked.begin() + SLONG(aubPacked.size() / 2)));
  aaubDamaged.push_back(std::vector<UBYTE>(aubPacked.begin(), aubPacked.end() - 1));  // checksum cut
  aaubDamaged.push_back(std::vector<UBYTE>(aubPacked.begin(), aubPacked.begin() + 1));
  std::vector<UBYTE> aubBadHeader = aubPacked;
  // The two header bytes, read as one big-endian number, must be a multiple of 31. 0x789C is 31 *
  // 996; with the lowest bit flipped it leaves a remainder of 1.
  aubBadHeader[1] ^= 0x01;  // header check bits no longer divide
  aaubDamaged.push_back(aubBadHeader);
  std::vector<UBYTE> aubBadChecksum = aubPacked;
  // The packed data itself is intact here, so only the comparison with the trailing Adler-32 can
  // refuse it.
  aubBadChecksum.back() ^= 0xFF;
  aaubDamaged.push_back(aubBadChecksum);
  aaubDamaged.push_back(MakeData(500, false));  // noise
  // The low four bits of the first byte name the method, and 0 is not deflate, which is 8.
  aaubDamaged.push_back(std::vector<UBYTE>(100, 0));
  for (size_t iCase = 0; iCase < aaubDamaged.size(); iCase++) {
    std::vector<UBYTE> aubOut;
    SLONG slDst = 0;
    EXPECT_FALSE(UnpackGuarded(aaubDamaged[iCase], 20000, aubOut, slDst)) << iCase;
    EXPECT_EQ(slDst, 20000) << iCase;
  }
  // A flipped byte is caught by the format or the checksum; it never gives other data.
  std::mt19937 rng(99);
  for (INDEX iFlip = 0; iFlip < 200; iFlip++) {
    std::vector<UBYTE> aubFlipped = aubPacked;
    // The XOR value lies between 1 and 255, never 0, so the chosen byte does change.
    aubFlipped[rng() % aubFlipped.size()] ^= UBYTE(1 + rng() % 255);
    std::vector<UBYTE> aubOut;
    SLONG slDst = 0;
    // Success is accepted here, but only if the output equals the source.
    if (UnpackGuarded(aubFlipped, 20000, aubOut, slDst)) {
      EXPECT_EQ(aubOut, aubSrc) << "a damaged stream unpacked to other data";
    }
  }
}

TEST(ZlibTest, UnpackRefusesBadArguments) {
  const std::vector<UBYTE> aubPacked = Pack(MakeData(100, true));
  UBYTE aub[128];
  SLONG slDst = sizeof(aub);
  EXPECT_FALSE(CzlibCompressor::Unpack(nullptr, 10, aub, slDst));
  // A zero length is refused here though Pack accepts an empty source, since even that packs to a
  // stream with bytes in it.
  EXPECT_FALSE(CzlibCompressor::Unpack(aubPacked.data(), 0, aub, slDst));
  EXPECT_FALSE(CzlibCompressor::Unpack(aubPacked.data(), -5, aub, slDst));
  EXPECT_FALSE(CzlibCompressor::Unpack(aubPacked.data(), SLONG(aubPacked.size()), nullptr, slDst));
  slDst = -1;
  EXPECT_FALSE(CzlibCompressor::Unpack(aubPacked.data(), SLONG(aubPacked.size()), aub, slDst));
  // The refused capacity is left as given, here too.
  EXPECT_EQ(slDst, -1);
}

}  // namespace
