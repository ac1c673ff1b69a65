// Spherical-harmonics lighting: nine coefficients per colour channel (the first three bands),
// one global accumulator fed by ambient, distant, point and spot lights and cube maps, and its
// evaluation for a direction. Directions are unit vectors toward the light, in the lighting
// target's space with the target at the origin. Rendering thread only.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CTexture;

// Coefficients 0..8 weight the basis 1, x, y, z, xz, yz, xy, 3z²-1, x²-y²; x, y, z carry red,
// green and blue, w a fourth channel that only sphAddSHC feeds and sphEval returns as alpha.
constexpr INDEX SPH_COEFFICIENTS = 9;

// The constants an added distant light is weighted with per band: 4/17, 8/17, 15/17, 5/68 and
// 15/68, set from their exact bit patterns.
extern FLOAT sph_fC0, sph_fC1, sph_fC2, sph_fC3, sph_fC4;

void sphPrepare();  // clears the accumulator
void sphGetSHC(Vector4f* avSHC);
void sphAddSHC(const Vector4f* avSHC);

// Ambient light: adding puts the colour into coefficient 0 as it is (it evaluates to itself);
// multiplying scales coefficient 0 only.
void sphAddAmbientLight(COLOR col, BOOL bMultiply);
// A zero direction does nothing. Multiplying scales the colour parts of all coefficients.
void sphAddDistantLight(COLOR col, const Vector3f& vDirection, BOOL bMultiply);
// Takes away exactly what an adding sphAddDistantLight of the same values puts in.
void sphSubDistantLight(COLOR col, const Vector3f& vDirection);
// Turns a point or spot light into a distant light as seen from a box: the colour is faded
// toward neutral (0 adding, 0xFFFFFF multiplying) by the returned strength 0..1 and the
// direction becomes the unit vector toward the light. A hotspot of 2π or more means no cone.
FLOAT sphConvertSpotToDistantLight(COLOR& col, Vector3f& vDirection, const Vector3f& vPosition, const Box3f& box,
                                   FLOAT fNear, FLOAT fFar, FLOAT fHotSpot, FLOAT fFallOff, BOOL bMultiply);
void sphAddPointLight(COLOR col, const Vector3f& vPosition, FLOAT fNear, FLOAT fFar, BOOL bMultiply);
void sphAddSpotLight(COLOR col, const Vector3f& vPosition, const Vector3f& vDirection, FLOAT fNear, FLOAT fFar,
                     FLOAT fHotSpot, FLOAT fFallOff, BOOL bMultiply);
// The light of a cube map's level 0 (every texel an adding distant light weighted by its solid
// angle). A texture that is not a cube map is a guard breach.
void sphAddCubeMap(CTexture* ptex, FLOAT fIntensity);
// The accumulator for a unit direction, each channel rounded from 255 times its sum and
// clamped to 0..255.
COLOR sphEval(const Vector3f& vDirection);

}  // namespace DrovaneEngine
