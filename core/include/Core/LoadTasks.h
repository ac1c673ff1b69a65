// The task-pool tasks of generic loading: CMetaLoadTask runs one piece of reading work, and
// CLoadCompleteMarker, queued after the loads, marks that everything before it has run.
#pragma once

#include <atomic>
#include <functional>

#include "Core/MetaData.h"
#include "Core/Threads.h"

namespace DrovaneEngine {

// Runs its work once on a pool thread; a task without work does nothing.
class CMetaLoadTask : public CBaseTask {
 public:
  CMetaLoadTask() = default;
  explicit CMetaLoadTask(std::function<void()> fnWork) : mlt_fnWork(std::move(fnWork)) {}
  void OnExecute(CTaskPool*) override {
    if (mlt_fnWork) {
      mlt_fnWork();
    }
  }

  std::function<void()> mlt_fnWork;  // may be empty
};

// Sets its flag when it runs. The pool takes tasks in order, so on a one-thread pool the flag
// means every task queued before the marker has finished.
class CLoadCompleteMarker : public CBaseTask {
 public:
  CLoadCompleteMarker() = default;
  explicit CLoadCompleteMarker(std::atomic<bool>* pbDone) : lcm_pbDone(pbDone) {}
  void OnExecute(CTaskPool*) override {
    if (lcm_pbDone != nullptr) {
      lcm_pbDone->store(true);
    }
  }

  std::atomic<bool>* lcm_pbDone = nullptr;  // not owned; may be null
};

}  // namespace DrovaneEngine
