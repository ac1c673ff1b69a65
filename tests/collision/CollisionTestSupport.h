// A current world of its own for collision tests, with the hull kinds declared and helpers that
// place primitive hulls in it and record the contacts colliders emit.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionQueries.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "collision/hulls/DummyHull.h"
#include "collision/hulls/ModelHull.h"
#include "collision/hulls/PrimitiveHull.h"
#include "models/ModelInstance.h"
#include "tests/world/WorldTestSupport.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {
// SetUp calls each of these before every test, so a further kind the tests need gets its
// declaration here and its call there.
void mdDeclarePrimitiveHull();
void mdDeclareDummyHull();
void mdDeclareFluidHull();
void mdDeclareForceFieldHull();
void mdDeclareModelHull();
void mdDeclareModelInstance();
void mdDeclareModelConfiguration();
void mdDeclareMaterials();
}  // namespace DrovaneEngine

namespace cldtest {

using namespace DrovaneEngine;

// The arguments of one RecordContact call, less the two materials. The body pointers are kept as
// passed and own nothing; use them to tell which body was named first.
struct CContact {
  CBody* pboA;
  CBody* pboB;
  Vector3f vPoint;
  Vector3f vNormal;
  FLOAT fDepth;
  ULONG ulFlags;
};

// A static inside an inline function gives all test files that include this header one shared
// list. It grows over successive collisions until cleared, and the reference shows later changes,
// so copy the vector to compare two runs.
inline std::vector<CContact>& Contacts() {
  static std::vector<CContact> _a;
  return _a;
}

inline void RecordContact(CBody* pboA, CBody* pboB, CMaterialAttributes*, CMaterialAttributes*, const Vector3f& vPoint,
                          const Vector3f& vNormal, FLOAT fDepth, ULONG ulFlags) {
  Contacts().push_back({pboA, pboB, vPoint, vNormal, fDepth, ulFlags});
}

// Sizes are full extents, not halves: a sphere of radius 0.5 is Prim(PRT_SPHERE, 1).
inline CPrimitiveDesc Prim(PrimitiveType prt, FLOAT x, FLOAT y = 0.0f, FLOAT z = 0.0f) {
  CPrimitiveDesc pd;
  pd.pd_prtType = prt;
  pd.pd_fSizeX = x;
  pd.pd_fSizeY = y;
  pd.pd_fSizeZ = z;
  return pd;
}

inline QuatVect At(FLOAT x, FLOAT y, FLOAT z) { return QuatVect{Quaternion4f::Identity(), Vector3f{x, y, z}}; }

// The bound is inclusive, so fEps 0 demands exact values. A NaN component fails.
inline void ExpectVec(const Vector3f& v, FLOAT x, FLOAT y, FLOAT z, FLOAT fEps = 1e-5f) {
  EXPECT_NEAR(v.x, x, fEps);
  EXPECT_NEAR(v.y, y, fEps);
  EXPECT_NEAR(v.z, z, fEps);
}

class CCollisionTest : public wldtest::CWorldTest {
 protected:
  // Leaves no colliders and no categories registered: a test that wants colliders to run must
  // register them after this.
  void SetUp() override {
    wldtest::CWorldTest::SetUp();
    mdDeclarePrimitiveHull();
    mdDeclareDummyHull();
    mdDeclareFluidHull();
    mdDeclareForceFieldHull();
    mdDeclareModelHull();
    mdDeclareModelInstance();
    mdDeclareModelConfiguration();
    mdDeclareMaterials();
    cldClearColliders();
    // Must be copied before the hook below is replaced, or TearDown would put RecordContact back
    // as if it were the real one.
    m_cphKept = cld_cphPhysics;
    cldClearCategories();
    cld_cphPhysics.cph_pfnAddContact = &RecordContact;
    Contacts().clear();
  }
  // Hulls go first, before the base fixture ends the world they were placed in.
  void TearDown() override {
    for (CHull* phu : m_ahu) delete phu;
    m_ahu.clear();
    cld_cphPhysics = m_cphKept;  // the record as physics filled it
    cldClearColliders();
    cldClearCategories();
    Contacts().clear();
    wldtest::CWorldTest::TearDown();
  }
  CCollisionDomain* Domain() { return m_pwo->wo_pcdCollision; }
  CCollisionPhysicsHooks m_cphKept;
  // A primitive hull placed and initialised in the current world (the fixture deletes it).
  CPrimitiveHull* NewPrimitive(const CPrimitiveDesc& pd, const QuatVect& qv, BOOL bInitialize = TRUE) {
    // Shape and placement are set before Initialize. Pass bInitialize FALSE to call Initialize
    // from the test itself.
    CPrimitiveHull* phu = new CPrimitiveHull;
    phu->SetPrimitive(pd);
    phu->SetAbsPlacement(qv);
    if (bInitialize) phu->Initialize();
    m_ahu.push_back(phu);
    return phu;
  }
  CPrimitiveHull* NewSphere(FLOAT fRadius, const QuatVect& qv) { return NewPrimitive(Prim(PRT_SPHERE, 2 * fRadius), qv); }
  // Hands a hull to the fixture, which deletes it in TearDown. It must come from new and be kept
  // once, or it would be deleted twice.
  template <class T>
  T* Keep(T* phu) {
    m_ahu.push_back(phu);
    return phu;
  }
  // Call this before deleting a kept hull in a test, so TearDown does not delete it again. A hull
  // that is not in the list is ignored.
  void Forget(CHull* phu) {
    for (size_t i = 0; i < m_ahu.size(); i++) {
      if (m_ahu[i] == phu) {
        m_ahu.erase(m_ahu.begin() + i);
        return;
      }
    }
  }
  // A query of a ray from the origin along the (unit) direction.
  static void StartRay(const Vector3f& vFrom, const Vector3f& vDir, FLOAT fMax = 1000.0f, FLOAT fRadius = 0.0f) {
    rayInit();
    raySetRay(Ray3f{vFrom, vDir});
    raySetMaxDistance(fMax);
    raySetRayRadius(fRadius);
  }
  std::vector<CHull*> m_ahu;
};

}  // namespace cldtest
