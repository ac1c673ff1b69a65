// The model view of the host's --model: a model configuration drawn in every frame, seen from
// +z, optionally playing an animation and showing its skeleton.
#pragma once

#include <memory>
#include <string>

#include "Core/Object.h"
#include "Core/Types.h"
#include "graphics/Graphics.h"

namespace DrovaneEngine {
class CModelConfiguration;
class CModelInstance;
}  // namespace DrovaneEngine

namespace drovane_host {

class CModelView {
 public:
  ~CModelView();
  CModelView(const CModelView&) = delete;
  CModelView& operator=(const CModelView&) = delete;
  // Loads the model file; null (the reason on standard error) when it is missing or damaged.
  // An animation the model does not have is warned about, and the rest pose is shown.
  static std::unique_ptr<CModelView> Load(const std::string& strFile, const std::string& strAnimation,
                                          bool bSkeleton);
  // Draws frame iFrame (the animation clock at iFrame / 30 s) over the draw port: depth
  // cleared, a camera on +z at 1.2 times the box's half-diagonal from its centre, a 90 degree
  // horizontal view (near 0.01, far 1000), the default light.
  void Draw(DrovaneEngine::CDrawPort* pdp, DrovaneEngine::INDEX iFrame);

 private:
  CModelView() = default;
  DrovaneEngine::Ptr<DrovaneEngine::CModelConfiguration> mv_pmc;
  DrovaneEngine::CModelInstance* mv_pmi = nullptr;  // owned
  bool mv_bSkeleton = false;
};

}  // namespace drovane_host
