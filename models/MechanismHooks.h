// What model configurations need of physics' mechanism template holders. Models sit below
// physics, so the configuration keeps the holder as the smart object its file refers to and
// reaches the holder's class through this record, which physics fills.
#pragma once

#include "Core/Object.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CMechanismTemplateHolder;

struct CMechanismHolderHooks {
  // The holder as the smart object a reference keeps, and back (null stays null).
  CSmartObject* (*mhh_pfnToSmart)(CMechanismTemplateHolder* pmth) = nullptr;
  CMechanismTemplateHolder* (*mhh_pfnFromSmart)(CSmartObject* pso) = nullptr;
  // The index of the mechanism template of that name, or -1.
  INDEX (*mhh_pfnFindMechanism)(CMechanismTemplateHolder* pmth, IDENT idName) = nullptr;
  // Whether the holder is a shared resource rather than one local to another file.
  BOOL (*mhh_pfnIsShared)(CMechanismTemplateHolder* pmth) = nullptr;
};
extern CMechanismHolderHooks mdl_mhhMechanisms;

}  // namespace DrovaneEngine
