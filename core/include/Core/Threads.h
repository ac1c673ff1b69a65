// Locks, threads and the task pool that runs the resource loader's work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Core/Containers.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// A recursive mutex. Every Lock() and every successful TryToLock() needs its own Unlock().
class CSyncMutex {
 public:
  CSyncMutex() = default;
  CSyncMutex(const CSyncMutex&) = delete;
  CSyncMutex& operator=(const CSyncMutex&) = delete;

  void Lock() { sm_mutex.lock(); }
  void Unlock() { sm_mutex.unlock(); }
  // Never blocks. Succeeds again for the thread that already holds the mutex, which lets a
  // console callback that runs inside a locked section take the same lock.
  BOOL TryToLock() { return sm_mutex.try_lock() ? TRUE : FALSE; }

 private:
  std::recursive_mutex sm_mutex;
};

// Holds a mutex for its own lifetime.
class CSyncLock {
 public:
  explicit CSyncLock(CSyncMutex& mutex) : sl_pmutex(&mutex) { sl_pmutex->Lock(); }
  ~CSyncLock() { sl_pmutex->Unlock(); }
  CSyncLock(const CSyncLock&) = delete;
  CSyncLock& operator=(const CSyncLock&) = delete;

 private:
  CSyncMutex* sl_pmutex;
};

class CBaseThreadImp;
class CTaskPool;
class CTaskPoolImp;

// A thread that runs OnExecute() once. A subclass joins in its own destructor, before its
// members die; the base destructor joins too, as a last resort. OnExecute never deletes its
// own object.
class CBaseThread {
 public:
  CBaseThread();
  virtual ~CBaseThread();
  CBaseThread(const CBaseThread&) = delete;
  CBaseThread& operator=(const CBaseThread&) = delete;

  // Starts the thread. FALSE when it was started already and not joined yet, or when the
  // system cannot create a thread (reported on the console).
  BOOL Start();
  // Waits until OnExecute has returned. Nothing happens when the thread was never started or
  // when a thread tries to join itself.
  void Join();
  // TRUE from Start() until OnExecute returns.
  BOOL IsRunning() const;

  // The thread's work. An exception that leaves it is reported on the console.
  virtual void OnExecute() = 0;

  CBaseThreadImp* bt_pbtImp;  // owned; never null
};

// The system thread behind a CBaseThread.
class CBaseThreadImp {
 public:
  std::thread bti_thThread;  // joinable from Start() until Join()
  std::atomic<bool> bti_bRunning{false};
};

// A unit of work for the task pool.
class CBaseTask {
 public:
  virtual ~CBaseTask() = default;
  // Runs on one of the pool's threads; may queue further tasks on ptp.
  virtual void OnExecute(CTaskPool* ptp) = 0;
  // Called by the pool once, after OnExecute.
  // NOTE: deletes with the C++ delete for now; tasks of declared classes will delete through
  // their data type once the registry offers that.
  virtual void DeleteSelf() { delete this; }
};

// A pool of threads that take tasks from one first-in, first-out queue.
class CTaskPool {
 public:
  explicit CTaskPool(INDEX ctThreads);  // at least one thread is made
  ~CTaskPool();                         // runs what is queued, then joins the threads
  CTaskPool(const CTaskPool&) = delete;
  CTaskPool& operator=(const CTaskPool&) = delete;

  // The pool owns the task from here: it runs OnExecute and then DeleteSelf. Null is ignored.
  void AddTask(CBaseTask* ptask);
  // Waits until the queue is empty and no task runs, including tasks queued meanwhile by
  // tasks. Called from one of the pool's own threads it cannot wait for itself: it reports a
  // guard breach and returns.
  void WaitForAll();
  INDEX GetThreadsCount() const;

  CTaskPoolImp* tp_ptpImp;  // owned; never null
};

// One of the pool's threads.
class CTaskPoolThread : public CBaseThread {
 public:
  explicit CTaskPoolThread(CTaskPool* ptp) : tpt_ptpTaskPool(ptp) {}
  ~CTaskPoolThread() override { Join(); }
  void OnExecute() override;

  CTaskPool* tpt_ptpTaskPool;  // not owned
};

// The queue and the threads of a task pool.
class CTaskPoolImp {
 public:
  INDEX tp_ctThreads = 0;                             // threads made at construction
  INDEX tp_ctTasks = 0;                               // tasks queued or running; guarded by tp_mxQueue
  CDynamicContainer<CTaskPoolThread> tp_ctptThreads;  // owned

  std::mutex tp_mxQueue;
  std::condition_variable tp_cvWork;   // a task was queued, or the pool stops
  std::condition_variable tp_cvIdle;   // tp_ctTasks reached 0
  std::deque<CBaseTask*> tp_aptQueue;  // owned; oldest first; guarded by tp_mxQueue
  bool tp_bStopping = false;           // guarded by tp_mxQueue
};

// The pool that Core's loader uses, created on the first call with
// min(max(hardware threads - 1, 1), 4) threads.
CTaskPool* corGetTaskPool();
// Runs what is queued and joins the pool's threads; the next corGetTaskPool() makes a new
// pool. Called once at shut-down, from a thread outside the pool; harmless when there is no
// pool. It also runs when the library is unloaded.
void corShutdownTaskPool();
// TRUE on the task pool's threads, which load resources.
BOOL corIsLoaderThread();

}  // namespace DrovaneEngine
