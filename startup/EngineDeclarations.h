// The declaration functions of meta-data module "Engine", in their call order, and of module
// "Core", and the console's batched-command run that follows each module's declaration. Every
// engine folder may include this header: start-up and coredecl call these functions through it,
// and the folder that defines one includes it, so the two cannot drift apart.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"
#include "platform/Process.h"

namespace DrovaneEngine {

class CDataType;

// TRUE when the class is declared already: a declarer called again (a second start-up in one
// process, or a declarer that another one needs first) returns at once.
BOOL mdIsDeclared(const CDataType* pdt);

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

#define ENG_DECLARE_UNIT_PROTOTYPE(fn) void fn();
ENG_DECLARATION_UNITS(ENG_DECLARE_UNIT_PROTOTYPE)
#undef ENG_DECLARE_UNIT_PROTOTYPE

// The base library's declarations, registered under module "Core" before module "Engine".
void mdDeclareModuleCore();

// Runs the queued settings-file, configuration and command-line sections whose module is now
// declared (world/Settings.cpp).
void vmExecuteBatchedCommands();
// Creates and registers the resource file type of compiled script modules
// (world/ScriptModuleFile.cpp).
void vmRegisterScriptModuleFileType();
// Create and register the resource file types of wave and of MP3 sounds (media/).
void sndCreateWaveFileType();
void sndCreateMP3FileType();
// Creates and registers the resource file type of TGA pictures (materials/TextureTGA.cpp).
void texRegisterTGAFileType();
// The per-frame network step and the server's sending switch (network/): the texture start-up
// services the network with sending held while it re-uploads many textures.
void netStep();
extern BOOL ser_bAllowSend;
// The sound back-ends (media/SfxBackEnd.h); start-up installs 0, the do-nothing back-end, and
// an error leaves as a CException (media/Sound.cpp).
enum SfxAPI : INDEX;
void sfxLoadAPIModule(SfxAPI eAPI);
// Registers the input devices and creates the control block table (media/Input.cpp).
void inpStartup();
// The force-feedback mouse (media/IFeel.cpp): loads the wrapper and creates the device (0 when
// there is none), the project file for the device ("" when the list cannot be read), loads a
// project file (0 on failure), deletes the device (harmless without one).
BOOL IFeel_InitDevice(HINSTANCE& hInstance, HWND& hWnd);
CString IFeel_GetProjectFileName();
BOOL IFeel_LoadFile(CString strFileName);
void IFeel_DeleteDevice();
// The animation clock (models/AnimQueue.cpp): the simulation step and entity creation set it
// to the simulation time; it is the world's _tmCurrentTime.
struct Time;
void aniSetTime(const Time& tm);

}  // namespace DrovaneEngine
