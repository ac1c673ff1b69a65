// Do-nothing stand-ins for the start-up calls into variant values and lists, until that code exists.
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareVariantKinds() {}
void mdDeclareVariantImpVoid() {}
void mdDeclareVariantList() {}
void mdDeclareVariant() {}

}  // namespace DrovaneEngine
