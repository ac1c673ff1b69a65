// Type references and the description classes of every kind.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/MetaGlue.h"
#include "MetaData_local.h"

namespace DrovaneEngine {

namespace {

// Null and empty text both come back as the literal "", so a string stored through here can have
// its first character read without a null test, as GetKey does. Other text goes into the string
// table, and the returned pointer is kept in place of the caller's.
const char* PoolOrEmpty(const char* str) {
  return (str == nullptr || str[0] == 0) ? "" : strAddLiteralToStringTable(str);
}

// Typedef chains deeper than this are treated as broken (a cycle).
constexpr INDEX MAX_TYPEDEF_DEPTH = 64;

}  // namespace

// ---- hints

CDataType_Hint::CDataType_Hint(const char* strName, const char* strValue)
    : dth_strName(PoolOrEmpty(strName)), dth_strValue(PoolOrEmpty(strValue)) {}

// The first hint whose name matches exactly, case included, decides. A null result means there is
// no such hint; a hint added without a value gives "" instead, so callers can tell the two apart.
static const char* FindHintIn(const CStaticStackArray<CDataType_Hint>& aHints, const char* strName) {
  if (strName == nullptr) {
    return nullptr;
  }
  for (INDEX i = 0; i < aHints.Count(); i++) {
    if (strcmp(aHints[i].dth_strName, strName) == 0) {
      return aHints[i].dth_strValue;
    }
  }
  return nullptr;
}

// ---- CDataType

CDataType::CDataType() = default;

// A size of 0 means that no size is stated: GetSize then works one out for typedefs and arrays and
// returns 0 for other kinds.
CDataType::CDataType(INDEX iKind, const char* strName, SLONG slSize, ULONG ulFlags)
    : dt_iKind(iKind), dt_slSize(slSize), dt_ulFlags(ulFlags) {
  SetName(strName);
}

// Only a registered description leaves the registry here. The derived part is already destroyed at
// this point, so mdUnregister can use nothing of the object beyond its CDataType members.
CDataType::~CDataType() {
  if (dt_bRegistered) {
    mdUnregister(this);
  }
}

const char* CDataType::GetNameText() const { return strConvertIDToString(dt_idName); }

void CDataType::SetName(const char* strName) { dt_idName = strConvertStringToID(strName); }

// A stated size wins. Without one, a typedef takes the size of its target and an array multiplies
// its count by its element's size; other kinds give 0, which callers must read as unknown. Nothing
// is stored, so a derived size follows later changes of the target or the dimensions.
SLONG CDataType::GetSize() const {
  if (dt_slSize != 0) {
    return dt_slSize;
  }
  if (dt_iKind == DTT_TYPEDEF) {
    const CDataType* pdt = this;
    // Stops at the first typedef with a size of its own or at the first type that is not a
    // typedef. For A -> B -> a simple type of 4 bytes, two steps lead to the simple type and the
    // result is 4. The depth limit ends the walk if the chain is a cycle.
    for (INDEX i = 0; i < MAX_TYPEDEF_DEPTH && pdt != nullptr && pdt->dt_iKind == DTT_TYPEDEF; i++) {
      if (pdt->dt_slSize != 0) {
        return pdt->dt_slSize;
      }
      pdt = static_cast<const CDataType_Typedef*>(pdt)->GetTarget();
    }
    // Still standing on a typedef means the limit was reached, and a null means a target did not
    // resolve; both give 0. The final type is asked through GetSize because it may be an array
    // whose size must be derived too.
    return (pdt != nullptr && pdt->dt_iKind != DTT_TYPEDEF) ? pdt->GetSize() : 0;
  }
  if (dt_iKind == DTT_ARRAY) {
    const CDataType_Array* pdta = static_cast<const CDataType_Array*>(this);
    CDataType* pdtElement = pdta->GetElementType();
    // An array that names itself as its element would call GetSize on itself without end.
    if (pdtElement == nullptr || pdtElement == this) {
      return 0;
    }
    // The product is formed in the wider type so that it cannot wrap before the test: 100000
    // elements of 30000 bytes make 3000000000, above 0x7FFFFFFF, and give 0. An element of unknown
    // size also gives 0.
    const SQUAD sqBytes = SQUAD(pdta->GetElementsCount()) * pdtElement->GetSize();
    return (sqBytes > 0 && sqBytes <= 0x7FFFFFFF) ? SLONG(sqBytes) : 0;
  }
  return 0;
}

// Keeps hint names unique: adding "a" as "1" and then "a" as "2" leaves one hint with the value
// "2", in its first position. A hint without a name is ignored, and a null value is stored as "".
void CDataType::AddHint(const char* strName, const char* strValue) {
  if (strName == nullptr || strName[0] == 0) {
    return;
  }
  for (INDEX i = 0; i < dt_aHints.Count(); i++) {
    if (strcmp(dt_aHints[i].dth_strName, strName) == 0) {
      dt_aHints[i].dth_strValue = PoolOrEmpty(strValue);
      return;
    }
  }
  dt_aHints.Push() = CDataType_Hint(strName, strValue);
}

const char* CDataType::FindHint(const char* strName) const { return FindHintIn(dt_aHints, strName); }

// ---- value fields

CDataType_ValueFieldEntry::CDataType_ValueFieldEntry(SLONG slValue, const char* strName, const char* strLabel)
    : vfe_slValue(slValue), vfe_strName(PoolOrEmpty(strName)), vfe_strLabel(PoolOrEmpty(strLabel)) {}

CDataType_ValueField::CDataType_ValueField() : CDataType(DTT_VALUEFIELD, nullptr, 4) {}

CDataType_ValueField::CDataType_ValueField(const char* strName, INDEX iFieldType, SLONG slSize)
    : CDataType(DTT_VALUEFIELD, strName, slSize), dtvf_iFieldType(iFieldType) {}

// Values and names are not checked for duplicates. The order of calls matters: both lookups return
// the first match, and ValueToString splits flags in entry order.
void CDataType_ValueField::AddEntry(SLONG slValue, const char* strName, const char* strLabel) {
  dtvf_aEntries.Push() = CDataType_ValueFieldEntry(slValue, strName, strLabel);
}

// The result points into dtvf_aEntries and belongs to this description; null means that no entry
// has exactly this value.
const CDataType_ValueFieldEntry* CDataType_ValueField::FindEntryByValue(SLONG slValue) const {
  for (INDEX i = 0; i < dtvf_aEntries.Count(); i++) {
    if (dtvf_aEntries[i].vfe_slValue == slValue) {
      return &dtvf_aEntries[i];
    }
  }
  return nullptr;
}

// slValue is written only when the name is found, so on FALSE the caller still has its old value.
BOOL CDataType_ValueField::FindValueByName(const char* strName, SLONG& slValue) const {
  if (strName == nullptr) {
    return FALSE;
  }
  for (INDEX i = 0; i < dtvf_aEntries.Count(); i++) {
    if (strcmp(dtvf_aEntries[i].vfe_strName, strName) == 0) {
      slValue = dtvf_aEntries[i].vfe_slValue;
      return TRUE;
    }
  }
  return FALSE;
}

// An entry equal to the whole value is tried first, also for flags, so a name for 0 or for a
// combination of bits is preferred to a split. StringToValue reads the names and the "|" form
// back.
CString CDataType_ValueField::ValueToString(SLONG slValue) const {
  const CDataType_ValueFieldEntry* pvfe = FindEntryByValue(slValue);
  if (pvfe != nullptr) {
    return CString(pvfe->vfe_strName);
  }
  // Zero has no bits to split and would end as an empty string, so it is printed as a number like
  // an unnamed value of a field that is not flags.
  if (dtvf_iFieldType != VFT_FLAGS || slValue == 0) {
    return strPrintF("%1", slValue);
  }
  // Split into entries, in entry order, each taking the bits it covers.
  CString strResult;
  ULONG ulLeft = ULONG(slValue);
  // An entry is used only if all its bits are still left. With A=1 and AB=3 in this order, 7 gives
  // A first and leaves 6; AB no longer fits, and 6 remains as a number. With AB first, AB is used
  // and 4 remains. Combined entries therefore belong before their parts.
  for (INDEX i = 0; i < dtvf_aEntries.Count() && ulLeft != 0; i++) {
    const ULONG ulEntry = ULONG(dtvf_aEntries[i].vfe_slValue);
    // An entry of value 0 would pass the mask test for every value, so it is left out of the
    // split.
    if (ulEntry != 0 && (ulLeft & ulEntry) == ulEntry) {
      if (!strResult.IsNull()) {
        strResult += "|";
      }
      strResult += dtvf_aEntries[i].vfe_strName;
      ulLeft &= ~ulEntry;
    }
  }
  // Bits that no entry covers are added in hexadecimal, so the text still accounts for the whole
  // value.
  if (ulLeft != 0) {
    if (!strResult.IsNull()) {
      strResult += "|";
    }
    strResult += strPrintF("%1", strArg(ulLeft, "#X"));
  }
  return strResult;
}

// A decimal or 0x-hexadecimal number, optionally negative, and nothing else.
static BOOL ParseNumber(const char* str, SLONG& slValue) {
  if (str == nullptr || str[0] == 0) {
    return FALSE;
  }
  char* pchEnd = nullptr;
  // Base 0 takes the radix from the prefix: "0x10" is 16, "10" is ten and "010" is 8.
  const long long llValue = strtoll(str, &pchEnd, 0);
  // Refuses text without digits, text with anything after the number, and values outside 32 bits.
  // The range joins the signed and unsigned ones, so both -1 and 0xFFFFFFFF pass. strtoll clamps
  // numbers too long for it, and the clamped value falls outside the range as well.
  if (pchEnd == str || *pchEnd != 0 || llValue < -0x80000000LL || llValue > 0xFFFFFFFFLL) {
    return FALSE;
  }
  // Going through ULONG keeps the low 32 bits, so 0xFFFFFFFF and -1 give the same value.
  slValue = SLONG(ULONG(llValue));
  return TRUE;
}

// Parts between "|" are resolved one by one and joined with OR, whatever the field type: with A=1,
// "A | 8" gives 9. One part that cannot be resolved fails the whole text, and slValue is then left
// untouched.
BOOL CDataType_ValueField::StringToValue(const char* str, SLONG& slValue) const {
  if (str == nullptr) {
    return FALSE;
  }
  ULONG ulResult = 0;
  const char* pch = str;
  for (;;) {
    const char* pchBar = strchr(pch, '|');
    std::string strPart(pch, pchBar != nullptr ? size_t(pchBar - pch) : strlen(pch));
    // Trim blanks around the part.
    const size_t iFirst = strPart.find_first_not_of(" \t");
    const size_t iLast = strPart.find_last_not_of(" \t");
    // For a part of blanks alone iFirst is npos, and substr would throw on it, so such a part
    // becomes an empty string.
    strPart = (iFirst == std::string::npos) ? std::string() : strPart.substr(iFirst, iLast - iFirst + 1);
    SLONG slPart = 0;
    // Names come before numbers: an entry named "1" with the value 5 makes the text "1" mean 5. An
    // empty part is no number, so it fails unless an entry has an empty name.
    if (!FindValueByName(strPart.c_str(), slPart) && !ParseNumber(strPart.c_str(), slPart)) {
      return FALSE;
    }
    ulResult |= ULONG(slPart);
    if (pchBar == nullptr) {
      break;
    }
    pch = pchBar + 1;
  }
  slValue = SLONG(ulResult);
  return TRUE;
}

// ---- targeted kinds

CDataType_Targeted::CDataType_Targeted(INDEX iKind, const char* strName, const CTypeID& tiTarget,
                                       SLONG slSize)
    : CDataType(iKind, strName, slSize), dtt_tiTarget(tiTarget) {}

// The constructors without arguments serve mdCreateDataType, which knows only the kind, so each
// sets the size its kind has. It is the size on the running platform, 8 bytes for a pointer on a
// 64-bit one, and does not depend on the target.
CDataType_Pointer::CDataType_Pointer() : CDataType_Targeted(DTT_POINTER) { dt_slSize = SLONG(sizeof(void*)); }
CDataType_Pointer::CDataType_Pointer(const char* strName, const CTypeID& tiTarget)
    : CDataType_Targeted(DTT_POINTER, strName, tiTarget, SLONG(sizeof(void*))) {}

CDataType_Reference::CDataType_Reference() : CDataType_Targeted(DTT_REFERENCE) {
  dt_slSize = SLONG(sizeof(void*));
}
CDataType_Reference::CDataType_Reference(const char* strName, const CTypeID& tiTarget)
    : CDataType_Targeted(DTT_REFERENCE, strName, tiTarget, SLONG(sizeof(void*))) {}

// Ptr<CSmartObject> is measured for every target type; the target is known only by its type ID
// here, so its own Ptr cannot be named.
CDataType_SmartPointer::CDataType_SmartPointer() : CDataType_Targeted(DTT_SMARTPOINTER) {
  dt_slSize = SLONG(sizeof(Ptr<CSmartObject>));
}
CDataType_SmartPointer::CDataType_SmartPointer(const char* strName, const CTypeID& tiTarget)
    : CDataType_Targeted(DTT_SMARTPOINTER, strName, tiTarget, SLONG(sizeof(Ptr<CSmartObject>))) {}

CDataType_Handle::CDataType_Handle() : CDataType_Targeted(DTT_HANDLE) { dt_slSize = SLONG(sizeof(HANDLE)); }
CDataType_Handle::CDataType_Handle(const char* strName, const CTypeID& tiTarget)
    : CDataType_Targeted(DTT_HANDLE, strName, tiTarget, SLONG(sizeof(HANDLE))) {}

// A typedef's size is its target's (GetSize follows it while the own size is 0).
CDataType_Typedef::CDataType_Typedef() : CDataType_Targeted(DTT_TYPEDEF) {}
CDataType_Typedef::CDataType_Typedef(const char* strName, const CTypeID& tiTarget)
    : CDataType_Targeted(DTT_TYPEDEF, strName, tiTarget, 0) {}

// ---- containers

CDataType_Container::CDataType_Container(INDEX iKind, const char* strName, const CTypeID& tiElement,
                                         SLONG slSize)
    : CDataType(iKind, strName, slSize), dtc_tiElement(tiElement) {}

// The size is that of the container object itself. It is asked for without an element type, so it
// is the same for every tiElement.
CDataType_CStaticArray::CDataType_CStaticArray() : CDataType_Container(DTT_CSTATICARRAY) {
  dt_slSize = mdSizeOfCStaticArray();
}
CDataType_CStaticArray::CDataType_CStaticArray(const char* strName, const CTypeID& tiElement)
    : CDataType_Container(DTT_CSTATICARRAY, strName, tiElement, mdSizeOfCStaticArray()) {}

CDataType_CStaticStackArray::CDataType_CStaticStackArray() : CDataType_Container(DTT_CSTATICSTACKARRAY) {
  dt_slSize = mdSizeOfCStaticStackArray();
}
CDataType_CStaticStackArray::CDataType_CStaticStackArray(const char* strName, const CTypeID& tiElement)
    : CDataType_Container(DTT_CSTATICSTACKARRAY, strName, tiElement, mdSizeOfCStaticStackArray()) {}

CDataType_CDynamicContainer::CDataType_CDynamicContainer() : CDataType_Container(DTT_CDYNAMICCONTAINER) {
  dt_slSize = mdSizeOfCDynamicContainer();
}
CDataType_CDynamicContainer::CDataType_CDynamicContainer(const char* strName, const CTypeID& tiElement)
    : CDataType_Container(DTT_CDYNAMICCONTAINER, strName, tiElement, mdSizeOfCDynamicContainer()) {}

// Without dimensions the count is 0, so GetSize gives 0 until SetDimensions is called or a size is
// set.
CDataType_Array::CDataType_Array() : CDataType_Container(DTT_ARRAY) {}

// A positive slTotalBytes is kept as the stated size and wins in GetSize, even if SetDimensions is
// called later. Zero or less leaves the size to be derived from the count and the element type.
CDataType_Array::CDataType_Array(const char* strName, const CTypeID& tiElement, INDEX ctElements,
                                 SLONG slTotalBytes)
    : CDataType_Container(DTT_ARRAY, strName, tiElement, slTotalBytes > 0 ? slTotalBytes : 0) {
  const SLONG slDimension = ctElements;
  SetDimensions(&slDimension, 1);
}

// Replaces all earlier dimensions. pslSizes must hold ctDimensions values; they are stored
// unchecked, and GetElementsCount deals with those that are not positive.
void CDataType_Array::SetDimensions(const SLONG* pslSizes, INDEX ctDimensions) {
  dta_aslDimensions.Clear();
  for (INDEX i = 0; i < ctDimensions; i++) {
    dta_aslDimensions.Push() = pslSizes[i];
  }
}

// The product of all dimensions, so 3 by 4 gives 12. A dimension of zero or less, or a product
// above 0x7FFFFFFF, makes the whole count 0.
INDEX CDataType_Array::GetElementsCount() const {
  // An array without dimensions must start at 0, as an empty product would otherwise count one
  // element.
  SQUAD sqCount = dta_aslDimensions.Count() > 0 ? 1 : 0;
  for (INDEX i = 0; i < dta_aslDimensions.Count(); i++) {
    const SLONG slDim = dta_aslDimensions[i];
    if (slDim <= 0) {
      return 0;
    }
    sqCount *= slDim;
    // Tested after each factor: the running count and the next dimension both fit in 31 bits, so a
    // single multiplication cannot overflow 64 bits.
    if (sqCount > 0x7FFFFFFF) {
      return 0;
    }
  }
  return INDEX(sqCount);
}

// ---- classes

CDataType_StructMember::CDataType_StructMember(const CTypeID& tiType, const char* strLabel,
                                               const char* strName, const char* strID, SLONG slOffset,
                                               ULONG ulFlags)
    : dtsm_tiType(tiType),
      dtsm_strLabel(PoolOrEmpty(strLabel)),
      dtsm_strName(PoolOrEmpty(strName)),
      dtsm_strID(PoolOrEmpty(strID)),
      dtsm_slOffset(slOffset),
      dtsm_ulFlags(ulFlags) {}

// The "=" keeps names apart from IDs: a member with the ID "x" has the key "x", while one without
// an ID but named "x" has "=x".
CString CDataType_StructMember::GetKey() const {
  if (dtsm_strID[0] != 0) {
    return CString(dtsm_strID);
  }
  return CString("=") + dtsm_strName;
}

const char* CDataType_StructMember::FindHint(const char* strName) const {
  return FindHintIn(dtsm_aHints, strName);
}

CDataType_Struct::CDataType_Struct() : CDataType(DTT_STRUCT) {}

CDataType_Struct::CDataType_Struct(const char* strName, SLONG slVersion, CDataTypeFunctions* pFunctions,
                                   const CTypeID& tiBase, ULONG ulFlags, SLONG slSize)
    : CDataType(DTT_STRUCT, strName, slSize, ulFlags), dts_tiBase(tiBase) {
  dt_slVersion = slVersion;
  SetFunctions(pFunctions);
}

// The base may be named through typedefs. Null covers no base, a base that is not a class and a
// class that is its own base; longer cycles are not detected here, so a walk along the bases needs
// its own limit.
CDataType_Struct* CDataType_Struct::GetBaseStruct() const {
  CDataType* pdt = mdFollowTypedefs(GetBase());
  return (pdt != nullptr && pdt->GetKind() == DTT_STRUCT && pdt != this) ? static_cast<CDataType_Struct*>(pdt)
                                                                         : nullptr;
}

// The mask is copied at this moment. HasOwnGlue needs a bit both in this copy and in Has, so a bit
// added to dtf_ulMask later counts only after another SetFunctions.
void CDataType_Struct::SetFunctions(CDataTypeFunctions* pFunctions) {
  dts_pFunctions = pFunctions;
  dts_ulGlueMask = pFunctions != nullptr ? pFunctions->dtf_ulMask : 0;
}

// Base classes are not asked. If ulBit combines several bits, all of them must be in the mask.
BOOL CDataType_Struct::HasOwnGlue(ULONG ulBit) const {
  return dts_pFunctions != nullptr && (dts_ulGlueMask & ulBit) == ulBit && dts_pFunctions->Has(ulBit);
}

namespace {
// Advances on every change of any class's members or base: a chain lookup kept by a derived
// class holds only while no class of its chain changed.
std::atomic<ULONG> _ulStructChanges{1};
// One counter serves all classes, since a changed class does not know which classes derive from
// it. Any change therefore makes every kept chain lookup stale.
void NoteStructChange() { _ulStructChanges.fetch_add(1, std::memory_order_acq_rel); }
}  // namespace

void CDataType_Struct::SetBase(const CTypeID& ti) {
  dts_tiBase = ti;
  NoteStructChange();
}

void CDataType_Struct::ClearMembers() {
  dts_aMembers.Clear();
  NoteStructChange();
}

// Gives the offset of the nearest member of this name, searching this class before its bases, or
// -1 if there is none. The offset is returned as its owner stores it. The last lookup is kept in
// dts_clChain, a miss included, so asking repeatedly for one name avoids the walk.
SLONG CDataType_Struct::FindChainMemberOffset(const char* strName) const {
  if (strName == nullptr) return -1;
  // Both counters are read before the walk. If something changes during it, the older numbers are
  // stored with the result and the next call searches again.
  const ULONG ulGeneration = mdGetRegistryGeneration();
  const ULONG ulChanges = _ulStructChanges.load(std::memory_order_acquire);
  // The name is compared by address, not by text. Equal text at another address only costs a new
  // walk, but the text behind one address must stay the same between calls, as with a literal.
  if (dts_clChain.cl_ulGeneration == ulGeneration && dts_clChain.cl_ulChanges == ulChanges && dts_clChain.cl_strName == strName) {
    // With matching counters, a null owner is a remembered miss.
    if (dts_clChain.cl_pdtsOwner == nullptr) return -1;
    // The member is read anew: its offset is its own, and a member renamed in place (through
    // a pointer from GetMember) is looked up again.
    const CDataType_Struct* pdts = dts_clChain.cl_pdtsOwner;
    // The index is tested again before use; if it or the name no longer fits, control falls
    // through to the full walk.
    if (dts_clChain.cl_iMember < pdts->dts_aMembers.Count()) {
      const CDataType_StructMember& dtsm = pdts->dts_aMembers[dts_clChain.cl_iMember];
      if (dtsm.dtsm_strName != nullptr && strcmp(dtsm.dtsm_strName, strName) == 0) return dtsm.GetOffset();
    }
  }
  const CDataType_Struct* pdts = this;
  const CDataType_Struct* pdtsOwner = nullptr;
  INDEX iMember = -1;
  // The depth limit ends the walk when the bases form a cycle. pdts moves to the base only after a
  // class had no match, so a derived member hides a base member of the same name.
  for (INDEX iDepth = 0; pdts != nullptr && iDepth < MD_MAX_TYPE_CHAIN && pdtsOwner == nullptr; iDepth++) {
    for (INDEX i = 0; i < pdts->dts_aMembers.Count(); i++) {
      const char* str = pdts->dts_aMembers[i].dtsm_strName;
      if (str != nullptr && strcmp(str, strName) == 0) {
        pdtsOwner = pdts;
        iMember = i;
        break;
      }
    }
    if (pdtsOwner == nullptr) pdts = pdts->GetBaseStruct();
  }
  dts_clChain.cl_strName = strName;
  dts_clChain.cl_pdtsOwner = pdtsOwner;
  dts_clChain.cl_iMember = iMember;
  dts_clChain.cl_ulGeneration = ulGeneration;
  dts_clChain.cl_ulChanges = ulChanges;
  return pdtsOwner != nullptr ? pdtsOwner->dts_aMembers[iMember].GetOffset() : -1;
}

// The returned reference is to the stored copy, not to dtsm, so further changes must be made
// through it to reach the class.
CDataType_StructMember& CDataType_Struct::AddMember(const CDataType_StructMember& dtsm) {
  NoteStructChange();
  CDataType_StructMember& dtsmNew = dts_aMembers.Push();
  dtsmNew = dtsm;
  return dtsmNew;
}

// Expects a key in the form GetKey builds. A member that has an ID is found only by that ID, not
// by "=" and its name. Base classes are not searched.
CDataType_StructMember* CDataType_Struct::FindMemberByKey(const char* strKey) {
  if (strKey == nullptr) {
    return nullptr;
  }
  for (INDEX i = 0; i < dts_aMembers.Count(); i++) {
    if (strcmp(dts_aMembers[i].GetKey().c_str(), strKey) == 0) {
      return &dts_aMembers[i];
    }
  }
  return nullptr;
}

// Searches this class alone, unlike FindChainMemberOffset, and returns the first match.
CDataType_StructMember* CDataType_Struct::FindMemberByName(const char* strName) {
  if (strName == nullptr) {
    return nullptr;
  }
  for (INDEX i = 0; i < dts_aMembers.Count(); i++) {
    if (strcmp(dts_aMembers[i].dtsm_strName, strName) == 0) {
      return &dts_aMembers[i];
    }
  }
  return nullptr;
}

void CDataType_Struct::SetLabel(const char* strLabel) { dts_strLabel = PoolOrEmpty(strLabel); }

// ---- functions and script kinds

CDataType_FunctionArgument::CDataType_FunctionArgument(const CTypeID& tiType, const char* strName,
                                                       UBYTE ubContext)
    : dtfa_tiType(tiType), dtfa_strName(PoolOrEmpty(strName)), dtfa_ubContext(ubContext) {}

CDataType_Function::CDataType_Function() : CDataType(DTT_FUNCTION) {}
// Lets a kind derived from functions, such as CDataType_ScriptLatent, share the arguments and
// result while carrying its own kind.
CDataType_Function::CDataType_Function(INDEX iKind) : CDataType(iKind) {}

CDataType_Function::CDataType_Function(const CTypeID& tiOwner, const char* strName, const CTypeID& tiResult,
                                       ULONG ulFlags)
    : CDataType(DTT_FUNCTION, strName, 0, ulFlags), dtf_tiOwner(tiOwner), dtf_tiResult(tiResult) {}

void CDataType_Function::AddArgument(const CDataType_FunctionArgument& dtfa) { dtf_aArguments.Push() = dtfa; }

CDataType_ScriptLatent::CDataType_ScriptLatent() : CDataType_Function(DTT_SCRIPTLATENT) {}

CDataType_ScriptState::CDataType_ScriptState() : CDataType(DTT_SCRIPTSTATE) {}

void CDataType_ScriptState::AddLabel(const CDataType_ScriptLabel& dtsl) { dtss_aLabels.Push() = dtsl; }

// ---- instances and modules

CDataInstance::CDataInstance(const char* strName, void* pAddress, const CTypeID& tiType, ULONG ulFlags,
                             const char* strAlias)
    : di_idName(strConvertStringToID(strName)),
      di_idAlias(strConvertStringToID(strAlias)),
      di_pAddress(pAddress),
      di_tiType(tiType),
      di_ulFlags(ulFlags) {}

// Only the registration ends here; the data at di_pAddress is not released.
CDataInstance::~CDataInstance() {
  if (di_bRegistered) {
    mdUnregisterData(this);
  }
}

const char* CDataInstance::GetNameText() const { return strConvertIDToString(di_idName); }

const char* CMetaModule::GetNameText() const { return strConvertIDToString(mm_idName); }

// ---- creation by kind

template <class T>
static CDataType* NewDescription() {
  return static_cast<CDataType*>(mdNewObject<T>(T::md_pdtDataType, -1).mp_pObject);
}

// The kind chooses the concrete class, and the static_casts in GetSize, GetBaseStruct and
// mdFollowTypedefs rely on that pairing. An unknown kind gives null, so callers must test the
// result.
CDataType* mdCreateDataType(INDEX iKind) {
  mdRegistry();  // the description classes' own types count the allocation
  switch (iKind) {
    case DTT_SIMPLE:
      return NewDescription<CDataType>();
    // DTT_VOID has no class of its own: it is a plain CDataType whose kind is changed after
    // creation.
    case DTT_VOID: {
      CDataType* pdt = NewDescription<CDataType>();
      if (pdt != nullptr) {
        pdt->dt_iKind = DTT_VOID;
      }
      return pdt;
    }
    case DTT_VALUEFIELD:
      return NewDescription<CDataType_ValueField>();
    case DTT_POINTER:
      return NewDescription<CDataType_Pointer>();
    case DTT_REFERENCE:
      return NewDescription<CDataType_Reference>();
    case DTT_ARRAY:
      return NewDescription<CDataType_Array>();
    case DTT_STRUCT:
      return NewDescription<CDataType_Struct>();
    case DTT_CSTATICARRAY:
      return NewDescription<CDataType_CStaticArray>();
    case DTT_CSTATICSTACKARRAY:
      return NewDescription<CDataType_CStaticStackArray>();
    case DTT_CDYNAMICCONTAINER:
      return NewDescription<CDataType_CDynamicContainer>();
    case DTT_FUNCTION:
      return NewDescription<CDataType_Function>();
    case DTT_SMARTPOINTER:
      return NewDescription<CDataType_SmartPointer>();
    case DTT_HANDLE:
      return NewDescription<CDataType_Handle>();
    case DTT_TYPEDEF:
      return NewDescription<CDataType_Typedef>();
    case DTT_SCRIPTSTATE:
      return NewDescription<CDataType_ScriptState>();
    case DTT_SCRIPTLATENT:
      return NewDescription<CDataType_ScriptLatent>();
    default:
      return nullptr;
  }
}

// The result is never a typedef; a type that is not one comes back unchanged. Null is returned for
// null, for a chain whose target does not resolve and for a chain still on a typedef after
// MAX_TYPEDEF_DEPTH steps, as in a cycle.
CDataType* mdFollowTypedefs(CDataType* pdt) {
  for (INDEX i = 0; i < MAX_TYPEDEF_DEPTH && pdt != nullptr && pdt->GetKind() == DTT_TYPEDEF; i++) {
    pdt = static_cast<CDataType_Typedef*>(pdt)->GetTarget();
  }
  return (pdt != nullptr && pdt->GetKind() == DTT_TYPEDEF) ? nullptr : pdt;
}

}  // namespace DrovaneEngine
