// The world's calls of networking travel through the record that the network folder fills when
// the engine library loads; without it each call gives its defined answer.
#include <gtest/gtest.h>

#include <string>

#include "world/entities/NetworkHooks.h"

namespace DrovaneEngine {
namespace {

TEST(WorldNetworkHooksTest, NetworkingFillsEveryEntryAtLoad) {
#define EXPECT_FILLED(result, name, params, args, neutral) \
  EXPECT_NE(wld_wnhNetwork.wnh_pfn_##name, nullptr) << #name;
  WLD_NETWORK_HOOKS(EXPECT_FILLED)
#undef EXPECT_FILLED
}

TEST(WorldNetworkHooksTest, AnEmptyRecordAnswersNoRoleAndDoesNothing) {
  const CWorldNetworkHooks wnhSaved = wld_wnhNetwork;
  wld_wnhNetwork = CWorldNetworkHooks();
  EXPECT_FALSE(netIsHost());
  EXPECT_FALSE(netIsRemote());
  EXPECT_FALSE(netIsLocal());
  EXPECT_FALSE(netIsClient());
  EXPECT_FALSE(netIsDemoPlayback());
  EXPECT_FALSE(netIsServer());
  EXPECT_FALSE(netConnect(1, 2));
  EXPECT_FALSE(demIsRecordingDemo());
  // The calls without an answer return without touching anything.
  netPreWorldChange("Next.wld");
  netPostWorldChange(TRUE);
  netOnWorldStop();
  netInitializeEntities();
  netAddToRelevant(Handle<CEntity>());
  netRemoveFromRelevant(Handle<CEntity>());
  netOnSimStart();
  netOnSimStop();
  netDeleteDynamicEntities();
  netOpenDemoFile("Demo.dem");
  demSetRecordingTime(Time{7});
  netReadUpdateObject(CMetaPointer());
  netCopyObject(CMetaPointer(), CMetaPointer());
  wld_wnhNetwork = wnhSaved;
}

TEST(WorldNetworkHooksTest, EachCallReachesItsOwnEntry) {
  const CWorldNetworkHooks wnhSaved = wld_wnhNetwork;
  static int _iCalled;
  static std::string _strWorld;
  wld_wnhNetwork = CWorldNetworkHooks();
  wld_wnhNetwork.wnh_pfn_netIsServer = [] { return BOOL(TRUE); };
  wld_wnhNetwork.wnh_pfn_netConnect = [](int iA, int iB) { return BOOL(iA + iB == 5); };
  wld_wnhNetwork.wnh_pfn_netPreWorldChange = [](const CString& str) { _strWorld = str.c_str(); };
  wld_wnhNetwork.wnh_pfn_netOnSimStop = [] { _iCalled++; };
  _iCalled = 0;
  EXPECT_TRUE(netIsServer());
  EXPECT_FALSE(netIsClient());  // still empty
  EXPECT_TRUE(netConnect(2, 3));
  EXPECT_FALSE(netConnect(2, 2));
  netPreWorldChange("Next.wld");
  EXPECT_EQ(_strWorld, "Next.wld");
  netOnSimStop();
  netOnSimStart();  // empty: the other entry is not called
  EXPECT_EQ(_iCalled, 1);
  wld_wnhNetwork = wnhSaved;
}

}  // namespace
}  // namespace DrovaneEngine
