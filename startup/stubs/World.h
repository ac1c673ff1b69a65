// The script runtime's start-up call, declared here until script modules have their own header.
#pragma once

namespace DrovaneEngine {

// Creates and registers the resource file type of compiled script modules.
void vmRegisterScriptModuleFileType();

}  // namespace DrovaneEngine
