// The macro interpreter's domain of a world, made and deleted by the world through its hook
// record.
#include "macro/MacroDomain.h"
#include "world/entities/WorldDomains.h"

namespace DrovaneEngine {

namespace {
const CWorldDomainFill _wdfMacro(WDK_MACRO, {&wldNewDomain<CMacroDomain>, &wldDeleteDomain<CMacroDomain>});
}  // namespace

}  // namespace DrovaneEngine
