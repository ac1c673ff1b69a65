// Tests of the generic copy (member flags, owned, shared and external references under each
// switch) and of construction by kinds for classes without glue of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Object.h"
#include "Core/Reset.h"

using namespace DrovaneEngine;

namespace {

// Filled by CMcNode::mdPostCopy in the order the hooks run. SetUp clears it, so a test may compare
// the whole vector with the names it expects.
std::vector<std::string> _astrPostCopies;
// Grows over the whole process and is never set back, so a test takes its value first and checks
// the difference.
INDEX _ctNodesDestroyed = 0;

// A shared resource (made with new: its default DeleteSelf deletes it so).
class CMcRes : public CSmartObject {
  MD_DECLARE_CLASS(CMcRes)
};

// An embedded structure without raw copying.
struct CMcLabel {
  MD_DECLARE_CLASS(CMcLabel)
  CString l_strText;
  INDEX l_iSize = 0;
};

class CMcNode : public CObject {
  MD_DECLARE_CLASS(CMcNode)
 public:
  // The members start with plain defaults, so a value that a copy leaves out shows up as 0 or null
  // in the new object.
  INDEX n_iValue = 0;
  CString n_strName;
  CMcNode* n_pnOwned = nullptr;   // owned
  CMcNode* n_pnParent = nullptr;  // flagged owned, but a back reference: never deleted here
  CMcNode* n_pnLink = nullptr;
  Handle<CMcNode> n_hLink;
  CMetaHandle n_mhLink;
  Ptr<CMcRes> n_pres;
  INDEX n_iEdit = 0;
  INDEX n_iNoCopy = 0;
  INDEX n_iTemp = 0;
  CDynamicContainer<CMcNode> n_cnChildren;  // owned
  CStaticStackArray<CString> n_astrTags;
  CMcLabel n_label;
  INDEX n_aiFixed[3] = {0, 0, 0};

  // Deletes the owned child and the container entries, and leaves n_pnParent alone: deleting it
  // from the child would come back to the node whose destructor is already running. A node
  // reachable through an owner must therefore not be deleted separately as well.
  ~CMcNode() override {
    _ctNodesDestroyed++;
    mdDelete(CMetaPointer(md_pdtDataType, n_pnOwned));
    for (INDEX i = 0; i < n_cnChildren.Count(); i++) {
      mdDelete(CMetaPointer(md_pdtDataType, n_cnChildren[i]));
    }
  }
  // Records the name the copy holds when the hook runs, so the recorded text also shows that
  // n_strName was filled in before the post-copy step.
  void mdPostCopy(CMetaPointer) { _astrPostCopies.push_back(n_strName.c_str()); }
};

// A class with its own copy hook, which adds to the default.
class CMcHooked : public CObject {
  MD_DECLARE_CLASS(CMcHooked)
 public:
  INDEX h_iValue = 0;
  // Not declared to the registry, so the default copy doesn't carry it over. A count of 1 in the
  // destination can come only from the hook running on it.
  INDEX h_iCopies = 0;
  void mdCopy(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
    mdCopyObjectDefault_t(mpDst, mpSrc, ulFlags);
    h_iCopies++;
  }
};

// A native adapter of scripted classes: its objects carry their script type.
class CMcAdapter : public CObject {
  MD_DECLARE_CLASS_TYPE(CMcAdapter)
 public:
  // Left out of the declared members, so copying by members doesn't bring it over. NewScripted
  // sets it for each object it makes, the target of a copy included.
  CDataType* a_pdtScript = nullptr;
  INDEX a_iNative = 42;
  // Falls back to the native type while a_pdtScript is null, which is the state between
  // construction and the assignment in NewScripted.
  CDataType* mdGetDataType() const override { return a_pdtScript != nullptr ? a_pdtScript : md_pdtDataType; }
};

void DeclareCopyFixture() {
  // The declarations are made once per process, though SetUp calls this before each test. They are
  // expected to outlive corResetForTests; declaring a name a second time would be refused as a
  // duplicate.
  static bool _bDeclared = false;
  if (_bDeclared) {
    return;
  }
  _bDeclared = true;
  mdModuleDeclareBeg("McTestModule");
  MD_BEGIN_CLASS(CMcRes, "CMcRes", 1, "CSmartObject", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMcLabel, "CMcLabel", 1, "", 0);
  MD_MEMBER(l_strText, "CString", "", "1", 0);
  MD_MEMBER(l_iSize, "INDEX", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMcNode, "CMcNode", 1, "CObject", 0);
  MD_MEMBER(n_iValue, "INDEX", "", "1", 0);
  MD_MEMBER(n_strName, "CString", "", "2", 0);
  MD_MEMBER(n_pnOwned, "CMcNode*", "", "3", SMF_OWNED);
  // Carries the same flag as n_pnOwned although it points back up. Copying must notice that the
  // pointee already has a copy and use that one, or the walk from root to child would return to
  // root and start another copy.
  MD_MEMBER(n_pnParent, "CMcNode*", "", "4", SMF_OWNED);
  MD_MEMBER(n_pnLink, "CMcNode*", "", "5", 0);
  MD_MEMBER(n_hLink, "Handle<CMcNode>", "", "6", 0);
  MD_MEMBER(n_mhLink, "CMetaHandle", "", "7", 0);
  MD_MEMBER(n_pres, "Ptr<CMcRes>", "", "8", 0);
  MD_MEMBER(n_iEdit, "INDEX", "", "9", SMF_EDIT);
  // This flag and SMF_TEMPORARY on the next member both keep a value out of the copy, whatever the
  // switches say. SMF_EDIT above depends on md_bCopyEditData.
  MD_MEMBER(n_iNoCopy, "INDEX", "", "10", SMF_DONTCOPY);
  MD_MEMBER(n_iTemp, "INDEX", "", "11", SMF_TEMPORARY);
  MD_MEMBER(n_cnChildren, "CDynamicContainer<CMcNode>", "", "12", SMF_OWNED);
  MD_MEMBER(n_astrTags, "CStaticStackArray<CString>", "", "13", 0);
  MD_MEMBER(n_label, "CMcLabel", "", "14", 0);
  MD_MEMBER(n_aiFixed, "INDEX[3]", "", "15", 0);
  // mdCopy finds mdPostCopy through this registration; the method isn't virtual, and CObject isn't
  // asked for it by name.
  MD_HOOK(MD_POSTCOPY, &CMcNode::mdPostCopy);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMcHooked, "CMcHooked", 1, "CObject", 0);
  MD_MEMBER(h_iValue, "INDEX", "", "1", 0);
  MD_HOOK(MD_COPY, &CMcHooked::mdCopy);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMcAdapter, "CMcAdapter", 1, "CObject", DTF_ADAPTER);
  MD_MEMBER(a_iNative, "INDEX", "", "1", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

class MetaCopyTest : public ::testing::Test {
 protected:
  // The reset comes first so that each test starts from the default copy switches, even if an
  // earlier one changed them.
  void SetUp() override {
    corResetForTests();
    DeclareCopyFixture();
    _astrPostCopies.clear();
  }
  void TearDown() override {
    // Only the nodes kept in an_pnMade are deleted here; their destructors take the owned ones
    // along. A node that is both kept and owned would be deleted twice.
    for (CMcNode* pn : an_pnMade) {
      mdDelete(CMetaPointer(CMcNode::md_pdtDataType, pn));
    }
    corResetForTests();
  }
  // Pass bKeep as false for a node that will be handed to an owner through n_pnOwned or
  // n_cnChildren. With true, the fixture itself deletes the node in TearDown.
  CMcNode* NewNode(const char* strName, INDEX iValue, bool bKeep = true) {
    CMcNode* pn = static_cast<CMcNode*>(mdNew(CMcNode::md_pdtDataType).mp_pObject);
    pn->n_strName = strName;
    pn->n_iValue = iValue;
    if (bKeep) {
      an_pnMade.push_back(pn);
    }
    return pn;
  }
  CMcNode* Copy(CMcNode* pn) {
    // Only the root of the copy is kept for TearDown, because the copied child and container
    // entries belong to that root and go with it.
    CMcNode* pnCopy = static_cast<CMcNode*>(mdCopy(CMetaPointer(CMcNode::md_pdtDataType, pn)).mp_pObject);
    an_pnMade.push_back(pnCopy);
    return pnCopy;
  }
  std::vector<CMcNode*> an_pnMade;  // deleted at the end (owned pointees go with them)

  // Root with an owned child that points back (owned-flagged) to the root, two owned children
  // in the container, references inside and outside the copied set.
  struct CGraph {
    CMcNode* pnRoot;
    CMcNode* pnChild;
    CMcNode* pnOutside;
    CMcRes* pres;
  };
  CGraph BuildGraph() {
    CGraph g;
    g.pnRoot = NewNode("root", 1);
    // Belongs to no other node and is kept by the fixture, so copying from the root never includes
    // it. It is the target for references that lead out of the copied set.
    g.pnOutside = NewNode("outside", 99);
    g.pnChild = NewNode("child", 2, false);
    g.pnRoot->n_pnOwned = g.pnChild;
    g.pnChild->n_pnParent = g.pnRoot;
    // Raw pointer, handle and meta handle all name the same child, so the test can tell which kind
    // of reference was redirected. The child's three references below do the same for pnOutside.
    g.pnRoot->n_pnLink = g.pnChild;
    g.pnRoot->n_hLink = Handle<CMcNode>(g.pnChild);
    g.pnRoot->n_mhLink = CMetaHandle(g.pnChild, CMcNode::md_pdtDataType);
    g.pnChild->n_pnLink = g.pnOutside;
    g.pnChild->n_hLink = Handle<CMcNode>(g.pnOutside);
    g.pnChild->n_mhLink = CMetaHandle(g.pnOutside, CMcNode::md_pdtDataType);
    // Held by the root's Ptr from the next line on. The pointer in the returned graph is a plain
    // one, good only while some node still holds the resource.
    g.pres = new CMcRes;
    g.pnRoot->n_pres = g.pres;
    // The three values differ from the default 0, so a 0 in the copy means that the member was
    // skipped.
    g.pnRoot->n_iEdit = 3;
    g.pnRoot->n_iNoCopy = 4;
    g.pnRoot->n_iTemp = 5;
    g.pnRoot->n_cnChildren.Add(NewNode("k1", 11, false));
    g.pnRoot->n_cnChildren.Add(NewNode("k2", 12, false));
    g.pnRoot->n_astrTags.Push() = "alpha";
    g.pnRoot->n_astrTags.Push() = "beta";
    g.pnRoot->n_label.l_strText = "label";
    g.pnRoot->n_label.l_iSize = 8;
    // Only the last of three elements is set, which shows that the fixed array is copied in full
    // and not just its first element.
    g.pnRoot->n_aiFixed[2] = 7;
    return g;
  }
};

// What the virtual machine's glue does for script objects: memory from the protocol, then
// construction by kinds; the adapter member carries the script type.
CMetaPointer NewScripted(CDataType* pdt, INDEX ct) {
  // A count of 0 or more asks for an array, even an empty one; a single object comes with a
  // negative count. This glue makes single objects only and answers an array request with a null
  // meta pointer.
  if (ct >= 0) {
    return CMetaPointer();
  }
  void* p = memNewRC_internal(pdt->GetSize(), pdt);
  // Has to run before a_pdtScript is set: constructing the native part initializes that member to
  // null and would wipe out the script type.
  mdConstructByKinds(pdt, p);
  static_cast<CMcAdapter*>(p)->a_pdtScript = pdt;
  return CMetaPointer(pdt, p);
}
void DeleteScripted(CMetaPointer mp, INDEX) {
  if (mp.mp_pObject == nullptr) {
    return;
  }
  // The order mirrors creation: announce the deletion, destroy the members, free the memory, then
  // close the count of the type. The last call uses the type held in mp, since the object is
  // already gone by then.
  memPreDeleteRC_internal(mp.mp_pObject, mp.mp_pdtType);
  mdDestructByKinds(mp.mp_pdtType, mp.mp_pObject);
  memDelete_internal(mp.mp_pObject);
  memPostDeleteRC_internal(mp.mp_pdtType);
}

}  // namespace

class MetaCopySwitchTest : public MetaCopyTest,
                           public ::testing::WithParamInterface<std::tuple<BOOL, BOOL, BOOL>> {};

TEST_P(MetaCopySwitchTest, DeepCopyHonoursMemberFlagsAndSwitches) {
  const auto [bExternalHandles, bEditData, bShareExposed] = GetParam();
  md_bCopyExternalHandles = bExternalHandles;
  md_bCopyEditData = bEditData;
  md_bShareExposedObjects = bShareExposed;  // no resource files here: owned pointees are copied
  CGraph g = BuildGraph();
  // Taken after the graph is built, so the root's own reference is already in the number and the
  // copy should add exactly one.
  const SLONG ctResRefs = g.pres->GetReferencesCount();

  CMcNode* pnCopy = Copy(g.pnRoot);
  ASSERT_NE(pnCopy, nullptr);
  ASSERT_NE(pnCopy, g.pnRoot);
  EXPECT_EQ(pnCopy->n_iValue, 1);
  EXPECT_EQ(pnCopy->n_strName, "root");
  // Owned: a new child, copied once; its owned-flagged parent is the copy, not a third root.
  CMcNode* pnChildCopy = pnCopy->n_pnOwned;
  ASSERT_NE(pnChildCopy, nullptr);
  EXPECT_NE(pnChildCopy, g.pnChild);
  EXPECT_EQ(pnChildCopy->n_iValue, 2);
  EXPECT_EQ(pnChildCopy->n_pnParent, pnCopy);
  // References into the copied set point to the copies, handles included.
  EXPECT_EQ(pnCopy->n_pnLink, pnChildCopy);
  EXPECT_EQ(pnCopy->n_hLink.Get(), pnChildCopy);
  EXPECT_EQ(pnCopy->n_mhLink.GetPointer(), pnChildCopy);
  EXPECT_EQ(pnCopy->n_mhLink.mh_pdtType, CMcNode::md_pdtDataType);
  // Outside: pointers stay; handles stay only under md_bCopyExternalHandles.
  EXPECT_EQ(pnChildCopy->n_pnLink, g.pnOutside);
  // The child's handle is judged by its target, not by its holder: the child is inside the copied
  // set, but pnOutside isn't, so without the switch the copied handle becomes null.
  EXPECT_EQ(pnChildCopy->n_hLink.Get(), bExternalHandles ? g.pnOutside : nullptr);
  EXPECT_EQ(pnChildCopy->n_hLink.IsNull(), !bExternalHandles);
  EXPECT_EQ(pnChildCopy->n_mhLink.GetPointer(), bExternalHandles ? g.pnOutside : nullptr);
  // Ptr members share the resource.
  EXPECT_EQ(pnCopy->n_pres.Get(), g.pres);
  EXPECT_EQ(g.pres->GetReferencesCount(), ctResRefs + 1);
  // Member flags.
  EXPECT_EQ(pnCopy->n_iEdit, bEditData ? 3 : 0);
  EXPECT_EQ(pnCopy->n_iNoCopy, 0);
  EXPECT_EQ(pnCopy->n_iTemp, 0);
  // Owned containers get copies of their pointees; other containers element by element.
  ASSERT_EQ(pnCopy->n_cnChildren.Count(), 2);
  // A different address with the same name below proves that the entry was duplicated and not just
  // listed in both containers.
  EXPECT_NE(pnCopy->n_cnChildren[0], g.pnRoot->n_cnChildren[0]);
  EXPECT_EQ(pnCopy->n_cnChildren[0]->n_strName, "k1");
  EXPECT_EQ(pnCopy->n_cnChildren[1]->n_iValue, 12);
  ASSERT_EQ(pnCopy->n_astrTags.Count(), 2);
  EXPECT_EQ(pnCopy->n_astrTags[1], "beta");
  EXPECT_EQ(pnCopy->n_label.l_strText, "label");
  EXPECT_EQ(pnCopy->n_label.l_iSize, 8);
  EXPECT_EQ(pnCopy->n_aiFixed[2], 7);
  // Post-copy hooks ran once per copied object, in creation order.
  const std::vector<std::string> astrExpected = {"root", "child", "k1", "k2"};
  EXPECT_EQ(_astrPostCopies, astrExpected);
}

// Two values for each of three switches give 2 * 2 * 2 = 8 runs of the test.
INSTANTIATE_TEST_SUITE_P(EverySwitch, MetaCopySwitchTest,
                         ::testing::Combine(::testing::Values(FALSE, TRUE), ::testing::Values(FALSE, TRUE),
                                            ::testing::Values(FALSE, TRUE)));

TEST_F(MetaCopyTest, CopyIntoAnExistingObjectReplacesItsOwnedPointees) {
  CMcNode* pnSrc = NewNode("src", 1);
  pnSrc->n_pnOwned = NewNode("src child", 2, false);
  CMcNode* pnDst = NewNode("dst", 3);
  pnDst->n_pnOwned = NewNode("old child", 4, false);
  pnDst->n_cnChildren.Add(NewNode("old k", 5, false));
  pnDst->n_astrTags.Push() = "old";
  // Read after both objects are set up, so only nodes destroyed by the copy itself are counted.
  const INDEX ctDestroyed = _ctNodesDestroyed;
  mdCopy(CMetaPointer(CMcNode::md_pdtDataType, pnDst), CMetaPointer(CMcNode::md_pdtDataType, pnSrc));
  EXPECT_EQ(_ctNodesDestroyed - ctDestroyed, 2);  // the old child and the old container entry
  ASSERT_NE(pnDst->n_pnOwned, nullptr);
  EXPECT_EQ(pnDst->n_pnOwned->n_strName, "src child");
  // The source container is empty, and the destination must end up empty too: its old entries are
  // replaced, not added to.
  EXPECT_EQ(pnDst->n_cnChildren.Count(), 0);
  EXPECT_EQ(pnDst->n_astrTags.Count(), 0);
  EXPECT_EQ(pnDst->n_strName, "src");
}

TEST_F(MetaCopyTest, CopyMultipleRedirectsReferencesAmongTheSet) {
  CMcNode* pnA = NewNode("a", 1);
  CMcNode* pnB = NewNode("b", 2);
  CMcNode* pnOutside = NewNode("outside", 3);
  // The first object refers to one that comes later in the set, and the second refers back.
  // Copying them strictly one after the other, with references settled on the spot, couldn't
  // satisfy both.
  pnA->n_pnLink = pnB;
  pnB->n_pnLink = pnA;
  pnB->n_hLink = Handle<CMcNode>(pnOutside);
  CStaticStackArray<CMetaPointer> ampSrc;
  ampSrc.Push() = CMetaPointer(CMcNode::md_pdtDataType, pnA);
  ampSrc.Push() = CMetaPointer(CMcNode::md_pdtDataType, pnB);
  CStaticStackArray<CMetaPointer> ampDst;
  mdCopyMultiple(ampSrc, ampDst);
  ASSERT_EQ(ampDst.Count(), 2);
  CMcNode* pnA2 = static_cast<CMcNode*>(ampDst[0].mp_pObject);
  CMcNode* pnB2 = static_cast<CMcNode*>(ampDst[1].mp_pObject);
  // The copies belong to the caller. Neither owns the other, so both are handed to TearDown.
  an_pnMade.push_back(pnA2);
  an_pnMade.push_back(pnB2);
  EXPECT_EQ(pnA2->n_pnLink, pnB2);
  EXPECT_EQ(pnB2->n_pnLink, pnA2);
  EXPECT_TRUE(pnB2->n_hLink.IsNull());  // outside, and md_bCopyExternalHandles is FALSE
  const std::vector<std::string> astrExpected = {"a", "b"};
  EXPECT_EQ(_astrPostCopies, astrExpected);
}

TEST_F(MetaCopyTest, ACopyHookRunsInsteadAndMayCallTheDefault) {
  CMetaPointer mpSrc = mdNew(CMcHooked::md_pdtDataType);
  CMetaPointer mpDst = mdNew(CMcHooked::md_pdtDataType);
  static_cast<CMcHooked*>(mpSrc.mp_pObject)->h_iValue = 17;
  mdCopy(mpDst, mpSrc);
  // The 17 arrives through the default copy that the hook calls; the count on the next line comes
  // from the hook's own statement after it.
  EXPECT_EQ(static_cast<CMcHooked*>(mpDst.mp_pObject)->h_iValue, 17);
  EXPECT_EQ(static_cast<CMcHooked*>(mpDst.mp_pObject)->h_iCopies, 1);
  // The fixture's list takes CMcNode pointers only, so objects of this class are deleted by hand.
  mdDelete(mpSrc);
  mdDelete(mpDst);
}

TEST_F(MetaCopyTest, ObjectsOfDifferentTypesAreNotCopied) {
  CMcNode* pn = NewNode("node", 1);
  CMetaPointer mpHooked = mdNew(CMcHooked::md_pdtDataType);
  conBeginCapture();
  // mdCopy reports the mismatch on the console and leaves the destination as it was, while
  // mdCopyObjectDefault_t below throws for the same pair.
  mdCopy(CMetaPointer(CMcNode::md_pdtDataType, pn), mpHooked);
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(astr[0], "Cannot copy an object of data type CMcHooked to one of data type CMcNode.");
  EXPECT_EQ(pn->n_iValue, 1);
  EXPECT_THROW(mdCopyObjectDefault_t(CMetaPointer(CMcNode::md_pdtDataType, pn), mpHooked, 0), CException);
  mdDelete(mpHooked);
}

TEST_F(MetaCopyTest, ResetRestoresTheCopySwitches) {
  // Each switch is set to the opposite of its default, so a reset that forgot one would be
  // noticed.
  md_bCopyExternalHandles = TRUE;
  md_bCopyEditData = FALSE;
  md_bShareExposedObjects = TRUE;
  corResetForTests();
  EXPECT_EQ(md_bCopyExternalHandles, FALSE);
  EXPECT_EQ(md_bCopyEditData, TRUE);
  EXPECT_EQ(md_bShareExposedObjects, FALSE);
}

// A scripted class: a native adapter base plus members the registry alone knows; its glue is
// the virtual machine's kind, which constructs by kinds.
TEST_F(MetaCopyTest, ClassesWithoutGlueAreMadeByKinds) {
  const SLONG slNative = SLONG(sizeof(CMcAdapter));
  // Rounds the native size up to a multiple of 8 for the string that follows: 20 would give 27 / 8
  // * 8 = 24, and 24 stays 24.
  const SLONG slString = (slNative + 7) / 8 * 8;
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdCreateDataType(DTT_STRUCT));
  pdts->SetName("CMcScripted");
  pdts->SetBase(CTypeID("CMcAdapter"));
  pdts->SetFlags(DTF_SCRIPTDEFINED);
  // The script part takes 8 bytes for the string and 4 for the count; the remaining 4 keep the
  // total a multiple of 8.
  pdts->SetSize(slString + 16);
  pdts->AddMember(CDataType_StructMember(CTypeID("CString"), "", "s_strText", "1", slString, 0));
  pdts->AddMember(CDataType_StructMember(CTypeID("INDEX"), "", "s_iCount", "2", slString + 8, 0));
  // Static because the description is given its address, which must stay valid for as long as the
  // type uses the glue.
  static CDataTypeFunctions _dtf;
  _dtf.SetNew(&NewScripted);
  _dtf.SetDelete(&DeleteScripted);
  pdts->SetFunctions(&_dtf);
  ASSERT_FALSE(mdIsAbstract(pdts));

  // The type is never registered in this test. Creation and copying work from the description
  // itself, and only its base is looked up by name.
  const SLONG ctObjects = pdts->dt_ctObjects;
  CMetaPointer mp = mdNew(pdts);
  ASSERT_NE(mp.mp_pObject, nullptr);
  EXPECT_EQ(pdts->dt_ctObjects - ctObjects, 1);
  CMcAdapter* pa = static_cast<CMcAdapter*>(mp.mp_pObject);
  EXPECT_EQ(pa->a_iNative, 42);  // the native part was constructed, virtual table included
  EXPECT_EQ(mdGetFinalObject(CMetaPointer(CMcAdapter::md_pdtDataType, pa)).mp_pdtType, pdts);
  UBYTE* pub = static_cast<UBYTE*>(mp.mp_pObject);
  // No C++ class declares the script members, so they are reached by the same offsets that were
  // given to AddMember.
  CString& str = *reinterpret_cast<CString*>(pub + slString);
  EXPECT_TRUE(str.IsNull());
  EXPECT_EQ(*reinterpret_cast<INDEX*>(pub + slString + 8), 0);
  str = "a text the destruction must free";

  // A copy goes member by member over both parts.
  CMetaPointer mpCopy = mdCopy(CMetaPointer(CMcAdapter::md_pdtDataType, pa));
  ASSERT_NE(mpCopy.mp_pObject, nullptr);
  EXPECT_EQ(mpCopy.mp_pdtType, pdts);
  EXPECT_EQ(*reinterpret_cast<CString*>(static_cast<UBYTE*>(mpCopy.mp_pObject) + slString), str);

  // Deleting through the base finds the script type and destroys the script part too.
  mdDelete(CMetaPointer(CMcAdapter::md_pdtDataType, pa));
  mdDelete(mpCopy);
  EXPECT_EQ(pdts->dt_ctObjects, ctObjects);

  // By kinds in place, never through the type's own glue.
  alignas(16) UBYTE aub[64];
  // The filler makes sure that the null string and null pointer checked below were written by the
  // construction and weren't simply there in zeroed memory.
  memset(aub, 0xCD, sizeof(aub));
  mdConstructByKinds(pdts, aub);
  EXPECT_EQ(reinterpret_cast<CMcAdapter*>(aub)->a_iNative, 42);
  // Stays null here because only NewScripted fills it in, and construction by kinds doesn't go
  // through that function.
  EXPECT_EQ(reinterpret_cast<CMcAdapter*>(aub)->a_pdtScript, nullptr);
  EXPECT_TRUE(reinterpret_cast<CString*>(aub + slString)->IsNull());
  mdDestructByKinds(pdts, aub);
  // The description is an object with a type of its own and is deleted through that type, after
  // the last object made from it is gone.
  mdDelete(CMetaPointer(pdts->mdGetDataType(), pdts));
}

TEST_F(MetaCopyTest, ValuesOfSimpleKindsAreMadeAndDeletedByKinds) {
  CMetaPointer mpString = mdNew(md_pdtCString, 3);
  ASSERT_NE(mpString.mp_pObject, nullptr);
  CString* astr = static_cast<CString*>(mpString.mp_pObject);
  astr[2] = "third";
  EXPECT_EQ(memGetArrayCount(astr), 3);
  // The count passed to the delete matches the one passed to mdNew.
  mdDelete(mpString, 3);
  CMetaPointer mpIndex = mdNew(md_pdtINDEX);
  ASSERT_NE(mpIndex.mp_pObject, nullptr);
  EXPECT_EQ(*static_cast<INDEX*>(mpIndex.mp_pObject), 0);
  mdDelete(mpIndex);
  CMetaPointer mpArray = mdNew(mdFindByName("CStaticStackArray<CString>"));
  ASSERT_NE(mpArray.mp_pObject, nullptr);
  CStaticStackArray<CString>* pa = static_cast<CStaticStackArray<CString>*>(mpArray.mp_pObject);
  EXPECT_EQ(pa->Count(), 0);
  // Gives the array storage and a string to release, so the delete has to destroy the contents as
  // well as the container.
  pa->Push() = "element";
  mdDelete(mpArray);
  conBeginCapture();
  // A type without values and a missing type both yield null, with one console message each, hence
  // the 2 below.
  EXPECT_EQ(mdNew(md_pdtVoid).mp_pObject, nullptr);
  EXPECT_EQ(mdNew(nullptr).mp_pObject, nullptr);
  EXPECT_EQ(conEndCapture().Count(), 2);
}

TEST_F(MetaCopyTest, ContainersByDescription) {
  CDataType* pdt = mdFindByName("CStaticArray<CString>");
  ASSERT_NE(pdt, nullptr);
  CStaticArray<CString> sa;
  ASSERT_TRUE(mdContainerResize(pdt, &sa, 3));
  ASSERT_EQ(sa.Count(), 3);
  *static_cast<CString*>(mdContainerElement(pdt, &sa, 1)) = "one";
  EXPECT_EQ(sa[1], "one");
  EXPECT_EQ(mdContainerCount(pdt, &sa), 3);
  // The index equals the count of 3, one past the last element, and gets null instead of an
  // address.
  EXPECT_EQ(mdContainerElement(pdt, &sa, 3), nullptr);
  sa.Expand(5);  // the template still works on what the description made
  EXPECT_EQ(sa[1], "one");
  ASSERT_TRUE(mdContainerResize(pdt, &sa, 0));
  EXPECT_EQ(sa.Count(), 0);

  CDataType* pdtStack = mdFindByName("CStaticStackArray<INDEX>");
  CStaticStackArray<INDEX> ssa;
  // Storage grows in steps of 4, so 5 elements need two steps and 8 places are allocated. The Push
  // below then fits without growing.
  ssa.SetAllocationStep(4);
  ASSERT_TRUE(mdContainerResize(pdtStack, &ssa, 5));
  EXPECT_EQ(ssa.Count(), 5);
  EXPECT_EQ(ssa.GetAllocatedCount(), 8);
  ssa.Push() = 9;
  EXPECT_EQ(ssa[5], 9);
  EXPECT_FALSE(mdContainerResize(pdtStack, &ssa, -1));
  EXPECT_FALSE(mdContainerResize(md_pdtINDEX, &ssa, 1));
  // Refused like the negative size and the type that isn't a container. The count of 6 afterwards,
  // 5 from the resize and 1 from the Push, shows that a refusal changes nothing.
  EXPECT_FALSE(mdContainerResize(pdtStack, &ssa, 0x7FFFFFFF));  // too big to allocate
  EXPECT_EQ(ssa.Count(), 6);

  CDataType* pdtFixed = mdFindByName("INDEX[4]");
  INDEX ai[4] = {1, 2, 3, 4};
  EXPECT_EQ(mdContainerCount(pdtFixed, ai), 4);
  EXPECT_EQ(mdContainerElement(pdtFixed, ai, 3), &ai[3]);
  // The count of a fixed array is part of its type, so it can't be resized, not even to fewer
  // elements.
  EXPECT_FALSE(mdContainerResize(pdtFixed, ai, 3));
}
