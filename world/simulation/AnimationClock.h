// The animation clock as the world sees it: a hook that models fill.
#pragma once

#include "Core/Time.h"

namespace DrovaneEngine {

// The time animations are evaluated at belongs to models, above the world. The simulation sets
// it at every step and entity creation at zero, through this pointer, which models fill from a
// static object of their own while the engine library is loaded; while it is null nothing is
// set.
typedef void (*AnimationSetTimeFunction)(Time tm);
extern AnimationSetTimeFunction sim_pfnSetAnimationTime;

inline void simSetAnimationTime(Time tm) {
  if (sim_pfnSetAnimationTime != nullptr) {
    sim_pfnSetAnimationTime(tm);
  }
}

}  // namespace DrovaneEngine
