// The built-in functions that macro programs and scripts call, and their two declarations.
#include "macro/builtins/MacroBuiltins.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/builtins/VariantSlot.h"
#include "macro/interpreter/MacroThread.h"
#include "startup/VariantList.h"
#include "world/entities/Entity.h"
#include "startup/NativeCall.h"

namespace DrovaneEngine {

namespace {

// Angles are converted through doubles and rounded once: the same as the FLOAT product.
FLOAT ToRadians(FLOAT fDegrees) { return FLOAT(DOUBLE(fDegrees) * DOUBLE(MAC_DEGREES_TO_RADIANS)); }
// Rounded to FLOAT only here, once. The factor lies one FLOAT step below 180/pi, so a DOUBLE pi,
// as std::atan2 can return it, gives 179.99998, while the FLOAT nearest to pi, widened, still
// gives 180.
FLOAT ToDegrees(DOUBLE dRadians) { return FLOAT(dRadians * DOUBLE(MAC_RADIANS_TO_DEGREES)); }

// Intermediate results of the geometry below. The square of any finite FLOAT fits into a DOUBLE,
// so lengths are summed without overflow, and rounding to FLOAT is left to the end.
struct CVector3d {
  DOUBLE x, y, z;
};

// Rᵀ·v, R being the rotation matrix of the quaternion: v seen in the rotated frame.
CVector3d ToFrame(const Quaternion4f& q, const CVector3d& v) {
  const DOUBLE x = q.x, y = q.y, z = q.z, w = q.w;
  // These terms give a rotation matrix only for a quaternion of unit length. Nothing here
  // normalises it, so any other length would also scale or distort the result.
  const DOUBLE r00 = 1 - 2 * (y * y + z * z), r01 = 2 * (x * y - z * w), r02 = 2 * (x * z + y * w);
  const DOUBLE r10 = 2 * (x * y + z * w), r11 = 1 - 2 * (x * x + z * z), r12 = 2 * (y * z - x * w);
  const DOUBLE r20 = 2 * (x * z - y * w), r21 = 2 * (y * z + x * w), r22 = 1 - 2 * (x * x + y * y);
  // Summing down the columns instead of along the rows applies the transpose, which for a rotation
  // is its inverse. A quarter turn about y (y = w = 0.7071) has r00 = 0 and r02 = 1, so the world
  // vector (1, 0, 0) comes out as (0, 0, 1).
  return {r00 * v.x + r10 * v.y + r20 * v.z, r01 * v.x + r11 * v.y + r21 * v.z,
          r02 * v.x + r12 * v.y + r22 * v.z};
}

CVector3d Difference(const Vector3f& vTo, const Vector3f& vFrom) {
  return {DOUBLE(vTo.x) - DOUBLE(vFrom.x), DOUBLE(vTo.y) - DOUBLE(vFrom.y), DOUBLE(vTo.z) - DOUBLE(vFrom.z)};
}

Vector3f ToFloat(const CVector3d& v) { return {FLOAT(v.x), FLOAT(v.y), FLOAT(v.z)}; }

// The object of a handle as the group entries hold it (null when it resolves to nothing).
CObject* ObjectOf(Handle<CObject> hob) { return hob.Get(); }

// Compares pointers, not contents. A null pob is searched for like any other and finds the first
// null entry, so a handle whose object is gone matches a dead member of a group.
INDEX FirstIndex(const CDynamicContainer<CObject>& cobj, CObject* pob) {
  for (INDEX i = 0; i < cobj.Count(); i++) {
    if (cobj.Pointer(i) == pob) return i;
  }
  return -1;
}

// A declared handle type is made on its first lookup by name.
void DeclareHandleType(const char* strName) { mdFindByName(strName); }

// An instance of that name counts only if its type is a function, so other data with the same name
// does not make the declaring functions below skip their work.
BOOL IsDeclared(const char* strFunction) {
  CDataInstance* pdi = mdFindDataByName(strFunction);
  return pdi != nullptr && pdi->GetType() != nullptr && pdi->GetType()->GetKind() == DTT_FUNCTION;
}

}  // namespace

// ---- Numbers ----

FLOAT macRnd() { return mthRndF(); }

FLOAT macAbsF(FLOAT fNumber) {
  ULONG ul;
  memcpy(&ul, &fNumber, sizeof(ul));
  // Clears bit 31, the sign, and leaves exponent and mantissa alone: -2.5 is 0xC0200000 and
  // becomes 0x40200000, which is 2.5. The bits travel through memcpy because reading a FLOAT
  // through a ULONG pointer would break the aliasing rules.
  ul &= 0x7FFFFFFFu;
  FLOAT f;
  memcpy(&f, &ul, sizeof(f));
  return f;
}

// A divisor of 0 and the one quotient that does not fit (the smallest INDEX by -1) would trap:
// both give 0.
INDEX macDivI(INDEX iA, INDEX iB) {
  if (iB == 0 || (iA == INT_MIN && iB == -1)) return 0;
  return iA / iB;
}

INDEX macModI(INDEX iA, INDEX iB) {
  // The remainder of the smallest INDEX by -1 would be 0 and fit, but C++ leaves % undefined
  // whenever the quotient does not fit, so the second test is needed here too.
  if (iB == 0 || (iA == INT_MIN && iB == -1)) return 0;
  // For -7 by 2 this gives -1 and macDivI gives -3, and -3 * 2 - 1 restores -7. In the guarded
  // cases that relation need not hold.
  return iA % iB;
}

// ---- Vectors, rotations, placements ----

Vector3f macV3f(FLOAT fX, FLOAT fY, FLOAT fZ) { return {fX, fY, fZ}; }

// Heading goes into x, pitch into y and banking into z. The getters and setters of single angles
// below rely on the same order.
Quaternion4f macQ(FLOAT fH, FLOAT fP, FLOAT fB) {
  return mthEulerToQuaternion(Vector3f{ToRadians(fH), ToRadians(fP), ToRadians(fB)});
}

QuatVect macQV(Quaternion4f q, Vector3f v) { return {q, v}; }

FLOAT macGetX(Vector3f v) { return v.x; }
FLOAT macGetY(Vector3f v) { return v.y; }
FLOAT macGetZ(Vector3f v) { return v.z; }

// This and the other setters change their own copy of the argument, so a script has to use the
// returned value; the variable it passed keeps its old contents.
Vector3f macSetX(Vector3f v, FLOAT fX) {
  v.x = fX;
  return v;
}
Vector3f macSetY(Vector3f v, FLOAT fY) {
  v.y = fY;
  return v;
}
Vector3f macSetZ(Vector3f v, FLOAT fZ) {
  v.z = fZ;
  return v;
}

// Several sets of angles describe the same rotation, so the angles read back need not be the ones
// that were given to macQ.
Vector3f macGetHPB(Quaternion4f q) {
  const Vector3f v = mthQuaternionToEuler(q);
  return {ToDegrees(v.x), ToDegrees(v.y), ToDegrees(v.z)};
}
// Each of these three runs the whole Euler conversion for one angle; macGetHPB gets all three from
// a single conversion.
FLOAT macGetH(Quaternion4f q) { return ToDegrees(mthQuaternionToEuler(q).x); }
FLOAT macGetP(Quaternion4f q) { return ToDegrees(mthQuaternionToEuler(q).y); }
FLOAT macGetB(Quaternion4f q) { return ToDegrees(mthQuaternionToEuler(q).z); }

// Only fH is converted from degrees; the other two angles stay in radians between the two
// conversions. Near a pitch of 90 degrees heading and banking turn about nearly the same axis, so
// the banking kept there is just one of many possible splits.
Quaternion4f macSetH(Quaternion4f q, FLOAT fH) {
  Vector3f v = mthQuaternionToEuler(q);
  v.x = ToRadians(fH);
  return mthEulerToQuaternion(v);
}
Quaternion4f macSetP(Quaternion4f q, FLOAT fP) {
  Vector3f v = mthQuaternionToEuler(q);
  v.y = ToRadians(fP);
  return mthEulerToQuaternion(v);
}
Quaternion4f macSetB(Quaternion4f q, FLOAT fB) {
  Vector3f v = mthQuaternionToEuler(q);
  v.z = ToRadians(fB);
  return mthEulerToQuaternion(v);
}

Quaternion4f macGetQ(QuatVect qv) { return qv.q; }
Vector3f macGetV(QuatVect qv) { return qv.v; }
// Only the rotation is exchanged. The position is not turned along with it.
QuatVect macSetQ(QuatVect qv, Quaternion4f q) {
  qv.q = q;
  return qv;
}
QuatVect macSetV(QuatVect qv, Vector3f v) {
  qv.v = v;
  return qv;
}

FLOAT macLenV3f(Vector3f v) {
  // Squaring in DOUBLE keeps large vectors finite: (3e20, 4e20, 0) gives 5e20, although 9e40 would
  // already overflow a FLOAT.
  const DOUBLE x = v.x, y = v.y, z = v.z;
  return FLOAT(std::sqrt(x * x + y * y + z * z));
}

// ---- Two entities ----

Vector3f macGetViewAngle(Handle<CEntity> henWatcher, Handle<CEntity> henTarget) {
  CEntity* penWatcher = henWatcher.Get();
  CEntity* penTarget = henTarget.Get();
  if (penWatcher == nullptr || penTarget == nullptr) return {0.0f, 0.0f, 0.0f};
  const QuatVect qvW = penWatcher->GetAbsPlacement();
  const QuatVect qvT = penTarget->GetAbsPlacement();
  const CVector3d d = Difference(qvT.v, qvW.v);
  // The factor is a FLOAT limited to 3e38, so a zero distance gives a zero direction.
  FLOAT fScale = FLOAT(1.0 / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
  // The negated comparison also catches a NaN, for which every ordinary comparison is false.
  if (!(fScale <= 3e38f)) fScale = 3e38f;
  // The components are rounded to FLOAT one by one, so the direction may come out slightly longer
  // than 1. The clamp before std::asin depends on this: beyond 1 in size it would return NaN.
  const CVector3d n = {DOUBLE(FLOAT(d.x * fScale)), DOUBLE(FLOAT(d.y * fScale)), DOUBLE(FLOAT(d.z * fScale))};
  const CVector3d l = ToFrame(qvW.q, n);
  const DOUBLE dSinP = l.y < -1.0 ? -1.0 : (l.y > 1.0 ? 1.0 : l.y);
  const DOUBLE dPitch = std::asin(dSinP);
  // Looking along -z is heading 0, and headings grow toward -x: a target at (-1, 0, 0) in the
  // watcher's frame gives about 90 degrees, one at (1, 0, 0) about -90. Within some 8 degrees of
  // straight up or down x and z are too small to give a steady heading, so it is set to 0.
  const DOUBLE dHeading = (l.y > 0.99 || l.y < -0.99) ? 0.0 : std::atan2(-l.x, -l.z);
  return {ToDegrees(dHeading), ToDegrees(dPitch), 0.0f};
}

Vector3f macGetRelDistance3D(Handle<CEntity> henSrc, Handle<CEntity> henDst) {
  CEntity* penSrc = henSrc.Get();
  CEntity* penDst = henDst.Get();
  if (penSrc == nullptr || penDst == nullptr) return {0.0f, 0.0f, 0.0f};
  const QuatVect qvS = penSrc->GetAbsPlacement();
  const QuatVect qvD = penDst->GetAbsPlacement();
  // Negative z means ahead of the source: an unrotated source at (10, 0, 0) and a destination at
  // (10, 0, -5) give (0, 0, -5).
  return ToFloat(ToFrame(qvS.q, Difference(qvD.v, qvS.v)));
}

FLOAT macGetDistance(Handle<CEntity> henSrc, Handle<CEntity> henDst) {
  CEntity* penSrc = henSrc.Get();
  CEntity* penDst = henDst.Get();
  // A square root is not negative, so -1 cannot be mistaken for a distance; two entities in the
  // same place give 0.
  if (penSrc == nullptr || penDst == nullptr) return -1.0f;
  const CVector3d d = Difference(penDst->GetAbsPlacement().v, penSrc->GetAbsPlacement().v);
  return FLOAT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

// ---- Events ----

Handle<CObject> macGetEventSender() { return Handle<CObject>(macGetLastEventSender()); }

// ---- Groups ----

INDEX macGetMembersCount(const CVariant& vntGroup) { return vntVariantToObjectContainer(vntGroup).Count(); }

BOOL macIsMember(const CVariant& vntGroup, Handle<CObject> hobMember) {
  return FirstIndex(vntVariantToObjectContainer(vntGroup), ObjectOf(hobMember)) >= 0;
}

INDEX macGetMemberIndex(const CVariant& vntGroup, Handle<CObject> hobMember) {
  return FirstIndex(vntVariantToObjectContainer(vntGroup), ObjectOf(hobMember));
}

Handle<CObject> macGetMember(const CVariant& vntGroup, INDEX iMember) {
  // The variable is turned into a list anew on each call, so a script that walks a group by index
  // pays for one conversion per member. Indexes start at 0, and in an empty group every index is
  // out of range.
  const CDynamicContainer<CObject> cobj = vntVariantToObjectContainer(vntGroup);
  if (iMember < 0 || iMember >= cobj.Count()) {
    conWarningF("GetMember() macro function called on variable with member index out of range (=%1)\n",
                iMember);
    return Handle<CObject>();
  }
  return Handle<CObject>(cobj.Pointer(iMember));
}

// vntGroup itself is not changed; the result has to be stored. Each candidate is looked up in the
// growing list, so a repeated newcomer is added once: [A, B] with [B, C, C] gives [A, B, C].
// Duplicates that the group already had stay.
CVariant macAddToGroup(const CVariant& vntGroup, const CVariant& vntNewMembers) {
  CDynamicContainer<CObject> cobj = vntVariantToObjectContainer(vntGroup);
  const CDynamicContainer<CObject> cobjNew = vntVariantToObjectContainer(vntNewMembers);
  for (INDEX i = 0; i < cobjNew.Count(); i++) {
    CObject* pob = cobjNew.Pointer(i);
    if (FirstIndex(cobj, pob) < 0) cobj.Add(pob);
  }
  return vntObjectContainerToVariant(cobj);
}

// The order of the group is not kept: removing [A, B] from [A, B, C, D] first gives [D, B, C],
// then [D, C]. An index obtained earlier from macGetMemberIndex may therefore name another member
// afterwards.
CVariant macRemoveFromGroup(const CVariant& vntGroup, const CVariant& vntMembersToRemove) {
  CDynamicContainer<CObject> cobj = vntVariantToObjectContainer(vntGroup);
  const CDynamicContainer<CObject> cobjGone = vntVariantToObjectContainer(vntMembersToRemove);
  for (INDEX i = 0; i < cobjGone.Count(); i++) {
    // The first occurrence goes and the last entry takes its place.
    cobj.Remove(cobjGone.Pointer(i));
  }
  return vntObjectContainerToVariant(cobj);
}

// ---- Declarations ----

// Numbers, vectors, rotations, placements and the geometry between two entities.
void mdDeclareMacroFunctions() {
  // macRnd stands for the whole block. If it is renamed or no longer declared here, this test has
  // to name another function of the block.
  if (IsDeclared("macRnd")) return;  // a second start-up in the same process
  // Looked up before the declarations whose parameters name this type, so that it is made by then.
  DeclareHandleType("Handle<CEntity>");
  constexpr ULONG F = DTF_MACROBUILTIN;
  // The type names are written by hand, while the adapter is instantiated from the C++ function. A
  // changed signature therefore has to be changed in the strings as well.
  MD_FUNCTION(macRnd, "FLOAT", {}, F, 0, "", vmNativeStubAddress<&macRnd>());
  MD_FUNCTION(macAbsF, "FLOAT", {{"FLOAT", "fNumber"}}, F, 0, "", vmNativeStubAddress<&macAbsF>());
  MD_FUNCTION(macDivI, "INDEX", {{"INDEX", "iA"}, {"INDEX", "iB"}}, F, 0, "",
              vmNativeStubAddress<&macDivI>());
  MD_FUNCTION(macModI, "INDEX", {{"INDEX", "iA"}, {"INDEX", "iB"}}, F, 0, "",
              vmNativeStubAddress<&macModI>());
  MD_FUNCTION(macV3f, "Vector3f", {{"FLOAT", "fX"}, {"FLOAT", "fY"}, {"FLOAT", "fZ"}}, F, 0, "",
              vmNativeStubAddress<&macV3f>());
  MD_FUNCTION(macQ, "Quaternion4f", {{"FLOAT", "fH"}, {"FLOAT", "fP"}, {"FLOAT", "fB"}}, F, 0, "",
              vmNativeStubAddress<&macQ>());
  MD_FUNCTION(macQV, "QuatVect", {{"Quaternion4f", "q"}, {"Vector3f", "v"}}, F, 0, "",
              vmNativeStubAddress<&macQV>());
  MD_FUNCTION(macGetX, "FLOAT", {{"Vector3f", "v"}}, F, 0, "", vmNativeStubAddress<&macGetX>());
  MD_FUNCTION(macGetY, "FLOAT", {{"Vector3f", "v"}}, F, 0, "", vmNativeStubAddress<&macGetY>());
  MD_FUNCTION(macGetZ, "FLOAT", {{"Vector3f", "v"}}, F, 0, "", vmNativeStubAddress<&macGetZ>());
  MD_FUNCTION(macSetX, "Vector3f", {{"Vector3f", "v"}, {"FLOAT", "fX"}}, F, 0, "",
              vmNativeStubAddress<&macSetX>());
  MD_FUNCTION(macSetY, "Vector3f", {{"Vector3f", "v"}, {"FLOAT", "fY"}}, F, 0, "",
              vmNativeStubAddress<&macSetY>());
  MD_FUNCTION(macSetZ, "Vector3f", {{"Vector3f", "v"}, {"FLOAT", "fZ"}}, F, 0, "",
              vmNativeStubAddress<&macSetZ>());
  MD_FUNCTION(macGetHPB, "Vector3f", {{"Quaternion4f", "q"}}, F, 0, "", vmNativeStubAddress<&macGetHPB>());
  MD_FUNCTION(macGetH, "FLOAT", {{"Quaternion4f", "q"}}, F, 0, "", vmNativeStubAddress<&macGetH>());
  MD_FUNCTION(macGetP, "FLOAT", {{"Quaternion4f", "q"}}, F, 0, "", vmNativeStubAddress<&macGetP>());
  MD_FUNCTION(macGetB, "FLOAT", {{"Quaternion4f", "q"}}, F, 0, "", vmNativeStubAddress<&macGetB>());
  MD_FUNCTION(macSetH, "Quaternion4f", {{"Quaternion4f", "q"}, {"FLOAT", "fH"}}, F, 0, "",
              vmNativeStubAddress<&macSetH>());
  MD_FUNCTION(macSetP, "Quaternion4f", {{"Quaternion4f", "q"}, {"FLOAT", "fP"}}, F, 0, "",
              vmNativeStubAddress<&macSetP>());
  MD_FUNCTION(macSetB, "Quaternion4f", {{"Quaternion4f", "q"}, {"FLOAT", "fB"}}, F, 0, "",
              vmNativeStubAddress<&macSetB>());
  MD_FUNCTION(macGetQ, "Quaternion4f", {{"QuatVect", "qv"}}, F, 0, "", vmNativeStubAddress<&macGetQ>());
  MD_FUNCTION(macGetV, "Vector3f", {{"QuatVect", "qv"}}, F, 0, "", vmNativeStubAddress<&macGetV>());
  MD_FUNCTION(macSetQ, "QuatVect", {{"QuatVect", "qv"}, {"Quaternion4f", "q"}}, F, 0, "",
              vmNativeStubAddress<&macSetQ>());
  MD_FUNCTION(macSetV, "QuatVect", {{"QuatVect", "qv"}, {"Vector3f", "v"}}, F, 0, "",
              vmNativeStubAddress<&macSetV>());
  MD_FUNCTION(macLenV3f, "FLOAT", {{"Vector3f", "v"}}, F, 0, "", vmNativeStubAddress<&macLenV3f>());
  MD_FUNCTION(macGetViewAngle, "Vector3f",
              {{"Handle<CEntity>", "henWatcher"}, {"Handle<CEntity>", "henTarget"}}, F, 0, "",
              vmNativeStubAddress<&macGetViewAngle>());
  MD_FUNCTION(macGetRelDistance3D, "Vector3f", {{"Handle<CEntity>", "henSrc"}, {"Handle<CEntity>", "henDst"}},
              F, 0, "", vmNativeStubAddress<&macGetRelDistance3D>());
  MD_FUNCTION(macGetDistance, "FLOAT", {{"Handle<CEntity>", "henSrc"}, {"Handle<CEntity>", "henDst"}}, F, 0,
              "", vmNativeStubAddress<&macGetDistance>());
}

// The last event's sender and the groups.
void mdDeclareMacroGroupFunctions() {
  // The two declaring functions each test a name of their own, so one block can be declared
  // without the other.
  if (IsDeclared("macGetEventSender")) return;  // a second start-up in the same process
  DeclareHandleType("Handle<CObject>");
  constexpr ULONG F = DTF_MACROBUILTIN;
  MD_FUNCTION(macGetEventSender, "Handle<CObject>", {}, F, 0, "", vmNativeStubAddress<&macGetEventSender>());
  // Variant parameters and results pass through the CSlot specialisation of
  // macro/builtins/VariantSlot.h, which must be visible before the first adapter that needs it is
  // instantiated.
  MD_FUNCTION(macGetMembersCount, "INDEX", {{"CVariant", "vntGroup"}}, F, 0, "",
              vmNativeStubAddress<&macGetMembersCount>());
  MD_FUNCTION(macIsMember, "BOOL", {{"CVariant", "vntGroup"}, {"Handle<CObject>", "hobMember"}}, F, 0, "",
              vmNativeStubAddress<&macIsMember>());
  MD_FUNCTION(macGetMemberIndex, "INDEX", {{"CVariant", "vntGroup"}, {"Handle<CObject>", "hobMember"}}, F, 0,
              "", vmNativeStubAddress<&macGetMemberIndex>());
  MD_FUNCTION(macGetMember, "Handle<CObject>", {{"CVariant", "vntGroup"}, {"INDEX", "iMember"}}, F, 0, "",
              vmNativeStubAddress<&macGetMember>());
  MD_FUNCTION(macAddToGroup, "CVariant", {{"CVariant", "vntGroup"}, {"CVariant", "vntNewMembers"}}, F, 0, "",
              vmNativeStubAddress<&macAddToGroup>());
  MD_FUNCTION(macRemoveFromGroup, "CVariant", {{"CVariant", "vntGroup"}, {"CVariant", "vntMembersToRemove"}},
              F, 0, "", vmNativeStubAddress<&macRemoveFromGroup>());
}

}  // namespace DrovaneEngine
