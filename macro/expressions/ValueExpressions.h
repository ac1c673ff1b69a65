// The leaves and actions among macro values (constants, NULL, This, variables, assignments,
// calls of script functions), the adapter that lets a value stand as a condition, and the
// argument forms of calls.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "macro/expressions/MacroExpressions.h"

namespace DrovaneEngine {

// ---- Constants ----

class CConstObjectExpression : public CObjectExpression {
  MD_DECLARE_CLASS_TYPE(CConstObjectExpression)
 public:
  CVariant me_vntValue;  // what Evaluate gives; rebuilt from the typed member after an edit

  CConstObjectExpression() { me_iPrecedence = 10000; }
  void Evaluate(CVariant& vntResult) override { vntResult = me_vntValue; }
  const CVariant* GetConstantValue() override { return &me_vntValue; }
  CString GetCodeTemplate() override { return CString("^?"); }
};

class CFloatConstObjectExpression : public CConstObjectExpression {
  MD_DECLARE_CLASS(CFloatConstObjectExpression)
 public:
  FLOAT me_fValue = 0.0f;

  CFloatConstObjectExpression() = default;
  explicit CFloatConstObjectExpression(FLOAT f);
  CString mdGetName() { return CString("Float"); }
  BOOL mdPostChange(CMetaPointer mpMember);
  CDataType* GetObjectDataType() override;
  void GetCode(CMacroSource& msrc) override;
};

class CIntegerConstObjectExpression : public CConstObjectExpression {
  MD_DECLARE_CLASS(CIntegerConstObjectExpression)
 public:
  SLONG me_slValue = 0;

  CIntegerConstObjectExpression() = default;
  explicit CIntegerConstObjectExpression(SLONG sl);
  CString mdGetName() { return CString("Integer"); }
  BOOL mdPostChange(CMetaPointer mpMember);
  CDataType* GetObjectDataType() override;
  void GetCode(CMacroSource& msrc) override;
};

class CStringConstObjectExpression : public CConstObjectExpression {
  MD_DECLARE_CLASS(CStringConstObjectExpression)
 public:
  CString me_strValue;

  CStringConstObjectExpression() = default;
  explicit CStringConstObjectExpression(const CString& str);
  CString mdGetName() { return CString("String"); }
  BOOL mdPostChange(CMetaPointer mpMember);
  CDataType* GetObjectDataType() override;
  CString GetCodeTemplate() override { return CString("\"^\""); }
  void GetCode(CMacroSource& msrc) override;
};

// ---- Objects and variables ----

class CNullObjectExpression : public CObjectExpression {
  MD_DECLARE_CLASS(CNullObjectExpression)
 public:
  CNullObjectExpression() { me_iPrecedence = 10000; }
  CString mdGetName() { return CString("NULL"); }
  CString GetCodeTemplate() override { return CString("Null"); }
  void Evaluate(CVariant& vntResult) override;  // a HANDLE variant of an empty meta handle
  void GetCode(CMacroSource& msrc) override;
};

class CThisObjectExpression : public CObjectExpression {
  MD_DECLARE_CLASS(CThisObjectExpression)
 public:
  CString mdGetName() { return CString("This"); }
  CString GetCodeTemplate() override { return CString("This"); }
  void Evaluate(CVariant& vntResult) override;  // the running thread's This value
  CDataType* GetObjectDataType() override;      // mac_pdtThisClass
  void GetCode(CMacroSource& msrc) override;
};

// The This class of the macro function being compiled or printed; null outside that.
extern CDataType* mac_pdtThisClass;

class CVarObjectExpression : public CObjectExpression {
  MD_DECLARE_CLASS(CVarObjectExpression)
 public:
  IDENT voe_idVar;

  CVarObjectExpression() { me_iPrecedence = 10000; }
  explicit CVarObjectExpression(IDENT idVar) : CVarObjectExpression() { voe_idVar = idVar; }
  CString mdGetName() { return CString("Var"); }
  CString GetCodeTemplate() override { return CString("^?"); }
  void CollectVariables(CStaticStackArray<IDENT>& aidVars) override;
  // The thread's variable, else the interpreter's global; void when neither exists.
  void Evaluate(CVariant& vntResult) override;
  CDataType* GetObjectDataType() override;
  void GetCode(CMacroSource& msrc) override;
};

class CAssignmentObjectExpression : public CObjectExpression {
  MD_DECLARE_CLASS(CAssignmentObjectExpression)
 public:
  IDENT me_idVar;
  CObjectExpression* me_poeValue = nullptr;  // owned; null when missing

  CAssignmentObjectExpression() = default;
  explicit CAssignmentObjectExpression(IDENT idVar) { me_idVar = idVar; }
  ~CAssignmentObjectExpression() override;
  CString mdGetName() { return CString("Var ="); }
  CString GetCodeTemplate() override { return CString("^?=?"); }
  void CollectVariables(CStaticStackArray<IDENT>& aidVars) override;
  void Compile_t() override;
  // Stores into the interpreter's global of that name when there is one, else into the thread;
  // the result is the value.
  void Evaluate(CVariant& vntResult) override;
  void GetCode(CMacroSource& msrc) override;
};

// ---- Argument forms ----

class CMacroVariant : public CMacroExpression {
  MD_DECLARE_CLASS(CMacroVariant)
 public:
  // An argument is one leaf: nothing to collect, no IDs, no operands.
  void SetLeftOperand(CMacroExpression* pme) override { macDeleteObject(pme); }
  void SetRightOperand(CMacroExpression* pme) override { macDeleteObject(pme); }
  void GetCode(CMacroSource& msrc) override;   // "?"
  virtual void Evaluate(CVariant& vntResult);  // void
};

class CMacroVariantInteger : public CMacroVariant {
  MD_DECLARE_CLASS(CMacroVariantInteger)
 public:
  INDEX mv_iValue = 0;
  CMacroVariantInteger() = default;
  explicit CMacroVariantInteger(INDEX i) : mv_iValue(i) {}
  CString mdGetName() { return CString("Integer"); }
  void GetCode(CMacroSource& msrc) override;
  void Evaluate(CVariant& vntResult) override;
};

class CMacroVariantBOOL : public CMacroVariant {
  MD_DECLARE_CLASS(CMacroVariantBOOL)
 public:
  BOOL mv_bValue = FALSE;
  CMacroVariantBOOL() = default;
  explicit CMacroVariantBOOL(BOOL b) : mv_bValue(b) {}
  CString mdGetName() { return CString("BOOL"); }
  void GetCode(CMacroSource& msrc) override;
  void Evaluate(CVariant& vntResult) override;  // INDEX 1 or 0
};

class CMacroVariantFloat : public CMacroVariant {
  MD_DECLARE_CLASS(CMacroVariantFloat)
 public:
  FLOAT mv_fValue = 0.0f;
  CMacroVariantFloat() = default;
  explicit CMacroVariantFloat(FLOAT f) : mv_fValue(f) {}
  CString mdGetName() { return CString("Float"); }
  void GetCode(CMacroSource& msrc) override;
  void Evaluate(CVariant& vntResult) override;
};

class CMacroVariantString : public CMacroVariant {
  MD_DECLARE_CLASS(CMacroVariantString)
 public:
  CString mv_strValue;
  CMacroVariantString() = default;
  explicit CMacroVariantString(const CString& str) : mv_strValue(str) {}
  CString mdGetName() { return CString("String"); }
  void GetCode(CMacroSource& msrc) override;
  void Evaluate(CVariant& vntResult) override;
};

class CMacroVariantVar : public CMacroVariant {
  MD_DECLARE_CLASS(CMacroVariantVar)
 public:
  CString mv_strVarName;
  CMacroVariantVar() = default;
  explicit CMacroVariantVar(const CString& str) : mv_strVarName(str) {}
  CString mdGetName() { return CString("Var"); }
  void GetCode(CMacroSource& msrc) override;
  void Evaluate(CVariant& vntResult) override;  // the running thread's view of the variable
};

class CMacroVariantNull : public CMacroVariant {
  MD_DECLARE_CLASS(CMacroVariantNull)
 public:
  CString mdGetName() { return CString("NULL"); }
  void GetCode(CMacroSource& msrc) override;
  void Evaluate(CVariant& vntResult) override;
};

class CMacroVariantThis : public CMacroVariant {
  MD_DECLARE_CLASS(CMacroVariantThis)
 public:
  CString mdGetName() { return CString("This"); }
  void GetCode(CMacroSource& msrc) override;
  void Evaluate(CVariant& vntResult) override;
};

// ---- Calls ----

class CFunctionObjectExpression : public CObjectExpression {
  MD_DECLARE_CLASS(CFunctionObjectExpression)
 public:
  CObjectExpression* foe_poeObject = nullptr;  // owned; null for a call without object
  IDENT foe_idFunction;
  CDynamicContainer<CMacroVariant> foe_cmvFunctionArguments;  // owned

  CFunctionObjectExpression() { foe_cmvFunctionArguments.SetAllocationStep(16); }
  ~CFunctionObjectExpression() override;
  CString mdGetName() { return CString("Function"); }
  CString GetCodeTemplate() override { return CString("^?.?()"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  // Calls the script function of the object (a global one without object) with the arguments;
  // a failure is a warning and a void result.
  void Evaluate(CVariant& vntResult) override;
  CDataType* GetObjectDataType() override;  // the function's return type
  void GetCode(CMacroSource& msrc) override;
};

// A value where a condition is expected: only an INDEX other than 0 is fulfilled.
class CObjectAdapterBoolExpression : public CBoolMacroExpression {
  MD_DECLARE_CLASS(CObjectAdapterBoolExpression)
 public:
  CObjectExpression* me_poeObject = nullptr;  // owned; null when missing

  CObjectAdapterBoolExpression() = default;
  ~CObjectAdapterBoolExpression() override;
  CString mdGetName() { return CString("bool"); }
  CString GetCodeTemplate() override { return CString("^?"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  BOOL IsFulfilled() override;
  void GetCode(CMacroSource& msrc) override;
};

}  // namespace DrovaneEngine
