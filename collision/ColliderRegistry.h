// The narrow phase's registry: a square table of collider functions indexed by the exact data
// types of the two hulls, and the non-reentrant dispatch through it.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "models/CollisionMesh.h"

namespace DrovaneEngine {

class CHull;
class CMaterialAttributes;

typedef void (*ColliderFunction)(CHull* phuFirst, CHull* phuSecond);

extern CStaticStackArray<CDataType*> cld_apdtHullTypes;  // a type's index is its position
extern ColliderFunction* cld_apfnColliders;             // n x n: [first x n + second]
extern BOOL cld_bInColliderDispatch;                    // set while a collider runs
extern BOOL cld_bCollidersRegistered;
extern BOOL cld_bHullsIntersect;          // set by a collider that finds its hulls intersecting
extern BOOL cld_bDoNotGenerateContacts;   // colliders only test while set
extern BOOL cld_bRenderingContacts;       // set while the contacts view reruns detection

// The first registration of a pair, in either order, stays.
void cldRegisterCollider(CDataType* pdtFirst, CDataType* pdtSecond, ColliderFunction pfn);
// The type's position, added when absent.
INDEX cldGetHullTypeIndex(CDataType* pdt);
// Calls the collider of the two hulls' exact types, in whichever order it was registered. A
// nested call from inside a collider is refused with a guard breach; a hull type that was
// never registered is warned about once per type and skipped.
void cldInvokeCollider(CHull* phuA, CHull* phuB);
// The built-in colliders, once; the shape hulls add theirs here as they come. Colliders the host
// registered before keep their pairs.
void cldRegisterAllColliders();
// Empties the registry (tests and library exit).
void cldClearColliders();

// Hands one contact of the current pair on: HCF_PASS on either side makes none; a side with
// HCF_NOTIFY has its owner told (with the normal pointing away from its own hull), and either
// owner may veto. A missing material is replaced by the default one. FALSE when a notification
// deleted either hull: the collider then stops and touches neither again.
BOOL cldEmitContact(CHull* phuA, CHull* phuB, CMaterialAttributes* pmaA, CMaterialAttributes* pmaB,
                    const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth, ULONG ulFlags);

// The bits of a gathered collision triangle (which corners and edges may make contacts) are the
// collision mesh's EVF_ bits (models/CollisionMesh.h).

// Turns a triangle around: corners and vertex indices 0 and 1 exchange, and the corner and
// edge bits follow; bits 0x40 and 0x80 are cleared.
void cldSwapContactSides(Vector3f* pv0, Vector3f* pv1, Vector3f* pv2, INDEX* pi0, INDEX* pi1, INDEX* pi2,
                         UBYTE* pubEdgeVertexFlags);

}  // namespace DrovaneEngine
