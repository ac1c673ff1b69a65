// The console's batched-command run, declared here until the console commands have their header.
#pragma once

namespace DrovaneEngine {

// Runs the console commands queued while their module was not declared yet.
void vmExecuteBatchedCommands();

}  // namespace DrovaneEngine
