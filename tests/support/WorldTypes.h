// The declarations of worlds, entities and the domains they hold, made once per process as the
// engine's start-up makes them, for tests and benchmarks that build worlds without starting the
// engine. Header-only, part of the test-support folder.
#pragma once

#include "collision/CollisionDeclarationUnits.h"
#include "coredecl/CoreDeclarations.h"
#include "macro/MacroDeclarationUnits.h"
#include "media/MediaDeclarationUnits.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "renderer/RendererDeclarationUnits.h"
#include "startup/StartupDeclarationUnits.h"
#include "world/WorldDeclarationUnits.h"

namespace DrovaneEngine {

// The declarations of worlds, entities and their domains, after module "Core".
inline void DeclareWorldDeclarations() {
  mdDeclareGenericGrid2D();
  mdDeclareAspect();
  mdDeclareEntity();
  mdDeclareEntityIterator();
  mdDeclareEntityClass();
  mdDeclareEntityProperties();
  mdDeclareRenderingDomain();
  mdDeclarePhysicsDomain();
  mdDeclareCollisionDomain();
  mdDeclareCollisionGrid();
  mdDeclareStateManager();
  mdDeclareScriptingDomain();
  mdDeclareMacroInterpreter();
  mdDeclareSoundSyncList();
  mdDeclareMovieSyncList();
  mdDeclareVibroSyncList();
  mdDeclareWorldSaveData();
  mdDeclareWorld();
  mdDeclareWorldService();
  mdDeclareSimulation();
  mdDeclareSimulationSettings();
  mdDeclareProject();
}

// Declarations stay registered across the tests' reset, so once is enough.
inline void DeclareWorldTypes() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  mdDeclareModuleCore();
  DeclareWorldDeclarations();
}

}  // namespace DrovaneEngine
