// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header; start-up
// calls the units in the order of its central list, through the table that
// engine/DeclarationTable.cpp fills with the prototypes below. A new unit goes here and in that
// list.
#pragma once

namespace DrovaneEngine {

void mdDeclareDefaultShaderService();
void mdDeclareShaderReload();
void mdDeclareShader();
void mdDeclareArrayBaker();
void mdDeclareGradientBaker();
void mdDeclareHeightGradientBaker();
void mdDeclareTextureBakerLightMap();
void mdDeclareTextureBakerMixTextures();
void mdDeclareTextureBakerSimpleColor();
void mdDeclareTextureBakerSimpleTexture();
void mdDeclareTextureBakerTerrainTexture();
void mdDeclareTextureBaker();
void mdDeclareBaseTexture();
void mdDeclareColorTexture();
void mdDeclareMovieTexture();
void mdDeclareStaticTexture();
void mdDeclareTextureModifier();
void mdDeclareTextureUploadTask();
void mdDeclareTexture();
void mdDeclareMaterials();
void mdDeclareTerrainLayer();
void mdDeclareTerrainSurface();

}  // namespace DrovaneEngine
