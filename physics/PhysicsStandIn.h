// The physics domain, as far as worlds use it, until physics dynamics exists: an empty object per
// world.
#pragma once

#include "Core/MetaData.h"

namespace DrovaneEngine {

class CPhysicsDomain {
  MD_DECLARE_ROOT_CLASS(CPhysicsDomain)
 public:
  CPhysicsDomain() = default;
  CPhysicsDomain(const CPhysicsDomain&) = delete;
  CPhysicsDomain& operator=(const CPhysicsDomain&) = delete;
  virtual ~CPhysicsDomain() = default;
};

}  // namespace DrovaneEngine
