// Tests of the hull kinds: primitive hulls (material and buoyancy, boxes, colours, templates and
// mass properties), their tunnelling test, dummy hulls and model hulls over real collision
// meshes, and hull values read from damaged files.
#include <algorithm>
#include <cmath>
#include <string>

#include "Core/Geometry.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"

#include "collision/colliders/SphereColliders.h"
#include "materials/Material.h"
#include "models/CollisionMesh.h"
#include "models/CollisionTreeBuilder.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/RenderMesh.h"
#include "tests/collision/CollisionTestSupport.h"

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

class CldPrimitiveHullTest : public CCollisionTest {};
class CldCheckMoveTest : public CCollisionTest {};
class CldDummyHullTest : public CCollisionTest {};
class CldModelHullTest : public CCollisionTest {};

// Bodies as collision sees them: their flags.
struct CTstBody {
  ULONG ulFlags = 0;
};
ULONG BodyFlags(CBody* pbo) { return reinterpret_cast<CTstBody*>(pbo)->ulFlags; }
void ClearBodyFlags(CBody* pbo, ULONG ul) { reinterpret_cast<CTstBody*>(pbo)->ulFlags &= ~ul; }

TEST_F(CldPrimitiveHullTest, MaterialBuoyancyAndBoxes) {
  CPrimitiveHull* phu = NewPrimitive(Prim(PRT_BOX, 2, 1, 1), QuatVect{mthEulerToQuaternion({1.5707964f, 0, 0}), {5, 0, 0}});
  // Without a material the density is 10000.
  phu->SetMaterial(nullptr, 4000.0f);
  EXPECT_FLOAT_EQ(phu->hu_fBuoyancyAdjustment, 0.2f);
  Ptr<CMaterialAttributes> pma = new CMaterialAttributes;
  pma->ma_fBuoyancyDensity = 1000.0f;
  phu->SetMaterial(pma, 1000.0f);
  ASSERT_NE(phu->hu_pmaMaterial.Get(), nullptr);
  EXPECT_NE(phu->hu_pmaMaterial.Get(), pma.Get());  // not shared: copied
  EXPECT_FLOAT_EQ(phu->hu_fBuoyancyAdjustment, 0.5f);
  // Null keeps the material and still recomputes.
  phu->SetMaterial(nullptr, 2000.0f);
  EXPECT_FLOAT_EQ(phu->hu_fBuoyancyAdjustment, 1.0f);
  // A density or volume that is not positive gives no buoyancy instead of a division by zero.
  phu->hu_pmaMaterial->ma_fBuoyancyDensity = 0.0f;
  phu->SetMaterial(nullptr, 2000.0f);
  EXPECT_EQ(phu->hu_fBuoyancyAdjustment, 0.0f);
  phu->SetPrimitive(Prim(PRT_BOX, 0, 1, 1));
  phu->CalculateBuoyancyAdjustment(1.0f, 1000.0f);
  EXPECT_EQ(phu->hu_fBuoyancyAdjustment, 0.0f);
  phu->CalculateBuoyancyAdjustment(1.0f, std::nanf(""));
  EXPECT_EQ(phu->hu_fBuoyancyAdjustment, 0.0f);
  // The absolute box follows the placement: a quarter turn about y swaps x and z.
  phu->SetPrimitive(Prim(PRT_BOX, 2, 1, 1));
  const Box3f box = phu->GetAbsBoundingBox();
  EXPECT_NEAR(box.x0, 4.5f, 1e-5f);
  EXPECT_NEAR(box.x1, 5.5f, 1e-5f);
  EXPECT_NEAR(box.z0, -1.0f, 1e-5f);
  EXPECT_NEAR(box.z1, 1.0f, 1e-5f);
}

TEST_F(CldPrimitiveHullTest, ColoursFollowTheBodyStateAndShownOnceMarksClear) {
  CPrimitiveHull* phu = NewSphere(0.5f, At(0, 0, 0));
  EXPECT_EQ(phu->GetRenderColor(), 0xC000007Fu);
  phu->SetTested();
  EXPECT_EQ(phu->GetRenderColor(), 0xC0FF7FFFu);
  EXPECT_EQ(phu->GetRenderColor(), 0xC000007Fu);
  CTstBody bo;
  cld_cphPhysics.cph_pfnGetBodyFlags = &BodyFlags;
  cld_cphPhysics.cph_pfnClearBodyFlags = &ClearBodyFlags;
  phu->SetBody(reinterpret_cast<CBody*>(&bo));
  bo.ulFlags = ASF_ACTIVE;
  EXPECT_EQ(phu->GetRenderColor(), 0xC0FFFF00u);
  bo.ulFlags = CLD_BODY_JUSTSLEPT;
  EXPECT_EQ(phu->GetRenderColor(), 0xC0FF0000u);
  EXPECT_EQ(phu->GetRenderColor(), 0xC03F3F3Fu);
  // The model hull's colours are the same with alpha 0x40.
  CModelHull* phuModel = Keep(new CModelHull);
  EXPECT_EQ(phuModel->GetRenderColor(), 0x4000007Fu);
  phu->SetBody(nullptr);
}

TEST_F(CldPrimitiveHullTest, TemplatesStretchAndGiveMassAndInertia) {
  CPrimitiveHullTemplate pht;
  pht.pht_pdPrimitive = Prim(PRT_SPHERE, 1, 1, 1);
  pht.pht_bUseRollingFriction = TRUE;
  pht.hut_iPartIndex = 3;
  CPrimitiveHull* phu = Keep(static_cast<CPrimitiveHull*>(pht.CreateHull(nullptr, 1.0f, {2, 1, 1})));
  EXPECT_EQ(phu->hu_pdPrimitive.pd_fSizeX, 2.0f);
  EXPECT_EQ(phu->hu_pdPrimitive.pd_fSizeY, 1.0f);
  EXPECT_EQ(phu->hu_iPartIndex, 3);
  EXPECT_TRUE(phu->hu_bUseRollingFriction);
  struct CMassCase {
    CPrimitiveDesc pd;
    FLOAT fMass;
    Vector3f vInertia;
  };
  const FLOAT fPi = 3.14159265f;
  const CMassCase amc[] = {
      {Prim(PRT_SPHERE, 2), 4.0f / 3.0f * fPi, {0.4f * 4.0f / 3.0f * fPi, 0.4f * 4.0f / 3.0f * fPi, 0.4f * 4.0f / 3.0f * fPi}},
      {Prim(PRT_BOX, 1, 2, 3), 6.0f, {6.5f, 5.0f, 2.5f}},
      {Prim(PRT_CYLINDER, 2, 2), 2.0f * fPi, {2.0f * fPi * (3.0f + 4.0f) / 12.0f, fPi, 2.0f * fPi * 7.0f / 12.0f}},
  };
  for (const CMassCase& mc : amc) {
    pht.pht_pdPrimitive = mc.pd;
    FLOAT fMass = 0.0f;
    Vector3f vI{-1, -1, -1};
    pht.GetMassProperties(1.0f, fMass, vI);
    EXPECT_NEAR(fMass, mc.fMass, 1e-4f);
    ExpectVec(vI, mc.vInertia.x, mc.vInertia.y, mc.vInertia.z, 1e-4f);
  }
  // Stretching the template multiplies each size by its component.
  pht.pht_pdPrimitive = Prim(PRT_BOX, 1, 2, 3);
  pht.OnStretch({2, 3, 4});
  EXPECT_EQ(pht.pht_pdPrimitive.pd_fSizeX, 2.0f);
  EXPECT_EQ(pht.pht_pdPrimitive.pd_fSizeY, 6.0f);
  EXPECT_EQ(pht.pht_pdPrimitive.pd_fSizeZ, 12.0f);
  // The editor's ray test at a placement sets the hit distance only, and only when nearer.
  rayInit();
  raySetMaxDistance(100.0f);
  cld_vHitNormal = Vector3f{0, 1, 0};
  const Ray3f ray{{0, 0, 0}, {1, 0, 0}};
  EXPECT_TRUE(pht.HullCheckRay(At(10, 0, 0), ray));
  EXPECT_NEAR(rayGetHitDistance(), 9.0f, 1e-5f);
  ExpectVec(cld_vHitNormal, 0, 1, 0);
  EXPECT_FALSE(pht.HullCheckRay(At(20, 0, 0), ray));
  EXPECT_NEAR(rayGetHitDistance(), 9.0f, 1e-5f);
  // The dummy template's thick test treats the unit sphere with the ray-test radius.
  CDummyHullTemplate dht;
  raySetMaxDistance(100.0f);
  cld_fRayTestRadius = 0.5f;
  EXPECT_TRUE(dht.HullCheckRay(At(10, 0, 0), ray));
  EXPECT_NEAR(rayGetHitDistance(), 9.0f, 1e-5f);
  cld_fRayTestRadius = 0.0f;
  // Cones and unknown types leave the moments as passed.
  pht.pht_pdPrimitive = Prim(PrimitiveType(9), 1, 1, 1);
  FLOAT fMass = 0.0f;
  Vector3f vI{-1, -2, -3};
  pht.GetMassProperties(1.0f, fMass, vI);
  ExpectVec(vI, -1, -2, -3);
}

TEST_F(CldPrimitiveHullTest, DamagedValuesReadFromFilesAreCorrected) {
  CPrimitiveHull* phu = NewPrimitive(Prim(PrimitiveType(12), std::nanf(""), -4.0f, 1e30f), At(0, 0, 0), FALSE);
  phu->hu_fBuoyancyAdjustment = std::nanf("");
  phu->mdPostRead(CMetaPointer(phu->mdGetDataType(), phu));
  EXPECT_EQ(phu->hu_pdPrimitive.pd_fSizeX, 0.0f);
  EXPECT_EQ(phu->hu_pdPrimitive.pd_fSizeY, 4.0f);
  EXPECT_EQ(phu->hu_pdPrimitive.pd_fSizeZ, 1e6f);
  EXPECT_EQ(phu->hu_fBuoyancyAdjustment, 0.0f);
  // An unknown type is kept, but no collider takes it; rays treat it as a sphere.
  EXPECT_FALSE(cldIsPrimitiveUsable(phu->hu_pdPrimitive));
  CPrimitiveHullTemplate pht;
  pht.pht_pdPrimitive = Prim(PRT_BOX, -1, std::nanf(""), 2);
  pht.mdPostRead(CMetaPointer());
  EXPECT_EQ(pht.pht_pdPrimitive.pd_fSizeX, 1.0f);
  EXPECT_EQ(pht.pht_pdPrimitive.pd_fSizeY, 0.0f);
}

TEST_F(CldCheckMoveTest, FractionOfTheMoveBeforeAHit) {
  CPrimitiveHull* phuWall = NewPrimitive(Prim(PRT_BOX, 1, 10, 10), At(10, 0, 0));
  CPrimitiveHull* phu = NewSphere(1.0f, At(0, 0, 0));
  wldtest::CTstEntity en;
  phu->SetOwner(&en);
  CAspect* pasHit = nullptr;
  // Shorter than 0.9 x the inner radius: nothing tested, nothing changed.
  FLOAT fFraction = 1.0f;
  phu->CheckMove(At(0, 0, 0), At(0.5f, 0, 0), fFraction, pasHit);
  EXPECT_EQ(fFraction, 1.0f);
  EXPECT_EQ(pasHit, nullptr);
  // A zero-length move of a hull without size does nothing either (no division by zero).
  CPrimitiveHull* phuPoint = NewSphere(0.0f, At(3, 0, 50));
  phuPoint->CheckMove(At(3, 0, 50), At(3, 0, 50), fFraction, pasHit);
  EXPECT_EQ(fFraction, 1.0f);
  // Through the wall: the hit at 9.5, less the 0.9 margin, over the length 20.
  phu->CheckMove(At(0, 0, 0), At(20, 0, 0), fFraction, pasHit);
  EXPECT_NEAR(fFraction, (9.5f - 0.9f) / 20.0f, 1e-5f);
  EXPECT_EQ(pasHit, phuWall);
  EXPECT_EQ(cld_penAvatar, nullptr);
  // A hit nearer than the margin gives 0, never a negative fraction.
  phu->CheckMove(At(9.0f, 0, 0), At(12.0f, 0, 0), fFraction, pasHit);
  EXPECT_EQ(fFraction, 0.0f);
  phu->SetOwner(nullptr);
}

TEST_F(CldDummyHullTest, HitAsAUnitSphereWhereverPlacedAndNeverCollides) {
  CDummyHull* phuDummy = Keep(new CDummyHull);
  phuDummy->SetAbsPlacement(At(300, 0, -40));
  phuDummy->Initialize();
  // The box follows the placement, so the grid links it where it is.
  const Box3f box = phuDummy->GetAbsBoundingBox();
  EXPECT_EQ(box.x0, 299.5f);
  EXPECT_EQ(box.z1, -39.5f);
  const Box3f boxRel = phuDummy->GetRelBoundingBox();
  EXPECT_EQ(boxRel.x0, 0.0f);
  EXPECT_EQ(boxRel.x1, 1.0f);
  StartRay({290, 0, -40}, {1, 0, 0});
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phuDummy);
  EXPECT_NEAR(rayGetHitDistance(), 9.5f, 1e-5f);  // 0.5 before the origin
  EXPECT_EQ(cldGetHitMaterial(), nullptr);
  ExpectVec(cldGetHitNormal(), -1, 0, 0);
  // A primitive overlapping it gets no contact and no notification.
  CPrimitiveHull* phu = NewSphere(1.0f, At(300, 0, -40));
  CTstBody bo;
  cld_cphPhysics.cph_pfnGetBodyFlags = &BodyFlags;
  phu->SetBody(reinterpret_cast<CBody*>(&bo));
  phu->Activate();
  Domain()->FindCollisions();
  EXPECT_TRUE(Contacts().empty());
  phu->SetBody(nullptr);
  // The template: mass 0 whatever the density, and the part index.
  CDummyHullTemplate dht;
  dht.hut_iPartIndex = 2;
  FLOAT fMass = 5.0f;
  Vector3f vI{1, 1, 1};
  dht.GetMassProperties(1000.0f, fMass, vI);
  EXPECT_EQ(fMass, 0.0f);
  ExpectVec(vI, 0, 0, 0);
  CHull* phuMade = Keep(dht.CreateHull(nullptr, 3.0f, {2, 2, 2}));
  EXPECT_EQ(phuMade->hu_iPartIndex, 2);
  EXPECT_EQ(phuMade->mdGetDataType(), CDummyHull::md_pdtDataType);
}

// A model whose mesh has a collision mesh of its own positions (16-bit indices, its tree built
// as the importer builds it): three triangles of a unit quad's fan in the x-y plane at z = 0,
// facing +z, and one far away. The render mesh has one LOD, which the triangle query wants.
Ptr<CModelConfiguration> ThreeTrianglesModel() {
  const Vector3f av[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0},
                         {0, 0, 0}, {0, 1, 0}, {-1, 1, 0}, {50, 0, 0}, {51, 0, 0}, {51, 1, 0}};
  const INDEX ctVertices = INDEX(sizeof(av) / sizeof(av[0]));
  Ptr<CMesh> pmsh = mshCreateMesh();
  mdlCreateMeshLODs(mshCreateRenderMesh(*pmsh), 1);
  CCollisionMesh* pcm = mshCreateCollisionMesh(*pmsh);
  pcm->cm_avPositions.New(ctVertices);
  pcm->cm_auwIndices.New(ctVertices);
  Box3f box = Box3f::Empty();
  for (INDEX i = 0; i < ctVertices; i++) {
    pcm->cm_avPositions[i] = av[i];
    pcm->cm_auwIndices[i] = UWORD(i);
    box = i == 0 ? Box3f{av[i].x, av[i].y, av[i].z, av[i].x, av[i].y, av[i].z}
                 : Box3f{std::min(box.x0, av[i].x), std::min(box.y0, av[i].y), std::min(box.z0, av[i].z),
                         std::max(box.x1, av[i].x), std::max(box.y1, av[i].y), std::max(box.z1, av[i].z)};
  }
  pcm->cm_boxMesh = box;
  pcm->cm_ctVertices = ctVertices;
  BuildCollisionTreeFromPositions(*pcm);
  Ptr<CModelConfiguration> pmc = mdlCreateModelConfiguration();
  mdlModelConfigAddMesh(pmc.Get(), pmsh.Get());
  pmc->mc_boxBoundingBox = Box3f{-1, 0, -0.1f, 1, 1, 0.1f};
  return pmc;
}

TEST_F(CldModelHullTest, RaysAndTriangleQueriesReachTheCollisionMesh) {
  Ptr<CModelConfiguration> pmc = ThreeTrianglesModel();
  CModelHull* phu = Keep(new CModelHull);
  phu->SetAbsPlacement(At(10, 0, 0));
  phu->Initialize();
  const INDEX ix1Before = phu->hu_ix1;
  phu->SetModel(pmc);
  // Linked again at once where the model's box lies.
  EXPECT_NE(phu->hu_ix1, ix1Before);
  EXPECT_GE(phu->hu_iSubLevel, 0);
  // A ray along -z through the second triangle.
  StartRay({10.2f, 0.7f, 5}, {0, 0, -1});
  ASSERT_TRUE(cldCheckRay());
  EXPECT_EQ(cldGetHitAspect(), phu);
  EXPECT_NEAR(rayGetHitDistance(), 5.0f, 1e-5f);
  ExpectVec(cldGetHitNormal(), 0, 0, 1);
  EXPECT_EQ(cldGetHitTriangleIndex(), 1);
  ExpectVec(_cld_avVtx[2], 10, 1, 0);
  // The triangle query near the quad: three triangles, nine corners in the box's frame.
  CStaticStackArray<Vector3f> av;
  av.Push() = Vector3f{7, 7, 7};
  renGetTrianglesNearBox(mthQuatVectToMatrix(At(10, 0, 0)), Box3f{-1, -1, -1, 1, 1, 1}, av);
  ASSERT_EQ(av.Count(), 10);
  ExpectVec(av[1], 0, 0, 0);
  ExpectVec(av[9], -1, 1, 0);
  // A box touching no triangle leaves the array as it was.
  renGetTrianglesNearBox(Matrix34f::Identity(), Box3f{9, 5, 5, 11, 6, 6}, av);
  EXPECT_EQ(av.Count(), 10);
  // A mirroring stretch keeps the triangles facing outward, and the hull is linked again where
  // its box now lies.
  const INDEX iLevelBefore = phu->hu_iSubLevel;
  phu->SetStretch({-40, 1, 1});
  EXPECT_LT(phu->hu_iSubLevel, iLevelBefore);
  phu->SetStretch({-1, 1, 1});
  EXPECT_EQ(phu->hu_pmiModel->mi_vStretch.x, -1.0f);
  av.PopAll();
  renGetTrianglesNearBox(Matrix34f::Identity(), Box3f{9, -1, -1, 11, 2, 1}, av);
  ASSERT_EQ(av.Count(), 9);
  ExpectVec(av[0], 10, 0, 0);  // corners 1 and 2 exchanged
  ExpectVec(av[1], 9, 1, 0);
  ExpectVec(av[2], 9, 0, 0);
  EXPECT_GT(Cross(av[1] - av[0], av[2] - av[0]).z, 0.0f);  // still facing +z
}

TEST_F(CldModelHullTest, WithoutTrianglesOrInstanceNothingIsHit) {
  CModelHull* phu = Keep(new CModelHull);
  phu->SetAbsPlacement(At(0, 0, 0));
  phu->Initialize();
  StartRay({0, 0, 5}, {0, 0, -1});
  EXPECT_FALSE(cldCheckRay());
  mdlDeleteModelInstance(phu->hu_pmiModel);
  phu->hu_pmiModel = nullptr;
  EXPECT_FALSE(phu->CheckRay());
  phu->SetModel(nullptr);
  phu->SetStretch({2, 2, 2});
  CModelHullTemplate mht;
  CHull* phuMade = Keep(mht.CreateHull(nullptr, 1.0f, {1, 1, 1}));
  EXPECT_NE(static_cast<CModelHull*>(phuMade)->hu_pmiModel, nullptr);
}

}  // namespace

namespace {

class CldHostileHullTest : public CCollisionTest {
 protected:
  static std::string Write(CMetaPointer mp) {
    CStaticStackArray<CResourceEntry> aEntries;
    aEntries.Push().re_mpObject = mp;
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, aEntries, TRUE);
    const SLONG slSize = strm.GetPos_t();
    strm.SeekBeg_t(0);
    std::string str(size_t(slSize), '\0');
    strm.Read_t(str.data(), slSize);
    return str;
  }
  static CMetaPointer Read(const std::string& str) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(str.data(), SLONG(str.size()));
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aEntries;
    mdReadResourceEntries_t(strm, aEntries);
    return aEntries.Count() == 1 ? aEntries[0].re_mpObject : CMetaPointer();
  }
};

TEST_F(CldHostileHullTest, HullsWithDamagedValuesFromFilesNeitherCrashNorGiveNaN) {
  const FLOAT fNaN = std::nanf("");
  const CPrimitiveDesc apd[] = {Prim(PRT_SPHERE, fNaN, fNaN, fNaN), Prim(PRT_BOX, -3, 0, 1e38f),
                                Prim(PRT_CYLINDER, 0, 0, 0), Prim(PrimitiveType(77), 1, 1, 1),
                                Prim(PRT_CAPSULE, 3e38f, -3e38f, 1)};
  std::vector<CPrimitiveHull*> aphuRead;
  for (const CPrimitiveDesc& pd : apd) {
    CPrimitiveHull huSaved;
    huSaved.SetPrimitive(pd);
    huSaved.hu_fBuoyancyAdjustment = fNaN;
    huSaved.SetAbsPlacement(At(1, 0, 0));
    const CMetaPointer mp = Read(Write(CMetaPointer(huSaved.mdGetDataType(), &huSaved)));
    ASSERT_EQ(mp.mp_pdtType, CPrimitiveHull::md_pdtDataType);
    CPrimitiveHull* phu = Keep(static_cast<CPrimitiveHull*>(mp.mp_pObject));
    const CPrimitiveDesc& pdRead = phu->hu_pdPrimitive;
    for (FLOAT f : {pdRead.pd_fSizeX, pdRead.pd_fSizeY, pdRead.pd_fSizeZ}) {
      EXPECT_TRUE(f >= 0.0f && f <= 1e6f) << f;
    }
    EXPECT_TRUE(std::isfinite(phu->hu_fBuoyancyAdjustment));
    phu->Initialize();
    aphuRead.push_back(phu);
  }
  // A template from a mechanism file: the same corrections; its mass properties stay finite.
  CPrimitiveHullTemplate phtSaved;
  phtSaved.pht_pdPrimitive = Prim(PRT_BOX, fNaN, -2, 1e30f);
  const CMetaPointer mpT = Read(Write(CMetaPointer(phtSaved.mdGetDataType(), &phtSaved)));
  ASSERT_EQ(mpT.mp_pdtType, CPrimitiveHullTemplate::md_pdtDataType);
  CPrimitiveHullTemplate* pht = static_cast<CPrimitiveHullTemplate*>(mpT.mp_pObject);
  FLOAT fMass = 0.0f;
  Vector3f vI{0, 0, 0};
  pht->GetMassProperties(1000.0f, fMass, vI);
  EXPECT_TRUE(std::isfinite(fMass) && mthIsFiniteV3f(vI));
  CHull* phuMade = Keep(pht->CreateHull(nullptr, 5.0f, {1, 1, 1}));
  EXPECT_TRUE(std::isfinite(static_cast<CPrimitiveHull*>(phuMade)->hu_fBuoyancyAdjustment));
  mdDelete(mpT);
  // Collide every pair with a ball, cast rays through them and take a range around them.
  CPrimitiveHull* phuBall = NewSphere(1.0f, At(1, 0, 0));
  for (CPrimitiveHull* phu : aphuRead) {
    cldSetCurrentPair(phu, phuBall);
    cldCollidePrimitivePrimitive(phu, phuBall);
    cldCollidePrimitivePrimitive(phuBall, phu);
  }
  for (const CContact& c : Contacts()) {
    EXPECT_TRUE(mthIsFiniteV3f(c.vPoint) && mthIsFiniteV3f(c.vNormal) && std::isfinite(c.fDepth));
  }
  StartRay({-50, 0, 0}, {1, 0, 0}, 1000.0f, 0.1f);
  INDEX ctHits = 0;
  for (BOOL bHit = cldCheckRay(); bHit && ctHits < 20; bHit = cldContinueRay()) {
    ctHits++;
    EXPECT_TRUE(std::isfinite(rayGetHitDistance()));
    EXPECT_TRUE(mthIsFiniteV3f(cldGetHitNormal()));
  }
  EXPECT_GE(ctHits, 1);  // the ball at least
  CDynamicContainer<CHull> dc;
  cldGetHullsInRange(Vector3f{1, 0, 0}, 2.0f, dc);
  EXPECT_GE(dc.Count(), 1);
}

}  // namespace
