// Model queries: bone and attachment placements, triangle and vertex reads, the triangles of an
// instance, and ray checks against the drawn (animated) surfaces with the last-hit state.
#include <cmath>
#include <cstring>
#include <limits>

#include "MdlDrawSupport.h"
#include "models/ModelQueries.h"
#include "world/entities/RayQueries.h"

namespace mdldraw {
namespace {

// Each test builds small quad meshes, skeletons and configurations with the fixture's helpers,
// makes an instance and compares what the model queries return with values worked out by hand. The
// ray tests share one global ray query: StartRay clears it and sets the ray, mdlModelCheckRay
// tests an instance against it and records a closer hit, and the rayGet and mdlGetLastHit
// functions then read the result. A second check without a new StartRay therefore competes with
// the hit already found. Motion handlers put bones in poses that differ from the rest pose, so
// answers taken from the rest pose fail.
class MdlQuery : public CMdlDrawFixture {
 protected:
  void TearDown() override {
    // The last-hit state points at instances and meshes of the test, so it is cleared before the
    // fixture takes its own things down.
    rayInit();
    CMdlDrawFixture::TearDown();
  }
  // A new ray query along the ray.
  static void StartRay(const Vector3f& vOrigin, const Vector3f& vDir, FLOAT fMax = 1000.0f) {
    // Also drops the previous hit. Minimum distance and radius are not set here, so a test that
    // wants them sets them after StartRay.
    rayInit();
    raySetRay(Ray3f{vOrigin, vDir});
    raySetMaxDistance(fMax);
  }
};

// Reads the matrix as twelve consecutive FLOATs starting at m00: three rows of four, with the
// translation in the fourth place of each row. The tolerance applies to each element by itself.
BOOL SameMatrix(const Matrix34f& a, const Matrix34f& b, FLOAT fEps = 1e-5f) {
  for (INDEX i = 0; i < 12; i++) {
    if (std::fabs((&a.m00)[i] - (&b.m00)[i]) > fEps) return FALSE;
  }
  return TRUE;
}

// Differs from the identity and from every expected placement, so a matrix the query left alone
// can be told from one it reset.
const Matrix34f MARKER{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

TEST_F(MdlQuery, PlacesBonesAndAttachmentsAndLeavesTheResultAsTheCallerExpectsWhenMissing) {
  // Hand rests at x = 2 but the handler below moves it to y = 4, so a rest-pose answer would show
  // up as a wrong x.
  Ptr<CSkeleton> pskl = NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Hand", "Root", {2, 0, 0}}});
  Ptr<CSkeleton> psklSword = NewSkeleton({{"Grip", nullptr, {0, 0, 0}}, {"Tip", "Grip", {0, 3, 0}}});
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
  Ptr<CModelConfiguration> pmcSword = NewConfig({pmsh.Get()}, psklSword.Get());
  AddChild(pmc.Get(), "Sword", "Hand", pmcSword.Get(), {0, 0, 1});
  // No bone is named, so the shield hangs on the model itself and Hand's motion does not reach it.
  CModelConfigChild* pmccHidden = AddChild(pmc.Get(), "Shield", nullptr, pmcSword.Get(), {0, 5, 0});
  mdlHideChild(pmccHidden);
  CModelInstance* pmi = NewInstance(pmc.Get());
  CPoseHandler ph;
  ph.ph_mapPositions[Id("Hand").id_ulValue] = {0, 4, 0};
  aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);

  const Matrix34f mHand{1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1, 0};
  const Matrix34f mSword{1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1, 1};        // the hand, then the offset
  // Along y, 4 from the hand and 3 from the tip give 7; the 1 along z is the sword's offset.
  const Matrix34f mTip{1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1, 1};          // the sword's placement x tip
  const Matrix34f mShield{1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1, 0};       // hidden, on the model
  struct {
    const char* strWhat;
    // Chooses the query: TRUE looks the name up among bones, FALSE among attached children.
    BOOL bBone;
    const char* strName;
    BOOL bFound;
    Matrix34f mExpected;
  } acases[] = {
      {"a bone of the model", TRUE, "Hand", TRUE, mHand},
      {"a bone of an attached model", TRUE, "Tip", TRUE, mTip},
      {"a missing bone gives the identity", TRUE, "Tail", FALSE, Matrix34f::Identity()},
      {"an attached model", FALSE, "Sword", TRUE, mSword},
      {"a hidden child is placed", FALSE, "Shield", TRUE, mShield},
      {"a missing child leaves the matrix", FALSE, "Helmet", FALSE, MARKER},
  };
  // Taken once before the loop, so a query that leaves the switch changed is caught in its own
  // case.
  const BOOL bSkipHidden = mdl_bSkipHiddenChildren;
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strWhat);
    // Refilled for each case. The two queries differ on a miss: the bone query overwrites the
    // marker with the identity, the attachment query leaves it.
    Matrix34f m = MARKER;
    const BOOL bFound = c.bBone ? mdlGetBoneAbsolutePlacement(pmi, Id(c.strName), m)
                                : mdlGetAttachmentAbsolutePlacement(pmi, Id(c.strName), m);
    EXPECT_EQ(bFound, c.bFound);
    EXPECT_TRUE(SameMatrix(m, c.mExpected));
    // The per-call state is gone and the switches are as they were.
    EXPECT_EQ(mdlPrecachedModelCount(), 0);
    EXPECT_EQ(mdl_bSkipHiddenChildren, bSkipHidden);
  }

  // All bones, appended after what the array holds.
  CStaticStackArray<BonePlacement> abp;
  // An entry already in the array shows that the query appends and does not clear it first.
  abp.Push().bp_idBone = Id("Kept");
  mdlGetBonesAbsPlacement(pmi, abp);
  // The hidden shield uses the sword's configuration too, yet its bones are not listed: 1 + 2 + 2
  // = 5, where counting it would give 7.
  ASSERT_EQ(abp.Count(), 5);  // the kept one, Root, Hand, Grip and Tip of the sword
  EXPECT_EQ(abp[0].bp_idBone, Id("Kept"));
  EXPECT_EQ(abp[1].bp_idBone, Id("Root"));
  EXPECT_EQ(abp[2].bp_idBone, Id("Hand"));
  EXPECT_TRUE(SameMatrix(abp[2].bp_mPlacement, mHand));
  EXPECT_EQ(abp[4].bp_idBone, Id("Tip"));
  EXPECT_TRUE(SameMatrix(abp[4].bp_mPlacement, mTip));
  // The handler is a local of this test, so it must leave the queue before the function returns.
  aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
}

TEST_F(MdlQuery, ReadsTrianglesAndVerticesAndGivesZerosOutsideTheSurface) {
  // The corners run (0, 0), (2, 0), (2, 3), (0, 3) at z = 1, which makes vertex 2 the point (2, 3,
  // 1) read below.
  SurfaceSpec ssNoNormals = QuadSurface(0, 0, 2, 3, 1);
  ssNoNormals.ss_avNormals.clear();
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1), ssNoNormals}});
  CRenderMesh& rm = *pmsh->msh_prmRender;
  CRenderMeshSection& rmsec = rm.rm_aMeshLODs[0].rml_armsecSections[0];
  const CRenderMeshSurface& rms0 = rmsec.rmsec_amsrfSurfaces[0];
  const CRenderMeshSurface& rms1 = rmsec.rmsec_amsrfSurfaces[1];
  SLONG i0 = -1, i1 = -1, i2 = -1;
  // A quad's triangles are (0, 1, 2) and (0, 2, 3), so index 1 must give 0, 2, 3.
  mdlGetTriangleIndices(rm, rms0, 1, i0, i1, i2);
  EXPECT_EQ(i0, 0);
  EXPECT_EQ(i1, 2);
  EXPECT_EQ(i2, 3);
  const Vector3f vP = mdlGetVertexPosition(rm, rms1, 2);
  EXPECT_EQ(vP.x, 2.0f);
  EXPECT_EQ(vP.y, 3.0f);
  EXPECT_EQ(vP.z, 1.0f);
  EXPECT_EQ(mdlGetVertexNormal(rm, rms0, 3).z, 1.0f);
  struct {
    const char* strWhat;
    const CRenderMeshSurface* prms;
    // Used both as a triangle and as a vertex index. 4 is the first vertex past a quad's four and
    // lies past its two triangles as well. Three times 1 << 30 is 3221225472, more than a signed
    // 32-bit value holds.
    SLONG i;
  } acases[] = {
      {"a negative index", &rms0, -1},
      {"past the last", &rms0, 4},
      {"far past", &rms1, 1 << 30},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strWhat);
    // Starts from a non-zero value so that the zeros must have been written by the call.
    i0 = i1 = i2 = 9;
    mdlGetTriangleIndices(rm, *c.prms, c.i, i0, i1, i2);
    // The OR of the three is zero only when each of them is zero.
    EXPECT_EQ(i0 | i1 | i2, 0);
    const Vector3f v = mdlGetVertexPosition(rm, *c.prms, c.i);
    EXPECT_EQ(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f, true);
  }
  // A surface without normals gives the zero vector.
  const Vector3f vN = mdlGetVertexNormal(rm, rms1, 0);
  EXPECT_EQ(vN.x == 0.0f && vN.y == 0.0f && vN.z == 0.0f, true);
  // A buffer that never reached the graphics layer cannot be locked: zeros, no crash.
  Ptr<CMesh> pmshLocal = NewMesh({{QuadSurface(-1, -1, 1, 1)}}, {3e38f}, 1000.0f, 10.0f, FALSE);
  const CRenderMeshSurface& rmsLocal = pmshLocal->msh_prmRender->rm_aMeshLODs[0].rml_armsecSections[0].rmsec_amsrfSurfaces[0];
  i0 = i1 = i2 = 9;
  // Triangle 0 is within range here, so the zeros come from the failed lock and not from the index
  // check.
  mdlGetTriangleIndices(*pmshLocal->msh_prmRender, rmsLocal, 0, i0, i1, i2);
  EXPECT_EQ(i0 | i1 | i2, 0);

  // The same mesh twice counts twice: two quads give 4 triangles and 8 vertices, doubled to 8 and
  // 16.
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get(), pmsh.Get()});
  EXPECT_EQ(mdlCountTriangles(pmc.Get(), 0.0f), 8);
  EXPECT_EQ(mdlCountVertices(pmc.Get(), 0.0f), 16);
  EXPECT_EQ(mdlCountTriangles(nullptr, 0.0f), 0);
}

// Collects the reported corners in order, three per triangle, so triangle n starts at element 3 *
// n.
struct CTriangles {
  std::vector<Vector3f> t_av;
  static void Add(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, void* pUser) {
    // The user pointer comes back untyped; callers must pass the address of a CTriangles.
    auto* pt = static_cast<CTriangles*>(pUser);
    pt->t_av.insert(pt->t_av.end(), {v0, v1, v2});
  }
};

TEST_F(MdlQuery, ReportsTheFirstLODsTrianglesPlacedAndStretchedKeepingTheWindingWhenMirrored) {
  // The second LOD's quad lies elsewhere, at 5 to 6, and would add two more triangles if it were
  // reported.
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(0, 0, 1, 1)}, {QuadSurface(5, 5, 6, 6)}}, {10.0f, 3e38f});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
  CModelInstance* pmi = NewInstance(pmc.Get());
  const Matrix34f mPlacement{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0};
  struct {
    Vector3f vStretch;
    // TRUE when an odd number of stretch components is negative. Two negative ones amount to a
    // half turn, which keeps the winding; three mirror again.
    BOOL bMirrored;
  } acases[] = {
      {{1, 1, 1}, FALSE}, {{-1, 1, 1}, TRUE}, {{-1, -1, 1}, FALSE}, {{2, 3, -1}, TRUE}, {{-1, -1, -1}, TRUE},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << c.vStretch.x << " " << c.vStretch.y << " " << c.vStretch.z);
    pmi->mi_vStretch = c.vStretch;
    CTriangles t;
    mdlModelInstanceForEachTriangle(pmi, mPlacement, &CTriangles::Add, &t);
    ASSERT_EQ(t.t_av.size(), 6u);  // the first LOD's two triangles only
    // The second triangle is (0, 2, 3): corners (0, 0), (1, 1), (0, 1) stretched and moved.
    const Vector3f av[3] = {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Mirroring swaps the last two corners. For stretch (-1, 1, 1) the order is 0, 2, 1 and the
    // world x values are 10, 10 and 9.
    const INDEX aiOrder[3] = {0, c.bMirrored ? 2 : 1, c.bMirrored ? 1 : 2};
    for (INDEX k = 0; k < 3; k++) {
      const Vector3f& v = av[aiOrder[k]];
      // Elements 3 to 5 are the second triangle. The stretch applies before the placement, so the
      // 10 is not scaled: with stretch (2, 3, -1) corner (1, 1) lands at (12, 3).
      EXPECT_FLOAT_EQ(t.t_av[3 + k].x, 10.0f + v.x * c.vStretch.x);
      EXPECT_FLOAT_EQ(t.t_av[3 + k].y, v.y * c.vStretch.y);
    }
  }
  // Nothing for an instance without configuration or without LODs.
  CModelInstance* pmiEmpty = NewInstance(nullptr);
  Ptr<CMesh> pmshNoLODs = NewMesh({});
  Ptr<CModelConfiguration> pmcNoLODs = NewConfig({pmshNoLODs.Get()});
  CModelInstance* pmiNoLODs = NewInstance(pmcNoLODs.Get());
  CTriangles t;
  mdlModelInstanceForEachTriangle(pmiEmpty, mPlacement, &CTriangles::Add, &t);
  mdlModelInstanceForEachTriangle(pmiNoLODs, mPlacement, &CTriangles::Add, &t);
  // Both calls used the same collector, so one check covers them.
  EXPECT_TRUE(t.t_av.empty());
}

// A quad facing +z at z = 0 over (-1, -1)..(1, 1), in a box that holds it.
Ptr<CModelConfiguration> QuadModel(CMesh* pmsh, CSkeleton* pskl = nullptr) {
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh}, pskl);
  // An unforced ray check rejects by this box first, so it has to enclose the quad; the flat quad
  // gets 0.1 of depth on either side.
  pmc->mc_boxBoundingBox = Box3f{-1, -1, -0.1f, 1, 1, 0.1f};
  return pmc;
}

TEST_F(MdlQuery, ARayHitsTheNearerOfTwoModelsAndTheStateIsClearedByTheNextQuery) {
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
  Ptr<CModelConfiguration> pmc = QuadModel(pmsh.Get());
  CModelInstance* pmiFar = NewInstance(pmc.Get());
  CModelInstance* pmiNear = NewInstance(pmc.Get());
  const Matrix34f mFar{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5};
  const Matrix34f mNear{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -2};
  // Both orders must end with the same hit: a closer model replaces a farther one, and a farther
  // one never replaces a closer one.
  for (BOOL bNearFirst : {FALSE, TRUE}) {
    SCOPED_TRACE(bNearFirst ? "near first" : "far first");
    StartRay({0.2f, 0.3f, 10.0f}, {0, 0, -1});
    if (bNearFirst) {
      EXPECT_TRUE(mdlModelCheckRay(pmiNear, mNear, FALSE));
      // The hit is at distance 12, while the far box only begins at z = -4.9, distance 14.9.
      EXPECT_FALSE(mdlModelCheckRay(pmiFar, mFar, FALSE));  // its box lies behind the hit
    } else {
      // Hits at distance 15 first; the near model then takes over at 12.
      EXPECT_TRUE(mdlModelCheckRay(pmiFar, mFar, FALSE));
      EXPECT_TRUE(mdlModelCheckRay(pmiNear, mNear, FALSE));
    }
    EXPECT_NEAR(rayGetHitDistance(), 12.0f, 1e-4f);
    EXPECT_EQ(mdlGetLastHitModel(), pmiNear);
    EXPECT_EQ(mdlGetLastHitMesh(), pmsh->msh_prmRender);
    EXPECT_EQ(mdlGetLastHitMeshLOD(), &pmsh->msh_prmRender->rm_aMeshLODs[0]);
    EXPECT_EQ(mdlGetLastHitSurface(), &pmsh->msh_prmRender->rm_aMeshLODs[0].rml_armsecSections[0].rmsec_amsrfSurfaces[0]);
    // The diagonal from (-1, -1) to (1, 1) divides the quad, and with y above x the point belongs
    // to triangle (0, 2, 3).
    EXPECT_EQ(mdlGetLastHitTriangle(), 1);  // (0.2, 0.3) lies in the second triangle
    EXPECT_EQ(mdl_ctWeightsLimit, 4);       // the pass state came back
    EXPECT_TRUE(mdl_bUseHardwareSkinning);
    rayInit();
    // No triangle is -1, since 0 is a valid index.
    EXPECT_EQ(mdlGetLastHitTriangle(), -1);
    EXPECT_EQ(mdlGetLastHitModel(), nullptr);
    EXPECT_EQ(mdlGetLastHitSurface(), nullptr);
  }
}

TEST_F(MdlQuery, TheBoxRejectsUnlessForcedAndTheMinimumDistanceLessTheRadiusBounds) {
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
  Ptr<CModelConfiguration> pmc = QuadModel(pmsh.Get());
  pmc->mc_boxBoundingBox = Box3f{5, 5, 5, 6, 6, 6};  // a box away from the quad
  CModelInstance* pmi = NewInstance(pmc.Get());
  const Matrix34f mId = Matrix34f::Identity();
  StartRay({0, 0, 10}, {0, 0, -1});
  // The ray runs along x = y = 0 and misses the box at 5 to 6, although it would cross the quad.
  EXPECT_FALSE(mdlModelCheckRay(pmi, mId, FALSE));
  EXPECT_FALSE(rayIsHit());
  EXPECT_EQ(mdlGetLastHitModel(), nullptr);
  // The same ray and box with the last argument TRUE: the box no longer decides and the quad is
  // found.
  EXPECT_TRUE(mdlModelCheckRay(pmi, mId, TRUE));
  EXPECT_EQ(mdlGetLastHitModel(), pmi);
  pmc->mc_boxBoundingBox = Box3f{-1, -1, -1, 1, 1, 1};
  struct {
    // The quad is at distance 10 and must lie strictly beyond the minimum less the radius. 10.5 -
    // 1 = 9.5 lets it through, while 11 - 1 = 10 does not.
    FLOAT fMin, fRadius;
    BOOL bHit;
  } acases[] = {
      {9.0f, 0.0f, TRUE}, {10.0f, 0.0f, FALSE}, {10.5f, 0.0f, FALSE}, {10.5f, 1.0f, TRUE}, {11.0f, 1.0f, FALSE},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << "minimum " << c.fMin << " radius " << c.fRadius);
    StartRay({0, 0, 10}, {0, 0, -1});
    // Set after StartRay, which starts the query anew for each case.
    raySetMinDistance(c.fMin);
    raySetRayRadius(c.fRadius);
    EXPECT_EQ(mdlModelCheckRay(pmi, mId, TRUE), c.bHit);
    EXPECT_EQ(rayIsHit(), c.bHit);
  }
}

TEST_F(MdlQuery, AStretchedPlacedModelIsHitAtItsWorldDistanceAndBadInputHitsNothing) {
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1, 0.5f)}});
  Ptr<CModelConfiguration> pmc = QuadModel(pmsh.Get());
  pmc->mc_boxBoundingBox = Box3f{-1, -1, 0, 1, 1, 1};
  CModelInstance* pmi = NewInstance(pmc.Get());
  // Turned a quarter about x: the model's +z points along world +y; then moved to y = 1.
  const Matrix34f mTurned{1, 0, 0, 0, 0, 0, 1, 1, 0, -1, 0, 0};
  struct {
    Vector3f vStretch;
    Vector3f vOrigin;
    BOOL bHit;
    // Measured in world units from y = -10: with stretch 4 the face is at 0.5 * 4 + 1 = 3, so the
    // distance is 13. Read only when a hit is expected.
    FLOAT fDistance;
  } acases[] = {
      {{1, 1, 1}, {0.5f, -10, 0}, TRUE, 11.5f},  // the face lies at world y = 1.5
      {{1, 1, 4}, {0.5f, -10, 0}, TRUE, 13.0f},  // stretched along z: at y = 3
      {{3, 1, 1}, {2.5f, -10, 0}, TRUE, 11.5f},  // wider along x
      {{1, 1, 1}, {2.5f, -10, 0}, FALSE, 0.0f},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << "stretch " << c.vStretch.z << " from x " << c.vOrigin.x);
    pmi->mi_vStretch = c.vStretch;
    StartRay(c.vOrigin, {0, 1, 0});
    EXPECT_EQ(mdlModelCheckRay(pmi, mTurned, FALSE), c.bHit);
    if (c.bHit) {
      EXPECT_NEAR(rayGetHitDistance(), c.fDistance, 1e-4f);
    }
  }
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  // Each case spoils one input and keeps the others usable, so the miss has a single cause. A zero
  // stretch or a flat placement has no inverse.
  struct {
    const char* strWhat;
    Vector3f vStretch, vOrigin, vDir;
    Matrix34f mPlacement;
  } abad[] = {
      {"a zero stretch", {0, 1, 1}, {0, -10, 0}, {0, 1, 0}, mTurned},
      {"a NaN stretch", {fNaN, 1, 1}, {0, -10, 0}, {0, 1, 0}, mTurned},
      {"a NaN origin", {1, 1, 1}, {fNaN, -10, 0}, {0, 1, 0}, mTurned},
      {"a zero direction", {1, 1, 1}, {0, -10, 0}, {0, 0, 0}, mTurned},
      {"a NaN placement", {1, 1, 1}, {0, -10, 0}, {0, 1, 0}, Matrix34f{fNaN, 0, 0, 0, 0, 0, 1, 1, 0, -1, 0, 0}},
      {"a flat placement", {1, 1, 1}, {0, -10, 0}, {0, 1, 0}, Matrix34f{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : abad) {
    SCOPED_TRACE(c.strWhat);
    pmi->mi_vStretch = c.vStretch;
    // Forcing skips the box, so the triangle check has to refuse the bad input on its own too.
    for (BOOL bForce : {FALSE, TRUE}) {
      StartRay(c.vOrigin, c.vDir);
      EXPECT_FALSE(mdlModelCheckRay(pmi, c.mPlacement, bForce));
      EXPECT_FALSE(rayIsHit());
    }
  }
}

TEST_F(MdlQuery, ASkinnedModelIsHitWhereItsAnimatedSurfaceIs) {
  Ptr<CSkeleton> pskl = NewSkeleton({{"A", nullptr, {0, 0, 0}}});
  SurfaceSpec ss = QuadSurface(-1, -1, 1, 1);
  // Four bytes per vertex; 255 in the first puts each vertex wholly on link 0, which the weight
  // map names A.
  ss.ss_aubWeights = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  ss.ss_aubBoneIndices.assign(16, 0);
  ss.ss_astrWeightMaps = {"A"};
  Ptr<CMesh> pmsh = NewMesh({{ss}});
  Ptr<CModelConfiguration> pmc = QuadModel(pmsh.Get(), pskl.Get());
  // Wide enough for the moved quad and for every ray below, so the misses come from the triangles
  // and not from the box.
  pmc->mc_boxBoundingBox = Box3f{-10, -10, -1, 10, 10, 1};
  CModelInstance* pmi = NewInstance(pmc.Get());
  CPoseHandler ph;
  // Moves the quad from x -1..1 to 4..6. The ray at x = 0 would hit the rest pose and must miss.
  ph.ph_mapPositions[Id("A").id_ulValue] = {5, 0, 0};
  aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
  struct {
    FLOAT fX;
    BOOL bHit;
  } acases[] = {{5.5f, TRUE}, {4.2f, TRUE}, {0.0f, FALSE}, {6.5f, FALSE}};
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << "x " << c.fX);
    StartRay({c.fX, 0.5f, 3}, {0, 0, -1});
    EXPECT_EQ(mdlModelCheckRay(pmi, Matrix34f::Identity(), FALSE), c.bHit);
    if (c.bHit) {
      EXPECT_NEAR(rayGetHitDistance(), 3.0f, 1e-4f);
    }
  }
  aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
}

TEST_F(MdlQuery, AnAttachedModelIsHitOnItsBoneAndAModelWithoutRenderMeshesOnItsPlaceholderBox) {
  Ptr<CSkeleton> pskl = NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Hand", "Root", {4, 0, 0}}});
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
  Ptr<CModelConfiguration> pmc = QuadModel(pmsh.Get(), pskl.Get());
  // The ray at x = 4.5 reaches the child through the parent's box, which QuadModel leaves at -1 to
  // 1.
  pmc->mc_boxBoundingBox = Box3f{-10, -10, -10, 10, 10, 10};
  Ptr<CModelConfiguration> pmcChild = QuadModel(pmsh.Get());
  AddChild(pmc.Get(), "Sword", "Hand", pmcChild.Get(), {0, 0, 2});
  CModelInstance* pmi = NewInstance(pmc.Get());
  StartRay({4.5f, 0.5f, 10}, {0, 0, -1});
  EXPECT_TRUE(mdlModelCheckRay(pmi, Matrix34f::Identity(), FALSE));
  // Hand at x = 4 plus the offset puts the child's quad over x 3..5 at z = 2, so the distance from
  // z = 10 is 8. The parent's quad ends at x = 1.
  EXPECT_NEAR(rayGetHitDistance(), 8.0f, 1e-4f);
  // The hit names the child's own instance, recognised by its configuration, and not the instance
  // passed in.
  EXPECT_NE(mdlGetLastHitModel(), pmi);
  EXPECT_EQ(mdlGetLastHitModel()->mi_pmcConfiguration.Get(), pmcChild.Get());

  Ptr<CMesh> pmshBare = mshCreateMesh();
  Ptr<CModelConfiguration> pmcBare = NewConfig({pmshBare.Get()});
  CModelInstance* pmiBare = NewInstance(pmcBare.Get());
  StartRay({0.5f, 0.5f, 10}, {0, 0, -1});
  // Forced, because this configuration is given no bounding box here.
  EXPECT_TRUE(mdlModelCheckRay(pmiBare, Matrix34f::Identity(), TRUE));
  // The placeholder's upper face is therefore at z = 1.
  EXPECT_NEAR(rayGetHitDistance(), 9.0f, 1e-4f);
  // The placeholder belongs to no mesh, so a hit on it carries no triangle index.
  EXPECT_EQ(mdlGetLastHitTriangle(), -1);
}

}  // namespace
}  // namespace mdldraw
