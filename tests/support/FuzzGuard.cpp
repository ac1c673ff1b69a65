// The fuzz tests' crash report, watchdog and leak-check exclusion.
#include "tests/support/FuzzGuard.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace DrovaneEngine {

namespace {

// What a crash report prints; written before each input, read by signal handlers.
char _achTitle[256];
// Static storage, so the signal handler can print the input without allocating.
char _achCurrentInput[65536];
// Indexed by signal number; holds the actions that OnCrash and the destructor put back.
struct sigaction _asaPrevious[32];

// Runs inside signal handlers, so it uses plain write instead of stdio, and strnlen bounds each
// read by its buffer.
void PrintCurrentInput() {
  ssize_t ct = write(2, "\n", 1);
  ct = write(2, _achTitle, strnlen(_achTitle, sizeof(_achTitle)));
  ct = write(2, _achCurrentInput, strnlen(_achCurrentInput, sizeof(_achCurrentInput)));
  ct = write(2, "\n", 1);
  (void)ct;
}

void OnCrash(int iSignal) {
  PrintCurrentInput();
  // With the previous action back in place, raising the signal again hands it on instead of
  // re-entering this handler.
  sigaction(iSignal, &_asaPrevious[iSignal], nullptr);
  raise(iSignal);
}

const int _aiCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

}  // namespace

CFuzzCrashReport::CFuzzCrashReport(const char* strTitle) {
  std::snprintf(_achTitle, sizeof(_achTitle), "%s: crashed on this input:\n", strTitle);
#if defined(__SANITIZE_ADDRESS__)
  __asan_set_death_callback(&PrintCurrentInput);
#endif
  for (int iSignal : _aiCrashSignals) {
    struct sigaction sa = {};
    sa.sa_handler = &OnCrash;
    // Leaves the signal unblocked inside its own handler, so the raise in OnCrash takes effect at
    // once.
    sa.sa_flags = SA_NODEFER;
    sigaction(iSignal, &sa, &_asaPrevious[iSignal]);
  }
}

CFuzzCrashReport::~CFuzzCrashReport() {
#if defined(__SANITIZE_ADDRESS__)
  __asan_set_death_callback(nullptr);
#endif
  for (int iSignal : _aiCrashSignals) sigaction(iSignal, &_asaPrevious[iSignal], nullptr);
}

CFuzzWatchdog::CFuzzWatchdog(const char* strTitle, std::chrono::seconds secBound)
    : wd_strTitle(strTitle), wd_secBound(secBound), wd_thread([this] { Watch(); }) {}

CFuzzWatchdog::~CFuzzWatchdog() {
  // The thread sees the flag after its current sleep, so the join can take about 100 ms.
  wd_bStop = true;
  wd_thread.join();
}

void CFuzzWatchdog::Begin(const std::string& strInput) {
  std::lock_guard<std::mutex> lock(wd_mutex);
  // Input beyond 65535 bytes is cut to leave room for the terminator.
  const size_t ct = std::min(strInput.size(), sizeof(_achCurrentInput) - 1);
  memcpy(_achCurrentInput, strInput.data(), ct);
  _achCurrentInput[ct] = 0;
  wd_tpStart = std::chrono::steady_clock::now();
  wd_bBusy = true;
}

void CFuzzWatchdog::End() {
  std::lock_guard<std::mutex> lock(wd_mutex);
  wd_bBusy = false;
}

void CFuzzWatchdog::Watch() {
  while (!wd_bStop) {
    // Sleeps before taking the lock, so Begin and End are not held up. With a bound of 5 s, a hang
    // is noticed after roughly 5 to 5.1 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(wd_mutex);
    if (wd_bBusy && std::chrono::steady_clock::now() - wd_tpStart > wd_secBound) {
      std::fprintf(stderr, "%s: no end after %lld s on this input:\n%s\n", wd_strTitle,
                   static_cast<long long>(wd_secBound.count()), _achCurrentInput);
      std::fflush(stderr);
      // Raises SIGABRT, so a live CFuzzCrashReport prints its title and the input as well.
      std::abort();
    }
  }
}

CUncheckedAllocations::CUncheckedAllocations(bool bActive) : ua_bActive(bActive) {
#if defined(__SANITIZE_ADDRESS__)
  // The switch is counted per thread, so the object must be destroyed on the thread that made it.
  if (ua_bActive) __lsan_disable();
#endif
}

CUncheckedAllocations::~CUncheckedAllocations() {
#if defined(__SANITIZE_ADDRESS__)
  if (ua_bActive) __lsan_enable();
#endif
}

}  // namespace DrovaneEngine
