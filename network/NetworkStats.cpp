// The statistics records' construction and counters, and their declarations.
#include "network/NetworkStats.h"

#include "Core/MetaDeclare.h"

namespace DrovaneEngine {

// The one statistics record is built during static initialisation, when its constructor makes and
// names the entries per message type. The Add functions sort each packed value into a counter by
// the smallest width that holds it. netDeclareStatsTypes describes the record types to the
// meta-data, and has to run before a setting of such a type is declared.
CNetworkStats net_nsNetStats;

// One counter goes up per call: 15 still fits 4 bits, 16 counts as 8 bits.
void CDataReductionStats::AddUBYTE(UBYTE ub) { (ub <= 15 ? drs_ctUBYTE4bit : drs_ctUBYTE8bit)++; }
void CDataReductionStats::AddUWORD(UWORD uw) { (uw < 256 ? drs_ctUWORD8bit : drs_ctUWORD16bit)++; }
// Each test checks only the upper bound, so the order from narrow to wide matters: 255 counts as 8
// bits, 65535 as 16, 65536 as 24 and 0x1000000 as 32.
void CDataReductionStats::AddULONG(ULONG ul) {
  if (ul < 256) {
    drs_ctULONG8bit++;
  } else if (ul <= 0xFFFF) {
    drs_ctULONG16bit++;
  } else if (ul <= 0xFFFFFF) {
    drs_ctULONG24bit++;
  } else {
    drs_ctULONG32bit++;
  }
}
void CDataReductionStats::AddFLOAT(FLOAT) { drs_ctFLOAT++; }
// Leaves drs_ctFLOAT alone, so a caller that wants the total as well also calls AddFLOAT. FALSE
// counts nothing.
void CDataReductionStats::AddFLOATChanged(BOOL bChanged) {
  if (bChanged) drs_ctFLOATChanged++;
}
void CDataReductionStats::AddBOOL(BOOL) { drs_ctBOOL++; }
void CDataReductionStats::AddHANDLEVAL(ULONG) { drs_ctHANDLEVAL++; }
void CDataReductionStats::AddStringIndex(long) { drs_ctStringIndex++; }

CNetworkStats::CNetworkStats() {
  ns_ntsTotalVolume.nts_strName = "Total";
  ns_antsMessageTypeVolume.SetAllocationStep(16);
  // Makes the entries 0 to 254, which must exist before the names are assigned by index below.
  ns_antsMessageTypeVolume.Push(NS_MESSAGETYPES);
  // The type value is written out because the numbering has gaps: 2 and 3 have no row, and they
  // and the entries from 20 on keep an empty name.
  static const struct {
    INDEX iType;
    const char* strName;
  } aNames[] = {
      {0, "Invalid"},           {1, "Connect request"},
      {4, "Connect response"},  {5, "Disconnect"},
      {6, "Session params"},    {7, "Handle remap list"},
      {8, "Module index"},      {9, "String index"},
      {10, "Create entity"},    {11, "Delete entity"},
      {12, "Update entity"},    {13, "Initial update"},
      {14, "Reliable RPC"},     {15, "Unreliable RPC"},
      {16, "Keepalive"},        {17, "Reliable keepalive"},
      {18, "Pre world change"}, {19, "Post world change"},
  };
  for (const auto& n : aNames) ns_antsMessageTypeVolume[n.iType].nts_strName = n.strName;
  // This array has no initialiser in the header, so it is cleared here. The loop variable is a
  // reference; a copy would leave the array untouched.
  for (ULONG& ul : ns_aulByteValueStats) ul = 0;
}

void CPacketBufferStats::Clear() {
  pbs_fLatencyLimit = 0.0f;
  pbs_fLatencyVariation = 0.0f;
  pbs_slBandwidthLimit = 0;
  // Without this, a cleared buffer would still wait for the end of an earlier emulated transfer.
  pbs_tmNextFree = Time{0};
}

void netResetNetStats() {}
void netDumpMemberStats() {}

void netDeclareStatsTypes() {
  static BOOL bDeclared = FALSE;
  if (bDeclared) return;  // a second start-up in the same process
  bDeclared = TRUE;

  MD_BEGIN_CLASS(CNetTrafficStats, "CNetTrafficStats", 1, "", 0);
  // The quoted numbers are distinct within a record but do not follow the order of the lines: this
  // first member has 5. A new member needs an unused one.
  MD_MEMBER(nts_ctCount, "INDEX", "Count", "5", 0);
  MD_MEMBER(nts_ulUncompressed, "ULONG", "Uncompressed", "1", 0);
  MD_MEMBER(nts_ulDataReduced, "ULONG", "After data reduction", "2", 0);
  MD_MEMBER(nts_ulCompressed, "ULONG", "After compresion", "3", 0);
  MD_MEMBER(nts_strName, "CString", "", "4", 0);
  // Lets an entry show up under its own name, such as "Total" or "Update entity".
  MD_HOOK(MD_GETNAME, &CNetTrafficStats::mdGetName);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CDataReductionStats, "CDataReductionStats", 1, "", 0);
  MD_MEMBER(drs_ctUBYTE4bit, "INDEX", "4bit UBYTEs", "1", 0);
  MD_MEMBER(drs_ctUBYTE8bit, "INDEX", "8bit UBYTEs", "2", 0);
  MD_MEMBER(drs_ctUWORD8bit, "INDEX", "8bit UWORDs", "3", 0);
  MD_MEMBER(drs_ctUWORD16bit, "INDEX", "16bit UWORDs", "4", 0);
  MD_MEMBER(drs_ctULONG8bit, "INDEX", "8bit ULONGs", "5", 0);
  MD_MEMBER(drs_ctULONG16bit, "INDEX", "16bit ULONGs", "6", 0);
  MD_MEMBER(drs_ctULONG24bit, "INDEX", "24bit ULONGs", "7", 0);
  MD_MEMBER(drs_ctULONG32bit, "INDEX", "32bit ULONGs", "8", 0);
  MD_MEMBER(drs_ctFLOAT, "INDEX", "FLOATs", "9", 0);
  MD_MEMBER(drs_ctFLOATChanged, "INDEX", "FLOAT non Quantized", "13", 0);
  MD_MEMBER(drs_ctBOOL, "INDEX", "BOOLean", "10", 0);
  MD_MEMBER(drs_ctHANDLEVAL, "INDEX", "HANDLEVAL", "11", 0);
  MD_MEMBER(drs_ctStringIndex, "INDEX", "String index", "12", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CNetworkStats, "CNetworkStats", 1, "", 0);
  MD_MEMBER(ns_ntsTotalVolume, "CNetTrafficStats", "Total volume", "1", 0);
  MD_MEMBER(ns_fCompressionRatio, "FLOAT", "Compression ratio", "2", 0);
  MD_MEMBER(ns_fAdaptiveCompressionRatio, "FLOAT", "Adaptive compression ratio", "8", 0);
  MD_MEMBER(ns_ulNumPackets, "ULONG", "Number of packets sent", "3", 0);
  MD_MEMBER(ns_ulAvgPacketSize, "ULONG", "Average packet size", "4", 0);
  MD_MEMBER(ns_ulMessageOverhead, "ULONG", "Message overhead", "9", 0);
  MD_MEMBER(ns_ctZeroSizedUpdates, "INDEX", "Zero sized updates", "10", 0);
  MD_MEMBER(ns_antsMessageTypeVolume, "CStaticStackArray<CNetTrafficStats>", "Per message type", "5", 0);
  MD_MEMBER(ns_drsDataStats, "CDataReductionStats", "Data reduction stats", "6", 0);
  // The size in the type text has to change together with the array in the header.
  MD_MEMBER(ns_aulByteValueStats, "ULONG[256]", "Byte value stats", "7", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CPacketBufferStats, "CPacketBufferStats", 1, "", 0);
  MD_MEMBER(pbs_fLatencyLimit, "FLOAT", "latency", "1", 0);
  MD_MEMBER(pbs_fLatencyVariation, "FLOAT", "variation", "2", 0);
  MD_MEMBER(pbs_slBandwidthLimit, "SLONG", "bandwidth", "3", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
