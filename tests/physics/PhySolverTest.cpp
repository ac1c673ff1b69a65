// The cluster solver, the domain's step, contact reduction, the contact, ball and fixed joints,
// hostile settings and the overload and tunnelling callbacks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "PhysicsTestSupport.h"
#include "Core/Handles.h"
#include "physics/ClusterSolver.h"
#include "physics/ContactJoint.h"
#include "physics/FrameJoints.h"
#include "physics/PhysicsSettings.h"
#include "world/entities/Entity.h"
#include "world/simulation/Simulation.h"

namespace phytest {

namespace {

// A world with a simulation of its own, stepped by hand.
class CPhySimTest : public CPhysicsTest {
 protected:
  void SetUp() override {
    CPhysicsTest::SetUp();
    m_psim = std::make_unique<CSimulation>();
    m_psim->si_tmNow = Time::FromSeconds(1.0f);
    simSetCurrent(m_psim.get());
    wldSetCurrent(m_pwo);  // making the simulation current forgot the world
  }
  // The base class tears down first, while the simulation is still current. The simulation is then
  // made not current before it is freed, so no pointer to a dead object stays behind.
  void TearDown() override {
    CPhysicsTest::TearDown();
    simSetCurrent(nullptr);
    m_psim.reset();
  }
  // Advances the simulation's clock by fStep and sets the step that the solver reads.
  void Advance(FLOAT fStep) {
    m_psim->si_fStep = fStep;
    m_psim->si_tmNow += Time::FromSeconds(fStep);
  }
  // Calls the solver directly on the given bodies and joints, without the domain's search for
  // islands. The caller must list every body that the joints need, and must call Advance first to
  // set the step.
  void Solve(std::vector<CBody*> apbo, std::vector<CJoint*> apjo) {
    CStaticStackArray<CBody*> a;
    CStaticStackArray<CJoint*> b;
    for (CBody* p : apbo) a.Push() = p;
    for (CJoint* p : apjo) b.Push() = p;
    CClusterSolver::Get().SolveCluster(a, b);
    // The domain's step leaves the cluster index at -1; with the domain bypassed, this has to be
    // done by hand before the bodies are used again.
    for (CBody* p : apbo) p->bo_iClusterIndex = -1;
    CClusterSolver::Get().RaiseCallbacks();
  }
  // Creates a joint whose frame sits at a world point with no rotation. A null pboDst ties the
  // body to the world. The joint is also recorded in m_apjo.
  template <class T>
  T* FrameJoint(CBody* pboSrc, CBody* pboDst, const Vector3f& vWorldPoint) {
    T* pjo = new T;
    m_apjo.push_back(pjo);
    QuatVect qv = QuatVect::Identity();
    qv.v = vWorldPoint;
    pjo->Initialize(nullptr, pboSrc, pboDst, qv);
    return pjo;
  }
  std::unique_ptr<CSimulation> m_psim;
};

// Returns the body so that creating and placing it fit in one expression.
CBody* Place(CBody* pbo, const Vector3f& v) {
  QuatVect qv = QuatVect::Identity();
  qv.v = v;
  pbo->SetRelPlacement(qv);
  return pbo;
}

// One sphere of radius r resting on the plane y = 0, as its contact: point under the centre,
// normal from the body into the ground, depth the overlap.
void SphereOnGround(CContactJoint& cj, CBody* pbo, FLOAT r) {
  // Depth is r - p.y, so a sphere of radius 0.5 at height 0.6 gets -0.1. A negative depth means a
  // gap, and the caller has to test for it.
  const Vector3f p = pbo->GetAbsPlacement().v;
  cj.Initialize(pbo, nullptr, nullptr, nullptr, Vector3f{p.x, p.y - r, p.z}, Vector3f{0.0f, -1.0f, 0.0f}, r - p.y,
                FALSE);
}

}  // namespace

// ---- The solver ----

using PhySolver = CPhySimTest;

// The numbers imply a gravity of 30: 30 * 0.1 gives the speed 3. The body then moves with its new
// velocity, 3 * 0.1 = 0.3, and not with the zero it started from.
TEST_F(PhySolver, ALoneBodyTakesOneSubstepOfGravity) {
  CBody* pbo = Body();
  Advance(0.1f);
  Solve({pbo}, {});
  EXPECT_EQ(CClusterSolver::Get().cs_ctSubsteps, 1);
  EXPECT_FLOAT_EQ(pbo->bo_vVelocity.y, -3.0f);
  EXPECT_NEAR(pbo->GetAbsPlacement().v.y, -0.3f, 1e-6f);
  EXPECT_EQ(pbo->bo_vForce.y, 0.0f);  // forces are cleared after the step
}

// The joint is needed because a body alone takes a single substep. The first case divides exactly,
// 0.0625 / 0.015625 = 4. In the second, 0.1f lies slightly above a tenth and 0.01f slightly below
// a hundredth, so the exact quotient is just over 10 and 11 substeps are expected.
TEST_F(PhySolver, SubstepCountsFollowTheStepAndTheSubstepSize) {
  struct Case {
    FLOAT fStep, fSubstep;
    INDEX ctExpected;
  };
  for (const Case& c : {Case{0.0625f, 0.015625f, 4}, Case{0.1f, 0.01f, 11}}) {
    CBody* pbo1 = Body();
    CBody* pbo2 = Body();
    CTstJoint* pjo = Joint(pbo1, pbo2);
    phy_fSubstepSize = c.fSubstep;
    Advance(c.fStep);
    Solve({pbo1, pbo2}, {pjo});
    // The solver writes the count it used into this setting, so it serves as an output here.
    EXPECT_EQ(phy_iSolverSubsteps, c.ctExpected);
  }
}

TEST_F(PhySolver, WithoutAdaptiveIterationsEverySweepRuns) {
  CBody* pbo1 = Place(Body(), {0, 0, 0});
  CBody* pbo2 = Place(Body(), {1, 0, 0});
  CBallJoint* pjo = FrameJoint<CBallJoint>(pbo1, pbo2, {0.5f, 0, 0});
  phy_bAdaptiveIterations = 0;
  Advance(0.01f);
  Solve({pbo1, pbo2}, {pjo});
  // With the adaptive stop switched off, the sweeps reach the full default of phy_iAccIterations,
  // which is 10. With it on, that number is only an upper limit.
  EXPECT_EQ(CClusterSolver::Get().cs_ctLastSweeps, 10);
  phy_bAdaptiveIterations = 1;
  Advance(0.01f);
  Solve({pbo1, pbo2}, {pjo});
  EXPECT_LE(CClusterSolver::Get().cs_ctLastSweeps, 10);
}


TEST_F(PhySolver, ARestingBodySleepsHalfASecondAfterItsLastMove) {
  CBody* pbo = Body();
  // Without gravity the body keeps zero velocity, so only the time since bo_tmLastMove decides
  // when it sleeps.
  pbo->SetGravityOff();
  pbo->bo_tmLastMove = simNow();
  // Steps of 0.125 are exact in binary. Three of them reach 0.375 and leave the body awake; the
  // fourth reaches 0.5, the default phy_fSleepDelta, exactly.
  for (INDEX i = 0; i < 3; i++) {
    Advance(0.125f);
    Solve({pbo}, {});
    EXPECT_TRUE(pbo->IsActive()) << i;
  }
  Advance(0.125f);
  Solve({pbo}, {});
  EXPECT_FALSE(pbo->IsActive());
}

TEST_F(PhySolver, AKinematicBodyIsNotMovedByRowsNorByGravity) {
  CBody* pboK = Place(Body<CKinematicBody>(), {0, 0, 0});
  CBody* pbo = Place(Body(), {1, 0, 0});
  pboK->bo_vVelocity = Vector3f{1, 0, 0};
  CBallJoint* pjo = FrameJoint<CBallJoint>(pboK, pbo, {0.5f, 0, 0});
  Advance(0.01f);
  Solve({pboK, pbo}, {pjo});
  // The body still follows its own velocity, 1 * 0.01, while the falling body on the joint must
  // not drag it down.
  EXPECT_NEAR(pboK->GetAbsPlacement().v.x, 0.01f, 1e-6f);
  EXPECT_EQ(pboK->GetAbsPlacement().v.y, 0.0f);
}

TEST_F(PhySolver, AHybridBodyKeepsItsRotation) {
  CBody* pbo = Body<CHybridBody>();
  pbo->bo_vAngVelocity = Vector3f{0, 5, 0};
  Advance(0.1f);
  Solve({pbo}, {});
  // Compared exactly: the spin of 5 is dropped before it can turn the body at all.
  EXPECT_EQ(pbo->GetAbsPlacement().q.w, 1.0f);
  EXPECT_EQ(pbo->GetAngVelocity().y, 0.0f);
}

TEST_F(PhySolver, ABodyGoingToInfinityIsFrozenWithoutVelocity) {
  CBody* pbo = Place(Body(), {1, 2, 3});
  // An infinite force makes the new state infinite. The body must keep its last finite placement,
  // lose its velocity and report this in one of the captured lines.
  pbo->bo_vForce = Vector3f{std::numeric_limits<FLOAT>::infinity(), 0, 0};
  Advance(0.1f);
  const auto astr = CaptureLines([&] { Solve({pbo}, {}); });
  EXPECT_EQ(pbo->GetAbsPlacement().v.x, 1.0f);
  EXPECT_EQ(pbo->bo_vVelocity.x, 0.0f);
  ASSERT_FALSE(astr.empty());
  EXPECT_NE(astr[0].find("was frozen at coordinates 1,2,3"), std::string::npos) << astr[0];
}

TEST_F(PhySolver, HostileSettingsNeitherCrashNorHang) {
  const FLOAT afValues[] = {0.0f, -1.0f, std::numeric_limits<FLOAT>::quiet_NaN(), 1e9f};
  for (FLOAT f : afValues) {
    SCOPED_TRACE(f);
    CBody* pbo1 = Place(Body(), {0, 0, 0});
    CBody* pbo2 = Place(Body(), {1, 0, 0});
    CBallJoint* pjo = FrameJoint<CBallJoint>(pbo1, pbo2, {0.5f, 0, 0});
    phy_fSubstepSize = f;
    // Converting NaN to an integer is undefined in C++, so a value that is not finite becomes 0
    // before the cast. The float settings still receive it as it is.
    phy_iAccIterations = INDEX(std::isfinite(f) ? f : 0.0f);
    phy_iEquationOrder = INDEX(std::isfinite(f) ? f : 0.0f);
    phy_fSORFactor = f;
    phy_fSleepDelta = f;
    Advance(0.1f);
    Solve({pbo1, pbo2}, {pjo});
    // For -1 this gives 1e30, and for 1e9 the product overflows to minus infinity.
    phy_fSleepDelta = -f * 1e30f;  // far beyond any time the clock can hold
    Solve({pbo1, pbo2}, {pjo});
    // A zero or tiny substep size would otherwise ask for an unbounded number of substeps.
    EXPECT_LE(phy_iSolverSubsteps, 100);
    corResetForTests();
  }
  // A zero step solves nothing.
  CBody* pbo = Place(Body(), {0, 5, 0});
  // Neither position nor velocity may change, so gravity must not be applied either.
  Advance(0.0f);
  Solve({pbo}, {});
  EXPECT_EQ(pbo->GetAbsPlacement().v.y, 5.0f);
  EXPECT_EQ(pbo->bo_vVelocity.y, 0.0f);
}

// ---- The domain's step ----

using PhyDomain = CPhySimTest;

TEST_F(PhyDomain, AContactWithTheStaticSideFirstArrivesBodyFirst) {
  CBody* pbo = Body();
  SleepAll();
  // A made-up address that serves only for comparison and must not be dereferenced.
  CMaterialAttributes* pmaMarker = reinterpret_cast<CMaterialAttributes*>(std::uintptr_t(8));
  m_ppd->AddContact(nullptr, pbo, nullptr, pmaMarker, {0, 0, 0}, {0, 1, 0}, -2.0f, FALSE);
  // A contact without a body on either side is dropped, which is why a single record is expected.
  m_ppd->AddContact(nullptr, nullptr, nullptr, nullptr, {0, 0, 0}, {0, 1, 0}, 1.0f, FALSE);
  ASSERT_EQ(m_ppd->pd_aContactRecords.size(), 1u);
  const ContactRecord& cr = m_ppd->pd_aContactRecords[0];
  EXPECT_EQ(cr.cr_pboBody1, pbo);
  EXPECT_EQ(cr.cr_pboBody2, nullptr);
  EXPECT_EQ(cr.cr_pmaMaterial2, pmaMarker);
  // The normal is reversed together with the order of the bodies, so it still points from the
  // first body to the second. The negative depth of -2 is raised to 0.
  EXPECT_EQ(cr.cr_vNormal.y, -1.0f);
  EXPECT_EQ(cr.cr_fDepth, 0.0f);
  EXPECT_TRUE(pbo->IsActive());  // the contact woke it
  // Removes the record holding the made-up material pointer before anything else can use it.
  m_ppd->pd_aContactRecords.clear();
}

TEST_F(PhyDomain, TheStepSolvesEachIslandAndWakesJointedSleepers) {
  CBody* pboA = Place(Body(), {0, 0, 0});
  CBody* pboB = Place(Body(), {1, 0, 0});
  CBody* pboLone = Place(Body(), {5, 0, 0});
  FrameJoint<CBallJoint>(pboA, pboB, {0.5f, 0, 0});
  SleepAll();
  pboA->Activate();
  pboLone->Activate();
  // Put to sleep last, after the other two were woken, so that only the step itself can wake it
  // through its joint.
  pboB->Deactivate();
  Advance(0.1f);
  m_ppd->Step();
  // Both islands fell; the sleeper jointed to A was woken and solved with it.
  EXPECT_LT(pboLone->GetAbsPlacement().v.y, 0.0f);
  EXPECT_LT(pboB->GetAbsPlacement().v.y, 0.0f);
  EXPECT_TRUE(pboB->IsActive());
  // The step must leave no marks behind: a stale cluster index or closed flag would mislead the
  // next search for islands.
  EXPECT_EQ(pboA->bo_iClusterIndex, -1);
  EXPECT_EQ(pboA->GetFirstJoint()->jo_ulFlags & JOF_CLOSED, 0u);
}

TEST_F(PhyDomain, TheSimulationStepsPhysicsAfterTheScripts) {
  m_psim->si_pwoWorld = m_pwo;
  CBody* pbo = Place(Body(), {0, 0, 0});
  // Places the cursor 0.05 s ahead of the clock, which gives the simulation time to step through.
  m_psim->si_tmCursor = m_psim->si_tmNow + Time::FromSeconds(0.05f);
  m_psim->Step();
  EXPECT_LT(pbo->GetAbsPlacement().v.y, 0.0f);
  // The base TearDown runs while the simulation still exists, so the simulation must not keep
  // pointing at the world.
  m_psim->si_pwoWorld = nullptr;
}

// ---- Contact reduction ----

using PhyContactReduction = CPhySimTest;

namespace {
// Lays the contacts out in rows of three and makes each 0.01 deeper than the one before, so the
// last is the deepest. Six contacts cover x from 0 to 2 and z from 0 to 1, with a greatest depth
// of 0.05.
void AddGroup(CPhysicsDomain* ppd, CBody* pbo, INDEX ct, const Vector3f& vNormal) {
  for (INDEX i = 0; i < ct; i++) {
    ppd->AddContact(pbo, nullptr, nullptr, nullptr, Vector3f{FLOAT(i % 3), 0, FLOAT(i / 3)}, vNormal,
                    0.01f * FLOAT(i), FALSE);
  }
}
}  // namespace

TEST_F(PhyContactReduction, FiveStayWholeSixAreClustered) {
  CBody* pbo = Body();
  AddGroup(m_ppd, pbo, 5, {0, -1, 0});
  m_ppd->ReduceContacts();
  EXPECT_EQ(m_ppd->pd_aContactRecords.size(), 5u);
  m_ppd->pd_aContactRecords.clear();
  // Six contacts of a box flat on the ground: the extremes along both tangents and the deepest.
  AddGroup(m_ppd, pbo, 6, {0, -1, 0});
  m_ppd->ReduceContacts();
  // One shared normal gives one cluster, which keeps at most four extremes and the deepest
  // contact. One contact may fill several of these roles, hence a range and not a fixed number.
  EXPECT_LE(m_ppd->pd_aContactRecords.size(), 5u);
  EXPECT_GE(m_ppd->pd_aContactRecords.size(), 2u);
  BOOL bDeepest = FALSE;
  // The same float product as in AddGroup, so exact comparison works.
  for (const ContactRecord& cr : m_ppd->pd_aContactRecords) bDeepest = bDeepest || cr.cr_fDepth == 0.01f * 5.0f;
  EXPECT_TRUE(bDeepest);
  m_ppd->pd_aContactRecords.clear();
}

TEST_F(PhyContactReduction, ClustersWithinPointThreeMerge) {
  struct Case {
    FLOAT fApart;
    size_t ctKept;
  };
  for (const Case& c : {Case{0.29f, 4}, Case{0.31f, 8}}) {
    SCOPED_TRACE(c.fApart);
    CBody* pbo = Body();
    // Two normals fApart from each other; four corners of a square per normal. One merged
    // cluster keeps the square's four extremes; two clusters keep four each.
    const Vector3f n1{0, -1, 0};
    // Turns the distance between the tips of two unit normals into an angle: the chord is 2 *
    // sin(a / 2). For 0.29 this gives about 0.291 radians.
    const FLOAT a = 2.0f * std::asin(c.fApart / 2.0f);
    const Vector3f n2{std::sin(a), -std::cos(a), 0};
    const Vector3f av[4] = {{-10, 0, 0}, {10, 0, 0}, {0, 0, -10}, {0, 0, 10}};
    for (INDEX i = 0; i < 8; i++) {
      // All depths are 0, so no contact adds itself as a deeper fifth one to a cluster's four
      // corners.
      m_ppd->AddContact(pbo, nullptr, nullptr, nullptr, av[i % 4], i < 4 ? n1 : n2, 0.0f, FALSE);
    }
    // Allows two clusters, so that the distance between the normals alone decides whether they
    // merge.
    phy_iContactClusters = 2;
    m_ppd->ReduceContacts();
    EXPECT_EQ(m_ppd->pd_aContactRecords.size(), c.ctKept);
    m_ppd->pd_aContactRecords.clear();
  }
}

TEST_F(PhyContactReduction, CancellingNormalsAndTooFewClustersKeepContacts) {
  CBody* pbo = Body();
  // Three normals point down and three up, so in a single cluster they sum to zero and have no
  // average direction. Contacts must survive even then.
  for (INDEX i = 0; i < 6; i++) {
    m_ppd->AddContact(pbo, nullptr, nullptr, nullptr, Vector3f{FLOAT(i), 0, 0},
                      i % 2 == 0 ? Vector3f{0, -1, 0} : Vector3f{0, 1, 0}, 0.1f, FALSE);
  }
  phy_iContactClusters = 1;
  m_ppd->ReduceContacts();
  EXPECT_FALSE(m_ppd->pd_aContactRecords.empty());
  m_ppd->pd_aContactRecords.clear();
  for (BOOL iClusters : {0, -1}) {
    phy_iContactClusters = iClusters;  // below the sound range: one cluster
    AddGroup(m_ppd, pbo, 8, {0, -1, 0});
    m_ppd->ReduceContacts();
    EXPECT_FALSE(m_ppd->pd_aContactRecords.empty());
    EXPECT_LE(m_ppd->pd_aContactRecords.size(), 5u);
    m_ppd->pd_aContactRecords.clear();
  }
}

TEST_F(PhyContactReduction, WithoutReductionAndForDeadBodiesRecordsStayOrGo) {
  CBody* pbo = Body();
  phy_bContactReduction = 0;
  AddGroup(m_ppd, pbo, 8, {0, -1, 0});
  m_ppd->ReduceContacts();
  EXPECT_EQ(m_ppd->pd_aContactRecords.size(), 8u);
  m_ppd->pd_aContactRecords.clear();
  phy_bContactReduction = 1;
  CBody* pboDead = NewBody<CDynamicBody>();
  pboDead->Initialize();
  AddGroup(m_ppd, pboDead, 2, {0, -1, 0});
  AddGroup(m_ppd, pbo, 1, {0, -1, 0});
  // Deleted after its contacts were recorded, so two records refer to a body that is gone when the
  // reduction runs. They must be dropped, while the living body's record stays.
  DeleteBody(pboDead);
  m_ppd->ReduceContacts();
  ASSERT_EQ(m_ppd->pd_aContactRecords.size(), 1u);
  EXPECT_EQ(m_ppd->pd_aContactRecords[0].cr_pboBody1, pbo);
  m_ppd->pd_aContactRecords.clear();
}

// ---- The contact joint ----

namespace {
// A cluster data of one body at the body's placement, substep 0.01 s.
void OneBodyData(CClusterData& cd, CBody* pbo, INDEX ctRows) {
  // Does by hand what is needed to call GetJik outside the solver: the body takes row 0 of the
  // placements and cluster index 0. The caller has to set the index back to -1 when finished.
  cd.SetSize(ctRows, 1);
  mthSetQuatVectToMatrixRow(cd.cl_mPlacements, 0, pbo->GetAbsPlacement());
  pbo->bo_iClusterIndex = 0;
  cd.cl_fStepTime = 0.01f;
}
}  // namespace

using PhyContactJoint = CPhySimTest;

TEST_F(PhyContactJoint, RowsDependOnFrictionAndRollingFriction) {
  CBody* pbo = Place(Body(), {0, 0.5f, 0});
  CContactJoint cj;
  cj.Initialize(pbo, nullptr, nullptr, nullptr, {0, 0, 0}, {0, -1, 0}, 0.0f, FALSE);
  CClusterData cd;
  OneBodyData(cd, pbo, 5);
  // One row along the normal and two for friction; rolling friction adds two more, making 5. The
  // frictionless setting leaves only the normal row, even with rolling friction still requested.
  EXPECT_EQ(cj.GetJik(cd), 3);
  // The friction row refers to row 0, the normal row of the same contact.
  EXPECT_EQ(cd.cl_aiFrictionIndex[1], 0);
  EXPECT_EQ(cd.cl_vRhs[0], 0.0f);  // a penetration of 0.015 or less is allowed
  cj.jo_bUseRollingFriction = TRUE;
  // The same cluster data is used again, so the rows from the previous call have to be cleared
  // first.
  cd.ResetRows();
  EXPECT_EQ(cj.GetJik(cd), 5);
  phy_bFrictionlessContact = 1;
  cd.ResetRows();
  EXPECT_EQ(cj.GetJik(cd), 1);
  phy_bFrictionlessContact = 0;
  cj.jo_fDepth = 100.0f;  // a deep contact never asks for more than 1
  cd.ResetRows();
  cj.GetJik(cd);
  EXPECT_EQ(cd.cl_vRhs[0], 1.0f);
  pbo->bo_iClusterIndex = -1;
  // The contact joint is a local variable, so it must leave the body before it goes out of scope.
  cj.Unlink();
}

TEST_F(PhyContactJoint, BouncesOnlyAboveThirtyThreeTimesTheStep) {
  CBody* pbo = Place(Body(), {0, 0.5f, 0});
  CContactJoint cj;
  cj.Initialize(pbo, nullptr, nullptr, nullptr, {0, 0, 0}, {0, -1, 0}, 0.0f, FALSE);
  CClusterData cd;
  OneBodyData(cd, pbo, 5);
  // The limit is 33 * 0.01 = 0.33, and the two speeds lie on either side of it. At 0.34 the row
  // asks for 0.34 * 0.54772 * 0.54772, about 0.102; at 0.32 it asks for nothing.
  for (FLOAT fSpeed : {0.32f, 0.34f}) {
    cd.ResetRows();
    mthSetV3f(cd.cl_vVelocities, 0, Vector3f{0, -fSpeed, 0});
    cj.GetJik(cd);
    if (fSpeed < 0.33f) {
      EXPECT_EQ(cd.cl_vRhs[0], 0.0f);
    } else {
      EXPECT_NEAR(cd.cl_vRhs[0], fSpeed * 0.54772f * 0.54772f, 1e-5f);
    }
  }
  pbo->bo_iClusterIndex = -1;
  cj.Unlink();
}

TEST_F(PhyContactJoint, ASeparatedContactLeavesNoRowBehind) {
  // The body rose 1 above the point since detection: the contact adds no row, and the row it
  // would have used keeps the reset values for the next joint.
  CBody* pbo = Place(Body(), {0, 2.0f, 0});
  CContactJoint cj;
  cj.Initialize(pbo, nullptr, nullptr, nullptr, {0, 1.5f, 0}, {0, -1, 0}, 0.0f, FALSE);
  CClusterData cd;
  OneBodyData(cd, pbo, 5);
  QuatVect qv = pbo->GetAbsPlacement();
  qv.v.y = 3.0f;
  // Only the placement in the cluster data is raised to 3; the body itself stays at 2. The contact
  // must judge the gap from the cluster data.
  mthSetQuatVectToMatrixRow(cd.cl_mPlacements, 0, qv);
  EXPECT_EQ(cj.GetJik(cd), 0);
  EXPECT_EQ(cd.cl_vLow[0], PHY_NOLOWBOUND);
  EXPECT_EQ(cd.cl_mJ1(0, 1), 0.0f);
  pbo->bo_iClusterIndex = -1;
  cj.Unlink();
}

TEST_F(PhyContactJoint, ASphereComesToRestOnTheGroundAndSleeps) {
  CBody* pbo = Place(Body(), {0, 0.6f, 0});
  CContactJoint cj;
  FLOAT fDeepest = 0.0f;
  INDEX iSlept = -1;
  // Up to 300 steps of 0.01 s, ending early once the body sleeps. The contact is built anew in
  // each step from the current height and unlinked afterwards, as a collision pass would do.
  for (INDEX i = 0; i < 300 && iSlept < 0; i++) {
    SphereOnGround(cj, pbo, 0.5f);
    Advance(0.01f);
    // The sphere starts 0.1 above the ground, so the first steps run without the contact and let
    // it fall freely.
    if (cj.jo_fDepth > 0.0f) {
      Solve({pbo}, {&cj});
    } else {
      Solve({pbo}, {});
    }
    cj.Unlink();
    // Overlap is measured only after about a second, so the landing itself does not count.
    if (i > 100) fDeepest = std::max(fDeepest, 0.5f - pbo->GetAbsPlacement().v.y);
    if (!pbo->IsActive()) iSlept = i;
  }
  EXPECT_LE(fDeepest, 0.03f);
  EXPECT_GT(pbo->GetAbsPlacement().v.y, 0.47f);
  EXPECT_GE(iSlept, 0);
}

// ---- Ball and fixed joints ----

namespace {
// Finds the greatest distance between the two anchor points of any joint, which is zero when all
// hold perfectly. Each local frame is carried into the world by its body's placement; without a
// second body qvD is already a world placement.
FLOAT LargestAnchorGap(const std::vector<CJoint*>& apjo) {
  FLOAT fGap = 0.0f;
  for (CJoint* pjo : apjo) {
    QuatVect qvS, qvD;
    pjo->GetPlacement(qvS, qvD);
    const Vector3f a = (pjo->jo_pboSrc->GetAbsPlacement() * qvS).v;
    const Vector3f b = pjo->jo_pboDst != nullptr ? (pjo->jo_pboDst->GetAbsPlacement() * qvD).v : qvD.v;
    fGap = std::max(fGap, Length(a - b));
  }
  return fGap;
}
}  // namespace

using PhyBallJoint = CPhySimTest;

TEST_F(PhyBallJoint, AChainHangingFromTheWorldHoldsItsLinks) {
  std::vector<CBody*> apbo;
  std::vector<CJoint*> apjo;
  // The chain starts out level at height 10 with its anchors 1 apart, so gravity swings it down
  // from its world end over 3 seconds and loads the joints heavily.
  for (INDEX i = 0; i < 10; i++) apbo.push_back(Place(Body(), {FLOAT(i) + 0.5f, 10, 0}));
  apjo.push_back(FrameJoint<CBallJoint>(apbo[0], nullptr, {0, 10, 0}));
  for (INDEX i = 1; i < 10; i++) apjo.push_back(FrameJoint<CBallJoint>(apbo[i - 1], apbo[i], {FLOAT(i), 10, 0}));
  for (INDEX s = 0; s < 300; s++) {
    Advance(0.01f);
    m_ppd->Step();
  }
  EXPECT_LT(LargestAnchorGap(apjo), 0.1f);
  EXPECT_LT(apbo[9]->GetAbsPlacement().v.y, 5.0f);  // it swung down
}

TEST_F(PhyBallJoint, SolutionsAreStoredAndRestoredInOrder) {
  CBallJoint bj;
  bj.jo_uwActiveEquation = 0x7;
  CVector v(3);
  v[0] = 1;
  v[1] = 2;
  v[2] = 3;
  bj.StoreJointSolutions(v, 0);
  // Storing clears the mask of active equations, which is why it is set to 0x7 again before the
  // restore.
  EXPECT_EQ(bj.jo_uwActiveEquation, 0);
  EXPECT_EQ(bj.jo_afSolution[2], 3.0f);
  CVector w(4);
  bj.jo_uwActiveEquation = 0x7;
  // The offset 1 moves the three solutions to w[1] through w[3].
  bj.RestoreJointSolutions(w, 1);
  EXPECT_EQ(w[1], 1.0f);
  EXPECT_EQ(w[3], 3.0f);
}

using PhyFixedJoint = CPhySimTest;

TEST_F(PhyFixedJoint, CoincidingFramesAskForNothingAndAWeldHolds) {
  CBody* pbo1 = Place(Body(), {0, 0, 0});
  CBody* pbo2 = Place(Body(), {1, 0, 0});
  CFixedJoint* pjo = FrameJoint<CFixedJoint>(pbo1, pbo2, {0.5f, 0, 0});
  CClusterData cd;
  cd.SetSize(6, 2);
  mthSetQuatVectToMatrixRow(cd.cl_mPlacements, 0, pbo1->GetAbsPlacement());
  mthSetQuatVectToMatrixRow(cd.cl_mPlacements, 1, pbo2->GetAbsPlacement());
  pbo1->bo_iClusterIndex = 0;
  pbo2->bo_iClusterIndex = 1;
  cd.cl_fStepTime = 0.01f;
  EXPECT_EQ(pjo->GetJik(cd), 6);
  for (INDEX r = 0; r < 6; r++) EXPECT_EQ(cd.cl_vRhs[r], 0.0f) << r;
  // The hand-set indices must be gone before the domain steps these bodies.
  pbo1->bo_iClusterIndex = pbo2->bo_iClusterIndex = -1;
  // Welded to the world, the pair hangs still.
  FrameJoint<CFixedJoint>(pbo1, nullptr, {0, 0, 0});
  // One second of steps: with gravity at 30 a pair that was not held would fall about 15, far
  // outside the tolerance of 0.05.
  for (INDEX s = 0; s < 100; s++) {
    Advance(0.01f);
    m_ppd->Step();
  }
  EXPECT_NEAR(pbo2->GetAbsPlacement().v.x, 1.0f, 0.05f);
  EXPECT_NEAR(pbo2->GetAbsPlacement().v.y, 0.0f, 0.05f);
}

TEST_F(PhyFixedJoint, AFlippedErrorQuaternionGivesTheSameRows) {
  CBody* pbo = Body();
  CClusterData cd;
  OneBodyData(cd, pbo, 3);
  QuatVect qv = QuatVect::Identity();
  qv.q = Normalize(Quaternion4f{0.1f, 0, 0, 1});
  mthSetQuatVectToMatrixRow(cd.cl_mPlacements, 0, qv);
  QuatVect qvD = QuatVect::Identity();
  phyWriteOrientationBlock(cd, 0, pbo, nullptr, QuatVect::Identity(), qvD);
  const FLOAT f = cd.cl_vRhs[0];
  // A quaternion and its negative describe the same rotation, so this is the identity again.
  // Without a check of the sign, the error would be taken the long way round.
  qvD.q = Quaternion4f{0, 0, 0, -1};
  cd.ResetRows();
  phyWriteOrientationBlock(cd, 0, pbo, nullptr, QuatVect::Identity(), qvD);
  EXPECT_FLOAT_EQ(cd.cl_vRhs[0], f);
  // Guards against a hollow pass in which both results are zero.
  EXPECT_NE(f, 0.0f);
  pbo->bo_iClusterIndex = -1;
}

}  // namespace phytest

namespace {

using namespace DrovaneEngine;

// The row orders by last change against a plain stable sort, for few rows and for many (where
// another algorithm takes over), with ties and zeros.
TEST(PhySolverRowOrder, RowsSortByChangeWithTiesInWrittenOrder) {
  // The sizes include 127 and 128 to test directly on both sides of a likely boundary, besides a
  // single row and very many.
  for (INDEX ct : {1, 7, 60, 127, 128, 300, 2000}) {
    SCOPED_TRACE(ct);
    std::vector<FLOAT> afDelta(ct);
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    ULONG ul = 12345;
    for (INDEX r = 0; r < ct; r++) {
      ul = ul * 1103515245u + 12345u;
      // Few distinct values among many rows, so ties abound; some zeros and some large.
      afDelta[r] = (ul >> 16) % 5 == 0 ? 0.0f : FLOAT((ul >> 16) % 37) * 0.125f + ((ul >> 8) % 3 == 0 ? 1e6f : 0.0f);
    }
    for (BOOL bDescending : {TRUE, FALSE}) {
      std::vector<INDEX> aiExpected(ct);
      for (INDEX r = 0; r < ct; r++) aiExpected[r] = r;
      // Stability keeps equal changes in index order in both directions. Reversing an ascending
      // result would not do, as it would reverse the ties as well.
      std::stable_sort(aiExpected.begin(), aiExpected.end(), [&](INDEX a, INDEX b) {
        return bDescending ? afDelta[a] > afDelta[b] : afDelta[a] < afDelta[b];
      });
      // Filled with -1, which is no valid row, so an entry left unwritten makes the comparison
      // fail.
      std::vector<INDEX> aiOrder(ct, -1);
      phyOrderRowsByChange(afDelta.data(), ct, bDescending, aiOrder.data());
      EXPECT_EQ(aiOrder, aiExpected);
    }
  }
}

}  // namespace
