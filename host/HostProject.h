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
//     const int iResult = drovane_host::hpPlay(po);
//     if (iResult != 0) DrovaneEngine::corSetExitCode(iResult);
//   }
//   int main(int argc, char** argv) { return DrovaneEngine::engRun(&GameMain, argc, argv, "game"); }
#pragma once

#include <string>
#include <vector>

#include "Core/Object.h"
#include "Core/Resource.h"
#include "world/Project.h"

namespace drovane_host {

using namespace DrovaneEngine;

struct CPlayOptions {
  std::string po_strWorld;        // a world file to start
  std::string po_strLoad;         // or a saved game to load
  std::string po_strSave;         // a saved game to write at the end; "" for none
  double po_dRunSeconds = 0.0;    // simulated seconds to play
  double po_dStepSeconds = 0.05;  // simulated seconds per step, 0.001 to 0.1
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
class CHostProjectInstance : public CProjectInstance {
 public:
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
  void OnWorldStarted() override {}
  BOOL OnWorldStopped(const char*) override { return TRUE; }
  void HostOperation19() override {}
  void HostOperation20() override {}
  void HostOperation21() override {}
  void HostOperation22() override {}
  BOOL IsGameRunning() override { return TRUE; }
  void HostOperation24() override {}
  // A headless game offers no LAN session.
  CEnumeratedSession* GetEnumeratedSession() override { return nullptr; }
  void HostOperation26() override {}
  void HandleMessage(const CString& strMessage, const CVariantList* pvlArgs) override;

  std::vector<std::string> hpi_astrMessages;  // what the engine sent, in order
  std::string hpi_strDisconnectReason;         // of the last "Message.Network.DisconnectedByServer"
};

// Plays as the options say. The script modules ("*.scm") in the folder of the world (of the
// saved game's source world) are loaded first and their entity classes registered. 0 when the
// game ran (and was saved when asked); 1, with the reason printed, when a file was refused, the
// world did not start or the save failed; 2 for options out of range.
int hpPlay(const CPlayOptions& po);

// Loads every script module ("*.scm") of the folder and registers its entity classes; the
// modules stay loaded while the holder lives. false, with the error printed, when one fails.
bool hpLoadScriptModules(const CString& strDir, std::vector<Ptr<CResource>>& apresModules);

}  // namespace drovane_host
