// Argument values, modifier lists and argument blocks.
#include "materials/ShaderArgs.h"

#include <new>
#include <unordered_map>
#include <vector>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Memory.h"
#include "materials/ShadingState.h"

namespace DrovaneEngine {

void shaDeleteObject(CObject* pobj) {
  if (pobj == nullptr) {
    return;
  }
  CDataType* pdt = pobj->mdGetDataType();
  memPreDeleteRC_internal(pobj, pdt);
  pobj->~CObject();
  memDelete_internal(pobj);
  memPostDeleteRC_internal(pdt);
}

namespace {

// A new default-constructed object of the class of pobj (its own allocation, its data type),
// then given pobj's value.
template <class C>
CObject* CloneOf(const C& obj) {
  C* p = shaNewObject<C>();
  p->Copy(&obj);
  return p;
}

}  // namespace

// ---- The value kinds ----

#define SHA_ARGUMENT_VALUE_BODIES(C)            \
  void C::Copy(const CObject* pobj) {           \
    const C* p = dynamic_cast<const C*>(pobj);  \
    if (p != nullptr && p != this) {            \
      value = p->value;                         \
    }                                           \
  }                                             \
  CObject* C::Clone() const { return CloneOf(*this); }

SHA_ARGUMENT_VALUE_BODIES(CShaderArgValBOOL)
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValFLOAT)
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValSLONG)
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValVector3f)
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValMatrix44f)
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValCOLOR)
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValUVMap)
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValColorMap)
// Ptr assignment adds the reference to the new texture before it drops the old one.
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValTexture)
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValDepthCmp)
SHA_ARGUMENT_VALUE_BODIES(CShaderArgValBlendType)

#undef SHA_ARGUMENT_VALUE_BODIES

// ---- Modifiers ----

void CShaderModifier::Bake(CModelInstance* /*pmi*/, const Matrix34f& /*mPlacement*/) {}

CShaderModifierList::CShaderModifierList() { sml_csmModifiers.SetAllocationStep(16); }

CShaderModifierList::CShaderModifierList(const CShaderModifierList& sml) {
  sml_csmModifiers.SetAllocationStep(16);
  AppendClones(sml);
}

CShaderModifierList& CShaderModifierList::operator=(const CShaderModifierList& sml) {
  Copy(sml);
  return *this;
}

CShaderModifierList::~CShaderModifierList() {
  DeleteAll();
  sml_csmModifiers.Clear();
}

void CShaderModifierList::Copy(const CShaderModifierList& sml) {
  if (&sml == this) {
    return;
  }
  DeleteAll();
  sml_csmModifiers.PopAll();
  AppendClones(sml);
}

CShaderModifierList* CShaderModifierList::Clone() const {
  if (sml_csmModifiers.Count() == 0) {
    return nullptr;
  }
  CShaderModifierList* psml = shaNewObject<CShaderModifierList>();
  psml->AppendClones(*this);
  return psml;
}

void CShaderModifierList::ApplyModifications() {
  for (INDEX i = 0; i < sml_csmModifiers.Count(); i++) {
    CShaderModifier* psm = sml_csmModifiers[i];
    if (psm != nullptr) {
      psm->ApplyModifications();
    }
  }
}

CShaderModifier* CShaderModifierList::GetModifier(INDEX i) {
  if (i < 0 || i >= sml_csmModifiers.Count()) {
    corLogGuardBreach();
    return nullptr;
  }
  return sml_csmModifiers[i];
}

void CShaderModifierList::Finalize(EPlatform ePlatform) {
  for (INDEX i = sml_csmModifiers.Count() - 1; i >= 0; i--) {
    CShaderModifier* psm = sml_csmModifiers[i];
    if (psm != nullptr && (ULONG(psm->sm_ulPlatforms) & ULONG(ePlatform)) == 0) {
      sml_csmModifiers.RemoveKeepOrder(psm);
      shaDeleteObject(psm);
    }
  }
}

void CShaderModifierList::DeleteAll() {
  for (INDEX i = 0; i < sml_csmModifiers.Count(); i++) {
    CShaderModifier* psm = sml_csmModifiers[i];
    sml_csmModifiers[i] = nullptr;
    shaDeleteObject(psm);
  }
}

void CShaderModifierList::AppendClones(const CShaderModifierList& sml) {
  for (INDEX i = 0; i < sml.sml_csmModifiers.Count(); i++) {
    const CShaderModifier* psm = sml.sml_csmModifiers[i];
    if (psm == nullptr) {
      continue;  // a damaged list's hole is not carried over
    }
    CShaderModifier* psmClone = dynamic_cast<CShaderModifier*>(psm->Clone());
    if (psmClone != nullptr) {
      sml_csmModifiers.Add(psmClone);
    }
  }
}

// ---- Blocks ----

namespace {

// The members of a block's class that modifiers can overwrite: the argument values with a label,
// of the class and then of its bases up to CShaderArgs, in declaration order.
struct CArgumentMember {
  SLONG am_slOffset;
  IDENT am_idLabel;
};

// Walking the declarations and interning the labels on every read would cost more than the rest
// of a modified draw, so each class's list is kept until the registry changes (a class declared
// anew may reuse an address).
const std::vector<CArgumentMember>& ArgumentMembersOf(CDataType* pdtBlock) {
  static std::unordered_map<const CDataType*, std::vector<CArgumentMember>> _mapMembers;
  static ULONG _ulGeneration = 0;
  const ULONG ulGeneration = mdGetRegistryGeneration();
  if (ulGeneration != _ulGeneration) {
    _mapMembers.clear();
    _ulGeneration = ulGeneration;
  }
  auto it = _mapMembers.find(pdtBlock);
  if (it != _mapMembers.end()) {
    return it->second;
  }
  std::vector<CArgumentMember> aam;
  CDataType* pdtStop = CShaderArgs::md_pdtDataType;
  CDataType* pdtValue = CShaderArgumentValue::md_pdtDataType;
  for (CDataType* pdt = pdtBlock; pdt != nullptr && pdt != pdtStop && pdtValue != nullptr;) {
    CDataType* pdtFinal = mdFollowTypedefs(pdt);
    if (pdtFinal == nullptr || pdtFinal->GetKind() != DTT_STRUCT || pdtFinal == pdtStop) {
      break;
    }
    const CDataType_Struct* pdts = static_cast<const CDataType_Struct*>(pdtFinal);
    for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
      const CDataType_StructMember* pdtsm = pdts->GetMember(i);
      CDataType* pdtMember = pdtsm->GetType();
      if (pdtMember == nullptr || !mdIsDerivedFrom(pdtMember, pdtValue)) {
        continue;  // only argument values can be overwritten
      }
      const IDENT idLabel = strConvertStringToID(pdtsm->GetLabel());
      if (idLabel.IsValid()) {
        aam.push_back({pdtsm->GetOffset(), idLabel});
      }
    }
    pdt = pdts->GetBase();
  }
  return _mapMembers.emplace(pdtBlock, std::move(aam)).first->second;
}

}  // namespace

void CShaderArgs::ReadModifiers() {
  CDataType* pdt = mdGetDataType();
  if (pdt == nullptr) {
    return;
  }
  for (const CArgumentMember& am : ArgumentMembersOf(pdt)) {
    shaReadValue(am.am_idLabel,
                 reinterpret_cast<CShaderArgumentValue*>(reinterpret_cast<UBYTE*>(this) + am.am_slOffset));
  }
}

CDefaultShaderArgs::CDefaultShaderArgs() {
  dsa_savcWire.value = 0xFFEEEEEE;
  dsa_savcFill.value = 0xFFAAAAAA;
  dsa_savcBackWire.value = 0;
  dsa_savcBackFill.value = 0;
  dsa_savbFullBright.value = TRUE;
  dsa_savfUScale.value = 1.0f;
  dsa_savfVScale.value = 1.0f;
  dsa_savfUOffset.value = 0.0f;
  dsa_savfVOffset.value = 0.0f;
}

CDefaultShaderArgs& CDefaultShaderArgs::operator=(const CDefaultShaderArgs& dsa) {
  if (&dsa != this) {
    CShaderArgs::operator=(dsa);
    dsa_savcWire = dsa.dsa_savcWire;
    dsa_savcFill = dsa.dsa_savcFill;
    dsa_savcBackWire = dsa.dsa_savcBackWire;
    dsa_savcBackFill = dsa.dsa_savcBackFill;
    dsa_savbFullBright = dsa.dsa_savbFullBright;
    dsa_savcmColorMap = dsa.dsa_savcmColorMap;
    dsa_savtTexture = dsa.dsa_savtTexture;
    dsa_savuvUVMap = dsa.dsa_savuvUVMap;
    dsa_savfUScale = dsa.dsa_savfUScale;
    dsa_savfVScale = dsa.dsa_savfVScale;
    dsa_savfUOffset = dsa.dsa_savfUOffset;
    dsa_savfVOffset = dsa.dsa_savfVOffset;
  }
  return *this;
}

void CDefaultShaderArgs::Copy(const CObject* pobj) {
  const CDefaultShaderArgs* p = dynamic_cast<const CDefaultShaderArgs*>(pobj);
  if (p != nullptr) {
    *this = *p;
  }
}

// A clone keeps the modifiers too (each cloned), as the copy constructor does.
CObject* CDefaultShaderArgs::Clone() const {
  void* p = memNewRC_internal(static_cast<SLONG>(sizeof(CDefaultShaderArgs)), md_pdtDataType);
  return ::new (p) CDefaultShaderArgs(*this);
}

}  // namespace DrovaneEngine
