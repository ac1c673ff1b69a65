// Fluid hulls: their declaration and world files (hostile members included), the submerged
// volumes of spheres, boxes and prisms against Monte-Carlo estimates, the buoyancy, torque,
// damping and notification of the interaction, fluids that rays and range queries never
// report, and the mended unset members, box changes, lever and fraction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "Core/MetaDeclare.h"
#include "FluidTestSupport.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionGrid.h"
#include "graphics/Graphics.h"
#include "tests/support/RecordingGfx.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/entities/World.h"

namespace cldtest {

// An entity that owns the hulls it places, as game entities do.
class CTstFluidEntity : public wldtest::CTstEntity {
  MD_DECLARE_CLASS(CTstFluidEntity)
 public:
  ~CTstFluidEntity() override {
    for (INDEX i = 0; i < fe_chuHulls.Count(); i++) delete fe_chuHulls.Pointer(i);
  }
  CDynamicContainer<CHull> fe_chuHulls;  // owned
};

namespace {

const FLOAT _fNaN = std::numeric_limits<FLOAT>::quiet_NaN();

void DeclareFluidEntity() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  MD_BEGIN_CLASS(CTstFluidEntity, "CTstFluidEntity", 1, "CTstEntity", 0);
  MD_MEMBER(fe_chuHulls, "CDynamicContainer<CHull>", "", "1", SMF_OWNED);
  MD_END_CLASS();
}

// The liquid below y = 0 over a wide square.
const Box3f _boxPool{-50.0f, -20.0f, -50.0f, 50.0f, 0.0f, 50.0f};

// What a Monte-Carlo count of points in the solid (the octagonal prism for capsules and
// cylinders) says of its part below the fluid's surface plane.
struct CEstimate {
  double fVolume;
  double fSigma;  // one standard deviation of the volume
  Vector3f vCentre;
};

CEstimate EstimateSubmerged(CPrimitiveHull* phu, CFluidHull* phuFluid, INDEX ct, unsigned uSeed) {
  const CPrimitiveDesc& pd = phu->hu_pdPrimitive;
  double hx = pd.pd_fSizeX / 2, hy = pd.pd_fSizeY / 2, hz = pd.pd_fSizeZ / 2;
  const double r = pd.pd_fSizeX / 2;
  if (pd.pd_prtType == PRT_SPHERE) hy = hz = hx;
  if (pd.pd_prtType == PRT_CAPSULE || pd.pd_prtType == PRT_CYLINDER) hx = hz = r / std::cos(M_PI / 8);
  const QuatVect& qvF = phuFluid->GetAbsPlacement();
  const Box3f& box = phuFluid->hu_boxFluid;
  const Vector3f vUp = Rotate(qvF.q, Vector3f{0, 1, 0});
  const Vector3f vTop = Rotate(qvF.q, Vector3f{box.x1, box.y1, box.z1}) + qvF.v;
  const Matrix34f m = mthQuatVectToMatrix(phu->GetAbsPlacement());
  std::mt19937 rng(uSeed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  INDEX ctIn = 0;
  double sx = 0, sy = 0, sz = 0;
  for (INDEX i = 0; i < ct; i++) {
    const double x = dist(rng) * hx, y = dist(rng) * hy, z = dist(rng) * hz;
    BOOL bInside = TRUE;
    if (pd.pd_prtType == PRT_SPHERE) bInside = x * x + y * y + z * z <= r * r;
    if (pd.pd_prtType == PRT_CAPSULE || pd.pd_prtType == PRT_CYLINDER) {
      for (INDEX k = 0; k < 4 && bInside; k++) {
        const double a = M_PI / 8 + k * M_PI / 4;  // the octagon's edge normals
        bInside = std::fabs(x * std::cos(a) + z * std::sin(a)) <= r;
      }
    }
    if (!bInside) continue;
    const Vector3f p = m * Vector3f{FLOAT(x), FLOAT(y), FLOAT(z)};
    if (Dot(vUp, p - vTop) >= 0.0f) continue;
    ctIn++;
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  const double fBox = 8 * hx * hy * hz;
  const double p = double(ctIn) / double(ct);
  CEstimate e;
  e.fVolume = fBox * p;
  e.fSigma = fBox * std::sqrt(p * (1 - p) / double(ct));
  e.vCentre = ctIn > 0 ? Vector3f{FLOAT(sx / ctIn), FLOAT(sy / ctIn), FLOAT(sz / ctIn)} : Vector3f{0, 0, 0};
  return e;
}

using CldFluidHull = CFluidTest;
using CldFluidVolume = CFluidTest;
using CldFluidInteraction = CFluidTest;

const CDataType_StructMember* Member(CDataType* pdt, const char* strName) {
  return static_cast<CDataType_Struct*>(pdt)->FindMemberByName(strName);
}

}  // namespace

// ---- Declarations, templates and files ----

TEST_F(CldFluidHull, DeclaredWithItsTemplateAndTakesTheFluidSlotOfTheRegistry) {
  const struct {
    const char* strName;
    const char* strID;
  } amb[] = {{"hu_fFluidDensity", "49"}, {"hu_fDampingFactor", "50"}, {"hu_boxFluid", "51"}};
  for (const auto& mb : amb) {
    const CDataType_StructMember* pdtsm = Member(CFluidHull::md_pdtDataType, mb.strName);
    ASSERT_NE(pdtsm, nullptr) << mb.strName;
    EXPECT_STREQ(pdtsm->GetID(), mb.strID);
  }
  EXPECT_STREQ(strConvertIDToString(CFluidHullTemplate::md_pdtDataType->GetDisplayName()), "Fluid hull");
  CFluidHullTemplate ht;
  CHull* phu = Keep(ht.CreateHull(nullptr, 5.0f, Vector3f{2, 2, 2}));
  ASSERT_EQ(phu->mdGetDataType(), CFluidHull::md_pdtDataType);
  // The members nobody set yet: no liquid, acting nowhere.
  CFluidHull* phuF = static_cast<CFluidHull*>(phu);
  EXPECT_EQ(phuF->GetFluidDensity(), 0.0f);
  EXPECT_EQ(phuF->hu_fDampingFactor, 0.0f);
  EXPECT_TRUE(phuF->GetRelBoundingBox().IsEmpty());
  EXPECT_TRUE(phuF->GetAbsBoundingBox().IsEmpty());
  // The registry's type indices 0 to 4 hold primitive, model, fluid, force field and dummy.
  cldRegisterAllColliders();
  ASSERT_GE(cld_apdtHullTypes.Count(), 5);
  EXPECT_EQ(cld_apdtHullTypes[2], CFluidHull::md_pdtDataType);
  EXPECT_EQ(cld_apdtHullTypes[3], CForceFieldHull::md_pdtDataType);
}

TEST_F(CldFluidHull, AFluidPlacedBeforeItIsFilledDoesNothing) {
  CDynamicBody* pbo = nullptr;
  CPrimitiveHull* phu = NewFloater(Prim(PRT_BOX, 1, 1, 1), At(0, -1, 0), &pbo);
  pbo->bo_vVelocity = Vector3f{0, -3, 0};
  CFluidHull* phuF = Keep(new CFluidHull);
  phuF->Initialize();  // at the origin, density, damping and box unset
  cldApplyFluidToPrimitive(phu, phuF);
  Domain()->FindCollisions();
  ExpectVec(pbo->bo_vForce, 0, 0, 0, 0.0f);
  ExpectVec(pbo->bo_vVelocity, 0, -3, 0, 0.0f);
  EXPECT_EQ(phuF->hu_ix1, -1) << "an empty box is linked in no cell";
}

TEST_F(CldFluidHull, WorldFilesKeepFluidsAndCorrectHostileMembers) {
  DeclareFluidEntity();
  CEntityClass* pec = NewClass("CTstFluidEntity", "CTstProperties");
  NewProperties("Pools", pec)->CreateEntity();
  CTstFluidEntity* pen = nullptr;
  for (INDEX i = 0; i < m_pwo->wo_cenEntities.Count(); i++) {
    if (auto* p = dynamic_cast<CTstFluidEntity*>(m_pwo->wo_cenEntities.Pointer(i))) pen = p;
  }
  ASSERT_NE(pen, nullptr);
  auto Own = [&](CHull* phu, const QuatVect& qv) {
    phu->SetOwner(pen);
    phu->SetAbsPlacement(qv);
    phu->Initialize();
    pen->fe_chuHulls.Add(phu);
  };
  CFluidHull* phuF = new CFluidHull;
  phuF->SetFluidDensity(1030.0f);
  phuF->hu_fDampingFactor = 2.5f;
  phuF->SetBox(Box3f{-4, -3, -2, 4, 1, 2});
  Own(phuF, At(1, 2, 3));
  CForceFieldHull* phuH = new CForceFieldHull;
  phuH->hu_fForce = 7.0f;
  phuH->hu_fVelocity = 3.0f;
  phuH->hu_vDirection = Vector3f{0, 2, 0};
  phuH->hu_fDampingFactor = 0.5f;
  phuH->hu_boxField = Box3f{-1, -1, -1, 1, 5, 1};
  Own(phuH, At(-6, 0, 0));
  // One of each left as created, and one of each with every member damaged.
  Own(new CFluidHull, At(0, 0, 0));
  Own(new CForceFieldHull, At(0, 0, 0));
  CFluidHull* phuFBad = new CFluidHull;
  phuFBad->hu_fFluidDensity = _fNaN;
  phuFBad->hu_fDampingFactor = -std::numeric_limits<FLOAT>::infinity();
  phuFBad->hu_boxFluid = Box3f{_fNaN, 0, 0, 1, 1, 1};
  Own(phuFBad, At(0, 0, 0));
  CForceFieldHull* phuHBad = new CForceFieldHull;
  phuHBad->hu_fForce = _fNaN;
  phuHBad->hu_fVelocity = std::numeric_limits<FLOAT>::infinity();
  phuHBad->hu_vDirection = Vector3f{_fNaN, 0, 1};
  phuHBad->hu_fDampingFactor = -3.0f;
  phuHBad->hu_boxField = Box3f{1, 1, 1, -1, -1, -1};  // inside out
  Own(phuHBad, At(0, 0, 0));

  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string strBytes = wldtest::WriteWorldBytes(m_pwo, bText);
    const CMetaPointer mp = Read(strBytes);
    ASSERT_TRUE(mdIsDerivedFrom(mp.mp_pdtType, CWorld::md_pdtDataType));
    CWorld* pwo = static_cast<CWorld*>(static_cast<CResource*>(mp.mp_pObject));
    pwo->AddRef();
    CTstFluidEntity* penRead = nullptr;
    for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
      if (auto* p = dynamic_cast<CTstFluidEntity*>(pwo->wo_cenEntities.Pointer(i))) penRead = p;
    }
    ASSERT_NE(penRead, nullptr);
    ASSERT_EQ(penRead->fe_chuHulls.Count(), 6);
    ASSERT_EQ(penRead->fe_chuHulls.Pointer(0)->mdGetDataType(), CFluidHull::md_pdtDataType);
    ASSERT_EQ(penRead->fe_chuHulls.Pointer(1)->mdGetDataType(), CForceFieldHull::md_pdtDataType);
    auto* pF = static_cast<CFluidHull*>(penRead->fe_chuHulls.Pointer(0));
    EXPECT_EQ(pF->GetFluidDensity(), 1030.0f);
    EXPECT_EQ(pF->hu_fDampingFactor, 2.5f);
    EXPECT_EQ(std::memcmp(&pF->hu_boxFluid, &phuF->hu_boxFluid, sizeof(Box3f)), 0);
    ExpectVec(pF->GetAbsPlacement().v, 1, 2, 3, 0.0f);
    auto* pH = static_cast<CForceFieldHull*>(penRead->fe_chuHulls.Pointer(1));
    EXPECT_EQ(pH->GetFieldForce(), 7.0f);
    EXPECT_EQ(pH->GetFieldVelocity(), 3.0f);
    ExpectVec(pH->GetFieldDirection(), 0, 2, 0, 0.0f);
    EXPECT_EQ(pH->hu_fDampingFactor, 0.5f);
    EXPECT_EQ(std::memcmp(&pH->hu_boxField, &phuH->hu_boxField, sizeof(Box3f)), 0);
    // Unset members read back unset; damaged ones are corrected.
    EXPECT_TRUE(static_cast<CFluidHull*>(penRead->fe_chuHulls.Pointer(2))->hu_boxFluid.IsEmpty());
    EXPECT_TRUE(static_cast<CForceFieldHull*>(penRead->fe_chuHulls.Pointer(3))->hu_boxField.IsEmpty());
    auto* pFBad = static_cast<CFluidHull*>(penRead->fe_chuHulls.Pointer(4));
    EXPECT_EQ(pFBad->hu_fFluidDensity, 0.0f);
    EXPECT_EQ(pFBad->hu_fDampingFactor, 0.0f);
    EXPECT_TRUE(pFBad->hu_boxFluid.IsEmpty());
    auto* pHBad = static_cast<CForceFieldHull*>(penRead->fe_chuHulls.Pointer(5));
    EXPECT_EQ(pHBad->hu_fForce, 0.0f);
    EXPECT_EQ(pHBad->hu_fVelocity, 0.0f);
    ExpectVec(pHBad->hu_vDirection, 0, 0, 1, 0.0f);
    EXPECT_EQ(pHBad->hu_fDampingFactor, -3.0f);  // a negative rate is clamped where it is used
    EXPECT_TRUE(pHBad->hu_boxField.IsEmpty());
    // Whatever was read pushes a body in this world soundly, or not at all.
    CDynamicBody* pbo = nullptr;
    CPrimitiveHull* phu = NewFloater(Prim(PRT_BOX, 1, 1, 1), At(0, 0, 0), &pbo);
    pbo->bo_vVelocity = Vector3f{1, 2, 3};
    pbo->bo_vAngVelocity = Vector3f{3, 2, 1};
    for (INDEX i = 0; i < penRead->fe_chuHulls.Count(); i++) {
      CHull* phuRead = penRead->fe_chuHulls.Pointer(i);
      if (phuRead->mdGetDataType() == CFluidHull::md_pdtDataType) {
        cldApplyFluidToPrimitive(phu, static_cast<CFluidHull*>(phuRead));
      } else {
        cldApplyForceFieldToPrimitive(phu, static_cast<CForceFieldHull*>(phuRead));
      }
    }
    EXPECT_TRUE(IsBodyFinite(pbo));
    pwo->RemRef();
  }
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(CldFluidHull, HostileMembersSetInMemoryNeverPoisonABody) {
  // Members a script or an editor set without the file's corrections.
  const struct {
    FLOAT fDensity, fDamping;
    Box3f box;
  } acase[] = {
      {_fNaN, 1.0f, _boxPool},
      {std::numeric_limits<FLOAT>::infinity(), 1.0f, _boxPool},
      {3e38f, 1.0f, _boxPool},
      {1000.0f, _fNaN, _boxPool},
      {1000.0f, -5.0f, _boxPool},
      {1000.0f, std::numeric_limits<FLOAT>::infinity(), _boxPool},
      {1000.0f, 1.0f, Box3f{_fNaN, _fNaN, _fNaN, _fNaN, _fNaN, _fNaN}},
      {1000.0f, 1.0f, Box3f{5, 5, 5, -5, -5, -5}},
      {1000.0f, 1.0f, Box3f{-3e38f, -3e38f, -3e38f, 3e38f, 3e38f, 3e38f}},
  };
  for (const CPrimitiveDesc& pd : {Prim(PRT_SPHERE, 1), Prim(PRT_BOX, 1, 1, 1), Prim(PRT_CAPSULE, 1, 2)}) {
    for (const auto& c : acase) {
      CDynamicBody* pbo = nullptr;
      CPrimitiveHull* phu = NewFloater(pd, Turned(30, {1, 0, 0}, {0, -0.2f, 0}), &pbo);
      pbo->bo_vVelocity = Vector3f{1, -2, 0};
      pbo->bo_vAngVelocity = Vector3f{0, 4, 0};
      CFluidHull* phuF = NewFluid(_boxPool, At(0, 0, 0), c.fDensity, c.fDamping);
      phuF->hu_boxFluid = c.box;
      cldApplyFluidToPrimitive(phu, phuF);
      EXPECT_TRUE(IsBodyFinite(pbo)) << pd.pd_prtType << " " << c.fDensity << " " << c.fDamping;
      // A negative rate never speeds a body up.
      EXPECT_LE(Length(pbo->bo_vVelocity), Length(Vector3f{1, -2, 0}) + 1e-6f);
    }
  }
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

// ---- Submerged volumes ----

TEST_F(CldFluidVolume, SphereCapsFromUntouchedToFullySubmerged) {
  CFluidHull* phuF = NewFluid(_boxPool);
  const FLOAT r = 0.5f;
  const FLOAT fFull = 4.0f / 3.0f * 3.1415927f * r * r * r;
  const struct {
    FLOAT fHeight;  // of the centre above the surface
    FLOAT fVolume;  // -1: untouched
  } acase[] = {
      {r, -1.0f},        {0.75f * r, 3.1415927f * 0.25f * r * 0.25f * r * (r - 0.25f * r / 3)},
      {0.0f, fFull / 2}, {-0.5f * r, 3.1415927f * 1.5f * r * 1.5f * r * (r - 1.5f * r / 3)},
      {-r, fFull},       {-7.0f, fFull},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.fHeight);
    CPrimitiveHull* phu = NewFloater(Prim(PRT_SPHERE, 2 * r), At(3, c.fHeight, -2));
    FLOAT fV = 0;
    Vector3f vC{9, 9, 9};
    cldGetSubmergedPart(phu, phuF, fV, vC);
    EXPECT_NEAR(fV, c.fVolume, 1e-6f);
    if (c.fVolume > 0) {
      ExpectVec(vC, 3, c.fHeight, -2, 0.0f);  // the cap's centre is the sphere's: no torque
      const CEstimate e = EstimateSubmerged(phu, phuF, 200000, 7);
      EXPECT_NEAR(fV, e.fVolume, 4 * e.fSigma + 1e-6);
    }
  }
  // Exactly r below the surface the sphere is whole: fraction 1.
  CPrimitiveHull* phuBelow = NewFloater(Prim(PRT_SPHERE, 2 * r), At(0, -r, 0));
  EXPECT_NEAR(cldGetSubmergedFraction(phuBelow, phuF), 1.0f, 1e-6f);
  CPrimitiveHull* phuAbove = NewFloater(Prim(PRT_SPHERE, 2 * r), At(0, r, 0));
  EXPECT_EQ(cldGetSubmergedFraction(phuAbove, phuF), 0.0f);
}

TEST_F(CldFluidVolume, BoxesAndPrismsMatchMonteCarloInAnyPose) {
  // The fluid turned and moved, so that its surface is neither level nor at 0.
  const QuatVect qvFluid = Turned(20, {0.6f, 0, 0.8f}, {1, 2, -1});
  CFluidHull* phuF = NewFluid(Box3f{-30, -30, -30, 30, 0.5f, 30}, qvFluid);
  const Vector3f vUp = Rotate(qvFluid.q, Vector3f{0, 1, 0});
  const Vector3f vSurface = Rotate(qvFluid.q, Vector3f{0, 0.5f, 0}) + qvFluid.v;
  const struct {
    CPrimitiveDesc pd;
    FLOAT fDegrees;
    Vector3f vAxis;
    FLOAT fDepth;  // of the centre below the surface
  } acase[] = {
      {Prim(PRT_BOX, 2, 1, 1), 45, {0, 0, 1}, 0.0f},
      {Prim(PRT_BOX, 1, 1, 1), 33, {1, 1, 0}, 0.3f},
      {Prim(PRT_BOX, 3, 0.5f, 1), 71, {0.2f, 1, 0.5f}, -0.4f},
      {Prim(PRT_BOX, 1, 2, 3), 10, {1, 0, 0}, 3.0f},
      {Prim(PRT_CYLINDER, 1, 2), 0, {1, 0, 0}, 0.2f},
      {Prim(PRT_CYLINDER, 0.6f, 3), 60, {1, 0, 1}, -0.3f},
      {Prim(PRT_CAPSULE, 1, 3), 90, {0, 0, 1}, 0.1f},
      {Prim(PRT_CAPSULE, 2, 2.5f), 25, {1, 2, 3}, 0.6f},
  };
  unsigned uSeed = 11;
  for (const auto& c : acase) {
    SCOPED_TRACE(::testing::Message() << c.pd.pd_prtType << " " << c.fDegrees << " " << c.fDepth);
    const Vector3f vAxis = Normalize(c.vAxis);
    CPrimitiveHull* phu =
        NewFloater(c.pd, Turned(c.fDegrees, vAxis, vSurface - vUp * c.fDepth + Vector3f{2, 0, 1}));
    FLOAT fV = 0;
    Vector3f vC{0, 0, 0};
    cldGetSubmergedPart(phu, phuF, fV, vC);
    const CEstimate e = EstimateSubmerged(phu, phuF, 200000, uSeed++);
    EXPECT_NEAR(fV, e.fVolume, 4 * e.fSigma + 1e-4);
    ExpectVec(vC, e.vCentre.x, e.vCentre.y, e.vCentre.z, 0.02f);
  }
}

TEST_F(CldFluidVolume, ATurnedHalfSubmergedBoxHasItsExactHalfAndARightingTorque) {
  CFluidHull* phuF = NewFluid(_boxPool);
  CDynamicBody* pbo = nullptr;
  // A plank turned 45 degrees about the horizontal z axis, its centre on the surface.
  CPrimitiveHull* phu = NewFloater(Prim(PRT_BOX, 2, 1, 1), Turned(45, {0, 0, 1}, {0, 0, 0}), &pbo);
  FLOAT fV = 0;
  Vector3f vC{0, 0, 0};
  cldGetSubmergedPart(phu, phuF, fV, vC);
  EXPECT_NEAR(fV, 1.0f, 1e-5f);
  EXPECT_LT(vC.y, -0.1f);
  EXPECT_LT(vC.x, -0.01f) << "the centre of buoyancy lies toward the lower end";
  cldApplyFluidToPrimitive(phu, phuF);
  // Buoyancy 30 x V up, and a torque about z that turns the lower end up again.
  ExpectVec(pbo->bo_vForce, 0, 30.0f * fV, 0, 1e-4f);
  EXPECT_NEAR(pbo->bo_vTorque.z, vC.x * 30.0f * fV, 1e-4f);
  EXPECT_LT(pbo->bo_vTorque.z, 0.0f);
}

TEST_F(CldFluidVolume, UprightCylindersAndCapsulesArePrismsOfFullLength) {
  CFluidHull* phuF = NewFluid(_boxPool);
  for (PrimitiveType prt : {PRT_CYLINDER, PRT_CAPSULE}) {
    const FLOAT d = 0.8f, L = 2.5f;
    CPrimitiveHull* phu = NewFloater(Prim(prt, d, L), At(0, -3, 0));
    FLOAT fV = 0;
    Vector3f vC{0, 0, 0};
    cldGetSubmergedPart(phu, phuF, fV, vC);
    EXPECT_NEAR(fV, 0.828427f * d * d * L, 1e-5f) << prt;
    ExpectVec(vC, 0, -3, 0, 1e-5f);
    EXPECT_NEAR(cldGetFluidReferenceVolume(phu), 0.828427f * d * d * L, 1e-4f);
    EXPECT_NEAR(cldGetSubmergedFraction(phu, phuF), 1.0f, 1e-4f);
  }
  // Cones and ellipsoids float on nothing.
  for (PrimitiveType prt : {PRT_CONE, PRT_ELIPSOID}) {
    CPrimitiveHull* phu = NewFloater(Prim(prt, 1, 1, 1), At(0, -3, 0));
    FLOAT fV = 5;
    Vector3f vC{1, 1, 1};
    cldGetSubmergedPart(phu, phuF, fV, vC);
    EXPECT_EQ(fV, 0.0f);
    EXPECT_EQ(cldGetFluidReferenceVolume(phu), -1.0f);
    EXPECT_EQ(cldGetSubmergedFraction(phu, phuF), 0.0f);
  }
}

TEST_F(CldFluidVolume, AFractionOverNoReferenceVolumeIsZero) {
  CFluidHull* phuF = NewFluid(_boxPool);
  // A flat box has no volume to measure a fraction against.
  CPrimitiveHull* phuFlat = NewFloater(Prim(PRT_BOX, 1, 1, 0), At(0, -1, 0));
  EXPECT_EQ(cldGetSubmergedFraction(phuFlat, phuF), 0.0f);
  CPrimitiveHull* phuThin = NewFloater(Prim(PRT_CYLINDER, 0, 1), At(0, -1, 0));
  EXPECT_EQ(cldGetSubmergedFraction(phuThin, phuF), 0.0f);
}

// ---- The interaction ----

TEST_F(CldFluidInteraction, BuoyancyAndDampingFollowTheVolumeDensityAndStep) {
  CFluidHull* phuF = NewFluid(_boxPool, At(0, 0, 0), 1000.0f, 5.0f);
  CDynamicBody* pbo = nullptr;
  CPrimitiveHull* phu = NewFloater(Prim(PRT_SPHERE, 1), At(0, 0, 0), &pbo);
  pbo->bo_vVelocity = Vector3f{3, -4, 0};
  pbo->bo_vAngVelocity = Vector3f{0, 0, 6};
  cldApplyFluidToPrimitive(phu, phuF);
  const FLOAT fV = 2.0f / 3.0f * 3.1415927f * 0.125f;
  ExpectVec(pbo->bo_vForce, 0, 30.0f * fV, 0, 1e-4f);
  ExpectVec(pbo->bo_vTorque, 0, 0, 0, 0.0f);  // a sphere's centre of buoyancy is its centre
  const FLOAT k = std::exp(-0.02f * 5.0f);
  ExpectVec(pbo->bo_vVelocity, 3 * k, -4 * k, 0, 1e-5f);
  ExpectVec(pbo->bo_vAngVelocity, 0, 0, 6 * k, 1e-5f);
  // A longer step damps more; a negative rate never amplifies.
  m_sim.si_fStep = 0.05f;
  cldApplyFluidToPrimitive(phu, phuF);
  ExpectVec(pbo->bo_vVelocity, 3 * k * std::exp(-0.25f), -4 * k * std::exp(-0.25f), 0, 1e-5f);
  const Vector3f vBefore = pbo->bo_vVelocity;
  phuF->hu_fDampingFactor = -5.0f;
  cldApplyFluidToPrimitive(phu, phuF);
  ExpectVec(pbo->bo_vVelocity, vBefore.x, vBefore.y, vBefore.z, 0.0f);
}

TEST_F(CldFluidInteraction, TheLeverRunsFromTheBodysCentreOfMass) {
  CFluidHull* phuF = NewFluid(_boxPool);
  // A ball hull one unit to the side of its body's centre, as a mechanism part sits.
  CDynamicBody* pbo = NewBody(At(0, -2, 0));
  CPrimitiveHull* phu = NewPrimitive(Prim(PRT_SPHERE, 1), At(1, -2, 0), FALSE);
  phu->SetParent(pbo);
  phu->SetBody(pbo);
  phu->hu_fBuoyancyAdjustment = 0.001f;
  phu->Initialize();
  cldApplyFluidToPrimitive(phu, phuF);
  const FLOAT fF = 30.0f * 4.0f / 3.0f * 3.1415927f * 0.125f;
  ExpectVec(pbo->bo_vForce, 0, fF, 0, 1e-4f);
  // (1, 0, 0) x (0, F, 0): the body turns as a ball held out to the side would turn it.
  ExpectVec(pbo->bo_vTorque, 0, 0, fF, 1e-4f);
  // A hull at its body's centre gets none.
  CDynamicBody* pboCentred = nullptr;
  CPrimitiveHull* phuCentred = NewFloater(Prim(PRT_SPHERE, 1), At(5, -2, 0), &pboCentred);
  cldApplyFluidToPrimitive(phuCentred, phuF);
  ExpectVec(pboCentred->bo_vTorque, 0, 0, 0, 0.0f);
}

TEST_F(CldFluidInteraction, APrimitivePokingOutOfASideIsBuoyedByAllItsVolumeBelowTheSurface) {
  CFluidHull* phuF = NewFluid(Box3f{-2, -5, -2, 2, 0, 2});
  CDynamicBody* pbo = nullptr;
  // Half of the box is outside the fluid's side at x = 2, all of it below the surface.
  CPrimitiveHull* phu = NewFloater(Prim(PRT_BOX, 1, 1, 1), At(2, -1, 0), &pbo);
  cldApplyFluidToPrimitive(phu, phuF);
  ExpectVec(pbo->bo_vForce, 0, 30.0f, 0, 1e-4f);
  // Wholly beside the fluid it is untouched, however deep.
  ClearForces(pbo);
  phu->SetAbsPlacement(At(3.01f, -1, 0));
  cldApplyFluidToPrimitive(phu, phuF);
  ExpectVec(pbo->bo_vForce, 0, 0, 0, 0.0f);
}

TEST_F(CldFluidInteraction, TwoFluidsEachApplyTheirWholeEffectThroughTheBroadPhase) {
  CDynamicBody* pbo = nullptr;
  NewFloater(Prim(PRT_BOX, 1, 1, 1), At(0, -1, 0), &pbo);
  pbo->bo_vVelocity = Vector3f{0, 5, 0};
  NewFluid(_boxPool, At(0, 0, 0), 1000.0f, 2.0f);
  Domain()->FindCollisions();
  ExpectVec(pbo->bo_vForce, 0, 30.0f, 0, 1e-4f);
  NewFluid(Box3f{-1, -3, -1, 1, 0.5f, 1}, At(0, 0, 0), 1000.0f, 2.0f);
  ClearForces(pbo);
  pbo->bo_vVelocity = Vector3f{0, 5, 0};
  Domain()->FindCollisions();
  ExpectVec(pbo->bo_vForce, 0, 60.0f, 0, 1e-4f);
  const FLOAT k = std::exp(-0.02f * 2.0f);
  ExpectVec(pbo->bo_vVelocity, 0, 5 * k * k, 0, 1e-5f);
}

TEST_F(CldFluidInteraction, NothingHappensWithoutABodyGravityOrASimulation) {
  CFluidHull* phuF = NewFluid(_boxPool, At(0, 0, 0), 1000.0f, 3.0f);
  CPrimitiveHull* phuLoose = NewPrimitive(Prim(PRT_BOX, 1, 1, 1), At(0, -1, 0));
  cldApplyFluidToPrimitive(phuLoose, phuF);  // no body: nothing to push, and no crash
  CDynamicBody* pbo = nullptr;
  CPrimitiveHull* phu = NewFloater(Prim(PRT_BOX, 1, 1, 1), At(0, -1, 0), &pbo);
  pbo->bo_vVelocity = Vector3f{0, 5, 0};
  pbo->SetGravityOff();
  cldApplyFluidToPrimitive(phu, phuF);
  pbo->SetGravityOn();
  simSetCurrent(nullptr);
  wldSetCurrent(m_pwo);
  cldApplyFluidToPrimitive(phu, phuF);
  simSetCurrent(&m_sim);
  wldSetCurrent(m_pwo);
  cld_bRenderingContacts = TRUE;
  cldApplyFluidToPrimitive(phu, phuF);
  cld_bRenderingContacts = FALSE;
  ExpectVec(pbo->bo_vForce, 0, 0, 0, 0.0f);
  ExpectVec(pbo->bo_vVelocity, 0, 5, 0, 0.0f);
  // Above the surface, too.
  phu->SetAbsPlacement(At(0, 0.6f, 0));
  cldApplyFluidToPrimitive(phu, phuF);
  ExpectVec(pbo->bo_vForce, 0, 0, 0, 0.0f);
}

TEST_F(CldFluidInteraction, SetBoxLinksARegisteredFluidWhereItNowReaches) {
  CDynamicBody* pbo = nullptr;
  NewFloater(Prim(PRT_BOX, 1, 1, 1), At(40, -1, 40), &pbo);
  CFluidHull* phuF = NewFluid(Box3f{-1, -2, -1, 1, 0, 1});  // far from the floater
  Domain()->FindCollisions();
  ExpectVec(pbo->bo_vForce, 0, 0, 0, 0.0f);
  phuF->SetBox(_boxPool);  // a fluid that never moves grows to reach it
  CDynamicContainer<CHull> dc;
  Domain()->cd_pcgCollisionGrid->GetHullsNearBox(dc, Box3f{39, -2, 39, 41, 0, 41});
  EXPECT_TRUE(dc.IsMember(phuF));
  Domain()->FindCollisions();
  ExpectVec(pbo->bo_vForce, 0, 30.0f, 0, 1e-4f);
}

TEST_F(CldFluidInteraction, RaysSeeFluidsOnlyWhenAskedAndRangeQueriesNever) {
  CFluidHull* phuF = NewFluid(Box3f{-1, -2, -1, 1, 0, 1}, At(10, 0, 0));
  // A thin ray along x at y = -1 would enter the fluid at x = 9.
  StartRay({0, -1, 0}, {1, 0, 0});
  EXPECT_FALSE(cldCheckRay());
  for (FLOAT fRadius : {0.0f, 0.25f}) {
    StartRay({0, -1, 0}, {1, 0, 0}, 1000.0f, fRadius);
    cldSetRayTestsFluids(1);
    ASSERT_TRUE(cldCheckRay()) << fRadius;
    EXPECT_EQ(cldGetHitAspect(), phuF);
    EXPECT_NEAR(rayGetHitDistance(), 9.0f - fRadius, 1e-4f);
    ExpectVec(cldGetHitNormal(), -1, 0, 0, 1e-5f);
    rayInit();  // and the switch resets with the ray
    EXPECT_EQ(cldGetRayTestsFluids(), 0);
  }
  // An off-centre box is hit where it is, by thin and thick rays alike.
  phuF->SetBox(Box3f{2, -2, -1, 4, 0, 1});
  for (FLOAT fRadius : {0.0f, 0.25f}) {
    StartRay({0, -1, 0}, {1, 0, 0}, 1000.0f, fRadius);
    cldSetRayTestsFluids(1);
    ASSERT_TRUE(cldCheckRay()) << fRadius;
    EXPECT_NEAR(rayGetHitDistance(), 12.0f - fRadius, 1e-4f);
    ExpectVec(cldGetHitNormal(), -1, 0, 0, 1e-5f);
    rayInit();
  }
  // A range query around it never reports it, and its probe gets nothing from it.
  CDynamicContainer<CHull> dc;
  cldGetHullsInRange(Vector3f{13, -1, 0}, 3.0f, dc);
  EXPECT_FALSE(dc.IsMember(phuF));
}

// ---- The debug view ----

namespace {

class CldFluidView : public CFluidTest {
 protected:
  void SetUp() override {
    CFluidTest::SetUp();
    rgfxReset();
    rgfxRegister("Bin/GfxSoftware.module");
    gfxLoadAPIModule(GFX_API_NULL);
    gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
    _gfxCurrentDrawPort(_gfx_pwcCommon->cv_pdpDrawPort);
    rgfxClearCalls();
  }
  void TearDown() override {
    _gfxCurrentDrawPort(nullptr);
    gfxStopDisplayMode();
    rgfxUnregister("Bin/GfxSoftware.module");
    rgfxReset();
    CFluidTest::TearDown();
  }
  // The state calls of one Render, the model position it set and the colour of its box.
  static void ExpectDrawn(CHull* phu, const Vector3f& vAt, ULONG ulColor) {
    rgfxClearCalls();
    phu->Render();
    std::vector<std::string> astr;
    for (const CGfxCall& gc : rgfxCalls()) {
      if (gc.gc_strName == "_gfxEnableDepthBuffer" || gc.gc_strName == "_gfxDisableDepthWrite" ||
          gc.gc_strName == "_gfxDisableAlphaTest" || gc.gc_strName == "_gfxDisableBlend") {
        astr.push_back(gc.gc_strName);
      }
    }
    EXPECT_EQ(astr, (std::vector<std::string>{"_gfxEnableDepthBuffer", "_gfxDisableDepthWrite",
                                              "_gfxDisableAlphaTest", "_gfxDisableBlend"}));
    ExpectVec(_gfx_vCurrentModelPos, vAt.x, vAt.y, vAt.z, 1e-5f);
    const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
    ASSERT_EQ(agc.size(), 1u);
    ASSERT_GE(agc[0].gc_aaubData.size(), 2u);
    ULONG ul = 0;
    ASSERT_GE(agc[0].gc_aaubData[1].size(), sizeof(ul));
    std::memcpy(&ul, agc[0].gc_aaubData[1].data(), sizeof(ul));
    EXPECT_EQ(ul, ulColor);
  }
};

}  // namespace

TEST_F(CldFluidView, FluidsAndFieldsDrawTheirBoxWhereItIs) {
  CFluidHull* phuF = NewFluid(Box3f{2, -2, -1, 4, 0, 1}, At(10, 0, 0));
  ExpectDrawn(phuF, Vector3f{13, -1, 0}, 0x803F3F3F);
  phuF->Activate();
  ExpectDrawn(phuF, Vector3f{13, -1, 0}, 0x80FFFF00);  // an active fluid draws bright
  CForceFieldHull* phuH = NewField(Box3f{-1, 0, -1, 1, 6, 1}, Turned(90, {0, 1, 0}, {0, 5, 0}));
  ExpectDrawn(phuH, Vector3f{0, 8, 0}, 0x80FFFF00);
  // Without a box there is nothing to draw.
  CFluidHull* phuEmpty = Keep(new CFluidHull);
  phuEmpty->Initialize();
  rgfxClearCalls();
  phuEmpty->Render();
  EXPECT_TRUE(rgfxCalls().empty());
}

// ---- Entity scripts ----

using CldFluidScript = CFluidScriptTest;

TEST_F(CldFluidScript, AnEntityScriptHearsHowDeepItsHullIsAndMayDeleteTheFluid) {
  CEntity* pen = MakeSwimmer();
  ASSERT_NE(pen, nullptr);
  CBody* pbo = nullptr;
  // A ball a quarter under: its cap is 0.75 deep, 0.84375 of the ball.
  CPrimitiveHull* phu = NewBall(pen, At(0, -0.25f, 0), &pbo);
  CFluidHull* phuF = Place(new CFluidHull, At(0, 0, 0));
  phuF->SetFluidDensity(1000.0f);
  phuF->SetBox(_boxPool);
  const Handle<CHull> hhuFluid(phuF);
  for (INDEX i = 1; i <= 4; i++) {
    SCOPED_TRACE(i);
    Domain()->FindCollisions();
    EXPECT_EQ(Get<SLONG>(pen, "sw_ctFluid"), std::min<SLONG>(i, 3));
    EXPECT_NEAR(Get<FLOAT>(pen, "sw_fFraction"), 0.84375f, 1e-5f);
    EXPECT_EQ(Get<Handle<CHull>>(pen, "sw_hThis").Get(), phu);
    EXPECT_EQ(Get<Handle<CHull>>(pen, "sw_hFluid").GetHandle(), hhuFluid.GetHandle());
  }
  // The script deleted the fluid on its third touch; the fourth pass found nothing to float in.
  EXPECT_EQ(hhuFluid.Get(), nullptr);
  EXPECT_EQ(Domain()->cd_chuHulls.Count(), 1);
  EXPECT_NEAR(pbo->bo_vForce.y, 3 * 30.0f * 0.84375f * 4.0f / 3.0f * 3.1415927f * 0.125f, 1e-3f);
  EXPECT_EQ(Get<SLONG>(pen, "sw_ctField"), 0);
}

}  // namespace cldtest
