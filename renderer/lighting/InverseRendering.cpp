// The inverse shader, its arguments and service, and the inverse pass that the light bakes share.
#include "renderer/lighting/InverseRendering.h"

#include <algorithm>
#include <cmath>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/GfxSlots.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/Bakers.h"
#include "materials/Shader.h"
#include "materials/ShadingState.h"
#include "models/ModelRender.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/lighting/DepthRendering.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Draws a model flattened into its light-map UVs, so that a light bake's pixel program runs once
// per covered texel with the surface's normal and position at hand. The service creates the shader
// and the argument block that passes share. A bake first sets the depth view, projection and
// buffer, then calls irnBeginInversePass, adds its own constants and textures, and ends with
// irnDrawInversePass. That forces the inverse shader on the model's rendering, which brings each
// draw to irnExecuteInverseShader. Matrices, canvas, bindings and the UV name are global state, so
// passes cannot overlap.
Ptr<CShader> irn_pshInverseShaderSWR;
CInverseShaderArgsSWR* irn_psaInverseShaderArgs = nullptr;

// ---- CInverseShaderArgsSWR ----

CInverseShaderArgsSWR& CInverseShaderArgsSWR::operator=(const CInverseShaderArgsSWR& isa) {
  if (&isa != this) {
    CShaderArgs::operator=(isa);
    sp_idUVMap = isa.sp_idUVMap;
  }
  return *this;
}

void CInverseShaderArgsSWR::Copy(const CObject* pobj) {
  // A null pointer or an object of another class gives null here and leaves this block unchanged.
  const CInverseShaderArgsSWR* p = dynamic_cast<const CInverseShaderArgsSWR*>(pobj);
  if (p != nullptr) *this = *p;
}

CObject* CInverseShaderArgsSWR::Clone() const {
  // The storage comes from the engine's allocator along with the class's data type, and placement
  // new builds the object in it. Copy then assigns through operator=, so a new field reaches
  // clones only once it is added there.
  void* p = memNewRC_internal(static_cast<SLONG>(sizeof(CInverseShaderArgsSWR)), md_pdtDataType);
  CInverseShaderArgsSWR* pisa = ::new (p) CInverseShaderArgsSWR();
  pisa->Copy(this);
  return pisa;
}

// ---- The inverse shader ----

namespace {

void ShutdownInverseShader() {}

// One vertex channel of a fixed layout, locked when it has that layout.
struct CLockedChannel {
  INDEX lc_hBuffer = 0;
  INDEX lc_ctElements = 0;
  // Null means not locked; Unlock and the draw both go by this.
  const void* lc_pv = nullptr;
  // Locks a set channel of the given usage and stride; a channel of another layout stays
  // unlocked (the rasteriser reads the arrays with these strides).
  void Lock(ShaChannel eChannel, GfxUsageType eUsage, INDEX slStride) {
    if (!shaIsChannelSet(eChannel)) return;
    ShaOffset iOffset = 0;
    INDEX slSize = 0, slHave = 0;
    GfxUsageType eHave = GfxUsageType(0);
    const INDEX h = shaGetChannelBuffer(eChannel, iOffset, slSize, eHave, slHave);
    // The size test also turns away an empty channel, so a locked one holds at least one element.
    if (eHave != eUsage || slHave != slStride || slSize < slStride) return;
    lc_pv = drnLockChannel(h, iOffset, slSize, FALSE);
    if (lc_pv == nullptr) return;
    lc_hBuffer = h;
    // Whole elements only: 100 bytes at a stride of 12 give 8, and the last 4 bytes are not used.
    lc_ctElements = slSize / slStride;
  }
  // There is no destructor to do this, so each successful Lock needs an explicit Unlock. Clearing
  // the pointer makes a second call harmless.
  void Unlock() {
    if (lc_pv != nullptr) drnUnlockChannel(lc_hBuffer, FALSE);
    lc_pv = nullptr;
  }
};

CString CurrentDescription() {
  CRenderable* pre = renGetCurrentRenderable();
  return pre != nullptr ? pre->GetDescription() : CString("Unknown");
}

// A 3 x 4 matrix as the first three rows of a 4 x 4 one, (0, 0, 0, 1) below.
Matrix44f To44(const Matrix34f& m) {
  return {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13, m.m20, m.m21, m.m22, m.m23, 0, 0, 0, 1};
}

}  // namespace

// Only the startup and state callbacks and two argument blocks are set here. The execute callback
// comes from irnStartupInverseShader, so startup has to run before the first draw.
void irnDeclareInverseShader(CShader* psh) {
  psh->sh_pfnStartup = &irnStartupInverseShader;
  psh->sh_pfnGetState = &irnGetInverseShaderState;
  psh->sh_psaDefault = shaNewObject<CInverseShaderArgsSWR>();
  psh->sh_psaScratch = shaNewObject<CInverseShaderArgsSWR>();
}

void irnStartupInverseShader(CShader* psh) {
  psh->sh_pfnExecute = &irnExecuteInverseShader;
  psh->sh_pfnShutdown = &ShutdownInverseShader;
}

// The state is the same for any arguments, so the argument block is not looked at.
void irnGetInverseShaderState(CShaderArgs* /*psa*/, CShaderState* pss) {
  if (pss == nullptr) return;
  CShaderState ss;
  ss.ss_bOpaque = TRUE;
  ss.ss_bSingleSided = FALSE;
  ss.ss_bFullBright = TRUE;
  ss.ss_fAlphaRef = 0.0f;
  ss.ss_eBlendType = GFU_BT_OPAQUE;
  ss.ss_eDepthFunc = GFX_LESS_EQUAL;
  ss.ss_ptoAlphaTexture = nullptr;
  ss.ss_idUVMap = _st_idInvalid;
  ss.ss_fUScale = 1.0f;
  ss.ss_fVScale = 1.0f;
  ss.ss_fUOffset = 0.0f;
  ss.ss_fVOffset = 0.0f;
  ss.ss_ctMaxBones = 0;
  *pss = ss;
}

INDEX irnExecuteInverseShader(CShaderArgs* psa) {
  // The type is checked before the static_cast below, since the shader can only read a UV name
  // from its own kind of block.
  if (psa == nullptr || !mdIsDerivedFrom(psa->mdGetDataType(), CInverseShaderArgsSWR::md_pdtDataType)) {
    corLogGuardBreach();
    return -1;
  }
  const CInverseShaderArgsSWR& isa = *static_cast<CInverseShaderArgsSWR*>(psa);
  const IDENT idUVMap = isa.sp_idUVMap.value;
  const ShaChannel eUV = shaGetChannel(idUVMap);
  // The name must resolve to a texture-coordinate channel. Nothing is locked yet, so this return
  // and the index one below need no clean-up.
  if (eUV < SHA_TEXCOORD0 || eUV > SHA_TEXCOORD7) {
    conWarningF("Warning! \"%1\" UV-map doesn't exist.(%2)\n", idUVMap, CurrentDescription());
    return -1;
  }
  // The indices: 16- or 32-bit; any other kind draws nothing.
  ShaOffset iIndexOffset = 0;
  INDEX slIndexSize = 0, slIndexStride = 0;
  GfxUsageType eIndexType = GfxUsageType(0);
  const INDEX hIndices = shaGetChannelBuffer(SHA_INDEX, iIndexOffset, slIndexSize, eIndexType, slIndexStride);
  const INDEX slIndexWidth = eIndexType == GFX_UWORD ? 2 : eIndexType == GFX_ULONG ? 4 : 0;
  if (slIndexWidth == 0 || slIndexStride != slIndexWidth) return -1;
  // Indices beyond the last full triangle are dropped: 20 bytes of 16-bit indices are 10 indices,
  // hence 3 triangles.
  const SLONG ctTriangles = SLONG((slIndexSize / slIndexStride) / 3);
  const void* pvIndices = drnLockChannel(hIndices, iIndexOffset, slIndexSize, TRUE);
  CLockedChannel lcPositions, lcNormals, lcUVs;
  lcPositions.Lock(SHA_POSITION, GFX_FLOAT3, 12);
  lcNormals.Lock(SHA_NORMAL, GFX_FLOAT3, 12);
  lcUVs.Lock(eUV, GFX_FLOAT2, 8);
  // Every array is read for each vertex: the draw takes no more vertices than the shortest holds.
  const SLONG ctVertices = SLONG(std::min({lcPositions.lc_ctElements, lcNormals.lc_ctElements, lcUVs.lc_ctElements}));
  const Vector2f* pvUVs = static_cast<const Vector2f*>(lcUVs.lc_pv);
  if (pvUVs != nullptr) {
    // About 0.00049, which forgives rounding at the map's edge: a coordinate of 1.0004 passes,
    // 1.001 warns.
    constexpr FLOAT fSlack = 1.0f / 2048.0f;
    for (INDEX i = 0; i < lcUVs.lc_ctElements; i++) {
      const Vector2f& uv = pvUVs[i];
      // Written as a negated range test so that a NaN coordinate also warns. The warning does not
      // stop the draw, and the break keeps it to one per draw.
      if (!(uv.x >= -fSlack && uv.x <= 1.0f + fSlack && uv.y >= -fSlack && uv.y <= 1.0f + fSlack)) {
        conWarningF("Warning! \"%1\" UV-map has some vertices outside lightmap texture edges.(%2)\n", idUVMap,
                    CurrentDescription());
        break;
      }
    }
  }
  if (pvIndices != nullptr && lcPositions.lc_pv != nullptr && lcNormals.lc_pv != nullptr && pvUVs != nullptr &&
      ctVertices > 0) {
    // c0..c3 model to light clip, c4..c7 the light's projection, c8..c10 model to light view.
    Vector4f av[11];
    // The current model matrix is the model-to-light-view one given to mdlRenderModel. The
    // rasteriser's own matrices describe UV space during the pass, so the light's transforms reach
    // the pixel program as constants instead.
    const Matrix44f mClip = drn_mDepthProjection * To44(_gfx_mCurrentModel);
    const Matrix44f& mp = drn_mDepthProjection;
    const Matrix34f& mm = _gfx_mCurrentModel;
    av[0] = {mClip.m00, mClip.m01, mClip.m02, mClip.m03};
    av[1] = {mClip.m10, mClip.m11, mClip.m12, mClip.m13};
    av[2] = {mClip.m20, mClip.m21, mClip.m22, mClip.m23};
    av[3] = {mClip.m30, mClip.m31, mClip.m32, mClip.m33};
    av[4] = {mp.m00, mp.m01, mp.m02, mp.m03};
    av[5] = {mp.m10, mp.m11, mp.m12, mp.m13};
    av[6] = {mp.m20, mp.m21, mp.m22, mp.m23};
    av[7] = {mp.m30, mp.m31, mp.m32, mp.m33};
    av[8] = {mm.m00, mm.m01, mm.m02, mm.m03};
    av[9] = {mm.m10, mm.m11, mm.m12, mm.m13};
    av[10] = {mm.m20, mm.m21, mm.m22, mm.m23};
    // This fills registers 0 to 10 anew for each draw. The bakes' own constants must start at 11
    // or later, as the directional bake's do, or they would be overwritten here.
    swlPixelProgramConstants(0, 11, av);
    // Arrays left bound by an earlier draw would otherwise still be attached beside the three set
    // below.
    for (INDEX i = 0; i < 4; i++) swlUnbindVertexArray(i);
    // The UVs are the rasterised positions; normals and positions are interpolated.
    swlBindVertexArray(0, ctVertices * 8, GFX_FLOAT2, 8, const_cast<void*>(lcUVs.lc_pv));
    swlBindVertexArray(1, ctVertices * 12, GFX_FLOAT3, 12, const_cast<void*>(lcNormals.lc_pv));
    swlBindVertexArray(2, ctVertices * 12, GFX_FLOAT3, 12, const_cast<void*>(lcPositions.lc_pv));
    swlDrawTriangles(ctTriangles, pvIndices, eIndexType == GFX_UWORD ? 1 : 0, ctVertices, 0);
    for (INDEX i = 0; i < 3; i++) swlUnbindVertexArray(i);
  }
  // Reached whether or not anything was drawn, so a draw that lacks one channel still releases the
  // others.
  if (pvIndices != nullptr) drnUnlockChannel(hIndices, TRUE);
  lcPositions.Unlock();
  lcNormals.Unlock();
  lcUVs.Unlock();
  return 1;
}

// ---- The service ----

void irnStartInverseRendering() {
  // A repeated start keeps the shader already held and only runs its startup again.
  if (irn_pshInverseShaderSWR.Get() == nullptr) {
    void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
    irn_pshInverseShaderSWR = ::new (pv) CShader(&irnDeclareInverseShader);
  }
  CShader* psh = irn_pshInverseShaderSWR.Get();
  if (psh->sh_pfnStartup != nullptr) psh->sh_pfnStartup(psh);
  // A start after a start keeps the one block rather than leaking the first.
  if (irn_psaInverseShaderArgs == nullptr) irn_psaInverseShaderArgs = shaNewObject<CInverseShaderArgsSWR>();
}

void irnStopInverseRendering() {
  CShader* psh = irn_pshInverseShaderSWR.Get();
  if (psh != nullptr && psh->sh_pfnShutdown != nullptr) psh->sh_pfnShutdown();
  if (irn_psaInverseShaderArgs != nullptr) {
    shaDeleteObject(irn_psaInverseShaderArgs);
    // With the pointer cleared, irnRenderModelInUVSpace returns early and a later start makes a
    // new block.
    irn_psaInverseShaderArgs = nullptr;
  }
  irn_pshInverseShaderSWR = nullptr;
}

CService _svc_InverseRendering("InverseRendering", "GFX", 2, &irnStartInverseRendering, &irnStopInverseRendering,
                               SST_AUTOMATIC, 100);

namespace {
void ResetInverseRendering() {
  // Keeps a UV name from outliving a reset in the shared block.
  if (irn_psaInverseShaderArgs != nullptr) irn_psaInverseShaderArgs->sp_idUVMap.value = _st_idInvalid;
}
CResetHook _rhInverseRendering(&ResetInverseRendering);
}  // namespace

void mdDeclareInverseRendering() {
  if (mdIsDeclared(CInverseShaderArgsSWR::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CInverseShaderArgsSWR, "CInverseShaderArgsSWR", 1, "CShaderArgs", 0);
  MD_MEMBER(sp_idUVMap, "CShaderArgValUVMap", "", "1", 0);
  MD_END_CLASS();
  if (mdFindDataByName("_svc_InverseRendering") == nullptr) {
    MD_SERVICE(_svc_InverseRendering);
  }
}

// ---- Shared by the light bakes ----

FLOAT irnClampDepthPrecision(FLOAT fPrecision) {
  // Not a number counts as the least precision.
  return fPrecision >= 0.1f ? std::min(fPrecision, 2.0f) : 0.1f;
}

INDEX irnLightMapSide(const CBakingInterface& bi) {
  // The product is taken in DOUBLE so that large sides cannot overflow an integer, and negative
  // sides count as 0. A 256 x 128 map has 32768 texels, whose root of about 181.02 gives 182.
  const DOUBLE dTexels = DOUBLE(std::max<PIX>(bi.bi_pixWidth, 0)) * DOUBLE(std::max<PIX>(bi.bi_pixHeight, 0));
  return INDEX(std::ceil(std::sqrt(dTexels)));
}

// The depth view and projection are read from the globals, so both must be set before the call.
// Each matrix is walked from its first element, which relies on its elements lying contiguously in
// row order.
BOOL irnAreBakeMatricesFinite(const Matrix34f& mModelToLight) {
  auto AllFinite = [](const FLOAT* pf, INDEX ct) {
    for (INDEX i = 0; i < ct; i++) {
      if (!std::isfinite(pf[i])) return FALSE;
    }
    return TRUE;
  };
  return AllFinite(&drn_mDepthView.m00, 12) && AllFinite(&drn_mDepthProjection.m00, 16) &&
         AllFinite(&mModelToLight.m00, 12);
}

void irnBeginInversePass(CBakingInterface& bi, void (*pfnProgram)()) {
  // With view and model at identity, a UV pair is itself the position: u = 0.25 on a map 256
  // texels wide falls at column 64.
  _swr_mCurrentProjection = mthOrtho(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f);
  _swr_mCurrentView = Matrix34f::Identity();
  _swr_mCurrentModel = Matrix34f::Identity();
  _swr_fDepthNear = 0.0f;
  _swr_fDepthFar = 1.0f;
  // The bake programs read and write only the colour plane: no depth plane is given, so nothing
  // can address a depth plane smaller than the light map.
  swlCurrentCanvas(bi.bi_pulPixels, nullptr, bi.bi_pixWidth, bi.bi_pixHeight);
  swlCurrentDrawPort(0, 0, bi.bi_pixWidth, bi.bi_pixHeight);
  swlPixelProgram(pfnProgram);
  // The buffer's address and size are taken now, so the depth buffer must already be allocated and
  // rendered. The cast passes the FLOAT bits as 32-bit words without converting them.
  swlBindTexture(0, reinterpret_cast<ULONG*>(drn_pfDepthBuffer), drn_pixDepthBufferWidth, drn_pixDepthBufferHeight);
}

void irnRenderModelInUVSpace(CModelInstance* pmi, const Matrix34f& mModel, IDENT idUVMap) {
  if (irn_pshInverseShaderSWR.Get() == nullptr || irn_psaInverseShaderArgs == nullptr || pmi == nullptr) return;
  // Charts may be mirrored in UV space, so winding there does not tell front from back, and
  // culling would leave texels unbaked.
  _swr_eCullFace = GFX_NONE;
  irn_psaInverseShaderArgs->sp_idUVMap.value = idUVMap;
  // The name must be in the block before the model is rendered, because each draw looks up its UV
  // channel from it.
  shaForceShader(irn_pshInverseShaderSWR.Get(), irn_psaInverseShaderArgs);
  mdlRenderModel(pmi, mModel, 0.0f, FALSE);
  irn_psaInverseShaderArgs->sp_idUVMap.value = _st_idInvalid;
  // Without this, later model rendering would still go through the inverse shader. The forced
  // shader and the culling return to fixed defaults, not to what the caller had set.
  shaForceShader(nullptr, nullptr);
  _swr_eCullFace = GFX_BACK;
}

void irnDrawInversePass(CBakingInterface& bi, const Matrix34f& mModelToLight) {
  // A light map without pixels skips the draw but still gets the unbinding below.
  if (bi.bi_pulPixels != nullptr && bi.bi_pixWidth > 0 && bi.bi_pixHeight > 0) {
    irnRenderModelInUVSpace(bi.bi_pmiModel, mModelToLight, bi.bi_idUVMap);
  }
  // The canvas and both texture units point at memory owned by the bake, so they are detached
  // before that memory can be resized or released. Unit 1 is bound by the bake itself, not by
  // irnBeginInversePass.
  swlCurrentCanvas(nullptr, nullptr, 0, 0);
  swlBindTexture(0, nullptr, 0, 0);
  swlBindTexture(1, nullptr, 0, 0);
}

}  // namespace DrovaneEngine
