// Collision queries: the collision side of ray casting (the walk of the current world's grid
// front to back, with the avatar, mechanism and category filters and the nearest hit's
// details), the hulls near a box or within a range, and the triangles near a box.
//
// A query: rayInit (which resets the state below through its clean-up), raySetRay,
// raySetMaxDistance and the ray radius, the setters here, cldCheckRay, the getters; then
// cldContinueRay for each further hit. Setters called before rayInit are lost. Queries do not
// nest, and a hull's CheckRay must not start one.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;
class CHull;
class CMaterialAttributes;
class CMechanism;

extern IDENT cld_idRayCategory;        // hull category of thin rays; invalid after reset
extern IDENT cld_idThickRayCategory;   // hull category of thick rays; invalid after reset
extern BOOL cld_bRayTestsFluids;       // fluid hulls answer rays
extern FLOAT cld_fRayTestRadius;       // the radius the hull being tested treats the ray with
extern CMaterialAttributes* cld_pmaHitMaterial;  // material at the nearest hit; not owned
extern CHull* cld_phuHitHull;          // hull of the nearest hit
extern CHull* cld_phuSkipHull;         // the previous hit, skipped by cldContinueRay's walk
extern CEntity* cld_penAvatar;         // whose hulls rays skip
extern CMechanism* cld_pmchAvatarMechanism;  // whose hulls (and those of mechanisms it ignores) rays skip
extern Vector3f cld_vHitNormal;        // world normal at the nearest hit; (0, 1, 0) after reset
extern SLONG cld_iHitTriangleIndex;    // collision-mesh triangle of the nearest hit, -1 for none
extern Vector3f _cld_avVtx[3];         // a mesh hit's triangle corners
extern SLONG _cld_aiIdx[3];            // a mesh hit's vertex indices, -1 for none
extern CDynamicContainer<CHull> cld_chuTestedHulls;  // hulls marked tested during one walk

void cldSetAvatar(CEntity* pen);
void cldSetAvatarMechanism(CMechanism* pmch);
// Also the thick rays' category while that one is still unset.
void cldSetRayCategory(IDENT idCategory);
void cldSetThickRayCategory(IDENT idCategory);
void cldSetRayTestsFluids(BOOL b);
BOOL cldGetRayTestsFluids();
CHull* cldGetHitAspect();
Vector3f cldGetHitNormal();
SLONG cldGetHitTriangleIndex();
CMaterialAttributes* cldGetHitMaterial();

// Casts the current ray through the current world's hulls; TRUE on a hit (the hit distance is
// then at least 0). Registers the reset of this state with the next rayInit.
BOOL cldCheckRay();
// The next hit along the same ray, the last hit hull skipped.
BOOL cldContinueRay();
BOOL cldCastRay();
void cldResetRayState();

// The hulls linked in grid nodes that the box touches in x and z (candidates, not overlaps);
// nothing without a current world with a collision domain.
void cldGetHullsInBox(CDynamicContainer<CHull>& dcResult, const Box3f& box);
// The hulls that a sphere of the range around the centre intersects, by their colliders.
void cldGetHullsInRange(const Vector3f& vCentre, FLOAT fRange, CDynamicContainer<CHull>& dcResult);
// Appends the triangles (three corners each) of the current world's hulls near a box given in
// the frame of the matrix, in that frame.
void renGetTrianglesNearBox(const Matrix34f& mPlacement, const Box3f& box, CStaticStackArray<Vector3f>& avTriangles);


}  // namespace DrovaneEngine
