// Immediate drawing of auxiliary 3D shapes for debug views and editors: collision primitives as
// shaded meshes, outlined and filled planar shapes, boxes and arrows, in the current model, view
// and projection.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// A sphere, box, capsule, cylinder, cone or ellipsoid centred on the local origin with its axis
// along local Y; any other type draws the unit ellipsoid in 0xFFC87878.
void gfuDrawPrimitive(const CPrimitiveDesc& pd, COLOR col, BOOL bTwoSided);

// Planar shapes: a local point (lx, ly) lies at centre + aX * lx + aY * ly (axes used as given).
// Angles are radians; a slice whose start is past its end draws in opaque white.
void gfuDrawCircle(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                   FLOAT fRadiusY, COLOR col);
void gfuFillCircle(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                   FLOAT fRadiusY, COLOR col);
void gfuDrawSlice(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                  FLOAT fRadiusY, FLOAT fStart, FLOAT fEnd, COLOR col);
void gfuFillSlice(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                  FLOAT fRadiusY, FLOAT fStart, FLOAT fEnd, COLOR col);
void gfuDrawRing(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                 FLOAT fRadiusY, FLOAT fWidth, COLOR col);
void gfuFillRing(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                 FLOAT fRadiusY, FLOAT fWidth, COLOR col);
void gfuDrawQuad(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fWidth,
                 FLOAT fHeight, COLOR col);
void gfuFillQuad(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fWidth,
                 FLOAT fHeight, COLOR col);
// The arc lies in the base plane at apex + (aX x aY) * height.
void gfuDrawConeSlice(const Vector3f& vApex, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                      FLOAT fRadiusY, FLOAT fHeight, FLOAT fStart, FLOAT fEnd, COLOR col);
void gfuFillConeSlice(const Vector3f& vApex, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fRadiusX,
                      FLOAT fRadiusY, FLOAT fHeight, FLOAT fStart, FLOAT fEnd, COLOR col);
// An annular sector extruded by (aY x aX) * thickness.
void gfuFillPieSlice(const Vector3f& vCentre, const Vector3f& vAxisX, const Vector3f& vAxisY, FLOAT fInner,
                     FLOAT fOuter, FLOAT fStart, FLOAT fEnd, FLOAT fThickness, COLOR col);

// The filled shapes leave the depth test and depth writes off; the caller restores them.

// A colour of 0 skips the fill or the lines.
void gfuDrawBox(const Box3f& box, COLOR colFill, COLOR colLine);
// Replaces the current model matrix by the scaled box placement (not restored); a colour of 0
// keeps the current constant colour.
void gfuDrawBoxFast(const Matrix34f& mPlacement, const Box3f& box, COLOR col);

// A line with a head whose size stays the same in pixels.
void gfuDrawThinArrow3f(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fHeadPixels, FLOAT fHeadFactor,
                        COLOR col);
// A cylinder shaft and a cone head whose apex lies on vTo.
void gfuDrawArrow3f(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fShaftWidth, FLOAT fHeadWidth,
                    FLOAT fHeadAspect, COLOR col);

}  // namespace DrovaneEngine
