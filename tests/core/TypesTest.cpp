// Basic types: platform names and the version record.
#include <gtest/gtest.h>

#include "Core/Types.h"

using namespace DrovaneEngine;

// Checks the platform name lookup and the identifier type: the tested single flags and the full
// mask have their own names, a two-flag union and the unlisted value 8 read as Mixed, and a
// default-built IDENT is not valid.
TEST(Types, PlatformNames) {
  struct Case {
    ULONG ulMask;
    const char* strName;
  };
  const Case acases[] = {
      {PLA_NONE, "None"},
      {PLA_PC, "PC"},
      {PLA_CONSOLE, "Console"},
      {PLA_HANDHELD, "Handheld"},
      {PLA_ALL, "All"},
      {PLA_PC | PLA_CONSOLE, "Mixed"},
      {8, "Mixed"},
  };
  for (const Case& c : acases) {
    EXPECT_STREQ(corContentPlatformToName(EPlatform(c.ulMask)), c.strName) << c.ulMask;
  }
}

TEST(Types, IdentIsOneWordOrderedByValue) {
  EXPECT_FALSE(IDENT().IsValid());
  EXPECT_TRUE(IDENT(3).IsValid());
  EXPECT_TRUE(IDENT(2) < IDENT(3));
  EXPECT_EQ(IDENT(7), IDENT(7));
  EXPECT_NE(IDENT(7), IDENT(8));
}
