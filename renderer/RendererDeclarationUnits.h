// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header; start-up
// calls the units in the order of its central list, through the table that
// engine/DeclarationTable.cpp fills with the prototypes below. A new unit goes here and in that
// list.
#pragma once

namespace DrovaneEngine {

void mdDeclareDepthRendering();
void mdDeclareInverseRendering();
void mdDeclareShadowBuffer();
void mdDeclareLightGrid();
void mdDeclareLightSource();
void mdDeclarePointLightSource();
void mdDeclareBillboardRenderable();
void mdDeclareCubeRenderable();
void mdDeclareFlareConfiguration();
void mdDeclareFlareRenderable();
void mdDeclareHazeEffect();
void mdDeclareJointRenderable();
void mdDeclareModelRenderableEnvelopeProvider();
void mdDeclareModelRenderable();
void mdDeclarePieSliceRenderable();
void mdDeclarePrimitiveRenderable();
void mdDeclareRenderableGrid();
void mdDeclareRenderable();
void mdDeclareSimpleBackgroundViewer();
void mdDeclareVisBoxRenderable();
void mdDeclareVisGroupRenderable();
void mdDeclareRenderingDomain();
void mdDeclareRenderingSettings();
void mdDeclareRenderingVariables();

}  // namespace DrovaneEngine
