// The game side of the engine for a headless game: the project and project instance that a
// game registers, and hpPlay, which starts a world file or loads a saved game, plays it for a
// given simulated time with a fixed step and can save the game at the end. It uses only the
// engine's and Core's headers, so that a game built against the installed engine compiles the
// same files:
//
//   void GameMain() {
//     drovane_host::CPlayOptions po;
//     po.po_strWorld = "content/Sample.wld";
//     po.po_dRunSeconds = 10.0;
//     po.po_strMacro = "content/Sample.macro";  // optional: a macro program runs in the world
//     const int iResult = drovane_host::hpPlay(po);
//     if (iResult != 0) DrovaneEngine::corSetExitCode(iResult);
//   }
//   int main(int argc, char** argv) { return DrovaneEngine::engRun(&GameMain, argc, argv, "game"); }
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "Core/Object.h"
#include "Core/Resource.h"
#include "network/Enumeration.h"
#include "world/simulation/Project.h"

namespace DrovaneEngine {
class CBody;
class CMacroInterpreter;
}

namespace drovane_host {

using namespace DrovaneEngine;

struct CPlayOptions {
  std::string po_strWorld;        // a world file to start
  std::string po_strLoad;         // or a saved game to load
  std::string po_strSave;         // a saved game to write at the end; "" for none
  double po_dRunSeconds = 0.0;    // simulated seconds to play
  double po_dStepSeconds = 0.05;  // simulated seconds per step, 0.001 to 0.1
  std::string po_strMacro;        // a macro program that runs in the world; "" for none
  // A text file that gets the state of every body of the current world every 0.5 s of simulated
  // time and at the end of the play, one line per body sorted by name (the entity's name in the
  // world file, then ".<part>" for a mechanism's part; an entity without a name is "#<id>"):
  //   phy t=<t> <entity>[.<part>] p=<x>,<y>,<z> q=<x>,<y>,<z>,<w> v=<x>,<y>,<z> <awake|asleep>
  // with six decimals and no negative zero, so that traces compare as text; "" for none.
  std::string po_strPhysicsTrace;
  // Called after each step when set (the host draws a frame there); the play runs until it
  // returns false, or to the time to play when that is above 0.
  std::function<bool()> po_fnFrame;
};

// The project of a headless game: it makes no world-info entities.
class CHostProject : public CProject {
 public:
  CDataType* mdGetDataType() const override { return CProject::md_pdtDataType; }
  void HostOperation1() override {}
  void HostOperation2() override {}
  void CreateWorldInfo() override {}
  void HostOperation4() override {}
};

// The running game: it is always ready for a world change and reports the engine's messages.
// With a macro program it owns the program's interpreter while a world runs: made when the
// world starts (with one global per named entity of that world's file, holding the entity's
// handle, and "Main" started), stepped after every simulation step, deleted before the world
// stops (at the end of the play, or in the step that takes a change to another world). A saved
// game does not keep the interpreter: a loaded game starts the program again.
class CHostProjectInstance : public CProjectInstance {
 public:
  CHostProjectInstance() = default;
  CHostProjectInstance(const CHostProjectInstance&) = delete;
  CHostProjectInstance& operator=(const CHostProjectInstance&) = delete;
  ~CHostProjectInstance() override;
  CDataType* mdGetDataType() const override { return CProjectInstance::md_pdtDataType; }
  void HostOperation3() override {}
  void HostOperation4() override {}
  void HostOperation5() override {}
  void HostOperation6() override {}
  void HostOperation7() override {}
  void HostOperation8() override {}
  void HostOperation9() override {}
  void HostOperation10() override {}
  void HostOperation11() override {}
  void HostOperation12() override {}
  void OnSetCurrent() override {}
  void OnUnsetCurrent() override {}
  BOOL PreWorldChange(const char*) override { return TRUE; }
  void PostWorldChange() override {}
  void OnWorldStarted() override { StartMacroProgram(); }
  // The play deletes the interpreter before a change stops its world; a world stopped without
  // the play seeing it leaves none behind either.
  BOOL OnWorldStopped(const char*) override {
    StopMacroProgram();
    return TRUE;
  }
  void HostOperation19() override {}
  void HostOperation20() override {}
  void HostOperation21() override {}
  void HostOperation22() override {}
  BOOL IsGameRunning() override { return TRUE; }
  BOOL OverridesEditorRendering() override { return FALSE; }
  // A headless game offers no LAN session.
  // What a LAN enumeration hears of this game: the running world's name.
  CEnumeratedSession* GetEnumeratedSession() override;
  void HostOperation26() override {}
  void HandleMessage(const CString& strMessage, const CVariantList* pvlArgs) override;

  // The macro program's interpreter for the running world (nothing without a program or while
  // one runs already), its step and its end.
  void StartMacroProgram();
  void StepMacroProgram();
  void StopMacroProgram();

  std::vector<std::string> hpi_astrMessages;  // what the engine sent, in order
  Ptr<CResource> hpi_presMacro;               // the macro program (a CMacroProgram), or null
  Ptr<CResource> hpi_presNames;               // the world file whose properties name the entities
  CMacroInterpreter* hpi_pmiMacro = nullptr;  // owned while a world runs
  std::string hpi_strDisconnectReason;        // of the last "Message.Network.DisconnectedByServer"
  CEnumeratedSession hpi_esSession;           // the record GetEnumeratedSession fills
};

// Reads a macro program: a ".mac" resource from the stock as it is, or source text compiled
// with its errors printed as "FILE(LINE,COLUMN) : error : MESSAGE" (the correct functions still
// run). Null, with the reason printed, when the file cannot be read.
Ptr<CResource> hpLoadMacroProgram(const char* strFile);

// Declares the game's script-callable functions once (the script modules compile against them):
// hpSendMacroEvent(Handle<CEntity> henSender, CString strEvent) sends a macro event from the
// entity, so that the threads waiting for it run at once.
void hpDeclareGameFunctions();

// Plays as the options say. The script modules ("*.scm") in the folder of the world (of the
// saved game's source world) are loaded first and their entity classes registered. 0 when the
// game ran (and was saved when asked); 1, with the reason printed, when a file was refused, the
// world did not start or refers to resources that cannot be read, the macro program could not be read, the save failed or the physics
// trace could not be written; 2 for options out of range.
int hpPlay(const CPlayOptions& po);
// The signal (SIGINT, SIGTERM) that asks the plays to end, 0 while none came. A game's signal
// handler sets it (hpRequestStop); hpPlay, the network plays and the demo playback then end at
// their next frame as they end at their time (the game saved when asked, clients disconnected,
// dumps written).
extern volatile std::sig_atomic_t hp_iStopSignal;
// Async-signal-safe: records the signal; a script that still runs a second later (one that
// does not end, holding the step up) is stopped then, through SIGALRM.
void hpRequestStop(int iSignal);
// Called once a play has seen the stop: the pending stop of a script is dropped, so that the
// scripts of the shutdown (a disconnect, a save) run.
void hpEndStop();

// The name of the body's part in the mechanism it belongs to; "" for a body of no mechanism and
// for the one body of a mechanism that has one (a box, a door: its entity's name says enough).
// The mechanism is the one its hulls on the body name, else the one its entity's script built.
CString hpGetBodyPartName(CBody* pbo);

// The network step of each frame hpPlay plays (netStep; the host's demos put theirs here).
extern void (*hp_pfnNetStep)();

// Loads every script module ("*.scm") of the folder and registers its entity classes; the
// modules stay loaded while the holder lives; the game's functions are declared first. false,
// with the error printed, when one fails.
bool hpLoadScriptModules(const CString& strDir, std::vector<Ptr<CResource>>& apresModules);

}  // namespace drovane_host
