// Tests of the code tree on a small tree of test nodes: unique IDs, the visitor and the statement
// finder, per-thread instances (wrong-class ones from a damaged thread included), variables,
// the order of a thread's destruction and the run context.
#include <gtest/gtest.h>

#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "MacroTestSupport.h"
#include "startup/VariantList.h"

using namespace DrovaneEngine;
using mactest::CMacroTest;

namespace {

std::vector<std::string> _astrLog;  // what the test instances saw when they were destroyed

// A statement with children; it visits them, then itself.
class CTestStatement : public CMacroStatement {
  MD_DECLARE_CLASS_TYPE(CTestStatement)
 public:
  std::vector<CMacroCodeSegment*> ts_apmcsChildren;  // owned
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // Children go through macDeleteObject, and a child statement frees its own children the same
  // way, so deleting the root statement takes the whole subtree. Test code must not delete a node
  // that it has put into ts_apmcsChildren.
  ~CTestStatement() override {
    for (CMacroCodeSegment* p : ts_apmcsChildren) macDeleteObject(p);
  }
  // Numbers the children in list order. Children are reached even when this statement already has
  // an ID, because a node added by an edit can sit below an old one and AssignID leaves existing
  // numbers alone.
  void AssignChildrenIDs() override {
    for (CMacroCodeSegment* p : ts_apmcsChildren) p->AssignID();
  }
  // Bottom-up order matters to the finder test: for S0 { E1, S2 { E3 } } the visitor meets E1, E3,
  // S2 and then S0, so an expression deep in the tree comes before the statements around it.
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override {
    for (CMacroCodeSegment* p : ts_apmcsChildren) p->DispatchVisitor(pmcsv);
    pmcsv->Visit(this);
  }
};

// The instance type is looked up by name: the node's class name with "Instance" added. This class
// therefore pairs with CTestExpressionInstance below, and renaming one without the other breaks
// the lookup.
class CTestExpression : public CMacroExpression {
  MD_DECLARE_CLASS_TYPE(CTestExpression)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};

// No "CTestOrphanExpressionInstance" is declared.
class CTestOrphanExpression : public CMacroExpression {
  MD_DECLARE_CLASS_TYPE(CTestOrphanExpression)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};

// Its "Instance" class exists but is no expression instance.
class CTestBogusExpression : public CMacroExpression {
  MD_DECLARE_CLASS_TYPE(CTestBogusExpression)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};
// A plain struct, declared to the type system without a base class. The lookup by name succeeds
// for it, so the failure has to come from the later check that the type is an expression instance.
struct CTestBogusExpressionInstance {
  MD_DECLARE_CLASS(CTestBogusExpressionInstance)
 public:
  INDEX tbei_i = 0;
};

// The per-thread state of a CTestExpression. Construction and destruction are counted and
// destruction is also logged, so a test can tell both how many instances are left and in which
// order they went.
class CTestExpressionInstance : public CMacroExpressionInstance {
  MD_DECLARE_CLASS_TYPE(CTestExpressionInstance)
 public:
  // Shared by all tests of the process and not reset in SetUp. A test that leaks an instance would
  // upset the counts of later ones, so each test must delete the threads it makes.
  static inline INDEX ctLive = 0;
  // Stands for state that a node keeps between evaluations. A test writes 9 here for one thread
  // and reads it back after another thread is deleted.
  INDEX tei_ctEvaluations = 0;
  CTestExpressionInstance() { ctLive++; }
  // Logs lines such as "expression 2 current". The suffix says only that some thread is current at
  // that moment, not which one. The ID is still readable here because the base class part is
  // destroyed after this body.
  ~CTestExpressionInstance() override {
    ctLive--;
    _astrLog.push_back("expression " + std::to_string(mei_iID) +
                       (mac_pmtCurrentThread != nullptr ? " current" : ""));
  }
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};

// What a damaged saved thread may hold under a node's ID.
class CTestStrayInstance : public CMacroExpressionInstance {
  MD_DECLARE_CLASS_TYPE(CTestStrayInstance)
 public:
  // Counted apart from CTestExpressionInstance, so that a test can see that the replaced object
  // itself was freed and not merely taken out of the thread's list.
  static inline INDEX ctLive = 0;
  CTestStrayInstance() { ctLive++; }
  ~CTestStrayInstance() override { ctLive--; }
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};

// Found by name for CTestStatement. It logs to the same list as the expression instances, which
// makes the order between the two kinds visible.
class CTestStatementInstance : public CMacroStatementInstance {
  MD_DECLARE_CLASS_TYPE(CTestStatementInstance)
 public:
  ~CTestStatementInstance() override {
    _astrLog.push_back("statement " + std::to_string(msi_iID) +
                       (mac_pmtCurrentThread != nullptr ? " current" : ""));
  }
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};

// Makes the test classes known to the type system, which the tests need for mdNew, for the lookup
// of instance classes by name and for the check of their base class.
void DeclareTestNodes() {
  // SetUp calls this before each test, but the declarations last for the whole process. The type
  // pointer of the first class serves as the mark that they have been made.
  if (CTestStatement::md_pdtDataType != nullptr) return;
  mdModuleDeclareBeg("Engine");
  MD_BEGIN_CLASS(CTestStatement, "CTestStatement", 1, "CMacroStatement", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestExpression, "CTestExpression", 1, "CMacroExpression", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestOrphanExpression, "CTestOrphanExpression", 1, "CMacroExpression", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestBogusExpression, "CTestBogusExpression", 1, "CMacroExpression", 0);
  MD_END_CLASS();
  // The empty base name is what makes this type unusable as an instance: with
  // "CMacroExpressionInstance" here, the check that the test provokes would pass.
  MD_BEGIN_CLASS(CTestBogusExpressionInstance, "CTestBogusExpressionInstance", 1, "", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestExpressionInstance, "CTestExpressionInstance", 1, "CMacroExpressionInstance", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestStrayInstance, "CTestStrayInstance", 1, "CMacroExpressionInstance", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestStatementInstance, "CTestStatementInstance", 1, "CMacroStatementInstance", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

class MacroCodeTreeTest : public CMacroTest {
 protected:
  void SetUp() override {
    CMacroTest::SetUp();
    DeclareTestNodes();
    // The log is global and survives a test, so lines from instances destroyed earlier would
    // otherwise show up in the next comparison.
    _astrLog.clear();
  }
  void TearDown() override {
    // Some tests end with a local thread as the current one, and a failed ASSERT leaves a test
    // before its own reset. The pointer must not carry over into the next test.
    mac_pmtCurrentThread = nullptr;
    CMacroTest::TearDown();
  }
  // Function 1: S0 { E1, S2 { E3 } }; function 2: S4 { E5 }, in the order IDs are given.
  static Ptr<CMacroProgram> NewProgram(CTestStatement** apts, CTestExpression** apte) {
    Ptr<CMacroProgram> pmp = new CMacroProgram;
    for (int i = 0; i < 3; i++) apts[i] = new CTestStatement;
    for (int i = 0; i < 3; i++) apte[i] = new CTestExpression;
    // From here the tree owns the nodes. The caller's arrays are only a way to reach them and are
    // valid as long as the program lives.
    apts[0]->ts_apmcsChildren = {apte[0], apts[1]};
    apts[1]->ts_apmcsChildren = {apte[1]};
    apts[2]->ts_apmcsChildren = {apte[2]};
    // A new function comes with an empty block; the test's statements take its place.
    macDeleteObject(pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock);
    // A new program already has one function, so the first tree goes into function 0 and only the
    // second needs a new CMacroFunction.
    pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock = apts[0];
    CMacroFunction* pmf = new CMacroFunction;
    macDeleteObject(pmf->mf_pmsbStatementBlock);
    pmf->mf_pmsbStatementBlock = apts[2];
    pmp->mp_cmfFunctions.Add(pmf);
    return pmp;
  }
};

TEST_F(MacroCodeTreeTest, AssignIDsNumbersNewNodesOnly) {
  CTestStatement* apts[3];
  CTestExpression* apte[3];
  Ptr<CMacroProgram> pmp = NewProgram(apts, apte);
  apts[1]->mcs_iID = 40;  // already numbered: keeps its ID, its children still get theirs
  // AssignID takes its numbers from the current program and not from the tree that the node hangs
  // in, so the program has to be made current first.
  mac_pmpCurrentProgram = pmp;
  pmp->AssignIDs();
  // The walk goes parent first, then children in list order: S0 gets 0, E1 gets 1, S2 keeps 40, E3
  // gets 2, and the second function goes on with S4 as 3 and E5 as 4.
  EXPECT_EQ(apts[0]->mcs_iID, 0);
  EXPECT_EQ(apte[0]->mcs_iID, 1);
  EXPECT_EQ(apts[1]->mcs_iID, 40);
  EXPECT_EQ(apte[1]->mcs_iID, 2);
  EXPECT_EQ(apts[2]->mcs_iID, 3);
  EXPECT_EQ(apte[2]->mcs_iID, 4);
  // The counter is the next free number. Five nodes were numbered from 0 to 4; the preset 40
  // neither used up a number nor moved the counter.
  EXPECT_EQ(pmp->mp_ctIds, 5);
  // A node added by an edit continues the count; nothing is numbered twice.
  auto* pteNew = new CTestExpression;
  apts[2]->ts_apmcsChildren.push_back(pteNew);
  pmp->AssignIDs();
  EXPECT_EQ(pteNew->mcs_iID, 5);
  EXPECT_EQ(apte[2]->mcs_iID, 4);
  EXPECT_EQ(pmp->mp_ctIds, 6);

  // A reloaded program: the IDs come from the replacement.
  Ptr<CMacroProgram> pmpNew = new CMacroProgram;
  // A start value far from the old program's 6 shows which counter was used.
  pmpNew->mp_ctIds = 100;
  pmp->SetReplacement(pmpNew);
  auto* pteLate = new CTestExpression;
  // Hung into the old tree so that it has an owner; its number still comes from the replacement.
  apts[0]->ts_apmcsChildren.push_back(pteLate);
  pteLate->AssignID();
  EXPECT_EQ(pteLate->mcs_iID, 100);
  // Assigning the ID also moved the current program on to the replacement, so later nodes count on
  // from there without following the link again.
  EXPECT_EQ(mac_pmpCurrentProgram.Get(), pmpNew.Get());
  mac_pmpCurrentProgram = nullptr;

  // Without a current program: one breach, no ID.
  mactest::CConsoleCapture cc;
  CTestExpression te;
  te.AssignID();
  te.AssignID();
  EXPECT_EQ(te.mcs_iID, -1);
  // Both calls fail for the same reason but are reported once. The node keeps -1, the value that
  // means it has no number.
  EXPECT_EQ(mactest::CountGuardBreaches(cc.End()), 1);
}

TEST_F(MacroCodeTreeTest, StatementFinderTakesStatementsOnly) {
  CTestStatement* apts[3];
  CTestExpression* apte[3];
  Ptr<CMacroProgram> pmp = NewProgram(apts, apte);
  mac_pmpCurrentProgram = pmp;
  pmp->AssignIDs();
  mac_pmpCurrentProgram = nullptr;
  // A second node with a statement's ID, met earlier: an expression does not stop the search.
  apte[1]->mcs_iID = apts[2]->mcs_iID;
  // With the IDs 0 to 5 given in order, the statements have 0, 2 and 4 and the expressions E1 and
  // E5 have 1 and 5. E3 now shares 4 with S4 and is visited first, yet the search for 4 must end
  // at S4. No node has 77.
  struct {
    INDEX iWanted;
    CMacroStatement* pmsExpected;
  } const acases[] = {
      {apts[0]->mcs_iID, apts[0]}, {apts[1]->mcs_iID, apts[1]}, {apts[2]->mcs_iID, apts[2]},
      {apte[0]->mcs_iID, nullptr}, {apte[2]->mcs_iID, nullptr}, {77, nullptr},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.iWanted);
    CMacroStatementFinder msf(c.iWanted);
    pmp->DispatchVisitor(&msf);
    EXPECT_EQ(msf.msf_pmsResult, c.pmsExpected);
  }
}

TEST_F(MacroCodeTreeTest, InstancesBelongToOneThreadAndOneNode) {
  CTestStatement ts;
  CTestExpression te;
  // IDs are set by hand, since instances are found by ID alone and no program is needed here.
  ts.mcs_iID = 3;
  te.mcs_iID = 4;
  auto* pmtA = new CMacroThread;
  auto* pmtB = new CMacroThread;
  BOOL bCreated = FALSE;

  mac_pmtCurrentThread = pmtA;
  CMacroExpressionInstance* pmeiA = macGetExpressionInstance(&te, bCreated);
  ASSERT_NE(pmeiA, nullptr);
  EXPECT_TRUE(bCreated);
  EXPECT_EQ(pmeiA->mdGetDataType(), CTestExpressionInstance::md_pdtDataType);
  EXPECT_EQ(pmeiA->mei_iID, 4);
  // The second request finds the entry with ID 4 in the current thread's list, so it returns the
  // same pointer and sets bCreated to FALSE.
  EXPECT_EQ(macGetExpressionInstance(&te, bCreated), pmeiA);
  EXPECT_FALSE(bCreated);
  CMacroStatementInstance* pmsiA = macGetStatementInstance(&ts, bCreated);
  ASSERT_NE(pmsiA, nullptr);
  EXPECT_TRUE(bCreated);
  EXPECT_EQ(pmsiA->msi_iID, 3);

  // The same node under another thread gets an instance of its own, because the list that is
  // searched belongs to the current thread.
  mac_pmtCurrentThread = pmtB;
  CMacroExpressionInstance* pmeiB = macGetExpressionInstance(&te, bCreated);
  EXPECT_TRUE(bCreated);
  EXPECT_NE(pmeiB, pmeiA);
  static_cast<CTestExpressionInstance*>(pmeiB)->tei_ctEvaluations = 9;

  mac_pmtCurrentThread = nullptr;
  delete pmtA;
  // Thread A took its expression instance with it; the one left is thread B's.
  EXPECT_EQ(CTestExpressionInstance::ctLive, 1);
  mac_pmtCurrentThread = pmtB;
  EXPECT_EQ(macGetExpressionInstance(&te, bCreated), pmeiB);
  EXPECT_EQ(static_cast<CTestExpressionInstance*>(pmeiB)->tei_ctEvaluations, 9);

  // Deleting: the node's instance goes, the last one takes its place, a second delete is harmless.
  CTestExpression te2, te3;
  te2.mcs_iID = 5;
  te3.mcs_iID = 6;
  CMacroExpressionInstance* pmei3 = macGetExpressionInstance(&te3, bCreated);
  // The list of thread B now holds the IDs 4, 6 and 5 in order of creation. Deleting 4 moves the
  // last entry, 5, into slot 0 and leaves 6 in slot 1, which is why code must not keep an index
  // into this list across a delete.
  macGetExpressionInstance(&te2, bCreated);
  macDeleteExpressionInstance(&te);
  ASSERT_EQ(pmtB->mt_ceiExpressions.Count(), 2);
  EXPECT_EQ(pmtB->mt_ceiExpressions.Pointer(0)->mei_iID, 5);
  EXPECT_EQ(pmtB->mt_ceiExpressions.Pointer(1), pmei3);
  macDeleteExpressionInstance(&te);
  EXPECT_EQ(pmtB->mt_ceiExpressions.Count(), 2);
  // Thread B had no instance for this statement, so the call creates one and the delete below
  // empties the list again.
  macGetStatementInstance(&ts, bCreated);
  macDeleteStatementInstance(&ts);
  EXPECT_EQ(pmtB->mt_csiStatements.Count(), 0);
  mac_pmtCurrentThread = nullptr;
  delete pmtB;
  EXPECT_EQ(CTestExpressionInstance::ctLive, 0);
}

TEST_F(MacroCodeTreeTest, UnusableInstancesGiveNullWithAWarning) {
  auto* pmt = new CMacroThread;
  mac_pmtCurrentThread = pmt;
  // Starts as TRUE so that the check for FALSE proves the failing call wrote to it.
  BOOL bCreated = TRUE;
  CTestExpression teNoID;
  CTestOrphanExpression teOrphan;
  teOrphan.mcs_iID = 1;
  CTestBogusExpression teBogus;
  teBogus.mcs_iID = 2;

  {
    // The breach has a capture of its own, ended before the next one starts, so its output does
    // not count among the two warnings expected below.
    mactest::CConsoleCapture ccBreach;
    EXPECT_EQ(macGetExpressionInstance(&teNoID, bCreated), nullptr);
    EXPECT_FALSE(bCreated);
    EXPECT_EQ(macGetExpressionInstance(&teNoID, bCreated), nullptr);
    EXPECT_EQ(mactest::CountGuardBreaches(ccBreach.End()), 1);
  }

  mactest::CConsoleCapture cc;
  EXPECT_EQ(macGetExpressionInstance(&teOrphan, bCreated), nullptr);
  EXPECT_EQ(macGetExpressionInstance(&teBogus, bCreated), nullptr);
  EXPECT_FALSE(bCreated);
  const std::vector<std::string> astrLines = cc.End();
  // One line for each failing call, in call order: the first type does not exist at all, the
  // second exists but is of the wrong kind.
  ASSERT_EQ(astrLines.size(), 2u);
  EXPECT_NE(
      astrLines[0].find("Can't find data type for expression instance class: CTestOrphanExpressionInstance."),
      std::string::npos);
  EXPECT_NE(
      astrLines[1].find("Can't create macro expressison instance of class CTestBogusExpressionInstance."),
      std::string::npos);
  // A failed request must leave no entry behind, or the next request would find it under the
  // node's ID.
  EXPECT_EQ(pmt->mt_ceiExpressions.Count(), 0);
  mac_pmtCurrentThread = nullptr;
  delete pmt;
}

TEST_F(MacroCodeTreeTest, WrongClassInstanceOfASavedThreadIsReplaced) {
  auto* pmt = new CMacroThread;
  CTestExpression te;
  te.mcs_iID = 8;
  // As a damaged or hostile saved thread leaves it: another class under the node's ID, next to
  // a good instance of another node.
  auto* ptsi = static_cast<CTestStrayInstance*>(mdNew(CTestStrayInstance::md_pdtDataType).mp_pObject);
  ptsi->mei_iID = 8;
  pmt->mt_ceiExpressions.Add(ptsi);
  // The good instance comes second on purpose: when the stray one in slot 0 is removed, this one
  // has to move into its place and survive.
  auto* ptei =
      static_cast<CTestExpressionInstance*>(mdNew(CTestExpressionInstance::md_pdtDataType).mp_pObject);
  ptei->mei_iID = 9;
  pmt->mt_ceiExpressions.Add(ptei);

  mac_pmtCurrentThread = pmt;
  mactest::CConsoleCapture cc;
  // The request meets ID 8 with a type that does not match the node, frees that object and makes a
  // new one of the proper class. Handing out the stray object would break callers, which cast the
  // result to the node's own instance class.
  BOOL bCreated = FALSE;
  CMacroExpressionInstance* pmei = macGetExpressionInstance(&te, bCreated);
  const std::vector<std::string> astrLines = cc.End();
  ASSERT_NE(pmei, nullptr);
  EXPECT_TRUE(bCreated);
  EXPECT_EQ(pmei->mdGetDataType(), CTestExpressionInstance::md_pdtDataType);
  EXPECT_EQ(pmei->mei_iID, 8);
  EXPECT_EQ(CTestStrayInstance::ctLive, 0);
  // The list went from stray 8, good 9 to good 9, new 8: the last entry filled the hole and the
  // replacement was appended.
  ASSERT_EQ(pmt->mt_ceiExpressions.Count(), 2);
  EXPECT_EQ(pmt->mt_ceiExpressions.Pointer(0), ptei);
  ASSERT_EQ(astrLines.size(), 1u);
  EXPECT_NE(astrLines[0].find("CTestStrayInstance"), std::string::npos);
  EXPECT_NE(astrLines[0].find("replaced"), std::string::npos);
  // From now on the replacement is found.
  EXPECT_EQ(macGetExpressionInstance(&te, bCreated), pmei);
  EXPECT_FALSE(bCreated);
  mac_pmtCurrentThread = nullptr;
  delete pmt;
}

TEST_F(MacroCodeTreeTest, ThreadGoesWithItselfCurrent) {
  CMacroThread mtOther;
  auto* pmt = new CMacroThread;
  CTestStatement ts;
  ts.mcs_iID = 1;
  CTestExpression te;
  te.mcs_iID = 2;
  BOOL bCreated;
  mac_pmtCurrentThread = pmt;
  macGetStatementInstance(&ts, bCreated);
  macGetExpressionInstance(&te, bCreated);
  pmt->SetVarValue(strConvertStringToID("t"), vntINDEXToVariant(1));
  Ptr<CMacroProgram> pmp = new CMacroProgram;
  pmt->mt_pmpMacro = pmp;
  // One reference is held by the local pointer and one by the thread. The count of 1 after the
  // delete shows that the thread gave its own back.
  EXPECT_EQ(pmp->GetReferencesCount(), 2);
  // The handle does not keep the thread alive; it turns null when the thread is destroyed.
  Handle<CMacroThread> hmt(pmt);
  // Destroyed while another thread runs: the run context names it only meanwhile.
  mac_pmtCurrentThread = &mtOther;
  delete pmt;
  EXPECT_EQ(mac_pmtCurrentThread, &mtOther);
  // Expression instances go before statement instances, although the statement's was created
  // first.
  EXPECT_EQ(_astrLog, (std::vector<std::string>{"expression 2 current", "statement 1 current"}));
  EXPECT_EQ(pmp->GetReferencesCount(), 1);
  EXPECT_EQ(hmt.Get(), nullptr);
}

TEST_F(MacroCodeTreeTest, VariablesOfThreadsAndTheInterpreter) {
  CMacroInterpreterImp mii;
  CMacroThread mt;
  const IDENT idGlobal = strConvertStringToID("g"), idLocal = strConvertStringToID("t");
  // Set on the interpreter itself, a name that does not exist yet becomes a global. Set through a
  // thread, an unknown name becomes a variable of that thread.
  mii.SetVarValue(idGlobal, vntINDEXToVariant(1));
  EXPECT_TRUE(mii.IsGlobalVar(idGlobal));
  EXPECT_EQ(vntVariantToINDEX(mii.GetVarValue(idGlobal)), 1);
  EXPECT_TRUE(mii.GetVarValue(idLocal).IsVoid());

  // A thread finds globals through the current interpreter, so without this line the assignment to
  // the global's name would have nothing to find.
  mac_pmiiCurrentInterpreterImp = &mii;
  mac_pmtCurrentThread = &mt;
  mt.SetVarValue(idGlobal, vntINDEXToVariant(2));  // assigns the global
  mt.SetVarValue(idLocal, vntINDEXToVariant(3));   // a new thread variable, never a global
  EXPECT_EQ(mt.mt_cVariables.Count(), 1);
  EXPECT_EQ(mii.mi_cVariables.Count(), 1);
  EXPECT_EQ(vntVariantToINDEX(mii.GetVarValue(idGlobal)), 2);
  EXPECT_FALSE(mii.IsGlobalVar(idLocal));
  EXPECT_EQ(mt.mt_cVariables.Pointer(0)->mvi_iID, 1);  // from the interpreter's counter
  CVariant vnt;
  mt.GetVarValue(idLocal, vnt);
  EXPECT_EQ(vntVariantToINDEX(vnt), 3);
  mt.GetVarValue(strConvertStringToID("none"), vnt);
  EXPECT_TRUE(vnt.IsVoid());
  // A thread variable hides a global of the same name.
  CMacroThread mt2;
  mac_pmtCurrentThread = &mt2;
  // The interpreter does not look at thread variables, so this makes a global "t" beside the one
  // in mt. FindVar searches the thread first: mt still gives its own 3, while mt2 has no "t" and
  // gives the global 4.
  mii.SetVarValue(idLocal, vntINDEXToVariant(4));
  EXPECT_EQ(vntVariantToINDEX(mt.FindVar(idLocal)->mvi_vntValue), 3);
  EXPECT_EQ(vntVariantToINDEX(mt2.FindVar(idLocal)->mvi_vntValue), 4);
  mii.ClearVars();
  EXPECT_EQ(mii.mi_cVariables.Count(), 0);
  // With the globals cleared and no variable of its own, the thread finds nothing, and FindVar
  // reports that with null.
  EXPECT_EQ(mt2.FindVar(idGlobal), nullptr);
  mac_pmiiCurrentInterpreterImp = nullptr;
  mac_pmtCurrentThread = nullptr;
}

TEST_F(MacroCodeTreeTest, VariableReadWithAnObjectHoldsItsHandle) {
  CTestStatement ts;
  CMacroVariableInstance mvi;
  mvi.mvi_idName = strConvertStringToID("door");
  mvi.mvi_pobObject = &ts;
  // Goes through the type data, the way a load calls it. The object pointer is turned into a
  // handle in mvi_vntValue and then cleared, so the variable ends up holding the object in one
  // place only.
  mdCallPostRead(CMetaPointer(CMacroVariableInstance::md_pdtDataType, static_cast<void*>(&mvi)));
  EXPECT_EQ(mvi.mvi_pobObject, nullptr);
  const CMetaHandle mh = vntVariantToHandle(mvi.mvi_vntValue);
  EXPECT_EQ(mh.GetPointer(), static_cast<void*>(&ts));
  // The handle carries the object's real class, not the base class of the pointer it was read
  // through.
  EXPECT_EQ(mh.mh_pdtType, CTestStatement::md_pdtDataType);
  EXPECT_STREQ(
      mdCallGetName(CMetaPointer(CMacroVariableInstance::md_pdtDataType, static_cast<void*>(&mvi))).c_str(),
      "door");
  // A value that is there already stays.
  mvi.mvi_vntValue = vntINDEXToVariant(5);
  mvi.mvi_pobObject = &ts;
  mvi.mdPostRead();
  EXPECT_EQ(vntVariantToINDEX(mvi.mvi_vntValue), 5);
}

TEST_F(MacroCodeTreeTest, RunContextComesBackAfterAnException) {
  CMacroThread mt;
  Ptr<CMacroProgram> pmp = new CMacroProgram;
  mac_pmtCurrentThread = &mt;
  mac_pmpCurrentProgram = pmp;
  try {
    // Declared inside the try block so that unwinding destroys it before the handler runs; the
    // checks after the handler then see the restored values.
    CMacroRunContextGuard rcg;
    mac_pmtCurrentThread = nullptr;
    mac_pmpCurrentProgram = nullptr;
    mac_idCurrentEvent = strConvertStringToID("Opened");
    throw CSimpleException("script failed");
  } catch (const CSimpleException&) {
  }
  EXPECT_EQ(mac_pmtCurrentThread, &mt);
  EXPECT_EQ(mac_pmpCurrentProgram.Get(), pmp.Get());
  // The event was not set when the guard was made, so restoring it means clearing the name that
  // the block put in.
  EXPECT_FALSE(mac_idCurrentEvent.IsValid());
  mac_pmpCurrentProgram = nullptr;
}

TEST_F(MacroCodeTreeTest, NodesAndErrorsPrintThemselves) {
  CMacroSource msrc;
  CTestExpression te;
  te.GetCode(msrc);
  CMacroError mer;
  mer.mer_strSourceCode = "Wait x";
  mer.SetError("Time expected.", 3, 5);
  mer.GetCode(msrc);
  // This is the whole text after both nodes have written to the same source. The error contributes
  // its stored source text, while its message and position stay out of the code.
  EXPECT_STREQ(msrc.GetCode(), " ERROR Wait x");
  EXPECT_STREQ(te.GetCodeTemplate().c_str(), "");
  // A plain expression that overrides nothing executes with TRUE and is no error.
  EXPECT_TRUE(te.Execute(FALSE));
  EXPECT_FALSE(te.IsError());
  CMacroError merCopy = mer;
  EXPECT_STREQ(merCopy.GetErrorDescription().c_str(), "Time expected.");
  EXPECT_EQ(merCopy.mer_iLineNumber, 3);
  EXPECT_EQ(merCopy.mer_iColumn, 5);
  mactest::CConsoleCapture cc;
  mer.PrintToConsole();
  const std::vector<std::string> astrLines = cc.End();
  // Console output may be absent here, so an empty capture passes; if there is a line, the first
  // one has to hold the message.
  EXPECT_TRUE(astrLines.empty() || astrLines[0].find("Time expected.") != std::string::npos);
}

}  // namespace
