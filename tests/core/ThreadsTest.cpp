// Tests of the recursive mutex, its scoped lock, threads and the task pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Core/Reset.h"
#include "Core/Threads.h"

using namespace DrovaneEngine;

namespace {

// Exercises locking, single threads and the task pool by counting what happened in atomics and
// comparing the totals once the work has been joined or waited for. Locks are probed from a second
// thread, since a recursive mutex would admit its owner again. CGateThread stays inside its run
// until the test opens its gate, which makes the running state observable. CTreeTask queues
// further tasks from within the pool, so the expected totals are sums of powers of the fan-out.
// Counters are declared so that they outlive the tasks that point to them.
class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

// TryToLock from a thread of its own.
BOOL TryFromOtherThread(CSyncMutex& mx) {
  // A plain BOOL is enough here: join orders the thread's write before the read in the return.
  BOOL bLocked = FALSE;
  std::thread th([&] {
    bLocked = mx.TryToLock();
    if (bLocked) {
      // The thread that took the mutex has to release it, and it must do so before it ends, or
      // later probes would find it held.
      mx.Unlock();
    }
  });
  th.join();
  return bLocked;
}

TEST_F(ThreadsTest, MutexIsRecursiveAndTryToLockSucceedsForItsOwner) {
  CSyncMutex mx;
  mx.Lock();
  mx.Lock();
  EXPECT_TRUE(mx.TryToLock());
  EXPECT_FALSE(TryFromOtherThread(mx));
  // The mutex was taken three times, twice by Lock and once by TryToLock. These two calls bring
  // the count from 3 to 1.
  mx.Unlock();
  mx.Unlock();
  // Still held once: the successful TryToLock needs its own Unlock.
  EXPECT_FALSE(TryFromOtherThread(mx));
  mx.Unlock();
  EXPECT_TRUE(TryFromOtherThread(mx));
}

TEST_F(ThreadsTest, SyncLockHoldsTheMutexForItsScope) {
  CSyncMutex mx;
  {
    CSyncLock lock(mx);
    EXPECT_FALSE(TryFromOtherThread(mx));
    CSyncLock lockAgain(mx);  // recursive on the same thread
    EXPECT_FALSE(TryFromOtherThread(mx));
  }
  EXPECT_TRUE(TryFromOtherThread(mx));
}

TEST_F(ThreadsTest, SyncLockReleasesDuringAnException) {
  CSyncMutex mx;
  try {
    // Unwinding destroys this lock before the handler is entered, so the mutex is free by the time
    // it is probed.
    CSyncLock lock(mx);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(TryFromOtherThread(mx));
}

// Runs until released, counting its runs.
class CGateThread : public CBaseThread {
 public:
  // The join belongs in this destructor: the running thread uses the fields below, and they are
  // gone by the time the base destructor runs.
  ~CGateThread() override { Join(); }
  void OnExecute() override {
    gt_ctRuns++;
    // A test has to set gt_bRelease before it joins, otherwise this loop never ends and Join waits
    // forever.
    while (!gt_bRelease.load()) {
      std::this_thread::yield();
    }
    if (gt_bThrow) {
      throw std::runtime_error("thread failure");
    }
  }
  std::atomic<INDEX> gt_ctRuns{0};
  std::atomic<bool> gt_bRelease{false};
  // Not atomic, so it must be set before Start; starting the thread then makes the value visible
  // to it.
  bool gt_bThrow = false;
};

TEST_F(ThreadsTest, ThreadRunsOnceAndReportsRunningUntilItReturns) {
  CGateThread th;
  EXPECT_FALSE(th.IsRunning());
  ASSERT_TRUE(th.Start());
  EXPECT_TRUE(th.IsRunning());
  EXPECT_FALSE(th.Start());  // still running, not joined
  th.gt_bRelease = true;
  th.Join();
  EXPECT_FALSE(th.IsRunning());
  EXPECT_EQ(th.gt_ctRuns.load(), 1);
  // Joined: it may run again.
  ASSERT_TRUE(th.Start());
  // The gate is still open from the first run, so the second one finishes by itself. The run
  // counter is not cleared, hence 2.
  th.Join();
  EXPECT_EQ(th.gt_ctRuns.load(), 2);
}

TEST_F(ThreadsTest, JoinWithoutStartAndDoubleJoinAreHarmless) {
  CGateThread th;
  th.Join();
  th.gt_bRelease = true;
  ASSERT_TRUE(th.Start());
  th.Join();
  th.Join();
  EXPECT_EQ(th.gt_ctRuns.load(), 1);
}

TEST_F(ThreadsTest, ExceptionInThreadEndsItWithoutTerminating) {
  CGateThread th;
  th.gt_bThrow = true;
  th.gt_bRelease = true;
  ASSERT_TRUE(th.Start());
  // An exception leaving a std::thread's function ends the whole process, so getting past this
  // join shows that it was caught inside the thread.
  th.Join();
  EXPECT_FALSE(th.IsRunning());
  EXPECT_EQ(th.gt_ctRuns.load(), 1);
}

// Counts executions and deletions of tasks.
struct CTaskCounts {
  std::atomic<INDEX> tc_ctExecuted{0};
  // Counted apart from the destructor, to show that tasks are released through the virtual
  // DeleteSelf and that this really deletes them.
  std::atomic<INDEX> tc_ctDeleteSelf{0};
  std::atomic<INDEX> tc_ctDestroyed{0};
  std::atomic<INDEX> tc_ctOnLoaderThread{0};
};

// Queues iFanOut children of one level less, so a task of level L makes a whole tree.
class CTreeTask : public CBaseTask {
 public:
  CTreeTask(CTaskCounts& tc, INDEX iLevel, INDEX ctFanOut)
      : tt_ptc(&tc), tt_iLevel(iLevel), tt_ctFanOut(ctFanOut) {}
  ~CTreeTask() override { tt_ptc->tc_ctDestroyed++; }
  void OnExecute(CTaskPool* ptp) override {
    tt_ptc->tc_ctExecuted++;
    if (corIsLoaderThread()) {
      tt_ptc->tc_ctOnLoaderThread++;
    }
    if (tt_iLevel > 0) {
      // Children are queued while their parent is still executing, so the pool has no idle moment
      // between them in which a wait could end early.
      for (INDEX i = 0; i < tt_ctFanOut; i++) {
        ptp->AddTask(new CTreeTask(*tt_ptc, tt_iLevel - 1, tt_ctFanOut));
      }
    }
  }
  void DeleteSelf() override {
    // The count comes first because the base call deletes the task, after which its fields must
    // not be touched.
    tt_ptc->tc_ctDeleteSelf++;
    CBaseTask::DeleteSelf();
  }

 private:
  CTaskCounts* tt_ptc;
  INDEX tt_iLevel;
  INDEX tt_ctFanOut;
};

TEST_F(ThreadsTest, PoolRunsEveryTaskIncludingTasksQueuedByTasks) {
  CTaskPool tp(3);
  EXPECT_EQ(tp.GetThreadsCount(), 3);
  CTaskCounts tc;
  // 100 plain tasks and 10 trees of 1 + 3 + 9 + 27 tasks.
  for (INDEX i = 0; i < 100; i++) {
    tp.AddTask(new CTreeTask(tc, 0, 0));
  }
  for (INDEX i = 0; i < 10; i++) {
    tp.AddTask(new CTreeTask(tc, 3, 3));
  }
  tp.WaitForAll();
  // A tree of level 3 with fan-out 3 has 1 + 3 + 9 + 27 = 40 tasks, so the total is 500.
  const INDEX ctExpected = 100 + 10 * 40;
  EXPECT_EQ(tc.tc_ctExecuted.load(), ctExpected);
  EXPECT_EQ(tc.tc_ctDeleteSelf.load(), ctExpected);
  EXPECT_EQ(tc.tc_ctDestroyed.load(), ctExpected);
  EXPECT_EQ(tc.tc_ctOnLoaderThread.load(), ctExpected);
  EXPECT_FALSE(corIsLoaderThread());
}

TEST_F(ThreadsTest, PoolRunsTasksFirstInFirstOut) {
  struct COrderTask : CBaseTask {
    COrderTask(std::vector<INDEX>& ai, std::mutex& mx, INDEX i) : ot_pai(&ai), ot_pmx(&mx), ot_i(i) {}
    void OnExecute(CTaskPool*) override {
      std::lock_guard<std::mutex> lock(*ot_pmx);
      ot_pai->push_back(ot_i);
    }
    std::vector<INDEX>* ot_pai;
    std::mutex* ot_pmx;
    INDEX ot_i;
  };
  std::vector<INDEX> aiOrder;
  std::mutex mx;
  // With one worker the order of execution is the order of the queue; several workers could append
  // out of turn.
  CTaskPool tp(1);
  for (INDEX i = 0; i < 50; i++) {
    tp.AddTask(new COrderTask(aiOrder, mx, i));
  }
  tp.WaitForAll();
  ASSERT_EQ(aiOrder.size(), 50u);
  for (INDEX i = 0; i < 50; i++) {
    EXPECT_EQ(aiOrder[i], i);
  }
}

TEST_F(ThreadsTest, PoolHasAtLeastOneThread) {
  CTaskPool tp(0);
  EXPECT_EQ(tp.GetThreadsCount(), 1);
  CTaskCounts tc;
  tp.AddTask(new CTreeTask(tc, 2, 2));
  tp.AddTask(nullptr);  // ignored
  tp.WaitForAll();
  // Level 2 with fan-out 2 makes 1 + 2 + 4 = 7 tasks; the null task adds nothing.
  EXPECT_EQ(tc.tc_ctExecuted.load(), 7);
}

TEST_F(ThreadsTest, DestroyingAPoolRunsWhatIsStillQueued) {
  // Declared outside the block because the pool's destructor still runs tasks that write to these
  // counters.
  CTaskCounts tc;
  {
    CTaskPool tp(2);
    for (INDEX i = 0; i < 20; i++) {
      tp.AddTask(new CTreeTask(tc, 2, 2));
    }
  }
  EXPECT_EQ(tc.tc_ctExecuted.load(), 20 * 7);
  EXPECT_EQ(tc.tc_ctDeleteSelf.load(), 20 * 7);
}

TEST_F(ThreadsTest, ThrowingTaskIsDeletedAndThePoolGoesOn) {
  struct CThrowingTask : CBaseTask {
    explicit CThrowingTask(CTaskCounts& tc) : tt_ptc(&tc) {}
    void OnExecute(CTaskPool*) override {
      tt_ptc->tc_ctExecuted++;
      throw std::runtime_error("task failure");
    }
    void DeleteSelf() override {
      tt_ptc->tc_ctDeleteSelf++;
      delete this;
    }
    CTaskCounts* tt_ptc;
  };
  CTaskPool tp(2);
  CTaskCounts tc;
  for (INDEX i = 0; i < 5; i++) {
    tp.AddTask(new CThrowingTask(tc));
  }
  tp.AddTask(new CTreeTask(tc, 1, 2));
  tp.WaitForAll();
  // Five throwing tasks plus a tree of 1 + 2. With two workers and five exceptions, the tree would
  // never run if an exception ended its worker.
  EXPECT_EQ(tc.tc_ctExecuted.load(), 5 + 3);
  EXPECT_EQ(tc.tc_ctDeleteSelf.load(), 5 + 3);
}

TEST_F(ThreadsTest, WaitForAllFromATaskReturnsInsteadOfDeadlocking) {
  struct CWaitingTask : CBaseTask {
    explicit CWaitingTask(std::atomic<bool>& b) : wt_pbDone(&b) {}
    void OnExecute(CTaskPool* ptp) override {
      // This is the pool's only worker, and its own task is still unfinished, so waiting for all
      // tasks here would mean waiting for itself.
      ptp->WaitForAll();
      *wt_pbDone = true;
    }
    std::atomic<bool>* wt_pbDone;
  };
  CTaskPool tp(1);
  std::atomic<bool> bDone{false};
  tp.AddTask(new CWaitingTask(bDone));
  tp.WaitForAll();
  EXPECT_TRUE(bDone.load());
}

TEST_F(ThreadsTest, WaitForAllWaitsForRunningTasks) {
  struct CSlowTask : CBaseTask {
    explicit CSlowTask(std::atomic<INDEX>& ct) : st_pct(&ct) {}
    void OnExecute(CTaskPool*) override {
      // Four tasks on two workers leave the queue empty while the last ones still sleep, so
      // waiting for an empty queue alone would return too early.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      (*st_pct)++;
    }
    std::atomic<INDEX>* st_pct;
  };
  CTaskPool tp(2);
  std::atomic<INDEX> ct{0};
  for (INDEX i = 0; i < 4; i++) {
    tp.AddTask(new CSlowTask(ct));
  }
  tp.WaitForAll();
  EXPECT_EQ(ct.load(), 4);
  tp.WaitForAll();  // nothing queued: returns at once
}

TEST_F(ThreadsTest, CorePoolHasTheDecidedThreadCountAndSurvivesShutdown) {
  const INDEX ctHardware = INDEX(std::thread::hardware_concurrency());
  // One hardware thread is left over for the caller. A count of 0, meaning unknown, gives -1 and
  // is raised to 1; 8 gives 7 and is cut to 4.
  INDEX ctExpected = ctHardware - 1;
  if (ctExpected < 1) ctExpected = 1;
  if (ctExpected > 4) ctExpected = 4;
  CTaskPool* ptp = corGetTaskPool();
  ASSERT_NE(ptp, nullptr);
  EXPECT_EQ(ptp, corGetTaskPool());
  EXPECT_EQ(ptp->GetThreadsCount(), ctExpected);

  CTaskCounts tc;
  ptp->AddTask(new CTreeTask(tc, 4, 2));
  corShutdownTaskPool();  // runs the whole tree before it joins
  // Level 4 with fan-out 2 makes 1 + 2 + 4 + 8 + 16 = 31 tasks.
  EXPECT_EQ(tc.tc_ctExecuted.load(), 31);
  EXPECT_EQ(tc.tc_ctDeleteSelf.load(), 31);
  corShutdownTaskPool();  // no pool: nothing happens

  // A new pool on the next use.
  CTaskPool* ptpNew = corGetTaskPool();
  ASSERT_NE(ptpNew, nullptr);
  ptpNew->AddTask(new CTreeTask(tc, 0, 0));
  ptpNew->WaitForAll();
  EXPECT_EQ(tc.tc_ctExecuted.load(), 32);
}

}  // namespace
