// Models as far as the parts still to come are needed: the destruction holder's data, model
// shadows and bone placement queries, and the skinning settings the graphics report reads.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;
class CMaterialAttributes;
class CModelInstance;
class CModelRenderable;

// One destruction effect of a holder; its content comes with destruction effects.
class CDestructionConfig {
  MD_DECLARE_CLASS(CDestructionConfig)
 public:
  // Spawns every effect of the configuration; there are none until destruction effects exist.
  void CreateEffects(CModelRenderable* pmr, FLOAT f, Handle<CEntity> hen, const Vector3f& vParentVelocity, BOOL b);
};
// The editor's data of an open holder.
class CEdtDestructionHolder : public CObject {
  MD_DECLARE_CLASS(CEdtDestructionHolder)
};
// The destruction effects ("*.dtn") a model configuration refers to.
class CDestructionHolder : public CResource {
  MD_DECLARE_CLASS(CDestructionHolder)
 public:
  ~CDestructionHolder() override;
  CDynamicContainer<CDestructionConfig> dh_cdcConfigs;  // owned
  CEdtDestructionHolder* dh_pedhEditData = nullptr;     // the editor's, or null
};
BOOL dtnIsOpenForEdit(CDestructionHolder* pdh);
SLONG mdlDestructionHolderGetCofigurationCount(CDestructionHolder* pdh);
CDestructionConfig* mdlDestructionHolderGetCofiguration(CDestructionHolder* pdh, SLONG iConfig);

// The shadow of the current precache under the lighting matrix; nothing until model shadows exist.
void RenderModelShadow(const Matrix34f& mLighting, FLOAT fDistance);
// A bone's placement relative to the instance's origin; not found until model queries exist.
BOOL mdlGetBoneAbsolutePlacement(CModelInstance* pmi, IDENT idBone, Matrix34f& mResult);

// Collision triangles until the model queries exist: the provider (tests fill it) appends an
// instance's triangles, three corners each, in mesh space before the stretch; none while it is
// empty.
typedef void (*MdlCollisionTriangleProvider)(const CModelInstance* pmi, CStaticStackArray<Vector3f>& avCorners);
extern MdlCollisionTriangleProvider mdl_pfnCollisionTriangles;

// One triangle of a collision query: corners in the caller's space, mesh vertex indices, the
// surface's double-sided flag and material, the edge and vertex bits, the caller's pointer.
typedef void (*MdlCollisionTriangleCallback)(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, long i0,
                                             long i1, long i2, int bDoubleSided, CMaterialAttributes* pma,
                                             UBYTE ubEdgeVertexFlags, void* pvUser);
// Calls the callback for the instance's triangles near the box (given in the space the
// placement maps the mesh to, widened by 0.001); corners come out in that space, turned
// around when the stretch mirrors the mesh so that the triangle keeps facing outward.
void mdlForEachCollisionTriangleNearBox(const CModelInstance* pmi, const Matrix34f& mPlacement, const Box3f& box,
                                        MdlCollisionTriangleCallback pfn, void* pvUser);

// The nearest accepted hit of a ray against an instance's collision triangles.
struct CMeshRayHit {
  Vector3f mrh_vNormal{0.0f, 1.0f, 0.0f};  // world space, facing the ray's origin
  CMaterialAttributes* mrh_pmaMaterial = nullptr;
  SLONG mrh_iTriangle = -1;
  Vector3f mrh_avVtx[3] = {};  // the triangle's corners, world space
  SLONG mrh_aiIdx[3] = {-1, -1, -1};
};
// Tests the current ray query (the world's ray state) with the radius against the instance's
// triangles placed by the matrix; on a nearer accepted hit it lowers ray_fHitDistance, fills
// the hit and returns 1. The collision queries sit above models, so the radius comes in and
// the hit goes out instead of through their state.
BOOL mdlModelCollisionCheckRay(CModelInstance* pmi, const Matrix34f& mPlacement, FLOAT fRadius, CMeshRayHit& mrh);
// Debug drawing of the collision mesh and its node boxes; nothing until model drawing exists.
void mdlRenderCollisionMesh(const CModelInstance* pmi, const Matrix34f& mPlacement, ULONG ulColor);
void mdlRenderCollisionMeshNodes(const CModelInstance* pmi, const Matrix34f& mPlacement);

}  // namespace DrovaneEngine
