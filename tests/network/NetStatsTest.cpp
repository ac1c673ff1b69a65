// Tests of the statistics records: the counters' thresholds, the per-type table, copies, the
// declared members, and the global record that stays at zero.
#include "Core/MetaData.h"
#include "NetTestSupport.h"
#include "network/NetworkStats.h"

namespace nettest {
namespace {

class NetStatsTest : public CNetFixture {};

// Each row runs one Add call on a new record and names, by member pointer, the counter that must
// rise. The pairs sit on both sides of a limit: 15 still counts as 4 bits, 16 as 8 bits.
TEST_F(NetStatsTest, EachAddCountsExactlyOneCounterAtItsThreshold) {
  struct {
    const char* strCase;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*pfn)(CDataReductionStats&);
    INDEX CDataReductionStats::*pct;
  } acase[] = {
      {"UBYTE 15", [](CDataReductionStats& d) { d.AddUBYTE(15); }, &CDataReductionStats::drs_ctUBYTE4bit},
      {"UBYTE 16", [](CDataReductionStats& d) { d.AddUBYTE(16); }, &CDataReductionStats::drs_ctUBYTE8bit},
      {"UWORD 255", [](CDataReductionStats& d) { d.AddUWORD(255); }, &CDataReductionStats::drs_ctUWORD8bit},
      {"UWORD 256", [](CDataReductionStats& d) { d.AddUWORD(256); }, &CDataReductionStats::drs_ctUWORD16bit},
      {"ULONG 255", [](CDataReductionStats& d) { d.AddULONG(255); }, &CDataReductionStats::drs_ctULONG8bit},
      {"ULONG 256", [](CDataReductionStats& d) { d.AddULONG(256); }, &CDataReductionStats::drs_ctULONG16bit},
      {"ULONG 0xFFFF", [](CDataReductionStats& d) { d.AddULONG(0xFFFF); },
       &CDataReductionStats::drs_ctULONG16bit},
      {"ULONG 0x10000", [](CDataReductionStats& d) { d.AddULONG(0x10000); },
       &CDataReductionStats::drs_ctULONG24bit},
      {"ULONG 2^24", [](CDataReductionStats& d) { d.AddULONG(1u << 24); },
       &CDataReductionStats::drs_ctULONG32bit},
      {"FLOAT", [](CDataReductionStats& d) { d.AddFLOAT(1.5f); }, &CDataReductionStats::drs_ctFLOAT},
      {"FLOAT changed", [](CDataReductionStats& d) { d.AddFLOATChanged(TRUE); },
       &CDataReductionStats::drs_ctFLOATChanged},
      {"BOOL", [](CDataReductionStats& d) { d.AddBOOL(FALSE); }, &CDataReductionStats::drs_ctBOOL},
      {"handle", [](CDataReductionStats& d) { d.AddHANDLEVAL(7); }, &CDataReductionStats::drs_ctHANDLEVAL},
      {"string index", [](CDataReductionStats& d) { d.AddStringIndex(-1); },
       &CDataReductionStats::drs_ctStringIndex},
  };
  // The counters that are checked for staying at zero. One left out of this list could rise
  // unnoticed; the 13 entries agree with the member count expected in the declaration test below.
  INDEX CDataReductionStats::*apct[] = {
      &CDataReductionStats::drs_ctUBYTE4bit,   &CDataReductionStats::drs_ctUBYTE8bit,
      &CDataReductionStats::drs_ctUWORD8bit,   &CDataReductionStats::drs_ctUWORD16bit,
      &CDataReductionStats::drs_ctULONG8bit,   &CDataReductionStats::drs_ctULONG16bit,
      &CDataReductionStats::drs_ctULONG24bit,  &CDataReductionStats::drs_ctULONG32bit,
      &CDataReductionStats::drs_ctFLOAT,       &CDataReductionStats::drs_ctFLOATChanged,
      &CDataReductionStats::drs_ctBOOL,        &CDataReductionStats::drs_ctHANDLEVAL,
      &CDataReductionStats::drs_ctStringIndex,
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    // A new record for each row, so counts from earlier rows cannot add up.
    CDataReductionStats drs;
    c.pfn(drs);
    // For "ULONG 0x10000" this expects 1 in drs_ctULONG24bit and 0 in the other twelve.
    for (auto pct : apct) EXPECT_EQ(drs.*pct, pct == c.pct ? 1 : 0);
  }
  CDataReductionStats drs;
  // An unchanged float counts nothing, unlike AddBOOL, which counts a FALSE value too.
  drs.AddFLOATChanged(FALSE);
  for (auto pct : apct) EXPECT_EQ(drs.*pct, 0);
}

TEST_F(NetStatsTest, AFreshRecordNamesTheMessageTypesAndHoldsZeros) {
  CNetworkStats ns;
  // Stops the test on a wrong count, because the loop below indexes entries 0 to 254.
  ASSERT_EQ(ns.ns_antsMessageTypeVolume.Count(), 255);
  // The table has room for 256 entries although 255 are in use.
  EXPECT_EQ(ns.ns_antsMessageTypeVolume.GetAllocatedCount(), 256);
  EXPECT_STREQ(ns.ns_ntsTotalVolume.nts_strName.c_str(), "Total");
  // The position is the index into the per-type table, so the order matters. Entries 2 and 3 exist
  // but have no name.
  const char* astrNames[20] = {"Invalid",
                               "Connect request",
                               "",
                               "",
                               "Connect response",
                               "Disconnect",
                               "Session params",
                               "Handle remap list",
                               "Module index",
                               "String index",
                               "Create entity",
                               "Delete entity",
                               "Update entity",
                               "Initial update",
                               "Reliable RPC",
                               "Unreliable RPC",
                               "Keepalive",
                               "Reliable keepalive",
                               "Pre world change",
                               "Post world change"};
  for (INDEX i = 0; i < 255; i++) {
    const CNetTrafficStats& nts = ns.ns_antsMessageTypeVolume[i];
    // From index 20 up to 254 the name must be empty.
    EXPECT_STREQ(nts.nts_strName.c_str(), i < 20 ? astrNames[i] : "") << i;
    // Adds the four numbers so that one check covers them all.
    EXPECT_EQ(nts.nts_ctCount + INDEX(nts.nts_ulUncompressed + nts.nts_ulDataReduced + nts.nts_ulCompressed),
              0);
  }
  for (ULONG ul : ns.ns_aulByteValueStats) EXPECT_EQ(ul, 0u);
  EXPECT_EQ(ns.ns_fCompressionRatio, 0.0f);
  // Copies are deep: the per-type names belong to each copy.
  CNetworkStats nsCopy = ns;
  // If the copy shared its table with the original, the new name would show up in ns, where entry
  // 12 must still read "Update entity".
  nsCopy.ns_antsMessageTypeVolume[12].nts_strName = "changed";
  EXPECT_STREQ(ns.ns_antsMessageTypeVolume[12].nts_strName.c_str(), "Update entity");
}

TEST_F(NetStatsTest, TheGlobalRecordStaysAtZeroAndItsCommandsDoNothing) {
  // Both commands run before the checks, so the zeros below hold after them as well as at
  // start-up.
  netResetNetStats();
  netDumpMemberStats();
  EXPECT_EQ(net_nsNetStats.ns_ulNumPackets, 0u);
  EXPECT_EQ(net_nsNetStats.ns_antsMessageTypeVolume.Count(), 255);
  EXPECT_EQ(net_nsNetStats.ns_antsMessageTypeVolume[NMT_UPDATE].nts_ctCount, 0);
}

// Looks up each record type by name and compares its member count, so adding or removing a
// declared member means changing the table here.
TEST_F(NetStatsTest, TheRecordsAreDeclaredWithTheirMembers) {
  // Comes first because the lookups below need the types to be declared.
  netDeclareStatsTypes();
  struct {
    const char* strType;
    INDEX ctMembers;
  } acase[] = {
      {"CNetTrafficStats", 5}, {"CDataReductionStats", 13}, {"CNetworkStats", 10}, {"CPacketBufferStats", 3}};
  for (const auto& c : acase) {
    CDataType* pdt = mdFindByName(c.strType);
    ASSERT_NE(pdt, nullptr) << c.strType;
    // The cast gives null for a type that is not a struct, and the assertion then stops before the
    // member count is read.
    auto* pdts = dynamic_cast<CDataType_Struct*>(pdt);
    ASSERT_NE(pdts, nullptr);
    EXPECT_EQ(pdts->GetMembersCount(), c.ctMembers) << c.strType;
  }
  // A traffic record is named by its name member in listings.
  CNetTrafficStats nts;
  nts.nts_strName = "Keepalive";
  // The meta pointer pairs the object's address with its type, which is how a call that knows
  // neither at compile time gets to the name.
  EXPECT_STREQ(mdCallGetName(CMetaPointer(&nts, mdFindByName("CNetTrafficStats"))).c_str(), "Keepalive");
  CPacketBufferStats pbs;
  // All three fields get values other than zero first, so the zeros after Clear must come from
  // Clear and not from construction.
  pbs.pbs_fLatencyLimit = 0.1f;
  pbs.pbs_slBandwidthLimit = 9;
  pbs.pbs_tmNextFree = Time{5};
  pbs.Clear();
  EXPECT_EQ(pbs.pbs_fLatencyLimit, 0.0f);
  EXPECT_EQ(pbs.pbs_slBandwidthLimit, 0);
  EXPECT_EQ(pbs.pbs_tmNextFree.value, 0);
}

}  // namespace
}  // namespace nettest
