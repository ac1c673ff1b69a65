// Do-nothing stand-ins for the start-up calls into the parts of the world subsystem that are not
// built yet (simulation, projects, saved games), until that code exists.
#include "startup/stubs/World.h"

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareProject() {}
void mdDeclareSimulation() {}
void mdDeclareSimulationSettings() {}

Time _tmCurrentTime{0};

namespace {
CResetHook _rhClock([] { _tmCurrentTime = Time{0}; });
}  // namespace

void mdDeclareWorldSaveData() {
  if (CWorldSaveData::md_pdtDataType != nullptr && CWorldSaveData::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CWorldSaveData, "CWorldSaveData", 1, "", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
