// The console input line: history with prefix search, and completion of names and members.
#include "ConsoleTestSupport.h"

namespace contest {
namespace {

class ConsoleInputTest : public CConsoleFixture {
 protected:
  CConsoleInput& Input() { return vmGetConsoleInput(); }
  std::vector<std::string> History() {
    std::vector<std::string> astr;
    for (INDEX i = 0; i < Input().GetCommandsCount(); i++) astr.push_back(Input().GetCommand(i).c_str());
    return astr;
  }
  // The console-visible names beginning with the word, in the registry's order (what forward
  // completion must walk through).
  static std::vector<std::string> VisibleNames(const char* strWord) {
    std::vector<std::string> astr;
    const CDynamicContainer<CDataInstance>& cdi = mdGetAllDataInstances();
    for (INDEX i = 0; i < cdi.Count(); i++) {
      CDataInstance* pdi = const_cast<CDynamicContainer<CDataInstance>&>(cdi)[i];
      if ((pdi->GetFlags() & DIF_CONSOLE) != 0 && strHasHead(pdi->GetNameText(), strWord)) {
        const CDataType* pdt = pdi->GetType();
        astr.push_back(std::string(pdi->GetNameText()) +
                       (pdt != nullptr && pdt->GetKind() == DTT_FUNCTION ? "()" : ""));
      }
    }
    return astr;
  }
};

TEST_F(ConsoleInputTest, AddCommandSplitsAtLineFeeds) {
  struct {
    const char* strText;
    std::vector<std::string> astrEntries;
  } acase[] = {
      {"a", {"a"}}, {"a\n", {"a"}}, {"a\nb", {"a"}}, {"a\nb\n", {"a", "b"}}, {"\n", {""}},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strText);
    Input().ClearHistory();
    Input().AddCommand(c.strText);
    EXPECT_EQ(History(), c.astrEntries);
    EXPECT_EQ(Input().ci_slHistoryCursor, -1);
  }
}

TEST_F(ConsoleInputTest, HistoryKeepsTheNewest128) {
  for (INDEX i = 0; i < 129; i++) Input().AddCommand(strPrintF("cmd%1", i));
  ASSERT_EQ(Input().GetCommandsCount(), 128);
  EXPECT_STREQ(Input().GetCommand(0).c_str(), "cmd1");
  EXPECT_STREQ(Input().GetCommand(127).c_str(), "cmd128");
  // Indexes outside the history give the empty text.
  EXPECT_STREQ(Input().GetCommand(128).c_str(), "");
  EXPECT_STREQ(Input().GetCommand(-1).c_str(), "");
}

TEST_F(ConsoleInputTest, PrefixSearchMovesBetweenMatchesAndStaysWithoutOne) {
  EXPECT_EQ(Input().GotoPreviousCommand(""), -1);
  EXPECT_EQ(Input().GotoNextCommand(""), -1);
  for (const char* str : {"tst_a = 1", "mthAbsF(2)", "tst_b = 2", "other", "tst_c = 3"})
    Input().AddCommand(str);
  // Backwards through the entries beginning with "tst_".
  EXPECT_EQ(Input().GotoPreviousCommand("tst_"), 4);
  EXPECT_EQ(Input().GotoPreviousCommand("tst_"), 2);
  EXPECT_EQ(Input().GotoPreviousCommand("tst_"), 0);
  EXPECT_EQ(Input().GotoPreviousCommand("tst_"), 0);  // nothing earlier: stays
  EXPECT_EQ(Input().GotoNextCommand("tst_"), 2);
  EXPECT_EQ(Input().GotoNextCommand("tst_"), 4);
  EXPECT_EQ(Input().GotoNextCommand("tst_"), 4);  // nothing later: stays
  // A prefix without any match leaves the cursor.
  EXPECT_EQ(Input().GotoPreviousCommand("zzz"), 4);
  EXPECT_EQ(Input().GotoNextCommand("zzz"), 4);
  // After the reset the empty prefix starts at the newest (previous) or the oldest (next).
  Input().ResetHistory();
  EXPECT_EQ(Input().GotoPreviousCommand(""), 4);
  EXPECT_EQ(Input().GotoPreviousCommand(""), 3);
  Input().ResetHistory();
  EXPECT_EQ(Input().GotoNextCommand(""), 0);
  EXPECT_EQ(Input().GotoNextCommand(""), 1);
  EXPECT_EQ(Input().GotoLastCommand(), 4);
  Input().ClearHistory();
  EXPECT_EQ(Input().GotoLastCommand(), -1);
}

TEST_F(ConsoleInputTest, ForwardCompletionWalksTheVisibleNamesThenSticks) {
  const std::vector<std::string> astrExpected = VisibleNames("tst_");
  ASSERT_GE(astrExpected.size(), 10u);
  std::vector<std::string> astrGot;
  SLONG slCaret = -1;
  for (size_t i = 0; i < astrExpected.size(); i++) {
    // The host passes the line as typed each time; the console input remembers the position.
    astrGot.push_back(Input().ProcessInputLineForward("x = tst_", 8, slCaret).c_str());
    EXPECT_EQ(size_t(slCaret), astrGot.back().size());
  }
  std::vector<std::string> astrWanted;
  for (const std::string& str : astrExpected) astrWanted.push_back("x = " + str);
  EXPECT_EQ(astrGot, astrWanted);
  // After the last one the word stays as it is until it changes.
  EXPECT_STREQ(Input().ProcessInputLineForward("x = tst_", 8, slCaret).c_str(), "x = tst_");
  EXPECT_STREQ(Input().ProcessInputLineForward("x = tst_", 8, slCaret).c_str(), "x = tst_");
  EXPECT_STREQ(Input().ProcessInputLineForward("x = tst_iV", 10, slCaret).c_str(), "x = tst_iValue");
}

TEST_F(ConsoleInputTest, BackwardCompletionWalksTheOtherWay) {
  const std::vector<std::string> astrExpected = VisibleNames("tst_");
  SLONG slCaret = -1;
  EXPECT_EQ(std::string(Input().ProcessInputLineBackward("tst_", 4, slCaret).c_str()), astrExpected.back());
  EXPECT_EQ(std::string(Input().ProcessInputLineBackward("tst_", 4, slCaret).c_str()),
            astrExpected[astrExpected.size() - 2]);
}

TEST_F(ConsoleInputTest, CompletionKeepsTheTailAndPlacesTheCaret) {
  SLONG slCaret = -1;
  // A function gets "()" with the caret after it.
  EXPECT_STREQ(Input().ProcessInputLineForward("tstRunN", 7, slCaret).c_str(), "tstRunNested()");
  EXPECT_EQ(slCaret, 14);
  // The text after the caret stays.
  Input().ResetHistory();
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_fV + 1", 6, slCaret).c_str(), "tst_fValue + 1");
  EXPECT_EQ(slCaret, 10);
  // An alias completes to the setting's name; an alias with blanks never completes.
  EXPECT_STREQ(Input().ProcessInputLineForward("tstna", 5, slCaret).c_str(), "tst_strName");
  EXPECT_STREQ(Input().ProcessInputLineForward("Test temp", 9, slCaret).c_str(), "Test temp");
  // Words that cannot be names give nothing and caret 0; a caret outside the line is clamped.
  for (const char* str : {"1abc", "", "x = ", "x = 9tst"}) {
    SCOPED_TRACE(str);
    slCaret = -1;
    EXPECT_STREQ(Input().ProcessInputLineForward(str, 100, slCaret).c_str(), "");
    EXPECT_EQ(slCaret, 0);
  }
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_iVa", 1000, slCaret).c_str(), "tst_iValue");
}

TEST_F(ConsoleInputTest, LastTokenIsTheTrailingRunOfNameCharacters) {
  EXPECT_STREQ(CConsoleInput::GetLastToken("x = a.b_c1").c_str(), "a.b_c1");
  EXPECT_STREQ(CConsoleInput::GetLastToken("abc").c_str(), "abc");
  EXPECT_STREQ(CConsoleInput::GetLastToken("f(").c_str(), "");
}

TEST_F(ConsoleInputTest, MemberCompletionCyclesThroughVariablesThenFunctions) {
  SLONG slCaret = -1;
  Input().InitDrovaneSuggestion();
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_vPoint.tv", 13, slCaret).c_str(), "tst_vPoint.tv_fX");
  EXPECT_EQ(slCaret, 16);
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_vPoint.tv", 13, slCaret).c_str(), "tst_vPoint.tv_fY");
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_vPoint.tv", 13, slCaret).c_str(),
               "tst_vPoint.tv_iHidden");
  // A member function: the caret goes between the parentheses.
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_vPoint.tv", 13, slCaret).c_str(),
               "tst_vPoint.tv_Length()");
  EXPECT_EQ(slCaret, 21);
  // Run out: the partial name comes back, then the cycle starts over.
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_vPoint.tv", 13, slCaret).c_str(), "tst_vPoint.tv");
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_vPoint.tv", 13, slCaret).c_str(), "tst_vPoint.tv_fX");
  // Backward from a fresh start: the last variable first, then the functions.
  Input().InitDrovaneSuggestion();
  EXPECT_STREQ(Input().ProcessInputLineBackward("tst_vPoint.tv_f", 15, slCaret).c_str(), "tst_vPoint.tv_fY");
  EXPECT_STREQ(Input().ProcessInputLineBackward("tst_vPoint.tv_f", 15, slCaret).c_str(), "tst_vPoint.tv_fX");
  EXPECT_STREQ(Input().ProcessInputLineBackward("tst_vPoint.tv_f", 15, slCaret).c_str(), "tst_vPoint.tv_f");
  // Two members deep with a partial name: no completion.
  Input().InitDrovaneSuggestion();
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_hHolder.th_vPos.tv", 22, slCaret).c_str(),
               "tst_hHolder.th_vPos.tv");
  // Not a class instance, or no instance at all.
  Input().InitDrovaneSuggestion();
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_iValue.x", 12, slCaret).c_str(), "tst_iValue.x");
  EXPECT_STREQ(Input().ProcessInputLineForward("nothing.x", 9, slCaret).c_str(), "nothing.x");
}

TEST_F(ConsoleInputTest, PathEndingWithADotListsMembersOneByOneAndWraps) {
  SLONG slCaret = -1;
  Input().InitDrovaneSuggestion();
  const char* astrExpected[] = {"tst_vPoint.tv_fX", "tst_vPoint.tv_fY", "tst_vPoint.tv_iHidden",
                                "tst_vPoint.tv_Length()", "tst_vPoint.tv_fX"};
  for (const char* str : astrExpected) {
    EXPECT_STREQ(Input().ProcessInputLineForward("tst_vPoint.", 11, slCaret).c_str(), str);
  }
  EXPECT_STREQ(Input().ProcessInputLineBackward("tst_vPoint.", 11, slCaret).c_str(),
               "tst_vPoint.tv_Length()");
  EXPECT_EQ(slCaret, 21);
  // A path through a class-typed member lists that member's class.
  Input().InitDrovaneSuggestion();
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_hHolder.th_vPos.", 20, slCaret).c_str(),
               "tst_hHolder.th_vPos.tv_fX");
  Input().InitDrovaneSuggestion();
  EXPECT_STREQ(Input().ProcessInputLineForward("tst_hHolder.th_iCount.", 22, slCaret).c_str(),
               "tst_hHolder.th_iCount.");
}

TEST_F(ConsoleInputTest, SuggestionPrintsTheMembersInColumns) {
  conBeginCapture();
  Input().DrovaneSuggestion("tst_vPoint.");
  std::vector<std::string> astr = Lines(conEndCapture());
  // A line feed, the variables four to a row, a line feed, the functions the same way.
  ASSERT_EQ(astr.size(), 3u) << Joined(astr);
  EXPECT_EQ(astr[0], "");
  EXPECT_EQ(astr[1], std::string("tv_fX") + std::string(36, ' ') + "tv_fY" + std::string(36, ' ') +
                         "tv_iHidden" + std::string(31, ' '));
  EXPECT_EQ(astr[2], "tv_Length()" + std::string(30, ' '));
  conBeginCapture();
  Input().DrovaneSuggestion("tst_hHolder.th_vPos.");
  astr = Lines(conEndCapture());
  ASSERT_EQ(astr.size(), 2u) << Joined(astr);
  EXPECT_EQ(astr[1], std::string("tv_fX") + std::string(21, ' ') + "tv_fY" + std::string(21, ' ') +
                         "tv_iHidden" + std::string(16, ' '));
  conBeginCapture();
  Input().DrovaneSuggestion("tst_iValue.");
  Input().DrovaneSuggestion("nothing.x.");
  EXPECT_EQ(conEndCapture().Count(), 0);
}

TEST_F(ConsoleInputTest, MemberQueriesRefuseBadIndexes) {
  CDataInstance* pdi = CConsoleInput::GetClassInstance("tst_vPoint");
  ASSERT_NE(pdi, nullptr);
  EXPECT_EQ(CConsoleInput::GetMemberCount(pdi), 3);
  EXPECT_EQ(CConsoleInput::GetClassInstance("tst_iValue"), nullptr);
  EXPECT_EQ(CConsoleInput::GetMemberCount(mdFindDataByName("tst_iValue")), -1);
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdi->GetType());
  EXPECT_NE(CConsoleInput::GetClassMemberVar(pdts, 2), nullptr);
  EXPECT_EQ(CConsoleInput::GetClassMemberVar(pdts, 3), nullptr);
  EXPECT_EQ(CConsoleInput::GetClassMemberVar(pdts, -1), nullptr);
  EXPECT_NE(CConsoleInput::GetClassMemberFunction(pdts, 0), nullptr);
  EXPECT_EQ(CConsoleInput::GetClassMemberFunction(pdts, 1), nullptr);
  EXPECT_EQ(CConsoleInput::GetClassMemberVar(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace contest
