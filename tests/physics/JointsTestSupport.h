// Shared set-up of the tests of the hinge, slider, wheel, turret, linear motion and manipulator
// joints: their declarations, a world stepped by hand and cluster data filled from bodies.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "PhysicsTestSupport.h"
#include "physics/ClusterSolver.h"
#include "physics/ContactJoint.h"
#include "physics/PhysicsSettings.h"
#include "physics/joints/AircraftJoint.h"
#include "physics/joints/AngularMotionJoint.h"
#include "physics/joints/BalanceJoint.h"
#include "physics/joints/ConeJoint.h"
#include "physics/joints/GenericMotorJoint.h"
#include "physics/joints/HingeJoint.h"
#include "physics/joints/HovercraftJoint.h"
#include "physics/joints/LinearMotionJoint.h"
#include "physics/joints/ManipulatorJoint.h"
#include "physics/joints/ParachutingJoint.h"
#include "physics/joints/SliderJoint.h"
#include "physics/joints/TurretJoint.h"
#include "physics/joints/WheelJoint.h"
#include "world/simulation/Simulation.h"

namespace phytest {

constexpr FLOAT JT_TWO_PI = 6.2831855f;
constexpr FLOAT JT_DEG = 0.017453292f;

inline void DeclareJointKindsForTests() {
  DeclarePhysicsForTests();
  mdDeclareHingeJoint();
  mdDeclareSliderJoint();
  mdDeclareWheelJoint();
  mdDeclareTurretJoint();
  mdDeclareLinearMotionJoint();
  mdDeclareManipulatorJoint();
  mdDeclareAircraftJoint();
  mdDeclareParachutingJoint();
  mdDeclareHovercraftJoint();
  mdDeclareAngularMotionJoint();
  mdDeclareBalanceJoint();
  mdDeclareConeJoint();
  mdDeclareGenericMotorJoint();
}

inline QuatVect At(const Vector3f& v, const Quaternion4f& q = Quaternion4f::Identity()) {
  return QuatVect{q, v};
}
// A turn of fAngle radians about the unit axis.
inline Quaternion4f Turn(const Vector3f& vAxis, FLOAT fAngle) {
  return mthAxisAngleToQuaternion(Vector4f{vAxis.x, vAxis.y, vAxis.z, fAngle});
}

// A world of its own with a simulation clock, stepped by hand through the physics domain.
class CJointsTest : public CPhysicsTest {
 protected:
  void SetUp() override {
    DeclareJointKindsForTests();
    CPhysicsTest::SetUp();
    m_psim = std::make_unique<CSimulation>();
    m_psim->si_tmNow = Time::FromSeconds(1.0f);
    simSetCurrent(m_psim.get());
    wldSetCurrent(m_pwo);  // making the simulation current forgot the world
  }
  void TearDown() override {
    for (CBody* pbo : m_apbo) pbo->bo_iClusterIndex = -1;
    CPhysicsTest::TearDown();
    simSetCurrent(nullptr);
    m_psim.reset();
  }
  // A dynamic body at the placement with the mass and inertia of the primitive.
  CDynamicBody* BodyAt(const QuatVect& qv, FLOAT fMass = 1.0f, PrimitiveType prt = PRT_BOX,
                       FLOAT fSize = 1.0f) {
    CDynamicBody* pbo = NewBody<CDynamicBody>();
    pbo->SetAbsPlacement(qv);
    CPrimitiveDesc pd;
    pd.pd_prtType = prt;
    pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = fSize;
    pbo->SetMassProperties(pd, fMass);
    pbo->Initialize();
    m_apbo.push_back(pbo);
    return pbo;
  }
  // A joint of the kind initialized at the world placement, deleted by the fixture.
  template <class T>
  T* Make(CBody* pboSrc, CBody* pboDst, const QuatVect& qv = QuatVect::Identity()) {
    T* pjo = new T;
    pjo->Initialize(nullptr, pboSrc, pboDst, qv);
    m_apjo.push_back(pjo);
    return pjo;
  }
  // Cluster data of ctRows rows for the bodies at their current placements, substep 0.01 s.
  void Data(CClusterData& cd, const std::vector<CBody*>& apbo, INDEX ctRows, FLOAT fStep = 0.01f) {
    cd.SetSize(ctRows, INDEX(apbo.size()));
    cd.cl_mPlacements.Zero();
    for (INDEX i = 0; i < INDEX(apbo.size()); i++) {
      mthSetQuatVectToMatrixRow(cd.cl_mPlacements, i, apbo[i]->GetAbsPlacement());
      apbo[i]->bo_iClusterIndex = i;
    }
    cd.cl_fStepTime = fStep;
    cd.cl_iFirstRow = 0;
  }
  // Steps the physics domain ct times by fStep.
  void Run(INDEX ct, FLOAT fStep = 0.01f) {
    for (INDEX i = 0; i < ct; i++) {
      m_psim->si_fStep = fStep;
      m_psim->si_tmNow += Time::FromSeconds(fStep);
      m_ppd->Step();
    }
  }
  std::unique_ptr<CSimulation> m_psim;
};

// Every component of every body's placement and velocities is a number.
inline BOOL BodiesAreFinite(const std::vector<CBody*>& apbo) {
  for (CBody* pbo : apbo) {
    const QuatVect qv = pbo->GetAbsPlacement();
    const FLOAT af[] = {qv.q.x,
                        qv.q.y,
                        qv.q.z,
                        qv.q.w,
                        qv.v.x,
                        qv.v.y,
                        qv.v.z,
                        pbo->bo_vVelocity.x,
                        pbo->bo_vVelocity.y,
                        pbo->bo_vVelocity.z,
                        pbo->bo_vAngVelocity.x,
                        pbo->bo_vAngVelocity.y,
                        pbo->bo_vAngVelocity.z};
    for (FLOAT f : af) {
      if (!std::isfinite(f)) return FALSE;
    }
  }
  return TRUE;
}

}  // namespace phytest
