// Do-nothing stand-ins for the start-up calls into physics dynamics, until that code exists.
#include "physics/PhysicsStandIn.h"

#include "Core/MetaDeclare.h"
#include "models/MechanismHooks.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "startup/Engine.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareMechanismMotionHandler() {}
void mdDeclareMechanismTemplate() {
  if (mdIsDeclared(CMechanismTemplateHolder::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CMechanismTemplateHolder, "CMechanismTemplateHolder", 1, "CResource", 0);
  MD_END_CLASS();
}

INDEX mchFindMechanismInHolder(CMechanismTemplateHolder* /*pmth*/, IDENT /*idName*/) { return -1; }

BOOL mchIsShared(CMechanismTemplateHolder* pmth) { return pmth->IsShared(); }

// Model configurations reach the holders through their hook record (models/MechanismHooks.h).
namespace {
CSmartObject* HolderToSmart(CMechanismTemplateHolder* pmth) { return pmth; }
CMechanismTemplateHolder* HolderFromSmart(CSmartObject* pso) { return dynamic_cast<CMechanismTemplateHolder*>(pso); }
struct CMechanismHooksFill {
  CMechanismHooksFill() {
    mdl_mhhMechanisms.mhh_pfnToSmart = &HolderToSmart;
    mdl_mhhMechanisms.mhh_pfnFromSmart = &HolderFromSmart;
    mdl_mhhMechanisms.mhh_pfnFindMechanism = &mchFindMechanismInHolder;
    mdl_mhhMechanisms.mhh_pfnIsShared = &mchIsShared;
  }
};
const CMechanismHooksFill _mhfMechanisms;
}  // namespace
void mdDeclareMechanism() {}

}  // namespace DrovaneEngine
