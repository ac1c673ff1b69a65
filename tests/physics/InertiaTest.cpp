#include <gtest/gtest.h>

#include "collision/PhysicsHooks.h"
#include "physics/Inertia.h"

namespace DrovaneEngine {
namespace {

TEST(InertiaTest, SolidShapesGiveTheirPrincipalMomentsAndCollisionReachesThem) {
  const Vector3f vSphere = phyGetSphereInertia(2.0f, 3.0f);
  EXPECT_FLOAT_EQ(vSphere.x, 7.2f);
  EXPECT_FLOAT_EQ(vSphere.y, 7.2f);
  EXPECT_FLOAT_EQ(vSphere.z, 7.2f);

  // A 1 x 2 x 3 box of mass 12: each axis takes the squares of the two other edges.
  const Vector3f vBox = phyGetBoxInertia(12.0f, 1.0f, 2.0f, 3.0f);
  EXPECT_FLOAT_EQ(vBox.x, 13.0f);
  EXPECT_FLOAT_EQ(vBox.y, 10.0f);
  EXPECT_FLOAT_EQ(vBox.z, 5.0f);

  // Radius 2, height 6, mass 3: about the Y axis m r^2 / 2, across it m (r^2/4 + h^2/12).
  const Vector3f vCylinder = phyGetCylinderInertia(3.0f, 2.0f, 6.0f);
  EXPECT_FLOAT_EQ(vCylinder.x, 12.0f);
  EXPECT_FLOAT_EQ(vCylinder.y, 6.0f);
  EXPECT_FLOAT_EQ(vCylinder.z, 12.0f);

  ASSERT_NE(cld_cphPhysics.cph_pfnGetBoxInertia, nullptr);
  const Vector3f vThroughRecord = cld_cphPhysics.cph_pfnGetBoxInertia(12.0f, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(vThroughRecord.x, vBox.x);
  EXPECT_EQ(cld_cphPhysics.cph_pfnGetSphereInertia(2.0f, 3.0f).y, vSphere.y);
  EXPECT_EQ(cld_cphPhysics.cph_pfnGetCylinderInertia(3.0f, 2.0f, 6.0f).y, vCylinder.y);
}

}  // namespace
}  // namespace DrovaneEngine
