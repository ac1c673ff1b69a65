// The compiler's symbol table. It holds the name list that the parser fills; the bindings,
// operand list and scopes are added with the code generator.
#pragma once

#include <unordered_map>

#include "Core/Containers.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// One entered name. A name, once entered, is never removed.
struct SymbolName {
  IDENT sn_idName;
  INDEX sn_iBinding = -1;  // the innermost binding; -1 while unbound
};

class CSymbolTable {
 public:
  CSymbolTable();

  // Enters the name (made an IDENT with strConvertStringToID) unless it is there; a null or
  // empty text is not entered.
  void DeclareName(const char* strName);
  // The name's entry in the name list, -1 when it was never entered.
  INDEX FindName(IDENT idName) const;

  CStaticStackArray<SymbolName> st_asnNames;  // in entry order

 private:
  // NOTE: stands in for the engine's chained hash table (1000 buckets, key rotated right by 3)
  // until that helper exists; only lookups go through it, so the swap changes no result.
  std::unordered_map<ULONG, INDEX> st_mapNameIndex;  // IDENT value -> index into st_asnNames
};

}  // namespace DrovaneEngine
