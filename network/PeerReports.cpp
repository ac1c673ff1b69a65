// Rate-limited reports of a peer's bad input.
#include "network/PeerReports.h"

#include "Core/Console.h"

namespace DrovaneEngine {

// Counts reports per peer in a window that opens with a report and lasts a second, printing the
// first five and only counting the rest.
void CPeerReports::Report(INDEX iPeer, const CString& strText) {
  CPeer& pe = pr_mPeers[iPeer];
  const Time tmNow = timUptimeNow();
  // A clock that went back also opens a new window; otherwise the peer could stay muted until time
  // caught up.
  if (pe.pe_ctInWindow == 0 || (tmNow - pe.pe_tmWindow).GetSecondsD() >= 1.0 || tmNow < pe.pe_tmWindow) {
    pe.pe_tmWindow = tmNow;
    pe.pe_ctInWindow = 0;
  }
  pe.pe_ctInWindow++;
  if (pe.pe_ctInWindow <= PR_PER_SECOND) {
    pe.pe_ctPrinted++;
    conErrorF("%1", strText);
    return;
  }
  pe.pe_ctHeldBack++;
  if (pe.pe_ctInWindow == PR_PER_SECOND + 1) {
    conErrorF("Further reports about peer %1 are held back for a second.\n", iPeer);
  }
}

INDEX CPeerReports::Printed(INDEX iPeer) const {
  // Looked up with find, so asking about an unknown peer adds no entry.
  auto it = pr_mPeers.find(iPeer);
  return it != pr_mPeers.end() ? it->second.pe_ctPrinted : 0;
}

INDEX CPeerReports::HeldBack(INDEX iPeer) const {
  auto it = pr_mPeers.find(iPeer);
  return it != pr_mPeers.end() ? it->second.pe_ctHeldBack : 0;
}

}  // namespace DrovaneEngine
