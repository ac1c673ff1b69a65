// Stacks of boxes through the whole pipeline: the world's collision domain finds the box
// contacts, the physics step reduces them into contact joints and solves them, and the stack
// stands, barely sinks into itself and falls asleep.
#include <gtest/gtest.h>

#include "Core/Reset.h"
#include "tests/support/BoxStack.h"

namespace {

using namespace DrovaneEngine;

class PhyStack : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

TEST_F(PhyStack, BoxesStandOnTheFloorAndFallAsleep) {
  for (INDEX ct : {1, 5}) {
    SCOPED_TRACE(ct);
    tstsupport::CBoxStack bs(ct);
    FLOAT fAsleep = -1.0f;
    for (INDEX i = 0; i < 1000; i++) {
      bs.Step(0.01f);
      if (fAsleep < 0.0f && bs.AllAsleep()) fAsleep = FLOAT(i + 1) * 0.01f;
      if (fAsleep > 0.0f && !bs.AllAsleep()) fAsleep = -2.0f;  // woke again: not at rest
    }
    EXPECT_TRUE(bs.Standing()) << "top at " << bs.TopHeight();
    // The contacts allow 0.015 of penetration before they push out.
    EXPECT_LE(bs.Penetration(), 0.03f);
    EXPECT_GT(bs.TopHeight(), FLOAT(ct) - 0.5f - 0.03f * FLOAT(ct));
    EXPECT_GT(fAsleep, 0.0f) << "the stack never came to rest";
    EXPECT_LT(fAsleep, 5.0f);
  }
}

}  // namespace
