// Do-nothing stand-ins for the start-up calls into the macro language, until that code exists.
#include "startup/stubs/Macro.h"

#include "Core/MetaDeclare.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareObjectExpressionOperators() {}
void mdDeclareMacroExpressions() {}
void mdDeclareMacroInterpreterImp() {}
// The per-world macro domain is declared with the interpreter.
void mdDeclareMacroInterpreter() {
  if (CMacroDomain::md_pdtDataType != nullptr && CMacroDomain::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CMacroDomain, "CMacroDomain", 1, "", 0);
  MD_END_CLASS();
}
void mdDeclareMacroFunctions() {}
void mdDeclareMacroGroupFunctions() {}
void mdDeclareMacroProgram() {}
void mdDeclareMacroStatements() {}
void mdDeclareMacroVariants() {}

}  // namespace DrovaneEngine
