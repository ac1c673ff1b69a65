// Shared set-up of the tests that run macro programs in a world: a script entity class whose
// macro functions trace, block on latent tickets, step the interpreter or fail; lamps made from
// it; an interpreter with one global per lamp; and steps of the simulated clock that collect
// what the program printed and traced.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "MacroProgramTestSupport.h"
#include "macro/interpreter/MacroEvents.h"
#include "macro/interpreter/MacroThread.h"
#include "startup/VariantList.h"
#include "support/SimulationClock.h"
#include "startup/NativeCall.h"
#include "world/ScriptWorldTestSupport.h"

namespace DrovaneEngine {
namespace mactest {

const char* const _strLampScript =
    "ver(1) class CScrLamp : CEntity {\n"
    "  var _(1) SLONG l_sl;\n"
    "  macro function void Switch(SLONG n) { tstTrace(n); }\n"
    "  macro_latent function void Hold(SLONG k) { tstHold(k); }\n"
    "  macro_latent function void Quick() { tstHold(9); tstFree(9); }\n"
    "  macro_latent function void Take() { tstTake(); }\n"
    "  macro function void Recurse() { tstTrace(1); tstStep(); }\n"
    "  macro function void Kill() { tstKillInterpreter(); }\n"
    "  macro function void Jam() { tstJam(); }\n"
    "  macro function void Hook() { tstHook(); }\n"
    "};\n"
    "ver(1) class CScrLampProperties : CEntityProperties { var _(1) SLONG lp_sl; };\n"
    "entityclass(12, CScrLamp, CScrLampProperties);\n";

// What the natives did, in order; and the tickets they hold by key.
struct CRunRecord {
  std::vector<std::string> rr_astrTrace;
  std::map<SLONG, CMacroLatentID> rr_mapTickets;
  CMacroLatentID rr_mlidTaken;  // the ticket Take holds
  CMacroInterpreter* rr_pmi = nullptr;
  std::function<void()> rr_fnHook;  // what Hook does, set by the test
};
inline CRunRecord& Record() {
  static CRunRecord rr;
  return rr;
}

inline void tstTrace(SLONG n) { Record().rr_astrTrace.push_back("switch " + std::to_string(n)); }
inline void tstHold(SLONG k) { Record().rr_mapTickets[k].BeginLatent(); }
inline void tstFree(SLONG k) { Record().rr_mapTickets[k].EndLatent(); }
// Ends the ticket it took last, then takes it again for the thread that runs now.
inline void tstTake() {
  CMacroLatentID mlidOld = Record().rr_mlidTaken;
  Record().rr_mlidTaken.Invalidate();
  mlidOld.EndLatent();
  Record().rr_mlidTaken.BeginLatent();
}
inline void tstStep() {
  if (Record().rr_pmi != nullptr) Record().rr_pmi->OnStep();
}
inline void tstKillInterpreter() {
  CMacroInterpreter* pmi = Record().rr_pmi;
  Record().rr_pmi = nullptr;
  delete pmi;
}
inline void tstJam() { ThrowF_t("Jammed."); }
inline void tstHook() {
  if (Record().rr_fnHook) Record().rr_fnHook();
}
// A global function with the name of the lamp's: an action on a lamp that is gone must not
// reach it.
inline void Switch(SLONG) { Record().rr_astrTrace.push_back("global Switch"); }

class CMacroRunTest : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    wldtest::DeclareForWorldTests();
    DeclareProgramTypes();
    wldtest::CScriptWorldTest::SetUp();
    if (mdFindDataByName("tstTrace") == nullptr) {
      mdDeclareFunction("tstTrace", "void", {{"SLONG", "n"}}, 0, 0, "", vmNativeStubAddress<&tstTrace>());
      mdDeclareFunction("tstHold", "void", {{"SLONG", "k"}}, 0, 0, "", vmNativeStubAddress<&tstHold>());
      mdDeclareFunction("tstFree", "void", {{"SLONG", "k"}}, 0, 0, "", vmNativeStubAddress<&tstFree>());
      mdDeclareFunction("tstTake", "void", {}, 0, 0, "", vmNativeStubAddress<&tstTake>());
      mdDeclareFunction("tstStep", "void", {}, 0, 0, "", vmNativeStubAddress<&tstStep>());
      mdDeclareFunction("tstKillInterpreter", "void", {}, 0, 0, "",
                        vmNativeStubAddress<&tstKillInterpreter>());
      mdDeclareFunction("tstJam", "void", {}, 0, 0, "", vmNativeStubAddress<&tstJam>());
      mdDeclareFunction("tstHook", "void", {}, 0, 0, "", vmNativeStubAddress<&tstHook>());
      mdDeclareFunction("Switch", "void", {{"SLONG", "n"}}, 0, 0, "", vmNativeStubAddress<&Switch>());
    }
    Record() = CRunRecord();
    wldSetCurrent(m_pwo);
    CScriptModule* psm = Compile(_strLampScript, "Temp/MacroRunTest.scm");
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity != nullptr && strcmp(pec->ec_pdtEntity->GetNameText(), "CScrLamp") == 0)
        m_pecLamp = pec;
    }
    ASSERT_NE(m_pecLamp, nullptr);
    m_pmi = new CMacroInterpreter;
    Record().rr_pmi = m_pmi;
    for (int i = 1; i <= 3; i++) {
      CEntity* pen = NewLamp();
      m_apenLamps.push_back(pen);
      m_pmi->SetVarValue(strConvertStringToID(("lamp" + std::to_string(i)).c_str()), HandleOf(pen));
    }
    SetLampsArray();
    m_ctPrintedAtStart = mac_ctPrinted;
    m_ctPrinted = mac_ctPrinted;
    At(0.0);
  }
  void TearDown() override {
    if (Record().rr_pmi != nullptr) delete Record().rr_pmi;
    Record() = CRunRecord();
    m_pmi = nullptr;
    m_pmp = nullptr;
    mac_pmpCurrentProgram = nullptr;
    wldtest::CScriptWorldTest::TearDown();
  }
  CEntity* NewLamp() {
    CEntityProperties* pep = m_pecLamp->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    EXPECT_NE(pep->ep_penEntity, nullptr);
    return pep->ep_penEntity;
  }
  static CVariant HandleOf(CEntity* pen) {
    return vntHandleToVariant(CMetaHandle(pen, pen->mdGetDataType()));
  }
  // "lamps" holds every lamp made in SetUp, in order (also those deleted since).
  void SetLampsArray() {
    CStaticStackArray<CMetaHandle> amh;
    for (CEntity* pen : m_apenLamps) amh.Push() = CMetaHandle(pen, pen->mdGetDataType());
    m_pmi->SetVarValue(strConvertStringToID("lamps"), vntMetaHandleArrayToVariant(amh));
  }
  // Compiles the program; every compile error fails the test.
  void Program(const std::string& strText) {
    m_pmp = new CMacroProgram;
    m_pmp->Compile(strText.c_str());
    EXPECT_EQ(ErrorsText(), "") << strText;
  }
  void Start(const char* strFunction, int iThisLamp = 1) {
    m_pmi->StartProgramFunction(m_pmp, strConvertStringToID(strFunction),
                                HandleOf(m_apenLamps[iThisLamp - 1]), FALSE);
  }
  // The test's clock; making its simulation current unsets the current world, which is set again.
  void At(double dSeconds) {
    tstSetSimulationClock(Time::FromSecondsD(dSeconds), 0.05f);
    wldSetCurrent(m_pwo);
  }
  // Runs the code with the console captured; Print lines go to the trace as "print TEXT", other
  // console lines as "log TEXT".
  template <class F>
  void Capture(F f) {
    CConsoleCapture cc;
    f();
    for (const std::string& str : cc.End()) {
      const std::string strPrefix = "Macro" + std::to_string(m_ctPrinted) + ": ";
      if (str.rfind(strPrefix, 0) == 0) {
        std::string strText = str.substr(strPrefix.size());
        while (!strText.empty() && strText.back() == '\n') strText.pop_back();
        Record().rr_astrTrace.push_back("print " + strText);
        m_ctPrinted++;
      } else {
        std::string strLine = str;
        while (!strLine.empty() && strLine.back() == '\n') strLine.pop_back();
        Record().rr_astrTrace.push_back("log " + strLine);
      }
    }
  }
  // One step at the time given: OnStep's result; what it printed and traced is in Trace().
  BOOL Step(double dSeconds) {
    At(dSeconds);
    BOOL b = FALSE;
    Capture([&] { b = m_pmi != nullptr && Record().rr_pmi != nullptr ? m_pmi->OnStep() : FALSE; });
    if (Record().rr_pmi == nullptr) m_pmi = nullptr;
    return b;
  }
  // The trace since the last call.
  std::vector<std::string> Trace() {
    std::vector<std::string> astr;
    astr.swap(Record().rr_astrTrace);
    return astr;
  }
  INDEX Threads() const { return m_pmi->mi_pmii->mi_cThreads.Count(); }

  CEntityClass* m_pecLamp = nullptr;
  std::vector<CEntity*> m_apenLamps;
  CMacroInterpreter* m_pmi = nullptr;
  Ptr<CMacroProgram> m_pmp;
  INDEX m_ctPrintedAtStart = 0;
  INDEX m_ctPrinted = 0;  // the number the next Print line carries
};

using Lines = std::vector<std::string>;

}  // namespace mactest
}  // namespace DrovaneEngine
