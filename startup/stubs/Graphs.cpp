// Do-nothing stand-ins for the start-up calls into value graphs and their kinds, until that code exists.
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareCombineGraph() {}
void mdDeclareGraph() {}
void mdDeclareLinearGraph() {}
void mdDeclareRandomGraph() {}
void mdDeclareSineGraph() {}
void mdDeclareStepDownGraph() {}
void mdDeclareStepGraph() {}
void mdDeclareStepUpGraph() {}
void mdDeclareValueGraph() {}

}  // namespace DrovaneEngine
