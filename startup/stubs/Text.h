// The text resources' start-up call, declared here until text resources have their own header.
#pragma once

namespace DrovaneEngine {

// Creates and registers the resource file type of plain texts.
void engCreateTextFileType();

}  // namespace DrovaneEngine
