// The editor's completion lists as the world editor asks for them: compile a program, take the
// marker under the caret and list its choices. Entity classes come from script text, with
// `macro` and `macro_latent` functions and functions that derived classes declare again; event
// hints come from declared classes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Core/MetaDeclare.h"
#include "MacroProgramTestSupport.h"
#include "world/ScriptWorldTestSupport.h"

using namespace DrovaneEngine;

namespace {

const char* const _strDoorScript =
    "ver(1) class CScrPortal : CEntity {\n"
    "  var _(1) SLONG p_sl;\n"
    "  macro function void Open(SLONG iHow, FLOAT fSpeed) { }\n"
    "  macro_latent function void Walk(FLOAT fDistance) { }\n"
    "  function void Hidden() { }\n"
    "  macro function SLONG Count() { return 1; }\n"
    "};\n"
    "ver(1) class CScrDoor : CScrPortal {\n"
    "  macro_latent function void Open(SLONG iHow, FLOAT fSpeed) { }\n"
    "  macro function void Lock() { }\n"
    "  function void Creak() { }\n"
    "};\n"
    "ver(1) class CScrQuiet : CEntity {\n"
    "  var _(1) SLONG q_sl;\n"
    "  function void Nothing() { }\n"
    "};\n"
    "ver(1) class CScrLever : CEntity {\n"
    "  var _(1) SLONG l_sl;\n"
    "  macro function void Pull() { }\n"
    "};\n";

// Classes with event hints: a base, a class derived from it, and an abstract one.
class CTstBell : public CObject {
  MD_DECLARE_CLASS(CTstBell)
 public:
  SLONG tb_sl = 0;
};
class CTstChurchBell : public CTstBell {
  MD_DECLARE_CLASS(CTstChurchBell)
};
class CTstAbstractBell : public CTstBell {
  MD_DECLARE_CLASS(CTstAbstractBell)
};

void DeclareBells() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  MD_BEGIN_CLASS(CTstBell, "CTstBell", 1, "CObject", 0);
  MD_MEMBER(tb_sl, "SLONG", "", "1", 0);
  MD_CLASS_HINT("Event", "Rang");
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTstChurchBell, "CTstChurchBell", 1, "CTstBell", 0);
  MD_CLASS_HINT("Category", "Bells");
  MD_CLASS_HINT("Event", "Tolled");
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTstAbstractBell, "CTstAbstractBell", 1, "CTstBell", DTF_ABSTRACT);
  MD_CLASS_HINT("Event", "Cracked");
  MD_END_CLASS();
}

class MacroSuggestionTest : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    wldtest::DeclareForWorldTests();
    mactest::DeclareProgramTypes();
    DeclareBells();
    wldtest::CScriptWorldTest::SetUp();
    CScriptModule* psm = Compile(_strDoorScript, "Temp/MacroSuggestionTest.scm");
    ASSERT_TRUE(psm->scm_bCompiled);
    m_pmp = new CMacroProgram;
  }
  void TearDown() override {
    m_pmp = nullptr;
    mpaSetCurrentProgram(nullptr);
    mac_pmpCurrentProgram = nullptr;
    wldtest::CScriptWorldTest::TearDown();
  }
  void Program(const std::string& str) {
    m_pmp->Compile(str.c_str());
    ASSERT_EQ(mactest::ErrorsText(), "") << str;
  }
  CMacroSource& Source() { return m_pmp->mp_msProgramSource; }
  // The markers of a class, in the order the source holds them.
  template <class T>
  std::vector<T*> Markers() {
    std::vector<T*> apmsm;
    for (INDEX i = 0; i < Source().msrc_cmsmMarkers.Count(); i++) {
      CMacroSourceMarker* pmsm = Source().msrc_cmsmMarkers.Pointer(i);
      if (pmsm->mdGetDataType() == T::md_pdtDataType) apmsm.push_back(static_cast<T*>(pmsm));
    }
    return apmsm;
  }
  // One line per entry: text, then the insert when it differs, then the icon when there is one.
  static std::vector<std::string> Lines(const CStaticStackArray<CDrovaneSuggestion>& asug) {
    std::vector<std::string> astr;
    for (INDEX i = 0; i < asug.Count(); i++) {
      std::string str = asug[i].sug_strText.c_str();
      if (strcmp(asug[i].sug_strInsert.c_str(), asug[i].sug_strText.c_str()) != 0) {
        str += " => " + std::string(asug[i].sug_strInsert.c_str());
      }
      if (asug[i].sug_idIcon.IsValid())
        str += " [" + std::string(strConvertIDToString(asug[i].sug_idIcon)) + "]";
      astr.push_back(str);
    }
    return astr;
  }
  using Strings = std::vector<std::string>;

  Ptr<CMacroProgram> m_pmp;
};

TEST_F(MacroSuggestionTest, TheStatementMarkerOffersTheStatementsWithTheirTemplates) {
  Program("Macro Main CScrDoor\n{\n  Print \"x\"\n}\n");
  const std::vector<CStatementSourceMarker*> apmsm = Markers<CStatementSourceMarker>();
  ASSERT_FALSE(apmsm.empty());
  // In the order of the declarations, as the meta-data gives the derived classes.
  EXPECT_EQ(Lines(apmsm[0]->GetChoices()), (Strings{
                                               "Comment => //",
                                               "Blank line",
                                               "Run Object.Macro => Run ^?.?",
                                               "RunAsync Object.Macro => RunAsync ^?.?",
                                               "Wait ? => Wait ^?",
                                               "Action Object.Function() => Action ^?.?()",
                                               "ActionAsync Object.Function() => ActionAsync ^?.?()",
                                               "var = => ^?=?",
                                               "Send event Object.Event => Send event ^?.?",
                                               "Print <quoted text> => Print ?",
                                               "var Type Name => var ^? ?",
                                           }));
  // Comment and error markers have no base class to offer.
  m_pmp->Compile("Macro Main CScrDoor\n{\n  // note\n  Wait ( \n}\n");
  const std::vector<CCommentSourceMarker*> apcsm = Markers<CCommentSourceMarker>();
  ASSERT_FALSE(apcsm.empty());
  EXPECT_EQ(apcsm[0]->GetChoices().Count(), 0);
  const std::vector<CStatementErrorMarker*> apsem = Markers<CStatementErrorMarker>();
  ASSERT_FALSE(apsem.empty());
  EXPECT_EQ(apsem[0]->GetChoices().Count(), 0);
}

TEST_F(MacroSuggestionTest, TheConditionMarkerOffersTheConditions) {
  Program("Macro Main CScrDoor\n{\n  Wait ?\n}\n");
  const std::vector<CBoolExpressionSourceMarker*> apbsm = Markers<CBoolExpressionSourceMarker>();
  ASSERT_FALSE(apbsm.empty());
  // Both the object comparison and the equality classes carry "?==?" and "?!=?".
  EXPECT_EQ(Lines(apbsm[0]->GetChoices()), (Strings{
                                               "?==? => ^?==?",
                                               "?!=? => ^?!=?",
                                               "?==? => ^?==?",
                                               "?!=? => ^?!=?",
                                               "?>? => ^?>?",
                                               "?<? => ^?<?",
                                               "?>=? => ^?>=?",
                                               "?<=? => ^?<=?",
                                               "? And ? => (^? And ?)",
                                               "? And then ? => ^? And then ?",
                                               "? Or ? => (^? Or ?)",
                                               "Not ? => Not ^?",
                                               "TRUE",
                                               "FALSE",
                                               "? sec => ^? sec",
                                               "? times ? => ^? times ?",
                                               "once ? => once ^?",
                                               "every ? times ? => every ^?",
                                               "event Object.Event => event ^?.?",
                                               "Object => ^?",
                                           }));
}

TEST_F(MacroSuggestionTest, FunctionListsWalkTheClassChainMostDerivedFirst) {
  CDataType* pdtDoor = mdFindByName("CScrDoor");
  ASSERT_NE(pdtDoor, nullptr);
  CFunctionSourceMarker fsm;
  fsm.SetObjectDataType(pdtDoor);
  // The derived latent Open hides the base's plain one of the same text; functions without the
  // qualifiers are never listed; only the name is inserted.
  EXPECT_EQ(Lines(fsm.GetChoices()), (Strings{
                                         "Open(SLONG iHow, FLOAT fSpeed) => Open [Icon.Clock]",
                                         "Lock() => Lock",
                                         "Walk(FLOAT fDistance) => Walk [Icon.Clock]",
                                         "Count() => Count",
                                     }));
  fsm.SetObjectDataType(mdFindByName("CScrPortal"));
  EXPECT_EQ(Lines(fsm.GetChoices()), (Strings{
                                         "Open(SLONG iHow, FLOAT fSpeed) => Open",
                                         "Walk(FLOAT fDistance) => Walk [Icon.Clock]",
                                         "Count() => Count",
                                     }));
  // No macro functions, no class, or a type that is not a class: nothing.
  for (CDataType* pdt : {mdFindByName("CScrQuiet"), static_cast<CDataType*>(nullptr), mdFindByName("FLOAT"),
                         mdFindByName("Handle<CEntity>")}) {
    fsm.SetObjectDataType(pdt);
    EXPECT_EQ(fsm.GetChoices().Count(), 0) << (pdt != nullptr ? pdt->GetNameText() : "null");
  }
}

// Each function's This-hint marker lists its own hinted class, whichever function was compiled
// or printed last.
TEST_F(MacroSuggestionTest, EachThisHintListsTheClassOfItsOwnFunction) {
  Program(
      "Macro First CScrDoor\n{\n}\n"
      "Macro Second CScrLever\n{\n}\n"
      "Macro Third ?\n{\n}\n"
      "Macro Fourth CNoSuchClass\n{\n}\n");
  auto Check = [&](const char* strWhen) {
    const std::vector<CThisHintSourceMarker*> apthsm = Markers<CThisHintSourceMarker>();
    ASSERT_EQ(apthsm.size(), 4u) << strWhen;
    EXPECT_EQ(Lines(apthsm[0]->GetChoices()).size(), 4u) << strWhen;
    EXPECT_EQ(Lines(apthsm[0]->GetChoices())[1], "Lock() => Lock") << strWhen;
    EXPECT_EQ(Lines(apthsm[1]->GetChoices()), Strings{"Pull() => Pull"}) << strWhen;
    EXPECT_EQ(apthsm[2]->GetChoices().Count(), 0) << strWhen;
    EXPECT_EQ(apthsm[3]->GetChoices().Count(), 0) << strWhen;
  };
  Check("compiled");
  // Printed again: the markers are made anew by the printer.
  m_pmp->FillSourceCode();
  Check("printed");
  // A copy of the source (the editor's undo) keeps them.
  CMacroSource msrcCopy(Source());
  CThisHintSourceMarker* pthsm = nullptr;
  for (INDEX i = 0; i < msrcCopy.msrc_cmsmMarkers.Count() && pthsm == nullptr; i++) {
    if (msrcCopy.msrc_cmsmMarkers.Pointer(i)->mdGetDataType() == CThisHintSourceMarker::md_pdtDataType)
      pthsm = static_cast<CThisHintSourceMarker*>(msrcCopy.msrc_cmsmMarkers.Pointer(i));
  }
  ASSERT_NE(pthsm, nullptr);
  EXPECT_EQ(pthsm->GetChoices().Count(), 4);
}

TEST_F(MacroSuggestionTest, VariableListsHoldThisNullAndTheProgramsVariables) {
  Program("Macro Main CScrDoor\n{\n  Print \"x\"\n}\n");
  EXPECT_EQ(Lines(Source().GetAllVars()), (Strings{"This", "NULL"}));
  Program(
      "Macro Main CScrDoor\n{\n"
      "  var CScrDoor door\n"
      "  count = 3\n"
      "  Action door.Lock()\n"
      "  Print count\n"
      "}\n");
  const Strings astrVars = Lines(Source().GetAllVars());
  ASSERT_GE(astrVars.size(), 2u);
  EXPECT_EQ(Strings(astrVars.begin(), astrVars.begin() + 2), (Strings{"This", "NULL"}));
  EXPECT_EQ(astrVars.size(), size_t(Source().msrc_ahvHintedVars.Count()) + 2);
  EXPECT_NE(std::find(astrVars.begin(), astrVars.end(), "door"), astrVars.end());
  EXPECT_NE(std::find(astrVars.begin(), astrVars.end(), "count"), astrVars.end());
  // Every variable marker and object-expression marker offers that list.
  const std::vector<CVarSourceMarker*> apvsm = Markers<CVarSourceMarker>();
  ASSERT_FALSE(apvsm.empty());
  for (CVarSourceMarker* pvsm : apvsm) EXPECT_EQ(Lines(pvsm->GetChoices()), astrVars);
  Program("Macro Main CScrDoor\n{\n  Action ?.Lock()\n}\n");
  const std::vector<CObjectExpressionSourceMarker*> apoesm = Markers<CObjectExpressionSourceMarker>();
  ASSERT_FALSE(apoesm.empty());
  EXPECT_EQ(Lines(apoesm[0]->GetChoices()), Lines(Source().GetAllVars()));
  // A marker that was never added to a source has no list to offer.
  CVarSourceMarker vsm;
  EXPECT_EQ(vsm.GetChoices().Count(), 0);
}

TEST_F(MacroSuggestionTest, MacroListsHoldTheExecutableFunctionsOnly) {
  Program("// the door program\nMacro Main CScrDoor\n{\n}\n\nMacro Close CScrDoor\n{\n}\n");
  const std::vector<CMacroProgramSourceMarker*> apmpsm = Markers<CMacroProgramSourceMarker>();
  ASSERT_FALSE(apmpsm.empty());
  EXPECT_EQ(Lines(apmpsm[0]->GetChoices()), (Strings{"Main", "Close"}));
  // A source whose program is gone offers nothing.
  CMacroSource msrcAlone;
  CMacroProgramSourceMarker* pmpsm = new CMacroProgramSourceMarker;
  msrcAlone.AddMarker(pmpsm);
  EXPECT_EQ(pmpsm->GetChoices().Count(), 0);
}

TEST_F(MacroSuggestionTest, EventListsFollowTheHintsOfTheClassAndItsBases) {
  CMacroSource msrc;
  EXPECT_EQ(Lines(msrc.GetObjectEvents(mdFindByName("CTstChurchBell"))), (Strings{"Tolled", "Rang"}));
  EXPECT_EQ(Lines(msrc.GetObjectEvents(mdFindByName("CTstBell"))), Strings{"Rang"});
  // An abstract class lists none, also with hints of its own; so do other types and null.
  EXPECT_EQ(msrc.GetObjectEvents(mdFindByName("CTstAbstractBell")).Count(), 0);
  EXPECT_EQ(msrc.GetObjectEvents(mdFindByName("SLONG")).Count(), 0);
  EXPECT_EQ(msrc.GetObjectEvents(nullptr).Count(), 0);
  // The event marker asks its source, for its object's class; without one it has nothing.
  CEventSourceMarker* pesm = new CEventSourceMarker;
  msrc.AddMarker(pesm);
  EXPECT_EQ(pesm->GetChoices().Count(), 0);
  pesm->SetObjectDataType(mdFindByName("CTstChurchBell"));
  EXPECT_EQ(Lines(pesm->GetChoices()), (Strings{"Tolled", "Rang"}));
}

TEST_F(MacroSuggestionTest, MarkersWithoutATypeAndStringMarkersOfferNothing) {
  Program("Macro Main CScrDoor\n{\n  Send event ?.?\n  Action ?.?()\n  Print \"text\"\n}\n");
  for (CFunctionSourceMarker* p : Markers<CFunctionSourceMarker>()) EXPECT_EQ(p->GetChoices().Count(), 0);
  for (CEventSourceMarker* p : Markers<CEventSourceMarker>()) EXPECT_EQ(p->GetChoices().Count(), 0);
  const std::vector<CStringSourceMarker*> apssm = Markers<CStringSourceMarker>();
  ASSERT_FALSE(apssm.empty());
  for (CStringSourceMarker* p : apssm) EXPECT_EQ(p->GetChoices().Count(), 0);
}

// The functions of an action's object: after "This." the function marker offers the macro
// functions of the class that its own function hints.
TEST_F(MacroSuggestionTest, AnActionOnThisOffersTheFunctionsOfItsFunctionsHintedClass) {
  Program(
      "Macro Main CScrDoor\n{\n  Action This.Lock()\n}\nMacro Other CScrLever\n{\n  Action This.Pull()\n}\n");
  const std::vector<CFunctionSourceMarker*> apfsm = Markers<CFunctionSourceMarker>();
  ASSERT_EQ(apfsm.size(), 2u);
  EXPECT_EQ(Lines(apfsm[0]->GetChoices()).size(), 4u);
  EXPECT_EQ(Lines(apfsm[1]->GetChoices()), Strings{"Pull() => Pull"});
}

}  // namespace
