// The desktop and its replaceable mode switch: the X display's when one opens, else headless.
#include "platform/Display.h"

#include "Core/Reset.h"
#include "platform/X11Display.h"

namespace DrovaneEngine {

// In platform/X11Display.cpp, for an open display.
SLONG plfX11ChangeDisplaySettings(const CPlatformDisplayMode* pdm, ULONG ulFlags);
void plfX11GetDesktopInfo(CPlatformDesktopInfo& pdi);

namespace {
// The display is looked up on each call. Without one, success is reported whatever the mode or
// flags.
SLONG DefaultChangeDisplaySettings(const CPlatformDisplayMode* pdm, ULONG ulFlags) {
  if (plfGetX11Display() != nullptr) return plfX11ChangeDisplaySettings(pdm, ulFlags);
  return PLF_DISP_CHANGE_SUCCESSFUL;
}
PlatformChangeDisplaySettings _pfnChangeDisplaySettings = &DefaultChangeDisplaySettings;
void ResetDisplay() { _pfnChangeDisplaySettings = &DefaultChangeDisplaySettings; }
CResetHook _rhDisplay(&ResetDisplay);
}  // namespace

void plfGetDesktopInfo(CPlatformDesktopInfo& pdi) {
  // Cleared first, so figures from an earlier call do not survive when there is no display.
  pdi = CPlatformDesktopInfo();
  if (plfGetX11Display() != nullptr) plfX11GetDesktopInfo(pdi);
}

SLONG plfChangeDisplaySettings(const CPlatformDisplayMode* pdm, ULONG ulFlags) {
  return _pfnChangeDisplaySettings(pdm, ulFlags);
}

PlatformChangeDisplaySettings plfSetChangeDisplaySettings(PlatformChangeDisplaySettings pfn) {
  PlatformChangeDisplaySettings pfnOld = _pfnChangeDisplaySettings;
  // Null is replaced by the default, so the pointer is never null and plfChangeDisplaySettings can
  // call it unchecked. Passing the returned pointer back in restores the earlier switch.
  _pfnChangeDisplaySettings = pfn != nullptr ? pfn : &DefaultChangeDisplaySettings;
  return pfnOld;
}

}  // namespace DrovaneEngine
