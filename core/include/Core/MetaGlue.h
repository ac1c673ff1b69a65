// The glue templates: new, delete, meta pointer, construct and destruct of a declared class,
// its traits, and the forwarders that call a class's hooks.
#pragma once

#include <functional>
#include <new>
#include <type_traits>

#include "Core/Memory.h"
#include "Core/MetaData.h"

namespace DrovaneEngine {

// Bytes before the first element of an array whose class needs a count word. The count is the
// INDEX right before the first element; 16 keeps the elements 16-byte aligned.
constexpr SLONG MD_ARRAY_HEADER = 16;

// What the glue does with a class. A declaration overrides it by specialising mdGlueTraits and
// inheriting the rest:
//   template <> struct mdGlueTraits<Time> : mdDefaultGlueTraits<Time> {
//     static void Construct(Time*) {}  ...
//   };
template <class C>
struct mdDefaultGlueTraits {
  // Arrays carry a count word exactly when the destructor does something.
  static constexpr bool bCountWord = !std::is_trivially_destructible_v<C>;
  // The construct-in-place glue.
  static void Construct(C* p) { ::new (static_cast<void*>(p)) C; }
  // The new glue of one object (its memory arrives zero-filled).
  static void ConstructSingle(C* p) { ::new (static_cast<void*>(p)) C; }
  // The new glue of each element of an array.
  static void ConstructElement(C* p) { ::new (static_cast<void*>(p)) C; }
  // The destruct-in-place glue. Delete always runs the real destructor.
  static void Destruct(C* p) { p->~C(); }
};
template <class C>
struct mdGlueTraits : mdDefaultGlueTraits<C> {};

// The address of the allocation that holds a single object (the most derived object of a
// polymorphic class).
template <class C>
void* mdGetObjectBlock(C* p) {
  if constexpr (std::is_polymorphic_v<C>) {
    return dynamic_cast<void*>(p);
  } else {
    return static_cast<void*>(p);
  }
}

// Deletes an array made by mdNewObject<C>; null is ignored.
template <class C>
void mdDeleteArray(CMetaPointer mp) {
  C* pElements = static_cast<C*>(mp.mp_pObject);
  if (pElements == nullptr) {
    return;
  }
  CDataType* pdt = mp.mp_pdtType != nullptr ? mp.mp_pdtType : mdStaticTypeSlot<C>();
  memPreDeleteArrayRC_internal(pElements, pdt);
  if constexpr (mdGlueTraits<C>::bCountWord) {
    const INDEX ct = memGetArrayCount(pElements);
    for (INDEX i = 0; i < ct; i++) {
      pElements[i].~C();
    }
    memDeleteArray_internal(reinterpret_cast<UBYTE*>(pElements) - MD_ARRAY_HEADER);
  } else {
    memDeleteArray_internal(pElements);
  }
  memPostDeleteArrayRC_internal(pdt);
}

// New: ct < 0 makes one object, ct >= 0 an array of ct (0 gives a valid empty array). The
// result carries the type handed in, which also counts the allocation (C's own when null).
// A null address means nothing could be allocated.
template <class C>
CMetaPointer mdNewObject(CDataType* pdt, INDEX ct) {
  static_assert(!std::is_abstract_v<C>, "abstract classes have no new glue");
  CDataType* pdtAlloc = pdt != nullptr ? pdt : mdStaticTypeSlot<C>();
  if (ct < 0) {
    void* p = memNewRC_internal(static_cast<SLONG>(sizeof(C)), pdtAlloc);
    if (p == nullptr) {
      return CMetaPointer(pdt, nullptr);
    }
    mdGlueTraits<C>::ConstructSingle(static_cast<C*>(p));
    return CMetaPointer(pdt, p);
  }
  constexpr SLONG slHeader = mdGlueTraits<C>::bCountWord ? MD_ARRAY_HEADER : 0;
  const SQUAD sqBytes = static_cast<SQUAD>(ct) * static_cast<SQUAD>(sizeof(C)) + slHeader;
  if (sqBytes > 0x7FFFFFFF) {
    return CMetaPointer(pdt, nullptr);
  }
  UBYTE* pBlock = static_cast<UBYTE*>(memNewArrayRC_internal(static_cast<SLONG>(sqBytes), ct, pdtAlloc));
  if (pBlock == nullptr) {
    return CMetaPointer(pdt, nullptr);
  }
  C* pElements = reinterpret_cast<C*>(pBlock + slHeader);
  if constexpr (mdGlueTraits<C>::bCountWord) {
    reinterpret_cast<INDEX*>(pElements)[-1] = ct;
  }
  for (INDEX i = 0; i < ct; i++) {
    mdGlueTraits<C>::ConstructElement(&pElements[i]);
  }
  return CMetaPointer(pdt, pElements);
}

// Delete: ct < 0 deletes one object under its dynamic type, ct >= 0 an array. Null is ignored.
template <class C>
void mdDeleteObject(CMetaPointer mp, INDEX ct) {
  C* p = static_cast<C*>(mp.mp_pObject);
  if (p == nullptr) {
    return;
  }
  if (ct >= 0) {
    mdDeleteArray<C>(mp);
    return;
  }
  CDataType* pdtDynamic = mdGetDataTypeOf<C>(p);
  void* pBlock = mdGetObjectBlock<C>(p);
  memPreDeleteRC_internal(p, pdtDynamic);
  p->~C();
  memDelete_internal(pBlock);
  memPostDeleteRC_internal(pdtDynamic);
}

// The object with its dynamic type.
template <class C>
CMetaPointer mdMakeMetaPointer(void* pObject) {
  return CMetaPointer(mdGetDataTypeOf<C>(static_cast<C*>(pObject)), pObject);
}

template <class C>
void mdConstructObject(CMetaPointer mp) {
  static_assert(!std::is_abstract_v<C>, "abstract classes have no construct glue");
  if (mp.mp_pObject != nullptr) {
    mdGlueTraits<C>::Construct(static_cast<C*>(mp.mp_pObject));
  }
}

template <class C>
void mdDestructObject(CMetaPointer mp) {
  if (mp.mp_pObject != nullptr) {
    mdGlueTraits<C>::Destruct(static_cast<C*>(mp.mp_pObject));
  }
}

// Hook forwarders. A hook is a member function of the class (or a base), called on the object;
// it may take the meta pointer(s) the glue receives or leave them out:
//   pre-write, post-read, post-copy:  f(CMetaPointer) or f()
//   pre-change, post-change:          BOOL f(CMetaPointer obj, CMetaPointer member) or f(member)
//   copy (called on the destination): f(CMetaPointer dst, CMetaPointer src, ULONG) or f(const C& src, ULONG)
//   read, collect:                    f(CMetaPointer, CMetaFrame&) or f(CMetaFrame&)
//   get name:                         CString f(CMetaPointer) or f()
template <class C, auto pfn>
void mdForwardVoidHook(CMetaPointer mp) {
  C* p = static_cast<C*>(mp.mp_pObject);
  if (p == nullptr) {
    return;
  }
  if constexpr (std::is_invocable_v<decltype(pfn), C*, CMetaPointer>) {
    std::invoke(pfn, p, mp);
  } else {
    std::invoke(pfn, p);
  }
}

template <class C, auto pfn>
BOOL mdForwardChangeHook(CMetaPointer mp, CMetaPointer mpMember) {
  C* p = static_cast<C*>(mp.mp_pObject);
  if (p == nullptr) {
    return TRUE;
  }
  if constexpr (std::is_invocable_v<decltype(pfn), C*, CMetaPointer, CMetaPointer>) {
    return static_cast<BOOL>(std::invoke(pfn, p, mp, mpMember));
  } else {
    return static_cast<BOOL>(std::invoke(pfn, p, mpMember));
  }
}

template <class C, auto pfn>
void mdForwardCopyHook(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
  C* pDst = static_cast<C*>(mpDst.mp_pObject);
  C* pSrc = static_cast<C*>(mpSrc.mp_pObject);
  if (pDst == nullptr || pSrc == nullptr) {
    return;
  }
  if constexpr (std::is_invocable_v<decltype(pfn), C*, CMetaPointer, CMetaPointer, ULONG>) {
    std::invoke(pfn, pDst, mpDst, mpSrc, ulFlags);
  } else {
    std::invoke(pfn, pDst, static_cast<const C&>(*pSrc), ulFlags);
  }
}

template <class C, auto pfn>
void mdForwardFrameHook(CMetaPointer mp, CMetaFrame& mf) {
  C* p = static_cast<C*>(mp.mp_pObject);
  if (p == nullptr) {
    return;
  }
  if constexpr (std::is_invocable_v<decltype(pfn), C*, CMetaPointer, CMetaFrame&>) {
    std::invoke(pfn, p, mp, mf);
  } else {
    std::invoke(pfn, p, mf);
  }
}

template <class C, auto pfn>
CString mdForwardGetNameHook(CMetaPointer mp) {
  C* p = static_cast<C*>(mp.mp_pObject);
  if (p == nullptr) {
    return CString("");
  }
  if constexpr (std::is_invocable_v<decltype(pfn), C*, CMetaPointer>) {
    return CString(std::invoke(pfn, p, mp));
  } else {
    return CString(std::invoke(pfn, p));
  }
}

// Forwarders by the hook's conventional member name.
template <class C>
void mdForwardPreWrite(CMetaPointer mp) {
  mdForwardVoidHook<C, &C::mdPreWrite>(mp);
}
template <class C>
void mdForwardPostRead(CMetaPointer mp) {
  mdForwardVoidHook<C, &C::mdPostRead>(mp);
}
template <class C>
void mdForwardPostCopy(CMetaPointer mp) {
  mdForwardVoidHook<C, &C::mdPostCopy>(mp);
}
template <class C>
BOOL mdForwardPreChange(CMetaPointer mp, CMetaPointer mpMember) {
  return mdForwardChangeHook<C, &C::mdPreChange>(mp, mpMember);
}
template <class C>
BOOL mdForwardPostChange(CMetaPointer mp, CMetaPointer mpMember) {
  return mdForwardChangeHook<C, &C::mdPostChange>(mp, mpMember);
}
template <class C>
void mdForwardCopy(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
  mdForwardCopyHook<C, &C::mdCopy>(mpDst, mpSrc, ulFlags);
}
template <class C>
void mdForwardRead(CMetaPointer mp, CMetaFrame& mf) {
  mdForwardFrameHook<C, &C::mdRead_t>(mp, mf);
}
template <class C>
void mdForwardCollect(CMetaPointer mp, CMetaFrame& mf) {
  mdForwardFrameHook<C, &C::mdCollect_t>(mp, mf);
}
template <class C>
CString mdForwardGetName(CMetaPointer mp) {
  return mdForwardGetNameHook<C, &C::mdGetName>(mp);
}

// Sets the hook of one bit in a table to the forwarder of pfn.
template <class C, ULONG ulBit, auto pfn>
void mdSetHook(CDataTypeFunctions& dtf) {
  if constexpr (ulBit == MD_PREWRITE) {
    dtf.SetPreWrite(&mdForwardVoidHook<C, pfn>);
  } else if constexpr (ulBit == MD_POSTREAD) {
    dtf.SetPostRead(&mdForwardVoidHook<C, pfn>);
  } else if constexpr (ulBit == MD_POSTCOPY) {
    dtf.SetPostCopy(&mdForwardVoidHook<C, pfn>);
  } else if constexpr (ulBit == MD_PRECHANGE) {
    dtf.SetPreChange(&mdForwardChangeHook<C, pfn>);
  } else if constexpr (ulBit == MD_POSTCHANGE) {
    dtf.SetPostChange(&mdForwardChangeHook<C, pfn>);
  } else if constexpr (ulBit == MD_COPY) {
    dtf.SetCopy(&mdForwardCopyHook<C, pfn>);
  } else if constexpr (ulBit == MD_READ) {
    dtf.SetRead(&mdForwardFrameHook<C, pfn>);
  } else if constexpr (ulBit == MD_COLLECT) {
    dtf.SetCollect(&mdForwardFrameHook<C, pfn>);
  } else if constexpr (ulBit == MD_GETNAME) {
    dtf.SetGetName(&mdForwardGetNameHook<C, pfn>);
  } else {
    static_assert(ulBit == MD_PREWRITE, "not a hook bit");
  }
}

// Fills a table with the standard glue of C: new, delete, meta pointer, construct and destruct
// for a concrete class (mask 0x30000B); delete and meta pointer for an abstract one (0xA).
template <class C>
void mdFillGlue(CDataTypeFunctions& dtf, BOOL bAbstract) {
  if constexpr (!std::is_abstract_v<C>) {
    if (!bAbstract) {
      dtf.SetNew(&mdNewObject<C>);
      dtf.SetConstruct(&mdConstructObject<C>);
      dtf.SetDestruct(&mdDestructObject<C>);
    }
  }
  dtf.SetDelete(&mdDeleteObject<C>);
  dtf.SetMetaPointer(&mdMakeMetaPointer<C>);
}

}  // namespace DrovaneEngine
