// The objects that a script object owns through its members flagged 'owned': deleted with it,
// once, before its engine part is undone. The compiled destructor of a script class tears down
// the members that need destruction code (strings, smart pointers, containers, embedded script
// objects) and leaves pointers alone; Core's generic deletion of owned pointers runs only for
// classes built by their kinds. So the machine deletes the pointees when the destruction it
// watches reaches the engine part, or after the destructor's run when it never does.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "world/entities/Aspect.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// Nesting of embedded script objects beyond this is a broken type.
constexpr INDEX MAX_OWNED_DEPTH = 64;
// Longest parent chain walked when looking for an owned tree above an aspect.
constexpr INDEX MAX_PARENT_WALK = 1 << 16;

struct COwnedPointee {
  CMetaPointer op_mp;          // the object under its final type
  CAspect* op_pas = nullptr;   // the same object when it is an aspect
  BOOL op_bCovered = FALSE;    // deleted with another pointee (the same object, or its tree)
};

BOOL IsScriptClass(const CDataType_Struct* pdts) {
  return pdts != nullptr && (pdts->GetFlags() & DTF_SCRIPTDEFINED) != 0;
}

void CollectStruct(CDataType_Struct* pdts, UBYTE* pub, INDEX ctDepth, std::vector<COwnedPointee>& aop);

// One value of a script level: an owned pointer's pointee is taken and its slot cleared; arrays
// and embedded script objects are walked.
void CollectValue(CDataType* pdt, UBYTE* pub, ULONG ulFlags, INDEX ctDepth, std::vector<COwnedPointee>& aop) {
  pdt = mdFollowTypedefs(pdt);
  if (pdt == nullptr || ctDepth > MAX_OWNED_DEPTH) {
    return;
  }
  switch (pdt->GetKind()) {
    case DTT_POINTER: {
      if ((ulFlags & SMF_OWNED) == 0) {
        return;
      }
      // Members of packed objects may sit at any address.
      void* pObject = nullptr;
      memcpy(&pObject, pub, sizeof(pObject));
      if (pObject == nullptr) {
        return;
      }
      void* pNull = nullptr;
      memcpy(pub, &pNull, sizeof(pNull));
      COwnedPointee op;
      op.op_mp = CMetaPointer(static_cast<CDataType_Pointer*>(pdt)->GetTarget(), pObject);
      aop.push_back(op);
      return;
    }
    case DTT_ARRAY: {
      CDataType* pdtElement = mdFollowTypedefs(static_cast<CDataType_Array*>(pdt)->GetElementType());
      if (pdtElement == nullptr || pdtElement->GetSize() <= 0) {
        return;
      }
      const SLONG slSize = pdtElement->GetSize();
      for (INDEX i = static_cast<CDataType_Array*>(pdt)->GetElementsCount() - 1; i >= 0; i--) {
        CollectValue(pdtElement, pub + SQUAD(i) * slSize, ulFlags, ctDepth + 1, aop);
      }
      return;
    }
    case DTT_STRUCT: {
      // An engine class embedded in a script object tears itself down.
      CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
      if (IsScriptClass(pdts)) {
        CollectStruct(pdts, pub, ctDepth + 1, aop);
      }
      return;
    }
    default:
      return;
  }
}

void CollectStruct(CDataType_Struct* pdts, UBYTE* pub, INDEX ctDepth, std::vector<COwnedPointee>& aop) {
  INDEX ctLevels = 0;
  for (CDataType_Struct* pdtsLevel = pdts; IsScriptClass(pdtsLevel) && ctLevels < MD_MAX_TYPE_CHAIN;
       pdtsLevel = pdtsLevel->GetBaseStruct(), ctLevels++) {
    for (INDEX i = pdtsLevel->GetMembersCount() - 1; i >= 0; i--) {
      const CDataType_StructMember* pdtsm = pdtsLevel->GetMember(i);
      CDataType* pdtMember = pdtsm != nullptr ? pdtsm->GetType() : nullptr;
      // Only members that lie inside the object (a damaged layout reaches nothing beyond it).
      if (pdtMember == nullptr || pdtsm->GetOffset() < 0 ||
          SQUAD(pdtsm->GetOffset()) + pdtMember->GetSize() > SQUAD(pdts->GetSize())) {
        continue;
      }
      CollectValue(pdtMember, pub + pdtsm->GetOffset(), pdtsm->GetFlags(), ctDepth, aop);
    }
  }
}

// Marks the pointees that another one's deletion takes along: the same object again, or an
// aspect in the owned tree of an aspect that is a pointee itself (DeleteOwnedTree goes down
// through the children of the same owner).
void MarkCovered(std::vector<COwnedPointee>& aop) {
  std::unordered_set<const void*> setObjects;
  std::unordered_set<const CAspect*> setAspects;
  for (COwnedPointee& op : aop) {
    if (!setObjects.insert(op.op_mp.mp_pObject).second) {
      op.op_bCovered = TRUE;
    } else if (op.op_pas != nullptr) {
      setAspects.insert(op.op_pas);
    }
  }
  for (COwnedPointee& op : aop) {
    if (op.op_bCovered || op.op_pas == nullptr) {
      continue;
    }
    INDEX ct = 0;
    for (const CAspect* pas = op.op_pas; pas->GetParent() != nullptr && ct < MAX_PARENT_WALK;
         pas = pas->GetParent(), ct++) {
      if (pas->GetParent()->GetOwner() != pas->GetOwner()) {
        break;
      }
      if (setAspects.count(pas->GetParent()) != 0) {
        op.op_bCovered = TRUE;
        break;
      }
    }
  }
}

}  // namespace

void vmDeleteOwnedMembers(CDataType* pdtClass, void* pObject) {
  pdtClass = mdFollowTypedefs(pdtClass);
  if (pdtClass == nullptr || pObject == nullptr || pdtClass->GetKind() != DTT_STRUCT) {
    return;
  }
  std::vector<COwnedPointee> aop;
  CollectStruct(static_cast<CDataType_Struct*>(pdtClass), static_cast<UBYTE*>(pObject), 0, aop);
  if (aop.empty()) {
    return;
  }
  for (COwnedPointee& op : aop) {
    // A script object being deleted already (or retired) is not deleted again.
    if (vmIsObjectDeleted(op.op_mp.mp_pObject)) {
      op.op_bCovered = TRUE;
      continue;
    }
    op.op_mp = mdGetFinalObject(op.op_mp);
    if (op.op_mp.mp_pObject == nullptr || op.op_mp.mp_pdtType == nullptr) {
      op.op_bCovered = TRUE;
      continue;
    }
    // Every aspect class derives from CAspect alone, so the object's address is its aspect's.
    if (mdIsDerivedFrom(op.op_mp.mp_pdtType, CAspect::md_pdtDataType)) {
      op.op_pas = static_cast<CAspect*>(op.op_mp.mp_pObject);
    }
  }
  MarkCovered(aop);
  for (const COwnedPointee& op : aop) {
    if (op.op_bCovered) {
      continue;
    }
    try {
      if (op.op_pas != nullptr) {
        op.op_pas->DeleteOwnedTree();
      } else {
        mdDelete(op.op_mp);
      }
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
    }
  }
}

void vmDeleteWatchedOwnedMembers(CVMNativePartWatch* pnpw) {
  if (pnpw == nullptr || pnpw->npw_pdtClass == nullptr || pnpw->npw_bOwnedDeleted) {
    return;
  }
  pnpw->npw_bOwnedDeleted = TRUE;
  vmDeleteOwnedMembers(pnpw->npw_pdtClass, pnpw->npw_pObject);
}

}  // namespace DrovaneEngine
