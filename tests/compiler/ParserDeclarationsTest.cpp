// Tests of the declaration parser: classes and members, functions, argument lists, types,
// states, latents, enumerations, entity classes and components, with their errors.
#include "ParserTestSupport.h"
#include "compiler/Tokens.h"

namespace DrovaneEngine {

// Checks the declaration parser against two tables, one of sources with the tree each must give
// and one of sources with the error lines each must print. Separate tests follow for what a table
// row cannot show: where the parse resumes after an error, which nodes survive it, and which
// compiler state is left behind. The tables are plain functions with a static vector inside, while
// the tests pass sources to sccTestParse and read the success flag, the printed lines and the tree
// text from its outcome. Some then look directly at the compiler's globals.
static std::string E1(const char* strMessage) { return sccTestErrorLine(1, strMessage); }

// Has external linkage, unlike E1, so the table can also be used outside this file under a
// declaration of the same signature. The vector is built on the first call and the returned
// reference stays valid until the program ends.
const std::vector<CTreeCase>& sccTestDeclarationTrees() {
  // Each row is a source and the text of its tree, where a node prints its kind, its token and
  // then its children. Lists print the token they begin with, so an empty argument list shows ')'
  // and an empty block '}'. Order is not always that of the source: "SLONG a, FLOAT b" gives b
  // before a, and "owned net" on a member gives net before owned. Editor blocks, flags, aliases
  // and contexts written after a member's semicolon or an entry's comma belong to the member or
  // entry before them, so in "A = 1, _("First") B" the name goes to A.
  static const std::vector<CTreeCase> _atc = {
      // Functions, argument lists (last argument first, commas optional) and types.
      {"function void f() {}", "(FUNCTION f (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))"},
      {"function SLONG g(SLONG a, FLOAT b) { return a; }",
       "(FUNCTION g (TYPE SLONG) (ARGUMENT_LIST SLONG (ARGUMENT b (TYPE FLOAT)) (ARGUMENT a (TYPE SLONG))) "
       "(BLOCK return (STATEMENT return (IDENTIFIER a))))"},
      {"function void h(FLOAT3D v context(CTX_DIRECTION) SLONG i) {}",
       "(FUNCTION h (TYPE void) (ARGUMENT_LIST FLOAT3D (ARGUMENT i (TYPE SLONG)) "
       "(ARGUMENT v (TYPE FLOAT3D) (CONTEXT CTX_DIRECTION))) (BLOCK '}'))"},
      {"function void k(void) {}", "(FUNCTION k (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))"},
      {"function void k(void CFoo a) {}",
       "(FUNCTION k (TYPE void) (ARGUMENT_LIST CFoo (ARGUMENT a (TYPE CFoo))) (BLOCK '}'))"},
      {"function Handle<CFoo>* t(Ptr<CTexture> p, SLONG& r, CBar** q) {}",
       "(FUNCTION t (TYPE Handle (CONTAINER Handle (TYPE CFoo)) (TYPE '*')) (ARGUMENT_LIST Ptr "
       "(ARGUMENT q (TYPE CBar (TYPE '*') (TYPE '*'))) (ARGUMENT r (TYPE SLONG (TYPE '&'))) "
       "(ARGUMENT p (TYPE Ptr (CONTAINER Ptr (TYPE CTexture))))) (BLOCK '}'))"},
      {"function void e(Handle<CFoo*> h) {}",
       "(FUNCTION e (TYPE void) (ARGUMENT_LIST Handle (ARGUMENT h (TYPE Handle (CONTAINER Handle "
       "(TYPE CFoo (TYPE '*')))))) (BLOCK '}'))"},
      {"macro function void m() {};;",
       "(FUNCTION m (FLAG_LIST (FLAG macro)) (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))"},
      {"macro_latent function void ml() {}",
       "(FUNCTION ml (FLAG_LIST (FLAG macro_latent)) (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))"},
      // Classes: "ver(n) struct" or "class", base, editor block, alias, members.
      {"ver(1) struct C : B { var SLONG a; _(\"Name\") flags(SMF_EDIT|SMF_BROWSE) alias(x) };",
       "(STRUCT C (VERSION 1) (BASE B) (VARIABLE SLONG (TYPE SLONG) (DECLARED_NAME a (EDITOR_NAME \"Name\") "
       "(FLAG_LIST flags (FLAG SMF_EDIT) (FLAG SMF_BROWSE)) (ALIAS x))))"},
      {"ver(2) class D { _(\"Door\" hint color = \"red\") alias(DoorAlias) var SLONG b; };",
       "(STRUCT D (VERSION 2) (EDITOR_NAME \"Door\") (HINT hint) (HINT color (HINT_VALUE \"red\")) "
       "(ALIAS DoorAlias) (VARIABLE SLONG (TYPE SLONG) (DECLARED_NAME b)))"},
      {"ver(1) struct D { alias(Plain) };", "(STRUCT D (VERSION 1) (ALIAS Plain))"},
      {"ver(1) struct E { var _(12) owned net SLONG m; };",
       "(STRUCT E (VERSION 1) (VARIABLE 12 (FLAG net) (FLAG owned) (TYPE SLONG) (DECLARED_NAME m)))"},
      {"ver(1) struct E { var temp FLOAT f[4][2]; var FLOAT3D v; context(CTX_DIRECTION) var SLONG w; flags(A "
       "B) };",
       "(STRUCT E (VERSION 1) (VARIABLE temp (FLAG temp) (TYPE FLOAT) (DECLARED_NAME f (ARRAY_DIMENSION 4) "
       "(ARRAY_DIMENSION 2))) (VARIABLE FLOAT3D (TYPE FLOAT3D) (DECLARED_NAME v (CONTEXT CTX_DIRECTION))) "
       "(VARIABLE SLONG (TYPE SLONG) (DECLARED_NAME w (FLAG_LIST flags (FLAG A) (FLAG B)))))"},
      {"ver(1) struct E { var SLONG a; native function void N(void) {} var SLONG b; components {} };",
       "(STRUCT E (VERSION 1) (VARIABLE SLONG (TYPE SLONG) (DECLARED_NAME a)) (FUNCTION N (FLAG_LIST (FLAG "
       "native)) "
       "(TYPE void) (ARGUMENT_LIST ')') (BLOCK '}')) (VARIABLE SLONG (TYPE SLONG) (DECLARED_NAME b)) "
       "(COMPONENTS components))"},
      {"ver(1) struct F { group(\"Move\"); constructor { a = 1; } destructor {} ;; "
       "reliable server function void R(SLONG i) {} "
       "components { CModel mdl = \"m.mdl\"; CSound snd = \"s.wav\"; } };",
       "(STRUCT F (VERSION 1) (GROUP \"Move\") (CONSTRUCTOR constructor (BLOCK a (OPERATOR '=' <ASSIGN> "
       "(IDENTIFIER a) (CONSTANT 1)))) (DESTRUCTOR destructor (BLOCK '}')) (FUNCTION R (FLAG_LIST (FLAG "
       "reliable) "
       "(FLAG server)) (TYPE void) (ARGUMENT_LIST SLONG (ARGUMENT i (TYPE SLONG))) (BLOCK '}')) "
       "(COMPONENTS components (COMPONENT CModel (IDENTIFIER mdl) (CONSTANT \"m.mdl\")) "
       "(COMPONENT CSound (IDENTIFIER snd) (CONSTANT \"s.wav\"))))"},
      {"ver(1) struct G { latent Move(FLOAT f) { Run { } Begin { } } };",
       "(STRUCT G (VERSION 1) (LATENT Move (ARGUMENT_LIST FLOAT (ARGUMENT f (TYPE FLOAT))) "
       "(LATENT_RUN Run (BLOCK '}')) (LATENT_BEGIN Begin (BLOCK '}'))))"},
      {"ver(1) struct G { latent L() { Abort { yield; } } };",
       "(STRUCT G (VERSION 1) (LATENT L (ARGUMENT_LIST ')') (LATENT_ABORT Abort (BLOCK yield (STATEMENT "
       "yield)))))"},
      {"ver(1) struct H { state Idle : Base { function void Enter() {} { Wait: sleep(0.5); } } };",
       "(STRUCT H (VERSION 1) (STATE Idle (BASE Base) (FUNCTION Enter (TYPE void) (ARGUMENT_LIST ')') "
       "(BLOCK '}')) (BLOCK Wait (LABEL Wait) (STATEMENT sleep (CONSTANT 0.5)))))"},
      {"ver(1) struct H { state S { } var SLONG x; };",
       "(STRUCT H (VERSION 1) (STATE S (BLOCK '}')) (VARIABLE SLONG (TYPE SLONG) (DECLARED_NAME x)))"},
      {"ver(1) struct H { state S { client function void C() {} { gotostate T; } } };",
       "(STRUCT H (VERSION 1) (STATE S (FUNCTION C (FLAG_LIST (FLAG client)) (TYPE void) (ARGUMENT_LIST ')') "
       "(BLOCK '}')) (BLOCK gotostate (STATEMENT gotostate (IDENTIFIER T)))))"},
      // Enumerations: values, bit-field type, editor blocks after the comma.
      {"enum EColor { Red, Green = 5, Blue, };",
       "(ENUM EColor (ENUM_BITFIELD) (ENUM_ENTRY Red) (ENUM_ENTRY Green (OPERATOR 5)) (ENUM_ENTRY Blue))"},
      {"enum EFlags _(BFLAGS) { A = 1, _(\"First\") B = 0x10, _(\"Second\" hint) };",
       "(ENUM EFlags (ENUM_BITFIELD BFLAGS) (ENUM_ENTRY A (OPERATOR 1) (EDITOR_NAME \"First\")) "
       "(ENUM_ENTRY B (OPERATOR 0x10) (EDITOR_NAME \"Second\") (HINT hint)))"},
      {"enum EEmpty _(LFLAGS) {};", "(ENUM EEmpty (ENUM_BITFIELD LFLAGS))"},
      // Entity classes and module variables.
      {"entityclass(100, CDoor, CDoorProperties);",
       "(ENTITY_CLASS entityclass (CONSTANT 100) (IDENTIFIER CDoor) (IDENTIFIER CDoorProperties))"},
      {"var SLONG g_iCount = 3;",
       "(VARIABLE var (TYPE SLONG) (DECLARED_NAME g_iCount (OPERATOR '=' <ASSIGN> (IDENTIFIER g_iCount) "
       "(CONSTANT 3))))"},
      {"var FLOAT g_af[8]; var STRING g_str;",
       "(VARIABLE var (TYPE FLOAT) (DECLARED_NAME g_af (ARRAY_DIMENSION 8))) (VARIABLE var (TYPE STRING) "
       "(DECLARED_NAME g_str))"},
      // Only ";" and "}" at the top level: an empty root.
      {"; } ;; }", ""},
      {"", ""},
  };
  // An empty tree text is a valid expectation: the last rows hold no declaration at all and still
  // parse.
  return _atc;
}

const std::vector<CErrorCase>& sccTestDeclarationErrors() {
  // Every row expects a single line, so its source must not trip the parser again after the first
  // error. Many rows therefore end right at the offending token, and others continue only with
  // text that is passed over. In "ver(1) struct C { SLONG a; };" the error is at SLONG, the parse
  // resumes after "a;", and the "};" that is left is ignored at the top level. The message texts
  // are the parser's own, spelling included, so a change to a message there needs the same change
  // here.
  static const std::vector<CErrorCase> _aec = {
      // Classes and versions.
      {"struct C { var SLONG a; };", {E1("'ver' expected after 'meta', 'scripted' or 'adapter'.")}},
      {"ver x struct", {E1("'(' expected after 'ver'.")}},
      {"ver(x) struct", {E1("format version number (integral) expected in 'ver()'.")}},
      {"ver(1 struct", {E1("')' expected after 'ver'.")}},
      {"ver(1) union C {};", {E1("'struct' or 'class' expected after meta version number.")}},
      {"ver(1) struct 5 {};", {E1("type name expected after 'struct'.")}},
      {"ver(1) struct C : 5 {};", {E1("base class name expected.")}},
      {"ver(1) struct C ( };", {E1("'{' expected after 'struct' type name.")}},
      {"ver(1) struct C { SLONG a; };", {E1("'var' or 'function' expected in the class member list.")}},
      {"ver(1) struct C { var SLONG a;", {E1("'var' or 'function' expected in the class member list.")}},
      {"ver(1) struct C { } x;", {E1("';' exxpected at the end of struct declaration")}},
      {"ver(1) struct C { }", {E1("';' exxpected at the end of struct declaration")}},
      {"ver(1) struct C { group x; };", {E1("'(' expected after 'group'.")}},
      {"ver(1) struct C { group(x); };", {E1("group name expected in 'group()'.")}},
      {"ver(1) struct C { group(\"G\"; };", {E1("')' expected after 'group'.")}},
      {"ver(1) struct C { group(\"G\") var", {E1("';' expected after member group declaration.")}},
      // Members: meta IDs, names, dimensions, editor blocks, flags, alias and context.
      {"ver(1) struct C { var _ SLONG a; };", {E1("'(' expected after '_'.")}},
      {"ver(1) struct C { var _(x) SLONG a; };", {E1("meta ID expected after '_('.")}},
      {"ver(1) struct C { var _(1 SLONG a; };", {E1("')' expected after the meta ID.")}},
      {"ver(1) struct C { var SLONG 5; };", {E1("Identifier expected in declaration list.")}},
      {"ver(1) struct C { var SLONG a[x]; };", {E1("integer constant expected as array dimension.")}},
      {"ver(1) struct C { var SLONG a[3; };", {E1("']' expected at the end of array declaration.")}},
      {"ver(1) struct C { var SLONG a; _ \"x\" };", {E1("open brace expected after '_'.")}},
      {"ver(1) struct C { var SLONG a; _(5) };",
       {E1("editor name or a hint expected inside the '_()' block.")}},
      {"ver(1) struct C { var SLONG a; _(h = 5) };", {E1("hint value expected after hint name.")}},
      {"ver(1) struct C { var SLONG a; flags SMF_EDIT };", {E1("missing '(' ater 'flags'.")}},
      {"ver(1) struct C { var SLONG a; flags(SMF_EDIT 5) };",
       {E1("missing ')' at the end of meta flags list.")}},
      {"ver(1) struct C { var SLONG a; alias x };", {E1("'(' expected after 'alias'.")}},
      {"ver(1) struct C { var SLONG a; alias(5) };", {E1("alias name expected in 'alias()'.")}},
      {"ver(1) struct C { var SLONG a; alias(x };", {E1("')' expected after 'alias'.")}},
      {"ver(1) struct C { var SLONG a; context x };", {E1("'(' expected after 'ontext'.")}},
      {"ver(1) struct C { var SLONG a; context(5) };", {E1("Context name expected in 'context()'.")}},
      {"ver(1) struct C { var SLONG a; context(x };", {E1("')' expected after 'context'.")}},
      // Types.
      {"var Handle<Handle<C>> h;", {E1("nested templates are not allowed.")}},
      {"var Ptr C p;", {E1("'<' expected after container name.")}},
      {"var Handle<C h;", {E1("'>' expected after container type.")}},
      // Functions and argument lists.
      {"function void 5() {}", {E1("function name expected after 'function'.")}},
      {"function void f {}", {E1("argument list expected.")}},
      {"function void f() x;", {E1("'{' expected after the argument list.")}},
      {"function void f(void, SLONG a) {}", {E1("Invalid use of \"void\" in function argument list.")}},
      {"function void f(SLONG) {}", {E1("identifier name expected in argument list.")}},
      {"function void f(SLONG a context x) {}", {E1("'(' expected after 'ontext'.")}},
      {"ver(1) struct C { native void f() {} };",
       {E1("'function' expected as a part of function declaration.")}},
      // States.
      {"ver(1) struct C { state S { reliable native function void f() {} {} } };",
       {E1("native functions are not allowed within state declarations.")}},
      {"ver(1) struct C { state 5 };", {E1("state name expected after 'state'.")}},
      {"ver(1) struct C { state S : 5 };", {E1("base class name expected.")}},
      {"ver(1) struct C { state S ( };", {E1("'{' expected after state name.")}},
      {"ver(1) struct C { state S { var SLONG a; } };", {E1("function definition expected.")}},
      {"ver(1) struct C { state S { native function void f() {} } };", {E1("function definition expected.")}},
      // Latents.
      {"ver(1) struct C { latent 5 };", {E1("latent name expected in latent declaration.")}},
      {"ver(1) struct C { latent L() x };", {E1("'{' expected after the argument list.")}},
      {"ver(1) struct C { latent L() { Stop {} } };", {E1("'Begin', 'Run' or 'Abort' expected in latent.")}},
      {"ver(1) struct C { latent L() { run {} } };", {E1("'Begin', 'Run' or 'Abort' expected in latent.")}},
      {"ver(1) struct C { latent L() { Begin {} Begin {} } };", {E1("multiple 'Begin' parts in a latent.")}},
      {"ver(1) struct C { latent L() { Run {} Begin {} Run {} } };",
       {E1("multiple 'Run' parts in a latent.")}},
      {"ver(1) struct C { latent L() { Abort {} Abort {} } };", {E1("multiple 'Abort' parts in a latent.")}},
      // Enumerations.
      {"enum 5 {};", {E1("type name expected after 'enum'.")}},
      {"enum E _ BFLAGS {};", {E1("'(' expected in the meta tag")}},
      {"enum E _(SLONG) {};", {E1("bitfield type expected after '('.")}},
      {"enum E _(BFLAGS x {};", {E1("')' expected after bitfield type.")}},
      {"enum E x;", {E1("'{' expected after 'enum' type name.")}},
      {"enum E { 5 };", {E1("enum entry name expected in entry list.")}},
      {"enum E { A = B };", {E1("enum initializer must be constant integer.")}},
      {"enum E { A = -1 };", {E1("enum initializer must be constant integer.")}},
      {"enum E { A B };", {E1("missing ',' or '}' after enum entry.")}},
      {"enum E { A, _(5) };", {E1("editor name or a hint expected inside the '_()' block.")}},
      // Entity classes.
      {"entityclass 1, A, B);", {E1("open bracket expected after 'entityclass'.")}},
      {"entityclass(x, A, B);", {E1("entity class ID expected in 'entityclass'.")}},
      {"entityclass(1 A, B);", {E1("',' expected after the class ID in 'entityclass'.")}},
      {"entityclass(1, 2, B);", {E1("entity class name expected in 'entityclass'.")}},
      {"entityclass(1, A B);", {E1("',' expected after the entity class name in 'entityclass'.")}},
      {"entityclass(1, A, \"B\");", {E1("properties class name expected after 'entityclass'.")}},
      {"entityclass(1, A, B;", {E1("closed bracket expected after entity class declaration.")}},
      {"entityclass(1, A, B) var", {E1("';' expected after entity class declaration.")}},
      // Components.
      {"ver(1) struct C { components x };", {E1("'{' expected after 'components'.")}},
      {"ver(1) struct C { components { 5 } };", {E1("component type expected in the component list.")}},
      {"ver(1) struct C { components { CModel 5 } };",
       {E1("component name expected after component type in the component list.")}},
      {"ver(1) struct C { components { CModel m \"x\"; } };",
       {E1("'=' expected after component name in the component list.")}},
      {"ver(1) struct C { components { CModel m = x; } };",
       {E1("component file name expected after component name in the component list.")}},
      {"ver(1) struct C { components { CModel m = \"x\" } };", {E1("';' expected after component.")}},
  };
  // Some rows only make sense in pairs. In a state, "reliable native function" gets as far as the
  // check for native functions, while a leading "native" is not accepted as the start of a
  // function at all. "-1" fails as an enumeration value because the sign is a token of its own,
  // and "run" fails where "Run" is accepted.
  return _aec;
}

// Adds nothing to the shared fixture; the separate name gives these tests a suite of their own in
// the test run.
class ParserDeclarationsTest : public CParserTest {};

// A new declaration form is covered by adding a row to the table; no further test is needed unless
// it leaves state behind.
TEST_F(ParserDeclarationsTest, BuildsTheTreeOfEveryDeclarationForm) { CheckTrees(sccTestDeclarationTrees()); }

// Covers what is printed for each error. How the parse goes on afterwards is left to the tests
// below.
TEST_F(ParserDeclarationsTest, ReportsEachDeclarationErrorExactly) {
  CheckErrors(sccTestDeclarationErrors());
}

// The error is raised at "struct", and everything up to the first semicolon is dropped, which here
// is the one after the member a. The remaining "};" counts as empty at the top level, so the
// function on the next line is parsed as if nothing had happened.
TEST_F(ParserDeclarationsTest, ClassWithoutVersionResumesAfterTheNextSemicolon) {
  const CParseOutcome po = sccTestParse("struct C { var SLONG a; };\nfunction void f() {}");
  // The flag stays false although a usable tree follows, so a caller has to go by the flag and not
  // by whether there is a tree.
  EXPECT_FALSE(po.po_bOK);
  // Comparing the whole list shows that the dropped part of the class raised no further messages.
  EXPECT_EQ(po.po_astrLines,
            std::vector<std::string>{E1("'ver' expected after 'meta', 'scripted' or 'adapter'.")});
  // The class has left no node, not even a partial one.
  EXPECT_EQ(po.po_strTree, "(FUNCTION f (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))");
}

// Unlike most errors in the table, this one does not drop the text up to the next semicolon, so it
// can be followed by others that stem from the same mistake.
TEST_F(ParserDeclarationsTest, MissingMemberSemicolonIsReportedAndTheParseGoesOn) {
  const CParseOutcome po = sccTestParse("ver(1) struct C { var SLONG a var SLONG b; };");
  // The soft error stands; what follows the missing ";" is then read as the member's tail.
  EXPECT_FALSE(po.po_bOK);
  // Only a minimum is asked for, since the number of follow-on messages is not what this test
  // fixes. The assertion also guards the access to the first line.
  ASSERT_GE(po.po_astrLines.size(), 1u);
  EXPECT_EQ(po.po_astrLines[0], E1("';' expected at the end of declaration list."));
}

// The error comes after the closing brace, when the enumeration is complete, so the finished node
// is kept. Compare the class without a version, which fails before it has a node and leaves
// nothing.
TEST_F(ParserDeclarationsTest, EnumWithoutFinalSemicolonStaysInTheTree) {
  const CParseOutcome po = sccTestParse("enum E { A } x");
  EXPECT_FALSE(po.po_bOK);
  // Enumerations and classes share this check at their end, so the message speaks of a struct in
  // both cases.
  EXPECT_EQ(po.po_astrLines, std::vector<std::string>{E1("';' exxpected at the end of struct declaration")});
  // The token that should have been ";" is passed over by the top level.
  EXPECT_EQ(po.po_strTree, "(ENUM E (ENUM_BITFIELD) (ENUM_ENTRY A))");
}

// The parser counts container types while it is inside their angle brackets, and refuses a
// container when the count shows that it is already in one. The error on the first line leaves
// that type half read. If the count were not set back, Handle<SLONG> on the second line would be
// refused as nested as well.
TEST_F(ParserDeclarationsTest, TemplateNestingIsRestoredAfterAnErrorInsideAContainer) {
  const CParseOutcome po = sccTestParse("var Handle<Ptr<C>> a;\nvar Handle<SLONG> b;");
  EXPECT_EQ(po.po_astrLines, std::vector<std::string>{E1("nested templates are not allowed.")});
  // Just the second variable remains; the failed declaration of a is dropped as a whole.
  EXPECT_EQ(po.po_strTree, "(VARIABLE var (TYPE Handle (CONTAINER Handle (TYPE SLONG))) (DECLARED_NAME b))");
  // Checked directly too, as the counter is a global and a wrong value would carry over into
  // whatever is parsed next.
  EXPECT_EQ(scc_ctTemplateNesting, 0);
}

TEST_F(ParserDeclarationsTest, ErrorLinesCarryTheLineOfTheOffendingToken) {
  const CParseOutcome po = sccTestParse("function void f()\n{\n}\n\nver(1) struct C\n{\n  var SLONG 7;\n};");
  // The 7 here is the line number; that the offending token is also a 7 is a coincidence of the
  // source.
  EXPECT_EQ(po.po_astrLines,
            std::vector<std::string>{sccTestErrorLine(7, "Identifier expected in declaration list.")});
}

// Variables are entered while they are parsed, wherever they stand: at module level, as a class
// member or inside a function body. No separate declaration step runs between the parse and the
// lookups below.
TEST_F(ParserDeclarationsTest, DeclaredNamesAreEnteredInTheSymbolTable) {
  sccTestParse(
      "var SLONG g_iOne; ver(1) struct C { var FLOAT m_fTwo; }; function void f() { var SLONG iThree = 1; }");
  // The table belongs to the compiler and not to the outcome of the parse, so it can still be read
  // once sccTestParse has returned.
  CSymbolTable& st = scc_pscCompiler->sc_symSymbols;
  for (const char* str : {"g_iOne", "m_fTwo", "iThree"}) {
    // FindName takes the converted ID of a name, not its text, and gives an index from 0 up when
    // the name is present.
    EXPECT_GE(st.FindName(strConvertStringToID(str)), 0) << str;
  }
  // The name of a function is not entered by the parser; -1 is what FindName gives for a name it
  // does not have.
  EXPECT_EQ(st.FindName(strConvertStringToID("f")), -1);
}

// Native functions are refused inside a state, so the parser has to know whether it is in one, and
// it must forget the state on both ways out: at the closing brace and through an error.
TEST_F(ParserDeclarationsTest, StateNameIsClearedAfterAStateAndAfterAnErrorInside) {
  // After the state, a native function is allowed again.
  CParseOutcome po = sccTestParse("ver(1) struct C { state S { {} } native function void n() {} };");
  // If the name of S were still set here, the native function that follows the state in the same
  // class would be refused.
  EXPECT_TRUE(po.po_bOK) << (po.po_astrLines.empty() ? "" : po.po_astrLines[0]);
  // The error at "var" drops everything through the next semicolon, including the brace that would
  // have closed the state. Class D is then read at the top level, and its native function is
  // accepted only when the error path has cleared the name.
  po = sccTestParse("ver(1) struct C { state S { var }; ver(1) struct D { native function void n() {} };");
  // A second line here would mean that the function in D was taken for part of the state S.
  EXPECT_EQ(po.po_astrLines, std::vector<std::string>{E1("function definition expected.")});
  // Looks at the stored name itself, so the check does not depend on a later declaration happening
  // to need it.
  EXPECT_EQ(scc_pscCompiler->sc_strCurrentState, "");
}

}  // namespace DrovaneEngine
