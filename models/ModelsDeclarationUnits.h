// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. models/ModelsDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define MODELS_DECLARATION_UNITS(X) \
  X(mdDeclareEvaluationQuery)       \
  X(mdDeclareAnimEvent)             \
  X(mdDeclareMotionHandler)         \
  X(mdDeclareAnimQueueImp)          \
  X(mdDeclarePlayedAnim)            \
  X(mdDeclareAnimSet)               \
  X(mdDeclareAnimHost)              \
  X(mdDeclareDestructionHolder)     \
  X(mdDeclareDestructionData)       \
  X(mdDeclareDFXDistributionBox)    \
  X(mdDeclareDFXDistributionLine)   \
  X(mdDeclareDFXDistributionSphere) \
  X(mdDeclareDFXDistribution)       \
  X(mdDeclareCollisionMesh)         \
  X(mdDeclareCustomModelData)       \
  X(mdDeclareIKMotionHandler)       \
  X(mdDeclareMesh)                  \
  X(mdDeclareModelInstanceCache)    \
  X(mdDeclareModelCacheSettings)    \
  X(mdDeclareModelMutator)          \
  X(mdDeclareModelSettings)         \
  X(mdDeclareShadowSettings)        \
  X(mdDeclareModelConfiguration)    \
  X(mdDeclareModelInstance)         \
  X(mdDeclareRenderMesh)            \
  X(mdDeclareSkeleton)

namespace DrovaneEngine {

#define MODELS_DECLARE_UNIT_PROTOTYPE(fn) void fn();
MODELS_DECLARATION_UNITS(MODELS_DECLARE_UNIT_PROTOTYPE)
#undef MODELS_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
