// A height field as a world of its own, for the texture bakers' height passes over a picture:
// one renderable whose depth is a mesh of the field laid over a box, so that the bakers' depth
// rendering (renRenderDepth through the bakers' hook) sees it as it sees any world.
#pragma once

#include <vector>

#include "Core/Math.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "renderer/domain/Renderable.h"

namespace DrovaneEngine {

class CWorld;

// The mesh: the field's texel centres spread over the box's x-z extent (row 0 at the box's
// near z edge, column 0 at its low x edge; the box's edges take the nearest texel), each at the
// height of its depth below the box's top (0 the top, 1 the bottom; values outside are clipped).
// A field finer than the port it is drawn into is first sampled at the port's pixel centres, as
// the rasteriser skips triangles of less than a twentieth of a pixel.
class CHeightFieldRenderable : public CRenderable {
 public:
  CHeightFieldRenderable(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight, const Box3f& box);
  ~CHeightFieldRenderable() override = default;
  // Not a class of its own to the meta-data: made and deleted by its world only, never saved,
  // copied or scripted, it answers as a renderable.
  CDataType* mdGetDataType() const override { return CRenderable::md_pdtDataType; }
  Box3f GetBoundingBox() override { return hf_box; }
  void AddToRendering() override {}
  BOOL CheckRay() override { return FALSE; }
  // Unbiased depth of both faces: the field is ground to measure, not a shadow caster.
  void RenderDepth() override;

  std::vector<FLOAT> hf_afDepths;  // row-major, width x height
  PIX hf_pixWidth = 0;
  PIX hf_pixHeight = 0;
  Box3f hf_box{};
};

// Makes a world with the field's renderable at a placement current for its lifetime; the world
// that was current comes back when it goes. A field of no texels gives an empty world.
class CHeightFieldWorld {
 public:
  CHeightFieldWorld(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight, const Box3f& box,
                    const Matrix34f& mPlacement = Matrix34f::Identity());
  ~CHeightFieldWorld();
  CHeightFieldWorld(const CHeightFieldWorld&) = delete;
  CHeightFieldWorld& operator=(const CHeightFieldWorld&) = delete;

 private:
  CWorld* hfw_pwoPrevious = nullptr;  // current before; not held
  CWorld* hfw_pwo = nullptr;
  CHeightFieldRenderable* hfw_pre = nullptr;
};

}  // namespace DrovaneEngine
