// What a model's collision queries read and write of the collision system, which lies above
// models: the collision-mesh tree setting, the ray radius of the hull being tested, and the
// hit state (normal, triangle, material, the hit triangle's world vertices and vertex indices),
// and the settings of the collision-mesh debug views.
// Collision fills the record with its variables when the library loads; while a pointer is
// empty the query uses a default (tree on, thin ray, no normal) and writes nothing there.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;
class CMaterialAttributes;
class CModelInstance;

// A model that receives projected shadows: a solid model hull's instance and placement.
struct CShadowReceiver {
  CModelInstance* sr_pmi;
  QuatVect sr_qvPlacement;
};

struct CModelCollisionHooks {
  BOOL* mch_pbUseCollisionMeshTree = nullptr;
  FLOAT* mch_pfRayRadius = nullptr;
  Vector3f* mch_pvHitNormal = nullptr;  // world space, unit length
  SLONG* mch_piHitTriangle = nullptr;
  CMaterialAttributes** mch_ppmaHitMaterial = nullptr;
  Vector3f* mch_avHitVertices = nullptr;  // three
  SLONG* mch_aiHitIndices = nullptr;      // three
  // The debug views' settings (off while empty).
  BOOL* mch_pbRenderSplitPlanes = nullptr;
  BOOL* mch_pbRenderCollisionMeshFeatures = nullptr;
  BOOL* mch_pbRenderSingleCollisionMeshNode = nullptr;
  INDEX* mch_piCollisionMeshNodeToRender = nullptr;
  // Shadows: a ray of the category from the origin along the direction up to the distance,
  // skipping the avatar's hulls; TRUE with the hit distance and normal on a hit (no hit while
  // empty). And the model hulls of the category whose boxes reach the world box (none while
  // empty), in the order the hull search gives them.
  BOOL (*mch_pfnShadowRay)(const Vector3f& vOrigin, const Vector3f& vDirection, FLOAT fMaxDistance,
                           CEntity* penAvatar, IDENT idCategory, FLOAT& fHitDistance, Vector3f& vHitNormal) = nullptr;
  void (*mch_pfnShadowReceivers)(const Box3f& boxWorld, IDENT idCategory, CStaticStackArray<CShadowReceiver>& asr) =
      nullptr;
};
extern CModelCollisionHooks mdl_mchCollision;

}  // namespace DrovaneEngine
