// The declaration units of meta-data module "Engine" in their call order, and the table through
// which start-up calls them. The order is one central list: start-up walks it, and
// engine/DeclarationTable.cpp, which sits above every folder, fills the table from it, so a unit
// that no folder defines fails the link of every program built on the engine library and
// start-up never links upward. Only start-up and the table include this list; each unit's
// prototype is in the header of the folder that defines it (<folder>/<Folder>DeclarationUnits.h).
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// One function per source file, in the order of the source tree, folder by folder (animation,
// value types and diagnostics, collision, destruction effects, the system report, entities,
// graphics, shaders, bakers, textures, vertex buffers, input, macro language, materials, models,
// movies, networking, physics, remote console, rendering, compiler, virtual machine, sound,
// terrain, vibration, projects, scripting domain, simulation, worlds). Each registers the
// declarations of its file under the module being declared.
#define ENG_DECLARATION_UNITS(X)              \
  X(mdDeclareEvaluationQuery)                 \
  X(mdDeclareAnimEvent)                       \
  X(mdDeclareMotionHandler)                   \
  X(mdDeclareAnimQueueImp)                    \
  X(mdDeclarePlayedAnim)                      \
  X(mdDeclareAnimSet)                         \
  X(mdDeclareAnimHost)                        \
  X(mdDeclareBenchmark)                       \
  X(mdDeclareCombineGraph)                    \
  X(mdDeclareMemoryDebugging)                 \
  X(mdDeclareGenericGrid2D)                   \
  X(mdDeclareGradient)                        \
  X(mdDeclareGraph)                           \
  X(mdDeclareLinearGraph)                     \
  X(mdDeclareProfilerDisplay)                 \
  X(mdDeclareRandomGraph)                     \
  X(mdDeclareSineGraph)                       \
  X(mdDeclareStepDownGraph)                   \
  X(mdDeclareStepGraph)                       \
  X(mdDeclareStepUpGraph)                     \
  X(mdDeclareText)                            \
  X(mdDeclareValueGraph)                      \
  X(mdDeclareVariantKinds)                    \
  X(mdDeclareVariantImpVoid)                  \
  X(mdDeclareVariantList)                     \
  X(mdDeclareVariant)                         \
  X(mdDeclareCollisionDomain)                 \
  X(mdDeclareCollisionGrid)                   \
  X(mdDeclareCollisionQueries)                \
  X(mdDeclareDummyHull)                       \
  X(mdDeclareFluidHull)                       \
  X(mdDeclareForceFieldHull)                  \
  X(mdDeclareHull)                            \
  X(mdDeclareModelHull)                       \
  X(mdDeclarePrimitiveHull)                   \
  X(mdDeclareDestructionHolder)               \
  X(mdDeclareDestructionData)                 \
  X(mdDeclareDFXDistributionBox)              \
  X(mdDeclareDFXDistributionLine)             \
  X(mdDeclareDFXDistributionSphere)           \
  X(mdDeclareDFXDistribution)                 \
  X(mdDeclareSystemInfo)                      \
  X(mdDeclareAspect)                          \
  X(mdDeclareEntityClass)                     \
  X(mdDeclareEntityIterator)                  \
  X(mdDeclareEntityProperties)                \
  X(mdDeclareEntity)                          \
  X(mdDeclareGfxColorFormat)                  \
  X(mdDeclareDefaultShaderService)            \
  X(mdDeclareDrawPort)                        \
  X(mdDeclareFontService)                     \
  X(mdDeclareFont)                            \
  X(mdDeclareTextAlignment)                   \
  X(mdDeclareGfxSettings)                     \
  X(mdDeclareScreenShot)                      \
  X(mdDeclareShaderReload)                    \
  X(mdDeclareShader)                          \
  X(mdDeclareArrayBaker)                      \
  X(mdDeclareGradientBaker)                   \
  X(mdDeclareHeightGradientBaker)             \
  X(mdDeclareTextureBakerLightMap)            \
  X(mdDeclareTextureBakerMixTextures)         \
  X(mdDeclareTextureBakerSimpleColor)         \
  X(mdDeclareTextureBakerSimpleTexture)       \
  X(mdDeclareTextureBakerTerrainTexture)      \
  X(mdDeclareTextureBaker)                    \
  X(mdDeclareBaseTexture)                     \
  X(mdDeclareColorTexture)                    \
  X(mdDeclareMovieTexture)                    \
  X(mdDeclareStaticTexture)                   \
  X(mdDeclareTextureModifier)                 \
  X(mdDeclareTextureUploadTask)               \
  X(mdDeclareTexture)                         \
  X(mdDeclareVertexBufferUploadTask)          \
  X(mdDeclareVertexBuffer)                    \
  X(mdDeclareGfxEnums)                        \
  X(mdDeclareControlBlockTable)               \
  X(mdDeclareInputBindingsData)               \
  X(mdDeclareInputBindings)                   \
  X(mdDeclareInput)                           \
  X(mdDeclareObjectExpressionOperators)       \
  X(mdDeclareMacroExpressions)                \
  X(mdDeclareMacroInterpreterImp)             \
  X(mdDeclareMacroInterpreter)                \
  X(mdDeclareMacroFunctions)                  \
  X(mdDeclareMacroGroupFunctions)             \
  X(mdDeclareMacroProgramEditInterface)       \
  X(mdDeclareMacroProgram)                    \
  X(mdDeclareMacroSourceMarkers)              \
  X(mdDeclareMacroStatements)                 \
  X(mdDeclareMacroVariants)                   \
  X(mdDeclareMaterials)                       \
  X(mdDeclareSelectionProvider)               \
  X(mdDeclareCollisionMesh)                   \
  X(mdDeclareCollisionMeshSettings)           \
  X(mdDeclareCustomModelData)                 \
  X(mdDeclareIKMotionHandler)                 \
  X(mdDeclareMesh)                            \
  X(mdDeclareModelInstanceCache)              \
  X(mdDeclareModelCacheSettings)              \
  X(mdDeclareModelMutator)                    \
  X(mdDeclareModelSettings)                   \
  X(mdDeclareShadowSettings)                  \
  X(mdDeclareModelConfiguration)              \
  X(mdDeclareModelInstance)                   \
  X(mdDeclareRenderMesh)                      \
  X(mdDeclareSkeleton)                        \
  X(mdDeclareMovieChannelImp)                 \
  X(mdDeclareMovieChannel)                    \
  X(mdDeclareMovieFeeder)                     \
  X(mdDeclareMovieSoundFeeder)                \
  X(mdDeclareMovieSound)                      \
  X(mdDeclareMovieSyncList)                   \
  X(mdDeclareBaseMovie)                       \
  X(mdDeclareClientInterface)                 \
  X(mdDeclareCommunicationInterface)          \
  X(mdDeclareDemo)                            \
  X(mdDeclareNetwork)                         \
  X(mdDeclareNetworkSession)                  \
  X(mdDeclareNetworkStats)                    \
  X(mdDeclareServerInterface)                 \
  X(mdDeclareOnline)                          \
  X(mdDeclareBody)                            \
  X(mdDeclareDynamicBody)                     \
  X(mdDeclareHybridBody)                      \
  X(mdDeclareKinematicBody)                   \
  X(mdDeclareAircraftJoint)                   \
  X(mdDeclareAngularMotionJoint)              \
  X(mdDeclareBalanceJoint)                    \
  X(mdDeclareBallJoint)                       \
  X(mdDeclareConeJoint)                       \
  X(mdDeclareContactJoint)                    \
  X(mdDeclareFixedJoint)                      \
  X(mdDeclareGenericMotorJoint)               \
  X(mdDeclareHingeJoint)                      \
  X(mdDeclareHovercraftJoint)                 \
  X(mdDeclareJointLimit)                      \
  X(mdDeclareJoint)                           \
  X(mdDeclareLinearMotionJoint)               \
  X(mdDeclareManipulatorJoint)                \
  X(mdDeclareParachutingJoint)                \
  X(mdDeclareSliderJoint)                     \
  X(mdDeclareTurretJoint)                     \
  X(mdDeclareWheelJoint)                      \
  X(mdDeclareMechanismMotionHandler)          \
  X(mdDeclareMechanismTemplate)               \
  X(mdDeclareMechanism)                       \
  X(mdDeclarePhysicsDomain)                   \
  X(mdDeclareClusterSolverSettings)           \
  X(mdDeclareRConSettings)                    \
  X(mdDeclareRConFileTransport)               \
  X(mdDeclareRConLocalTransport)              \
  X(mdDeclareRConServer)                      \
  X(mdDeclareRConTransport)                   \
  X(mdDeclareDepthRendering)                  \
  X(mdDeclareInverseRendering)                \
  X(mdDeclareShadowBuffer)                    \
  X(mdDeclareLightGrid)                       \
  X(mdDeclareLightSource)                     \
  X(mdDeclarePointLightSource)                \
  X(mdDeclareBillboardRenderable)             \
  X(mdDeclareCubeRenderable)                  \
  X(mdDeclareFlareConfiguration)              \
  X(mdDeclareFlareRenderable)                 \
  X(mdDeclareHazeEffect)                      \
  X(mdDeclareJointRenderable)                 \
  X(mdDeclareModelRenderableEnvelopeProvider) \
  X(mdDeclareModelRenderable)                 \
  X(mdDeclarePieSliceRenderable)              \
  X(mdDeclarePrimitiveRenderable)             \
  X(mdDeclareRenderableGrid)                  \
  X(mdDeclareRenderable)                      \
  X(mdDeclareSimpleBackgroundViewer)          \
  X(mdDeclareVisBoxRenderable)                \
  X(mdDeclareVisGroupRenderable)              \
  X(mdDeclareRenderingDomain)                 \
  X(mdDeclareRenderingSettings)               \
  X(mdDeclareRenderingVariables)              \
  X(mdDeclareCompilerService)                 \
  X(mdDeclareCheckpoints)                     \
  X(mdDeclareVirtualMachineSettings)          \
  X(mdDeclareScriptModule)                    \
  X(mdDeclareStateManager)                    \
  X(mdDeclareMP3StreamingSound)               \
  X(mdDeclareSound)                           \
  X(mdDeclareSfxAPI)                          \
  X(mdDeclareSoundEnvironment)                \
  X(mdDeclareSoundChannel)                    \
  X(mdDeclareSoundUploadTask)                 \
  X(mdDeclareSoundSource)                     \
  X(mdDeclareBaseSound)                       \
  X(mdDeclareSoundSyncList)                   \
  X(mdDeclareTerrainLayer)                    \
  X(mdDeclareTerrainSurface)                  \
  X(mdDeclareXboxVibroFX)                     \
  X(mdDeclareVibroChannel)                    \
  X(mdDeclareVibroFeeler)                     \
  X(mdDeclareVibroSource)                     \
  X(mdDeclareVibroSyncList)                   \
  X(mdDeclareProject)                         \
  X(mdDeclareScriptingDomain)                 \
  X(mdDeclareSimulation)                      \
  X(mdDeclareSimulationSettings)              \
  X(mdDeclareWorldSaveData)                   \
  X(mdDeclareWorldService)                    \
  X(mdDeclareWorld)

#define ENG_COUNT_DECLARATION_UNIT(fn) +1
constexpr INDEX ENG_DECLARATION_UNIT_COUNT = 0 ENG_DECLARATION_UNITS(ENG_COUNT_DECLARATION_UNIT);
#undef ENG_COUNT_DECLARATION_UNIT

// The units' functions in the list's order, and the declarer of module "Core" that runs before
// them. engine/DeclarationTable.cpp fills both from a static object while the engine library is
// loaded; start-up skips an empty entry.
struct CDeclarationTable {
  void (*dt_apfnEngineUnits[ENG_DECLARATION_UNIT_COUNT])() = {};
  void (*dt_pfnDeclareModuleCore)() = nullptr;
};
extern CDeclarationTable eng_dtDeclarations;

}  // namespace DrovaneEngine
