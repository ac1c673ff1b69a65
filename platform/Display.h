// The desktop queries and the full-screen mode switch of the display settings: the X display's
// (XRandR) when $DISPLAY opens, else a headless desktop of no monitors; the mode switch can be
// replaced by tests.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// The desktop as the screen's device context and the system metrics tell it.
// Headless, every figure is 0: there is no screen to describe.
struct CPlatformDesktopInfo {
  SLONG pdi_slPlanes = 0;
  SLONG pdi_slBitsPerPixel = 0;
  SLONG pdi_slMonitors = 0;
  SLONG pdi_slScreenWidth = 0;
  SLONG pdi_slScreenHeight = 0;
  SLONG pdi_slVirtualWidth = 0;
  SLONG pdi_slVirtualHeight = 0;
};
// The X display's depth (bits a pixel), primary monitor size, screen size and monitor count;
// all 0 without a display.
void plfGetDesktopInfo(CPlatformDesktopInfo& pdi);

// The fields of a display mode that the mode switch is given.
constexpr ULONG PLF_DM_BITSPERPEL = 0x00040000;
constexpr ULONG PLF_DM_PELSWIDTH = 0x00080000;
constexpr ULONG PLF_DM_PELSHEIGHT = 0x00100000;
constexpr ULONG PLF_DM_DISPLAYFLAGS = 0x00200000;
constexpr ULONG PLF_DM_DISPLAYFREQUENCY = 0x00400000;
struct CPlatformDisplayMode {
  ULONG pdm_ulFields = 0;  // PLF_DM_* bits of the fields that are set
  ULONG pdm_ulWidth = 0;
  ULONG pdm_ulHeight = 0;
  ULONG pdm_ulBitsPerPel = 0;
  ULONG pdm_ulDisplayFlags = 0;
  ULONG pdm_ulDisplayFrequency = 0;
};

// Results of a mode switch, numbered as the display settings number them.
constexpr SLONG PLF_DISP_CHANGE_SUCCESSFUL = 0;
constexpr SLONG PLF_DISP_CHANGE_RESTART = 1;
constexpr SLONG PLF_DISP_CHANGE_FAILED = -1;
constexpr SLONG PLF_DISP_CHANGE_BADMODE = -2;
constexpr SLONG PLF_DISP_CHANGE_NOTUPDATED = -3;
constexpr SLONG PLF_DISP_CHANGE_BADFLAGS = -4;
constexpr SLONG PLF_DISP_CHANGE_BADPARAM = -5;
constexpr ULONG PLF_CDS_FULLSCREEN = 0x4;

// Switches the screen to a mode (null: back to the stored settings). On the X display a mode
// of the first monitor's list (XRandR) is set, and a size or rate it lacks is
// PLF_DISP_CHANGE_BADMODE; the headless desktop accepts every mode. Tests replace it; null
// restores the default one. Returns the previous.
typedef SLONG (*PlatformChangeDisplaySettings)(const CPlatformDisplayMode* pdm, ULONG ulFlags);
SLONG plfChangeDisplaySettings(const CPlatformDisplayMode* pdm, ULONG ulFlags);
PlatformChangeDisplaySettings plfSetChangeDisplaySettings(PlatformChangeDisplaySettings pfn);

}  // namespace DrovaneEngine
