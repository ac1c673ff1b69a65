// What entity scripts call on mechanisms: the mechanism's own operations as class functions,
// and the functions that give an entity a mechanism built for its model renderable.
#pragma once

#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;
class CJoint;
class CMechanism;

// Declares the class functions "CMechanism::<name>" and the mch* entity functions below.
void phyDeclareMechanismScriptOperations();

}  // namespace DrovaneEngine
