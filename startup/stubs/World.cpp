// Do-nothing stand-ins for the start-up calls into worlds, entities, the script runtime and the remote console, until that code exists.
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareAspect() {}
void mdDeclareEntityClass() {}
void mdDeclareEntityIterator() {}
void mdDeclareEntityProperties() {}
void mdDeclareEntity() {}
void mdDeclareRConSettings() {}
void mdDeclareRConFileTransport() {}
void mdDeclareRConLocalTransport() {}
void mdDeclareRConServer() {}
void mdDeclareRConTransport() {}
void mdDeclareStateManager() {}
void mdDeclareProject() {}
void mdDeclareScriptingDomain() {}
void mdDeclareSimulation() {}
void mdDeclareSimulationSettings() {}
void mdDeclareWorldSaveData() {}
void mdDeclareWorldService() {}
void mdDeclareWorld() {}

}  // namespace DrovaneEngine
