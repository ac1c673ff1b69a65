// Tests of function bodies: the frame shared with the machine, the missing-return check,
// constructor and destructor sequences, member and array construction, remote-callable
// entries, state labels and latent parts.
#include <algorithm>

#include "tests/compiler/CompilerTestFixture.h"

namespace bodiestest {

using namespace DrovaneEngine;
using CBodiesTest = CCompilerTest;

namespace {

// Compiles small script sources and checks the code generated for their bodies in two ways: by the
// disassembled instructions, and by the text that running Main prints. The helpers build the
// operand text expected in a listing and find types of the compiled module by name. The tests on
// classes share one source, strClasses, whose values are chosen so that the printed order shows
// which constructor or destructor ran when. Every check of instructions or output relies on a
// successful Compile before it in the same test, since the listing, the run and the type table
// come from that module.
std::string Frame(SLONG slOffset) {
  // The minus sign is written by hand so that -8 gives [bp-8] and not [bp+-8]; 0 gives [bp+0].
  return slOffset < 0 ? "[bp-" + std::to_string(-slOffset) + "]" : "[bp+" + std::to_string(slOffset) + "]";
}

bool Contains(const std::vector<std::string>& astr, const std::string& str) {
  return std::find(astr.begin(), astr.end(), str) != astr.end();
}

// CDerived has a CBase part and an array of three more CBase objects, so it shows base and member
// construction together. CEmpty adds no members, which makes it the case with nothing to fill.
// Remote is the one function here that can be called remotely.
const char* const strClasses =
    "ver(1) class CBase {\n"
    "  var SLONG m_a;\n"
    "  constructor { m_a = 1; }\n"
    "  destructor { conInfo(m_a); }\n"
    "  function SLONG Get() { return m_a; }\n"
    "};\n"
    "ver(1) class CDerived : CBase {\n"
    "  var CBase m_b[3];\n"
    "  constructor { m_a = 2; }\n"
    "  destructor { conInfo(m_a, m_b[0].m_a + m_b[1].m_a + m_b[2].m_a); }\n"
    "  reliable function void Remote() { }\n"
    "  function SLONG Twice() { return Get() * 2; }\n"
    "};\n"
    "ver(1) class CEmpty : CBase {\n"
    "  constructor { }\n"
    "};\n"
    "function void Main() {\n"
    "  var CDerived d;\n"
    "  conInfo(d.Twice());\n"
    "}\n";

// Returns the position in the module's type table, which is also the number that OP_LPDT carries
// as its operand. It gives -1 for an unknown name, and most callers index with the result at once,
// so they must pass a type that the source declares.
INDEX ModuleTypeIndex(CScriptModule* pmod, const char* strName) {
  for (INDEX i = 0; i < pmod->scm_apdtTypes.Count(); i++) {
    if (std::string(pmod->scm_apdtTypes[i]->GetNameText()) == strName) return i;
  }
  return -1;
}

// Accepts the bare name or a name ending in "::" and the short name. For "CGuard::Patrol", 14
// characters long, the tail starts at 14 - 6 - 2 = 6 and reads "::Patrol". The length test comes
// first so that this subtraction cannot go below zero, and the kind test makes the cast valid.
CDataType_ScriptState* FindState(CScriptModule* pmod, const char* strShortName) {
  for (INDEX i = 0; i < pmod->scm_apdtTypes.Count(); i++) {
    CDataType* pdt = pmod->scm_apdtTypes[i];
    const std::string strName = pdt->GetNameText();
    if (pdt->GetKind() == DTT_SCRIPTSTATE &&
        (strName == strShortName ||
         (strName.size() > strlen(strShortName) + 2 &&
          strName.substr(strName.size() - strlen(strShortName) - 2) == std::string("::") + strShortName))) {
      return static_cast<CDataType_ScriptState*>(pdt);
    }
  }
  return nullptr;
}

}  // namespace

// Add returns its first argument and Second its last, so the slot each one reads shows where that
// argument lies. With 4-byte values the result is at VM_FRAME_RESULT_END - 4, the first argument
// at - 8 and the second at - 12. Pick weights its arguments by 100, 10 and 1, so any mix-up in
// their order would change the printed 123.
TEST_F(CBodiesTest, ArgumentsLieBelowTheResultSlotLastArgumentNearest) {
  ASSERT_TRUE(
      Compile("function SLONG Add(SLONG a, FLOAT b) { return a; }\n"
              "function SLONG Pick(SLONG a, SLONG b, SLONG c) { return a * 100 + b * 10 + c; }\n"
              "function FLOAT Second(SLONG a, FLOAT b) { return b; }\n"
              "function void Main() { conInfo(Pick(1, 2, 3)); conInfo(Second(7, 2.5)); }\n"))
      << FirstError();
  // The result of 4 bytes ends at the frame's result end; 'a' lies right below it, 'b' below 'a'.
  const std::string strAdd = Disassemble("Add");
  EXPECT_NE(
      strAdd.find("OP_MOV_L2L " + Frame(VM_FRAME_RESULT_END - 4) + ", " + Frame(VM_FRAME_RESULT_END - 8)),
      std::string::npos)
      << strAdd;
  const std::string strSecond = Disassemble("Second");
  EXPECT_NE(strSecond.find(Frame(VM_FRAME_RESULT_END - 12)), std::string::npos) << strSecond;
  EXPECT_EQ(Run("Main"), " 123 \n 2.5 \n");
}

TEST_F(CBodiesTest, EveryBodyOpensWithItsFrameSizeAndEndsWithReturn) {
  ASSERT_TRUE(Compile("function void Main() { var SLONG a; var DOUBLE d; a = 1; }\n")) << FirstError();
  const std::vector<std::string> astr = sccTestSplitLines(Disassemble("Main"));
  ASSERT_GE(astr.size(), 2u);
  // The frame holds 4 bytes for the SLONG and 8 for the DOUBLE with no padding, hence 12. The -1
  // stands where a remotely callable function has its table index. The listing has one line ahead
  // of the first instruction, so the entry is at index 1.
  EXPECT_EQ(astr[1], "    OP_CALL_ENTER #12, #-1");
  EXPECT_EQ(astr.back(), "    OP_RET");
}

// The rejected sources all spread over three lines in the same way, because the test expects the
// error at line number 2 for each of them.
struct CReturnCase {
  const char* rc_strSource;
  bool rc_bCompiles;
};

// The rule looks at where the return is written and not at whether every path returns. A body that
// is just a nested block with a return in it is therefore rejected, although it would always
// return.
TEST_F(CBodiesTest, NonVoidFunctionNeedsReturnInItsPrimaryScope) {
  const CReturnCase arc[] = {
      {"function void f() { }", true},
      {"function void f() { var SLONG a; a = 2; }", true},
      {"function SLONG f() { return 1; }", true},
      {"function SLONG f(SLONG a) { if (a) { return 1; } return 2; }", true},
      {"function SLONG f(SLONG a) {\n  if (a) { return 1; }\n}", false},
      {"function SLONG f(SLONG a) {\n  { return 1; }\n}", false},
      {"function CString f() {\n  var SLONG a;\n}", false},
  };
  for (const CReturnCase& rc : arc) {
    EXPECT_EQ(Compile(rc.rc_strSource), rc.rc_bCompiles) << rc.rc_strSource;
    if (!rc.rc_bCompiles) {
      EXPECT_TRUE(Contains(m_astrErrors,
                           ErrorLine(2, "Function \"f\" does not have a 'return' in it's primary scope.")))
          << rc.rc_strSource << "\n"
          << FirstError();
    }
  }
}

TEST_F(CBodiesTest, ConstructorZeroFillsOnlyTheClassOwnPart) {
  ASSERT_TRUE(Compile(strClasses)) << FirstError();
  const std::vector<std::string> astrBase = Opcodes(Disassemble("CBase::Constructor"));
  ASSERT_GE(astrBase.size(), 4u);
  // The fill comes straight after the entry, before the type is set and before m_a = 1 loads its
  // constant. If it came later it would wipe what those steps had stored.
  EXPECT_EQ(astrBase[1], "OP_STOSB");
  EXPECT_EQ(astrBase[2], "OP_LPDT");
  EXPECT_EQ(astrBase[3], "OP_LCSI");
  const std::string strEmpty = Disassemble("CEmpty::Constructor");
  EXPECT_EQ(strEmpty.find("OP_STOSB"), std::string::npos) << strEmpty;
  // A derived constructor constructs its base part first, then fills its own part behind it.
  const std::vector<std::string> astrDerived =
      InstructionsOf(Disassemble("CDerived::Constructor"), "OP_STOSB");
  ASSERT_EQ(astrDerived.size(), 1u);
  const SLONG slBase = m_pmod->scm_apdtTypes[ModuleTypeIndex(m_pmod.get(), "CBase")]->GetSize();
  const SLONG slDerived = m_pmod->scm_apdtTypes[ModuleTypeIndex(m_pmod.get(), "CDerived")]->GetSize();
  // The operands are the object, the byte count, the start offset and the fill value. Starting at
  // the size of CBase leaves alone the base part, which has already been constructed by then; a
  // fill from offset 0 would erase its m_a.
  EXPECT_EQ(astrDerived[0], "OP_STOSB " + std::string("*") + Frame(VM_FRAME_THIS) + ", #" +
                                std::to_string(slDerived - slBase) + ", #" + std::to_string(slBase) + ", #0");
  const std::vector<std::string> astrOps = Opcodes(Disassemble("CDerived::Constructor"));
  EXPECT_EQ(astrOps[1], "OP_CALL");
  EXPECT_EQ(astrOps[2], "OP_CALL_EXIT");
  EXPECT_EQ(astrOps[3], "OP_STOSB");
}

// The destructor sets the object's type twice: to CDerived on entry, and to CBase just before the
// closing virtual call. That call picks its target by the object's current type, so without the
// second OP_LPDT it would find the CDerived destructor again.
TEST_F(CBodiesTest, DerivedDestructorRetypesToBaseAndCallsBaseDestructorBeforeReturn) {
  ASSERT_TRUE(Compile(strClasses)) << FirstError();
  const std::string str = Disassemble("CDerived::Destructor");
  const std::vector<std::string> astrOps = Opcodes(str);
  ASSERT_GE(astrOps.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(astrOps.end() - 4, astrOps.end()),
            (std::vector<std::string>{"OP_LPDT", "OP_CALL_VIRTUAL", "OP_CALL_EXIT", "OP_RET"}))
      << str;
  const std::vector<std::string> astrLpdt = InstructionsOf(str, "OP_LPDT");
  ASSERT_EQ(astrLpdt.size(), 2u);
  EXPECT_EQ(astrLpdt[0], "OP_LPDT [this+0], #" + std::to_string(ModuleTypeIndex(m_pmod.get(), "CDerived")));
  EXPECT_EQ(astrLpdt[1], "OP_LPDT [this+0], #" + std::to_string(ModuleTypeIndex(m_pmod.get(), "CBase")));
}

TEST_F(CBodiesTest, ArrayMembersOfScriptObjectsLoopAndOfStringsConstructAtOnce) {
  // Strings are only compiled here: the packed class layout puts them at unaligned addresses.
  ASSERT_TRUE(
      Compile("ver(1) class CStrings {\n"
              "  var SLONG m_i;\n"
              "  var CString m_t[3];\n"
              "};\n"))
      << FirstError();
  const std::vector<std::string> astrExtern =
      InstructionsOf(Disassemble("CStrings::Constructor"), "OP_CONSTRUCT_EXTERN");
  // One instruction handles the whole string array, with the element count 3 as its last operand.
  // The four characters compared are ", #3".
  ASSERT_EQ(astrExtern.size(), 1u);
  EXPECT_EQ(astrExtern[0].substr(astrExtern[0].size() - 4), ", #3");
  const std::vector<std::string> astrDestruct =
      InstructionsOf(Disassemble("CStrings::Destructor"), "OP_DESTRUCT_EXTERN");
  ASSERT_EQ(astrDestruct.size(), 1u);
  EXPECT_EQ(astrDestruct[0].substr(astrDestruct[0].size() - 4), ", #3");

  // From here on the module is the one built from strClasses, so the checks on CStrings have to
  // come before this line.
  ASSERT_TRUE(Compile(strClasses)) << FirstError();
  const std::string str = Disassemble("CDerived::Constructor");
  EXPECT_TRUE(InstructionsOf(str, "OP_CONSTRUCT_EXTERN").empty()) << str;
  // The counted loop: i = 0, p = &array, while (i < 3) { construct *p; i++; p += size; }.
  const std::vector<std::string> astrOps = Opcodes(str);
  // OP_MOV_L2L and OP_LADDR set up the counter and the pointer, OP_CMP_LT_LS and OP_BRA_NE leave
  // the loop at the end, and OP_JUMP goes back to the compare. The search allows other
  // instructions before and after the loop but none within it.
  const std::vector<std::string> astrLoop = {"OP_MOV_L2L", "OP_LADDR",     "OP_CMP_LT_LS",
                                             "OP_BRA_NE",  "OP_CALL",      "OP_CALL_EXIT",
                                             "OP_INC_LS",  "OP_ADD_L2PTR", "OP_JUMP"};
  EXPECT_NE(std::search(astrOps.begin(), astrOps.end(), astrLoop.begin(), astrLoop.end()), astrOps.end())
      << str;
  const std::vector<std::string> astrCompare = InstructionsOf(str, "OP_CMP_LT_LS");
  ASSERT_EQ(astrCompare.size(), 1u);
  EXPECT_EQ(astrCompare[0].substr(astrCompare[0].size() - 4), ", #3");
  const std::string strSize =
      std::to_string(m_pmod->scm_apdtTypes[ModuleTypeIndex(m_pmod.get(), "CBase")]->GetSize());
  // The pointer must advance by the size of one CBase, so the tail compared is "#" and that
  // number, one character longer than its digits.
  EXPECT_EQ(InstructionsOf(str, "OP_ADD_L2PTR")[0].substr(InstructionsOf(str, "OP_ADD_L2PTR")[0].size() -
                                                          strSize.size() - 1),
            "#" + strSize);
  // Running: three constructed elements, destructed after the derived destructor's statements
  // and before the base part.
  EXPECT_EQ(Run("Main"), " 4 \n 2  3 \n 1 \n 1 \n 1 \n 2 \n");
}

TEST_F(CBodiesTest, DestructorStatementsRunBeforeTheMembersDie) {
  ASSERT_TRUE(
      Compile("ver(1) class CInner {\n"
              "  destructor { conInfo(2); }\n"
              "};\n"
              "ver(1) class CHolder {\n"
              "  var CInner m_in;\n"
              "  destructor { conInfo(1); }\n"
              "};\n"
              "function void Main() { var CHolder h; }\n"))
      << FirstError();
  const std::vector<std::string> astrOps = Opcodes(Disassemble("CHolder::Destructor"));
  // CHolder has no base class, so the first virtual call in its destructor is the one that
  // destroys m_in. It must come after the print, since the statements may still use the members.
  const auto itPrint = std::find(astrOps.begin(), astrOps.end(), "OP_PRINT_LS");
  const auto itInner = std::find(astrOps.begin(), astrOps.end(), "OP_CALL_VIRTUAL");
  ASSERT_NE(itPrint, astrOps.end());
  ASSERT_NE(itInner, astrOps.end());
  EXPECT_LT(itPrint, itInner);
  EXPECT_EQ(Run("Main"), " 1 \n 2 \n");
}

TEST_F(CBodiesTest, RemoteCallableFunctionEntersThroughRpcWithItsTableIndex) {
  ASSERT_TRUE(Compile(strClasses)) << FirstError();
  CDataType_Struct* pdts =
      static_cast<CDataType_Struct*>(m_pmod->scm_apdtTypes[ModuleTypeIndex(m_pmod.get(), "CDerived")]);
  INDEX iRemote = -1;
  for (INDEX i = 0; i < pdts->dts_cdiVirtualFunctions.Count(); i++) {
    // The table lists functions with their class name in front, so the bare "Remote" would not be
    // found.
    if (std::string(pdts->dts_cdiVirtualFunctions[i]->GetNameText()) == "CDerived::Remote") iRemote = i;
  }
  ASSERT_GE(iRemote, 0);
  // The index ties the entry instruction to the function's place in the virtual function table.
  // The first operand is 0 because Remote has no locals. Twice, which is not remotely callable,
  // enters with the plain instruction and -1.
  EXPECT_EQ(sccTestSplitLines(Disassemble("CDerived::Remote"))[1],
            "    OP_CALL_ENTER_RPC #0, #" + std::to_string(iRemote));
  EXPECT_EQ(InstructionsOf(Disassemble("CDerived::Twice"), "OP_CALL_ENTER")[0].substr(0, 15),
            "OP_CALL_ENTER #");
  const std::string strTwice = InstructionsOf(Disassemble("CDerived::Twice"), "OP_CALL_ENTER")[0];
  EXPECT_EQ(strTwice.substr(strTwice.size() - 5), ", #-1");
}

TEST_F(CBodiesTest, StateLabelsAllEnterWithTheStateFrameSize) {
  ASSERT_TRUE(
      Compile("ver(1) class CGuard {\n"
              "  var SLONG m_i;\n"
              "  state Patrol {\n"
              "    {\n"
              "      First:\n"
              "      m_i = m_i + 1;\n"
              "      Second:\n"
              "      m_i = m_i * 2;\n"
              "    }\n"
              "  }\n"
              "};\n"))
      << FirstError();
  CDataType_ScriptState* pdtState = FindState(m_pmod.get(), "Patrol");
  ASSERT_NE(pdtState, nullptr);
  // The two written labels make three, because the start of the state itself counts as label 0.
  ASSERT_EQ(pdtState->GetLabelsCount(), 3);
  const SLONG slState = Address("CGuard::Patrol");
  // The range has to run a little past the offset of the last label, or the entry instruction at
  // that label would be missing from the listing.
  const std::string str = vmDisassemble(*m_pmod, slState, pdtState->GetLabel(2).dtsl_slOffset + 8).c_str();
  const std::vector<std::string> astrEnter = InstructionsOf(str, "OP_STATE_ENTER");
  ASSERT_EQ(astrEnter.size(), 3u) << str;
  const SLONG slFrame = pdtState->GetLabel(0).dtsl_slStackDepth;
  EXPECT_GT(slFrame, 0);
  for (INDEX i = 0; i < 3; i++) {
    // Each label is a place where the state can be entered, so each opens with its own entry
    // instruction. All of them must reserve the same frame, as the code after a label is the same
    // whether it was jumped to or reached from above.
    EXPECT_EQ(astrEnter[size_t(i)], "OP_STATE_ENTER #" + std::to_string(slFrame));
    EXPECT_EQ(pdtState->GetLabel(i).dtsl_slStackDepth, slFrame);
    if (i > 0) {
      EXPECT_LT(pdtState->GetLabel(i - 1).dtsl_slOffset, pdtState->GetLabel(i).dtsl_slOffset);
    }
  }
  EXPECT_EQ(pdtState->GetLabel(0).dtsl_slOffset, slState);
  EXPECT_STREQ(pdtState->GetLabel(1).dtsl_strName, "First");
  EXPECT_STREQ(pdtState->GetLabel(2).dtsl_strName, "Second");
}

TEST_F(CBodiesTest, LatentRunPartEndsWithLatentReturnOtherPartsWithReturn) {
  ASSERT_TRUE(
      Compile("ver(1) class CWalker {\n"
              "  var SLONG m_i;\n"
              "  latent Walk(FLOAT f) {\n"
              "    Begin { m_i = 1; }\n"
              "    Run { if (m_i > 0) { return; } m_i = 2; }\n"
              "  }\n"
              "};\n"))
      << FirstError();
  const std::vector<std::string> astrBegin = Opcodes(Disassemble("CWalker::Walk::Begin"));
  ASSERT_FALSE(astrBegin.empty());
  EXPECT_EQ(astrBegin.front(), "OP_CALL_ENTER");
  EXPECT_EQ(astrBegin.back(), "OP_RET");
  const std::string strRun = Disassemble("CWalker::Walk::Run");
  const std::vector<std::string> astrRun = InstructionsOf(strRun, "OP_RET_LATENT");
  // One comes from the return inside the if and one from the end of the part. An explicit return
  // must use the latent form too, which is why the last check finds no plain OP_RET in Run.
  ASSERT_EQ(astrRun.size(), 2u) << strRun;
  EXPECT_EQ(astrRun[0], "OP_RET_LATENT *" + Frame(VM_FRAME_THIS) + ", #0");
  EXPECT_EQ(Opcodes(strRun).back(), "OP_RET_LATENT");
  EXPECT_TRUE(InstructionsOf(strRun, "OP_RET").empty());
}

// The two functions call each other, so no order of definition could avoid a forward call.
// IsEven(3) goes through IsOdd(2) and IsEven(1) to IsOdd(0), which returns FALSE and prints as 0.
TEST_F(CBodiesTest, GlobalFunctionsCallFunctionsDefinedAfterThem) {
  ASSERT_TRUE(
      Compile("function void Main() { conInfo(IsEven(10), IsOdd(7), IsEven(3)); }\n"
              "function BOOL IsEven(SLONG n) { if (n == 0) { return TRUE; } return IsOdd(n - 1); }\n"
              "function BOOL IsOdd(SLONG n) { if (n == 0) { return FALSE; } return IsEven(n - 1); }\n"))
      << FirstError();
  EXPECT_EQ(Run("Main"), " 1  1  0 \n");
}

// Total calls Add and reads m_ct without naming an object, and both must act on the same c. The
// constructor's 10 plus 5 gives 15; an Add working on another object would leave 10.
TEST_F(CBodiesTest, MethodsSeeMembersFunctionsAndThisOfTheirClass) {
  ASSERT_TRUE(
      Compile("ver(1) class CCounter {\n"
              "  var SLONG m_ct;\n"
              "  constructor { m_ct = 10; }\n"
              "  function void Add(SLONG i) { m_ct = m_ct + i; }\n"
              "  function SLONG Total() { Add(5); return m_ct; }\n"
              "};\n"
              "function void Main() { var CCounter c; conInfo(c.Total()); }\n"))
      << FirstError();
  EXPECT_EQ(Run("Main"), " 15 \n");
}

}  // namespace bodiestest
