// Input's start-up call, as start-up sees it until the input code is built; then the prototype
// moves into startup/EngineDeclarations.h.
#pragma once

namespace DrovaneEngine {

// Registers the input devices and creates the control block table.
void inpStartup();

}  // namespace DrovaneEngine
