// Lights for shading: the lighting target (the object about to be drawn, with its CRC-32 id),
// the light list in the target's local space, its collection through the scene renderer's
// fetch-lights function or the default light, and its approximation by a dominant light and
// spherical harmonics. Global state of the rendering thread.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Light kinds of a light record.
constexpr UBYTE SHA_LIGHT_DISTANT = 1;
constexpr UBYTE SHA_LIGHT_POINT = 2;
constexpr UBYTE SHA_LIGHT_SPOT = 4;

// One light of the list, in the lighting target's local space.
struct CShaLight {
  Vector3f sl_vPosition;   // point and spot lights
  Vector3f sl_vDirection;  // unit; distant: toward the light; point: origin toward the light;
                           // spot: the cone's axis as given, pointing back toward the light
  COLOR sl_colColor;       // alpha ignored
  FLOAT sl_fNear;          // full strength up to here
  FLOAT sl_fFar;           // no light beyond
  FLOAT sl_fHotSpot;       // full cone angle of full strength in radians; 2π for no cone
  FLOAT sl_fFallOff;       // full cone angle outside which a spot gives nothing; 2π for no cone
  UBYTE sl_ubType;         // SHA_LIGHT_*
  UBYTE sl_ubMultiply;     // darkens (multiplies) instead of adding
};

// The object about to be drawn: its placement and its bounding box in local space. Its id is
// the CRC-32 of the 48 bytes of the placement followed by the 24 bytes of the box.
void shaSetLightingTarget(const Matrix34f& mPlacement, const Box3f& box);
void shaGetLightingTarget(Matrix34f& mPlacement, Box3f& box);
ULONG shaGetLightingTargetID();

// Installed by the scene renderer while it draws a view: resets and fills the light list for the
// current target (or keeps it when the target's id is the one it saw last).
typedef void (*ShaFetchLightsFunction)();
void shaSetFetchLightsFunction(ShaFetchLightsFunction pfn);
ShaFetchLightsFunction shaGetFetchLightsFunction();

// Empties the list, the ambient colour, the extra coefficients and the dominant light (which
// marks the lights as not approximated yet).
void shaResetLights();
BOOL shaAddAmbientLight(COLOR col, BOOL bMultiply);
void shaAddSHLight(const Vector4f* avSHC);  // nine coefficients added to the extra ones
// Lights given in world space; each returns FALSE when the light cannot reach the target.
// vDirection of a distant or planar light is the way the light travels.
BOOL shaAddDistantLight(COLOR colLight, COLOR colAmbient, const Vector3f& vDirection, BOOL bMultiply);
BOOL shaAddPointLight(COLOR colLight, COLOR colAmbient, const Vector3f& vPosition, FLOAT fNear, FLOAT fFar,
                      BOOL bMultiply);
// vDirection: the cone's axis pointing back toward the light; turned into the target's space.
BOOL shaAddSpotLight(COLOR colLight, COLOR colAmbient, const Vector3f& vPosition, const Vector3f& vDirection,
                     FLOAT fNear, FLOAT fFar, FLOAT fHotSpot, FLOAT fFallOff, BOOL bMultiply);
// A light that fills a box of the light's own frame (its Z axis against the direction); it
// always adds (the multiply flag is not used).
BOOL shaAddPlanarLight(COLOR colLight, COLOR colAmbient, const Vector3f& vDirection, const Vector3f& vPosition,
                       const Box3f& box, BOOL bMultiply);

INDEX shaGetLightsCount();
BOOL shaIsDistantLight(INDEX iLight);
BOOL shaIsPointLight(INDEX iLight);
BOOL shaIsSpotLight(INDEX iLight);
// A light as a distant one (point and spot lights attenuated for the target's box); past the
// list: direction (0, 0, -1), not multiplying, colour 0.
COLOR shaGetAsDistantLight(INDEX iLight, Vector3f& vDirection, BOOL& bMultiply);
// A point or spot light's position and range; a distant light returns 0 and leaves the outputs;
// past the list: (0, 0, 0), near 0, far 1, not multiplying, colour 0.
COLOR shaGetAsPointLight(INDEX iLight, Vector3f& vPosition, FLOAT& fNear, FLOAT& fFar, BOOL& bMultiply);

// Fills the list: through the fetch-lights function, else with the default light.
void shaCollectLights();
// Collects the lights and, once per target, turns them into the dominant light and the
// harmonics of everything (and of everything but the dominant light).
void shaApproximateLights();
COLOR shaGetAmbientLight();
COLOR shaGetAverageLight(Vector3f& vDirection);  // the dominant light
// Nine coefficients: of all lights, or with bWithoutDominant of all but the dominant light.
void shaGetSphericalHarmonics(Vector4f* avSHC, BOOL bWithoutDominant);

}  // namespace DrovaneEngine
