// CScriptModule's compiled file ".scb": collection of the used tables and writing (the reader is
// in ScriptModule_read.cpp).
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Core/CRC.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "world/machine/ScriptModule.h"

namespace DrovaneEngine {

namespace {

// A null pointer is written like an empty string: a zero length with no bytes after it. No
// terminating zero is stored, so "abc" becomes the length 3 and three bytes, and a reader has to
// rely on the length.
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

// The flag decides how a type is stored: a script type gets a full record from
// WriteSingleScriptType_t, while an outside type is stored by name, index and CRC. It does not
// tell which module defined the type.
BOOL IsScriptType(const CDataType* pdt) { return (pdt->GetFlags() & DTF_SCRIPTDEFINED) != 0; }

// Kinds whose description holds one inner type in the tail.
BOOL HasInnerType(INDEX iKind) {
  // InnerID and InnerChunk rely on this list. A kind added here must also fit one of the two casts
  // in InnerID and get its own case in InnerChunk, or it would be written under the typedef's
  // chunk.
  switch (iKind) {
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_ARRAY:
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE:
    case DTT_TYPEDEF:
      return TRUE;
    default:
      return FALSE;
  }
}
// Call it only for kinds that HasInnerType accepts. The four container kinds keep the id as their
// element and the rest as their target, and the static casts do not check the kind, so any other
// type would be read through the wrong class.
const CTypeID& InnerID(CDataType* pdt) {
  if (pdt->GetKind() == DTT_ARRAY || pdt->GetKind() == DTT_CSTATICARRAY ||
      pdt->GetKind() == DTT_CSTATICSTACKARRAY || pdt->GetKind() == DTT_CDYNAMICCONTAINER) {
    return static_cast<CDataType_Container*>(pdt)->GetElementID();
  }
  return static_cast<CDataType_Targeted*>(pdt)->GetTargetID();
}
const char* InnerChunk(INDEX iKind) {
  switch (iKind) {
    case DTT_POINTER:
      return "PNTR";
    case DTT_REFERENCE:
      return "REFE";
    case DTT_ARRAY:
      return "ARRY";
    case DTT_CSTATICARRAY:
      return "SARR";
    case DTT_CSTATICSTACKARRAY:
      return "STAR";
    case DTT_CDYNAMICCONTAINER:
      return "DCTR";
    case DTT_SMARTPOINTER:
      return "SPTR";
    case DTT_HANDLE:
      return "HNDL";
    // DTT_TYPEDEF is the one kind accepted by HasInnerType that has no case above, so it is the
    // one meant to arrive here.
    default:
      return "TDEF";
  }
}

}  // namespace

// ---- collection

INDEX CScriptModule::AddUsedType(CDataType* pdt) {
  // The index stored in the type is its position in the table, and references in the file use that
  // number. The callers check for a negative used index first, because a second push would leave
  // two entries for one type and overwrite the first index.
  scm_apdtUsedTypes.Push() = pdt;
  pdt->SetUsedIndex(scm_apdtUsedTypes.Count() - 1);
  return scm_apdtUsedTypes.Count() - 1;
}

// Keeps the same bond between object and table position as AddUsedType, and likewise leaves the
// check for an already indexed instance to its callers.
INDEX CScriptModule::AddUsedInstance(CDataInstance* pdi) {
  scm_apdiUsedInstances.Push() = pdi;
  pdi->di_slUsedIndex = scm_apdiUsedInstances.Count() - 1;
  return scm_apdiUsedInstances.Count() - 1;
}

// Does nothing unless collection is switched on, so it can be called without testing the flag
// first. A type with an index is skipped together with its chain.
void CScriptModule::MarkUsedType(CDataType* pdt) {
  if (pdt == nullptr || !scm_bCollectTypes || pdt->GetUsedIndex() >= 0) {
    return;
  }
  AddUsedType(pdt);
  // The chain of inner types: element or target, base class, owner.
  for (INDEX iGuard = 0; iGuard < 1000; iGuard++) {
    CDataType* pdtNext = nullptr;
    if (HasInnerType(pdt->GetKind())) {
      // One successor is followed per step, so this is a walk along a single line and not a
      // search: members of a structure and arguments of a function are not visited. For an outside
      // pointer to an outside class with an outside base, the pointer, the class and the base are
      // added in that order.
      pdtNext = InnerID(pdt).Resolve();
    } else if (pdt->GetKind() == DTT_STRUCT) {
      pdtNext = static_cast<CDataType_Struct*>(pdt)->GetBase();
    } else if (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTLATENT) {
      pdtNext = static_cast<CDataType_Function*>(pdt)->GetOwner();
    }
    // Script types met on the chain are left out here, since they need the wider walk of
    // CollectSingleScriptType. Stopping at an indexed type also ends a chain that returns to
    // itself.
    if (pdtNext == nullptr || IsScriptType(pdtNext) || pdtNext->GetUsedIndex() >= 0) {
      return;
    }
    AddUsedType(pdtNext);
    pdt = pdtNext;
  }
}

// The type is marked along with the instance only for outside types of the four kinds tested
// below. A type that still has no index at writing time is stored by its description in
// WriteInstances_t, so leaving it unmarked loses no reference.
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

// Gives the type an index and then follows what its record will refer to. Chains of inner types
// are walked by the loop, while branching kinds recurse. For a script array of pointers to a
// script class, the array, the pointer and the class get consecutive indexes, and
// CollectStructType takes over from there.
void CScriptModule::CollectSingleScriptType(CDataType* pdt) {
  for (INDEX iGuard = 0; iGuard < 100000; iGuard++) {
    if (pdt == nullptr) {
      corLogGuardBreach();
      return;
    }
    // This test ends cycles. The index is assigned before any recursion, so a class with a member
    // pointing back to the same class finds itself already indexed and returns.
    if (pdt->GetUsedIndex() >= 0) {
      return;
    }
    AddUsedType(pdt);
    // The walk ends at an outside type and at a kind that refers to no other type.
    const INDEX iKind = pdt->GetKind();
    // A kind whose record refers to other types must be listed here. Otherwise the walk would stop
    // at it, and TypeIndex_t could later throw for a type that was never collected.
    const BOOL bRefers = iKind == DTT_STRUCT || iKind == DTT_FUNCTION || iKind == DTT_SCRIPTLATENT ||
                         iKind == DTT_SCRIPTSTATE || HasInnerType(iKind);
    // An outside type is added alone, without its inner types or members, because the file stores
    // only its name, index and CRC.
    if (!IsScriptType(pdt) || !bRefers) {
      return;
    }
    if (iKind == DTT_STRUCT) {
      CollectStructType(static_cast<CDataType_Struct*>(pdt));
      return;
    }
    if (iKind == DTT_FUNCTION || iKind == DTT_SCRIPTLATENT) {
      CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdt);
      // The id is tested before the owner is fetched because a null type passed to this method is
      // logged as a guard breach, and a function without an owner is a normal case.
      if (!pdtf->GetOwnerID().IsEmpty()) {
        CollectSingleScriptType(pdtf->GetOwner());
      }
      // Only a plain function has its result collected, which matches WriteFunction_t: it writes a
      // result chunk for DTT_FUNCTION and none for a latent.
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
    // The next round handles the inner type. If the id resolves to null, the test at the top of
    // the loop logs it and ends the walk.
    pdt = InnerID(pdt).Resolve();
  }
}

// Visits each type that WriteClass_t will look up with TypeIndex_t: base, members, functions,
// states, latents and components. A new type reference in the class record needs a matching visit
// here. The instances in the virtual tables are left to CollectReferencedInstances.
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
  CDataType* pdt = pdi->GetType();
  if (pdt != nullptr && !IsScriptType(pdt) &&
      (pdt->GetKind() == DTT_SIMPLE || pdt->GetKind() == DTT_VALUEFIELD || pdt->GetKind() == DTT_STRUCT ||
       pdt->GetKind() == DTT_TYPEDEF)) {
    // MarkUsedType returns at once while the flag is off, so it is raised for this call and then
    // put back to whatever the caller had.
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
  // Null table entries are passed over here and come out as -1 when the tables are written.
  // Instances that already have an index keep it, so an instance named by several tables gets one
  // entry.
  auto collect = [&sm](CDataInstance* pdi) {
    if (pdi == nullptr || pdi->di_slUsedIndex >= 0) {
      return;
    }
    sm.AddUsedInstance(pdi);
    MarkInstanceType(sm, pdi);
  };
  // Only script types are walked; the outside types marked meanwhile are not.
  for (INDEX iType = 0; iType < sm.scm_apdtUsedTypes.Count(); iType++) {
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
  // Both sets stay empty for a compiled module, where nothing is unregistered and only the used
  // indexes are reset.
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
    // The reset is done for types of other modules too. The index belongs to this module's table
    // alone, and a leftover value would make the next collection treat the type as already added.
    pdt->SetUsedIndex(-1);
    // A type is withdrawn only if all conditions hold: the module is not compiled, the type is a
    // script value field or structure, it is registered, and it is in the module's own lists.
    // Pointers, functions and other kinds just lose their index.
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
    // An instance counts as the module's own either by its owner pointer or by being in the
    // module's instance list. One of the two is enough, but it must also be registered and carry
    // the script code flag.
    if (!scm_bCompiled && (pdi->di_ulFlags & DIF_SCRIPTCODE) && pdi->IsRegistered() &&
        (pdi->di_pmodOwner == static_cast<CModule*>(this) || setOwnInstances.count(pdi) > 0)) {
      mdUnregisterData(pdi);
    }
  }
  scm_apdiUsedInstances.Clear();
}

// ---- writing

INDEX CScriptModule::TypeIndex_t(const CTypeID& ti, BOOL bMayBeEmpty) {
  if (bMayBeEmpty && ti.IsEmpty()) {
    return -1;
  }
  // With bMayBeEmpty off, an empty id is not turned into -1 but goes on to be resolved. A resolved
  // type without an index stops the writing with an exception, so that no record holds a reference
  // the table cannot satisfy.
  CDataType* pdt = mdMustResolve_t(ti);
  if (pdt->GetUsedIndex() < 0) {
    throw CSimpleException(
        strPrintF("Data type %1 is not in the module's used types.", pdt->GetNameText()).c_str());
  }
  return pdt->GetUsedIndex();
}

// Unlike TypeIndex_t it does not throw: a null instance and one that was never collected both give
// -1. Collection therefore has to be complete before writing, as a missed instance would look like
// an empty entry.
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

// Writes the compiled file; the used tables are collected first, so that every reference is an
// index into them.
struct CScriptModule::CWriteState {
  // Both members are references, so the object owns nothing and is cheap to create.
  // WriteSingleScriptType_t makes its own one and still appends to the same stream.
  CStream& strm;
  CScriptModule& sm;

  // The cast turns -1 into a ULONG with all bits set, which is how an absent reference appears in
  // the file.
  ULONG TypeIndex_t(const CTypeID& ti, BOOL bMayBeEmpty) { return ULONG(sm.TypeIndex_t(ti, bMayBeEmpty)); }
  ULONG InstanceIndex(CDataInstance* pdi) const { return ULONG(sm.InstanceIndex(pdi)); }

  // The record of one script type after its common head, one function per kind (the targeted
  // kinds share one).
  void WriteValueField_t(CDataType_ValueField* pdtvf);
  void WriteTargeted_t(CDataType* pdt, INDEX iKind);
  void WriteClass_t(CDataType_Struct* pdts);
  void WriteMember_t(const CDataType_StructMember* pdtsm);
  void WriteFunction_t(CDataType_Function* pdtf, INDEX iKind);
  void WriteState_t(CDataType_ScriptState* pdtss);

  // The sections of the file, in file order.
  void WriteSources_t();
  void WriteUsedTypes_t();
  void WriteInstances_t();
  void WriteCode_t();
  void WriteTables_t();
};

// The head is the same for each kind and contains the kind itself, which tells a reader which
// chunk follows. A kind without a branch below gets the head alone. Types must have been collected
// before, since the head holds the used index.
void CScriptModule::WriteSingleScriptType_t(CStream& strm, CDataType* pdt) {
  strm.WriteID_t("DTTY");
  WriteUL_t(strm, ULONG(pdt->GetUsedIndex()));
  WriteString_t(strm, pdt->GetNameText());
  WriteSL_t(strm, pdt->GetVersion());
  WriteUL_t(strm, ULONG(pdt->GetKind()));
  WriteUL_t(strm, pdt->GetFlags());
  WriteSL_t(strm, pdt->GetSize());
  CWriteState ws{strm, *this};
  const INDEX iKind = pdt->GetKind();
  if (iKind == DTT_VALUEFIELD) {
    ws.WriteValueField_t(static_cast<CDataType_ValueField*>(pdt));
  } else if (HasInnerType(iKind)) {
    ws.WriteTargeted_t(pdt, iKind);
  } else if (iKind == DTT_STRUCT) {
    ws.WriteClass_t(static_cast<CDataType_Struct*>(pdt));
  } else if (iKind == DTT_FUNCTION || iKind == DTT_SCRIPTLATENT) {
    ws.WriteFunction_t(static_cast<CDataType_Function*>(pdt), iKind);
  } else if (iKind == DTT_SCRIPTSTATE) {
    ws.WriteState_t(static_cast<CDataType_ScriptState*>(pdt));
  }
}

void CScriptModule::CWriteState::WriteValueField_t(CDataType_ValueField* pdtvf) {
  strm.WriteID_t("VFLD");
  WriteUL_t(strm, ULONG(pdtvf->GetFieldType()));
  strm.WriteID_t("VFEN");
  WriteUL_t(strm, ULONG(pdtvf->GetEntriesCount()));
  for (INDEX i = 0; i < pdtvf->GetEntriesCount(); i++) {
    WriteSL_t(strm, pdtvf->GetEntry(i).GetValue());
    WriteString_t(strm, pdtvf->GetEntry(i).GetName());
    WriteString_t(strm, pdtvf->GetEntry(i).GetLabel());
  }
}

// The chunk name varies with the kind, but the content is one type index, which must not be empty.
// Only DTT_ARRAY adds its dimensions: an array with dimensions 4 and 3 writes the count 2, then 4
// and 3.
void CScriptModule::CWriteState::WriteTargeted_t(CDataType* pdt, INDEX iKind) {
  strm.WriteID_t(InnerChunk(iKind));
  WriteUL_t(strm, TypeIndex_t(InnerID(pdt), FALSE));
  if (iKind == DTT_ARRAY) {
    CDataType_Array* pdta = static_cast<CDataType_Array*>(pdt);
    strm.WriteID_t("ARDI");
    WriteUL_t(strm, ULONG(pdta->GetDimensionsCount()));
    for (INDEX i = 0; i < pdta->GetDimensionsCount(); i++) {
      WriteSL_t(strm, pdta->GetDimension(i));
    }
  }
}

void CScriptModule::CWriteState::WriteClass_t(CDataType_Struct* pdts) {
  strm.WriteID_t("CLAS");
  // A class without a base is allowed and writes -1 here. Members, functions, states, latents and
  // components below must each have a type.
  WriteUL_t(strm, TypeIndex_t(pdts->GetBaseID(), TRUE));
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
  // This id is written once ahead of all members, and even when there are none, whereas COMP below
  // is repeated for each component.
  strm.WriteID_t("MMBR");
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    WriteMember_t(pdts->GetMember(i));
  }
  // The containers and the chunk names are parallel arrays, so their order has to change together.
  // It also fixes the order of the chunks in the file.
  const CDynamicContainer<CDataType>* acdt[3] = {&pdts->dts_cdtFunctions, &pdts->dts_cdtStates,
                                                 &pdts->dts_cdtLatents};
  const char* astrIDs[3] = {"FNCS", "STTS", "LTTS"};
  for (INDEX k = 0; k < 3; k++) {
    strm.WriteID_t(astrIDs[k]);
    WriteUL_t(strm, ULONG(acdt[k]->Count()));
    for (INDEX i = 0; i < acdt[k]->Count(); i++) {
      WriteUL_t(strm, TypeIndex_t(CTypeID(acdt[k]->Pointer(i)), FALSE));
    }
  }
  strm.WriteID_t("CMPS");
  WriteUL_t(strm, ULONG(pdts->dts_aComponents.Count()));
  for (INDEX i = 0; i < pdts->dts_aComponents.Count(); i++) {
    strm.WriteID_t("COMP");
    WriteUL_t(strm, TypeIndex_t(pdts->dts_aComponents[i].dtsc_tiType, FALSE));
    WriteString_t(strm, pdts->dts_aComponents[i].dtsc_strName.c_str());
    WriteString_t(strm, pdts->dts_aComponents[i].dtsc_strFile.c_str());
  }
  const CDynamicContainer<CDataInstance>* acdi[3] = {
      &pdts->dts_cdiVirtualFunctions, &pdts->dts_cdiVirtualStates, &pdts->dts_cdiVirtualLatents};
  const char* astrVIDs[3] = {"VFT_", "VST_", "VLT_"};
  for (INDEX k = 0; k < 3; k++) {
    strm.WriteID_t(astrVIDs[k]);
    WriteUL_t(strm, ULONG(acdi[k]->Count()));
    // The position in a virtual table carries meaning, so empty entries are written as -1 and not
    // dropped.
    for (INDEX i = 0; i < acdi[k]->Count(); i++) {
      WriteUL_t(strm, InstanceIndex(acdi[k]->Pointer(i)));
    }
  }
}

void CScriptModule::CWriteState::WriteMember_t(const CDataType_StructMember* pdtsm) {
  WriteUL_t(strm, TypeIndex_t(pdtsm->GetTypeID(), FALSE));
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

void CScriptModule::CWriteState::WriteFunction_t(CDataType_Function* pdtf, INDEX iKind) {
  // The two kinds differ in their rules as well as their chunk names: a function may have no owner
  // but must have a result, while a latent must have an owner and writes its parts instead of a
  // result. The argument list after the branch is shared.
  if (iKind == DTT_FUNCTION) {
    strm.WriteID_t("FUNC");
    WriteUL_t(strm, TypeIndex_t(pdtf->GetOwnerID(), TRUE));
    strm.WriteID_t("FRET");
    WriteUL_t(strm, TypeIndex_t(pdtf->GetResultID(), FALSE));
    strm.WriteID_t("FARG");
  } else {
    // The owner, then the instances of the parts Begin, Run and Abort (-1 for a missing part).
    strm.WriteID_t("LTNT");
    WriteUL_t(strm, TypeIndex_t(pdtf->GetOwnerID(), FALSE));
    // No count precedes the parts, so their number and order are a fixed part of the file layout.
    for (CDataInstance* pdi : static_cast<CDataType_ScriptLatent*>(pdtf)->dtsl_apdiParts) {
      WriteUL_t(strm, InstanceIndex(pdi));
    }
    strm.WriteID_t("LARG");
  }
  WriteUL_t(strm, ULONG(pdtf->GetArgumentsCount()));
  for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
    WriteString_t(strm, pdtf->GetArgument(i).dtfa_strName);
    WriteUL_t(strm, TypeIndex_t(pdtf->GetArgument(i).dtfa_tiType, FALSE));
    WriteUL_t(strm, ULONG(pdtf->GetArgument(i).dtfa_ubContext));
  }
}

// The owner class and the base state (-1 when it names none), the state's function types, its
// labels (name, code offset, frame size) and its function table (-1 for an empty entry). The
// glue table is the owner's and is restored by the reader.
void CScriptModule::CWriteState::WriteState_t(CDataType_ScriptState* pdtss) {
  strm.WriteID_t("STTE");
  WriteUL_t(strm, TypeIndex_t(pdtss->GetOwnerID(), FALSE));
  WriteUL_t(strm, TypeIndex_t(pdtss->GetBaseID(), TRUE));
  strm.WriteID_t("FNCS");
  WriteUL_t(strm, ULONG(pdtss->dtss_cdtFunctions.Count()));
  // The types in this list were given indexes by the state branch of CollectSingleScriptType. One
  // without an index would make TypeIndex_t throw.
  for (INDEX i = 0; i < pdtss->dtss_cdtFunctions.Count(); i++) {
    WriteUL_t(strm, TypeIndex_t(CTypeID(pdtss->dtss_cdtFunctions.Pointer(i)), FALSE));
  }
  strm.WriteID_t("LABS");
  WriteUL_t(strm, ULONG(pdtss->GetLabelsCount()));
  for (INDEX i = 0; i < pdtss->GetLabelsCount(); i++) {
    WriteString_t(strm, pdtss->GetLabel(i).dtsl_strName);
    WriteSL_t(strm, pdtss->GetLabel(i).dtsl_slOffset);
    WriteSL_t(strm, pdtss->GetLabel(i).dtsl_slStackDepth);
  }
  strm.WriteID_t("VFT_");
  WriteUL_t(strm, ULONG(pdtss->dtss_cdiVirtualFunctions.Count()));
  for (INDEX i = 0; i < pdtss->dtss_cdiVirtualFunctions.Count(); i++) {
    WriteUL_t(strm, InstanceIndex(pdtss->dtss_cdiVirtualFunctions.Pointer(i)));
  }
}

// These two chunks contain no used indexes, which is why Write_t can write them before the tables
// are collected.
void CScriptModule::CWriteState::WriteSources_t() {
  strm.WriteID_t("FNMS");
  WriteUL_t(strm, ULONG(sm.scm_astrSourceFiles.Count()));
  for (INDEX i = 0; i < sm.scm_astrSourceFiles.Count(); i++) {
    WriteString_t(strm, sm.scm_astrSourceFiles[i].c_str());
  }
  strm.WriteID_t("DBGI");
  WriteUL_t(strm, ULONG(sm.scm_asleDebugLines.Count()));
  for (INDEX i = 0; i < sm.scm_asleDebugLines.Count(); i++) {
    WriteSL_t(strm, sm.scm_asleDebugLines[i].sle_slSourceFile);
    WriteSL_t(strm, sm.scm_asleDebugLines[i].sle_slLine);
    WriteSL_t(strm, sm.scm_asleDebugLines[i].sle_slAddress);
  }
}

// The used types: their count, the outside ones by name and CRC, then a record of each script
// type.
void CScriptModule::CWriteState::WriteUsedTypes_t() {
  const CStaticStackArray<CDataType*>& apdtUsed = sm.scm_apdtUsedTypes;
  strm.WriteID_t("USDT");
  WriteUL_t(strm, ULONG(apdtUsed.Count()));
  strm.WriteID_t("EXDT");
  INDEX ctExternal = 0;
  for (INDEX i = 0; i < apdtUsed.Count(); i++) {
    // The negated test adds one for each outside type and zero for each script type.
    ctExternal += !IsScriptType(apdtUsed[i]);
  }
  WriteUL_t(strm, ULONG(ctExternal));
  for (INDEX i = 0; i < apdtUsed.Count(); i++) {
    CDataType* pdt = apdtUsed[i];
    if (!IsScriptType(pdt)) {
      WriteString_t(strm, pdt->GetNameText());
      // Outside and script types are written in two groups, so the place in the file does not give
      // the index and each entry states it. With a script type at 0, an outside one at 1 and a
      // script type at 2, the file has the counts 3 and 1, then entry 1, then records 0 and 2.
      WriteUL_t(strm, ULONG(i));
      WriteUL_t(strm, pdt->GetCRC());
    }
  }
  for (INDEX i = 0; i < apdtUsed.Count(); i++) {
    if (IsScriptType(apdtUsed[i])) {
      sm.WriteSingleScriptType_t(strm, apdtUsed[i]);
    }
  }
}

// The used instances: the module's own with their value, outside ones with -1 and their type.
void CScriptModule::CWriteState::WriteInstances_t() {
  strm.WriteID_t("DINT");
  WriteUL_t(strm, ULONG(sm.scm_apdiUsedInstances.Count()));
  // Instances are written in table order, so the position of a record is its used index and no
  // index is stored with it.
  for (INDEX i = 0; i < sm.scm_apdiUsedInstances.Count(); i++) {
    CDataInstance* pdi = sm.scm_apdiUsedInstances[i];
    strm.WriteID_t("DIN_");
    WriteString_t(strm, pdi->GetNameText());
    WriteString_t(strm, strConvertIDToString(pdi->GetAlias()));
    const BOOL bOwn = pdi->di_pmodOwner == static_cast<CModule*>(&sm);
    WriteSL_t(strm, bOwn ? pdi->di_slValue : -1);
    WriteUL_t(strm, pdi->di_ulFlags);
    CDataType* pdt = pdi->GetType();
    // The chunk id tells a reader which form follows: an index when the type is in the used types,
    // otherwise a textual description. An instance without a type takes the second form with an
    // empty string.
    if (pdt != nullptr && pdt->GetUsedIndex() >= 0) {
      strm.WriteID_t("DTIX");
      WriteUL_t(strm, ULONG(pdt->GetUsedIndex()));
    } else {
      strm.WriteID_t("DTNM");
      WriteString_t(strm, pdt == nullptr ? "" : mdGetTypeDescription(pdt, 0, 0).c_str());
    }
  }
}

void CScriptModule::CWriteState::WriteCode_t() {
  strm.WriteID_t("CODE");
  WriteUL_t(strm, ULONG(sm.scm_aubCode.Count()));
  // The test keeps element 0 of an empty array from being accessed. The count of zero is still
  // written, so the chunk is present either way, and the constants below follow the same rule.
  if (sm.scm_aubCode.Count() > 0) {
    strm.Write_t(&sm.scm_aubCode[0], sm.scm_aubCode.Count());
  }
  strm.WriteID_t("CNST");
  WriteUL_t(strm, ULONG(sm.scm_aubConstants.Count()));
  if (sm.scm_aubConstants.Count() > 0) {
    strm.Write_t(&sm.scm_aubConstants[0], sm.scm_aubConstants.Count());
  }
  strm.WriteID_t("CSTR");
  WriteUL_t(strm, ULONG(sm.scm_astrStrings.Count()));
  for (INDEX i = 0; i < sm.scm_astrStrings.Count(); i++) {
    WriteString_t(strm, sm.scm_astrStrings[i].c_str());
  }
  strm.WriteID_t("CIDS");
  WriteUL_t(strm, ULONG(sm.scm_aidIdentifiers.Count()));
  for (INDEX i = 0; i < sm.scm_aidIdentifiers.Count(); i++) {
    WriteString_t(strm, strConvertIDToString(sm.scm_aidIdentifiers[i]));
  }
}

// The module's own types, its link tables and its entity classes.
void CScriptModule::CWriteState::WriteTables_t() {
  // The same id heads each script type's record in WriteSingleScriptType_t, but here a count and a
  // list of used indexes follow it. Only the place in the file tells the two apart.
  strm.WriteID_t("DTTY");
  WriteUL_t(strm, ULONG(sm.scm_apdtTypes.Count()));
  for (INDEX i = 0; i < sm.scm_apdtTypes.Count(); i++) {
    WriteUL_t(strm, ULONG(sm.scm_apdtTypes[i]->GetUsedIndex()));
  }
  strm.WriteID_t("DTLT");
  WriteUL_t(strm, ULONG(sm.scm_amleTypeLinks.Count()));
  for (INDEX i = 0; i < sm.scm_amleTypeLinks.Count(); i++) {
    CDataType* pdt = sm.scm_amleTypeLinks[i].GetType();
    // Link entries are kept one for one with the module's table, so a link without a type writes
    // -1 to hold its place.
    WriteUL_t(strm, ULONG(pdt == nullptr ? -1 : pdt->GetUsedIndex()));
  }
  strm.WriteID_t("DILT");
  WriteUL_t(strm, ULONG(sm.scm_amleInstanceLinks.Count()));
  for (INDEX i = 0; i < sm.scm_amleInstanceLinks.Count(); i++) {
    WriteUL_t(strm, InstanceIndex(sm.scm_amleInstanceLinks[i].GetInstance()));
  }
  strm.WriteID_t("ENCL");
  WriteUL_t(strm, ULONG(sm.scm_amecEntityClasses.Count()));
  for (INDEX i = 0; i < sm.scm_amecEntityClasses.Count(); i++) {
    // Entity classes are stored with type names and not used indexes, so they do not depend on the
    // collection.
    WriteSL_t(strm, sm.scm_amecEntityClasses[i].mec_slClassID);
    WriteString_t(strm, sm.scm_amecEntityClasses[i].mec_strEntityType.c_str());
    WriteString_t(strm, sm.scm_amecEntityClasses[i].mec_strPropertiesType.c_str());
  }
}

void CScriptModule::Write_t(CStream& strm) {
  // Everything after the hash is written first, so that the hash can check it.
  CStream strmBody;
  strmBody.OpenMemory();
  CWriteState ws{strmBody, *this};
  ws.WriteSources_t();
  // The used tables: the module's types and instances and everything they refer to.
  for (INDEX i = 0; i < scm_apdtTypes.Count(); i++) {
    // Types go first because CollectReferencedInstances walks the used types to find the instances
    // their tables name. Types and instances that were marked earlier keep the indexes they
    // already have.
    CollectSingleScriptType(scm_apdtTypes[i]);
  }
  for (INDEX i = 0; i < scm_apdiInstances.Count(); i++) {
    CDataInstance* pdi = scm_apdiInstances[i];
    if (pdi->di_slUsedIndex >= 0) {
      continue;
    }
    AddUsedInstance(pdi);
    MarkInstanceType(*this, pdi);
  }
  // Has to run before the types are written: it can still add outside types, and the type count
  // and the list of outside types must include them.
  CollectReferencedInstances(*this);
  ws.WriteUsedTypes_t();
  ws.WriteInstances_t();
  ws.WriteCode_t();
  ws.WriteTables_t();
  strmBody.WriteID_t("END_");
  // The indexes are needed until the last table is in the body, so they can be reset only now. The
  // tables are then empty for a later collection.
  CleanUpCollected();
  // The hash covers the body from the source files to END_, but not the two ids and the hash
  // itself that precede it in the file. It is also kept in the module as scm_aubExportHash.
  vmMakeModuleHash(strmBody.GetData(), strmBody.GetDataSize(), scm_aubExportHash);
  strm.WriteID_t("SCB_");
  strm.WriteID_t("HASH");
  strm.Write_t(scm_aubExportHash, 16);
  strm.Write_t(strmBody.GetData(), strmBody.GetDataSize());
}

// Fills 16 bytes: the CRC of the body in bytes 0 to 3, its size in 4 to 7 and the layout tag in 8
// to 15. A change of the tag therefore changes the hash even for an identical body.
void vmMakeModuleHash(const UBYTE* pubBody, SLONG ctBody, UBYTE aubHash[16]) {
  ULONG ulCRC = CRC_Start();
  CRC_AddBlock(ulCRC, pubBody, ctBody);
  ulCRC = CRC_Finish(ulCRC);
  const ULONG ulCount = ULONG(ctBody);
  for (INDEX i = 0; i < 4; i++) {
    // Shifting out the low byte first makes the result independent of the machine's byte order. A
    // body of 0x00012345 bytes gives 45 23 01 00 in bytes 4 to 7.
    aubHash[i] = UBYTE(ulCRC >> (8 * i));
    aubHash[4 + i] = UBYTE(ulCount >> (8 * i));
  }
  memcpy(aubHash + 8, VM_MODULE_LAYOUT_TAG, 8);
}

}  // namespace DrovaneEngine
