// Tests of demos: the recorder's file, its names and blocks, playback into a client as the
// recording side saw the game, and damaged demo files, which end the playback with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Files.h"
#include "Core/Ident.h"
#include "NetPlayTestSupport.h"
#include "core/src/Path_local.h"
#include "network/Demo.h"
#include "network/DemoPlayback.h"
#include "network/LocalInterface.h"
#include "network/Replication.h"
#include "tests/support/FuzzGuard.h"
#include "tests/support/ScratchFolder.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityNetworkDescriptor.h"
#include "world/entities/EntityProperties.h"
#include "world/simulation/Project.h"
#include "world/simulation/Simulation.h"

namespace nettest {
namespace {

using Bytes = std::vector<UBYTE>;

const char* const _strDoorScript =
    "ver(1) class CDemoDoor : CEntity {\n"
    "  var _(1) net IDENT dd_idState;\n"
    "  var _(2) net FLOAT dd_fOpen;\n"
    "  function ENetBehavior GetNetBehavior() { return NEB_STATIC; }\n"
    "};\n"
    "ver(1) class CDemoDoorProperties : CEntityProperties { var _(1) SLONG dp_sl; };\n"
    "entityclass(62, CDemoDoor, CDemoDoorProperties);\n";

constexpr FLOAT STEP = 1.0f / 60;

// Little-endian pieces of a demo file written by hand.
void Id(Bytes& ab, const char* str) {
  for (INDEX i = 0; i < 4; i++) ab.push_back(UBYTE(str[i]));
}
void U32(Bytes& ab, ULONG ul) {
  for (INDEX i = 0; i < 4; i++) ab.push_back(UBYTE(ul >> (8 * i)));
}
void Tm(Bytes& ab, Time tm) {
  for (INDEX i = 0; i < 8; i++) ab.push_back(UBYTE(UQUAD(tm.value) >> (8 * i)));
}
void Str(Bytes& ab, const char* str) {
  const size_t ct = strlen(str);
  ab.push_back(UBYTE(ct));
  ab.push_back(UBYTE(ct >> 8));
  ab.insert(ab.end(), str, str + ct);
}
Bytes Header(ULONG ulClient, Time tmStart) {
  Bytes ab;
  Id(ab, "DMST");
  Id(ab, "AVTR");
  U32(ab, ulClient);
  Id(ab, "TIME");
  Tm(ab, tmStart);
  return ab;
}
void Block(Bytes& ab, Time tm) {
  Id(ab, "TIME");
  Tm(ab, tm);
  Id(ab, "MSGS");
}
void StringIndexMessage(Bytes& ab, const char* str, ULONG ulIndex) {
  ab.push_back(NMT_STRINGINDEX);
  Str(ab, str);
  U32(ab, ulIndex);
}

Time At(DOUBLE dSeconds) { return Time::FromSecondsD(dSeconds); }

bool Has(const std::vector<std::string>& astr, const std::string& strPart) {
  for (const std::string& str : astr) {
    if (str.find(strPart) != std::string::npos) return true;
  }
  return false;
}
std::string Joined(const std::vector<std::string>& astr) {
  std::string strAll;
  for (const std::string& str : astr) strAll += str + "\n";
  return strAll;
}

class DemoTest : public CPlayFixture {
 protected:
  CScratchFolder m_sf{"drvdemo"};
  CRecordingProjectInstance m_pri;
  CEntityClass* m_pecDoor = nullptr;
  CString m_strOldWorld;
  CSimulation* m_psim = nullptr;

  void SetUp() override {
    CPlayFixture::SetUp();
    priSetCurrent(&m_pri);
    m_psim = simGetCurrent();
    m_strOldWorld = m_psim->si_strWorldName;
    m_psim->si_strWorldName = "Worlds/Demo.wld";
  }
  void TearDown() override {
    // The end of a demo stops the simulation, which then is no longer current.
    tstSetSimulationClock(Time{0}, STEP);
    wldtest::CaptureLines([] { demStopDemoRecording(); });
    demSetRecordObserver(nullptr);
    netSetCurrent(nullptr);
    m_psim->si_strWorldName = m_strOldWorld;
    priSetCurrent(nullptr);
    CPlayFixture::TearDown();
  }
  std::string Path(const char* strName) const { return m_sf.GetSoftPath() + "/" + strName; }
  Bytes Read(const std::string& strSoft) const {
    std::ifstream f(strSoft.substr(1), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::string Write(const char* strName, const Bytes& ab) const {
    std::ofstream f(m_sf.GetPath() + "/" + strName, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(ab.data()), std::streamsize(ab.size()));
    return Path(strName);
  }

  void LoadDoorClass() {
    CScriptModule* psm = Compile(_strDoorScript, "Temp/DemoTest.scm");
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* p = ent_cecClasses.Pointer(i);
      if (p->ec_pdtEntity != nullptr && strcmp(p->ec_pdtEntity->GetNameText(), "CDemoDoor") == 0)
        m_pecDoor = p;
    }
    ASSERT_NE(m_pecDoor, nullptr);
  }
  CEntity* NewStaticDoor(ULONG ulID) {
    CEntityProperties* pep = m_pecDoor->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    pep->ep_penEntity->en_ulEntityID = ulID;
    return pep->ep_penEntity;
  }
  UBYTE* Member(CEntity* pen, const char* strName) {
    CEntityNetworkDescriptor* pend = m_pecDoor->ec_pndNetwork;
    for (INDEX i = 0; i < pend->end_aemdMembers.Count(); i++) {
      if (std::string(pend->end_aemdMembers[i].emd_strName.c_str()).find(strName) != std::string::npos) {
        return reinterpret_cast<UBYTE*>(pen) + pend->end_aemdMembers[i].emd_slOffset;
      }
    }
    ADD_FAILURE() << strName;
    return nullptr;
  }
  struct CDoorState {
    std::string strState;
    FLOAT fOpen;
    bool operator==(const CDoorState& o) const { return strState == o.strState && fOpen == o.fOpen; }
  };
  CDoorState StateOf(CEntity* pen) {
    IDENT id;
    memcpy(&id, Member(pen, "dd_idState"), sizeof(id));
    FLOAT f;
    memcpy(&f, Member(pen, "dd_fOpen"), 4);
    const char* str = strConvertIDToString(id);
    return {str != nullptr ? str : "", f};
  }
  void SetState(CEntity* pen, const char* strState, FLOAT fOpen) {
    const IDENT id = strConvertStringToID(strState);
    memcpy(Member(pen, "dd_idState"), &id, sizeof(id));
    memcpy(Member(pen, "dd_fOpen"), &fOpen, 4);
  }
  // One frame of a game as the host runs it: the simulation steps to the time (and stamps what
  // is recorded after it), then the network steps.
  void Frame(Time tm) {
    tstSetSimulationClock(tm, STEP);
    if (demIsRecordingDemo()) demSetRecordingTime(tm);
    Tick(STEP);
    netStep();
  }
  // Plays a file until it finishes or the frames run out; the lines printed.
  std::vector<std::string> Play(CDemoPlaybackInterface& dp, const std::string& strFile, Time tmFrom,
                                INDEX ctFrames) {
    return wldtest::CaptureLines([&] {
      netSetCurrent(&dp);
      dp.OpenDemoFile(strFile.c_str());
      for (INDEX i = 0; i < ctFrames && !dp.HasFinished() && dp.ni_iState != -1; i++) {
        tstSetSimulationClock(tmFrom + Time::FromSecondsD(i * DOUBLE(STEP)), STEP);
        netStep();
      }
    });
  }
  INDEX FinishedMessages() const {
    INDEX ct = 0;
    for (const std::string& str : m_pri.rp_astrMessages) ct += str == PRI_MSG_DEMO_PLAYBACK_FINISHED;
    return ct;
  }
};

TEST_F(DemoTest, ALocalGameRecordedAndPlayedBackGivesTheDoorsStatesAtEachStep) {
  LoadDoorClass();
  CEntity* penDoor = NewStaticDoor(77);
  SetState(penDoor, "Shut", 0.0f);
  CLocalInterface li;
  netSetCurrent(&li);
  wldtest::CaptureLines([&] { li.Initialize(); });
  const std::string strFile = Path("Local.dem");
  const Time tmStart = At(5.0);
  tstSetSimulationClock(tmStart, STEP);
  std::vector<std::string> astr = wldtest::CaptureLines([&] { demStartDemoRecording(strFile.c_str()); });
  ASSERT_TRUE(demIsRecordingDemo()) << Joined(astr);
  EXPECT_EQ(demGetRecorderKind(), 2);
  // The host's door at every step's time, and whether that step's update reached the demo (the
  // demo record sends within its bandwidth, not necessarily at every step).
  struct CStep {
    Time tm;
    CDoorState ds;
    bool bUpdated;
  };
  std::vector<CStep> aHost;
  static INDEX _ctUpdates;
  _ctUpdates = 0;
  demSetRecordObserver([](const CNetworkMessage* pnm) { _ctUpdates += pnm->nm_eType == NMT_UPDATE; });
  const char* astrStates[] = {"Open", "Shut", "Ajar"};
  for (INDEX i = 1; i <= 40; i++) {
    SetState(penDoor, astrStates[(i / 5) % 3], FLOAT(i % 9) * 0.125f);
    const Time tm = tmStart + Time::FromSecondsD(i * DOUBLE(STEP));
    const INDEX ctBefore = _ctUpdates;
    wldtest::CaptureLines([&] { Frame(tm); });
    aHost.push_back({tm, StateOf(penDoor), _ctUpdates > ctBefore});
  }
  demSetRecordObserver(nullptr);
  EXPECT_GE(std::count_if(aHost.begin(), aHost.end(), [](const CStep& st) { return st.bUpdated; }), 30);
  astr = wldtest::CaptureLines([&] { li.Close(); });
  EXPECT_TRUE(Has(astr, "Demo recording stopped")) << Joined(astr);
  EXPECT_FALSE(demIsRecordingDemo());
  netSetCurrent(nullptr);

  // Played back, the door (the remap list names it by its id) is at every step as the host's
  // last recorded update had it.
  SetState(penDoor, "Nothing", 0.75f);
  CDemoPlaybackInterface dp;
  netSetCurrent(&dp);
  astr = wldtest::CaptureLines([&] { dp.OpenDemoFile(strFile.c_str()); });
  ASSERT_EQ(dp.ni_iState, 1) << Joined(astr);
  EXPECT_EQ(simNow(), tmStart);
  EXPECT_EQ(dp.GetClientIndex(), 16);
  wldtest::CaptureLines([&] { netStep(); });  // the connect response: the world "loads"
  EXPECT_EQ(dp.ni_iState, 4);
  // The world is there: the playback goes on from the recording's start (the first step's
  // update, which carries the door's first new state and its text, comes in the next frame).
  tstSetSimulationClock(tmStart, STEP);
  wldtest::CaptureLines([&] { netStep(); });
  EXPECT_EQ(dp.ni_iState, 5);
  CDoorState dsExpected{"Shut", 0.0f};  // the initial update's
  for (size_t i = 0; i < aHost.size(); i++) {
    const CStep& st = aHost[i];
    tstSetSimulationClock(st.tm, STEP);
    astr = wldtest::CaptureLines([&] { netStep(); });
    // The end that follows the last block comes in the next frame.
    EXPECT_EQ(dp.ni_iState, 5) << Joined(astr);
    if (st.bUpdated) dsExpected = st.ds;
    const CDoorState dsPlayed = StateOf(penDoor);
    EXPECT_TRUE(dsPlayed == dsExpected)
        << st.tm.GetSecondsD() << ": " << dsPlayed.strState << " " << dsPlayed.fOpen << " instead of "
        << dsExpected.strState << " " << dsExpected.fOpen;
  }
  // The end of the file ends the playback, and the host hears it once.
  tstSetSimulationClock(aHost.back().tm + At(1.0), STEP);
  wldtest::CaptureLines([&] {
    netStep();
    netStep();
  });
  EXPECT_TRUE(dp.HasFinished());
  EXPECT_EQ(dp.ni_iState, -1);
  EXPECT_EQ(FinishedMessages(), 1);
  netSetCurrent(nullptr);
}

// A game simulated much faster than real time (a headless run, or a test) records every change:
// the demo's bandwidth counts simulated seconds, so the recorder never finds its link busy. The
// last change names a string the demo has not had yet, which postpones its update by a packet.
TEST_F(DemoTest, AGameSimulatedFasterThanRealTimeRecordsEveryChangeToItsLast) {
  LoadDoorClass();
  CEntity* penDoor = NewStaticDoor(78);
  SetState(penDoor, "Shut", 0.0f);
  CLocalInterface li;
  netSetCurrent(&li);
  wldtest::CaptureLines([&] { li.Initialize(); });
  const std::string strFile = Path("Fast.dem");
  const Time tmStart = At(5.0);
  tstSetSimulationClock(tmStart, STEP);
  std::vector<std::string> astr = wldtest::CaptureLines([&] { demStartDemoRecording(strFile.c_str()); });
  ASSERT_TRUE(demIsRecordingDemo()) << Joined(astr);
  static INDEX _ctUpdates;
  _ctUpdates = 0;
  demSetRecordObserver([](const CNetworkMessage* pnm) { _ctUpdates += pnm->nm_eType == NMT_UPDATE; });
  // Ten simulated seconds in a tenth of a real one; the door changes once a simulated second
  // and rests after its last change.
  constexpr INDEX CT_FRAMES = 660;
  const char* astrStates[] = {"Open", "Shut", "Ajar"};
  INDEX ctChanges = 0, ctRecorded = 0, iChangedAt = -1;
  for (INDEX i = 1; i <= CT_FRAMES; i++) {
    if (i % 60 == 0 && i <= 600) {
      SetState(penDoor, i == 600 ? "Rested" : astrStates[(i / 60) % 3], FLOAT(i / 60) * 0.125f);
      ctChanges++;
      iChangedAt = i;
    }
    const Time tm = tmStart + Time::FromSecondsD(i * DOUBLE(STEP));
    const INDEX ctBefore = _ctUpdates;
    // A frame as Frame runs it, but real time moves a hundredth as far as the simulation.
    wldtest::CaptureLines([&] {
      tstSetSimulationClock(tm, STEP);
      demSetRecordingTime(tm);
      Tick(STEP / 100);
      netStep();
    });
    if (_ctUpdates > ctBefore && iChangedAt > 0) {
      // The change reached the demo in its frame or, naming a new string, in the next one.
      EXPECT_LE(i - iChangedAt, 1) << "frame " << i;
      ctRecorded++;
      iChangedAt = -1;
    }
  }
  demSetRecordObserver(nullptr);
  EXPECT_EQ(ctRecorded, ctChanges);
  const CDoorState dsHost = StateOf(penDoor);
  EXPECT_EQ(dsHost.strState, "Rested");
  wldtest::CaptureLines([&] { li.Close(); });
  netSetCurrent(nullptr);

  // Played back, the door ends as the host's did.
  SetState(penDoor, "Nothing", 0.75f);
  CDemoPlaybackInterface dp;
  astr = Play(dp, strFile, tmStart, CT_FRAMES + 60);
  EXPECT_TRUE(dp.HasFinished()) << Joined(astr);
  const CDoorState dsPlayed = StateOf(penDoor);
  EXPECT_TRUE(dsPlayed == dsHost) << dsPlayed.strState << " " << dsPlayed.fOpen << " instead of "
                                  << dsHost.strState << " " << dsHost.fOpen;
  EXPECT_FALSE(Has(astr, "Invalid string index")) << Joined(astr);
  netSetCurrent(nullptr);
}

TEST_F(DemoTest, TheFileHoldsTheHeaderBlocksPerStampAndTheEndInTheirExactLayout) {
  // No role records: the recorder is fed by hand as a host's demo record would feed it.
  const std::string strFile = Path("Golden.dem");
  tstSetSimulationClock(Time{0x0000000280000000LL}, STEP);  // 2.5 s
  std::vector<std::string> astr = wldtest::CaptureLines([&] { demStartDemoRecording(strFile.c_str()); });
  EXPECT_TRUE(Has(astr, "Started recording demo to file: \"" + strFile + "\"")) << Joined(astr);
  demSetRecorderKind(2);
  CNMKeepAlive nmk;
  CNMStringIndex nms;
  nms.SetData(3, "Door");
  demRecordMessage(&nmk);
  demRecordMessage(&nms);  // the same stamp: one block for both
  demSetRecordingTime(Time{-0x100000001LL});
  demRecordMessage(&nmk);
  demSetRecordingTime(Time{0x0123456789ABCDEFLL});  // a stamp with nothing recorded: no block
  wldtest::CaptureLines([] { demStopDemoRecording(); });
  const Bytes abExpected = {
      'D', 'M', 'S', 'T', 'A',  'V',  'T',  'R',  16,   0,    0,    0,  // header, a host's index
      'T', 'I', 'M', 'E', 0,    0,    0,    0x80, 2,    0,    0,    0,  // start, low half first
      'T', 'I', 'M', 'E', 0,    0,    0,    0x80, 2,    0,    0,    0,
      'M', 'S', 'G', 'S',                                         // first block
      16,                                                         // keep-alive
      9,   4,   0,   'D', 'o',  'o',  'r',  3,    0,    0,    0,  // string 3
      'T', 'I', 'M', 'E', 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,
      'M', 'S', 'G', 'S',  // negative time
      16,  'D', 'M', 'E', 'N'};
  EXPECT_EQ(Read(strFile), abExpected);
}

TEST_F(DemoTest, AStopRightAfterTheStartLeavesAValidFileThatPlaysToItsEnd) {
  const std::string strFile = Path("Short.dem");
  tstSetSimulationClock(At(1.0), STEP);
  wldtest::CaptureLines([&] {
    demStartDemoRecording(strFile.c_str());
    demStopDemoRecording();
  });
  Bytes abExpected = Header(16, At(1.0));
  Id(abExpected, "DMEN");
  EXPECT_EQ(Read(strFile), abExpected);
  CDemoPlaybackInterface dp;
  Play(dp, strFile, At(1.0), 5);
  EXPECT_TRUE(dp.HasFinished());
  EXPECT_EQ(FinishedMessages(), 1);
}

// The duration is the recording's simulated time, however fast the host ran it; without a world
// nothing is recorded and no file is made.
TEST_F(DemoTest, TheDurationIsTheRecordingsOwnTimeAndNoWorldMeansNoRecording) {
  const std::string strFile = Path("Timed.dem");
  tstSetSimulationClock(At(1.0), STEP);
  std::vector<std::string> astr = wldtest::CaptureLines([&] {
    demStartDemoRecording(strFile.c_str());
    demSetRecordingTime(At(7.5));
    demStopDemoRecording();
  });
  EXPECT_TRUE(Has(astr, "Demo recording stopped. Demo duration: 6.50s.")) << Joined(astr);
  CWorld* pwo = wldGetCurrent();
  wldSetCurrent(nullptr);
  const std::string strNone = Path("None.dem");
  astr = wldtest::CaptureLines([&] { demStartDemoRecording(strNone.c_str()); });
  wldSetCurrent(pwo);
  EXPECT_TRUE(Has(astr, "Can't start demo recording - no game is running.")) << Joined(astr);
  EXPECT_FALSE(Has(astr, "Guard breach")) << Joined(astr);
  EXPECT_FALSE(demIsRecordingDemo());
  EXPECT_FALSE(filExists(strNone.c_str()));
}

TEST_F(DemoTest, UnnamedDemosTakeTheFirstFreeNumberAndRecordingStopsWhenEveryNumberIsTaken) {
  const std::string strOldRoot = corGetApplicationRootPath();
  corSetApplicationRoot(m_sf.GetPath().c_str());
  ASSERT_TRUE(m_sf.Write("Content/DrovaneBrask2/Demos/Demo_0000.dem", "a"));
  ASSERT_TRUE(m_sf.Write("Content/DrovaneBrask2/Demos/Demo_0001.dem", "b"));
  CString strName;
  EXPECT_NO_THROW(strName = demMakeDemoFileName_t());
  EXPECT_STREQ(strName.c_str(), "Content/DrovaneBrask2/Demos/Demo_0002.dem");
  tstSetSimulationClock(At(1.0), STEP);
  wldtest::CaptureLines([] {
    demStartDemoRecording("");
    demStopDemoRecording();
  });
  EXPECT_TRUE(filExists("Content/DrovaneBrask2/Demos/Demo_0002.dem"));
  // Every name taken: nothing is overwritten, and the recording does not start.
  const std::string strFolder = m_sf.GetPath() + "/Content/DrovaneBrask2/Demos/";
  for (INDEX i = 3; i <= 9999; i++) {
    char ach[32];
    snprintf(ach, sizeof(ach), "Demo_%04d.dem", int(i));
    std::ofstream(strFolder + ach) << "kept";
  }
  const std::vector<std::string> astr = wldtest::CaptureLines([] { demStartDemoRecording(""); });
  EXPECT_TRUE(Has(astr, "every demo file name")) << Joined(astr);
  EXPECT_FALSE(demIsRecordingDemo());
  std::ifstream f(strFolder + "Demo_9999.dem");
  std::string strKept;
  f >> strKept;
  EXPECT_EQ(strKept, "kept");
  corSetApplicationRoot(strOldRoot.c_str());
}

TEST_F(DemoTest, TheHeaderNamesTheRecordingSide) {
  // A local game and a server write 16; a client its own index.
  {
    CLocalInterface li;
    netSetCurrent(&li);
    wldtest::CaptureLines([&] {
      li.Initialize();
      demStartDemoRecording(Path("Local.dem").c_str());
      demStopDemoRecording();
    });
    EXPECT_EQ(Read(Path("Local.dem"))[8], 16);
    netSetCurrent(nullptr);
  }
  {
    CClientInterface ci;
    netSetCurrent(&ci);
    wldtest::CaptureLines([&] {
      ci.Initialize();
      ci.ni_iState = 5;
      ci.ci_iClient = 5;
      ci.ci_strWorldName = "Worlds/Demo.wld";
      demStartDemoRecording(Path("Client.dem").c_str());
    });
    EXPECT_EQ(demGetRecorderKind(), 1);
    wldtest::CaptureLines([&] { ci.Close(); });  // closing the role ends the file
    EXPECT_FALSE(demIsRecordingDemo());
    const Bytes ab = Read(Path("Client.dem"));
    ASSERT_GE(ab.size(), 28u);
    EXPECT_EQ(ab[8], 5);
    EXPECT_EQ(std::string(ab.end() - 4, ab.end()), "DMEN");
    netSetCurrent(nullptr);
  }
  // Recording while a recording runs is refused with its message.
  {
    CLocalInterface li;
    netSetCurrent(&li);
    std::vector<std::string> astr = wldtest::CaptureLines([&] {
      li.Initialize();
      demStartDemoRecording(Path("First.dem").c_str());
      demStartDemoRecording(Path("Second.dem").c_str());
    });
    EXPECT_TRUE(Has(astr, "Can't start demo recording - already in progress.")) << Joined(astr);
    EXPECT_FALSE(filExists(Path("Second.dem").c_str()));
    wldtest::CaptureLines([&] { li.Close(); });
    netSetCurrent(nullptr);
  }
}

TEST_F(DemoTest, BlocksAheadOfTheSimulationWaitForItsTime) {
  Bytes ab = Header(16, At(1.0));
  Block(ab, At(1.0));
  StringIndexMessage(ab, "First", 0);
  Block(ab, At(2.0));
  StringIndexMessage(ab, "Second", 1);
  Block(ab, At(2.0));  // a second block of the same time goes in the same frame
  StringIndexMessage(ab, "Third", 2);
  Id(ab, "DMEN");
  const std::string strFile = Write("Ahead.dem", ab);
  CDemoPlaybackInterface dp;
  netSetCurrent(&dp);
  wldtest::CaptureLines([&] { dp.OpenDemoFile(strFile.c_str()); });
  ASSERT_EQ(dp.ni_iState, 1);
  wldtest::CaptureLines([] { netStep(); });
  EXPECT_TRUE(dp.DoesIncommingStringExist(0));
  EXPECT_FALSE(dp.DoesIncommingStringExist(1));
  tstSetSimulationClock(At(1.9), STEP);
  wldtest::CaptureLines([] { netStep(); });
  EXPECT_FALSE(dp.DoesIncommingStringExist(1));
  tstSetSimulationClock(At(2.0), STEP);
  wldtest::CaptureLines([] { netStep(); });
  EXPECT_STREQ(dp.GetIncommingString(1).c_str(), "Second");
  EXPECT_STREQ(dp.GetIncommingString(2).c_str(), "Third");
  EXPECT_FALSE(dp.HasFinished());  // the end comes in the next frame
  wldtest::CaptureLines([] { netStep(); });
  EXPECT_TRUE(dp.HasFinished());
  EXPECT_EQ(FinishedMessages(), 1);
  netSetCurrent(nullptr);
}

TEST_F(DemoTest, ARecordedDisconnectEndsThePlaybackWhereTheRecordedSessionEnded) {
  Bytes ab = Header(3, At(1.0));
  Block(ab, At(1.0));
  StringIndexMessage(ab, "Before", 0);
  Block(ab, At(1.1));
  CNMDisconnect nm;
  nm.SetData("ZIZAServer.ShuttingDown=Server is shutting down.");
  CStream strm;
  strm.OpenMemory();
  nm.PackToStream_t(strm);
  ab.insert(ab.end(), strm.GetData(), strm.GetData() + strm.GetDataSize());
  Block(ab, At(1.2));  // what the recording side heard while it left
  StringIndexMessage(ab, "After", 1);
  Id(ab, "DMEN");
  CDemoPlaybackInterface dp;
  const std::vector<std::string> astr = Play(dp, Write("Left.dem", ab), At(1.0), 30);
  EXPECT_TRUE(dp.HasFinished());
  EXPECT_TRUE(dp.ReachedEnd()) << Joined(astr);
  EXPECT_EQ(dp.dp_ctBlocksCompleted, 2);
  EXPECT_EQ(dp.dp_tmLastCompleted.value, At(1.1).value);
  EXPECT_EQ(dp.ni_iState, -1);
  EXPECT_EQ(FinishedMessages(), 1);
  EXPECT_TRUE(Has(astr, "received a disconnect message")) << Joined(astr);
  netSetCurrent(nullptr);
}

TEST_F(DemoTest, BadTypeBytesEndThePlaybackOnceWithTheirMessage) {
  for (const UBYTE ubType : {UBYTE(0), UBYTE(20), UBYTE(200), UBYTE(2)}) {
    SCOPED_TRACE(int(ubType));
    m_pri.rp_astrMessages.clear();
    Bytes ab = Header(16, At(1.0));
    Block(ab, At(1.0));
    StringIndexMessage(ab, "Before", 0);
    ab.push_back(ubType);
    ab.insert(ab.end(), 16, 0);
    Id(ab, "DMEN");
    CDemoPlaybackInterface dp;
    const std::vector<std::string> astr = Play(dp, Write("Type.dem", ab), At(1.0), 20);
    EXPECT_TRUE(Has(astr, "Invalid message type in the demo stream.")) << Joined(astr);
    EXPECT_TRUE(dp.HasFinished());
    EXPECT_EQ(dp.ni_iState, -1);
    EXPECT_EQ(FinishedMessages(), 1);
    EXPECT_TRUE(dp.DoesIncommingStringExist(0));  // what came before is kept
    netSetCurrent(nullptr);
  }
}

TEST_F(DemoTest, DamagedHeadersAndChunksAreRefusedWithTheirMessage) {
  const struct {
    const char* strCase;
    Bytes ab;
    const char* strMessage;
    bool bOpens;  // the header reads; the damage is found while playing
  } acase[] = {
      {"not a demo",
       [] {
         Bytes ab = Header(16, At(1.0));
         ab[0] = 'X';
         return ab;
       }(),
       "DMST", false},
      {"no avatar chunk",
       [] {
         Bytes ab = Header(16, At(1.0));
         ab[4] = 'B';
         return ab;
       }(),
       "AVTR", false},
      {"client 129", Header(129, At(1.0)), "client index lies from 0 to 128", false},
      {"client 0xFFFFFFFF", Header(0xFFFFFFFFu, At(1.0)), "client index lies from 0 to 128", false},
      {"empty file", Bytes{}, "", false},
      {"a chunk of no kind",
       [] {
         Bytes ab = Header(16, At(1.0));
         Id(ab, "JUNK");
         return ab;
       }(),
       "Unexpected chunk ID (\"JUNK\") encountered in the demo file.", true},
      {"a block without messages' chunk",
       [] {
         Bytes ab = Header(16, At(1.0));
         Id(ab, "TIME");
         Tm(ab, At(1.0));
         Id(ab, "XXXX");
         return ab;
       }(),
       "Unexpected chunk ID", true},
      {"no end",
       [] {
         Bytes ab = Header(16, At(1.0));
         Block(ab, At(1.0));
         StringIndexMessage(ab, "A", 0);
         return ab;
       }(),
       "", true},
      {"a string longer than the file",
       [] {
         Bytes ab = Header(16, At(1.0));
         Block(ab, At(1.0));
         ab.push_back(NMT_STRINGINDEX);
         ab.push_back(0xFF);
         ab.push_back(0xFF);
         Id(ab, "DMEN");
         return ab;
       }(),
       "", true},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    m_pri.rp_astrMessages.clear();
    CDemoPlaybackInterface dp;
    const std::vector<std::string> astr = Play(dp, Write("Damaged.dem", c.ab), At(1.0), 20);
    EXPECT_FALSE(astr.empty());
    if (c.strMessage[0] != 0) {
      EXPECT_TRUE(Has(astr, c.strMessage)) << Joined(astr);
    }
    EXPECT_EQ(dp.ni_iState, -1);
    EXPECT_EQ(dp.HasFinished(), c.bOpens);
    EXPECT_EQ(FinishedMessages(), c.bOpens ? 1 : 0);
    netSetCurrent(nullptr);
  }
}

TEST_F(DemoTest, ARecordedDemoCutAtEveryOffsetOrWithFlippedBytesEndsWithAMessage) {
  LoadDoorClass();
  CEntity* penDoor = NewStaticDoor(77);
  CLocalInterface li;
  netSetCurrent(&li);
  const std::string strFile = Path("Whole.dem");
  tstSetSimulationClock(At(1.0), STEP);
  wldtest::CaptureLines([&] {
    li.Initialize();
    demStartDemoRecording(strFile.c_str());
    for (INDEX i = 1; i <= 6; i++) {
      SetState(penDoor, i % 2 ? "Open" : "Shut", FLOAT(i) * 0.25f);
      Frame(At(1.0) + Time::FromSecondsD(i * DOUBLE(STEP)));
    }
    li.Close();
  });
  netSetCurrent(nullptr);
  const Bytes abWhole = Read(strFile);
  ASSERT_GT(abWhole.size(), 60u);
  const auto Check = [&](const Bytes& ab, bool bCut) {
    m_pri.rp_astrMessages.clear();
    CDemoPlaybackInterface dp;
    const std::vector<std::string> astr = Play(dp, Write("Cut.dem", ab), At(1.0), 30);
    EXPECT_LE(FinishedMessages(), 1);
    if (bCut) {
      // A cut file ends within the frames with a message: closed, or never opened.
      EXPECT_TRUE(dp.HasFinished() || dp.ni_iState == -1);
      EXPECT_FALSE(astr.empty());
    }
    // A flipped byte may leave a playable file, or a block stamped a little ahead that waits
    // (one stamped more than a minute after the one before it is refused as damaged).
    netSetCurrent(nullptr);
  };
  for (size_t ct = 0; ct < abWhole.size(); ct++) {
    SCOPED_TRACE("cut at " + std::to_string(ct));
    // Cut inside the header or the blocks: an error is printed (a cut right before "DMEN"
    // too: the block is followed by nothing).
    Check(Bytes(abWhole.begin(), abWhole.begin() + ptrdiff_t(ct)), true);
  }
  for (size_t i = 0; i < abWhole.size(); i++) {
    for (const UBYTE ubMask : {UBYTE(0x01), UBYTE(0x80), UBYTE(0xFF)}) {
      SCOPED_TRACE("byte " + std::to_string(i) + " flipped with " + std::to_string(ubMask));
      Bytes ab = abWhole;
      ab[i] ^= ubMask;
      Check(ab, false);
    }
  }
}

// Seeded mutations of a recorded demo (words set to hostile values, bytes set, flipped, lost and
// added) play, wait or end with a message within their frames: never a fault, never more than
// one end, and the file stays as it was.
class DemoFuzzTest : public DemoTest {};

TEST_F(DemoFuzzTest, SeededMutationsOfARecordedDemoPlayOrEndWithoutFaults) {
  CFuzzCrashReport fcr("DemoFuzzTest");
  CFuzzWatchdog wd("DemoFuzzTest", std::chrono::seconds(30));
  LoadDoorClass();
  CEntity* penDoor = NewStaticDoor(77);
  CLocalInterface li;
  netSetCurrent(&li);
  const std::string strFile = Path("Seed.dem");
  tstSetSimulationClock(At(1.0), STEP);
  wldtest::CaptureLines([&] {
    li.Initialize();
    demStartDemoRecording(strFile.c_str());
    for (INDEX i = 1; i <= 6; i++) {
      SetState(penDoor, i % 2 ? "Open" : "Shut", FLOAT(i) * 0.25f);
      Frame(At(1.0) + Time::FromSecondsD(i * DOUBLE(STEP)));
    }
    li.Close();
  });
  netSetCurrent(nullptr);
  const Bytes abSeed = Read(strFile);
  ASSERT_GT(abSeed.size(), 60u);
  static const ULONG aulWords[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 20, 200, 65536};
  std::mt19937 rng(20261230);
  for (INDEX iRun = 0; iRun < 1500; iRun++) {
    Bytes ab = abSeed;
    const INDEX ctEdits = 1 + INDEX(rng() % 3);
    for (INDEX e = 0; e < ctEdits && !ab.empty(); e++) {
      const size_t i = rng() % ab.size();
      switch (rng() % 5) {
        case 0:
          if (ab.size() >= 4) {
            const ULONG ul = aulWords[rng() % (sizeof(aulWords) / sizeof(aulWords[0]))];
            memcpy(&ab[rng() % (ab.size() - 3)], &ul, 4);
          }
          break;
        case 1:
          ab[i] = UBYTE(rng());
          break;
        case 2:
          ab[i] = UBYTE(ab[i] ^ (1 << (rng() % 8)));
          break;
        case 3:
          ab.erase(ab.begin() + ptrdiff_t(i), ab.begin() + ptrdiff_t(std::min(ab.size(), i + 1 + rng() % 8)));
          break;
        default:
          ab.insert(ab.begin() + ptrdiff_t(i), size_t(1 + rng() % 8), UBYTE(rng()));
          break;
      }
    }
    wd.Begin("demo run " + std::to_string(iRun));
    m_pri.rp_astrMessages.clear();
    const std::string strMutated = Write("Mutated.dem", ab);
    {
      CDemoPlaybackInterface dp;
      Play(dp, strMutated, At(1.0), 30);
      EXPECT_LE(FinishedMessages(), 1) << "run " << iRun;
      netSetCurrent(nullptr);
    }
    ASSERT_TRUE(Read(strMutated) == ab) << "run " << iRun << " changed its file";
    wd.End();
  }
}

TEST_F(DemoTest, PlayingWhileRecordingWritesThePlayedMessagesIntoTheNewDemo) {
  Bytes ab = Header(16, At(1.0));
  Block(ab, At(1.0));
  StringIndexMessage(ab, "Played", 0);
  Block(ab, At(1.5));
  StringIndexMessage(ab, "Later", 1);
  Id(ab, "DMEN");
  const std::string strFile = Write("Source.dem", ab);
  CDemoPlaybackInterface dp;
  netSetCurrent(&dp);
  const std::string strCopy = Path("Copy.dem");
  wldtest::CaptureLines([&] {
    dp.OpenDemoFile(strFile.c_str());
    netStep();
    demStartDemoRecording(strCopy.c_str());
  });
  // The playback answers as a client does: it can record, as client 16 of the file.
  EXPECT_EQ(demGetRecorderKind(), 1);
  tstSetSimulationClock(At(1.5), STEP);
  wldtest::CaptureLines([&] {
    demSetRecordingTime(At(1.5));
    netStep();
    netStep();
  });
  EXPECT_TRUE(dp.HasFinished());
  EXPECT_FALSE(demIsRecordingDemo());  // closing the playback ended the recording
  const Bytes abCopy = Read(strCopy);
  ASSERT_GE(abCopy.size(), 28u);
  EXPECT_EQ(abCopy[8], 16);
  const std::string strCopyText(abCopy.begin(), abCopy.end());
  EXPECT_NE(strCopyText.find("Later"), std::string::npos);
  EXPECT_EQ(strCopyText.substr(strCopyText.size() - 4), "DMEN");
  netSetCurrent(nullptr);
}

TEST_F(DemoTest, AWorldThatDoesNotLoadEndsThePlaybackOnce) {
  Bytes ab = Header(16, At(1.0));
  Block(ab, At(1.0));
  ab.push_back(NMT_REP_CONNECT);
  Str(ab, "1.0");
  Str(ab, "DemoRec");
  Str(ab, "Worlds/Missing.wld");
  ab.push_back(1);   // accepted
  ab.push_back(16);  // client index
  Tm(ab, At(1.0));
  StringIndexMessage(ab, "After", 0);
  Id(ab, "DMEN");
  const std::string strFile = Write("NoWorld.dem", ab);
  CDemoPlaybackInterface dp;
  netSetCurrent(&dp);
  wldSetCurrent(nullptr);
  wldtest::CaptureLines([&] {
    dp.OpenDemoFile(strFile.c_str());
    netStep();
  });
  ASSERT_EQ(dp.ni_iState, 4);
  EXPECT_TRUE(simIsLoading());
  wldtest::CaptureLines([] { netStep(); });  // still loading: it waits
  EXPECT_EQ(dp.ni_iState, 4);
  // The simulation tries the world and fails; the playback cannot go on.
  std::vector<std::string> astr = wldtest::CaptureLines([&] {
    for (INDEX i = 0; i < 500 && simIsLoading(); i++) {
      m_psim->si_bWorldStartBlocked = FALSE;  // the host lets the world start
      m_psim->Step();
      if (simIsLoading()) usleep(1000);
    }
    for (INDEX i = 0; i < 5; i++) netStep();
  });
  EXPECT_FALSE(simIsLoading());
  EXPECT_TRUE(Has(astr, "Worlds/Missing.wld\" failed to load")) << Joined(astr);
  EXPECT_TRUE(dp.HasFinished());
  EXPECT_EQ(dp.ni_iState, -1);
  EXPECT_EQ(FinishedMessages(), 1);
  EXPECT_FALSE(dp.DoesIncommingStringExist(0));
  wldSetCurrent(m_pwo);
  netSetCurrent(nullptr);
}

TEST_F(DemoTest, StartingPlaybackNeedsAPlaybackRoleAndOpensItsFile) {
  CSimulation* psim = simGetCurrent();
  EXPECT_THROW(psim->StartDemoPlayback_t(Path("None.dem").c_str()), CException);
  Bytes ab = Header(16, At(3.0));
  Id(ab, "DMEN");
  const std::string strFile = Write("Start.dem", ab);
  CDemoPlaybackInterface dp;
  netSetCurrent(&dp);
  wldtest::CaptureLines([&] { psim->StartDemoPlayback_t(strFile.c_str()); });
  EXPECT_EQ(dp.ni_iState, 1);
  EXPECT_EQ(simNow(), At(3.0));
  // A file that is not there: printed, nothing plays.
  CDemoPlaybackInterface dpMissing;
  netSetCurrent(&dpMissing);
  const std::vector<std::string> astr =
      wldtest::CaptureLines([&] { psim->StartDemoPlayback_t(Path("Missing.dem").c_str()); });
  EXPECT_FALSE(astr.empty());
  EXPECT_EQ(dpMissing.ni_iState, -1);
  netSetCurrent(nullptr);
}

}  // namespace
}  // namespace nettest
