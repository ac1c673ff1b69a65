// Do-nothing stand-ins for the start-up calls into collision, until that code exists.
#include "collision/CollisionStandIn.h"

#include "collision/CollisionDeclarationUnits.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {


}  // namespace DrovaneEngine
