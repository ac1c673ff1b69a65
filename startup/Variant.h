// CVariant: one dynamically typed value of eleven kinds, and the kind implementations.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/String.h"

namespace DrovaneEngine {

// Gives values of different kinds one interface, so that callers can add, compare, print or store
// them without knowing the kind. CVariant is the handle callers use, and its operators forward to
// the implementation object it owns, passing the other operand's implementation along. An
// arithmetic result comes back as a raw pointer and goes at once into the constructor that takes
// ownership. Implementations are made by vntNewImp, which ties the allocation to the kind's data
// type, and must go back through vntDeleteImp rather than a plain delete. The forwarding members
// dereference the owned pointer without a test, so every constructor and assignment has to leave
// one in place.
class CResource;

// The value of a variant. Every kind derives directly from this class; an operation on two
// values asks the left one, which returns a new implementation for the result, or null (the
// caller's variant is then void). Nothing here throws.
class CVariantImp : public CObject {
  // Each kind repeats this declaration with its own name. vntNewImp and the kind tests use
  // T::md_pdtDataType, and a kind without its own member would find the base class's by name
  // lookup.
  MD_DECLARE_CLASS(CVariantImp)
 public:
  ~CVariantImp() override = default;
  // Copies the other's value into this one; the other is of the same kind.
  virtual void Copy(const CVariantImp* pviOther) = 0;
  // Pure, so a new kind cannot be instantiated without it. The result is a separate object that
  // the caller must own, reached without knowing the concrete class.
  virtual CVariantImp* Clone() const = 0;
  // From here on the operations have base versions, and a kind overrides just those that it
  // supports. CVariantImpString, for example, overrides Add but leaves Neg, Sub, Mul and Div to
  // this class.
  virtual CVariantImp* Neg() const;
  virtual CVariantImp* Add(const CVariantImp* pviRight) const;
  virtual CVariantImp* Sub(const CVariantImp* pviRight) const;
  virtual CVariantImp* Mul(const CVariantImp* pviRight) const;
  virtual CVariantImp* Div(const CVariantImp* pviRight) const;
  virtual BOOL Equal(const CVariantImp* pviRight) const;
  // The one ordering primitive: CVariant builds >, <, >= and <= from it by swapping the operands
  // or negating the answer.
  virtual BOOL Greater(const CVariantImp* pviRight) const;
  // Void, the handle, the two pointer kinds and the handle array override this; numbers, strings,
  // vectors and quaternions use the base answer.
  virtual BOOL IsValid() const;
  virtual CDataType* GetStoredType() const;
  virtual BOOL IsContainer() const;
  virtual CString ToString() const;
};

class CVariantImpVoid : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpVoid)
 public:
  void Copy(const CVariantImp*) override {}
  CVariantImp* Clone() const override;
  BOOL IsValid() const override { return FALSE; }
};

class CVariantImpINDEX : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpINDEX)
 public:
  // An implementation built without an argument holds -1, whereas vntVariantToINDEX answers 0 for
  // a variant of another kind, so the two defaults must not be confused.
  INDEX vi_iValue = -1;
  CVariantImpINDEX() = default;
  explicit CVariantImpINDEX(INDEX i) : vi_iValue(i) {}
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  CVariantImp* Neg() const override;
  CVariantImp* Add(const CVariantImp* pviRight) const override;
  CVariantImp* Sub(const CVariantImp* pviRight) const override;
  CVariantImp* Mul(const CVariantImp* pviRight) const override;
  CVariantImp* Div(const CVariantImp* pviRight) const override;
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL Greater(const CVariantImp* pviRight) const override;
  CDataType* GetStoredType() const override;
  CString ToString() const override;
};

class CVariantImpFLOAT : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpFLOAT)
 public:
  FLOAT vi_fValue = 0.0f;
  CVariantImpFLOAT() = default;
  explicit CVariantImpFLOAT(FLOAT f) : vi_fValue(f) {}
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  CVariantImp* Neg() const override;
  CVariantImp* Add(const CVariantImp* pviRight) const override;
  CVariantImp* Sub(const CVariantImp* pviRight) const override;
  CVariantImp* Mul(const CVariantImp* pviRight) const override;
  CVariantImp* Div(const CVariantImp* pviRight) const override;
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL Greater(const CVariantImp* pviRight) const override;
  CDataType* GetStoredType() const override;
  CString ToString() const override;
};

class CVariantImpString : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpString)
 public:
  CString vi_strString;
  CVariantImpString() : vi_strString("") {}
  // A null pointer is replaced by an empty literal before CString sees it, so null and "" make
  // equal contents.
  explicit CVariantImpString(const char* str) : vi_strString(str != nullptr ? str : "") {}
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  // The only arithmetic override of this kind; unlike the numeric kinds it has no Neg, Sub, Mul or
  // Div of its own.
  CVariantImp* Add(const CVariantImp* pviRight) const override;
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL Greater(const CVariantImp* pviRight) const override;
  CDataType* GetStoredType() const override;
  CString ToString() const override;
};

class CVariantImpHANDLE : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpHANDLE)
 public:
  CMetaHandle vi_mh;
  CVariantImpHANDLE() = default;
  explicit CVariantImpHANDLE(const CMetaHandle& mh) : vi_mh(mh) {}
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  // Handles can be compared for equality, but Greater is not overridden, so an ordering test on
  // them ends in the base version.
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL IsValid() const override;
  CDataType* GetStoredType() const override;
  CString ToString() const override;
};

class CVariantImpMetaPointer : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpMetaPointer)
 public:
  CMetaPointer vi_mp;
  CVariantImpMetaPointer() = default;
  explicit CVariantImpMetaPointer(const CMetaPointer& mp) : vi_mp(mp) {}
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL IsValid() const override;
  CDataType* GetStoredType() const override;
  CString ToString() const override;
};

class CVariantImpResourcePointer : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpResourcePointer)
 public:
  Ptr<CResource> vi_prs;  // referenced; null when none
  CVariantImpResourcePointer() = default;
  // Takes a raw pointer, which is why vntResourcePointerToVariant unwraps its Ptr first; vi_prs
  // then holds this object's own reference.
  explicit CVariantImpResourcePointer(CResource* prs);
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL IsValid() const override;
  CDataType* GetStoredType() const override;
  CString ToString() const override;
};

class CVariantImpMetaHandleArray : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpMetaHandleArray)
 public:
  // There is no constructor taking an array: the makers create an empty implementation and fill
  // this field directly before a CVariant takes it over.
  CStaticStackArray<CMetaHandle> vi_amh;  // allocation step 16
  CVariantImpMetaHandleArray() = default;
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL IsValid() const override;
  CDataType* GetStoredType() const override;
  // The only kind here that overrides this, so a true answer means that the elements can be read
  // through vntGetMetaHandleMember.
  BOOL IsContainer() const override { return TRUE; }
  CString ToString() const override;
};

class CVariantImpV3f : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpV3f)
 public:
  Vector3f vi_vValue{0.0f, 0.0f, 0.0f};
  CVariantImpV3f() = default;
  explicit CVariantImpV3f(const Vector3f& v) : vi_vValue(v) {}
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  CVariantImp* Neg() const override;
  CVariantImp* Add(const CVariantImp* pviRight) const override;
  CVariantImp* Sub(const CVariantImp* pviRight) const override;
  CVariantImp* Mul(const CVariantImp* pviRight) const override;
  CVariantImp* Div(const CVariantImp* pviRight) const override;
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL Greater(const CVariantImp* pviRight) const override;
  CDataType* GetStoredType() const override;
  CString ToString() const override;
};

class CVariantImpQ : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpQ)
 public:
  // The identity rotation, with w last, and not four zeros, which would be no rotation at all.
  // vntVariantToQuaternion uses the same value for another kind.
  Quaternion4f vi_qValue{0.0f, 0.0f, 0.0f, 1.0f};
  CVariantImpQ() = default;
  explicit CVariantImpQ(const Quaternion4f& q) : vi_qValue(q) {}
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  CVariantImp* Neg() const override;
  CVariantImp* Add(const CVariantImp* pviRight) const override;
  CVariantImp* Sub(const CVariantImp* pviRight) const override;
  CVariantImp* Mul(const CVariantImp* pviRight) const override;
  CVariantImp* Div(const CVariantImp* pviRight) const override;
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL Greater(const CVariantImp* pviRight) const override;
  CDataType* GetStoredType() const override;
  CString ToString() const override;
};

class CVariantImpQV : public CVariantImp {
  MD_DECLARE_CLASS(CVariantImpQV)
 public:
  // Identity rotation first, then a zero vector, matching what vntVariantToQuatVect gives for
  // another kind.
  QuatVect vi_qvValue{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
  CVariantImpQV() = default;
  explicit CVariantImpQV(const QuatVect& qv) : vi_qvValue(qv) {}
  void Copy(const CVariantImp* pviOther) override;
  CVariantImp* Clone() const override;
  CVariantImp* Neg() const override;
  CVariantImp* Add(const CVariantImp* pviRight) const override;
  CVariantImp* Sub(const CVariantImp* pviRight) const override;
  CVariantImp* Mul(const CVariantImp* pviRight) const override;
  CVariantImp* Div(const CVariantImp* pviRight) const override;
  BOOL Equal(const CVariantImp* pviRight) const override;
  BOOL Greater(const CVariantImp* pviRight) const override;
  CDataType* GetStoredType() const override;
  CString ToString() const override;
};

// Allocates an implementation with the tracked allocator under its kind's data type.
template <class T, class... A>
T* vntNewImp(const A&... args);
// Deletes an implementation through the delete protocol of its dynamic data type; null is
// ignored.
void vntDeleteImp(CVariantImp* pvi);

// A value that owns exactly one implementation, never null.
class CVariant {
  MD_DECLARE_CLASS(CVariant)
 public:
  CVariantImp* vnt_pviVariantImp;  // owned; never null

  // Must set an implementation too: arrays of variants default-construct their elements, and these
  // can be queried or assigned to before they receive a value.
  CVariant();
  // Takes ownership; null gives a void variant.
  CVariant(CVariantImp* pvi);
  // The pointer is owned, so a memberwise copy would leave two variants releasing one object.
  // Copying and assigning therefore both need their own definitions.
  CVariant(const CVariant& vnt);
  ~CVariant();
  // A file that stores no implementation (a damaged one) reads as a void variant.
  void mdPostRead(CMetaPointer mpThis);
  CVariant& operator=(const CVariant& vnt);

  // The left operand's kind decides what happens, so a + b and b + a can differ when the kinds
  // differ. Neither operand changes, as Add is const and its result is a new object.
  CVariant operator+(const CVariant& vnt) const {
    return CVariant(vnt_pviVariantImp->Add(vnt.vnt_pviVariantImp));
  }
  CVariant operator-(const CVariant& vnt) const {
    return CVariant(vnt_pviVariantImp->Sub(vnt.vnt_pviVariantImp));
  }
  CVariant operator*(const CVariant& vnt) const {
    return CVariant(vnt_pviVariantImp->Mul(vnt.vnt_pviVariantImp));
  }
  CVariant operator/(const CVariant& vnt) const {
    return CVariant(vnt_pviVariantImp->Div(vnt.vnt_pviVariantImp));
  }
  CVariant operator-() const { return CVariant(vnt_pviVariantImp->Neg()); }

  // The conditional turns whatever nonzero BOOL the kind returns into exactly 1, so results can be
  // compared with each other.
  BOOL operator==(const CVariant& vnt) const {
    return vnt_pviVariantImp->Equal(vnt.vnt_pviVariantImp) ? 1 : 0;
  }
  BOOL operator!=(const CVariant& vnt) const {
    return vnt_pviVariantImp->Equal(vnt.vnt_pviVariantImp) ? 0 : 1;
  }
  BOOL operator>(const CVariant& vnt) const {
    return vnt_pviVariantImp->Greater(vnt.vnt_pviVariantImp) ? 1 : 0;
  }
  // There is no separate "less" operation: a < b asks b whether it is greater than a. Here the
  // right operand's kind decides, unlike in the arithmetic operators.
  BOOL operator<(const CVariant& vnt) const {
    return vnt.vnt_pviVariantImp->Greater(vnt_pviVariantImp) ? 1 : 0;
  }
  // The negation of a < b, not "greater or equal" worked out afresh. If neither side reports
  // Greater, both >= and <= give 1, even where == gives 0.
  BOOL operator>=(const CVariant& vnt) const {
    return vnt.vnt_pviVariantImp->Greater(vnt_pviVariantImp) ? 0 : 1;
  }
  BOOL operator<=(const CVariant& vnt) const {
    return vnt_pviVariantImp->Greater(vnt.vnt_pviVariantImp) ? 0 : 1;
  }

  BOOL IsVoid() const;
  BOOL IsContainer() const { return vnt_pviVariantImp->IsContainer(); }
  BOOL IsValid() const { return vnt_pviVariantImp->IsValid(); }
  CDataType* GetStoredType() const { return vnt_pviVariantImp->GetStoredType(); }
  CString ToString() const { return vnt_pviVariantImp->ToString(); }
  // The type of the implementation class, which identifies the kind, as opposed to GetStoredType,
  // which asks about the value inside. It can be null before the declarations have run.
  CDataType* GetImpType() const { return vnt_pviVariantImp->mdGetDataType(); }
};

}  // namespace DrovaneEngine

#include <new>

#include "Core/Memory.h"

namespace DrovaneEngine {
template <class T, class... A>
T* vntNewImp(const A&... args) {
  // The data type is read at the moment of the call, so an implementation made before its kind is
  // declared is allocated with a null type.
  void* p = memNewRC_internal(static_cast<SLONG>(sizeof(T)), T::md_pdtDataType);
  // Constructs the object in the memory just obtained. The leading :: selects the global placement
  // form, so an operator new declared in a class cannot take its place.
  return ::new (p) T(args...);
}
}  // namespace DrovaneEngine
