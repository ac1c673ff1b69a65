// Projected model shadows drawn on both graphics back-ends: a small square model floating over a
// registered ground, seen from above with the model itself beyond the far plane, so that only
// the ground shows. Qualities 2 and 3 darken the ground under the model and leave everything
// outside the shadow box white; OpenGL agrees with the software back-end.
#include <cstdio>
#include <tuple>

#include "Core/Memory.h"
#include "Core/Service.h"
#include "materials/DefaultShader.h"
#include "materials/Lights.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"
#include "models/CollisionHooks.h"
#include "models/CollisionMesh.h"
#include "models/ModelCollision.h"
#include "models/ModelShadow.h"
#include "renderer/domain/RenderState.h"
#include "tests/gfxopengl/BothBackEndsRoot.h"
#include "tests/models/MdlDrawSupport.h"

namespace mdldraw {
namespace {

constexpr SLONG SIZE = 128;

// The ground: a square of two triangles in y = 0 facing up, one tree leaf.
CCollisionMesh* NewGround(FLOAT fHalf) {
  CCollisionMesh* pcm = mdlCreateCollisionMesh();
  const Vector3f av[4] = {{-fHalf, 0, -fHalf}, {-fHalf, 0, fHalf}, {fHalf, 0, fHalf}, {fHalf, 0, -fHalf}};
  pcm->cm_avPositions.New(4);
  for (INDEX i = 0; i < 4; i++) pcm->cm_avPositions[i] = av[i];
  const UWORD auw[6] = {0, 1, 2, 0, 2, 3};
  pcm->cm_auwIndices.New(6);
  for (INDEX i = 0; i < 6; i++) pcm->cm_auwIndices[i] = auw[i];
  pcm->cm_aubSurfaceIndices.New(2);
  pcm->cm_aubSurfaceIndices[0] = pcm->cm_aubSurfaceIndices[1] = 0;
  pcm->cm_acmsSurfaces.New(1);
  pcm->cm_aNodes.New(1);
  CCollisionMeshNode& nd = pcm->cm_aNodes[0];
  nd.mnd_uwSplitOffset = UWORD(3 << CMN_AXISSHIFT);
  nd.mnd_uwFrontNodeIndex = 0;
  nd.mnd_iFirstTri = 0;
  nd.mnd_ctTriCount = 2;
  pcm->cm_aiTriangles.New(2);
  pcm->cm_aiTriangles[0] = 0;
  pcm->cm_aiTriangles[1] = 1;
  pcm->cm_boxMesh = Box3f{-fHalf, 0, -fHalf, fHalf, 0, fHalf};
  pcm->cm_ctVertices = 4;
  return pcm;
}

// What the collision answers: the ground plane at y = 0 for rays, the ground model as receiver.
CModelInstance* _pmiGround = nullptr;
BOOL GroundRay(const Vector3f& vOrigin, const Vector3f&, FLOAT fMax, CEntity*, IDENT, FLOAT& fHit, Vector3f& vNormal) {
  if (vOrigin.y < 0.0f || vOrigin.y > fMax) return FALSE;
  fHit = vOrigin.y;
  vNormal = {0.0f, 1.0f, 0.0f};
  return TRUE;
}
void Receivers(const Box3f&, IDENT, CStaticStackArray<CShadowReceiver>& asr) {
  if (_pmiGround != nullptr) asr.Push() = {_pmiGround, QuatVect::Identity()};
}
// A white light from straight above.
void FetchLight() {
  shaResetLights();
  shaAddDistantLight(0xFFFFFFFFu, 0, {0.0f, -1.0f, 0.0f}, FALSE);
}

class MdlShadowPixels : public CBothBackEndsRoot {
 protected:
  static std::vector<ULONG> Grab() {
    SLONG w = 0, h = 0;
    ULONG* pul = gfxGrabContent(w, h);
    std::vector<ULONG> aul(pul, pul + (pul != nullptr && w == SIZE && h == SIZE ? SIZE * SIZE : 0));
    memFree(pul);
    return aul;
  }
  // The ground on white with the shadow of the model 1 above it, at the quality.
  std::vector<ULONG> Draw(GfxAPI eAPI, INDEX iQuality) {
    std::vector<ULONG> aul;
    DeclareDrawTypes();
    svcStartService(_svc_ModelCache.svc_idName);
    try {
      gfxStartDisplayMode_t(eAPI, SIZE, SIZE, 0, 0, 0);
    } catch (const CException& ex) {
      ADD_FAILURE() << ex.GetDescription();
      return aul;
    }
    _svc_ModelShadow.svc_pfnStart();
    const CModelCollisionHooks mchSaved = mdl_mchCollision;
    mdl_mchCollision.mch_pfnShadowRay = &GroundRay;
    mdl_mchCollision.mch_pfnShadowReceivers = &Receivers;
    shaSetFetchLightsFunction(&FetchLight);
    ren_iDynamicShadowQuality = iQuality;
    void* pvShader = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
    Ptr<CShader> psh = ::new (pvShader) CShader(&shaDeclareDefaultShader);
    psh->sh_pfnStartup(psh);
    CDefaultShaderArgs* pdsa = shaNewObject<CDefaultShaderArgs>();
    pdsa->dsa_savcWire.value = 0;
    pdsa->dsa_savcFill.value = 0xFFFF4020;
    pdsa->dsa_savbFullBright.value = TRUE;
    pdsa->dsa_savcBackWire.value = 0;
    pdsa->dsa_savcBackFill.value = 0xFFFF4020;
    {
      // The model: a square 1 wide in its xy plane, laid flat by its placement, in a box 2 wide.
      Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-0.5f, -0.5f, 0.5f, 0.5f)}});
      Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
      pmc->mc_boxBoundingBox = Box3f{-1.0f, -1.0f, -0.5f, 1.0f, 1.0f, 0.5f};
      CModelInstance* pmi = mdlCreateModelInstance();
      mdlModelInstanceSetConfiguration(pmi, pmc.Get());
      Ptr<CMesh> pmshGround = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
      pmshGround->msh_pcmCollision = NewGround(10.0f);
      Ptr<CModelConfiguration> pmcGround = NewConfig({pmshGround.Get()});
      _pmiGround = mdlCreateModelInstance();
      mdlModelInstanceSetConfiguration(_pmiGround, pmcGround.Get());
      // The silhouette is drawn by the engine's default shader.
      sha_pshDefaultShader = psh;
      shaForceShader(psh.Get(), pdsa);
      {
        CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
        _gfxClear(GfxTarget(GFX_COLOR_BUFFER | GFX_DEPTH_BUFFER), 0xFFFFFFFF, 1.0f, 0);
        // Seen from above at a quarter scale: x to the right, z downwards, the height as depth,
        // so that the ground (depth 0) shows and the model (depth 1.5) lies beyond the far plane.
        _gfx_mCurrentProjection = Matrix44f::Identity();
        _gfxProjectionMatrix(_gfx_mCurrentProjection);
        _gfx_mCurrentView = {0.25f, 0, 0, 0, 0, 0, -0.25f, 0, 0, 1.5f, 0, 0};
        _gfx_vCurrentViewPos = {0.0f, 0.0f, 0.0f};
        _gfx_ulCachedMatrices &= ~0x7u;
        const Matrix34f mPlacement = {1, 0, 0, 0, 0, 0, 1, 1, 0, -1, 0, 0};
        mdlRenderModel(pmi, mPlacement, 0.0f, TRUE);
        aul = Grab();
      }
      shaForceShader(nullptr, nullptr);
      sha_pshDefaultShader = nullptr;
      mdlDeleteModelInstance(pmi);
      mdlDeleteModelInstance(_pmiGround);
      _pmiGround = nullptr;
    }
    shaDeleteObject(pdsa);
    psh->sh_pfnShutdown();
    shaDeleteObject(psh->sh_psaDefault);
    shaDeleteObject(psh->sh_psaScratch);
    psh->sh_psaDefault = psh->sh_psaScratch = nullptr;
    psh = nullptr;
    ren_iDynamicShadowQuality = 3;
    shaSetFetchLightsFunction(nullptr);
    mdl_mchCollision = mchSaved;
    _svc_ModelShadow.svc_pfnStop();
    resFreeUnusedStock();
    gfxStopDisplayMode();
    svcStopService(_svc_ModelCache.svc_idName);
    return aul;
  }
};

ULONG Red(ULONG ul) { return (ul >> 16) & 255; }

TEST_F(MdlShadowPixels, QualitiesTwoAndThreeDarkenTheGroundUnderTheModelOnBothBackEnds) {
  for (INDEX iQuality : {2, 3}) {
    const std::vector<ULONG> aulSoftware = Draw(GFX_API_SWR, iQuality);
    ASSERT_EQ(aulSoftware.size(), size_t(SIZE * SIZE)) << iQuality;
    // Under the model's centre the ground is darker; outside the box (2 wide: 32 pixels
    // around the centre) it stays white.
    EXPECT_LT(Red(aulSoftware[64 * SIZE + 64]), 250u) << iQuality;
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{64, 20}, std::pair{108, 64}, std::pair{20, 100}}) {
      EXPECT_EQ(aulSoftware[size_t(y * SIZE + x)], 0xFFFFFFFFu) << iQuality << " at " << x << ", " << y;
    }
    const std::vector<ULONG> aulOpenGL = Draw(GFX_API_OGL, iQuality);
    ASSERT_EQ(aulOpenGL.size(), size_t(SIZE * SIZE)) << iQuality;
    EXPECT_LT(Red(aulOpenGL[64 * SIZE + 64]), 250u) << iQuality;
    const CDifference d = Compare(aulOpenGL, aulSoftware);
    std::printf("quality %d: centre %08x / %08x, within 8: %.2f %%  mean difference %.3f\n", int(iQuality),
                unsigned(aulSoftware[64 * SIZE + 64]), unsigned(aulOpenGL[64 * SIZE + 64]), d.d_fWithin * 100.0,
                d.d_fMean);
    EXPECT_GE(d.d_fWithin, 0.99) << iQuality;
    EXPECT_LE(d.d_fMean, 2.0) << iQuality;
  }
}

}  // namespace
}  // namespace mdldraw
