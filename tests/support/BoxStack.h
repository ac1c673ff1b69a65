// A stack of unit boxes of mass 1 on a static floor, run through the whole pipeline: primitive
// hulls on dynamic bodies, the world's collision domain and box colliders, the physics step.
// Shared by the physics tests and the physics benchmarks.
#pragma once

#include <vector>

#include "Core/Math.h"
#include "Core/Types.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {
class CAspect;
class CBody;
class CHull;
class CWorld;
}  // namespace DrovaneEngine

namespace tstsupport {

using namespace DrovaneEngine;

// ct unit boxes with their bottoms at 0, 1, 2, ... above a floor whose top is at 0; the
// simulation and the world are made current while the stack lives.
class CBoxStack {
 public:
  explicit CBoxStack(INDEX ct, FLOAT fGravity = -30.0f);
  ~CBoxStack();
  CBoxStack(const CBoxStack&) = delete;
  CBoxStack& operator=(const CBoxStack&) = delete;

  // One simulation step of the physics domain (collision included).
  void Step(FLOAT fStep);
  BOOL AllAsleep() const;
  // Every box within 0.1 of its column and the top one above ct - 1.
  BOOL Standing() const;
  // The deepest overlap of two neighbours (or of the lowest box and the floor) along the stack.
  FLOAT Penetration() const;
  FLOAT TopHeight() const;
  static Vector3f BodyPosition(CBody* pbo);

  CSimulation bs_sim;
  CWorld* bs_pwo = nullptr;
  CHull* bs_phuFloor = nullptr;   // owned; no body: static geometry
  std::vector<CBody*> bs_apbo;    // owned, from the bottom up
  std::vector<CHull*> bs_aphu;    // owned, one per body
};

// The hull side, apart from the bodies' headers (a box hull, placed, parented and bodied).
CHull* tstNewBoxHull(FLOAT x, FLOAT y, FLOAT z, const QuatVect& qv);
void tstAttachHull(CHull* phu, CAspect* pasParent, CBody* pbo);
void tstDeleteHull(CHull* phu);
void tstDeclareHullTypes();

}  // namespace tstsupport
