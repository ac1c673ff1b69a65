// The physics domain as worlds and their tests include it, and the stand-in of the mechanism
// template holders.
#pragma once

#include "Core/Resource.h"
#include "Core/Types.h"
#include "physics/PhysicsDomain.h"

namespace DrovaneEngine {

// The mechanism templates ("*.mch") a model configuration refers to; the stand-in holds
// none until mechanisms exist.
class CMechanismTemplateHolder : public CResource {
  MD_DECLARE_CLASS(CMechanismTemplateHolder)
};
// The index of the mechanism template of that name: -1, none exist yet.
INDEX mchFindMechanismInHolder(CMechanismTemplateHolder* pmth, IDENT idName);
// Whether the holder is a shared resource rather than one local to another file.
BOOL mchIsShared(CMechanismTemplateHolder* pmth);

}  // namespace DrovaneEngine
