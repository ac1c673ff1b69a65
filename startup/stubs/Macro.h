// The macro language's per-world domain, as far as worlds use it.
#pragma once

#include "startup/MacroDomain.h"
