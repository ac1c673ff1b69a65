// A dynamic body's mass properties from its primitive, by kind of primitive.
#include "PhysicsTestSupport.h"

namespace phytest {
namespace {

using PhyInertiaTest = CPhysicsTest;

TEST_F(PhyInertiaTest, DynamicBodyTakesItsInertiaFromThePrimitive) {
  struct CCase {
    PrimitiveType eType;
    FLOAT fX, fY, fZ, fMass;
    Vector3f vI;
  };
  const CCase acase[] = {
      {PRT_SPHERE, 2.0f, 2.0f, 2.0f, 5.0f, {2.0f, 2.0f, 2.0f}},
      {PRT_BOX, 1.0f, 2.0f, 3.0f, 12.0f, {13.0f, 10.0f, 5.0f}},
      {PRT_CYLINDER, 2.0f, 2.0f, 0.0f, 1.0f, {0.5833333f, 0.5f, 0.5833333f}},
      {PRT_CAPSULE, 2.0f, 2.0f, 0.0f, 1.0f, {0.5833333f, 0.5f, 0.5833333f}},
      // Cones and ellipsoids keep the inertia the body had.
      {PRT_CONE, 2.0f, 2.0f, 2.0f, 3.0f, {7.0f, 8.0f, 9.0f}},
      {PRT_ELIPSOID, 2.0f, 2.0f, 2.0f, 3.0f, {7.0f, 8.0f, 9.0f}},
  };
  for (const CCase& c : acase) {
    SCOPED_TRACE(testing::Message() << "primitive " << c.eType);
    CDynamicBody* pbo = Body(FALSE);
    pbo->bo_vI = Vector3f{7.0f, 8.0f, 9.0f};
    CPrimitiveDesc pd;
    pd.pd_prtType = c.eType;
    pd.pd_fSizeX = c.fX;
    pd.pd_fSizeY = c.fY;
    pd.pd_fSizeZ = c.fZ;
    pbo->SetMassProperties(pd, c.fMass);
    EXPECT_EQ(pbo->GetMass(), c.fMass);
    EXPECT_FLOAT_EQ(pbo->bo_vI.x, c.vI.x);
    EXPECT_FLOAT_EQ(pbo->bo_vI.y, c.vI.y);
    EXPECT_FLOAT_EQ(pbo->bo_vI.z, c.vI.z);
    EXPECT_FLOAT_EQ(pbo->GetI().m11, c.vI.y);
  }
  // The hybrid body takes the mass only.
  CHybridBody* pboH = Body<CHybridBody>(FALSE);
  CPrimitiveDesc pd;
  pboH->SetMassProperties(pd, 4.0f);
  EXPECT_EQ(pboH->bo_fMass, 4.0f);
  EXPECT_EQ(pboH->bo_vI.x, 1.0f);
}

}  // namespace
}  // namespace phytest
