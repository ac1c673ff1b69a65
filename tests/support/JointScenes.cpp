// The cone chain and hovercraft scenes: their bodies, joints, kicks and measurements.
#include "tests/support/JointScenes.h"

#include <algorithm>
#include <cmath>

#include "Core/Geometry.h"
#include "Core/MetaData.h"
#include "tests/support/VehicleScene.h"

namespace phytest {

namespace {

// Sets up, drives and measures two joint scenes, a hanging chain and a row of hovercraft. Each
// Build creates bodies through NewBodyAt, ties them with joints made from a template and keeps the
// pointers in the scene's vectors, which the other methods walk. Destroy must be called
// explicitly, as the scenes have no destructor; it deletes joints before the bodies they connect.
// Stepping the physics is left to the caller, with Shake or Propel called around the steps.
CPrimitiveDesc Box(FLOAT x, FLOAT y, FLOAT z) {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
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

// Pairs with mdNew_t in NewBodyAt: the object goes back through the metadata system under its own
// data type.
void DeleteBody(CDynamicBody* pbo) { mdDelete(CMetaPointer(pbo->mdGetDataType(), static_cast<void*>(pbo))); }

// A quarter turn about X takes local Z to world −Y: the links' axis points down the chain.
Quaternion4f Down() { return mthAxisAngleToQuaternion(Vector4f{1.0f, 0.0f, 0.0f, 1.5707964f}); }

}  // namespace

void CConeChainScene::Build() {
  CConeJointTemplate jt;
  for (INDEX i = 0; i < CT_LINKS; i++) {
    // Link 3 has its top, where its joint sits, at y = -3 and its centre at -3.5.
    const FLOAT yTop = -FLOAT(i) * LINK_LENGTH;
    CDynamicBody* pbo = NewBodyAt(QuatVect{Down(), Vector3f{0.0f, yTop - 0.5f * LINK_LENGTH, 0.0f}},
                                  Box(0.2f, 0.2f, LINK_LENGTH), 1.0f);
    CConeJoint* pjo = static_cast<CConeJoint*>(jt.CreateJoint());
    // The previous link is still the last entry here, because pbo is pushed only afterwards.
    pjo->Initialize(nullptr, pbo, i > 0 ? cc_apboLinks.back() : nullptr,
                    QuatVect{Down(), Vector3f{0.0f, yTop, 0.0f}});
    cc_apboLinks.push_back(pbo);
    cc_apjoCones.push_back(pjo);
  }
}

void CConeChainScene::Destroy() {
  for (CConeJoint* pjo : cc_apjoCones) delete pjo;
  for (CDynamicBody* pbo : cc_apboLinks) DeleteBody(pbo);
  cc_apjoCones.clear();
  cc_apboLinks.clear();
}

void CConeChainScene::Shake(INDEX iStep) {
  // Steps 0, 50, 100 and 150 kick towards +X, +Z, -X and -Z, and step 200 starts again at +X. The
  // chain must have been built, as the lowest link is read without a check.
  if (iStep % 50 != 0) return;
  const Vector3f avKick[4] = {
      {6.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 6.0f}, {-6.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -6.0f}};
  CDynamicBody* pbo = cc_apboLinks.back();
  // Added to the present velocity, so the link keeps the motion it already has.
  pbo->SetVelocity(pbo->bo_vVelocity + avKick[(iStep / 50) % 4]);
  for (CDynamicBody* pboLink : cc_apboLinks) pboLink->Activate();
}

FLOAT CConeChainScene::LargestExcess() const {
  FLOAT fWorst = 0.0f;
  for (const CConeJoint* pjo : cc_apjoCones) {
    // The source's rotation seen from the destination joint frame, as the joint splits it.
    const Quaternion4f q1 = pjo->jo_pboSrc->GetAbsPlacement().q;
    const Quaternion4f q2 =
        pjo->jo_pboDst != nullptr ? pjo->jo_pboDst->GetAbsPlacement().q : Quaternion4f::Identity();
    const Quaternion4f rel = Normalize(Conj(q2 * pjo->jo_qvPosInDst.q) * q1);
    // Splits the rotation into a twist about the joint's Z axis followed by a swing about an axis
    // in its XY plane. fBeta is half the swing angle.
    const FLOAT fTwist = 2.0f * std::atan2(rel.z, rel.w);
    const FLOAT fBeta =
        std::atan2(std::sqrt(rel.x * rel.x + rel.y * rel.y), std::sqrt(rel.z * rel.z + rel.w * rel.w));
    // Near zero the quotient tends to 1; the fixed value avoids dividing 0 by 0.
    const FLOAT f = std::fabs(fBeta) < 0.00001f ? 1.0f : std::sin(fBeta) / fBeta;
    const FLOAT c = std::cos(0.5f * fTwist), s = std::sin(0.5f * fTwist);
    // Turns x and y back by half the twist and scales them to a swing vector in radians. A pure
    // swing of 30° about X has rel.x = 0.2588 and f = 0.9886, which gives s1 = 0.5236 and s2 = 0.
    const FLOAT s1 = (c * rel.x - s * rel.y) * 2.0f / f, s2 = (s * rel.x + c * rel.y) * 2.0f / f;
    const FLOAT fX = pjo->jo_fSwingX, fY = pjo->jo_fSwingY;
    if ((s1 / fX) * (s1 / fX) + (s2 / fY) * (s2 / fY) <= 1.0f) continue;
    INDEX iStatus = 0;
    Vector2f vNearest{0.0f, 0.0f};
    // The limits are the ellipse's half axes in radians. With both at 30°, a swing of 33° lies
    // 0.0524 outside, which is 3 degrees.
    const FLOAT fDist = mthDistancePointEllipse(s1, s2, fX, fY, 1e-7f, 50, iStatus, vNearest);
    fWorst = std::max(fWorst, fDist * 57.295776f);
  }
  return fWorst;
}

void CHovercraftScene::Build(INDEX ct) {
  // The floor is the one hull made here; the crafts get bodies and joints but no hulls.
  hs_aphuHulls.push_back(vsNewPrimitiveHull(Box(2000.0f, 1.0f, 2000.0f),
                                            QuatVect{Quaternion4f::Identity(), Vector3f{0, -0.5f, 0}},
                                            nullptr, nullptr));
  CHovercraftJointTemplate jt;
  for (INDEX i = 0; i < ct; i++) {
    const QuatVect qv{Quaternion4f::Identity(), Vector3f{10.0f * FLOAT(i), 1.0f, 0.0f}};
    CDynamicBody* pbo = NewBodyAt(qv, Box(2.0f, 0.5f, 3.0f), CRAFT_MASS);
    CHovercraftJoint* pjo = static_cast<CHovercraftJoint*>(jt.CreateJoint());
    pjo->Initialize(nullptr, pbo, nullptr, qv);
    hs_apboCrafts.push_back(pbo);
    hs_apjoJets.push_back(pjo);
  }
}

void CHovercraftScene::Destroy() {
  for (CHovercraftJoint* pjo : hs_apjoJets) delete pjo;
  for (CHull* phu : hs_aphuHulls) vsDeleteHull(phu);
  for (CDynamicBody* pbo : hs_apboCrafts) DeleteBody(pbo);
  hs_apjoJets.clear();
  hs_aphuHulls.clear();
  hs_apboCrafts.clear();
}

void CHovercraftScene::Propel(FLOAT v, FLOAT f) {
  for (CHovercraftJoint* pjo : hs_apjoJets) {
    pjo->SetPropulsionForce(f);
    pjo->SetPropulsionVelocity(v);
    // Wakes the bodies once both new values are set, so a sleeping craft can respond to them.
    pjo->ActivateBodiesIfNeeded();
  }
}

}  // namespace phytest
