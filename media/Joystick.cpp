// The joystick device: capabilities and log lines at construction, and the poll that turns the
// decoded evdev state into button, axis and hat values.
#include "media/Joystick.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/System.h"
#include "Core/Translate.h"

namespace DrovaneEngine {

namespace {

// Axis names follow the control order: entry 2 * i is the positive half of axis i and 2 * i + 1
// the negative half, the same pairing PollValues writes. Control 47, for example, is entry 47 - 44
// = 3, "Y-".
constexpr const char* _astrAxisNames[2 * PLF_JOY_AXES] = {"X+", "X-", "Y+", "Y-", "Z+", "Z-",
                                                          "R+", "R-", "U+", "U-", "V+", "V-"};
constexpr const char* _astrHatNames[4] = {"NORTH", "SOUTH", "WEST", "EAST"};
constexpr const char* _astrHatTexts[4] = {"ZIZAJoystickInput.North=NORTH", "ZIZAJoystickInput.South=SOUTH",
                                          "ZIZAJoystickInput.West=WEST", "ZIZAJoystickInput.East=EAST"};
// Entry i names the control whose value PollValues copies into basic control i; entry 0 has no
// source. The constructor finds sources by comparing names, so each string must equal what
// GetControlName returns, or that basic control stays unmapped.
constexpr const char* _astrBasicSources[8] = {nullptr, "Button1", "Button2", "WEST",
                                              "EAST",  "NORTH",   "SOUTH",   "Button3"};

}  // namespace

// A failed open still leaves a usable object: ID, name and basic sources are set either way, while
// ranges and description are filled only for an opened joystick.
CJoystickInputDevice::CJoystickInputDevice(INDEX iJoystick) {
  const INDEX iResult = jid_pj.Open(iJoystick);
  conLogF("\n");
  jid_bConnected = iResult == PLF_JOYERR_NOERROR;
  switch (iResult) {
    case PLF_JOYERR_NOERROR:
      break;
    case PLF_JOYERR_UNPLUGGED:
      conLogF("JoystickID(%1) : Joystick not available.\n", iJoystick);
      break;
    default:
      conLogF("JoystickID(%1) : Error %2.\n", iJoystick, strArg(ULONG(iResult), "#08x"));
      break;
  }
  jid_iJoystickID = iJoystick;
  for (INDEX i = 0; i < 8; i++) {
    jid_aiBasicSources[i] = -1;
    if (_astrBasicSources[i] == nullptr) continue;
    // Starting at INP_BASIC_CONTROLS keeps the basic controls themselves out of the search. During
    // construction the call runs this class's GetControlName, even if a derived class overrides
    // it.
    for (INDEX iControl = INP_BASIC_CONTROLS; iControl < JOY_CONTROLS; iControl++) {
      if (GetControlName(iControl) == CString(_astrBasicSources[i])) {
        jid_aiBasicSources[i] = iControl;
        break;
      }
    }
  }
  CString strRegistry("");
  if (jid_bConnected) {
    const CPlatformJoystickCaps& caps = jid_pj.pj_caps;
    // The poll scales by this copy and not by the capabilities, so a changed range takes effect at
    // the next poll.
    for (INDEX i = 0; i < PLF_JOY_AXES; i++) {
      jid_aslAxisRanges[2 * i] = caps.pjc_aslMin[i];
      jid_aslAxisRanges[2 * i + 1] = caps.pjc_aslMax[i];
    }
    // The key holds both IDs as four upper-case hex digits, so a vendor of 0x12A is looked up as
    // VID_012A.
    strRegistry = sysGetRegistryString(
        strPrintF(
            "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\"
            "Joystick\\OEM\\VID_%1&PID_%2\\OEMName",
            strArg(caps.pjc_ulVendor, "04X"), strArg(caps.pjc_ulProduct, "04X"))
            .c_str());
    jid_strDesc = strRegistry.Length() > 0 ? strRegistry : caps.pjc_strName;
  }
  jid_strName = strPrintF("Joystick%1", iJoystick);
  if (jid_bConnected) {
    const CPlatformJoystickCaps& caps = jid_pj.pj_caps;
    conLogF("JoystickID(%1) : Name: %2\n", iJoystick, jid_strName);
    conLogF("JoystickID(%1) : Description: \n  (REG): %2\n  (JCAP): %3\n", iJoystick, strRegistry,
            caps.pjc_strName);
    conLogF("JoystickID(%1) : %2 axes\n", iJoystick, caps.AxesCount());
    conLogF("JoystickID(%1) : %2 buttons\n", iJoystick, caps.pjc_ctButtons);
    if (caps.pjc_bHat) {
      conLogF("JoystickID(%1) : POV hat available.\n", iJoystick);
    } else {
      conLogF("JoystickID(%1) : POV hat N/A.\n", iJoystick);
    }
    conLogF("\n");
  }
}

CString CJoystickInputDevice::GetControlName(INDEX iControl) {
  // Button numbers start at 1: control 12 is Button1 and control 43 is Button32. An index outside
  // the three joystick ranges falls through to the basic control names.
  if (iControl >= JOY_FIRST_BUTTON && iControl < JOY_FIRST_AXIS) {
    return strPrintF("Button%1", iControl - JOY_FIRST_BUTTON + 1);
  }
  if (iControl >= JOY_FIRST_AXIS && iControl < JOY_FIRST_HAT)
    return _astrAxisNames[iControl - JOY_FIRST_AXIS];
  if (iControl >= JOY_FIRST_HAT && iControl < JOY_CONTROLS) return _astrHatNames[iControl - JOY_FIRST_HAT];
  return inpGetBasicControlName(InputControlIndex(iControl));
}

CString CJoystickInputDevice::GetControlText(INDEX iControl) {
  if (iControl >= JOY_FIRST_BUTTON && iControl < JOY_FIRST_AXIS) {
    const INDEX iButton = iControl - JOY_FIRST_BUTTON + 1;
    return strTranslate(strPrintF("ZIZAJoystickInput.Button%1=Button%1", iButton).c_str());
  }
  // Axis names are returned untranslated, unlike the button and hat texts.
  if (iControl >= JOY_FIRST_AXIS && iControl < JOY_FIRST_HAT)
    return _astrAxisNames[iControl - JOY_FIRST_AXIS];
  if (iControl >= JOY_FIRST_HAT && iControl < JOY_CONTROLS) {
    return strTranslate(_astrHatTexts[iControl - JOY_FIRST_HAT]);
  }
  return inpGetBasicControlText(InputControlIndex(iControl));
}

FLOAT CJoystickInputDevice::GetControlValue(INDEX iControl) {
  if (iControl < 0 || iControl >= JOY_CONTROLS) return 0.0f;
  return jid_afValues[iControl];
}

void CJoystickInputDevice::ResetValues() { memset(jid_afValues, 0, sizeof(jid_afValues)); }

void CJoystickInputDevice::PollValues() {
  // A failed read clears every value, so no button or axis stays held. The connected flag is left
  // alone, and the next poll tries to read again.
  if (!jid_bConnected || !jid_pj.Read()) {
    ResetValues();
    return;
  }
  const CPlatformJoystickCaps& caps = jid_pj.pj_caps;
  const CPlatformJoystickState& st = jid_pj.pj_state;
  for (INDEX i = 0; i < PLF_JOY_BUTTONS; i++) {
    jid_afValues[JOY_FIRST_BUTTON + i] = (st.pjs_ulButtons >> i) & 1 ? 1.0f : 0.0f;
  }
  for (INDEX i = 0; i < PLF_JOY_AXES; i++) {
    // The minimum maps to -1, the middle to 0, the maximum to 1; the ranges are signed, and a
    // position outside the range counts as its end.
    DOUBLE d = 0.0;
    const SLONG slMin = jid_aslAxisRanges[2 * i], slMax = jid_aslAxisRanges[2 * i + 1];
    // A missing axis or an empty range stays centred at 0, which also keeps the division below
    // from dividing by zero.
    if (caps.pjc_abAxis[i] && slMin < slMax) {
      // Converting before subtracting avoids integer overflow on wide signed ranges. With a range
      // of 0 to 200, position 50 gives 2 * 50 / 200 - 1 = -0.5.
      d = 2.0 * (DOUBLE(st.pjs_aslAxes[i]) - DOUBLE(slMin)) / (DOUBLE(slMax) - DOUBLE(slMin)) - 1.0;
      if (d < -1.0) d = -1.0;
      if (d > 1.0) d = 1.0;
    }
    const FLOAT f = FLOAT(d);
    // Each axis feeds two controls that are never negative, at most one of them above 0: -0.5
    // becomes 0 for the plus half and 0.5 for the minus half.
    jid_afValues[JOY_FIRST_AXIS + 2 * i] = f > 0 ? f : 0.0f;
    jid_afValues[JOY_FIRST_AXIS + 2 * i + 1] = f < 0 ? -f : 0.0f;
  }
  const BOOL bHat = caps.pjc_bHat;
  // Negative Y is NORTH and negative X is WEST. The two hat axes are tested separately, so a
  // diagonal sets two directions at once.
  jid_afValues[JOY_FIRST_HAT + 0] = bHat && st.pjs_slHatY < 0 ? 1.0f : 0.0f;
  jid_afValues[JOY_FIRST_HAT + 1] = bHat && st.pjs_slHatY > 0 ? 1.0f : 0.0f;
  jid_afValues[JOY_FIRST_HAT + 2] = bHat && st.pjs_slHatX < 0 ? 1.0f : 0.0f;
  jid_afValues[JOY_FIRST_HAT + 3] = bHat && st.pjs_slHatX > 0 ? 1.0f : 0.0f;
  // This must come last, as it copies values written above: basic control 3 takes WEST, control
  // 58.
  for (INDEX i = 1; i < 8; i++) {
    if (jid_aiBasicSources[i] >= 0) jid_afValues[i] = jid_afValues[jid_aiBasicSources[i]];
  }
}

}  // namespace DrovaneEngine
