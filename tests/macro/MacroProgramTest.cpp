// The macro program resource: a new program, recompiling, finding functions, the ".mac" file in
// both forms, older stored forms, and damaged files as other programs and broken disks leave them.
#include <string>
#include <vector>

#include "MacroProgramTestSupport.h"
#include "macro/expressions/Conditions.h"

using namespace DrovaneEngine;
using mactest::ErrorsText;
using mactest::ProgramShape;

namespace {

// Compiles small macro programs and checks the tree that results: functions, node IDs, parent
// links, used variables, and what comes back after the program is written as ".mac" data and read
// again. Each test starts from the new program in m_pmp, compiles text into it, and compares the
// tree as ProgramShape text or walks it with a visitor or casts. The test of older forms compiles
// first, then moves parts of the tree by hand into the members older files fill, and expects the
// reader to undo that.
class MacroProgramTest : public mactest::CProgramTest {};

// The tests reach into this text by position. The leading comment is function 0 and Main is
// function 1; in Main's body the If is statement 0, the Action 1, the Print 2 and the event Wait
// 3. The line "5 apples" makes the program compile with an error, which the ".mac" test requires.
const char* const _strProgram =
    "// doors\n"
    "Macro Main CObject\n"
    "{\n"
    "  If (x) {\n"
    "    Print 1\n"
    "  } else {\n"
    "    Wait (2.00 sec)\n"
    "  }\n"
    "  Action o.Open(\"a\")\n"
    "  Print \"t\"\n"
    "  Wait (event(o.Opened))\n"
    "  foreach d in g {\n"
    "    Run d.Other\n"
    "  }\n"
    "} On (y) do {\n"
    "}\n"
    "\n"
    "Macro Other ?\n"
    "{\n"
    "  5 apples\n"
    "}\n";

// The IDs of the tree in visiting order.
std::string IDsOf(CMacroProgram* pmp) {
  // Nodes without an ID stay in the text as -1, so two trees give the same text only when those
  // nodes stand in the same places too.
  mactest::CNodeList nl;
  pmp->DispatchVisitor(&nl);
  std::string str;
  for (CMacroCodeSegment* pmcs : nl.nl_apmcs) str += std::to_string(pmcs->mcs_iID) + " ";
  return str;
}

// Every statement's parent is the statement that holds it.
void ExpectParentsFromTree(CMacroStatement* pms, CMacroStatement* pmsParent) {
  // A null statement ends this call only; the loops of the callers go on to the next statement.
  ASSERT_NE(pms, nullptr);
  EXPECT_EQ(pms->ms_pmsParent, pmsParent);
  if (auto* pmsb = dynamic_cast<CMacroStatementBlock*>(pms)) {
    for (INDEX i = 0; i < pmsb->mp_cStatements.Count(); i++)
      ExpectParentsFromTree(pmsb->mp_cStatements.Pointer(i), pms);
    for (INDEX i = 0; i < pmsb->mp_cOnHandlers.Count(); i++) {
      // A handler's block starts again from null, like the body of a function: its parent is not
      // the block that lists the handler.
      ExpectParentsFromTree(pmsb->mp_cOnHandlers.Pointer(i)->oh_pmsStatementBlock, nullptr);
    }
  } else if (auto* pmsi = dynamic_cast<CMacroStatementIf*>(pms)) {
    for (INDEX i = 0; i < pmsi->if_cifcClauses.Count(); i++) {
      // The parent of a clause's block is the If itself, and the same holds for the else block
      // below.
      ExpectParentsFromTree(pmsi->if_cifcClauses.Pointer(i)->ifc_pmsStatementBlock, pms);
    }
    if (pmsi->if_pifcElseClause != nullptr)
      ExpectParentsFromTree(pmsi->if_pifcElseClause->ifc_pmsStatementBlock, pms);
  } else if (auto* pmsf = dynamic_cast<CMacroStatementForeach*>(pms)) {
    ExpectParentsFromTree(pmsf->ms_pmsStatementBlock, pms);
  }
}

// The IDs are unique and below the program's counter.
void ExpectUniqueIDs(CMacroProgram* pmp) {
  mactest::CNodeList nl;
  pmp->DispatchVisitor(&nl);
  std::vector<INDEX> aiIDs;
  for (CMacroCodeSegment* pmcs : nl.nl_apmcs) {
    // -1 stands for no ID and may occur on several nodes, so it is left out of both the range and
    // the uniqueness check.
    if (pmcs->mcs_iID == -1) continue;
    EXPECT_GE(pmcs->mcs_iID, 0);
    // The counter is the next ID to give out: with a counter of 40 the highest ID allowed is 39.
    EXPECT_LT(pmcs->mcs_iID, pmp->mp_ctIds);
    // Each ID is compared with those found before it, so each pair is checked once.
    for (INDEX iID : aiIDs) EXPECT_NE(iID, pmcs->mcs_iID);
    aiIDs.push_back(pmcs->mcs_iID);
  }
}

// The index counts comments and other placeholders as functions too. The result is null when the
// body is not a statement block.
CMacroStatementBlock* BodyOf(CMacroProgram* pmp, INDEX iFunction) {
  return dynamic_cast<CMacroStatementBlock*>(pmp->mp_cmfFunctions.Pointer(iFunction)->mf_pmsbStatementBlock);
}

}  // namespace

TEST_F(MacroProgramTest, ANewProgramHasAnEmptyMainAndEmptyTextCompilesToNoFunctions) {
  ASSERT_EQ(m_pmp->mp_cmfFunctions.Count(), 1);
  EXPECT_STREQ(strConvertIDToString(m_pmp->mp_cmfFunctions.Pointer(0)->mf_idName), "Main");
  EXPECT_TRUE(m_pmp->mp_cmfFunctions.Pointer(0)->IsExecutable());
  EXPECT_EQ(m_pmp->mp_msProgramSource.msrc_hmpProgram.Get(), m_pmp.Get());
  // Compiling replaces the Main the program was made with, and a text without functions is no
  // error.
  m_pmp->Compile("");
  EXPECT_EQ(m_pmp->mp_cmfFunctions.Count(), 0);
  EXPECT_FALSE(m_pmp->mp_bHasErrors);
}

TEST_F(MacroProgramTest, FunctionsAreFoundByNameOfWhateverKind) {
  m_pmp->Compile("// first\nMacro Main ?\n{\n}\n");
  // The comment's placeholder is named "Main" too and comes first; it never runs.
  CMacroFunction* pmf = m_pmp->GetMacroFunction(strConvertStringToID("Main"));
  // The casts and calls below go through this pointer, so the test stops here when it is null.
  ASSERT_NE(pmf, nullptr);
  EXPECT_NE(dynamic_cast<CMacroFunctionComment*>(pmf), nullptr);
  EXPECT_FALSE(pmf->IsExecutable());
  EXPECT_NE(pmf->GetFirstStatement(), nullptr);
  EXPECT_TRUE(m_pmp->mp_cmfFunctions.Pointer(1)->IsExecutable());
  EXPECT_EQ(m_pmp->GetMacroFunction(strConvertStringToID("Nope")), nullptr);
}

TEST_F(MacroProgramTest, RecompilingNeverReusesNodeIDs) {
  m_pmp->Compile(_strProgram);
  // The value is kept because the second compilation moves the counter on.
  const INDEX ctFirst = m_pmp->mp_ctIds;
  EXPECT_GT(ctFirst, 0);
  m_pmp->Compile(_strProgram);
  // The same text takes the same number of IDs again, and the counter is not set back. If the
  // first compilation ends at 40, the second gives out 40 to 79 and ends at 80. The factor of two
  // also requires that the Main of a new program took no IDs.
  EXPECT_EQ(m_pmp->mp_ctIds, 2 * ctFirst);
  ExpectUniqueIDs(m_pmp);
  mactest::CNodeList nl;
  m_pmp->DispatchVisitor(&nl);
  for (CMacroCodeSegment* pmcs : nl.nl_apmcs) {
    if (pmcs->mcs_iID != -1) {
      EXPECT_GE(pmcs->mcs_iID, ctFirst);
    }
  }
}

TEST_F(MacroProgramTest, UsedVariablesAreCollected) {
  m_pmp->Compile("Macro Main ?\n{\n  n=1\n  var CObject d\n  foreach i in g {\n    m=2\n  }\n}\n");
  CStaticStackArray<IDENT> aid;
  m_pmp->CollectUsedVariables(aid);
  std::string str;
  for (INDEX i = 0; i < aid.Count(); i++) str += std::string(strConvertIDToString(aid[i])) + " ";
  // Assigned and declared variables are listed in the order of the text, also from inside the
  // foreach. Its iterator i and its group g are not listed.
  EXPECT_EQ(str, "n d m ");
}

TEST_F(MacroProgramTest, MacFilesOfBothFormsReadBackEqual) {
  m_pmp->Compile(_strProgram);
  // Without an error here the check of the flag after reading would show nothing.
  ASSERT_TRUE(m_pmp->mp_bHasErrors);
  const std::string strShape = ProgramShape(m_pmp);
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText);
    std::string strError;
    Ptr<CMacroProgram> pmpRead = mactest::WriteAndRead(m_pmp, bText, &strError);
    ASSERT_NE(pmpRead.Get(), nullptr) << strError;
    EXPECT_EQ(ProgramShape(pmpRead.Get()), strShape);
    // The IDs are read from the data, not given out anew, and the counter comes with them.
    EXPECT_EQ(IDsOf(pmpRead.Get()), IDsOf(m_pmp));
    EXPECT_EQ(pmpRead->mp_ctIds, m_pmp->mp_ctIds);
    EXPECT_TRUE(pmpRead->mp_bHasErrors);
    // The source comes back as it was compiled, not as the printer would lay it out.
    EXPECT_STREQ(pmpRead->GetCode().c_str(), _strProgram);
    EXPECT_EQ(pmpRead->mp_msProgramSource.msrc_cmsmMarkers.Count(),
              m_pmp->mp_msProgramSource.msrc_cmsmMarkers.Count());
    for (INDEX i = 0; i < pmpRead->mp_cmfFunctions.Count(); i++) {
      ExpectParentsFromTree(pmpRead->mp_cmfFunctions.Pointer(i)->mf_pmsbStatementBlock, nullptr);
    }
    // The same bytes again: nothing was lost or added on the way.
    EXPECT_EQ(mactest::WriteProgram(pmpRead.Get(), bText), mactest::WriteProgram(m_pmp, bText));
  }
}

TEST_F(MacroProgramTest, OlderStoredFormsLoadConverted) {
  m_pmp->Compile(_strProgram);
  // Both expected texts are taken before the tree is changed: the shape here, the printed form
  // below.
  const std::string strShape = ProgramShape(m_pmp);
  m_pmp->FillSourceCode();
  const std::string strPrinted = m_pmp->GetCode().c_str();
  CMacroStatementBlock* pmsb = BodyOf(m_pmp, 1);
  // The If of one condition and one block, without clauses.
  auto* pmsi = dynamic_cast<CMacroStatementIf*>(pmsb->mp_cStatements.Pointer(0));
  ASSERT_NE(pmsi, nullptr);
  CMacroStatementIfClause* pifc = pmsi->if_cifcClauses.Pointer(0);
  pmsi->if_pbmeCondition = pifc->ifc_pbmeCondition;
  pmsi->if_pmsStatementBlock = pifc->ifc_pmsStatementBlock;
  // The condition and the block now belong to the If. The clause lets go of them before it is
  // deleted, so each keeps a single holder.
  pifc->ifc_pbmeCondition = nullptr;
  pifc->ifc_pmsStatementBlock = nullptr;
  // Clearing only empties the list; the clause itself is deleted by the next line.
  pmsi->if_cifcClauses.Clear();
  macDeleteRecord(pifc);
  // The time condition in seconds of a FLOAT member.
  auto* pmsw = dynamic_cast<CMacroStatementWait*>(
      pmsi->if_pifcElseClause->ifc_pmsStatementBlock->mp_cStatements.Pointer(0));
  ASSERT_NE(pmsw, nullptr);
  auto* ptme = dynamic_cast<CTimeMacroExpression*>(pmsw->ms_pbmeExpression);
  ASSERT_NE(ptme, nullptr);
  macDeleteObject(ptme->me_poePeriodValue);
  ptme->me_poePeriodValue = nullptr;
  // This equals the "2.00 sec" of the source, so the converted value must give the same shape and
  // print.
  ptme->me_fWaitPeriod = 2.0f;
  // The action's arguments as texts.
  auto* poas = dynamic_cast<CObjectActionStatement*>(pmsb->mp_cStatements.Pointer(1));
  ASSERT_NE(poas, nullptr);
  macDeleteObject(poas->ms_cmvFunctionArguments.Pointer(0));
  // The list still holds the pointer to the deleted argument until it is cleared.
  poas->ms_cmvFunctionArguments.Clear();
  poas->ms_astrInputs.Push() = "a";
  // The printed text as a member.
  auto* pmsp = dynamic_cast<CMacroStatementPrint*>(pmsb->mp_cStatements.Pointer(2));
  ASSERT_NE(pmsp, nullptr);
  macDeleteObject(pmsp->ms_poeValue);
  pmsp->ms_poeValue = nullptr;
  pmsp->ms_strText = "t";
  // The event condition of a single sender and event.
  auto* pmswe = dynamic_cast<CMacroStatementWait*>(pmsb->mp_cStatements.Pointer(3));
  ASSERT_NE(pmswe, nullptr);
  auto* pebe = dynamic_cast<CEventBoolExpression*>(pmswe->ms_pbmeExpression);
  ASSERT_NE(pebe, nullptr);
  pebe->ebe_poeObject = pebe->ebe_aseEvents[0].se_poeObject;
  pebe->ebe_idEvent = pebe->ebe_aseEvents[0].se_idEvent;
  // The sender has moved to ebe_poeObject, so the entry gives it up before the list is emptied.
  pebe->ebe_aseEvents[0].se_poeObject = nullptr;
  pebe->ebe_aseEvents.Clear();
  // An older file keeps no source text: it is printed from the converted tree.
  m_pmp->mp_msProgramSource.Reset();
  m_pmp->mp_msProgramSource.ClearMarkers();

  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText);
    Ptr<CMacroProgram> pmpRead = mactest::WriteAndRead(m_pmp, bText);
    ASSERT_NE(pmpRead.Get(), nullptr);
    EXPECT_EQ(ProgramShape(pmpRead.Get()), strShape);
    // No source was stored, so this text can only come from the converted tree.
    EXPECT_EQ(std::string(pmpRead->GetCode().c_str()), strPrinted);
    auto* pmsiRead = dynamic_cast<CMacroStatementIf*>(BodyOf(pmpRead.Get(), 1)->mp_cStatements.Pointer(0));
    ASSERT_NE(pmsiRead, nullptr);
    // The conversion must move the old members into a clause, not copy the pointers, or the block
    // would have two holders.
    EXPECT_EQ(pmsiRead->if_pbmeCondition, nullptr);
    EXPECT_EQ(pmsiRead->if_pmsStatementBlock, nullptr);
    // The block moved into the clause must still name the If as its parent.
    ExpectParentsFromTree(BodyOf(pmpRead.Get(), 1), nullptr);
  }
}

TEST_F(MacroProgramTest, ProgramsAreDeclaredWithTheirResourceAndPlaceholderKinds) {
  struct CKind {
    const char* k_strClass;
    const char* k_strSuggestion;  // "" for none
  };
  for (const CKind& k :
       {CKind{"CMacroFunctionError", "Error"}, CKind{"CMacroFunctionComment", "Comment"},
        CKind{"CMacroFunctionNewLine", "Blank line"}, CKind{"CMacroStatementComment", "Comment"},
        CKind{"CMacroStatementWait", "Wait ?"}, CKind{"CMacroStatementRunMacro", "Run Object.Macro"},
        CKind{"CMacroStatementIf", ""}, CKind{"COnHandler", ""}}) {
    SCOPED_TRACE(k.k_strClass);
    CDataType* pdt = mdFindByName(k.k_strClass);
    ASSERT_NE(pdt, nullptr);
    // An empty suggestion in the table means that the type must have no extra identifier at all.
    if (*k.k_strSuggestion != 0) {
      EXPECT_STREQ(strConvertIDToString(pdt->GetExtraIdentifier()), k.k_strSuggestion);
    } else {
      EXPECT_FALSE(pdt->GetExtraIdentifier().IsValid());
    }
  }
  EXPECT_TRUE(mdIsDerivedFrom(mdFindByName("CMacroProgram"), mdFindByName("CResource")));
  // The placeholders are named "Main" and never run; the error keeps its text.
  CMacroFunctionError mfe("  bad text  ", 3);
  // Spaces are cut from both ends, while the one between the words stays.
  EXPECT_STREQ(mfe.ms_strRestOfLine.c_str(), "bad text");
  EXPECT_STREQ(strConvertIDToString(mfe.mf_idName), "Main");
  EXPECT_FALSE(mfe.IsExecutable());
  EXPECT_STREQ(mfe.mdGetName().c_str(), "ERROR");
}
