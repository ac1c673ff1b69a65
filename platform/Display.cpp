// The headless desktop and its replaceable mode switch.
#include "platform/Display.h"

#include "Core/Reset.h"

namespace DrovaneEngine {

namespace {
SLONG HeadlessChangeDisplaySettings(const CPlatformDisplayMode*, ULONG) { return PLF_DISP_CHANGE_SUCCESSFUL; }
PlatformChangeDisplaySettings _pfnChangeDisplaySettings = &HeadlessChangeDisplaySettings;
void ResetDisplay() { _pfnChangeDisplaySettings = &HeadlessChangeDisplaySettings; }
CResetHook _rhDisplay(&ResetDisplay);
}  // namespace

void plfGetDesktopInfo(CPlatformDesktopInfo& pdi) { pdi = CPlatformDesktopInfo(); }

SLONG plfChangeDisplaySettings(const CPlatformDisplayMode* pdm, ULONG ulFlags) {
  return _pfnChangeDisplaySettings(pdm, ulFlags);
}

PlatformChangeDisplaySettings plfSetChangeDisplaySettings(PlatformChangeDisplaySettings pfn) {
  PlatformChangeDisplaySettings pfnOld = _pfnChangeDisplaySettings;
  _pfnChangeDisplaySettings = pfn != nullptr ? pfn : &HeadlessChangeDisplaySettings;
  return pfnOld;
}

}  // namespace DrovaneEngine
