// Generic operations over declared objects: new, delete, construct and destruct (through the
// glue, or by kinds), final objects, hook calls and containers by description.
#include <cstring>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Handles.h"
#include "Core/MetaGlue.h"
#include "MetaData_local.h"
#include "Unaligned_local.h"

namespace DrovaneEngine {

namespace {

// Nesting of by-kind construction (classes embedded in classes) beyond this is a broken type.
constexpr INDEX MAX_KIND_DEPTH = 64;

// The memory layouts of the container classes, for containers known only by description.
struct CStaticArrayLayout {
  // The number of elements, all of them constructed; this container has no spare capacity.
  INDEX sa_Count;
  UBYTE* sa_Array;
};
struct CStackArrayLayout {
  // Capacity in elements. Only the first sa_UsedCount of them are constructed; the storage behind
  // them is raw and must not be destructed.
  INDEX sa_ctAllocated;
  UBYTE* sa_Array;
  INDEX sa_UsedCount;
  // Capacity is rounded up to a multiple of this. Emptying a container keeps it, so
  // mdContainerResize can still read it afterwards.
  INDEX sa_ctAllocationStep;
};
// The functions below read and write container memory through these structs, so a field that moves
// in the templates has to stop the build here instead of corrupting containers at run time.
static_assert(sizeof(CStaticArrayLayout) == sizeof(CStaticArray<UBYTE>));
static_assert(offsetof(CStaticArrayLayout, sa_Count) == offsetof(CStaticArray<UBYTE>, sa_Count));
static_assert(offsetof(CStaticArrayLayout, sa_Array) == offsetof(CStaticArray<UBYTE>, sa_Array));
static_assert(sizeof(CStackArrayLayout) == sizeof(CStaticStackArray<UBYTE>));
static_assert(offsetof(CStackArrayLayout, sa_ctAllocated) ==
              offsetof(CStaticStackArray<UBYTE>, sa_ctAllocated));
static_assert(offsetof(CStackArrayLayout, sa_Array) == offsetof(CStaticStackArray<UBYTE>, sa_Array));
static_assert(offsetof(CStackArrayLayout, sa_UsedCount) == offsetof(CStaticStackArray<UBYTE>, sa_UsedCount));
static_assert(offsetof(CStackArrayLayout, sa_ctAllocationStep) ==
              offsetof(CStaticStackArray<UBYTE>, sa_ctAllocationStep));
// A dynamic container is one stack array of pointers.
static_assert(sizeof(CDynamicContainer<CDataType>) == sizeof(CStackArrayLayout));

// The null test matters while md_pdtCString is itself null: a null type would otherwise compare
// equal to it.
BOOL IsCString(CDataType* pdt) { return pdt != nullptr && pdt == md_pdtCString; }
BOOL IsCWString(CDataType* pdt) { return pdt != nullptr && pdt == md_pdtCWString; }

// The type whose statistics container storage of an element type counts under: the class for
// declared classes (what the container templates use), none for the rest.
CDataType* StorageTypeOf(CDataType* pdtElement) {
  // mdContainerResize allocates under this type and EmptyContainer frees under it. Both must keep
  // using the same rule, or the statistics of a class would drift.
  return (pdtElement != nullptr && pdtElement->GetKind() == DTT_STRUCT) ? pdtElement : nullptr;
}

// ulMemberFlags are the flags of the class member that holds the value. They decide whether a raw
// pointer found there owns its pointee.
void DestructValue(CDataType* pdt, void* p, ULONG ulMemberFlags, INDEX ctDepth);
void ConstructValue(CDataType* pdt, void* p, INDEX ctDepth);

// Frees the storage of a container element array after its elements are gone.
void FreeStorage(UBYTE* pa, CDataType* pdtStorage) {
  // Null means that nothing was ever allocated, so nothing is counted either. Otherwise the pre
  // call needs the block still present, while the post call comes after the free and takes only
  // the type.
  if (pa == nullptr) {
    return;
  }
  memPreDeleteArrayRC_internal(pa, pdtStorage);
  memDeleteArray_internal(pa);
  memPostDeleteArrayRC_internal(pdtStorage);
}

// Deletes the pointee of an owned pointer slot (under its final type).
void DeleteOwnedPointee(CDataType* pdtTarget, void* pObject) {
  if (pObject != nullptr) {
    // The slot may be declared as a pointer to a base class; going through the final object
    // deletes the whole derived object under its own type.
    mdDelete(mdGetFinalObject(CMetaPointer(pdtTarget, pObject)));
  }
}

// The cast holds only for fixed arrays and the three container kinds, so callers have to know the
// kind first. The result can be null when the element type is not known, and callers test for
// that.
CDataType* ElementOf(CDataType* pdtContainer) {
  return static_cast<CDataType_Container*>(pdtContainer)->GetElementType();
}

// Destructs ct elements of a container's storage (nothing for an unknown element type).
void DestructElements(CDataType* pdtElement, UBYTE* pubArray, INDEX ct, ULONG ulMemberFlags, INDEX ctDepth) {
  if (pdtElement == nullptr) return;
  const SLONG slSize = pdtElement->GetSize();
  for (INDEX i = 0; i < ct; i++) {
    // The index is widened before the multiplication, so the byte offset of a large array does not
    // overflow. The flags pass on to each element, which lets a container of owned pointers delete
    // its pointees.
    DestructValue(pdtElement, pubArray + SQUAD(i) * slSize, ulMemberFlags, ctDepth + 1);
  }
}

// Destroys every element of a described container and frees its storage, leaving it empty.
void EmptyContainer(CDataType* pdt, void* p, ULONG ulMemberFlags, INDEX ctDepth) {
  CDataType* pdtElement = ElementOf(pdt);
  switch (pdt->GetKind()) {
    case DTT_CSTATICARRAY: {
      CStaticArrayLayout* psa = static_cast<CStaticArrayLayout*>(p);
      DestructElements(pdtElement, psa->sa_Array, psa->sa_Count, ulMemberFlags, ctDepth);
      FreeStorage(psa->sa_Array, StorageTypeOf(pdtElement));
      psa->sa_Array = nullptr;
      psa->sa_Count = 0;
      break;
    }
    case DTT_CSTATICSTACKARRAY: {
      CStackArrayLayout* psa = static_cast<CStackArrayLayout*>(p);
      DestructElements(pdtElement, psa->sa_Array, psa->sa_UsedCount, ulMemberFlags, ctDepth);
      FreeStorage(psa->sa_Array, StorageTypeOf(pdtElement));
      // The fields are reset right after the free, so emptying the same container twice does no
      // harm: the second time finds no elements and a null array.
      psa->sa_Array = nullptr;
      psa->sa_UsedCount = 0;
      psa->sa_ctAllocated = 0;
      break;
    }
    case DTT_CDYNAMICCONTAINER: {
      CStackArrayLayout* psa = static_cast<CStackArrayLayout*>(p);
      void** ap = reinterpret_cast<void**>(psa->sa_Array);
      // A dynamic container stores bare pointers, so the pointees are touched only if the member
      // is marked as owning them; otherwise just the array of slots is freed.
      if (ulMemberFlags & SMF_OWNED) {
        for (INDEX i = 0; i < psa->sa_UsedCount; i++) {
          void* pObject = ap[i];
          // The slot is cleared before the delete, so code that runs during the delete and looks
          // into the container finds null and not a half-destroyed object.
          ap[i] = nullptr;
          DeleteOwnedPointee(pdtElement, pObject);
        }
      }
      // The storage holds pointers and not elements, so it counts under no type, just as
      // mdContainerResize allocates it.
      FreeStorage(psa->sa_Array, nullptr);
      psa->sa_Array = nullptr;
      psa->sa_UsedCount = 0;
      psa->sa_ctAllocated = 0;
      break;
    }
    default:
      break;
  }
}

// Makes an empty container in raw memory.
void ConstructContainer(CDataType* pdt, void* p) {
  // An empty container holds no elements, so the element type used in the placement new does not
  // matter, only the layout checked above.
  switch (pdt->GetKind()) {
    case DTT_CSTATICARRAY:
      ::new (p) CStaticArray<UBYTE>();
      break;
    case DTT_CSTATICSTACKARRAY:
      ::new (p) CStaticStackArray<UBYTE>();
      break;
    case DTT_CDYNAMICCONTAINER:
      ::new (p) CDynamicContainer<CDataType>();
      break;
    default:
      break;
  }
}

// The levels of a class below its nearest ancestor with its own construct glue; that ancestor
// (or null) goes to ppdtsNative.
void GetScriptLevels(CDataType_Struct* pdts, std::vector<CDataType_Struct*>& apdtsLevels,
                     CDataType_Struct** ppdtsNative) {
  // The chain runs from the root class to pdts itself, which is its last entry. It must hold at
  // least that entry, because size() - 1 would wrap around on an empty vector.
  std::vector<CDataType_Struct*> apdtsChain;
  mdGetClassChain(pdts, apdtsChain);
  *ppdtsNative = nullptr;
  size_t iFirstScript = 0;
  // Search from the type's base upwards: the type's own glue is never used here.
  for (size_t i = apdtsChain.size() - 1; i-- > 0;) {
    // With a chain A, B, C where only A has construct glue, the search for C tests B, then A, and
    // gives A as native and B, C as the levels. If no ancestor has glue, the levels are the whole
    // chain.
    if (apdtsChain[i]->HasOwnGlue(MD_CONSTRUCT)) {
      *ppdtsNative = apdtsChain[i];
      iFirstScript = i + 1;
      break;
    }
  }
  apdtsLevels.assign(apdtsChain.begin() + ptrdiff_t(iFirstScript), apdtsChain.end());
}

// Builds the object in three steps: the native ancestor through its glue, then zeros over the
// rest, then the members of the levels below, base level first. The order matters, as each step
// relies on the memory left by the one before.
void ConstructStructByKinds(CDataType_Struct* pdts, UBYTE* p, INDEX ctDepth) {
  std::vector<CDataType_Struct*> apdtsLevels;
  CDataType_Struct* pdtsNative = nullptr;
  GetScriptLevels(pdts, apdtsLevels, &pdtsNative);
  const SLONG slSize = pdts->GetSize();
  SLONG slNativeSize = 0;
  if (pdtsNative != nullptr) {
    // Placement new of the native part sets up its virtual table and members.
    pdtsNative->GetFunctions()->dtf_pfnConstruct(CMetaPointer(pdtsNative, p));
    slNativeSize = pdtsNative->GetSize();
  }
  if (slSize > slNativeSize) {
    // Starts behind the native part so as not to wipe its virtual table. With a native size of 24
    // and a full size of 40 it clears bytes 24 to 39, which also covers padding and members whose
    // type is unknown.
    memset(p + slNativeSize, 0, size_t(slSize - slNativeSize));
  }
  for (CDataType_Struct* pdtsLevel : apdtsLevels) {
    for (INDEX i = 0; i < pdtsLevel->GetMembersCount(); i++) {
      const CDataType_StructMember* pdtsm = pdtsLevel->GetMember(i);
      CDataType* pdtMember = pdtsm->GetType();
      // A member that starts inside the native part lies in memory the glue has already
      // constructed; making it again would overwrite a live value.
      if (pdtMember != nullptr && pdtsm->dtsm_slOffset >= slNativeSize) {
        ConstructValue(pdtMember, p + pdtsm->dtsm_slOffset, ctDepth + 1);
      }
    }
  }
}

void DestructStructByKinds(CDataType_Struct* pdts, UBYTE* p, INDEX ctDepth) {
  std::vector<CDataType_Struct*> apdtsLevels;
  CDataType_Struct* pdtsNative = nullptr;
  GetScriptLevels(pdts, apdtsLevels, &pdtsNative);
  const SLONG slNativeSize = pdtsNative != nullptr ? pdtsNative->GetSize() : 0;
  // The reverse of construction: the most derived level first, its last member first.
  for (size_t iLevel = apdtsLevels.size(); iLevel-- > 0;) {
    CDataType_Struct* pdtsLevel = apdtsLevels[iLevel];
    for (INDEX i = pdtsLevel->GetMembersCount() - 1; i >= 0; i--) {
      const CDataType_StructMember* pdtsm = pdtsLevel->GetMember(i);
      CDataType* pdtMember = pdtsm->GetType();
      if (pdtMember != nullptr && pdtsm->dtsm_slOffset >= slNativeSize) {
        // Here the flags of the member itself go along, so an owned pointer is deleted. This is
        // where ownership enters the recursion.
        DestructValue(pdtMember, p + pdtsm->dtsm_slOffset, pdtsm->dtsm_ulFlags, ctDepth + 1);
      }
    }
  }
  // The native ancestor was chosen for its construct glue, which does not imply destruct glue, so
  // that is tested on its own. It runs last, after the levels that were built on top of it.
  if (pdtsNative != nullptr && pdtsNative->HasOwnGlue(MD_DESTRUCT)) {
    pdtsNative->GetFunctions()->dtf_pfnDestruct(CMetaPointer(pdtsNative, p));
  }
}

// Constructs one value of a type in raw memory: classes through their glue when they have it.
void ConstructValue(CDataType* pdt, void* p, INDEX ctDepth) {
  pdt = mdFollowTypedefs(pdt);
  // An unresolved type has no known size, so the memory stays as it was. Inside a class built by
  // kinds it has already been zeroed.
  if (pdt == nullptr || ctDepth > MAX_KIND_DEPTH) {
    return;
  }
  switch (pdt->GetKind()) {
    case DTT_SIMPLE:
      // Members of packed objects may sit at any address (Unaligned_local.h).
      if (IsCString(pdt)) {
        corConstructUnaligned<CString>(p);
      } else if (IsCWString(pdt)) {
        corConstructUnaligned<CWString>(p);
      } else {
        memset(p, 0, size_t(pdt->GetSize()));
      }
      break;
    case DTT_VALUEFIELD:
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_HANDLE:
    case DTT_SMARTPOINTER:  // a null Ptr is one null pointer
      memset(p, 0, size_t(pdt->GetSize()));
      break;
    case DTT_ARRAY: {
      CDataType* pdtElement = ElementOf(pdt);
      // Without an element type there is nothing to construct one by one, but the array's own size
      // is still known, so all of it is zeroed.
      if (pdtElement == nullptr) {
        memset(p, 0, size_t(pdt->GetSize()));
        break;
      }
      const SLONG slSize = pdtElement->GetSize();
      const INDEX ct = static_cast<CDataType_Array*>(pdt)->GetElementsCount();
      for (INDEX i = 0; i < ct; i++) {
        ConstructValue(pdtElement, static_cast<UBYTE*>(p) + SQUAD(i) * slSize, ctDepth + 1);
      }
      break;
    }
    case DTT_STRUCT: {
      CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
      // Only the class's own glue builds the whole object. Inherited glue would make just the
      // ancestor's part, so that case goes by kinds, where the levels below the ancestor are
      // added.
      if (pdts->HasOwnGlue(MD_CONSTRUCT)) {
        pdts->GetFunctions()->dtf_pfnConstruct(CMetaPointer(pdts, p));
      } else {
        ConstructStructByKinds(pdts, static_cast<UBYTE*>(p), ctDepth);
      }
      break;
    }
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
      ConstructContainer(pdt, p);
      break;
    default:
      break;  // functions, void and script states hold no data
  }
}

// The counterpart of ConstructValue. The member flags pass through arrays and containers to their
// elements but stop at a class, whose members bring their own flags. Value fields, references and
// handles fall to the default and need no work.
void DestructValue(CDataType* pdt, void* p, ULONG ulMemberFlags, INDEX ctDepth) {
  pdt = mdFollowTypedefs(pdt);
  if (pdt == nullptr || ctDepth > MAX_KIND_DEPTH) {
    return;
  }
  switch (pdt->GetKind()) {
    case DTT_SIMPLE:
      // Members of packed objects may sit at any address (Unaligned_local.h).
      if (IsCString(pdt)) {
        corDestructUnaligned<CString>(p);
      } else if (IsCWString(pdt)) {
        corDestructUnaligned<CWString>(p);
      }
      break;
    case DTT_POINTER:
      // A pointer without the owned flag is left exactly as it is, pointee and slot alike.
      if (ulMemberFlags & SMF_OWNED) {
        void* pObject = corLoadUnaligned<void*>(p);
        // Cleared before the delete, so that anything reached from the pointee's destruction sees
        // null in this member.
        corStoreUnaligned<void*>(p, nullptr);
        DeleteOwnedPointee(static_cast<CDataType_Pointer*>(pdt)->GetTarget(), pObject);
      }
      break;
    case DTT_SMARTPOINTER:
      // Ptr<CSmartObject> is used for every smart pointer, whatever its declared target;
      // destroying it gives up the reference it holds.
      corDestructUnaligned<Ptr<CSmartObject>>(p);
      break;
    case DTT_ARRAY: {
      CDataType* pdtElement = ElementOf(pdt);
      if (pdtElement == nullptr) {
        break;
      }
      const SLONG slSize = pdtElement->GetSize();
      const INDEX ct = static_cast<CDataType_Array*>(pdt)->GetElementsCount();
      // Last element first, the reverse of construction.
      for (INDEX i = ct - 1; i >= 0; i--) {
        DestructValue(pdtElement, static_cast<UBYTE*>(p) + SQUAD(i) * slSize, ulMemberFlags, ctDepth + 1);
      }
      break;
    }
    case DTT_STRUCT: {
      CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
      if (pdts->HasOwnGlue(MD_DESTRUCT)) {
        // The glue gets no member flags: how the class treats its own pointers is up to its
        // destructor.
        pdts->GetFunctions()->dtf_pfnDestruct(CMetaPointer(pdts, p));
      } else if (!pdts->HasOwnGlue(MD_CONSTRUCT)) {
        // Reached only if the class has neither construct nor destruct glue, so the by-kinds
        // teardown meets only objects that were also constructed by kinds in ConstructValue.
        DestructStructByKinds(pdts, static_cast<UBYTE*>(p), ctDepth);
      }
      break;
    }
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
      EmptyContainer(pdt, p, ulMemberFlags, ctDepth);
      break;
    default:
      break;
  }
}

// Kinds that mdNew can make.
BOOL IsCreatableKind(INDEX iKind) {
  // Typedefs are missing from the list because NewObject resolves them before asking. References,
  // functions, void and script states are refused.
  switch (iKind) {
    case DTT_SIMPLE:
    case DTT_VALUEFIELD:
    case DTT_POINTER:
    case DTT_ARRAY:
    case DTT_STRUCT:
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE:
      return TRUE;
    default:
      return FALSE;
  }
}

// mdNew's work; on failure the reason goes to strError.
CMetaPointer NewObject(CDataType* pdtGiven, INDEX ct, CString& strError) {
  // The checks run before any memory is taken. The messages name the type as given, so a caller
  // who passed a typedef reads that name and not the resolved one.
  if (pdtGiven == nullptr) {
    strError = "Cannot create an object of a null data type.";
    return CMetaPointer();
  }
  CDataType* pdt = mdFollowTypedefs(pdtGiven);
  if (pdt == nullptr || !IsCreatableKind(pdt->GetKind())) {
    strError = strPrintF("Cannot create an object of data type %1.", pdtGiven->GetName());
    return CMetaPointer();
  }
  if (mdIsAbstract(pdt)) {
    strError = strPrintF("Cannot create an object of abstract data type %1.", pdtGiven->GetName());
    return CMetaPointer();
  }
  if (pdt->GetKind() == DTT_STRUCT) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    // A class with its own glue does the whole job, including the handling of ct, and reports
    // failure through a null object.
    if (pdts->HasOwnGlue(MD_NEW)) {
      CMetaPointer mp = pdts->GetFunctions()->dtf_pfnNew(pdts, ct);
      if (mp.mp_pObject == nullptr) {
        strError = strPrintF("Cannot create an object of data type %1.", pdtGiven->GetName());
      }
      return mp;
    }
  }
  // By kinds: memory from the protocol, then the value constructed in place. Arrays always
  // carry the count word, so that mdDelete knows what to destroy.
  const SLONG slSize = pdt->GetSize();
  // A negative ct asks for a single object without a count word. Zero is different: it makes an
  // array of no elements, which still has a header and a non-null pointer.
  if (ct < 0) {
    void* p = memNewRC_internal(slSize, pdt);
    mdConstruct(pdt, p, 1);
    return CMetaPointer(pdt, p);
  }
  const SQUAD sqBytes = SQUAD(ct) * slSize + MD_ARRAY_HEADER;
  // The size is computed in the wider type, so the test sees the true value before the cast to
  // SLONG. For 10 elements of 12 bytes it is 120 plus the header; the largest size accepted is
  // 2147483647 bytes.
  if (sqBytes > 0x7FFFFFFF) {
    strError = strPrintF("Cannot create %1 objects of data type %2.", ct, pdtGiven->GetName());
    return CMetaPointer();
  }
  UBYTE* pBlock = static_cast<UBYTE*>(memNewArrayRC_internal(SLONG(sqBytes), ct, pdt));
  UBYTE* pElements = pBlock + MD_ARRAY_HEADER;
  // The count sits right before the first element. Callers get the element pointer and not the
  // start of the block, so only mdDelete in its array form can release it properly.
  reinterpret_cast<INDEX*>(pElements)[-1] = ct;
  mdConstruct(pdt, pElements, ct);
  return CMetaPointer(pdt, pElements);
}

}  // namespace

// ---- hooks

CDataTypeFunctions* mdFindFunctions(CDataType* pdt, ULONG ulBit) {
  // Climbs from the type to its bases and returns the first glue that has the bit, so a derived
  // hook hides the inherited one. The loop bound ends a broken, cyclic base chain, and a type that
  // is not a class gives null.
  pdt = mdFollowTypedefs(pdt);
  for (INDEX i = 0; i < MD_MAX_TYPE_CHAIN && pdt != nullptr && pdt->GetKind() == DTT_STRUCT; i++) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    if (pdts->HasOwnGlue(ulBit)) {
      return pdts->GetFunctions();
    }
    pdt = pdts->GetBaseStruct();
  }
  return nullptr;
}

void mdCallPreWrite(CMetaPointer mp) {
  // The switch to the dynamic type comes before the lookup; with the declared type a hook added in
  // a derived class would be missed.
  mp = mdGetFinalObject(mp);
  CDataTypeFunctions* pdtf = mdFindFunctions(mp.mp_pdtType, MD_PREWRITE);
  if (pdtf != nullptr && mp.mp_pObject != nullptr) {
    pdtf->dtf_pfnPreWrite(mp);
  }
}

void mdCallPostRead(CMetaPointer mp) {
  mp = mdGetFinalObject(mp);
  CDataTypeFunctions* pdtf = mdFindFunctions(mp.mp_pdtType, MD_POSTREAD);
  if (pdtf != nullptr && mp.mp_pObject != nullptr) {
    pdtf->dtf_pfnPostRead(mp);
  }
}

void mdCallPostCopy(CMetaPointer mp) {
  mp = mdGetFinalObject(mp);
  CDataTypeFunctions* pdtf = mdFindFunctions(mp.mp_pdtType, MD_POSTCOPY);
  if (pdtf != nullptr && mp.mp_pObject != nullptr) {
    pdtf->dtf_pfnPostCopy(mp);
  }
}

BOOL mdCallPreChange(CMetaPointer mp, CMetaPointer mpMember) {
  mp = mdGetFinalObject(mp);
  CDataTypeFunctions* pdtf = mdFindFunctions(mp.mp_pdtType, MD_PRECHANGE);
  // No hook, or a null object, counts as consent: TRUE lets the change go on, and only a hook can
  // answer FALSE.
  return (pdtf != nullptr && mp.mp_pObject != nullptr) ? pdtf->dtf_pfnPreChange(mp, mpMember) : TRUE;
}

BOOL mdCallPostChange(CMetaPointer mp, CMetaPointer mpMember) {
  mp = mdGetFinalObject(mp);
  CDataTypeFunctions* pdtf = mdFindFunctions(mp.mp_pdtType, MD_POSTCHANGE);
  return (pdtf != nullptr && mp.mp_pObject != nullptr) ? pdtf->dtf_pfnPostChange(mp, mpMember) : TRUE;
}

CString mdCallGetName(CMetaPointer mp) {
  mp = mdGetFinalObject(mp);
  CDataTypeFunctions* pdtf = mdFindFunctions(mp.mp_pdtType, MD_GETNAME);
  // The empty string covers both a null object and a class without a name hook, so a caller who
  // must tell them apart has to look for the hook first.
  return (pdtf != nullptr && mp.mp_pObject != nullptr) ? pdtf->dtf_pfnGetName(mp) : CString("");
}

// ---- new, delete, construct, destruct

CMetaPointer mdNew(CDataType* pdt, INDEX ct) {
  CString strError;
  CMetaPointer mp = NewObject(pdt, ct, strError);
  // Success is judged by the object pointer and not by the error text. The failure goes to the
  // console and the caller gets an empty meta pointer, which has to be checked.
  if (mp.mp_pObject == nullptr) {
    conErrorF("%1\n", strError);
    return CMetaPointer();
  }
  return mp;
}

CMetaPointer mdNew_t(CDataType* pdt, INDEX ct) {
  CString strError;
  CMetaPointer mp = NewObject(pdt, ct, strError);
  // The same failure test as in mdNew, but the reason goes into an exception, so a normal return
  // always carries an object.
  if (mp.mp_pObject == nullptr) {
    ThrowF_t("%1", strError);
  }
  return mp;
}

void mdDelete(CMetaPointer mp, INDEX ct) {
  if (mp.mp_pObject == nullptr || mp.mp_pdtType == nullptr) {
    return;
  }
  // One object goes under its dynamic type; an array is of exactly the type given.
  if (ct < 0) {
    // An array must not be switched to a dynamic type: the distance between its elements is the
    // size of the type it was made with.
    mp = mdGetFinalObject(mp);
  }
  CDataType* pdt = mdFollowTypedefs(mp.mp_pdtType);
  if (pdt == nullptr) {
    return;
  }
  if (pdt->GetKind() == DTT_STRUCT) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    // This glue both destroys and frees, so nothing may follow it. It is handed ct because the
    // single and the array form are released differently.
    if (pdts->HasOwnGlue(MD_DELETE)) {
      pdts->GetFunctions()->dtf_pfnDelete(CMetaPointer(pdts, mp.mp_pObject), ct);
      return;
    }
  }
  UBYTE* p = static_cast<UBYTE*>(mp.mp_pObject);
  if (ct < 0) {
    // The pre call still sees a live object. After the destruct p is only an address to free, and
    // after the free only the type is left for the post call.
    memPreDeleteRC_internal(p, pdt);
    mdDestruct(pdt, p, 1);
    memDelete_internal(p);
    memPostDeleteRC_internal(pdt);
    return;
  }
  // ct only selects the array form; the number of elements comes from the count word. So p has to
  // be the pointer that an array allocation returned, not one into the middle of it.
  const INDEX ctElements = memGetArrayCount(p);
  memPreDeleteArrayRC_internal(p, pdt);
  mdDestruct(pdt, p, ctElements);
  // Steps back to the start of the block, undoing the offset that NewObject added for the header.
  memDeleteArray_internal(p - MD_ARRAY_HEADER);
  memPostDeleteArrayRC_internal(pdt);
}

void mdConstruct(CDataType* pdt, void* p, INDEX ct) {
  if (pdt == nullptr || p == nullptr) {
    return;
  }
  // A negative ct stands for one value and zero does nothing.
  const INDEX ctElements = ct < 0 ? 1 : ct;
  // The step between elements comes from the type behind any typedefs. If that does not resolve
  // the step is 0, and ConstructValue then leaves the memory alone.
  const SLONG slSize = mdFollowTypedefs(pdt) != nullptr ? mdFollowTypedefs(pdt)->GetSize() : 0;
  for (INDEX i = 0; i < ctElements; i++) {
    ConstructValue(pdt, static_cast<UBYTE*>(p) + SQUAD(i) * slSize, 0);
  }
}

void mdDestruct(CDataType* pdt, void* p, INDEX ct) {
  if (pdt == nullptr || p == nullptr) {
    return;
  }
  const INDEX ctElements = ct < 0 ? 1 : ct;
  const SLONG slSize = mdFollowTypedefs(pdt) != nullptr ? mdFollowTypedefs(pdt)->GetSize() : 0;
  for (INDEX i = ctElements - 1; i >= 0; i--) {
    // Elements go in reverse, so for ct 3 the order is 2, 1, 0. The flags are 0 because no member
    // holds these values: a bare pointer destructed here keeps its pointee.
    DestructValue(pdt, static_cast<UBYTE*>(p) + SQUAD(i) * slSize, 0, 0);
  }
}

void mdConstructByKinds(CDataType* pdt, void* p, INDEX ct) {
  pdt = mdFollowTypedefs(pdt);
  if (pdt == nullptr || p == nullptr) {
    return;
  }
  // Only classes have glue to bypass, so the other kinds take the ordinary way.
  if (pdt->GetKind() != DTT_STRUCT) {
    mdConstruct(pdt, p, ct);
    return;
  }
  const INDEX ctElements = ct < 0 ? 1 : ct;
  const SLONG slSize = pdt->GetSize();
  for (INDEX i = 0; i < ctElements; i++) {
    // Skips the class's own construct glue, even if it has some, and builds it from its nearest
    // native ancestor and its members. Members that are classes still use their own glue.
    ConstructStructByKinds(static_cast<CDataType_Struct*>(pdt), static_cast<UBYTE*>(p) + SQUAD(i) * slSize,
                           0);
  }
}

void mdDestructByKinds(CDataType* pdt, void* p, INDEX ct) {
  pdt = mdFollowTypedefs(pdt);
  if (pdt == nullptr || p == nullptr) {
    return;
  }
  if (pdt->GetKind() != DTT_STRUCT) {
    mdDestruct(pdt, p, ct);
    return;
  }
  const INDEX ctElements = ct < 0 ? 1 : ct;
  const SLONG slSize = pdt->GetSize();
  for (INDEX i = ctElements - 1; i >= 0; i--) {
    // Destroys what mdConstructByKinds made, again without the class's own destruct glue, and
    // takes the elements in reverse.
    DestructStructByKinds(static_cast<CDataType_Struct*>(pdt), static_cast<UBYTE*>(p) + SQUAD(i) * slSize, 0);
  }
}

CMetaPointer mdGetFinalObject(CMetaPointer mp) {
  if (mp.mp_pObject == nullptr || mp.mp_pdtType == nullptr) {
    return mp;
  }
  CDataTypeFunctions* pdtf = mdFindFunctions(mp.mp_pdtType, MD_METAPOINTER);
  if (pdtf == nullptr) {
    return mp;
  }
  // The glue is found through the declared type and gets just the address, so the object must be
  // alive and really of that type or derived from it.
  CMetaPointer mpFinal = pdtf->dtf_pfnMetaPointer(mp.mp_pObject);
  // An answer without a type is dropped in favour of the pointer that was passed in, so a non-null
  // input never turns into an empty result.
  return mpFinal.mp_pdtType != nullptr ? mpFinal : mp;
}

// ---- containers by description

INDEX mdContainerCount(CDataType* pdtContainer, const void* pContainer) {
  CDataType* pdt = mdFollowTypedefs(pdtContainer);
  if (pdt == nullptr || pContainer == nullptr) {
    return 0;
  }
  switch (pdt->GetKind()) {
    case DTT_ARRAY:
      // The length of a fixed array belongs to its type, so the memory is not read here.
      return static_cast<CDataType_Array*>(pdt)->GetElementsCount();
    case DTT_CSTATICARRAY:
      return static_cast<const CStaticArrayLayout*>(pContainer)->sa_Count;
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
      // The elements in use, not the capacity: slots beyond this number hold nothing valid.
      return static_cast<const CStackArrayLayout*>(pContainer)->sa_UsedCount;
    default:
      return 0;
  }
}

void* mdContainerElement(CDataType* pdtContainer, void* pContainer, INDEX i) {
  CDataType* pdt = mdFollowTypedefs(pdtContainer);
  // The count is 0 for a type that is no container, so this test also keeps such types away from
  // the cast in ElementOf.
  if (pdt == nullptr || pContainer == nullptr || i < 0 || i >= mdContainerCount(pdt, pContainer)) {
    return nullptr;
  }
  if (pdt->GetKind() == DTT_CDYNAMICCONTAINER) {
    // Returns the address of the slot and not the pointee, so the caller has to read a pointer
    // from it. It comes before the element type test because the slot size does not depend on that
    // type.
    return static_cast<CStackArrayLayout*>(pContainer)->sa_Array + SQUAD(i) * SQUAD(sizeof(void*));
  }
  CDataType* pdtElement = ElementOf(pdt);
  if (pdtElement == nullptr) {
    return nullptr;
  }
  const SQUAD sqOffset = SQUAD(i) * pdtElement->GetSize();
  switch (pdt->GetKind()) {
    case DTT_ARRAY:
      return static_cast<UBYTE*>(pContainer) + sqOffset;
    case DTT_CSTATICARRAY:
      return static_cast<CStaticArrayLayout*>(pContainer)->sa_Array + sqOffset;
    case DTT_CSTATICSTACKARRAY:
      return static_cast<CStackArrayLayout*>(pContainer)->sa_Array + sqOffset;
    default:
      return nullptr;
  }
}

// Does not keep the old contents: on success the container holds ct fresh elements. Every refusal
// comes before the first change, so after FALSE the container is as it was.
BOOL mdContainerResize(CDataType* pdtContainer, void* pContainer, INDEX ct) {
  CDataType* pdt = mdFollowTypedefs(pdtContainer);
  if (pdt == nullptr || pContainer == nullptr || ct < 0) {
    return FALSE;
  }
  const INDEX iKind = pdt->GetKind();
  if (iKind == DTT_ARRAY) {
    // A fixed array keeps its size; its elements are made afresh.
    if (ct != static_cast<CDataType_Array*>(pdt)->GetElementsCount()) {
      return FALSE;
    }
    // The whole array counts as one value; DestructValue and ConstructValue walk through its
    // elements.
    mdDestruct(pdt, pContainer, 1);
    mdConstruct(pdt, pContainer, 1);
    return TRUE;
  }
  if (iKind != DTT_CSTATICARRAY && iKind != DTT_CSTATICSTACKARRAY && iKind != DTT_CDYNAMICCONTAINER) {
    return FALSE;
  }
  CDataType* pdtElement = ElementOf(pdt);
  const SLONG slElement = iKind == DTT_CDYNAMICCONTAINER ? SLONG(sizeof(void*))
                          : pdtElement != nullptr        ? pdtElement->GetSize()
                                                         : 0;
  // An unknown element type gives size 0 and is refused, as its storage could be neither measured
  // nor constructed. A dynamic container is measured in pointers, so it passes even then.
  if (slElement <= 0) {
    return FALSE;
  }
  // A stack array allocates whole steps.
  SQUAD sqAllocate = ct;
  if (iKind != DTT_CSTATICARRAY) {
    const INDEX ctStep = static_cast<CStackArrayLayout*>(pContainer)->sa_ctAllocationStep;
    const SQUAD sqStep = ctStep >= 1 ? ctStep : 1;
    // Rounds up to whole steps: 10 elements with a step of 8 give (10 + 7) / 8 * 8 = 16, and 16
    // stay 16. A step below 1 counts as 1, which also avoids a division by zero.
    sqAllocate = (SQUAD(ct) + sqStep - 1) / sqStep * sqStep;
  }
  // The limit is tested on the rounded capacity, since that is what gets allocated, and in the
  // wider type so that the product itself cannot wrap.
  if (sqAllocate * slElement > 0x7FFFFFFF) {
    return FALSE;
  }
  // The flags are 0 because this function does not know which member holds the container. Pointees
  // are therefore not deleted, and a caller who owns them must do so first.
  EmptyContainer(pdt, pContainer, 0, 0);
  // Emptying has already left a null array and zero counts, which is the finished state for 0
  // elements.
  if (ct == 0) {
    return TRUE;
  }
  CDataType* pdtStorage = iKind == DTT_CDYNAMICCONTAINER ? nullptr : StorageTypeOf(pdtElement);
  UBYTE* pa =
      static_cast<UBYTE*>(ctrAllocateStorage_internal(sqAllocate * slElement, INDEX(sqAllocate), pdtStorage));
  if (iKind == DTT_CSTATICARRAY) {
    CStaticArrayLayout* psa = static_cast<CStaticArrayLayout*>(pContainer);
    psa->sa_Array = pa;
    mdConstruct(pdtElement, pa, ct);
    // The count is set after the elements are constructed, so it never covers raw memory.
    psa->sa_Count = ct;
  } else {
    CStackArrayLayout* psa = static_cast<CStackArrayLayout*>(pContainer);
    psa->sa_Array = pa;
    psa->sa_ctAllocated = INDEX(sqAllocate);
    if (iKind == DTT_CSTATICSTACKARRAY) {
      // Constructs only the ct elements in use. With ct 10 and a capacity of 16 the last 6 stay
      // raw, which is fine because destruction also stops at sa_UsedCount.
      mdConstruct(pdtElement, pa, ct);
    }  // the slots of a dynamic container arrive zeroed: null pointers
    psa->sa_UsedCount = ct;
  }
  return TRUE;
}

}  // namespace DrovaneEngine
