// The macro language's per-world domain, as far as worlds use it, until the macro language exists.
#pragma once

#include "Core/MetaData.h"

namespace DrovaneEngine {

class CMacroDomain {
  MD_DECLARE_ROOT_CLASS(CMacroDomain)
 public:
  CMacroDomain() = default;
  CMacroDomain(const CMacroDomain&) = delete;
  CMacroDomain& operator=(const CMacroDomain&) = delete;
  virtual ~CMacroDomain() = default;
};

}  // namespace DrovaneEngine
