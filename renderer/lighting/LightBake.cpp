// Baking a whole world.
#include "renderer/lighting/LightBake.h"

#include <algorithm>
#include <vector>

#include "renderer/domain/Renderable.h"
#include "renderer/domain/RenderingDomain.h"
#include "renderer/frame/Frame.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

// Takes the current world's renderables by bake priority and bakes them one after another.
// Priorities are read once per renderable before the sort, so the comparison calls nothing on the
// renderables themselves. With no world or no rendering domain the list stays empty and
// renBakeWorld returns 0.
void renGetBakeOrder(CDynamicContainer<CRenderable>& creOrder) {
  creOrder.Clear();
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || pwo->wo_prdRendering == nullptr) return;
  const CDynamicContainer<CRenderable>& cre = pwo->wo_prdRendering->rd_creRenderables;
  std::vector<std::pair<INDEX, CRenderable*>> aOrder;
  aOrder.reserve(size_t(cre.Count()));
  for (INDEX i = 0; i < cre.Count(); i++) aOrder.emplace_back(cre[i]->GetBakePriority(), cre[i]);
  // Priorities 0, 5, 0 give the order second, first, third.
  std::stable_sort(aOrder.begin(), aOrder.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& p : aOrder) creOrder.Add(p.second);
}

INDEX renBakeWorld() {
  // The order is taken first: a bake that registers or removes renderables does not disturb it.
  CDynamicContainer<CRenderable> creOrder;
  renGetBakeOrder(creOrder);
  for (INDEX i = 0; i < creOrder.Count(); i++) renBake(creOrder[i]);
  return creOrder.Count();
}

}  // namespace DrovaneEngine
