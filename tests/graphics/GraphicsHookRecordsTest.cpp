// The records through which graphics and the wrapped-text layout reach materials and fonts above
// them: filled when the engine library loads, with a defined answer while an entry is empty.
#include <gtest/gtest.h>

#include "Core/Reset.h"
#include "graphics/ParticleShading.h"
#include "graphics/Particles.h"
#include "graphics/TextureHooks.h"
#include "startup/WrappedText.h"

namespace DrovaneEngine {
namespace {

TEST(GraphicsHookRecordsTest, TheOwnersFillEveryEntryAtLoad) {
  EXPECT_NE(wti_wfrFontReads.wfr_pfnReadFont, nullptr);
  EXPECT_NE(wti_wfrFontReads.wfr_pfnReadGlyph, nullptr);
  EXPECT_NE(prt_pshShading.psh_pfnNewMaterial, nullptr);
  EXPECT_NE(prt_pshShading.psh_pfnDraw, nullptr);
  EXPECT_NE(gfx_gthTextures.gth_pfnBindTexture, nullptr);
  EXPECT_NE(gfx_gthTextures.gth_pfnNewFontTexture, nullptr);
  EXPECT_NE(gfx_gthTextures.gth_pfnCalcSize, nullptr);
}

TEST(GraphicsHookRecordsTest, ParticlesWithoutShadingHaveNoMaterialAndDrawNothing) {
  const CParticleShadingHooks pshSaved = prt_pshShading;
  prt_pshShading = CParticleShadingHooks();
  corResetForTests();
  prtStartParticles();
  EXPECT_EQ(prtGetMaterial(), nullptr);
  prtAddParticleSquare(Vector3f{0, 0, 0}, 1.0f, 0.0f, 0, 0xFFFFFFFFu);
  EXPECT_EQ(prtGetVertexCount(), 4);
  prtRenderParticles(nullptr, nullptr);
  prt_pshShading = pshSaved;
  corResetForTests();
  prtStartParticles();
  EXPECT_NE(prtGetMaterial(), nullptr);  // with shading, the batch holds its preset
}

}  // namespace
}  // namespace DrovaneEngine
