// Stand-in for the simulation clock until simulations exist: time 0 and a step of 1/20 s,
// or what a test set.
#include "Core/Reset.h"
#include "network/Neighbours.h"

namespace DrovaneEngine {

namespace {
Time _tmStubNow{0};
FLOAT _fStubStep = 0.05f;
void ResetStubClock() {
  _tmStubNow = Time{0};
  _fStubStep = 0.05f;
}
CResetHook _rhStubClock(&ResetStubClock);
}  // namespace

Time simNow() { return _tmStubNow; }
FLOAT simGetStep() { return _fStubStep; }
void simSetStubClock(Time tmNow, FLOAT fStep) {
  _tmStubNow = tmNow;
  _fStubStep = fStep;
}

}  // namespace DrovaneEngine
