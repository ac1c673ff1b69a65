// The host's LAN browser.
#include "host/LanHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Core/Console.h"
#include "network/Enumeration.h"
#include "network/NetworkSettings.h"
#include "network/Socket.h"

namespace drovane_host {

using namespace DrovaneEngine;

// Reads the server search option and carries the search out by polling a network enumeration for a
// fixed time and printing the sessions it gathered. lhParseOption only checks and stores the
// seconds; lhFindServers then blocks its caller for that long, with an enumeration interface of
// its own that it opens, steps and closes.
const char* const lh_strUsage =
    "  --find-servers SECONDS  ask --port (default net_iPort) and the spread ports for servers\n"
    "                   on the local network, then print one line per server: name, address:port,\n"
    "                   ping in milliseconds\n";

// True means the option was recognised, not that its value was good, so a caller must also look at
// strError. dSeconds changes only on success.
bool lhParseOption(int argc, const char* const* argv, int& i, double& dSeconds, std::string& strError) {
  if (std::string(argv[i]) != "--find-servers") return false;
  if (i + 1 >= argc) {
    strError = "--find-servers needs a value";
    return true;
  }
  const char* str = argv[++i];
  char* pchEnd = nullptr;
  const double d = strtod(str, &pchEnd);
  // "5x" fails because pchEnd stops at the x. The range test is negated so that NaN, for which
  // both comparisons are false, is refused too.
  if (pchEnd == str || *pchEnd != 0 || !(d >= 0.0 && d <= 3600.0)) {
    strError = "--find-servers needs seconds from 0 to 3600";
    return true;
  }
  dSeconds = d;
  return true;
}

int lhFindServers(double dSeconds, int iPort) {
  if (iPort >= 0) net_iPort = iPort;
  CEnumerationInterface ei;
  ei.Initialize();
  if (!ei.ni_ciComm.IsNetworkEnabled()) {
    conErrorF("Cannot open the network to find servers.\n");
    return 1;
  }
  const auto tmEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(dSeconds);
  // The body runs before the clock is checked, so even 0 seconds gets a step and a 10 ms pause
  // before the last step below.
  do {
    ei.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < tmEnd);
  ei.Step();
  for (const CEnumeratedSession& es : ei.ei_aesSessions) {
    printf("%s %s:%u %d ms\n", es.es_strName.c_str(),
           comAddressToString(es.ns_adrAddress.adr_ulAddress).c_str(), unsigned(es.ns_adrAddress.adr_uwPort),
           int(es.es_iPing));
  }
  fflush(stdout);
  ei.Close();
  return 0;
}

}  // namespace drovane_host
