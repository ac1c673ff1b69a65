// The module declarer of meta-data module "Core".
#include "coredecl/CoreDeclarations.h"

#include "Core/MetaData.h"
#include "startup/StartupHooks.h"

namespace DrovaneEngine {

void mdDeclareModuleCore() {
  mdModuleDeclareBeg("Core");
#define CORE_CALL_DECLARATION_UNIT(fn) fn();
  CORE_DECLARATION_UNITS(CORE_CALL_DECLARATION_UNIT)
#undef CORE_CALL_DECLARATION_UNIT
  mdModuleDeclareEnd();
  // Commands queued while the module was not declared; the console above runs them.
  engCallStartupHook(eng_eshHooks.esh_pfnExecuteBatchedCommands);
}

}  // namespace DrovaneEngine
