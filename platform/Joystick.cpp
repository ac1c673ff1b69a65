// Joysticks over Linux evdev: finding and opening the n-th joystick, its capabilities by ioctl,
// and the decoder of input_event records.
#include "platform/Joystick.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Core/Reset.h"

namespace DrovaneEngine {

// Presents evdev devices as numbered joysticks with a decoded state. Open asks the current opener,
// evdev by default, for a descriptor and capabilities, then seeds the state from them. Read drains
// the descriptor and passes complete records to Apply, which looks button codes up in those same
// capabilities, so a joystick must be opened before Read can deliver anything. The opener is a
// single pointer shared by all joysticks and consulted only in Open; replacing it leaves an
// already open joystick alone.
INDEX CPlatformJoystickCaps::AxesCount() const {
  INDEX ct = 0;
  for (INDEX i = 0; i < PLF_JOY_AXES; i++) ct += pjc_abAxis[i] ? 1 : 0;
  return ct;
}

namespace {

PlatformJoystickOpener _pfnOpener = nullptr;  // null: evdev
void ResetOpener() { _pfnOpener = nullptr; }
CResetHook _rhOpener(&ResetOpener);

// The kernel fills its bitmaps as arrays of unsigned long, lowest bit first. With 64-bit longs,
// code 288 is bit 32 of word 4. There is no range check, so iBit must lie within the array.
bool TestBit(const unsigned long* aul, INDEX iBit) {
  constexpr INDEX ctBits = INDEX(sizeof(unsigned long) * 8);
  return (aul[iBit / ctBits] >> (iBit % ctBits)) & 1;
}

// The position in this table is the axis index in both the capabilities and the state; opening and
// Apply share it so that the two agree.
constexpr INDEX _aiAxisCodes[PLF_JOY_AXES] = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ};

// The devices in number order: event2 before event10.
std::vector<std::string> EventDevices() {
  // The number is kept beside the path because readdir gives no useful order and sorting by text
  // would put event10 before event2.
  std::vector<std::pair<long, std::string>> a;
  if (DIR* pdir = opendir("/dev/input")) {
    while (dirent* pde = readdir(pdir)) {
      if (strncmp(pde->d_name, "event", 5) != 0) continue;
      char* pchEnd = nullptr;
      const long l = strtol(pde->d_name + 5, &pchEnd, 10);
      if (pchEnd == pde->d_name + 5 || *pchEnd != 0) continue;
      a.emplace_back(l, std::string("/dev/input/") + pde->d_name);
    }
    closedir(pdir);
  }
  std::sort(a.begin(), a.end());
  std::vector<std::string> astr;
  for (auto& p : a) astr.push_back(p.second);
  return astr;
}

}  // namespace

// Numbers count from 0 over the qualifying devices only: if event0 is a keyboard and event3 and
// event7 are joysticks, joystick 1 is event7. A device that cannot be opened takes no number. On
// success the caller owns iFD; on failure it is -1 and caps is untouched.
INDEX plfOpenEvdevJoystick(INDEX iJoystick, CPlatformJoystickCaps& caps, int& iFD) {
  iFD = -1;
  if (iJoystick < 0) return PLF_JOYERR_UNPLUGGED;
  INDEX iFound = 0;
  INDEX iError = PLF_JOYERR_UNPLUGGED;
  constexpr INDEX ctLongBits = INDEX(sizeof(unsigned long) * 8);
  for (const std::string& strPath : EventDevices()) {
    const int fd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // A device we may not read might be the joystick asked for; say why, if nothing else is.
      if (errno == EACCES) iError = EACCES;
      continue;
    }
    // Each array has room for the highest code of its kind: with KEY_MAX 767 and 64-bit longs, 767
    // / 64 + 1 gives 12 words.
    unsigned long aulEv[EV_MAX / ctLongBits + 1] = {};
    unsigned long aulAbs[ABS_MAX / ctLongBits + 1] = {};
    unsigned long aulKey[KEY_MAX / ctLongBits + 1] = {};
    const bool bOK = ioctl(fd, EVIOCGBIT(0, sizeof(aulEv)), aulEv) >= 0 && TestBit(aulEv, EV_ABS) &&
                     TestBit(aulEv, EV_KEY) && ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(aulAbs)), aulAbs) >= 0 &&
                     ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(aulKey)), aulKey) >= 0 && TestBit(aulAbs, ABS_X) &&
                     TestBit(aulAbs, ABS_Y);
    // The short-circuit matters: iFound advances only for devices that passed the test. Those
    // passed over are closed here, so just the chosen descriptor stays open.
    if (!bOK || iFound++ != iJoystick) {
      close(fd);
      continue;
    }
    caps = CPlatformJoystickCaps();
    char achName[256] = {};
    if (ioctl(fd, EVIOCGNAME(sizeof(achName) - 1), achName) >= 0) caps.pjc_strName = achName;
    input_id id = {};
    if (ioctl(fd, EVIOCGID, &id) >= 0) {
      caps.pjc_ulVendor = id.vendor;
      caps.pjc_ulProduct = id.product;
    }
    for (INDEX i = 0; i < PLF_JOY_AXES; i++) {
      input_absinfo ai = {};
      // An axis that is absent or cannot be queried keeps the FALSE and zeros of the fresh caps.
      if (!TestBit(aulAbs, _aiAxisCodes[i]) || ioctl(fd, EVIOCGABS(_aiAxisCodes[i]), &ai) < 0) continue;
      caps.pjc_abAxis[i] = ai.minimum < ai.maximum;  // an empty or reversed range is no axis
      caps.pjc_aslMin[i] = ai.minimum;
      caps.pjc_aslMax[i] = ai.maximum;
      caps.pjc_aslValue[i] = ai.value;
    }
    caps.pjc_bHat = TestBit(aulAbs, ABS_HAT0X) && TestBit(aulAbs, ABS_HAT0Y);
    // Starting at BTN_MISC skips the ordinary keyboard keys. The slot a code gets here becomes its
    // bit number in pjs_ulButtons.
    for (INDEX iCode = BTN_MISC; iCode <= KEY_MAX && caps.pjc_ctButtons < PLF_JOY_BUTTONS; iCode++) {
      if (TestBit(aulKey, iCode)) caps.pjc_aiButtonCodes[caps.pjc_ctButtons++] = iCode;
    }
    iFD = fd;
    return PLF_JOYERR_NOERROR;
  }
  return iError;
}

PlatformJoystickOpener plfSetJoystickOpener(PlatformJoystickOpener pfn) {
  PlatformJoystickOpener pfnOld = _pfnOpener;
  _pfnOpener = pfn;
  return pfnOld;
}

INDEX CPlatformJoystick::Open(INDEX iJoystick) {
  // Closing first keeps the previous descriptor from leaking when the opener overwrites pj_iFD.
  Close();
  pj_caps = CPlatformJoystickCaps();
  const INDEX iResult =
      (_pfnOpener != nullptr ? _pfnOpener : &plfOpenEvdevJoystick)(iJoystick, pj_caps, pj_iFD);
  if (iResult != PLF_JOYERR_NOERROR) {
    Close();
    return iResult;
  }
  // Capabilities as a device reports them: at most 32 buttons, only usable ranges.
  pj_caps.pjc_ctButtons = std::clamp(pj_caps.pjc_ctButtons, INDEX(0), PLF_JOY_BUTTONS);
  for (INDEX i = 0; i < PLF_JOY_AXES; i++) {
    if (pj_caps.pjc_aslMin[i] >= pj_caps.pjc_aslMax[i]) pj_caps.pjc_abAxis[i] = FALSE;
  }
  pj_state = CPlatformJoystickState();
  // evdev reports an axis only when it changes, so without these starting positions a resting
  // stick would read 0 until moved.
  for (INDEX i = 0; i < PLF_JOY_AXES; i++) pj_state.pjs_aslAxes[i] = pj_caps.pjc_aslValue[i];
  return PLF_JOYERR_NOERROR;
}

// Repeated calls do nothing more, as pj_iFD is then -1. Dropping the partial record keeps its
// bytes from being joined to the next device's stream.
void CPlatformJoystick::Close() {
  if (pj_iFD >= 0) close(pj_iFD);
  pj_iFD = -1;
  pj_ctPartial = 0;
}

void CPlatformJoystick::Apply(UWORD uwType, UWORD uwCode, SLONG slValue) {
  if (uwType == EV_ABS) {
    for (INDEX i = 0; i < PLF_JOY_AXES; i++) {
      if (_aiAxisCodes[i] == uwCode) pj_state.pjs_aslAxes[i] = slValue;
    }
    if (uwCode == ABS_HAT0X) pj_state.pjs_slHatX = slValue < 0 ? -1 : slValue > 0 ? 1 : 0;
    if (uwCode == ABS_HAT0Y) pj_state.pjs_slHatY = slValue < 0 ? -1 : slValue > 0 ? 1 : 0;
  } else if (uwType == EV_KEY) {
    // Open clamps the count to 32, which keeps both the array index and the shift by i in range.
    for (INDEX i = 0; i < pj_caps.pjc_ctButtons; i++) {
      if (pj_caps.pjc_aiButtonCodes[i] != uwCode) continue;
      // 1 press, 2 auto-repeat, 0 release.
      if (slValue != 0) {
        pj_state.pjs_ulButtons |= 1u << i;
      } else {
        pj_state.pjs_ulButtons &= ~(1u << i);
      }
    }
  }
  // Other types (synchronisation, force feedback, misc) carry nothing for the values.
}

// Keeps reading until the descriptor would block, which is the one way to return TRUE, even if no
// event came.
BOOL CPlatformJoystick::Read() {
  if (pj_iFD < 0) return FALSE;
  static_assert(sizeof(input_event) <= sizeof(pj_aubPartial));
  constexpr INDEX ctRecord = INDEX(sizeof(input_event));
  UBYTE aub[64 * sizeof(input_event)];
  for (;;) {
    // Leftover bytes go in front of the new ones. With 24-byte records, a read of 40 bytes applies
    // one record and keeps 16; the next read continues at offset 16.
    memcpy(aub, pj_aubPartial, size_t(pj_ctPartial));
    const ssize_t ct = read(pj_iFD, aub + pj_ctPartial, sizeof(aub) - size_t(pj_ctPartial));
    if (ct < 0 && errno == EINTR) continue;
    if (ct < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TRUE;
    if (ct <= 0) {
      // An error or the end of the stream: the device is gone.
      pj_state = CPlatformJoystickState();
      for (INDEX i = 0; i < PLF_JOY_AXES; i++) {
        // A lost device reads as centred, with buttons and hat released. Halving before adding
        // avoids overflow: 0 to 255 gives 0 + 127 = 127.
        pj_state.pjs_aslAxes[i] = pj_caps.pjc_aslMin[i] / 2 + pj_caps.pjc_aslMax[i] / 2;
      }
      pj_ctPartial = 0;
      return FALSE;
    }
    const INDEX ctBytes = pj_ctPartial + INDEX(ct);
    INDEX iPos = 0;
    for (; iPos + ctRecord <= ctBytes; iPos += ctRecord) {
      input_event ie;
      // Copied out because the byte buffer promises no alignment for an input_event.
      memcpy(&ie, aub + iPos, sizeof(ie));
      Apply(ie.type, ie.code, ie.value);
    }
    pj_ctPartial = ctBytes - iPos;
    memcpy(pj_aubPartial, aub + iPos, size_t(pj_ctPartial));
  }
}

}  // namespace DrovaneEngine
