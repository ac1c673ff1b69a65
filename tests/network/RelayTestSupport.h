// A seeded relay between two loopback ports that drops, duplicates and reorders datagrams.
#pragma once

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "TransportTestSupport.h"
#include "tools/RelayDice.h"

namespace nettest {

// Forwards datagrams between a client port and a server port, each one dropped, duplicated or
// held for a few steps (which reorders it) by a seeded generator.
class CRelay {
 public:
  CRawSocket rl_rs;
  UWORD rl_uwClient = 0, rl_uwServer = 0;
  CRelayDice rl_dice;
  double rl_dDrop;
  INDEX rl_iStep = 0;
  std::multimap<INDEX, std::pair<UWORD, std::vector<UBYTE>>> rl_mHeld;  // release step → (port, bytes)
  size_t rl_ctPeakHeld = 0;
  INDEX rl_ctForwarded = 0, rl_ctDropped = 0, rl_ctDuplicated = 0, rl_ctHeld = 0;

  CRelay(unsigned uSeed, double dDrop, double dDuplicate, double dHold)
      : rl_dice(uSeed, dDuplicate, dHold), rl_dDrop(dDrop) {}

  void Pump() {
    std::vector<UWORD> auwFrom;
    std::vector<std::vector<UBYTE>> aaub = rl_rs.ReceiveAll(&auwFrom);
    for (size_t i = 0; i < aaub.size(); i++) {
      // The client's port is learnt from its first datagram.
      if (rl_uwClient == 0 && auwFrom[i] != rl_uwServer) rl_uwClient = auwFrom[i];
      const UWORD uwTo = auwFrom[i] == rl_uwServer ? rl_uwClient : rl_uwServer;
      const CRelayFate rf = uwTo != 0 ? rl_dice.Throw(rl_dDrop) : CRelayFate{};
      if (rf.rf_ctCopies == 0) {
        rl_ctDropped++;
        continue;
      }
      rl_ctDuplicated += rf.rf_ctCopies - 1;
      for (INDEX iCopy = 0; iCopy < rf.rf_ctCopies; iCopy++) {
        const INDEX ctHold = rf.rf_actHold[iCopy];
        rl_ctHeld += ctHold > 0;
        rl_ctForwarded++;
        rl_mHeld.emplace(rl_iStep + ctHold, std::make_pair(uwTo, aaub[i]));
      }
    }
    rl_ctPeakHeld = std::max(rl_ctPeakHeld, rl_mHeld.size());
    while (!rl_mHeld.empty() && rl_mHeld.begin()->first <= rl_iStep) {
      rl_rs.SendTo(rl_mHeld.begin()->second.first, rl_mHeld.begin()->second.second);
      rl_mHeld.erase(rl_mHeld.begin());
    }
    rl_iStep++;
  }
};

}  // namespace nettest
