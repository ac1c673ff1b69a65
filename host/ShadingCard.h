// The shading card of the host's --shadingcard: four cells of a 640 x 480 frame drawn with the
// default shader.
#pragma once

#include <vector>

#include "Core/Object.h"
#include "Core/Types.h"
#include "graphics/Graphics.h"
#include "materials/Texture.h"

namespace drovane_host {

// Its meshes and the default texture, made once for all frames of a display mode.
class CShadingCard {
 public:
  CShadingCard();
  ~CShadingCard();
  CShadingCard(const CShadingCard&) = delete;
  CShadingCard& operator=(const CShadingCard&) = delete;
  // Draws the card over the draw port (black, orthographic over its size): top left a quad with
  // the default texture, top right a lit sphere under the default light, bottom left a fan with
  // vertex colours and a wireframe, bottom right a strip skinned over two bones (the second
  // turned 30 degrees) under a translucent red fill. FALSE when there is no default shader.
  DrovaneEngine::BOOL Draw(DrovaneEngine::CDrawPort* pdp);

 private:
  DrovaneEngine::Ptr<DrovaneEngine::CTexture> sc_ptexDefault;
  std::vector<DrovaneEngine::FLOAT> sc_afQuad, sc_afQuadUV;
  std::vector<DrovaneEngine::FLOAT> sc_afSphere, sc_afSphereNormals;
  std::vector<DrovaneEngine::FLOAT> sc_afFan;
  std::vector<DrovaneEngine::ULONG> sc_aulFanColors;
  std::vector<DrovaneEngine::FLOAT> sc_afStrip, sc_afCover;
  std::vector<DrovaneEngine::UBYTE> sc_aubStripBones;
};

}  // namespace drovane_host
