// Shared fixture of the graphics tests: the recording back-end registered as the software
// module, the do-nothing back-end installed, and every graphics global restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"
#include "tests/support/RecordingGfx.h"

namespace gfxtest {

using namespace DrovaneEngine;

constexpr const char* RECORDER_MODULE = "Bin/GfxSoftware.module";

class CGfxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    rgfxReset();
    rgfxRegister(RECORDER_MODULE);
    gfxLoadAPIModule(GFX_API_NULL);
  }
  void TearDown() override {
    // What a test's display mode made goes with its stop (the leak check sees the rest).
    gfxStopDisplayMode();
    rgfxUnregister(RECORDER_MODULE);
    rgfxReset();
    corSetApplicationRoot(GFX_TEST_ROOT);
    corResetForTests();
  }
};

// The console output between conBeginCapture and now, as one text.
inline std::string EndCapture() {
  CStringArray astr = conEndCapture();
  std::string str;
  for (INDEX i = 0; i < astr.Count(); i++) {
    str += astr[i].c_str();
    str += "\n";
  }
  return str;
}

inline INDEX CountOf(const std::string& str, const std::string& strPart) {
  INDEX ct = 0;
  for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) {
    ct++;
  }
  return ct;
}

}  // namespace gfxtest
