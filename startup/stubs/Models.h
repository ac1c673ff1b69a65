// The animation clock, as far as entity creation uses it, until models and animation exist.
#pragma once

#include "Core/Time.h"

namespace DrovaneEngine {

// Sets the time that animations are evaluated at; aniGetTime reads it back.
void aniSetTime(Time tm);
Time aniGetTime();

}  // namespace DrovaneEngine
