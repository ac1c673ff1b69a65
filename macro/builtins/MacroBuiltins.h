// The built-in functions that macro programs and entity scripts share: random numbers, integer
// arithmetic, vectors, rotations and placements, the geometry between two entities, the sender
// of the last event, and groups of objects kept in variables. Each is declared to the meta-data
// as a script-callable function qualified `macro`, whose instance is its native-call adapter.
// Angles are in degrees; rotations go through Core's Euler conversion (heading, pitch, banking).
#pragma once

#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CEntity;

// Degrees to radians and back, as FLOATs: the FLOAT nearest to pi/180, and one FLOAT step below
// the FLOAT nearest to 180/pi.
constexpr FLOAT MAC_DEGREES_TO_RADIANS = 0.017453292f;
constexpr FLOAT MAC_RADIANS_TO_DEGREES = 57.2957763671875f;

// The next value of Core's shared random generator, 0 to 1 inclusive.
FLOAT macRnd();
// The number with its sign bit cleared (-0 gives +0; a NaN keeps its payload).
FLOAT macAbsF(FLOAT fNumber);
// The quotient truncated towards zero and its remainder (with the sign of iA). A divisor of 0,
// and the smallest INDEX divided by -1, give 0 for both.
INDEX macDivI(INDEX iA, INDEX iB);
INDEX macModI(INDEX iA, INDEX iB);

Vector3f macV3f(FLOAT fX, FLOAT fY, FLOAT fZ);
Quaternion4f macQ(FLOAT fH, FLOAT fP, FLOAT fB);
QuatVect macQV(Quaternion4f q, Vector3f v);
FLOAT macGetX(Vector3f v);
FLOAT macGetY(Vector3f v);
FLOAT macGetZ(Vector3f v);
Vector3f macSetX(Vector3f v, FLOAT fX);
Vector3f macSetY(Vector3f v, FLOAT fY);
Vector3f macSetZ(Vector3f v, FLOAT fZ);
Vector3f macGetHPB(Quaternion4f q);
FLOAT macGetH(Quaternion4f q);
FLOAT macGetP(Quaternion4f q);
FLOAT macGetB(Quaternion4f q);
// The rotation's Euler angles with one of them replaced, turned back into a rotation.
Quaternion4f macSetH(Quaternion4f q, FLOAT fH);
Quaternion4f macSetP(Quaternion4f q, FLOAT fP);
Quaternion4f macSetB(Quaternion4f q, FLOAT fB);
Quaternion4f macGetQ(QuatVect qv);
Vector3f macGetV(QuatVect qv);
QuatVect macSetQ(QuatVect qv, Quaternion4f q);
QuatVect macSetV(QuatVect qv, Vector3f v);
FLOAT macLenV3f(Vector3f v);

// Heading and pitch (banking 0) at which the watcher sees the target; (0, 0, 0) when either
// handle resolves to nothing.
Vector3f macGetViewAngle(Handle<CEntity> henWatcher, Handle<CEntity> henTarget);
// The destination's position in the source's frame (not normalised); (0, 0, 0) when either
// handle resolves to nothing.
Vector3f macGetRelDistance3D(Handle<CEntity> henSrc, Handle<CEntity> henDst);
// The distance between the two positions; -1 when either handle resolves to nothing.
FLOAT macGetDistance(Handle<CEntity> henSrc, Handle<CEntity> henDst);

// The sender of the last event sent; the null handle before any, and once the sender is gone.
Handle<CObject> macGetEventSender();

// Groups: whatever a variable holds, seen as a list of objects (a handle gives one entry, an
// array of handles one per handle, anything else none; a handle whose object is gone gives a
// null entry, which counts as a member).
INDEX macGetMembersCount(const CVariant& vntGroup);
BOOL macIsMember(const CVariant& vntGroup, Handle<CObject> hobMember);
INDEX macGetMemberIndex(const CVariant& vntGroup, Handle<CObject> hobMember);
// The member at the index; out of range, a warning and the null handle.
Handle<CObject> macGetMember(const CVariant& vntGroup, INDEX iMember);
// The group with each new member that it does not hold yet appended.
CVariant macAddToGroup(const CVariant& vntGroup, const CVariant& vntNewMembers);
// The group without the first occurrence of each given member (the last entry takes its place).
CVariant macRemoveFromGroup(const CVariant& vntGroup, const CVariant& vntMembersToRemove);

}  // namespace DrovaneEngine
