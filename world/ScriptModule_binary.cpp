// CScriptModule's compiled file ".scb": collection of the used tables, writing, and a reader that
// checks every count, index and size of the file and withdraws everything it made on failure.
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "world/ScriptModule.h"

namespace DrovaneEngine {

namespace {

// A null string and an empty one both become a zero length with no bytes, so the file does not
// tell them apart. "abc" becomes the length 3 and three bytes, with no terminator.
void WriteString_t(CStream& strm, const char* str) {
  const size_t ct = str == nullptr ? 0 : strlen(str);
  const UWORD uw = UWORD(ct & 0xFFFF);  // the low 16 bits of the length, then that many bytes
  strm.Write_t(uw);
  if (uw > 0) {
    strm.Write_t(str, SLONG(uw));
  }
}

void WriteSL_t(CStream& strm, SLONG sl) { strm.Write_t(sl); }
void WriteUL_t(CStream& strm, ULONG ul) { strm.Write_t(ul); }

// This flag splits the used types in two: a script type is written in full, an outside type just
// by name, used index and CRC.
BOOL IsScriptType(const CDataType* pdt) { return (pdt->GetFlags() & DTF_SCRIPTDEFINED) != 0; }

// Kinds whose description holds one inner type in the tail.
BOOL HasInnerType(INDEX iKind) {
  switch (iKind) {
    case DTT_POINTER: case DTT_REFERENCE: case DTT_ARRAY: case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY: case DTT_CDYNAMICCONTAINER: case DTT_SMARTPOINTER:
    case DTT_HANDLE: case DTT_TYPEDEF:
      return TRUE;
    default:
      return FALSE;
  }
}
// Call it for a kind that HasInnerType accepts. The casts are static, so a type of another kind
// would be read as the wrong class.
const CTypeID& InnerID(CDataType* pdt) {
  if (pdt->GetKind() == DTT_ARRAY || pdt->GetKind() == DTT_CSTATICARRAY ||
      pdt->GetKind() == DTT_CSTATICSTACKARRAY || pdt->GetKind() == DTT_CDYNAMICCONTAINER) {
    return static_cast<CDataType_Container*>(pdt)->GetElementID();
  }
  return static_cast<CDataType_Targeted*>(pdt)->GetTargetID();
}
// The default serves DTT_TYPEDEF, the one kind of HasInnerType with no case here. A kind added to
// HasInnerType needs its own case, or it would be written under the typedef's chunk name.
const char* InnerChunk(INDEX iKind) {
  switch (iKind) {
    case DTT_POINTER: return "PNTR";
    case DTT_REFERENCE: return "REFE";
    case DTT_ARRAY: return "ARRY";
    case DTT_CSTATICARRAY: return "SARR";
    case DTT_CSTATICSTACKARRAY: return "STAR";
    case DTT_CDYNAMICCONTAINER: return "DCTR";
    case DTT_SMARTPOINTER: return "SPTR";
    case DTT_HANDLE: return "HNDL";
    default: return "TDEF";
  }
}

}  // namespace

// ---- collection

INDEX CScriptModule::AddUsedType(CDataType* pdt) {
  // The used index is the type's position in the table, and a negative one means not collected.
  // Nothing here looks for duplicates: callers first test that the index is below 0, or a type
  // would get a second entry and lose its first index.
  scm_apdtUsedTypes.Push() = pdt;
  pdt->SetUsedIndex(scm_apdtUsedTypes.Count() - 1);
  return scm_apdtUsedTypes.Count() - 1;
}

// Follows the same rule as AddUsedType: the index is the position, and the caller has made sure
// that the instance has none yet.
INDEX CScriptModule::AddUsedInstance(CDataInstance* pdi) {
  scm_apdiUsedInstances.Push() = pdi;
  pdi->di_slUsedIndex = scm_apdiUsedInstances.Count() - 1;
  return scm_apdiUsedInstances.Count() - 1;
}

// Does nothing while collection is off, which is why MarkInstanceType switches it on around its
// call.
void CScriptModule::MarkUsedType(CDataType* pdt) {
  if (pdt == nullptr || !scm_bCollectTypes || pdt->GetUsedIndex() >= 0) {
    return;
  }
  AddUsedType(pdt);
  // The chain of inner types: element or target, base class, owner.
  for (INDEX iGuard = 0; iGuard < 1000; iGuard++) {
    // One next type is picked per round. For a pointer to an outside struct with an outside base,
    // none of them collected yet, an empty table gets the pointer at 0, the struct at 1 and the
    // base at 2.
    CDataType* pdtNext = nullptr;
    if (HasInnerType(pdt->GetKind())) {
      pdtNext = InnerID(pdt).Resolve();
    } else if (pdt->GetKind() == DTT_STRUCT) {
      pdtNext = static_cast<CDataType_Struct*>(pdt)->GetBase();
    } else if (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTLATENT) {
      pdtNext = static_cast<CDataType_Function*>(pdt)->GetOwner();
    }
    // A script type ends the chain without being added. Stopping at a type that already has an
    // index also ends a chain that leads back to itself.
    if (pdtNext == nullptr || IsScriptType(pdtNext) || pdtNext->GetUsedIndex() >= 0) {
      return;
    }
    AddUsedType(pdtNext);
    pdt = pdtNext;
  }
}

// The type is marked for four kinds alone. An instance of another kind, such as a function, may be
// left with an uncollected type, and Write_t then stores a text description in place of an index.
void CScriptModule::MarkUsedInstance(CDataInstance* pdi) {
  if (pdi == nullptr || !scm_bCollectTypes || pdi->di_slUsedIndex >= 0) {
    return;
  }
  AddUsedInstance(pdi);
  CDataType* pdt = pdi->GetType();
  if (pdt != nullptr && !IsScriptType(pdt) &&
      (pdt->GetKind() == DTT_SIMPLE || pdt->GetKind() == DTT_VALUEFIELD || pdt->GetKind() == DTT_STRUCT ||
       pdt->GetKind() == DTT_TYPEDEF)) {
    MarkUsedType(pdt);
  }
}

// Adds the type and what its description refers to, so that TypeIndex_t finds an index for each
// reference when the type is written. Structs, functions and states branch out by recursion, while
// a type with one inner type is followed by the loop: an array of pointers to a struct takes three
// rounds.
void CScriptModule::CollectSingleScriptType(CDataType* pdt) {
  for (INDEX iGuard = 0; iGuard < 100000; iGuard++) {
    // Reached with a null argument or when an inner type does not resolve. Callers test an
    // optional owner or base for an empty ID first, so that a legal absence is not logged as a
    // breach.
    if (pdt == nullptr) {
      corLogGuardBreach();
      return;
    }
    if (pdt->GetUsedIndex() >= 0) {
      return;
    }
    // The index must be set before the descent. A struct whose member points back to the same
    // struct then meets an index of 0 or more on the second visit and returns; without it the
    // recursion would not end.
    AddUsedType(pdt);
    const INDEX iKind = pdt->GetKind();
    // An outside type is recorded but not entered, because the file holds no description of its
    // contents.
    if (!IsScriptType(pdt) || iKind == DTT_SIMPLE || iKind == DTT_VALUEFIELD || iKind >= DTT_COUNT ||
        iKind == DTT_VOID || iKind == 14) {
      return;
    }
    if (iKind == DTT_STRUCT) {
      CollectStructType(static_cast<CDataType_Struct*>(pdt));
      return;
    }
    if (iKind == DTT_FUNCTION || iKind == DTT_SCRIPTLATENT) {
      CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdt);
      if (!pdtf->GetOwnerID().IsEmpty()) {
        CollectSingleScriptType(pdtf->GetOwner());
      }
      // A latent's chunk has no result field, so its result is not collected.
      if (iKind == DTT_FUNCTION) {
        CollectSingleScriptType(pdtf->GetResult());
      }
      for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
        CollectSingleScriptType(pdtf->GetArgument(i).GetType());
      }
      return;
    }
    if (iKind == DTT_SCRIPTSTATE) {
      // The owner and the base state are written as the two type references, so they are
      // collected with the state's function types.
      CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
      if (!pdtss->GetOwnerID().IsEmpty()) {
        CollectSingleScriptType(pdtss->GetOwner());
      }
      if (!pdtss->GetBaseID().IsEmpty()) {
        CollectSingleScriptType(pdtss->GetBase());
      }
      for (INDEX i = 0; i < pdtss->dtss_cdtFunctions.Count(); i++) {
        CollectSingleScriptType(pdtss->dtss_cdtFunctions.Pointer(i));
      }
      return;
    }
    // The inner type becomes the type of the next round, where the null and used index tests are
    // applied to it.
    pdt = InnerID(pdt).Resolve();
  }
}

// The struct already has its index from CollectSingleScriptType, so a function that names it as
// owner returns at once. The groups walked here match the type references of the CLAS chunk; a
// reference added to the writer must be collected here too, or TypeIndex_t throws.
void CScriptModule::CollectStructType(CDataType_Struct* pdts) {
  if (!pdts->GetBaseID().IsEmpty()) {
    CollectSingleScriptType(pdts->GetBase());
  }
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    CollectSingleScriptType(pdts->GetMember(i)->GetType());
  }
  for (INDEX i = 0; i < pdts->dts_cdtFunctions.Count(); i++) {
    CollectSingleScriptType(pdts->dts_cdtFunctions[i]);
  }
  for (INDEX i = 0; i < pdts->dts_cdtStates.Count(); i++) {
    CollectSingleScriptType(pdts->dts_cdtStates[i]);
  }
  for (INDEX i = 0; i < pdts->dts_cdtLatents.Count(); i++) {
    CollectSingleScriptType(pdts->dts_cdtLatents[i]);
  }
  for (INDEX i = 0; i < pdts->dts_aComponents.Count(); i++) {
    CollectSingleScriptType(pdts->dts_aComponents[i].dtsc_tiType.Resolve());
  }
}

// An outside type of a collected instance is marked like the compiler marks one, with
// collection on for the moment.
static void MarkInstanceType(CScriptModule& sm, CDataInstance* pdi) {
  // Applies the same choice of kinds as MarkUsedInstance, whose own call would do nothing here
  // once the instance has an index.
  CDataType* pdt = pdi->GetType();
  if (pdt != nullptr && !IsScriptType(pdt) &&
      (pdt->GetKind() == DTT_SIMPLE || pdt->GetKind() == DTT_VALUEFIELD || pdt->GetKind() == DTT_STRUCT ||
       pdt->GetKind() == DTT_TYPEDEF)) {
    // MarkUsedType returns at once when collection is off, so the switch is forced on and then put
    // back to its former value, which may already have been on.
    const BOOL bOld = sm.scm_bCollectTypes;
    sm.scm_bCollectTypes = TRUE;
    sm.MarkUsedType(pdt);
    sm.scm_bCollectTypes = bOld;
  }
}

// The instances that the tables of the collected script types name (class tables, a state's
// function table, a latent's parts) must have used indexes too, or they could not be written.
// An instance from outside the module is recorded by name like the ones the compiler marked.
static void CollectReferencedInstances(CScriptModule& sm) {
  // An instance named by several tables is recorded once, because the first visit gives it an
  // index. A null is a legal empty table entry and is skipped; the writer stores it as -1.
  auto collect = [&sm](CDataInstance* pdi) {
    if (pdi == nullptr || pdi->di_slUsedIndex >= 0) {
      return;
    }
    sm.AddUsedInstance(pdi);
    MarkInstanceType(sm, pdi);
  };
  // Only script types are walked; the outside types marked meanwhile are not.
  for (INDEX iType = 0; iType < sm.scm_apdtUsedTypes.Count(); iType++) {
    // The table can grow during this walk, since collecting an instance may mark its type. It is
    // therefore read by index, with the count taken again each round, and no reference into it is
    // held.
    CDataType* pdt = sm.scm_apdtUsedTypes[iType];
    if (pdt == nullptr || !IsScriptType(pdt)) {
      continue;
    }
    if (pdt->GetKind() == DTT_STRUCT) {
      CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
      for (CDynamicContainer<CDataInstance>* pcdi :
           {&pdts->dts_cdiVirtualFunctions, &pdts->dts_cdiVirtualStates, &pdts->dts_cdiVirtualLatents}) {
        for (INDEX i = 0; i < pcdi->Count(); i++) {
          collect(pcdi->Pointer(i));
        }
      }
    } else if (pdt->GetKind() == DTT_SCRIPTSTATE) {
      CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
      for (INDEX i = 0; i < pdtss->dtss_cdiVirtualFunctions.Count(); i++) {
        collect(pdtss->dtss_cdiVirtualFunctions.Pointer(i));
      }
    } else if (pdt->GetKind() == DTT_SCRIPTLATENT) {
      for (CDataInstance* pdi : static_cast<CDataType_ScriptLatent*>(pdt)->dtsl_apdiParts) {
        collect(pdi);
      }
    }
  }
}

// Only what the module itself defines is withdrawn when it is not compiled: the used tables also
// hold other modules' script types and functions, which stay registered.
void CScriptModule::CleanUpCollected() {
  // The two sets stay empty for a compiled module, because they are consulted just for
  // unregistering, which is skipped then.
  std::unordered_set<CDataType*> setOwn;
  std::unordered_set<CDataInstance*> setOwnInstances;
  if (!scm_bCompiled) {
    for (INDEX i = 0; i < scm_apdiInstances.Count(); i++) {
      setOwnInstances.insert(scm_apdiInstances[i]);
    }
    for (INDEX i = 0; i < scm_apdtTypes.Count(); i++) {
      setOwn.insert(scm_apdtTypes[i]);
    }
    for (INDEX i = 0; i < scm_apdtReadOwned.Count(); i++) {
      setOwn.insert(scm_apdtReadOwned[i]);
    }
  }
  for (INDEX i = 0; i < scm_apdtUsedTypes.Count(); i++) {
    CDataType* pdt = scm_apdtUsedTypes[i];
    if (pdt == nullptr) {
      continue;
    }
    // The index is stored in the type itself, also when the type belongs to another module. It
    // must go back to -1, or the next collection would take the type for one already in its table
    // and write a stale position.
    pdt->SetUsedIndex(-1);
    // Of the types, just value fields and structs are unregistered here, and they must be the
    // module's own and still registered.
    if (!scm_bCompiled && IsScriptType(pdt) &&
        (pdt->GetKind() == DTT_VALUEFIELD || pdt->GetKind() == DTT_STRUCT) && pdt->IsRegistered() &&
        setOwn.count(pdt) > 0) {
      mdUnregister(pdt);
    }
  }
  scm_apdtUsedTypes.Clear();
  for (INDEX i = 0; i < scm_apdiUsedInstances.Count(); i++) {
    CDataInstance* pdi = scm_apdiUsedInstances[i];
    if (pdi == nullptr) {
      continue;
    }
    pdi->di_slUsedIndex = -1;
    // An instance counts as the module's own through its owner pointer or through the module's
    // instance list; either is enough. It must also carry the script code flag.
    if (!scm_bCompiled && (pdi->di_ulFlags & DIF_SCRIPTCODE) && pdi->IsRegistered() &&
        (pdi->di_pmodOwner == static_cast<CModule*>(this) || setOwnInstances.count(pdi) > 0)) {
      mdUnregisterData(pdi);
    }
  }
  scm_apdiUsedInstances.Clear();
}

// ---- writing

INDEX CScriptModule::TypeIndex_t(const CTypeID& ti, BOOL bMayBeEmpty) {
  // Gives the number that stands for a type in the file. An empty reference gives -1 if the caller
  // allows it, and the callers' cast to ULONG turns that into a value with all bits set.
  if (bMayBeEmpty && ti.IsEmpty()) {
    return -1;
  }
  CDataType* pdt = mdMustResolve_t(ti);
  // A type that collection missed stops the write with an exception, so a false index does not get
  // into the file.
  if (pdt->GetUsedIndex() < 0) {
    throw CSimpleException(strPrintF("Data type %1 is not in the module's used types.", pdt->GetNameText()).c_str());
  }
  return pdt->GetUsedIndex();
}

// Unlike TypeIndex_t this does not throw: an instance that was not collected gives -1, just like a
// null one. CollectReferencedInstances must therefore have run before, or a filled table entry
// would be stored as empty.
INDEX CScriptModule::InstanceIndex(CDataInstance* pdi) const {
  return pdi == nullptr ? -1 : pdi->di_slUsedIndex;
}

static void WriteHints_t(CStream& strm, const CStaticStackArray<CDataType_Hint>& aHints) {
  WriteUL_t(strm, ULONG(aHints.Count()));
  for (INDEX i = 0; i < aHints.Count(); i++) {
    WriteString_t(strm, aHints[i].dth_strName);
    WriteString_t(strm, aHints[i].dth_strValue);
  }
}

// Writes a header common to all kinds, then a chunk chosen by kind; a kind without a branch, such
// as DTT_SIMPLE, ends after the header. References are positions in the used table, so they may
// point to a type that comes later in the file.
void CScriptModule::WriteSingleScriptType_t(CStream& strm, CDataType* pdt) {
  strm.WriteID_t("DTTY");
  WriteUL_t(strm, ULONG(pdt->GetUsedIndex()));
  WriteString_t(strm, pdt->GetNameText());
  WriteSL_t(strm, pdt->GetVersion());
  WriteUL_t(strm, ULONG(pdt->GetKind()));
  WriteUL_t(strm, pdt->GetFlags());
  WriteSL_t(strm, pdt->GetSize());
  const INDEX iKind = pdt->GetKind();
  if (iKind == DTT_VALUEFIELD) {
    CDataType_ValueField* pdtvf = static_cast<CDataType_ValueField*>(pdt);
    strm.WriteID_t("VFLD");
    WriteUL_t(strm, ULONG(pdtvf->GetFieldType()));
    strm.WriteID_t("VFEN");
    WriteUL_t(strm, ULONG(pdtvf->GetEntriesCount()));
    for (INDEX i = 0; i < pdtvf->GetEntriesCount(); i++) {
      WriteSL_t(strm, pdtvf->GetEntry(i).GetValue());
      WriteString_t(strm, pdtvf->GetEntry(i).GetName());
      WriteString_t(strm, pdtvf->GetEntry(i).GetLabel());
    }
  } else if (HasInnerType(iKind)) {
    strm.WriteID_t(InnerChunk(iKind));
    WriteUL_t(strm, ULONG(TypeIndex_t(InnerID(pdt), FALSE)));
    // An array adds its dimensions after the element type: with dimensions 4 and 2 it writes the
    // count 2, then 4, then 2. The other kinds with an inner type end after the index.
    if (iKind == DTT_ARRAY) {
      CDataType_Array* pdta = static_cast<CDataType_Array*>(pdt);
      strm.WriteID_t("ARDI");
      WriteUL_t(strm, ULONG(pdta->GetDimensionsCount()));
      for (INDEX i = 0; i < pdta->GetDimensionsCount(); i++) {
        WriteSL_t(strm, pdta->GetDimension(i));
      }
    }
  } else if (iKind == DTT_STRUCT) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    strm.WriteID_t("CLAS");
    // A struct without a base writes -1 here.
    WriteUL_t(strm, ULONG(TypeIndex_t(pdts->GetBaseID(), TRUE)));
    WriteString_t(strm, strConvertIDToString(pdts->GetExtraIdentifier()));
    WriteString_t(strm, strConvertIDToString(pdts->GetDisplayName()));
    WriteUL_t(strm, pdts->GetGlueMask());
    strm.WriteID_t("CHNT");
    WriteUL_t(strm, ULONG(pdts->GetHintsCount()));
    for (INDEX i = 0; i < pdts->GetHintsCount(); i++) {
      WriteString_t(strm, pdts->GetHint(i).dth_strName);
      WriteString_t(strm, pdts->GetHint(i).dth_strValue);
    }
    strm.WriteID_t("MBRS");
    WriteUL_t(strm, ULONG(pdts->GetMembersCount()));
    // This ID comes once, ahead of the whole member list and even when the list is empty, whereas
    // MHNT below is repeated for each member.
    strm.WriteID_t("MMBR");
    for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
      const CDataType_StructMember* pdtsm = pdts->GetMember(i);
      WriteUL_t(strm, ULONG(TypeIndex_t(pdtsm->GetTypeID(), FALSE)));
      WriteString_t(strm, pdtsm->dtsm_strLabel);
      WriteString_t(strm, pdtsm->dtsm_strName);
      WriteString_t(strm, pdtsm->dtsm_strID);
      WriteString_t(strm, pdtsm->dtsm_strGroup);
      WriteSL_t(strm, pdtsm->dtsm_slOffset);
      WriteUL_t(strm, pdtsm->dtsm_ulFlags);
      strm.Write_t(UBYTE(0));  // the member's CHAR value: our members have none
      strm.Write_t(pdtsm->dtsm_ubContext);
      strm.WriteID_t("MHNT");
      WriteHints_t(strm, pdtsm->dtsm_aHints);
    }
    // The containers and the IDs below are paired by position, so the two arrays must be changed
    // together. Their order is also the order of the chunks in the file.
    const CDynamicContainer<CDataType>* acdt[3] = {&pdts->dts_cdtFunctions, &pdts->dts_cdtStates,
                                                   &pdts->dts_cdtLatents};
    const char* astrIDs[3] = {"FNCS", "STTS", "LTTS"};
    for (INDEX k = 0; k < 3; k++) {
      strm.WriteID_t(astrIDs[k]);
      WriteUL_t(strm, ULONG(acdt[k]->Count()));
      for (INDEX i = 0; i < acdt[k]->Count(); i++) {
        WriteUL_t(strm, ULONG(TypeIndex_t(CTypeID(acdt[k]->Pointer(i)), FALSE)));
      }
    }
    strm.WriteID_t("CMPS");
    WriteUL_t(strm, ULONG(pdts->dts_aComponents.Count()));
    for (INDEX i = 0; i < pdts->dts_aComponents.Count(); i++) {
      // Here the ID is repeated for each component, unlike MMBR.
      strm.WriteID_t("COMP");
      WriteUL_t(strm, ULONG(TypeIndex_t(pdts->dts_aComponents[i].dtsc_tiType, FALSE)));
      WriteString_t(strm, pdts->dts_aComponents[i].dtsc_strName.c_str());
      WriteString_t(strm, pdts->dts_aComponents[i].dtsc_strFile.c_str());
    }
    // Paired by position with the IDs below. Null entries are counted and written as -1, so the
    // entries after them keep their places in the table.
    const CDynamicContainer<CDataInstance>* acdi[3] = {&pdts->dts_cdiVirtualFunctions, &pdts->dts_cdiVirtualStates,
                                                       &pdts->dts_cdiVirtualLatents};
    const char* astrVIDs[3] = {"VFT_", "VST_", "VLT_"};
    for (INDEX k = 0; k < 3; k++) {
      strm.WriteID_t(astrVIDs[k]);
      WriteUL_t(strm, ULONG(acdi[k]->Count()));
      for (INDEX i = 0; i < acdi[k]->Count(); i++) {
        WriteUL_t(strm, ULONG(InstanceIndex(acdi[k]->Pointer(i))));
      }
    }
  } else if (iKind == DTT_FUNCTION || iKind == DTT_SCRIPTLATENT) {
    CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdt);
    if (iKind == DTT_FUNCTION) {
      strm.WriteID_t("FUNC");
      // A function may have no owner and then stores -1. A latent must have one, so its branch
      // refuses an empty owner.
      WriteUL_t(strm, ULONG(TypeIndex_t(pdtf->GetOwnerID(), TRUE)));
      strm.WriteID_t("FRET");
      WriteUL_t(strm, ULONG(TypeIndex_t(pdtf->GetResultID(), FALSE)));
      strm.WriteID_t("FARG");
    } else {
      // The owner, then the instances of the parts Begin, Run and Abort (-1 for a missing part).
      strm.WriteID_t("LTNT");
      WriteUL_t(strm, ULONG(TypeIndex_t(pdtf->GetOwnerID(), FALSE)));
      for (CDataInstance* pdi : static_cast<CDataType_ScriptLatent*>(pdt)->dtsl_apdiParts) {
        WriteUL_t(strm, ULONG(InstanceIndex(pdi)));
      }
      strm.WriteID_t("LARG");
    }
    WriteUL_t(strm, ULONG(pdtf->GetArgumentsCount()));
    for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
      WriteString_t(strm, pdtf->GetArgument(i).dtfa_strName);
      WriteUL_t(strm, ULONG(TypeIndex_t(pdtf->GetArgument(i).dtfa_tiType, FALSE)));
      // The argument's context is widened to ULONG, while a struct member's context is written at
      // its own width. A reader has to take the two differently.
      WriteUL_t(strm, ULONG(pdtf->GetArgument(i).dtfa_ubContext));
    }
  } else if (iKind == DTT_SCRIPTSTATE) {
    // The owner class and the base state (-1 when it names none), the state's function types,
    // its labels (name, code offset, frame size) and its function table (-1 for an empty entry).
    // The glue table is the owner's and is restored by the reader.
    CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
    strm.WriteID_t("STTE");
    WriteUL_t(strm, ULONG(TypeIndex_t(pdtss->GetOwnerID(), FALSE)));
    WriteUL_t(strm, ULONG(TypeIndex_t(pdtss->GetBaseID(), TRUE)));
    strm.WriteID_t("FNCS");
    WriteUL_t(strm, ULONG(pdtss->dtss_cdtFunctions.Count()));
    for (INDEX i = 0; i < pdtss->dtss_cdtFunctions.Count(); i++) {
      WriteUL_t(strm, ULONG(TypeIndex_t(CTypeID(pdtss->dtss_cdtFunctions.Pointer(i)), FALSE)));
    }
    strm.WriteID_t("LABS");
    // The labels stand in the file by their position in the state, with the name written beside
    // the two numbers.
    WriteUL_t(strm, ULONG(pdtss->GetLabelsCount()));
    for (INDEX i = 0; i < pdtss->GetLabelsCount(); i++) {
      WriteString_t(strm, pdtss->GetLabel(i).dtsl_strName);
      WriteSL_t(strm, pdtss->GetLabel(i).dtsl_slOffset);
      WriteSL_t(strm, pdtss->GetLabel(i).dtsl_slStackDepth);
    }
    strm.WriteID_t("VFT_");
    WriteUL_t(strm, ULONG(pdtss->dtss_cdiVirtualFunctions.Count()));
    for (INDEX i = 0; i < pdtss->dtss_cdiVirtualFunctions.Count(); i++) {
      WriteUL_t(strm, ULONG(InstanceIndex(pdtss->dtss_cdiVirtualFunctions.Pointer(i))));
    }
  }
}

// Writes the parts that need no used index, then completes the two used tables, then writes
// everything that refers to them. Collection must be finished before USDT, because the counts come
// ahead of the entries and the type descriptions already contain instance indexes.
void CScriptModule::Write_t(CStream& strm) {
  strm.WriteID_t("SCB_");
  strm.WriteID_t("HASH");
  strm.Write_t(scm_aubExportHash, 16);
  strm.WriteID_t("FNMS");
  WriteUL_t(strm, ULONG(scm_astrSourceFiles.Count()));
  for (INDEX i = 0; i < scm_astrSourceFiles.Count(); i++) {
    WriteString_t(strm, scm_astrSourceFiles[i].c_str());
  }
  strm.WriteID_t("DBGI");
  WriteUL_t(strm, ULONG(scm_asleDebugLines.Count()));
  for (INDEX i = 0; i < scm_asleDebugLines.Count(); i++) {
    WriteSL_t(strm, scm_asleDebugLines[i].sle_slSourceFile);
    WriteSL_t(strm, scm_asleDebugLines[i].sle_slLine);
    WriteSL_t(strm, scm_asleDebugLines[i].sle_slAddress);
  }
  // Types marked earlier keep their indexes, and what is found here is appended behind them. A
  // type reached through a previous one is passed over.
  for (INDEX i = 0; i < scm_apdtTypes.Count(); i++) {
    CollectSingleScriptType(scm_apdtTypes[i]);
  }
  for (INDEX i = 0; i < scm_apdiInstances.Count(); i++) {
    CDataInstance* pdi = scm_apdiInstances[i];
    // Already recorded, for example by MarkUsedInstance; adding it again would give it a second
    // entry.
    if (pdi->di_slUsedIndex >= 0) {
      continue;
    }
    AddUsedInstance(pdi);
    MarkInstanceType(*this, pdi);
  }
  // Comes after the types are collected, because it finds the instances by walking the used types.
  CollectReferencedInstances(*this);
  strm.WriteID_t("USDT");
  WriteUL_t(strm, ULONG(scm_apdtUsedTypes.Count()));
  strm.WriteID_t("EXDT");
  // Counted in a separate pass, since the number precedes the entries. Each outside type adds 1.
  INDEX ctExternal = 0;
  for (INDEX i = 0; i < scm_apdtUsedTypes.Count(); i++) {
    ctExternal += !IsScriptType(scm_apdtUsedTypes[i]);
  }
  WriteUL_t(strm, ULONG(ctExternal));
  for (INDEX i = 0; i < scm_apdtUsedTypes.Count(); i++) {
    CDataType* pdt = scm_apdtUsedTypes[i];
    if (!IsScriptType(pdt)) {
      WriteString_t(strm, pdt->GetNameText());
      // Outside and script types share one numbering, so the index is written out. With a script
      // type at 0, an outside type at 1 and a script type at 2, the single entry here carries 1.
      WriteUL_t(strm, ULONG(i));
      WriteUL_t(strm, pdt->GetCRC());
    }
  }
  // No count is written for the script types: it is the USDT count less the EXDT count, 3 - 1 = 2
  // in the example above. Each one carries its own index in its header.
  for (INDEX i = 0; i < scm_apdtUsedTypes.Count(); i++) {
    if (IsScriptType(scm_apdtUsedTypes[i])) {
      WriteSingleScriptType_t(strm, scm_apdtUsedTypes[i]);
    }
  }
  strm.WriteID_t("DINT");
  WriteUL_t(strm, ULONG(scm_apdiUsedInstances.Count()));
  for (INDEX i = 0; i < scm_apdiUsedInstances.Count(); i++) {
    CDataInstance* pdi = scm_apdiUsedInstances[i];
    strm.WriteID_t("DIN_");
    WriteString_t(strm, pdi->GetNameText());
    WriteString_t(strm, strConvertIDToString(pdi->GetAlias()));
    // The value is stored just for instances this module owns. For one of another owner -1 is
    // written, and its name is what identifies it.
    const BOOL bOwn = pdi->di_pmodOwner == static_cast<CModule*>(this);
    WriteSL_t(strm, bOwn ? pdi->di_slValue : -1);
    WriteUL_t(strm, pdi->di_ulFlags);
    CDataType* pdt = pdi->GetType();
    // A collected type is stored by index. Otherwise its description is stored as text, which is
    // empty when the instance has no type; the chunk ID tells the two forms apart.
    if (pdt != nullptr && pdt->GetUsedIndex() >= 0) {
      strm.WriteID_t("DTIX");
      WriteUL_t(strm, ULONG(pdt->GetUsedIndex()));
    } else {
      strm.WriteID_t("DTNM");
      WriteString_t(strm, pdt == nullptr ? "" : mdGetTypeDescription(pdt, 0, 0).c_str());
    }
  }
  strm.WriteID_t("CODE");
  WriteUL_t(strm, ULONG(scm_aubCode.Count()));
  // The length is written even when it is 0, but element 0 of an empty array must not be touched.
  // The constants below follow the same rule.
  if (scm_aubCode.Count() > 0) {
    strm.Write_t(&scm_aubCode[0], scm_aubCode.Count());
  }
  strm.WriteID_t("CNST");
  WriteUL_t(strm, ULONG(scm_aubConstants.Count()));
  if (scm_aubConstants.Count() > 0) {
    strm.Write_t(&scm_aubConstants[0], scm_aubConstants.Count());
  }
  strm.WriteID_t("CSTR");
  WriteUL_t(strm, ULONG(scm_astrStrings.Count()));
  for (INDEX i = 0; i < scm_astrStrings.Count(); i++) {
    WriteString_t(strm, scm_astrStrings[i].c_str());
  }
  strm.WriteID_t("CIDS");
  WriteUL_t(strm, ULONG(scm_aidIdentifiers.Count()));
  for (INDEX i = 0; i < scm_aidIdentifiers.Count(); i++) {
    WriteString_t(strm, strConvertIDToString(scm_aidIdentifiers[i]));
  }
  // The same ID as at the head of a type description, but here it opens the list of the module's
  // own types as used indexes. A reader can tell them apart just by their place in the file.
  strm.WriteID_t("DTTY");
  WriteUL_t(strm, ULONG(scm_apdtTypes.Count()));
  for (INDEX i = 0; i < scm_apdtTypes.Count(); i++) {
    WriteUL_t(strm, ULONG(scm_apdtTypes[i]->GetUsedIndex()));
  }
  strm.WriteID_t("DTLT");
  WriteUL_t(strm, ULONG(scm_amleTypeLinks.Count()));
  for (INDEX i = 0; i < scm_amleTypeLinks.Count(); i++) {
    // A link without a type is written as -1 and not left out, so link number i is still number i
    // after reading. The instance links below keep their positions in the same way.
    CDataType* pdt = scm_amleTypeLinks[i].GetType();
    WriteUL_t(strm, ULONG(pdt == nullptr ? -1 : pdt->GetUsedIndex()));
  }
  strm.WriteID_t("DILT");
  WriteUL_t(strm, ULONG(scm_amleInstanceLinks.Count()));
  for (INDEX i = 0; i < scm_amleInstanceLinks.Count(); i++) {
    WriteUL_t(strm, ULONG(InstanceIndex(scm_amleInstanceLinks[i].GetInstance())));
  }
  strm.WriteID_t("ENCL");
  WriteUL_t(strm, ULONG(scm_amecEntityClasses.Count()));
  for (INDEX i = 0; i < scm_amecEntityClasses.Count(); i++) {
    WriteSL_t(strm, scm_amecEntityClasses[i].mec_slClassID);
    WriteString_t(strm, scm_amecEntityClasses[i].mec_strEntityType.c_str());
    WriteString_t(strm, scm_amecEntityClasses[i].mec_strPropertiesType.c_str());
  }
  strm.WriteID_t("END_");
  // Must come last: it sets the used indexes back to -1 and empties both tables, which the chunks
  // above still read. For a module that is not compiled it also unregisters what the module
  // defined.
  CleanUpCollected();
}

}  // namespace DrovaneEngine
