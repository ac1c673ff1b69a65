// The collision domain as worlds and their tests include it.
#pragma once

#include "collision/CollisionDomain.h"
