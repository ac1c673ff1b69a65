// Do-nothing stand-ins for the start-up calls into networking, until that code exists.
#include "startup/stubs/Network.h"

#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareClientInterface() {}
void mdDeclareCommunicationInterface() {}
void mdDeclareDemo() {}
void mdDeclareNetwork() {}
void mdDeclareNetworkSession() {}
void mdDeclareServerInterface() {}
void mdDeclareOnline() {}

namespace {
CNetworkInterface* _pniCurrent = nullptr;  // not owned
}  // namespace

CNetworkInterface* netGetInterface() { return _pniCurrent; }
void netSetInterface(CNetworkInterface* pni) { _pniCurrent = pni; }
BOOL netIsHost() { return _pniCurrent != nullptr && _pniCurrent->IsHost(); }
BOOL netIsRemote() { return _pniCurrent != nullptr && _pniCurrent->IsRemote(); }
void netReadUpdateObject(CMetaPointer) {}
void netCopyObject(CMetaPointer, CMetaPointer) {}

}  // namespace DrovaneEngine
