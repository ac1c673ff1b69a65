// What the tests that draw on both graphics back-ends share: an application root with both
// modules in its Bin folder (each test starts its own display mode; tear-down stops it and
// unloads the back-end), and the measure by which two back-ends' pictures agree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Core/Application.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"
#include "tests/support/ScratchFolder.h"

namespace DrovaneEngine {

// Two images of one size: the share of pixels whose every channel lies within 8, and the mean
// absolute difference over all channels.
struct CDifference {
  double d_fWithin = 0.0;
  double d_fMean = 255.0;
};
inline CDifference Compare(const std::vector<ULONG>& aulA, const std::vector<ULONG>& aulB) {
  CDifference d;
  if (aulA.size() != aulB.size() || aulA.empty()) return d;
  size_t ctWithin = 0;
  double fSum = 0.0;
  for (size_t i = 0; i < aulA.size(); i++) {
    ULONG ulMax = 0;
    for (int iShift = 0; iShift < 32; iShift += 8) {
      const ULONG a = (aulA[i] >> iShift) & 255, b = (aulB[i] >> iShift) & 255;
      const ULONG ul = a > b ? a - b : b - a;
      ulMax = std::max(ulMax, ul);
      fSum += double(ul);
    }
    ctWithin += ulMax <= 8;
  }
  d.d_fWithin = double(ctWithin) / double(aulA.size());
  d.d_fMean = fSum / double(aulA.size() * 4);
  return d;
}

class CBothBackEndsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    corResetForTests();
    ASSERT_FALSE(m_sf.GetPath().empty());
    fs::create_directories(m_sf.GetPath() + "/Bin");
    fs::copy_file(DROVANE_GFX_OPENGL_MODULE, m_sf.GetPath() + "/Bin/GfxOpenGL.module");
    fs::copy_file(DROVANE_GFX_SOFTWARE_MODULE, m_sf.GetPath() + "/Bin/GfxSoftware.module");
    corSetApplicationRoot(m_sf.GetPath().c_str());
  }
  void TearDown() override {
    gfxStopDisplayMode();
    gfxLoadAPIModule(GFX_API_NULL);
    corSetApplicationRoot(GFX_OPENGL_TEST_ROOT);
    corResetForTests();
  }
  CScratchFolder m_sf{"drovane_ogl_"};
};

}  // namespace DrovaneEngine
