// The parts of the world subsystem that are not built yet (the scripting domain with its state
// manager, saved-game data, the simulation clock), as far as worlds and entities use them.
#pragma once

#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Time.h"

namespace DrovaneEngine {

class CEntity;

// The simulation's clock: the engine time of the step being run.
extern Time _tmCurrentTime;

// The think queue of a world. The stand-in schedules nothing.
class CStateManager {
  MD_DECLARE_ROOT_CLASS(CStateManager)
 public:
  CStateManager() = default;
  CStateManager(const CStateManager&) = delete;
  CStateManager& operator=(const CStateManager&) = delete;
  virtual ~CStateManager() = default;
  virtual void SetNextThink(const CMetaHandle&, FLOAT, IDENT) {}
  virtual void ClearNextThink(const CMetaHandle&) {}
};

// The scripting domain: steppers and the state manager of one world. The stand-in keeps only
// the state manager, which it makes current while active.
class CScriptingDomain {
  MD_DECLARE_ROOT_CLASS(CScriptingDomain)
 public:
  CScriptingDomain();
  CScriptingDomain(const CScriptingDomain&) = delete;
  CScriptingDomain& operator=(const CScriptingDomain&) = delete;
  virtual ~CScriptingDomain();

  virtual void Activate();
  virtual void Deactivate();
  virtual void Reset() {}
  virtual void ClearThinkers() {}
  virtual void OnSimStart() {}
  virtual void RemoveEntity(CEntity*) {}
  virtual void EnableStepping(CEntity*, SLONG) {}
  virtual void DisableStepping(CEntity*) {}
  virtual BOOL IsSteppingEnabled(CEntity*) { return FALSE; }

  CStateManager* sd_pstmStateManager;  // owned, never null
};

// The current state manager; null when none.
CStateManager* stmGetStateManager();
void stmSetStateManager(CStateManager* pstm);

// The data of a saved game, owned by its world.
class CWorldSaveData {
  MD_DECLARE_ROOT_CLASS(CWorldSaveData)
 public:
  CWorldSaveData() = default;
  CWorldSaveData(const CWorldSaveData&) = delete;
  CWorldSaveData& operator=(const CWorldSaveData&) = delete;
  virtual ~CWorldSaveData() = default;
};

}  // namespace DrovaneEngine
