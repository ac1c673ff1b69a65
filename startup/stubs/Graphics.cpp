// Do-nothing stand-ins for the start-up calls into the graphics core, until that code exists.
#include "startup/EngineDeclarations.h"
#include "startup/stubs/Graphics.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareGfxColorFormat() {}
void mdDeclareDrawPort() {}
void mdDeclareFontService() {}
void mdDeclareFont() {}
void mdDeclareTextAlignment() {}
void mdDeclareGfxSettings() {}
void mdDeclareScreenShot() {}
void mdDeclareVertexBufferUploadTask() {}
void mdDeclareVertexBuffer() {}
void mdDeclareGfxEnums() {}

// Installs nothing: there is no back-end to install yet.
void gfxLoadAPIModule(GfxAPI) {}

}  // namespace DrovaneEngine
