// Calls of script functions from macro expressions, as level designers write them against entity
// classes compiled from script text: arguments and what the called function sees of them,
// calls without object, unknown names, groups, objects that are gone, and failures.
#include <string>
#include <vector>

#include "MacroExpressionTestSupport.h"
#include "world/machine/GenericCall.h"
#include "startup/NativeCall.h"
#include "world/ScriptWorldTestSupport.h"

using namespace DrovaneEngine;

namespace {

const char* const _strLeverScript =
    "ver(1) class CScrLever : CEntity {\n"
    "  var _(1) SLONG l_slPulls;\n"
    "  macro function SLONG Pull(SLONG a, SLONG b, SLONG c) {\n"
    "    l_slPulls = l_slPulls + 1; tstRecordMacroArgs(); return a * 100 + b * 10 + c; }\n"
    "  macro function FLOAT Half(FLOAT f) { return f / 2; }\n"
    "  macro function SLONG Jam() { return tstRefuseMacroCall() + 1; }\n"
    "};\n"
    "ver(1) class CScrLeverProperties : CEntityProperties { var _(1) SLONG lp_sl; };\n"
    "entityclass(11, CScrLever, CScrLeverProperties);\n";

// What the called function saw of the macro's arguments.
struct CSeenArgs {
  INDEX sa_ctArgs = -2;
  std::vector<bool> sa_abDefault;  // macIsArgDefault(-1 .. 3)
};
CSeenArgs _saSeen;
INDEX _ctGlobalPulls = 0;

void tstRecordMacroArgs() {
  _saSeen.sa_ctArgs = macArgC();
  _saSeen.sa_abDefault.clear();
  for (INDEX i = -1; i <= 3; i++) _saSeen.sa_abDefault.push_back(macIsArgDefault(i) != FALSE);
}
SLONG tstRefuseMacroCall() { ThrowF_t("Jammed."); }
SLONG tstGlobalAnswer() { return 42; }
// A global function with the name of the entity's: a call on an object that is gone must not
// reach it.
SLONG Pull() { return ++_ctGlobalPulls; }

class MacroExpressionCallTest : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    wldtest::DeclareForWorldTests();
    mactest::DeclareExpressionTypes();
    wldtest::CScriptWorldTest::SetUp();
    if (mdFindDataByName("tstRecordMacroArgs") == nullptr) {
      mdDeclareFunction("tstRecordMacroArgs", "void", {}, 0, 0, "",
                        vmNativeStubAddress<&tstRecordMacroArgs>());
      mdDeclareFunction("tstRefuseMacroCall", "SLONG", {}, 0, 0, "",
                        vmNativeStubAddress<&tstRefuseMacroCall>());
      mdDeclareFunction("tstGlobalAnswer", "SLONG", {}, 0, 0, "", vmNativeStubAddress<&tstGlobalAnswer>());
      mdDeclareFunction("Pull", "SLONG", {}, 0, 0, "", vmNativeStubAddress<&Pull>());
    }
    _saSeen = CSeenArgs();
    _ctGlobalPulls = 0;
    CScriptModule* psm = Compile(_strLeverScript, "Temp/MacroExpressionCallTest.scm");
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity != nullptr && strcmp(pec->ec_pdtEntity->GetNameText(), "CScrLever") == 0) {
        m_pecLever = pec;
      }
    }
    ASSERT_NE(m_pecLever, nullptr);
    m_pmp = new CMacroProgram;
    mpaSetCurrentProgram(m_pmp);
    m_prt.reset(new mactest::CRunningThread);
    m_penLever = NewLever();
    SetVar("lever", Handle(m_penLever));
  }
  void TearDown() override {
    m_prt.reset();
    mpaSetCurrentProgram(nullptr);
    m_pmp = nullptr;
    mac_pdtThisClass = nullptr;
    wldtest::CScriptWorldTest::TearDown();
  }
  CEntity* NewLever() {
    CEntityProperties* pep = m_pecLever->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    EXPECT_NE(pep->ep_penEntity, nullptr);
    return pep->ep_penEntity;
  }
  static CVariant Handle(CEntity* pen) { return vntHandleToVariant(CMetaHandle(pen, pen->mdGetDataType())); }
  void SetVar(const char* strName, const CVariant& vnt) {
    m_prt->rt_mt.SetVarValue(strConvertStringToID(strName), vnt);
  }
  SLONG Pulls(CEntity* pen) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName("l_slPulls");
    EXPECT_NE(pdtsm, nullptr);
    return *reinterpret_cast<SLONG*>(reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset());
  }
  // The call's value and the console lines it printed.
  std::string Call(const char* strText, std::vector<std::string>* pastrLines = nullptr) {
    mactest::CParsed p = mactest::ParseExpression(strText);
    EXPECT_EQ(p.p_strError, "") << strText;
    CObjectExpression* poe = dynamic_cast<CObjectExpression*>(p.p_pme.get());
    if (poe == nullptr) return "<no value>";
    CVariant vnt;
    std::vector<std::string> astr = wldtest::CaptureLines([&] { poe->Evaluate(vnt); });
    if (pastrLines != nullptr) *pastrLines = astr;
    if (vnt.IsVoid()) return "void";
    if (vntIsIndex(vnt)) return "INDEX " + std::to_string(vntVariantToINDEX(vnt));
    if (vntIsFloat(vnt)) return std::string("FLOAT ") + strPrintF("%1", vntVariantToFLOAT(vnt)).c_str();
    return "other";
  }

  CEntityClass* m_pecLever = nullptr;
  CEntity* m_penLever = nullptr;
  Ptr<CMacroProgram> m_pmp;
  std::unique_ptr<mactest::CRunningThread> m_prt;
};

TEST_F(MacroExpressionCallTest, AMacroFunctionIsCalledWithTheArgumentsItWasGiven) {
  SetVar("n", vntINDEXToVariant(4));
  EXPECT_EQ(Call("lever.Pull(1, 2, n)"), "INDEX 124");
  EXPECT_EQ(_saSeen.sa_ctArgs, 3);
  EXPECT_EQ(_saSeen.sa_abDefault, (std::vector<bool>{true, false, false, false, true}));
  EXPECT_EQ(Pulls(m_penLever), 1);
  // Fewer arguments than the function declares: the rest are defaults.
  EXPECT_EQ(Call("lever.Pull(1, 2)"), "INDEX 120");
  EXPECT_EQ(_saSeen.sa_ctArgs, 2);
  EXPECT_EQ(_saSeen.sa_abDefault, (std::vector<bool>{true, false, false, true, true}));
  EXPECT_EQ(Call("lever.Half(5.0) + 1"), "FLOAT 3.5");
  EXPECT_EQ(Pulls(m_penLever), 2);
  // The arguments are gone after the call.
  EXPECT_EQ(macArgC(), 0);
}

TEST_F(MacroExpressionCallTest, ACallWithoutObjectReachesAGlobalFunction) {
  EXPECT_EQ(Call("tstGlobalAnswer()"), "INDEX 42");
  EXPECT_EQ(Call("tstGlobalAnswer() * 2"), "INDEX 84");
  // An object that evaluates to void leaves the call without object too.
  EXPECT_EQ(Call("nothing.tstGlobalAnswer()"), "INDEX 42");
}

TEST_F(MacroExpressionCallTest, UnknownNamesArraysAndFailuresGiveAWarningAndVoid) {
  CStaticStackArray<CMetaHandle> amh;
  amh.Push() = CMetaHandle(m_penLever, m_penLever->mdGetDataType());
  SetVar("group", vntMetaHandleArrayToVariant(amh));
  SetVar("count", vntINDEXToVariant(3));
  struct {
    const char* strText;
    const char* strLine;
  } const acases[] = {
      {"lever.Nope()", "Function \"Nope\" is unknown for an object of type \"CScrLever\"."},
      {"Nope()", "Unknown global function \"Nope\"."},
      {"group.Pull(1, 2, 3)",
       "Object expression evaluation called on non object value or or non single object value."},
      {"count.Pull(1, 2, 3)",
       "Object expression evaluation called on non object value or or non single object value."},
      {"lever.Jam()", "Function \"Jam\" failed to run."},
      {"lever.Pull(1, 2, 3, 4)", "takes 3 arguments, not 4"},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strText);
    std::vector<std::string> astrLines;
    EXPECT_EQ(Call(c.strText, &astrLines), "void");
    // The warning is the last line (a failing script prints its own report before it).
    ASSERT_GE(astrLines.size(), 1u);
    EXPECT_NE(astrLines.back().find(c.strLine), std::string::npos) << astrLines.back();
  }
  EXPECT_EQ(Pulls(m_penLever), 0);
}

TEST_F(MacroExpressionCallTest, ACallOnAnObjectThatIsGoneCallsNothing) {
  CEntity* pen = NewLever();
  SetVar("gone", Handle(pen));
  CEntityProperties* pep = pen->GetEntityProperties();
  pen->Delete();
  if (pep != nullptr) pep->ep_penEntity = nullptr;
  std::vector<std::string> astrLines;
  EXPECT_EQ(Call("gone.Pull(1, 2, 3)", &astrLines), "void");
  // Not the global function of the same name either.
  EXPECT_EQ(_ctGlobalPulls, 0);
  EXPECT_EQ(Call("Pull()"), "INDEX 1");
}

TEST_F(MacroExpressionCallTest, TheCallersArgumentsStayWhenANestedCallFails) {
  // An enclosing action's arguments are on the stack while the expression calls.
  CVariant avnt[2] = {vntINDEXToVariant(7), CVariant()};
  CDynamicContainer<CVariant> cvnt;
  for (CVariant& vnt : avnt) cvnt.Add(&vnt);
  {
    const CMacroCallArgsScope cas(&cvnt);
    EXPECT_EQ(Call("lever.Jam()"), "void");
    EXPECT_EQ(Call("lever.Pull(1)"), "INDEX 100");
    EXPECT_EQ(_saSeen.sa_ctArgs, 1);
    EXPECT_EQ(macArgC(), 2);
    EXPECT_FALSE(macIsArgDefault(0));
    EXPECT_TRUE(macIsArgDefault(1));  // a void value counts as left out
  }
  // Outside every call: the neutral answers (each after a guard breach).
  EXPECT_EQ(macArgC(), 0);
  EXPECT_TRUE(macIsArgDefault(-1));
  EXPECT_FALSE(macIsArgDefault(0));
  macClearCurrentCallArgs();
  EXPECT_EQ(macArgC(), 0);
}

TEST_F(MacroExpressionCallTest, ACallKnowsTheTypeOfWhatItReturns) {
  mac_pdtThisClass = m_pecLever->ec_pdtEntity;
  mactest::CParsed p = mactest::ParseExpression("This.Pull(1, 2, 3)");
  ASSERT_EQ(p.p_strError, "");
  CObjectExpression* poe = dynamic_cast<CObjectExpression*>(p.p_pme.get());
  ASSERT_NE(poe, nullptr);
  EXPECT_EQ(mdFollowTypedefs(poe->GetObjectDataType()), mdFollowTypedefs(mdFindByName("SLONG")));
  mactest::CParsed pUnknown = mactest::ParseExpression("This.Nope()");
  EXPECT_EQ(dynamic_cast<CObjectExpression*>(pUnknown.p_pme.get())->GetObjectDataType(), nullptr);
  // The function's marker offers the functions of the object's class.
  const CDynamicContainer<CMacroSourceMarker>& c = m_pmp->mp_msProgramSource.msrc_cmsmMarkers;
  CFunctionSourceMarker* pfsm = nullptr;
  for (INDEX i = 0; i < c.Count(); i++) {
    if (auto p2 = dynamic_cast<CFunctionSourceMarker*>(c.Pointer(i))) pfsm = p2;
  }
  ASSERT_NE(pfsm, nullptr);
  EXPECT_EQ(pfsm->fsm_pdtObjectType, m_pecLever->ec_pdtEntity);
}

}  // namespace
