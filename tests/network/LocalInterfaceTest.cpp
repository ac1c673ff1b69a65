// Tests of the local game's role: its module list, outgoing strings, state and the host
// answers a single-player game gives.
#include <gtest/gtest.h>

#include "NetRoleTestSupport.h"
#include "network/LocalInterface.h"
#include "network/NetworkMessages.h"
#include "tests/world/WorldTestSupport.h"
#include "world/Simulation.h"

namespace nettest {
namespace {

using wldtest::CaptureLines;

class LocalInterfaceTest : public wldtest::CWorldTest {
 protected:
  void TearDown() override {
    for (CResourceFile* prf : m_aprfFiles) prf->RemRef();
    m_aprfFiles.clear();
    wldtest::CWorldTest::TearDown();
  }
  // Entity classes in resource files, in this order of loading.
  void LoadClasses(const std::vector<std::string>& astrFiles) {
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
      prf->RegisterResource(new CEntityClass("CTstEntity", "CTstProperties"), prf->GetResourcesCount() + 1);
    }
  }
  std::vector<std::string> Modules(CLocalInterface& li) {
    std::vector<std::string> astr;
    for (INDEX i = 0; i < li.li_astrModuleNames.Count(); i++) {
      if (li.li_astrModuleNames[i] != "") astr.push_back(li.li_astrModuleNames[i].c_str());
    }
    return astr;
  }
  std::vector<CResourceFile*> m_aprfFiles;
};

TEST_F(LocalInterfaceTest, ModulesAreTheFilesOfTheClassesInSwapRemovalOrder) {
  const struct {
    std::vector<std::string> astrLoaded;
    std::vector<std::string> astrModules;
  } aCases[] = {
      {{"Classes/A.ecl", "Classes/A.ecl"}, {"Classes/A.ecl"}},
      {{"Classes/A.ecl", "Classes/B.ecl", "Classes/C.ecl"}, {"Classes/A.ecl", "Classes/C.ecl", "Classes/B.ecl"}},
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
    for (INDEX i = 0; i < li.li_astrModuleNames.Count(); i++) {
      EXPECT_EQ(li.GetModuleIndex(li.li_astrModuleNames[i]), i);
    }
    CString strMissing = "Classes/Z.ecl";
    EXPECT_EQ(li.GetModuleIndex(strMissing), -1);
    for (CResourceFile* prf : m_aprfFiles) prf->RemRef();
    m_aprfFiles.clear();
  }
}

TEST_F(LocalInterfaceTest, AModuleIndexOutsideTheListIsAGuardBreachOnce) {
  LoadClasses({"Classes/A.ecl"});
  CLocalInterface li;
  li.Initialize();
  netSetCurrent(&li);
  const INDEX ct = li.li_astrModuleNames.Count();
  const std::vector<std::string> astr = CaptureLines([&] {
    EXPECT_STREQ(netGetModuleName(ct).c_str(), "");
    EXPECT_STREQ(netGetModuleName(-1).c_str(), "");
  });
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0].rfind("Guard breach in GetModuleName (", 0), 0u) << astr[0];
  EXPECT_STREQ(netGetModuleName(li.GetModuleIndex(li.li_astrModuleNames[ct - 1])).c_str(),
               li.li_astrModuleNames[ct - 1].c_str());
}

TEST_F(LocalInterfaceTest, AStringAskedForAgainKeepsItsIndex) {
  CLocalInterface li;
  netSetCurrent(&li);
  EXPECT_EQ(netGetOutgoingStringIndex("Door"), 0);
  EXPECT_EQ(netGetOutgoingStringIndex("Lamp"), 1);
  EXPECT_EQ(netGetOutgoingStringIndex("Door"), 0);
  EXPECT_EQ(netGetOutgoingStringIndex("door"), 2);  // compared with case
  EXPECT_STREQ(li.GetOutgoingString(1).c_str(), "Lamp");
  EXPECT_STREQ(li.GetOutgoingString(3).c_str(), "");
  EXPECT_STREQ(li.GetOutgoingString(-1).c_str(), "");
  // A local game receives no strings.
  EXPECT_STREQ(netGetIncommingString(0).c_str(), "");
  EXPECT_FALSE(netDoesIncommingStringExist(0));
}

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
  } aCases[] = {{NEB_STATIC, 4, true},    {NEB_STATIC, 0xFFFFFFFFu, false}, {NEB_DYNAMIC, 5, false},
                {NEB_NONE, 6, false},     {NEB_PREDICTED, 7, false},        {NEB_STATIC, 9, true}};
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
    EXPECT_EQ(static_cast<CEntity*>(hvHandleToPointer(li.li_arleRemapList[i].rle_ulHandle))->en_ulEntityID,
              li.li_arleRemapList[i].rle_ulEntityID);
  }
  EXPECT_EQ(aulIDs, std::vector<ULONG>({4, 5, 6, 7, 9}));
  wldtest::Switches().ts_eneb = NEB_DYNAMIC;
  li.FillRemapList();  // cleared and filled again
  EXPECT_EQ(li.li_arleRemapList.Count(), 0);
}

}  // namespace
}  // namespace nettest
