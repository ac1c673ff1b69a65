// Tests of particle batches as game code draws them: the layouts of squares, lines and quads,
// texture parts, the channels and primitive handed to the shading state, the material's shader
// references, and the refusals of mixed batches and unknown parts.
#include <vector>

#include "Core/Ident.h"
#include "Core/Profile.h"
#include "GfxTestSupport.h"
#include "graphics/GfxSettings.h"
#include "graphics/Particles.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/ShadingState.h"
#include "tests/support/RecordingShader.h"

namespace gfxtest {
namespace {

// Draws go to recording shaders, which see the channels that the batch set.
class GfxParticlesTest : public CGfxFixture {
 protected:
  // These references keep the raw pointers from NewShader valid until TearDown, and they account
  // for one of the references that the material test counts on a shader.
  std::vector<Ptr<CShader>> pt_apsh;
  // Blocks are released by hand before the references go, because the particle material can still
  // hold the shader of the last render, so clearing the vector need not end that shader. The base
  // teardown runs last.
  void TearDown() override {
    for (Ptr<CShader>& psh : pt_apsh) rshReleaseBlocks(psh);
    pt_apsh.clear();
    CGfxFixture::TearDown();
  }
  // The pointer is borrowed: pt_apsh owns the shader, so a test must not delete it. A second call
  // may move the vector's storage, but not the shaders it points to.
  CShader* NewShader() {
    pt_apsh.push_back(rshNewStartedShader());
    return pt_apsh.back();
  }
};

// Copies ct values so that a whole array can be compared in one expectation. The comparison is
// exact, and pf must point to at least ct floats.
std::vector<FLOAT> Floats(const FLOAT* pf, INDEX ct) { return std::vector<FLOAT>(pf, pf + ct); }

TEST_F(GfxParticlesTest, NothingIsDrawnForAnEmptyBatchOrWithParticlesOff) {
  CDefaultShaderArgs sha;
  CShader* psh = NewShader();
  // Bound by reference, so the later size checks see runs as they are added without asking the
  // recorder again.
  const std::vector<CRecordedRun>& arr = rshGetRecorder(psh).sr_arrRuns;
  prtStartParticles();
  prtRenderParticles(psh, &sha);
  EXPECT_EQ(arr.size(), 0u);

  prtAddParticleSquare({1, 2, 3}, 2.0f, 0.0f, 0, 0xFFFFFFFF);
  // The switch is global. Only the render looks at it here: the square added before stays in the
  // batch and is drawn once the switch is back on.
  gfx_bRenderParticles = FALSE;
  prtRenderParticles(psh, &sha);
  EXPECT_EQ(arr.size(), 0u);
  EXPECT_EQ(prtGetVertexCount(), 4);  // the batch is kept
  gfx_bRenderParticles = TRUE;
  prtRenderParticles(psh, &sha);
  EXPECT_EQ(arr.size(), 1u);
  // Rendering leaves the batch for another render; the next start clears it.
  prtRenderParticles(psh, &sha);
  EXPECT_EQ(arr.size(), 2u);
  prtStartParticles();
  EXPECT_EQ(prtGetVertexCount(), 0);
}

TEST_F(GfxParticlesTest, SquareKeepsItsCentreAndPutsTheCornerOffsetsInTheTextureCoordinates) {
  prtStartParticles();
  CStaticStackArray<Box2f> abox;
  abox.Push() = {0.0f, 0.0f, 0.5f, 0.5f};
  abox.Push() = {0.5f, 0.25f, 1.0f, 0.75f};
  prtPrepareTextureParts(abox);
  // With size 4 the corner offsets are 2 either way. The position stays the centre at all four
  // vertices, and the 0.7 travels unchanged as the fourth position component.
  prtAddParticleSquare({1.0f, 2.0f, 3.0f}, 4.0f, 0.7f, 1, 0x11223344);
  ASSERT_EQ(prtGetVertexCount(), 4);
  EXPECT_EQ(prtGetPositionComponents(), 4);
  EXPECT_EQ(prtGetTexCoordComponents(), 4);
  EXPECT_EQ(Floats(prtGetPositions(), 16),
            (std::vector<FLOAT>{1, 2, 3, 0.7f, 1, 2, 3, 0.7f, 1, 2, 3, 0.7f, 1, 2, 3, 0.7f}));
  // Four values per vertex: u and v from part 1, then the x and y offsets. The corners run (u1,
  // v1) with (-2, 2), (u1, v2) with (-2, -2), (u2, v2) with (2, -2) and (u2, v1) with (2, 2).
  EXPECT_EQ(Floats(prtGetTexCoords(), 16), (std::vector<FLOAT>{0.5f, 0.25f, -2, 2, 0.5f, 0.75f, -2, -2, 1.0f,
                                                               0.75f, 2, -2, 1.0f, 0.25f, 2, 2}));
  for (INDEX i = 0; i < 4; i++) EXPECT_EQ(prtGetColors()[i], 0x11223344u);

  CDefaultShaderArgs sha;
  CShader* psh = NewShader();
  // Runs are recorded without this flag, as the empty-batch test shows. It is set here because the
  // test also expects a draw call to reach the back-end.
  rshGetRecorder(psh).sr_bRender = TRUE;
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  // Cleared after the mode start, so that only calls made by the render remain.
  rgfxClearCalls();
  prtRenderParticles(psh, &sha);
  ASSERT_EQ(rshGetRecorder(psh).sr_arrRuns.size(), 1u);
  const CRecordedRun& rr = rshGetRecorder(psh).sr_arrRuns[0];
  // One quad of four vertices, drawn from the batch's arrays.
  EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}), (std::vector<std::string>{"_gfxDrawVertices(156, 1, 0)"}));
  ASSERT_EQ(rr.rr_arcChannels.size(), 3u);
  // Sizes and strides are in bytes: four vertices of four 4-byte floats give 64 with stride 16,
  // and four packed colours give 16 with stride 4. The position has no name to look up, hence the
  // null.
  const struct {
    ShaChannel eChannel;
    GfxUsageType eType;
    const void* pvData;
    SLONG slSize, slStride;
    const char* strName;
  } achannel[] = {
      {SHA_POSITION, GFX_FLOAT4, prtGetPositions(), 64, 16, nullptr},
      {SHA_TEXCOORD0, GFX_FLOAT4, prtGetTexCoords(), 64, 16, "ParticleTexCoord"},
      {SHA_COLOR0, GFX_UBYTE4N, prtGetColors(), 16, 4, "ParticleColorMap"},
  };
  for (INDEX i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const CRecordedChannel& rc = rr.rr_arcChannels[i];
    EXPECT_EQ(rc.rc_eChannel, achannel[i].eChannel);
    EXPECT_EQ(rc.rc_hBuffer, 0);
    EXPECT_EQ(rc.rc_eUsage, achannel[i].eType);
    // With buffer handle 0 the offset carries the address of the batch's own array, so the batch
    // must stay unchanged until the draw is done.
    EXPECT_EQ(rc.rc_iOffset, ShaOffset(achannel[i].pvData));
    EXPECT_EQ(rc.rc_slSize, achannel[i].slSize);
    EXPECT_EQ(rc.rc_slStride, achannel[i].slStride);
    if (achannel[i].strName != nullptr) {
      EXPECT_EQ(shaGetChannel(strConvertStringToID(achannel[i].strName)), achannel[i].eChannel);
    }
  }
  // The argument block reaches the shader as the same pointer, not as a copy.
  EXPECT_EQ(rr.rr_psa, &sha);
}

TEST_F(GfxParticlesTest, LinesAndQuadsUseThreePositionAndTwoTextureComponents) {
  prtStartParticles();
  // Half the width of 2 gives an offset of 1. Both ends are first shifted by (-1, 1), giving (-1,
  // 1) and (9, 1), then by (1, -1) in reverse order, giving (11, -1) and (1, -1). The z values 5
  // and 6 stay with their ends.
  prtAddParticleLine({0, 0, 5}, {10, 0, 6}, 2.0f, 0, 0xAA);
  const Vector3f av[4] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  // A quad's corners are stored as given. It may follow a line because both use the same component
  // counts, so the batch grows to 4 + 4 vertices.
  prtAddParticleQuad(av, 0, 0xBB);
  ASSERT_EQ(prtGetVertexCount(), 8);
  EXPECT_EQ(prtGetPositionComponents(), 3);
  EXPECT_EQ(prtGetTexCoordComponents(), 2);
  EXPECT_EQ(Floats(prtGetPositions(), 24), (std::vector<FLOAT>{-1, 1, 5, 9, 1, 6, 11, -1, 6, 1, -1, 5,  //
                                                               1,  1, 1, 2, 2, 2, 3,  3,  3, 4, 4,  4}));
  EXPECT_EQ(Floats(prtGetTexCoords(), 16),
            (std::vector<FLOAT>{0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0}));
  EXPECT_EQ(prtGetColors()[3], 0xAAu);
  EXPECT_EQ(prtGetColors()[4], 0xBBu);

  CShader* psh = NewShader();
  rshGetRecorder(psh).sr_bRender = TRUE;
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  rgfxClearCalls();
  prtRenderParticles(psh, nullptr);
  ASSERT_EQ(rshGetRecorder(psh).sr_arrRuns.size(), 1u);
  const CRecordedRun& rr = rshGetRecorder(psh).sr_arrRuns[0];
  // The primitive number matches the one for squares, and the count is in quads: eight vertices
  // make 2.
  EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}), (std::vector<std::string>{"_gfxDrawVertices(156, 2, 0)"}));
  ASSERT_EQ(rr.rr_arcChannels.size(), 3u);
  EXPECT_EQ(rr.rr_arcChannels[0].rc_eUsage, GFX_FLOAT3);
  EXPECT_EQ(rr.rr_arcChannels[0].rc_slSize, 3 * 4 * 8);
  EXPECT_EQ(rr.rr_arcChannels[0].rc_slStride, 12);
  EXPECT_EQ(rr.rr_arcChannels[1].rc_eUsage, GFX_FLOAT2);
  EXPECT_EQ(rr.rr_arcChannels[1].rc_slSize, 2 * 4 * 8);
  EXPECT_EQ(rr.rr_arcChannels[1].rc_slStride, 8);
  EXPECT_EQ(rr.rr_arcChannels[2].rc_slSize, 32);
  // A new start goes back to the squares' layout.
  prtStartParticles();
  EXPECT_EQ(prtGetPositionComponents(), 4);
}

// The first primitive after a start fixes the component counts of the batch. A later one that
// needs other counts is dropped whole, leaving the first one's four vertices and layout.
TEST_F(GfxParticlesTest, MixedBatchesAreRefusedWithAGuardBreach) {
  const Vector3f av[4] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  const struct {
    const char* strName;
    bool bSquareFirst;
  } acase[] = {{"line or quad after a square", true}, {"square after a line", false}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    corResetGuardBreaches();
    prtStartParticles();
    if (c.bSquareFirst) {
      prtAddParticleSquare({0, 0, 0}, 1.0f, 0.0f, 0, 1);
      prtAddParticleLine({0, 0, 0}, {1, 1, 1}, 1.0f, 0, 2);
      prtAddParticleQuad(av, 0, 3);
      EXPECT_EQ(prtGetPositionComponents(), 4);
    } else {
      prtAddParticleLine({0, 0, 0}, {1, 1, 1}, 1.0f, 0, 2);
      prtAddParticleSquare({0, 0, 0}, 1.0f, 0.0f, 0, 1);
      EXPECT_EQ(prtGetPositionComponents(), 3);
    }
    EXPECT_EQ(prtGetVertexCount(), 4);
    // A lower bound serves both cases: the square-first case makes two refused calls, the other
    // only one.
    EXPECT_GE(corGetGuardBreachCount(), 1);
  }
  corResetGuardBreaches();
}

TEST_F(GfxParticlesTest, TextureParts) {
  prtStartParticles();
  EXPECT_EQ(prtGetTexturePartCount(), 1);
  // Storing part 3 extends the array from one part to four, indices 0 to 3. Parts 1 and 2 come
  // into being as fillers.
  prtSetTexturePart(3, {0.25f, 0.5f, 0.75f, 1.0f});
  EXPECT_EQ(prtGetTexturePartCount(), 4);
  // The part set, a part in between (the whole texture), and parts that do not exist (part 0).
  const struct {
    INDEX iPart;
    FLOAT fU1, fV1, fU2, fV2;
  } acase[] = {{3, 0.25f, 0.5f, 0.75f, 1.0f},
               {2, 0, 0, 1, 1},
               {4, 0, 0, 1, 1},
               {-1, 0, 0, 1, 1},
               {1000000, 0, 0, 1, 1}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.iPart);
    // A start drops the parts set earlier, so part 3 has to be stored again for each case.
    prtStartParticles();
    prtSetTexturePart(3, {0.25f, 0.5f, 0.75f, 1.0f});
    // Width and position do not matter here. A line serves because it stores two texture values
    // per vertex, so eight floats show the whole part.
    prtAddParticleLine({0, 0, 0}, {1, 0, 0}, 0.0f, c.iPart, 0);
    EXPECT_EQ(Floats(prtGetTexCoords(), 8),
              (std::vector<FLOAT>{c.fU1, c.fV1, c.fU1, c.fV2, c.fU2, c.fV2, c.fU2, c.fV1}));
  }
  // The caller's parts, and the start that goes back to the default one.
  CStaticStackArray<Box2f> abox;
  abox.Push() = {0.1f, 0.2f, 0.3f, 0.4f};
  prtStartParticles();
  // Must come after the start, which would otherwise put the default part back.
  prtPrepareTextureParts(abox);
  prtAddParticleSquare({0, 0, 0}, 1.0f, 0.0f, 7, 0);  // no part 7: part 0
  EXPECT_FLOAT_EQ(prtGetTexCoords()[0], 0.1f);
  EXPECT_FLOAT_EQ(prtGetTexCoords()[1], 0.2f);
  // The write goes through to the caller's array, which grows from one part to two. The array must
  // therefore outlive its use by the batch.
  prtSetTexturePart(1, {0.5f, 0.5f, 0.6f, 0.6f});
  EXPECT_EQ(abox.Count(), 2);
  prtStartParticles();
  EXPECT_EQ(prtGetTexturePartCount(), 1);
  // An empty array of parts reads as the whole texture; a negative index stores nothing.
  CStaticStackArray<Box2f> aboxEmpty;
  prtPrepareTextureParts(aboxEmpty);
  corResetGuardBreaches();
  prtSetTexturePart(-2, {0, 0, 0, 0});
  EXPECT_EQ(corGetGuardBreachCount(), 1);
  prtAddParticleSquare({0, 0, 0}, 1.0f, 0.0f, 0, 0);
  // Index 8 is the u of the third vertex, at four values per vertex, so 1.0 is the right edge of
  // the whole texture.
  EXPECT_FLOAT_EQ(prtGetTexCoords()[8], 1.0f);
  corResetGuardBreaches();
}

TEST_F(GfxParticlesTest, MaterialHoldsTheShaderOfTheLastRender) {
  prtStartParticles();
  CShaderPreset* psp = prtGetMaterial();
  ASSERT_NE(psp, nullptr);
  ASSERT_EQ(psp->sc_ascShaderConfigs.Count(), 1);
  prtStartParticles();
  EXPECT_EQ(prtGetMaterial(), psp);  // made once

  CShader* psh1 = NewShader();
  CShader* psh2 = NewShader();
  prtAddParticleSquare({0, 0, 0}, 1.0f, 0.0f, 0, 0);
  prtRenderParticles(psh1, nullptr);
  // One reference is held by the fixture's vector and one by the material.
  EXPECT_EQ(psh1->GetReferencesCount(), 2);
  EXPECT_EQ(psp->sc_ascShaderConfigs[0].sc_pshShader.Get(), psh1);
  // The batch is still filled from before. Rendering with another shader swaps the material's
  // reference, so the first shader drops back to the fixture's one.
  prtRenderParticles(psh2, nullptr);
  EXPECT_EQ(psh1->GetReferencesCount(), 1);
  EXPECT_EQ(psh2->GetReferencesCount(), 2);
  EXPECT_EQ(rshGetRecorder(psh1).sr_arrRuns.size(), 1u);
  EXPECT_EQ(rshGetRecorder(psh2).sr_arrRuns.size(), 1u);
  // Rendering with no shader is allowed and empties the material's slot, which releases the last
  // shader.
  prtRenderParticles(nullptr, nullptr);
  EXPECT_EQ(psh2->GetReferencesCount(), 1);
  // The caller's block is lent for the draw only: the material, which owns its blocks, does
  // not keep it (the sanitizer build sees a double delete otherwise).
  CDefaultShaderArgs* pdsa = shaNewObject<CDefaultShaderArgs>();
  prtRenderParticles(psh2, pdsa);
  ASSERT_EQ(rshGetRecorder(psh2).sr_arrRuns.size(), 2u);
  EXPECT_EQ(rshGetRecorder(psh2).sr_arrRuns[1].rr_psa, pdsa);
  EXPECT_EQ(psp->sc_ascShaderConfigs[0].sc_pspParams, nullptr);
  shaDeleteObject(pdsa);

  // A material replaced by a reload: the render takes the replacement.
  Ptr<CShaderPreset> pspNew(new CShaderPreset);
  // The replacement needs its own first config, since the render stores the shader in config 0.
  pspNew->sc_ascShaderConfigs.New(1);
  psp->SetReplacement(pspNew);
  prtRenderParticles(psh1, nullptr);
  EXPECT_EQ(prtGetMaterial(), pspNew.Get());
  EXPECT_EQ(rshGetRecorder(psh1).sr_arrRuns.size(), 2u);
  EXPECT_EQ(pspNew->sc_ascShaderConfigs[0].sc_pshShader.Get(), psh1);
}

TEST_F(GfxParticlesTest, ProfilerCountsTheQuadsOnTheCurrentNode) {
  prtStartParticles();
  for (INDEX i = 0; i < 5; i++) prtAddParticleSquare({0, 0, 0}, 1.0f, 0.0f, 0, 0);
  // The node is global and accumulates, so the test compares differences rather than totals.
  const FLOAT fBefore = prf_pnGlobal.pn_fCounter;
  const INDEX ctBefore = prf_pnGlobal.pn_ctCounter;
  prtRenderParticles(nullptr, nullptr);  // the profiler is off
  EXPECT_EQ(prf_pnGlobal.pn_ctCounter, ctBefore);
  prf_bShowProfiler = TRUE;
  prtRenderParticles(nullptr, nullptr);
  prf_bShowProfiler = FALSE;
  // Twenty vertices count as 5 quads, added in one step: the float counter rises by 5 and the
  // number of counts by 1. No shader is needed for this.
  EXPECT_FLOAT_EQ(prf_pnGlobal.pn_fCounter - fBefore, 5.0f);
  EXPECT_EQ(prf_pnGlobal.pn_ctCounter - ctBefore, 1);
}

}  // namespace
}  // namespace gfxtest
