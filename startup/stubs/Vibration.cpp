// Do-nothing stand-ins for the start-up calls into vibration effects, until that code exists.
#include "startup/stubs/Vibration.h"

#include "Core/MetaDeclare.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareXboxVibroFX() {}
void mdDeclareVibroChannel() {}
void mdDeclareVibroFeeler() {}
void mdDeclareVibroSource() {}
void mdDeclareVibroSyncList() {
  if (CVibroSyncList::md_pdtDataType != nullptr && CVibroSyncList::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CVibroSyncList, "CVibroSyncList", 1, "", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
