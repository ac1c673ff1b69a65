// Mechanism templates and holders: defaults, look-ups by name, the editor's kit, deep copies,
// refusing to delete a held template, and "*.mch" files in both forms, damaged and hostile ones
// among them.
#include <gtest/gtest.h>

#include <limits>

#include "MchTestSupport.h"
#include "Core/Service.h"

namespace mchtest {
namespace {

// Adds nothing to CMchTest but a suite name of its own.
class MchTemplate : public CMchTest {};

// Records the kit's calls in order.
class CRecordingMechanismKit : public IMechanismEditingKit {
 public:
  std::vector<std::string> rk_astrCalls;
  BOOL rk_bOpen = TRUE;
  CEditMechanismTemplateHolder* CreateEditHolder() override {
    rk_astrCalls.push_back("Create");
    // The edit holder is just the address of a byte, used as a token. The kit never looks behind
    // it, so the cast needs no real object.
    return reinterpret_cast<CEditMechanismTemplateHolder*>(&rk_ubEdit);
  }
  void DeleteEditHolder(CEditMechanismTemplateHolder*) override { rk_astrCalls.push_back("Delete"); }
  void EnableEditMode(CEditMechanismTemplateHolder*) override { rk_astrCalls.push_back("Enable"); }
  void DisableEditMode(CEditMechanismTemplateHolder*) override { rk_astrCalls.push_back("Disable"); }
  // Not recorded, so asking whether the holder is open leaves the expected list of calls
  // unchanged.
  BOOL IsOpenForEdit(CEditMechanismTemplateHolder*) override { return rk_bOpen; }
  UBYTE rk_ubEdit = 0;
};

// A two-part template with a body, a hinge, a box shape with a material-less hull, a virtual
// shape, wheel parameters and an intercollision bit.
CMechanismTemplate& FillTwoParts(CMchTest& t, const char* strName) {
  CMechanismTemplate& mt = t.NewTemplate(strName);
  // Mass and quick sleep differ from a fresh template's 100 and FALSE, so a value lost in a copy
  // or a file cannot pass for a kept one.
  mt.mt_fTotalMass = 40.0f;
  mt.mt_bQuickSleep = TRUE;
  GiveBody(mt.mt_mptRoot);
  AddShape(mt.mt_mptRoot, BoxShape({1, 2, 3}, At({0, 1, 0})));
  // The reference points into the root's array of children. It stays good here because the root
  // gets no further child while it is in use.
  CMechanismPartTemplate& ptArm = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
  GiveBody(ptArm);
  GiveJoint<CHingeJointTemplate>(ptArm, At({-0.5f, 0, 0}))->jt_fHiLimit = 45.0f;
  AddShape(ptArm, BoxShape({1, 1, 1}));
  // The last argument makes this second shape virtual, which the file test looks for at index 1.
  AddShape(ptArm, BoxShape({0.5f, 0.5f, 0.5f}, At({0.25f, 0, 0}), TRUE));
  CMechanismPartParametersWheel* ppw = new CMechanismPartParametersWheel;
  ppw->mppw_bSteering = TRUE;
  // From here the part owns the parameters, and its copies have to make their own.
  ptArm.mpt_pmppParameters = ppw;
  ptArm.mpt_bDisableMotionHandler = TRUE;
  mt.mt_aubIntercollisionTable.Push() = 0x01;
  return mt;
}

TEST_F(MchTemplate, AFreshTemplateHasOneEmptyRootPartMass100AndSphereInertia) {
  // Made outside any holder, so the test itself has to delete it at the end.
  CMechanismTemplate* pmt = mchCreateMechanismTemplate();
  EXPECT_STREQ(strConvertIDToString(pmt->mt_idTemplateName), "Unnamed");
  EXPECT_EQ(pmt->mt_fTotalMass, 100.0f);
  EXPECT_TRUE(pmt->mt_bForceSphereInertia);
  EXPECT_FALSE(pmt->mt_bQuickSleep);
  EXPECT_FALSE(pmt->mt_bDamping);
  const CMechanismPartTemplate& pt = pmt->mt_mptRoot;
  EXPECT_EQ(pt.mpt_pbtBody, nullptr);
  EXPECT_EQ(pt.mpt_pjtJoint, nullptr);
  EXPECT_EQ(pt.mpt_astShapes.Count(), 0);
  EXPECT_EQ(pt.mpt_aptChildren.Count(), 0);
  EXPECT_FALSE(pt.mpt_idPartName.IsValid());
  // Not given by the definition: the centre of mass stays the shapes' own.
  EXPECT_FALSE(pt.mpt_bCenterOfMassInPartPosition);
  EXPECT_EQ(pt.mpt_fRelativeMass, 1.0f);
  // The root counts as a part, so a template without children has one.
  EXPECT_EQ(pmt->CountParts(), 1);
  mchDeleteMechanismTemplate(pmt);
  // Null has to be accepted too.
  mchDeleteMechanismTemplate(nullptr);
}

TEST_F(MchTemplate, LookUpByNameFindsTheLowerOfTwoEqualNamesAndRemovalKeepsTheOrder) {
  CMechanismTemplate& mtA = NewTemplate("Door");
  CMechanismTemplate& mtB = NewTemplate("Car");
  NewTemplate("Door");
  // The names stand as Door 0, Car 1, Door 2, so Door gives 0. The look-up is repeated because its
  // answer must not depend on an earlier one.
  EXPECT_EQ(mchFindMechanismInHolder(m_pmth.Get(), Id("Door")), 0);
  EXPECT_EQ(mchFindMechanismInHolder(m_pmth.Get(), Id("Door")), 0);
  EXPECT_EQ(mchFindMechanismInHolder(m_pmth.Get(), Id("Car")), 1);
  EXPECT_EQ(mchFindMechanismInHolder(m_pmth.Get(), Id("Boat")), -1);
  EXPECT_EQ(mchFindMechanismInHolder(nullptr, Id("Car")), -1);

  // Removal detaches the template without deleting it: mtA is used again below. The rest close up
  // in order, so Car moves from 1 to 0 and the second Door from 2 to 1.
  mchRemoveMechanismTemplateFromMechanismHolder(*m_pmth, &mtA);
  EXPECT_EQ(mchFindMechanismInHolder(m_pmth.Get(), Id("Car")), 0);
  EXPECT_EQ(mchFindMechanismInHolder(m_pmth.Get(), Id("Door")), 1);
  // A template the holder lacks leaves it as it is.
  mchRemoveMechanismTemplateFromMechanismHolder(*m_pmth, &mtA);
  CDynamicContainer<CMechanismTemplate> cmt;
  // Fills the container with pointers to the holder's own templates, not copies, which is why the
  // address of mtB can be compared.
  mchGetMechanismTemplates(m_pmth.Get(), cmt);
  ASSERT_EQ(cmt.Count(), 2);
  EXPECT_EQ(cmt.Pointer(0), &mtB);
  mchSetMechanismTemplateName(&mtA, Id("Gate"));
  EXPECT_EQ(mchGetMechanismTemplateName(&mtA), Id("Gate"));
  // No holder owns mtA any more, so it is deleted here, and the deletion is allowed.
  mchDeleteMechanismTemplate(&mtA);

  // The count is a running total, so it is compared with its value before the calls. Setting and
  // getting a name on null each add one breach.
  const INDEX ctBreaches = corGetGuardBreachCount();
  mchSetMechanismTemplateName(nullptr, Id("x"));
  EXPECT_FALSE(mchGetMechanismTemplateName(nullptr).IsValid());
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 2);
}

TEST_F(MchTemplate, DeletingATemplateAHolderStillHoldsIsRefused) {
  CMechanismTemplate& mt = NewTemplate("Held");
  const INDEX ctBreaches = corGetGuardBreachCount();
  // The refusal shows as one guard breach and leaves the template alive. Were it deleted, the
  // holder would keep a dangling pointer and delete it again later.
  mchDeleteMechanismTemplate(&mt);
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  // Still there, and the holder deletes it once when it goes.
  EXPECT_EQ(mchFindMechanismInHolder(m_pmth.Get(), Id("Held")), 0);
}

TEST_F(MchTemplate, TheKitMakesTheEditHolderOnceAndReleasesItWithTheHolder) {
  // Declared outside the block so that it outlives the holder, whose end calls DeleteEditHolder on
  // the kit.
  CRecordingMechanismKit kit;
  {
    Ptr<CMechanismTemplateHolder> pmth = mchCreateMechanismTemplateHolder();
    const INDEX ctBreaches = corGetGuardBreachCount();
    mchEnableEditMode(*pmth);  // no kit yet
    mchDisableEditMode(*pmth);
    EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 2);
    // Asking without a kit just answers FALSE. It is no breach, as the total of three checked
    // below confirms.
    EXPECT_FALSE(mchIsOpenForEdit(*pmth));
    mchAssignEditingKit(&kit);
    // Disabling does not create an edit holder, so this is a third breach and the kit records no
    // call.
    mchDisableEditMode(*pmth);  // no edit holder yet
    EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 3);
    mchEnableEditMode(*pmth);
    // The second call uses the edit holder made by the first, hence one "Create" before two
    // "Enable" in the list.
    mchEnableEditMode(*pmth);
    EXPECT_EQ(mchGetEditMechanismHolder(*pmth), reinterpret_cast<CEditMechanismTemplateHolder*>(&kit.rk_ubEdit));
    EXPECT_TRUE(mchIsOpenForEdit(*pmth));
    // The answer has to come from the kit each time it is asked, so a change in the kit shows at
    // once.
    kit.rk_bOpen = FALSE;
    EXPECT_FALSE(mchIsOpenForEdit(*pmth));
    mchDisableEditMode(*pmth);
  }
  // Compared after the block, since "Delete" is recorded only when the last reference to the
  // holder goes.
  EXPECT_EQ(kit.rk_astrCalls, (std::vector<std::string>{"Create", "Enable", "Enable", "Disable", "Delete"}));
}

TEST_F(MchTemplate, TheServiceRegistersTheBrowseInformation) {
  EXPECT_EQ(_svc_MechanismTemplate.svc_idName, Id("Service.MechanismTemplate"));
  EXPECT_EQ(_svc_MechanismTemplate.svc_idGroup, Id("Group.Application"));
  EXPECT_EQ(_svc_MechanismTemplate.svc_iRunLevel, 11);
  EXPECT_EQ(_svc_MechanismTemplate.svc_iPriority, 100);
  // The service variable also has to be reachable by name through the metadata.
  EXPECT_NE(mdFindDataByName("_svc_MechanismTemplate"), nullptr);
}

// Takes three routes to a copy: the copy constructor, mdCopy through the metadata, and assignment
// within one tree.
TEST_F(MchTemplate, CopiesOwnCopiesOfEverythingTheSourceOwns) {
  CMechanismTemplate& mt = FillTwoParts(*this, "Arm");
  // An ASSERT that fails in here leaves only the lambda, so the test goes on after it; this also
  // requires the lambda to return nothing.
  auto CheckDeep = [&](const CMechanismTemplate& mtCopy) {
    ASSERT_EQ(mtCopy.mt_mptRoot.mpt_aptChildren.Count(), 1);
    const CMechanismPartTemplate& ptSrc = mt.mt_mptRoot.mpt_aptChildren[0];
    const CMechanismPartTemplate& ptDst = mtCopy.mt_mptRoot.mpt_aptChildren[0];
    // Null would also differ from the source's pointer, so the copy is first shown to have a body
    // at all.
    EXPECT_NE(ptDst.mpt_pbtBody, nullptr);
    EXPECT_NE(ptDst.mpt_pbtBody, ptSrc.mpt_pbtBody);
    ASSERT_NE(ptDst.mpt_pjtJoint, nullptr);
    EXPECT_NE(ptDst.mpt_pjtJoint, ptSrc.mpt_pjtJoint);
    // The limit belongs to the hinge class, so finding it shows that the copy was made with the
    // joint's real type and not just its base. The wheel's steering flag below does the same for
    // the parameters.
    EXPECT_EQ(static_cast<CHingeJointTemplate*>(ptDst.mpt_pjtJoint)->jt_fHiLimit, 45.0f);
    ASSERT_NE(ptDst.mpt_pmppParameters, nullptr);
    EXPECT_NE(ptDst.mpt_pmppParameters, ptSrc.mpt_pmppParameters);
    EXPECT_TRUE(static_cast<CMechanismPartParametersWheel*>(ptDst.mpt_pmppParameters)->mppw_bSteering);
    ASSERT_EQ(ptDst.mpt_astShapes.Count(), 2);
    EXPECT_NE(ptDst.mpt_astShapes[0].mst_phtHull, ptSrc.mpt_astShapes[0].mst_phtHull);
    EXPECT_EQ(mtCopy.mt_mptRoot.mpt_astShapes[0].mst_phtHull->hut_qvRelPlacement.v.y, 1.0f);
  };
  {
    CMechanismTemplate mtCopy(mt);
    CheckDeep(mtCopy);
    // The source sits in a holder but the copy must not claim to. With the holder pointer copied
    // too, deleting the copy would be refused.
    EXPECT_EQ(mtCopy.mt_pmthHolder, nullptr);
    // The copy can be deleted alone: it is held by no holder.
  }
  CMetaPointer mp = mdCopy(CMetaPointer(CMechanismTemplate::md_pdtDataType, &mt));
  ASSERT_NE(mp.mp_pObject, nullptr);
  CheckDeep(*static_cast<CMechanismTemplate*>(mp.mp_pObject));
  // The object from mdCopy belongs to the caller, and with no holder it may be deleted directly.
  mchDeleteMechanismTemplate(static_cast<CMechanismTemplate*>(mp.mp_pObject));
  // Assigning a part to its own parent keeps a whole tree.
  CMechanismTemplate mtSelf(mt);
  // The source of this assignment lies inside the tree it replaces. It has to be copied before the
  // old children are freed, or it would be read after its own destruction.
  mtSelf.mt_mptRoot = mtSelf.mt_mptRoot.mpt_aptChildren[0];
  EXPECT_EQ(mtSelf.mt_mptRoot.mpt_idPartName, Id("Arm"));
  // Arm has two shapes and the old root had one, so the count tells which part is now the root.
  EXPECT_EQ(mtSelf.mt_mptRoot.mpt_astShapes.Count(), 2);
}

TEST_F(MchTemplate, PartsAreFoundByNameInPreOrderFirstMatchWinning) {
  CMechanismTemplate& mt = NewTemplate("T");
  CMechanismPartTemplate& ptA = AddChild(mt.mt_mptRoot, "A", At({1, 0, 0}));
  // Added before the root gets its second child, because that may move the root's array and leave
  // ptA dangling.
  AddChild(ptA, "Leaf", At({1, 0, 0}));
  AddChild(mt.mt_mptRoot, "Leaf", At({2, 0, 0}));
  // Must start as null: the search treats a set pointer as a part already found and leaves it
  // alone.
  CMechanismPartTemplate* pptFound = nullptr;
  CMechanismTemplate::GetPartByName(&mt.mt_mptRoot, Id("Leaf"), pptFound);
  ASSERT_NE(pptFound, nullptr);
  // Pre-order visits the root, A, A's Leaf and then the root's own Leaf, so the deeper one wins
  // although the other is nearer the root.
  EXPECT_EQ(pptFound, &mt.mt_mptRoot.mpt_aptChildren[0].mpt_aptChildren[0]);
  // A part found already is kept; a null start finds nothing.
  CMechanismTemplate::GetPartByName(&mt.mt_mptRoot, Id("Root"), pptFound);
  EXPECT_EQ(pptFound, &mt.mt_mptRoot.mpt_aptChildren[0].mpt_aptChildren[0]);
  CMechanismPartTemplate* pptNone = nullptr;
  CMechanismTemplate::GetPartByName(nullptr, Id("Root"), pptNone);
  EXPECT_EQ(pptNone, nullptr);
  EXPECT_EQ(mt.CountParts(), 4);
}

TEST_F(MchTemplate, AHolderWrittenInEitherFormReadsBackEqual) {
  FillTwoParts(*this, "Arm");
  NewTemplate("Second").mt_fTotalMass = 7.0f;
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    // Equality is tested on bytes: what was read is written again and has to give the same string,
    // which covers fields the checks below do not name.
    const std::string strBytes = mdltest::WriteObject(*m_pmth, bText);
    Ptr<CMechanismTemplateHolder> pmthRead = mdltest::ReadObject_t<CMechanismTemplateHolder>(strBytes);
    ASSERT_NE(pmthRead.Get(), nullptr);
    ASSERT_EQ(pmthRead->mts_cmtMechanisms.Count(), 2);
    EXPECT_EQ(mdltest::WriteObject(*pmthRead, bText), strBytes);
    // And across forms: the other form of what was read is the other form of the original.
    EXPECT_EQ(mdltest::WriteObject(*pmthRead, !bText), mdltest::WriteObject(*m_pmth, !bText));
    const CMechanismTemplate& mt = *pmthRead->mts_cmtMechanisms.Pointer(0);
    EXPECT_EQ(mt.mt_fTotalMass, 40.0f);
    // Templates read from a file have to point to the new holder, not to the one that was written.
    EXPECT_EQ(mt.mt_pmthHolder, pmthRead.Get());
    const CMechanismPartTemplate& ptArm = mt.mt_mptRoot.mpt_aptChildren[0];
    EXPECT_EQ(ptArm.mpt_idPartName, Id("Arm"));
    // The joint has to come back as a hinge, not as its base class.
    EXPECT_NE(dynamic_cast<CHingeJointTemplate*>(ptArm.mpt_pjtJoint), nullptr);
    EXPECT_TRUE(ptArm.mpt_astShapes[1].mst_bVirtual);
    EXPECT_EQ(mt.mt_aubIntercollisionTable.Count(), 1);
  }
}

// A text file of the given part depth (a chain of children), written by the engine itself.
std::string ChainFile(CMchTest& t, INDEX ctDepth) {
  CMechanismTemplate& mt = t.NewTemplate("Chain");
  mt.mt_fTotalMass = 10.0f;
  // Built from the leaf up, so no reference into a growing array is held.
  CMechanismPartTemplate ptLeaf;
  ptLeaf.mpt_idPartName = Id("P");
  // The leaf is level one and each pass puts one parent above it, so ctDepth - 1 passes are
  // needed: for 3, two passes give root, child and grandchild. The root counts towards the depth.
  for (INDEX i = 1; i < ctDepth; i++) {
    CMechanismPartTemplate ptParent;
    ptParent.mpt_idPartName = Id("P");
    ptParent.mpt_aptChildren.New(1);
    // Copies the whole chain built so far into the new parent, which then takes the place of
    // ptLeaf as its top.
    ptParent.mpt_aptChildren[0] = ptLeaf;
    ptLeaf = ptParent;
  }
  mt.mt_mptRoot = ptLeaf;
  return mdltest::WriteObject(*t.m_pmth, TRUE);
}

// The four blocks go from a limit just met, to one just passed, to bad values that are repaired,
// to files cut short.
TEST_F(MchTemplate, ADamagedOrHostileFileIsRefusedOrRepairedWithAMessage) {
  // Depth: 64 levels are kept, 65 are left out with an error.
  {
    const std::string str = ChainFile(*this, 64);
    Ptr<CMechanismTemplateHolder> pmth = mdltest::ReadObject_t<CMechanismTemplateHolder>(str);
    EXPECT_EQ(pmth->mts_cmtMechanisms.Count(), 1);
  }
  // ChainFile adds its template to the fixture's holder, so a fresh one keeps the 64-level chain
  // out of the next file.
  m_pmth = mchCreateMechanismTemplateHolder();
  {
    const std::string str = ChainFile(*this, 65);
    std::vector<std::string> astr;
    Ptr<CMechanismTemplateHolder> pmth;
    astr = phytest::CaptureLines([&] { pmth = mdltest::ReadObject_t<CMechanismTemplateHolder>(str); });
    ASSERT_NE(pmth.Get(), nullptr);
    // Only the template that is too deep is dropped; the holder itself is still read.
    EXPECT_EQ(pmth->mts_cmtMechanisms.Count(), 0);
    ASSERT_FALSE(astr.empty());
    EXPECT_NE(astr.back().find("deeper than 64"), std::string::npos) << astr.back();
  }
  // Values that are not finite or negative are replaced, with a warning each.
  m_pmth = mchCreateMechanismTemplateHolder();
  {
    CMechanismTemplate& mt = FillTwoParts(*this, "Bad");
    // Four faults of three kinds: negative total and relative masses, a NaN coordinate and an
    // infinite density. The writer passes them on as they are, so it is the reader that has to
    // catch them.
    mt.mt_fTotalMass = -5.0f;
    mt.mt_mptRoot.mpt_qvRelPlacement.v.x = std::nanf("");
    mt.mt_mptRoot.mpt_astShapes[0].mst_fRelativeDesity = std::numeric_limits<FLOAT>::infinity();
    mt.mt_mptRoot.mpt_aptChildren[0].mpt_fRelativeMass = -1.0f;
    const std::string str = mdltest::WriteObject(*m_pmth, FALSE);
    Ptr<CMechanismTemplateHolder> pmth;
    const std::vector<std::string> astr =
        phytest::CaptureLines([&] { pmth = mdltest::ReadObject_t<CMechanismTemplateHolder>(str); });
    // One message for each of the four replaced values and no others, so the sound ones raise no
    // warning.
    EXPECT_EQ(astr.size(), 4u);
    const CMechanismTemplate& mtRead = *pmth->mts_cmtMechanisms.Pointer(0);
    // The replacement is the value a fresh template has: 100 for the total mass and 1 for a part's
    // relative mass.
    EXPECT_EQ(mtRead.mt_fTotalMass, 100.0f);
    EXPECT_EQ(mtRead.mt_mptRoot.mpt_qvRelPlacement.v.x, 0.0f);
    EXPECT_EQ(mtRead.mt_mptRoot.mpt_astShapes[0].mst_fRelativeDesity, 1.0f);
    EXPECT_EQ(mtRead.mt_mptRoot.mpt_aptChildren[0].mpt_fRelativeMass, 1.0f);
  }
  // Truncated files of both forms are refused.
  for (BOOL bText : {FALSE, TRUE}) {
    const std::string str = mdltest::WriteObject(*m_pmth, bText);
    // The cuts fall after 8 bytes, halfway and 3 bytes before the end, so a file that lacks only
    // its very last bytes has to be refused as well.
    for (size_t ct : {size_t(8), str.size() / 2, str.size() - 3}) {
      std::string strError;
      // A refusal has to give both a null holder and a reason, so that a caller can report why the
      // file failed.
      Ptr<CMechanismTemplateHolder> pmth = mdltest::TryRead<CMechanismTemplateHolder>(str.substr(0, ct), &strError);
      EXPECT_EQ(pmth.Get(), nullptr);
      EXPECT_FALSE(strError.empty());
    }
  }
}

}  // namespace
}  // namespace mchtest
