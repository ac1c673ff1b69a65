// Variant makers, readers, kind tests and element access; CVariantList and its declaration.
#include "startup/VariantList.h"

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Resource.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {

namespace {
// Converts engine values to variants and back, and keeps variants in an ordered list. Makers
// allocate an implementation and hand it to a CVariant; readers go the other way through KindOf, a
// dynamic_cast whose null result makes them answer a neutral value. The kind tests compare data
// types instead and use KindOf only while those types are null. Object containers travel as arrays
// of meta handles, and ObjectOfHandle turns each handle back into an object. CVariantList copies
// and compares element by element, relying on the assignment and equality of CVariant.
template <class T>
const T* KindOf(const CVariant& vnt) {
  // The result is borrowed from the variant and must not be used after that variant is assigned to
  // or destroyed.
  return dynamic_cast<const T*>(vnt.vnt_pviVariantImp);
}
// Exactly the kind's data type, as the kind tests compare it.
template <class T>
BOOL IsKind(const CVariant& vnt) {
  CDataType* pdt = vnt.GetImpType();
  // One known type is enough to decide: if the variant's type is set and T's is still null, the
  // comparison below gives FALSE, and the class is not consulted.
  if (pdt != nullptr || T::md_pdtDataType != nullptr) {
    return pdt == T::md_pdtDataType;
  }
  // Before the declarations have run every type is null: the class decides.
  return KindOf<T>(vnt) != nullptr;
}
}  // namespace

CVariant vntINDEXToVariant(INDEX i) { return CVariant(vntNewImp<CVariantImpINDEX>(i)); }
CVariant vntFLOATToVariant(FLOAT f) { return CVariant(vntNewImp<CVariantImpFLOAT>(f)); }
CVariant vntStringToVariant(const char* str) { return CVariant(vntNewImp<CVariantImpString>(str)); }
CVariant vntHandleToVariant(const CMetaHandle& mh) { return CVariant(vntNewImp<CVariantImpHANDLE>(mh)); }
CVariant vntMetaPointerToVariant(const CMetaPointer& mp) {
  return CVariant(vntNewImp<CVariantImpMetaPointer>(mp));
}
CVariant vntResourcePointerToVariant(Ptr<CResource> prs) {
  // The by-value prs keeps the resource referenced while the raw pointer is passed on; by the time
  // it is released, vi_prs holds its own reference.
  return CVariant(vntNewImp<CVariantImpResourcePointer>(static_cast<CResource*>(prs.Get())));
}
CVariant vntVector3fToVariant(const Vector3f& v) { return CVariant(vntNewImp<CVariantImpV3f>(v)); }
CVariant vntQuaternionToVariant(const Quaternion4f& q) { return CVariant(vntNewImp<CVariantImpQ>(q)); }
CVariant vntQuatVectToVariant(const QuatVect& qv) { return CVariant(vntNewImp<CVariantImpQV>(qv)); }

CVariant vntMetaHandleArrayToVariant(const CStaticStackArray<CMetaHandle>& amh) {
  CVariantImpMetaHandleArray* pvi = vntNewImp<CVariantImpMetaHandleArray>();
  // Nothing owns pvi until the return statement wraps it, so any new early exit between the two
  // would have to release it.
  pvi->vi_amh = amh;
  return CVariant(pvi);
}

CVariant vntObjectContainerToVariant(const CDynamicContainer<CObject>& cobj) {
  CVariantImpMetaHandleArray* pvi = vntNewImp<CVariantImpMetaHandleArray>();
  for (INDEX i = 0; i < cobj.Count(); i++) {
    CObject* pobj = cobj.Pointer(i);
    // The handle carries the type that the object itself reports, which ObjectOfHandle later
    // tests. Null entries are pushed too, so positions match: {a, null, b} gives three elements
    // with b still at index 2.
    pvi->vi_amh.Push() = pobj != nullptr ? CMetaHandle(pobj, pobj->mdGetDataType()) : CMetaHandle();
  }
  return CVariant(pvi);
}

INDEX vntVariantToINDEX(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpINDEX>(vnt);
  // A float variant holding 2.5 gives 0 here, not 2. As 0 is also a legitimate value, callers that
  // must tell the cases apart need vntIsIndex first.
  return p != nullptr ? p->vi_iValue : 0;
}
FLOAT vntVariantToFLOAT(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpFLOAT>(vnt);
  return p != nullptr ? p->vi_fValue : 0.0f;
}
const char* vntVariantToString(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpString>(vnt);
  // The pointer leads into the variant's own string, so reading from a temporary variant leaves it
  // dangling at the end of the full expression.
  return p != nullptr ? p->vi_strString.c_str() : "";
}
CMetaHandle vntVariantToHandle(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpHANDLE>(vnt);
  return p != nullptr ? p->vi_mh : CMetaHandle();
}
CMetaPointer vntVariantToMetaPointer(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpMetaPointer>(vnt);
  return p != nullptr ? p->vi_mp : CMetaPointer();
}
Ptr<CResource> vntVariantToResourcePointer(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpResourcePointer>(vnt);
  return p != nullptr ? p->vi_prs : Ptr<CResource>();
}
Vector3f vntVariantToVector3f(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpV3f>(vnt);
  return p != nullptr ? p->vi_vValue : Vector3f{0.0f, 0.0f, 0.0f};
}
Quaternion4f vntVariantToQuaternion(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpQ>(vnt);
  return p != nullptr ? p->vi_qValue : Quaternion4f{0.0f, 0.0f, 0.0f, 1.0f};
}
QuatVect vntVariantToQuatVect(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpQV>(vnt);
  return p != nullptr ? p->vi_qvValue : QuatVect{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
}
CStaticStackArray<CMetaHandle> vntVariantToMetaHandleArray(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpMetaHandleArray>(vnt);
  return p != nullptr ? p->vi_amh : CStaticStackArray<CMetaHandle>();
}
INDEX vntGetMembersCount(const CVariant& vnt) {
  const auto* p = KindOf<CVariantImpMetaHandleArray>(vnt);
  // Counts array elements only: a variant with a single handle gives 0, although
  // vntVariantToObjectContainer makes one entry of it.
  return p != nullptr ? p->vi_amh.Count() : 0;
}

namespace {
CObject* ObjectOfHandle(const CMetaHandle& mh) {
  // The null test comes first so that mdIsDerivedFrom is asked only about a real type. The cast
  // below has no run-time check and depends on this derivation test.
  if (mh.mh_pdtType == nullptr || !mdIsDerivedFrom(mh.mh_pdtType, mdFindByName("CObject"))) {
    return nullptr;
  }
  return static_cast<CObject*>(mh.GetPointer());
}
}  // namespace

CDynamicContainer<CObject> vntVariantToObjectContainer(const CVariant& vnt) {
  CDynamicContainer<CObject> cobj;
  cobj.SetAllocationStep(16);
  if (const auto* ph = KindOf<CVariantImpHANDLE>(vnt)) {
    // Adds the entry even when it is null, so the container's count equals the number of handles;
    // callers must test each pointer.
    cobj.Add(ObjectOfHandle(ph->vi_mh));
  } else if (const auto* pa = KindOf<CVariantImpMetaHandleArray>(vnt)) {
    for (INDEX i = 0; i < pa->vi_amh.Count(); i++) {
      cobj.Add(ObjectOfHandle(pa->vi_amh[i]));
    }
  }
  return cobj;
}

BOOL vntIsIndex(const CVariant& vnt) { return IsKind<CVariantImpINDEX>(vnt); }
BOOL vntIsFloat(const CVariant& vnt) { return IsKind<CVariantImpFLOAT>(vnt); }
BOOL vntIsString(const CVariant& vnt) { return IsKind<CVariantImpString>(vnt); }
BOOL vntIsMetaPointer(const CVariant& vnt) { return IsKind<CVariantImpMetaPointer>(vnt); }
BOOL vntIsResourcePointer(const CVariant& vnt) { return IsKind<CVariantImpResourcePointer>(vnt); }
// Looks at the kind alone: a handle variant whose object is gone still passes, and IsValid is the
// separate question.
BOOL vntIsMetaHandle(const CVariant& vnt) { return IsKind<CVariantImpHANDLE>(vnt); }
BOOL vntIsMetaHandleArray(const CVariant& vnt) { return IsKind<CVariantImpMetaHandleArray>(vnt); }
BOOL vntIsVector3f(const CVariant& vnt) { return IsKind<CVariantImpV3f>(vnt); }
BOOL vntIsQuatVect(const CVariant& vnt) { return IsKind<CVariantImpQV>(vnt); }

CMetaHandle vntGetMetaHandleMember(const CVariant& vnt, INDEX i) {
  const auto* pa = KindOf<CVariantImpMetaHandleArray>(vnt);
  if (pa == nullptr) {
    return CMetaHandle();
  }
  // With three elements, indexes 0 to 2 pass. A variant of another kind has already returned
  // quietly, so only a bad index on a real array is logged.
  if (i < 0 || i >= pa->vi_amh.Count()) {
    corLogGuardBreach();
    return CMetaHandle();
  }
  return pa->vi_amh[i];
}

CObject* vntGetObjectMember(const CVariant& vnt, INDEX i) {
  const auto* pa = KindOf<CVariantImpMetaHandleArray>(vnt);
  if (pa == nullptr) {
    return nullptr;
  }
  if (i < 0 || i >= pa->vi_amh.Count()) {
    conWarningF("Out of range object requested on meta handle array variant.\n");
    return nullptr;
  }
  // Null can also mean that the handle at a valid index leads to no CObject, so a null result does
  // not prove a bad index.
  return ObjectOfHandle(pa->vi_amh[i]);
}

CVariantList::CVariantList(const CVariantList& vl) {
  vl_avnt.SetAllocationStep(vl.vl_avnt.sa_ctAllocationStep);
  // Reserves the source's allocated room, not just its count, before the pushes below.
  vl_avnt.Reserve(vl.vl_avnt.GetAllocatedCount());
  for (INDEX i = 0; i < vl.Count(); i++) {
    vl_avnt.Push() = vl[i];
  }
}

CVariantList& CVariantList::operator=(const CVariantList& vl) {
  // Without this test, assigning a list to itself would clear the elements before the loop could
  // copy them.
  if (this != &vl) {
    vl_avnt.Clear();
    vl_avnt.Reserve(vl.vl_avnt.GetAllocatedCount());
    for (INDEX i = 0; i < vl.Count(); i++) {
      vl_avnt.Push() = vl[i];
    }
  }
  return *this;
}

void CVariantList::Add(const CVariant& vnt) {
  // Growth fills the new room with void variants and assigns the old ones into it: the
  // array's push does the same by moving the old elements over.
  vl_avnt.Push() = vnt;
}
// The maker's temporary variant is copied into the list and destroyed at the end of the statement;
// the other two typed adders work the same way.
void CVariantList::AddInteger(INDEX i) { Add(vntINDEXToVariant(i)); }
void CVariantList::AddFloat(FLOAT f) { Add(vntFLOATToVariant(f)); }
void CVariantList::AddString(const char* str) { Add(vntStringToVariant(str)); }

// Order matters, so {1, 2} and {2, 1} differ, while two empty lists are equal. The count test also
// keeps the loop within both arrays.
BOOL CVariantList::operator==(const CVariantList& vl) const {
  if (Count() != vl.Count()) {
    return FALSE;
  }
  for (INDEX i = 0; i < Count(); i++) {
    if (!(vl_avnt[i] == vl.vl_avnt[i])) {
      return FALSE;
    }
  }
  return TRUE;
}

void mdDeclareVariantList() {
  // Makes repeated calls harmless: once the type is registered, the declaration is not run again.
  // The null test guards the IsRegistered call.
  if (CVariantList::md_pdtDataType != nullptr && CVariantList::md_pdtDataType->IsRegistered()) {
    return;
  }
  MD_BEGIN_CLASS(CVariantList, "CVariantList", 1, "", 0);
  MD_MEMBER(vl_avnt, "CStaticStackArray<CVariant>", "", "1", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
