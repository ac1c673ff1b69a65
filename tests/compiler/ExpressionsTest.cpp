// The expression and call compiler: the code it emits for short-circuit operators, object
// creation, array access and calls in state code, and its error messages.
#include <algorithm>

#include "Core/Ident.h"
#include "compiler/CodeGen.h"
#include "coredecl/CoreDeclarations.h"
#include "tests/compiler/CompilerTestFixture.h"

namespace scctest {

using namespace DrovaneEngine;
using CScriptRunTest = CCompilerTest;

namespace {

// Compiles small script programs and checks either the disassembly of the emitted code or the
// printed error lines. Most code checks go one way: source text to CompileFunction, its
// disassembly to Lines, then FindLine for an anchor instruction whose neighbours are compared by
// position, so an extra instruction in between fails a test. Error checks look for a whole printed
// line, with its file, line number and message. The core module has to be declared before a
// program can use names such as mthSqrtF or Vector3f, so the fixture sees to that ahead of its
// base set-up. Several tests compile again after a failure, because compiler state is global and
// has to recover.
void EnsureCoreDeclared() {
  static bool _bDeclared = false;
  if (!_bDeclared) {
    _bDeclared = true;
    // The flag covers repeated set-ups in one process; the lookup covers a core module that was
    // already declared by other means, which must not be declared a second time.
    if (mdFindDataByName("mthSqrtF") == nullptr) mdDeclareModuleCore();
  }
}

// A text compiled into a fresh module and the error line it must print.
struct CErrorCase {
  const char* ec_strText;
  std::string ec_strLine;
};

// The lines of a disassembly.
std::vector<std::string> Lines(const std::string& str) {
  std::vector<std::string> astr;
  size_t iStart = 0;
  // A newline at the very end adds no empty last line, but an empty line in the middle is kept:
  // "a\n\nb" gives "a", "" and "b". Positions counted from an anchor line therefore match the
  // printed text.
  while (iStart < str.size()) {
    size_t iEnd = str.find('\n', iStart);
    if (iEnd == std::string::npos) iEnd = str.size();
    astr.push_back(str.substr(iStart, iEnd - iStart));
    iStart = iEnd + 1;
  }
  return astr;
}

// The index of the first line holding the text; -1 when none does.
int FindLine(const std::vector<std::string>& astr, const std::string& strPart, int iFrom = 0) {
  // The search includes iFrom itself and matches part of a line. Callers end an opcode with a
  // space where a longer opcode starts the same way, as "OP_NEW " does to pass over OP_NEW_EXTERN.
  for (int i = iFrom; i < int(astr.size()); i++) {
    if (astr[i].find(strPart) != std::string::npos) return i;
  }
  return -1;
}

}  // namespace

// Runs the script fixture with the core module in place. SetUp is repeated for each test, while
// the declaration behind it happens once per process.
class ExpressionsTest : public CScriptRunTest {
 protected:
  void SetUp() override {
    EnsureCoreDeclared();
    CScriptRunTest::SetUp();
  }

  // Compiles a program that must compile; its function's disassembly.
  std::string CompileFunction(const std::string& strSource, const char* strFunction) {
    std::vector<std::string> astrErrors;
    // This has to be an EXPECT: a googletest ASSERT returns without a value and can't stand in a
    // function that returns a string. After a failed compile the disassembly is still asked for,
    // so look at the first failure printed.
    EXPECT_TRUE(CompileSource(strSource, &astrErrors)) << sccTestJoin(astrErrors);
    return DisassembleFunction(strFunction);
  }
};

TEST_F(ExpressionsTest, LogicalAndSkipsTheRightOperandAndTheOperation) {
  const std::string strCode = CompileFunction(
      "function void F() {\n"
      "  var SLONG a;\n"
      "  var SLONG b;\n"
      "  a && b;\n"
      "}\n",
      "F");
  const std::vector<std::string> astr = Lines(strCode);
  // The code of a (none: a local), then X = a, the branch on X, the code of b (none) and the
  // operation; the branch lands right after the operation.
  const int iMove = FindLine(astr, "OP_MOV_L2L");
  // These two checks guard the indexing below: FindLine may give -1, and the two lines after the
  // move must exist before they are read.
  ASSERT_GE(iMove, 0) << strCode;
  ASSERT_LT(iMove + 2, int(astr.size())) << strCode;
  // OP_BRA_NE leaves when its operand is zero, the same way an if reaches its else part. With a =
  // 0, X already holds 0, which is the result of the whole expression, so the operation can be
  // skipped.
  EXPECT_NE(astr[iMove + 1].find("OP_BRA_NE"), std::string::npos) << strCode;
  EXPECT_NE(astr[iMove + 2].find("OP_LOG_AND_L"), std::string::npos) << strCode;
  // X is the operation's result and the move's and the branch's first operand, written in the
  // 16-bit form; a is the move's source and the operation's left operand.
  const std::string strMove = astr[iMove].substr(astr[iMove].find("OP_MOV_L2L") + 11);
  const std::string strX = strMove.substr(0, strMove.find(','));
  EXPECT_NE(strX.find(":16"), std::string::npos) << strCode;
  // The operation prints X without the width suffix, so ":16" is cut off before the two are
  // compared.
  const std::string strXPlain = strX.substr(0, strX.find(':'));
  // The locals lie in order of declaration, 4 bytes each: a at bp+0 and b at bp+4.
  EXPECT_NE(astr[iMove + 2].find("OP_LOG_AND_L " + strXPlain + ", [bp+0], [bp+4]"), std::string::npos)
      << strCode;
  EXPECT_NE(astr[iMove].find(", [bp+0]"), std::string::npos) << strCode;
  // The branch target is the label of the instruction after the operation.
  const std::string& strBranch = astr[iMove + 1];
  const size_t iAt = strBranch.find("@");
  ASSERT_NE(iAt, std::string::npos) << strCode;
  // The disassembly prints a target as "@" and a label, and the label again on a line of its own
  // with a colon. A branch ending in "@L" would thus need a line that reads exactly "L:".
  const std::string strLabel = strBranch.substr(iAt + 1);
  ASSERT_LT(iMove + 3, int(astr.size())) << strCode;
  EXPECT_EQ(astr[iMove + 3], strLabel + ":") << strCode;
}

TEST_F(ExpressionsTest, LogicalOrBranchesWhenTheLeftOperandIsSet) {
  const std::string strCode = CompileFunction(
      "function void F() {\n"
      "  var SLONG a;\n"
      "  var SLONG b;\n"
      "  a || b;\n"
      "}\n",
      "F");
  const std::vector<std::string> astr = Lines(strCode);
  const int iMove = FindLine(astr, "OP_MOV_L2L");
  ASSERT_GE(iMove, 0) << strCode;
  ASSERT_LT(iMove + 2, int(astr.size())) << strCode;
  // The opposite branch to the one for &&: a set left operand decides the result, so X keeps the
  // value moved into it and OP_LOG_OR_L is passed over.
  EXPECT_NE(astr[iMove + 1].find("OP_BRA_EQ"), std::string::npos) << strCode;
  EXPECT_NE(astr[iMove + 2].find("OP_LOG_OR_L"), std::string::npos) << strCode;
}

TEST_F(ExpressionsTest, IfBranchesToTheElsePartWhichTheThenBlockJumpsOver) {
  const std::vector<std::string> astr =
      Lines(CompileFunction("function SLONG F(SLONG v) {\n"
                            "  var SLONG r;\n"
                            "  if (v) { r = 1; } else { r = 2; }\n"
                            "  return r;\n"
                            "}\n",
                            "F"));
  // The first OP_BRA_NE is the anchor. The five lines after it are, in order, the then assignment,
  // the jump, the else label, the else assignment and the end label.
  const int iBranch = FindLine(astr, "OP_BRA_NE");
  ASSERT_GE(iBranch, 0) << sccTestJoin(astr);
  ASSERT_LT(iBranch + 5, int(astr.size())) << sccTestJoin(astr);
  // The condition is the argument v, just below the 4-byte result slot.
  EXPECT_NE(astr[iBranch].find("OP_BRA_NE [bp" + std::to_string(VM_FRAME_RESULT_END - 8) + "], @"),
            std::string::npos)
      << sccTestJoin(astr);
  // The argument v takes no room among the locals, so r is the first one, at bp+0.
  EXPECT_NE(astr[iBranch + 1].find("OP_MOV_L2L [bp+0], #1"), std::string::npos) << sccTestJoin(astr);
  EXPECT_NE(astr[iBranch + 2].find("OP_JUMP @"), std::string::npos) << sccTestJoin(astr);
  // The branch lands on the else part, the jump behind it.
  const std::string strElse = astr[iBranch].substr(astr[iBranch].find('@') + 1);
  const std::string strEnd = astr[iBranch + 2].substr(astr[iBranch + 2].find('@') + 1);
  EXPECT_EQ(astr[iBranch + 3], strElse + ":") << sccTestJoin(astr);
  EXPECT_NE(astr[iBranch + 4].find("OP_MOV_L2L [bp+0], #2"), std::string::npos) << sccTestJoin(astr);
  EXPECT_EQ(astr[iBranch + 5], strEnd + ":") << sccTestJoin(astr);
}

TEST_F(ExpressionsTest, MemNewOfAModuleClassUsesItsModuleTypeIndex) {
  const std::string strCode = CompileFunction(
      "ver(1) class CThing { var SLONG m_i; };\n"
      "function void F() {\n"
      "  var Handle<CThing> h = memNew(CThing);\n"
      "  var Handle<Vector3f> v = memNew(Vector3f);\n"
      "}\n",
      "F");
  CDataType* pdtThing = m_pmod->FindDataTypeByName(strConvertStringToID("CThing"));
  ASSERT_NE(pdtThing, nullptr);
  INDEX iType = -1;
  for (INDEX i = 0; i < m_pmod->scm_apdtTypes.Count(); i++) {
    // Types are compared by pointer, so the index found belongs to the very object the name lookup
    // returned, and not merely to one with the same name.
    if (m_pmod->scm_apdtTypes[i] == pdtThing) iType = i;
  }
  ASSERT_GE(iType, 0);
  INDEX iLink = -1;
  for (INDEX i = 0; i < m_pmod->scm_amleTypeLinks.Count(); i++) {
    // Vector3f comes from the core module and is reached through the module's type links. Its
    // operand is an index into that table, which is separate from the table of the module's own
    // types.
    if (m_pmod->scm_amleTypeLinks[i].GetType() == mdFindByName("Vector3f")) iLink = i;
  }
  ASSERT_GE(iLink, 0);
  const std::vector<std::string> astr = Lines(strCode);
  // The trailing space matters: without it the search could stop at OP_NEW_EXTERN, whose operand
  // counts in the other table.
  const int iNew = FindLine(astr, "OP_NEW ");
  ASSERT_GE(iNew, 0) << strCode;
  EXPECT_NE(astr[iNew].find(", #" + std::to_string(iType)), std::string::npos) << strCode;
  const int iNewExtern = FindLine(astr, "OP_NEW_EXTERN ");
  ASSERT_GE(iNewExtern, 0) << strCode;
  EXPECT_NE(astr[iNewExtern].find(", #" + std::to_string(iLink)), std::string::npos) << strCode;
}

TEST_F(ExpressionsTest, ArrayAccessChecksTheIndexAgainstTheDimension) {
  const std::string strCode = CompileFunction(
      "function void F() {\n"
      "  var SLONG x[4];\n"
      "  var SLONG i;\n"
      "  x[i] = 1;\n"
      "}\n",
      "F");
  const std::vector<std::string> astr = Lines(strCode);
  const int iCheck = FindLine(astr, "OP_ARRAY_CHECK");
  ASSERT_GE(iCheck, 0) << strCode;
  // The dimension, then the index twice (i lies behind the 16 bytes of x).
  EXPECT_NE(astr[iCheck].find("OP_ARRAY_CHECK #4, [bp+16], [bp+16]"), std::string::npos) << strCode;
  // The space keeps OP_ARRAY_CHECK from matching, and starting at iCheck makes the order part of
  // the test: the index is checked before an address is computed from it.
  const int iArray = FindLine(astr, "OP_ARRAY ", iCheck);
  ASSERT_GE(iArray, 0) << strCode;
  // The element's address, the index, the element size, the array's address.
  EXPECT_NE(astr[iArray].find(", [bp+16], #4, "), std::string::npos) << strCode;
  // The element is written through the address OP_ARRAY stored.
  const int iStore = FindLine(astr, "OP_MOV_L2L *", iArray);
  // The star in the searched text marks a destination reached through a stored address. A plain
  // store to a local would print "[bp" right after the opcode.
  EXPECT_GE(iStore, 0) << strCode;
}

TEST_F(ExpressionsTest, MethodCallWithoutObjectPassesThisAndChecksTheStateInStateCode) {
  std::vector<std::string> astrErrors;
  ASSERT_TRUE(
      CompileSource("ver(1) class CEnt {\n"
                    "  var SLONG m_i;\n"
                    "  function void Ping() { m_i = 1; }\n"
                    "  function void Pong() { Ping(); }\n"
                    "  state Idle { { Ping(); } }\n"
                    "};\n",
                    &astrErrors))
      << sccTestJoin(astrErrors);
  const std::vector<std::string> astrMethod = Lines(DisassembleFunction("CEnt::Pong"));
  const int iCall = FindLine(astrMethod, "OP_CALL_VIRTUAL *[bp");
  ASSERT_GE(iCall, 0) << sccTestJoin(astrMethod);
  // The call names no object, so the method is reached through the caller's own this slot.
  EXPECT_NE(astrMethod[iCall].find(std::to_string(VM_FRAME_THIS) + "]"), std::string::npos)
      << astrMethod[iCall];
  // An ordinary method gets no state check after its calls, though the call to Ping is written
  // exactly as in the state.
  EXPECT_EQ(FindLine(astrMethod, "OP_CHECKSTATE"), -1) << sccTestJoin(astrMethod);

  const std::vector<std::string> astrState = Lines(DisassembleFunction("CEnt::Idle"));
  const int iStateCall = FindLine(astrState, "OP_CALL_VIRTUAL *[bp");
  ASSERT_GE(iStateCall, 0) << sccTestJoin(astrState);
  ASSERT_LT(iStateCall + 2, int(astrState.size()));
  // Ping takes no arguments and returns nothing, so there are 0 bytes to release.
  EXPECT_NE(astrState[iStateCall + 1].find("OP_CALL_EXIT #0"), std::string::npos) << sccTestJoin(astrState);
  // The check comes right after the call's clean-up and reads the object from the this slot of the
  // state's own frame.
  EXPECT_NE(astrState[iStateCall + 2].find("OP_CHECKSTATE *[bp" + std::to_string(VM_FRAME_THIS) + "]"),
            std::string::npos)
      << sccTestJoin(astrState);
}

TEST_F(ExpressionsTest, LatentCallPushesOnlyItsArgumentsUnderThePartsFrames) {
  std::vector<std::string> astrErrors;
  ASSERT_TRUE(
      CompileSource("ver(1) class CWaiter {\n"
                    "  var SLONG m_i;\n"
                    "  latent Wait(SLONG n) { Begin { m_i = n; } Run { } }\n"
                    "  function void Go() { Wait(3); }\n"
                    "};\n",
                    &astrErrors))
      << sccTestJoin(astrErrors);
  const std::vector<std::string> astr = Lines(DisassembleFunction("CWaiter::Go"));
  const int iCall = FindLine(astr, "OP_CALL_LATENT");
  // At least 1, not 0, because the line before the call is read below.
  ASSERT_GE(iCall, 1) << sccTestJoin(astr);
  ASSERT_LT(iCall + 1, int(astr.size()));
  // Nothing lies between the argument and the call, so each part's frame sits over them.
  EXPECT_NE(astr[iCall - 1].find("OP_PUSH_L #3"), std::string::npos) << sccTestJoin(astr);
  // The object slot, the class's data-type offset and the latent's index in the class table.
  EXPECT_NE(astr[iCall].find("OP_CALL_LATENT *[bp" + std::to_string(VM_FRAME_THIS) + "], #0, #0"),
            std::string::npos)
      << sccTestJoin(astr);
  // The 4 bytes are the one SLONG argument; no result slot was pushed, so none is popped.
  EXPECT_NE(astr[iCall + 1].find("OP_CALL_EXIT #4"), std::string::npos) << sccTestJoin(astr);

  // The same class is compiled again with one argument too many. The call stands on the fourth
  // line of this source, hence the (4) in the expected message.
  EXPECT_FALSE(
      CompileSource("ver(1) class CWaiter {\n"
                    "  var SLONG m_i;\n"
                    "  latent Wait(SLONG n) { Begin { m_i = n; } }\n"
                    "  function void Go() { Wait(3, 4); }\n"
                    "};\n",
                    &astrErrors));
  EXPECT_NE(std::find(astrErrors.begin(), astrErrors.end(),
                      SourcePath() + "(4) : error : latent takes 1 argument(s), not 2."),
            astrErrors.end())
      << sccTestJoin(astrErrors);
}

TEST_F(ExpressionsTest, ExternCallOfScriptCodeFailsTheCompileInsteadOfDroppingTheCall) {
  Begin();
  // The instance is built by hand and flagged as script code, then passed straight to the emitter
  // for extern calls, which has to refuse it.
  CDataInstance di("CFoo::Bar", nullptr, CTypeID(), DIF_SCRIPTCODE);
  cdc_pmodCurrentModule = m_pmod.get();
  const SLONG slAddress = cdc_slCurrentAddress;
  // Set to TRUE first, so that the FALSE expected below can only come from this call.
  scc_bCompileOK = TRUE;
  conBeginCapture();
  EXPECT_THROW(sccEmitExternMethodCall(0, &di), CException);
  // The log is flushed while the capture is still open, so that lines waiting in it are part of
  // what conEndCapture returns.
  conFlushLogs();
  const std::vector<std::string> astrLines = sccTestLines(conEndCapture());
  EXPECT_FALSE(scc_bCompileOK);
  // An unchanged address shows that nothing was emitted before the exception, so no half-finished
  // call is left in the code.
  EXPECT_EQ(cdc_slCurrentAddress, slAddress);
  EXPECT_NE(std::find(astrLines.begin(), astrLines.end(),
                      "unknown file(0) : error : invalid function call base type."),
            astrLines.end())
      << sccTestJoin(astrLines);
}

TEST_F(ExpressionsTest, CallPushesArgumentsLastFirstThenTheResult) {
  const std::string strCode = CompileFunction(
      "function SLONG Sub(SLONG a, SLONG b) { return a - b; }\n"
      "function void F() {\n"
      "  var SLONG x = 7;\n"
      "  var SLONG y = 2;\n"
      "  var SLONG r = Sub(x, y);\n"
      "}\n",
      "F");
  const std::vector<std::string> astr = Lines(strCode);
  // The initialisers of x and y push nothing, so the first push in F already belongs to the call
  // of Sub.
  const int iPush = FindLine(astr, "OP_PUSH_L");
  ASSERT_GE(iPush, 0) << strCode;
  ASSERT_LT(iPush + 5, int(astr.size())) << strCode;
  // b (y) first, so that a lies highest, then the result slot.
  EXPECT_NE(astr[iPush].find("OP_PUSH_L [bp+4]"), std::string::npos) << strCode;
  // x is at bp+0 and y at bp+4, so the two pushes run against the order of the arguments in the
  // source.
  EXPECT_NE(astr[iPush + 1].find("OP_PUSH_L [bp+0]"), std::string::npos) << strCode;
  EXPECT_NE(astr[iPush + 2].find("OP_PUSH_L "), std::string::npos) << strCode;
  // The object of a global call is a constant 0 (an address the callee ignores).
  EXPECT_NE(astr[iPush + 3].find("OP_CALL pool["), std::string::npos) << strCode;
  EXPECT_NE(astr[iPush + 4].find("OP_POP_L "), std::string::npos) << strCode;
  // Two SLONG arguments make 8 bytes. The result slot is not counted, as the pop before this has
  // taken it off already.
  EXPECT_NE(astr[iPush + 5].find("OP_CALL_EXIT #8"), std::string::npos) << strCode;
}

TEST_F(ExpressionsTest, ErrorsInTheRightOperandOfLogicalAndLeaveLaterCompilesWorking) {
  std::vector<std::string> astrErrors;
  EXPECT_FALSE(
      CompileSource("function STRING Str() { return \"s\"; }\n"
                    "function void F() {\n"
                    "  var SLONG a = 1;\n"
                    "  var SLONG b = a && Str();\n"
                    "  var STRING s = Str();\n"
                    "}\n",
                    &astrErrors));
  // The refused construction is the only error: the next statement's call compiles.
  ASSERT_EQ(astrErrors.size(), 1u) << sccTestJoin(astrErrors);
  // Only a part of the line is searched for, because the text goes on with a class name that is
  // left open here.
  EXPECT_NE(astrErrors[0].find(
                "test.ssc(4) : error : construction of an object not allowed in early-out expression "
                "evaluation. class: "),
            std::string::npos)
      << astrErrors[0];
  // The depth has to return to 0 on the error path too; if it stayed raised, later constructions
  // outside && and || would count as early-out ones.
  EXPECT_EQ(scc_ctEarlyOutDepth, 0);
  EXPECT_TRUE(
      CompileSource("function STRING Str() { return \"s\"; }\n"
                    "function void F() { var STRING s = Str(); }\n",
                    &astrErrors))
      << sccTestJoin(astrErrors);
}

TEST_F(ExpressionsTest, ErrorsOfTextsHaveTheirExactTexts) {
  const std::vector<CErrorCase> aec = {
      {"zork;", sccTestTextError(1, "Unknown identifier: 'zork'.")},
      {"{ var SLONG x = 1; x(2); }", sccTestTextError(1, "function call on a non-function.")},
      {"{ memNew(CNoSuchClass); }", sccTestTextError(1, "unknown type in a 'new' statement.")},
      {"{ memNew(SLONG); }",
       sccTestTextError(1, "creation of handles to anything except struct/class types is not allowed.")},
      {"{ memNew(CObject); }",
       sccTestTextError(1, "cannot create an instance of an abstract class \"CObject\".")},
      {"{ clone 5; }",
       sccTestTextError(1, "clone source type is not a struct, pointer or a handle. Type is: \"SLONG\"")},
      {"{ var SLONG x; var SLONG y = cast(CNoSuchClass, x); }",
       sccTestTextError(1, "unknown type in a type cast: \"CNoSuchClass\".")},
      {"{ var SLONG x; var SLONG y = cast(SLONG, x); }",
       sccTestTextError(1,
                        "destination type for a type cast must be a struct/class and type \"SLONG\" is not a "
                        "struct/class.")},
      {"{ var SLONG x; var SLONG y = cast(Vector3f, x); }",
       sccTestTextError(
           1, "source type for a type cast must be a handle or a pointer,and type \"SLONG\" is not.")},
      {"{ var SLONG x; var SLONG y = x[0]; }", sccTestTextError(1, "array access on a non-array.")},
  };
  for (const CErrorCase& ec : aec) {
    std::vector<std::string> astrLines;
    EXPECT_FALSE(CompileText(ec.ec_strText, FALSE, &astrLines)) << ec.ec_strText;
    // Other errors may be printed too; the expected line only has to be among them.
    EXPECT_NE(std::find(astrLines.begin(), astrLines.end(), ec.ec_strLine), astrLines.end())
        << ec.ec_strText << "\n"
        << sccTestJoin(astrLines);
  }
}

// A source whose function F holds the faulty call, and the message of the error on its line 2.
struct CSourceErrorCase {
  const char* sec_strSource;
  const char* sec_strMessage;
};

TEST_F(ExpressionsTest, ErrorsOfCallsHaveTheirExactTexts) {
  const std::vector<CSourceErrorCase> asec = {
      {"function SLONG One(SLONG a) { return a; }\nfunction void F() { One(1, 2); }",
       "function \"One\" takes 1 argument(s), not 2."},
      {"function SLONG One(SLONG a) { return a; }\nfunction void F() { One(); }",
       "function \"One\" takes 1 argument(s), not 0."},
      {"function void G(CDummyResource r) { }\nfunction void F() { G(1); }",
       "\"CDummyResource\" is not a raw data type and can't be used as a function argument."},
      {"function CDummyResource Make() { }\nfunction void F() { Make(); }",
       "\"CDummyResource\" is not a raw data type and can't be used as a function return value."},
      {"function SLONG One(SLONG a) { return a; }\nfunction void F() { var SLONG x = mthMaxL(1); }",
       "function \"mthMaxL\" takes 2 argument(s), not 1."},
  };
  for (const CSourceErrorCase& sec : asec) {
    std::vector<std::string> astrLines;
    EXPECT_FALSE(CompileSource(sec.sec_strSource, &astrLines)) << sec.sec_strSource;
    const std::string strLine = SourcePath() + "(2) : error : " + sec.sec_strMessage;
    EXPECT_NE(std::find(astrLines.begin(), astrLines.end(), strLine), astrLines.end())
        << sec.sec_strSource << "\n"
        << sccTestJoin(astrLines);
  }
}

TEST_F(ExpressionsTest, ConsoleLineThatNamesAFunctionWithoutCallingItFails) {
  std::vector<std::string> astrLines;
  // A bare function name is refused here and not taken as a value; the message asks for the
  // brackets of a call.
  EXPECT_FALSE(CompileText("mthAbsL;", TRUE, &astrLines));
  EXPECT_NE(std::find(astrLines.begin(), astrLines.end(),
                      sccTestTextError(1, "expected '()' after function name \"mthAbsL\".")),
            astrLines.end())
      << sccTestJoin(astrLines);
}

}  // namespace scctest

namespace scctest {

// Odd expressions must compile or fail with an error, never crash or leave the compiler broken.
TEST_F(ExpressionsTest, OddExpressionsCompileOrFailCleanly) {
  // The list mixes sound bodies, such as the nested a[a[a[0]]], with calls on values, wrong
  // argument types and misplaced this or super. No outcome is claimed for a single body.
  const char* astrBodies[] = {
      "var SLONG x = 1; var SLONG y = x(1)(2);",
      "var SLONG y = (1 + 2)(3);",
      "var SLONG y = \"abc\"[0];",
      "var SLONG a[3]; var SLONG y = a[a[a[0]]];",
      "var SLONG a[3]; var SLONG y = a[\"s\"];",
      "var SLONG a; var SLONG b; var SLONG c; var SLONG y = a && b && c || a && (b || c);",
      "var SLONG y = 1 && memNew(CItem);",
      "var Handle<CItem> h = memNew(Handle<CItem>);",
      "var Handle<CItem> h = clone NULL;",
      "var CItem* p = cast(CItem, NULL);",
      "var CItem* p = cast(CItem, 3.5);",
      "var FLOAT f = mthSqrtF(\"s\");",
      "var SLONG y = mthMaxL(1, 2, 3);",
      "var SLONG y = mthMaxL;",
      "this.Get();",
      "super.Get();",
      "Get();",
      "var IDENT id = ident(\"name\"); var SLONG y = id(1);",
      "var SLONG y = F();",
      "var CItem c; var SLONG y = c.Get(1);",
      "var CItem c; var SLONG y = c.m_v(1);",
      "var CItem c; c.Get;",
      "var SLONG y = CItem();",
      "var SLONG y = SLONG(3);",
  };
  for (const char* strBody : astrBodies) {
    const std::string strSource =
        std::string("ver(1) class CItem { var SLONG m_v; function SLONG Get() { return m_v; } };\n") +
        "function void F() { " + strBody + " }\n";
    std::vector<std::string> astrLines;
    // The result is left unread on purpose, since a body may compile or fail; what counts is the
    // state it leaves behind.
    CompileSource(strSource, &astrLines);
    // The compiler is still usable: a sound program compiles after it.
    EXPECT_EQ(scc_ctEarlyOutDepth, 0) << strBody;
    // The follow-up program has a call in the right operand of &&, so it goes through the
    // early-out path again, where a leftover from the body before would show.
    EXPECT_TRUE(
        CompileSource("function SLONG G(SLONG a) { return a + 1; }\n"
                      "function void Main() { var SLONG y = G(1) && G(2); }\n",
                      &astrLines))
        << strBody << "\n"
        << sccTestJoin(astrLines);
  }
}

}  // namespace scctest
