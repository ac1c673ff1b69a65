// Small pieces that the scene renderables share: the graphics layer's model transformation from
// a placement, the current ray in a renderable's frame, the hit rule of ray tests and the
// opacity of a colour.
#pragma once

#include "Core/Math.h"
#include "graphics/Graphics.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

// Draws that follow happen in the frame of the placement.
inline void renSetModelPlacement(const QuatVect& qv) {
  _gfx_mCurrentModel = mthQuatVectToMatrix(qv);
  _gfx_vCurrentModelPos = qv.v;
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

// The current ray (ray_ray) expressed in the frame of the placement.
inline Ray3f renLocalRay(const QuatVect& qv) {
  const Quaternion4f qInv = Conj(qv.q);
  return Ray3f{Rotate(qInv, ray_ray.pos - qv.v), Rotate(qInv, ray_ray.dir)};
}

// A hit whose entry distance lies past the minimum (less the ray's radius) and before the
// nearest hit so far becomes the nearest hit.
inline BOOL renAcceptRayHit(const Box1f& boxHit) {
  if (boxHit.IsEmpty()) return FALSE;
  const FLOAT fEntry = boxHit.x0;
  if (fEntry > ray_fMinDistance - ray_fRayRadius && fEntry < ray_fHitDistance) {
    ray_fHitDistance = fEntry;
    return TRUE;
  }
  return FALSE;
}

// A colour draws opaque only with a full top byte.
inline BOOL renIsOpaqueColor(COLOR col) { return col > 0xFEFFFFFFu; }

}  // namespace DrovaneEngine
