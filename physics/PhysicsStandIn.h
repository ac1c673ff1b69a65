// The physics domain, as far as worlds use it, until physics dynamics exists: an empty object per
// world.
#pragma once

#include "Core/MetaData.h"
#include "Core/Resource.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CPhysicsDomain {
  MD_DECLARE_ROOT_CLASS(CPhysicsDomain)
 public:
  CPhysicsDomain() = default;
  CPhysicsDomain(const CPhysicsDomain&) = delete;
  CPhysicsDomain& operator=(const CPhysicsDomain&) = delete;
  virtual ~CPhysicsDomain() = default;
};

// The mechanism templates ("*.mch") a model configuration refers to; the stand-in holds
// none until physics dynamics exists.
class CMechanismTemplateHolder : public CResource {
  MD_DECLARE_CLASS(CMechanismTemplateHolder)
};
// The index of the mechanism template of that name: -1, none exist yet.
INDEX mchFindMechanismInHolder(CMechanismTemplateHolder* pmth, IDENT idName);
// Whether the holder is a shared resource rather than one local to another file.
BOOL mchIsShared(CMechanismTemplateHolder* pmth);

}  // namespace DrovaneEngine
