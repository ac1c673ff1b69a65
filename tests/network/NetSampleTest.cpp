// The network sample world: played headless by the host as a user plays it, its entities
// change and then rest for good; the committed world is what its tool writes; the avatar's
// remote functions count numbered calls and tell those out of order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "NetRoleTestSupport.h"
#include "NetSampleRoot.h"
#include "startup/VariantList.h"
#include "support/ProgramRun.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityNetworkDescriptor.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"

namespace {

using namespace DrovaneEngine;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class NetSampleHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_netsample_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    // The sample as a game ships it, with the programs beside it, so the compiled script goes
    // to this folder.
    nettest::MakeNetSampleRoot(m_strDir);
    fs::copy_file(DROVANE_ONLINE_MODULE, m_strDir + "/bin/Online.module");
    fs::copy_file(DROVANE_NETSAMPLE_TOOL, m_strDir + "/bin/drovane_netsample_world");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  CProgramRun Run(const char* strProgram, const std::vector<std::string>& astrArgs) {
    return tstRunProgram(m_strDir + "/bin/" + strProgram, astrArgs, m_strDir);
  }
  // Each entity's lines, in order, by the entity's name.
  static std::map<std::string, std::vector<std::string>> Traces(const std::string& strOut) {
    std::map<std::string, std::vector<std::string>> m;
    std::istringstream ss(strOut);
    std::string str;
    while (std::getline(ss, str)) {
      for (const char* strName : {"Lamp A", "Lamp B", "Crate A", "Crate B", "Ball"}) {
        if (str.rfind(std::string(" ") + strName + " ", 0) == 0) m[strName].push_back(str);
      }
    }
    return m;
  }
  std::string m_strDir;
};

TEST_F(NetSampleHostTest, EveryEntityChangesForAFewSecondsAndThenRests) {
  const CProgramRun r6 = Run("drovane", {"--world", "content/NetSample/NetSample.wld", "--run", "6"});
  ASSERT_EQ(r6.pr_iStatus, 0) << r6.pr_strOut << r6.pr_strErr;
  EXPECT_EQ(r6.pr_strErr, "");
  EXPECT_NE(r6.pr_strOut.find("Played \"content/NetSample/NetSample.wld\" at 6.00 seconds."),
            std::string::npos);
  const auto m6 = Traces(r6.pr_strOut);
  const struct {
    const char* strName;
    const char* strLast;  // the last change
  } aentity[] = {{"Lamp A", " Lamp A blinks  12 "},
                 {"Lamp B", " Lamp B blinks  12 "},
                 {"Crate A", " Crate A slides  16 "},
                 {"Crate B", " Crate B slides  16 "},
                 {"Ball", " Ball bounces  10 "}};
  for (const auto& e : aentity) {
    SCOPED_TRACE(e.strName);
    ASSERT_EQ(m6.count(e.strName), 1u) << r6.pr_strOut;
    const std::vector<std::string>& astr = m6.at(e.strName);
    ASSERT_GE(astr.size(), 3u);
    EXPECT_EQ(astr.end()[-3], e.strLast);
    EXPECT_EQ(astr.back(), std::string(" ") + e.strName + " comes to rest ");
  }
  // Twice as long a game says nothing more: the entities rest for good.
  const CProgramRun r12 = Run("drovane", {"--world", "content/NetSample/NetSample.wld", "--run", "12"});
  ASSERT_EQ(r12.pr_iStatus, 0) << r12.pr_strErr;
  EXPECT_EQ(Traces(r12.pr_strOut), m6);
  // In small steps the same things happen in the same order.
  const CProgramRun rFine =
      Run("drovane", {"--world", "content/NetSample/NetSample.wld", "--run", "6", "--step", "0.01"});
  ASSERT_EQ(rFine.pr_iStatus, 0) << rFine.pr_strErr;
  EXPECT_EQ(Traces(rFine.pr_strOut), m6);
}

TEST_F(NetSampleHostTest, TheCommittedWorldIsWhatItsToolWrites) {
  const CProgramRun r =
      Run("drovane_netsample_world", {"content/NetSample/NetSample.scm", "content/NetSample/Made.wld"});
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  const std::string strMade = ReadText(m_strDir + "/content/NetSample/Made.wld");
  EXPECT_FALSE(strMade.empty());
  EXPECT_EQ(strMade, ReadText(m_strDir + "/content/NetSample/NetSample.wld"));
}

// The avatar's functions as the host that runs them sees the calls: a client's call that came
// in, and its own call to the clients, which runs there too.
class NetSampleAvatarTest : public wldtest::CScriptWorldTest {
 protected:
  nettest::CTestRole m_role{nettest::RK_SERVER};
  void SetUp() override {
    wldtest::CScriptWorldTest::SetUp();
    netSetCurrent(&m_role);
  }
  void TearDown() override {
    netSetCurrent(nullptr);
    wldtest::CScriptWorldTest::TearDown();
  }
};

TEST_F(NetSampleAvatarTest, EachRecordCountsTheCallsAndTellsThoseOutOfOrder) {
  CScriptModule* psm = Compile(ReadText(fs::path(DROVANE_CONTENT_DIR) / "NetSample/NetSample.ssc").c_str(),
                               "Temp/NetSampleAvatarTest.scm");
  ASSERT_TRUE(psm->scm_bCompiled);
  resRegisterClassesInModule_t(psm);
  CEntityClass* pec = dynamic_cast<CEntityClass*>(m_prf->FindResourceByID(4));
  ASSERT_NE(pec, nullptr);
  ASSERT_STREQ(pec->ec_pdtEntity->GetNameText(), "CNetSampleAvatar");
  CEntityProperties* pep = pec->CreateEntityProperties();
  wldAddEntityProperties(pep, TRUE);
  pep->CreateEntity();
  CEntity* pen = pep->ep_penEntity;
  ASSERT_NE(pen, nullptr);
  const CMetaPointer mp(pen->mdGetDataType(), pen);
  auto fnMember = [&](const char* strName) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(mp.mp_pdtType)->FindMemberByName(strName);
    EXPECT_NE(pdtsm, nullptr) << strName;
    return pdtsm == nullptr
               ? -999
               : *reinterpret_cast<SLONG*>(static_cast<UBYTE*>(mp.mp_pObject) + pdtsm->GetOffset());
  };
  *reinterpret_cast<SLONG*>(
      static_cast<UBYTE*>(mp.mp_pObject) +
      static_cast<CDataType_Struct*>(mp.mp_pdtType)->FindMemberByName("na_iClient")->GetOffset()) = 3;
  const struct {
    const char* strFunction;
    const char* strFrom;
    const char* astrMembers[3];  // last, count, out of order
  } acase[] = {
      {"FromClient", "from its client", {"na_slLastFromClient", "na_ctFromClient", "na_ctClientOutOfOrder"}},
      {"FromServer", "from the server", {"na_slLastFromServer", "na_ctFromServer", "na_ctServerOutOfOrder"}},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strFunction);
    // In order, then one skipped and the late one after it, then one repeated.
    const SLONG aslNumbers[] = {0, 1, 2, 4, 3, 5, 5};
    conBeginCapture();
    for (SLONG sl : aslNumbers) {
      CVariant vnt = vntINDEXToVariant(sl);
      CDynamicContainer<CVariant> cvnt;
      cvnt.Add(&vnt);
      vmGenericFunctionCall_t(mp, c.strFunction, &cvnt, TRUE);
    }
    const CStringArray astrLines = conEndCapture();
    ASSERT_EQ(astrLines.Count(), 7);
    EXPECT_NE(strstr(astrLines[3].c_str(), (std::string("Avatar 3 got call 4 ") + c.strFrom).c_str()),
              nullptr)
        << astrLines[3].c_str();
    EXPECT_EQ(fnMember(c.astrMembers[0]), 5);
    EXPECT_EQ(fnMember(c.astrMembers[1]), 7);
    // 4 came as the fourth, 3 as the fifth, the second 5 as the seventh.
    EXPECT_EQ(fnMember(c.astrMembers[2]), 3);
  }
  // Only the record of the client's calls is replicated.
  CEntityNetworkDescriptor* pend = pec->ec_pndNetwork;
  ASSERT_NE(pend, nullptr);
  std::vector<std::string> astrReplicated;
  for (INDEX i = 0; i < pend->end_aemdMembers.Count(); i++) {
    astrReplicated.push_back(pend->end_aemdMembers[i].emd_strName.c_str());
  }
  EXPECT_EQ(astrReplicated, std::vector<std::string>(
                                {"CEntityAdapter.ena_iCurrentState", "CNetSampleAvatar.na_iClient",
                                 "CNetSampleAvatar.na_slLastFromClient", "CNetSampleAvatar.na_ctFromClient",
                                 "CNetSampleAvatar.na_ctClientOutOfOrder"}));
}

}  // namespace
