// End-to-end script programs: compiled from a source file with the whole compiler, run on the
// virtual machine, judged by what they print.
#include "Core/Math.h"
#include "Core/MetaDeclare.h"
#include "coredecl/CoreDeclarations.h"
#include "tests/compiler/CompilerTestFixture.h"
#include "startup/NativeCall.h"

namespace scctest {

using namespace DrovaneEngine;
using CScriptRunTest = CCompilerTest;

namespace {

// The native body behind "+" for two Vector3f values in a script. It is reached through the stub
// registered in EnsureDeclarations, and adds component by component: (1, 2, 3) and (10, 20, 30)
// give (11, 22, 33).
Vector3f AddVectors(Vector3f v0, Vector3f v1) { return Vector3f{v0.x + v1.x, v0.y + v1.y, v0.z + v1.z}; }

// An engine class with a method that is not in a class function table: scripts call it
// through its named instance.
struct CTestCounter {
  // Has no initial value in C++. A script either assigns it first or relies on its variable
  // starting at zero, as the test of the instance link does. DeclareTestCounter describes this
  // field by name and type, so both places must change together.
  SLONG tc_slTotal;
  // Returns the new total, not the amount added: with a total of 5, Add(4) returns 9 and a
  // following Add(3) returns 12.
  SLONG Add(SLONG sl) {
    tc_slTotal += sl;
    return tc_slTotal;
  }
};

// Describes CTestCounter to the registry in three parts: the type with its field, the type of its
// method, and a named instance that carries the method's native address. It has to run between the
// begin and end of a module declaration, as its caller does.
void DeclareTestCounter() {
  // The size is taken from the C++ struct, so script variables of this type have room for the real
  // object that the native method works on.
  CDataType_Struct* pdts =
      new CDataType_Struct("CTestCounter", 1, nullptr, CTypeID(), DTF_RAW, SLONG(sizeof(CTestCounter)));
  // The text must equal the C++ field name, since scripts use it in "c.tc_slTotal".
  pdts->AddMember(CDataType_StructMember(CTypeID("SLONG"), "", "tc_slTotal", "1", 0, 0));
  mdRegister(pdts);
  // The first argument ties the function type to the class; the third is the type of the result.
  CDataType_Function* pdtf = new CDataType_Function(CTypeID(pdts), "Add", CTypeID("SLONG"), 0);
  pdtf->AddArgument(CDataType_FunctionArgument(CTypeID("SLONG"), "sl"));
  // Lists the method with its class, which gives the type of the call but no address to call.
  pdts->dts_cdtFunctions.Add(pdtf);
  // The address comes from this instance. Its name joins class and method with "::", and the test
  // of the instance link looks it up by exactly this text.
  mdRegisterData(
      new CDataInstance("CTestCounter::Add", vmNativeStubAddress<&CTestCounter::Add>(), CTypeID(pdtf), 0));
}

// Module "Core" (math functions and types), one operator function and an engine class of the
// tests, declared once per process: the registry keeps them across the resets of the fixture.
void EnsureDeclarations() {
  // Lives as long as the process, like the declarations it stands for. Without it, the second test
  // would declare the same names again.
  static bool _bDeclared = false;
  if (_bDeclared) return;
  _bDeclared = true;
  // The test program may have declared module "Core" already.
  if (mdFindDataByName("mthSqrtF") == nullptr) mdDeclareModuleCore();
  // Everything up to mdModuleDeclareEnd is declared as part of this module.
  mdModuleDeclareBeg("ScriptRunTest");
  // The name carries the operator and both operand types, and this is how "v0 + v1" in a script
  // reaches AddVectors. A different spelling would leave the sum without a function.
  mdDeclareFunction("operatorAdd_Vector3fVector3f", "Vector3f", {{"Vector3f", "v0"}, {"Vector3f", "v1"}}, 0,
                    0, "", vmNativeStubAddress<&AddVectors>());
  DeclareTestCounter();
  mdModuleDeclareEnd();
}

// One script with the exact text it must print. The name is used only in failure messages. A
// printed argument has a space on each side, so two arguments are two spaces apart: conInfo(s, j)
// gives " 55  33 ".
struct CProgramCase {
  const char* pc_strName;
  const char* pc_strSource;
  const char* pc_strOutput;  // printed lines, each ended by "\n"
};

}  // namespace

class ScriptRunTest : public CScriptRunTest {
 protected:
  // Replaces the base SetUp and so has to call it by name. From the second test on, the
  // declarations cost only the check of a flag.
  void SetUp() override {
    EnsureDeclarations();
    CScriptRunTest::SetUp();
  }

  // Compiles and runs each program on its own and goes on after a failure, so one run shows all
  // broken programs. The compile errors are attached to the first check, which is the place to
  // look when the later ones fail as well.
  void CheckPrograms(const std::vector<CProgramCase>& apc) {
    for (const CProgramCase& pc : apc) {
      const CScriptOutcome so = CompileAndRun(pc.pc_strSource);
      EXPECT_TRUE(so.so_bCompiled) << pc.pc_strName << "\n" << sccTestJoin(so.so_astrErrors);
      // The output alone is not enough: a script could print everything expected and then end in
      // some other way than by halting.
      EXPECT_EQ(so.so_iStop, VSR_HALTED) << pc.pc_strName;
      EXPECT_EQ(so.so_strOutput, pc.pc_strOutput) << pc.pc_strName;
    }
  }
};

// The product is formed after the inner call returns, so every level needs its own n. Shared
// storage would spoil 5 * 4 * 3 * 2 * 1.
TEST_F(ScriptRunTest, RecursiveFactorialPrints120) {
  CheckPrograms({{"factorial",
                  "function SLONG Fact(SLONG n) {\n"
                  "  if (n <= 1) { return 1; }\n"
                  "  return n * Fact(n - 1);\n"
                  "}\n"
                  "function void Main() { conInfo(Fact(5)); }\n",
                  " 120 \n"}});
}

// In "loops" the sum of 1 to 10 is 55, and j goes from 0 to 3, then through 13 and 23 to 33, where
// the 'do' loop ends. In "break and continue" the sum is 0 + 1 + 3 + 4 = 8; 'continue' must still
// run the iterator, or i would stay at 2 for good.
TEST_F(ScriptRunTest, ControlFlowProgramsPrintTheirResults) {
  // A switch case does not fall into the next one: Pick(1) gives 10 without any 'break'. For the
  // short-circuit operators, a line printed by Loud shows that the right operand ran. It must be
  // missing for "0 && Loud(1)" and "1 || Loud(3)". The result is a truth value, so "1 && Loud(2)"
  // prints 2 from the call and then 1.
  CheckPrograms({
      {"loops",
       "function void Main() {\n"
       "  var SLONG s = 0;\n"
       "  for (var SLONG i = 1; i <= 10; i++) { s += i; }\n"
       "  var SLONG j = 0;\n"
       "  while (j < 3) { j++; }\n"
       "  do { j = j + 10; } while (j < 30);\n"
       "  conInfo(s, j);\n"
       "}\n",
       " 55  33 \n"},
      {"break and continue",
       "function void Main() {\n"
       "  var SLONG s = 0;\n"
       "  for (var SLONG i = 0; i < 100; i++) {\n"
       "    if (i == 5) { break; }\n"
       "    if (i == 2) { continue; }\n"
       "    s += i;\n"
       "  }\n"
       "  conInfo(s);\n"
       "}\n",
       " 8 \n"},
      {"switch",
       "function SLONG Pick(SLONG v) {\n"
       "  var SLONG r = 0;\n"
       "  switch (v) { case 1: { r = 10; } case 2: { r = 20; } default: { r = 99; } }\n"
       "  return r;\n"
       "}\n"
       "function void Main() { conInfo(Pick(1), Pick(2), Pick(7)); }\n",
       " 10  20  99 \n"},
      {"if, else if and else",
       "function SLONG Sign(SLONG v) {\n"
       "  if (v < 0) { return -1; } else if (v == 0) { return 0; } else { return 1; }\n"
       "  return 5;\n"
       "}\n"
       "function void Main() { conInfo(Sign(-7), Sign(0), Sign(3)); }\n",
       " -1  0  1 \n"},
      {"short-circuit operators",
       "function SLONG Loud(SLONG v) { conInfo(v); return v; }\n"
       "function void Main() {\n"
       "  var SLONG a = 0;\n"
       "  var SLONG r = a && Loud(1);\n"
       "  conInfo(r);\n"
       "  a = 1;\n"
       "  r = a && Loud(2);\n"
       "  conInfo(r);\n"
       "  r = a || Loud(3);\n"
       "  conInfo(r);\n"
       "  a = 0;\n"
       "  r = a || Loud(0);\n"
       "  conInfo(r);\n"
       "}\n",
       " 0 \n 2 \n 1 \n 1 \n 0 \n 0 \n"},
  });
}

// Whole floats print without a decimal part, so mthSqrtF(16.0) gives 4, while Half(4.5) gives
// 2.25. An enumerator without a value is one more than the previous one: EC_BLUE follows EC_GREEN
// = 5 and is 6.
TEST_F(ScriptRunTest, ValueProgramsPrintTheirResults) {
  // In the operator program y receives the old x, 5, and z is formed from the new one, -6, before
  // "++x" makes it 7. The array sum is 0 + 1 + 4 + 9 = 14.
  CheckPrograms({
      {"floats and a math function of Core",
       "function FLOAT Half(FLOAT f) { return f / 2.0; }\n"
       "function void Main() {\n"
       "  var FLOAT f = 1.5;\n"
       "  f = f * 3.0;\n"
       "  conInfo(Half(f), mthSqrtF(16.0), mthMaxL(3, 8));\n"
       "}\n",
       " 2.25  4  8 \n"},
      {"enumerations",
       "enum EColor { EC_RED, EC_GREEN = 5, EC_BLUE };\n"
       "function void Main() {\n"
       "  var EColor c = EC_BLUE;\n"
       "  conInfo(c, EC_RED, EC_GREEN);\n"
       "}\n",
       " 6  0  5 \n"},
      {"prefix and postfix operators",
       "function void Main() {\n"
       "  var SLONG x = 5;\n"
       "  var SLONG y = x++;\n"
       "  var SLONG z = -x;\n"
       "  ++x;\n"
       "  conInfo(x, y, z, ~0, !0, !3);\n"
       "}\n",
       " 7  5  -6  -1  1  0 \n"},
      {"pointers",
       "function void Set(SLONG* p, SLONG v) { *p = v; }\n"
       "function void Main() {\n"
       "  var SLONG x = 5;\n"
       "  var SLONG* p = &x;\n"
       "  *p = 9;\n"
       "  conInfo(x);\n"
       "  Set(&x, 11);\n"
       "  conInfo(x);\n"
       "}\n",
       " 9 \n 11 \n"},
      {"fixed arrays",
       "function void Main() {\n"
       "  var SLONG a[4];\n"
       "  for (var SLONG i = 0; i < 4; i++) { a[i] = i * i; }\n"
       "  conInfo(a[0] + a[1] + a[2] + a[3]);\n"
       "}\n",
       " 14 \n"},
      {"operator function of an engine type",
       "function void Main() {\n"
       "  var Vector3f v0;\n"
       "  var Vector3f v1;\n"
       "  v0.x = 1.0; v0.y = 2.0; v0.z = 3.0;\n"
       "  v1.x = 10.0; v1.y = 20.0; v1.z = 30.0;\n"
       "  var Vector3f v = v0 + v1;\n"
       "  conInfo(v.x, v.y, v.z);\n"
       "}\n",
       " 11  22  33 \n"},
  });
}

// The first program checks when a destructor runs: at the end of the inner block, before "after"
// is printed. In "virtual calls" the inherited Twice has to reach the derived Value, so d gives 21
// * 2 = 42 and b gives 1 * 2 = 2.
TEST_F(ScriptRunTest, ObjectProgramsPrintTheirResults) {
  // In "clone and cast" the copy is made while m_v is 4, so changing the original to 5 leaves it
  // alone: 50 against 40. All three calls use the Get of CBig, even through handles to CItem. In
  // the engine class program the arguments are evaluated from left to right, so the total is read
  // after Add(3) and is 12 too.
  CheckPrograms({
      {"constructor and destructor",
       "ver(1) class CCounter {\n"
       "  var SLONG m_ct;\n"
       "  constructor { m_ct = 7; conInfo(\"made\"); }\n"
       "  destructor { conInfo(\"gone\"); }\n"
       "  function SLONG Get() { return m_ct; }\n"
       "};\n"
       "function void Main() {\n"
       "  { var CCounter c; conInfo(c.Get()); }\n"
       "  conInfo(\"after\");\n"
       "}\n",
       " made \n 7 \n gone \n after \n"},
      {"virtual calls",
       "ver(1) class CBase {\n"
       "  var SLONG m_i;\n"
       "  function SLONG Value() { return 1; }\n"
       "  function SLONG Twice() { return Value() * 2; }\n"
       "};\n"
       "ver(1) class CDerived : CBase {\n"
       "  function SLONG Value() { return 21; }\n"
       "};\n"
       "function void Main() {\n"
       "  var CDerived d;\n"
       "  var CBase b;\n"
       "  conInfo(d.Twice(), b.Twice());\n"
       "}\n",
       " 42  2 \n"},
      {"handles",
       "ver(1) class CItem {\n"
       "  var SLONG m_v;\n"
       "  constructor { m_v = 3; }\n"
       "  function SLONG Get() { return m_v; }\n"
       "};\n"
       "function void Main() {\n"
       "  var Handle<CItem> h = memNew(CItem);\n"
       "  conInfo(h.Get());\n"
       "  if (h != NULL) { conInfo(\"alive\"); }\n"
       "}\n",
       " 3 \n alive \n"},
      {"super calls and passing 'this'",
       "ver(1) class CShape { var SLONG m_i; function SLONG Sides() { return 3; } };\n"
       "function void Show(CShape* p) { conInfo(p.Sides()); }\n"
       "ver(1) class CSquare : CShape {\n"
       "  function SLONG Sides() { return super.Sides() + 1; }\n"
       "  function void ShowMe() { Show(this); }\n"
       "};\n"
       "function void Main() { var CSquare s; s.ShowMe(); }\n",
       " 4 \n"},
      {"clone and cast",
       "ver(1) class CItem { var SLONG m_v; function SLONG Get() { return m_v; } };\n"
       "ver(1) class CBig : CItem { function SLONG Get() { return m_v * 10; } };\n"
       "function void Main() {\n"
       "  var Handle<CItem> h = memNew(CBig);\n"
       "  h.m_v = 4;\n"
       "  var Handle<CItem> h2 = clone h;\n"
       "  h.m_v = 5;\n"
       "  var CBig* p = cast(CBig, h2);\n"
       "  conInfo(h.Get(), h2.Get(), p.Get());\n"
       "}\n",
       " 50  40  40 \n"},
      {"native method run by its script version",
       "ver(1) class CNat {\n"
       "  var SLONG m_v;\n"
       "  native function SLONG Fast() { return 17; }\n"
       "  function SLONG Use() { return Fast() + 1; }\n"
       "};\n"
       "function void Main() { var CNat n; conInfo(n.Use(), n.Fast()); }\n",
       " 18  17 \n"},
      {"method of an engine class",
       "function void Main() {\n"
       "  var CTestCounter c;\n"
       "  c.tc_slTotal = 5;\n"
       "  c.Add(4);\n"
       "  conInfo(c.Add(3), c.tc_slTotal);\n"
       "}\n",
       " 12  12 \n"},
      {"smart pointers",
       "function void Main() {\n"
       "  var Ptr<CDummyResource> p;\n"
       "  if (p == NULL) { conInfo(\"empty\"); }\n"
       "}\n",
       " empty \n"},
  });
}

// Adding a number to a string converts it, so "n=" + 42 gives "n=42".
TEST_F(ScriptRunTest, StringProgramsPrintTheirResults) {
  // In the second program s grows on both sides in each pass: b, abc, aabcc, aaabccc. It is then
  // doubled. The later assignment to s must not change t, which was copied before it.
  CheckPrograms({
      {"strings",
       "function STRING Greet(STRING strName) { return \"Hello, \" + strName; }\n"
       "function void Main() {\n"
       "  var STRING s = Greet(\"world\");\n"
       "  s += \"!\";\n"
       "  conInfo(s);\n"
       "  var SLONG n = 42;\n"
       "  var STRING t = \"n=\" + n;\n"
       "  conInfo(t);\n"
       "}\n",
       " Hello, world! \n n=42 \n"},
      // A join assigned to one of its own operands, on either side, and returned directly.
      {"joins into their operands",
       "function STRING Twice(STRING str) { return str + str; }\n"
       "function void Main() {\n"
       "  var STRING s = \"b\";\n"
       "  var SLONG i = 0;\n"
       "  for (i = 0; i < 3; i += 1) { s = s + \"c\"; s = \"a\" + s; }\n"
       "  s = s + s;\n"
       "  conInfo(s);\n"
       "  var STRING t = s;\n"
       "  s = \"x\" + \"y\";\n"
       "  conInfo(t + \"|\" + s + \"|\" + Twice(s));\n"
       "}\n",
       " aaabcccaaabccc \n aaabcccaaabccc|xy|xyxy \n"},
  });
}

// The script never assigns to h after creating the object, so the change from 0 to 1 comes from
// memDelete alone.
TEST_F(ScriptRunTest, DeletedHandleComparesEqualToNull) {
  CheckPrograms({{"memDelete",
                  "ver(1) class CItem { var SLONG m_v; };\n"
                  "function void Main() {\n"
                  "  var Handle<CItem> h = memNew(CItem);\n"
                  "  conInfo(h == NULL);\n"
                  "  memDelete(h);\n"
                  "  conInfo(h == NULL);\n"
                  "}\n",
                  " 0 \n 1 \n"}});
}

// A bad index does not end the run: the access is reported, the store is dropped and the next
// statement still prints.
TEST_F(ScriptRunTest, ArrayIndexOutOfBoundsIsReportedAndTheProgramGoesOn) {
  const CScriptOutcome so = CompileAndRun(
      "function void Main() {\n"
      "  var SLONG a[4];\n"
      "  var SLONG i = 9;\n"
      "  a[i] = 1;\n"
      "  conInfo(a[0] + a[1] + a[2] + a[3]);\n"
      "}\n");
  ASSERT_TRUE(so.so_bCompiled) << sccTestJoin(so.so_astrErrors);
  EXPECT_EQ(so.so_iStop, VSR_HALTED);
  // Searches for a part of the text, because the report and the script's own line share one
  // output.
  EXPECT_NE(so.so_strOutput.find("out of bounds index"), std::string::npos) << so.so_strOutput;
  // Nothing of the array was overwritten.
  EXPECT_NE(so.so_strOutput.find(" 0 \n"), std::string::npos) << so.so_strOutput;
}

// Checks the result of the call and also the code generated for it, so a call that reaches the
// method by another route fails even if it prints 3.
TEST_F(ScriptRunTest, EngineMethodOutsideAClassTableIsCalledThroughItsInstance) {
  const CScriptOutcome so = CompileAndRun(
      "function void Main() {\n"
      "  var CTestCounter c;\n"
      "  conInfo(c.Add(3));\n"
      "}\n");
  ASSERT_TRUE(so.so_bCompiled) << sccTestJoin(so.so_astrErrors);
  EXPECT_EQ(so.so_strOutput, " 3 \n");
  INDEX iLink = -1;
  for (INDEX i = 0; i < m_pmod->scm_amleInstanceLinks.Count(); i++) {
    // Compares addresses, so the link must refer to the very instance that was registered and not
    // to an equal one.
    if (m_pmod->scm_amleInstanceLinks[i].GetInstance() == mdFindDataByName("CTestCounter::Add")) iLink = i;
  }
  // Must end the test when no link was found, since the index becomes part of the text searched
  // for below.
  ASSERT_GE(iLink, 0);
  // The object as the pointer its slot holds, then the instance's link index.
  const std::string strCode = DisassembleFunction("Main");
  EXPECT_NE(strCode.find("OP_CALL_EXTERN *[bp+"), std::string::npos) << strCode;
  // The line break after the index keeps a short number from matching the start of a longer one,
  // such as 1 in "#12".
  EXPECT_NE(strCode.find("], #" + std::to_string(iLink) + "\n"), std::string::npos) << strCode;
}

// With the console flag set, the value of a bare expression is printed without any conInfo, in the
// same format as a printed argument.
TEST_F(ScriptRunTest, ConsoleLineOfAnIntegerPrintsIt) {
  std::vector<std::string> astrErrors;
  ASSERT_TRUE(CompileText("5;", TRUE, &astrErrors)) << sccTestJoin(astrErrors);
  INDEX iStop = VSR_NONE;
  EXPECT_EQ(Run(&iStop), " 5 \n");
  EXPECT_EQ(iStop, VSR_HALTED);
}

// The result of a native function is printed like a constant. The function comes from module
// "Core", which SetUp has made sure is declared.
TEST_F(ScriptRunTest, ConsoleLineCallsAMathFunction) {
  std::vector<std::string> astrErrors;
  ASSERT_TRUE(CompileText("mthAbsL(-12);", TRUE, &astrErrors)) << sccTestJoin(astrErrors);
  EXPECT_EQ(Run(), " 12 \n");
}

// The line's own code ends before the bodies of the functions it declares: they run only when
// called.
TEST_F(ScriptRunTest, ConsoleLineDeclaringAFunctionRunsOnlyItsOwnCode) {
  std::vector<std::string> astrErrors;
  ASSERT_TRUE(CompileText("7; function void Loud() { conInfo(99); }", TRUE, &astrErrors))
      << sccTestJoin(astrErrors);
  INDEX iStop = VSR_NONE;
  // A 99 in the output would mean that the run went on into the body of Loud, which the line
  // declares but does not call.
  EXPECT_EQ(Run(&iStop), " 7 \n");
  EXPECT_EQ(iStop, VSR_HALTED);
}

}  // namespace scctest
