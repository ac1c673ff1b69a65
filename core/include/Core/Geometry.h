// Geometry on the math value types: projections and their planes, oriented-box tests, ray
// intersections with boxes, primitives and triangles, and point queries.
#pragma once

#include "Core/Math.h"

namespace DrovaneEngine {

// ---------------------------------------------------------------------------------------------
// Projections. View space looks along −Z; near and far are distances in front of the viewer.
// Clip space is −1..1 in x, y and z/w, with the near plane at −1. The argument order is left,
// right, TOP, bottom, so that mthOrtho(0, W, 0, H, 0, −1) maps y = 0 to the top edge and lets y
// grow downwards. A projection with a zero range (left = right, top = bottom or near = far)
// gives the identity.
Matrix44f mthOrtho(FLOAT fLeft, FLOAT fRight, FLOAT fTop, FLOAT fBottom, FLOAT fNear, FLOAT fFar);
// A perspective projection; left, right, top and bottom are measured on the near plane.
Matrix44f mthFrustum(FLOAT fLeft, FLOAT fRight, FLOAT fTop, FLOAT fBottom, FLOAT fNear, FLOAT fFar);

// The planes of a projection's view volume in view space, with unit normals pointing into it.
Plane4f mthGetNearPlane(const Matrix44f& mProjection);
Plane4f mthGetFarPlane(const Matrix44f& mProjection);
Plane4f mthGetLeftPlane(const Matrix44f& mProjection);
Plane4f mthGetRightPlane(const Matrix44f& mProjection);
Plane4f mthGetTopPlane(const Matrix44f& mProjection);
Plane4f mthGetBottomPlane(const Matrix44f& mProjection);
// The near and far distances that a perspective or orthographic projection was made with.
FLOAT mthGetNearClipDistance(const Matrix44f& mProjection);
FLOAT mthGetFarClipDistance(const Matrix44f& mProjection);
// The same projection with other near and far distances (the field of view is kept); equal
// distances leave it unchanged.
Matrix44f mthSetClipDistances(const Matrix44f& mProjection, FLOAT fNear, FLOAT fFar);

// ---------------------------------------------------------------------------------------------
// Oriented boxes (their axes must be of unit length). Touching counts as touching and as inside.

// −1 when the box lies wholly on the back side of the plane, 1 when wholly on the front side
// (where the normal points), 0 when it crosses or touches the plane.
INDEX mthTestBoxAgainstPlane(const Plane4f& pl, const OBox3f& box);
BOOL mthOBBoxTouchesOBBox(const OBox3f& boxA, const OBox3f& boxB);
// Whether inner lies within outer grown by the tolerance on every side.
BOOL mthOBBoxContainsOBBox(const OBox3f& boxOuter, const OBox3f& boxInner, FLOAT fTolerance);
BOOL mthOBBoxTouchesPoint(const OBox3f& box, const Vector3f& vPoint);

// ---------------------------------------------------------------------------------------------
// Ray intersections. The result is the interval (entry, exit) of ray parameters over which the
// ray's line lies inside the shape: the entry is negative when the origin is inside, both are
// negative when the shape lies behind. A miss gives the empty interval (3e38, −3e38), so its
// entry is beyond every hit distance and its exit before every minimum. A ray with a
// non-finite component misses. Primitives, spheres and cylinders are centred on the origin.
Box1f mthIntersectRayBox(const Ray3f& ray, const Box3f& box);
// All six kinds, sized as CPrimitiveDesc describes (absolute sizes).
Box1f mthIntersectRayPrimitive(const Ray3f& ray, const CPrimitiveDesc& pd);
// The primitive grown by a radius on every side (the path of a sphere along the ray). Exact for
// spheres, boxes, capsules, cylinders and cones; an ellipsoid is grown by the radius on each
// semi-axis, which slightly over-estimates it. A radius ≤ 0 is the thin test.
Box1f mthIntersectThickRayPrimitive(const Ray3f& ray, const CPrimitiveDesc& pd, FLOAT fRadius);
Box1f mthIntersectRaySphere(const Ray3f& ray, FLOAT fRadius);
// A cylinder along y from −height/2 to +height/2.
Box1f mthIntersectRayCylinder(const Ray3f& ray, FLOAT fRadius, FLOAT fHeight);
Box1f mthIntersectRayInfiniteCylinder(const Ray3f& ray, FLOAT fRadius);

// The ray parameter where the line meets the triangle (either side, edges included; negative
// when behind the origin), 3e38 when it misses or runs parallel to the triangle's plane.
FLOAT mthIntersectRayTriangle(const Ray3f& ray, const Vector3f& vA, const Vector3f& vB, const Vector3f& vC);
// The first ray parameter at which a sphere of the radius moving along the ray touches the
// triangle (negative when it starts touching it), 3e38 when it never does. The normal is the
// triangle's unit normal; a zero normal is taken from the corners.
FLOAT mthIntersectThickRayTriangle(const Ray3f& ray, const Vector3f& vA, const Vector3f& vB,
                                   const Vector3f& vC, const Vector3f& vNormal, FLOAT fRadius);
// The outward unit normal of the primitive's surface nearest a local point (on or near it).
Vector3f mthPrimitiveHitNormal(const Vector3f& vPoint, const CPrimitiveDesc& pd);

// ---------------------------------------------------------------------------------------------
// Point queries.

Vector3f mthGetClosestPointOnEdge(const Vector3f& vA, const Vector3f& vB, const Vector3f& vP);
// Whether Q, projected along the triangle's normal, falls inside it (edges included); a
// degenerate triangle contains nothing.
BOOL mthIsPointInTriangle(const Vector3f& vP0, const Vector3f& vP1, const Vector3f& vP2, const Vector3f& vQ);
BOOL mthIsFiniteV3f(const Vector3f& v);
BOOL mthIsFiniteQV(const QuatVect& qv);
// The distance from (x, y) to the ellipse of semi-axes a (along x) and b (along y), centred at
// the origin, from inside or outside; the nearest point of the ellipse goes to vNearest. The
// root of the nearest-point equation is found by Newton steps kept inside a shrinking bracket
// (when a step would leave it: a step from the bracket's lower end, where Newton cannot
// overshoot, else bisection), stopping when the residual is at most the tolerance; each
// evaluation counts as one iteration. iStatus is 0 on success, −1 for semi-axes ≤ 0 (or not finite) or no
// convergence within the iterations; the result is then the distance to the last estimate (0 and the point
// itself for bad semi-axes).
FLOAT mthDistancePointEllipse(FLOAT fX, FLOAT fY, FLOAT fA, FLOAT fB, FLOAT fTolerance, INDEX ctMaxIterations,
                              INDEX& iStatus, Vector2f& vNearest);

}  // namespace DrovaneEngine
