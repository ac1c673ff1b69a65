// The host's bake of a world: `drovane --world FILE --bake` starts the world, bakes every
// renderable of it once (those of the highest bake priority first, so that light maps exist
// before what reads them), writes back each texture and shadow buffer that the bake changed,
// prints the bakes' progress and a summary, and exits.
#pragma once

#include "HostProject.h"

namespace drovane_host {

// 0 when the world was baked and everything it changed was written; 1 when the world does not
// start or a changed file cannot be written (the reason is printed); what hpPlay returns for a
// bad play (2 for bad options).
int bhBakeWorld(const CPlayOptions& po);

}  // namespace drovane_host
