// What a model's collision queries read and write of the collision system, which lies above
// models: the collision-mesh tree setting, the ray radius of the hull being tested, and the
// hit state (normal, triangle, material, the hit triangle's world vertices and vertex indices),
// and the settings of the collision-mesh debug views.
// Collision fills the record with its variables when the library loads; while a pointer is
// empty the query uses a default (tree on, thin ray, no normal) and writes nothing there.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CMaterialAttributes;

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
};
extern CModelCollisionHooks mdl_mchCollision;

}  // namespace DrovaneEngine
