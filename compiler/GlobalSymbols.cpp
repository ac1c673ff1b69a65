// The names every compile starts with: the data instances and named types of the meta-data
// registry (linked into the module), enumeration entries, TRUE, FALSE and NULL.
#include <cstring>
#include <unordered_set>

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Threads.h"
#include "compiler/Compiler.h"
#include "compiler/Operators_local.h"
#include "compiler/SymbolTable.h"
#include "world/machine/ScriptCode.h"

namespace DrovaneEngine {

namespace {

BOOL IsBoundToExtern(const char* strName) {
  const INDEX iOperand = sccFindSymbolOperand(strName);
  return iOperand >= 0 && sccGetOperand(iOperand).cod_slKind == SOK_EXTERN;
}

INDEX DeclareExtern(const char* strName, CDataType* pdtType, SLONG slLink) {
  sccDeclareName(strName);
  const INDEX iOperand = sccDeclareLocal(strName, SOK_EXTERN, pdtType);
  if (iOperand >= 0) sccGetOperand(iOperand).cod_slValue = slLink;
  return iOperand;
}

// A name bound to an SLONG constant of the constant area (kind 6).
void DeclareSLONGConstant(const char* strName, SLONG slValue) {
  sccDeclareName(strName);
  const INDEX iOperand = sccDeclareNamedConstant(strName, slValue);
  if (iOperand >= 0) sccGetOperand(iOperand).cod_slKind = SOK_CONSTANT;
}

}  // namespace

void sccDeclareGlobalSymbols() {
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr || scc_pscCompiler == nullptr) return;
  // A module compiled again keeps the links and names of its earlier compiles: its code holds
  // their indices. Only what the registry got since then (a module loaded after the first line
  // of the command module) is linked and named behind them.
  const BOOL bFirst = pcode->scm_amleInstanceLinks.Count() == 0 && pcode->scm_amleTypeLinks.Count() == 0;
  std::unordered_set<const void*> setLinked;
  for (INDEX i = 0; i < pcode->scm_amleInstanceLinks.Count(); i++) {
    setLinked.insert(pcode->scm_amleInstanceLinks[i].mle_pTarget);
  }
  for (INDEX i = 0; i < pcode->scm_amleTypeLinks.Count(); i++) {
    setLinked.insert(pcode->scm_amleTypeLinks[i].mle_pTarget);
  }

  // Under the registry's mutex: its containers must not change while they are walked.
  CSyncLock slMeta(mdGetMetaMutex());

  // 1. Links every data instance and binds it (its alias too) as an external operand.
  const CDynamicContainer<CDataInstance>& cdi = mdGetAllDataInstances();
  for (INDEX i = 0; i < cdi.Count(); i++) {
    CDataInstance* pdi = cdi.Pointer(i);
    if (pdi == nullptr || setLinked.count(pdi) > 0) continue;
    const char* strName = pdi->GetNameText();
    const SLONG slLink = pcode->scm_amleInstanceLinks.Count();
    CModuleLinkEntry& mle = pcode->scm_amleInstanceLinks.Push();
    mle.mle_strName = strName;
    mle.mle_pTarget = pdi;
    if (strName == nullptr || strName[0] == 0 || IsBoundToExtern(strName)) continue;
    DeclareExtern(strName, pdi->GetType(), slLink);
    if (pdi->GetAlias().IsValid()) {
      const char* strAlias = strConvertIDToString(pdi->GetAlias());
      if (strAlias != nullptr && strAlias[0] != 0 && std::strchr(strAlias, ' ') == nullptr &&
          !IsBoundToExtern(strAlias)) {
        DeclareExtern(strAlias, pdi->GetType(), slLink);
      }
    }
  }

  // 2. Links every named type; enumeration entries become SLONG constants.
  const CDynamicContainer<CDataType>& cdt = mdGetAllNamedTypes();
  for (INDEX i = 0; i < cdt.Count(); i++) {
    CDataType* pdt = cdt.Pointer(i);
    if (pdt == nullptr || setLinked.count(pdt) > 0) continue;
    CModuleLinkEntry& mle = pcode->scm_amleTypeLinks.Push();
    mle.mle_strName = pdt->GetNameText();
    mle.mle_pTarget = pdt;
    if (pdt->GetKind() != DTT_VALUEFIELD) continue;
    const CDataType_ValueField* pdtvf = static_cast<const CDataType_ValueField*>(pdt);
    for (INDEX iEntry = 0; iEntry < pdtvf->GetEntriesCount(); iEntry++) {
      const CDataType_ValueFieldEntry& vfe = pdtvf->GetEntry(iEntry);
      if (vfe.GetName() != nullptr && vfe.GetName()[0] != 0)
        DeclareSLONGConstant(vfe.GetName(), vfe.GetValue());
    }
  }

  // 3. Binds the truth values and the null pointer.
  if (!bFirst) return;
  DeclareSLONGConstant("TRUE", 1);
  DeclareSLONGConstant("FALSE", 0);
  DeclareSLONGConstant("NULL", 0);
}

}  // namespace DrovaneEngine
