// CTaskPool: a first-in, first-out task queue served by a few threads, and Core's one pool.
#include <algorithm>
#include <exception>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Threads.h"

namespace DrovaneEngine {

namespace {

thread_local CTaskPool* _ptpCurrentPool = nullptr;  // the pool whose thread this is; else null
thread_local bool _bLoaderThread = false;

constexpr INDEX MAX_POOL_THREADS = 64;  // a sanity bound on the constructor's argument

// Runs one task and gives it back; nothing thrown by the task leaves this function.
void RunTask(CTaskPool* ptp, CBaseTask* ptask) {
  try {
    ptask->OnExecute(ptp);
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
  } catch (const std::exception& ex) {
    conErrorF("%1\n", ex.what());
  } catch (...) {
    conErrorF("%1\n", "Unknown exception in a task.");
  }
  try {
    ptask->DeleteSelf();
  } catch (...) {
    conErrorF("%1\n", "Exception while deleting a task.");
  }
}

}  // namespace

void CTaskPoolThread::OnExecute() {
  _ptpCurrentPool = tpt_ptpTaskPool;
  _bLoaderThread = true;
  CTaskPoolImp& imp = *tpt_ptpTaskPool->tp_ptpImp;
  for (;;) {
    CBaseTask* ptask;
    {
      std::unique_lock<std::mutex> lock(imp.tp_mxQueue);
      imp.tp_cvWork.wait(lock, [&imp] { return imp.tp_bStopping || !imp.tp_aptQueue.empty(); });
      // A stopping pool still drains its queue, so tasks queued by tasks run too.
      if (imp.tp_aptQueue.empty()) {
        break;
      }
      ptask = imp.tp_aptQueue.front();
      imp.tp_aptQueue.pop_front();
    }
    RunTask(tpt_ptpTaskPool, ptask);
    {
      std::lock_guard<std::mutex> lock(imp.tp_mxQueue);
      imp.tp_ctTasks--;
      if (imp.tp_ctTasks == 0) {
        imp.tp_cvIdle.notify_all();
      }
    }
  }
  _ptpCurrentPool = nullptr;
  _bLoaderThread = false;
}

CTaskPool::CTaskPool(INDEX ctThreads) : tp_ptpImp(new CTaskPoolImp) {
  ctThreads = std::clamp<INDEX>(ctThreads, 1, MAX_POOL_THREADS);
  for (INDEX i = 0; i < ctThreads; i++) {
    CTaskPoolThread* ptpt = new CTaskPoolThread(this);
    if (!ptpt->Start()) {
      delete ptpt;
      continue;
    }
    tp_ptpImp->tp_ctptThreads.Add(ptpt);
  }
  tp_ptpImp->tp_ctThreads = tp_ptpImp->tp_ctptThreads.Count();
}

CTaskPool::~CTaskPool() {
  CTaskPoolImp& imp = *tp_ptpImp;
  {
    std::lock_guard<std::mutex> lock(imp.tp_mxQueue);
    imp.tp_bStopping = true;
  }
  imp.tp_cvWork.notify_all();
  for (INDEX i = 0; i < imp.tp_ctptThreads.Count(); i++) {
    delete imp.tp_ctptThreads[i];  // joins
  }
  imp.tp_ctptThreads.Clear();
  // Tasks that another thread queued after the workers had left run here, so that every
  // task is still executed and deleted exactly once.
  for (;;) {
    CBaseTask* ptask;
    {
      std::lock_guard<std::mutex> lock(imp.tp_mxQueue);
      if (imp.tp_aptQueue.empty()) {
        break;
      }
      ptask = imp.tp_aptQueue.front();
      imp.tp_aptQueue.pop_front();
      imp.tp_ctTasks--;
    }
    RunTask(this, ptask);
  }
  delete tp_ptpImp;
}

void CTaskPool::AddTask(CBaseTask* ptask) {
  if (ptask == nullptr) {
    return;
  }
  CTaskPoolImp& imp = *tp_ptpImp;
  if (imp.tp_ctThreads == 0) {
    // No thread could be made: run the task at once rather than never.
    RunTask(this, ptask);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(imp.tp_mxQueue);
    imp.tp_aptQueue.push_back(ptask);
    imp.tp_ctTasks++;
  }
  imp.tp_cvWork.notify_one();
}

void CTaskPool::WaitForAll() {
  if (_ptpCurrentPool == this) {
    corLogGuardBreach();
    return;
  }
  CTaskPoolImp& imp = *tp_ptpImp;
  std::unique_lock<std::mutex> lock(imp.tp_mxQueue);
  imp.tp_cvIdle.wait(lock, [&imp] { return imp.tp_ctTasks == 0; });
}

INDEX CTaskPool::GetThreadsCount() const { return tp_ptpImp->tp_ctThreads; }

BOOL corIsLoaderThread() { return _bLoaderThread ? TRUE : FALSE; }

namespace {

std::mutex& PoolMutex() {
  static std::mutex* pmx = new std::mutex;  // leaked: used during static destruction
  return *pmx;
}
CTaskPool* _ptpCorePool = nullptr;  // guarded by PoolMutex()

// Joins the pool's threads when the process ends without an explicit shut-down (unit tests).
struct CPoolExitGuard {
  ~CPoolExitGuard() { corShutdownTaskPool(); }
} _pegExit;

}  // namespace

CTaskPool* corGetTaskPool() {
  std::lock_guard<std::mutex> lock(PoolMutex());
  if (_ptpCorePool == nullptr) {
    const INDEX ctHardware = INDEX(std::thread::hardware_concurrency());
    _ptpCorePool = new CTaskPool(std::min(std::max(ctHardware - 1, 1), 4));
  }
  return _ptpCorePool;
}

void corShutdownTaskPool() {
  if (_ptpCurrentPool != nullptr) {
    corLogGuardBreach();  // a pool thread cannot join itself
    return;
  }
  CTaskPool* ptp;
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    ptp = _ptpCorePool;
  }
  if (ptp == nullptr) {
    return;
  }
  // Drain first while the pool is still the current one, so that running tasks that queue
  // more work through corGetTaskPool() reach this pool and not a new one.
  ptp->WaitForAll();
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    if (_ptpCorePool != ptp) {
      return;  // another thread shut it down meanwhile
    }
    _ptpCorePool = nullptr;
  }
  delete ptp;
}

}  // namespace DrovaneEngine
