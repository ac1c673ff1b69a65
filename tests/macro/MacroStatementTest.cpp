// Statements as level designers write them: the tree each program builds, every error with its
// line and column, the printed text, and printed text that compiles back to the same tree.
#include <algorithm>
#include <string>
#include <vector>

#include "MacroProgramTestSupport.h"

using namespace DrovaneEngine;
using mactest::CompileAndPrint;
using mactest::ErrorsText;
using mactest::ProgramShape;

namespace {

// Adds nothing to the shared fixture, which supplies m_pmp, the one program object that the tests
// compile into. Each compilation replaces the tree and the error list left by the one before, so a
// test has to copy out the shape or the text it wants to compare before it compiles again.
class MacroStatementTest : public mactest::CProgramTest {};

// The text without the spaces that begin its lines.
std::string Unindented(const std::string& str) {
  // Works as a two-state filter: spaces are dropped while at a line start and kept otherwise. "a
  // b\n    c" becomes "a b\nc": the space inside the first line stays, the four before "c" go.
  // Only the space character counts as indentation; a tab would be kept.
  std::string strResult;
  // Starts true so that the first line, which has no newline before it, loses its indentation too.
  bool bLineStart = true;
  for (char ch : str) {
    // Skips without touching bLineStart, so a whole run of leading spaces goes and not just the
    // first one.
    if (bLineStart && ch == ' ') continue;
    // The newline itself is still appended below, so the number of lines does not change.
    bLineStart = ch == '\n';
    strResult += ch;
  }
  return strResult;
}

// One row of the table: a program and the three results expected from compiling it. The members
// are plain pointers to string literals, so a row owns nothing and can be constant.
struct CProgramCase {
  const char* pc_strText;
  // Also holds the text of failed statements, with the line breaks and indentation it had in the
  // source, which is why the shapes are compared without indentation after a reprint.
  const char* pc_strShape;    // ProgramShape
  // Empty means that no error is expected, and the test then also expects mp_bHasErrors to be
  // false. Several errors are joined by " / " in the order they are recorded.
  const char* pc_strErrors;   // ErrorsText: "line,column: message", columns from 1
  // Because "" is the shorthand, a row cannot ask for empty printed text; the printer ends its
  // text with a space even for the empty program.
  const char* pc_strPrinted;  // the printed source ("" when it is the text itself plus " ")
};

// In the shapes, E"keyword|rest" is a statement that failed, with nothing before the bar when no
// keyword was recognised; FE, FC and FNL are failed text, comments and blank lines between
// functions, while C and NL are the last two inside a block. "-" stands for an expression left as
// "?". Columns count the indentation: in "  x 5" the x is column 3 and the 5 is column 5, hence
// "3,5". An error at the end of the text points one past it: "Macro Foo ?" has 11 characters and
// reports "1,12".
const CProgramCase _apcPrograms[] = {
    // ---- Programs and functions ----
    {"", "", "", " "},
    {"Macro Foo ?\n{\n}\n", "Macro Foo:? {}", "", ""},
    // The text ends where its last line does: nothing after it is read as a character.
    {"Macro Foo ?\n{\n}", "Macro Foo:? {}", "", "Macro Foo ?\n{\n}\n "},
    {"Macro ? ?\n{\n}\n", "Macro ?:? {}", "", ""},
    {"Macro Door CObject\n{\n}\n", "Macro Door:CObject {}", "", ""},
    // A header with nothing after it.
    {"Macro Foo ?", "Macro Foo:? E\"|\"", "1,12: Function definition is missing.", "Macro Foo ?\n "},
    // Text between functions that is no function; the functions around it still compile.
    {"junk here\nMacro Main ?\n{\n}\ntrailing junk\n",
     "FE\"junk here\"\nMacro Main:? {}\nFE\"trailing junk\"",
     "1,1: Macro function expected. / 5,1: Macro function expected.", ""},
    // Comments and blank lines between functions stay in place.
    {"// gate\n\nMacro Main ?\n{\n}\n\n// end\n", "FC\"// gate\"\nFNL\nMacro Main:? {}\nFNL\nFC\"// end\"",
     "", ""},
    // A lexer failure in a header makes the whole function an error; the next one compiles.
    {"Macro \"abc\nMacro Two ?\n{\n}\n", "FE\"Macro \"abc\"\nMacro Two:? {}",
     "1,7: memory stream(1) : error : unterminated string constant", ""},
    // A lexer failure between functions is recorded, and the functions after it compile.
    {"Macro Main ?\n{\n}\n\"abc\nMacro Two ?\n{\n}\n", "Macro Main:? {}\nFE\"\"abc\"\nMacro Two:? {}",
     "4,1: memory stream(4) : error : unterminated string constant", ""},
    {"// c\n\"abc\n", "FC\"// c\"\nFE\"\"abc\"",
     "2,1: memory stream(2) : error : unterminated string constant", ""},

    // ---- Blocks and the statement parser ----
    {"Macro Main ?\n{\n}\n", "Macro Main:? {}", "", ""},
    // A line that begins no statement is one error statement; the next line parses.
    {"Macro Main ?\n{\n  5 apples\n  Print 1\n}\n", "Macro Main:? {E\"|5 apples\";Print(Int 1)}",
     "3,3: unknown statement type.", ""},
    {"Macro Main ?\n{\n  Send x.Opened\n}\n", "Macro Main:? {E\"|Send x.Opened\"}",
     "3,8: 'event' expected after 'Send'.", ""},
    {"Macro Main ?\n{\n  x 5\n}\n", "Macro Main:? {E\"|x 5\"}", "3,5: '=' expected after variable name.", ""},
    {"Macro Main ?\n{\n  Print 1\n", "Macro Main:? {Print(Int 1);E\"|\"}",
     "4,1: '}' expected at the end of the statement block.", "Macro Main ?\n{\n  Print 1\n  \n}\n "},
    // A failing line that ends with "{" takes its block along: the structure after it holds.
    {"Macro Main ?\n{\n  If (x + ) {\n    Print 1\n  }\n  Print 2\n}\n",
     "Macro Main:? {E\"If|(x + ) {\n    Print 1\n  }\";Print(Int 2)}", "3,11: Unknown object type.",
     "Macro Main ?\n{\n  If (x + ) {\n  Print 1\n  }\n  Print 2\n}\n "},
    // Code on the brace's line is the block's first statement.
    {"Macro Main ?\n{\n  If (x) { Print 1\n  }\n  If (x) { ExitThread\n  }\n}\n",
     "Macro Main:? {If(Bool(Var x){Print(Int 1)});If(Bool(Var x){ExitThread})}", "",
     "Macro Main ?\n{\n  If (x) {\n    Print 1\n  }\n  If (x) {\n    ExitThread\n  }\n}\n "},
    {"Macro Main ?\n{\n\n  // note\n  {\n  }\n}\n", "Macro Main:? {NL;C\"// note\";{}}", "",
     "Macro Main ?\n{\n  \n  // note\n  {\n  }\n}\n "},
    // A lexer failure inside a block is recorded; the block goes on.
    {"Macro Main ?\n{\n  Print 1 \"x\n  Print 2\n}\n", "Macro Main:? {E\"Print|1 \"x\";Print(Int 2)}",
     "3,11: memory stream(3) : error : unterminated string constant", ""},

    // ---- Control flow ----
    {"Macro Main ?\n{\n  If (x) {\n    Print 1\n  } else If (y) {\n    Break\n  } else {\n    ExitThread\n  "
     "}\n}\n",
     "Macro Main:? {If(Bool(Var x){Print(Int 1)} elif Bool(Var y){Break} else {ExitThread})}", "", ""},
    {"Macro Main ?\n{\n  If (?) {\n  }\n}\n", "Macro Main:? {If(-{})}", "",
     "Macro Main ?\n{\n  If ? {\n  }\n}\n "},
    {"Macro Main ?\n{\n  If x {\n  }\n}\n", "Macro Main:? {If(Bool(Var x){})}", "",
     "Macro Main ?\n{\n  If (x) {\n  }\n}\n "},
    {"Macro Main ?\n{\n  If (x)\n  Print 1\n}\n", "Macro Main:? {E\"If|(x)\";Print(Int 1)}",
     "3,9: statement block missing for an 'if' statement.", ""},
    {"Macro Main ?\n{\n  foreach o in group {\n    Print o\n  }\n}\n",
     "Macro Main:? {Foreach(o in group{Print(Var o)})}", "", ""},
    {"Macro Main ?\n{\n  Foreach 5 in g {\n  }\n}\n", "Macro Main:? {E\"Foreach|5 in g {\n  }\"}",
     "3,11: name of the iterator var expected after 'foreach'.",
     "Macro Main ?\n{\n  Foreach 5 in g {\n  }\n}\n "},
    {"Macro Main ?\n{\n  Foreach i g {\n  }\n}\n", "Macro Main:? {E\"Foreach|i g {\n  }\"}",
     "3,13: 'in' expected after 'foreach' iterator.", "Macro Main ?\n{\n  Foreach i g {\n  }\n}\n "},
    {"Macro Main ?\n{\n  Foreach i in 5 {\n  }\n}\n", "Macro Main:? {E\"Foreach|i in 5 {\n  }\"}",
     "3,16: name of the group var expected after 'in'.", "Macro Main ?\n{\n  Foreach i in 5 {\n  }\n}\n "},
    {"Macro Main ?\n{\n  Foreach i in g\n}\n", "Macro Main:? {E\"Foreach|i in g\"}",
     "3,17: statement block missing for a 'foreach' statement.", ""},
    {"Macro Main ?\n{\n  for (i=0; i<3; i=i+1) {\n    Print i\n  }\n}\n",
     "Macro Main:? {For(Assign i(Int 0);Lt(Var i,Int 3);Assign i(Add(Var i,Int 1)){Print(Var i)})}", "", ""},
    {"Macro Main ?\n{\n  For i {\n  }\n}\n", "Macro Main:? {E\"For|i {\n  }\"}",
     "3,7: open brace expected after 'For'.", "Macro Main ?\n{\n  For i {\n  }\n}\n "},
    {"Macro Main ?\n{\n  For (x y) {\n  }\n}\n", "Macro Main:? {E\"For|(x y) {\n  }\"}",
     "3,10: Operator expected in expression.", "Macro Main ?\n{\n  For (x y) {\n  }\n}\n "},
    {"Macro Main ?\n{\n  For (x; y {\n  }\n}\n", "Macro Main:? {E\"For|(x; y {\n  }\"}",
     "3,13: ';' expected after 'For' condition expression.", "Macro Main ?\n{\n  For (x; y {\n  }\n}\n "},
    {"Macro Main ?\n{\n  For (x; y; z {\n  }\n}\n", "Macro Main:? {E\"For|(x; y; z {\n  }\"}",
     "3,16: Closed bracket expected after 'For' stepper expression.",
     "Macro Main ?\n{\n  For (x; y; z {\n  }\n}\n "},
    {"Macro Main ?\n{\n  For (x; y; z)\n}\n", "Macro Main:? {E\"For|(x; y; z)\"}",
     "3,16: statement block missing for a 'for' statement.", ""},
    {"Macro Main ?\n{\n  Break\n  ExitThread\n  ExitAllThreads\n}\n",
     "Macro Main:? {Break;ExitThread;ExitAllThreads}", "", ""},

    // ---- Actions, variables and calls ----
    {"Macro Main ?\n{\n  Action o.Open(1,\"a\",-2.50,TRUE,NULL,This,v,?)\n  ActionAsync Beep()\n}\n",
     "Macro Main:? {Action(Var o.Open[I1,S\"a\",F-2.5,B1,N,T,V v,?]);ActionAsync(-.Beep[])}", "", ""},
    {"Macro Main ?\n{\n  Action x Open()\n}\n", "Macro Main:? {E\"Action|x Open()\"}",
     "3,12: argument list expected after action name.", ""},
    {"Macro Main ?\n{\n  Action x.\"s\"()\n}\n", "Macro Main:? {E\"Action|x.\"s\"()\"}",
     "3,12: Function name expected after '.'.", ""},
    {"Macro Main ?\n{\n  Action x.Open(1 2)\n}\n", "Macro Main:? {E\"Action|x.Open(1 2)\"}",
     "3,19: ',' or ')' missing in the argument list.", ""},
    {"Macro Main ?\n{\n  Action x.Open() junk\n}\n", "Macro Main:? {E\"Action|x.Open() junk\"}",
     "3,19: end of line expected after action argument list.", ""},
    {"Macro Main ?\n{\n  x=3\n  ?=?\n}\n", "Macro Main:? {Set x(Int 3);Set ?(-)}", "", ""},
    {"Macro Main ?\n{\n  var CObject d\n  global var CObject g\n}\n",
     "Macro Main:? {Hint CObject d;GlobalHint CObject g}", "",
     "Macro Main ?\n{\n  var CObject d\n  global var CObject g\n}\n "},
    {"Macro Main ?\n{\n  var CNoSuchType z\n}\n", "Macro Main:? {E\"var|CNoSuchType z\"}",
     "3,19: \"CNoSuchType\" is an unknown data type.", ""},
    {"Macro Main ?\n{\n  global x\n}\n", "Macro Main:? {E\"global|x\"}",
     "3,10: 'var' expected after 'global'.", ""},
    {"Macro Main ?\n{\n  var 5 x\n}\n", "Macro Main:? {E\"var|5 x\"}",
     "3,7: data type name expected after 'var'.", ""},
    {"Macro Main ?\n{\n  var CObject 5\n}\n", "Macro Main:? {E\"var|CObject 5\"}",
     "3,15: variable name expected after data type.", ""},
    {"Macro Main ?\n{\n  Run x.Other\n  Run each g.Other\n  RunAsync This.Other\n}\n",
     "Macro Main:? {Run(Var x.Other);RunEach(Var g.Other);RunAsync(This.Other)}", "", ""},
    {"Macro Main ?\n{\n  Run x Main\n}\n", "Macro Main:? {E\"Run|x Main\"}",
     "3,9: '.' expected after object name.", ""},
    {"Macro Main ?\n{\n  Run x.Main junk\n}\n", "Macro Main:? {E\"Run|x.Main junk\"}",
     "3,14: end of line expected after the run statement.", ""},

    // ---- Waiting, events and printing ----
    {"Macro Main ?\n{\n  Wait (5.00 sec)\n  Wait (event(o.Opened))\n  Send event o.Opened\n  Print "
     "\"n=\"+n\n}\n",
     "Macro Main:? {Wait(Time(Float 5));Wait(Event(Var o.Opened));Send(Var o.Opened);Print(Add(Str "
     "\"n=\",Var n))}",
     "", ""},
    {"Macro Main ?\n{\n  Wait x y\n}\n", "Macro Main:? {E\"Wait|x y\"}",
     "3,10: Operator expected in expression.", ""},
    {"Macro Main ?\n{\n  Send event x.\"s\"\n}\n", "Macro Main:? {E\"Send|event x.\"s\"\"}",
     "3,16: Event name expected after '.'.", ""},
    {"Macro Main ?\n{\n  Send event x.Opened junk\n}\n", "Macro Main:? {E\"Send|event x.Opened junk\"}",
     "3,23: end of line expected after the send event statement.", ""},
    {"Macro Main ?\n{\n  Print a == b\n}\n", "Macro Main:? {E\"Print|a == b\"}",
     "3,15: Object expression expected.", ""},

    // ---- On handlers ----
    {"Macro Main ?\n{\n  {\n  } On (a) do {\n  } On (b) do {\n    Print 2\n  }\n} On (c) do {\n}\n",
     "Macro Main:? {{} On(Bool(Var a)){} On(Bool(Var b)){Print(Int 2)}} On(Bool(Var c)){}", "", ""},
    {"Macro Main ?\n{\n} bogus\n", "Macro Main:? {} OnError\"bogus\"",
     "3,3: 'On' in handler definition expected.", "Macro Main ?\n{\n} bogus \n "},
    {"Macro Main ?\n{\n} On (a) do {\n} junk\n", "Macro Main:? {} On(Bool(Var a)){} OnError\"junk\"",
     "4,3: 'On' in handler definition expected.", "Macro Main ?\n{\n} On (a) do {\n} junk \n "},
    // If blocks carry no handlers: "On" then begins the next statement.
    {"Macro Main ?\n{\n  If (x) {\n  } On (y) do {\n  }\n}\n",
     "Macro Main:? {If(Bool(Var x){});E\"|On (y) do {\n  }\"}", "4,5: unknown statement type.",
     "Macro Main ?\n{\n  If (x) {\n  }\n  On (y) do {\n  }\n}\n "},
    {"Macro Main ?\n{\n} On (?) do {\n}\n", "Macro Main:? {} On(-){}", "",
     "Macro Main ?\n{\n} On ? do {\n}\n "},
    {"Macro Main ?\n{\n} On x {\n}\n", "Macro Main:? {} OnError\"On x {\n}\"",
     "3,8: 'do' expected after boolean expression.", "Macro Main ?\n{\n} On x {\n} \n "},
    {"Macro Main ?\n{\n} On (x) do junk\n", "Macro Main:? {} OnError\"On (x) do junk\"",
     "3,13: statement block missing for an event hadler.", "Macro Main ?\n{\n} On (x) do junk \n "},
};

}  // namespace

// Runs each row through compile, print, compile and print again, all on the same m_pmp. Since the
// rows share that object, a row also shows that nothing of the previous row's tree or errors
// survives a new compilation.
TEST_F(MacroStatementTest, ProgramsBuildTheirTreesRecordTheirErrorsAndPrintBack) {
  for (const CProgramCase& pc : _apcPrograms) {
    // The rows share the same assertions, so a failure can only be traced to its row by the
    // program text added here.
    SCOPED_TRACE(pc.pc_strText);
    // Has to come first: the shape, the errors and the flag checked below are what this
    // compilation leaves behind.
    const std::string strPrinted = CompileAndPrint(m_pmp, pc.pc_strText);
    EXPECT_EQ(ProgramShape(m_pmp), pc.pc_strShape);
    EXPECT_EQ(ErrorsText(), pc.pc_strErrors);
    // Looks at the first character only: a terminator there means an empty error list. The flag is
    // thus tied to the recorded errors in both directions, set when there are some and clear when
    // there are none.
    EXPECT_EQ(m_pmp->mp_bHasErrors, *pc.pc_strErrors != 0);
    // Whatever happened, the compilation leaves no parser state pointing at the program.
    EXPECT_EQ(mpa_pmpCompiledProgram, nullptr);
    // Checked after failing programs as well as good ones, so a parse that stops early must reset
    // this pointer just as a complete one does.
    EXPECT_EQ(mac_pdtThisClass, nullptr);
    // For "Macro Main ?\n{\n}\n" with an empty last column the expected text is the same program
    // followed by one space. Rows whose spacing, brackets or missing lines are normalised by the
    // printer spell the result out instead, such as "If x {", which comes back as "If (x) {".
    const std::string strExpected =
        *pc.pc_strPrinted != 0 ? pc.pc_strPrinted : std::string(pc.pc_strText) + " ";
    EXPECT_EQ(strPrinted, strExpected);
    // The printed text compiles to the same tree and prints the same, errors or not. (Failed text
    // keeps its words; its lines take the indentation of where it stands.) A block that lacks
    // its "}" prints with it, so its reprint is a program without that error.
    const std::string strShape = Unindented(ProgramShape(m_pmp));
    // Printing must be a fixed point: the printed text, including its final space, comes back
    // unchanged, so repeated compiling and printing neither adds further spaces nor shifts the
    // lines of failed text.
    EXPECT_EQ(CompileAndPrint(m_pmp, strPrinted), strPrinted);
    // Only the comparison of shapes is left out for such a row; its reprinted text has already
    // been compared above.
    if (std::string(pc.pc_strErrors).find("'}' expected") == std::string::npos) {
      EXPECT_EQ(Unindented(ProgramShape(m_pmp)), strShape);
    }
  }
}

namespace {

// Every statement kind and every kind of condition, as printed.
const char* const _strEveryKind =
    "// every statement\n"
    "Macro Main CObject\n"
    "{\n"
    "  var CObject door\n"
    "  global var CObject g\n"
    "  n=1+2*3-4/2\n"
    "  m=-n\n"
    "  ?=?\n"
    "  Wait ((n==1) and ((m!=2) or (Not (n<3))))\n"
    "  Wait ((n>1) and then ((m<=2) and (n>=0)))\n"
    "  Wait (2.50 sec)\n"
    "  Wait (3 times (door.IsOpen()))\n"
    "  Wait (once (True))\n"
    "  Wait (every (False))\n"
    "  Wait (event(door.Opened))\n"
    "  Wait (event any(door.Opened, This.Closed))\n"
    "  Wait (event all(door.Opened, door.Closed))\n"
    "  Wait ?\n"
    "  Send event door.Opened\n"
    "  Print \"n=\"+n\n"
    "  Action door.Open(1,\"a\",-2.50,TRUE,NULL,This,n,?)\n"
    "  ActionAsync Beep()\n"
    "  Run door.Other\n"
    "  Run each g.Other\n"
    "  RunAsync This.Other\n"
    "  If (n) {\n"
    "    Break\n"
    "  } else If (m) {\n"
    "    ExitThread\n"
    "  } else {\n"
    "    ExitAllThreads\n"
    "  }\n"
    "  foreach d in g {\n"
    "    \n"
    "    // inside\n"
    "  }\n"
    "  for (i=0; i<3; i=i+1) {\n"
    "  }\n"
    "  {\n"
    "  } On (n==2) do {\n"
    "    Print 2\n"
    "  }\n"
    "} On (event(door.Closed)) do {\n"
    "}\n"
    "\n"
    "Macro Other ?\n"
    "{\n"
    "}\n";

}  // namespace

// Makes the same round trip as the table, but on a single program that mixes the kinds of
// statement and condition, so that they are also checked next to and inside one another. The
// source is written exactly as the printer lays it out; a change to the printer's spacing or
// number format needs the same change in that text.
TEST_F(MacroStatementTest, EveryKindPrintsAndCompilesBackToTheSameTree) {
  m_pmp->Compile(_strEveryKind);
  // Stops here on an error, because the text of a failed statement prints back much as it was
  // written and the comparisons below could then pass without the statement having been parsed.
  ASSERT_EQ(ErrorsText(), "");
  // Kept as a string because the second compilation below replaces the tree it describes.
  const std::string strShape = ProgramShape(m_pmp);
  // Writes the source anew from the tree, so the text read next is the printer's work.
  m_pmp->FillSourceCode();
  // Copied into a local string, which then serves as input for the next compilation and as the
  // expected text at the end.
  const std::string strPrinted = m_pmp->GetCode().c_str();
  EXPECT_EQ(strPrinted, std::string(_strEveryKind) + " ");
  m_pmp->Compile(strPrinted.c_str());
  EXPECT_EQ(ErrorsText(), "");
  // Equal text alone would not prove this: the tree is compared separately to show that the
  // printed words parse to the same structure, for instance that 1+2*3-4/2 keeps its grouping.
  EXPECT_EQ(ProgramShape(m_pmp), strShape);
  m_pmp->FillSourceCode();
  EXPECT_EQ(std::string(m_pmp->GetCode().c_str()), strPrinted);
  // Every class of statement is in the tree.
  for (const char* str : {"Hint",     "GlobalHint", "Set",         "Wait",           "Send",
                          "Print",    "Action(",    "ActionAsync", "Run(",           "RunEach",
                          "RunAsync", "If(",        "elif",        "else",           "Foreach",
                          "For(",     "Break",      "ExitThread",  "ExitAllThreads", "NL",
                          "C\"",      "On(",        "Once",        "Every",          "Count3",
                          "Time",     "EventAny",   "EventAll",    "AndThen",        "Not",
                          "Neg"}) {
    // This is a plain substring search, so names that begin other names carry their bracket:
    // "Run(" is not satisfied by RunEach or RunAsync, "Action(" not by ActionAsync, and "For(" not
    // by Foreach. It guards the sample program: if a kind is dropped from the text, the round trip
    // would still pass but this would fail.
    EXPECT_NE(strShape.find(str), std::string::npos) << str;
  }
}

TEST_F(MacroStatementTest, EveryTemplateCompilesWithoutErrors) {
  // The editor inserts a template at a line of a block; "^" is where its cursor goes.
  const char* const astrClasses[] = {
      "CMacroStatementComment",       "CMacroStatementRunMacro",
      "CMacroStatementRunAsyncMacro", "CMacroStatementWait",
      "CObjectActionStatement",       "CObjectActionAsyncStatement",
      "CVarAssignmentStatement",      "CMacroStatementNotify",
      "CMacroStatementPrint",         "CMacroStatementIf",
      "CMacroStatementForeach",       "CMacroStatementFor",
      "CVarTypeHintStatement",        "CMacroStatementBreak",
      "CMacroStatementExitThread",    "CMacroStatementExitAllThreads",
  };
  // For each class, an instance is made just to ask for its template, which is then compiled as
  // the only statement of a function. A statement class added to the editor's choices needs its
  // name in the list above to be covered.
  for (const char* strClass : astrClasses) {
    SCOPED_TRACE(strClass);
    CDataType* pdt = mdFindByName(strClass);
    // Ends the test on a name that is not declared, since the next line creates an object of this
    // type.
    ASSERT_NE(pdt, nullptr);
    CMetaPointer mp = mdNew(pdt);
    // The cast relies on the list holding only classes derived from CMacroStatement. The text is
    // copied into a std::string so that it outlives the instance deleted on the next line.
    std::string strTemplate = static_cast<CMacroStatement*>(mp.mp_pObject)->GetCodeTemplate().c_str();
    mdDelete(mp);
    const size_t iCursor = strTemplate.find('^');
    // The cursor mark is not part of the language, so it is taken out as the editor would: "Run
    // ^?.?" becomes "Run ?.?". The check is needed because a template may have no mark, and
    // erasing at npos throws.
    if (iCursor != std::string::npos) strTemplate.erase(iCursor, 1);
    // The closing brace must start its own line, but a second newline would be a blank line, which
    // parses as a statement of its own and would break the count of one below. The test for empty
    // comes first because back() needs a character.
    if (strTemplate.empty() || strTemplate.back() != '\n') strTemplate += "\n";
    m_pmp->Compile(("Macro Main ?\n{\n" + strTemplate + "}\n").c_str());
    // The "?" placeholders left in a template are valid as they stand, so a freshly inserted
    // statement gives no errors before the designer fills it in.
    EXPECT_EQ(ErrorsText(), "");
    // Must hold before the first function is taken by index below.
    ASSERT_EQ(m_pmp->mp_cmfFunctions.Count(), 1);
    auto* pmsb = static_cast<CMacroStatementBlock*>(m_pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock);
    // A template of several lines, such as one with a block, still has to parse as one statement;
    // leftover lines would show up as extra entries here.
    ASSERT_EQ(pmsb->mp_cStatements.Count(), 1);
    // Compares the exact type, not a base class, so a template that parsed as a related statement,
    // for example Run in place of RunAsync, would fail.
    EXPECT_EQ(pmsb->mp_cStatements.Pointer(0)->mdGetDataType(), pdt);
  }
}

// Tries the limit from both sides: a program exactly at it compiles cleanly, and one level more
// gives a single error and a program that can still be written and read.
TEST_F(MacroStatementTest, BlocksNestOnlyAsDeepAsTheyCanBeSaved) {
  // The depth includes the function's own block, which is why both loops start at 1. A depth of 3
  // gives two "If (x) {" lines inside the function, then Print 1, then two closing braces and the
  // function's own; a depth of 1 gives no If at all.
  auto fnNested = [](INDEX ctDepth) {
    std::string str = "Macro Main ?\n{\n";
    for (INDEX i = 1; i < ctDepth; i++) str += "If (x) {\n";
    str += "Print 1\n";
    for (INDEX i = 1; i < ctDepth; i++) str += "}\n";
    return str + "}\n";
  };
  // The limit is inclusive: this many levels must still be accepted.
  m_pmp->Compile(fnNested(MAC_MAX_STATEMENT_NESTING).c_str());
  EXPECT_EQ(ErrorsText(), "");
  m_pmp->Compile(fnNested(MAC_MAX_STATEMENT_NESTING + 1).c_str());
  // Exactly one error: the lines and braces inside the refused block must not cause further ones.
  // It also has to stop the test otherwise, since the next line reads entry 0.
  ASSERT_EQ(mpaGetErrorCount(), 1);
  EXPECT_STREQ(mpaGetError(0).GetErrorDescription().c_str(), "Statements are nested too deeply.");
  EXPECT_TRUE(m_pmp->mp_bHasErrors);
  // The program around the refused block stays whole and saves.
  for (BOOL bText : {FALSE, TRUE}) {
    // Runs for both values of bText, so each of the two ways of writing is tried on the program
    // that holds the refused block, the last one compiled.
    Ptr<CMacroProgram> pmpRead = mactest::WriteAndRead(m_pmp, bText);
    // Without a program read back there is nothing to take a shape of, so the test ends here.
    ASSERT_NE(pmpRead.Get(), nullptr);
    EXPECT_EQ(ProgramShape(pmpRead.Get()), ProgramShape(m_pmp));
  }
}

// Uses the program with every kind of statement, since each kind has to link its own child blocks
// and number its own parts.
TEST_F(MacroStatementTest, CompiledStatementsKnowTheirParentsAndHaveUniqueIDs) {
  m_pmp->Compile(_strEveryKind);
  mactest::CNodeList nl;
  // The visitor walks the whole tree and leaves the segments it meets in nl_apmcs, nested ones
  // included, so the uniqueness check covers the program and not just one block.
  m_pmp->DispatchVisitor(&nl);
  std::vector<INDEX> aiIDs;
  for (CMacroCodeSegment* pmcs : nl.nl_apmcs) {
    // Segments with a negative ID are taken as having none; several of them would otherwise look
    // like duplicates.
    if (pmcs->mcs_iID >= 0) aiIDs.push_back(pmcs->mcs_iID);
  }
  // adjacent_find sees only neighbours, so equal IDs have to be brought together first: 3,1,3
  // becomes 1,3,3. Sorting also puts the largest ID at the back for the bound below.
  std::sort(aiIDs.begin(), aiIDs.end());
  EXPECT_EQ(std::adjacent_find(aiIDs.begin(), aiIDs.end()), aiIDs.end());
  // An empty list would pass the uniqueness check without proving anything, and back() must not be
  // called on it.
  ASSERT_FALSE(aiIDs.empty());
  // mp_ctIds is an exclusive upper bound: with a value of 5 the largest ID allowed is 4.
  EXPECT_LT(aiIDs.back(), m_pmp->mp_ctIds);
  // Each statement of a block points at the block; a function's block at nothing.
  auto* pmsb = static_cast<CMacroStatementBlock*>(m_pmp->mp_cmfFunctions.Pointer(1)->mf_pmsbStatementBlock);
  // The block is that of entry 1, Main, because the comment line that opens the program takes
  // entry 0 in the list of functions.
  EXPECT_EQ(pmsb->ms_pmsParent, nullptr);
  for (INDEX i = 0; i < pmsb->mp_cStatements.Count(); i++)
    EXPECT_EQ(pmsb->mp_cStatements.Pointer(i)->ms_pmsParent, pmsb);
  // Finds the first If directly in the block. The dynamic_cast gives null for other kinds of
  // statement, and the loop condition ends the search at the first match, so reordering the sample
  // program does not break the test.
  CMacroStatementIf* pmsi = nullptr;
  for (INDEX i = 0; i < pmsb->mp_cStatements.Count() && pmsi == nullptr; i++) {
    pmsi = dynamic_cast<CMacroStatementIf*>(pmsb->mp_cStatements.Pointer(i));
  }
  ASSERT_NE(pmsi, nullptr);
  // Clause 0 is "If (n)" and clause 1 is "else If (m)"; the final else is held apart in
  // if_pifcElseClause. In both cases the parent of the clause's block is the If statement itself,
  // as a clause is not a link in the parent chain.
  EXPECT_EQ(pmsi->if_cifcClauses.Pointer(1)->ifc_pmsStatementBlock->ms_pmsParent, pmsi);
  EXPECT_EQ(pmsi->if_pifcElseClause->ifc_pmsStatementBlock->ms_pmsParent, pmsi);
}
