// Collision queries against a model's collision mesh: the triangles near a box through the
// tree (each once, marks cleared, sign-bit overlap, mirrored order and feature bits) and the
// ray's first hit (thin and thick, the split planes, stretched models in world units).
#include <algorithm>
#include <cmath>
#include <vector>

#include "MdlDrawSupport.h"
#include "collision/CollisionMeshSettings.h"
#include "collision/CollisionQueries.h"
#include "models/CollisionMesh.h"
#include "models/CollisionTreeBuilder.h"
#include "models/ModelCollision.h"
#include "models/ModelQueries.h"
#include "world/entities/RayQueries.h"

namespace mdldraw {
namespace {

struct NodeSpec {
  INDEX ns_iAxis;  // 3: a leaf
  UWORD ns_uwFraction;
  UWORD ns_uwFront;
  std::vector<INDEX> ns_aiTriangles;
};

// A collision mesh of its own positions with 16-bit indices, one surface per triangle given.
CCollisionMesh* NewCollisionMesh(const std::vector<Vector3f>& av, const std::vector<UWORD>& auw,
                                 const std::vector<NodeSpec>& ans, const Box3f& box,
                                 const std::vector<UBYTE>& aubSurfaces = {}, INDEX ctSurfaces = 1) {
  CCollisionMesh* pcm = mdlCreateCollisionMesh();
  pcm->cm_avPositions.New(INDEX(av.size()));
  for (size_t i = 0; i < av.size(); i++) pcm->cm_avPositions[INDEX(i)] = av[i];
  pcm->cm_auwIndices.New(INDEX(auw.size()));
  for (size_t i = 0; i < auw.size(); i++) pcm->cm_auwIndices[INDEX(i)] = auw[i];
  const INDEX ctTriangles = INDEX(auw.size() / 3);
  pcm->cm_aubSurfaceIndices.New(ctTriangles);
  for (INDEX i = 0; i < ctTriangles; i++) {
    pcm->cm_aubSurfaceIndices[i] = size_t(i) < aubSurfaces.size() ? aubSurfaces[size_t(i)] : 0;
  }
  pcm->cm_acmsSurfaces.New(ctSurfaces);
  pcm->cm_aNodes.New(INDEX(ans.size()));
  std::vector<INDEX> aiAll;
  for (size_t n = 0; n < ans.size(); n++) {
    CCollisionMeshNode& nd = pcm->cm_aNodes[INDEX(n)];
    nd.mnd_uwSplitOffset = UWORD((ans[n].ns_iAxis << CMN_AXISSHIFT) | ans[n].ns_uwFraction);
    nd.mnd_uwFrontNodeIndex = ans[n].ns_uwFront;
    nd.mnd_iFirstTri = UWORD(aiAll.size());
    nd.mnd_ctTriCount = UWORD(ans[n].ns_aiTriangles.size());
    aiAll.insert(aiAll.end(), ans[n].ns_aiTriangles.begin(), ans[n].ns_aiTriangles.end());
  }
  pcm->cm_aiTriangles.New(INDEX(aiAll.size()));
  for (size_t i = 0; i < aiAll.size(); i++) pcm->cm_aiTriangles[INDEX(i)] = aiAll[i];
  pcm->cm_boxMesh = box;
  pcm->cm_ctVertices = INDEX(av.size());
  return pcm;
}

// Three triangles in z = 0 facing +z along x, split at x = 2: the first below, the third
// above, the second across the plane and so listed in both leaves.
CCollisionMesh* StripMesh() {
  return NewCollisionMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                           {1.5f, 0, 0}, {2.5f, 0, 0}, {1.5f, 1, 0},
                           {3, 0, 0}, {4, 0, 0}, {3, 1, 0}},
                          {0, 1, 2, 3, 4, 5, 6, 7, 8},
                          {{0, 0x2000, 1, {}}, {3, 0, 0, {0, 1}}, {3, 0, 0, {1, 2}}}, Box3f{0, 0, 0, 4, 1, 0});
}

struct CSeenTriangle {
  Vector3f st_av[3];
  SLONG st_ai[3];
  UBYTE st_ubBits;
  CMaterialAttributes* st_pma;
};
void Collect(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, SLONG i0, SLONG i1, SLONG i2, BOOL,
             CMaterialAttributes* pma, UBYTE ubBits, void* pUser) {
  static_cast<std::vector<CSeenTriangle>*>(pUser)->push_back({{v0, v1, v2}, {i0, i1, i2}, ubBits, pma});
}

class MdlCollision : public CMdlDrawFixture {
 protected:
  void SetUp() override {
    CMdlDrawFixture::SetUp();
    cld_bUseCollisionMeshTree = TRUE;
    cld_fRayTestRadius = 0.0f;
  }
  void TearDown() override {
    cld_bUseCollisionMeshTree = TRUE;
    cld_fRayTestRadius = 0.0f;
    rayInit();
    CMdlDrawFixture::TearDown();
  }
  static void StartRayDown() {
    rayInit();
    raySetRay(Ray3f{{0.2f, 0.2f, 10}, {0, 0, -1}});
    raySetMaxDistance(100.0f);
  }
  // An instance of a model whose first mesh has a drawn quad and the collision mesh.
  CModelInstance* NewCollisionModel(CCollisionMesh* pcm) {
    Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
    pmsh->msh_pcmCollision = pcm;
    mf_apmsh.push_back(pmsh);
    Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
    mf_apmc.push_back(pmc);
    return NewInstance(pmc.Get());
  }
  std::vector<CSeenTriangle> Near(CModelInstance* pmi, const Box3f& box, const Matrix34f& m = Matrix34f::Identity()) {
    std::vector<CSeenTriangle> ast;
    mdlForEachCollisionTriangleNearBox(pmi, m, box, &Collect, &ast);
    return ast;
  }
  static BOOL NoMarks(const CCollisionMesh& cm) {
    for (INDEX i = 0; i < cm.cm_aubSurfaceIndices.Count(); i++) {
      if (cm.cm_aubSurfaceIndices[i] & CM_TRIANGLE_MARK) return FALSE;
    }
    return TRUE;
  }
  std::vector<Ptr<CMesh>> mf_apmsh;
  std::vector<Ptr<CModelConfiguration>> mf_apmc;
};

TEST_F(MdlCollision, BoxesFindEachTriangleOnceThroughTheTreeAndLeaveNoMarks) {
  CCollisionMesh* pcm = StripMesh();
  CModelInstance* pmi = NewCollisionModel(pcm);
  struct {
    const char* strWhat;
    Box3f box;
    BOOL bTree;
    std::vector<SLONG> aiFirstIndices;  // of the triangles reported, in order
  } acases[] = {
      {"across the split", {1.8f, 0.1f, -1, 2.2f, 0.2f, 1}, TRUE, {3}},
      {"below it", {0.1f, 0.1f, -1, 0.2f, 0.2f, 1}, TRUE, {0}},
      {"above it", {3.1f, 0.1f, -1, 3.2f, 0.2f, 1}, TRUE, {6}},
      {"all of it", {-1, -1, -1, 5, 5, 1}, TRUE, {0, 3, 6}},
      {"without the tree", {-1, -1, -1, 5, 5, 1}, FALSE, {0, 3, 6}},
      {"beside it", {0, 2, -1, 4, 3, 1}, TRUE, {}},
      {"touching the first's maximum (+0.0)", {1, 0.1f, -1, 1.2f, 0.2f, 1}, TRUE, {0}},
      {"touching the third's minimum (+0.0)", {2.6f, 0.1f, -1, 3, 0.2f, 1}, TRUE, {}},
      {"touching the plane from below (+0.0)", {0.1f, 0.1f, -1, 0.2f, 0.2f, 0}, TRUE, {}},
      {"touching the plane from above", {0.1f, 0.1f, 0, 0.2f, 0.2f, 1}, TRUE, {0}},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strWhat);
    cld_bUseCollisionMeshTree = c.bTree;
    const std::vector<CSeenTriangle> ast = Near(pmi, c.box);
    ASSERT_EQ(ast.size(), c.aiFirstIndices.size());
    for (size_t i = 0; i < ast.size(); i++) EXPECT_EQ(ast[i].st_ai[0], c.aiFirstIndices[i]);
    EXPECT_TRUE(NoMarks(*pcm));
    EXPECT_EQ(ast.empty() ? 0xFF : ast[0].st_ubBits, 0xFF);  // no edge bits: 0xFF
  }
  // A corner at -0.0 touching a box that ends at +0.0 overlaps: the difference is -0.0 (the
  // placement keeps the sign of zero through its products).
  pcm->cm_avPositions[0].z = pcm->cm_avPositions[1].z = pcm->cm_avPositions[2].z = -0.0f;
  const Matrix34f mSignedZero{1, 0, 0, 0, 0, 1, 0, 0, -0.0f, -0.0f, 1, -0.0f};
  EXPECT_EQ(Near(pmi, Box3f{0.1f, 0.1f, -1, 0.2f, 0.2f, 0}, mSignedZero).size(), 1u);
  EXPECT_EQ(Near(pmi, Box3f{0.1f, 0.1f, -1, 0.2f, 0.2f, 0}).size(), 0u);

  // The tree walk by itself prunes by the split planes only: a box reaching over the plane
  // lists both leaves, the triangle they share once, every one marked.
  CStaticStackArray<INDEX> ai;
  GetCollisionTriangles(pcm, FALSE, Box3f{1.8f, 0, -1, 2.2f, 1, 1}, ai);
  ASSERT_EQ(ai.Count(), 3);
  for (INDEX i = 0; i < 3; i++) {
    EXPECT_EQ(ai[i], i);
    EXPECT_TRUE(pcm->cm_aubSurfaceIndices[i] & CM_TRIANGLE_MARK);
    pcm->cm_aubSurfaceIndices[i] &= UBYTE(~CM_TRIANGLE_MARK);
  }
  ai.PopAll();
  GetCollisionTriangles(pcm, FALSE, Box3f{3.1f, 0, -1, 3.2f, 1, 1}, ai);
  ASSERT_EQ(ai.Count(), 2);  // the upper leaf only
  EXPECT_EQ(ai[0], 1);
  EXPECT_EQ(ai[1], 2);
  for (INDEX i = 0; i < 3; i++) pcm->cm_aubSurfaceIndices[i] &= UBYTE(~CM_TRIANGLE_MARK);
}

TEST_F(MdlCollision, AMirroredModelSwapsTheSecondAndThirdCornerWithTheirIndicesAndFeatureBits) {
  CCollisionMesh* pcm = StripMesh();
  for (INDEX i = 0; i < 3; i++) pcm->cm_aubEdgeVtxBits.Push() = UBYTE(EVF_VERTEX1 | EVF_EDGE0 | EVF_EDGE1);
  CModelInstance* pmi = NewCollisionModel(pcm);
  const Matrix34f m{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0};
  struct {
    Vector3f vStretch;
    BOOL bMirrored;
  } acases[] = {{{1, 1, 1}, FALSE}, {{-1, 1, 1}, TRUE}, {{-1, -1, 1}, FALSE}, {{1, 2, -3}, TRUE}};
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << c.vStretch.x << " " << c.vStretch.y << " " << c.vStretch.z);
    pmi->mi_vStretch = c.vStretch;
    const std::vector<CSeenTriangle> ast = Near(pmi, Box3f{-100, -100, -100, 100, 100, 100}, m);
    ASSERT_EQ(ast.size(), 3u);
    const CSeenTriangle& st = ast[0];  // corners (0, 0), (1, 0), (0, 1)
    EXPECT_EQ(st.st_ai[0], 0);
    EXPECT_EQ(st.st_ai[1], c.bMirrored ? 2 : 1);
    EXPECT_EQ(st.st_ai[2], c.bMirrored ? 1 : 2);
    EXPECT_FLOAT_EQ(st.st_av[c.bMirrored ? 2 : 1].x, 10.0f + c.vStretch.x);
    EXPECT_FLOAT_EQ(st.st_av[c.bMirrored ? 1 : 2].y, c.vStretch.y);
    EXPECT_EQ(st.st_ubBits, c.bMirrored ? UBYTE(EVF_VERTEX2 | EVF_EDGE2 | EVF_EDGE1)
                                        : UBYTE(EVF_VERTEX1 | EVF_EDGE0 | EVF_EDGE1));
    EXPECT_EQ(st.st_pma, nullptr);
  }
}

TEST_F(MdlCollision, ModelsWithoutUsableMeshesGiveNothing) {
  CCollisionMesh* pcmNoNodes = StripMesh();
  pcmNoNodes->cm_aNodes.Clear();
  CCollisionMesh* pcmBorrowed = StripMesh();
  pcmBorrowed->cm_bUseRenderingGeometry = TRUE;
  pcmBorrowed->cm_ctVertices = -1;
  CCollisionMesh* pcmNoSurfaces = StripMesh();
  pcmNoSurfaces->cm_aubSurfaceIndices.Clear();
  pcmNoSurfaces->cm_acmsSurfaces.Clear();
  const Box3f boxAll{-100, -100, -100, 100, 100, 100};
  EXPECT_TRUE(Near(NewCollisionModel(nullptr), boxAll).empty());
  EXPECT_TRUE(Near(NewCollisionModel(pcmNoNodes), boxAll).empty());
  EXPECT_TRUE(Near(NewCollisionModel(pcmBorrowed), boxAll).empty());
  EXPECT_TRUE(NoMarks(*pcmBorrowed));
  EXPECT_TRUE(Near(NewInstance(nullptr), boxAll).empty());
  // Without surfaces: one surface without material is made for every triangle.
  const std::vector<CSeenTriangle> ast = Near(NewCollisionModel(pcmNoSurfaces), boxAll);
  ASSERT_EQ(ast.size(), 3u);
  EXPECT_EQ(ast[0].st_pma, nullptr);
  EXPECT_TRUE(NoMarks(*pcmNoSurfaces));
  // Bad placements or stretches find nothing and crash nothing.
  const FLOAT fNaN = std::nanf("");
  CModelInstance* pmi = NewCollisionModel(StripMesh());
  EXPECT_TRUE(Near(pmi, boxAll, Matrix34f{fNaN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}).empty());
  pmi->mi_vStretch = {0, 1, 1};
  Near(pmi, boxAll);
  StartRayDown();
  EXPECT_FALSE(mdlModelCollisionCheckRay(pmi, Matrix34f::Identity()));
  pmi->mi_vStretch = {fNaN, 1, 1};
  EXPECT_TRUE(Near(pmi, boxAll).empty());
  EXPECT_FALSE(mdlModelCollisionCheckRay(pmi, Matrix34f::Identity()));
}

TEST_F(MdlCollision, AThinRayHitsTheNearestFrontFaceAndFillsTheHitState) {
  CModelInstance* pmi = NewCollisionModel(StripMesh());
  const Matrix34f m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  struct {
    const char* strWhat;
    Vector3f vOrigin, vDir;
    BOOL bHit;
    FLOAT fDistance;
    SLONG iTriangle;
  } acases[] = {
      {"from above", {0.2f, 0.2f, 10}, {0, 0, -1}, TRUE, 10.0f, 0},
      {"the one across the split", {2.1f, 0.2f, 4}, {0, 0, -1}, TRUE, 4.0f, 1},
      {"slanted across the plane", {1.0f, 0.2f, 1}, {0.70710678f, 0, -0.70710678f}, TRUE, 1.4142135f, 1},
      {"from below: a back face", {0.2f, 0.2f, -10}, {0, 0, 1}, FALSE, 0, -1},
      {"between them", {1.2f, 0.9f, 10}, {0, 0, -1}, FALSE, 0, -1},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strWhat);
    rayInit();
    raySetRay(Ray3f{c.vOrigin, c.vDir});
    raySetMaxDistance(100.0f);
    cld_iHitTriangleIndex = -1;
    EXPECT_EQ(mdlModelCollisionCheckRay(pmi, m), c.bHit);
    if (c.bHit) {
      EXPECT_NEAR(rayGetHitDistance(), c.fDistance, 1e-4f);
      EXPECT_EQ(cld_iHitTriangleIndex, c.iTriangle);
      EXPECT_FLOAT_EQ(cldGetHitNormal().z, 1.0f);
      EXPECT_EQ(_cld_aiIdx[0], c.iTriangle * 3);
      EXPECT_FLOAT_EQ(_cld_avVtx[1].x, c.iTriangle == 0 ? 1.0f : 2.5f);
    } else {
      EXPECT_FALSE(rayIsHit());
    }
  }
}

TEST_F(MdlCollision, ARayParallelToASplitPlaneOnItDescendsIntoTheLowerChildOnly) {
  // A fourth triangle at z = 5 over the plane x = 2, listed in the upper leaf only.
  CCollisionMesh* pcm = NewCollisionMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.5f, 0, 0}, {2.5f, 0, 0}, {1.5f, 1, 0},
                                          {1.9f, 0, 5}, {2.1f, 0, 5}, {1.9f, 1, 5}},
                                         {0, 1, 2, 3, 4, 5, 6, 7, 8},
                                         {{0, 0x2000, 1, {}}, {3, 0, 0, {0, 1}}, {3, 0, 0, {1, 2}}},
                                         Box3f{0, 0, 0, 4, 1, 5});
  CModelInstance* pmi = NewCollisionModel(pcm);
  for (FLOAT fX : {2.0f, 2.01f}) {
    SCOPED_TRACE(testing::Message() << "x " << fX);
    rayInit();
    raySetRay(Ray3f{{fX, 0.2f, 10}, {0, 0, -1}});
    raySetMaxDistance(100.0f);
    EXPECT_TRUE(mdlModelCollisionCheckRay(pmi, Matrix34f::Identity()));
    EXPECT_NEAR(rayGetHitDistance(), fX == 2.0f ? 10.0f : 5.0f, 1e-4f);
  }
}

TEST_F(MdlCollision, TheRayWalkSplitsWhereTheBoxWalkDoes) {
  // A face at x = 8192.2 in the upper half of a long box split at its middle (x = 8192); a ray
  // from x = 8192.4 towards -x meets it 0.2 along. A split 1/16383 of the box further up
  // would lie behind the ray's origin and skip the upper half.
  CCollisionMesh* pcm = NewCollisionMesh({{8192.25f, 0, 0}, {8192.25f, 1, 0}, {8192.25f, 0, 1}}, {0, 1, 2},
                                         {{0, 0x2000, 1, {}}, {3, 0, 0, {}}, {3, 0, 0, {0}}},
                                         Box3f{0, 0, 0, 16384, 1, 1});
  CModelInstance* pmi = NewCollisionModel(pcm);
  rayInit();
  raySetRay(Ray3f{{8192.375f, 0.2f, 0.2f}, {-1, 0, 0}});
  raySetMaxDistance(100.0f);
  EXPECT_TRUE(mdlModelCollisionCheckRay(pmi, Matrix34f::Identity()));
  EXPECT_NEAR(rayGetHitDistance(), 0.125f, 1e-3f);
  EXPECT_EQ(Near(pmi, Box3f{8192.1f, 0, 0, 8192.3f, 1, 1}).size(), 1u);
}

TEST_F(MdlCollision, AStretchedTurnedModelIsHitAtItsWorldDistanceAndThickRaysTouchEarlier) {
  CModelInstance* pmi = NewCollisionModel(StripMesh());
  // Turned a half about y (the face now looks down -z), moved to z = 1, stretched by 2.
  const Matrix34f m{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 1};
  pmi->mi_vStretch = {2, 2, 2};
  rayInit();
  raySetRay(Ray3f{{-0.5f, 0.5f, -9}, {0, 0, 1}});  // meets the first triangle (0.25, 0.25) from below
  raySetMaxDistance(100.0f);
  EXPECT_TRUE(mdlModelCollisionCheckRay(pmi, m));
  EXPECT_NEAR(rayGetHitDistance(), 10.0f, 1e-4f);
  EXPECT_EQ(cld_iHitTriangleIndex, 0);
  EXPECT_FLOAT_EQ(cldGetHitNormal().z, -1.0f);
  EXPECT_FLOAT_EQ(_cld_avVtx[1].x, -2.0f);  // the corner (1, 0, 0) stretched and turned
  // A thick ray touches the face a radius earlier and also beside its edge.
  pmi->mi_vStretch = {1, 1, 1};
  cld_fRayTestRadius = 0.5f;
  struct {
    Vector3f vOrigin;
    BOOL bHit;
    FLOAT fDistance;
  } acases[] = {{{0.2f, 0.2f, 10}, TRUE, 9.5f}, {{-0.3f, 0.2f, 10}, TRUE, 9.6f}, {{-0.6f, 0.2f, 10}, FALSE, 0}};
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << "x " << c.vOrigin.x);
    rayInit();
    raySetRay(Ray3f{c.vOrigin, {0, 0, -1}});
    raySetMaxDistance(100.0f);
    raySetRayRadius(0.5f);
    EXPECT_EQ(mdlModelCollisionCheckRay(pmi, Matrix34f::Identity()), c.bHit);
    if (c.bHit) {
      EXPECT_NEAR(rayGetHitDistance(), c.fDistance, 1e-3f);
    }
  }
}

TEST_F(MdlCollision, AThickRayTieGoesToTheTriangleFacingTheRayMoreDirectly) {
  // Two slopes down from one peak: the sphere first touches the peak, at the same distance
  // for both; the gentler slope (normal (1, 1, 1)) faces the ray more than the steep one.
  const std::vector<Vector3f> av{{0, 0, 0}, {1, 0, -1}, {0, 1, -1}, {-1, 0, -2}, {0, -1, -2}};
  struct {
    const char* strWhat;
    std::vector<UWORD> auw;
    SLONG iGentle;
  } acases[] = {{"gentle first", {0, 1, 2, 0, 3, 4}, 0}, {"steep first", {0, 3, 4, 0, 1, 2}, 1}};
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strWhat);
    CModelInstance* pmi = NewCollisionModel(NewCollisionMesh(av, c.auw, {{3, 0, 0, {0, 1}}}, Box3f{-1, -1, -2, 1, 1, 0}));
    cld_fRayTestRadius = 0.5f;
    rayInit();
    raySetRay(Ray3f{{0, 0, 10}, {0, 0, -1}});
    raySetMaxDistance(100.0f);
    raySetRayRadius(0.5f);
    cld_vHitNormal = {0, 0, 0};
    EXPECT_TRUE(mdlModelCollisionCheckRay(pmi, Matrix34f::Identity()));
    EXPECT_NEAR(rayGetHitDistance(), 9.5f, 1e-4f);
    EXPECT_EQ(cld_iHitTriangleIndex, c.iGentle);
    EXPECT_NEAR(cldGetHitNormal().x, 0.57735f, 1e-4f);
  }
}

// Every query over meshes as damaged files leave them (cut short, bytes flipped) that the read
// still accepts: nothing crashes, whatever is found.
TEST_F(MdlCollision, QueriesOverDamagedMeshFilesCrashNothing) {
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
  pmsh->msh_pcmCollision = StripMesh();
  pmsh->msh_pcmCollision->cm_aubEdgeVtxBits.Push(3);
  const std::string strGood = mdltest::WriteObject(*pmsh, FALSE);
  std::vector<std::string> astrDamaged;
  const size_t ctStep = strGood.size() > 400 ? strGood.size() / 200 : 1;
  for (size_t ct = 0; ct < strGood.size(); ct += ctStep) astrDamaged.push_back(strGood.substr(0, ct));
  for (size_t i = 8; i < strGood.size(); i += 5) {
    std::string str = strGood;
    str[i] = char(str[i] ^ 0xFF);
    astrDamaged.push_back(str);
  }
  INDEX ctRead = 0;
  for (const std::string& str : astrDamaged) {
    Ptr<CMesh> pmshRead = mdltest::TryRead<CMesh>(str);
    if (pmshRead.Get() == nullptr) continue;
    ctRead++;
    if (pmshRead->msh_prmRender != nullptr) {
      CRenderMesh* prm = pmshRead->msh_prmRender;
      for (INDEX i = 0; i < prm->rm_avbVertexBuffers.Count(); i++) {
        CVertexBuffer* pvb = prm->rm_avbVertexBuffers[i].vbh_vb.Get();
        if (pvb != nullptr) pvb->Upload(0, 0);
      }
      for (INDEX i = 0; i < prm->rm_avbIndexBuffers.Count(); i++) {
        CVertexBuffer* pvb = prm->rm_avbIndexBuffers[i].vbh_vb.Get();
        if (pvb != nullptr) pvb->Upload(0, 0);
      }
    }
    Ptr<CModelConfiguration> pmc = NewConfig({pmshRead.Get()});
    pmc->mc_boxBoundingBox = Box3f{-5, -5, -5, 5, 5, 5};
    CModelInstance* pmi = NewInstance(pmc.Get());
    for (const Vector3f& vStretch : {Vector3f{1, 1, 1}, Vector3f{-2, 1, 0.5f}}) {
      pmi->mi_vStretch = vStretch;
      std::vector<CSeenTriangle> ast = Near(pmi, Box3f{-10, -10, -10, 10, 10, 10});
      EXPECT_TRUE(pmshRead->msh_pcmCollision == nullptr || NoMarks(*pmshRead->msh_pcmCollision));
      for (FLOAT fRadius : {0.0f, 0.3f}) {
        cld_fRayTestRadius = fRadius;
        StartRayDown();
        raySetRayRadius(fRadius);
        mdlModelCollisionCheckRay(pmi, Matrix34f::Identity());
        mdlModelCheckRay(pmi, Matrix34f::Identity(), TRUE);
      }
      cld_fRayTestRadius = 0.0f;
      std::vector<Vector3f> av;
      mdlModelInstanceForEachTriangle(
          pmi, Matrix34f::Identity(),
          [](const Vector3f& v0, const Vector3f&, const Vector3f&, void* pUser) {
            static_cast<std::vector<Vector3f>*>(pUser)->push_back(v0);
          },
          &av);
    }
    mdlCountTriangles(pmc.Get(), 0.0f);
    pf_apmi.clear();
  }
  EXPECT_GT(ctRead, 0);
}

// A bumpy grid of 2,048 triangles with the importer's tree: boxes and rays through the tree
// find what the walk over every triangle finds.
TEST_F(MdlCollision, TheBuildersTreeFindsWhatEveryTriangleWouldGive) {
  constexpr INDEX N = 32;
  std::vector<Vector3f> av;
  std::vector<UWORD> auw;
  for (INDEX z = 0; z <= N; z++) {
    for (INDEX x = 0; x <= N; x++) av.push_back({FLOAT(x), FLOAT((x * 7 + z * 3) % 5) * 0.1f, FLOAT(z)});
  }
  for (INDEX z = 0; z < N; z++) {
    for (INDEX x = 0; x < N; x++) {
      const UWORD uw = UWORD(z * (N + 1) + x), uwNext = UWORD(uw + N + 1);
      auw.insert(auw.end(), {uw, uwNext, UWORD(uw + 1), UWORD(uw + 1), uwNext, UWORD(uwNext + 1)});
    }
  }
  CCollisionMesh* pcm = NewCollisionMesh(av, auw, {{3, 0, 0, {0}}}, Box3f{0, 0, 0, FLOAT(N), 0.4f, FLOAT(N)});
  BuildCollisionTreeFromPositions(*pcm);
  ASSERT_GT(pcm->cm_aNodes.Count(), 100);
  CModelInstance* pmi = NewCollisionModel(pcm);
  const Matrix34f m{0, 0, 1, 5, 0, 1, 0, 1, -1, 0, 0, 2};  // turned a quarter about y, moved
  pmi->mi_vStretch = {1.5f, 1, 0.5f};
  INDEX ctHits = 0, ctFound = 0;
  for (INDEX i = 0; i < 40; i++) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const FLOAT fA = FLOAT((i * 37) % 97) / 97.0f, fB = FLOAT((i * 53) % 89) / 89.0f;
    const Box3f box{5 + fA * 15, 0, 2 - fB * 48, 5 + fA * 15 + 2, 2, 2 - fB * 48 + 3};
    const Vector3f vOrigin{5 + fB * 16, 6, 2 - fA * 16};
    const Vector3f vDir = Normalize(Vector3f{0.3f * (fA - 0.5f), -1, 0.3f * (fB - 0.5f)});
    std::vector<SLONG> aiTree, aiAll;
    FLOAT afHit[2];
    SLONG aiHit[2];
    for (BOOL bTree : {TRUE, FALSE}) {
      cld_bUseCollisionMeshTree = bTree;
      for (const CSeenTriangle& st : Near(pmi, box, m)) (bTree ? aiTree : aiAll).push_back(st.st_ai[0] * 65536 + st.st_ai[1]);
      rayInit();
      raySetRay(Ray3f{vOrigin, vDir});
      raySetMaxDistance(100.0f);
      cld_iHitTriangleIndex = -1;
      mdlModelCollisionCheckRay(pmi, m);
      afHit[bTree ? 0 : 1] = rayGetHitDistance();
      aiHit[bTree ? 0 : 1] = cld_iHitTriangleIndex;
    }
    std::sort(aiTree.begin(), aiTree.end());
    std::sort(aiAll.begin(), aiAll.end());
    EXPECT_EQ(aiTree, aiAll);
    EXPECT_EQ(afHit[0], afHit[1]);
    EXPECT_EQ(aiHit[0], aiHit[1]);
    EXPECT_TRUE(NoMarks(*pcm));
    ctHits += aiHit[0] >= 0 ? 1 : 0;
    ctFound += aiTree.empty() ? 0 : 1;
  }
  EXPECT_GE(ctHits, 30);  // a few slanted rays leave past the grid's edge
  EXPECT_EQ(ctFound, 40);
}

}  // namespace
}  // namespace mdldraw
