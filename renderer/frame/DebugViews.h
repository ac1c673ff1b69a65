// The debug-drawing pass of every frame: the debug views that ren_rs switches on, in a fixed
// order, and the frustum of a frozen view. The views of collision, physics and networking sit
// in folders above the renderer and reach it through the hook record below.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

class CWorld;

// What the pass calls above the renderer. Collision, physics and networking fill their entries
// from static objects of their own folders when the engine library loads; an empty entry
// draws nothing.
struct CRenDebugViewHooks {
  void (*dvh_pfnRenderCollisionGrid)(CWorld* pwo) = nullptr;   // CCollisionDomain::RenderGrid
  void (*dvh_pfnRenderPrimitiveHulls)(CWorld* pwo) = nullptr;  // CCollisionDomain::RenderPrimitiveHulls
  void (*dvh_pfnRenderModelHullTrees)(CWorld* pwo) = nullptr;  // CCollisionDomain::RenderModelHullTrees
  void (*dvh_pfnRenderBodies)(CWorld* pwo) = nullptr;          // CPhysicsDomain::RenderBodies
  void (*dvh_pfnRenderJoints)(CWorld* pwo) = nullptr;          // CPhysicsDomain::RenderJoints
  void (*dvh_pfnRenderContacts)(CWorld* pwo) = nullptr;        // CPhysicsDomain::RenderContacts
  void (*dvh_pfnRenderVelocities)(CWorld* pwo) = nullptr;      // CPhysicsDomain::RenderVelocities
  void (*dvh_pfnRenderNetworkInfo)() = nullptr;                // netRenderDebugInfo
};
extern CRenDebugViewHooks ren_dvhDebugViews;

// The pass (the data pointer is ignored); the frame driver adds it as a callback command with
// key 0x70000 every frame.
void renRenderDebugViews(void* pvData);
// Draws the frozen view's frustum: twelve edges from ren_mFrozenProjection and ren_mFrozenView.
void renRenderFrozenFrustum();

}  // namespace DrovaneEngine
