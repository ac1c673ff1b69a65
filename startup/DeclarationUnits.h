// The declaration units of meta-data module "Engine" in their call order, and the table through
// which start-up calls them. The order is one central list, from which an enumeration gives each
// unit its entry; each folder that defines units fills their entries from its own list
// (<folder>/<Folder>DeclarationUnits.h, which declares the prototypes) in a static object of
// <folder>/<Folder>DeclarationTable.cpp, so start-up never links upward. A folder's unit that the
// central list lacks fails to compile there; a unit of the central list that no folder fills
// stops start-up with an error naming it.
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

// One enumerator per unit, in the list's order: the unit's entry in the table (EDU_mdDeclareBody).
enum EDeclarationUnit : INDEX {
#define ENG_DECLARATION_UNIT_ENUMERATOR(fn) EDU_##fn,
  ENG_DECLARATION_UNITS(ENG_DECLARATION_UNIT_ENUMERATOR)
#undef ENG_DECLARATION_UNIT_ENUMERATOR
  EDU_COUNT
};
constexpr INDEX ENG_DECLARATION_UNIT_COUNT = EDU_COUNT;

// The units' functions in the list's order, and the declarer of module "Core" that runs before
// them. Static objects of the folders that define them (coredecl for module "Core") fill the
// entries while the engine library is loaded; start-up stops with an error naming an entry left
// empty.
struct CDeclarationTable {
  void (*dt_apfnEngineUnits[ENG_DECLARATION_UNIT_COUNT])() = {};
  void (*dt_pfnDeclareModuleCore)() = nullptr;
};
extern CDeclarationTable eng_dtDeclarations;

// Fills the entry of one unit of a folder's list: FOLDER_DECLARATION_UNITS(ENG_FILL_DECLARATION_UNIT).
#define ENG_FILL_DECLARATION_UNIT(fn) eng_dtDeclarations.dt_apfnEngineUnits[EDU_##fn] = &fn;

// The name of the first unit of the central list whose entry is empty, or null when every entry
// is filled.
const char* engFirstUnfilledDeclarationUnit();

}  // namespace DrovaneEngine
