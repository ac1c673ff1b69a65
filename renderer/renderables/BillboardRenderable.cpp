// Billboards and sky cubes: their opaque object command, drawing through client-side arrays,
// ray tests, the cube's faces from a file-name pattern, and texture loading by name.
#include "renderer/renderables/BillboardRenderable.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "Core/Resource.h"
#include "Core/Stock.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/SimpleShaders.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/renderables/RenderableDraw.h"
#include "renderer/renderables/SceneRenderables.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {
// A little under the largest 32-bit float (about 3.4e38), so the distance stays finite and still
// lies beyond what a scene can reach.
constexpr FLOAT NEVER_CULLED = 3e38f;

// One opaque command, never culled by distance, measured to the box.
void AddOpaqueCommand(CRenderable* pre) {
  // A null answer leaves no command to key, and the renderable then simply adds nothing.
  CObjRenCmd* porc = pre->AddObjRenCmd(NEVER_CULLED, TRUE);
  if (porc != nullptr) porc->rc_ulKey = RCK_OPAQUE;
}
}  // namespace

Ptr<CTexture> renObtainTexture_t(const CString& strFileName) {
  // The stock answers only a resource of a texture class, or throws.
  return Ptr<CTexture>(
      static_cast<CTexture*>(resObtainResource_t(CTexture::md_pdtDataType, strFileName.c_str())));
}

// ---- CBillboardRenderable ----

Box3f CBillboardRenderable::GetBoundingBox() {
  // The box has no depth because it is also the quad that RenderObject draws and the target that
  // CheckRay tests. Sizes 4 and 2 give (-2, -1, 0) to (2, 1, 0).
  return Box3f{-re_fSizeX * 0.5f, -re_fSizeY * 0.5f, 0.0f, re_fSizeX * 0.5f, re_fSizeY * 0.5f, 0.0f};
}

void CBillboardRenderable::AddToRendering() { AddOpaqueCommand(this); }

void CBillboardRenderable::RenderObject(CObjRenCmd* porc) {
  renSetModelPlacement(porc->orc_qvPlacement);
  // Culling goes off so that the quad shows from behind too. It is graphics state that outlives
  // this call, hence the return to GFX_BACK after the draw.
  _gfxCullFace(GFX_NONE);
  const COLOR acol[4] = {re_colColor, re_colColor, re_colColor, re_colColor};
  gfuPutGradientTexturePart3f(re_ptxTexture.Get(), GetBoundingBox(), Box3f{0, 0, 0, 1, 1, 0}, acol);
  _gfxCullFace(GFX_BACK);
}

BOOL CBillboardRenderable::CheckRay() {
  // The ray is taken into the renderable's own axes, so the box needs no turning by the placement.
  return renAcceptRayHit(mthIntersectRayBox(renLocalRay(as_qvAbsPlacement), GetBoundingBox()));
}

// ---- CCubeRenderable ----

CCubeRenderable::~CCubeRenderable() {
  // This is also the order in which the members would go by themselves, the reverse of their
  // declaration. Written out, it stays the same if the fields are ever reordered.
  re_ptxC = nullptr;
  re_ptxF = nullptr;
  re_ptxE = nullptr;
  re_ptxS = nullptr;
  re_ptxW = nullptr;
  re_ptxN = nullptr;
}

Box3f CCubeRenderable::GetBoundingBox() {
  const FLOAT h = re_fSize * 0.5f;
  return Box3f{-h, -h, -h, h, h, h};
}

void CCubeRenderable::AddToRendering() { AddOpaqueCommand(this); }

void CCubeRenderable::RenderObject(CObjRenCmd* porc) {
  renSetModelPlacement(porc->orc_qvPlacement);
  _gfxEnableDepthBuffer();
  _gfxEnableDepthWrite();
  _gfxDisableBlend();
  _gfxDisableAlphaTest();
  const FLOAT h = re_fSize * 0.5f;
  // Height of the walls' lower edge and of the floor. With an edge of 10, a below-horizon of 1
  // gives -5 (the full cube) and 0 gives 0, walls that stop at the horizon.
  const FLOAT L = -h * re_fBelowHorizon;
  // Texture v at the walls' lower edge, with the horizon at v = 0.5: a below-horizon of 1 gives 1
  // (the whole image), 0 gives 0.5 (its upper half).
  FLOAT vb = (re_fBelowHorizon + 1.0f) * 0.5f;
  // Square wall textures put the horizon at their middle, wider ones at their lower edge.
  CTexture* ptxN = re_ptxN.Get();
  // With the horizon at the image's lower edge, a below-horizon of 0 gives v = 1 and the whole
  // image stands above it. A setting of 1 gives v = 2, where clamping repeats the last row. The
  // north texture alone decides this for all four walls.
  if (ptxN != nullptr && ptxN->GetHeight() < ptxN->GetWidth()) vb *= 2.0f;
  // Each row is one quad: top left, bottom left, bottom right, top right as seen from inside,
  // which turns its front inwards. The order of the rows must match aptx below.
  const Vector3f av[24] = {
      {-h, h, -h}, {-h, L, -h}, {h, L, -h}, {h, h, -h},   // north
      {h, h, h},   {h, L, h},   {-h, L, h}, {-h, h, h},   // south
      {-h, h, h},  {-h, L, h},  {-h, L, -h}, {-h, h, -h}, // west
      {h, h, -h},  {h, L, -h},  {h, L, h},  {h, h, h},    // east
      {-h, h, h},  {-h, h, -h}, {h, h, -h}, {h, h, h},    // ceiling
      {-h, L, -h}, {-h, L, h},  {h, L, h},  {h, L, -h},   // floor
  };
  Vector2f at[24];
  for (INDEX i = 0; i < 4; i++) {
    const Vector2f atWall[4] = {{0, 0}, {0, vb}, {1, vb}, {1, 0}};
    // The same corner of each wall gets the same coordinate: iFace 2 and i 1 fill at[9], the lower
    // left of the west wall, with {0, vb}.
    for (INDEX iFace = 0; iFace < 4; iFace++) at[iFace * 4 + i] = atWall[i];
  }
  const Vector2f atFlat[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (INDEX i = 0; i < 4; i++) {
    at[16 + i] = atFlat[i];
    at[20 + i] = atFlat[i];
  }
  // av and at are plain memory on the stack, so no vertex buffer may stay bound while their
  // addresses are given. The strides are three and two 4-byte floats.
  _gfxUnbindVertexBuffers();
  _gfxBindVertexArray(0, av, GFX_FLOAT3, SLONG(sizeof(av)), 12);
  _gfxBindVertexArray(2, at, GFX_FLOAT2, SLONG(sizeof(at)), 8);
  CTexture* aptx[6] = {re_ptxN.Get(), re_ptxS.Get(), re_ptxW.Get(), re_ptxE.Get(), re_ptxC.Get(), re_ptxF.Get()};
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    if (aptx[iFace] != nullptr) {
      gfuCurrentTexture(0, aptx[iFace], TBT_WHITE);
    } else {
      // No floor under a ceiling of its own.
      if (iFace == 5 && aptx[4] != nullptr) continue;
      // White times the constant colour makes a missing face a plain area of re_colModulate.
      _gfxBindTexture(0, gfx_hWhiteTexture);
    }
    // Clamping keeps filtering at a face's edge from mixing in the opposite edge, which would show
    // as seams along the cube.
    _gfxTextureWrapping(0, GFX_CLAMP, GFX_CLAMP, GFX_CLAMP);
    gfuUseSimpleShader(GFU_SHD_POS_TEX);
    // The default 0x00FFFFFF has a zero alpha byte; the OR makes it 0xFFFFFFFF.
    gfuConstantColor(re_colModulate | 0xFF000000u);
    // The last argument is the face's first vertex: face 4, the ceiling, starts at av[16].
    _gfxDrawVertices(GFX_QUADS, 1, 4 * iFace);
  }
}

BOOL CCubeRenderable::CheckRay() {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = re_fSize;
  const Box1f h = mthIntersectRayPrimitive(renLocalRay(as_qvAbsPlacement), pd);
  if (h.IsEmpty()) return FALSE;
  // The far wall: a ray from inside the cube hits it.
  return renAcceptRayHit(Box1f{h.x1, h.x1});
}

void CCubeRenderable::AutoSetTextures(CTexture* ptex) {
  // All faces are emptied first, so a null texture clears the cube and no face of an earlier set
  // stays among the new ones.
  re_ptxN = nullptr;
  re_ptxW = nullptr;
  re_ptxS = nullptr;
  re_ptxE = nullptr;
  re_ptxC = nullptr;
  re_ptxF = nullptr;
  if (ptex == nullptr) return;
  const CString strName = ptex->IsShared() ? ptex->GetFileName() : CString();
  CString astrFaces[6];
  txuMakeCubeFileNames(strName.c_str(), astrFaces);
  // The faces in the order east, west, ceiling, floor, north, south.
  struct Face {
    Ptr<CTexture>* pptx;
    INDEX iName;
  };
  // Pairs each field with its index in astrFaces, whose order differs from that of the fields.
  const Face aface[6] = {{&re_ptxN, 4}, {&re_ptxW, 1}, {&re_ptxS, 5}, {&re_ptxE, 0}, {&re_ptxC, 2}, {&re_ptxF, 3}};
  for (const Face& f : aface) {
    const CString& strFace = astrFaces[f.iName];
    // A missing file is passed over in silence here; only a file that exists and fails to load
    // reaches the error message.
    if (strFace.Length() == 0 || !filExists(strFace.c_str())) continue;
    // The try stands inside the loop so that one bad face does not keep the others from loading.
    try {
      *f.pptx = renObtainTexture_t(strFace);
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
      *f.pptx = nullptr;
    }
  }
}

// ---- Declarations ----

void mdDeclareBillboardRenderable() {
  if (mdIsDeclared(CBillboardRenderable::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CBillboardRenderable, "CBillboardRenderable", 1, "CRenderable", 0);
  MD_MEMBER(re_ptxTexture, "Ptr<CTexture>", "", "1", 0);
  MD_MEMBER(re_colColor, "COLOR", "", "2", 0);
  MD_MEMBER(re_fSizeX, "FLOAT", "", "3", 0);
  MD_MEMBER(re_fSizeY, "FLOAT", "", "4", 0);
  MD_END_CLASS();
}

void mdDeclareCubeRenderable() {
  // The guard covers the scene functions at the end as well: they are declared once, together with
  // the class.
  if (mdIsDeclared(CCubeRenderable::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CCubeRenderable, "CCubeRenderable", 3, "CRenderable", 0);
  MD_MEMBER(re_fSize, "FLOAT", "", "1", 0);
  MD_MEMBER(re_fBelowHorizon, "FLOAT", "", "2", 0);
  MD_MEMBER(re_colModulate, "COLOR", "", "3", 0);
  MD_MEMBER(re_ptxN, "Ptr<CTexture>", "", "10", 0);
  MD_MEMBER(re_ptxW, "Ptr<CTexture>", "", "11", 0);
  MD_MEMBER(re_ptxS, "Ptr<CTexture>", "", "12", 0);
  MD_MEMBER(re_ptxE, "Ptr<CTexture>", "", "13", 0);
  MD_MEMBER(re_ptxF, "Ptr<CTexture>", "", "14", 0);
  MD_MEMBER(re_ptxC, "Ptr<CTexture>", "", "15", 0);
  MD_END_CLASS();
  // Entity scripts give their entities sky cubes, visibility boxes and primitives through these.
  renDeclareSceneFunctions();
}

}  // namespace DrovaneEngine
