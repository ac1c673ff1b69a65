// The host's LAN browser: lists the servers that answer on the local network.
#pragma once

#include <string>

namespace drovane_host {

// Takes "--find-servers SECONDS" at argv[i] (moving i past its value); false for any other
// option. A bad value leaves its message in strError.
bool lhParseOption(int argc, const char* const* argv, int& i, double& dSeconds, std::string& strError);
// Asks the port (net_iPort when iPort is -1) and the spread ports for this many seconds, then
// prints one line per session found: its name, address:port and ping. 0, or 1 when the
// transport cannot open.
int lhFindServers(double dSeconds, int iPort);
extern const char* const lh_strUsage;

}  // namespace drovane_host
