// Reports of a peer's bad input, at most a few per second and peer: a peer that floods the
// server with damaged messages must not flood its log as well.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CPeerReports {
 public:
  static constexpr INDEX PR_PER_SECOND = 5;

  // Prints the error (conErrorF) unless the peer had its share in the last second; the first
  // report held back in a second says so once.
  void Report(INDEX iPeer, const CString& strText);
  void Forget(INDEX iPeer) { pr_mPeers.erase(iPeer); }
  void Clear() { pr_mPeers.clear(); }
  // Reports printed and held back since the peer was last forgotten.
  INDEX Printed(INDEX iPeer) const;
  INDEX HeldBack(INDEX iPeer) const;

 private:
  struct CPeer {
    Time pe_tmWindow{0};
    INDEX pe_ctInWindow = 0;
    INDEX pe_ctPrinted = 0;
    INDEX pe_ctHeldBack = 0;
  };
  std::map<INDEX, CPeer> pr_mPeers;
};

// The refusals a server logged, by the refused peer's host and port and the reason: a client
// that keeps asking (a connect request every tenth of a second) is logged once, not per
// datagram. Forgets everything once it holds RL_MAX_KEYS, so it cannot grow without bound.
class CRefusalLog {
 public:
  static constexpr size_t RL_MAX_KEYS = 1024;
  // TRUE the first time this peer is refused for this reason.
  BOOL IsNew(ULONG ulHost, UWORD uwPort, const char* strReason) {
    if (rl_sKeys.size() >= RL_MAX_KEYS) rl_sKeys.clear();
    return rl_sKeys.emplace(ulHost, uwPort, std::string(strReason != nullptr ? strReason : "")).second;
  }
  void Clear() { rl_sKeys.clear(); }

 private:
  std::set<std::tuple<ULONG, UWORD, std::string>> rl_sKeys;
};

}  // namespace DrovaneEngine
