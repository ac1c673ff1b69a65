// Generated macro programs (of fixed seeds) run for many steps against script entities, with
// latent tickets ended, events sent and delivered between the steps: every step returns, the
// interpreter never holds more threads than its limit, and it is deleted cleanly at the end.
// Meant for the sanitizer build as much as for the normal one. (Script code that steps the
// interpreter from inside its pass is left to the tests of nested passes: under tens of
// thousands of threads each nested pass runs them all again.)
#include <random>
#include <sstream>

#include "MacroRunTestSupport.h"
#include "support/FuzzGuard.h"

using namespace DrovaneEngine;
using mactest::Record;

namespace {

// Writes random programs of the statements a level designer uses, on the lamps' functions.
class CProgramGenerator {
 public:
  explicit CProgramGenerator(unsigned uSeed) : pg_rng(uSeed) {}

  std::string Program() {
    std::ostringstream ss;
    const int ctFunctions = 1 + Pick(4);
    for (int i = 0; i < ctFunctions; i++) {
      ss << "Macro " << (i == 0 ? std::string("Main") : "F" + std::to_string(i)) << " CObject\n{\n";
      Block(ss, 1, 2 + Pick(5), false);
      ss << "}";
      const int ctHandlers = Chance(30) ? 1 + Pick(2) : 0;
      for (int h = 0; h < ctHandlers; h++) {
        ss << " On (" << HandlerCondition() << ") do {\n";
        Block(ss, 1, 1 + Pick(2), false);
        ss << "}";
      }
      ss << "\n";
      if (Chance(20)) ss << "// between functions\n\n";
    }
    // A function that starts two of itself at once: the thread count doubles within one pass.
    if (Chance(10))
      ss << "Macro Spawn CObject\n{\n  RunAsync This.Spawn\n  RunAsync This.Spawn\n  Wait (1 sec)\n}\n";
    pg_ctFunctions = ctFunctions;
    return ss.str();
  }

 private:
  int Pick(int n) { return int(pg_rng() % unsigned(n)); }
  bool Chance(int iPercent) { return Pick(100) < iPercent; }
  std::string Lamp(bool bInLoop) {
    const int i = Pick(bInLoop ? 5 : 4);
    if (i == 3) return "This";
    if (i == 4) return "l";
    return "lamp" + std::to_string(i + 1);
  }
  std::string Function() { return Pick(6) == 0 ? "Spawn" : "F" + std::to_string(1 + Pick(3)); }
  std::string HandlerCondition() {
    switch (Pick(4)) {
      case 0:
        return "event(" + Lamp(false) + ".Rang)";
      case 1:
        return "n > " + std::to_string(Pick(4));
      case 2:
        return "1 sec";
      default:
        return Chance(30) ? "1 == 1" : "event(lamp2.Rang)";
    }
  }
  void Indent(std::ostringstream& ss, int iDepth) { ss << std::string(size_t(iDepth) * 2, ' '); }
  void Block(std::ostringstream& ss, int iDepth, int ctStatements, bool bInLoop) {
    for (int i = 0; i < ctStatements; i++) Statement(ss, iDepth, bInLoop);
  }
  void Statement(std::ostringstream& ss, int iDepth, bool bInLoop) {
    const std::string strLamp = Lamp(bInLoop);
    const int iKind = Pick(iDepth < 4 ? 26 : 22);
    Indent(ss, iDepth);
    switch (iKind) {
      case 0:
        ss << "Print n\n";
        break;
      case 1:
        ss << "Print \"s" << Pick(10) << "\"\n";
        break;
      case 2:
        ss << "Wait (" << (Pick(4) * 0.25) << " sec)\n";
        break;
      case 3:
        ss << "Wait (event(" << strLamp << ".Rang))\n";
        break;
      case 4:
        ss << "Wait ((n > " << Pick(5) << ") or (2 sec))\n";
        break;
      case 5:
        ss << "Action " << strLamp << ".Switch(" << Pick(9) << ")\n";
        break;
      case 6:
        ss << "Action " << strLamp << ".Hold(" << 1 + Pick(3) << ")\n";
        break;
      case 7:
        ss << "Action " << strLamp << ".Quick()\n";
        break;
      case 8:
        ss << "Action " << strLamp << ".Take()\n";
        break;
      case 9:
        ss << "ActionAsync " << strLamp << ".Hold(2)\n";
        break;
      case 10:
        ss << (Chance(30) ? "Action " + strLamp + ".Jam()\n" : "Action Gone.Switch(1)\n");
        break;
      case 11:
        ss << "Send event " << strLamp << ".Rang\n";
        break;
      case 12:
        ss << "Run " << strLamp << "." << Function() << "\n";
        break;
      case 13:
        ss << "RunAsync " << strLamp << "." << Function() << "\n";
        break;
      case 14:
        ss << "Run each lamps." << Function() << "\n";
        break;
      case 15:
        ss << "n = n + " << 1 + Pick(2) << "\n";
        break;
      case 16:
        ss << (bInLoop && Chance(50) ? "Break\n" : "n = 0\n");
        break;
      case 17:
        ss << (Chance(20) ? "ExitThread\n" : "Print \"t\"\n");
        break;
      case 18:
        ss << (Chance(5) ? "ExitAllThreads\n" : (Chance(3) ? "Action lamp3.Kill()\n" : "Wait ?\n"));
        break;
      case 19:
        ss << "Send event lamps.Rang\n";
        break;
      case 20:
        ss << "Wait (" << 1 + Pick(3) << " times (n > 0))\n";
        break;
      case 21:
        ss << "Wait (once (event(" << strLamp << ".Rang)))\n";
        break;
      case 22:
      case 23:
        ss << "If (n > " << Pick(4) << ") {\n";
        Block(ss, iDepth + 1, 1 + Pick(3), bInLoop);
        Indent(ss, iDepth);
        if (Chance(50)) {
          ss << "} else {\n";
          Block(ss, iDepth + 1, 1 + Pick(2), bInLoop);
          Indent(ss, iDepth);
        }
        ss << "}\n";
        break;
      case 24:
        ss << "Foreach l in lamps {\n";
        Block(ss, iDepth + 1, 1 + Pick(3), true);
        Indent(ss, iDepth);
        ss << "}\n";
        break;
      default:
        ss << "For (i = 0; i < " << 1 + Pick(3) << "; i = i + 1) {\n";
        Block(ss, iDepth + 1, 1 + Pick(3), bInLoop);
        Indent(ss, iDepth);
        ss << "}\n";
        break;
    }
  }

  std::mt19937 pg_rng;
  int pg_ctFunctions = 0;
};

class MacroInterpreterFuzzTest : public mactest::CMacroRunTest {};

TEST_F(MacroInterpreterFuzzTest, GeneratedProgramsRunManyStepsWithinTheThreadLimit) {
  CFuzzCrashReport fcr("MacroInterpreterFuzzTest");
  CFuzzWatchdog wd("MacroInterpreterFuzzTest", std::chrono::seconds(120));
  INDEX ctClean = 0, ctAtLimit = 0;
  const INDEX ctPrograms = 60;
  for (INDEX iProgram = 0; iProgram < ctPrograms; iProgram++) {
    CProgramGenerator pg(unsigned(9100 + iProgram));
    const std::string strProgram = pg.Program();
    wd.Begin(strProgram);
    m_pmp = new CMacroProgram;
    m_pmp->Compile(strProgram.c_str());
    if (!m_pmp->mp_bHasErrors) ctClean++;
    // A fresh interpreter for each program, with the lamps as globals.
    if (m_pmi == nullptr || Record().rr_pmi == nullptr) {
      m_pmi = new CMacroInterpreter;
    } else {
      delete m_pmi;
      m_pmi = new CMacroInterpreter;
    }
    Record().rr_pmi = m_pmi;
    for (size_t i = 0; i < m_apenLamps.size(); i++) {
      m_pmi->SetVarValue(strConvertStringToID(("lamp" + std::to_string(i + 1)).c_str()),
                         HandleOf(m_apenLamps[i]));
    }
    SetLampsArray();
    m_pmi->SetVarValue(strConvertStringToID("n"), vntINDEXToVariant(0));
    Start("Main", 1 + INDEX(iProgram % 3));
    std::mt19937 rng{static_cast<unsigned>(iProgram)};
    INDEX ctStepsAtLimit = 0;
    for (INDEX iStep = 0; iStep < 200 && m_pmi != nullptr; iStep++) {
      Step(iStep * 0.05);
      if (m_pmi == nullptr) break;  // a lamp deleted the interpreter
      const INDEX ctThreads = Threads();
      ASSERT_LE(ctThreads, MAC_MAX_THREADS) << strProgram;
      if (ctThreads == MAC_MAX_THREADS && ++ctStepsAtLimit > 3) {
        ctAtLimit++;
        break;
      }
      // Between the steps: a latent ticket ends, a lamp rings, an event is delivered.
      Capture([&] {
        const SLONG slTicket = SLONG(1 + rng() % 3);
        if (rng() % 4 == 0) mactest::tstFree(slTicket);
        if (rng() % 5 == 0) mactest::tstTake();
        CEntity* pen = m_apenLamps[rng() % m_apenLamps.size()];
        if (rng() % 3 == 0) macSendEvent(pen, strConvertStringToID("Rang"));
        if (Record().rr_pmi != nullptr && rng() % 6 == 0) {
          Record().rr_pmi->ProcessEvent(pen, strConvertStringToID("Rang"));
        }
      });
      if (Record().rr_pmi == nullptr) m_pmi = nullptr;
    }
    // The program's threads go with their interpreter, and the lamps forget their tickets.
    if (Record().rr_pmi != nullptr) delete Record().rr_pmi;
    Record().rr_pmi = nullptr;
    m_pmi = nullptr;
    Record().rr_mapTickets.clear();
    Record().rr_mlidTaken.Invalidate();
    Trace();
    m_pmp = nullptr;
    wd.End();
    if (HasFatalFailure()) return;
  }
  // The generator writes programs that compile, and some of them reach the limit.
  EXPECT_GE(ctClean, ctPrograms * 9 / 10);
  EXPECT_GE(ctAtLimit, 1);
}

}  // namespace
