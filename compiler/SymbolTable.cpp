// The compiler's symbol table: names, bindings, operands, scopes and constant pooling.
#include "compiler/SymbolTable.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Debug.h"
#include "Core/Ident.h"
#include "Core/Lexer.h"
#include "compiler/Compiler.h"
#include "compiler/TypeModel.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// Names hash by their IDENT value rotated right by 3 bits.
ULONG NameHash(ULONG ulIdent) { return (ulIdent >> 3) | (ulIdent << 29); }

// Hashes a stored entry for the table, which keeps indices into st_asnNames and not the names
// themselves; pvContext is the CSymbolTable that the constructor passed in.
ULONG NameValueHash(void* pvContext, INDEX iValue) {
  const CSymbolTable* pst = static_cast<const CSymbolTable*>(pvContext);
  return NameHash(pst->st_asnNames[iValue].sn_idName.id_ulValue);
}
// Must give the same hash for an IDENT value as NameValueHash gives for the entry holding it, or a
// lookup searches the wrong bucket and a name already entered is not found.
ULONG NameKeyHash(void*, ULONG ulKey) { return NameHash(ulKey); }
BOOL NameCompare(void* pvContext, ULONG ulKey, INDEX iValue) {
  const CSymbolTable* pst = static_cast<const CSymbolTable*>(pvContext);
  return pst->st_asnNames[iValue].sn_idName.id_ulValue == ulKey;
}

constexpr INDEX SYMBOL_LIST_RESERVE = 4096;
constexpr INDEX SYMBOL_LIST_STEP = 2048;

}  // namespace

// Null when no module is current, and also when the current code object is not a CScriptModule, so
// callers test the result.
CScriptModule* sccGetCurrentModule() { return dynamic_cast<CScriptModule*>(cdc_pmodCurrentModule); }

CSymbolTable::CSymbolTable() {
  // The table hands its own address to the hash callbacks, so it must stay where it was
  // constructed; copying is deleted for that reason too.
  st_htNames.SetFunctions(&NameValueHash, &NameKeyHash, &NameCompare, this);
  st_htNames.SetAllocationParameters(1000, 10, 10);
  st_asnNames.SetAllocationStep(SYMBOL_LIST_STEP);
  st_asnNames.Reserve(SYMBOL_LIST_RESERVE);
  st_asbBindings.SetAllocationStep(SYMBOL_LIST_STEP);
  st_asbBindings.Reserve(SYMBOL_LIST_RESERVE);
  st_asoOperands.SetAllocationStep(SYMBOL_LIST_STEP);
  st_asoOperands.Reserve(SYMBOL_LIST_RESERVE);
  st_assScopes.SetAllocationStep(128);
}

// The descriptors are cleared when this table belongs to the running compiler or no compiler is
// set. Destroying some other table leaves the running compiler's descriptors alone.
CSymbolTable::~CSymbolTable() {
  // The encoder must not keep pointing into the list that goes away.
  if (scc_pscCompiler == nullptr || &scc_pscCompiler->sc_symSymbols == this)
    cdcSetOperandDescriptors(nullptr, 0);
}

// Entering a name twice changes nothing: an existing entry keeps its current binding. A new entry
// starts unbound, so FindSymbol still returns -1 for it until Bind links it.
void CSymbolTable::DeclareName(const char* strName) {
  if (strName == nullptr || strName[0] == 0) return;
  const IDENT idName = strConvertStringToID(strName);
  if (!idName.IsValid() || FindName(idName) >= 0) return;
  const INDEX iName = st_asnNames.Count();
  SymbolName& sn = st_asnNames.Push();
  // The identifier has to be stored before st_htNames.Add, because the hash callback reads it back
  // from the entry through its index.
  sn.sn_idName = idName;
  sn.sn_iBinding = -1;
  st_htNames.Add(iName);
}

INDEX CSymbolTable::FindName(IDENT idName) {
  INDEX iName = -1;
  if (!idName.IsValid() || !st_htNames.Find(idName.id_ulValue, iName)) return -1;
  return iName;
}

// Operands are created only here, so the encoder's view of the list is renewed after each push.
// Callers receive an index, which survives a move of the list, until a scope or mark cuts the list
// below it.
INDEX CSymbolTable::AddOperand(SLONG slKind, SLONG slValue, CDataType* pdtType) {
  const INDEX iOperand = st_asoOperands.Count();
  SccOperand& so = st_asoOperands.Push();
  so.cod_slKind = slKind;
  so.cod_slValue = slValue;
  so.cod_pdtType = pdtType;
  // The list may have moved; the encoder reads descriptors from it.
  cdcSetOperandDescriptors(st_asoOperands.sa_Array, st_asoOperands.Count());
  return iOperand;
}

INDEX CSymbolTable::Bind(INDEX iName, INDEX iOperand) {
  const INDEX iBinding = st_asbBindings.Count();
  SymbolBinding& sb = st_asbBindings.Push();
  sb.sb_iName = iName;
  // The previous binding must be read before sn_iBinding is overwritten below. Together these
  // links form a chain per name, innermost first: if x is bound at 3 and a new binding gets index
  // 8, entry 8 records 3 as shadowed and x then points to 8.
  sb.sb_iShadowed = iName >= 0 ? st_asnNames[iName].sn_iBinding : -1;
  sb.sb_iOperand = iOperand;
  if (iName >= 0) st_asnNames[iName].sn_iBinding = iBinding;
  return iBinding;
}

// The name must have been entered with DeclareName first; otherwise nothing is bound and no frame
// space is taken.
INDEX CSymbolTable::DeclareLocal(const char* strName, SLONG slKind, CDataType* pdtType) {
  const INDEX iName = FindName(strConvertStringToID(strName));
  if (iName < 0) {
    corLogGuardBreach();
    return -1;
  }
  SLONG slValue = 0;
  if (slKind == SOK_LOCAL || slKind == SOK_TEMPORARY || slKind == SOK_REFERENCE_LOCAL) {
    // The slot starts at the old stack pointer, which then moves past it: with the pointer at 16
    // and a type of size 4, the local lies at 16 and the next slot at 20. A null type takes no
    // space, so the next slot gets the same offset.
    slValue = vm_slStackPointer;
    vm_slStackPointer += pdtType != nullptr ? pdtType->GetSize() : 0;
  } else if (slKind == SOK_CODE_ADDRESS) {
    slValue = cdc_slCurrentAddress;
  }
  const INDEX iOperand = AddOperand(slKind, slValue, pdtType);
  Bind(iName, iOperand);
  return iOperand;
}

INDEX CSymbolTable::DeclareThisMember(const char* strName, CDataType* pdtType, SLONG slOffset) {
  const INDEX iOperand = DeclareLocal(strName, SOK_THIS_MEMBER, pdtType);
  // DeclareLocal leaves 0 as the value for this kind, so the member's offset within the object is
  // filled in afterwards.
  if (iOperand >= 0) st_asoOperands[iOperand].cod_slValue = slOffset;
  return iOperand;
}

INDEX CSymbolTable::DeclareNamedConstant(const char* strName, SLONG slValue) {
  const INDEX iName = FindName(strConvertStringToID(strName));
  if (iName < 0) {
    corLogGuardBreach();
    return -1;
  }
  const INDEX iOperand = AddConstant(SCK_SLONG, &slValue);
  if (iOperand < 0) return -1;
  // Only the kind changes. The operand's value remains the constant's byte offset in the module's
  // pool, not slValue itself.
  st_asoOperands[iOperand].cod_slKind = SOK_NAMED_CONSTANT;
  Bind(iName, iOperand);
  return iOperand;
}

INDEX CSymbolTable::AddTemporary(CDataType* pdtType) {
  const INDEX iOperand = AddOperand(SOK_TEMPORARY, vm_slStackPointer, pdtType);
  // The anonymous binding gives the temporary a place in declaration order, so scopes cut it back
  // like a named local without touching any name's chain.
  Bind(-1, iOperand);
  vm_slStackPointer += pdtType != nullptr ? pdtType->GetSize() : 0;
  CScriptModule* pmod = sccGetCurrentModule();
  // Types the module defines itself are not marked, and nothing is marked when the current code
  // object is not a CScriptModule.
  if (pdtType != nullptr && pmod != nullptr && !sccIsModuleDefined(pdtType)) {
    const INDEX iKind = pdtType->GetKind();
    if (iKind == DTT_SIMPLE || iKind == DTT_VALUEFIELD || iKind == DTT_STRUCT || iKind == DTT_TYPEDEF) {
      pmod->MarkUsedType(pdtType);
      CDataType* pdtUnder = sccGetUnderlyingType(pdtType);
      if (pdtUnder != nullptr) pmod->MarkUsedType(pdtUnder);
    }
  }
  return iOperand;
}

// The meaning of the new operand's value depends on the kind: a byte offset into scm_aubConstants
// for integers and floats, a list index for strings and identifiers. Closing a scope drops the
// operand, but the pooled value stays in the module.
INDEX CSymbolTable::AddConstant(INDEX iKind, const void* pvValue) {
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr || pvValue == nullptr) {
    corLogGuardBreach();
    return -1;
  }
  switch (iKind) {
    case SCK_SLONG:
    case SCK_FLOAT: {
      // The offset is taken before the push, so it names the first of the four new bytes: with 8
      // bytes pooled, this constant lies at 8 and the next one at 12.
      const SLONG slOffset = pcode->scm_aubConstants.Count();
      UBYTE* pub = pcode->scm_aubConstants.Push(4);
      std::memcpy(pub, pvValue, 4);
      return AddOperand(SOK_CONSTANT, slOffset, iKind == SCK_SLONG ? md_pdtSLONG : md_pdtFLOAT);
    }
    case SCK_STRING: {
      const SLONG slIndex = pcode->scm_astrStrings.Count();
      pcode->scm_astrStrings.Push() = static_cast<const char*>(pvValue);
      return AddOperand(SOK_STRING, slIndex, md_pdtCString);
    }
    case SCK_IDENT: {
      const SLONG slIndex = pcode->scm_aidIdentifiers.Count();
      pcode->scm_aidIdentifiers.Push() = *static_cast<const IDENT*>(pvValue);
      return AddOperand(SOK_IDENT, slIndex, md_pdtIDENT);
    }
    default:
      conErrorF("Unsupported constant type in expression!\n");
      return -1;
  }
}

INDEX CSymbolTable::AddTokenConstant(const CToken* ptok) {
  if (ptok != nullptr) {
    if (ptok->tk_iKind == TOKEN_INTEGER) {
      // AddConstant copies four raw bytes from the address it is given, so the token's value is
      // first brought into an SLONG.
      const SLONG slValue = SLONG(ptok->tk_slValue);
      return AddConstant(SCK_SLONG, &slValue);
    }
    if (ptok->tk_iKind == TOKEN_FLOAT) return AddConstant(SCK_FLOAT, &ptok->tk_fValue);
    if (ptok->tk_iKind == TOKEN_STRING) return AddConstant(SCK_STRING, ptok->tk_strText.c_str());
  }
  conErrorF("Unsupported constant type in expression!\n");
  return -1;
}

INDEX CSymbolTable::FindSymbol(const char* strName) {
  if (strName == nullptr || strName[0] == 0) return -1;
  const INDEX iName = FindName(strConvertStringToID(strName));
  return iName >= 0 ? st_asnNames[iName].sn_iBinding : -1;
}

INDEX CSymbolTable::FindSymbolOperand(const char* strName) {
  const INDEX iBinding = FindSymbol(strName);
  return iBinding >= 0 ? st_asbBindings[iBinding].sb_iOperand : -1;
}

void CSymbolTable::PushScope() {
  SymbolScope& ss = st_assScopes.Push();
  ss.ss_ctBindings = st_asbBindings.Count();
  ss.ss_ctOperands = st_asoOperands.Count();
}

void CSymbolTable::PopScope() {
  if (st_assScopes.Count() == 0) {
    corLogGuardBreach();
    return;
  }
  // Copied by value, because the entry leaves the list on the next line while its counts are still
  // needed. vm_slStackPointer is not lowered here, so closing a scope does not give its frame
  // slots back.
  const SymbolScope ss = st_assScopes[st_assScopes.Count() - 1];
  st_assScopes.Pop();
  RestoreMark(Mark{ss.ss_ctBindings, ss.ss_ctOperands});
}

// A depth of -1 closes every scope and is the lowest valid argument, since PopScope cannot lower
// the depth further.
void CSymbolTable::PopScopesTo(INDEX iDepth) {
  while (GetScopeDepth() > iDepth) PopScope();
}

void CSymbolTable::RestoreMark(const Mark& mk) {
  // Bindings are undone newest first, so each name ends at the binding it had at the mark. With x
  // bound at 4, 7 and 9 and a mark of 6, dropping 9 restores 7 and dropping 7 restores 4.
  while (st_asbBindings.Count() > mk.m_ctBindings) {
    const SymbolBinding& sb = st_asbBindings[st_asbBindings.Count() - 1];
    if (sb.sb_iName >= 0) st_asnNames[sb.sb_iName].sn_iBinding = sb.sb_iShadowed;
    st_asbBindings.Pop();
  }
  // PopUntil is given the index of the last operand to keep, hence the minus one: a mark of 12
  // operands keeps indices 0 to 11.
  if (st_asoOperands.Count() > mk.m_ctOperands) st_asoOperands.PopUntil(mk.m_ctOperands - 1);
}

void CSymbolTable::UnbindFrameSlotsSince(const Mark& mk) {
  for (INDEX iBinding = st_asbBindings.Count() - 1; iBinding >= mk.m_ctBindings; iBinding--) {
    SymbolBinding& sb = st_asbBindings[iBinding];
    if (sb.sb_iName < 0 || sb.sb_iOperand < 0 || sb.sb_iOperand >= st_asoOperands.Count()) continue;
    const SLONG slKind = st_asoOperands[sb.sb_iOperand].cod_slKind;
    // Other kinds, such as constants and members of this, do not lie in the frame and stay
    // reachable by name.
    if (slKind != SOK_POINTER_LOCAL && slKind != SOK_LOCAL && slKind != SOK_TEMPORARY &&
        slKind != SOK_REFERENCE_LOCAL) {
      continue;
    }
    // Out of its name's chain, which may hold later bindings of the name in front of it.
    INDEX* piLink = &st_asnNames[sb.sb_iName].sn_iBinding;
    while (*piLink >= 0 && *piLink != iBinding) piLink = &st_asbBindings[*piLink].sb_iShadowed;
    // Bridges the gap in the chain: if x runs 9, 8, 5 and binding 8 is removed, entry 9 now
    // shadows 5. Had 8 been the innermost, x itself would point to 5.
    if (*piLink == iBinding) *piLink = sb.sb_iShadowed;
    // Made anonymous so that a later RestoreMark pops the entry without resetting the name to a
    // binding it no longer hides.
    sb.sb_iName = -1;
    sb.sb_iShadowed = -1;
  }
}

INDEX CSymbolTable::GetScopeBindingsStart(INDEX iDepth) const {
  if (iDepth < 0 || iDepth >= st_assScopes.Count()) return 0;
  return st_assScopes[iDepth].ss_ctBindings;
}

BOOL CSymbolTable::IsDeclaredInScope(const char* strName) {
  const INDEX iBinding = FindSymbol(strName);
  if (iBinding < 0) return FALSE;
  if (st_assScopes.Count() == 0) return TRUE;
  // Bindings made since the scope opened have indices from its starting count upwards: with a
  // count of 20, binding 20 is in the scope, while 19 is an outer one that a new declaration may
  // shadow.
  return iBinding >= st_assScopes[st_assScopes.Count() - 1].ss_ctBindings;
}

// ---- The forms on the running compiler's table ----

static CSymbolTable& Symbols() { return scc_pscCompiler->sc_symSymbols; }

// The forms below reach the table through scc_pscCompiler without a null check, so a compiler must
// be running when they are called.
void sccDeclareName(const char* strName) { Symbols().DeclareName(strName); }
INDEX sccDeclareLocal(const char* strName, SLONG slKind, CDataType* pdtType) {
  return Symbols().DeclareLocal(strName, slKind, pdtType);
}
INDEX sccDeclareThisMember(const char* strName, CDataType* pdtType, SLONG slOffset) {
  return Symbols().DeclareThisMember(strName, pdtType, slOffset);
}
INDEX sccDeclareNamedConstant(const char* strName, SLONG slValue) {
  return Symbols().DeclareNamedConstant(strName, slValue);
}
INDEX sccAddTemporary(CDataType* pdtType) { return Symbols().AddTemporary(pdtType); }
INDEX sccAddConstant(INDEX iKind, const void* pvValue) { return Symbols().AddConstant(iKind, pvValue); }
SccOperand& sccGetOperand(INDEX iOperand) { return Symbols().GetOperand(iOperand); }
// For a pooled constant this is its offset or index in the module, not the constant's own value.
SLONG sccGetOperandValue(INDEX iOperand) { return Symbols().GetOperand(iOperand).cod_slValue; }
SymbolBinding& sccGetSymbolEntry(INDEX iBinding) { return Symbols().GetBinding(iBinding); }
INDEX sccFindSymbol(const char* strName) { return Symbols().FindSymbol(strName); }
INDEX sccFindSymbolOperand(const char* strName) {
  const INDEX iOperand = Symbols().FindSymbolOperand(strName);
  // An external name whose link the code lost (its module went away) names nothing any more;
  // its operand's type went with the module.
  if (iOperand >= 0 && Symbols().GetOperand(iOperand).cod_slKind == SOK_EXTERN) {
    const CScriptCode* pcode = cdc_pmodCurrentModule;
    const SLONG slLink = Symbols().GetOperand(iOperand).cod_slValue;
    if (pcode == nullptr || slLink < 0 || slLink >= pcode->scm_amleInstanceLinks.Count() ||
        pcode->scm_amleInstanceLinks[slLink].mle_pTarget == nullptr) {
      // Callers then see the name as unknown; sccCompileGotoState, for one, reports an unknown
      // identifier.
      return -1;
    }
    // The code names the instance through its link: the module's binary must list it, or the
    // link reads back empty when the module is loaded instead of compiled.
    CScriptModule* pmod = sccGetCurrentModule();
    if (pmod != nullptr) pmod->MarkUsedInstance(pcode->scm_amleInstanceLinks[slLink].GetInstance());
  }
  return iOperand;
}
void sccPushScope() { Symbols().PushScope(); }
void sccPopScope() { Symbols().PopScope(); }
INDEX sccGetScopeDepth() { return Symbols().GetScopeDepth(); }

// Passing the parameter's address is enough, as AddConstant copies the value before it returns.
// Each call adds another four bytes to the pool, even for a repeated value.
INDEX sccMakeSLONGConstant(SLONG slValue) { return sccAddConstant(SCK_SLONG, &slValue); }

}  // namespace DrovaneEngine
