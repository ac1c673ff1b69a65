// The physics domain as worlds and their tests include it.
#pragma once

#include "physics/PhysicsDomain.h"
