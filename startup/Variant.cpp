// Variant values: the kinds' arithmetic, comparisons and texts, and their declarations.
#include "startup/Variant.h"

#include <cmath>
#include <cstdint>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Resource.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {

namespace {

// The right operand as a kind, or null. No kind derives from another, so this is the same
// test as mdIsDerivedFrom against the kind's data type, without the registry's lock.
template <class T>
const T* As(const CVariantImp* pvi) {
  // A null operand also gives null here, so the operators that test kinds through this helper
  // treat it like a kind they do not support.
  return dynamic_cast<const T*>(pvi);
}

// Integer arithmetic wraps as the processor's does instead of being undefined on overflow.
INDEX WrapAdd(INDEX a, INDEX b) { return INDEX(uint32_t(a) + uint32_t(b)); }
// The difference is taken modulo 2^32: WrapSub(0, INT32_MIN) computes 0 - 0x80000000 = 0x80000000,
// which is INT32_MIN again.
INDEX WrapSub(INDEX a, INDEX b) { return INDEX(uint32_t(a) - uint32_t(b)); }
// The low 32 bits of the product are kept: 65536 * 65536 is 2^32 and gives 0.
INDEX WrapMul(INDEX a, INDEX b) { return INDEX(uint32_t(a) * uint32_t(b)); }

// A new object on every call, which the receiver owns and must release through vntDeleteImp. Void
// implementations are not shared between variants.
CVariantImp* NewVoid() { return vntNewImp<CVariantImpVoid>(); }

// The Euclidean length, by which vectors are ordered and compared with a FLOAT: (3, 4, 0) gives
// sqrt(9 + 16 + 0) = 5.
FLOAT VectorLength(const Vector3f& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The Hamilton product l·r with (x, y, z, w) components.
Quaternion4f HamiltonProduct(const Quaternion4f& l, const Quaternion4f& r) {
  // The order of the operands matters. With l = (1, 0, 0, 0) and r = (0, 1, 0, 0), q.z is l.x *
  // r.y = 1; with the two swapped, it is -(l.y * r.x) = -1. As rotations, the product applies r
  // first and then l.
  Quaternion4f q;
  q.x = l.w * r.x + l.x * r.w + l.y * r.z - l.z * r.y;
  q.y = l.w * r.y - l.x * r.z + l.y * r.w + l.z * r.x;
  q.z = l.w * r.z + l.x * r.y - l.y * r.x + l.z * r.w;
  // The result is not normalised here. A caller that needs a unit quaternion must scale it itself,
  // as the QuatVect product does.
  q.w = l.w * r.w - l.x * r.x - l.y * r.y - l.z * r.z;
  return q;
}

// Euler angles of a rotation in degrees, with 180/pi taken as a single-precision constant.
Vector3f EulerDegrees(const Quaternion4f& q) {
  // The conversion yields radians, so each angle is scaled: about 1.5708 becomes about 90. The
  // degrees are used for texts only; no arithmetic in these kinds reads them back.
  const Vector3f v = mthQuaternionToEuler(q);
  const FLOAT fToDeg = 57.2957763671875f;
  return Vector3f{v.x * fToDeg, v.y * fToDeg, v.z * fToDeg};
}

// "<type name>: <address>" of handles and meta pointers.
CString TypedAddressText(CDataType* pdt, const void* p) {
  // A missing type is named in the text instead of being dereferenced, so handles and pointers
  // that were never set can be printed too.
  CString str =
      pdt != nullptr ? strPrintF("%1: ", strConvertIDToString(pdt->GetName())) : CString("NULL data type: ");
  // The pointer goes through uintptr_t to a 64-bit unsigned value, so the upper half of a 64-bit
  // address is kept.
  str += strPrintF("%1", strArg(static_cast<UQUAD>(reinterpret_cast<uintptr_t>(p)), "#08X"));
  return str;
}

// Vector3f, Quaternion4f and QuatVect have their type looked up by name on each GetStoredType
// call, whereas INDEX, FLOAT and CString use a ready pointer.
CDataType* TypeByName(const char* strName) {
  CTypeID ti(strName);
  return ti.Resolve();
}

}  // namespace

// Releases an implementation in fixed steps: gather what needs the living object, announce the
// deletion, destroy, free the block, then report with the type alone. Null is accepted because a
// variant may hold no implementation after a failed read.
void vntDeleteImp(CVariantImp* pvi) {
  if (pvi == nullptr) {
    return;
  }
  // The type has to be fetched while the object is alive, since the last step still needs it after
  // the block has been freed.
  CDataType* pdt = pvi->mdGetDataType();
  // A cast to void* gives the start of the complete object, which is the address to free even
  // where the CVariantImp part does not lie at its beginning. It needs the live object, so it must
  // come before the destructor.
  void* pBlock = dynamic_cast<void*>(pvi);
  memPreDeleteRC_internal(pvi, pdt);
  // The explicit destructor call ends the object's life but keeps its memory, which the next step
  // returns through the engine's allocator.
  pvi->~CVariantImp();
  memDelete_internal(pBlock);
  memPostDeleteRC_internal(pdt);
}

// ---- The base: no result for any pair ----

CVariantImp* CVariantImp::Neg() const { return NewVoid(); }
// There are two forms of "no result": these defaults return a void object, while the kinds' own
// operators return null for a pair they do not support. CVariant's constructor turns null into a
// void object, so both look the same once wrapped.
CVariantImp* CVariantImp::Add(const CVariantImp*) const { return NewVoid(); }
CVariantImp* CVariantImp::Sub(const CVariantImp*) const { return NewVoid(); }
CVariantImp* CVariantImp::Mul(const CVariantImp*) const { return NewVoid(); }
CVariantImp* CVariantImp::Div(const CVariantImp*) const { return NewVoid(); }
// A kind that keeps this default is equal to nothing, not even to itself.
BOOL CVariantImp::Equal(const CVariantImp*) const { return FALSE; }
BOOL CVariantImp::Greater(const CVariantImp*) const { return FALSE; }
// Plain values count as valid whatever they hold, 0 included. Kinds that refer to something else
// override this.
BOOL CVariantImp::IsValid() const { return TRUE; }
CDataType* CVariantImp::GetStoredType() const { return nullptr; }
BOOL CVariantImp::IsContainer() const { return FALSE; }
CString CVariantImp::ToString() const { return CString(""); }

// A void value carries no data, so a fresh object is already a full copy.
CVariantImp* CVariantImpVoid::Clone() const { return NewVoid(); }

// ---- INDEX ----

void CVariantImpINDEX::Copy(const CVariantImp* pviOther) {
  // A source of another kind is ignored without notice and the old value stays.
  // CVariant::operator= therefore compares the kinds before it calls Copy.
  if (const auto* p = As<CVariantImpINDEX>(pviOther)) vi_iValue = p->vi_iValue;
}
CVariantImp* CVariantImpINDEX::Clone() const { return vntNewImp<CVariantImpINDEX>(vi_iValue); }
// Negating INT32_MIN gives INT32_MIN back, because its positive counterpart does not fit in 32
// bits.
CVariantImp* CVariantImpINDEX::Neg() const { return vntNewImp<CVariantImpINDEX>(WrapSub(0, vi_iValue)); }

CVariantImp* CVariantImpINDEX::Add(const CVariantImp* pviRight) const {
  // The right operand's kind decides the result's kind: 2 + 3 is the INDEX 5, 2 + 0.5 is the FLOAT
  // 2.5, and 2 + "3" is the string "23".
  if (const auto* pi = As<CVariantImpINDEX>(pviRight))
    return vntNewImp<CVariantImpINDEX>(WrapAdd(vi_iValue, pi->vi_iValue));
  // Beyond 2^24 a FLOAT cannot hold every integer, so the conversion may round: 16777217 becomes
  // 16777216.
  if (const auto* pf = As<CVariantImpFLOAT>(pviRight))
    return vntNewImp<CVariantImpFLOAT>(FLOAT(vi_iValue) + pf->vi_fValue);
  if (const auto* ps = As<CVariantImpString>(pviRight)) {
    return vntNewImp<CVariantImpString>((strFromIndex(vi_iValue) + ps->vi_strString).c_str());
  }
  return nullptr;
}

CVariantImp* CVariantImpINDEX::Sub(const CVariantImp* pviRight) const {
  if (const auto* pi = As<CVariantImpINDEX>(pviRight))
    return vntNewImp<CVariantImpINDEX>(WrapSub(vi_iValue, pi->vi_iValue));
  if (const auto* pf = As<CVariantImpFLOAT>(pviRight))
    return vntNewImp<CVariantImpFLOAT>(FLOAT(vi_iValue) - pf->vi_fValue);
  if (const auto* ps = As<CVariantImpString>(pviRight)) {
    // Works on a copy, since the right operand must stay as it is. The number's text is taken off
    // the front of the string: 12 - "123abc" removes "12" and leaves "3abc".
    CString str = ps->vi_strString;
    strRemoveHead(str, strFromIndex(vi_iValue).c_str());
    return vntNewImp<CVariantImpString>(str.c_str());
  }
  return nullptr;
}

CVariantImp* CVariantImpINDEX::Mul(const CVariantImp* pviRight) const {
  if (const auto* pi = As<CVariantImpINDEX>(pviRight))
    return vntNewImp<CVariantImpINDEX>(WrapMul(vi_iValue, pi->vi_iValue));
  if (const auto* pf = As<CVariantImpFLOAT>(pviRight))
    return vntNewImp<CVariantImpFLOAT>(FLOAT(vi_iValue) * pf->vi_fValue);
  // Strings have no product, and a vector is not accepted here either: scaling a vector needs the
  // vector on the left and the number on the right.
  return nullptr;
}

CVariantImp* CVariantImpINDEX::Div(const CVariantImp* pviRight) const {
  if (const auto* pi = As<CVariantImpINDEX>(pviRight)) {
    // A zero divisor and INT_MIN / -1 trap on the processor: they have no result.
    if (pi->vi_iValue == 0 || (pi->vi_iValue == -1 && vi_iValue == INT32_MIN)) {
      return nullptr;
    }
    // Integer division drops the fraction towards zero: 7 / 2 is 3 and -7 / 2 is -3.
    return vntNewImp<CVariantImpINDEX>(vi_iValue / pi->vi_iValue);
  }
  // Unlike the integer case, a zero FLOAT divisor is not refused. It follows floating-point rules:
  // 5 / 0.0 is infinite and 0 / 0.0 is not a number.
  if (const auto* pf = As<CVariantImpFLOAT>(pviRight))
    return vntNewImp<CVariantImpFLOAT>(FLOAT(vi_iValue) / pf->vi_fValue);
  return nullptr;
}

BOOL CVariantImpINDEX::Equal(const CVariantImp* pviRight) const {
  if (const auto* pi = As<CVariantImpINDEX>(pviRight)) return vi_iValue == pi->vi_iValue;
  // The integer is compared after conversion, so 16777217 equals the FLOAT 16777216.
  if (const auto* pf = As<CVariantImpFLOAT>(pviRight)) return FLOAT(vi_iValue) == pf->vi_fValue;
  // Compares texts, not numbers: 7 equals "7" but not "07".
  if (const auto* ps = As<CVariantImpString>(pviRight)) return strFromIndex(vi_iValue) == ps->vi_strString;
  return FALSE;
}

BOOL CVariantImpINDEX::Greater(const CVariantImp* pviRight) const {
  if (const auto* pi = As<CVariantImpINDEX>(pviRight)) return vi_iValue > pi->vi_iValue;
  if (const auto* pf = As<CVariantImpFLOAT>(pviRight)) return FLOAT(vi_iValue) > pf->vi_fValue;
  if (const auto* ps = As<CVariantImpString>(pviRight)) {
    // Here the string is read as a number, unlike in Equal, which compares texts. For 8 and "07",
    // iRead becomes 7 and 8 > 7 holds. A failed scan makes the comparison FALSE.
    INDEX iRead = 0;
    if (strScanF(ps->vi_strString.c_str(), "%1", &iRead) < 0) {
      return FALSE;
    }
    return vi_iValue > iRead;
  }
  return FALSE;
}

CDataType* CVariantImpINDEX::GetStoredType() const { return md_pdtINDEX; }
CString CVariantImpINDEX::ToString() const { return strFromIndex(vi_iValue); }

// ---- FLOAT ----

void CVariantImpFLOAT::Copy(const CVariantImp* pviOther) {
  if (const auto* p = As<CVariantImpFLOAT>(pviOther)) vi_fValue = p->vi_fValue;
}
CVariantImp* CVariantImpFLOAT::Clone() const { return vntNewImp<CVariantImpFLOAT>(vi_fValue); }
CVariantImp* CVariantImpFLOAT::Neg() const { return vntNewImp<CVariantImpFLOAT>(-vi_fValue); }

namespace {
// A FLOAT or INDEX right operand as a FLOAT; FALSE for other kinds.
BOOL AsNumber(const CVariantImp* pvi, FLOAT& f) {
  // f is written only when TRUE is returned. The callers leave it uninitialised and so must not
  // read it after FALSE.
  if (const auto* pf = As<CVariantImpFLOAT>(pvi)) {
    f = pf->vi_fValue;
    return TRUE;
  }
  if (const auto* pi = As<CVariantImpINDEX>(pvi)) {
    // Because of this conversion an operation between a FLOAT and an INDEX gives a FLOAT: 1.5 + 2
    // is 3.5. Large integers may be rounded on the way.
    f = FLOAT(pi->vi_iValue);
    return TRUE;
  }
  return FALSE;
}
}  // namespace

CVariantImp* CVariantImpFLOAT::Add(const CVariantImp* pviRight) const {
  FLOAT f;
  if (AsNumber(pviRight, f)) return vntNewImp<CVariantImpFLOAT>(vi_fValue + f);
  if (const auto* ps = As<CVariantImpString>(pviRight)) {
    return vntNewImp<CVariantImpString>((strFromFloat(vi_fValue) + ps->vi_strString).c_str());
  }
  return nullptr;
}

CVariantImp* CVariantImpFLOAT::Sub(const CVariantImp* pviRight) const {
  FLOAT f;
  if (AsNumber(pviRight, f)) return vntNewImp<CVariantImpFLOAT>(vi_fValue - f);
  if (const auto* ps = As<CVariantImpString>(pviRight)) {
    // Same rule as for INDEX: the number's text is removed from the front of a copy of the string,
    // so the result depends on how strFromFloat writes the value.
    CString str = ps->vi_strString;
    strRemoveHead(str, strFromFloat(vi_fValue).c_str());
    return vntNewImp<CVariantImpString>(str.c_str());
  }
  return nullptr;
}

CVariantImp* CVariantImpFLOAT::Mul(const CVariantImp* pviRight) const {
  FLOAT f;
  if (AsNumber(pviRight, f)) return vntNewImp<CVariantImpFLOAT>(vi_fValue * f);
  return nullptr;
}

CVariantImp* CVariantImpFLOAT::Div(const CVariantImp* pviRight) const {
  FLOAT f;
  // Zero is not tested, and an INDEX divisor of 0 arrives here as 0.0 as well. So 1.5 divided by
  // the integer 0 is infinite, whereas an INDEX divided by it has no result.
  if (AsNumber(pviRight, f)) return vntNewImp<CVariantImpFLOAT>(vi_fValue / f);
  return nullptr;
}

BOOL CVariantImpFLOAT::Equal(const CVariantImp* pviRight) const {
  FLOAT f;
  // The comparison is exact, without a tolerance. Values that differ in the last bit are unequal,
  // and a NaN is not equal even to itself.
  if (AsNumber(pviRight, f)) return vi_fValue == f;
  if (const auto* ps = As<CVariantImpString>(pviRight)) return strFromFloat(vi_fValue) == ps->vi_strString;
  return FALSE;
}

BOOL CVariantImpFLOAT::Greater(const CVariantImp* pviRight) const {
  FLOAT f;
  if (AsNumber(pviRight, f)) return vi_fValue > f;
  if (const auto* ps = As<CVariantImpString>(pviRight)) {
    FLOAT fRead = 0.0f;
    // The string is read as a number, as in the INDEX version; text that cannot be scanned makes
    // the comparison FALSE rather than counting as 0.
    if (strScanF(ps->vi_strString.c_str(), "%1", &fRead) < 0) {
      return FALSE;
    }
    return vi_fValue > fRead;
  }
  return FALSE;
}

CDataType* CVariantImpFLOAT::GetStoredType() const { return md_pdtFLOAT; }
CString CVariantImpFLOAT::ToString() const { return strFromFloat(vi_fValue); }

// ---- String ----

void CVariantImpString::Copy(const CVariantImp* pviOther) {
  if (const auto* p = As<CVariantImpString>(pviOther)) vi_strString = p->vi_strString;
}
CVariantImp* CVariantImpString::Clone() const { return vntNewImp<CVariantImpString>(vi_strString.c_str()); }

CVariantImp* CVariantImpString::Add(const CVariantImp* pviRight) const {
  // Any right operand is accepted, because its own ToString supplies the text: "n = " + 5 gives "n
  // = 5". The operand is used without a kind test, so it must not be null.
  return vntNewImp<CVariantImpString>((vi_strString + pviRight->ToString()).c_str());
}

BOOL CVariantImpString::Equal(const CVariantImp* pviRight) const {
  if (const auto* ps = As<CVariantImpString>(pviRight)) return vi_strString == ps->vi_strString;
  // Mirrors the string cases of INDEX and FLOAT, so that "7" == 7 and 7 == "7" give the same
  // answer.
  if (const auto* pi = As<CVariantImpINDEX>(pviRight)) return vi_strString == strFromIndex(pi->vi_iValue);
  if (const auto* pf = As<CVariantImpFLOAT>(pviRight)) return vi_strString == strFromFloat(pf->vi_fValue);
  return FALSE;
}

BOOL CVariantImpString::Greater(const CVariantImp* pviRight) const {
  // Order is defined between two strings only, by strCompare. As text, "9" is greater than "10"
  // because the first characters decide.
  if (const auto* ps = As<CVariantImpString>(pviRight))
    return strCompare(vi_strString.c_str(), ps->vi_strString.c_str()) > 0;
  return FALSE;
}

CDataType* CVariantImpString::GetStoredType() const { return md_pdtCString; }
CString CVariantImpString::ToString() const { return vi_strString; }

// ---- HANDLE ----

void CVariantImpHANDLE::Copy(const CVariantImp* pviOther) {
  if (const auto* p = As<CVariantImpHANDLE>(pviOther)) vi_mh = p->vi_mh;
}
CVariantImp* CVariantImpHANDLE::Clone() const { return vntNewImp<CVariantImpHANDLE>(vi_mh); }
BOOL CVariantImpHANDLE::Equal(const CVariantImp* pviRight) const {
  // Two handles whose objects are gone both resolve to null and so compare equal.
  if (const auto* ph = As<CVariantImpHANDLE>(pviRight)) return vi_mh.GetPointer() == ph->vi_mh.GetPointer();
  return FALSE;
}
BOOL CVariantImpHANDLE::IsValid() const {
  // The handle is resolved on every call, so the answer can change from TRUE to FALSE when the
  // object goes away, without the variant being touched.
  return vi_mh.mh_pdtType != nullptr && vi_mh.GetPointer() != nullptr;
}
// This is the type recorded in the handle, so it is still reported after the object is gone.
CDataType* CVariantImpHANDLE::GetStoredType() const { return vi_mh.mh_pdtType; }
CString CVariantImpHANDLE::ToString() const { return TypedAddressText(vi_mh.mh_pdtType, vi_mh.GetPointer()); }

// ---- MetaPointer ----

void CVariantImpMetaPointer::Copy(const CVariantImp* pviOther) {
  if (const auto* p = As<CVariantImpMetaPointer>(pviOther)) vi_mp = p->vi_mp;
}
CVariantImp* CVariantImpMetaPointer::Clone() const { return vntNewImp<CVariantImpMetaPointer>(vi_mp); }
BOOL CVariantImpMetaPointer::Equal(const CVariantImp* pviRight) const {
  if (const auto* pm = As<CVariantImpMetaPointer>(pviRight)) {
    // Both parts must match, because one address can belong to several types: a structure and its
    // first member share it, yet are different values here.
    return vi_mp.mp_pdtType == pm->vi_mp.mp_pdtType && vi_mp.mp_pObject == pm->vi_mp.mp_pObject;
  }
  return FALSE;
}
BOOL CVariantImpMetaPointer::IsValid() const {
  // Tests for null only. Unlike a handle, a plain address gives no sign that its object has been
  // deleted.
  return vi_mp.mp_pdtType != nullptr && vi_mp.mp_pObject != nullptr;
}
CDataType* CVariantImpMetaPointer::GetStoredType() const { return vi_mp.mp_pdtType; }
CString CVariantImpMetaPointer::ToString() const {
  return TypedAddressText(vi_mp.mp_pdtType, vi_mp.mp_pObject);
}

// ---- ResourcePointer ----

CVariantImpResourcePointer::CVariantImpResourcePointer(CResource* prs) : vi_prs(prs) {}
void CVariantImpResourcePointer::Copy(const CVariantImp* pviOther) {
  if (const auto* p = As<CVariantImpResourcePointer>(pviOther)) vi_prs = p->vi_prs;
}
CVariantImp* CVariantImpResourcePointer::Clone() const {
  return vntNewImp<CVariantImpResourcePointer>(static_cast<CResource*>(vi_prs.Get()));
}
BOOL CVariantImpResourcePointer::Equal(const CVariantImp* pviRight) const {
  // Identity decides, not the file name: two separate resource objects are unequal even if their
  // names match. Two empty pointers are equal.
  if (const auto* pr = As<CVariantImpResourcePointer>(pviRight)) return vi_prs.Get() == pr->vi_prs.Get();
  return FALSE;
}
BOOL CVariantImpResourcePointer::IsValid() const { return vi_prs.Get() != nullptr; }
CDataType* CVariantImpResourcePointer::GetStoredType() const {
  // The type is asked of the resource itself, so an empty pointer has no stored type.
  CResource* prs = vi_prs.Get();
  return prs != nullptr ? prs->mdGetDataType() : nullptr;
}
CString CVariantImpResourcePointer::ToString() const {
  CResource* prs = vi_prs.Get();
  return prs != nullptr ? prs->GetFileName() : CString("NULL resource.");
}

// ---- MetaHandleArray ----

void CVariantImpMetaHandleArray::Copy(const CVariantImp* pviOther) {
  if (const auto* p = As<CVariantImpMetaHandleArray>(pviOther)) vi_amh = p->vi_amh;
}
CVariantImp* CVariantImpMetaHandleArray::Clone() const {
  CVariantImpMetaHandleArray* p = vntNewImp<CVariantImpMetaHandleArray>();
  p->vi_amh = vi_amh;
  return p;
}
BOOL CVariantImpMetaHandleArray::Equal(const CVariantImp* pviRight) const {
  const auto* pa = As<CVariantImpMetaHandleArray>(pviRight);
  // Arrays of different length are unequal at once, which also keeps the index below inside both
  // arrays. Two empty arrays pass the loop untouched and are equal.
  if (pa == nullptr || pa->vi_amh.Count() != vi_amh.Count()) {
    return FALSE;
  }
  for (INDEX i = 0; i < vi_amh.Count(); i++) {
    // The handle values are compared without resolving them, unlike in the single-handle kind, so
    // two different handles to vanished objects stay unequal here. Order counts too: the same
    // handles in another sequence are not equal.
    if (vi_amh[i].mh_hHandle != pa->vi_amh[i].mh_hHandle ||
        vi_amh[i].mh_pdtType != pa->vi_amh[i].mh_pdtType) {
      return FALSE;
    }
  }
  return TRUE;
}
// Any entry makes the array valid, even if the objects behind its handles are gone. ToString
// counts the living ones separately.
BOOL CVariantImpMetaHandleArray::IsValid() const { return vi_amh.Count() > 0; }
CDataType* CVariantImpMetaHandleArray::GetStoredType() const {
  CDataType* pdtCommon = nullptr;
  // A flag marks the first typed entry instead of a null test on pdtCommon, so a null answer from
  // mdGetCommonDataType is not mistaken for a search that has not begun.
  BOOL bFirst = TRUE;
  for (INDEX i = 0; i < vi_amh.Count(); i++) {
    CDataType* pdt = vi_amh[i].mh_pdtType;
    if (pdt == nullptr) {
      continue;
    }
    // Narrows the answer pair by pair: the first type is taken as it is, and each later one is
    // merged with the result so far. An empty array, or one without typed entries, gives null.
    pdtCommon = bFirst ? pdt : mdGetCommonDataType(pdtCommon, pdt);
    bFirst = FALSE;
  }
  return pdtCommon;
}
CString CVariantImpMetaHandleArray::ToString() const {
  INDEX ctValid = 0;
  for (INDEX i = 0; i < vi_amh.Count(); i++) {
    // An entry counts when it has a type and its object still resolves. Three handles with one
    // object gone print as 3 members, 2 valid.
    if (vi_amh[i].mh_pdtType != nullptr && vi_amh[i].GetPointer() != nullptr) {
      ctValid++;
    }
  }
  return strPrintF("Meta handle array: %1 members, %2 are valid", vi_amh.Count(), ctValid);
}

// ---- V3f ----

void CVariantImpV3f::Copy(const CVariantImp* pviOther) {
  if (const auto* p = As<CVariantImpV3f>(pviOther)) vi_vValue = p->vi_vValue;
}
CVariantImp* CVariantImpV3f::Clone() const { return vntNewImp<CVariantImpV3f>(vi_vValue); }
CVariantImp* CVariantImpV3f::Neg() const {
  return vntNewImp<CVariantImpV3f>(Vector3f{-vi_vValue.x, -vi_vValue.y, -vi_vValue.z});
}
CVariantImp* CVariantImpV3f::Add(const CVariantImp* pviRight) const {
  if (const auto* pv = As<CVariantImpV3f>(pviRight)) {
    const Vector3f& r = pv->vi_vValue;
    return vntNewImp<CVariantImpV3f>(Vector3f{vi_vValue.x + r.x, vi_vValue.y + r.y, vi_vValue.z + r.z});
  }
  return nullptr;
}
CVariantImp* CVariantImpV3f::Sub(const CVariantImp* pviRight) const {
  if (const auto* pv = As<CVariantImpV3f>(pviRight)) {
    const Vector3f& r = pv->vi_vValue;
    return vntNewImp<CVariantImpV3f>(Vector3f{vi_vValue.x - r.x, vi_vValue.y - r.y, vi_vValue.z - r.z});
  }
  return nullptr;
}
CVariantImp* CVariantImpV3f::Mul(const CVariantImp* pviRight) const {
  FLOAT s;
  // Only a number can scale a vector. A product of two vectors has no result.
  if (AsNumber(pviRight, s))
    return vntNewImp<CVariantImpV3f>(Vector3f{vi_vValue.x * s, vi_vValue.y * s, vi_vValue.z * s});
  return nullptr;
}
CVariantImp* CVariantImpV3f::Div(const CVariantImp* pviRight) const {
  FLOAT s;
  if (AsNumber(pviRight, s)) {
    // One division and three multiplications, so a component may differ in the last bit from a
    // direct division. With s = 0 the inverse is infinite: (1, 0, 0) / 0 gives an infinite x,
    // while y and z become NaN from 0 times infinity.
    const FLOAT fInv = 1.0f / s;
    return vntNewImp<CVariantImpV3f>(Vector3f{vi_vValue.x * fInv, vi_vValue.y * fInv, vi_vValue.z * fInv});
  }
  return nullptr;
}
BOOL CVariantImpV3f::Equal(const CVariantImp* pviRight) const {
  if (const auto* pv = As<CVariantImpV3f>(pviRight)) {
    const Vector3f& r = pv->vi_vValue;
    return vi_vValue.x == r.x && vi_vValue.y == r.y && vi_vValue.z == r.z;
  }
  // Against a FLOAT the length is compared, so (3, 4, 0) equals 5.0. An INDEX 5 is not accepted,
  // and neither is the reverse order, because FLOAT's Equal has no vector case.
  if (const auto* pf = As<CVariantImpFLOAT>(pviRight)) return pf->vi_fValue == VectorLength(vi_vValue);
  return FALSE;
}
BOOL CVariantImpV3f::Greater(const CVariantImp* pviRight) const {
  // Vectors are ranked by length alone. Of (3, 4, 0) and (0, 0, 5) neither is greater, although
  // they are not equal.
  if (const auto* pv = As<CVariantImpV3f>(pviRight))
    return VectorLength(vi_vValue) > VectorLength(pv->vi_vValue);
  if (const auto* pf = As<CVariantImpFLOAT>(pviRight)) return VectorLength(vi_vValue) > pf->vi_fValue;
  return FALSE;
}
CDataType* CVariantImpV3f::GetStoredType() const { return TypeByName("Vector3f"); }
CString CVariantImpV3f::ToString() const {
  return strPrintF("%1, %2, %3", vi_vValue.x, vi_vValue.y, vi_vValue.z);
}

// ---- Q ----

void CVariantImpQ::Copy(const CVariantImp* pviOther) {
  if (const auto* p = As<CVariantImpQ>(pviOther)) vi_qValue = p->vi_qValue;
}
CVariantImp* CVariantImpQ::Clone() const { return vntNewImp<CVariantImpQ>(vi_qValue); }
CVariantImp* CVariantImpQ::Neg() const {
  // Unlike the silent defaults of the base class, unsupported quaternion operations are reported
  // on the console; the null result still ends up as a void variant.
  conErrorF("Quaternion variant can't perform negation");
  return nullptr;
}
CVariantImp* CVariantImpQ::Add(const CVariantImp*) const {
  conErrorF("Quaternion variant can't perform adding");
  return nullptr;
}
CVariantImp* CVariantImpQ::Sub(const CVariantImp*) const {
  conErrorF("Quaternion variant can't perform subtraction");
  return nullptr;
}
CVariantImp* CVariantImpQ::Div(const CVariantImp*) const {
  conErrorF("Quaternion variant can't perform division");
  return nullptr;
}
CVariantImp* CVariantImpQ::Mul(const CVariantImp* pviRight) const {
  // The product is stored as computed, so rounding errors in the length can build up over a long
  // chain of multiplications.
  if (const auto* pq = As<CVariantImpQ>(pviRight))
    return vntNewImp<CVariantImpQ>(HamiltonProduct(vi_qValue, pq->vi_qValue));
  if (const auto* pv = As<CVariantImpV3f>(pviRight)) {
    // A vector on the right is taken as Euler angles and becomes a quaternion first. Its
    // components are passed on unscaled, whereas ToString prints degrees, so printed angles are
    // not in the unit this product reads.
    return vntNewImp<CVariantImpQ>(HamiltonProduct(vi_qValue, mthEulerToQuaternion(pv->vi_vValue)));
  }
  return nullptr;
}
BOOL CVariantImpQ::Equal(const CVariantImp* pviRight) const {
  if (const auto* pq = As<CVariantImpQ>(pviRight)) {
    const Quaternion4f& r = pq->vi_qValue;
    // Compares components, not rotations: q and -q describe the same rotation but are unequal
    // here.
    return vi_qValue.x == r.x && vi_qValue.y == r.y && vi_qValue.z == r.z && vi_qValue.w == r.w;
  }
  return FALSE;
}
BOOL CVariantImpQ::Greater(const CVariantImp*) const {
  conErrorF("Quaternion variant doesn't have \"is greater\" operator");
  return FALSE;
}
CDataType* CVariantImpQ::GetStoredType() const { return TypeByName("Quaternion4f"); }
CString CVariantImpQ::ToString() const {
  const Vector3f v = EulerDegrees(vi_qValue);
  return strPrintF("%1, %2, %3", v.x, v.y, v.z);
}

// ---- QV ----

void CVariantImpQV::Copy(const CVariantImp* pviOther) {
  if (const auto* p = As<CVariantImpQV>(pviOther)) vi_qvValue = p->vi_qvValue;
}
CVariantImp* CVariantImpQV::Clone() const { return vntNewImp<CVariantImpQV>(vi_qvValue); }
CVariantImp* CVariantImpQV::Neg() const {
  conErrorF("QuatVect variant can't perform negation");
  return nullptr;
}
CVariantImp* CVariantImpQV::Add(const CVariantImp*) const {
  conErrorF("QuatVect variant can't perform adding");
  return nullptr;
}
CVariantImp* CVariantImpQV::Sub(const CVariantImp*) const {
  conErrorF("QuatVect variant can't perform subtraction");
  return nullptr;
}
CVariantImp* CVariantImpQV::Div(const CVariantImp*) const {
  conErrorF("QuatVect variant can't perform division");
  return nullptr;
}
CVariantImp* CVariantImpQV::Mul(const CVariantImp* pviRight) const {
  // Only another QuatVect can be the right operand; a bare vector or quaternion is not transformed
  // and gives null.
  const auto* pqv = As<CVariantImpQV>(pviRight);
  if (pqv == nullptr) {
    return nullptr;
  }
  const Quaternion4f& ql = vi_qvValue.q;
  const Vector3f& vl = vi_qvValue.v;
  const Vector3f& vr = pqv->vi_qvValue.v;
  // The rotation of the result is normalised; a product of zero length becomes the identity.
  Quaternion4f q = HamiltonProduct(ql, pqv->vi_qvValue.q);
  const FLOAT fLen2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // The test also fails when the squared length is NaN, so that case becomes the identity as well
  // instead of spreading through the division.
  if (fLen2 > 0.0f) {
    const FLOAT fInv = 1.0f / std::sqrt(fLen2);
    q = Quaternion4f{q.x * fInv, q.y * fInv, q.z * fInv, q.w * fInv};
  } else {
    q = Quaternion4f{0.0f, 0.0f, 0.0f, 1.0f};
  }
  // The position is vl + R(ql)·vr with the rotation matrix of ql as stored (not normalised).
  const FLOAT x = ql.x, y = ql.y, z = ql.z, w = ql.w;
  // The rows of the matrix, written out from ql's components. They form a pure rotation only if ql
  // has unit length. An all-zero ql gives the identity matrix, which leaves vr unturned.
  const FLOAT m00 = 1.0f - 2.0f * y * y - 2.0f * z * z, m01 = 2.0f * x * y - 2.0f * w * z,
              m02 = 2.0f * x * z + 2.0f * w * y;
  const FLOAT m10 = 2.0f * x * y + 2.0f * w * z, m11 = 1.0f - 2.0f * x * x - 2.0f * z * z,
              m12 = 2.0f * y * z - 2.0f * w * x;
  const FLOAT m20 = 2.0f * x * z - 2.0f * w * y, m21 = 2.0f * y * z + 2.0f * w * x,
              m22 = 1.0f - 2.0f * x * x - 2.0f * y * y;
  QuatVect qv;
  qv.q = q;
  // The right position is turned by the left rotation before the left position is added. With ql a
  // quarter turn about z, (0, 0, 0.7071, 0.7071), and both positions (1, 0, 0), m00 is 0 and m10
  // is 1, so the result is (1 + 0, 0 + 1, 0) = (1, 1, 0).
  qv.v =
      Vector3f{vl.x + (m00 * vr.x + m01 * vr.y + m02 * vr.z), vl.y + (m10 * vr.x + m11 * vr.y + m12 * vr.z),
               vl.z + (m20 * vr.x + m21 * vr.y + m22 * vr.z)};
  return vntNewImp<CVariantImpQV>(qv);
}
BOOL CVariantImpQV::Equal(const CVariantImp* pviRight) const {
  if (const auto* pqv = As<CVariantImpQV>(pviRight)) {
    const QuatVect& l = vi_qvValue;
    const QuatVect& r = pqv->vi_qvValue;
    // All seven components must match exactly, so here too a rotation stored with opposite signs
    // is a different value.
    return l.q.x == r.q.x && l.q.y == r.q.y && l.q.z == r.q.z && l.q.w == r.q.w && l.v.x == r.v.x &&
           l.v.y == r.v.y && l.v.z == r.v.z;
  }
  return FALSE;
}
BOOL CVariantImpQV::Greater(const CVariantImp*) const {
  conErrorF("QuatVect variant doesn't have \"is greater\" operator");
  return FALSE;
}
CDataType* CVariantImpQV::GetStoredType() const { return TypeByName("QuatVect"); }
CString CVariantImpQV::ToString() const {
  const Vector3f v = EulerDegrees(vi_qvValue.q);
  return strPrintF("Pos = %1, %2, %3 Rot = %4, %5, %6", vi_qvValue.v.x, vi_qvValue.v.y, vi_qvValue.v.z, v.x,
                   v.y, v.z);
}

// ---- CVariant ----

CVariant::CVariant() : vnt_pviVariantImp(NewVoid()) {}
// Takes ownership of pvi, which the destructor deletes, so the same object must not be given to
// two variants. Replacing null here keeps the pointer usable for the other methods, which call
// through it without a test.
CVariant::CVariant(CVariantImp* pvi) : vnt_pviVariantImp(pvi != nullptr ? pvi : NewVoid()) {}
// The copy gets its own implementation, so the two variants can be changed and destroyed
// independently. The source must hold an implementation.
CVariant::CVariant(const CVariant& vnt) : vnt_pviVariantImp(vnt.vnt_pviVariantImp->Clone()) {}
CVariant::~CVariant() { vntDeleteImp(vnt_pviVariantImp); }

void CVariant::mdPostRead(CMetaPointer) {
  // Reading can leave the owned pointer null. A void object then restores the rule that a variant
  // has an implementation.
  if (vnt_pviVariantImp == nullptr) vnt_pviVariantImp = NewVoid();
}

CVariant& CVariant::operator=(const CVariant& vnt) {
  if (this != &vnt) {
    // A value of the same kind is copied into the implementation this one holds, which spares
    // the allocator a block on every assignment of a running program. A variant that a failed
    // read left without implementation takes a copy.
    CDataType* pdt = vnt_pviVariantImp != nullptr ? vnt_pviVariantImp->mdGetDataType() : nullptr;
    // Two null types would compare equal without proving that the kinds match, and Copy would then
    // drop the value silently, so null is ruled out first.
    if (pdt != nullptr && pdt == vnt.vnt_pviVariantImp->mdGetDataType()) {
      vnt_pviVariantImp->Copy(vnt.vnt_pviVariantImp);
      return *this;
    }
    // The clone is made before the old implementation is deleted, so the variant keeps its former
    // value until the replacement exists.
    CVariantImp* pviNew = vnt.vnt_pviVariantImp->Clone();
    vntDeleteImp(vnt_pviVariantImp);
    vnt_pviVariantImp = pviNew;
  }
  return *this;
}

// A variant whose pointer is still null is not reported as void, because the kind test fails on
// null.
BOOL CVariant::IsVoid() const { return As<CVariantImpVoid>(vnt_pviVariantImp) != nullptr; }

// ---- Declarations ----

void mdDeclareVariantKinds() {
  // INDEX stands for all the kinds declared below, since they are declared together. A type that
  // exists but is no longer registered passes this guard, so the kinds are declared again.
  if (CVariantImpINDEX::md_pdtDataType != nullptr && CVariantImpINDEX::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CVariantImpINDEX, "CVariantImpINDEX", 1, "CVariantImp", 0);
  MD_DISPLAY_NAME("INDEX");
  MD_MEMBER(vi_iValue, "INDEX", "Index value", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CVariantImpFLOAT, "CVariantImpFLOAT", 1, "CVariantImp", 0);
  MD_DISPLAY_NAME("FLOAT");
  MD_MEMBER(vi_fValue, "FLOAT", "Float value", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CVariantImpString, "CVariantImpString", 1, "CVariantImp", 0);
  MD_DISPLAY_NAME("String");
  MD_MEMBER(vi_strString, "CString", "String", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CVariantImpHANDLE, "CVariantImpHANDLE", 2, "CVariantImp", 0);
  MD_DISPLAY_NAME("Handle");
  MD_MEMBER(vi_mh, "CMetaHandle", "Meta handle", "1", 0);
  MD_END_CLASS();

  // No member is declared for vi_mp, in contrast to the other kinds here, so code that walks the
  // declared members does not meet the raw address.
  MD_BEGIN_CLASS(CVariantImpMetaPointer, "CVariantImpMetaPointer", 2, "CVariantImp", 0);
  MD_DISPLAY_NAME("Meta pointer");
  MD_END_CLASS();

  MD_BEGIN_CLASS(CVariantImpResourcePointer, "CVariantImpResourcePointer", 1, "CVariantImp", 0);
  MD_DISPLAY_NAME("Resource");
  MD_MEMBER(vi_prs, "Ptr<CResource>", "Resource", "1", SMF_NEW | SMF_NONE | SMF_BROWSE);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CVariantImpMetaHandleArray, "CVariantImpMetaHandleArray", 2, "CVariantImp", 0);
  MD_DISPLAY_NAME("Handle array");
  MD_MEMBER(vi_amh, "CStaticStackArray<CMetaHandle>", "Container", "1",
            SMF_NEW | SMF_DELETE | SMF_RESIZE | SMF_REARRANGE);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CVariantImpV3f, "CVariantImpV3f", 1, "CVariantImp", 0);
  MD_DISPLAY_NAME("Vector3f");
  MD_MEMBER(vi_vValue, "Vector3f", "Vector value", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CVariantImpQ, "CVariantImpQ", 1, "CVariantImp", 0);
  MD_DISPLAY_NAME("Quaternion");
  MD_MEMBER(vi_qValue, "Quaternion4f", "Quaternion value", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CVariantImpQV, "CVariantImpQV", 1, "CVariantImp", 0);
  MD_DISPLAY_NAME("QuatVect");
  MD_MEMBER(vi_qvValue, "QuatVect", "Quat vect value", "1", 0);
  MD_END_CLASS();
}

void mdDeclareVariantImpVoid() {
  // One test covers both classes, because the abstract base and the void kind are declared
  // together, base first. The other kinds name this base by its string.
  if (CVariantImpVoid::md_pdtDataType != nullptr && CVariantImpVoid::md_pdtDataType->IsRegistered()) {
    return;
  }
  MD_BEGIN_CLASS(CVariantImp, "CVariantImp", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CVariantImpVoid, "CVariantImpVoid", 1, "CVariantImp", 0);
  MD_END_CLASS();
}

void mdDeclareVariant() {
  if (CVariant::md_pdtDataType != nullptr && CVariant::md_pdtDataType->IsRegistered()) {
    return;
  }
  MD_BEGIN_CLASS(CVariant, "CVariant", 1, "", 0);
  // The pointer is declared with the base class as its target, so any kind can stand behind it,
  // and it is marked as owned, in line with the destructor that deletes it.
  MD_MEMBER(vnt_pviVariantImp, "CVariantImp*", "Implementation", "1",
            SMF_NEW | SMF_DELETE | SMF_AUTOEXPAND | SMF_OWNED);
  // Connects mdPostRead to the end of reading; without this hook, a variant read with a null
  // pointer would keep it.
  MD_HOOK(MD_POSTREAD, &CVariant::mdPostRead);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
