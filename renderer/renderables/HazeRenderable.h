// CHazeEffectRenderable: distance fog of a region. While the viewer is inside its box, or in
// the fade zone inside the box's faces, it hands the view being collected a fog record with a
// strength; the view blends the records into its fog and far clip. It draws nothing.
// CHazeEffect: the matching memberless rendering-effect type.
#pragma once

#include "Core/Math.h"
#include "renderer/domain/Renderable.h"

namespace DrovaneEngine {

class CHazeEffectRenderable : public CRenderable {
  MD_DECLARE_CLASS(CHazeEffectRenderable)
 public:
  // High priority: collected first, outside grids and groups.
  CHazeEffectRenderable();
  ~CHazeEffectRenderable() override = default;

  Box3f GetBoundingBox() override { return re_boxInfluence; }
  // With RSF_HAZE: an effect command (key 0x20000) while the viewer is in the box, and a fog
  // record for its view while the strength is above 0. Normalises re_fFar and re_fFadeDistance.
  void AddToRendering() override;
  BOOL CheckRay() override { return FALSE; }

  Box3f re_boxInfluence{3e38f, 3e38f, 3e38f, -3e38f, -3e38f, -3e38f};  // local; empty
  FLOAT re_fFadeDistance = 0.1f;  // depth of the fade zone inside the faces
  COLOR re_colHaze = 0x00FFFFFFu;
  FLOAT re_fNear = 0.0f;
  FLOAT re_fFar = 100.0f;
  FLOAT re_fFarClip = 0.0f;  // far clip wanted in the haze; 0: none
};

class CHazeEffect : public CRenderingEffect {
  MD_DECLARE_CLASS(CHazeEffect)
 public:
  CHazeEffect() = default;
  ~CHazeEffect() override = default;
};

}  // namespace DrovaneEngine
