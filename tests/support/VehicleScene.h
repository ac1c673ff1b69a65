// The four-wheel chassis of the wheel joint's scenes and the vehicle benchmark: a box chassis
// of mass 100 on four cylinder wheels lying along their axles (cylinder hulls on a static box
// floor, so that the physics step finds the contacts), each on a wheel joint at the wheel's centre.
#pragma once

#include <vector>

#include "Core/Math.h"
#include "physics/Body.h"
#include "physics/joints/WheelJoint.h"

namespace DrovaneEngine {
class CHull;
}  // namespace DrovaneEngine

namespace phytest {

using namespace DrovaneEngine;

// The hull side, in a file of its own (the collision and physics headers do not meet): a
// primitive hull placed in the current world, on the body and as its child when one is given.
CHull* vsNewPrimitiveHull(const CPrimitiveDesc& pd, const QuatVect& qv, CBody* pbo, CAspect* pasBody);
void vsDeleteHull(CHull* phu);
void vsDeclareHulls();

struct CVehicleScene {
  static constexpr FLOAT CHASSIS_MASS = 100.0f;
  static constexpr FLOAT WHEEL_MASS = 5.0f;
  static constexpr FLOAT WHEEL_RADIUS = 0.35f;
  static constexpr FLOAT WHEEL_WIDTH = 0.3f;     // the cylinder's length along the axle
  static constexpr FLOAT HALF_TRACK = 1.0f;      // wheels at x = ±1
  static constexpr FLOAT HALF_BASE = 1.3f;       // and z = ±1.3; the rear pair at z = -1.3
  static constexpr FLOAT CHASSIS_HEIGHT = 0.4f;  // a box of 2 by 0.4 by 3.4

  CDynamicBody* vs_pboChassis = nullptr;
  CDynamicBody* vs_apboWheels[4] = {};  // front left, front right, rear left, rear right
  CWheelJoint* vs_apjoWheels[4] = {};
  std::vector<CHull*> vs_aphuHulls;  // the floor first

  // The floor's top at y = 0; the wheels touching it and the chassis centred at their height,
  // the joints' frames coinciding (so the springs start 0.2 short of their rest offset); the
  // steering of every wheel locked straight; springs of c 10000 and k 1000.
  void Build();
  void Destroy();
  // The rear wheels' motors: angular velocity w about their X axes (positive drives toward +Z)
  // with at most the force f; the bodies woken as the game's call would.
  void DriveRear(FLOAT w, FLOAT f);
  // How far the springs are compressed from their rest offset, averaged over the four wheels.
  FLOAT Deflection() const;
};

}  // namespace phytest
