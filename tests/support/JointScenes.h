// Scenes of the cone and hovercraft joints that tests and benchmarks share: a hanging chain of
// cone-jointed links, shaken, and hovercraft over a static box floor.
#pragma once

#include <vector>

#include "Core/Math.h"
#include "physics/Body.h"
#include "physics/joints/ConeJoint.h"
#include "physics/joints/HovercraftJoint.h"

namespace DrovaneEngine {
class CHull;
}  // namespace DrovaneEngine

namespace phytest {

using namespace DrovaneEngine;

// Ten links of 0.2 by 0.2 by 1 (mass 1) hanging from the world at the origin, each link's Z
// axis along the chain (pointing down), joined by cone joints of 30° by 30° (twist ±30°) made
// from the template, at the top of each link.
struct CConeChainScene {
  static constexpr INDEX CT_LINKS = 10;
  static constexpr FLOAT LINK_LENGTH = 1.0f;

  std::vector<CDynamicBody*> cc_apboLinks;  // from the top
  std::vector<CConeJoint*> cc_apjoCones;    // [i] holds link i to link i - 1 (the world for 0)

  void Build();
  void Destroy();
  // Every 50 steps a sideways kick of 6 per second on the lowest link, turning round the four
  // horizontal directions; the bodies woken.
  void Shake(INDEX iStep);
  // The largest swing past its cone over all joints now, degrees (0 inside).
  FLOAT LargestExcess() const;
};

// ct hovercraft of mass 100 (boxes of 2 by 0.5 by 3) from the joint's template (jets 1 high at
// ±1 along Z), 10 apart along X, their centres at y = 1 over a static box floor whose top is y = 0.
struct CHovercraftScene {
  static constexpr FLOAT CRAFT_MASS = 100.0f;

  std::vector<CDynamicBody*> hs_apboCrafts;
  std::vector<CHovercraftJoint*> hs_apjoJets;
  std::vector<CHull*> hs_aphuHulls;  // the floor

  void Build(INDEX ct);
  void Destroy();
  // Every craft's propulsion: velocity v along its −Z axis with at most the force f.
  void Propel(FLOAT v, FLOAT f);
};

}  // namespace phytest
