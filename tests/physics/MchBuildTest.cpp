// Building mechanisms: which objects each part gets and where, the mass spread over the parts,
// the mesh mechanism, rebuilding and deleting parts, builds that fail half way, and copies.
#include <gtest/gtest.h>

#include "MchTestSupport.h"

namespace mchtest {
namespace {

// Checks how a template of parts turns into live bodies, hulls and joints in a world, and how
// these are replaced, deleted and copied. A typical test fills a template, builds a mechanism from
// it on a renderable, and reads the results back through GetPart, where index 0 is the root and
// children follow. The fixture supplies the world, the model and the helpers, so body and hull
// counts refer to that one world. The mass property test works without a built mechanism and feeds
// a bare part template to the calculation. The failure tests compare the world before and after,
// to show that nothing stays behind.
class MchBuild : public CMchTest {};

// A joint template whose joints cannot be made.
class CTstFailingJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS_TYPE(CTstFailingJointTemplate)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // The null result is the whole point: it makes a build fail at a part that otherwise has all it
  // needs.
  CJoint* CreateJoint() override { return nullptr; }
};

// Has to run before a template of this class is used. The data type is static and outlives a
// single test, so the check on entry makes a repeated call harmless.
void DeclareFailingJoint() {
  if (mdIsDeclared(CTstFailingJointTemplate::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CTstFailingJointTemplate, "CTstFailingJointTemplate", 1, "CJointTemplate", 0);
  MD_END_CLASS();
}

// Uses one child with everything a part can own here, so that each link (part to body, joint to
// both bodies, hull to mechanism) is checked once.
TEST_F(MchBuild, EachPartGetsItsBodyHullsAndJointPlacedByTheTemplateAndItsBone) {
  CMechanismTemplate& mt = NewTemplate("Arm");
  GiveBody(mt.mt_mptRoot);
  AddShape(mt.mt_mptRoot, BoxShape({1, 1, 1}));
  CMechanismPartTemplate& ptArm = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
  GiveBody(ptArm);
  // The placement is relative to the arm, not to the root or the world, which is why the same -0.5
  // comes back from GetPosInSrc below.
  GiveJoint(ptArm, At({-0.5f, 0, 0}));
  AddShape(ptArm, BoxShape({1, 1, 1}));
  // The renderable is moved off the origin so that a part placed without regard to it would show
  // up.
  CModelRenderable* pmr = Renderable(At({0, 5, 0}));
  CMechanism* pmch = Build("Arm", pmr);
  ASSERT_EQ(pmch->GetPartsCount(), 2);
  EXPECT_EQ(pmch->GetName(), Id("Arm"));
  EXPECT_EQ(BodiesInWorld(), 2);
  CMechanismPart& mpRoot = *pmch->GetPart(0);
  CMechanismPart& mpArm = *pmch->GetPart(1);
  EXPECT_EQ(mpArm.mp_iParent, 0);
  ASSERT_NE(mpArm.mp_pboBody, nullptr);
  // The renderable's (0, 5, 0) plus the arm's offset (1, 0, 0) gives (1, 5, 0).
  EXPECT_TRUE(Near(mpArm.mp_pboBody->as_qvAbsPlacement.v, {1, 5, 0}));
  // The joint ties the arm (source) to the root (destination) at its placement.
  ASSERT_NE(mpArm.mp_pjoJoint, nullptr);
  EXPECT_EQ(mpArm.mp_pjoJoint->GetSrcBody(), mpArm.mp_pboBody);
  EXPECT_EQ(mpArm.mp_pjoJoint->GetDstBody(), mpRoot.mp_pboBody);
  EXPECT_TRUE(Near(mpArm.mp_pjoJoint->GetPosInSrc().v, {-0.5f, 0, 0}));
  // The hull rides on the part's body, marked with the mechanism and its part.
  CHull* phu = dynamic_cast<CHull*>(mpArm.mp_pboBody->as_pasFirstChild);
  ASSERT_NE(phu, nullptr);
  EXPECT_EQ(phu->hu_pboBody, mpArm.mp_pboBody);
  EXPECT_EQ(phu->GetMechanism(), pmch);
  // The renderable now follows the root body; a motion handler shows the parts.
  EXPECT_EQ(pmr->as_pasParent, mpRoot.mp_pboBody);
  EXPECT_NE(pmch->mch_pmmhMotionHandler, nullptr);
  EXPECT_EQ(pmch->GetBody(Id("Arm")), mpArm.mp_pboBody);
  EXPECT_EQ(pmch->GetJoint(Id("Arm")), mpArm.mp_pjoJoint);
  EXPECT_EQ(pmch->GetRootBody(), mpRoot.mp_pboBody);
  EXPECT_EQ(pmch->GetBody(Id("None")), nullptr);
  // The breach counter is cumulative, so it is compared with its value from before the two bad
  // calls. Indices -1 and 2 lie just outside the two parts; each must return null and add exactly
  // one breach.
  const INDEX ctBreaches = corGetGuardBreachCount();
  EXPECT_EQ(pmch->GetPart(-1), nullptr);
  EXPECT_EQ(pmch->GetPart(2), nullptr);
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 2);
}

TEST_F(MchBuild, AMissingTemplateIsReportedAndBuildsNothing) {
  NewTemplate("Arm");
  CModelRenderable* pmr = Renderable();
  CMechanism* pmch = NewMechanism();
  const std::vector<std::string> astr = phytest::CaptureLines([&] { pmch->CreateMechanism(Id("Boat"), pmr); });
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_NE(astr[0].find("Mechanism 'Boat' not found in model"), std::string::npos) << astr[0];
  EXPECT_EQ(pmch->GetPartsCount(), 0);
  // A known template without a renderable is the other way to get nothing: the call must return
  // with no parts instead of using the null pointer.
  pmch->CreateMechanism(Id("Arm"), nullptr);
  EXPECT_EQ(pmch->GetPartsCount(), 0);
}

// Covers both directions of the search for a body: the root finds one above the mechanism, in the
// renderable's parent, and the hand finds one inside it, on the arm.
TEST_F(MchBuild, BodilessPartsRideOnTheNearestBodyAndCarryTheirMassToIt) {
  // Root without a body under a renderable whose parent is a body: the root's hull rides on
  // that body, and the child's joint links the child to it.
  CMechanismTemplate& mt = NewTemplate("Rider");
  AddShape(mt.mt_mptRoot, BoxShape({1, 1, 1}));
  CMechanismPartTemplate& ptChild = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
  GiveBody(ptChild);
  GiveJoint(ptChild);
  AddShape(ptChild, BoxShape({1, 1, 1}));
  CMechanismPartTemplate& ptHand = AddChild(ptChild, "Hand", At({1, 0, 0}));
  AddShape(ptHand, BoxShape({1, 1, 1}));
  CDynamicBody* pboCarrier = Body();
  // Taken before the build, because the build adds the root's share to the carrier's own mass.
  const FLOAT fCarrierMass = pboCarrier->bo_fMass;
  CModelRenderable* pmr = Renderable(QuatVect::Identity(), {1, 1, 1}, pboCarrier);
  CMechanism* pmch = Build("Rider", pmr);
  ASSERT_EQ(pmch->GetPartsCount(), 3);
  CMechanismPart& mpRoot = *pmch->GetPart(0);
  CMechanismPart& mpArm = *pmch->GetPart(1);
  CMechanismPart& mpHand = *pmch->GetPart(2);
  ASSERT_NE(mpRoot.mp_phuHull, nullptr);
  EXPECT_EQ(mpRoot.mp_phuHull->hu_pboBody, pboCarrier);
  EXPECT_EQ(mpRoot.mp_phuHull->as_pasParent, pboCarrier);
  EXPECT_EQ(mpArm.mp_pjoJoint->GetDstBody(), pboCarrier);
  // The hand's hull rides on the arm's body and is parented to it.
  ASSERT_NE(mpHand.mp_phuHull, nullptr);
  EXPECT_EQ(mpHand.mp_phuHull->hu_pboBody, mpArm.mp_pboBody);
  EXPECT_EQ(mpHand.mp_phuHull->as_pasParent, mpArm.mp_pboBody);
  // Three equal boxes share the mass: the carrier and the arm got the bodiless parts' shares.
  const FLOAT fThird = pmch->GetMass() / 3.0f;
  // The root has no body, so its third goes on top of what the carrier weighed already.
  EXPECT_NEAR(pboCarrier->bo_fMass, fCarrierMass + fThird, 1e-3f);
  // The arm holds its own third and that of the bodiless hand.
  EXPECT_NEAR(mpArm.mp_pboBody->bo_fMass, 2.0f * fThird, 1e-3f);
  // Without any body the root's mass is dropped and its hull has no body.
  pmr->SetParent(nullptr);
  // The same template now goes on a renderable with no parent, so the search for a body above the
  // root ends with none. The arm's joint is still made, with null as its destination.
  CMechanism* pmchFree = Build("Rider", Renderable());
  EXPECT_EQ(pmchFree->GetPart(0)->mp_phuHull->hu_pboBody, nullptr);
  EXPECT_EQ(pmchFree->GetPart(1)->mp_pjoJoint->GetDstBody(), nullptr);
}

TEST_F(MchBuild, APartWithOnlyVirtualShapesGetsADummyHull) {
  CMechanismTemplate& mt = NewTemplate("Ghost");
  GiveBody(mt.mt_mptRoot);
  AddShape(mt.mt_mptRoot, BoxShape({1, 1, 1}));
  CMechanismPartTemplate& pt = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
  // The last argument marks the shape as virtual. It is the arm's only shape, so the part has
  // nothing solid to make an ordinary hull from.
  AddShape(pt, BoxShape({1, 1, 1}, QuatVect::Identity(), TRUE));
  CMechanism* pmch = Build("Ghost", Renderable());
  ASSERT_EQ(pmch->GetPartsCount(), 2);
  CHull* phu = pmch->GetPart(1)->mp_phuHull;
  ASSERT_NE(dynamic_cast<CDummyHull*>(phu), nullptr);
  EXPECT_EQ(phu->GetMechanism(), pmch);
  EXPECT_EQ(phu->as_pasParent, nullptr);
  EXPECT_EQ(phu->hu_pboBody, nullptr);
  // With no parent and no body to follow, the dummy hull still has to stand at the part's own
  // offset from the renderable.
  EXPECT_TRUE(Near(phu->as_qvAbsPlacement.v, {1, 0, 0}));
  // The virtual shape still weighs: the root's body carries half the mass.
  EXPECT_NEAR(pmch->GetRootBody()->bo_fMass, 100.0f, 1e-3f);
}

TEST_F(MchBuild, AOnePartMechanismOnANonBoneGetsNoHandlerButCarriesTheRenderable) {
  // The second name is the bone the part is tied to; this one is not in the model, so there is no
  // bone for a handler to move.
  CMechanismTemplate& mt = NewTemplate("Crate", "NotABone");
  GiveBody(mt.mt_mptRoot);
  AddShape(mt.mt_mptRoot, BoxShape({1, 1, 1}));
  CModelRenderable* pmr = Renderable();
  CMechanism* pmch = Build("Crate", pmr);
  EXPECT_EQ(pmch->mch_pmmhMotionHandler, nullptr);
  EXPECT_EQ(pmr->as_pasParent, pmch->GetRootBody());
  // On a bone it gets one.
  NewTemplate("Bone", "Root").mt_mptRoot.mpt_pbtBody = new CDynamicBodyTemplate;
  CMechanism* pmchBone = Build("Bone", Renderable());
  EXPECT_NE(pmchBone->mch_pmmhMotionHandler, nullptr);
}

TEST_F(MchBuild, BuildingTwiceLeavesOneSetOfObjectsAndDeletePartsKeepsTheRenderable) {
  CMechanismTemplate& mt = NewTemplate("Arm");
  GiveBody(mt.mt_mptRoot);
  AddShape(mt.mt_mptRoot, BoxShape({1, 1, 1}));
  CMechanismPartTemplate& pt = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
  GiveBody(pt);
  GiveJoint(pt);
  AddShape(pt, BoxShape({1, 1, 1}));
  CModelRenderable* pmr = Renderable();
  CMechanism* pmch = Build("Arm", pmr);
  // Counted after the first build, so the second one must remove as many hulls as it adds.
  const INDEX ctHulls = m_pwo->wo_pcdCollision->cd_chuHulls.Count();
  // The renderable is by now a child of the first root body, so the rebuild must let go of it
  // before that body is deleted.
  pmch->CreateMechanism(Id("Arm"), pmr);
  EXPECT_EQ(pmch->GetPartsCount(), 2);
  EXPECT_EQ(BodiesInWorld(), 2);
  EXPECT_EQ(m_pwo->wo_pcdCollision->cd_chuHulls.Count(), ctHulls);
  // DeleteParts called on its own: the renderable survives, unparented.
  pmch->DeleteParts();
  EXPECT_EQ(BodiesInWorld(), 0);
  EXPECT_EQ(pmr->as_pasParent, nullptr);
  EXPECT_EQ(pmr->GetModel(), m_pmc.Get());
  // The part records outlive their objects: GetPart(0) still returns a part here, but its body
  // pointer has been cleared.
  EXPECT_EQ(pmch->GetPart(0)->mp_pboBody, nullptr);
}

TEST_F(MchBuild, AJointThatCannotBeMadeEndsTheBuildWithNothingHalfMade) {
  DeclareFailingJoint();
  CMechanismTemplate& mt = NewTemplate("Broken");
  GiveBody(mt.mt_mptRoot);
  AddShape(mt.mt_mptRoot, BoxShape({1, 1, 1}));
  CMechanismPartTemplate& pt = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
  GiveBody(pt);
  GiveJoint<CTstFailingJointTemplate>(pt);
  AddShape(pt, BoxShape({1, 1, 1}));
  CModelRenderable* pmr = Renderable();
  // Counted before the build, as the baseline that the failed build has to return to.
  const INDEX ctHulls = m_pwo->wo_pcdCollision->cd_chuHulls.Count();
  CMechanism* pmch = NewMechanism();
  const std::vector<std::string> astr = phytest::CaptureLines([&] { pmch->CreateMechanism(Id("Broken"), pmr); });
  EXPECT_EQ(astr.size(), 1u);
  // Unlike after DeleteParts, a failed build leaves no part records either, so callers can tell
  // from a count of zero that it did not succeed.
  EXPECT_EQ(pmch->GetPartsCount(), 0);
  EXPECT_EQ(BodiesInWorld(), 0);
  EXPECT_EQ(m_pwo->wo_pcdCollision->cd_chuHulls.Count(), ctHulls);
  EXPECT_EQ(pmr->as_pasParent, nullptr);
  EXPECT_EQ(pmch->mch_pmmhMotionHandler, nullptr);
}

TEST_F(MchBuild, TheMeshMechanismIsOnePartWithTheModelsCollisionMesh) {
  // Neither a template nor a part is set up here; the collision mesh of the renderable's model is
  // the only source.
  CModelRenderable* pmr = Renderable(At({0, 2, 0}), {2, 2, 2});
  CMechanism* pmch = NewMechanism();
  pmch->CreateMeshMechanism(pmr);
  ASSERT_EQ(pmch->GetPartsCount(), 1);
  CModelHull* phu = dynamic_cast<CModelHull*>(pmch->GetPart(0)->mp_phuHull);
  ASSERT_NE(phu, nullptr);
  EXPECT_EQ(phu->hu_iPartIndex, 0);
  EXPECT_EQ(phu->GetMechanism(), pmch);
  // With no body in the mechanism, the hull takes the place of the root body as the renderable's
  // parent.
  EXPECT_EQ(pmr->as_pasParent, phu);
  EXPECT_EQ(pmch->mch_pmmhMotionHandler, nullptr);
  EXPECT_EQ(BodiesInWorld(), 0);
}

struct MassCase {
  const char* mc_strName;
  Vector3f mc_vStretch;
  FLOAT mc_fTotal;  // mch_fMass
};

TEST_F(MchBuild, TheMassScalesWithTheStretchAndSpreadsByShapeSizeAndRelativeMass) {
  CMechanismTemplate& mt = NewTemplate("Two");
  GiveBody(mt.mt_mptRoot);
  AddShape(mt.mt_mptRoot, BoxShape({1, 1, 1}));
  CMechanismPartTemplate& pt = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
  GiveBody(pt);
  // The two boxes are equal, so only this factor separates the masses: of a total of 100 the root
  // gets 25 and the arm 75.
  pt.mpt_fRelativeMass = 3.0f;
  AddShape(pt, BoxShape({1, 1, 1}));
  // Doubling all three axes doubles the mass, 100 to 200, and does not multiply it by eight as the
  // volume would. The mirrored case shows that a negative axis must not lower the mass or turn it
  // negative.
  const MassCase amc[] = {
      {"unstretched", {1, 1, 1}, 100.0f},
      {"doubled", {2, 2, 2}, 200.0f},
      {"mirrored", {-1, 1, 1}, 100.0f},
  };
  for (const MassCase& mc : amc) {
    SCOPED_TRACE(mc.mc_strName);
    CMechanism* pmch = Build("Two", Renderable(QuatVect::Identity(), mc.mc_vStretch));
    ASSERT_EQ(pmch->GetPartsCount(), 2);
    EXPECT_NEAR(pmch->GetMass(), mc.mc_fTotal, 1e-3f);
    const FLOAT fRoot = pmch->GetPart(0)->mp_pboBody->bo_fMass;
    const FLOAT fArm = pmch->GetPart(1)->mp_pboBody->bo_fMass;
    EXPECT_GT(fRoot, 0.0f);
    EXPECT_NEAR(fArm / fRoot, 3.0f, 1e-4f);
    EXPECT_NEAR(fRoot + fArm, pmch->GetMass(), 1e-3f);
    EXPECT_GT(pmch->GetPart(0)->mp_pboBody->bo_vI.x, 0.0f);
  }
}

TEST_F(MchBuild, TheCentreOfMassFollowsTheShapesOrTheBalancedOffset) {
  CMechanismPartTemplate pt;
  AddShape(pt, BoxShape({1, 1, 1}, At({2, 0, 0})));
  AddShape(pt, BoxShape({1, 1, 1}, At({0, 0, 0}), TRUE));  // virtual: it still weighs
  pt.mpt_vMassCenterOffset = Vector3f{0, 1, 0};
  CMechanismPartMassProperties mpmp;
  mpmp.Initialize(&pt);
  mpmp.CalculateProperties({1, 2, 1}, 1.0f, 1.0f);
  // The equal boxes at x = 2 and x = 0 balance at x = 1. The template's offset of 1 along y is
  // stretched by 2, which gives y = 2.
  EXPECT_TRUE(Near(mpmp.mpmp_qvOffset.v, {1, 2, 0}));
  EXPECT_NEAR(mpmp.mpmp_afShapeMass[0], mpmp.mpmp_afShapeMass[1], 1e-6f);
  // With this flag the shapes no longer shift the centre, so x falls from 1 to 0, while the
  // stretched offset of 2 along y remains.
  pt.mpt_bCenterOfMassInPartPosition = TRUE;
  CMechanismPartMassProperties mpmpBalanced;
  mpmpBalanced.Initialize(&pt);
  mpmpBalanced.CalculateProperties({1, 2, 1}, 1.0f, 1.0f);
  EXPECT_EQ(mpmpBalanced.mpmp_qvOffset.v.x, 0.0f);
  EXPECT_EQ(mpmpBalanced.mpmp_qvOffset.v.y, 2.0f);
  // A part without shapes: its relative mass and the fallback inertia.
  CMechanismPartTemplate ptEmpty;
  ptEmpty.mpt_fRelativeMass = 2.0f;
  CMechanismPartMassProperties mpmpEmpty;
  mpmpEmpty.Initialize(&ptEmpty);
  mpmpEmpty.CalculateProperties({1, 1, 1}, 1.0f, 1.0f);
  EXPECT_EQ(mpmpEmpty.mpmp_fMass, 2.0f);
  EXPECT_TRUE(Near(mpmpEmpty.mpmp_vInertia, {1, 1, 1}));
}

TEST_F(MchBuild, TheShapeBasedInertiaIsUsedWhenTheTemplateDoesNotForceSpheres) {
  CMechanismTemplate& mt = NewTemplate("Rod");
  GiveBody(mt.mt_mptRoot);
  AddShape(mt.mt_mptRoot, BoxShape({4, 1, 1}));
  mt.mt_bForceSphereInertia = FALSE;
  CMechanism* pmch = Build("Rod", Renderable());
  // By the box rule, the moment about an axis grows with the squares of the two other edges: 1 + 1
  // = 2 about x against 16 + 1 = 17 about y and z.
  const Vector3f vI = pmch->GetRootBody()->bo_vI;
  // A long box along x turns easily about x, hardly about y and z.
  EXPECT_LT(vI.x, vI.y);
  EXPECT_NEAR(vI.y, vI.z, 1e-3f);
  // The same template is changed between builds; each build reads the flag anew, and the mechanism
  // built earlier is not looked at again.
  mt.mt_bForceSphereInertia = TRUE;
  CMechanism* pmchSphere = Build("Rod", Renderable());
  const Vector3f vS = pmchSphere->GetRootBody()->bo_vI;
  EXPECT_EQ(vS.x, vS.y);
  // The template still asks for spheres at this point, so a shape-based result can only come from
  // this global switch. It is put back right after the build, since it would otherwise carry over
  // into later tests.
  phy_bDisableSphereInertiaForcing = TRUE;
  CMechanism* pmchForced = Build("Rod", Renderable());
  phy_bDisableSphereInertiaForcing = FALSE;
  EXPECT_LT(pmchForced->GetRootBody()->bo_vI.x, pmchForced->GetRootBody()->bo_vI.y);
}

TEST_F(MchBuild, AMetaDataCopyOwnsItsOwnBodiesJointsHullsAndHandler) {
  CMechanismTemplate& mt = NewTemplate("Arm");
  GiveBody(mt.mt_mptRoot);
  AddShape(mt.mt_mptRoot, BoxShape({1, 1, 1}));
  CMechanismPartTemplate& pt = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
  GiveBody(pt);
  GiveJoint(pt);
  // Gives the arm a parameters object, so that the copy has one to duplicate instead of sharing
  // the pointer.
  pt.mpt_pmppParameters = new CMechanismPartParametersWheel;
  AddShape(pt, BoxShape({1, 1, 1}));
  CMechanism* pmch = Build("Arm", Renderable());
  CMetaPointer mp = mdCopy(CMetaPointer(CMechanism::md_pdtDataType, pmch));
  ASSERT_NE(mp.mp_pObject, nullptr);
  CMechanism* pmchCopy = static_cast<CMechanism*>(mp.mp_pObject);
  m_apmch.push_back(pmchCopy);
  // The renderable hangs below the root body, so it was copied with the bodies.
  CModelRenderable* pmrCopy = pmchCopy->GetRenderable();
  // The test keeps null and the original renderable off the list; only a renderable that the copy
  // really made is added.
  if (pmrCopy != nullptr && pmrCopy != pmch->GetRenderable()) m_apmr.push_back(pmrCopy);
  ASSERT_EQ(pmchCopy->GetPartsCount(), 2);
  for (INDEX i = 0; i < 2; i++) {
    EXPECT_NE(pmchCopy->GetPart(i)->mp_pboBody, pmch->GetPart(i)->mp_pboBody);
    // Needed beside the inequality above, which a null body in the copy would also satisfy.
    EXPECT_NE(pmchCopy->GetPart(i)->mp_pboBody, nullptr);
  }
  EXPECT_NE(pmchCopy->GetPart(1)->mp_pjoJoint, pmch->GetPart(1)->mp_pjoJoint);
  EXPECT_EQ(pmchCopy->GetPart(1)->mp_pjoJoint->GetSrcBody(), pmchCopy->GetPart(1)->mp_pboBody);
  EXPECT_NE(pmchCopy->GetPart(1)->mp_pmppParameters, pmch->GetPart(1)->mp_pmppParameters);
  EXPECT_NE(pmchCopy->mch_pmmhMotionHandler, pmch->mch_pmmhMotionHandler);
  if (pmchCopy->mch_pmmhMotionHandler != nullptr) {
    // The handler points back to its mechanism, and in the copy that pointer must lead to the
    // copy, not to the original.
    EXPECT_EQ(pmchCopy->mch_pmmhMotionHandler->mmh_pmchMechanism, pmchCopy);
  }
  // The arm is used because the renderable hangs below the root body, where it could be the first
  // child instead of the hull.
  CHull* phuCopy = dynamic_cast<CHull*>(pmchCopy->GetPart(1)->mp_pboBody->as_pasFirstChild);
  ASSERT_NE(phuCopy, nullptr);
  EXPECT_EQ(phuCopy->hu_pboBody, pmchCopy->GetPart(1)->mp_pboBody);
  EXPECT_EQ(phuCopy->GetMechanism(), pmchCopy);
}

}  // namespace
}  // namespace mchtest
