// Tests of the narrow phase's shared geometry: the quick box test, the polygon and segment clips,
// the wedge test and closest line points; and the mesh-feature filters and the emission pass on
// hand-built triangles.
#include <cmath>

#include "Core/Geometry.h"
#include "collision/colliders/NarrowGeometry.h"
#include "tests/collision/CollisionTestSupport.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

OBox3f UnitBox(const Vector3f& vCentre) {
  return OBox3f{Matrix34f::Make(Matrix33f::Identity(), vCentre), Vector3f{0.5f, 0.5f, 0.5f}};
}

TEST(CldGeometryTest, QuickBoxTestRejectsFarPairsAndLeavesNearOnesToTheFullTest) {
  // 1.2 apart: the cheap bound (1.44 < 3) does not reject, the full test finds them apart.
  EXPECT_TRUE(cldIsBoxPairSeparated(UnitBox({0, 0, 0}), UnitBox({1.2f, 0, 0})));
  EXPECT_FALSE(cldIsBoxPairSeparated(UnitBox({0, 0, 0}), UnitBox({0.9f, 0, 0})));
  EXPECT_FALSE(cldIsBoxPairSeparated(UnitBox({0, 0, 0}), UnitBox({1.0f, 0, 0})));  // touching
  EXPECT_TRUE(cldIsBoxPairSeparated(UnitBox({0, 0, 0}), UnitBox({5, 5, 5})));
  // A box turned 45° about z reaches √0.5 along x.
  OBox3f boxTurned = UnitBox({1.15f, 0, 0});
  boxTurned.m = Matrix34f::Make(mthQuaternionToMatrix(mthAxisAngleToQuaternion({0, 0, 1, 0.7853982f})), {1.15f, 0, 0});
  EXPECT_FALSE(cldIsBoxPairSeparated(UnitBox({0, 0, 0}), boxTurned));
}

TEST(CldGeometryTest, WedgeTestKeepsDirectionsBetweenTheBoundsAndAcrossTheirPlane) {
  const Vector3f vA{1, 0, 0};
  const Vector3f vB{0, 1, 0};
  struct {
    Vector3f vDir;
    BOOL bOutside;
  } const acs[] = {
      {{1, 1, 0}, FALSE}, {{-1, 1, 0}, TRUE},  {{0, 0, 1}, FALSE}, {{1, 0, 0}, FALSE},
      {{0, 1, 0}, FALSE}, {{1, -1, 0}, TRUE},  {{-1, -1, 0}, TRUE}, {{1, 1, 5}, FALSE},
  };
  for (const auto& c : acs) {
    EXPECT_EQ(cldIsDirectionOutsideWedge(vA, vB, c.vDir), c.bOutside) << c.vDir.x << "," << c.vDir.y << "," << c.vDir.z;
    EXPECT_EQ(cldIsDirectionOutsideWedge(vB, vA, c.vDir), c.bOutside) << "swapped";
  }
  // A zero bound makes every direction inside.
  EXPECT_FALSE(cldIsDirectionOutsideWedge(vA, Vector3f{0, 0, 0}, Vector3f{-1, -1, 0}));
}

TEST(CldGeometryTest, ClosestLinePointsOfSkewAndParallelLines) {
  FLOAT t0 = 7, t1 = 7;
  // x axis and a line along z through (2, 3, 0): closest at x = 2 and z = 0.
  EXPECT_TRUE(cldGetClosestLinePoints({0, 0, 0}, {1, 0, 0}, {2, 3, 5}, {0, 0, 1}, t0, t1));
  EXPECT_NEAR(t0, 2.0f, 1e-6f);
  EXPECT_NEAR(t1, -5.0f, 1e-6f);
  EXPECT_FALSE(cldGetClosestLinePoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, t0, t1));
  EXPECT_EQ(t0, 0.0f);
  EXPECT_EQ(t1, 0.0f);
  EXPECT_FALSE(cldGetClosestLinePoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, t0, t1));
}

TEST(CldGeometryTest, NormalisingKeepsZeroVectorsZero) {
  ExpectVec(cldNormalised({0, 0, 0}), 0, 0, 0, 0);
  ExpectVec(cldNormalised({0, 3, 4}), 0, 0.6f, 0.8f);
}

struct CPolyCase {
  const char* strName;
  Plane4f pl;
  INDEX ctOut;
  Vector3f av[5];
};

TEST(CldClipTest, PolygonClipsInFrontBehindOnThePlaneAndThroughCorners) {
  const Vector3f avSquare[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const CPolyCase acs[] = {
      // All in front: unchanged, but starting with the last vertex.
      {"in front", {1, 0, 0, 5}, 4, {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {"behind", {1, 0, 0, -5}, 0, {}},
      // Only (1, 1) on the plane x + y = 2, the rest behind: that one vertex.
      {"one vertex on the plane", {1, 1, 0, -2}, 1, {{1, 1, 0}}},
      // Through the opposite corners (1, 0) and (0, 1): both kept, no cut points.
      {"through two corners", {-1, -1, 0, 1}, 3, {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}}},
      // x <= 0.5: two cut points.
      {"half", {-1, 0, 0, 0.5f}, 4, {{0, 1, 0}, {0, 0, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}}},
  };
  for (const CPolyCase& c : acs) {
    Vector3f avOut[5];
    INDEX ct = -1;
    cldClipPolygonByPlane(avSquare, 4, avOut, ct, c.pl);
    ASSERT_EQ(ct, c.ctOut) << c.strName;
    for (INDEX i = 0; i < ct; i++) {
      SCOPED_TRACE(c.strName);
      ExpectVec(avOut[i], c.av[i].x, c.av[i].y, c.av[i].z);
    }
  }
}

TEST(CldClipTest, TaggedPolygonClipKeepsCornerTagsAndTagsCutPoints) {
  const Vector3f avTri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  const INDEX aiTag[3] = {10, 11, 12};
  Vector3f avOut[4];
  INDEX aiOut[4];
  INDEX ct = 0;
  // x <= 1 crosses edges 0-1 and 1-2.
  cldClipTaggedPolygonByPlane(aiTag, avTri, 3, aiOut, avOut, ct, Plane4f{-1, 0, 0, 1}, 7);
  ASSERT_EQ(ct, 4);
  const INDEX aiExpected[4] = {12, 10, 7, 7};
  const Vector3f avExpected[4] = {{0, 2, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  for (INDEX i = 0; i < 4; i++) {
    EXPECT_EQ(aiOut[i], aiExpected[i]) << i;
    ExpectVec(avOut[i], avExpected[i].x, avExpected[i].y, avExpected[i].z);
  }
  cldClipTaggedPolygonByPlane(aiTag, avTri, 3, aiOut, avOut, ct, Plane4f{1, 0, 0, -3}, 7);
  EXPECT_EQ(ct, 0);
}

TEST(CldClipTest, SegmentClipsCutOnlyWhatLiesBehind) {
  const Plane4f pl{1, 0, 0, 0};  // keeps x >= 0
  Vector3f vS{-1, 0, 0}, vE{3, 0, 0};
  EXPECT_TRUE(cldClipSegmentByPlane(vS, vE, pl));
  ExpectVec(vS, 0, 0, 0);
  ExpectVec(vE, 3, 0, 0);
  vS = {-1, 1, 0};
  vE = {-2, 1, 0};
  EXPECT_FALSE(cldClipSegmentByPlane(vS, vE, pl));
  ExpectVec(vS, -1, 1, 0, 0);
  ExpectVec(vE, -2, 1, 0, 0);
  // Start on the plane, end behind: collapses to the start.
  vS = {0, 2, 0};
  vE = {-1, 2, 0};
  EXPECT_TRUE(cldClipSegmentByPlane(vS, vE, pl));
  ExpectVec(vS, 0, 2, 0, 0);
  ExpectVec(vE, 0, 2, 0, 0);
}

TEST(CldClipTest, TaggedSegmentClipFlagsReplacedEndsOnly) {
  const Plane4f pl{1, 0, 0, 0};
  Vector3f vS{2, 0, 0}, vE{-2, 0, 0};
  BOOL bS = TRUE, bE = TRUE;
  EXPECT_TRUE(cldClipTaggedSegmentByPlane(vS, vE, bS, bE, pl));
  ExpectVec(vE, 0, 0, 0);
  EXPECT_TRUE(bS);
  EXPECT_FALSE(bE);
  // An end exactly on the plane with the other behind: unchanged, flags untouched.
  vS = {0, 1, 0};
  vE = {-1, 1, 0};
  bS = bE = TRUE;
  EXPECT_TRUE(cldClipTaggedSegmentByPlane(vS, vE, bS, bE, pl));
  ExpectVec(vS, 0, 1, 0, 0);
  ExpectVec(vE, -1, 1, 0, 0);
  EXPECT_TRUE(bS && bE);
  vS = {-1, 0, 0};
  vE = {-3, 0, 0};
  EXPECT_FALSE(cldClipTaggedSegmentByPlane(vS, vE, bS, bE, pl));
  EXPECT_TRUE(bS && bE);
}

// Two triangles of the floor y = 0 sharing the diagonal 1-3 (corners 0 (0,0,0), 1 (1,0,0),
// 2 (1,0,1), 3 (0,0,1)), normals up. Their outer edges are marked, the diagonal is not.
CollisionTriangle Tri(INDEX i0, INDEX i1, INDEX i2, const Vector3f& v0, const Vector3f& v1, const Vector3f& v2,
                      UBYTE ubBits) {
  CollisionTriangle tri;
  tri.tri_iVtx0 = i0;
  tri.tri_iVtx1 = i1;
  tri.tri_iVtx2 = i2;
  tri.tri_vVtx0 = v0;
  tri.tri_vVtx1 = v1;
  tri.tri_vVtx2 = v2;
  tri.tri_vNormal = cldNormalised(Cross(v2 - v1, v0 - v1));
  tri.tri_ubEdgeVtxBits = ubBits;
  return tri;
}

class CldMeshFilterTest : public CCollisionTest {
 protected:
  void SetUp() override {
    CCollisionTest::SetUp();
    const Vector3f v0{0, 0, 0}, v1{1, 0, 0}, v2{1, 0, 1}, v3{0, 0, 1};
    // Corner order 0, 3, 1 and 1, 3, 2 gives upward normals; edge 3-1 is each one's inner edge.
    m_atri.Push() = Tri(0, 3, 1, v0, v3, v1, EVF_EDGE0 | EVF_EDGE2);
    m_atri.Push() = Tri(1, 3, 2, v1, v3, v2, EVF_EDGE1 | EVF_EDGE2);
    cld_amcMeshContacts.PopAll();
  }
  void TearDown() override {
    cld_amcMeshContacts.PopAll();
    CCollisionTest::TearDown();
  }
  MeshContact& Add(INDEX eFeature, INDEX iVtx0, INDEX iVtx1, const Vector3f& vNormal) {
    MeshContact& mc = cld_amcMeshContacts.Push();
    mc.mc_eFeature = eFeature;
    mc.mc_iVtx0 = iVtx0;
    mc.mc_iVtx1 = iVtx1;
    mc.mc_vNormal = vNormal;
    mc.mc_fDepth = 0.1f;
    mc.mc_iTag = 1;
    return mc;
  }
  CCollisionTriangles m_atri;
};

TEST_F(CldMeshFilterTest, MarkedEdgesAreFoundInEitherOrder) {
  EXPECT_TRUE(cldIsMeshEdgeMarked(m_atri, 0, 3));
  EXPECT_TRUE(cldIsMeshEdgeMarked(m_atri, 3, 0));
  EXPECT_TRUE(cldIsMeshEdgeMarked(m_atri, 2, 1));
  EXPECT_FALSE(cldIsMeshEdgeMarked(m_atri, 1, 3));  // the inner diagonal
  EXPECT_FALSE(cldIsMeshEdgeMarked(m_atri, 0, 2));  // no triangle holds it
}

TEST_F(CldMeshFilterTest, EdgeFilterOfOneAndOfTwoTriangles) {
  // Edge 0-3 (x = 0) belongs to the first triangle only; outward is -x.
  EXPECT_TRUE(cldCanMeshEdgeTakeNormal(m_atri, 0, 3, cldNormalised({-1, 1, 0})));
  EXPECT_TRUE(cldCanMeshEdgeTakeNormal(m_atri, 0, 3, {0, 1, 0}));
  EXPECT_FALSE(cldCanMeshEdgeTakeNormal(m_atri, 0, 3, cldNormalised({1, 1, 0})));
  // The shared diagonal of a flat floor: equal normals bound no wedge, so nothing is refused.
  EXPECT_TRUE(cldCanMeshEdgeTakeNormal(m_atri, 1, 3, {0, 1, 0}));
  EXPECT_TRUE(cldCanMeshEdgeTakeNormal(m_atri, 1, 3, cldNormalised({1, 1, 1})));
  // An edge no triangle holds keeps everything.
  EXPECT_TRUE(cldCanMeshEdgeTakeNormal(m_atri, 0, 2, {1, 0, 0}));
}

TEST_F(CldMeshFilterTest, EdgeFilterOfARidgeKeepsDirectionsBetweenItsFaces) {
  // A roof ridge along z: faces tilted 45° to either side.
  CCollisionTriangles atri;
  const Vector3f vR0{0, 1, 0}, vR1{0, 1, 1}, vL{-1, 0, 0}, vR{1, 0, 0};
  atri.Push() = Tri(1, 0, 2, vR1, vR0, vL, 0);
  atri.Push() = Tri(0, 1, 3, vR0, vR1, vR, 0);
  ASSERT_LT(atri[0].tri_vNormal.x, 0.0f);
  ASSERT_GT(atri[1].tri_vNormal.x, 0.0f);
  EXPECT_TRUE(cldCanMeshEdgeTakeNormal(atri, 0, 1, {0, 1, 0}));
  EXPECT_TRUE(cldCanMeshEdgeTakeNormal(atri, 0, 1, cldNormalised({0.5f, 1, 0})));
  EXPECT_FALSE(cldCanMeshEdgeTakeNormal(atri, 0, 1, cldNormalised({1, -0.5f, 0})));
  EXPECT_FALSE(cldCanMeshEdgeTakeNormal(atri, 0, 1, cldNormalised({-1, -0.5f, 0})));
}

TEST_F(CldMeshFilterTest, VertexFilterRejectsFaceNormalsAndDirectionsAlongMarkedEdges) {
  // The face normal lies inside every corner's wedge.
  EXPECT_FALSE(cldCanMeshVertexTakeNormal(m_atri, 0, {0, 1, 0}));
  // Corner 0 (the floor's corner at the origin): pointing away from the floor is kept.
  EXPECT_TRUE(cldCanMeshVertexTakeNormal(m_atri, 0, cldNormalised({-1, 1, -1})));
  // Along the marked edge 0-1 (+x) leaving the vertex: rejected.
  EXPECT_FALSE(cldCanMeshVertexTakeNormal(m_atri, 0, cldNormalised({1, 1, -1})));
  // A lone triangle whose edges are not marked keeps a direction leaving its corner outward
  // even with a component along an edge's line behind it.
  CCollisionTriangles atri;
  atri.Push() = Tri(0, 3, 1, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0);
  EXPECT_TRUE(cldCanMeshVertexTakeNormal(atri, 0, cldNormalised({-1, 1, -1})));
  EXPECT_TRUE(cldCanMeshVertexTakeNormal(atri, 9, {0, 1, 0}));  // no triangle holds it
}

TEST_F(CldMeshFilterTest, FilteringPassDropsContactsOfUnmarkedEdgesAndKeepsOrder) {
  Add(MCF_FACE, -1, -1, {0, -1, 0});              // 0 stays: inside the face
  Add(MCF_FACE, 1, 3, {0, -1, 0});                // 1 dropped: the unmarked diagonal
  Add(MCF_FACE, 0, 1, {0, -1, 0});                // 2 stays: a marked edge
  Add(MCF_EDGE, 0, 3, cldNormalised({1, -1, 0}));  // 3 stays: leaves across the edge
  Add(MCF_EDGE, 0, 3, cldNormalised({-1, -1, 0}));  // 4 dropped: points back over it
  Add(MCF_VERTEX, 0, -1, {0, -1, 0});             // 5 dropped: the face normal
  Add(MCF_NONE, -1, -1, {0, -1, 0});              // 6 stays empty
  cldFilterMeshContacts(m_atri);
  ASSERT_EQ(cld_amcMeshContacts.Count(), 7);
  const INDEX aeExpected[7] = {MCF_FACE, MCF_NONE, MCF_FACE, MCF_EDGE, MCF_NONE, MCF_NONE, MCF_NONE};
  for (INDEX i = 0; i < 7; i++) {
    EXPECT_EQ(cld_amcMeshContacts[i].mc_eFeature, aeExpected[i]) << i;
  }
}

TEST_F(CldMeshFilterTest, EmissionPassEmitsSurvivorsOrOnlyTestsWhenAsked) {
  CPrimitiveHull* phuA = NewSphere(1, At(0, 0, 0));
  CPrimitiveHull* phuB = NewSphere(1, At(0, 1, 0));
  Add(MCF_FACE, -1, -1, {0, 1, 0}).mc_vPoint = {0, 0.5f, 0};
  Add(MCF_NONE, -1, -1, {0, 1, 0});
  Add(MCF_EDGE, 0, 3, {0, 1, 0}).mc_ulFlags = 1;
  cldSetCurrentPair(phuA, phuB);
  cld_bHullsIntersect = FALSE;
  cld_bDoNotGenerateContacts = TRUE;
  cldEmitMeshContacts(phuA, phuB);
  cld_bDoNotGenerateContacts = FALSE;
  EXPECT_TRUE(cld_bHullsIntersect);
  EXPECT_TRUE(Contacts().empty());
  cldEmitMeshContacts(phuA, phuB);
  ASSERT_EQ(Contacts().size(), 2u);
  ExpectVec(Contacts()[0].vPoint, 0, 0.5f, 0);
  EXPECT_EQ(Contacts()[1].ulFlags, 1u);
  cld_bHullsIntersect = FALSE;
}

}  // namespace
