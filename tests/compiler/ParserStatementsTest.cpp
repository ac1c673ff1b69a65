// Tests of the statement parser: every statement form, blocks and their recovery, labels,
// variable declarations, and the statements' errors.
#include "ParserTestSupport.h"

namespace DrovaneEngine {

static std::string E1(const char* strMessage) { return sccTestErrorLine(1, strMessage); }

// Each row pairs a source with the dump of the root's children. A row must parse without printing
// a line, so a mere warning fails it too. Several statements at the top level give several trees,
// joined by one space.
const std::vector<CTreeCase>& sccTestStatementTrees() {
  // Some rows fix details that are easy to miss. A 'for' node holds the initialiser, the
  // condition, the body and then the iterator, so the body comes before the iterator although the
  // source has it last. In "if (a) + 1 {}" the bracket belongs to the expression, so the condition
  // is the whole sum and the block follows it. A PROFILE name loses its outer spaces: "  Physics
  // step " becomes "Physics step". The assignment in "x = a = b" nests to the right.
  static const std::vector<CTreeCase> _atc = {
      // Blocks: the token is the first one inside; one empty statement after a statement is
      // passed over.
      {"{ }", "(BLOCK '}')"},
      {"{ a; b; }", "(BLOCK a (IDENTIFIER a) (IDENTIFIER b))"},
      {"{ a;; b; }", "(BLOCK a (IDENTIFIER a) (IDENTIFIER b))"},
      {"{ { a; } }", "(BLOCK '{' (BLOCK a (IDENTIFIER a)))"},
      // Control statements; conditions start at their "(".
      {"if (a) { b; }", "(STATEMENT if (IDENTIFIER a) (BLOCK b (IDENTIFIER b)))"},
      {"if (a) {} else {}", "(STATEMENT if (IDENTIFIER a) (BLOCK '}') (BLOCK '}'))"},
      {"if (a) {} else if (b) {} else {}",
       "(STATEMENT if (IDENTIFIER a) (BLOCK '}') (STATEMENT if (IDENTIFIER b) (BLOCK '}') (BLOCK '}')))"},
      {"if (a) + 1 {}", "(STATEMENT if (OPERATOR '+' <ADD> (IDENTIFIER a) (CONSTANT 1)) (BLOCK '}'))"},
      {"while (i < 10) { i++; }",
       "(STATEMENT while (OPERATOR '<' <CMP_LT> (IDENTIFIER i) (CONSTANT 10)) "
       "(BLOCK i (OPERATOR '++' <POST_INC> (IDENTIFIER i))))"},
      {"do { a; } while (b);", "(STATEMENT do (BLOCK a (IDENTIFIER a)) (IDENTIFIER b))"},
      {"for (var SLONG i = 0; i < 3; i += 1) { f(i); }",
       "(STATEMENT for (VARIABLE var (TYPE SLONG) (DECLARED_NAME i (OPERATOR '=' <ASSIGN> (IDENTIFIER i) "
       "(CONSTANT 0)))) (OPERATOR '<' <CMP_LT> (IDENTIFIER i) (CONSTANT 3)) (BLOCK f (CALL '(' (IDENTIFIER "
       "f) "
       "(PLAIN (IDENTIFIER i)))) (OPERATOR '+=' <ADD_ASSIGN> (IDENTIFIER i) (CONSTANT 1)))"},
      {"for (i = 0; i < 3; i++) {}",
       "(STATEMENT for (OPERATOR '=' <ASSIGN> (IDENTIFIER i) (CONSTANT 0)) (OPERATOR '<' <CMP_LT> "
       "(IDENTIFIER i) "
       "(CONSTANT 3)) (BLOCK '}') (OPERATOR '++' <POST_INC> (IDENTIFIER i)))"},
      {"switch (a) { case 1: { b; } case 2: {} default: {} }",
       "(STATEMENT switch (IDENTIFIER a) (CASE case (CASE_VALUE 1) (BLOCK b (IDENTIFIER b))) "
       "(CASE case (CASE_VALUE 2) (BLOCK '}')) (DEFAULT default (BLOCK '}')))"},
      {"switch (a) {}", "(STATEMENT switch (IDENTIFIER a))"},
      {"return;", "(STATEMENT return)"},
      {"return a + 1;", "(STATEMENT return (OPERATOR '+' <ADD> (IDENTIFIER a) (CONSTANT 1)))"},
      {"{ break; continue; yield; }",
       "(BLOCK break (STATEMENT break) (STATEMENT continue) (STATEMENT yield))"},
      // State-machine and object statements.
      {"sleep(1.5);", "(STATEMENT sleep (CONSTANT 1.5))"},
      {"gotostate Idle;", "(STATEMENT gotostate (IDENTIFIER Idle))"},
      {"memDelete(h);", "(STATEMENT memDelete (IDENTIFIER h))"},
      {"copy(a.b, c);",
       "(STATEMENT copy (OPERATOR '.' <MEMBER> (IDENTIFIER a) (IDENTIFIER b)) (IDENTIFIER c))"},
      // Printing: arguments in source order; the token between two arguments is not tested.
      {"conInfo(\"x = %1\", x);", "(PRINT conInfo (CONSTANT \"x = %1\") (IDENTIFIER x))"},
      {"conError(a; b);", "(PRINT conError (IDENTIFIER a) (IDENTIFIER b))"},
      {"{ conLog(1); conTrace(2); conDebug(3); conWarning(4); }",
       "(BLOCK conLog (PRINT conLog (CONSTANT 1)) (PRINT conTrace (CONSTANT 2)) (PRINT conDebug (CONSTANT "
       "3)) "
       "(PRINT conWarning (CONSTANT 4)))"},
      // Diagnostics.
      {"PROFILE(\"  Physics step \");", "(PROFILE \"Physics step\")"},
      {"vm_traceon vm_encode;", "(VM_TRACE vm_traceon (VM_TRACE_OPTION vm_encode))"},
      {"{ vm_traceoff vm_decode; vm_traceon vm_compile; vm_traceoff vm_execute; }",
       "(BLOCK vm_traceoff (VM_TRACE vm_traceoff (VM_TRACE_OPTION vm_decode)) "
       "(VM_TRACE vm_traceon (VM_TRACE_OPTION vm_compile)) (VM_TRACE vm_traceoff (VM_TRACE_OPTION "
       "vm_execute)))"},
      {"vm_break;", "(VM_BREAK vm_break)"},
      // Variables: one name each; an initialiser names a copy of the name token.
      {"{ var FLOAT f = 1.5; var SLONG a[3]; var Ptr<CTexture> p; }",
       "(BLOCK var (VARIABLE var (TYPE FLOAT) (DECLARED_NAME f (OPERATOR '=' <ASSIGN> (IDENTIFIER f) "
       "(CONSTANT 1.5)))) (VARIABLE var (TYPE SLONG) (DECLARED_NAME a (ARRAY_DIMENSION 3))) "
       "(VARIABLE var (TYPE Ptr (CONTAINER Ptr (TYPE CTexture))) (DECLARED_NAME p)))"},
      {"{ var SLONG x = a = b; }",
       "(BLOCK var (VARIABLE var (TYPE SLONG) (DECLARED_NAME x (OPERATOR '=' <ASSIGN> (IDENTIFIER x) "
       "(OPERATOR '=' <ASSIGN> (IDENTIFIER a) (IDENTIFIER b))))))"},
      // Expression statements end at ";", ",", ")" and the like.
      {"{ a = 1, b = 2; }",
       "(BLOCK a (OPERATOR '=' <ASSIGN> (IDENTIFIER a) (CONSTANT 1)) (OPERATOR '=' <ASSIGN> (IDENTIFIER b) "
       "(CONSTANT 2)))"},
      // Statements in a row at the top level are all parsed.
      {"a = 1; ++b; c;",
       "(OPERATOR '=' <ASSIGN> (IDENTIFIER a) (CONSTANT 1)) (OPERATOR '++' <PRE_INC> (IDENTIFIER b)) "
       "(IDENTIFIER c)"},
      {"if (a) {} x = 2;",
       "(STATEMENT if (IDENTIFIER a) (BLOCK '}')) (OPERATOR '=' <ASSIGN> (IDENTIFIER x) (CONSTANT 2))"},
      {"{\n a;\n}\n;", "(BLOCK a (IDENTIFIER a))"},
  };
  // The table is built on the first call and lives until the program ends, so callers may keep the
  // reference.
  return _atc;
}

// The expected lines are the complete output of a parse, in order. A row therefore fails on a
// different wording or letter case, and also when the parser prints a follow-on error after the
// first one. A message changed in the parser has to be changed here as well.
const std::vector<CErrorCase>& sccTestStatementErrors() {
  // Neither the initialiser nor the condition of a 'for' may be left out, as an empty one is read
  // as an expression without an operand. A case value must be an integer constant without a sign,
  // so "case -1" fails at the minus. The memDelete statement takes a single identifier and wants
  // the bracket right after it, which makes "a.b" an error there, while copy accepts it. In "{
  // a;;; }" the first semicolon ends the statement, the second is passed over and the third is the
  // error.
  static const std::vector<CErrorCase> _aec = {
      {"if x", {E1("Open bracket expected after 'if'.")}},
      {"while x", {E1("Open bracket expected after 'while'.")}},
      {"do {} x", {E1("'do' not matched with a 'while'.")}},
      {"do {} while x", {E1("Open bracket expected after 'while'.")}},
      {"do {} while (a;", {E1("Closed bracket expected at the end of 'do...while' statement condition.")}},
      {"do {} while (a)", {E1("semicolon expected at the end of 'do...while' statement.")}},
      {"for x", {E1("Open bracket expected after 'for'.")}},
      {"for (i = 0; i < 3) {}", {E1("Semicolon expected after the 'for' condition.")}},
      {"for (i = 0; i < 3; i++ {}", {E1("Cloese bracket expected after the 'for' iterator.")}},
      {"for (i = 0; ; i++) {}",
       {E1("constant, identifier, open bracket or prefix operator expected in expression.")}},
      {"for (;i < 3; i++) {}",
       {E1("constant, identifier, open bracket or prefix operator expected in expression.")}},
      {"switch x", {E1("Open bracket expected after 'switch'.")}},
      {"switch (a);", {E1("missing '{' after switch condition.")}},
      {"switch (a) x", {E1("operator expected in expression.")}},
      {"switch (a) { case x: {} }", {E1("integer constant expected after 'case'.")}},
      {"switch (a) { case -1: {} }", {E1("integer constant expected after 'case'.")}},
      {"switch (a) { case 1 {} }", {E1("':' expected after 'case' constant.")}},
      {"switch (a) { default {} }", {E1("':' expected after 'case' constant.")}},
      {"return a)", {E1("';' expected after 'return'.")}},
      {"break", {E1("';' expected after 'break'.")}},
      {"continue", {E1("';' expected after 'Continue'.")}},
      {"yield", {E1("';' expected after 'yield'.")}},
      {"sleep 1;", {E1("'(' expected after 'sleep'.")}},
      {"sleep(1;", {E1("')' expected after sleep duration.")}},
      {"sleep(1)", {E1("';' expected after 'sleep'.")}},
      {"gotostate 5;", {E1("state name expected after 'gotostate'.")}},
      {"gotostate S", {E1("';' expected after 'gotostate'.")}},
      {"memDelete h;", {E1("open bracket expected after 'memDelete'.")}},
      {"memDelete(a.b);", {E1("closed bracket expected after 'memDelete'.")}},
      {"memDelete(5);", {E1("identifier expected after 'delete'.")}},
      {"memDelete(h)", {E1("';' expected after 'delete'.")}},
      {"copy a, b;", {E1("'(' expected after 'copy'.")}},
      {"copy(a; b);", {E1("',' expected after copy destination.")}},
      {"copy(a, b;", {E1("')' expected after 'copy'.")}},
      {"conInfo 1;", {E1("Open bracket expected after 'print'.")}},
      {"conInfo(1)", {E1("';' expected at the end of statement.")}},
      {"conInfo();", {E1("constant, identifier, open bracket or prefix operator expected in expression.")}},
      {"PROFILE \"x\";", {E1("Open bracket expected after 'PROFILE'.")}},
      {"PROFILE(x);", {E1("Profile section name expected for 'PROFILE'.")}},
      {"PROFILE(\"   \");", {E1("Profile section name must not be an empty string.")}},
      {"PROFILE(\"x\";", {E1("Closed bracket expected after 'PROFILE'.")}},
      {"PROFILE(\"x\")", {E1("';' expected after 'PROFILE'.")}},
      {"vm_traceon x;", {E1("invalid virtual machine trace option.")}},
      {"vm_traceon (vm_decode);", {E1("invalid virtual machine trace option.")}},
      {"vm_traceon vm_decode", {E1("';' expected at the end of 'vm_trace' statement.")}},
      {"vm_break", {E1("';' expected at the end of 'vm_break' statement.")}},
      {"var SLONG 5;", {E1("Identifier expected in declaration list.")}},
      {"var SLONG a", {E1("';' expected at the end of declaration list.")}},
      {"var SLONG a = ;",
       {E1("constant, identifier, open bracket or prefix operator expected in expression.")}},
      {"Here: a;", {E1("label found outside a state.")}},
      {"function void f() { Here: a; }", {E1("label found outside a state.")}},
      {"ver(1) struct C { constructor a; } };", {E1("'{' expected at the start of statement block.")}},
      // An unterminated block ends at the end of the input.
      {"{ a;",
       {E1("constant, identifier, open bracket or prefix operator expected in expression."),
        E1("'}' expected at the end of statement block.")}},
      // A ";" that is not passed over is an empty expression.
      {"{ ; }", {E1("constant, identifier, open bracket or prefix operator expected in expression.")}},
      {"{ a;;; }", {E1("constant, identifier, open bracket or prefix operator expected in expression.")}},
  };
  return _aec;
}

// Adds nothing to the base fixture but gives these tests a suite name of their own. Each test
// starts and stops its own compiler; the snippets within one test share it and are separated by
// the reset in sccTestParse.
class ParserStatementsTest : public CParserTest {};

// The checks do not stop at the first mismatch, so one run shows every broken row, each with its
// source.
TEST_F(ParserStatementsTest, BuildsTheTreeOfEveryStatementForm) { CheckTrees(sccTestStatementTrees()); }

// Only the result and the printed lines are compared here. What remains in the tree after an error
// is checked by the tests below.
TEST_F(ParserStatementsTest, ReportsEachStatementErrorExactly) { CheckErrors(sccTestStatementErrors()); }

// After these errors the parser prints its message but still keeps the node with the parts it has
// read. The recovery tests further down show the other kind, where the bad statement is missing
// from the tree.
TEST_F(ParserStatementsTest, SoftErrorsKeepTheStatementInTheTree) {
  // Most rows lack a closing token or have a wrong one in its place, and their node is complete.
  // In "conInfo 1;" the opening bracket is missing, so the PRINT node stays but has no argument.
  const struct {
    const char* strSource;
    const char* strTree;
  } acases[] = {
      {"do {} while (a)", "(STATEMENT do (BLOCK '}') (IDENTIFIER a))"},
      {"return a)", "(STATEMENT return (IDENTIFIER a))"},
      {"switch (a);", "(STATEMENT switch (IDENTIFIER a))"},
      {"conInfo 1;", "(PRINT conInfo)"},
      {"var SLONG a", "(VARIABLE var (TYPE SLONG) (DECLARED_NAME a))"},
      {"vm_break", "(VM_BREAK vm_break)"},
  };
  for (const auto& c : acases) {
    const CParseOutcome po = sccTestParse(c.strSource);
    EXPECT_FALSE(po.po_bOK) << c.strSource;
    // Exactly one line is allowed: the rest of the source, such as the "1;" after conInfo, must
    // not cause a second error.
    EXPECT_EQ(po.po_astrLines.size(), 1u) << c.strSource;
    EXPECT_EQ(po.po_strTree, c.strTree) << c.strSource;
  }
}

// Uses two sources because the same label syntax is right in one place of a state and wrong in
// another.
TEST_F(ParserStatementsTest, LabelIsAcceptedOnlyInTheCodeOfAState) {
  // The outer braces enclose the state, and the block inside them is its code. Only that inner
  // block may hold labels.
  CParseOutcome po = sccTestParse("ver(1) struct C { state S { { Start: Loop: yield; } } };");
  EXPECT_TRUE(po.po_bOK);
  // Labels are nodes of their own beside the statements. Two in a row give two siblings in front
  // of the yield, and neither wraps it.
  EXPECT_EQ(po.po_strTree,
            "(STRUCT C (VERSION 1) (STATE S (BLOCK Start (LABEL Start) (LABEL Loop) (STATEMENT yield))))");
  // A function of the state is no state code.
  po = sccTestParse("ver(1) struct C { state S { function void f() { L: } {} } };");
  EXPECT_EQ(po.po_astrLines, std::vector<std::string>{E1("label found outside a state.")});
  // The flag must be off again after the parse, even one with an error. If it stayed on, a label
  // in ordinary code could pass as state code.
  EXPECT_FALSE(scc_pscCompiler->sc_bInStateCode);
}

// An initialiser is stored as an assignment to the variable, so the name occurs twice in the tree:
// once as the declared name and once as the target of the "=". This test checks that the two nodes
// do not share one token.
TEST_F(ParserStatementsTest, InitialisedVariableOwnsACopyOfItsNameToken) {
  const CParseOutcome po = sccTestParse("{ var SLONG iCount = 2; }");
  ASSERT_TRUE(po.po_bOK);
  // The outcome holds only text, so the nodes are read from the running compiler. The path goes
  // from the root to the block and from there to the variable.
  const CSyntaxNode* psnVariable = scc_pscCompiler->sc_apsnRoots[0]->GetFirstChild()->GetFirstChild();
  // Child 0 of a variable is its type and child 1 its declared name.
  const CSyntaxNode* psnName = psnVariable->GetChild(1);
  // The steps below go down from this node, so a wrong kind has to end the test here.
  ASSERT_EQ(psnName->stn_eKind, SNK_DECLARED_NAME);
  const CSyntaxNode* psnAssign = psnName->GetFirstChild();
  // Must end the test on null, because the next line reads through the pointer.
  ASSERT_NE(psnAssign->stn_popOperator, nullptr);
  EXPECT_EQ(psnAssign->stn_popOperator->op_eOperator, SOP_ASSIGN);
  const CSyntaxNode* psnTarget = psnAssign->GetFirstChild();
  // The target node owns the copied token, while the declared name, checked last, does not own the
  // one it refers to.
  EXPECT_TRUE(psnTarget->stn_bOwnsToken);
  // The addresses must differ while text and kind agree, which shows a real copy and not a second
  // reference.
  EXPECT_NE(psnTarget->stn_ptokToken, psnName->stn_ptokToken);
  EXPECT_EQ(psnTarget->stn_ptokToken->tk_strText, psnName->stn_ptokToken->tk_strText);
  EXPECT_EQ(psnTarget->stn_ptokToken->tk_iKind, TOKEN_IDENTIFIER);
  EXPECT_FALSE(psnName->stn_bOwnsToken);
}

// Follows the parser through a source with three faulty places and a correct function at the end,
// comparing both the messages and what is left of the tree.
TEST_F(ParserStatementsTest, RecoveryReportsEveryErrorOfAFileAndKeepsParsing) {
  // Each literal is one line of the source, and the expected errors name these lines. Inserting a
  // line shifts every number after it.
  const CParseOutcome po = sccTestParse(
      "function void f() {\n"
      "  a b;\n"
      "  c = 1;\n"
      "}\n"
      "function void g() {\n"
      "  if x {}\n"
      "}\n"
      "var SLONG 5;\n"
      "function void h() {}\n");
  EXPECT_FALSE(po.po_bOK);
  EXPECT_EQ(po.po_astrLines,
            (std::vector<std::string>{
                sccTestErrorLine(2, "operator expected in expression."),
                sccTestErrorLine(3, "'}' expected at the end of statement block."),
                sccTestErrorLine(
                    3, "constant, identifier, open bracket or prefix operator expected in expression."),
                sccTestErrorLine(6, "Open bracket expected after 'if'."),
                sccTestErrorLine(8, "Identifier expected in declaration list."),
            }));
  EXPECT_EQ(
      po.po_strTree,
      "(FUNCTION f (TYPE void) (ARGUMENT_LIST ')') (BLOCK a)) (FUNCTION g (TYPE void) (ARGUMENT_LIST ')') "
      "(BLOCK if)) (FUNCTION h (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))");
}

// Here the "}" comes directly after the bad statement, so the inner block closes normally and no
// message about a missing "}" follows, unlike in the test above.
TEST_F(ParserStatementsTest, ErrorInsideABlockEndsOnlyThatBlock) {
  const CParseOutcome po = sccTestParse("function void f() { if (a) { b c; } d; }");
  // One line only: the error must not spread to the outer block.
  EXPECT_EQ(po.po_astrLines, std::vector<std::string>{E1("operator expected in expression.")});
  // The inner block loses the bad statement; the outer one goes on after it.
  EXPECT_EQ(po.po_strTree,
            "(FUNCTION f (TYPE void) (ARGUMENT_LIST ')') (BLOCK if (STATEMENT if (IDENTIFIER a) (BLOCK b)) "
            "(IDENTIFIER d)))");
}

}  // namespace DrovaneEngine
