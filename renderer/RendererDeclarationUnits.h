// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. renderer/RendererDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define RENDERER_DECLARATION_UNITS(X)         \
  X(mdDeclareDepthRendering)                  \
  X(mdDeclareInverseRendering)                \
  X(mdDeclareTextureBakerLightMap)            \
  X(mdDeclareShadowBuffer)                    \
  X(mdDeclareLightGrid)                       \
  X(mdDeclareLightSource)                     \
  X(mdDeclarePointLightSource)                \
  X(mdDeclareBillboardRenderable)             \
  X(mdDeclareCubeRenderable)                  \
  X(mdDeclareFlareConfiguration)              \
  X(mdDeclareFlareRenderable)                 \
  X(mdDeclareHazeEffect)                      \
  X(mdDeclareJointRenderable)                 \
  X(mdDeclareModelRenderableEnvelopeProvider) \
  X(mdDeclareModelRenderable)                 \
  X(mdDeclarePieSliceRenderable)              \
  X(mdDeclarePrimitiveRenderable)             \
  X(mdDeclareRenderableGrid)                  \
  X(mdDeclareRenderable)                      \
  X(mdDeclareSimpleBackgroundViewer)          \
  X(mdDeclareVisBoxRenderable)                \
  X(mdDeclareVisGroupRenderable)              \
  X(mdDeclareRenderingDomain)                 \
  X(mdDeclareRenderingSettings)               \
  X(mdDeclareRenderingVariables)

namespace DrovaneEngine {

#define RENDERER_DECLARE_UNIT_PROTOTYPE(fn) void fn();
RENDERER_DECLARATION_UNITS(RENDERER_DECLARE_UNIT_PROTOTYPE)
#undef RENDERER_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
