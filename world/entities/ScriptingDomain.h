// The scripting domain of a world: its state manager and the entities stepped every simulation
// step in order of precedence.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/MetaData.h"
#include "world/machine/StateManager.h"

namespace DrovaneEngine {

class CEntity;

// An entity whose OnStep runs every step; the null handle marks a cleared stepper.
struct CEntityStepper {
  MD_DECLARE_CLASS(CEntityStepper)
  Handle<CEntity> es_henEntity;
  INDEX es_iPrecedence = 0;  // lower values step first
};

class CScriptingDomain {
  MD_DECLARE_ROOT_CLASS(CScriptingDomain)
 public:
  CScriptingDomain();
  CScriptingDomain(const CScriptingDomain&) = delete;
  CScriptingDomain& operator=(const CScriptingDomain&) = delete;
  virtual ~CScriptingDomain();

  void EnableStepping(CEntity* pen, SLONG slPrecedence);
  void DisableStepping(CEntity* pen);
  BOOL IsSteppingEnabled(CEntity* pen);
  // Steps the steppers, then runs the think queue's due entries at the simulation time.
  void Step();
  void RemoveEntity(CEntity* pen);
  // The same for an entity already destroyed, by the meta handle it had: its destructor may
  // run script code, which would clear the machine's stop flags that the removal sets.
  void RemoveEntity(const CMetaHandle& mh);
  void Activate();
  void Deactivate();
  void OnSimStart();
  void Reset();
  void ClearThinkers();
  // The state manager; a domain read from a file that lacked one gets a new, empty one.
  CStateManager* GetStateManager();

  CStaticStackArray<CEntityStepper> sd_aesSteppers;
  BOOL sd_bUpdateSteppers = FALSE;     // re-sort and compact before the next calls
  CStateManager* sd_pstmStateManager;  // owned; null only after a read that lacked it

 private:
  BOOL sd_bOwnedByNew = FALSE;  // made without its data type (none declared): freed by delete
};

// The order of two steppers: ascending precedence, cleared steppers last. Negative when a
// steps first; compares without subtracting, so extreme precedences cannot overflow.
int sdCompareSteppers(const CEntityStepper& esA, const CEntityStepper& esB);

}  // namespace DrovaneEngine
