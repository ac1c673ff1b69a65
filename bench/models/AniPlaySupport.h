// Shared pieces of the animation-play and model benchmarks: the declarations made once per
// program and a queue over a chosen anim host.
#pragma once

#include "Core/MetaDeclare.h"
#include "coredecl/CoreDeclarations.h"
#include "models/AnimEvent.h"
#include "models/AnimHost.h"
#include "models/AnimQueue.h"
#include "models/AnimSet.h"
#include "models/ModelsDeclarationUnits.h"

namespace anibench {

using namespace DrovaneEngine;

// The animation classes, unless another benchmark of the program declared them already.
inline void DeclareAnimationOnce() {
  if (mdFindByName("CAnimSet") != nullptr) return;
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  mdDeclareEvaluationQuery();
  mdDeclareAnimEvent();
  mdDeclareMotionHandler();
  mdDeclareAnimQueueImp();
  mdDeclarePlayedAnim();
  mdDeclareAnimSet();
  mdDeclareAnimHost();
  mdModuleDeclareEnd();
}

// The animation classes and the model configuration with its instance cache and settings.
inline void DeclareModelInstances() {
  DeclareAnimationOnce();
  mdModuleDeclareBeg("Engine");
  mdDeclareModelConfiguration();
  mdDeclareModelInstanceCache();
  mdDeclareModelCacheSettings();
  mdDeclareModelSettings();
  mdModuleDeclareEnd();
}

class CBenchAnimQueue : public CAnimQueue {
 public:
  CAnimHost* baq_pah = nullptr;
  CAnimHost* FindAnimHost() const override { return baq_pah; }
  CAnimHost* GetAnimHost() const override { return baq_pah; }
};

}  // namespace anibench
