// The start-up calls into materials and textures, declared here until they have their own header.
#pragma once

namespace DrovaneEngine {

// Creates and registers the resource file type of TGA pictures.
void texRegisterTGAFileType();
// Creates the default material attributes.
void _mtrInitializeMaterials();

}  // namespace DrovaneEngine
