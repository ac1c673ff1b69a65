// Input's start-up call, declared here until the input code has its own header.
#pragma once

namespace DrovaneEngine {

// Registers the input devices and creates the control block table.
void inpStartup();

}  // namespace DrovaneEngine
