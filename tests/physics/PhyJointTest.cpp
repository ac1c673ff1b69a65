// The joint base: the bodies' joint lists, initialization at a placement, unlinking, the
// checked row count and the warm-start bookkeeping.
#include <cmath>

#include "PhysicsTestSupport.h"
#include "world/entities/RayQueries.h"

namespace phytest {
namespace {

using PhyJointTest = CPhysicsTest;

// The joints of the body's list, head first.
std::vector<CJoint*> ListOf(CBody* pbo) {
  std::vector<CJoint*> apjo;
  for (CJoint* pjo = pbo->GetFirstJoint(); pjo != nullptr && apjo.size() < 100; pjo = pjo->GetNextInBody(pbo)) {
    apjo.push_back(pjo);
  }
  return apjo;
}

TEST_F(PhyJointTest, ConstructedJointIsUnlinkedWithNoBreakForce) {
  CTstJoint jo;
  EXPECT_EQ(jo.jo_ulFlags, 0u);
  EXPECT_EQ(jo.GetBreakForce(), -1.0f);
  EXPECT_EQ(jo.jo_pboSrc, nullptr);
  EXPECT_EQ(jo.GetNextInBody(nullptr), nullptr);
  EXPECT_EQ(jo.GetPrevInBody(nullptr), nullptr);
  // Unlink with no bodies leaves the enabled flag as it is.
  jo.SetEnabled(TRUE);
  jo.Unlink();
  EXPECT_TRUE(jo.IsEnabled());
  jo.SetBreakForce(25.0f);
  EXPECT_EQ(jo.GetBreakForce(), 25.0f);
}

TEST_F(PhyJointTest, ListsPushAtTheHeadAndUnlinkFromHeadAndMiddle) {
  CDynamicBody* pboA = Body();
  CDynamicBody* pboB = Body();
  CDynamicBody* pboC = Body();
  CTstJoint* pj1 = Joint(pboA, pboB);
  CTstJoint* pj2 = Joint(pboC, pboA);  // A is the destination here
  CTstJoint* pj3 = Joint(pboA, nullptr);
  EXPECT_EQ(ListOf(pboA), (std::vector<CJoint*>{pj3, pj2, pj1}));
  EXPECT_EQ(ListOf(pboB), (std::vector<CJoint*>{pj1}));
  EXPECT_EQ(pj1->GetPrevInBody(pboA), pj2);
  EXPECT_EQ(pj3->GetPrevInBody(pboA), nullptr);
  EXPECT_EQ(pj1->GetPrevInBody(pboC), nullptr);  // not in C's list
  EXPECT_EQ(pj1->GetNextInBody(pboC), nullptr);

  // The middle one: its predecessor takes its successor.
  SleepAll();
  pj2->Unlink();
  EXPECT_EQ(ListOf(pboA), (std::vector<CJoint*>{pj3, pj1}));
  EXPECT_EQ(pboC->GetFirstJoint(), nullptr);
  EXPECT_EQ(pj2->jo_pboSrc, nullptr);
  EXPECT_EQ(pj2->jo_pjoNextInDst, nullptr);
  EXPECT_FALSE(pj2->IsEnabled());
  EXPECT_TRUE(pboA->IsActive());  // an unlink wakes both bodies
  EXPECT_TRUE(pboC->IsActive());
  // The head: the body's list starts at the next one.
  pj3->Unlink();
  EXPECT_EQ(ListOf(pboA), (std::vector<CJoint*>{pj1}));
  // Re-initializing relinks (and unlinks first).
  pj1->Initialize(nullptr, pboB, pboC, QuatVect::Identity());
  EXPECT_EQ(pboA->GetFirstJoint(), nullptr);
  EXPECT_EQ(ListOf(pboB), (std::vector<CJoint*>{pj1}));
  EXPECT_EQ(ListOf(pboC), (std::vector<CJoint*>{pj1}));
  // UnlinkInternal wakes nothing.
  SleepAll();
  pj1->UnlinkInternal();
  EXPECT_FALSE(pboB->IsActive());
  EXPECT_EQ(pboB->GetFirstJoint(), nullptr);
}

TEST_F(PhyJointTest, OneBodyAtBothEndsIsListedThroughTheSourceLink) {
  CDynamicBody* pbo = Body();
  CTstJoint* pjOther = Joint(pbo, nullptr);
  CTstJoint* pjSelf = Joint(pbo, pbo);
  EXPECT_EQ(ListOf(pbo), (std::vector<CJoint*>{pjSelf, pjOther}));
  EXPECT_EQ(pjSelf->GetNextInBody(pbo), pjOther);
  pjSelf->Unlink();
  EXPECT_EQ(ListOf(pbo), (std::vector<CJoint*>{pjOther}));
  pjSelf->Initialize(nullptr, pbo, pbo, QuatVect::Identity());
  pjOther->Unlink();
  EXPECT_EQ(ListOf(pbo), (std::vector<CJoint*>{pjSelf}));
  pjSelf->Unlink();
  EXPECT_EQ(pbo->GetFirstJoint(), nullptr);
}

TEST_F(PhyJointTest, InitializeGivesTheFrameInEachBodysSpace) {
  CDynamicBody* pboA = Body();
  CDynamicBody* pboB = Body();
  const FLOAT fHalf = 0.70710677f;  // a quarter turn about y
  pboA->SetAbsPlacement(QuatVect{Quaternion4f{0.0f, fHalf, 0.0f, fHalf}, Vector3f{1.0f, 0.0f, 0.0f}});
  pboB->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{0.0f, 2.0f, 0.0f}});
  const QuatVect qvJoint{Quaternion4f::Identity(), Vector3f{1.0f, 0.0f, 3.0f}};
  CTstJoint* pjo = new CTstJoint;
  m_apjo.push_back(pjo);
  pjo->Initialize(nullptr, pboA, pboB, qvJoint);
  EXPECT_TRUE(pjo->IsEnabled());
  // In A: 3 along world z is 3 along A's -x after a quarter turn about y.
  EXPECT_NEAR(pjo->pj_qvInSrc.v.x, -3.0f, 1e-5f);
  EXPECT_NEAR(pjo->pj_qvInSrc.v.z, 0.0f, 1e-5f);
  EXPECT_NEAR(pjo->pj_qvInDst.v.y, -2.0f, 1e-5f);
  EXPECT_NEAR(pjo->pj_qvInDst.v.z, 3.0f, 1e-5f);
  // Without a destination the frame is relative to the world: the placement itself.
  pjo->Initialize(nullptr, pboA, nullptr, qvJoint);
  EXPECT_EQ(pjo->pj_qvInDst.v.x, 1.0f);
  EXPECT_EQ(pjo->pj_qvInDst.v.z, 3.0f);
  EXPECT_EQ(pjo->pj_qvInDst.q.w, 1.0f);
}

TEST_F(PhyJointTest, RowCountsAreCheckedAgainstTheJointsPromise) {
  CClusterData cd;
  cd.SetSize(8, 1);
  CTstJoint jo;
  jo.pj_ctRows = 2;
  EXPECT_EQ(jo.GetJikChecked(cd), 0);  // no source body: no rows
  EXPECT_EQ(cd.cl_vRhs[0], 0.0f);
  CDynamicBody* pbo = Body();
  jo.Initialize(nullptr, pbo, nullptr, QuatVect::Identity());
  EXPECT_EQ(jo.GetJikChecked(cd), 2);
  EXPECT_EQ(corGetGuardBreachCount(), 0);
  jo.pj_ctRows = 5;  // more than the 3 it promised
  EXPECT_EQ(jo.GetJikChecked(cd), 3);
  EXPECT_EQ(corGetGuardBreachCount(), 1);
  jo.Unlink();
}

TEST_F(PhyJointTest, TemplateDefaultsPickASmallSphere) {
  struct CTstJointTemplate : CJointTemplate {
    CDataType* mdGetDataType() const override { return nullptr; }
    CJoint* CreateJoint() override { return nullptr; }
  } jt;
  EXPECT_EQ(jt.jt_qvRelPlacement.q.w, 1.0f);
  const Box3f box = jt.GetJointBoundingBox();
  EXPECT_EQ(box.x0, -0.01f);
  EXPECT_EQ(box.z1, 0.01f);
  ray_fMinDistance = 0.0f;
  ray_fRayRadius = 0.0f;
  ray_fHitDistance = 100.0f;
  const QuatVect qv{Quaternion4f::Identity(), Vector3f{2.0f, 0.0f, 0.0f}};
  EXPECT_TRUE(jt.JointCheckRay(qv, Ray3f{Vector3f{2.0f, 3.0f, 0.0f}, Vector3f{0.0f, -1.0f, 0.0f}}));
  EXPECT_NEAR(ray_fHitDistance, 3.0f - 0.0125f, 1e-5f);
  EXPECT_FALSE(jt.JointCheckRay(qv, Ray3f{Vector3f{2.1f, 3.0f, 0.0f}, Vector3f{0.0f, -1.0f, 0.0f}}));
}

TEST(PhyJointWarmStartTest, KeptBitsMapSolutionsToTheRowsWritten) {
  FLOAT afSolution[6] = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f};
  UWORD uwActive = UWORD((1u << 0) | (1u << 2) | (1u << 5));
  CVector v(12);
  v.Zero();
  const SLONG iFirst = 4;
  CJoint::RestoreSolutions(afSolution, 6, uwActive, v, iFirst);
  EXPECT_EQ(v[4], 10.0f);
  EXPECT_EQ(v[5], 12.0f);
  EXPECT_EQ(v[6], 15.0f);
  EXPECT_EQ(v[7], 0.0f);
  EXPECT_EQ(v[3], 0.0f);
  // The solver's new forces go back to the same rows; clear bits keep 0; the bits clear.
  v[4] = 1.0f;
  v[5] = 2.0f;
  v[6] = 3.0f;
  CJoint::StoreSolutions(afSolution, 6, uwActive, v, iFirst);
  const FLOAT afExpected[6] = {1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 3.0f};
  for (INDEX k = 0; k < 6; k++) EXPECT_EQ(afSolution[k], afExpected[k]) << k;
  EXPECT_EQ(uwActive, 0);
}

}  // namespace
}  // namespace phytest
