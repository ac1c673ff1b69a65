// Tests of the local game's role: its module list, outgoing strings, state and the host
// answers a single-player game gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NetRoleTestSupport.h"
#include "network/LocalInterface.h"
#include "network/Neighbours.h"
#include "network/NetworkMessages.h"
#include "tests/support/SimulationClock.h"
#include "tests/world/WorldTestSupport.h"
#include "world/simulation/Simulation.h"

namespace nettest {
namespace {

using wldtest::CaptureLines;

// Keeps one reference on each resource file that LoadClasses makes. The role builds its module
// list from the loaded classes, so these files decide what Initialize finds.
class LocalInterfaceTest : public wldtest::CWorldTest {
 protected:
  // The fixture's references go first, while the base fixture is still set up.
  void TearDown() override {
    for (CResourceFile* prf : m_aprfFiles) prf->RemRef();
    m_aprfFiles.clear();
    wldtest::CWorldTest::TearDown();
  }
  // Entity classes in resource files, in this order of loading.
  void LoadClasses(const std::vector<std::string>& astrFiles) {
    // A name seen before reuses its file, so one file can hold several classes. Loading A, B, C, A
    // makes three files, the first with two classes.
    for (const std::string& strFile : astrFiles) {
      CResourceFile* prf = nullptr;
      for (CResourceFile* p : m_aprfFiles) {
        if (strFile == p->GetFileName().c_str()) prf = p;
      }
      if (prf == nullptr) {
        prf = new CResourceFile;
        prf->AddRef();
        prf->SetFileName(strFile.c_str());
        m_aprfFiles.push_back(prf);
      }
      // The number is one past the file's present count: 1 in a file with no resources, 2 in a
      // file with one.
      prf->RegisterResource(new CEntityClass("CTstEntity", "CTstProperties"), prf->GetResourcesCount() + 1);
    }
  }
  // The module names in list order with the blank ones left out, so the expected lists need not
  // mention them.
  std::vector<std::string> Modules(CLocalInterface& li) {
    std::vector<std::string> astr;
    for (INDEX i = 0; i < li.li_astrModuleNames.Count(); i++) {
      if (li.li_astrModuleNames[i] != "") astr.push_back(li.li_astrModuleNames[i].c_str());
    }
    return astr;
  }
  std::vector<CResourceFile*> m_aprfFiles;
};

// The expected order comes from taking the front class and letting the last one fill its place.
// From A, B, C, A is taken and C moves to the front, then C is taken and B remains: A, C, B. A
// file is listed once however many classes it has.
TEST_F(LocalInterfaceTest, ModulesAreTheFilesOfTheClassesInSwapRemovalOrder) {
  const struct {
    std::vector<std::string> astrLoaded;
    std::vector<std::string> astrModules;
  } aCases[] = {
      {{"Classes/A.ecl", "Classes/A.ecl"}, {"Classes/A.ecl"}},
      {{"Classes/A.ecl", "Classes/B.ecl", "Classes/C.ecl"},
       {"Classes/A.ecl", "Classes/C.ecl", "Classes/B.ecl"}},
      // The first file's second class is moved forward and removed, then the last moves in.
      {{"Classes/A.ecl", "Classes/B.ecl", "Classes/C.ecl", "Classes/A.ecl"},
       {"Classes/A.ecl", "Classes/C.ecl", "Classes/B.ecl"}},
  };
  for (const auto& c : aCases) {
    LoadClasses(c.astrLoaded);
    CLocalInterface li;
    li.Initialize();
    EXPECT_EQ(Modules(li), c.astrModules);
    EXPECT_TRUE(li.IsActive());
    EXPECT_TRUE(li.IsConnected());
    // This runs over the whole list, not the filtered one. A name stored twice would fail here,
    // since one lookup cannot return two indices.
    for (INDEX i = 0; i < li.li_astrModuleNames.Count(); i++) {
      EXPECT_EQ(li.GetModuleIndex(li.li_astrModuleNames[i]), i);
    }
    CString strMissing = "Classes/Z.ecl";
    EXPECT_EQ(li.GetModuleIndex(strMissing), -1);
    // Released inside the loop so that the next case starts with an empty m_aprfFiles and makes
    // new files instead of adding classes to the old ones.
    for (CResourceFile* prf : m_aprfFiles) prf->RemRef();
    m_aprfFiles.clear();
  }
}

TEST_F(LocalInterfaceTest, AModuleIndexOutsideTheListIsAGuardBreachOnce) {
  LoadClasses({"Classes/A.ecl"});
  CLocalInterface li;
  li.Initialize();
  // The net functions without a role argument work on the current role, so it has to be set before
  // they are called.
  netSetCurrent(&li);
  const INDEX ct = li.li_astrModuleNames.Count();
  // The first index is just past the end and the second is negative. Both give an empty name, but
  // together they print one line.
  const std::vector<std::string> astr = CaptureLines([&] {
    EXPECT_STREQ(netGetModuleName(ct).c_str(), "");
    EXPECT_STREQ(netGetModuleName(-1).c_str(), "");
  });
  ASSERT_EQ(astr.size(), 1u);
  // rfind with position 0 can only match at the start, so this is a prefix test and the text after
  // the bracket stays free.
  EXPECT_EQ(astr[0].rfind("Guard breach in GetModuleName (", 0), 0u) << astr[0];
  EXPECT_STREQ(netGetModuleName(li.GetModuleIndex(li.li_astrModuleNames[ct - 1])).c_str(),
               li.li_astrModuleNames[ct - 1].c_str());
}

// Indices count up from 0 in the order in which texts are first asked for. The list works on a
// role that was not initialized.
TEST_F(LocalInterfaceTest, AStringAskedForAgainKeepsItsIndex) {
  CLocalInterface li;
  netSetCurrent(&li);
  EXPECT_EQ(netGetOutgoingStringIndex("Door"), 0);
  EXPECT_EQ(netGetOutgoingStringIndex("Lamp"), 1);
  EXPECT_EQ(netGetOutgoingStringIndex("Door"), 0);
  EXPECT_EQ(netGetOutgoingStringIndex("door"), 2);  // compared with case
  EXPECT_STREQ(li.GetOutgoingString(1).c_str(), "Lamp");
  // Three texts are stored by now, at 0 to 2, so 3 is the first index past the end.
  EXPECT_STREQ(li.GetOutgoingString(3).c_str(), "");
  EXPECT_STREQ(li.GetOutgoingString(-1).c_str(), "");
  // A local game receives no strings.
  EXPECT_STREQ(netGetIncommingString(0).c_str(), "");
  EXPECT_FALSE(netDoesIncommingStringExist(0));
}

// The role answers as host before Initialize, but is active only between Initialize and Close; the
// state goes to 5 and then to -1.
TEST_F(LocalInterfaceTest, ALocalGameIsTheHostAndSendsNothingWhileNotRecording) {
  CLocalInterface li;
  netSetCurrent(&li);
  EXPECT_TRUE(netIsHost());
  EXPECT_TRUE(netIsLocal());
  EXPECT_FALSE(netIsRemote());
  EXPECT_TRUE(netCanRecordDemo());
  EXPECT_FALSE(li.IsActive());
  li.Initialize();
  EXPECT_EQ(li.ni_iState, 5);
  CNMKeepAlive nm;
  const std::vector<std::string> astr = CaptureLines([&] {
    netSendMessage(nm);
    netSendMessageTo(nm, 3);
    netSendVoice(nm);
    netStep();
    netSetAvatarPosition(Vector3f{1, 2, 3});
    netUpadateServerTime(Time{77});
  });
  // The streamed astr[0] is evaluated only when the check fails, so an empty list is not indexed.
  EXPECT_TRUE(astr.empty()) << astr[0];
  wldtest::CTstEntity* pen = wldtest::NewObject<wldtest::CTstEntity>();
  wldAddEntity(pen);
  netSetAvatar(Handle<CEntity>(pen), 5);
  EXPECT_EQ(li.li_hAvatar.Get(), pen);
  // The server time of a local game is the simulation's.
  EXPECT_EQ(netGetServerTime(), simNow());
  li.Close();
  EXPECT_EQ(li.ni_iState, -1);
  EXPECT_FALSE(li.IsActive());
}

TEST_F(LocalInterfaceTest, TheRemapListHoldsTheStaticEntitiesWithIds) {
  struct CCase {
    ENetBehavior eneb;
    ULONG ulID;
    bool bListed;
  } aCases[] = {{NEB_STATIC, 4, true}, {NEB_STATIC, 0xFFFFFFFFu, false}, {NEB_DYNAMIC, 5, false},
                {NEB_NONE, 6, false},  {NEB_PREDICTED, 7, false},        {NEB_STATIC, 9, true}};
  for (const CCase& c : aCases) {
    wldtest::Switches().ts_eneb = c.eneb;
    wldtest::CTstEntity* pen = wldtest::NewObject<wldtest::CTstEntity>();
    wldAddEntity(pen);
    pen->en_ulEntityID = c.ulID;
  }
  // Every test entity answers the switch at the time of asking: list them one kind at a time.
  CLocalInterface li;
  wldtest::Switches().ts_eneb = NEB_STATIC;
  li.FillRemapList();
  std::vector<ULONG> aulIDs;
  for (INDEX i = 0; i < li.li_arleRemapList.Count(); i++) {
    aulIDs.push_back(li.li_arleRemapList[i].rle_ulEntityID);
    // The handle and the id of an entry have to lead to the same entity, otherwise a remap would
    // pair an id with the wrong object.
    EXPECT_EQ(static_cast<CEntity*>(hvHandleToPointer(li.li_arleRemapList[i].rle_ulHandle))->en_ulEntityID,
              li.li_arleRemapList[i].rle_ulEntityID);
  }
  // With the switch on NEB_STATIC all six entities answer static, whatever they were added as.
  // Only the one with id 0xFFFFFFFF stays out, and the rest keep the order in which they were
  // added.
  EXPECT_EQ(aulIDs, std::vector<ULONG>({4, 5, 6, 7, 9}));
  // The same entities now answer dynamic, so entries left from the first fill would show up in the
  // count.
  wldtest::Switches().ts_eneb = NEB_DYNAMIC;
  li.FillRemapList();  // cleared and filled again
  EXPECT_EQ(li.li_arleRemapList.Count(), 0);
}

// What the recorder's demo channel hands to the demo: each message as it is recorded.
struct CRecorded {
  SLONG slType;
  std::string strText;  // the connect response's description, a string index's text
  SLONG slNumber;       // the connect response's client index, a remap list's entry count, an update's handle
};
// The observer is handed over as a plain function and cannot carry state, so the records live in a
// static that the test clears before each phase.
std::vector<CRecorded>& Recorded() {
  static std::vector<CRecorded> _arec;
  return _arec;
}
// Copies what the checks need at the time of the call and keeps no pointer to the message. Types
// without a branch here leave an empty text and -1.
void CaptureRecorded(const CNetworkMessage* pnm) {
  CRecorded rec{pnm->nm_eType, "", -1};
  if (auto p = dynamic_cast<const CNMConnectResponse*>(pnm)) {
    rec.strText = p->crs_strDescription.c_str();
    rec.slNumber = p->crs_iClientIndex;
  } else if (auto p = dynamic_cast<const CNMRemapList*>(pnm)) {
    rec.slNumber = p->rl_ctEntries;
  } else if (auto p = dynamic_cast<const CNMModuleIndex*>(pnm)) {
    rec.strText = p->mi_strModuleName.c_str();
  } else if (auto p = dynamic_cast<const CNMStringIndex*>(pnm)) {
    rec.strText = p->si_strText.c_str();
  } else if (auto p = dynamic_cast<const CNMUpdateEntity*>(pnm)) {
    rec.slNumber = SLONG(p->ue_hEntity.GetHandle());
  }
  Recorded().push_back(rec);
}
std::vector<SLONG> RecordedTypes() {
  std::vector<SLONG> a;
  for (const CRecorded& rec : Recorded()) a.push_back(rec.slType);
  return a;
}

// Runs one recording through its phases: the opening messages, a step with new content, a removal,
// and the stop. Recorded is cleared between them so that each count covers one phase.
TEST_F(LocalInterfaceTest, ARecordingStartsAsClient16OfDemoRecAndRecordsWhatTheGameSends) {
  // The uptime and the simulation clock are set by hand, so time passes only where the test
  // advances it. The last lines give the real clocks back.
  timSetTestClocks(TRUE);
  timSetTestUptime(Time::FromSeconds(10.0f));
  tstSetSimulationClock(Time{0}, 1.0f / 60);
  wldSetCurrent(m_pwo);
  LoadClasses({"Classes/A.ecl", "Classes/B.ecl"});
  wldtest::Switches().ts_eneb = NEB_STATIC;
  for (ULONG ulID : {4u, 5u}) {
    wldtest::CTstEntity* pen = wldtest::NewObject<wldtest::CTstEntity>();
    wldAddEntity(pen);
    pen->en_ulEntityID = ulID;
  }
  CLocalInterface li;
  netSetCurrent(&li);
  li.Initialize();
  Recorded().clear();
  // Set before the recording starts, because the opening messages are already checked before the
  // first netStep.
  demSetRecordObserver(&CaptureRecorded);
  wldtest::CaptureLines([] { demStartDemoRecording("Temp/Local.dem"); });  // the role records into the file
  EXPECT_TRUE(li.IsRecording());
  EXPECT_EQ(li.li_rcRecorder.rc_iClient, 17);
  EXPECT_EQ(demGetRecorderKind(), 2);
  // An ASSERT, because the reads of entries 0 to 3 below need them to exist, and a failed EXPECT
  // would not stop the test.
  ASSERT_GE(Recorded().size(), 4u);
  // The connect response comes first, then the remap list, one module index per file and one
  // initial update per static entity. The remap list counts 2 entries, for ids 4 and 5.
  EXPECT_EQ(RecordedTypes(), (std::vector<SLONG>{NMT_REP_CONNECT, NMT_REMAPLIST, NMT_MODULEINDEX,
                                                 NMT_MODULEINDEX, NMT_INITIAL_UPDATE, NMT_INITIAL_UPDATE}));
  EXPECT_EQ(Recorded()[0].strText, "DemoRec");
  EXPECT_EQ(Recorded()[0].slNumber, 16);
  EXPECT_EQ(Recorded()[1].slNumber, 2);
  EXPECT_EQ(Recorded()[2].strText, "Classes/A.ecl");
  EXPECT_EQ(Recorded()[3].strText, "Classes/B.ecl");
  // While recording, a message, a new string and an entity spawned later reach the demo at the
  // next step; a string asked for again is not announced again.
  Recorded().clear();
  CNMKeepAlive nm;
  netSendMessage(nm);
  // Both calls have to return one index, and the count of string messages after the step shows
  // that the text was announced once.
  EXPECT_EQ(netGetOutgoingStringIndex("Door"), netGetOutgoingStringIndex("Door"));
  // From here on the entities with ids 4 and 5 answer dynamic too, so the update checked below is
  // picked out by its handle.
  wldtest::Switches().ts_eneb = NEB_DYNAMIC;
  wldtest::CTstEntity* penLate = wldtest::NewObject<wldtest::CTstEntity>();
  wldAddEntity(penLate);
  netAddToRelevant(Handle<CEntity>(penLate));
  // The entity is in the recorder's relevant set at once, before any step.
  EXPECT_GE(li.li_rcRecorder.FindRelevant(Handle<CEntity>(penLate).GetHandle()), 0);
  timAdvanceTestUptime(Time::FromSeconds(0.1f));
  netStep();
  std::vector<SLONG> aslTypes = RecordedTypes();
  EXPECT_EQ(std::count(aslTypes.begin(), aslTypes.end(), SLONG(NMT_STRINGINDEX)), 1);
  EXPECT_EQ(std::count(aslTypes.begin(), aslTypes.end(), SLONG(NMT_KEEPALIVE)), 1);
  // The spawned entity's class is in no module, so it has no create; its update is recorded.
  EXPECT_EQ(std::count_if(Recorded().begin(), Recorded().end(),
                          [&](const CRecorded& rec) {
                            return rec.slType == NMT_UPDATE &&
                                   rec.slNumber == SLONG(Handle<CEntity>(penLate).GetHandle());
                          }),
            1);
  // Leaving the set: a delete for the dynamic entity.
  Recorded().clear();
  // The delete is looked for after another step, so the uptime is advanced again first.
  netRemoveFromRelevant(Handle<CEntity>(penLate));
  timAdvanceTestUptime(Time::FromSeconds(0.1f));
  netStep();
  aslTypes = RecordedTypes();
  EXPECT_EQ(std::count(aslTypes.begin(), aslTypes.end(), SLONG(NMT_DELETE_ENTITY)), 1);
  // Stopped: nothing more is recorded.
  netStopDemoRecording();
  EXPECT_FALSE(li.IsRecording());
  EXPECT_EQ(li.li_rcRecorder.rc_iClient, -1);
  // Cleared after the stop, so anything the stop itself records does not count against the silence
  // checked below.
  Recorded().clear();
  netSendMessage(nm);
  timAdvanceTestUptime(Time::FromSeconds(0.1f));
  netStep();
  EXPECT_TRUE(Recorded().empty());
  wldtest::CaptureLines([&] { li.Close(); });
  demSetRecordObserver(nullptr);
  // li is a local of this test, so the current role must not point to it once the test returns.
  netSetCurrent(nullptr);
  timSetTestClocks(FALSE);
}

}  // namespace
}  // namespace nettest
