// Native-call adapters: vmNativeStub<function> reads a native function's arguments from the
// script machine's value stack, calls it and writes its result back, following the calling
// convention of the machine. The adapter's address goes into the function's named instance.
// Every folder that declares script-callable functions includes this header, also those below
// the world, so it includes nothing of the world but the machine's binary interface.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "Core/Object.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

// The machine's side of the convention. The value stack's pointer and the string slots are
// defined here (startup/NativeCallFrame.cpp), below every folder whose natives use them, and
// declared again in world/machine/VirtualMachine.h for the machine's own code; the machine
// creates the stack and owns its bytes.
extern SLONG vm_slStackPointer;  // offset of the first free byte; the stack grows upward
// The script error an adapter raises on a damaged frame, as the machine words it (with the
// address of the instruction that runs). The machine fills it while the engine library is
// loaded; while it is empty the adapter throws "Script error: <text>." without an address.
typedef void (*VMScriptErrorFunction)(const char* strText);
extern VMScriptErrorFunction vm_pfnScriptError_t;
void vmAssignStringSlot(void* pSlot, const char* str);
const char* vmGetStringSlot(const void* pSlot);
void vmDestroyStringSlot(void* pSlot);
void vmDestroySmartPointerSlot(void* pSlot);

// The stack at the moment an adapter runs (SP = vm_slStackPointer, the stack grows upward):
//   SP - VM_OBJECT_SLOT       the object the call opcode pushed ('this')
//   below it, R bytes         the result slot (absent without a result)
//   below it                  argument 1, then argument 2 below it, and so on
// An adapter with a result writes it into the result slot and drops the object slot; one
// without a result leaves the stack pointer as it was.
//
// Slots by parameter type: plain numbers, IDENT, Handle<T>, pointers and plain structures hold
// their bytes (a structure may be taken by value or by const reference); a CString slot holds
// a constructed CString, passed as its characters to a `const char*` parameter and as a copy to
// a CString one; a Ptr<T> slot holds a smart pointer.
namespace NativeCallDetail {

template <class T>
struct CSlot {
  static_assert(std::is_trivially_copyable_v<T>, "the type has no value-stack slot");
  static constexpr SLONG slSize = SLONG(sizeof(T));
  static T Read(const UBYTE* p) {
    T value;
    memcpy(&value, p, sizeof(T));
    return value;
  }
  static void Write(UBYTE* p, const T& value) { memcpy(p, &value, sizeof(T)); }
  static void Release(UBYTE*) {}
};

template <>
struct CSlot<CString> {
  static constexpr SLONG slSize = VM_STRING_SLOT;
  static CString Read(const UBYTE* p) { return CString(vmGetStringSlot(p)); }
  // The caller constructed the CString in the result slot: the result is assigned to it.
  static void Write(UBYTE* p, const CString& str) {
    vmAssignStringSlot(p, str.IsNull() ? nullptr : str.c_str());
  }
  static void Release(UBYTE* p) { vmDestroyStringSlot(p); }
};

template <>
struct CSlot<const char*> {
  static constexpr SLONG slSize = VM_STRING_SLOT;
  static const char* Read(const UBYTE* p) {
    const char* str = vmGetStringSlot(p);
    return str != nullptr ? str : "";
  }
  static void Write(UBYTE* p, const char* str) { vmAssignStringSlot(p, str); }
  static void Release(UBYTE* p) { vmDestroyStringSlot(p); }
};

template <class T>
struct CSlot<Ptr<T>> {
  static constexpr SLONG slSize = VM_SMART_POINTER_SLOT;
  static Ptr<T> Read(const UBYTE* p) {
    CSmartObject* pso;
    memcpy(&pso, p, sizeof(pso));
    return Ptr<T>(static_cast<T*>(pso));
  }
  static void Release(UBYTE* p) { vmDestroySmartPointerSlot(p); }
};

// The slot of a parameter: references to const read like values; other references have no slot.
template <class A>
struct CParameter {
  static_assert(!std::is_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>,
                "a native parameter cannot be a reference to a modifiable value");
  using Slot = CSlot<std::remove_cv_t<std::remove_reference_t<A>>>;
};

// Offsets of the arguments below the top of the argument area: argument 1 lies highest.
template <class... A>
constexpr std::array<SLONG, sizeof...(A)> ArgumentOffsets() {
  std::array<SLONG, sizeof...(A)> aslOffsets{};
  if constexpr (sizeof...(A) > 0) {
    const SLONG aslSizes[] = {CParameter<A>::Slot::slSize...};
    SLONG slBelow = 0;
    for (size_t i = 0; i < sizeof...(A); i++) {
      slBelow += aslSizes[i];
      aslOffsets[i] = slBelow;
    }
  }
  return aslOffsets;
}

template <class... A>
constexpr SLONG ArgumentsSize() {
  return (SLONG(0) + ... + CParameter<A>::Slot::slSize);
}

template <class R>
constexpr SLONG ResultSize() {
  if constexpr (std::is_void_v<R>) {
    return 0;
  } else {
    return CSlot<std::remove_cv_t<std::remove_reference_t<R>>>::slSize;
  }
}

// The start of the result slot (the top of the argument area) after checking that the stack
// holds the object, the result and the arguments.
UBYTE* AdapterFrame_t(SLONG slResultSize, SLONG slArgumentsSize);

// The adapter owns the argument slots the caller pushed, as a script callee does: strings and
// smart pointers among them are released when the call ends, also when it throws.
template <class... A>
struct CArgumentsRelease {
  UBYTE* ar_pubResult;
  const std::array<SLONG, sizeof...(A)>& ar_aslOffsets;
  ~CArgumentsRelease() { Release(std::index_sequence_for<A...>()); }
  template <size_t... I>
  void Release(std::index_sequence<I...>) {
    (CParameter<A>::Slot::Release(ar_pubResult - ar_aslOffsets[I]), ...);
  }
};

template <class R, class Call>
void Finish(UBYTE* pubResult, SLONG slStackPointer, Call call) {
  if constexpr (std::is_void_v<R>) {
    call();
  } else {
    using Result = std::remove_cv_t<std::remove_reference_t<R>>;
    const Result result = call();
    CSlot<Result>::Write(pubResult, result);
    // The result is on top: the object slot goes.
    vm_slStackPointer = slStackPointer - VM_OBJECT_SLOT;
  }
}

template <class R, class... A, size_t... I>
void CallFree(R (*pfn)(A...), std::index_sequence<I...>) {
  constexpr SLONG slResult = ResultSize<R>();
  constexpr std::array<SLONG, sizeof...(A)> aslOffsets = ArgumentOffsets<A...>();
  const SLONG slStackPointer = vm_slStackPointer;
  UBYTE* pubResult = AdapterFrame_t(slResult, ArgumentsSize<A...>());
  const CArgumentsRelease<A...> ar{pubResult, aslOffsets};
  Finish<R>(pubResult, slStackPointer,
            [&]() -> R { return pfn(CParameter<A>::Slot::Read(pubResult - aslOffsets[I])...); });
}

// The object of a member function: the slot on top, a script error when it is null.
void* AdapterObject_t();

template <class C, class R, class... A, size_t... I>
void CallMember(C* pObject, R (C::*pfn)(A...), std::index_sequence<I...>) {
  constexpr SLONG slResult = ResultSize<R>();
  constexpr std::array<SLONG, sizeof...(A)> aslOffsets = ArgumentOffsets<A...>();
  const SLONG slStackPointer = vm_slStackPointer;
  UBYTE* pubResult = AdapterFrame_t(slResult, ArgumentsSize<A...>());
  const CArgumentsRelease<A...> ar{pubResult, aslOffsets};
  Finish<R>(pubResult, slStackPointer,
            [&]() -> R { return (pObject->*pfn)(CParameter<A>::Slot::Read(pubResult - aslOffsets[I])...); });
}

template <auto pfn>
struct CStub;

template <class R, class... A, R (*pfn)(A...)>
struct CStub<pfn> {
  static void Call() { CallFree(pfn, std::index_sequence_for<A...>()); }
};

template <class C, class R, class... A, R (C::*pfn)(A...)>
struct CStub<pfn> {
  static void Call() {
    C* pObject = static_cast<C*>(AdapterObject_t());
    CallMember(pObject, pfn, std::index_sequence_for<A...>());
  }
};

template <class C, class R, class... A, R (C::*pfn)(A...) const>
struct CStub<pfn> {
  static void Call() {
    const C* pObject = static_cast<const C*>(AdapterObject_t());
    constexpr SLONG slResult = ResultSize<R>();
    constexpr std::array<SLONG, sizeof...(A)> aslOffsets = ArgumentOffsets<A...>();
    const SLONG slStackPointer = vm_slStackPointer;
    UBYTE* pubResult = AdapterFrame_t(slResult, ArgumentsSize<A...>());
    CallConst(pObject, pubResult, slStackPointer, aslOffsets, std::index_sequence_for<A...>());
  }
  template <size_t... I>
  static void CallConst(const C* pObject, UBYTE* pubResult, SLONG slStackPointer,
                        const std::array<SLONG, sizeof...(A)>& aslOffsets, std::index_sequence<I...>) {
    const CArgumentsRelease<A...> ar{pubResult, aslOffsets};
    Finish<R>(pubResult, slStackPointer, [&]() -> R {
      return (pObject->*pfn)(CParameter<A>::Slot::Read(pubResult - aslOffsets[I])...);
    });
  }
};

}  // namespace NativeCallDetail

// The adapter of a native function: a free function, or a member function called on the
// object slot. Its address is the data address of the function's named instance.
template <auto pfn>
void vmNativeStub() {
  NativeCallDetail::CStub<pfn>::Call();
}

// The adapter's address as MD_FUNCTION takes it.
template <auto pfn>
void* vmNativeStubAddress() {
  return reinterpret_cast<void*>(&vmNativeStub<pfn>);
}

}  // namespace DrovaneEngine
