// A simulation's worlds with a fake project instance: starts blocked until loaded and unblocked,
// the project's questions, carried entities, saved games written and loaded back (time, think
// queue, states and members), version checks, damaged files refused while the game goes on,
// and the project instance's current-instance rules.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Core/Application.h"
#include "Core/Files.h"
#include "Core/Loader.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "Core/Time.h"
#include "ScriptWorldTestSupport.h"
#include "network/LocalInterface.h"
#include "network/Neighbours.h"
#include "startup/Text.h"
#include "tests/support/QuietProjectInstance.h"
#include "tests/support/ScratchFolder.h"
#include "world/machine/GenericCall.h"
#include "world/simulation/Project.h"
#include "world/simulation/Simulation.h"

namespace wldtest {
namespace {

// The walkers print a line on entering and on running each state, and the step counter in "walked"
// differs from one cycle to the next. The order of the lines therefore reveals the state, the
// pending sleep and the member value, which is what the saved game test compares. The ID 5 is the
// one WalkerLevel looks the class up by.
const char* const _strWalkerScript =
    "ver(1) class CSimWalker : CEntity {\n"
    "  var _(1) SLONG w_slSteps;\n"
    "  function void Start() { gotostate Walk; }\n"
    "  state Walk {\n"
    "    function void OnBegin() { conInfo(\"walk begins\"); }\n"
    "    function void OnEnd() {}\n"
    "    { w_slSteps = w_slSteps + 1; conInfo(\"walked\", w_slSteps); sleep(0.25); gotostate Rest; }\n"
    "  }\n"
    "  state Rest {\n"
    "    function void OnBegin() { conInfo(\"rest begins\"); }\n"
    "    function void OnEnd() {}\n"
    "    { conInfo(\"resting\"); sleep(0.1); gotostate Walk; }\n"
    "  }\n"
    "};\n"
    "ver(1) class CSimWalkerProperties : CEntityProperties { var _(1) SLONG wp_sl; };\n"
    "entityclass(5, CSimWalker, CSimWalkerProperties);\n";

// An entity that asks to be carried into the next world.
class CTstTraveller : public CTstEntity {
  MD_DECLARE_CLASS(CTstTraveller)
 public:
  BOOL PreWorldChange() override { return TRUE; }
  // Logs the health rather than just the arrival, so a test can see that the member values
  // survived the move: a traveller made with 77 logs "arrived 77".
  void PostWorldChange() override { Log("arrived " + std::to_string(te_slHealth)); }
};

// An entity whose writing fails while the switch is on, as a full disk fails a save midway.
BOOL _bFailWrites = FALSE;
class CTstUnsavable : public CTstEntity {
  MD_DECLARE_CLASS(CTstUnsavable)
 public:
  // SetUp registers this as the MD_PREWRITE hook, so it is called when the object is about to be
  // written. The exception then breaks off the whole save after it has begun.
  void mdPreWrite(CMetaPointer) {
    if (_bFailWrites) ThrowF_t("The disk is full.");
  }
};

// Records the calls the simulation makes, in order and with their arguments, so that tests can
// compare the whole sequence or look for one entry with Called. Messages are entered with the
// prefix "Message ", which keeps them apart from the callbacks.
class CFakeProjectInstance : public CQuietProjectInstance {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
  void OnSetCurrent() override { fp_astrCalls.push_back("OnSetCurrent"); }
  void OnUnsetCurrent() override { fp_astrCalls.push_back("OnUnsetCurrent"); }
  BOOL PreWorldChange(const char* strFile) override {
    fp_astrCalls.push_back(std::string("PreWorldChange ") + strFile);
    // The comparison uses the value before the decrement: with 1 the first question is refused and
    // the next one accepted, and with 0 none is refused. The question is recorded either way.
    return fp_ctRefusePreChange-- <= 0;
  }
  void PostWorldChange() override { fp_astrCalls.push_back("PostWorldChange"); }
  void OnWorldStarted() override { fp_astrCalls.push_back("OnWorldStarted"); }
  BOOL OnWorldStopped(const char* strName) override {
    fp_astrCalls.push_back(std::string("OnWorldStopped ") + strName);
    return TRUE;
  }
  void HandleMessage(const CString& strMessage, const CVariantList*) override {
    fp_astrCalls.push_back(std::string("Message ") + strMessage.c_str());
  }
  bool Called(const std::string& str) const {
    return std::find(fp_astrCalls.begin(), fp_astrCalls.end(), str) != fp_astrCalls.end();
  }
  std::vector<std::string> fp_astrCalls;
  INDEX fp_ctRefusePreChange = 0;
};

// Reads the bytes unchanged in binary mode. A file that cannot be opened gives an empty string and
// no error, so a caller that compares two reads should first check that one is not empty.
std::string ReadFile(const std::string& strPath) {
  std::ifstream f(strPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class WorldChangeTest : public CScriptWorldTest {
 protected:
  void SetUp() override {
    CScriptWorldTest::SetUp();
    // SetUp runs before each test, but the classes are declared for the whole process, so the flag
    // keeps a later test from declaring them again.
    static bool _bDeclared = false;
    if (!_bDeclared) {
      _bDeclared = true;
      MD_BEGIN_CLASS(CTstTraveller, "CTstTraveller", 1, "CTstEntity", 0);
      MD_END_CLASS();
      mdDeclareText();
      MD_BEGIN_CLASS(CTstUnsavable, "CTstUnsavable", 1, "CTstEntity", 0);
      MD_HOOK(MD_PREWRITE, &CTstUnsavable::mdPreWrite);
      MD_END_CLASS();
    }
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    engCreateTextFileType();
    sim_fSyncRate = 20.0f;  // every step 0.05 s of simulated time
    m_ppri = new CFakeProjectInstance;
    // The simulation belongs to the project instance, and m_psim is a plain second pointer to it.
    // Once the instance is deleted, m_psim must not be used.
    m_ppri->pri_psimSimulation = simAddNewSimulation();
    m_psim = m_ppri->pri_psimSimulation;
    simSetCurrent(m_psim);
    priSetCurrent(m_ppri);
    // Drops the OnSetCurrent that the line above caused, so each test begins with an empty record.
    m_ppri->fp_astrCalls.clear();
    // A single-player game: the host under the local role.
    m_li.Initialize();
    netSetCurrent(&m_li);
  }
  void TearDown() override {
    // The instance stops being current before it is deleted, because leaving that place calls
    // OnUnsetCurrent on it. A test that has deleted the instance itself sets m_ppri to null, which
    // makes the delete below do nothing.
    priSetCurrent(nullptr);
    delete m_ppri;
    m_li.Close();
    netSetCurrent(nullptr);
    CScriptWorldTest::TearDown();
  }

  // Writes the world as a world file of the scratch folder, as the editor would, and gives its
  // soft path.
  std::string WriteWorld(CWorld* pwo, const std::string& strName, BOOL bText = FALSE) {
    const std::string strPath = m_sf.GetSoftPath() + "/" + strName;
    CStaticStackArray<CResourceEntry> aen;
    // The world is the single entry of the file. With bText the file is written in the text form,
    // which a test can edit as a string.
    aen.Push().re_mpObject = CMetaPointer(pwo->mdGetDataType(), pwo);
    CStream strm;
    strm.OpenFile_t(strPath.c_str(), "w");
    mdWriteResourceEntries_t(strm, aen, bText);
    // The stream is closed before the path is handed out, so that the caller opens a complete
    // file.
    strm.Close_t();
    return strPath;
  }
  // A level of the fixture's current world: native test entities, one of them a traveller.
  std::string NativeLevel(const std::string& strName, INDEX ctEntities, bool bTraveller) {
    if (m_pec->GetResourceFile() == nullptr) {
      // The class as a resource of a named file, so that the level refers to it.
      CResourceFile* prf = new CResourceFile;
      prf->SetFileName("Temp/WorldChangeTest.classes");
      prf->RegisterModuleResource(m_pec, 1, "TestClass");
    }
    CSetCurrentWorld scw(m_pwo);
    // The entities join whatever m_pwo already holds. A test can therefore place its own first and
    // pass 0 here, and a test that writes two different levels has to replace m_pwo in between.
    // The health values are 10, 11, 12 and so on.
    for (INDEX i = 0; i < ctEntities; i++) {
      CTstProperties* pep = NewProperties(strPrintF("E%1", i).c_str());
      pep->CreateEntity();
      static_cast<CTstEntity*>(pep->ep_penEntity)->te_slHealth = 10 + i;
    }
    if (bTraveller) {
      CTstEntity* pen = static_cast<CTstEntity*>(mdNew_t(CTstTraveller::md_pdtDataType).mp_pObject);
      pen->te_slHealth = 77;
      wldAddEntity(pen);
    }
    return WriteWorld(m_pwo, strName);
  }
  // A level of walkers that are already walking, made in a world of its own.
  std::string WalkerLevel(const std::string& strName, INDEX ctWalkers) {
    CScriptModule* psm = Compile(_strWalkerScript, "Temp/WorldChangeTest.scm");
    resRegisterClassesInModule_t(psm);
    CEntityClass* pec = static_cast<CEntityClass*>(m_prf->FindResourceByID(5));
    EXPECT_NE(pec, nullptr);
    CWorld* pwo = wldCreateWorld();
    std::string strPath;
    {
      CSetCurrentWorld scw(pwo);
      for (INDEX i = 0; i < ctWalkers; i++) {
        CEntityProperties* pep = pec->CreateEntityProperties();
        wldAddEntityProperties(pep, TRUE);
        pep->CreateEntity();
        // Start enters the state Walk before the world is written, so the level file already
        // contains running states and the walkers need no further call once the world starts.
        vmGenericFunctionCall_t(CMetaPointer(pep->ep_penEntity->mdGetDataType(), pep->ep_penEntity), "Start",
                                nullptr, TRUE);
      }
      strPath = WriteWorld(pwo, strName);
    }
    // Destroyed after the block above has ended, when scw has given the place of the current world
    // back; the world is already on disk by then.
    wldDestroyWorld(pwo);
    return strPath;
  }
  // Steps until the pending change has loaded (the loader runs on a pool thread).
  void StepUntilLoaded() {
    // The number of passes is bounded so that a load that never ends fails the test instead of
    // hanging it.
    for (INDEX i = 0; i < 2000 && m_psim->IsLoading(); i++) {
      m_psim->Step();
      if (m_psim->si_prlLoader->IsLoading() && !m_psim->si_prlLoader->IsFinished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // A loaded but blocked world still counts as loading for the simulation, so without this
      // exit the loop would run through all 2000 passes.
      if (m_psim->si_prlLoader->IsResolved()) break;
    }
  }
  // Starts the world and steps until it runs; the lines its entities print meanwhile.
  std::vector<std::string> StartAndRun(const std::string& strPath, BOOL bSaved = FALSE) {
    std::vector<std::string> astr;
    conBeginCapture();
    StartAndRunQuietly(strPath, bSaved);
    conFlushLogs();
    const CStringArray astrLines = conEndCapture();
    for (INDEX i = 0; i < astrLines.Count(); i++) astr.push_back(astrLines[i].c_str());
    return EntityLines(astr);
  }
  static std::vector<std::string> EntityLines(const std::vector<std::string>& astr) {
    std::vector<std::string> astrOut;
    // Keeps the lines printed by the walker script, whose texts contain "walk" or "rest", and
    // drops most other console output, which may differ between two runs that are otherwise equal.
    for (const std::string& str : astr) {
      if (str.find("walk") != std::string::npos || str.find("rest") != std::string::npos)
        astrOut.push_back(str);
    }
    return astrOut;
  }
  // Separate from StartAndRun because the ASSERT macros can be used only in functions that return
  // void. A failed assertion leaves just this function, and the caller goes on.
  void StartAndRunQuietly(const std::string& strPath, BOOL bSaved) {
    if (bSaved) {
      m_psim->Load_t(strPath.c_str());
    } else {
      m_psim->Start_t(strPath.c_str(), FALSE);
    }
    // The start is released before anything has loaded, so the world begins in the same step that
    // finds the load finished. That step also simulates its 0.05 s.
    m_psim->UnblockWorldStart();
    for (INDEX i = 0; i < 2000 && m_psim->IsLoading(); i++) {
      m_psim->Step();
      if (m_psim->IsLoading()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(m_psim->IsLoading());
    ASSERT_NE(m_psim->si_pwoWorld.Get(), nullptr);
  }
  // The lines the world's entities print in ct steps.
  std::vector<std::string> Steps(INDEX ct) {
    std::vector<std::string> astr;
    conBeginCapture();
    for (INDEX i = 0; i < ct; i++) m_psim->Step();
    conFlushLogs();
    const CStringArray astrLines = conEndCapture();
    for (INDEX i = 0; i < astrLines.Count(); i++) astr.push_back(astrLines[i].c_str());
    return EntityLines(astr);
  }

  CScratchFolder m_sf{"WorldChangeTest"};
  CFakeProjectInstance* m_ppri = nullptr;
  CLocalInterface m_li;
  CSimulation* m_psim = nullptr;
};

TEST_F(WorldChangeTest, AStartedWorldWaitsUntilLoadedAndUnblocked) {
  const std::string strLevel = NativeLevel("Level.wld", 3, false);
  m_psim->Start_t(strLevel.c_str(), FALSE);
  EXPECT_TRUE(m_psim->IsLoading());
  EXPECT_EQ(std::string(m_psim->GetLoadingWorldPath().c_str()), std::string(strLevel.c_str()));
  // Returns as soon as the loader is done, with the start still blocked.
  StepUntilLoaded();
  // Loaded, still blocked: the steps do nothing, again and again.
  for (INDEX i = 0; i < 3; i++) {
    m_psim->Step();
    EXPECT_EQ(m_psim->si_pwoWorld.Get(), nullptr);
    EXPECT_EQ(m_psim->Now(), Time{0});
  }
  EXPECT_FALSE(m_ppri->Called("PostWorldChange"));
  m_psim->UnblockWorldStart();
  m_psim->Step();
  ASSERT_NE(m_psim->si_pwoWorld.Get(), nullptr);
  EXPECT_FALSE(m_psim->IsLoading());
  EXPECT_EQ(m_psim->si_pwoWorld->wo_cenEntities.Count(), 3);
  EXPECT_EQ(wldGetCurrent(), m_psim->si_pwoWorld.Get());
  const std::vector<std::string> astrExpected = {
      "PreWorldChange " + std::string(m_psim->GetWorldName().c_str()), "PostWorldChange", "OnWorldStarted"};
  // The whole list is compared, so the order and the absence of further calls count too: the
  // question before the change, the news of the change, then the start.
  EXPECT_EQ(m_ppri->fp_astrCalls, astrExpected);
  // The world runs from the step that started it on.
  EXPECT_NEAR(m_psim->Now().GetSecondsD(), 0.05, 1e-6);
  m_psim->Step();
  EXPECT_NEAR(m_psim->Now().GetSecondsD(), 0.1, 1e-6);
}

TEST_F(WorldChangeTest, UnblockingEarlyStartsInTheFirstStepAfterLoading) {
  const std::string strLevel = NativeLevel("Level.wld", 1, false);
  m_psim->Start_t(strLevel.c_str(), FALSE);
  m_psim->UnblockWorldStart();
  for (INDEX i = 0; i < 2000 && m_psim->si_pwoWorld.Get() == nullptr; i++) {
    m_psim->Step();
    // As long as no world runs, the loader must still hold its prepared load, and the step that
    // brings the world must also have taken the load from the loader. Either mismatch would mean a
    // load lost or one left behind.
    EXPECT_EQ(m_psim->si_pwoWorld.Get() != nullptr, m_psim->si_prlLoader->IsPrepared() == FALSE);
    if (m_psim->si_pwoWorld.Get() == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_NE(m_psim->si_pwoWorld.Get(), nullptr);
}

TEST_F(WorldChangeTest, AProjectThatIsNotReadyDelaysTheLoadByOneStep) {
  const std::string strLevel = NativeLevel("Level.wld", 1, false);
  // The fake turns down one question.
  m_ppri->fp_ctRefusePreChange = 1;
  m_psim->Start_t(strLevel.c_str(), FALSE);
  m_psim->UnblockWorldStart();
  m_psim->Step();
  EXPECT_FALSE(m_psim->si_prlLoader->IsLoading());  // asked, refused: nothing loads yet
  m_psim->Step();
  // The loader works on another thread and may already have finished within this step, so a
  // running world is accepted as well as a load in progress.
  EXPECT_TRUE(m_psim->si_prlLoader->IsLoading() || m_psim->si_pwoWorld.Get() != nullptr);
  StepUntilLoaded();
  m_psim->Step();
  EXPECT_NE(m_psim->si_pwoWorld.Get(), nullptr);
  // The project is asked once in all: the refusal costs a step, and the next step loads without
  // putting the question again.
  EXPECT_EQ(std::count_if(m_ppri->fp_astrCalls.begin(), m_ppri->fp_astrCalls.end(),
                          [](const std::string& str) { return str.rfind("PreWorldChange", 0) == 0; }),
            1);
}

TEST_F(WorldChangeTest, AWorldChangeCarriesTheEntitiesThatAskForIt) {
  std::vector<std::string> astrLog;
  const std::string strFirst = NativeLevel("First.wld", 2, true);
  // The first level's entities are still in m_pwo and would end up in the second file too, so the
  // world is replaced. It stops being current before it is destroyed.
  wldSetCurrent(nullptr);
  wldDestroyWorld(m_pwo);
  m_pwo = wldCreateWorld();
  wldSetCurrent(m_pwo);
  const std::string strSecond = NativeLevel("Second.wld", 4, false);
  for (bool bRemote : {false, true}) {
    SCOPED_TRACE(bRemote ? "client" : "local");
    CFakeNetwork fn;
    fn.fn_bRemote = bRemote;
    // The fake network lives for one pass of the loop, so it has to be taken out again at the end
    // of the pass, before it goes out of scope.
    netSetCurrent(&fn);
    StartAndRun(strFirst);
    m_ppri->fp_astrCalls.clear();
    astrLog.clear();
    // The log is connected after the first world has started, so it receives just what happens
    // during the change. It is disconnected below because the switches would otherwise keep a
    // pointer to a local vector.
    Switches().ts_pastrLog = &astrLog;
    m_psim->ChangeWorld(strSecond.c_str());
    m_psim->UnblockWorldStart();
    for (INDEX i = 0; i < 2000 && m_psim->IsLoading(); i++) {
      m_psim->Step();
      if (m_psim->IsLoading()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Switches().ts_pastrLog = nullptr;
    ASSERT_NE(m_psim->si_pwoWorld.Get(), nullptr);
    CWorld* pwo = m_psim->si_pwoWorld.Get();
    INDEX ctTravellers = 0;
    for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
      CEntity* pen = pwo->wo_cenEntities.Pointer(i);
      if (pen->mdGetDataType() == CTstTraveller::md_pdtDataType) {
        ctTravellers++;
        EXPECT_EQ(static_cast<CTstEntity*>(pen)->te_slHealth, 77);
      }
    }
    // Locally the traveller joins the 4 entities of the second level, which makes 5. With a remote
    // network interface nothing is carried and the 4 remain.
    EXPECT_EQ(ctTravellers, bRemote ? 0 : 1);
    EXPECT_EQ(pwo->wo_cenEntities.Count(), 4 + ctTravellers);
    EXPECT_EQ(std::count(astrLog.begin(), astrLog.end(), "arrived 77"), bRemote ? 0 : 1);
    EXPECT_TRUE(m_ppri->Called("OnWorldStopped " + std::string(strFirst.c_str())));
    // Both places where travellers wait between the worlds must be empty again, or the next change
    // would find leftovers.
    EXPECT_EQ(m_psim->si_ampCarried.Count(), 0);
    EXPECT_EQ(m_psim->si_pwoCarryOver.Get(), nullptr);
    m_psim->Stop();
    simSetCurrent(m_psim);
    netSetCurrent(nullptr);
  }
}

TEST_F(WorldChangeTest, ASavedGameLoadsBackAtItsTimeWithItsThinkersStatesAndMembers) {
  const std::string strLevel = WalkerLevel("Walkers.wld", 2);
  StartAndRun(strLevel);
  Steps(13);  // 0.65 s: the walkers are part-way through their cycle
  const std::string strSave = m_sf.GetSoftPath() + "/Game.sav";
  const Time tmSaved = m_psim->Now();
  m_psim->Save_t(strSave.c_str());
  // The game plays on for 30 steps after the save, and its lines are the reference for the loaded
  // game. This has to come before the load, which replaces the running world.
  const std::vector<std::string> astrOnward = Steps(30);
  ASSERT_FALSE(astrOnward.empty());

  m_ppri->fp_astrCalls.clear();
  // Starting the saved game already simulates the first step after the saved time, and StartAndRun
  // captures its lines. Together with the 29 steps below that makes the same 30 steps.
  std::vector<std::string> astrAgain = StartAndRun(strSave, TRUE);
  // The step that starts the saved game goes on from the saved time.
  EXPECT_EQ(m_psim->Now(), tmSaved + Time::FromSeconds(0.05f));
  EXPECT_EQ(std::string(m_psim->GetWorldName().c_str()), std::string(strLevel.c_str()));
  // A loaded game continues a world that was started earlier, so the project hears of the change
  // of world but not of a start.
  EXPECT_FALSE(m_ppri->Called("OnWorldStarted"));
  EXPECT_TRUE(m_ppri->Called("PostWorldChange"));
  // The same lines follow as after the save: the think queue, states and counters came back.
  const std::vector<std::string> astrRest = Steps(29);
  astrAgain.insert(astrAgain.end(), astrRest.begin(), astrRest.end());
  EXPECT_EQ(astrAgain, astrOnward);
  // The saved game also names the level it was made from, which can be read without loading it.
  EXPECT_EQ(std::string(CSimulation::GetSourceWorldFN(strSave.c_str()).c_str()),
            std::string(strLevel.c_str()));
}

TEST_F(WorldChangeTest, ASavedGameOfAWorldWrittenAgainIsRefusedAndTheGameGoesOn) {
  const std::string strLevel = NativeLevel("Level.wld", 2, false);
  StartAndRun(strLevel);
  const std::string strSave = m_sf.GetSoftPath() + "/Game.sav";
  m_psim->Save_t(strSave.c_str());
  ASSERT_TRUE(filExists(strSave.c_str()));
  // The editor writes the level again (its save counter moves on).
  {
    // Saving the resource file again is enough to raise its counter; the content of the level need
    // not change for the saved game to stop matching.
    Ptr<CResource> pres = resObtainResource(CWorld::md_pdtDataType, 0, 0, 1, strLevel.c_str(), nullptr);
    ASSERT_NE(pres.Get(), nullptr);
    pres->GetResourceFile()->SaveFile_t();
  }
  Steps(3);
  const Time tmBefore = m_psim->Now();
  // Kept to compare by address: after the refusal the very same world object must still be
  // running, not a reloaded one.
  CWorld* pwoRunning = m_psim->si_pwoWorld.Get();
  std::vector<std::string> astr =
      CaptureLines([&] { EXPECT_THROW(m_psim->Load_t(strSave.c_str()), CException); });
  EXPECT_TRUE(std::any_of(astr.begin(), astr.end(), [](const std::string& str) {
    return str.find("Refusing to load saved game") != std::string::npos;
  }));
  EXPECT_TRUE(m_ppri->Called("Message Message.Simulation.WorldLoadFailed"));
  EXPECT_EQ(m_psim->si_pwoWorld.Get(), pwoRunning);
  EXPECT_FALSE(m_psim->IsLoading());
  Steps(1);
  EXPECT_GT(m_psim->Now(), tmBefore);

  // Without the check the same saved game loads, with the mismatch reported.
  sim_bCheckWorldVersion = FALSE;
  m_ppri->fp_astrCalls.clear();
  // The assertions inside StartAndRun confirm that the world really started.
  StartAndRun(strSave, TRUE);
  EXPECT_FALSE(m_ppri->Called("Message Message.Simulation.WorldLoadFailed"));
}

TEST_F(WorldChangeTest, DamagedWorldFilesAndSavedGamesAreRefusedAndTheGameGoesOn) {
  const std::string strLevel = NativeLevel("Level.wld", 2, false);
  StartAndRun(strLevel);
  const std::string strSave = m_sf.GetSoftPath() + "/Game.sav";
  m_psim->Save_t(strSave.c_str());
  const std::string strWhole = ReadFile(m_sf.GetPath() + "/Game.sav");
  // A lower limit on the size makes sure that both cuts below, at half the file and at 12 bytes,
  // really remove data.
  ASSERT_GT(strWhole.size(), 64u);
  const struct {
    const char* strName;
    std::string strBytes;
  } acase[] = {{"cut.sav", strWhole.substr(0, strWhole.size() / 2)},
               {"head.sav", strWhole.substr(0, 12)},
               {"empty.sav", ""},
               {"garbage.wld", std::string(300, '\x5a')},
               {"text.wld", "this is no world\n"}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    ASSERT_TRUE(m_sf.Write(c.strName, c.strBytes));
    CWorld* pwoRunning = m_psim->si_pwoWorld.Get();
    const std::string strPath = m_sf.GetSoftPath() + "/" + c.strName;
    // Each file is offered both as a saved game and as a level. Both calls must throw before they
    // touch the running world, which the checks below then find unchanged, not loading and still
    // advancing.
    CaptureLines([&] { EXPECT_THROW(m_psim->Load_t(strPath.c_str()), CException); });
    CaptureLines([&] { EXPECT_THROW(m_psim->Start_t(strPath.c_str(), FALSE), CException); });
    EXPECT_EQ(m_psim->si_pwoWorld.Get(), pwoRunning);
    EXPECT_FALSE(m_psim->IsLoading());
    const Time tmBefore = m_psim->Now();
    m_psim->Step();
    EXPECT_GT(m_psim->Now(), tmBefore);
  }
  CaptureLines(
      [&] { EXPECT_THROW(m_psim->Load_t((m_sf.GetSoftPath() + "/missing.sav").c_str()), CException); });
  EXPECT_NE(m_psim->si_pwoWorld.Get(), nullptr);
}

TEST_F(WorldChangeTest, AWorldWhoseEntitiesHoldInvalidValuesIsRefusedBeforeItStarts) {
  // A level of one script entity, written in the text form as a tool would write it.
  CScriptModule* psm = Compile(
      "ver(1) class CSimMarker : CEntity { var _(1) FLOAT mk_fX; var _(2) FLOAT mk_fZ; };\n"
      "ver(1) class CSimMarkerProperties : CEntityProperties { var _(1) SLONG mkp_sl; };\n"
      "entityclass(6, CSimMarker, CSimMarkerProperties);\n",
      "Temp/WorldChangeMarker.scm");
  resRegisterClassesInModule_t(psm);
  CEntityClass* pec = static_cast<CEntityClass*>(m_prf->FindResourceByID(6));
  ASSERT_NE(pec, nullptr);
  CWorld* pwoMarker = wldCreateWorld();
  {
    CSetCurrentWorld scw(pwoMarker);
    CEntityProperties* pep = pec->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
  }
  // Written as text so that the cases below can be made by replacing a piece of a file known to be
  // sound.
  WriteWorld(pwoMarker, "Marker.wld", TRUE);
  wldDestroyWorld(pwoMarker);
  const std::string strSound = ReadFile(m_sf.GetPath() + "/Marker.wld");
  auto Replaced = [](std::string str, const std::string& strFrom, const std::string& strTo) {
    const size_t i = str.find(strFrom);
    // Without this check a change in the text format would leave the string as it was, and the
    // sound level would be tested in place of the damaged one.
    EXPECT_NE(i, std::string::npos) << strFrom << " in\n" << str;
    if (i != std::string::npos) str.replace(i, strFrom.size(), strTo);
    return str;
  };
  // Each case makes one edit to the sound text: a member set to nan, another set to -inf, or the
  // class ID 6 replaced by 99, which the module does not register. The last column is the part of
  // the error text that must name the cause.
  const struct {
    const char* strName;
    std::string strText;
    const char* strWhy;
  } acase[] = {
      {"NaN.wld", Replaced(strSound, "1 = 0;  // mk_fX", "1 = nan;  // mk_fX"), "mk_fX, which is not a finite number"},
      {"Inf.wld", Replaced(strSound, "2 = 0;  // mk_fZ", "2 = -inf;  // mk_fZ"), "mk_fZ, which is not a finite number"},
      {"NoClass.wld",
       Replaced(strSound, "res(\"Temp/WorldChangeMarker.scm\", 6,", "res(\"Temp/WorldChangeMarker.scm\", 99,"),
       "has no entity class"},
  };
  // The sound level starts; so does the native one the game plays meanwhile, whose entities
  // have no class.
  StartAndRun(m_sf.GetSoftPath() + "/Marker.wld");
  StartAndRun(NativeLevel("Level.wld", 1, true));
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    ASSERT_TRUE(m_sf.Write(c.strName, c.strText));
    const std::string strPath = m_sf.GetSoftPath() + "/" + c.strName;
    // Started or loaded: refused with the reason, and the game goes on in its world.
    CWorld* pwoRunning = m_psim->si_pwoWorld.Get();
    for (BOOL bSaved : {FALSE, TRUE}) {
      std::string strError;
      CaptureLines([&] {
        try {
          // Caught by hand because the text of the exception is needed. If nothing is thrown,
          // strError stays empty and the search for the reason below fails.
          m_psim->Start_t(strPath.c_str(), bSaved);
        } catch (const CException& e) {
          strError = e.GetDescription();
        }
      });
      EXPECT_NE(strError.find(c.strWhy), std::string::npos) << strError;
      EXPECT_EQ(m_psim->si_pwoWorld.Get(), pwoRunning);
      EXPECT_FALSE(m_psim->IsLoading());
    }
    // Changed to from the running game: it does not start, and the project hears of it.
    m_ppri->fp_astrCalls.clear();
    const std::vector<std::string> astrLines = CaptureLines([&] {
      m_psim->ChangeWorld(strPath.c_str());
      m_psim->UnblockWorldStart();
      for (INDEX i = 0; i < 2000 && m_psim->IsLoading(); i++) {
        m_psim->Step();
        if (m_psim->IsLoading()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Unlike a refused Start_t, a refused change comes when the old world has already been given
    // up, so no world is left. The reason can then be found only in the console lines, as there is
    // no exception to catch.
    EXPECT_EQ(m_psim->si_pwoWorld.Get(), nullptr);
    EXPECT_TRUE(m_ppri->Called("Message Message.Simulation.WorldLoadFailed"));
    EXPECT_FALSE(m_ppri->Called("OnWorldStarted"));
    bool bToldWhy = false;
    for (const std::string& str : astrLines) bToldWhy = bToldWhy || str.find(c.strWhy) != std::string::npos;
    EXPECT_TRUE(bToldWhy);
    // Brings a world back, since the next case again expects a running one that survives the
    // refused starts.
    StartAndRun(m_sf.GetSoftPath() + "/Level.wld");
  }
}

TEST_F(WorldChangeTest, AChangeToAWorldThatDoesNotLoadLeavesNoWorldAndTellsTheProject) {
  const std::string strLevel = NativeLevel("Level.wld", 1, false);
  StartAndRun(strLevel);
  m_ppri->fp_astrCalls.clear();
  CaptureLines([&] {
    // ChangeWorld just records the request; the missing file comes to light during the steps, so
    // there is no exception here.
    m_psim->ChangeWorld((m_sf.GetSoftPath() + "/Gone.wld").c_str());
    m_psim->UnblockWorldStart();
    for (INDEX i = 0; i < 2000 && m_psim->IsLoading(); i++) {
      m_psim->Step();
      if (m_psim->IsLoading()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(m_psim->si_pwoWorld.Get(), nullptr);
  // The project is told that the change is over even though it produced no world. The absence of
  // OnWorldStarted is what sets this apart from a successful change.
  EXPECT_TRUE(m_ppri->Called("PostWorldChange"));
  EXPECT_FALSE(m_ppri->Called("OnWorldStarted"));
  const Time tm = m_psim->Now();
  m_psim->Step();  // nothing runs
  EXPECT_EQ(m_psim->Now(), tm);
}

TEST_F(WorldChangeTest, AWorldThatNeedsReinitialisingIsReportedAndStillRuns) {
  const std::string strLevel = NativeLevel("Level.wld", 2, false);
  for (BOOL bCheck : {TRUE, FALSE}) {
    SCOPED_TRACE(bCheck ? "checked" : "not checked");
    sim_bCheckWorldVersion = bCheck;
    m_ppri->fp_astrCalls.clear();
    Ptr<CResource> pres = resObtainResource(CWorld::md_pdtDataType, 0, 0, 1, strLevel.c_str(), nullptr);
    ASSERT_NE(pres.Get(), nullptr);
    CResourceFile* prf = pres->GetResourceFile();
    // The flag is set on the loaded resource file in memory and nothing is written to disk.
    // Holding pres keeps that file in use, so the start below meets the flag.
    prf->SetFlags(prf->GetFlags() | WLD_RFF_NEEDSREINIT);
    std::vector<std::string> astr = CaptureLines([&] { StartAndRunQuietly(strLevel, FALSE); });
    EXPECT_TRUE(std::any_of(astr.begin(), astr.end(), [](const std::string& str) {
      // The report is a line of its own: nothing runs on behind it.
      const size_t i = str.find("needs to be reinitialized before running simulation on it.");
      // 58 is the length of the sentence searched for, and after it nothing but line breaks may
      // follow. If the message text changes, this number has to change with it.
      return i != std::string::npos && str.substr(i + 58).find_first_not_of("\n") == std::string::npos;
    }));
    // The console line appears in both passes, but the project gets its message only while the
    // version check is on. The world runs in either case.
    EXPECT_EQ(m_ppri->Called("Message Message.Simulation.WrongWorldVersion"), bool(bCheck));
    EXPECT_NE(m_psim->si_pwoWorld.Get(), nullptr);
    // The message comes while the world is copied, before the project hears of the change.
    if (bCheck) {
      const auto itMessage = std::find(m_ppri->fp_astrCalls.begin(), m_ppri->fp_astrCalls.end(),
                                       "Message Message.Simulation.WrongWorldVersion");
      const auto itPost =
          std::find(m_ppri->fp_astrCalls.begin(), m_ppri->fp_astrCalls.end(), "PostWorldChange");
      EXPECT_LT(itMessage, itPost);
    }
  }
}

TEST_F(WorldChangeTest, InTheEditorEntitiesOfOtherPlatformsAreLeftOutOfTheRunningWorld) {
  const std::string strLevel = [&] {
    CSetCurrentWorld scw(m_pwo);
    for (ULONG ulPlatforms : {ULONG(PLA_ALL), ULONG(PLA_CONSOLE), ULONG(PLA_PC | PLA_HANDHELD)}) {
      CTstProperties* pep = NewProperties("E");
      pep->ep_ulPlatforms = ulPlatforms;
      pep->CreateEntity();
      // The low byte of the platform mask is stored as the health, so that the values found in the
      // running world tell which of the three entities were kept.
      static_cast<CTstEntity*>(pep->ep_penEntity)->te_slHealth = INDEX(ulPlatforms & 0xFF);
    }
    // Adds no entities of its own: it just writes the three placed above.
    return NativeLevel("Level.wld", 0, false);
  }();
  // Both settings are global, so their values are kept here and put back at the end.
  const BOOL bInEditor = md_bInEditor;
  const INDEX iPlatform = cor_iEmulatePlatform;
  md_bInEditor = TRUE;
  // The entity for all platforms (0xFF) is expected each time, joined by the one whose mask fits
  // the emulated platform. Number 7 is expected to give the same result as 0.
  const struct {
    INDEX iPlatform;
    std::vector<SLONG> aslHealth;
  } acase[] = {
      {0, {0xFF, PLA_PC | PLA_HANDHELD}}, {1, {0xFF, PLA_CONSOLE}}, {7, {0xFF, PLA_PC | PLA_HANDHELD}}};
  for (const auto& c : acase) {
    cor_iEmulatePlatform = c.iPlatform;
    CaptureLines([&] { StartAndRun(strLevel); });
    std::vector<SLONG> asl;
    CWorld* pwo = m_psim->si_pwoWorld.Get();
    for (INDEX i = 0; pwo != nullptr && i < pwo->wo_cenEntities.Count(); i++) {
      asl.push_back(static_cast<CTstEntity*>(pwo->wo_cenEntities.Pointer(i))->te_slHealth);
    }
    // Both lists are sorted because the test is about which entities remain, not about their order
    // in the world.
    std::sort(asl.begin(), asl.end());
    std::vector<SLONG> aslExpected = c.aslHealth;
    std::sort(aslExpected.begin(), aslExpected.end());
    EXPECT_EQ(asl, aslExpected) << c.iPlatform;
  }
  md_bInEditor = bInEditor;
  cor_iEmulatePlatform = iPlatform;
}

TEST_F(WorldChangeTest, JoiningAndDemoPlaybackNeedTheirNetworkInterfaces) {
  // The fixture's local interface is current here, and it is neither a client nor a demo player,
  // so both calls are refused.
  EXPECT_THROW(m_psim->Join_t(1, 2), CException);
  EXPECT_THROW(m_psim->StartDemoPlayback_t("Demos/a.dem"), CException);
  class CClient : public CFakeNetwork {
   public:
    BOOL IsClient() override { return TRUE; }
    BOOL IsDemoPlayback() override { return c_bDemo; }
    BOOL c_bDemo = FALSE;
  } cl;
  static std::string _strDemo;
  // Accepts exactly the pair (1, 2), so the join succeeds only if both numbers arrive unchanged
  // and in order.
  netRoleStandIns().rs_pfnConnect = [](int iA, int iB) -> BOOL { return iA == 1 && iB == 2; };
  netRoleStandIns().rs_pfnOpenDemoFile = [](const char* str) { _strDemo = str; };
  netSetCurrent(&cl);
  m_psim->Join_t(1, 2);
  EXPECT_TRUE(m_psim->si_bConnected);
  EXPECT_TRUE(m_psim->si_bStarted);
  // Being a client is not enough for playback: the interface must also report a demo, which it
  // does after the next line.
  EXPECT_THROW(m_psim->StartDemoPlayback_t("Demos/a.dem"), CException);
  cl.c_bDemo = TRUE;
  CaptureLines([&] { m_psim->StartDemoPlayback_t("Demos/a.dem"); });
  EXPECT_EQ(_strDemo, "Demos/a.dem");
  EXPECT_TRUE(m_psim->si_bConnected);
  // The interface is a local object, so it must not stay current when the test ends.
  netSetCurrent(nullptr);
}

TEST_F(WorldChangeTest, SavingOutsideARunningLocalGameWritesNothing) {
  const std::string strSave = m_sf.GetSoftPath() + "/Game.sav";
  auto ExpectCantSave = [&](const char* strWhen) {
    SCOPED_TRACE(strWhen);
    // Save_t does not throw in these situations. It reports the reason on the console and returns,
    // so a caller that needs to know has to look for the file.
    std::vector<std::string> astr = CaptureLines([&] { m_psim->Save_t(strSave.c_str()); });
    EXPECT_TRUE(std::any_of(astr.begin(), astr.end(), [](const std::string& str) {
      return str.find("Cannot save") != std::string::npos &&
             str.find("not within a valid simulation") != std::string::npos;
    }));
    EXPECT_FALSE(filExists(strSave.c_str()));
  };
  ExpectCantSave("before a world runs");
  const std::string strLevel = NativeLevel("Level.wld", 1, false);
  StartAndRun(strLevel);
  m_psim->ChangeWorld(strLevel.c_str());
  ExpectCantSave("while a change is pending");
  // The pending change is completed first, so that the refusal below can be due to the network
  // interface alone.
  m_psim->UnblockWorldStart();
  StepUntilLoaded();
  m_psim->Step();
  ASSERT_FALSE(m_psim->IsLoading());
  CFakeNetwork fn;  // a network game: neither local nor single-player
  netSetCurrent(&fn);
  ExpectCantSave("in a network game");
  netSetCurrent(nullptr);
}

TEST_F(WorldChangeTest, ASaveThatFailsMidwayKeepsTheOldSavedGameWhole) {
  {
    CSetCurrentWorld scw(m_pwo);
    // Placed in m_pwo before NativeLevel writes it, so the level holds this entity besides its own
    // two. The failure switch is still off, and the level and the first save are written normally.
    wldAddEntity(static_cast<CEntity*>(mdNew_t(CTstUnsavable::md_pdtDataType).mp_pObject));
  }
  const std::string strLevel = NativeLevel("Level.wld", 2, false);
  StartAndRun(strLevel);
  const std::string strSave = m_sf.GetSoftPath() + "/Game.sav";
  m_psim->Save_t(strSave.c_str());
  const std::string strOld = ReadFile(m_sf.GetPath() + "/Game.sav");
  ASSERT_FALSE(strOld.empty());
  // The game moves on so that its state differs from the old save; a file that had been
  // overwritten would then not match strOld.
  Steps(10);
  _bFailWrites = TRUE;
  EXPECT_THROW(m_psim->Save_t(strSave.c_str()), CException);
  _bFailWrites = FALSE;
  EXPECT_EQ(ReadFile(m_sf.GetPath() + "/Game.sav"), strOld);
  CStringArray astrFiles;
  filFindFiles(m_sf.GetSoftPath().c_str(), "*", astrFiles);
  // The two files are Level.wld and Game.sav.
  EXPECT_EQ(astrFiles.Count(), 2) << "no temporary file stays beside the level and the save";
  // The game goes on and saves again.
  Steps(1);
  m_psim->Save_t(strSave.c_str());
  EXPECT_NE(ReadFile(m_sf.GetPath() + "/Game.sav"), strOld);
}

TEST_F(WorldChangeTest, SavingKeepsAPreloadListBesideTheSavedGame) {
  const std::string strLevel = NativeLevel("Level.wld", 1, false);
  ASSERT_TRUE(m_sf.Write("Level.wld.preload", "12:Textures/A.tex\n"));
  StartAndRun(strLevel);
  const std::string strSave = m_sf.GetSoftPath() + "/Game.sav";
  m_psim->Save_t(strSave.c_str());
  const std::string strLevelSize = std::to_string(filGetFileSize(strLevel.c_str()));
  // The saved game's list is the level's own list followed by one line for the level file itself,
  // in the form size:path.
  EXPECT_EQ(ReadFile(m_sf.GetPath() + "/Game.sav.preload"),
            "12:Textures/A.tex\n" + strLevelSize + ":" + strLevel.c_str() + "\n");
  // Without the level's list the saved game's old list goes.
  std::remove((m_sf.GetPath() + "/Level.wld.preload").c_str());
  m_psim->Save_t(strSave.c_str());
  EXPECT_FALSE(filExists((strSave + ".preload").c_str()));
}

TEST_F(WorldChangeTest, TheSourceWorldOfASavedGameIsFoundByItsMarkers) {
  ASSERT_TRUE(
      m_sf.Write("a.sav", std::string("xx\x01") + "{WLD_SRC_FN_START:Levels/Town.wld:WLD_SRC_FN_END}yy"));
  ASSERT_TRUE(m_sf.Write("b.sav", "no markers here"));
  ASSERT_TRUE(m_sf.Write("c.sav", "{WLD_SRC_FN_START:only the start"));
  ASSERT_TRUE(m_sf.Write("d.wld", "{WLD_SRC_FN_START:Levels/Town.wld:WLD_SRC_FN_END}"));
  const std::string strDir = m_sf.GetSoftPath() + "/";
  // The markers are found even among other bytes (a.sav). Without markers, without the end marker,
  // with a name that does not end in .sav, or with no file at all, the path that was passed in
  // comes back unchanged.
  const struct {
    std::string strFile, strSource;
  } acase[] = {{strDir + "a.sav", "Levels/Town.wld"},
               {strDir + "b.sav", strDir + "b.sav"},
               {strDir + "c.sav", strDir + "c.sav"},
               {strDir + "d.wld", strDir + "d.wld"},
               {strDir + "missing.sav", strDir + "missing.sav"}};
  for (const auto& c : acase) {
    std::string str;
    CaptureLines([&] { str = CSimulation::GetSourceWorldFN(c.strFile.c_str()).c_str(); });
    EXPECT_EQ(str, c.strSource) << c.strFile;
  }
}

TEST_F(WorldChangeTest, ProjectInstancesAreToldWhenTheyBecomeOrStopBeingCurrent) {
  m_ppri->fp_astrCalls.clear();
  priSetCurrent(m_ppri);
  // Setting the instance that is already current is not skipped: it is told that it leaves and
  // then that it returns, in this order.
  EXPECT_EQ(m_ppri->fp_astrCalls, (std::vector<std::string>{"OnUnsetCurrent", "OnSetCurrent"}));
  m_ppri->fp_astrCalls.clear();
  priSetCurrent(nullptr);
  EXPECT_EQ(m_ppri->fp_astrCalls, std::vector<std::string>{"OnUnsetCurrent"});
  m_ppri->fp_astrCalls.clear();
  priSendMessage("Message.Network.ConnectionLost", nullptr);  // nobody current: dropped
  EXPECT_TRUE(m_ppri->fp_astrCalls.empty());
  // A current instance that gives no session description: refused with an error.
  priSetCurrent(m_ppri);
  CaptureLines([&] { EXPECT_EQ(priGetEnumeratedSession(), nullptr); });
}

TEST_F(WorldChangeTest, DestroyingTheInstanceOfTheCurrentSimulationLeavesNothingCurrent) {
  const std::string strLevel = NativeLevel("Level.wld", 1, false);
  StartAndRun(strLevel);
  priSetCurrent(nullptr);
  delete m_ppri;
  // TearDown deletes m_ppri too, and deleting a null pointer does nothing.
  m_ppri = nullptr;
  EXPECT_EQ(simGetCurrent(), nullptr);
  EXPECT_EQ(wldGetCurrent(), nullptr);
  EXPECT_FALSE(simAreSimulationsRunning());
}

}  // namespace
}  // namespace wldtest

namespace wldtest {
namespace {

// The smallest concrete project: it counts how often it is asked to create the world info and does
// nothing else. It creates none, so the world stays without one.
class CFakeProject : public CProject {
 public:
  CDataType* mdGetDataType() const override { return CProject::md_pdtDataType; }
  void HostOperation1() override {}
  void HostOperation2() override {}
  void CreateWorldInfo() override { fpr_ctAsked++; }
  void HostOperation4() override {}
  INDEX fpr_ctAsked = 0;
};

TEST_F(WorldChangeTest, TheProjectIsAskedForTheWorldInfoOfALevelThatHasNone) {
  wldSetCurrent(nullptr);
  // Making a world current is what triggers the question, so the world is taken out first and set
  // again. With no project this must simply do nothing.
  wldSetCurrent(m_pwo);  // no project: nobody is asked
  CFakeProject* pprj = new CFakeProject;
  // The test's own reference keeps the project alive past wldUnsetProject; it is given back in the
  // last line.
  pprj->AddRef();
  wldSetProject(pprj);
  // The project is asked only when both conditions meet: the world came from wldCreateWorld and it
  // has no world info. A world made with a bare new is not a level and raises no question.
  const struct {
    bool bInFile, bWorldInfo;
    INDEX ctAsked;
  } acase[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}};
  for (const auto& c : acase) {
    pprj->fpr_ctAsked = 0;
    CWorld* pwo = c.bInFile ? wldCreateWorld() : new CWorld;
    if (!c.bInFile) pwo->AddRef();
    CTstEntity* pen = nullptr;
    if (c.bWorldInfo) {
      pen = NewObject<CTstEntity>();
      pwo->wo_henWorldInfo = Handle<CEntity>(pen);
    }
    wldSetCurrent(pwo);
    EXPECT_EQ(pprj->fpr_ctAsked, c.ctAsked) << c.bInFile << c.bWorldInfo;
    wldSetCurrent(nullptr);
    // The handle is emptied before the entity is deleted, so the world does not refer to a deleted
    // entity while it is being destroyed.
    pwo->wo_henWorldInfo = Handle<CEntity>();
    if (pen != nullptr) mdDelete(CMetaPointer(pen->mdGetDataType(), pen));
    // Each world is released in the way it was made: wldDestroyWorld for one from wldCreateWorld,
    // and RemRef for the reference taken above.
    if (c.bInFile) {
      wldDestroyWorld(pwo);
    } else {
      pwo->RemRef();
    }
  }
  wldUnsetProject();
  EXPECT_EQ(wldGetProject(), nullptr);
  pprj->RemRef();
}

}  // namespace
}  // namespace wldtest

namespace wldtest {
namespace {

TEST_F(WorldChangeTest, TheGameSideClassesAreDeclaredAsGamesAndToolsSeeThem) {
  CDataType* pdt = mdFindByName("CBaseGameParams");
  ASSERT_NE(pdt, nullptr);
  // The class is registered under one name and carries another as its extra identifier, and both
  // must stay as they are for code that looks for either.
  EXPECT_STREQ(strConvertIDToString(pdt->GetExtraIdentifier()), "CBaseTestRunParams");
  const struct {
    const char* strMember;
    const char* strLabel;
    ULONG ulFlags;
  } acase[] = {{"bgp_strWorld", "World filename", SMF_BROWSE},
               {"bgp_qvStartPos", "Start pos", 0},
               {"bgp_strCommands", "Commands", 0}};
  // Label and flags belong to the declared interface as much as the member name does; of the
  // three, just the world filename has the browse flag.
  for (const auto& c : acase) {
    const CDataType_StructMember* pdtsm = static_cast<CDataType_Struct*>(pdt)->FindMemberByName(c.strMember);
    ASSERT_NE(pdtsm, nullptr) << c.strMember;
    EXPECT_STREQ(pdtsm->GetLabel(), c.strLabel);
    EXPECT_EQ(pdtsm->GetFlags(), c.ulFlags) << c.strMember;
  }
  CBaseGameParams* pbgp = static_cast<CBaseGameParams*>(mdNew_t(pdt).mp_pObject);
  EXPECT_STREQ(pbgp->bgp_strWorld.c_str(), "");
  // A w of 1 shows that creating the object through its type ran the constructor, since memory
  // that was merely zeroed would give 0 here.
  EXPECT_EQ(pbgp->bgp_qvStartPos.q.w, 1.0f);
  mdDelete(CMetaPointer(pdt, pbgp));
  EXPECT_TRUE(mdIsAbstract(mdFindByName("CProject")));
  EXPECT_TRUE(mdIsAbstract(mdFindByName("CProjectInstance")));
  EXPECT_TRUE(mdIsDerivedFrom(mdFindByName("CProject"), mdFindByName("CResource")));
}

}  // namespace
}  // namespace wldtest
