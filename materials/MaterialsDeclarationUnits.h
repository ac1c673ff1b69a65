// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. materials/MaterialsDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define MATERIALS_DECLARATION_UNITS(X)   \
  X(mdDeclareDefaultShaderService)       \
  X(mdDeclareShaderReload)               \
  X(mdDeclareShader)                     \
  X(mdDeclareArrayBaker)                 \
  X(mdDeclareGradientBaker)              \
  X(mdDeclareHeightGradientBaker)        \
  X(mdDeclareTextureBakerMixTextures)    \
  X(mdDeclareTextureBakerSimpleColor)    \
  X(mdDeclareTextureBakerSimpleTexture)  \
  X(mdDeclareTextureBakerTerrainTexture) \
  X(mdDeclareTextureBaker)               \
  X(mdDeclareBaseTexture)                \
  X(mdDeclareColorTexture)               \
  X(mdDeclareMovieTexture)               \
  X(mdDeclareStaticTexture)              \
  X(mdDeclareTextureModifier)            \
  X(mdDeclareTextureUploadTask)          \
  X(mdDeclareTexture)                    \
  X(mdDeclareMaterials)                  \
  X(mdDeclareTerrainLayer)               \
  X(mdDeclareTerrainSurface)

namespace DrovaneEngine {

#define MATERIALS_DECLARE_UNIT_PROTOTYPE(fn) void fn();
MATERIALS_DECLARATION_UNITS(MATERIALS_DECLARE_UNIT_PROTOTYPE)
#undef MATERIALS_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
