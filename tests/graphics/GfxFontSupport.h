// Shared pieces of the font, text, shape and drawing-utility tests: the font declarations once
// per process, a fixture with a display mode on the recording back-end and a draw port made
// current, and readers of the quads and vertices that draws handed over.
#pragma once

#include <cstring>
#include <vector>

#include "Core/MetaData.h"
#include "GfxTestSupport.h"
#include "graphics/DrawUtil.h"
#include "graphics/Font.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/SimpleShaders.h"
#include "graphics/Text.h"
#include "materials/MaterialsDeclarationUnits.h"

namespace gfxtest {

// The texture and font classes and the text alignments, declared under module "Engine" once.
inline void DeclareFontTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  mdDeclareTexture();
  mdDeclareBaseTexture();
  mdDeclareStaticTexture();
  mdDeclareFont();
  mdDeclareTextAlignment();
  mdModuleDeclareEnd();
}

// A display mode on the recording back-end, its common canvas's draw port current and set up
// for 2D drawing, the calls recorded so far cleared.
class CGfxDrawFixture : public CGfxFixture {
 protected:
  void SetUp() override {
    CGfxFixture::SetUp();
    DeclareFontTypes();
    gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
    _gfxCurrentDrawPort(_gfx_pwcCommon->cv_pdpDrawPort);
    gfuOrtho();
    rgfxClearCalls();
  }
  void TearDown() override {
    gfuSetCurrentFont(nullptr);
    _gfxCurrentDrawPort(nullptr);
    CGfxFixture::TearDown();
  }
};

// The floats of one recorded array.
inline std::vector<FLOAT> FloatsOf(const std::vector<UBYTE>& aub) {
  std::vector<FLOAT> af(aub.size() / 4);
  if (!af.empty()) std::memcpy(af.data(), aub.data(), af.size() * 4);
  return af;
}
inline std::vector<ULONG> WordsOf(const std::vector<UBYTE>& aub) {
  std::vector<ULONG> aul(aub.size() / 4);
  if (!aul.empty()) std::memcpy(aul.data(), aub.data(), aul.size() * 4);
  return aul;
}
// Three-component positions of an array.
inline std::vector<Vector3f> PointsOf(const std::vector<UBYTE>& aub) {
  const std::vector<FLOAT> af = FloatsOf(aub);
  std::vector<Vector3f> av;
  for (size_t i = 0; i + 2 < af.size(); i += 3) av.push_back({af[i], af[i + 1], af[i + 2]});
  return av;
}

}  // namespace gfxtest
