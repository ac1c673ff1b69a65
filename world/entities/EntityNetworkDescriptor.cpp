// CEntityNetworkDescriptor: collecting the replicated members and network-callable functions of
// an entity class from its declaration.
#include "world/entities/EntityNetworkDescriptor.h"

#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "world/entities/EntityClass.h"

namespace DrovaneEngine {

namespace {
// Type chains deeper than this (bases, aliases, nested structures) are taken as damaged.
constexpr INDEX MAX_COLLECT_DEPTH = 256;
}  // namespace

CEntityNetworkDescriptor::CEntityNetworkDescriptor() {
  end_aemdMembers.SetAllocationStep(16);
  end_cdiFunctions.SetAllocationStep(16);
}

void CEntityNetworkDescriptor::AddMember(EEntityMemberType eType, CDataType* pdt, SLONG slOffset,
                                         UBYTE ubFlags, const CString& strName) {
  CEntityMemberDescriptor& emd = end_aemdMembers.Push();
  emd.emd_eType = eType;
  emd.emd_pdtType = pdt;
  emd.emd_slOffset = slOffset;
  emd.emd_ubFlags = ubFlags;
  emd.emd_strName = strName;
}

// Starts the recursion at depth 0. The offset given here is the base to which all nested member
// offsets are added.
void CEntityNetworkDescriptor::CollectType(CDataType* pdt, SLONG slOffset, const CString& strName) {
  CollectTypeAt(pdt, slOffset, strName, 0);
}

void CEntityNetworkDescriptor::CollectTypeAt(CDataType* pdt, SLONG slOffset, const CString& strName,
                                             INDEX ctDepth) {
  // Depth 256 is still examined and depth 257 returns. The cut is silent: members collected up to
  // then stay in the list and no error is raised.
  if (pdt == nullptr || ctDepth > MAX_COLLECT_DEPTH) {
    return;
  }
  switch (pdt->GetKind()) {
    case DTT_SIMPLE: {
      EEntityMemberType eType;
      // These three types are recognised by identity before the size is looked at; by size alone a
      // four-byte FLOAT would be listed as EMT_ULONG.
      if (pdt == md_pdtIDENT) {
        eType = EMT_IDENT;
      } else if (pdt == md_pdtCString) {
        eType = EMT_STRING;
      } else if (pdt == md_pdtFLOAT) {
        eType = EMT_FLOAT;
      } else {
        switch (pdt->GetSize()) {
          case 1:
            eType = EMT_UBYTE;
            break;
          case 2:
            eType = EMT_UWORD;
            break;
          case 4:
            eType = EMT_ULONG;
            break;
          default:
            eType = EMT_INVALID;
            break;
        }
      }
      AddMember(eType, pdt, slOffset, 0, strName);
      break;
    }
    case DTT_VALUEFIELD:
      AddMember(EMT_ENUM, pdt, slOffset, 0, strName);
      break;
    case DTT_SMARTPOINTER:
      AddMember(EMT_RESOURCE, pdt, slOffset, 0, strName);
      break;
    case DTT_HANDLE:
      AddMember(EMT_HANDLE, pdt, slOffset, 0, strName);
      break;
    case DTT_TYPEDEF:
      // BOOL is caught by its name at the alias, since following it would leave only an integer
      // type classified by size. Other aliases are followed and keep the same offset and name.
      if (strcmp(pdt->GetNameText(), "BOOL") == 0) {
        AddMember(EMT_BOOL, pdt, slOffset, 0, strName);
      } else {
        CollectTypeAt(static_cast<CDataType_Typedef*>(pdt)->GetTarget(), slOffset, strName, ctDepth + 1);
      }
      break;
    case DTT_ARRAY: {
      CDataType_Array* pdta = static_cast<CDataType_Array*>(pdt);
      CDataType* pdtElement = pdta->GetElementType();
      CDataType* pdtFollowed = mdFollowTypedefs(pdtElement);
      // The check uses the type behind the aliases, but the elements are collected with the
      // declared type, so an array of BOOL still yields EMT_BOOL entries.
      if (pdtFollowed == nullptr || pdtFollowed->GetKind() != DTT_SIMPLE || pdta->GetDimensionsCount() != 1) {
        ThrowF_t("Network updates are allowed only for one dimensional arrays of simple types.\n");
      }
      const SLONG slElement = pdtElement->GetSize();
      for (INDEX i = 0; i < pdta->GetElementsCount(); i++) {
        // Each element becomes a member of its own: a three-element array of four-byte values at
        // offset 40 gives offsets 40, 44 and 48, with [0], [1] and [2] added to the name.
        CollectTypeAt(pdtElement, slOffset + i * slElement, strPrintF("%1[%2]", strName, i), ctDepth + 1);
      }
      break;
    }
    case DTT_STRUCT: {
      CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
      CDataType_Struct* pdtsBase = pdts->GetBaseStruct();
      // The base is collected first and at the same offset, so inherited members precede those of
      // the derived structure.
      if (pdtsBase != nullptr) {
        CollectTypeAt(pdtsBase, slOffset, strName, ctDepth + 1);
      }
      for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
        const CDataType_StructMember* pdtsm = pdts->GetMember(i);
        // The flag is needed at each level: a nested structure is entered only if the member
        // holding it is flagged, and then only its own flagged members are taken.
        if ((pdtsm->GetFlags() & SMF_NETUPDATE) == 0) {
          continue;
        }
        // Offsets add up along the nesting, but names do not: the prefix is the structure that
        // declares the member, not the path that led to it.
        CollectTypeAt(pdtsm->GetType(), slOffset + pdtsm->GetOffset(),
                      strPrintF("%1.%2", pdts->GetNameText(), pdtsm->GetName()), ctDepth + 1);
      }
      break;
    }
    default:
      break;  // pointers, references, functions, states and containers are not sent
  }
}

void CEntityNetworkDescriptor::CollectFunctions(CDataType_Struct* pdts) { CollectFunctionsAt(pdts, 0); }

void CEntityNetworkDescriptor::CollectFunctionsAt(CDataType_Struct* pdts, INDEX ctDepth) {
  if (pdts == nullptr || ctDepth > MAX_COLLECT_DEPTH) {
    return;
  }
  CDataType_Struct* pdtsBase = pdts->GetBaseStruct();
  if (pdtsBase != nullptr) {
    // Base functions go in first, so a derived class extends the order of its base.
    CollectFunctionsAt(pdtsBase, ctDepth + 1);
  }
  for (INDEX i = 0; i < pdts->dts_cdtFunctions.Count(); i++) {
    CDataType* pdtf = pdts->dts_cdtFunctions[i];
    if (pdtf == nullptr || (pdtf->GetFlags() & DTF_RPC) == 0) {
      continue;
    }
    CDataType* pdtOwner =
        pdtf->GetKind() == DTT_FUNCTION ? static_cast<CDataType_Function*>(pdtf)->GetOwner() : nullptr;
    const char* strOwner = pdtOwner != nullptr ? pdtOwner->GetNameText() : pdts->GetNameText();
    // A function's name may already be qualified ("CDoor::Open").
    const char* strFunction = pdtf->GetNameText();
    // Only the part after the last colon is kept, so that the owner is not written twice:
    // "CDoor::Open" becomes "Open" and is looked up as "CDoor::Open" when the owner is CDoor. An
    // unqualified "Open" gives the same result.
    const char* strColons = strrchr(strFunction, ':');
    const char* strShort = strColons != nullptr ? strColons + 1 : strFunction;
    // The lookup result is added without a test, so a function that is not found leaves a null
    // entry that readers of the container must expect.
    end_cdiFunctions.Add(mdFindDataByName(strPrintF("%1::%2", strOwner, strShort).c_str()));
  }
}

// Appends to both lists without clearing them, so it is meant for a fresh descriptor. If an array
// is refused, the exception leaves before any function is collected.
void CEntityNetworkDescriptor::CollectDescription(CDataType_Struct* pdts) {
  CollectType(pdts, 0, CString(""));
  CollectFunctions(pdts);
  end_aemdMembers.Trim();
}

}  // namespace DrovaneEngine
