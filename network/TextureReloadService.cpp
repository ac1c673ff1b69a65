// Services the network while the texture service reloads every texture, with the server's
// sending held: fills the texture service's hook (materials/TextureNetworkHook.h) while the
// engine library is loaded.
#include "materials/TextureNetworkHook.h"
#include "network/NetworkInterface.h"
#include "network/NetworkSettings.h"

namespace DrovaneEngine {

namespace {
void ServiceNetworkDuringTextureReload() {
  ser_bAllowSend = FALSE;
  netStep();
}

struct CTextureReloadServiceFill {
  CTextureReloadServiceFill() { tex_pfnServiceNetwork = &ServiceNetworkDuringTextureReload; }
};
const CTextureReloadServiceFill _trsFill;
}  // namespace

}  // namespace DrovaneEngine
