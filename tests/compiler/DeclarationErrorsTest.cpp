// Tests of declaration errors: faulty sources and the exact error lines they print, for the
// checks made while declaring (the rest of the file is skipped) and those made while the
// module's types are finished (the compile ends with the error).
#include "tests/compiler/DeclsTestSupport.h"

namespace DrovaneEngine {
namespace {

// One source with the error lines it must print. They are compared exactly and in order, so a
// second error that follows from the first also fails the case.
struct CDeclErrorCase {
  const char* dec_strSource;
  // The cases fill this through E or U with a single line. The trace of skipped text is no error
  // line and is filtered out before the comparison.
  std::vector<std::string> dec_astrLines;
};

// The two helpers split the errors by how they end a compile: one expects sccCompile to return
// FALSE, the other expects an exception to leave it. A case put in the wrong table fails even when
// its message is right.
class DeclarationErrorsTest : public CDeclsTest {
 protected:
  // The base SetUp comes first because it starts the service before any class is registered.
  void SetUp() override {
    CDeclsTest::SetUp();
    // A native class that scripts extend through an adapter, here without one.
    RegisterClass("CDeclsTestScripted", "", DTF_SCRIPTED);
  }
  void CheckDeclarationErrors(const std::vector<CDeclErrorCase>& aec) {
    for (const CDeclErrorCase& ec : aec) {
      // The outcome lives for one pass of the loop, so its module is destroyed before the next
      // source is compiled. The cases rely on this, as they reuse names such as A, E and f.
      CModuleOutcome mo = CompileSource(ec.dec_strSource);
      EXPECT_FALSE(mo.mo_bOK) << ec.dec_strSource;
      // The result is false after a throw as well, so this check is what tells a plain FALSE
      // return from an exception.
      EXPECT_FALSE(mo.mo_bThrown) << ec.dec_strSource << "\n" << mo.mo_strThrown;
      EXPECT_EQ(sccDeclsErrorLines(mo), ec.dec_astrLines) << ec.dec_strSource;
    }
  }
  // Errors of finishing leave sccCompile; the one line is printed and thrown.
  void CheckFinishingErrors(const std::vector<CDeclErrorCase>& aec) {
    for (const CDeclErrorCase& ec : aec) {
      CModuleOutcome mo = CompileSource(ec.dec_strSource);
      // The result flag is not tested here: a throw skips its assignment and leaves it false.
      EXPECT_TRUE(mo.mo_bThrown) << ec.dec_strSource;
      EXPECT_EQ(sccDeclsErrorLines(mo), ec.dec_astrLines) << ec.dec_strSource;
      // Calling back() on an empty vector is undefined, so a case without lines must not reach the
      // comparison.
      if (!ec.dec_astrLines.empty()) {
        // Both texts have passed through Unfolder, which removes the folder and trailing newlines,
        // so the printed and the thrown form can be compared directly.
        EXPECT_EQ(mo.mo_strThrown, ec.dec_astrLines.back()) << ec.dec_strSource;
      }
    }
  }
};

// Expected list for an error tied to a line of "test.ssc", counted from 1: the second of two
// one-line classes gives E(2, ...).
std::vector<std::string> E(INDEX iLine, const std::string& strMessage) {
  return {sccDeclsErrorLine(iLine, strMessage)};
}
// Expected list for an error raised without a source position, which prints a fixed place instead
// of file and line. It still holds " : error : ", the text sccDeclsErrorLines selects by.
std::vector<std::string> U(const std::string& strMessage) {
  return {"unknown file(0) : error : " + strMessage};
}

TEST_F(DeclarationErrorsTest, ClassChecks) {
  CheckDeclarationErrors({
      {"ver(1) class A { };\nver(1) class A { };\n", E(2, "redeclaration of type \"A\".")},
      // An engine type's name is taken too.
      {"ver(1) class CObject { };\n", E(1, "redeclaration of type \"CObject\".")},
      {"ver(1) class A : A { };\n", E(1, "Class can't be derived from itself.")},
      {"ver(1) class A {\n constructor {}\n constructor {}\n};\n",
       E(1, "Class contains more then one constructor.")},
      {"ver(1) class A {\n destructor {}\n destructor {}\n};\n",
       E(1, "Class contains more then one destructor.")},
      {"ver(1) class A {\n var _(7) SLONG m_i; alias(OldI)\n};\n",
       E(2, "a struct member \"m_i\" has both a meta ID and an alias specified.")},
      {"ver(1) class A {\n var SLONG m_i; flags(SMF_NOPE)\n};\n", E(2, "invalid meta flag in 'flags()'.")},
      {"ver(1) class A {\n var SLONG m_i; context(CTX_NOPE)\n};\n",
       E(2, "ERROR: invalid meta context (\"CTX_NOPE\") in 'context()'.")},
      {"ver(1) class A {\n var SLONG m_ai[2][3];\n};\n",
       E(2, "Multi dimensional arays are not supported at the moment.")},
      {"ver(1) class A {\n var Ptr<CObject> m_p;\n};\n",
       E(2, "type \"CObject\" is not derived from \"CResource\", so Ptr<CObject> can't be declared.")},
      {"ver(1) class A {\n var Ptr<CNoSuchThing> m_p;\n};\n",
       E(2, "unable to resolve type \"CNoSuchThing\".")},
  });
}

// A derived class that lists components must repeat the base's components by name and with the
// same type; new ones may be added. In the last case B lists "snd" and "extra", so indices 0 and 1
// exist and "snd" at index 1 in A finds its slot. Only "mdl" is missing and only it is named.
TEST_F(DeclarationErrorsTest, ComponentChecks) {
  CheckDeclarationErrors({
      {"ver(1) class A {\n components {\n CNoSuchThing c = \"x\";\n }\n};\n",
       E(3, "unknown component type: \"CNoSuchThing\".")},
      {"ver(1) class A {\n components {\n CObject c = \"x\";\n }\n};\n",
       E(3, "component type is not a resource: \"CObject\".")},
      {"ver(1) class A { components { CDeclsTestModel mdl = \"a.mdl\"; CDeclsTestSound snd = \"a.wav\"; } "
       "};\n"
       "ver(1) class B : A { components { CDeclsTestSound mdl = \"b.wav\"; CDeclsTestSound snd = \"b.wav\"; "
       "} };\n",
       E(2,
         "component override doesn't match the type of the base class component for component \"mdl\" in "
         "class \"B\".")},
      {"ver(1) class A { components { CDeclsTestModel mdl = \"a.mdl\"; CDeclsTestSound snd = \"a.wav\"; "
       "CDeclsTestModel big = \"big.mdl\"; } };\n"
       "ver(1) class B : A { components { CDeclsTestSound snd = \"b.wav\"; } };\n",
       // B lists one component, so only index 0 exists: "snd", at index 1 in A, finds no slot.
       E(2,
         "some components from class \"A\" are not overriden in the derived class \"B\". Component names "
         "are: \"mdl\", "
         "\"snd\", \"big\".")},
      {"ver(1) class A { components { CDeclsTestModel mdl = \"a.mdl\"; CDeclsTestSound snd = \"a.wav\"; } "
       "};\n"
       "ver(1) class B : A { components { CDeclsTestSound snd = \"b.wav\"; CDeclsTestModel extra = "
       "\"e.mdl\"; } };\n",
       E(2,
         "some components from class \"A\" are not overriden in the derived class \"B\". Component names "
         "are: \"mdl\".")},
  });
}

TEST_F(DeclarationErrorsTest, FunctionEnumerationAndStateChecks) {
  CheckDeclarationErrors({
      {"function void f() {}\nfunction void f() {}\n", E(2, "redefinition of function \"f\".")},
      {"function CString& f() { var CString s; return s; }\n",
       E(1, "function \"f\" can't return a reference.")},
      {"enum E {};\n", E(1, "empty enum declarations are not allowed.")},
      {"enum E { A };\nenum E { B };\n", E(2, "redeclaration of type \"E\".")},
      {"enum CObject { A };\n", E(1, "redeclaration of type \"CObject\".")},
      {"enum E { A, _(\"Label\" hint) };\n",
       E(1, "only editor name and constant value specification are allowed for enum entries.")},
      // The missing base state fails the compile, and the state is declared all the same.
      {"ver(1) class A {\n state S : NoSuchState { {} }\n};\n", E(1, "unknown base state.")},
  });
}

TEST_F(DeclarationErrorsTest, ErrorSkipsTheRestOfItsFileOnly) {
  // After the error the file's later declarations are skipped; the state declared without a
  // base is kept, and a later function name is free again.
  CModuleOutcome mo = CompileSource(
      "enum EFirst { A };\n"
      "function void f() {}\n"
      "function void f() {}\n"
      "enum ESkipped { B };\n");
  // Exactly one error is expected: the skipped enumeration must not cause another.
  EXPECT_EQ(sccDeclsErrorLines(mo), E(3, "redefinition of function \"f\"."));
  EXPECT_NE(mo.mo_strDump.find("enum EFirst"), std::string::npos);
  // Finding nothing is the pass here, the reverse of the check above: EFirst stands before the
  // error and stays, ESkipped stands after it and is never declared.
  EXPECT_EQ(mo.mo_strDump.find("enum ESkipped"), std::string::npos);

  // Only the dump is examined for this source, as the error line itself is covered by the checks
  // of states above. A base printed as "-" means the state has none.
  CModuleOutcome moState = CompileSource("ver(1) class A {\n state S : NoSuchState { {} }\n};\n");
  EXPECT_NE(moState.mo_strDump.find("state S owner=A base=-"), std::string::npos) << moState.mo_strDump;
}

// These rules need the finished types, so their errors name classes and members instead of lines.
// In the first case A holds a B by value and B holds an A, so neither size could ever be settled.
TEST_F(DeclarationErrorsTest, FinishingChecks) {
  // A name shared by a function and a state gives two wordings. Within one class the function is
  // named first; when the state is in B and the function in its base A, the state is named first.
  CheckFinishingErrors({
      {"ver(1) class A { var B m_b; };\nver(1) class B { var A m_a; };\n",
       U("circular type nesting :\"A\" -> \"B\" -> \"A\".")},
      {"ver(1) class A { var CNoSuchThing m_x; };\n", U("unable to resolve data type : \"CNoSuchThing\".")},
      {"ver(1) class A { var SLONG m_i; var FLOAT m_i; };\n",
       U("two member variables of class \"A\" share the same name: \"m_i\"")},
      {"ver(1) class A { var SLONG m_i; };\nver(1) class B : A { var FLOAT m_i; };\n",
       U("member variable \"m_i\" of class \"B\" share the same name with a member of it's base class "
         "\"A\".")},
      {"ver(1) class A { function void Go() {} state Go { {} } };\n",
       U("member function \"Go\" of class \"A\" shares the same name with the state: \"Go\"")},
      {"ver(1) class A { function SLONG f(SLONG i) { return i; } };\n"
       "ver(1) class B : A { function FLOAT f(SLONG i) { return 1.0; } };\n",
       U("function override for function \"f\" differs in return type.")},
      {"ver(1) class A { function void f(SLONG i) {} };\nver(1) class B : A { function void f() {} };\n",
       U("function override for function \"B::f\" differs in number of arguments.")},
      // The second argument's type changes: argument 1, counted from 0 in source order.
      {"ver(1) class A { function void f(SLONG i, SLONG j, SLONG k) {} };\n"
       "ver(1) class B : A { function void f(SLONG i, FLOAT j, SLONG k) {} };\n",
       U("function override for function \"B::f\" differs in argument type for argument 1.")},
      {"ver(1) class A { state S { {} } state S { {} } };\n",
       U("two states of class \"A\" share the same name: \"S\"")},
      {"ver(1) class A { function void Go() {} };\nver(1) class B : A { state Go { {} } };\n",
       U("state \"Go\" of class \"B\" shares the same name with member function: \"Go\"")},
      {"ver(1) class A : CDeclsTestScripted { };\n",
       U("missing adapter class for class \"CDeclsTestScripted\".")},
  });
}

}  // namespace
}  // namespace DrovaneEngine
