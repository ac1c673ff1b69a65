// The compiler's symbol table: entered names, their bindings to operands, the operand list that
// code generation emits from, block scopes, and the pooling of constants into the module.
#pragma once

#include "Core/Containers.h"
#include "Core/Types.h"
#include "startup/HashTable.h"
#include "world/machine/Bytecode.h"

namespace DrovaneEngine {

class CDataType;
class CToken;

// An operand as every compile pass exchanges it; the code encoder emits it by its kind.
typedef CCodeOperandDescriptor SccOperand;

// Operand kinds (SccOperand::cod_slKind): SccOperandKind, beside the descriptor.

// Constant kinds of AddConstant.
enum SccConstantKind : INDEX {
  SCK_SLONG = 0,
  SCK_FLOAT = 1,
  SCK_STRING = 2,  // the value points to a NUL-terminated text
  SCK_IDENT = 3,   // the value points to an IDENT
};

// One entered name. A name, once entered, is never removed.
struct SymbolName {
  IDENT sn_idName;
  INDEX sn_iBinding = -1;  // the innermost binding; -1 while unbound
};

// One binding, in declaration order; the list is a stack that scopes cut back.
struct SymbolBinding {
  INDEX sb_iName = -1;      // entry in the name list; -1 for an anonymous binding (a temporary)
  INDEX sb_iShadowed = -1;  // the binding of the same name that this one hides; -1 for none
  INDEX sb_iOperand = -1;   // the operand the name stands for
};

// An open scope: the list lengths when it was opened.
struct SymbolScope {
  INDEX ss_ctBindings = 0;
  INDEX ss_ctOperands = 0;
};

// The table lives as long as the compiler object and is not emptied between compiles: the
// global level (no scope open) accumulates. Operand and binding entries move when their lists
// grow, so never keep a reference to one across a call that adds operands or bindings.
class CSymbolTable {
 public:
  CSymbolTable();
  ~CSymbolTable();
  CSymbolTable(const CSymbolTable&) = delete;
  CSymbolTable& operator=(const CSymbolTable&) = delete;

  // Enters the name (made an IDENT with strConvertStringToID) unless it is there; a null or
  // empty text is not entered.
  void DeclareName(const char* strName);
  // The name's entry in the name list, -1 when it was never entered. A hit moves the entry to
  // the head of its bucket.
  INDEX FindName(IDENT idName);

  // Binds an entered name to a new operand. Kinds 3, 4 and 5 take vm_slStackPointer as value and
  // grow it by the type's size; kind 7 takes cdc_slCurrentAddress; other kinds get value 0 for
  // the caller to set. Returns the operand's index; -1 (a guard breach) for a name never entered.
  INDEX DeclareLocal(const char* strName, SLONG slKind, CDataType* pdtType);
  INDEX DeclareThisMember(const char* strName, CDataType* pdtType, SLONG slOffset);
  // Binds the name to a new SLONG constant operand of kind SOK_NAMED_CONSTANT.
  INDEX DeclareNamedConstant(const char* strName, SLONG slValue);
  // A new temporary at vm_slStackPointer (which grows by the type's size); engine types of
  // kinds 0, 1, 5 and 13 (and what they are built on) are marked used in the current module.
  INDEX AddTemporary(CDataType* pdtType);
  // Pools a constant into the current module (SccConstantKind); -1 and an error line for an
  // unknown kind. Equal values are not shared.
  INDEX AddConstant(INDEX iKind, const void* pvValue);
  // The constant of an integer, float or string literal token; -1 and an error line otherwise.
  INDEX AddTokenConstant(const CToken* ptok);

  SccOperand& GetOperand(INDEX iOperand) { return st_asoOperands[iOperand]; }
  INDEX GetOperandsCount() const { return st_asoOperands.Count(); }
  SymbolBinding& GetBinding(INDEX iBinding) { return st_asbBindings[iBinding]; }
  INDEX GetBindingsCount() const { return st_asbBindings.Count(); }

  // The innermost binding of a name (binding index), -1 when unbound or never entered.
  INDEX FindSymbol(const char* strName);
  // The operand of that binding, -1 when none.
  INDEX FindSymbolOperand(const char* strName);

  void PushScope();
  // Closes the innermost scope: drops its bindings (uncovering what they shadowed) and its
  // operands. Nothing (a guard breach) at the global level.
  void PopScope();
  // Open scopes minus one: -1 at the global level.
  INDEX GetScopeDepth() const { return st_assScopes.Count() - 1; }
  // The binding count the scope at that depth was opened with (0 for -1).
  INDEX GetScopeBindingsStart(INDEX iDepth) const;
  // Whether the name's innermost binding belongs to the innermost open scope (TRUE for any
  // bound name at the global level).
  BOOL IsDeclaredInScope(const char* strName);
  // Closes scopes until the depth is iDepth (error paths that leave scopes open).
  void PopScopesTo(INDEX iDepth);

  // The global level's lengths, so that a compile can leave the global level as it found it.
  struct Mark {
    INDEX m_ctBindings = 0;
    INDEX m_ctOperands = 0;
  };
  Mark GetMark() const { return Mark{st_asbBindings.Count(), st_asoOperands.Count()}; }
  // Closes every open scope, then drops the global bindings and operands made since the mark.
  void RestoreMark(const Mark& mk);
  // Unbinds the names bound since the mark to frame slots (pointer, plain and reference locals
  // and temporaries): the frame they lie in ends with the code that declared them, so no later
  // code may reach them by name. The bindings stay, as anonymous ones.
  void UnbindFrameSlotsSince(const Mark& mk);

  CStaticStackArray<SymbolName> st_asnNames;        // in entry order
  CStaticStackArray<SymbolBinding> st_asbBindings;  // a stack in declaration order
  CStaticStackArray<SccOperand> st_asoOperands;     // the encoder's descriptor table
  CStaticStackArray<SymbolScope> st_assScopes;      // innermost last

 private:
  INDEX AddOperand(SLONG slKind, SLONG slValue, CDataType* pdtType);
  INDEX Bind(INDEX iName, INDEX iOperand);
  CHashTable st_htNames;  // IDENT -> index into st_asnNames
};

// The same operations on the symbol table of scc_pscCompiler.
void sccDeclareName(const char* strName);
INDEX sccDeclareLocal(const char* strName, SLONG slKind, CDataType* pdtType);
INDEX sccDeclareThisMember(const char* strName, CDataType* pdtType, SLONG slOffset);
INDEX sccDeclareNamedConstant(const char* strName, SLONG slValue);
INDEX sccAddTemporary(CDataType* pdtType);
INDEX sccAddConstant(INDEX iKind, const void* pvValue);
SccOperand& sccGetOperand(INDEX iOperand);
SLONG sccGetOperandValue(INDEX iOperand);
SymbolBinding& sccGetSymbolEntry(INDEX iBinding);
INDEX sccFindSymbol(const char* strName);
INDEX sccFindSymbolOperand(const char* strName);
void sccPushScope();
void sccPopScope();
INDEX sccGetScopeDepth();

// Shorthands for the constants code generation makes most.
INDEX sccMakeSLONGConstant(SLONG slValue);

}  // namespace DrovaneEngine
