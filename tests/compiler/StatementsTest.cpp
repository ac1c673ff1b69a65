// Tests of statement compilation: the error messages, the code of loops, switches, 'break' and
// 'continue', declarations, returns, state statements, objects, prints, traces and call pushes,
// and statement programs run on the machine.
#include <algorithm>

#include "Core/MetaData.h"
#include "coredecl/CoreDeclarations.h"
#include "tests/compiler/CompilerTestFixture.h"

namespace bodiestest {

using namespace DrovaneEngine;
using CBodiesTest = CCompilerTest;

namespace {

// Compares whole strings, so an expected error has to equal a captured line to the last character.
// A line that merely contains the text does not count.
bool Contains(const std::vector<std::string>& astr, const std::string& str) {
  return std::find(astr.begin(), astr.end(), str) != astr.end();
}

// The address a "Lxxxx:" label line of a disassembly names; -1 for other lines.
std::string LabelOf(const std::string& strLine) {
  // Takes what follows the first '@', which is how a jump or branch names its target. The result
  // has no colon, so callers append ":" before they compare it with a label line. A line without
  // '@' gives an empty string.
  const size_t iAt = strLine.find('@');
  return iAt == std::string::npos ? "" : strLine.substr(iAt + 1);
}

struct CStatementError {
  const char* se_strSource;
  INDEX se_iLine;
  const char* se_strMessage;
};

}  // namespace

// Adds nothing to the shared fixture and only gives these tests a suite name of their own. When a
// test calls Compile() more than once, the later Disassemble() and Run() calls work on the program
// compiled last.
class CStatementsTest : public CBodiesTest {};

// Pins the wording and the line of each error, so changing a message in the compiler, even its
// spelling, means changing the row here too.
TEST_F(CStatementsTest, ReportsStatementErrorsWithExactTexts) {
  const CStatementError ase[] = {
      {"function void f() {\n  break;\n}", 2, "Invalid statement."},
      {"function void f() {\n  continue;\n}", 2, "Invalid statement."},
      {"function void f() {\n  5;\n}", 2, "Invalid statement."},
      {"function void f() {\n  var SLONG x;\n  var SLONG x;\n}", 3,
       "multiple defition of \"x\". Already defined in this scope."},
      {"function void f() {\n  var SLONG x;\n  while (1) {\n    switch (x) { case 1: { continue; } }\n  }\n}",
       4, "'continue' does nothing in 'switch'"},
      {"function void f() {\n  var SLONG x;\n  switch (x) {\n    default: { }\n    default: { } }\n}", 5,
       "more than one 'default' clause in a switch statement."},
      {"function void f() {\n  return 5;\n}", 2, "function with return type 'void' can not return a value"},
      {"function SLONG f() {\n  return;\n}", 2, "function must return a value"},
      {"function void f() {\n  sleep(1.0);\n}", 2, "'sleep' and 'yield' must be used inside a state."},
      {"ver(1) class C { state S { function void g() {\n  yield;\n} { } } };", 2,
       "'sleep' and 'yield' must be used inside a state."},
      {"ver(1) class C { function void g() {\n  gotostate Nowhere;\n} };", 2,
       "Unknown identifier: 'Nowhere'."},
      {"ver(1) class C { function void g() {\n  var SLONG s;\n  gotostate s;\n} };", 3,
       "\"s\" is not a state"},
      {"function void f() {\n  var SLONG a;\n  memDelete(a);\n}", 3, "'delete' must be used on a handle."},
      {"function void f() {\n  memDelete(zz);\n}", 2, "Unknown identifier: 'zz'."},
      {"ver(1) class CA { var SLONG m_a; };\nver(1) class CB { var SLONG m_b; };\n"
       "function void f() {\n  var CA a;\n  var CB b;\n  copy(a, b);\n}",
       6, "can't copy object of type \"CB\" to object of type \"CA\"."},
      {"function void f() {\n  var SLONG a;\n  var SLONG b;\n  copy(a, b);\n}", 4,
       "copy destination type is not a struct, pointer or a handle. Type is: SLONG"},
      {"ver(1) class CA { var SLONG m_a; };\nfunction void f() {\n  var CA a;\n  conInfo(1, a);\n}", 4,
       "unsupported data type in 'print'."},
      {"function void f() {\n  var CNoSuchType x;\n}", 2, "Unknown data type in declaration: CNoSuchType."},
      {"function void f() {\n  var CNoSuchType* p;\n}", 2, "Unknown data type in declaration: CNoSuchType."},
      {"function void f() {\n  var CNoSuchType a[3];\n}", 2,
       "unknown data type in variable declaration: CNoSuchType."},
      {"function CString s() { return s(); }\nfunction void f() {\n  var SLONG a;\n  a = a && s() == s();\n}",
       4, "construction of an object not allowed in early-out expression evaluation. class: \"CString\""},
      {"function void f() {\n  var SLONG a[5000];\n}", 2,
       "frame of function \"f\" is larger than the script stack (20000 bytes)."},
  };
  // The expected error may stand anywhere among the reported ones, because one bad statement can
  // cause several. The first error is printed only to help when a row fails. EXPECT rather than
  // ASSERT lets the remaining rows run after a failure.
  for (const CStatementError& se : ase) {
    EXPECT_FALSE(Compile(se.se_strSource)) << se.se_strSource;
    EXPECT_TRUE(Contains(m_astrErrors, ErrorLine(se.se_iLine, se.se_strMessage)))
        << se.se_strSource << "\nfirst error: " << FirstError();
  }
}

// The label stands in a block nested inside the state's code block. A label there is reported as
// not found in the state, although it is written within the state's braces.
TEST_F(CStatementsTest, LabelOutsideTheStateCodeBlockIsNotAStateLabel) {
  EXPECT_FALSE(Compile("ver(1) class C { state S { {\n  {\n    Inner:\n    yield;\n  }\n} } };"));
  const std::string strError = FirstError();
  // Only the start of the message is compared, up to the quote that opens the state's name, so the
  // test does not depend on how that name is written. The 3 is the line of "Inner:" in the source.
  EXPECT_NE(strError.find("(3) : error : label \"Inner\" not found in state \""), std::string::npos)
      << strError;
}

TEST_F(CStatementsTest, ProfileNeedsTheProfileSampleTypeAndItsMethod) {
  // The type lookup is global and outlives a single test, so the core module is declared only when
  // the type is not there yet.
  if (mdFindByName("CProfileSampleManual") == nullptr) mdDeclareModuleCore();
  ASSERT_NE(mdFindByName("CProfileSampleManual"), nullptr);
  // The error can be provoked only while the method is unknown. Where it is already declared, this
  // part is skipped and the test checks no more than the presence of the type.
  if (mdFindDataByName("CProfileSampleManual::SetSectionName") == nullptr) {
    EXPECT_FALSE(Compile("function void f() {\n  PROFILE(\"Section\");\n}"));
    EXPECT_TRUE(
        Contains(m_astrErrors, ErrorLine(2,
                                         "Unable to generate code for PROFILE because is "
                                         "\"CProfileSampleManual::SetSectionName\" an unknown function.")))
        << FirstError();
  }
}

TEST_F(CStatementsTest, ProfileSectionLivesAsALocalSampleUntilItsBlockEnds) {
  if (mdFindByName("CProfileSampleManual") == nullptr) mdDeclareModuleCore();
  // A stand-in for the method when the engine does not declare it: the code is only compiled.
  std::unique_ptr<CDataInstance> pdiStandIn;
  if (mdFindDataByName("CProfileSampleManual::SetSectionName") == nullptr) {
    pdiStandIn = std::make_unique<CDataInstance>("CProfileSampleManual::SetSectionName", nullptr,
                                                 CTypeID(md_pdtVoid), 0);
    ASSERT_TRUE(mdRegisterData(pdiStandIn.get()));
  }
  // The extra braces matter: they give the section a block that ends before the function does, so
  // the destruction looked for below belongs to that block.
  ASSERT_TRUE(Compile("function void f() {\n  { PROFILE(\"Section\"); }\n}")) << FirstError();
  const std::vector<std::string> astr = Opcodes(Disassemble("f"));
  // The sequence is construct the sample, call the method with the section name, clean up the
  // call, destruct the sample. std::search accepts it only as an unbroken run, so an instruction
  // slipped in between fails the test.
  const std::vector<std::string> astrExpected = {"OP_CONSTRUCT_EXTERN", "OP_LADDR",     "OP_PUSH_N",
                                                 "OP_CALL_EXTERN",      "OP_CALL_EXIT", "OP_DESTRUCT_EXTERN"};
  EXPECT_NE(std::search(astr.begin(), astr.end(), astrExpected.begin(), astrExpected.end()), astr.end())
      << Disassemble("f");
  // The call exit carries the size of a single pointer. The size is taken from VM_POINTER_SIZE so
  // that the test holds for whatever pointer size the build uses.
  EXPECT_EQ(InstructionsOf(Disassemble("f"), "OP_CALL_EXIT")[0],
            "OP_CALL_EXIT #" + std::to_string(VM_POINTER_SIZE));
  // Called while pdiStandIn still exists. A local is destroyed only when the test function
  // returns, so whatever Finish() does can still rely on the registered method.
  Finish();
}

// A loop condition runs every iteration: the strings it makes are destructed each time, before
// the branch, and not once after the loop.
TEST_F(CStatementsTest, LoopConditionsDestructTheirTemporariesEveryIteration) {
  // The same condition in the three loop forms. It joins s and "x" into a new string, so there is
  // a temporary to destruct, and k < 4 ends the loop: "ax" never equals "y", so k counts 0, 1, 2,
  // 3, 4 and 4 is printed.
  const char* const astrLoops[] = {
      "while (s + \"x\" != \"y\" && k < 4) { k += 1; }",
      "do { k += 1; } while (s + \"x\" != \"y\" && k < 4);",
      "for (k = 0; s + \"x\" != \"y\" && k < 4; s = s + \"\") { k += 1; }",
  };
  for (const char* strLoop : astrLoops) {
    ASSERT_TRUE(Compile(std::string("function void Main() { var CString s = \"a\"; var SLONG k = 0; ") +
                        strLoop + " conInfo(k); }"))
        << strLoop << "\n"
        << FirstError();
    const std::vector<std::string> astr = Opcodes(Disassemble("Main"));
    // Every conditional branch of the loop follows the destruction of the condition's strings.
    INDEX ctBranches = 0;
    // Looks at the opcode just before each conditional branch. The && creates a branch of its own,
    // recognised by the OP_MOV_L2L in front of it; that one decides whether k < 4 is evaluated at
    // all and is left out of the check.
    for (size_t i = 0; i < astr.size(); i++) {
      if (astr[i] != "OP_BRA_NE" && astr[i] != "OP_BRA_EQ") continue;
      if (i > 0 && astr[i - 1] == "OP_MOV_L2L") continue;  // the short-circuit's own branch
      ctBranches++;
      EXPECT_EQ(astr[i - 1], "OP_DESTRUCT_EXTERN") << strLoop;
    }
    // Without this count the loop above would also pass if it had found no branch to look at.
    EXPECT_GE(ctBranches, 1) << strLoop;
    EXPECT_EQ(Run("Main"), " 4 \n") << strLoop;
  }
}

// Most rows misuse a name: an unknown type, or the function f itself where a value, condition,
// handle, object or state is needed. The compiler has to answer with its error and carry on to a
// normal failed result.
TEST_F(CStatementsTest, BadDeclarationsAndStatementsFailWithoutCrashing) {
  const CStatementError ase[] = {
      {"function void f() { var CNope a[3]; }", 1, "unknown data type in variable declaration: CNope."},
      {"function void f() { var CNope* p; }", 1, "Unknown data type in declaration: CNope."},
      {"function void f() { var CNope& r; }", 1, "Unknown data type in declaration: CNope."},
      {"function void f() { var SLONG a[2]; a = 3; }", 1, "unsupported type in assignment"},
      {"function SLONG f() { return f; }", 1, "can't convert \"f\" to \"SLONG\""},
      {"function void f() { switch (f) { case 1: { } } }", 1, "can't convert \"f\" to \"SLONG\""},
      // A function named without a call is no condition: the branch would have nothing to read.
      {"function void f() {\n  while (f) { }\n}", 2, "expected '()' after function name \"f\"."},
      {"function void f() {\n  if (f) { }\n}", 2, "expected '()' after function name \"f\"."},
      {"function void f() {\n  do { } while (f);\n}", 2, "expected '()' after function name \"f\"."},
      {"function void f() { conInfo(f); }", 1, "unsupported data type in 'print'."},
      {"function void f() { memDelete(f); }", 1, "'delete' must be used on a handle."},
      {"function void f() { copy(f, f); }", 1,
       "copy destination type is not a struct, pointer or a handle. Type is: f"},
      {"function void f() { gotostate f; }", 1, "\"f\" is not a state"},
      {"ver(1) class C { state S { { gotostate S; gotostate T; } } };", 1, "Unknown identifier: 'T'."},
      {"ver(1) class C { latent L() { Run { return; break; } } };", 1, "Invalid statement."},
      {"ver(1) class C { destructor { return; } };", 1, "Invalid statement."},
      {"ver(1) class C : C { };", 1, "Class can't be derived from itself."},
  };
  for (const CStatementError& se : ase) {
    EXPECT_FALSE(Compile(se.se_strSource)) << se.se_strSource;
    EXPECT_TRUE(Contains(m_astrErrors, ErrorLine(se.se_iLine, se.se_strMessage)))
        << se.se_strSource << "\nfirst error: " << FirstError();
  }
  // A reference local needs no initialiser: it is declared like any other local.
  EXPECT_TRUE(Compile("function void f() { var SLONG& r; }")) << FirstError();
}

TEST_F(CStatementsTest, BlockGoesOnAfterAFailedStatement) {
  EXPECT_FALSE(
      Compile("function void f() {\n  break;\n  var SLONG x;\n  var SLONG x;\n  x = 3;\n  return 1;\n}"));
  EXPECT_TRUE(Contains(m_astrErrors, ErrorLine(2, "Invalid statement.")));
  EXPECT_TRUE(
      Contains(m_astrErrors, ErrorLine(4, "multiple defition of \"x\". Already defined in this scope.")));
  EXPECT_TRUE(
      Contains(m_astrErrors, ErrorLine(6, "function with return type 'void' can not return a value")));
}

TEST_F(CStatementsTest, WhileTestsFirstAndJumpsBackToItsCondition) {
  ASSERT_TRUE(
      Compile("function void Main() {\n  var SLONG a;\n  while (a < 3) { a = a + 1; }\n  conInfo(a);\n}"))
      << FirstError();
  // Works on full lines instead of opcodes, because the label lines and the jump targets are what
  // is being checked.
  const std::vector<std::string> astr = sccTestSplitLines(Disassemble("Main"));
  // L<start>: CMP; BRA_NE @<end>; ...; JUMP @<start>; L<end>:
  const auto itCmp = std::find_if(astr.begin(), astr.end(), [](const std::string& s) {
    return s.find("OP_CMP_LT_LS") != std::string::npos;
  });
  // Both ends are checked because the lines on either side of the comparison are read next: the
  // one before it should be the loop's start label, the one after it the branch out of the loop.
  ASSERT_NE(itCmp, astr.end());
  ASSERT_NE(itCmp, astr.begin());
  const std::string strStart = *(itCmp - 1);
  const std::string strBranch = *(itCmp + 1);
  ASSERT_NE(strBranch.find("OP_BRA_NE"), std::string::npos);
  // The loop's jump back is the first OP_JUMP in this program. Adding a break, continue or another
  // loop to the source could put a different jump first.
  const auto itJump = std::find_if(
      astr.begin(), astr.end(), [](const std::string& s) { return s.find("OP_JUMP") != std::string::npos; });
  ASSERT_NE(itJump, astr.end());
  // The jump has to go to the label in front of the comparison, so the condition is tested again
  // on each round, and the branch has to go to the label right behind the jump, which is the first
  // place outside the loop.
  EXPECT_EQ(LabelOf(*itJump) + ":", strStart);
  EXPECT_EQ(LabelOf(strBranch) + ":", *(itJump + 1));
  EXPECT_EQ(Run("Main"), " 3 \n");
}

// Checks the rule twice: first in the code, with a string in the inner loop, then by running a
// program whose object prints when it is destructed.
TEST_F(CStatementsTest, BreakLeavesOnlyTheInnerLoopAndDestructsTheScopesItLeaves) {
  ASSERT_TRUE(
      Compile("function void Main() {\n"
              "  var SLONG a;\n"
              "  while (a < 2) {\n"
              "    a = a + 1;\n"
              "    var SLONG b; b = 0;\n"
              "    while (1) {\n"
              "      var CString s;\n"
              "      b = b + 1;\n"
              "      if (b > 2) { break; }\n"
              "      continue;\n"
              "    }\n"
              "  }\n"
              "}\n"))
      << FirstError();
  // Both the break and the continue destruct the string right before their jump.
  const std::vector<std::string> astr = Opcodes(Disassemble("Main"));
  // Counts destructions that stand directly before a jump. The break and the continue each need
  // one. It is a lower bound because the normal end of the loop body may add another such pair.
  INDEX ctDestructThenJump = 0;
  for (size_t i = 0; i + 1 < astr.size(); i++) {
    if (astr[i] == "OP_DESTRUCT_EXTERN" && astr[i + 1] == "OP_JUMP") ctDestructThenJump++;
  }
  EXPECT_GE(ctDestructThenJump, 2);

  // Run with an object whose destructor shows when it dies (strings sit unaligned in frames).
  ASSERT_TRUE(
      Compile("ver(1) class CNote {\n"
              "  var SLONG m_i;\n"
              "  destructor { conInfo(m_i); }\n"
              "};\n"
              "function void Main() {\n"
              "  var SLONG a; var SLONG t;\n"
              "  while (a < 3) {\n"
              "    a = a + 1;\n"
              "    var SLONG b; b = 0;\n"
              "    while (1) {\n"
              "      var CNote n;\n"
              "      b = b + 1;\n"
              "      n.m_i = a * 10 + b;\n"
              "      if (b > 2) { break; }\n"
              "      continue;\n"
              "    }\n"
              "    t = t + b;\n"
              "  }\n"
              "  conInfo(t);\n"
              "}\n"))
      << FirstError();
  // The first digit is a, the second is b. On each outer round n dies three times: twice through
  // continue, with b at 1 and 2, and once through break, with b at 3. The outer loop still runs
  // three rounds, so the break left only the inner one, and t adds up to 3 + 3 + 3 = 9.
  EXPECT_EQ(Run("Main"), " 11 \n 12 \n 13 \n 21 \n 22 \n 23 \n 31 \n 32 \n 33 \n 9 \n");
}

// The default clause is written first in the source on purpose: it must still be chosen only after
// the cases have failed to match.
TEST_F(CStatementsTest, SwitchCasesNeverFallThroughAndDefaultComesLast) {
  const char* const strSource =
      "function void Pick(SLONG v) {\n"
      "  switch (v) {\n"
      "    default: { conInfo(99); }\n"
      "    case 1: { conInfo(10); }\n"
      "    case 2: { conInfo(20); break; conInfo(21); }\n"
      "  }\n"
      "  switch (v) { case 7: { conInfo(70); } }\n"
      "}\n"
      "function void Main() { Pick(1); Pick(2); Pick(3); Pick(7); }\n";
  ASSERT_TRUE(Compile(strSource)) << FirstError();
  // Pick(1) prints 10 and does not run on into case 2. Pick(2) prints 20, and its break skips the
  // 21. Pick(3) matches nothing and gets 99. Pick(7) gets 99 from the first switch and 70 from the
  // second, which has no default and stays silent for the other values.
  EXPECT_EQ(Run("Main"), " 10 \n 20 \n 99 \n 99 \n 70 \n");
  // The comparisons first (one 32-bit compare and a branch per case), then the jump to the
  // default clause.
  const std::vector<std::string> astr = Opcodes(Disassemble("Pick"));
  const std::vector<std::string> astrHead = {"OP_CMP_EQ_L", "OP_BRA_EQ", "OP_CMP_EQ_L", "OP_BRA_EQ",
                                             "OP_JUMP"};
  // The slice below reads opcodes 1 to 5, so at least six are needed. Opcode 0 comes before the
  // switch's own code and is left out.
  ASSERT_GE(astr.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(astr.begin() + 1, astr.begin() + 6), astrHead);
}

// The switch value is a single byte while the compare is 32 bits wide, so it has to be widened
// first; otherwise the compare would take in bytes that do not belong to ub.
TEST_F(CStatementsTest, SwitchOnANarrowValueComparesItsValue) {
  ASSERT_TRUE(
      Compile("function void Main() {\n"
              "  var UBYTE ub; ub = 2;\n"
              "  var SLONG wide; wide = 0x100;\n"
              "  switch (ub) { case 1: { conInfo(10); } case 2: { conInfo(20); } }\n"
              "}\n"))
      << FirstError();
  EXPECT_EQ(Run("Main"), " 20 \n");
  const std::vector<std::string> astr = Opcodes(Disassemble("Main"));
  const auto itCmp = std::find(astr.begin(), astr.end(), "OP_CMP_EQ_L");
  ASSERT_NE(itCmp, astr.end());
  // The widening has to stand directly before the first compare.
  EXPECT_EQ(*(itCmp - 1), "OP_MOV_B2L");
}

TEST_F(CStatementsTest, ForVariableOutlivesTheLoopAndContinueRunsTheStep) {
  ASSERT_TRUE(
      Compile("function void Main() {\n"
              "  var SLONG t;\n"
              "  for (var SLONG i = 0; i < 5; i++) { if (i == 2) { continue; } t = t + i; }\n"
              "  conInfo(i, t);\n"
              "}\n"))
      << FirstError();
  // i is still visible after the loop and holds 5, the value that ended it. The sum leaves out 2,
  // so t is 0 + 1 + 3 + 4 = 8. If continue skipped the step, i would stay at 2 and the loop would
  // not end.
  EXPECT_EQ(Run("Main"), " 5  8 \n");
}

TEST_F(CStatementsTest, DoWhileRunsItsBodyFirstAndContinueTestsTheCondition) {
  ASSERT_TRUE(
      Compile("function void Main() {\n"
              "  var SLONG k;\n"
              "  do { k = k + 1; if (k < 5) { continue; } k = k + 100; } while (k < 3);\n"
              "  conInfo(k);\n"
              "  do { k = k + 1; } while (0);\n"
              "  conInfo(k);\n"
              "}\n"))
      << FirstError();
  // In the first loop k becomes 1, 2 and 3, each time by way of continue, and 3 < 3 ends it. Had
  // continue jumped to the body's start instead, k would have reached 5 and then 105. The second
  // loop has a false condition and still runs once, which makes 4.
  EXPECT_EQ(Run("Main"), " 3 \n 4 \n");
}

// The level is an operand of the print instructions and not a separate opcode per keyword, so it
// has to appear both on the printed value and on the instruction that ends the line.
TEST_F(CStatementsTest, PrintKeywordsSelectTheirLevels) {
  const struct {
    const char* strKeyword;
    INDEX iLevel;
  } akl[] = {{"conLog", 0},   {"conInfo", 1},    {"conTrace", 2},
             {"conDebug", 3}, {"conWarning", 4}, {"conError", 5}};
  for (const auto& kl : akl) {
    ASSERT_TRUE(Compile(std::string("function void Main() { var FLOAT f; ") + kl.strKeyword + "(3, f); }"))
        << FirstError();
    const std::string str = Disassemble("Main");
    const std::string strLevel = "#" + std::to_string(kl.iLevel);
    // Comparing the whole list also proves that there is exactly one such instruction. The literal
    // 3 is carried as an operand, with the level behind it.
    EXPECT_EQ(InstructionsOf(str, "OP_PRINT_LS"), std::vector<std::string>{"OP_PRINT_LS #3, " + strLevel})
        << str;
    ASSERT_EQ(InstructionsOf(str, "OP_PRINT_F").size(), 1u) << str;
    EXPECT_EQ(InstructionsOf(str, "OP_PRINT_LN"), std::vector<std::string>{"OP_PRINT_LN " + strLevel}) << str;
  }
}

TEST_F(CStatementsTest, TraceAndBreakStatementsEmitTheirCommands) {
  ASSERT_TRUE(
      Compile("function void Main() {\n"
              "  vm_traceon vm_execute;\n"
              "  vm_traceoff vm_execute;\n"
              "  vm_traceon vm_decode;\n"
              "  vm_traceoff vm_decode;\n"
              "  vm_traceon vm_compile;\n"
              "  vm_traceoff vm_encode;\n"
              "  vm_break;\n"
              "}\n"))
      << FirstError();
  const std::vector<std::string> astr = sccTestSplitLines(Disassemble("Main"));
  // Seven statements give only five commands: tracing of vm_compile and vm_encode leaves no
  // instruction in the code. The other three lines are the two before the first command and the
  // one after the last.
  ASSERT_EQ(astr.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(astr.begin() + 2, astr.end() - 1),
            (std::vector<std::string>{"    OP_TRACE_ON #3", "    OP_TRACE_OFF #3", "    OP_TRACE_ON #1",
                                      "    OP_TRACE_OFF #1", "    OP_BREAK"}));
}

// The parameters have different types and sizes, and each type has a push instruction of its own.
// The results come back through OP_POP_D for the DOUBLE and OP_POP_L for the SLONG.
TEST_F(CStatementsTest, CallArgumentsArePushedByTheirColumns) {
  ASSERT_TRUE(
      Compile("function DOUBLE Mix(DOUBLE d, UWORD w, UBYTE b, FLOAT f) { return d + w + b + f; }\n"
              "function SLONG Two(IDENT id, SWORD sw) { return sw; }\n"
              "function void Main() {\n"
              "  var DOUBLE d; d = 1.5; var UWORD w; w = 7; var UBYTE b; b = 2; var IDENT id;\n"
              "  conInfo(Mix(d, w, b, 3.5));\n"
              "  var SWORD sw; sw = -4;\n"
              "  conInfo(Two(id, sw));\n"
              "}\n"))
      << FirstError();
  const std::vector<std::string> astr = Opcodes(Disassemble("Main"));
  for (const char* strOp :
       {"OP_PUSH_D", "OP_PUSH_W", "OP_PUSH_B", "OP_PUSH_F", "OP_PUSH_ID", "OP_POP_D", "OP_POP_L"}) {
    EXPECT_TRUE(Contains(astr, strOp)) << strOp;
  }
  // 1.5 + 7 + 2 + 3.5 gives 14, which comes out only if each argument is read back at its own
  // place and size. The second call returns its second argument, so it also shows that the IDENT
  // before it was skipped by the right distance and that -4 kept its sign.
  EXPECT_EQ(Run("Main"), " 14 \n -4 \n");
  // Strings are pushed as constructed strings (only compiled: frames hold them unaligned).
  ASSERT_TRUE(
      Compile("function SLONG One(CString s) { return 1; }\n"
              "function void Main() { var CString s; conInfo(One(s)); }\n"))
      << FirstError();
  EXPECT_TRUE(Contains(Opcodes(Disassemble("Main")), "OP_PUSH_S"));
}

TEST_F(CStatementsTest, EveryStatementRecordsItsDebugLine) {
  ASSERT_TRUE(Compile("function void Main() {\n  var SLONG a;\n  a = 1;\n  conInfo(a);\n}\n"))
      << FirstError();
  std::vector<SLONG> aslLines;
  // Starts below any valid address, so the first entry passes. After that, addresses may repeat
  // but must not go down.
  SLONG slLastAddress = -1;
  for (INDEX i = 0; i < m_pmod->scm_asleDebugLines.Count(); i++) {
    const CSourceLineEntry& sle = m_pmod->scm_asleDebugLines[i];
    EXPECT_EQ(sle.sle_slSourceFile, 0);
    EXPECT_GE(sle.sle_slAddress, slLastAddress);
    slLastAddress = sle.sle_slAddress;
    aslLines.push_back(sle.sle_slLine);
  }
  for (SLONG sl : {2, 3, 4}) EXPECT_NE(std::find(aslLines.begin(), aslLines.end(), sl), aslLines.end()) << sl;
}

TEST_F(CStatementsTest, ReturnAtTheTopOfAConsoleLineCompilesToNothing) {
  sccStartCompilerService();
  m_bService = true;
  m_pmod = std::make_unique<CScriptModule>();
  // The flag is global, so its old value is kept and put back straight after compiling, before the
  // checks. A test that runs later then sees the flag as it was.
  const BOOL bWasRunning = scc_bRunningCommand;
  scc_bRunningCommand = TRUE;
  conBeginCapture();
  const BOOL bOK = sccCompile(m_pmod.get(), CString("{ return; }"));
  conEndCapture();
  scc_bRunningCommand = bWasRunning;
  EXPECT_TRUE(bOK);
  // Only the line's frame: its opening and the return that ends the line.
  const std::string str = vmDisassemble(*m_pmod, 0, cdc_slCurrentAddress).c_str();
  // The whole disassembly is compared, from address 0 to the current end of the code. Had the
  // return produced an instruction of its own, such as a second OP_RET, it would show up here.
  EXPECT_EQ(str, "    OP_END\n    OP_CALL_ENTER #0, #-1\n    OP_RET\n    OP_END\n") << str;
}

// The counterpart of the test above: the same flag is set, but the returns belong to a function
// declared on the console line and must not be dropped.
TEST_F(CStatementsTest, ReturnInsideAFunctionOfAConsoleLineReturns) {
  sccStartCompilerService();
  m_bService = true;
  m_pmod = std::make_unique<CScriptModule>();
  const BOOL bWasRunning = scc_bRunningCommand;
  scc_bRunningCommand = TRUE;
  conBeginCapture();
  const BOOL bOK =
      sccCompile(m_pmod.get(), CString("function SLONG Early(SLONG a) { if (a) { return 1; } return 2; }"));
  m_astrErrors = sccTestLines(conEndCapture());
  scc_bRunningCommand = bWasRunning;
  EXPECT_TRUE(bOK) << FirstError();
  // Two of them belong to the two written returns; the third is there without a return statement
  // in the source.
  EXPECT_EQ(InstructionsOf(Disassemble("Early"), "OP_RET").size(), 3u) << Disassemble("Early");
}

TEST_F(CStatementsTest, StateStatementsEmitStateOperationsAndResumptionLabels) {
  ASSERT_TRUE(
      Compile("ver(1) class CGuard {\n"
              "  var SLONG m_i;\n"
              "  state Patrol {\n"
              "    function void Leave() { gotostate Idle; }\n"
              "    {\n"
              "      var SLONG iStep = 3;\n"
              "      var CString strName;\n"
              "      m_i = iStep;\n"
              "      sleep(1);\n"
              "      yield;\n"
              "      gotostate Idle;\n"
              "    }\n"
              "  }\n"
              "  state Idle { { yield; } }\n"
              "  function void Go() { gotostate Patrol; }\n"
              "};\n"))
      << FirstError();
  CDataType_ScriptState* pdtPatrol = nullptr;
  for (INDEX i = 0; i < m_pmod->scm_apdtTypes.Count(); i++) {
    CDataType* pdt = m_pmod->scm_apdtTypes[i];
    // The kind is checked before the cast, because the list holds types of other kinds too and
    // static_cast does not check for itself.
    if (pdt->GetKind() == DTT_SCRIPTSTATE &&
        std::string(pdt->GetNameText()).find("Patrol") != std::string::npos) {
      pdtPatrol = static_cast<CDataType_ScriptState*>(pdt);
    }
  }
  ASSERT_NE(pdtPatrol, nullptr);
  // One more than the two pauses in the state. The entries made for sleep and yield are numbers 1
  // and 2, in the order in which the pauses are written.
  ASSERT_EQ(pdtPatrol->GetLabelsCount(), 3);
  EXPECT_STREQ(pdtPatrol->GetLabel(1).dtsl_strName, "#Label1");
  EXPECT_STREQ(pdtPatrol->GetLabel(2).dtsl_strName, "#Label2");

  const std::string strPatrol = Disassemble("CGuard::Patrol");
  const std::vector<std::string> astrSleep = InstructionsOf(strPatrol, "OP_SLEEP");
  ASSERT_EQ(astrSleep.size(), 1u) << strPatrol;
  // The last operand is the index of the label at which the state resumes. Cutting off four
  // characters works for ", #" and a single digit, so these comparisons need an index below 10.
  EXPECT_EQ(astrSleep[0].substr(astrSleep[0].size() - 4), ", #1");
  const std::vector<std::string> astrYield = InstructionsOf(strPatrol, "OP_YIELD");
  ASSERT_EQ(astrYield.size(), 1u);
  EXPECT_EQ(astrYield[0].substr(astrYield[0].size() - 4), ", #2");
  // Every pause is followed by its resumption point.
  const std::vector<std::string> astrOps = Opcodes(strPatrol);
  for (const char* strPause : {"OP_SLEEP", "OP_YIELD"}) {
    const auto it = std::find(astrOps.begin(), astrOps.end(), strPause);
    ASSERT_NE(it, astrOps.end());
    EXPECT_EQ(*(it + 1), "OP_STATE_ENTER");
  }
  // Reaching the declaration of a hoisted string re-initialises the member.
  const auto itDestruct = std::find(astrOps.begin(), astrOps.end(), "OP_DESTRUCT_EXTERN");
  ASSERT_NE(itDestruct, astrOps.end());
  EXPECT_EQ(*(itDestruct + 1), "OP_CONSTRUCT_EXTERN");
  EXPECT_NE(InstructionsOf(strPatrol, "OP_DESTRUCT_EXTERN")[0].find("[this+"), std::string::npos);
  // The state body changes state at once; a function asks for the change.
  EXPECT_EQ(InstructionsOf(strPatrol, "OP_GOTOSTATE_NOW").size(), 1u);
  // Together with the check above, this shows that the choice depends on where the statement
  // stands: Leave() is declared inside the state, yet as a function it gets OP_GOTOSTATE.
  EXPECT_TRUE(InstructionsOf(strPatrol, "OP_GOTOSTATE").empty());
  EXPECT_EQ(InstructionsOf(Disassemble("CGuard::Patrol::Leave"), "OP_GOTOSTATE").size(), 1u);
  const std::vector<std::string> astrGo = InstructionsOf(Disassemble("CGuard::Go"), "OP_GOTOSTATE");
  ASSERT_EQ(astrGo.size(), 1u);
  CDataType_Struct* pdtGuard = nullptr;
  for (INDEX i = 0; i < m_pmod->scm_apdtTypes.Count(); i++) {
    if (std::string(m_pmod->scm_apdtTypes[i]->GetNameText()) == "CGuard") {
      pdtGuard = static_cast<CDataType_Struct*>(m_pmod->scm_apdtTypes[i]);
    }
  }
  ASSERT_NE(pdtGuard, nullptr);
  // The expected operand is the state's position in the class's list of virtual states. It is
  // looked up instead of written as a number, so the test does not depend on the order of that
  // list.
  INDEX iPatrol = -1;
  for (INDEX i = 0; i < pdtGuard->dts_cdiVirtualStates.Count(); i++) {
    if (std::string(pdtGuard->dts_cdiVirtualStates[i]->GetNameText()) == "CGuard::Patrol") iPatrol = i;
  }
  ASSERT_GE(iPatrol, 0);
  EXPECT_EQ(astrGo[0].substr(astrGo[0].size() - 4), ", #" + std::to_string(iPatrol));
}

TEST_F(CStatementsTest, WhatAScopeHeldBeforeAPauseDiesWhenExecutionResumes) {
  ASSERT_TRUE(
      Compile("ver(1) class CGuard {\n"
              "  state Idle { { conInfo(\"a\" + \"b\"); sleep(0.5); } }\n"
              "};\n"))
      << FirstError();
  const std::vector<std::string> astrOps = Opcodes(Disassemble("CGuard::Idle"));
  // Joining "a" and "b" makes strings that are still held when the sleep comes. Their destruction
  // has to stand behind OP_STATE_ENTER, the point where execution goes on after the pause.
  const std::vector<std::string> astrResume = {"OP_SLEEP", "OP_STATE_ENTER", "OP_DESTRUCT_EXTERN"};
  EXPECT_NE(std::search(astrOps.begin(), astrOps.end(), astrResume.begin(), astrResume.end()), astrOps.end())
      << Disassemble("CGuard::Idle");
}

TEST_F(CStatementsTest, EntitiesAreNotDeletedThroughTheirHandles) {
  // A stand-in entity class when the engine has not declared its own.
  std::unique_ptr<CScriptModule> pmodHolder;
  // The type is named and sized before it is registered, and pmodHolder then takes it in. The
  // holder is declared outside the if so that it lasts until the test ends, past the compilation
  // and Finish().
  if (mdFindByName("CEntity") == nullptr) {
    pmodHolder = std::make_unique<CScriptModule>();
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdCreateDataType(DTT_STRUCT));
    pdts->SetName("CEntity");
    pdts->SetSize(16);
    ASSERT_TRUE(mdRegister(pdts));
    pmodHolder->AddDataType(pdts);
  }
  EXPECT_FALSE(Compile("function void f() {\n  var Handle<CEntity> h;\n  memDelete(h);\n}"));
  EXPECT_TRUE(Contains(
      m_astrErrors, ErrorLine(3, "'delete' not allowed on entity classes, use '.Delete()' method instead.")))
      << FirstError();
  Finish();
}

TEST_F(CStatementsTest, HandlesAreDeletedAndObjectsCopiedThroughTheirClass) {
  ASSERT_TRUE(
      Compile("ver(1) class CItem {\n"
              "  var SLONG m_v;\n"
              "  destructor { conInfo(m_v); }\n"
              "};\n"
              "function void Main() {\n"
              "  var CItem a; var CItem b;\n"
              "  a.m_v = 5; b.m_v = 9;\n"
              "  copy(a, b);\n"
              "  conInfo(a.m_v);\n"
              "  var Handle<CItem> h;\n"
              "  h = memNew(CItem);\n"
              "  memDelete(h);\n"
              "}\n"))
      << FirstError();
  const std::string str = Disassemble("Main");
  INDEX iItem = -1;
  for (INDEX i = 0; i < m_pmod->scm_apdtTypes.Count(); i++) {
    if (std::string(m_pmod->scm_apdtTypes[i]->GetNameText()) == "CItem") iItem = i;
  }
  const std::vector<std::string> astrCopy = InstructionsOf(str, "OP_COPY");
  ASSERT_EQ(astrCopy.size(), 1u) << str;
  // The copy carries the class as its index in the module's type list, looked up above by name.
  EXPECT_EQ(astrCopy[0].substr(astrCopy[0].size() - 4), ", #" + std::to_string(iItem));
  const std::vector<std::string> astrOps = Opcodes(str);
  const auto itDelete = std::find(astrOps.begin(), astrOps.end(), "OP_DELETE");
  ASSERT_NE(itDelete, astrOps.end());
  EXPECT_EQ(*(itDelete - 1), "OP_LEA");
  // The first 9 is a.m_v after the copy, in place of its 5. The 0 is printed by the destructor
  // when memDelete destroys the new item, whose m_v was never set. The last two 9s come from a and
  // b, destructed as Main ends.
  EXPECT_EQ(Run("Main"), " 9 \n 0 \n 9 \n 9 \n");
}

}  // namespace bodiestest
