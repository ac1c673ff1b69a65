// The parts of the world subsystem that are not built yet (saved-game data, the simulation
// clock), as far as worlds and entities use them.
#pragma once

#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Time.h"

namespace DrovaneEngine {

// The simulation's clock: the engine time of the step being run.
extern Time _tmCurrentTime;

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
