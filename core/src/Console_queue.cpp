// The queue of batched console commands, which exists from static initialisation on.
#include <memory>
#include <mutex>
#include <vector>

#include "Core/Console.h"
#include "Core/Reset.h"

namespace DrovaneEngine {

namespace {

struct CQueuedCommand {
  CBatchedCommand qc_bc;
  bool qc_bQueued = true;  // false once removed; guarded by the queue's mutex
};

struct CCommandQueue {
  std::mutex cq_mutex;
  std::vector<std::shared_ptr<CQueuedCommand>> cq_aEntries;  // in queue order
};

CCommandQueue& Queue() {
  static CCommandQueue* pcq = new CCommandQueue;  // leaked: may be filled and read at exit
  return *pcq;
}

void RemoveLocked(CCommandQueue& cq, const std::shared_ptr<CQueuedCommand>& pqc) {
  if (!pqc->qc_bQueued) {
    return;
  }
  pqc->qc_bQueued = false;
  for (auto it = cq.cq_aEntries.begin(); it != cq.cq_aEntries.end(); ++it) {
    if (*it == pqc) {
      cq.cq_aEntries.erase(it);
      return;
    }
  }
}

CResetHook _rhQueue(&conClearBatchedCommands);

}  // namespace

void conQueueBatchedCommand(INDEX iOrigin, const char* strModule, const char* strName, const char* strText) {
  auto pqc = std::make_shared<CQueuedCommand>();
  pqc->qc_bc.bc_iOrigin = iOrigin;
  pqc->qc_bc.bc_strModule = strModule != nullptr ? strModule : "";
  pqc->qc_bc.bc_strName = strName != nullptr ? strName : "";
  pqc->qc_bc.bc_strText = strText != nullptr ? strText : "";
  CCommandQueue& cq = Queue();
  std::lock_guard<std::mutex> lock(cq.cq_mutex);
  cq.cq_aEntries.push_back(std::move(pqc));
}

INDEX conGetBatchedCommandsCount() {
  CCommandQueue& cq = Queue();
  std::lock_guard<std::mutex> lock(cq.cq_mutex);
  return INDEX(cq.cq_aEntries.size());
}

void conForEachBatchedCommand(BOOL (*pfn)(void* pUser, CBatchedCommand& bc), void* pUser) {
  if (pfn == nullptr) {
    return;
  }
  // The walk covers the entries queued when it starts. It calls pfn outside the mutex, so a
  // command may queue further commands; those wait for the next walk. Entries removed
  // meanwhile (by a nested walk or a clear) are skipped.
  CCommandQueue& cq = Queue();
  std::vector<std::shared_ptr<CQueuedCommand>> apqc;
  {
    std::lock_guard<std::mutex> lock(cq.cq_mutex);
    apqc = cq.cq_aEntries;
  }
  for (const std::shared_ptr<CQueuedCommand>& pqc : apqc) {
    {
      std::lock_guard<std::mutex> lock(cq.cq_mutex);
      if (!pqc->qc_bQueued) {
        continue;
      }
    }
    if (pfn(pUser, pqc->qc_bc)) {
      std::lock_guard<std::mutex> lock(cq.cq_mutex);
      RemoveLocked(cq, pqc);
    }
  }
}

void conClearBatchedCommands() {
  CCommandQueue& cq = Queue();
  std::lock_guard<std::mutex> lock(cq.cq_mutex);
  for (const std::shared_ptr<CQueuedCommand>& pqc : cq.cq_aEntries) {
    pqc->qc_bQueued = false;
  }
  cq.cq_aEntries.clear();
}

}  // namespace DrovaneEngine
