// The model hull and its template.
#include "collision/hulls/ModelHull.h"

#include "Core/MetaDeclare.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionQueries.h"
#include "collision/hulls/PrimitiveHull.h"
#include "models/ModelCollision.h"
#include "models/ModelInstance.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

namespace {

// Appends the three corners of each reported triangle to the array handed as the user pointer.
void AppendTriangle(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, SLONG, SLONG, SLONG, BOOL,
                    CMaterialAttributes*, UBYTE, void* pvUser) {
  CStaticStackArray<Vector3f>& av = *static_cast<CStaticStackArray<Vector3f>*>(pvUser);
  Vector3f* pv = av.Push(3);
  pv[0] = v0;
  pv[1] = v1;
  pv[2] = v2;
}

}  // namespace

CModelHull::CModelHull() : hu_pmiModel(mdlCreateModelInstance()) {}

CModelHull::~CModelHull() {
  if (hu_pmiModel != nullptr) {
    mdlDeleteModelInstance(hu_pmiModel);
    hu_pmiModel = nullptr;
  }
}

void CModelHull::Relink() {
  if (hu_pcdDomain != nullptr && (as_ulFlags & ASF_ADDEDTODOMAIN)) {
    hu_pcdDomain->MoveHull(this);
  }
}

void CModelHull::SetModel(CModelConfiguration* pmc) {
  if (hu_pmiModel == nullptr) return;
  mdlModelInstanceSetConfiguration(hu_pmiModel, pmc);
  Relink();
}

void CModelHull::SetStretch(const Vector3f& vStretch) {
  if (hu_pmiModel == nullptr) return;
  mdlModelInstanceSetStretch(hu_pmiModel, vStretch);
  Relink();
}

// Without a model the hull has no shape yet: an empty box, which the grid links nowhere.
Box3f CModelHull::GetRelBoundingBox() {
  if (hu_pmiModel == nullptr || mdlModelInstanceGetConfiguration(hu_pmiModel) == nullptr) {
    return Box3f::Empty();
  }
  return mdlModelInstanceGetBoundingBox(hu_pmiModel);
}

Box3f CModelHull::GetAbsBoundingBox() {
  return mthTransformBoxM34f(mthQuatVectToMatrix(as_qvAbsPlacement), GetRelBoundingBox());
}

void CModelHull::GetTrianglesNearBox(const Matrix34f& mPlacement, const Box3f& box,
                                     CStaticStackArray<Vector3f>& avTriangles) {
  if (hu_pmiModel == nullptr) return;
  // Model space to the box's space: the inverse of the box's placement after the hull's.
  const Matrix34f m = mthInvertRTM34f(mPlacement) * mthQuatVectToMatrix(as_qvAbsPlacement);
  mdlForEachCollisionTriangleNearBox(hu_pmiModel, m, box, &AppendTriangle, &avTriangles);
}

// The model query takes the ray radius set for this hull (cld_fRayTestRadius) and, on a nearer
// hit, writes the hit normal, triangle, material, corners and indices into collision's state.
BOOL CModelHull::CheckRay() {
  if (hu_pmiModel == nullptr) return 0;
  return mdlModelCollisionCheckRay(hu_pmiModel, mthQuatVectToMatrix(as_qvAbsPlacement)) ? 1 : 0;
}

ULONG CModelHull::GetRenderColor() { return cldHullStateColor(this, 0x40000000); }

void CModelHull::Render() {
  if (hu_pmiModel == nullptr) return;
  const Matrix34f m = mthQuatVectToMatrix(as_qvAbsPlacement);
  mdlRenderCollisionMesh(hu_pmiModel, m, GetRenderColor());
  mdlRenderCollisionMeshNodes(hu_pmiModel, m);
}

CHull* CModelHullTemplate::CreateHull(CMaterialAttributes*, FLOAT, const Vector3f&) { return new CModelHull; }

}  // namespace DrovaneEngine

namespace DrovaneEngine {

void mdDeclareModelHull() {
  if (CModelHull::md_pdtDataType != nullptr && CModelHull::md_pdtDataType->IsRegistered()) return;  // a second start-up
  // The instance is the hull's own and is never copied or saved with it: the creator sets the
  // model and stretch.
  MD_BEGIN_CLASS(CModelHull, "CModelHull", 1, "CHull", 0);
  MD_MEMBER(hu_pmiModel, "CModelInstance*", "", "49", SMF_TEMPORARY);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CModelHullTemplate, "CModelHullTemplate", 1, "CHullTemplate", 0);
  MD_DISPLAY_NAME("Model hull");
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
