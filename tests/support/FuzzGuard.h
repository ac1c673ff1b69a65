// Guards the fuzz tests share: a crash or a sanitizer report names the input being tried, an
// input that takes longer than its bound ends the process naming it, and runs that may leave
// objects behind stay out of the leak check. Part of the test-support library.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace DrovaneEngine {

// While it lives, a crash signal or a sanitizer's report first prints strTitle and the input the
// watchdog was last given, then goes on to the previous handler (the sanitizer's, or the default).
class CFuzzCrashReport {
 public:
  explicit CFuzzCrashReport(const char* strTitle);
  ~CFuzzCrashReport();
  CFuzzCrashReport(const CFuzzCrashReport&) = delete;
  CFuzzCrashReport& operator=(const CFuzzCrashReport&) = delete;
};

// Aborts the process, printing strTitle and the input, when one input runs longer than the bound:
// a hang must fail the test, not stall it.
class CFuzzWatchdog {
 public:
  CFuzzWatchdog(const char* strTitle, std::chrono::seconds secBound);
  ~CFuzzWatchdog();
  CFuzzWatchdog(const CFuzzWatchdog&) = delete;
  CFuzzWatchdog& operator=(const CFuzzWatchdog&) = delete;

  void Begin(const std::string& strInput);  // also the input a crash report names
  void End();

 private:
  void Watch();
  const char* wd_strTitle;
  std::chrono::seconds wd_secBound;
  std::mutex wd_mutex;
  std::chrono::steady_clock::time_point wd_tpStart;
  bool wd_bBusy = false;
  std::atomic<bool> wd_bStop{false};
  std::thread wd_thread;  // last: starts once the members above are made
};

// A run that the step limit or a script error stops leaves the objects of its frames behind: the
// machine does not unwind them. Such runs stay out of LeakSanitizer's check while this lives
// (when bActive).
class CUncheckedAllocations {
 public:
  explicit CUncheckedAllocations(bool bActive);
  ~CUncheckedAllocations();
  CUncheckedAllocations(const CUncheckedAllocations&) = delete;
  CUncheckedAllocations& operator=(const CUncheckedAllocations&) = delete;

 private:
  bool ua_bActive;
};

}  // namespace DrovaneEngine
