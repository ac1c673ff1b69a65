// Interpreters saved with their world and program, in the binary and the text form, and read
// back in the middle of a run: a Wait, a Run and a Foreach go on and print what an
// uninterrupted run prints; an interpreter saved during its own pass is read back idle.
#include <cctype>
#include <iterator>
#include <random>

#include "Core/Serialise.h"
#include "MacroRunTestSupport.h"
#include "support/FuzzGuard.h"
#include "world/entities/EntityProperties.h"

using namespace DrovaneEngine;
using mactest::Lines;
using mactest::Record;

namespace {

class MacroInterpreterSaveTest : public mactest::CMacroRunTest {
 protected:
  void SetUp() override {
    mactest::CMacroRunTest::SetUp();
    // A level keeps its entities apart from the properties they were made from.
    for (INDEX i = 0; i < m_pwo->wo_cepProperties.Count(); i++)
      m_pwo->wo_cepProperties.Pointer(i)->ep_penEntity = nullptr;
  }

  // The world, the program and the interpreter as one file of the form.
  std::string Save(BOOL bText) {
    CStaticStackArray<CResourceEntry> aeWrite;
    aeWrite.Push().re_mpObject = CMetaPointer(m_pwo->mdGetDataType(), static_cast<void*>(m_pwo));
    aeWrite.Push().re_mpObject = CMetaPointer(m_pmp->mdGetDataType(), static_cast<void*>(m_pmp.Get()));
    aeWrite.Push().re_mpObject = CMetaPointer(CMacroInterpreter::md_pdtDataType, static_cast<void*>(m_pmi));
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, aeWrite, bText);
    const SLONG slSize = strm.GetPos_t();
    strm.SeekBeg_t(0);
    std::string str(size_t(slSize), '\0');
    strm.Read_t(str.data(), slSize);
    return str;
  }
  // Saved and read back: the test goes on with what was read, as a game goes on with a saved
  // game it loaded.
  void SaveAndLoad(BOOL bText) { Load(Save(bText)); }
  void Load(const std::string& str) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(str.data(), SLONG(str.size()));
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aeRead;
    mdReadResourceEntries_t(strm, aeRead);
    ASSERT_EQ(aeRead.Count(), 3);
    // The old interpreter leaves its world's event list before the world goes.
    delete m_pmi;
    m_pmi = nullptr;
    Record().rr_pmi = nullptr;
    wldDestroyWorld(m_pwo);
    m_pwo = static_cast<CWorld*>(static_cast<CResource*>(aeRead[0].re_mpObject.mp_pObject));
    CResourceFile* prf = new CResourceFile;
    prf->RegisterResource(m_pwo, -1);
    m_pmp = static_cast<CMacroProgram*>(static_cast<CResource*>(aeRead[1].re_mpObject.mp_pObject));
    m_pmi = static_cast<CMacroInterpreter*>(aeRead[2].re_mpObject.mp_pObject);
    Record().rr_pmi = m_pmi;
    wldSetCurrent(m_pwo);
    // The lamps are the read world's, found through the globals that name them.
    for (size_t i = 0; i < m_apenLamps.size(); i++) {
      const CVariant vnt = m_pmi->GetVarValue(strConvertStringToID(("lamp" + std::to_string(i + 1)).c_str()));
      m_apenLamps[i] = static_cast<CEntity*>(vntVariantToHandle(vnt).GetPointer());
      ASSERT_NE(m_apenLamps[i], nullptr);
    }
  }

  // A new interpreter with the lamps as globals, Main started with lamp 1 as This.
  void Restart() {
    delete m_pmi;
    m_pmi = new CMacroInterpreter;
    Record().rr_pmi = m_pmi;
    for (size_t i = 0; i < m_apenLamps.size(); i++) {
      m_pmi->SetVarValue(strConvertStringToID(("lamp" + std::to_string(i + 1)).c_str()),
                         HandleOf(m_apenLamps[i]));
    }
    SetLampsArray();
    Start("Main");
  }

  // Steps at 0, 0.25, ... 5 seconds, saved and read back after the step with index iSave (none
  // when negative); the trace of the whole run.
  Lines Play(INDEX iSave, BOOL bText) {
    Restart();
    Trace();
    for (INDEX i = 0; i <= 20; i++) {
      Step(i * 0.25);
      if (i == iSave) {
        SaveAndLoad(bText);
        if (HasFatalFailure()) return Lines{};
      }
    }
    return Trace();
  }

  void CheckEverySavePoint(const char* strProgram, const Lines& astrWant) {
    Program(strProgram);
    const Lines astrWhole = Play(-1, FALSE);
    EXPECT_EQ(astrWhole, astrWant);
    for (BOOL bText : {FALSE, TRUE}) {
      for (INDEX iSave = 0; iSave <= 20; iSave++) {
        EXPECT_EQ(Play(iSave, bText), astrWhole)
            << (bText ? "text" : "binary") << " form, saved after step " << iSave;
        if (HasFatalFailure()) return;
      }
    }
  }
};

TEST_F(MacroInterpreterSaveTest, AWaitReadBackEndsWhenItsPeriodEnds) {
  CheckEverySavePoint(
      "Macro Main CObject\n{\n"
      "  Print \"a\"\n"
      "  Wait (1 sec)\n"
      "  Action lamp2.Switch(1)\n"
      "  Wait (2.5 sec)\n"
      "  Action This.Switch(2)\n"
      "  Print \"b\"\n"
      "}\n",
      Lines{"print a", "switch 1", "switch 2", "print b"});
}

TEST_F(MacroInterpreterSaveTest, ARunReadBackResumesItsCallerWhenTheFunctionItRanEnds) {
  CheckEverySavePoint(
      "Macro Main CObject\n{\n"
      "  Print \"a\"\n"
      "  Run lamp2.Sub\n"
      "  Print \"back\"\n"
      "  Wait (1 sec)\n"
      "  Action lamp3.Switch(9)\n"
      "}\n"
      "Macro Sub CObject\n{\n"
      "  Wait (1 sec)\n"
      "  Action This.Switch(2)\n"
      "  Wait (1 sec)\n"
      "  Print \"sub done\"\n"
      "}\n",
      Lines{"print a", "switch 2", "print sub done", "print back", "switch 9"});
}

TEST_F(MacroInterpreterSaveTest, AForeachReadBackGoesOnWithTheNextMember) {
  CheckEverySavePoint(
      "Macro Main CObject\n{\n"
      "  Foreach l in lamps {\n"
      "    Action l.Switch(3)\n"
      "    Wait (1 sec)\n"
      "    Action l.Switch(4)\n"
      "  }\n"
      "  Print \"end\"\n"
      "}\n",
      Lines{"switch 3", "switch 4", "switch 3", "switch 4", "switch 3", "switch 4", "print end"});
}

TEST_F(MacroInterpreterSaveTest, AnEventWaitReadBackWithItsWorldEndsInTheSendOfTheReadLamp) {
  for (BOOL bText : {FALSE, TRUE}) {
    Program(
        "Macro Main CObject\n{\n"
        "  Wait (event(lamp2.Rang))\n"
        "  Print \"rang\"\n"
        "  Wait (event(lamps.Rang))\n"
        "  Print \"again\"\n"
        "}\n");
    Restart();
    Step(0.0);
    SaveAndLoad(bText);
    ASSERT_FALSE(HasFatalFailure());
    Trace();
    // The world's event list came with the world: its waits name the read threads.
    Capture([&] { macSendEvent(m_apenLamps[0], strConvertStringToID("Rang")); });
    Capture([&] { macSendEvent(m_apenLamps[1], strConvertStringToID("Rang")); });
    EXPECT_EQ(Trace(), Lines{"print rang"}) << (bText ? "text" : "binary");
    Step(0.05);
    SaveAndLoad(bText);
    ASSERT_FALSE(HasFatalFailure());
    Capture([&] { macSendEvent(m_apenLamps[2], strConvertStringToID("Rang")); });
    EXPECT_EQ(Trace(), Lines{"print again"}) << (bText ? "text" : "binary");
    EXPECT_FALSE(Step(0.1));
  }
}

TEST_F(MacroInterpreterSaveTest, AnInterpreterSavedDuringItsOwnPassIsReadBackIdle) {
  Program(
      "Macro Main CObject\n{\n"
      "  Action lamp1.Hook()\n"
      "  Print \"a\"\n"
      "}\n");
  // The game is saved by a script that a macro action calls, inside the interpreter's pass.
  std::string strSaved;
  Record().rr_fnHook = [&] {
    strSaved = Save(TRUE);
    Record().rr_fnHook = nullptr;
  };
  Start("Main");
  EXPECT_FALSE(Step(0.0));
  EXPECT_EQ(Trace(), Lines{"print a"});
  ASSERT_FALSE(strSaved.empty());
  Load(strSaved);
  ASSERT_FALSE(HasFatalFailure());
  // The thread stands at the action that saved; run again, it goes on, ends and is removed at
  // the end of the pass, which it would not be under a pass that never ends.
  EXPECT_FALSE(Step(0.05));
  EXPECT_EQ(Trace(), Lines{"print a"});
  EXPECT_EQ(Threads(), 0);
}

// The program and an interpreter with threads in many states (a time wait, a caller blocked by
// Run and its callee, a Foreach, an event wait, an On handler, variables of both kinds), as one
// file; the lamps are outside it, so their handles are saved empty.
std::string SavedProgramAndInterpreter(CMacroProgram* pmp, CMacroInterpreter* pmi, BOOL bText) {
  CStaticStackArray<CResourceEntry> aeWrite;
  aeWrite.Push().re_mpObject = CMetaPointer(pmp->mdGetDataType(), static_cast<void*>(pmp));
  aeWrite.Push().re_mpObject = CMetaPointer(CMacroInterpreter::md_pdtDataType, static_cast<void*>(pmi));
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, aeWrite, bText);
  const SLONG slSize = strm.GetPos_t();
  strm.SeekBeg_t(0);
  std::string str(size_t(slSize), '\0');
  strm.Read_t(str.data(), slSize);
  return str;
}

TEST_F(MacroInterpreterSaveTest, DamagedSavedInterpretersAreRefusedOrRunWithoutHarm) {
  Program(
      "Macro Main CObject\n{\n"
      "  n = 1\n"
      "  Run lamp2.Sub\n"
      "  Print n\n"
      "} On (event(lamp3.Rang)) do {\n"
      "  Print \"rang\"\n"
      "}\n"
      "Macro Sub CObject\n{\n"
      "  Foreach l in lamps {\n"
      "    Wait (1 sec)\n"
      "  }\n"
      "}\n"
      "Macro Other CObject\n{\n"
      "  Wait (event(lamp1.Rang))\n"
      "  ExitAllThreads\n"
      "}\n");
  Start("Main");
  Start("Other");
  Step(0.0);
  Step(0.5);
  Step(1.5);
  ASSERT_EQ(Threads(), 3);
  mactest::CConsoleCapture ccSave;
  const std::string astrSaved[2] = {SavedProgramAndInterpreter(m_pmp, m_pmi, FALSE),
                                    SavedProgramAndInterpreter(m_pmp, m_pmi, TRUE)};
  ccSave.End();

  // Threads that name no interpreter are the reading interpreter's: its handler starts when
  // the event comes, and ExitAllThreads ends them all. (Saved with the world, so that the lamps
  // are in the file.)
  {
    const std::string strWhole = Save(TRUE);
    // Every "10 = @N;  // mt_pmiiMacroInterpreterImp" becomes "10 = null;  // ...".
    const std::string strTail = ";  // mt_pmiiMacroInterpreterImp";
    std::string strEdited;
    INDEX ctEdited = 0;
    size_t iFrom = 0;
    for (size_t i; (i = strWhole.find("10 = @", iFrom)) != std::string::npos;) {
      size_t iDigits = i + 6, iEnd = iDigits;
      while (iEnd < strWhole.size() && std::isdigit(static_cast<unsigned char>(strWhole[iEnd]))) iEnd++;
      const bool bHandle = iEnd > iDigits && strWhole.compare(iEnd, strTail.size(), strTail) == 0;
      strEdited += strWhole.substr(iFrom, i - iFrom) + (bHandle ? "10 = null" : strWhole.substr(i, iEnd - i));
      ctEdited += bHandle ? 1 : 0;
      iFrom = iEnd;
    }
    strEdited += strWhole.substr(iFrom);
    ASSERT_EQ(ctEdited, 3);
    Load(strEdited);
    ASSERT_FALSE(HasFatalFailure());
    m_ctPrinted = mac_ctPrinted;
    Trace();
    Capture([&] { m_pmi->ProcessEvent(m_apenLamps[2], strConvertStringToID("Rang")); });
    EXPECT_TRUE(Step(1.6));
    EXPECT_EQ(Trace(), Lines{"print rang"});
    EXPECT_EQ(Threads(), 3);
    At(4.0);
    macSendEvent(m_apenLamps[0], strConvertStringToID("Rang"));
    EXPECT_FALSE(Step(4.0));
    EXPECT_EQ(Threads(), 0);
  }

  CFuzzCrashReport fcr("MacroInterpreterSaveTest");
  CFuzzWatchdog wd("MacroInterpreterSaveTest", std::chrono::seconds(20));
  INDEX ctRead = 0;
  // A file that reads is an interpreter that steps, takes events and is deleted; one that does
  // not is refused with an error.
  auto fnTry = [&](const std::string& strData, const std::string& strWhat) {
    wd.Begin(strWhat);
    mactest::CConsoleCapture cc;
    CStream strm;
    strm.OpenMemory();
    if (!strData.empty()) strm.Write_t(strData.data(), SLONG(strData.size()));
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aeRead;
    std::string strError;
    try {
      mdReadResourceEntries_t(strm, aeRead);
    } catch (const CException& e) {
      strError = e.GetDescription();
    }
    if (!strError.empty()) {
      EXPECT_EQ(aeRead.Count(), 0) << strWhat;
    } else if (aeRead.Count() == 2 &&
               mdIsDerivedFrom(aeRead[0].re_mpObject.mp_pdtType, CMacroProgram::md_pdtDataType) &&
               aeRead[1].re_mpObject.mp_pdtType == CMacroInterpreter::md_pdtDataType) {
      ctRead++;
      Ptr<CMacroProgram> pmp(
          static_cast<CMacroProgram*>(static_cast<CResource*>(aeRead[0].re_mpObject.mp_pObject)));
      CMacroInterpreter* pmi = static_cast<CMacroInterpreter*>(aeRead[1].re_mpObject.mp_pObject);
      for (INDEX i = 0; i < 8; i++) {
        At(2.0 + i * 0.5);
        pmi->OnStep();
        pmi->ProcessEvent(m_apenLamps[2], strConvertStringToID("Rang"));
        macSendEvent(m_apenLamps[0], strConvertStringToID("Rang"));
      }
      pmi->StartProgramFunction(pmp, strConvertStringToID("Main"), CVariant(), FALSE);
      pmi->OnStep();
      delete pmi;
    } else {
      for (INDEX i = 0; i < aeRead.Count(); i++) mdDelete(aeRead[i].re_mpObject);
    }
    cc.End();
    wd.End();
  };

  // Whole, then truncated at every length (every seventh in the text form).
  for (BOOL bText : {FALSE, TRUE}) {
    const std::string& strData = astrSaved[bText ? 1 : 0];
    fnTry(strData, "whole");
    for (size_t ct = 0; ct < strData.size(); ct += bText ? 7 : 1) {
      fnTry(strData.substr(0, ct),
            std::string(bText ? "text" : "binary") + " truncated at " + std::to_string(ct));
    }
  }
  EXPECT_GE(ctRead, 2);
  // Bytes changed at places and to values of a fixed seed: flipped bits, and in the text form
  // digits, references and names changed too.
  std::mt19937 rng(4801);
  for (BOOL bText : {FALSE, TRUE}) {
    const std::string& strData = astrSaved[bText ? 1 : 0];
    for (INDEX iCase = 0; iCase < 3000; iCase++) {
      std::string str = strData;
      const size_t iAt = size_t(rng() % str.size());
      const unsigned char ubMask = static_cast<unsigned char>(1u << (rng() % 8));
      if (bText && (str[iAt] >= '0' && str[iAt] <= '9')) {
        str[iAt] = char('0' + rng() % 10);
      } else {
        str[iAt] = char(static_cast<unsigned char>(str[iAt]) ^ ubMask);
      }
      fnTry(str, std::string(bText ? "text" : "binary") + " byte " + std::to_string(iAt) + " changed");
      if (HasFailure()) return;
    }
  }
}

}  // namespace
