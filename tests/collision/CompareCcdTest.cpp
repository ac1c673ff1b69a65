// Our pair colliders against libccd on 2,000 fixed poses per pair kind: both must agree on
// whether the shapes intersect; when they do, our normal and deepest depth must separate them,
// the depth must not exceed libccd's, and every point must lie on both shapes.
#include <cstdio>
#include <map>
#include <string>

#include "tests/collision/CcdJudge.h"
#include "tests/collision/CollisionTestSupport.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

struct CPairKind {
  const char* strName;
  PrimitiveType prtA, prtB;
  unsigned uSeed;
};

class CldCompareCcdTest : public CCollisionTest, public ::testing::WithParamInterface<CPairKind> {
 protected:
  void ExpectAgreement(int iPerMille);
};

int _iBodyA, _iBodyB;

void CldCompareCcdTest::ExpectAgreement(int iPerMille) {
  const CPairKind& k = GetParam();
  const std::vector<cldjudge::CPose> apose = cldjudge::MakePoses(k.prtA, k.prtB, 2000, k.uSeed);
  cldRegisterAllColliders();
  int ctPass = 0;
  std::map<std::string, int> mapFailures;
  for (const cldjudge::CPose& pose : apose) {
    CPrimitiveHull* phuA = NewPrimitive(pose.pdA, pose.qvA);
    CPrimitiveHull* phuB = NewPrimitive(pose.pdB, pose.qvB);
    // Stand-in bodies tell which hull a recorded contact named first.
    phuA->hu_pboBody = reinterpret_cast<CBody*>(&_iBodyA);
    phuB->hu_pboBody = reinterpret_cast<CBody*>(&_iBodyB);
    Contacts().clear();
    cld_bHullsIntersect = FALSE;
    cldSetCurrentPair(phuA, phuB);
    cldInvokeCollider(phuA, phuB);
    std::vector<cldjudge::CJudgedContact> ajc;
    for (const CContact& c : Contacts()) {
      const BOOL bFlip = c.pboA == phuB->hu_pboBody;
      ajc.push_back({c.vPoint, bFlip ? -c.vNormal : c.vNormal, c.fDepth});
    }
    const std::string strFail = cldjudge::Judge(pose, cld_bHullsIntersect || !ajc.empty(), ajc);
    if (strFail.empty()) {
      ctPass++;
    } else {
      mapFailures[pose.strCategory]++;
      std::printf("%s failing pose: %s\n  %s\n", k.strName, cldjudge::Describe(pose).c_str(), strFail.c_str());
    }
    phuA->hu_pboBody = nullptr;
    phuB->hu_pboBody = nullptr;
    Forget(phuA);
    Forget(phuB);
    delete phuA;
    delete phuB;
  }
  cld_bHullsIntersect = FALSE;
  for (const auto& [strCat, ct] : mapFailures) {
    std::printf("%s: %d failing %s poses\n", k.strName, ct, strCat.c_str());
  }
  std::printf("%s: %d of %zu poses agree with libccd\n", k.strName, ctPass, apose.size());
  EXPECT_GE(ctPass * 1000, iPerMille * int(apose.size())) << k.strName;
}

TEST_P(CldCompareCcdTest, AtLeast995PerMilleOfThePosesAgreeWithLibccd) { ExpectAgreement(995); }

INSTANTIATE_TEST_SUITE_P(PairKinds, CldCompareCcdTest,
                         ::testing::Values(CPairKind{"SphereSphere", PRT_SPHERE, PRT_SPHERE, 11},
                                           CPairKind{"SphereBox", PRT_SPHERE, PRT_BOX, 12},
                                           CPairKind{"BoxBox", PRT_BOX, PRT_BOX, 13},
                                           CPairKind{"CapsuleCapsule", PRT_CAPSULE, PRT_CAPSULE, 14},
                                           CPairKind{"CapsuleSphere", PRT_CAPSULE, PRT_SPHERE, 15},
                                           CPairKind{"CapsuleBox", PRT_CAPSULE, PRT_BOX, 16}),
                         [](const ::testing::TestParamInfo<CPairKind>& info) { return info.param.strName; });

// Cylinders clip their caps as octagons, and the separating axes of cylinder-box and
// cylinder-cylinder do not cover every pose a curved rim allows: 99 % is their mark.
class CldCompareCcdCylinderTest : public CldCompareCcdTest {};

TEST_P(CldCompareCcdCylinderTest, AtLeast99PercentOfThePosesAgreeWithLibccd) { ExpectAgreement(990); }

INSTANTIATE_TEST_SUITE_P(CylinderKinds, CldCompareCcdCylinderTest,
                         ::testing::Values(CPairKind{"CylinderSphere", PRT_CYLINDER, PRT_SPHERE, 17},
                                           CPairKind{"CylinderBox", PRT_CYLINDER, PRT_BOX, 18},
                                           CPairKind{"CylinderCapsule", PRT_CYLINDER, PRT_CAPSULE, 19},
                                           CPairKind{"CylinderCylinder", PRT_CYLINDER, PRT_CYLINDER, 20}),
                         [](const ::testing::TestParamInfo<CPairKind>& info) { return info.param.strName; });

}  // namespace
