// Tests of the console: outputs and tags, callbacks, open lines, history, capture, once-only
// output, guard breaches, fatal errors, report dumpers and the batched-command queue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "core/src/Path_local.h"

using namespace DrovaneEngine;

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override {
    // Closes the numbered file outputs even when a test stopped at a failed ASSERT before its own
    // conCloseLog.
    for (INDEX iOutput = 3; iOutput < CON_MAX_OUTPUTS; iOutput++) {
      conCloseLog(iOutput);
    }
    corResetForTests();
  }

  // The newest lines of the history, oldest first.
  static std::vector<std::string> NewestLines(INDEX ctLines) {
    std::vector<std::string> astr;
    // conGetLine counts back from the newest line, so the loop runs downwards: for two lines it
    // reads index 1, then 0.
    for (INDEX i = ctLines - 1; i >= 0; i--) {
      astr.push_back(conGetLine(i).c_str());
    }
    return astr;
  }
};

// An application root in a fresh temporary folder, for tests that write log files.
class ConsoleLogTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    char achTemplate[] = "/tmp/drvconsoleXXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRootPath(m_strRoot.c_str());
  }
  // The base class closes outputs from 3 upwards, so output 1, the application log, is closed
  // here. Both happen before the folder with the files is deleted.
  void TearDown() override {
    ConsoleTest::TearDown();
    conCloseLog(1);
    corSetApplicationRootPath(m_strOldRoot.c_str());
    const std::string strCommand = "rm -rf '" + m_strRoot + "'";
    ASSERT_EQ(system(strCommand.c_str()), 0);
  }
  std::string ReadSoft(const char* strSoft) const {
    std::ifstream f(m_strRoot + "/" + strSoft, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  std::string m_strRoot;
  std::string m_strOldRoot;
};

TEST_F(ConsoleLogTest, FileOutputTagsLinesWithUptimeAndType) {
  timSetTestClocks(TRUE);
  // The time is fixed point with 32 fraction bits: milliseconds shifted up, then divided by 1000.
  // Rounded down, the value would lie just below 12.345 s, and cutting it to milliseconds would
  // give 12.344.
  timSetTestUptime(Time{((SQUAD(12345) << 32) + 999) / 1000});  // 12.345 s, rounded up
  ASSERT_TRUE(conOpenLog(3, "Logs/Deep/test.log", "w"));        // the folders do not exist yet
  EXPECT_TRUE(conIsTagsEnabled(3));
  conInfoF("plain %1\n", 1);
  conWarningF("careful\n");
  conErrorF("bad\n");
  // Two calls make one line here, and the expected file has one tag for it, at the line's start.
  conLogF("partial ");
  conLogF("line\n");
  conCloseLog(3);
  EXPECT_EQ(ReadSoft("Logs/Deep/test.log"),
            "[0012.345] plain 1\n"
            "[0012.345] W: careful\n"
            "[0012.345] E: bad\n"
            "[0012.345] partial line\n");
}

TEST_F(ConsoleLogTest, FatalLinesAreTaggedAndUntaggedOutputsStayPlain) {
  timSetTestClocks(TRUE);
  // 10007005 ms is 10007.005 s: the seconds are padded to four digits but must widen to five, not
  // be cut.
  timSetTestUptime(Time{((SQUAD(10007005) << 32) + 999) / 1000});  // beyond four digits
  ASSERT_TRUE(conOpenLog(4, "a.log", "w"));
  ASSERT_TRUE(conOpenLog(5, "b.log", "w"));
  conDisableTags(5);
  EXPECT_FALSE(conIsTagsEnabled(5));
  // The hook throws, which brings control back to the test instead of ending the process.
  conSetFatalErrorHook([](const char* str) { throw CSimpleException(str); });
  EXPECT_THROW(conFatalErrorF("stop\n"), CSimpleException);
  conCloseLog(4);
  conCloseLog(5);
  EXPECT_EQ(ReadSoft("a.log"), "[10007.005] F: stop\n");
  EXPECT_EQ(ReadSoft("b.log"), "stop\n");
}

TEST_F(ConsoleTest, TagsAreAPlainFlagNotACounter) {
  // Two disables and one enable would leave a counter still at "disabled". As a flag the tags are
  // on again, and so the save and restore below works without regard to earlier calls.
  conDisableTags(2);
  conDisableTags(2);
  conEnableTags(2);
  EXPECT_TRUE(conIsTagsEnabled(2));
  const BOOL bSaved = conIsTagsEnabled(2);
  conDisableTags(2);
  if (bSaved) conEnableTags(2);
  EXPECT_TRUE(conIsTagsEnabled(2));
  EXPECT_FALSE(conIsTagsEnabled(0));  // the history is never tagged
}

TEST_F(ConsoleLogTest, AppendModeKeepsEarlierContent) {
  ASSERT_TRUE(conOpenLog(3, "x.log", "w"));
  conDisableTags(3);
  conInfoF("first\n");
  conCloseLog(3);
  // Tags are not disabled again after this opening, yet the file is expected without them: the
  // setting belongs to the output number and outlasts closing and reopening.
  ASSERT_TRUE(conOpenLog(3, "x.log", "a"));
  conInfoF("second\n");
  conCloseLog(3);
  EXPECT_EQ(ReadSoft("x.log"), "first\nsecond\n");
  ASSERT_TRUE(conOpenLog(3, "x.log", "w"));
  conCloseLog(3);
  EXPECT_EQ(ReadSoft("x.log"), "");
}

TEST_F(ConsoleLogTest, OpenLogFailsSoftlyWithAWarning) {
  {
    // The inner block ends the stream's life, so the file is closed and complete on disk before
    // the cases use its name as a folder.
    std::ofstream f(m_strRoot + "/plainfile");
    f << "x";
  }
  struct CCase {
    INDEX iOutput;
    const char* strFile;
    const char* strMode;
  };
  const CCase acases[] = {
      {3, "plainfile/sub/x.log", "w"},  // a folder cannot be made under a file
      {3, "x.log", "r"},                // not a writing mode
      {3, "x.log", nullptr},
      {3, "", "w"},
      {0, "x.log", "w"},  // the history is not a file
      {2, "x.log", "w"},  // standard error is not a file
      {8, "x.log", "w"},
      {-1, "x.log", "w"},
  };
  for (const CCase& c : acases) {
    // The capture holds texts without types, so the type comes from the newest history line. One
    // captured line per case shows that a failed opening warns exactly once. The failure message
    // leaves out strMode, which is null in one case.
    conBeginCapture();
    EXPECT_FALSE(conOpenLog(c.iOutput, c.strFile, c.strMode)) << c.iOutput << " " << c.strFile;
    const CStringArray astr = conEndCapture();
    ConsoleMessageType eType = CMT_NONE;
    conGetLine(0, &eType);
    EXPECT_EQ(astr.Count(), 1);
    EXPECT_EQ(eType, CMT_WARNING);
  }
}

TEST_F(ConsoleLogTest, OutputTypesFilterAFileOutput) {
  ASSERT_TRUE(conOpenLog(3, "errors.log", "w"));
  conDisableTags(3);
  // The types are bits and can be combined in one mask, which applies to this output alone.
  conSetOutputTypes(3, CMT_ERROR | CMT_FATAL);
  conInfoF("info\n");
  conErrorF("error\n");
  conWarningF("warning\n");
  conCloseLog(3);
  EXPECT_EQ(ReadSoft("errors.log"), "error\n");
  EXPECT_EQ(conGetLine(0), "warning");  // the history still gets every line
}

TEST_F(ConsoleLogTest, CrashPrinterWritesToTheApplicationLog) {
  ASSERT_TRUE(conOpenLog(1, "Temp/app.log", "w"));
  conDisableTags(1);
  conInfoF("before\n");
  // The crash text goes straight to output 1 and must land after what was printed before it, in
  // the order of the calls.
  rptPrintToCrashOutputs("crash text\n");
  conCloseLog(1);
  EXPECT_EQ(ReadSoft("Temp/app.log"), "before\ncrash text\n");
}

// The three vectors grow together, so one index gives the text, the type and the newest history
// line of the same call.
struct CRecorded {
  std::vector<std::string> astrLines;
  std::vector<ConsoleMessageType> aeTypes;
  std::vector<std::string> astrNewestAtCall;
};

void RecordLine(void* pUser, const char* strLine, ConsoleMessageType eType) {
  // The user pointer comes back untyped: whoever registers this function must pass a CRecorded
  // that lives until the callback is removed.
  CRecorded* prec = static_cast<CRecorded*>(pUser);
  prec->astrLines.push_back(strLine);
  prec->aeTypes.push_back(eType);
  prec->astrNewestAtCall.push_back(conGetLine(0).c_str());
}

TEST_F(ConsoleTest, CallbacksGetCompleteLinesWithTheTypeThatBeganThem) {
  CRecorded rec;
  conAddLineCallback(&RecordLine, &rec);
  conWarningF("begun as a warning, ");
  EXPECT_TRUE(rec.astrLines.empty());  // the line is still open
  // This one call completes three lines: the open warning, "second line" and an empty line from
  // the last line end. The first keeps the type of the call that began it.
  conInfoF("ended as info\nsecond line\n\n");
  conRemLineCallback(&RecordLine, &rec);
  conInfoF("not seen\n");
  ASSERT_EQ(rec.astrLines.size(), 3u);
  EXPECT_EQ(rec.astrLines[0], "begun as a warning, ended as info");
  EXPECT_EQ(rec.aeTypes[0], CMT_WARNING);
  EXPECT_EQ(rec.astrLines[1], "second line");
  EXPECT_EQ(rec.aeTypes[1], CMT_INFO);
  EXPECT_EQ(rec.astrLines[2], "");
  // Each line is in the history before its callback runs.
  EXPECT_EQ(rec.astrNewestAtCall[2], "");
  ConsoleMessageType eType = CMT_NONE;
  // By now "not seen" is at index 0, the empty line at 1 and "second line" at 2, so the line begun
  // as a warning is at 3.
  EXPECT_EQ(conGetLine(3, &eType), "begun as a warning, ended as info");
  EXPECT_EQ(eType, CMT_WARNING);
}

TEST_F(ConsoleTest, CallbacksRunInRegistrationOrder) {
  static std::vector<int> aiOrder;
  aiOrder.clear();
  auto pfnFirst = [](void*, const char*, ConsoleMessageType) { aiOrder.push_back(1); };
  auto pfnSecond = [](void*, const char*, ConsoleMessageType) { aiOrder.push_back(2); };
  conAddLineCallback(pfnFirst, nullptr);
  conAddLineCallback(pfnSecond, nullptr);
  conInfoF("x\n");
  // Removing the first callback must leave the second registered, hence 1, 2 for "x" and a lone 2
  // for "y".
  conRemLineCallback(pfnFirst, nullptr);
  conInfoF("y\n");
  conRemLineCallback(pfnSecond, nullptr);
  EXPECT_EQ(aiOrder, (std::vector<int>{1, 2, 2}));
}

void AnswerPing(void* pUser, const char* strLine, ConsoleMessageType eType) {
  // Recording comes before the nested print, so "ping" is stored ahead of "pong". The nested call
  // sees "pong", prints nothing more and ends the recursion.
  RecordLine(pUser, strLine, eType);
  if (std::string(strLine) == "ping") {
    conInfoF("pong\n");  // printing from a callback completes a line of its own
  }
}

TEST_F(ConsoleTest, CallbackThatPrintsSeesItsOwnLineToo) {
  CRecorded rec;
  conAddLineCallback(&AnswerPing, &rec);
  conInfoF("ping\n");
  conRemLineCallback(&AnswerPing, &rec);
  EXPECT_EQ(rec.astrLines, (std::vector<std::string>{"ping", "pong"}));
  EXPECT_EQ(NewestLines(2), (std::vector<std::string>{"ping", "pong"}));
}

// Each call prints a complete line, which would call this function again without end, so the
// console itself has to limit the depth.
void PrintForever(void* pUser, const char*, ConsoleMessageType) {
  (*static_cast<INDEX*>(pUser))++;
  conInfoF("again\n");
}

TEST_F(ConsoleTest, CallbackThatAlwaysPrintsIsCutOffInsteadOfOverflowingTheStack) {
  INDEX ctCalls = 0;
  conAddLineCallback(&PrintForever, &ctCalls);
  conInfoF("start\n");
  conRemLineCallback(&PrintForever, &ctCalls);
  // More than one call shows that nested lines do reach the callback; fewer than 100 shows that
  // the nesting is cut off.
  EXPECT_GT(ctCalls, 1);
  EXPECT_LT(ctCalls, 100);
}

TEST_F(ConsoleTest, OpenLinesAreKeptPerThread) {
  // The two promises fix the order of the prints: A1, then B1 and B2, then A2. Without them the
  // threads could run one after the other and the open lines would not overlap.
  std::promise<void> prmOpened, prmOtherDone;
  std::thread th([&] {
    conWarningF("A1 ");
    prmOpened.set_value();
    prmOtherDone.get_future().wait();
    conInfoF("A2\n");
  });
  prmOpened.get_future().wait();
  conInfoF("B1 ");
  conInfoF("B2\n");
  prmOtherDone.set_value();
  th.join();
  // The main thread's line is completed first and is therefore the older one. The other line keeps
  // the warning type of "A1 ", although its end was printed as info.
  EXPECT_EQ(NewestLines(2), (std::vector<std::string>{"B1 B2", "A1 A2"}));
  ConsoleMessageType eType = CMT_NONE;
  conGetLine(0, &eType);
  EXPECT_EQ(eType, CMT_WARNING);
}

TEST_F(ConsoleTest, LinesFromManyThreadsStayWhole) {
  // The callback may run on both printing threads, so the counters are atomic. They are static
  // because a lambda passed as a function pointer cannot capture, and are set back to 0 for a
  // repeated run.
  static std::atomic<INDEX> ctSeen{0};
  static std::atomic<INDEX> ctTorn{0};
  ctSeen = 0;
  ctTorn = 0;
  auto pfnCheck = [](void*, const char* strLine, ConsoleMessageType) {
    ctSeen++;
    const std::string str = strLine;
    if (str != "thread 0 part one part two" && str != "thread 1 part one part two") ctTorn++;
  };
  conAddLineCallback(pfnCheck, nullptr);
  conCloseLog(2);  // keep the test's output short
  constexpr INDEX CT_LINES = 500;
  std::vector<std::thread> ath;
  for (INDEX iThread = 0; iThread < 2; iThread++) {
    ath.emplace_back([iThread] {
      for (INDEX i = 0; i < CT_LINES; i++) {
        conInfoF("thread %1 ", iThread);
        conInfoF("part one ");
        conInfoF("part two\n");
      }
    });
  }
  // Both threads must have finished before the callback is removed, or lines printed later would
  // go uncounted. Two threads with 500 lines each give 1000 calls.
  for (std::thread& th : ath) th.join();
  conRemLineCallback(pfnCheck, nullptr);
  EXPECT_EQ(ctSeen.load(), 2 * CT_LINES);
  EXPECT_EQ(ctTorn.load(), 0);
}

TEST_F(ConsoleTest, HistoryGivesNewestFirstAndNothingBeyond) {
  conInfoF("one\n");
  conWarningF("two\n");
  conErrorF("three\n");
  ConsoleMessageType eType = CMT_NONE;
  EXPECT_EQ(conGetLine(0, &eType), "three");
  EXPECT_EQ(eType, CMT_ERROR);
  EXPECT_EQ(conGetLine(1, &eType), "two");
  EXPECT_EQ(eType, CMT_WARNING);
  EXPECT_EQ(conGetLine(2), "one");
  // The type is set to something else first, so that CMT_NONE afterwards proves the call wrote it.
  // A negative index is treated like one beyond the oldest line.
  eType = CMT_INFO;
  EXPECT_EQ(conGetLine(3, &eType), "");
  EXPECT_EQ(eType, CMT_NONE);
  eType = CMT_INFO;
  EXPECT_EQ(conGetLine(-1, &eType), "");
  EXPECT_EQ(eType, CMT_NONE);
}

TEST_F(ConsoleTest, HistoryKeepsTheLast1024Lines) {
  conCloseLog(2);
  for (INDEX i = 0; i < 1030; i++) {
    conLogF("line %1\n", i);
  }
  EXPECT_EQ(conGetLine(0), "line 1029");
  EXPECT_EQ(conGetLine(1023), "line 6");
  ConsoleMessageType eType = CMT_INFO;
  EXPECT_EQ(conGetLine(1024, &eType), "");
  EXPECT_EQ(eType, CMT_NONE);
}

TEST_F(ConsoleTest, CaptureCollectsTheCompleteLinesInBetween) {
  conInfoF("before\n");
  conBeginCapture();
  // The second piece, "b", stays open and is joined by the warning to "bc", so the captured lines
  // are "a" and "bc". "still open" has no line end before the capture stops and is not collected.
  conInfoF("a\nb");
  conWarningF("c\n");
  conInfoF("still open");
  const CStringArray astr = conEndCapture();
  // Ends the open line, which would otherwise become the start of the next text this thread
  // prints.
  conInfoF("\n");
  ASSERT_EQ(astr.Count(), 2);
  EXPECT_EQ(astr[0], "a");
  EXPECT_EQ(astr[1], "bc");
  EXPECT_EQ(conEndCapture().Count(), 0);  // nothing captured outside a capture
}

TEST_F(ConsoleTest, OutputOnceIsKeyedByTypeAndFormattedText) {
  conBeginCapture();
  // The first pass prints three lines and the next two passes none. The first and third captured
  // texts are equal but differ in type, so they count as two different outputs.
  for (INDEX i = 0; i < 3; i++) {
    conOutputOnce(CMT_WARNING, "Missing %1\n", "a.tex");
    conOutputOnce(CMT_WARNING, "Missing %1\n", "b.tex");
    conOutputOnce(CMT_ERROR, "Missing %1\n", "a.tex");
  }
  CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 3);
  EXPECT_EQ(astr[0], "Missing a.tex");
  EXPECT_EQ(astr[1], "Missing b.tex");
  EXPECT_EQ(astr[2], "Missing a.tex");

  corResetForTests();  // forgets what was printed
  conBeginCapture();
  conOutputOnce(CMT_WARNING, "Missing %1\n", "a.tex");
  astr = conEndCapture();
  EXPECT_EQ(astr.Count(), 1);
}

INDEX _iGuardedFirstLine = 0;
INDEX GuardedFirst(INDEX i) {
  if (i < 0) {
    // The number stored is that of the line directly below, where the breach is logged. Nothing
    // may come between the two, not even a comment, or the expected message no longer matches.
    _iGuardedFirstLine = __LINE__ + 1;
    corLogGuardBreach();
    return 0;
  }
  return i;
}

// Two breaches in one function, each with its own line number, show that the site and not the
// function name decides what has been reported.
INDEX GuardedTwoSites(INDEX i) {
  if (i < 0) {
    corLogGuardBreach();
    return 0;
  }
  if (i > 100) {
    corLogGuardBreach();
    return 100;
  }
  return i;
}

TEST_F(ConsoleTest, GuardBreachWarnsOncePerSiteAndCountsEveryTime) {
  conBeginCapture();
  for (INDEX i = 0; i < 3; i++) {
    EXPECT_EQ(GuardedFirst(-1), 0);
  }
  EXPECT_EQ(GuardedTwoSites(-1), 0);
  EXPECT_EQ(GuardedTwoSites(1000), 100);
  EXPECT_EQ(GuardedTwoSites(1000), 100);
  EXPECT_EQ(GuardedTwoSites(5), 5);
  CStringArray astr = conEndCapture();
  // Three breaches in GuardedFirst and three in GuardedTwoSites make 6, and the argument 5 adds
  // none. The lines are fewer, one for each of the three sites.
  EXPECT_EQ(corGetGuardBreachCount(), 6);
  ASSERT_EQ(astr.Count(), 3);
  EXPECT_EQ(std::string(astr[0].c_str()), "Guard breach in GuardedFirst (" + std::string(__FILE__) + ":" +
                                              std::to_string(_iGuardedFirstLine) + ").");
  EXPECT_NE(astr[1], astr[2]);  // two sites in one function, two lines
  ConsoleMessageType eType = CMT_NONE;
  conGetLine(0, &eType);
  EXPECT_EQ(eType, CMT_WARNING);

  // The reset clears the count and also the memory of reported sites, so the next breach at a
  // known site prints again.
  corResetGuardBreaches();
  EXPECT_EQ(corGetGuardBreachCount(), 0);
  conBeginCapture();
  GuardedFirst(-1);
  GuardedFirst(-1);
  astr = conEndCapture();
  EXPECT_EQ(astr.Count(), 1);  // re-armed
  EXPECT_EQ(corGetGuardBreachCount(), 2);
}

// Null outside the tests that collect names. The dumpers check it, so they can also run where no
// list is set, as in the test that ends the process.
std::vector<std::string>* _pastrDumped = nullptr;
void TestDumper(ReportPrintFunction pfnPrint) {
  if (_pastrDumped != nullptr) _pastrDumped->push_back("dumped");
  pfnPrint("test dumper ran\n");
}
void SecondDumper(ReportPrintFunction) {
  if (_pastrDumped != nullptr) _pastrDumped->push_back("second");
}

TEST_F(ConsoleTest, FatalErrorThroughTheHookThrowsAfterPrintingAndDumping) {
  std::vector<std::string> astrDumped;
  _pastrDumped = &astrDumped;
  rptAddReportDumper(&TestDumper);
  rptAddReportDumper(&SecondDumper);
  static std::string strHookMessage;
  // The hook leaves by throwing, so whatever the checks below find, the printed line and the
  // dumpers' entries, was done before it was called.
  conSetFatalErrorHook([](const char* str) {
    strHookMessage = str;
    throw CSimpleException(str);
  });
  conInfoF("an open line ");
  try {
    conFatalErrorF("Out of %1.", "luck");
    // Reached if the fatal error returns to its caller, which must not happen.
    ADD_FAILURE() << "no exception";
  } catch (const CSimpleException& ex) {
    EXPECT_STREQ(ex.GetDescription(), "Out of luck.");
  }
  EXPECT_EQ(strHookMessage, "Out of luck.");
  ConsoleMessageType eType = CMT_NONE;
  EXPECT_EQ(conGetLine(0, &eType), "Out of luck.");
  EXPECT_EQ(eType, CMT_FATAL);
  // The open line is completed by the fatal error with its own text and type, so the message does
  // not get attached to it.
  EXPECT_EQ(conGetLine(1, &eType), "an open line ");  // kept as a line of its own
  EXPECT_EQ(eType, CMT_INFO);
  EXPECT_EQ(astrDumped, (std::vector<std::string>{"dumped", "second"}));

  // The older name does the same, and a second fatal error works like the first.
  astrDumped.clear();
  // With the first dumper removed, the list after the second error shows that the other one stays
  // registered.
  rptRemReportDumper(&TestDumper);
  EXPECT_THROW(FatalError_old("MMX %1", "missing"), CSimpleException);
  EXPECT_EQ(conGetLine(0), "MMX missing");
  EXPECT_EQ(astrDumped, (std::vector<std::string>{"second"}));
  rptRemReportDumper(&SecondDumper);
  _pastrDumped = nullptr;
}

TEST_F(ConsoleTest, FatalErrorEndsTheProcessWithCode3) {
  // In this style the child process starts the test program anew instead of going on from a fork,
  // which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  rptAddReportDumper(&TestDumper);
  // No hook is set here, so the process really ends. The pattern is matched against the child's
  // standard error and allows other output between the message and the dumper's text.
  EXPECT_EXIT(conFatalErrorF("boom %1", 7), ::testing::ExitedWithCode(3), "F: boom 7(.|\n)*test dumper ran");
  rptRemReportDumper(&TestDumper);
}

TEST_F(ConsoleTest, RemovingAnUnknownDumperChangesNothing) {
  std::vector<std::string> astrDumped;
  _pastrDumped = &astrDumped;
  rptAddReportDumper(&SecondDumper);
  rptRemReportDumper(&TestDumper);
  // Runs the remaining dumper once. The second run, after its removal, must add nothing, so the
  // list ends with a single entry.
  rptRunReportDumpers([](const char*) {});
  rptRemReportDumper(&SecondDumper);
  rptRunReportDumpers([](const char*) {});
  EXPECT_EQ(astrDumped, (std::vector<std::string>{"second"}));
  _pastrDumped = nullptr;
}

TEST_F(ConsoleTest, CrashCommandsAreOffByDefault) { EXPECT_EQ(dbg_bAllowCrashCommands, FALSE); }

// ---- The batched-command queue ----

struct CWalk {
  std::vector<std::string> astrSeen;
  const char* strRemove = nullptr;   // module of the entries to remove
  const char* strRequeue = nullptr;  // module of the entries that queue one more command
};

BOOL WalkCommands(void* pUser, CBatchedCommand& bc) {
  CWalk* pwalk = static_cast<CWalk*>(pUser);
  // An entry is noted as module:name=text, so one without a module starts with a colon, as in
  // ":gfx_iWidth=640".
  pwalk->astrSeen.push_back(std::string(bc.bc_strModule.c_str()) + ":" + bc.bc_strName.c_str() + "=" +
                            bc.bc_strText.c_str());
  if (pwalk->strRequeue != nullptr && bc.bc_strModule == pwalk->strRequeue) {
    conQueueBatchedCommand(BCO_HOST, "Queued", "", "from the walk");
  }
  // TRUE asks the queue to drop this entry and FALSE keeps it. With strRemove null the walk just
  // looks.
  return pwalk->strRemove != nullptr && bc.bc_strModule == pwalk->strRemove ? TRUE : FALSE;
}

class ConsoleQueueTest : public ConsoleTest {};

TEST_F(ConsoleQueueTest, WalkKeepsQueueOrderAndRemovesWhatItRan) {
  conQueueBatchedCommand(BCO_SETTINGSFILE, "Engine", nullptr, "a = 1;");
  conQueueBatchedCommand(BCO_CONFIGFILE, "Game", "", "b = 2;");
  conQueueBatchedCommand(BCO_COMMANDLINE, "", "gfx_iWidth", "640");
  conQueueBatchedCommand(BCO_SETTINGSFILE, "Engine", "", "c = 3;");
  EXPECT_EQ(conGetBatchedCommandsCount(), 4);

  CWalk walk;
  // The two "Engine" entries are first and last in the queue. Removing them must not disturb the
  // visits to the ones between, and 4 - 2 leaves 2 in their old order.
  walk.strRemove = "Engine";
  conForEachBatchedCommand(&WalkCommands, &walk);
  EXPECT_EQ(walk.astrSeen, (std::vector<std::string>{"Engine:=a = 1;", "Game:=b = 2;", ":gfx_iWidth=640",
                                                     "Engine:=c = 3;"}));
  EXPECT_EQ(conGetBatchedCommandsCount(), 2);

  CWalk walkRest;
  conForEachBatchedCommand(&WalkCommands, &walkRest);
  EXPECT_EQ(walkRest.astrSeen, (std::vector<std::string>{"Game:=b = 2;", ":gfx_iWidth=640"}));
}

TEST_F(ConsoleQueueTest, EntryFieldsKeepOriginAndTexts) {
  conQueueBatchedCommand(BCO_COMMANDLINE, nullptr, "name", nullptr);
  INDEX iOrigin = 0;
  bool bNullsAreEmpty = false;
  conForEachBatchedCommand(
      [](void* pUser, CBatchedCommand& bc) -> BOOL {
        *static_cast<INDEX*>(pUser) = bc.bc_iOrigin;
        // Keeping the entry is necessary, since the second walk reads the same one.
        return FALSE;
      },
      &iOrigin);
  conForEachBatchedCommand(
      [](void* pUser, CBatchedCommand& bc) -> BOOL {
        *static_cast<bool*>(pUser) = bc.bc_strModule == "" && bc.bc_strText == "" && bc.bc_strName == "name";
        return FALSE;
      },
      &bNullsAreEmpty);
  EXPECT_EQ(iOrigin, BCO_COMMANDLINE);
  EXPECT_TRUE(bNullsAreEmpty);
}

TEST_F(ConsoleQueueTest, CommandsQueuedDuringTheWalkWaitForTheNextWalk) {
  conQueueBatchedCommand(BCO_CONFIGFILE, "First", "", "x");
  conQueueBatchedCommand(BCO_CONFIGFILE, "Second", "", "y");
  CWalk walk;
  walk.strRequeue = "First";
  walk.strRemove = "First";
  // "First" queues a command and is then removed: 2 + 1 - 1 leaves 2. The new entry is not visited
  // now, so a callback that always queues cannot make a walk endless.
  conForEachBatchedCommand(&WalkCommands, &walk);
  EXPECT_EQ(walk.astrSeen, (std::vector<std::string>{"First:=x", "Second:=y"}));
  EXPECT_EQ(conGetBatchedCommandsCount(), 2);

  CWalk walkNext;
  // The next walk visits "Second" and the queued entry, and removes the latter, which leaves 1.
  walkNext.strRemove = "Queued";
  conForEachBatchedCommand(&WalkCommands, &walkNext);
  EXPECT_EQ(walkNext.astrSeen, (std::vector<std::string>{"Second:=y", "Queued:=from the walk"}));
  EXPECT_EQ(conGetBatchedCommandsCount(), 1);
}

TEST_F(ConsoleQueueTest, EntriesClearedDuringTheWalkAreSkipped) {
  conQueueBatchedCommand(BCO_HOST, "A", "", "1");
  conQueueBatchedCommand(BCO_HOST, "B", "", "2");
  INDEX ctCalls = 0;
  conForEachBatchedCommand(
      [](void* pUser, CBatchedCommand&) -> BOOL {
        (*static_cast<INDEX*>(pUser))++;
        // Empties the queue while the walk is at "A", so "B" must not be visited. Returning TRUE
        // then asks for the removal of an entry that is already gone, which has to do nothing.
        conClearBatchedCommands();
        return TRUE;
      },
      &ctCalls);
  EXPECT_EQ(ctCalls, 1);
  EXPECT_EQ(conGetBatchedCommandsCount(), 0);
  conForEachBatchedCommand(nullptr, nullptr);  // no function: nothing happens
}

TEST_F(ConsoleQueueTest, ResetEmptiesTheQueue) {
  conQueueBatchedCommand(BCO_HOST, "A", "", "1");
  corResetForTests();
  EXPECT_EQ(conGetBatchedCommandsCount(), 0);
}

}  // namespace
