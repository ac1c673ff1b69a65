// The network settings, the exported network globals and their declarations.
#include "network/NetworkSettings.h"

#include "Core/MetaDeclare.h"
#include "network/Neighbours.h"
#include "network/NetworkDeclarationUnits.h"
#include "network/NetworkStats.h"
#include "network/Socket.h"
#include "startup/NativeCall.h"
#include "world/console/Settings.h"

namespace DrovaneEngine {

// Network settings live as plain globals. Each starts at the value given here, and
// mdDeclareNetworkStats further down hands them to the meta-data with a type name and with flags
// that decide whether the console reaches them and whether they are saved. C++ code can use the
// variables directly through the extern lines in the header, so a new setting needs three matching
// entries: the extern, the definition and the MD_SETTING line. net_iPort and ser_bAllowSend have
// only the first two.
INDEX net_bCablePluggedIn = 1;
FLOAT net_fUpdateTimeLimit = 2.0f;
BOOL net_bDebuggingEnabled = FALSE;
BOOL net_bClientsMayPause = FALSE;
INDEX cli_iBPSQualityTreshold = 110000;
INDEX cli_iHighQualityBPS = 10000;
INDEX cli_iLowQualityBPS = 6000;
INDEX cli_iMaxBPS = 6000;
INDEX cli_iMaxOutBPS = 5000;
SLONG net_slUDPBlockSize = 1000;
SLONG net_slMaxPacketSize = 1003;
INDEX net_iCompression = 1;
BOOL net_bLookupHostNames = FALSE;
BOOL net_bUseLatencyEmulation = FALSE;
// The member initialisers leave the record at no latency, no variation and a bandwidth of 0, which
// stands for unlimited.
CPacketBufferStats net_pbsLatencyEmulation;
FLOAT net_fDropPackets = 0.0f;
FLOAT net_fBandwidthInterval = 1.0f;
FLOAT net_fEnumerationInterval = 1.0f;
FLOAT net_fMaxEnumerationAge = 3.0f;
INDEX net_iEnumerationSpread = 5;
BOOL net_bReportPackets = FALSE;
BOOL net_bReportICMPErrors = FALSE;
BOOL net_bReportCommErrors = TRUE;
BOOL net_bReportSocketErrors = TRUE;
BOOL net_bReportUnknownErrors = TRUE;
BOOL net_bReportMiscErrors = FALSE;
ULONG net_ulServerAddress = 0;
UWORD net_uwServerPort = 25600;
// Declared string settings start holding "" (not a null string).
CString net_strLocalHost = "";
CString net_strConnectPassword = "";
CString net_strAdminPassword = "";
CString net_strVIPPassword = "";
CString net_strObserverPassword = "";
INDEX net_iVIPReserve = 0;
INDEX net_iMaxObservers = 16;
INDEX net_iMaxClients = 0;
FLOAT net_fConnectionTimeout = 15.0f;
FLOAT net_fProblemsTimeout = 15.0f;
FLOAT net_fDisconnectPeriod = 2.0f;
FLOAT net_fMessageDelayLimit = 2.0f;
ULONG net_ulMaxUpdateDuration = 3;
INDEX net_ctUpdateTimeCheckStep = 30;
FLOAT net_fRelevantTestsInterval = 2.0f;
// Close to the largest float, about 3.4e38, so an ordinary distance stays below it. Its square,
// about 9e76, does not fit a float and becomes infinity.
FLOAT net_fMaxRelevantDistance = 3.0e38f;  // the float with bits 0x7F61B1E6
INDEX dem_iMaxDemoBPS = 50000;
BOOL onl_bAutoLogin = FALSE;
FLOAT onl_fVoiceThroughSpeakersVolume = 0.9f;
BOOL onl_bCheckForUpdates = TRUE;

// Starts at 25600 like net_uwServerPort but is a separate variable: setting one leaves the other
// as it was.
INDEX net_iPort = 25600;
BOOL ser_bAllowSend = TRUE;

// Takes a CString, so its declaration below goes through vmNativeStubAddress, while
// macStopDemoRecording, without arguments, is declared by its plain address.
void macStartDemoRecording(const CString& strDemoFilename) { demStartDemoRecording(strDemoFilename); }
void macStopDemoRecording() { demStopDemoRecording(); }

namespace {
constexpr ULONG CONSOLE = DIF_CONSOLE;
// The second bit sends the value to the settings file, so it outlives the run. With CONSOLE alone
// a setting is back at its definition above after a restart.
constexpr ULONG CONSOLE_PERSISTENT = DIF_CONSOLE | DIF_PERSISTENT;
// Passwords: settable at the console, never shown, logged or saved.
constexpr ULONG CONSOLE_SECRET = DIF_CONSOLE | DIF_SECRET;
// A command without arguments and result needs no adapter.
void* Direct(void (*pfn)()) { return reinterpret_cast<void*>(pfn); }
}  // namespace

// The records, then the settings in their order, then the functions and the statistics.
void mdDeclareNetworkStats() {
  // Comes first because two settings below name the record types CPacketBufferStats and
  // CNetworkStats, which this call declares. It returns at once when the types are already
  // declared.
  netDeclareStatsTypes();

  MD_SETTING(net_bCablePluggedIn, "INDEX", CONSOLE, "");
  MD_SETTING(net_fUpdateTimeLimit, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bDebuggingEnabled, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bClientsMayPause, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(cli_iBPSQualityTreshold, "INDEX", CONSOLE, "");
  MD_SETTING(cli_iHighQualityBPS, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(cli_iLowQualityBPS, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(cli_iMaxBPS, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(cli_iMaxOutBPS, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_slUDPBlockSize, "SLONG", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_slMaxPacketSize, "SLONG", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_iCompression, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bLookupHostNames, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bUseLatencyEmulation, "BOOL", CONSOLE_PERSISTENT, "");
  // A whole record as one setting. Its declaration lists three of the four fields, so
  // pbs_tmNextFree, which is running state, stays out of the meta-data.
  MD_SETTING(net_pbsLatencyEmulation, "CPacketBufferStats", CONSOLE_PERSISTENT, "emulation");
  MD_SETTING(net_fDropPackets, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_fBandwidthInterval, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_fEnumerationInterval, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_fMaxEnumerationAge, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_iEnumerationSpread, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bReportPackets, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bReportICMPErrors, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bReportCommErrors, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bReportSocketErrors, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bReportUnknownErrors, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_bReportMiscErrors, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_ulServerAddress, "ULONG", CONSOLE_PERSISTENT, "");
  // The type name is given as text and has to follow the C++ type of the variable: UWORD here,
  // although net_iPort with the same start value is an INDEX.
  MD_SETTING(net_uwServerPort, "UWORD", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_strLocalHost, "CString", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_strBroadcastAddress, "CString", CONSOLE_PERSISTENT, "");
  // The passwords are not persistent: a settings file never holds them in the clear.
  MD_SETTING(net_strConnectPassword, "CString", CONSOLE_SECRET, "");
  MD_SETTING(net_strAdminPassword, "CString", CONSOLE_SECRET, "");
  MD_SETTING(net_strVIPPassword, "CString", CONSOLE_SECRET, "");
  MD_SETTING(net_strObserverPassword, "CString", CONSOLE_SECRET, "");
  MD_SETTING(net_iVIPReserve, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_iMaxObservers, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_iMaxClients, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_fConnectionTimeout, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_fProblemsTimeout, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_fDisconnectPeriod, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_fMessageDelayLimit, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_ulMaxUpdateDuration, "ULONG", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_ctUpdateTimeCheckStep, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_fRelevantTestsInterval, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(net_fMaxRelevantDistance, "FLOAT", CONSOLE_PERSISTENT, "");

  MD_SETTING(dem_iMaxDemoBPS, "INDEX", CONSOLE_PERSISTENT, "");
  // Flags 0 leave out DIF_CONSOLE, so the two demo functions are declared for scripts but not as
  // console commands, unlike the two statistics functions below.
  MD_FUNCTION(macStartDemoRecording, "void", {{"CString", "strDemoFilename"}}, 0, 0, "",
              vmNativeStubAddress<&macStartDemoRecording>());
  MD_FUNCTION(macStopDemoRecording, "void", {}, 0, 0, "", Direct(&macStopDemoRecording));
  // Without DIF_PERSISTENT the statistics are never written to the settings file.
  MD_SETTING(net_nsNetStats, "CNetworkStats", CONSOLE, "Network stats");
  MD_FUNCTION(netResetNetStats, "void", {}, 0, CONSOLE, "", Direct(&netResetNetStats));
  MD_FUNCTION(netDumpMemberStats, "void", {}, 0, CONSOLE, "", Direct(&netDumpMemberStats));
  // Flags 0: known to the meta-data, but neither offered at the console nor saved.
  MD_SETTING(onl_bAutoLogin, "BOOL", 0, "");
  MD_SETTING(onl_fVoiceThroughSpeakersVolume, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(onl_bCheckForUpdates, "BOOL", CONSOLE_PERSISTENT, "");
}

}  // namespace DrovaneEngine
