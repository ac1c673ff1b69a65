// The module declarer of meta-data module "Core".
#include "coredecl/CoreDeclarations.h"

#include "Core/MetaData.h"

namespace DrovaneEngine {

void mdDeclareModuleCore() {
  mdModuleDeclareBeg("Core");
#define CORE_CALL_DECLARATION_UNIT(fn) fn();
  CORE_DECLARATION_UNITS(CORE_CALL_DECLARATION_UNIT)
#undef CORE_CALL_DECLARATION_UNIT
  mdModuleDeclareEnd();
  vmExecuteBatchedCommands();
}

}  // namespace DrovaneEngine
