// What the joint kinds of this folder share: body placements from the cluster data, the anchor
// rows of the wheel-like joints, the templates' small box and the drawing set-up.
#pragma once

#include <cmath>

#include "Core/Math.h"
#include "Core/MathN.h"
#include "Core/Types.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"

namespace DrovaneEngine {

class CJointLimit;

constexpr FLOAT JNT_ONE_DEGREE = 0.017453292f;  // radians per degree
constexpr FLOAT JNT_RADIAN = 57.295776f;        // degrees per radian
constexpr FLOAT JNT_FULL_TURN = 6.2831855f;
constexpr FLOAT JNT_HALF_TURN = 3.1415927f;
constexpr FLOAT JNT_RECIPROCAL_CAP = 3e38f;  // 1/|v| of a zero vector stays finite

// The placement of a body's row of the cluster data; the world frame without a body.
inline QuatVect jntRowPlacement(const CClusterData& cd, const CBody* pbo) {
  if (pbo == nullptr) return QuatVect::Identity();
  return mthGetQuatVectFromMatrixRow(cd.cl_mPlacements, pbo->bo_iClusterIndex);
}

// Every component finite: frames from a damaged file are not.
inline BOOL jntIsFinite(const QuatVect& qv) {
  return std::isfinite(qv.q.x) && std::isfinite(qv.q.y) && std::isfinite(qv.q.z) && std::isfinite(qv.q.w) &&
         std::isfinite(qv.v.x) && std::isfinite(qv.v.y) && std::isfinite(qv.v.z);
}
inline BOOL jntIsFinite(const Vector3f& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// An angle brought into [0, 2π); a tiny negative one, which would round up to 2π, is 0.
inline FLOAT jntWrap(FLOAT f) {
  FLOAT u = FLOAT(std::fmod(f, JNT_FULL_TURN));
  if (u < 0.0f) u += JNT_FULL_TURN;
  if (u >= JNT_FULL_TURN) u = 0.0f;
  return u;
}

// v scaled to unit length, 1/|v| capped so that a zero vector stays zero.
inline Vector3f jntCappedUnit(const Vector3f& v) {
  const FLOAT fLen = Length(v);
  const FLOAT fInv = fLen > 1.0f / JNT_RECIPROCAL_CAP ? 1.0f / fLen : JNT_RECIPROCAL_CAP;
  return v * fInv;
}

// v shortened to length fMax when it is longer (1/|v| capped as above).
inline Vector3f jntClampLength(const Vector3f& v, FLOAT fMax) {
  const FLOAT fLen = Length(v);
  if (!(fLen > fMax)) return v;
  const FLOAT fInv = fLen > 1.0f / JNT_RECIPROCAL_CAP ? 1.0f / fLen : JNT_RECIPROCAL_CAP;
  return v * (fMax * fInv);
}

// The anchors of a joint's two frames in world space, from the rows of the cluster data.
struct CJointAnchors {
  Quaternion4f ja_q1, ja_q2;  // the bodies' rotations (identity for the world)
  Vector3f ja_r1, ja_r2;      // anchor offsets from the bodies' centres, world axes
  Vector3f ja_a1, ja_a2;      // the anchors
};
CJointAnchors jntAnchors(const CClusterData& cd, const CBody* pboSrc, const CBody* pboDst,
                         const QuatVect& qvInSrc, const QuatVect& qvInDst);

// Three rows along world X, Y and Z from iRow holding the source anchor on the destination
// anchor: J1 = (I, ω → ω × r1), J2 = (−I, ω → r2 × ω) with a destination body. The right-hand
// sides are left to the caller.
void jntWriteAnchorRows(CClusterData& cd, INDEX iRow, const CJointAnchors& ja, const CBody* pboDst);

// The row keeping the driving axis at right angles to the steering axis:
// n = driving × steering at unit length (zero for parallel axes), rhs −k·(driving · steering).
void jntWritePerpendicularRow(CClusterData& cd, INDEX iRow, const Vector3f& vDrive, const Vector3f& vSteer,
                              const CBody* pboDst, FLOAT k);

// A limit as a file or a script left it: non-finite stops become "no stop", a non-finite
// softness the default, non-finite motor values "no motor". TRUE when something was replaced.
BOOL jntMakeLimitFinite(CJointLimit& jol);

// Joint frames as a file left them: a pair with a non-finite component becomes the identity
// (the joint then holds the two bodies' origins together). TRUE when they were replaced.
inline BOOL jntMakeFramesFinite(QuatVect& qvInSrc, QuatVect& qvInDst) {
  if (jntIsFinite(qvInSrc) && jntIsFinite(qvInDst)) return FALSE;
  qvInSrc = QuatVect::Identity();
  qvInDst = QuatVect::Identity();
  return TRUE;
}

// Three rows from iRow on the angular columns: J1 = I and, with a destination body, J2 = −I, so
// that they measure ω_src − ω_dst in world axes.
void jntWriteAngularRows(CClusterData& cd, INDEX iRow, const CBody* pboDst);

// The orientation servo of the balance and cone joints: the world angular velocity by which the
// destination body (rotation q2) shall turn relative to the source body (q1) toward the rotation
// qDesired of the destination in the source's frame, closing 80 % of the remaining angle in one
// substep of fStep seconds but never faster than fMaxSpeed. Zero-length quaternions count as the
// identity.
Vector3f jntServoCommand(const Quaternion4f& q1, const Quaternion4f& q2, const Quaternion4f& qDesired,
                         FLOAT fMaxSpeed, FLOAT fStep);

// Every component finite.
inline BOOL jntIsFinite(const Quaternion4f& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
// f replaced by fNew when it is not finite; TRUE when it was replaced.
inline BOOL jntMakeFinite(FLOAT& f, FLOAT fNew) {
  if (std::isfinite(f)) return FALSE;
  f = fNew;
  return TRUE;
}

// The box of a sphere primitive of size 0.025 on the template's origin, which the wheel, hovercraft,
// turret and other small templates draw and pick.
Box3f jntSmallTemplateBox();

// Makes the placement the current model matrix, as the templates' gizmos draw in its space.
void jntSetModelPlacement(const QuatVect& qv);

// The wheel template's figure, which the turret template draws from its own limits: a small
// sphere, two axis plates and the two ranges (degrees) as translucent slices.
void jntDrawTwoAxisFigure(const QuatVect& qvPlacement, ULONG colJoint, FLOAT fLoA, FLOAT fHiA, FLOAT fLoB,
                          FLOAT fHiB);

}  // namespace DrovaneEngine
