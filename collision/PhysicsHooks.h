// What collision needs of physics dynamics, which sits above it: one record of entries that
// physics fills from a static object of its own folder. An empty entry has a defined answer
// (no flags, nothing ignored, no part table, nothing done), so collision works without bodies.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CBody;
class CMechanism;
class CMaterialAttributes;

// Bit of a body's aspect flags: moved by its owner, not by the solver.
constexpr ULONG ASF_KINEMATIC = 0x80000;
// The body's ASF_NOGRAVITY (physics/Body.h checks that the two agree): fluids and force fields
// leave such a body alone.
constexpr ULONG CLD_BODY_NOGRAVITY = 0x10000;

struct CCollisionPhysicsHooks {
  ULONG (*cph_pfnGetBodyFlags)(CBody* pbo) = nullptr;  // the body's as_ulFlags
  void (*cph_pfnActivateBody)(CBody* pbo) = nullptr;
  // Clears bits of the body's as_ulFlags (the debug views' shown-once ASF_JUSTSLEPT).
  void (*cph_pfnClearBodyFlags)(CBody* pbo, ULONG ulFlags) = nullptr;
  // TRUE when the first mechanism ignores collisions with the second.
  BOOL (*cph_pfnIsIgnored)(CMechanism* pmchA, CMechanism* pmchB) = nullptr;
  // The mechanism's bit table of part pairs that do not collide.
  CStaticStackArray<UBYTE>* (*cph_pfnGetIntercollisionTable)(CMechanism* pmch) = nullptr;
  // A contact for the current world's physics domain.
  void (*cph_pfnAddContact)(CBody* pboA, CBody* pboB, CMaterialAttributes* pmaA, CMaterialAttributes* pmaB,
                            const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth, ULONG ulFlags) = nullptr;
  // Principal moments of inertia of solid shapes (mass, then radius, edges or radius and height;
  // cylinder axis Y): zero when physics is not linked.
  Vector3f (*cph_pfnGetSphereInertia)(FLOAT fMass, FLOAT fRadius) = nullptr;
  Vector3f (*cph_pfnGetBoxInertia)(FLOAT fMass, FLOAT fSizeX, FLOAT fSizeY, FLOAT fSizeZ) = nullptr;
  Vector3f (*cph_pfnGetCylinderInertia)(FLOAT fMass, FLOAT fRadius, FLOAT fHeight) = nullptr;
  // What fluids and force fields, which push bodies without contacts, read and change: the
  // body's position (its centre of mass), its velocities in world space (set through the body,
  // so it wakes), and the force and torque gathered for the next step. Empty entries answer
  // zero and do nothing.
  Vector3f (*cph_pfnGetBodyPosition)(CBody* pbo) = nullptr;
  Vector3f (*cph_pfnGetBodyVelocity)(CBody* pbo) = nullptr;
  void (*cph_pfnSetBodyVelocity)(CBody* pbo, const Vector3f& v) = nullptr;
  Vector3f (*cph_pfnGetBodyAngVelocity)(CBody* pbo) = nullptr;
  void (*cph_pfnSetBodyAngVelocity)(CBody* pbo, const Vector3f& v) = nullptr;
  void (*cph_pfnAddBodyForce)(CBody* pbo, const Vector3f& v) = nullptr;
  void (*cph_pfnAddBodyTorque)(CBody* pbo, const Vector3f& v) = nullptr;
};

extern CCollisionPhysicsHooks cld_cphPhysics;

}  // namespace DrovaneEngine
