// Tests of colour gradients and the channel blend they use.
#include <gtest/gtest.h>

#include <limits>

#include "ValuesTestSupport.h"
#include "startup/Gradient.h"

using namespace DrovaneEngine;
using valtest::CValuesTest;

namespace {

// Checks the channel blend colLerpL alone, then CGradient, whose GetColor results between two keys
// are expected to match that blend. Keys enter through the constructors, Initialize or
// AddColorKeyFrame, and GetColor looks for the first stored key whose ratio is not below its
// argument. Key order is therefore part of the result, which is why insertion positions, equal
// ratios and unsorted input are tested separately.
class GradientTest : public CValuesTest {};

// The weight runs from 0 to 255, but the inner values match a division by 256 with the fraction
// dropped: 255 * 64 / 256 = 63.75 gives 0x3F. Weight 255 must still return the second colour
// exactly, where that division would give 254.
TEST_F(GradientTest, ChannelBlendReachesBothEndsExactly) {
  struct {
    COLOR c0, c1;
    SLONG sl;
    COLOR colExpected;
  } const acases[] = {{0x00000000, 0xFFFFFFFF, 0, 0x00000000},   {0x00000000, 0xFFFFFFFF, 255, 0xFFFFFFFF},
                      {0x00000000, 0xFFFFFFFF, 128, 0x7F7F7F7F}, {0xFF000000, 0xFFFFFFFF, 64, 0xFF3F3F3F},
                      {0xFFFFFFFF, 0x00000000, 128, 0x7F7F7F7F}, {0x12345678, 0x87654321, 255, 0x87654321}};
  for (const auto& c : acases) {
    EXPECT_EQ(colLerpL(c.c0, c.c1, c.sl), c.colExpected) << std::hex << c.c0 << " " << c.c1 << " " << c.sl;
  }
}

TEST_F(GradientTest, ColoursAlongABlackToWhiteGradient) {
  CGradient grad(0xFF000000, 0xFFFFFFFF);
  struct {
    FLOAT f;
    COLOR col;
  } const acases[] = {{0.5f, 0xFF7F7F7F},
                      {0.25f, 0xFF3F3F3F},
                      {-1.0f, 0xFF000000},
                      {2.0f, 0xFFFFFFFF},
                      {0.0f, 0xFF000000},
                      {1.0f, 0xFFFFFFFF},
                      {std::numeric_limits<FLOAT>::quiet_NaN(), 0xFFFF00FF}};
  for (const auto& c : acases) {
    EXPECT_EQ(grad.GetColor(c.f), c.col) << c.f;
  }
}

TEST_F(GradientTest, DefaultAndEmptyGradients) {
  CGradient grad;
  for (FLOAT f : {-5.0f, 0.0f, 0.5f, 9.0f}) EXPECT_EQ(grad.GetColor(f), 0xFFFFFFFFu);
  EXPECT_EQ(CGradient(0x11223344).GetColor(0.7f), 0x11223344u);
  // A count of 0 removes the default white, and the empty gradient answers with the same colour as
  // a NaN argument.
  grad.Initialize(0, nullptr);
  EXPECT_EQ(grad.grad_ackfColorKeyFrames.Count(), 0);
  EXPECT_EQ(grad.GetColor(0.5f), 0xFFFF00FFu);
  EXPECT_EQ(grad.GetColor(std::numeric_limits<FLOAT>::quiet_NaN()), 0xFFFF00FFu);
}

TEST_F(GradientTest, InnerKeysAndEqualRatios) {
  CGradient grad(0xFF000000, 0xFFFFFFFF);
  EXPECT_EQ(grad.AddColorKeyFrame(CColorKeyFrame(0.5f, 0xFFFF0000)), 1);
  EXPECT_EQ(grad.GetColor(0.5f), 0xFFFF0000u);
  EXPECT_EQ(grad.AddColorKeyFrame(CColorKeyFrame(0.5f, 0xFF00FF00)), 2);
  EXPECT_EQ(grad.AddColorKeyFrame(CColorKeyFrame(7.0f, 0xFF0000FF)), 4);
  EXPECT_EQ(grad.AddColorKeyFrame(CColorKeyFrame(-7.0f, 0xFF0000FF)), 0);
  // The insertion at the front moved the second 0.5 key from index 2 to 3.
  EXPECT_EQ(grad.grad_ackfColorKeyFrames[3].ckf_colColor, 0xFF00FF00u);
  // 0.5 still meets the first key of that ratio.
  EXPECT_EQ(grad.GetColor(0.5f), 0xFFFF0000u);
}

TEST_F(GradientTest, UnsortedKeysAreSearchedAsStored) {
  const CColorKeyFrame akf[] = {CColorKeyFrame(0.0f, 0xFF000000), CColorKeyFrame(0.8f, 0xFFFFFFFF),
                                CColorKeyFrame(0.2f, 0xFF00FF00), CColorKeyFrame(1.0f, 0xFF0000FF)};
  CGradient grad;
  grad.Initialize(4, akf);
  ASSERT_EQ(grad.grad_ackfColorKeyFrames.Count(), 4);
  EXPECT_EQ(grad.grad_ackfColorKeyFrames[2].ckf_fRatio, 0.2f);
  // 0.4: key 1 (0.8) is the first with a ratio not below: blend keys 0 and 1 at f = 0.5.
  EXPECT_EQ(grad.GetColor(0.4f), colLerpL(0xFF000000, 0xFFFFFFFF, 128));
  // 0.9: key 3, blended from key 2 (0.2) at f = 0.875.
  EXPECT_EQ(grad.GetColor(0.9f), colLerpL(0xFF00FF00, 0xFF0000FF, 223));
}

TEST_F(GradientTest, EqualityComparesCountsAndExactKeys) {
  CGradient a(0xFF000000, 0xFFFFFFFF);
  CGradient b(a);
  EXPECT_TRUE(a == b);
  b.AddColorKeyFrame(CColorKeyFrame(1.0f, 0xFFFFFFFF));
  EXPECT_FALSE(a == b);
  CGradient c = a;
  // This is the next float above 1, so equality must compare ratios without a tolerance.
  c.grad_ackfColorKeyFrames[1].ckf_fRatio = 1.0000001f;
  EXPECT_FALSE(a == c);
  c = a;
  EXPECT_TRUE(a == c);
}

}  // namespace
