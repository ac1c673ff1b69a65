// The network settings and exported network globals.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

struct CPacketBufferStats;

extern INDEX net_bCablePluggedIn;
extern FLOAT net_fUpdateTimeLimit;
extern BOOL net_bDebuggingEnabled;
extern BOOL net_bClientsMayPause;
extern INDEX cli_iBPSQualityTreshold;
extern INDEX cli_iHighQualityBPS;
extern INDEX cli_iLowQualityBPS;
extern INDEX cli_iMaxBPS;
extern INDEX cli_iMaxOutBPS;
extern SLONG net_slUDPBlockSize;
extern SLONG net_slMaxPacketSize;
extern INDEX net_iCompression;
extern BOOL net_bLookupHostNames;
extern BOOL net_bUseLatencyEmulation;
extern CPacketBufferStats net_pbsLatencyEmulation;
extern FLOAT net_fDropPackets;
extern FLOAT net_fBandwidthInterval;
extern FLOAT net_fEnumerationInterval;
extern FLOAT net_fMaxEnumerationAge;
extern INDEX net_iEnumerationSpread;
extern BOOL net_bReportPackets;
extern BOOL net_bReportICMPErrors;
extern BOOL net_bReportCommErrors;
extern BOOL net_bReportSocketErrors;
extern BOOL net_bReportUnknownErrors;
extern BOOL net_bReportMiscErrors;
extern ULONG net_ulServerAddress;
extern UWORD net_uwServerPort;
extern CString net_strLocalHost;
// The passwords are console settings only: never written to the settings file.
extern CString net_strConnectPassword;
extern CString net_strAdminPassword;
extern CString net_strVIPPassword;
extern CString net_strObserverPassword;
extern INDEX net_iVIPReserve;
extern INDEX net_iMaxObservers;
extern INDEX net_iMaxClients;
extern FLOAT net_fConnectionTimeout;
extern FLOAT net_fProblemsTimeout;
extern FLOAT net_fDisconnectPeriod;
extern FLOAT net_fMessageDelayLimit;
extern ULONG net_ulMaxUpdateDuration;
extern INDEX net_ctUpdateTimeCheckStep;
extern FLOAT net_fRelevantTestsInterval;
extern FLOAT net_fMaxRelevantDistance;
extern INDEX dem_iMaxDemoBPS;
extern BOOL onl_bAutoLogin;
extern FLOAT onl_fVoiceThroughSpeakersVolume;
extern BOOL onl_bCheckForUpdates;

// Exported, not declared to the meta-data.
extern INDEX net_iPort;      // the server's UDP port, also the LAN enumeration's
extern BOOL ser_bAllowSend;  // whether the server sends

// The script functions that start and stop demo recording.
void macStartDemoRecording(const CString& strDemoFilename);
void macStopDemoRecording();

}  // namespace DrovaneEngine
