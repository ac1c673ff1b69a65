// The physics domain's four debug views, drawn in one colour per line and solid lines.
#include <cmath>

#include "Core/Math.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "physics/Body.h"
#include "physics/Joint.h"
#include "physics/PhysicsDomain.h"
#include "world/entities/World.h"
#include "collision/CollisionDomain.h"

namespace DrovaneEngine {

namespace {

// Draws the physics state as points, lines and boxes for debugging. Each view first sets the
// render state it needs, then walks the domain's bodies or contact records. The model matrix is
// shared state: lines and points are given in world space and need the identity, while inertia
// boxes need the body's placement, so a view that draws both switches back and forth. The contact
// view also borrows the record list that the physics step fills.
void SetModel(const QuatVect& qv) {
  _gfx_mCurrentModel = mthQuatVectToMatrix(qv);
  _gfx_vCurrentModelPos = qv.v;
  // Drops cached-matrix bits on each change, so that matrices derived from the previous model are
  // not reused.
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}
void SetIdentityModel() { SetModel(QuatVect::Identity()); }

// The box whose inertia equals the body's, at the current model matrix.
void DrawInertiaBox(const CBody* pbo, COLOR col) {
  const FLOAT m = pbo->bo_fMass;
  const Vector3f i = pbo->bo_vI;
  // For a solid box, Iy + Iz - Ix = m * sx^2 / 6, which is solved here for the side. With mass 12
  // and inertia (13, 10, 5) the X term is 2, so the side is sqrt(6 * 2 / 12) = 1; Y and Z give 2
  // and 3. A negative or NaN term, which no real box has, gives a side of 0.
  auto Side = [m](FLOAT f) {
    const FLOAT fUnder = 6.0f * f / m;
    return fUnder > 0.0f ? std::sqrt(fUnder) : 0.0f;
  };
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = Side(i.y + i.z - i.x);
  pd.pd_fSizeY = Side(i.x + i.z - i.y);
  pd.pd_fSizeZ = Side(i.x + i.y - i.z);
  gfuDrawPrimitive(pd, col, FALSE);
}

}  // namespace

void CPhysicsDomain::RenderContacts() {
  SetIdentityModel();
  _gfxDisableDepthBuffer();
  _gfxDisableDepthWrite();
  // Collision runs again for the view only: the contacts wake nothing.
  pd_bActivateOnContact = FALSE;
  CWorld* pwo = wldGetCurrent();
  if (pwo != nullptr && pwo->wo_pcdCollision != nullptr) pwo->wo_pcdCollision->FindCollisions();
  ReduceContacts();
  // AddContact reads this flag, so left off it would keep the contacts of later steps from waking
  // bodies.
  pd_bActivateOnContact = TRUE;
  for (const ContactRecord& cr : pd_aContactRecords) {
    gfuDrawPoint3f(cr.cr_vPoint, 0xFF00FF00, 5.0f);
    // The line is as long as the penetration is deep; at depth 0 just the point shows.
    gfuDrawLine3f(cr.cr_vPoint, cr.cr_vPoint + cr.cr_vNormal * cr.cr_fDepth, 0xFFFF00FF, GFU_LINE_SOLID);
  }
  pd_aContactRecords.clear();
}

void CPhysicsDomain::RenderVelocities() {
  SetIdentityModel();
  _gfxDisableDepthBuffer();
  _gfxDisableDepthWrite();
  for (INDEX i = 0; i < pd_cboBodies.Count(); i++) {
    CBody* pbo = pd_cboBodies.Pointer(i);
    const Vector3f p = pbo->GetAbsPlacement().v;
    gfuDrawLine3f(p, p + pbo->GetVelocity(), 0xFF000000, GFU_LINE_SOLID);
    gfuDrawLine3f(p, p + pbo->GetAngVelocity(), 0xFFFF0000, GFU_LINE_SOLID);
  }
}

void CPhysicsDomain::RenderBodies() {
  _gfxEnableBlend();
  _gfxEnableAlphaTest();
  _gfxDisableDepthBuffer();
  _gfxDisableDepthWrite();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  for (INDEX i = 0; i < pd_cboBodies.Count(); i++) {
    CBody* pbo = pd_cboBodies.Pointer(i);
    SetModel(pbo->GetAbsPlacement());
    DrawInertiaBox(pbo, 0x80FF0000);
  }
  _gfxDisableBlend();
}

void CPhysicsDomain::RenderJoints() {
  SetIdentityModel();
  _gfxDisableBlend();
  _gfxDisableAlphaTest();
  _gfxDisableDepthBuffer();
  _gfxDisableDepthWrite();
  for (INDEX i = 0; i < pd_cboBodies.Count(); i++) {
    CBody* pbo = pd_cboBodies.Pointer(i);
    const QuatVect qvBody = pbo->GetAbsPlacement();
    SetModel(qvBody);
    DrawInertiaBox(pbo, 0x80FF7F7F);
    SetIdentityModel();
    gfuDrawPoint3f(qvBody.v, 0xFFFFFF00, 6.0f);
    for (CJoint* pjo = pbo->bo_pjoFirst; pjo != nullptr; pjo = pjo->GetNextInBody(pbo)) {
      // A joint is reached from the lists of both its bodies; drawing it from its source body
      // alone draws it once.
      if (pjo->jo_pboSrc != pbo) continue;
      pjo->RenderJoint();
      // RenderJoint may leave another model matrix behind, and what follows is in world space.
      SetIdentityModel();
      QuatVect qvSrc, qvDst;
      pjo->GetPlacement(qvSrc, qvDst);
      qvSrc = qvBody * qvSrc;
      // Without a destination body the frame is not multiplied by any placement: it is taken as a
      // world frame already.
      if (pjo->jo_pboDst != nullptr) qvDst = pjo->jo_pboDst->GetAbsPlacement() * qvDst;
      gfuDrawLine3f(qvSrc.v, qvDst.v, 0xFFFF00FF, GFU_LINE_SOLID);
      const COLOR acolAxes[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
      // Each frame gets three arms of 0.15 along its rotated axes, so a twist between the two
      // frames shows even where their origins meet.
      for (const QuatVect* pqv : {&qvSrc, &qvDst}) {
        for (INDEX a = 0; a < 3; a++) {
          Vector3f vAxis{0.0f, 0.0f, 0.0f};
          (&vAxis.x)[a] = 0.15f;
          gfuDrawLine3f(pqv->v, pqv->v + Rotate(pqv->q, vAxis), acolAxes[a], GFU_LINE_SOLID);
        }
      }
      gfuDrawPoint3f(qvSrc.v, 0xFFFF0000, 2.0f);
      gfuDrawPoint3f(qvDst.v, 0xFF0000FF, 2.0f);
    }
  }
}

}  // namespace DrovaneEngine
