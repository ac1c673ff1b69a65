// The collision domain, as far as worlds use it, until the domain exists.
#pragma once

#include "Core/MetaData.h"
#include "Core/Types.h"
#include "collision/CollisionGrid.h"

namespace DrovaneEngine {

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
