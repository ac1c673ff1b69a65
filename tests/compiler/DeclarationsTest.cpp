// Tests of declarations: sample sources compiled into a module and the dump of the types,
// tables, states, latents, enumerations and entity classes they leave there.
#include "tests/compiler/DeclsTestSupport.h"

namespace DrovaneEngine {
namespace {

// One source and the complete dump its module must leave.
struct CDumpCase {
  const char* dc_strSource;
  // The dump is compared as a whole, so the order of entries, the offsets and the flags all count.
  // A change to the dump format or to the layout of classes shows up in every case it touches.
  const char* dc_strDump;
};

class DeclarationsTest : public CDeclsTest {
 protected:
  // Compiles each source into its own module and expects no exception, no error line and the exact
  // dump. The source is added to each failure because all cases share these lines.
  void CheckDumps(const std::vector<CDumpCase>& adc) {
    for (const CDumpCase& dc : adc) {
      CModuleOutcome mo = CompileSource(dc.dc_strSource);
      EXPECT_FALSE(mo.mo_bThrown) << dc.dc_strSource << "\n" << mo.mo_strThrown;
      // The message after the check is only evaluated when the check fails, that is when the list
      // has entries, so reading element 0 is never out of range.
      EXPECT_TRUE(sccDeclsErrorLines(mo).empty()) << dc.dc_strSource << "\n" << sccDeclsErrorLines(mo)[0];
      EXPECT_EQ(mo.mo_strDump, dc.dc_strDump) << dc.dc_strSource;
    }
  }
};

// Attributes written after a member's semicolon belong to that member: label, range hint, flags
// and context all land on m_fSpeed, and OldSB on m_sb. The group starts below m_iA, which
// therefore has none. The hidden members end at byte 12 and the first script member starts at 16.
// The following ones take 20 and 24, and the end at 25 is rounded up to a size of 32.
TEST_F(DeclarationsTest, RootClassWithHiddenMembersGroupsHintsAndComponents) {
  // A hint without a value, such as "plain", is kept with an empty text. In the second source each
  // struct ends at byte 20 and is rounded to 24, and the instances of both follow after the two
  // types and their pointers, in source order.
  CheckDumps({
      {"ver(3) class CBase { _(\"Base thing\" color = \"red\" plain) alias(OldBase)\n"
       "  var SLONG m_iA;\n"
       "  group(\"Move\");\n"
       "  var _(5) owned FLOAT m_fSpeed; _(\"Speed\" range = \"0..10\") flags(SMF_EDIT|SMF_BROWSE) "
       "context(CTX_VELOCITY)\n"
       "  var temp net SBYTE m_sb; alias(OldSB)\n"
       "  components { CDeclsTestModel mdl = \"m.mdl\"; CDeclsTestSound snd = \"s.wav\"; }\n"
       "};\n",
       // The implicit constructor and destructor come first: the class joins the module last.
       "function CBase::Constructor -> void () flags=0x202\n"
       "function CBase::Destructor -> void () flags=0x202\n"
       "class CBase size=32 base=- flags=0x202 glue=0x30000b ver=3 editor=\"Base thing\" alias=OldBase\n"
       "  member ena_ulDataType: void* @0 flags=0x1000 id=16777216\n"
       "  member ena_iCurrentState: SLONG @8 flags=0x4000 id=16777217\n"
       "  member m_iA: SLONG @16 flags=0\n"
       "  member m_fSpeed: FLOAT @20 flags=0x2108 id=5 group=\"Move\" label=\"Speed\" context=6 hint "
       "range=\"0..10\"\n"
       "  member m_sb: SBYTE @24 flags=0x5000 id=OldSB group=\"Move\"\n"
       "  hint color=\"red\"\n"
       "  hint plain=\"\"\n"
       "  component mdl: CDeclsTestModel \"m.mdl\"\n"
       "  component snd: CDeclsTestSound \"s.wav\"\n"
       "  functions: CBase::Constructor, CBase::Destructor\n"
       "  states: \n"
       "  latents: \n"
       // Made by the code-generation pass for 'this'.
       "pointer CBase* -> CBase\n"
       "instance CBase::Constructor\n"
       "instance CBase::Destructor\n"},
      // A struct keeps its own constructor; the group ends with the class.
      {"ver(1) struct SPair { group(\"G\"); var SLONG a; constructor { } };\nver(1) struct SNext { var SLONG "
       "b; };\n",
       "function SPair::Constructor -> void () flags=0x202\n"
       "function SPair::Destructor -> void () flags=0x202\n"
       "class SPair size=24 base=- flags=0x202 glue=0x30000b ver=1\n"
       "  member ena_ulDataType: void* @0 flags=0x1000 id=16777216\n"
       "  member ena_iCurrentState: SLONG @8 flags=0x4000 id=16777217\n"
       "  member a: SLONG @16 flags=0 group=\"G\"\n"
       "  functions: SPair::Constructor, SPair::Destructor\n"
       "  states: \n"
       "  latents: \n"
       "function SNext::Constructor -> void () flags=0x202\n"
       "function SNext::Destructor -> void () flags=0x202\n"
       "class SNext size=24 base=- flags=0x202 glue=0x30000b ver=1\n"
       "  member ena_ulDataType: void* @0 flags=0x1000 id=16777216\n"
       "  member ena_iCurrentState: SLONG @8 flags=0x4000 id=16777217\n"
       "  member b: SLONG @16 flags=0\n"
       "  functions: SNext::Constructor, SNext::Destructor\n"
       "  states: \n"
       "  latents: \n"
       "pointer SPair* -> SPair\n"
       "pointer SNext* -> SNext\n"
       "instance SPair::Constructor\n"
       "instance SPair::Destructor\n"
       "instance SNext::Constructor\n"
       "instance SNext::Destructor\n"},
  });
}

// CBase ends at byte 20 and is padded to 24, so CGuard's first member starts at 24. The hoisted
// iStep follows at 28 and pNext at 32, which gives a size of 40. Hoisted names carry class and
// state, which keeps variables of different states apart. CBase* is listed once, before CGuard,
// because the state variable has already made it when the code-generation pass runs.
TEST_F(DeclarationsTest, EntityClassWithStatesLatentsAndLabels) {
  // CBase has three function slots, Hit, Constructor and Destructor. CGuard puts its own versions
  // in slots 0 to 2 and Count in slot 3, although Count is declared before the implicit pair. A
  // state's function table has the same four slots: Patrol fills only slot 0, and Idle shows none
  // of its own, since what it gets from Patrol is not copied into its table.
  CheckDumps({
      {"ver(1) class CBase { var SLONG m_iA; function void Hit(SLONG iDamage, FLOAT fForce) {}\n"
       "  components { CDeclsTestModel mdl = \"m.mdl\"; } };\n"
       "ver(2) class CGuard : CBase {\n"
       "  var FLOAT m_fAlert;\n"
       "  function void Hit(SLONG iHurt, FLOAT fPush) {}\n"
       "  function SLONG Count() { return 3; }\n"
       "  latent Walk(FLOAT fDistance) { Begin { } Run { } }\n"
       "  state Patrol { function void Hit(SLONG i, FLOAT f) {}\n"
       "    { var SLONG iStep; { var CBase* pNext; } Wait: sleep(0.5); Again: yield; } }\n"
       "  state Idle : Patrol { { } }\n"
       "  components { CDeclsTestModel mdl = \"guard.mdl\"; CDeclsTestSound snd = \"g.wav\"; }\n"
       "};\n"
       "entityclass(100, CGuard, CGuardProperties);\n",
       "function CBase::Hit -> void (fForce: FLOAT, iDamage: SLONG) flags=0x202\n"
       "function CBase::Constructor -> void () flags=0x202\n"
       "function CBase::Destructor -> void () flags=0x202\n"
       // A class holding pointers is a whole number of 8 bytes, so that its objects in an
       // array keep their pointers aligned.
       "class CBase size=24 base=- flags=0x202 glue=0x30000b ver=1\n"
       "  member ena_ulDataType: void* @0 flags=0x1000 id=16777216\n"
       "  member ena_iCurrentState: SLONG @8 flags=0x4000 id=16777217\n"
       "  member m_iA: SLONG @16 flags=0\n"
       "  component mdl: CDeclsTestModel \"m.mdl\"\n"
       "  functions: CBase::Hit, CBase::Constructor, CBase::Destructor\n"
       "  states: \n"
       "  latents: \n"
       // The state variable's type, made while CGuard's members are declared.
       "pointer CBase* -> CBase\n"
       "function CGuard::Hit -> void (fPush: FLOAT, iHurt: SLONG) flags=0x202\n"
       "function CGuard::Count -> SLONG () flags=0x202\n"
       "latent CGuard::Walk (fDistance: FLOAT) parts=CGuard::Walk::Begin,CGuard::Walk::Run,-\n"
       "function Walk::Begin -> void () flags=0x202\n"
       "function Walk::Run -> void () flags=0x202\n"
       "function Patrol::Hit -> void (f: FLOAT, i: SLONG) flags=0x202\n"
       // The start label, the labels of the code block, and the resumption points of 'sleep'
       // and 'yield'.
       "state Patrol owner=CGuard base=- labels=#LabelStateStart, Wait, #Label3, Again, #Label4\n"
       "  functions: CGuard::Patrol::Hit, -, -, -\n"
       "state Idle owner=CGuard base=Patrol labels=#LabelStateStart\n"
       "  functions: -, -, -, -\n"
       "function CGuard::Constructor -> void () flags=0x202\n"
       "function CGuard::Destructor -> void () flags=0x202\n"
       // No hidden members below a base; state variables are hoisted, a pointer one temporary,
       // at an offset that is a multiple of 8.
       "class CGuard size=40 base=CBase flags=0x202 glue=0x30000b ver=2\n"
       "  member m_fAlert: FLOAT @24 flags=0\n"
       "  member CGuard__Patrol__iStep: SLONG @28 flags=0\n"
       "  member CGuard__Patrol__pNext: CBase* @32 flags=0x1000\n"
       "  component mdl: CDeclsTestModel \"guard.mdl\"\n"
       "  component snd: CDeclsTestSound \"g.wav\"\n"
       // Overrides take the inherited slots, new functions follow.
       "  functions: CGuard::Hit, CGuard::Constructor, CGuard::Destructor, CGuard::Count\n"
       "  states: CGuard::Patrol, CGuard::Idle\n"
       "  latents: CGuard::Walk\n"
       "pointer CGuard* -> CGuard\n"
       "instance CBase::Hit\n"
       "instance CBase::Constructor\n"
       "instance CBase::Destructor\n"
       "instance CGuard::Hit\n"
       "instance CGuard::Count\n"
       "instance CGuard::Walk\n"
       "instance CGuard::Walk::Begin\n"
       "instance CGuard::Walk::Run\n"
       "instance CGuard::Patrol::Hit\n"
       "instance CGuard::Patrol\n"
       "instance CGuard::Idle\n"
       "instance CGuard::Constructor\n"
       "instance CGuard::Destructor\n"
       "entityclass 100 CGuard CGuardProperties\n"},
  });
}

// An entry without a value takes the previous value plus one, starting from 0: A is 0, B is set to
// 5 and C becomes 6. Values are dumped in decimal, so 0x10 reads 16.
TEST_F(DeclarationsTest, EnumerationsAndFunctions) {
  // Compared with the plain 0x202, "reliable server" adds 0x1c00 to a function's flags and
  // "native" adds 0x2000. CLink has no members of its own, so its size is that of the hidden ones,
  // 12 bytes rounded up to 16.
  CheckDumps({
      {"enum ELetters { A, B = 5, C };\n"
       "enum EFlags _(BFLAGS) { F1 = 1, _(\"First\") F2 = 0x10 };\n"
       "function SLONG Add(SLONG a, FLOAT b) { return a; }\n"
       "function void Tell(FLOAT fAngle context(CTX_ANGLE)) {}\n",
       "enum ELetters flags=0: A=0, B=5, C=6\n"
       "enum EFlags flags=1: F1=1 \"First\", F2=16\n"
       // Arguments are stored last first.
       "function Add -> SLONG (b: FLOAT, a: SLONG) flags=0x202\n"
       "function Tell -> void (fAngle: FLOAT context=1) flags=0x202\n"
       "instance Add\n"
       "instance Tell\n"},
      // Modifiers set the function flags.
      {"ver(1) class CLink { reliable server function void Send(SLONG i) {} native function void Fast() {} "
       "};\n",
       "function CLink::Send -> void (i: SLONG) flags=0x1e02\n"
       "function CLink::Fast -> void () flags=0x2202\n"
       "function CLink::Constructor -> void () flags=0x202\n"
       "function CLink::Destructor -> void () flags=0x202\n"
       "class CLink size=16 base=- flags=0x202 glue=0x30000b ver=1\n"
       "  member ena_ulDataType: void* @0 flags=0x1000 id=16777216\n"
       "  member ena_iCurrentState: SLONG @8 flags=0x4000 id=16777217\n"
       "  functions: CLink::Send, CLink::Fast, CLink::Constructor, CLink::Destructor\n"
       "  states: \n"
       "  latents: \n"
       "pointer CLink* -> CLink\n"
       "instance CLink::Send\n"
       "instance CLink::Fast\n"
       "instance CLink::Constructor\n"
       "instance CLink::Destructor\n"},
  });
}

// Two things are tested: the function body can return C by its bare name, and the finished type
// gives the same value when asked for the name.
TEST_F(DeclarationsTest, EnumerationEntriesReadAsConstants) {
  // The entries are bound to SLONG constants of their values while the module compiles.
  CModuleOutcome mo = CompileSource("enum ELetters { A, B = 5, C };\nfunction SLONG Get() { return C; }\n");
  EXPECT_TRUE(mo.mo_bOK) << (mo.mo_astrLines.empty() ? "" : mo.mo_astrLines[0]);
  // The type belongs to the module held by mo, so mo has to stay in scope while the pointer is
  // used.
  CDataType* pdt = mdFindByName("ELetters");
  ASSERT_NE(pdt, nullptr);
  // The static_cast below checks nothing itself, so a type of another kind has to stop the test
  // here.
  ASSERT_EQ(pdt->GetKind(), DTT_VALUEFIELD);
  // No entry has the value -1, so a lookup that leaves the variable untouched cannot pass for a
  // hit.
  SLONG slValue = -1;
  EXPECT_TRUE(static_cast<CDataType_ValueField*>(pdt)->FindValueByName("C", slValue));
  EXPECT_EQ(slValue, 6);
}

// Compares the function records of a root class and of a class derived from it, by address and by
// mask, to show which parts are shared and which are made for each class.
TEST_F(DeclarationsTest, ClassesGetScriptObjectGlue) {
  CModuleOutcome mo =
      CompileSource("ver(1) class CRoot { var SLONG a; };\nver(1) class CLeaf : CRoot { var SLONG b; };\n");
  EXPECT_TRUE(mo.mo_bOK) << (mo.mo_astrLines.empty() ? "" : mo.mo_astrLines[0]);
  // A null pointer stays null through static_cast, so the checks for null can follow the casts.
  CDataType_Struct* pdtsRoot = static_cast<CDataType_Struct*>(mdFindByName("CRoot"));
  CDataType_Struct* pdtsLeaf = static_cast<CDataType_Struct*>(mdFindByName("CLeaf"));
  ASSERT_NE(pdtsRoot, nullptr);
  ASSERT_NE(pdtsLeaf, nullptr);
  // A root class uses the root record: new, delete, meta pointer, construct and destruct.
  EXPECT_EQ(pdtsRoot->GetFunctions(), &scc_dtfRootClassFunctions);
  EXPECT_EQ(scc_dtfRootClassFunctions.dtf_ulMask, MD_CONCRETE_MASK);
  // A derived class has its own record, with the meta pointer of its root.
  CDataTypeFunctions* pdtfLeaf = pdtsLeaf->GetFunctions();
  ASSERT_NE(pdtfLeaf, nullptr);
  // The addresses must differ: the leaf has a record of its own and does not point at the shared
  // root record.
  EXPECT_NE(pdtfLeaf, &scc_dtfRootClassFunctions);
  EXPECT_EQ(pdtfLeaf->dtf_ulMask, MD_CONCRETE_MASK);
  EXPECT_EQ(pdtfLeaf->dtf_pfnMetaPointer, scc_dtfRootClassFunctions.dtf_pfnMetaPointer);
  // The record is separate but the function is not: objects of the leaf are created by the same
  // function as those of the root.
  EXPECT_EQ(pdtfLeaf->dtf_pfnNew, scc_dtfRootClassFunctions.dtf_pfnNew);
  // The shared derived record lacks the meta pointer bit, while the leaf's own record has the full
  // mask. Together the two checks show that the meta pointer was added when the leaf's record was
  // made.
  EXPECT_EQ(scc_dtfDerivedClassFunctions.dtf_ulMask, MD_CONCRETE_MASK & ~MD_METAPOINTER);
  EXPECT_EQ(pdtsLeaf->GetGlueMask(), MD_CONCRETE_MASK);
}

TEST_F(DeclarationsTest, BodiesAreQueuedAndGenerated) {
  // Every function, the implicit constructor and destructor, each latent part and each state's
  // code get code; "Main" becomes the entry.
  CModuleOutcome mo = CompileSource(
      "ver(1) class CDoor { latent Open() { Begin { } } state Shut { { } } };\n"
      "function void Main() {}\n");
  ASSERT_TRUE(mo.mo_bOK) << (mo.mo_astrLines.empty() ? "" : mo.mo_astrLines[0]);
  const CScriptModule& mod = *mo.mo_pmod;
  // The six are Open, its part Begin, the state Shut, the implicit constructor and destructor, and
  // Main. The count is asserted because the loop below would pass on an empty list.
  ASSERT_EQ(mod.scm_apdiInstances.Count(), 6);
  for (INDEX i = 0; i < mod.scm_apdiInstances.Count(); i++) {
    const CDataInstance* pdi = mod.scm_apdiInstances[i];
    // Equality, not a bit test: an instance with any further flag fails too.
    EXPECT_EQ(pdi->di_ulFlags, DIF_SCRIPTCODE) << pdi->GetNameText();
    EXPECT_EQ(pdi->di_pmodOwner, &mod) << pdi->GetNameText();
    EXPECT_TRUE(pdi->IsRegistered()) << pdi->GetNameText();
    // The latent itself has no body of its own.
    if (CString(pdi->GetNameText()) == "CDoor::Open") continue;
    // The value is the address of the generated code, and for a body it must lie above 0. Latent
    // parts and states are held to this like functions.
    EXPECT_GT(pdi->di_slValue, 0) << pdi->GetNameText();
  }
  // A free function is found by its bare name, while members are listed with their class in front,
  // as in "CDoor::Open".
  const CDataInstance* pdiMain = mdFindDataByName("Main");
  ASSERT_NE(pdiMain, nullptr);
  // The entry is an address, not a name or an index, so it must equal the value stored in Main's
  // instance.
  EXPECT_EQ(mod.scm_slEntryAddress, pdiMain->di_slValue);
}

// The entry must come from the module's own functions, even while a Main of another module exists.
TEST_F(DeclarationsTest, AnotherModulesMainIsNoEntry) {
  // The outcome is kept in a variable so that the first module, and its Main, are still alive
  // during the second compile. Dropping it would leave nothing to confuse the two.
  CModuleOutcome moFirst = CompileSource("function void Main() {}\n");
  ASSERT_TRUE(moFirst.mo_bOK);
  // CompileSource writes "test.ssc" each time, so the second source goes through CompileFiles to
  // get a file name of its own.
  CModuleOutcome moSecond = CompileFiles({WriteSource("other.ssc", "enum EOther { X };\n")});
  EXPECT_TRUE(moSecond.mo_bOK);
  // An entry address of -1 marks a module without an entry, which is a valid result: the compile
  // still succeeds.
  EXPECT_EQ(moSecond.mo_pmod->scm_slEntryAddress, -1);
}

}  // namespace
}  // namespace DrovaneEngine
