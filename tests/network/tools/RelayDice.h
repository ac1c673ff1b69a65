// The seeded decisions of a lossy relay, shared by the in-process relay of the network tests and
// the standalone relay program: whether a datagram is dropped, whether it is duplicated, and for
// each copy how many steps it is held back (which reorders it behind later datagrams).
// Standard C++ only, so the relay program needs nothing of the engine.
#pragma once

#include <random>

namespace nettest {

struct CRelayFate {
  int rf_ctCopies = 0;         // 0: dropped
  int rf_actHold[2] = {0, 0};  // steps each copy waits; 0: sent at once
};

class CRelayDice {
 public:
  std::mt19937 rd_rng;
  double rd_dDuplicate, rd_dHold;

  CRelayDice(unsigned uSeed, double dDuplicate, double dHold)
      : rd_rng(uSeed), rd_dDuplicate(dDuplicate), rd_dHold(dHold) {}

  // The draws come in a fixed order (drop, duplicate, then per copy the hold and its length), so
  // one seed and one order of datagrams always give the same fates.
  CRelayFate Throw(double dDrop) {
    std::uniform_real_distribution<double> r(0.0, 1.0);
    CRelayFate rf;
    if (r(rd_rng) < dDrop) return rf;
    rf.rf_ctCopies = r(rd_rng) < rd_dDuplicate ? 2 : 1;
    for (int i = 0; i < rf.rf_ctCopies; i++) {
      rf.rf_actHold[i] = r(rd_rng) < rd_dHold ? int(1 + rd_rng() % 6) : 0;
    }
    return rf;
  }
};

}  // namespace nettest
