// The collision domain as worlds and their tests include it.
#pragma once

#include "collision/CollisionDomain.h"

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CMaterialAttributes;

// Collision-mesh query settings and the collision ray state of the hull being tested, here
// until collision's settings and ray queries own them; models reach them through
// mdl_mchCollision (models/CollisionHooks.h), filled when the library loads.
extern BOOL cld_bUseCollisionMeshTree;           // 0: every triangle, both children of every node
extern BOOL cld_bRenderSplitPlanes;
extern BOOL cld_bRenderCollisionMeshFeatures;
extern BOOL cld_bRenderSingleCollisionMeshNode;
extern INDEX cld_iCollisionMeshNodeToRender;
extern FLOAT _cld_fRayRadius;                    // 0: a thin ray
extern Vector3f _cld_vHitNormal;                 // world space, unit length
extern SLONG _cld_iHitTriangle;
extern CMaterialAttributes* _cld_pmaHitMaterial;
extern Vector3f _cld_avVtx[3];                   // the hit triangle's world vertices
extern SLONG _cld_aiIdx[3];                      // and its vertex indices
Vector3f cldGetHitNormal();
SLONG cldGetHitTriangleIndex();
CMaterialAttributes* cldGetHitMaterial();

}  // namespace DrovaneEngine
