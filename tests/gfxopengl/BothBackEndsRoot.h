// An application root with both graphics modules in its Bin folder; each test starts its own
// display mode, and tear-down stops it and unloads the back-end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "Core/Application.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"
#include "tests/support/ScratchFolder.h"

namespace DrovaneEngine {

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
