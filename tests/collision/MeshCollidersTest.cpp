// Tests of the mesh colliders on small hand-made meshes with chosen marks: a two-triangle floor
// with an unmarked diagonal (and one with a marked boundary), a marked convex step, a marked
// corner, single- and double-sided surfaces, degenerate and damaged triangles, and the bound
// on the contacts of one call.
#include <cmath>
#include <limits>
#include <random>

#include "Core/Console.h"
#include "collision/colliders/MeshColliders.h"
#include "collision/colliders/NarrowGeometry.h"
#include "collision/colliders/SphereColliders.h"
#include "tests/collision/MeshTestSupport.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

class CldMeshSphereTest : public CMeshTest {};
class CldMeshBoxTest : public CMeshTest {};
class CldMeshCapsuleTest : public CMeshTest {};
class CldMeshCylinderTest : public CMeshTest {};
class CldMeshHostileTest : public CMeshTest {};

BOOL IsFiniteContact(const CContact& c) {
  return mthIsFiniteV3f(c.vPoint) && mthIsFiniteV3f(c.vNormal) && std::isfinite(c.fDepth);
}

// One triangle facing +y with its corner 0 at the origin.
CTstMesh OneTriangle(UBYTE ubBits, BOOL bDoubleSided = FALSE) {
  CTstMesh tm;
  tm.av = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  tm.aiTriangles = {0, 1, 2};
  tm.aubBits = {ubBits};
  tm.bDoubleSided = bDoubleSided;
  return tm;
}

// ---------------------------------------------------------------------------------------------
// Sphere.

TEST_F(CldMeshSphereTest, FaceEdgeAndCornerContacts) {
  // Centre 0.8 above the middle of a single triangle, radius 1: one face contact of depth 0.2.
  {
    CModelHull* phuM = NewModel(OneTriangle(0));
    CPrimitiveHull* phuS = NewSphere(1.0f, At(0.3f, 0.8f, 0.3f));
    const auto ac = Collide(phuS, phuM);
    ASSERT_EQ(ac.size(), 1u);
    EXPECT_NEAR(ac[0].fDepth, 0.2f, 1e-5f);
    ExpectVec(ac[0].vPoint, 0.3f, 0, 0.3f);
    ExpectVec(ac[0].vNormal, 0, -1, 0);
    EXPECT_TRUE(phuS->IsTested());
    EXPECT_TRUE(phuM->IsTested());
  }
  // Sunk deep over the unmarked diagonal of the floor: only the two faces' contacts.
  {
    CModelHull* phuM = NewModel(FloorMesh());
    const auto ac = Collide(NewSphere(1.0f, At(0.5f, 0.3f, 0.5f)), phuM);
    ASSERT_EQ(ac.size(), 2u);
    for (const CContact& c : ac) {
      ExpectVec(c.vNormal, 0, -1, 0);
      EXPECT_NEAR(c.fDepth, 0.7f, 1e-5f);
    }
  }
  // Overhanging a marked boundary edge with the centre outside: one edge contact at the edge's
  // point nearest the centre, with the depth radius minus the distance.
  {
    CModelHull* phuM = NewModel(FloorMesh(TRUE));
    const auto ac = Collide(NewSphere(1.0f, At(2.5f, 0.3f, 0.0f)), phuM);
    ASSERT_EQ(ac.size(), 1u);
    const FLOAT fDist = std::sqrt(0.25f + 0.09f);
    ExpectVec(ac[0].vPoint, 2, 0, 0);
    ExpectVec(ac[0].vNormal, -0.5f / fDist, -0.3f / fDist, 0);
    EXPECT_NEAR(ac[0].fDepth, 1.0f - fDist, 1e-5f);
  }
  // The same sphere beside an unmarked boundary makes nothing.
  {
    CModelHull* phuM = NewModel(FloorMesh(FALSE));
    EXPECT_TRUE(Collide(NewSphere(1.0f, At(2.5f, 0.3f, 0.0f)), phuM).empty());
  }
  // Touching only a marked corner, outside the face: one vertex contact at the corner.
  {
    CModelHull* phuM = NewModel(OneTriangle(EVF_VERTEX0));
    const auto ac = Collide(NewSphere(0.5f, At(-0.3f, 0.2f, -0.3f)), phuM);
    ASSERT_EQ(ac.size(), 1u);
    const FLOAT fDist = std::sqrt(0.22f);
    ExpectVec(ac[0].vPoint, 0, 0, 0);
    ExpectVec(ac[0].vNormal, 0.3f / fDist, -0.2f / fDist, 0.3f / fDist);
    EXPECT_NEAR(ac[0].fDepth, 0.5f - fDist, 1e-5f);
  }
}

TEST_F(CldMeshSphereTest, BackSidesAndTestOnlyCalls) {
  // Below a single-sided triangle: nothing; below a double-sided one: the normal points up.
  EXPECT_TRUE(Collide(NewSphere(1.0f, At(0.3f, -0.8f, 0.3f)), NewModel(OneTriangle(0))).empty());
  const auto ac = Collide(NewSphere(1.0f, At(0.3f, -0.8f, 0.3f)), NewModel(OneTriangle(0, TRUE)));
  ASSERT_EQ(ac.size(), 1u);
  ExpectVec(ac[0].vNormal, 0, 1, 0);
  EXPECT_NEAR(ac[0].fDepth, 0.2f, 1e-5f);
  // Test only: the intersection is reported, nothing is emitted, both hulls are marked tested.
  CModelHull* phuM = NewModel(OneTriangle(0));
  CPrimitiveHull* phuS = NewSphere(1.0f, At(0.3f, 0.8f, 0.3f));
  cld_bDoNotGenerateContacts = TRUE;
  const auto acTest = Collide(phuS, phuM);
  cld_bDoNotGenerateContacts = FALSE;
  EXPECT_TRUE(acTest.empty());
  EXPECT_TRUE(cld_bHullsIntersect);
  EXPECT_TRUE(phuS->IsTested() && phuM->IsTested());
  // Far away the quick box test rejects the pair before any triangle is fetched.
  CPrimitiveHull* phuFar = NewSphere(1.0f, At(30, 30, 30));
  EXPECT_TRUE(Collide(phuFar, phuM).empty());
  EXPECT_FALSE(cld_bHullsIntersect);
  EXPECT_FALSE(phuFar->IsTested());
}

// ---------------------------------------------------------------------------------------------
// Box.

TEST_F(CldMeshBoxTest, RestingAndOverhangingAMarkedEdge) {
  // Flat on the floor, 0.1 deep, across the unmarked diagonal: the four bottom corners only.
  {
    CModelHull* phuM = NewModel(FloorMesh());
    const auto ac = Collide(NewPrimitive(Prim(PRT_BOX, 1, 1, 1), At(0.3f, 0.4f, 0.2f)), phuM);
    ASSERT_EQ(ac.size(), 4u);
    for (const CContact& c : ac) {
      EXPECT_NEAR(c.fDepth, 0.1f, 1e-5f);
      ExpectVec(c.vNormal, 0, -1, 0);
      EXPECT_NEAR(std::fabs(c.vPoint.x - 0.3f), 0.5f, 1e-5f);
      EXPECT_NEAR(std::fabs(c.vPoint.z - 0.2f), 0.5f, 1e-5f);
      EXPECT_EQ(c.ulFlags, 0u);
    }
  }
  // Overhanging the marked edge x = 2: the two corners over the floor and the two crossings of
  // that edge.
  {
    CModelHull* phuM = NewModel(FloorMesh(TRUE));
    const auto ac = Collide(NewPrimitive(Prim(PRT_BOX, 1, 1, 1), At(2.0f, 0.4f, 0.0f)), phuM);
    ASSERT_EQ(ac.size(), 4u);
    INDEX ctOnEdge = 0;
    for (const CContact& c : ac) {
      EXPECT_NEAR(c.fDepth, 0.1f, 1e-5f);
      ctOnEdge += std::fabs(c.vPoint.x - 2.0f) < 1e-5f ? 1 : 0;
    }
    EXPECT_EQ(ctOnEdge, 2);
  }
  // Negative sizes are the same box (absolute sizes, as the pair colliders take them).
  {
    CModelHull* phuM = NewModel(FloorMesh());
    const auto ac = Collide(NewPrimitive(Prim(PRT_BOX, -1, -1, -1), At(0.3f, 0.4f, 0.2f)), phuM);
    ASSERT_EQ(ac.size(), 4u);
    for (const CContact& c : ac) {
      EXPECT_NEAR(c.fDepth, 0.1f, 1e-5f);
      EXPECT_NEAR(c.vPoint.y, -0.1f, 1e-5f);  // the box's own corners
    }
  }
}

TEST_F(CldMeshBoxTest, BackSidesAboveThePlaneAndTestOnly) {
  const CPrimitiveDesc pd = Prim(PRT_BOX, 1, 1, 1);
  CTstMesh tmSingle = FloorMesh();
  CTstMesh tmDouble = FloorMesh();
  tmDouble.bDoubleSided = TRUE;
  EXPECT_TRUE(Collide(NewPrimitive(pd, At(0.3f, -0.4f, 0.2f)), NewModel(tmSingle)).empty());
  const auto ac = Collide(NewPrimitive(pd, At(0.3f, -0.4f, 0.2f)), NewModel(tmDouble));
  ASSERT_EQ(ac.size(), 4u);
  for (const CContact& c : ac) ExpectVec(c.vNormal, 0, 1, 0);
  // Entirely above the plane (but within the quick test): nothing.
  EXPECT_TRUE(Collide(NewPrimitive(pd, At(0.3f, 0.51f, 0.2f)), NewModel(tmSingle)).empty());
  CModelHull* phuM = NewModel(tmSingle);
  cld_bDoNotGenerateContacts = TRUE;
  EXPECT_TRUE(Collide(NewPrimitive(pd, At(0.3f, 0.4f, 0.2f)), phuM).empty());
  cld_bDoNotGenerateContacts = FALSE;
  EXPECT_TRUE(cld_bHullsIntersect);
}

// ---------------------------------------------------------------------------------------------
// Capsule.

TEST_F(CldMeshCapsuleTest, LyingAcrossTheFloorAndAStep) {
  // Across the floor, 0.1 deep: the two end contacts with the face depth; the points on the
  // unmarked diagonal are dropped.
  {
    CModelHull* phuM = NewModel(FloorMesh());
    CPrimitiveHull* phuC = NewPrimitive(Prim(PRT_CAPSULE, 1, 3), LyingAlongX(0.2f, 0.4f, 0.1f));
    phuC->hu_bUseRollingFriction = TRUE;
    const auto ac = Collide(phuC, phuM);
    ASSERT_EQ(ac.size(), 2u);
    for (const CContact& c : ac) {
      EXPECT_NEAR(c.fDepth, 0.1f, 1e-5f);
      ExpectVec(c.vNormal, 0, -1, 0);
      EXPECT_NEAR(std::fabs(c.vPoint.x - 0.2f), 1.0f, 1e-5f);
      EXPECT_EQ(c.ulFlags, 1u);
    }
  }
  // Across the marked convex edge of a step, 0.05 deep: a plain face contact at the end over
  // the top, the clip point on the marked edge and the edge contact, all measured 0.05.
  {
    CModelHull* phuM = NewModel(StepMesh());
    const auto ac = Collide(NewPrimitive(Prim(PRT_CAPSULE, 1, 3), LyingAlongX(0.2f, 0.45f, 0.0f)), phuM);
    ASSERT_EQ(ac.size(), 3u);
    for (const CContact& c : ac) {
      EXPECT_NEAR(c.fDepth, 0.05f, 1e-5f);
      ExpectVec(c.vNormal, 0, -1, 0);
    }
    INDEX ctAtEnd = 0, ctOnEdge = 0;
    for (const CContact& c : ac) {
      ctAtEnd += std::fabs(c.vPoint.x + 0.8f) < 1e-5f ? 1 : 0;
      ctOnEdge += std::fabs(c.vPoint.x) < 1e-5f ? 1 : 0;
    }
    EXPECT_EQ(ctAtEnd, 1);
    EXPECT_EQ(ctOnEdge, 2);
  }
  // Leaning over the edge, its axis running down at 45 degrees: the edge contact's normal lies
  // strictly between the two faces' normals and is kept, with the depth to the capsule's side.
  {
    CModelHull* phuM = NewModel(StepMesh());
    const QuatVect qv{mthAxisAngleToQuaternion(Vector4f{0, 0, 1, 0.7853982f}), Vector3f{0.3f, 0.3f, 0.0f}};
    const auto ac = Collide(NewPrimitive(Prim(PRT_CAPSULE, 1, 3), qv), phuM);
    INDEX ctEdge = 0;
    for (const CContact& c : ac) {
      if (std::fabs(c.vNormal.x + std::sqrt(0.5f)) < 1e-4f &&
          std::fabs(c.vNormal.y + std::sqrt(0.5f)) < 1e-4f) {
        ctEdge++;
        ExpectVec(c.vPoint, 0, 0, 0);
        EXPECT_NEAR(c.fDepth, 0.5f - std::sqrt(0.18f), 1e-5f);
      }
    }
    EXPECT_EQ(ctEdge, 1);
  }
  // Lying over the step's top with its axis past the edge but its centre behind the step's
  // face: the edge contact would point back over the top face, and the edge filter drops it.
  {
    CModelHull* phuM = NewModel(StepMesh());
    const auto ac = Collide(NewPrimitive(Prim(PRT_CAPSULE, 0.8f, 3), LyingAlongX(-0.2f, 0.25f, 0.0f)), phuM);
    ASSERT_FALSE(ac.empty());
    for (const CContact& c : ac) {
      ExpectVec(c.vNormal, 0, -1, 0);  // face contacts only
    }
  }
}

TEST_F(CldMeshCapsuleTest, VerticesAndBackSides) {
  // A marked corner inside the capsule's side, the face out of reach (the capsule stands on
  // its end beside the triangle): one vertex contact with the depth to the side.
  {
    CModelHull* phuM = NewModel(OneTriangle(EVF_VERTEX0));
    const auto ac = Collide(NewPrimitive(Prim(PRT_CAPSULE, 1, 3), At(-0.3f, 0.5f, -0.0f)), phuM);
    ASSERT_EQ(ac.size(), 1u);
    ExpectVec(ac[0].vPoint, 0, 0, 0);
    ExpectVec(ac[0].vNormal, 1, 0, 0);
    EXPECT_NEAR(ac[0].fDepth, 0.2f, 1e-5f);
  }
  // Standing on a marked corner: the corner on the axis has no direction and makes no contact;
  // only the face's two (on the plane, at the corner) remain.
  {
    const auto ac =
        Collide(NewPrimitive(Prim(PRT_CAPSULE, 1, 3), At(0, 0.5f, 0)), NewModel(OneTriangle(EVF_VERTEX0)));
    ASSERT_EQ(ac.size(), 2u);
    for (const CContact& c : ac) {
      ExpectVec(c.vNormal, 0, -1, 0);
      ExpectVec(c.vPoint, 0, 0, 0);
    }
  }
  // Single-sided from behind: nothing; double-sided: the normals point up.
  CTstMesh tm = FloorMesh();
  EXPECT_TRUE(
      Collide(NewPrimitive(Prim(PRT_CAPSULE, 1, 3), LyingAlongX(0.2f, -0.4f, 0.1f)), NewModel(tm)).empty());
  tm.bDoubleSided = TRUE;
  const auto ac =
      Collide(NewPrimitive(Prim(PRT_CAPSULE, 1, 3), LyingAlongX(0.2f, -0.4f, 0.1f)), NewModel(tm));
  ASSERT_EQ(ac.size(), 2u);
  for (const CContact& c : ac) ExpectVec(c.vNormal, 0, 1, 0);
}

// ---------------------------------------------------------------------------------------------
// Cylinder.

TEST_F(CldMeshCylinderTest, StandingAndLyingOnTheFloor) {
  // Standing, 0.05 deep, over the unmarked diagonal: the eight corners of the octagon inscribed
  // in the bottom cap, on the rim, each with the sinking depth.
  {
    CModelHull* phuM = NewModel(FloorMesh());
    const auto ac = Collide(NewPrimitive(Prim(PRT_CYLINDER, 1, 1), At(0.3f, 0.45f, 0.2f)), phuM);
    ASSERT_EQ(ac.size(), 8u);
    for (const CContact& c : ac) {
      EXPECT_NEAR(c.fDepth, 0.05f, 1e-5f);
      ExpectVec(c.vNormal, 0, -1, 0);
      EXPECT_NEAR(c.vPoint.y, 0.0f, 1e-5f);
      EXPECT_NEAR(std::hypot(c.vPoint.x - 0.3f, c.vPoint.z - 0.2f), 0.5f, 1e-5f);
    }
  }
  // Lying across the diagonal: the two ends of the lowest side line. Negative sizes are the
  // same cylinder.
  for (FLOAT fSign : {1.0f, -1.0f}) {
    CModelHull* phuM = NewModel(FloorMesh());
    const auto ac =
        Collide(NewPrimitive(Prim(PRT_CYLINDER, fSign, 2 * fSign), LyingAlongX(0.2f, 0.45f, 0.1f)), phuM);
    ASSERT_EQ(ac.size(), 2u);
    for (const CContact& c : ac) {
      EXPECT_NEAR(c.fDepth, 0.05f, 1e-5f);
      ExpectVec(c.vNormal, 0, -1, 0);
      EXPECT_NEAR(std::fabs(c.vPoint.x - 0.2f), 1.0f, 1e-5f);
    }
  }
}

TEST_F(CldMeshCylinderTest, MarkedEdgesAndCorners) {
  // Standing over the marked boundary edge x = 2: the edge's chord middle pushes out across
  // the axis, with the depth to the side; the cap's points over the floor come too.
  {
    CModelHull* phuM = NewModel(FloorMesh(TRUE));
    const auto ac = Collide(NewPrimitive(Prim(PRT_CYLINDER, 1, 1), At(2.1f, 0.45f, 0.0f)), phuM);
    INDEX ctEdge = 0;
    for (const CContact& c : ac) {
      if (std::fabs(c.vNormal.x + 1.0f) < 1e-5f) {
        ctEdge++;
        ExpectVec(c.vPoint, 2, 0, 0);
        EXPECT_NEAR(c.fDepth, 0.4f, 1e-5f);
      } else {
        ExpectVec(c.vNormal, 0, -1, 0);
        EXPECT_NEAR(c.fDepth, 0.05f, 1e-5f);
      }
    }
    EXPECT_EQ(ctEdge, 1);
  }
  // A marked spike corner just above the bottom cap, nearer the cap than the side: a vertex
  // contact out through the cap with the corner's height above it.
  {
    CTstMesh tm;
    tm.av = {{0, 0.05f, 0}, {0, -2, 1}, {0, -2, -1}};  // in the plane x = 0, facing +x
    tm.aiTriangles = {0, 1, 2};
    tm.aubBits = {UBYTE(EVF_VERTEX0)};
    const auto ac = Collide(NewPrimitive(Prim(PRT_CYLINDER, 1, 1), At(0.3f, 0.5f, 0.0f)), NewModel(tm));
    INDEX ctVertex = 0;
    for (const CContact& c : ac) {
      if (std::fabs(c.vNormal.y + 1.0f) < 1e-5f) {
        ctVertex++;
        ExpectVec(c.vPoint, 0, 0.05f, 0);
        EXPECT_NEAR(c.fDepth, 0.05f, 1e-5f);
      }
    }
    EXPECT_EQ(ctVertex, 1);
  }
}

TEST_F(CldMeshCylinderTest, BackSidesAndTestOnly) {
  CTstMesh tm = FloorMesh();
  EXPECT_TRUE(Collide(NewPrimitive(Prim(PRT_CYLINDER, 1, 1), At(0.3f, -0.45f, 0.2f)), NewModel(tm)).empty());
  tm.bDoubleSided = TRUE;
  const auto ac = Collide(NewPrimitive(Prim(PRT_CYLINDER, 1, 1), At(0.3f, -0.45f, 0.2f)), NewModel(tm));
  ASSERT_EQ(ac.size(), 8u);
  for (const CContact& c : ac) ExpectVec(c.vNormal, 0, 1, 0);
  CModelHull* phuM = NewModel(tm);
  CPrimitiveHull* phuC = NewPrimitive(Prim(PRT_CYLINDER, 1, 1), At(0.3f, 0.45f, 0.2f));
  cld_bDoNotGenerateContacts = TRUE;
  EXPECT_TRUE(Collide(phuC, phuM).empty());
  cld_bDoNotGenerateContacts = FALSE;
  EXPECT_TRUE(cld_bHullsIntersect);
  EXPECT_TRUE(phuC->IsTested() && phuM->IsTested());
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile meshes, for every primitive.

struct CPrimCase {
  const char* strName;
  CPrimitiveDesc pd;
  QuatVect qv;  // resting on or sunk into the floor near the origin
};

std::vector<CPrimCase> RestingPrimitives(FLOAT y0) {
  return {{"sphere", Prim(PRT_SPHERE, 1), At(0.1f, y0 + 0.4f, 0.1f)},
          {"box", Prim(PRT_BOX, 1, 1, 1), At(0.1f, y0 + 0.4f, 0.1f)},
          {"capsule", Prim(PRT_CAPSULE, 1, 3), LyingAlongX(0.1f, y0 + 0.4f, 0.1f)},
          {"cylinder", Prim(PRT_CYLINDER, 1, 1), At(0.1f, y0 + 0.4f, 0.1f)}};
}

TEST_F(CldMeshHostileTest, DegenerateAndNonFiniteTrianglesMakeNoContacts) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  struct CMeshCase {
    const char* strName;
    std::vector<Vector3f> av;
  };
  // Double-sided, so that the back-side test cannot hide a degenerate triangle.
  const CMeshCase amc[] = {
      {"two equal corners", {{-2, 0, -2}, {-2, 0, -2}, {2, 0, 2}}},
      {"three corners on a line", {{-2, 0, -2}, {0, 0, 0}, {2, 0, 2}}},
      {"all corners equal", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"a corner not a number", {{-2, 0, -2}, {fNaN, 0, 0}, {2, 0, 2}}},
      {"an infinite corner", {{-2, 0, -2}, {-2, 0, fInf}, {2, 0, 2}}},
  };
  for (const CMeshCase& mc : amc) {
    CTstMesh tm;
    tm.av = mc.av;
    tm.aiTriangles = {0, 1, 2};
    tm.bDoubleSided = TRUE;
    for (const CPrimCase& pc : RestingPrimitives(0.0f)) {
      SCOPED_TRACE(std::string(mc.strName) + ", " + pc.strName);
      EXPECT_TRUE(Collide(NewPrimitive(pc.pd, pc.qv), NewModel(tm)).empty());
    }
  }
}

TEST_F(CldMeshHostileTest, StretchedMirroredAndFlattenedMeshes) {
  struct CStretchCase {
    const char* strName;
    Vector3f vStretch;
    BOOL bContacts;
  };
  const CStretchCase asc[] = {
      {"mirrored in x", {-1, 1, 1}, TRUE},
      {"mirrored in x and z", {-1, 1, -1}, TRUE},
      {"flattened in y", {1, 0, 1}, TRUE},
      {"shrunk to a point", {0, 0, 0}, FALSE},
  };
  for (const CStretchCase& sc : asc) {
    for (const CPrimCase& pc : RestingPrimitives(0.0f)) {
      SCOPED_TRACE(std::string(sc.strName) + ", " + pc.strName);
      const auto ac =
          Collide(NewPrimitive(pc.pd, pc.qv), NewModel(FloorMesh(), QuatVect::Identity(), sc.vStretch));
      EXPECT_EQ(!ac.empty(), sc.bContacts);
      for (const CContact& c : ac) {
        EXPECT_TRUE(IsFiniteContact(c));
        // A mirrored floor keeps facing up.
        ExpectVec(c.vNormal, 0, -1, 0);
      }
    }
  }
}

// A dense fan of double-sided triangles around one vertex, all through a large box: the call
// keeps at most the bound of contacts and reports the overflow once.
TEST_F(CldMeshHostileTest, ContactsOfOneCallAreBounded) {
  CTstMesh tm;
  tm.b32 = TRUE;
  tm.bDoubleSided = TRUE;
  const INDEX ctTriangles = 20000;
  for (INDEX i = 0; i < ctTriangles; i++) {
    const FLOAT y = -0.5f + FLOAT(i) / FLOAT(ctTriangles) * 1e-3f;
    const ULONG iBase = ULONG(tm.av.size());
    tm.av.push_back({-3, y, -3});
    tm.av.push_back({-3, y, 3});
    tm.av.push_back({3, y, 0});
    tm.aiTriangles.insert(tm.aiTriangles.end(), {iBase, iBase + 1, iBase + 2});
  }
  CModelHull* phuM = NewModel(tm);
  const INDEX ctBreaches = corGetGuardBreachCount();
  const auto ac = Collide(NewPrimitive(Prim(PRT_BOX, 4, 4, 4), At(0, 0, 0)), phuM);
  EXPECT_LE(INDEX(ac.size()), CLD_MAX_MESH_CONTACTS);
  EXPECT_GT(INDEX(ac.size()), CLD_MAX_MESH_CONTACTS - 16);
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  for (const CContact& c : ac) ASSERT_TRUE(IsFiniteContact(c));
}

// Meshes as damaged files and careless tools leave them: corners that coincide, lie on a line,
// are far out or are not numbers, random marks, both sidednesses, under every primitive at
// random placements and sizes. Nothing may crash and no contact may carry a value that is not
// a number.
TEST_F(CldMeshHostileTest, RandomDamagedMeshesGiveOnlyFiniteContacts) {
  std::mt19937 rng(85);
  std::uniform_real_distribution<FLOAT> fPos(-2.0f, 2.0f);
  std::uniform_int_distribution<int> iKind(0, 9);
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const PrimitiveType aprt[] = {PRT_SPHERE, PRT_BOX, PRT_CAPSULE, PRT_CYLINDER};
  INDEX ctContacts = 0;
  for (INDEX iMesh = 0; iMesh < 12; iMesh++) {
    CTstMesh tm;
    tm.bDoubleSided = iMesh % 2;
    for (INDEX i = 0; i < 60; i++) {
      Vector3f v{fPos(rng), fPos(rng) * 0.3f, fPos(rng)};
      switch (iKind(rng)) {
        case 0:
          v = tm.av.empty() ? v : tm.av.back();
          break;  // coincident
        case 1:
          v.y = fNaN;
          break;
        case 2:
          v = v * 1e6f;
          break;
        case 3:
          v = Vector3f{0, 0, 0};
          break;
        default:
          break;
      }
      tm.av.push_back(v);
    }
    std::uniform_int_distribution<ULONG> iVtx(0, ULONG(tm.av.size() - 1));
    for (INDEX t = 0; t < 80; t++) {
      const ULONG a = iVtx(rng);
      // Some triangles repeat a corner or run along a line of others.
      const ULONG b = iKind(rng) == 0 ? a : iVtx(rng);
      tm.aiTriangles.insert(tm.aiTriangles.end(), {a, b, iVtx(rng)});
      tm.aubBits.push_back(UBYTE(rng() & 0x3F));
    }
    CModelHull* phuM =
        NewModel(tm, QuatVect::Identity(), iMesh % 3 == 0 ? Vector3f{-1, 0.5f, 2} : Vector3f{1, 1, 1});
    for (INDEX iPose = 0; iPose < 40; iPose++) {
      const PrimitiveType prt = aprt[iPose % 4];
      const FLOAT fSize = iPose % 7 == 0 ? 0.0f : 0.2f + std::fabs(fPos(rng));
      const CPrimitiveDesc pd = Prim(prt, fSize, fSize * 1.5f, fSize);
      const Quaternion4f q = Normalize(Quaternion4f{fPos(rng), fPos(rng), fPos(rng), fPos(rng)});
      const auto ac =
          Collide(NewPrimitive(pd, QuatVect{q, Vector3f{fPos(rng), fPos(rng) * 0.3f, fPos(rng)}}), phuM);
      for (const CContact& c : ac) {
        ASSERT_TRUE(IsFiniteContact(c)) << "mesh " << iMesh << ", pose " << iPose;
        ASSERT_NEAR(Length(c.vNormal), 1.0f, 1e-3f);
      }
      ctContacts += INDEX(ac.size());
    }
  }
  EXPECT_GT(ctContacts, 0);  // the sound triangles among the damaged ones still collide
}

}  // namespace
