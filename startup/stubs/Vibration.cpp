// Do-nothing stand-ins for the start-up calls into vibration effects, until that code exists.
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareXboxVibroFX() {}
void mdDeclareVibroChannel() {}
void mdDeclareVibroFeeler() {}
void mdDeclareVibroSource() {}
void mdDeclareVibroSyncList() {}

}  // namespace DrovaneEngine
