// Stand-ins for the desktop queries and the full-screen mode switch of the display settings:
// a headless desktop with fixed values, and a mode switch that tests can replace.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// The desktop as the screen's device context and the system metrics tell it.
struct CPlatformDesktopInfo {
  SLONG pdi_slPlanes = 1;
  SLONG pdi_slBitsPerPixel = 32;
  SLONG pdi_slMonitors = 1;
  SLONG pdi_slScreenWidth = 1920;
  SLONG pdi_slScreenHeight = 1080;
  SLONG pdi_slVirtualWidth = 1920;
  SLONG pdi_slVirtualHeight = 1080;
};
// The headless desktop: one 1920 x 1080 monitor of 32 bits.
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

// Switches the screen to a mode (null: back to the stored settings). The headless desktop
// accepts every mode. Tests replace it; null restores the headless one. Returns the previous.
typedef SLONG (*PlatformChangeDisplaySettings)(const CPlatformDisplayMode* pdm, ULONG ulFlags);
SLONG plfChangeDisplaySettings(const CPlatformDisplayMode* pdm, ULONG ulFlags);
PlatformChangeDisplaySettings plfSetChangeDisplaySettings(PlatformChangeDisplaySettings pfn);

}  // namespace DrovaneEngine
