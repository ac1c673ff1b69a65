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
BOOL netIsLocal() { return _pniCurrent == nullptr || _pniCurrent->IsLocal(); }
BOOL netIsClient() { return _pniCurrent != nullptr && _pniCurrent->IsClient(); }
BOOL netIsDemoPlayback() { return _pniCurrent != nullptr && _pniCurrent->IsDemoPlayback(); }
BOOL netIsServer() { return _pniCurrent != nullptr && _pniCurrent->IsServer(); }
void netPreWorldChange(const char* strWorld) {
  if (_pniCurrent != nullptr) _pniCurrent->PreWorldChange(strWorld);
}
void netPostWorldChange(BOOL bWorldRuns) {
  if (_pniCurrent != nullptr) _pniCurrent->PostWorldChange(bWorldRuns);
}
void netOnWorldStop() {
  if (_pniCurrent != nullptr) _pniCurrent->OnWorldStop();
}
void netInitializeEntities() {
  if (_pniCurrent != nullptr) _pniCurrent->InitializeEntities();
}
void netReadUpdateObject(CMetaPointer) {}
void netCopyObject(CMetaPointer, CMetaPointer) {}

}  // namespace DrovaneEngine
