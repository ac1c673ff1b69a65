// The default shader's five programs (unlit and lit vertex programs, each also skinned for one
// weight, and the pixel program) created on the software back-end and compiled by Mesa.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "graphics/GfxSlots.h"
#include "graphics/Graphics.h"
#include "materials/DefaultShader.h"
#include "tests/gfxopengl/BothBackEndsRoot.h"

namespace {

using namespace DrovaneEngine;
namespace fs = std::filesystem;

// Matches the signature of oglGetProgramStatus, which is looked up by name at run time, so the
// compiler cannot check the two against each other.
typedef SLONG (*ProgramStatusFunction)(const char**, SLONG*);

class ShaSkinningPrograms : public CBothBackEndsRoot {};

TEST_F(ShaSkinningPrograms, EveryDefaultShaderProgramCompilesOnBothBackEnds) {
  for (GfxAPI eAPI : {GFX_API_SWR, GFX_API_OGL}) {
    SCOPED_TRACE(eAPI);
    try {
      // Throws CException on failure; FAIL then returns from the test, so the second back-end is
      // not tried if the first cannot start.
      gfxStartDisplayMode_t(eAPI, 64, 64, 0, 0, 0);
    } catch (const CException& ex) {
      FAIL() << ex.GetDescription();
    }
    ASSERT_EQ(gfx_eCurrentAPI, eAPI);
    // Stays null on the software back-end, where a non-zero handle is the whole check.
    ProgramStatusFunction pStatus = nullptr;
    if (eAPI == GFX_API_OGL) {
      // RTLD_NOLOAD yields a handle only if the module is already loaded, so the status comes from
      // the instance that compiles the programs, not from a fresh copy.
      void* pv = dlopen((m_sf.GetPath() + "/Bin/GfxOpenGL.module").c_str(), RTLD_NOW | RTLD_NOLOAD);
      ASSERT_NE(pv, nullptr);
      dlclose(pv);  // the layer keeps it open
      pStatus = reinterpret_cast<ProgramStatusFunction>(dlsym(pv, "oglGetProgramStatus"));
      ASSERT_NE(pStatus, nullptr);
    }
    // Held as std::string because the skinned texts are temporaries: a bare c_str() pointer would
    // dangle once the array is built.
    const std::string astrVertex[4] = {
        sha_strDefaultUnlitVertexProgram,
        shaMakeSkinningProgram(sha_strDefaultUnlitVertexProgram, 1, sha_aiDefaultSkinningRegisters).c_str(),
        sha_strDefaultLitVertexProgram,
        shaMakeSkinningProgram(sha_strDefaultLitVertexProgram, 1, sha_aiDefaultSkinningRegisters).c_str(),
    };
    // Indices 0 to 3 are the vertex programs and 4 is the pixel program, so i also picks the
    // matching delete call below.
    for (INDEX i = 0; i < 5; i++) {
      const bool bVertex = i < 4;
      const std::string str = bVertex ? astrVertex[i] : std::string(sha_strDefaultPixelProgram);
      ASSERT_FALSE(str.empty()) << i;
      const SLONG h = _gfxCreateProgram(str.c_str(), bVertex);
      EXPECT_NE(h, 0) << "program " << i << ":\n" << str;
      if (pStatus != nullptr) {
        const char* strError = nullptr;
        EXPECT_EQ(pStatus(&strError, nullptr), -1) << "program " << i << ": " << (strError ? strError : "");
      }
      if (h != 0) bVertex ? gfxDeleteVertexProgram(h) : gfxDeletePixelProgram(h);
    }
    // The skinned texts with the back-end's own constant count: two to four weights too.
    for (INDEX ctWeights = 2; ctWeights <= 4; ctWeights++) {
      const INDEX aiRegisters[6] = {17, 4, 5, 0, 1, -1};
      const CString str = shaMakeSkinningProgram(sha_strDefaultLitVertexProgram, ctWeights, aiRegisters);
      const SLONG h = _gfxCreateProgram(str.c_str(), TRUE);
      EXPECT_NE(h, 0) << ctWeights << " weights:\n" << str.c_str();
      if (h != 0) gfxDeleteVertexProgram(h);
    }
    // Ends this back-end's mode before the next turn starts the other.
    gfxStopDisplayMode();
  }
}

}  // namespace
