// Do-nothing stand-ins for the start-up calls into the scene renderer, until that code exists.
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareDepthRendering() {}
void mdDeclareInverseRendering() {}
void mdDeclareShadowBuffer() {}
void mdDeclareLightGrid() {}
void mdDeclareLightSource() {}
void mdDeclarePointLightSource() {}
void mdDeclareBillboardRenderable() {}
void mdDeclareCubeRenderable() {}
void mdDeclareFlareConfiguration() {}
void mdDeclareFlareRenderable() {}
void mdDeclareHazeEffect() {}
void mdDeclareJointRenderable() {}
void mdDeclareModelRenderableEnvelopeProvider() {}
void mdDeclareModelRenderable() {}
void mdDeclarePieSliceRenderable() {}
void mdDeclarePrimitiveRenderable() {}
void mdDeclareRenderableGrid() {}
void mdDeclareRenderable() {}
void mdDeclareSimpleBackgroundViewer() {}
void mdDeclareVisBoxRenderable() {}
void mdDeclareVisGroupRenderable() {}
void mdDeclareRenderingDomain() {}
void mdDeclareRenderingSettings() {}
void mdDeclareRenderingVariables() {}

}  // namespace DrovaneEngine
