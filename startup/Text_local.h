// Helpers shared by the text resource's source files.
#pragma once

#include "startup/Text.h"

namespace DrovaneEngine {

// Gives the line exactly one attribute byte per character: missing bytes are added as 0, extra
// ones dropped.
void txtFitAttributes(CHardLine& hl);

}  // namespace DrovaneEngine
