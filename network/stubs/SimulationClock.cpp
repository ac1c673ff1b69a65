// Stand-in for the simulation clock until simulations exist: no simulation runs, time 0.
#include "network/Neighbours.h"

namespace DrovaneEngine {

Time simNow() { return Time{0}; }

}  // namespace DrovaneEngine
