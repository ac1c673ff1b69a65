// The game side of the engine: the host's project, its running project instance (asked around
// every world change and sent the engine's messages) and the game start parameters.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEnumeratedSession;
class CSimulation;
class CVariantList;

// What a game starts with; the host fills and reads them.
class CBaseGameParams {
  MD_DECLARE_ROOT_CLASS(CBaseGameParams)
 public:
  CBaseGameParams() = default;
  virtual ~CBaseGameParams() = default;

  CString bgp_strWorld;
  QuatVect bgp_qvStartPos = QuatVect::Identity();
  CString bgp_strCommands;
};

// The host's project: a resource of its own class. The engine calls only CreateWorldInfo.
class CProject : public CResource {
 public:
  CDataType* mdGetDataType() const override = 0;
  static inline CDataType* md_pdtDataType = nullptr;
  virtual void HostOperation1() = 0;
  virtual void HostOperation2() = 0;
  // Asked when a world of a resource file without a world-info entity becomes current.
  virtual void CreateWorldInfo() = 0;
  virtual void HostOperation4() = 0;
};

// The running game. The host derives its own class and implements every operation; the engine
// calls those documented below. Destroying an instance stops, removes and deletes its
// simulation; it does not change the current instance.
class CProjectInstance {
 public:
  static inline CDataType* md_pdtDataType = nullptr;
  CProjectInstance() = default;
  CProjectInstance(const CProjectInstance&) = delete;
  CProjectInstance& operator=(const CProjectInstance&) = delete;
  virtual CDataType* mdGetDataType() const = 0;
  virtual ~CProjectInstance();

  virtual void HostOperation3() = 0;
  virtual void HostOperation4() = 0;
  virtual void HostOperation5() = 0;
  virtual void HostOperation6() = 0;
  virtual void HostOperation7() = 0;
  virtual void HostOperation8() = 0;
  virtual void HostOperation9() = 0;
  virtual void HostOperation10() = 0;
  virtual void HostOperation11() = 0;
  virtual void HostOperation12() = 0;
  // After it became current, and before it stops being current.
  virtual void OnSetCurrent() = 0;
  virtual void OnUnsetCurrent() = 0;
  // Before a world loads; FALSE makes the simulation wait one step.
  virtual BOOL PreWorldChange(const char* strWorldFile) = 0;
  // After every completed world change, with or without a resulting world.
  virtual void PostWorldChange() = 0;
  // After a new world (not a saved game) started, before its entities start.
  virtual void OnWorldStarted() = 0;
  // After the running world stopped for a change; FALSE makes the simulation wait one step.
  virtual BOOL OnWorldStopped(const char* strWorldName) = 0;
  virtual void HostOperation19() = 0;
  virtual void HostOperation20() = 0;
  virtual void HostOperation21() = 0;
  virtual void HostOperation22() = 0;
  // Whether a game runs (the renderer draws with the editor's settings otherwise).
  virtual BOOL IsGameRunning() = 0;
  // In the editor, TRUE keeps the game's rendering modes instead of the editor's settings.
  virtual BOOL OverridesEditorRendering() = 0;
  // The description of the game that LAN enumeration sends; must not be null.
  virtual CEnumeratedSession* GetEnumeratedSession() = 0;
  virtual void HostOperation26() = 0;
  // A named message of the engine; the arguments are null when there are none.
  virtual void HandleMessage(const CString& strMessage, const CVariantList* pvlArgs) = 0;

  Ptr<CSmartObject> pri_pprjProject;          // set by the host
  CSimulation* pri_psimSimulation = nullptr;  // owned; null when none
};

CProjectInstance* priGetCurrent();
// OnUnsetCurrent of the old instance, then OnSetCurrent of the new one (when not null).
void priSetCurrent(CProjectInstance* ppri);
// HandleMessage of the current instance; dropped without one.
void priSendMessage(const CString& strMessage, const CVariantList* pvlArgs);
// The enumerated session of the current instance for LAN enumeration; null (with an error)
// when there is no instance or it gives none.
CEnumeratedSession* priGetEnumeratedSession();

// The engine's messages to the project instance.
inline constexpr const char* PRI_MSG_WRONG_WORLD_VERSION = "Message.Simulation.WrongWorldVersion";
inline constexpr const char* PRI_MSG_WORLD_LOAD_FAILED = "Message.Simulation.WorldLoadFailed";
inline constexpr const char* PRI_MSG_DISCONNECTED_BY_SERVER = "Message.Network.DisconnectedByServer";
inline constexpr const char* PRI_MSG_DEMO_PLAYBACK_FINISHED = "Message.Network.DemoPlaybackFinished";
inline constexpr const char* PRI_MSG_CONNECTION_LOST = "Message.Network.ConnectionLost";
inline constexpr const char* PRI_MSG_CABLE_DISCONNECTED = "Message.Network.CableDisconnected";

// The module-wide project.
void wldSetProject(CProject* pprj);
void wldUnsetProject();
CProject* wldGetProject();

}  // namespace DrovaneEngine
