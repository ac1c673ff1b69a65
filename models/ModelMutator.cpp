// Model mutators: the run-time children of one instance and its material members.
#include "models/ModelMutator.h"

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "materials/Material.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Holds back per-instance changes behind one pointer, mi_pmmMutator, which stays null until
// mdlCreateMutator or the first added child fills it. Reading and removing functions take a null
// mutator as no changes, while mdlDeleteMutator reports it as a guard breach. The mutator owns its
// children, so adding hands a child over, removing hands it back, and deleting the mutator
// destroys those still held. mdlGetMutatedSurfaceMaterials then decides what a surface is drawn
// with.
CModelMutator::CModelMutator() { mm_cmiChildren.SetAllocationStep(16); }

CModelMutator::~CModelMutator() {
  DeleteChildren();
  mm_pmtrMaterial = nullptr;
}

void CModelMutator::DeleteChildren() {
  for (INDEX i = 0; i < mm_cmiChildren.Count(); i++) mdlDeleteChild(mm_cmiChildren.Pointer(i));
  mm_cmiChildren.Clear();
}

// The loop runs until no null is left, so several empty slots are dealt with as well as one, and
// the remaining children keep their order.
void CModelMutator::mdPostRead() {
  while (mm_cmiChildren.IsMember(nullptr)) mm_cmiChildren.RemoveKeepOrder(nullptr);
}

CModelMutator* mdlCreateMutator(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  if (pmi->mi_pmmMutator == nullptr) {
    pmi->mi_pmmMutator = static_cast<CModelMutator*>(mdNew(CModelMutator::md_pdtDataType).mp_pObject);
  }
  return pmi->mi_pmmMutator;
}

CModelMutator* mdlGetMutator(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return pmi->mi_pmmMutator;
}

void mdlDeleteMutator(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (pmi->mi_pmmMutator == nullptr) {
    corLogGuardBreach();
    return;
  }
  mdDelete(CMetaPointer(CModelMutator::md_pdtDataType, pmi->mi_pmmMutator));
  // Nulling the pointer lets the next mdlCreateMutator make a fresh mutator instead of returning
  // the destroyed one.
  pmi->mi_pmmMutator = nullptr;
}

void mdlDynamicallyAddChild(CModelInstance* pmi, CModelConfigChild* pmcc) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (pmcc == nullptr) return;
  CModelMutator* pmm = mdlCreateMutator(pmi);
  // A child already held would be destroyed twice.
  if (!pmm->mm_cmiChildren.IsMember(pmcc)) pmm->mm_cmiChildren.Add(pmcc);
}

void mdlDynamicallyRemoveChild(CModelInstance* pmi, CModelConfigChild* pmcc) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (pmi->mi_pmmMutator == nullptr) return;
  // The mutator stays in place even when its last child leaves, because it may still carry a
  // material.
  pmi->mi_pmmMutator->mm_cmiChildren.RemoveKeepOrder(pmcc);
}

CModelConfigChild* mdlGetDynamicChild(CModelInstance* pmi, IDENT idName) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  if (pmi->mi_pmmMutator == nullptr) return nullptr;
  const CDynamicContainer<CModelConfigChild>& cmcc = pmi->mi_pmmMutator->mm_cmiChildren;
  for (INDEX i = 0; i < cmcc.Count(); i++) {
    CModelConfigChild* pmcc = cmcc.Pointer(i);
    // The first child of that name wins when names repeat.
    if (pmcc != nullptr && pmcc->mcc_idName == idName) return pmcc;
  }
  return nullptr;
}

void mdlEnumDynamicChildren(CModelInstance* pmi, CDynamicContainer<CModelConfigChild>& cmccResult) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (pmi->mi_pmmMutator == nullptr) return;
  const CDynamicContainer<CModelConfigChild>& cmcc = pmi->mi_pmmMutator->mm_cmiChildren;
  // The pointers are appended to whatever the caller's container already holds, and the mutator
  // goes on owning the children.
  for (INDEX i = 0; i < cmcc.Count(); i++) cmccResult.Add(cmcc.Pointer(i));
}

void mdlDeleteAllDynamicChildren(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (pmi->mi_pmmMutator != nullptr) pmi->mi_pmmMutator->DeleteChildren();
}

INDEX mdlGetMutatedSurfaceMaterials(CModelInstance* pmi, CShaderPreset* pmtrOwn, CShaderPreset* apmtrResult[2]) {
  CModelMutator* pmm = pmi != nullptr ? pmi->mi_pmmMutator : nullptr;
  CShaderPreset* pmtrMutator = pmm != nullptr ? pmm->mm_pmtrMaterial.Get() : nullptr;
  INDEX ct = 0;
  // With own material A and mutator material B, combining gives A, B and 2, and not combining
  // gives B and 1. Without B the result is A and 1, even when A is null. pmm is only read once
  // pmtrMutator is known to be non-null, which implies a mutator.
  if (pmtrMutator == nullptr || pmm->mm_bCombineMaterials) apmtrResult[ct++] = pmtrOwn;
  if (pmtrMutator != nullptr) apmtrResult[ct++] = pmtrMutator;
  return ct;
}

void mdDeclareModelMutator() {
  if (mdIsDeclared(CModelMutator::md_pdtDataType)) return;
  mdDeclareMaterials();
  MD_BEGIN_CLASS(CModelMutator, "CModelMutator", 2, "", 0);
  MD_MEMBER(mm_bCombineMaterials, "BOOL", "", "1", 0);
  MD_MEMBER(mm_pmtrMaterial, "Ptr<CShaderPreset>", "", "2", 0);
  MD_MEMBER(mm_cmiChildren, "CDynamicContainer<CModelConfigChild>", "", "3", SMF_OWNED);
  MD_HOOK(MD_POSTREAD, &CModelMutator::mdPostRead);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
