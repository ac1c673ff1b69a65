// Stacks of boxes through the whole pipeline: the world's collision domain finds the box
// contacts, the physics step reduces them into contact joints and solves them, and the stack
// stands, barely sinks into itself and falls asleep.
#include <gtest/gtest.h>

#include <limits>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "physics/PhysicsSettings.h"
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

// One step with a setting out of its range (every force comes out NaN, the bodies freeze) leaves
// no poisoned force for the steps after it: the stack settles again once the setting is sound.
TEST_F(PhyStack, AStepOfNaNForcesPoisonsNoLaterStep) {
  tstsupport::CBoxStack bs(3);
  for (INDEX i = 0; i < 100; i++) bs.Step(0.01f);
  phy_fWarmStartFactor = std::numeric_limits<FLOAT>::quiet_NaN();
  conBeginCapture();
  bs.Step(0.01f);
  conFlushLogs();
  const CStringArray astr = conEndCapture();
  EXPECT_GT(astr.Count(), 0) << "the frozen bodies are reported";
  phy_fWarmStartFactor = 0.9f;
  BOOL bAsleep = FALSE;
  conBeginCapture();
  for (INDEX i = 0; i < 600; i++) {
    bs.Step(0.01f);
    bAsleep = bAsleep || bs.AllAsleep();
  }
  conFlushLogs();
  const CStringArray astrAfter = conEndCapture();
  EXPECT_EQ(astrAfter.Count(), 0) << "a later step froze bodies again: " << (astrAfter.Count() > 0 ? astrAfter[0].c_str() : "");
  EXPECT_TRUE(bs.Standing()) << "top at " << bs.TopHeight();
  EXPECT_LE(bs.Penetration(), 0.03f);
  EXPECT_TRUE(bAsleep);
}

}  // namespace
