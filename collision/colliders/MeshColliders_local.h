// What the mesh colliders share: the pair's placements and query box, and the steps every mesh
// collider takes (the quick test, the triangle checks, contact records, depth and emission).
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"
#include "collision/colliders/NarrowGeometry.h"

namespace DrovaneEngine {

class CHull;
class CMaterialAttributes;
class CModelInstance;

struct CMeshPair {
  const CModelInstance* mp_pmi = nullptr;  // the model hull's instance
  Matrix34f mp_mPrimitive = Matrix34f::Identity();
  Matrix34f mp_mModel = Matrix34f::Identity();     // handed to the triangle query
  Matrix33f mp_mRotation = Matrix33f::Identity();  // of the primitive; its columns are its axes
  Vector3f mp_vCentre{0.0f, 0.0f, 0.0f};
  Box3f mp_boxQuery = Box3f::Empty();  // the primitive's world-axis-aligned box
  CMaterialAttributes* mp_pmaPrimitive = nullptr;
  ULONG mp_ulFlags = 0;   // the primitive's rolling-friction flag
  BOOL mp_bFull = FALSE;  // the contact list reached its bound in this call
};

Vector3f cldmColumn(const Matrix33f& m, INDEX k);
// FALSE when the pair makes no contacts: the primitive is not of the type, a value is not
// usable, the model has no usable collision mesh, or the quick box test separates them.
// Otherwise the pair is counted, both hulls are marked tested and the pair record is filled.
BOOL cldmBeginMeshPair(CHull* phuPrimitive, CHull* phuModel, PrimitiveType prt, CMeshPair& mp);
// FALSE for a triangle with a corner that is not finite, and for every triangle once the
// contact list could no longer take ctMaxContacts more (the first such one is a guard breach).
BOOL cldmAcceptTriangle(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, INDEX ctMaxContacts,
                        CMeshPair& mp);
// A finite normal of non-zero length (the clamped normalisation keeps a zero one finite).
BOOL cldmIsUsableNormal(const Vector3f& vN);
// The depth of an edge or vertex contact: where the ray from its point along its normal
// leaves the primitive. A contact without a normal or a depth is dropped.
void cldmMeasureDepth(MeshContact& mc, const CMeshPair& mp, const CPrimitiveDesc& pd);
MeshContact& cldmAddContact(const CMeshPair& mp, CMaterialAttributes* pmaTriangle, ULONG ulFlags,
                            FLOAT fDepth, const Vector3f& vPoint, const Vector3f& vNormal, INDEX iVtx0,
                            INDEX iVtx1, INDEX eFeature);
void cldmStoreTriangle(CCollisionTriangles& atri, const Vector3f& v0, const Vector3f& v1, const Vector3f& v2,
                       INDEX i0, INDEX i1, INDEX i2, const Vector3f& vN, UBYTE ubBits);
// Drops records with values that are not numbers, then the shared emission pass.
void cldmEmit(CHull* phuPrimitive, CHull* phuModel);

}  // namespace DrovaneEngine
