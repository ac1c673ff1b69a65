// The joint renderable (its template copy, marker and ray test) and the background viewer's
// nested view.
#include "renderer/renderables/JointRenderable.h"

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "materials/ShadingState.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/commands/RenCmd.h"
#include "renderer/domain/RenderState.h"
#include "renderer/renderables/RenderableDraw.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Two editor and scene helpers share the collection path but work differently. The joint adds an
// ordinary object command, whose drawing goes to physics through these hooks when it holds a
// template, and to a marker sphere otherwise. The background viewer draws nothing itself: during
// the enclosing view's collection it builds a second view from that view's matrices and collects
// it on the spot. It also changes the enclosing view's depth range and clear mask, so that both
// pictures fit in one frame.
CRenJointHooks ren_jrhJoints;

namespace {
constexpr FLOAT HUGE_EXTENT = 1000000.0f;
constexpr COLOR COL_TEMPLATE = 0x80FFFF00u;
constexpr COLOR COL_MARKER = 0xFF00FF00u;

Box3f HugeBox() { return Box3f{-HUGE_EXTENT, -HUGE_EXTENT, -HUGE_EXTENT, HUGE_EXTENT, HUGE_EXTENT, HUGE_EXTENT}; }

// Drawing and ray test both take the sphere from here, so what is picked matches what is seen.
CPrimitiveDesc Marker() {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_SPHERE;
  pd.pd_fSizeX = 0.2f;
  pd.pd_fSizeY = 0.0f;
  pd.pd_fSizeZ = 0.0f;
  return pd;
}

// Only one background view collects at a time: a viewer found inside another's view would
// nest views without end.
BOOL _bv_bBackgroundCollecting = FALSE;
}  // namespace

// ---- CJointRenderable ----

CJointRenderable::~CJointRenderable() { SetJointTemplate(nullptr); }

// The old copy goes before the argument is read, so the argument must not be the copy already
// held. Null only deletes, which is how the destructor uses it.
void CJointRenderable::SetJointTemplate(CJointTemplate* pjt) {
  const CRenJointHooks& jrh = ren_jrhJoints;
  if (jr_pjtJointToRender != nullptr) {
    // CJointTemplate is only forward-declared here, so deletion needs the object's dynamic type
    // from physics.
    CDataType* pdt = jrh.jrh_pfnDataTypeOf != nullptr ? jrh.jrh_pfnDataTypeOf(jr_pjtJointToRender) : nullptr;
    if (pdt != nullptr) mdDelete(CMetaPointer(pdt, jr_pjtJointToRender));
    jr_pjtJointToRender = nullptr;
  }
  if (pjt == nullptr || jrh.jrh_pfnDataTypeOf == nullptr) return;
  CDataType* pdtBase = mdFindByName("CJointTemplate");
  CDataType* pdt = jrh.jrh_pfnDataTypeOf(pjt);
  if (pdt == nullptr || pdtBase == nullptr) return;
  const CMetaPointer mpCopy = mdCopy(CMetaPointer(pdt, pjt));
  if (mpCopy.mp_pObject == nullptr) return;
  // The copy comes back untyped, so its type is checked before the cast; a copy of some other type
  // is deleted again.
  if (mdIsDerivedFrom(mpCopy.mp_pdtType, pdtBase)) {
    jr_pjtJointToRender = static_cast<CJointTemplate*>(mpCopy.mp_pObject);
  } else {
    mdDelete(mpCopy);
  }
}

Box3f CJointRenderable::GetBoundingBox() { return HugeBox(); }

void CJointRenderable::AddToRendering() {
  if (!(ren_rs.rs_ulFlags & RSF_EDITORMODELS)) return;
  CObjRenCmd* porc = AddObjRenCmd(3e38f, TRUE);
  // A defined key: the opaque pass.
  if (porc != nullptr) porc->rc_ulKey = RCK_OPAQUE;
}

void CJointRenderable::RenderObject(CObjRenCmd*) {
  if (jr_pjtJointToRender != nullptr && ren_jrhJoints.jrh_pfnRenderJoint != nullptr) {
    ren_jrhJoints.jrh_pfnRenderJoint(jr_pjtJointToRender, as_qvAbsPlacement, COL_TEMPLATE);
    return;
  }
  // The marker sets each state it relies on, since an earlier draw may have left others.
  renSetModelPlacement(as_qvAbsPlacement);
  _gfxEnableDepthWrite();
  _gfxEnableDepthBuffer();
  _gfxDisableBlend();
  _gfxDisableAlphaTest();
  gfuDrawPrimitive(Marker(), COL_MARKER, FALSE);
}

// The marker sits at the joint's origin, so the ray is brought into the joint's space rather than
// the sphere into the world.
BOOL CJointRenderable::CheckRay() {
  return renAcceptRayHit(mthIntersectRayPrimitive(renLocalRay(as_qvAbsPlacement), Marker()));
}

// ---- CSimpleBackgroundViewerRenderable ----

Box3f CSimpleBackgroundViewerRenderable::GetBoundingBox() { return HugeBox(); }

void CSimpleBackgroundViewerRenderable::AddToRendering() {
  if (bv_bInRendering || _bv_bBackgroundCollecting || !(ren_rs.rs_ulFlags & RSF_BACKGROUND) ||
      sha_iRenderingMode >= 0) {
    return;
  }
  CViewRenCmd* pvrcEnclosing = ren_pvrcCollecting;
  if (pvrcEnclosing == nullptr) return;
  // Both flags must be set before Collect, which can reach this same renderable again, and cleared
  // after it, or no later frame would get a background.
  bv_bInRendering = TRUE;
  _bv_bBackgroundCollecting = TRUE;
  auto* pvrc = new CViewRenCmd;
  pvrcEnclosing->vrc_boxDepthRange = Box1f{0.0f, 0.9f};
  // A colour clear by the enclosing view could wipe the background picture.
  pvrcEnclosing->vrc_ulClearMask &= ~ULONG(GFX_COLOR_BUFFER);
  const Matrix34f mPlacement = mthQuatVectToMatrix(as_qvAbsPlacement);
  // The inverse of the view's rotation is the main camera's rotation in the world. Only rotation
  // is taken from the camera; the position stays the renderable's, so the background turns with
  // the camera but does not shift as it moves.
  const Matrix33f mRot = mthInvertR(pvrcEnclosing->vrc_mView.GetRotation()) * mPlacement.GetRotation();
  const Matrix34f mViewer = Matrix34f::Make(mRot, as_qvAbsPlacement.v);
  const Matrix34f mView = mthInvertRTM34f(mViewer);
  // The enclosing projection keeps its field of view and changes only its clip distances: a
  // distance of 500 puts the far clip at 1000.
  const Matrix44f mProjection = mthSetClipDistances(pvrcEnclosing->vrc_mProjection, 0.01f, 2.0f * bv_fDistance);
  // The serial id, not the address: a new viewer at a freed address does not inherit another's
  // occlusion answers, and the identifier fits 32 bits whatever a pointer's size.
  pvrc->Prepare(mView, mProjection, Box1f{0.9f, 1.0f}, re_ulSerial);
  pvrc->rc_ulKey = RCK_VIEW;
  pvrc->vrc_ulClearMask = 0;
  pvrc->Collect();
  _bv_bBackgroundCollecting = FALSE;
  bv_bInRendering = FALSE;
}

// ---- Declarations ----

void mdDeclareJointRenderable() {
  if (mdIsDeclared(CJointRenderable::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CJointRenderable, "CJointRenderable", 1, "CRenderable", 0);
  MD_MEMBER(jr_pjtJointToRender, "CJointTemplate*", "", "2", 0x2000);
  MD_END_CLASS();
}

void mdDeclareSimpleBackgroundViewer() {
  // The check looks at the renderable alone, so the two types must stay declared together.
  if (mdIsDeclared(CSimpleBackgroundViewerRenderable::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CSimpleBackgroundViewerRenderable, "CSimpleBackgroundViewerRenderable", 1, "CRenderable", 0);
  MD_MEMBER(bv_fDistance, "FLOAT", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSimpleBackgroundViewer, "CSimpleBackgroundViewer", 1, "", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
