// Calls by name: finding the function (global, a script class's function or its current
// state's override, a native class's member function), converting the variant arguments to
// the parameters' slots on the value stack, running it and converting the result back.
#include "world/machine/GenericCall.h"

#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/Profile.h"
#include "Core/Resource.h"
#include "startup/VariantList.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/StateManager.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

namespace {

// A failed lookup is not cached, so the search repeats until the type is registered. Callers
// compare against the result only after ruling out a null type, so a null here matches nothing.
CDataType* VariantType() {
  static CDataType* _pdtVariant = nullptr;
  if (_pdtVariant == nullptr) _pdtVariant = mdFindByName("CVariant");
  return _pdtVariant;
}

// The empty string for a null type lets error messages be built without testing the type first.
const char* NameOf(CDataType* pdt) { return pdt != nullptr ? pdt->GetNameText() : ""; }

// Returns null when the type behind the typedefs is not a struct, so callers can test and cast in
// one step.
CDataType_Struct* AsStruct(CDataType* pdt) {
  pdt = mdFollowTypedefs(pdt);
  return pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

// The short name of a function table entry: its function type's name, else the instance's
// name after the last "::".
const char* EntryName(const CDataInstance* pdi) {
  CDataType* pdt = pdi->GetType();
  if (pdt != nullptr && pdt->GetNameText()[0] != 0) return pdt->GetNameText();
  const char* strName = pdi->GetNameText();
  const char* strLast = strName;
  // Each "::" moves the start forward, so the last one wins: "A::B::Run" gives "Run", and a name
  // without "::" is returned whole.
  for (const char* pch = strName; *pch != 0; pch++) {
    if (pch[0] == ':' && pch[1] == ':') strLast = pch + 2;
  }
  return strLast;
}

// Returns the first match or -1. Tables may hold null entries, as a state's does at positions it
// does not override, so these are skipped but still count in the index.
INDEX FindEntry(const CDynamicContainer<CDataInstance>& cdi, const char* strName) {
  for (INDEX i = 0; i < cdi.Count(); i++) {
    if (cdi[i] != nullptr && strcmp(EntryName(cdi[i]), strName) == 0) return i;
  }
  return -1;
}

// The state whose table a state's table extends, or null when it extends the class's.
CDataType_ScriptState* BaseState(CDataType_ScriptState* pdtState) {
  if (pdtState->GetBaseID().IsEmpty()) return nullptr;
  CDataType* pdt = mdFollowTypedefs(pdtState->GetBase());
  return pdt != nullptr && pdt->GetKind() == DTT_SCRIPTSTATE ? static_cast<CDataType_ScriptState*>(pdt)
                                                             : nullptr;
}

// Index of the named function in the table of a state (positions the state inherits count).
INDEX FindStateFunction(CDataType_ScriptState* pdtState, CDataType_Struct* pdtsClass, const char* strName) {
  // The nearest table that names the function wins, then the tables of the base states, then the
  // class's. The index means the same position in all of them, which is what lets
  // vmGetStateOverride use it on any state of the chain. The depth limit ends the walk even if the
  // chain loops.
  CDataType_ScriptState* pdt = pdtState;
  for (INDEX iDepth = 0; iDepth < MD_MAX_TYPE_CHAIN && pdt != nullptr; iDepth++) {
    const INDEX i = FindEntry(pdt->dtss_cdiVirtualFunctions, strName);
    if (i >= 0) return i;
    pdt = BaseState(pdt);
  }
  return FindEntry(pdtsClass->dts_cdiVirtualFunctions, strName);
}

// The flag decides how GenericCall_t runs the entry: with it, di_slValue is a code address for the
// interpreter; without it, di_pAddress is a native function.
BOOL IsScriptFunction(const CDataInstance* pdi) { return (pdi->di_ulFlags & DIF_SCRIPTCODE) != 0; }

// Whether two classes are related: one is the other or derives from it.
BOOL AreRelated(CDataType* pdtA, CDataType* pdtB) {
  pdtA = mdFollowTypedefs(pdtA);
  pdtB = mdFollowTypedefs(pdtB);
  if (pdtA == nullptr || pdtB == nullptr) return FALSE;
  // The first pass climbs from A looking for B, the second from B looking for A, so a base and a
  // derived class match in either order. Types that are not structs skip both walks and are
  // related only when identical, which the last line tests.
  for (int iPass = 0; iPass < 2; iPass++) {
    CDataType_Struct* pdts = AsStruct(iPass == 0 ? pdtA : pdtB);
    CDataType* pdtOther = iPass == 0 ? pdtB : pdtA;
    for (INDEX iDepth = 0; pdts != nullptr && iDepth < MD_MAX_TYPE_CHAIN; iDepth++) {
      if (pdts == pdtOther) return TRUE;
      pdts = pdts->GetBaseStruct();
    }
  }
  return pdtA == pdtB;
}

// The cast is unchecked: call it only once the kind is known to be a handle, pointer or smart
// pointer. The argument checks below rely on the short circuit of || for this.
CDataType* TargetOf(CDataType* pdt) { return static_cast<CDataType_Targeted*>(pdt)->GetTarget(); }

// What a pushed slot needs when the arguments are popped.
enum ESlotKind { SK_PLAIN, SK_STRING, SK_VARIANT, SK_SMARTPOINTER };
// The place is kept as an offset from _vm_pubStack, and PopAll adds the base again when it
// destroys the slot.
struct CPushedSlot {
  SLONG ps_slOffset;
  ESlotKind ps_eKind;
};

// A variant moved into or out of a slot of any alignment.
void StoreVariant(UBYTE* pSlot, const CVariant& vnt) {
  // The copy is built in an aligned buffer and its bytes are moved to the slot. The buffer's
  // destructor is deliberately not run, since the slot now owns the value. Whatever the slot held
  // before is overwritten without being destroyed, so it must hold nothing that needs release.
  alignas(CVariant) UBYTE aub[sizeof(CVariant)];
  ::new (aub) CVariant(vnt);
  memcpy(pSlot, aub, sizeof(CVariant));
}
// Copies the value out, destroys the original and puts an empty variant back in its place. The
// slot stays listed in the call frame, so PopAll will destroy it again and must find a constructed
// variant there.
CVariant TakeVariant(UBYTE* pSlot) {
  alignas(CVariant) UBYTE aub[sizeof(CVariant)];
  memcpy(aub, pSlot, sizeof(CVariant));
  CVariant* pvnt = std::launder(reinterpret_cast<CVariant*>(aub));
  CVariant vnt(*pvnt);
  pvnt->~CVariant();
  ::new (aub) CVariant();
  memcpy(pSlot, aub, sizeof(CVariant));
  return vnt;
}
// The slot must hold a constructed variant. The destructor runs on an aligned copy of the bytes,
// and the slot is then zeroed so that no stale value remains in it.
void DestroyVariant(UBYTE* pSlot) {
  alignas(CVariant) UBYTE aub[sizeof(CVariant)];
  memcpy(aub, pSlot, sizeof(CVariant));
  std::launder(reinterpret_cast<CVariant*>(aub))->~CVariant();
  memset(pSlot, 0, sizeof(CVariant));
}

// The call's frame on the value stack: every slot it pushed, for popping them.
class CCallFrame {
 public:
  std::vector<CPushedSlot> cf_aps;
  // The slot is zeroed before it is listed, so if filling it throws, PopAll finds an empty string
  // or smart pointer there and not leftover stack bytes. A push that throws lists nothing.
  UBYTE* Push_t(SLONG ct, ESlotKind eKind) {
    UBYTE* p = vmPush_t(ct);
    memset(p, 0, size_t(ct));
    cf_aps.push_back({SLONG(p - _vm_pubStack), eKind});
    return p;
  }
  // Pops (destroys) every slot, last first.
  void PopAll() {
    // This releases what the slots own and does not itself set the stack pointer. The object
    // pointer and other values pushed with vmPushValue_t are not listed here, being plain data
    // with nothing to release.
    for (size_t i = cf_aps.size(); i-- > 0;) {
      UBYTE* p = _vm_pubStack + cf_aps[i].ps_slOffset;
      switch (cf_aps[i].ps_eKind) {
        case SK_STRING:
          vmDestroyStringSlot(p);
          break;
        case SK_VARIANT:
          DestroyVariant(p);
          break;
        case SK_SMARTPOINTER:
          vmDestroySmartPointerSlot(p);
          break;
        default:
          break;
      }
    }
    cf_aps.clear();
  }
};

// Writes a number of the simple type pdt (typedefs followed) from an integer or a float.
BOOL StoreNumber(UBYTE* p, CDataType* pdt, SQUAD sq, DOUBLE d, BOOL bFloat) {
  // A float loses its fraction toward zero before it is narrowed, so 3.9 becomes 3 and -3.9
  // becomes -3. Integers keep their low bytes: 300 stored as a UBYTE becomes 44. Signed and
  // unsigned types of one size share a store because the bits are the same.
  auto Whole = [&]() -> SQUAD { return bFloat ? SQUAD(d) : sq; };
  if (pdt == md_pdtUBYTE || pdt == md_pdtSBYTE) {
    vmStore<UBYTE>(p, UBYTE(Whole()));
  } else if (pdt == md_pdtUWORD || pdt == md_pdtSWORD) {
    vmStore<UWORD>(p, UWORD(Whole()));
  } else if (pdt == md_pdtULONG || pdt == md_pdtSLONG) {
    vmStore<ULONG>(p, ULONG(Whole()));
  } else if (pdt == md_pdtFLOAT) {
    vmStore<FLOAT>(p, bFloat ? FLOAT(d) : FLOAT(sq));
  } else if (pdt == md_pdtDOUBLE) {
    vmStore<DOUBLE>(p, bFloat ? d : DOUBLE(sq));
  } else {
    // Nothing has been written at this point; the caller turns the FALSE into an error naming the
    // type.
    return FALSE;
  }
  return TRUE;
}

// The math value types, looked up once (the registry keeps declared types for the process).
CDataType* TypeNamed(const char* strName) {
  static CDataType* _apdt[3] = {nullptr, nullptr, nullptr};
  static const char* const _astrNames[3] = {"Vector3f", "Quaternion4f", "QuatVect"};
  for (INDEX i = 0; i < 3; i++) {
    if (strcmp(strName, _astrNames[i]) != 0) continue;
    // As in VariantType, only a successful lookup is kept. Names outside the table are searched
    // for on each call.
    if (_apdt[i] == nullptr) _apdt[i] = mdFindByName(strName);
    return _apdt[i];
  }
  return mdFindByName(strName);
}

// Pushes the slot of parameter type pdtParam holding the value (or the default when the value
// is invalid or missing).
void PushArgument_t(CCallFrame& cf, CDataType* pdtParam, const CVariant* pvnt) {
  CDataType* pdt = mdFollowTypedefs(pdtParam);
  const CString strType = strPrintF("%1", strArg(NameOf(pdtParam), "q"));
  // The messages thrown here are sentence ends such as "is of type ...". GenericCall_t catches
  // them and puts "Function argument N for function F" in front, so keep new ones in the same
  // form.
  if (pdt == nullptr) ThrowF_t("is of unknown type %1.", strType);
  // This test comes before the default handling and the conversions, because a variant parameter
  // takes any value as it is, an invalid one included.
  if (pdtParam == VariantType() || pdt == VariantType()) {
    StoreVariant(cf.Push_t(SLONG(sizeof(CVariant)), SK_VARIANT), pvnt != nullptr ? *pvnt : CVariant());
    return;
  }
  const INDEX iKind = pdt->GetKind();
  const SLONG slSize = pdt->GetSize();
  CDataType* pdtVector = TypeNamed("Vector3f");
  CDataType* pdtQuat = TypeNamed("Quaternion4f");
  CDataType* pdtQuatVect = TypeNamed("QuatVect");
  if (pvnt == nullptr || !pvnt->IsValid()) {
    // The parameter's default.
    if (pdt == md_pdtCString) {
      // The zeros from Push_t already stand for an empty string, so nothing is assigned.
      cf.Push_t(VM_STRING_SLOT, SK_STRING);
    } else if (pdt == md_pdtIDENT) {
      vmStore<IDENT>(cf.Push_t(VM_IDENT_SLOT, SK_PLAIN), _st_idInvalid);
    } else if (pdt == pdtQuat && pdtQuat != nullptr) {
      // The default rotation is the identity, with 1 in the last component; the zeros left by
      // Push_t would not describe a rotation.
      vmStore<Quaternion4f>(cf.Push_t(slSize, SK_PLAIN), Quaternion4f{0.0f, 0.0f, 0.0f, 1.0f});
    } else if (pdt == pdtQuatVect && pdtQuatVect != nullptr) {
      vmStore<QuatVect>(cf.Push_t(slSize, SK_PLAIN), QuatVect::Identity());
    } else if (iKind == DTT_SMARTPOINTER) {
      cf.Push_t(VM_SMART_POINTER_SLOT, SK_SMARTPOINTER);
    } else if (iKind == DTT_VALUEFIELD || iKind == DTT_HANDLE || pdt == pdtVector ||
               (iKind == DTT_SIMPLE && pdt != md_pdtCWString && slSize > 0)) {
      // For these types the zeros from Push_t are the default value: 0 for a number, the zero
      // vector for a Vector3f.
      cf.Push_t(slSize, SK_PLAIN);
    } else {
      // Raw pointers end here, as do structs other than the ones handled above, so a call must
      // always supply a value for such a parameter.
      ThrowF_t("is of type %1 and can't receive a default value.", strType);
    }
    return;
  }
  const CVariant& vnt = *pvnt;
  // The three math types are chosen by the parameter's type before the variant's own kind is
  // looked at, so the vntVariantTo functions decide what they accept.
  if (pdtVector != nullptr && pdt == pdtVector) {
    vmStore<Vector3f>(cf.Push_t(slSize, SK_PLAIN), vntVariantToVector3f(vnt));
  } else if (pdtQuat != nullptr && pdt == pdtQuat) {
    vmStore<Quaternion4f>(cf.Push_t(slSize, SK_PLAIN), vntVariantToQuaternion(vnt));
  } else if (pdtQuatVect != nullptr && pdt == pdtQuatVect) {
    vmStore<QuatVect>(cf.Push_t(slSize, SK_PLAIN), vntVariantToQuatVect(vnt));
  } else if (vntIsIndex(vnt)) {
    if (pdt == md_pdtIDENT) ThrowF_t("is an IDENT and can't receive an integer value.");
    // A value field takes an integer but not a float: the float branch below accepts simple types
    // only.
    if (iKind == DTT_VALUEFIELD) {
      vmStore<SLONG>(cf.Push_t(4, SK_PLAIN), SLONG(vntVariantToINDEX(vnt)));
      return;
    }
    // The number is converted in a local buffer first, so a refused type throws before a slot is
    // pushed. Eight bytes hold the widest type StoreNumber accepts, a DOUBLE, and only the
    // parameter's own size is copied on.
    UBYTE aub[8] = {};
    if (iKind != DTT_SIMPLE || !StoreNumber(aub, pdt, vntVariantToINDEX(vnt), 0.0, FALSE)) {
      ThrowF_t("is of type %1 and can't receive an integer value.", strType);
    }
    memcpy(cf.Push_t(slSize, SK_PLAIN), aub, size_t(slSize));
  } else if (vntIsFloat(vnt)) {
    UBYTE aub[8] = {};
    if (iKind != DTT_SIMPLE || !StoreNumber(aub, pdt, 0, DOUBLE(vntVariantToFLOAT(vnt)), TRUE)) {
      ThrowF_t("is of type %1 and can't receive a float value.", strType);
    }
    memcpy(cf.Push_t(slSize, SK_PLAIN), aub, size_t(slSize));
  } else if (vntIsString(vnt)) {
    if (pdt == md_pdtCString) {
      vmAssignStringSlot(cf.Push_t(VM_STRING_SLOT, SK_STRING), vntVariantToString(vnt));
    } else if (pdt == md_pdtIDENT) {
      vmStore<IDENT>(cf.Push_t(VM_IDENT_SLOT, SK_PLAIN), strConvertStringToID(vntVariantToString(vnt)));
    } else {
      ThrowF_t("is of type %1 and can't receive a string value.", strType);
    }
  } else if (vntIsMetaHandle(vnt)) {
    if (iKind != DTT_HANDLE) ThrowF_t("is of type %1 and can't receive a handle value.", strType);
    const CMetaHandle mh = vntVariantToHandle(vnt);
    // A handle to a live object is judged by the object's final type, which may be more derived
    // than the type the handle carries. Without an object the handle's own type is used.
    CDataType* pdtObject = mh.GetPointer() != nullptr
                               ? mdGetFinalObject(CMetaPointer(mh.mh_pdtType, mh.GetPointer())).mp_pdtType
                               : mh.mh_pdtType;
    if (!AreRelated(TargetOf(pdt), pdtObject)) {
      ThrowF_t("is of type %1 and can't receive a %2 value - types are not related.", strType,
               strArg(NameOf(pdtObject), "q"));
    }
    vmStore<HANDLE>(cf.Push_t(VM_HANDLE_SLOT, SK_PLAIN), mh.mh_hHandle);
  } else if (vntIsMetaPointer(vnt)) {
    const CMetaPointer mp = vntVariantToMetaPointer(vnt);
    // The kind is tested first because TargetOf needs a pointer type. The object's final type is
    // compared, not the type the pointer was declared with.
    if (iKind != DTT_POINTER || !AreRelated(TargetOf(pdt), mdGetFinalObject(mp).mp_pdtType)) {
      ThrowF_t("is of type %1 and can't receive a pointer value.", strType);
    }
    vmStore<void*>(cf.Push_t(VM_POINTER_SIZE, SK_PLAIN), mp.mp_pObject);
  } else if (vntIsResourcePointer(vnt)) {
    Ptr<CResource> prs = vntVariantToResourcePointer(vnt);
    CDataType* pdtResource = prs.Get() != nullptr ? prs.Get()->mdGetDataType() : nullptr;
    // A null resource has no type to compare, so it is accepted by any smart pointer parameter.
    if (iKind != DTT_SMARTPOINTER || (prs.Get() != nullptr && !AreRelated(TargetOf(pdt), pdtResource))) {
      ThrowF_t("is of type %1 and can't receive a resource pointer.", strType);
    }
    UBYTE* pSlot = cf.Push_t(VM_SMART_POINTER_SLOT, SK_SMARTPOINTER);
    vmAssignSmartPointerSlot(pSlot, prs.Get());
  } else {
    ThrowF_t("is of unknown type %1.", strType);
  }
}

// The slot of the result: CVariant and CString slots hold empty constructed values, others zeros.
void ReserveResult_t(CCallFrame& cf, CDataType* pdtResult, SLONG& slResult) {
  // A result slot is listed in the call frame like an argument, so PopAll releases it whether or
  // not anyone reads the result. An slResult of -1 tells the caller that the function returns
  // nothing.
  CDataType* pdt = mdFollowTypedefs(pdtResult);
  slResult = -1;
  if (pdt == nullptr || pdt->GetKind() == DTT_VOID || pdt == md_pdtVoid) return;
  if (pdtResult == VariantType() || pdt == VariantType()) {
    UBYTE* p = cf.Push_t(SLONG(sizeof(CVariant)), SK_VARIANT);
    // The slot needs a constructed variant in place of the zeros, since TakeVariant and
    // DestroyVariant both run a destructor on its bytes.
    StoreVariant(p, CVariant());
    slResult = SLONG(p - _vm_pubStack);
  } else if (pdt == md_pdtCString) {
    slResult = SLONG(cf.Push_t(VM_STRING_SLOT, SK_STRING) - _vm_pubStack);
  } else if (pdt->GetKind() == DTT_SMARTPOINTER) {
    slResult = SLONG(cf.Push_t(VM_SMART_POINTER_SLOT, SK_SMARTPOINTER) - _vm_pubStack);
  } else {
    slResult = SLONG(cf.Push_t(pdt->GetSize(), SK_PLAIN) - _vm_pubStack);
  }
}

// Reads the result slot while it is still on the stack. Variant, string and smart pointer slots
// are emptied here and visited again by PopAll, so they must be left in a state that can be
// destroyed a second time.
CVariant ResultToVariant_t(CDataType* pdtResult, UBYTE* p, const char* strName) {
  CDataType* pdt = mdFollowTypedefs(pdtResult);
  if (pdt == nullptr || pdt->GetKind() == DTT_VOID || pdt == md_pdtVoid || p == nullptr) return CVariant();
  if (pdtResult == VariantType() || pdt == VariantType()) return TakeVariant(p);
  // Narrow results are sign-extended, the unsigned ones too.
  if (pdt == md_pdtUBYTE || pdt == md_pdtSBYTE) return vntINDEXToVariant(INDEX(SBYTE(vmLoad<UBYTE>(p))));
  if (pdt == md_pdtUWORD || pdt == md_pdtSWORD) return vntINDEXToVariant(INDEX(SWORD(vmLoad<UWORD>(p))));
  if (pdt == md_pdtULONG || pdt == md_pdtSLONG || pdt->GetKind() == DTT_VALUEFIELD) {
    return vntINDEXToVariant(INDEX(vmLoad<SLONG>(p)));
  }
  if (pdt == md_pdtFLOAT) return vntFLOATToVariant(vmLoad<FLOAT>(p));
  // Variants are given a FLOAT, so a DOUBLE result loses its extra precision.
  if (pdt == md_pdtDOUBLE) return vntFLOATToVariant(FLOAT(vmLoad<DOUBLE>(p)));
  if (pdt == md_pdtCString) {
    const char* str = vmGetStringSlot(p);
    // The variant is made before the slot's string is released, because str points into that
    // slot's text. A null string counts as empty.
    const CVariant vnt = vntStringToVariant(str != nullptr ? str : "");
    vmDestroyStringSlot(p);
    return vnt;
  }
  if (pdt == TypeNamed("Vector3f")) return vntVector3fToVariant(vmLoad<Vector3f>(p));
  if (pdt == TypeNamed("Quaternion4f")) return vntQuaternionToVariant(vmLoad<Quaternion4f>(p));
  if (pdt == TypeNamed("QuatVect")) return vntQuatVectToVariant(vmLoad<QuatVect>(p));
  if (pdt->GetKind() == DTT_HANDLE) {
    CMetaHandle mh;
    mh.mh_hHandle = vmLoad<HANDLE>(p);
    mh.mh_pdtType = TargetOf(pdt);
    void* pObject = mh.GetPointer();
    // The declared target type is replaced by the object's final type when the handle still leads
    // to an object.
    if (pObject != nullptr) mh.mh_pdtType = mdGetFinalObject(CMetaPointer(mh.mh_pdtType, pObject)).mp_pdtType;
    return vntHandleToVariant(mh);
  }
  if (pdt->GetKind() == DTT_SMARTPOINTER) {
    CSmartObject* pso = vmLoad<CSmartObject*>(p);
    // The Ptr takes its own reference before the slot gives up its one, so the object can't be
    // freed in between.
    const CVariant vnt = vntResourcePointerToVariant(Ptr<CResource>(static_cast<CResource*>(pso)));
    vmDestroySmartPointerSlot(p);
    return vnt;
  }
  // Reached by raw pointer results, for example, and only after the function has run, so its side
  // effects have already happened. Callers that drop the result never get here.
  ThrowF_t("Function %1 returns the an unsupported result type (%2).", strArg(strName, "q"),
           strArg(NameOf(pdtResult), "q"));
}

// The machine's registers around a call by name, restored on every way out with the stop flag
// cleared.
struct CSavedRegisters : CVMSavedRegisters {
  ~CSavedRegisters() { vm_bHalt = FALSE; }
};

// The switch is read once, so starts and stops stay paired even if the profiler is turned on or
// off during the call.
struct CProfileAround {
  BOOL pa_bOn = prf_bShowProfiler;
  CProfileAround() {
    if (pa_bOn) _prfStartProfile("vmGenericFunctionCall");
  }
  ~CProfileAround() {
    if (pa_bOn) _prfStopProfile();
  }
};

}  // namespace

CScriptModule* vmScriptModuleOf(CModule* pmod) {
  if (pmod == nullptr) return nullptr;
  // A script module's own dynamic type is checked at the cost of one compare; a class made
  // from it (none in the engine) takes the full cast.
  if (typeid(*pmod) == typeid(CScriptModule)) return static_cast<CScriptModule*>(pmod);
  return dynamic_cast<CScriptModule*>(pmod);
}

// Returns the entry of the nearest state in the chain that fills position iFunction. A null entry
// or a table too short for the index passes the question to the base state; a null result means
// the class's own function applies.
CDataInstance* vmGetStateOverride(CDataType* pdtState, INDEX iFunction) {
  CDataType* pdt = mdFollowTypedefs(pdtState);
  for (INDEX iDepth = 0; iDepth < MD_MAX_TYPE_CHAIN && pdt != nullptr && pdt->GetKind() == DTT_SCRIPTSTATE;
       iDepth++) {
    CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
    if (iFunction >= 0 && iFunction < pdtss->dtss_cdiVirtualFunctions.Count() &&
        pdtss->dtss_cdiVirtualFunctions[iFunction] != nullptr) {
      return pdtss->dtss_cdiVirtualFunctions[iFunction];
    }
    pdt = BaseState(pdtss);
  }
  return nullptr;
}

// Looks in the object's current state first and falls back to the class's table. A negative or
// out-of-range slState simply skips the state step. Returns null for classes not defined in script
// and for unknown names.
CDataInstance* vmFindScriptFunction(CDataType* pdtClass, SLONG slState, const char* strName) {
  CDataType_Struct* pdts = AsStruct(pdtClass);
  if (pdts == nullptr || (pdts->GetFlags() & DTF_SCRIPTDEFINED) == 0) return nullptr;
  if (strName == nullptr) strName = "";
  if (slState >= 0 && slState < pdts->dts_cdiVirtualStates.Count() &&
      pdts->dts_cdiVirtualStates[slState] != nullptr) {
    CDataType* pdtState = pdts->dts_cdiVirtualStates[slState]->GetType();
    if (pdtState != nullptr && pdtState->GetKind() == DTT_SCRIPTSTATE) {
      const INDEX i = FindStateFunction(static_cast<CDataType_ScriptState*>(pdtState), pdts, strName);
      CDataInstance* pdiOverride = i >= 0 ? vmGetStateOverride(pdtState, i) : nullptr;
      if (pdiOverride != nullptr) return pdiOverride;
    }
  }
  const INDEX i = FindEntry(pdts->dts_cdiVirtualFunctions, strName);
  return i >= 0 ? pdts->dts_cdiVirtualFunctions[i] : nullptr;
}

// A null object means a global function. With an object, a script class is searched first and the
// native classes in its base chain after it. A name that belongs to something other than a
// function counts as missing.
CDataInstance* vmFindGenericFunction_t(CMetaPointer mpObject, const char* strName, BOOL bThrowIfMissing) {
  if (strName == nullptr) strName = "";
  if (mpObject.mp_pObject == nullptr) {
    CDataInstance* pdi = mdFindDataByName(strName);
    if (pdi != nullptr && pdi->GetType() != nullptr && pdi->GetType()->GetKind() == DTT_FUNCTION) return pdi;
    if (bThrowIfMissing) ThrowF_t("Unknown global function %1.", strArg(strName, "q"));
    return nullptr;
  }
  CDataType* pdtClass = mpObject.mp_pdtType;
  CDataType_Struct* pdts = AsStruct(pdtClass);
  if (pdts != nullptr && (pdts->GetFlags() & DTF_SCRIPTDEFINED) != 0) {
    const SLONG slOffset = stmGetDataTypeOffset(pdts);
    // The state index is read from the object itself, at a fixed distance from where its state
    // data starts. It stays -1 for a class without such data, which makes the search use the class
    // table alone. The copy by memcpy needs no alignment.
    SLONG slState = -1;
    if (slOffset >= 0) {
      memcpy(&slState, static_cast<UBYTE*>(mpObject.mp_pObject) + slOffset + VM_CURRENT_STATE_OFFSET,
             sizeof(slState));
    }
    CDataInstance* pdi = vmFindScriptFunction(pdts, slState, strName);
    if (pdi != nullptr) return pdi;
  }
  // Native classes: from the first native class up the base chain.
  CDataType_Struct* pdtsNative = pdts;
  // Script classes in the chain are passed over. For a script class over native A, itself derived
  // from B, this tries "A::Name" and then "B::Name".
  for (INDEX iDepth = 0; pdtsNative != nullptr && iDepth < MD_MAX_TYPE_CHAIN; iDepth++) {
    if ((pdtsNative->GetFlags() & DTF_SCRIPTDEFINED) == 0) {
      const CString strFull = strPrintF("%1::%2", pdtsNative->GetNameText(), strName);
      CDataInstance* pdi = mdFindDataByName(strFull.c_str());
      if (pdi != nullptr && pdi->GetType() != nullptr && pdi->GetType()->GetKind() == DTT_FUNCTION)
        return pdi;
    }
    pdtsNative = pdtsNative->GetBaseStruct();
  }
  if (bThrowIfMissing) {
    ThrowF_t("Function %1 is unknown for an object of type %2.", strArg(strName, "q"),
             strArg(NameOf(pdtClass), "q"));
  }
  return nullptr;
}

namespace {

// A generic call; its result becomes a variant only where pvntResult asks for it (making one
// costs an allocation, which the state changes' calls of "OnBegin" and "OnEnd" do without).
void GenericCall_t(CMetaPointer mpObject, const char* strName, CDynamicContainer<CVariant>* pcvntArguments,
                   BOOL bThrowIfMissing, CVariant* pvntResult) {
  const CProfileAround pa;
  vmGetVirtualMachine();
  CDataInstance* pdi = vmFindGenericFunction_t(mpObject, strName, bThrowIfMissing);
  // Only reached with null when bThrowIfMissing is FALSE; the caller's result variant is left as
  // it was.
  if (pdi == nullptr) return;
  CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdi->GetType());
  const INDEX ctParams = pdtf->GetArgumentsCount();
  const INDEX ctValues = pcvntArguments != nullptr ? pcvntArguments->Count() : 0;
  // A null array is accepted only by a function without parameters. An array with too few values
  // is fine, since the remaining parameters take their defaults; too many is an error.
  if (ctParams > 0 && pcvntArguments == nullptr) {
    ThrowF_t("Invalid argument array for generic function call on function %1.", strArg(strName, "q"));
  }
  if (ctValues > ctParams) {
    ThrowF_t("Function %1 takes %2 arguments, not %3.", strArg(strName, "q"), ctParams, ctValues);
  }
  CString strError;
  {
    // Declared outside the try block and before the call frame, so the registers are restored only
    // after PopAll has released the slots.
    const CSavedRegisters sr;
    CCallFrame cf;
    try {
      // Arguments are stored last first: stored index k is parameter ctParams-1-k.
      for (INDEX k = 0; k < ctParams; k++) {
        // With three parameters and two values, k = 0 is parameter 2, which has no value and gets
        // its default; then come parameters 1 and 0. The last parameter is thus pushed first.
        const INDEX iParam = ctParams - 1 - k;
        const CVariant* pvnt = iParam < ctValues ? pcvntArguments->Pointer(iParam) : nullptr;
        try {
          PushArgument_t(cf, pdtf->GetArgument(k).GetType(), pvnt);
        } catch (const CException& e) {
          ThrowF_t("Function argument %1 for function %2 %3", iParam, strArg(strName, "q"),
                   e.GetDescription());
        }
      }
      SLONG slResult = -1;
      // The result slot goes above the arguments and below the object pointer; both kinds of
      // function are called with this layout.
      ReserveResult_t(cf, pdtf->GetResult(), slResult);
      if (IsScriptFunction(pdi)) {
        CScriptModule* psm = vmScriptModuleOf(pdi->di_pmodOwner);
        if (psm == nullptr) ThrowF_t("Function %1 has no script module.", strArg(strName, "q"));
        // Script code gets a zero SLONG above the object pointer, which the native branch does not
        // push.
        vmPushValue_t<void*>(mpObject.mp_pObject);
        vmPushValue_t<SLONG>(0);
        cdc_pmodCurrentModule = psm;
        cdc_slCurrentAddress = pdi->di_slValue;
        vm_pvmInterpreter->Execute_t();
        // The stop reason is picked up before the module and the halt flag are reset. Anything but
        // a regular halt is reported as a failed run.
        const INDEX iStop = vm_iStopReason;
        cdc_pmodCurrentModule = sr.sr_pmod;
        vm_bHalt = FALSE;
        if (iStop != VSR_HALTED) ThrowF_t("Function %1 failed to run.", strArg(strName, "q"));
      } else {
        if (pdi->di_pAddress == nullptr) ThrowF_t("Function %1 has no adapter.", strArg(strName, "q"));
        const SLONG slBefore = vm_slStackPointer;
        // The adapter's time is kept out of this profile entry. The entry is started again on both
        // ways out, since the destructor of pa will stop it once more.
        if (pa.pa_bOn) _prfStopProfile();
        try {
          vmPushValue_t<void*>(mpObject.mp_pObject);
          // The adapter is called without C++ arguments; what it needs is on the value stack.
          reinterpret_cast<void (*)()>(pdi->di_pAddress)();
        } catch (...) {
          if (pa.pa_bOn) _prfStartProfile("vmGenericFunctionCall");
          throw;
        }
        if (pa.pa_bOn) _prfStartProfile("vmGenericFunctionCall");
        // An adapter without a result leaves the object slot behind.
        if (slResult < 0 && vm_slStackPointer == slBefore + VM_OBJECT_SLOT) vm_slStackPointer = slBefore;
      }
      // This has to come before PopAll, which destroys the result slot.
      if (pvntResult != nullptr) {
        *pvntResult =
            ResultToVariant_t(pdtf->GetResult(), slResult >= 0 ? _vm_pubStack + slResult : nullptr, strName);
      }
    } catch (const CException& e) {
      strError = e.GetDescription();
    }
    // Runs after success and after a caught CException alike. The error is held in strError until
    // the slots are released and the registers restored, and only then thrown again.
    cf.PopAll();
  }
  // The text is passed as an argument and not as the format, so a percent sign inside it is not
  // taken for a placeholder.
  if (strError.Length() > 0) ThrowF_t("%1", strError);
}

}  // namespace

// The result is an empty variant when the function returns nothing, or when it is missing and
// bThrowIfMissing is FALSE.
CVariant vmGenericFunctionCall_t(CMetaPointer mpObject, const char* strName,
                                 CDynamicContainer<CVariant>* pcvntArguments, BOOL bThrowIfMissing) {
  CVariant vntResult;
  GenericCall_t(mpObject, strName, pcvntArguments, bThrowIfMissing, &vntResult);
  return vntResult;
}

// Passes no argument array, so a function with parameters throws, as does a missing one. A result
// the function leaves is released with its slot.
void vmGenericCallDroppingResult_t(CMetaPointer mpObject, const char* strName) {
  GenericCall_t(mpObject, strName, nullptr, TRUE, nullptr);
}

// No CException leaves this call: a missing function gives FALSE silently, while a wrong result
// type or an error during the call gives FALSE with a console warning.
BOOL vmSendGenericRequest(CMetaPointer mpObject, const char* strName,
                          CDynamicContainer<CVariant>* pcvntArguments) {
  CDataInstance* pdi = nullptr;
  try {
    pdi = vmFindGenericFunction_t(mpObject, strName, FALSE);
  } catch (const CException&) {
    return FALSE;
  }
  if (pdi == nullptr) return FALSE;
  CDataType* pdtResult = static_cast<CDataType_Function*>(pdi->GetType())->GetResult();
  // The type is checked before the call, so a function with another result type is never run. The
  // comparison is exact and follows no typedefs.
  if (pdtResult != md_pdtBOOL) {
    conWarningF("%1\n", strPrintF("Function '%1' must return BOOL.\n", strName != nullptr ? strName : ""));
    return FALSE;
  }
  try {
    const CVariant vnt = vmGenericFunctionCall_t(mpObject, strName, pcvntArguments, TRUE);
    // Any nonzero integer is turned into exactly TRUE.
    if (vntIsIndex(vnt)) return vntVariantToINDEX(vnt) != 0 ? TRUE : FALSE;
    corLogGuardBreach();
    return FALSE;
  } catch (const CException& e) {
    conWarningF("%1\n", e.GetDescription());
    return FALSE;
  }
}

}  // namespace DrovaneEngine
