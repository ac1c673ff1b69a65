// A current simulation whose time and step a test sets, for code that reads the simulation
// clock (simNow, simGetStep) without running a world.
#pragma once

#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// Makes the test's simulation current (again, after a test reset) with this time and step.
inline void tstSetSimulationClock(Time tmNow, FLOAT fStep) {
  // Kept for the whole process; it holds no world.
  static CSimulation* _psim = new CSimulation;
  if (simGetCurrent() != _psim) simSetCurrent(_psim);
  _psim->si_tmNow = tmNow;
  _psim->si_tmCursor = tmNow;
  _psim->si_fStep = fStep;
}

}  // namespace DrovaneEngine
