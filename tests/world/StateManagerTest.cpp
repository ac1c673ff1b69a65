// Entity scripts over time: script entity classes compiled with the real compiler, stepped by
// the scripting domain under a fake clock and judged by the lines they print; the think queue,
// state changes, sleeps, yields, latents, thinkers, steppers and calls by name.
#include <algorithm>
#include <map>
#include <random>

#include "Core/Stream.h"
#include "ScriptWorldTestSupport.h"
#include "startup/VariantList.h"
#include "world/machine/GenericCall.h"
#include "startup/NativeCall.h"
#include "world/machine/ScriptModule.h"
#include "world/entities/ScriptingDomain.h"
#include "world/machine/VirtualMachine.h"

namespace wldtest {
namespace {

const char* const _strGuardScript =
    "ver(1) class CScrGuard : CEntity {\n"
    "  var _(1) SLONG g_slCount;\n"
    "  var _(2) SLONG g_slTarget;\n"
    "  function void Say(CString str) { conInfo(str); }\n"
    "  function void Start() { gotostate Idle; }\n"
    "  function void GoPatrol() { gotostate Patrol; }\n"
    "  function void GoAlert() { gotostate Alert; }\n"
    "  function SLONG Add(SLONG a, FLOAT f) { return a + f; }\n"
    "  function FLOAT Half(FLOAT f) { return f / 2; }\n"
    "  function CString Name(CString str, IDENT id) { return str + \"/\" + id; }\n"
    "  function SLONG Three(SLONG a, SLONG b, SLONG c) { return a * 100 + b * 10 + c; }\n"
    "  function BOOL IsReady() { return g_slCount > 0; }\n"
    "  function SLONG Fails() { return tstRefuse() + 1; }\n"
    "  function SLONG Mood() { return 1; }\n"
    "  function SLONG Nested(SLONG a) { var SLONG sl = a * 1000; return sl + tstByName() + 1; }\n"
    "  function void Tick() { g_slCount = g_slCount + 1; Say(\"tick\"); if (g_slCount == 2) { gotostate "
    "Patrol; } }\n"
    "  state Idle {\n"
    "    function void OnBegin() { Say(\"Idle.OnBegin\"); }\n"
    "    function void OnEnd() { Say(\"Idle.OnEnd\"); if (g_slTarget == 1) { g_slTarget = 0; gotostate "
    "Alert; } }\n"
    "    {\n"
    "      Say(\"Idle.start\");\n"
    "      sleep(1.0);\n"
    "      Say(\"Idle.woke\");\n"
    "      yield;\n"
    "      Say(\"Idle.yielded\");\n"
    "      gotostate Patrol;\n"
    "      Say(\"Idle.never\");\n"
    "    }\n"
    "  }\n"
    "  state Patrol {\n"
    "    function void OnBegin() { Say(\"Patrol.OnBegin\"); }\n"
    "    function void OnEnd() { Say(\"Patrol.OnEnd\"); }\n"
    "    function SLONG Mood() { return 2; }\n"
    "    { Say(\"Patrol.start\"); Walk(3); Say(\"Patrol.walked\"); sleep(0.5); Say(\"Patrol.done\"); }\n"
    "  }\n"
    "  state Alert {\n"
    "    function void OnBegin() { Say(\"Alert.OnBegin\"); if (g_slTarget == 2) { g_slTarget = 0; "
    "GoPatrol(); } }\n"
    "    function void OnEnd() { Say(\"Alert.OnEnd\"); }\n"
    "    { Say(\"Alert.start\"); }\n"
    "  }\n"
    "  state Rushing {\n"
    "    function void OnBegin() { Say(\"Rushing.OnBegin\"); }\n"
    "    function void OnEnd() { Say(\"Rushing.OnEnd\"); }\n"
    "    { Say(\"Rushing.start\"); Dash(); Say(\"Rushing.never\"); }\n"
    "  }\n"
    "  function void GoRushing() { gotostate Rushing; }\n"
    "  latent Dash() {\n"
    "    Begin { Say(\"Dash.Begin\"); gotostate Alert; }\n"
    "    Run { Say(\"Dash.Run\"); }\n"
    "    Abort { Say(\"Dash.Abort\"); }\n"
    "  }\n"
    "  state Lunging {\n"
    "    function void OnBegin() { Say(\"Lunging.OnBegin\"); }\n"
    "    function void OnEnd() { Say(\"Lunging.OnEnd\"); }\n"
    "    { var SLONG slStride = 7; Say(\"Lunging.start\"); Lunge(slStride, 2.5, \"far\"); Say(\"Lunging.never\"); }\n"
    "  }\n"
    "  function void GoLunging() { gotostate Lunging; }\n"
    // Every part sees the arguments, the Abort part too, which runs from inside the Run part.
    "  latent Lunge(SLONG sl, FLOAT f, CString str) {\n"
    "    Begin { conInfo(\"Lunge.Begin\", sl, f, str); }\n"
    "    Run { var SLONG slA = sl * 3; var SLONG slB = 99; conInfo(\"Lunge.Run\", slA, slB, str); gotostate Alert; }\n"
    "    Abort { var SLONG slC = 55; conInfo(\"Lunge.Abort\", sl, f, str, slC); }\n"
    "  }\n"
    "  latent Walk(SLONG slSteps) {\n"
    "    Begin { g_slCount = slSteps; Say(\"Walk.Begin\"); }\n"
    "    Run { g_slCount = g_slCount * 2; Say(\"Walk.Run\"); }\n"
    "    Abort { Say(\"Walk.Abort\"); }\n"
    "  }\n"
    "};\n"
    "ver(1) class CScrGuardProperties : CEntityProperties { var _(1) SLONG gp_sl; };\n"
    "entityclass(7, CScrGuard, CScrGuardProperties);\n"
    "ver(1) class CScrDoomed : CEntity {\n"
    "  function void Think() { conInfo(\"think.before\"); gotostate Other; tstDeleteVictim(); "
    "conInfo(\"think.after\"); }\n"
    "  function void Start() { gotostate Doomed; }\n"
    "  function void GoOther() { gotostate Other; }\n"
    "  state Doomed {\n"
    "    function void OnBegin() { conInfo(\"Doomed.OnBegin\"); }\n"
    "    function void OnEnd() { conInfo(\"Doomed.OnEnd\"); tstDeleteVictim(); }\n"
    "    { conInfo(\"state.before\"); tstDeleteVictim(); conInfo(\"state.after\"); }\n"
    "  }\n"
    "  state Other {\n"
    "    function void OnBegin() { conInfo(\"Other.OnBegin\"); }\n"
    "    function void OnEnd() { conInfo(\"Other.OnEnd\"); }\n"
    "    { conInfo(\"Other.start\"); }\n"
    "  }\n"
    "  state Marked {\n"
    "    function void OnBegin() {}\n"
    "    function void OnEnd() {}\n"
    "    { conInfo(\"a\"); sleep(0.1); conInfo(\"b\"); Mark: conInfo(\"c\"); yield; conInfo(\"d\"); }\n"
    "  }\n"
    "  function void GoMarked() { gotostate Marked; }\n"
    "};\n"
    "ver(1) class CScrDoomedProperties : CEntityProperties { var _(1) SLONG dp_sl; };\n"
    "entityclass(8, CScrDoomed, CScrDoomedProperties);\n";

// A native function that raises an error, as a failing engine call does inside a script.
SLONG tstRefuse() { ThrowF_t("Refused."); }

// A native function that calls a script function by name, nested inside a running script.
CEntity* _penCallee = nullptr;
SLONG tstByName() {
  CVariant avnt[3] = {vntINDEXToVariant(1), vntINDEXToVariant(2), vntINDEXToVariant(3)};
  CDynamicContainer<CVariant> cvnt;
  for (CVariant& vnt : avnt) cvnt.Add(&vnt);
  return vntVariantToINDEX(
      vmGenericFunctionCall_t(CMetaPointer(_penCallee->mdGetDataType(), _penCallee), "Three", &cvnt, TRUE));
}

// Deletes the entity the test chose, as game code called from a script would.
CEntity* _penVictim = nullptr;
void tstDeleteVictim() {
  CEntity* pen = _penVictim;
  _penVictim = nullptr;
  if (pen == nullptr) return;
  CEntityProperties* pep = pen->GetEntityProperties();
  pen->Delete();
  if (pep != nullptr) pep->ep_penEntity = nullptr;
}

class StateManagerTest : public CScriptWorldTest {
 protected:
  void SetUp() override {
    CScriptWorldTest::SetUp();
    if (mdFindDataByName("tstRefuse") == nullptr) {
      mdDeclareFunction("tstRefuse", "SLONG", {}, 0, 0, "", vmNativeStubAddress<&tstRefuse>());
      mdDeclareFunction("tstDeleteVictim", "void", {}, 0, 0, "", vmNativeStubAddress<&tstDeleteVictim>());
      mdDeclareFunction("tstByName", "SLONG", {}, 0, 0, "", vmNativeStubAddress<&tstByName>());
    }
    _penVictim = nullptr;
    vmGetVirtualMachine();
    _tmCurrentTime = Time{0};
    CScriptModule* psm = Compile(_strGuardScript);
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity != nullptr && strcmp(pec->ec_pdtEntity->GetNameText(), "CScrGuard") == 0)
        m_pecGuard = pec;
      if (pec->ec_pdtEntity != nullptr && strcmp(pec->ec_pdtEntity->GetNameText(), "CScrDoomed") == 0)
        m_pecDoomed = pec;
    }
    ASSERT_NE(m_pecGuard, nullptr);
  }
  CScriptModule* Compile(const char* strSource) {
    return CScriptWorldTest::Compile(strSource,
                                     strPrintF("Temp/StateManagerTest%1.scm", m_ctModules++).c_str());
  }
  CEntity* NewGuard(CEntityClass* pec = nullptr) {
    CEntityProperties* pep = (pec != nullptr ? pec : m_pecGuard)->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    EXPECT_NE(pep->ep_penEntity, nullptr);
    return pep->ep_penEntity;
  }
  // Deletes the entity the way a game does, leaving its properties without it.
  static void DeleteGuard(CEntity* pen) {
    CEntityProperties* pep = pen->GetEntityProperties();
    pen->Delete();
    if (pep != nullptr) pep->ep_penEntity = nullptr;
  }
  SLONG& Member(CEntity* pen, const char* strMember) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName(strMember);
    EXPECT_NE(pdtsm, nullptr) << strMember;
    return *reinterpret_cast<SLONG*>(reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset());
  }
  static CMetaPointer Object(CEntity* pen) { return CMetaPointer(pen->mdGetDataType(), pen); }
  CScriptingDomain& Domain() { return *m_pwo->wo_psdScripting; }
  CStateManager& Manager() { return *Domain().GetStateManager(); }

  // Runs f and gives the lines it printed, without the console's padding.
  template <class F>
  std::vector<std::string> Trace(F f) {
    conBeginCapture();
    f();
    conFlushLogs();
    std::vector<std::string> astr;
    for (const std::string& str : sccLines(conEndCapture())) astr.push_back(str);
    return astr;
  }
  static std::vector<std::string> sccLines(const CStringArray& astr) {
    std::vector<std::string> astrOut;
    for (INDEX i = 0; i < astr.Count(); i++) {
      std::string str = astr[i].c_str();
      while (!str.empty() && (str.front() == ' ')) str.erase(str.begin());
      while (!str.empty() && (str.back() == ' ' || str.back() == '\n')) str.pop_back();
      astrOut.push_back(str);
    }
    return astrOut;
  }
  // One simulation step at the given time.
  std::vector<std::string> StepAt(FLOAT fSeconds) {
    _tmCurrentTime = Time::FromSeconds(fSeconds);
    return Trace([&] { Domain().Step(); });
  }
  std::vector<std::string> Call(CEntity* pen, const char* strName) {
    return Trace([&] { vmGenericFunctionCall_t(Object(pen), strName, nullptr, TRUE); });
  }
  // The machine's registers, which every call and tick must leave as they were.
  static std::vector<SLONG> Registers() {
    return {vm_slStackPointer, vm_slBasePointer, cdc_slCurrentAddress, SLONG(vm_bHalt), SLONG(vm_bYield)};
  }

  CEntityClass* m_pecGuard = nullptr;
  CEntityClass* m_pecDoomed = nullptr;
  INDEX m_ctModules = 0;
};

// A world written to memory as its file holds it, and read back (null when refused).
std::string WriteWorld(CWorld* pwo, BOOL bText) {
  CStaticStackArray<CResourceEntry> aEntries;
  aEntries.Push().re_mpObject = CMetaPointer(pwo->mdGetDataType(), pwo);
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, aEntries, bText);
  const SLONG slSize = strm.GetPos_t();
  strm.SeekBeg_t(0);
  std::string str(size_t(slSize), '\0');
  strm.Read_t(str.data(), slSize);
  return str;
}
CWorld* ReadWorld(const std::string& str) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(str.data(), SLONG(str.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> aEntries;
  mdReadResourceEntries_t(strm, aEntries);
  if (aEntries.Count() != 1) return nullptr;
  CWorld* pwo = static_cast<CWorld*>(static_cast<CResource*>(aEntries[0].re_mpObject.mp_pObject));
  pwo->AddRef();
  return pwo;
}

using Lines = std::vector<std::string>;

TEST_F(StateManagerTest, StateCodeSleepsYieldsAndChangesStateStepByStep) {
  CEntity* pen = NewGuard();
  const std::vector<SLONG> aslRegisters = Registers();
  EXPECT_EQ(Call(pen, "Start"), (Lines{"Idle.OnBegin"}));
  EXPECT_EQ(StepAt(0.0f), (Lines{"Idle.start"}));
  EXPECT_EQ(StepAt(0.5f), (Lines{}));
  EXPECT_EQ(StepAt(1.0f), (Lines{"Idle.woke"}));
  // The yield resumes at the next tick, whatever its time.
  EXPECT_EQ(StepAt(1.0f), (Lines{}));
  EXPECT_EQ(StepAt(1.01f), (Lines{"Idle.yielded", "Idle.OnEnd", "Patrol.OnBegin", "Patrol.start",
                                  "Walk.Begin", "Walk.Run", "Patrol.walked"}));
  // The latent's arguments reached Begin; Run saw what Begin left; the normal end ran no Abort.
  EXPECT_EQ(Member(pen, "g_slCount"), 6);
  EXPECT_EQ(StepAt(1.5f), (Lines{}));
  EXPECT_EQ(StepAt(1.51f), (Lines{"Patrol.done"}));
  // Code that ends leaves the object without an entry.
  EXPECT_EQ(Manager().FindEntry(CMetaHandle(pen, pen->mdGetDataType())), -1);
  EXPECT_EQ(Registers(), aslRegisters);
  EXPECT_EQ(Manager().stm_adesDesiredStates.Count(), 0) << "desired-state records are used up";
}

TEST_F(StateManagerTest, StateChangeRequestedFromOnEndWins) {
  CEntity* pen = NewGuard();
  Call(pen, "Start");
  Member(pen, "g_slTarget") = 1;
  // From outside (a call by name): Idle.OnEnd asks for Alert, which wins over Patrol, and
  // OnEnd runs once.
  EXPECT_EQ(Call(pen, "GoPatrol"), (Lines{"Idle.OnEnd", "Alert.OnBegin"}));
  EXPECT_EQ(StepAt(0.0f), (Lines{"Alert.start"}));
  EXPECT_STREQ(dbgGetEntityStateName(Handle<CEntity>(pen)).c_str(), "Alert   (Inactive)");
  // A change asked for by "OnBegin" follows at once, after "OnBegin" ends.
  EXPECT_EQ(Call(pen, "Start"), (Lines{"Alert.OnEnd", "Idle.OnBegin"}));
  Member(pen, "g_slTarget") = 2;
  EXPECT_EQ(Call(pen, "GoAlert"), (Lines{"Idle.OnEnd", "Alert.OnBegin", "Alert.OnEnd", "Patrol.OnBegin"}));
  EXPECT_STREQ(dbgGetEntityStateName(Handle<CEntity>(pen)).c_str(), "Patrol   (Active)");
  EXPECT_EQ(Manager().stm_adesDesiredStates.Count(), 0);
}

TEST_F(StateManagerTest, ThinkerRunsByNameAndItsStateChangeHappensAfterIt) {
  CEntity* pen = NewGuard();
  pen->SetNextThink(0.1f, strConvertStringToID("Tick"));
  EXPECT_STREQ(dbgGetThinker(Handle<CEntity>(pen)).c_str(), "Tick in 0.10s");
  EXPECT_EQ(StepAt(0.05f), (Lines{}));
  EXPECT_EQ(StepAt(0.1f), (Lines{"tick"}));
  EXPECT_STREQ(dbgGetThinker(Handle<CEntity>(pen)).c_str(), "No thinker");
  pen->SetNextThink(0.1f, strConvertStringToID("Tick"));
  // The second tick asks for Patrol from inside the thinker: it happens right after, same tick.
  EXPECT_EQ(StepAt(0.2f),
            (Lines{"tick", "Patrol.OnBegin", "Patrol.start", "Walk.Begin", "Walk.Run", "Patrol.walked"}));
  // SetNextThink twice keeps only the later request.
  CEntity* pen2 = NewGuard();
  pen2->SetNextThink(0.1f, strConvertStringToID("Tick"));
  pen2->SetNextThink(5.0f, strConvertStringToID("Tick"));
  EXPECT_EQ(StepAt(1.0f), (Lines{"Patrol.done"}));
}

TEST_F(StateManagerTest, EntriesDueTogetherRunInQueuedOrder) {
  std::vector<CEntity*> apen;
  for (INDEX i = 0; i < 4; i++) apen.push_back(NewGuard());
  // Queued in the order 2, 0, 3, 1, all due at 0.1 s; 1 is requested again, going last.
  for (INDEX i : {2, 0, 3, 1}) apen[size_t(i)]->SetNextThink(0.1f, strConvertStringToID("Tick"));
  for (INDEX i : {2, 0, 3, 1}) Member(apen[size_t(i)], "g_slCount") = 10 + i;
  apen[0]->SetNextThink(0.1f, strConvertStringToID("Tick"));
  std::vector<INDEX> aiOrder;
  CStaticStackArray<CSMEntry>& asme = Manager().stm_enlEntries.enl_asmeEntries;
  for (INDEX i = Manager().stm_enlEntries.enl_iHead; i >= 0; i = asme[i].sme_iNextEntry) {
    for (size_t j = 0; j < apen.size(); j++) {
      if (asme[i].sme_mhObject.mh_hHandle == Handle<CEntity>(apen[j]).GetHandle())
        aiOrder.push_back(INDEX(j));
    }
  }
  EXPECT_EQ(aiOrder, (std::vector<INDEX>{2, 3, 1, 0}));
  EXPECT_EQ(StepAt(0.1f), (Lines{"tick", "tick", "tick", "tick"}));
}

TEST_F(StateManagerTest, EntityDeletedWhileQueuedOrWhileRunningIsDroppedAndTheTickGoesOn) {
  CEntity* penA = NewGuard();
  CEntity* penB = NewGuard();
  Call(penA, "Start");
  Call(penB, "Start");
  StepAt(0.0f);
  // Deleted while queued: silently dropped; the other one wakes.
  DeleteGuard(penA);
  EXPECT_EQ(StepAt(1.0f), (Lines{"Idle.woke"}));
  const std::vector<SLONG> aslRegisters = Registers();
  // Deleted by its own state code: the code stops at once, the next entry due still runs.
  CEntity* penDoomed = NewGuard(m_pecDoomed);
  Call(penDoomed, "Start");
  CEntity* penLater = NewGuard();
  Call(penLater, "Start");
  _penVictim = penDoomed;
  EXPECT_EQ(StepAt(1.5f), (Lines{"state.before", "Idle.start", "Idle.yielded", "Idle.OnEnd", "Patrol.OnBegin",
                                 "Patrol.start", "Walk.Begin", "Walk.Run", "Patrol.walked"}));
  // Deleted by its thinker after asking for a state change: no change, nothing written.
  CEntity* penThinker = NewGuard(m_pecDoomed);
  penThinker->SetNextThink(0.0f, strConvertStringToID("Think"));
  _penVictim = penThinker;
  EXPECT_EQ(StepAt(1.6f), (Lines{"think.before"}));
  // Deleted in its own "OnEnd" during a change asked from outside: never sent "OnBegin".
  CEntity* penEnd = NewGuard(m_pecDoomed);
  Call(penEnd, "Start");
  StepAt(1.6f);
  _penVictim = penEnd;
  EXPECT_EQ(Call(penEnd, "GoOther"), (Lines{"Doomed.OnEnd"}));
  EXPECT_EQ(Manager().GetQueuedCount(), 2) << "only the two guards, sleeping";
  EXPECT_EQ(Registers(), aslRegisters);
}

TEST_F(StateManagerTest, SleepResumesAtItsOwnLabelBeforeNamedLabels) {
  CEntity* pen = NewGuard(m_pecDoomed);
  EXPECT_EQ(Call(pen, "GoMarked"), (Lines{}));
  EXPECT_EQ(StepAt(0.0f), (Lines{"a"}));
  EXPECT_EQ(StepAt(0.1f), (Lines{"b", "c"}));
  EXPECT_EQ(StepAt(0.2f), (Lines{"d"}));
}

TEST_F(StateManagerTest, GenericCallConvertsArgumentsAndResults) {
  CEntity* pen = NewGuard();
  struct CCase {
    const char* strFunction;
    std::vector<CVariant> avnt;
    std::string strResult;
  };
  const std::vector<CCase> acases = {
      // A float for an SLONG arrives truncated; an integer for a FLOAT arrives converted.
      {"Add", {vntFLOATToVariant(2.7f), vntINDEXToVariant(3)}, "5"},
      {"Half", {vntINDEXToVariant(5)}, "2.5"},
      // A string for an IDENT arrives as that identifier.
      {"Name", {vntStringToVariant("a"), vntStringToVariant("b")}, "a/b"},
      // Values missing at the end take the parameters' defaults.
      {"Three", {vntINDEXToVariant(7)}, "700"},
      {"Name", {vntStringToVariant("x")}, "x/"},
  };
  const std::vector<SLONG> aslRegisters = Registers();
  for (const CCase& c : acases) {
    CDynamicContainer<CVariant> cvnt;
    std::vector<CVariant> avnt = c.avnt;
    for (CVariant& vnt : avnt) cvnt.Add(&vnt);
    const CVariant vnt = vmGenericFunctionCall_t(Object(pen), c.strFunction, &cvnt, TRUE);
    EXPECT_EQ(vnt.ToString().c_str(), c.strResult) << c.strFunction;
    EXPECT_EQ(Registers(), aslRegisters) << c.strFunction;
  }
}

TEST_F(StateManagerTest, GenericCallErrorsRestoreTheRegisters) {
  CEntity* pen = NewGuard();
  CVariant vntA = vntINDEXToVariant(1);
  CVariant vntStr = vntStringToVariant("s");
  struct CCase {
    CMetaPointer mp;
    const char* strFunction;
    std::vector<CVariant*> apvnt;
    bool bNullArray;
    const char* strError;
  };
  const std::vector<CCase> acases = {
      {Object(pen), "Nope", {}, false, "Function \"Nope\" is unknown for an object of type \"CScrGuard\"."},
      {CMetaPointer(), "NoSuchGlobal", {}, false, "Unknown global function \"NoSuchGlobal\"."},
      {Object(pen), "Half", {&vntA, &vntA}, false, "Function \"Half\" takes 1 arguments, not 2."},
      {Object(pen),
       "Half",
       {},
       true,
       "Invalid argument array for generic function call on function \"Half\"."},
      {Object(pen),
       "Three",
       {&vntA, &vntStr},
       false,
       "Function argument 1 for function \"Three\" is of type \"SLONG\" and can't receive a string value."},
      {Object(pen),
       "Name",
       {&vntStr, &vntA},
       false,
       "Function argument 1 for function \"Name\" is an IDENT and can't receive an integer value."},
      // An exception inside the script is a failure, not a zero result.
      {Object(pen), "Fails", {}, false, "Function \"Fails\" failed to run."},
  };
  const std::vector<SLONG> aslRegisters = Registers();
  for (const CCase& c : acases) {
    CDynamicContainer<CVariant> cvnt;
    for (CVariant* pvnt : c.apvnt) cvnt.Add(pvnt);
    std::string strError = "(nothing thrown)";
    conBeginCapture();
    try {
      vmGenericFunctionCall_t(c.mp, c.strFunction, c.bNullArray ? nullptr : &cvnt, TRUE);
    } catch (const CException& e) {
      strError = e.GetDescription();
    }
    conEndCapture();
    EXPECT_EQ(strError, c.strError) << c.strFunction;
    EXPECT_EQ(Registers(), aslRegisters) << c.strFunction;
  }
  // Not wanted as an error: a missing function gives an empty variant.
  EXPECT_FALSE(vmGenericFunctionCall_t(Object(pen), "Nope", nullptr, FALSE).IsValid());
}

TEST_F(StateManagerTest, GenericCallTakesTheCurrentStatesOverrideAndRequestsNeedBOOL) {
  CEntity* pen = NewGuard();
  EXPECT_EQ(vntVariantToINDEX(vmGenericFunctionCall_t(Object(pen), "Mood", nullptr, TRUE)), 1);
  Call(pen, "GoPatrol");
  EXPECT_EQ(vntVariantToINDEX(vmGenericFunctionCall_t(Object(pen), "Mood", nullptr, TRUE)), 2);
  EXPECT_FALSE(vmSendGenericRequest(Object(pen), "IsReady", nullptr));
  Member(pen, "g_slCount") = 3;
  EXPECT_TRUE(vmSendGenericRequest(Object(pen), "IsReady", nullptr));
  Lines astr = Trace([&] { EXPECT_FALSE(vmSendGenericRequest(Object(pen), "Mood", nullptr)); });
  EXPECT_EQ(astr, (Lines{"Function 'Mood' must return BOOL.", ""}));
  EXPECT_FALSE(vmSendGenericRequest(Object(pen), "Nope", nullptr));
}

TEST_F(StateManagerTest, DebugCommandsDescribeStatesAndDeadHandles) {
  CEntity* pen = NewGuard();
  const HANDLE h = Handle<CEntity>(pen).GetHandle();
  EXPECT_EQ(Trace([&] { dbgDumpEntityState(Handle<CEntity>(pen)); }),
            (Lines{strPrintF("Entity %1 is not in a state.", h).c_str()}));
  Call(pen, "Start");
  EXPECT_EQ(Trace([&] { dbgDumpEntityState(Handle<CEntity>(pen)); }),
            (Lines{strPrintF("Entity %1 (class: CScrGuard) is in state: \"Idle\"  (Active).", h).c_str()}));
  EXPECT_EQ(Trace([] { dbgDumpStates(); }),
            (Lines{strPrintF("Entity of class: \"CScrGuard\", handle: %1 is in state: \"Idle\" (Active).",
                             strArg(h, "#08X"))
                       .c_str()}));
  DeleteGuard(pen);
  EXPECT_EQ(Trace([&] { dbgDumpEntityState(Handle<CEntity>(h)); }),
            (Lines{strPrintF("Entity %1 does not exist.", h).c_str()}));
  EXPECT_STREQ(dbgGetEntityStateName(Handle<CEntity>(h)).c_str(), "");
}

TEST_F(StateManagerTest, ResetPutsQueuedObjectsInNoStateAndOnSimStartMakesEverythingDue) {
  CEntity* pen = NewGuard();
  Call(pen, "Start");
  StepAt(0.0f);
  Domain().OnSimStart();
  EXPECT_EQ(StepAt(0.0f), (Lines{"Idle.woke"}));
  Domain().Reset();
  EXPECT_EQ(Manager().GetQueuedCount(), 0);
  EXPECT_EQ(Member(pen, "g_slCount") + 0, 0);
  EXPECT_STREQ(dbgGetEntityStateName(Handle<CEntity>(pen)).c_str(), "");
}

TEST_F(StateManagerTest, SteppersRunByPrecedenceAndClearedOnesAreDropped) {
  std::vector<CEntity*> apen;
  for (INDEX i = 0; i < 4; i++) apen.push_back(NewGuard());
  Domain().EnableStepping(apen[0], 0x7FFFFFFF);
  Domain().EnableStepping(apen[1], -0x7FFFFFFF - 1);
  Domain().EnableStepping(apen[2], 5);
  Domain().EnableStepping(apen[3], 5);
  Domain().DisableStepping(apen[2]);
  StepAt(0.0f);
  ASSERT_EQ(Domain().sd_aesSteppers.Count(), 3);
  EXPECT_EQ(Domain().sd_aesSteppers[0].es_henEntity.Get(), apen[1]);
  EXPECT_EQ(Domain().sd_aesSteppers[1].es_henEntity.Get(), apen[3]);
  EXPECT_EQ(Domain().sd_aesSteppers[2].es_henEntity.Get(), apen[0]);
  EXPECT_TRUE(Domain().IsSteppingEnabled(apen[3]));
  EXPECT_FALSE(Domain().IsSteppingEnabled(apen[2]));
  // An entity deleted without disabling is cleared at the next step and dropped at the one after.
  DeleteGuard(apen[3]);
  StepAt(0.1f);
  StepAt(0.2f);
  EXPECT_EQ(Domain().sd_aesSteppers.Count(), 2);
  CEntityStepper esLow, esHigh;
  esLow.es_iPrecedence = -0x7FFFFFFF - 1;
  esHigh.es_iPrecedence = 0x7FFFFFFF;
  esLow.es_henEntity = Handle<CEntity>(apen[0]);
  esHigh.es_henEntity = Handle<CEntity>(apen[1]);
  EXPECT_LT(sdCompareSteppers(esLow, esHigh), 0);
  EXPECT_GT(sdCompareSteppers(esHigh, esLow), 0);
}

TEST_F(StateManagerTest, WorldSavedDuringASleepResumesItAfterReading) {
  CEntity* pen = NewGuard();
  Call(pen, "Start");
  StepAt(0.0f);
  StepAt(0.5f);
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteWorld(m_pwo, bText);
    CWorld* pwoRead = nullptr;
    Trace([&] { pwoRead = ReadWorld(str); });
    ASSERT_NE(pwoRead, nullptr);
    {
      CSetCurrentWorld scw(pwoRead);
      CScriptingDomain* psd = pwoRead->wo_psdScripting;
      ASSERT_NE(psd, nullptr);
      EXPECT_EQ(psd->GetStateManager()->GetQueuedCount(), 1);
      _tmCurrentTime = Time::FromSeconds(1.0f);
      EXPECT_EQ(Trace([&] { psd->Step(); }), (Lines{"Idle.woke"}));
    }
    pwoRead->RemRef();
  }
}

TEST_F(StateManagerTest, QueuedEntryInALatentFromAFileEndsTheLatentAndResumesAtItsLabel) {
  CEntity* pen = NewGuard();
  Call(pen, "Start");
  StepAt(0.0f);
  // Latents end within the call that enters them, so only a damaged or foreign file queues an
  // entry inside one; its stack offset means nothing any more.
  const INDEX iSlot = Manager().FindEntry(CMetaHandle(pen, pen->mdGetDataType()));
  ASSERT_GE(iSlot, 0);
  Manager().stm_enlEntries.enl_asmeEntries[iSlot].sme_iCurrentLatent = 0;
  Manager().stm_enlEntries.enl_asmeEntries[iSlot].sme_slBasePointer = 12345;
  EXPECT_EQ(StepAt(1.0f),
            (Lines{"A latent of an object of class \"CScrGuard\" cannot resume; it is ended.", "Idle.woke"}));
  EXPECT_EQ(StepAt(1.1f), (Lines{"Idle.yielded", "Idle.OnEnd", "Patrol.OnBegin", "Patrol.start", "Walk.Begin",
                                 "Walk.Run", "Patrol.walked"}));
}

TEST_F(StateManagerTest, DamagedQueueIsDroppedWithAnError) {
  CEntity* penA = NewGuard();
  CEntity* penB = NewGuard();
  Call(penA, "Start");
  Call(penB, "Start");
  StepAt(0.0f);
  // A queue as a damaged file leaves it: the links loop.
  CStateManager stm;
  stm = Manager();
  CStaticStackArray<CSMEntry>& asme = stm.stm_enlEntries.enl_asmeEntries;
  ASSERT_EQ(asme.Count(), 2);
  asme[stm.stm_enlEntries.enl_iTail].sme_iNextEntry = stm.stm_enlEntries.enl_iHead;
  EXPECT_EQ(Trace([&] { EXPECT_EQ(stm.GetQueuedCount(), 0); }),
            (Lines{"The think queue is damaged; its entries are dropped."}));
  stm.SetCurrentTime(Time::FromSeconds(5.0f));
  EXPECT_EQ(Trace([&] { stm.RunTick_t(); }), (Lines{}));
}

// Strings a state body builds live in its frame; a pause or a state change leaves that frame
// for good, so they must be released then (the sanitizer build reports any that are not).
TEST_F(StateManagerTest, StringsOfAStateBodyAreReleasedWhenItPausesOrLeaves) {
  CScriptModule* psm = Compile(
      "ver(1) class CScrTalker : CEntity {\n"
      "  var _(1) SLONG t_slMode;\n"
      "  function void Start() { gotostate Talk; }\n"
      "  latent Wait(CString str) { Begin { conInfo(\"wait \" + str); } Run { } Abort { } }\n"
      "  state Talk {\n"
      "    function void OnBegin() {}\n"
      "    function void OnEnd() {}\n"
      "    {\n"
      "      var CString strName = \"Talk\" + \"er\";\n"
      "      conInfo(strName + \" one\");\n"
      "      sleep(0.5);\n"
      "      var CString strTwo = \"tw\" + \"o\";\n"
      "      if (t_slMode == 0) { var CString strInner = strTwo + \"!\"; conInfo(strInner); yield; }\n"
      "      var CString strThree = \"thr\" + \"ee\";\n"
      "      Wait(strThree + \"?\");\n"
      "      var CString strFour = \"fo\" + \"ur\";\n"
      "      conInfo(strFour);\n"
      "      gotostate Done;\n"
      "    }\n"
      "  }\n"
      "  state Done {\n"
      "    function void OnBegin() {}\n"
      "    function void OnEnd() {}\n"
      "    { var CString strLast = \"do\" + \"ne\"; conInfo(strLast); sleep(1.0); conInfo(\"end\"); }\n"
      "  }\n"
      "};\n"
      "ver(1) class CScrTalkerProperties : CEntityProperties { var _(1) SLONG tp_sl; };\n"
      "entityclass(9, CScrTalker, CScrTalkerProperties);\n");
  ASSERT_TRUE(psm->scm_bCompiled);
  resRegisterClassesInModule_t(psm);
  CEntityClass* pecTalker = nullptr;
  for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
    CEntityClass* pec = ent_cecClasses.Pointer(i);
    if (pec->ec_pdtEntity != nullptr && strcmp(pec->ec_pdtEntity->GetNameText(), "CScrTalker") == 0)
      pecTalker = pec;
  }
  ASSERT_NE(pecTalker, nullptr);
  CEntity* pen = NewGuard(pecTalker);
  const std::vector<SLONG> aslRegisters = Registers();
  Call(pen, "Start");
  EXPECT_EQ(StepAt(0.0f), (Lines{"Talker one"}));
  EXPECT_EQ(StepAt(0.5f), (Lines{"two!"}));
  EXPECT_EQ(StepAt(0.6f), (Lines{"wait three?", "four", "done"}));
  EXPECT_EQ(StepAt(1.0f), (Lines{}));
  EXPECT_EQ(StepAt(1.6f), (Lines{"end"}));
  EXPECT_EQ(Registers(), aslRegisters);
  // A second talker deleted while it sleeps leaves nothing behind either.
  CEntity* penSecond = NewGuard(pecTalker);
  Call(penSecond, "Start");
  EXPECT_EQ(StepAt(2.0f), (Lines{"Talker one"}));
  DeleteGuard(penSecond);
  EXPECT_EQ(StepAt(3.0f), (Lines{}));
}

TEST_F(StateManagerTest, StateChangeDuringALatentRunsItsAbortPartAndTheChange) {
  CEntity* pen = NewGuard();
  EXPECT_EQ(Call(pen, "GoRushing"), (Lines{"Rushing.OnBegin"}));
  const std::vector<SLONG> aslRegisters = Registers();
  EXPECT_EQ(StepAt(0.0f), (Lines{"Rushing.start", "Dash.Begin", "Dash.Run", "Dash.Abort", "Rushing.OnEnd",
                                 "Alert.OnBegin", "Alert.start"}));
  EXPECT_EQ(Registers(), aslRegisters);
  EXPECT_EQ(Manager().GetQueuedCount(), 0);
}

TEST_F(StateManagerTest, TheAbortPartOfALatentReceivesTheLatentsArguments) {
  CEntity* pen = NewGuard();
  EXPECT_EQ(Call(pen, "GoLunging"), (Lines{"Lunging.OnBegin"}));
  const std::vector<SLONG> aslRegisters = Registers();
  EXPECT_EQ(StepAt(0.0f), (Lines{"Lunging.start", "Lunge.Begin  7  2.5  far", "Lunge.Run  21  99  far",
                                 "Lunge.Abort  7  2.5  far  55", "Lunging.OnEnd", "Alert.OnBegin", "Alert.start"}));
  EXPECT_EQ(Registers(), aslRegisters);
  EXPECT_EQ(Manager().GetQueuedCount(), 0);
}

TEST_F(StateManagerTest, GenericCallRunsNativeFunctionsWithAndWithoutResults) {
  CEntity* pen = NewGuard();
  pen->SetNextThink(0.5f, strConvertStringToID("Tick"));
  const std::vector<SLONG> aslRegisters = Registers();
  // A native with a result and a handle argument.
  CVariant vntHandle = vntHandleToVariant(CMetaHandle(pen, pen->mdGetDataType()));
  CDynamicContainer<CVariant> cvnt;
  cvnt.Add(&vntHandle);
  const CVariant vnt = vmGenericFunctionCall_t(CMetaPointer(), "dbgGetThinker", &cvnt, TRUE);
  EXPECT_STREQ(vntVariantToString(vnt), "Tick in 0.50s");
  EXPECT_EQ(Registers(), aslRegisters);
  // A native without a result leaves no object slot behind and gives an empty variant.
  Lines astr;
  CVariant vntVoid = vntINDEXToVariant(1);
  astr = Trace([&] { vntVoid = vmGenericFunctionCall_t(CMetaPointer(), "dbgDumpEntityState", &cvnt, TRUE); });
  EXPECT_FALSE(vntVoid.IsValid());
  EXPECT_EQ(astr,
            (Lines{strPrintF("Entity %1 is not in a state.", Handle<CEntity>(pen).GetHandle()).c_str()}));
  EXPECT_EQ(Registers(), aslRegisters);
  // A handle of an unrelated type is refused.
  CVariant vntWorld = vntHandleToVariant(CMetaHandle(m_pwo, m_pwo->mdGetDataType()));
  CDynamicContainer<CVariant> cvntWorld;
  cvntWorld.Add(&vntWorld);
  std::string strError;
  try {
    vmGenericFunctionCall_t(CMetaPointer(), "dbgGetThinker", &cvntWorld, TRUE);
  } catch (const CException& e) {
    strError = e.GetDescription();
  }
  EXPECT_EQ(strError,
            "Function argument 0 for function \"dbgGetThinker\" is of type \"Handle<CEntity>\" and can't "
            "receive a \"CWorld\" value - types are not related.");
  EXPECT_EQ(Registers(), aslRegisters);
}

// State changes call "OnBegin" and "OnEnd" by name with the result dropped unread: the function
// runs as a generic call runs it, and every error raises as there.
TEST_F(StateManagerTest, CallByNameDroppingTheResultRaisesAsTheGenericCall) {
  CEntity* pen = NewGuard();
  const std::vector<SLONG> aslRegisters = Registers();
  Lines astr = Trace([&] { vmGenericCallDroppingResult_t(Object(pen), "Mood"); });
  EXPECT_TRUE(astr.empty());
  EXPECT_EQ(Registers(), aslRegisters);
  const struct {
    const char* strName;
    const char* strError;
  } acases[] = {
      {"NoSuchFunction", "Function \"NoSuchFunction\" is unknown for an object of type"},
      {"Half", "Invalid argument array for generic function call on function \"Half\"."},
      {"Fails", "Function \"Fails\" failed to run."},
  };
  for (const auto& c : acases) {
    std::string strError;
    astr = Trace([&] {
      try {
        vmGenericCallDroppingResult_t(Object(pen), c.strName);
      } catch (const CException& e) {
        strError = e.GetDescription();
      }
    });
    EXPECT_NE(strError.find(c.strError), std::string::npos) << c.strName << ": " << strError;
    EXPECT_EQ(Registers(), aslRegisters) << c.strName;
  }
}

TEST_F(StateManagerTest, NestedCallsByNameLeaveTheRegistersAsTheyWere) {
  CEntity* pen = NewGuard();
  _penCallee = NewGuard();
  const std::vector<SLONG> aslRegisters = Registers();
  // Script (by name) -> native -> by name -> script, and back with every result.
  CVariant vnt = vntINDEXToVariant(7);
  CDynamicContainer<CVariant> cvnt;
  cvnt.Add(&vnt);
  EXPECT_EQ(vntVariantToINDEX(vmGenericFunctionCall_t(Object(pen), "Nested", &cvnt, TRUE)), 7124);
  EXPECT_EQ(Registers(), aslRegisters);
  _penCallee = nullptr;
}

TEST_F(StateManagerTest, TransitionStacksAreRecordedWhenAskedFor) {
  CEntity* pen = NewGuard();
  Call(pen, "Start");
  EXPECT_STREQ(dbgGetEntityCallStack(Handle<CEntity>(pen)).c_str(), "");
  dbg_bLogTransitionStack = TRUE;
  Call(pen, "GoPatrol");
  const std::string str = dbgGetEntityCallStack(Handle<CEntity>(pen)).c_str();
  EXPECT_NE(str.find("CScrGuard::GoPatrol"), std::string::npos) << str;
  dbg_bLogTransitionStack = FALSE;
}

// The think queue's handle index against a plain map: random sets, replacements and removals
// over handles that crowd a few probe runs (removal moves later cells back into the gap), and
// removals of a handle whose slot is no longer the one asked for, which keep it.
TEST(ThinkQueueIndex, AgreesWithAMapThroughGrowthAndRemovals) {
  CHandleSlotIndex hsi;
  std::map<HANDLE, INDEX> map;
  std::mt19937 rng(91);
  for (INDEX iRound = 0; iRound < 40000; iRound++) {
    // Handles of a real world are dense words; every fourth one is far off, wrapping the table.
    const HANDLE h = (rng() % 4 == 0) ? HANDLE(0xFFFFFF00u + rng() % 256) : HANDLE(rng() % 700);
    const INDEX iSlot = INDEX(rng() % 1000);
    switch (rng() % 4) {
      case 0:
        EXPECT_EQ(hsi.Emplace(h, iSlot), map.emplace(h, iSlot).second ? TRUE : FALSE);
        break;
      case 1:
        hsi.Set(h, iSlot);
        map[h] = iSlot;
        break;
      default: {
        const auto it = map.find(h);
        // Half of the removals name the slot kept, half another one.
        const INDEX iAsked = (it != map.end() && rng() % 2 == 0) ? it->second : iSlot;
        hsi.EraseIf(h, iAsked);
        if (it != map.end() && it->second == iAsked) map.erase(it);
        break;
      }
    }
    if (iRound % 997 == 0 || iRound == 39999) {
      ASSERT_EQ(hsi.Count(), INDEX(map.size()));
      for (HANDLE hAll = 0; hAll < 700; hAll++) {
        const auto it = map.find(hAll);
        ASSERT_EQ(hsi.Find(hAll), it != map.end() ? it->second : -1) << hAll;
      }
      for (const auto& [hKept, iKept] : map) ASSERT_EQ(hsi.Find(hKept), iKept) << hKept;
    }
  }
  hsi.Clear();
  EXPECT_EQ(hsi.Count(), 0);
  EXPECT_EQ(hsi.Find(5), -1);
  EXPECT_TRUE(hsi.Emplace(5, 0));  // slot 0 and handle 0 are ordinary values
  EXPECT_TRUE(hsi.Emplace(0, 7));
  EXPECT_EQ(hsi.Find(0), 7);
  EXPECT_EQ(hsi.Find(5), 0);
}

// Many thinkers queued, cleared in a scrambled order and queued again: every one is found at
// the slot the queue links it in, and the count follows.
TEST_F(StateManagerTest, ManyThinkersAreFoundThroughTheQueueIndexAfterRemovals) {
  std::vector<CEntity*> apen;
  for (INDEX i = 0; i < 300; i++) apen.push_back(NewGuard());
  for (INDEX i = 0; i < 300; i++)
    apen[size_t(i)]->SetNextThink(0.1f + 0.001f * FLOAT(i % 7), strConvertStringToID("Tick"));
  EXPECT_EQ(Manager().GetQueuedCount(), 300);
  std::mt19937 rng(7);
  std::vector<CEntity*> apenOrder = apen;
  std::shuffle(apenOrder.begin(), apenOrder.end(), rng);
  for (size_t i = 0; i < 200; i++) apenOrder[i]->ClearNextThink();
  EXPECT_EQ(Manager().GetQueuedCount(), 100);
  for (size_t i = 0; i < 100; i++) apenOrder[i]->SetNextThink(0.2f, strConvertStringToID("Tick"));
  EXPECT_EQ(Manager().GetQueuedCount(), 200);
  CStaticStackArray<CSMEntry>& asme = Manager().stm_enlEntries.enl_asmeEntries;
  INDEX ctLinked = 0;
  for (INDEX i = Manager().stm_enlEntries.enl_iHead; i >= 0; i = asme[i].sme_iNextEntry) {
    EXPECT_EQ(Manager().FindEntry(asme[i].sme_mhObject), i);
    ctLinked++;
  }
  EXPECT_EQ(ctLinked, 200);
  for (size_t i = 100; i < 200; i++) {
    EXPECT_EQ(Manager().FindEntry(CMetaHandle(apenOrder[i], apenOrder[i]->mdGetDataType())), -1);
  }
}

}  // namespace
}  // namespace wldtest
