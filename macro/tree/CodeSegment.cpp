// The base node, its IDs, the statement finder, the error record and the per-thread instances,
// with the declarations of the code tree's bases.
#include "macro/tree/CodeSegment.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/program/MacroProgram.h"
#include "macro/source/MacroSource.h"
#include "startup/VariantList.h"

namespace DrovaneEngine {

// Gives the nodes of the code tree their default behaviour and keeps the state that a node needs
// while a thread runs it. Nodes hold no such state themselves: it sits in instance objects in the
// current thread's containers, tied to the node by its ID. IDs must therefore be assigned before
// an instance is asked for. Instances are created on demand through the meta-data, from the node's
// class name, so the classes have to be declared first. Objects are deleted through their actual
// data type, with plain delete as the fallback when they report none.
void macDeleteObject(CObject* pob) {
  if (pob == nullptr) return;
  CDataType* pdt = pob->mdGetDataType();
  if (pdt != nullptr) {
    mdDelete(CMetaPointer(pdt, static_cast<void*>(pob)));
  } else {
    delete pob;
  }
}

// ---- The base node ----

BOOL CMacroCodeSegment::IsError() { return FALSE; }
// The base names no variable itself. A node with children overrides CollectChildrenVariables and
// is still reached through this call.
void CMacroCodeSegment::CollectVariables(CStaticStackArray<IDENT>& aidVars) {
  CollectChildrenVariables(aidVars);
}
void CMacroCodeSegment::CollectChildrenVariables(CStaticStackArray<IDENT>&) {}
// Visits this node only; a node with children has to override it for a visitor to reach them.
void CMacroCodeSegment::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  if (pmcsv != nullptr) pmcsv->Visit(this);
}
void CMacroCodeSegment::AssignChildrenIDs() {}
BOOL CMacroCodeSegment::Execute(BOOL) { return TRUE; }
// A node class that does not override this shows up as ERROR in the produced source.
void CMacroCodeSegment::GetCode(CMacroSource& msrc) { msrc.AddCode(" ERROR "); }
CString CMacroCodeSegment::GetCodeTemplate() { return CString(""); }
void CMacroCodeSegment::Compile_t() {}

// The operand passes into this object's ownership. The base has nowhere to keep it, so it is
// deleted at once and the caller must not use it afterwards.
void CMacroExpression::SetLeftOperand(CMacroExpression* pme) { macDeleteObject(pme); }
void CMacroExpression::SetRightOperand(CMacroExpression* pme) { macDeleteObject(pme); }
BOOL CMacroExpression::QueryFlag() { return TRUE; }

void CMacroCodeSegment::AssignID() {
  // An ID is given once: running this again keeps it, so that instances already tied to the node
  // still match.
  if (mcs_iID == -1) {
    CMacroProgram* pmp = mac_pmpCurrentProgram.Get();  // takes a ready replacement first
    if (pmp != nullptr) {
      mcs_iID = pmp->ProvideUniqueID();
    } else {
      // The node keeps -1, and the instance lookups refuse it.
      corLogGuardBreach();
    }
  }
  // Runs even when this node already had an ID, so that children without one still get theirs.
  AssignChildrenIDs();
}

void CMacroStatementFinder::Visit(CMacroCodeSegment* pmcs) {
  // The first match stays; the rest of the walk passes through here without effect.
  if (msf_pmsResult != nullptr || pmcs == nullptr || pmcs->mcs_iID != msf_iWantedID) return;
  CDataType* pdtStatement = CMacroStatement::md_pdtDataType;
  // The type is tested before the cast, so an expression with the wanted ID leaves the result
  // null.
  if (pdtStatement != nullptr && mdIsDerivedFrom(pmcs->mdGetDataType(), pdtStatement)) {
    msf_pmsResult = static_cast<CMacroStatement*>(pmcs);
  }
}

// ---- The error record ----

void CMacroError::GetCode(CMacroSource& msrc) { msrc.AddCode(mer_strSourceCode); }

void CMacroError::PrintToConsole() { conErrorF("%1", mer_strErrorDescription); }

// ---- Variables ----

CString CMacroVariableInstance::mdGetName() { return CString(strConvertIDToString(mvi_idName)); }

void CMacroVariableInstance::mdPostRead() {
  // A record read with an object pointer but no value gets a handle to that object as its value,
  // and the pointer is cleared. A value that was read wins, and the pointer is then left alone.
  if (mvi_vntValue.IsVoid() && mvi_pobObject != nullptr) {
    mvi_vntValue = vntHandleToVariant(CMetaHandle(mvi_pobObject, mvi_pobObject->mdGetDataType()));
    mvi_pobObject = nullptr;
  }
}

// ---- Instances ----

namespace {

// The name of a node's instance class: its class name with "Instance" appended.
CString InstanceClassName(CMacroCodeSegment* pmcs) {
  CDataType* pdtNode = pmcs->mdGetDataType();
  CString strName = pdtNode != nullptr ? pdtNode->GetNameText() : "";
  // CMacroStatementForeach, for example, gives CMacroStatementForeachInstance. An instance class
  // declared under any other name is not found.
  strName += "Instance";
  return strName;
}

// The class of a node's instances; null when none. Every evaluation of a stateful node asks for
// it, so the answer is kept per node class until the meta-data registry changes.
CDataType* InstanceClassOf(CMacroCodeSegment* pmcs) {
  struct CEntry {
    CDataType* ice_pdtNode = nullptr;
    CDataType* ice_pdtInstance = nullptr;
  };
  constexpr size_t CACHE_SIZE = 64;  // a power of two
  static CEntry _aice[CACHE_SIZE];
  static ULONG _ulGeneration = 0;
  const ULONG ulGeneration = mdGetRegistryGeneration();
  if (ulGeneration != _ulGeneration) {
    // Kept pointers may name types that are no longer registered, so the whole table is emptied.
    for (CEntry& ice : _aice) ice = CEntry();
    _ulGeneration = ulGeneration;
  }
  CDataType* pdtNode = pmcs->mdGetDataType();
  // The low address bits differ little between aligned objects and are shifted out; the mask then
  // gives a slot from 0 to 63. Address 0x1230 becomes 0x123, and its low six bits give slot 35.
  CEntry& ice = _aice[(reinterpret_cast<uintptr_t>(pdtNode) >> 4) & (CACHE_SIZE - 1)];
  // Two classes can share a slot, so the full pointer is compared; the later one simply overwrites
  // the entry. A kept null is an answer too and saves repeating a failed search.
  if (pdtNode != nullptr && ice.ice_pdtNode == pdtNode) return ice.ice_pdtInstance;
  CDataType* pdtInstance = mdFindByName(InstanceClassName(pmcs).c_str());
  // The lookup may itself have changed the registry; the entry holds for the generation after it.
  if (mdGetRegistryGeneration() == _ulGeneration && pdtNode != nullptr) {
    // Reached only if the lookup left the generation unchanged; otherwise nothing is kept, and the
    // next call empties the table.
    ice.ice_pdtNode = pdtNode;
    ice.ice_pdtInstance = pdtInstance;
  }
  return pdtInstance;
}

// The shared steps of the two lookups; T is the instance base, bExpression picks the messages.
template <class T, INDEX T::*piID>
T* GetInstance(CMacroCodeSegment* pmcs, CDynamicContainer<T>& cInstances, BOOL& bCreated, BOOL bExpression) {
  bCreated = FALSE;
  CDataType* pdtInstance = InstanceClassOf(pmcs);
  for (INDEX i = 0; i < cInstances.Count(); i++) {
    T* p = cInstances.Pointer(i);
    if (p == nullptr || p->*piID != pmcs->mcs_iID) continue;
    // The class must match exactly, since callers cast the result to their own instance class.
    if (pdtInstance != nullptr && p->mdGetDataType() == pdtInstance) return p;
    // A saved thread (damaged or hostile) gave the node an instance of another class: it is
    // never cast to the node's class, but dropped and made again.
    CDataType* pdtFound = p->mdGetDataType();
    conWarningF(
        bExpression
            ? "Macro expression instance of class %1 does not belong to node %2 (class %3); it is replaced.\n"
            : "Macro statement instance of class %1 does not belong to node %2 (class %3); it is replaced.\n",
        pdtFound != nullptr ? pdtFound->GetNameText() : "", pmcs->mcs_iID, InstanceClassName(pmcs));
    // Taken out of the container before it is deleted, so that no dangling pointer stays there.
    cInstances.Remove(p);  // the last one moves into its place
    if (pdtFound != nullptr) {
      mdDelete(CMetaPointer(pdtFound, static_cast<void*>(p)));
    } else {
      delete p;
    }
    // The search ends here, as the removal has reordered the container, and a fresh instance is
    // made below.
    break;
  }
  if (pdtInstance == nullptr) {
    conWarningF(bExpression ? "Can't find data type for expression instance class: %1.\n"
                            : "Can't find data type for statement instance class: %1.\n",
                InstanceClassName(pmcs));
    return nullptr;
  }
  CDataType* pdtBase = T::md_pdtDataType;
  const char* strCreate = bExpression ? "Can't create macro expressison instance of class %1.\n"
                                      : "Can't create macro statement instance of class %1.\n";
  // A class of that name that is no instance class is a fault of the declarations.
  if (pdtBase == nullptr || !mdIsDerivedFrom(pdtInstance, pdtBase) || mdIsAbstract(pdtInstance)) {
    conWarningF(strCreate, InstanceClassName(pmcs));
    return nullptr;
  }
  T* p = nullptr;
  try {
    // The new object comes back untyped; the base class check above is what makes this cast valid.
    p = static_cast<T*>(mdNew_t(pdtInstance).mp_pObject);
  } catch (const CException&) {
    // A throwing constructor ends in the same warning and null result as a creation that returns
    // nothing.
    p = nullptr;
  }
  if (p == nullptr) {
    conWarningF(strCreate, InstanceClassName(pmcs));
    return nullptr;
  }
  // The ID is set before the instance is added, because later lookups find it by nothing else.
  p->*piID = pmcs->mcs_iID;
  cInstances.Add(p);
  // TRUE also after a replacement, so the caller can tell that the instance holds no earlier
  // state.
  bCreated = TRUE;
  return p;
}

template <class T, INDEX T::*piID>
void DeleteInstance(CMacroCodeSegment* pmcs, CDynamicContainer<T>& cInstances) {
  // Finding no instance is no error. Break relies on this: it leaves a Foreach itself, and the
  // parent block may then leave it a second time.
  for (INDEX i = 0; i < cInstances.Count(); i++) {
    T* p = cInstances.Pointer(i);
    if (p == nullptr || p->*piID != pmcs->mcs_iID) continue;
    cInstances.Remove(p);  // the last one moves into its place
    CDataType* pdt = p->mdGetDataType();
    if (pdt != nullptr) {
      mdDelete(CMetaPointer(pdt, static_cast<void*>(p)));
    } else {
      delete p;
    }
    return;
  }
}

}  // namespace

CMacroExpressionInstance* macGetExpressionInstance(CMacroExpression* pme, BOOL& bCreated) {
  bCreated = FALSE;
  // Nodes without an ID would all match the same instance, so -1 is refused.
  if (pme == nullptr || pme->mcs_iID == -1 || mac_pmtCurrentThread == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return GetInstance<CMacroExpressionInstance, &CMacroExpressionInstance::mei_iID>(
      pme, mac_pmtCurrentThread->mt_ceiExpressions, bCreated, TRUE);
}

// The instance stays in the thread's container, so the caller must not delete it. Each thread has
// its own, which lets several threads run the same statement at once.
CMacroStatementInstance* macGetStatementInstance(CMacroStatement* pms, BOOL& bCreated) {
  bCreated = FALSE;
  if (pms == nullptr || pms->mcs_iID == -1 || mac_pmtCurrentThread == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return GetInstance<CMacroStatementInstance, &CMacroStatementInstance::msi_iID>(
      pms, mac_pmtCurrentThread->mt_csiStatements, bCreated, FALSE);
}

void macDeleteExpressionInstance(CMacroExpression* pme) {
  if (pme == nullptr || mac_pmtCurrentThread == nullptr) {
    corLogGuardBreach();
    return;
  }
  DeleteInstance<CMacroExpressionInstance, &CMacroExpressionInstance::mei_iID>(
      pme, mac_pmtCurrentThread->mt_ceiExpressions);
}

void macDeleteStatementInstance(CMacroStatement* pms) {
  if (pms == nullptr || mac_pmtCurrentThread == nullptr) {
    corLogGuardBreach();
    return;
  }
  DeleteInstance<CMacroStatementInstance, &CMacroStatementInstance::msi_iID>(
      pms, mac_pmtCurrentThread->mt_csiStatements);
}

// ---- Declarations ----

void macDeclareCodeTree() {
  // Makes a repeated call harmless, while a type that exists but is no longer registered is
  // declared again.
  if (CMacroCodeSegment::md_pdtDataType != nullptr && CMacroCodeSegment::md_pdtDataType->IsRegistered())
    return;

  // Comes first because the statement and expression classes name it as their base.
  MD_BEGIN_CLASS(CMacroCodeSegment, "CMacroCodeSegment", 1, "CObject", DTF_ABSTRACT);
  MD_MEMBER(mcs_iID, "INDEX", "", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroStatement, "CMacroStatement", 2, "CMacroCodeSegment", DTF_ABSTRACT);
  MD_MEMBER(ms_pmsParent, "CMacroStatement*", "", "2", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroExpression, "CMacroExpression", 3, "CMacroCodeSegment", DTF_ABSTRACT);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroError, "CMacroError", 1, "", 0);
  MD_MEMBER(mer_strErrorDescription, "CString", "", "1", 0);
  MD_MEMBER(mer_strSourceCode, "CString", "", "2", 0);
  MD_MEMBER(mer_iLineNumber, "INDEX", "", "3", 0);
  MD_MEMBER(mer_iColumn, "INDEX", "", "4", 0);
  MD_END_CLASS();

  // Abstract, as is the statement counterpart: GetInstance refuses to create an abstract class, so
  // only derived instance classes are ever made.
  MD_BEGIN_CLASS(CMacroExpressionInstance, "CMacroExpressionInstance", 1, "", DTF_ABSTRACT);
  MD_MEMBER(mei_iID, "INDEX", "", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroStatementInstance, "CMacroStatementInstance", 1, "", DTF_ABSTRACT);
  MD_MEMBER(msi_iID, "INDEX", "", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroVariableInstance, "CMacroVariableInstance", 1, "", 0);
  MD_MEMBER(mvi_idName, "IDENT", "Var name", "1", 0);
  MD_MEMBER(mvi_iID, "INDEX", "", "2", 0);
  MD_MEMBER(mvi_pobObject, "CObject*", "", "3", 0);
  MD_MEMBER(mvi_vntValue, "CVariant", "", "4", 0);
  // Without this hook a variable read with only an object pointer would keep an empty value.
  MD_HOOK(MD_POSTREAD, &CMacroVariableInstance::mdPostRead);
  MD_HOOK(MD_GETNAME, &CMacroVariableInstance::mdGetName);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
