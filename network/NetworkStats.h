// Network statistics records and the packet buffers' latency-emulation record.
#pragma once

#include "Core/Containers.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Traffic volume of one kind of message.
struct CNetTrafficStats {
  INDEX nts_ctCount = 0;
  ULONG nts_ulUncompressed = 0;
  ULONG nts_ulDataReduced = 0;
  ULONG nts_ulCompressed = 0;
  CString nts_strName = "";

  CString mdGetName() const { return nts_strName; }
};

// How many values of each kind the packer's reduced forms took.
struct CDataReductionStats {
  INDEX drs_ctUBYTE4bit = 0;
  INDEX drs_ctUBYTE8bit = 0;
  INDEX drs_ctUWORD8bit = 0;
  INDEX drs_ctUWORD16bit = 0;
  INDEX drs_ctULONG8bit = 0;
  INDEX drs_ctULONG16bit = 0;
  INDEX drs_ctULONG24bit = 0;
  INDEX drs_ctULONG32bit = 0;
  INDEX drs_ctFLOAT = 0;
  INDEX drs_ctFLOATChanged = 0;
  INDEX drs_ctBOOL = 0;
  INDEX drs_ctHANDLEVAL = 0;
  INDEX drs_ctStringIndex = 0;

  void AddUBYTE(UBYTE ub);
  void AddUWORD(UWORD uw);
  void AddULONG(ULONG ul);
  void AddFLOAT(FLOAT f);
  void AddFLOATChanged(BOOL bChanged);
  void AddBOOL(BOOL b);
  void AddHANDLEVAL(ULONG ul);
  void AddStringIndex(long sl);
};

// Traffic by message type and the effect of data reduction.
struct CNetworkStats {
  static constexpr INDEX NS_MESSAGETYPES = 255;

  CNetTrafficStats ns_ntsTotalVolume;
  FLOAT ns_fCompressionRatio = 0.0f;
  FLOAT ns_fAdaptiveCompressionRatio = 0.0f;
  ULONG ns_ulNumPackets = 0;
  ULONG ns_ulAvgPacketSize = 0;
  ULONG ns_ulMessageOverhead = 0;
  INDEX ns_ctZeroSizedUpdates = 0;
  CStaticStackArray<CNetTrafficStats> ns_antsMessageTypeVolume;  // by message type value
  CDataReductionStats ns_drsDataStats;
  ULONG ns_aulByteValueStats[256];

  CNetworkStats();
};

// The latency and bandwidth that a packet buffer emulates.
struct CPacketBufferStats {
  FLOAT pbs_fLatencyLimit = 0.0f;      // seconds added to each packet
  FLOAT pbs_fLatencyVariation = 0.0f;  // seconds of random extra latency
  SLONG pbs_slBandwidthLimit = 0;      // bits per second; 0 or less: unlimited
  Time pbs_tmNextFree{0};              // when the emulated link is next free; not declared

  void Clear();
};

// The statistics record the console shows; the engine keeps it at its initial values.
extern CNetworkStats net_nsNetStats;

// Console functions kept for the console; they do nothing.
void netResetNetStats();
void netDumpMemberStats();

// Declares the four records to the meta-data (once per process).
void netDeclareStatsTypes();

}  // namespace DrovaneEngine
