// Expressions as designers write them: the tree each text builds, the text each tree prints,
// every parse error with its line and column, and printed text that compiles back to the same
// tree.
#include <string>
#include <vector>

#include "MacroExpressionTestSupport.h"

using namespace DrovaneEngine;
using mactest::CExpressionTest;
using mactest::Print;
using mactest::Shape;

namespace {

class MacroExpressionParseTest : public CExpressionTest {};

// A text that must compile, with what is expected of it. Texts that must fail have a table of
// their own, with a message and a place.
struct CParseCase {
  const char* pc_strText;
  // In this notation Bool(...) is a value wrapped as a condition, and a lone "-" is an operand
  // that is missing. "a == b and c" gives And(Eq(...),Bool(Var c)): the comparison is a condition
  // already, while c has to be wrapped.
  const char* pc_strShape;    // the tree
  // Value brackets are printed where the grouping needs them: "(a * b) + c" loses its pair, "a -
  // (b - c)" keeps it. Conditions joined by an operator are put in brackets even where the
  // precedence would do.
  const char* pc_strPrinted;  // the tree's printed text
  const char* pc_strStop;     // the token the expression stops at; "" at the end
};

// The rows pin the binding order: "and" before "or", and both before "and then". Not takes the
// whole "a and b", while Once takes just a. A repeat count loses its fraction, 2.7 becoming 2, and
// stops at 2147483647. 16777217 is the first whole number a 32-bit float cannot hold, so that row
// shows the count does not pass through one.
const CParseCase _apcTrees[] = {
    // Precedence and grouping.
    {"a + b * c", "Add(Var a,Mul(Var b,Var c))", "a+b*c", ""},
    {"a - b - c", "Sub(Sub(Var a,Var b),Var c)", "a-b-c", ""},
    {"a * b / c", "Div(Mul(Var a,Var b),Var c)", "a*b/c", ""},
    {"(a + b) * c", "Mul(Add(Var a,Var b),Var c)", "(a+b)*c", ""},
    {"a - (b - c)", "Sub(Var a,Sub(Var b,Var c))", "a-(b-c)", ""},
    {"a / (b * c)", "Div(Var a,Mul(Var b,Var c))", "a/(b*c)", ""},
    {"(a * b) + c", "Add(Mul(Var a,Var b),Var c)", "a*b+c", ""},
    {"a == b and c", "And(Eq(Var a,Var b),Bool(Var c))", "(a==b) and (c)", ""},
    {"a and then b or c", "AndThen(Bool(Var a),Or(Bool(Var b),Bool(Var c)))", "(a) and then ((b) or (c))",
     ""},
    {"a then b", "AndThen(Bool(Var a),Bool(Var b))", "(a) and then (b)", ""},
    {"a or b and c", "Or(Bool(Var a),And(Bool(Var b),Bool(Var c)))", "(a) or ((b) and (c))", ""},
    {"a + 1 >= b * 2", "Ge(Add(Var a,Int 1),Mul(Var b,Int 2))", "a+1>=b*2", ""},
    {"a != b", "Ne(Var a,Var b)", "a!=b", ""},
    {"a < b", "Lt(Var a,Var b)", "a<b", ""},
    {"a <= b", "Le(Var a,Var b)", "a<=b", ""},
    {"a > b", "Gt(Var a,Var b)", "a>b", ""},
    // Negation binds tighter than every two-operand operator but ".".
    {"-2 * 3", "Mul(Neg(Int 2),Int 3)", "-2*3", ""},
    {"-a + b", "Add(Neg(Var a),Var b)", "-a+b", ""},
    {"-(a + b)", "Neg(Add(Var a,Var b))", "-(a+b)", ""},
    {"- -a", "Neg(Neg(Var a))", "--a", ""},
    {"-x.F()", "Neg(Call(Var x,F,[]))", "-x.F()", ""},
    {"a - -2", "Sub(Var a,Neg(Int 2))", "a--2", ""},
    // Time and counters.
    {"5 sec and x", "And(Time(Float 5),Bool(Var x))", "(5.00 sec) and (x)", ""},
    {"x sec and y", "Time(Var x)", "x sec", "and"},
    {"(n + 1) sec", "Time(Add(Var n,Int 1))", "(n+1) sec", ""},
    {"(-n) sec", "Time(Neg(Var n))", "(-n) sec", ""},
    {"(x = 2) sec", "Time(Assign x(Int 2))", "(x=2) sec", ""},
    {"3 times x", "Count3(Bool(Var x))", "3 times (x)", ""},
    {"2.7 times x", "Count2(Bool(Var x))", "2 times (x)", ""},
    {"3 times (x == 1)", "Count3(Eq(Var x,Int 1))", "3 times (x==1)", ""},
    {"16777217 times x", "Count16777217(Bool(Var x))", "16777217 times (x)", ""},
    {"4294967295 times x", "Count2147483647(Bool(Var x))", "2147483647 times (x)", ""},
    {"1e10 times x", "Count2147483647(Bool(Var x))", "2147483647 times (x)", ""},
    {"Once a and b", "And(Once(Bool(Var a)),Bool(Var b))", "(once (a)) and (b)", ""},
    {"every 1 sec", "Every(Time(Float 1))", "every (1.00 sec)", ""},
    {"Not a and b", "Not(And(Bool(Var a),Bool(Var b)))", "Not ((a) and (b))", ""},
    {"True or False", "Or(True,False)", "(True) or (False)", ""},
    // Events.
    {"event(door.Opened)", "Event(Var door.Opened)", "event(door.Opened)", ""},
    {"event all (door.Opened, lever.Pulled)", "EventAll(Var door.Opened,Var lever.Pulled)",
     "event all(door.Opened, lever.Pulled)", ""},
    {"event any(This.Hit, NULL.Gone)", "EventAny(This.Hit,Null.Gone)", "event any(This.Hit, NULL.Gone)", ""},
    {"event(door.)", "Event(Var door.?)", "event(door.?)", ""},
    // Values.
    {"0.126", "Float 0.126000002", "0.126", ""},
    {"2.5", "Float 2.5", "2.50", ""},
    {"1e-5", "Float 9.99999975e-06", "1e-05", ""},
    {"\"say \\\"hi\\\"\\n\\\\n\"", "Str \"say \"hi\"\n\\n\"", "\"say \\\"hi\\\"\\n\\\\n\"", ""},
    {". == :", "Eq(This,Null)", "This==NULL", ""},
    {"x = 5", "Assign x(Int 5)", "x=5", ""},
    {"x = a + 1", "Assign x(Add(Var a,Int 1))", "x=a+1", ""},
    {"(x = 5) + 1", "Add(Assign x(Int 5),Int 1)", "(x=5)+1", ""},
    {"a + x = 5", "Add(Var a,Assign x(Int 5))", "a+(x=5)", ""},
    {"a + ?", "Add(Var a,-)", "a+?", ""},
    // Calls.
    {"obj.Func(1, \"a\", v, -2.5, True, NULL, This, ?)", "Call(Var obj,Func,[I1,S\"a\",V v,F-2.5,B1,N,T,?])",
     "obj.Func(1,\"a\",v,-2.50,TRUE,NULL,This,?)", ""},
    {"obj.Func(1,)", "Call(Var obj,Func,[I1])", "obj.Func(1)", ""},
    {"obj.Func(-7, False)", "Call(Var obj,Func,[I-7,B0])", "obj.Func(-7,FALSE)", ""},
    {"Func()", "Call(-,Func,[])", "Func()", ""},
    {"This.Func()", "Call(This,Func,[])", "This.Func()", ""},
    {"(a + b).F()", "Call(Add(Var a,Var b),F,[])", "(a+b).F()", ""},
    {"a.F().G(2)", "Call(Call(Var a,F,[]),G,[I2])", "a.F().G(2)", ""},
    {"obj.?()", "Call(Var obj,?,[])", "obj.?()", ""},
    // A keyword stops the look-ahead for a call: bOpen is a variable.
    {"bOpen and Rnd() > 0.5", "And(Bool(Var bOpen),Gt(Call(-,Rnd,[]),Float 0.5))", "(bOpen) and (Rnd()>0.50)",
     ""},
    {"bOpen or Rnd()", "Or(Bool(Var bOpen),Bool(Call(-,Rnd,[])))", "(bOpen) or (Rnd())", ""},
    {"(bOpen and Rnd() > 0.5) {", "And(Bool(Var bOpen),Gt(Call(-,Rnd,[]),Float 0.5))",
     "(bOpen) and (Rnd()>0.50)", "{"},
    // The end of the expression.
    {"a + b do", "Add(Var a,Var b)", "a+b", "do"},
    {"a; b", "Var a", "a", ";"},
    {"a) b", "Var a", "a", ")"},
    {"a {", "Var a", "a", "{"},
    {"a\nb", "Var a", "a", "\n"},
};

TEST_F(MacroExpressionParseTest, TextBuildsTheTreeAndTheTreePrintsBackToTheSameTree) {
  for (const CParseCase& pc : _apcTrees) {
    SCOPED_TRACE(pc.pc_strText);
    mactest::CParsed p = Parse(pc.pc_strText);
    // An ASSERT leaves the whole test, so the rows after a failing one are not run. It guards the
    // Shape and Print calls below, which need a tree.
    ASSERT_EQ(p.p_strError, "");
    EXPECT_EQ(Shape(p.p_pme.get()), pc.pc_strShape);
    EXPECT_EQ(p.p_strStop, pc.pc_strStop);
    const std::string strPrinted = Print(p.p_pme.get());
    EXPECT_EQ(strPrinted, pc.pc_strPrinted);
    // The printed text compiles back to an equal tree, which prints the same again.
    mactest::CParsed pAgain = Parse(strPrinted);
    ASSERT_EQ(pAgain.p_strError, "") << strPrinted;
    // Compared with the table's shape rather than with the first tree, so both parses are held to
    // the same written expectation.
    EXPECT_EQ(Shape(pAgain.p_pme.get()), pc.pc_strShape);
    EXPECT_EQ(Print(pAgain.p_pme.get()), strPrinted);
  }
}

struct CErrorCase {
  const char* ec_strText;
  const char* ec_strMessage;
  // Lines count from 1 and columns from 0. In "a b" the error stands at b, column 2; in "(a" it
  // stands just past the text, also at column 2.
  INDEX ec_iLine, ec_iColumn;
};

// The messages are matched letter for letter against the parser's text, so a change of wording
// there must be made here too. In "a < b < c" the first comparison is already a condition, so the
// second "<", at column 6, finds no value on its left. In "3 times x == 1" the counter has taken
// x, and "==" at column 10 fails the same way.
const CErrorCase _aecErrors[] = {
    {"a b", "Operator expected in expression.", 1, 2},
    {"obj. 5", "Operator expected in expression.", 1, 5},
    {"a ?", "Invalid expression - unexpected '?'.", 1, 2},
    {"a Not b", "Invalid expression part.", 1, 2},
    {"a , b", "Invalid expression part.", 1, 2},
    {"(a b", "Operator expected in expression.", 1, 3},
    {"(a", "Closed bracket expected in expression.", 1, 2},
    {"times x", "Don't know how to parse this prefix operator.", 1, 0},
    {"(a) = b", "Don't know how to parse this infix operator.", 1, 4},
    {"a < b < c", "Object expression expected at the left side of '=='.", 1, 6},
    {"3 times x == 1", "Object expression expected at the left side of '=='.", 1, 10},
    {"1 + (a == b)", "Object expression expected.", 1, 12},
    {"a + )", "Unknown object type.", 1, 4},
    {"obj.Func 1", "\"(\" expected after function name.", 1, 4},
    {"Func(+)", "\")\" expected after function arguments.", 1, 4},
    {"Func(-x)", "float or integer constant expected after '-'.", 1, 6},
    {"obj.Func(1 2)", "',' or ')' missing in the argument list.", 1, 11},
    {"event door.Opened", "'(' expected et the begining of event list.", 1, 6},
    {"event(door)", "'.' expected after object name.", 1, 10},
    {"event(door.Opened lever.Pulled)", "comma or ')' expected in event list.", 1, 18},
    // An expression ends with its line.
    {"x +\n  y", "Unknown object type.", 1, 3},
    {"a + \"open", "unterminated string constant", 1, 4},
};

TEST_F(MacroExpressionParseTest, EveryErrorComesWithItsLineAndColumn) {
  for (const CErrorCase& ec : _aecErrors) {
    SCOPED_TRACE(ec.ec_strText);
    mactest::CParsed p = Parse(ec.ec_strText);
    EXPECT_EQ(p.p_pme, nullptr);
    // The message is searched for inside the description, which may hold more text around it.
    EXPECT_NE(p.p_strError.find(ec.ec_strMessage), std::string::npos) << p.p_strError;
    EXPECT_EQ(p.p_iLine, ec.ec_iLine);
    EXPECT_EQ(p.p_iColumn, ec.ec_iColumn);
    // One error per text: parsing ends at the first. As the count is 1 again for each row, errors
    // of the rows before must not carry over.
    EXPECT_EQ(mpaGetErrorCount(), 1);
  }
}

TEST_F(MacroExpressionParseTest, TreesDeeperThanTheLimitAreRefusedWithoutCrashOrLeak) {
  // Rows at the edge are built from the constant and follow it when it changes. The rows with
  // 10000 and 100000 repeats are fixed and rely on the limit being lower.
  const INDEX ctLimit = MAC_MAX_EXPRESSION_DEPTH;
  auto repeat = [](const std::string& str, INDEX ct) {
    std::string strOut;
    for (INDEX i = 0; i < ct; i++) strOut += str;
    return strOut;
  };
  // With a limit of 4, "a+a+a+a" has three additions above a leaf, height 4, and one more "+a" is
  // refused. "Not Not a" also has height 4: two Nots, the wrapper and the variable. Calls count
  // like additions, so x with three ".F()" just fits.
  struct {
    std::string strText;
    bool bCompiles;
  } const acases[] = {
      // Brackets nest the parser without building nodes.
      {repeat("(", ctLimit - 1) + "a" + repeat(")", ctLimit - 1), true},
      {repeat("(", 10000) + "a" + repeat(")", 10000), false},
      // A flat chain grows the tree as deep as it is long.
      {"a" + repeat("+a", ctLimit - 1), true},
      {"a" + repeat("+a", ctLimit), false},
      {"a" + repeat("+a", 100000), false},
      // The innermost value is wrapped as a condition: one level more.
      {repeat("Not ", ctLimit - 2) + "a", true},
      {repeat("Not ", ctLimit - 1) + "a", false},
      {repeat("Not ", 10000) + "a", false},
      {repeat("-", 10000) + "a", false},
      {"x" + repeat(".F()", ctLimit - 1), true},
      {"x" + repeat(".F()", 10000), false},
  };
  for (const auto& c : acases) {
    // The longest text has 200001 characters, so a failure shows just its first 40.
    SCOPED_TRACE(c.strText.substr(0, 40));
    mactest::CParsed p = Parse(c.strText);
    if (c.bCompiles) {
      ASSERT_EQ(p.p_strError, "");
      ASSERT_NE(p.p_pme, nullptr);
      EXPECT_LE(p.p_pme->me_ctHeight, ctLimit);
      // What compiles prints and compiles back.
      mactest::CParsed pAgain = Parse(Print(p.p_pme.get()));
      EXPECT_EQ(pAgain.p_strError, "");
      EXPECT_EQ(Shape(pAgain.p_pme.get()), Shape(p.p_pme.get()));
    } else {
      EXPECT_EQ(p.p_strError, "Expression is nested too deeply.");
      EXPECT_EQ(p.p_pme, nullptr);
      EXPECT_EQ(p.p_iLine, 1);
    }
  }
}

TEST_F(MacroExpressionParseTest, OperandsOfTheWrongFamilyAreRefusedAndDeleted) {
  // Something that is neither a condition nor a value: an argument form.
  PrepareLexer("x");
  // The check functions are called directly here, without Parse, so the test prepares the lexer
  // and reads a first token itself.
  mpaNextToken();
  CBoolMacroExpression* pbme = nullptr;
  // The node goes straight into the call and the test keeps no pointer to it, so the check must
  // delete what it refuses. The output pointer stays null when it throws.
  EXPECT_THROW(mpaCheckBoolExpression(pbme, macNewNode<CMacroVariant>()), CMacroException);
  EXPECT_EQ(pbme, nullptr);
  CObjectExpression* poe = nullptr;
  EXPECT_THROW(mpaCheckObjectExpression(poe, macNewNode<CTrueMacroExpression>()), CMacroException);
  EXPECT_EQ(poe, nullptr);
  // An ASSERT, because the next lines read the errors by index.
  ASSERT_EQ(mpaGetErrorCount(), 2);
  EXPECT_STREQ(mpaGetError(0).GetErrorDescription().c_str(), "Bool expression expected.");
  EXPECT_STREQ(mpaGetError(1).GetErrorDescription().c_str(), "Object expression expected.");
  // A value where a condition is expected is wrapped; null stays null.
  mpaCheckBoolExpression(pbme, macNewNode<CVarObjectExpression>(strConvertStringToID("x")));
  ASSERT_NE(dynamic_cast<CObjectAdapterBoolExpression*>(pbme), nullptr);
  // On success the result belongs to the caller, so the test deletes it.
  macDeleteObject(pbme);
  mpaCheckBoolExpression(pbme, nullptr);
  EXPECT_EQ(pbme, nullptr);
}

TEST_F(MacroExpressionParseTest, OperandsAndOperatorsGetTheirMarkers) {
  mactest::CParsed p = Parse("a + 1 == b and ?");
  ASSERT_EQ(p.p_strError, "");
  std::vector<std::string> astrMarkers;
  const CDynamicContainer<CMacroSourceMarker>& c = m_pmp->mp_msProgramSource.msrc_cmsmMarkers;
  for (INDEX i = 0; i < c.Count(); i++) {
    const CMacroSourceMarker* pmsm = c.Pointer(i);
    astrMarkers.push_back(std::string(pmsm->mdGetDataType()->GetNameText()) + " " +
                          std::to_string(pmsm->msm_iStartPos) + "-" + std::to_string(pmsm->msm_iEndPos));
  }
  // Without an editor a variable is an error variable unless hinted.
  const std::vector<std::string> astrExpected = {
      "CErrorVarSourceMarker 0-0",         "CObjectExpressionSourceMarker 2-2",
      "CStringSourceMarker 4-4",           "CBoolExpressionSourceMarker 6-7",
      "CErrorVarSourceMarker 9-9",         "CBoolExpressionSourceMarker 11-13",
      "CBoolExpressionSourceMarker 15-15",
  };
  // Positions are zero-based and the end is inclusive: "==" takes 6-7 and "and" takes 11-13. The
  // list follows the order in the text, so the order is checked as well.
  EXPECT_EQ(astrMarkers, astrExpected);
  // Printing marks the operator of an and, and a missing operand as a condition.
  CMacroSource msrc;
  // Prints into a fresh source, so its markers refer to the printed text and not to the one parsed
  // above. In "(a+1==b) and ?" the marker 8-12 covers "and" with the space on either side. The "+"
  // and "==" get no marker here, unlike in parsing.
  p.p_pme->GetCode(msrc);
  EXPECT_STREQ(msrc.GetCode(), "(a+1==b) and ?");
  std::vector<std::string> astrPrinted;
  for (INDEX i = 0; i < msrc.msrc_cmsmMarkers.Count(); i++) {
    const CMacroSourceMarker* pmsm = msrc.msrc_cmsmMarkers.Pointer(i);
    astrPrinted.push_back(std::string(pmsm->mdGetDataType()->GetNameText()) + " " +
                          std::to_string(pmsm->msm_iStartPos) + "-" + std::to_string(pmsm->msm_iEndPos));
  }
  const std::vector<std::string> astrPrintedExpected = {
      "CErrorVarSourceMarker 1-1", "CStringSourceMarker 3-3", "CErrorVarSourceMarker 6-6",
      "CBoolExpressionSourceMarker 8-12", "CBoolExpressionSourceMarker 13-13"};
  EXPECT_EQ(astrPrinted, astrPrintedExpected);
}

TEST_F(MacroExpressionParseTest, AnAssignmentReadsItsOwnValueWhenAskedTo) {
  // The text starts at the equals sign because the node already has its name from the constructor.
  // "Next" on the second line shows how far the compile reads.
  PrepareLexer("= 5 + n\nNext");
  mpaNextToken();
  CMacroNodePtr<CAssignmentObjectExpression> paoe(
      macNewNode<CAssignmentObjectExpression>(strConvertStringToID("x")));
  paoe->Compile_t();
  EXPECT_EQ(Shape(paoe.get()), "Assign x(Add(Int 5,Var n))");
  // The line's end is passed.
  EXPECT_STREQ(mpaGetCurrentToken()->tk_strText.c_str(), "Next");
  const CDynamicContainer<CMacroSourceMarker>& c = m_pmp->mp_msProgramSource.msrc_cmsmMarkers;
  // An ASSERT guards the access to the first marker, which must be the statement's and come before
  // those of the operands.
  ASSERT_GE(c.Count(), 1);
  EXPECT_EQ(c.Pointer(0)->mdGetDataType(), CStatementSourceMarker::md_pdtDataType);
  // A condition is no value.
  PrepareLexer("= a == b");
  mpaNextToken();
  EXPECT_THROW(paoe->Compile_t(), CMacroException);
  EXPECT_STREQ(mpaGetError(0).GetErrorDescription().c_str(), "Object expression expected.");
}

TEST_F(MacroExpressionParseTest, TheLookAheadForACallConsumesNothing) {
  PrepareLexer("bOpen and Rnd()");
  mpaNextToken();
  // The "and" after bOpen ends the search, so the bracket that belongs to Rnd does not make bOpen
  // a call.
  EXPECT_FALSE(mpaIsFunctionCallAhead());
  EXPECT_STREQ(mpaGetCurrentToken()->tk_strText.c_str(), "bOpen");
  // The space before the bracket does not matter: the look-ahead goes by tokens.
  PrepareLexer("Rnd () and x");
  mpaNextToken();
  EXPECT_TRUE(mpaIsFunctionCallAhead());
  EXPECT_STREQ(mpaGetCurrentToken()->tk_strText.c_str(), "Rnd");
  // The bracket comes as the very next token, so the look-ahead left the lexer's position where it
  // was, and not just the current token.
  EXPECT_STREQ(mpaNextToken()->tk_strText.c_str(), "(");
}

TEST_F(MacroExpressionParseTest, AHintedVariableGetsAValidMarker) {
  // The variable is added and given a type before the parse, since the marker is chosen while
  // parsing. Without the hint, a name gets the error marker, as a and b do in the marker test
  // above.
  mpaAddVar(strConvertStringToID("door"));
  mpaHintVarDataType(strConvertStringToID("door"), strConvertStringToID("INDEX"));
  mactest::CParsed p = Parse("door");
  ASSERT_EQ(p.p_strError, "");
  const CDynamicContainer<CMacroSourceMarker>& c = m_pmp->mp_msProgramSource.msrc_cmsmMarkers;
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c.Pointer(0)->mdGetDataType(), CVarSourceMarker::md_pdtDataType);
  EXPECT_EQ(c.Pointer(0)->GetVarName(), strConvertStringToID("door"));
}

}  // namespace
