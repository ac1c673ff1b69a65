// The four-wheel chassis scene: its bodies, joints and measurements.
#include "tests/support/VehicleScene.h"

#include "Core/MetaData.h"

namespace phytest {

namespace {

CPrimitiveDesc Prim(PrimitiveType prt, FLOAT x, FLOAT y, FLOAT z) {
  CPrimitiveDesc pd;
  pd.pd_prtType = prt;
  pd.pd_fSizeX = x;
  pd.pd_fSizeY = y;
  pd.pd_fSizeZ = z;
  return pd;
}

CDynamicBody* NewBodyAt(const QuatVect& qv, CPrimitiveDesc pd, FLOAT fMass) {
  CDynamicBody* pbo = static_cast<CDynamicBody*>(mdNew_t(CDynamicBody::md_pdtDataType).mp_pObject);
  pbo->SetAbsPlacement(qv);
  pbo->SetMassProperties(pd, fMass);
  pbo->Initialize();
  return pbo;
}

void DeleteBody(CDynamicBody*& pbo) {
  if (pbo != nullptr) mdDelete(CMetaPointer(pbo->mdGetDataType(), static_cast<void*>(pbo)));
  pbo = nullptr;
}

}  // namespace

void CVehicleScene::Build() {
  vs_aphuHulls.push_back(vsNewPrimitiveHull(Prim(PRT_BOX, 400.0f, 1.0f, 400.0f),
                                            QuatVect{Quaternion4f::Identity(), Vector3f{0, -0.5f, 0}},
                                            nullptr, nullptr));
  const FLOAT y = WHEEL_RADIUS;
  vs_pboChassis =
      NewBodyAt(QuatVect{Quaternion4f::Identity(), Vector3f{0, y, 0}},
                Prim(PRT_BOX, 2.0f * HALF_TRACK, CHASSIS_HEIGHT, 2.0f * HALF_BASE + 0.8f), CHASSIS_MASS);
  // A cylinder stands along its local Y: a quarter turn about Z lays it along the axle (world
  // X), so that it rolls on its side.
  const CPrimitiveDesc pdWheel =
      Prim(PRT_CYLINDER, 2.0f * WHEEL_RADIUS, WHEEL_WIDTH, 2.0f * WHEEL_RADIUS);
  const Quaternion4f qAxle{0.0f, 0.0f, -0.70710678f, 0.70710678f};
  for (INDEX i = 0; i < 4; i++) {
    const Vector3f v{(i % 2) ? HALF_TRACK : -HALF_TRACK, y, (i < 2) ? HALF_BASE : -HALF_BASE};
    const QuatVect qvWheel{qAxle, v};
    vs_apboWheels[i] = NewBodyAt(qvWheel, pdWheel, WHEEL_MASS);
    vs_aphuHulls.push_back(vsNewPrimitiveHull(pdWheel, qvWheel, vs_apboWheels[i], vs_apboWheels[i]));
    // The joint's frame stays the world's: its X the axle, its Y the steering axis.
    const QuatVect qv{Quaternion4f::Identity(), v};
    CWheelJoint* pjo = new CWheelJoint;
    pjo->Initialize(nullptr, vs_apboWheels[i], vs_pboChassis, qv);
    // Equal stops lock the steering.
    pjo->SetSteeringLimits(0.0f, 0.0f);
    // Damping of the critical 2·sqrt(c·m) for a quarter of the chassis: the default 5000 damps
    // the springs so much that the chassis creeps below the sleep thresholds before it settles.
    pjo->SetSuspension(10000.0f, 1000.0f);
    vs_apjoWheels[i] = pjo;
  }
}

void CVehicleScene::Destroy() {
  for (CWheelJoint*& pjo : vs_apjoWheels) {
    delete pjo;
    pjo = nullptr;
  }
  for (CHull* phu : vs_aphuHulls) vsDeleteHull(phu);
  vs_aphuHulls.clear();
  for (CDynamicBody*& pbo : vs_apboWheels) DeleteBody(pbo);
  DeleteBody(vs_pboChassis);
}

void CVehicleScene::DriveRear(FLOAT w, FLOAT f) {
  for (INDEX i = 2; i < 4; i++) {
    vs_apjoWheels[i]->SetVelocities(0.0f, w);
    vs_apjoWheels[i]->SetForces(0.0f, f);
    vs_apjoWheels[i]->ActivateBodiesIfNeeded();
  }
}

FLOAT CVehicleScene::Deflection() const {
  FLOAT f = 0.0f;
  for (INDEX i = 0; i < 4; i++) {
    const CWheelJoint* pjo = vs_apjoWheels[i];
    const Vector3f a1 = (vs_apboWheels[i]->GetAbsPlacement() * pjo->jo_qvPosInSrc).v;
    const Vector3f a2 = (vs_pboChassis->GetAbsPlacement() * pjo->jo_qvPosInDst).v;
    f += pjo->jo_fSpringOffset - (a2.y - a1.y);
  }
  return f / 4.0f;
}

}  // namespace phytest
