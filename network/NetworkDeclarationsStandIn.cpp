// Do-nothing stand-ins for the start-up calls into networking, until that code exists.
#include "network/NetworkDeclarationUnits.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareCommunicationInterface() {}
void mdDeclareNetwork() {}

}  // namespace DrovaneEngine
