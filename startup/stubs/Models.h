// The animation clock, as far as entity creation uses it, until models and animation exist.
#pragma once

#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Sets the time that animations are evaluated at; aniGetTime reads it back.
void aniSetTime(Time tm);
Time aniGetTime();

// Settings of skinning that the graphics report reads.
extern BOOL mdl_bHardwareSkinning;      // skinning runs on the GPU
extern INDEX mdl_iMaxWeightsPerVertex;  // most bone weights per vertex in hardware skinning

}  // namespace DrovaneEngine
