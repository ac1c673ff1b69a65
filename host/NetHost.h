// The host's network play: serving a world to clients over UDP and joining a served world, in
// real time, each with a clean end after a given time and a dump of the networked state.
#pragma once

#include <string>
#include <vector>

namespace DrovaneEngine {
class CClientInterface;
}

namespace drovane_host {

struct CNetOptions {
  std::string no_strServe;      // --server WORLD
  int no_iPort = -1;            // --port N (the server's port; -1: net_iPort)
  std::string no_strConnect;    // --connect HOST[:PORT]
  double no_dSeconds = -1.0;    // --seconds N: real seconds to run, then a clean disconnect
  std::string no_strStateDump;  // --state-dump FILE, written at the exit
  int no_iCalls = 0;            // --calls N: numbered reliable calls to the avatars
  double no_dStepSeconds = 0.05;

  bool IsServing() const { return !no_strServe.empty(); }
  bool IsJoining() const { return !no_strConnect.empty(); }
};

// Takes the option at argv[i] when it is one of the network options (moving i past its value);
// false when it is not. A bad value leaves its message in strError.
bool nhParseOption(int argc, const char* const* argv, int& i, CNetOptions& no, std::string& strError);
// The options' consistency; "" when they are fine.
std::string nhCheckOptions(const CNetOptions& no);
// Serves or joins as the options say; the exit status: 0 after a clean end, 1 when the world
// could not be served or the connection failed or ended (the reason printed), 2 for bad options.
int nhServe(const CNetOptions& no);
int nhJoin(const CNetOptions& no);
// One sorted line per networked entity as this peer has it, avatars included: a host's entities
// as they are, a client's as it last received them, by the server's handles (pci is the client
// or the demo playback, null on a host).
std::vector<std::string> nhStateLines(DrovaneEngine::CClientInterface* pci);
// The usage lines of the options.
extern const char* const nh_strUsage;

}  // namespace drovane_host
