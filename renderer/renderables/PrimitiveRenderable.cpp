// Primitive renderables, their editor twin and the pie slice: collection into the opaque or the
// translucent pass, drawing through the shape kit and ray tests against the shape.
#include "renderer/renderables/PrimitiveRenderable.h"

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/domain/RenderState.h"
#include "renderer/renderables/RenderableDraw.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {
// Close to the largest finite float (about 3.4e38), so it passes as an ordinary cull distance that
// no scene distance reaches.
constexpr FLOAT NEVER_CULLED = 3e38f;
constexpr FLOAT DEG_TO_RAD = 0.017453292f;

// Depth test on, alpha test off; opaque colours write depth, others blend over the scene.
void SetDrawStates(COLOR col) {
  _gfxEnableDepthBuffer();
  _gfxDisableAlphaTest();
  // Both branches set depth write as well as blending, so a draw never inherits either state from
  // the one before it.
  if (renIsOpaqueColor(col)) {
    _gfxEnableDepthWrite();
    _gfxDisableBlend();
  } else {
    // A translucent surface is still hidden by nearer opaque ones, but leaves no depth of its own
    // that would cut out surfaces drawn behind it later.
    _gfxDisableDepthWrite();
    _gfxEnableBlend();
    _gfxBlendFunc(GFX_SRC_ALPHA, GFX_INV_SRC_ALPHA);
  }
}

BOOL EditorModelsShown() { return (ren_rs.rs_ulFlags & RSF_EDITORMODELS) != 0; }
}  // namespace

// ---- CPrimitiveRenderable ----

Box3f CPrimitiveRenderable::GetBoundingBox() { return re_pdPrimitive.GetBoundingBox(); }

// Shared by the primitives and the pie slice, which pass their own colour in, so the pass follows
// the colour that is really drawn.
void CPrimitiveRenderable::AddForColor(COLOR col) {
  CObjRenCmd* porc = AddObjRenCmd(NEVER_CULLED, TRUE);
  if (porc == nullptr) return;
  if (renIsOpaqueColor(col)) {
    porc->rc_ulKey = RCK_OPAQUE;
  } else {
    porc->rc_ulKey = RCK_TRANSLUCENT;
    // Negation reverses the order within the pass: distances 5 and 20 become -5 and -20, so an
    // ascending sort puts the farther one first, as blending needs.
    porc->rc_fDistance = -porc->rc_fDistance;
  }
}

void CPrimitiveRenderable::AddToRendering() { AddForColor(re_colColor); }

void CPrimitiveRenderable::RenderObject(CObjRenCmd* porc) {
  renSetModelPlacement(porc->orc_qvPlacement);
  // The same opacity test as in AddForColor, so states and pass agree as long as the colour stays
  // unchanged between collection and drawing.
  SetDrawStates(re_colColor);
  gfuDrawPrimitive(re_pdPrimitive, re_colColor, re_bDoubleSided);
}

BOOL CPrimitiveRenderable::CheckRay() {
  if ((re_colColor >> 24) == 0) return FALSE;
  // The ray goes into the shape's frame rather than the shape into the world. A rotation and a
  // shift keep lengths, so the entry distance compares directly with the nearest hit so far.
  return renAcceptRayHit(mthIntersectRayPrimitive(renLocalRay(as_qvAbsPlacement), re_pdPrimitive));
}

// ---- CEditorPrimitiveRenderable ----

void CEditorPrimitiveRenderable::AddToRendering() {
  if (EditorModelsShown()) CPrimitiveRenderable::AddToRendering();
}

BOOL CEditorPrimitiveRenderable::CheckRay() {
  // Returning before the base test leaves the nearest hit distance alone, so a hidden primitive
  // cannot mask something behind it.
  return EditorModelsShown() ? CPrimitiveRenderable::CheckRay() : FALSE;
}

// ---- CPieSliceRenderable ----

void CPieSliceRenderable::SetPieSlice(FLOAT fRMin, FLOAT fRMax, FLOAT fStartAngle, FLOAT fEndAngle, FLOAT fHeight,
                                      ULONG ulColor) {
  re_fRMin = fRMin;
  re_fRMax = fRMax;
  re_fStartAngle = fStartAngle;
  re_fEndAngle = fEndAngle;
  re_fHeight = fHeight;
  // This is the slice's own field. The inherited SetColor writes the base field of the same name
  // and does not recolour the slice.
  re_colColor = ulColor;
}

Box3f CPieSliceRenderable::GetBoundingBox() {
  // Covers the full disc whatever the angles are, so a narrow slice gets the same box as a whole
  // ring.
  return Box3f{-re_fRMax, 0.0f, -re_fRMax, re_fRMax, re_fHeight, re_fRMax};
}

void CPieSliceRenderable::AddToRendering() {
  // The base AddToRendering would choose the pass from the inherited colour, opaque by default,
  // while the slice's default has top byte 0x19 and must blend.
  if (EditorModelsShown()) AddForColor(re_colColor);
}

void CPieSliceRenderable::RenderObject(CObjRenCmd* porc) {
  // The slice is given in world coordinates.
  renSetModelPlacement(QuatVect::Identity());
  const Matrix34f m = mthQuatVectToMatrix(porc->orc_qvPlacement);
  const Matrix33f mRot = m.GetRotation();
  // Columns 0 and 2 of the rotation are the placement's X and Z axes in world space, which span
  // the plane of the slice.
  const Vector3f vAxisX{mRot.m00, mRot.m10, mRot.m20};
  const Vector3f vAxisZ{mRot.m02, mRot.m12, mRot.m22};
  SetDrawStates(re_colColor);
  gfuFillPieSlice(porc->orc_qvPlacement.v, vAxisX, vAxisZ, re_fRMin, re_fRMax, re_fStartAngle * DEG_TO_RAD,
                  re_fEndAngle * DEG_TO_RAD, re_fHeight, re_colColor);
}

// ---- Declarations ----

void mdDeclarePrimitiveRenderable() {
  if (mdIsDeclared(CPrimitiveRenderable::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CPrimitiveRenderable, "CPrimitiveRenderable", 1, "CRenderable", 0);
  MD_MEMBER(re_pdPrimitive, "CPrimitiveDesc", "", "1", 0);
  MD_MEMBER(re_colColor, "COLOR", "", "2", 0);
  MD_MEMBER(re_bDoubleSided, "BOOL", "", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEditorPrimitiveRenderable, "CEditorPrimitiveRenderable", 1, "CPrimitiveRenderable", 0);
  MD_END_CLASS();
}

void mdDeclarePieSliceRenderable() {
  if (mdIsDeclared(CPieSliceRenderable::md_pdtDataType)) return;
  // The base class must be declared before the slice names it; the call returns at once when that
  // has already happened.
  mdDeclarePrimitiveRenderable();
  MD_BEGIN_CLASS(CPieSliceRenderable, "CPieSliceRenderable", 1, "CEditorPrimitiveRenderable", 0);
  MD_MEMBER(re_fRMin, "FLOAT", "", "1", 0);
  MD_MEMBER(re_fRMax, "FLOAT", "", "2", 0);
  MD_MEMBER(re_fStartAngle, "FLOAT", "", "3", 0);
  MD_MEMBER(re_fEndAngle, "FLOAT", "", "4", 0);
  MD_MEMBER(re_fHeight, "FLOAT", "", "5", 0);
  MD_MEMBER(re_colColor, "COLOR", "", "6", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
