// Model drawing over the recording back-end: the face flip and mirrored lighting target, the
// placeholder box, the pass state restored also when a material throws, re-entry refused, the
// fade factor, the skinning decision with its lock masks, weights k = 1..4, morphs, streams
// that fail to lock, and steady drawing without allocations.
#include <cstring>

#include "Core/Exception.h"
#include "Core/Memory.h"
#include "MdlDrawSupport.h"
#include "materials/Lights.h"
#include "materials/Material.h"
#include "models/ModelMutator.h"

namespace mdldraw {
namespace {

// Draws small models through a recording graphics layer and a recording shader, then compares the
// logged calls and the state seen during the draw with expected values. A callback on the recorder
// copies weights, fade and temporary vertex streams while a surface is being drawn, because that
// state is reset when the draw ends. The tests change global model switches, the forced shader and
// the callback, and have to set back what later cases rely on. The call log grows until it is
// cleared, so call counts refer to everything since the last clear.
class MdlRender : public CMdlDrawFixture {};
// Adds nothing to the fixture; the separate type puts the skinning and morph tests in a suite of
// their own.
class MdlSkin : public CMdlDrawFixture {};

// What the forced shader saw on each execution.
struct CSeen {
  // Stays 0 when the card does not skin the surface, be it unskinned or deformed on the CPU.
  INDEX s_ctWeights = 0;  // weights per vertex while bone matrices were set
  INDEX s_hPosition = 0;  // the position channel's buffer
  FLOAT s_fFade = 0.0f;
  // The channels' data when they are temporary (system) buffers.
  std::vector<Vector3f> s_avPositions, s_avNormals;
  std::vector<Vector4f> s_avTangents;
};

// Reports the channel's buffer handle for any kind of buffer but copies data only from a system
// one. With the channel unset neither output is touched.
template <class T>
void ReadTemporary(ShaChannel eChannel, std::vector<T>& a, INDEX* phBuffer = nullptr) {
  if (!shaIsChannelSet(eChannel)) return;
  ShaOffset iOffset = 0;
  INDEX slSize = 0, slStride = 0;
  GfxUsageType eUsage{};
  const INDEX h = shaGetChannelBuffer(eChannel, iOffset, slSize, eUsage, slStride);
  // Set before the type check, so a caller can also recognise the mesh's own buffer.
  if (phBuffer != nullptr) *phBuffer = h;
  if (gfxGetVertexBufferType(h) != GFX_SYSTEM) return;
  const T* p = static_cast<const T*>(gfxLockVertexBuffer(h, GFX_READONLY, 0, 0));
  // Nothing was locked in this case, so the unlock below is skipped.
  if (p == nullptr) return;
  // The element count is the channel's size in bytes over the element size, which takes the
  // elements as tightly packed: 48 bytes hold four Vector3f of 12 bytes.
  a.assign(p, p + slSize / INDEX(sizeof(T)));
  gfxUnlockVertexBuffer(h);
}

// The callback keeps a reference to the vector, which must live as long as the callback can run.
// Tests with one vector per case remove or replace the callback before the next case draws.
void WatchExecutions(CShaderRecorder& sr, std::vector<CSeen>& as) {
  sr.sr_fnOnExecute = [&as](CShaderArgs*) {
    // One entry per execution, so the vector's size is also the number of surface draws.
    CSeen s;
    s.s_ctWeights = shaGetWeightsPerVertex();
    s.s_fFade = shaGetFadeFactor();
    ReadTemporary(SHA_POSITION, s.s_avPositions, &s.s_hPosition);
    ReadTemporary(SHA_NORMAL, s.s_avNormals);
    ReadTemporary(SHA_TANGENT, s.s_avTangents);
    as.push_back(s);
  };
}

// Handle of the mesh's vertex buffer 0. A position channel with another handle shows that a
// temporary stream was bound.
SLONG MeshVertexBuffer(CMesh* pmsh) { return mdlGetVertexBuffer(pmsh->msh_prmRender, 0)->GetHandle(); }

// A two-bone strip: vertices 0, 1 on bone "A", 2, 3 on "B", with tangents.
SurfaceSpec SkinnedQuad(std::vector<UBYTE> aubWeights = {}) {
  SurfaceSpec ss = QuadSurface(-1, -1, 1, 1);
  ss.ss_avTangents.assign(4, Vector4f{1, 0, 0, 1});
  ss.ss_aubWeights = aubWeights.empty() ? std::vector<UBYTE>(16, 0) : aubWeights;
  if (aubWeights.empty()) {
    // Only the first of a vertex's four bytes becomes 255; the other three keep the 0 from above.
    for (INDEX v = 0; v < 4; v++) ss.ss_aubWeights[4 * v] = 255;
  }
  // Four link indices per vertex. The spare slots name the remaining links, so a weight read from
  // the wrong slot moves the vertex with another bone.
  ss.ss_aubBoneIndices = {0, 1, 2, 3, 0, 1, 2, 3, 1, 0, 2, 3, 1, 0, 2, 3};
  ss.ss_astrWeightMaps = {"A", "B", "C", "D"};
  return ss;
}

// None has a parent, so posing one bone leaves the other three where they are.
Ptr<CSkeleton> FourBones() {
  return NewSkeleton({{"A", nullptr, {0, 0, 0}}, {"B", nullptr, {0, 0, 0}}, {"C", nullptr, {0, 0, 0}},
                      {"D", nullptr, {0, 0, 0}}});
}

// Counts from the last rgfxClearCalls; the cast gives a signed number to compare with INDEX
// values.
INDEX CountCalls(const char* strSlot) { return INDEX(rgfxCallsOf(strSlot).size()); }

TEST_F(MdlRender, ANegativeStretchOnOneAxisFlipsTheFacesAndMirrorsTheLightingTarget) {
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
  mdlModelConfigurationSetBoundingBox(pmc.Get(), Box3f{-1, -2, -3, 1, 2, 3});
  struct {
    Vector3f vStretch;
    // Two when the stretch mirrors, one call to flip and one to flip back, and none otherwise. As
    // with the winding, an odd number of negative components counts.
    INDEX ctFlips;
    // The matrix carries just the sign of the stretch: -2 gives -1, and its size goes into the
    // box.
    FLOAT fM00, fM11;
    // Scaled by the absolute stretch, so minimum stays below maximum: -2 along x gives -2..2 and
    // -0.5 along z turns -3..3 into -1.5..1.5.
    Box3f box;
  } acases[] = {
      {{1, 1, 1}, 0, 1, 1, {-1, -2, -3, 1, 2, 3}},
      {{-2, 1, 1}, 2, -1, 1, {-2, -2, -3, 2, 2, 3}},
      {{-1, -1, 1}, 0, -1, -1, {-1, -2, -3, 1, 2, 3}},
      {{-1, -1, -0.5f}, 2, -1, -1, {-1, -2, -1.5f, 1, 2, 1.5f}},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << c.vStretch.x << " " << c.vStretch.y << " " << c.vStretch.z);
    CModelInstance* pmi = NewInstance(pmc.Get());
    pmi->mi_vStretch = c.vStretch;
    // Keeps the flips of the previous case out of this count.
    rgfxClearCalls();
    mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
    const std::vector<CGfxCall> agcFlips = rgfxCallsOf("_gfxFrontFace");
    INDEX ctFlips = 0;
    // Counts the calls whose argument is the flip itself, so setting a fixed facing would not
    // count.
    for (const CGfxCall& gc : agcFlips) ctFlips += gc.gc_strArgs == std::to_string(GFX_FLIP) ? 1 : 0;
    EXPECT_EQ(ctFlips, c.ctFlips);
    Matrix34f m;
    Box3f box;
    shaGetLightingTarget(m, box);
    EXPECT_EQ(m.m00, c.fM00);
    EXPECT_EQ(m.m11, c.fM11);
    // Compares the bytes, so the box must match exactly and not within a tolerance.
    EXPECT_EQ(std::memcmp(&box, &c.box, sizeof(Box3f)), 0);
    EXPECT_EQ(Recorder().sr_arrRuns.size(), 1u);
    // The recorder gathers runs over all draws, so they are dropped to let each case expect one.
    Recorder().sr_arrRuns.clear();
  }
}

TEST_F(MdlRender, AModelWhoseMeshesLackRenderMeshesDrawsTheGreenBox) {
  Ptr<CMesh> pmshBare = mshCreateMesh();
  Ptr<CModelConfiguration> pmc = NewConfig({pmshBare.Get()});
  CModelInstance* pmi = NewInstance(pmc.Get());
  // The placeholder appears only when no shader is forced, so the recorder's shader is taken off
  // first.
  shaForceShader(nullptr, nullptr);
  mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
  // The box's vertices carry its colour.
  BOOL bGreen = FALSE;
  // The test does not assume which call carries the vertices; it searches the data of every
  // recorded call.
  for (const CGfxCall& gc : rgfxCalls()) {
    for (const std::vector<UBYTE>& aub : gc.gc_aaubData) {
      // Steps through whole groups of four bytes and stops before an incomplete one at the end.
      for (size_t i = 0; i + 4 <= aub.size(); i += 4) {
        ULONG ul;
        // Copied out because the byte array need not be aligned for a ULONG.
        std::memcpy(&ul, &aub[i], 4);
        bGreen |= ul == 0xFF00FF00u;
      }
    }
  }
  EXPECT_TRUE(bGreen);
  EXPECT_GT(CountCalls("_gfxEnableDepthWrite"), 0);
  // With a forced shader nothing is drawn in its place.
  shaForceShader(df_psh.Get(), df_psh->sh_psaDefault);
  rgfxClearCalls();
  mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
  // Covers both kinds of draw call, so neither may appear.
  EXPECT_EQ(CountCalls("_gfxDrawVertices") + CountCalls("_gfxDrawIndices"), 0);
}

TEST_F(MdlRender, APassStateIsRestoredWhenAMaterialThrowsAndADrawInsideADrawIsRefused) {
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1), QuadSurface(1, 1, 2, 2)}});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
  CModelInstance* pmi = NewInstance(pmc.Get());
  pmi->mi_vStretch = {-1, 1, 1};
  // These three values differ from the ones set at the end of the test, so a draw that put back
  // defaults, not the former values, would fail.
  mdl_ctWeightsLimit = 3;
  mdl_bUseHardwareSkinning = FALSE;
  mdl_ulStreamMask = 0x12;
  // Fails on the first of the two surfaces, while the faces are flipped and the pass is under way.
  Recorder().sr_fnOnExecute = [](CShaderArgs*) { ThrowF_t("material failed"); };
  EXPECT_THROW(mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE), CException);
  EXPECT_EQ(mdl_ctWeightsLimit, 3);
  EXPECT_FALSE(mdl_bUseHardwareSkinning);
  EXPECT_EQ(mdl_ulStreamMask, 0x12u);
  EXPECT_EQ(mdlPrecachedModelCount(), 0);
  // The negative x stretch asked for the flip; the second call must happen although the exception
  // leaves the draw early.
  EXPECT_EQ(CountCalls("_gfxFrontFace"), 2);  // flipped and flipped back
  EXPECT_EQ(shaGetFadeFactor(), 1.0f);

  // A model drawn from inside a material draws nothing and reports the breach.
  const INDEX ctBreaches = corGetGuardBreachCount();
  INDEX ctInner = 0;
  Recorder().sr_fnOnExecute = [&](CShaderArgs*) {
    // Re-enters on the first execution only. If the inner draw were not refused, the counter would
    // still stop the recursion.
    if (ctInner++ == 0) mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
  };
  Recorder().sr_arrRuns.clear();
  mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
  // An inner draw that went through would add two runs and make this four.
  EXPECT_EQ(Recorder().sr_arrRuns.size(), 2u);  // the two surfaces of the outer draw only
  EXPECT_GT(corGetGuardBreachCount(), ctBreaches);
  // The switches are global, so the values the other tests work with are put back by hand.
  mdl_ctWeightsLimit = 4;
  mdl_bUseHardwareSkinning = TRUE;
  mdl_ulStreamMask = 0xFFFFFFFFu;
}

TEST_F(MdlRender, EachMeshDrawsWithItsFadeAndNothingDrawsWithoutConfigurationOrWhenRenderingIsOff) {
  // Visible up to 100 with a fade over the last 10 units; the second mesh reaches to 1000.
  Ptr<CMesh> pmshNear = NewMesh({{QuadSurface(-1, -1, 1, 1)}}, {3e38f}, 100.0f, 10.0f);
  Ptr<CMesh> pmshFar = NewMesh({{QuadSurface(-1, -1, 1, 1)}}, {3e38f}, 1000.0f, 10.0f);
  Ptr<CModelConfiguration> pmc = NewConfig({pmshNear.Get(), pmshFar.Get()});
  CModelInstance* pmi = NewInstance(pmc.Get());
  std::vector<CSeen> as;
  WatchExecutions(Recorder(), as);
  // At distance 95 the near mesh has (100 - 95) / 10 = 0.5 left. The far mesh would get 90.5,
  // which is held at 1.
  mdlRenderModel(pmi, Matrix34f::Identity(), 95.0f, FALSE);
  ASSERT_EQ(as.size(), 2u);
  EXPECT_FLOAT_EQ(as[0].s_fFade, 0.5f);
  EXPECT_FLOAT_EQ(as[1].s_fFade, 1.0f);
  // The second mesh's fade does not remain set after the draw.
  EXPECT_EQ(shaGetFadeFactor(), 1.0f);
  as.clear();
  mdl_bAllowRendering = FALSE;
  mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
  mdl_bAllowRendering = TRUE;
  // Taken after the draw with rendering off, so the rise checked below comes from the missing
  // configuration or the null instance.
  const INDEX ctBreaches = corGetGuardBreachCount();
  CModelInstance* pmiEmpty = NewInstance(nullptr);
  mdlRenderModel(pmiEmpty, Matrix34f::Identity(), 0.0f, FALSE);
  mdlRenderModel(nullptr, Matrix34f::Identity(), 0.0f, FALSE);
  // No execution was recorded in any of the three draws since the clear.
  EXPECT_TRUE(as.empty());
  EXPECT_GT(corGetGuardBreachCount(), ctBreaches);
}

TEST_F(MdlRender, AMutatorMaterialReplacesTheSurfacesOrIsDrawnAfterItWhenCombined) {
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
  Ptr<CShaderPreset> pspGlow(shaNewShaderPreset());
  struct {
    BOOL bMutator, bMaterial, bCombine;
    // A mutator without a material leaves the surface's own draw, even when asked to combine. With
    // one, it replaces that draw (1) or follows it (2).
    size_t ctExecutions;
  } acases[] = {{FALSE, FALSE, FALSE, 1}, {TRUE, FALSE, TRUE, 1}, {TRUE, TRUE, FALSE, 1}, {TRUE, TRUE, TRUE, 2}};
  for (const auto& c : acases) {
    // A new instance per case, so a mutator from an earlier case does not carry over.
    CModelInstance* pmi = NewInstance(pmc.Get());
    if (c.bMutator) {
      CModelMutator* pmm = mdlCreateMutator(pmi);
      pmm->mm_bCombineMaterials = c.bCombine;
      if (c.bMaterial) pmm->mm_pmtrMaterial = pspGlow;
    }
    std::vector<CSeen> as;
    WatchExecutions(Recorder(), as);
    mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
    EXPECT_EQ(as.size(), c.ctExecutions) << c.bMutator << c.bMaterial << c.bCombine;
    // The vector ends with this iteration, so the callback that refers to it is removed.
    Recorder().sr_fnOnExecute = nullptr;
  }
}

TEST_F(MdlSkin, TheCardSkinsBelowTheShadersBoneLimitAndTheCPUOtherwiseLockingOnlyWhatItDeforms) {
  Ptr<CSkeleton> pskl = FourBones();
  SurfaceSpec ssMorphed = QuadSurface(-1, -1, 1, 1);
  ssMorphed.ss_avTangents.assign(4, Vector4f{1, 0, 0, 1});
  // A relative morph that raises vertex 0 by 1 along z, with zero changes to normal and tangent.
  ssMorphed.ss_amsMorphs.push_back({"Smile", TRUE, {0}, {{0, 0, 1}}, {{0, 0, 0}}, {{0, 0, 0, 0}}});
  SurfaceSpec ssMorphedNoTangents = QuadSurface(-1, -1, 1, 1);
  ssMorphedNoTangents.ss_amsMorphs = ssMorphed.ss_amsMorphs;
  Ptr<CMesh> pmshSkinned = NewMesh({{SkinnedQuad()}});
  Ptr<CMesh> pmshMorphed = NewMesh({{ssMorphed}});
  Ptr<CMesh> pmshMorphedNoTangents = NewMesh({{ssMorphedNoTangents}});
  // The surface has four links: limit 255 leaves it to the card, while limit 4 does not, since the
  // links must be fewer than the limit. CPU skinning locks positions, normals, tangents, weights
  // and bone indices (5). Morphing alone locks the first three, or two without tangents.
  struct {
    const char* strCase;
    CMesh* pmsh;
    BOOL bPlaying;      // a handler on the queue (the model is animated)
    INDEX ctMaxBones;   // the forced shader's limit
    BOOL bHardware;     // mdl_bHardwareSkinning
    INDEX ctWeightsOnCard;
    BOOL bTemporaryPositions;
    INDEX ctLocks;      // streams locked
  } acases[] = {
      {"below the limit", pmshSkinned.Get(), TRUE, 255, TRUE, 4, FALSE, 0},
      {"as many links as the limit", pmshSkinned.Get(), TRUE, 4, TRUE, 0, TRUE, 5},
      {"hardware skinning off", pmshSkinned.Get(), TRUE, 255, FALSE, 0, TRUE, 5},
      {"not animated", pmshSkinned.Get(), FALSE, 4, TRUE, 0, FALSE, 0},
      {"morphed on the card's skinning", pmshMorphed.Get(), TRUE, 255, TRUE, 0, TRUE, 3},
      {"morphed without tangents", pmshMorphedNoTangents.Get(), TRUE, 255, TRUE, 0, TRUE, 2},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strCase);
    Ptr<CModelConfiguration> pmc = NewConfig({c.pmsh}, pskl.Get());
    CModelInstance* pmi = NewInstance(pmc.Get());
    CPoseHandler ph;
    // Set in every case; the skinned mesh has no such morph and is not affected.
    ph.ph_mapStrengths[Id("Smile").id_ulValue] = 1.0f;
    if (c.bPlaying) aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
    Recorder().sr_ssState.ss_ctMaxBones = c.ctMaxBones;
    mdl_bHardwareSkinning = c.bHardware;
    std::vector<CSeen> as;
    WatchExecutions(Recorder(), as);
    // Leaves out calls made while the meshes were built, so the lock counts belong to the draw.
    rgfxClearCalls();
    mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
    // Put back before the ASSERT below, which would leave the test at once and keep the switch
    // changed.
    mdl_bHardwareSkinning = TRUE;
    ASSERT_EQ(as.size(), 1u);
    EXPECT_EQ(as[0].s_ctWeights, c.ctWeightsOnCard);
    EXPECT_EQ(as[0].s_hPosition != MeshVertexBuffer(c.pmsh), c.bTemporaryPositions);
    EXPECT_EQ(CountCalls("_gfxLockStaticVertexBuffer"), c.ctLocks);
    // Every stream that was locked is released again.
    EXPECT_EQ(CountCalls("_gfxUnlockStaticVertexBuffer"), c.ctLocks);
    EXPECT_EQ(shaGetWeightsPerVertex(), 0);  // bone matrices reset after the draw
    if (c.bPlaying) aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
    Recorder().sr_fnOnExecute = nullptr;
  }
}

TEST_F(MdlSkin, AMaterialAcceptingAllBonesIsSkinnedOnTheCardUnlessHardwareSkinningIsOff) {
  // 40 bones and a surface linking all of them; its material takes 255 bone matrices.
  std::vector<BoneSpec> abs;
  std::vector<std::string> astrNames;
  for (INDEX b = 0; b < 40; b++) astrNames.push_back("Bone" + std::to_string(b));
  // A separate loop, because c_str() pointers are stored: growing astrNames while they are taken
  // could move the strings and leave the earlier pointers dangling.
  for (INDEX b = 0; b < 40; b++) abs.push_back({astrNames[b].c_str(), nullptr, {0, 0, 0}});
  Ptr<CSkeleton> pskl = NewSkeleton(abs);
  SurfaceSpec ss = SkinnedQuad();
  // The vertices still use links 0 to 3 only, but the surface now names 40, more than the four of
  // the other skinning tests.
  ss.ss_astrWeightMaps.clear();
  for (const std::string& str : astrNames) ss.ss_astrWeightMaps.push_back(str.c_str());
  Ptr<CMesh> pmsh = NewMesh({{ss}});
  Ptr<CShaderPreset> pmtr = shaNewShaderPreset();
  // Well above the 40 links, so the material alone allows the card to skin.
  pmtr->mtr_iMaxBoneMatrices = 255;
  mdlSetSurfaceMaterial(mdlGetSurface(mdlGetSection(mdlGetRenderMeshLOD(pmsh->msh_prmRender, 0), 0), 0), pmtr.Get(),
                        nullptr);
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
  CModelInstance* pmi = NewInstance(pmc.Get());
  CPoseHandler ph;
  aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
  // A forced shader would bring its own bone limit; without one the surface's material decides.
  shaForceShader(nullptr, nullptr);
  for (BOOL bHardware : {TRUE, FALSE}) {
    mdl_bHardwareSkinning = bHardware;
    rgfxClearCalls();
    mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
    // The CPU path locks positions, normals, tangents, weights and bone indices.
    EXPECT_EQ(CountCalls("_gfxLockStaticVertexBuffer"), bHardware ? 0 : 5) << bHardware;
  }
  mdl_bHardwareSkinning = TRUE;
  aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
}

// Calls mdlSkinVertices directly with one vertex. With k links, k - 1 weights are read as byte /
// 255 and the last link gets 1 minus their sum.
TEST_F(MdlSkin, WeightsBlendTheFirstKLinksWithTheRemainderLast) {
  // Pure translations show each weight; the first matrix also turns a quarter about z, which
  // normals and tangents follow without the translation.
  const Matrix34f am[4] = {{0, -1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0},
                           {1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1, 0},
                           {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 100},
                           {1, 0, 0, 1000, 0, 1, 0, 0, 0, 0, 1, 0}};
  // With the vertex at the origin, the rotation has no effect on the position and the result is
  // the weighted sum of the translations.
  const Vector3f vP{0, 0, 0}, vN{1, 0, 0};
  const Vector4f vT{1, 0, 0, -1};
  const UBYTE aubIndices[4] = {0, 1, 2, 3};
  // For k = 3, 51 and 102 give 0.2 and 0.4, leaving 0.4: (0.2, 4, 40). For k = 4 the first three
  // sum to 1.2, so the last is -0.2 and contributes -200 along x.
  struct {
    INDEX k;
    UBYTE aubWeights[4];
    Vector3f vExpected;
  } acases[] = {
      {1, {0, 0, 0, 0}, {1, 0, 0}},  // the weights are not read
      {2, {255, 0, 0, 0}, {1, 0, 0}},
      {2, {51, 7, 7, 7}, {0.2f, 8, 0}},
      {3, {51, 102, 9, 9}, {0.2f, 4, 40}},
      {4, {51, 102, 153, 255}, {0.2f - 200, 4, 60}},  // weight byte 3 is never read
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " w0 " << INDEX(c.aubWeights[0]));
    Vector3f vOutP{}, vOutN{};
    Vector4f vOutT{};
    mdlSkinVertices(1, c.k, am, 4, c.aubWeights, aubIndices, &vP, &vN, &vT, &vOutP, &vOutN, &vOutT);
    EXPECT_NEAR(vOutP.x, c.vExpected.x, 1e-4f);
    EXPECT_NEAR(vOutP.y, c.vExpected.y, 1e-4f);
    EXPECT_NEAR(vOutP.z, c.vExpected.z, 1e-4f);
    // One weight is exactly 1 and the others 0 here, so the quarter turn takes (1, 0, 0) to y = 1
    // without rounding.
    if (c.k == 1 || c.aubWeights[0] == 255) {
      EXPECT_EQ(vOutN.y, 1.0f);  // all on the turned bone: exactly
      EXPECT_EQ(vOutT.y, 1.0f);
    }
    // The tangent's w is not blended; it comes through unchanged.
    EXPECT_EQ(vOutT.w, -1.0f);
  }
}

TEST_F(MdlSkin, TheWeightsSettingIsClampedAndTheDrawBindsTheStripTheTestSkinsItself) {
  Ptr<CSkeleton> pskl = FourBones();
  // Vertex 2 sums to 192 and vertex 3 to 100, both short of 255, so the remainder given to the
  // last link matters.
  const std::vector<UBYTE> aubWeights = {255, 0, 0, 0, 128, 127, 0, 0, 64, 64, 64, 0, 10, 20, 30, 40};
  Ptr<CMesh> pmsh = NewMesh({{SkinnedQuad(aubWeights)}});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
  CModelInstance* pmi = NewInstance(pmc.Get());
  CPoseHandler ph;
  // B, C and D are posed and A is not, which leaves vertex 0, wholly on A, at its rest position.
  ph.ph_mapPositions[Id("B").id_ulValue] = {0, 2, 0};
  ph.ph_mapRotations[Id("C").id_ulValue] = TurnZ(0.5f);
  ph.ph_mapPositions[Id("D").id_ulValue] = {0, 0, -3};
  aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
  // No link count is below 0, so the card is ruled out for this surface.
  Recorder().sr_ssState.ss_ctMaxBones = 0;  // the CPU skins
  const SurfaceSpec ss = SkinnedQuad(aubWeights);
  struct {
    // The setting is held to 1..4, and k is the smaller of that and the pass limit: 0 becomes 1, 7
    // becomes 4, and 4 under a limit of 2 gives 2.
    INDEX iSetting, iReadBack, ctLimit, k;
  } acases[] = {{0, 1, 4, 1}, {7, 4, 4, 4}, {3, 3, 4, 3}, {4, 4, 2, 2}};
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << "setting " << c.iSetting);
    mdl_iMaxWeightsPerVertex = c.iSetting;
    std::vector<CSeen> as;
    WatchExecutions(Recorder(), as);
    // The pass's weight limit, as the model queries and the shadow pass set it.
    std::vector<Matrix34f> amLinks;
    Recorder().sr_fnOnExecute = [&, c](CShaderArgs* psa) {
      // The link matrices are copied during the draw, because the model data is reset once it is
      // over.
      amLinks.assign(mdlPrecachedLinkMatrices(), mdlPrecachedLinkMatrices() + mdlPrecachedLinkCount());
      CSeen s;
      ReadTemporary(SHA_POSITION, s.s_avPositions);
      ReadTemporary(SHA_NORMAL, s.s_avNormals);
      ReadTemporary(SHA_TANGENT, s.s_avTangents);
      as.push_back(s);
      (void)psa;
    };
    {
      // The draw sets the limit to 4; a smaller one is the query's.
      mdl_ctWeightsLimit = c.ctLimit;
      // mdlRenderModel would overwrite the smaller limit, so this branch runs its steps singly:
      // gather the model data, build the link matrices, set the limits, draw, and reset the data.
      if (c.ctLimit < 4) {
        PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
        PrepareLinkMatrices();
        CModelPassState mps;
        mdl_ctWeightsLimit = c.ctLimit;
        mdl_bUseHardwareSkinning = FALSE;
        RenderModelEntries();
        ResetModelData();
      } else {
        mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
      }
    }
    mdl_ctWeightsLimit = 4;
    // Read after the draw: the global itself now holds the clamped value.
    EXPECT_EQ(mdl_iMaxWeightsPerVertex, c.iReadBack);
    ASSERT_EQ(as.size(), 1u);
    ASSERT_EQ(amLinks.size(), 4u);
    std::vector<Vector3f> avP(4), avN(4);
    std::vector<Vector4f> avT(4);
    // Skins the same source streams with the copied matrices and the expected k. The same routine
    // on the same input can be compared bit for bit below.
    mdlSkinVertices(4, c.k, amLinks.data(), 4, ss.ss_aubWeights.data(), ss.ss_aubBoneIndices.data(),
                    ss.ss_avPositions.data(), ss.ss_avNormals.data(), ss.ss_avTangents.data(), avP.data(), avN.data(),
                    avT.data());
    // The sizes are checked first, since the byte comparisons below read four elements from each
    // vector.
    ASSERT_EQ(as[0].s_avPositions.size(), 4u);
    ASSERT_EQ(as[0].s_avNormals.size(), 4u);
    ASSERT_EQ(as[0].s_avTangents.size(), 4u);
    EXPECT_EQ(std::memcmp(as[0].s_avPositions.data(), avP.data(), 4 * sizeof(Vector3f)), 0);
    EXPECT_EQ(std::memcmp(as[0].s_avNormals.data(), avN.data(), 4 * sizeof(Vector3f)), 0);
    EXPECT_EQ(std::memcmp(as[0].s_avTangents.data(), avT.data(), 4 * sizeof(Vector4f)), 0);
    // By hand for the first vertex: all on bone A, which rests.
    EXPECT_EQ(as[0].s_avPositions[0].x, -1.0f);
    Recorder().sr_fnOnExecute = nullptr;
  }
  // The loop left the setting at 4; later tests get 2.
  mdl_iMaxWeightsPerVertex = 2;
  aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
}

// Morphs the corner (-1, -1, 0). An absolute morph moves it towards its target: at 0.5 towards (5,
// 5, 5), x is -1 + 0.5 * 6 = 2 and z is 2.5. Relative morphs add strength times offset, so the
// pair gives x = -1 + 4 = 3 and z = 0.5 * 2 = 1.
TEST_F(MdlSkin, MorphsMoveVerticesByStrengthAndRenormaliseNormalsAndTangents) {
  struct {
    const char* strCase;
    std::vector<MorphSpec> ams;
    std::vector<FLOAT> afStrengths;
    // FALSE for a strength as small as 0.0009, which counts as no morph at all, so no temporary
    // stream is made.
    BOOL bMorphed;
    Vector3f vPosition0;
  } acases[] = {
      {"absolute at 1", {{"M0", FALSE, {0}, {{5, 5, 5}}, {}, {}}}, {1.0f}, TRUE, {5, 5, 5}},
      {"absolute at 0.5", {{"M0", FALSE, {0}, {{5, 5, 5}}, {}, {}}}, {0.5f}, TRUE, {2, 2, 2.5f}},
      {"absolute at 0.0009", {{"M0", FALSE, {0}, {{5, 5, 5}}, {}, {}}}, {0.0009f}, FALSE, {-1, -1, 0}},
      {"relative at 0.5", {{"M0", TRUE, {0}, {{0, 0, 2}}, {}, {}}}, {0.5f}, TRUE, {-1, -1, 1}},
      {"two relative add", {{"M0", TRUE, {0}, {{0, 0, 2}}, {}, {}}, {"M1", TRUE, {0}, {{4, 0, 0}}, {}, {}}},
       {0.5f, 1.0f}, TRUE, {3, -1, 1}},
      {"a row past the vertices is skipped", {{"M0", TRUE, {0, 99}, {{0, 0, 2}, {9, 9, 9}}, {}, {}}}, {1.0f}, TRUE,
       {-1, -1, 2}},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strCase);
    SurfaceSpec ss = QuadSurface(-1, -1, 1, 1);
    ss.ss_avTangents.assign(4, Vector4f{1, 0, 0, 1});
    ss.ss_amsMorphs = c.ams;
    Ptr<CMesh> pmsh = NewMesh({{ss}});
    Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
    CModelInstance* pmi = NewInstance(pmc.Get());
    CPoseHandler ph;
    // Strengths are looked up by the morph's name, so entry m of both lists must belong together.
    for (size_t m = 0; m < c.ams.size(); m++) ph.ph_mapStrengths[Id(c.ams[m].ms_strName).id_ulValue] = c.afStrengths[m];
    aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
    std::vector<CSeen> as;
    WatchExecutions(Recorder(), as);
    mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
    ASSERT_EQ(as.size(), 1u);
    if (!c.bMorphed) {
      EXPECT_TRUE(as[0].s_avPositions.empty());  // the mesh's own stream is bound
    } else {
      ASSERT_EQ(as[0].s_avPositions.size(), 4u);
      EXPECT_FLOAT_EQ(as[0].s_avPositions[0].x, c.vPosition0.x);
      EXPECT_FLOAT_EQ(as[0].s_avPositions[0].y, c.vPosition0.y);
      EXPECT_FLOAT_EQ(as[0].s_avPositions[0].z, c.vPosition0.z);
      // Vertex 1 is in no morph's list and keeps its place in the temporary stream.
      EXPECT_EQ(as[0].s_avPositions[1].x, 1.0f);  // untouched
    }
    aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
    Recorder().sr_fnOnExecute = nullptr;
  }

  // A tangent whose w became -0.2 gets w -1 and a unit direction; a grown normal is shortened.
  SurfaceSpec ss = QuadSurface(-1, -1, 1, 1);
  ss.ss_avTangents.assign(4, Vector4f{1, 0, 0, 1});
  // The normal grows to (0, 0, 3) and the tangent becomes (1, 1, 0, -0.2), whose direction has
  // length √2.
  ss.ss_amsMorphs.push_back({"Bend", TRUE, {0}, {{0, 0, 0}}, {{0, 0, 2}}, {{0, 1, 0, -1.2f}}});
  Ptr<CMesh> pmsh = NewMesh({{ss}});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
  CModelInstance* pmi = NewInstance(pmc.Get());
  CPoseHandler ph;
  ph.ph_mapStrengths[Id("Bend").id_ulValue] = 1.0f;
  aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
  std::vector<CSeen> as;
  WatchExecutions(Recorder(), as);
  mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
  ASSERT_EQ(as.size(), 1u);
  ASSERT_EQ(as[0].s_avTangents.size(), 4u);
  const Vector4f& vT = as[0].s_avTangents[0];
  EXPECT_EQ(vT.w, -1.0f);
  // 1 / √2 on each axis; the tolerance leaves room for the approximate inverse square root.
  EXPECT_NEAR(vT.x, 0.70710678f, 2e-3f);
  EXPECT_NEAR(vT.y, 0.70710678f, 2e-3f);
  // A vertex outside the morph keeps its w of 1.
  EXPECT_EQ(as[0].s_avTangents[1].w, 1.0f);
  ASSERT_EQ(as[0].s_avNormals.size(), 4u);
  EXPECT_NEAR(as[0].s_avNormals[0].z, 1.0f, 2e-3f);
  // The approximation as written, not an exact square root.
  EXPECT_EQ(vT.x, 1.0f * mdlApproxInvSqrt(2.0f));
  aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
  Recorder().sr_fnOnExecute = nullptr;
}

TEST_F(MdlSkin, ASurfaceWhoseWeightStreamCannotBeLockedDrawsUnskinned) {
  Ptr<CSkeleton> pskl = FourBones();
  Ptr<CMesh> pmsh = NewMesh({{SkinnedQuad()}});
  // The weights name a buffer the mesh does not have.
  CRenderMeshSurface* prms = mdlGetSurface(mdlGetSection(mdlGetRenderMeshLOD(pmsh->msh_prmRender, 0), 0), 0);
  prms->rms_rmepBoneWeights.rmep_ubIndex = 7;
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
  CModelInstance* pmi = NewInstance(pmc.Get());
  CPoseHandler ph;
  // A would lift vertices 0 and 1 by 5, so skinning that went ahead would need a temporary
  // position stream.
  ph.ph_mapPositions[Id("A").id_ulValue] = {0, 5, 0};
  aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
  // Rules out the card, which leads the draw to the CPU path where the weight stream has to be
  // locked.
  Recorder().sr_ssState.ss_ctMaxBones = 0;
  std::vector<CSeen> as;
  WatchExecutions(Recorder(), as);
  mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
  ASSERT_EQ(as.size(), 1u);
  // The mesh's own positions are bound: the surface is still drawn, only without deformation.
  EXPECT_EQ(as[0].s_hPosition, MeshVertexBuffer(pmsh.Get()));
  // Streams locked before the failing one must be released too. The counts are compared with each
  // other, since how many were reached does not matter.
  EXPECT_EQ(CountCalls("_gfxLockStaticVertexBuffer"), CountCalls("_gfxUnlockStaticVertexBuffer"));
  aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
  Recorder().sr_fnOnExecute = nullptr;
}

}  // namespace
}  // namespace mdldraw
