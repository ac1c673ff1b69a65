// Dynamic shadows of models. The screen-size test culls and fades small or distant shadows before
// any light or collision work; projected shadows draw only the receivers' collision triangles
// inside the shadow volume.
#include "models/ModelShadow.h"

#include <algorithm>
#include <cmath>

#include "Core/Containers.h"
#include "Core/Geometry.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "graphics/Color.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/GfxSlots.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "graphics/SimpleShaders.h"
#include "graphics/VertexBuffer.h"
#include "materials/Lights.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"
#include "materials/ShadingState.h"
#include "models/CollisionHooks.h"
#include "models/CollisionMesh.h"
#include "models/Mesh.h"
#include "models/ModelCollision.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelRender.h"
#include "models/ModelsDeclarationUnits.h"
#include "models/RenderMesh.h"
#include "models/RendererHooks.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Draws the dynamic shadow of a model while the precache of its draw is still filled. On-screen
// size and light colour are tested first, so faint shadows cost no collision work. Low quality
// casts one ray down and lays a textured quad on the hit; higher quality builds a light frame and
// a box, collects receivers and projects a texture onto their collision triangles. That texture is
// a fixed circle or a silhouette made by walking the precache again from the light. The service
// owns the programs and frees the canvas, and the scratch arrays are shared between calls.
BOOL shd_bShowPolys = FALSE;
BOOL shd_bShowLightbox = FALSE;
FLOAT shd_fClipOffset = 0.1f;

// c1 to c4 hold the combined model, view and projection matrix and c5 to c8 the texture matrix,
// both set in DrawReceiver. After the divide, x and y go from -1..1 to 0..1 with y turned over,
// while z of -1 becomes 1 and z of 1 becomes 0. The dot product with -c7 compares the normal with
// the light direction: a negative result zeroes oT1, so faces turned away get no shadow.
const char* const mdl_strShadowVertexProgram =
    "QZvs.1.1 \n"
    "def   c0,  0.5, -0.5, 1.0, 0.0 \n"
    "m4x4  r1, v0, c1 \n"
    "mov  oPos, r1 \n"
    "mov  oFog, r1.x \n"
    "m4x4  r0, v0, c5 \n"
    "rcp   r1.w, r0.w \n"
    "mul   r0, r0, r1.w \n"
    "mad   r0.xyz, r0, c0.xyy, c0.xxx \n"
    "mov  oT0.xy, r0 \n"
    "dp3   r1.z, v1, -c7 \n"
    "sge   r1.z, r1.z, c0.w \n"
    "mul  oT1, r0.z, r1.z \n";

// Subtracts c0.a from the depth value and drops the shadow when the rest is above about 0.5; the
// lines marked PP1 and PP2 make this cut in two ways. With c0.a at 0.39, a value of 0.95 leaves
// 0.56 and is dropped, while 0.6 leaves 0.21 and stays. What stays is texture times depth value
// times colour, so the shadow weakens away from the light end.
const char* const mdl_strShadowPixelProgram =
    "QZps.1.1 \n"
    "PP1: def   c1, 1, 1, 1, 0 \n"
    "PP2: def   c1, 1, 1, 0.4999, 0 \n"
    "tex       t0 \n"
    "texcoord  t1 \n"
    "sub        r0.a,   t1.b, c0.a \n"
    "PP1: cnd   r0.rgb, r0.a, c1.a, c1 \n"
    "PP2: sub   r0.a,   r0.a, c1.b \n"
    "PP2: cmp   r0.rgb, r0.a, c1.a, c1.r \n"
    "mul     t0.rgb, t0, t1 \n"
    "mul     r0.rgb, r0, c0 \n"
    "mul_sat r0.rgb, r0, t0 \n"
    "+mov    r0.a, c1.a \n";

// For both handles 0 means no program, and ProjectShadowImage then draws nothing.
SLONG mdl_hShadowVertexProgram = 0;
SLONG mdl_hShadowPixelProgram = 0;

namespace {

// Receivers of the current shadow and the scratch arrays, kept between shadows.
CStaticStackArray<CShadowReceiver> _asrReceivers;
CStaticStackArray<INDEX> _aiTriangles;
CStaticStackArray<UWORD> _auwIndices;
CStaticStackArray<Vector3f> _avVertices;  // position, then normal, per triangle corner

IDENT ShadowCategory() {
  static const IDENT id = strConvertStringToID("shadow");
  return id;
}
IDENT SolidCategory() {
  static const IDENT id = strConvertStringToID("solid");
  return id;
}

// A unit square in the xz plane around the origin; RenderSpotShadow scales it and turns its y axis
// to the surface normal.
const Vector3f _avSpotQuad[4] = {{-0.5f, 0.0f, -0.5f}, {-0.5f, 0.0f, 0.5f}, {0.5f, 0.0f, 0.5f}, {0.5f, 0.0f, -0.5f}};
const Vector2f _avSpotUV[4] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

// Starts from the defaults of the settings type, which stand when no hook is installed.
CModelShadowSettings ShadowSettings() {
  CModelShadowSettings mss;
  if (mdl_mrhRenderer.mrh_pfnShadowSettings != nullptr) mdl_mrhRenderer.mrh_pfnShadowSettings(mss);
  return mss;
}

// ModelRender.cpp has its own copy of this function; the two have to stay in step.
void SetModelMatrix(const Matrix34f& m) {
  _gfx_mCurrentModel = m;
  _gfx_vCurrentModelPos = m.GetTranslation();
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

// The added bottom row of 0, 0, 0, 1 keeps w at 1 for points, so the result can be multiplied by a
// projection.
Matrix44f To44(const Matrix34f& m) {
  return {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13, m.m20, m.m21, m.m22, m.m23, 0, 0, 0, 1};
}

Matrix44f Multiply(const Matrix44f& a, const Matrix34f& b) { return a * To44(b); }

FLOAT Diagonal(const Box3f& box) { return Length(Vector3f{box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0}); }

// Takes bits 16 to 23, so 0x00804020 gives 0x80.
UBYTE Byte2(COLOR col) { return UBYTE((col >> 16) & 0xFF); }

// The spot laid on the first surface below the model (quality 1).
void RenderSpotShadow(const Matrix34f& mPlacement, const Box3f& box, COLOR col) {
  const FLOAT fHeight = box.y1 - box.y0;
  const Vector3f vCentre = {(box.x0 + box.x1) * 0.5f, (box.y0 + box.y1) * 0.5f, (box.z0 + box.z1) * 0.5f};
  // The ray starts half the box height above the centre, the top of an upright box, and reaches
  // four heights down. mdlSpotShadowIntensity falls to 0 at that same distance, so the spot fades
  // out before the ray ends.
  const Vector3f vOrigin = mPlacement * vCentre + Vector3f{0.0f, fHeight * 0.5f, 0.0f};
  if (mdl_mchCollision.mch_pfnShadowRay == nullptr) return;
  CEntity* penAvatar = mdl_mrhRenderer.mrh_pfnCurrentEntity != nullptr ? mdl_mrhRenderer.mrh_pfnCurrentEntity() : nullptr;
  FLOAT fHit = 0.0f;
  Vector3f vNormal = {0.0f, 1.0f, 0.0f};
  if (!mdl_mchCollision.mch_pfnShadowRay(vOrigin, {0.0f, -1.0f, 0.0f}, 4.0f * fHeight, penAvatar, ShadowCategory(),
                                         fHit, vNormal)) {
    return;
  }
  const COLOR colSpot = colLerpL(0, col, mdlSpotShadowIntensity(fHit, fHeight, vNormal.y));
  if (Byte2(colSpot) < 2) return;

  // Goes down to the hit and 0.01 back up, which keeps the quad just clear of the surface.
  const Vector3f vPoint = vOrigin + Vector3f{0.0f, 0.01f - fHit, 0.0f};
  // The mean of the two horizontal extents: a box 2 by 4 gives a spot 3 across.
  const FLOAT fSize = ((box.x1 - box.x0) + (box.z1 - box.z0)) * 0.5f;
  Matrix33f m = mthYAxisToMatrix33f(vNormal);
  m.m00 *= fSize, m.m01 *= fSize, m.m02 *= fSize;
  m.m10 *= fSize, m.m11 *= fSize, m.m12 *= fSize;
  m.m20 *= fSize, m.m21 *= fSize, m.m22 *= fSize;
  SetModelMatrix(Matrix34f::Make(m, vPoint));

  _gfxBindTexture(0, gfx_hCircleTexture);
  _gfxTextureWrapping(0, GFX_CLAMP, GFX_CLAMP, GFX_CLAMP);
  _gfxTextureFiltering(0, GFX_BILINEAR, 1, 0.0f);
  gfuBlendType(GFU_BT_INVMULTIPLY);
  _gfxEnableDepthBuffer();
  _gfxDisableDepthWrite();
  _gfxDisableAlphaTest();
  // The negative offset pulls the quad forward in depth, so it does not flicker against the
  // surface it lies on. It is set back to 0 after the draw, or later drawing would be shifted too.
  _gfxPolygonOffset(-2.0f, -1.0f);
  // Under the inverse multiply blend a source of 0 leaves the picture unchanged, so fog of colour
  // 0 fades the shadow out.
  _gfxFogColor(0);
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS_TEX);
  gfuConstantColor(colSpot & 0x00FFFFFFu);
  _gfxBindVertexArray(0, _avSpotQuad, GFX_FLOAT3, 48, 12);
  _gfxBindVertexArray(2, _avSpotUV, GFX_FLOAT2, 32, 8);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxPolygonOffset(0.0f, 0.0f);
}

// The collision mesh a receiver's shadow is drawn on, or null when its data cannot be used.
CCollisionMesh* ReceiverMesh(CModelInstance* pmi, CMesh*& pmsh) {
  if (pmi == nullptr) return nullptr;
  CModelConfiguration* pmc = mdlModelInstanceGetConfiguration(pmi);
  if (pmc == nullptr || pmc->mc_amshMeshes.Count() == 0) return nullptr;
  // The first mesh of the configuration stands for the whole receiver. It is handed back as well,
  // because DrawReceiver reaches shared rendering geometry through it.
  pmsh = pmc->mc_amshMeshes[0].mshi_spMesh.Get();
  if (pmsh == nullptr) return nullptr;
  CCollisionMesh* pcm = pmsh->msh_pcmCollision;
  if (pcm == nullptr || pcm->cm_aNodes.Count() == 0 || pcm->cm_aubSurfaceIndices.Count() == 0) return nullptr;
  // Shadows take 16-bit triangles only.
  if (pcm->cm_aulIndices.Count() != 0 || pcm->cm_auwIndices.Count() < pcm->cm_aubSurfaceIndices.Count() * 3) {
    return nullptr;
  }
  if (pcm->cm_bUseRenderingGeometry) {
    if (pcm->cm_ctVertices < 0 || pcm->cm_ubVtxBufferIndex == 255) return nullptr;
    CRenderMesh* prm = pmsh->msh_prmRender;
    if (prm == nullptr || pcm->cm_ubVtxBufferIndex >= prm->rm_avbVertexBuffers.Count()) return nullptr;
    if (prm->rm_avbVertexBuffers[pcm->cm_ubVtxBufferIndex].vbh_vb.Get() == nullptr) return nullptr;
  } else {
    // DrawReceiver reads these positions on the CPU, where an index past the end would read
    // outside the array. One such index rules out the whole mesh.
    for (INDEX i = 0; i < pcm->cm_auwIndices.Count(); i++) {
      if (pcm->cm_auwIndices[i] >= pcm->cm_avPositions.Count()) return nullptr;
    }
  }
  return pcm;
}

void DrawReceiver(const CShadowReceiver& sr, const Box3f& box, const Matrix34f& mLight, const Matrix44f& mProjection) {
  CMesh* pmsh = nullptr;
  CCollisionMesh* pcm = ReceiverMesh(sr.sr_pmi, pmsh);
  if (pcm == nullptr) return;
  const Vector3f vStretch = mdlModelInstanceGetStretch(sr.sr_pmi);
  Matrix34f mR = mthQuatVectToMatrix(sr.sr_qvPlacement);
  // The stretch scales the columns, so it acts on a vertex before the rotation and the placement.
  mR.m00 *= vStretch.x, mR.m10 *= vStretch.x, mR.m20 *= vStretch.x;
  mR.m01 *= vStretch.y, mR.m11 *= vStretch.y, mR.m21 *= vStretch.y;
  mR.m02 *= vStretch.z, mR.m12 *= vStretch.z, mR.m22 *= vStretch.z;
  _aiTriangles.PopAll();
  // Moves the shadow box from light space to the receiver's model space, where the collision
  // triangles are. The result is again an axis-aligned box, so it can take in triangles beside the
  // volume; their texture coordinates fall outside the image and read its border.
  GetCollisionTriangles(pcm, FALSE, mthTransformBoxM34f(mthInvertM34f(mR) * mLight, box), _aiTriangles);
  const INDEX ctTriangles = _aiTriangles.Count();
  // The mark shares its byte with the surface index. It is taken off the collected triangles at
  // once, before a return or a later query of this mesh can meet it.
  for (INDEX i = 0; i < ctTriangles; i++) pcm->cm_aubSurfaceIndices[_aiTriangles[i]] &= UBYTE(~CM_TRIANGLE_MARK);
  if (ctTriangles == 0) return;

  SetModelMatrix(mR);
  gfxBindMatrix(GFX_MODELVIEWPROJ, 1);
  // Takes a receiver vertex into the light's frame and through its projection. The four registers
  // from 5 on are the ones the vertex program reads as c5 to c8.
  const Matrix44f mTexture = Multiply(mProjection, mthInvertM34f(mLight) * mR);
  _gfxVertexProgramConstants(5, 4, &mTexture.m00);

  if (pcm->cm_bUseRenderingGeometry) {
    // With shared geometry only indices are copied out; positions and normals come straight from
    // the render mesh's vertex buffer at their two offsets.
    _auwIndices.PopAll();
    for (INDEX i = 0; i < ctTriangles; i++) {
      const INDEX iTriangle = _aiTriangles[i];
      for (INDEX j = 0; j < 3; j++) _auwIndices.Push() = pcm->cm_auwIndices[iTriangle * 3 + j];
    }
    CVertexBuffer* pvb = pmsh->msh_prmRender->rm_avbVertexBuffers[pcm->cm_ubVtxBufferIndex].vbh_vb.Get();
    const SLONG slBytes = SLONG(pcm->cm_ctVertices) * 12;
    _gfxBindVertexBuffer(0, pvb->GetHandle(), GFX_FLOAT3, SLONG(pcm->cm_ulPositionsOffset), slBytes, 12);
    _gfxBindVertexBuffer(1, pvb->GetHandle(), GFX_FLOAT3, SLONG(pcm->cm_ulNormalsOffset), slBytes, 12);
    _gfxIndexArray(&_auwIndices[0], _auwIndices.Count(), GFX_UWORD);
    _gfxDrawIndices(GFX_TRIANGLES, ctTriangles, SLONG(pcm->cm_ctVertices), 0);
    return;
  }
  _avVertices.PopAll();
  for (INDEX i = 0; i < ctTriangles; i++) {
    const INDEX iTriangle = _aiTriangles[i];
    const Vector3f& v0 = pcm->cm_avPositions[pcm->cm_auwIndices[iTriangle * 3 + 0]];
    const Vector3f& v1 = pcm->cm_avPositions[pcm->cm_auwIndices[iTriangle * 3 + 1]];
    const Vector3f& v2 = pcm->cm_avPositions[pcm->cm_auwIndices[iTriangle * 3 + 2]];
    // Left unnormalised, since the vertex program uses only the sign of its dot product.
    const Vector3f vNormal = Cross(v1 - v0, v2 - v0);
    for (const Vector3f* pv : {&v0, &v1, &v2}) {
      _avVertices.Push() = *pv;
      _avVertices.Push() = vNormal;
    }
  }
  // Positions and normals alternate with a stride of 24 bytes. The normals start one vector in, so
  // their range is 12 bytes shorter: 2 triangles give 12 vectors, 144 bytes for the positions and
  // 132 for the normals.
  const SLONG slBytes = SLONG(_avVertices.Count()) * SLONG(sizeof(Vector3f));
  _gfxBindVertexArray(0, &_avVertices[0], GFX_FLOAT3, slBytes, 24);
  _gfxBindVertexArray(1, &_avVertices[1], GFX_FLOAT3, slBytes - 12, 24);
  _gfxDrawVertices(GFX_TRIANGLES, ctTriangles, 0);
}

// The silhouette's canvas, made on first use and again when the size setting changes.
CTextureCanvas* _ptcShadowCanvas = nullptr;
// The size the canvas was made with, 0 while there is none.
INDEX _pixShadowCanvas = 0;

void DeleteShadowCanvas() {
  if (_ptcShadowCanvas != nullptr) gfxDeleteCanvas(_ptcShadowCanvas);
  _ptcShadowCanvas = nullptr;
  _pixShadowCanvas = 0;
}

// A size of 2 or less creates nothing, as CreateShadowImage gives up one pixel on each side. A
// failed creation also returns null and is tried again by the next shadow.
CTextureCanvas* ShadowCanvas(INDEX pixSize) {
  if (_ptcShadowCanvas != nullptr && _pixShadowCanvas != pixSize) DeleteShadowCanvas();
  if (_ptcShadowCanvas == nullptr && pixSize > 2) {
    // No depth buffer: the silhouette is one colour on another.
    _ptcShadowCanvas = gfxCreateTextureCanvas(pixSize, pixSize, 0, GFX_RGB5, GfxColorFormat(0));
    if (_ptcShadowCanvas != nullptr) _pixShadowCanvas = pixSize;
  }
  if (_ptcShadowCanvas != nullptr && _ptcShadowCanvas->cv_pdpDrawPort == nullptr) DeleteShadowCanvas();
  return _ptcShadowCanvas;
}

// The precached models drawn black on white from the light, into the canvas.
void CreateShadowImage(CTextureCanvas* ptc, INDEX pixSize, const Matrix34f& mLight, const Matrix44f& mProjection) {
  CProfileSample ps("CreateShadowImage");
  const Matrix44f mProjectionSaved = _gfx_mCurrentProjection;
  {
    // The draw port stack keeps and gives back the view, model and projection of the caller.
    CCurrentDrawPort cdp(ptc->cv_pdpDrawPort, FALSE);
    _gfxClear(GFX_COLOR_BUFFER, 0, 1.0f, 0);
    // A one-pixel border stays clear, so the projection's border reads no shadow.
    if ((gfx_ulFlags & 0x20) == 0) _gfxScissor(1, 1, SLONG(pixSize) - 2, SLONG(pixSize) - 2);
    _gfx_mCurrentProjection = mProjection;
    _gfxProjectionMatrix(mProjection);
    // The view is the inverse of the light's frame, so the models are seen from the light. The
    // cache bits are cleared once projection, view and position are in place.
    const Matrix34f mView = mthInvertM34f(mLight);
    _gfx_mCurrentView = mView;
    _gfx_vCurrentViewPos = mLight.GetTranslation();
    _gfx_ulCachedMatrices &= ~0x7u;
    CModelPassState mps;
    // Skinned models are posed rigidly by their first bone.
    mdl_ctWeightsLimit = 1;
    // Positions, weights and bone indices (0x02, 0x08 and 0x10): a flat silhouette needs no
    // normals, tangents or texture coordinates.
    mdl_ulStreamMask = 0x1Au;
    CDefaultShaderArgs* pdsa = shaNewObject<CDefaultShaderArgs>();
    pdsa->dsa_savcWire.value = 0x00000000u;
    // The fill covers a canvas cleared to 0, so covered texels carry the shadow and the others
    // leave the receivers as they are.
    pdsa->dsa_savcFill.value = 0xFFFFFFFFu;
    struct CForceScope {
      CDefaultShaderArgs* fs_pdsa;
      // Runs before the two outer scopes close, so the forced shader is gone by the time pass
      // state and draw port are given back.
      ~CForceScope() {
        shaForceShader(nullptr, nullptr);
        shaDeleteObject(fs_pdsa);
      }
    } fsScope{pdsa};
    shaForceShader(sha_pshDefaultShader.Get(), pdsa);
    RenderModelEntries();
    if ((gfx_ulFlags & 0x20) == 0) _gfxScissor(0, 0, -1, -1);
  }
  _gfx_mCurrentProjection = mProjectionSaved;
}

// Projects the shadow image onto the receivers.
void ProjectShadowImage(INDEX iQuality, INDEX pixSize, const Box3f& box, const Matrix34f& mLight,
                        const Matrix44f& mProjection, COLOR col) {
  // A back-end without the shadow programs draws no projected shadow.
  if (mdl_hShadowVertexProgram == 0 || mdl_hShadowPixelProgram == 0) return;
  // Quality 2 keeps the circle, and from 3 up the canvas takes its place. With shd_bShowPolys the
  // image is not made, since the gray texture is bound instead.
  SLONG hShadowTexture = gfx_hCircleTexture;
  if (iQuality >= 3) {
    CTextureCanvas* ptc = ShadowCanvas(pixSize);
    if (ptc == nullptr) return;
    hShadowTexture = ptc->tc_hTexture;
    if (!shd_bShowPolys) CreateShadowImage(ptc, pixSize, mLight, mProjection);
  }
  CProfileSample ps("ProjectShadowImage");
  // Render state is set after the image is made, because that pass draws models and would change
  // it.
  _gfxEnableDepthBuffer();
  _gfxDisableDepthWrite();
  _gfxDisableAlphaTest();
  _gfxPolygonOffset(-2.0f, -1.0f);
  if (shd_bShowPolys) {
    _gfxBindTexture(0, gfx_hGrayTexture);
    _gfxTextureWrapping(0, GFX_REPEAT, GFX_REPEAT, GFX_REPEAT);
    gfuBlendType(GFU_BT_MULTIPLY);
  } else {
    _gfxBindTexture(0, hShadowTexture);
    // With a border of colour 0, coordinates outside 0..1 read no shadow, where clamping would
    // smear the edge texels across the receiver.
    _gfxTextureWrapping(0, GFX_BORDER, GFX_BORDER, GFX_BORDER);
    _gfxTextureFiltering(0, GFX_BILINEAR, 1, 0.0f);
    _gfxTextureBorderColor(0, 0);
    gfuBlendType(GFU_BT_INVMULTIPLY);
  }
  _gfxBindVertexProgram(mdl_hShadowVertexProgram);
  _gfxBindPixelProgram(mdl_hShadowPixelProgram);
  // The colour goes to c0.rgb as 0..1 and the clip limit to c0.a, by default 0.49 - 0.1 = 0.39.
  const FLOAT afColour[4] = {FLOAT((col >> 16) & 0xFF) / 255.0f, FLOAT((col >> 8) & 0xFF) / 255.0f,
                             FLOAT(col & 0xFF) / 255.0f, 0.49f - shd_fClipOffset};
  _gfxPixelProgramConstants(0, 1, afColour);
  _gfxFogColor(0);
  for (INDEX i = 0; i < _asrReceivers.Count(); i++) DrawReceiver(_asrReceivers[i], box, mLight, mProjection);
  _gfxPolygonOffset(0.0f, 0.0f);
}

void StartModelShadowService() {
  mdl_hShadowVertexProgram = _gfxCreateProgram(mdl_strShadowVertexProgram, TRUE);
  mdl_hShadowPixelProgram = _gfxCreateProgram(mdl_strShadowPixelProgram, FALSE);
}

void StopModelShadowService() {
  DeleteShadowCanvas();
  if (mdl_hShadowVertexProgram != 0) gfxDeleteVertexProgram(mdl_hShadowVertexProgram);
  if (mdl_hShadowPixelProgram != 0) gfxDeletePixelProgram(mdl_hShadowPixelProgram);
  // Zeroed after deletion, so that ProjectShadowImage finds no program and a second stop deletes
  // nothing.
  mdl_hShadowVertexProgram = 0;
  mdl_hShadowPixelProgram = 0;
}

}  // namespace

CService _svc_ModelShadow("ModelShadow", "GFX", 2, &StartModelShadowService, &StopModelShadowService, SST_AUTOMATIC,
                          100);

// Rises from 0 over the first 0.75 box heights, then falls to reach 0 at 4 heights. For a height
// of 2, a drop of 0.75 gives 0.75 / 1.5 = 0.5 and a drop of 4 gives 1 - 4 / 8 = 0.5, both 128 on
// level ground. The normal's y scales the result, so slopes get a lighter spot.
SLONG mdlSpotShadowIntensity(FLOAT fDrop, FLOAT fBoxHeight, FLOAT fNormalY) {
  const FLOAT fFadeIn = 0.75f * fBoxHeight;
  FLOAT f = fDrop < fFadeIn ? fDrop / fFadeIn : 1.0f - fDrop / (4.0f * fBoxHeight);
  f *= fNormalY;
  // A ceiling (normal down) or a flat box gives no negative or undefined intensity.
  if (!(f > 0.0f)) return 0;
  return std::min(SLONG(std::lround(f * 255.0f)), SLONG(255));
}

Vector3f mdlShadowDirection(INDEX iQuality, const Vector3f& vLight, const Matrix34f& mLighting, FLOAT fSlanting) {
  if (iQuality <= 2) return {0.0f, 1.0f, 0.0f};
  const Vector3f v = mLighting.GetRotation() * vLight;
  const FLOAT g = vLight.y < 0.0f ? -1.0f : 1.0f;
  // Blends from straight vertical at a slanting of 0 to the rotated light at 1. For v = (0.6, 0.8,
  // 0), g = 1 and 0.5 this is (0.3, 0.9, 0), about (0.316, 0.949, 0) once normalised. A zero
  // length takes the capped factor instead of dividing by zero.
  const Vector3f vDir = {v.x * fSlanting, g + (v.y - g) * fSlanting, v.z * fSlanting};
  const FLOAT fLength = Length(vDir);
  return vDir * std::min(fLength > 0.0f ? 1.0f / fLength : 3.0e38f, 3.0e38f);
}

void RenderModelShadow(CModelInstance* pmi, const Matrix34f& mLighting, FLOAT fDistance) {
  CProfileSample ps("RenderModelShadow()");
  // The offset is a setting, so it is limited anew for each shadow. The clamp lets a NaN through,
  // as both of its comparisons are false, hence the second test.
  shd_fClipOffset = std::clamp(shd_fClipOffset, 0.0f, 1.0f);
  if (!(shd_fClipOffset >= 0.0f)) shd_fClipOffset = 0.0f;  // not a number
  if (pmi == nullptr) return;
  const CModelShadowSettings mss = ShadowSettings();
  const Vector3f vStretch = mdlModelInstanceGetStretch(pmi);
  const FLOAT fStretch = std::max(std::fabs(vStretch.x), std::max(std::fabs(vStretch.y), std::fabs(vStretch.z)));
  // A collapsed model casts nothing (and would divide by zero).
  if (!(fStretch > 0.0f)) return;
  // A larger stretch counts as being nearer: distance 100 at stretch 2 and bias 1 is measured at
  // 50.
  const FLOAT d = fDistance / fStretch * mss.mss_fLODBias;
  const Box3f box = mdlModelInstanceGetBoundingBox(pmi);
  if (box.IsEmpty()) return;
  const FLOAT fDiagonal = Diagonal(box);

  // Half the on-screen width of the box's diagonal at the distance.
  const Matrix44f& mP = _gfx_mCurrentProjection;
  const Vector4f v0 = mP * Vector4f{-fDiagonal * 0.5f, 0.0f, -d, 1.0f};
  const Vector4f v1 = mP * Vector4f{fDiagonal * 0.5f, 0.0f, -d, 1.0f};
  const FLOAT fSize = std::fabs(v1.x / v1.w - v0.x / v0.w) * 0.5f;
  // The comparison is negated so that a NaN size is culled too.
  if (!(fSize >= mss.mss_fCullSize)) return;
  FLOAT fFade = 1.0f;
  // Runs from 0 at the cull size to 1 at the fade size: limits 0.25 and 0.75 with a size of 0.5
  // give 0.5, a weight of 128 below. With equal limits this branch is not reached, so it does not
  // divide by zero.
  if (fSize < mss.mss_fFadeSize) fFade = (fSize - mss.mss_fCullSize) / (mss.mss_fFadeSize - mss.mss_fCullSize);

  shaApproximateLights();
  Vector3f vLight = {0.0f, 1.0f, 0.0f};
  const COLOR colLight = shaGetAverageLight(vLight);
  COLOR col = colLerpL(0, colLight, SLONG(std::lround(std::clamp(fFade, 0.0f, 1.0f) * 255.0f)));
  // A colour this close to black would not show, so the call ends before the collision queries.
  if (Byte2(colGray(col)) < 2) return;

  const INDEX iQuality = mdlGetDynamicShadowQuality();
  // The spot finds its surface with one ray, so it needs neither the light frame nor the
  // receivers.
  if (iQuality < 2) {
    RenderSpotShadow(mLighting, box, col);
    return;
  }
  if (iQuality == 2) col = colMulX2(col, 0xFFFFFFu);
  const Vector3f vDirection = mdlShadowDirection(iQuality, vLight, mLighting, mss.mss_fSlanting);

  // The light's frame: its z axis along the direction, at the model.
  Matrix34f mLight = Matrix34f::Make(mthZAxisToMatrix33f(vDirection), mLighting.GetTranslation());
  Box3f boxLight = mthTransformBoxM34f(mthInvertM34f(mLight) * mLighting, box);
  // Lengthens the box away from the light by its own diagonal, which sets how far the shadow
  // reaches. A box of 2 by 2 by 1 has a diagonal of 3, so z from -0.5 to 0.5 becomes -3.5 to 0.5,
  // and boxShadow runs from -4 to 0.
  boxLight.z0 -= Diagonal(boxLight);
  // The light origin at the top centre of the box, which is re-expressed around it.
  const Vector3f vOrigin = {(boxLight.x0 + boxLight.x1) * 0.5f, (boxLight.y0 + boxLight.y1) * 0.5f, boxLight.z1};
  // The new origin is worked out with the old frame, as the arguments are evaluated before the
  // assignment.
  mLight = Matrix34f::Make(mLight.GetRotation(), mLight * vOrigin);
  const FLOAT fHalfX = (boxLight.x1 - boxLight.x0) * 0.5f;
  const FLOAT fHalfY = (boxLight.y1 - boxLight.y0) * 0.5f;
  const Box3f boxShadow = {-fHalfX, -fHalfY, boxLight.z0 - boxLight.z1, fHalfX, fHalfY, 0.0f};

  if (shd_bShowLightbox) {
    _gfxEnableDepthBuffer();
    _gfxDisableDepthWrite();
    _gfxDisableAlphaTest();
    gfuBlendType(GFU_BT_TRANSLUCENT);
    SetModelMatrix(mLight);
    gfuDrawBox(boxShadow, 0x55FFFF00u, 0xAAFF0000u);
    gfuDrawPoint3f({0.0f, 0.0f, 0.0f}, 0xFFFF0000u, 8.0f);
  }

  _asrReceivers.PopAll();
  {
    CProfileSample psFind("FindShadowHulls");
    if (mdl_mchCollision.mch_pfnShadowReceivers != nullptr) {
      // The query gets the world box around the slanted volume, so it can return models that the
      // volume itself misses; DrawReceiver returns early when it collects no triangles.
      mdl_mchCollision.mch_pfnShadowReceivers(mthTransformBoxM34f(mLight, boxShadow), SolidCategory(), _asrReceivers);
    }
    prfAddCounter(FLOAT(_asrReceivers.Count()), "FindShadowHulls", 1);
  }
  if (_asrReceivers.Count() == 0) return;

  // Widens the projection by one part in the image size, leaving a margin beside the silhouette:
  // at 128 pixels a half width of 2 becomes 2.015625. The lower limit of 1 keeps a size of 0 from
  // dividing by zero.
  const FLOAT k = 1.0f + 1.0f / FLOAT(std::max(mss.mss_pixShadowSize, INDEX(1)));
  const Matrix44f mProjection =
      mthOrtho(k * boxShadow.x0, k * boxShadow.x1, k * boxShadow.y1, k * boxShadow.y0, 0.0f, -boxShadow.z0);
  // mdlRenderModel has already toggled the winding for a mirrored instance. Toggling again puts it
  // back for the receivers, which do not share that mirroring, and the second toggle returns the
  // caller's state.
  const BOOL bFlip = vStretch.x * vStretch.y * vStretch.z < 0.0f;
  if (bFlip) _gfxFrontFace(GFX_FLIP);
  ProjectShadowImage(iQuality, mss.mss_pixShadowSize, boxShadow, mLight, mProjection, col & 0x00FFFFFFu);
  if (bFlip) _gfxFrontFace(GFX_FLIP);
  // Emptied so that no instance pointers are kept past this draw.
  _asrReceivers.PopAll();
}

void mdDeclareShadowSettings() {
  // Finding the clip offset means the settings are already declared, so a repeated call adds
  // nothing. The service is looked up by itself, as it may be declared without them.
  if (mdFindDataByName("shd_fClipOffset") != nullptr) return;
  MD_SETTING(shd_bShowPolys, "BOOL", 0x2, "");
  MD_SETTING(shd_bShowLightbox, "BOOL", 0x2, "");
  MD_SETTING(shd_fClipOffset, "FLOAT", 0x6, "");
  if (mdFindDataByName("_svc_ModelShadow") == nullptr) MD_SERVICE(_svc_ModelShadow);
}

}  // namespace DrovaneEngine
