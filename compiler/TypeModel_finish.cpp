// Finishing the types of the module being compiled: resolving the names that declarations left
// open, circular-nesting detection, class layout, adapters, state function tables and the name
// clash checks of classes.
#include <cstring>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Reset.h"
#include "compiler/CompileState.h"
#include "compiler/Declarations.h"
#include "compiler/TypeModel.h"
#include "compiler/TypeModel_local.h"
#include "world/machine/ScriptModule.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

namespace {

// The names of the types being finished, bottom first. It exists only to find circular
// nesting: a type met again while it is being finished holds itself.
CStaticStackArray<IDENT> _aidResolutionStack;

void ResetTypeModel() { _aidResolutionStack.Clear(); }
CResetHook _rhTypeModel(&ResetTypeModel);

// Flags of types the compiler does not finish: native adapters and scripted classes, compiler
// scratch, and types whose finishing has started.
constexpr ULONG DTF_NOT_TO_FINISH = DTF_ADAPTER | DTF_SCRIPTED | DTF_COMPILERSCRATCH | DTF_FINISHING;

// Layouts and arrays must stay within what an SLONG offset can address.
constexpr SQUAD MAX_TYPE_SIZE = 0x7FFFFFFF;

// Resolves a stored id in place (the accessors hand out copies).
template <class GET, class SET>
CDataType* ResolveInPlace(GET get, SET set) {
  CTypeID ti = get();
  CDataType* pdt = sccResolveTypeID(ti);
  set(ti);
  return pdt;
}

void ResolveTarget(CDataType_Targeted* pdt) {
  ResolveInPlace([&] { return pdt->GetTargetID(); }, [&](const CTypeID& ti) { pdt->SetTarget(ti); });
}

CDataType* ResolveElement(CDataType_Container* pdt) {
  return ResolveInPlace([&] { return pdt->GetElementID(); },
                        [&](const CTypeID& ti) { pdt->SetElementType(ti); });
}

void ResolveArguments(CDataType_Function* pdtf) {
  for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) sccResolveTypeID(pdtf->GetArgument(i).dtfa_tiType);
}

void ResolveOwner(CDataType_Function* pdtf) {
  if (pdtf->GetOwnerID().IsEmpty()) return;
  ResolveInPlace([&] { return pdtf->GetOwnerID(); }, [&](const CTypeID& ti) { pdtf->SetOwner(ti); });
}

void FinishArray(CDataType_Array* pdta) {
  CDataType* pdtElement = ResolveElement(pdta);
  sccFinishType(pdtElement);
  SQUAD sqSize = pdtElement->GetSize();
  for (INDEX i = 0; i < pdta->GetDimensionsCount(); i++) {
    sqSize *= pdta->GetDimension(i);
    if (sqSize < 0 || sqSize > MAX_TYPE_SIZE) sccReportError("invalid array dimension.");
  }
  pdta->SetSize(SLONG(sqSize));
}

// The full name of a state function's instance: class, state and function joined by "::".
CString StateFunctionName(CDataType_ScriptState* pdtState, const CDataType* pdtFunction) {
  CDataType* pdtOwner = sccResolveQuiet(pdtState->GetOwnerID());
  const char* strClass = pdtOwner != nullptr ? pdtOwner->GetNameText() : pdtState->GetOwnerID().GetName();
  return CString(strClass) + "::" + pdtState->GetNameText() + "::" + pdtFunction->GetNameText();
}

CDataInstance* FindStateFunctionInstance(CDataType_ScriptState* pdtState, const CDataType* pdtFunction) {
  const CString strName = StateFunctionName(pdtState, pdtFunction);
  CDataInstance* pdi = sccFindDataInstanceByIdent(strConvertStringToID(strName.c_str()));
  if (pdi == nullptr) sccReportError("function not defined : %1", strArg(strName.c_str(), "q"));
  return pdi;
}

void FinishState(CDataType_ScriptState* pdtState) {
  ResolveInPlace([&] { return pdtState->GetOwnerID(); }, [&](const CTypeID& ti) { pdtState->SetOwner(ti); });
  if (!pdtState->GetBaseID().IsEmpty()) {
    CDataType* pdtBase = ResolveInPlace([&] { return pdtState->GetBaseID(); },
                                        [&](const CTypeID& ti) { pdtState->SetBase(ti); });
    // The table is built from the base state's, so that one must be complete first. A state of
    // a base class is (its class was finished first); one of the same class may come later in
    // the class. A state of another class is not finished here: its class's own tables are
    // not built yet, and the class finishing corrects such a base (sccFinishClassType).
    if (pdtBase->GetKind() == DTT_SCRIPTSTATE) {
      CDataType_ScriptState* pdtBaseState = static_cast<CDataType_ScriptState*>(pdtBase);
      if (sccResolveQuiet(pdtBaseState->GetOwnerID()) == sccResolveQuiet(pdtState->GetOwnerID())) {
        sccFinishType(pdtBase);
      }
    }
  }
  for (INDEX i = 0; i < pdtState->dtss_cdtFunctions.Count(); i++) {
    CDataType* pdtFunction = pdtState->dtss_cdtFunctions[i];
    if (pdtFunction == nullptr) continue;
    CDataInstance* pdi = FindStateFunctionInstance(pdtState, pdtFunction);
    CDataType* pdtInstanceType = pdi->GetType();
    if (pdtInstanceType == nullptr || pdtInstanceType->GetKind() != DTT_FUNCTION) continue;
    pdtState->dtss_cdtFunctions[i] = pdtInstanceType;
    static_cast<CDataType_Function*>(pdtInstanceType)->SetOwner(CTypeID(pdtState));
  }
  sccBuildStateFunctionTable(pdtState);
}

// The entry at position i of the function table that pdtTable (a class or a state) holds, where
// a state's null entry stands for the entry of what it inherits.
CDataInstance* EffectiveFunctionEntry(CDataType* pdtTable, INDEX i) {
  for (INDEX iDepth = 0; iDepth < MD_MAX_TYPE_CHAIN && pdtTable != nullptr; iDepth++) {
    if (pdtTable->GetKind() == DTT_STRUCT) {
      const CDynamicContainer<CDataInstance>& cdi =
          static_cast<CDataType_Struct*>(pdtTable)->dts_cdiVirtualFunctions;
      return i < cdi.Count() ? cdi[i] : nullptr;
    }
    if (pdtTable->GetKind() != DTT_SCRIPTSTATE) return nullptr;
    CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(pdtTable);
    if (i < pdtState->dtss_cdiVirtualFunctions.Count() && pdtState->dtss_cdiVirtualFunctions[i] != nullptr) {
      return pdtState->dtss_cdiVirtualFunctions[i];
    }
    CDataType* pdtBase = sccSkipTypedefs(sccResolveQuiet(pdtState->GetBaseID()));
    if (pdtState->GetBaseID().IsEmpty() || pdtBase == nullptr || pdtBase->GetKind() != DTT_SCRIPTSTATE) {
      pdtBase = sccAsClass(sccResolveQuiet(pdtState->GetOwnerID()));
    }
    pdtTable = pdtBase;
  }
  return nullptr;
}

// The class or state whose function table a state's table extends, and that table's length.
CDataType* InheritedTableOwner(CDataType_ScriptState* pdtState, INDEX& ctInherited) {
  ctInherited = 0;
  CDataType* pdtBase = sccSkipTypedefs(sccResolveQuiet(pdtState->GetBaseID()));
  if (!pdtState->GetBaseID().IsEmpty() && pdtBase != nullptr && pdtBase->GetKind() == DTT_SCRIPTSTATE) {
    ctInherited = static_cast<CDataType_ScriptState*>(pdtBase)->dtss_cdiVirtualFunctions.Count();
    return pdtBase;
  }
  CDataType_Struct* pdtOwner = sccAsClass(sccResolveQuiet(pdtState->GetOwnerID()));
  if (pdtOwner != nullptr) ctInherited = pdtOwner->dts_cdiVirtualFunctions.Count();
  return pdtOwner;
}

BOOL SameName(const CString& str1, const char* str2) { return std::strcmp(str1.c_str(), str2) == 0; }

}  // namespace

void sccClearResolutionStack() { _aidResolutionStack.PopAll(); }

CDataType* sccResolveTypeID(CTypeID& ti) {
  CDataType* pdt = ti.Resolve();
  if (pdt != nullptr) return pdt;
  pdt = ti.IsByName() ? sccFindDataType(ti.GetName()) : nullptr;
  if (pdt == nullptr) sccReportError("unable to resolve data type : %1.", strArg(ti.GetName(), "q"));
  // Only the module knows it; the description object keeps it found from now on.
  ti = CTypeID(pdt);
  return pdt;
}

void sccFinishType(CDataType* pdt) {
  if (pdt == nullptr) return;
  const IDENT idName = pdt->GetName();
  if (idName.IsValid()) {
    for (INDEX i = 0; i < _aidResolutionStack.Count(); i++) {
      if (_aidResolutionStack[i] != idName) continue;
      CString strMessage = "circular type nesting :";
      for (INDEX j = 0; j < _aidResolutionStack.Count(); j++) {
        strMessage += strPrintF("%1 -> ", strArg(strConvertIDToString(_aidResolutionStack[j]), "q"));
      }
      strMessage += strPrintF("%1.", strArg(pdt->GetNameText(), "q"));
      sccClearResolutionStack();
      sccRaiseError(strMessage.c_str());
    }
  }
  if ((pdt->GetFlags() & DTF_NOT_TO_FINISH) != 0) return;
  pdt->SetFlags(pdt->GetFlags() | DTF_FINISHING);
  if (_aidResolutionStack.GetAllocatedCount() == 0) _aidResolutionStack.SetAllocationStep(16);
  if (idName.IsValid()) _aidResolutionStack.Push() = idName;

  try {
    switch (pdt->GetKind()) {
      case DTT_POINTER:
      case DTT_REFERENCE:
      case DTT_SMARTPOINTER:
      case DTT_HANDLE:
      case DTT_TYPEDEF:
        // Only the name is resolved: a class may hold pointers, handles and smart pointers to
        // classes that hold it.
        ResolveTarget(static_cast<CDataType_Targeted*>(pdt));
        break;
      case DTT_CSTATICARRAY:
      case DTT_CSTATICSTACKARRAY:
      case DTT_CDYNAMICCONTAINER:
        ResolveElement(static_cast<CDataType_Container*>(pdt));
        break;
      case DTT_ARRAY:
        FinishArray(static_cast<CDataType_Array*>(pdt));
        break;
      case DTT_STRUCT:
        if (sccIsModuleDefined(pdt)) sccFinishClassType(static_cast<CDataType_Struct*>(pdt));
        break;
      case DTT_FUNCTION: {
        CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdt);
        ResolveOwner(pdtf);
        if (!pdtf->GetResultID().IsEmpty()) {
          ResolveInPlace([&] { return pdtf->GetResultID(); },
                         [&](const CTypeID& ti) { pdtf->SetResult(ti); });
        }
        ResolveArguments(pdtf);
        break;
      }
      case DTT_VOID:
        if (pdt != md_pdtVoid) sccReportError("Second instance of void type found.");
        break;
      case DTT_SCRIPTSTATE:
        FinishState(static_cast<CDataType_ScriptState*>(pdt));
        break;
      case DTT_SCRIPTLATENT: {
        CDataType_ScriptLatent* pdtsl = static_cast<CDataType_ScriptLatent*>(pdt);
        ResolveOwner(pdtsl);
        ResolveArguments(pdtsl);
        break;
      }
      default:  // simple types and enumerations need nothing
        break;
    }
  } catch (...) {
    // A failed finish leaves nothing on the stack that a later one would take for nesting.
    sccClearResolutionStack();
    throw;
  }
  if (idName.IsValid() && _aidResolutionStack.Count() > 0) _aidResolutionStack.Pop();
}

void sccFinishModuleTypes() {
  sccClearResolutionStack();
  CScriptModule* pmod = sccGetCurrentModule();
  if (pmod == nullptr) return;
  for (INDEX i = 0; i < pmod->scm_apdtTypes.Count(); i++) {
    CDataType* pdt = pmod->scm_apdtTypes[i];
    if (pdt != nullptr && pdt->GetKind() == DTT_STRUCT) sccFinishType(pdt);
  }
  for (INDEX i = 0; i < pmod->scm_apdtTypes.Count(); i++) {
    CDataType* pdt = pmod->scm_apdtTypes[i];
    if (pdt != nullptr && (pdt->GetFlags() & DTF_FINISHING) == 0) sccFinishType(pdt);
  }
}

void sccFinishClassType(CDataType_Struct* pdtClass) {
  if (pdtClass == nullptr) return;
  // 1. Finishes the base first: its layout and tables are what this class extends.
  if (!pdtClass->GetBaseID().IsEmpty()) {
    CDataType* pdtBase = ResolveInPlace([&] { return pdtClass->GetBaseID(); },
                                        [&](const CTypeID& ti) { pdtClass->SetBase(ti); });
    sccFinishType(pdtBase);
  }
  // 2. Finishes the function and latent types.
  for (INDEX i = 0; i < pdtClass->dts_cdtFunctions.Count(); i++) sccFinishType(pdtClass->dts_cdtFunctions[i]);
  for (INDEX i = 0; i < pdtClass->dts_cdtLatents.Count(); i++) sccFinishType(pdtClass->dts_cdtLatents[i]);
  // 3. Builds the function table, checking every override.
  sccBuildFunctionTable(pdtClass);
  // 4. Finishes the states (each builds its state function table), then builds the latent and
  // state tables.
  for (INDEX i = 0; i < pdtClass->dts_cdtStates.Count(); i++) sccFinishType(pdtClass->dts_cdtStates[i]);
  sccBuildLatentTable(pdtClass);
  sccBuildStateTable(pdtClass);
  // 5. Reports names that clash within the class.
  sccCheckClassNameClashes(pdtClass);
  // 6. Makes the class the owner of its states; a named base state is the class's state of that
  // name.
  for (INDEX i = 0; i < pdtClass->dts_cdtStates.Count(); i++) {
    CDataType* pdt = pdtClass->dts_cdtStates[i];
    if (pdt == nullptr || pdt->GetKind() != DTT_SCRIPTSTATE) continue;
    CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(pdt);
    pdtState->SetOwner(sccTypeIDOf(pdtClass));
    if (pdtState->GetBaseID().IsEmpty()) continue;
    const INDEX iState = sccFindStateIndex(pdtClass, pdtState->GetBaseID().GetName());
    if (iState < 0 || pdtClass->dts_cdiVirtualStates[iState] == nullptr) continue;
    CDataType* pdtBaseState = pdtClass->dts_cdiVirtualStates[iState]->GetType();
    if (pdtBaseState == nullptr || pdtBaseState == sccResolveQuiet(pdtState->GetBaseID())) continue;
    // A base found by name elsewhere (a state of another class) gave the wrong inherited
    // table; the state's table is built again from the class's own state of that name.
    pdtState->SetBase(CTypeID(pdtBaseState));
    if (pdtBaseState != pdtState) sccBuildStateFunctionTable(pdtState);
  }
  // 7. Extends a scripted native base through its adapter.
  CDataType* pdtBase = sccResolveQuiet(pdtClass->GetBaseID());
  if (pdtBase != nullptr && (pdtBase->GetFlags() & DTF_SCRIPTED) != 0) {
    const CString strAdapter = CString(pdtBase->GetNameText()) + "Adapter";
    CDataType* pdtAdapter = sccFindDataType(strAdapter.c_str());
    if (pdtAdapter == nullptr)
      sccReportError("missing adapter class for class %1.", strArg(pdtBase->GetNameText(), "q"));
    pdtClass->SetBase(sccTypeIDOf(pdtAdapter));
    pdtBase = pdtAdapter;
  }
  // 8. Makes the glue table and starts the running size at the base's size.
  pdtClass->SetFunctions(sccMakeClassTypeFunctions(pdtClass->GetBaseID()));
  SQUAD sqSize = pdtBase != nullptr ? pdtBase->GetSize() : 0;
  // 9. Lays out the members in declaration order, packed, except that a member holding a pointer
  // (a string, a pointer, a container) starts at a multiple of the pointer's alignment: native
  // code and the leak checker find such members only there. The hidden members of a root class
  // take one pointer-wide slot each, whatever their declared type.
  const BOOL bRoot = pdtClass->GetBaseID().IsEmpty();
  BOOL bHoldsPointers = pdtBase != nullptr && vmHoldsPointers(pdtBase);
  for (INDEX i = 0; i < pdtClass->GetMembersCount(); i++) {
    CDataType_StructMember* pdtsm = pdtClass->GetMember(i);
    CDataType* pdtMember = sccResolveTypeID(pdtsm->dtsm_tiType);
    sccFinishType(pdtMember);
    if (vmHoldsPointers(pdtMember)) {
      sqSize = (sqSize + VM_POINTER_ALIGNMENT - 1) / VM_POINTER_ALIGNMENT * VM_POINTER_ALIGNMENT;
      bHoldsPointers = TRUE;
    }
    pdtsm->dtsm_slOffset = SLONG(sqSize);
    SLONG slMemberSize = pdtMember->GetSize();
    if (bRoot && std::strcmp(pdtsm->GetName(), "ena_ulDataType") == 0) {
      slMemberSize = VM_DATA_TYPE_MEMBER_SIZE;
    } else if (bRoot && std::strcmp(pdtsm->GetName(), "ena_iCurrentState") == 0) {
      slMemberSize = md_pdtVoidPointer->GetSize();
    }
    sqSize += slMemberSize;
    if (sqSize > MAX_TYPE_SIZE)
      sccReportError("class %1 is too large.", strArg(pdtClass->GetNameText(), "q"));
  }
  // 10. Sets the class's size to what its base and members add up to; a class holding pointers
  // is a whole number of pointer alignments, so that its objects in an array stay aligned too.
  if (bHoldsPointers) {
    sqSize = (sqSize + VM_POINTER_ALIGNMENT - 1) / VM_POINTER_ALIGNMENT * VM_POINTER_ALIGNMENT;
    if (sqSize > MAX_TYPE_SIZE)
      sccReportError("class %1 is too large.", strArg(pdtClass->GetNameText(), "q"));
  }
  pdtClass->SetSize(SLONG(sqSize));
}

void sccBuildStateFunctionTable(CDataType_ScriptState* pdtState) {
  if (pdtState == nullptr) return;
  INDEX ctInherited = 0;
  CDataType* pdtInherited = InheritedTableOwner(pdtState, ctInherited);
  // Entry i of the new table overrides inherited entry i; null where nothing overrides it.
  CStaticStackArray<CDataInstance*> apdiTable;
  for (INDEX i = 0; i < ctInherited; i++) apdiTable.Push() = nullptr;
  CStaticStackArray<CDataInstance*> apdiNew;
  for (INDEX iFunction = 0; iFunction < pdtState->dtss_cdtFunctions.Count(); iFunction++) {
    CDataType* pdtFunction = pdtState->dtss_cdtFunctions[iFunction];
    if (pdtFunction == nullptr) continue;
    CDataInstance* pdi = FindStateFunctionInstance(pdtState, pdtFunction);
    INDEX iOverridden = -1;
    for (INDEX i = 0; i < ctInherited && iOverridden < 0; i++) {
      CDataInstance* pdiInherited = EffectiveFunctionEntry(pdtInherited, i);
      if (pdiInherited != nullptr &&
          SameName(sccGetTableEntryName(pdiInherited), pdtFunction->GetNameText())) {
        sccCheckFunctionOverride(pdtFunction, pdiInherited->GetType());
        iOverridden = i;
      }
    }
    if (iOverridden >= 0) {
      apdiTable[iOverridden] = pdi;
    } else {
      apdiNew.Push() = pdi;
    }
  }
  pdtState->dtss_cdiVirtualFunctions.Clear();
  for (INDEX i = 0; i < apdiTable.Count(); i++) pdtState->dtss_cdiVirtualFunctions.Add(apdiTable[i]);
  for (INDEX i = 0; i < apdiNew.Count(); i++) pdtState->dtss_cdiVirtualFunctions.Add(apdiNew[i]);
}

void sccCheckClassNameClashes(CDataType_Struct* pdtClass) {
  if (pdtClass == nullptr) return;
  const char* strClass = pdtClass->GetNameText();
  // Members among themselves, then against the whole base chain.
  for (INDEX i = 0; i < pdtClass->GetMembersCount(); i++) {
    const char* strMember = pdtClass->GetMember(i)->GetName();
    for (INDEX j = 0; j < i; j++) {
      if (std::strcmp(pdtClass->GetMember(j)->GetName(), strMember) == 0) {
        sccReportError("two member variables of class %1 share the same name: %2", strArg(strClass, "q"),
                       strArg(strMember, "q"));
      }
    }
  }
  CDataType_Struct* pdtBase = sccAsClass(sccResolveQuiet(pdtClass->GetBaseID()));
  if (pdtBase != nullptr) {
    for (INDEX i = 0; i < pdtClass->GetMembersCount(); i++) {
      const char* strMember = pdtClass->GetMember(i)->GetName();
      if (sccFindMember(pdtBase, strMember) != nullptr) {
        sccReportError(
            "member variable %1 of class %2 share the same name with a member of it's base class %3.",
            strArg(strMember, "q"), strArg(strClass, "q"), strArg(pdtBase->GetNameText(), "q"));
      }
    }
  }
  // Declared functions among themselves and against the states.
  const CDynamicContainer<CDataType>& cdtFunctions = pdtClass->dts_cdtFunctions;
  for (INDEX i = 0; i < cdtFunctions.Count(); i++) {
    if (cdtFunctions[i] == nullptr) continue;
    const char* strFunction = cdtFunctions[i]->GetNameText();
    for (INDEX j = 0; j < i; j++) {
      if (cdtFunctions[j] != nullptr && std::strcmp(cdtFunctions[j]->GetNameText(), strFunction) == 0) {
        sccReportError("two member functions of class %1 share the same name: %2", strArg(strClass, "q"),
                       strArg(strFunction, "q"));
      }
    }
  }
  const CDynamicContainer<CDataInstance>& cdiStates = pdtClass->dts_cdiVirtualStates;
  for (INDEX i = 0; i < cdtFunctions.Count(); i++) {
    if (cdtFunctions[i] == nullptr) continue;
    const char* strFunction = cdtFunctions[i]->GetNameText();
    const INDEX iState = sccFindStateIndex(pdtClass, strFunction);
    if (iState >= 0) {
      sccReportError("member function %1 of class %2 shares the same name with the state: %3",
                     strArg(strFunction, "q"), strArg(strClass, "q"),
                     strArg(sccGetTableEntryName(cdiStates[iState]).c_str(), "q"));
    }
  }
  // States among themselves and against the function table.
  for (INDEX i = 0; i < cdiStates.Count(); i++) {
    if (cdiStates[i] == nullptr) continue;
    const CString strState = sccGetTableEntryName(cdiStates[i]);
    for (INDEX j = 0; j < i; j++) {
      if (cdiStates[j] != nullptr && sccGetTableEntryName(cdiStates[j]) == strState) {
        sccReportError("two states of class %1 share the same name: %2", strArg(strClass, "q"),
                       strArg(strState.c_str(), "q"));
      }
    }
  }
  for (INDEX i = 0; i < cdiStates.Count(); i++) {
    if (cdiStates[i] == nullptr) continue;
    const CString strState = sccGetTableEntryName(cdiStates[i]);
    const INDEX iFunction = sccFindFunctionIndex(strState.c_str(), pdtClass);
    if (iFunction >= 0) {
      sccReportError("state %1 of class %2 shares the same name with member function: %3",
                     strArg(strState.c_str(), "q"), strArg(strClass, "q"),
                     strArg(sccGetTableEntryName(pdtClass->dts_cdiVirtualFunctions[iFunction]).c_str(), "q"));
    }
  }
}

}  // namespace DrovaneEngine
