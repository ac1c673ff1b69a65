// The collision domain and its grid, as far as worlds use them, until collision exists.
#pragma once

#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Keeps only the parameters it was initialised with.
class CCollisionGrid {
  MD_DECLARE_ROOT_CLASS(CCollisionGrid)
 public:
  CCollisionGrid() = default;
  virtual ~CCollisionGrid() = default;
  void InitializeGrid(INDEX ctLevels, FLOAT fWorldSize) {
    cg_iGridLevels = ctLevels;
    cg_fGridWorldSize = fWorldSize;
  }
  INDEX cg_iGridLevels = 0;
  FLOAT cg_fGridWorldSize = 0.0f;
};

class CCollisionDomain {
  MD_DECLARE_ROOT_CLASS(CCollisionDomain)
 public:
  CCollisionDomain();
  CCollisionDomain(const CCollisionDomain&) = delete;
  CCollisionDomain& operator=(const CCollisionDomain&) = delete;
  virtual ~CCollisionDomain();
  CCollisionGrid* cd_pcgCollisionGrid;  // owned, never null; not declared
};

}  // namespace DrovaneEngine
