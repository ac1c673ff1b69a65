// The online-services module of a build without online services: its interface keeps every
// default, never goes online, and says so at start-up and in its login status.
#include "Core/Console.h"
#include "network/OnlineInterface.h"

namespace DrovaneEngine {
namespace {

const char* const _strNoServices = "This build offers no online services.";

class COnlineNone : public COnlineInterface {
 public:
  void Initialize() override { conInfoF("%1\n", _strNoServices); }
  CString LoginGetStatus() override { return _strNoServices; }
};

}  // namespace
}  // namespace DrovaneEngine

extern "C" __attribute__((visibility("default"))) DrovaneEngine::COnlineInterface* onlCreateInterface() {
  static DrovaneEngine::COnlineNone oi;
  return &oi;
}
