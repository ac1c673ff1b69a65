// Variant makers, readers and kind tests, and CVariantList, an ordered list of owned variants.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CResource;

// Makers: a new variant holding a copy of the argument.
CVariant vntINDEXToVariant(INDEX i);
CVariant vntFLOATToVariant(FLOAT f);
CVariant vntStringToVariant(const char* str);
CVariant vntHandleToVariant(const CMetaHandle& mh);
CVariant vntMetaPointerToVariant(const CMetaPointer& mp);
CVariant vntResourcePointerToVariant(Ptr<CResource> prs);
CVariant vntVector3fToVariant(const Vector3f& v);
CVariant vntQuaternionToVariant(const Quaternion4f& q);
CVariant vntQuatVectToVariant(const QuatVect& qv);
CVariant vntMetaHandleArrayToVariant(const CStaticStackArray<CMetaHandle>& amh);
// One element per entry, in order; a null entry gives an empty handle.
CVariant vntObjectContainerToVariant(const CDynamicContainer<CObject>& cobj);

// Readers never convert between kinds: another kind gives the neutral value.
INDEX vntVariantToINDEX(const CVariant& vnt);
FLOAT vntVariantToFLOAT(const CVariant& vnt);
// The variant's own text (valid while the variant holds it), or "".
const char* vntVariantToString(const CVariant& vnt);
CMetaHandle vntVariantToHandle(const CVariant& vnt);
CMetaPointer vntVariantToMetaPointer(const CVariant& vnt);
Ptr<CResource> vntVariantToResourcePointer(const CVariant& vnt);
Vector3f vntVariantToVector3f(const CVariant& vnt);
Quaternion4f vntVariantToQuaternion(const CVariant& vnt);  // (0, 0, 0, 1) for another kind
QuatVect vntVariantToQuatVect(const CVariant& vnt);
CStaticStackArray<CMetaHandle> vntVariantToMetaHandleArray(const CVariant& vnt);
INDEX vntGetMembersCount(const CVariant& vnt);
// One entry per handle; entries whose object is gone or not a CObject stay null.
CDynamicContainer<CObject> vntVariantToObjectContainer(const CVariant& vnt);

// Kind tests: the implementation's data type is exactly the kind's.
BOOL vntIsIndex(const CVariant& vnt);
BOOL vntIsFloat(const CVariant& vnt);
BOOL vntIsString(const CVariant& vnt);
BOOL vntIsMetaPointer(const CVariant& vnt);
BOOL vntIsResourcePointer(const CVariant& vnt);
BOOL vntIsMetaHandle(const CVariant& vnt);
BOOL vntIsMetaHandleArray(const CVariant& vnt);
BOOL vntIsVector3f(const CVariant& vnt);
BOOL vntIsQuatVect(const CVariant& vnt);

// Elements of a MetaHandleArray variant. Out of range: a guard breach (once) and an empty
// handle, or a warning and null.
CMetaHandle vntGetMetaHandleMember(const CVariant& vnt, INDEX i);
CObject* vntGetObjectMember(const CVariant& vnt, INDEX i);

class CVariantList {
  MD_DECLARE_CLASS(CVariantList)
 public:
  CStaticStackArray<CVariant> vl_avnt;  // allocation step 16

  CVariantList() = default;
  CVariantList(const CVariantList& vl);
  CVariantList& operator=(const CVariantList& vl);
  ~CVariantList() = default;

  void Add(const CVariant& vnt);
  void AddInteger(INDEX i);
  void AddFloat(FLOAT f);
  void AddString(const char* str);
  INDEX Count() const { return vl_avnt.Count(); }
  // The index must be below Count().
  CVariant& operator[](INDEX i) { return vl_avnt[i]; }
  const CVariant& operator[](INDEX i) const { return vl_avnt[i]; }
  void Clear() { vl_avnt.Clear(); }
  BOOL operator==(const CVariantList& vl) const;
  BOOL operator!=(const CVariantList& vl) const { return !(*this == vl); }
};

}  // namespace DrovaneEngine
