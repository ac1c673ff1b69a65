// Conditions and values of macro programs: the bool base with the logical conditions, the value
// base with the arithmetic and comparison operators, and the services that store parsed operands
// and print them.
#pragma once

#include <memory>
#include <new>

#include "Core/Containers.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "macro/source/MacroSource.h"
#include "macro/tree/CodeSegment.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CMacroSource;
class CObjectExpression;
class CBoolMacroExpression;

// The deepest expression tree the parser builds (levels, the root included). Every tree within
// it prints, saves within the serialiser's nesting limit and deletes without deep recursion,
// with room left for the statements around it.
constexpr INDEX MAC_MAX_EXPRESSION_DEPTH = 64;

// Makes a node with the meta-data allocator under its class's data type, so that the memory
// protocol deletes it (macDeleteObject).
template <class T, class... A>
T* macNewNode(A&&... args) {
  void* p = memNewRC_internal(static_cast<SLONG>(sizeof(T)), T::md_pdtDataType);
  return ::new (p) T(static_cast<A&&>(args)...);
}

// Owns a node until it is stored in its parent.
struct CMacroNodeDeleter {
  void operator()(CObject* pob) const { macDeleteObject(pob); }
};
template <class T>
using CMacroNodePtr = std::unique_ptr<T, CMacroNodeDeleter>;

// ---- Storing parsed operands ----
// Both take ownership of the expression: one they refuse is deleted before the parse error is
// raised. The owner's height grows to hold the operand; a tree deeper than
// MAC_MAX_EXPRESSION_DEPTH is the parse error "Expression is nested too deeply.".

// Where a value is required: null is stored as null, an object expression is stored, anything
// else is "Object expression expected.".
void mpaCheckObjectExpression(CObjectExpression*& poeSlot, CMacroExpression* pme,
                              CMacroExpression* pmeOwner = nullptr);
// Where a condition is required: a condition is stored, an object expression is wrapped in a
// new CObjectAdapterBoolExpression, anything else is "Bool expression expected.".
void mpaCheckBoolExpression(CBoolMacroExpression*& pbmeSlot, CMacroExpression* pme,
                            CMacroExpression* pmeOwner = nullptr);
// Raises "Expression is nested too deeply." when the owner cannot hold an operand of that height;
// otherwise grows the owner's height.
void mpaCheckExpressionHeight(CMacroExpression* pmeOwner, const CMacroExpression* pmeOperand);

// ---- Printing ----

// An operand of a bool operator: "(" code ")", or a "?" inside a bool marker when missing.
void macPrintBoolOperand(CMacroSource& msrc, CBoolMacroExpression* pbme);
// Text inside a new marker of class T added to the source.
template <class T>
T* macPrintMarked(CMacroSource& msrc, const CString& strText) {
  T* pmsm = new T;
  msrc.SetMarkerStart(pmsm);
  msrc.AddCode(strText);
  msrc.SetMarkerEnd(pmsm);
  msrc.AddMarker(pmsm);
  return pmsm;
}
// A missing value: "?" inside an object-expression marker.
void macPrintObjectPlaceholder(CMacroSource& msrc);
// How tightly an expression's printed text holds together: an operand whose printed form binds
// more weakly than the operator around it is printed in parentheses.
INDEX macGetPrintPrecedence(const CMacroExpression* pme);
// A float constant's text: two decimals unless that changes the value; then the shortest text
// that the lexer reads back as the same FLOAT.
CString macFloatToCode(FLOAT f);

// The value of an optional value expression for the running thread; void when there is none.
void macEvaluateObjectExpression(CObjectExpression* poe, CVariant& vntResult);

// ---- Conditions ----

class CBoolMacroExpression : public CMacroExpression {
  MD_DECLARE_CLASS_TYPE(CBoolMacroExpression)
 public:
  // All four act for the running thread (mac_pmtCurrentThread).
  virtual BOOL IsFulfilled() = 0;
  virtual void Reset() {}
  virtual void Activate() {}
  virtual void Deactivate() {}
};

// The two-operand logical operators share their operands and the forwarding of the protocol.
class CLogicalBoolMacroExpression : public CBoolMacroExpression {
 public:
  CBoolMacroExpression* me_pbmeLeft = nullptr;   // owned; null when missing
  CBoolMacroExpression* me_pbmeRight = nullptr;  // owned; null when missing

  ~CLogicalBoolMacroExpression() override;
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void AssignChildrenIDs() override;
  void SetLeftOperand(CMacroExpression* pme) override;
  void SetRightOperand(CMacroExpression* pme) override;
  void Reset() override;
  void Activate() override;
  void Deactivate() override;
};

class CAndBoolMacroExpression : public CLogicalBoolMacroExpression {
  MD_DECLARE_CLASS(CAndBoolMacroExpression)
 public:
  CAndBoolMacroExpression() { me_iPrecedence = 2500; }
  CString mdGetName() { return CString("And"); }
  BOOL IsFulfilled() override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("(^? And ?)"); }
};

class CAndThenBoolMacroExpression : public CLogicalBoolMacroExpression {
  MD_DECLARE_CLASS(CAndThenBoolMacroExpression)
 public:
  CAndThenBoolMacroExpression() { me_iPrecedence = 1000; }
  CString mdGetName() { return CString("And then"); }
  BOOL IsFulfilled() override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("^? And then ?"); }
};

class CAndThenBoolMacroExpressionInstance : public CMacroExpressionInstance {
  MD_DECLARE_CLASS(CAndThenBoolMacroExpressionInstance)
 public:
  BOOL mei_bFirstExpressionFulfilled = FALSE;  // never cleared by the expression
};

class COrBoolMacroExpression : public CLogicalBoolMacroExpression {
  MD_DECLARE_CLASS(COrBoolMacroExpression)
 public:
  COrBoolMacroExpression() { me_iPrecedence = 2000; }
  CString mdGetName() { return CString("Or"); }
  BOOL IsFulfilled() override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("(^? Or ?)"); }
};

class CNotBoolMacroExpression : public CBoolMacroExpression {
  MD_DECLARE_CLASS(CNotBoolMacroExpression)
 public:
  CBoolMacroExpression* me_pbmeOperand = nullptr;  // owned; null when missing

  CNotBoolMacroExpression() { me_iPrecedence = 9000; }
  ~CNotBoolMacroExpression() override;
  CString mdGetName() { return CString("Not"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void AssignChildrenIDs() override;
  // Reads the rest of the expression (minimum precedence 0): Not negates all of it.
  void Compile_t() override;
  // FALSE without an operand, as a missing operand counts everywhere else.
  BOOL IsFulfilled() override;
  void Reset() override;
  void Activate() override;
  void Deactivate() override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("Not ^?"); }
};

class CTrueMacroExpression : public CBoolMacroExpression {
  MD_DECLARE_CLASS(CTrueMacroExpression)
 public:
  CTrueMacroExpression() { me_iPrecedence = 10000; }
  CString mdGetName() { return CString("True"); }
  BOOL IsFulfilled() override { return TRUE; }
  BOOL QueryFlag() override { return FALSE; }
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("TRUE"); }
};

class CFalseMacroExpression : public CBoolMacroExpression {
  MD_DECLARE_CLASS(CFalseMacroExpression)
 public:
  CFalseMacroExpression() { me_iPrecedence = 10000; }
  CString mdGetName() { return CString("False"); }
  BOOL IsFulfilled() override { return FALSE; }
  BOOL QueryFlag() override { return FALSE; }
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("FALSE"); }
};

// ---- Values ----

class CObjectExpression : public CMacroExpression {
  MD_DECLARE_CLASS_TYPE(CObjectExpression)
 public:
  void GetCode(CMacroSource& msrc) override;  // "?"
  // Computes the value for the running thread.
  virtual void Evaluate(CVariant& vntResult) = 0;
  // The data type of the object the value is, when known before run time; null otherwise.
  virtual CDataType* GetObjectDataType() { return nullptr; }
  // The value of a constant, which evaluating would only copy; null for every other expression.
  virtual const CVariant* GetConstantValue() { return nullptr; }
};

class CBinaryObjectExpression : public CObjectExpression {
  MD_DECLARE_CLASS_TYPE(CBinaryObjectExpression)
 public:
  CObjectExpression* ms_poeOperandA = nullptr;  // owned; null when missing
  CObjectExpression* ms_poeOperandB = nullptr;  // owned; null when missing

  ~CBinaryObjectExpression() override;
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void SetLeftOperand(CMacroExpression* pme) override;
  void SetRightOperand(CMacroExpression* pme) override;
  // Both operands, A then B; void when one is missing.
  void Evaluate(CVariant& vntResult) override;
  void GetCode(CMacroSource& msrc) override;
  virtual void Operate(const CVariant& a, const CVariant& b, CVariant& vntResult) = 0;
  virtual void PrintOperator(CMacroSource& msrc) = 0;
};

#define MAC_DECLARE_ARITHMETIC(C, iPrecedence, strName, strTemplate)                  \
  class C : public CBinaryObjectExpression {                                          \
    MD_DECLARE_CLASS(C)                                                               \
   public:                                                                            \
    C() { me_iPrecedence = iPrecedence; }                                             \
    CString mdGetName() { return CString(strName); }                                  \
    CString GetCodeTemplate() override { return CString(strTemplate); }               \
    void Operate(const CVariant& a, const CVariant& b, CVariant& vntResult) override; \
    void PrintOperator(CMacroSource& msrc) override;                                  \
  };
MAC_DECLARE_ARITHMETIC(CAddObjectExpression, 6000, "Add", "^?+?")
MAC_DECLARE_ARITHMETIC(CSubstractObjectExpression, 6000, "Substract", "^?-?")
MAC_DECLARE_ARITHMETIC(CMultiplyObjectExpression, 7000, "Multiply", "^?*?")
MAC_DECLARE_ARITHMETIC(CDivideObjectExpression, 7000, "Divide", "^?/?")
#undef MAC_DECLARE_ARITHMETIC

class CNegObjectExpression : public CObjectExpression {
  MD_DECLARE_CLASS(CNegObjectExpression)
 public:
  CObjectExpression* ms_poeOperand = nullptr;  // owned; null when missing

  CNegObjectExpression() { me_iPrecedence = 9000; }
  ~CNegObjectExpression() override;
  CString mdGetName() { return CString("Negate"); }
  CString GetCodeTemplate() override { return CString("-?"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void Evaluate(CVariant& vntResult) override;
  void GetCode(CMacroSource& msrc) override;
};

// Comparisons: conditions over two values.
class CBinaryBoolMacroExpression : public CBoolMacroExpression {
  MD_DECLARE_CLASS_TYPE(CBinaryBoolMacroExpression)
 public:
  CObjectExpression* ms_poeOperandA = nullptr;  // owned; null when missing
  CObjectExpression* ms_poeOperandB = nullptr;  // owned; null when missing

  ~CBinaryBoolMacroExpression() override;
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void SetLeftOperand(CMacroExpression* pme) override;
  void SetRightOperand(CMacroExpression* pme) override;
  // FALSE when an operand is missing; otherwise A, then B, then the comparison.
  BOOL IsFulfilled() override;
  void GetCode(CMacroSource& msrc) override;
  virtual BOOL Compare(const CVariant& a, const CVariant& b) = 0;
  virtual void PrintOperator(CMacroSource& msrc) = 0;
};

#define MAC_DECLARE_COMPARISON(C, iPrecedence, strName, strTemplate)    \
  class C : public CBinaryBoolMacroExpression {                         \
    MD_DECLARE_CLASS(C)                                                 \
   public:                                                              \
    C() { me_iPrecedence = iPrecedence; }                               \
    CString mdGetName() { return CString(strName); }                    \
    CString GetCodeTemplate() override { return CString(strTemplate); } \
    BOOL Compare(const CVariant& a, const CVariant& b) override;        \
    void PrintOperator(CMacroSource& msrc) override;                    \
  };
MAC_DECLARE_COMPARISON(CIsEqualBoolExpression, 3000, "Is equal", "^?==?")
MAC_DECLARE_COMPARISON(CNotEqualBoolExpression, 3000, "Not equal", "^?!=?")
MAC_DECLARE_COMPARISON(CIsGreaterThanBoolExpression, 3500, "Is greater than", "^?>?")
MAC_DECLARE_COMPARISON(CIsLessThanBoolExpression, 3500, "Is less than", "^?<?")
MAC_DECLARE_COMPARISON(CIsGreaterOrEqualThanBoolExpression, 3500, "Is greater or equal", "^?>=?")
MAC_DECLARE_COMPARISON(CIsLessOrEqualThanBoolExpression, 3500, "Is less or equal than", "^?<=?")
#undef MAC_DECLARE_COMPARISON

// The comparisons of older stored programs; the parser makes none.
class COldComparisonBoolExpression : public CBoolMacroExpression {
 public:
  CObjectExpression* ms_poeOperandA = nullptr;  // owned; null when missing
  CObjectExpression* ms_poeOperandB = nullptr;  // owned; null when missing

  COldComparisonBoolExpression() { me_iPrecedence = 3000; }
  ~COldComparisonBoolExpression() override;
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  BOOL IsFulfilled() override;
  void GetCode(CMacroSource& msrc) override;
  virtual BOOL Compare(const CVariant& a, const CVariant& b) = 0;
  virtual const char* GetOperatorText() = 0;
};

class CObjectCompareBoolExpression : public COldComparisonBoolExpression {
  MD_DECLARE_CLASS(CObjectCompareBoolExpression)
 public:
  CString mdGetName() { return CString("Object compare"); }
  CString GetCodeTemplate() override { return CString("^?==?"); }
  BOOL Compare(const CVariant& a, const CVariant& b) override { return a == b; }
  const char* GetOperatorText() override { return "=="; }
};

class CObjectDifferBoolExpression : public COldComparisonBoolExpression {
  MD_DECLARE_CLASS(CObjectDifferBoolExpression)
 public:
  CString mdGetName() { return CString("Object Differ"); }
  CString GetCodeTemplate() override { return CString("^?!=?"); }
  BOOL Compare(const CVariant& a, const CVariant& b) override { return a != b; }
  const char* GetOperatorText() override { return "!="; }
};

}  // namespace DrovaneEngine
