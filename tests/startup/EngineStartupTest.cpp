// Tests of the engine's entry points, start-up sequence and shut-down.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/CRC.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Service.h"
#include "core/src/Path_local.h"
#include "startup/DeclarationUnits.h"
#include "startup/Engine.h"
#include "startup/StartupTrace.h"
#include "tests/support/FakeIFeelWrapper.h"

using namespace DrovaneEngine;

namespace {

// What happened during one run, in order: traced steps, service starts and stops, and the
// console lines a test asked to watch for.
std::vector<std::string> _astrEvents;
std::string _strWatchedText;  // lines containing it are recorded as "line: <text>"

// The pointer is copied into a string, so a step name built in a temporary buffer would still read
// correctly after the run.
void RecordStep(const char* strStep) { _astrEvents.push_back(strStep); }

// Sits in Core's console callback list for the length of a test. Matching is by substring, but the
// whole line is stored behind the "line: " prefix, so a later search has to name the full line.
void RecordWatchedLine(void*, const char* strLine, ConsoleMessageType) {
  // The empty check matters: searching for an empty string succeeds at position 0, so without it
  // each console line would land among the steps and break the exact comparisons of order.
  if (!_strWatchedText.empty() && std::string(strLine).find(_strWatchedText) != std::string::npos) {
    _astrEvents.push_back(std::string("line: ") + strLine);
  }
}

// Returns the index of the first event equal to the whole string, or -1. As -1 lies below every
// real index, a "greater than" check against a found step also fails when the event is missing,
// while a "less than" check alone would pass.
INDEX FindEvent(const std::string& str) {
  for (size_t i = 0; i < _astrEvents.size(); i++) {
    if (_astrEvents[i] == str) {
      return INDEX(i);
    }
  }
  return -1;
}

// Every test runs the engine in a fresh temporary application root (the frame writes its log
// there) and leaves Core's and the engine's globals as it found them.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Core is reset before the fixture saves or sets anything, so the old values kept below are
    // those after a reset and not leftovers of an earlier test.
    corResetForTests();
    // A death test's child runs SetUp again and dies without TearDown: it takes the parent's
    // folder (handed down in the environment), which the parent removes.
    const char* strShared = getenv("DRV_STARTUP_DEATH_ROOT");
    // The flag has to be set before this function runs, which is why the death-test fixture
    // assigns it ahead of the base call. The first SetUp of such a test finds no variable and
    // makes the folder; the child process inherits the variable and takes this branch.
    if (m_bShareRootWithChildren && strShared != nullptr) {
      m_strRoot = strShared;
    } else {
      // mkdtemp replaces the six X characters in place, so the template must be a writable array
      // and not a string literal.
      char achTemplate[] = "/tmp/drvstartupXXXXXX";
      ASSERT_NE(mkdtemp(achTemplate), nullptr);
      m_strRoot = achTemplate;
      if (m_bShareRootWithChildren) {
        setenv("DRV_STARTUP_DEATH_ROOT", m_strRoot.c_str(), 1);
      }
    }
    // The old root must be read before the next call replaces it; TearDown puts it back.
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRoot(m_strRoot.c_str());
    // Start-up sets this global to 2, so its earlier value is kept and restored for whatever runs
    // next in the process.
    m_bOldRawLoading = md_bAllowRawLoading;
    _astrEvents.clear();
    _strWatchedText.clear();
    // The recorders are attached last, after both globals are emptied, so nothing that set-up
    // itself causes is found among a run's events. Tests that need another hook replace this one
    // in their body; their hooks call RecordStep themselves to keep the list complete.
    engSetStartupTraceHook(&RecordStep);
    conAddLineCallback(&RecordWatchedLine, nullptr);
  }
  // Undoes SetUp. The recorders go first, so the restoring calls below add no events, and the
  // application root is moved back before the temporary folder is deleted.
  void TearDown() override {
    conRemLineCallback(&RecordWatchedLine, nullptr);
    engSetStartupTraceHook(nullptr);
    md_bAllowRawLoading = m_bOldRawLoading;
    CRCT_Init();  // shut-down cleared it
    corSetApplicationRoot(m_strOldRoot.c_str());
    // Without this, the next death test in the process would find the variable and adopt a folder
    // that is removed a few lines below.
    if (m_bShareRootWithChildren) {
      unsetenv("DRV_STARTUP_DEATH_ROOT");
    }
    const std::string strCommand = "rm -rf '" + m_strRoot + "'";
    ASSERT_EQ(system(strCommand.c_str()), 0);
    corResetForTests();
  }
  // Runs the engine once with no arguments beyond the program name: a count of 1 and a
  // null-terminated vector, laid out as main receives it. The name sits in a writable array
  // because the vector holds plain char pointers. Returns the engine's result.
  static int RunEngine(void (*pfnMain)()) {
    char achArg0[] = "startup_tests";
    char* apchArgs[] = {achArg0, nullptr};
    return engRun(pfnMain, 1, apchArgs, "startup");
  }

  bool m_bShareRootWithChildren = false;  // set by the death tests
  std::string m_strRoot;
  std::string m_strOldRoot;
  BOOL m_bOldRawLoading = 0;
};

// The engine traces "main" before it calls the host, so a run with this function holds the event
// twice. FindEvent then answers with the traced one, and -1 means that neither was reached.
void RecordMain() { _astrEvents.push_back("main"); }
void EmptyMain() {}

// Compares the complete event list in one go, so a missing, extra or swapped step fails. No
// console text is watched here and the probe services are silent, which leaves just the traced
// steps: 10 before the units, 206 units and 16 after them, 232 in all.
TEST_F(StartupTest, RunsStartupAndShutdownInOrder) {
  // The host's main is traced by the engine as "main"; an empty one shows the whole shut-down.
  ASSERT_EQ(RunEngine(&EmptyMain), 0);

  // The steps ahead of the engine's units: the module's own objects, then the file types, then the
  // two modules, Core before Engine.
  std::vector<std::string> astrExpected = {
      "engModuleFile",          "engBeacon",
      "engModuleBeacon",        "vmRegisterScriptModuleFileType",
      "texRegisterTGAFileType", "engCreateTextFileType",
      "sndCreateWaveFileType",  "sndCreateMP3FileType",
      "mdDeclareModuleCore",    "mdDeclareModuleEngine",
  };
  // Spelled out by hand and not expanded from the central list, so a reordering there shows up
  // here as a failure. A new unit needs its name added at the same place in this array and the
  // count below raised.
  const char* astrEngineUnits[] = {
      "mdDeclareEvaluationQuery",
      "mdDeclareAnimEvent",
      "mdDeclareMotionHandler",
      "mdDeclareAnimQueueImp",
      "mdDeclarePlayedAnim",
      "mdDeclareAnimSet",
      "mdDeclareAnimHost",
      "mdDeclareBenchmark",
      "mdDeclareCombineGraph",
      "mdDeclareMemoryDebugging",
      "mdDeclareGenericGrid2D",
      "mdDeclareGradient",
      "mdDeclareGraph",
      "mdDeclareLinearGraph",
      "mdDeclareProfilerDisplay",
      "mdDeclareRandomGraph",
      "mdDeclareSineGraph",
      "mdDeclareStepDownGraph",
      "mdDeclareStepGraph",
      "mdDeclareStepUpGraph",
      "mdDeclareText",
      "mdDeclareValueGraph",
      "mdDeclareVariantKinds",
      "mdDeclareVariantImpVoid",
      "mdDeclareVariantList",
      "mdDeclareVariant",
      "mdDeclareCollisionDomain",
      "mdDeclareCollisionGrid",
      "mdDeclareCollisionQueries",
      "mdDeclareDummyHull",
      "mdDeclareFluidHull",
      "mdDeclareForceFieldHull",
      "mdDeclareHull",
      "mdDeclareModelHull",
      "mdDeclarePrimitiveHull",
      "mdDeclareDestructionHolder",
      "mdDeclareDestructionData",
      "mdDeclareDFXDistributionBox",
      "mdDeclareDFXDistributionLine",
      "mdDeclareDFXDistributionSphere",
      "mdDeclareDFXDistribution",
      "mdDeclareSystemInfo",
      "mdDeclareAspect",
      "mdDeclareEntityClass",
      "mdDeclareEntityIterator",
      "mdDeclareEntityProperties",
      "mdDeclareEntity",
      "mdDeclareGfxColorFormat",
      "mdDeclareDefaultShaderService",
      "mdDeclareDrawPort",
      "mdDeclareFontService",
      "mdDeclareFont",
      "mdDeclareTextAlignment",
      "mdDeclareGfxSettings",
      "mdDeclareScreenShot",
      "mdDeclareShaderReload",
      "mdDeclareShader",
      "mdDeclareArrayBaker",
      "mdDeclareGradientBaker",
      "mdDeclareHeightGradientBaker",
      "mdDeclareTextureBakerLightMap",
      "mdDeclareTextureBakerMixTextures",
      "mdDeclareTextureBakerSimpleColor",
      "mdDeclareTextureBakerSimpleTexture",
      "mdDeclareTextureBakerTerrainTexture",
      "mdDeclareTextureBaker",
      "mdDeclareBaseTexture",
      "mdDeclareColorTexture",
      "mdDeclareMovieTexture",
      "mdDeclareStaticTexture",
      "mdDeclareTextureModifier",
      "mdDeclareTextureUploadTask",
      "mdDeclareTexture",
      "mdDeclareVertexBufferUploadTask",
      "mdDeclareVertexBuffer",
      "mdDeclareGfxEnums",
      "mdDeclareControlBlockTable",
      "mdDeclareInputBindingsData",
      "mdDeclareInputBindings",
      "mdDeclareInput",
      "mdDeclareObjectExpressionOperators",
      "mdDeclareMacroExpressions",
      "mdDeclareMacroInterpreterImp",
      "mdDeclareMacroInterpreter",
      "mdDeclareMacroFunctions",
      "mdDeclareMacroGroupFunctions",
      "mdDeclareMacroProgramEditInterface",
      "mdDeclareMacroProgram",
      "mdDeclareMacroSourceMarkers",
      "mdDeclareMacroStatements",
      "mdDeclareMacroVariants",
      "mdDeclareMaterials",
      "mdDeclareSelectionProvider",
      "mdDeclareCollisionMesh",
      "mdDeclareCollisionMeshSettings",
      "mdDeclareCustomModelData",
      "mdDeclareIKMotionHandler",
      "mdDeclareMesh",
      "mdDeclareModelInstanceCache",
      "mdDeclareModelCacheSettings",
      "mdDeclareModelMutator",
      "mdDeclareModelSettings",
      "mdDeclareShadowSettings",
      "mdDeclareModelConfiguration",
      "mdDeclareModelInstance",
      "mdDeclareRenderMesh",
      "mdDeclareSkeleton",
      "mdDeclareMovieChannelImp",
      "mdDeclareMovieChannel",
      "mdDeclareMovieFeeder",
      "mdDeclareMovieSoundFeeder",
      "mdDeclareMovieSound",
      "mdDeclareMovieSyncList",
      "mdDeclareBaseMovie",
      "mdDeclareClientInterface",
      "mdDeclareCommunicationInterface",
      "mdDeclareDemo",
      "mdDeclareNetwork",
      "mdDeclareNetworkSession",
      "mdDeclareNetworkStats",
      "mdDeclareServerInterface",
      "mdDeclareOnline",
      "mdDeclareBody",
      "mdDeclareDynamicBody",
      "mdDeclareHybridBody",
      "mdDeclareKinematicBody",
      "mdDeclareAircraftJoint",
      "mdDeclareAngularMotionJoint",
      "mdDeclareBalanceJoint",
      "mdDeclareBallJoint",
      "mdDeclareConeJoint",
      "mdDeclareContactJoint",
      "mdDeclareFixedJoint",
      "mdDeclareGenericMotorJoint",
      "mdDeclareHingeJoint",
      "mdDeclareHovercraftJoint",
      "mdDeclareJointLimit",
      "mdDeclareJoint",
      "mdDeclareLinearMotionJoint",
      "mdDeclareManipulatorJoint",
      "mdDeclareParachutingJoint",
      "mdDeclareSliderJoint",
      "mdDeclareTurretJoint",
      "mdDeclareWheelJoint",
      "mdDeclareMechanismMotionHandler",
      "mdDeclareMechanismTemplate",
      "mdDeclareMechanism",
      "mdDeclarePhysicsDomain",
      "mdDeclareClusterSolverSettings",
      "mdDeclareRConSettings",
      "mdDeclareRConFileTransport",
      "mdDeclareRConLocalTransport",
      "mdDeclareRConServer",
      "mdDeclareRConTransport",
      "mdDeclareDepthRendering",
      "mdDeclareInverseRendering",
      "mdDeclareShadowBuffer",
      "mdDeclareLightGrid",
      "mdDeclareLightSource",
      "mdDeclarePointLightSource",
      "mdDeclareBillboardRenderable",
      "mdDeclareCubeRenderable",
      "mdDeclareFlareConfiguration",
      "mdDeclareFlareRenderable",
      "mdDeclareHazeEffect",
      "mdDeclareJointRenderable",
      "mdDeclareModelRenderableEnvelopeProvider",
      "mdDeclareModelRenderable",
      "mdDeclarePieSliceRenderable",
      "mdDeclarePrimitiveRenderable",
      "mdDeclareRenderableGrid",
      "mdDeclareRenderable",
      "mdDeclareSimpleBackgroundViewer",
      "mdDeclareVisBoxRenderable",
      "mdDeclareVisGroupRenderable",
      "mdDeclareRenderingDomain",
      "mdDeclareRenderingSettings",
      "mdDeclareRenderingVariables",
      "mdDeclareCompilerService",
      "mdDeclareCheckpoints",
      "mdDeclareVirtualMachineSettings",
      "mdDeclareScriptModule",
      "mdDeclareStateManager",
      "mdDeclareMP3StreamingSound",
      "mdDeclareSound",
      "mdDeclareSfxAPI",
      "mdDeclareSoundEnvironment",
      "mdDeclareSoundChannel",
      "mdDeclareSoundUploadTask",
      "mdDeclareSoundSource",
      "mdDeclareBaseSound",
      "mdDeclareSoundSyncList",
      "mdDeclareTerrainLayer",
      "mdDeclareTerrainSurface",
      "mdDeclareXboxVibroFX",
      "mdDeclareVibroChannel",
      "mdDeclareVibroFeeler",
      "mdDeclareVibroSource",
      "mdDeclareVibroSyncList",
      "mdDeclareProject",
      "mdDeclareScriptingDomain",
      "mdDeclareSimulation",
      "mdDeclareSimulationSettings",
      "mdDeclareWorldSaveData",
      "mdDeclareWorldService",
      "mdDeclareWorld",
  };
  // Catches a name lost or doubled while editing the array, before the long comparison makes the
  // cause hard to see.
  ASSERT_EQ(sizeof(astrEngineUnits) / sizeof(astrEngineUnits[0]), 206u);
  for (const char* str : astrEngineUnits) {
    astrExpected.push_back(str);
  }
  // The steps after the declarations, through the host's main to the end of shut-down. A step that
  // takes an argument carries it in its text, so "gfxLoadAPIModule 0" also fixes the value passed.
  // The last four entries are the shut-down.
  const std::vector<std::string> astrRest = {
      "vmExecuteBatchedCommands",
      "CAmbientMaskCache 0x80000",
      "svcChangeRunLevel Group.Application 20",
      "_mtrInitializeMaterials",
      "inpStartup",
      "CRCT_Init",
      "gfxLoadAPIModule 0",
      "sfxLoadAPIModule 0",
      "engSystemReport",
      "md_bAllowRawLoading 2",
      "IFeel_InitDevice",
      "main",
      "svcChangeRunLevel Group.Application 10",
      "hvDumpUsage",
      "CRCT_Clear",
      "IFeel_DeleteDevice",
  };
  astrExpected.insert(astrExpected.end(), astrRest.begin(), astrRest.end());
  EXPECT_EQ(_astrEvents, astrExpected);
}

// What the host's main function finds, recorded from inside it.
struct CStartedState {
  // The defaults are values the test rejects: -1 is not level 20, 0 is not 2, and the flags are
  // false. If the host's main never ran, the checks would fail instead of passing on stale data.
  INDEX iRunLevel = -1;
  BOOL bRawLoading = 0;
  std::string strModuleFile;
  bool bBeaconRegistered = false;
  bool bBeaconNamed = false;
  bool bSecondBeacon = false;
  bool bEngineModule = false;
  bool bSettingsDeclared = false;
  bool bMachineSettingsDeclared = false;
} _ss;

// Has to look from inside the host's main, because shut-down lowers the run level again before
// engRun returns. It only records; the test compares the results afterwards.
void InspectStartedEngine() {
  _ss.iRunLevel = svcGetRunLevel(strConvertStringToID("Group.Application"));
  _ss.bRawLoading = md_bAllowRawLoading;
  // With no module file the fields keep their failing defaults, so the test reports a failure
  // instead of crashing on a null pointer.
  if (engModuleFile != nullptr) {
    _ss.strModuleFile = engModuleFile->GetFileName().c_str();
    // The null check is part of the proof: a failed lookup that gave null would otherwise equal a
    // null beacon and count as registered. The lookup by name below is guarded for the same
    // reason, and both must yield the very same object.
    _ss.bBeaconRegistered =
        engModuleBeacon != nullptr && engModuleFile->FindResourceByID(1000) == engModuleBeacon;
    _ss.bBeaconNamed =
        engModuleBeacon != nullptr && engModuleFile->FindResourceByName("Beacon") == engModuleBeacon;
  }
  // The engine holds two beacons; this one must exist and be a different object from the one
  // registered in the module file.
  _ss.bSecondBeacon = engBeacon.Get() != nullptr && engBeacon.Get() != engModuleBeacon;
  _ss.bEngineModule = mdFindModuleByName("Engine") != nullptr;
  // Starts true and is narrowed by each of the five names, so one missing or flagged variable
  // leaves it false for good. The short-circuit keeps GetFlags from being called on a null result.
  _ss.bSettingsDeclared = true;
  for (const char* str : {"sys_iRAMPhys", "sys_iRAMSwap", "sys_iHDDSize", "sys_iHDDFree", "sys_iHDDMisc"}) {
    const CDataInstance* pdi = mdFindDataByName(str);
    _ss.bSettingsDeclared = _ss.bSettingsDeclared && pdi != nullptr && pdi->GetFlags() == 0;
  }
  // The machine's settings, the first by its command-line alias.
  const CDataInstance* pdiNatives = mdFindDataByEditorName("natives");
  // The alias and the full name must lead to the same data instance. The flags are compared for
  // equality, not masked, so an additional flag fails as well as a missing one.
  _ss.bMachineSettingsDeclared = pdiNatives != nullptr &&
                                 pdiNatives == mdFindDataByName("vm_bAllowNatives") &&
                                 pdiNatives->GetFlags() == (DIF_CONSOLE | DIF_PERSISTENT) &&
                                 mdFindDataByName("dbg_bDumpStackOnError") != nullptr;
}

TEST_F(StartupTest, HostMainFindsTheEngineStarted) {
  // The record is a file-level object, so it is put back to its failing defaults in case an
  // earlier run in this process filled it.
  _ss = CStartedState();
  ASSERT_EQ(RunEngine(&InspectStartedEngine), 0);
  EXPECT_EQ(_ss.iRunLevel, 20);
  EXPECT_EQ(_ss.bRawLoading, 2);
  EXPECT_EQ(_ss.strModuleFile, "Bin/Engine.module");
  EXPECT_TRUE(_ss.bBeaconRegistered);
  EXPECT_TRUE(_ss.bBeaconNamed);
  EXPECT_TRUE(_ss.bSecondBeacon);
  EXPECT_TRUE(_ss.bEngineModule);
  EXPECT_TRUE(_ss.bSettingsDeclared);
  EXPECT_TRUE(_ss.bMachineSettingsDeclared);
}

// Probe services of "Group.Application" at levels around the two that start-up and shut-down
// use. Once declared they stay enrolled, so they record only while their test runs.
bool _bProbesRecording = false;
// Every start and stop function below passes through here, so one switch silences all the probes
// during other tests, whose event lists would otherwise gain entries.
void RecordProbe(const char* str) {
  if (_bProbesRecording) {
    _astrEvents.push_back(str);
  }
}
void StartProbe10() { RecordProbe("start 10"); }
void StopProbe10() { RecordProbe("stop 10"); }
void StartProbe11() { RecordProbe("start 11"); }
void StopProbe11() { RecordProbe("stop 11"); }
void StartProbe20() { RecordProbe("start 20"); }
void StopProbe20() { RecordProbe("stop 20"); }
void StartProbe21() { RecordProbe("start 21"); }
void StopProbe21() { RecordProbe("stop 21"); }
// The levels straddle the two targets. Raising to 20 should start 10, 11 and 20 but not 21;
// lowering to 10 should stop 11 and 20 but leave 10 running. The objects are file-level because
// they stay enrolled after the test ends.
CService _svcProbe10("StartupProbe10", "Application", 10, &StartProbe10, &StopProbe10);
CService _svcProbe11("StartupProbe11", "Application", 11, &StartProbe11, &StopProbe11);
CService _svcProbe20("StartupProbe20", "Application", 20, &StartProbe20, &StopProbe20);
CService _svcProbe21("StartupProbe21", "Application", 21, &StartProbe21, &StopProbe21);

TEST_F(StartupTest, RunLevelsStartServicesBeforeMaterialsAndStopThemAtShutdown) {
  // The initializer of a function-local static runs once per process, so repeating the test does
  // not declare the same four services again.
  static const bool bDeclared = [] {
    mdDeclareServiceInstance("_svc_StartupProbe10", &_svcProbe10);
    mdDeclareServiceInstance("_svc_StartupProbe11", &_svcProbe11);
    mdDeclareServiceInstance("_svc_StartupProbe20", &_svcProbe20);
    mdDeclareServiceInstance("_svc_StartupProbe21", &_svcProbe21);
    return true;
  }();
  ASSERT_TRUE(bDeclared);
  // Recording is switched off again right after the run and before the first check on its result,
  // since a failing ASSERT leaves the function at once and would otherwise leave the probes
  // recording.
  _bProbesRecording = true;
  const int iResult = RunEngine(&RecordMain);
  _bProbesRecording = false;
  ASSERT_EQ(iResult, 0);

  const INDEX iRaise = FindEvent("svcChangeRunLevel Group.Application 20");
  const INDEX iMaterials = FindEvent("_mtrInitializeMaterials");
  const INDEX iLower = FindEvent("svcChangeRunLevel Group.Application 10");
  const INDEX iDump = FindEvent("hvDumpUsage");
  // With the raise known to be present, a missing start event gives -1 and fails the "greater
  // than" check below. A missing materials step fails too, as no index lies below -1.
  ASSERT_GE(iRaise, 0);
  for (const char* str : {"start 10", "start 11", "start 20"}) {
    const INDEX i = FindEvent(str);
    EXPECT_GT(i, iRaise) << str;
    EXPECT_LT(i, iMaterials) << str;
  }
  // 21 lies above the target level of 20, so that service must not have been started at all.
  EXPECT_EQ(FindEvent("start 21"), -1);
  // Lowering to 10 stops what lies above 10 before the handle dump; level 10 keeps running
  // until the frame itself shuts every group down.
  for (const char* str : {"stop 11", "stop 20"}) {
    const INDEX i = FindEvent(str);
    EXPECT_GT(i, iLower) << str;
    EXPECT_LT(i, iDump) << str;
  }
  // The device's deletion is the last step the engine traces, so a stop recorded after it comes
  // from the frame's own shut-down.
  EXPECT_GT(FindEvent("stop 10"), FindEvent("IFeel_DeleteDevice"));
}

bool _bCRCClearedAtLastStep = false;
// Looks at the table during the last traced step because TearDown fills it again. Entries 1 and
// 255 are sampled; entry 0 would prove nothing, since it is zero in a filled CRC table too.
void CheckCRCAtLastStep(const char* strStep) {
  RecordStep(strStep);
  if (std::string(strStep) == "IFeel_DeleteDevice") {
    _bCRCClearedAtLastStep = crc_aulCRCTable[1] == 0 && crc_aulCRCTable[255] == 0;
  }
}
bool _bCRCReadyInMain = false;
// The counterpart of the check at the last step: a filled table here shows that the zeros seen
// later come from shut-down and not from a table that was never built.
void CheckCRCInMain() { _bCRCReadyInMain = crc_aulCRCTable[1] != 0; }

TEST_F(StartupTest, ShutdownDumpsHandleUsageAndClearsTheCRCTable) {
  _strWatchedText = "handles still in use";
  _bCRCClearedAtLastStep = false;
  _bCRCReadyInMain = false;
  // Takes the place of the fixture's hook but still records each step, so the positions looked up
  // below remain available.
  engSetStartupTraceHook(&CheckCRCAtLastStep);
  ASSERT_EQ(RunEngine(&CheckCRCInMain), 0);
  EXPECT_TRUE(_bCRCReadyInMain);
  EXPECT_TRUE(_bCRCClearedAtLastStep);
  const INDEX iDump = FindEvent("hvDumpUsage");
  ASSERT_GE(iDump, 0);
  ASSERT_GT(_astrEvents.size(), size_t(iDump + 1));
  // rfind with start position 0 can match only at the front, which makes this a "starts with"
  // test. Together with the next check it requires exactly one watched line between the dump and
  // the clearing of the table.
  EXPECT_EQ(_astrEvents[size_t(iDump + 1)].rfind("line: ", 0), 0u) << _astrEvents[size_t(iDump + 1)];
  EXPECT_EQ(_astrEvents[size_t(iDump + 2)], "CRCT_Clear");
}

// Stands in for the light-map baker's unit, which declares the type.
void DeclareAmbientMaskCache(const char* strStep) {
  RecordStep(strStep);
  // The hook declares the type while the engine's units are being declared, well ahead of the
  // later step that flags it. The lookup prevents a second declaration when an earlier run in this
  // process already made the type.
  if (std::string(strStep) == "mdDeclareTextureBakerLightMap" &&
      mdFindByName("CAmbientMaskCache") == nullptr) {
    // Static, because its address is passed to the declaration and the type stays known after this
    // call returns.
    static CDataType* pdtStatic = nullptr;
    CDataType_Struct* pdts = mdBeginClassDeclaration("CAmbientMaskCache", 1, "", 0, 4);
    mdEndClassDeclaration(pdts, &pdtStatic);
  }
}
ULONG _ulAmbientFlagsInMain = 0;
// 0xDEAD stands for "type not found". It is smaller than 0x80000, so that bit is clear in it and
// the marker cannot be mistaken for a flagged type.
void ReadAmbientFlags() {
  CDataType* pdt = mdFindByName("CAmbientMaskCache");
  _ulAmbientFlagsInMain = pdt != nullptr ? pdt->GetFlags() : 0xDEAD;
}

TEST_F(StartupTest, MarksTheAmbientMaskCacheTypeAfterTheEngineDeclarations) {
  // Clears the bit if the type is already there, so that a set bit seen in main can come only from
  // this run.
  CDataType* pdtOld = mdFindByName("CAmbientMaskCache");
  if (pdtOld != nullptr) {
    pdtOld->SetFlags(pdtOld->GetFlags() & ~0x80000u);  // declared by an earlier run in this process
  }
  engSetStartupTraceHook(&DeclareAmbientMaskCache);
  ASSERT_EQ(RunEngine(&ReadAmbientFlags), 0);
  ASSERT_NE(_ulAmbientFlagsInMain, 0xDEADu);
  EXPECT_EQ(_ulAmbientFlagsInMain & 0x80000u, 0x80000u);
}

// Declared types outlast a run, so the test above can leave the type behind and this one then
// skips. Running it alone, in its own process, exercises the missing type.
TEST_F(StartupTest, StartsWithoutTheAmbientMaskCacheType) {
  // Until the baker's unit exists the type is missing; start-up must go on regardless.
  if (mdFindByName("CAmbientMaskCache") != nullptr) {
    GTEST_SKIP() << "declared by an earlier test in this process";
  }
  EXPECT_EQ(RunEngine(&RecordMain), 0);
  EXPECT_GE(FindEvent("main"), 0);
}

void MainSetting42() { corSetExitCode(42); }
void MainSettingMinus7() { corSetExitCode(-7); }
void MainThrowing() { throw CSimpleException("The host gave up."); }

// Runs each host function through both entry points, which must give the same answer. The value -7
// shows that the sign survives, and the throwing function that an escaped exception becomes a
// result and does not leave engRun.
TEST_F(StartupTest, ReturnsTheFramesResultUnchanged) {
  struct CCase {
    void (*pfnMain)();
    int iResult;
  };
  const CCase acases[] = {
      {&EmptyMain, 0},
      {&MainSetting42, 42},
      {&MainSettingMinus7, -7},
      {&MainThrowing, 1},  // the frame reports the escaped exception and answers 1
  };
  for (const CCase& c : acases) {
    EXPECT_EQ(RunEngine(c.pfnMain), c.iResult);
    EXPECT_EQ(engRunWinMain(c.pfnMain, "-x", 1, "startup"), SLONG(c.iResult));
  }
}

std::vector<std::string> _astrArgsInMain;
// Starts at 1 because argument 0 is the program's name, which the test does not compare. The exit
// code 5 lets the caller see that this function really ran.
void RecordArgs() {
  _astrArgsInMain.clear();
  for (INDEX i = 1; i < corGetArgC(); i++) {
    _astrArgsInMain.push_back(corGetArgV(i));
  }
  corSetExitCode(5);
}

// The command line +gfx "a b" c must arrive as three arguments, with the quotes removed and the
// space inside them kept. The 3 passed as show command is read back unchanged.
TEST_F(StartupTest, WinMainEntryHandsTheCommandLineToTheFrame) {
  EXPECT_EQ(engRunWinMain(&RecordArgs, R"(+gfx "a b" c)", 3, "startup"), 5);
  EXPECT_EQ(_astrArgsInMain, (std::vector<std::string>{"+gfx", "a b", "c"}));
  EXPECT_EQ(corGetShowCommand(), 3);
}

// A failing back-end: the trace of a step runs right before it, so throwing there is the step
// throwing.
std::string _strFailingStep;
// Records before it throws, so the failing step is itself in the list and should be the last one
// there.
void FailAtStep(const char* strStep) {
  RecordStep(strStep);
  if (_strFailingStep == strStep) {
    throw CSimpleException("No back-end here.");
  }
}
std::vector<std::string> _astrFatalMessages;
// Throws instead of returning, so the fatal error does not end the test process. The exception
// travels up to the frame, which answers 1 as for other escaped exceptions.
void RecordFatalAndThrow(const char* strMessage) {
  _astrFatalMessages.push_back(strMessage);
  throw CSimpleException("fatal error caught by the test");
}

TEST_F(StartupTest, BackEndExceptionEndsStartupThroughTheFatalError) {
  for (const char* strStep : {"gfxLoadAPIModule 0", "sfxLoadAPIModule 0"}) {
    // Both lists are emptied for each back-end, so the checks on absent steps and on the single
    // message concern this pass alone.
    _astrEvents.clear();
    _astrFatalMessages.clear();
    _strFailingStep = strStep;
    engSetStartupTraceHook(&FailAtStep);
    conSetFatalErrorHook(&RecordFatalAndThrow);
    EXPECT_EQ(RunEngine(&RecordMain), 1) << strStep;
    // The fixture does not restore this hook, so it is removed here, before the checks.
    conSetFatalErrorHook(nullptr);
    EXPECT_EQ(_astrFatalMessages, std::vector<std::string>{"No back-end here.\n"}) << strStep;
    EXPECT_EQ(FindEvent("engSystemReport"), -1) << strStep;
    EXPECT_EQ(FindEvent("main"), -1) << strStep;
  }
  // After the loop the list is that of the second pass. The failing step being its last entry
  // shows that no later start-up step and no shut-down step was traced.
  EXPECT_EQ(FindEvent("sfxLoadAPIModule 0"), INDEX(_astrEvents.size()) - 1);
}

// The contrast to the back-end test: the same exception from another step must not turn into a
// fatal error. The fatal hook is installed only to prove that it is not called; the frame prints
// the message as a console line, which the watched text picks up.
TEST_F(StartupTest, ExceptionsOfOtherStepsAreLeftToTheFrame) {
  _astrFatalMessages.clear();
  _strFailingStep = "inpStartup";
  _strWatchedText = "No back-end here.";
  engSetStartupTraceHook(&FailAtStep);
  conSetFatalErrorHook(&RecordFatalAndThrow);
  EXPECT_EQ(RunEngine(&RecordMain), 1);
  conSetFatalErrorHook(nullptr);
  EXPECT_TRUE(_astrFatalMessages.empty());
  EXPECT_EQ(FindEvent("CRCT_Init"), -1);
  EXPECT_EQ(FindEvent("main"), -1);
  EXPECT_GE(FindEvent("line: No back-end here."), 0);  // reported by the frame
}

class StartupDeathTest : public StartupTest {
 protected:
  // The flag must be set before the base function, which reads it to decide whether to share the
  // folder.
  void SetUp() override {
    m_bShareRootWithChildren = true;
    StartupTest::SetUp();
  }
};

TEST_F(StartupDeathTest, BackEndExceptionEndsTheProcess) {
  // In this style the child starts the test program afresh and runs this test from its beginning,
  // SetUp included, which is why the folder is shared through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No fatal hook is installed, so the error takes its real course: exit code 3 and the
  // exception's text on standard error. The trace hook is set inside the statement and therefore
  // only in the child.
  EXPECT_EXIT(
      {
        _strFailingStep = "gfxLoadAPIModule 0";
        engSetStartupTraceHook(&FailAtStep);
        RunEngine(&RecordMain);
      },
      ::testing::ExitedWithCode(3), "No back-end here\\.");
}

// An entry of the declaration table that no folder filled stops start-up with a fatal error that
// names it, never a call through an empty entry.
TEST_F(StartupDeathTest, UnfilledDeclarationEntryEndsTheProcessNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The entry is emptied in the child process, so the parent's table stays complete and needs no
  // restoring. No later death test sees the gap.
  EXPECT_EXIT(
      {
        eng_dtDeclarations.dt_apfnEngineUnits[EDU_mdDeclareHingeJoint] = nullptr;
        RunEngine(&RecordMain);
      },
      ::testing::ExitedWithCode(3), "no entry for declaration unit mdDeclareHingeJoint");
  // The declarer of module Core is a separate pointer outside the units' array, so it has its own
  // check and its own message.
  EXPECT_EXIT(
      {
        eng_dtDeclarations.dt_pfnDeclareModuleCore = nullptr;
        RunEngine(&RecordMain);
      },
      ::testing::ExitedWithCode(3), "no declarer of module \"Core\"");
}

// Each case runs the whole engine and reads the chosen files from the console output. The rule
// shown: load the listed project file, or the default when there is no list; if that load fails
// and it was not the default, load the default.
TEST_F(StartupTest, ForceFeedbackStartChoosesTheProjectFile) {
  struct CCase {
    BOOL bAttached;
    const char* strProjectFile;  // what the device list names for the mouse; "" for no list
    BOOL bFirstLoad;
    std::vector<std::string> astrLoads;
  };
  const CCase acases[] = {
      {FALSE, "A.ifr", TRUE, {}},
      {TRUE, "", TRUE, {"Data/Default.ifr"}},
      {TRUE, "", FALSE, {"Data/Default.ifr"}},  // the default failed: not tried again
      {TRUE, "Data/Default.ifr", FALSE, {"Data/Default.ifr"}},
      {TRUE, "Data/IFeel/Mouse.ifr", TRUE, {"Data/IFeel/Mouse.ifr"}},
      {TRUE, "Data/IFeel/Mouse.ifr", FALSE, {"Data/IFeel/Mouse.ifr", "Data/Default.ifr"}},
      // The comparison with the default is exact: another spelling is another file.
      {TRUE, "data/default.ifr", FALSE, {"data/default.ifr", "Data/Default.ifr"}},
  };
  for (const CCase& c : acases) {
    // A fake wrapper stands for an attached mouse; without one the device is not found.
    if (c.bAttached) {
      InstallFakeIFeel();
      // Results for the first and second load; the second succeeds. With bFirstLoad false this is
      // {0, 1}: Mouse.ifr fails and Default.ifr follows. When the default itself was first, the 1
      // is left unused.
      FakeIFeel().fi_aiLoadResults = {c.bFirstLoad ? 1 : 0, 1};
    }
    const std::string strList = m_strRoot + "/Data/IFeel.txt";
    // The cases share one root, so the list of the previous case must go, or an empty project name
    // would not mean "no list".
    remove(strList.c_str());
    if (c.strProjectFile[0] != 0) {
      ASSERT_EQ(system(("mkdir -p '" + m_strRoot + "/Data'").c_str()), 0);
      FILE* pf = fopen(strList.c_str(), "w");
      ASSERT_NE(pf, nullptr);
      // A heading line, then one row. The product name is quoted because it contains a space.
      fprintf(pf, "Product Project\n\"IFeel Mouse\" %s\n", c.strProjectFile);
      fclose(pf);
    }
    // FindEvent returns the first match, so events of the previous case would give wrong positions
    // for this one.
    _astrEvents.clear();
    conBeginCapture();
    ASSERT_EQ(RunEngine(&RecordMain), 0);
    const CStringArray astrLines = conEndCapture();
    // Each load reports the name it was given, loaded or not.
    std::vector<std::string> astrLoads;
    for (INDEX i = 0; i < astrLines.Count(); i++) {
      const std::string strLine = astrLines[i].c_str();
      const size_t iAt = strLine.find("IFeel project file '");
      if (iAt == std::string::npos) continue;
      // The name runs from just behind the opening quote to the last quote in the line; for
      // 'Data/Default.ifr' that is 16 characters.
      const size_t iName = iAt + strlen("IFeel project file '");
      astrLoads.push_back(strLine.substr(iName, strLine.rfind('\'') - iName));
    }
    if (c.bAttached) UninstallFakeIFeel();
    EXPECT_EQ(astrLoads, c.astrLoads) << c.strProjectFile << " " << c.bFirstLoad;
    // With a device the step ends with an empty line, which comes right before the host's main;
    // without one the step is silent.
    const INDEX iInit = FindEvent("IFeel_InitDevice");
    const INDEX iMain = FindEvent("main");
    ASSERT_GE(iInit, 0);
    // No console text is watched here, so the entries between the two steps are traced steps: one
    // for each load plus one more. Two loads therefore put main four places after the device's
    // step, and without a device it follows directly.
    EXPECT_EQ(iMain - iInit - 1, c.bAttached ? INDEX(c.astrLoads.size()) + 1 : 0) << c.strProjectFile;
    INDEX iLastDisk = -1;
    for (INDEX i = 0; i < astrLines.Count(); i++) {
      // There is no early exit, so the index ends on the last line containing "Clock:". The count
      // of empty lines below starts behind it, which leaves out those printed earlier in the
      // report.
      if (std::string(astrLines[i].c_str()).find("Clock:") != std::string::npos) {
        iLastDisk = i;
      }
    }
    ASSERT_GE(iLastDisk, 0);
    // After the clock line: the report's closing empty line, then the device's own.
    INDEX ctEmpty = 0;
    for (INDEX i = iLastDisk + 1; i < astrLines.Count(); i++) {
      if (strLen(astrLines[i].c_str()) == 0) {
        ctEmpty++;
      }
    }
    EXPECT_EQ(ctEmpty, c.bAttached ? 2 : 1) << c.strProjectFile;
    // Without the wrapper the device is reported disabled, and start-up goes on.
    bool bDisabled = false;
    // The whole line must match, including its two leading spaces. The message has to appear
    // exactly when no wrapper was installed, so it is checked in both directions.
    for (INDEX i = 0; i < astrLines.Count(); i++)
      bDisabled = bDisabled || strcmp(astrLines[i].c_str(), "  IFeel is disabled.") == 0;
    EXPECT_EQ(bDisabled, !c.bAttached) << c.strProjectFile;
  }
}

}  // namespace
