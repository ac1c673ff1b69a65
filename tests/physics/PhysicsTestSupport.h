// Shared set-up of the physics tests: the physics declarations next to the world's, a current
// world with its physics domain, a test joint kind whose rows a test sets, and helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"
#include "physics/PhysicsDomain.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "support/WorldTypes.h"
#include "world/entities/World.h"

namespace phytest {

using namespace DrovaneEngine;

// A joint kind of the tests: GetJik writes pj_ctRows rows of 1s, GetMaxm answers pj_ctMax.
class CTstJoint : public CJoint {
  MD_DECLARE_CLASS(CTstJoint)
 public:
  SLONG GetMaxm() override { return pj_ctMax; }
  SLONG GetNuc() override { return 0; }
  SLONG GetJik(CClusterData& cd) override {
    for (SLONG i = 0; i < pj_ctRows; i++) cd.cl_vRhs[cd.cl_iFirstRow + i] = 1.0f;
    return pj_ctRows;
  }
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override {
    pj_qvInSrc = qvInSrc;
    pj_qvInDst = qvInDst;
  }
  SLONG pj_ctRows = 0;
  SLONG pj_ctMax = 3;
  QuatVect pj_qvInSrc = QuatVect::Identity();
  QuatVect pj_qvInDst = QuatVect::Identity();
};

inline void DeclarePhysicsForTests() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  DeclareWorldTypes();
  mdDeclareBody();
  mdDeclareDynamicBody();
  mdDeclareHybridBody();
  mdDeclareKinematicBody();
  mdDeclareJointLimit();
  mdDeclareJoint();
  mdDeclarePhysicsDomain();
  mdDeclareClusterSolverSettings();
  mdDeclareContactJoint();
  mdDeclareBallJoint();
  mdDeclareFixedJoint();
  MD_BEGIN_CLASS(CTstJoint, "CTstJoint", 1, "CJoint", 0);
  MD_MEMBER(pj_ctRows, "SLONG", "", "1", 0);
  MD_MEMBER(pj_ctMax, "SLONG", "", "2", 0);
  MD_END_CLASS();
}

template <class T>
T* NewBody() {
  return static_cast<T*>(mdNew_t(T::md_pdtDataType).mp_pObject);
}
inline void DeleteBody(CBody* pbo) { mdDelete(CMetaPointer(pbo->mdGetDataType(), static_cast<void*>(pbo))); }

// Every console line the function printed.
template <class F>
std::vector<std::string> CaptureLines(F fn) {
  conBeginCapture();
  fn();
  conFlushLogs();
  const CStringArray astr = conEndCapture();
  std::vector<std::string> astrOut;
  for (INDEX i = 0; i < astr.Count(); i++) astrOut.push_back(astr[i].c_str());
  return astrOut;
}

// A current world of its own, whose bodies the test makes and deletes.
class CPhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeclarePhysicsForTests();
    corResetForTests();
    corResetGuardBreaches();
    m_pwo = wldCreateWorld();
    wldSetCurrent(m_pwo);
    m_ppd = m_pwo->wo_ppdPhysics;
    ASSERT_NE(m_ppd, nullptr);
  }
  void TearDown() override {
    for (CJoint* pjo : m_apjo) delete pjo;
    for (CBody* pbo : m_apbo) DeleteBody(pbo);
    m_apjo.clear();
    m_apbo.clear();
    wldSetCurrent(nullptr);
    wldDestroyWorld(m_pwo);
    corResetForTests();
  }
  // An initialized dynamic body of the current world, deleted by the fixture.
  template <class T = CDynamicBody>
  T* Body(BOOL bInitialize = TRUE) {
    T* pbo = NewBody<T>();
    if (bInitialize) pbo->Initialize();
    m_apbo.push_back(pbo);
    return pbo;
  }
  CTstJoint* Joint(CBody* pboSrc, CBody* pboDst) {
    CTstJoint* pjo = new CTstJoint;
    pjo->Initialize(nullptr, pboSrc, pboDst, QuatVect::Identity());
    m_apjo.push_back(pjo);
    return pjo;
  }
  // Puts every body of the world to sleep and clears their activation marks.
  void SleepAll() {
    for (CBody* pbo : m_apbo) {
      pbo->Deactivate();
      pbo->as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED | ASF_JUSTSLEPT);
    }
  }

  CWorld* m_pwo = nullptr;
  CPhysicsDomain* m_ppd = nullptr;
  std::vector<CBody*> m_apbo;
  std::vector<CJoint*> m_apjo;
};

}  // namespace phytest
