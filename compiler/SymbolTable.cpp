// The symbol table's name list.
#include "compiler/SymbolTable.h"

#include "Core/Ident.h"

namespace DrovaneEngine {

CSymbolTable::CSymbolTable() {
  st_asnNames.SetAllocationStep(2048);
  st_asnNames.Reserve(4096);
}

void CSymbolTable::DeclareName(const char* strName) {
  const IDENT idName = strConvertStringToID(strName);
  if (!idName.IsValid()) return;
  if (st_mapNameIndex.find(idName.id_ulValue) != st_mapNameIndex.end()) return;
  const INDEX iName = st_asnNames.Count();
  SymbolName& sn = st_asnNames.Push();
  sn.sn_idName = idName;
  sn.sn_iBinding = -1;
  st_mapNameIndex.emplace(idName.id_ulValue, iName);
}

INDEX CSymbolTable::FindName(IDENT idName) const {
  const auto it = st_mapNameIndex.find(idName.id_ulValue);
  return it != st_mapNameIndex.end() ? it->second : -1;
}

}  // namespace DrovaneEngine
