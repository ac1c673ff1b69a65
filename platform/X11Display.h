// The X display behind windows, display modes and the gamma ramp: one connection to $DISPLAY,
// opened when something first needs it, and the window system it installs in Core's windows.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// The connection (an X Display*), opened on first use from $DISPLAY; null when $DISPLAY is unset
// or the server does not answer (said once in the log).
void* plfGetX11Display();
// Closes the connection and deletes the system windows made on it (Core's windows stay); the
// next use opens $DISPLAY again. The test reset calls it.
void plfCloseX11Display();

// One mode of the display's first monitor (its CRTC), from XRandR.
struct CPlatformMode {
  SLONG pm_slWidth = 0;
  SLONG pm_slHeight = 0;
  SLONG pm_slRefreshRate = 0;  // Hz, rounded; 0 when the server gives no timing
};
// The modes of the first monitor, biggest first, without repeats of one size and rate; at most
// ctMax go into apm. Returns how many there are (0 without a display or XRandR).
INDEX plfGetDisplayModes(CPlatformMode* apm, INDEX ctMax);
// The first monitor's current mode; FALSE without a display.
BOOL plfGetCurrentDisplayMode(CPlatformMode& pm);
// The monitor rectangle (left, top, right, bottom in screen pixels) that holds the point.
BOOL plfGetMonitorRect(SLONG x, SLONG y, SLONG& slLeft, SLONG& slTop, SLONG& slRight, SLONG& slBottom);

// The first monitor's gamma ramp as 768 16-bit levels (256 red, 256 green, 256 blue), resampled
// to and from the CRTC's own ramp size. FALSE without a display or when the server keeps no ramp
// (a set ramp that does not read back counts as not set).
BOOL plfSetGammaRamp(const UWORD* auwRamp);
BOOL plfGetGammaRamp(UWORD* auwRamp);

// TRUE when a window manager runs on the display (it names itself on the root window).
BOOL plfHasWindowManager();

}  // namespace DrovaneEngine
