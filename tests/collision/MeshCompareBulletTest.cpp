// The mesh colliders beside Bullet's convex-versus-triangle-mesh collision (with its
// internal-edge utility) on a rolling terrain of 10,000 triangles: on resting poses of each
// primitive the deepest contacts must agree in depth and normal.
#include <cmath>
#include <cstdio>
#include <string>

#include "collision/colliders/SphereColliders.h"
#include "tests/collision/MeshTestSupport.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

// Runs each of four primitive types through the same seeded resting poses on one terrain, once
// with the engine's mesh colliders and once with Bullet's contact test. Each side is reduced to
// its deepest contact, and a pose counts as agreeing when both find nothing or when depth and
// normal match within tolerance. The terrain and both scenes are built once and shared by all
// cases, while the assertions apply to the totals of each primitive, so a few odd poses cannot
// fail the test.
class CldMeshCompareBulletTest : public CMeshTest {};

struct CCompareCase {
  const char* strName;
  PrimitiveType prt;
  // An octagon inscribed in a circle falls short of it by up to 1 - cos(22.5 degrees), about 0.076
  // of the radius, which the cylinder's 0.09 covers.
  FLOAT fRelative;  // of the depth; the cylinder's of its radius (it rests on its rim octagon)
  BOOL bOfRadius;
};

TEST_F(CldMeshCompareBulletTest, DeepestContactsAgreeOnTheTerrain) {
  const CTstMesh tm = TerrainMesh();
  // Three indices per triangle, so 30000 means 10,000 triangles.
  ASSERT_EQ(tm.aiTriangles.size(), 30000u);
  CModelHull* phuM = NewModel(tm);
  CBulletMeshScene bs(tm);
  const CCompareCase acc[] = {
      {"sphere", PRT_SPHERE, 0.02f, FALSE},
      {"box", PRT_BOX, 0.02f, FALSE},
      {"capsule", PRT_CAPSULE, 0.02f, FALSE},
      {"cylinder", PRT_CYLINDER, 0.09f, TRUE},
  };
  const INDEX ctPoses = 2000;
  for (const CCompareCase& cc : acc) {
    SCOPED_TRACE(cc.strName);
    const std::vector<CMeshPose> apose = RestingPoses(cc.prt, ctPoses, 85u + unsigned(cc.prt));
    // One hull serves all poses of the case; the loop gives it a new shape and placement before
    // every call.
    CPrimitiveHull* phuP = NewPrimitive(apose[0].pd, apose[0].qv, FALSE);
    INDEX ctAgree = 0;
    INDEX ctTouching = 0;
    std::string strFirstMisses;
    INDEX ctReported = 0;
    for (INDEX i = 0; i < ctPoses; i++) {
      const CMeshPose& p = apose[i];
      phuP->SetPrimitive(p.pd);
      phuP->SetAbsPlacement(p.qv);
      const auto ac = Collide(phuP, phuM);
      const CContact* pcDeepest = nullptr;
      for (const CContact& c : ac) {
        // The strict comparison keeps the first of equally deep contacts. The pointer refers into
        // ac, so it is valid only within this iteration.
        if (pcDeepest == nullptr || c.fDepth > pcDeepest->fDepth) pcDeepest = &c;
      }
      std::unique_ptr<btConvexShape> pShape = BulletShape(p.pd);
      btCollisionObject bo;
      // The collision object keeps only a raw pointer, so pShape must outlive it.
      bo.setCollisionShape(pShape.get());
      bo.setWorldTransform(BulletTransform(p.qv));
      CBulletDeepest bd;
      bd.pMeshObject = bs.pObject.get();
      bs.world.contactPairTest(&bo, bs.pObject.get(), bd);
      // Neither touching agrees too (a pose over a hill's crown may float); most poses touch.
      BOOL bAgree = pcDeepest == nullptr && !bd.bFound;
      // Counts Bullet's touches alone, so the later floor on touching poses does not depend on our
      // result.
      ctTouching += bd.bFound ? 1 : 0;
      if (pcDeepest != nullptr && bd.bFound) {
        // A sphere 0.1 deep gets 0.002 + 0.02 * 0.1 = 0.004; a cylinder of diameter 1 gets 0.002 +
        // 0.09 * 0.5 = 0.047 at any depth.
        const FLOAT fTolerance =
            0.002f + cc.fRelative * (cc.bOfRadius ? std::fabs(p.pd.pd_fSizeX) * 0.5f : bd.fDepth);
        const FLOAT fCos = Dot(pcDeepest->vNormal, bd.vNormal);
        // The normals may differ by at most 5 degrees, a cosine of about 0.9962.
        bAgree = std::fabs(pcDeepest->fDepth - bd.fDepth) <= fTolerance &&
                 fCos >= std::cos(5.0f * 3.14159265f / 180.0f);
      }
      ctAgree += bAgree ? 1 : 0;
      if (!bAgree && ctReported < 5) {
        ctReported++;
        strFirstMisses +=
            "  pose " + std::to_string(i) + ": ours " +
            (pcDeepest
                 ? std::to_string(pcDeepest->fDepth) + " n(" + std::to_string(pcDeepest->vNormal.x) + "," +
                       std::to_string(pcDeepest->vNormal.y) + "," + std::to_string(pcDeepest->vNormal.z) + ")"
                 : std::string("none")) +
            ", Bullet " +
            (bd.bFound ? std::to_string(bd.fDepth) + " n(" + std::to_string(bd.vNormal.x) + "," +
                             std::to_string(bd.vNormal.y) + "," + std::to_string(bd.vNormal.z) + ")"
                       : std::string("none")) +
            "\n";
      }
    }
    std::printf("%s: %d of %d poses agree with Bullet, %d touch\n", cc.strName, int(ctAgree), int(ctPoses),
                int(ctTouching));
    EXPECT_GE(ctTouching, ctPoses * 9 / 10);
    // With 2000 poses at least 1980 must agree, leaving room for 20 misses.
    EXPECT_GE(ctAgree, ctPoses * 99 / 100) << ctAgree << " of " << ctPoses << " agree; first misses:\n"
                                           << strFirstMisses;
  }
}

}  // namespace
