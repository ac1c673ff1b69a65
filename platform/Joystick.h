// Joysticks over Linux evdev: joystick n is the n-th /dev/input/event* device with X and Y axes
// and buttons. Its capabilities come from ioctl at opening; its events are read without blocking
// and decoded into axis positions, buttons and the hat. Tests open a stand-in: capabilities they
// give and a pipe into which they write input_event records.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

constexpr INDEX PLF_JOY_AXES = 6;      // X, Y, Z, R, U, V (evdev X, Y, Z, RX, RY, RZ)
constexpr INDEX PLF_JOY_BUTTONS = 32;  // Button1 to Button32

// Results of opening a joystick, numbered like the joystick driver's.
constexpr INDEX PLF_JOYERR_NOERROR = 0;
constexpr INDEX PLF_JOYERR_UNPLUGGED = 165;  // no such joystick

struct CPlatformJoystickCaps {
  CString pjc_strName;  // the device's name
  ULONG pjc_ulVendor = 0;
  ULONG pjc_ulProduct = 0;
  BOOL pjc_abAxis[PLF_JOY_AXES] = {};  // the axis exists with a usable range
  SLONG pjc_aslMin[PLF_JOY_AXES] = {};
  SLONG pjc_aslMax[PLF_JOY_AXES] = {};
  SLONG pjc_aslValue[PLF_JOY_AXES] = {};          // positions at opening
  INDEX pjc_ctButtons = 0;                        // up to 32
  INDEX pjc_aiButtonCodes[PLF_JOY_BUTTONS] = {};  // evdev key codes of Button1 on, in code order
  BOOL pjc_bHat = FALSE;                          // a point-of-view hat (ABS_HAT0X and ABS_HAT0Y)
  INDEX AxesCount() const;
};

struct CPlatformJoystickState {
  SLONG pjs_aslAxes[PLF_JOY_AXES] = {};
  ULONG pjs_ulButtons = 0;  // bit i: Button i+1 down
  SLONG pjs_slHatX = 0;     // -1 west, 1 east
  SLONG pjs_slHatY = 0;     // -1 north, 1 south
};

// Opens joystick n: fills the capabilities and gives a non-blocking descriptor to read events
// from; returns 0, PLF_JOYERR_UNPLUGGED or an errno value. Tests replace it.
typedef INDEX (*PlatformJoystickOpener)(INDEX iJoystick, CPlatformJoystickCaps& caps, int& iFD);
INDEX plfOpenEvdevJoystick(INDEX iJoystick, CPlatformJoystickCaps& caps, int& iFD);
// Null goes back to evdev. Returns the previous opener.
PlatformJoystickOpener plfSetJoystickOpener(PlatformJoystickOpener pfn);

// An open joystick: the descriptor, the capabilities and the decoded state.
class CPlatformJoystick {
 public:
  CPlatformJoystick() = default;
  ~CPlatformJoystick() { Close(); }
  CPlatformJoystick(const CPlatformJoystick&) = delete;
  CPlatformJoystick& operator=(const CPlatformJoystick&) = delete;

  INDEX Open(INDEX iJoystick);  // through the current opener; 0 on success
  void Close();
  // Reads what is waiting and applies it to the state. FALSE when the read failed (the device
  // went away): the state is then cleared.
  BOOL Read();

  CPlatformJoystickCaps pj_caps;
  CPlatformJoystickState pj_state;

 private:
  void Apply(UWORD uwType, UWORD uwCode, SLONG slValue);
  int pj_iFD = -1;
  UBYTE pj_aubPartial[32];  // the start of a record a read cut short
  INDEX pj_ctPartial = 0;
};

}  // namespace DrovaneEngine
