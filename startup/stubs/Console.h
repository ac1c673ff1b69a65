// The console's batched-command run, which start-up calls after declaring the module "Engine".
#pragma once

#include "world/Settings.h"
