// Tests of the expression parser: binding strength and grouping of every operator, operands,
// calls, member and array access, the expression keywords, and the expression errors.
#include "ParserTestSupport.h"

namespace DrovaneEngine {

// Fixes the line number at 1, so a source in the error table must have its mistake on its first
// line. A row whose error falls on a later line has to call sccTestErrorLine itself.
static std::string E1(const char* strMessage) { return sccTestErrorLine(1, strMessage); }

// The argument is turned into text as it is spelled, so ID(a) becomes "(IDENTIFIER a)". The result
// is a plain string literal, which lets the compiler join it with the literals beside it.
#define ID(x) "(IDENTIFIER " #x ")"
// Works by joining adjacent literals, so every argument must be a string literal or a macro that
// expands to one; a std::string would not compile. OP("-", "SUB", ID(a), ID(b)) gives "(OPERATOR
// '-' <SUB> (IDENTIFIER a) (IDENTIFIER b))". Calls may be nested, because the arguments are
// expanded before they are put in place. The word operators are dumped without quotes, which is
// why the rows for "cross" and "dot" spell their nodes out.
#define OP(tok, op, a, b) "(OPERATOR '" tok "' <" op "> " a " " b ")"
// Serves prefix and postfix operators alike. The token text is the same for "++a" and "a++", so
// only the name in angle brackets, PRE_INC or POST_INC, tells the two apart in the expected tree.
#define OP1(tok, op, a) "(OPERATOR '" tok "' <" op "> " a ")"

// Each row pairs a source with the dump of its whole tree, in which the trees of several
// statements are separated by one space. The nested parentheses are what shows the grouping: "a -
// b - c;" must have the node of "a - b" as the first operand of the outer SUB, and grouping from
// the right would give a different string. The sources are also seeds of the fuzz test, so adding
// or removing a row changes which inputs its fixed random seed produces.
const std::vector<CTreeCase>& sccTestExpressionTrees() {
  static const std::vector<CTreeCase> _atc = {
      // The bit operators bind tighter than comparisons; shifts tighter than comparisons and
      // looser than "+"; "&&" tighter than "||".
      {"a & b == c;", OP("==", "CMP_EQ", OP("&", "BIT_AND", ID(a), ID(b)), ID(c))},
      {"a << 1 < b;", OP("<", "CMP_LT", OP("<<", "BIT_SHL", ID(a), "(CONSTANT 1)"), ID(b))},
      {"a + 1 << b;", OP("<<", "BIT_SHL", OP("+", "ADD", ID(a), "(CONSTANT 1)"), ID(b))},
      {"a || b && c;", OP("||", "LOG_OR", ID(a), OP("&&", "LOG_AND", ID(b), ID(c)))},
      {"a | b ^ c & d;",
       OP("|", "BIT_OR", ID(a), OP("^", "BIT_XOR", ID(b), OP("&", "BIT_AND", ID(c), ID(d))))},
      {"a == b < c;", OP("==", "CMP_EQ", ID(a), OP("<", "CMP_LT", ID(b), ID(c)))},
      {"a && b == c;", OP("&&", "LOG_AND", ID(a), OP("==", "CMP_EQ", ID(b), ID(c)))},
      {"a + b * c;", OP("+", "ADD", ID(a), OP("*", "MUL", ID(b), ID(c)))},
      {"(a + b) * c;", OP("*", "MUL", OP("+", "ADD", ID(a), ID(b)), ID(c))},
      // Every infix operator groups from the left, the assignments too.
      {"a - b - c;", OP("-", "SUB", OP("-", "SUB", ID(a), ID(b)), ID(c))},
      {"a / b % c * d;", OP("*", "MUL", OP("%", "MOD", OP("/", "DIV", ID(a), ID(b)), ID(c)), ID(d))},
      {"a = b = c;", OP("=", "ASSIGN", OP("=", "ASSIGN", ID(a), ID(b)), ID(c))},
      {"a += b -= c;", OP("-=", "SUB_ASSIGN", OP("+=", "ADD_ASSIGN", ID(a), ID(b)), ID(c))},
      {"u cross v dot w;", "(OPERATOR dot <DOT> (OPERATOR cross <CROSS> " ID(u) " " ID(v) ") " ID(w) ")"},
      {"a + u cross v;", OP("+", "ADD", ID(a), "(OPERATOR cross <CROSS> " ID(u) " " ID(v) ")")},
      // Prefix operators bind at 9000, below member access, calls and array access.
      {"-a * b;", OP("*", "MUL", OP1("-", "NEGATE", ID(a)), ID(b))},
      {"-a.b;", OP1("-", "NEGATE", OP(".", "MEMBER", ID(a), ID(b)))},
      {"*p.x;", OP1("*", "DEREFERENCE", OP(".", "MEMBER", ID(p), ID(x)))},
      {"&a[i];", OP1("&", "ADDRESS_OF", "(ARRAY_ACCESS '[' " ID(a) " " ID(i) ")")},
      {"-f(x);", OP1("-", "NEGATE", "(CALL '(' " ID(f) " (PLAIN " ID(x) "))")},
      {"!a && ~b;", OP("&&", "LOG_AND", OP1("!", "LOG_NOT", ID(a)), OP1("~", "BIT_NOT", ID(b)))},
      {"+a - -b;", OP("-", "SUB", OP1("+", "PLUS", ID(a)), OP1("-", "NEGATE", ID(b)))},
      {"- - a;", OP1("-", "NEGATE", OP1("-", "NEGATE", ID(a)))},
      // "++" and "--" are at the weakest level, in both positions.
      {"x = a++;", OP1("++", "POST_INC", OP("=", "ASSIGN", ID(x), ID(a)))},
      {"b + a++;", OP1("++", "POST_INC", OP("+", "ADD", ID(b), ID(a)))},
      {"++a = b;", OP1("++", "PRE_INC", OP("=", "ASSIGN", ID(a), ID(b)))},
      {"--a; a--;", OP1("--", "PRE_DEC", ID(a)) " " OP1("--", "POST_DEC", ID(a))},
      // Member access, calls (arguments last first, commas optional) and array access.
      {"a.b(c);", "(CALL '(' " OP(".", "MEMBER", ID(a), ID(b)) " (PLAIN " ID(c) "))"},
      {"a.b.c;", OP(".", "MEMBER", OP(".", "MEMBER", ID(a), ID(b)), ID(c))},
      {"a->b;", OP("->", "MEMBER", ID(a), ID(b))},
      {"f(a, b, c);", "(CALL '(' " ID(f) " (PLAIN " ID(c) " " ID(b) " " ID(a) "))"},
      {"f();", "(CALL '(' " ID(f) " (PLAIN))"},
      {"f(x)(y);", "(CALL '(' (CALL '(' " ID(f) " (PLAIN " ID(x) ")) (PLAIN " ID(y) "))"},
      {"f(a + b, g(c));", "(CALL '(' " ID(f) " (PLAIN (CALL '(' " ID(g) " (PLAIN " ID(c) ")) " OP(
                              "+", "ADD", ID(a), ID(b)) "))"},
      {"a[i][j];", "(ARRAY_ACCESS '[' (ARRAY_ACCESS '[' " ID(a) " " ID(i) ") " ID(j) ")"},
      {"a[i + 1].b;",
       OP(".", "MEMBER", "(ARRAY_ACCESS '[' " ID(a) " " OP("+", "ADD", ID(i), "(CONSTANT 1)") ")", ID(b))},
      // Constants and the expression keywords.
      {"s = \"a\\\"b\" + 1.5 + 0x1F;",
       OP("=", "ASSIGN", ID(s),
          OP("+", "ADD", OP("+", "ADD", "(CONSTANT \"a\\\"b\")", "(CONSTANT 1.5)"), "(CONSTANT 0x1F)"))},
      {"h = memNew(CFoo);", OP("=", "ASSIGN", ID(h), "(OPERATOR memNew (TYPE CFoo))")},
      {"h = memNew(Handle<CFoo>);",
       OP("=", "ASSIGN", ID(h), "(OPERATOR memNew (TYPE Handle (CONTAINER Handle (TYPE CFoo))))")},
      {"clone a + b;", "(OPERATOR clone " OP("+", "ADD", ID(a), ID(b)) ")"},
      {"p = cast(FLOAT, i);", OP("=", "ASSIGN", ID(p), "(CAST cast (TYPE FLOAT) " ID(i) ")")},
      {"p = cast(CFoo*, h) ;", OP("=", "ASSIGN", ID(p), "(CAST cast (TYPE CFoo (TYPE '*')) " ID(h) ")")},
      {"id = ident(\"Name\");", OP("=", "ASSIGN", ID(id), "(IDENT \"Name\")")},
      // Every compound assignment and comparison.
      {"a *= 1; a /= 1; a %= 1; a &= 1; a |= 1; a ^= 1; a <<= 1; a >>= 1;",
       OP("*=", "MUL_ASSIGN", ID(a), "(CONSTANT 1)") " " OP("/=", "DIV_ASSIGN", ID(a), "(CONSTANT 1)") " " OP(
           "%=", "MOD_ASSIGN", ID(a),
           "(CONSTANT 1)") " " OP("&=", "BIT_AND_ASSIGN", ID(a),
                                  "(CONSTANT 1)") " " OP("|=", "BIT_OR_ASSIGN", ID(a),
                                                         "(CONSTANT 1)") " " OP("^=", "BIT_XOR_ASSIGN", ID(a),
                                                                                "(CONSTANT 1)") " " OP("<<=",
                                                                                                       "BIT_"
                                                                                                       "SHL_"
                                                                                                       "ASSIG"
                                                                                                       "N",
                                                                                                       ID(a),
                                                                                                       "(CONS"
                                                                                                       "TANT "
                                                                                                       "1)") " " OP(">>=",
                                                                                                                    "BIT_SHR_ASSIGN",
                                                                                                                    ID(a),
                                                                                                                    "(CONSTANT 1)")},
      {"a != b; a <= b; a >= b; a > b; a >> b;",
       OP("!=", "CMP_NE", ID(a), ID(b)) " " OP("<=", "CMP_LE", ID(a), ID(b)) " " OP(
           ">=", "CMP_GE", ID(a), ID(b)) " " OP(">", "CMP_GT", ID(a), ID(b)) " " OP(">>", "BIT_SHR", ID(a),
                                                                                    ID(b))},
  };
  // The table is static, so the reference stays valid after the call. The fuzz fixture depends on
  // that when it takes the address of the result.
  return _atc;
}

// Pairs a source with the error lines it must print, in order. The trees are not part of a row, so
// what the parser builds after an error needs a test of its own, as the cast without a comma has
// below.
const std::vector<CErrorCase>& sccTestExpressionErrors() {
  // The inner braces hold a list because one source can print several lines. With "x =
  // ident[\"a\"];" the check for the open bracket reports "[" and lets the parse go on, so the
  // check for the closing one reports "]" as well. After a hard error such as "a b;" a single line
  // is expected.
  static const std::vector<CErrorCase> _aec = {
      {"a b;", {E1("operator expected in expression.")}},
      {"a \"s\";", {E1("operator expected in expression.")}},
      {"a ? b;", {E1("operator expected in expression.")}},
      {"x = a : b;", {E1("invalid expression part.")}},
      {"a :: b;", {E1("invalid expression part.")}},
      {"a ... b;", {E1("invalid expression part.")}},
      {"x = );", {E1("constant, identifier, open bracket or prefix operator expected in expression.")}},
      {"x = void;", {E1("constant, identifier, open bracket or prefix operator expected in expression.")}},
      {"x = a. 5;", {E1("identifier expected after the member-access operator.")}},
      {"x = a->(b);", {E1("identifier expected after the member-access operator.")}},
      {"x = (a;", {E1("closed bracket expected in expression.")}},
      {"x = a[1;", {E1("missing ']' in array access.")}},
      {"h = memNew CFoo;", {E1("open bracket expected after 'memNew'.")}},
      {"h = memNew(CFoo;", {E1("closed bracket expected after 'memNew'.")}},
      {"f(a", {E1("operator expected in expression.")}},
      // An argument ends only at a token that ends an expression, so the comma is needed.
      {"f(a b);", {E1("operator expected in expression.")}},
      {"x = ident(a);", {E1("string constant expected after 'ident'.")}},
      // The punctuation of "cast" and "ident" is checked softly.
      {"p = cast(FLOAT i);", {E1("comma expected after the data type in type cast.")}},
      {"p = cast[FLOAT, i);", {E1("open bracket expected after 'cast'.")}},
      {"p = cast(FLOAT, i;;", {E1("closed brace missing at the end of a type cast.")}},
      {"x = ident[\"a\"];",
       {E1("open bracket expected after 'ident'."), E1("closed brace missing after 'ident'.")}},
  };
  return _aec;
}

#undef ID
#undef OP
#undef OP1

// TEST_F uses its first argument as both fixture class and suite name. The empty subclass gives
// these tests a suite of their own on top of the shared set-up.
class ParserExpressionsTest : public CParserTest {};

// Covers only what the table lists, so a new operator needs a row that combines it with a
// neighbour in strength; used alone, it would not show how it binds.
TEST_F(ParserExpressionsTest, GroupsEveryOperatorByItsBindingStrength) {
  CheckTrees(sccTestExpressionTrees());
}

// The rows hold the message texts in full, so rewording an error in the parser means changing its
// row here too.
TEST_F(ParserExpressionsTest, ReportsEachExpressionErrorExactly) { CheckErrors(sccTestExpressionErrors()); }

// The two sources differ only in the comma. The missing comma is reported, yet the parser still
// reads the operand after the type and finishes the node.
TEST_F(ParserExpressionsTest, CastWithoutCommaBuildsTheSameNode) {
  const CParseOutcome poGood = sccTestParse("p = cast(FLOAT, i);");
  const CParseOutcome poBad = sccTestParse("p = cast(FLOAT i);");
  // A complete tree does not make a parse succeed: the reported error alone is enough to fail it.
  EXPECT_FALSE(poBad.po_bOK);
  // The comparison works on dumped text, so the first outcome can still be used after the second
  // parse. Two empty trees would also be equal; the row for the same good source in the tree table
  // is what pins down the expected shape.
  EXPECT_EQ(poBad.po_strTree, poGood.po_strTree);
}

// Checks the operator pointer in the nodes themselves, which the dumped trees show only as text.
TEST_F(ParserExpressionsTest, OperatorNodesCarryTheirTableEntries) {
  // An ASSERT rather than an EXPECT, since the lines below index the roots and follow child
  // pointers, which a failed parse may not have filled.
  ASSERT_TRUE(sccTestParse("x = -a + b++;").po_bOK);
  // The root stands for the whole source and its children are the statements, so the first child
  // is the node of the only statement here.
  const CSyntaxNode* psnAssign = scc_pscCompiler->sc_apsnRoots[0]->GetFirstChild();
  // (x = -a + b)++ : the outer node is the postfix increment.
  ASSERT_NE(psnAssign->stn_popOperator, nullptr);
  EXPECT_EQ(psnAssign->stn_popOperator->op_eOperator, SOP_POST_INC);
  // Steps from the increment to the "=" node below it, then to that node's second child, as
  // children count from 0: child 0 is x and child 1 is the sum.
  const CSyntaxNode* psnSum = psnAssign->GetFirstChild()->GetChild(1);
  EXPECT_EQ(psnSum->stn_popOperator->op_eOperator, SOP_ADD);
  // The minus binds tighter than "+", so it covers a alone and is the first operand of the sum.
  EXPECT_EQ(psnSum->GetFirstChild()->stn_popOperator->op_eOperator, SOP_NEGATE);
  // Nodes that are no table operators have none.
  ASSERT_TRUE(sccTestParse("h = memNew(C); f(1);").po_bOK);
  // Root 0 now belongs to the second source, so the node pointers taken from the first one must
  // not be used from here on.
  const CSyntaxNode* psnRoot = scc_pscCompiler->sc_apsnRoots[0];
  // Child 0 of the root is the assignment to h, and its child 1 is the memNew node. It is dumped
  // as an OPERATOR but without a name in angle brackets, so code must test the pointer and not
  // rely on the node kind.
  EXPECT_EQ(psnRoot->GetFirstChild()->GetChild(1)->stn_popOperator, nullptr);
  // Child 1 of the root is the second statement, the call f(1). Member access, in contrast, does
  // carry an operator entry.
  EXPECT_EQ(psnRoot->GetChild(1)->stn_popOperator, nullptr);
  // Child 0 of the call is the callee and child 1 the PLAIN node that groups the arguments. That
  // node has no token, so code that walks a tree must check for null before it reads one.
  EXPECT_EQ(psnRoot->GetChild(1)->GetChild(1)->stn_ptokToken, nullptr);
}

}  // namespace DrovaneEngine
