// Declarations of the math value types, the ray and the collision primitive description.
#include <cmath>

#include "Core/Math.h"
#include "Core/MetaDeclare.h"
#include "coredecl/CoreDeclarations.h"
#include "coredecl/CoreGlueTraits.h"

namespace DrovaneEngine {

namespace {

// Carried by the members of the vectors, Quaternion4f and QuatVect. The matrices, boxes, Plane4f,
// Ray3f and CPrimitiveDesc pass 0 instead.
constexpr ULONG NET = SMF_NETUPDATE;
// The value types are plain records: besides the base-library flag they may be copied and
// assigned by their bytes, which the script compiler's whole-object assignment requires.
constexpr ULONG CORE_VALUE_TYPE = DTF_CORE | DTF_RAW;

// After an editor changed a primitive: sizes are full extents, so a negative one is taken by
// its magnitude. NOTE: this belongs to CPrimitiveDesc itself (as mdPostChange) once its header
// offers it; the glue then forwards there.
BOOL PrimitiveDescPostChange(CPrimitiveDesc* ppd, CMetaPointer, CMetaPointer) {
  // Iterates over the addresses of the fields, so the correction lands in the object itself and
  // not in a copy.
  for (FLOAT* pf : {&ppd->pd_fSizeX, &ppd->pd_fSizeY, &ppd->pd_fSizeZ}) {
    // A size of -2.5 becomes 2.5. Zero and positive sizes are left untouched, and so is a NaN,
    // since the comparison is false for it.
    if (*pf < 0.0f) {
      *pf = -*pf;
    }
  }
  // The result is TRUE whether or not a size was changed, and the two CMetaPointer arguments play
  // no part in it.
  return TRUE;
}

}  // namespace

// Member statements: the code name doubles as the editor name, except where a type has none.
#define CORE_MEMBER(m, type, id, flags) MD_MEMBER(m, type, #m, id, flags)
// Passes an empty editor name. Matrix34f, Matrix44f and Ray3f use this form; Matrix33f uses the
// labelled one.
#define CORE_MEMBER_NOLABEL(m, type, id, flags) MD_MEMBER(m, type, "", id, flags)

// Every class here also has an mdLeftAsAllocatedTraits entry in CoreGlueTraits.h, so a new value
// type needs a line in both places. Each class must be closed with MD_END_CLASS before the next
// one begins.
void mdDeclareMathTypes() {
  // CORE_VALUE_TYPE lets the object be copied by its bytes, so a member that owns memory or needs
  // a destructor must not be added to such a type. The glue traits enforce the destructor part
  // with a static_assert.
  MD_BEGIN_CLASS(Vector2l, "Vector2l", 1, "", CORE_VALUE_TYPE);
  // The id is a string that counts from "1" within each class. It belongs to the member, so a new
  // member should take an unused id instead of renumbering the existing ones.
  CORE_MEMBER(x, "SLONG", "1", NET);
  CORE_MEMBER(y, "SLONG", "2", NET);
  MD_END_CLASS();
  MD_BEGIN_CLASS(Vector2f, "Vector2f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(x, "FLOAT", "1", NET);
  CORE_MEMBER(y, "FLOAT", "2", NET);
  MD_END_CLASS();
  MD_BEGIN_CLASS(Vector3f, "Vector3f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(x, "FLOAT", "1", NET);
  CORE_MEMBER(y, "FLOAT", "2", NET);
  CORE_MEMBER(z, "FLOAT", "3", NET);
  MD_END_CLASS();
  MD_BEGIN_CLASS(Vector4f, "Vector4f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(x, "FLOAT", "1", NET);
  CORE_MEMBER(y, "FLOAT", "2", NET);
  CORE_MEMBER(z, "FLOAT", "3", NET);
  CORE_MEMBER(w, "FLOAT", "4", NET);
  MD_END_CLASS();
  // Ids run row by row: id = 3 * row + column + 1, so m12 has 3 + 2 + 1 = 6.
  MD_BEGIN_CLASS(Matrix33f, "Matrix33f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(m00, "FLOAT", "1", 0);
  CORE_MEMBER(m01, "FLOAT", "2", 0);
  CORE_MEMBER(m02, "FLOAT", "3", 0);
  CORE_MEMBER(m10, "FLOAT", "4", 0);
  CORE_MEMBER(m11, "FLOAT", "5", 0);
  CORE_MEMBER(m12, "FLOAT", "6", 0);
  CORE_MEMBER(m20, "FLOAT", "7", 0);
  CORE_MEMBER(m21, "FLOAT", "8", 0);
  CORE_MEMBER(m22, "FLOAT", "9", 0);
  MD_END_CLASS();
  // With four columns the formula is 4 * row + column + 1, so m12 has id 7 here but 6 in
  // Matrix33f. Ids cannot be carried over between the two.
  MD_BEGIN_CLASS(Matrix34f, "Matrix34f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER_NOLABEL(m00, "FLOAT", "1", 0);
  CORE_MEMBER_NOLABEL(m01, "FLOAT", "2", 0);
  CORE_MEMBER_NOLABEL(m02, "FLOAT", "3", 0);
  CORE_MEMBER_NOLABEL(m03, "FLOAT", "4", 0);
  CORE_MEMBER_NOLABEL(m10, "FLOAT", "5", 0);
  CORE_MEMBER_NOLABEL(m11, "FLOAT", "6", 0);
  CORE_MEMBER_NOLABEL(m12, "FLOAT", "7", 0);
  CORE_MEMBER_NOLABEL(m13, "FLOAT", "8", 0);
  CORE_MEMBER_NOLABEL(m20, "FLOAT", "9", 0);
  CORE_MEMBER_NOLABEL(m21, "FLOAT", "10", 0);
  CORE_MEMBER_NOLABEL(m22, "FLOAT", "11", 0);
  CORE_MEMBER_NOLABEL(m23, "FLOAT", "12", 0);
  MD_END_CLASS();
  // The first twelve ids equal those of Matrix34f; the extra row m30 to m33 continues with 13 to
  // 16.
  MD_BEGIN_CLASS(Matrix44f, "Matrix44f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER_NOLABEL(m00, "FLOAT", "1", 0);
  CORE_MEMBER_NOLABEL(m01, "FLOAT", "2", 0);
  CORE_MEMBER_NOLABEL(m02, "FLOAT", "3", 0);
  CORE_MEMBER_NOLABEL(m03, "FLOAT", "4", 0);
  CORE_MEMBER_NOLABEL(m10, "FLOAT", "5", 0);
  CORE_MEMBER_NOLABEL(m11, "FLOAT", "6", 0);
  CORE_MEMBER_NOLABEL(m12, "FLOAT", "7", 0);
  CORE_MEMBER_NOLABEL(m13, "FLOAT", "8", 0);
  CORE_MEMBER_NOLABEL(m20, "FLOAT", "9", 0);
  CORE_MEMBER_NOLABEL(m21, "FLOAT", "10", 0);
  CORE_MEMBER_NOLABEL(m22, "FLOAT", "11", 0);
  CORE_MEMBER_NOLABEL(m23, "FLOAT", "12", 0);
  CORE_MEMBER_NOLABEL(m30, "FLOAT", "13", 0);
  CORE_MEMBER_NOLABEL(m31, "FLOAT", "14", 0);
  CORE_MEMBER_NOLABEL(m32, "FLOAT", "15", 0);
  CORE_MEMBER_NOLABEL(m33, "FLOAT", "16", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(Box1f, "Box1f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(x0, "FLOAT", "1", 0);
  CORE_MEMBER(x1, "FLOAT", "2", 0);
  MD_END_CLASS();
  // The members ending in 0 come first and those ending in 1 follow, so x1 has id 3 here, 2 in
  // Box1f and 4 in Box3f.
  MD_BEGIN_CLASS(Box2l, "Box2l", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(x0, "SLONG", "1", 0);
  CORE_MEMBER(y0, "SLONG", "2", 0);
  CORE_MEMBER(x1, "SLONG", "3", 0);
  CORE_MEMBER(y1, "SLONG", "4", 0);
  MD_END_CLASS();
  // Same members and ids as Box2l, with FLOAT in place of SLONG.
  MD_BEGIN_CLASS(Box2f, "Box2f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(x0, "FLOAT", "1", 0);
  CORE_MEMBER(y0, "FLOAT", "2", 0);
  CORE_MEMBER(x1, "FLOAT", "3", 0);
  CORE_MEMBER(y1, "FLOAT", "4", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(Box3f, "Box3f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(x0, "FLOAT", "1", 0);
  CORE_MEMBER(y0, "FLOAT", "2", 0);
  CORE_MEMBER(z0, "FLOAT", "3", 0);
  CORE_MEMBER(x1, "FLOAT", "4", 0);
  CORE_MEMBER(y1, "FLOAT", "5", 0);
  CORE_MEMBER(z1, "FLOAT", "6", 0);
  MD_END_CLASS();
  // The members and ids match Vector4f, but the flags are 0.
  MD_BEGIN_CLASS(Plane4f, "Plane4f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(x, "FLOAT", "1", 0);
  CORE_MEMBER(y, "FLOAT", "2", 0);
  CORE_MEMBER(z, "FLOAT", "3", 0);
  CORE_MEMBER(w, "FLOAT", "4", 0);
  MD_END_CLASS();
  // Must stay ahead of QuatVect, which names this type for its first member.
  MD_BEGIN_CLASS(Quaternion4f, "Quaternion4f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER(x, "FLOAT", "1", NET);
  CORE_MEMBER(y, "FLOAT", "2", NET);
  CORE_MEMBER(z, "FLOAT", "3", NET);
  CORE_MEMBER(w, "FLOAT", "4", NET);
  MD_END_CLASS();
  // After the two types its members name.
  MD_BEGIN_CLASS(QuatVect, "QuatVect", 1, "", CORE_VALUE_TYPE);
  // Members can be declared types and not just basic ones; the string has to match the name given
  // to MD_BEGIN_CLASS. The flag is set on these two members as well as on the ones inside
  // Quaternion4f and Vector3f.
  CORE_MEMBER(q, "Quaternion4f", "1", NET);
  CORE_MEMBER(v, "Vector3f", "2", NET);
  MD_END_CLASS();
}

// Both members are of type Vector3f. The unit list calls this function right after
// mdDeclareMathTypes, so that type is already declared.
void mdDeclareRay3f() {
  MD_BEGIN_CLASS(Ray3f, "Ray3f", 1, "", CORE_VALUE_TYPE);
  CORE_MEMBER_NOLABEL(pos, "Vector3f", "1", 0);
  CORE_MEMBER_NOLABEL(dir, "Vector3f", "2", 0);
  MD_END_CLASS();
}

void mdDeclarePrimitiveDesc() {
  // Declared before the class because pd_prtType refers to it by name. Each entry gives the value,
  // its code name and the label.
  MD_ENUM("PrimitiveType", MD_PLAIN,
          {{PRT_SPHERE, "PRT_SPHERE", "Sphere"},
           {PRT_BOX, "PRT_BOX", "Box"},
           {PRT_CAPSULE, "PRT_CAPSULE", "Capsule"},
           {PRT_CYLINDER, "PRT_CYLINDER", "Cylinder"},
           {PRT_CONE, "PRT_CONE", "Cone"},
           {PRT_ELIPSOID, "PRT_ELIPSOID", "Elipsoid"}});
  // Has DTF_CORE without DTF_RAW, so unlike the value types it is not marked for copying by bytes.
  // It has no entry in CoreGlueTraits.h either.
  MD_BEGIN_CLASS(CPrimitiveDesc, "CPrimitiveDesc", 3, "", DTF_CORE);
  // MD_MEMBER is used directly because the labels differ from the code names, such as "Size X" for
  // pd_fSizeX.
  MD_MEMBER(pd_prtType, "PrimitiveType", "Type", "1", 0);
  MD_MEMBER(pd_fSizeX, "FLOAT", "Size X", "2", 0);
  MD_MEMBER(pd_fSizeY, "FLOAT", "Size Y", "3", 0);
  MD_MEMBER(pd_fSizeZ, "FLOAT", "Size Z", "4", 0);
  // Attaches the function above to this class, so it has to stand between MD_BEGIN_CLASS and
  // MD_END_CLASS. A size edited to -4 is thereby turned into 4.
  MD_HOOK(MD_POSTCHANGE, &PrimitiveDescPostChange);
  MD_END_CLASS();
}

#undef CORE_MEMBER
#undef CORE_MEMBER_NOLABEL

}  // namespace DrovaneEngine
